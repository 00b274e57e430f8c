#include "flow/state_battle_start.h"

#include "app/application.h"
#include "app/back_read_mgr.h"
#include "app/file_read_manager.h"
#include "app/pad_state.h"
#include "spine/game_session.h"
#include "spine/game_system_manager.h"
#include "spine/load_progress.h"
#include "spine/load_steps.h"
#include "engine/core/dx9_graphics_device.h"
#include "game/battle/battle_manager.h"
#include "game/battle/spawn_cell_search.h"
#include "game/data/game_database.h"
#include "game/data/progress_record.h"
#include "flow/scene_state_manager.h"
#include "flow/state_battle.h"
#include "game/sound/bgm_player.h"
#include "game/sound/se_manager.h"
#include "game/sound/sound_system.h"
#include "online/network_system.h"
#include "online/online_flags.h"
#include "online/online_session.h"
#include "ui/battle/hud_draw_routines.h"
#include "ui/battle/title_card_window.h"
#include "draw2d/command_buffer_2d.h"
#include "draw2d/sprite_drawing.h"
#include "ui/fx/screen_fx_manager.h"
#include "ui/resources/ui_resource_set.h"
#include "ui/resources/ui_texture_list.h"
#include "ui/system_message_window.h"

namespace {

// The layer of the title card's backdrop.
constexpr std::int32_t kUiLayer = 13;
constexpr std::uint32_t kOpaqueWhite = 0xFFFFFFFFu;
// The background job that loads the portraits: the lowest priority, after the load steps.
constexpr std::uintptr_t kImagesJobKey = 0;
constexpr std::uint8_t kImagesJobPriority = 3;

CProgressRecord* Record() {
    return GetProgressRecord();
}

CLoadProgress& Progress() {
    return GetLoadProgress();
}

bool HasLoadFlag(std::uint32_t flag) {
    return (Progress().flags.load() & flag) != 0;
}

bool IsDemoPlay() {
    const CProgressRecord* record = Record();
    return record != nullptr && (record->battle.progressFlags & CStateBattle::kBattleDemo) != 0;
}

// The progress record's battle mode byte says online; IsOnlinePlay says a peer is in the battle.
bool IsOnlineMode() {
    return IsBattleModeFlagSet();
}

bool IsResetRequested() {
    if ((GetSceneStateManager().flags & CSceneStateManager::kFlagResetRequested) != 0) return true;
    return OnlineModeFlag != 0 && (OnlineRequestWord & kOnlineRequestReset) != 0;
}

bool IsApplicationAborting() {
    return GetApplication().resetRequest.load() != 0;
}

bool IsReaderIdle(const CBackReadMgr& reader) {
    return !reader.IsBusy() && !reader.HasJobs();
}

// Waits for the reader to fall idle; while the application aborts, its queue is dropped instead.
bool SettleReader(CBackReadMgr& reader) {
    if (IsApplicationAborting()) {
        reader.Drain();
        return true;
    }
    reader.Kick();
    return IsReaderIdle(reader);
}

// On the background reader: the portraits of every character kind that the screens of the battle show.
std::int32_t LoadCharacterImagesJob(S_BACK_READ_ARGS* /*arguments*/) {
    const CGameSystemManager* systems = GetGameSystemManager();
    if (systems == nullptr || systems->database == nullptr) return 1;
    for (std::int32_t kind = 0; kind < CGameSystemManager::kCharacterImageKinds; ++kind)
        systems->database->LoadCharacterImages(kind);
    return 1;
}

bool HasPeerConfirmed(const COnlineSession& session, std::uint32_t local) {
    if (session.playerEntries == nullptr || local >= static_cast<std::uint32_t>(COnlineSession::kPlayerCount))
        return false;
    return (session.playerEntries[1 - local].flags & COnlinePlayerEntry::kConfirmed) != 0;
}

void ShowOnlineWait(std::int32_t text) {
    StatusIndicator* indicator = GetStatusIndicator();
    if (indicator == nullptr) return;
    indicator->textNumber = text;
    indicator->frameCounter = 0;
    indicator->busy = 0;
}

// Only an online game ever shows it.
void HideOnlineWait() {
    if (!IsOnlineMode()) return;
    if (StatusIndicator* indicator = GetStatusIndicator(); indicator != nullptr) indicator->textNumber = 0;
}

void ReplaceWith(std::int32_t target, std::int32_t a) {
    // A request already pending is committed with these arguments instead.
    CSceneStateManager& manager = GetSceneStateManager();
    manager.RequestReplace(target);
    manager.CommitTransition(a, 0, 0, 0);
}

}  // namespace

