#include "math/trigonometry.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "math/math_constants.h"

namespace {

// Below the first split the sine series is the more accurate, above the second the cosine series.
constexpr float kSineSplit = std::bit_cast<float>(std::uint32_t{0x3F2B16EC});    // 0.6683185
constexpr float kCosineSplit = std::bit_cast<float>(std::uint32_t{0x3F688790});  // 0.9083185
constexpr float kOneOver120 = std::bit_cast<float>(std::uint32_t{0x3C088889});   // 0.008333334
constexpr float kOneOver720 = std::bit_cast<float>(std::uint32_t{0x3AB60B61});   // 0.0013888889
// Whole turns are subtracted one at a time up to here; beyond, a remainder keeps the reduction finite
// (subtracting 2 pi stops changing large floats, and infinity never gets below it).
constexpr float kSubtractedTurnsLimit = 64.0f * kMathTwoPi;

// Each angle takes two lanes side by side, the first carrying its sine and the second its cosine. Each step
// below is the same single-precision operation in every lane, and choices are lane masks rather than
// branches: the angles of a frame come in no order that a branch predictor could learn, and the comparisons
// run side by side instead of one after another. SinCos takes one angle (two lanes); SinCosArray two at a
// time (four lanes, one SSE register), which gives each lane exactly the same operations.
template <int kLanes>
struct SLanes;
template <>
struct SLanes<2> {
    using Float = float __attribute__((vector_size(8)));
    using Mask = std::int32_t __attribute__((vector_size(8)));
};
template <>
struct SLanes<4> {
    using Float = float __attribute__((vector_size(16)));
    using Mask = std::int32_t __attribute__((vector_size(16)));
};
template <int kLanes>
using FloatLanes = typename SLanes<kLanes>::Float;
template <int kLanes>
using MaskLanes = typename SLanes<kLanes>::Mask;

template <int kLanes>
FloatLanes<kLanes> Splat(float value) {
    FloatLanes<kLanes> lanes;
    for (int i = 0; i < kLanes; ++i) lanes[i] = value;
    return lanes;
}
template <int kLanes>
MaskLanes<kLanes> SplatMask(std::int32_t value) {
    MaskLanes<kLanes> lanes;
    for (int i = 0; i < kLanes; ++i) lanes[i] = value;
    return lanes;
}
// All bits set in the sine lanes.
template <int kLanes>
MaskLanes<kLanes> SineLanes() {
    MaskLanes<kLanes> lanes;
    for (int i = 0; i < kLanes; ++i) lanes[i] = i % 2 == 0 ? -1 : 0;
    return lanes;
}
template <int kLanes>
FloatLanes<kLanes> Alternate(float sineLane, float cosineLane) {
    FloatLanes<kLanes> lanes;
    for (int i = 0; i < kLanes; ++i) lanes[i] = i % 2 == 0 ? sineLane : cosineLane;
    return lanes;
}

// From 4 pi on, the first turn subtracted leaves at least 2 pi, so a second one follows.
constexpr float kSecondTurn = 2.0f * kMathTwoPi;
// The least x in [pi, 2 pi) with x - pi >= pi/2 (x - pi is exact there), 4.7123895.
constexpr float kThirdQuarter = std::bit_cast<float>(std::uint32_t{0x4096CBE5});
constexpr std::int32_t kSignBit = INT32_MIN;
// The bits that turn -pi into 2 pi: the sign and the lowest exponent bit.
constexpr std::int32_t kPiToTwoPiBits = static_cast<std::int32_t>(0x80800000u);

template <int kLanes>
MaskLanes<kLanes> AsMask(FloatLanes<kLanes> value) {
    return std::bit_cast<MaskLanes<kLanes>>(value);
}
template <int kLanes>
FloatLanes<kLanes> AsFloat(MaskLanes<kLanes> value) {
    return std::bit_cast<FloatLanes<kLanes>>(value);
}
template <int kLanes>
FloatLanes<kLanes> Select(MaskLanes<kLanes> mask, FloatLanes<kLanes> a, FloatLanes<kLanes> b) {
    return AsFloat<kLanes>((mask & AsMask<kLanes>(a)) | (~mask & AsMask<kLanes>(b)));
}
// The step where the mask is set, +0 elsewhere.
template <int kLanes>
FloatLanes<kLanes> StepWhere(MaskLanes<kLanes> mask, FloatLanes<kLanes> step) {
    return AsFloat<kLanes>(mask & AsMask<kLanes>(step));
}

// Whole turns subtracted one at a time from an angle of two turns or more.
[[gnu::noinline]] float SubtractWholeTurns(float x) {
    if (x >= kSubtractedTurnsLimit) return std::fmod(x, kMathTwoPi);
    while (x >= kMathTwoPi) x = x - kMathTwoPi;
    return x;
}

// The sines and cosines of the angles, each angle given in both of its lanes.
template <int kLanes>
[[gnu::always_inline]] inline FloatLanes<kLanes> SineAndCosine(FloatLanes<kLanes> angles) {
    using F = FloatLanes<kLanes>;
    using M = MaskLanes<kLanes>;
    const M signBits = SplatMask<kLanes>(kSignBit);
    const F twoPi = Splat<kLanes>(kMathTwoPi);
    const F pi = Splat<kLanes>(kMathPi);
    const F halfPi = Splat<kLanes>(kMathHalfPi);
    // Zero of either sign folds to +0 with both signs positive, which gives (0, 1).
    const F a = AsFloat<kLanes>(AsMask<kLanes>(angles) & ~signBits);
    // Whole turns one at a time: x - 2 pi, then again; subtracting +0 leaves x as it is. Angles within
    // [-4 pi, 4 pi] need no more, others go out of line.
    F x = (a - StepWhere<kLanes>(a >= twoPi, twoPi)) -
          StepWhere<kLanes>(a >= Splat<kLanes>(kSecondTurn), twoPi);
    const M far = x >= twoPi;
    bool anyFar = false;
    for (int i = 0; i < kLanes; i += 2) anyFar |= far[i] != 0;
    if (anyFar) [[unlikely]] {
        for (int i = 0; i < kLanes; i += 2) {
            if (far[i] == 0) continue;
            const float reduced = SubtractWholeTurns(a[i]);
            x[i] = reduced;
            x[i + 1] = reduced;
        }
    }
    // The half turn and the quarter, decided together on x in [0, 2 pi): below pi/2 x stays; below pi it
    // is pi - x; below the third quarter x - pi; above, pi - (x - pi), which is 2 pi - x in one rounding
    // (x - pi is exact and 2 pi is twice pi). Each is (+-x) + offset, with the offset 0, pi, -pi or 2 pi:
    // pi with the sign bit flipped, or with the exponent raised by one.
    const M pastQuarter = x >= halfPi;
    const M pastHalf = x >= pi;
    const M pastThirdQuarter = x >= Splat<kLanes>(kThirdQuarter);
    const M negatesX = (pastQuarter ^ pastHalf ^ pastThirdQuarter) & signBits;
    const M offset = (pastQuarter & AsMask<kLanes>(pi)) ^ (pastHalf & signBits) ^
                     (pastThirdQuarter & SplatMask<kLanes>(kPiToTwoPiBits));
    x = AsFloat<kLanes>(AsMask<kLanes>(x) ^ negatesX) + AsFloat<kLanes>(offset);
    // The sine is negative for a negative angle, flipped past the half turn; the cosine is negative
    // between the first and the third quarter.
    const M negative = angles < Splat<kLanes>(0.0f);
    const M sineLanes = SineLanes<kLanes>();
    const M flips = (sineLanes & (negative ^ pastHalf)) | (~sineLanes & (pastQuarter ^ pastThirdQuarter));

    // Below its split an output takes its own series of x, from the split on the other series of
    // y = pi/2 - x. A NaN fails every comparison and stays NaN.
    const F y = halfPi - x;
    const M ofX = x < Alternate<kLanes>(kSineSplit, kCosineSplit);
    const F t = Select<kLanes>(ofX, x, y);
    // The sine series to t^5 and the cosine series to t^6, products left to right as written. Their
    // mirrored forms for a negative result, ((u - 6) 20 - u u) t / 120 and ((u u + 360) (u - 30) + 10080)
    // / 720, are these negated bit for bit: every operation is symmetric in sign, neither series reaches 0
    // on [0, pi/2], and at t = +0 the sine's mirrored form is -0. So the sign goes on at the end.
    const F u = t * t;
    const F sineSeries =
        (u * u + (Splat<kLanes>(6.0f) - u) * Splat<kLanes>(20.0f)) * t * Splat<kLanes>(kOneOver120);
    const F cosineSeries =
        ((u * u + Splat<kLanes>(360.0f)) * (Splat<kLanes>(30.0f) - u) - Splat<kLanes>(10080.0f)) *
        Splat<kLanes>(kOneOver720);
    // Each lane's own series (sine: S, cosine: C) of x, or the other one of y.
    const F own = Select<kLanes>(sineLanes, sineSeries, cosineSeries);
    const F other = Select<kLanes>(sineLanes, cosineSeries, sineSeries);
    return AsFloat<kLanes>(AsMask<kLanes>(Select<kLanes>(ofX, own, other)) ^ (flips & signBits));
}

FloatLanes<2> SineAndCosineOf(float angle) {
    return SineAndCosine<2>(FloatLanes<2>{angle, angle});
}

}  // namespace

