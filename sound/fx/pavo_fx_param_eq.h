// The four-band parametric equaliser: four biquads in series on the device core's main submix. Its
// parameter block is four coefficient records, band 0 first (settings mode).
#pragma once

#include <cstdint>

#include "sound/fx/biquad_state.h"
#include "sound/fx/pavo_fx_base.h"

// {86149148-A202-4D0B-95D7-7E124B9F8841}
inline constexpr win32::CLSID kPavoParamEqClassId = {
    0x86149148, 0xA202, 0x4D0B, {0x95, 0xD7, 0x7E, 0x12, 0x4B, 0x9F, 0x88, 0x41}};
inline constexpr xaudio2::XAPO_REGISTRATION_PROPERTIES kPavoParamEqRegistration =
    MakePavoRegistration(kPavoParamEqClassId, u"PavoParametricEqualizerAPO");

inline constexpr std::uint32_t kPavoEqBandCount = 4;

struct PavoEqParams {
    BiquadCoefficients bands[kPavoEqBandCount];
};
static_assert(sizeof(PavoEqParams) == 96);

// The bytes the equaliser takes in the device core's effect memory.
inline constexpr std::uint32_t kPavoParamEqSize = 1296;

class CPavoFXParamEQ final : public CPavoFXParametersBase {
public:
    explicit CPavoFXParamEQ(std::uint32_t features);

    // Bands 0 to 3 in order, each while its record is enabled; a disabled effect or an invalid buffer
    // clears every history.
    void Process(xaudio2::UINT32 inputProcessParameterCount,
                 const xaudio2::XAPO_PROCESS_BUFFER_PARAMETERS* inputProcessParameters,
                 xaudio2::UINT32 outputProcessParameterCount,
                 xaudio2::XAPO_PROCESS_BUFFER_PARAMETERS* outputProcessParameters,
                 win32::BOOL isEnabled) override;

private:
    void OnLock() override;
    void ClearAll();

    BiquadState bands[kPavoEqBandCount]{};
    BiquadRoutine routine = nullptr;
    std::uint8_t blocks[3 * sizeof(PavoEqParams)]{};
};
static_assert(sizeof(CPavoFXParamEQ) <= kPavoParamEqSize);
