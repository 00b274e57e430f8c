// The root of the pavo sound library. It owns the one sound engine and a fixed graph of submix voices on
// its mastering voice: the main submix (with the equaliser, limiter and meters its creator asks for), up to
// four extra submixes that a level detector ducks, and two reverb voices. Its own device thread runs all
// engine work, and once per frame Update commits the pending work of the players registered with it. It
// lives wholly in memory its creator supplies and allocates nothing.
//
// Locks, outermost first: the job lock (CPavoJobThread; held by every caller of Run for the whole job) ->
// the device lock (every device operation) -> the registered players' own locks.
#pragma once

#include <atomic>
#include <cstdint>

#include "math/math_types.h"
#include "platform/win32/win32_sync.h"
#include "platform/xaudio2/xaudio2.h"
#include "sound/core/pavo_conventions.h"
#include "sound/core/pavo_filter_design.h"
#include "sound/core/pavo_job_thread.h"
#include "sound/core/pavo_reverb_pair.h"
#include "sound/fx/pavo_fx_param_eq.h"
#include "sound/fx/pavo_fx_simple_limiter.h"
#include "sound/fx/pavo_panner.h"

class CPavoInMemoryStreamPlayer;
class CPavoSePlayer;
class CPavoStreamPlayer;

// Creation flags.
inline constexpr std::uint32_t kPavoDeviceLimiter = 0x80000;     // a limiter on the main submix
inline constexpr std::uint32_t kPavoDeviceEqualizer = 0x100000;  // a four-band equaliser on the main submix
inline constexpr std::uint32_t kPavoDeviceMeters = 0x200000;  // level meters on the main and extra submixes

inline constexpr std::uint32_t kPavoMaxExtraSubmixes = 4;
inline constexpr std::uint32_t kPavoMaxStreamPlayers = 4;

struct PavoDeviceParams {
    std::uint32_t flags;           // the three above; other bits are ignored
    std::uint32_t deviceIndex;     // the engine's output device
    std::uint32_t outputChannels;  // 2, 6 or 8
    std::uint32_t reserved;
    std::uint8_t extraSubmixCount;  // 0 to 4
};

// The listener as the game sets it; each part has a selection flag.
struct PavoListener {
    zuno::S_VECTOR4 position;  // w is copied, never used
    zuno::S_VECTOR4 velocity;
    zuno::S_VECTOR4 front;
    zuno::S_VECTOR4 up;
    float distanceScale;  // the speed of sound is 343.5 divided by it
    float rolloffFactor;
    float dopplerFactor;
};
static_assert(sizeof(PavoListener) == 76);

inline constexpr std::uint32_t kPavoListenerPosition = 0x01;
inline constexpr std::uint32_t kPavoListenerVelocity = 0x02;
inline constexpr std::uint32_t kPavoListenerFront = 0x04;
inline constexpr std::uint32_t kPavoListenerUp = 0x08;
inline constexpr std::uint32_t kPavoListenerScale = 0x10;
inline constexpr std::uint32_t kPavoListenerRolloff = 0x20;
inline constexpr std::uint32_t kPavoListenerDoppler = 0x40;
inline constexpr std::uint32_t kPavoListenerAll = 0x7F;

// At the origin and still, facing -z with +y up, scale and both factors 1.
inline constexpr PavoListener kDefaultPavoListener = {{0.0f, 0.0f, 0.0f, 0.0f},
                                                      {0.0f, 0.0f, 0.0f, 0.0f},
                                                      {0.0f, 0.0f, -1.0f, 0.0f},
                                                      {0.0f, 1.0f, 0.0f, 0.0f},
                                                      1.0f,
                                                      1.0f,
                                                      1.0f};

// Levels in hundredths of a decibel, times in seconds, diffusion and density in percent, HF reference in Hz.
struct PavoReverbEnvironment {
    float room;
    float roomHF;
    float decayTime;
    float decayHFRatio;
    float reflections;
    float reflectionsDelay;
    float reverb;
    float reverbDelay;
    float diffusion;
    float density;
    float hfReference;
};
static_assert(sizeof(PavoReverbEnvironment) == 44);

inline constexpr PavoReverbEnvironment kDefaultPavoReverbEnvironment = {
    -10000.0f, 0.0f, 1.0f, 0.5f, -10000.0f, 0.02f, -10000.0f, 0.04f, 100.0f, 100.0f, 5000.0f};

struct PavoDetectorSettings {
    float thresholdDb;
    float hold;          // handed to the detector
    float floorDb;       // stored only
    std::uint32_t flag;  // stored only
};
static_assert(sizeof(PavoDetectorSettings) == 16);

// An extra submix's limiter settings while the detector hears sound; its slope becomes 1 (no action) while
// the detector hears nothing.
struct PavoDuckRecord {
    float slope;
    float thresholdDb;  // dBFS
    float attack;       // seconds
    float release;      // seconds
    float makeUpGain;
    float unused;
};
static_assert(sizeof(PavoDuckRecord) == 24);

