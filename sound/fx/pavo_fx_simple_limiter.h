// A peak limiter and compressor with attack, release and make-up gain, on the device core's 8-channel
// submixes. It writes the gain it applied each pass to its output float.
#pragma once

#include <atomic>
#include <cstdint>

#include "sound/fx/pavo_fx_base.h"

// {F329383F-54C4-4A07-A10C-D27DD60C0586}
inline constexpr win32::CLSID kPavoSimpleLimiterClassId = {
    0xF329383F, 0x54C4, 0x4A07, {0xA1, 0x0C, 0xD2, 0x7D, 0xD6, 0x0C, 0x05, 0x86}};
inline constexpr xaudio2::XAPO_REGISTRATION_PROPERTIES kPavoSimpleLimiterRegistration =
    MakePavoRegistration(kPavoSimpleLimiterClassId, u"PavoSimpleLimiterAPO");

struct PavoLimiterParams {
    float slope;        // 0 limits hard, 0 < s < 1 compresses 1:1/s, 1 or more does nothing
    float thresholdDb;  // dBFS
    float attack;       // seconds, while the gain falls
    float release;      // seconds, while the gain rises
    float makeUpGain;   // linear
};
static_assert(sizeof(PavoLimiterParams) == 20);

// Until its first settings arrive a limiter does nothing.
inline constexpr PavoLimiterParams kPavoLimiterIdle = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f};

// The bytes a limiter takes in the device core's effect memory.
inline constexpr std::uint32_t kPavoSimpleLimiterSize = 160;

class CPavoFXSimpleLimiter final : public CPavoFXParametersBase {
public:
    // output may be null. The audio thread writes it; other threads read it (relaxed).
    CPavoFXSimpleLimiter(std::uint32_t features, std::atomic<float>* output);

    void Process(xaudio2::UINT32 inputProcessParameterCount,
                 const xaudio2::XAPO_PROCESS_BUFFER_PARAMETERS* inputProcessParameters,
                 xaudio2::UINT32 outputProcessParameterCount,
                 xaudio2::XAPO_PROCESS_BUFFER_PARAMETERS* outputProcessParameters,
                 win32::BOOL isEnabled) override;

private:
    std::atomic<float>* output;
    float gain = 1.0f;
    std::uint8_t blocks[3 * sizeof(PavoLimiterParams)];
};
static_assert(sizeof(CPavoFXSimpleLimiter) <= kPavoSimpleLimiterSize);
