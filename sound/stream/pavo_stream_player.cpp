/*
 * Merges play, stop and setting requests into one command record, so that everything asked for
 * between two commits reaches the core as one step. Requests with limits are checked first, then
 * written under the lock with a flag bit for each kind of change. A play waiting in the record
 * alters what other calls do: Pause, Resume and SetLoop edit the play itself, and Stop takes it
 * back out. While the play flag is set the record owns a reference to the file, which has to be
 * released or passed on exactly once.
 */
#include "sound/stream/pavo_stream_player.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "sound/core/pavo_conventions.h"
#include "sound/core/pavo_device_core.h"
#include "sound/stream/pavo_str_file.h"

namespace {

constexpr float kLowPassQ = 0.7071f;

// Both limits are allowed. The test is written to accept rather than reject: value < low || value
// > high would be false for NaN and let it through.
bool InRange(float value, float low, float high) {
    return value >= low && value <= high;  // NaN fails
}

}  // namespace

// Rounds up to a multiple of 16: a size of 1000 would give 1015 & ~15 = 1008.
std::uint32_t CPavoStreamPlayer::GetRequiredMemory() {
    return (sizeof(CPavoStreamPlayer) + 15u) & ~15u;
}

int CPavoStreamPlayer::Create(CPavoStreamPlayer** out, CPavoDeviceCore* device,
                              const StreamOpenParams* params, void* memory, std::uint32_t size) {
    if (out == nullptr) return kPavoBadArgument;
    *out = nullptr;
    if (device == nullptr || memory == nullptr || size < GetRequiredMemory() ||
        reinterpret_cast<std::uintptr_t>(memory) % alignof(CPavoStreamPlayer) != 0)
        return kPavoBadArgument;
    // Placement new allocates nothing, so the block stays the caller's and has to outlive the
    // player.
    auto* player = new (memory) CPavoStreamPlayer(device);
    const int result = player->Initialize(params);
    if (result != kPavoOk) {
        // The destructor runs Shutdown again, which then finds index at -1 and an empty record, so
        // no file is released twice.
        player->Shutdown();
        player->~CPavoStreamPlayer();
        return result;
    }
    *out = player;
    return kPavoOk;
}

CPavoStreamPlayer::CPavoStreamPlayer(CPavoDeviceCore* device) : device(device), core(device) {
    win32::InitializeCriticalSection(&lock);
}

CPavoStreamPlayer::~CPavoStreamPlayer() {
    // Shutdown enters the lock, so it has to come before the lock is deleted.
    Shutdown();
    win32::DeleteCriticalSection(&lock);
}

int CPavoStreamPlayer::Initialize(const StreamOpenParams* params) {
    // The job lock before the player lock: a commit, which takes the device lock and then the player's,
    // runs only for a holder of the job lock, so none runs while this player registers inside its lock.
    win32::CCriticalSectionLock jobLock(device->GetJobThread()->GetLock());
    win32::CCriticalSectionLock guard(&lock);
    const int opened = core.Open(params);
    if (opened != kPavoOk) {
        Reset();
        return opened;
    }
    // The record has to be empty before registration, since from then on a commit can read it.
    std::memset(&pending, 0, sizeof(pending));
    const int registered = device->RegisterStreamPlayer(this);
    // A failed registration leaves index at -1, so a later Shutdown does not try to unregister.
    if (registered < 0) {
        Reset();
        return registered;
    }
    index = registered;
    return kPavoOk;
}

int CPavoStreamPlayer::Shutdown() {
    // index doubles as the mark of being registered, so a repeated call skips the device. The
    // player lock is taken only afterwards, because the lock order puts the device first.
    if (index >= 0) device->UnregisterStreamPlayer(this);
    index = -1;
    win32::CCriticalSectionLock guard(&lock);
    Reset();
    return kPavoOk;
}

