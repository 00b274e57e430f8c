/*
 * Brings a session up from its parameters to a drawable state through small step functions that
 * share no arguments beyond a step number; they pass results on through the game system manager,
 * the progress record and the global subsystem objects. List 0 builds the tables, views, battle,
 * mission and stage and notes which resources are wanted, list 1 loads those resources and
 * registers the render passes, and list 2 closes the load. The lists therefore have to run in the
 * order 0, 1, 2. A resumed battle takes the same path, but several steps branch to restore parts
 * of the held snapshot instead of starting fresh. The manager members at the end do the larger
 * pieces of work that the steps call.
 */
#include "spine/load_steps.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "app/application.h"
#include "app/background_jobs.h"
#include "app/content_package.h"
#include "app/file_read_manager.h"
#include "app/game_session_param.h"
#include "spine/background_job_kinds.h"
#include "spine/battle_pool_requests.h"
#include "spine/game_system_manager.h"
#include "spine/load_progress.h"
#include "app/memory_pools.h"
#include "engine/scene/scene_context.h"
#include "app/stage_table_format.h"
#include "game/stage/lighting_preset_format.h"
#include "app/system_settings.h"
#include "game/battle/battle_manager.h"
#include "game/battle/stage_quadtree.h"
#include "game/battle/battle_mission.h"
#include "game/battle/battle_setup_builder.h"
#include "game/battle/stage_frame_driver.h"
#include "game/battle/stage_setup.h"
#include "game/camera/effect_manager.h"
#include "game/data/content_text_registry.h"
#include "game/data/game_database_format.h"
#include "game/data/progress_record.h"
#include "game/event/mission_events.h"
#include "game/render/battle_intro_sequence.h"
#include "game/render/character_material_setup.h"
#include "game/render/model_display_scene.h"
#include "game/render/model_draw_manager.h"
#include "game/render/post_effect_controller.h"
#include "game/render/post_effect_param_set.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/sound/se_manager.h"
#include "game/sound/voice_line_table.h"
#include "game/stage/scene_environment.h"
#include "game/stage/scene_render_settings.h"
#include "game/stage/stage_environment.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_object.h"
#include "game/stage/stage_param_format.h"
#include "game/stage/stage_sub_object.h"
#include "game/stage/water_format.h"
#include "game/unit/unit_manager.h"
#include "online/online_session.h"
#include "ui/battle/battle_hud.h"
#include "ui/battle/character_message_blocks.h"
#include "ui/menu/menu_hud_state.h"
#include "ui/ui_session_resources.h"
#include "ui/ui_system.h"

