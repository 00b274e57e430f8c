// The AI brain over a fake roster: target choice by rank, distance, reach and list room; keeping, switching
// and turning targets; the think's stops, timers and the mission's end; the timers of the per-frame step;
// the reaction hold; and the command a unit receives.
#include "game/roster/ai_brain.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "game/battle/battle_hud_words.h"
#include "game/battle/battle_mission.h"
#include "game/battle/stage_frame_driver.h"
#include "game/data/game_database.h"
#include "game/data/game_database_format.h"
#include "game/roster/ai_reaction_tables.h"
#include "game/roster/battle_player.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/unit_controller.h"
#include "game/roster/unit_driver.h"
#include "game/seams/seam_log.h"
#include "game/stage/area_grid.h"
#include "game/stage/navigation_grid.h"
#include "game/stage/stage_link_table.h"
#include "game/stage/stage_main_data_format.h"
#include "game/stage/stage_manager.h"
#include "game/unit/unit.h"
#include "tests/support/archive_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/game_random_seed.h"
#include "tests/support/roster_fixture.h"
#include "tools/content/ai_reaction_writer.h"
#include "tools/content/archive_writer.h"
#include "tools/content/game_database_writer.h"
#include "tools/content/stage_main_data_writer.h"

namespace {

// The ranges every plain fixture controller gets. They are written twice, as 16-bit values into
// the row bytes and as floats into the brain state, because these tests run without the game
// database.
constexpr float kSight = 2500.0f;
constexpr float kEngage = 1000.0f;
// Flag values for the two kinds of link that LoadRowGrid writes: one that can be passed, and one
// that is a closed gate.
constexpr std::uint8_t kLinkOpen = 3;
constexpr std::uint8_t kLinkGate = 4;

// One candidate of a target-choice case.
struct SCandidate {
    std::uint8_t team = 1;
    std::uint8_t unitClass = 0;
    float x = 0.0f;
    bool human = false;
    bool listCFull = false;
    bool targetsHuman = false;
    bool defeated = false;
};

// A roster with one seeker of team 0 at the origin, to which the tests add enemies and players.
// The fixture owns the controllers, officers and players; the roster, the drivers' lists and the
// stage manager hold plain pointers to them. Setup and teardown are therefore mostly about order:
// whatever is published has to be withdrawn before its owner goes.
class AiBrainTest : public CRosterPoolsFixture {
protected:
    void SetUp() override {
        CRosterPoolsFixture::SetUp();
        // A fatal failure in the base setup only returns from that function, so it has to be asked
        // for here before the pools are used.
        if (HasFatalFailure()) return;
        roster = CreateTestRoster(GetPool(5));
        ASSERT_NE(roster, nullptr);
        PutU16(SGeneralRowLayout::kSightRange, static_cast<std::uint16_t>(kSight));
        PutU16(SGeneralRowLayout::kEngageRange, static_cast<std::uint16_t>(kEngage));
        seeker = Add(0, 0, 0.0f, 0.0f);
        TakeSeamCalls();
    }
    void TearDown() override {
        // The stage is a member of this fixture, so the global pointer to it is cleared before the
        // grid, and later the stage itself, goes away.
        SetStageManager(nullptr);
        if (stage.navigationGrid != nullptr) stage.navigationGrid->Destroy();
        BattleHudWords = SBattleHudWords{};
        ReleaseStageFrameDriver();
        DestroyBattleMission();
        for (auto& controller : controllers) {
            controller->Detach();
            // The driver came from an allocator the controller remembers, and it must go back to
            // that same one. Clearing the pointer afterwards keeps the controller's own
            // destruction from meeting a driver that no longer exists.
            DestroyUnitDriver(controller->driverAllocator, controller->driver);
            controller->driver = nullptr;
        }
        if (roster != nullptr) {
            // The roster's tables still point to controllers and players that this fixture frees.
            // Emptying them keeps the base teardown from walking over dead entries.
            roster->activeControllers.count = 0;
            roster->playerTable.count = 0;
        }
        TakeSeamCalls();
        CRosterPoolsFixture::TearDown();
    }

    void PutU16(std::uint32_t at, std::uint16_t value) {
        // Low byte first: 2500 is 0x09C4 and is stored as C4 09.
        row[at] = static_cast<std::uint8_t>(value);
        row[at + 1] = static_cast<std::uint8_t>(value >> 8);
    }
    // Leaves the seeker alone in the roster, without target or attackers, as a new brain of the class.
    void Reset(std::uint8_t seekerClass) {
        // Index 0 is the seeker and stays. The others are all detached in a pass of their own
        // before the first driver is destroyed, so none of them detaches while another's driver is
        // already gone.
        for (std::size_t i = 1; i < controllers.size(); ++i) controllers[i]->Detach();
        for (std::size_t i = 1; i < controllers.size(); ++i) {
            DestroyUnitDriver(controllers[i]->driverAllocator, controllers[i]->driver);
            controllers[i]->driver = nullptr;
        }
        controllers.resize(1);
        officers.resize(1);
        players.clear();
        roster->playerTable.count = 0;
        // The list is emptied and the seeker put back as its only entry, which makes the order in
        // which a case adds its candidates the order of the scan.
        roster->activeControllers.count = 0;
        EXPECT_TRUE(roster->activeControllers.PushBack(seeker));
        seeker->ClearTarget(1);
        seeker->justTargeted = 0;
        seeker->unitClass = seekerClass;
        // The row and the ranges are written after the brain is selected, because selecting one
        // sets them as well. The other way round, the fixture's values would be lost.
        seeker->SelectBrain(seekerClass);
        seeker->brainState.paramRow = row;
        seeker->brainState.sightRange = kSight;
        seeker->brainState.engageRange = kEngage;
    }

    // An in-play controller of the team and class at (x, 0, z) with its officer and driver: room for two
    // small and two large attackers, the fixture's sight and engage ranges, in the roster's list.
    CUnitController* Add(std::uint8_t team, std::uint8_t unitClass, float x, float z, bool human = false) {
        // Indices from 2: the players' driver is the roster's business, not these tests'.
        controllers.push_back(std::make_unique<CUnitController>(static_cast<std::int32_t>(controllers.size()) + 2));
        officers.push_back(std::make_unique<COfficer>());
        CUnitController* controller = controllers.back().get();
        officers.back()->team = team;
        controller->officer = officers.back().get();
        EXPECT_EQ(controller->Attach(&driverHeap), 1);
        controller->state = CUnitController::kStateInPlay | (human ? CUnitController::kStateHumanControlled : 0);
        controller->unitClass = unitClass;
        controller->position = {x, 0.0f, z, 1.0f};
        controller->facing = {0.0f, 0.0f, 1.0f, 0.0f};
        controller->SelectBrain(unitClass);
        AiBrainState& state = controller->brainState;
        // These come before the driver's Attach, which takes its list limits from them. Set later,
        // they would leave the driver with limits that do not match the state.
        state.smallAttackerCapacity = 2;
        state.largeAttackerCapacity = 2;
        state.paramRow = row;
        state.sightRange = kSight;
        state.engageRange = kEngage;
        controller->driver->Attach(controller);
        EXPECT_TRUE(roster->activeControllers.PushBack(controller));
        return controller;
    }
    // A human enemy that is also entered in the player table. Both are needed: the search of the
    // active list sees the controller, while the rules about players go through the table.
    CUnitController* AddPlayer(float x) {
        CUnitController* controller = Add(1, 0, x, 0.0f, true);
        controller->state |= CUnitController::kStatePlayerCharacter;
        players.push_back(std::make_unique<CBattlePlayer>());
        players.back()->controller = controller;
        EXPECT_TRUE(roster->playerTable.PushBack(players.back().get()));
        return controller;
    }
    // Takes every place of the controller's list C with fresh enemies of it.
    void FillListC(CUnitController* controller) {
        const std::uint8_t team = controller->officer->team == 0 ? 1 : 0;
        while (controller->driver->listC.count < controller->driver->limitC) {
            CUnitController* filler = Add(team, 0, 90000.0f, 90000.0f);
            roster->activeControllers.Remove(filler);
            ASSERT_EQ(controller->driver->AddToListC(filler), 1);
        }
    }
    static bool InList(const CPtrArray& list, const CUnitController* controller) {
        for (std::int32_t i = 0; i < list.count; ++i)
            if (list.items[i] == controller) return true;
        return false;
    }
    CAiBrain& Brain(CUnitController* controller) { return *controller->activeBrain; }

    // Navigation cells (0, 0), (1, 0), (2, 0) in a row; the link between (1, 0) and (2, 0) a closed gate when
    // `blocked`. Published as the stage's grid.
    void LoadRowGrid(bool blocked) {
        content::SStageNavigationGrid grid;
        grid.width = 3;
        grid.height = 1;
        for (std::int8_t x = 0; x < 3; ++x) {
            content::SNavCellData cell;
            cell.x = x;
            // The middle of the cell in grid units. A cell is 25 of them and 2500 world units
            // wide, so one unit is 100: the nodes 12, 37 and 62 lie at x = 1200, 3700 and 6200,
            // which the route tests use as start and goal.
            cell.subNodes = {{static_cast<std::int16_t>(x * 25 + 12), 12, {}}};
            for (std::int8_t d : {std::int8_t{1}, std::int8_t{5}}) {
                // Direction 1 leads to the next cell in +x and 5 back in -x. Directions count from
                // 1, so the flag of direction d is stored at d - 1.
                const std::int32_t nx = x + (d == 1 ? 1 : -1);
                if (nx < 0 || nx > 2) continue;
                // The gate is written on both of its sides, from cell 1 towards 2 and from cell 2
                // towards 1. Closing one side alone would leave the way open in the other
                // direction.
                const bool gate = (x == 1 && d == 1) || (x == 2 && d == 5);
                cell.linkFlags[d - 1] = gate && blocked ? kLinkGate : kLinkOpen;
                cell.subNodes[0].links.push_back({d, 0});
            }
            grid.cells.push_back(cell);
        }
        // Kept in a member rather than a local, so the bytes stay valid for as long as a grid made
        // from them may be in use.
        image = content::WriteStageNavigationGrid(grid);
        stage.navigationGrid = CNavigationGrid::Create(image.data(), static_cast<std::uint32_t>(image.size()), &stage,
                                                       &gridHeap);
        ASSERT_NE(stage.navigationGrid, nullptr);
        SetStageManager(&stage);
    }

    // The seeker's body: an active unit at full health of 1000, which the frame sync reads.
    void GiveSeekerAnActiveUnit(CUnit& unit) {
        unit.status.statusFlags.words[0] = CUnitStatus::kActive;
        unit.status.maxHealth = 1000;
        unit.status.health = 1000;
        seeker->unit = &unit;
        seeker->maxHealth = 1000;
        seeker->health = 1000;
    }

