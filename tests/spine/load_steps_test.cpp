#include "spine/load_steps.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/back_read_mgr.h"
#include "app/background_jobs.h"
#include "app/content_package.h"
#include "app/game_session_param.h"
#include "spine/background_job_kinds.h"
#include "spine/load_progress.h"
#include "app/memory_pools.h"
#include "app/stage_table_format.h"
#include "game/camera/effect_manager.h"
#include "game/stage/lighting_preset_format.h"
#include "game/stage/area_grid.h"
#include "game/stage/navigation_grid.h"
#include "game/stage/placed_object_requests.h"
#include "game/event/gimmick_event_controller.h"
#include "game/event/gimmick_event_manager.h"
#include "game/stage/map_object.h"
#include "game/stage/map_object_table.h"
#include "tools/content/sample_stage.h"
#include "game/stage/stage_environment.h"
#include "game/stage/water_format.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_model_block.h"
#include "game/stage/stage_object.h"
#include "game/stage/stage_object_lists.h"
#include "game/stage/stage_shape_library.h"
#include "game/stage/scene_render_settings.h"
#include "app/system_settings.h"
#include "game/battle/battle_manager.h"
#include "game/camera/orbiting_model.h"
#include "game/battle/battle_mission.h"
#include "game/event/mission_file_format.h"
#include "engine/core/dx9_tex_context.h"
#include "engine/scene/model_data.h"
#include "engine/scene/motion_data.h"
#include "game/battle/battle_setup_builder.h"
#include "game/battle/stage_setup.h"
#include "game/data/progress_mission_files.h"
#include "game/event/mission_data.h"
#include "game/battle/stage_quadtree.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/render/model_draw_manager.h"
#include "flow/state_portrait_plate.h"
#include "flow/scene_state_manager.h"
#include "game/seams/seam_log.h"
#include "game/roster/battle_character_table.h"
#include "game/roster/battle_roster.h"
#include "game/sound/voice_line_table.h"
#include "game/unit/unit_manager.h"
#include "platform/d3d9/d3d9_headless.h"
#include "sound/engine/sound_bank_file_format.h"
#include "tools/content/sample_hud.h"
#include "tools/content/sample_mission.h"
#include "tools/content/sample_stage_water.h"
#include "ui/battle/battle_hud.h"
#include "ui/resources/character_icon_table.h"
#include "ui/resources/icon_availability_format.h"
#include "ui/resources/ui_resource_set.h"
#include "ui/resources/ui_resource_set_format.h"
#include "ui/resources/ui_texture_list.h"
#include "ui/widgets/help_bar.h"
#include "ui/widgets/loading_screen.h"
#include "ui/widgets/portrait_plate_format.h"
#include "tests/spine/session_load_fixture.h"
#include "tests/support/archive_fixture.h"
#include "tests/support/graphics_device_fixture.h"
#include "tools/content/icon_availability_writer.h"
#include "tools/content/sample_ui.h"
#include "tools/content/sample_ui_resources.h"
#include "tools/content/se_bank_writer.h"
#include "tools/content/model_writer.h"
#include "tools/content/pool_file_writer.h"
#include "tools/content/sound_bank_file_writer.h"
#include "tools/content/stage_table_writer.h"
#include "ui/menu/menu_hud_state.h"

namespace {

using Strings = std::vector<std::string>;

TEST(LoadProgressTest, PercentFollowsTheLastStepUntilAllDone) {
    const struct {
        std::uint32_t flags;
        std::int32_t step;
        std::int32_t percent;
    } cases[] = {
        {CLoadProgress::kFlagActive, 0, 0},
        {CLoadProgress::kFlagActive, 10, 30},
        {CLoadProgress::kFlagActive, 29, 87},
        {CLoadProgress::kFlagActive, 30, 90},
        {CLoadProgress::kFlagActive, 33, 90},
        {CLoadProgress::kFlagActive | CLoadProgress::kFlagFinished, 5, 15},
        {CLoadProgress::kFlagActive | CLoadProgress::kFlagAllDone, 33, 90},
        {CLoadProgress::kFlagActive | CLoadProgress::kFlagAllDone | CLoadProgress::kFlagFinished, 33, 100},
    };
    CLoadProgress progress;
    for (const auto& c : cases) {
        progress.flags.store(c.flags);
        progress.step.store(c.step);
        EXPECT_EQ(progress.GetPercent(), c.percent) << std::hex << c.flags << std::dec << " step " << c.step;
    }
}

class LoadProgressResetTest : public CArchiveFixture {
protected:
    LoadProgressResetTest() : CArchiveFixture("load_progress_") {}
    void TearDown() override {
        DestroyHelpBar();
        GetSceneStateManager().currentId = kSceneStateNone;
        CArchiveFixture::TearDown();
    }
};

TEST_F(LoadProgressResetTest, ResetClosesAShownWindowAndTheHelpBar) {
    CHelpBar* bar = CreateHelpBar();
    ASSERT_NE(bar, nullptr);
    bar->ForceOpen();
    CLoadProgress progress;
    progress.flags.store(CLoadProgress::kFlagActive | CLoadProgress::kFlagFailed);
    progress.screen.Begin(0);
    ASSERT_EQ(progress.screen.plate.created, 1);
    progress.screen.complete = 1;
    progress.screen.countdown = 3;
    progress.screen.fade = 0.5f;
    progress.Reset();
    EXPECT_EQ(progress.flags.load(), 0u);
    // The loading screen's head is cleared and its plate destroyed.
    EXPECT_EQ(progress.screen.active, 0);
    EXPECT_EQ(progress.screen.complete, 0);
    EXPECT_EQ(progress.screen.countdown, 0);
    EXPECT_EQ(progress.screen.fade, 0.0f);
    EXPECT_EQ(progress.screen.plate.created, 0);
    EXPECT_EQ(bar->flags & (CMenuWindow::kFlagEnabled | CMenuWindow::kFlagClosing),
              CMenuWindow::kFlagClosing);

    // Scene state 24 keeps the bar open.
    bar->ForceOpen();
    GetSceneStateManager().currentId = 24;
    progress.Reset();
    EXPECT_EQ(bar->flags & (CMenuWindow::kFlagEnabled | CMenuWindow::kFlagClosing),
              CMenuWindow::kFlagEnabled);

    // Without a bar there is nothing to close.
    GetSceneStateManager().currentId = kSceneStateNone;
    DestroyHelpBar();
    progress.flags.store(CLoadProgress::kFlagActive);
    progress.Reset();
    EXPECT_EQ(progress.flags.load(), 0u);
}

TEST(LiveUnitLimitTest, FollowsDispUnit) {
    const struct {
        std::uint32_t dispUnit;
        std::int32_t oneView;
        std::int32_t twoViews;
    } cases[] = {{0, 400, 250}, {1, 150, 100}, {2, 60, 60}, {3, 400, 250}, {0xFFFFFFFF, 400, 250}};
    for (const auto& c : cases) {
        EXPECT_EQ(GetLiveUnitLimit(c.dispUnit, false), c.oneView) << c.dispUnit;
        EXPECT_EQ(GetLiveUnitLimit(c.dispUnit, true), c.twoViews) << c.dispUnit;
    }
}

// The call that shows each step with work of its own ran.
// Steps 4 (the mission), 6 (the roster's set-up), 13 (the stage environment), 12 and 31 (the effects) and
// 32 (the builder's release) are seen by their effects.
const char* const kStepMarkers[] = {
    "CreateStageSubObject",    // 7
    "CreateAmbientSoundZone",  // 15
    "CreateMenuHudState",      // 26
};
constexpr const char* kEffectsReset = "effects reset for the stage";  // 12
constexpr const char* kEffectsLoaded = "battle effects loaded";       // 31
// A layer that step 12 empties.
constexpr std::int32_t kMarkerLayer = 3;

// The character whose voices the load tests want.
constexpr int kWantedCharacter = 3;

// Makes steps 12 and 31 visible: a layer step 12 empties, and the battle effects unloaded, their shared
// textures there for step 31 to load them.
void ArmEffectMarkers() {
    CEffectManager* effects = GetEffectManager();
    ASSERT_NE(effects, nullptr);
    if (!effects->sharedLoader.IsLoaded()) {
        ASSERT_EQ(effects->sharedLoader.Load(0), 1);
    }
    effects->ReleaseRequestedEffects();
    effects->layerContent[kMarkerLayer] = 1;
}

Strings TakeMarkers() {
    const std::set<std::string> markers(std::begin(kStepMarkers), std::end(kStepMarkers));
    Strings seen;
    for (const SSeamCall& call : TakeSeamCalls()) {
        if (markers.count(call.name) != 0) seen.emplace_back(call.name);
    }
    // Step 12 comes right after step 7; step 13 made the stage environment: its place is before the first
    // later step's marker; step 31 is the last with a marker.
    CEffectManager* effects = GetEffectManager();
    if (effects != nullptr && effects->layerContent[kMarkerLayer] == 0) {
        const bool subObject = !seen.empty() && seen.front() == "CreateStageSubObject";
        seen.insert(seen.begin() + (subObject ? 1 : 0), kEffectsReset);
    }
    if (GetStageEnvironment() != nullptr) {
        const auto later = std::find_if(seen.begin(), seen.end(), [](const std::string& marker) {
            return marker != "CreateStageSubObject" && marker != kEffectsReset;
        });
        seen.insert(later, "CreateStageEnvironment");
    }
    if (effects != nullptr && effects->battleLoader.IsLoaded()) seen.emplace_back(kEffectsLoaded);
    return seen;
}

class LoadStepsTest : public CSessionLoadFixture {
protected:
    // The wanted character's voice bank (data file 2543 + 2c, header file 2544 + 2c), every cue silent.
    LoadStepsTest() {
        content::SSeBankContent bank;
        for (int cue = 0; cue < 128; ++cue) {
            content::SSeCueContent silent;
            silent.tracks.push_back(content::AddSeWave(&bank, std::vector<float>(16, 0.0f), 48000));
            bank.cues.push_back(silent);
        }
        const content::SSeBankPayloads payloads = content::WriteSeBank(bank);
        extraFiles[2543 + 2 * kWantedCharacter] = {
            content::WriteSoundBankFile(zuno::kSoundBankDataTag, payloads.data)};
        extraFiles[2544 + 2 * kWantedCharacter] = {
            content::WriteSoundBankFile(zuno::kSoundBankHeaderTag, payloads.header)};
        // The HUD's battle icons and the character icons of image key 0: step 10 makes those the battle
        // flags and the roster asked for.
        extraFiles[kBattleIconPacks[0]] = {content::BuildSampleUiPack(4)};
        extraFiles[kIconAvailabilityFileId] = {content::WriteIconAvailability({0x01})};
        extraFiles[kCharacterIconPackFileId] = {content::BuildSampleUiPack(kIconVariantsPerKey)};
        // The HUD's packs for the session's map.
        content::AddSampleHud(extraFiles);
        // The device the icons are made on comes with the portrait.
        extraFiles[kPortraitFileBase] = {content::BuildSamplePortrait()};
    }

