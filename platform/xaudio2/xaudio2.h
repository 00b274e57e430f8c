// The sound engine in its 2.7 form: an engine object created by class id, a mastering voice on the output
// device, submix voices in processing stages and source voices fed with buffers, with callbacks, effect
// chains and operation sets.
//
// Time runs in passes of exactly 10 ms (480 frames at 48,000 Hz). In each pass the operation sets
// committed since the last pass take effect together, then source voices run, then submix voices in
// ascending stage order, then the mastering voice; the engine and voice callbacks of the pass run on the
// thread that runs the pass (the audio thread). Which output the mastering voice feeds, and how tests
// run passes by hand, is xaudio2_backend.h.
//
// Output matrices are indexed [destination channel x source channels + source channel]. Until a matrix
// is set, a send carries this default: a mono voice feeds destination channels 0 and 1 at 1.0 (channel 0
// alone when the destination is mono); into a mono destination every channel of an n-channel voice
// goes at 1/n; otherwise source channel c feeds destination channel c at 1.0 and channels the
// destination lacks are dropped.
//
// A voice's output channel count (its input channels, or the last effect's output channels) is fixed
// when it is created: SetEffectChain refuses a chain that would change it (XAUDIO2_E_INVALID_CALL).
#pragma once

#include "platform/win32/win32_com.h"
#include "platform/win32/win32_types.h"
#include "platform/win32/win32_unknown.h"
#include "platform/xaudio2/wave_format.h"

