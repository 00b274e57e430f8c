// Inside the sound engine: the engine and voice objects over FAudio, the effect hosts, the format and
// buffer rules and the MS-ADPCM and xWMA decoders. FAudio does the mixing; this layer keeps the 2.7 rules
// in front of it.
//
// Locks, outermost first: CEngine::graphMutex (voice creation, destruction, chains; never taken on the
// audio thread) -> CEngine::passMutex (held by whoever runs a pass: the audio thread or RunPasses; and
// by the teardown of the mastering voice) -> FAudio's own locks (taken inside FAudio calls; the audio
// thread holds them while it runs callbacks and effects) -> CEngine::callbackMutex (held while the
// engine callbacks run; registering takes nothing else) -> the short locks, never held across an FAudio
// call: CEngine::hostsMutex -> an effect host's block lock, CVoiceCore::effectsMutex -> an effect
// host's block lock, CVoiceCore::decodeMutex, decodedMutex -> CEngine::spareDecodedMutex,
// CEngine::captureMutex.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <FAPO.h>
#include <FAudio.h>

#include "platform/xaudio2/xapo.h"
#include "platform/xaudio2/xaudio2.h"
#include "platform/xaudio2/xaudio2_backend.h"
#include "platform/xaudio2/xaudio2_fx.h"

namespace media {
struct SMediaLibrary;
}

namespace xaudio2 {

class CEngine;
class CWmaDecoder;

// ---- creation failures a test asked for (xaudio2_engine.cpp) ----

// The failure FailNextCreation set for this creation, consumed; S_OK when none. effectClass names the
// class for ECreation::Effect.
HRESULT TakeCreationFailure(ECreation kind, const win32::CLSID* effectClass = nullptr);

// ---- formats and buffers (xaudio2_format.cpp) ----

enum class ESampleKind { Pcm, Float, Adpcm, Wma };

struct SSourceFormat {
    ESampleKind kind = ESampleKind::Pcm;
    UINT32 channels = 0;
    UINT32 sampleRate = 0;
    UINT32 blockAlign = 0;
    UINT32 framesPerBlock = 1;  // MS-ADPCM: samples per block
    WORD wmaTag = 0;            // WMAUDIO2 or WMAUDIO3
    UINT32 wmaBytesPerSecond = 0;
    std::vector<BYTE> codecData;  // the format bytes after the 18-byte head (xWMA encoder options)
};

// E_INVALIDARG for a format outside the rules of IXAudio2::CreateSourceVoice.
HRESULT CheckSourceFormat(const WAVEFORMATEX* format, SSourceFormat* result);

// XAUDIO2_E_INVALID_CALL for a buffer outside the rules of XAUDIO2_BUFFER (and XAUDIO2_BUFFER_WMA).
HRESULT CheckSourceBuffer(const SSourceFormat& format, const XAUDIO2_BUFFER* buffer,
                          const XAUDIO2_BUFFER_WMA* wma);

bool IsValidLevel(float level);
bool IsValidSampleRate(UINT32 rate);

// The documented default output matrix (xaudio2.h) into matrix[destination x source + source].
void BuildDefaultMatrix(UINT32 sourceChannels, UINT32 destinationChannels, float* matrix);

// ---- effects (xaudio2_effect.cpp) ----

enum class EEffectKind { Hosted, Reverb, Meter };

// The reverb and the volume meter as CoCreateInstance hands them out: a reference-counted holder of
// FAudio's effect.
class CBuiltinEffect final : public win32::IUnknown {
public:
    static HRESULT Create(EEffectKind kind, CBuiltinEffect** effect);

    HRESULT QueryInterface(const win32::IID& iid, void** object) override;
    win32::ULONG AddRef() override;
    win32::ULONG Release() override;

    EEffectKind Kind() const { return kind; }
    FAPO* Effect() const { return effect; }

private:
    CBuiltinEffect(EEffectKind kind, FAPO* effect) : kind(kind), effect(effect) {}
    ~CBuiltinEffect() override;

