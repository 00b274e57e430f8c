// Stage main data sections: the input is one section, read as the navigation grid, as the stage height
// grid and as the map cell grid (cells of a grid three cells wide); every height the grid answers and every
// cell query at the cells' quarter points is read.
#include "app/memory_pools.h"
#include "game/stage/area_grid.h"
#include "game/stage/navigation_grid.h"
#include "game/stage/stage_height_grid.h"
#include "tests/fuzz/support/fuzz_world.h"
#include "tools/content/stage_main_data_writer.h"

namespace {

// Keeps the reads: the sanitizers must see every byte touched.
volatile std::uint32_t g_checksum;

std::vector<fuzz::Bytes> Seeds() {
    content::SStageHeightGrid grid;
    grid.width = 2;
    grid.height = 2;
    grid.heights.assign(9, 3);
    grid.block = {1, 2, 3};
    std::vector<content::SStageCell> cells(6);
    cells[1].collisionKind = 3;
    cells[2].areaCode = 0x15;
    cells[3].splitKind = 2;
    cells[3].splitAreas[1] = 9;
    cells[4].surface = 0x1234;
    return {content::WriteStageHeightGridSection(grid), content::WriteStageNavigationSection(1, 2, 3, 4),
            content::WriteStageCellGridSection(cells)};
}

void Run(fuzz::Input input) {
    fuzz::EnterGameWorld();
    const auto size = static_cast<std::uint32_t>(input.size());
    std::uint32_t sum = 0;
    if (CNavigationGrid* navigation = CNavigationGrid::Create(input.data(), size, nullptr, GetPool(1))) {
        sum += navigation->width + navigation->height;
        navigation->Destroy();
    }
    if (CStageHeightGrid* grid = CreateStageHeightGrid(input.data(), size, GetPool(1))) {
        const std::uint32_t entries = (grid->width + 1u) * (grid->height + 1u) * 2u;
        for (std::uint32_t b = 0; b < entries; ++b) sum += grid->heights[b];
        sum += grid->HeaderFlag() ? 1 : 0;
        grid->Release();
    }
    // Record 0 exists so that area codes with a high nibble of 0 go through it.
    const std::uint8_t record[2] = {0, 4};
    CAreaGrid area;
    area.width = 3;
    area.height = static_cast<std::uint16_t>(size / CAreaGrid::kCellBytes / area.width);
    area.cells = input.data();
    area.overrides[0] = record;
    for (std::int32_t row = -1; row <= area.height; ++row) {
        for (std::int32_t column = -1; column <= area.width; ++column) {
            for (float q : {0.25f, 0.75f}) {
                const zuno::S_VECTOR4 point = {(column + q) * 500.0f, 0.0f, (row + 1.0f - q) * 500.0f, 1.0f};
                sum += area.IsBlocked(point, true) + area.GetSplitAreaByte(point) +
                       static_cast<std::uint32_t>(area.GetAreaNumberAt(point)) +
                       area.GetSurfaceNibble(column, row, q, 1.0f - q) + area.GetZone(point);
            }
        }
    }
    g_checksum = sum;
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(stage_main_data, Seeds, Run)
