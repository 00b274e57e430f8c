/*
 * Builds and runs an XAudio2 voice graph in memory the caller provides: extra submixes feed a main
 * submix, which feeds the mastering voice, with two reverb voices and a level detector beside
 * them. Create places the object and calls Initialize, which has the graph built on a job thread;
 * Shutdown has it torn down. Update is the regular tick: it hands listener changes to the panner,
 * drives the registered players and turns the detector's output into limiter settings. Update, the
 * setters and the registrations hold deviceLock; where the job lock is needed too, it is taken
 * first.
 */
#include "sound/core/pavo_device_core.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <iterator>
#include <new>

#include "platform/win32/win32_kernel.h"
#include "platform/win32/win32_time.h"
#include "platform/xaudio2/xaudio2_fx.h"
#include "sound/fx/pavo_fx_level_detector.h"
#include "sound/fx/pavo_fx_level_meter.h"
#include "sound/se/pavo_se_player.h"
#include "sound/stream/pavo_in_memory_stream_player.h"
#include "sound/stream/pavo_stream_player.h"

namespace {

using win32::E_FAIL;
using win32::HRESULT;
using win32::S_OK;
using namespace xaudio2;

constexpr UINT32 kSampleRate = 48000;
constexpr UINT32 kSubmixChannels = 8;
// XAudio2 runs submixes in ascending stage order and lets one send only to a higher stage, so the
// extra submixes have to stay below the main submix they feed.
constexpr UINT32 kMainStage = 0x0F000000;
constexpr UINT32 kExtraStage = 0x0A000000;
constexpr UINT32 kDetectorStage = 0x08000000;
constexpr UINT32 kMaxMasteringChannels = 8;
// One over the square root of two, about -3 dB: what a centre, back or side channel keeps when it
// is folded into a front output.
constexpr float kFold = 0.70710677f;
// The reverb voices play at this share of the level asked for.
constexpr float kReverbLevelScale = 0.8f;
// The equaliser's bands, which nothing changes later: it stays flat.
constexpr std::uint32_t kEqualizerDefaultFrequencies[kPavoEqBandCount] = {100, 800, 2000, 10000};
constexpr PavoDuckRecord kIdleDuck = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f};
// The speaker angles of the panner: stereo, and any layout with more channels.
constexpr float kStereoFront = 0.7853982f;    // 45 degrees
constexpr float kStereoRear = 2.3561945f;     // 135 degrees
constexpr float kSurroundFront = 0.5235988f;  // 30 degrees
constexpr float kSurroundRear = 1.9198622f;   // 110 degrees

// These are the counts a caller may ask for. The device may have another, such as 4; BuildGraph
// takes the smaller of the two, so BuildMainMatrix also handles the counts in between.
bool IsValidOutputChannels(std::uint32_t channels) {
    return channels == 2 || channels == 6 || channels == 8;
}

// The main submix's eight channels (front left, front right, centre, low frequency, back left, back right,
// side left, side right) folded onto k = min(mastering channels, requested channels) outputs;
// matrix[output x 8 + input]. false for a k outside 2..8.
bool BuildMainMatrix(std::uint32_t k, std::uint32_t masteringChannels, std::uint32_t deviceMask,
                     float* matrix) {
    // Every row of the mastering voice is cleared, not just the first k: with six mastering
    // channels and two requested, rows 2 to 5 stay zero and those outputs stay silent.
    std::fill(matrix, matrix + kSubmixChannels * masteringChannels, 0.0f);
    // Each output has a row of eight inputs, the layout SetOutputMatrix takes: set(1, 2, kFold)
    // writes matrix[10], the centre's share of the right output.
    auto set = [&](std::uint32_t out, std::uint32_t in, float level) {
        matrix[out * kSubmixChannels + in] = level;
    };
    switch (k) {
        case 2:
        case 3:
            set(0, 0, 1.0f);
            set(0, 2, kFold);
            set(0, 4, kFold);
            set(0, 6, kFold);
            set(1, 1, 1.0f);
            set(1, 2, kFold);
            set(1, 5, kFold);
            set(1, 7, kFold);
            // Front left, front right and low frequency: the third output is the low-frequency one.
            if (k == 3 && deviceMask == 0xB) set(2, 3, 1.0f);
            return true;
        // The centre is split over the first two outputs, back and side are summed at full level
        // into the last two, and the low-frequency input is dropped.
        case 4:
            set(0, 0, 1.0f);
            set(0, 2, kFold);
            set(1, 1, 1.0f);
            set(1, 2, kFold);
            set(2, 4, 1.0f);
            set(2, 6, 1.0f);
            set(3, 5, 1.0f);
            set(3, 7, 1.0f);
            return true;
        case 5:
            set(0, 0, 1.0f);
            set(1, 1, 1.0f);
            set(2, 2, 1.0f);
            set(3, 4, 1.0f);
            set(3, 6, 1.0f);
            set(4, 5, 1.0f);
            set(4, 7, 1.0f);
            return true;
        case 6:
        case 7: {
            for (std::uint32_t i = 0; i < 4; ++i) set(i, i, 1.0f);
            // With eight mastering channels, outputs 6 and 7 are the side pair: a six-channel
            // request puts the summed back and side inputs there and leaves 4 and 5 silent. With
            // six or seven channels the sum goes to 4 and 5.
            const std::uint32_t left = masteringChannels < 8 ? 4 : 6;
            set(left, 4, 1.0f);
            set(left, 6, 1.0f);
            set(left + 1, 5, 1.0f);
            set(left + 1, 7, 1.0f);
            return true;
        }
        case 8:
            for (std::uint32_t i = 0; i < 8; ++i) set(i, i, 1.0f);
            return true;
        // A mono device gives k = 1 and ends here; BuildGraph turns that into E_FAIL and
        // Initialize into kPavoDeviceFailure.
        default:
            return false;
    }
}