    EEffectKind kind;
    FAPO* effect;
    std::atomic<win32::ULONG> references{1};
};

// One entry of a voice's chain as this layer checks calls against it.
struct SEffectSlot {
    EEffectKind kind = EEffectKind::Hosted;
    bool hasParameters = false;
    UINT32 inputChannels = 0;
    UINT32 outputChannels = 0;
};

// An effect chain translated for FAudio; holds one reference on each effect until it is dropped.
class CEffectChain {
public:
    CEffectChain() = default;
    CEffectChain(const CEffectChain&) = delete;
    CEffectChain& operator=(const CEffectChain&) = delete;
    ~CEffectChain();

    // Drops the effects and empties the chain, keeping its storage for the next voice's chain.
    void Clear();
    // Room for a chain of this many effects, made before a voice needs it.
    void Reserve(std::size_t effects);

    // Checks the chain for a voice of inputChannels at sampleRate: E_INVALIDARG for a missing effect, an
    // interface that is not an effect or an output channel count outside 1..64;
    // XAUDIO2_E_XAPO_CREATION_FAILED when an effect refuses its float formats or the reverb or the meter
    // cannot take the channels.
    HRESULT Build(CEngine* engine, const XAUDIO2_EFFECT_CHAIN* chain, UINT32 inputChannels,
                  UINT32 sampleRate);
    // Whether every hosted effect accepted its LockForProcess (FAudio locks them and goes on regardless).
    bool Locked() const;

    const FAudioEffectChain* Chain() const { return descriptors.empty() ? nullptr : &chain; }
    FAPO* Effect(UINT32 index) const { return descriptors[index].pEffect; }
    const std::vector<SEffectSlot>& Slots() const { return slots; }
    UINT32 OutputChannels(UINT32 inputChannels) const {
        return slots.empty() ? inputChannels : slots.back().outputChannels;
    }

private:
    std::vector<FAudioEffectDescriptor> descriptors;
    std::vector<SEffectSlot> slots;
    FAudioEffectChain chain{};
};

// Parameter blocks travel to an effect of a chain by its host: posted by SetEffectParameters, committed
// with their operation set (set 0 at once), made due at the start of the next pass and delivered before
// the effect's Process. Commit answers whether the host holds committed blocks.
void PostEffectParameters(FAPO* effect, const void* parameters, UINT32 size, UINT32 operationSet);
bool CommitEffectParameters(FAPO* effect, UINT32 operationSet);
// Makes effect hosts, with room for their parameter blocks, until this many are kept for later chains.
void ReserveEffectHosts(std::size_t count);
void MakeEffectParametersDue(FAPO* effect);

// E_INVALIDARG unless the block is a 52-byte native reverb block inside its ranges.
HRESULT CheckReverbParameters(const void* parameters, UINT32 size);

// ---- MS-ADPCM (xaudio2_adpcm.cpp) ----

// FAudio rounds play and loop regions down to whole blocks, so MS-ADPCM is decoded here: the whole
// buffer into interleaved float frames. false when a block header names a coefficient pair outside the
// seven (that block stays silent).
bool DecodeAdpcm(const SSourceFormat& format, const BYTE* data, UINT32 bytes, std::vector<float>* frames);

// ---- xWMA (xaudio2_wma.cpp) ----

// One voice's decoder; decoding keeps its state from buffer to buffer, as a stream does.
class CWmaDecoder {
public:
    static std::unique_ptr<CWmaDecoder> Create(const SSourceFormat& format);
    ~CWmaDecoder();
    CWmaDecoder(const CWmaDecoder&) = delete;
    CWmaDecoder& operator=(const CWmaDecoder&) = delete;

    // Decodes packets [first, last] of a checked buffer into interleaved float frames, each packet filling
    // exactly the frames its table entries give (short output is padded with silence). restart: start
    // from a fresh state, after pre-rolling the packet before first when the buffer has it. false when a
    // packet could not be decoded (its frames are silent).
    bool Decode(const XAUDIO2_BUFFER& buffer, const XAUDIO2_BUFFER_WMA& wma, UINT32 first, UINT32 last,
                bool restart, std::vector<float>* frames);
    // Whether no packet of a checked buffer claims more frames than a packet can decode to; a buffer whose
    // table claims more is not decoded.
    static bool TableFitsPackets(const XAUDIO2_BUFFER_WMA& wma, UINT32 channels);

private:
    CWmaDecoder() = default;
    bool OpenCodec();
    bool DecodePacket(const BYTE* packet, float* out, UINT32 frames);