    // The mission is global and is destroyed in TearDown. A test that wants several states in turn
    // has to destroy the previous one itself.
    CBattleMission* MakeMission(std::uint32_t missionState) {
        CBattleMission* mission = CreateBattleMission(&missionHeap, &missionHeap);
        EXPECT_NE(mission, nullptr);
        if (mission != nullptr) mission->state = missionState;
        return mission;
    }

    CFailingAllocator driverHeap{1 << 20};
    CFailingAllocator missionHeap{4 << 20};
    CFailingAllocator gridHeap{4 << 20};
    CFailingAllocator frameDriverHeap{1 << 20};
    CBattleRoster* roster = nullptr;
    std::uint8_t row[SGeneralRowLayout::kBytes] = {};
    std::vector<std::unique_ptr<CUnitController>> controllers;
    std::vector<std::unique_ptr<COfficer>> officers;
    std::vector<std::unique_ptr<CBattlePlayer>> players;
    CUnitController* seeker = nullptr;
    CStageManager stage;
    std::vector<std::uint8_t> image;
};

// ---- target choice -------------------------------------------------------------------------------------

TEST_F(AiBrainTest, TargetChoiceTakesTheNearestUnlessAHigherRankEndsTheScan) {
    // The scan goes through the list in order and keeps the nearest candidate so far, until one of
    // higher rank than the kept one stops it. In the case of eight, the ally is skipped, class 2
    // at 2000 is taken, 2600 is out of sight, class 1 at 1500 replaces it, the full list and the
    // defeated unit are passed over, class 0 at 800 is taken, and class 3 at 400 ends the scan.
    // The result is index 6, although index 7 is closer.
    const struct {
        const char* name;
        std::uint8_t seekerClass;
        std::vector<SCandidate> candidates;  // in the roster's list order
        std::int32_t chosen;                 // -1: none
    } cases[] = {
        {"a later, closer candidate is taken", 0, {{1, 2, 900.0f}, {1, 1, 600.0f}}, 1},
        {"a higher rank ends the scan first", 0, {{1, 0, 900.0f}, {1, 3, 600.0f}, {1, 0, 300.0f}}, 0},
        {"a candidate whose target is human ranks six higher",
         0,
         {{1, 3, 900.0f}, {1, 0, 600.0f, false, false, true}, {1, 0, 300.0f}},
         0},
        {"a human found first ranks 0: the next computer ends the scan",
         0,
         {{1, 0, 900.0f, true}, {1, 0, 300.0f}},
         0},
        {"a closer human after a computer is taken", 0, {{1, 0, 900.0f}, {1, 0, 300.0f, true}}, 1},
        {"a class-4 unit never takes a human by search", 4, {{1, 0, 300.0f, true}, {1, 0, 900.0f}}, 1},
        {"small units pass over a full list C", 0, {{1, 0, 300.0f, false, true}, {1, 0, 900.0f}}, 1},
        {"large units take list B where list C is full", 4, {{1, 0, 300.0f, false, true}, {1, 0, 900.0f}}, 0},
        {"allies, the defeated and those out of sight are passed over",
         0,
         {{0, 0, 100.0f}, {1, 0, 200.0f, false, false, false, true}, {1, 0, 3000.0f}, {1, 1, 1000.0f}},
         3},
        {"eight controllers",
         0,
         {{0, 0, 50.0f},
          {1, 2, 2000.0f},
          {1, 0, 2600.0f},
          {1, 1, 1500.0f},
          {2, 0, 1200.0f, false, true},
          {1, 0, 700.0f, false, false, false, true},
          {2, 0, 800.0f},
          {1, 3, 400.0f}},
         6},
        {"nothing in sight", 0, {{1, 0, 2600.0f}, {0, 0, 100.0f}}, -1},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Reset(test.seekerClass);
        std::vector<CUnitController*> added;
        CUnitController* human = nullptr;
        for (const SCandidate& c : test.candidates) {
            CUnitController* candidate = Add(c.team, c.unitClass, c.x, 0.0f, c.human);
            if (c.human) human = candidate;
            if (c.defeated) candidate->state |= CUnitController::kStateDefeated;
            added.push_back(candidate);
        }
        // A second pass, since filling a list and giving a target both add controllers of their
        // own. Done while the candidates are being added, this would mix them into the order under
        // test. The pointers in `added` stay valid because the vectors hold unique_ptr and only
        // move those.
        for (std::size_t i = 0; i < test.candidates.size(); ++i) {
            if (test.candidates[i].listCFull) FillListC(added[i]);
            if (test.candidates[i].targetsHuman) {
                // Where the case has no human of its own, one is made on the seeker's team and far
                // away, so it serves as a target without becoming a candidate.
                if (human == nullptr) human = Add(0, 0, 90000.0f, 90000.0f, true);
                added[i]->target = human;
            }
        }
        Brain(seeker).FindTarget();
        if (test.chosen < 0) {
            EXPECT_EQ(seeker->target, nullptr);
            EXPECT_EQ(seeker->justTargeted, 0);
            continue;
        }
        CUnitController* chosen = added[static_cast<std::size_t>(test.chosen)];
        ASSERT_EQ(seeker->target, chosen);
        // Classes from 4 up count as large and take a place in list B of a computer's unit;
        // smaller ones go to list C. The role stored in the brain has to name the same list, since
        // that is how the place is known later.
        const bool large = test.seekerClass >= 4;
        EXPECT_TRUE(InList(large ? chosen->driver->listB : chosen->driver->listC, seeker));
        EXPECT_EQ(seeker->brainState.attackRole, large ? AiBrainState::kRoleListB : AiBrainState::kRoleListC);
        EXPECT_EQ(seeker->justTargeted, 1);
        EXPECT_EQ(seeker->moveGoal.x, chosen->position.x);
        EXPECT_EQ(seeker->moveGoal.w, 1.0f);
        // The seeker stands at the origin and the candidates on the x axis, so the distance is
        // simply the candidate's x.
        EXPECT_EQ(seeker->brainState.targetDistance, chosen->position.x);
    }
}

TEST_F(AiBrainTest, OnTheStageARouteOfTwoCellsThroughAClosedGateIsOutOfReach) {
    // Cells are 2500 wide. The seeker at 1250 is in cell 0, x = 6250 falls in cell 2, and z = 3000
    // is beyond the grid's single row. The sight range is raised to 6000 so that the 5000 to the
    // far enemy cannot be what rules it out.
    seeker->position = {1250.0f, 0.0f, 1250.0f, 1.0f};
    seeker->brainState.sightRange = 6000.0f;
    CUnitController* far = Add(1, 0, 6250.0f, 1250.0f);       // two cells on
    CUnitController* sameCell = Add(1, 0, 2400.0f, 100.0f);  // the seeker's cell
    CUnitController* offGrid = Add(1, 0, 1250.0f, 3000.0f);  // no navigation cell
    for (bool blocked : {false, true}) {
        SCOPED_TRACE(blocked ? "closed gate" : "open");
        // The old grid is withdrawn and destroyed before the new one is loaded, since LoadRowGrid
        // simply overwrites the pointer.
        SetStageManager(nullptr);
        if (stage.navigationGrid != nullptr) stage.navigationGrid->Destroy();
        stage.navigationGrid = nullptr;
        LoadRowGrid(blocked);
        ASSERT_FALSE(HasFatalFailure());
        float distance = 0.0f;
        EXPECT_EQ(Brain(seeker).IsReachable(6000.0f, far, &distance, false), blocked ? 0 : 1);
        // The straight distance is reported whether or not the target can be reached, so a caller
        // may not take a filled distance for a yes.
        EXPECT_EQ(distance, 5000.0f);
        EXPECT_EQ(Brain(seeker).IsReachable(6000.0f, sameCell, &distance, false), 1);
        EXPECT_EQ(Brain(seeker).IsValidTarget(offGrid), 0);
    }
    // While the route tables are stale only the own cell is within reach, and a target is not kept.
    stage.navigationGrid->dirtyCount = 1;
    float distance = 0.0f;
    EXPECT_EQ(Brain(seeker).IsReachable(6000.0f, sameCell, &distance, false), 1);
    EXPECT_EQ(Brain(seeker).IsReachable(6000.0f, far, &distance, false), 0);
    seeker->SetTarget(sameCell);
    Brain(seeker).UpdateTargetGeometry();
    EXPECT_EQ(Brain(seeker).ShouldKeepTarget(), 0);
    EXPECT_EQ(seeker->target, nullptr);
}

TEST_F(AiBrainTest, ParameterFlagTwoAlwaysTargetsTheFirstPlayer) {
    // Eight times the sight range, with another enemy only 300 away: neither distance nor sight
    // takes part in the choice once the row carries the flag.
    CUnitController* player = AddPlayer(20000.0f);
    Add(1, 0, 300.0f, 0.0f);
    row[SGeneralRowLayout::kFlags] = SGeneralRowLayout::kFlagKeepTarget;
    Brain(seeker).FindTarget();
    EXPECT_EQ(seeker->target, player);
    EXPECT_EQ(seeker->brainState.targetDistance, 20000.0f);
    EXPECT_EQ(Brain(seeker).ShouldKeepTarget(), 1) << "kept however far";
}

TEST_F(AiBrainTest, ASmallUnitTurnsOnAPlayerInEngageRangeWithRoomInListC) {
    CUnitController* enemy = Add(1, 0, 600.0f, 0.0f);
    ASSERT_EQ(Brain(seeker).ClaimTarget(enemy, true), 1);
    CUnitController* player = AddPlayer(900.0f);
    // The full list comes first because that pass leaves the seeker on its old enemy. The second
    // pass can then empty the player's list and watch the same seeker turn.
    for (bool full : {true, false}) {
        SCOPED_TRACE(full ? "list C full" : "room");
        if (full) FillListC(player);
        if (!full) player->driver->ReleaseAttackers();
        // Values that a turn has to wipe: the command, the start delay and the running action all
        // belong to the old target. With the list full they must survive untouched.
        seeker->brainState.command.move = 1;
        seeker->brainState.startDelay = 2.0f;
        seeker->actionCode = 5;
        // The enemy holds its lock: only the turn towards the player can change anything.
        enemy->brainState.retargetLock = 1.0f;
        Brain(seeker).UpdateTarget();
        EXPECT_EQ(seeker->target, full ? enemy : player);
        EXPECT_EQ(InList(enemy->driver->listC, seeker), full);
        EXPECT_EQ(InList(player->driver->listC, seeker), !full);
        EXPECT_EQ(seeker->brainState.command.move, full ? 1 : 0);
        EXPECT_EQ(seeker->brainState.startDelay, full ? 2.0f : 0.0f);
        EXPECT_EQ(seeker->actionCode, full ? 5 : 0);
    }
}

TEST_F(AiBrainTest, ATargetWithoutATargetTurnsOnItsAttacker) {
    CUnitController* enemy = Add(1, 0, 600.0f, 0.0f);
    ASSERT_EQ(Brain(seeker).ClaimTarget(enemy, true), 1);
    // Locked, the target stays as it is.
    enemy->brainState.retargetLock = 1.0f;
    Brain(seeker).UpdateTarget();
    EXPECT_EQ(enemy->target, nullptr);
    enemy->brainState.retargetLock = 0.0f;
    Brain(seeker).UpdateTarget();
    EXPECT_EQ(enemy->target, seeker);
    EXPECT_TRUE(InList(seeker->driver->listC, enemy));
    EXPECT_EQ(enemy->brainState.attackRole, AiBrainState::kRoleListC);
}

TEST_F(AiBrainTest, ATargetIsDroppedOutOfSightAndHalvedSightUnderAMoveOrder) {
    // Sight is 2500, so 2400 is kept and 2600 dropped. A move order on the officer halves it to
    // 1250, which puts the limit between 1200 and 1300.
    const struct {
        float distance;
        bool moveOrder;
        bool kept;
    } cases[] = {{2400.0f, false, true}, {2600.0f, false, false}, {1200.0f, true, true}, {1300.0f, true, false}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.distance);
        CUnitController* enemy = Add(1, 0, test.distance, 0.0f);
        ASSERT_EQ(Brain(seeker).ClaimTarget(enemy, true), 1);
        seeker->officer->state = test.moveOrder ? COfficer::kStateMoveOrder : 0;
        Brain(seeker).UpdateTargetGeometry();
        EXPECT_EQ(Brain(seeker).ShouldKeepTarget(), test.kept ? 1 : 0);
        EXPECT_EQ(seeker->target, test.kept ? enemy : nullptr);
        EXPECT_EQ(InList(enemy->driver->listC, seeker), test.kept);
        // Gives the place in the enemy's list back, so the next case's claim does not start with
        // an old target.
        seeker->ClearTarget(1);
    }
}

