#include "game/roster/unit_budget.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "app/game_object.h"
#include "app/memory_pools.h"
#include "game/battle/battle_manager.h"
#include "game/roster/battle_player.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/squad.h"
#include "game/roster/unit_controller.h"
#include "game/roster/unit_request_queue.h"
#include "game/unit/unit_manager.h"
#include "game/data/param_database.h"
#include "game/data/text_tables.h"
#include "tests/support/unit_battle_fixture.h"
#include "tools/content/param_file_writer.h"
#include "tools/content/sample_texts.h"

namespace {

// A roster with one player standing at the origin, one officer per team and the squads a test places at
// fixed distances along +x, in a battle over the sample databases whose unit manager makes the members'
// units. Each frame the battle reports as many units as the roster has active controllers, unless a test says
// otherwise.
class UnitBudgetTest : public CUnitBattleFixture {
protected:
    UnitBudgetTest() : CUnitBattleFixture("unit_budget_") {}

    void SetUp() override {
        CUnitBattleFixture::SetUp();
        if (HasFatalFailure()) return;
        allocator = GetPool(CPtrArray::kStoragePool);
        content::AddSampleParamFiles(files);
        content::AddSampleTexts(files);
        StartBattle();
        if (HasFatalFailure()) return;
        ASSERT_EQ(CreateParamDatabase(GetPool(1)), 1);
        CBattleRoster::Create(allocator);
        roster = GetBattleRoster();
        ASSERT_NE(roster, nullptr);
        for (std::uint8_t team = 0; team < 3; ++team) {
            COfficer* officer = NewGameObject<COfficer>(allocator);
            ASSERT_NE(officer, nullptr);
            officer->team = team;
            officer->trooperId = 10;  // a sample character whose unit spawns
            officer->state = COfficer::kStateExists;
            officers[team] = officer;
            ASSERT_TRUE(roster->officerTable.PushBack(officer));
        }
        // The player's character: controller 0, at the origin.
        auto* player = NewGameObject<CBattlePlayer>(allocator);
        ASSERT_NE(player, nullptr);
        player->Init();
        player->controller = roster->TakeController(0);
        ASSERT_NE(player->controller, nullptr);
        player->controller->state |= CUnitController::kStatePlayerCharacter;
        ASSERT_TRUE(roster->playerTable.PushBack(player));
    }

    void TearDown() override {
        ReleaseBattleRoster();
        ReleaseParamDatabase();
        ReleaseAllTextTables();
        CUnitBattleFixture::TearDown();
    }

    // A squad of the team at distance d from the player: its leader and `members` members, none of them in
    // play.
    CSquad* AddSquad(std::uint8_t team, float distance, std::uint8_t members = 1) {
        CSquad* squad = CSquad::Create(allocator);
        EXPECT_NE(squad, nullptr);
        if (squad == nullptr) return nullptr;
        squad->leader = officers[team];
        squad->team = team;
        squad->kind = 4;
        squad->flags = CSquad::kActive;
        squad->memberCount = squad->membersLeft = members;
        squad->maxLive = static_cast<std::uint8_t>(members + 1);
        squad->leaderStrength = squad->leaderMax = 100;
        squad->PlaceAt(distance, 0.0f);
        squad->ownIndex = static_cast<std::uint32_t>(roster->squadTable.count);
        EXPECT_TRUE(roster->squadTable.PushBack(squad));
        return squad;
    }

    // Every squad gives its units back and goes.
    void ClearSquads() {
        for (std::int32_t i = 0; i < roster->squadTable.count; ++i) {
            auto* squad = static_cast<CSquad*>(roster->squadTable.items[i]);
            squad->DespawnMembers();
            CSquad::Destroy(squad, allocator);
        }
        roster->squadTable.count = 0;
    }

