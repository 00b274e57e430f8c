/*
 * Plays one music track at a time and moves it through its sections. A request for another track
 * is only stored, with kFlagStartPending set, while the old one fades; Update starts it through
 * StartTrack once the stored status shows silence. A section change goes to the stream player at
 * once when sectionReady is set, else it waits in pendingSection for OnSectionChange. Play and
 * PlayFromStart can also set a watch, with which Update steps the section forward up to a bound.
 * Methods that hold the player's lock call others that take it again, so the lock must allow
 * nesting on one thread.
 */
#include "game/sound/bgm_player.h"

#include <algorithm>

#include "app/application.h"
#include "app/file_read_manager.h"
#include "math/byte_reader.h"
#include "app/memory_pools.h"
#include "engine/core/dx9_critical_section.h"
#include "engine/core/input_stream.h"
#include "engine/core/memory_allocator.h"
#include "game/data/param_database.h"
#include "game/data/progress_evaluation.h"
#include "game/data/progress_record.h"
#include "flow/scene_state_manager.h"
#include "game/sound/music/at_stream_engine.h"
#include "game/sound/music/at_stream_player.h"
#include "game/sound/music_link_format.h"
#include "sound/engine/sound_device.h"
#include "sound/engine/sound_streamset.h"

namespace {

constexpr int kSoundPool = 4;
constexpr std::uint8_t kHeardFlag = 0x20;
// A byte value outside the track numbers, so it can stand in the record's override field for none.
constexpr std::uint8_t kNoOverride = 255;
constexpr std::uint32_t kStatusActive = 0x1;
constexpr std::uint32_t kStatusBusy = 0x2;
// The state words StartTrack starts a track on: idle, or a plain stream reader's own state 4.
constexpr std::uint32_t kStatusIdle = 0;
constexpr std::uint32_t kStatusReaderState = 4;
// Alternate sections are numbered from here: the alternate form of section 1 is 6.
constexpr std::int32_t kAlternateFirstSection = 5;
// The section at which a watch that has not reached its bound stops.
constexpr std::int32_t kWatchLastIndex = 1;
constexpr std::int32_t kAlternateWatchLastIndex = 6;
constexpr std::int32_t kTransitionTrack = 44;
constexpr std::uint32_t kCategoryCount = 16;

// The stream player as the music player makes it: a 64 KB program buffer, two engine players of 512 KB
// buffers and both threads at the highest level.
constexpr std::uint32_t kProgramBufferSize = 0x10000;
constexpr std::int32_t kEnginePlayers = 2;
constexpr std::uint32_t kStreamBufferSize = 0x80000;
constexpr std::int32_t kThreadLevel = 6;

// Tracks play endlessly at the track's volume, from their start, without a fade-in; option byte 3.
constexpr std::uint32_t kPlayVolumeGiven = 0x8;
constexpr std::int32_t kLoopForever = -1;
constexpr std::int32_t kLinearCurve = 1;
constexpr std::uint8_t kPlayOption = 3;

// StartTrack starts these tracks with their volume multiplied by kLoudIntroFactor, and Update
// later fades it to kLevelScale.
bool IsLoudIntroTrack(std::int32_t track) {
    return (track >= 27 && track <= 33) || track == 50 || track == 51;
}

// The track's row of the music table, or null for no track or no database.
const std::uint8_t* MusicRow(std::int32_t track) {
    const CParamDatabase* database = GetParamDatabase();
    if (database == nullptr || track < 0 || track >= static_cast<std::int32_t>(kMusicTrackCount))
        return nullptr;
    return database->musicTable[static_cast<std::size_t>(track)].data();
}

// Each bit of the 16-bit word is one category, so a row with 0x0009 belongs to 0 and 3. The
// category must be below 16, which PlayRandomInCategory checks.
bool InCategory(const std::uint8_t* row, std::int32_t category) {
    return ((zuno::LoadU16(row + SMusicRowLayout::kCategories) >> category) & 1) != 0;
}

// The second parameter is there only to match the signature PickOtherTrack expects.
bool InRandomPool(const std::uint8_t* row, std::int32_t /*unused*/) {
    return (row[SMusicRowLayout::kPoolFlags] & 1) != 0;
}

// The stream player's lock for one scope; nothing while there is no stream player.
class CPlayerLock {
public:
    // The lock belongs to the stream player and its pointer is kept until the scope ends, so the
    // player must not be released within that scope.
    explicit CPlayerLock(ATStreamPlayer* player) : lock(player != nullptr ? player->GetLock() : nullptr) {
        if (lock != nullptr) lock->Enter();
    }
    ~CPlayerLock() {
        if (lock != nullptr) lock->Leave();
    }
    CPlayerLock(const CPlayerLock&) = delete;
    CPlayerLock& operator=(const CPlayerLock&) = delete;

private:
    zuno::CDX9CriticalSection* lock;
};

}  // namespace

