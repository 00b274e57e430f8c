/*
 * Tests of the battle mission: its header, state handlers, task queue, data buffers and officer
 * lists, and the image a battle is saved to and resumed from. One mission exists at a time,
 * reached through GetBattleMission, and the fixtures build it on heaps that count their bytes, so
 * a test can check that a release gives back what was taken. Tasks, actions, units and officers
 * are often locals that the mission, roster or manager merely point at, so many tests empty those
 * lists before the locals go. The image tests seed a mission, capture it, then resume it into a
 * new mission whose event groups were rebuilt first.
 */
#include "game/battle/battle_mission.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/file_read_manager.h"
#include "app/game_object.h"
#include "math/byte_reader.h"
#include "app/memory_pools.h"
#include "game/battle/battle_manager.h"
#include "game/battle/stage_layout_format.h"
#include "game/battle/stage_setup.h"
#include "game/camera/camera_director.h"
#include "game/data/battle_progress.h"
#include "game/data/progress_record.h"
#include "game/event/battle_message_generator.h"
#include "game/event/mission_events.h"
#include "game/event/mission_event_group.h"
#include "game/event/mission_file_format.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/squad.h"
#include "game/roster/unit_controller.h"
#include "game/stage/stage_manager.h"
#include "game/seams/seam_log.h"
#include "game/unit/unit.h"
#include "tests/support/archive_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/roster_fixture.h"
#include "tests/support/sample_stage_fixture.h"
#include "tests/support/sample_database_fixture.h"
#include "tools/content/sample_mission.h"
#include "tools/content/stage_layout_writer.h"

namespace {

// A queued task that is done as soon as it runs.
class CDoneTask : public CBattleTask {
public:
    int Update() override { return 1; }
};

// A task that holds the queue: it stays queued however often the queue runs.
class CHoldingTask : public CDoneTask {
public:
    // The inherited Update still returns 1, so it is this flag alone that keeps the task queued.
    CHoldingTask() { taskFlags = kFlagHold; }
};

// The mission's heaps and the release of everything a test may have made.
class CMissionHeaps {
protected:
    // Runs whatever the test got to, also after a test that already destroyed its mission or freed
    // the manager, so each step has to cope with an object that is gone. The mission goes first,
    // while the roster, the manager and the record still exist, and lent officers are taken back
    // before their roster is released.
    void ReleaseAll() {
        DestroyBattleMission();
        TakeBackLent();
        ReleaseBattleRoster();
        FreeBattleManager();
        SetBattleSnapshotSources(nullptr);
        if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
        TakeSeamCalls();
    }

    // Creating a mission replaces the one before it, so a reference from an earlier call is dead
    // after a second one. The check does not stop the test: a function that returns a value cannot
    // use ASSERT_NE.
    CBattleMission& Make() {
        CBattleMission* mission = CreateBattleMission(&heap, &work);
        EXPECT_NE(mission, nullptr);
        return *mission;
    }

    // The buffer is exactly kSavedBytes long and the returned end must be its end, so a writer
    // that stores fewer or more bytes than the constant says fails here, in each test that uses
    // the helper.
    static std::vector<std::uint8_t> SavedPart(const CBattleMission& mission) {
        std::vector<std::uint8_t> bytes(CBattleMission::kSavedBytes);
        EXPECT_EQ(mission.WriteSavedPart(bytes.data(), bytes.data() + bytes.size()),
                  bytes.data() + bytes.size());
        return bytes;
    }