// Update's flags: 0 means all.
inline constexpr std::uint32_t kPavoUpdateSePlayer = 0x1;
inline constexpr std::uint32_t kPavoUpdateStreamPlayer0 = 0x100;  // << player index
inline constexpr std::uint32_t kPavoUpdateInMemoryPlayer = 0x10000;
inline constexpr std::uint32_t kPavoUpdateListener = 0x1000000;

// The bytes the core itself takes at the start of its memory; its effects follow.
inline constexpr std::uint32_t kPavoDeviceCoreSize = 2176;

class CPavoDeviceCore {
public:
    // The engine's callback: counts processing passes (10 ms each) and lets a thread wait for one.
    class CEngineCallback final : public xaudio2::IXAudio2EngineCallback {
    public:
        void OnProcessingPassStart() override;
        // Audio thread.
        void OnProcessingPassEnd() override;
        void OnCriticalError(win32::HRESULT error) override;

        // 1 once a pass has ended while waiting, 0 after 100 ms without one or when a wait fails.
        int WaitForPass();
        std::uint32_t GetPassCount() const { return passCount.load(); }

        // The manual-reset event the passes pulse, made anew with each graph.
        bool OpenEvent();
        void CloseEvent();

    private:
        win32::HANDLE event = nullptr;
        std::atomic<std::uint32_t> passCount{0};
        std::atomic<std::uint32_t> criticalError{0};
    };

    // The effect memory that follows the core for these parameters.
    static std::uint32_t GetRequiredEffectMemory(const PavoDeviceParams* params);
    // Constructs and initialises a core at the start of memory (16-byte aligned, at least kPavoDeviceCoreSize
    // plus the effect memory). -5 for a null out (otherwise cleared first), parameters or memory, misaligned
    // or too little memory; Initialize's code when it fails, with nothing left running.
    static int Create(CPavoDeviceCore** out, const PavoDeviceParams* params, void* memory,
                      std::uint32_t size);

    CPavoDeviceCore();
    ~CPavoDeviceCore();
    CPavoDeviceCore(const CPavoDeviceCore&) = delete;
    CPavoDeviceCore& operator=(const CPavoDeviceCore&) = delete;

    // -2 when already running; -4 when the device thread does not start, the processor lacks SSE2 or the
    // graph cannot be built; -5 for 4 output channels or more than 4 extra submixes.
    int Initialize(const PavoDeviceParams* params, void* effectMemory);
    // Clears the registrations (without telling the players), destroys the graph and stops the thread.
    int Shutdown();

    // The per-frame commit, on the device thread (callers run it through the job thread): the
    // sound-effect player's pending requests, the in-memory engine's tick, the listener, the sound-effect
    // tick, the selected stream players' commands, the in-memory player, then the extra submixes' ducking.
    // -1 without a device.
    int Update(std::uint32_t flags);

    // The slot index, -5 for null, -1 without a device, -2 when no slot is free.
    int RegisterSePlayer(CPavoSePlayer* player);
    int RegisterStreamPlayer(CPavoStreamPlayer* player);
    int RegisterInMemoryStreamPlayer(CPavoInMemoryStreamPlayer* player);
    // The slot that held the player, now free; -5 for null or a player not registered, -1 without a device.
    int UnregisterSePlayer(CPavoSePlayer* player);
    int UnregisterStreamPlayer(CPavoStreamPlayer* player);
    int UnregisterInMemoryStreamPlayer(CPavoInMemoryStreamPlayer* player);

    // The send targets of an output route (at most 3), and how many: route 2 the main submix, reverb A and
    // the detector; route 3 extra submix 0 and reverb B; routes 4 to 6 extra submix 1 to 3 alone; any
    // other (or a route whose submix is missing) the main submix and reverb A. A reverb voice that could
    // not be made is left out. Takes no lock.
    std::uint32_t GetOutputSends(xaudio2::XAUDIO2_SEND_DESCRIPTOR* sends, std::uint8_t route) const;
    // The engine with a reference for the caller, or null.
    xaudio2::IXAudio2* GetEngine();

    // ---- controls; each takes the device lock ----

