/*
 * Scales the whole buffer by one gain per pass, which keeps the balance between channels. Process
 * turns the buffer's peak into a target gain, moves the gain kept from the last pass towards it at
 * the attack or release rate, then applies it with the make-up gain. There is no look-ahead: the
 * peak comes from the same samples that are scaled.
 */
#include "sound/fx/pavo_fx_simple_limiter.h"

#include <cmath>
#include <cstring>

#include "sound/fx/peak_scan.h"

namespace {

// A gain change smaller than this reaches its target at once.
constexpr float kGainEpsilon = 0.001f;
// The time one pass stands for in the attack and release steps.
constexpr float kPassSeconds = 0.02f;

}  // namespace

CPavoFXSimpleLimiter::CPavoFXSimpleLimiter(std::uint32_t features, std::atomic<float>* output)
    : CPavoFXParametersBase(&kPavoSimpleLimiterRegistration, features, blocks, sizeof(PavoLimiterParams),
                            EMode::Settings),
      output(output) {
    // Zeroed records would hold a make-up gain of 0 and silence the sound.
    for (std::uint32_t i = 0; i < 3; ++i)
        std::memcpy(blocks + i * sizeof(PavoLimiterParams), &kPavoLimiterIdle, sizeof(PavoLimiterParams));
}

void CPavoFXSimpleLimiter::Process(xaudio2::UINT32 inputProcessParameterCount,
                                   const xaudio2::XAPO_PROCESS_BUFFER_PARAMETERS* inputProcessParameters,
                                   xaudio2::UINT32 /*outputProcessParameterCount*/,
                                   xaudio2::XAPO_PROCESS_BUFFER_PARAMETERS* /*outputProcessParameters*/,
                                   win32::BOOL isEnabled) {
    PavoLimiterParams settings;
    std::memcpy(&settings, BeginSettingsPass(), sizeof(settings));
    if (!isEnabled) {
        // Drops any reduction, so a later enabled pass starts from unity.
        gain = 1.0f;
        if (output != nullptr) output->store(1.0f, std::memory_order_relaxed);
        return;
    }
    const bool valid = inputProcessParameterCount > 0 &&
                       inputProcessParameters[0].BufferFlags == xaudio2::XAPO_BUFFER_VALID &&
                       inputProcessParameters[0].pBuffer != nullptr;
    auto* samples = valid ? static_cast<float*>(inputProcessParameters[0].pBuffer) : nullptr;
    const std::uint32_t count =
        valid ? LockedFormat().nChannels * inputProcessParameters[0].ValidFrameCount : 0;

    float target = 1.0f;
    if (valid && settings.slope < 1.0f) {
        const float peak = ScanPeak(samples, count, (Features() & kPavoFeatureSse2) != 0);
        const float level = peak > 0.00001f ? 20.0f * std::log10(peak) : -100.0f;
        if (level > settings.thresholdDb) {
            // The overshoot in dB, less the share the slope lets through, as a linear gain. Slope
            // 0.5, threshold -10 and level 0 give 10^(-10 * 0.5 * 0.05) = 10^-0.25, about 0.56 or
            // -5 dB.
            target = std::pow(10.0f, (settings.thresholdDb - level) * (1.0f - settings.slope) * 0.05f);
        }
    }
    const float difference = target - gain;
    float time = 0.0f;
    if (difference < -kGainEpsilon) {
        time = settings.attack;
    } else if (difference > kGainEpsilon) {
        time = settings.release;
    }
    // Covers a share of the remaining difference: from 1 towards 0.5 with a 0.1 s attack, 1 - 0.5
    // * 0.02 / 0.1 = 0.9, then 0.82. A time of 0.02 or less jumps to the target, which also avoids
    // dividing by 0.
    gain = time > kPassSeconds ? gain + difference * kPassSeconds / time : target;

    const float applied = settings.makeUpGain * gain;
    if (valid && applied != 1.0f) {
        if (applied == 0.0f) {
            std::memset(samples, 0, count * sizeof(float));
        } else {
            for (std::uint32_t i = 0; i < count; ++i) samples[i] *= applied;
        }
    }
    if (output != nullptr) output->store(applied, std::memory_order_relaxed);
}