// The flags are passed to the constructor of every effect placed below, and Initialize refuses to
// go on without SSE2.
std::uint32_t ReadProcessorFeatures() {
    struct SFeature {
        win32::DWORD feature;
        std::uint32_t flag;
    };
    constexpr SFeature kFeatures[] = {
        {win32::PF_MMX_INSTRUCTIONS_AVAILABLE, kPavoFeatureMmx},
        {win32::PF_3DNOW_INSTRUCTIONS_AVAILABLE, kPavoFeature3DNow},
        {win32::PF_XMMI_INSTRUCTIONS_AVAILABLE, kPavoFeatureSse},
        {win32::PF_XMMI64_INSTRUCTIONS_AVAILABLE, kPavoFeatureSse2},
        {win32::PF_SSE3_INSTRUCTIONS_AVAILABLE, kPavoFeatureSse3},
    };
    std::uint32_t flags = 0;
    for (const SFeature& f : kFeatures) {
        if (win32::IsProcessorFeaturePresent(f.feature)) flags |= f.flag;
    }
    return flags;
}

// I3DL2 levels are whole hundredths of a decibel: truncated, and held inside the integer range.
win32::INT TruncateLevel(float value) {
    // As a float this literal is 2147483648, the first value too large for the integer, hence >=.
    // A NaN would slip past both tests, so SetReverb runs IsFiniteEnvironment before converting.
    if (value >= 2147483647.0f) return INT_MAX;
    if (value <= -2147483648.0f) return INT_MIN;
    return static_cast<win32::INT>(value);
}

bool IsFiniteEnvironment(const PavoReverbEnvironment& e) {
    const float values[] = {e.room,        e.roomHF,           e.decayTime,  e.decayHFRatio,
                            e.reflections, e.reflectionsDelay, e.reverb,     e.reverbDelay,
                            e.diffusion,   e.density,          e.hfReference};
    return std::all_of(std::begin(values), std::end(values), [](float v) { return std::isfinite(v); });
}

XAUDIO2FX_REVERB_PARAMETERS ToNative(const PavoReverbEnvironment& e) {
    XAUDIO2FX_REVERB_I3DL2_PARAMETERS i3dl2;
    // Fully wet: GetOutputSends gives the dry sound its own send to a submix, so the reverb voices
    // must not repeat it.
    i3dl2.WetDryMix = 100.0f;
    i3dl2.Room = TruncateLevel(e.room);
    i3dl2.RoomHF = TruncateLevel(e.roomHF);
    i3dl2.RoomRolloffFactor = 0.0f;
    i3dl2.DecayTime = e.decayTime;
    i3dl2.DecayHFRatio = e.decayHFRatio * 0.6f;
    // Reflections are raised by 600 hundredths of a decibel and capped at 1000: -2602 becomes
    // -2002, while 500 would reach 1100 and becomes 1000. The sum is made in long long because
    // TruncateLevel can return INT_MAX, which would overflow an int.
    i3dl2.Reflections = static_cast<win32::INT>(
        std::min<long long>(static_cast<long long>(TruncateLevel(e.reflections)) + 600, 1000));
    i3dl2.ReflectionsDelay = e.reflectionsDelay;
    i3dl2.Reverb = TruncateLevel(e.reverb);
    i3dl2.ReverbDelay = e.reverbDelay;
    i3dl2.Diffusion = e.diffusion;
    i3dl2.Density = e.density;
    i3dl2.HFReference = e.hfReference;
    XAUDIO2FX_REVERB_PARAMETERS native;
    ReverbConvertI3DL2ToNative(&i3dl2, &native);
    return native;
}

// A NaN fails both comparisons and so counts as out of range.
bool InRange(float value, float low, float high) {
    return value >= low && value <= high;
}

// Places an effect at the next position of the effect memory.
template <class TEffect, class... TArguments>
TEffect* PlaceEffect(std::uint8_t** memory, std::uint32_t stride, TArguments... arguments) {
    // The effect is constructed inside the caller's block, which therefore has to outlast the
    // voices that use it. Moving on by a fixed stride, not by sizeof, keeps the layout in step
    // with GetRequiredEffectMemory.
    auto* effect = new (*memory) TEffect(arguments...);
    *memory += stride;
    return effect;
}

// A chain being put together: the creator's reference on each effect goes once the chain is handed over.
struct SChainBuilder {
    // Four is the longest chain, built by BuildMainChain: equaliser, meter, limiter, meter. Add
    // does not test the bound, so a longer chain needs a larger array.
    XAUDIO2_EFFECT_DESCRIPTOR descriptors[4];
    UINT32 count = 0;

    // Returns the effect's position in the chain, which is the index SetEffectParameters takes
    // later. The effect starts enabled.
    std::int32_t Add(IXAPO* effect, UINT32 outputChannels) {
        descriptors[count] = {effect, win32::TRUE, outputChannels};
        return static_cast<std::int32_t>(count++);
    }
    // The result points into this builder's own array, so the builder has to live until XAudio2
    // has been given the chain.
    XAUDIO2_EFFECT_CHAIN Chain() { return {count, descriptors}; }
    // XAudio2 holds its own references once it has accepted a chain. The builders call this
    // whether or not that succeeded, so a refused chain does not keep the creator's references
    // either.
    void ReleaseAll() {
        for (UINT32 i = 0; i < count; ++i) descriptors[i].pEffect->Release();
        count = 0;
    }
};

