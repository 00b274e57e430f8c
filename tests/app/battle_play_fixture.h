// The battle end to end on the sample content: the application loads a battle through its load steps and
// state 11 plays it headless, one fake-clock frame at a time.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "app/application.h"
#include "spine/game_system_manager.h"
#include "app/memory_pools.h"
#include "app/named_thread.h"
#include "app/thread.h"
#include "app/pad_state.h"
#include "app/system_settings.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_simple_thread.h"
#include "engine/core/dx9_system.h"
#include "game/battle/battle_manager.h"
#include "game/battle/battle_mission.h"
#include "game/battle/stage_frame_driver.h"
#include "game/camera/camera_director.h"
#include "game/camera/follow_camera.h"
#include "game/data/progress_record.h"
#include "flow/scene_state_manager.h"
#include "flow/state_battle.h"
#include "flow/state_battle_start.h"
#include "game/roster/battle_player.h"
#include "game/roster/battle_roster.h"
#include "game/roster/squad.h"
#include "game/roster/unit_controller.h"
#include "game/seams/seam_log.h"
#include "game/stage/scene_environment.h"
#include "game/stage/stage_manager.h"
#include "game/unit/unit_manager.h"
#include "game/unit/unit_spawn_params.h"
#include "platform/d3d9/d3d9_frame_log.h"
#include "platform/d3d9/d3d9_headless.h"
#include "platform/win32/win32_time.h"
#include "tests/support/spine_fixture.h"
#include "ui/fx/screen_fx_manager.h"
#include "tests/support/look_at_reference.h"
#include "tests/support/quadtree_probe.h"
#include "tests/support/sample_battle.h"
#include "tools/content/game_database_writer.h"

inline constexpr int kFrames = 600;
// The battle start loads in the background well inside this many frames.
inline constexpr int kStartFrameLimit = 3000;
// The battle pool, which holds the roster and the mission, and the pool of the battle manager and its
// units.
inline constexpr int kBattlePool = 5;
inline constexpr int kUnitPool = 8;
// One frame at 60 a second in the fake clock's 100-ns units.
inline constexpr win32::LONGLONG kFrameUnits = 166667;
// The whole run of a battle, sanitizers included, ends well inside this, also on a busy machine: the fresh
// set-up's roster (some ninety officers and a hundred and forty squads) steps every frame.
inline constexpr auto kWatchdog = std::chrono::seconds(600);

// Ends the process when a battle run hangs (a scene-builder pass that never ends blocks the frame for good):
// a bounded wait on the run's end, never a sleep.
class CWatchdog {
public:
    explicit CWatchdog(const char* what)
        : thread([this, what] {
              std::unique_lock<std::mutex> lock(mutex);
              if (!ended.wait_for(lock, kWatchdog, [this] { return done; })) {
                  std::fprintf(stderr, "watchdog: %s did not end in time\n", what);
                  std::abort();
              }
          }) {}
    ~CWatchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        ended.notify_one();
        thread.join();
    }

private:
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::thread thread;
};

// Spans the state measures in frame seconds: each within two frames of what it should last.
inline void ExpectAbout(int frames, float seconds) {
    EXPECT_NEAR(static_cast<float>(frames) / 60.0f, seconds, 2.0f / 60.0f + 1e-4f);
}

class CBattlePlayFixture : public CSpineFixture {
protected:
    void SetUp() override {
        CSpineFixture::SetUp();
        if (HasFatalFailure()) return;
        // As in a player's run, the least forms record nothing: these tests read no calls, and recording
        // the thousands a frame that 400 units make would weigh on every frame.
        StopSeamLog();
        StartShell();
        StartApplication();
        CApplication& application = GetApplication();
        ASSERT_EQ(application.InitializeGame(), 1);
        // The run's frame time comes from the fake clock, one nominal frame per frame, so the present does
        // not wait for the pacing thread's wall-clock period; pads are scripted.
        win32::InstallFakeClock(0);
        application.lastTime = zuno::CDX9System::GetSystem()->ReadTimer();
        pacer = std::exchange(application.pacer, nullptr);
        application.pollPads = 0;
    }

    void TearDown() override {
        if (pacer != nullptr) GetApplication().pacer = pacer;
        SystemSettings.values[kSettingDispUnit] = dispUnit;
        CSpineFixture::TearDown();
        StartSeamLog();
    }

