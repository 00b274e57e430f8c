// The game's music player. A caller hands it a stream set and a stream index; its thread,
// "ATStreamPlayer", finds out whether the stream is plain audio or a music program (a section graph or a
// music list) and plays it through its ATStreamEngine. Requests (play, stop, volume, pause, resume, next
// section) are posted under the player lock and taken up by the thread, which runs the fades as ramps.
//
// Locks: the player lock (re-entrant), then the engine lock, then a library player's lock, the device
// core's lock or a node file's lock. The section callback runs on the player's thread with the player lock
// held.
#pragma once

#include <cstdint>

#include "engine/core/resource.h"
#include "game/sound/music/fade_ramp.h"
#include "game/sound/music/music_program.h"
#include "sound/stream/pavo_stream_core.h"

class ATStreamEngine;
class IStreamSlotPlayer;
struct ATStreamEngineCreateInfo;
struct PavoStreamInfo;

namespace zuno {
class CDX9CriticalSection;
class CDX9SimpleThread;
class CSoundDevice;
class CSoundStreamset;
class IMemoryAllocator;
}  // namespace zuno

// A play request as the library takes it, and the word only the music player reads: how long a stream
// that is replaced by this request fades out while this one starts (0: it stops first).
struct PavoStreamPlayParams {
    StreamPlayRequest request;
    std::uint32_t replaceFadeMs;
};

// The short form of a play request.
struct ATStreamPlaySettings {
    std::uint32_t flags;
    float volume;
    float pitch;  // octaves
    std::uint32_t startPosition;
    std::int32_t loopCount;  // -1 endless
    std::uint32_t fadeInMs;
    std::int32_t fadeInCurve;
    std::uint8_t option;
};

struct ATStreamPlayerCreateInfo {
    zuno::CSoundDevice* device;
    std::uint32_t programBufferSize;  // rounded up to a multiple of 4096
    std::int32_t playerCount;         // the engine's, 2 to 4
    std::uint32_t firstBufferSize;
    std::uint32_t otherBufferSize;
    std::uint32_t ignored[2];
    std::int32_t priority;  // level of both music threads
    std::uint32_t engineWord;
    // Tests and benchmarks: the engine's players instead of the device's (null: the device's), and 1 to
    // start neither thread (the caller runs the passes).
    IStreamSlotPlayer* const* players = nullptr;
    std::uint8_t manualPasses = 0;
};

class ATStreamPlayer;
// Called on the player's thread with the player lock held: a graph's section, or a list's entry, changes.
using ATStreamSectionCallback = void (*)(ATStreamPlayer* player, std::int32_t from, std::int32_t to,
                                         void* user);

class ATStreamPlayer : public zuno::CSafeResource {
public:
    static constexpr std::uint32_t kMaxFadeMs = 30000;
    // PlayEx's answer for a channel pair above channel 5 or naming a channel twice.
    static constexpr std::int32_t kBadChannel = -5;
    static constexpr std::int32_t kChannelCount = 6;

    // requestFlags
    static constexpr std::uint32_t kRequestPlay = 0x1;
    static constexpr std::uint32_t kRequestStop = 0x2;
    static constexpr std::uint32_t kRequestVolume = 0x4;
    static constexpr std::uint32_t kRequestPitch = 0x8;
    static constexpr std::uint32_t kRequestAux = 0x10;
    static constexpr std::uint32_t kRequestLowPass = 0x20;
    static constexpr std::uint32_t kRequestLoop = 0x40;
    static constexpr std::uint32_t kRequestChannel0 = 0x80;  // << channel, channels 0 to 3
    static constexpr std::uint32_t kRequestPause = 0x800;
    static constexpr std::uint32_t kRequestResume = 0x1000;

    // state
    static constexpr std::int32_t kClosed = 0;
    static constexpr std::int32_t kIdle = 1;
    static constexpr std::int32_t kLoading = 2;
    static constexpr std::int32_t kPlaying = 3;
    static constexpr std::int32_t kStopping = 4;

    // What RunPass asks of the thread besides a sleep of that many ms.
    static constexpr std::int32_t kPassWaitForRequest = -1;
    static constexpr std::int32_t kPassThreadEnd = -2;

    // A started player with one reference, or null with nothing left allocated: an allocator that is not
    // thread-safe or has no memory, or an engine, lock or thread that cannot be made.
    static ATStreamPlayer* Create(const ATStreamPlayerCreateInfo* info);

    void Destroy() override;

    // The player lock: callers take it to make several requests at once, or to install the callback.
    zuno::CDX9CriticalSection* GetLock() const { return lock; }
    // Under the lock.
    void SetSectionCallback(ATStreamSectionCallback callback, void* user);

    // 1, or kBadChannel with nothing changed. Replaces a pending request and cancels pending stop, pause and
    // resume; the stream set gets a reference until the request ends.
    std::int32_t PlayEx(zuno::CSoundStreamset* set, std::int32_t index, const PavoStreamPlayParams* params,
                        std::int32_t section);
    std::int32_t Play(zuno::CSoundStreamset* set, std::int32_t index, const ATStreamPlaySettings* settings,
                      std::int32_t section);
    // False for a fade above 30000 ms. Drops a pending play request and stops what plays.
    bool Stop(std::uint32_t fadeMs);
    // False for a fade above 30000 ms or a closed player.
    bool SetVolume(float volume, std::uint32_t fadeMs);
    // Pause and resume: a pending request starts paused (or not), and what plays pauses (resumes).
    void Pause(std::uint32_t fadeMs);
    void Resume(std::uint32_t fadeMs);
    // The engine's master level at once, past every ramp; false while closed or when the engine refuses.
    bool SetMasterLevel(float level);
    // The section a program is to move to; false while closed.
    bool SetNextSection(std::int32_t section);
    // 0x1 active, 0x2 busy, 0x8 paused.
    std::uint32_t GetStatus();
    // Clears *out (may be null) and answers whether the player has a stream, filling the status record.
    bool GetInfo(PavoStreamInfo* out);
    // Under the lock.
    std::int32_t GetState() const { return state; }
    ATStreamEngine* GetEngine() const { return engine; }