// Carries one BuildGraph call to the device thread and its result back. It lives on Initialize's
// stack, so Run must not return before the job has finished.
struct SBuildJob {
    CPavoDeviceCore* core;
    const PavoDeviceParams* params;
    std::uint8_t* effectMemory;
    HRESULT result;
};

}  // namespace

// ---- the engine callback ----

void CPavoDeviceCore::CEngineCallback::OnProcessingPassStart() {}

// The count goes up before the pulse. PulseEvent wakes only threads that are already waiting, so
// one that has read the count but not yet begun to wait misses the pulse and recognises the pass
// by the changed count.
void CPavoDeviceCore::CEngineCallback::OnProcessingPassEnd() {
    ++passCount;
    win32::PulseEvent(event);
}

// Only sets a flag: XAudio2 does not allow voices to be destroyed inside a callback, so any
// teardown has to happen on another thread.
void CPavoDeviceCore::CEngineCallback::OnCriticalError(HRESULT /*error*/) {
    criticalError = 1;
}

// Waits at most 5 x 20 ms for the engine to finish a pass: 1 when a pulse arrives or the count has
// moved, 0 on timeout or a failed wait. Waiting in slices means a missed pulse costs about 20 ms,
// not the full 100.
int CPavoDeviceCore::CEngineCallback::WaitForPass() {
    const std::uint32_t start = passCount.load();
    for (int i = 0; i < 5; ++i) {
        const win32::DWORD waited = win32::WaitForSingleObject(event, 20);
        if (waited == win32::WAIT_OBJECT_0 || passCount.load() != start) return 1;
        if (waited != win32::WAIT_TIMEOUT) return 0;
    }
    return 0;
}

bool CPavoDeviceCore::CEngineCallback::OpenEvent() {
    // Manual reset, so that a pulse releases all waiting threads at once; an auto-reset event
    // would release just one.
    event = win32::CreateEventA(nullptr, win32::TRUE, win32::FALSE, nullptr);
    return event != nullptr;
}

// Clearing the handle makes repeated calls harmless: BuildGraph, DestroyGraph and the destructor
// each make one.
void CPavoDeviceCore::CEngineCallback::CloseEvent() {
    if (event != nullptr) win32::CloseHandle(event);
    event = nullptr;
}

// ---- creation ----

std::uint32_t CPavoDeviceCore::GetRequiredEffectMemory(const PavoDeviceParams* params) {
    // This sum has to match, effect by effect, what BuildMainChain and BuildExtraSubmixes place,
    // or placement would run past the block. Equaliser, limiter, meters and two extra submixes
    // need one equaliser, three limiters, four meters and one detector.
    if (params == nullptr) return 0;
    const std::uint32_t flags = params->flags;
    const bool meters = (flags & kPavoDeviceMeters) != 0;
    std::uint32_t bytes = 0;
    if ((flags & kPavoDeviceEqualizer) != 0) bytes += kPavoParamEqSize;
    if ((flags & kPavoDeviceLimiter) != 0)
        bytes += kPavoSimpleLimiterSize + (meters ? kPavoLevelMeterSize : 0);
    if (meters) bytes += kPavoLevelMeterSize;
    const std::uint32_t extras = params->extraSubmixCount;
    if (extras == 0) return bytes;
    // A count above the limit is sized as if it were the limit; Initialize then refuses it with
    // kPavoBadArgument.
    const std::uint32_t placed = std::min(extras, kPavoMaxExtraSubmixes);
    bytes += kPavoLevelDetectorSize + placed * kPavoSimpleLimiterSize;
    if (meters) bytes += placed * kPavoLevelMeterSize;
    return bytes;
}

int CPavoDeviceCore::Create(CPavoDeviceCore** out, const PavoDeviceParams* params, void* memory,
                            std::uint32_t size) {
    if (out == nullptr) return kPavoBadArgument;
    *out = nullptr;
    // The block holds the core first and the effects from kPavoDeviceCoreSize on. The caller keeps
    // ownership of it, and *out stays null unless everything succeeds.
    if (params == nullptr || memory == nullptr || reinterpret_cast<std::uintptr_t>(memory) % 16 != 0 ||
        size < kPavoDeviceCoreSize + GetRequiredEffectMemory(params)) {
        return kPavoBadArgument;
    }
    auto* core = new (memory) CPavoDeviceCore();
    const int result = core->Initialize(params, static_cast<std::uint8_t*>(memory) + kPavoDeviceCoreSize);
    if (result != kPavoOk) {
        // Initialize can fail with the job thread already running, and this stops it. The
        // destructor calls Shutdown once more, which then finds the graph gone.
        core->Shutdown();
        core->~CPavoDeviceCore();
        return result;
    }
    *out = core;
    return kPavoOk;
}

CPavoDeviceCore::CPavoDeviceCore() {
    win32::InitializeCriticalSection(&deviceLock);
    panner.Reset();
    for (std::atomic<float>& output : extraLimiterOutputs) output = 1.0f;
}

CPavoDeviceCore::~CPavoDeviceCore() {
    // Does nothing harmful after an explicit Shutdown, since released pointers are nulled.
    // deviceLock has to be deleted last because Shutdown still enters it.
    Shutdown();
    reverbPair.Destroy();
    engineCallback.CloseEvent();
    jobThread.Stop();
    PavoDeleteLock(&deviceLock);
}