    // Puts the squad's members into play by hand (the unit spawn is not what is tested here).
    void PutInPlay(CSquad* squad) {
        for (std::uint32_t slot = 0; slot <= squad->memberCount; ++slot) {
            CUnitController* controller = roster->TakeFreeController();
            ASSERT_NE(controller, nullptr);
            controller->squad = squad;
            controller->officer = squad->leader;
            controller->slot = static_cast<std::uint8_t>(slot);
            controller->state |= CUnitController::kStateInPlay;
            controller->position = {squad->position[0], 0.0f, squad->position[1], 1.0f};
            squad->members[slot] = controller;
        }
        squad->flags |= CSquad::kSpawned;
    }

    // Every unit in play stands where its squad stands, wherever it was spawned.
    void StandWithSquads() {
        for (std::int32_t i = 0; i < roster->activeControllers.count; ++i) {
            auto* controller = static_cast<CUnitController*>(roster->activeControllers.items[i]);
            if (const CSquad* squad = controller->squad)
                controller->position = {squad->position[0], 0.0f, squad->position[1], 1.0f};
        }
    }

    // One roster frame with the unit manager reporting `lacking` units fewer than active controllers.
    void Frame(std::int32_t lacking = 0) {
        GetBattleManager()->unitManager->liveUnitCount = roster->activeControllers.count - lacking;
        roster->RecycleControllers();
    }

    // Frames until the next settle has run (step 0 settles at once; after it, step 3 does).
    void Cycle() {
        do Frame();
        while (roster->budgetCycleStep != 1);
    }

    static std::int32_t InPlay(const CSquad* squad) {
        std::int32_t count = 0;
        for (const CUnitController* member : squad->members) count += member != nullptr ? 1 : 0;
        return count;
    }

    // Keeps only the first n pooled controllers (controller 0 is the player's, 1 is never handed out freely).
    void ShrinkPool(std::int32_t n) {
        for (std::int32_t i = n; i < roster->controllerPool.count; ++i)
            CUnitController::Destroy(allocator, static_cast<CUnitController*>(roster->controllerPool.items[i]));
        roster->controllerPool.count = std::min(roster->controllerPool.count, n);
    }

    zuno::IMemoryAllocator* allocator = nullptr;
    CBattleRoster* roster = nullptr;
    COfficer* officers[3] = {};
};

TEST(UnitBudgetPriorityTest, TheDistanceLessTheBonusOfKindAndTeamNeverBelowZero) {
    struct {
        float distance;
        bool leader;
        std::uint32_t kind;
        std::uint32_t team;
        float expected;
    } cases[] = {
        {7000.0f, true, 4, 1, 1000.0f},     // a commander's own bonus, whatever the kind
        {7000.0f, false, 0, 0, 2500.0f},    // a squad of team 0
        {7000.0f, false, 1, 2, 2000.0f},    // a squad of another team
        {7000.0f, false, 2, 0, 3500.0f},    // a unit of team 0
        {7000.0f, false, 2, 1, 3000.0f},    // a unit of another team
        {7000.0f, false, 3, 0, 7000.0f},    // any other kind keeps its distance
        {3000.0f, false, 0, 1, 0.0f},       // never below 0
        {-50.0f, false, 4, 0, -50.0f},      // ... but the kept distance is not clamped
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(RequestPriority(c.distance, c.leader, c.kind, c.team), c.expected)
            << c.distance << " kind " << c.kind << " team " << c.team;
    }
}

TEST(UnitRequestQueueTest, SortOrdersAnyQueueByPriority) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> wide(0.0f, 20000.0f);
    std::uniform_int_distribution<int> few(0, 3);
    const std::vector<std::vector<float>> queues = [&] {
        std::vector<float> spread(600), repeats(600), rising(600), falling(600), small = {3.0f, 1.0f, 2.0f};
        for (float& p : spread) p = wide(random);
        for (float& p : repeats) p = static_cast<float>(few(random)) * 1000.0f;
        for (std::size_t i = 0; i < 600; ++i) rising[i] = static_cast<float>(i);
        for (std::size_t i = 0; i < 600; ++i) falling[i] = static_cast<float>(600 - i);
        return std::vector<std::vector<float>>{spread, repeats, rising, falling, small, {}};
    }();
    for (const std::vector<float>& priorities : queues) {
        std::vector<UnitRequestQueue::Entry> entries(std::max<std::size_t>(priorities.size(), 1));
        UnitRequestQueue queue;
        queue.entries = entries.data();
        queue.capacity = static_cast<std::uint32_t>(entries.size());
        for (float p : priorities) queue.entries[queue.count++] = {p, queue.count, nullptr};
        queue.Sort();
        std::vector<float> sorted;
        for (std::uint32_t i = 0; i < queue.count; ++i) sorted.push_back(queue.entries[i].priority);
        std::vector<float> expected = priorities;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(sorted, expected);
    }
}