int CBgmPlayer::Init() {
    ATStreamPlayerCreateInfo info{};
    info.device = zuno::CSoundDevice::GetDevice();
    info.programBufferSize = kProgramBufferSize;
    info.playerCount = kEnginePlayers;
    info.firstBufferSize = kStreamBufferSize;
    info.otherBufferSize = kStreamBufferSize;
    info.ignored[0] = 2;
    info.ignored[1] = kStreamBufferSize;
    info.priority = kThreadLevel;
    info.engineWord = 0;
    return InitWithPlayer(info);
}

// Returns 0 without a stream player or when the link file fails; in the second case the player
// stays and Shutdown still has to release it. The callback and the starting state are set under
// one lock, so a holder of the lock sees both or neither.
int CBgmPlayer::InitWithPlayer(const ATStreamPlayerCreateInfo& info) {
    streamPlayer = ATStreamPlayer::Create(&info);
    if (streamPlayer == nullptr) return 0;
    {
        CPlayerLock lock(streamPlayer);
        streamPlayer->SetSectionCallback(&SectionCallback, this);
        currentTrack = requestedTrack = lastStartedTrack = kNoTrack;
        currentSection = requestedSection = 0;
        pendingSection = pendingFlag = 0;
        // Nothing is playing, so the first section change need not wait for a callback.
        sectionReady = 1;
        sectionWatch = alternateMode = 0;
        battleSeconds = 0.0f;
        sectionBound = 0;
        flags = kFlagStopped;
        baseVolume = 1.0f;
        volumeOption = 1.0f;
        volumeChanged = 0;
        status = {};
        loudIntro = 0;
        if (streamPlayer->GetState() != ATStreamPlayer::kClosed)
            streamPlayer->GetEngine()->SetMasterLevel(1.0f);
    }
    return LoadLinkFile() ? 1 : 0;
}

// Can be called again: the old set goes first, while the head's buffer is reused. On failure
// streamset stays null, and StartTrack then plays nothing.
bool CBgmPlayer::LoadLinkFile() {
    if (streamset != nullptr) {
        streamset->Release();
        streamset = nullptr;
    }
    zuno::IMemoryAllocator* pool = GetPool(kSoundPool);
    CFileReadManager* files = GetFileReadManager();
    zuno::CSoundDevice* device = zuno::CSoundDevice::GetDevice();
    if (pool == nullptr || files == nullptr || device == nullptr) return false;
    if (linkBuffer == nullptr) {
        linkBuffer = static_cast<std::uint8_t*>(pool->Allocate(kMusicLinkHeadBytes, &kGameAllocInfo));
        if (linkBuffer == nullptr) return false;
    }
    if (!files->LoadLooseFile(kMusicLinkPath, linkBuffer, 0, kMusicLinkHeadBytes, nullptr)) return false;
    // Start positions inside the head, going back or past the file's end would send the stream player
    // reading someone else's bytes as a track.
    const std::uint32_t total = zuno::LoadU32(linkBuffer + zuno::kStreamsetTotalSizeOffset);
    // Begins at the head's size, so the first track cannot start inside the head. Equal neighbours
    // pass: starts of 5000 and 5000 are accepted, 5000 and 4999 are refused.
    std::uint32_t previous = kMusicLinkHeadBytes;
    for (std::uint32_t track = 0; track < kMusicTrackCount; ++track) {
        const std::uint32_t start = zuno::LoadU32(linkBuffer + zuno::kStreamsetStartsOffset + track * 4);
        if (start < previous || start > total) return false;
        previous = start;
    }
    // The set keeps the head alone; the streams are read from the file by name.
    for (std::uint32_t i = 0; i < 4; ++i)
        linkBuffer[zuno::kStreamsetTotalSizeOffset + i] =
            static_cast<std::uint8_t>(kMusicLinkHeadBytes >> (8 * i));
    zuno::CByteArrayInputStream stream;
    stream.SetData(linkBuffer, kMusicLinkHeadBytes);
    streamset = device->CreateStreamset(&stream, kMusicLinkPath, nullptr, 0);
    return streamset != nullptr;
}

