/*
 * Plays a movie as a chain of phases, with at most one phase change per Update: wait for the music
 * to fall silent, start, play, end. A failed start takes its own phase and pops with 0. The flags
 * collect how playback ended, and End turns them into the pop's arguments or closes the running
 * battle. Enter saves the music track, its position and the render target mode, and Leave puts
 * them back, so a new change to shared sound or display state needs its counterpart there.
 */
#include "flow/state_movie.h"

#include <algorithm>

#include "app/application.h"
#include "app/memory_pools.h"
#include "spine/movie_full_screen.h"
#include "app/movie_graph.h"
#include "app/movie_names.h"
#include "spine/movie_subtitle_track.h"
#include "app/pad_state.h"
#include "app/system_settings.h"
#include "engine/core/memory_allocator.h"
#include "game/battle/battle_manager.h"
#include "game/battle/battle_mission.h"
#include "game/data/progress_evaluation.h"
#include "game/data/progress_record.h"
#include "flow/scene_state_manager.h"
#include "game/roster/unit_controller.h"
#include "game/sound/bgm_player.h"
#include "game/sound/se_manager.h"
#include "game/sound/sound_system.h"
#include "game/sound/voice_stream_player.h"
#include "game/unit/unit.h"
#include "ui/caption_banner.h"
#include "ui/fx/screen_fx_manager.h"

namespace {

constexpr std::uint32_t kSkipButton = 0x800;
// The player's memory comes from pool 11 while it has this much free, else from the main allocator.
constexpr std::int32_t kPlayerMemory = 32 * 1024 * 1024;
constexpr std::uint32_t kMusicStopMs = 500;
constexpr std::uint32_t kBattleEndFadeMs = 1000;
// Battle manager state bit and progress flag bit of a battle that a movie ended.
constexpr std::uint32_t kBattleEndedByMovie = 0x20;
constexpr std::uint32_t kProgressBattleEndedByMovie = 0x2;
// Bit of a movie's byte in the progress record: the movie was seen.
constexpr std::uint8_t kMovieSeen = 0x20;
constexpr std::int32_t kRegionSwapsOpening = 3;
constexpr std::uint32_t kRegionLimit = 4;

// The opening movies play to their end outside the gallery.
bool IsSkippable(std::int32_t movie) {
    return movie != 21 && movie != 23 && movie != 118;
}

bool IsMovieModeOff() {
    return SystemSettings.values[kSettingMovieMode] == 1;
}

std::uint32_t RegionSetting() {
    const std::uint32_t region = SystemSettings.values[kSettingRegion];
    // A stored value of 4 or more reads as region 0.
    return region < kRegionLimit ? region : 0;
}

// The options' movie level as the player's 0..1; the top level 15 plays movies at 0.708 of full.
float MovieVolume(const CProgressRecord& record) {
    constexpr float kMovieMix = 0.708f;
    constexpr float kTopLevel = 15.0f;
    const auto level = static_cast<std::int8_t>(record.options[kOptionsMovieVolume]);
    // Level 5 gives 5 * 0.708 / 15 = 0.236. The byte is read as signed, so 0xFF is -1 and clamps
    // to 0, while level 22 would give 1.038 and clamps to 1.
    return std::clamp(static_cast<float>(level) * kMovieMix / kTopLevel, 0.0f, 1.0f);
}

zuno::IMemoryAllocator* PlayerAllocator() {
    zuno::IMemoryAllocator* pool = GetPool(11);
    zuno::IMemoryAllocator* main = GetDefaultGameAllocator();
    const auto freeBytes = [](zuno::IMemoryAllocator* allocator) {
        return allocator->TotalSize() - allocator->BytesInUse();
    };
    // The main allocator is chosen only when the pool has less than 32 MiB free and main has at
    // least that much. In the other cases the pool is returned, which is null when pool 11 does
    // not exist.
    if (pool == nullptr || main == nullptr || freeBytes(pool) >= kPlayerMemory ||
        freeBytes(main) < kPlayerMemory)
        return pool;
    return main;
}

}  // namespace

// One movie's life runs through this several times, before the start, at its end and again at
// Leave, so it is also called when the objects are already gone.
void ReleaseMovieObjects() {
    CFullScreenMovie::Destroy();
    DestroyMovieSubtitleTrack();
    DestroyCaptionBanner();
}