    // A battle on the sample stage, with one view or two, as the session start leaves it for the battle
    // start: the session begun and its first load-step list run. The display setting "DispUnit" 0 lets 400
    // units live.
    void BeginBattleSession(int views) {
        const char* failure = BeginSampleBattleSession(views);
        ASSERT_EQ(failure, nullptr) << failure;
        failure = RunSampleFirstLoadList();
        ASSERT_EQ(failure, nullptr) << failure;
        failure = RequestSampleCharacterKind();
        ASSERT_EQ(failure, nullptr) << failure;
    }

    // Whether the computer's squads near the players come onto the field as the unit budget spawns them, or
    // stay off it. Off unless a test asks: the runs place the units they look at themselves, and some 150 more
    // units with their models would make every run several times longer under the sanitizers.
    enum class EComputerSquads { kOffField, kOnField };

    // The begun session's battle: the battle start (18) runs the other two lists in the background and sets
    // the battle up, until it hands over to the battle play state.
    void LoadBattle(int views, EComputerSquads squads = EComputerSquads::kOffField) {
        BeginBattleSession(views);
        if (HasFatalFailure()) return;
        RunBattleStart();
        if (HasFatalFailure()) return;
        ASSERT_NE(GetBattleManager(), nullptr);
        ASSERT_NE(GetBattleMission(), nullptr);
        ASSERT_NE(GetStageManager(), nullptr);
        // The game generator steps in every frame of the background load: the field starts from its first
        // state however long the load took, so that two runs of one script repeat.
        RandomState = kRandomStart;
        // The roster's sliced passes run to their end every frame: a wall-clock budget over the set-up's
        // squads would make two runs of one script differ with the machine's load.
        ASSERT_NE(GetBattleRoster(), nullptr);
        GetBattleRoster()->pacingExpiryPoll = [](void*) { return false; };
        if (squads == EComputerSquads::kOffField) {
            const char* failure = KeepComputerSquadsOffTheField();
            ASSERT_EQ(failure, nullptr) << failure;
        }
    }

    // The field filled up to the unit limit (400, or 250 with two views) with units of the sample type, spread
    // over the stage ten to a row as the roster spawns its extra units, beside those the battle start put on
    // the field; each stands with its type's sizes and full gauges, and the limit refuses one more.
    static void SpawnUnits(int views) {
        CUnitManager* units = GetBattleManager()->unitManager;
        ASSERT_NE(units, nullptr);
        const std::int32_t count = UnitsOfViews(views);
        ASSERT_EQ(units->unitLimit, count);
        const std::int32_t before = units->pool.activeCount;
        ASSERT_LE(before, count);
        const char* failure = SpawnSampleUnits(count - before);
        ASSERT_EQ(failure, nullptr) << failure;
        using Sample = content::SSampleUnit;
        std::int32_t i = 0;
        for (const CUnit* unit = units->pool.activeHead; unit != nullptr; unit = unit->poolNext, ++i) {
            if (i < before) continue;
            ASSERT_EQ(unit->identity.radius, Sample::kRadius) << i;
            ASSERT_EQ(unit->identity.height, Sample::kHeight) << i;
            const SUnitGauge* gauges[] = {&unit->status.gauge1, &unit->status.gauge2, &unit->status.gauge3};
            for (int g = 0; g < 3; ++g) {
                ASSERT_EQ(gauges[g]->maximum, Sample::kGaugeMaxima[g]) << i;
                ASSERT_EQ(gauges[g]->value, gauges[g]->maximum) << i;
            }
        }
        EXPECT_EQ(i, count);
        EXPECT_EQ(units->liveUnitCount, count);
        UnitSpawnParams params;
        params.typeId = Sample::kType;
        params.groupRow = Sample::kGroup;
        EXPECT_EQ(units->SpawnExtraUnit(params), nullptr) << "one past the limit is refused";
        EXPECT_EQ(units->pool.activeCount, count);
    }

    // Player p's unit moved onto the ground at (x, z), its controller taking the new place.
    static void MovePlayerUnit(std::uint32_t p, float x, float z) {
        CUnitController* controller = GetBattleRoster()->GetPlayer(p)->controller;
        ASSERT_NE(controller, nullptr);
        ASSERT_NE(controller->unit, nullptr);
        controller->unit->position = {x, GroundAt(x, z), z, 1.0f};
        controller->unit->basePosition = controller->unit->position;
        controller->CaptureUnitState();
    }