TEST_F(UnitBudgetTest, AQueuePastItsLimitDropsTheExtras) {
    struct {
        std::int32_t team0;
        std::int32_t others;
    } cases[] = {{250, 550}, {150, 650}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.team0);
        ClearSquads();
        for (std::int32_t i = 0; i < c.team0; ++i) AddSquad(0, 1000.0f);
        for (std::int32_t i = 0; i < c.others; ++i) AddSquad(static_cast<std::uint8_t>(1 + i % 2), 1000.0f);
        ASSERT_EQ(roster->squadTable.count, 800);
        roster->CollectSquadRequests(0, roster->squadTable.count);
        EXPECT_EQ(roster->team0Queue->count, static_cast<std::uint32_t>(std::min(c.team0, 200)));
        EXPECT_EQ(roster->otherTeamsQueue->count, static_cast<std::uint32_t>(std::min(c.others, 600)));
        EXPECT_EQ(roster->team0QueueCount, roster->team0Queue->count);
        EXPECT_EQ(roster->otherTeamsQueueCount, roster->otherTeamsQueue->count);
        EXPECT_EQ(roster->requestRecordCount,
                  static_cast<std::int32_t>(roster->team0Queue->count + roster->otherTeamsQueue->count));
        // Each stored request is the squad's kind-0 request for its leader and member.
        const UnitRequestQueue::Entry& last = roster->otherTeamsQueue->entries[roster->otherTeamsQueue->count - 1];
        EXPECT_EQ(last.sequence, roster->otherTeamsQueue->count - 1);
        EXPECT_EQ(last.record->kind, UnitRequestRecord::kSpawnSquad);
        EXPECT_EQ(last.record->cost, 2u);
        roster->SettleUnitBudget();
        EXPECT_EQ(roster->team0QueueCount + roster->otherTeamsQueueCount, 0u);
        EXPECT_EQ(roster->requestRecordCount, 0);
    }
}

TEST_F(UnitBudgetTest, TheCycleRunsStepZeroThenOneTwoThree) {
    // Of 800 squads the first half is squads 0..400, the second 401..799.
    for (std::int32_t i = 0; i < 800; ++i) AddSquad(1, 20000.0f);
    // The squads a step looked at have their distance measured.
    const auto unmeasure = [this] {
        for (std::int32_t i = 0; i < roster->squadTable.count; ++i)
            static_cast<CSquad*>(roster->squadTable.items[i])->playerDistance = -1.0f;
    };
    unmeasure();
    std::vector<std::uint32_t> steps;
    std::vector<std::uint32_t> collected;
    for (std::int32_t frame = 0; frame < 6; ++frame) {
        Frame();
        steps.push_back(roster->budgetCycleStep);
        std::uint32_t measured = 0;
        for (std::int32_t i = 0; i < roster->squadTable.count; ++i)
            measured += static_cast<CSquad*>(roster->squadTable.items[i])->playerDistance >= 0.0f ? 1 : 0;
        collected.push_back(measured);
        unmeasure();
    }
    EXPECT_EQ(steps, (std::vector<std::uint32_t>{1, 2, 3, 1, 2, 3}));
    EXPECT_EQ(collected, (std::vector<std::uint32_t>{800, 401, 399, 0, 401, 399}));
}