    // Copies the parts that flags & 0x7F selects into the listener; they reach the 3D state at the next
    // Update with kPavoUpdateListener. -1 without a device; -5, changing nothing, for a null record, a
    // selected vector that is not finite, a scale outside [1.1754944e-38, 3.4028235e38] or a factor
    // outside [0, 10].
    int SetListener(const PavoListener* listener, std::uint32_t flags);
    // The listener as last set (nothing copied to null); -1 without a device.
    int GetListener(PavoListener* listener);
    // The pan focus: distance negative (off) or in [1.17549e-37, 3.4028235e38], factor in [-1, 1].
    int SetListenerFocus(float distance, float factor);
    // Either output may be null. -1 without a device.
    int GetReverb(PavoReverbEnvironment* environment, float* level);
    // Both reverb voices take the environment and the level (0..1, scaled by 0.8) in one operation set
    // and one commit. -1 without a device; -5 for a level outside 0..1 or a value that is not finite; -4
    // when a voice refuses the parameters (the previous environment stays). Without reverb voices it only
    // keeps them.
    int SetReverb(const PavoReverbEnvironment* environment, float level);
    // Extra submix 0's ducking from the next Update. -5 for null; -3 without extra submixes.
    int SetSubmixDuck(std::uint32_t reserved, const PavoDuckRecord* record);
    // Sends the detector its threshold (as a linear amplitude) and hold; answers that call's HRESULT. -5
    // for null; -3 without a detector submix.
    win32::HRESULT SetDuckDetector(const PavoDetectorSettings* settings);

    // ---- for the library's players ----

    CPavoJobThread* GetJobThread() { return &jobThread; }
    CEngineCallback* GetEngineCallback() { return &engineCallback; }
    // The library's clock: processing passes x 10 ms, wrapping at 2^32 ms as the ramps that read it expect
    // (passes x 1000 / 100 would wrap after 12 hours and jump back).
    std::uint32_t GetClockMs() const { return engineCallback.GetPassCount() * 10u; }
    const PavoPanner& GetPanner() const { return panner; }
    std::uint32_t GetProcessorFeatures() const { return processorFeatures; }
    // A fresh operation set, never 0 (commit now) nor 0xFFFFFFFF.
    std::uint32_t NextOperationSet();

private:
    static void BuildGraphJob(void* argument);
    static void DestroyGraphJob(void* argument);

    win32::HRESULT BuildGraph(const PavoDeviceParams& graphParams, std::uint8_t* effectMemory);
    win32::HRESULT BuildMainChain(std::uint8_t** effectMemory);
    win32::HRESULT BuildExtraSubmixes(std::uint8_t** effectMemory);
    void DestroyGraph();
    void ApplyListener();
    void ApplyMasterVolume();
    void DuckExtraSubmixes();
    bool HasDevice() const { return masteringVoice != nullptr; }

    PavoPanner panner{};
    win32::CRITICAL_SECTION deviceLock;
    PavoDeviceParams params{};
    PavoListener listener = kDefaultPavoListener;
    std::uint32_t pendingListenerFlags = 0;
    std::uint32_t processorFeatures = 0;

    xaudio2::IXAudio2* engine = nullptr;
    CPavoJobThread jobThread;
    CEngineCallback engineCallback;
    xaudio2::IXAudio2MasteringVoice* masteringVoice = nullptr;
    xaudio2::IXAudio2SubmixVoice* mainSubmix = nullptr;
    xaudio2::IXAudio2SubmixVoice* detectorSubmix = nullptr;
    xaudio2::IXAudio2SubmixVoice* extraSubmixes[kPavoMaxExtraSubmixes] = {};
    CPavoReverbPair reverbPair;
    std::uint32_t deviceChannels = 0;
    std::uint32_t deviceChannelMask = 0;
    std::uint32_t masteringChannels = 0;

    // Where each effect sits in its submix's chain; -1 when absent.
    std::int32_t equalizerIndex = -1;
    std::int32_t preLimiterMeterIndex = -1;
    std::int32_t limiterIndex = -1;
    std::int32_t postLimiterMeterIndex = -1;
    std::int32_t extraMeterIndex = -1;
    std::int32_t extraLimiterIndex = -1;

    std::uint8_t muted = 0;
    float masterVolume = 1.0f;
    float mainSubmixVolume = 1.0f;
    PavoReverbEnvironment reverbEnvironment = kDefaultPavoReverbEnvironment;
    float reverbLevel = 1.0f;

    PavoEqBand equalizerBands[kPavoEqBandCount] = {};
    PavoEqParams equalizerCoefficients{};
    PavoLimiterParams mainLimiterParams = kPavoLimiterIdle;
    PavoDetectorSettings detectorSettings{};
    PavoDuckRecord duckRecords[kPavoMaxExtraSubmixes] = {};
    PavoLimiterParams extraLimiterParams[kPavoMaxExtraSubmixes] = {};

    // Written by the effects on the audio thread, read here.
    std::atomic<float> mainLimiterOutput{1.0f};
    std::atomic<float> extraLimiterOutputs[kPavoMaxExtraSubmixes] = {};
    std::atomic<float> detectorOutput{-0.0f};

    std::atomic<std::uint32_t> operationSet{0};

    CPavoSePlayer* sePlayer = nullptr;
    CPavoStreamPlayer* streamPlayers[kPavoMaxStreamPlayers] = {};
    CPavoInMemoryStreamPlayer* inMemoryPlayer = nullptr;
};
