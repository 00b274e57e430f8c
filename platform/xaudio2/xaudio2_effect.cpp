// Effect chains: the built-in reverb and volume meter (FAudio's), and the host that lets the mixer run
// effects written against IXAPO.
#include "platform/xaudio2/xaudio2_local.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <FAudioFX.h>

#include "platform/win32/win32_com.h"

namespace xaudio2 {

namespace {

using win32::E_INVALIDARG;
using win32::S_OK;

// The host casts or copies bytes between these pairs of types, so their sizes must agree. The
// asserts compare sizes only; the order of the fields has to match as well.
static_assert(sizeof(FAPORegistrationProperties) == sizeof(XAPO_REGISTRATION_PROPERTIES));
static_assert(sizeof(FAudioFXReverbParameters) == sizeof(XAUDIO2FX_REVERB_PARAMETERS));
static_assert(sizeof(FAudioFXReverbI3DL2Parameters) == sizeof(XAUDIO2FX_REVERB_I3DL2_PARAMETERS));
static_assert(sizeof(FAudioWaveFormatEx) == sizeof(WAVEFORMATEX));

// Size of the local arrays that translate buffer lists for an IXAPO. HostLockForProcess refuses
// larger counts, so the clamp in HostProcess cuts nothing from a chain that locked.
constexpr std::size_t kMaxEffectBuffers = 4;
constexpr std::size_t kReservedParameterBlocks = 8;
// The bytes a kept block has room for from its host's making: the largest block the game posts, the
// native reverb's, fits.
constexpr std::size_t kReservedParameterBytes = 64;

// What FAudio holds for every effect of a chain: its function table first, so that the table's address is
// the effect. It runs either an IXAPO (the sound library's effects) or one of FAudio's own effects, and it
// hands parameter blocks to the effect itself (FAudio keeps the last block of every effect past the
// voice's end).
struct SEffectHost {
    FAPO functions;
    std::atomic<std::int32_t> references;
    CEngine* engine;
    // The host owns one reference to each of these three that is set, and HostRelease gives it
    // back. Either xapo or inner is set while the host is in use, and the forwarding functions
    // choose by testing inner.
    IXAPO* xapo;                  // or
    IXAPOParameters* parameters;  //   with its parameters interface (may be null)
    FAPO* inner;                  // FAudio's effect
    // Channel count of the locked output, which tells HostProcess how many floats a frame holds.
    // It stays 0 for FAudio's own effects, whose output is not scanned.
    UINT32 outputChannels;
    // Result of the last LockForProcess, or S_OK before the first one; CEffectChain::Locked reads
    // it.
    HRESULT lockResult;

    // Parameter blocks on their way to the effect, in call order; the pass start makes committed ones
    // due, and Process delivers due ones before it runs.
    struct SBlock {
        std::vector<BYTE> bytes;
        UINT32 operationSet;
        bool committed;
        bool due;
    };
    // Guards both blocks and spare: callers post and commit while the audio thread may be
    // delivering.
    std::mutex blocksMutex;
    std::vector<SBlock> blocks;
    // The storage of delivered blocks, reused by later ones: steady posting allocates nothing.
    std::vector<std::vector<BYTE>> spare;
};

// Valid only because functions is the first member, so the FAPO pointer that FAudio hands back is
// also the address of the host.
SEffectHost* Host(void* effect) {
    return static_cast<SEffectHost*>(effect);
}

// Copies memory the effect handed out (CoTaskMemAlloc) into memory FAudio frees (the engine's allocator).
template <class T>
T* ToMixerMemory(const void* source, std::size_t size) {
    void* copy = MixerMalloc(size);
    if (copy != nullptr) std::memcpy(copy, source, size);
    return static_cast<T*>(copy);
}

// For plain PCM cbSize is ignored. Other formats carry cbSize further bytes after the structure,
// so a cbSize of 22 copies 22 bytes more than the fixed part.
std::size_t FormatSize(const WAVEFORMATEX* format) {
    return format->wFormatTag == WAVE_FORMAT_PCM ? sizeof(WAVEFORMATEX)
                                                 : sizeof(WAVEFORMATEX) + format->cbSize;
}

std::int32_t HostAddRef(void* effect) {
    return ++Host(effect)->references;
}

// Hosts whose effects were released, made again for later chains with their parameter storage: the
// sound effects of a running game each bring a filter, and their hosts allocate nothing once the first
// few were made. Any engine's chains take them.
class CSpareHosts {
public:
    static constexpr std::size_t kKept = 128;