TEST_F(UnitBudgetTest, NothingRunsWhileReleasesArePendingOrAControllerLacksItsUnit) {
    CSquad* squad = AddSquad(1, 1000.0f);
    PutInPlay(squad);
    CUnitController* leaving = squad->members[1];
    ASSERT_TRUE(roster->releaseRequests.PushBack(leaving));
    Frame();
    EXPECT_EQ(squad->members[1], nullptr) << "its slot was given back";
    EXPECT_EQ(roster->releaseRequests.count, 0);
    EXPECT_EQ(roster->budgetCycleStep, 0u);
    Frame(1);
    EXPECT_EQ(roster->budgetCycleStep, 0u);
    EXPECT_EQ(squad->playerDistance, 0.0f) << "no squad was looked at";
    Frame();
    EXPECT_EQ(roster->budgetCycleStep, 1u);
}

TEST_F(UnitBudgetTest, OverEightHundredSquadsOnlyNearOnesAskAndFarUnitsGoFirst) {
    // Squad i stands 20 i + 110 from the player; squads 395.. are farther than 8,000.
    std::vector<CSquad*> squads;
    for (std::int32_t i = 0; i < 800; ++i)
        squads.push_back(AddSquad(static_cast<std::uint8_t>(i % 3), 20.0f * static_cast<float>(i) + 110.0f, 0));
    // Two far squads already have their units in play, and so does a near one.
    PutInPlay(squads[700]);
    PutInPlay(squads[799]);
    PutInPlay(squads[10]);

    // Step 0 by hand, to see who asks.
    roster->CollectSquadRequests(0, roster->squadTable.count);
    std::vector<const CSquad*> asking;
    for (const UnitRequestQueue* queue : {roster->team0Queue, roster->otherTeamsQueue}) {
        for (std::uint32_t i = 0; i < queue->count; ++i)
            asking.push_back(static_cast<const CSquad*>(queue->entries[i].record->subject));
    }
    EXPECT_EQ(asking.size(), 394u) << "squads 0..394 but the one in play";
    for (const CSquad* squad : asking) EXPECT_LE(squad->playerDistance, 8000.0f);
    EXPECT_EQ(std::find(asking.begin(), asking.end(), squads[395]), asking.end());
    EXPECT_NE(std::find(asking.begin(), asking.end(), squads[394]), asking.end());
    roster->CollectActiveSquadRequests();
    roster->SettleUnitBudget();
    roster->budgetCycleStep = 1;
    for (CSquad* far : {squads[700], squads[799]}) EXPECT_EQ(InPlay(far), 0) << "withdrawn at the first settle";
    EXPECT_EQ(InPlay(squads[10]), 1);

    for (std::int32_t cycle = 0; cycle < 3; ++cycle) {
        StandWithSquads();
        Cycle();
    }
    for (std::size_t i = 0; i < squads.size(); ++i)
        EXPECT_EQ(InPlay(squads[i]), i < 395 ? 1 : 0) << "squad " << i;
}

