// The stream player: plays one stream at a time (music, ambience) through its stream core. Calls edit a
// pending command; the device core's commit hands it to the core, which carries it out on its worker.
// It lives wholly in memory its creator supplies.
//
// Locks: the device lock (the commit) -> the player lock -> the core's command lock.
#pragma once

#include <cstdint>

#include "platform/win32/win32_sync.h"
#include "sound/stream/pavo_stream_core.h"

class CPavoDeviceCore;
class CPavoStrFile;

// The callers' status record: the fifteen status words, then one the player leaves alone.
struct PavoStreamInfo {
    StreamStatus status;
    std::uint32_t unused;
};
static_assert(sizeof(PavoStreamInfo) == 64);

class CPavoStreamPlayer {
public:
    static constexpr std::uint32_t kMaxFadeMs = 30000;
    static constexpr std::uint32_t kMaxCutoffHz = 24000;
    static constexpr std::uint32_t kLoopForEver = 0xFFFFFFFF;

    // The caller memory one player takes (16-byte aligned).
    static std::uint32_t GetRequiredMemory();
    // Constructs and initialises a player at the start of memory. -5 for a null out (otherwise cleared
    // first), device or memory, misaligned or too little memory; Initialize's code when it fails, with the
    // player shut down and destroyed.
    static int Create(CPavoStreamPlayer** out, CPavoDeviceCore* device, const StreamOpenParams* params,
                      void* memory, std::uint32_t size);

    explicit CPavoStreamPlayer(CPavoDeviceCore* device);
    ~CPavoStreamPlayer();
    CPavoStreamPlayer(const CPavoStreamPlayer&) = delete;
    CPavoStreamPlayer& operator=(const CPavoStreamPlayer&) = delete;

    // Opens the core and registers with the device: 0, -4 from the core, -1 or -2 from the registration
    // (the player is reset then).
    int Initialize(const StreamOpenParams* params);
    // Unregisters, drops what is pending and closes the core; 0.
    int Shutdown();

    // -5, changing nothing, for a null file or request or a request outside its limits.
    int Play(CPavoStrFile* file, std::uint32_t startOffset, const StreamPlayRequest* request);
    // -5 for a fade above 30000 ms.
    int Stop(std::uint32_t fadeMs, std::uint32_t curve);
    // In place: a pending play starts paused (or not), else a pause (resume) without fade is posted.
    void Pause();
    void Resume();
    // Setters answer -5, changing nothing, for a value outside its range.
    int SetLevel(float level);
    int SetVolume(float volume);
    int SetPitch(float octaves);
    int SetSendLevel(float level);
    int SetLoop(bool on);
    int SetGroupLevels(std::uint32_t count, const StreamGroupLevel* pairs);
    int SetGroupLevel(std::uint32_t group, float level);
    // Filter 0: a low-pass at the cutoff (kept to 20..20000 Hz), or none for 0.
    int SetFilter(std::uint32_t cutoffHz);
    // The core's state flags and start status, | 3 while a play is pending (11 when it starts paused).
    std::uint32_t GetStatus();
    // The core's status with the pending-play bits; the last word becomes 0xFFFFFFFF. -5 for null.
    int GetStreamStatus(StreamStatus* status);
    // Whether a command still waits for the device's commit or for the core's worker to carry it out.
    bool HasCommandInFlight();

    // The names the game's sound layer calls these by.
    int SetMasterLevel(float level) { return SetLevel(level); }
    int SetAuxLevel(float level) { return SetSendLevel(level); }
    int SetChannelLevel(std::uint32_t channel, float level) { return SetGroupLevel(channel, level); }
    int SetChannelLevels(std::uint32_t count, const StreamGroupLevel* pairs) {
        return SetGroupLevels(count, pairs);
    }
    int SetLowPass(std::uint32_t cutoffHz) { return SetFilter(cutoffHz); }
    int GetInfo(PavoStreamInfo* info) { return GetStreamStatus(info != nullptr ? &info->status : nullptr); }
    int GetBufferInfo(PavoStreamInfo* info) { return GetInfo(info); }

    // The registration index: Update flag 0x100 << index commits this player alone; -1 when unregistered.
    int GetDeviceIndex() const { return index; }

    // Device commit: the pending command goes to the core and is cleared once the core took it. Device
    // thread.
    void SubmitPendingCommand();

private:
    void Reset();
    void SetFilterLocked(std::uint32_t cutoffHz);
    std::uint32_t PendingPlayBits() const;

    CPavoDeviceCore* device;
    CPavoStreamCore core;
    win32::CRITICAL_SECTION lock;
    int index = -1;
    StreamCommand pending{};
};