// Each pointer is cleared after its release, so a second call does nothing. The streamset goes
// before the buffer it was made from.
void CBgmPlayer::Shutdown() {
    if (streamset != nullptr) {
        streamset->Release();
        streamset = nullptr;
    }
    if (linkBuffer != nullptr) {
        if (zuno::IMemoryAllocator* pool = GetPool(kSoundPool)) pool->Free(linkBuffer);
        linkBuffer = nullptr;
    }
    if (streamPlayer != nullptr) {
        streamPlayer->Release();
        streamPlayer = nullptr;
    }
}

void CBgmPlayer::SectionCallback(ATStreamPlayer* /*player*/, std::int32_t /*from*/, std::int32_t /*to*/,
                                 void* user) {
    static_cast<CBgmPlayer*>(user)->OnSectionChange();
}

// Called when the stream has moved to another section. With nothing waiting it only notes that the
// next change may be given at once. With a section waiting, that section is handed over and
// sectionReady drops to 0, so a further change waits for the next callback.
void CBgmPlayer::OnSectionChange() {
    sectionReady = 1;
    if (pendingFlag == 0) return;
    currentSection = pendingSection;
    pendingSection = 0;
    streamPlayer->SetNextSection(currentSection);
    pendingFlag = 0;
    sectionReady = 0;
}

// Sets currentSection as soon as the section is handed over, without waiting for the stream to
// reach it. Callers clear sectionReady afterwards.
void CBgmPlayer::SetSectionNow(std::int32_t section) {
    CPlayerLock lock(streamPlayer);
    currentSection = section;
    pendingSection = 0;
    if (streamPlayer != nullptr) streamPlayer->SetNextSection(section);
}

// Takes a snapshot of the player's state. IsSounding and the tests in Update read this copy, so
// they are as old as the last refresh; without a player the old snapshot stays.
void CBgmPlayer::RefreshStatus() {
    if (streamPlayer != nullptr) streamPlayer->GetInfo(&status);
}

// Depends on alternateMode, so the mode must be set before asking. A row with 3 sections and an
// alternate form gives 3 normally and 8 in alternate mode, making sections 5 to 7 valid. No row
// gives 0.
std::int32_t CBgmPlayer::PartCount(std::int32_t track) const {
    if (track == kNoTrack) track = currentTrack;
    const std::uint8_t* row = MusicRow(track);
    if (row == nullptr) return 0;
    std::int32_t count = row[SMusicRowLayout::kSectionCount];
    if (row[SMusicRowLayout::kAlternate] != 0 && alternateMode != 0) count += kAlternateFirstSection;
    return count;
}

// What will be heard next: a waiting request wins over the track still fading. GetCurrentTrack
// prefers the current track and falls back on the request only when there is none.
std::int32_t CBgmPlayer::GetEffectiveTrack() const {
    if (requestedTrack != kNoTrack) return requestedTrack;
    return (flags & kFlagStopped) == 0 ? currentTrack : kNoTrack;
}

std::int32_t CBgmPlayer::GetCurrentTrack() const {
    return currentTrack == kNoTrack && (flags & kFlagStopped) == 0 ? requestedTrack : currentTrack;
}

