// The second-order filter record every filter of the library runs on, and the designs that fill it: the
// cookbook filters, two first-order ones and two variants, at a normalised frequency f = Hz / 48,000.
// The same record is the biquad effect's parameter block and one band of the equaliser's.
#pragma once

#include <cstdint>

struct BiquadCoefficients {
    std::int32_t enabled;  // 0: the filter passes the signal unchanged
    float b0;              // each divided by a0
    float b1;
    float b2;
    float negA1;  // -a1 / a0: both feedback terms are stored negated, so the filter adds them
    float negA2;  // -a2 / a0
};
static_assert(sizeof(BiquadCoefficients) == 24);

// Design numbers, as the stream layer's filter descriptions select them.
enum EBiquadDesign : std::uint32_t {
    kBiquadPassThrough = 0,
    kBiquadLowPass = 1,
    kBiquadHighPass = 2,
    kBiquadBandPassGain = 3,  // constant-skirt band-pass at Q = sqrt(G), scaled to a peak gain of G
    kBiquadBandPass = 4,      // constant 0 dB peak
    kBiquadNotch = 5,
    kBiquadLowShelfFixedQ = 6,   // Q 0.70710677
    kBiquadHighShelfFixedQ = 7,  // Q 0.70710677
    kBiquadPeaking = 8,
    kBiquadFirstOrderLowPass = 9,
    kBiquadFirstOrderHighPass = 10,
    kBiquadAllPass = 11,
    kBiquadCompensatedLowPass = 12,  // low-pass with its b terms scaled by (0.7 / Q)^(1/4) above Q 0.70710677
    kBiquadBandPassSkirt = 13,       // constant skirt gain, peak gain Q
    kBiquadLowShelf = 14,
    kBiquadHighShelf = 15,
    kBiquadDesignCount = 16,
};

// The Q of the fixed-Q shelves and of the library's plain low-pass cutoffs.
inline constexpr float kBiquadButterworthQ = 0.70710677f;

// Fills the record for the design (enabled = 1), reading only the parameters that design uses; false,
// leaving the record as it was, for an unknown design or a used parameter outside its range: 0 <= f < 0.5
// (above half the mixing rate a pole leaves the unit circle and the filter grows without bound),
// 0.05 <= Q <= 20, 0 < gain <= 10 (a linear amplitude; the band-pass with peak gain needs sqrt(gain) in Q's
// range). NaN is outside every range.
bool DesignBiquad(BiquadCoefficients* record, std::uint32_t design, float f, float q, float gain);
