// The gimmick manager's frame with 64 running spin tracks and 16 attack zones among 384 controllers,
// against updating 64 4x4 matrices and testing 16 boxes by hand; and a path track's update along a curved
// segment, against evaluating one quadratic curve point and tangent. The program also counts the allocations
// the frames make once the tracks and zones run (want none).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/gimmick_rig.h"
#include "bench/support/new_call_counter.h"
#include "bench/support/ratio_reporter.h"
#include "engine/core/memory_allocator.h"
#include "game/event/gimmick_track.h"
#include "game/event/gimmick_zone.h"
#include "game/event/gimmick_format.h"

namespace {

// Two pairs of benchmarks measure the running parts of the gimmick manager, each against the bare
// arithmetic done by hand. The frame pair steps a full set of controllers after a first frame has
// started the tracks and zones; the path pair calls UpdateTracks alone on one curved track. Each
// manager benchmark builds a rig of its own outside the timed loop and stops it on the way out.
// CountTracks serves as the check that the expected tracks are really running.
constexpr std::uint32_t kControllers = 384;
constexpr std::uint32_t kTracks = 64;
constexpr std::uint32_t kZones = 16;

content::GimmickEntry Entry(std::uint16_t type, std::initializer_list<std::uint16_t> params) {
    content::GimmickEntry entry;
    entry.type = type;
    std::size_t i = 0;
    for (const std::uint16_t p : params) entry.params[i++] = p;
    return entry;
}

// Gives the unit an action and no condition. StartFrameRig depends on this, as it expects the
// tracks to be running after a single frame.
content::GimmickKindBlock KindOf(content::GimmickEntry action) {
    content::GimmickUnitRecord unit;
    unit.actions = {action};
    content::GimmickKindBlock kind;
    kind.units.push_back(unit);
    return kind;
}

// Kind 0 spins its object once a second, kind 1 opens a permanent attack zone, kind 2 sets a variable once.
std::vector<content::GimmickKindBlock> Kinds() {
    return {KindOf(Entry(34, {0, 1, 60})),
            KindOf(Entry(36, {1, static_cast<std::uint16_t>(CGimmickZone::kAttackA), 10, 10, 10, 0, 0, 0, 0})),
            KindOf(Entry(14, {0, 1}))};
}

// Controllers 0 to 63 get kind 0, 64 to 79 get kind 1, and the remaining 304 keep kind 2.
std::vector<std::uint8_t> ObjectKinds() {
    std::vector<std::uint8_t> kinds(kControllers, 2);
    for (std::uint32_t i = 0; i < kTracks; ++i) kinds[i] = 0;
    for (std::uint32_t i = 0; i < kZones; ++i) kinds[kTracks + i] = 1;
    return kinds;
}

// Walks the manager's linked list up to the null link, so an empty list gives 0.
std::uint32_t CountTracks(const CGimmickEventManager& manager) {
    std::uint32_t n = 0;
    for (const CGimmickTrack* t = manager.tracks; t != nullptr; t = t->next) ++n;
    return n;
}

// The 384 controllers after their first frame: the tracks and zones run, the other units have finished.
bool StartFrameRig(CGimmickRig& rig) {
    if (!rig.Start(Kinds(), ObjectKinds())) return false;
    rig.manager->StepFrame(1.0f, false);
    // A rig that started but runs a different number of tracks is refused too, as its times would
    // not fit the baseline. Callers stop the rig after a false result as well.
    return CountTracks(*rig.manager) == kTracks;
}

void BM_TracksAndZonesFrame(benchmark::State& state) {
    // The rig is local, so each call of this function starts from fresh tracks, and its setup lies
    // outside the timed loop.
    CGimmickRig rig;
    if (!StartFrameRig(rig)) {
        state.SkipWithError("the gimmick rig did not start");
        rig.Stop();
        return;
    }
    CGimmickEventManager* manager = rig.manager;
    for (auto _ : state) {
        manager->StepFrame(1.0f, false);
        benchmark::ClobberMemory();
    }
    // Counts the 64 tracks and 16 zones, 80 items a frame; the other controllers are part of the
    // load but not of the count.
    state.SetItemsProcessed(state.iterations() * (kTracks + kZones));
    rig.Stop();
}
BENCHMARK(BM_TracksAndZonesFrame)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

// The baseline: 64 matrices turned about y by hand, 16 boxes tested against two points.
void BM_MatricesAndBoxesByHand(benchmark::State& state) {
    std::vector<std::array<float, 16>> matrices(kTracks);
    // Indices 0, 5, 10 and 15 are the diagonal of a 4 x 4 matrix, so each one starts as the
    // identity.
    for (auto& m : matrices)
        for (int k = 0; k < 16; ++k) m[k] = (k % 5) == 0 ? 1.0f : 0.0f;
    std::vector<std::array<float, 6>> boxes(kZones);
    for (std::uint32_t i = 0; i < kZones; ++i) boxes[i] = {-10.0f, -10.0f, -10.0f, 10.0f, 10.0f, 10.0f};
    // The first point lies outside all the boxes and the second inside them, so each iteration
    // should count 16 hits.
    const float points[2][3] = {{-10000.0f, -10000.0f, -10000.0f}, {5.0f, 5.0f, 5.0f}};
    float angle = 0.0f;
    for (auto _ : state) {
        // Adds about 2 * pi / 60 radians, the step of one turn in 60 frames. The sine and cosine
        // are computed once an iteration and shared by all 64 matrices.
        angle += 0.1047f;
        const float c = std::cos(angle);
        const float s = std::sin(angle);
        const float turn[16] = {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1};
        for (auto& m : matrices) {
            // The product needs a separate result, because each output row reads from several rows
            // of m: writing row 0 in place would spoil the values that row 2 still needs.
            float out[16];
            for (int r = 0; r < 4; ++r)
                for (int k = 0; k < 4; ++k)
                    out[4 * r + k] = turn[4 * r] * m[k] + turn[4 * r + 1] * m[4 + k] + turn[4 * r + 2] * m[8 + k] +
                                     turn[4 * r + 3] * m[12 + k];
            for (int k = 0; k < 16; ++k) m[k] = out[k];
        }
        std::uint32_t inside = 0;
        for (const auto& box : boxes)
            for (const auto& p : points) {
                bool in = true;
                // A box holds its three minima and then its three maxima, and both limits count as
                // inside. Once one axis fails, in stays false and the later comparisons are
                // skipped.
                for (int k = 0; k < 3; ++k) in = in && p[k] >= box[k] && p[k] <= box[3 + k];
                inside += in ? 1 : 0;
            }
        benchmark::DoNotOptimize(inside);
        benchmark::DoNotOptimize(matrices.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * (kTracks + kZones));
}
BENCHMARK(BM_MatricesAndBoxesByHand)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

// A curved segment from (0, 0, 0) through the control (100, 0, 0) to (100, 0, 100), walked so slowly that
// the track never ends while it is measured.
content::GimmickPath CurvedPath() {
    // The first point carries the whole curve in its three controls; the second supplies the end
    // position, which equals the last control.
    content::GimmickPathPoint bend;
    bend.kind = SGimmickPathLayout::kCurved;
    bend.controls = {{0, 0, 0}, {100, 0, 0}, {100, 0, 100}};
    content::GimmickPathPoint end;
    end.position = {100, 0, 100};
    return {{bend, end}};
}

void BM_CurvedPathUpdate(benchmark::State& state) {
    CGimmickRig rig;
    // One controller of kind 0 and one path are enough here. 65535 is the largest value that a
    // 16-bit parameter can hold.
    if (!rig.Start({KindOf(Entry(5, {0, 65535}))}, {0}, {CurvedPath()})) {
        state.SkipWithError("the path rig did not start");
        rig.Stop();
        return;
    }
    CGimmickEventManager* manager = rig.manager;
    // Runs the controllers once to start the track. The loop below then calls UpdateTracks alone,
    // so controller work stays out of the measured time.
    manager->RunControllers();
    if (CountTracks(*manager) != 1) {
        state.SkipWithError("no path track runs");
        rig.Stop();
        return;
    }
    for (auto _ : state) {
        manager->UpdateTracks(0.001f);
        benchmark::ClobberMemory();
    }
    // If the track had ended early, the remaining iterations would have timed an empty list, so
    // the result is marked as an error.
    if (CountTracks(*manager) != 1) state.SkipWithError("the path track ended while measured");
    rig.Stop();
}
BENCHMARK(BM_CurvedPathUpdate)->Unit(benchmark::kNanosecond)->Apply(FastestOfFive);

// The baseline: one quadratic curve point and its tangent, normalised.
void BM_QuadraticPointAndTangent(benchmark::State& state) {
    // The same three points as in CurvedPath, so both sides work on the same curve.
    const float p0[3] = {0, 0, 0};
    const float p1[3] = {100, 0, 0};
    const float p2[3] = {100, 0, 100};
    float t = 0.0f;
    for (auto _ : state) {
        t += 0.0000001f;
        const float u = 1.0f - t;
        float point[3];
        float tangent[3];
        for (int k = 0; k < 3; ++k) {
            // At t = 0.5 the weights are 0.25, 0.5 and 0.25, which gives the point (75, 0, 25).
            // The tangent is then (100, 0, 100), with a length of about 141.4.
            point[k] = u * u * p0[k] + 2.0f * u * t * p1[k] + t * t * p2[k];
            tangent[k] = 2.0f * u * (p1[k] - p0[k]) + 2.0f * t * (p2[k] - p1[k]);
        }
        const float length = std::sqrt(tangent[0] * tangent[0] + tangent[1] * tangent[1] + tangent[2] * tangent[2]);
        // The length cannot be zero on this curve: the tangent is (200u, 0, 200t), and u and t add
        // up to 1.
        for (float& v : tangent) v /= length;
        benchmark::DoNotOptimize(point);
        benchmark::DoNotOptimize(tangent);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_QuadraticPointAndTangent)->Unit(benchmark::kNanosecond)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::uint64_t allocations = 0;
    {
        // The inner block ends this rig's life before the timed benchmarks build theirs;
        // allocations is declared outside it because the report comes later.
        CGimmickRig rig;
        if (!StartFrameRig(rig)) {
            std::fprintf(stderr, "the gimmick rig did not start\n");
            rig.Stop();
            return 1;
        }
        CGimmickEventManager* manager = rig.manager;
        std::uint32_t zones = 0;
        for (const CGimmickZone* z = manager->zones; z != nullptr; z = z->next) ++zones;
        // Read after StartFrameRig has stepped the first frame, so what it takes to start the
        // tracks and zones is not counted.
        const std::uint64_t heapBefore = rig.heap.requests;
        const std::uint64_t engineBefore = zuno::CMemoryAllocator::CountAllocationsMade();
        const std::uint64_t newBefore = CountNewCalls();
        for (int i = 0; i < 600; ++i) manager->StepFrame(1.0f, false);
        allocations = rig.heap.requests - heapBefore + (zuno::CMemoryAllocator::CountAllocationsMade() - engineBefore) +
                      (CountNewCalls() - newBefore);
        // The tracks are counted again after the 600 frames, whereas the zone count was taken
        // before them.
        std::printf("Running: %u tracks, %u zones\n", CountTracks(*manager), zones);
        rig.Stop();
    }
    RunAndPrintRatios({{"Gimmick frame, 64 spin tracks and 16 zones among 384 controllers / 64 matrices and 16 "
                        "boxes by hand (want <= 3)",
                        "BM_TracksAndZonesFrame/repeats:5", "BM_MatricesAndBoxesByHand/repeats:5"},
                       {"Curved path track update / one quadratic point and tangent (want <= 2)",
                        "BM_CurvedPathUpdate/repeats:5", "BM_QuadraticPointAndTangent/repeats:5"}});
    std::printf("Gimmick tracks and zones: allocations in 600 steady frames (want <= 0): %llu\n",
                static_cast<unsigned long long>(allocations));
    benchmark::Shutdown();
    return 0;
}
