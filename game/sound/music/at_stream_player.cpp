/*
 * Turns play requests for streamsets into calls on the stream engine, as a state machine stepped
 * by its own thread. Callers leave a request, changed values and flags under the player lock; the
 * thread picks them up in its next pass, so most calls return before their effect is heard. Intake
 * takes the request and reads its header, then SetUp folds in late changes and picks a phase: one
 * plain stream, a graph of segments or a list of entries. The phase passes watch for shutdown and
 * newer requests, while ChangePass and RampStep move the levels. Requests end in EndRequest, which
 * leads back to Intake. The player lock may be held while calling the engine, never the reverse.
 */
#include "game/sound/music/at_stream_player.h"

#include <new>

#include "engine/core/dx9_critical_section.h"
#include "engine/core/dx9_simple_thread.h"
#include "engine/core/dx9_system.h"
#include "engine/core/memory_allocator.h"
#include "game/sound/music/at_stream_engine.h"
#include "platform/win32/win32_sync.h"
#include "platform/win32/win32_time.h"
#include "sound/engine/sound_device.h"
#include "sound/engine/sound_stream_file.h"
#include "sound/engine/sound_streamset.h"
#include "sound/stream/pavo_stream_player.h"

namespace {

constexpr zuno::S_ALLOCATION_INFO kPlayerAllocInfo = {15, 0};
constexpr std::uint32_t kThreadStack = 0x20000;
// Milliseconds. SetUp overrides it when a program names a nonzero pre-roll, and that value then
// stays in the engine for later programs that name none.
constexpr std::uint32_t kEnginePreroll = 1000;
constexpr std::uint32_t kBufferGranule = 4096;
// Sleep between passes while a ramp moves, which gives about 100 level steps a second. With no
// ramp running the longer idle sleep applies, so a request or change can wait some 50 ms before
// the thread sees it.
constexpr std::int32_t kRampSleepMs = 10;
constexpr std::int32_t kIdleSleepMs = 50;
constexpr std::int32_t kRetrySleepMs = 10;
constexpr std::int32_t kLinear = 1;

// Status bits the player reports: active, busy, paused.
constexpr std::uint32_t kActive = 0x1;
constexpr std::uint32_t kBusy = 0x2;
constexpr std::uint32_t kPaused = 0x8;
// Both bits together mean the stream is still being started. RampStep takes active without busy,
// 0x1 after masking, as the sign that the music can be heard.
constexpr std::uint32_t kStarting = kActive | kBusy;

// Play flags a program's segments never take from the request: the engine gives them itself.
constexpr std::uint32_t kSegmentOwnFlags = kStreamPlayPaused | kStreamPlayVolume | kStreamPlayPitch |
                                           kStreamPlaySendLevel | kStreamPlayCutoff | kStreamPlayPositionMask;

// Rounds up to a multiple of granule: 5000 with granule 4096 gives 9095 / 4096 = 2, so 8192, while
// 4096 stays 4096 and 0 stays 0. The addition wraps for values close to 2^32, so callers must
// bound the value first.
std::uint32_t RoundUp(std::uint32_t value, std::uint32_t granule) {
    return (value + granule - 1) / granule * granule;
}

}  // namespace

// ---- creation and shutdown ----

ATStreamPlayer* ATStreamPlayer::Create(const ATStreamPlayerCreateInfo* info) {
    // The upper bound matters beyond the engine: the passes copy the section slots into local
    // arrays of kMaxPlayers elements.
    if (info == nullptr || info->playerCount < 2 || info->playerCount > ATStreamEngine::kMaxPlayers)
        return nullptr;
    zuno::CDX9System* system = zuno::CDX9System::GetSystem();
    if (system == nullptr) return nullptr;
    zuno::IMemoryAllocator* allocator = system->GetAllocator();
    if (allocator == nullptr || !allocator->IsThreadSafe()) return nullptr;
    // 0x7FFFF000 is itself a multiple of 4096, so a size up to it rounds to at most the same value
    // and RoundUp cannot wrap.
    if (info->programBufferSize > 0x7FFFF000u) return nullptr;
    const std::uint32_t objectBytes = RoundUp(sizeof(ATStreamPlayer), 16);
    const std::uint32_t slotBytes = RoundUp(sizeof(SectionSlot) * info->playerCount, 16);
    const std::uint32_t bufferBytes = RoundUp(info->programBufferSize, kBufferGranule);
    // Object, section slots and program buffer share one block. The sum needs 64 bits because a
    // buffer of the largest size leaves only 4095 bytes before the allocator's signed 32-bit
    // limit, which the next line checks.
    const std::uint64_t total = std::uint64_t{objectBytes} + slotBytes + bufferBytes;
    if (total > 0x7FFFFFFF) return nullptr;
    auto* block = static_cast<std::uint8_t*>(
        allocator->AllocateAligned(static_cast<std::int32_t>(total), 16, &kPlayerAllocInfo));
    if (block == nullptr) return nullptr;
    // The object must sit at the very start of the block, since Destroy hands its own address to
    // Free.
    ATStreamPlayer* player = new (block) ATStreamPlayer();
    auto* slots = new (block + objectBytes) SectionSlot[info->playerCount];
    player->device = info->device;
    player->allocator = allocator;
    player->programBuffer = block + objectBytes + slotBytes;
    player->programBufferSize = bufferBytes;
    player->manualPasses = info->manualPasses;
    // Neutral values: the fade, volume, channel and pause ramps hold factors, so they rest at 1,
    // while pitch is in octaves and rests at 0.
    player->fadeRamp.Settle(1.0f);
    player->volumeRamp.Settle(1.0f);
    player->pitchRamp.Settle(0.0f);
    for (FadeRamp& ramp : player->channelRamps) ramp.Settle(1.0f);
    player->pauseRamp.Settle(1.0f);

    // Filled by position, so the order must follow the fields of ATStreamEngineCreateInfo;
    // engineWord lands in reserved.
    const ATStreamEngineCreateInfo engineInfo{
        info->device,   info->playerCount, kEnginePreroll, info->firstBufferSize, info->otherBufferSize,
        info->priority, info->engineWord,  info->players,  info->manualPasses};
    // A failed Start leaves what it made in the members, and Shutdown copes with such a half-built
    // player because it tests each member for null.
    if (!player->Start(&engineInfo, slots)) {
        player->Shutdown();
        player->~ATStreamPlayer();
        allocator->Free(block);
        return nullptr;
    }
    // Taken only after success. The failure path above runs the destructor directly and not
    // Destroy, which is where the device reference is given back.
    if (player->device != nullptr) player->device->AddRef();
    player->AddRef();
    return player;
}

void ATStreamPlayer::Destroy() {
    Shutdown();
    // Comes after Shutdown, because until then the engine may still be using the device's players.
    if (device != nullptr) device->Release();
    // Copied out first: the member is gone once the destructor has run, yet the block still has to
    // be freed.
    zuno::IMemoryAllocator* owner = allocator;
    this->~ATStreamPlayer();
    owner->Free(this);
}