TEST_F(AiBrainTest, ClaimingPrefersListAOfAHumanForLargeUnits) {
    Reset(5);
    CUnitController* human = Add(1, 0, 500.0f, 0.0f, true);
    // The fixture's row does not set a limit for list A, so the test opens one place. A large unit
    // then takes it in preference to list B.
    human->driver->limitA = 1;
    CUnitController* computer = Add(1, 0, 500.0f, 0.0f);
    ASSERT_EQ(Brain(seeker).ClaimTarget(human, false), 1);
    EXPECT_EQ(seeker->brainState.attackRole, AiBrainState::kRoleListA);
    // Claiming again without clearing first: the claim itself has to release the place held with
    // the human, or that list would stay full for good.
    ASSERT_EQ(Brain(seeker).ClaimTarget(computer, false), 1);
    EXPECT_EQ(seeker->brainState.attackRole, AiBrainState::kRoleListB);
    EXPECT_EQ(seeker->target, computer);
    EXPECT_FALSE(InList(human->driver->listA, seeker)) << "the old target's place is given up";
}

// ---- think ---------------------------------------------------------------------------------------------

TEST_F(AiBrainTest, ThinkStopsWithTheCommandClearedAndTheThinkTimeKept) {
    // Three independent reasons to stop, each tried alone. The command and the timers are set to
    // telling values before every run: the stop has to bring the command back to its resting
    // state, with the direction along +z, but may not use up the think time or step a timer.
    const struct {
        const char* name;
        bool suspended;
        bool paused;
        bool frameHeld;
    } cases[] = {{"suspended", true, false, false}, {"pause record", false, true, false},
                 {"frame driver", false, false, true}};
    CStageFrameDriver* frameDriver = CreateStageFrameDriver(&frameDriverHeap);
    ASSERT_NE(frameDriver, nullptr);
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        AiBrainState& state = seeker->brainState;
        state.suspended = test.suspended ? 1 : 0;
        BattleHudWords.paused = test.paused ? 1 : 0;
        frameDriver->stepFrozen = test.frameHeld ? 1 : 0;
        state.command.move = 1;
        state.command.pressedButtons = 0x4;
        state.approachRefresh = 1.0f;
        seeker->thinkTime = 2.0f;
        Brain(seeker).Think();
        EXPECT_EQ(state.command.move, 0);
        EXPECT_EQ(state.command.pressedButtons, 0u);
        EXPECT_EQ(state.command.direction.z, 1.0f);
        EXPECT_EQ(seeker->thinkTime, 2.0f);
        EXPECT_EQ(state.approachRefresh, 1.0f);
    }
    // With all three lifted the same think runs through, which shows that nothing else was holding
    // it.
    frameDriver->stepFrozen = 0;
    seeker->brainState.suspended = 0;
    BattleHudWords.paused = 0;
    Brain(seeker).Think();
    EXPECT_EQ(seeker->thinkTime, 0.0f) << "a think that runs to its end consumes the time";
}

TEST_F(AiBrainTest, ThinkStepsItsTimersByTheThinkTimeWithinTheirCaps) {
    AiBrainState& state = seeker->brainState;
    // Each timer moves by the three seconds of think time and is then clamped. approachRefresh
    // goes 8 + 3 = 11 and is held at 10, startDelay 2 - 3 ends at 0, replanTimer 5399 + 3 is held
    // at 5400, stuckTimer becomes 4 and retargetLock stops at 0. sinceDecision stays as it is,
    // because the per-frame step counts it.
    state.approachRefresh = 8.0f;
    state.startDelay = 2.0f;
    state.replanTimer = 5399.0f;
    state.stuckTimer = 1.0f;
    state.retargetLock = 1.0f;
    seeker->thinkTime = 3.0f;
    Brain(seeker).Think();
    EXPECT_EQ(state.approachRefresh, 10.0f);
    EXPECT_EQ(state.startDelay, 0.0f);
    EXPECT_EQ(state.replanTimer, 5400.0f);
    EXPECT_EQ(state.stuckTimer, 4.0f);
    EXPECT_EQ(state.retargetLock, 0.0f);
    EXPECT_EQ(state.sinceDecision, 0.0f);
    EXPECT_EQ(seeker->thinkTime, 0.0f);
}

TEST_F(AiBrainTest, ThinkFindsATargetAndThenKeepsIt) {
    CUnitController* enemy = Add(1, 0, 800.0f, 0.0f);
    Brain(seeker).Think();
    EXPECT_EQ(seeker->target, enemy);
    EXPECT_EQ(seeker->brainState.nearestPlayer, nullptr);
    // Still in sight: kept; out of sight: dropped, and its place in the lists given back.
    enemy->position.x = 2000.0f;
    Brain(seeker).Think();
    EXPECT_EQ(seeker->target, enemy);
    enemy->position.x = 3000.0f;
    // The keep check goes by the distance stored in the state, so the enemy's new place only
    // counts after the geometry has been measured again.
    Brain(seeker).UpdateTargetGeometry();
    Brain(seeker).Think();
    EXPECT_EQ(seeker->target, nullptr);
    EXPECT_EQ(enemy->driver->listC.count, 0);
}

TEST_F(AiBrainTest, AtTheMissionsEndTeamZeroWinsInStateTwoAndLosesInStateThree) {
    CUnitController* large = Add(1, 4, 90000.0f, 0.0f);
    CUnitController* small = Add(1, 0, 90000.0f, 0.0f);
    // Winners hold their pose for 600 seconds, large ones with action 9 and small ones with none.
    // Losers are set for 5 seconds, large ones with action 8. The seeker is small and on team 0,
    // so it loses in state 3 and wins in state 2, and the team-1 units do the reverse.
    const struct {
        std::uint32_t missionState;
        CUnitController* controller;
        bool wins;
        std::uint16_t action;
    } cases[] = {
        {3, seeker, false, 0}, {3, large, true, 9}, {3, small, true, 0}, {2, seeker, true, 0}, {2, large, false, 8},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(::testing::Message() << "state " << test.missionState << " team "
                                          << int{test.controller->officer->team});
        // Also runs before the first mission exists, so destroying none has to be allowed.
        DestroyBattleMission();
        MakeMission(test.missionState);
        test.controller->brainState.lostBattle = 0;
        test.controller->brainState.actionTime = 0.0f;
        test.controller->actionCode = 3;
        // A losing case leaves the officer retreating or withdrawn, which would make the next case
        // with the same controller look like a loss.
        test.controller->officer->state &= ~(COfficer::kStateRetreating | COfficer::kStateWithdrawn);
        Brain(test.controller).Think();
        // The loser's officer retreats: with nothing spawned its retreat ends at once, withdrawn.
        const bool retreat = test.controller->officer->HasState(COfficer::kStateRetreating |
                                                                COfficer::kStateWithdrawn) != 0;
        EXPECT_EQ(retreat, !test.wins);
        EXPECT_EQ(test.controller->brainState.lostBattle, test.wins ? 0 : 1);
        // A loser's retreating officer orders the retreat at once: five seconds of idling for a small unit,
        // the retreat action for a large one.
        EXPECT_EQ(test.controller->brainState.actionTime, test.wins ? 600.0f : 5.0f);
        EXPECT_EQ(test.controller->actionCode, test.action);
        EXPECT_EQ(test.controller->brainState.mode, 0);
    }
}

TEST_F(AiBrainTest, TheUnitCannotActWhileTheMissionEndsWithoutARowOrUnitWhileDisabledOrWhileItsActionHoldsIt) {
    auto unit = std::make_unique<CUnit>();
    seeker->unit = unit.get();
    CBattleMission* mission = MakeMission(1);
    ASSERT_NE(mission, nullptr);
    // Each case starts from a unit that can act and breaks a single condition through its
    // callback. The two cases with the keep-target flag show that the flag does not lift the input
    // lock and does not by itself stop the unit.
    const struct {
        const char* name;
        void (*set)(CUnitController&, CUnit&, CBattleMission&);
        int unable;
        std::uint8_t rowFlags = 0;
    } cases[] = {
        {"able", [](CUnitController&, CUnit&, CBattleMission&) {}, 0},
        {"mission ending", [](CUnitController&, CUnit&, CBattleMission& m) { m.endFlag = 1; }, 1},
        {"no row", [](CUnitController& c, CUnit&, CBattleMission&) { c.brainState.paramRow = nullptr; }, 1},
        {"no unit", [](CUnitController& c, CUnit&, CBattleMission&) { c.unit = nullptr; }, 1},
        {"inactive", [](CUnitController&, CUnit& u, CBattleMission&) { u.status.statusFlags.words[0] = 0; }, 1},
        {"defeated",
         [](CUnitController&, CUnit& u, CBattleMission&) { u.stateFlags.words[1] |= CUnit::kState1Defeated; }, 1},
        {"retreated while the officer retreats",
         [](CUnitController& c, CUnit& u, CBattleMission&) {
             c.officer->state |= COfficer::kStateRetreating;
             u.status.statusFlags.words[0] |= CUnitStatus::kRetreated;
         },
         1},
        {"retreated, the officer not",
         [](CUnitController&, CUnit& u, CBattleMission&) { u.status.statusFlags.words[0] |= CUnitStatus::kRetreated; },
         0},
        {"input locked by its action",
         [](CUnitController&, CUnit& u, CBattleMission&) { u.stateFlags.words[1] |= CUnit::kState1InputLocked; }, 1},
        {"always after the player, input locked",
         [](CUnitController&, CUnit& u, CBattleMission&) { u.stateFlags.words[1] |= CUnit::kState1InputLocked; }, 1,
         SGeneralRowLayout::kFlagKeepTarget},
        {"always after the player, free", [](CUnitController&, CUnit&, CBattleMission&) {}, 0,
         SGeneralRowLayout::kFlagKeepTarget},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // A new unit for every case, with the row, the officer's state and the mission's end flag
        // put back below, so that one case's change cannot leak into the next.
        unit = std::make_unique<CUnit>();
        unit->status.statusFlags.words[0] = CUnitStatus::kActive;
        seeker->unit = unit.get();
        row[SGeneralRowLayout::kFlags] = test.rowFlags;
        seeker->brainState.paramRow = row;
        seeker->officer->state = 0;
        mission->endFlag = 0;
        test.set(*seeker, *unit, *mission);
        EXPECT_EQ(Brain(seeker).IsUnitUnableToAct(), test.unable);
    }
    // The unit belongs to this test and is gone before TearDown detaches the controller, so the
    // pointer is dropped here.
    seeker->unit = nullptr;
}