    // Both are members of the fixture, so what was allocated from them has to be released in
    // TearDown, before they are destroyed.
    CFailingAllocator heap{8 << 20};
    CFailingAllocator work{1 << 20};
};

class BattleMissionTest : public CRosterPoolsFixture, protected CMissionHeaps {
protected:
    void TearDown() override {
        // What the test made is released before the base fixture takes down its own set-up.
        ReleaseAll();
        CRosterPoolsFixture::TearDown();
    }
};

// The id goes into the first two text bytes, low byte first, which makes each entry distinct: id
// 100 gives the bytes 0x64 and 0. The marker in the other array makes the entry differ from a
// zeroed one outside its text as well.
BattleLogEntry LogEntry(std::uint16_t id) {
    BattleLogEntry entry = {};
    entry.text[0] = static_cast<char>(id);
    entry.text[1] = static_cast<char>(id >> 8);
    entry.unused320[11] = 0x5A;
    return entry;
}

TEST_F(BattleMissionTest, ResetHeaderWritesTheStartValuesAtTheirOffsets) {
    CBattleMission& mission = Make();
    // Filling the saved bytes with 0xCC first makes a field that ResetHeader leaves alone show up;
    // otherwise a zero left from creation could pass for a written start value.
    std::memset(static_cast<void*>(&mission), 0xCC, CBattleMission::kSavedBytes);
    const std::uint32_t seed = 0x2468ACE0u;
    RandomState.store(seed);
    mission.ResetHeader();
    // The product wraps at 32 bits as the generator's does. For this seed the result is
    // 0xFA7E0B99; its upper half is 64126, and 64126 % 3 = 1 is the value expected in randomPick3
    // below.
    const std::uint32_t stepped = seed * 1103515245u + 12345u;
    EXPECT_EQ(RandomState.load(), stepped) << "one step of the game's generator";

    const std::vector<std::uint8_t> bytes = SavedPart(mission);
    // The fields are read by byte offset and not through the members, so the test pins the saved
    // layout as well as the values.
    const auto u16 = [&bytes](std::uint32_t at) { return zuno::LoadU16(bytes.data() + at); };
    const auto u32 = [&bytes](std::uint32_t at) { return zuno::LoadU32(bytes.data() + at); };
    EXPECT_EQ(u32(0), 6u) << "state: prepared";
    EXPECT_EQ(bytes[4], 1) << "the AI waits for the event camera";
    EXPECT_EQ(u32(80), 999u);
    for (std::uint32_t at = 84; at <= 92; at += 2) EXPECT_EQ(u16(at), 999) << at;
    EXPECT_EQ(u32(100), 0u) << "switches";
    // The two player records are 340 bytes apart and share one layout. Sixteen 2-byte officers
    // fill offsets 256 to 287, so the last one is at 286 and the areas start at 288. An officer
    // entry is empty at 999, an area entry at 255.
    for (const std::uint32_t player : {104u, 444u}) {
        EXPECT_EQ(u16(player + 256), 999) << "first officer";
        EXPECT_EQ(u16(player + 286), 999) << "last officer";
        EXPECT_EQ(bytes[player + 288], 255) << "first area";
        EXPECT_EQ(bytes[player + 336], 0) << "officer count";
    }
    EXPECT_EQ(u16(916), 999) << "focus of player 0";
    EXPECT_EQ(u16(920), 999) << "focus of player 1";
    EXPECT_EQ(bytes[927], (stepped >> 16) % 3) << "randomPick3";
    float repeat = 0.0f;
    std::memcpy(&repeat, bytes.data() + 936, sizeof(repeat));
    EXPECT_EQ(repeat, 30.0f);
    EXPECT_EQ(bytes[940], 255);
    // Thirteen pairs of 4-byte words, from 972 up to the last pair at 1068 and 1072.
    for (std::uint32_t pair = 0; pair < 13; ++pair) {
        EXPECT_EQ(u32(972 + pair * 8), 4u) << pair;
        EXPECT_EQ(u32(976 + pair * 8), 3u) << pair;
    }
    EXPECT_EQ(u16(1078), 999);
    EXPECT_EQ(u16(1082), 999);
    EXPECT_EQ(bytes[1086], 255);
    EXPECT_EQ(bytes[1088], 255);
    EXPECT_EQ(u16(1090), 999);
    EXPECT_EQ(u16(1152), 999) << "last of the second flagged list";
    // Fifteen entries of 4 bytes, an id and a byte after it. The last starts at 1154 + 14 * 4 =
    // 1210, so the byte at 1214 checked below is the first one after the list.
    for (std::uint32_t id = 0; id < 15; ++id) {
        EXPECT_EQ(u16(1154 + id * 4), 0xFFFF) << id;
        EXPECT_EQ(bytes[1156 + id * 4], 0) << id;
    }
    EXPECT_EQ(bytes[1214], 0);
}

TEST_F(BattleMissionTest, StateHandlersRunForStatesZeroToFourWhileNotPaused) {
    CBattleMission& mission = Make();
    // Static, so that the handlers can reach it without a capture. It outlives the test body,
    // which is why it is cleared before use.
    static std::vector<int> calls;
    calls.clear();
    mission.stateHandlers[0] = [](CBattleMission&, float) { calls.push_back(0); };
    mission.stateHandlers[1] = [](CBattleMission&, float) { calls.push_back(1); };
    mission.stateHandlers[2] = [](CBattleMission&, float) { calls.push_back(2); };
    mission.stateHandlers[3] = [](CBattleMission&, float) { calls.push_back(3); };
    mission.stateHandlers[4] = [](CBattleMission&, float) { calls.push_back(4); };
    // States from 5 up have no handler, and 0xFFFFFFFF checks that a huge state is not used as an
    // index into the handler table. The pause is on for each non-zero value tried, 7 as well as 1.
    const struct {
        std::uint32_t state;
        std::uint8_t paused;
        int handler;  // -1: none runs
    } cases[] = {{0, 0, 0},  {1, 0, 1},  {2, 0, 2},  {3, 0, 3},  {4, 0, 4},
                 {5, 0, -1}, {6, 0, -1}, {1, 1, -1}, {2, 7, -1}, {0xFFFFFFFF, 0, -1}};
    for (const auto& c : cases) {
        calls.clear();
        mission.state = c.state;
        mission.handlersPaused = c.paused;
        mission.RunStateHandler(1.0f / 60.0f);
        // Comparing the whole list shows that the right handler ran exactly once and that no other
        // one ran with it.
        EXPECT_EQ(calls, c.handler < 0 ? std::vector<int>{} : std::vector<int>{c.handler}) << c.state;
    }
}

TEST_F(BattleMissionTest, TheStartAndEndHandlersMoveTheStateOn) {
    CBattleMission& mission = Make();
    mission.state = CBattleMission::kStateStarting;
    mission.RunStateHandler(0.1f);
    EXPECT_EQ(mission.state, CBattleMission::kStateRunning);

    mission.state = CBattleMission::kStateWon;
    CHoldingTask task;
    ASSERT_EQ(mission.InsertTaskByPriority(&task, 0), 1);
    // 200 frames of 1/60 s are about 3.3 s, more than the 3 s a won battle waits, so only the
    // queued task can be what holds the state.
    for (int frame = 0; frame < 200; ++frame) {
        mission.RunStateHandler(1.0f / 60.0f);
        mission.Update(1.0f / 60.0f);
    }
    EXPECT_EQ(mission.state, CBattleMission::kStateWon) << "a task is still queued";
    // The holding task does not leave the queue by itself, so the queue is emptied by hand, and
    // the time the first loop gathered is set back to 0.
    mission.taskCount = 0;
    mission.timeSinceWon = 0.0f;
    int frames = 0;
    while (mission.state == CBattleMission::kStateWon && frames < 1000) {
        mission.RunStateHandler(0.5f);
        mission.Update(0.5f);
        ++frames;
    }
    EXPECT_EQ(mission.state, CBattleMission::kStateEnded);
    // The handler looks at the time before Update adds to it. After six frames the time is 3.0;
    // the seventh call sees 3.0, which is not yet enough, and the eighth sees 3.5 and ends the
    // battle.
    EXPECT_EQ(frames, 8) << "not before 3 s have passed";
}

// A won battle ends once its queue is empty and more than 3 s have passed: 3.1 ends it, 3.0 does
// not. A lost battle waits for the queue but not for the time, so it ends with the time at 0.
// While the battle waits, the outcome stays kRunning and no flag is added.
TEST_F(BattleMissionTest, TheEndingHandlersWriteTheBattlesResult) {
    ASSERT_EQ(CProgressRecord::Create(&heap), 1);
    CProgressRecord& record = *GetProgressRecord();
    CBattleMission& mission = Make();
    CHoldingTask task;
    const struct {
        const char* name;
        std::uint32_t state;
        bool queued;
        float sinceWon;
        std::uint32_t endState;
        std::int32_t outcome;
        std::uint32_t flags;
    } cases[] = {
        {"won", CBattleMission::kStateWon, false, 3.1f, CBattleMission::kStateEnded, CBattleProgress::kWon,
         kProgressFlagWon},
        {"won, but only 3 s ago", CBattleMission::kStateWon, false, 3.0f, CBattleMission::kStateWon,
         CBattleProgress::kRunning, 0},
        {"won, with a task queued", CBattleMission::kStateWon, true, 9.0f, CBattleMission::kStateWon,
         CBattleProgress::kRunning, 0},
        {"lost", CBattleMission::kStateLost, false, 0.0f, CBattleMission::kStateEnded, CBattleProgress::kLost,
         kProgressFlagLost},
        {"lost, with a task queued", CBattleMission::kStateLost, true, 0.0f, CBattleMission::kStateLost,
         CBattleProgress::kRunning, 0},
    };
    for (const auto& c : cases) {
        record.battle.outcome = CBattleProgress::kRunning;
        // A flag is already set before the handler runs, so the check below also shows that the
        // result's flag is added and the others are kept.
        record.battle.progressFlags = kProgressFlagDecided;
        mission.taskCount = 0;
        if (c.queued) {
            ASSERT_EQ(mission.InsertTaskByPriority(&task, 0), 1);
        }
        mission.state = c.state;
        mission.timeSinceWon = c.sinceWon;
        mission.RunStateHandler(1.0f / 60.0f);
        EXPECT_EQ(mission.state, c.endState) << c.name;
        EXPECT_EQ(record.battle.outcome, c.outcome) << c.name;
        EXPECT_EQ(record.battle.progressFlags, kProgressFlagDecided | c.flags) << c.name;
    }
    // The last case leaves the local task in the queue; it has to be out before the task's
    // lifetime ends.
    mission.taskCount = 0;
}

// A waiting action that finishes when told to.
struct SWaitingAction : CEventAction {
    int Tick(float /*step*/) override { return finished; }
    int finished = 0;
};

// One Update of 0.5 s is checked against each thing it steps: the running actions, two timers that
// count down, the time since the win and the two camera and pause flags.
TEST_F(BattleMissionTest, UpdateStepsTimersRunningActionsAndTheEventCamera) {
    CBattleMission& mission = Make();
    SWaitingAction actions[3];
    for (CEventAction& action : actions) ASSERT_EQ(mission.AddRunningAction(&action), 1);
    // The middle action finishes, so the one behind it has to move up a place; dropping the first
    // or last would not show whether the order survives.
    actions[1].finished = 1;
    mission.state = CBattleMission::kStateRunning;
    // Half of the step that follows: a plain subtraction would leave -0.25, and the timer has to
    // stop at 0.
    mission.actionTimer = 0.25f;
    mission.cameraEffectTime = 1.0f;
    mission.eventCameraActive = 1;
    mission.handlersPaused = 1;

    mission.Update(0.5f);
    ASSERT_EQ(mission.runningActionCount, 2u);
    EXPECT_EQ(mission.runningActions[0], &actions[0]);
    EXPECT_EQ(mission.runningActions[1], &actions[2]) << "the order is kept";
    EXPECT_EQ(mission.actionTimer, 0.0f) << "not below 0";
    EXPECT_EQ(mission.cameraEffectTime, 0.5f);
    EXPECT_EQ(mission.timeSinceWon, 0.0f) << "only while won";
    EXPECT_EQ(mission.eventCameraActive, 0) << "no camera holds the local player";
    EXPECT_EQ(mission.handlersPaused, 0);

    mission.state = CBattleMission::kStateWon;
    mission.Update(0.5f);
    EXPECT_EQ(mission.timeSinceWon, 0.5f);

    CEventAction spare;
    // Two actions are still running, so 30 additions fill the list. The same action is added again
    // and again, which the list accepts.
    for (std::uint32_t i = mission.runningActionCount; i < CBattleMission::kMaxRunningActions; ++i)
        ASSERT_EQ(mission.AddRunningAction(&spare), 1);
    EXPECT_EQ(mission.AddRunningAction(&spare), 0) << "32 at most";
}

// The focus names an officer by index, and each update looks up the unit again by way of the
// officer's squad, its first member and that controller. What happens to the manager's focus unit
// depends on where the lookup ends: an empty focus leaves it alone, and an officer without a unit
// sets it to null.
TEST_F(BattleMissionTest, PlayerFocusFollowsTheOfficersUnit) {
    CFailingAllocator battleHeap{64 << 20};
    BattleCreateParams params;
    params.allocator = &battleHeap;
    CBattleManager* manager = CreateBattleManager(&battleHeap, params);
    ASSERT_NE(manager, nullptr);
    CBattleRoster* roster = CreateTestRoster(&heap);
    ASSERT_NE(roster, nullptr);
    auto unit = std::make_unique<CUnit>();
    CUnitController controllers[2];
    controllers[0].unit = unit.get();
    // An officer's unit is its own squad's leader.
    CSquad squads[2];
    squads[0].members[0] = &controllers[0];
    squads[1].members[0] = &controllers[1];  // a controller without a unit
    // The third officer has no squad at all; the second has one whose leader's controller holds no
    // unit.
    COfficer officers[3];
    officers[0].ownSquad = &squads[0];
    officers[1].ownSquad = &squads[1];
    LendOfficers(*roster, officers);
    CBattleMission& mission = Make();

    mission.SetPlayerFocus(0, 1, 0);
    EXPECT_EQ(mission.focus[0].officer, 0);
    EXPECT_EQ(mission.focus[0].flag, 1);
    EXPECT_EQ(manager->focusUnit[0], unit.get());

    // Cleared behind the mission's back, to show that UpdatePlayerFocus sets the unit anew without
    // another SetPlayerFocus.
    manager->focusUnit[0] = nullptr;
    mission.UpdatePlayerFocus();
    EXPECT_EQ(manager->focusUnit[0], unit.get());
    EXPECT_EQ(manager->focusUnit[1], nullptr) << "a focus on 999 is skipped";

    unit->removing = 1;
    manager->focusUnit[0] = nullptr;
    mission.UpdatePlayerFocus();
    EXPECT_EQ(manager->focusUnit[0], nullptr) << "a unit being removed is not followed";

    mission.focus[0].officer = 1;
    // The focus unit is set beforehand so that the clearing can be seen; from null, an update that
    // did nothing would pass too.
    manager->focusUnit[0] = unit.get();
    mission.UpdatePlayerFocus();
    EXPECT_EQ(manager->focusUnit[0], nullptr) << "an officer without a unit clears the focus unit";

    mission.SetPlayerFocus(0, 0, 1);
    mission.ClearPlayerFocus(1);
    EXPECT_EQ(mission.focus[1].officer, 999);
    EXPECT_EQ(manager->focusUnit[1], nullptr);
    // The manager was made from the local battleHeap, so it has to go before that heap does.
    // TearDown would run too late.
    FreeBattleManager();
}

// Each update posts a camera shot for the focused unit, and the manager's focus unit is set
// exactly in the cases where a shot was posted. The unit's width picks the view: 350.0 is still
// normal, 350.5 is tall.
TEST_F(BattleMissionTest, AFollowedFocusUnitGetsTheFocusCameraRequest) {
    CFailingAllocator battleHeap{64 << 20};
    BattleCreateParams params;
    params.allocator = &battleHeap;
    // Two players on a split screen give player 1 a camera set of its own, so the test can tell
    // the sets of the two players apart.
    params.playerCount = 2;
    params.splitScreen = 1;
    CBattleManager* manager = CreateBattleManager(&battleHeap, params);
    ASSERT_NE(manager, nullptr);
    ASSERT_NE(manager->cameraDirector, nullptr);
    CBattleRoster* roster = CreateTestRoster(&heap);
    ASSERT_NE(roster, nullptr);
    auto unit = std::make_unique<CUnit>();
    CUnitController controller;
    controller.unit = unit.get();
    CSquad squad;
    squad.members[0] = &controller;
    COfficer officer;
    officer.ownSquad = &squad;
    LendOfficers(*roster, std::span(&officer, 1));
    CBattleMission& mission = Make();
    // Written directly, without SetPlayerFocus, so the first shot comes from UpdatePlayerFocus.
    // Player 0's focus stays empty, which the check on the other set relies on.
    mission.focus[1] = {0, 1, 0};
    const CPlayerCameraSet& set = manager->cameraDirector->sets[manager->cameraSet[1]];

    const struct {
        const char* name;
        float width;
        std::uint32_t attribute;
        std::uint32_t removing;
        std::int32_t posted;
        std::int32_t tall;
    } cases[] = {
        {"a unit of 350 keeps the normal view", 350.0f, 0, 0, 1, 0},
        {"a wider unit is framed as a tall one", 350.5f, 0, 0, 1, 1},
        {"an action that hides the unit keeps it out", 500.0f, CUnit::kAttr22Word0, 0, 0, 0},
        {"a unit being removed is not followed", 500.0f, 0, 1, 0, 0},
    };
    for (const auto& c : cases) {
        // Each case starts from an empty set, or a shot accepted in an earlier case would still be
        // waiting. The set is assigned in place, so the reference taken above stays valid.
        manager->cameraDirector->sets[manager->cameraSet[1]] = CPlayerCameraSet{};
        manager->focusUnit[1] = nullptr;
        unit->identity.width = c.width;
        unit->actionAttributes.words[0] = c.attribute;
        unit->removing = c.removing;
        mission.UpdatePlayerFocus();
        // An accepted shot waits for the next transition step at the focus priority.
        const bool waiting = (set.flags & CCameraDirector::kFlagUnitShotWaiting) != 0;
        EXPECT_EQ(waiting, c.posted != 0) << c.name;
        EXPECT_EQ(manager->focusUnit[1], c.posted != 0 ? unit.get() : nullptr) << c.name;
        if (c.posted == 0) continue;
        EXPECT_EQ(set.priority, 133u) << c.name;
        EXPECT_EQ(set.stageShots.unitShot.priority, 133) << c.name;
        EXPECT_EQ(set.stageShots.unitShot.kind, 6) << c.name;
        EXPECT_EQ(set.stageShots.unitShot.unit, unit.get()) << c.name;
        EXPECT_EQ(set.stageShots.unitShot.tall, c.tall) << c.name;
    }
    const CPlayerCameraSet& other = manager->cameraDirector->sets[manager->cameraSet[0]];
    EXPECT_EQ(other.flags & CCameraDirector::kFlagUnitShotWaiting, 0u) << "only player 1 focuses";

    // Clearing the focus drops the motion camera's target unless it is locked on it.
    CPlayerCameraSet& target = manager->cameraDirector->sets[manager->cameraSet[1]];
    // The locked case comes first and leaves the target alone. By the second round the focus
    // itself is already cleared, and the call still drops the target of the unlocked camera.
    for (const std::int32_t locked : {1, 0}) {
        target.motionCamera.target = unit.get();
        target.motionCamera.flags = locked != 0 ? CMotionCamera::kLockedTarget : 0;
        mission.ClearPlayerFocus(1);
        EXPECT_EQ(target.motionCamera.target, locked != 0 ? unit.get() : nullptr) << locked;
    }
    FreeBattleManager();
}

// While the mission's effect time runs, each Update asks for a shake of priority 66 on player 0's
// view. It takes the view from an effect of priority 66 or lower and leaves it to one of 67. The
// time is stepped before it is tested: 1.0 - 0.5 leaves time and takes the view, 0.5 - 0.5 leaves
// none.
TEST_F(BattleMissionTest, TheMissionsCameraEffectHoldsPlayerZerosViewWhileItsTimeRuns) {
    CFailingAllocator battleHeap{64 << 20};
    BattleCreateParams params;
    params.allocator = &battleHeap;
    CBattleManager* manager = CreateBattleManager(&battleHeap, params);
    ASSERT_NE(manager, nullptr);
    ASSERT_NE(manager->cameraDirector, nullptr);
    CCameraDirector& cameras = *manager->cameraDirector;
    CPlayerCameraSet& set = cameras.sets[manager->cameraSet[0]];
    CBattleMission& mission = Make();
    mission.cameraEffectPower = 2.5f;

    const struct {
        const char* name;
        float time;
        std::int32_t runningPriority;
        bool taken;
    } cases[] = {
        {"a weaker effect gives way", 1.0f, 10, true},
        {"an effect of the same priority is renewed", 1.0f, 66, true},
        {"a stronger effect keeps the view", 1.0f, 67, false},
        {"the last frame of the time takes nothing", 0.5f, 0, false},
        {"no time, no effect", 0.0f, 0, false},
    };
    for (const auto& c : cases) {
        // Without this, the shake of an earlier case would still hold the view: the 67 of the
        // third case would outrank the 0 the fourth one starts with.
        cameras.ClearShake(0);
        cameras.StartCameraShake(60.0f, 0, 5, 1.0f, nullptr, 0, c.runningPriority);
        mission.cameraEffectTime = c.time;
        mission.Update(0.5f);
        if (!c.taken) {
            EXPECT_EQ(set.shakePriority, c.runningPriority) << c.name;
            EXPECT_EQ(set.shakeKind, 5) << c.name;
            continue;
        }
        EXPECT_EQ(set.shakePriority, 66) << c.name;
        EXPECT_EQ(set.shakeKind, 3) << c.name;
        EXPECT_EQ(set.shakeUseFrameStep, 0) << c.name;
        // The shake lasts one frame of 1/60 s, so it has to be renewed on each Update. That works
        // because a running effect of equal priority gives way, as the second case shows.
        EXPECT_EQ(set.shakeTimeLeft, 0.016666668f) << c.name;
        EXPECT_EQ(set.shakeDuration, 0.016666668f) << c.name;
        EXPECT_EQ(set.shakeAmplitude, 2.5f) << c.name;
    }
    FreeBattleManager();
}

TEST_F(BattleMissionTest, DataTextAndValuesStayInsideTheirBuffers) {
    CBattleMission& mission = Make();
    // Buffer 1: a count, two entries {offset, 0}, then the texts; the second entry points past the end.
    std::uint8_t texts[] = {2, 0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0, 99, 0, 0, 0, 0, 0, 0, 0, 'h', 'i', 0};
    // Buffer 2: a count, then {s16 value, u16} entries.
    std::uint8_t values[] = {2, 0, 0, 0, 0xFE, 0xFF, 0, 0, 7, 0, 0, 0};
    // The mission only gets pointers to the two local arrays here; sizes[] is what the lookups
    // have to go by to stay inside them.
    SMissionDataSet& set = mission.dataSets[3];
    set.buffers[1] = texts;
    set.sizes[1] = sizeof(texts);
    set.buffers[2] = values;
    set.sizes[2] = sizeof(values);

    // Text entries take 8 bytes after a 4-byte count, so the first text sits at 4 + 2 * 8 = 20,
    // while the second entry's offset 99 is past the 23 bytes. The bytes FE FF read as a signed
    // 16-bit value give -2. For entry 0x20000000, 8 times the index is 0x100000000, which becomes
    // 0 in 32 bits and would land on entry 0 again. Set 14 is one past the last.
    const struct {
        std::uint32_t set;
        std::uint32_t entry;
        const std::uint8_t* text;
        std::int32_t value;
    } cases[] = {
        {3, 0, texts + 20, -2},      {3, 1, nullptr, 7},  // the text lies past the buffer
        {3, 2, nullptr, 0},                               // the entry lies past the buffer
        {3, 0x20000000, nullptr, 0},                      // an entry whose place would wrap
        {4, 0, nullptr, 0},                               // a set without buffers
        {14, 0, nullptr, 0},                              // no such set
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mission.GetDataText(c.set, c.entry), c.text) << c.set << " " << c.entry;
        EXPECT_EQ(mission.GetDataValue(c.set, c.entry), c.value) << c.set << " " << c.entry;
    }
    // The size now ends at byte 22, which is where the closing 0 of "hi" lies.
    set.sizes[1] = sizeof(texts) - 1;
    EXPECT_EQ(mission.GetDataText(3, 0), nullptr) << "a text without its end inside the buffer is absent";
    // ReleaseContents frees the buffers it finds in the data sets, and these are local arrays, so
    // the set is emptied before the mission is destroyed.
    set = {};
}

