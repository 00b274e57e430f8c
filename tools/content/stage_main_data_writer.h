// The stage's main data sections (game/stage/stage_main_data_format.h) and the main data file that holds
// them in its section table: 0 the navigation grid, 1 the map cell grid, 2 the field grid, 5 the object
// section, 6 the stage height grid.
#pragma once

#include <cstdint>
#include <vector>

namespace content {

struct SStageCell {
    std::uint8_t attribute = 0;
    std::uint8_t region = 0;
    std::uint8_t zone = 0;
    std::uint8_t flags = 0;
};

struct SStageHeightGrid {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    // (width + 1) x (height + 1), row by row.
    std::vector<std::int16_t> heights;
    std::uint8_t flags = 0;
    std::vector<std::uint8_t> block;
};

struct SStageMainData {
    // The navigation grid's first cell and its size, in 2,500-unit cells.
    std::uint8_t navigationX0 = 0;
    std::uint8_t navigationZ0 = 0;
    std::uint8_t navigationWidth = 0;
    std::uint8_t navigationHeight = 0;
    // Five map cells per navigation cell each way, row by row.
    std::vector<SStageCell> cells;
    std::uint8_t fieldWidth = 0;
    std::uint8_t fieldHeight = 0;
    std::vector<std::uint8_t> fieldCells;
    // The object section's sub-sections; sub-section 4 holds the field grid's link tables.
    std::vector<std::vector<std::uint8_t>> objectSubsections;
    // Written as section 6 when present.
    bool hasHeightGrid = false;
    SStageHeightGrid heightGrid;
};

std::vector<std::uint8_t> WriteStageNavigationSection(std::uint8_t x0, std::uint8_t z0, std::uint8_t width,
                                                      std::uint8_t height);
std::vector<std::uint8_t> WriteStageCellGridSection(const std::vector<SStageCell>& cells);
std::vector<std::uint8_t> WriteStageFieldGridSection(std::uint8_t width, std::uint8_t height,
                                                     const std::vector<std::uint8_t>& cells);
std::vector<std::uint8_t> WriteStageHeightGridSection(const SStageHeightGrid& grid);
// The whole main data file: sections 0 to 5, and 6 with a height grid.
std::vector<std::uint8_t> WriteStageMainData(const SStageMainData& data);

}  // namespace content
