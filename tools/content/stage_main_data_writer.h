// The stage's main data sections (game/stage/stage_main_data_format.h) and the main data file that holds
// them in its section table: 0 the navigation grid, 1 the map cell grid, 2 the field grid, 5 the object
// section, 6 the stage height grid.
#pragma once

#include <cstdint>
#include <vector>

namespace content {

// One 16-byte map cell (game/stage/stage_main_data_format.h names the bytes).
struct SStageCell {
    std::uint8_t zone = 0;
    std::uint8_t areaCode = 0;
    // Four nibbles: west, north, east, south from bit 0 up.
    std::uint16_t surface = 0;
    std::uint8_t areaKinds[2] = {};
    std::int8_t collisionKind = 0;
    std::uint8_t splitAreas[2] = {};
    std::uint8_t splitKind = 0;
};

struct SStageHeightGrid {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    // (width + 1) x (height + 1), row by row.
    std::vector<std::int16_t> heights;
    std::uint8_t flags = 0;
    std::vector<std::uint8_t> block;
};

// The navigation grid (game/stage/navigation_grid_format.h): cells with their floor points (sub-nodes) and
// each sub-node's links.
struct SNavLinkData {
    std::int8_t direction = 0;  // 0 the same cell, 1..8 a neighbour
    std::int8_t target = 0;     // sub-node index in that cell
};

struct SNavSubNodeData {
    std::int16_t x = 0;  // units of 100 world units
    std::int16_t z = 0;
    std::vector<SNavLinkData> links;
};

struct SNavCellData {
    std::int8_t x = 0;
    std::int8_t z = 0;
    std::uint8_t state[4] = {};
    std::uint8_t linkFlags[8] = {};  // directions 1..8
    std::uint8_t blockedMasks[5] = {};
    std::vector<SNavSubNodeData> subNodes;
};

struct SStageNavigationGrid {
    std::uint8_t x0 = 0;
    std::uint8_t z0 = 0;
    std::uint8_t width = 0;
    std::uint8_t height = 0;
    std::vector<SNavCellData> cells;
    // Written as section 6 when not empty: width x height masks row by row.
    std::vector<std::uint16_t> areaMasks;
};

struct SStageMainData {
    SStageNavigationGrid navigation;
    // Five map cells per navigation cell each way, row by row.
    std::vector<SStageCell> cells;
    std::uint8_t fieldWidth = 0;
    std::uint8_t fieldHeight = 0;
    std::vector<std::uint8_t> fieldCells;
    // The object section's sub-sections; sub-section 4 holds the field grid's link tables.
    std::vector<std::vector<std::uint8_t>> objectSubsections;
    // Section 3, the switch sources (tools/content/stage_records_writer.h); empty for none.
    std::vector<std::uint8_t> switchSources;
    // Written as section 6 when present.
    bool hasHeightGrid = false;
    SStageHeightGrid heightGrid;
};

// The navigation sub-file of a grid; the section form writes a grid of that size without cells.
std::vector<std::uint8_t> WriteStageNavigationGrid(const SStageNavigationGrid& grid);
// Two navigation cells side by side whose shared link (+x of the west cell) is an open gate link.
SStageNavigationGrid TwoCellGateGrid();
std::vector<std::uint8_t> WriteStageNavigationSection(std::uint8_t x0, std::uint8_t z0, std::uint8_t width,
                                                      std::uint8_t height);
std::vector<std::uint8_t> WriteStageCellGridSection(const std::vector<SStageCell>& cells);
std::vector<std::uint8_t> WriteStageFieldGridSection(std::uint8_t width, std::uint8_t height,
                                                     const std::vector<std::uint8_t>& cells);
std::vector<std::uint8_t> WriteStageHeightGridSection(const SStageHeightGrid& grid);
// The whole main data file: sections 0 to 5, and 6 with a height grid.
std::vector<std::uint8_t> WriteStageMainData(const SStageMainData& data);

}  // namespace content
