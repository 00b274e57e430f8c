/*
 * Carries the game from a menu into a battle, or from a battle to its result, by playing up to
 * four listed entries on the way. Enter copies the entries, loads what they need and picks the
 * first step; Update then runs a closing fade if one is due and takes one entry per call. A shown
 * entry is a pushed state; its pop lands in Resume, and Update goes on at entryIndex. The first
 * entry that is none or not done ends the list, and FinishList picks the next state by mode.
 */
#include "flow/state_session_start.h"

#include <iterator>

#include "spine/game_session.h"
#include "spine/game_system_manager.h"
#include "spine/load_progress.h"
#include "spine/load_steps.h"
#include "app/memory_pools.h"
#include "app/system_settings.h"
#include "engine/core/dx9_graphics_device.h"
#include "game/data/param_database.h"
#include "game/data/progress_evaluation.h"
#include "game/data/progress_record.h"
#include "flow/scene_state_manager.h"
#include "game/scene/event_scene_context.h"
#include "game/sound/bgm_player.h"
#include "game/sound/sound_system.h"
#include "online/net_command.h"
#include "online/network_system.h"
#include "online/online_flags.h"
#include "online/online_session.h"
#include "ui/battle/battle_hud.h"
#include "ui/comic/comic_event_player.h"
#include "ui/fx/screen_fx_manager.h"
#include "ui/menu/screens/story_scene.h"
#include "ui/system_message_window.h"
#include "ui/widgets/loading_bar.h"
#include "ui/widgets/loading_indicator.h"

namespace {

constexpr std::int32_t kPresentationId = 37;
constexpr std::int32_t kEventSceneId = 14;
constexpr std::int32_t kComicId = 15;
constexpr std::int32_t kMovieId = 2;
constexpr std::int32_t kPreBattleMenuId = 36;
constexpr std::int32_t kBattleStartId = 18;
constexpr std::int32_t kBattleResultId = 27;
constexpr std::int32_t kMenuLoadId = 29;
constexpr std::int32_t kMainMenuId = 23;
constexpr std::int32_t kCharacterSelectHubId = 33;
// Sent on entry in online play; the partner's answer sets the online flag below.
constexpr std::int32_t kNetCommandReady = 3;
constexpr std::uint32_t kOnlineFlagPartnerReady = SOnlineFlags::kSkipRelayed;
// Answers of the system message window from this one on are failures.
constexpr std::int32_t kMessageFailureAnswer = 15;
// A comic marked seen: its gallery flag.
constexpr std::uint8_t kComicSeen = 0x20;
constexpr std::uint32_t kMusicStopMs = 500;
constexpr float kWhiteFadeSeconds = 0.5f;
// The first four pairs of a presentation row are played before a battle, the last four after it.
constexpr std::size_t kAfterBattleHalf = 8;

CScreenFxManager* Fx() {
    return GetScreenFxManager();
}

bool IsResetRequested() {
    if ((GetSceneStateManager().flags & CSceneStateManager::kFlagResetRequested) != 0) return true;
    return OnlineModeFlag != 0 && (OnlineRequestWord & kOnlineRequestReset) != 0;
}

bool HasLoadFailed() {
    return (GetLoadProgress().flags.load() & CLoadProgress::kFlagFailed) != 0;
}

bool IsOnlineWithSession() {
    return IsOnlinePlay() && GetOnlineSession() != nullptr;
}

// The music that a skipped entry would leave playing.
void ApplyEntryMusic(const CStateSessionStart::SEntry& entry) {
    switch (entry.kind) {
        case CStateSessionStart::kKindPresentation:
            PlayStoryScriptMusic(entry.value);
            break;
        case CStateSessionStart::kKindEventScene:
            ApplyPresentationMusic(entry.value);
            break;
        case CStateSessionStart::kKindComic:
            ApplyComicFinalMusic(entry.value);
            break;
        default:
            break;
    }
}

// A comic that is not shown counts as seen: its music, its gallery flag and what that unlocks.
void MarkComicSeen(std::uint8_t comic) {
    // The music is applied before the range check, so a comic number beyond galleryColumn2, or a
    // missing record, still changes the music but sets no flag and unlocks nothing.
    ApplyComicFinalMusic(comic);
    CProgressRecord* record = GetProgressRecord();
    if (record == nullptr || comic >= std::size(record->contentFlags.galleryColumn2)) return;
    record->contentFlags.galleryColumn2[comic] |= kComicSeen;
    EvaluateUnlocks(*record, -1, -1, comic, -1);
}

// The stage loading picture of the current stage; none for a stage beyond the stage rows.
void LoadStagePicture() {
    const CProgressRecord* record = GetProgressRecord();
    const CParamDatabase* parameters = GetParamDatabase();
    if (record == nullptr || parameters == nullptr) return;
    const std::uint32_t stage = record->battle.setup.byte37;
    if (stage >= parameters->file12861Table1.size()) {
        ReleaseMapPreviewTexture();
        return;
    }
    LoadMapPreviewTexture(parameters->file12861Table1[stage][0]);
}

}  // namespace

