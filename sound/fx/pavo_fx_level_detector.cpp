/*
 * Scans each enabled pass for its peak and stores it in output, with the sign telling whether
 * sound counts as present. A peak above the threshold reloads holdCounter; quieter passes run it
 * down, and once it is empty the peak is stored negated.
 */
#include "sound/fx/pavo_fx_level_detector.h"

#include <cstring>

#include "sound/fx/peak_scan.h"

CPavoFXLevelDetector::CPavoFXLevelDetector(std::uint32_t features, std::atomic<float>* output)
    : CPavoFXParametersBase(&kPavoLevelDetectorRegistration, features, blocks, sizeof(PavoDetectorParams),
                            EMode::Settings),
      output(output) {}

void CPavoFXLevelDetector::Process(xaudio2::UINT32 inputProcessParameterCount,
                                   const xaudio2::XAPO_PROCESS_BUFFER_PARAMETERS* inputProcessParameters,
                                   xaudio2::UINT32 /*outputProcessParameterCount*/,
                                   xaudio2::XAPO_PROCESS_BUFFER_PARAMETERS* /*outputProcessParameters*/,
                                   win32::BOOL isEnabled) {
    PavoDetectorParams settings;
    std::memcpy(&settings, BeginSettingsPass(), sizeof(settings));
    if (!isEnabled) {
        holdCounter = 0.0f;
        if (output != nullptr) output->store(-0.0f, std::memory_order_relaxed);
        return;
    }
    // Without a valid buffer the peak stays 0, so the hold still runs down.
    float peak = 0.0f;
    if (inputProcessParameterCount > 0 &&
        inputProcessParameters[0].BufferFlags == xaudio2::XAPO_BUFFER_VALID &&
        inputProcessParameters[0].pBuffer != nullptr) {
        peak = ScanPeak(static_cast<const float*>(inputProcessParameters[0].pBuffer),
                        LockedFormat().nChannels * inputProcessParameters[0].ValidFrameCount,
                        (Features() & kPavoFeatureSse2) != 0);
    }
    if (peak > settings.threshold) {
        holdCounter = settings.hold;
    } else {
        // With hold 0.025 the first two quiet passes leave about 0.015 and 0.005 and keep the
        // sign; the third drops below 0 and negates the peak, a 0 becoming -0.0.
        holdCounter -= 0.01f;
        if (holdCounter <= 0.0f) {
            holdCounter = 0.0f;
            peak = -peak;
        }
    }
    if (output != nullptr) output->store(peak, std::memory_order_relaxed);
}