    // Reserving here fixes the room once: Keep compares against the capacity, so its push_back
    // never has to grow the vector.
    CSpareHosts() { hosts.reserve(kKept); }
    ~CSpareHosts() {
        for (SEffectHost* host : hosts) delete host;
    }

    // Null when none is kept.
    SEffectHost* Take() {
        std::lock_guard lock(mutex);
        if (hosts.empty()) return nullptr;
        SEffectHost* host = hosts.back();
        hosts.pop_back();
        return host;
    }
    std::size_t Count() {
        std::lock_guard lock(mutex);
        return hosts.size();
    }
    // Keeps the host, or deletes it once the room is full.
    void Keep(SEffectHost* host) {
        {
            std::lock_guard lock(mutex);
            if (hosts.size() < hosts.capacity()) {
                hosts.push_back(host);
                return;
            }
        }
        delete host;
    }

private:
    std::mutex mutex;
    std::vector<SEffectHost*> hosts;
};

// One pool for the process, made on first use. Initialisation of a local static is thread-safe,
// and the pool's own mutex covers everything after that.
CSpareHosts& SpareHosts() {
    static CSpareHosts spare;
    return spare;
}

// The decrement is atomic and its result is kept, so exactly one caller sees zero and takes the
// host apart. The host itself is not deleted here but goes back to the pool with its parameter
// storage.
std::int32_t HostRelease(void* effect) {
    SEffectHost* host = Host(effect);
    const std::int32_t left = --host->references;
    if (left == 0) {
        // Has to come while host->engine is still set; it undoes the AddEffectHost of HostEffect.
        host->engine->RemoveEffectHost(&host->functions);
        if (host->inner != nullptr) host->inner->Release(host->inner);
        if (host->parameters != nullptr) host->parameters->Release();
        if (host->xapo != nullptr) host->xapo->Release();
        host->inner = nullptr;
        host->parameters = nullptr;
        host->xapo = nullptr;
        host->engine = nullptr;
        {
            std::lock_guard lock(host->blocksMutex);
            for (SEffectHost::SBlock& block : host->blocks) {
                // Blocks that were never delivered are dropped, but their storage is kept as long
                // as spare has room without growing.
                if (host->spare.size() < host->spare.capacity()) host->spare.push_back(std::move(block.bytes));
            }
            host->blocks.clear();
        }
        // Must be the last use of host: once it is in the pool another thread may take it, and a
        // full pool deletes it.
        SpareHosts().Keep(host);
    }
    return left;
}

// Two allocators meet here. The effect's copy comes from CoTaskMemAlloc and is freed here even if
// the second copy fails; the copy handed out comes from the mixer's allocator, because FAudio
// frees it with that.
std::uint32_t HostGetRegistrationProperties(void* effect, FAPORegistrationProperties** properties) {
    SEffectHost* host = Host(effect);
    if (host->inner != nullptr) return host->inner->GetRegistrationProperties(host->inner, properties);
    XAPO_REGISTRATION_PROPERTIES* own = nullptr;
    const HRESULT hr = host->xapo->GetRegistrationProperties(&own);
    if (win32::FAILED(hr) || own == nullptr)
        return static_cast<std::uint32_t>(win32::FAILED(hr) ? hr : win32::E_FAIL);
    *properties = ToMixerMemory<FAPORegistrationProperties>(own, sizeof(*own));
    win32::CoTaskMemFree(own);
    return *properties != nullptr ? 0 : static_cast<std::uint32_t>(win32::E_OUTOFMEMORY);
}

// Passes the effect's result through unchanged and moves a suggested format, if there is one, into
// mixer memory. The suggestion is freed whether or not the caller wanted it.
std::uint32_t HandOverSuggestion(HRESULT hr, WAVEFORMATEX* suggestion, FAudioWaveFormatEx** out) {
    if (suggestion != nullptr) {
        if (out != nullptr) *out = ToMixerMemory<FAudioWaveFormatEx>(suggestion, FormatSize(suggestion));
        win32::CoTaskMemFree(suggestion);
    }
    return static_cast<std::uint32_t>(hr);
}

std::uint32_t HostIsInputFormatSupported(void* effect, const FAudioWaveFormatEx* outputFormat,
                                         const FAudioWaveFormatEx* requestedInput,
                                         FAudioWaveFormatEx** supported) {
    SEffectHost* host = Host(effect);
    if (host->inner != nullptr) {
        return host->inner->IsInputFormatSupported(host->inner, outputFormat, requestedInput, supported);
    }
    // The effect is asked for a suggestion only when FAudio gave a place to put one.
    WAVEFORMATEX* suggestion = nullptr;
    const HRESULT hr = host->xapo->IsInputFormatSupported(
        reinterpret_cast<const WAVEFORMATEX*>(outputFormat),
        reinterpret_cast<const WAVEFORMATEX*>(requestedInput), supported != nullptr ? &suggestion : nullptr);
    return HandOverSuggestion(hr, suggestion, supported);
}

std::uint32_t HostIsOutputFormatSupported(void* effect, const FAudioWaveFormatEx* inputFormat,
                                          const FAudioWaveFormatEx* requestedOutput,
                                          FAudioWaveFormatEx** supported) {
    SEffectHost* host = Host(effect);
    if (host->inner != nullptr) {
        return host->inner->IsOutputFormatSupported(host->inner, inputFormat, requestedOutput, supported);
    }
    WAVEFORMATEX* suggestion = nullptr;
    const HRESULT hr = host->xapo->IsOutputFormatSupported(
        reinterpret_cast<const WAVEFORMATEX*>(inputFormat),
        reinterpret_cast<const WAVEFORMATEX*>(requestedOutput), supported != nullptr ? &suggestion : nullptr);
    return HandOverSuggestion(hr, suggestion, supported);
}

std::uint32_t HostInitialize(void* effect, const void* data, std::uint32_t size) {
    SEffectHost* host = Host(effect);
    if (host->inner != nullptr) return host->inner->Initialize(host->inner, data, size);
    return static_cast<std::uint32_t>(host->xapo->Initialize(data, size));
}

void HostReset(void* effect) {
    SEffectHost* host = Host(effect);
    if (host->inner != nullptr) {
        host->inner->Reset(host->inner);
    } else {
        host->xapo->Reset();
    }
}

// Every path stores its result in lockResult before returning it, so that CEffectChain::Locked can
// later tell whether some effect of the chain refused its formats.
std::uint32_t HostLockForProcess(void* effect, std::uint32_t inputCount,
                                 const FAPOLockForProcessBufferParameters* inputs, std::uint32_t outputCount,
                                 const FAPOLockForProcessBufferParameters* outputs) {
    SEffectHost* host = Host(effect);
    if (host->inner != nullptr) {
        host->lockResult = static_cast<HRESULT>(
            host->inner->LockForProcess(host->inner, inputCount, inputs, outputCount, outputs));
        return static_cast<std::uint32_t>(host->lockResult);
    }
    if (inputCount > kMaxEffectBuffers || outputCount > kMaxEffectBuffers) {
        host->lockResult = XAPO_E_FORMAT_UNSUPPORTED;
        return static_cast<std::uint32_t>(host->lockResult);
    }
    std::array<XAPO_LOCKFORPROCESS_BUFFER_PARAMETERS, kMaxEffectBuffers> in{};
    std::array<XAPO_LOCKFORPROCESS_BUFFER_PARAMETERS, kMaxEffectBuffers> out{};
    for (std::uint32_t i = 0; i < inputCount; ++i) {
        in[i] = {reinterpret_cast<const WAVEFORMATEX*>(inputs[i].pFormat), inputs[i].MaxFrameCount};
    }
    for (std::uint32_t i = 0; i < outputCount; ++i) {
        out[i] = {reinterpret_cast<const WAVEFORMATEX*>(outputs[i].pFormat), outputs[i].MaxFrameCount};
    }
    // The output format decides the channel count. The input's count stands in when no output
    // format is given.
    if (outputCount > 0 && outputs[0].pFormat != nullptr) {
        host->outputChannels = outputs[0].pFormat->nChannels;
    } else if (inputCount > 0 && inputs[0].pFormat != nullptr) {
        host->outputChannels = inputs[0].pFormat->nChannels;
    }
    host->lockResult = host->xapo->LockForProcess(inputCount, in.data(), outputCount, out.data());
    return static_cast<std::uint32_t>(host->lockResult);
}

void HostUnlockForProcess(void* effect) {
    SEffectHost* host = Host(effect);
    if (host->inner != nullptr) {
        host->inner->UnlockForProcess(host->inner);
    } else {
        host->xapo->UnlockForProcess();
    }
}

// Runs at the start of HostProcess. The lock is held across the SetParameters calls, so a thread
// that posts meanwhile waits until the due blocks have been handed over.
void DeliverParameters(SEffectHost* host) {
    std::lock_guard lock(host->blocksMutex);
    // Due blocks always form the front of the queue, because MakeEffectParametersDue stops at the
    // first uncommitted block and new ones are appended behind. The first block that is not due
    // therefore ends the range.
    auto due = std::find_if(host->blocks.begin(), host->blocks.end(), [](const auto& b) { return !b.due; });
    for (auto block = host->blocks.begin(); block != due; ++block) {
        const auto size = static_cast<std::uint32_t>(block->bytes.size());
        if (host->inner != nullptr) {
            host->inner->SetParameters(host->inner, block->bytes.data(), size);
        } else {
            host->parameters->SetParameters(block->bytes.data(), size);
        }
        // Moving the bytes keeps their capacity, so the next PostEffectParameters can fill this
        // storage without allocating.
        host->spare.push_back(std::move(block->bytes));
    }
    host->blocks.erase(host->blocks.begin(), due);
}

// A NaN or an infinity would poison every voice mixed after it, so none leaves an effect.
void ClearNonFinite(float* samples, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (!std::isfinite(samples[i])) samples[i] = 0.0f;
    }
}

void HostProcess(void* effect, std::uint32_t inputCount, const FAPOProcessBufferParameters* inputs,
                 std::uint32_t outputCount, FAPOProcessBufferParameters* outputs, std::int32_t enabled) {
    SEffectHost* host = Host(effect);
    // Done before the branch and whatever enabled says, so both kinds of effect get their
    // parameters in this pass even while switched off.
    DeliverParameters(host);
    if (host->inner != nullptr) {
        host->inner->Process(host->inner, inputCount, inputs, outputCount, outputs, enabled);
        return;
    }
    inputCount = std::min<std::uint32_t>(inputCount, kMaxEffectBuffers);
    outputCount = std::min<std::uint32_t>(outputCount, kMaxEffectBuffers);
    std::array<XAPO_PROCESS_BUFFER_PARAMETERS, kMaxEffectBuffers> in{};
    std::array<XAPO_PROCESS_BUFFER_PARAMETERS, kMaxEffectBuffers> out{};
    for (std::uint32_t i = 0; i < inputCount; ++i) {
        in[i] = {inputs[i].pBuffer, static_cast<XAPO_BUFFER_FLAGS>(inputs[i].BufferFlags),
                 inputs[i].ValidFrameCount};
    }
    // The effect reports its flags and frame counts in these local copies, which is why they are
    // written back to FAudio's structures after Process.
    for (std::uint32_t i = 0; i < outputCount; ++i) {
        out[i] = {outputs[i].pBuffer, static_cast<XAPO_BUFFER_FLAGS>(outputs[i].BufferFlags),
                  outputs[i].ValidFrameCount};
    }
    host->xapo->Process(inputCount, in.data(), outputCount, out.data(), enabled);
    for (std::uint32_t i = 0; i < outputCount; ++i) {
        outputs[i].BufferFlags =
            out[i].BufferFlags == XAPO_BUFFER_VALID ? FAPO_BUFFER_VALID : FAPO_BUFFER_SILENT;
        outputs[i].ValidFrameCount = out[i].ValidFrameCount;
        // The scan covers the valid frames only: 480 stereo frames are 960 floats. The channel
        // count is the one remembered from the lock.
        if (outputs[i].pBuffer != nullptr) {
            ClearNonFinite(static_cast<float*>(outputs[i].pBuffer),
                           std::size_t{outputs[i].ValidFrameCount} * host->outputChannels);
        }
    }
}

std::uint32_t HostCalcInputFrames(void* effect, std::uint32_t frames) {
    SEffectHost* host = Host(effect);
    return host->inner != nullptr ? host->inner->CalcInputFrames(host->inner, frames)
                                  : host->xapo->CalcInputFrames(frames);
}

std::uint32_t HostCalcOutputFrames(void* effect, std::uint32_t frames) {
    SEffectHost* host = Host(effect);
    return host->inner != nullptr ? host->inner->CalcOutputFrames(host->inner, frames)
                                  : host->xapo->CalcOutputFrames(frames);
}

// FAudio never sends parameters itself: they travel through the blocks above.
void HostSetParameters(void*, const void*, std::uint32_t) {}

// Reads what the effect holds now. A block still waiting in the queue does not show until a pass
// has delivered it, and an effect without a parameters interface leaves the caller's memory
// untouched.
void HostGetParameters(void* effect, void* parameters, std::uint32_t size) {
    SEffectHost* host = Host(effect);
    if (host->inner != nullptr) {
        host->inner->GetParameters(host->inner, parameters, size);
    } else if (host->parameters != nullptr) {
        host->parameters->GetParameters(parameters, size);
    }
}

// The function table is filled by position, so its order must follow FAPO's members. The count
// starts at 1, a reference that belongs to whoever asked for the host.
SEffectHost* NewHost(CEngine* engine, IXAPO* xapo, IXAPOParameters* parameters, FAPO* inner) {
    auto* host = new SEffectHost{
        {HostAddRef, HostRelease, HostGetRegistrationProperties, HostIsInputFormatSupported,
         HostIsOutputFormatSupported, HostInitialize, HostReset, HostLockForProcess, HostUnlockForProcess,
         HostProcess, HostCalcInputFrames, HostCalcOutputFrames, HostSetParameters, HostGetParameters},
        1,
        engine,
        xapo,
        parameters,
        inner,
        0,
        S_OK,
        {},
        {},
        {}};
    // Room for a few blocks of different operation sets in flight, so that a late pass does not make
    // the queue grow while the game runs, and storage for their bytes, so that the first posts find it.
    host->blocks.reserve(kReservedParameterBlocks);
    // spare gets its own room first, then eight empty vectors with 64 bytes each, so the storage
    // is in place before the first post.
    host->spare.reserve(kReservedParameterBlocks);
    for (std::size_t i = 0; i < kReservedParameterBlocks; ++i) {
        host->spare.emplace_back();
        host->spare.back().reserve(kReservedParameterBytes);
    }
    return host;
}

// Takes over the caller's references to xapo and parameters without adding any, but adds one to
// inner, because the CBuiltinEffect it comes from keeps its own. The caller gets one reference to
// the host, which Release on the returned FAPO gives back.
FAPO* HostEffect(CEngine* engine, IXAPO* xapo, IXAPOParameters* parameters, FAPO* inner) {
    SEffectHost* host = SpareHosts().Take();
    // A pooled host needs no work on its queue: HostRelease emptied it. Any field added to
    // SEffectHost must be reset here as well as set in NewHost, or it keeps its value from the
    // previous effect.
    if (host != nullptr) {
        host->references = 1;
        host->engine = engine;
        host->xapo = xapo;
        host->parameters = parameters;
        host->inner = inner;
        host->outputChannels = 0;
        host->lockResult = S_OK;
    } else {
        host = NewHost(engine, xapo, parameters, inner);
    }
    if (inner != nullptr) inner->AddRef(inner);
    engine->AddEffectHost(&host->functions);
    return &host->functions;
}

// The formats voices run effects in: 32-bit float at the voice's rate.
WAVEFORMATEX FloatFormat(UINT32 channels, UINT32 rate) {
    // Four bytes a sample: two channels give a frame of 8 bytes, and at 48000 Hz 384000 bytes a
    // second.
    const WORD align = static_cast<WORD>(channels * 4);
    return {WAVE_FORMAT_IEEE_FLOAT, static_cast<WORD>(channels), rate, rate * align, align, 32, 0};
}

// A failure a test set for the class the effect is registered under.
HRESULT InjectedFailure(IXAPO* effect) {
    XAPO_REGISTRATION_PROPERTIES* properties = nullptr;
    // An effect that cannot name its class matches no injected failure and passes.
    if (win32::FAILED(effect->GetRegistrationProperties(&properties)) || properties == nullptr) return S_OK;
    const win32::CLSID classId = properties->clsid;
    win32::CoTaskMemFree(properties);
    return TakeCreationFailure(ECreation::Effect, &classId);
}

// Also refuses NaN, for which both comparisons are false.
bool InRange(float value, float low, float high) {
    return value >= low && value <= high;
}

}  // namespace