// A new task goes to the end of the queue, and with the second argument set it then moves ahead of
// tasks of lower priority until it meets one that has started. Without the argument it stays at
// the end whatever its priority is.
TEST_F(BattleMissionTest, TasksQueueByPriorityUpToSixtyFour) {
    CBattleMission& mission = Make();
    CDoneTask tasks[5];
    const std::int32_t priorities[] = {5, 3, 1, 4, 4};
    for (int i = 0; i < 5; ++i) tasks[i].priority = priorities[i];
    // The started task acts as a barrier. Task 3, of priority 4, passes the 1 but stops behind
    // this 3, although 4 is higher, so the queue reads 5, 3, 4, 1 before the last task is added.
    tasks[1].taskFlags = CBattleTask::kFlagStarted;
    for (int i = 0; i < 3; ++i) ASSERT_EQ(mission.InsertTaskByPriority(&tasks[i], 1), 1);
    ASSERT_EQ(mission.InsertTaskByPriority(&tasks[3], 1), 1) << "passes 1 but not the flagged 3";
    ASSERT_EQ(mission.InsertTaskByPriority(&tasks[4], 0), 1) << "at the end without the flag";
    const CBattleTask* expected[] = {&tasks[0], &tasks[1], &tasks[3], &tasks[2], &tasks[4]};
    ASSERT_EQ(mission.taskCount, 5u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(mission.taskQueue[i], expected[i]) << i;

    CDoneTask filler;
    // The queue takes the same task more than once; 59 copies bring it from 5 to 64.
    while (mission.taskCount < CBattleMission::kMaxTasks)
        ASSERT_EQ(mission.InsertTaskByPriority(&filler, 0), 1);
    EXPECT_EQ(mission.InsertTaskByPriority(&tasks[0], 1), 0);
    EXPECT_EQ(mission.taskCount, 64u);
    // The queue holds pointers to local tasks, so it is emptied before they go out of scope.
    mission.taskCount = 0;
}

TEST_F(BattleMissionTest, ReleaseContentsFreesWhatTheMissionOwnsOnce) {
    CBattleMission& mission = Make();
    // Taken after creation, so the count includes the mission itself, and the release has to come
    // back to this figure and not to 0.
    const std::int32_t before = heap.BytesInUse();
    BattleMessageRequest request = {};
    request.Init();
    for (std::uint32_t kind = 0; kind < 3; ++kind) {
        // Made as a restore makes them: no roster holds the officers these kinds name.
        CBattleMessageGenerator* generator = CreateBattleMessageGenerator(&heap, kind, request, kind, 1);
        ASSERT_NE(generator, nullptr);
        generator->weight = 2;
        ASSERT_EQ(mission.AddGenerator(generator), 1);
    }
    // The group comes from the mission's own heap because the mission owns it from AddEventGroup
    // on and gives the memory back there.
    auto* group =
        static_cast<CMissionEventGroup*>(heap.AllocateZeroed(sizeof(CMissionEventGroup), &kGameAllocInfo));
    ASSERT_EQ(mission.AddEventGroup(::new (group) CMissionEventGroup()), 1);
    // The last data set, 13, is used so that a release loop which stops one set short would leave
    // these 64 bytes behind.
    mission.dataSets[13].buffers[5] = static_cast<std::uint8_t*>(heap.Allocate(64, &kGameAllocInfo));
    mission.messageBudget = 5;
    CDoneTask task;
    // The task is a local the mission does not own: the release has to drop it from the queue
    // without freeing it.
    ASSERT_EQ(mission.InsertTaskByPriority(&task, 0), 1);

    mission.ReleaseContents();
    EXPECT_EQ(heap.BytesInUse(), before);
    EXPECT_EQ(mission.generatorCount, 0u);
    EXPECT_EQ(mission.eventGroupCount, 0u);
    EXPECT_EQ(mission.eventGroups, nullptr);
    EXPECT_EQ(mission.taskCount, 0u);
    EXPECT_EQ(mission.dataSets[13].buffers[5], nullptr);
    EXPECT_EQ(mission.messageBudget, 0);
    mission.ReleaseContents();
    EXPECT_EQ(heap.BytesInUse(), before) << "a second release is harmless";

    DestroyBattleMission();
    EXPECT_EQ(GetBattleMission(), nullptr);
    // The mission object came from this heap too, so only destroying it brings the count to 0.
    EXPECT_EQ(heap.BytesInUse(), 0);
}

// The game's pools, which the stage set-up slots take their set-ups from.
class MissionStageSetupTest : public CArchiveFixture, protected CMissionHeaps {
protected:
    MissionStageSetupTest() : CArchiveFixture("mission_setup_") {}

    void SetUp() override {
        CArchiveFixture::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so the failure has to
        // be asked for here before going on.
        if (HasFatalFailure()) return;
        content::ArchiveContent entries;
        entries[kStageLayoutResourceBase] = {content::WriteStageLayout(content::SampleStageLayout())};
        ASSERT_TRUE(content::WriteArchives(kArchiveFolder, entries));
        ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);
    }

    void TearDown() override {
        ReleaseAll();
        // The set-ups do not live on the mission's heaps and the current slot is global, so each
        // slot is selected and released in turn, and slot 0 is made current again for the next
        // test.
        for (std::uint32_t slot = 0; slot < kStageSetupSlots; ++slot) {
            SelectStageSetupSlot(slot);
            ReleaseStageSetup();
        }
        SelectStageSetupSlot(0);
        CArchiveFixture::TearDown();
    }
};

