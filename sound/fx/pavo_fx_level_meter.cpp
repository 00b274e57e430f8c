/*
 * Measures the peak and RMS of a buffer's channels on an enabled pass and publishes them as one
 * block, leaving the audio unchanged. Process folds the peaks into a hold and the mean squares
 * into a ring, then fills the block between BeginResultsPass and EndResultsPass. GetParameters
 * touches none of that state: it raises an atomic flag that the next enabled pass consumes.
 */
#include "sound/fx/pavo_fx_level_meter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sound/fx/peak_scan.h"

CPavoFXLevelMeter::CPavoFXLevelMeter(std::uint32_t features)
    : CPavoFXParametersBase(&kPavoLevelMeterRegistration, features, blocks, sizeof(PavoMeterLevels),
                            EMode::Results) {}

void CPavoFXLevelMeter::GetParameters(void* parameters, xaudio2::UINT32 parameterByteSize) {
    CPavoFXParametersBase::GetParameters(parameters, parameterByteSize);
    // Raised after the copy, so the block just read still carries the old hold.
    resetPeaks.store(true);
}

void CPavoFXLevelMeter::Process(xaudio2::UINT32 inputProcessParameterCount,
                                const xaudio2::XAPO_PROCESS_BUFFER_PARAMETERS* inputProcessParameters,
                                xaudio2::UINT32 /*outputProcessParameterCount*/,
                                xaudio2::XAPO_PROCESS_BUFFER_PARAMETERS* /*outputProcessParameters*/,
                                win32::BOOL isEnabled) {
    if (!isEnabled) return;
    std::uint8_t* block = BeginResultsPass();
    const bool reset = resetPeaks.exchange(false);
    const std::uint32_t channels = LockedFormat().nChannels;
    float peaks[kPavoMeterChannels] = {};
    float meanSquares[kPavoMeterChannels] = {};
    // An unusable buffer counts as silence: zeros go into the ring, and the hold stays unless a
    // reset is due.
    if (inputProcessParameterCount > 0 &&
        inputProcessParameters[0].BufferFlags == xaudio2::XAPO_BUFFER_VALID &&
        inputProcessParameters[0].pBuffer != nullptr && inputProcessParameters[0].ValidFrameCount > 0 &&
        channels >= 1 && channels <= kPavoMeterChannels) {
        ScanChannelLevels(static_cast<const float*>(inputProcessParameters[0].pBuffer),
                          inputProcessParameters[0].ValidFrameCount, channels,
                          (Features() & kPavoFeatureSse2) != 0, peaks, meanSquares);
    }
    PavoMeterLevels levels{};
    for (std::uint32_t c = 0; c < kPavoMeterChannels; ++c) {
        const float peak = reset ? peaks[c] : std::max(peaks[c], heldPeaks[c]);
        heldPeaks[c] = peak;
        levels.peaks[c] = peak;
        ring[ringIndex][c] = meanSquares[c];
        // The ring starts zeroed, so the RMS climbs over the first 30 passes: one pass of mean
        // square 0.3 gives 0.3 / 30 = 0.01, RMS 0.1.
        float sum = 0.0f;
        for (std::uint32_t i = 0; i < kPavoMeterRingLength; ++i) sum += ring[i][c];
        const float mean = sum / static_cast<float>(kPavoMeterRingLength);
        levels.rms[c] = mean > 0.00001f ? std::sqrt(mean) : 0.0f;
    }
    levels.channelCount = channels;
    std::memcpy(block, &levels, sizeof(levels));
    ringIndex = (ringIndex + 1) % kPavoMeterRingLength;
    EndResultsPass();
}