// Runs before Enter: the flag asks for entry on the initialisation thread, and the callback gives
// the manager something to draw meanwhile. Enter raises spinner and background from 0 when a
// loading screen is needed.
CStateSessionStart::CStateSessionStart() {
    for (SEntry& entry : entries) entry = {kNoKind, 0, 0, 0};
    CSceneStateManager& manager = GetSceneStateManager();
    manager.flags |= CSceneStateManager::kFlagThreadedEntry;
    manager.loadingCallback = &DrawLoadingIndicatorStep;
    LoadingIndicatorFrameCount = 0;
    LoadingIndicatorScrollCount = 0;
    LoadingIndicatorSpinner = 0;
    LoadingIndicatorBackground = 0;
}

// FillEntries reads mode and hasList, and PreloadEntries needs the filled entries, so this order
// has to stay.
void CStateSessionStart::Enter(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t /*d*/) {
    mode = a;
    hasList = b != 0 ? 1 : 0;
    toBattle = c != 0 ? 1 : 0;
    entryIndex = 0;
    resumeValue = 0;
    resumeKind = kNoKind;
    const CProgressRecord* record = GetProgressRecord();
    const std::uint32_t entryId = record != nullptr ? record->setup.stageEntry : kStageRowCount;

    if (mode == kModeBeforeBattle) {
        ReleaseLoadingBackground();
        LoadLoadingBackground();
    }
    FillEntries(entryId);

    // Presentations and event scenes are loaded inside this call by PreloadEntries, while comics
    // and movies are merely marked, so after a battle a list of comics alone gets no loading
    // screen.
    bool needsLoadingScreen = mode == kModeBeforeBattle;
    for (const SEntry& entry : entries) {
        if (entry.kind == kKindPresentation || entry.kind == kKindEventScene) needsLoadingScreen = true;
    }
    if (needsLoadingScreen) {
        LoadingIndicatorSpinner = 1;
        LoadingIndicatorBackground = 1;
    }

    if (CScreenFxManager* fx = Fx(); fx != nullptr) {
        if (mode != kModeBeforeBattle) {
            fx->SetCovered();
            fx->StartFadeIn();
        } else if (GetSceneStateManager().previousId == kCharacterSelectHubId) {
            fx->FadeInFromColor(kWhiteFadeSeconds, 255, 255, 255);
        } else {
            fx->SetPanelsCovered();
            fx->StartPanelsOut();
        }
    }

    if (mode == kModeBeforeBattle) {
        StartGameSession();
        RunLoadSteps(0, 1);
    }
    if (hasList != 0) PreloadEntries();
    LoadStagePicture();

    if (IsOnlineWithSession()) {
        SendNetCommand(kNetCommandReady, 0);
        timedOut = 0;
        waited = 0.0f;
    }
    // Offline, a loading screen is closed before the first entry: step 1 starts that and step 2
    // waits. Without a list, panels do the closing; with one, a fade. Online play starts at step 0
    // and so passes by the music stop in step 1 as well.
    if (needsLoadingScreen && !IsOnlinePlay()) {
        step = 1;
        panelClose = hasList == 0 ? 1 : 0;
    } else {
        step = 0;
    }
    GetSceneStateManager().EndLoadingScreen();
}

void CStateSessionStart::FillEntries(std::uint32_t entryId) {
    for (SEntry& entry : entries) entry = {kNoKind, 0, 0, 0};
    const CParamDatabase* parameters = GetParamDatabase();
    if (hasList == 0 || parameters == nullptr || entryId >= parameters->file12862Table3.size()) return;
    const auto& row = parameters->file12862Table3[entryId];
    const std::size_t half = mode == kModeAfterBattle ? kAfterBattleHalf : 0;
    // A row holds pairs of kind and value. For i = 1 the pair before a battle is row[2] and
    // row[3]; after a battle half is 8, so it is row[10] and row[11].
    for (std::int32_t i = 0; i < kEntryCount; ++i) {
        entries[i].kind = row[half + 2 * i];
        entries[i].value = row[half + 2 * i + 1];
    }
}