namespace {

constexpr int kPoolSingletons = 1;
constexpr int kPoolMission = 5;
constexpr int kPoolFileData = 6;
constexpr int kPoolStageData = 7;
constexpr int kPoolBattle = 8;
constexpr std::uint8_t kStepPriority = CBackReadJob::kDefaultPriority;
// Word of the argument block that carries the step number. RunLoadSteps writes it,
// LoadResourcePhaseStep derives its phase from it and LoadStepDone stores it as progress, so all
// three have to agree on the index.
constexpr int kStepNumberWord = 2;

// Stage-table files: stage-file indexes up to 24 add the sub-index.
constexpr std::uint32_t kLastOwnStageFile = 24;
// Snapshot parts of the subsystems a resumed battle restores.
constexpr std::uint32_t kStagePart = 2;
constexpr std::uint32_t kHudPart = 6;
constexpr std::uint32_t kUnitPart = 7;
// The progress flag that asks for the language-dependent battle picture.
constexpr std::uint32_t kFlagBattlePicture = 1u << 19;
// The stage-view configurations of view layouts 1 to 3, and the scene-environment view settings of 0 to 3.
constexpr std::int32_t kViewConfigurations[4][2] = {{0, 0}, {1, 2}, {3, 4}, {5, 6}};
// Indexed with the same row as kViewConfigurations, whose size alone is tested, so both tables
// need the same number of rows.
constexpr std::int32_t kViewSettings[4][3] = {{0, 0, 8}, {0, 1, 2}, {0, 3, 4}, {0, 5, 6}};
// The material slots that take the map's stage textures.
// The session frame block's record that the stage fills with its query context.
constexpr std::size_t kStageQueryRecord = SSessionFrameBlock::kStageRecordOffset;
// FinishStageViews writes a StageQueryContext straight into the bytes of the session frame at this
// offset. The two asserts keep that write in front of the unit values and correctly aligned if
// either layout changes.
static_assert(kStageQueryRecord + sizeof(StageQueryContext) <= SSessionFrameBlock::kUnitValuesOffset);
static_assert(kStageQueryRecord % alignof(StageQueryContext) == 0);
// The stage object's view-mask bit of view 1.
constexpr std::uint32_t kSecondViewBit = 0x2;
// Phases run from 0 to 8; LoadResourcePhases takes a phase of 9 or above as a request for all of
// them.
constexpr int kPhaseCount = 9;
// Number of the step that loads phase 0. The nine phase steps are 16 to 24, counted across the
// lists.
constexpr int kFirstPhaseStep = 16;
// The session's shared motion sets.
constexpr std::int32_t kSessionMotionSlots[2] = {87, 88};
// The phase whose failure a load step ignores: the character pool.
constexpr int kIgnoredPhase = 6;

// Dereferences without a null test. RunLoadSteps refuses to start when there is no manager, which
// is what the steps rely on.
CGameSystemManager& Manager() {
    return *GetGameSystemManager();
}

// Requires every bit of the mask, not just one of them: for kLoadStepBattle |
// kLoadStepHudResources (0x404) a session with only 0x4 set gets false. No manager also gives
// false.
bool HasFlags(std::uint32_t bits) {
    const CGameSystemManager* manager = GetGameSystemManager();
    return manager != nullptr && (manager->sessionFlags & bits) == bits;
}

// The unsigned result lets callers reject negative words with a single upper-bound test, since -1
// becomes the largest value.
std::uint32_t SessionWord(int word) {
    return static_cast<std::uint32_t>(Manager().sessionParams[word]);
}

bool IsResume() {
    return SessionWord(CGameSessionParam::kResume) != 0;
}

// Goes by the flag in the progress record and not by the layout word. SetUpPlayerViews writes that
// flag only for sessions with kLoadStepTwoViewFlag; in others the value already in the record
// decides.
bool IsTwoViews() {
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr && (record->battle.progressFlags & kProgressFlagTwoViews) != 0;
}

// Called once before the mission is created and again before it starts, so random numbers drawn by
// the steps in between do not influence the roster set-up of an online battle.
void SeedFromOnlineSession() {
    const COnlineSession* online = GetOnlineSession();
    if (online != nullptr && online->onlinePlay != 0) RandomState.store(online->sharedSeed);
}

// A part of the held battle snapshot; null when no snapshot is held or the part lies outside it.
const std::uint8_t* SnapshotPart(std::uint32_t part) {
    const CProgressRecord* record = GetProgressRecord();
    if (record == nullptr || record->snapshot.holdsSnapshot == 0 || record->snapshotBuffer == nullptr ||
        part >= kSnapshotPartCount) {
        return nullptr;
    }
    const SSnapshotHead& head = record->snapshot.head;
    const std::uint32_t offset = head.partOffsets[part];
    // The head is checked before its numbers are used for pointer arithmetic. An offset equal to
    // the length is refused too: with length 1000, a part at 1000 would have no bytes.
    if (head.length > kSnapshotBufferSize || offset >= head.length) return nullptr;
    return record->snapshotBuffer + offset;
}

// Where a snapshot part ends: at the nearest part that starts behind it, else at the snapshot's end.
const std::uint8_t* SnapshotPartEnd(std::uint32_t part) {
    // This test also covers the record and its buffer, which are used below without another check.
    if (SnapshotPart(part) == nullptr) return nullptr;
    const CProgressRecord* record = GetProgressRecord();
    const SSnapshotHead& head = record->snapshot.head;
    std::uint32_t end = head.length;
    // The offsets need not be in ascending order, so all of them are searched. With offsets 100,
    // 400 and 250 and length 600, the part at 100 ends at 250 and the part at 400 ends at 600.
    // Parts that share the same offset do not end each other.
    for (std::uint32_t other = 0; other < kSnapshotPartCount; ++other) {
        const std::uint32_t offset = head.partOffsets[other];
        if (offset > head.partOffsets[part] && offset < end) end = offset;
    }
    return record->snapshotBuffer + end;
}

// Takes both by reference so that pointer and size are cleared together. The image has to come
// from the singleton pool, the one LoadStageTables loads into.
void FreeStageImage(std::uint8_t*& image, std::uint32_t& size) {
    if (image != nullptr) GetPool(kPoolSingletons)->Free(image);
    image = nullptr;
    size = 0;
}

// ---- list 0 ---------------------------------------------------------------------------------------------

std::int32_t LoadStageTables(S_BACK_READ_ARGS* /*arguments*/) {
    CGameSystemManager& manager = Manager();
    const std::uint32_t index = SessionWord(CGameSessionParam::kStageFile);
    // Index 3 with sub-index 2 gives kLightingPresetFileId + 5. From index 25 on the sub-index
    // plays no part and GetStageTableFileId alone chooses the file.
    const std::uint32_t fileId =
        index <= kLastOwnStageFile
            ? kLightingPresetFileId + index + SessionWord(CGameSessionParam::kStageSubIndex)
            : GetStageTableFileId(static_cast<std::int32_t>(index));
    // The old images go before the new ones are loaded, so the pool need not hold both at once.
    // The player views keep a raw pointer to the stage table, which is why SetUpPlayerViews has to
    // follow and set it again.
    FreeStageImage(manager.stageTable, manager.stageTableSize);
    FreeStageImage(manager.stageCameraTable, manager.stageCameraTableSize);
    manager.stageTable =
        static_cast<std::uint8_t*>(LoadFileById(fileId, GetPool(kPoolSingletons), &manager.stageTableSize));
    manager.stageCameraTable = static_cast<std::uint8_t*>(
        LoadFileById(kStageCameraTableFileId, GetPool(kPoolSingletons), &manager.stageCameraTableSize));
    // If only one of the two files loads, the step fails but the manager keeps that image; the
    // next run of this step frees it.
    return manager.stageTable != nullptr && manager.stageCameraTable != nullptr ? 1 : 0;
}

std::int32_t SetUpPlayerViews(S_BACK_READ_ARGS* /*arguments*/) {
    CGameSystemManager& manager = Manager();
    const std::uint32_t layout = SessionWord(CGameSessionParam::kViewLayout);
    // The row picks matching entries from both view tables: layout 2 gives configurations 3 and 4
    // and view settings 0, 3, 4. Layouts of 4 and above use row 0.
    const std::uint32_t row = layout < std::size(kViewConfigurations) ? layout : 0;
    for (int player = 0; player < CGameSystemManager::kPlayerCount; ++player) {
        if (manager.playerViews[player].Setup(kViewConfigurations[row][player]) == 0) return 0;
        manager.playerViews[player].presetTable = manager.stageTable;
        manager.playerViews[player].presetTableSize = manager.stageTableSize;
        CSessionCameraSet& cameras = manager.playerCameras[player];
        if (cameras.Setup() == 0) return 0;
        // The camera data starts behind a database header. An image too short to contain even that
        // header binds null, so no pointer past its end is formed.
        const bool whole = manager.stageCameraTable != nullptr &&
                           manager.stageCameraTableSize >= SDatabaseHeaderLayout::kBytes;
        cameras.BindStageCameraTable(whole ? manager.stageCameraTable + SDatabaseHeaderLayout::kBytes
                                           : nullptr);
    }
    CProgressRecord* record = GetProgressRecord();
    // Has to come before the IsTwoViews call further down and before the battle and stage steps,
    // all of which read this flag. Without kLoadStepTwoViewFlag the record is left as it was.
    if (HasFlags(kLoadStepTwoViewFlag) && record != nullptr) {
        if (layout != 0) {
            record->battle.progressFlags |= kProgressFlagTwoViews;
        } else {
            record->battle.progressFlags &= ~kProgressFlagTwoViews;
        }
    }
    if (CSceneEnvironmentTable* environment = GetSceneEnvironmentTable()) {
        std::copy(std::begin(kViewSettings[row]), std::end(kViewSettings[row]), environment->viewSettings);
    }
    if (HasFlags(kLoadStepHud)) {
        CUiTwoViewRecord* views = CreateUiTwoViewRecord();
        if (views == nullptr) {
            FreeUiTwoViewRecord();
            return 0;
        }
        // The record points at the manager's own player views. The second entry stays null with
        // one view, so its users can tell that there is nothing to draw there.
        views->views[0] = &manager.playerViews[0];
        views->views[1] = IsTwoViews() ? &manager.playerViews[1] : nullptr;
    }
    if (CCharacterMaterialSetup* materials = GetCharacterMaterialSetup()) {
        if (materials->LoadStageTexture(static_cast<std::int32_t>(SessionWord(CGameSessionParam::kMap))) == 0)
            return 0;
    }
    return 1;
}

std::int32_t ResetPostEffects(S_BACK_READ_ARGS* /*arguments*/) {
    if (CPostEffectController* controller = GetPostEffectController()) {
        if (CPostEffectParamSet* params = GetPostEffectParamSet()) params->ReleaseSystem();
        controller->Initialize();
    }
    // Without memory the battle opens without its opening sequence.
    CreateBattleIntroSequence(GetPool(kPoolBattle));
    return 1;
}

// Tests no load-step flag: list 0 sets up the battle manager for every kind of session. The player
// views must be ready by then, because the manager takes pointers to them.
std::int32_t CreateBattleStep(S_BACK_READ_ARGS* /*arguments*/) {
    return Manager().SetUpBattleManager();
}

std::int32_t CreateMission(S_BACK_READ_ARGS* /*arguments*/) {
    if (!HasFlags(kLoadStepBattle)) return 1;
    SeedFromOnlineSession();
    CBattleMission* mission = CreateBattleMission(GetPool(kPoolMission), GetPool(kPoolFileData));
    if (mission == nullptr) return 0;
    // The outcome of the preparation is the outcome of the step. A resume, in contrast, cannot
    // fall back to a new battle: without a held snapshot the step fails.
    if (!IsResume()) return mission->PrepareNewBattle();
    const CProgressRecord* record = GetProgressRecord();
    if (record == nullptr || record->snapshot.holdsSnapshot == 0) return 0;
    return ResumeBattleMission(*mission, record->snapshot.head, record->snapshotBuffer, kSnapshotBufferSize);
}

std::int32_t LoadStageStep(S_BACK_READ_ARGS* /*arguments*/) {
    // The slot is selected first because the question that follows, whether a stage setup is
    // loaded, depends on the selection.
    if (HasFlags(kLoadStepBattle)) SelectStageSetupSlot(0);
    if (HasFlags(kLoadStepBattle) && IsStageSetupLoaded() != 0) {
        // Placement happens before the stage manager is created below. The resume word is reduced
        // to 0 or 1 here, whatever non-zero value it holds.
        if (CBattleMission* mission = GetBattleMission())
            mission->PlaceSetupObjects(SessionWord(CGameSessionParam::kResume) != 0 ? 1 : 0);
    }
    if (!HasFlags(kLoadStepStage)) return 1;
    CStageManager* stage =
        CStageManager::Create(GetPool(kPoolBattle), GetPool(kPoolFileData), GetPool(kPoolStageData),
                              static_cast<std::int32_t>(SessionWord(CGameSessionParam::kMap)),
                              static_cast<std::int32_t>(SessionWord(CGameSessionParam::kStageSubIndex)), 1);
    if (stage == nullptr) return 0;
    stage->ResetForBattle();
    // With a single view the stage must not draw for view 1: a mask of 0x3 becomes 0x1.
    if (!IsTwoViews()) stage->stageObject->viewMask &= ~kSecondViewBit;
    return 1;
}

std::int32_t StartMission(S_BACK_READ_ARGS* /*arguments*/) {
    if (!HasFlags(kLoadStepBattle)) return 1;
    SeedFromOnlineSession();
    // A resumed mission received its state in CreateMission, so only the roster's stage objects
    // and gate links are made again. Running the fresh roster set-up or Begin here would start the
    // battle over.
    if (IsResume()) {
        if (CBattleRoster* roster = GetBattleRoster()) {
            roster->CreateAreaStageObjects();
            roster->BindGateMapObjects();
        }
        return 1;
    }
    if (CBattleMission* mission = GetBattleMission()) {
        mission->SetUpRosterFresh();
        mission->Begin();
    }
    return 1;
}

std::int32_t CreateStageSubObjectStep(S_BACK_READ_ARGS* /*arguments*/) {
    // On a resume the sub-object is left to LoadExtraSetStep, which creates it from the resume
    // word just before it restores the stage state.
    if (!HasFlags(kLoadStepStageSubObject) || IsResume()) return 1;
    return CreateStageSubObject(0);
}

std::int32_t CreateHudStep(S_BACK_READ_ARGS* /*arguments*/) {
    // Reset ahead of the flag test, so sessions without a HUD also start with mode 0.
    if (CProgressRecord* record = GetProgressRecord()) record->hudMode = 0;
    if (!HasFlags(kLoadStepHud)) return 1;
    // A HUD that cannot stand leaves the battle without one; the battle still loads.
    CreateBattleHud(static_cast<std::int32_t>(SessionWord(CGameSessionParam::kMap)));
    if (IsResume()) RestoreHudState(SnapshotPart(kHudPart), SnapshotPartEnd(kHudPart));
    const CProgressRecord* record = GetProgressRecord();
    // The picture is the only thing that can fail this step; its loading result is returned as the
    // step's own.
    if (record != nullptr && (record->battle.progressFlags & kFlagBattlePicture) != 0)
        return LoadBattlePicture();
    return 1;
}

std::int32_t RequestResourcesStep(S_BACK_READ_ARGS* /*arguments*/) {
    // Only notes what the battle needs. The loading itself happens in the phase steps of list 1,
    // so a request made after those would not be picked up by them.
    if (HasFlags(kLoadStepBattle)) Manager().RequestSessionResources();
    return 1;
}

std::int32_t LoadHudResourcesStep(S_BACK_READ_ARGS* /*arguments*/) {
    // Needs both flags. The result of the loading is not looked at, so missing icons do not stop
    // the load.
    if (HasFlags(kLoadStepBattle | kLoadStepHudResources)) LoadHudIconTextures();
    return 1;
}

std::int32_t FinishStageViews(S_BACK_READ_ARGS* /*arguments*/) {
    if (!HasFlags(kLoadStepStage)) return 1;
    CGameSystemManager& manager = Manager();
    CStageManager* stage = GetStageManager();
    // The load has to be finished before the query contexts are filled from the stage below.
    if (stage == nullptr || stage->FinishLoad() == 0) return 0;
    auto* record = reinterpret_cast<StageQueryContext*>(reinterpret_cast<std::uint8_t*>(&manager.sessionFrame) +
                                                        kStageQueryRecord);
    CStageManager::FillStageQueryContext(stage, record);
    // Each half of the quadtree has a pass record with a query context of its own, filled here in
    // addition to the one in the session frame. A change to what the context holds has to reach
    // all of them.
    if (CBattleManager* battle = GetBattleManager(); battle != nullptr && battle->stageQuadtree != nullptr) {
        for (QuadtreeHalf& half : battle->stageQuadtree->halves)
            CStageManager::FillStageQueryContext(stage, &half.passRecord->stageQuery);
    }
    return 1;
}

// ---- list 1 ---------------------------------------------------------------------------------------------

std::int32_t StartEffectSession(S_BACK_READ_ARGS* /*arguments*/) {
    if (!HasFlags(kLoadStepEffects)) return 1;
    CEffectManager* effects = GetEffectManager();
    return effects != nullptr ? effects->ResetForStage() : 0;
}

std::int32_t CreateEnvironmentStep(S_BACK_READ_ARGS* /*arguments*/) {
    if (!HasFlags(kLoadStepEnvironment)) return 1;
    const CStageManager* stage = GetStageManager();
    const std::uint8_t* row = stage != nullptr ? stage->GetCurrentStageRow() : nullptr;
    std::int32_t water = 0;
    // The row is a plain byte array, so the word is copied out rather than read through a cast
    // pointer that might be misaligned. Sky is a single byte. Without a stage row both stay 0.
    if (row != nullptr) std::memcpy(&water, row + SStageSettingsLayout::kWater, sizeof(water));
    const std::int32_t sky = row != nullptr ? row[SStageSettingsLayout::kSky] : 0;
    CStageEnvironment* environment = CreateStageEnvironment(GetPool(kPoolBattle), GetPool(kPoolBattle), sky, water);
    if (environment == nullptr || environment->Load(0) == 0) return 0;
    if (environment->waterEnabled == 0) return 1;
    // Water colour files: 3312 + stage index, 3312 for indexes of 32 and above.
    const std::int32_t index = stage != nullptr ? stage->stageIndex : 0;
    // Stage 5 takes file 3317. A negative index falls back to the first file just as one that is
    // too large does.
    const std::uint32_t file =
        SWaterColourFileLayout::kFirstFile +
        (index >= 0 && index <= kWaterFileLastStage ? static_cast<std::uint32_t>(index) : 0);
    return environment->LoadWaterColours(file) == 0 ? 0 : 1;
}

std::int32_t LoadExtraSetStep(S_BACK_READ_ARGS* /*arguments*/) {
    CStageManager* stage = GetStageManager();
    const std::uint8_t* row = stage != nullptr ? stage->GetCurrentStageRow() : nullptr;
    const std::uint32_t variant = SessionWord(CGameSessionParam::kStageSubIndex);
    if (row != nullptr && variant < CStageManager::kVariantCount) {
        // The byte is read as signed, so 0xFF arrives as -1 and not as 255. The variant test
        // before it keeps the read inside the row's per-variant bytes.
        const auto set = static_cast<std::int8_t>(row[CStageManager::kExtraSetBytes + variant]);
        if (stage->stageObject->LoadExtraModel(GetPool(kPoolFileData), stage->stageIndex, set) == 0) return 0;
    }
    if (!IsResume()) return 1;
    // The sub-object has to exist before the stage state is restored. The first test avoids
    // creating a second one when it is already there.
    if (!HasStageSubObject() &&
        CreateStageSubObject(static_cast<std::int32_t>(SessionWord(CGameSessionParam::kResume))) == 0) {
        return 0;
    }
    // Having no stage or no stage part in the snapshot skips the restore and still succeeds; a
    // restore that starts and returns null fails the step.
    if (stage != nullptr && SnapshotPart(kStagePart) != nullptr &&
        stage->RestoreState(SnapshotPart(kStagePart), SnapshotPartEnd(kStagePart)) == nullptr) {
        return 0;
    }
    return 1;
}

std::int32_t LoadStageSoundsStep(S_BACK_READ_ARGS* /*arguments*/) {
    if (!HasFlags(kLoadStepStage)) return 1;
    const auto map = static_cast<std::int32_t>(SessionWord(CGameSessionParam::kMap));
    CSeManager& sounds = GetSeManager();
    // The ambient set is not attempted once the stage banks have failed, and either failure fails
    // the step.
    return sounds.LoadStageBanks(map) != 0 && sounds.LoadAmbientSet(map) != 0 ? 1 : 0;
}

std::int32_t LoadResourcePhaseStep(S_BACK_READ_ARGS* arguments) {
    if (!HasFlags(kLoadStepBattle | kLoadStepResourcePhases)) return 1;
    // The same function stands nine times in list 1 and tells its turns apart by the step number:
    // step 16 is phase 0, step 19 phase 3 and step 24 phase 8.
    const auto phase = static_cast<int>(arguments->words[kStepNumberWord]) - kFirstPhaseStep;
    // The reader flag of 1 makes phase 0 create the content reader and phase 8 release it. The
    // reader thus stays open across several steps, and the phases cannot be reordered freely.
    const int result = Manager().LoadResourcePhases(1, phase);
    return phase == kIgnoredPhase ? 1 : result;
}

std::int32_t PrepareTablesStep(S_BACK_READ_ARGS* /*arguments*/) {
    if (!HasFlags(kLoadStepBattle | kLoadStepResourcePhases)) return 1;
    Manager().PrepareResourceTables();
    Manager().LoadLevelParams();
    return 1;
}

std::int32_t CreateMenuHudStep(S_BACK_READ_ARGS* /*arguments*/) {
    if (CreateMenuHudState() == 0) return 0;
    CMenuHudState* state = GetMenuHudState();
    std::fill(std::begin(state->modeWords), std::end(state->modeWords), CMenuHudState::kIdleMode);
    std::fill(std::begin(state->words), std::end(state->words), 0);
    return 1;
}

std::int32_t BuildRenderPassesStep(S_BACK_READ_ARGS* /*arguments*/) {
    // BuildRenderPasses registers only what exists at the time of the call, so this step has to
    // stay behind those that create the stage, the effects and the environment.
    Manager().BuildRenderPasses();
    CreateModelDisplayScene(GetPool(kPoolBattle));
    return 1;
}

std::int32_t PrepareFrameDriver(S_BACK_READ_ARGS* /*arguments*/) {
    CStageFrameDriver* driver = Manager().stageFrameDriver;
    // The driver has to begin before the units and props of a resumed battle are restored. A
    // missing driver fails the step even when no stage was asked for.
    if (driver == nullptr || driver->Begin(0) == 0) return 0;
    const CBattleManager* battle = GetBattleManager();
    if (IsResume() && battle != nullptr && battle->unitManager != nullptr)
        battle->unitManager->RestorePropSnapshot(SnapshotPart(kUnitPart), SnapshotPartEnd(kUnitPart));
    return 1;
}

std::int32_t ReplayNotedRequests(S_BACK_READ_ARGS* /*arguments*/) {
    const CProgressRecord* record = GetProgressRecord();
    if (!IsResume() || record == nullptr) return 1;
    const CBattleProgress& battle = record->battle;
    // Limits the stored count to the size of the array, so a record with a larger count cannot
    // make the loop read past its end.
    const std::uint32_t count =
        std::min<std::uint32_t>(battle.jobRequestCount, std::size(battle.jobRequests));
    for (std::uint32_t i = 0; i < count; ++i) {
        CBackgroundJobRequest request;
        // Each noted request is copied into a local one and run at once on the calling thread, in
        // the order in which it was noted.
        std::memcpy(request.words, battle.jobRequests[i], sizeof(request.words));
        RunNotedJobRequest(request);
    }
    return 1;
}

std::int32_t LoadCharacterPackagesStep(S_BACK_READ_ARGS* /*arguments*/) {
    if (CEffectManager* effects = GetEffectManager()) {
        LoadMarkedCharacterPackages(effects->loadRequest, GetPool(kPoolFileData));
    }
    return 1;
}

std::int32_t LoadSessionEffectsStep(S_BACK_READ_ARGS* /*arguments*/) {
    if (!HasFlags(kLoadStepSessionEffects)) return 1;
    CEffectManager* effects = GetEffectManager();
    if (effects == nullptr) return 0;
    // Effects from earlier requests are released before the current requests are loaded. Neither
    // result is tested, so only a missing effect manager fails the step.
    effects->ReleaseRequestedEffects();
    effects->LoadRequestedEffects();
    return 1;
}

// ---- list 2 ---------------------------------------------------------------------------------------------

std::int32_t ReleaseSetupBuilderStep(S_BACK_READ_ARGS* /*arguments*/) {
    if (HasFlags(kLoadStepBattle)) ReleaseBattleSetupBuilder();
    return 1;
}

std::int32_t MarkAllDone(S_BACK_READ_ARGS* /*arguments*/) {
    CLoadProgress& progress = GetLoadProgress();
    // Set while step 33 is still running; its number is stored only after the function returns.
    // For a moment the progress can therefore show all done together with step 32.
    if (progress.IsActive()) progress.SetFlags(CLoadProgress::kFlagAllDone);
    return 1;
}

// The position in these lists is both the running order and the step number. Later steps use what
// earlier ones made, so moving an entry means checking what it reads.
constexpr BackReadWork kList0[] = {
    LoadStageTables, SetUpPlayerViews,     ResetPostEffects,     CreateBattleStep,
    CreateMission,   LoadStageStep,        StartMission,         CreateStageSubObjectStep,
    CreateHudStep,   RequestResourcesStep, LoadHudResourcesStep, FinishStageViews};
constexpr BackReadWork kList1[] = {
    StartEffectSession,    CreateEnvironmentStep, LoadExtraSetStep,          LoadStageSoundsStep,
    LoadResourcePhaseStep, LoadResourcePhaseStep, LoadResourcePhaseStep,     LoadResourcePhaseStep,
    LoadResourcePhaseStep, LoadResourcePhaseStep, LoadResourcePhaseStep,     LoadResourcePhaseStep,
    LoadResourcePhaseStep, PrepareTablesStep,     CreateMenuHudStep,         BuildRenderPassesStep,
    PrepareFrameDriver,    ReplayNotedRequests,   LoadCharacterPackagesStep, LoadSessionEffectsStep};
constexpr BackReadWork kList2[] = {ReleaseSetupBuilderStep, MarkAllDone};
// 12 + 20 + 2 = 34.
static_assert(std::size(kList0) + std::size(kList1) + std::size(kList2) == kLoadStepCount);
// Four steps stand before the first phase step in list 1: 12 + 4 = 16. That 4 is counted by hand,
// so moving the phase steps within the list also means changing it and kFirstPhaseStep.
static_assert(kFirstPhaseStep == static_cast<int>(std::size(kList0)) + 4);

// Unless the application is closing: the load has failed and the queued steps are dropped.
void FailLoad() {
    if (GetApplication().quit.load() != 0) return;
    GetLoadProgress().SetFlags(CLoadProgress::kFlagFailed);
    // Cancelling goes by job key, which is why RunLoadSteps writes this key into every block it
    // queues.
    if (CBackReadMgr* reads = GetBackReadMgr()) reads->CancelJobs(kLoadStepJobKey);
}

}  // namespace

