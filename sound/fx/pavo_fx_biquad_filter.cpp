/*
 * Filters the first input buffer in place with one biquad, whose coefficients are copied from the
 * settings block in each enabled pass. A lock must come first: OnLock picks the routine for the
 * channel count, and until then samples pass unchanged. Passes without valid, enabled input clear
 * the history, so filtering resumes from silence.
 */
#include "sound/fx/pavo_fx_biquad_filter.h"

#include <cstring>

CPavoFXBiquadFilter::CPavoFXBiquadFilter(std::uint32_t features)
    : CPavoFXParametersBase(&kPavoBiquadFilterRegistration, features, blocks, sizeof(BiquadCoefficients),
                            EMode::Settings) {}

void CPavoFXBiquadFilter::OnLock() {
    state.Clear();
    routine = SelectBiquadRoutine(LockedFormat().nChannels);
}

void CPavoFXBiquadFilter::Process(xaudio2::UINT32 inputProcessParameterCount,
                                  const xaudio2::XAPO_PROCESS_BUFFER_PARAMETERS* inputProcessParameters,
                                  xaudio2::UINT32 /*outputProcessParameterCount*/,
                                  xaudio2::XAPO_PROCESS_BUFFER_PARAMETERS* /*outputProcessParameters*/,
                                  win32::BOOL isEnabled) {
    // Called before any early return, since a block taken by SetParameters must be handed back
    // even while the effect is disabled.
    const std::uint8_t* settings = BeginSettingsPass();
    if (!isEnabled) {
        state.Clear();
        return;
    }
    std::memcpy(&state.coefficients, settings, sizeof(state.coefficients));
    const bool valid = inputProcessParameterCount > 0 &&
                       inputProcessParameters[0].BufferFlags == xaudio2::XAPO_BUFFER_VALID &&
                       inputProcessParameters[0].pBuffer != nullptr;
    if (!valid || state.coefficients.enabled == 0) {
        state.Clear();
        return;
    }
    if (routine != nullptr) {
        routine(&state, static_cast<float*>(inputProcessParameters[0].pBuffer),
                inputProcessParameters[0].ValidFrameCount, LockedFormat().nChannels);
    }
}
