/*
 * Filters the buffer in place through the bands, each working on what the one before it left.
 * OnLock clears the histories and picks the biquad routine for the locked channel count. Process
 * then copies the current coefficients into the bands on a valid enabled pass, while the histories
 * carry on from pass to pass.
 */
#include "sound/fx/pavo_fx_param_eq.h"

#include <cstring>

CPavoFXParamEQ::CPavoFXParamEQ(std::uint32_t features)
    : CPavoFXParametersBase(&kPavoParamEqRegistration, features, blocks, sizeof(PavoEqParams),
                            EMode::Settings) {}

void CPavoFXParamEQ::OnLock() {
    ClearAll();
    routine = SelectBiquadRoutine(LockedFormat().nChannels);
}

void CPavoFXParamEQ::ClearAll() {
    for (BiquadState& band : bands) band.Clear();
}

void CPavoFXParamEQ::Process(xaudio2::UINT32 inputProcessParameterCount,
                             const xaudio2::XAPO_PROCESS_BUFFER_PARAMETERS* inputProcessParameters,
                             xaudio2::UINT32 /*outputProcessParameterCount*/,
                             xaudio2::XAPO_PROCESS_BUFFER_PARAMETERS* /*outputProcessParameters*/,
                             win32::BOOL isEnabled) {
    // Called before the enabled test, so a disabled pass goes through the settings step too.
    const std::uint8_t* settings = BeginSettingsPass();
    if (!isEnabled) {
        ClearAll();
        return;
    }
    const bool valid = inputProcessParameterCount > 0 &&
                       inputProcessParameters[0].BufferFlags == xaudio2::XAPO_BUFFER_VALID &&
                       inputProcessParameters[0].pBuffer != nullptr;
    if (!valid) {
        ClearAll();
        return;
    }
    auto* samples = static_cast<float*>(inputProcessParameters[0].pBuffer);
    const xaudio2::UINT32 frames = inputProcessParameters[0].ValidFrameCount;
    for (std::uint32_t i = 0; i < kPavoEqBandCount; ++i) {
        BiquadState& band = bands[i];
        // The block is raw bytes, 96 / 4 = 24 per record, so band 2 is read from offset 48.
        std::memcpy(&band.coefficients, settings + i * sizeof(BiquadCoefficients),
                    sizeof(BiquadCoefficients));
        if (band.coefficients.enabled == 0) {
            // A band switched back on then starts without stale history.
            band.Clear();
        } else if (routine != nullptr) {
            routine(&band, samples, frames, LockedFormat().nChannels);
        }
    }
}
