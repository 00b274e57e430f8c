// One biquad as an effect: every sound-effect voice carries one for its low-pass cutoff and every
// streaming voice two. Its parameter block is one coefficient record (settings mode).
#pragma once

#include <cstdint>

#include "sound/fx/biquad_state.h"
#include "sound/fx/pavo_fx_base.h"

// {A36B5CEE-C873-4BAE-B67D-16A9B992EAD4}
inline constexpr win32::CLSID kPavoBiquadFilterClassId = {
    0xA36B5CEE, 0xC873, 0x4BAE, {0xB6, 0x7D, 0x16, 0xA9, 0xB9, 0x92, 0xEA, 0xD4}};
inline constexpr xaudio2::XAPO_REGISTRATION_PROPERTIES kPavoBiquadFilterRegistration =
    MakePavoRegistration(kPavoBiquadFilterClassId, u"PavoBiquadFilterAPO");

class CPavoFXBiquadFilter final : public CPavoFXParametersBase {
public:
    explicit CPavoFXBiquadFilter(std::uint32_t features);

    // Disabled: the history is cleared. Enabled: the record in force filters a valid buffer in place; an
    // invalid buffer or a disabled record clears the history and leaves the samples.
    void Process(xaudio2::UINT32 inputProcessParameterCount,
                 const xaudio2::XAPO_PROCESS_BUFFER_PARAMETERS* inputProcessParameters,
                 xaudio2::UINT32 outputProcessParameterCount,
                 xaudio2::XAPO_PROCESS_BUFFER_PARAMETERS* outputProcessParameters,
                 win32::BOOL isEnabled) override;

private:
    void OnLock() override;

    BiquadState state{};
    BiquadRoutine routine = nullptr;
    std::uint8_t blocks[3 * sizeof(BiquadCoefficients)]{};
};