    struct SCodec;
    // The decoders' libraries, loaded when the first decoder was made.
    const media::SMediaLibrary* lib = nullptr;
    std::unique_ptr<SCodec> codec;
    SSourceFormat format;
    UINT32 channels = 0;
    UINT32 blockAlign = 0;
};

// ---- voices (xaudio2_voice.cpp) ----

enum class EVoiceKind { Source, Submix, Mastering };

// The state every voice shares, and the calls of IXAudio2Voice.
class CVoiceCore {
public:
    CVoiceCore(CEngine* engine, EVoiceKind kind) : engine(engine), kind(kind) {}
    virtual ~CVoiceCore();
    CVoiceCore(const CVoiceCore&) = delete;
    CVoiceCore& operator=(const CVoiceCore&) = delete;

    virtual IXAudio2Voice* Interface() = 0;

    void GetVoiceDetails(XAUDIO2_VOICE_DETAILS* details);
    HRESULT SetEffectChain(const XAUDIO2_EFFECT_CHAIN* effectChain);
    HRESULT EnableEffect(UINT32 effectIndex, UINT32 operationSet);
    HRESULT DisableEffect(UINT32 effectIndex, UINT32 operationSet);
    HRESULT SetEffectParameters(UINT32 effectIndex, const void* parameters, UINT32 size, UINT32 operationSet);
    HRESULT GetEffectParameters(UINT32 effectIndex, void* parameters, UINT32 size);
    HRESULT SetVolume(float volume, UINT32 operationSet);
    void GetVolume(float* volume);
    HRESULT SetChannelVolumes(UINT32 channels, const float* volumes, UINT32 operationSet);
    void GetChannelVolumes(UINT32 channels, float* volumes);
    HRESULT SetOutputMatrix(IXAudio2Voice* destination, UINT32 sourceChannels, UINT32 destinationChannels,
                            const float* matrix, UINT32 operationSet);
    void GetOutputMatrix(IXAudio2Voice* destination, UINT32 sourceChannels, UINT32 destinationChannels,
                         float* matrix);
    void DestroyVoice();

    // Source voices.
    HRESULT Start(UINT32 flags, UINT32 operationSet);
    HRESULT Stop(UINT32 flags, UINT32 operationSet);
    HRESULT SubmitSourceBuffer(const XAUDIO2_BUFFER* buffer, const XAUDIO2_BUFFER_WMA* wma);
    HRESULT FlushSourceBuffers();
    void GetState(XAUDIO2_VOICE_STATE* state);
    HRESULT SetFrequencyRatio(float ratio, UINT32 operationSet);

    // Set up by the engine under its graph lock.
    CEngine* engine;
    EVoiceKind kind;
    FAudioVoice* voice = nullptr;
    UINT32 creationFlags = 0;
    UINT32 inputChannels = 0;
    UINT32 inputSampleRate = 0;
    UINT32 stage = 0;
    UINT32 outputChannels = 0;
    std::vector<CVoiceCore*> sends;
    std::unique_ptr<CEffectChain> chain;  // holds the chain's effects; graphMutex
    std::mutex effectsMutex;              // effects; a chain may change while other threads set parameters
    std::vector<SEffectSlot> effects;

    // Source voices.
    SSourceFormat format;
    float maxFrequencyRatio = XAUDIO2_DEFAULT_FREQ_RATIO;
    IXAudio2VoiceCallback* callback = nullptr;
    std::unique_ptr<CWmaDecoder> wmaDecoder;

    // What FAudio calls back; FAudio hands this address to the functions, which find the voice by it.
    struct SCallbackBridge {
        FAudioVoiceCallback functions;
        CVoiceCore* voice;
    } bridge{};

