// The battle as a player meets it: the application over the sample content loads a battle, state 11 plays
// it headless with 400 units, and the device's frame log and the states reached tell what happened.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/game_object.h"
#include "app/game_session.h"
#include "app/game_system_manager.h"
#include "app/load_progress.h"
#include "app/load_steps.h"
#include "app/memory_pools.h"
#include "app/named_thread.h"
#include "app/thread.h"
#include "app/pad_state.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_simple_thread.h"
#include "engine/core/dx9_system.h"
#include "game/battle/battle_manager.h"
#include "game/battle/battle_mission.h"
#include "game/battle/battle_setup_builder.h"
#include "game/battle/stage_frame_driver.h"
#include "game/camera/camera_director.h"
#include "game/camera/follow_camera.h"
#include "game/data/battle_progress.h"
#include "game/data/progress_record.h"
#include "game/flow/scene_state_manager.h"
#include "game/flow/state_battle.h"
#include "game/roster/battle_player.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/squad.h"
#include "game/roster/unit_controller.h"
#include "game/stage/scene_environment.h"
#include "game/stage/stage_manager.h"
#include "game/unit/unit_manager.h"
#include "platform/d3d9/d3d9_frame_log.h"
#include "platform/d3d9/d3d9_headless.h"
#include "platform/win32/win32_time.h"
#include "spine_fixture.h"
#include "tests/support/look_at_reference.h"