    // The unit of player p's leader, which the battle start put on the field.
    static CUnit* PlayerUnit(std::uint32_t p) {
        const CBattlePlayer* player = GetBattleRoster()->GetPlayer(p);
        return player != nullptr && player->controller != nullptr ? player->controller->unit : nullptr;
    }

    // The stage's ground height under (x, z).
    static float GroundAt(float x, float z) {
        const float point[4] = {x, 0.0f, z, 1.0f};
        float height = 0.0f;
        GetStageManager()->QueryHeight(point, &height);
        return height;
    }

    // A unit of the sample type standing on the ground at (x, z); null when the unit manager refused it.
    static CUnit* SpawnAt(float x, float z) {
        UnitSpawnParams params;
        params.typeId = content::SSampleUnit::kType;
        params.groupRow = content::SSampleUnit::kGroup;
        params.position = {x, GroundAt(x, z), z, 1.0f};
        return GetBattleManager()->unitManager->SpawnExtraUnit(params);
    }

    // The players' squads, which the fresh set-up made and the battle start puts on the field, the battle
    // entered and played until its play phase, the player confirming the card as soon as it asks, its opening
    // skipped. Null when it was not reached.
    static CStateBattle* PlayWithPlayerSquads() {
        ExpectSetUpPlayerSquads();
        if (::testing::Test::HasFatalFailure()) return nullptr;
        EnterBattleState();
        if (::testing::Test::HasFatalFailure()) return nullptr;
        CStateBattle* state = BattleState();
        if (state == nullptr) return nullptr;
        for (int frame = 0; frame < 2 * kFrames && state->phase != CStateBattle::kPhasePlay; ++frame) {
            if ((state->flags & CStateBattle::kFlagCardShown) != 0)
                GetPadState(0).pressed = static_cast<std::uint32_t>(ConfirmButtonSetting);
            Frame();
            GetPadState(0).pressed = 0;
        }
        if (state->phase != CStateBattle::kPhasePlay) return nullptr;
        EndBattleIntro();
        return ::testing::Test::HasFatalFailure() ? nullptr : state;
    }

    // The battle's opening skipped with START as play begins, and the frames run until its fade to opaque
    // has faded back in: the frames a test counts after it are the battle's own.
    static void EndBattleIntro() {
        CStateBattle* state = BattleState();
        ASSERT_NE(state, nullptr);
        constexpr std::uint32_t kIntro = CStateBattle::kFlagIntroRunning | CStateBattle::kFlagIntroFadeBack;
        GetPadState(0).pressed = kPadStart;
        Frame();
        GetPadState(0).pressed = 0;
        const CScreenFxManager* fx = GetScreenFxManager();
        for (int frame = 0; frame < kFrames; ++frame) {
            if ((state->flags & kIntro) == 0 && (fx == nullptr || !fx->IsSlotBusy(CScreenFxManager::kFade1))) break;
            Frame();
        }
        ASSERT_EQ(state->flags & kIntro, 0u);
        ASSERT_EQ(state->phase, CStateBattle::kPhasePlay);
    }

    // The fresh set-up made both players' officers and squads (the battle start puts them on the field).
    static void ExpectSetUpPlayerSquads() {
        const char* failure = ExpectSamplePlayerSquads();
        ASSERT_EQ(failure, nullptr) << failure;
    }

    // The quadtree half that the battle filed this frame holds `count` distinct units, each found from its
    // own cell.
    static void ExpectQuadtreeHolds(std::int32_t count, int frame) {
        const CBattleManager* battle = GetBattleManager();
        const QuadtreeHalf& half = battle->stageQuadtree->halves[battle->framePhase & 1];
        std::set<const CUnit*> filed;
        std::int32_t found = 0;
        for (const QuadtreeItem* item = half.items.usedFirst; item != nullptr; item = item->poolNext) {
            filed.insert(item->unit);
            if (IsFoundFromItsCell(half, *item->unit)) ++found;
        }
        EXPECT_EQ(static_cast<std::int32_t>(filed.size()), count) << "frame " << frame;
        EXPECT_EQ(found, half.items.usedCount) << "frame " << frame;
    }