void CBgmPlayer::PlayImmediate(std::int32_t track, std::int32_t section) {
    CPlayerLock lock(streamPlayer);
    // kNoTrack also serves as the upper bound of the draw, so any number from it upwards means a
    // random track.
    if (track >= kNoTrack) track = RandomBelow(kNoTrack);
    // Must come before PartCount, which adds the alternate sections only in this mode.
    alternateMode = section >= kAlternateFirstSection ? 1 : 0;
    // A section the track lacks becomes section 1 and any waiting change is dropped, so the new
    // one can be given at once.
    if (section >= PartCount(track)) {
        section = 1;
        pendingSection = pendingFlag = 0;
        sectionReady = 1;
        sectionWatch = 0;
    }
    RefreshStatus();
    // A direct request ends any watch. PlayWatched and PlayFromStart therefore set theirs after
    // calling this method.
    sectionWatch = 0;

    // The same track is not restarted while it plays: only its section changes, at once or at the
    // next section change. If it was stopped, it is queued to start again.
    if (track == currentTrack) {
        if ((flags & kFlagStopped) != 0) {
            flags |= kFlagStartPending;
            requestedTrack = track;
            requestedSection = section;
        } else if (section != currentSection) {
            if (sectionReady != 0) {
                pendingSection = 0;
                SetSectionNow(section);
                sectionReady = 0;
                pendingFlag = 0;
            } else {
                pendingSection = section;
                pendingFlag = 1;
            }
        }
        return;
    }
    StartAfterStop(track, section);
}

// Relies on the stored status, so callers refresh it first. A track already fading is not stopped
// a second time, and the request is stored even when Stop fails. Clearing lastStartedTrack keeps
// Update from restarting the old track.
void CBgmPlayer::StartAfterStop(std::int32_t track, std::int32_t section) {
    if ((flags & kFlagStopped) == 0 && (status.status.state & (kStatusActive | kStatusBusy)) != 0 &&
        streamPlayer != nullptr && streamPlayer->Stop(kChangeFadeMs)) {
        flags |= kFlagStopped;
        loudIntro = 0;
        lastStartedTrack = kNoTrack;
    }
    flags |= kFlagStartPending;
    requestedTrack = track;
    requestedSection = section;
}

void CBgmPlayer::Play(std::int32_t track, std::int32_t section) {
    battleSeconds = 0.0f;
    if (track >= kNoTrack) track = RandomBelow(kNoTrack);
    // A track with one section has nothing to step through and gets no watch. A missing row takes
    // the watched path without alternate sections.
    const std::uint8_t* row = MusicRow(track);
    if (row != nullptr && row[SMusicRowLayout::kSectionCount] == 1) {
        PlayImmediate(track, section);
    } else {
        PlayWatched(track, section, section + kAlternateFirstSection,
                    row != nullptr && row[SMusicRowLayout::kAlternate] != 0);
    }
}

// The bound adds the start section to boundBase. Play from section 0 passes 5: a plain track
// starts at 0 with bound 5, one with an alternate form starts at 5 with bound 10.
std::int32_t CBgmPlayer::PlayWatched(std::int32_t track, std::int32_t section, std::int32_t boundBase,
                                     bool alternate) {
    CPlayerLock lock(streamPlayer);
    pendingSection = 0;
    // Makes a section change on a track already playing wait for the callback instead of going out
    // at once.
    sectionReady = 0;
    std::int32_t start = section;
    if (track == kSectionOneTrack && !alternate && section == 0) start = 1;
    if (alternate) start += kAlternateFirstSection;
    PlayImmediate(track, start);
    sectionWatch = 1;
    sectionBound = boundBase + start;
    return sectionBound;
}

// The current track is left out so that a draw brings a change. When no other track is accepted
// the current one is returned, which Play treats as a request for the same track, or as a random
// one if it is kNoTrack.
std::int32_t CBgmPlayer::PickOtherTrack(bool (*accepts)(const std::uint8_t* row, std::int32_t value),
                                        std::int32_t value) const {
    std::int32_t candidates[kMusicTrackCount];
    std::int32_t count = 0;
    for (std::int32_t track = 0; track < static_cast<std::int32_t>(kMusicTrackCount); ++track) {
        const std::uint8_t* row = MusicRow(track);
        if (track != currentTrack && row != nullptr && accepts(row, value)) candidates[count++] = track;
    }
    if (count == 0) return currentTrack;
    // A single candidate is taken without a draw.
    return candidates[RandomBelow(count)];
}

void CBgmPlayer::PlayRandomInCategory(std::int32_t category) {
    if (category < 0 || category >= static_cast<std::int32_t>(kCategoryCount)) return;
    Play(PickOtherTrack(&InCategory, category), 0);
}

void CBgmPlayer::PlayRandomFromPool() {
    Play(PickOtherTrack(&InRandomPool, 0), 0);
}