void CStateBattleStart::Enter(std::int32_t a, std::int32_t /*b*/, std::int32_t /*c*/, std::int32_t /*d*/) {
    continuesSession = a == 1 ? 1 : 0;
    const CProgressRecord* record = Record();
    restart = record != nullptr ? record->requests.restart : 0;
    loadWasRunning = HasLoadFlag(CLoadProgress::kFlagActive) ? 1 : 0;

    if (!HasLoadFlag(CLoadProgress::kFlagActive)) {
        StartGameSession();
        for (int list = 0; list < kLoadStepListCount; ++list) RunLoadSteps(list, 0);
    } else if (!HasLoadFlag(CLoadProgress::kFlagAllDone)) {
        RunLoadSteps(1, 0);
        RunLoadSteps(2, 0);
    }

    // The menu's textures give way to the battle's; an online battle keeps its lobby's until its peer is in.
    if (!IsDemoPlay()) {
        GetUiTextureList().ReleaseAll();
        if (!IsOnlinePlay()) GetUiTextureList().Load(1);
    }
    onlineWaitFrames = 0;
    onlineFailed = 0;

    if (CScreenFxManager* fx = GetScreenFxManager(); fx != nullptr) {
        fx->ClearFade();
        if (GetSceneStateManager().previousId == kSessionStartId) {
            fx->SetPanelsCovered();
            fx->StartPanelsOut();
        }
    }
}

std::int32_t CStateBattleStart::Update(float frameStep) {
    if (done != 0) {
        ReplaceWith(kBattleId, restart != 0 ? 1 : 0);
        return 0;
    }
    if (fadingOut != 0) {
        const CScreenFxManager* fx = GetScreenFxManager();
        if (fx == nullptr || !fx->IsSlotBusy(CScreenFxManager::kFade1)) {
            if (CGameSystemManager* systems = GetGameSystemManager(); systems != nullptr)
                systems->ReleaseSession();
            ReplaceWith(kSessionEndId, 0);
        }
        return 0;
    }

    // A failed step is answered once; bit 4 remembers that it was.
    if (HasLoadFlag(CLoadProgress::kFlagFailed) && !HasLoadFlag(CLoadProgress::kFlagFailureHandled)) {
        Abort();
        Progress().SetFlags(CLoadProgress::kFlagFailureHandled);
    } else if (IsResetRequested()) {
        Abort();
    } else if (step == kStepWaitLoad && !HasLoadFlag(CLoadProgress::kFlagAllDone)) {
        if (CBackReadMgr* reader = GetBackReadMgr(); reader != nullptr && !reader->IsBusy()) reader->Kick();
    }

    if (HasLoadFlag(CLoadProgress::kFlagActive)) Progress().screen.Update(Progress().GetPercent(), frameStep);
    UpdateStep();
    return 0;
}

void CStateBattleStart::UpdateStep() {
    switch (step) {
        case kStepWaitLoad:
            UpdateWaitLoad();
            break;
        case kStepBuildWorld:
            UpdateBuildWorld();
            break;
        case kStepCharacterImages:
            UpdateCharacterImages();
            break;
        case kStepWaitReader:
            UpdateWaitReader();
            break;
        case kStepHandshake:
            UpdateHandshake();
            break;
        case kStepOnlineWait:
            UpdateOnlineWait();
            break;
        case kStepAbort:
            UpdateAbort();
            break;
        default:
            break;
    }
}

