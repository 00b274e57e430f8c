// Runs one of the library's effects by hand, as the mixer would: locked for 32-bit float at 48 kHz,
// settings handed over on the audio thread before a pass, then Process in place.
#pragma once

#include <cstdint>

#include "platform/xaudio2/xapo.h"

namespace pavo_test {

inline xaudio2::WAVEFORMATEX FloatFormat(xaudio2::UINT32 channels, xaudio2::UINT32 rate = 48000) {
    const auto align = static_cast<xaudio2::WORD>(channels * 4);
    return {xaudio2::WAVE_FORMAT_IEEE_FLOAT,
            static_cast<xaudio2::WORD>(channels),
            rate,
            rate * align,
            align,
            32,
            0};
}

inline win32::HRESULT Lock(xaudio2::IXAPO* effect, xaudio2::UINT32 channels) {
    const xaudio2::WAVEFORMATEX format = FloatFormat(channels);
    const xaudio2::XAPO_LOCKFORPROCESS_BUFFER_PARAMETERS parameters{&format, 480};
    return effect->LockForProcess(1, &parameters, 1, &parameters);
}

inline void Process(xaudio2::IXAPO* effect, float* samples, xaudio2::UINT32 frames, bool enabled = true,
                    bool valid = true) {
    xaudio2::XAPO_PROCESS_BUFFER_PARAMETERS input{
        samples, valid ? xaudio2::XAPO_BUFFER_VALID : xaudio2::XAPO_BUFFER_SILENT, frames};
    xaudio2::XAPO_PROCESS_BUFFER_PARAMETERS output = input;
    effect->Process(1, &input, 1, &output, enabled ? win32::TRUE : win32::FALSE);
}

}  // namespace pavo_test