// ---- the per-frame step --------------------------------------------------------------------------------

TEST_F(AiBrainTest, TheFrameStepCountsDownTheActionAndUpTheThinkTime) {
    auto unit = std::make_unique<CUnit>();
    seeker->unit = unit.get();
    AiBrainState& state = seeker->brainState;
    // All cases step half a second. An action of 1.0 has 0.5 left and goes on; one of 0.25 stops
    // at 0 instead of going negative and is cleared, except action 11, which keeps its code. Unit
    // state 6 ends the action at once, whatever time it had.
    const struct {
        const char* name;
        std::uint16_t action;
        float actionTime;
        std::int32_t unitState;
        std::uint16_t actionAfter;
        float actionTimeAfter;
    } cases[] = {
        {"running", 4, 1.0f, 0, 4, 0.5f},
        {"run out", 4, 0.25f, 0, 0, 0.0f},
        {"the unit's own action stays", 11, 0.25f, 0, 11, 0.0f},
        {"staggered", 4, 1.0f, 6, 0, 0.0f},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        seeker->actionCode = test.action;
        state.actionTime = test.actionTime;
        state.unitState = test.unitState;
        // FLT_MAX marks a reaction without a time limit. Counting it down would be wrong even
        // where the subtraction is lost in rounding, so it has to come out exactly as it went in.
        state.reactionTime = FLT_MAX;
        state.sinceDecision = 5399.8f;
        seeker->thinkTime = 1.0f;
        state.suspended = 0;
        Brain(seeker).Update(0.5f);
        EXPECT_EQ(seeker->actionCode, test.actionAfter);
        EXPECT_EQ(state.actionTime, test.actionTimeAfter);
        EXPECT_EQ(state.reactionTime, FLT_MAX) << "a reaction that ends by itself";
        // 5399.8 + 0.5 would be 5400.3; the counter stops at 5400.
        EXPECT_EQ(state.sinceDecision, 5400.0f);
        EXPECT_EQ(seeker->thinkTime, 1.5f);
    }
    // Without its unit the brain is suspended and its timers stand.
    seeker->unit = nullptr;
    Brain(seeker).Update(0.5f);
    EXPECT_EQ(state.suspended, 1);
    EXPECT_EQ(seeker->thinkTime, 1.5f);
}

TEST_F(AiBrainTest, TheTargetsBearingIsMeasuredAgainstTheFacing) {
    // The sign follows the side: for a unit facing +z, a target at +x is at -90 and one at -x at
    // +90. In the fifth case the unit faces +x and the target is almost behind it, 1 off the line
    // at 100, which gives 180 - 0.57 = 179.43. The last case has no direction at all and must read
    // 0, not NaN.
    const struct {
        float x;
        float z;
        float facingX;
        float facingZ;
        float angle;
    } cases[] = {
        {0.0f, 100.0f, 0.0f, 1.0f, 0.0f},     {100.0f, 0.0f, 0.0f, 1.0f, -90.0f},
        {-100.0f, 0.0f, 0.0f, 1.0f, 90.0f},   {0.0f, -100.0f, 0.0f, 1.0f, 180.0f},
        {-100.0f, -1.0f, 1.0f, 0.0f, 179.43f}, {0.0f, 0.0f, 1.0f, 0.0f, 0.0f},
    };
    CUnitController* enemy = Add(1, 0, 0.0f, 0.0f);
    seeker->target = enemy;
    for (const auto& test : cases) {
        SCOPED_TRACE(::testing::Message() << test.x << ", " << test.z);
        enemy->position = {test.x, 30.0f, test.z, 1.0f};
        seeker->facing = {test.facingX, 0.0f, test.facingZ, 0.0f};
        Brain(seeker).UpdateTargetGeometry();
        // Straight behind, a tiny rounding difference decides between +180 and -180, so near that
        // angle only the size is compared. The sign is checked below 179.
        EXPECT_NEAR(std::fabs(seeker->brainState.targetAngle), std::fabs(test.angle), 0.01f);
        if (std::fabs(test.angle) < 179.0f) {
            EXPECT_NEAR(seeker->brainState.targetAngle, test.angle, 0.01f);
        }
        EXPECT_EQ(seeker->brainState.targetHeight, 30.0f);
    }
    seeker->target = nullptr;
}

TEST_F(AiBrainTest, AMatchedEntryIsHeldWithinItsWidenedBounds) {
    SAiReactionEntryB entry;
    entry.minDistance = 100;
    entry.maxDistance = 200;
    entry.minAngle = -10;
    entry.maxAngle = 10;
    entry.minHeight = -5;
    entry.maxHeight = 5;
    // The cases lie just inside and just outside the entry's bounds widened by about 50 in
    // distance, 5 in angle and 20 in height. For 100 to 200 that gives 50 to 250, so 51 and 249
    // are held and 251 is dropped. The slack keeps a unit at the edge from dropping its entry and
    // finding it again all the time.
    const struct {
        float distance;
        float angle;
        float height;
        bool held;
    } cases[] = {
        {150.0f, 0.0f, 0.0f, true},   {249.0f, 14.0f, 24.0f, true}, {51.0f, -14.0f, -24.0f, true},
        {251.0f, 0.0f, 0.0f, false},  {150.0f, 16.0f, 0.0f, false}, {150.0f, 0.0f, -26.0f, false},
    };
    AiBrainState& state = seeker->brainState;
    for (const auto& test : cases) {
        SCOPED_TRACE(::testing::Message() << test.distance << " " << test.angle << " " << test.height);
        state.matchedEntryB = &entry;
        state.targetDistance = test.distance;
        state.targetAngle = test.angle;
        state.targetHeight = test.height;
        state.command.move = 1;
        seeker->actionCode = 10;
        state.actionTime = 1.0f;
        Brain(seeker).CheckReactionHold();
        EXPECT_EQ(state.matchedEntryB != nullptr, test.held);
        EXPECT_EQ(state.command.move, test.held ? 1 : 0) << "a dropped entry stops the unit";
        EXPECT_EQ(seeker->actionCode, test.held ? 10 : 0);
    }
    // A key that no longer matches drops it too.
    entry.reactionKind = 3;
    state.reactionKind = 4;
    state.matchedEntryB = &entry;
    state.targetDistance = 150.0f;
    state.targetAngle = state.targetHeight = 0.0f;
    Brain(seeker).CheckReactionHold();
    EXPECT_EQ(state.matchedEntryB, nullptr);
}

TEST_F(AiBrainTest, ReactionsEndByKind) {
    AiBrainState& state = seeker->brainState;
    CUnitController* enemy = Add(1, 0, 500.0f, 0.0f);
    // Kind 0 is done at once, kind 3 when its time is up, kind 1 as soon as the target is nearer
    // than 2000, and kind 8 when the unit is in state 1. The time is 1.0 in the last two, so it is
    // not the clock that ends them.
    const struct {
        std::int32_t kind;
        float time;
        float distance;
        std::int32_t unitState;
        bool done;
    } cases[] = {
        {0, 1.0f, 0.0f, 0, true},      {3, 0.0f, 0.0f, 0, true},     {1, 1.0f, 1999.0f, 0, true},
        {1, 1.0f, 2000.0f, 0, false},  {8, 1.0f, 0.0f, 1, true},     {8, 1.0f, 0.0f, 2, false},
        {2, 0.0f, 0.0f, 0, false},
    };
    seeker->target = enemy;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.kind);
        Brain(seeker).SetReaction(test.kind, 60);
        // Durations are given in frames at 60 to the second, so 60 becomes 1.0. Kind 2 ignores the
        // number and gets no limit.
        EXPECT_EQ(state.reactionTime, test.kind == 2 ? FLT_MAX : 1.0f);
        state.reactionTime = test.kind == 2 ? state.reactionTime : test.time;
        state.targetDistance = test.distance;
        state.unitState = test.unitState;
        EXPECT_EQ(Brain(seeker).IsReactionDone(), test.done ? 1 : 0);
    }
    // Kind 2 ends when the target is gone.
    seeker->target = nullptr;
    EXPECT_EQ(Brain(seeker).IsReactionDone(), 1);
}

// Reactions of kinds 36 to 45 end once the unit's gauge-rise action flag reaches the brain through the frame
// sync, and last while it is clear.
TEST_F(AiBrainTest, ReactionsOfKindsThirtySixToFortyFiveEndWithTheUnitsActionFlag) {
    CUnit unit;
    GiveSeekerAnActiveUnit(unit);
    for (std::int32_t kind = 36; kind <= 45; ++kind) {
        for (const bool flag : {false, true}) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << (flag ? ", flag set" : ", flag clear"));
            unit.actionFlags.words[0] = flag ? 0x200000u : 0u;
            seeker->FrameSync(0.0f);
            // Sixty frames leave a full second on the clock, and no time passes before the check,
            // so only the flag can end the reaction.
            Brain(seeker).SetReaction(kind, 60);
            EXPECT_EQ(Brain(seeker).IsReactionDone(), flag ? 1 : 0);
        }
    }
    seeker->unit = nullptr;
}

// ---- capacities and ranges from the game database ------------------------------------------------------

// Two AI rows and an AI block in the game database, read as the game reads them.
class AiBrainDatabaseTest : public CArchiveFixture {
protected:
    AiBrainDatabaseTest() : CArchiveFixture("aib_") {}