void SinCos(float angle, float* sine, float* cosine) {
    const FloatLanes<2> both = SineAndCosineOf(angle);
    *sine = both[0];
    *cosine = both[1];
}

void SinCosArray(const float* angles, float* sines, float* cosines, std::int32_t count) {
    std::int32_t i = 0;
    for (; i + 2 <= count; i += 2) {
        const FloatLanes<4> both =
            SineAndCosine<4>(FloatLanes<4>{angles[i], angles[i], angles[i + 1], angles[i + 1]});
        sines[i] = both[0];
        cosines[i] = both[1];
        sines[i + 1] = both[2];
        cosines[i + 1] = both[3];
    }
    if (i < count) SinCos(angles[i], &sines[i], &cosines[i]);
}

float FastSin(float angle) {
    return SineAndCosineOf(angle)[0];
}

float FastCos(float angle) {
    return SineAndCosineOf(angle)[1];
}

float Atan2ByAcos(float s, float c) {
    if (s == 0.0f) return c >= 0.0f ? 0.0f : kMathPi;
    float ratio = c / std::sqrt(s * s + c * c);
    if (ratio > 1.0f) ratio = 1.0f;
    if (ratio < -1.0f) ratio = -1.0f;
    const float angle = static_cast<float>(std::acos(static_cast<double>(ratio)));
    return s < 0.0f ? -angle : angle;
}