    // Lists 0, 1 and 2 directly, with the stand-in loaders for the phases of list 1.
    void RunAllListsDirectly() {
        ASSERT_EQ(RunLoadSteps(0, 1), 1);
        UseStandInLoaders();
        ASSERT_EQ(RunLoadSteps(1, 1), 1);
        ASSERT_EQ(RunLoadSteps(2, 1), 1);
    }

    static S_BACK_READ_ARGS StepBlock(int step) {
        S_BACK_READ_ARGS block = {};
        block.words[S_BACK_READ_ARGS::kKeyWord] = kLoadStepJobKey;
        block.words[2] = static_cast<std::uintptr_t>(step);
        return block;
    }
};

TEST_F(LoadStepsTest, ListsHoldTheThirtyFourSteps) {
    EXPECT_EQ(LoadStepLists[0].count, 12);
    EXPECT_EQ(LoadStepLists[1].count, 20);
    EXPECT_EQ(LoadStepLists[2].count, 2);
    EXPECT_EQ(RunLoadSteps(3, 1), 0);
    EXPECT_EQ(RunLoadSteps(-1, 1), 0);
}

TEST_F(LoadStepsTest, FlagWordSelectsTheSteps) {
    LoadPortrait();
    const Strings battle = {"CreateStageSubObject",   kEffectsReset,
                            "CreateStageEnvironment", "CreateAmbientSoundZone",
                            "CreateMenuHudState",     kEffectsLoaded};
    // Step 27 registers the draw manager's passes and its overlay passes for each view the session shows.
    const struct {
        std::uint32_t flags;
        Strings markers;
        std::int32_t modelViews;
    } cases[] = {
        {CGameSessionParam::kBattleLoadSteps, battle, 2},
        // The hub: stage, environment and effects; no mission, roster start, requests or phases.
        {0xA20B,
         {kEffectsReset, "CreateStageEnvironment", "CreateAmbientSoundZone",
          "CreateMenuHudState", kEffectsLoaded},
         1},
        // Event scenes: effects on one view.
        {0xA018,
         {kEffectsReset, "CreateMenuHudState", kEffectsLoaded},
         1},
        // The UI scene: HUD resources and phases need bit 2 as well.
        {0x7E08,
         {kEffectsReset, "CreateMenuHudState", kEffectsLoaded},
         2},
        {0, {"CreateMenuHudState"}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.flags);
        manager->ReleaseSession();
        CGameSessionParam param;
        param.Reset();
        param.words[CGameSessionParam::kRequestStage] = 0;
        ASSERT_NE(CreateBattleSetupBuilder(param), nullptr);
        BeginSession(c.flags);
        // One character's voices are wanted: phase 7 loads its bank into the first character slot.
        ASSERT_NE(GetVoiceLineTable(), nullptr);
        CVoiceLineTable& voices = *GetVoiceLineTable();
        voices.Reset();
        voices.wantedGroups[kWantedCharacter] = 1;
        // A texture list whose load found nothing: step 9 makes it unloaded.
        GetUiTextureList().Load(0);
        ASSERT_EQ(GetUiTextureList().IsLoaded(), 1);
        // Battle character 2 is flagged and image key 0's icon requested.
        CUiResourceSet& battleIcons = GetUiResourceSet(13);
        ASSERT_EQ(battleIcons.Allocate(), 1);
        BattleCharacterTable[2] = 1;
        ASSERT_EQ(GetCharacterIconTable().LoadAvailability(), 1);
        ASSERT_NE(GetCharacterIconTable().Request(0), 0);
        TakeSeamCalls();
        ArmEffectMarkers();
        RunAllListsDirectly();
        EXPECT_EQ(TakeMarkers(), c.markers);
        // A battle made its mission and, once loaded, released the set-up builder.
        const bool battleSteps = c.flags == CGameSessionParam::kBattleLoadSteps;
        EXPECT_EQ(GetBattleMission() != nullptr, battleSteps);
        EXPECT_EQ(GetBattleSetupBuilder() == nullptr, battleSteps);
        // Step 6 set the roster up from the sample set-up's officers.
        const CBattleRoster* roster = GetBattleRoster();
        EXPECT_EQ(roster != nullptr && roster->officerTable.count > 0, battleSteps);
        // Step 8 made the HUD, its packs and its map, in a battle only.
        const bool battleHud = c.flags == CGameSessionParam::kBattleLoadSteps;
        EXPECT_EQ(GetBattleHud().messageFlag, battleHud ? 1 : 0);
        EXPECT_EQ(GetBattleMap() != nullptr, battleHud);
        for (std::int32_t pack = 0; pack < kHudPackCount; ++pack)
            EXPECT_EQ(GetHudTexturePack(pack) != nullptr, battleHud) << pack;
        const CModelDrawManager* models = GetModelDrawManager();
        ASSERT_NE(models, nullptr);
        for (std::int32_t view = 0; view < 2; ++view) {
            const SRenderViewRecord* record = GetSceneRenderSettings()->GetViewRecord(view);
            std::vector<const void*> scene, overlays;
            for (const SRenderPassNode* node = record->scene.head; node != nullptr; node = node->next)
                scene.push_back(node->object);
            for (const SRenderPassNode* node = record->overlays.head; node != nullptr; node = node->next)
                overlays.push_back(node->object);
            const bool shown = view < c.modelViews;
            EXPECT_EQ(std::count(scene.begin(), scene.end(), &models->mainPasses[view]), shown ? 1 : 0);
            EXPECT_EQ(std::count(scene.begin(), scene.end(), &models->secondaryPasses[view]), shown ? 1 : 0);
            // The view's world effect layer and its player's view layer, drawn with depth.
            const CEffectManager* effects = GetEffectManager();
            for (const std::int32_t layer : {view, 8 + view}) {
                const auto drawsLayer = [&](const void* object) {
                    for (const CEffectDrawCoordinator& coordinator : effects->drawCoordinators) {
                        if (object == &coordinator)
                            return CEffectDrawCoordinator::LayerOfKind(coordinator.kind) == layer;
                    }
                    return false;
                };
                EXPECT_EQ(std::count_if(scene.begin(), scene.end(), drawsLayer), shown ? 1 : 0) << layer;
            }
            EXPECT_EQ(std::count(overlays.begin(), overlays.end(), &models->overlayTwoPassPasses[view]),
                      shown ? 1 : 0);
        }
        // Step 5 made the stage and step 11 finished its load, for sessions with a stage only.
        const CStageManager* stage = GetStageManager();
        EXPECT_EQ(stage != nullptr, (c.flags & kLoadStepStage) != 0);
        EXPECT_TRUE(stage == nullptr || stage->loader == nullptr);
        const bool battle = c.flags == CGameSessionParam::kBattleLoadSteps;
        EXPECT_EQ(GetUiTextureList().IsLoaded(), battle ? 0 : 1);
        GetUiTextureList().ReleaseAll();
        // In a battle, step 8's HUD cleared the battle flags and dropped the character icons, so step 10
        // found nothing to make; with the flag and the request made again, step 10 makes the flagged battle
        // icon and the requested character icon, in a battle only.
        if (battle) {
            EXPECT_EQ(BattleCharacterTable[2], 0);
            EXPECT_EQ(battleIcons.GetItem(2), nullptr);
            BattleCharacterTable[2] = 1;
            ASSERT_NE(GetCharacterIconTable().Request(0), 0);
            S_BACK_READ_ARGS block = StepBlock(10);
            ASSERT_EQ(LoadStepLists[0].steps[10](&block), 1);
        }
        EXPECT_EQ(battleIcons.GetItem(2) != nullptr, battle);
        EXPECT_EQ(battleIcons.GetItem(1), nullptr);
        EXPECT_EQ(GetCharacterIconTexture(0) != nullptr, battle);
        battleIcons.Destroy();
        ReleaseCharacterIconTable();
        BattleCharacterTable[2] = 0;
        EXPECT_EQ(voices.voiceSets[kWantedCharacter][0], battle ? 9 : -1);
        voices.Reset();
        // Step 0 and step 3 run for every session.
        EXPECT_NE(manager->stageTable, nullptr);
        EXPECT_NE(manager->stageCameraTable, nullptr);
        EXPECT_NE(GetBattleManager(), nullptr);
    }
}

TEST_F(LoadStepsTest, BattleLoadLeavesTheSessionResourcesLoaded) {
    CGameSessionParam param;
    param.Reset();
    param.words[CGameSessionParam::kRequestStage] = 0;
    ASSERT_NE(CreateBattleSetupBuilder(param), nullptr);
    BeginSession(CGameSessionParam::kBattleLoadSteps);
    RunAllListsDirectly();
    EXPECT_EQ(manager->characterPool->IsSlotLoaded(116), 1);
    EXPECT_EQ(manager->motionPool->IsSlotLoaded(87), 1);
    EXPECT_EQ(manager->motionPool->IsSlotLoaded(88), 1);
    EXPECT_EQ(manager->modelPool->IsSlotLoaded(628), 1);
    EXPECT_EQ(manager->texturePool->IsSlotLoaded(manager->ResolveTextureSlot(628, 0)), 1);
    // The phases closed the content reader again, and step 32 released the builder.
    EXPECT_EQ(GetContentReader(), nullptr);
    EXPECT_EQ(GetBattleSetupBuilder(), nullptr);
    const CBattleManager* battle = GetBattleManager();
    ASSERT_NE(battle, nullptr);
    EXPECT_EQ(battle->viewController[0], &manager->playerViews[0]);
    EXPECT_EQ(battle->stateFlags & CBattleManager::kStateNoSecondView, CBattleManager::kStateNoSecondView);
}

TEST_F(LoadStepsTest, ProgressRecordsEachStepAndAllDone) {
    BeginSession(CGameSessionParam::kBattleLoadSteps);
    CLoadProgress& progress = GetLoadProgress();
    progress.SetFlags(CLoadProgress::kFlagActive);
    ASSERT_EQ(RunLoadSteps(0, 1), 1);
    EXPECT_EQ(progress.step.load(), 11);
    UseStandInLoaders();
    ASSERT_EQ(RunLoadSteps(1, 1), 1);
    EXPECT_EQ(progress.step.load(), 31);
    EXPECT_EQ(progress.GetPercent(), 90);
    ASSERT_EQ(RunLoadSteps(2, 1), 1);
    EXPECT_EQ(progress.step.load(), 33);
    EXPECT_EQ(progress.flags.load(), CLoadProgress::kFlagActive | CLoadProgress::kFlagAllDone);
}

TEST_F(LoadStepsTest, DirectRunStopsAtTheFirstFailure) {
    for (const bool active : {false, true}) {
        SCOPED_TRACE(active);
        manager->ReleaseSession();
        BeginSession(CGameSessionParam::kBattleLoadSteps);
        ASSERT_NE(GetVoiceLineTable(), nullptr);
        GetVoiceLineTable()->wantedGroups[kWantedCharacter] = 1;
        CLoadProgress& progress = GetLoadProgress();
        progress.flags.store(active ? CLoadProgress::kFlagActive : 0);
        progress.step.store(0);
        ASSERT_EQ(RunLoadSteps(0, 1), 1);
        UseStandInLoaders();
        textures.fail = true;
        TakeSeamCalls();
        ArmEffectMarkers();
        // Step 17 loads the textures.
        EXPECT_EQ(RunLoadSteps(1, 1), 0);
        textures.fail = false;
        const Strings markers = TakeMarkers();
        EXPECT_EQ(std::count(markers.begin(), markers.end(), "CSeManager::LoadVoiceBank"), 0);
        EXPECT_EQ(GetVoiceLineTable()->voiceSets[kWantedCharacter][0], -1);
        GetVoiceLineTable()->Reset();
        EXPECT_EQ(std::count(markers.begin(), markers.end(), "CreateMenuHudState"), 0);
        EXPECT_EQ(progress.step.load(), active ? 16 : 0);
        EXPECT_EQ(progress.flags.load(),
                  active ? CLoadProgress::kFlagActive | CLoadProgress::kFlagFailed : 0u);
        EXPECT_EQ(GetContentReader(), nullptr);
    }
}

// Without the UI scene's stage table list 0 fails at its first step, and lists 1 and 2 never run.
TEST_F(LoadStepsTest, StartSessionLoadStopsWhenListZeroFails) {
    CLoadProgress& progress = GetLoadProgress();
    progress.flags.store(CLoadProgress::kFlagActive);
    EXPECT_EQ(StartSessionLoad(), 0);
    EXPECT_EQ(manager->sessionParams[CGameSessionParam::kStageFile], 57);
    EXPECT_EQ(manager->sessionParams[CGameSessionParam::kResume], 0);
    EXPECT_EQ(manager->sessionFlags, 0x7E08u);
    EXPECT_EQ(manager->stageTable, nullptr);
    EXPECT_EQ(GetBattleManager(), nullptr);
    EXPECT_EQ(GetMenuHudState(), nullptr);
    EXPECT_EQ(progress.flags.load(), CLoadProgress::kFlagActive | CLoadProgress::kFlagFailed);
}

// Stage-file index 57 reads stage table 14543 + 57 - 8.
class StartSessionLoadTest : public LoadStepsTest {
protected:
    StartSessionLoadTest() { extraFiles[kLightingPresetFileId + 49] = {content::WriteStageTable(1, 0)}; }
};

TEST_F(StartSessionLoadTest, RunsTheThreeListsUntilOneFails) {
    const struct {
        bool withoutFrameDriver;
        std::int32_t result;
        std::int32_t lastStep;
        std::uint32_t flags;
    } cases[] = {
        {false, 1, 33, CLoadProgress::kFlagActive | CLoadProgress::kFlagAllDone},
        // Step 28 fails: list 2, whose last step marks the load done, does not run.
        {true, 0, 27, CLoadProgress::kFlagActive | CLoadProgress::kFlagFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.withoutFrameDriver);
        manager->ReleaseSession();
        CLoadProgress& progress = GetLoadProgress();
        progress.flags.store(CLoadProgress::kFlagActive);
        progress.step.store(0);
        CStageFrameDriver* driver = manager->stageFrameDriver;
        if (c.withoutFrameDriver) manager->stageFrameDriver = nullptr;
        EXPECT_EQ(StartSessionLoad(), c.result);
        manager->stageFrameDriver = driver;
        EXPECT_NE(manager->stageTable, nullptr);
        EXPECT_NE(GetMenuHudState(), nullptr);
        EXPECT_EQ(progress.step.load(), c.lastStep);
        EXPECT_EQ(progress.flags.load(), c.flags);
    }
}

TEST_F(LoadStepsTest, CharacterPoolFailureDoesNotFailStep22) {
    BeginSession(CGameSessionParam::kBattleLoadSteps);
    for (const int step : {17, 22}) {
        SCOPED_TRACE(step);
        ASSERT_EQ(manager->LoadResourcePhases(1, 0), 1);
        ASSERT_NE(GetContentReader(), nullptr);
        manager->texturePool->Request(3, 0);
        manager->characterPool->Request(5, 0);
        UseStandInLoaders();
        textures.fail = step == 17;
        characters.fail = step == 22;
        S_BACK_READ_ARGS block = StepBlock(step);
        EXPECT_EQ(LoadStepLists[1].steps[step - 12](&block), step == 22 ? 1 : 0);
        // Either way the failing phase closed the reader.
        EXPECT_EQ(GetContentReader(), nullptr);
        textures.fail = false;
        characters.fail = false;
        manager->ResetResourcePools();
    }
}

TEST_F(LoadStepsTest, SetUpBattleManagerTakesTheViewsAndTheUnitLimit) {
    const std::uint32_t saved = SystemSettings.values[kSettingDispUnit];
    CProgressRecord* record = GetProgressRecord();
    for (const bool twoViews : {false, true}) {
        SCOPED_TRACE(twoViews);
        if (twoViews) {
            record->battle.progressFlags |= kProgressFlagTwoViews;
        } else {
            record->battle.progressFlags &= ~kProgressFlagTwoViews;
        }
        SystemSettings.values[kSettingDispUnit] = 1;
        BeginSession(CGameSessionParam::kBattleLoadSteps);
        ASSERT_EQ(manager->SetUpBattleManager(), 1);
        const CBattleManager* battle = GetBattleManager();
        ASSERT_NE(battle, nullptr);
        EXPECT_EQ(battle->viewController[0], &manager->playerViews[0]);
        EXPECT_EQ(battle->viewController[1], twoViews ? &manager->playerViews[1] : nullptr);
        EXPECT_EQ(battle->stateFlags & CBattleManager::kStateNoSecondView,
                  twoViews ? 0u : CBattleManager::kStateNoSecondView);
        EXPECT_EQ(battle->unitManager->unitLimit, twoViews ? 100 : 150);
        EXPECT_EQ(battle->cameraSet[1], CBattleManager::kNone) << "a one-player session";
    }
    SystemSettings.values[kSettingDispUnit] = saved;
}

// The event state of the sample mission as a battle of it saves it before its first frame.
std::vector<std::uint8_t> SampleMissionEventState() {
    std::vector<std::uint8_t> image(64 * 1024);
    CBattleMission* mission = CreateBattleMission(GetPool(5), GetPool(6));
    const std::uint8_t* end = nullptr;
    if (mission != nullptr &&
        LoadMissionDataFrom(*mission, {.mission = content::kSampleMissionNumber}, 0) == 1)
        end = mission->SaveEventState(image.data(), image.data() + image.size());
    DestroyBattleMission();
    for (std::uint32_t slot = 0; slot < kStageSetupSlots; ++slot) {
        SelectStageSetupSlot(slot);
        ReleaseStageSetup();
    }
    image.resize(end != nullptr ? static_cast<std::size_t>(end - image.data()) : 0);
    return image;
}

// A resumed battle restores its subsystems instead of starting them, and replays the noted character
// changes: here a release of the voice flags of a character whose variant row names voice indices 5 and 6.
TEST_F(LoadStepsTest, ResumedBattleRestoresAndReplaysTheNotedRequests) {
    CParamDatabase& params = *GetParamDatabase();
    params.file12850Table1[3].entryRow = 2;
    params.file12850Table1[3].byte2 = 0;
    params.entryRows[2].variantIds[0] = 0;
    params.variantRows[0] = {40, 0, 0, 5, 6, 0};
    ASSERT_NE(GetVoiceLineTable(), nullptr);
    CVoiceLineTable& voices = *GetVoiceLineTable();
    voices.wantedGroups[5] = 0xF;
    voices.wantedGroups[6] = 0xE;
    CBattleProgress& battle = GetProgressRecord()->battle;
    const std::uint32_t noted[10] = {0, 8, 3, 0, 0, 0, 0, 0, 1, 0};
    std::memcpy(battle.jobRequests[0], noted, sizeof(noted));
    battle.jobRequestCount = 1;
    CBattleRoster::Create(GetPool(8));
    ASSERT_NE(GetBattleRoster(), nullptr);
    // The held image: a mission part of a running battle with switch bit 3 set, a stage part of a stage with
    // nothing changed (the loaded stage's own save, written once the stage stands, before the restore), the
    // event state a fresh battle of the sample mission saves, a unit part of two props, every other part
    // empty.
    const std::vector<std::uint8_t> events = SampleMissionEventState();
    ASSERT_FALSE(events.empty());
    CProgressRecord& record = *GetProgressRecord();
    ASSERT_NE(record.snapshotBuffer, nullptr);
    // The stage part has room for the cell state of the sample's 64 navigation cells and what follows it.
    constexpr std::uint32_t kStagePart = 86256;
    constexpr std::uint32_t kEventPart = kStagePart + 8192;
    const std::uint32_t afterEvents =
        kEventPart + static_cast<std::uint32_t>((events.size() + 3) & ~std::size_t{3});
    // The roster part: the block of an empty roster (its head and the effect copy), marked by its threat
    // latch.
    constexpr std::uint32_t kRosterBytes = CBattleRoster::kSnapshotHeadSize + 16;
    const std::uint32_t afterRoster = afterEvents + kRosterBytes;
    const std::uint32_t offsets[8] = {16,          32,          kStagePart,       kEventPart,
                                      afterEvents, afterRoster, afterRoster + 16, afterRoster + 32};
    SSnapshotHead& head = record.snapshot.head;
    head = {};
    head.valid = 1;
    head.length = offsets[7] + 4 + 2 * 24;
    std::copy(std::begin(offsets), std::end(offsets), head.partOffsets);
    std::memset(record.snapshotBuffer, 0, head.length);
    std::memcpy(record.snapshotBuffer + offsets[3], events.data(), events.size());
    GetBattleRoster()->areaThreatLatch = 5;
    ASSERT_EQ(GetBattleRoster()->WriteSnapshot(record.snapshotBuffer + offsets[4],
                                               record.snapshotBuffer + offsets[5]),
              record.snapshotBuffer + offsets[5]);
    record.snapshotBuffer[32] = CBattleMission::kStateRunning;
    record.snapshotBuffer[32 + 100] = 0x8;
    const std::uint32_t props[] = {
        2, 1, 0, std::bit_cast<std::uint32_t>(100.0f), 0, std::bit_cast<std::uint32_t>(200.0f), 7, 11, 0, 0,
        0, 0, 0};
    std::memcpy(record.snapshotBuffer + offsets[7], props, sizeof(props));
    record.snapshot.holdsSnapshot = 1;
    BeginSession(CGameSessionParam::kBattleLoadSteps, 1);
    TakeSeamCalls();
    ASSERT_EQ(RunLoadSteps(0, 1), 1);
    const CStageManager* stage = GetStageManager();
    ASSERT_NE(stage, nullptr);
    ASSERT_LE(stage->SaveStateBound(), kEventPart - kStagePart);
    ASSERT_NE(stage->SaveState(record.snapshotBuffer + offsets[2]), nullptr);
    UseStandInLoaders();
    ASSERT_EQ(RunLoadSteps(1, 1), 1);
    ASSERT_EQ(RunLoadSteps(2, 1), 1);

    Strings seen;
    for (const SSeamCall& call : TakeSeamCalls()) {
        if (std::string(call.name) == "CreateStageSubObject") seen.emplace_back(call.name);
    }
    EXPECT_EQ(seen, (Strings{"CreateStageSubObject"}));
    ASSERT_NE(GetBattleRoster(), nullptr);
    EXPECT_EQ(GetBattleRoster()->areaThreatLatch, 5) << "the roster is read from its part";
    EXPECT_EQ(GetBattleRoster()->officerTable.count, 0) << "a resumed battle makes no officers of its set-up";
    // The snapshot's HUD part holds no HUD section: the HUD stays as built.
    EXPECT_EQ(GetBattleHud().messageFlag, 1);
    EXPECT_NE(GetBattleMap(), nullptr);
    const CBattleMission* mission = GetBattleMission();
    ASSERT_NE(mission, nullptr);
    EXPECT_EQ(mission->state, CBattleMission::kStateRunning) << "the saved state, not the prepared one";
    EXPECT_EQ(mission->switchBits, 0x8u);
    EXPECT_EQ(voices.wantedGroups[5], 0x1);
    EXPECT_EQ(voices.wantedGroups[6], 0x0);
    // The props lie where the save left them.
    const CNodePool<COrbitingModel>* savedProps = GetBattleManager()->unitManager->props;
    ASSERT_EQ(savedProps->activeCount, 2);
    EXPECT_EQ(savedProps->activeHead->type, 1);
    EXPECT_EQ(savedProps->activeHead->position.x, 100.0f);
    EXPECT_EQ(savedProps->activeHead->position.z, 200.0f);
    EXPECT_EQ(savedProps->activeHead->tag, 7);
    EXPECT_EQ(savedProps->activeTail->type, 11);
}

// The worker runs a job of another key queued behind the load steps.
std::atomic<int> g_otherJobRan{0};
std::int32_t OtherKeyJob(S_BACK_READ_ARGS* /*arguments*/) {
    g_otherJobRan.store(1);
    return 1;
}

TEST_F(LoadStepsTest, FailingQueuedStepCancelsOnlyTheQueuedLoadSteps) {
    CGameSessionParam param;
    param.Reset();
    param.words[CGameSessionParam::kRequestStage] = 0;
    ASSERT_NE(CreateBattleSetupBuilder(param), nullptr);
    BeginSession(CGameSessionParam::kBattleLoadSteps);
    CBackReadMgr* reads = GetBackReadMgr();
    ASSERT_NE(reads, nullptr);
    CLoadProgress& progress = GetLoadProgress();
    progress.SetFlags(CLoadProgress::kFlagActive);
    ASSERT_EQ(RunLoadSteps(0, 0), 1);
    ASSERT_EQ(reads->WaitIdle(true), 1);
    EXPECT_EQ(progress.step.load(), 11);

    UseStandInLoaders();
    textures.fail = true;
    g_otherJobRan.store(0);
    ASSERT_EQ(RunLoadSteps(1, 0), 1);
    ASSERT_EQ(RunLoadSteps(2, 0), 1);
    ASSERT_EQ(reads->AddJobSimple(OtherKeyJob, 7, CBackReadJob::kDefaultPriority), 1);
    TakeSeamCalls();
    ArmEffectMarkers();
    ASSERT_EQ(reads->WaitIdle(true), 1);

    EXPECT_EQ(progress.step.load(), 16);
    EXPECT_EQ(progress.flags.load(), CLoadProgress::kFlagActive | CLoadProgress::kFlagFailed);
    EXPECT_EQ(g_otherJobRan.load(), 1);
    EXPECT_FALSE(reads->HasJobs());
    // Nothing after step 17 ran: no voice sets, no menu HUD state, the builder is still there.
    EXPECT_EQ(TakeMarkers(),
              (Strings{kEffectsReset, "CreateStageEnvironment", "CreateAmbientSoundZone"}));
    EXPECT_NE(GetBattleSetupBuilder(), nullptr);
    textures.fail = false;
}

TEST_F(LoadStepsTest, FailureWhileClosingNeitherMarksNorCancels) {
    BeginSession(CGameSessionParam::kBattleLoadSteps);
    CLoadProgress& progress = GetLoadProgress();
    progress.SetFlags(CLoadProgress::kFlagActive);
    S_BACK_READ_ARGS block = StepBlock(17);
    GetApplication().quit.store(1);
    LoadStepDone(0, &block);
    EXPECT_EQ(progress.flags.load(), CLoadProgress::kFlagActive);
    GetApplication().quit.store(0);
    LoadStepDone(0, &block);
    EXPECT_EQ(progress.flags.load(), CLoadProgress::kFlagActive | CLoadProgress::kFlagFailed);
}

}  // namespace