// Here done means ready to play, not played. One entry of each loaded kind is tried: with kinds 0,
// 2, 0, 3 and a successful load the first two get done, the second presentation stays at 0, and
// the list ends there although the movie behind it is marked. A failed load ends the list at its
// entry in the same way.
void CStateSessionStart::PreloadEntries() {
    bool presentationTried = false;
    bool eventSceneTried = false;
    for (SEntry& entry : entries) {
        switch (entry.kind) {
            case kKindPresentation:
                if (presentationTried) break;
                presentationTried = true;
                if (GetStoryScene() == nullptr && CreateStoryScene(GetPool(15)) == 0) break;
                if (GetStoryScene()->Start(entry.value) != 0) entry.done = 1;
                break;
            case kKindEventScene:
                if (eventSceneTried) break;
                eventSceneTried = true;
                if (GetEventSceneContext() == nullptr && CreateEventSceneContext(0) == 0) break;
                if (GetEventSceneContext()->Load(entry.value) != 0) entry.done = 1;
                break;
            case kKindComic:
            case kKindMovie:
                entry.done = 1;
                break;
            default:
                break;
        }
    }
}

// Looks one entry ahead by the same test that ends the list in ProcessNextEntry, so the two must
// stay in step. With kinds 3, 2, 255, 255 index 1 is the last.
bool CStateSessionStart::IsLastEntry(std::int32_t index) const {
    if (index >= kEntryCount - 1) return true;
    const SEntry& next = entries[index + 1];
    return next.kind == kNoKind || next.done == 0;
}

void CStateSessionStart::ProcessNextEntry() {
    const std::int32_t i = entryIndex;
    if (i >= kEntryCount || entries[i].kind == kNoKind || entries[i].done == 0) {
        FinishList();
        return;
    }
    const SEntry& entry = entries[i];
    const bool last = IsLastEntry(i);
    const CProgressRecord* record = GetProgressRecord();
    const bool gameMode1 = record != nullptr && record->setup.gameMode == 1;
    // Advanced before a skip or a push, so that after Resume the next call takes the following
    // entry and not the same one again.
    ++entryIndex;

    // In game mode 1 just the presentations before a battle are shown. Of the skipped entries,
    // only one that ends the list applies its music.
    if (gameMode1 && (entry.kind != kKindPresentation || mode != kModeBeforeBattle)) {
        if (last) ApplyEntryMusic(entry);
        return;
    }
    if (entry.kind == kKindComic && SystemSettings.values[kSettingMovieMode] == 1) {
        if (last) MarkComicSeen(entry.value);
        return;
    }
    // After a pop that asked for it, comics are passed over one per update. Neither value is
    // cleared here, so several comics in a row are skipped until another entry is pushed and its
    // pop sets both anew.
    if (resumeValue != 0 && entry.kind == resumeKind) {
        MarkComicSeen(entry.value);
        return;
    }

    const std::int32_t lastBeforeBattle = last && mode == kModeBeforeBattle ? 1 : 0;
    CSceneStateManager& manager = GetSceneStateManager();
    switch (entry.kind) {
        case kKindPresentation:
            // The presentation state gets no value, because PreloadEntries has already started the
            // story scene with it.
            manager.RequestPush(kPresentationId);
            manager.CommitTransition(lastBeforeBattle, 0, 0, 0);
            break;
        case kKindEventScene:
            manager.RequestPush(kEventSceneId);
            manager.CommitTransition(entry.value, 0, 0, 0);
            break;
        case kKindComic:
            manager.RequestPush(kComicId);
            manager.CommitTransition(entry.value, lastBeforeBattle, 1, 0);
            break;
        case kKindMovie:
            manager.RequestPush(kMovieId);
            manager.CommitTransition(entry.value, 0, 1, 0);
            break;
        default:
            break;
    }
}

void CStateSessionStart::ReplaceWith(std::int32_t target, std::int32_t a) {
    // A request already pending is committed with these arguments instead.
    CSceneStateManager& manager = GetSceneStateManager();
    manager.RequestReplace(target);
    manager.CommitTransition(a, 0, 0, 0);
}