const SLoadStepList LoadStepLists[kLoadStepListCount] = {
    {kList0, static_cast<int>(std::size(kList0))},
    {kList1, static_cast<int>(std::size(kList1))},
    {kList2, static_cast<int>(std::size(kList2))},
};

// Without the direct flag, a return of 1 only means that the jobs were accepted. Their results
// arrive later through LoadStepDone, so the caller has to watch the load progress to learn how the
// load went.
int RunLoadSteps(int list, int direct) {
    if (list < 0 || list >= kLoadStepListCount || GetGameSystemManager() == nullptr) return 0;
    int base = 0;
    // Adds up the lengths of the lists before this one: list 0 starts at step 0, list 1 at 12 and
    // list 2 at 32.
    for (int i = 0; i < list; ++i) base += LoadStepLists[i].count;
    CBackReadMgr* reads = direct != 0 ? nullptr : GetBackReadMgr();
    if (direct == 0 && reads == nullptr) return 0;
    CLoadProgress& progress = GetLoadProgress();
    for (int j = 0; j < LoadStepLists[list].count; ++j) {
        S_BACK_READ_ARGS block = {};
        block.words[S_BACK_READ_ARGS::kKeyWord] = kLoadStepJobKey;
        block.words[kStepNumberWord] = static_cast<std::uintptr_t>(base + j);
        const BackReadWork step = LoadStepLists[list].steps[j];
        if (direct == 0) {
            CBackReadJob job;
            job.Init(step, LoadStepDone, &block, kStepPriority);
            // Jobs queued by earlier turns of the loop stay queued, so a 0 here does not mean that
            // no step will run.
            if (reads->AddJob(job) == 0) return 0;
            continue;
        }
        const std::int32_t result = step(&block);
        // With no load progress active, a direct run reports a failure through its return value
        // alone: no flag is set and no job is cancelled.
        if (!progress.IsActive()) {
            if (result == 0) return 0;
            continue;
        }
        if (result == 0) {
            FailLoad();
            return 0;
        }
        // Stored after the step has succeeded, so the progress names the last finished step and
        // not the one being worked on.
        progress.step.store(base + j);
    }
    return 1;
}

