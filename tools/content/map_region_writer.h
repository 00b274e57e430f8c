// The battle map's region and region-group files (ui/battle/map_region_format.h), and the sample stage's
// pair: three regions and two groups.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/content/archive_writer.h"

namespace content {

// An inclusive rectangle of 500-unit cells.
struct SMapRegionCells {
    std::int32_t cx0 = 0;
    std::int32_t cz0 = 0;
    std::int32_t cx1 = 0;
    std::int32_t cz1 = 0;
};

struct SMapRegionGroup {
    std::uint8_t exclusive = 0;
    std::vector<std::uint8_t> regions;
};

// The region count, then the records.
std::vector<std::uint8_t> BuildMapRegionFile(const std::vector<SMapRegionCells>& regions);
// Count 32 and the groups in order, their lists ended by 255 when shorter than 32, then a record starting
// with 255 when fewer than 32; the rest zero.
std::vector<std::uint8_t> BuildMapRegionGroupFile(const std::vector<SMapRegionGroup>& groups);

// The sample stage's group set: its parameter row's byte 18.
inline constexpr std::uint8_t kSampleRegionGroupSet = 1;
// Three bands from west to east, 30,000 units deep: region 0 holds the stage's units and reaches into the
// whole map's west edge, regions 1 and 2 follow. A normal group of 0 and 1, an exclusive one of 2.
std::vector<SMapRegionCells> SampleMapRegions();
std::vector<SMapRegionGroup> SampleMapRegionGroups();
// Region file 5817 + the sample map number and group file 5837 + kSampleRegionGroupSet.
void AddSampleMapRegions(ArchiveContent& archives);

}  // namespace content
