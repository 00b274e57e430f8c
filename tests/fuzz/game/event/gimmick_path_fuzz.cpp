// The gimmick path file reader over any file image: an accepted table answers every point, segment length,
// point and tangent of its paths from inside the image. Seeded by the sample paths and paths of straight
// and curved points past the limits.
#include <cmath>
#include <cstdlib>
#include <vector>

#include "app/memory_pools.h"
#include "game/event/gimmick_path_table.h"
#include "tests/fuzz/support/fuzz_world.h"
#include "tools/content/gimmick_path_writer.h"
#include "tools/content/sample_stage.h"

namespace {

std::vector<fuzz::Bytes> Seeds() {
    std::vector<content::GimmickPath> paths(17);
    for (std::uint32_t i = 0; i < 16; ++i) {
        content::GimmickPathPoint point;
        point.position = {i * 10, 0, i};
        point.kind = i % 3 == 0 ? 1 : 0;
        if (point.kind == 1) point.controls = {{0, 0, 0}, {i, i, i}, {2 * i, 0, 1}};
        paths[0].points.push_back(point);
    }
    return {content::SampleGimmickPaths(), content::WriteGimmickPaths(paths), fuzz::Bytes(16)};
}

void Run(fuzz::Input input) {
    fuzz::EnterGameWorld();
    zuno::IMemoryAllocator* heap = GetPool(1);
    fuzz::Bytes image(input.begin(), input.end());
    const CGimmickPathTable* table =
        CGimmickPathTable::CreateFrom(heap, image.data(), static_cast<std::uint32_t>(image.size()), false);
    if (table != nullptr) {
        if (table->pathCount > CGimmickPathTable::kMaxPaths) std::abort();
        for (std::uint32_t p = 0; p < table->pathCount; ++p) {
            const std::uint32_t points = table->paths[p].pointCount;
            if (points > CGimmickPathTable::kMaxPoints) std::abort();
            for (std::uint32_t s = 0; s <= points; ++s) {
                float at[3];
                table->PathPointPosition(p, s, at);
                if (table->PathSegmentLength(p, s) < 0.0f) std::abort();
                table->PathSegmentPoint(p, s, 0.5f, at);
                table->PathSegmentTangent(p, s, 0.5f, at);
            }
        }
    }
    CGimmickPathTable::Destroy();
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(gimmick_path, Seeds, Run)
