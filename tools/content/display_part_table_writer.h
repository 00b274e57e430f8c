// The display part tables' file (game/render/display_part_table_format.h).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "game/render/display_part_table_format.h"
#include "tools/content/archive_writer.h"

namespace content {

struct SDisplayPartTableRecord {
    using Column = std::array<std::uint32_t, SDisplayPartTableLayout::kColumnWords>;
    std::uint16_t modelId = 0;
    std::uint32_t hidden1 = 0;
    std::uint32_t hidden2 = 0;
    Column variants = {};
    Column add = {};
    Column remove = {};
};

// The file image: the header with the record count, then the records in the order given.
std::vector<std::uint8_t> WriteDisplayPartTables(const std::vector<SDisplayPartTableRecord>& records);

// The sample's display models: the bodies of sample characters 0 and 1 and the head model both wear.
inline constexpr std::uint16_t kSampleDisplayBodies[2] = {0, 1};
inline constexpr std::uint16_t kSampleDisplayHead = 4;
// Every variant shows all parts but the last; add column 1 adds it back, remove column 1 takes part 0 off.
std::vector<SDisplayPartTableRecord> SampleDisplayPartTables();
void AddSampleDisplayPartTables(ArchiveContent& archives);

}  // namespace content