TEST_F(MissionStageSetupTest, ReleaseContentsReleasesEveryLoadedStageSetupSlot) {
    CBattleMission& mission = Make();
    const std::int32_t before = GetDefaultGameAllocator()->BytesInUse();
    const std::vector<std::uint8_t> file = content::WriteMissionFile(content::SampleMission());
    const auto bytes = static_cast<std::uint32_t>(file.size());
    // The first slot, one in the middle and the last two are loaded with gaps between them, so a
    // release that stops at the first empty slot or one short of the end would be seen.
    for (const std::uint32_t slot : {0u, 6u, 13u, 14u}) {
        SelectStageSetupSlot(slot);
        ASSERT_NE(LoadStageSetup(file.data(), kStageLayoutResourceBase, 1, bytes), nullptr) << slot;
    }
    SelectStageSetupSlot(6);
    EXPECT_EQ(LoadStageSetup(file.data(), kStageLayoutResourceBase, 0, bytes), nullptr)
        << "a taken slot is not loaded again";
    // Slot 7 is free, so here it is the absent mission data that makes the load fail, and the slot
    // has to stay unloaded afterwards.
    SelectStageSetupSlot(7);
    EXPECT_EQ(LoadStageSetup(nullptr, 12349, 0), nullptr) << "no mission data";
    EXPECT_EQ(IsStageSetupLoaded(), 0);
    TakeSeamCalls();

    mission.ReleaseContents();
    // The release selects each slot in turn to free it, so the current slot moves from 7 to 14.
    // Code that needs a certain slot has to select it again after a release.
    EXPECT_EQ(GetStageSetupSlot(), 14u) << "the last slot stays current";
    for (std::uint32_t slot = 0; slot < kStageSetupSlots; ++slot) {
        SelectStageSetupSlot(slot);
        EXPECT_EQ(IsStageSetupLoaded(), 0) << slot;
    }
    EXPECT_EQ(GetDefaultGameAllocator()->BytesInUse(), before);

    mission.ReleaseContents();
    EXPECT_EQ(GetDefaultGameAllocator()->BytesInUse(), before) << "a second release is harmless";
}

// The sample stage, a roster and a battle manager: the parts of a battle a mid-battle image is made of.
class MissionImageSourcesTest : public CSampleStageFixture, protected CMissionHeaps {
protected:
    MissionImageSourcesTest() : CSampleStageFixture("mission_sources_") {}