// Callers hold the lock. The play flag tells whether the record owns a file reference, and the
// wipe keeps a second Reset from releasing it again.
void CPavoStreamPlayer::Reset() {
    if ((pending.flags & kStreamCommandPlay) != 0 && pending.file != nullptr) pending.file->Release();
    std::memset(&pending, 0, sizeof(pending));
    core.Close();
}

// ---- requests ----

int CPavoStreamPlayer::Play(CPavoStrFile* file, std::uint32_t startOffset, const StreamPlayRequest* request) {
    // All checks come before the first write, so a refused request leaves an earlier waiting play
    // as it was.
    if (file == nullptr || request == nullptr) return kPavoBadArgument;
    const std::uint32_t flags = request->playFlags;
    // A value is checked only when its flag is set. Pitch is in octaves, so -2 is a quarter of the
    // frequency and 1 is double.
    if ((flags & kStreamPlayVolume) != 0 && !InRange(request->volume, 0.0f, 1.0f)) return kPavoBadArgument;
    if ((flags & kStreamPlayPitch) != 0 && !InRange(request->pitch, -2.0f, 1.0f)) return kPavoBadArgument;
    if ((flags & kStreamPlaySendLevel) != 0 && !InRange(request->sendLevel, 0.0f, 1.0f))
        return kPavoBadArgument;
    if ((flags & kStreamPlayCutoff) != 0 && request->cutoff > kMaxCutoffHz) return kPavoBadArgument;
    if (request->fadeInMs > kMaxFadeMs) return kPavoBadArgument;
    if (request->groupLevelCount > 0 && request->groupLevels == nullptr) return kPavoBadArgument;
    // Holds one bit for each group seen: groups 0 and 1 give 1 | 2 = 3, and a second entry for
    // group 1 is refused. Since no group repeats, the list cannot exceed kStreamGroupCount
    // entries, which bounds the copy below.
    std::uint32_t named = 0;
    for (std::uint32_t i = 0; i < request->groupLevelCount; ++i) {
        const StreamGroupLevel& pair = request->groupLevels[i];
        if (pair.group >= kStreamGroupCount || (named & (1u << pair.group)) != 0 ||
            !InRange(pair.level, 0.0f, 1.0f))
            return kPavoBadArgument;
        named |= 1u << pair.group;
    }

    win32::CCriticalSectionLock guard(&lock);
    if ((pending.flags & kStreamCommandPlay) != 0 && pending.file != nullptr) pending.file->Release();
    // The record takes its own reference, so the caller need not keep one until the commit.
    file->AddRef();
    pending.file = file;
    pending.startOffset = startOffset;
    pending.play = *request;
    // The copied request still points at the caller's array, which may be gone by the commit, so
    // the entries move into the record and the pointer follows.
    std::copy_n(request->groupLevels, request->groupLevelCount, pending.groupLevelStorage);
    pending.play.groupLevels = pending.groupLevelStorage;

    // A new play cancels any stop, pause or resume asked for before it; left in, they would travel
    // in the same command.
    pending.flags = (pending.flags | kStreamCommandPlay) & ~(kStreamCommandStop | kStreamCommandOutputMatrix);
    if ((pending.flags & (kStreamCommandPause | kStreamCommandResume)) != 0)
        pending.flags &= ~(kStreamCommandPause | kStreamCommandResume);

    // Settings made at once before the play start with it rather than as changes after it.
    StreamPlayRequest& play = pending.play;
    // SetVolume(0.5) and then a Play without a volume give a play at 0.5 and no separate change. A
    // volume in the request wins over the older setting.
    if ((pending.flags & kStreamCommandVolume) != 0 && pending.volumeMs == 0) {
        if ((play.playFlags & kStreamPlayVolume) == 0) {
            play.volume = pending.volume;
            play.playFlags |= kStreamPlayVolume;
        }
        pending.flags &= ~kStreamCommandVolume;
    }
    if ((pending.flags & kStreamCommandPitch) != 0 && pending.pitchMs == 0) {
        if ((play.playFlags & kStreamPlayPitch) == 0) {
            play.pitch = pending.pitch;
            play.playFlags |= kStreamPlayPitch;
        }
        pending.flags &= ~kStreamCommandPitch;
    }
    if ((pending.flags & kStreamCommandSendLevel) != 0) {
        if ((play.playFlags & kStreamPlaySendLevel) == 0) {
            play.sendLevel = pending.sendLevel;
            play.playFlags |= kStreamPlaySendLevel;
        }
        pending.flags &= ~kStreamCommandSendLevel;
    }
    if ((pending.flags & kStreamCommandGroupLevels) != 0) {
        // Earlier group levels without a ramp join the play's list. Groups the request names are
        // not added, so the list keeps one entry per group.
        for (std::uint32_t g = 0; g < kStreamGroupCount; ++g) {
            const std::uint32_t bit = 1u << g;
            if ((pending.groupMask & bit) == 0 || pending.groupMs[g] != 0 || (named & bit) != 0) continue;
            pending.groupLevelStorage[play.groupLevelCount++] = {g, pending.groupTargets[g]};
            pending.groupMask &= ~bit;
        }
        if (pending.groupMask == 0) pending.flags &= ~kStreamCommandGroupLevels;
    }
    // The cutoff leaves the play and becomes a change to filter 0, replacing one set before the
    // play.
    if ((play.playFlags & kStreamPlayCutoff) != 0) {
        play.playFlags &= ~kStreamPlayCutoff;
        SetFilterLocked(play.cutoff);
    }
    return kPavoOk;
}

