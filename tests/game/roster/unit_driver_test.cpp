// The player driver's engagement planner over a fake roster: the ranking and the places it hands out, the
// re-plan timer, the weighted rules, the ring slots and the surround point of the player's view.
#include "game/roster/unit_driver.h"

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "spine/game_system_manager.h"
#include "game/battle/battle_hud_words.h"
#include "game/battle/battle_mission.h"
#include "game/battle/stage_frame_driver.h"
#include "game/data/game_database_format.h"
#include "game/roster/ai_brain.h"
#include "game/roster/ai_reaction_tables.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/unit_controller.h"
#include "game/unit/unit.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/game_random_seed.h"
#include "tests/support/roster_fixture.h"
#include "tools/content/ai_reaction_writer.h"

namespace {

// Make hands this sight range to every brain it sets up. The farthest attacker placed in these
// tests stands at 16,200 from the owner, so they all lie inside it.
constexpr float kSight = 20000.0f;

// A pattern as loaded from the file: any attacker, at any distance, angle and height.
SAiSurroundPattern LoadedPattern(std::uint16_t lists, std::uint16_t maxOrders,
                                 const std::vector<SAiSurroundRule>& rules) {
    // The period, the countdowns and the conditions keep the struct's defaults, and a test that
    // needs them sets them itself. A rule reads as kind, weight, time, with the time in sixtieths
    // of a second: 120 is expected back as 2.0 s. The caller must pass no more rules than
    // pattern.rules has room for, because the copy takes them all.
    SAiSurroundPattern pattern;
    pattern.minDistance = SAiReactionBounds::kMinDistance;
    pattern.maxDistance = SAiReactionBounds::kMaxDistance;
    pattern.chaseLimit = SAiSurroundPatternLayout::kDefaultChaseLimit;
    pattern.minAngle = SAiReactionBounds::kMinAngle;
    pattern.maxAngle = SAiReactionBounds::kMaxAngle;
    pattern.minHeight = SAiReactionBounds::kMinHeight;
    pattern.maxHeight = SAiReactionBounds::kMaxHeight;
    pattern.lists = lists;
    pattern.maxOrders = maxOrders;
    std::copy(rules.begin(), rules.end(), pattern.rules);
    return pattern;
}

// The owner: player 0's character (team 0, at the origin, controller 0 with the player driver). Attackers:
// class-4 units of team 1 on the ground plane, in the roster's list.
class PlayerPlannerTest : public CRosterPoolsFixture {
protected:
    // A fatal assertion in the base SetUp only returns from that function, so the failure has to
    // be checked before the pools are used. The owner is made first and the ally second, and tests
    // rely on it: cutting the roster's count to 2 drops all attackers, and loops over controllers
    // start at 2 to skip these two.
    void SetUp() override {
        CRosterPoolsFixture::SetUp();
        if (HasFatalFailure()) return;
        roster = CreateTestRoster(GetPool(5));
        ASSERT_NE(roster, nullptr);
        owner = Make(0, 0, 0, 0.0f, 0.0f);
        owner->state |= CUnitController::kStateHumanControlled | CUnitController::kStatePlayerCharacter;
        // The static cast holds only while Attach gives controller 0 a player driver; nothing here
        // checks the type at run time.
        planner = static_cast<CPlayerUnitDriver*>(owner->driver);
        planner->player = 0;
        // The ally is on the owner's team but is not flagged as human controlled, so an attacker
        // aimed at it counts as busy with another computer unit.
        ally = Make(1, 0, 0, 0.0f, 30000.0f);
    }
    // Also runs after a SetUp that stopped half way, hence the null check on the roster. The
    // controllers are detached and their drivers destroyed while the roster, the pools and the
    // heaps still exist; the base TearDown comes last because the roster was created from one of
    // its pools.
    void TearDown() override {
        BattleHudWords = SBattleHudWords{};
        ReleaseStageFrameDriver();
        DestroyBattleMission();
        CAiReactionTables::Release();
        for (auto& controller : controllers) {
            controller->Detach();
            // Each driver goes back to the allocator that its own controller recorded, and the
            // pointer is then cleared so that the controller no longer refers to a destroyed
            // driver.
            DestroyUnitDriver(controller->driverAllocator, controller->driver);
            controller->driver = nullptr;
        }
        if (roster != nullptr) roster->activeControllers.count = 0;
        // Its shutdown releases the roster, which must hold none of the test's controllers by then.
        ReleaseGameSystemManager();
        CRosterPoolsFixture::TearDown();
    }