// Both effects are created with the mixer's allocator functions, so their memory comes from the
// same place as the rest of the mixer's. Any failure is reported as out of memory, and *effect is
// written only on success.
HRESULT CBuiltinEffect::Create(EEffectKind kind, CBuiltinEffect** effect) {
    FAPO* created = nullptr;
    const std::uint32_t result =
        kind == EEffectKind::Reverb
            ? FAudioCreateReverbWithCustomAllocatorEXT(&created, 0, &MixerMalloc, &MixerFree, &MixerRealloc)
            : FAudioCreateVolumeMeterWithCustomAllocatorEXT(&created, 0, &MixerMalloc, &MixerFree,
                                                            &MixerRealloc);
    if (result != 0 || created == nullptr) return win32::E_OUTOFMEMORY;
    *effect = new CBuiltinEffect(kind, created);
    return S_OK;
}

// Gives back only this object's reference. Hosts added their own, so a chain can go on running the
// FAudio effect after the program has released this object.
CBuiltinEffect::~CBuiltinEffect() {
    effect->Release(effect);
}

// Answers to IUnknown alone. CEffectChain::Build recognises these effects by dynamic_cast before
// it would ask for IXAPO.
HRESULT CBuiltinEffect::QueryInterface(const win32::IID& iid, void** object) {
    if (object == nullptr) return win32::E_POINTER;
    if (!win32::IsEqualGUID(iid, IID_IUnknown)) {
        *object = nullptr;
        return win32::E_NOINTERFACE;
    }
    AddRef();
    *object = static_cast<win32::IUnknown*>(this);
    return S_OK;
}

