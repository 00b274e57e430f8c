// Stage main data sections: the input is one section, read as the navigation grid and as the stage height
// grid; every height the grid answers is read.
#include "app/memory_pools.h"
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
    return {content::WriteStageHeightGridSection(grid), content::WriteStageNavigationSection(1, 2, 3, 4)};
}

void Run(fuzz::Input input) {
    fuzz::EnterGameWorld();
    const auto size = static_cast<std::uint32_t>(input.size());
    std::uint32_t sum = 0;
    if (CNavigationGrid* navigation = CNavigationGrid::Create(input.data(), size, nullptr, GetPool(1))) {
        sum += navigation->width + navigation->height;
        navigation->Destroy();
    }
    if (CStageHeightGrid* grid = CStageHeightGrid::Create(input.data(), size, GetPool(1))) {
        const std::uint32_t entries = (grid->width + 1u) * (grid->height + 1u) * 2u;
        for (std::uint32_t b = 0; b < entries; ++b) sum += grid->heights[b];
        sum += grid->HeaderFlag() ? 1 : 0;
        grid->Release();
    }
    g_checksum = sum;
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(stage_main_data, Seeds, Run)
