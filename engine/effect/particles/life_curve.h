// Life curves: a particle attribute's value as a function of time, embedded in the particle modules. Ramps
// are clamped to [0, 1] (and may be smoothed); approaches move a value toward a target by
// (a - g) / (k h + 1) + g each step, from a start time on; the two-parameter-set kinds combine a ramp and an
// approach, two ramps or two approaches. Curves are read-only effect data; the kind (0 to 11, held by the
// image validator) selects the operations at every call.
#pragma once

#include <cstdint>

namespace zuno {

enum class ELifeCurveKind : std::uint32_t {
    kRamp = 0,
    kApproach = 1,
    kSmoothRamp = 2,
    kTwoRamps = 3,
    kRampThenApproach = 4,
    kRampPlusSmoothRamp = 5,
    kApproachThenRamp = 6,
    kTwoApproaches = 7,
    kApproachThenSmoothRamp = 8,
    kSmoothRampPlusRamp = 9,
    kSmoothRampThenApproach = 10,
    kTwoSmoothRamps = 11,
};

struct S_LIFE_CURVE {
    // The value at time t for the current value a and the step h.
    float Evaluate(float a, float t, float h) const;
    // The same with the curve's values (ramps, initial values, targets) times m; a is not scaled.
    float EvaluateScaled(float a, float t, float m, float h) const;
    // Whether the value can still change, or is still above zero.
    bool IsActive(float t) const;
    // Nothing to bind for any kind; the owning module keeps the bound flag.
    void Bind() {}
    void Unbind() {}

    std::uint32_t unused0;
    std::uint32_t kind;
    std::uint32_t unused1;
    std::uint32_t bound;
    float p[7];
};
static_assert(sizeof(S_LIFE_CURVE) == 44);

}  // namespace zuno