int CPavoDeviceCore::Initialize(const PavoDeviceParams* initParams, void* effectMemory) {
    // Job lock first, then deviceLock, as in Shutdown; the opposite order in one of them could
    // deadlock. Both stay held while the graph job runs on the other thread, so BuildGraph must
    // not call anything that enters deviceLock, such as GetEngine.
    win32::CCriticalSectionLock jobLock(jobThread.GetLock());
    win32::CCriticalSectionLock lock(&deviceLock);
    if (HasDevice()) return kPavoNoSlot;
    if (!jobThread.Start()) return kPavoDeviceFailure;
    // Copied before the job starts because BuildMainChain and BuildExtraSubmixes read the member,
    // not the argument.
    params = *initParams;
    processorFeatures = ReadProcessorFeatures();
    if ((processorFeatures & kPavoFeatureSse2) == 0) return kPavoDeviceFailure;
    if (!IsValidOutputChannels(params.outputChannels) || params.extraSubmixCount > kPavoMaxExtraSubmixes)
        return kPavoBadArgument;

    SBuildJob job{this, &params, static_cast<std::uint8_t*>(effectMemory), S_OK};
    jobThread.Run(BuildGraphJob, &job);
    if (win32::FAILED(job.result)) {
        // BuildGraph returns at its first error and leaves behind what it had made; this removes
        // the partial graph.
        jobThread.Run(DestroyGraphJob, this);
        return kPavoDeviceFailure;
    }

    listener = kDefaultPavoListener;
    ApplyListener();
    pendingListenerFlags = 0;
    // Both sides need more than two channels: six requested on a stereo device still gets the
    // stereo angles.
    const bool surround = params.outputChannels > 2 && deviceChannels > 2;
    panner.SetSpeakerAngles(surround ? kSurroundFront : kStereoFront, surround ? kSurroundRear : kStereoRear);
    operationSet = 0;
    return kPavoOk;
}

int CPavoDeviceCore::Shutdown() {
    win32::CRITICAL_SECTION* jobLock = jobThread.GetLock();
    win32::EnterCriticalSection(jobLock);
    win32::EnterCriticalSection(&deviceLock);
    // The core does not own the players: they are forgotten here, not destroyed, and Update can no
    // longer reach them.
    sePlayer = nullptr;
    std::fill(std::begin(streamPlayers), std::end(streamPlayers), nullptr);
    inMemoryPlayer = nullptr;
    // After an earlier Shutdown or a failed thread start there is no job thread, so the teardown
    // runs on the calling thread.
    if (jobThread.IsRunning()) {
        jobThread.Run(DestroyGraphJob, this);
    } else {
        DestroyGraph();
    }
    jobThread.Stop();
    PavoLeaveLock(&deviceLock);
    PavoLeaveLock(jobLock);
    return kPavoOk;
}

// ---- the graph (device thread) ----

void CPavoDeviceCore::BuildGraphJob(void* argument) {
    auto* job = static_cast<SBuildJob*>(argument);
    job->result = job->core->BuildGraph(*job->params, job->effectMemory);
}

void CPavoDeviceCore::DestroyGraphJob(void* argument) {
    static_cast<CPavoDeviceCore*>(argument)->DestroyGraph();
}

// Works from the output back towards the sources, since a voice can send only to voices that
// already exist. effectMemory advances with each placed effect, through the main chain first and
// then the extra submixes.
HRESULT CPavoDeviceCore::BuildGraph(const PavoDeviceParams& graphParams, std::uint8_t* effectMemory) {
    engineCallback.CloseEvent();
    if (!engineCallback.OpenEvent()) return E_FAIL;

    // Kept in a local until its Initialize succeeds, so the member never holds an engine that
    // failed to start. From then on errors simply return and DestroyGraph does the releasing.
    IXAudio2* created = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_XAudio2, nullptr, CLSCTX_INPROC_SERVER, IID_IXAudio2,
                                  reinterpret_cast<void**>(&created));
    if (win32::FAILED(hr)) return hr;
    hr = created->Initialize(0, XAUDIO2_DEFAULT_PROCESSOR);
    if (win32::FAILED(hr)) {
        created->Release();
        return hr;
    }
    engine = created;
    hr = engine->RegisterForCallbacks(&engineCallback);
    if (win32::FAILED(hr)) return hr;

    XAUDIO2_DEVICE_DETAILS details;
    hr = engine->GetDeviceDetails(graphParams.deviceIndex, &details);
    if (win32::FAILED(hr)) return hr;
    deviceChannels = details.OutputFormat.Format.nChannels;
    deviceChannelMask = details.OutputFormat.dwChannelMask;
    // Wider devices are cut to eight channels because the matrix below has room for eight output
    // rows. The count is then read back from the voice, as the matrix must match it exactly.
    hr = engine->CreateMasteringVoice(&masteringVoice, std::min(deviceChannels, kMaxMasteringChannels),
                                      kSampleRate, 0, graphParams.deviceIndex, nullptr);
    if (win32::FAILED(hr)) return hr;
    XAUDIO2_VOICE_DETAILS masteringDetails;
    masteringVoice->GetVoiceDetails(&masteringDetails);
    masteringChannels = masteringDetails.InputChannels;
    ApplyMasterVolume();

    hr = engine->CreateSubmixVoice(&mainSubmix, kSubmixChannels, kSampleRate, 0, kMainStage);
    if (win32::FAILED(hr)) return hr;
    float matrix[kSubmixChannels * kMaxMasteringChannels];
    // The smaller count decides: two requested outputs on an eight-channel device and eight
    // requested on a stereo device both give k = 2.
    if (!BuildMainMatrix(std::min(masteringChannels, graphParams.outputChannels), masteringChannels,
                         deviceChannelMask, matrix)) {
        return E_FAIL;
    }
    hr = mainSubmix->SetOutputMatrix(masteringVoice, kSubmixChannels, masteringChannels, matrix);
    if (win32::FAILED(hr)) return hr;
    hr = mainSubmix->SetVolume(mainSubmixVolume);
    if (win32::FAILED(hr)) return hr;

    hr = BuildMainChain(&effectMemory);
    if (win32::FAILED(hr)) return hr;
    if (equalizerIndex >= 0) {
        for (std::uint32_t i = 0; i < kPavoEqBandCount; ++i) {
            equalizerBands[i] = {static_cast<float>(kEqualizerDefaultFrequencies[i]), 1.0f, 1.0f};
        }
        if (!PavoDesignEqBands(&equalizerCoefficients, equalizerBands)) return E_FAIL;
        hr = mainSubmix->SetEffectParameters(static_cast<UINT32>(equalizerIndex), &equalizerCoefficients,
                                             sizeof(equalizerCoefficients));
        if (win32::FAILED(hr)) return hr;
    }
    mainLimiterParams = kPavoLimiterIdle;
    if (limiterIndex >= 0) {
        hr = mainSubmix->SetEffectParameters(static_cast<UINT32>(limiterIndex), &mainLimiterParams,
                                             sizeof(mainLimiterParams));
        if (win32::FAILED(hr)) return hr;
    }
    std::fill(std::begin(duckRecords), std::end(duckRecords), kIdleDuck);
    mainLimiterOutput = 1.0f;
    for (std::atomic<float>& output : extraLimiterOutputs) output = 1.0f;

    hr = BuildExtraSubmixes(&effectMemory);
    if (win32::FAILED(hr)) return hr;

    // The reverbs are a nicety: the graph stands without them.
    reverbPair.Create(engine, mainSubmix, extraSubmixes[0]);
    reverbPair.SetParameters(ToNative(kDefaultPavoReverbEnvironment), XAUDIO2_COMMIT_NOW);
    reverbPair.SetLevel(kReverbLevelScale, XAUDIO2_COMMIT_NOW);
    return S_OK;
}