// Like PlayWatched but without alternate sections, and the bound is relative: section 0 with
// offset 1 lets the watch go no further than section 1. Returns the section asked of
// PlayImmediate.
std::int32_t CBgmPlayer::PlayFromStart(std::int32_t track, std::int32_t section, std::int32_t boundOffset) {
    CPlayerLock lock(streamPlayer);
    pendingSection = 0;
    sectionReady = 0;
    if (track == kSectionOneTrack && section == 0) section = 1;
    PlayImmediate(track, section);
    sectionWatch = 1;
    sectionBound = section + boundOffset;
    return section;
}

void CBgmPlayer::PlayStageMusic(std::int32_t track, std::int32_t section, bool watched, bool viaPlay) {
    const std::int32_t effective = OverrideOr(track);
    if (!watched) {
        PlayImmediate(track, track == kSectionOneTrack && section == 0 ? 1 : section);
    } else if (viaPlay) {
        Play(effective, section);
    } else {
        CPlayerLock lock(streamPlayer);
        PlayFromStart(effective, section, kAlternateFirstSection);
        // PlayFromStart cleared this; set again, it lets the watch hand over its first step
        // without waiting for a section change.
        sectionReady = 1;
    }
    // The record gets the track asked for, not the override.
    SetStageMusicByte(track);
}

// Goes straight to StartAfterStop, because PlayImmediate would let the same track play on instead
// of beginning it again.
void CBgmPlayer::Restart(std::int32_t track, std::int32_t section) {
    CPlayerLock lock(streamPlayer);
    RefreshStatus();
    const std::int32_t effective = OverrideOr(track);
    StartAfterStop(effective, effective == kSectionOneTrack && section == 0 ? 1 : section);
}

// A refused stop returns 0 and changes nothing. On success currentTrack is kept, so asking for the
// same track later takes the stopped branch of PlayImmediate; the flag makes GetEffectiveTrack
// report no track meanwhile.
int CBgmPlayer::Stop(std::uint32_t fadeMs) {
    if (streamPlayer == nullptr || !streamPlayer->Stop(fadeMs)) return 0;
    flags = (flags & ~kFlagStartPending) | kFlagStopped;
    requestedTrack = kNoTrack;
    requestedSection = 0;
    loudIntro = 0;
    lastStartedTrack = kNoTrack;
    return 1;
}

// Unlike Stop, clears everything whatever the player answers, currentTrack and a waiting start
// included. The next PlayImmediate then sees a different track and queues it from scratch.
void CBgmPlayer::ForceStop() {
    loudIntro = 0;
    if (streamPlayer != nullptr) {
        CPlayerLock lock(streamPlayer);
        streamPlayer->Stop(0);
    }
    currentTrack = lastStartedTrack = requestedTrack = kNoTrack;
    requestedSection = 0;
    flags = kFlagStopped;
}

// Asks the player itself, where IsSounding reads the stored status.
bool CBgmPlayer::IsPlaying() {
    return streamPlayer != nullptr && (streamPlayer->GetStatus() & (kStatusActive | kStatusBusy)) != 0;
}

void CBgmPlayer::Pause() {
    if (streamPlayer == nullptr) return;
    CPlayerLock lock(streamPlayer);
    streamPlayer->Pause(0);
}

void CBgmPlayer::Resume() {
    if (streamPlayer == nullptr) return;
    CPlayerLock lock(streamPlayer);
    streamPlayer->Resume(0);
}

