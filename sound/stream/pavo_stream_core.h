// The stream player core: plays one streamed sound through its reader slot and streaming voice. Owners
// never change its state from their own threads: they hand it one StreamCommand per commit, and its worker
// thread carries the command out, runs the level ramps on the device clock and folds the voice's events
// back into the state flags that GetStatus reports.
//
// Locks, outermost first: the command lock -> the reader slot's lock -> the voice's position lock. The
// worker releases the command lock while it waits for the voice, so a submitter never waits behind it.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/win32/win32_sync.h"
#include "sound/core/se_fader.h"
#include "sound/fx/pavo_panner.h"
#include "sound/stream/pavo_xa2_stream.h"
#include "sound/stream/stream_filter_desc.h"
#include "sound/stream/stream_reader_slot.h"

class CPavoDeviceCore;
class CPavoStrFile;

inline constexpr std::uint32_t kStreamGroupCount = 6;

// Command flags, in the order the worker carries them out.
inline constexpr std::uint32_t kStreamCommandPlay = 0x1;
inline constexpr std::uint32_t kStreamCommandPause = 0x4;
inline constexpr std::uint32_t kStreamCommandResume = 0x8;
inline constexpr std::uint32_t kStreamCommandLevel = 0x10;
inline constexpr std::uint32_t kStreamCommandVolume = 0x20;
inline constexpr std::uint32_t kStreamCommandPitch = 0x40;
inline constexpr std::uint32_t kStreamCommandPan = 0x80;
inline constexpr std::uint32_t kStreamCommandLoopCount = 0x100;
inline constexpr std::uint32_t kStreamCommandGroupLevels = 0x200;
inline constexpr std::uint32_t kStreamCommandSendLevel = 0x400;
inline constexpr std::uint32_t kStreamCommandFilters = 0x2000;
inline constexpr std::uint32_t kStreamCommandOutputMatrix = 0x4000;
inline constexpr std::uint32_t kStreamCommandStop = 0x2;
inline constexpr std::uint32_t kStreamCommandTerminate = 0x40000000;

// Play flags.
inline constexpr std::uint32_t kStreamPlayPaused = 0x1;
inline constexpr std::uint32_t kStreamPlayMonoCentre = 0x2;
inline constexpr std::uint32_t kStreamPlayMeter = 0x4;
inline constexpr std::uint32_t kStreamPlayVolume = 0x8;
inline constexpr std::uint32_t kStreamPlayPitch = 0x10;
inline constexpr std::uint32_t kStreamPlaySendLevel = 0x20;
inline constexpr std::uint32_t kStreamPlayCutoff = 0x40;  // the players turn the cutoff into filter 0
inline constexpr std::uint32_t kStreamPlayPositionMask = 0xC000;
inline constexpr std::uint32_t kStreamPlayPositionMs = 0x4000;
inline constexpr std::uint32_t kStreamPlayPositionRatio = 0x8000;

// State flags.
inline constexpr std::uint32_t kStreamStatePlaying = 0x1;
inline constexpr std::uint32_t kStreamStateLooping = 0x4;
inline constexpr std::uint32_t kStreamStatePaused = 0x8;
inline constexpr std::uint32_t kStreamStateFadingIn = 0x100;
inline constexpr std::uint32_t kStreamStateStopFading = 0x200;
inline constexpr std::uint32_t kStreamStateVolumeRamp = 0x400;
inline constexpr std::uint32_t kStreamStatePitchRamp = 0x800;
inline constexpr std::uint32_t kStreamStatePausing = 0x1000;
inline constexpr std::uint32_t kStreamStateResuming = 0x2000;
inline constexpr std::uint32_t kStreamStateFailed = 0x8000;
// The start status while a submitted play has not finished starting.
inline constexpr std::uint32_t kStreamStartPending = 3;

struct StreamGroupLevel {
    std::uint32_t group;  // 0 to 5
    float level;
};