namespace {

// A battle session on the sample tree, loaded by the game's own pool loaders with a graphics device for
// the textures, and the sample mission, whose set-up places its stage objects.
class SampleBattleLoadTest : public LoadStepsTest {
protected:
    SampleBattleLoadTest() {
        withSamplePoolFiles = true;
        extraFiles[kMissionFileLanguageBases[0]] = {content::WriteMissionFile(content::SampleMission())};
    }

    void SetUp() override {
        LoadStepsTest::SetUp();
        if (HasFatalFailure()) return;
        // The adapter's answers are process-wide; earlier tests may have narrowed them.
        d3d9::ResetAdapterForTest();
        const zuno::S_DX9_GD_CREATE_PARAM param = zuno_test::GameCreateParam();
        device = zuno::CDX9GraphicsDevice::CreateGraphicsDevice(&param);
        ASSERT_NE(device, nullptr);
        const zuno::S_DX9_GD_DISPLAY_PARAM display = zuno_test::TestDisplay();
        ASSERT_TRUE(device->ResetDevice(&display, true));
        deviceObjects = d3d9::GetLiveObjects().size();
    }

    void TearDown() override {
        // The pools hold the device's textures: they go first.
        ReleaseGameSystemManager();
        if (device != nullptr) device->Release();
        d3d9::ResetAdapterForTest();
        LoadStepsTest::TearDown();
    }

