// The voice stream player: spoken voices on four channels of the library's in-memory stream player. A
// voice is a byte range of the voice archive (file 12912) found through the voice index (file 12913); a
// channel's loader reads it in the background, or takes it from the block PreloadVoiceFiles filled.
#pragma once

#include <cstdint>

#include "game/sound/voice_read_queue.h"
#include "sound/engine/sound_in_memory_stream_player.h"

namespace zuno {
class CSoundStreamset;
class IMemoryAllocator;
}  // namespace zuno

// Loads one channel's voice: idle -> waiting for the reader -> reading -> loaded -> ready; clean-up
// releases the voice and goes on to the next one asked for, else back to idle.
class CVoiceChannelLoader {
public:
    enum : std::int32_t { kIdle = 0, kWaiting = 1, kReading = 2, kLoaded = 3, kReady = 4, kCleanUp = 5 };

    // Where the loader finds its voices.
    struct SSource {
        IVoiceReadQueue* reads;
        const std::uint8_t* index;  // the voice index image, null when none
        std::uint32_t indexBytes;
    };

    // The voice to load now when idle, else the one after the current; answers 1.
    int Request(std::int32_t id);
    // Runs the states that can move at once; never waits.
    void Step(const SSource& source);
    // A stream set over the preload block's copy of the voice, the loader ready with it; null when the
    // block holds no playable copy.
    zuno::CSoundStreamset* TakePreloaded(std::int32_t id);
    // Drops the voice and its buffer at once, whatever the state.
    void Release();

    zuno::CSoundStreamset* streamSet = nullptr;  // the voice ready to play
    std::int32_t state = kIdle;
    std::int32_t requestFlag = 0;
    std::uint32_t fileOffset = 0;
    std::uint32_t size = 0;  // the voice's bytes; its buffer is this rounded up to 2,048
    std::int32_t voiceId = -1;
    std::int32_t nextVoiceId = -1;
    void* buffer = nullptr;
    zuno::IMemoryAllocator* bufferAllocator = nullptr;
    std::int32_t hold = 0;  // while set a loaded voice is not made playable

private:
    void StepWaiting(const SSource& source);
    void StepReading(const SSource& source);
    // The voice is given up: on to the next one asked for, else idle.
    void Abandon();
    void FreeBuffer();
};

class CVoiceStreamPlayer {
public:
    static constexpr std::int32_t kChannelCount = 4;
    static constexpr std::int32_t kNoChannel = 4;
    // The play state of a channel.
    enum : std::int32_t {
        kPlayIdle = 0,
        kPlayLoading = 1,
        kPlayStarting = 2,
        kPlaying = 3,
        kPlayFinished = 5
    };

    struct SChannel {
        CVoiceChannelLoader loader;
        zuno::InMemoryChannelStatus status{};  // the library channel's, copied once a frame
        std::int32_t playState = kPlayIdle;
        std::int32_t currentId = -1;
        std::int32_t index = 0;
        std::uint32_t mask = 0;
        std::uint32_t streamHandle = 0;
        std::int32_t positional = 0;  // set by callers: the voice starts at position
        float position[4] = {};
        std::int32_t hold = 0;  // while set the channel does not start its voice
        std::int32_t requestedId = -1;
    };

    // Makes the in-memory stream player and reads the voice index (and the optional voice tables 11 and
    // 12) into the sound pool; 0 without a player or an index.
    int Init();
    void Shutdown();
    void Update();
    // Copies each channel's state from the library once the frame's commit ran.
    void PollStatus();

    // The channel that takes voice id (preferred: a channel to try first, -1 none); kNoChannel when none.
    std::int32_t ReserveChannel(std::int32_t id, std::int32_t preferred);
    // Starts loading the voice on an idle channel and holds it there until ReserveChannel or Play asks
    // for it; kNoChannel for a bad id, one already on a channel, or no idle channel.
    std::int32_t PrepareChannel(std::int32_t id);
    // Starts a preloaded voice at once; any other voice is only handed to a loader.
    void Play(std::int32_t id);
    void StopChannel(std::int32_t channel);
    void StopAll();
    void PauseAll();
    void ResumeAll();
    // The first channel whose voice is active or pending, else false and kNoChannel.
    bool IsPlaying(std::int32_t* channel) const;
    bool IsAnyChannelLoading() const;

    // The voice index's place for a voice id within the voice archive; false when the index refuses it.
    bool GetVoiceFileEntry(std::int32_t id, std::uint32_t* offset, std::uint32_t* size) const;
    // The reads the loaders and the preload make; null puts back the game's.
    void SetReadQueue(IVoiceReadQueue* queue);
    IVoiceReadQueue& GetReadQueue() const;
    const SChannel& GetChannel(std::int32_t channel) const { return channels[channel]; }
    SChannel& GetChannel(std::int32_t channel) { return channels[channel]; }
    zuno::CSoundInMemoryStreamPlayer* GetStreamPlayer() const { return streamPlayer; }
    // Images of voice tables A (file 11) and B (file 12, only with A); null when not loaded.
    const std::uint8_t* GetVoiceTableA() const { return voiceTableA; }
    const std::uint8_t* GetVoiceTableB() const { return voiceTableB; }
    std::uint32_t GetVoiceCount() const { return voiceCount; }

    // 0..1; written by the options as the voice level / 15.
    float masterVolume = 1.0f;

private:
    void ResetChannels();
    void StartVoice(SChannel& channel);
    CVoiceChannelLoader::SSource Source() const;

    zuno::CSoundInMemoryStreamPlayer* streamPlayer = nullptr;
    std::uint8_t* voiceIndex = nullptr;
    std::uint32_t voiceIndexBytes = 0;
    zuno::IMemoryAllocator* allocator = nullptr;
    std::uint8_t* voiceTableA = nullptr;
    std::uint8_t* voiceTableB = nullptr;
    SChannel channels[kChannelCount];
    float previousMasterVolume = 1.0f;
    std::uint32_t voiceCount = 0;
    IVoiceReadQueue* reads = nullptr;  // null: the game's
};

// One voice of the preload block: its data lies at the block's start + offset.
struct SVoicePreloadEntry {
    std::int32_t voiceId;
    std::uint32_t offset;
    std::uint32_t size;  // 0: the voice could not be read and never plays
    std::uint32_t reserved;
};
static_assert(sizeof(SVoicePreloadEntry) == 16);

// A preload block: an entry per voice, then the voices' data back to back in list order.
struct SVoicePreload {
    std::int32_t count = 0;
    SVoicePreloadEntry* entries = nullptr;  // the block; null when none is held
    zuno::IMemoryAllocator* allocator = nullptr;
};

// Reads the n voices into a new block from the allocator (null: the file read manager's default pool),
// waiting for every read, and hands it to the main thread, which takes it up in place of the previous one
// at its next voice update, play or GetVoicePreload; a replaced block is freed once no voice plays from it.
// Any thread. 0 when the block cannot be had (the previous one goes all the same) or a read was dropped or
// failed (that voice keeps size 0); a voice the index refuses keeps size 0 too.
int PreloadVoiceFiles(const std::int32_t* ids, std::int32_t n, zuno::IMemoryAllocator* allocator);
// Drops the preload block as a preload of nothing would. Any thread.
void ReleaseVoicePreload();
// The block plays take their voices from, after taking up one handed over. Main thread.
const SVoicePreload& GetVoicePreload();