struct StreamPlayRequest {
    std::uint32_t playFlags;
    std::uint8_t route;  // 0: the core's default route
    std::uint8_t unused[3];
    std::uint32_t startPosition;  // the bits of an f32 when the position is a ratio
    std::uint32_t fadeInMs;
    std::uint32_t fadeCurve;
    float volume;
    float pitch;  // octaves
    float sendLevel;
    std::uint32_t cutoff;  // Hz; the player turns it into filter 0, the core does not read it
    std::uint32_t loopCount;
    std::uint32_t groupLevelCount;
    const StreamGroupLevel* groupLevels;
};

struct StreamCommand {
    std::uint32_t flags;  // 0: the slot is free
    CPavoStrFile* file;   // one reference held for the command, released once the reader is open
    std::uint32_t startOffset;
    StreamPlayRequest play;
    StreamGroupLevel groupLevelStorage[kStreamGroupCount];
    std::uint32_t stopFadeMs;
    std::uint32_t stopCurve;
    std::uint32_t pauseFadeMs;
    std::uint32_t resumeFadeMs;
    float level;
    std::uint32_t levelMs;
    float volume;
    std::uint32_t volumeMs;
    std::uint32_t groupMask;
    float groupTargets[kStreamGroupCount];
    std::uint32_t groupMs[kStreamGroupCount];
    float pitch;
    std::uint32_t pitchMs;
    float pan;
    std::uint32_t loopCount;
    float sendLevel;
    std::uint32_t filterMask;
    StreamFilterDesc filters[2];
    float outputMatrix[8][8];
};

// The fifteen status words owners read.
struct StreamStatus {
    std::uint32_t state;
    float level;
    float volume;
    float pitch;
    std::uint32_t loopsLeft;
    float bufferingRatio;
    float positionRatio;
    StreamInfo info;
    std::uint32_t samplesPlayedLow;
    std::uint32_t samplesPlayedHigh;
    std::uint32_t startSample;
};
static_assert(sizeof(StreamStatus) == 60);

struct StreamOpenParams {
    std::uint32_t reserved;
    std::uint32_t workBufferSize;
    void* workBuffer;  // may be null: no reader work buffer
    std::uint8_t defaultRoute;
};

// Curves of a stream fade.
enum StreamFadeCurve : std::uint32_t {
    kStreamFadeLinear = 1,
    kStreamFadeSine = 2,
    kStreamFadeSquare = 3,
    kStreamFadeSCurve = 4,
};

// The curved fade of a stream, on the device clock.
struct StreamFade {
    std::uint32_t curve;
    float durationMs;  // not above 0: idle
    std::uint32_t startMs;
    std::uint32_t elapsedMs;
    float from;
    float to;
    float current;
    std::uint8_t restart;  // frozen until restamped

    // True when current changed.
    bool Update(std::uint32_t t);
    // A fade-out from the current value over ms (curves outside 1 to 4 are linear), frozen until
    // restamped.
    void Begin(std::uint32_t ms, std::uint32_t fadeCurve);
    // Unfreezes; a running fade continues from the elapsed time of its last update.
    void Restamp(std::uint32_t t);
    bool IsRunning() const { return durationMs > 0.0f; }
};

class CPavoStreamCore {
public:
    static constexpr std::uint32_t kMaxStopFadeMs = 30000;
    static constexpr std::uint32_t kEventRingSize = 16;

    explicit CPavoStreamCore(CPavoDeviceCore* device);
    ~CPavoStreamCore();
    CPavoStreamCore(const CPavoStreamCore&) = delete;
    CPavoStreamCore& operator=(const CPavoStreamCore&) = delete;

    // Starts the worker and the streaming voice: 0, or -4 (closed again) when an event, the worker or the
    // voice cannot be made, a reader is still attached or a work buffer comes with size 0.
    int Open(const StreamOpenParams* params);
    // Ends the worker and the voice and detaches the reader; 0.
    int Close();

