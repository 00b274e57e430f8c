// The low half of the music streaming layer: two to four library stream players and a queue of timed
// music segments. Its thread, "ATStreamEngine", measures every 3 ms how far each segment has played,
// prepares the next one paused ahead of time and unpauses it when the previous one reaches its end, so
// that segments join without a gap. Only the music player's thread calls it.
//
// Locks: the engine lock, then a library player's lock, the device core's lock or a node file's lock. The
// engine never takes the music player's lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/core/resource.h"
#include "game/sound/music/segment_stream_file.h"

class CPavoStrFile;
struct PavoStreamInfo;
struct StreamPlayRequest;
struct StreamGroupLevel;

namespace zuno {
class CDX9CriticalSection;
class CDX9SimpleThread;
class CSoundDevice;
class CSoundStreamPlayer;
class IMemoryAllocator;
}  // namespace zuno

// The library player calls the engine makes. The engine's own slots hold the device's players behind it;
// tests give it scripted players.
class IStreamSlotPlayer {
public:
    // Plays the stream that starts startOffset bytes into file.
    virtual int Play(CPavoStrFile* file, std::uint32_t startOffset, const StreamPlayRequest* request) = 0;
    virtual int Stop(std::uint32_t fadeMs, std::uint32_t curve) = 0;
    // In place: the paused state changes and a pause or resume command is posted.
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    // The status record with the pending command's start bits; a negative library code on failure.
    virtual int GetBufferInfo(PavoStreamInfo* info) = 0;
    virtual std::uint32_t GetStatus() = 0;
    virtual int GetDeviceIndex() const = 0;
    virtual int SetMasterLevel(float level) = 0;
    virtual int SetVolume(float volume) = 0;
    virtual int SetPitch(float octaves) = 0;
    virtual int SetAuxLevel(float level) = 0;
    virtual int SetLowPass(std::uint32_t hz) = 0;
    virtual int SetChannelLevels(std::uint32_t count, const StreamGroupLevel* pairs) = 0;
    virtual int SetLoop(bool on) = 0;
    // Gives the player back to its maker.
    virtual void Release() = 0;

protected:
    ~IStreamSlotPlayer() = default;
};

// The device's stream player behind the slot interface.
class CLibrarySlotPlayer final : public IStreamSlotPlayer {
public:
    void Attach(zuno::CSoundStreamPlayer* made) { player = made; }
    int Play(CPavoStrFile* file, std::uint32_t startOffset, const StreamPlayRequest* request) override;
    int Stop(std::uint32_t fadeMs, std::uint32_t curve) override;
    void Pause() override;
    void Resume() override;
    int GetBufferInfo(PavoStreamInfo* info) override;
    std::uint32_t GetStatus() override;
    int GetDeviceIndex() const override;
    int SetMasterLevel(float level) override;
    int SetVolume(float volume) override;
    int SetPitch(float octaves) override;
    int SetAuxLevel(float level) override;
    int SetLowPass(std::uint32_t hz) override;
    int SetChannelLevels(std::uint32_t count, const StreamGroupLevel* pairs) override;
    int SetLoop(bool on) override;
    void Release() override;

private:
    zuno::CSoundStreamPlayer* player = nullptr;
};

struct StreamSlot {
    IStreamSlotPlayer* player;
    zuno::CSafeResource* resource;  // kept alive while the player drains a stream taken from it
    StreamSlot* prev;
    StreamSlot* next;
};

struct StreamNode {
    static constexpr std::uint32_t kLast = 0x1;
    static constexpr std::uint32_t kOpenEnded = 0x2;
    static constexpr std::uint32_t kLoop = 0x4;
    static constexpr std::uint32_t kHasStart = 0x8;
    static constexpr std::uint32_t kHasFadeIn = 0x10;
    static constexpr std::uint32_t kFadeOutPending = 0x20;
    static constexpr std::uint32_t kFadeOutCurveMask = 0x300;
    static constexpr std::uint32_t kFadeInCurveMask = 0x3000;