void CBgmPlayer::StartTrack(std::int32_t track, std::int32_t section) {
    // Done before the start is tried, so a track counts as heard even if it then fails to play.
    // The range check guards the index into the table.
    if (CProgressRecord* record = GetProgressRecord()) {
        if (track >= 0 && track < static_cast<std::int32_t>(kMusicTrackCount)) {
            record->contentFlags.table80[track] |= kHeardFlag;
            EvaluateUnlocks(*record, -1, -1, -1, track);
        }
    }
    Resume();
    if (track >= kNoTrack) return;
    if (streamset != nullptr) {
        const std::uint32_t state = status.status.state;
        // Leaves the request and its flag in place, so a later Update tries again.
        if (state != kStatusIdle && state != kStatusReaderState) return;
        const std::uint8_t* row = MusicRow(track);
        // The row holds a percentage: 80 gives 0.8 times kLevelScale. Without a row the track
        // plays at volume 0.
        float volume = (row != nullptr ? row[SMusicRowLayout::kLevelPercent] : 0) * kLevelScale / 100.0f;
        if (IsLoudIntroTrack(track)) {
            volume *= kLoudIntroFactor;
            loudIntro = 1;
            loudIntroLeft = kLoudIntroSeconds;
        } else {
            loudIntro = 0;
        }
        const ATStreamPlaySettings settings = {kPlayVolumeGiven, volume, 0.0f,         0,
                                               kLoopForever,     0,      kLinearCurve, kPlayOption};
        // Only a successful start clears the stopped and pending flags and makes the track
        // current.
        if (streamPlayer->Play(streamset, track, &settings, section) == 1) {
            flags &= ~(kFlagStopped | kFlagStartPending);
            currentSection = section;
            currentTrack = track;
            lastStartedTrack = track;
        }
    }
    // Reached also when Play failed or there is no streamset: the track is then forgotten, and a
    // start still marked pending finds kNoTrack and returns early.
    requestedTrack = kNoTrack;
    requestedSection = section;
    pendingFlag = 0;
    pendingSection = 0;
}

// The step counts frames: 1 is a thirtieth of a second in the 30-frame mode and a sixtieth in any
// other.
float CBgmPlayer::SecondsOf(float step) const {
    return step / (GetApplication().frameRateMode == CApplication::kFrameRate30 ? 30.0f : 60.0f);
}

bool CBgmPlayer::IsSounding() const {
    return (status.status.state & (kStatusActive | kStatusBusy)) != 0;
}

void CBgmPlayer::Update(float step) {
    CPlayerLock lock(streamPlayer);
    const std::int32_t sceneState = GetSceneStateManager().currentId;

    // The record's fifth word is -1 while the stream loops for ever.
    if (lastStartedTrack != kNoTrack && status.status.loopsLeft != 0xFFFFFFFFu &&
        sceneState != kNoRestartSceneState && !IsSounding()) {
        // Copied first because Stop resets lastStartedTrack. The request made here can be started
        // further down in this same call.
        const std::int32_t track = lastStartedTrack;
        Stop(kChangeFadeMs);
        PlayFromStart(track, 0, kAlternateFirstSection);
    }

    if (volumeChanged != 0 && streamPlayer != nullptr)
        streamPlayer->SetMasterLevel(volumeOption * baseVolume);

    if (!IsSounding() && (flags & kFlagStartPending) != 0) StartTrack(requestedTrack, requestedSection);

    // Counts only while music sounds in the battle scene. Elsewhere the time holds as long as
    // music sounds, and silence resets it.
    if (IsSounding() && sceneState == kBattleSceneState) {
        battleSeconds = std::min(battleSeconds + SecondsOf(step), kBattleSecondsLimit);
    } else if (!IsSounding()) {
        battleSeconds = 0.0f;
    }

    if ((status.status.state & kStatusActive) != 0 && loudIntro != 0) {
        loudIntroLeft -= SecondsOf(step);
        if (loudIntroLeft < 0.0f) {
            if (streamPlayer != nullptr && streamPlayer->GetState() != ATStreamPlayer::kClosed)
                streamPlayer->SetVolume(kLevelScale, kLoudIntroFadeMs);
            loudIntro = 0;
        }
    }

    // The watch moves only while the stream is active and not busy, with no start waiting.
    const bool steady =
        (status.status.state & kStatusActive) != 0 && (status.status.state & kStatusBusy) == 0;
    if (sectionWatch == 0 || !steady || (flags & kFlagStartPending) != 0) return;
    std::int32_t index = currentSection;
    if (requestedTrack != kNoTrack) {
        index = requestedSection;
    } else if ((flags & kFlagStopped) != 0) {
        index = 0;
    }
    const std::int32_t next = index + 1;
    // Ends the watch when the next section is past the bound or the track has no such section.
    // With bound 1, section 0 may step to 1, but at 1 the next is 2 and the watch stops.
    if (next > sectionBound || next >= PartCount(currentTrack)) {
        sectionWatch = 0;
        sectionBound = 0;
        return;
    }
    if (sectionReady != 0) {
        SetSectionNow(next);
        sectionReady = 0;
        pendingFlag = 0;
    } else {
        // Repeated on each update until the callback takes it: currentSection has not moved yet,
        // so the same section is stored again.
        pendingSection = next;
        pendingFlag = 1;
    }
    // The test uses the section being left, so the last step is from 1 to 2, or from 6 to 7 in
    // alternate mode. A plain three-section track started at 0 thus goes 0, 1, 2 and stays there.
    if ((alternateMode == 0 && index == kWatchLastIndex) ||
        (alternateMode != 0 && index == kAlternateWatchLastIndex)) {
        sectionWatch = 0;
        sectionBound = 0;
    }
}