    // 0 when taken (or nothing to do), 1 while the previous command is still in the slot (nothing
    // changed). Any thread.
    int SubmitCommand(const StreamCommand* command);
    // As SubmitCommand; with wait it blocks on the worker's command-done event until the slot is free.
    // With an emitter the core plays in 3D from it, without one it leaves 3D mode. Any thread.
    int SubmitCommand3D(const StreamCommand* command, PavoEmitter* emitter, bool wait);
    // In 3D mode: takes the emitter once the slot is free and sends the gain, frequency ratio and pan.
    // Any thread.
    int Update3D(PavoEmitter* emitter);
    // 1 while the slot holds a command; with wait, blocks until the worker has emptied it. Any thread.
    int IsBusy(bool wait);
    // -5 for a null record. The voice's output level goes to level when given. Any thread.
    int GetStatus(StreamStatus* status, float* level);

    // The streaming voice's event hook. Voice thread; takes no lock.
    static void PushVoiceEvent(std::uint32_t kind, std::uint32_t state, void* core);

    // Passes the worker has made since Open (tests check that an idle worker sleeps).
    std::uint32_t GetWorkerPassCount() const { return workerPasses.load(); }
    // The number of worker threads alive in the process (tests check that none is left).
    static win32::LONG GetLiveWorkerThreads();

private:
    struct StreamVoiceEvent {
        std::atomic<std::uint32_t> kind{0};
        std::atomic<std::uint32_t> state{0};
    };

    static win32::DWORD WorkerMain(void* parameter);
    void RunWorker();
    std::uint32_t Now() const;
    // Waits, without the command lock, for the worker to empty the slot; the lock is held on return.
    void WaitForFreeSlot();
    void TakeEmitter(const PavoEmitter* emitter);
    void TakeCommand(const StreamCommand* command);
    void ResetLevels();

    // Worker operations, under the command lock.
    void ApplyCommand(StreamCommand* command);
    win32::HRESULT Start(StreamCommand* command, std::uint32_t t);
    int Stop(std::uint32_t fadeMs, std::uint32_t curve, std::uint32_t t);
    void StopNow();
    void Pause(std::uint32_t fadeMs, std::uint32_t t);
    void Resume(std::uint32_t fadeMs, std::uint32_t t);
    void PauseNow(std::uint32_t t);
    void ResumeAll(std::uint32_t t);
    void SetLevel(float target, std::uint32_t ms, std::uint32_t t);
    void SetVolume(float target, std::uint32_t ms, std::uint32_t t);
    void SetPitch(float target, std::uint32_t ms, std::uint32_t t);
    void SetGroupLevels(std::uint32_t mask, const float* targets, const std::uint32_t* times,
                        std::uint32_t t);
    win32::HRESULT SetFilters(std::uint32_t mask, const StreamFilterDesc* descriptions);
    bool UpdateRamps(std::uint32_t t);
    void OnVoiceEvent();
    void ApplyGain();
    void ApplyPitch();
    void DetachReader();
    void LandRamps();
    bool IsPlaying() const { return (stateFlags & kStreamStatePlaying) != 0; }
    bool IsPaused() const { return (stateFlags & kStreamStatePaused) != 0; }

    CPavoDeviceCore* device;
    StreamReaderSlot readerSlot{nullptr, 0};
    CPavoXA2Stream voice;

    win32::CRITICAL_SECTION commandLock;
    win32::HANDLE commandEvent = nullptr;
    win32::HANDLE commandDoneEvent = nullptr;
    win32::HANDLE worker = nullptr;
    win32::DWORD workerId = 0;
    StreamCommand slot{};

    PavoEmitter emitter{};
    SeFader level{};
    StreamFade fade{};
    SeFader pauseLevel{};
    SeFader volume{};
    SeFader pitch{};
    SeFader groups[kStreamGroupCount]{};
    float sendLevel = 0.0f;
    StreamFilterDesc filters[2]{};
    bool mode3D = false;

    // The ring only wakes the worker, which reads the voice's state itself; with every entry unread a new
    // event is dropped.
    win32::HANDLE eventSemaphore = nullptr;
    std::atomic<std::uint32_t> ringWrite{0};
    std::atomic<std::uint32_t> ringRead{0};
    StreamVoiceEvent ring[kEventRingSize];

    std::uint32_t stateFlags = 0;
    std::uint32_t startStatus = 0;
    std::uint8_t defaultRoute = 0;
    std::atomic<std::uint32_t> workerPasses{0};
};
