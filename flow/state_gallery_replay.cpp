/*
 * Borrows the progress record's battle set-up to play one event scene, then puts it back. Enter
 * saves both copies of the set-up, writes replay values over them and starts the load. Update
 * waits for the load to finish and pushes the event scene driver. When that pops, Resume sets
 * `done`, and the next Update replaces this state with the collections. Leave releases the session
 * and writes the saved values back, unless Enter refused the scene and so changed nothing.
 */
#include "flow/state_gallery_replay.h"

#include "app/back_read_mgr.h"
#include "app/event_holder.h"
#include "app/game_session_param.h"
#include "spine/game_system_manager.h"
#include "spine/load_progress.h"
#include "spine/load_steps.h"
#include "engine/core/dx9_graphics_device.h"
#include "game/battle/battle_setup_builder.h"
#include "game/data/game_database.h"
#include "game/data/game_database_format.h"
#include "game/data/progress_record.h"
#include "flow/menu_state_common.h"
#include "flow/scene_state_manager.h"
#include "game/scene/event_scene.h"
#include "game/stage/stage_format.h"
#include "ui/fx/screen_fx_manager.h"
#include "ui/resources/menu_background.h"
#include "ui/widgets/loading_indicator.h"

namespace {

using SSetupValues = CStateGalleryReplay::SSetupValues;

// The braces fill SSetupValues by position, so the order here must match the struct. A field added
// here must also be added to Write, or Leave will not restore it.
SSetupValues Read(const SBattleSetupArea& setup) {
    return {setup.stageEntry, setup.stageId, setup.entryRows[0], setup.value8, setup.gameMode, setup.entryCount};
}

void Write(SBattleSetupArea& setup, const SSetupValues& values) {
    setup.stageEntry = values.entry;
    setup.stageId = values.stage;
    setup.entryRows[0] = values.selection;
    setup.value8 = values.secondSelection;
    setup.gameMode = values.gameMode;
    setup.entryCount = values.count;
}

// The stage number of event scene `scene`; -1 when the scene or its stage is outside the tables.
std::int32_t SceneStage(std::int32_t scene) {
    const CGameDatabase* database = GetGameDatabase();
    const std::uint8_t* row = database != nullptr ? database->GetEventSceneRow(scene) : nullptr;
    if (row == nullptr) return -1;
    // The stage is stored as two bytes, low byte first: 5 then 1 gives 5 + 256 = 261. The range
    // check follows, so callers get a stage within the table or -1.
    const std::uint32_t stage = row[SEventSceneRowLayout::kStage] | (row[SEventSceneRowLayout::kStage + 1] << 8);
    return stage < kStageTableCount ? static_cast<std::int32_t>(stage) : -1;
}

void BuildReplayBattle(std::int32_t stage) {
    CGameSessionParam param;
    param.Reset();
    param.words[CGameSessionParam::kMap] = static_cast<std::uint32_t>(stage);
    param.words[CGameSessionParam::kStageFile] = static_cast<std::uint32_t>(stage);
    param.words[CGameSessionParam::kLoadStepFlags] = CStateGalleryReplay::kReplayLoadSteps;
    if (CGameSystemManager* systems = GetGameSystemManager()) systems->BeginSession(param);
    // The same block serves twice, first for the session and then for the set-up builder. The
    // builder is asked for the replay entry, not the stage itself: stage 4 becomes 4 + 30 = 34.
    param.Reset();
    param.words[CGameSessionParam::kRequestStage] =
        static_cast<std::uint32_t>(stage + CStateGalleryReplay::kReplayEntryBase);
    CreateBattleSetupBuilder(param);
    // Update polls this same progress object for its all-done flag before it pushes the driver.
    GetLoadProgress().SetFlags(CLoadProgress::kFlagActive);
    for (int list = 0; list < kLoadStepListCount; ++list) RunLoadSteps(list, 0);
}

}  // namespace

void CStateGalleryReplay::Enter(std::int32_t scene, std::int32_t b, std::int32_t c, std::int32_t /*d*/) {
    sceneIndex = scene;
    returnB = b;
    returnC = c;
    done = 0;
    const std::int32_t stage = SceneStage(scene);
    CProgressRecord* record = GetProgressRecord();
    // A missing progress record refuses the replay too. This is settled before anything is
    // written, which lets Leave skip the restore.
    refused = stage < 0 || record == nullptr ? 1 : 0;
    if (refused != 0) return;
    // Both copies have to be read before the writes below, as `saved` is all that Leave has to
    // restore them from.
    saved[0] = Read(record->setup);
    saved[1] = Read(record->battle.setup);
    const auto v = static_cast<std::uint16_t>(stage);
    // For stage 4 this gives entry 34, stage 30, both selections 4, and mode and count 0. The
    // first selection holds only the low byte of the stage.
    const SSetupValues replay = {static_cast<std::uint16_t>(stage + kReplayEntryBase), kReplayStage,
                                 static_cast<std::uint8_t>(v), v, 0, 0};
    Write(record->setup, replay);
    Write(record->battle.setup, replay);
    BuildReplayBattle(stage);
    CMenuBackground& background = GetMenuBackground();
    if (background.IsLoaded() == 0) background.Load();
    background.SetMode(kMenuBackgroundMode);
    if (CScreenFxManager* fx = GetScreenFxManager()) fx->ClearFade();
}

std::int32_t CStateGalleryReplay::Update(float /*step*/) {
    if (done != 0 || refused != 0) {
        ReplaceMenuState(kCollectionId, returnB, returnC, 0, 0);
        return 0;
    }
    if ((GetLoadProgress().flags.load() & CLoadProgress::kFlagAllDone) == 0) {
        CBackReadMgr* reader = GetBackReadMgr();
        // The reader is kicked only while idle, to keep the load moving from frame to frame.
        if (reader != nullptr && !reader->IsBusy()) reader->Kick();
        return 0;
    }
    RequestEventScene(sceneIndex, 0);
    if (EventSceneRequested == 0) EventScenePlayed = 1;
    if (CProgressRecord* record = GetProgressRecord()) record->requests.pendingEventScene = sceneIndex;
    CSceneStateManager& manager = GetSceneStateManager();
    // The transition is committed only if the push request returned kSceneStateNone. Otherwise
    // `done` is still 0, so the next Update goes through the request again.
    if (manager.RequestPush(kEventSceneDriverId) == kSceneStateNone) manager.CommitTransition(0, 0, 0, 1);
    return 0;
}

void CStateGalleryReplay::Resume(std::int32_t /*a*/, std::int32_t /*b*/, std::int32_t /*c*/, std::int32_t /*d*/) {
    if (CScreenFxManager* fx = GetScreenFxManager()) fx->StartFadeIn();
    // Resume only marks the end; the change of state is left to the next Update.
    done = 1;
}

void CStateGalleryReplay::Draw() {
    if (GetLoadingIndicator() != nullptr) DrawLoadingIndicatorStep();
}

void CStateGalleryReplay::Leave() {
    done = 0;
    if (refused != 0) return;
    GetMenuBackground().SetMode(0);
    if (CGameSystemManager* systems = GetGameSystemManager()) systems->ReleaseSession();
    if (zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice()) device->UnbindShaderState();
    if (CProgressRecord* record = GetProgressRecord()) {
        Write(record->setup, saved[0]);
        Write(record->battle.setup, saved[1]);
    }
}