    void TearDown() override {
        // Controllers go before the database, since each brain keeps a pointer to its parameter
        // row inside the loaded table.
        for (auto& controller : controllers) {
            controller->Detach();
            DestroyUnitDriver(controller->driverAllocator, controller->driver);
            controller->driver = nullptr;
        }
        ReleaseGameDatabase();
        ReleaseFileReadManager();
        ResetApplication();
        CArchiveFixture::TearDown();
    }

    // Rows 0 and 1 of the sample AI, and a block of these pairs with `closeAttackers`.
    void Load(const float (&player)[2], const float (&small)[2], const float (&large)[2], float closeAttackers) {
        // Releasing first allows a test to load a second set of values. After that the order is
        // fixed: the archives have to be on disk before the file manager opens them, and the
        // manager has to exist before the database reads its tables through it.
        ReleaseGameDatabase();
        ReleaseFileReadManager();
        content::CDatabaseFileWriter rows(2, SGeneralRowLayout::kBytes);
        for (std::uint32_t r = 0; r < 2; ++r) content::PutAiParamRow(rows, r, content::SSampleAi::kRows[r]);
        const float rings[2] = {300.0f, 600.0f};
        content::ArchiveContent files;
        files[SGameDatabaseFiles::kTable2532] = {rows.Image(), false};
        files[SGameDatabaseFiles::kTable2533] = {
            content::WriteBattleAiBlock(player, small, large, closeAttackers, rings, 30.0f), false};
        ASSERT_TRUE(content::WriteArchives(kArchiveFolder, files));
        ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);
        CGameDatabase* database = CreateGameDatabase(GetPool(1), GetPool(1), GetPool(1));
        ASSERT_NE(database, nullptr);
        // The extra parentheses keep the commas between the template arguments from being read as
        // separate macro arguments.
        ASSERT_EQ((database->LoadPlainTable<CGameDatabase::kTable2532, SGameDatabaseFiles::kTable2532,
                                           SGeneralRowLayout::kBytes>()),
                  1);
        ASSERT_EQ((database->LoadPlainTable<CGameDatabase::kTable2533, SGameDatabaseFiles::kTable2533,
                                           SBattleAiBlockLayout::kBytes>()),
                  1);
    }

    // A controller of the class (controller 0 has the player driver) given its brain and its driver's limits.
    CUnitController* Make(std::int32_t index, std::uint8_t unitClass, bool human, std::uint8_t behaviour = 0,
                          std::uint16_t aiRow = 0) {
        controllers.push_back(std::make_unique<CUnitController>(index));
        officers.push_back(std::make_unique<COfficer>());
        CUnitController* controller = controllers.back().get();
        // The behaviour, the class and the row number are stored before SelectBrain, which looks
        // them up to fill the brain state. The driver is attached last because its limits follow
        // from the capacities found there.
        officers.back()->behaviour = behaviour;
        controller->officer = officers.back().get();
        EXPECT_EQ(controller->Attach(&driverHeap), 1);
        controller->state = CUnitController::kStateInPlay | (human ? CUnitController::kStateHumanControlled : 0);
        controller->unitClass = unitClass;
        controller->aiRow = aiRow;
        controller->SelectBrain(unitClass);
        controller->driver->Attach(controller);
        return controller;
    }

    CFailingAllocator driverHeap{1 << 20};
    std::vector<std::unique_ptr<CUnitController>> controllers;
    std::vector<std::unique_ptr<COfficer>> officers;
};

TEST_F(AiBrainDatabaseTest, CapacitiesComeFromTheAiBlockByDriverAndClass) {
    Load({5.0f, 3.0f}, {3.0f, 1.0f}, {300.0f, -2.0f}, 2.0f);
    ASSERT_FALSE(HasFatalFailure());
    // A human's unit reads the first pair, small classes the second and large ones the third. Of
    // the player's 3 large places 2 are close ones, so list A gets 2 and list B the remaining 3 -
    // 2 = 1. Units of the computer have no list A and keep all their large places in B. The large
    // pair 300 and -2 is cut to 255 and 0 to fit a byte.
    const struct {
        const char* name;
        std::int32_t index;
        std::uint8_t unitClass;
        bool human;
        std::uint8_t small;
        std::uint8_t large;
        std::uint8_t limitA;
        std::uint8_t limitB;
    } cases[] = {
        {"a human player's unit", 0, 0, true, 5, 3, 2, 1},
        {"a small class", 5, 3, false, 3, 1, 0, 1},
        {"a large class, clamped into the byte", 6, 4, false, 255, 0, 0, 0},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const CUnitController* controller = Make(test.index, test.unitClass, test.human);
        EXPECT_EQ(controller->brainState.smallAttackerCapacity, test.small);
        EXPECT_EQ(controller->brainState.largeAttackerCapacity, test.large);
        EXPECT_EQ(controller->driver->limitC, test.small);
        EXPECT_EQ(controller->driver->limitA, test.limitA);
        EXPECT_EQ(controller->driver->limitB, test.limitB);
    }
}

TEST_F(AiBrainDatabaseTest, MoreCloseAttackersThanLargePlacesLeaveListBEmpty) {
    // Four close places are asked for although there are only 3 large ones. List A takes the 4 as
    // given, and the remainder for list B stops at 0.
    Load({5.0f, 3.0f}, {3.0f, 1.0f}, {2.0f, 1.0f}, 4.0f);
    ASSERT_FALSE(HasFatalFailure());
    const CUnitController* controller = Make(0, 0, true);
    EXPECT_EQ(controller->driver->limitA, 4);
    EXPECT_EQ(controller->driver->limitB, 0) << "not 3 - 4 wrapped round to 255";
}

TEST_F(AiBrainDatabaseTest, RangesFollowTheRowAndTheOfficersBehaviour) {
    Load({5.0f, 3.0f}, {3.0f, 1.0f}, {2.0f, 1.0f}, 2.0f);
    ASSERT_FALSE(HasFatalFailure());
    const content::SSampleAi::SRow& first = content::SSampleAi::kRows[0];
    const content::SSampleAi::SRow& second = content::SSampleAi::kRows[1];
    // Behaviours 0, 1 and 5 use the row's own ranges. Behaviour 3 replaces both by 1000, whichever
    // row it has. Behaviour 6 and an officer that holds its area see 15000 far and engage at the
    // row's long range. Row 50 does not exist in a table of two, so row 0 stands in, flags
    // included.
    const struct {
        const char* name;
        std::uint16_t aiRow;
        std::uint8_t behaviour;
        bool holdsArea;
        float engage;
        float sight;
        std::uint8_t rowFlags;
    } cases[] = {
        {"row 0", 0, 0, false, float(first.engageRange), float(first.sightRange), first.flags},
        {"row 1", 1, 1, false, float(second.engageRange), float(second.sightRange), second.flags},
        {"a row past the table takes row 0", 50, 5, false, float(first.engageRange), float(first.sightRange),
         first.flags},
        {"behaviours 2..4", 1, 3, false, 1000.0f, 1000.0f, second.flags},
        {"behaviour 6", 1, 6, false, float(second.longEngageRange), 15000.0f, second.flags},
        {"an officer holding its area", 0, 0, true, float(first.longEngageRange), 15000.0f, first.flags},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        CUnitController* controller = Make(7, 0, false, test.behaviour, test.aiRow);
        if (test.holdsArea) {
            controller->officer->state |= COfficer::kStateHoldsArea;
            // The officer's state is changed only after the brain was selected, so the ranges are
            // worked out again; nothing in this test would do it otherwise.
            controller->activeBrain->ApplyRanges();
        }
        const AiBrainState& state = controller->brainState;
        ASSERT_NE(state.paramRow, nullptr);
        EXPECT_EQ(state.paramRow[SGeneralRowLayout::kFlags], test.rowFlags);
        EXPECT_EQ(state.engageRange, test.engage);
        EXPECT_EQ(state.sightRange, test.sight);
    }
}

// ---- actions, behaviour states and movement ------------------------------------------------------------

// The seeker (team 0, facing +z, with an active unit) aimed at an enemy 200 ahead; the battle's reaction
// container holds two attacks: 0 (30 frames, button 0x1) and 1 (45 frames, buttons 0x20002, aimed, forward).
class AiBrainActionTest : public AiBrainTest {
protected:
    void SetUp() override {
        AiBrainTest::SetUp();
        if (HasFatalFailure()) return;
        tables = CAiReactionTables::Create(&tableHeap);
        ASSERT_NE(tables, nullptr);
        ASSERT_EQ(tables->LinkAttackTable(content::WriteAiAttackTable({{30, 0x1, 0}, {45, 0x20002, 0x102}})), 1);
        enemy = Add(1, 0, 0.0f, 200.0f);
        Aim(seeker);
    }
    void TearDown() override {
        // The area grid and its cells are locals of a test, so the global pointer to them is
        // cleared here. The link table was built from the navigation grid and is released before
        // the base teardown destroys that grid.
        SetStageAreaGrid(nullptr);
        if (stage.linkTable != nullptr) stage.linkTable->Release();
        stage.linkTable = nullptr;
        CAiReactionTables::Release();
        AiBrainTest::TearDown();
    }
    // The controller gets an active unit and the enemy as its target.
    void Aim(CUnitController* controller) {
        units.push_back(std::make_unique<CUnit>());
        units.back()->status.statusFlags.words[0] |= CUnitStatus::kActive;
        controller->unit = units.back().get();
        // The brain has its own unit pointer. No frame sync runs in most of these tests, so it is
        // set by hand.
        controller->brainState.unit = controller->unit;
        // The enemy is shared by all the controllers aimed at it and gets its unit only once; a
        // second one would swap the body under an earlier target.
        if (enemy->unit == nullptr) {
            units.push_back(std::make_unique<CUnit>());
            units.back()->status.statusFlags.words[0] |= CUnitStatus::kActive;
            enemy->unit = units.back().get();
        }
        controller->SetTarget(enemy);
        Brain(controller).UpdateTargetGeometry();
    }
    // The seeker as a fresh class-4 unit with the advanced brain, aimed again.
    CAiBrainAdvanced& MakeAdvanced() {
        // Class 4 is what makes SelectBrain choose the advanced brain, and the cast at the end is
        // valid only because of that. Selecting also resets the brain's row and ranges, which is
        // why they are written again before the aim.
        seeker->unitClass = 4;
        seeker->SelectBrain(4);
        seeker->brainState.paramRow = row;
        seeker->brainState.sightRange = kSight;
        seeker->brainState.engageRange = kEngage;
        Aim(seeker);
        return static_cast<CAiBrainAdvanced&>(Brain(seeker));
    }
    // The row grid's link table as the stage's (see LoadRowGrid).
    void LoadRowStage(bool blocked) {
        LoadRowGrid(blocked);
        if (HasFatalFailure()) return;
        stage.linkTable = CStageLinkTable::Create(&gridHeap, stage.navigationGrid);
        ASSERT_NE(stage.linkTable, nullptr);
    }
    // Row `row`'s lists from the entries, as its own blocks.
    void LinkLists(std::uint32_t row, const std::vector<content::SAiListAEntry>& a,
                   const std::vector<content::SAiListBEntry>& b) {
        const std::vector<std::uint8_t> blockA = content::WriteAiListA(a);
        const std::vector<std::uint8_t> blockB = content::WriteAiListB(b);
        ASSERT_EQ(tables->LinkListA(row, {}, blockA), 1);
        ASSERT_EQ(tables->LinkListB(row, {}, blockB), 1);
    }

