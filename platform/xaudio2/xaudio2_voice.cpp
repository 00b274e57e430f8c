// Voices: each call checked against the 2.7 rules, then handed to FAudio's voice.
#include "platform/xaudio2/xaudio2_local.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <FAudioFX.h>

namespace xaudio2 {

namespace {

using win32::E_INVALIDARG;
using win32::S_OK;

// Result codes cross over bit for bit; the cast changes the type and translates nothing.
HRESULT FromMixer(std::uint32_t result) {
    return static_cast<HRESULT>(result);
}

// FAudio passes back the address of the function table it was given. The cast from that to the
// whole bridge holds only while functions is the bridge's first member.
CVoiceCore* VoiceOf(FAudioVoiceCallback* functions) {
    return reinterpret_cast<CVoiceCore::SCallbackBridge*>(functions)->voice;
}

// A decoded voice's FAudio buffers carry a sequence number; this finds the caller's buffer behind it.
void* DecodedContext(CVoiceCore* voice, void* sequence, bool* decodeFailed) {
    // Submitting threads insert entries while the callbacks look them up, so the search and both
    // reads stay under the lock.
    std::lock_guard lock(voice->decodedMutex);
    auto found = voice->decodedBuffers.find(reinterpret_cast<std::uintptr_t>(sequence));
    // With no entry the result is null and *decodeFailed keeps what the caller put there, so
    // callers set it beforehand.
    if (found == voice->decodedBuffers.end()) return nullptr;
    if (decodeFailed != nullptr) *decodeFailed = found->second->decodeFailed;
    return found->second->context;
}

void OnVoiceProcessingPassStart(FAudioVoiceCallback* functions, std::uint32_t bytesRequired) {
    CVoiceCore* voice = VoiceOf(functions);
    if (voice->callback == nullptr) return;
    // Decoded voices mix float frames; the caller thinks in its own format (xWMA: 16-bit PCM).
    const SSourceFormat& format = voice->format;
    // Four bytes per float sample: 3840 bytes of stereo are 480 frames. A recycled voice has zero
    // channels but also a null callback, so the return above keeps it from this division.
    const UINT32 frames = bytesRequired / (format.channels * 4);
    switch (format.kind) {
        case ESampleKind::Wma:
            // Two bytes per 16-bit sample: 480 stereo frames become 1920 bytes.
            bytesRequired = frames * format.channels * 2;
            break;
        case ESampleKind::Adpcm:
            // Rounded up to whole blocks, as part of a block can't be decoded. With 128 frames and
            // 140 bytes to a block, 480 frames need 4 blocks, or 560 bytes.
            bytesRequired = (frames + format.framesPerBlock - 1) / format.framesPerBlock * format.blockAlign;
            break;
        default:
            break;
    }
    voice->callback->OnVoiceProcessingPassStart(bytesRequired);
}

void OnVoiceProcessingPassEnd(FAudioVoiceCallback* functions) {
    CVoiceCore* voice = VoiceOf(functions);
    if (voice->callback != nullptr) voice->callback->OnVoiceProcessingPassEnd();
}

void OnStreamEnd(FAudioVoiceCallback* functions) {
    CVoiceCore* voice = VoiceOf(functions);
    if (voice->callback != nullptr) voice->callback->OnStreamEnd();
}

void OnBufferStart(FAudioVoiceCallback* functions, void* context) {
    CVoiceCore* voice = VoiceOf(functions);
    bool decodeFailed = false;
    // For a decoded voice, context arrives as the sequence number set in SubmitDecoded. The lookup
    // drops its lock before the caller's callback runs, so that callback may submit another
    // buffer, which takes the same lock.
    if (voice->IsDecoded()) context = DecodedContext(voice, context, &decodeFailed);
    if (voice->callback == nullptr) return;
    voice->callback->OnBufferStart(context);
    // Decoding happened back at submission, and its failure was only noted then. The caller hears
    // of it here, after the buffer's start and with its own context.
    if (decodeFailed) voice->callback->OnVoiceError(context, win32::E_FAIL);
}

void OnBufferEnd(FAudioVoiceCallback* functions, void* context) {
    CVoiceCore* voice = VoiceOf(functions);
    if (voice->IsDecoded()) {
        // The lock covers the table work alone. It is released before the caller's OnBufferEnd,
        // where streaming code commonly queues its next buffer and so comes back for this mutex.
        std::lock_guard lock(voice->decodedMutex);
        auto found = voice->decodedBuffers.find(reinterpret_cast<std::uintptr_t>(context));
        // Cleared first, so that a number with no entry reaches the caller as null and not as a
        // bogus pointer.
        context = nullptr;
        if (found != voice->decodedBuffers.end()) {
            context = found->second->context;
            // FAudio has finished with the frames at this point, so the whole node, key and
            // storage included, goes to the engine for a later SubmitDecoded. The context is read
            // before this because the entry leaves the table here.
            voice->engine->KeepDecoded(voice->decodedBuffers.extract(found));
        }
    }
    if (voice->callback != nullptr) voice->callback->OnBufferEnd(context);
}

void OnLoopEnd(FAudioVoiceCallback* functions, void* context) {
    CVoiceCore* voice = VoiceOf(functions);
    if (voice->IsDecoded()) context = DecodedContext(voice, context, nullptr);
    if (voice->callback != nullptr) voice->callback->OnLoopEnd(context);
}

void OnVoiceError(FAudioVoiceCallback* functions, void* context, std::uint32_t error) {
    CVoiceCore* voice = VoiceOf(functions);
    if (voice->IsDecoded()) context = DecodedContext(voice, context, nullptr);
    if (voice->callback != nullptr) voice->callback->OnVoiceError(context, FromMixer(error));
}

}  // namespace

CVoiceCore::~CVoiceCore() = default;

void CVoiceCore::InstallCallbackBridge() {
    // The order is that of FAudioVoiceCallback's members, and it matters: several of these
    // functions share a signature, so swapping two would still compile and would deliver the wrong
    // events.
    bridge.functions = {xaudio2::OnBufferEnd,
                        xaudio2::OnBufferStart,
                        xaudio2::OnLoopEnd,
                        xaudio2::OnStreamEnd,
                        xaudio2::OnVoiceError,
                        xaudio2::OnVoiceProcessingPassEnd,
                        xaudio2::OnVoiceProcessingPassStart};
    // VoiceOf reads this back in every callback. Recycle empties the bridge, so it has to be
    // installed again before the object serves another voice.
    bridge.voice = this;
}

// Sends are refused past 8 channels a side (CEngine::CheckSends).
constexpr std::size_t kLargestSendMatrix = 8 * 8;

void CVoiceCore::ApplyDefaultMatrices() {
    std::array<float, kLargestSendMatrix> matrix;
    for (CVoiceCore* target : sends) {
        // A pair too large for the local array is passed over and keeps the matrix it has. The
        // product is taken in size_t so that it can't wrap in 32 bits before the comparison.
        if (std::size_t{outputChannels} * target->inputChannels > matrix.size()) continue;
        BuildDefaultMatrix(outputChannels, target->inputChannels, matrix.data());
        FAudioVoice_SetOutputMatrix(voice, target->voice, outputChannels, target->inputChannels,
                                    matrix.data(), FAUDIO_COMMIT_NOW);
    }
}

// Returns the object to a blank state for reuse. It drops the FAudio voice pointer without
// destroying that voice, so the mixer must be done with it beforehand: the callback bridge and the
// decoded frames it would use are taken away here.
void CVoiceCore::Recycle() {
    voice = nullptr;
    creationFlags = 0;
    inputChannels = inputSampleRate = stage = outputChannels = 0;
    sends.clear();
    if (chain != nullptr) chain->Clear();
    {
        std::lock_guard lock(effectsMutex);
        effects.clear();
    }
    format.kind = ESampleKind::Pcm;
    format.channels = format.sampleRate = format.blockAlign = 0;
    // One and not zero, because the pass-start callback divides by this value.
    format.framesPerBlock = 1;
    format.wmaTag = 0;
    format.wmaBytesPerSecond = 0;
    format.codecData.clear();
    maxFrequencyRatio = XAUDIO2_DEFAULT_FREQ_RATIO;
    callback = nullptr;
    wmaDecoder.reset();
    bridge = {};
    {
        std::lock_guard lock(decodeMutex);
        // The next xWMA buffer belongs to a new stream and must not continue from the last one's
        // decoder state.
        wmaRestartNext = true;
    }
    // Held to the end of the function, across the calls to KeepDecoded. OnBufferEnd and
    // SubmitDecoded also call that under this mutex, so it must not try to lock it itself.
    std::lock_guard lock(decodedMutex);
    while (!decodedBuffers.empty()) engine->KeepDecoded(decodedBuffers.extract(decodedBuffers.begin()));
}

CVoiceCore* CVoiceCore::FindSend(IXAudio2Voice* destination) {
    // A null destination stands for the sole send. With no sends, or with several, it names
    // nothing and the lookup fails.
    if (destination == nullptr) return sends.size() == 1 ? sends.front() : nullptr;
    for (CVoiceCore* target : sends) {
        if (target->Interface() == destination) return target;
    }
    return nullptr;
}

// Copies the slot out under the lock, so callers can examine it without holding the mutex. The
// copy describes the chain at that moment; SetEffectChain may replace it afterwards.
bool CVoiceCore::FindEffect(UINT32 effectIndex, SEffectSlot* slot) {
    std::lock_guard lock(effectsMutex);
    if (effectIndex >= effects.size()) return false;
    *slot = effects[effectIndex];
    return true;
}

void CVoiceCore::GetVoiceDetails(XAUDIO2_VOICE_DETAILS* details) {
    if (details == nullptr) return;
    *details = {creationFlags, inputChannels, inputSampleRate};
}

HRESULT CVoiceCore::SetEffectChain(const XAUDIO2_EFFECT_CHAIN* effectChain) {
    // Tested before graphMutex is taken, so a call made from a mixer callback is turned away at
    // once and doesn't wait for a thread that is changing the graph.
    if (engine->OnAudioThread()) return XAUDIO2_E_INVALID_CALL;
    std::lock_guard lock(engine->graphMutex);
    if (effectChain != nullptr && effectChain->EffectCount > 0 &&
        effectChain->pEffectDescriptors == nullptr) {
        return E_INVALIDARG;
    }
    const bool empty = effectChain == nullptr || effectChain->EffectCount == 0;
    // An empty chain passes the input channels straight through; otherwise the last effect
    // decides. The result must equal the output width the voice already has, since the send
    // matrices are sized by it. A mono voice whose chain puts out stereo therefore can't have that
    // chain removed: 1 is not 2.
    const UINT32 chainOutput =
        empty ? inputChannels : effectChain->pEffectDescriptors[effectChain->EffectCount - 1].OutputChannels;
    if (chainOutput != outputChannels) return XAUDIO2_E_INVALID_CALL;
    // The new chain is built completely before the voice is touched, so a failed build leaves the
    // current one running.
    auto replacement = std::make_unique<CEffectChain>();
    const HRESULT built = replacement->Build(engine, effectChain, inputChannels, inputSampleRate);
    if (win32::FAILED(built)) return built;
    // FAudio's success code alone isn't enough; the replacement must also report that its effects
    // were locked.
    if (FAudioVoice_SetEffectChain(voice, replacement->Chain()) != 0 || !replacement->Locked()) {
        // Back to the chain the voice had.
        FAudioVoice_SetEffectChain(voice, chain->Chain());
        return XAUDIO2_E_XAPO_CREATION_FAILED;
    }
    // The chain and its slot list change together under the lock, so SetEffectParameters can't
    // pair an index from one with an effect from the other. The old chain is released here, after
    // FAudio has moved to the new one.
    std::lock_guard effectsLock(effectsMutex);
    chain = std::move(replacement);
    effects = chain->Slots();
    return S_OK;
}

HRESULT CVoiceCore::EnableEffect(UINT32 effectIndex, UINT32 operationSet) {
    SEffectSlot slot;
    // The slot's contents aren't used; the lookup serves as the bounds check on the index.
    if (!FindEffect(effectIndex, &slot)) return E_INVALIDARG;
    return FromMixer(FAudioVoice_EnableEffect(voice, effectIndex, operationSet));
}

HRESULT CVoiceCore::DisableEffect(UINT32 effectIndex, UINT32 operationSet) {
    SEffectSlot slot;
    if (!FindEffect(effectIndex, &slot)) return E_INVALIDARG;
    return FromMixer(FAudioVoice_DisableEffect(voice, effectIndex, operationSet));
}

HRESULT CVoiceCore::SetEffectParameters(UINT32 effectIndex, const void* parameters, UINT32 size,
                                        UINT32 operationSet) {
    SEffectSlot slot;
    if (!FindEffect(effectIndex, &slot) || parameters == nullptr || size == 0) return E_INVALIDARG;
    switch (slot.kind) {
        case EEffectKind::Reverb:
            if (win32::FAILED(CheckReverbParameters(parameters, size))) return E_INVALIDARG;
            break;
        case EEffectKind::Meter:
            return E_INVALIDARG;  // the meter has results only
        case EEffectKind::Hosted:
            if (!slot.hasParameters) return E_INVALIDARG;
            break;
    }
    std::lock_guard lock(effectsMutex);
    // The mutex was free since FindEffect, and a shorter chain may have been installed meanwhile,
    // so the index is checked again before the chain is asked for the effect.
    if (effectIndex >= effects.size()) return E_INVALIDARG;
    PostEffectParameters(chain->Effect(effectIndex), parameters, size, operationSet);
    // Changes made under an operation set aren't in force yet, so only immediate ones are reported
    // to the engine.
    if (operationSet == XAUDIO2_COMMIT_NOW) engine->NoteParametersCommitted();
    return S_OK;
}

HRESULT CVoiceCore::GetEffectParameters(UINT32 effectIndex, void* parameters, UINT32 size) {
    SEffectSlot slot;
    if (!FindEffect(effectIndex, &slot) || parameters == nullptr || size == 0) return E_INVALIDARG;
    switch (slot.kind) {
        case EEffectKind::Reverb:
            if (size != sizeof(XAUDIO2FX_REVERB_PARAMETERS)) return E_INVALIDARG;
            break;
        case EEffectKind::Meter: {
            if (size != sizeof(XAUDIO2FX_VOLUMEMETER_LEVELS)) return E_INVALIDARG;
            auto* levels = static_cast<XAUDIO2FX_VOLUMEMETER_LEVELS*>(parameters);
            // ChannelCount is an input here: the caller states how many floats its arrays hold,
            // and a mismatch is refused before anything is copied into them.
            if (levels->ChannelCount != slot.inputChannels) return E_INVALIDARG;
            // FAudio writes both arrays; the caller may want only one.
            std::vector<float> peaks(slot.inputChannels);
            std::vector<float> rms(slot.inputChannels);
            FAudioFXVolumeMeterLevels mixer{peaks.data(), rms.data(), slot.inputChannels};
            const HRESULT hr =
                FromMixer(FAudioVoice_GetEffectParameters(voice, effectIndex, &mixer, sizeof(mixer)));
            if (win32::FAILED(hr)) return hr;
            if (levels->pPeakLevels != nullptr) std::copy(peaks.begin(), peaks.end(), levels->pPeakLevels);
            if (levels->pRMSLevels != nullptr) std::copy(rms.begin(), rms.end(), levels->pRMSLevels);
            return S_OK;
        }
        case EEffectKind::Hosted:
            if (!slot.hasParameters) return E_INVALIDARG;
            break;
    }
    return FromMixer(FAudioVoice_GetEffectParameters(voice, effectIndex, parameters, size));
}

HRESULT CVoiceCore::SetVolume(float volume, UINT32 operationSet) {
    if (!IsValidLevel(volume)) return E_INVALIDARG;
    return FromMixer(FAudioVoice_SetVolume(voice, volume, operationSet));
}

void CVoiceCore::GetVolume(float* volume) {
    if (volume != nullptr) FAudioVoice_GetVolume(voice, volume);
}

HRESULT CVoiceCore::SetChannelVolumes(UINT32 channels, const float* volumes, UINT32 operationSet) {
    if (channels != outputChannels || volumes == nullptr) return E_INVALIDARG;
    if (!std::all_of(volumes, volumes + channels, IsValidLevel)) return E_INVALIDARG;
    return FromMixer(FAudioVoice_SetChannelVolumes(voice, channels, volumes, operationSet));
}

void CVoiceCore::GetChannelVolumes(UINT32 channels, float* volumes) {
    // There is no result to return, so on a wrong channel count the caller's array is left as it
    // was.
    if (channels == outputChannels && volumes != nullptr)
        FAudioVoice_GetChannelVolumes(voice, channels, volumes);
}

HRESULT CVoiceCore::SetOutputMatrix(IXAudio2Voice* destination, UINT32 sourceChannels,
                                    UINT32 destinationChannels, const float* matrix, UINT32 operationSet) {
    CVoiceCore* target = FindSend(destination);
    if (target == nullptr || matrix == nullptr || sourceChannels != outputChannels ||
        destinationChannels != target->inputChannels) {
        return E_INVALIDARG;
    }
    // Reads the full matrix, for example 2 x 6 = 12 levels, which is why both channel counts are
    // matched against the voices first.
    if (!std::all_of(matrix, matrix + std::size_t{sourceChannels} * destinationChannels, IsValidLevel)) {
        return E_INVALIDARG;
    }
    return FromMixer(FAudioVoice_SetOutputMatrix(voice, target->voice, sourceChannels, destinationChannels,
                                                 matrix, operationSet));
}

void CVoiceCore::GetOutputMatrix(IXAudio2Voice* destination, UINT32 sourceChannels,
                                 UINT32 destinationChannels, float* matrix) {
    CVoiceCore* target = FindSend(destination);
    if (target == nullptr || matrix == nullptr || sourceChannels != outputChannels ||
        destinationChannels != target->inputChannels) {
        return;
    }
    FAudioVoice_GetOutputMatrix(voice, target->voice, sourceChannels, destinationChannels, matrix);
}

void CVoiceCore::DestroyVoice() {
    engine->Destroy(this);
}

HRESULT CVoiceCore::Start(UINT32 flags, UINT32 operationSet) {
    if (flags != 0) return E_INVALIDARG;
    return FromMixer(FAudioSourceVoice_Start(voice, 0, operationSet));
}

HRESULT CVoiceCore::Stop(UINT32 flags, UINT32 operationSet) {
    // Play-tails is the one flag accepted; every other bit is refused.
    if ((flags & ~XAUDIO2_PLAY_TAILS) != 0) return E_INVALIDARG;
    return FromMixer(FAudioSourceVoice_Stop(voice, flags, operationSet));
}

HRESULT CVoiceCore::SubmitSourceBuffer(const XAUDIO2_BUFFER* buffer, const XAUDIO2_BUFFER_WMA* wma) {
    // This check comes first because the code below dereferences buffer, and SubmitDecoded
    // dereferences wma, with no null tests of their own.
    const HRESULT checked = CheckSourceBuffer(format, buffer, wma);
    if (win32::FAILED(checked)) return checked;
    FAudioVoiceState state;
    FAudioSourceVoice_GetState(voice, &state, FAUDIO_VOICE_NOSAMPLESPLAYED);
    // Asked before decoding, so a full queue costs no decoding work and takes no kept entry.
    if (state.BuffersQueued >= XAUDIO2_MAX_QUEUED_BUFFERS) return XAUDIO2_E_INVALID_CALL;

    const XAUDIO2_BUFFER& b = *buffer;
    if (!IsDecoded()) {
        const FAudioBuffer queued{b.Flags,     b.AudioBytes, b.pAudioData, b.PlayBegin, b.PlayLength,
                                  b.LoopBegin, b.LoopLength, b.LoopCount,  b.pContext};
        return FromMixer(FAudioSourceVoice_SubmitSourceBuffer(voice, &queued, nullptr));
    }
    return SubmitDecoded(b, wma);
}

// Decodes on the calling thread into float frames owned by a table entry, then queues those frames
// under a sequence number. The entry holds the frames and the caller's context until OnBufferEnd,
// a failed submission or Recycle hands it back to the engine.
HRESULT CVoiceCore::SubmitDecoded(const XAUDIO2_BUFFER& b, const XAUDIO2_BUFFER_WMA* wma) {
    // A played buffer's entry and frames when one is kept, else new ones.
    DecodedTable::node_type entry = engine->TakeDecoded();
    if (entry.empty()) {
        engine->MakeDecoded();
        entry = engine->TakeDecoded();
        // Still empty after MakeDecoded, so there is no storage to decode into.
        if (entry.empty()) return win32::E_OUTOFMEMORY;
    }
    SDecodedBuffer* decoded = entry.mapped().get();
    decoded->context = b.pContext;
    decoded->decodeFailed = false;
    FAudioBuffer queued{};
    queued.Flags = b.Flags;
    if (format.kind == ESampleKind::Adpcm) {
        {
            std::lock_guard lock(decodeMutex);
            decoded->decodeFailed = !DecodeAdpcm(format, b.pAudioData, b.AudioBytes, &decoded->frames);
        }
        // The ADPCM data is decoded from its start, so play and loop positions, counted in frames,
        // carry over unchanged.
        queued.PlayBegin = b.PlayBegin;
        queued.PlayLength = b.PlayLength;
        queued.LoopBegin = b.LoopBegin;
        queued.LoopLength = b.LoopLength;
        queued.LoopCount = b.LoopCount;
    } else if (!CWmaDecoder::TableFitsPackets(*wma, format.channels)) {
        // Refused like a corrupt packet (an error, then silence) without sizing anything by the table.
        decoded->decodeFailed = true;
        // One silent frame, two floats for stereo. With the play region left at zero the buffer
        // still starts, reports its error and ends in its turn.
        decoded->frames.assign(format.channels, 0.0f);
    } else {
        // xWMA: the packets the play region needs.
        const UINT32 frameBytes = format.channels * 2;
        // Entry n is the decoded size, in 16-bit PCM bytes, of packets 0 to n together. The two
        // walks below have no bound of their own: they stay inside the table only if playBegin is
        // below totalFrames and playEnd doesn't exceed it.
        const UINT32* table = wma->pDecodedPacketCumulativeBytes;
        const UINT32 totalFrames = table[wma->PacketCount - 1] / frameBytes;
        const UINT32 playBegin = b.PlayBegin;
        const UINT32 playEnd = b.PlayLength == 0 ? totalFrames : b.PlayBegin + b.PlayLength;
        // Stereo example: the table 8192, 16384, 24576 means 2048, 4096 and 6144 frames. Playing
        // 2000 frames from 3000 gives playEnd 5000, first 1 and last 2. Decoding starts at frame
        // 2048, so the queued region begins at 952 and is 2000 long.
        UINT32 first = 0;
        while (table[first] / frameBytes <= playBegin) ++first;
        UINT32 last = first;
        while (table[last] / frameBytes < playEnd) ++last;
        const UINT32 startFrame = first == 0 ? 0 : table[first - 1] / frameBytes;
        {
            std::lock_guard lock(decodeMutex);
            // Decoder state runs on from one buffer to the next within a stream. It restarts when
            // playback begins partway into the buffer, or when the previous buffer ended its
            // stream or a flush came between.
            decoded->decodeFailed =
                !wmaDecoder->Decode(b, *wma, first, last, playBegin > 0 || wmaRestartNext, &decoded->frames);
            wmaRestartNext = (b.Flags & XAUDIO2_END_OF_STREAM) != 0;
        }
        queued.PlayBegin = playBegin - startFrame;
        queued.PlayLength = playEnd - playBegin;
    }
    queued.AudioBytes = static_cast<std::uint32_t>(decoded->frames.size() * sizeof(float));
    queued.pAudioData = reinterpret_cast<const std::uint8_t*>(decoded->frames.data());
    std::uintptr_t sequence;
    {
        std::lock_guard lock(decodedMutex);
        // A fresh number for each submission keeps entries apart even when the caller queues the
        // same context twice.
        sequence = ++decodedSequence;
        entry.key() = sequence;
        // The entry must be in the table before FAudio gets the buffer, because the audio thread
        // may call OnBufferStart at once. Moving the node leaves the frames where they are, so
        // pAudioData stays valid.
        decodedBuffers.insert(std::move(entry));
    }
    queued.pContext = reinterpret_cast<void*>(sequence);
    // Called with decodedMutex released: the callbacks take that mutex from inside the mixer, and
    // holding it here could deadlock against them.
    const HRESULT hr = FromMixer(FAudioSourceVoice_SubmitSourceBuffer(voice, &queued, nullptr));
    if (win32::FAILED(hr)) {
        std::lock_guard lock(decodedMutex);
        // A refused buffer gets no OnBufferEnd, so its entry is taken back here. It is looked up
        // afresh by number because the lock was let go in between.
        auto found = decodedBuffers.find(sequence);
        if (found != decodedBuffers.end()) engine->KeepDecoded(decodedBuffers.extract(found));
    }
    return hr;
}

HRESULT CVoiceCore::FlushSourceBuffers() {
    {
        std::lock_guard lock(decodeMutex);
        // Whatever is queued after a flush doesn't follow on from the dropped data, so the decoder
        // starts anew.
        wmaRestartNext = true;
    }
    return FromMixer(FAudioSourceVoice_FlushSourceBuffers(voice));
}

void CVoiceCore::GetState(XAUDIO2_VOICE_STATE* state) {
    if (state == nullptr) return;
    FAudioVoiceState mixer;
    FAudioSourceVoice_GetState(voice, &mixer, 0);
    // The mixer knows a decoded buffer by its sequence number, which must be turned back into the
    // caller's context, or null once the entry is gone.
    state->pCurrentBufferContext = IsDecoded() ? DecodedContext(this, mixer.pCurrentBufferContext, nullptr)
                                               : mixer.pCurrentBufferContext;
    state->BuffersQueued = mixer.BuffersQueued;
    state->SamplesPlayed = mixer.SamplesPlayed;
}

HRESULT CVoiceCore::SetFrequencyRatio(float ratio, UINT32 operationSet) {
    // NaN has to be caught here, as std::clamp would let it through: its comparisons with both
    // limits are false.
    if (std::isnan(ratio)) return E_INVALIDARG;
    if ((creationFlags & XAUDIO2_VOICE_NOPITCH) != 0) return XAUDIO2_E_INVALID_CALL;
    // Out-of-range ratios are pulled to the nearest limit and not refused: with maxFrequencyRatio
    // at 2.0, a request for 5.0 plays at 2.0.
    ratio = std::clamp(ratio, XAUDIO2_MIN_FREQ_RATIO, maxFrequencyRatio);
    return FromMixer(FAudioSourceVoice_SetFrequencyRatio(voice, ratio, operationSet));
}

}  // namespace xaudio2