// Does the same bookkeeping for queued steps that the direct branch of RunLoadSteps does itself.
// Once the load progress is inactive, late completions are ignored.
void LoadStepDone(std::int32_t result, S_BACK_READ_ARGS* arguments) {
    CLoadProgress& progress = GetLoadProgress();
    if (!progress.IsActive() || arguments == nullptr) return;
    if (result == 0) {
        FailLoad();
        return;
    }
    progress.step.store(static_cast<std::int32_t>(arguments->words[kStepNumberWord]));
}

// ---- manager members --------------------------------------------------------------------------------------

int CGameSystemManager::SetUpBattleManager() {
    const bool twoViews = IsTwoViews();
    BattleCreateParams params;
    params.allocator = GetPool(kPoolBattle);
    // The player count comes from the session word and the split screen from the progress flag;
    // they are separate settings, and neither is derived from the other.
    params.playerCount = sessionParams[CGameSessionParam::kTwoPlayer] != 0 ? 2 : 1;
    params.systemState = &sessionFrame;
    params.splitScreen = twoViews ? 1 : 0;
    params.online = static_cast<std::uint32_t>(sessionParams[CGameSessionParam::kOnlineValueA]);
    params.extra = static_cast<std::uint32_t>(sessionParams[CGameSessionParam::kOnlineValueB]);
    CBattleManager* battle = CreateBattleManager(params.allocator, params);
    if (battle == nullptr) {
        FreeBattleManager();
        return 0;
    }
    battle->viewController[0] = &playerViews[0];
    // Starts from the one-view state and changes it when there are two. The second controller and
    // the flag have to move together: kStateNoSecondView is set exactly when viewController[1] is
    // null.
    battle->viewController[1] = nullptr;
    battle->stateFlags |= CBattleManager::kStateNoSecondView;
    if (twoViews) {
        battle->viewController[1] = &playerViews[1];
        battle->stateFlags &= ~CBattleManager::kStateNoSecondView;
    }
    battle->unitManager->unitLimit = GetLiveUnitLimit(SystemSettings.values[kSettingDispUnit], twoViews);
    return 1;
}