int CPavoStreamPlayer::Stop(std::uint32_t fadeMs, std::uint32_t curve) {
    if (fadeMs > kMaxFadeMs) return kPavoBadArgument;
    win32::CCriticalSectionLock guard(&lock);
    if ((pending.flags & kStreamCommandPlay) != 0) {
        // This play never reached the core, so its reference is given back here.
        if (pending.file != nullptr) pending.file->Release();
        pending.file = nullptr;
        // What the dropped play carried survives as settings for the stream that plays on.
        const StreamPlayRequest& play = pending.play;
        // If the volume flag is set while a play waits, SetVolume came after Play, and that newer
        // value stays. Pitch and send level work alike.
        if ((play.playFlags & kStreamPlayVolume) != 0 && (pending.flags & kStreamCommandVolume) == 0) {
            pending.volume = play.volume;
            pending.volumeMs = 0;
            pending.flags |= kStreamCommandVolume;
        }
        if ((play.playFlags & kStreamPlayPitch) != 0 && (pending.flags & kStreamCommandPitch) == 0) {
            pending.pitch = play.pitch;
            pending.pitchMs = 0;
            pending.flags |= kStreamCommandPitch;
        }
        if ((play.playFlags & kStreamPlaySendLevel) != 0 && (pending.flags & kStreamCommandSendLevel) == 0) {
            pending.sendLevel = play.sendLevel;
            pending.flags |= kStreamCommandSendLevel;
        }
        // These entries passed the range checks in Play or SetGroupLevels, so the shift and the
        // index need no new test.
        for (std::uint32_t i = 0; i < play.groupLevelCount; ++i) {
            const StreamGroupLevel& pair = play.groupLevels[i];
            if ((pending.groupMask & (1u << pair.group)) != 0) continue;
            pending.groupMask |= 1u << pair.group;
            pending.groupTargets[pair.group] = pair.level;
            pending.groupMs[pair.group] = 0;
            pending.flags |= kStreamCommandGroupLevels;
        }
        pending.flags &= ~kStreamCommandPlay;
        // The stop that replaces a waiting play has no fade: Stop(2000, 1) after an uncommitted
        // Play is posted with 0 ms.
        fadeMs = 0;
        curve = 0;
    } else if ((pending.flags & kStreamCommandStop) != 0 && pending.stopFadeMs == 0 && fadeMs != 0) {
        // An immediate stop already waiting wins over a faded one. In the other order, Stop(0, 0)
        // after Stop(2000, 1) cuts the fade to 0.
        return kPavoOk;
    }
    pending.stopFadeMs = fadeMs;
    pending.stopCurve = curve;
    pending.flags |= kStreamCommandStop;
    return kPavoOk;
}