HRESULT CPavoDeviceCore::BuildMainChain(std::uint8_t** effectMemory) {
    const std::uint32_t flags = params.flags;
    const bool limiter = (flags & kPavoDeviceLimiter) != 0;
    const bool meters = (flags & kPavoDeviceMeters) != 0;
    // Minus one marks an effect that is absent, and BuildGraph sends it no parameters. With all
    // three flags the indices are 0, 1, 2 and 3; with meters alone only postLimiterMeterIndex is
    // set, to 0.
    equalizerIndex = preLimiterMeterIndex = limiterIndex = postLimiterMeterIndex = -1;
    SChainBuilder chain;
    if ((flags & kPavoDeviceEqualizer) != 0) {
        equalizerIndex = chain.Add(
            PlaceEffect<CPavoFXParamEQ>(effectMemory, kPavoParamEqSize, processorFeatures), kSubmixChannels);
    }
    if (limiter && meters) {
        preLimiterMeterIndex =
            chain.Add(PlaceEffect<CPavoFXLevelMeter>(effectMemory, kPavoLevelMeterSize, processorFeatures),
                      kSubmixChannels);
    }
    if (limiter) {
        limiterIndex = chain.Add(PlaceEffect<CPavoFXSimpleLimiter>(effectMemory, kPavoSimpleLimiterSize,
                                                                   processorFeatures, &mainLimiterOutput),
                                 kSubmixChannels);
    }
    if (meters) {
        postLimiterMeterIndex =
            chain.Add(PlaceEffect<CPavoFXLevelMeter>(effectMemory, kPavoLevelMeterSize, processorFeatures),
                      kSubmixChannels);
    }
    HRESULT hr = S_OK;
    if (chain.count > 0) {
        const XAUDIO2_EFFECT_CHAIN effects = chain.Chain();
        hr = mainSubmix->SetEffectChain(&effects);
    }
    chain.ReleaseAll();
    return hr;
}

HRESULT CPavoDeviceCore::BuildExtraSubmixes(std::uint8_t** effectMemory) {
    const std::uint32_t extras = params.extraSubmixCount;
    // Without extra submixes there is no detector either; GetRequiredEffectMemory stops at the
    // same point.
    if (extras == 0) return S_OK;
    const bool meters = (params.flags & kPavoDeviceMeters) != 0;
    // The extra submixes share one chain layout, so one pair of indices serves them all: the
    // limiter is at 1 behind a meter, otherwise at 0.
    extraMeterIndex = meters ? 0 : -1;
    extraLimiterIndex = meters ? 1 : 0;
    XAUDIO2_SEND_DESCRIPTOR toMain{0, mainSubmix};
    const XAUDIO2_VOICE_SENDS mainSends{1, &toMain};
    for (std::uint32_t i = 0; i < extras; ++i) {
        SChainBuilder chain;
        if (meters) {
            chain.Add(PlaceEffect<CPavoFXLevelMeter>(effectMemory, kPavoLevelMeterSize, processorFeatures),
                      kSubmixChannels);
        }
        chain.Add(PlaceEffect<CPavoFXSimpleLimiter>(effectMemory, kPavoSimpleLimiterSize, processorFeatures,
                                                    &extraLimiterOutputs[i]),
                  kSubmixChannels);
        const XAUDIO2_EFFECT_CHAIN effects = chain.Chain();
        const HRESULT hr = engine->CreateSubmixVoice(&extraSubmixes[i], kSubmixChannels, kSampleRate, 0,
                                                     kExtraStage, &mainSends, &effects);
        chain.ReleaseAll();
        if (win32::FAILED(hr)) return hr;
    }

    // Negative zero has its sign bit set, which DuckExtraSubmixes reads as quiet. A plain 0.0f
    // would count as sound and start ducking before the detector has heard anything.
    detectorOutput = -0.0f;
    SChainBuilder chain;
    chain.Add(PlaceEffect<CPavoFXLevelDetector>(effectMemory, kPavoLevelDetectorSize, processorFeatures,
                                                &detectorOutput),
              1);
    const XAUDIO2_EFFECT_CHAIN effects = chain.Chain();
    // The detector only listens: its output goes nowhere.
    const XAUDIO2_VOICE_SENDS noSends{0, nullptr};
    // The empty send list must not be replaced by a null pointer: XAudio2 takes null as a send to
    // the mastering voice, which would make the detector's signal audible.
    const HRESULT hr =
        engine->CreateSubmixVoice(&detectorSubmix, 1, kSampleRate, 0, kDetectorStage, &noSends, &effects);
    chain.ReleaseAll();
    if (win32::FAILED(hr)) return hr;
    detectorSettings = {};
    return S_OK;
}