bool ATStreamPlayer::Start(const ATStreamEngineCreateInfo* engineInfo, SectionSlot* slots) {
    if (engine != nullptr || lock != nullptr || thread != nullptr) return false;
    zuno::CDX9System* system = zuno::CDX9System::GetSystem();
    engine = ATStreamEngine::Create(engineInfo, allocator);
    if (engine == nullptr) return false;
    lock = system->CreateCriticalSection();
    if (lock == nullptr) return false;
    // With manual passes the thread pointer stays null for the player's whole life, which is why
    // the other functions test it before they set the start event.
    if (manualPasses == 0) {
        // The thread runs its first pass once a request or the shutdown sets its start event.
        thread = system->CreateThread(&ATStreamPlayer::ThreadProc, this, kThreadStack, engineInfo->priority,
                                      "ATStreamPlayer");
        if (thread == nullptr) return false;
    }
    // Setting these after the thread exists is in order: its first pass waits for the start event,
    // and only PlayEx, EndRequest or Shutdown set that.
    sectionSlots = slots;
    sectionSlotCount = engineInfo->playerCount;
    state = kIdle;
    randomSeed = win32::GetTickCount();
    return true;
}

void ATStreamPlayer::Shutdown() {
    if (lock != nullptr) {
        lock->Enter();
        // Closing under the lock makes the passes stop their music and lead back to Intake, which
        // is where the thread learns that it has to end.
        state = kClosed;
        DropRequest();
        lock->Leave();
    }
    if (thread != nullptr) {
        // Wakes a thread that is waiting for a request; one that is busy or sleeping finds the
        // closed state by itself. The wait has no time limit, so the caller must not hold a lock
        // the thread needs.
        win32::SetEvent(thread->GetStartEvent());
        win32::WaitForSingleObject(thread->GetHandle(), win32::INFINITE);
        thread->Release();
        thread = nullptr;
    } else {
        // Without a thread nobody ends the request in hand: give back what it holds.
        ReleaseTaken();
    }
    // Lock and engine go only after the thread has ended, since its passes use both to the last.
    // The engine goes after the lock, as ReleaseTaken above may still need it.
    if (lock != nullptr) {
        lock->Release();
        lock = nullptr;
    }
    if (engine != nullptr) {
        engine->Release();
        engine = nullptr;
    }
}

void ATStreamPlayer::ReleaseTaken() {
    // The player goes back before the set is released, because it reads from the set's file. A
    // plain player exists only if the engine does, so this also works after a failed Start.
    if (plainPlayer != nullptr) {
        engine->ReleasePlainPlayer(false, nullptr);
        plainPlayer = nullptr;
    }
    if (takenSet != nullptr) {
        takenSet->Release();
        takenSet = nullptr;
    }
}

void ATStreamPlayer::SetSectionCallback(ATStreamSectionCallback callback, void* user) {
    // Function and user pointer change together, so a pass never pairs one with the other's old
    // value. The passes call the callback on the player's thread with this lock held, so it must
    // be short and must not wait for another thread that calls into the player.
    zuno::CDX9CriticalSectionLock held(lock);
    sectionCallback = callback;
    sectionCallbackUser = user;
}

// ---- requests ----

std::int32_t ATStreamPlayer::PlayEx(zuno::CSoundStreamset* set, std::int32_t index,
                                    const PavoStreamPlayParams* params, std::int32_t section) {
    // The arguments are checked before the lock is taken, so a refused call leaves an earlier
    // request in place. An accepted one replaces a request that the thread has not taken yet.
    if (set == nullptr || params == nullptr) return kBadChannel;
    const StreamPlayRequest& given = params->request;
    if (given.groupLevelCount > kChannelCount || (given.groupLevelCount != 0 && given.groupLevels == nullptr))
        return kBadChannel;
    // One bit per channel, to refuse duplicates: channels 0 and 2 give the mask 5, and a second
    // entry for channel 2 finds bit 4 already set.
    std::uint32_t named = 0;
    for (std::uint32_t i = 0; i < given.groupLevelCount; ++i) {
        const std::uint32_t channel = given.groupLevels[i].group;
        if (channel >= kChannelCount || (named & (1u << channel)) != 0) return kBadChannel;
        named |= 1u << channel;
    }

    zuno::CDX9CriticalSectionLock held(lock);
    DropRequest();
    requestSet = set;
    requestIndex = index;
    requestParams = *params;
    // The pairs are copied and the pointer redirected, so the caller's array only has to live for
    // the duration of this call.
    for (std::uint32_t i = 0; i < given.groupLevelCount; ++i) requestPairs[i] = given.groupLevels[i];
    requestParams.request.groupLevels = requestPairs;
    requestSection = section;
    // A new request cancels a stop, pause or resume that was not yet carried out. Without this, a
    // Stop made while idle would end the music that is started next.
    requestFlags = (requestFlags | kRequestPlay) & ~(kRequestStop | kRequestPause | kRequestResume);

    // Changes made without fade before this request reach it unless it sets the value itself.
    StreamPlayRequest& request = requestParams.request;
    // A change with a fade keeps its flag instead, both here and in FoldPendingIntoTaken, and
    // becomes a ramp in the first ChangePass of the new music.
    if ((requestFlags & kRequestVolume) != 0 && volumeFadeMs == 0 &&
        (request.playFlags & kStreamPlayVolume) == 0) {
        request.playFlags |= kStreamPlayVolume;
        request.volume = volumeTarget;
        requestFlags &= ~kRequestVolume;
    }
    if ((requestFlags & kRequestPitch) != 0 && pitchFadeMs == 0 &&
        (request.playFlags & kStreamPlayPitch) == 0) {
        request.playFlags |= kStreamPlayPitch;
        request.pitch = pitchTarget;
        requestFlags &= ~kRequestPitch;
    }
    if ((requestFlags & kRequestAux) != 0 && (request.playFlags & kStreamPlaySendLevel) == 0) {
        request.playFlags |= kStreamPlaySendLevel;
        request.sendLevel = auxTarget;
        requestFlags &= ~kRequestAux;
    }
    if ((requestFlags & kRequestLowPass) != 0 && (request.playFlags & kStreamPlayCutoff) == 0) {
        request.playFlags |= kStreamPlayCutoff;
        request.cutoff = lowPassTarget;
        requestFlags &= ~kRequestLowPass;
    }
    for (std::uint32_t channel = 0; channel < 4; ++channel) {
        const std::uint32_t flag = kRequestChannel0 << channel;
        if ((requestFlags & flag) == 0 || channelFadeMs[channel] != 0 || (named & (1u << channel)) != 0)
            continue;
        // A channel is appended only while its bit in named is clear, so the list holds at most
        // one pair per channel. With channel 1 given and an unfaded change to 0.5 waiting for
        // channel 3, the count goes from 1 to 2 and the new pair is {3, 0.5}.
        requestPairs[request.groupLevelCount++] = {channel, channelTargets[channel]};
        named |= 1u << channel;
        requestFlags &= ~flag;
    }
    requestFlags &= ~kRequestLoop;

    // DropRequest may just have released this same set, so the caller must hold its own reference
    // until here. Intake later moves the one taken now to takenSet.
    set->AddRef();
    // Only an idle thread needs waking. In the other states the passes look for a pending request
    // themselves, and EndRequest sets the event if one arrived late.
    if (state == kIdle && thread != nullptr) win32::SetEvent(thread->GetStartEvent());
    return 1;
}

