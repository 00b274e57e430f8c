/*
 * Computes an attribute's value from seven parameters whose meaning depends on the curve's kind.
 * Ramps depend on the time alone, while approaches advance the value passed in, so the caller has
 * to feed each result back in with the step that ended at t. Both public evaluators run the same
 * switch, and IsActive judges the curve from its parameters and the time without evaluating it.
 */
#include "engine/effect/particles/life_curve.h"

#include <algorithm>

namespace zuno {

namespace {

// Final values above this keep a curve active.
constexpr float kActiveEpsilon = 0.0011920929f;
// An approach counts as settled after this many time constants.
constexpr float kSettleConstants = 8.0f;

float Clamp01(float x) {
    return std::clamp(x, 0.0f, 1.0f);
}
float Smooth(float x) {
    return x * x * (3.0f - 2.0f * x);
}
// With start -0.5 and slope 0.25 the ramp stays 0 up to time 2 and is 1 from time 6 on.
float Ramp(float start, float slope, float t) {
    return Clamp01(slope * t + start);
}
// From 10 toward 2 with rate 3 and step 1 the result is 8/4 + 2 = 4. The divisor is at least 1 for
// a non-negative rate and step, so a long step cannot overshoot the target.
float Approach(float a, float target, float rate, float h) {
    return (a - target) / (rate * h + 1.0f) + target;
}

// An approach that starts at time `start` from `initial`: within the step that reaches the start the value
// restarts there and the step is cut to the part after the start.
float ApproachFrom(float a, float t, float h, float start, float initial, float target, float rate) {
    // For a non-negative step, h >= d holds both before the start (d <= 0) and in the step that
    // crosses it. At t 1.5 with h 1 and start 1.25, the value restarts at `initial` and advances
    // by 0.25 only.
    const float d = t - start;
    if (h >= d) {
        a = initial;
        if (d <= 0.0f) return initial;
        h = d;
    }
    return Approach(a, target, rate, h);
}

// m scales every value the curve itself supplies; 1 for Evaluate.
float Value(const float* p, std::uint32_t kind, float a, float t, float m, float h) {
    switch (static_cast<ELifeCurveKind>(kind)) {
        case ELifeCurveKind::kRamp:
            return m * (p[3] * Ramp(p[0], p[1], t) + p[2]);
        case ELifeCurveKind::kApproach:
            return ApproachFrom(a, t, h, p[0], m * p[2], m * p[3], p[1]);
        case ELifeCurveKind::kSmoothRamp:
            return m * (p[3] * Smooth(Ramp(p[0], p[1], t)) + p[2]);
        case ELifeCurveKind::kTwoRamps:
            return m * (p[5] * Ramp(p[0], p[1], t) + p[4] + p[6] * Ramp(p[2], p[3], t));
        case ELifeCurveKind::kRampPlusSmoothRamp:
            return m * (p[5] * Ramp(p[0], p[1], t) + p[4] + p[6] * Smooth(Ramp(p[2], p[3], t)));
        case ELifeCurveKind::kSmoothRampPlusRamp:
            return m * (p[5] * Smooth(Ramp(p[0], p[1], t)) + p[4] + p[6] * Ramp(p[2], p[3], t));
        case ELifeCurveKind::kTwoSmoothRamps:
            return m * (p[5] * Smooth(Ramp(p[0], p[1], t)) + p[4] + p[6] * Smooth(Ramp(p[2], p[3], t)));
        case ELifeCurveKind::kRampThenApproach:
        case ELifeCurveKind::kSmoothRampThenApproach: {
            const float d = t - p[2];
            if (h >= d) {
                const float r = Ramp(p[0], p[1], t);
                // Until the approach begins at p[2] the ramp alone gives the value; in the
                // crossing step the ramp's value at t becomes the starting point of the approach.
                a = m * (p[5] * (kind == 4 ? r : Smooth(r)) + p[4]);
                if (d <= 0.0f) return a;
                h = d;
            }
            return Approach(a, m * p[6], p[3], h);
        }
        case ELifeCurveKind::kApproachThenRamp:
        case ELifeCurveKind::kApproachThenSmoothRamp: {
            // The ramp takes over as soon as x is positive. It rises from p[5], the approach's
            // target, so a settled approach passes into it without a jump.
            const float x = p[3] * t + p[2];
            if (x > 0.0f) {
                const float r = std::min(x, 1.0f);
                return m * (p[6] * (kind == 6 ? r : Smooth(r)) + p[5]);
            }
            return ApproachFrom(a, t, h, p[0], m * p[4], m * p[5], p[1]);
        }
        case ELifeCurveKind::kTwoApproaches: {
            float d = t - p[0];
            if (h >= d) {
                a = m * p[4];
                if (d <= 0.0f) return a;
                h = d;
            }
            d = t - p[2];
            if (h >= d) {
                a = Approach(a, m * p[5], p[1], h);
                if (d <= 0.0f) return a;
                h = d;
            }
            return Approach(a, m * p[6], p[3], h);
        }
    }
    return a;
}

}  // namespace

float S_LIFE_CURVE::Evaluate(float a, float t, float h) const {
    return Value(p, kind, a, t, 1.0f, h);
}

float S_LIFE_CURVE::EvaluateScaled(float a, float t, float m, float h) const {
    return Value(p, kind, a, t, m, h);
}

bool S_LIFE_CURVE::IsActive(float t) const {
    switch (static_cast<ELifeCurveKind>(kind)) {
        case ELifeCurveKind::kRamp:
        case ELifeCurveKind::kSmoothRamp:
            return p[1] * t + p[0] < 1.0f || p[3] + p[2] > kActiveEpsilon;
        case ELifeCurveKind::kApproach:
            // With rate 4 and start 1 the approach counts as settled at 8/4 + 1 = 3; from then on
            // only a target above the epsilon keeps the curve active. The scale m is not
            // considered.
            return t < kSettleConstants / p[1] + p[0] || p[3] > kActiveEpsilon;
        case ELifeCurveKind::kRampThenApproach:
        case ELifeCurveKind::kTwoApproaches:
        case ELifeCurveKind::kSmoothRampThenApproach:
            return t < kSettleConstants / p[3] + p[2] || p[6] > kActiveEpsilon;
        default:
            return p[3] * t + p[2] < 1.0f || p[4] + p[5] + p[6] > kActiveEpsilon;
    }
}

}  // namespace zuno
