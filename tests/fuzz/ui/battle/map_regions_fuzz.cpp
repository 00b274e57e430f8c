// The battle map's region file: whatever its count says, only whole records inside the file are read and
// the window keeps at most 64 regions.
#include <cstdlib>

#include "tests/fuzz/support/fuzz_harness.h"
#include "tools/content/map_region_writer.h"
#include "ui/battle/map_window.h"

namespace {

std::vector<fuzz::Bytes> Seeds() {
    fuzz::Bytes overlong = content::BuildMapRegionFile(content::SampleMapRegions());
    overlong[0] = 0xFF;  // a count of -1 reads as 64
    return {content::BuildMapRegionFile(content::SampleMapRegions()), content::BuildMapRegionFile({}),
            overlong};
}

void Run(fuzz::Input input) {
    static CMapWindow window;
    window.regionCount = 0;
    window.ReadRegions(input.data(), static_cast<std::uint32_t>(input.size()));
    if (window.regionCount > CMapWindow::kRegionCapacity) std::abort();
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(map_regions, Seeds, Run)
