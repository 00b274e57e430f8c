#include "app/math/trigonometry.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "app/math/math_constants.h"

namespace {

// Below the first split the sine series is the more accurate, above the second the cosine series.
constexpr float kSineSplit = std::bit_cast<float>(std::uint32_t{0x3F2B16EC});    // 0.6683185
constexpr float kCosineSplit = std::bit_cast<float>(std::uint32_t{0x3F688790});  // 0.9083185
constexpr float kOneOver120 = std::bit_cast<float>(std::uint32_t{0x3C088889});   // 0.008333334
constexpr float kOneOver720 = std::bit_cast<float>(std::uint32_t{0x3AB60B61});   // 0.0013888889
// Whole turns are subtracted one at a time up to here; beyond, a remainder keeps the reduction finite
// (subtracting 2 pi stops changing large floats, and infinity never gets below it).
constexpr float kSubtractedTurnsLimit = 64.0f * kMathTwoPi;

// Lane 0 carries the sine, lane 1 the cosine. Each step below is the same single-precision operation in
// both lanes, and choices are lane masks rather than branches: the angles of a frame come in no order that
// a branch predictor could learn, and the comparisons run side by side instead of one after another.
using Float2 = float __attribute__((vector_size(8)));
using Mask2 = std::int32_t __attribute__((vector_size(8)));

constexpr Float2 Splat(float value) {
    return Float2{value, value};
}

constexpr Mask2 kSineLane = {-1, 0};
constexpr Mask2 kCosineLane = {0, -1};
constexpr Mask2 kSignBits = {INT32_MIN, INT32_MIN};
constexpr Float2 kTwoPi2 = Splat(kMathTwoPi);
constexpr Float2 kPi2 = Splat(kMathPi);
constexpr Float2 kHalfPi2 = Splat(kMathHalfPi);
// From 4 pi on, the first turn subtracted leaves at least 2 pi, so a second one follows.
constexpr Float2 kSecondTurn = Splat(2.0f * kMathTwoPi);
// The least x in [pi, 2 pi) with x - pi >= pi/2 (x - pi is exact there), 4.7123895.
constexpr Float2 kThirdQuarter = Splat(std::bit_cast<float>(std::uint32_t{0x4096CBE5}));
constexpr Float2 kSplits = {kSineSplit, kCosineSplit};
// The bits that turn -pi into 2 pi: the sign and the lowest exponent bit.
constexpr std::int32_t kPiToTwoPiBits = static_cast<std::int32_t>(0x80800000u);
constexpr Mask2 kPiToTwoPi = {kPiToTwoPiBits, kPiToTwoPiBits};

Mask2 AsMask(Float2 value) {
    return std::bit_cast<Mask2>(value);
}
Float2 AsFloat(Mask2 value) {
    return std::bit_cast<Float2>(value);
}
Float2 Select(Mask2 mask, Float2 a, Float2 b) {
    return AsFloat((mask & AsMask(a)) | (~mask & AsMask(b)));
}
// The step where the mask is set, +0 elsewhere.
Float2 StepWhere(Mask2 mask, Float2 step) {
    return AsFloat(mask & AsMask(step));
}

// Whole turns subtracted one at a time from an angle of two turns or more.
[[gnu::noinline]] float SubtractWholeTurns(float x) {
    if (x >= kSubtractedTurnsLimit) return std::fmod(x, kMathTwoPi);
    while (x >= kMathTwoPi) x = x - kMathTwoPi;
    return x;
}

// The sine (lane 0) and cosine (lane 1) of the angle.
[[gnu::always_inline]] inline Float2 SineAndCosine(float angle) {
    // Zero of either sign folds to +0 with both signs positive, which gives (0, 1).
    const Float2 a = Splat(std::fabs(angle));
    // Whole turns one at a time: x - 2 pi, then again; subtracting +0 leaves x as it is. Angles within
    // [-4 pi, 4 pi] need no more, others go out of line.
    Float2 x = (a - StepWhere(a >= kTwoPi2, kTwoPi2)) - StepWhere(a >= kSecondTurn, kTwoPi2);
    if (x[0] >= kMathTwoPi) [[unlikely]] {
        x = Splat(SubtractWholeTurns(a[0]));
    }
    // The half turn and the quarter, decided together on x in [0, 2 pi): below pi/2 x stays; below pi it
    // is pi - x; below the third quarter x - pi; above, pi - (x - pi), which is 2 pi - x in one rounding
    // (x - pi is exact and 2 pi is twice pi). Each is (+-x) + offset, with the offset 0, pi, -pi or 2 pi:
    // pi with the sign bit flipped, or with the exponent raised by one.
    const Mask2 pastQuarter = x >= kHalfPi2;
    const Mask2 pastHalf = x >= kPi2;
    const Mask2 pastThirdQuarter = x >= kThirdQuarter;
    const Mask2 negatesX = (pastQuarter ^ pastHalf ^ pastThirdQuarter) & kSignBits;
    const Mask2 offset =
        (pastQuarter & AsMask(kPi2)) ^ (pastHalf & kSignBits) ^ (pastThirdQuarter & kPiToTwoPi);
    x = AsFloat(AsMask(x) ^ negatesX) + AsFloat(offset);
    // The sine is negative for a negative angle, flipped past the half turn; the cosine is negative
    // between the first and the third quarter.
    const Mask2 negative = Splat(angle) < Splat(0.0f);
    const Mask2 flips =
        (kSineLane & (negative ^ pastHalf)) | (kCosineLane & (pastQuarter ^ pastThirdQuarter));

    // Below its split an output takes its own series of x, from the split on the other series of
    // y = pi/2 - x. A NaN fails every comparison and stays NaN.
    const Float2 y = kHalfPi2 - x;
    const Mask2 ofX = x < kSplits;
    const Float2 t = Select(ofX, x, y);
    // The sine series to t^5 and the cosine series to t^6, products left to right as written. Their
    // mirrored forms for a negative result, ((u - 6) 20 - u u) t / 120 and ((u u + 360) (u - 30) + 10080)
    // / 720, are these negated bit for bit: every operation is symmetric in sign, neither series reaches 0
    // on [0, pi/2], and at t = +0 the sine's mirrored form is -0. So the sign goes on at the end.
    const Float2 u = t * t;
    const Float2 sineSeries = (u * u + (Splat(6.0f) - u) * Splat(20.0f)) * t * Splat(kOneOver120);
    const Float2 cosineSeries =
        ((u * u + Splat(360.0f)) * (Splat(30.0f) - u) - Splat(10080.0f)) * Splat(kOneOver720);
    // Each lane's own series (sine: S, cosine: C) of x, or the other one of y.
    const Float2 own = __builtin_shuffle(sineSeries, cosineSeries, Mask2{0, 3});
    const Float2 other = __builtin_shuffle(cosineSeries, sineSeries, Mask2{0, 3});
    return AsFloat(AsMask(Select(ofX, own, other)) ^ (flips & kSignBits));
}

}  // namespace

void SinCos(float angle, float* sine, float* cosine) {
    const Float2 both = SineAndCosine(angle);
    *sine = both[0];
    *cosine = both[1];
}

float FastSin(float angle) {
    return SineAndCosine(angle)[0];
}

float FastCos(float angle) {
    return SineAndCosine(angle)[1];
}

float Atan2ByAcos(float s, float c) {
    if (s == 0.0f) return c >= 0.0f ? 0.0f : kMathPi;
    float ratio = c / std::sqrt(s * s + c * c);
    if (ratio > 1.0f) ratio = 1.0f;
    if (ratio < -1.0f) ratio = -1.0f;
    const float angle = static_cast<float>(std::acos(static_cast<double>(ratio)));
    return s < 0.0f ? -angle : angle;
}