// Senders go before their targets, because XAudio2 does not destroy a voice that another one still
// sends to. Nulling each pointer lets this run on a half-built graph and more than once.
void CPavoDeviceCore::DestroyGraph() {
    reverbPair.Destroy();
    auto destroy = [](auto*& voice) {
        if (voice != nullptr) voice->DestroyVoice();
        voice = nullptr;
    };
    destroy(detectorSubmix);
    for (IXAudio2SubmixVoice*& extra : extraSubmixes) destroy(extra);
    destroy(mainSubmix);
    destroy(masteringVoice);
    if (engine != nullptr) {
        // Unregistering comes before CloseEvent so that no late OnProcessingPassEnd pulses a
        // closed handle.
        engine->UnregisterForCallbacks(&engineCallback);
        engine->Release();
        engine = nullptr;
    }
    engineCallback.CloseEvent();
}

void CPavoDeviceCore::ApplyMasterVolume() {
    // Muting leaves masterVolume untouched, so the old level returns afterwards.
    masteringVoice->SetVolume(muted != 0 ? 0.0f : masterVolume);
}

void CPavoDeviceCore::ApplyListener() {
    panner.SetListener(listener.position, listener.front, listener.up, listener.velocity,
                       listener.distanceScale, listener.rolloffFactor, listener.dopplerFactor);
}

// ---- the commit ----

int CPavoDeviceCore::Update(std::uint32_t flags) {
    // A zero mask stands for all parts. Pending player settings go first, then the listener, then
    // the ticks, so a listener set before this call is in place when the players tick. Ducking
    // runs whatever the mask says.
    if (flags == 0) flags = 0xFFFFFFFFu;
    win32::CCriticalSectionLock lock(&deviceLock);
    if (!HasDevice()) return kPavoNoDevice;
    if ((flags & kPavoUpdateSePlayer) != 0 && sePlayer != nullptr) sePlayer->ApplyPendingAll();
    if ((flags & kPavoUpdateInMemoryPlayer) != 0 && inMemoryPlayer != nullptr) inMemoryPlayer->TickSlots();
    if ((flags & kPavoUpdateListener) != 0) {
        // Listener changes reach the panner only here, so several SetListener calls between two
        // updates arrive as one. The view is rebuilt even when none are pending.
        if (pendingListenerFlags != 0) {
            ApplyListener();
            pendingListenerFlags = 0;
        }
        panner.RebuildView();
    }
    if ((flags & kPavoUpdateSePlayer) != 0 && sePlayer != nullptr) sePlayer->Tick();
    // A stream player's slot, the number its registration returned, selects its bit: slot 2
    // answers to kPavoUpdateStreamPlayer0 << 2.
    for (std::uint32_t i = 0; i < kPavoMaxStreamPlayers; ++i) {
        if ((flags & (kPavoUpdateStreamPlayer0 << i)) != 0 && streamPlayers[i] != nullptr)
            streamPlayers[i]->SubmitPendingCommand();
    }
    if ((flags & kPavoUpdateInMemoryPlayer) != 0 && inMemoryPlayer != nullptr) inMemoryPlayer->Tick();
    DuckExtraSubmixes();
    return kPavoOk;
}

// While the detector hears sound (its output positive or +0) each extra submix's limiter takes its duck
// record; while it is quiet (sign bit set) the slope is 1 and the limiter does nothing.
void CPavoDeviceCore::DuckExtraSubmixes() {
    // Relaxed order is enough, as this value stands alone and guards no other data.
    const bool quiet = std::signbit(detectorOutput.load(std::memory_order_relaxed));
    for (std::uint32_t i = 0; i < params.extraSubmixCount; ++i) {
        if (extraSubmixes[i] == nullptr) continue;
        const PavoDuckRecord& duck = duckRecords[i];
        // Quiet overrides only the slope; the rest of the record is still passed on, so ducking
        // resumes with the same threshold and times.
        extraLimiterParams[i] = {quiet ? 1.0f : duck.slope, duck.thresholdDb, duck.attack, duck.release,
                                 duck.makeUpGain};
        extraSubmixes[i]->SetEffectParameters(static_cast<UINT32>(extraLimiterIndex), &extraLimiterParams[i],
                                              sizeof(PavoLimiterParams));
    }
}

// Skips 0, which is XAUDIO2_COMMIT_NOW and would apply changes at once, and the invalid set: after
// 0xFFFFFFFE comes 1. The caller holds deviceLock, which protects the counter.
std::uint32_t CPavoDeviceCore::NextOperationSet() {
    std::uint32_t set;
    do {
        set = ++operationSet;
    } while (set == 0 || set == XAUDIO2_INVALID_OPSET);
    return set;
}