TEST_F(UnitBudgetTest, KeptUnitsOfAFarOrPlayerNearSquadAreWithdrawableAndTheSquadSlowsNoMore) {
    CSquad* near = AddSquad(1, 1000.0f);
    CSquad* far = AddSquad(1, 9000.0f);
    CSquad* attached = AddSquad(1, 1000.0f);
    attached->playerNear[0] = 1;
    for (CSquad* squad : {near, far, attached}) PutInPlay(squad);
    roster->CollectActiveSquadRequests();
    ASSERT_EQ(roster->otherTeamsQueue->count, 6u);
    for (std::uint32_t i = 0; i < roster->otherTeamsQueue->count; ++i) {
        const UnitRequestRecord& request = *roster->otherTeamsQueue->entries[i].record;
        const auto* controller = static_cast<const CUnitController*>(request.subject);
        EXPECT_EQ(request.kind, UnitRequestRecord::kKeepUnit);
        EXPECT_EQ(request.cost, 1u);
        EXPECT_FLOAT_EQ(request.priority, controller->squad == near ? 0.0f : kWithdrawablePriority);
        EXPECT_EQ(controller->playerDistance, controller->squad == far ? 9000 : 1000);
    }
    EXPECT_FLOAT_EQ(far->speedScale, 1.0f);
    EXPECT_FLOAT_EQ(attached->speedScale, 1.0f);
    EXPECT_FLOAT_EQ(near->speedScale, 0.0f);
    roster->SettleUnitBudget();
    EXPECT_EQ(InPlay(near), 2);
    EXPECT_EQ(InPlay(far), 0);
    EXPECT_EQ(InPlay(attached), 0);
}

TEST_F(UnitBudgetTest, TheTeamZeroShareShrinksByTheOtherTeamsMissingUnitsAndGrowsByItsOwn) {
    // Eight controllers can be handed out (2..9).
    ShrinkPool(9);
    struct {
        const char* what;
        std::int32_t share;
        std::vector<std::uint8_t> team0;   // members of each near team-0 squad
        std::vector<std::uint8_t> others;  // members of each near team-1 squad
        std::int32_t expected;
    } cases[] = {
        // Team 0 takes 3, team 1 finds 5 of its 9: 4 missing.
        {"shrinks by the missing", 200, {2}, {2, 2, 2}, 196},
        {"not below 32", 34, {2}, {2, 2, 2}, 32},
        // Team 0 asks for 10 and finds 8: 2 missing, and the pool still holds controller 1.
        {"grows by its own missing", 200, {4, 4}, {}, 202},
        {"not above 398", 397, {4, 4}, {}, 398},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ClearSquads();
        for (std::uint8_t members : c.team0) AddSquad(0, 1000.0f, members);
        for (std::uint8_t members : c.others) AddSquad(1, 2000.0f, members);
        roster->team0UnitShare = c.share;
        roster->budgetCycleStep = 0;
        Frame();
        EXPECT_EQ(roster->team0UnitShare, c.expected);
    }
}

TEST_F(UnitBudgetTest, WhenControllersRunShortTheFarthestTeamZeroUnitsGo) {
    // Team 0 fills its share first; then team 1's demand goes unmet, the share shrinks and team 0's least
    // urgent units make room.
    std::vector<CSquad*> team0;
    for (std::int32_t i = 0; i < 100; ++i) team0.push_back(AddSquad(0, 5000.0f + 30.0f * static_cast<float>(i)));
    for (std::int32_t i = 0; i < 150; ++i) AddSquad(1, 2000.0f);
    Frame();
    // 200 team-0 units, 198 of team 1's 300: 102 missing.
    EXPECT_EQ(roster->team0UnitShare, 98);
    for (std::int32_t cycle = 0; cycle < 6; ++cycle) {
        StandWithSquads();
        Cycle();
        EXPECT_GE(roster->team0UnitShare, 32);
        EXPECT_LE(roster->team0UnitShare, 398);
    }
    std::int32_t lastInPlay = 2;
    std::int32_t withdrawn = 0;
    for (const CSquad* squad : team0) {
        const std::int32_t inPlay = InPlay(squad);
        EXPECT_LE(inPlay, lastInPlay) << "a farther squad kept more than a nearer one";
        lastInPlay = inPlay;
        withdrawn += 2 - inPlay;
    }
    EXPECT_GT(withdrawn, 0);
    EXPECT_EQ(InPlay(team0.front()), 2);
}

}  // namespace