    void SetUp() override {
        CSampleStageFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
    }

    void TearDown() override {
        // The stage goes first, while the roster, the manager and the record it was used with
        // still exist.
        if (CStageManager* stage = GetStageManager()) stage->Release();
        ReleaseAll();
        CSampleStageFixture::TearDown();
    }

    // A member and not a local, so the stage and the manager made from it can be left to TearDown.
    CFailingAllocator battleHeap{64 << 20};
};

// The parts are added one at a time, and the capture has to fail until the mission, the roster,
// the units and the stage all exist. The finished image is then compared with what the mission and
// the stage write when they are asked directly.
TEST_F(MissionImageSourcesTest, TheMissionsBattleWritesTheImageOnlyWhileAllItsPartsExist) {
    CProgressRecord& record = *GetProgressRecord();
    record.battle.setup.value8 = 321;
    EXPECT_EQ(record.CaptureSnapshot(), 0) << "no mission";
    CBattleMission& mission = Make();
    mission.state = CBattleMission::kStateRunning;
    mission.messageSerial = 77;
    EXPECT_EQ(record.CaptureSnapshot(), 0) << "no roster, stage or units";
    ASSERT_NE(CreateTestRoster(&heap), nullptr);
    BattleCreateParams params;
    params.allocator = &battleHeap;
    ASSERT_NE(CreateBattleManager(&battleHeap, params), nullptr);
    EXPECT_EQ(record.CaptureSnapshot(), 0) << "no stage";
    CStageManager* stage = CStageManager::Create(&battleHeap, &battleHeap, GetPool(1), 0, 0, 1);
    ASSERT_NE(stage, nullptr);

    ASSERT_EQ(record.CaptureSnapshot(), 1);
    const SSnapshotHead& head = record.snapshot.head;
    EXPECT_EQ(head.battleValue, 321u);
    const std::uint8_t* image = record.snapshotBuffer;
    const std::vector<std::uint8_t> saved = SavedPart(mission);
    // The distance between two offsets is the size of a part including any padding up to the next
    // one, so it may be larger than the data itself.
    ASSERT_GE(head.partOffsets[2] - head.partOffsets[1], CBattleMission::kSavedBytes);
    EXPECT_EQ(std::memcmp(image + head.partOffsets[1], saved.data(), saved.size()), 0)
        << "the mission's part";
    // SaveStateBound is an upper limit; the pointer SaveState returns tells how much was really
    // written, and only that much is compared.
    std::vector<std::uint8_t> stageState(stage->SaveStateBound());
    const std::uint8_t* stageEnd = stage->SaveState(stageState.data());
    ASSERT_LE(stageEnd, stageState.data() + stageState.size()) << "the bound holds what the stage writes";
    const std::size_t stageBytes = static_cast<std::size_t>(stageEnd - stageState.data());
    ASSERT_GT(head.partOffsets[3] - head.partOffsets[2], stageBytes);
    EXPECT_EQ(std::memcmp(image + head.partOffsets[2], stageState.data(), stageBytes), 0)
        << "the stage's part";
    EXPECT_EQ(zuno::LoadU32(image + head.partOffsets[3]), 0u) << "the event part starts with no groups";

    DestroyBattleMission();
    EXPECT_EQ(record.CaptureSnapshot(), 0) << "the writers went with the mission";
}

TEST_F(BattleMissionTest, CreationFailsCleanlyWithoutMemory) {
    // With a failing request the creation has to return null and leave no half-made mission behind
    // in GetBattleMission. The 0 below switches the failure off again.
    heap.FailRequest(1);
    EXPECT_EQ(CreateBattleMission(&heap, &work), nullptr);
    EXPECT_EQ(GetBattleMission(), nullptr);
    heap.FailRequest(0);
    CBattleMission& first = Make();
    // A value other than 0, so that a second mission which took over the first one's contents
    // would be noticed. The reference first is dead once the second Make has returned.
    first.switchBits = 9;
    CBattleMission& second = Make();
    EXPECT_EQ(GetBattleMission(), &second);
    EXPECT_EQ(second.switchBits, 0u) << "a new mission replaces the old one";
}

// ---- the mid-battle image ---------------------------------------------------------------------------------

std::uint8_t* WriteSmallPart(std::uint8_t* start, std::uint8_t* limit) {
    // Follows the rule of the part writers: return the end of what was written, or null when it
    // does not fit before limit. 24 is no multiple of 16, so the next part starts on a 16-byte
    // boundary only if the capture pads.
    if (limit - start < 24) return nullptr;
    std::memset(start, 0xEE, 24);
    return start + 24;
}

std::uint32_t BattleValue() {
    return 7;
}

// The block of a roster that Create just made.
std::uint8_t* WriteCreatedRoster(std::uint8_t* start, std::uint8_t* limit) {
    // The roster lives only for the length of this call, so a capture leaves none behind. If it
    // cannot be created, the null end makes the part fail.
    CBattleRoster::Create(GetPool(5));
    CBattleRoster* roster = GetBattleRoster();
    std::uint8_t* end = roster != nullptr ? roster->WriteSnapshot(start, limit) : nullptr;
    ReleaseBattleRoster();
    return end;
}

// The mission, its events and the roster have real writers; the rest gets filler bytes, so an
// image can be made without a stage or units.
constexpr SBattleSnapshotSources kSources = {
    WriteBattleMissionPart, WriteSmallPart, WriteBattleMissionEvents, WriteCreatedRoster, WriteSmallPart,
    WriteSmallPart,         BattleValue};

// Two rebuilt groups with two events each, of the mission file and of the second sub-mission file (the
// first has no events, so the second group's index is 2 at array place 1); the second event of group 2 has
// two actions.
struct SRebuiltEvents {
    static constexpr std::uint8_t kGroupIndices[2] = {0, 2};

    CEventAction actions[2];
    // These lists point at members of the same object, so a copy of the struct would point into
    // the one it was copied from.
    CEventAction* actionList[2] = {&actions[0], &actions[1]};
    CMissionEvent events[4];
    CMissionEvent* eventLists[2][2] = {{&events[0], &events[1]}, {&events[2], &events[3]}};

    SRebuiltEvents() {
        for (std::uint16_t i = 0; i < 4; ++i) {
            // i / 2 picks the group and i % 2 the place in it: event 3 gets group index 2 and
            // event index 1, the address the two actions below carry as well.
            events[i].groupIndex = kGroupIndices[i / 2];
            events[i].eventIndex = i % 2;
            // At or above a generator's default, so that a restore's ordered insert keeps the saved order.
            events[i].priority = CBattleTask::kDefaultPriority + i;
        }
        events[3].actions = actionList;
        events[3].actionCount = 2;
        for (std::uint8_t i = 0; i < 2; ++i) {
            actions[i].groupIndex = kGroupIndices[1];
            actions[i].actionIndex = i;
            actions[i].eventIndex = 1;
        }
    }

    // Each call makes new group objects on the given heap, which the mission then owns and frees,
    // while the events in them stay with this struct. firstState tells two sets apart: 70 and 71
    // mark the seeded groups, 0 and 1 the rebuilt ones, so a restored state can be recognised.
    void AddTo(CBattleMission& mission, zuno::IMemoryAllocator& heap, std::uint32_t firstState) {
        for (std::uint32_t g = 0; g < 2; ++g) {
            void* memory = heap.AllocateZeroed(sizeof(CMissionEventGroup), &kGameAllocInfo);
            auto* group = ::new (memory) CMissionEventGroup();
            group->groupIndex = kGroupIndices[g];
            group->events = eventLists[g];
            group->eventCount = 2;
            group->timerCount = 1;
            group->groupFlags = static_cast<std::uint8_t>(firstState + g);
            ASSERT_EQ(mission.AddEventGroup(group), 1);
        }
    }
};

// Byte places in the event part of the image the seeded mission writes, after its groups' states: two
// generators (kind word and 72 state bytes each), then the queue and the running actions.
struct SEventPartPlaces {
    explicit SEventPartPlaces(std::uint32_t groupsEnd) : generatorCountAt(groupsEnd) {}
    // Has to be declared first: the other places are computed from it in the order of declaration.
    // With a groupsEnd of 100, the second generator's kind is at 180 (count 4, first generator
    // 76), the queue count at 256, the queue at 260, the action count at 284 and the actions at
    // 288.
    std::uint32_t generatorCountAt;
    std::uint32_t secondKindAt = generatorCountAt + 80;
    std::uint32_t queueCountAt = generatorCountAt + 156;
    std::uint32_t queueAt = queueCountAt + 4;
    static constexpr std::uint32_t kQueueEntries = 3;
    std::uint32_t actionCountAt = queueAt + kQueueEntries * 8;
    std::uint32_t actionsAt = actionCountAt + 4;
};

class BattleImageTest : public CSampleDatabaseFixture, protected CMissionHeaps {
protected:
    BattleImageTest() : CSampleDatabaseFixture("mission_image_") {}