    zuno::CDX9GraphicsDevice* device = nullptr;
    std::size_t deviceObjects = 0;
};

TEST_F(SampleBattleLoadTest, EveryStepSucceedsAndThePoolsHoldTheSessionsSlots) {
    CGameSessionParam builder;
    builder.Reset();
    builder.words[CGameSessionParam::kRequestStage] = 0;
    ASSERT_NE(CreateBattleSetupBuilder(builder), nullptr);
    const std::int32_t battleBytes = GetPool(8)->BytesInUse();
    BeginSession(CGameSessionParam::kBattleLoadSteps);
    CLoadProgress& progress = GetLoadProgress();
    progress.SetFlags(CLoadProgress::kFlagActive);

    for (int list = 0; list < kLoadStepListCount; ++list) EXPECT_EQ(RunLoadSteps(list, 1), 1) << list;
    // A real battle manager with every singleton in its slot and its copy field.
    const CBattleManager* battle = GetBattleManager();
    ASSERT_NE(battle, nullptr);
    EXPECT_EQ(battle->allocator, GetPool(8));
    EXPECT_EQ(BattleManagerTable[kAttackInstancePoolSlot], battle->attackInstancePool);
    EXPECT_EQ(BattleManagerTable[kHitRecordListsSlot], battle->hitRecordLists);
    EXPECT_EQ(BattleManagerTable[kPropPoolSlot], battle->propPool);
    EXPECT_EQ(BattleManagerTable[kModelSlotPoolSlot], battle->modelSlotPool);
    EXPECT_EQ(TrailNodePool, battle->trailNodePool);
    EXPECT_EQ(BattleManagerTable[kUnitManagerSlot], battle->unitManager);
    EXPECT_EQ(BattleManagerTable[kCameraDirectorSlot], battle->cameraDirector);
    EXPECT_EQ(BattleManagerTable[kStageQuadtreeSlot], battle->stageQuadtree);
    for (const void* singleton :
         {static_cast<const void*>(battle->attackInstancePool), static_cast<const void*>(battle->unitManager),
          static_cast<const void*>(battle->stageQuadtree)})
        EXPECT_NE(singleton, nullptr);
    EXPECT_EQ(battle->attackInstancePool->pool.capacity, 1534);
    EXPECT_EQ(battle->unitManager->pool.capacity, 478);
    EXPECT_EQ(progress.step.load(), 33);
    EXPECT_EQ(progress.flags.load(), CLoadProgress::kFlagActive | CLoadProgress::kFlagAllDone);
    EXPECT_EQ(manager->characterPool->IsSlotLoaded(116), 1);
    EXPECT_EQ(manager->motionPool->IsSlotLoaded(87), 1);
    EXPECT_EQ(manager->motionPool->IsSlotLoaded(88), 1);
    // The sample motions are real: slot 87's bone and camera motions run for their stored, shortened
    // length; slot 88's second-format motion for its 60 frames at 30 a second.
    const SMotionSlot* bones = manager->motionPool->GetSlot(87);
    ASSERT_EQ(bones->motionCount, 2);
    ASSERT_NE(bones->entries[0].motion, nullptr);
    EXPECT_EQ(bones->entries[0].time, 1.0f - 1.1920929e-5f);
    const auto* camera = static_cast<const zuno::CMotionData*>(bones->entries[1].motion);
    ASSERT_NE(camera, nullptr);
    zuno::S_VECTOR4 eye{};
    zuno::S_VECTOR4 target{};
    float roll = 0.0f;
    float lens = 0.0f;
    float extra = -1.0f;
    camera->SampleCameraMotion(&eye, &target, &roll, &lens, &extra, 1.0f);
    EXPECT_FLOAT_EQ(eye.x, 0.0f);
    EXPECT_FLOAT_EQ(lens, 0.8f);
    EXPECT_EQ(extra, -1.0f);
    const SMotionSlot* second = manager->motionPool->GetSlot(88);
    ASSERT_EQ(second->motionCount, 1);
    ASSERT_NE(second->entries[0].motion, nullptr);
    EXPECT_FLOAT_EQ(second->entries[0].time, 2.0f);
    // The shared rows; 635 is never requested, and 641 depends on the battle's stage.
    for (std::int32_t row = 628; row <= 640; ++row) {
        SCOPED_TRACE(row);
        const bool requested = row != 635;
        EXPECT_EQ(manager->modelPool->IsSlotLoaded(row), requested ? 1 : 0);
        EXPECT_EQ(manager->texturePool->IsSlotLoaded(manager->ResolveTextureSlot(row, 0)), requested ? 1 : 0);
        // The sample models are real: a skeleton, buffers on the device, named mesh groups.
        if (!requested) continue;
        const SModelSlot* slot = manager->modelPool->GetSlot(row);
        ASSERT_NE(slot->models, nullptr);
        const zuno::CModelData* model = slot->models[0];
        ASSERT_NE(model, nullptr);
        ASSERT_NE(model->meshGroups, nullptr);
        // The prop row holds the prop model, without cloth; the others the cloth model.
        if (row == content::kSamplePropModelRow) {
            EXPECT_EQ(model->ponytails, nullptr);
            ASSERT_NE(model->vertexBuffers, nullptr);
            continue;
        }
        // Three body bones, the ponytail's chain of four, the skinned sheet's six point bones, idle bones
        // up to the swing run and the run itself.
        EXPECT_EQ(model->meshGroups->ListGroup(0, 0)->skeleton->boneCount,
                  content::SSampleSwingRun::kFirstBone + content::SSampleSwingRun::kBones);
        EXPECT_NE(model->ponytails, nullptr);
        EXPECT_NE(model->skinnedCloths, nullptr);
        ASSERT_NE(model->vertexBuffers, nullptr);
        EXPECT_NE((*model->vertexBuffers)[0].stream, nullptr);
        EXPECT_EQ(model->firstMaterialFlags & 1, 1u);
    }

    // Releasing the session leaves no buffer, declaration or texture of it on the device, and the battle's
    // slots and pool empty.
    manager->ReleaseSession();
    EXPECT_EQ(d3d9::GetLiveObjects().size(), deviceObjects);
    EXPECT_EQ(GetBattleManager(), nullptr);
    for (int slot : {kModelSlotPoolSlot, kStageQuadtreeSlot, kAttackInstancePoolSlot, kHitRecordListsSlot,
                     kCameraDirectorSlot, kUnitManagerSlot, kPropPoolSlot})
        EXPECT_EQ(BattleManagerTable[slot], nullptr) << slot;
    EXPECT_EQ(GetPool(8)->BytesInUse(), battleBytes);
}

TEST_F(SampleBattleLoadTest, StepFiveCreatesTheSampleStageAndStepElevenFinishesIt) {
    CGameSessionParam builder;
    builder.Reset();
    builder.words[CGameSessionParam::kRequestStage] = 0;
    ASSERT_NE(CreateBattleSetupBuilder(builder), nullptr);
    const std::int32_t before[3] = {GetPool(6)->BytesInUse(), GetPool(7)->BytesInUse(),
                                    GetPool(8)->BytesInUse()};
    BeginSession(CGameSessionParam::kBattleLoadSteps);
    for (int step = 0; step < LoadStepLists[0].count; ++step) {
        SCOPED_TRACE(step);
        S_BACK_READ_ARGS block = StepBlock(step);
        ASSERT_EQ(LoadStepLists[0].steps[step](&block), 1);
        const CStageManager* stage = GetStageManager();
        EXPECT_EQ(stage != nullptr, step >= 5);
        if (stage == nullptr) continue;
        // The loader lives from the set-up to the finishing step.
        EXPECT_EQ(stage->loader != nullptr, step < 11);
        if (step != 5 && step != 11) continue;
        // The sample main data's grids are in place.
        ASSERT_NE(stage->areaGrid, nullptr);
        EXPECT_EQ(stage->areaGrid->width, 40);
        ASSERT_NE(stage->navigationGrid, nullptr);
        EXPECT_EQ(stage->navigationGrid->width, 8);
        EXPECT_EQ(stage->navigationGrid->height, 8);
        EXPECT_EQ(stage->navigationGrid->cellCount, 64u);
        EXPECT_TRUE(stage->navigationGrid->AreTablesCurrent());
        EXPECT_NE(stage->heightGrid, nullptr);
        EXPECT_NE(stage->linkTable, nullptr);
        ASSERT_NE(stage->stageObject, nullptr);
        EXPECT_EQ(stage->stageObject->views[0] != nullptr, step == 11);
        // Section 5's lists, the shape library and the base file's model block; the streamed level-0 and
        // level-1 models arrive in the finishing step, level 1 standing for the levels between, the last
        // level taking a private clone with its render keys (two sub-meshes each).
        const CStageObjectLists* lists = stage->stageObject->context.objectLists;
        ASSERT_NE(lists, nullptr);
        EXPECT_EQ(lists->groupCount, 8u) << "the one-mesh groups and the gate's";
        EXPECT_EQ(lists->nodeCount, 10u);
        ASSERT_EQ(lists->modelCount, 1u);
        EXPECT_NE(lists->FindEntry7(1), nullptr);
        EXPECT_EQ(lists->slots[0].model != nullptr, step == 11);
        EXPECT_EQ(lists->slots[0].keyCount, step == 11 ? 2u : 0u) << "the model's two sub-meshes";
        EXPECT_EQ(lists->modelBoundsA[0].chain[1] == &lists->slots[1], step == 11);
        EXPECT_EQ(lists->modelBoundsA[0].chain[2] == &lists->slots[1], step == 11);
        EXPECT_EQ(lists->modelBoundsA[0].chain[3] == &lists->slots[3], step == 11);
        EXPECT_EQ(lists->slots[3].keyCount, step == 11 ? 2u : 0u);
        ASSERT_NE(stage->shapeLibrary, nullptr);
        EXPECT_EQ(stage->shapeLibrary->counts[0], 1);
        ASSERT_NE(stage->stageObject->modelBlock, nullptr);
        EXPECT_EQ(stage->stageObject->modelBlock->types.count, 9u);
        // The map objects: the mission's two placed objects and the base's flag display in the run-time
        // slots, the crate in its cell, the wall, the door, the lever and the camera zone.
        const CMapObjectTable* table = stage->stageObject->context.mapObjectTable;
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->objectCount, 11);
        EXPECT_EQ(table->runtimeCount, 2u);
        EXPECT_NE(dynamic_cast<const CPlacedMapObject*>(table->objects[0]), nullptr);
        EXPECT_NE(dynamic_cast<const CPlacedMapObject*>(table->objects[1]), nullptr);
        EXPECT_EQ(table->objects[2]->type, 41);
        EXPECT_EQ(table->objects[2]->GetWorldPosition()[0], 3750.0f);
        const CMapObjectTable::SCellObjects crate = table->GetCellObjects(2, 2);
        EXPECT_EQ(std::vector<std::uint16_t>(crate.first, crate.end), std::vector<std::uint16_t>{3});
        // The gimmick event table's two kinds, and the door alone with a controller.
        const CGimmickEventManager* gimmicks = GetGimmickEventManager();
        ASSERT_NE(gimmicks, nullptr);
        EXPECT_EQ(gimmicks->kindCount, 2u);
        ASSERT_EQ(gimmicks->GetControllerCount(), 1u);
        const CMapObject* door = gimmicks->GetController(0)->GetMapObject();
        ASSERT_NE(door, nullptr);
        EXPECT_EQ(door->gimmickId, 0);
        EXPECT_EQ(door->GetWorldPosition()[0], content::SSampleStage::kDoor[0]);
    }
    // The frame block's query record describes the stage.
    const auto* query = reinterpret_cast<const StageQueryContext*>(
        reinterpret_cast<const std::uint8_t*>(&manager->sessionFrame) + 1024);
    EXPECT_EQ(query->areaGrid, GetStageManager()->areaGrid);
    EXPECT_EQ(query->cellScale, CAreaGrid::kCellScale);
    // So does the head of each quadtree half's pass record.
    for (const QuadtreeHalf& half : GetBattleManager()->stageQuadtree->halves)
        EXPECT_EQ(half.passRecord->stageQuery.areaGrid, GetStageManager()->areaGrid);

