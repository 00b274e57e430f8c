// The engine: creation by class id, devices, voice creation and teardown, callbacks, and the passes
// (run by our audio thread, by a test's RunPasses, or by the sound device's driver).
#include "platform/xaudio2/xaudio2_local.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include <SDL2/SDL_hints.h>
#include <SDL2/SDL_thread.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include "platform/win32/win32_com.h"
#include "platform/win32/win32_env.h"
#include "platform/win32/win32_float.h"

// FAudio's entry to one pass of its engine (exported by libFAudio; it runs the engine procedure).
extern "C" void FAudio_INTERNAL_UpdateEngine(FAudio* audio, float* output);

namespace xaudio2 {

namespace {

using win32::E_INVALIDARG;
using win32::E_POINTER;
using win32::S_OK;

constexpr UINT32 kDefaultSampleRate = 48000;
// The step of AudioThreadMain's schedule. The frames of a pass come from FAudio's quantum in
// StartOutput instead, so a quantum of another length would make the thread mix faster or slower
// than real time.
constexpr auto kPassDuration = std::chrono::milliseconds(10);
// An audio thread that fell this far behind (a debugger stop) starts counting afresh.
constexpr auto kMaxPassLag = std::chrono::milliseconds(100);
// FAudio's default send matrices exist up to 8 channels a side; past that it reads beyond its table.
constexpr UINT32 kMaxSendChannels = 8;
// Destroyed source voices kept for later creations; more than a game sounds at once is never needed.
constexpr std::size_t kKeptSourceVoices = 128;
// Played decoded buffers kept for later ones, with their frames.
constexpr std::size_t kKeptDecodedBuffers = 256;
// Decoded buffers are made a few at a time, each with room for a short sound effect's samples, so that
// the sounds after the first ones find one ready.
constexpr std::size_t kDecodedBatch = 4;
constexpr std::size_t kLeastDecodedSamples = 32768;
// The queued buffers a source voice's table has room for from its making.
constexpr std::size_t kDecodedTableRoom = 16;
// Source voices made at start-up, with room for this many sends and effects: a battle's busiest moment
// starts this many sounds beyond those that played before it without making a voice.
constexpr std::size_t kSpareSourcesAtStart = 16;
constexpr std::size_t kSendRoom = 4;
constexpr std::size_t kEffectRoom = 2;
// The behaviour FAudio emulates: the 2.7 engine.
constexpr std::uint8_t kEngineVersion = 7;

// Backend settings for engines initialised afterwards (xaudio2_backend.h).
std::mutex settingsMutex;
// The three settings are guarded by settingsMutex and copied in CEngine::Initialize, so a later
// change does not reach an engine already initialised. The mask must have as many bits set as
// there are channels: 0x3 has two.
UINT32 settingsChannels = 2;
DWORD settingsMask = 0x3;
bool settingsManual = false;

// The engine whose pass the current thread is running, null outside a pass. EngineProcedure uses
// it to tell our own passes from a device's calls, and OnAudioThread uses it to refuse calls made
// from inside a callback.
thread_local CEngine* tlsPassEngine = nullptr;

// Creation failures a test asked for, and the voices engines destroyed at their release.
std::mutex failuresMutex;
// Indexed by the value of ECreation, so the order here must follow that enumeration. S_OK means
// that no failure is waiting.
HRESULT failNextKind[4] = {};  // engine, mastering, submix, source
// Holds at most one entry for a class id, since FailNextCreation removes the earlier one before it
// adds another.
std::vector<std::pair<win32::CLSID, HRESULT>> failNextEffect;
// Adds up over the engines released until TakeVoicesLeftAtRelease reads it and sets it back to
// zero.
std::atomic<UINT32> voicesLeftAtRelease{0};

// SDL keeps data per thread (its error text) and frees it by itself only on threads it made: any other
// thread that calls into it (through FAudio's device set-up and teardown) hands it back as it ends.
void TidySdlDataAtThreadExit() {
    struct SSdlThreadData {
        ~SSdlThreadData() { SDL_TLSCleanup(); }
    };
    // A thread_local is constructed when control first reaches it on a thread, so repeated calls
    // on one thread still lead to a single clean-up when that thread ends.
    thread_local SSdlThreadData data;
    (void)data;
}

// The bits stay as they are: 0x88960001 becomes a negative HRESULT, which FAILED recognises.
HRESULT FromMixer(std::uint32_t result) {
    return static_cast<HRESULT>(result);
}

// FAudio hands back the address of the function table it was given. The cast finds the engine only
// as long as that table is the first member of SEngineBridge.
CEngine* EngineOf(FAudioEngineCallback* functions) {
    return reinterpret_cast<CEngine::SEngineBridge*>(functions)->engine;
}

void OnProcessingPassStart(FAudioEngineCallback* functions) {
    EngineOf(functions)->DispatchPassStart();
}
void OnProcessingPassEnd(FAudioEngineCallback* functions) {
    EngineOf(functions)->DispatchPassEnd();
}
void OnCriticalError(FAudioEngineCallback* functions, std::uint32_t error) {
    EngineOf(functions)->DispatchCriticalError(FromMixer(error));
}

// FAudio calls this for every pass. A headless engine's output device (the idle dummy driver) calls it
// too; those calls are ignored, as passes run on our own thread or in RunPasses.
void EngineProcedure(FAudioEngineCallEXT defaultProcedure, FAudio* audio, float* output, void* user) {
    auto* engine = static_cast<CEngine*>(user);
    // RunOnePass has marked this thread already and holds passMutex, so the pass can go straight
    // on.
    if (tlsPassEngine == engine) {
        engine->RunPassBody(defaultProcedure, audio, output);
        return;
    }
    // Returning without calling the default procedure means nothing is mixed, so the idle device
    // does not move the voices on between our own passes.
    if (!engine->DrivenByDevice()) return;
    // The sound device's thread mixes here: it flushes denormals as our own audio thread does.
    win32::FlushDenormalsOnCurrentThread();
    // Marked for the length of the pass, as RunOnePass does for its own, so that engine calls made
    // by callbacks on the device's thread are recognised too.
    tlsPassEngine = engine;
    engine->RunPassBody(defaultProcedure, audio, output);
    tlsPassEngine = nullptr;
}

// False for a value that is none of the forms; the output is then None.
bool ParseOutput(const std::string& value, EOutput* output, std::string* path) {
    *output = EOutput::None;
    if (value == "null") {
        *output = EOutput::Null;
    } else if (value == "device") {
        *output = EOutput::Device;
    } else if (value.size() > 4 && value.compare(0, 4, "wav:") == 0) {
        *path = value.substr(4);
        *output = EOutput::Wav;
    } else if (value != "none") {
        // A bare "wav:" ends here as well, because the form needs at least one character of path
        // after its four; "wav:a.wav" gives the path "a.wav".
        return false;
    }
    return true;
}

// The copy stops after 255 characters and the terminator then lands at index 255, so the
// destination needs room for 256. Each byte becomes one unit, which suits plain ASCII text.
void CopyName(const char* text, char16_t* name) {
    std::size_t i = 0;
    for (; text[i] != '\0' && i < 255; ++i) name[i] = static_cast<char16_t>(text[i]);
    name[i] = u'\0';
}

// Little-endian, as WAV heads require, whatever the byte order of the machine. Bits above the
// lower 16 are dropped.
void PutU16(BYTE* at, UINT32 value) {
    at[0] = static_cast<BYTE>(value);
    at[1] = static_cast<BYTE>(value >> 8);
}

// The low half goes first, so 0x12345678 is stored as 78 56 34 12.
void PutU32(BYTE* at, UINT32 value) {
    PutU16(at, value & 0xFFFF);
    PutU16(at + 2, value >> 16);
}

}  // namespace

// ---- creation failures ----

void FailNextCreation(ECreation kind, HRESULT error, const win32::CLSID& effectClass) {
    // One failure can wait for each kind, or for each class id with effects. A second request
    // replaces the first, and S_OK withdraws it.
    std::lock_guard lock(failuresMutex);
    if (kind != ECreation::Effect) {
        failNextKind[static_cast<int>(kind)] = error;
        return;
    }
    std::erase_if(failNextEffect, [&](const auto& entry) { return win32::IsEqualGUID(entry.first, effectClass); });
    if (error != S_OK) failNextEffect.emplace_back(effectClass, error);
}

// Taking a failure also clears it, so it strikes one creation and the next goes through. For
// ECreation::Effect the class id must be given; the other kinds do not look at it.
HRESULT TakeCreationFailure(ECreation kind, const win32::CLSID* effectClass) {
    std::lock_guard lock(failuresMutex);
    if (kind != ECreation::Effect) return std::exchange(failNextKind[static_cast<int>(kind)], S_OK);
    for (auto entry = failNextEffect.begin(); entry != failNextEffect.end(); ++entry) {
        if (win32::IsEqualGUID(entry->first, *effectClass)) {
            const HRESULT error = entry->second;
            failNextEffect.erase(entry);
            return error;
        }
    }
    return S_OK;
}

UINT32 TakeVoicesLeftAtRelease() {
    return voicesLeftAtRelease.exchange(0);
}

// Lets a program report a bad setting early. CEngine::Initialize parses the same setting but
// ignores a parse failure, which leaves it with no output at all.
bool CheckAudioSetting(std::string* error) {
    const std::string value = win32::GetPlatformSetting("VARNHOLT_AUDIO", "null");
    EOutput output = EOutput::None;
    std::string path;
    if (!ParseOutput(value, &output, &path)) {
        *error = "VARNHOLT_AUDIO: '" + value + "' is none of null, wav:FILE, device and none";
        return false;
    }
    if (output != EOutput::Wav) return true;
    // Found only when the mastering voice opens it, a WAV file that cannot be written would pass for a
    // machine without sound. The file is tried without truncating it, and not left behind when it is new.
    const bool existed = ::access(path.c_str(), F_OK) == 0;
    // O_CREAT without O_TRUNC tests both cases, a new file and an existing one, and keeps the
    // contents of an existing recording.
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (file < 0) {
        *error = "VARNHOLT_AUDIO: cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    ::close(file);
    // Only a file this test itself made is removed; one that was there before stays.
    if (!existed) ::unlink(path.c_str());
    return true;
}

// ---- creation by class id ----

HRESULT CoCreateInstance(const win32::CLSID& classId, win32::IUnknown* outer, DWORD classContext,
                         const win32::IID& interfaceId, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // The checks run before a waiting creation failure is taken, so a call refused here does not
    // use up a failure a test has asked for.
    if (!win32::IsComInitializedOnThread()) return win32::CO_E_NOTINITIALIZED;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    if ((classContext & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;
    win32::IUnknown* created = nullptr;
    if (win32::IsEqualGUID(classId, CLSID_XAudio2)) {
        const HRESULT failure = TakeCreationFailure(ECreation::Engine);
        if (win32::FAILED(failure)) return failure;
        created = new CEngine();
    } else if (win32::IsEqualGUID(classId, CLSID_AudioReverb) ||
               win32::IsEqualGUID(classId, CLSID_AudioVolumeMeter)) {
        const HRESULT failure = TakeCreationFailure(ECreation::Effect, &classId);
        if (win32::FAILED(failure)) return failure;
        CBuiltinEffect* effect = nullptr;
        const EEffectKind kind =
            win32::IsEqualGUID(classId, CLSID_AudioReverb) ? EEffectKind::Reverb : EEffectKind::Meter;
        const HRESULT hr = CBuiltinEffect::Create(kind, &effect);
        if (win32::FAILED(hr)) return hr;
        created = effect;
    } else {
        return REGDB_E_CLASSNOTREG;
    }
    // QueryInterface adds the caller's reference and the Release gives up the one from creation.
    // With success the caller holds the only reference; with an unknown interface id the object is
    // destroyed here and the error is returned.
    const HRESULT hr = created->QueryInterface(interfaceId, object);
    created->Release();
    return hr;
}

// ---- backend controls ----

bool SetOutputDeviceLayout(UINT32 channels, DWORD channelMask) {
    // Each channel needs its own speaker bit: 6 channels go with 0x3F, while 6 with 0x3 is
    // refused. A refused layout leaves the earlier settings in place.
    if (channels < 1 || channels > 8 || static_cast<UINT32>(std::popcount(channelMask)) != channels)
        return false;
    std::lock_guard lock(settingsMutex);
    settingsChannels = channels;
    settingsMask = channelMask;
    return true;
}

void SetManualPasses(bool manual) {
    std::lock_guard lock(settingsMutex);
    settingsManual = manual;
}

HRESULT RunPasses(IXAudio2* engine, UINT32 count) {
    if (engine == nullptr) return E_POINTER;
    // The cast is unchecked, so the interface passed to these helpers must belong to a CEngine.
    return static_cast<CEngine*>(engine)->RunPasses(count);
}

std::vector<float> TakeOutput(IXAudio2* engine) {
    return engine != nullptr ? static_cast<CEngine*>(engine)->TakeOutput() : std::vector<float>{};
}

void RaiseCriticalError(IXAudio2* engine, HRESULT error) {
    if (engine != nullptr) static_cast<CEngine*>(engine)->RaiseCriticalError(error);
}

// ---- the engine object ----

CEngine::CEngine() {
    // The first two reservations only spare later allocations and those lists may outgrow them.
    // For spareSources and spareDecoded the reserved capacity is also the limit, as
    // KeepSpareSource and KeepDecoded compare the size with it.
    voices.reserve(kKeptSourceVoices);
    effectHosts.reserve(kKeptSourceVoices);
    spareSources.reserve(kKeptSourceVoices);
    sendScratch.reserve(kMaxSendChannels);
    spareDecoded.reserve(kKeptDecodedBuffers);
}

// Past the capacity the entry is not stored and is freed with its frames. The list therefore never
// grows under the lock.
void CEngine::KeepDecoded(CVoiceCore::DecodedTable::node_type entry) {
    std::lock_guard lock(spareDecodedMutex);
    if (spareDecoded.size() < spareDecoded.capacity()) spareDecoded.push_back(std::move(entry));
}

// Table nodes can be had only by extracting them from a table, so the buffers are put into a
// temporary one first. The keys 0 to 3 merely keep the four entries apart there.
void CEngine::MakeDecoded() {
    CVoiceCore::DecodedTable made;
    for (std::size_t i = 0; i < kDecodedBatch; ++i) {
        auto buffer = std::make_unique<CVoiceCore::SDecodedBuffer>();
        buffer->frames.reserve(kLeastDecodedSamples);
        made.emplace(i, std::move(buffer));
    }
    while (!made.empty()) KeepDecoded(made.extract(made.begin()));
}

void CEngine::MakeSpareSources() {
    // Room for 16 voices of 2 effects each, 32 hosts, asked for before graphMutex is taken.
    ReserveEffectHosts(kSpareSourcesAtStart * kEffectRoom);
    std::lock_guard lock(graphMutex);
    for (std::size_t i = 0; i < kSpareSourcesAtStart && spareSources.size() < spareSources.capacity(); ++i) {
        auto voice = std::make_unique<CSourceVoice>(this);
        voice->decodedBuffers.reserve(kDecodedTableRoom);
        voice->sends.reserve(kSendRoom);
        voice->effects.reserve(kEffectRoom);
        voice->chain = std::make_unique<CEffectChain>();
        voice->chain->Reserve(kEffectRoom);
        spareSources.push_back(std::move(voice));
    }
}

// Returns the entry kept last, or an empty node when there is none, so the caller must test the
// node before using it.
CVoiceCore::DecodedTable::node_type CEngine::TakeDecoded() {
    std::lock_guard lock(spareDecodedMutex);
    if (spareDecoded.empty()) return {};
    CVoiceCore::DecodedTable::node_type entry = std::move(spareDecoded.back());
    spareDecoded.pop_back();
    return entry;
}

CEngine::~CEngine() {
    TidySdlDataAtThreadExit();
    // Our audio thread has to be joined before any voice goes, since a pass reads the voices
    // through FAudio. The later steps follow the same need: voices first, then the WAV sizes, then
    // FAudio itself.
    StopOutput();
    {
        std::lock_guard lock(graphMutex);
        // Counted before the teardown below empties the list; a test reads the sum as the voices
        // its engine was released with.
        voicesLeftAtRelease += static_cast<UINT32>(voices.size());
        // Senders go before the voices they feed: sources, submixes by ascending stage, the mastering voice.
        std::stable_sort(voices.begin(), voices.end(), [](const auto& a, const auto& b) {
            auto order = [](const CVoiceCore& v) {
                // The keys are 64 bits wide so that the highest submix stage does not wrap:
                // 0xFFFFFFFF gives 0x100000000, still below the mastering voice's 0x200000000. A
                // source gets 0 and a submix of stage 0 gets 1.
                return v.kind == EVoiceKind::Source   ? 0ull
                       : v.kind == EVoiceKind::Submix ? 1ull + v.stage
                                                      : 0x200000000ull;
            };
            return order(*a) < order(*b);
        });
        for (auto& voice : voices) {
            if (voice.get() == master) {
                // RunOnePass mixes under passMutex, so holding it keeps the mastering voice from
                // going away in the middle of such a pass.
                std::lock_guard passLock(passMutex);
                FAudioVoice_DestroyVoice(voice->voice);
            } else {
                FAudioVoice_DestroyVoice(voice->voice);
            }
        }
        voices.clear();
        master = nullptr;
    }
    CloseWavFile();
    // The pointer is null when the output is none or when Initialize failed, and then there is
    // nothing to unregister or release.
    if (audio != nullptr) {
        FAudio_UnregisterForCallbacks(audio, &bridge.functions);
        FAudio_Release(audio);
    }
}

HRESULT CEngine::QueryInterface(const win32::IID& iid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (!win32::IsEqualGUID(iid, IID_IXAudio2) && !win32::IsEqualGUID(iid, IID_IUnknown)) {
        *object = nullptr;
        return win32::E_NOINTERFACE;
    }
    AddRef();
    *object = static_cast<IXAudio2*>(this);
    return S_OK;
}

win32::ULONG CEngine::AddRef() {
    return ++references;
}

win32::ULONG CEngine::Release() {
    // The count is kept in a local because the members are gone once the object has deleted
    // itself.
    const win32::ULONG left = --references;
    if (left == 0) delete this;
    return left;
}

HRESULT CEngine::Initialize(UINT32 flags, UINT32 /*processor*/) {
    if (initialized) return XAUDIO2_E_INVALID_CALL;
    if ((flags & ~1u) != 0) return E_INVALIDARG;  // only the debug-engine flag
    {
        // A copy is taken under the lock, so the channel count, the mask and the manual flag
        // belong together even when a test changes them at that moment.
        std::lock_guard lock(settingsMutex);
        deviceChannels = settingsChannels;
        deviceMask = settingsMask;
        manual = settingsManual;
    }
    ParseOutput(win32::GetPlatformSetting("VARNHOLT_AUDIO", "null"), &output, &wavPath);
    // With no output the engine still counts as initialised: it has no FAudio object, reports zero
    // devices and refuses a mastering voice.
    if (output != EOutput::None) {
        TidySdlDataAtThreadExit();
        // SIGINT and SIGTERM are the program's (win32_headless.h): SDL's handlers would only queue its
        // quit event, which nothing reads, and leave the run deaf to them.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        // Headless engines open the driver that needs no hardware; its device only idles.
        if (DrivenByDevice()) {
            // Hints belong to the whole process, so the "dummy" choice of an earlier headless
            // engine must be taken back before a real device is opened.
            SDL_ResetHint(SDL_HINT_AUDIODRIVER);
        } else {
            // The override priority makes this win over a driver named in the environment.
            SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
        }
        ReserveMixerBlocks();
        if (FAudioCOMConstructWithCustomAllocatorEXT(&audio, kEngineVersion, &MixerMalloc, &MixerFree,
                                                     &MixerRealloc) != 0) {
            audio = nullptr;
            return win32::E_OUTOFMEMORY;
        }
        const std::uint32_t result = FAudio_Initialize(audio, 0, FAUDIO_DEFAULT_PROCESSOR);
        // After a failure the pointer is null again and the engine stays uninitialised, so the
        // destructor does not release FAudio a second time.
        if (result != 0) {
            FAudio_Release(audio);
            audio = nullptr;
            return FromMixer(result);
        }
        // The table is filled in FAudio's member order, which is critical error, pass end, pass
        // start. It and the engine pointer must be set before the registration below, as FAudio
        // may use them from then on.
        bridge.functions = {xaudio2::OnCriticalError, xaudio2::OnProcessingPassEnd,
                            xaudio2::OnProcessingPassStart};
        bridge.engine = this;
        // The first compressed sounds find their decode room ready, whenever they come.
        MakeDecoded();
        MakeSpareSources();
        FAudio_RegisterForCallbacks(audio, &bridge.functions);
        FAudio_SetEngineProcedureEXT(audio, EngineProcedure, this);
    }
    initialized = true;
    return S_OK;
}

// Creation calls from a callback must be refused, not left to wait. Destroy holds graphMutex while
// it stops the output and joins the audio thread; a callback waiting for that mutex on that thread
// would leave both stuck.
HRESULT CEngine::CheckReady() const {
    if (!initialized || OnAudioThread()) return XAUDIO2_E_INVALID_CALL;
    return S_OK;
}

bool CEngine::OnAudioThread() const {
    return tlsPassEngine == this;
}

HRESULT CEngine::GetDeviceCount(UINT32* count) {
    if (count == nullptr) return E_POINTER;
    if (!initialized) return XAUDIO2_E_INVALID_CALL;
    *count = output == EOutput::None ? 0 : 1;
    return S_OK;
}

HRESULT CEngine::GetDeviceDetails(UINT32 index, XAUDIO2_DEVICE_DETAILS* details) {
    if (details == nullptr) return E_POINTER;
    if (!initialized) return XAUDIO2_E_INVALID_CALL;
    if (output == EOutput::None || index != 0) return E_INVALIDARG;
    *details = {};
    CopyName("varnholt-output-0", details->DeviceID);
    CopyName(output == EOutput::Device ? "Sound device"
             : output == EOutput::Wav  ? "WAV file"
                                       : "Null output",
             details->DisplayName);
    details->Role = GlobalDefaultDevice;
    WAVEFORMATEXTENSIBLE& format = details->OutputFormat;
    format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    format.Format.nChannels = static_cast<WORD>(deviceChannels);
    format.Format.nSamplesPerSec = kDefaultSampleRate;
    // Four bytes for each float sample: with 2 channels a frame is 8 bytes and a second 384000.
    format.Format.nBlockAlign = static_cast<WORD>(deviceChannels * 4);
    format.Format.nAvgBytesPerSec = kDefaultSampleRate * format.Format.nBlockAlign;
    format.Format.wBitsPerSample = 32;
    // Counts the bytes after the basic structure, 40 - 18 = 22 in the standard layout.
    format.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
    format.Samples.wValidBitsPerSample = 32;
    format.dwChannelMask = deviceMask;
    format.SubFormat = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
    return S_OK;
}

HRESULT CEngine::RegisterForCallbacks(IXAudio2EngineCallback* callback) {
    if (callback == nullptr) return E_INVALIDARG;
    if (!initialized) return XAUDIO2_E_INVALID_CALL;
    std::lock_guard lock(callbackMutex);
    // A callback registered twice is kept once, so it is called once a pass and one unregistration
    // removes it.
    if (std::find(callbacks.begin(), callbacks.end(), callback) == callbacks.end())
        callbacks.push_back(callback);
    return S_OK;
}

void CEngine::UnregisterForCallbacks(IXAudio2EngineCallback* callback) {
    // The dispatch functions hold the same mutex while they call out, so another thread that
    // unregisters waits for a dispatch in progress. Once this returns, the callback may be
    // destroyed.
    std::lock_guard lock(callbackMutex);
    callbacks.erase(std::remove(callbacks.begin(), callbacks.end(), callback), callbacks.end());
}

void CEngine::DispatchPassStart() {
    std::lock_guard lock(callbackMutex);
    // Walking by index reads the size again at each step, where an iterator would dangle if the
    // list changed during a callback.
    for (std::size_t i = 0; i < callbacks.size(); ++i) callbacks[i]->OnProcessingPassStart();
}

void CEngine::DispatchPassEnd() {
    std::lock_guard lock(callbackMutex);
    for (std::size_t i = 0; i < callbacks.size(); ++i) callbacks[i]->OnProcessingPassEnd();
}

void CEngine::DispatchCriticalError(HRESULT error) {
    std::lock_guard lock(callbackMutex);
    for (std::size_t i = 0; i < callbacks.size(); ++i) callbacks[i]->OnCriticalError(error);
}

// Turns a caller's send list into voices of this engine; the caller must hold graphMutex. A null
// list means the mastering voice, which must then exist, while a list of zero sends gives no
// targets and is accepted. After an error the targets may hold the sends checked so far.
HRESULT CEngine::CheckSends(const XAUDIO2_VOICE_SENDS* sendList, EVoiceKind kind, UINT32 stage,
                            UINT32 outputChannels, std::vector<CVoiceCore*>* targets) {
    targets->clear();
    if (sendList == nullptr) {
        if (master == nullptr) return XAUDIO2_E_INVALID_CALL;
        if (outputChannels > kMaxSendChannels || master->inputChannels > kMaxSendChannels)
            return E_INVALIDARG;
        targets->push_back(master);
        return S_OK;
    }
    if (sendList->SendCount > 0 && sendList->pSends == nullptr) return E_INVALIDARG;
    for (UINT32 i = 0; i < sendList->SendCount; ++i) {
        const XAUDIO2_SEND_DESCRIPTOR& send = sendList->pSends[i];
        if (send.Flags != 0) return E_INVALIDARG;
        // The caller's pointer is only compared with the voices in the list, never followed, so a
        // null, a foreign or an already destroyed voice is refused without being touched.
        auto found = std::find_if(voices.begin(), voices.end(),
                                  [&](const auto& v) { return v->Interface() == send.pOutputVoice; });
        if (found == voices.end()) return E_INVALIDARG;
        CVoiceCore* target = found->get();
        if (target->kind == EVoiceKind::Source) return E_INVALIDARG;
        if (outputChannels > kMaxSendChannels || target->inputChannels > kMaxSendChannels)
            return E_INVALIDARG;
        // A submix may feed only submixes of a higher stage: stage 1 may send to 2 but not to 1 or
        // 0. This rules out loops and lets the mixer finish each submix before those it feeds.
        if (kind == EVoiceKind::Submix && target->kind == EVoiceKind::Submix && target->stage <= stage) {
            return E_INVALIDARG;
        }
        if (std::find(targets->begin(), targets->end(), target) != targets->end()) return E_INVALIDARG;
        // Comparing with the first target is enough to hold all of them to one rate, since each
        // earlier one has passed the same test. A voice is resampled to a single output rate for
        // its sends.
        if (!targets->empty() && targets->front()->inputSampleRate != target->inputSampleRate)
            return E_INVALIDARG;
        targets->push_back(target);
    }
    return S_OK;
}

// The last step of the three creation functions, run with graphMutex held. It takes ownership of
// the wrapper and the chain, and destroys the FAudio voice itself if the chain is not locked.
HRESULT CEngine::FinishVoice(std::unique_ptr<CVoiceCore> voice, FAudioVoice* created,
                             std::unique_ptr<CEffectChain> chain, std::vector<CVoiceCore*> targets) {
    if (!chain->Locked()) {
        FAudioVoice_DestroyVoice(created);
        return XAUDIO2_E_XAPO_CREATION_FAILED;
    }
    voice->voice = created;
    voice->sends = std::move(targets);
    // The slots and the channel count are read while the chain is still here; it is moved into the
    // voice only afterwards. The matrices come last because they need the FAudio voice, the sends
    // and both channel counts.
    voice->effects = chain->Slots();
    voice->outputChannels = chain->OutputChannels(voice->inputChannels);
    voice->chain = std::move(chain);
    voice->ApplyDefaultMatrices();
    voices.push_back(std::move(voice));
    return S_OK;
}

namespace {

// The send list as FAudio takes it, in storage the engine keeps from one creation to the next.
struct SMixerSends {
    FAudioVoiceSends sends{};

    // The list points into the descriptors, so these must stay unchanged until the FAudio call
    // returns. Creations hold graphMutex throughout, which keeps two of them from sharing the
    // storage at once.
    SMixerSends(const std::vector<CVoiceCore*>& targets, std::vector<FAudioSendDescriptor>* descriptors) {
        descriptors->clear();
        for (CVoiceCore* target : targets) descriptors->push_back({0, target->voice});
        sends = {static_cast<std::uint32_t>(descriptors->size()), descriptors->data()};
    }
};

// With an effect chain present, any failure is reported as one of the effects, whatever FAudio
// returned; without one its own code is passed on.
HRESULT CreationFailure(std::uint32_t result, const CEffectChain& chain) {
    return chain.Chain() != nullptr ? XAUDIO2_E_XAPO_CREATION_FAILED : FromMixer(result);
}

}  // namespace

HRESULT CEngine::CreateSourceVoice(IXAudio2SourceVoice** sourceVoice, const WAVEFORMATEX* sourceFormat,
                                   UINT32 flags, float maxFrequencyRatio, IXAudio2VoiceCallback* callback,
                                   const XAUDIO2_VOICE_SENDS* sendList,
                                   const XAUDIO2_EFFECT_CHAIN* effectChain) {
    if (sourceVoice == nullptr) return E_POINTER;
    *sourceVoice = nullptr;
    // Taken before every other check, so even a call refused for a bad argument uses up the
    // failure a test asked for.
    HRESULT hr = TakeCreationFailure(ECreation::SourceVoice);
    if (win32::FAILED(hr)) return hr;
    hr = CheckReady();
    if (win32::FAILED(hr)) return hr;
    std::unique_ptr<CSourceVoice> voice;
    {
        // The lock is held just long enough to take a spare voice. The format check and the making
        // of a decoder then run without holding up other threads that work on the graph.
        std::lock_guard lock(graphMutex);
        if (!spareSources.empty()) {
            voice = std::move(spareSources.back());
            spareSources.pop_back();
        }
    }
    if (voice == nullptr) {
        voice = std::make_unique<CSourceVoice>(this);
        voice->decodedBuffers.reserve(kDecodedTableRoom);
    }
    // A voice refused below goes back among the spare ones.
    struct SSpareOnFailure {
        // Declared before the graphMutex lock further down, so its destructor runs after that lock
        // has been released and can take the mutex itself. Once the voice has been moved into
        // FinishVoice the pointer is null and nothing is put back.
        CEngine* engine;
        std::unique_ptr<CSourceVoice>* voice;
        ~SSpareOnFailure() {
            if (*voice == nullptr) return;
            std::lock_guard lock(engine->graphMutex);
            engine->KeepSpareSource(std::move(*voice));
        }
    } spareOnFailure{this, &voice};
    hr = CheckSourceFormat(sourceFormat, &voice->format);
    if (win32::FAILED(hr)) return hr;
    if ((flags & ~(XAUDIO2_VOICE_NOPITCH | XAUDIO2_VOICE_NOSRC | XAUDIO2_VOICE_USEFILTER)) != 0)
        return E_INVALIDARG;
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused too.
    if (!(maxFrequencyRatio >= XAUDIO2_MIN_FREQ_RATIO && maxFrequencyRatio <= XAUDIO2_MAX_FREQ_RATIO)) {
        return E_INVALIDARG;
    }
    const SSourceFormat& format = voice->format;
    if (format.kind == ESampleKind::Wma) {
        voice->wmaDecoder = CWmaDecoder::Create(format);
        if (voice->wmaDecoder == nullptr) return E_INVALIDARG;
    }

    std::lock_guard lock(graphMutex);
    std::unique_ptr<CEffectChain> chain =
        voice->chain != nullptr ? std::move(voice->chain) : std::make_unique<CEffectChain>();
    hr = chain->Build(this, effectChain, format.channels, format.sampleRate);
    if (win32::FAILED(hr)) {
        // The cleared chain goes back into the voice, so its reserved room is there for the next
        // creation. The failures below do the same with the chain and the send list.
        chain->Clear();
        voice->chain = std::move(chain);
        return hr;
    }
    // The voice lends its send list as storage, so a reused voice normally needs no new allocation
    // here.
    std::vector<CVoiceCore*> targets = std::move(voice->sends);
    // Effects may change the number of channels, so the limits are checked against what leaves the
    // chain, not against the source format.
    hr = CheckSends(sendList, EVoiceKind::Source, 0, chain->OutputChannels(format.channels), &targets);
    if (win32::FAILED(hr)) {
        chain->Clear();
        voice->chain = std::move(chain);
        voice->sends = std::move(targets);
        return hr;
    }

    voice->creationFlags = flags;
    voice->inputChannels = format.channels;
    voice->inputSampleRate = format.sampleRate;
    voice->maxFrequencyRatio = maxFrequencyRatio;
    voice->callback = callback;
    voice->InstallCallbackBridge();
    // xWMA and MS-ADPCM reach FAudio decoded, as float frames.
    const FAudioWaveFormatEx decoded{WAVE_FORMAT_IEEE_FLOAT,
                                     static_cast<std::uint16_t>(format.channels),
                                     format.sampleRate,
                                     format.sampleRate * format.channels * 4,
                                     static_cast<std::uint16_t>(format.channels * 4),
                                     32,
                                     0};
    // For stereo at 44100 Hz the decoded format has 8 bytes a frame and 352800 a second. Other
    // formats go to FAudio as the caller gave them, which relies on both structures having the
    // same layout.
    const FAudioWaveFormatEx* mixerFormat =
        voice->IsDecoded() ? &decoded : reinterpret_cast<const FAudioWaveFormatEx*>(sourceFormat);
    SMixerSends sends(targets, &sendScratch);
    FAudioSourceVoice* created = nullptr;
    const std::uint32_t result =
        FAudio_CreateSourceVoice(audio, &created, mixerFormat, flags, maxFrequencyRatio,
                                 &voice->bridge.functions, &sends.sends, chain->Chain());
    if (result != 0) {
        hr = CreationFailure(result, *chain);
        chain->Clear();
        voice->chain = std::move(chain);
        voice->sends = std::move(targets);
        return hr;
    }
    // The plain pointer is taken before ownership moves to the engine's list. The caller gets it
    // without owning the object, which lives until Destroy or the engine's end.
    CSourceVoice* made = voice.get();
    hr = FinishVoice(std::move(voice), created, std::move(chain), std::move(targets));
    if (win32::SUCCEEDED(hr)) *sourceVoice = made;
    return hr;
}

// Needs graphMutex held, as the spare list has no lock of its own. The engine pointer is set again
// after Recycle, and a voice beyond the capacity is freed.
void CEngine::KeepSpareSource(std::unique_ptr<CSourceVoice> voice) {
    voice->Recycle();
    voice->engine = this;
    if (spareSources.size() < spareSources.capacity()) spareSources.push_back(std::move(voice));
}

HRESULT CEngine::CreateSubmixVoice(IXAudio2SubmixVoice** submixVoice, UINT32 inputChannels,
                                   UINT32 inputSampleRate, UINT32 flags, UINT32 processingStage,
                                   const XAUDIO2_VOICE_SENDS* sendList,
                                   const XAUDIO2_EFFECT_CHAIN* effectChain) {
    if (submixVoice == nullptr) return E_POINTER;
    *submixVoice = nullptr;
    HRESULT hr = TakeCreationFailure(ECreation::SubmixVoice);
    if (win32::FAILED(hr)) return hr;
    hr = CheckReady();
    if (win32::FAILED(hr)) return hr;
    if (inputChannels == 0 || inputChannels > XAUDIO2_MAX_AUDIO_CHANNELS ||
        !IsValidSampleRate(inputSampleRate) || (flags & ~XAUDIO2_VOICE_USEFILTER) != 0) {
        return E_INVALIDARG;
    }
    std::lock_guard lock(graphMutex);
    // Submixes are made afresh and are not pooled, so an early return below simply frees the chain
    // and the wrapper.
    auto chain = std::make_unique<CEffectChain>();
    hr = chain->Build(this, effectChain, inputChannels, inputSampleRate);
    if (win32::FAILED(hr)) return hr;
    std::vector<CVoiceCore*> targets;
    hr = CheckSends(sendList, EVoiceKind::Submix, processingStage, chain->OutputChannels(inputChannels),
                    &targets);
    if (win32::FAILED(hr)) return hr;

    auto voice = std::make_unique<CSubmixVoice>(this);
    voice->creationFlags = flags;
    voice->inputChannels = inputChannels;
    voice->inputSampleRate = inputSampleRate;
    // The stage must be right before the voice joins the list: CheckSends compares later submixes
    // with it, and the destructor orders the teardown by it.
    voice->stage = processingStage;
    SMixerSends sends(targets, &sendScratch);
    FAudioSubmixVoice* created = nullptr;
    const std::uint32_t result =
        FAudio_CreateSubmixVoice(audio, &created, inputChannels, inputSampleRate, flags, processingStage,
                                 &sends.sends, chain->Chain());
    if (result != 0) return CreationFailure(result, *chain);
    CSubmixVoice* made = voice.get();
    hr = FinishVoice(std::move(voice), created, std::move(chain), std::move(targets));
    if (win32::SUCCEEDED(hr)) *submixVoice = made;
    return hr;
}

HRESULT CEngine::CreateMasteringVoice(IXAudio2MasteringVoice** masteringVoice, UINT32 inputChannels,
                                      UINT32 inputSampleRate, UINT32 flags, UINT32 deviceIndex,
                                      const XAUDIO2_EFFECT_CHAIN* effectChain) {
    if (masteringVoice == nullptr) return E_POINTER;
    *masteringVoice = nullptr;
    HRESULT hr = TakeCreationFailure(ECreation::MasteringVoice);
    if (win32::FAILED(hr)) return hr;
    hr = CheckReady();
    if (win32::FAILED(hr)) return hr;
    // Zero is not passed on to FAudio: the defaults are resolved here to the device's channels and
    // 48000 Hz, so the effect chain, the WAV head and the pass buffer work with the same real
    // values.
    const UINT32 channels = inputChannels == XAUDIO2_DEFAULT_CHANNELS ? deviceChannels : inputChannels;
    const UINT32 rate = inputSampleRate == XAUDIO2_DEFAULT_SAMPLERATE ? kDefaultSampleRate : inputSampleRate;
    if (flags != 0 || output == EOutput::None || deviceIndex != 0 || channels > XAUDIO2_MAX_AUDIO_CHANNELS ||
        !IsValidSampleRate(rate)) {
        return E_INVALIDARG;
    }
    std::lock_guard lock(graphMutex);
    if (master != nullptr) return XAUDIO2_E_INVALID_CALL;
    TidySdlDataAtThreadExit();
    auto chain = std::make_unique<CEffectChain>();
    hr = chain->Build(this, effectChain, channels, rate);
    if (win32::FAILED(hr)) return hr;
    // Effects on the mastering voice must keep the channel count, because the WAV head and the
    // pass buffer are both laid out for it.
    if (chain->OutputChannels(channels) != channels) return E_INVALIDARG;
    // Opened before the FAudio voice is made, so a file that cannot be written leaves no voice to
    // undo. The failures after this point close the file again.
    if (output == EOutput::Wav && !OpenWavFile(channels, rate)) return win32::E_FAIL;

    auto voice = std::make_unique<CMasteringVoice>(this);
    voice->inputChannels = channels;
    voice->inputSampleRate = rate;
    // The highest value there is. The send check and the teardown order recognise the mastering
    // voice by its kind or its address, not by this number.
    voice->stage = 0xFFFFFFFFu;
    FAudioMasteringVoice* created = nullptr;
    const std::uint32_t result =
        FAudio_CreateMasteringVoice(audio, &created, channels, rate, 0, 0, chain->Chain());
    if (result != 0) {
        CloseWavFile();
        return CreationFailure(result, *chain);
    }
    CMasteringVoice* made = voice.get();
    hr = FinishVoice(std::move(voice), created, std::move(chain), {});
    if (win32::FAILED(hr)) {
        CloseWavFile();
        return hr;
    }
    // Set only when the voice is complete, so a failed creation can be tried again. Output starts
    // last, since the first pass may begin at once on the audio thread.
    master = made;
    StartOutput(channels);
    *masteringVoice = made;
    return S_OK;
}

HRESULT CEngine::CommitChanges(UINT32 operationSet) {
    if (!initialized) return XAUDIO2_E_INVALID_CALL;
    if (audio == nullptr) return S_OK;
    {
        // The hosts' parameter blocks are committed first and marked for the next pass, then
        // FAudio commits its own operations of the same set. The mutex is let go before FAudio is
        // called.
        std::lock_guard lock(hostsMutex);
        for (FAPO* host : effectHosts) {
            if (CommitEffectParameters(host, operationSet)) parametersCommitted = true;
        }
    }
    return FromMixer(FAudio_CommitOperationSet(audio, operationSet));
}

void CEngine::AddEffectHost(FAPO* host) {
    std::lock_guard lock(hostsMutex);
    effectHosts.push_back(host);
}

// RunPassBody and CommitChanges walk the list under the same mutex, so once this returns neither
// of them can still be using the host.
void CEngine::RemoveEffectHost(FAPO* host) {
    std::lock_guard lock(hostsMutex);
    effectHosts.erase(std::remove(effectHosts.begin(), effectHosts.end(), host), effectHosts.end());
}

// A refusal is silent. On the audio thread the call must not go on, because StopOutput would have
// that thread join itself.
void CEngine::Destroy(CVoiceCore* voice) {
    if (OnAudioThread()) return;
    std::lock_guard lock(graphMutex);
    // A voice that another one still sends to stays alive, so its senders have to be destroyed
    // first.
    for (const auto& other : voices) {
        if (std::find(other->sends.begin(), other->sends.end(), voice) != other->sends.end()) return;
    }
    auto found = std::find_if(voices.begin(), voices.end(), [&](const auto& v) { return v.get() == voice; });
    if (found == voices.end()) return;
    if (voice == master) {
        TidySdlDataAtThreadExit();
        // Must come before passMutex is taken: the audio thread needs that mutex to finish its
        // pass, and joining it with the mutex held would never end.
        StopOutput();
        {
            std::lock_guard passLock(passMutex);
            FAudioVoice_DestroyVoice(voice->voice);
        }
        CloseWavFile();
        master = nullptr;
    } else {
        FAudioVoice_DestroyVoice(voice->voice);
    }
    // Ownership leaves the list before the entry is erased, so a source can be handed to the spare
    // ones. A submix or mastering voice is freed when this pointer goes out of scope.
    std::unique_ptr<CVoiceCore> destroyed = std::move(*found);
    voices.erase(found);
    if (destroyed->kind == EVoiceKind::Source) {
        KeepSpareSource(std::unique_ptr<CSourceVoice>(static_cast<CSourceVoice*>(destroyed.release())));
    }
}

// ---- passes and output ----

void CEngine::RunPassBody(FAudioEngineCallEXT defaultProcedure, FAudio* faudio, float* mix) {
    // The exchange delivers an error once, at the start of the next pass and on the thread that
    // runs it. Several errors raised between two passes are merged into the latest.
    if (criticalErrorPending.exchange(false)) DispatchCriticalError(criticalError.load());
    // Parameter blocks committed before this pass reach their effects in it, with FAudio's own sets.
    if (parametersCommitted.exchange(false)) {
        std::lock_guard lock(hostsMutex);
        for (FAPO* host : effectHosts) MakeEffectParametersDue(host);
    }
    defaultProcedure(faudio, mix);
}

void CEngine::RunOnePass() {
    std::lock_guard lock(passMutex);
    // Empty means that there is no mastering voice to mix for, or that the output has been
    // stopped.
    if (passBuffer.empty()) return;
    // Whatever the mixer leaves unwritten is then silence and not the sound of the pass before.
    std::fill(passBuffer.begin(), passBuffer.end(), 0.0f);
    tlsPassEngine = this;
    // FAudio calls EngineProcedure from here on this same thread, which finds the mark just set
    // and runs the pass body.
    FAudio_INTERNAL_UpdateEngine(audio, passBuffer.data());
    tlsPassEngine = nullptr;
    // The captured samples pile up from pass to pass until TakeOutput removes them.
    if (manual) {
        std::lock_guard captureLock(captureMutex);
        captured.insert(captured.end(), passBuffer.begin(), passBuffer.end());
    }
    if (wavFile != nullptr) {
        const std::size_t bytes = passBuffer.size() * sizeof(float);
        // Only passes written in full are counted, and the sizes put into the head at closing come
        // from this count.
        if (std::fwrite(passBuffer.data(), 1, bytes, wavFile) == bytes) wavDataBytes += bytes;
    }
}

HRESULT CEngine::RunPasses(UINT32 count) {
    // Without manual passes our thread or the device sets the pace, and extra passes would run the
    // sound ahead of it.
    if (!manual || OnAudioThread()) return XAUDIO2_E_INVALID_CALL;
    {
        // Locked just for the test, as RunOnePass takes the same mutex itself. A count of zero
        // still gets this check.
        std::lock_guard lock(passMutex);
        if (passBuffer.empty()) return XAUDIO2_E_INVALID_CALL;
    }
    for (UINT32 i = 0; i < count; ++i) RunOnePass();
    return S_OK;
}

std::vector<float> CEngine::TakeOutput() {
    std::lock_guard lock(captureMutex);
    return std::exchange(captured, {});
}

void CEngine::RaiseCriticalError(HRESULT error) {
    // The value is stored before the flag, so a pass that sees the flag also finds the error that
    // belongs to it.
    criticalError = error;
    criticalErrorPending = true;
}

void CEngine::StartOutput(UINT32 channels) {
    std::uint32_t frames = 0;
    std::uint32_t rate = 0;
    FAudio_GetProcessingQuantum(audio, &frames, &rate);
    {
        std::lock_guard lock(passMutex);
        // One float for each channel of each frame: a quantum of 480 frames in stereo needs 960. A
        // buffer with contents is also the sign that passes may run.
        passBuffer.assign(std::size_t{frames} * channels, 0.0f);
    }
    // Manual passes come from RunPasses and a device's from its own thread, so neither needs a
    // thread here.
    if (manual || output == EOutput::Device) return;
    // An earlier StopOutput may have left this true, and a thread started for a new mastering
    // voice would then end at once.
    stopThread = false;
    audioThread = std::thread(&CEngine::AudioThreadMain, this);
}

// May be called again after the output has stopped, as happens when the mastering voice is
// destroyed before the engine. The caller must not hold passMutex.
void CEngine::StopOutput() {
    if (audioThread.joinable()) {
        {
            // Setting the flag under the mutex keeps the thread from testing it just before the
            // change and then sleeping through the wake-up.
            std::lock_guard lock(threadMutex);
            stopThread = true;
        }
        threadWake.notify_all();
        audioThread.join();
    }
    std::lock_guard lock(passMutex);
    passBuffer.clear();
}

void CEngine::AudioThreadMain() {
    pthread_setname_np(pthread_self(), "xaudio2-pass");
    win32::FlushDenormalsOnCurrentThread();
    auto next = std::chrono::steady_clock::now();
    std::unique_lock lock(threadMutex);
    while (!stopThread) {
        // The mutex is free during the pass, so StopOutput can set the flag without waiting for
        // the mixing to end.
        lock.unlock();
        RunOnePass();
        lock.lock();
        // Deadlines advance by a fixed step and not from the time the pass ended, so the work does
        // not add up to a drift: after a pass of 4 ms the thread waits 6.
        next += kPassDuration;
        const auto now = std::chrono::steady_clock::now();
        // A lag of 50 ms is made up by running passes without a wait. One of 250 ms is dropped, as
        // a long burst of passes would follow otherwise.
        if (now > next + kMaxPassLag) next = now;
        threadWake.wait_until(lock, next, [this] { return stopThread; });
    }
}

// The mastering output as a 32-bit float WAV: a 46-byte head (18-byte "fmt ") whose sizes are filled
// in when the file is closed.
bool CEngine::OpenWavFile(UINT32 channels, UINT32 rate) {
    wavFile = std::fopen(wavPath.c_str(), "wb");
    if (wavFile == nullptr) return false;
    wavDataBytes = 0;
    BYTE head[46] = {};
    // The sizes at offsets 4 and 42 stay zero until CloseWavFile fills them in, so a file from a
    // run that was cut short shows no data.
    std::memcpy(head, "RIFF", 4);
    std::memcpy(head + 8, "WAVEfmt ", 8);
    // The format block is 18 bytes long and starts at offset 20, which puts "data" at 38 and the
    // first sample at 46.
    PutU32(head + 16, 18);
    PutU16(head + 20, WAVE_FORMAT_IEEE_FLOAT);
    PutU16(head + 22, channels);
    PutU32(head + 24, rate);
    PutU32(head + 28, rate * channels * 4);
    PutU16(head + 32, channels * 4);
    PutU16(head + 34, 32);
    std::memcpy(head + 38, "data", 4);
    if (std::fwrite(head, 1, sizeof(head), wavFile) != sizeof(head)) {
        std::fclose(wavFile);
        wavFile = nullptr;
        return false;
    }
    return true;
}

void CEngine::CloseWavFile() {
    // Makes the call harmless when the output is no WAV file or the file is already closed, so
    // error paths and the destructor need not ask.
    if (wavFile == nullptr) return;
    // The outer size counts 38 bytes beyond the samples: 4 for "WAVE", 26 for the format block and
    // 8 for the data block's head. So 3840 bytes of samples give 3878. The limit keeps that sum
    // within 32 bits for very long recordings.
    const UINT32 dataBytes = static_cast<UINT32>(std::min<UINT64>(wavDataBytes, 0xFFFFFFFFu - 38));
    BYTE size[4];
    PutU32(size, dataBytes + 38);
    std::fseek(wavFile, 4, SEEK_SET);
    std::fwrite(size, 1, 4, wavFile);
    PutU32(size, dataBytes);
    std::fseek(wavFile, 42, SEEK_SET);
    std::fwrite(size, 1, 4, wavFile);
    std::fclose(wavFile);
    wavFile = nullptr;
}

}  // namespace xaudio2
