// Per-channel peak and RMS for a meter display. The meter carries results out through its parameter
// block (results mode): each read restarts the peak hold.
#pragma once

#include <atomic>
#include <cstdint>

#include "sound/fx/pavo_fx_base.h"

// {5EB8D611-FF96-429D-8365-2DDF89A7C1CD}
inline constexpr win32::CLSID kPavoLevelMeterClassId = {
    0x5EB8D611, 0xFF96, 0x429D, {0x83, 0x65, 0x2D, 0xDF, 0x89, 0xA7, 0xC1, 0xCD}};
inline constexpr xaudio2::XAPO_REGISTRATION_PROPERTIES kPavoLevelMeterRegistration =
    MakePavoRegistration(kPavoLevelMeterClassId, u"PavoLevelMeterAPO");

inline constexpr std::uint32_t kPavoMeterChannels = 8;
// Passes the RMS is taken over.
inline constexpr std::uint32_t kPavoMeterRingLength = 30;

struct PavoMeterLevels {
    float peaks[kPavoMeterChannels];  // largest absolute sample since the last read
    float rms[kPavoMeterChannels];    // over the last 30 passes
    std::uint32_t channelCount;
};
static_assert(sizeof(PavoMeterLevels) == 68);

// The bytes a meter takes in the device core's effect memory.
inline constexpr std::uint32_t kPavoLevelMeterSize = 1296;

class CPavoFXLevelMeter final : public CPavoFXParametersBase {
public:
    explicit CPavoFXLevelMeter(std::uint32_t features);

    // The newest results; the next pass reports its own peaks only.
    void GetParameters(void* parameters, xaudio2::UINT32 parameterByteSize) override;

    // Buffers of 1 to 8 channels are measured; others report 0.
    void Process(xaudio2::UINT32 inputProcessParameterCount,
                 const xaudio2::XAPO_PROCESS_BUFFER_PARAMETERS* inputProcessParameters,
                 xaudio2::UINT32 outputProcessParameterCount,
                 xaudio2::XAPO_PROCESS_BUFFER_PARAMETERS* outputProcessParameters,
                 win32::BOOL isEnabled) override;

private:
    float heldPeaks[kPavoMeterChannels]{};
    float ring[kPavoMeterRingLength][kPavoMeterChannels]{};
    std::uint32_t ringIndex = 0;
    std::atomic<bool> resetPeaks{false};
    std::uint8_t blocks[3 * sizeof(PavoMeterLevels)]{};
};
static_assert(sizeof(CPavoFXLevelMeter) <= kPavoLevelMeterSize);
