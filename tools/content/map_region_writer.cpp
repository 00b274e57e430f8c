/*
 * Builds the battle map's region file and region-group file as byte vectors and puts a sample pair
 * into an archive set. The region file grows with its input, while the group file has a fixed size
 * and marks short lists and an early end of the table with end bytes. The sample groups name
 * sample regions by index, so the two samples have to change together.
 */
#include "tools/content/map_region_writer.h"

#include <algorithm>

#include "tools/content/sample_hud.h"
#include "ui/battle/map_region_format.h"

namespace content {

namespace {

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

std::vector<std::uint8_t> BuildMapRegionFile(const std::vector<SMapRegionCells>& regions) {
    std::vector<std::uint8_t> out;
    out.reserve(SMapRegionFileLayout::kFirstRecord + regions.size() * SMapRegionFileLayout::kRecordBytes);
    PutU32(out, static_cast<std::uint32_t>(regions.size()));
    for (const SMapRegionCells& r : regions) {
        PutU32(out, static_cast<std::uint32_t>(r.cx0));
        PutU32(out, static_cast<std::uint32_t>(r.cz0));
        PutU32(out, static_cast<std::uint32_t>(r.cx1));
        PutU32(out, static_cast<std::uint32_t>(r.cz1));
    }
    return out;
}

std::vector<std::uint8_t> BuildMapRegionGroupFile(const std::vector<SMapRegionGroup>& groups) {
    using Layout = SMapRegionGroupFileLayout;
    std::vector<std::uint8_t> out(Layout::kFileBytes, 0);
    out[0] = static_cast<std::uint8_t>(Layout::kRecords);
    // Groups past kRecords are left out, which keeps the writes inside the fixed-size file.
    const std::size_t count = std::min<std::size_t>(groups.size(), Layout::kRecords);
    for (std::size_t g = 0; g < count; ++g) {
        std::uint8_t* record = out.data() + Layout::kFirstRecord + g * Layout::kRecordBytes;
        record[0] = groups[g].exclusive;
        const std::size_t regions = std::min<std::size_t>(groups[g].regions.size(), Layout::kRegionSlots);
        std::copy_n(groups[g].regions.begin(), regions, record + 1);
        // A full list has no slot left for an end byte; the sample group {0, 1} becomes its
        // exclusive byte, 0, 1, kEndOfList.
        if (regions < Layout::kRegionSlots) record[1 + regions] = Layout::kEndOfList;
    }
    // The mark takes the place of the exclusive byte, so with two groups it is the first byte of
    // record 2.
    if (count < Layout::kRecords)
        out[Layout::kFirstRecord + count * Layout::kRecordBytes] = Layout::kEndOfTable;
    return out;
}

std::vector<SMapRegionCells> SampleMapRegions() {
    // Both corners are inclusive, so a band starts one cell past its neighbour (39, then 40), and
    // rows 0 to 59 make 60 x 500 = 30,000 units.
    return {{0, 0, 39, 59}, {40, 0, 79, 59}, {80, 0, 121, 59}};
}

std::vector<SMapRegionGroup> SampleMapRegionGroups() {
    return {{0, {0, 1}}, {1, {2}}};
}

void AddSampleMapRegions(ArchiveContent& archives) {
    archives[kMapRegionFileBase + kSampleMapNumber] = {BuildMapRegionFile(SampleMapRegions())};
    archives[kMapRegionGroupFileBase + kSampleRegionGroupSet] = {
        BuildMapRegionGroupFile(SampleMapRegionGroups())};
}

}  // namespace content