std::int32_t ATStreamPlayer::Play(zuno::CSoundStreamset* set, std::int32_t index,
                                  const ATStreamPlaySettings* settings, std::int32_t section) {
    if (settings == nullptr) return kBadChannel;
    // What the settings do not carry, such as channel levels and the replace fade, keeps the
    // values of an empty parameter block.
    PavoStreamPlayParams params{};
    StreamPlayRequest& request = params.request;
    // Auxiliary level 0 and low-pass off are always given.
    request.playFlags = settings->flags | kStreamPlaySendLevel | kStreamPlayCutoff;
    request.route = settings->option;
    request.startPosition = settings->startPosition;
    request.fadeInMs = settings->fadeInMs;
    request.fadeCurve = static_cast<std::uint32_t>(settings->fadeInCurve);
    request.volume = settings->volume;
    request.pitch = settings->pitch;
    request.loopCount = static_cast<std::uint32_t>(settings->loopCount);
    return PlayEx(set, index, &params, section);
}

// Also withdraws a request that has not been taken yet. The thread is not woken: if it is idle
// there is nothing to stop, and the next PlayEx clears the flag.
bool ATStreamPlayer::Stop(std::uint32_t fadeMs) {
    if (fadeMs > kMaxFadeMs) return false;
    zuno::CDX9CriticalSectionLock held(lock);
    DropRequest();
    requestFlags |= kRequestStop;
    stopFadeMs = fadeMs;
    // For curve 0 ChangePass gives a plain player the linear curve, while a program's fade ramp
    // receives the 0 as it is.
    stopCurve = 0;
    return true;
}

// Leaves target, fade time and flag for the thread. A second call before the next pass overwrites
// the first, so only the latest target is ever reached.
bool ATStreamPlayer::SetVolume(float volume, std::uint32_t fadeMs) {
    if (fadeMs > kMaxFadeMs) return false;
    zuno::CDX9CriticalSectionLock held(lock);
    if (state == kClosed) return false;
    if (fadeMs == 0) requestParams.request.volume = volume;
    requestFlags |= kRequestVolume;
    volumeTarget = volume;
    volumeFadeMs = fadeMs;
    return true;
}

void ATStreamPlayer::Pause(std::uint32_t fadeMs) {
    zuno::CDX9CriticalSectionLock held(lock);
    // Changes the waiting request as well, so that music not yet started begins paused. Pause and
    // Resume each clear the other's flag, so the later call wins.
    requestParams.request.playFlags |= kStreamPlayPaused;
    requestFlags = (requestFlags | kRequestPause) & ~kRequestResume;
    pauseFadeMs = fadeMs;
}

void ATStreamPlayer::Resume(std::uint32_t fadeMs) {
    zuno::CDX9CriticalSectionLock held(lock);
    requestParams.request.playFlags &= ~kStreamPlayPaused;
    requestFlags = (requestFlags | kRequestResume) & ~kRequestPause;
    resumeFadeMs = fadeMs;
}

bool ATStreamPlayer::SetMasterLevel(float level) {
    zuno::CDX9CriticalSectionLock held(lock);
    // Acts at once instead of through a pass, as the master level has no ramp. The closed test
    // must come first, because shutting down takes the engine away.
    return state != kClosed && engine->SetMasterLevel(level);
}

bool ATStreamPlayer::SetNextSection(std::int32_t section) {
    zuno::CDX9CriticalSectionLock held(lock);
    if (state == kClosed) return false;
    nextSection = section;
    // Intake overwrites nextSection with requestSection, so without this line the choice would be
    // lost when the waiting request is taken.
    if (RequestPending()) requestSection = section;
    return true;
}

void ATStreamPlayer::MarkStopping() {
    // The shutdown's closed state stands.
    if (state != kClosed) state = kStopping;
}

// The caller holds the lock. Only the play flag is cleared; changes of volume, pitch and the like
// stay noted for whatever plays next.
void ATStreamPlayer::DropRequest() {
    if (requestSet != nullptr) {
        requestSet->Release();
        requestSet = nullptr;
    }
    requestFlags &= ~kRequestPlay;
}

// ---- status ----

std::uint32_t ATStreamPlayer::AdjustStatus(std::uint32_t status) const {
    // Shows a pause or resume that the thread has not handled yet: an active, paused status 0x9
    // reads as 0x1 as soon as Resume has been called.
    if ((requestFlags & kRequestPause) != 0) status |= kPaused;
    if ((requestFlags & kRequestResume) != 0) status &= ~kPaused;
    return status;
}

std::uint32_t ATStreamPlayer::GetStatus() {
    zuno::CDX9CriticalSectionLock held(lock);
    // A waiting request hides what still plays, so a caller sees its own new music at once: 0x3
    // while starting, or 0xB if it will start paused.
    if (RequestPending() && state != kClosed) {
        const bool paused =
            (requestFlags & kRequestPause) != 0 || (requestParams.request.playFlags & kStreamPlayPaused) != 0;
        return paused ? (kStarting | kPaused) : kStarting;
    }
    switch (state) {
        case kLoading:
            return AdjustStatus(kStarting | statusExtra);
        case kPlaying:
        case kStopping:
            if (plainPlayer != nullptr) return plainPlayer->GetStatus();
            return AdjustStatus(kActive | statusExtra);
        default:
            return 0;
    }
}

void ATStreamPlayer::FillLevels(PavoStreamInfo* out) {
    out->status.level = engine->GetMasterLevel();
    out->status.volume = engine->GetVolume();
    out->status.pitch = engine->GetPitch();
}

bool ATStreamPlayer::GetInfo(PavoStreamInfo* out) {
    // A null out is allowed for callers that only want the result. That is false for a closed
    // player without a waiting request or a plain player that cannot report, while an idle player
    // gives true and an empty record.
    PavoStreamInfo scratch{};
    PavoStreamInfo* info = out != nullptr ? out : &scratch;
    *info = PavoStreamInfo{};
    zuno::CDX9CriticalSectionLock held(lock);
    if (RequestPending()) {
        const bool paused = (requestParams.request.playFlags & kStreamPlayPaused) != 0;
        info->status.state = AdjustStatus(paused ? (kStarting | kPaused) : kStarting);
        FillLevels(info);
        return true;
    }
    switch (state) {
        case kClosed:
            return false;
        case kLoading:
            info->status.state = AdjustStatus(kStarting | statusExtra);
            FillLevels(info);
            return true;
        case kPlaying:
        case kStopping:
            if (plainPlayer != nullptr) {
                if (plainPlayer->GetBufferInfo(info) != 0) return false;
                info->status.state = AdjustStatus(info->status.state);
                return true;
            }
            if (!engine->GetPlayingInfo(info)) FillLevels(info);
            // The active bit is forced on, so a program does not look finished while it has no
            // segment sounding, as before its first or between two.
            info->status.state = AdjustStatus(info->status.state | kActive | statusExtra);
            return true;
        default:
            return true;
    }
}

// ---- the thread ----

