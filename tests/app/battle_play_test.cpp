// The battle as a player meets it: the application over the sample content loads a battle, state 11 plays
// it headless with 400 units, and the device's frame log and the states reached tell what happened.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "battle_play_fixture.h"

namespace {

using S = CStateBattle;

constexpr std::int32_t kMenuLoadId = 29;
constexpr std::int32_t kMainMenuId = 23;

class BattlePlayTest : public CBattlePlayFixture, public ::testing::WithParamInterface<int> {};

TEST_P(BattlePlayTest, SixHundredFramesFromTheOpeningThroughPlayToTheFadedEnd) {
    const int views = GetParam();
    const std::int32_t battlePoolAtStart = GetPool(kBattlePool)->BytesInUse();
    const std::int32_t unitPoolAtStart = GetPool(kUnitPool)->BytesInUse();
    LoadBattle(views);
    if (HasFatalFailure()) return;
    SpawnUnits(views);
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
    // The players' units, bound as the roster's player spawn binds them, centre the quadtree passes.
    AssignSamplePlayerUnits();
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
        ExpectQuadtreeHolds(UnitsOfViews(views), frame);
        // Once running, the battle stays in play (the sample mission's victory at 10 s leaves it running on
        // its way to the end).
        const std::uint32_t missionState = GetBattleMission()->state;
        if (missionState >= CBattleMission::kStateRunning && missionState <= CBattleMission::kStateEnded) {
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
    CUnitManager* units = GetBattleManager()->unitManager;
    EXPECT_EQ(units->liveUnitCount, UnitsOfViews(views));
    EXPECT_EQ(units->pool.activeCount, UnitsOfViews(views));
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
    // The session end releases everything of the session: the battle with its units and the roster give
    // back every byte of the battle pool and of the units' pool.
    EXPECT_EQ(GetBattleManager(), nullptr);
    EXPECT_EQ(GetBattleRoster(), nullptr);
    EXPECT_EQ(GetPool(kBattlePool)->BytesInUse(), battlePoolAtStart);
    EXPECT_EQ(GetPool(kUnitPool)->BytesInUse(), unitPoolAtStart);
}

INSTANTIATE_TEST_SUITE_P(Views, BattlePlayTest, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 1 ? std::string("OneView") : std::string("TwoViews");
                         });

// A load step that fails while the battle start runs the background lists: the battle start fades out and
// releases the session, the session end hands over to the menu loader on its way to the main menu, and the
// battle's pools are back where they started.
class BattleStartRunTest : public CBattlePlayFixture {};

TEST_F(BattleStartRunTest, AFailedLoadStepLeadsThroughTheSessionEndToTheMenuLoader) {
    const std::int32_t battlePoolAtStart = GetPool(kBattlePool)->BytesInUse();
    const std::int32_t unitPoolAtStart = GetPool(kUnitPool)->BytesInUse();
    BeginBattleSession(1);
    if (HasFatalFailure()) return;
    EnterBattleStart();
    if (HasFatalFailure()) return;
    CWatchdog watchdog("the failed battle start");
    std::vector<std::int32_t> visited = {VisibleStateId()};
    // The menu the session end asks the menu loader for.
    std::int32_t menu = -1;
    for (int frame = 1; frame <= kStartFrameLimit && VisibleStateId() != kMenuLoadId; ++frame) {
        // The failure a step reports on the background reader: the load fails and its queued steps go.
        if (frame == 2) {
            GetLoadProgress().SetFlags(CLoadProgress::kFlagFailed);
            GetBackReadMgr()->CancelJobs(kLoadStepJobKey);
        }
        Frame();
        if (VisibleStateId() != visited.back()) visited.push_back(VisibleStateId());
        CSceneStateManager& manager = GetSceneStateManager();
        if (manager.IsTransitionPending() != 0 && manager.currentId == kMenuLoadId)
            menu = manager.enterArgs[0];
        if (VisibleStateId() == S::kSessionEndId) {
            EXPECT_EQ(GetBattleManager(), nullptr);
            EXPECT_EQ(GetBattleRoster(), nullptr);
            EXPECT_EQ(GetPool(kBattlePool)->BytesInUse(), battlePoolAtStart);
            EXPECT_EQ(GetPool(kUnitPool)->BytesInUse(), unitPoolAtStart);
        }
    }
    EXPECT_EQ(visited, (std::vector<std::int32_t>{CStateBattleStart::kId, S::kSessionEndId, kMenuLoadId}));
    EXPECT_EQ(menu, kMainMenuId);
}

// Player 0's follow camera over the sample stage, as the battle's camera director holds it.
class BattleCameraTest : public CBattlePlayFixture {};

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
    UnitSpawnParams spawn;
    spawn.typeId = content::SSampleUnit::kType;
    spawn.groupRow = content::SSampleUnit::kGroup;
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