void CStateSessionStart::FinishList() {
    CScreenFxManager* fx = Fx();
    if (mode == kModeAfterBattle) {
        if (fx != nullptr) fx->SetCovered();
        ReplaceWith(kBattleResultId, 0);
    } else if (mode == kModeBeforeBattle) {
        // The battle start shows the bar where the running load list has got to, not where it last stood.
        const CLoadProgress& progress = GetLoadProgress();
        if (toBattle != 0 && progress.IsActive())
            GetLoadingBar().progress = static_cast<std::uint8_t>(progress.GetPercent());
        if (fx != nullptr) fx->SetPanelsCovered();
        ReplaceWith(toBattle != 0 ? kBattleStartId : kPreBattleMenuId, 0);
    } else {
        if (fx != nullptr) fx->SetCovered();
        ReplaceWith(kMenuLoadId, kMainMenuId);
    }
}

// Returns 1 when nothing is left to wait for: another mode, no online session, a failure answer, a
// pending error, or the partner's flag. Besides a timeout, timedOut also latches the partner's
// answer. The latch is needed because the flag is cleared when read, and Update and Draw both call
// this: without it the next call would find the flag gone and the wait would go on.
std::int32_t CStateSessionStart::IsPartnerReady() {
    if (mode != kModeBeforeBattle || !IsOnlineWithSession()) return 1;
    const CSystemMessageWindow& messages = GetSystemMessageWindow();
    if (messages.answer >= kMessageFailureAnswer || messages.pendingError != 0) return 1;
    if (CProgressRecord* record = GetProgressRecord(); record != nullptr) {
        const std::uint32_t flags = record->OnlineFlags();
        if ((flags & kOnlineFlagPartnerReady) != 0) {
            record->SetRunWord(kRunOnlineFlags, flags & ~kOnlineFlagPartnerReady);
            timedOut = 1;
        }
    }
    return timedOut;
}

std::int32_t CStateSessionStart::Update(float frameStep) {
    // Checked before the partner wait, so that a reset or a failed load also ends a wait.
    if (IsResetRequested() || HasLoadFailed()) {
        ReplaceWith(kMenuLoadId, kMainMenuId);
        return 0;
    }
    if (IsPartnerReady() == 0) {
        // The step counts sixtieths of a second: at 1 per call, ten seconds pass after about 600
        // calls. On timeout the latch lets the next update go on, and an error already pending is
        // kept.
        waited += frameStep / 60.0f;
        if (waited > kPartnerWaitSeconds) {
            timedOut = 1;
            CSystemMessageWindow& messages = GetSystemMessageWindow();
            if (messages.pendingError == 0) messages.pendingError = CSystemMessageWindow::kErrorFlowFailed;
        }
        return 0;
    }
    CScreenFxManager* fx = Fx();
    switch (step) {
        case 0:
            ProcessNextEntry();
            break;
        case 1:
            step = 2;
            CSoundSystem::GetBgmPlayer().Stop(kMusicStopMs);
            if (fx == nullptr) break;
            if (panelClose != 0) {
                fx->StartPanelsIn();
            } else {
                fx->ClearFade();
                fx->StartFadeOut();
            }
            break;
        case 2:
            if (fx != nullptr && fx->IsSlotBusy(panelClose != 0 ? CScreenFxManager::kPanels : CScreenFxManager::kFade1)) {
                break;
            }
            step = 0;
            break;
        default:
            break;
    }
    return 0;
}

void CStateSessionStart::Draw() {
    if (IsPartnerReady() != 0 && step != 1 && step != 2) return;
    DrawLoadingIndicatorStep();
}

// Going to step 0 continues the list without another closing fade. The comic kind is set only
// offline, for a nonzero a with b equal to 2. Otherwise kNoKind is stored, which cannot match an
// entry later, because ProcessNextEntry ends the list on such a kind before it compares.
void CStateSessionStart::Resume(std::int32_t a, std::int32_t b, std::int32_t /*c*/, std::int32_t /*d*/) {
    step = 0;
    resumeValue = a;
    resumeKind = !IsOnlinePlay() && a != 0 && b == 2 ? kKindComic : kNoKind;
}

void CStateSessionStart::Leave() {
    LoadingIndicatorSpinner = 1;
    LoadingIndicatorBackground = 1;
    ReleaseMapPreviewTexture();
    DestroyStoryScene();
    ReleaseEventSceneContext();
    // The game session normally lives on for the states that follow. After a reset or a failed
    // load the way leads to the main menu instead, so the session is released here.
    if (IsResetRequested() || HasLoadFailed()) {
        if (CGameSystemManager* systems = GetGameSystemManager()) systems->ReleaseSession();
        if (zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice()) device->UnbindShaderState();
    }
}
