// The navigation grid's saved link state: the input is restored into the sample stage's grid, whose routes
// are then asked for.
#include "app/memory_pools.h"
#include "game/stage/navigation_grid.h"
#include "tests/fuzz/support/fuzz_world.h"
#include "tools/content/stage_main_data_writer.h"

namespace {

volatile std::uint32_t g_checksum;

content::SStageNavigationGrid Grid() {
    content::SStageNavigationGrid grid;
    grid.width = 2;
    grid.height = 2;
    // Cells are pushed with x running fastest, so cell (x, z) is at index z * 2 + x.
    for (std::int8_t z = 0; z < 2; ++z) {
        for (std::int8_t x = 0; x < 2; ++x) {
            content::SNavCellData cell;
            cell.x = x;
            cell.z = z;
            // One sub-node to a cell, 25 apart: coordinates are 8 for the first cell and 33 for
            // the second.
            cell.subNodes = {{static_cast<std::int16_t>(x * 25 + 8), static_cast<std::int16_t>(z * 25 + 8), {}}};
            for (std::uint8_t& flags : cell.linkFlags) flags = 7;
            grid.cells.push_back(cell);
        }
    }
    return grid;
}

std::vector<fuzz::Bytes> Seeds() {
    const std::vector<std::uint8_t> file = content::WriteStageNavigationGrid(Grid());
    CNavigationGrid* grid = CNavigationGrid::Create(file.data(), static_cast<std::uint32_t>(file.size()), nullptr, GetPool(1));
    // The seed is the state of a grid nobody has changed, in a buffer of the size the grid
    // reports; it is empty if the grid cannot be made.
    fuzz::Bytes state(grid != nullptr ? grid->GetCellStateBytes() : 0);
    if (grid != nullptr) {
        grid->SaveCellState(state.data());
        grid->Destroy();
    }
    return {state};
}

void Run(fuzz::Input input) {
    fuzz::EnterGameWorld();
    // The grid file is the same for every input and is built once. The grid is made anew each
    // time, so links restored from one input do not carry over to the next.
    static const std::vector<std::uint8_t> file = content::WriteStageNavigationGrid(Grid());
    CNavigationGrid* grid = CNavigationGrid::Create(file.data(), static_cast<std::uint32_t>(file.size()), nullptr, GetPool(1));
    if (grid == nullptr) return;
    std::uint32_t sum = 0;
    // Routes are asked for only after a state was accepted, from one corner to the opposite one on
    // layers 0 and 1.
    if (grid->LoadCellState(input.data(), input.data() + input.size()) != nullptr) {
        NavCellCoord next = {};
        for (std::int32_t layer = 0; layer < 2; ++layer) sum += grid->GetNextCell(&next, {0, 0}, {1, 1}, layer);
    }
    grid->Destroy();
    g_checksum = sum;
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(navigation_cell_state, Seeds, Run)