    manager->ReleaseSession();
    EXPECT_EQ(GetStageManager(), nullptr);
    // The release leaves nothing of the stage behind (the session's own blocks go with it too).
    EXPECT_LE(GetPool(6)->BytesInUse(), before[0]);
    EXPECT_LE(GetPool(7)->BytesInUse(), before[1]);
    EXPECT_LE(GetPool(8)->BytesInUse(), before[2]);
}

// The sample stage has water: step 13 builds its sea from the stage's region file and reads its colour file,
// which must be whole.
class SampleWaterLoadTest : public SampleBattleLoadTest {
protected:
    void RunStep13() {
        CGameSessionParam builder;
        builder.Reset();
        builder.words[CGameSessionParam::kRequestStage] = 0;
        ASSERT_NE(CreateBattleSetupBuilder(builder), nullptr);
        BeginSession(CGameSessionParam::kBattleLoadSteps);
        for (int step = 0; step < LoadStepLists[0].count; ++step) {
            S_BACK_READ_ARGS block = StepBlock(step);
            ASSERT_EQ(LoadStepLists[0].steps[step](&block), 1) << step;
        }
        S_BACK_READ_ARGS block = StepBlock(13);
        result = LoadStepLists[1].steps[13 - 12](&block);
    }

    std::int32_t result = -1;
};