    CFailingAllocator tableHeap{1 << 20};
    CAiReactionTables* tables = nullptr;
    CUnitController* enemy = nullptr;
    std::vector<std::unique_ptr<CUnit>> units;
};

TEST_F(AiBrainActionTest, AnAttackTakesItsTableEntryAndAnIndexPastTheTableStartsNothing) {
    // Frames become seconds at 60 to the second: 30 give 0.5 and 45 give 0.75. Index 2 is one past
    // the two entries and -1 lies before them; both leave the action code at 0.
    const struct {
        std::int32_t index;
        bool starts;
        float time;
        std::uint32_t buttons;
        std::uint32_t flags;
    } cases[] = {{0, true, 0.5f, 0x1, 0}, {1, true, 0.75f, 0x20002, 0x102}, {2, false, 0, 0, 0}, {-1, false, 0, 0, 0}};
    AiBrainState& state = seeker->brainState;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        seeker->actionCode = 0;
        state.actionTime = 0.0f;
        state.attackButtons = 0;
        // Starts as done, so the check below shows that a new attack resets it.
        state.attackDone = 1;
        Brain(seeker).StartAttack(c.index);
        EXPECT_EQ(seeker->actionCode, c.starts ? 4 : 0);
        if (!c.starts) continue;
        EXPECT_FLOAT_EQ(state.actionTime, c.time);
        EXPECT_EQ(state.attackButtons, c.buttons);
        EXPECT_EQ(state.attackFlags, c.flags);
        EXPECT_EQ(state.attackIndex, c.index);
        EXPECT_EQ(state.attackDone, 0);
        // The angle is drawn at random up to 44 degrees to either side, so only its limit can be
        // checked. An attack without flag 0x2 is not aimed and gets exactly 0.
        EXPECT_LE(std::fabs(state.attackAngle), 44.0f * 3.1415927f / 180.0f + 1e-6f);
        if ((c.flags & 0x2) == 0) {
            EXPECT_EQ(state.attackAngle, 0.0f);
        }
    }
}

TEST_F(AiBrainActionTest, AnAimedAttackTurnsToItsTargetFirstAndThenPresses) {
    AiBrainState& state = seeker->brainState;
    enemy->position = {200.0f, 0.0f, 0.0f, 1.0f};  // to the side of a unit facing +z
    Brain(seeker).UpdateTargetGeometry();
    Brain(seeker).StartAttack(1);
    // Takes the random spread out again, so the expected directions are exact.
    state.attackAngle = 0.0f;
    state.sinceDecision = 0.0f;
    state.unitState = 1;
    Brain(seeker).RunAction();
    EXPECT_EQ(state.command.pressedButtons, 0u) << "outside a quarter turn it waits";
    EXPECT_FLOAT_EQ(state.command.direction.x, 1.0f) << "and turns toward the target";
    EXPECT_EQ(state.command.move, 1);

    state.command.Clear();
    // Facing the target now, the same attack presses its buttons, both as pressed and as held.
    seeker->facing = {1.0f, 0.0f, 0.0f, 0.0f};
    Brain(seeker).RunAction();
    EXPECT_EQ(state.command.pressedButtons, 0x20002u);
    EXPECT_EQ(state.command.heldButtons, 0x20002u);
    EXPECT_FLOAT_EQ(state.command.direction.x, 1.0f) << "flag 0x100 steps along the facing";

    state.command.Clear();
    // Past the one second in which an attack presses its buttons. The action itself goes on until
    // its time has run out, which the next step sets off.
    state.sinceDecision = 1.5f;
    Brain(seeker).RunAction();
    EXPECT_EQ(state.command.pressedButtons, 0u) << "a second after the decision the press is over";
    state.actionTime = 0.0f;
    EXPECT_EQ(Brain(seeker).RunAction(), 1);
    EXPECT_EQ(seeker->actionCode, 0) << "run out while standing: the attack ends";
}

TEST_F(AiBrainActionTest, AnAdvancedBrainWithAThirtyFrameStartDelayHoldsHalfASecond) {
    CAiBrainAdvanced& brain = MakeAdvanced();
    AiBrainState& state = seeker->brainState;
    brain.StartAttack(0);
    SAiSurroundPattern pattern;
    pattern.spreadCount = 31;
    // Makes the next draw out of 31 come out as 30. The pattern's spread of 31 asks for a draw
    // from that range, and the result counts frames: 30 / 60 = 0.5 seconds.
    SeedNextDraw(31, 30);
    brain.AssignSurroundSlot(&pattern, 7);
    EXPECT_EQ(state.slotRecord, &pattern);
    EXPECT_FLOAT_EQ(state.startDelay, 0.5f);
    // The attack's own 30 frames are 0.5 seconds, and the delay of 0.5 is added to them, so
    // waiting does not cut the attack short.
    EXPECT_FLOAT_EQ(state.actionTime, 1.0f) << "the attack lasts the delay longer";
    EXPECT_EQ(state.slotValue, 7);
    EXPECT_EQ(brain.flags & CAiBrainAdvanced::kFlagSurroundSlot, CAiBrainAdvanced::kFlagSurroundSlot);
    // The first think of 0.25 leaves half of the delay, and nothing is pressed. The second of 0.3
    // brings the sum to 0.55, past the 0.5, and the buttons go down.
    for (const auto& step : {std::pair{0.25f, false}, std::pair{0.3f, true}}) {
        seeker->thinkTime = step.first;
        brain.Think();
        EXPECT_EQ(state.command.pressedButtons != 0, step.second) << step.first;
    }
}

TEST_F(AiBrainActionTest, ALineUpPlaceIsFiveAbreastInRowsBeforeTheAnchor) {
    CAiBrainAdvanced& brain = MakeAdvanced();
    brain.StartLineUp({100.0f, 0.0f, 100.0f, 1.0f}, 0, 50);
    EXPECT_EQ(seeker->actionCode, 0) << "slot 50 is past the line";
    // Slots count from 0 with five to a row, so 12 = 2 * 5 + 2 is in the third row. The offset is
    // relative to the anchor, which is stored on its own.
    brain.StartLineUp({100.0f, 0.0f, 100.0f, 1.0f}, 0, 12);
    EXPECT_EQ(seeker->actionCode, 7);
    EXPECT_EQ(seeker->brainState.actionTime, 4.0f);
    EXPECT_EQ(brain.lineUpOffset.x, -150.0f);
    EXPECT_EQ(brain.lineUpOffset.z, -400.0f);
    // Action 7 is still running, so this call must change neither the anchor nor the offset.
    brain.StartLineUp({0.0f, 0.0f, 0.0f, 1.0f}, 0, 3);
    EXPECT_EQ(brain.lineUpAnchor.x, 100.0f) << "a unit lining up keeps its place";
}

TEST_F(AiBrainActionTest, AnApproachToBlockedGroundKeepsItsDistanceInstead) {
    AiBrainState& state = seeker->brainState;
    Brain(seeker).StartApproach(300.0f, 0.0f, 120);
    EXPECT_EQ(seeker->actionCode, 5) << "without a stage every point is usable";
    EXPECT_FLOAT_EQ(state.actionTime, 2.0f);
    // The distance is drawn between the given minimum and 200 more than it, so the test can only
    // check the range. 120 frames give the 2 seconds above.
    EXPECT_GE(state.approachDistance, 300.0f);
    EXPECT_LT(state.approachDistance, 500.0f);
    EXPECT_FLOAT_EQ(state.approachOffset.z, state.approachDistance) << "angle 0: straight beyond the target";

    // An area grid of one blocked 500-unit cell row over the target's ground.
    LoadRowStage(false);
    // Four cells of 16 bytes, each with its collision byte set. They cover x from 0 to 2000 and z
    // from 0 to 500.
    std::vector<std::uint8_t> cells(16 * 4, 0);
    for (int c = 0; c < 4; ++c) cells[16 * c + SStageCellLayout::kCollisionKindByte] = 1;
    CAreaGrid grid;
    grid.width = 4;
    grid.height = 1;
    grid.cells = cells.data();
    SetStageAreaGrid(&grid);
    // With a minimum of 0 the drawn point is less than 200 from the enemy at z = 200, so it falls
    // on blocked ground whichever way it lies. The brain then has to switch to action 6.
    enemy->position = {1000.0f, 0.0f, 200.0f, 1.0f};
    Brain(seeker).StartApproach(0.0f, 0.0f, 60);
    EXPECT_EQ(seeker->actionCode, 6);
}

TEST_F(AiBrainActionTest, TacticsAreDrawnEveryFiveSecondsAndAFallenAdvancedUnitGetsUpAfterADelay) {
    CAiBrainAdvanced& brain = MakeAdvanced();
    AiBrainState& state = seeker->brainState;
    state.actionTime = 2.0f;
    // Fixes the next draw out of 3 to 2, so the tactic is known.
    SeedNextDraw(3, 2);
    brain.PickTactic();
    EXPECT_EQ(state.tactic, 2);
    EXPECT_EQ(state.tacticCountdown, 5.0f);
    EXPECT_EQ(state.actionTime, 0.0f);
    // Set by hand to a value the first draw did not give. If the countdown were ignored, a second
    // pick could overwrite it.
    state.tactic = 0;
    brain.PickTactic();
    EXPECT_EQ(state.tactic, 0) << "not before the countdown runs out";

    state.unitState = 8;
    // A negative timer means that no delay has been drawn for this fall. The first call draws one,
    // here 4 out of 11, counted in tenths of a second: 0.4. Only when the timer is at 0 does the
    // next call press the button.
    brain.getUpTimer = -1.0f;
    SeedNextDraw(11, 4);
    brain.OnActionEnd();
    EXPECT_FLOAT_EQ(brain.getUpTimer, 0.4f);
    EXPECT_EQ(state.command.pressedButtons, 0u);
    brain.getUpTimer = 0.0f;
    brain.OnActionEnd();
    EXPECT_EQ(state.command.pressedButtons & 0x1, 0x1u);
    state.unitState = 1;
    seeker->actionCode = 17;
    brain.OnActionEnd();
    EXPECT_EQ(seeker->actionCode, 0);
}

