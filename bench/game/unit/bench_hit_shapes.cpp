// The hit search's shape tests over 1,024 random cases each, against a loop of 15 dot-product pairs over the
// same inputs (the work of one separating-axis pass without its comparisons):
// - SegmentOverlapsBox: a segment with a radius against a placed box;
// - the 15-axis box test: a box hit shape against a body box (HitShape::OverlapsBodyBox);
// - the swept-sphere test: a swept-sphere hit shape against a unit's upright capsule
// (HitShape::OverlapsCapsule).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "game/unit/hit_shape.h"

namespace {

using zuno::S_MATRIX44;
using zuno::S_VECTOR4;

constexpr int kCases = 1024;

// One case: two placements, two points and the sizes the tests read; about half of each test's cases meet.
struct SCase {
    S_MATRIX44 box;
    S_MATRIX44 other;
    S_VECTOR4 a;
    S_VECTOR4 b;
    float radius;
    float length;
    float width;
    float height;
    BodyShapeDims dims;
    HitShape boxShape;
    HitShape sphereShape;
};

float Dot3(const float* a, const S_VECTOR4& b) {
    return a[0] * b.x + a[1] * b.y + a[2] * b.z;
}

// An orthonormal placement turned by a random yaw, pitch and roll at `at`.
S_MATRIX44 Placement(std::mt19937& random, const S_VECTOR4& at) {
    std::uniform_real_distribution<float> angle(-3.14159f, 3.14159f);
    const float y = angle(random), p = angle(random), r = angle(random);
    const float cy = std::cos(y), sy = std::sin(y), cp = std::cos(p), sp = std::sin(p), cr = std::cos(r),
                sr = std::sin(r);
    return {{{cy * cr + sy * sp * sr, cp * sr, -sy * cr + cy * sp * sr, 0.0f},
             {-cy * sr + sy * sp * cr, cp * cr, sy * sr + cy * sp * cr, 0.0f},
             {sy * cp, -sp, cy * cp, 0.0f},
             {at.x, at.y, at.z, 1.0f}}};
}

std::vector<SCase> MakeCases() {
    std::mt19937 random(166);
    std::uniform_real_distribution<float> place(-60.0f, 60.0f);
    std::uniform_real_distribution<float> size(20.0f, 120.0f);
    const auto point = [&] { return S_VECTOR4{place(random), place(random), place(random), 1.0f}; };
    std::vector<SCase> cases(kCases);
    for (SCase& c : cases) {
        c.box = Placement(random, point());
        c.other = Placement(random, point());
        c.a = point();
        c.b = point();
        c.radius = size(random) * 0.5f;
        c.length = size(random);
        c.width = size(random);
        c.height = size(random);
        c.dims = {{size(random), size(random), size(random)}};
        c.boxShape.placement = c.other;
        c.boxShape.type = HitShapeBox;
        c.boxShape.params[0] = c.length;
        c.boxShape.params[1] = c.width;
        c.boxShape.params[2] = c.height;
        c.boxShape.params[3] = 1.0f;
        c.sphereShape.placement = c.box;
        c.sphereShape.type = HitShapeSweptSphere;
        c.sphereShape.params[0] = c.a.x;
        c.sphereShape.params[1] = c.a.y;
        c.sphereShape.params[2] = c.a.z;
        c.sphereShape.params[3] = 1.0f;
        c.sphereShape.params[4] = c.radius;
    }
    return cases;
}

const std::vector<SCase>& Cases() {
    static const std::vector<SCase> cases = MakeCases();
    return cases;
}

template <class TTest>
void CountMet(benchmark::State& state, TTest test) {
    const std::vector<SCase>& cases = Cases();
    for (auto _ : state) {
        int met = 0;
        for (const SCase& c : cases) met += test(c) ? 1 : 0;
        benchmark::DoNotOptimize(met);
    }
    state.SetItemsProcessed(state.iterations() * kCases);
}

void BM_SegmentOverlapsBox(benchmark::State& state) {
    CountMet(state, [](const SCase& c) {
        return SegmentOverlapsBox(c.a, c.b, c.radius, c.box, c.length, c.width, c.height);
    });
}
BENCHMARK(BM_SegmentOverlapsBox)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

void BM_BoxAgainstBodyBox(benchmark::State& state) {
    CountMet(state, [](const SCase& c) { return c.boxShape.OverlapsBodyBox(c.box, c.dims); });
}
BENCHMARK(BM_BoxAgainstBodyBox)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

void BM_SweptSphereAgainstCapsule(benchmark::State& state) {
    CountMet(state, [](const SCase& c) { return c.sphereShape.OverlapsCapsule(c.b, c.radius, c.height); });
}
BENCHMARK(BM_SweptSphereAgainstCapsule)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

// The floor: 15 pairs of dot products of the case's axes with its points, each pair compared as a
// separating-axis test compares, without stopping early.
void BM_FifteenDotPairs(benchmark::State& state) {
    CountMet(state, [](const SCase& c) {
        int within = 0;
        for (int k = 0; k < 15; ++k)
            within +=
                std::fabs(Dot3(c.box.m[k % 3], c.a)) <= std::fabs(Dot3(c.other.m[(k / 3) % 3], c.b)) ? 1 : 0;
        return within > 7;
    });
}
BENCHMARK(BM_FifteenDotPairs)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    // How many cases each test finds meeting: a test that mostly separates on its first axis runs short.
    int met[3] = {};
    for (const SCase& c : Cases()) {
        met[0] += SegmentOverlapsBox(c.a, c.b, c.radius, c.box, c.length, c.width, c.height) ? 1 : 0;
        met[1] += c.boxShape.OverlapsBodyBox(c.box, c.dims) ? 1 : 0;
        met[2] += c.sphereShape.OverlapsCapsule(c.b, c.radius, c.height) ? 1 : 0;
    }
    std::printf("cases meeting of %d: segment-box %d, box-box %d, swept sphere %d\n", kCases, met[0], met[1],
                met[2]);
    return RunWithRatios(argc, argv,
                         {{"SegmentOverlapsBox / 15 dot-product pairs (want <= 3)",
                           "BM_SegmentOverlapsBox/repeats:5", "BM_FifteenDotPairs/repeats:5"},
                          {"15-axis box test / 15 dot-product pairs (want <= 3)",
                           "BM_BoxAgainstBodyBox/repeats:5", "BM_FifteenDotPairs/repeats:5"},
                          {"swept-sphere test / 15 dot-product pairs (want <= 3)",
                           "BM_SweptSphereAgainstCapsule/repeats:5", "BM_FifteenDotPairs/repeats:5"}});
}