TEST_F(SampleWaterLoadTest, StepThirteenBuildsTheSeaAndTakesTheStagesColours) {
    RunStep13();
    ASSERT_EQ(result, 1);
    CStageEnvironment* environment = GetStageEnvironment();
    ASSERT_NE(environment, nullptr);
    EXPECT_NE(environment->skyShader, nullptr);
    ASSERT_NE(environment->ocean, nullptr);
    EXPECT_EQ(environment->waterColourA.x, content::kSampleWaterColourA[0]);
    EXPECT_EQ(environment->waterColourB.z, content::kSampleWaterColourB[2]);
    const float seaX = static_cast<float>(content::kSampleSea.minX) + 1.0f;
    EXPECT_EQ(environment->GetWaterHeightAt({seaX, 0.0f, 1.0f, 1.0f}), 10.0f) << "over the sea";
    EXPECT_EQ(environment->GetWaterHeightAt({1.0f, 0.0f, 1.0f, 1.0f}), -3.4028235e38f) << "on the field";
    manager->ReleaseSession();
    EXPECT_EQ(GetStageEnvironment(), nullptr);
}

class SampleBadColourLoadTest : public SampleWaterLoadTest {
protected:
    SampleBadColourLoadTest() {
        std::vector<std::uint8_t> cut =
            content::WriteWaterColourFile(content::kSampleWaterColourA, content::kSampleWaterColourB);
        cut.pop_back();
        extraFiles[SWaterColourFileLayout::kFirstFile] = {cut};
    }
};

