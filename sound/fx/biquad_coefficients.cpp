#include "sound/fx/biquad_coefficients.h"

#include <cmath>

namespace {

constexpr float kTwoPi = 6.2831855f;

// What each design reads besides the frequency.
constexpr std::uint8_t kUsesF = 0x1;
constexpr std::uint8_t kUsesQ = 0x2;
constexpr std::uint8_t kUsesGain = 0x4;

constexpr std::uint8_t kDesignInputs[kBiquadDesignCount] = {
    0,                            // pass-through
    kUsesF | kUsesQ,              // low-pass
    kUsesF | kUsesQ,              // high-pass
    kUsesF | kUsesGain,           // band-pass with peak gain
    kUsesF | kUsesQ,              // band-pass
    kUsesF | kUsesQ,              // notch
    kUsesF | kUsesGain,           // low shelf, fixed Q
    kUsesF | kUsesGain,           // high shelf, fixed Q
    kUsesF | kUsesQ | kUsesGain,  // peaking
    kUsesF,                       // first-order low-pass
    kUsesF,                       // first-order high-pass
    kUsesF | kUsesQ,              // all-pass
    kUsesF | kUsesQ,              // compensated low-pass
    kUsesF | kUsesQ,              // band-pass, constant skirt
    kUsesF | kUsesQ | kUsesGain,  // low shelf
    kUsesF | kUsesQ | kUsesGain,  // high shelf
};

bool InRange(float value, float low, float high) {
    return value >= low && value <= high;
}

// The raw terms before normalisation by a0.
struct STerms {
    float b0, b1, b2, a0, a1, a2;
};

BiquadCoefficients Normalise(const STerms& t) {
    return {1, t.b0 / t.a0, t.b1 / t.a0, t.b2 / t.a0, -t.a1 / t.a0, -t.a2 / t.a0};
}

STerms Shelf(bool low, float cosW, float alpha, float a) {
    const float twoSqrtAAlpha = 2.0f * std::sqrt(a) * alpha;
    const float ap1 = a + 1.0f;
    const float am1 = a - 1.0f;
    if (low) {
        return {a * (ap1 - am1 * cosW + twoSqrtAAlpha),
                2.0f * a * (am1 - ap1 * cosW),
                a * (ap1 - am1 * cosW - twoSqrtAAlpha),
                ap1 + am1 * cosW + twoSqrtAAlpha,
                -2.0f * (am1 + ap1 * cosW),
                ap1 + am1 * cosW - twoSqrtAAlpha};
    }
    return {a * (ap1 + am1 * cosW + twoSqrtAAlpha),
            -2.0f * a * (am1 + ap1 * cosW),
            a * (ap1 + am1 * cosW - twoSqrtAAlpha),
            ap1 - am1 * cosW + twoSqrtAAlpha,
            2.0f * (am1 - ap1 * cosW),
            ap1 - am1 * cosW - twoSqrtAAlpha};
}

BiquadCoefficients Design(std::uint32_t design, float f, float q, float gain) {
    const float w = kTwoPi * f;
    const float sinW = std::sin(w);
    const float cosW = std::cos(w);
    const float alpha = sinW / (2.0f * q);
    switch (design) {
        case kBiquadLowPass:
        case kBiquadCompensatedLowPass: {
            BiquadCoefficients c = Normalise({(1.0f - cosW) * 0.5f, 1.0f - cosW, (1.0f - cosW) * 0.5f,
                                              1.0f + alpha, -2.0f * cosW, 1.0f - alpha});
            if (design == kBiquadCompensatedLowPass && q > kBiquadButterworthQ) {
                const float scale = std::sqrt(std::sqrt(0.7f / q));
                c.b0 *= scale;
                c.b1 *= scale;
                c.b2 *= scale;
            }
            return c;
        }
        case kBiquadHighPass:
            return Normalise({(1.0f + cosW) * 0.5f, -(1.0f + cosW), (1.0f + cosW) * 0.5f, 1.0f + alpha,
                              -2.0f * cosW, 1.0f - alpha});
        case kBiquadBandPassGain: {
            const float root = std::sqrt(gain);
            BiquadCoefficients c = Design(kBiquadBandPassSkirt, f, root, 0.0f);
            c.b0 *= root;
            c.b1 *= root;
            c.b2 *= root;
            return c;
        }
        case kBiquadBandPass:
            return Normalise({alpha, 0.0f, -alpha, 1.0f + alpha, -2.0f * cosW, 1.0f - alpha});
        case kBiquadNotch:
            return Normalise({1.0f, -2.0f * cosW, 1.0f, 1.0f + alpha, -2.0f * cosW, 1.0f - alpha});
        case kBiquadPeaking: {
            const float a = std::sqrt(gain);
            return Normalise({1.0f + alpha * a, -2.0f * cosW, 1.0f - alpha * a, 1.0f + alpha / a,
                              -2.0f * cosW, 1.0f - alpha / a});
        }
        case kBiquadFirstOrderLowPass:
        case kBiquadFirstOrderHighPass: {
            const float k = sinW / (1.0f + cosW);
            const float feedback = (1.0f - k) / (1.0f + k);
            if (design == kBiquadFirstOrderLowPass) {
                const float b = k / (1.0f + k);
                return {1, b, b, 0.0f, feedback, 0.0f};
            }
            const float b = 1.0f / (1.0f + k);
            return {1, b, -b, 0.0f, feedback, 0.0f};
        }
        case kBiquadAllPass:
            return Normalise(
                {1.0f - alpha, -2.0f * cosW, 1.0f + alpha, 1.0f + alpha, -2.0f * cosW, 1.0f - alpha});
        case kBiquadBandPassSkirt:
            return Normalise({sinW * 0.5f, 0.0f, -sinW * 0.5f, 1.0f + alpha, -2.0f * cosW, 1.0f - alpha});
        case kBiquadLowShelfFixedQ:
        case kBiquadHighShelfFixedQ:
        case kBiquadLowShelf:
        case kBiquadHighShelf: {
            const bool low = design == kBiquadLowShelfFixedQ || design == kBiquadLowShelf;
            return Normalise(Shelf(low, cosW, alpha, std::sqrt(gain)));
        }
        default:
            return {1, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    }
}

}  // namespace

bool DesignBiquad(BiquadCoefficients* record, std::uint32_t design, float f, float q, float gain) {
    if (record == nullptr || design >= kBiquadDesignCount) return false;
    const std::uint8_t inputs = kDesignInputs[design];
    if ((inputs & kUsesF) != 0 && !(f >= 0.0f && f < 0.5f)) return false;
    if ((inputs & kUsesQ) != 0 && !InRange(q, 0.05f, 20.0f)) return false;
    if ((inputs & kUsesGain) != 0 && !InRange(gain, 0.0f, 10.0f)) return false;
    // The band-pass with peak gain runs at Q = sqrt(G); the shelves and the peaking filter divide by
    // A = sqrt(G), so a gain of 0 would leave them NaN.
    if (design == kBiquadBandPassGain && !InRange(std::sqrt(gain), 0.05f, 20.0f)) return false;
    if ((inputs & kUsesGain) != 0 && design != kBiquadBandPassGain && gain == 0.0f) return false;
    if (design == kBiquadLowShelfFixedQ || design == kBiquadHighShelfFixedQ) q = kBiquadButterworthQ;
    *record = Design(design, f, q, gain);
    return true;
}