    // An in-play controller with a unit, its officer of the team and its driver, in the roster's list.
    CUnitController* Make(std::int32_t index, std::uint8_t team, std::uint8_t unitClass, float x, float z) {
        // The vectors own the objects through unique_ptr, so the raw pointers kept by the roster,
        // the targets and the tests stay valid when a vector grows.
        controllers.push_back(std::make_unique<CUnitController>(index));
        officers.push_back(std::make_unique<COfficer>());
        units.push_back(std::make_unique<CUnit>());
        CUnitController* controller = controllers.back().get();
        officers.back()->team = team;
        controller->officer = officers.back().get();
        // The order matters: this call has to come before controller->driver is used below, and
        // the brain is selected and given its row and sight range before the driver is attached to
        // the controller.
        EXPECT_EQ(controller->Attach(&driverHeap), 1);
        controller->state = CUnitController::kStateInPlay;
        controller->unit = units.back().get();
        controller->unitClass = unitClass;
        controller->position = {x, 0.0f, z, 1.0f};
        controller->facing = {0.0f, 0.0f, 1.0f, 0.0f};
        controller->SelectBrain(unitClass);
        controller->brainState.paramRow = row;
        controller->brainState.sightRange = kSight;
        controller->driver->Attach(controller);
        // Attackers enter the roster in the order of the calls, and that order decides between
        // units at equal distance in the ranking.
        EXPECT_TRUE(roster->activeControllers.PushBack(controller));
        return controller;
    }
    CUnitController* AddAttacker(float x, float z = 0.0f) {
        // The first attacker gets index 12, since the owner and the ally are already in the
        // vector. Controllers of earlier cases stay in the vector when the roster is cut back, so
        // an index is not handed out twice within a test.
        CUnitController* attacker = Make(static_cast<std::int32_t>(controllers.size()) + 10, 1, 4, x, z);
        if (ranged) attacker->brainState.paramRow = rangedRow;
        return attacker;
    }
    void Aim(CUnitController* attacker, CUnitController* at) {
        // Setting the target alone is not enough: the geometry the brain derives from it is
        // refreshed at once, so that a planner call right afterwards does not work with values of
        // the previous target.
        attacker->SetTarget(at);
        attacker->activeBrain->UpdateTargetGeometry();
    }
    CAiBrainAdvanced& Brain(CUnitController* controller) { return controller->advancedBrain; }
    void SetLimits(std::uint8_t a, std::uint8_t b) {
        // limitA is the number of places in list A, the close ones, and limitB the number in list
        // B. A limit of 0 keeps the planner from filling that list.
        planner->limitA = a;
        planner->limitB = b;
    }
    // A re-plan that the timer forces, or not.
    void Replan(bool forced) {
        // Forced, the timer of 0.05 s runs out within the 0.1 s frame. Otherwise 5.0 s drops to
        // 4.9 s and the planner only has cause to act if a list still has free places.
        planner->replanTimer = forced ? 0.05f : 5.0f;
        planner->frameTime = 0.1f;
        planner->Replan();
    }
    static std::vector<CUnitController*> Entries(const CPtrArray& list) {
        // Keeps the list's order, so comparing the result with an expected vector checks the
        // ranking as well as the membership.
        std::vector<CUnitController*> out;
        for (std::int32_t i = 0; i < list.count; ++i)
            out.push_back(static_cast<CUnitController*>(list.items[i]));
        return out;
    }
    // Attackers in list B aimed at the owner, ready for orders.
    std::vector<CUnitController*> ListBOf(std::int32_t count) {
        std::vector<CUnitController*> out;
        // List A is closed, so the attackers can only be in list B; a test that needs a place in A
        // calls SetLimits again afterwards. The attackers stand at 500, 600, 700 and so on along
        // +x, and each one is aimed at the owner before it is added.
        SetLimits(0, static_cast<std::uint8_t>(count));
        for (std::int32_t i = 0; i < count; ++i) {
            CUnitController* attacker = AddAttacker(500.0f + 100.0f * static_cast<float>(i));
            Aim(attacker, owner);
            EXPECT_EQ(planner->AddToListB(attacker), 1);
            out.push_back(attacker);
        }
        return out;
    }