    std::uint32_t key;  // nonzero while in use
    SegmentStreamFile file;
    StreamSlot* slot;
    std::uint32_t elapsed;  // ms played, pitch-scaled
    std::uint32_t playFlags;
    std::uint32_t lead;  // ms by which it starts before its predecessor's end
    std::uint32_t end;   // ms on its own time line; 0 when open-ended
    std::uint32_t lastTick;
    std::int32_t section;
    std::uint8_t started;
    std::uint8_t dropPrefix;
    std::uint32_t flags;
    std::uint32_t rate;
    std::uint32_t loopStart;
    std::uint32_t loopLength;
    std::uint32_t startMs;
    std::uint32_t fadeInMs;
    std::uint32_t fadeOutMs;
    std::int32_t fadeOutOffset;  // ms relative to end
    std::uint32_t loopCount;
    StreamNode* prev;
    StreamNode* next;
};

struct ATStreamEngineCreateInfo {
    zuno::CSoundDevice* device;
    std::int32_t playerCount;  // 2 to 4
    std::uint32_t preroll;     // ms
    std::uint32_t firstBufferSize;
    std::uint32_t otherBufferSize;
    std::int32_t priority;  // thread level
    std::uint32_t reserved;
    // Tests and benchmarks: players to use instead of the device's (null: the device's), and 1 to start
    // no thread (the caller runs FeedPass).
    IStreamSlotPlayer* const* players;
    std::uint8_t manualPasses;
};

class ATStreamEngine : public zuno::CSafeResource {
public:
    static constexpr std::int32_t kMaxPlayers = 4;
    static constexpr std::uint32_t kPassMs = 3;

    // A started engine with one reference, or null with nothing left allocated: a count outside 2..4, an
    // allocator (the caller's, else the engine system's) that is not thread-safe or out of memory, a
    // player the device cannot make, or no lock or thread.
    static ATStreamEngine* Create(const ATStreamEngineCreateInfo* info, zuno::IMemoryAllocator* allocator);

    void Destroy() override;

    // Asks the device for its players (the first with the first size) and starts the thread; false, with
    // the players made so far released and the device's buffer size restored, on any failure.
    bool Start(std::uint32_t firstSize, std::uint32_t otherSize, std::int32_t priority);
    // Stops the thread once it has drained every player, and releases players, files and the lock.
    void Shutdown();

    // A key for a segment of the range of file fileId, or 0.
    std::uint32_t QueueSegment(std::uint64_t fileId, std::uint64_t position, std::uint64_t size,
                               std::uint32_t leadMs, std::uint32_t lengthMs, std::uint32_t playFlags,
                               std::int32_t section);
    // Replaces a queued segment not yet prepared (and drops every node behind it).
    bool ReplaceQueued(std::uint32_t key, std::uint64_t fileId, std::uint64_t position, std::uint64_t size,
                       std::uint32_t leadMs, std::uint32_t lengthMs, std::uint32_t playFlags,
                       std::int32_t section);
    // A key for a list entry that follows the current last one as mode and prevEnd say, or 0.
    std::uint32_t QueueTransition(std::uint32_t mode, std::uint64_t fileId, std::uint64_t position,
                                  std::uint64_t size, std::int32_t startMs, std::uint32_t rate,
                                  std::uint32_t loopStart, std::uint32_t loopLength, std::uint32_t fadeInMs,
                                  std::uint32_t fadeOutMs, std::uint32_t prevEnd, std::uint32_t playFlags,
                                  std::int32_t section);
    bool StopNode(std::uint32_t key, std::uint32_t fadeMs);
    void StopAll();

    IStreamSlotPlayer* AcquirePlainPlayer();
    void ReleasePlainPlayer(bool toDraining, zuno::CSafeResource* resource);

    void Pause();
    void Resume();
    // Has the device apply the pending commands of the players in use at once.
    void CommitVoices();

