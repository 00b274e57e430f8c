// A composite force field of four children (point, line, vortex, cyclone) evaluated at 100,000 points
// through the field records, against the same four fields written by hand in C++ as plain structs of their
// parameters (general centres and axes, as the records have).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"

#include "engine/effect/particles/force_field.h"
#include "math/math_types.h"
#include "tools/content/force_field_writer.h"

namespace {

using zuno::S_VECTOR4;
constexpr int kPoints = 100000;

// Each field: centre (0, 0, 0, 1), axis y where it has one, minimum 0.01.
constexpr float kPointRadius = 0.5f;
constexpr float kPointStrength = 2.0f;
constexpr float kLineStrength = 1.5f;
constexpr float kVortexStrength = 3.0f;
constexpr float kSwirl = 1.0f;
constexpr float kInflow = -0.5f;
constexpr float kLift = 0.25f;
constexpr float kMinimum = 0.01f;

// The seed is fixed, so both benchmarks get the same points. Each draw maps the top 16 bits of the
// seed onto -4 to 4: the first seed is 69070, its top bits are 1, and the result is about -3.9999.
// Braced initialisers run left to right, so x, y and z are consecutive draws.
std::vector<S_VECTOR4> Points() {
    std::vector<S_VECTOR4> points(kPoints);
    std::uint32_t seed = 1;
    const auto next = [&] {
        seed = seed * 69069u + 1u;
        return static_cast<float>(seed >> 16) / 65535.0f * 8.0f - 4.0f;
    };
    for (S_VECTOR4& p : points) p = {next(), next(), next(), 1.0f};
    return points;
}

std::vector<std::uint8_t> Composite() {
    using content::ForceFieldWriter;
    // Parameters are positional: four floats of centre, four of axis, eight zeros, then the
    // minimum and the strengths. The point record is shorter, with its radius at index 8 and
    // strength at index 9. The values must match kFields, or the comparison before the timed loop
    // fails.
    const float s = kMinimum;
    return ForceFieldWriter(0)
        .Child(ForceFieldWriter(2).Params({0, 0, 0, 1, 0, 0, 0, 0, kPointRadius, kPointStrength}))
        .Child(ForceFieldWriter(4).Params({0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, s, kLineStrength}))
        .Child(
            ForceFieldWriter(6).Params({0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, s, kVortexStrength}))
        .Child(ForceFieldWriter(9).Params(
            {0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, s, kSwirl, kInflow, kLift}))
        .Build()
        .bytes;
}

// Declared ahead because the record benchmark checks itself against it before the hand-written
// fields are defined.
S_VECTOR4 ByHand(const S_VECTOR4& p);

void BM_Composite_Records100K(benchmark::State& state) {
    const std::vector<S_VECTOR4> points = Points();
    const std::vector<std::uint8_t> field = Composite();
    // Both sides compute the same vectors.
    for (int i = 0; i < 1000; ++i) {
        const S_VECTOR4 a = zuno::S_FORCE_FIELD::Evaluate(field.data(), points[i]);
        const S_VECTOR4 b = ByHand(points[i]);
        // The tolerance grows with the size of the result: components adding up to 9 allow a total
        // difference of 0.001. The leading 1 keeps it at 0.0001 where the field is close to zero,
        // so rounding noise there does not count as a mismatch.
        const float scale = 1.0f + std::fabs(b.x) + std::fabs(b.y) + std::fabs(b.z);
        if (std::fabs(a.x - b.x) + std::fabs(a.y - b.y) + std::fabs(a.z - b.z) + std::fabs(a.w - b.w) >
            1e-4f * scale) {
            state.SkipWithError("the records and the hand-written fields differ");
            // Returning here leaves the timed loop unentered, so no ratio is taken between two
            // fields that disagree.
            return;
        }
    }
    for (auto _ : state) {
        // Adding up the results gives every evaluation a use, so none can be dropped, with a
        // single optimiser barrier per pass over the points.
        S_VECTOR4 sum{};
        for (const S_VECTOR4& p : points) {
            const S_VECTOR4 v = zuno::S_FORCE_FIELD::Evaluate(field.data(), p);
            sum = {sum.x + v.x, sum.y + v.y, sum.z + v.z, sum.w + v.w};
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_Composite_Records100K)->Apply(FastestOfFive);

// The same four fields by hand: plain structs of their parameters, each evaluated on its own.
struct Vec {
    float x, y, z, w;
};
// Points and centres both have w = 1, so an offset has w = 0 and contributes nothing to w in the
// sum.
Vec Sub(const Vec& a, const Vec& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}
// w is left out, so Dot(d, d) is the squared length in three dimensions.
float Dot(const Vec& a, const Vec& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
// Removes the part of d along the axis, which must be of unit length. With axis y, (3, 5, 4)
// becomes (3, 0, 4), the offset from the axis line.
Vec Across(const Vec& d, const Vec& axis) {
    const float along = Dot(axis, d);
    return {d.x - axis.x * along, d.y - axis.y * along, d.z - axis.z * along, d.w};
}
// The cross product axis x d, a tangent around the axis. With axis y, (3, 5, 4) gives (4, 0, -3),
// whose length 5 is the distance from the axis.
Vec Turn(const Vec& axis, const Vec& d) {
    return {axis.y * d.z - axis.z * d.y, axis.z * d.x - axis.x * d.z, axis.x * d.y - axis.y * d.x, 0.0f};
}

struct PointField {
    Vec centre;
    float radius, strength;
    // Outside the radius the pull falls with the square of the distance; inside it grows linearly
    // from zero, and the two meet at the radius. With radius 0.5 and strength 2 the length is 8 at
    // distance 0.5 and 0.5 at distance 2. At the centre q is still 0.125, so nothing divides by
    // zero.
    Vec At(const Vec& p) const {
        const Vec d = Sub(p, centre);
        const float d2 = Dot(d, d);
        const float q = d2 > radius * radius ? d2 * std::sqrt(d2) : radius * radius * radius;
        const float k = strength / q;
        return {d.x * k, d.y * k, d.z * k, d.w * k};
    }
};
struct LineField {
    Vec centre, axis;
    float minimum, strength;
    // The length is strength / distance from the axis, 0.75 at distance 2. The minimum is compared
    // with the squared distance, so 0.01 takes over within 0.1 of the axis.
    Vec At(const Vec& p) const {
        const Vec c = Across(Sub(p, centre), axis);
        const float k = strength / std::max(Dot(c, c), minimum);
        return {c.x * k, c.y * k, c.z * k, c.w * k};
    }
};
struct VortexField {
    Vec centre, axis;
    float minimum, strength;
    // A tangent is as long as the offset from a unit axis, so its own square serves as the squared
    // distance: 3 / 4 * 2 = 1.5 at distance 2.
    Vec At(const Vec& p) const {
        const Vec t = Turn(axis, Sub(p, centre));
        const float k = strength / std::max(Dot(t, t), minimum);
        return {t.x * k, t.y * k, t.z * k, 0.0f};
    }
};
struct CycloneField {
    Vec centre, axis;
    float minimum, swirl, inflow, lift;
    // All three parts fall off as 1 / distance. At distance 2, b is 0.25, which gives 0.5 around
    // the axis, 0.25 towards it because inflow is negative, and 0.125 along it.
    Vec At(const Vec& p) const {
        const Vec d = Sub(p, centre);
        const Vec c = Across(d, axis);
        const Vec t = Turn(axis, d);
        const float v = Dot(c, c);
        const float b = 1.0f / std::max(v, minimum);
        const float up = lift * b * std::sqrt(v);
        return {t.x * swirl * b + c.x * inflow * b + axis.x * up,
                t.y * swirl * b + c.y * inflow * b + axis.y * up,
                t.z * swirl * b + c.z * inflow * b + axis.z * up,
                t.w * swirl * b + c.w * inflow * b + axis.w * up};
    }
};
struct Fields {
    PointField point;
    LineField line;
    VortexField vortex;
    CycloneField cyclone;
};
const Fields kFields = {
    {{0, 0, 0, 1}, kPointRadius, kPointStrength},
    {{0, 0, 0, 1}, {0, 1, 0, 0}, kMinimum, kLineStrength},
    {{0, 0, 0, 1}, {0, 1, 0, 0}, kMinimum, kVortexStrength},
    {{0, 0, 0, 1}, {0, 1, 0, 0}, kMinimum, kSwirl, kInflow, kLift},
};

// The parameters come in as an argument so that the timed loop can pass values the compiler cannot
// see through.
S_VECTOR4 ByHand(const S_VECTOR4& at, const Fields& f) {
    const Vec p = {at.x, at.y, at.z, at.w};
    const Vec parts[4] = {f.point.At(p), f.line.At(p), f.vortex.At(p), f.cyclone.At(p)};
    Vec sum = {0, 0, 0, 0};
    for (const Vec& v : parts) sum = {sum.x + v.x, sum.y + v.y, sum.z + v.z, sum.w + v.w};
    return {sum.x, sum.y, sum.z, sum.w};
}
S_VECTOR4 ByHand(const S_VECTOR4& p) {
    return ByHand(p, kFields);
}

void BM_Composite_Cpp100K(benchmark::State& state) {
    const std::vector<S_VECTOR4> points = Points();
    // The parameters are data, as the records' are.
    Fields fields = kFields;
    // Once its address has escaped, the compiler must assume `fields` may have changed, so it
    // loads the parameters instead of folding the constants into the loop.
    benchmark::DoNotOptimize(&fields);
    for (auto _ : state) {
        S_VECTOR4 sum{};
        for (const S_VECTOR4& p : points) {
            const S_VECTOR4 v = ByHand(p, fields);
            sum = {sum.x + v.x, sum.y + v.y, sum.z + v.z, sum.w + v.w};
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_Composite_Cpp100K)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    return RunWithRatios(argc, argv,
                         {{"4-child composite field at 100,000 points throughput / by hand (want >= 0.33)",
                           "BM_Composite_Cpp100K/repeats:5", "BM_Composite_Records100K/repeats:5"}});
}