CStateMovie::CStateMovie() : music(CBgmPlayer::kNoTrack), moviePlayed(kNoMovie) {}

void CStateMovie::Enter(std::int32_t movieId, std::int32_t gallery, std::int32_t /*third*/,
                        std::int32_t fourth) {
    CApplication& application = GetApplication();
    savedFormatMode = application.GetRenderTargetFormatMode();
    application.SetRenderTargetFormatMode(0);
    CSoundSystem::GetVoiceStreamPlayer().StopAll();
    if (CScreenFxManager* fx = GetScreenFxManager()) fx->SetCovered();

    movie = movieId;
    if (movie == kOpeningMovie && RegionSetting() == kRegionSwapsOpening) movie = kOpeningMovieRegion3;
    // Set after the region swap: with region 3, movie 21 becomes 118, and byte 118 of the progress
    // record gets the seen bit.
    moviePlayed = movie;
    if (gallery != 0) flags |= kFlagGallery;
    if (fourth == 0)
        flags |= kFlagSkipButton;
    else
        flags &= ~kFlagSkipButton;

    // Every movie stops the music, the effects and the voices and waits for silence; the music resumes at
    // Leave.
    soundMode = 0;
    CBgmPlayer& bgm = CSoundSystem::GetBgmPlayer();
    // Track and position are read before the stop, while the player still has them to give.
    music = bgm.GetEffectiveTrack();
    musicPosition = bgm.currentSection;
    bgm.Stop(kMusicStopMs);
    GetSeManager().GetRequestPool().StopAll();
    CSoundSystem::GetVoiceStreamPlayer().StopAll();
    // The movie mix: the effect banks fall silent but for bank 0; the voices keep their level.
    GetSeManager().MuteEffectBanks();

    // Marking happens on entry, so a movie that is skipped or fails to start counts as seen too.
    // The gallery marks nothing.
    if ((flags & kFlagGallery) == 0) MarkSeen();

    flags &= ~kFlagRanOut;
    phase = PhaseWaitSilence;
    endsBattle = 0;
}

std::int32_t CStateMovie::Update(float step) {
    switch (phase) {
        case PhaseWaitSilence:
            if (CSoundSystem::GetBgmPlayer().IsPlaying()) break;
            phase = PhaseStart;
            if (CScreenFxManager* fx = GetScreenFxManager()) fx->StartFadeIn();
            break;
        case PhaseStart:
            // A number beyond the movies fails its start like a missing file, so the state never waits here.
            ReleaseMovieObjects();
            if (StartMovie() != 0) {
                // From here moviePlayed alone keeps the number; EndsBattle still needs it.
                movie = kNoMovie;
                phase = PhasePlaying;
            } else {
                phase = PhaseFailed;
            }
            break;
        case PhasePlaying: {
            CApplication& application = GetApplication();
            const bool resetAsked =
                application.resetRequest.load() != 0 ||
                (GetSceneStateManager().flags & CSceneStateManager::kFlagResetRequested) != 0;
            // A reset ends the movie at once, whereas a quit request sets its flag below and takes
            // effect in the next Update. Neither sets the skipped flag, so End reports 0 unless
            // the movie closes a battle.
            if ((flags & kFlagQuitting) != 0 || resetAsked) {
                phase = PhaseEnd;
                break;
            }
            if (application.quit.load() != 0) flags |= kFlagQuitting;
            CFullScreenMovie* player = GetFullScreenMovie();
            if (player == nullptr) {
                phase = PhaseEnd;
            } else if (player->Update(step)) {
                // A movie that stops by itself ran out; one stopped by the player was skipped.
                flags |= player->status == kMovieStatusStopped ? kFlagRanOut : kFlagSkipped;
                phase = PhaseEnd;
            }
            break;
        }
        case PhaseEnd:
            End();
            break;
        case PhaseFailed:
            // StartMovie returns at the first thing that fails and leaves what it has created so
            // far, which is released here.
            ReleaseMovieObjects();
            PopWith(0, 0);
            break;
        default:
            break;
    }
    return 0;
}

void CStateMovie::MarkSeen() const {
    CProgressRecord* record = GetProgressRecord();
    static_assert(kNoMovie <= sizeof(SContentFlags::galleryColumn0));
    // kNoMovie is both the "none" value and the exclusive upper limit; the assertion above keeps
    // that limit within the array.
    if (record == nullptr || moviePlayed < 0 || moviePlayed >= kNoMovie) return;
    record->contentFlags.galleryColumn0[moviePlayed] |= kMovieSeen;
    EvaluateUnlocks(*record, moviePlayed, -1, -1, -1);
}