std::uint32_t ATStreamPlayer::ThreadProc(zuno::CDX9SimpleThread*, void* player) {
    static_cast<ATStreamPlayer*>(player)->ThreadMain();
    return 0;
}

// Interprets what a pass returns: two special codes end the thread or wait for a request, a
// positive number is a sleep in milliseconds, and 0 runs the next pass at once.
void ATStreamPlayer::ThreadMain() {
    for (;;) {
        const std::int32_t next = RunPass();
        if (next == kPassThreadEnd) return;
        if (next == kPassWaitForRequest) {
            win32::WaitForSingleObject(thread->GetStartEvent(), win32::INFINITE);
        } else if (next > 0) {
            win32::Sleep(static_cast<win32::DWORD>(next));
        }
    }
}

std::int32_t ATStreamPlayer::RunPass() {
    // The pass functions set the next phase themselves and touch phase without the lock, so two
    // passes must never overlap.
    switch (phase) {
        case Phase::kIntake:
            return Intake();
        case Phase::kAcquirePlain:
            return AcquirePlainPass();
        case Phase::kPlain:
            return PlainPass();
        case Phase::kGraph:
            return GraphPass();
        case Phase::kList:
            return ListPass();
        case Phase::kDrain:
            return DrainPass();
    }
    return kPassThreadEnd;
}

// Passed to ReadProgramHeader, and answers no once the player is closing or a newer request waits,
// when the rest of the header is no longer wanted. It takes the lock itself, so that read has to
// run unlocked.
bool ATStreamPlayer::MayReadRest(void* user) {
    auto* player = static_cast<ATStreamPlayer*>(user);
    zuno::CDX9CriticalSectionLock held(player->lock);
    return player->state != kClosed && !player->RequestPending();
}

std::int32_t ATStreamPlayer::Intake() {
    lock->Enter();
    if (state == kClosed) {
        lock->Leave();
        return kPassThreadEnd;
    }
    if (!RequestPending()) {
        // Going idle happens under the same lock as the test. PlayEx therefore either finds the
        // idle state and sets the event, or has stored its request early enough to be seen here;
        // no wake is lost.
        state = kIdle;
        lock->Leave();
        return kPassWaitForRequest;
    }
    // The reference moves along with the pointer, so there is no AddRef; ReleaseTaken gives it
    // back.
    takenSet = requestSet;
    requestSet = nullptr;
    takenParams = requestParams;
    for (std::int32_t i = 0; i < kChannelCount; ++i) takenPairs[i] = requestPairs[i];
    // The copied block still points at requestPairs, which is cleared a few lines below for the
    // next request, so it must be turned to the thread's own copy.
    takenParams.request.groupLevels = takenPairs;
    // A negative index or a missing stream is only noted here and handled after the lock is left,
    // since EndRequest takes the lock itself. The offsets in a program count from streamBase.
    const bool ranged =
        requestIndex >= 0 &&
        takenSet->GetStreamRange(static_cast<std::uint32_t>(requestIndex), &streamBase, &takenBytes);
    nextSection = requestSection;
    requestParams = PavoStreamPlayParams{};
    for (StreamGroupLevel& pair : requestPairs) pair = StreamGroupLevel{};
    requestIndex = 0;
    requestSection = 0;
    requestFlags &= ~kRequestPlay;
    state = kLoading;
    lock->Leave();

    // Read without the lock, so status calls and new requests do not wait for the file. What
    // changes meanwhile is caught by SetUp.
    const int kind = ranged ? ReadProgramHeader(takenSet->GetFile(), streamBase, takenBytes, programBuffer,
                                                programBufferSize, &ATStreamPlayer::MayReadRest, this)
                            : kProgramInvalid;
    if (kind == kProgramInvalid) return EndRequest();
    return SetUp(kind);
}

// Common end of a request, whether played, refused or replaced. It must be called without the
// lock.
std::int32_t ATStreamPlayer::EndRequest() {
    ReleaseTaken();
    zuno::CDX9CriticalSectionLock held(lock);
    // Relies on the order in which the state constants are declared; the closed state set by the
    // shutdown has to survive this.
    if (state >= kLoading) state = kIdle;
    statusExtra = 0;
    programKind = -1;
    phase = Phase::kIntake;
    // A request that came meanwhile, or the shutdown, must not wait for another wake.
    if ((RequestPending() || state == kClosed) && thread != nullptr) win32::SetEvent(thread->GetStartEvent());
    return kPassWaitForRequest;
}

// ---- set-up (under the lock) ----

void ATStreamPlayer::FoldPendingIntoTaken() {
    // Takes over changes that arrived while the header was read. Those without a fade become part
    // of the request and the music starts with them; those with a fade keep their flags for
    // ChangePass.
    StreamPlayRequest& request = takenParams.request;
    if ((requestFlags & kRequestVolume) != 0 && volumeFadeMs == 0) {
        request.playFlags |= kStreamPlayVolume;
        request.volume = volumeTarget;
        requestFlags &= ~kRequestVolume;
    }
    if ((requestFlags & kRequestPitch) != 0 && pitchFadeMs == 0) {
        request.playFlags |= kStreamPlayPitch;
        request.pitch = pitchTarget;
        requestFlags &= ~kRequestPitch;
    }
    if ((requestFlags & kRequestAux) != 0) {
        request.playFlags |= kStreamPlaySendLevel;
        request.sendLevel = auxTarget;
        requestFlags &= ~kRequestAux;
    }
    if ((requestFlags & kRequestLowPass) != 0) {
        request.playFlags |= kStreamPlayCutoff;
        request.cutoff = lowPassTarget;
        requestFlags &= ~kRequestLowPass;
    }
    // The channel flags stay: the first change pass applies them once more.
    for (std::uint32_t channel = 0; channel < 4; ++channel) {
        if ((requestFlags & (kRequestChannel0 << channel)) == 0 || channelFadeMs[channel] != 0) continue;
        std::uint32_t at = 0;
        while (at < request.groupLevelCount && takenPairs[at].group != channel) ++at;
        // A channel already listed is overwritten in place and a new one is appended. With only
        // channel 0 listed and a change for channel 2, the search stops at 1, the count becomes 2
        // and the pair goes to index 1.
        if (at == request.groupLevelCount) ++request.groupLevelCount;
        takenPairs[at] = {channel, channelTargets[channel]};
    }
    if ((requestFlags & kRequestLoop) != 0) {
        request.loopCount = static_cast<std::uint32_t>(loopTarget);
        requestFlags &= ~kRequestLoop;
    }
    if ((requestFlags & kRequestPause) != 0 && pauseFadeMs == 0) {
        request.playFlags |= kStreamPlayPaused;
        requestFlags &= ~kRequestPause;
    }
    if ((requestFlags & kRequestResume) != 0 && resumeFadeMs == 0) {
        request.playFlags &= ~kStreamPlayPaused;
        requestFlags &= ~kRequestResume;
    }
}