TEST_F(AiBrainActionTest, RowNinetyNineNeverReactsAndRowNinetyEightKeepsNearByShortChases) {
    CAiBrainAdvanced& brain = MakeAdvanced();
    AiBrainState& state = seeker->brainState;
    seeker->aiRow = 99;
    brain.SelectState();
    EXPECT_EQ(state.currentState, nullptr);

    seeker->aiRow = 98;
    brain.SelectState();
    ASSERT_EQ(state.currentState, &brain.keepNearState);
    EXPECT_EQ(state.reactionTableA, nullptr) << "row 98 reads no lists";
    // The limit is 300. At exactly that distance the unit idles for 3 seconds; at 600 it chases,
    // but for 3 frames only, so the distance is looked at again almost at once.
    const struct {
        float distance;
        std::uint16_t action;
        float time;
    } cases[] = {{300.0f, 0, 3.0f}, {600.0f, 10, 3.0f / 60.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.distance);
        enemy->position = {0.0f, 0.0f, c.distance, 1.0f};
        brain.UpdateTargetGeometry();
        state.currentState->Execute();
        EXPECT_EQ(seeker->actionCode, c.action);
        EXPECT_FLOAT_EQ(state.actionTime, c.time);
    }
    EXPECT_EQ(state.chaseLimit, 300.0f);

    seeker->aiRow = 5;
    brain.SelectState();
    EXPECT_EQ(state.currentState, &brain.reactState);
    EXPECT_EQ(state.reactionTableA, tables->GetListA(5));
    seeker->ClearTarget(1);
    brain.SelectState();
    EXPECT_EQ(state.currentState, nullptr) << "no target: no state";
}

TEST_F(AiBrainActionTest, ListBChoicesAreWeightedAndADrawPastTheWeightsChoosesNothing) {
    content::SAiListBEntry entry;
    // Each choice has a kind, a weight and its values. The weights add up to 30, 60, 90 and 95,
    // and a draw takes the first choice whose sum it does not exceed: 30 still is the attack, 31
    // the idling, 61 the chase and 95 the last one. 97 is beyond them all, so action and time keep
    // their old values and no entry is remembered.
    entry.choices[0] = {1, 30, 0, 0};   // attack 0
    entry.choices[1] = {0, 30, 0, 90};  // idle 1.5 s
    entry.choices[2] = {3, 30, 60, 0};  // chase at a run
    entry.choices[3] = {0, 5, 0, 120};  // idle 2 s
    LinkLists(0, {}, {entry});
    const struct {
        std::int32_t draw;
        std::uint16_t action;
        float time;
        bool chosen;
    } cases[] = {{10, 4, 0.5f, true}, {30, 4, 0.5f, true}, {31, 0, 1.5f, true},
                 {61, 10, 1.0f, true}, {95, 0, 2.0f, true}, {97, 3, 9.0f, false}};
    AiBrainState& state = seeker->brainState;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.draw);
        Brain(seeker).SelectState();
        seeker->actionCode = 3;
        state.actionTime = 9.0f;
        // The draw is out of 101 values, 0 to 100, which is why weights with a sum below 100 leave
        // a gap at the end.
        SeedNextDraw(101, c.draw);
        state.currentState->Execute();
        EXPECT_EQ(seeker->actionCode, c.action);
        EXPECT_FLOAT_EQ(state.actionTime, c.time);
        EXPECT_EQ(state.matchedEntryB != nullptr, c.chosen);
    }
}

TEST_F(AiBrainActionTest, AListAReactionNeedsItsBitsAndKindTwoLastsUntilTheTargetIsGoneOrPadDriven) {
    content::SAiListAEntry otherTeams;
    // This entry would match everything but the team bit. It sits at the end of the list, so the
    // search meets it first and has to go on past it; kind 5 as the result would show that it was
    // wrongly taken.
    otherTeams.requiredBits = 0x01 | 0x40;
    otherTeams.choices[0] = {5, 100, 60, 0};
    content::SAiListAEntry engage;
    engage.requiredBits = 0x01 | 0x20;
    engage.choices[0] = {2, 100, 0, 0};
    // Searched last to first: the other teams' entry comes up first.
    LinkLists(0, {engage, otherTeams}, {content::SAiListBEntry{}});
    AiBrainState& state = seeker->brainState;
    Brain(seeker).SelectState();
    ASSERT_NE(state.currentState, nullptr);

    CStageFrameDriver* driver = CreateStageFrameDriver(&frameDriverHeap);
    ASSERT_NE(driver, nullptr);
    driver->stepFrozen = 1;
    state.currentState->Update(1);
    EXPECT_EQ(state.reactionKind, 0) << "no reaction while the frame driver holds the battle";
    driver->stepFrozen = 0;

    seeker->actionCode = 5;
    state.currentState->Update(1);
    EXPECT_EQ(state.reactionKind, 2) << "the team-0 entry; the other teams' one is passed over";
    EXPECT_EQ(state.reactionTime, FLT_MAX);
    EXPECT_EQ(seeker->actionCode, 0);
    EXPECT_NE(state.matchedEntryA, nullptr);
    // An expired clock, which would end a reaction of another kind, so what keeps this one going
    // is the target.
    state.reactionTime = 0.0f;
    EXPECT_EQ(Brain(seeker).IsReactionDone(), 0) << "kind 2 runs on while the target stays";
    enemy->state |= CUnitController::kStateHumanControlled;
    EXPECT_EQ(Brain(seeker).IsReactionDone(), 1) << "a pad-driven target ends it";
}

TEST_F(AiBrainActionTest, WithoutAStageAWalkSteersStraightAndEndsNearItsGoal) {
    AiBrainState& state = seeker->brainState;
    seeker->ClearTarget(1);
    // The goal lies 3000 and 4000 away, 5000 in a straight line, which gives the direction 3000 /
    // 5000 = 0.6 and 4000 / 5000 = 0.8.
    Brain(seeker).MoveTo({3000.0f, 0.0f, 4000.0f, 1.0f}, nullptr, nullptr, 60.0f);
    EXPECT_EQ(seeker->actionCode, 16);
    EXPECT_EQ(Brain(seeker).RunAction(), 1);
    EXPECT_EQ(state.command.move, 1);
    EXPECT_FLOAT_EQ(state.command.direction.x, 0.6f);
    EXPECT_FLOAT_EQ(state.command.direction.z, 0.8f);

    // 100 short on both axes, about 141 from the goal, which counts as arrived.
    seeker->position = {2900.0f, 0.0f, 3900.0f, 1.0f};
    state.command.Clear();
    Brain(seeker).RunAction();
    EXPECT_EQ(seeker->actionCode, 0) << "within reach the walk ends";
    EXPECT_EQ(state.command.move, 0);

    // A NaN fails every comparison, so a plain test for being near would never end the walk, and
    // the direction would turn into NaN as well. The walk has to stop by itself.
    const float nan = std::nanf("");
    seeker->position = {0.0f, 0.0f, 0.0f, 1.0f};
    Brain(seeker).MoveTo({nan, 0.0f, 100.0f, 1.0f}, nullptr, nullptr, 60.0f);
    Brain(seeker).RunAction();
    EXPECT_EQ(state.command.move, 0) << "no move toward a goal that is not a number";
    EXPECT_EQ(seeker->actionCode, 0);
}

TEST_F(AiBrainActionTest, AWalkToAMovingOfficerEndsOnceItIsWithinFiveHundred) {
    AiBrainState& state = seeker->brainState;
    seeker->ClearTarget(1);
    COfficer leader;
    // The officer's position has two parts, x and z. Only the second is moved here, from 900 to
    // 450, which brings it within the 500 at which a walk to an officer ends.
    leader.pos[0] = 0.0f;
    leader.pos[1] = 900.0f;
    Brain(seeker).MoveTo({0.0f, 0.0f, 900.0f, 1.0f}, &leader, nullptr, 60.0f);
    Brain(seeker).RunAction();
    EXPECT_EQ(seeker->actionCode, 16);
    leader.pos[1] = 450.0f;
    Brain(seeker).RunAction();
    EXPECT_EQ(seeker->actionCode, 0);
    EXPECT_EQ(seeker->moveGoalGround[1], 450.0f) << "the goal follows the officer";
    EXPECT_EQ(state.command.move, 0);
}

TEST_F(AiBrainActionTest, ARouteThroughTheClosedGateAnswersNoRouteAndTheWalkEnds) {
    for (const bool blocked : {false, true}) {
        SCOPED_TRACE(blocked ? "closed" : "open");
        // The link table refers to the navigation grid, so it is released first; then both are
        // built anew for the other state of the gate.
        if (stage.linkTable != nullptr) stage.linkTable->Release();
        if (stage.navigationGrid != nullptr) stage.navigationGrid->Destroy();
        stage.linkTable = nullptr;
        stage.navigationGrid = nullptr;
        LoadRowStage(blocked);
        AiBrainState& state = seeker->brainState;
        // -1 means that no route slot is held. The old handle belonged to a link table that no
        // longer exists.
        state.routeHandle = -1;
        seeker->ClearTarget(1);
        seeker->position = {1200.0f, 0.0f, 1200.0f, 1.0f};
        Brain(seeker).MoveTo({6200.0f, 0.0f, 1200.0f, 1.0f}, nullptr, nullptr, 60.0f);
        EXPECT_EQ(Brain(seeker).PlanRoute(false), blocked ? 0 : 1);
        // Run twice so that the walk gets past the planning and acts on the answer: with the gate
        // closed the status is 3 and the action is cleared, with it open the unit moves.
        Brain(seeker).RunAction();
        Brain(seeker).RunAction();
        EXPECT_EQ(state.routeStatus, blocked ? 3 : 1);
        EXPECT_EQ(seeker->actionCode, blocked ? 0 : 16);
        EXPECT_EQ(state.command.move, blocked ? 0 : 1);
        if (!blocked) {
            EXPECT_GT(state.command.direction.x, 0.9f) << "along the route";
        }
        Brain(seeker).Release();
        state.routeHandle = -1;
    }
}

TEST_F(AiBrainActionTest, AFarWaypointIsOnlySteeredAtAndTheStraightPathCheckRunsOnceASecond) {
    LoadRowStage(false);
    AiBrainState& state = seeker->brainState;
    seeker->position = {1200.0f, 0.0f, 1200.0f, 1.0f};
    seeker->SetMoveGoal({6200.0f, 0.0f, 1200.0f, 1.0f});
    ASSERT_EQ(Brain(seeker).PlanRoute(false), 1);
    // The waypoint is 400 straight ahead in +z, far enough that the route is not asked for the
    // next one.
    seeker->SetFaceGoal(1200.0f, 1600.0f);
    // A marker no planning has set. If FollowRoute queried the route here, the status would be
    // overwritten.
    state.routeStatus = 7;
    EXPECT_EQ(Brain(seeker).FollowRoute(), 1);
    EXPECT_EQ(state.routeStatus, 7) << "the route is not touched";
    EXPECT_FLOAT_EQ(state.command.direction.z, 1.0f);

    seeker->state |= CUnitController::kStateFollowRoute;
    // Half a second is too early for the check; at 1.0 it runs, finds the row of open cells clear,
    // drops the route flag and starts the timer again from 0.
    state.stuckTimer = 0.5f;
    Brain(seeker).CheckDirectPath(seeker->moveGoal);
    EXPECT_NE(seeker->state & CUnitController::kStateFollowRoute, 0u) << "not before a second has passed";
    state.stuckTimer = 1.0f;
    Brain(seeker).CheckDirectPath(seeker->moveGoal);
    EXPECT_EQ(seeker->state & CUnitController::kStateFollowRoute, 0u) << "a clear straight path: straight again";
    EXPECT_EQ(state.stuckTimer, 0.0f);
    Brain(seeker).Release();
}

