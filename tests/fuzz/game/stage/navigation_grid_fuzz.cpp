// The navigation sub-file: the input is read as a whole grid, and every route row of a grid that loads is
// asked for.
#include "app/memory_pools.h"
#include "game/stage/navigation_grid.h"
#include "tests/fuzz/support/fuzz_world.h"
#include "tools/content/stage_main_data_writer.h"

namespace {

volatile std::uint32_t g_checksum;

std::vector<fuzz::Bytes> Seeds() {
    content::SStageNavigationGrid grid;
    grid.width = 2;
    grid.height = 1;
    grid.cells.resize(2);
    grid.cells[1].x = 1;
    grid.cells[0].linkFlags[0] = 7;
    grid.cells[1].linkFlags[4] = 7;
    // The sub-node lists differ in length, two in the first cell and one in the second, so the
    // reader meets cells of unequal size.
    grid.cells[0].subNodes = {{3, 4, {{0, 1}, {1, 0}}}, {5, 6, {{0, 0}}}};
    grid.cells[1].subNodes = {{30, 4, {{5, 0}}}};
    grid.areaMasks = {1, 2};
    return {content::WriteStageNavigationGrid(grid), content::WriteStageNavigationSection(1, 2, 3, 4)};
}

void Run(fuzz::Input input) {
    fuzz::EnterGameWorld();
    std::uint32_t sum = 0;
    if (CNavigationGrid* grid = CNavigationGrid::Create(input.data(), static_cast<std::uint32_t>(input.size()), nullptr,
                                                        GetPool(1))) {
        // Every ordered pair is asked for, a cell to itself included: two cells give four lookups,
        // and the work grows with the square of the count.
        for (std::uint32_t s = 0; s < grid->cellCount; ++s)
            for (std::uint32_t t = 0; t < grid->cellCount; ++t)
                sum += grid->GetRouteEntry({0, 0, 0, 0, 0, &grid->cells[s], &grid->cells[t]})->cost;
        // Only a grid that was made is destroyed; a refused input leaves the sum at 0.
        grid->Destroy();
    }
    g_checksum = sum;
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(navigation_grid, Seeds, Run)