void ATStreamPlayer::SettleRamps() {
    const StreamPlayRequest& request = takenParams.request;
    // Three cases: a given value applies at once, an unfinished ramp jumps to its target, and a
    // resting ramp keeps its value from the earlier music. A volume ramp from 0.8 to 0.2 caught at
    // 0.5 thus starts the new music at 0.2 unless the request names a volume.
    const auto settle = [](FadeRamp& ramp, bool given, float value) {
        if (given) {
            ramp.Settle(value);
        } else if (ramp.IsRunning()) {
            ramp.Settle(ramp.to);
        }
    };
    settle(volumeRamp, (request.playFlags & kStreamPlayVolume) != 0, request.volume);
    settle(pitchRamp, (request.playFlags & kStreamPlayPitch) != 0, request.pitch);
    if ((request.playFlags & kStreamPlaySendLevel) != 0) auxLevel = request.sendLevel;
    if ((request.playFlags & kStreamPlayCutoff) != 0) lowPass = request.cutoff;
    for (std::uint32_t channel = 0; channel < kChannelCount; ++channel) {
        std::uint32_t at = 0;
        while (at < request.groupLevelCount && takenPairs[at].group != channel) ++at;
        const bool given = at < request.groupLevelCount;
        settle(channelRamps[channel], given, given ? takenPairs[at].level : 0.0f);
    }
    const bool startPaused = (request.playFlags & kStreamPlayPaused) != 0;
    // The pause ramp is a volume factor and a marker in one: the passes read a resting value of
    // exactly 0 as paused.
    pauseRamp.Settle(startPaused ? 0.0f : 1.0f);
    statusExtra = startPaused ? kPaused : 0;
}

std::int32_t ATStreamPlayer::SetUp(int kind) {
    lock->Enter();
    // The lock was free during the header read, so a shutdown or newer request may have come. It
    // must be left before EndRequest, which takes it again.
    if (state == kClosed || RequestPending()) {
        lock->Leave();
        return EndRequest();
    }
    FoldPendingIntoTaken();
    SettleRamps();
    stopSent = false;
    handedOver = false;
    plainChecked = false;
    if (kind == kProgramPlain) {
        // The state stays kLoading on this path, which AcquirePlainPass requires, until a player
        // has really started.
        fadeRamp.Settle(1.0f);
        phase = Phase::kAcquirePlain;
        lock->Leave();
        return AcquirePlainPass();
    }

    const StreamPlayRequest& request = takenParams.request;
    // A fade-in waits until the music is audible (the ramp step starts its clock).
    if (request.fadeInMs != 0) {
        // Curves outside 1 to 4 become 0: a request with curve 3 keeps it, one with 7 gets 0.
        const std::int32_t curve = request.fadeCurve >= 1 && request.fadeCurve <= 4
                                       ? static_cast<std::int32_t>(request.fadeCurve)
                                       : 0;
        fadeRamp.Start(0.0f, 1.0f, request.fadeInMs, curve);
    } else {
        fadeRamp.Settle(1.0f);
    }
    // The first value is for what plays, the second for what is being released. The fade-in goes
    // into the first only, so older music still fading out is not silenced by the new start.
    engine->SetVolume(fadeRamp.value * volumeRamp.value, volumeRamp.value);
    engine->SetPitch(pitchRamp.value);
    engine->SetAuxLevel(auxLevel);
    engine->SetLowPass(lowPass);
    float levels[kChannelCount];
    for (std::int32_t channel = 0; channel < kChannelCount; ++channel)
        levels[channel] = channelRamps[channel].value;
    engine->SetChannelLevels(levels);
    engine->SetOption(request.route);
    // 0 stands for "leave the engine's pre-roll".
    if (const std::uint32_t preroll = ProgramEnginePreroll(programBuffer, 0); preroll != 0)
        engine->SetPreroll(preroll);
    // The engine keeps its paused state from the earlier music, so both cases have to be set
    // explicitly.
    if ((request.playFlags & kStreamPlayPaused) != 0) {
        engine->Pause();
    } else {
        engine->Resume();
    }
    state = kPlaying;
    programKind = kind;
    // A graph starts from node 0, and -1 later means that its end has been reached. A list does
    // not use this field and reads its position from the slots.
    currentNode = kind == kProgramGraph ? 0 : -1;
    inFlight = SInFlightSlots{};
    entryQueued = false;
    phase = kind == kProgramGraph ? Phase::kGraph : Phase::kList;
    lock->Leave();
    return 0;
}

// ---- plain streams ----

std::int32_t ATStreamPlayer::AcquirePlainPass() {
    lock->Enter();
    // Runs again on each retry while no player is free, so a stop, shutdown or newer request also
    // ends the waiting. The stop flag is used up here, as nothing has started that it could stop.
    if (state != kLoading || RequestPending() || (requestFlags & kRequestStop) != 0) {
        requestFlags &= ~kRequestStop;
        lock->Leave();
        return EndRequest();
    }
    plainPlayer = engine->AcquirePlainPlayer();
    if (plainPlayer == nullptr) {
        lock->Leave();
        // Players still draining may come free once the device has taken their commands.
        engine->CommitVoices();
        return kRetrySleepMs;
    }

    // The block gives every value: the request's, else the current ones.
    StreamPlayRequest block = takenParams.request;
    if ((block.playFlags & kStreamPlayVolume) == 0) block.volume = volumeRamp.value;
    if ((block.playFlags & kStreamPlayPitch) == 0) block.pitch = pitchRamp.value;
    if ((block.playFlags & kStreamPlaySendLevel) == 0) block.sendLevel = auxLevel;
    if ((block.playFlags & kStreamPlayCutoff) == 0) block.cutoff = lowPass;
    block.playFlags |= kStreamPlayVolume | kStreamPlayPitch | kStreamPlaySendLevel | kStreamPlayCutoff;
    StreamGroupLevel pairs[kChannelCount];
    std::uint32_t count = block.groupLevelCount;
    std::uint32_t named = 0;
    // The request's channels come first, then the unnamed ones with their present ramp values, so
    // the player is given a level for each channel. If only channel 1 is named, the mask is 2 and
    // the others are appended.
    for (std::uint32_t i = 0; i < count; ++i) {
        pairs[i] = takenPairs[i];
        named |= 1u << takenPairs[i].group;
    }
    for (std::uint32_t channel = 0; channel < kChannelCount; ++channel) {
        if ((named & (1u << channel)) == 0) pairs[count++] = {channel, channelRamps[channel].value};
    }
    block.groupLevelCount = count;
    block.groupLevels = pairs;

    const bool startPaused = (block.playFlags & kStreamPlayPaused) != 0;
    if (!startPaused) {
        // Must precede Play, since the engine's volume also reaches a plain player, as ChangePass
        // relies on. The new stream then gets its own volume from the block, and music being
        // released keeps the current one.
        engine->SetVolume(0.0f, volumeRamp.value);
        engine->Resume();
    }
    if (plainPlayer->Play(takenSet->GetFile(), streamBase, &block) != 0) {
        engine->ReleasePlainPlayer(false, nullptr);
        plainPlayer = nullptr;
        lock->Leave();
        return EndRequest();
    }
    if (startPaused) {
        engine->Pause();
    } else {
        engine->Resume();
    }
    state = kPlaying;
    programKind = kProgramPlain;
    phase = Phase::kPlain;
    lock->Leave();
    return 0;
}