void CStateBattleStart::UpdateWaitLoad() {
    if (IsDemoPlay() && (GetPadState(0).pressed != 0 || GetPadState(1).pressed != 0)) {
        GetSeManager().PlaySeByCode(kDemoCancelSoundCode);
        Abort();
        return;
    }
    if (!HasLoadFlag(CLoadProgress::kFlagAllDone)) return;
    step = kStepBuildWorld;
    // A retried battle's event scene loads again before the battle starts.
    const CProgressRecord* record = Record();
    if (IsOnlineMode() || restart == 0 || record == nullptr ||
        record->requests.battleEventScene == SBattleRequests::kNoBattleEventScene)
        return;
    if (CBattleManager* battle = GetBattleManager(); battle != nullptr)
        battle->eventScene.BeginLoad(record->requests.battleEventScene);
    if (CBackReadMgr* reader = GetBackReadMgr(); reader != nullptr) reader->WaitIdle(true);
    if (CFileReadManager* files = GetFileReadManager(); files != nullptr) {
        bool failed = false;
        files->CollectReads(&failed, true);
    }
}

void CStateBattleStart::UpdateBuildWorld() {
    // The session's start reset the battle progress for this battle before the lists ran, and the load steps
    // have written into it since (the stage's music among them): it is only prepared here, which takes the
    // players and the stage's rank from the set-up and flags the players' roster entries (a demo's section is
    // locked and a restored one is left as it is). The load steps have also built the roster and the
    // mission's event groups; a retried battle keeps the ring map of its first try.
    if (CProgressRecord* record = Record(); record != nullptr) record->battle.PrepareBattle();
    if (restart == 0) BuildRingTemplate();
    step = kStepCharacterImages;
}

void CStateBattleStart::UpdateCharacterImages() {
    CBackReadMgr* reader = GetBackReadMgr();
    if (reader == nullptr) {
        Abort();
        return;
    }
    if (IsOnlinePlay()) {
        GetUiTextureList().ReleaseAll();
        ReleaseUiResourceSets(kAllUiResourceSets);
    } else {
        reader->AddJobSimple(&LoadCharacterImagesJob, kImagesJobKey, kImagesJobPriority);
    }
    step = kStepWaitReader;
}

void CStateBattleStart::UpdateWaitReader() {
    CBackReadMgr* reader = GetBackReadMgr();
    if (reader != nullptr && !SettleReader(*reader)) return;
    step = kStepHandshake;
}

void CStateBattleStart::UpdateHandshake() {
    const CProgressRecord* record = Record();
    if (!IsOnlineMode()) {
        const bool eventScene =
            record != nullptr && (record->requests.battleEventScene != SBattleRequests::kNoBattleEventScene ||
                                  record->requests.eventSceneVariant != 0);
        if (eventScene) {
            CBackReadMgr* reader = GetBackReadMgr();
            if (reader != nullptr && !IsReaderIdle(*reader)) {
                reader->Kick();
                return;
            }
        }
        MayStart();
        return;
    }

    COnlineSession* session = GetOnlineSession();
    if (session != nullptr && session->playerEntries != nullptr && record != nullptr) {
        const std::uint32_t local = record->RunWord(kRunLocalPlayer);
        if (local < static_cast<std::uint32_t>(COnlineSession::kPlayerCount)) {
            COnlinePlayerEntry& entry = session->playerEntries[local];
            entry.confirmedValue = RandomState.load();
            entry.flags |= COnlinePlayerEntry::kConfirmed;
        }
    }
    if (IsAloneInSession() || IsOnlineMessagingOff()) {
        if (session != nullptr) session->sessionFlags |= COnlineSession::kFlagStarted;
        MayStart();
        return;
    }
    // An online game without a peer in the battle has nobody to wait for and nothing to start with.
    if (!IsOnlinePlay()) return;
    if ((record->OnlineFlags() & SOnlineFlags::kPlayersCommitted) == 0) {
        if (session == nullptr || session->SendBattleStart() == 0) FailOnlineStart();
    }
    if (onlineFailed == 0) ShowOnlineWait(kOnlineWaitText);
    step = kStepOnlineWait;
}