    // Enters the battle start and runs frames until it hands over to the battle play state, which is then
    // committed but not yet entered.
    static void RunBattleStart() {
        EnterBattleStart();
        if (::testing::Test::HasFatalFailure()) return;
        CSceneStateManager& manager = GetSceneStateManager();
        CWatchdog watchdog("the battle start");
        // The lists load on the background reader, which a busy machine may hold up for any number of frames:
        // only the frames after the load has ended are counted, and the watchdog bounds the wait.
        for (int frame = 0; frame < kStartFrameLimit && manager.IsTransitionPending() == 0;) {
            Frame();
            const std::uint32_t load = GetLoadProgress().flags.load();
            if ((load & (CLoadProgress::kFlagAllDone | CLoadProgress::kFlagFailed)) != 0) {
                ++frame;
            } else {
                std::this_thread::yield();
            }
        }
        ASSERT_EQ(VisibleStateId(), CStateBattleStart::kId);
        ASSERT_NE(manager.IsTransitionPending(), 0);
        ASSERT_EQ(manager.currentId, CStateBattle::kId);
        EXPECT_EQ(manager.enterArgs[0], 0);
        const std::uint32_t load = GetLoadProgress().flags.load();
        EXPECT_EQ(load & (CLoadProgress::kFlagAllDone | CLoadProgress::kFlagFailed),
                  CLoadProgress::kFlagAllDone);
    }

    static void EnterBattleStart() {
        CSceneStateManager& manager = GetSceneStateManager();
        manager.Teardown();
        manager.RequestReplace(CStateBattleStart::kId);
        manager.CommitTransition(0, 0, 0, 0);
        GetApplication().ApplyStateTransition();
        ASSERT_EQ(VisibleStateId(), CStateBattleStart::kId);
    }

    // The battle state entered and its first frame run, which starts the roster: the players' leaders come
    // onto the field as their characters.
    static void EnterBattleState() {
        EnterSampleBattleState();
        TellOnlyTheOpening();
        Frame();
        const char* failure = ExpectSamplePlayerUnits();
        ASSERT_EQ(failure, nullptr) << failure;
    }

    // The runs time the mission's own events: the roster's situation messages (officers meeting, areas taken)
    // would hold the mission's queue behind their lines, so of the battle messages only the opening is told.
    static void TellOnlyTheOpening() {
        constexpr std::uint32_t kOpeningKind = 10;
        if (CBattleMission* mission = GetBattleMission()) mission->messageKindMask = ~(1u << kOpeningKind);
    }

    // Frames of the entered battle state until it plays, the card confirmed as soon as it asks; then, unless
    // the test watches it, the opening is skipped.
    static void PlayUntilItPlays(bool endIntro = true) {
        CStateBattle* state = BattleState();
        ASSERT_NE(state, nullptr);
        for (int frame = 0; frame < 2 * kFrames && state->phase != CStateBattle::kPhasePlay; ++frame) {
            if ((state->flags & CStateBattle::kFlagCardShown) != 0)
                GetPadState(0).pressed = static_cast<std::uint32_t>(ConfirmButtonSetting);
            Frame();
            GetPadState(0).pressed = 0;
        }
        ASSERT_EQ(state->phase, CStateBattle::kPhasePlay);
        if (endIntro) EndBattleIntro();
    }

    static std::int32_t VisibleStateId() {
        CSceneState* state = GetSceneStateManager().GetVisibleState();
        return state != nullptr ? state->GetId() : kSceneStateNone;
    }

    static CStateBattle* BattleState() {
        CSceneState* state = GetSceneStateManager().GetVisibleState();
        return state != nullptr && state->GetId() == CStateBattle::kId ? static_cast<CStateBattle*>(state)
                                                                       : nullptr;
    }

    // One frame of the run loop: a nominal frame passes, then render, update and present.
    static void Frame() {
        CApplication& application = GetApplication();
        win32::AdvanceFakeClock(kFrameUnits);
        application.Render(nullptr, true);
        application.Update();
        application.Present();
    }

    CThread* pacer = nullptr;
    std::uint32_t dispUnit = SystemSettings.values[kSettingDispUnit];

    static const d3d9::CFrameLog& LastFrame() {
        return d3d9::GetLastFrameLog(zuno::CDX9GraphicsDevice::GetDevice()->GetD3DDevice());
    }
};