    // xWMA and MS-ADPCM voices: buffers decoded for FAudio, by the sequence number passed as their context.
    struct SDecodedBuffer {
        void* context = nullptr;
        bool decodeFailed = false;
        std::vector<float> frames;
    };
    bool IsDecoded() const { return format.kind == ESampleKind::Wma || format.kind == ESampleKind::Adpcm; }
    std::mutex decodeMutex;   // serialises decoding and the flag below
    // xWMA: the next buffer starts a fresh stream (the first after a flush or an end-of-stream buffer).
    bool wmaRestartNext = true;
    std::mutex decodedMutex;  // the table below; the audio thread takes it in buffer callbacks
    using DecodedTable = std::unordered_map<std::uintptr_t, std::unique_ptr<SDecodedBuffer>>;
    DecodedTable decodedBuffers;
    std::uintptr_t decodedSequence = 0;

    // A destroyed source voice's object made ready to be created again: the fields as a new one has them,
    // with its lists, chain and decode buffers keeping their storage. The FAudio voice is gone already.
    void Recycle();

    // Points the bridge at this voice's callback functions; before the FAudio voice is created.
    void InstallCallbackBridge();
    // Applies the default matrix to every send; after creation.
    void ApplyDefaultMatrices();

private:
    CVoiceCore* FindSend(IXAudio2Voice* destination);
    HRESULT SubmitDecoded(const XAUDIO2_BUFFER& buffer, const XAUDIO2_BUFFER_WMA* wma);
    bool FindEffect(UINT32 effectIndex, SEffectSlot* slot);
};

template <class TInterface>
class TVoice : public TInterface, public CVoiceCore {
public:
    TVoice(CEngine* engine, EVoiceKind kind) : CVoiceCore(engine, kind) {}

    IXAudio2Voice* Interface() override { return this; }

    void GetVoiceDetails(XAUDIO2_VOICE_DETAILS* details) override { CVoiceCore::GetVoiceDetails(details); }
    HRESULT SetEffectChain(const XAUDIO2_EFFECT_CHAIN* chain) override {
        return CVoiceCore::SetEffectChain(chain);
    }
    HRESULT EnableEffect(UINT32 index, UINT32 set) override { return CVoiceCore::EnableEffect(index, set); }
    HRESULT DisableEffect(UINT32 index, UINT32 set) override { return CVoiceCore::DisableEffect(index, set); }
    HRESULT SetEffectParameters(UINT32 index, const void* parameters, UINT32 size, UINT32 set) override {
        return CVoiceCore::SetEffectParameters(index, parameters, size, set);
    }
    HRESULT GetEffectParameters(UINT32 index, void* parameters, UINT32 size) override {
        return CVoiceCore::GetEffectParameters(index, parameters, size);
    }
    HRESULT SetVolume(float volume, UINT32 set) override { return CVoiceCore::SetVolume(volume, set); }
    void GetVolume(float* volume) override { CVoiceCore::GetVolume(volume); }
    HRESULT SetChannelVolumes(UINT32 channels, const float* volumes, UINT32 set) override {
        return CVoiceCore::SetChannelVolumes(channels, volumes, set);
    }
    void GetChannelVolumes(UINT32 channels, float* volumes) override {
        CVoiceCore::GetChannelVolumes(channels, volumes);
    }
    HRESULT SetOutputMatrix(IXAudio2Voice* destination, UINT32 sourceChannels, UINT32 destinationChannels,
                            const float* matrix, UINT32 set) override {
        return CVoiceCore::SetOutputMatrix(destination, sourceChannels, destinationChannels, matrix, set);
    }
    void GetOutputMatrix(IXAudio2Voice* destination, UINT32 sourceChannels, UINT32 destinationChannels,
                         float* matrix) override {
        CVoiceCore::GetOutputMatrix(destination, sourceChannels, destinationChannels, matrix);
    }
    void DestroyVoice() override { CVoiceCore::DestroyVoice(); }
};

class CSourceVoice final : public TVoice<IXAudio2SourceVoice> {
public:
    explicit CSourceVoice(CEngine* engine) : TVoice(engine, EVoiceKind::Source) {}