namespace {

using S = CStateBattle;

constexpr int kFrames = 600;
constexpr std::int32_t kUnits = 400;
// The battle pool, which holds the roster and the mission.
constexpr int kBattlePool = 5;
// One frame at 60 a second in the fake clock's 100-ns units.
constexpr win32::LONGLONG kFrameUnits = 166667;
// The whole run of a battle, sanitizers included, ends well inside this.
constexpr auto kWatchdog = std::chrono::seconds(120);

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
void ExpectAbout(int frames, float seconds) {
    EXPECT_NEAR(static_cast<float>(frames) / 60.0f, seconds, 2.0f / 60.0f + 1e-4f);
}

class BattlePlayTest : public CSpineFixture, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        CSpineFixture::SetUp();
        if (HasFatalFailure()) return;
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
        CSpineFixture::TearDown();
    }

    // A battle on the sample stage, with one view or two, through the three load-step lists run directly.
    void LoadBattle(int views) {
        CProgressRecord* record = GetProgressRecord();
        ASSERT_NE(record, nullptr);
        if (views == 2) record->battle.progressFlags |= kProgressFlagTwoViews;
        CGameSessionParam builder;
        builder.Reset();
        ASSERT_NE(CreateBattleSetupBuilder(builder), nullptr);
        CGameSessionParam param;
        param.Reset();
        param.words[CGameSessionParam::kMap] = 0;
        param.words[CGameSessionParam::kStageFile] = 0;
        param.words[CGameSessionParam::kStageSubIndex] = 0;
        param.words[CGameSessionParam::kViewLayout] = views == 2 ? 1 : 0;
        param.words[CGameSessionParam::kTwoPlayer] = views == 2 ? 1 : 0;
        param.words[CGameSessionParam::kLoadStepFlags] = CGameSessionParam::kBattleLoadSteps;
        param.words[CGameSessionParam::kResume] = 0;
        GetGameSystemManager()->BeginSession(param);
        GetLoadProgress().SetFlags(CLoadProgress::kFlagActive);
        for (int list = 0; list < kLoadStepListCount; ++list) ASSERT_EQ(RunLoadSteps(list, 1), 1) << list;
        ASSERT_NE(GetBattleManager(), nullptr);
        ASSERT_NE(GetBattleMission(), nullptr);
        ASSERT_NE(GetStageManager(), nullptr);
    }

    // 400 units spread over the stage, ten to a row.
    static void SpawnUnits() {
        CUnitManager* units = GetBattleManager()->unitManager;
        ASSERT_NE(units, nullptr);
        for (std::int32_t i = 0; i < kUnits; ++i) {
            CUnit* unit = units->TakeUnit();
            ASSERT_NE(unit, nullptr) << i;
            SUnitSpawnRecord spawn;
            spawn.position = {500.0f + 300.0f * static_cast<float>(i % 10), 0.0f,
                              500.0f + 100.0f * static_cast<float>(i / 10), 1.0f};
            ASSERT_EQ(units->InitUnitFromSpawn(unit, spawn, 1), 1) << i;
        }
    }

    // The fresh set-up's two player squads, which the sample stage's mission does not place: for each player
    // an officer of the roster leading a squad of its own, bound to the player's entry, whose leader slot
    // takes the player's controller; where the spawn makes no unit body, it takes one of the spawned units.
    static void PlacePlayerSquads() {
        CBattleRoster* roster = GetBattleRoster();
        ASSERT_NE(roster, nullptr);
        // The first two spawned units.
        CUnit* units = GetBattleManager()->unitManager->pool;
        for (std::uint8_t p = 0; p < 2; ++p) {
            COfficer* officer = COfficer::Create(roster->allocator);
            ASSERT_NE(officer, nullptr);
            officer->ownIndex = static_cast<std::uint16_t>(roster->officerTable.count);
            officer->playerIndex = p;
            officer->state |= COfficer::kStateExists;
            officer->ownSquadIndex = static_cast<std::uint16_t>(roster->squadTable.count);
            ASSERT_TRUE(roster->officerTable.PushBack(officer));
            CSquad* squad = CSquad::Create(roster->allocator);
            ASSERT_NE(squad, nullptr);
            ASSERT_TRUE(roster->squadTable.PushBack(squad));
            squad->SetUp(officer->ownSquadIndex, officer, 0);
            officer->AddSquad(squad);
            auto* player = NewGameObject<CBattlePlayer>(roster->allocator);
            ASSERT_NE(player, nullptr);
            player->Init();
            ASSERT_TRUE(roster->playerTable.PushBack(player));
            ASSERT_EQ(player->Bind(officer, *roster), 1);
            ASSERT_EQ(player->squad, squad);
            ASSERT_EQ(squad->SpawnMember(0), 1) << p;
            player->controller = squad->members[0];
            ASSERT_EQ(player->controller->index, p);
            if (player->controller->unit == nullptr) player->controller->unit = &units[p];
        }
    }

    static void EnterBattleState() {
        CSceneStateManager& manager = GetSceneStateManager();
        manager.Teardown();
        manager.RequestReplace(S::kId);
        manager.CommitTransition(0, 0, 0, 0);
        GetApplication().ApplyStateTransition();
    }

    static std::int32_t VisibleStateId() {
        CSceneState* state = GetSceneStateManager().GetVisibleState();
        return state != nullptr ? state->GetId() : kSceneStateNone;
    }

    static S* BattleState() {
        CSceneState* state = GetSceneStateManager().GetVisibleState();
        return state != nullptr && state->GetId() == S::kId ? static_cast<S*>(state) : nullptr;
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

    static const d3d9::CFrameLog& LastFrame() {
        return d3d9::GetLastFrameLog(zuno::CDX9GraphicsDevice::GetDevice()->GetD3DDevice());
    }
};