void CStateBattleStart::UpdateOnlineWait() {
    if (onlineFailed != 0) {
        MayStart();
        return;
    }
    COnlineSession* session = GetOnlineSession();
    const CProgressRecord* record = Record();
    if (record != nullptr && (record->OnlineFlags() & SOnlineFlags::kPlayersCommitted) != 0) {
        // The peer's start arrives through its message, which confirms the peer's record; confirming it
        // sends ours.
        if (session != nullptr && HasPeerConfirmed(*session, record->RunWord(kRunLocalPlayer))) {
            if (session->SendBattleStart() == 0) {
                FailOnlineStart();
            } else {
                MayStart();
            }
        }
    } else if (session != nullptr && (session->sessionFlags & COnlineSession::kFlagStarted) != 0) {
        MayStart();
    }
    if (done != 0) return;
    if (++onlineWaitFrames > kOnlineWaitFrames) FailOnlineStart();
}

void CStateBattleStart::UpdateAbort() {
    if (aborting == 0) return;
    // Without a reader nothing is left to wait for: the fade starts at once.
    if (CBackReadMgr* reader = GetBackReadMgr(); reader != nullptr && !SettleReader(*reader)) return;
    if (CScreenFxManager* fx = GetScreenFxManager(); fx != nullptr) fx->StartFadeOut();
    fadingOut = 1;
}

void CStateBattleStart::FailOnlineStart() {
    CSystemMessageWindow& messages = GetSystemMessageWindow();
    if (messages.pendingError == 0) messages.pendingError = CSystemMessageWindow::kErrorFlowFailed;
    onlineFailed = 1;
}

void CStateBattleStart::Abort() {
    aborting = 1;
    step = kStepAbort;
    if (CBackReadMgr* reader = GetBackReadMgr(); reader != nullptr && reader->IsBusy()) reader->Drain();
    CSoundSystem::GetBgmPlayer().Stop(kMusicStopMs);
}

void CStateBattleStart::MayStart() {
    if (CProgressRecord* record = Record(); record != nullptr) record->requests.restart = 0;
    done = 1;
    HideOnlineWait();
}

void CStateBattleStart::Draw() {
    const bool loading = HasLoadFlag(CLoadProgress::kFlagActive);
    CLoadingScreen& display = Progress().screen;
    // Nothing waits for confirmation here: the help bar stays closed.
    if (loadWasRunning != 0) {
        FillRect2D({0.0f, 0.0f, kDesignWidth, kDesignHeight}, &kOpaqueWhite, LayerToDepth(kUiLayer), kUiLayer,
                   1);
        GetTitleCardWindow().Draw();
        Flush2DCommands(zuno::CDX9GraphicsDevice::GetDevice());
        if (loading) display.Draw(0, 0);
    } else if (loading) {
        display.Draw(1, 0);
    }
}

void CStateBattleStart::Leave() {
    if (CBackReadMgr* reader = GetBackReadMgr(); reader != nullptr && reader->HasJobs())
        reader->WaitIdle(true);
    // From the battle on, the game's random generator advances once per presented frame.
    GetApplication().stepRandom = 1;
    if (continuesSession != 0) {
        if (CProgressRecord* record = Record(); record != nullptr) record->SetRunWord(kRunResumeRequest, 0);
    }
    HideOnlineWait();
    if (CGameSystemManager* systems = GetGameSystemManager(); systems != nullptr)
        systems->PrepareResourceTables();
}