win32::ULONG CBuiltinEffect::AddRef() {
    return ++references;
}

win32::ULONG CBuiltinEffect::Release() {
    // The count is copied first, because the object may be gone by the return.
    const win32::ULONG left = --references;
    if (left == 0) delete this;
    return left;
}

// Queues a copy of the block, so the caller's memory is free again on return. The block reaches
// the effect in three steps: it is committed (at once for XAUDIO2_COMMIT_NOW), made due, and
// delivered by HostProcess.
void PostEffectParameters(FAPO* effect, const void* parameters, UINT32 size, UINT32 operationSet) {
    SEffectHost* host = Host(effect);
    const auto* bytes = static_cast<const BYTE*>(parameters);
    const bool committed = operationSet == XAUDIO2_COMMIT_NOW;
    std::lock_guard lock(host->blocksMutex);
    // A block replaces the whole parameter set, so a newer one in the same state as the block still waiting
    // at the end of the queue takes its place (an immediate one even when the pass start already made that
    // block due): however long a pass is late, the queue does not grow, nor allocate, with what is posted
    // meanwhile.
    if (!host->blocks.empty()) {
        SEffectHost::SBlock& last = host->blocks.back();
        // The operation set alone does not settle it: a block of set 5 that is already committed
        // must not be overwritten by a new post for set 5, which still waits for its own commit.
        const bool sameState = last.operationSet == operationSet && last.committed == committed;
        if (sameState && (!last.due || operationSet == XAUDIO2_COMMIT_NOW)) {
            last.bytes.assign(bytes, bytes + size);
            return;
        }
    }
    std::vector<BYTE> storage;
    // Storage of an earlier block is reused if there is some; assign then allocates only when the
    // new block is larger than that storage's capacity.
    if (!host->spare.empty()) {
        storage = std::move(host->spare.back());
        host->spare.pop_back();
    }
    storage.assign(bytes, bytes + size);
    host->blocks.push_back({std::move(storage), operationSet, committed, false});
}