std::int32_t ATStreamPlayer::PlainPass() {
    // Neither active nor busy means the stream is over. The first pass skips the test, so the
    // player gets one pass of time before such a status counts as the end.
    if (plainChecked && (plainPlayer->GetStatus() & kStarting) == 0) {
        EndPlain();
        return EndRequest();
    }
    plainChecked = true;
    lock->Enter();
    const bool playing = state == kPlaying || state == kStopping;
    if (!playing || RequestPending()) {
        // Handing over needs a stream that can still be heard: not already stopped, not fully
        // paused, and with a replace fade given. Otherwise it is stopped at once below.
        if (RequestPending() && !stopSent && pauseRamp.value != 0.0f && requestParams.replaceFadeMs != 0) {
            // The old stream fades out on a draining player while the new request starts.
            plainPlayer->Stop(requestParams.replaceFadeMs, kLinear);
            handedOver = true;
            lock->Leave();
            EndPlain();
            return EndRequest();
        }
        // The stop is sent only once. The passes then continue until the player's status shows the
        // end, and only then is the player given back.
        if (!stopSent) {
            plainPlayer->Stop(0, kLinear);
            stopSent = true;
        }
        engine->CommitVoices();
    }
    SChangeResult noted;
    ChangePass(true, true, &noted);
    lock->Leave();
    return RampStep(true, &noted) ? kRampSleepMs : kIdleSleepMs;
}

void ATStreamPlayer::EndPlain() {
    // GetStatus and GetInfo use the plain player under this lock, so it must not disappear in the
    // middle of such a call. Clearing the pointer also keeps ReleaseTaken from giving the player
    // back twice.
    zuno::CDX9CriticalSectionLock held(lock);
    // After a hand-over the draining player keeps the set it still reads alive.
    engine->ReleasePlainPlayer(handedOver, handedOver ? takenSet : nullptr);
    plainPlayer = nullptr;
}

// ---- the change pass and the ramp step ----

bool ATStreamPlayer::ChangePass(bool plain, bool entryCurrent, SChangeResult* noted) {
    // Consumes the change flags, with the lock held by the caller. A plain stream gets its unfaded
    // values right here, while for a program they are noted and sent by RampStep. Ramps start from
    // the present value, so a volume at 0.6 on its way to 1 that is sent to 0.2 turns round
    // without a jump.
    const auto startLinear = [](FadeRamp& ramp, float target, std::uint32_t ms) {
        ramp.Start(ramp.value, target, ms, kLinear);
    };
    if ((requestFlags & kRequestStop) != 0) {
        requestFlags &= ~kRequestStop;
        // A plain player fades out by itself. A program is faded with fadeRamp, and RampStep stops
        // the engine when that reaches 0.
        if (plain) {
            plainPlayer->Stop(stopFadeMs, stopCurve != 0 ? static_cast<std::uint32_t>(stopCurve) : kLinear);
        } else if (stopFadeMs != 0 && entryCurrent) {
            fadeRamp.Start(fadeRamp.value, 0.0f, stopFadeMs, stopCurve);
        } else {
            // Without a fade, or with nothing playing, the stop is immediate. True is returned
            // only if no entry is current, which makes ListPass leave now; otherwise the stopping
            // state makes the next pass leave.
            fadeRamp.Settle(0.0f);
            engine->StopAll();
            MarkStopping();
            if (!entryCurrent) return true;
        }
    }
    if ((requestFlags & kRequestVolume) != 0) {
        requestFlags &= ~kRequestVolume;
        if (volumeFadeMs != 0) {
            startLinear(volumeRamp, volumeTarget, volumeFadeMs);
        } else {
            volumeRamp.Settle(volumeTarget);
            if (plain) {
                engine->SetVolume(volumeTarget, volumeTarget);
            } else {
                noted->volume = true;
            }
        }
    }
    if ((requestFlags & kRequestPitch) != 0) {
        requestFlags &= ~kRequestPitch;
        if (pitchFadeMs != 0) {
            startLinear(pitchRamp, pitchTarget, pitchFadeMs);
        } else {
            pitchRamp.Settle(pitchTarget);
            if (plain) {
                engine->SetPitch(pitchTarget);
            } else {
                noted->pitch = true;
            }
        }
    }
    if ((requestFlags & kRequestAux) != 0) {
        requestFlags &= ~kRequestAux;
        auxLevel = auxTarget;
        if (plain) {
            engine->SetAuxLevel(auxLevel);
        } else {
            noted->aux = true;
        }
    }
    if ((requestFlags & kRequestLowPass) != 0) {
        requestFlags &= ~kRequestLowPass;
        lowPass = lowPassTarget;
        if (plain) {
            engine->SetLowPass(lowPass);
        } else {
            noted->lowPass = true;
        }
    }
    if ((requestFlags & kRequestLoop) != 0) {
        if (plain) {
            plainPlayer->SetLoop(loopTarget != 0);
            requestFlags &= ~kRequestLoop;
        } else if (programKind == kProgramGraph || !entryCurrent) {
            // A graph loops by its own nodes; a list without an entry has no node to loop.
            requestFlags &= ~kRequestLoop;
        }
        // A list with an entry playing keeps the request for the next play request.
    }
    for (std::uint32_t channel = 0; channel < 4; ++channel) {
        const std::uint32_t flag = kRequestChannel0 << channel;
        if ((requestFlags & flag) == 0) continue;
        requestFlags &= ~flag;
        if (channelFadeMs[channel] != 0) {
            startLinear(channelRamps[channel], channelTargets[channel], channelFadeMs[channel]);
        } else {
            channelRamps[channel].Settle(channelTargets[channel]);
            if (plain) {
                engine->SetChannelLevel(channelTargets[channel], channel);
            } else {
                noted->channels |= 1u << channel;
            }
        }
    }
    if ((requestFlags & kRequestPause) != 0) {
        requestFlags &= ~kRequestPause;
        // With a fade the engine runs on until RampStep sees the ramp reach 0 and pauses it. The
        // status bit below is set at once in both cases, so callers see paused from the start of
        // the fade.
        if (pauseFadeMs != 0) {
            startLinear(pauseRamp, 0.0f, pauseFadeMs);
        } else {
            pauseRamp.Settle(0.0f);
            engine->Pause();
            noted->paused = true;
        }
        if (!plain) statusExtra |= kPaused;
    }
    if ((requestFlags & kRequestResume) != 0) {
        requestFlags &= ~kRequestResume;
        // The engine has to run before the ramp rises, or the fade-in would pass unheard.
        engine->Resume();
        if (resumeFadeMs != 0) {
            startLinear(pauseRamp, 1.0f, resumeFadeMs);
        } else {
            pauseRamp.Settle(1.0f);
        }
        if (!plain) statusExtra &= ~kPaused;
    }
    return false;
}

