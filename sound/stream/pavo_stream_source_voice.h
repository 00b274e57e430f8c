// The source voice of one stream: created with the library's two biquad filters (and the volume meter on
// request) in its effect chain, routed to the sends of an output route, and mixed through the output
// matrices computed here: the dry matrix toward the main submix's eight channels, a stereo send toward the
// reverb and a mono send toward the level detector. A sound may hold several equal tracks (channel
// groups) mixed through one per-track layout. Every call comes from the streaming voice's thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/xaudio2/xaudio2.h"
#include "sound/fx/biquad_coefficients.h"
#include "sound/fx/pavo_fx_biquad_filter.h"

class CPavoDeviceCore;

class CPavoStreamSourceVoice {
public:
    static constexpr std::uint32_t kOutputs = 8;  // FL, FR, FC, LFE, BL, BR, SL, SR
    static constexpr std::uint32_t kMaxChannels = 12;

    CPavoStreamSourceVoice();
    ~CPavoStreamSourceVoice();
    CPavoStreamSourceVoice(const CPavoStreamSourceVoice&) = delete;
    CPavoStreamSourceVoice& operator=(const CPavoStreamSourceVoice&) = delete;

    // 0 or an HRESULT: E_INVALIDARG without device core or format, E_FAIL for a channel count or track
    // layout that is not allowed (or Vorbis order with several tracks), CO_E_NOTINITIALIZED without an
    // engine, or what the engine answers. An idle voice made with the same format, flags, callback and
    // sends, without meter, is set back to how a new one starts and kept; any other voice is destroyed
    // first.
    win32::HRESULT Create(CPavoDeviceCore* device, const xaudio2::WAVEFORMATEX* format,
                          std::uint32_t maskOverride, bool vorbisOrder, std::uint32_t trackCount,
                          std::uint32_t voiceFlags, xaudio2::IXAudio2VoiceCallback* callback,
                          std::uint8_t route, bool meter);
    void Destroy();
    // Marks the voice stopped with nothing queued and no callback of its buffers still to come, so that the
    // next Create may take it again: a looping track restarts its stream at every lap.
    void SetIdle();

    // Each 1 without a voice, else what the engine answers.
    win32::HRESULT Start();
    win32::HRESULT Stop();
    win32::HRESULT FlushSourceBuffers();
    win32::HRESULT SetFrequencyRatio(float ratio);
    win32::HRESULT SetVolume(float volume);
    // Frequency ratio 2^octaves; kept when accepted.
    win32::HRESULT SetPitch(float octaves);
    // Mono sources without channel mask only, else 1.
    win32::HRESULT SetPan(float pan);
    win32::HRESULT Set3DPan(float x, float y, bool threeSpeaker);
    // 1 without voice or for a track not below the track count.
    win32::HRESULT SetGroupLevel(std::uint32_t track, float level);
    // 1 without voice, for an index above 1 or a filter not in the chain.
    win32::HRESULT SetFilterParams(std::uint32_t index, const BiquadCoefficients* block);
    // An 8 x 8 matrix in the caller's channel order, or null for the default (which exchanges the back
    // and side pairs); 1 without voice or when it equals the matrix in force.
    win32::HRESULT SetOutputMatrix(const float* matrix);
    // The send level of the reverb send, then its matrix.
    win32::HRESULT SetSendLevel(float level);
    // The RMS level over all channels when a meter is in the chain.
    bool GetMeterLevel(float* level);

    xaudio2::IXAudio2SourceVoice* GetVoice() const { return voice; }
    // The voice's state, its samples counted from this Create; false without a voice.
    bool GetState(xaudio2::XAUDIO2_VOICE_STATE* state);
    std::uint32_t GetChannelCount() const { return channels; }
    std::uint32_t GetChannelMask() const { return channelMask; }
    bool HasMeter() const { return meterIndex >= 0; }
    float GetPitch() const { return pitch; }

private:
    bool CanReuse(const xaudio2::WAVEFORMATEX* format, std::uint32_t maskOverride, bool vorbisOrder,
                  std::uint32_t trackCount, std::uint32_t voiceFlags, xaudio2::IXAudio2VoiceCallback* callback,
                  const xaudio2::XAUDIO2_SEND_DESCRIPTOR* wantedSends, std::uint32_t wantedCount,
                  bool meter) const;
    win32::HRESULT Reuse();
    // Pitch, pan, send level and the caller's matrix as a new voice has them.
    void ResetSettings();
    void ResetUserMatrix();
    void BuildBaseMatrix();
    win32::HRESULT ApplyDryMatrix();
    win32::HRESULT ApplyMonoMaskMatrix();
    win32::HRESULT ApplySendMatrix();
    win32::HRESULT ApplyDetectorMatrix();
    win32::HRESULT SetDry(const float* matrix);

    // The two filters live here; the voice's chain holds references to them while it exists.
    alignas(CPavoFXBiquadFilter) std::byte filterStorage[2][sizeof(CPavoFXBiquadFilter)];
    BiquadCoefficients filterBlocks[2]{};

    xaudio2::IXAudio2SourceVoice* voice = nullptr;
    std::uint32_t channels = 0;
    std::uint32_t channelMask = 0;
    std::uint32_t trackCount = 1;
    bool vorbisOrder = false;
    float pitch = 0.0f;
    float pan = 0.0f;
    float lfeLevel = 1.0f;
    float sendLevel = 0.0f;
    int meterIndex = -1;
    int filterIndex[2] = {-1, -1};

    float base[kOutputs][kOutputs]{};      // [output][source channel of one track]
    float user[kOutputs][kOutputs]{};      // [output][output]
    float sendWeights[2][kMaxChannels]{};  // left row, right row
    xaudio2::XAUDIO2_SEND_DESCRIPTOR sends[3]{};
    std::uint32_t sendCount = 0;

    // The voice after SetIdle, out of every call's reach until Create takes it again; what it was made
    // from, and the mono reverb send's default weights.
    xaudio2::IXAudio2SourceVoice* idleVoice = nullptr;
    std::byte madeFormat[sizeof(xaudio2::WAVEFORMATEXTENSIBLE)]{};
    std::uint32_t madeFormatBytes = 0;
    std::uint32_t madeMaskOverride = 0;
    bool madeVorbisOrder = false;
    std::uint32_t madeFlags = 0;
    xaudio2::IXAudio2VoiceCallback* madeCallback = nullptr;
    float monoSendDefault[2]{};
    std::uint64_t playedBase = 0;
};