    bool SetMasterLevel(float level);
    bool SetVolume(float playing, float releasing);
    bool SetPitch(float octaves);
    bool SetAuxLevel(float level);
    bool SetLowPass(std::uint32_t hz);
    bool SetChannelLevel(float level, std::uint32_t channel);
    bool SetChannelLevels(const float* levels);
    bool SetLoop(std::uint32_t key, bool on);

    float GetVolume();
    float GetPitch();
    float GetMasterLevel();
    // Running, no plain player and an empty queue.
    bool IsIdle();
    bool HasNode(std::uint32_t key);
    // Whether a segment could be queued now: running, no plain player lent and a node free.
    bool HasFreeNode();
    std::int32_t GetNodeElapsed(std::uint32_t key);
    std::uint32_t GetNodeStatus(std::uint32_t key);
    std::uint32_t GetPlayingStatus();
    bool GetPlayingInfo(PavoStreamInfo* out);

    void SetPreroll(std::uint32_t ms);
    void SetOption(std::uint8_t value);

    // One pass of the feeding loop under the lock, at the current tick (the thread runs one every 3 ms).
    void FeedPass();
    // How many passes the feeding thread has finished (tests wait on it to keep in step with the mixer).
    std::uint32_t GetThreadPasses() const { return threadPasses.load(std::memory_order_acquire); }

    bool IsRunning() const { return running == 1; }
    const StreamSlot* GetSlot(std::int32_t index) const { return &slots[index]; }
    const StreamSlot* GetFreeSlots() const { return freeSlots; }

private:
    ATStreamEngine() = default;
    ~ATStreamEngine() override = default;

    static std::uint32_t ThreadProc(zuno::CDX9SimpleThread* thread, void* engine);
    void FeedLoop();
    void Drain();

    void ReturnSlot(StreamSlot* slot, bool toDraining);
    StreamNode* TakeNode();
    void FreeNode(StreamNode* node);
    void CloseAndFree(StreamNode* node);
    StreamNode* FindQueued(std::uint32_t key) const;
    StreamNode* FindNode(std::uint32_t key) const;
    bool OpenNodeRange(StreamNode* node, std::uint64_t fileId, std::uint64_t position, std::uint64_t size);
    void ReleaseSlotOf(StreamNode* node);
    void AdvanceTime(StreamNode* node, std::uint32_t now) const;
    std::uint32_t RemainingOf(const StreamNode* node) const;
    void StopAndWait(IStreamSlotPlayer* player);
    std::uint32_t MaskOf(const IStreamSlotPlayer* player) const;

    zuno::CSoundDevice* device = nullptr;
    zuno::IMemoryAllocator* allocator = nullptr;
    zuno::CDX9CriticalSection* lock = nullptr;
    zuno::CDX9SimpleThread* thread = nullptr;
    std::int32_t playerCount = 0;
    std::uint32_t firstBufferSize = 0;
    std::uint32_t otherBufferSize = 0;
    std::uint32_t preroll = 0;
    std::int32_t running = 0;
    StreamSlot slots[kMaxPlayers]{};
    StreamSlot* freeSlots = nullptr;
    StreamSlot* drainingSlots = nullptr;
    StreamSlot* plainSlot = nullptr;
    StreamNode nodes[kMaxPlayers]{};
    StreamNode* queue = nullptr;
    StreamNode* stopping = nullptr;
    StreamNode* freeNodes = nullptr;
    std::uint32_t nextKey = 1;
    float volume = 1.0f;
    float pitch = 0.0f;
    float auxLevel = 0.0f;
    std::uint32_t lowPass = 0;
    std::uint8_t option = 0;
    std::uint8_t paused = 0;
    // The device's players behind the slot interface; unused when a test gives its own.
    CLibrarySlotPlayer library[kMaxPlayers];
    IStreamSlotPlayer* const* givenPlayers = nullptr;
    std::uint8_t manualPasses = 0;
    std::atomic<std::uint32_t> threadPasses{0};
};