bool ATStreamPlayer::RampStep(bool plain, SChangeResult* noted) {
    // Runs without the lock, since only the passes touch the ramps; the lock is taken just for the
    // state change below. The result says whether a ramp still needs the short sleep.
    const std::uint32_t now = win32::GetTickCount();
    bool active = false;
    bool paused = noted->paused;
    bool volumeChanged = noted->volume;

    if (pauseRamp.IsRunning()) {
        // A new ramp only gets its clock started in its first step, so its time counts from this
        // pass and not from the caller's request.
        if (pauseRamp.IsWaiting()) {
            pauseRamp.StartClock(now);
            active = true;
        } else {
            pauseRamp.Evaluate(now);
            volumeChanged = true;
            if (pauseRamp.IsRunning()) {
                active = true;
            } else if (pauseRamp.value == 0.0f) {
                engine->Pause();
                paused = true;
            }
        }
    } else if (pauseRamp.value == 0.0f) {
        paused = true;
    }

    if (!plain && fadeRamp.IsRunning()) {
        if (paused) {
            // A fade still waiting is left waiting during a pause, so a fade-in is not used up
            // while nothing can be heard.
            if (!fadeRamp.IsWaiting()) {
                fadeRamp.Advance(now);
                volumeChanged = true;
            }
        } else if (fadeRamp.IsWaiting()) {
            // A fade-in starts once the music is heard; a fade-out at once.
            if (fadeRamp.to == 0.0f || (engine->GetPlayingStatus() & kStarting) == kActive)
                fadeRamp.StartClock(now);
            active = true;
        } else {
            fadeRamp.Evaluate(now);
            volumeChanged = true;
            if (fadeRamp.IsRunning()) active = true;
        }
        // Reached once per fade-out, as the ramp was still running on entry. The stopping state
        // makes the next program pass leave for the drain phase.
        if (!fadeRamp.IsRunning() && fadeRamp.to == 0.0f) {
            engine->StopAll();
            zuno::CDX9CriticalSectionLock held(lock);
            MarkStopping();
        }
    }

    // Steps one ramp and returns whether its value has to be sent. A ramp whose clock was just
    // started sends nothing yet but keeps the short sleep.
    const auto step = [&](FadeRamp& ramp) {
        if (!ramp.IsRunning()) return false;
        if (paused) {
            if (ramp.IsWaiting()) return false;
            ramp.Advance(now);
            return true;
        }
        if (ramp.IsWaiting()) {
            ramp.StartClock(now);
            active = true;
            return false;
        }
        ramp.Evaluate(now);
        if (ramp.IsRunning()) active = true;
        return true;
    };
    if (step(volumeRamp)) volumeChanged = true;
    for (std::uint32_t channel = 0; channel < kChannelCount; ++channel) {
        if (step(channelRamps[channel])) noted->channels |= 1u << channel;
    }
    // The step must stand first: with the operands swapped, a noted pitch change would skip it
    // through short-circuit evaluation.
    const bool pitchChanged = step(pitchRamp) || noted->pitch;

    if (volumeChanged) {
        // A plain player handles its own fades, so fadeRamp is left out there. For a program with
        // fade 0.5, volume 0.8 and pause 1, the playing part gets 0.4 and the releasing part 0.8.
        if (plain) {
            engine->SetVolume(pauseRamp.value * volumeRamp.value, volumeRamp.value);
        } else {
            engine->SetVolume(fadeRamp.value * volumeRamp.value * pauseRamp.value,
                              volumeRamp.value * pauseRamp.value);
        }
    }
    for (std::uint32_t channel = 0; channel < kChannelCount; ++channel) {
        if ((noted->channels & (1u << channel)) != 0)
            engine->SetChannelLevel(channelRamps[channel].value, channel);
    }
    if (pitchChanged) engine->SetPitch(pitchRamp.value);
    if (!plain && noted->aux) engine->SetAuxLevel(auxLevel);
    if (!plain && noted->lowPass) engine->SetLowPass(lowPass);
    return active;
}

// ---- programs ----

std::int32_t ATStreamPlayer::RefreshSlots() {
    // Finds which slots still have a node in the engine and returns a free one, or a negative
    // number. The keys cannot change while the lock is open, because only the passes write the
    // slots. Key 0 marks an empty slot, as node keys are nonzero.
    std::uint32_t keys[ATStreamEngine::kMaxPlayers] = {};
    lock->Enter();
    for (std::int32_t i = 0; i < sectionSlotCount; ++i) keys[i] = sectionSlots[i].key;
    lock->Leave();
    // The engine walks its queue for these: not under the player lock.
    bool held[ATStreamEngine::kMaxPlayers] = {};
    for (std::int32_t i = 0; i < sectionSlotCount; ++i) held[i] = keys[i] != 0 && engine->HasNode(keys[i]);
    zuno::CDX9CriticalSectionLock locked(lock);
    return RefreshSectionSlots(sectionSlots, sectionSlotCount, held, &inFlight);
}

std::uint32_t ATStreamPlayer::SegmentPlayFlags() const {
    return takenParams.request.playFlags & ~kSegmentOwnFlags;
}

std::int32_t ATStreamPlayer::LeaveProgram() {
    // Returning 0 makes DrainPass run without a sleep in between.
    phase = Phase::kDrain;
    drainResumed = false;
    return 0;
}

std::int32_t ATStreamPlayer::GraphPass() {
    // The walk has reached the end of the graph and the engine has played out what was queued.
    if (currentNode == -1 && engine->IsIdle()) return LeaveProgram();
    lock->Enter();
    if (state != kPlaying) {
        // In the stopping state the engine has already been told to stop; the shutdown's closed
        // state gets here without that.
        if (state != kStopping) engine->StopAll();
        lock->Leave();
        return LeaveProgram();
    }
    if (RequestPending()) {
        // A graph is cut off when replaced; unlike a list it does not use the request's replace
        // fade.
        engine->StopAll();
        state = kStopping;
        fadeRamp.Settle(0.0f);
        lock->Leave();
        return LeaveProgram();
    }
    lock->Leave();

    const std::int32_t freeSlot = RefreshSlots();
    lock->Enter();
    // Planning works on copies, without the lock. If the target section changes meanwhile, the
    // next pass plans again.
    const std::int32_t target = nextSection;
    SectionSlot slots[ATStreamEngine::kMaxPlayers];
    for (std::int32_t i = 0; i < sectionSlotCount; ++i) slots[i] = sectionSlots[i];
    lock->Leave();

    const std::uint64_t fileId = takenSet->GetFile()->GetHandle();
    const std::uint32_t flags = SegmentPlayFlags();
    int place = 0;
    // Looks through the segments in flight for one to swap because of the target section. The
    // engine refuses a segment already prepared, so the search goes on behind it. One success is
    // enough per pass: the engine drops the nodes behind the replaced one, and RefreshSlots frees
    // their slots next time.
    for (int from = 0;; from = place + 1) {
        const std::int32_t node = FindGraphReplan(programBuffer, slots, inFlight, from, target, &place);
        if (node < 0) break;
        const std::int32_t slot = inFlight.slots[place];
        const SGraphNode planned = GetGraphNode(programBuffer, node);
        const SGraphSegment segment = GetGraphSegment(programBuffer, planned.segment);
        if (!engine->ReplaceQueued(slots[slot].key, fileId, std::uint64_t{streamBase} + segment.dataOffset,
                                   segment.dataSize, segment.leadIn, segment.length, flags, slot + 1))
            continue;
        zuno::CDX9CriticalSectionLock held(lock);
        // The old section must be read before the slot is overwritten below. The callback runs
        // only if the section really changes.
        const std::uint16_t was = GetGraphNode(programBuffer, sectionSlots[slot].node).sectionId;
        if (was != planned.sectionId && sectionCallback != nullptr)
            sectionCallback(this, was, planned.sectionId, sectionCallbackUser);
        sectionSlots[slot].node = node;
        sectionSlots[slot].segment = planned.segment;
        // Queuing goes on from the replacement, since the nodes that followed the old segment are
        // gone.
        currentNode = node;
        break;
    }

    if (freeSlot >= 0 && currentNode != -1 && engine->HasFreeNode()) {
        // The walk gives the next node on the way to the target, or the graph's end. Another
        // negative result leaves currentNode alone, so the next pass asks again.
        const std::int32_t node = WalkGraph(programBuffer, currentNode, target);
        if (node == kWalkEnd) {
            currentNode = -1;
        } else if (node >= 0) {
            const SGraphNode planned = GetGraphNode(programBuffer, node);
            const SGraphSegment segment = GetGraphSegment(programBuffer, planned.segment);
            const std::uint32_t key =
                engine->QueueSegment(fileId, std::uint64_t{streamBase} + segment.dataOffset, segment.dataSize,
                                     segment.leadIn, segment.length, flags, freeSlot + 1);
            zuno::CDX9CriticalSectionLock held(lock);
            if (key != 0) {
                // Must be stored before currentNode moves on, as the slot records the node this
                // segment was reached from.
                sectionSlots[freeSlot] = {key, kProgramGraph, currentNode, node, planned.segment};
                inFlight.Push(freeSlot);
            }
            // A segment that could not be queued is skipped.
            currentNode = node;
        }
    }

    SChangeResult noted;
    lock->Enter();
    ChangePass(false, true, &noted);
    lock->Leave();
    return RampStep(false, &noted) ? kRampSleepMs : kIdleSleepMs;
}