TEST_F(SampleBadColourLoadTest, ACutColourFileFailsStepThirteen) {
    RunStep13();
    EXPECT_EQ(result, 0);
    manager->ReleaseSession();
}

TEST_F(SampleBattleLoadTest, CharacterImagesFillTheHandedInPairOnce) {
    ASSERT_NE(manager->database, nullptr);

    // Without a pair handed in nothing loads.
    manager->database->LoadCharacterImages(116);

    SCharacterImagePair pair;
    manager->characterImages[116] = &pair;
    manager->database->LoadCharacterImages(116);
    ASSERT_NE(pair.images[0], nullptr);
    ASSERT_NE(pair.images[1], nullptr);
    zuno::CDX9TexContext* const first[2] = {pair.images[0], pair.images[1]};
    // A filled pair is left as it is.
    manager->database->LoadCharacterImages(116);
    EXPECT_EQ(pair.images[0], first[0]);
    EXPECT_EQ(pair.images[1], first[1]);

    manager->characterImages[116] = nullptr;
    for (zuno::CDX9TexContext* image : first) image->Release();
}

// The background job fills every pair the manager holds and passes the characters it holds none for.
TEST_F(SampleBattleLoadTest, TheImageJobFillsEveryHandedInPair) {
    ASSERT_NE(manager->database, nullptr);
    SCharacterImagePair* held[CGameSystemManager::kCharacterImageKinds] = {};
    std::copy(std::begin(manager->characterImages), std::end(manager->characterImages), held);
    for (SCharacterImagePair*& slot : manager->characterImages) slot = nullptr;
    SCharacterImagePair pair;
    manager->characterImages[116] = &pair;
    EXPECT_EQ(LoadAllCharacterImagesJob(nullptr), 1);
    ASSERT_NE(pair.images[0], nullptr);
    ASSERT_NE(pair.images[1], nullptr);
    for (zuno::CDX9TexContext* image : pair.images) image->Release();
    std::copy(std::begin(held), std::end(held), manager->characterImages);
}

