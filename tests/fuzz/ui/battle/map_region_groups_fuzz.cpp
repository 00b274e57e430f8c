// The battle map's region-group file: a valid set gives each region at most one group of those read, and
// every group's regions lie inside the table; anything else gives no groups.
#include <cstdlib>

#include "tests/fuzz/support/fuzz_harness.h"
#include "tools/content/map_region_writer.h"
#include "ui/battle/map_region_format.h"
#include "ui/battle/map_window.h"

namespace {

std::vector<fuzz::Bytes> Seeds() {
    std::vector<content::SMapRegionGroup> full(32, content::SMapRegionGroup{0, {}});
    for (std::uint8_t g = 0; g < 32; ++g)
        full[g].regions = {static_cast<std::uint8_t>(2 * g), static_cast<std::uint8_t>(2 * g + 1)};
    return {content::BuildMapRegionGroupFile(content::SampleMapRegionGroups()),
            content::BuildMapRegionGroupFile(full), content::BuildMapRegionGroupFile({})};
}

void Run(fuzz::Input input) {
    static CMapWindow window;
    const std::int32_t count = window.ReadGroups(input.data(), static_cast<std::uint32_t>(input.size()));
    if (count < 0 || count > CMapWindow::kGroupCapacity || count != window.groupCount) std::abort();
    for (std::int32_t i = 0; i < CMapWindow::kRegionCapacity; ++i) {
        const std::uint8_t g = window.regionGroup[i];
        if (g != SMapRegionGroupFileLayout::kEndOfList && g >= count) std::abort();
    }
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(map_region_groups, Seeds, Run)
