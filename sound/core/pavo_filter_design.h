// The two designs the device core configures effects with: a stream layer's filter description, and the
// equaliser's peaking bands.
#pragma once

#include "sound/fx/biquad_coefficients.h"
#include "sound/fx/pavo_fx_param_eq.h"
#include "sound/stream/stream_filter_desc.h"

struct PavoEqBand {
    float frequency;  // Hz
    float gain;       // linear amplitude
    float bandwidth;
};

// false, leaving the record, for a description that fails the stream layer's check; else the design of
// its type at frequency / 48,000 (the shelves 6 and 7 at Q 0.70710677), enabled.
bool PavoDesignFilter(BiquadCoefficients* record, const StreamFilterDesc* description);

// A peaking band: frequency clamped to 20..20,000 Hz, gain to 0.126..7.94 and bandwidth to 0.1..2.0, at
// Q = 1 / (2 sqrt(gain) bandwidth).
bool PavoDesignEqBand(BiquadCoefficients* record, float frequency, float gain, float bandwidth);
// The four bands into one equaliser block, band 0 first; false at the first band that fails.
bool PavoDesignEqBands(PavoEqParams* records, const PavoEqBand* bands);