// A unit held against a wall: the frame sync hands the brain how long the stage has held it, and once that
// passes three quarters of a second the route is planned again around the obstacle.
TEST_F(AiBrainActionTest, AUnitHeldAgainstAWallPlansItsRouteAgainAfterThreeQuartersOfASecond) {
    LoadRowStage(false);
    AiBrainState& state = seeker->brainState;
    CUnit unit;
    GiveSeekerAnActiveUnit(unit);
    unit.position = {1200.0f, 0.0f, 1200.0f, 1.0f};
    seeker->SetMoveGoal({6200.0f, 0.0f, 1200.0f, 1.0f});
    ASSERT_EQ(Brain(seeker).PlanRoute(false), 1);
    seeker->state |= CUnitController::kStateFollowRoute;
    // 0.75 itself still counts as waiting; only more than that plans again. The measure is then
    // set to -1, which marks it as used, so the same contact does not cause a new plan every
    // frame.
    for (const float held : {0.5f, 0.75f, 0.8f}) {
        SCOPED_TRACE(held);
        seeker->state &= ~CUnitController::kStateAvoid;
        unit.blockedTime = held;
        seeker->FrameSync(1.0f / 60.0f);
        EXPECT_EQ(state.stuckMeasure, held);
        EXPECT_EQ(Brain(seeker).FollowRoute(), 1);
        const bool replanned = held > 0.75f;
        EXPECT_EQ((seeker->state & CUnitController::kStateAvoid) != 0, replanned);
        EXPECT_EQ(state.stuckMeasure, replanned ? -1.0f : held);
    }
    Brain(seeker).Release();
    seeker->unit = nullptr;
}

TEST_F(AiBrainActionTest, MembersKeepTheirLanesBesideTheRouteLine) {
    LoadRowStage(false);
    AiBrainState& state = seeker->brainState;
    // The unit heads for a point 300 away. Slot 1 stands on the line and turns by 45 degrees: 300
    // * 0.70711 = 212.13 forward and as much to the side. Slot 2 has its lane at z = 1470 and
    // stands at 1500, already past it, so it goes straight on, from x = 2000 to 2300.
    const struct {
        std::uint8_t slot;
        float z;        // the member's place across the line z = 1200
        float face[2];  // where it heads
        std::int32_t sideTry;
    } cases[] = {
        // Slot 1's lane lies 90 to the positive side (-z): from the line it turns a quarter toward it (try A).
        {1, 1200.0f, {2000.0f + 212.13203f, 1200.0f - 212.13203f}, 0},
        // Slot 2's lies 270 to the negative side; already 300 beyond it, it skips try A and walks on (try B).
        {2, 1500.0f, {2300.0f, 1500.0f}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.slot));
        state.routeHandle = -1;
        seeker->slot = c.slot;
        seeker->position = {2000.0f, 0.0f, c.z, 1.0f};
        seeker->SetMoveGoal({6200.0f, 0.0f, 1200.0f, 1.0f});
        ASSERT_EQ(Brain(seeker).PlanRoute(false), 1);
        // The current stretch of the route is written by hand as a line from x = 1200 to 6200 at z
        // = 1200, so the lanes do not depend on how the planner splits the way.
        seeker->previousRoutePoint[0] = 1200.0f;
        seeker->previousRoutePoint[1] = 1200.0f;
        seeker->routePoint[0] = 6200.0f;
        seeker->routePoint[1] = 1200.0f;
        seeker->SetFaceGoal(6200.0f, 1200.0f);
        state.sideTry = 0;
        state.command.Clear();
        EXPECT_EQ(Brain(seeker).FollowRouteAvoiding(), 1);
        EXPECT_NEAR(seeker->waypointGround[0], c.face[0], 0.01f);
        EXPECT_NEAR(seeker->waypointGround[1], c.face[1], 0.01f);
        EXPECT_EQ(state.sideTry, c.sideTry);
        EXPECT_EQ(state.command.move, 1);
        Brain(seeker).Release();
    }
}

TEST_F(AiBrainActionTest, AnOfferedSlotTakesListAThenListBAndMakesALastingReaction) {
    CAiBrainAdvanced& brain = MakeAdvanced();
    AiBrainState& state = seeker->brainState;
    CUnitController* player = AddPlayer(300.0f);
    player->driver->limitA = 1;
    player->driver->limitB = 2;
    // The second argument limits the offer to list A, and the third keeps the present target. Here
    // list A has its one place free, so the seeker gets it while still aimed at the old enemy.
    EXPECT_EQ(brain.OfferSlot(player, false, true), 1);
    EXPECT_EQ(state.attackRole, AiBrainState::kRoleListA);
    EXPECT_EQ(seeker->target, enemy) << "kept: no retarget";
    // The place is given up and handed to another large unit, which makes list A full for the two
    // offers that follow.
    player->driver->Remove(seeker);
    CUnitController* filler = Add(0, 4, 90000.0f, 0.0f);
    roster->activeControllers.Remove(filler);
    ASSERT_EQ(player->driver->AddToListA(filler), 1);
    EXPECT_EQ(brain.OfferSlot(player, true, false), 0) << "list A only, and it is full";
    seeker->actionCode = 5;
    // Without the limit, the offer falls through to list B. As the target is not kept this time,
    // the player becomes the target, the running action is dropped and reaction 2 starts, which
    // has no time limit.
    ASSERT_EQ(brain.OfferSlot(player, false, false), 1);
    EXPECT_EQ(state.attackRole, AiBrainState::kRoleListB);
    EXPECT_EQ(seeker->target, player);
    EXPECT_EQ(state.reactionKind, 2);
    EXPECT_EQ(state.reactionTime, FLT_MAX);
    EXPECT_EQ(seeker->actionCode, 0);
    EXPECT_EQ(Brain(enemy).OfferSlot(player, false, false), 0) << "small units take no planner slots";
}

TEST_F(AiBrainActionTest, AMarchingOfficersUnitsStepOutAlongItsDirectionOnceTheDelayIsOver) {
    AiBrainState& state = seeker->brainState;
    COfficer& officer = *seeker->officer;
    // The time of the march and its delay belong to the officer, and the think reads them there.
    // As long as marchTime is above 0 the unit follows the march and not its own action.
    officer.marchTime = 2.0f;
    officer.marchDirection = 2;  // a quarter turn from +x: -z
    officer.marchDelay = 1.0f;
    seeker->actionCode = 4;
    seeker->thinkTime = 0.5f;
    Brain(seeker).Think();
    EXPECT_EQ(state.command.move, 0) << "it stands while the delay runs";
    EXPECT_EQ(seeker->thinkTime, 0.5f) << "the march stops the think: no action runs, the time is kept";
    // Only the delay is taken away, so the step out in the next think has no other cause.
    officer.marchDelay = 0.0f;
    Brain(seeker).Think();
    EXPECT_EQ(state.command.move, 1);
    EXPECT_NEAR(state.command.direction.z, -1.0f, 1e-6f);
    EXPECT_EQ(state.gait, 2);
    officer.marchTime = 0.0f;
}

TEST_F(AiBrainActionTest, TheBasicBrainGivesItsRouteSlotBack) {
    LoadRowStage(false);
    seeker->position = {1200.0f, 0.0f, 1200.0f, 1.0f};
    seeker->SetMoveGoal({6200.0f, 0.0f, 1200.0f, 1.0f});
    ASSERT_EQ(Brain(seeker).PlanRoute(false), 1);
    // The handle is copied first, because after the release the brain's state can no longer be
    // relied on to name the slot.
    const std::int32_t slot = seeker->brainState.routeHandle;
    ASSERT_EQ(stage.linkTable->IsSlotInUse(slot), 1);
    Brain(seeker).Release();
    EXPECT_EQ(stage.linkTable->IsSlotInUse(slot), 0) << "a slot kept in use would never come back";
}

// ---- the command ---------------------------------------------------------------------------------------

TEST(AiCommand, TheUnitReceivesTheCommandWithItsSpeed) {
    // Full speed is 1 and the slow flag halves it, but only while the unit moves: slow without
    // move still gives 0.
    const struct {
        std::uint8_t move;
        std::uint8_t slow;
        float speed;
    } cases[] = {{0, 0, 0.0f}, {1, 0, 1.0f}, {1, 1, 0.5f}, {0, 1, 0.0f}};
    auto unit = std::make_unique<CUnit>();
    for (const auto& test : cases) {
        AiCommand command;
        command.direction = {0.6f, 0.0f, 0.8f, 0.0f};
        command.move = test.move;
        command.slow = test.slow;
        command.pressedButtons = 0x1;
        command.heldButtons = 0x200000;
        // A leftover from an earlier frame. It has to be gone afterwards, which shows that the
        // input block is rewritten as a whole.
        unit->input.work[3] = 9;
        command.ApplyToUnit(unit.get());
        const CUnitInput& input = unit->input;
        EXPECT_EQ(input.moveDirection.x, 0.6f);
        EXPECT_EQ(input.aimDirection.z, 0.8f);
        EXPECT_EQ(input.buttonsPressed, 0x1u);
        // Each set of buttons goes to two fields of the unit's input, and the one direction serves
        // for both moving and aiming.
        EXPECT_EQ(input.buttonsPressedAlt, 0x1u);
        EXPECT_EQ(input.buttonsHeld, 0x200000u);
        EXPECT_EQ(input.buttonsHeldHard, 0x200000u);
        EXPECT_EQ(input.moveActive, test.move);
        EXPECT_EQ(input.moveMagnitude, test.speed);
        EXPECT_EQ(input.work[3], 0) << "the block is cleared first";
        command.Clear();
        EXPECT_EQ(command.direction.z, 1.0f);
        EXPECT_EQ(command.direction.x, 0.0f);
        EXPECT_EQ(command.pressedButtons | command.heldButtons, 0u);
        EXPECT_EQ(command.move | command.slow, 0);
    }
    // A command for no unit at all must simply return.
    AiCommand().ApplyToUnit(nullptr);
}

}  // namespace
