// The in-memory stream player: short streams from memory-backed stream files (voice lines) on one to four
// voices, addressed by a channel mask and answered with a play id. Calls fill the voices' records; the
// device core's commit turns them into commands for the in-memory stream engine's slots. It lives wholly
// in memory its creator supplies.
//
// Locks: the device lock (the commit) -> the player lock -> a slot core's command lock.
#pragma once

#include <cstdint>

#include "platform/win32/win32_sync.h"
#include "sound/stream/in_memory_stream_voice.h"
#include "sound/stream/pavo_stream_slots.h"

class CPavoDeviceCore;
class CPavoStrFile;

// The public record of a play.
struct InMemoryPlayParams {
    std::uint32_t playFlags;  // as a stream play's; volume, pitch, send level and cutoff are always given
    float volume;
    float pitch;
    std::uint32_t startPosition;  // the bits of an f32 when the position is a ratio
    std::uint32_t fadeInMs;
    float sendLevel;
    std::uint32_t cutoff;
    std::uint8_t route;
    std::uint8_t unused[3];
    float pan;  // -1..1
};
static_assert(sizeof(InMemoryPlayParams) == 36);

// The public record of a positioned play: the first 32 bytes as above, then the emitter.
struct InMemoryPlayParams3D {
    std::uint32_t playFlags;
    float volume;
    float pitch;
    std::uint32_t startPosition;
    std::uint32_t fadeInMs;
    float sendLevel;
    std::uint32_t cutoff;
    std::uint8_t route;
    std::uint8_t unused[3];
    zuno::S_VECTOR4 position;
    zuno::S_VECTOR4 velocity;
    float minDistance;
    float maxDistance;
};
static_assert(sizeof(InMemoryPlayParams3D) == 72);

class CPavoInMemoryStreamPlayer {
public:
    static constexpr std::uint32_t kMaxFadeMs = 30000;
    static constexpr std::uint32_t kMaxCutoffHz = 24000;

    // The caller memory a player with these parameters takes (16-byte aligned); 0 for null.
    static std::uint32_t GetRequiredMemory(const InMemoryPlayerParams* params);
    // -5 for a null out (otherwise cleared first), device, parameters or memory, misaligned or too little
    // memory; Initialize's code when it fails, with the player shut down and destroyed.
    static int Create(CPavoInMemoryStreamPlayer** out, CPavoDeviceCore* device,
                      const InMemoryPlayerParams* params, void* memory, std::uint32_t size);

    explicit CPavoInMemoryStreamPlayer(CPavoDeviceCore* device);
    ~CPavoInMemoryStreamPlayer();
    CPavoInMemoryStreamPlayer(const CPavoInMemoryStreamPlayer&) = delete;
    CPavoInMemoryStreamPlayer& operator=(const CPavoInMemoryStreamPlayer&) = delete;

    // -5 unless 1 to 4 voices; the engine's failure; -1 or -2 from the registration. Releases everything
    // on failure.
    int Initialize(const InMemoryPlayerParams* params, void* memory);
    int Shutdown();

    // -5 (out cleared) for a value outside its range, or when no voice can be taken (the file is not an
    // open memory file). Mask 0 means every voice; with every voice of the mask busy, the one used longest
    // ago is taken.
    int Play(std::uint32_t mask, CPavoStrFile* file, std::uint32_t offset, const InMemoryPlayParams* params,
             std::uint32_t* playId);
    int Play3D(std::uint32_t mask, CPavoStrFile* file, std::uint32_t offset,
               const InMemoryPlayParams3D* params, std::uint32_t* playId);
    // Immediate stops for the voices of the mask (0: all).
    int Stop(std::uint32_t mask);
    int SetPaused(std::uint32_t mask, bool paused);
    // -5 for a volume outside 0..1 or a play id that is not the voice's current one.
    int SetVolume(std::uint32_t playId, float volume);
    // The voice's status (0x1 active, 0x2 playing or pending, 0x8 paused) and its slot's stream status
    // (either may be null). -5 for a channel that is not a voice.
    int GetChannelStatus(std::uint32_t channel, std::uint32_t* status, StreamStatus* slotStatus);

    // Device commit, step 2: the voices' pending changes become staged commands. Device thread.
    void TickSlots();
    // Device commit, step 6: the staged commands go to the cores and every voice takes its slot's status.
    // Device thread.
    void Tick();

private:
    int PlayRequest(std::uint32_t mask, CPavoStrFile* file, std::uint32_t offset,
                    const InMemoryPlayRequest& request, float pan, const PavoEmitter* emitter,
                    std::uint32_t* playId);
    InMemoryStreamVoice* AllocateVoice(std::uint32_t mask, CPavoStrFile* file);
    void Link(InMemoryStreamVoice* voice);
    void Unlink(InMemoryStreamVoice* voice);
    void ReleaseAll();

    CPavoDeviceCore* device;
    CPavoStreamSlots slots;
    win32::CRITICAL_SECTION lock;
    int index = -1;
    InMemoryStreamVoice* head = nullptr;
    InMemoryStreamVoice* tail = nullptr;
    std::uint32_t activeCount = 0;
    InMemoryStreamVoice* voices = nullptr;
    std::uint32_t voiceCount = 0;
};