// Without a record, or with 255 in the field, the caller's own track stands.
std::int32_t CBgmPlayer::OverrideOr(std::int32_t track) const {
    const CProgressRecord* record = GetProgressRecord();
    if (record == nullptr || record->battle.musicOverride == kNoOverride) return track;
    return record->battle.musicOverride;
}

void CBgmPlayer::SetStageMusicByte(std::int32_t track) {
    if (CProgressRecord* record = GetProgressRecord())
        record->battle.musicTrack = static_cast<std::uint8_t>(track);
}

// Kinds 2 and 4 let the music run on when the coming track is the one already playing or
// requested. Kind 3 does too, except for kSectionOneTrack, which StartForTransition starts afresh.
// Kind 5 stops nothing.
void CBgmPlayer::StopForTransition(std::int32_t track, std::int32_t kind) {
    switch (kind) {
        case 0:
        case 1:
            Stop(kChangeFadeMs);
            break;
        case 2:
        case 4:
            if (GetEffectiveTrack() != track) Stop(kChangeFadeMs);
            break;
        case 3:
            if (track == kSectionOneTrack || track != GetEffectiveTrack()) Stop(kChangeFadeMs);
            break;
        default:
            break;
    }
}

void CBgmPlayer::StartForTransition(std::int32_t track, std::int32_t kind) {
    CPlayerLock lock(streamPlayer);
    switch (kind) {
        case 0:
            // Stopping first makes PlayImmediate queue even the same track from its beginning.
            Stop(kChangeFadeMs);
            PlayImmediate(track, 0);
            break;
        case 1:
        case 2:
            if (kind == 2 && GetEffectiveTrack() == track) break;
            Stop(kChangeFadeMs);
            PlayImmediate(track, track == kSectionOneTrack ? 1 : 0);
            SetStageMusicByte(track);
            break;
        case 3:
            if (track == kSectionOneTrack) {
                ForceStop();
                PlayImmediate(kSectionOneTrack, 1);
                SetStageMusicByte(kSectionOneTrack);
            } else if (track == GetEffectiveTrack()) {
                // The track is already on, so this moves it to section 1 without a restart; if it
                // is only requested and still stopped, the request gets section 1.
                PlayImmediate(track, 1);
                SetStageMusicByte(track);
            } else {
                ForceStop();
                // The offset of 1 lets the watch take the track from section 0 to 1 and no
                // further.
                PlayFromStart(track, 0, 1);
            }
            break;
        case 4:
            if (GetEffectiveTrack() == track) break;
            ForceStop();
            PlayFromStart(track, 0, 1);
            break;
        case 5:
            // The transition track only fills silence, and the record's stage music is left as it
            // was.
            if (IsPlaying()) break;
            PlayImmediate(kTransitionTrack, 0);
            break;
        default:
            break;
    }
}

void CBgmPlayer::ResumeForTransition(std::int32_t track, std::int32_t kind) {
    switch (kind) {
        case 0:
        case 5:
            if (track == kSectionOneTrack) {
                ForceStop();
                Play(OverrideOr(kSectionOneTrack), 1);
            } else {
                // Play may get the override, while the record below receives the track itself.
                Play(OverrideOr(track), 0);
            }
            SetStageMusicByte(track);
            break;
        case 1:
        case 2:
        case 3:
        case 4:
            // Kinds 1 and 2 go on to section 1, kinds 3 and 4 to section 2; a track with too few
            // sections falls back to 1 in PlayImmediate.
            PlayImmediate(track, kind <= 2 ? 1 : 2);
            SetStageMusicByte(track);
            if (GetEffectiveTrack() != track) Play(OverrideOr(track), 0);
            break;
        default:
            break;
    }
}