int CPavoStreamPlayer::SetLevel(float level) {
    if (!InRange(level, 0.0f, 1.0f)) return kPavoBadArgument;
    win32::CCriticalSectionLock guard(&lock);
    pending.level = level;
    pending.levelMs = 0;
    pending.flags |= kStreamCommandLevel;
    return kPavoOk;
}

int CPavoStreamPlayer::SetVolume(float volume) {
    if (!InRange(volume, 0.0f, 1.0f)) return kPavoBadArgument;
    win32::CCriticalSectionLock guard(&lock);
    pending.volume = volume;
    pending.volumeMs = 0;
    // Keeps a waiting play's start value in step with the change. Without one this has no effect,
    // since Play overwrites the whole request.
    pending.play.volume = volume;
    pending.flags |= kStreamCommandVolume;
    return kPavoOk;
}

int CPavoStreamPlayer::SetPitch(float octaves) {
    if (!InRange(octaves, -2.0f, 1.0f)) return kPavoBadArgument;
    win32::CCriticalSectionLock guard(&lock);
    pending.pitch = octaves;
    pending.pitchMs = 0;
    pending.play.pitch = octaves;
    pending.flags |= kStreamCommandPitch;
    return kPavoOk;
}

int CPavoStreamPlayer::SetSendLevel(float level) {
    if (!InRange(level, 0.0f, 1.0f)) return kPavoBadArgument;
    win32::CCriticalSectionLock guard(&lock);
    pending.sendLevel = level;
    pending.play.sendLevel = level;
    pending.flags |= kStreamCommandSendLevel;
    return kPavoOk;
}

void CPavoStreamPlayer::Pause() {
    win32::CCriticalSectionLock guard(&lock);
    if ((pending.flags & kStreamCommandPlay) != 0) {
        // The stream has not started, so pausing it is only a start flag, which Resume can clear
        // again before the commit.
        pending.play.playFlags |= kStreamPlayPaused;
        return;
    }
    // The two flags exclude each other, so the last call before the commit decides.
    pending.flags = (pending.flags | kStreamCommandPause) & ~kStreamCommandResume;
    pending.pauseFadeMs = 0;
}

void CPavoStreamPlayer::Resume() {
    win32::CCriticalSectionLock guard(&lock);
    if ((pending.flags & kStreamCommandPlay) != 0) {
        pending.play.playFlags &= ~kStreamPlayPaused;
        return;
    }
    pending.flags = (pending.flags | kStreamCommandResume) & ~kStreamCommandPause;
    pending.resumeFadeMs = 0;
}

int CPavoStreamPlayer::SetLoop(bool on) {
    const std::uint32_t loops = on ? kLoopForEver : 0;
    win32::CCriticalSectionLock guard(&lock);
    if ((pending.flags & kStreamCommandPlay) != 0) {
        pending.play.loopCount = loops;
    } else {
        pending.loopCount = loops;
        pending.flags |= kStreamCommandLoopCount;
    }
    return kPavoOk;
}

