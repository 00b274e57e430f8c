/*
 * Runs single battle frames of the stage frame driver against real partner objects and checks what
 * each frame leaves behind in them. A test makes the partners it needs, writes the inputs into
 * shared state such as the application's pause flag, the progress record's flags and the battle's
 * time scale, then calls Update() or Draw() and reads the results back. The table-driven tests
 * write their inputs again for each row, because a frame changes several of them. Partners must
 * exist before the frame that uses them, and pointers to a test's local objects are taken out
 * again before the shared teardown frees their holders.
 */
#include "game/battle/stage_frame_driver.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <iterator>
#include <string>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_window.h"
#include "app/application.h"
#include "app/game_object.h"
#include "spine/game_system_manager.h"
#include "app/memory_pools.h"
#include "game/battle/battle_hud_words.h"
#include "game/battle/battle_manager.h"
#include "game/battle/battle_mission.h"
#include "game/battle/close_up_view.h"
#include "game/camera/camera_director.h"
#include "game/camera/effect_manager.h"
#include "game/camera/unit_model.h"
#include "game/data/character_resource_loader.h"
#include "game/data/battle_progress.h"
#include "game/data/progress_record.h"
#include "game/render/character_material_setup.h"
#include "game/render/model_draw_manager.h"
#include "game/render/model_instance.h"
#include "game/render/post_effect_controller.h"
#include "tests/support/bare_post_effects.h"
#include "game/render/screen_target_pool.h"
#include "game/roster/battle_roster.h"
#include "game/seams/seam_log.h"
#include "game/sound/sound_system.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/render/shader_state_manager.h"
#include "engine/render/shader_param_setters.h"
#include "engine/render/shader_parameter_table.h"
#include "engine/scene/model_object.h"
#include "engine/scene/model_object_channel.h"
#include "engine/scene/scene.h"
#include "engine/scene/scene_context.h"
#include "game/stage/ocean_surface.h"
#include "game/stage/scene_render_settings.h"
#include "game/stage/stage_environment.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_object.h"
#include "game/stage/stage_scene_builder.h"
#include "game/unit/unit.h"
#include "sound/core/pavo_device_core.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/ui_fixture.h"
#include "tools/content/sample_shaders.h"
#include "tools/content/sample_stage.h"
#include "tools/content/sample_terrain.h"
#include "tools/content/stage_param_writer.h"
#include "draw2d/command_buffer_2d.h"
#include "draw2d/tagged_pool.h"

namespace {

using Strings = std::vector<std::string>;

// The step in seconds that SetUp() puts into the application. Expected values derive from it: a
// time scale of 0.25 gives a scaled step of 0.02 * 0.25 = 0.005.
constexpr float kStep = 0.02f;

// Holds the driver under test and the heaps its partners are made from. SetUp() makes just the
// progress record and the driver; battle, roster, effects and target pool are left to the tests,
// so that a frame can also be run with few partners. TearDown() releases the whole set whatever a
// test made.
class StageFrameDriverTest : public CUiFixture {
protected:
    void SetUp() override {
        CUiFixture::SetUp();
        // A fatal assertion in the base SetUp() returns from that function alone, so the failure
        // has to be tested here before its pools are used.
        if (HasFatalFailure()) return;
        // The driver reads the progress flags from this global record. One that already exists is
        // kept; otherwise it is made from recordHeap, apart from the battle's heap.
        if (GetProgressRecord() == nullptr) {
            ASSERT_EQ(CProgressRecord::Create(&recordHeap), 1);
        }
        driver = CreateStageFrameDriver(GetPool(1));
        ASSERT_NE(driver, nullptr);
        // The application outlives the test, so its step is remembered here and put back first
        // thing in TearDown().
        savedStep = GetApplication().stepSeconds;
        GetApplication().stepSeconds = kStep;
        TakeSeamCalls();
    }

    // Undoes the global state first, then releases the driver before the environment, effects,
    // models, roster and battle that its frames work on. Tests make different subsets of these
    // partners, yet the same list of releases runs for each test.
    void TearDown() override {
        GetApplication().stepSeconds = savedStep;
        BattleHudWords = {};
        GetApplication().pauseFlag = 0;
        ReleaseStageFrameDriver();
        ReleaseStageEnvironment();
        // Destroys the post effects while the managers below still exist. On an optional that was
        // not filled, reset() does nothing, so tests without MakePartners() pass through here too.
        postEffects.reset();
        ReleaseEffectManager();
        ReleaseCharacterMaterialSetup();
        ReleaseModelDrawManager();
        ReleaseBattleRoster();
        ReleaseGameSystemManager();
        FreeBattleManager();
        ReleaseTaggedPools();
        // The record may come from recordHeap, a member of this fixture, so it has to be destroyed
        // here, before the fixture's own members are.
        if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
        TakeSeamCalls();
        CUiFixture::TearDown();
    }

    // Makes a battle whose manager and creation parameters both use the fixture's heap; the
    // parameters not set here keep their defaults. Callers compare the result with null before
    // they use it, and TearDown() frees the battle.
    CBattleManager* MakeBattle(std::int32_t players) {
        BattleCreateParams params;
        params.allocator = &heap;
        params.playerCount = players;
        return CreateBattleManager(&heap, params);
    }

    // The battle and the least partners a frame calls, with the effects loaded.
    void MakePartners() {
        // A failed assertion in this helper ends the helper but not the test that called it. That
        // is why callers look at HasFatalFailure() afterwards.
        CGameSystemManager* system = CreateGameSystemManager(GetPool(1));
        ASSERT_NE(system, nullptr);
        // This value alone leaves the draw preset at 0; the preset test below shows that 0x28,
        // which adds bit 0x20, selects preset 2.
        system->sessionFlags = 0x8;
        ASSERT_NE(MakeBattle(1), nullptr);
        CBattleRoster::Create(GetPool(1));
        ASSERT_NE(GetBattleRoster(), nullptr);
        models = CreateModelDrawManager(GetPool(1));
        ASSERT_NE(models, nullptr);
        ASSERT_NE(CreateCharacterMaterialSetup(GetPool(1)), nullptr);
        ASSERT_NE(CreateEffectManager(GetPool(1)), nullptr);
        // The optional puts off building the post effects until this point, so tests that do not
        // call MakePartners() run their frames without them.
        postEffects.emplace();
        environment = CreateStageEnvironment(GetPool(1), GetPool(1), 0, 0);
        ASSERT_NE(environment, nullptr);
    }

    // The pool needs two steps, the object and then its Create(). Begin() takes its target set
    // from here and returns 0 as long as there is no pool, so tests that begin a battle call this
    // first.
    void MakeTargetPool() {
        TagTargetPool = NewGameObject<CTaggedPool>(GetPool(1), kTagTargetFill, GetPool(1));
        ASSERT_NE(TagTargetPool, nullptr);
        ASSERT_TRUE(TagTargetPool->Create(GetPool(1)));
    }

    // The driver's own steps: the calls of the battle manager's timers, unit and attack passes are the battle
    // frame tests' concern.
    static Strings Names() {
        // Built once, as a function static. Calls whose names are in the set are left out; the
        // others keep the order in which they were logged.
        static const std::set<std::string> passSteps = {"UpdateAttackList"};
        Strings names;
        for (const SSeamCall& call : TakeSeamCalls())
            if (passSteps.count(call.name) == 0) names.emplace_back(call.name);
        return names;
    }