    // One pass of the thread's work: kPassWaitForRequest, kPassThreadEnd or the ms to sleep before the
    // next. Runs on the player's thread, or on a test's with manual passes.
    std::int32_t RunPass();

private:
    // Where the thread is between passes.
    enum class Phase : std::uint8_t { kIntake, kAcquirePlain, kPlain, kGraph, kList, kDrain };
    // What a change pass leaves for the ramp step to apply.
    struct SChangeResult {
        bool volume = false;
        bool pitch = false;
        bool aux = false;
        bool lowPass = false;
        bool paused = false;
        std::uint32_t channels = 0;  // bit per channel
    };

    ATStreamPlayer() = default;
    ~ATStreamPlayer() override = default;

    bool Start(const ATStreamEngineCreateInfo* engineInfo, SectionSlot* slots);
    void Shutdown();
    static std::uint32_t ThreadProc(zuno::CDX9SimpleThread* thread, void* player);
    void ThreadMain();
    static bool MayReadRest(void* player);

    // These run under the lock.
    bool RequestPending() const { return (requestFlags & kRequestPlay) != 0; }
    void DropRequest();
    void MarkStopping();
    std::uint32_t AdjustStatus(std::uint32_t status) const;
    void FillLevels(PavoStreamInfo* out);
    void FoldPendingIntoTaken();
    void SettleRamps();
    // Applies the pending changes in their order; true when a list program must leave its loop.
    bool ChangePass(bool plain, bool entryCurrent, SChangeResult* noted);

    // The thread's steps, each answering as RunPass does.
    std::int32_t Intake();
    std::int32_t SetUp(int kind);
    std::int32_t AcquirePlainPass();
    std::int32_t PlainPass();
    std::int32_t GraphPass();
    std::int32_t ListPass();
    std::int32_t DrainPass();
    std::int32_t LeaveProgram();
    std::int32_t EndRequest();
    void EndPlain();
    void ReleaseTaken();
    // Steps every ramp at the current tick and applies what changed; true while one runs.
    bool RampStep(bool plain, SChangeResult* noted);
    // Frees the section slots whose nodes the engine no longer holds; the last free slot or -1.
    std::int32_t RefreshSlots();
    std::uint32_t SegmentPlayFlags() const;

    zuno::CSoundDevice* device = nullptr;
    zuno::IMemoryAllocator* allocator = nullptr;
    ATStreamEngine* engine = nullptr;
    zuno::CDX9CriticalSection* lock = nullptr;
    zuno::CDX9SimpleThread* thread = nullptr;
    std::uint32_t randomSeed = 0;
    std::int32_t programKind = -1;
    std::uint8_t* programBuffer = nullptr;
    std::uint32_t programBufferSize = 0;
    std::uint32_t streamBase = 0;
    IStreamSlotPlayer* plainPlayer = nullptr;
    std::int32_t nextSection = 0;
    std::uint32_t statusExtra = 0;
    std::int32_t state = kClosed;
    std::uint32_t requestFlags = 0;

    // The pending play request.
    zuno::CSoundStreamset* requestSet = nullptr;
    std::int32_t requestIndex = 0;
    PavoStreamPlayParams requestParams{};
    StreamGroupLevel requestPairs[kChannelCount]{};
    std::int32_t requestSection = 0;

    // Change requests.
    std::uint32_t stopFadeMs = 0;
    std::int32_t stopCurve = 0;
    float volumeTarget = 1.0f;
    std::uint32_t volumeFadeMs = 0;
    float pitchTarget = 0.0f;
    std::uint32_t pitchFadeMs = 0;
    float auxTarget = 0.0f;
    std::uint32_t lowPassTarget = 0;
    std::int32_t loopTarget = 0;
    float channelTargets[kChannelCount]{};
    std::uint32_t channelFadeMs[kChannelCount]{};
    std::uint32_t pauseFadeMs = 0;
    std::uint32_t resumeFadeMs = 0;

    // Current values.
    FadeRamp fadeRamp;
    FadeRamp volumeRamp;
    FadeRamp pitchRamp;
    float auxLevel = 0.0f;
    std::uint32_t lowPass = 0;
    FadeRamp channelRamps[kChannelCount];
    FadeRamp pauseRamp;

    SectionSlot* sectionSlots = nullptr;
    std::int32_t sectionSlotCount = 0;
    ATStreamSectionCallback sectionCallback = nullptr;
    void* sectionCallbackUser = nullptr;

    // The thread's own: the request it took, and where its run stands.
    zuno::CSoundStreamset* takenSet = nullptr;
    std::uint32_t takenBytes = 0;
    PavoStreamPlayParams takenParams{};
    StreamGroupLevel takenPairs[kChannelCount]{};
    Phase phase = Phase::kIntake;
    std::uint8_t manualPasses = 0;
    bool stopSent = false;
    bool handedOver = false;
    bool plainChecked = false;
    bool drainResumed = false;
    bool entryQueued = false;
    std::int32_t currentNode = -1;
    SInFlightSlots inFlight;
};