// ---- registration ----

namespace {

// Takes the first empty slot and returns its index. The table is not searched for the same player,
// so registering a stream player twice fills two slots; with a single slot the second call gets
// kPavoNoSlot.
template <class TPlayer>
int RegisterIn(TPlayer** slots, std::uint32_t count, TPlayer* player) {
    for (std::uint32_t i = 0; i < count; ++i) {
        if (slots[i] == nullptr) {
            slots[i] = player;
            return static_cast<int>(i);
        }
    }
    return kPavoNoSlot;
}

// The other entries do not move, so their slot numbers and Update bits stay valid. With players in
// 0 and 1, removing the first leaves the second at 1, and the next registration gets 0.
template <class TPlayer>
int UnregisterFrom(TPlayer** slots, std::uint32_t count, TPlayer* player) {
    for (std::uint32_t i = 0; i < count; ++i) {
        if (slots[i] == player) {
            slots[i] = nullptr;
            return static_cast<int>(i);
        }
    }
    return kPavoBadArgument;
}

}  // namespace

// Only the pointer is kept and Update calls through it, so the player has to unregister before it
// is destroyed.
int CPavoDeviceCore::RegisterSePlayer(CPavoSePlayer* player) {
    if (player == nullptr) return kPavoBadArgument;
    win32::CCriticalSectionLock lock(&deviceLock);
    if (!HasDevice()) return kPavoNoDevice;
    return RegisterIn(&sePlayer, 1, player);
}

int CPavoDeviceCore::RegisterStreamPlayer(CPavoStreamPlayer* player) {
    if (player == nullptr) return kPavoBadArgument;
    win32::CCriticalSectionLock lock(&deviceLock);
    if (!HasDevice()) return kPavoNoDevice;
    return RegisterIn(streamPlayers, kPavoMaxStreamPlayers, player);
}

int CPavoDeviceCore::RegisterInMemoryStreamPlayer(CPavoInMemoryStreamPlayer* player) {
    if (player == nullptr) return kPavoBadArgument;
    win32::CCriticalSectionLock lock(&deviceLock);
    if (!HasDevice()) return kPavoNoDevice;
    return RegisterIn(&inMemoryPlayer, 1, player);
}

// Update holds the same lock throughout, so once this returns no Update is still inside the
// player.
int CPavoDeviceCore::UnregisterSePlayer(CPavoSePlayer* player) {
    if (player == nullptr) return kPavoBadArgument;
    win32::CCriticalSectionLock lock(&deviceLock);
    if (!HasDevice()) return kPavoNoDevice;
    return UnregisterFrom(&sePlayer, 1, player);
}

int CPavoDeviceCore::UnregisterStreamPlayer(CPavoStreamPlayer* player) {
    if (player == nullptr) return kPavoBadArgument;
    win32::CCriticalSectionLock lock(&deviceLock);
    if (!HasDevice()) return kPavoNoDevice;
    return UnregisterFrom(streamPlayers, kPavoMaxStreamPlayers, player);
}

int CPavoDeviceCore::UnregisterInMemoryStreamPlayer(CPavoInMemoryStreamPlayer* player) {
    if (player == nullptr) return kPavoBadArgument;
    win32::CCriticalSectionLock lock(&deviceLock);
    if (!HasDevice()) return kPavoNoDevice;
    return UnregisterFrom(&inMemoryPlayer, 1, player);
}

// ---- routes and the engine ----

std::uint32_t CPavoDeviceCore::GetOutputSends(XAUDIO2_SEND_DESCRIPTOR* sends, std::uint8_t route) const {
    // The array needs room for three sends, the most a route gives. Routes 4 to 6 map to extra
    // submixes 1 to 3 without reverb; a route whose submix is absent falls back to the main submix
    // and reverb A. No lock is taken, so the caller must keep the graph from changing meanwhile.
    if (sends == nullptr) return 0;
    std::uint32_t count = 0;
    auto add = [&](IXAudio2Voice* voice) {
        if (voice != nullptr) sends[count++] = {0, voice};
    };
    if (route == 2) {
        add(mainSubmix);
        add(reverbPair.GetVoiceA());
        add(detectorSubmix);
    } else if (route == 3 && extraSubmixes[0] != nullptr) {
        add(extraSubmixes[0]);
        add(reverbPair.GetVoiceB());
    } else if (route >= 4 && route <= 6 && extraSubmixes[route - 3] != nullptr) {
        add(extraSubmixes[route - 3]);
    } else {
        add(mainSubmix);
        add(reverbPair.GetVoiceA());
    }
    return count;
}

IXAudio2* CPavoDeviceCore::GetEngine() {
    win32::CCriticalSectionLock lock(&deviceLock);
    // The caller gets its own reference and has to release it; without an engine the result is
    // null.
    if (engine != nullptr) engine->AddRef();
    return engine;
}

// ---- controls ----

