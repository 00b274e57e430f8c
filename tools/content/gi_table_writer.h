// GI tables and their containers (game/battle/gi_table_format.h).
#pragma once

#include <cstdint>
#include <vector>

#include "game/battle/gi_table_format.h"

namespace content {

struct SGiValue {
    std::uint32_t payload = 0;
    std::uint16_t type = SGiRecordLayout::kValue16;
};

struct SGiRecord {
    std::uint16_t type = 0;
    std::vector<SGiValue> values;
    // The count byte written; -1 writes the number of values.
    int valueCount = -1;
};

struct SGiTable {
    std::uint16_t magic = SGiTableLayout::kMagic;
    std::uint16_t version = SGiTableLayout::kVersion;
    SGiRecord identity;
    std::vector<SGiRecord> sections[SGiTableLayout::kSectionCount];
};

// A record of 16-bit values.
SGiRecord GiRecord(std::uint16_t type, const std::vector<std::uint32_t>& values);
// The table: header, identity record, then sections 0 to 5 in order; the counts at bytes 10 and 12 are
// those of sections 3 and 4.
std::vector<std::uint8_t> WriteGiTable(const SGiTable& table);
// A container of the entries, in order.
std::vector<std::uint8_t> WriteGiContainer(const std::vector<std::vector<std::uint8_t>>& entries);
// A table resource: a container whose entry 0 is the table (the form a scenario package holds).
std::vector<std::uint8_t> WriteGiTableResource(const SGiTable& table);
// A stage's archive file: a container of one table resource per table.
std::vector<std::uint8_t> WriteGiTableFile(const std::vector<SGiTable>& tables);

}  // namespace content