int CPavoStreamPlayer::SetGroupLevels(std::uint32_t count, const StreamGroupLevel* pairs) {
    if (count > 0 && pairs == nullptr) return kPavoBadArgument;
    // Every pair is checked before any is written, so a bad entry cannot leave the list half
    // applied. A group may repeat here, and its last level counts.
    for (std::uint32_t i = 0; i < count; ++i) {
        if (pairs[i].group >= kStreamGroupCount || !InRange(pairs[i].level, 0.0f, 1.0f))
            return kPavoBadArgument;
    }
    win32::CCriticalSectionLock guard(&lock);
    for (std::uint32_t i = 0; i < count; ++i) {
        const StreamGroupLevel& pair = pairs[i];
        pending.groupMask |= 1u << pair.group;
        pending.groupTargets[pair.group] = pair.level;
        pending.groupMs[pair.group] = 0;
        if ((pending.flags & kStreamCommandPlay) == 0) continue;
        StreamPlayRequest& play = pending.play;
        // Finds the group's entry in the waiting play's list. If there is none, at ends up equal
        // to the count and the pair is appended.
        std::uint32_t at = 0;
        while (at < play.groupLevelCount && pending.groupLevelStorage[at].group != pair.group) ++at;
        pending.groupLevelStorage[at] = pair;
        if (at == play.groupLevelCount) ++play.groupLevelCount;
    }
    if (count > 0) pending.flags |= kStreamCommandGroupLevels;
    return kPavoOk;
}

int CPavoStreamPlayer::SetGroupLevel(std::uint32_t group, float level) {
    const StreamGroupLevel pair{group, level};
    return SetGroupLevels(1, &pair);
}

int CPavoStreamPlayer::SetFilter(std::uint32_t cutoffHz) {
    win32::CCriticalSectionLock guard(&lock);
    SetFilterLocked(cutoffHz);
    return kPavoOk;
}

// The caller holds the lock. Mask bit 0 is set for a cutoff of 0 too, so that switching the filter
// off is also sent. Other cutoffs are clamped: 5 becomes 20, and 24000, the most Play accepts,
// becomes 20000.
void CPavoStreamPlayer::SetFilterLocked(std::uint32_t cutoffHz) {
    pending.filterMask |= 1;
    if (cutoffHz == 0) {
        pending.filters[0] = StreamFilterDesc{0, 0.0f, 0.0f, 0.0f};
    } else {
        pending.filters[0] = StreamFilterDesc{
            1, static_cast<float>(std::clamp<std::uint32_t>(cutoffHz, 20, 20000)), kLowPassQ, 1.0f};
    }
    pending.flags |= kStreamCommandFilters;
}

// ---- status and the commit ----

std::uint32_t CPavoStreamPlayer::PendingPlayBits() const {
    // The flag has to be tested first, because a commit clears it but leaves the old playFlags
    // behind.
    if ((pending.flags & kStreamCommandPlay) == 0) return 0;
    return (pending.play.playFlags & kStreamPlayPaused) != 0 ? kStreamStartPending | kStreamStatePaused
                                                             : kStreamStartPending;
}

std::uint32_t CPavoStreamPlayer::GetStatus() {
    // One hold of the lock covers both reads; otherwise a commit between them could move the play
    // to the core and hide it from both.
    win32::CCriticalSectionLock guard(&lock);
    StreamStatus status{};
    core.GetStatus(&status, nullptr);
    return status.state | PendingPlayBits();
}

int CPavoStreamPlayer::GetStreamStatus(StreamStatus* status) {
    win32::CCriticalSectionLock guard(&lock);
    const int result = core.GetStatus(status, nullptr);
    if (result == kPavoOk) {
        status->state |= PendingPlayBits();
        status->startSample = 0xFFFFFFFF;
    }
    return result;
}

bool CPavoStreamPlayer::HasCommandInFlight() {
    win32::CCriticalSectionLock guard(&lock);
    // The worker takes and carries out a command under the core's command lock, so an empty core slot
    // means the last one has reached the voice.
    return pending.flags != 0 || core.IsBusy(false) != 0;
}

void CPavoStreamPlayer::SubmitPendingCommand() {
    win32::CCriticalSectionLock guard(&lock);
    // A refused command stays whole, file reference included, so later requests merge into it and
    // the next commit tries again.
    if (core.SubmitCommand(&pending) != 0) return;
    // The file reference now belongs to the core.
    pending.flags = 0;
    pending.file = nullptr;
    // Setters only add bits to these masks, so a leftover bit would send an old value again with
    // the next change.
    pending.groupMask = 0;
    pending.filterMask = 0;
}