namespace xaudio2 {

// Result codes beside win32's.
inline constexpr HRESULT XAUDIO2_E_INVALID_CALL = static_cast<HRESULT>(0x88960001u);
inline constexpr HRESULT XAUDIO2_E_XAPO_CREATION_FAILED = static_cast<HRESULT>(0x88960003u);
using win32::CLASS_E_NOAGGREGATION;
using win32::E_UNSUPPORTED_TYPE;
using win32::REGDB_E_CLASSNOTREG;

inline constexpr UINT32 XAUDIO2_COMMIT_NOW = 0;
inline constexpr UINT32 XAUDIO2_COMMIT_ALL = 0;
inline constexpr UINT32 XAUDIO2_INVALID_OPSET = 0xFFFFFFFFu;
inline constexpr UINT32 XAUDIO2_DEFAULT_CHANNELS = 0;
inline constexpr UINT32 XAUDIO2_DEFAULT_SAMPLERATE = 0;
inline constexpr float XAUDIO2_DEFAULT_FREQ_RATIO = 2.0f;
inline constexpr UINT32 XAUDIO2_DEFAULT_PROCESSOR = 0xFFFFFFFFu;

inline constexpr UINT32 XAUDIO2_MAX_BUFFER_BYTES = 0x80000000u;
inline constexpr UINT32 XAUDIO2_MAX_QUEUED_BUFFERS = 64;
inline constexpr UINT32 XAUDIO2_MAX_AUDIO_CHANNELS = 64;
inline constexpr UINT32 XAUDIO2_MIN_SAMPLE_RATE = 1000;
inline constexpr UINT32 XAUDIO2_MAX_SAMPLE_RATE = 200000;
inline constexpr float XAUDIO2_MAX_VOLUME_LEVEL = 16777216.0f;
inline constexpr float XAUDIO2_MIN_FREQ_RATIO = 1.0f / 1024.0f;
inline constexpr float XAUDIO2_MAX_FREQ_RATIO = 1024.0f;
inline constexpr UINT32 XAUDIO2_MAX_LOOP_COUNT = 254;
inline constexpr UINT32 XAUDIO2_LOOP_INFINITE = 255;
inline constexpr UINT32 XAUDIO2_NO_LOOP_REGION = 0;

// Voice, buffer and send flags.
inline constexpr UINT32 XAUDIO2_VOICE_NOPITCH = 0x0002;
inline constexpr UINT32 XAUDIO2_VOICE_NOSRC = 0x0004;
inline constexpr UINT32 XAUDIO2_VOICE_USEFILTER = 0x0008;
inline constexpr UINT32 XAUDIO2_PLAY_TAILS = 0x0020;
inline constexpr UINT32 XAUDIO2_END_OF_STREAM = 0x0040;

// {5A508685-A254-4FBA-9B82-9A24B00306AF}
inline constexpr win32::GUID CLSID_XAudio2 = {
    0x5A508685, 0xA254, 0x4FBA, {0x9B, 0x82, 0x9A, 0x24, 0xB0, 0x03, 0x06, 0xAF}};
// {8BCF1F58-9FE7-4583-8AC6-E2ADC465C8BB}
inline constexpr win32::GUID IID_IXAudio2 = {
    0x8BCF1F58, 0x9FE7, 0x4583, {0x8A, 0xC6, 0xE2, 0xAD, 0xC4, 0x65, 0xC8, 0xBB}};
using win32::CLSCTX_INPROC_SERVER;
using win32::IID_IUnknown;

enum XAUDIO2_DEVICE_ROLE : UINT32 {
    NotDefaultDevice = 0x0,
    DefaultConsoleDevice = 0x1,
    DefaultMultimediaDevice = 0x2,
    DefaultCommunicationsDevice = 0x4,
    DefaultGameDevice = 0x8,
    GlobalDefaultDevice = 0xF,
};

struct XAUDIO2_DEVICE_DETAILS {
    char16_t DeviceID[256];
    char16_t DisplayName[256];
    XAUDIO2_DEVICE_ROLE Role;
    WAVEFORMATEXTENSIBLE OutputFormat;
};

struct XAUDIO2_VOICE_DETAILS {
    UINT32 CreationFlags;
    UINT32 InputChannels;
    UINT32 InputSampleRate;
};

class IXAudio2Voice;

struct XAUDIO2_SEND_DESCRIPTOR {
    UINT32 Flags;  // 0
    IXAudio2Voice* pOutputVoice;
};

// SendCount 0: the voice is processed and its output dropped. A null list sends to the mastering voice.
// A send joins a voice of at most 8 output channels to one of at most 8 input channels (the mixer's
// default matrices stop at 8); any other send fails with E_INVALIDARG.
struct XAUDIO2_VOICE_SENDS {
    UINT32 SendCount;
    XAUDIO2_SEND_DESCRIPTOR* pSends;
};

// pEffect: an effect implementing IXAPO (the sound library's), or one made by CoCreateInstance below.
struct XAUDIO2_EFFECT_DESCRIPTOR {
    win32::IUnknown* pEffect;
    BOOL InitialState;
    UINT32 OutputChannels;
};

struct XAUDIO2_EFFECT_CHAIN {
    UINT32 EffectCount;
    XAUDIO2_EFFECT_DESCRIPTOR* pEffectDescriptors;
};

// The buffer is read in place from pAudioData while it is queued. Regions are in sample frames:
// PlayLength 0 plays to the end; with LoopCount 0 the loop region must be 0; otherwise LoopLength 0
// loops to the end of the play region, and the loop region must overlap the play region and end inside
// it. LoopCount is 1 to 254 or XAUDIO2_LOOP_INFINITE.
struct XAUDIO2_BUFFER {
    UINT32 Flags;  // 0 or XAUDIO2_END_OF_STREAM
    UINT32 AudioBytes;
    const BYTE* pAudioData;
    UINT32 PlayBegin;
    UINT32 PlayLength;
    UINT32 LoopBegin;
    UINT32 LoopLength;
    UINT32 LoopCount;
    void* pContext;
};

// xWMA buffers: one entry per packet, the cumulative bytes of 16-bit PCM after that packet. AudioBytes
// is PacketCount whole packets of the format's block align; the entries never decrease and are whole
// frames; the last is the buffer's length. xWMA buffers do not loop. A voice decodes its buffers as one
// stream, so that packets queued one buffer each sound as one buffer of them; it starts afresh for a
// buffer with PlayBegin above 0 (a seek) and for the first buffer after FlushSourceBuffers or after an
// end-of-stream buffer.
struct XAUDIO2_BUFFER_WMA {
    const UINT32* pDecodedPacketCumulativeBytes;
    UINT32 PacketCount;
};

// BuffersQueued counts the playing buffer. SamplesPlayed counts source frames consumed since the voice
// was created or since the last end-of-stream buffer ended, loops included; Stop and Flush leave it,
// a starving voice does not advance it.
struct XAUDIO2_VOICE_STATE {
    void* pCurrentBufferContext;
    UINT32 BuffersQueued;
    UINT64 SamplesPlayed;
};

// Callbacks run on the audio thread, once per pass and in pass order.
class IXAudio2EngineCallback {
public:
    virtual void OnProcessingPassStart() = 0;
    virtual void OnProcessingPassEnd() = 0;
    virtual void OnCriticalError(HRESULT error) = 0;

protected:
    ~IXAudio2EngineCallback() = default;
};

// Run on the audio thread in the pass where they happen; a buffer whose last frame is the last frame of a
// pass is seen to end (buffer end, stream end) when the next pass asks for more.
class IXAudio2VoiceCallback {
public:
    virtual void OnVoiceProcessingPassStart(UINT32 bytesRequired) = 0;
    virtual void OnVoiceProcessingPassEnd() = 0;
    virtual void OnStreamEnd() = 0;
    virtual void OnBufferStart(void* bufferContext) = 0;
    virtual void OnBufferEnd(void* bufferContext) = 0;
    virtual void OnLoopEnd(void* bufferContext) = 0;
    virtual void OnVoiceError(void* bufferContext, HRESULT error) = 0;

protected:
    ~IXAudio2VoiceCallback() = default;
};

// Calls with an operation set other than XAUDIO2_COMMIT_NOW take effect together at the pass after the
// engine's CommitChanges of that set. Volumes are finite with |v| <= 2^24 (else E_INVALIDARG and no
// change).
class IXAudio2Voice {
public:
    virtual void GetVoiceDetails(XAUDIO2_VOICE_DETAILS* details) = 0;
    virtual HRESULT SetEffectChain(const XAUDIO2_EFFECT_CHAIN* effectChain) = 0;
    virtual HRESULT EnableEffect(UINT32 effectIndex, UINT32 operationSet = XAUDIO2_COMMIT_NOW) = 0;
    virtual HRESULT DisableEffect(UINT32 effectIndex, UINT32 operationSet = XAUDIO2_COMMIT_NOW) = 0;
    // The block reaches the effect on the audio thread before its next Process (or at the commit).
    virtual HRESULT SetEffectParameters(UINT32 effectIndex, const void* parameters, UINT32 parametersByteSize,
                                        UINT32 operationSet = XAUDIO2_COMMIT_NOW) = 0;
    virtual HRESULT GetEffectParameters(UINT32 effectIndex, void* parameters, UINT32 parametersByteSize) = 0;
    virtual HRESULT SetVolume(float volume, UINT32 operationSet = XAUDIO2_COMMIT_NOW) = 0;
    virtual void GetVolume(float* volume) = 0;
    // One volume per output channel of the voice (after its effect chain).
    virtual HRESULT SetChannelVolumes(UINT32 channels, const float* volumes,
                                      UINT32 operationSet = XAUDIO2_COMMIT_NOW) = 0;
    virtual void GetChannelVolumes(UINT32 channels, float* volumes) = 0;
    // destination may be null when the voice has exactly one send.
    virtual HRESULT SetOutputMatrix(IXAudio2Voice* destination, UINT32 sourceChannels,
                                    UINT32 destinationChannels, const float* levelMatrix,
                                    UINT32 operationSet = XAUDIO2_COMMIT_NOW) = 0;
    virtual void GetOutputMatrix(IXAudio2Voice* destination, UINT32 sourceChannels,
                                 UINT32 destinationChannels, float* levelMatrix) = 0;
    // Waits until no pass touches the voice. Refused (nothing happens) while another voice sends to it
    // and on the audio thread.
    virtual void DestroyVoice() = 0;

protected:
    ~IXAudio2Voice() = default;
};

class IXAudio2SourceVoice : public IXAudio2Voice {
public:
    // Start and Stop repeated change nothing; Stop takes 0 or XAUDIO2_PLAY_TAILS.
    virtual HRESULT Start(UINT32 flags = 0, UINT32 operationSet = XAUDIO2_COMMIT_NOW) = 0;
    virtual HRESULT Stop(UINT32 flags = 0, UINT32 operationSet = XAUDIO2_COMMIT_NOW) = 0;
    // Always at once. At most XAUDIO2_MAX_QUEUED_BUFFERS queued; a buffer outside the rules fails with
    // XAUDIO2_E_INVALID_CALL and nothing is queued. bufferWma is required for xWMA voices only.
    virtual HRESULT SubmitSourceBuffer(const XAUDIO2_BUFFER* buffer,
                                       const XAUDIO2_BUFFER_WMA* bufferWma = nullptr) = 0;
    // Always at once: every queued buffer but the one a started voice is playing. They leave the queue,
    // with their buffer-end callbacks, at the next pass.
    virtual HRESULT FlushSourceBuffers() = 0;
    virtual void GetState(XAUDIO2_VOICE_STATE* voiceState) = 0;
    // Clamped to [XAUDIO2_MIN_FREQ_RATIO, the voice's maximum].
    virtual HRESULT SetFrequencyRatio(float ratio, UINT32 operationSet = XAUDIO2_COMMIT_NOW) = 0;

protected:
    ~IXAudio2SourceVoice() = default;
};

class IXAudio2SubmixVoice : public IXAudio2Voice {
protected:
    ~IXAudio2SubmixVoice() = default;
};

class IXAudio2MasteringVoice : public IXAudio2Voice {
protected:
    ~IXAudio2MasteringVoice() = default;
};

// Created by CoCreateInstance of CLSID_XAudio2; usable once Initialize succeeded. Releasing the last
// reference destroys the voices still alive.
class IXAudio2 : public win32::IUnknown {
public:
    virtual HRESULT GetDeviceCount(UINT32* count) = 0;
    // E_INVALIDARG for an index not below the device count.
    virtual HRESULT GetDeviceDetails(UINT32 index, XAUDIO2_DEVICE_DETAILS* details) = 0;
    virtual HRESULT Initialize(UINT32 flags = 0, UINT32 processor = XAUDIO2_DEFAULT_PROCESSOR) = 0;
    virtual HRESULT RegisterForCallbacks(IXAudio2EngineCallback* callback) = 0;
    virtual void UnregisterForCallbacks(IXAudio2EngineCallback* callback) = 0;
    // Formats: PCM of 8, 16, 24 or 32 bits, 32-bit IEEE float, WAVE_FORMAT_EXTENSIBLE over those (a
    // non-zero channel mask has one bit per channel), MS-ADPCM (mono or stereo, 4 bits, the seven standard
    // coefficient pairs) and xWMA (WMAUDIO2, WMAUDIO3); 1,000 to 200,000 Hz and 1 to 64 channels.
    // Anything else fails with E_INVALIDARG and creates no voice.
    virtual HRESULT CreateSourceVoice(IXAudio2SourceVoice** sourceVoice, const WAVEFORMATEX* sourceFormat,
                                      UINT32 flags = 0, float maxFrequencyRatio = XAUDIO2_DEFAULT_FREQ_RATIO,
                                      IXAudio2VoiceCallback* callback = nullptr,
                                      const XAUDIO2_VOICE_SENDS* sendList = nullptr,
                                      const XAUDIO2_EFFECT_CHAIN* effectChain = nullptr) = 0;
    // A submix sends only to the mastering voice or to submixes of a strictly higher stage.
    virtual HRESULT CreateSubmixVoice(IXAudio2SubmixVoice** submixVoice, UINT32 inputChannels,
                                      UINT32 inputSampleRate, UINT32 flags = 0, UINT32 processingStage = 0,
                                      const XAUDIO2_VOICE_SENDS* sendList = nullptr,
                                      const XAUDIO2_EFFECT_CHAIN* effectChain = nullptr) = 0;
    virtual HRESULT CreateMasteringVoice(IXAudio2MasteringVoice** masteringVoice,
                                         UINT32 inputChannels = XAUDIO2_DEFAULT_CHANNELS,
                                         UINT32 inputSampleRate = XAUDIO2_DEFAULT_SAMPLERATE,
                                         UINT32 flags = 0, UINT32 deviceIndex = 0,
                                         const XAUDIO2_EFFECT_CHAIN* effectChain = nullptr) = 0;
    // XAUDIO2_COMMIT_ALL commits every pending set.
    virtual HRESULT CommitChanges(UINT32 operationSet) = 0;

protected:
    ~IXAudio2() override = default;
};

// Creates the engine (CLSID_XAudio2: IID_IXAudio2 or IID_IUnknown), the reverb or the volume meter
// (xaudio2_fx.h; IID_IUnknown). CO_E_NOTINITIALIZED on a thread that has not initialised COM.
HRESULT CoCreateInstance(const win32::CLSID& classId, win32::IUnknown* outer, DWORD classContext,
                         const win32::IID& interfaceId, void** object);

}  // namespace xaudio2