    HRESULT Start(UINT32 flags, UINT32 set) override { return CVoiceCore::Start(flags, set); }
    HRESULT Stop(UINT32 flags, UINT32 set) override { return CVoiceCore::Stop(flags, set); }
    HRESULT SubmitSourceBuffer(const XAUDIO2_BUFFER* buffer, const XAUDIO2_BUFFER_WMA* wma) override {
        return CVoiceCore::SubmitSourceBuffer(buffer, wma);
    }
    HRESULT FlushSourceBuffers() override { return CVoiceCore::FlushSourceBuffers(); }
    void GetState(XAUDIO2_VOICE_STATE* state) override { CVoiceCore::GetState(state); }
    HRESULT SetFrequencyRatio(float ratio, UINT32 set) override {
        return CVoiceCore::SetFrequencyRatio(ratio, set);
    }
};

class CSubmixVoice final : public TVoice<IXAudio2SubmixVoice> {
public:
    explicit CSubmixVoice(CEngine* engine) : TVoice(engine, EVoiceKind::Submix) {}
};

class CMasteringVoice final : public TVoice<IXAudio2MasteringVoice> {
public:
    explicit CMasteringVoice(CEngine* engine) : TVoice(engine, EVoiceKind::Mastering) {}
};

// ---- the engine (xaudio2_engine.cpp) ----

enum class EOutput { None, Null, Wav, Device };

class CEngine final : public IXAudio2 {
public:
    CEngine();

    HRESULT QueryInterface(const win32::IID& iid, void** object) override;
    win32::ULONG AddRef() override;
    win32::ULONG Release() override;

    HRESULT GetDeviceCount(UINT32* count) override;
    HRESULT GetDeviceDetails(UINT32 index, XAUDIO2_DEVICE_DETAILS* details) override;
    HRESULT Initialize(UINT32 flags, UINT32 processor) override;
    HRESULT RegisterForCallbacks(IXAudio2EngineCallback* callback) override;
    void UnregisterForCallbacks(IXAudio2EngineCallback* callback) override;
    HRESULT CreateSourceVoice(IXAudio2SourceVoice** sourceVoice, const WAVEFORMATEX* sourceFormat,
                              UINT32 flags, float maxFrequencyRatio, IXAudio2VoiceCallback* callback,
                              const XAUDIO2_VOICE_SENDS* sendList,
                              const XAUDIO2_EFFECT_CHAIN* effectChain) override;
    HRESULT CreateSubmixVoice(IXAudio2SubmixVoice** submixVoice, UINT32 inputChannels, UINT32 inputSampleRate,
                              UINT32 flags, UINT32 processingStage, const XAUDIO2_VOICE_SENDS* sendList,
                              const XAUDIO2_EFFECT_CHAIN* effectChain) override;
    HRESULT CreateMasteringVoice(IXAudio2MasteringVoice** masteringVoice, UINT32 inputChannels,
                                 UINT32 inputSampleRate, UINT32 flags, UINT32 deviceIndex,
                                 const XAUDIO2_EFFECT_CHAIN* effectChain) override;
    HRESULT CommitChanges(UINT32 operationSet) override;

    // The backend controls of xaudio2_backend.h.
    HRESULT RunPasses(UINT32 count);
    std::vector<float> TakeOutput();
    void RaiseCriticalError(HRESULT error);

    // The hosts of every effect in a chain, for operation-set commits; called by the hosts.
    void AddEffectHost(FAPO* host);
    void RemoveEffectHost(FAPO* host);
    void NoteParametersCommitted() { parametersCommitted = true; }