    void SetUp() override {
        CSampleDatabaseFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
        // A resume rebuilds the mission data: stage entry 0's mission file, without sections, builds one
        // more (empty) group after the test's.
        ReleaseFileReadManager();
        // The archives are written again as a whole, so the sample's parameter files and texts go
        // in beside the two files this test adds.
        content::ArchiveContent entries;
        content::AddSampleParamFiles(entries);
        content::AddSampleTexts(entries);
        entries[kMissionFileLanguageBases[0]] = {
            std::vector<std::uint8_t>(SMissionFileLayout::kHeaderBytes, 0)};
        entries[kStageLayoutResourceBase] = {content::WriteStageLayout(content::SampleStageLayout())};
        ASSERT_TRUE(content::WriteArchives(kArchiveFolder, entries));
        ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);
    }

    void TearDown() override {
        ReleaseAll();
        CSampleDatabaseFixture::TearDown();
    }

    // A mission with something in every saved field kind, captured into the record's image.
    void CaptureSeededMission() {
        CBattleMission& mission = Make();
        // A fixed random state makes the value picked at random during the preparation the same on
        // each run.
        RandomState.store(99);
        ASSERT_EQ(mission.PrepareNewBattle(), 1);
        // The test's groups stand for the stage's first ones; the empty one the mission file built follows
        // them, as it does when the resume rebuilds it.
        std::vector<CMissionEventGroup*> built(mission.eventGroups, mission.eventGroups + mission.eventGroupCount);
        // Only the count is set to 0; the groups live on in built and are added again after the
        // test's two, which gives the order a resume produces.
        mission.eventGroupCount = 0;
        mission.state = CBattleMission::kStateRunning;
        mission.switchBits = 0x80000005;
        mission.actionTimer = 2.5f;
        mission.players[1].officers[0] = 2;
        mission.players[1].officerCount = 1;
        mission.messageSpanA[0] = {1, 2, 3, 0};
        mission.messageSpanACount = 1;
        mission.focus[0] = {2, 1, 0};
        mission.timerShown = 1;
        // Has to name a group that gets rebuilt, since a resume switches off a shown timer whose
        // group it cannot find.
        mission.timerGroup = SRebuiltEvents::kGroupIndices[1];
        mission.flaggedIds[4] = {12, 1, 0};
        for (std::uint16_t id = 0; id < 3; ++id) mission.AppendLogEntry(LogEntry(id + 100));
        mission.messageSerial = 41;
        original.AddTo(mission, heap, 70);
        for (CMissionEventGroup* group : built) ASSERT_EQ(mission.AddEventGroup(group), 1);
        std::vector<std::uint8_t> scratch(1 << 16);
        // Starts behind the 4-byte group count. Each group is saved to the start of the same
        // scratch buffer, because only the length of its state is needed.
        std::uint32_t groupsEnd = 4;
        for (std::uint32_t g = 0; g < mission.eventGroupCount; ++g) {
            const std::uint8_t* end =
                mission.eventGroups[g]->SaveState(scratch.data(), scratch.data() + scratch.size());
            ASSERT_NE(end, nullptr);
            groupsEnd += static_cast<std::uint32_t>(end - scratch.data());
        }
        places = SEventPartPlaces(groupsEnd);
        savedGroupCount = mission.eventGroupCount;
        BattleMessageRequest request = {};
        request.Init();
        // The kind is worked into each field so the generators can be told apart: kind 12 gets id
        // 36, weight 12, step 6 and request bytes of 12.
        for (std::uint32_t kind : {10u, 12u}) {
            // Made as a restore makes them: kind 12 names an officer this roster does not hold.
            CBattleMessageGenerator* generator =
                CreateBattleMessageGenerator(&heap, kind, request, kind * 3, 1);
            ASSERT_NE(generator, nullptr);
            std::memset(generator->request.bytes, static_cast<int>(kind), sizeof(generator->request.bytes));
            generator->weight = static_cast<std::int8_t>(kind);
            generator->step = static_cast<std::uint8_t>(kind / 2);
            ASSERT_EQ(mission.AddGenerator(generator), 1);
        }
        // Queued without the ordering argument and not in order of priority, so the round trip
        // shows whether the saved order itself comes back.
        ASSERT_EQ(mission.InsertTaskByPriority(&original.events[3], 0), 1);
        ASSERT_EQ(mission.InsertTaskByPriority(mission.generators[1], 0), 1);
        ASSERT_EQ(mission.InsertTaskByPriority(&original.events[0], 0), 1);
        ASSERT_EQ(mission.AddRunningAction(&original.actions[1]), 1);
        savedBytes = SavedPart(mission);

        // Set after the mission is made, because a new mission brings its own snapshot writers,
        // and those would fail here without a stage and units.
        SetBattleSnapshotSources(&kSources);
        CProgressRecord& record = *GetProgressRecord();
        ASSERT_EQ(record.CaptureSnapshot(), 1);
        head = record.snapshot.head;
        // The image is copied out of the record's buffer, so that each test case can change a copy
        // of its own.
        image.assign(record.snapshotBuffer, record.snapshotBuffer + head.length);
        // Both lists point at objects of original, which the mission does not own, so they are
        // emptied before it is destroyed.
        mission.taskCount = 0;
        mission.runningActionCount = 0;
        DestroyBattleMission();
    }

    // A fresh mission with its groups rebuilt, resumed from the image.
    int Resume(const SSnapshotHead& from, std::vector<std::uint8_t>& bytes) {
        CBattleMission& mission = Make();
        rebuilt.AddTo(mission, heap, 0);
        return ResumeBattleMission(mission, from, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    }

    std::uint8_t* EventPart() { return image.data() + head.partOffsets[kBattleImageEventPart]; }
    std::uint8_t* MissionPart() { return image.data() + head.partOffsets[kBattleImageMissionPart]; }

    SRebuiltEvents original;
    SRebuiltEvents rebuilt;
    SEventPartPlaces places{0};
    std::uint32_t savedGroupCount = 0;
    std::vector<std::uint8_t> savedBytes;
    SSnapshotHead head = {};
    std::vector<std::uint8_t> image;
};

TEST_F(BattleImageTest, ASeededMissionRoundTrips) {
    CaptureSeededMission();
    for (std::uint32_t part = 0; part < kBattleImageParts; ++part)
        EXPECT_EQ(head.partOffsets[part] % 16, 0u) << part;
    EXPECT_EQ(std::memcmp(MissionPart(), savedBytes.data(), CBattleMission::kSavedBytes), 0);
    EXPECT_EQ(zuno::LoadU32(EventPart()), savedGroupCount) << "group count";
    EXPECT_EQ(zuno::LoadU32(EventPart() + places.queueCountAt), SEventPartPlaces::kQueueEntries);

    ASSERT_EQ(Resume(head, image), 1);
    CBattleMission& mission = *GetBattleMission();
    // The rebuilt roster holds no officer until its snapshot is read back: the focus on officer 2 is dropped
    // like one outside the roster; everything else comes back as saved.
    EXPECT_EQ(mission.focus[0].officer, CBattleMission::kNoOfficer);
    mission.focus[0] = {2, 1, 0};
    EXPECT_EQ(SavedPart(mission), savedBytes);
    EXPECT_EQ(mission.state, CBattleMission::kStateRunning) << "the saved state over the reset one";
    // The rebuilt groups started with 0 and 1, so 70 and 71 can only have come from the image.
    EXPECT_EQ(mission.eventGroups[0]->groupFlags, 70u);
    EXPECT_EQ(mission.eventGroups[1]->groupFlags, 71u);
    ASSERT_EQ(mission.generatorCount, 2u);
    EXPECT_EQ(mission.generators[0]->kind, 10u);
    EXPECT_EQ(mission.generators[1]->kind, 12u);
    EXPECT_EQ(mission.generators[1]->id, 36);
    EXPECT_EQ(mission.generators[1]->request.bytes[23], 12);
    EXPECT_EQ(mission.generators[1]->weight, 12);
    EXPECT_EQ(mission.generators[1]->step, 6);
    ASSERT_EQ(mission.taskCount, 3u);
    // The entry was saved from an event of original and comes back as the event of rebuilt at the
    // same indices, so it is the place that is saved, not a pointer.
    EXPECT_EQ(mission.taskQueue[0], &rebuilt.events[3]);
    EXPECT_EQ(mission.taskQueue[1], mission.generators[1]);
    EXPECT_EQ(mission.taskQueue[2], &rebuilt.events[0]);
    ASSERT_EQ(mission.runningActionCount, 1u);
    EXPECT_EQ(mission.runningActions[0], &rebuilt.actions[1]);
    mission.taskCount = 0;
    mission.runningActionCount = 0;
}

