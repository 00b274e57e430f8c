/*
 * Packs a stage's navigation grid, map cells, field grid, height grid and prepared switch and
 * object bytes into one sectioned main data file. WriteStageMainData is the top of the path: it
 * calls a writer per section and places each result in a vector whose positions are the section
 * numbers, then WriteSectionFile joins them. The writers share no state. Counts come from the
 * sizes of the vectors passed in and are narrowed to the width of their field, so callers must
 * keep their data within those widths.
 */
#include "tools/content/stage_main_data_writer.h"

#include <algorithm>

#include "game/stage/navigation_grid_format.h"
#include "game/stage/stage_format.h"
#include "game/stage/stage_main_data_format.h"
#include "game/stage/stage_records_format.h"
#include "tools/content/stage_file_writer.h"

namespace content {

namespace {

// Stores the low byte first whatever the host's byte order. It overwrites in place and does not
// grow the buffer, so out must already hold at + 2 bytes.
void PutU16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t value) {
    out[at] = static_cast<std::uint8_t>(value);
    out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void PutU32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
    // The cast keeps the low half, so 0x00012345 becomes the bytes 45 23 01 00.
    PutU16(out, at, static_cast<std::uint16_t>(value));
    PutU16(out, at + 2, static_cast<std::uint16_t>(value >> 16));
}

}  // namespace

// Flattens the cell, sub-node and link tree into three flat tables. A cell finds its sub-nodes,
// and a sub-node its links, through a first index and a count, so the tables must be filled in the
// same walk that records those indices.
std::vector<std::uint8_t> WriteStageNavigationGrid(const SStageNavigationGrid& grid) {
    using Header = SStageNavigationHeaderLayout;
    using Record = SNavCellRecordLayout;
    std::vector<std::uint8_t> header(Header::kBytes, 0);
    PutU32(header, Header::kCellCountOffset, static_cast<std::uint32_t>(grid.cells.size()));
    header[Header::kX0Byte] = grid.x0;
    header[Header::kZ0Byte] = grid.z0;
    // The far corner is one past the last cell: x0 = 10 and width = 4 give 14. It has to fit in a
    // byte, so x0 + width may not exceed 255; the same holds for z.
    header[Header::kX1Byte] = static_cast<std::uint8_t>(grid.x0 + grid.width);
    header[Header::kZ1Byte] = static_cast<std::uint8_t>(grid.z0 + grid.height);
    std::vector<std::uint8_t> records(grid.cells.size() * Record::kBytes, 0);
    std::vector<std::uint8_t> nodes;
    std::vector<std::uint8_t> links;
    for (std::size_t i = 0; i < grid.cells.size(); ++i) {
        const SNavCellData& cell = grid.cells[i];
        const std::size_t at = i * Record::kBytes;
        records[at + Record::kXByte] = static_cast<std::uint8_t>(cell.x);
        records[at + Record::kZByte] = static_cast<std::uint8_t>(cell.z);
        std::copy(std::begin(cell.state), std::end(cell.state), records.begin() + at + Record::kStateOffset);
        std::copy(std::begin(cell.linkFlags), std::end(cell.linkFlags), records.begin() + at + Record::kLinkFlagsOffset);
        std::copy(std::begin(cell.blockedMasks), std::end(cell.blockedMasks),
                  records.begin() + at + Record::kBlockedMaskOffset);
        records[at + Record::kSubNodeCountByte] = static_cast<std::uint8_t>(cell.subNodes.size());
        // Taken before this cell's sub-nodes are added, so it is the index of the first one. Cells
        // with 2, 0 and 3 sub-nodes get the first indices 0, 2 and 2.
        PutU16(records, at + Record::kFirstSubNodeOffset, static_cast<std::uint16_t>(nodes.size() / SNavSubNodeLayout::kBytes));
        for (const SNavSubNodeData& node : cell.subNodes) {
            const std::size_t n = nodes.size();
            nodes.resize(n + SNavSubNodeLayout::kBytes, 0);
            PutU16(nodes, n + SNavSubNodeLayout::kXOffset, static_cast<std::uint16_t>(node.x));
            PutU16(nodes, n + SNavSubNodeLayout::kZOffset, static_cast<std::uint16_t>(node.z));
            // Counts the links of all earlier sub-nodes, in this cell and those before it. The
            // division gives a link index only while kBytes equals the two bytes pushed per link
            // below.
            PutU16(nodes, n + SNavSubNodeLayout::kFirstLinkOffset, static_cast<std::uint16_t>(links.size() / SNavLinkLayout::kBytes));
            PutU16(nodes, n + SNavSubNodeLayout::kLinkCountOffset, static_cast<std::uint16_t>(node.links.size()));
            for (const SNavLinkData& link : node.links) {
                links.push_back(static_cast<std::uint8_t>(link.direction));
                links.push_back(static_cast<std::uint8_t>(link.target));
            }
        }
    }
    std::vector<std::vector<std::uint8_t>> sections = {header, records, nodes, links};
    if (!grid.areaMasks.empty()) {
        std::vector<std::uint8_t> masks(grid.areaMasks.size() * 2, 0);
        for (std::size_t i = 0; i < grid.areaMasks.size(); ++i) PutU16(masks, 2 * i, grid.areaMasks[i]);
        // Fills the gap after the links with empty sections, so that the masks land at their fixed
        // index. Without masks the file ends at the links section.
        sections.resize(SStageNavigationLayout::kAreaMaskSection);
        sections.push_back(masks);
    }
    return WriteSectionFile(sections);
}