int CPavoDeviceCore::SetListener(const PavoListener* newListener, std::uint32_t flags) {
    win32::CCriticalSectionLock lock(&deviceLock);
    if (!HasDevice()) return kPavoNoDevice;
    flags &= kPavoListenerAll;
    if (flags == 0) return kPavoOk;
    if (newListener == nullptr) return kPavoBadArgument;
    const PavoListener& l = *newListener;
    // All checks come before the first write, so a refused call changes nothing. Only flagged
    // fields are tested, and the others may hold anything. The scale must be at least the smallest
    // normal float, which rules out zero and negatives.
    if (((flags & kPavoListenerPosition) != 0 && !IsFiniteVector3(&l.position.x)) ||
        ((flags & kPavoListenerVelocity) != 0 && !IsFiniteVector3(&l.velocity.x)) ||
        ((flags & kPavoListenerFront) != 0 && !IsFiniteVector3(&l.front.x)) ||
        ((flags & kPavoListenerUp) != 0 && !IsFiniteVector3(&l.up.x)) ||
        ((flags & kPavoListenerScale) != 0 && !InRange(l.distanceScale, 1.1754944e-38f, 3.4028235e38f)) ||
        ((flags & kPavoListenerRolloff) != 0 && !InRange(l.rolloffFactor, 0.0f, 10.0f)) ||
        ((flags & kPavoListenerDoppler) != 0 && !InRange(l.dopplerFactor, 0.0f, 10.0f))) {
        return kPavoBadArgument;
    }
    if ((flags & kPavoListenerPosition) != 0) listener.position = l.position;
    if ((flags & kPavoListenerVelocity) != 0) listener.velocity = l.velocity;
    if ((flags & kPavoListenerFront) != 0) listener.front = l.front;
    if ((flags & kPavoListenerUp) != 0) listener.up = l.up;
    if ((flags & kPavoListenerScale) != 0) listener.distanceScale = l.distanceScale;
    if ((flags & kPavoListenerRolloff) != 0) listener.rolloffFactor = l.rolloffFactor;
    if ((flags & kPavoListenerDoppler) != 0) listener.dopplerFactor = l.dopplerFactor;
    pendingListenerFlags |= flags;
    return kPavoOk;
}

int CPavoDeviceCore::GetListener(PavoListener* destination) {
    win32::CCriticalSectionLock lock(&deviceLock);
    if (!HasDevice()) return kPavoNoDevice;
    // Gives the latest values set, including those Update has not yet passed to the panner.
    if (destination != nullptr) *destination = listener;
    return kPavoOk;
}

int CPavoDeviceCore::SetListenerFocus(float distance, float factor) {
    win32::CCriticalSectionLock lock(&deviceLock);
    if (!HasDevice()) return kPavoNoDevice;
    // Any negative distance is accepted, but zero and tiny positive ones are refused, as is a NaN.
    if (!(distance < 0.0f || InRange(distance, 1.17549e-37f, 3.4028235e38f)) || !InRange(factor, -1.0f, 1.0f))
        return kPavoBadArgument;
    panner.SetFocus(distance, factor);
    return kPavoOk;
}

int CPavoDeviceCore::GetReverb(PavoReverbEnvironment* environment, float* level) {
    win32::CCriticalSectionLock lock(&deviceLock);
    if (!HasDevice()) return kPavoNoDevice;
    if (environment != nullptr) *environment = reverbEnvironment;
    if (level != nullptr) *level = reverbLevel;
    return kPavoOk;
}

int CPavoDeviceCore::SetReverb(const PavoReverbEnvironment* environment, float level) {
    win32::CCriticalSectionLock lock(&deviceLock);
    if (!HasDevice()) return kPavoNoDevice;
    if (environment == nullptr || !InRange(level, 0.0f, 1.0f) || !IsFiniteEnvironment(*environment))
        return kPavoBadArgument;
    if (reverbPair.IsCreated()) {
        // Parameters and level share one operation set, so they change together at CommitChanges
        // and the new environment is not heard at the old level.
        const std::uint32_t set = NextOperationSet();
        if (win32::FAILED(reverbPair.SetParameters(ToNative(*environment), set))) return kPavoDeviceFailure;
        reverbPair.SetLevel(level * kReverbLevelScale, set);
        engine->CommitChanges(set);
    }
    // Stored only after the device accepted the parameters, and without the scale: a level of 0.5
    // plays at 0.4 but GetReverb returns 0.5. Without reverb voices the values are just
    // remembered.
    reverbEnvironment = *environment;
    reverbLevel = level;
    return kPavoOk;
}

// Changes the record of the first extra submix only; its limiter receives it at the next Update.
int CPavoDeviceCore::SetSubmixDuck(std::uint32_t /*reserved*/, const PavoDuckRecord* record) {
    if (record == nullptr) return kPavoBadArgument;
    win32::CCriticalSectionLock lock(&deviceLock);
    if (extraSubmixes[0] == nullptr) return kPavoMissingPart;
    duckRecords[0] = *record;
    return kPavoOk;
}

HRESULT CPavoDeviceCore::SetDuckDetector(const PavoDetectorSettings* settings) {
    // The library's codes are negative and so also read as failures to a caller that tests the
    // HRESULT.
    if (settings == nullptr) return kPavoBadArgument;
    win32::CCriticalSectionLock lock(&deviceLock);
    if (detectorSubmix == nullptr) return kPavoMissingPart;
    detectorSettings = *settings;
    // Decibels become a linear amplitude: -20 dB gives 0.1. Unlike the duck record, this goes to
    // the effect at once, without waiting for Update.
    const PavoDetectorParams block = {std::pow(10.0f, settings->thresholdDb / 20.0f), settings->hold};
    return detectorSubmix->SetEffectParameters(0, &block, sizeof(block), XAUDIO2_COMMIT_NOW);
}

// Callers size their block by this constant and the effects begin right behind it, so a core that
// outgrew it would overlap the first effect. Create checks alignment to 16 bytes only, hence the
// second limit.
static_assert(sizeof(CPavoDeviceCore) <= kPavoDeviceCoreSize);
static_assert(alignof(CPavoDeviceCore) <= 16);