int CStateMovie::StartMovie() {
    if (!CreateMovieSubtitleTrack(GetPool(11)) || CreateCaptionBanner() == 0) return 0;
    CMovieSubtitleTrack* track = GetMovieSubtitleTrack();
    if (track == nullptr || !track->Load(movie)) return 0;
    if (!CFullScreenMovie::Create(PlayerAllocator())) return 0;
    // Switched-off movies take the failure path: the state pops with 0 as if the file were
    // missing.
    if (IsMovieModeOff()) return 0;
    CFullScreenMovie* player = GetFullScreenMovie();
    if ((flags & kFlagSkipButton) != 0) player->skipMask = kSkipButton;
    // This must follow the line above, because it overrides it: outside the gallery, movies 21, 23
    // and 118 end up with an empty mask even when the skip button was allowed.
    if ((flags & kFlagGallery) == 0 && !IsSkippable(movie)) player->skipMask = 0;
    if (const CProgressRecord* record = GetProgressRecord()) player->volume = MovieVolume(*record);
    return player->Start(movie) ? 1 : 0;
}

// Depends on the character of the first player unit: movie 12 closes the battle for characters 0
// and 37, movie 13 for character 12. A missing battle, unit or controller means no.
bool CStateMovie::EndsBattle() const {
    if ((flags & kFlagGallery) != 0) return false;
    const CBattleManager* battle = GetBattleManager();
    const CUnit* player = battle != nullptr ? battle->playerUnit[0] : nullptr;
    if (player == nullptr || player->status.controller == nullptr) return false;
    const std::uint16_t character = player->status.controller->characterId;
    if (character == CUnitController::kNoCharacter) return false;
    return (moviePlayed == 12 && (character == 0 || character == 37)) ||
           (moviePlayed == 13 && character == 12);
}

void CStateMovie::End() {
    ReleaseMovieObjects();
    if ((flags & kFlagRanOut) != 0) GetApplication().movieCompleted = 1;
    if (!EndsBattle()) {
        // The state below receives 1 for a skipped movie and 0 for one that ran out or was cut off
        // by a reset or quit.
        PopWith((flags & kFlagSkipped) != 0 ? 1 : 0, 0);
        return;
    }
    endsBattle = 1;
    // The manager needs no null check, since EndsBattle returns true only after finding a unit in
    // it.
    GetBattleManager()->stateFlags |= kBattleEndedByMovie;
    if (CBattleMission* mission = GetBattleMission()) mission->state = CBattleMission::kStateEnded;
    if (CProgressRecord* record = GetProgressRecord()) record->FlagWord() |= kProgressBattleEndedByMovie;
    GetSeManager().GetRequestPool().StopAll();
    CSoundSystem::GetBgmPlayer().Stop(kBattleEndFadeMs);
    CSoundSystem::GetVoiceStreamPlayer().StopAll();
    if (CScreenFxManager* fx = GetScreenFxManager()) fx->ClearFade();
    GetSeManager().StopAmbient(kBattleEndFadeMs);
    // The second 1 sets this pop apart from the ordinary one; the first is sent whether or not the
    // player skipped.
    PopWith(1, 1);
}

void CStateMovie::PopWith(std::int32_t a, std::int32_t b) {
    CSceneStateManager& manager = GetSceneStateManager();
    manager.RequestPop();
    manager.CommitTransition(a, b, 0, 0);
}

void CStateMovie::Draw() {
    CFullScreenMovie* player = GetFullScreenMovie();
    if (player == nullptr || phase != PhasePlaying || (flags & kFlagSkipped) != 0) return;
    player->Draw();
    player->DrawDialog();
}

void CStateMovie::Leave() {
    // The button that ended the movie must not act again in the state below.
    GetPadState(0).Clear();
    GetPadState(1).Clear();
    // Covers a state that is left before its end phase has run.
    ReleaseMovieObjects();
    if (music != CBgmPlayer::kNoTrack) CSoundSystem::GetBgmPlayer().Play(music, musicPosition);
    GetApplication().SetRenderTargetFormatMode(savedFormatMode);
    GetSeManager().RestoreBankVolumes();
}