    // These three pointers are plain references to objects that the Release calls in TearDown()
    // give back; nothing is deleted through them.
    CStageFrameDriver* driver = nullptr;
    CModelDrawManager* models = nullptr;
    CStageEnvironment* environment = nullptr;
    float savedStep = 0.0f;
    std::optional<CBarePostEffects> postEffects;
    // Both allocators are members, so they live until the fixture is destroyed, which is after
    // TearDown() has released what was allocated from them.
    CFailingAllocator heap{64 << 20};
    CFailingAllocator recordHeap{1 << 20};
};

// The fade colour keeps its alpha in the top byte: 0x80112233 gives 0x80, or 128. The shift is on
// an unsigned value, so zeros move in and no mask is needed.
std::uint32_t Alpha(const CStageFrameDriver& driver) {
    return driver.fadeColour >> 24;
}

// The time scale is 0.25 in each row, and the timer decides whether it counts: at 0 the full step
// of 0.02 is used, at 1 the step becomes 0.005. Pause and freeze win over a running slow-down and
// give 0, and with the second-player flag the slow-down is ignored.
TEST_F(StageFrameDriverTest, TheScaledStepStopsWhilePausedOrFrozenAndFollowsTheTimeScale) {
    CBattleManager* battle = MakeBattle(1);
    ASSERT_NE(battle, nullptr);
    struct {
        const char* what;
        bool paused;
        std::int32_t frozen;
        float scaleTimer;
        std::uint32_t progress;
        float scaled;
    } cases[] = {
        {"running", false, 0, 0.0f, 0, kStep},
        {"paused", true, 0, 0.0f, 0, 0.0f},
        {"frozen behind the title card", false, 1, 0.0f, 0, 0.0f},
        {"paused during a slow-down", true, 0, 1.0f, 0, 0.0f},
        {"slow-down", false, 0, 1.0f, 0, kStep * 0.25f},
        {"slow-down with a second player", false, 0, 1.0f, kProgressFlagSecondPlayer, kStep},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GetApplication().pauseFlag = c.paused ? 1 : 0;
        driver->stepFrozen = c.frozen;
        // Scale and timer are written again for each row, since a frame steps the battle's timers
        // and may end a slow-down, which would carry over into the next row.
        battle->timeScale = 0.25f;
        battle->timeScaleTimer = c.scaleTimer;
        GetProgressRecord()->battle.progressFlags = c.progress;
        driver->Update();
        // The real step is expected to stay at 0.02 in each row, the paused and frozen ones
        // included; just the scaled step reacts.
        EXPECT_FLOAT_EQ(driver->realStep, kStep);
        EXPECT_FLOAT_EQ(driver->scaledStep, c.scaled);
    }
}

// Runs one normal and one paused frame on the same partners. Each partner is recognised by a trace
// it leaves, such as a counter, an aged timer or a flipped parity word, and the traces are set
// back between the frames so that the second one can show that a step did not happen.
TEST_F(StageFrameDriverTest, AFrameCallsItsPartnersInOrderAndPausedSkipsTheViewsStep) {
    MakePartners();
    if (HasFatalFailure()) return;
    // The effects' world step shows in its spawn budgets, whose 300-frame period counts every step.
    const auto effectSteps = [] { return GetEffectManager()->spawnBudgets.budgets[4].counter; };
    ASSERT_EQ(models->Setup(&heap), 1);
    // Player 0's camera set runs its frame: left without a request it ends on the follow camera at 128.
    CPlayerCameraSet& cameras = GetBattleManager()->cameraDirector->sets[0];
    // 200 is a marker that differs from the 128 the camera update ends on, so reading 128 after
    // the frame proves that the update ran.
    cameras.priority = 200;
    TakeSeamCalls();
    const float viewTime = GetGameSystemManager()->playerViews[0].runningTime;
    // Starts a slot with time left on it. The view's post effects take time off it during the
    // frame, so a smaller remainder shows that they were stepped.
    postEffects->controller.StartPresetSlot(0, 5);
    const float slotTime = postEffects->controller.slots[0][5].remaining;
    GetEffectManager()->spawnBudgets.Reset();
    const std::uint16_t stepsBefore = effectSteps();
    driver->Update();
    EXPECT_EQ(effectSteps(), stepsBefore + 1);
    EXPECT_LT(postEffects->controller.slots[0][5].remaining, slotTime) << "the view's post effects aged";
    // The view stepped its environment.
    EXPECT_GT(GetGameSystemManager()->playerViews[0].runningTime, viewTime);
    // The roster's phase ran: its unit budget took its first step.
    EXPECT_EQ(GetBattleRoster()->budgetCycleStep, 1u);
    EXPECT_EQ(cameras.priority, 128u);
    // The marker is set again for the paused frame, where it must still read 200 because the
    // cameras are not updated.
    cameras.priority = 200;
    // The motion step flipped the matrix arenas, view 0's passes were opened and ended, the word stack was
    // rewound, and the frame's end flipped the parity word.
    EXPECT_EQ(models->matrixArenas.parity, 1u);
    EXPECT_EQ(models->frameParity, 1u);
    EXPECT_FALSE(models->mainPasses[0].IsOpen());
    EXPECT_GT(models->mainPasses[0].largestKey, 0.0f);
    EXPECT_EQ(models->mainPasses[1].largestKey, 0.0f);
    EXPECT_EQ(models->frameArena.count, 1u);
    // Cleared by hand so that a pass opened in the paused frame would show as a key above 0; the
    // check after that frame expects it to be still 0.
    models->mainPasses[0].largestKey = 0.0f;

    GetApplication().pauseFlag = 1;
    driver->closeUpFullScreen = 1;
    const float pausedViewTime = GetGameSystemManager()->playerViews[0].runningTime;
    driver->Update();
    EXPECT_EQ(GetGameSystemManager()->playerViews[0].runningTime, pausedViewTime);
    // The views, the cameras (a zero step), the scene passes and the effect views (a full-screen close-up)
    // stand still.
    EXPECT_EQ(effectSteps(), stepsBefore + 1);
    EXPECT_EQ(cameras.priority, 200u);
    // The motions still step; no pass is opened and the parity word stands still.
    EXPECT_EQ(models->matrixArenas.parity, 0u);
    EXPECT_EQ(models->mainPasses[0].largestKey, 0.0f);
    EXPECT_EQ(models->frameParity, 1u);
}

// Separates the work that follows the scaled step from the work that follows the real one. Pausing
// and freezing both give a scaled step of 0, but they are not the same: a frozen frame still flips
// the model manager's parity word, a paused one does not.
TEST_F(StageFrameDriverTest, PausedOrFrozenFramesStopTheScaledWorkWhileRealStepWorkGoesOn) {
    MakePartners();
    if (HasFatalFailure()) return;
    zuno::CShaderStateManager* shaders = zuno::CShaderStateManager::CreateInstance(device, GetPool(1));
    ASSERT_NE(shaders, nullptr);
    COceanSurface* ocean = COceanSurface::CreateOceanSurface(device, &heap, 4, 4, 10000.0f, 10000.0f, 100.0f, 1,
                                                             36000.0f, 0, {3, 1});
    ASSERT_NE(ocean, nullptr);
    // The environment just points at the surface made by this test. The pointer is taken out again
    // at the end, before the surface is released, because the environment itself lives on until
    // TearDown().
    environment->ocean = ocean;
    environment->waterColourA = {0.4f, 0.5f, 0.8f, 0.5f};
    environment->waterColourB = {0.1f, 0.2f, 0.3f, 0.5f};
    environment->waterBaseHeight = 10.0f;
    const zuno::S_MODEL_CHANNEL_BUDGET budget = {{64}};
    const zuno::S_MODEL_CHANNEL_DESC desc = {nullptr, 0, 3, 1, 128};
    zuno::CModelObjectChannel* channel = zuno::CreateModelObjectChannel(&budget, nullptr, &desc, &heap);
    ASSERT_NE(channel, nullptr);
    models->modelChannel = channel;
    const zuno::S_MODEL_OBJECT animated;
    struct {
        const char* what;
        std::int32_t paused;
        std::int32_t frozen;
        float scaled;
        bool parityFlips;
    } cases[] = {
        {"running", 0, 0, kStep, true},
        {"paused", 1, 0, 0.0f, false},
        {"frozen", 0, 1, 0.0f, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GetApplication().pauseFlag = c.paused;
        driver->stepFrozen = c.frozen;
        CCloseUpView* closeUp = GetCloseUpView(0);
        *closeUp = CCloseUpView{};
        // The view was reset to its default value just above, so that fadeTime starts from zero in
        // each row and must equal exactly one real step, 0.02, after the frame.
        closeUp->kind = 4;
        closeUp->flags = CCloseUpView::kActive | CCloseUpView::kShown;
        ocean->clock = 0.0;
        ocean->waterHeight = 0.0f;
        // The first component is the clock, the third its period, and the fourth receives the step
        // of the last frame. In the running row the clock goes from 1.0 to 1.02 and the fourth
        // component becomes 0.02; in the other two rows they read 1.0 and 0.
        const zuno::S_VECTOR4 timer = {1.0f, 2.0f, 3600.0f, 0.0f};
        zuno::SetShaderParamFloat4(shaders->drawTable, zuno::kDrawTimer, &timer);
        // Read anew in each row, since the word changes from frame to frame and just the
        // difference across this one frame matters.
        const std::uint32_t parity = models->frameParity;
        // A job recorded before the frame.
        ASSERT_TRUE(channel->BeginJob(&animated));
        channel->CloseJob();
        // Restarts the slot for this row, so the time taken off it is that of a single frame: 0.02
        // when running, nothing when paused or frozen.
        postEffects->controller.StartPresetSlot(0, 5);
        const float slotTime = postEffects->controller.slots[0][5].remaining;
        TakeSeamCalls();
        driver->Update();

        // Stage time, the ocean and the shader clock run on the scaled step.
        EXPECT_FLOAT_EQ(static_cast<float>(ocean->clock), c.scaled);
        // The surface takes the environment's colours and still water height before it steps.
        EXPECT_EQ(ocean->firstWaterColour.z, 0.8f);
        EXPECT_EQ(ocean->secondWaterColour.x, 0.1f);
        EXPECT_EQ(ocean->waterHeight, 10.0f);
        const float* stored = shaders->drawTable->Entry(zuno::kDrawTimer).value.floats;
        EXPECT_FLOAT_EQ(stored[0], 1.0f + c.scaled);
        EXPECT_FLOAT_EQ(stored[3], c.scaled);
        EXPECT_EQ(models->frameParity != parity, c.parityFlips);
        // The close-up's panel runs on the real step, the post effects' slots on the scaled one.
        EXPECT_FLOAT_EQ(closeUp->fadeTime, kStep);
        EXPECT_GT(closeUp->progress, 0.0f);
        EXPECT_FLOAT_EQ(postEffects->controller.slots[0][5].remaining, slotTime - c.scaled);
        // Both flips of the model channel happen every frame: the first hands the recorded job to the
        // worker, the second waits until it ran.
        EXPECT_EQ(channel->lists->lists[0].jobCount.load(), 0u);
        EXPECT_EQ(channel->lists->lists[1].jobCount.load(), 0u);
        EXPECT_EQ(channel->back, &channel->lists->lists[1]) << "two flips leave the lists as they were";
    }
    // The manager would otherwise keep a pointer to a released channel until TearDown() releases
    // the manager.
    models->modelChannel = nullptr;
    channel->Release();
    environment->ocean = nullptr;
    ocean->Release();
    shaders->Release();
}

// The clock starts 0.01 short of its period of 3600, so one step of 0.02 must carry it over:
// 3599.99 + 0.02 - 3600 = 0.01. The first frame runs without the material set-up and must leave
// the clock alone, which shows that the set-up is what steps it.
TEST_F(StageFrameDriverTest, TheCharacterMaterialSetUpStepsTheShaderClockAndWrapsItAtItsPeriod) {
    zuno::CShaderStateManager* shaders = zuno::CShaderStateManager::CreateInstance(device, GetPool(1));
    ASSERT_NE(shaders, nullptr);
    const zuno::S_VECTOR4 timer = {3599.99f, 4.0f, 3600.0f, 0.0f};
    zuno::SetShaderParamFloat4(shaders->drawTable, zuno::kDrawTimer, &timer);
    // Points into the shader table itself, so each later read through it sees what the latest
    // Update() stored there.
    const float* stored = shaders->drawTable->Entry(zuno::kDrawTimer).value.floats;
    driver->Update();
    EXPECT_FLOAT_EQ(stored[0], 3599.99f) << "no material set-up: the clock stands";
    ASSERT_NE(CreateCharacterMaterialSetup(GetPool(1)), nullptr);
    driver->Update();
    // Floats near 3600 are about 0.00024 apart, so the wrapped value carries a rounding error that
    // is large next to 0.01. Hence the wide tolerance instead of a float-equal check.
    EXPECT_NEAR(stored[0], 0.01f, 1e-3f);
    EXPECT_FLOAT_EQ(stored[1], 5.0f);
    EXPECT_FLOAT_EQ(stored[2], 3600.0f);
    shaders->Release();
}

// Checks the order in which the conditions win. The lock gives 9 over everything else set in its
// row; modes 1 and 2 are kept even when a hold or the battle's end would choose another; an event
// hold (4) beats a plain mission hold (3); then comes the battle's end (5). A paired move or a
// running group special leaves 6 in place, 8 stays, and a 6 without either reason falls back to 0.
TEST_F(StageFrameDriverTest, TheHudModeFollowsTheLockTheMissionHoldsAndThePlayers) {
    CBattleManager* battle = MakeBattle(1);
    ASSERT_NE(battle, nullptr);
    CBattleMission* mission = CreateBattleMission(&heap, &heap);
    ASSERT_NE(mission, nullptr);
    CUnit unit;
    struct {
        const char* what;
        std::uint32_t current;
        std::uint32_t progress;
        std::uint8_t hold;
        std::uint8_t eventHold;
        std::uint32_t battleState;
        std::uint8_t paired;
        std::int32_t groupSpecial;
        std::uint32_t mode;
    } cases[] = {
        {"locked", 3, kProgressFlagLocked, 1, 1, 0, 0, CGroupSpecial::kIdle, 9},
        {"kept 1", 1, 0, 1, 0, 0, 0, CGroupSpecial::kIdle, 1},
        {"kept 2", 2, 0, 0, 0, CBattleManager::kStateFlag40, 0, CGroupSpecial::kIdle, 2},
        {"event hold", 0, 0, 1, 1, 0, 0, CGroupSpecial::kIdle, 4},
        {"mission hold", 0, 0, 1, 0, 0, 0, CGroupSpecial::kIdle, 3},
        {"battle end", 0, 0, 0, 0, CBattleManager::kStateFlag40, 0, CGroupSpecial::kIdle, 5},
        {"paired move", 6, 0, 0, 0, 0, 1, CGroupSpecial::kIdle, 6},
        {"group special", 6, 0, 0, 0, 0, 0, CGroupSpecial::kRunning, 6},
        {"8 stays", 8, 0, 0, 0, 0, 0, CGroupSpecial::kIdle, 8},
        {"back to the full HUD", 6, 0, 0, 0, 0, 0, CGroupSpecial::kIdle, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CProgressRecord* record = GetProgressRecord();
        // The mode is both input and result: the frame reads the current one to decide whether it
        // may be kept, then writes the new one to the same field.
        record->hudMode = c.current;
        record->battle.progressFlags = c.progress;
        mission->handlersPaused = c.hold;
        mission->eventCameraActive = c.eventHold;
        battle->stateFlags = c.battleState;
        unit.pairedRole = c.paired;
        battle->playerUnit[0] = &unit;
        battle->groupSpecial.state[0] = c.groupSpecial;
        // Paused: the mission neither runs nor clears its event hold.
        GetApplication().pauseFlag = 1;
        driver->Update();
        EXPECT_EQ(record->hudMode, c.mode);
    }
    battle->playerUnit[0] = nullptr;
    DestroyBattleMission();
}

// Both rows start with a slow-down that has 5 seconds left, so one frame of 0.02 cannot end it by
// running out. With the event hold the scale is back at 1 and the timer is negative after that one
// frame; without it the scale is still 0.25.
TEST_F(StageFrameDriverTest, AnEventHoldOfTheMissionEndsASlowDownAtOnce) {
    ASSERT_NE(CreateGameSystemManager(GetPool(1)), nullptr);
    CBattleManager* battle = MakeBattle(1);
    ASSERT_NE(battle, nullptr);
    CBattleMission* mission = CreateBattleMission(&heap, &heap);
    ASSERT_NE(mission, nullptr);
    for (const std::uint8_t hold : {0, 1}) {
        SCOPED_TRACE(static_cast<int>(hold));
        battle->timeScale = 0.25f;
        battle->timeScaleTimer = 5.0f;
        mission->eventCameraActive = hold;
        driver->Update();
        EXPECT_FLOAT_EQ(battle->timeScale, hold != 0 ? 1.0f : 0.25f);
        EXPECT_EQ(battle->timeScaleTimer < 0.0f, hold != 0);
    }
    DestroyBattleMission();
}

TEST_F(StageFrameDriverTest, TheRunningMissionsClockTakesTheScaledStep) {
    CBattleManager* battle = MakeBattle(1);
    ASSERT_NE(battle, nullptr);
    CBattleMission* mission = CreateBattleMission(&heap, &heap);
    ASSERT_NE(mission, nullptr);
    // Group 0 with the battle clock, and a branch header without conditions that every pass looks at, so
    // that the group stays active.
    CGroupTimer clock;
    // A timer in this state adds the step to its value. As timer 0 of the group it is what
    // GetBattleClock() reads back in the loop below.
    clock.state = CGroupTimer::kCountingUp;
    CMissionEvent header;
    header.flags = kEventFlagBranchHeader;
    CMissionEvent* events[1] = {&header};
    CMissionEventGroup group;
    group.events = events;
    group.eventCount = 1;
    group.timers[0] = &clock;
    group.timerCount = 1;
    group.groupFlags = CMissionEventGroup::kFlagActive;
    ASSERT_EQ(mission->AddEventGroup(&group), 1);
    // Decided already: the clock runs on without a time limit ending the battle.
    GetProgressRecord()->battle.progressFlags = kProgressFlagDecided;
    struct {
        const char* what;
        std::int32_t frozen;
        float scaleTimer;
        float clock;
    } cases[] = {
        {"running", 0, 0.0f, kStep},
        {"slow-down", 0, 1.0f, kStep * 0.25f},
        {"frozen behind the title card", 1, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        mission->state = CBattleMission::kStateRunning;
        // Starting from 0 makes the clock after one frame equal to the scaled step itself: 0.02
        // running, 0.005 in the slow-down and 0 when frozen.
        clock.value = 0.0f;
        driver->stepFrozen = c.frozen;
        battle->timeScale = 0.25f;
        battle->timeScaleTimer = c.scaleTimer;
        driver->Update();
        EXPECT_FLOAT_EQ(mission->GetBattleClock(), c.clock);
    }
    // The group refers to objects on this function's stack. Pointers and counts are cleared
    // together, and the mission's group count after them, so that neither the group's nor the
    // mission's destruction goes through them.
    group.events = nullptr;
    group.eventCount = 0;
    group.timers[0] = nullptr;
    group.timerCount = 0;
    mission->eventGroupCount = 0;
    DestroyBattleMission();
}

// The camera looks along +z from (0, 10, 0) to (0, 10, 100). Behind a unit at (500, 0, 500) the
// listener therefore belongs at z = 500 - 30 = 470, with the unit's height of 0 and not the eye's
// 10. Without a unit, or with a path camera, it stays at the eye.
TEST_F(StageFrameDriverTest, TheListenerStandsBehindTheFollowedUnitUnlessHeld) {
    CGameSystemManager* system = CreateGameSystemManager(GetPool(1));
    ASSERT_NE(system, nullptr);
    CBattleManager* battle = MakeBattle(1);
    ASSERT_NE(battle, nullptr);
    CPlayerViewController& view = system->playerViews[0];
    CUnit unit;
    unit.position = {500.0f, 0.0f, 500.0f, 1.0f};
    struct {
        const char* what;
        bool follows;
        ECameraMode cameraMode;
        std::uint32_t hold;
        zuno::S_VECTOR4 position;
    } cases[] = {
        {"at the eye without a unit", false, kCameraModeFollow, 0, {0.0f, 10.0f, 0.0f, 0.0f}},
        // 30 units back along the line of sight, from the unit.
        {"behind the unit", true, kCameraModeFollow, 0, {500.0f, 0.0f, 470.0f, 0.0f}},
        {"a path camera keeps the eye", true, kCameraModePath, 0, {0.0f, 10.0f, 0.0f, 0.0f}},
        {"held", true, kCameraModeFollow, CGameSystemManager::kStateHold, {-1.0f, -1.0f, -1.0f, 0.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        view.currentCamera.camera.eye = {0.0f, 10.0f, 0.0f, 1.0f};
        view.currentCamera.camera.target = {0.0f, 10.0f, 100.0f, 1.0f};
        view.focusUnit = c.follows ? &unit : nullptr;
        // The player's camera set is looked up through cameraSet[0] rather than taken as set 0, so
        // the mode is written to the set that this player really uses.
        CPlayerCameraSet& cameras = battle->cameraDirector->sets[battle->cameraSet[0]];
        cameras.mode = c.cameraMode;
        // A path that plays on keeps its mode through the frame's camera update.
        cameras.pathCamera.phase = CPathCamera::kPhasePlaying;
        cameras.pathCamera.duration = 100.0f;
        cameras.pathCamera.clock = 0.0f;
        system->stateFlags = c.hold;
        // A position that no other row expects. In the held row the listener must still be there
        // after the frame, which proves that the frame left it alone; in the other rows it must
        // have moved away.
        const float away[3] = {-1.0f, -1.0f, -1.0f};
        const float front[3] = {1.0f, 0.0f, 0.0f};
        const float up[3] = {0.0f, 1.0f, 0.0f};
        CSoundSystem::SetListener(away, front, up);
        driver->Update();
        const PavoListener& listener = CSoundSystem::GetListener();
        EXPECT_FLOAT_EQ(listener.position.x, c.position.x);
        EXPECT_FLOAT_EQ(listener.position.y, c.position.y);
        EXPECT_FLOAT_EQ(listener.position.z, c.position.z);
        // It looks from the eye toward the target.
        if (c.hold == 0) {
            EXPECT_FLOAT_EQ(listener.front.x, 0.0f);
            EXPECT_GT(listener.front.z, 0.0f);
        }
    }
    // The view controller belongs to the game system manager, which lives until TearDown(), while
    // the unit ends with this function.
    view.focusUnit = nullptr;
}

// Preset 1 is taken from the driver and wins even over a playing event scene and the session flag
// together. Otherwise either of those two gives preset 2, and without them it is 0. A driver
// preset of 2 is not passed on: the last row expects 0.
TEST_F(StageFrameDriverTest, TheDrawPresetComesFromTheDriverTheEventSceneOrTheSession) {
    MakePartners();
    if (HasFatalFailure()) return;
    CBattleManager* battle = GetBattleManager();
    CGameSystemManager* system = GetGameSystemManager();
    struct {
        const char* what;
        std::int32_t drawPreset;
        std::int32_t eventState;
        std::uint32_t sessionFlags;
        std::int32_t preset;
    } cases[] = {
        {"plain", 0, 0, 0x8, 0},
        {"the driver's preset", 1, CEventScene::kStatePlaying, 0x28, 1},
        {"a playing event scene", 0, CEventScene::kStatePlaying, 0x8, 2},
        {"the session's flag", 0, 0, 0x28, 2},
        {"the driver's other presets", 2, 0, 0x8, 0},
    };
    // A prop whose visibility fade is below 1: mode 0 starts its fade-in, mode 2 skips props, mode 1 leaves
    // the passes empty without looking at any instance (its draw words are not even applied).
    ASSERT_EQ(models->Setup(&heap), 1);
    CModelInstance* prop = nullptr;
    models->instancePool.Acquire(&prop);
    ASSERT_NE(prop, nullptr);
    prop->ResetForUse();
    models->motionObjectPool.Acquire(&prop->parts[0]);
    ASSERT_NE(prop->parts[0], nullptr);
    prop->partCount = 1;
    prop->stateFlags = CModelInstance::kStateProp;
    driver->Update();  // the prop's first matrix block
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        driver->drawPreset = c.drawPreset;
        battle->eventScene.loadState = c.eventState;
        system->sessionFlags = c.sessionFlags;
        // Puts the prop back to a state in which the three presets look different. The requested
        // word 5 differs from the applied 0, and a visibility of 0.5 leaves room for a fade-in to
        // start.
        prop->requestedDrawWords[0] = 5;
        prop->appliedDrawWords[0] = 0;
        prop->fades[0].visibility = 0.5f;
        prop->fades[0].visibilityFadingIn = 0;
        driver->Update();
        // The two checks together identify the preset. Word applied and fade started means 0, word
        // applied without a fade means 2, and neither means 1.
        EXPECT_EQ(prop->appliedDrawWords[0], c.preset == 1 ? 0 : 5);
        EXPECT_EQ(prop->fades[0].visibilityFadingIn, c.preset == 0 ? 1 : 0);
    }
    battle->eventScene.loadState = 0;
}

TEST_F(StageFrameDriverTest, DrawRunsTheViewsChainsAndLayersInOrderThenTheScreenAndTheOverlay) {
    MakePartners();
    MakeTargetPool();
    if (HasFatalFailure()) return;
    // Needs the target pool made above, since Begin() returns 0 when it cannot take a target set.
    ASSERT_EQ(driver->Begin(0), 1);
    CBattleManager* battle = GetBattleManager();
    CEffectManager* effects = GetEffectManager();
    ASSERT_NE(effects, nullptr);
    // Each view's post effects are followed by its two effect layers (view 0: 2 and 5, view 1: 3 and 6); a
    // layer drawn gives up its content.
    constexpr std::int32_t kViewLayers[] = {2, 3, 5, 6};
    struct {
        const char* what;
        std::uint32_t progress;
        std::uint32_t override;
        std::int32_t fullScreenCloseUp;
        std::vector<std::int32_t> drawn;
    } cases[] = {
        {"one view", 0, 0, 0, {2, 5}},
        {"two views", kProgressFlagTwoViews, 0, 0, {2, 3, 5, 6}},
        {"two views forced into one", kProgressFlagTwoViews, CBattleManager::kStateSingleViewOverride, 0, {2, 5}},
        {"a full-screen close-up", kProgressFlagTwoViews, 0, 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GetProgressRecord()->battle.progressFlags = c.progress;
        battle->stateFlags = c.override;
        driver->closeUpFullScreen = c.fullScreenCloseUp;
        GetCloseUpView(0)->flags = c.fullScreenCloseUp != 0 ? CCloseUpView::kShown : 0;
        // Each layer is marked as having content before the draw. A layer that was drawn reads 0
        // afterwards, so the list collected below names the drawn layers in the order of
        // kViewLayers.
        for (const std::int32_t layer : kViewLayers) effects->layerContent[layer] = 1;
        driver->Draw();
        std::vector<std::int32_t> drawn;
        for (const std::int32_t layer : kViewLayers) {
            if (effects->layerContent[layer] == 0) drawn.push_back(layer);
        }
        EXPECT_EQ(drawn, c.drawn);
        // The override lasts one draw.
        EXPECT_EQ(battle->stateFlags & CBattleManager::kStateSingleViewOverride, 0u);
    }
    // The full-screen row draws no layer, so its marks are still set and are cleared here by hand.
    for (const std::int32_t layer : kViewLayers) effects->layerContent[layer] = 0;
    GetCloseUpView(0)->flags = 0;
}

// Starts a fade, then checks the colour at one point of the rise and the node that the overlay
// draws. The duration comes from the loaded finisher data, 2 seconds here, while the battle's
// finisher is held to 1 second.
TEST_F(StageFrameDriverTest, AWhiteFadeRunsOverTheFinisherEffectsDurationAndDrawsInTheOverlay) {
    ASSERT_NE(MakeBattle(1), nullptr);
    CCharacterResourceLoader* loader = CreateCharacterResourceLoader(GetPool(1));
    ASSERT_NE(loader, nullptr);
    loader->finisherFadeDuration = 2.0f;
    // A leftover from an earlier fade; StartWhiteFade() must set it back to 0, or the new fade
    // would begin part of the way through.
    driver->fadeElapsed = 0.7f;
    TakeSeamCalls();
    driver->StartWhiteFade(nullptr);
    EXPECT_FLOAT_EQ(driver->fadeDuration, 2.0f);
    EXPECT_FLOAT_EQ(driver->fadeElapsed, 0.0f);
    EXPECT_EQ(driver->fadeColour, 0x00FFFFFFu);
    // The white fade's finisher runs a second (the effect data allows two) at half speed.
    EXPECT_FLOAT_EQ(GetBattleManager()->finisher.duration, 1.0f);
    EXPECT_FLOAT_EQ(GetBattleManager()->timeScale, 0.5f);
    GetBattleManager()->EndFinisher();

    // Three quarters into the rise (1.2 s to 1.6 s) the fade is three quarters opaque.
    driver->fadeElapsed = 1.5f;
    driver->StepFade(kStep, false, false);
    // The rise lasts from 60 to 80 percent of 2 seconds, so (1.5 - 1.2) / 0.4 = 0.75, and 0.75 *
    // 255 = 191.25 is cut to 191. The alpha is taken from the time before this call's step is
    // added; 1.52 would give 204.
    EXPECT_EQ(Alpha(*driver), 191u);
    // The overlay node takes the colour in the 2D commands' byte order over the whole screen.
    driver->fadeColour = 0x80112233u;
    driver->DrawOverlay();
    // The red and blue bytes change places, 0x11 with 0x33, while alpha 0x80 and green 0x22 stay
    // where they are.
    EXPECT_EQ(driver->fadeNode.color, 0x80332211u);
    float screen[4] = {0.0f, 0.0f, 1280.0f, 720.0f};
    // Turns the two corner points, given in the 1280 by 720 design size, into real screen
    // coordinates in place, so the comparison also holds for a window of another size.
    ScaleDesignPoints(screen, 2);
    EXPECT_EQ((std::vector<float>(std::begin(driver->fadeNode.rect), std::end(driver->fadeNode.rect))),
              (std::vector<float>(std::begin(screen), std::end(screen))));
    // TearDown() does not release the loader, so the test that made it has to.
    ReleaseCharacterResourceLoader();
}

// With a duration of 1 second the alpha is (elapsed - 0.6) / 0.2 * 255, held between 0 and 255. At
// 0.7 this is 127.5, cut to 127; 0.5 stays at 0 and 0.95 at 255.
TEST_F(StageFrameDriverTest, TheFadeAlphaRisesFromSixtyToEightyPercentOfTheDuration) {
    struct {
        float elapsed;
        std::uint32_t alpha;
    } cases[] = {{0.0f, 0}, {0.5f, 0}, {0.6f, 0}, {0.7f, 127}, {0.8f, 255}, {0.95f, 255}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.elapsed);
        driver->fadeColour = 0x00FFFFFFu;
        driver->fadeDuration = 1.0f;
        driver->fadeElapsed = c.elapsed;
        driver->StepFade(kStep, false, false);
        EXPECT_EQ(Alpha(*driver), c.alpha);
        EXPECT_EQ(driver->fadeColour & 0x00FFFFFFu, 0x00FFFFFFu);
        // The time moves on by one step after the alpha was computed, so the alpha belongs to
        // c.elapsed and not to the new time.
        EXPECT_FLOAT_EQ(driver->fadeElapsed, c.elapsed + kStep);
        EXPECT_FLOAT_EQ(driver->fadeDuration, 1.0f);
    }
}

// Each row stands exactly at the end, with elapsed equal to the duration. Normally the fade then
// ends and both values become 0. A running finisher keeps it alive and its time goes on to 1.02,
// and a paused frame changes neither value.
TEST_F(StageFrameDriverTest, TheFadeEndsAtItsDurationUnlessAFinisherRunsAndHoldsWhilePaused) {
    struct {
        const char* what;
        bool paused;
        bool finisher;
        float duration;
        float elapsed;
    } cases[] = {
        {"ends", false, false, 0.0f, 0.0f},
        {"held by the finisher", false, true, 1.0f, 1.0f + kStep},
        {"paused", true, false, 1.0f, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        driver->fadeColour = 0xFFFFFFFFu;
        driver->fadeDuration = 1.0f;
        driver->fadeElapsed = 1.0f;
        driver->StepFade(kStep, c.paused, c.finisher);
        EXPECT_FLOAT_EQ(driver->fadeDuration, c.duration);
        EXPECT_FLOAT_EQ(driver->fadeElapsed, c.elapsed);
    }
    // Paused frames leave the fade where it stood; the real step still reaches the frame.
    driver->fadeDuration = 1.0f;
    driver->fadeElapsed = 0.7f;
    driver->fadeColour = 0x00FFFFFFu;
    GetApplication().pauseFlag = 1;
    driver->Update();
    EXPECT_FLOAT_EQ(driver->fadeElapsed, 0.7f);
    // At 0.7 of a 1 second fade a stepped frame would have raised the alpha to about 127, so 0
    // shows that the paused frame did not touch the colour.
    EXPECT_EQ(Alpha(*driver), 0u);
    EXPECT_FLOAT_EQ(driver->realStep, kStep);
}

TEST_F(StageFrameDriverTest, LayoutsGiveTheirViewportsAndAspectRatios) {
    // An odd width shows the truncated halves and eighths.
    constexpr std::int32_t kW = 1365;
    constexpr std::int32_t kH = 720;
    // With a width of 1365 a half is 682, an eighth 170 and three eighths 511, each cut down from
    // a fraction. Layout 0 gives its second entry the remainder, 1365 - 682 = 683, whereas layout
    // 1 uses 682 for both halves. The aspect is the nominal ratio for the layout, not one worked
    // out from 1365 by 720.
    struct {
        std::int32_t layout;
        SViewport view0;
        SViewport view1;
        std::int32_t secondView;
        float aspect;
    } cases[] = {
        {0, {0, 0, kW, kH}, {682, 0, 683, kH}, 0, 16.0f / 9.0f},
        {1, {0, 0, 682, kH}, {682, 0, 682, kH}, 1, 8.0f / 9.0f},
        {2, {0, 0, kW, 360}, {0, 360, kW, 360}, 1, 32.0f / 9.0f},
        {3, {170, 0, 682, 360}, {511, 360, 682, 360}, 1, 16.0f / 9.0f},
        {4, {0, 0, kW, kH}, {682, 0, 683, kH}, 0, 8.0f / 9.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        const SViewLayout layout = ResolveViewLayout(c.layout, kW, kH);
        // A layout names its two viewports by index: views[] holds positions in entries[], so the
        // rectangle is found in two steps.
        const SViewport& v0 = layout.entries[layout.views[0]];
        const SViewport& v1 = layout.entries[layout.views[1]];
        EXPECT_EQ((std::vector<std::int32_t>{v0.x, v0.y, v0.width, v0.height}),
                  (std::vector<std::int32_t>{c.view0.x, c.view0.y, c.view0.width, c.view0.height}));
        EXPECT_EQ((std::vector<std::int32_t>{v1.x, v1.y, v1.width, v1.height}),
                  (std::vector<std::int32_t>{c.view1.x, c.view1.y, c.view1.width, c.view1.height}));
        EXPECT_EQ(layout.secondView, c.secondView);
        EXPECT_FLOAT_EQ(layout.aspect, c.aspect);
    }
    // Entry 7 is the left half.
    const SViewport left = ResolveViewLayout(0, kW, kH).entries[7];
    EXPECT_EQ(left.width, 682);
    EXPECT_EQ(left.height, kH);
}

// The argument is a mode, not a layout number. Mode 1 forces one view, with entry 0 and 16:9; mode
// 0 applies the layout configured in the game system manager, here 3 with entries 5 and 6.
TEST_F(StageFrameDriverTest, SetViewLayoutAppliesTheConfiguredLayoutOrForcesOneView) {
    CGameSystemManager* system = CreateGameSystemManager(GetPool(1));
    ASSERT_NE(system, nullptr);
    CBattleManager* battle = MakeBattle(2);
    ASSERT_NE(battle, nullptr);
    CCameraDirector* director = battle->cameraDirector;
    ASSERT_NE(director, nullptr);
    system->viewLayout = 3;

    driver->SetViewLayout(1);
    EXPECT_EQ(driver->layoutInForce, 0);
    EXPECT_EQ(director->sets[0].viewportEntry, 0);
    EXPECT_FLOAT_EQ(director->sets[1].aspect, 16.0f / 9.0f);

    driver->SetViewLayout(0);
    EXPECT_EQ(driver->layoutInForce, 1);
    EXPECT_EQ(director->sets[0].viewportEntry, 5);
    EXPECT_EQ(director->sets[1].viewportEntry, 6);
    EXPECT_FLOAT_EQ(director->sets[0].aspect, 16.0f / 9.0f);

    system->viewLayout = 1;
    // The configured layout has just changed to 1, but mode 2 does not apply it: the camera set
    // keeps entry 5 from layout 3, and the split stays in force.
    driver->SetViewLayout(2);
    EXPECT_EQ(driver->layoutInForce, 1);
    EXPECT_EQ(director->sets[0].viewportEntry, 5);
}

// The layout's ratio reaches all five cameras of both players, so that the split views' line, path and event
// cameras do not draw squeezed; a forced single view gives them 16:9 again.
TEST_F(StageFrameDriverTest, SetViewLayoutGivesBothPlayersCamerasTheLayoutsRatio) {
    CGameSystemManager* system = CreateGameSystemManager(GetPool(1));
    ASSERT_NE(system, nullptr);
    BattleCreateParams params;
    params.allocator = &heap;
    params.playerCount = 2;
    // The split-screen setting is the reason for filling in the parameters here, as MakeBattle()
    // leaves it at its default.
    params.splitScreen = 1;
    CBattleManager* battle = CreateBattleManager(&heap, params);
    ASSERT_NE(battle, nullptr);
    CCameraDirector* director = battle->cameraDirector;
    ASSERT_NE(director, nullptr);
    struct {
        std::int32_t layout;
        std::int32_t mode;
        float aspect;
    } cases[] = {
        {1, 0, 8.0f / 9.0f},
        {2, 0, 32.0f / 9.0f},
        {4, 0, 8.0f / 9.0f},
        {1, 1, 16.0f / 9.0f},
    };
    for (const auto& c : cases) {
        system->viewLayout = c.layout;
        driver->SetViewLayout(c.mode);
        for (CPlayerCameraSet& set : director->sets) {
            // The loop goes by reference, so subtracting the array's start from the element's
            // address gives the set's index for the failure message.
            SCOPED_TRACE(testing::Message() << "layout " << c.layout << " mode " << c.mode << " set "
                                            << (&set - director->sets));
            EXPECT_FLOAT_EQ(set.aspect, c.aspect);
            // The five cameras have different types. The casts to their common base give the list
            // a single element type, which a braced list in a range-for needs.
            for (const CGameCamera* camera : {static_cast<const CGameCamera*>(&set.followCamera),
                                              static_cast<const CGameCamera*>(&set.motionCamera),
                                              static_cast<const CGameCamera*>(&set.lineCamera),
                                              static_cast<const CGameCamera*>(&set.pathCamera),
                                              static_cast<const CGameCamera*>(&set.eventCamera)})
                EXPECT_FLOAT_EQ(camera->requestedAspect, c.aspect);
        }
    }
}

// What decides depends on the layout in force. With a split layout (1) it is the progress record's
// two-views flag; with a single one (0) it is the request bit in the battle's state flags. Each
// row sets just one of the two, so reading the wrong source gives the wrong answer.
TEST_F(StageFrameDriverTest, ViewOneTakesPartByTheLayoutInForce) {
    CBattleManager* battle = MakeBattle(2);
    ASSERT_NE(battle, nullptr);
    ASSERT_NE(CreateGameSystemManager(GetPool(1)), nullptr);
    struct {
        std::int32_t layoutInForce;
        std::uint32_t progress;
        std::uint32_t state;
        bool second;
    } cases[] = {
        {1, kProgressFlagTwoViews, 0, true},
        {1, 0, CBattleManager::kStateTwoViewsRequested, false},
        {0, kProgressFlagTwoViews, 0, false},
        {0, 0, CBattleManager::kStateTwoViewsRequested, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.layoutInForce << " " << c.progress << " " << c.state);
        driver->layoutInForce = c.layoutInForce;
        GetProgressRecord()->battle.progressFlags = c.progress;
        battle->stateFlags = c.state;
        EXPECT_EQ(driver->SecondViewTakesPart(), c.second);
        // The free function must agree with the driver's own method in each row, so that code
        // asking either one gets the same answer.
        EXPECT_EQ(IsTwoViewDraw(), c.second);
        // The frame copies the two-view request into the two-view-draw flag.
        driver->Update();
        EXPECT_EQ((battle->stateFlags & CBattleManager::kStateTwoViewsDrawn) != 0,
                  (c.state & CBattleManager::kStateTwoViewsRequested) != 0);
    }
}

TEST_F(StageFrameDriverTest, BeginPreparesABattleAndTheTargetSetSurvivesAReset) {
    // Leftovers of an earlier battle: each of these four fields gets a value that Begin() must
    // replace, so the checks below cannot pass by accident.
    driver->stepFrozen = 1;
    driver->hudHidden = 1;
    driver->layoutInForce = 0;
    driver->fadeDuration = 1.0f;
    // There is no tagged pool yet, so no target set can be taken and Begin() reports failure.
    EXPECT_EQ(driver->Begin(1), 0);

    MakeTargetPool();
    if (HasFatalFailure()) return;
    ASSERT_EQ(driver->Begin(1), 1);
    EXPECT_EQ(driver->drawPreset, 1);
    EXPECT_EQ(driver->stepFrozen, 0);
    EXPECT_EQ(driver->hudHidden, 0);
    EXPECT_EQ(driver->layoutInForce, 1);
    EXPECT_EQ(driver->fadeDuration, 0.0f);
    // Tag 3: the render settings hold tags 0 to 2 as their scene surfaces.
    const STaggedNode* held = &TagTargetPool->GetNodes()[3];
    EXPECT_EQ(driver->targetSet, held);
    EXPECT_EQ(TagTargetPool->GetActiveCount(), 1);
    // A second battle keeps the set it holds.
    ASSERT_EQ(driver->Begin(0), 1);
    // The count is still 1: Begin() did not take a second set on top of the one the driver holds,
    // which would have used up one more node of the pool with each battle.
    EXPECT_EQ(TagTargetPool->GetActiveCount(), 1);

    driver->ReleaseTarget();
    EXPECT_EQ(driver->targetSet, nullptr);
    EXPECT_EQ(TagTargetPool->GetActiveCount(), 0);
    driver->ReacquireTarget();
    // The second call finds the set already held and takes nothing more, so the count below is 1
    // and not 2.
    driver->ReacquireTarget();
    EXPECT_EQ(driver->targetSet, held);
    EXPECT_EQ(TagTargetPool->GetActiveCount(), 1);
}

// Loads a small sample stage and runs 1000 frames on it, mixing one and two views, frozen steps,
// skipped draws and a device reset. It checks after each frame that the stage pass begun by
// Update() is pending, and after each drawn one that it has ended and that no lent target stayed
// out of the pool.
TEST_F(StageFrameDriverTest, FramesOnTheSampleStageEndEveryBuilderPassWithOrWithoutARenderPass) {
    content::ArchiveContent files;
    content::AddSampleStage(files);
    content::AddSampleTerrain(files);
    content::AddSampleStageParams(files);
    content::AddSampleShaders(files);
    StartFiles(files);
    if (HasFatalFailure()) return;
    CGameSystemManager* system = CreateGameSystemManager(GetPool(1));
    ASSERT_NE(system, nullptr);
    CBattleManager* battle = MakeBattle(2);
    ASSERT_NE(battle, nullptr);
    CSceneRenderSettings* settings = GetSceneRenderSettings();
    // Existing settings are used if there are some; a new object is made just when the global one
    // is missing.
    if (settings == nullptr) settings = CreateSceneRenderSettings(GetPool(1), 400, GetPool(1));
    ASSERT_NE(settings, nullptr);
    zuno::CShaderStateManager* shaders = zuno::CShaderStateManager::CreateInstance(device, GetPool(1));
    ASSERT_NE(shaders, nullptr);
    zuno::CScene* scene = zuno::CScene::Create(device, GetPool(1));
    ASSERT_NE(scene, nullptr);
    zuno::CSceneContext* lights = zuno::CSceneContext::CreateSceneContext(0x1, GetPool(1));
    ASSERT_NE(lights, nullptr);
    settings->scene = scene;
    // Both views share one light set, since what matters here is that each view has one, not how
    // it is lit.
    for (std::int32_t view = 0; view < 2; ++view) settings->GetViewRecord(view)->lightSet = lights;
    // Starts from the shader manager's default camera so that the fields not set here hold usable
    // values; just the eye and the target are moved over the sample terrain.
    zuno::S_CAMERA camera = shaders->defaultCamera;
    camera.eye = {1000.0f, 500.0f, 1000.0f, 1.0f};
    camera.target = {2000.0f, 0.0f, 2000.0f, 1.0f};
    for (CPlayerViewController& view : system->playerViews) view.currentCamera.camera = camera;

    CStageManager* stage = CStageManager::Create(GetPool(8), GetPool(6), GetPool(7), 0, 0, 1);
    ASSERT_NE(stage, nullptr);
    stage->ResetForBattle();
    ASSERT_EQ(stage->FinishLoad(), 1);
    CStageObject* object = stage->stageObject;
    ASSERT_NE(object->sceneBuilder, nullptr);
    // The passes are registered after FinishLoad(), when the stage object has its scene builder,
    // which is checked just before.
    object->RegisterRenderPasses();
    ASSERT_TRUE(CreateTargetPool(GetPool(1)));
    ASSERT_TRUE(PlainTargetPool->Create(GetPool(1)));
    ASSERT_NE(object->views[0], nullptr);

    // A lent target is the view's for the frame and goes back to the pool.
    const STaggedNode* lent = LendStageViewTarget(0);
    ASSERT_NE(lent, nullptr);
    // Lending stores the node's payload in the view's first target word, and returning it sets the
    // word back to null. The pool's active count follows, from 1 back to 0.
    EXPECT_EQ(object->views[0]->targetWords[0], lent->payload);
    EXPECT_EQ(PlainTargetPool->GetActiveCount(), 1);
    ReturnStageViewTarget(0);
    EXPECT_EQ(object->views[0]->targetWords[0], nullptr);
    EXPECT_EQ(PlainTargetPool->GetActiveCount(), 0);

    // One and two views in turn; every fifth frame draws nothing, so the next frame ends its pass; halfway the
    // device is reset as a mode change does, the screen targets going first and coming back after it.
    for (int frame = 0; frame < 1000; ++frame) {
        SCOPED_TRACE(frame);
        if (frame == 500) {
            ReleaseScreenTargets();
            EXPECT_EQ(driver->targetSet, nullptr);
            ASSERT_TRUE(device->ResetDevice(&device->GetDisplayParam(), true));
            RestoreScreenTargets();
        }
        // Changes every 50 frames: 0 to 49 draw one view, 50 to 99 two, 100 to 149 one again.
        const bool twoViews = (frame / 50) % 2 == 1;
        GetProgressRecord()->battle.progressFlags = twoViews ? kProgressFlagTwoViews : 0;
        // Every third frame, beginning with frame 0, is frozen. Three shares no factor with the
        // five used for skipped draws, so frozen and running steps both meet drawn and skipped
        // frames.
        driver->stepFrozen = frame % 3 == 0 ? 1 : 0;
        driver->Update();
        // Also holds after a skipped draw: Update() then ends the pass left over from the frame
        // before and leaves its own one pending.
        ASSERT_EQ(stage->passPending, 1);
        // Frozen frames give the stage no time.
        EXPECT_EQ(object->frameTime == 0.0f, driver->stepFrozen != 0);
        // Bit 1 of the mask stands for view 1, so it must be set exactly in the two-view
        // stretches.
        EXPECT_EQ((object->viewMask & 0x2) != 0, twoViews);
        if (frame % 5 == 0) continue;
        driver->Draw();
        ASSERT_EQ(stage->passPending, 0);
        EXPECT_EQ(PlainTargetPool->GetActiveCount(), 0);
        EXPECT_EQ(object->views[0]->targetWords[0], nullptr);
        // Just the views drawn in this frame are checked. 0x7F has its seven lowest bits set, one
        // for each step the builder must have marked as done for that view.
        const std::int32_t views = twoViews ? 2 : 1;
        for (std::int32_t view = 0; view < views; ++view)
            EXPECT_EQ(object->sceneBuilder->GetDoneSteps(view), 0x7Fu) << view;
    }
    RunPendingStagePass();
    stage->Release();
    scene->Release();
    lights->Release();
    shaders->Release();
    ReleaseSceneRenderSettings();
}

}  // namespace