void CGameSystemManager::RequestSessionResources() {
    // Comes before all the requests below, which are meant for the freshly reset pools.
    ResetResourcePools();
    ClearUiTextureListWhenIdle();
    if (characterPool != nullptr) characterPool->Request(CCharacterResourcePool::kSharedSlot, 1);
    if (motionPool != nullptr) {
        motionPool->Request(kSessionMotionSlots[0], 0);
        motionPool->Request(kSessionMotionSlots[1], 0);
    }
    RequestSharedRows();
    poolResetPending = 0;
    if (CEffectManager* effects = GetEffectManager()) effects->ResetTransientState();
    CBattleRoster* roster = GetBattleRoster();
    // Without a roster the shared requests above still stand, but no officer resources or message
    // blocks are asked for.
    if (roster == nullptr) return;
    CBattlePoolRequests requests(this);
    roster->PreloadResources(requests);
    for (std::int32_t i = 0; i < roster->officerTable.count; ++i) {
        const std::uint16_t character = roster->GetOfficer(static_cast<std::uint32_t>(i))->entryRow;
        // Marks the character rather than loading at once, so a character used by several officers
        // is marked once and loaded in the single call after the loop. Rows outside the table are
        // skipped.
        if (character < kMessageBlockCharacters) CharacterMessageBlockTable[character] = 1;
    }
    LoadCharacterMessageBlocks(nullptr, 0, 0);
}

