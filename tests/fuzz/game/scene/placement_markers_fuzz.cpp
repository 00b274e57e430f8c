// A placement marker file of any bytes: the table never holds more groups or markers than it has room for.
#include <cstdlib>

#include "game/scene/event_scene_files.h"
#include "tests/fuzz/support/fuzz_harness.h"
#include "tools/content/event_scene_writer.h"

namespace {

std::vector<fuzz::Bytes> Seeds() {
    return {content::WritePlacementMarkers({{{1000, 0, 2000, 90}, {0, 0, 0, 0}}, {{5, 6, 7, 8}}}),
            content::WritePlacementMarkers({}), fuzz::Bytes(3)};
}

void Run(fuzz::Input input) {
    const fuzz::Bytes file(input.begin(), input.end());
    SPlacementMarkerTable table;
    ReadPlacementMarkers(file.data(), static_cast<std::uint32_t>(file.size()), &table);
    if (table.groupCount > SPlacementMarkerLayout::kMaxGroups) std::abort();
    for (std::uint32_t g = 0; g < table.groupCount; ++g)
        if (table.groups[g].count > SPlacementMarkerLayout::kMaxMarkers) std::abort();
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(placement_markers, Seeds, Run)