// Fills the pool up to count, at most kKept. With 10 hosts kept, a count of 200 makes 118 more.
void ReserveEffectHosts(std::size_t count) {
    CSpareHosts& spare = SpareHosts();
    for (std::size_t kept = spare.Count(); kept < std::min(count, CSpareHosts::kKept); ++kept) {
        SEffectHost* host = NewHost(nullptr, nullptr, nullptr, nullptr);
        // No chain owns a pooled host, so it starts without references; HostEffect sets the count
        // to 1 when it is taken.
        host->references = 0;
        spare.Keep(host);
    }
}

// Returns whether the queue holds any committed block, including those committed by earlier calls
// or at posting, not just whether this call changed something.
bool CommitEffectParameters(FAPO* effect, UINT32 operationSet) {
    SEffectHost* host = Host(effect);
    std::lock_guard lock(host->blocksMutex);
    bool any = false;
    for (auto& block : host->blocks) {
        if (operationSet == XAUDIO2_COMMIT_ALL || block.operationSet == operationSet) block.committed = true;
        any = any || block.committed;
    }
    return any;
}

void MakeEffectParametersDue(FAPO* effect) {
    SEffectHost* host = Host(effect);
    std::lock_guard lock(host->blocksMutex);
    // Blocks keep their call order: a block is due once it and every block before it were committed.
    for (auto& block : host->blocks) {
        // An immediate block posted behind an uncommitted one waits too: with set 1 uncommitted at
        // the front and a XAUDIO2_COMMIT_NOW block after it, neither becomes due until set 1 is
        // committed.
        if (!block.committed) break;
        block.due = true;
    }
}