int CGameSystemManager::LoadResourcePhases(int readerFlag, int phase) {
    CSceneModelFactory factory(GetSceneRenderSettings());
    // Generic so that pools of different types share one path. A pool that does not exist counts
    // as loaded; otherwise the requests are sorted before they are loaded.
    const auto load = [&factory](auto* pool) {
        if (pool == nullptr) return 1;
        pool->SortRequests();
        return pool->LoadRequested(&factory);
    };
    const auto run = [&](int which) {
        switch (which) {
            case 0:
                return readerFlag != 0 ? CreateContentReader(GetPool(kPoolSingletons)) : 1;
            case 1:
                return load(texturePool);
            case 3:
                return load(modelPool);
            case 4:
                return load(motionPool);
            case 5:
                return load(modelPairPool);
            case 6:
                return load(characterPool);
            case 7: {
                CVoiceLineTable* voices = GetVoiceLineTable();
                // The pair banks are tried only when the character banks loaded. The phase reports
                // success either way, so missing voices do not stop the load.
                if (voices != nullptr && voices->LoadCharacterBanks(0) != 0) voices->LoadPairBanks(0);
                return 1;
            }
            case 8:
                if (readerFlag != 0) ReleaseContentReader();
                return 1;
            // Phase 2 has no case of its own and ends up here, which makes its step succeed
            // without work.
            default:
                return 1;
        }
    };
    // Phase 4 runs 4 alone, 9 or above runs 0 to 8, and a negative phase is raised to 0.
    const int first = phase >= kPhaseCount ? 0 : std::max(phase, 0);
    const int last = phase >= kPhaseCount ? kPhaseCount - 1 : first;
    for (int which = first; which <= last; ++which) {
        if (run(which) == 0) {
            // Phase 8, which normally releases the reader, is not reached after a failure, so it
            // is released here.
            if (readerFlag != 0) ReleaseContentReader();
            return 0;
        }
    }
    return 1;
}

