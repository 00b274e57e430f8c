/*
 * Turns filter settings in Hz into biquad coefficients for a 48,000 Hz mix. Both designs hand
 * DesignBiquad the frequency as a fraction of that rate, but the stream path rejects a bad
 * description while the equaliser path clamps its inputs.
 */
#include "sound/core/pavo_filter_design.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kInverseMixRate = 2.0833333e-5f;  // 1 / 48,000

}  // namespace

bool PavoDesignFilter(BiquadCoefficients* record, const StreamFilterDesc* description) {
    if (!ValidateStreamFilterDesc(description)) return false;
    return DesignBiquad(record, description->type, description->frequency * kInverseMixRate, description->q,
                        description->gain);
}

bool PavoDesignEqBand(BiquadCoefficients* record, float frequency, float gain, float bandwidth) {
    frequency = std::clamp(frequency, 20.0f, 20000.0f);
    gain = std::clamp(gain, 0.126f, 7.94f);
    bandwidth = std::clamp(bandwidth, 0.1f, 2.0f);
    // The lower clamps keep a zero gain or bandwidth from zeroing the divisor; gain 4 and
    // bandwidth 0.5 give 1 / (2 x 2 x 0.5) = 0.5.
    const float q = 1.0f / (2.0f * std::sqrt(gain) * bandwidth);
    return DesignBiquad(record, kBiquadPeaking, frequency / 48000.0f, q, gain);
}

bool PavoDesignEqBands(PavoEqParams* records, const PavoEqBand* bands) {
    for (std::uint32_t i = 0; i < kPavoEqBandCount; ++i) {
        // Bands before the failing one have already been written.
        if (!PavoDesignEqBand(&records->bands[i], bands[i].frequency, bands[i].gain, bands[i].bandwidth))
            return false;
    }
    return true;
}