TEST_P(BattlePlayTest, SixHundredFramesFromTheOpeningThroughPlayToTheFadedEnd) {
    const int views = GetParam();
    const std::int32_t battlePoolAtStart = GetPool(kBattlePool)->BytesInUse();
    LoadBattle(views);
    if (HasFatalFailure()) return;
    SpawnUnits();
    if (HasFatalFailure()) return;
    // The mission made the roster: its 400 controllers stand, pooled or in play, beside the pacing timer of
    // its sliced passes.
    CBattleRoster* roster = GetBattleRoster();
    ASSERT_NE(roster, nullptr);
    EXPECT_EQ(roster->controllerPool.count + roster->activeControllers.count,
              static_cast<std::int32_t>(CBattleRoster::kControllerCount));
    ASSERT_NE(roster->pacingTimer, nullptr);
    EXPECT_STREQ(roster->pacingTimer->GetNamedThread()->GetThread()->GetName(), "CThread");
    PlacePlayerSquads();
    if (HasFatalFailure()) return;
    EnterBattleState();
    S* state = BattleState();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->phase, S::kPhaseOpening);
    EXPECT_EQ(IsTwoViewDraw(), views == 2);

    CWatchdog watchdog("the battle run");
    int cardFrame = -1;
    int shownFrame = -1;
    int playFrame = -1;
    std::uint64_t lastLog = LastFrame().FrameIndex();
    // The opening runs first; the frames go on until the battle has run for kFrames frames.
    int runningFrames = 0;
    for (int frame = 1; runningFrames < kFrames && frame <= 2 * kFrames; ++frame) {
        // The player confirms the card as soon as it asks.
        if ((state->flags & S::kFlagCardShown) != 0) {
            GetPadState(0).pressed = static_cast<std::uint32_t>(ConfirmButtonSetting);
        }
        Frame();
        GetPadState(0).pressed = 0;
        ASSERT_EQ(VisibleStateId(), S::kId) << "frame " << frame;
        if (state->phase == S::kPhaseTitleCard && cardFrame < 0) cardFrame = frame;
        if ((state->flags & S::kFlagCardShown) != 0 && shownFrame < 0) shownFrame = frame;
        if (state->phase == S::kPhasePlay && playFrame < 0) playFrame = frame;
        // Every frame is cleared, drawn and presented.
        const d3d9::CFrameLog& log = LastFrame();
        EXPECT_EQ(log.FrameIndex(), lastLog + 1) << "frame " << frame;
        lastLog = log.FrameIndex();
        EXPECT_FALSE(log.Clears().empty()) << "frame " << frame;
        // Once running, the battle stays running.
        if (GetBattleMission()->state == CBattleMission::kStateRunning) {
            ++runningFrames;
        } else {
            ASSERT_EQ(runningFrames, 0) << "frame " << frame;
        }
    }
    // The roster ran its running phase over the two player squads led by controllers 0 and 1: each
    // controller, still in play with its unit, stands where the controller sync last found the unit.
    EXPECT_EQ(runningFrames, kFrames);
    ASSERT_EQ(GetBattleRoster(), roster);
    for (std::uint32_t p = 0; p < 2; ++p) {
        SCOPED_TRACE(p);
        const CBattlePlayer* player = roster->GetPlayer(p);
        ASSERT_NE(player->squad, nullptr);
        EXPECT_NE(player->squad->flags & CSquad::kPlayerSquad, 0u);
        ASSERT_EQ(player->squad->members[0], player->controller);
        EXPECT_EQ(roster->FindActiveController(p), player->controller);
        const CUnit* unit = player->controller->unit;
        ASSERT_NE(unit, nullptr);
        EXPECT_EQ(player->controller->position.x, unit->position.x);
        EXPECT_EQ(player->controller->position.z, unit->position.z);
    }
    // 0.75 s of opening, 1.25 s until the card asks for confirmation, play after its reveal.
    ExpectAbout(cardFrame, S::kOpeningSeconds);
    ExpectAbout(shownFrame - cardFrame, S::kCardSeconds);
    EXPECT_GT(playFrame, shownFrame);
    EXPECT_LT(playFrame, shownFrame + 60);
    EXPECT_EQ(GetStageFrameDriver()->stepFrozen, 0);
    EXPECT_EQ(GetBattleManager()->unitManager->count, kUnits);
    // The mission's roster ran its running phase: the regeneration clock of its special-officer pass goes
    // round once a second and has started again.
    EXPECT_GT(roster->regenerationTimer, 0.0f);
    EXPECT_LT(roster->regenerationTimer, 1.0f);

    // The battle is decided: half a second of fade, then the session end takes over.
    GetProgressRecord()->battle.progressFlags |= S::kBattleDecidedA;
    int fadeFrames = 0;
    while (fadeFrames < 120 && GetSceneStateManager().currentId != S::kSessionEndId) {
        Frame();
        ++fadeFrames;
    }
    ExpectAbout(fadeFrames, S::kEndFadeSeconds);
    Frame();
    EXPECT_EQ(VisibleStateId(), S::kSessionEndId);
    // The session's tear-down, which the next session or the main menu runs, gives back every byte of the
    // battle pool.
    GetGameSystemManager()->ReleaseSession();
    EXPECT_EQ(GetBattleRoster(), nullptr);
    EXPECT_EQ(GetPool(kBattlePool)->BytesInUse(), battlePoolAtStart);
}