    // Whether the calling thread is running one of this engine's passes.
    bool OnAudioThread() const;
    // Checks a send list for a voice of the kind, stage and output channels given; fills targets, with
    // the mastering voice for a null list.
    HRESULT CheckSends(const XAUDIO2_VOICE_SENDS* sendList, EVoiceKind kind, UINT32 stage,
                       UINT32 outputChannels, std::vector<CVoiceCore*>* targets);
    void Destroy(CVoiceCore* voice);
    // Files a source voice's object among the spare ones, recycled (dropped once they are full); graphMutex.
    void KeepSpareSource(std::unique_ptr<CSourceVoice> voice);
    // A played decoded buffer's entry kept for a later one (dropped once the room is full), and one taken:
    // empty when none is kept.
    void KeepDecoded(CVoiceCore::DecodedTable::node_type entry);
    CVoiceCore::DecodedTable::node_type TakeDecoded();
    // Makes a few decoded buffers' entries and keeps them.
    void MakeDecoded();
    // Makes source voice objects, with room for their sends, chains and decode tables, and keeps them.
    void MakeSpareSources();

    FAudio* audio = nullptr;
    std::mutex graphMutex;

    // Called by FAudio's engine procedure and callbacks.
    void RunPassBody(FAudioEngineCallEXT defaultProcedure, FAudio* faudio, float* mix);
    void DispatchPassStart();
    void DispatchPassEnd();
    void DispatchCriticalError(HRESULT error);
    bool DrivenByDevice() const { return output == EOutput::Device && !manual; }

    // What FAudio calls back; FAudio hands this address to the functions, which find the engine by it.
    struct SEngineBridge {
        FAudioEngineCallback functions;
        CEngine* engine;
    };

private:
    ~CEngine() override;

    HRESULT CheckReady() const;
    HRESULT FinishVoice(std::unique_ptr<CVoiceCore> voice, FAudioVoice* created,
                        std::unique_ptr<CEffectChain> chain, std::vector<CVoiceCore*> targets);
    void RunOnePass();
    void StartOutput(UINT32 channels);
    void StopOutput();
    void AudioThreadMain();
    bool OpenWavFile(UINT32 channels, UINT32 rate);
    void CloseWavFile();

    std::atomic<win32::ULONG> references{1};
    bool initialized = false;
    EOutput output = EOutput::None;
    std::string wavPath;
    bool manual = false;
    UINT32 deviceChannels = 2;
    DWORD deviceMask = 0x3;

    std::vector<std::unique_ptr<CVoiceCore>> voices;  // graphMutex
    CVoiceCore* master = nullptr;                     // graphMutex
    // Destroyed source voices' objects, made again by later creations: the sound effects of a running
    // game come and go every second, and their voices allocate nothing once the first few were made.
    std::vector<std::unique_ptr<CSourceVoice>> spareSources;  // graphMutex
    // The send list handed to FAudio at a creation, kept for the next one. graphMutex
    std::vector<FAudioSendDescriptor> sendScratch;
    // Entries of decoded buffers that were played, with their frames, filled again by later buffers of
    // any voice: sounds no longer than those before decode without allocating.
    std::mutex spareDecodedMutex;
    std::vector<CVoiceCore::DecodedTable::node_type> spareDecoded;

    SEngineBridge bridge{};
    std::recursive_mutex callbackMutex;
    std::vector<IXAudio2EngineCallback*> callbacks;
    std::mutex hostsMutex;
    std::vector<FAPO*> effectHosts;
    std::atomic<bool> parametersCommitted{false};
    std::atomic<bool> criticalErrorPending{false};
    std::atomic<HRESULT> criticalError{0};

    // Passes and their output. passBuffer is empty while no mastering voice exists.
    std::mutex passMutex;
    std::vector<float> passBuffer;
    std::mutex captureMutex;
    std::vector<float> captured;
    std::FILE* wavFile = nullptr;  // written by the pass, opened and closed with the mastering voice
    UINT64 wavDataBytes = 0;

    std::thread audioThread;
    std::mutex threadMutex;
    std::condition_variable threadWake;
    bool stopThread = false;
};

// The allocator every FAudio object of the layer is made with (xaudio2_memory.cpp): malloc, free and
// realloc that keep freed small blocks for reuse.
void* MixerMalloc(size_t size);
void MixerFree(void* block);
void* MixerRealloc(void* block, size_t size);
// Tops every small class's kept blocks up to a few, taken from the system now rather than while a game
// plays.
void ReserveMixerBlocks();

}  // namespace xaudio2
