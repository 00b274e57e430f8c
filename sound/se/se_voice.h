// One track of a playing sound effect: a mono source voice with its own biquad filter, sending to the
// targets of an output route, with its delay, start offset, fades, pan and send levels. A plain record in
// the sound-effect manager's memory, driven only from the manager's tick on the device thread; every
// engine call carries the tick's operation set.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/xaudio2/xaudio2.h"
#include "sound/core/se_fader.h"
#include "sound/fx/biquad_coefficients.h"
#include "sound/fx/pavo_fx_biquad_filter.h"
#include "sound/se/se_bank.h"

class CPavoDeviceCore;

namespace pavo::impl::se {

enum ESeVoiceState : std::uint8_t {
    kSeVoiceIdle = 0,
    kSeVoiceSetUp = 1,
    kSeVoiceReady = 2,    // its source voice exists
    kSeVoiceDelayed = 3,  // submitted, waiting for its delay
    kSeVoicePlaying = 4,
    kSeVoiceFadingOut = 5,
};

class CSeVoice {
public:
    // The source voice's callback: the one thing the audio thread writes is the busy flag.
    struct SVoiceContext final : xaudio2::IXAudio2VoiceCallback {
        void OnVoiceProcessingPassStart(xaudio2::UINT32 bytesRequired) override;
        void OnVoiceProcessingPassEnd() override;
        // Audio thread.
        void OnStreamEnd() override;
        void OnBufferStart(void* bufferContext) override;
        void OnBufferEnd(void* bufferContext) override;
        void OnLoopEnd(void* bufferContext) override;
        void OnVoiceError(void* bufferContext, win32::HRESULT error) override;

        std::atomic<std::uint8_t> busy{0};
    };

    // A cleared, idle voice.
    void Init();
    // Fills the voice from the track of the cue with its random variations. data and dataSize are the bank
    // slot's data payload. 1 (the voice stays idle) when the start offset lies beyond the duration, else
    // 0 with the voice set up.
    int Setup(float instanceVolume, SeRandom* random, bool positional, float pitchOffset, const SeCue& cue,
              const std::uint8_t* track, const std::uint8_t* data, std::uint32_t dataSize,
              std::uint32_t startOffsetMs, std::uint32_t durationMs);
    // Creates the source voice on the route's sends. E_FAIL for a codec other than 16-bit PCM or ADPCM, a
    // track that is not mono, wave data outside the data payload or too short for the track's length, an
    // ADPCM block size that disagrees with its samples per block, or a rate outside 1,000 to 200,000 Hz;
    // CO_E_NOTINITIALIZED without an engine; or the engine's error.
    win32::HRESULT Prepare(float sendLevel, CPavoDeviceCore* core, bool positional, std::uint8_t route,
                           std::uint32_t operationSet);
    // Submits the track from its start position and starts it, or waits for the delay.
    void Submit(float pitchRatio, std::uint32_t now, std::uint32_t fadeInMs, std::uint32_t operationSet);
    void Start(std::uint32_t operationSet);
    void Stop(std::uint32_t operationSet);
    void FadeOut(std::uint32_t now, std::uint32_t fadeMs, std::uint32_t operationSet);
    // Runs the delay and the fade; true when the fade level changed.
    bool Tick(std::uint32_t now, std::uint32_t operationSet);
    // The source voice's volume and frequency ratio; a value already in force is not sent again.
    void ApplyVolume(float value, std::uint32_t operationSet);
    void ApplyFrequencyRatio(float value, std::uint32_t operationSet);
    void SetSendLevel(float level, std::uint32_t operationSet);
    // The pan law: x left-right, y front-rear, centre 0 or 1. Nothing for a voice with a speaker mask.
    void SetPan(float x, float y, float centre, std::uint32_t operationSet);
    // 0 (or half the mixing rate and above, where the filter is unstable) disables the filter.
    void SetCutoff(std::uint32_t hz, std::uint32_t operationSet);
    // Destroys the source voice; idle again.
    void Release();
    // Nothing counts as sent: the next values all go to the source voice.
    void ForgetApplied();

    bool IsBusy() const { return context.busy.load(std::memory_order_acquire) != 0; }
    // Busy or on its way to sounding (set up, ready or delayed).
    bool IsAlive() const { return IsBusy() || (state >= kSeVoiceSetUp && state <= kSeVoiceDelayed); }

    CSeVoice* next;
    CSeVoice* previous;
    CSeVoice* nextInInstance;

    xaudio2::IXAudio2SourceVoice* source;
    xaudio2::IXAudio2Voice* mainSend;
    xaudio2::IXAudio2Voice* reverbSend;
    xaudio2::IXAudio2Voice* detectorSend;
    const std::uint8_t* track;
    const std::uint8_t* wave;  // the track's wave data; null when it lies outside the data payload
    std::uint32_t speakerMask;
    float lfeLevel;
    float sendLevel;
    float leftGain;
    float rightGain;
    float startPosition;  // sample frames
    SeFader fade;
    std::uint32_t delayMs;
    std::uint32_t startMs;
    std::uint32_t durationLimitMs;  // 0: none
    float volume;
    float frequencyRatio;
    float panX;
    float panY;
    float centre;
    float sendFactor;
    std::uint32_t cutoff;
    // What the source voice was last given, so that a tick sends only changes.
    float appliedVolume;
    float appliedRatio;
    float appliedPan[4];  // x, y, centre, send level
    std::uint32_t appliedCutoff;
    std::uint8_t ignoreRequestPan;
    std::uint8_t paused;
    std::uint8_t state;
    SVoiceContext context;
    BiquadCoefficients filterRecord;
    alignas(CPavoFXBiquadFilter) std::uint8_t filter[sizeof(CPavoFXBiquadFilter)];
};

}  // namespace pavo::impl::se