CEffectChain::~CEffectChain() {
    Clear();
}

void CEffectChain::Reserve(std::size_t effects) {
    descriptors.reserve(effects);
    slots.reserve(effects);
}

// Releases the one reference each descriptor holds. chain is reset as well, because it points into
// the descriptors vector.
void CEffectChain::Clear() {
    for (FAudioEffectDescriptor& descriptor : descriptors) descriptor.pEffect->Release(descriptor.pEffect);
    descriptors.clear();
    slots.clear();
    chain = {};
}

// True when no effect's last lock failed. An empty chain passes, and so does a host that has not
// been locked yet, since lockResult starts as S_OK.
bool CEffectChain::Locked() const {
    return std::all_of(descriptors.begin(), descriptors.end(),
                       [](const auto& d) { return win32::SUCCEEDED(Host(d.pEffect)->lockResult); });
}

// Turns the caller's descriptors into hosted effects, checking each against the channel count the
// one before it leaves. An absent or empty chain succeeds and adds nothing. On failure chain is
// not set, and the effects already added stay in descriptors until Clear or the destructor
// releases them.
HRESULT CEffectChain::Build(CEngine* engine, const XAUDIO2_EFFECT_CHAIN* source, UINT32 inputChannels,
                            UINT32 sampleRate) {
    if (source == nullptr || source->EffectCount == 0) return S_OK;
    if (source->pEffectDescriptors == nullptr) return E_INVALIDARG;
    // Channels entering the current effect. A stereo voice whose first effect puts out 6 channels
    // gives the second effect 6 to work on.
    UINT32 channels = inputChannels;
    for (UINT32 i = 0; i < source->EffectCount; ++i) {
        const XAUDIO2_EFFECT_DESCRIPTOR& descriptor = source->pEffectDescriptors[i];
        const UINT32 out = descriptor.OutputChannels;
        if (descriptor.pEffect == nullptr || out == 0 || out > XAUDIO2_MAX_AUDIO_CHANNELS)
            return E_INVALIDARG;
        SEffectSlot slot{EEffectKind::Hosted, false, channels, out};
        FAPO* effect = nullptr;
        if (auto* builtin = dynamic_cast<CBuiltinEffect*>(descriptor.pEffect)) {
            slot.kind = builtin->Kind();
            slot.hasParameters = true;
            // The reverb takes mono or stereo and keeps that count or widens it to 6; the volume
            // meter cannot change the count.
            const bool fits = slot.kind == EEffectKind::Reverb
                                  ? (channels == 1 || channels == 2) && (out == channels || out == 6)
                                  : out == channels;
            if (!fits) return XAUDIO2_E_XAPO_CREATION_FAILED;
            effect = HostEffect(engine, nullptr, nullptr, builtin->Effect());
        } else {
            void* xapo = nullptr;
            if (win32::FAILED(descriptor.pEffect->QueryInterface(IID_IXAPO, &xapo)) || xapo == nullptr) {
                return E_INVALIDARG;
            }
            const HRESULT failure = InjectedFailure(static_cast<IXAPO*>(xapo));
            if (win32::FAILED(failure)) {
                // No host owns the queried reference yet, so it has to be given back by hand here.
                // From HostEffect on, releasing the host does that.
                static_cast<IXAPO*>(xapo)->Release();
                return failure;
            }
            void* parameters = nullptr;
            if (win32::FAILED(descriptor.pEffect->QueryInterface(IID_IXAPOParameters, &parameters))) {
                // An effect without this interface is still accepted. The pointer is cleared so
                // that a failed query cannot leave a value the host would later release.
                parameters = nullptr;
            }
            slot.hasParameters = parameters != nullptr;
            effect = HostEffect(engine, static_cast<IXAPO*>(xapo), static_cast<IXAPOParameters*>(parameters),
                                nullptr);
        }
        // Pushed before the formats are checked, so that a refusal below leaves the new host where
        // Clear finds it. Any nonzero InitialState becomes 1.
        descriptors.push_back({effect, descriptor.InitialState != 0 ? 1 : 0, out});
        slots.push_back(slot);
        if (IXAPO* hosted = Host(effect)->xapo) {
            // FAudio goes straight to LockForProcess; the effect's word on its formats is asked here.
            const WAVEFORMATEX input = FloatFormat(channels, sampleRate);
            const WAVEFORMATEX output = FloatFormat(out, sampleRate);
            // Compared with S_OK rather than tested by SUCCEEDED, so any other success code counts
            // as a refusal too. Each query takes the opposite side's format first and the
            // requested one second.
            if (hosted->IsOutputFormatSupported(&input, &output, nullptr) != S_OK ||
                hosted->IsInputFormatSupported(&output, &input, nullptr) != S_OK) {
                return XAUDIO2_E_XAPO_CREATION_FAILED;
            }
        }
        channels = out;
    }
    // Set only after the last push_back, which could have moved the array. descriptors must not
    // grow afterwards while chain is in use.
    chain.EffectCount = static_cast<std::uint32_t>(descriptors.size());
    chain.pEffectDescriptors = descriptors.data();
    return S_OK;
}