std::vector<std::uint8_t> WriteStageNavigationSection(std::uint8_t x0, std::uint8_t z0, std::uint8_t width,
                                                      std::uint8_t height) {
    // With no cells the count is 0 and the record, node and link sections are empty, but the
    // header still carries the rectangle.
    SStageNavigationGrid grid;
    grid.x0 = x0;
    grid.z0 = z0;
    grid.width = width;
    grid.height = height;
    return WriteStageNavigationGrid(grid);
}

std::vector<std::uint8_t> WriteStageCellGridSection(const std::vector<SStageCell>& cells) {
    using Layout = SStageCellLayout;
    std::vector<std::uint8_t> out(cells.size() * Layout::kBytes, 0);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        // This pointer stays valid because out got its full size above and is not resized in the
        // loop.
        std::uint8_t* cell = out.data() + i * Layout::kBytes;
        const SStageCell& from = cells[i];
        cell[Layout::kZoneByte] = from.zone;
        cell[Layout::kAreaCodeByte] = from.areaCode;
        // Low byte first: a surface of 0x4321 (west 1, north 2, east 3, south 4) is stored as
        // 0x21, 0x43.
        cell[Layout::kSurfaceOffset] = static_cast<std::uint8_t>(from.surface & 0xFF);
        cell[Layout::kSurfaceOffset + 1] = static_cast<std::uint8_t>(from.surface >> 8);
        cell[Layout::kAreaLayerByte] = from.areaKinds[0];
        cell[Layout::kAreaLayerByte + 1] = from.areaKinds[1];
        cell[Layout::kCollisionKindByte] = static_cast<std::uint8_t>(from.collisionKind);
        cell[Layout::kSplitAreaByte] = from.splitAreas[0];
        cell[Layout::kSplitAreaByte + 1] = from.splitAreas[1];
        cell[Layout::kSplitKindByte] = from.splitKind;
    }
    return out;
}

std::vector<std::uint8_t> WriteStageFieldGridSection(std::uint8_t width, std::uint8_t height,
                                                     const std::vector<std::uint8_t>& cells) {
    using Layout = SStageFieldGridLayout;
    constexpr std::uint32_t kHeadBytes = 8;
    std::vector<std::uint8_t> out(kHeadBytes + cells.size(), 0);
    // The cells' start, counted from the section's first byte. The cells follow the head directly,
    // and their number is not stored separately, so the caller passes width x height of them.
    out[Layout::kCellsOffset] = kHeadBytes;
    out[Layout::kWidthByte] = width;
    out[Layout::kHeightByte] = height;
    std::copy(cells.begin(), cells.end(), out.begin() + kHeadBytes);
    return out;
}

std::vector<std::uint8_t> WriteStageHeightGridSection(const SStageHeightGrid& grid) {
    using Layout = SStageHeightGridLayout;
    std::vector<std::uint8_t> header(Layout::kHeaderBytes, 0);
    PutU16(header, Layout::kWidthOffset, grid.width);
    PutU16(header, Layout::kHeightOffset, grid.height);
    header[Layout::kFlagsByte] = grid.flags;
    // Heights belong to cell corners, so a 2 x 1 grid has 3 x 2 = 6 of them, which take 12 bytes.
    std::vector<std::uint8_t> heights(grid.heights.size() * 2, 0);
    for (std::size_t i = 0; i < grid.heights.size(); ++i)
        PutU16(heights, 2 * i, static_cast<std::uint16_t>(grid.heights[i]));
    // Two levels of section file: the outer one has a single section, which is itself a file of
    // header, heights and block.
    return WriteSectionFile({WriteSectionFile({header, heights, grid.block})});
}

std::vector<std::uint8_t> WriteStageMainData(const SStageMainData& data) {
    // Sized to stop just before the height grid's index, so that the push_back below lands on it.
    // A section that gets no assignment stays in the table as an empty one.
    std::vector<std::vector<std::uint8_t>> sections(kStageHeightGridSection);
    sections[kStageNavigationSection] = WriteStageNavigationGrid(data.navigation);
    sections[kStageCellGridSection] = WriteStageCellGridSection(data.cells);
    sections[kStageFieldGridSection] = WriteStageFieldGridSection(data.fieldWidth, data.fieldHeight, data.fieldCells);
    sections[kStageSwitchSourceSection] = data.switchSources;
    sections[kStageObjectSection] = WriteSectionFile(data.objectSubsections);
    if (data.hasHeightGrid) sections.push_back(WriteStageHeightGridSection(data.heightGrid));
    return WriteSectionFile(sections);
}

SStageNavigationGrid TwoCellGateGrid() {
    SStageNavigationGrid grid;
    grid.width = 2;
    grid.height = 1;
    for (std::int8_t x = 0; x < 2; ++x) {
        SNavCellData cell;
        cell.x = x;
        // Opposite directions are four apart, so 1 and 5 describe the same shared edge from either
        // side.
        const std::int8_t direction = x == 0 ? 1 : 5;  // +x from the west cell, -x from the east one
        // Directions start at 1 and the array at 0: direction 1 uses slot 0 and direction 5 slot
        // 4. Both cells get the flags, so the link is described from both sides.
        cell.linkFlags[direction - 1] = SNavLinkFlags::kEnter | SNavLinkFlags::kLeave | SNavLinkFlags::kGate;
        // The points lie at x = 12 and x = 37, one cell of 25 units apart. Each has one link, to
        // sub-node 0 of the other cell, the only one there.
        cell.subNodes = {{static_cast<std::int16_t>(x * 25 + 12), 12, {{direction, 0}}}};
        grid.cells.push_back(cell);
    }
    return grid;
}

}  // namespace content