INSTANTIATE_TEST_SUITE_P(Views, BattlePlayTest, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 1 ? std::string("OneView") : std::string("TwoViews");
                         });


// Player 0's follow camera over the sample stage, as the battle's camera director holds it.
class BattleCameraTest : public BattlePlayTest {};

TEST_F(BattleCameraTest, TheFollowCameraTracksAUnitWalkingASquareAndGoesWithTheBattle) {
    LoadBattle(1);
    if (HasFatalFailure()) return;
    CBattleManager* battle = GetBattleManager();
    CCameraDirector* director = battle->cameraDirector;
    ASSERT_NE(director, nullptr);
    EXPECT_EQ(BattleManagerTable[kCameraDirectorSlot], director);
    const CStageManager* stage = GetStageManager();
    const auto groundAt = [stage](float x, float z) {
        const float point[4] = {x, 0.0f, z, 1.0f};
        float height = 0.0f;
        stage->QueryHeight(point, &height);
        return height;
    };

    CUnit* unit = battle->unitManager->TakeUnit();
    ASSERT_NE(unit, nullptr);
    SUnitSpawnRecord spawn;
    spawn.position = {1000.0f, groundAt(1000.0f, 1000.0f), 1000.0f, 1.0f};
    ASSERT_EQ(battle->unitManager->InitUnitFromSpawn(unit, spawn, 1), 1);
    unit->cameraDistance = 450;
    unit->identity.height = 180.0f;
    unit->groundHeight = spawn.position.y;
    director->ResetPlayerCameras(0, unit, 16.0f / 9.0f, nullptr);
    EXPECT_EQ(director->GetPlayerUnit(0), unit);
    CPlayerCameraSet* set = director->GetPlayerCameraSet(0);
    ASSERT_NE(set, nullptr);
    CFollowCamera& camera = set->followCamera;
    EXPECT_EQ(director->GetActiveCamera(0), &camera);

    // Four sides of 150 frames at 10 units a frame, turning left at each corner.
    const float directions[4][2] = {{0.0f, 1.0f}, {1.0f, 0.0f}, {0.0f, -1.0f}, {-1.0f, 0.0f}};
    float farthest = 0.0f;
    for (int frame = 0; frame < kFrames; ++frame) {
        const float* way = directions[frame / 150];
        unit->facing = {way[0], 0.0f, way[1], 0.0f};
        unit->position.x += 10.0f * way[0];
        unit->position.z += 10.0f * way[1];
        unit->groundHeight = groundAt(unit->position.x, unit->position.z);
        unit->position.y = unit->groundHeight;

        camera.Update(1.0f / 60.0f, 0);
        UpdateCameraMatrices(camera, false, false);
        const zuno::S_CAMERA& c = camera.camera;
        ASSERT_GE(c.eye.y, unit->groundHeight + 64.0f) << "frame " << frame;
        ASSERT_TRUE(MatricesNear(c.viewProjection, ReferenceViewProjection(c))) << "frame " << frame;
        const float dx = c.eye.x - unit->position.x;
        const float dz = c.eye.z - unit->position.z;
        farthest = std::max(farthest, std::sqrt(dx * dx + dz * dz));
    }
    EXPECT_NEAR(unit->position.x, 1000.0f, 1e-3f) << "the square closes";
    EXPECT_GT(farthest, 0.0f);
    EXPECT_LT(farthest, 1500.0f) << "the camera keeps up with the unit";

    ReleaseBattleObjects();
    EXPECT_EQ(BattleManagerTable[kCameraDirectorSlot], nullptr);
    EXPECT_EQ(battle->cameraDirector, nullptr);
}

}  // namespace