std::int32_t ATStreamPlayer::ListPass() {
    lock->Enter();
    if (state != kPlaying) {
        if (state != kStopping) engine->StopAll();
        lock->Leave();
        return LeaveProgram();
    }
    if (RequestPending()) {
        if (pauseRamp.value != 0.0f && requestParams.replaceFadeMs != 0) {
            // The old entries fade out while the new request starts.
            for (std::int32_t i = 0; i < sectionSlotCount; ++i) {
                SectionSlot& slot = sectionSlots[i];
                if (slot.key == 0) continue;
                const std::uint32_t status = engine->GetNodeStatus(slot.key);
                // Only a segment that sounds is worth fading. One prepared but still paused is
                // stopped with fade 0, so it cannot come in during the old music's fade.
                const bool heard = (status & kActive) != 0 && (status & kPaused) == 0;
                engine->StopNode(slot.key, heard ? requestParams.replaceFadeMs : 0);
                slot = SectionSlot{};
            }
            state = kStopping;
            lock->Leave();
            // Skips the drain phase, so the new request starts while the old entries are still
            // fading.
            return EndRequest();
        }
        fadeRamp.Settle(0.0f);
        engine->StopAll();
        state = kStopping;
        lock->Leave();
        return LeaveProgram();
    }
    lock->Leave();

    const std::int32_t freeSlot = RefreshSlots();
    lock->Enter();
    const std::int32_t last = inFlight.Last();
    // For a list the origin field holds the entry index. The newest entry in flight counts as
    // current, even if an older one is still heard, and -1 means none is left.
    std::int32_t current = last >= 0 ? sectionSlots[last].origin : -1;
    const std::uint32_t currentKey = last >= 0 ? sectionSlots[last].key : 0;
    const std::int32_t target = FindListEntry(programBuffer, nextSection);
    lock->Leave();

    // The list has played out.
    if (current == -1 && entryQueued) return LeaveProgram();

    // An entry is queued only when the target differs from the newest one, so nothing new is added
    // until another section is chosen.
    if (freeSlot >= 0 && target != -1 && target != current) {
        const SListEntry entry = GetListEntry(programBuffer, static_cast<std::uint32_t>(target));
        const std::uint64_t fileId = takenSet->GetFile()->GetHandle();
        const std::uint64_t position = std::uint64_t{streamBase} + entry.dataOffset;
        const std::uint32_t flags = SegmentPlayFlags();
        std::uint32_t key = 0;
        // The first entry has no predecessor to join, hence mode 0 without fades; only here does
        // the request's start position count.
        if (current == -1) {
            const std::uint32_t startMs =
                ListStartPositionMs(entry, takenParams.request.playFlags, takenParams.request.startPosition);
            key = engine->QueueTransition(0, fileId, position, entry.dataSize,
                                          static_cast<std::int32_t>(startMs), entry.rate, entry.loopStart,
                                          entry.loopLength, 0, 0, 0, flags, target);
        } else {
            const std::int32_t elapsed = engine->GetNodeElapsed(currentKey);
            SListQueueArgs args;
            // The choice depends on how far the current entry has played. If it yields no
            // transition, key stays 0 and the next pass tries again with a later time.
            if (ChooseListTransition(programBuffer, current, target, static_cast<std::uint32_t>(elapsed),
                                     ProgramPreroll(programBuffer), &randomSeed, &args)) {
                key = engine->QueueTransition(args.mode, fileId, position, entry.dataSize, args.startMs,
                                              entry.rate, entry.loopStart, entry.loopLength, args.fadeInMs,
                                              args.fadeOutMs, args.previousEnd, flags, target);
            }
        }
        if (key != 0) {
            zuno::CDX9CriticalSectionLock held(lock);
            // For a list the callback gets entry indices, with -1 as the old one for the first
            // entry, whereas a graph reports section ids.
            if (sectionCallback != nullptr) sectionCallback(this, current, target, sectionCallbackUser);
            sectionSlots[freeSlot] = {key, kProgramList, target, 0, 0};
            inFlight.Push(freeSlot);
            entryQueued = true;
            // Makes ChangePass below treat the new entry as playing, so a stop with a fade that
            // arrives in this pass is still faded.
            current = target;
        }
    }

    SChangeResult noted;
    lock->Enter();
    const bool leave = ChangePass(false, current != -1, &noted);
    lock->Leave();
    if (leave) return LeaveProgram();
    return RampStep(false, &noted) ? kRampSleepMs : kIdleSleepMs;
}

std::int32_t ATStreamPlayer::DrainPass() {
    // The program may have left the engine paused; it is resumed once so that the stopped players
    // can run out and the engine can become idle.
    if (!drainResumed) {
        engine->Resume();
        drainResumed = true;
    }
    // The state is read in its own scope, so the lock is free again when EndRequest takes it.
    bool closed = false;
    {
        zuno::CDX9CriticalSectionLock held(lock);
        closed = state == kClosed;
    }
    // At shutdown the engine's own stop drains what is left.
    if (closed || engine->IsIdle()) return EndRequest();
    // Has the device carry out the stops still pending; the engine is then asked again after 10
    // ms.
    engine->CommitVoices();
    return kRetrySleepMs;
}
