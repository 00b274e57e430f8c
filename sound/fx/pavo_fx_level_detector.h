// Is there sound above a threshold? The detector sits alone on the device core's one-channel detector
// submix and writes each pass's peak to its output float: positive while sound is present (or within the
// hold after it), negative or -0.0 once quiet.
#pragma once

#include <atomic>
#include <cstdint>

#include "sound/fx/pavo_fx_base.h"

// {961E9297-CB01-45B0-BD09-D70C92FBC939}
inline constexpr win32::CLSID kPavoLevelDetectorClassId = {
    0x961E9297, 0xCB01, 0x45B0, {0xBD, 0x09, 0xD7, 0x0C, 0x92, 0xFB, 0xC9, 0x39}};
inline constexpr xaudio2::XAPO_REGISTRATION_PROPERTIES kPavoLevelDetectorRegistration =
    MakePavoRegistration(kPavoLevelDetectorClassId, u"PavoLevelDetectorAPO");

struct PavoDetectorParams {
    float threshold;  // linear amplitude
    float hold;       // loaded into the hold counter, which falls by 0.01 a pass
};
static_assert(sizeof(PavoDetectorParams) == 8);

// The bytes the detector takes in the device core's effect memory.
inline constexpr std::uint32_t kPavoLevelDetectorSize = 128;

class CPavoFXLevelDetector final : public CPavoFXParametersBase {
public:
    // output may be null. The audio thread writes it; other threads read it (relaxed).
    CPavoFXLevelDetector(std::uint32_t features, std::atomic<float>* output);

    void Process(xaudio2::UINT32 inputProcessParameterCount,
                 const xaudio2::XAPO_PROCESS_BUFFER_PARAMETERS* inputProcessParameters,
                 xaudio2::UINT32 outputProcessParameterCount,
                 xaudio2::XAPO_PROCESS_BUFFER_PARAMETERS* outputProcessParameters,
                 win32::BOOL isEnabled) override;

private:
    std::atomic<float>* output;
    float holdCounter = 0.0f;
    std::uint8_t blocks[3 * sizeof(PavoDetectorParams)]{};
};
static_assert(sizeof(CPavoFXLevelDetector) <= kPavoLevelDetectorSize);