TEST_F(BattleImageTest, ACorruptImageFailsOrSkipsTheEntry) {
    CaptureSeededMission();
    using Change = std::function<void(SSnapshotHead&, std::vector<std::uint8_t>&, BattleImageTest&)>;
    // Returns a change that overwrites one 32-bit word of the event part. The place is taken from
    // the head given to the change, so it hits the copy of the case at hand.
    const auto eventWord = [](std::uint32_t at, std::uint32_t value) {
        return [at, value](SSnapshotHead& h, std::vector<std::uint8_t>& bytes, BattleImageTest&) {
            std::memcpy(bytes.data() + h.partOffsets[kBattleImageEventPart] + at, &value, sizeof(value));
        };
    };
    const auto missionByte = [](std::uint32_t at, std::uint8_t value) {
        return [at, value](SSnapshotHead& h, std::vector<std::uint8_t>& bytes, BattleImageTest&) {
            bytes[h.partOffsets[kBattleImageMissionPart] + at] = value;
        };
    };
    // Damage to the structure or to a count makes the resume fail, while a single entry that names
    // nothing is skipped and the rest is kept. A count of 30 generators is under the limit of 32,
    // but 30 * 76 = 2,280 bytes do not fit in the part. In a queue entry's second word the low
    // half is the group and the high half the event: 0x00050002 is event 5 of group 2, which has
    // only events 0 and 1.
    const struct {
        const char* what;
        Change change;
        int resumed;
        std::function<void(const CBattleMission&, const SRebuiltEvents&)> check;
    } cases[] = {
        {"an image of 1,024,000 bytes",
         [](SSnapshotHead& h, std::vector<std::uint8_t>& bytes, BattleImageTest&) {
             h.length = kSnapshotBufferSize;
             // The bytes grow with the length, so the case fails on the size of the image and not
             // because the length exceeds the bytes held.
             bytes.resize(kSnapshotBufferSize);
         },
         0, nullptr},
        {"a length beyond the bytes held", [](SSnapshotHead& h, auto&, auto&) { h.length += 16; }, 0,
         nullptr},
        {"a part beyond the end", [](SSnapshotHead& h, auto&, auto&) { h.partOffsets[5] = h.length + 16; }, 0,
         nullptr},
        {"parts out of order",
         [](SSnapshotHead& h, auto&, auto&) { std::swap(h.partOffsets[3], h.partOffsets[4]); }, 0, nullptr},
        {"a part inside the first 16 bytes", [](SSnapshotHead& h, auto&, auto&) { h.partOffsets[0] = 0; }, 0,
         nullptr},
        {"a mission part under 86,216 bytes",
         [](SSnapshotHead& h, auto&, auto&) { h.partOffsets[2] = h.partOffsets[1] + 86208; }, 0, nullptr},
        {"an event part cut short",
         [](SSnapshotHead& h, auto&, auto&) { h.partOffsets[4] = h.partOffsets[3] + 32; }, 0, nullptr},
        {"a roster part shorter than the roster's head",
         [](SSnapshotHead& h, auto&, auto&) { h.partOffsets[5] = h.partOffsets[4] + 16; }, 0, nullptr},
        {"more saved groups than were rebuilt", eventWord(0, savedGroupCount + 1), 0, nullptr},
        {"fewer saved groups than were rebuilt", eventWord(0, savedGroupCount - 1), 0, nullptr},
        {"an event count that differs from the rebuilt group's", eventWord(12, 3), 0, nullptr},
        {"33 generators", eventWord(places.generatorCountAt, 33), 0, nullptr},
        {"65 queued tasks", eventWord(places.queueCountAt, 65), 0, nullptr},
        {"33 running actions", eventWord(places.actionCountAt, 33), 0, nullptr},
        {"a generator count that runs past the part", eventWord(places.generatorCountAt, 30), 0, nullptr},
        {"an unknown generator kind", eventWord(places.secondKindAt, 40), 0, nullptr},
        {"a queued event of a group that was not built", eventWord(places.queueAt + 4, 0x00000001), 1,
         [](const CBattleMission& m, const SRebuiltEvents& r) {
             // The first of three entries is dropped, and the other two move up in their saved
             // order.
             ASSERT_EQ(m.taskCount, 2u);
             EXPECT_EQ(m.taskQueue[0], m.generators[1]);
             EXPECT_EQ(m.taskQueue[1], &r.events[0]);
         }},
        {"a queued event missing from its group", eventWord(places.queueAt + 4, 0x00050002), 1,
         [](const CBattleMission& m, const SRebuiltEvents&) { EXPECT_EQ(m.taskCount, 2u); }},
        {"a queue entry of an unknown type", eventWord(places.queueAt, 7), 1,
         [](const CBattleMission& m, const SRebuiltEvents&) { EXPECT_EQ(m.taskCount, 2u); }},
        {"a running action at a missing position", eventWord(places.actionsAt, 0x00010902), 1,
         [](const CBattleMission& m, const SRebuiltEvents&) { EXPECT_EQ(m.runningActionCount, 0u); }},
        {"counts beyond their arrays",
         [missionByte](SSnapshotHead& h, std::vector<std::uint8_t>& bytes, BattleImageTest& t) {
             // Four bytes of 0xFF make the log count 0xFFFFFFFF, and the other counts become 200.
             // The resume does not fail but cuts each one to its limit, such as 255 log entries or
             // 16 officers.
             std::memset(bytes.data() + h.partOffsets[1] + 1216, 0xFF, 4);
             for (const std::uint32_t at : {912u, 913u, 78u, 104u + 336u, 104u + 337u, 444u + 336u})
                 missionByte(at, 200)(h, bytes, t);
         },
         1,
         [](const CBattleMission& m, const SRebuiltEvents&) {
             EXPECT_EQ(m.battleLogCount, 255u);
             EXPECT_EQ(m.messageSpanACount, 16);
             EXPECT_EQ(m.messageSpanBCount, 16);
             EXPECT_EQ(m.healthPhaseCount, 5);
             EXPECT_EQ(m.players[0].officerCount, 16);
             EXPECT_EQ(m.players[0].areaCount, 16);
             EXPECT_EQ(m.players[1].officerCount, 16);
         }},
        {"a focus officer outside the roster", missionByte(916, 3), 1,
         [](const CBattleMission& m, const SRebuiltEvents&) {
             EXPECT_EQ(m.focus[0].officer, 999);
             // The flag was saved as 1, so dropping the officer has to reset the flag as well.
             EXPECT_EQ(m.focus[0].flag, 0);
         }},
        {"a shown timer of a group that was not built", missionByte(932, 1), 1,
         [](const CBattleMission& m, const SRebuiltEvents&) {
             EXPECT_EQ(m.timerShown, 0);
             EXPECT_EQ(m.timerGroup, 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SSnapshotHead changedHead = head;
        std::vector<std::uint8_t> bytes = image;
        c.change(changedHead, bytes, *this);
        EXPECT_EQ(Resume(changedHead, bytes), c.resumed);
        // Only the cases that resume have a check. After a failed resume the mission still exists
        // and is emptied and destroyed below like the others.
        if (c.check) c.check(*GetBattleMission(), rebuilt);
        CBattleMission& mission = *GetBattleMission();
        mission.taskCount = 0;
        mission.runningActionCount = 0;
        DestroyBattleMission();
        EXPECT_EQ(heap.BytesInUse(), 0) << "nothing of a failed resume is left behind";
    }
}

// The officer lists the mission keeps for the HUD, the map and the messages, over a roster of six officers.
class BattleMissionListsTest : public BattleMissionTest {
protected:
    void SetUp() override {
        BattleMissionTest::SetUp();
        if (HasFatalFailure()) return;
        roster = CreateTestRoster(&heap);
        ASSERT_NE(roster, nullptr);
        LendOfficers(*roster, officers);
        mission = &Make();
        // Puts the lists in their empty state, where 999 marks a free officer entry.
        mission->ResetHeader();
    }

    // Bits in an officer's gauge flags that say which side's list of recent officers it is on. An
    // officer on both lists carries both.
    static constexpr std::uint32_t kSide0Mark = 0x400000;
    static constexpr std::uint32_t kSide1Mark = 0x800000;
    CBattleRoster* roster = nullptr;
    CBattleMission* mission = nullptr;
    COfficer officers[6];
};

TEST_F(BattleMissionListsTest, AFifthRecentOfficerPushesOutTheFirstAndItsMark) {
    for (std::uint16_t i = 1; i <= 4; ++i) EXPECT_EQ(mission->AddRecentOfficer(0, i), 1);
    EXPECT_EQ(mission->AddRecentOfficer(0, 3), 1) << "already listed";
    EXPECT_EQ(mission->flaggedOfficersA[0], 1);
    EXPECT_EQ(mission->flaggedOfficersA[3], 4);
    EXPECT_EQ(mission->flaggedOfficersA[4], 999) << "only four entries form the list";
    EXPECT_EQ(officers[1].gaugeFlags & kSide0Mark, kSide0Mark);

    // The list is full with 1, 2, 3, 4: the 1 leaves, the others move down a place and 5 takes the
    // last one.
    mission->AddRecentOfficer(0, 5);
    const std::uint16_t expected[] = {2, 3, 4, 5, 999};
    for (std::uint32_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(mission->flaggedOfficersA[i], expected[i]) << i;
    EXPECT_EQ(officers[1].gaugeFlags & kSide0Mark, 0u) << "the pushed-out officer loses its mark";
    EXPECT_EQ(officers[5].gaugeFlags & kSide0Mark, kSide0Mark);

    mission->AddRecentOfficer(1, 3);
    mission->AddRecentOfficer(2, 0);
    EXPECT_EQ(mission->flaggedOfficersB[0], 3);
    EXPECT_EQ(officers[3].gaugeFlags & (kSide0Mark | kSide1Mark), kSide0Mark | kSide1Mark);
    EXPECT_EQ(officers[0].gaugeFlags, 0u) << "a third side lists nothing";

    mission->RemoveRecentOfficer(3);
    EXPECT_EQ(officers[3].gaugeFlags & (kSide0Mark | kSide1Mark), 0u);
    // The list was 2, 3, 4, 5. The removed 3 leaves a gap of 999 in its place; closing the gap
    // would have put 4 here.
    EXPECT_EQ(mission->flaggedOfficersA[1], 999);
    EXPECT_EQ(mission->flaggedOfficersB[0], 999);

    // An index past the table is listed but marks no officer.
    mission->AddRecentOfficer(1, 40);
    EXPECT_EQ(mission->flaggedOfficersB[0], 40);
    EXPECT_EQ(officers[0].gaugeFlags, 0u);
}

TEST_F(BattleMissionListsTest, PlayerTargetOfficersAnswerInsideTheirCountOnly) {
    CMissionPlayerRecord& record = mission->players[1];
    record.officers[0] = 2;
    record.officers[1] = 999;
    record.officers[2] = 40;
    record.officers[3] = 4;
    record.officerCount = 3;
    struct SCase {
        std::uint32_t player, n;
        const COfficer* officer;
    };
    // An entry of 999 gives null, but 40, an index past the six officers, gives officer 0. Entry 3
    // holds a valid officer and still gives null, because it lies past the count of 3. Player 0
    // has an empty list and player 2 has none.
    for (const SCase c : {SCase{1, 0, &officers[2]}, SCase{1, 1, nullptr}, SCase{1, 2, &officers[0]},
                          SCase{1, 3, nullptr}, SCase{0, 0, nullptr}, SCase{2, 0, nullptr}}) {
        EXPECT_EQ(mission->GetPlayerTargetOfficer(c.player, c.n), c.officer) << c.player << " " << c.n;
    }
}

TEST_F(BattleMissionListsTest, ClearingTargetAreasTakesThePlayersFlagOffTheListedAreas) {
    CBattleArea areas[2];
    for (CBattleArea& area : areas) {
        // Bit 0x400 marks an area as a target of player 0 and bit 0x800 as one of player 1.
        // Clearing player 0's turns 0xC01 into 0x801, and clearing player 1's turns it into 0x401;
        // the lowest bit has to stay in both.
        area.flags = 0xC01;
        ASSERT_TRUE(roster->areaTable.PushBack(&area));
    }
    CMissionPlayerRecord& record = mission->players[0];
    record.areas[0] = 1;
    record.areas[1] = 9;  // no such area
    record.areas[2] = 0;  // past the count
    record.areaCount = 2;
    mission->ClearPlayerTargetAreas(0);
    EXPECT_EQ(areas[1].flags, 0x801u);
    EXPECT_EQ(areas[0].flags, 0xC01u);
    EXPECT_EQ(record.areaCount, 0);
    for (std::uint8_t area : record.areas) EXPECT_EQ(area, 255);

    record.areas[0] = 0;
    record.areaCount = 1;
    mission->ClearPlayerTargetAreas(2);
    EXPECT_EQ(record.areaCount, 1) << "a third player has no list";
    mission->players[1].areas[0] = 0;
    mission->players[1].areaCount = 1;
    mission->ClearPlayerTargetAreas(1);
    EXPECT_EQ(areas[0].flags, 0x401u);
    // The table points at the two local areas, so it is emptied before they go out of scope.
    roster->areaTable.count = 0;
}

// Kinds 1 and 3 keep the first two values, 7 and 8, and kinds 2 and 4 keep the third, 9. For 0 and
// 5 just the kind is stored, but they still take up an entry.
TEST_F(BattleMissionListsTest, AttachmentsKeepTheBytesOfTheirKindAndStopAtSixteen) {
    struct SCase {
        std::uint8_t kind;
        SMessageSpanEntry stored;
    };
    const SCase cases[] = {{1, {1, 7, 8, 0}}, {2, {2, 0, 0, 9}}, {3, {3, 7, 8, 0}},
                           {4, {4, 0, 0, 9}}, {0, {0, 0, 0, 0}}, {5, {5, 0, 0, 0}}};
    for (const SCase& c : cases) {
        mission->PushMessageMark(c.kind, 7, 8, 9);
        mission->PushSecondMessageMark(c.kind, 7, 8, 9);
    }
    ASSERT_EQ(mission->messageSpanACount, std::size(cases));
    ASSERT_EQ(mission->messageSpanBCount, std::size(cases));
    for (std::uint32_t i = 0; i < std::size(cases); ++i) {
        const SMessageSpanEntry& a = mission->messageSpanA[i];
        const SMessageSpanEntry& e = cases[i].stored;
        EXPECT_TRUE(a.kind == e.kind && a.a == e.a && a.b == e.b && a.c == e.c) << int{cases[i].kind};
        EXPECT_EQ(std::memcmp(&mission->messageSpanB[i], &a, sizeof(a)), 0);
    }
    while (mission->messageSpanACount < CBattleMission::kSpanEntries) mission->PushMessageMark(2, 0, 0, 1);
    const SMessageSpanEntry last = mission->messageSpanA[15];
    mission->PushMessageMark(1, 5, 5, 5);
    EXPECT_EQ(mission->messageSpanACount, 16);
    EXPECT_EQ(std::memcmp(&mission->messageSpanA[15], &last, sizeof(last)), 0)
        << "a full list changes nothing";
}

TEST_F(BattleMissionListsTest, TheDisplayedTimerIsTheShownGroupsTimer) {
    CGroupTimer timers[3];
    CMissionEventGroup* groups[2] = {};
    for (std::uint32_t g = 0; g < 2; ++g) {
        void* memory = heap.AllocateZeroed(sizeof(CMissionEventGroup), &kGameAllocInfo);
        groups[g] = ::new (memory) CMissionEventGroup();
        // The groups get the indices 0 and 2, so a lookup by place in the array would differ from
        // one by group index: group 1 has to give null although place 1 is filled.
        groups[g]->groupIndex = static_cast<std::uint8_t>(2 * g);
        ASSERT_EQ(mission->AddEventGroup(groups[g]), 1);
    }
    groups[0]->timers[0] = &timers[0];
    groups[0]->timerCount = 1;
    groups[1]->timers[0] = &timers[1];
    groups[1]->timers[1] = &timers[2];
    groups[1]->timerCount = 2;

    struct SCase {
        std::uint8_t shown, flag;
        std::uint16_t group, index;
        const CGroupTimer* timer;
    };
    // Either of the two bytes is enough to show a timer. The timer index has to be below the
    // group's count: index 2 in a group with two timers gives null, and so does 23 in a group with
    // one.
    for (const SCase c :
         {SCase{0, 0, 0, 0, nullptr}, SCase{1, 0, 0, 0, &timers[0]}, SCase{0, 1, 2, 1, &timers[2]},
          SCase{1, 1, 2, 0, &timers[1]}, SCase{1, 0, 1, 0, nullptr}, SCase{1, 0, 2, 2, nullptr},
          SCase{1, 0, 0, 23, nullptr}}) {
        mission->timerShown = c.shown;
        mission->timerFlag = c.flag;
        mission->timerGroup = c.group;
        mission->timerIndex = c.index;
        EXPECT_EQ(mission->GetDisplayedTimer(), c.timer)
            << int{c.shown} << int{c.flag} << " " << c.group << " " << c.index;
    }
}

TEST_F(BattleMissionListsTest, OnlyExistingRetreatingOfficersOfNoPlayerAreWithdrawn) {
    constexpr std::uint64_t kExists = COfficer::kStateExists;
    constexpr std::uint64_t kRetreating = COfficer::kStateRetreating;
    // Of these five, officer 1 stays because it is a player's, 2 because it does not exist and 3
    // because it is not retreating. Officer 4 is withdrawn although it is defeated.
    officers[0].state = kExists | kRetreating;
    officers[1].state = kExists | kRetreating | COfficer::kStatePlayerOfficer;
    officers[2].state = kRetreating;
    officers[3].state = kExists;
    officers[4].state = kExists | kRetreating | COfficer::kStateDefeated;
    TakeSeamCalls();
    mission->WithdrawRetreatingOfficers();
    EXPECT_EQ(mission->officersWithdrawn, 1);
    for (std::uint32_t i = 0; i < 5; ++i) {
        const bool withdrawn = i == 0 || i == 4;
        EXPECT_EQ(officers[i].HasStateBit5() != 0, withdrawn) << i;
        // A withdrawn officer no longer counts as retreating. Officer 3 never did, while 1 and 2
        // keep the state they were given.
        EXPECT_EQ(officers[i].IsRetreating() == 0, withdrawn || i == 3) << i;
    }

    TakeBackLent();
    ReleaseBattleRoster();
    // Set back to 0, so that the 1 expected below has to come from the second call.
    mission->officersWithdrawn = 0;
    mission->WithdrawRetreatingOfficers();
    EXPECT_EQ(mission->officersWithdrawn, 1) << "also without a roster";
}

}  // namespace