// A resumed battle replays a noted character change without its images, though the request asked for them;
// the same request run as a job loads them.
TEST_F(SampleBattleLoadTest, AReplayedCharacterChangeSkipsItsImages) {
    CGameSessionParam builder;
    builder.Reset();
    builder.words[CGameSessionParam::kRequestStage] = 0;
    ASSERT_NE(CreateBattleSetupBuilder(builder), nullptr);
    BeginSession(CGameSessionParam::kBattleLoadSteps);
    for (int list = 0; list < kLoadStepListCount; ++list) ASSERT_EQ(RunLoadSteps(list, 1), 1) << list;
    ASSERT_EQ(manager->characterPool->IsSlotLoaded(116), 1);
    SCharacterImagePair pair;
    manager->characterImages[116] = &pair;

    CBattleProgress& battle = GetProgressRecord()->battle;
    const std::uint32_t change[10] = {0, 6, 999, 0, 0, 0, 0, 0, 0, 0};
    std::memcpy(battle.jobRequests[0], change, sizeof(change));
    battle.jobRequestCount = 1;
    BeginSession(CGameSessionParam::kBattleLoadSteps, 1);
    S_BACK_READ_ARGS replay = StepBlock(29);
    EXPECT_EQ(LoadStepLists[1].steps[29 - 12](&replay), 1);
    EXPECT_EQ(pair.images[0], nullptr);
    EXPECT_EQ(pair.images[1], nullptr);

    S_BACK_READ_ARGS job = {};
    std::copy(std::begin(change), std::end(change), job.words);
    BackgroundJobKinds[0](&job);
    EXPECT_NE(pair.images[0], nullptr);
    EXPECT_NE(pair.images[1], nullptr);
    manager->characterImages[116] = nullptr;
    for (zuno::CDX9TexContext* image : pair.images) {
        if (image != nullptr) image->Release();
    }
}

}  // namespace

TEST_F(LoadStepsTest, PlayerViewsTakeTheLayoutPairOfTheViewLayoutAndTheStageTable) {
    const std::uint32_t saved = SystemSettings.values[kSettingResolution];
    SystemSettings.values[kSettingResolution] = 3;
    BeginSession(CGameSessionParam::kBattleLoadSteps);
    S_BACK_READ_ARGS block = StepBlock(0);
    ASSERT_EQ(LoadStepLists[0].steps[0](&block), 1);
    manager->sessionParams[CGameSessionParam::kViewLayout] = 3;
    block = StepBlock(1);
    ASSERT_EQ(LoadStepLists[0].steps[1](&block), 1);
    SystemSettings.values[kSettingResolution] = saved;
    // The upper and the lower quarter-size views of a 1280 x 720 back buffer.
    const GameViewport& upper = manager->playerViews[0].viewport;
    const GameViewport& lower = manager->playerViews[1].viewport;
    EXPECT_EQ(std::vector<std::int32_t>({upper.width, upper.height, upper.x, upper.y}),
              std::vector<std::int32_t>({640, 360, 160, 0}));
    EXPECT_EQ(std::vector<std::int32_t>({lower.width, lower.height, lower.x, lower.y}),
              std::vector<std::int32_t>({640, 360, 480, 360}));
    for (const CPlayerViewController& view : manager->playerViews) {
        EXPECT_EQ(view.presetTable, manager->stageTable);
        EXPECT_NE(view.lightSets[5], nullptr);
    }
}