// Accepts only a block of exactly the native size. It is copied to a local structure before
// reading, so the caller's pointer needs no particular alignment.
HRESULT CheckReverbParameters(const void* parameters, UINT32 size) {
    if (parameters == nullptr || size != sizeof(XAUDIO2FX_REVERB_PARAMETERS)) return E_INVALIDARG;
    XAUDIO2FX_REVERB_PARAMETERS p;
    std::memcpy(&p, parameters, sizeof(p));
    // The whole-number fields are unsigned and need only an upper limit. DecayTime has no upper
    // limit, so infinity is ruled out separately; NaN fails every float comparison here.
    const bool valid =
        InRange(p.WetDryMix, 0.0f, 100.0f) && p.ReflectionsDelay <= 300 && p.ReverbDelay <= 85 &&
        p.RearDelay <= 5 && p.PositionLeft <= 30 && p.PositionRight <= 30 && p.PositionMatrixLeft <= 30 &&
        p.PositionMatrixRight <= 30 && p.EarlyDiffusion <= 15 && p.LateDiffusion <= 15 && p.LowEQGain <= 12 &&
        p.LowEQCutoff <= 9 && p.HighEQGain <= 8 && p.HighEQCutoff <= 14 &&
        InRange(p.RoomFilterFreq, 20.0f, 20000.0f) && InRange(p.RoomFilterMain, -100.0f, 0.0f) &&
        InRange(p.RoomFilterHF, -100.0f, 0.0f) && InRange(p.ReflectionsGain, -100.0f, 20.0f) &&
        InRange(p.ReverbGain, -100.0f, 20.0f) && p.DecayTime >= 0.1f && std::isfinite(p.DecayTime) &&
        InRange(p.Density, 0.0f, 100.0f) && InRange(p.RoomSize, 0.0f, 100.0f);
    return valid ? S_OK : E_INVALIDARG;
}

// Does nothing if either pointer is null. The bytes go through FAudio's own structures, whose
// sizes are asserted equal at the top, so neither pointer is cast to an unrelated type.
void ReverbConvertI3DL2ToNative(const XAUDIO2FX_REVERB_I3DL2_PARAMETERS* i3dl2,
                                XAUDIO2FX_REVERB_PARAMETERS* native) {
    if (i3dl2 == nullptr || native == nullptr) return;
    FAudioFXReverbI3DL2Parameters in;
    FAudioFXReverbParameters out;
    std::memcpy(&in, i3dl2, sizeof(in));
    ::ReverbConvertI3DL2ToNative(&in, &out);
    std::memcpy(native, &out, sizeof(out));
}

}  // namespace xaudio2