void CGameSystemManager::BuildRenderPasses() {
    CSceneRenderSettings* settings = GetSceneRenderSettings();
    if (settings == nullptr) return;
    // The lists are emptied first because everything below adds to them; otherwise a second build
    // would register the same passes twice.
    for (std::int32_t view = 0; view < CSceneRenderSettings::kViewCount; ++view) {
        settings->ClearPassLists(view);
        settings->ClearSecondPassLists(view);
    }
    // Each view draws with its player view's light set and fog; the new set gains its reference before the
    // old one loses its own.
    for (std::int32_t view = 0; view < CSceneRenderSettings::kViewCount; ++view) {
        zuno::CSceneContext* lights = playerViews[view].lightSets[0];
        // The order matters when the view already holds this same set: if that were its last
        // reference, releasing first would destroy the set before it could be taken again.
        if (lights != nullptr) lights->AddRef();
        if (settings->heldLightSets[view] != nullptr) settings->heldLightSets[view]->Release();
        settings->heldLightSets[view] = lights;
        // The view record gets a plain pointer without a reference of its own; the one in
        // heldLightSets keeps the set alive. The fog pointer leads into the player view itself, so
        // later fog changes show without a rebuild.
        settings->GetViewRecord(view)->lightSet = lights;
        settings->GetViewRecord(view)->fog = &playerViews[view].fog.current;
    }
    settings->cameraBlock = &playerViews[0].currentCamera.camera;
    // Per view: the models, the effect layers drawn with depth and the scene environment; the stage
    // registers both of its views at once.
    CModelDrawManager* drawManager = GetModelDrawManager();
    CEffectManager* effects = GetEffectManager();
    CStageEnvironment* environment = GetStageEnvironment();
    // The one-view flag limits only the registration of models, effects and environment. The
    // clearing and the light sets above cover every view regardless.
    const std::int32_t views = (sessionFlags & kLoadStepOneView) != 0 ? 1 : CSceneRenderSettings::kViewCount;
    for (std::int32_t view = 0; view < views; ++view) {
        if (drawManager != nullptr) {
            drawManager->RegisterDrawPasses(settings, view);
            // The view's player's overlay models.
            settings->AddOverlayEntry(&drawManager->overlayMainPasses[view], view);
            settings->AddOverlayEntry(&drawManager->overlayTranslucentPasses[view], view);
            settings->AddOverlayEntry(&drawManager->overlayTwoPassPasses[view], view);
        }
        if (effects != nullptr) effects->RegisterDrawCoordinators(settings, view, &playerViews[view]);
        if (environment != nullptr) environment->RegisterPasses(settings, view);
    }
    if (CStageManager* stage = GetStageManager(); stage != nullptr && stage->stageObject != nullptr)
        stage->stageObject->RegisterRenderPasses();
}

std::int32_t GetLiveUnitLimit(std::uint32_t dispUnit, bool twoViews) {
    switch (dispUnit) {
        case 1:
            return twoViews ? 100 : 150;
        case 2:
            return 60;
        default:
            return twoViews ? 250 : 400;
    }
}
