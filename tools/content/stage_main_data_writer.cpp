#include "tools/content/stage_main_data_writer.h"

#include <algorithm>

#include "game/stage/stage_format.h"
#include "game/stage/stage_main_data_format.h"
#include "tools/content/stage_file_writer.h"

namespace content {

namespace {

void PutU16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t value) {
    out[at] = static_cast<std::uint8_t>(value);
    out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace

std::vector<std::uint8_t> WriteStageNavigationSection(std::uint8_t x0, std::uint8_t z0, std::uint8_t width,
                                                      std::uint8_t height) {
    using Layout = SStageNavigationHeaderLayout;
    std::vector<std::uint8_t> header(Layout::kBytes, 0);
    header[Layout::kX0Byte] = x0;
    header[Layout::kZ0Byte] = z0;
    header[Layout::kX1Byte] = static_cast<std::uint8_t>(x0 + width);
    header[Layout::kZ1Byte] = static_cast<std::uint8_t>(z0 + height);
    return WriteSectionFile({header});
}

std::vector<std::uint8_t> WriteStageCellGridSection(const std::vector<SStageCell>& cells) {
    using Layout = SStageCellLayout;
    std::vector<std::uint8_t> out(cells.size() * Layout::kBytes, 0);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        std::uint8_t* cell = out.data() + i * Layout::kBytes;
        cell[Layout::kAttributeByte] = cells[i].attribute;
        cell[Layout::kRegionByte] = cells[i].region;
        cell[Layout::kZoneByte] = cells[i].zone;
        cell[Layout::kFlagsByte] = cells[i].flags;
    }
    return out;
}

std::vector<std::uint8_t> WriteStageFieldGridSection(std::uint8_t width, std::uint8_t height,
                                                     const std::vector<std::uint8_t>& cells) {
    using Layout = SStageFieldGridLayout;
    constexpr std::uint32_t kHeadBytes = 8;
    std::vector<std::uint8_t> out(kHeadBytes + cells.size(), 0);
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
    std::vector<std::uint8_t> heights(grid.heights.size() * 2, 0);
    for (std::size_t i = 0; i < grid.heights.size(); ++i)
        PutU16(heights, 2 * i, static_cast<std::uint16_t>(grid.heights[i]));
    return WriteSectionFile({WriteSectionFile({header, heights, grid.block})});
}

std::vector<std::uint8_t> WriteStageMainData(const SStageMainData& data) {
    std::vector<std::vector<std::uint8_t>> sections(kStageHeightGridSection);
    sections[kStageNavigationSection] = WriteStageNavigationSection(data.navigationX0, data.navigationZ0,
                                                                   data.navigationWidth, data.navigationHeight);
    sections[kStageCellGridSection] = WriteStageCellGridSection(data.cells);
    sections[kStageFieldGridSection] = WriteStageFieldGridSection(data.fieldWidth, data.fieldHeight, data.fieldCells);
    sections[kStageObjectSection] = WriteSectionFile(data.objectSubsections);
    if (data.hasHeightGrid) sections.push_back(WriteStageHeightGridSection(data.heightGrid));
    return WriteSectionFile(sections);
}

}  // namespace content
