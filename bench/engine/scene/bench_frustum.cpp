// Culling 4,096 random boxes (a cache-resident set, as the water's few hundred patches are) against a
// camera's frustum: the corner-per-plane test with sign masks against the plain test that counts, for each
// plane, how many of the eight corners lie outside it.
#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "engine/scene/camera.h"
#include "engine/scene/frustum.h"

namespace {

// Boxes() makes exactly this many boxes, and both benchmarks multiply their iterations by it, so
// the reported items per second are boxes tested per second.
constexpr std::size_t kBoxes = 4096;

// Built on the first call and then shared, so both benchmarks test the same planes. Each fetches
// it before its timed loop, which keeps the camera setup out of the measurement.
const zuno::S_FRUSTUM& Frustum() {
    static const zuno::S_FRUSTUM frustum = [] {
        zuno::CCamera camera;
        const zuno::S_VECTOR4 eye = {0.0f, 800.0f, 0.0f, 1.0f};
        const zuno::S_VECTOR4 target = {3000.0f, 0.0f, 8000.0f, 1.0f};
        const zuno::S_VECTOR4 up = {0.0f, 1.0f, 0.0f, 0.0f};
        camera.SetLookAtAndUpdate(&eye, &target, &up, 0.0f, 1.0f, 10.0f, 36000.0f, 16.0f / 9.0f, 0.0f);
        zuno::S_FRUSTUM made;
        made.SetFromMatrix(camera.camera.viewProjection, 0, zuno::S_FRUSTUM::kDepthFromZero);
        // The masks are updated once the planes are set, and the result is const from then on, so
        // planes and masks cannot drift apart.
        made.UpdateSignMasks();
        return made;
    }();
    return frustum;
}

// Water-patch-sized boxes around the camera, about a third of them in view.
const std::vector<zuno::S_BOUNDING_BOX>& Boxes() {
    static const std::vector<zuno::S_BOUNDING_BOX> boxes = [] {
        // The fixed seed gives the same boxes on every run of one build. Another standard library
        // may map the same random bits to other floats.
        std::mt19937 random(130);
        std::uniform_real_distribution<float> place(-36000.0f, 36000.0f);
        std::uniform_real_distribution<float> height(-100.0f, 100.0f);
        std::uniform_real_distribution<float> size(100.0f, 6000.0f);
        std::vector<zuno::S_BOUNDING_BOX> made(kBoxes);
        for (zuno::S_BOUNDING_BOX& box : made) {
            const float x = place(random);
            const float y = height(random);
            const float z = place(random);
            const float h = size(random) * 0.5f;
            // The larger corner comes first. With x = 1000, z = 2000 and a size of 600, h is 300
            // and the box spans x 700 to 1300 and z 1700 to 2300.
            box = {{x + h, y + 10.0f, z + h, 1.0f}, {x - h, y, z - h, 1.0f}};
        }
        return made;
    }();
    return boxes;
}

// Rejects a box only when a single plane has all eight corners outside. A box beyond the frustum
// but not wholly outside any one plane still counts as visible.
bool EightCornerVisible(const zuno::S_FRUSTUM& frustum, const zuno::S_BOUNDING_BOX& box) {
    for (const zuno::S_VECTOR4& plane : frustum.planes) {
        int outside = 0;
        // The three low bits of corner choose max or min per axis: corner 5 (binary 101) takes
        // max.x, min.y and max.z.
        for (int corner = 0; corner < 8; ++corner) {
            const float x = (corner & 1) != 0 ? box.max.x : box.min.x;
            const float y = (corner & 2) != 0 ? box.max.y : box.min.y;
            const float z = (corner & 4) != 0 ? box.max.z : box.min.z;
            // Plane normals point out of the frustum, so zero or more is outside. For the plane
            // (1, 0, 0, -100), a corner at x = 100 gives 0 and counts as outside.
            outside += plane.x * x + plane.y * y + plane.z * z + plane.w >= 0.0f ? 1 : 0;
        }
        if (outside == 8) return false;
    }
    return true;
}

void BM_EightCornerTest(benchmark::State& state) {
    const zuno::S_FRUSTUM& frustum = Frustum();
    const std::vector<zuno::S_BOUNDING_BOX>& boxes = Boxes();
    for (auto _ : state) {
        std::uint32_t visible = 0;
        for (const zuno::S_BOUNDING_BOX& box : boxes) visible += EightCornerVisible(frustum, box) ? 1 : 0;
        // Using the count keeps the compiler from dropping the whole loop of tests as dead code.
        benchmark::DoNotOptimize(visible);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kBoxes));
}
BENCHMARK(BM_EightCornerTest)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

void BM_IsBoxVisible(benchmark::State& state) {
    const zuno::S_FRUSTUM& frustum = Frustum();
    const std::vector<zuno::S_BOUNDING_BOX>& boxes = Boxes();
    for (auto _ : state) {
        std::uint32_t visible = 0;
        for (const zuno::S_BOUNDING_BOX& box : boxes) visible += frustum.IsBoxVisible(box) ? 1 : 0;
        benchmark::DoNotOptimize(visible);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kBoxes));
}
BENCHMARK(BM_IsBoxVisible)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    // The baseline's name comes first, then the measured one. 30 microseconds against 10 would be
    // a ratio of 3. The names must follow any change to the registrations above.
    return RunWithRatios(argc, argv,
                         {{"S_FRUSTUM::IsBoxVisible speed / eight-corner test (want >= 3)",
                           "BM_EightCornerTest/repeats:5/real_time", "BM_IsBoxVisible/repeats:5/real_time"}});
}