    // Members are destroyed in reverse order of declaration, so the heaps and the parameter rows,
    // declared ahead of the controllers, outlive everything that points into them.
    CFailingAllocator driverHeap{1 << 20};
    CFailingAllocator missionHeap{4 << 20};
    CFailingAllocator frameDriverHeap{1 << 20};
    CBattleRoster* roster = nullptr;
    std::uint8_t row[SGeneralRowLayout::kBytes] = {};
    // Only the first byte is set, to the ranged flag; the remaining bytes are zero as in the plain
    // row.
    std::uint8_t rangedRow[SGeneralRowLayout::kBytes] = {SGeneralRowLayout::kFlagRanged};
    // Read by AddAttacker alone: a test switches it on around the calls that should produce ranged
    // units.
    bool ranged = false;
    std::vector<std::unique_ptr<CUnitController>> controllers;
    std::vector<std::unique_ptr<COfficer>> officers;
    std::vector<std::unique_ptr<CUnit>> units;
    CUnitController* owner = nullptr;
    CUnitController* ally = nullptr;
    CPlayerUnitDriver* planner = nullptr;
};

// ---- the ranking ---------------------------------------------------------------------------------------

TEST_F(PlayerPlannerTest, AttachClearsThePlannerAndReservesTheCandidates) {
    // Make has already attached the driver once, so the fields are dirtied first; otherwise the
    // checks would pass even if a second Attach cleared nothing.
    planner->ringSlots[3] = 1;
    planner->frameTime = 2.0f;
    planner->Attach(owner);
    EXPECT_EQ(planner->ringSlots[3], 0);
    EXPECT_EQ(planner->frameTime, 0.0f);
    EXPECT_EQ(planner->replanTimer, 0.0f) << "no AI block: a period of 0";
    EXPECT_GE(planner->candidates.capacity, CPlayerUnitDriver::kMaxCandidates);
    EXPECT_EQ(planner->candidates.count, 0);
}

// A unit aimed at another computer unit is ranked by its distance plus 16,000. At 100 it counts as
// 16,100: a free unit at 15,999 comes before it, one at 16,200 after it. With a single place in
// list A, the entry found there shows which of the two ranked first.
TEST_F(PlayerPlannerTest, AUnitAfterAnotherComputerUnitRanksBehindEveryFreeOneWithin16000) {
    const struct {
        const char* name;
        float busyAt;  // its target is the ally
        float freeAt;
        bool busyTakesThePlace;
    } cases[] = {
        {"near but busy, against free at 15,999", 100.0f, 15999.0f, false},
        {"busy at 100 is 16,100: free at 16,200 is behind it", 100.0f, 16200.0f, true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Drops the attackers of the previous case from the roster and keeps the owner and the
        // ally.
        roster->activeControllers.count = 2;
        CUnitController* busy = AddAttacker(test.busyAt);
        Aim(busy, ally);
        CUnitController* free = AddAttacker(test.freeAt);
        planner->listA.count = 0;
        SetLimits(1, 0);
        Replan(true);
        ASSERT_EQ(planner->listA.count, 1);
        EXPECT_EQ(planner->listA.items[0], test.busyTakesThePlace ? busy : free);
        EXPECT_EQ((test.busyTakesThePlace ? busy : free)->target, owner) << "the place comes with the owner";
    }
}

// Builds the expected lists with a separate, simple model of the ranking and compares them with
// the planner's. The output of std::mt19937 is fixed by the standard, so a seed gives the same
// roster on every platform.
TEST_F(PlayerPlannerTest, SeededRosterGetsItsNearestPlacesInOrder) {
    const struct {
        std::uint32_t seed;
        std::int32_t attackers;
        std::uint8_t limitA;
        std::uint8_t limitB;
    } cases[] = {{1, 12, 2, 3}, {7, 30, 3, 5}, {42, 5, 2, 6}, {99, 60, 4, 8}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.seed);
        // Attackers of earlier cases live on in the vector, so their targets are released before
        // they are taken out of the roster.
        for (std::size_t i = 2; i < controllers.size(); ++i) controllers[i]->ClearTarget(1);
        roster->activeControllers.count = 2;
        planner->listA.count = 0;
        planner->listB.count = 0;
        SetLimits(test.limitA, test.limitB);
        std::mt19937 random(test.seed);
        struct SRanked {
            CUnitController* attacker;
            float key;
            bool busy;
        };
        std::vector<SRanked> ranked;
        for (std::int32_t i = 0; i < test.attackers; ++i) {
            // Whole steps of 500 so that equal distances keep the roster's order.
            const float distance = 500.0f * static_cast<float>(1 + random() % 24);
            CUnitController* attacker = AddAttacker(random() % 2 != 0 ? distance : -distance);
            const bool busy = random() % 3 == 0;
            if (busy) Aim(attacker, ally);
            // With this range the farthest free unit has a key of 12,000 and the nearest busy one
            // 16,500, so all free units rank ahead of all busy ones.
            ranked.push_back({attacker, distance + (busy ? 16000.0f : 0.0f), busy});
        }
        // The sort must be stable: units with equal keys are expected in the order in which they
        // joined the roster.
        std::stable_sort(ranked.begin(), ranked.end(),
                         [](const SRanked& a, const SRanked& b) { return a.key < b.key; });
        Replan(true);

        // Ranks from here on get no place. With 5 attackers and limits of 2 and 6, all 5 are
        // ranked, not 8. A busy unit whose rank falls in list B's part is skipped but still uses
        // up its rank, so list B can end up shorter than its limit without a later unit moving up.
        const std::size_t total = std::min<std::size_t>(ranked.size(), test.limitA + test.limitB);
        std::vector<CUnitController*> wantA;
        std::vector<CUnitController*> wantB;
        for (std::size_t i = 0; i < total; ++i) {
            if (i < test.limitA) {
                wantA.push_back(ranked[i].attacker);
            } else if (!ranked[i].busy) {
                // Once list A is full, units after another computer unit are left to it.
                wantB.push_back(ranked[i].attacker);
            }
        }
        EXPECT_EQ(Entries(planner->listA), wantA);
        EXPECT_EQ(Entries(planner->listB), wantB);
        for (std::size_t i = total; i < ranked.size(); ++i) {
            EXPECT_EQ(ranked[i].attacker->target, ranked[i].busy ? ally : nullptr)
                << "unranked units stay as they were";
        }
    }
}

// The shooter at 100 is nearer than the fighter at 900, so by distance alone it would take the
// only place in list A. It goes to list B instead and the fighter gets the close place.
TEST_F(PlayerPlannerTest, RangedUnitsTakeNoClosePlace) {
    ranged = true;
    CUnitController* shooter = AddAttacker(100.0f);
    ranged = false;
    CUnitController* fighter = AddAttacker(900.0f);
    SetLimits(1, 1);
    Replan(true);
    EXPECT_EQ(Entries(planner->listA), std::vector<CUnitController*>{fighter});
    EXPECT_EQ(Entries(planner->listB), std::vector<CUnitController*>{shooter});
}

// The newcomer at 500 is nearer than both listed units. When the re-plan is forced, the order is
// 500, 2,000, 3,000: the newcomer takes A, the unit from A moves down to B, and the one from B has
// no place left.
TEST_F(PlayerPlannerTest, FullListsAndARunningTimerChangeNothingUntilTheTimerForcesIt) {
    SetLimits(1, 1);
    CUnitController* close = AddAttacker(2000.0f);
    CUnitController* further = AddAttacker(3000.0f);
    Aim(close, owner);
    Aim(further, owner);
    ASSERT_EQ(planner->AddToListA(close), 1);
    ASSERT_EQ(planner->AddToListB(further), 1);
    CUnitController* newcomer = AddAttacker(500.0f);

    Replan(false);
    EXPECT_EQ(Entries(planner->listA), std::vector<CUnitController*>{close});
    EXPECT_EQ(Entries(planner->listB), std::vector<CUnitController*>{further});
    EXPECT_EQ(newcomer->target, nullptr);
    EXPECT_FLOAT_EQ(planner->replanTimer, 4.9f);

    Replan(true);
    EXPECT_EQ(Entries(planner->listA), std::vector<CUnitController*>{newcomer});
    EXPECT_EQ(Entries(planner->listB), std::vector<CUnitController*>{close});
    EXPECT_EQ(further->target, nullptr) << "beyond the places, a unit after the owner lets go";
    EXPECT_EQ(further->targetIndex, CUnitController::kNoIndex);
    EXPECT_EQ(further->previousTargetIndex, owner->index);
}

// All cases share one attacker, and the case that plans has to stay last: it gives the attacker
// the owner as its target, while the held cases expect no target.
TEST_F(PlayerPlannerTest, NothingIsPlannedWhileTheBattleIsHeld) {
    SetLimits(1, 0);
    CUnitController* attacker = AddAttacker(500.0f);
    const struct {
        const char* name;
        std::uint32_t missionState;  // 0: no mission
        std::int32_t paused;
        bool frozen;
        bool plans;
    } cases[] = {
        {"a mission that is not running", 2, 0, false, false},
        {"the pause record's hold bit", 0, 1, false, false},
        {"the frame driver's hold", 0, 0, true, false},
        {"a running mission", 1, 0, false, true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // The mission and the frame driver are rebuilt for each case, and the pause word is
        // written each time, so that a hold from one case cannot carry over into the next.
        DestroyBattleMission();
        ReleaseStageFrameDriver();
        if (test.missionState != 0) {
            CBattleMission* mission = CreateBattleMission(&missionHeap, &missionHeap);
            ASSERT_NE(mission, nullptr);
            mission->state = test.missionState;
        }
        BattleHudWords.paused = test.paused;
        if (test.frozen) {
            CStageFrameDriver* driver = CreateStageFrameDriver(&frameDriverHeap);
            ASSERT_NE(driver, nullptr);
            driver->stepFrozen = 1;
        }
        // With the timer at 0 and an empty place in list A a re-plan is due, so an empty list
        // afterwards is the work of the hold.
        planner->replanTimer = 0.0f;
        planner->Update();
        EXPECT_EQ(planner->listA.count, test.plans ? 1 : 0);
        EXPECT_EQ(attacker->target, test.plans ? owner : nullptr);
    }
}

// ---- the patterns --------------------------------------------------------------------------------------

TEST_F(PlayerPlannerTest, TheRuleIsTheFirstWhoseByteSumReachesTheDraw) {
    const std::vector<CUnitController*> attackers = ListBOf(1);
    CUnitController* attacker = attackers[0];
    const struct {
        const char* name;
        std::vector<SAiSurroundRule> rules;
        std::int32_t draw;
        float holdSeconds;
        std::int32_t counter;
    } cases[] = {
        {"weights below the draw hold 0 s", {{6, 10, 0}, {7, 30, 600}}, 50, 0.0f, 8},
        {"the running sum reaches it at the second rule", {{6, 10, 0}, {7, 50, 120}}, 50, 2.0f, 1},
        {"a sum past 255 wraps round as a byte", {{7, 60, 60}, {6, 200, 0}}, 80, 0.0f, 8},
        {"a draw of 0 takes the first rule, weight or none", {{7, 0, 30}}, 0, 0.5f, 0},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // The counters add up over calls, so they are cleared to let each case expect exactly 1.
        std::fill(std::begin(planner->ruleCounters), std::end(planner->ruleCounters), std::uint8_t{0});
        // The previous case left the attacker holding; its action is reset so that each case
        // starts from the same state.
        attacker->actionCode = 0;
        const SAiSurroundPattern pattern = LoadedPattern(0, 1, test.rules);
        SeedNextDraw(101, test.draw);
        ASSERT_EQ(planner->ApplyRule(attacker, &Brain(attacker), pattern), 1);
        EXPECT_EQ(attacker->actionCode, CAiBrain::kActionHold);
        EXPECT_FLOAT_EQ(attacker->brainState.actionTime, test.holdSeconds);
        EXPECT_EQ(planner->ruleCounters[test.counter], 1);
        // The brain keeps the address of the pattern, not a copy of it.
        EXPECT_EQ(attacker->brainState.slotRecord, &pattern);
        EXPECT_NE(Brain(attacker).flags & CAiBrainAdvanced::kFlagSurroundSlot, 0u)
            << "busy for the planner now";
    }
}

// An attacker that is already approaching refuses the order, and ApplyRule returns 0. Bit 0x8 in
// the pattern's conditions lifts that, and the same rule then replaces the approach with a hold.
TEST_F(PlayerPlannerTest, ApproachingAttackersTakeOrdersOnlyWhenThePatternAllowsIt) {
    CUnitController* attacker = ListBOf(1)[0];
    SAiSurroundPattern pattern = LoadedPattern(0, 1, {{7, 100, 60}});
    attacker->actionCode = CAiBrain::kActionApproach;
    EXPECT_EQ(planner->ApplyRule(attacker, &Brain(attacker), pattern), 0);
    pattern.conditions = 0x8;
    EXPECT_EQ(planner->ApplyRule(attacker, &Brain(attacker), pattern), 1);
    EXPECT_EQ(attacker->actionCode, CAiBrain::kActionHold);
}

// The circle is divided by the number of attackers, so three give a step of 120 and two a step of
// 180, and an order points to the middle of a slot: 60, 180 and 300 for three. An angle of -10 is
// 350, which lies in slot 2 and gives 300. In the second case -20 also falls in slot 2, now taken,
// so the target angle 0 leads to slot 0 and 60.
TEST_F(PlayerPlannerTest, RingEntriesShareTheCircleBySlot) {
    struct SEntry {
        bool hasApproach;
        float approachAngle;
        float targetAngle;
        float orderedAngle;  // -1: refused
    };
    const struct {
        const char* name;
        std::vector<SEntry> entries;
        float step;
    } cases[] = {
        {"an approach at -10 degrees takes slot 2 of three at 300",
         {{true, -10.0f, 0.0f, 300.0f}, {true, 10.0f, 0.0f, 60.0f}, {true, 130.0f, 0.0f, 180.0f}},
         120.0f},
        {"a taken slot falls back to the target angle, then the first free one",
         {{true, -10.0f, 0.0f, 300.0f}, {true, -20.0f, 0.0f, 60.0f}, {false, 0.0f, 5.0f, 180.0f}},
         120.0f},
        {"the target angle without an approach",
         {{false, 0.0f, -100.0f, 270.0f}, {false, 0.0f, 30.0f, 90.0f}},
         180.0f},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        for (std::size_t i = 2; i < controllers.size(); ++i) controllers[i]->ClearTarget(1);
        roster->activeControllers.count = 2;
        planner->listB.count = 0;
        const std::vector<CUnitController*> attackers =
            ListBOf(static_cast<std::int32_t>(test.entries.size()));
        for (std::size_t i = 0; i < attackers.size(); ++i) {
            AiBrainState& state = attackers[i]->brainState;
            // An approach offset other than zero is what tells the planner that the attacker has
            // an approach angle. With a zero offset the target angle is used from the start.
            state.approachOffset =
                test.entries[i].hasApproach ? zuno::S_VECTOR4{0.0f, 0.0f, 300.0f, 0.0f} : zuno::S_VECTOR4{};
            state.approachAngle = test.entries[i].approachAngle;
            state.targetAngle = test.entries[i].targetAngle;
        }
        SAiSurroundPattern pattern = LoadedPattern(0, 3, {{4, 100, 120}});
        planner->RunPattern(pattern);
        EXPECT_FLOAT_EQ(planner->ringStep, test.step);
        EXPECT_FLOAT_EQ(planner->ringRadius, 0.0f) << "list B's ring radius of an empty AI block";
        for (std::size_t i = 0; i < attackers.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(attackers[i]->actionCode, CAiBrain::kActionApproach);
            EXPECT_FLOAT_EQ(attackers[i]->brainState.approachAngle, test.entries[i].orderedAngle);
            EXPECT_FLOAT_EQ(attackers[i]->brainState.actionTime, 2.0f);
        }
        // The pattern has a single rule, so its counter rises once for each attacker that received
        // an order.
        EXPECT_EQ(planner->ruleCounters[0], attackers.size());
    }
}

// With slot 2 as the only free one, the target angle of 10 points to slot 0, which is taken, so
// the search ends at slot 2: 2 x 120 plus half a step is 300. The order marks the slot as taken
// again.
TEST_F(PlayerPlannerTest, AFullRingRefusesTheRingPlace) {
    CUnitController* attacker = ListBOf(1)[0];
    planner->ringStep = 120.0f;
    std::fill(planner->ringSlots, planner->ringSlots + CPlayerUnitDriver::kRingSlots, std::uint8_t{1});
    EXPECT_EQ(planner->AssignRingSlot(120, &Brain(attacker)), 0);
    planner->ringSlots[2] = 0;
    attacker->brainState.targetAngle = 10.0f;
    EXPECT_EQ(planner->AssignRingSlot(120, &Brain(attacker)), 1) << "the first free slot";
    EXPECT_FLOAT_EQ(attacker->brainState.approachAngle, 300.0f);
    // Slot 2 is freed once more so that the last refusal comes from the step of 0 and not from a
    // full ring.
    planner->ringSlots[2] = 0;
    planner->ringSlots[0] = 1;
    planner->ringStep = 0.0f;
    EXPECT_EQ(planner->AssignRingSlot(120, &Brain(attacker)), 0) << "no ring set up";
}

// The direction is the camera's line from eye to target with the height left out, as an angle from
// +z towards +x. From an eye at x = 500 to the origin it is -x, so -90. An eye straight above
// leaves no direction on the ground, and neither the line-up (kind 8) nor the approach at an angle
// (kind 9) is ordered.
TEST_F(PlayerPlannerTest, TheSurroundPointFollowsThePlayersViewOnTheGround) {
    // The planner reads the view of its own player, 0 here, from the game system manager, so the
    // manager must exist before a pattern with these rules runs.
    ASSERT_NE(CreateGameSystemManager(GetPool(1)), nullptr);
    zuno::S_CAMERA& camera = GetGameSystemManager()->playerViews[0].currentCamera.camera;
    const struct {
        const char* name;
        zuno::S_VECTOR4 eye;
        std::uint8_t kind;
        bool ordered;
        float angle;
    } cases[] = {
        {"straight down: no line-up", {0.0f, 1000.0f, 0.0f, 1.0f}, 8, false, 0.0f},
        {"straight down: no approach at an angle", {0.0f, 1000.0f, 0.0f, 1.0f}, 9, false, 0.0f},
        {"looking along +z: a line-up", {0.0f, 1000.0f, -500.0f, 1.0f}, 8, true, 0.0f},
        {"looking along -x: an approach at -90", {500.0f, 1000.0f, 0.0f, 1.0f}, 9, true, -90.0f},
        {"looking along -z: 180", {0.0f, 1000.0f, 500.0f, 1.0f}, 9, true, 180.0f},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        for (std::size_t i = 2; i < controllers.size(); ++i) controllers[i]->ClearTarget(1);
        roster->activeControllers.count = 2;
        planner->listB.count = 0;
        CUnitController* attacker = ListBOf(1)[0];
        camera.eye = test.eye;
        camera.target = {0.0f, 0.0f, 0.0f, 1.0f};
        SAiSurroundPattern pattern = LoadedPattern(0, 1, {{test.kind, 100, 60}});
        planner->RunPattern(pattern);
        EXPECT_EQ(attacker->actionCode != CAiBrain::kActionIdle, test.ordered);
        if (!test.ordered) {
            EXPECT_EQ(planner->surroundPoint.x, 0.0f);
            EXPECT_EQ(planner->surroundPoint.w, 1.0f);
            continue;
        }
        EXPECT_FLOAT_EQ(planner->surroundAngle, test.angle);
        if (test.kind == 8) {
            EXPECT_EQ(attacker->actionCode, CAiBrain::kActionLineUp);
            // The owner stands at the origin and the view runs along +z, so the point 1,000 ahead
            // has z = 1,000. The line-up takes the same point as its anchor.
            EXPECT_FLOAT_EQ(planner->surroundPoint.z, 1000.0f) << "1,000 ahead of the owner";
            EXPECT_FLOAT_EQ(Brain(attacker).lineUpAnchor.z, 1000.0f);
        } else {
            EXPECT_EQ(attacker->actionCode, CAiBrain::kActionApproach);
            EXPECT_FLOAT_EQ(attacker->brainState.approachAngle, test.angle);
        }
    }
}

// Rule kind 3 moves an attacker from list B to list A. List A needs a free place for that, which
// is why the limits are raised after ListBOf closed it. The marks are cleared once the lists have
// been updated, so a later run does not act on them again.
TEST_F(PlayerPlannerTest, AfterTheRunMarkedEntriesLeaveTheirList) {
    CUnitController* moved = ListBOf(1)[0];
    SetLimits(1, 1);
    SAiSurroundPattern pattern = LoadedPattern(0, 1, {{3, 100, 0}});
    planner->RunPattern(pattern);
    EXPECT_EQ(Entries(planner->listA), std::vector<CUnitController*>{moved}) << "moved to list A";
    EXPECT_EQ(planner->listB.count, 0);
    EXPECT_EQ(Brain(moved).flags & CAiBrainAdvanced::kFlagMovedToA, 0u);

    // An assignment, not an or: it also removes the busy mark left by the first run, so only the
    // leave mark is set when the second pattern starts.
    Brain(moved).flags = CAiBrainAdvanced::kFlagLeaveA;
    // A lists value of 1 makes the pattern work on list A, while 0, used by the other patterns
    // here, means list B.
    SAiSurroundPattern listA = LoadedPattern(1, 1, {{7, 100, 0}});
    planner->RunPattern(listA);
    EXPECT_EQ(planner->listA.count, 0);
    EXPECT_EQ(Brain(moved).flags & CAiBrainAdvanced::kFlagLeaveA, 0u);
}

// The defeated attacker and the one aimed at the ally are dropped, and the other two keep their
// order. Of these only the holding one is marked busy; an approaching one stays open to orders.
TEST_F(PlayerPlannerTest, PruneKeepsLiveAttackersOfTheOwnerAndMarksTheBusy) {
    const std::vector<CUnitController*> attackers = ListBOf(4);
    attackers[1]->state |= CUnitController::kStateDefeated;
    attackers[2]->target = ally;
    attackers[3]->actionCode = CAiBrain::kActionHold;
    attackers[0]->actionCode = CAiBrain::kActionApproach;
    planner->PruneLists();
    EXPECT_EQ(Entries(planner->listB), (std::vector<CUnitController*>{attackers[0], attackers[3]}));
    EXPECT_EQ(Brain(attackers[0]).flags & CAiBrainAdvanced::kFlagSurroundSlot, 0u);
    EXPECT_NE(Brain(attackers[3]).flags & CAiBrainAdvanced::kFlagSurroundSlot, 0u) << "holding: busy";
    EXPECT_EQ(attackers[3]->brainState.plannerAngle, FLT_MAX);
}

TEST_F(PlayerPlannerTest, EachPatternRunsWhenItsOwnCountdownRunsOut) {
    CAiReactionTables* tables = CAiReactionTables::Create(&driverHeap);
    ASSERT_NE(tables, nullptr);
    content::SAiSurroundPattern hold;
    hold.period = 120;
    hold.lists = 0;
    hold.maxOrders = 1;
    hold.rules[0] = {7, 100, 600};
    ASSERT_EQ(tables->LinkSurroundPatterns(content::WriteAiSurroundPatterns({hold})), 1);
    CUnitController* attacker = ListBOf(1)[0];
    attacker->brainState.sinceDecision = 5.0f;  // decided a while ago: free for the planner's orders
    // A long timer keeps the re-plan out of the way, so that only the pattern's countdown decides
    // what happens in these two updates.
    planner->replanTimer = 100.0f;
    SAiSurroundPattern& pattern = tables->GetSurroundPatterns()[0];
    // The countdowns are indexed by player. The first update takes 0.05 down to 0.01 and nothing
    // runs; the second takes it below 0, the pattern runs, and the countdown restarts at the full
    // period, 120 sixtieths or 2.0 s, without subtracting the overshoot.
    pattern.countdowns[0] = 0.05f;
    pattern.countdowns[1] = 0.0f;
    planner->frameTime = 0.04f;
    planner->Update();
    EXPECT_EQ(attacker->actionCode, CAiBrain::kActionIdle) << "0.01 s left";
    EXPECT_EQ(planner->frameTime, 0.0f);
    // Update sets the frame time back to 0 when it has used it, so it has to be supplied again for
    // the second step.
    planner->frameTime = 0.04f;
    planner->Update();
    EXPECT_EQ(attacker->actionCode, CAiBrain::kActionHold);
    EXPECT_FLOAT_EQ(pattern.countdowns[0], 2.0f);
    EXPECT_EQ(pattern.countdowns[1], 0.0f) << "player 1's countdown is its own";
}

}  // namespace
