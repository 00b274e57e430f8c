#include "game/event/event_action.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <new>
#include <span>

#include <gtest/gtest.h>

#include "engine/core/memory_allocator.h"
#include "game/battle/battle_mission.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/roster_fixture.h"

namespace {

struct SEntry {
    std::uint8_t bytes[CEventAction::kEntryBytes] = {};

    SEntry(std::uint16_t type, std::initializer_list<std::uint16_t> params) {
        bytes[0] = static_cast<std::uint8_t>(type);
        bytes[1] = static_cast<std::uint8_t>(type >> 8);
        std::uint32_t at = 2;
        for (const std::uint16_t p : params) {
            bytes[at] = static_cast<std::uint8_t>(p);
            bytes[at + 1] = static_cast<std::uint8_t>(p >> 8);
            at += 2;
        }
    }
};

// An action that counts what reaches it and waits its own delay.
struct SCountingAction : CEventAction {
    void Apply(COfficer* /*officer*/) override { ++applied; }
    int Execute(std::uint8_t mask) override { return DelayedExecute(mask, delay); }
    int Tick(float step) override { return TickThenApply(step, 0); }

    float delay = 0.0f;
    int applied = 0;
};

// The running mission.
class EventActionTest : public CRosterPoolsFixture {
protected:
    void SetUp() override {
        CRosterPoolsFixture::SetUp();
        if (HasFatalFailure()) return;
        mission = CreateBattleMission(&heap, &work);
        ASSERT_NE(mission, nullptr);
    }
    void TearDown() override {
        DestroyBattleMission();
        CRosterPoolsFixture::TearDown();
    }

    CFailingAllocator heap{8 << 20};
    CFailingAllocator work{1 << 20};
    CBattleMission* mission = nullptr;
};

TEST(EventActionFactory, KnowsEveryCatalogueTypeAndNothingElse) {
    CFailingAllocator heap{1 << 20};
    const std::int32_t before = heap.BytesInUse();
    for (std::uint32_t type = 0; type < 0x10000; ++type) {
        const SEntry entry(static_cast<std::uint16_t>(type), {7, 8});
        CEventAction* action = CreateEventAction(&heap, entry.bytes, 3, 260, 4, 5, 6);
        const bool known = type <= 214 || type == 255;
        ASSERT_EQ(action != nullptr, known) << type;
        ASSERT_EQ(GetEventActionClassName(type) != nullptr, known) << type;
        if (action == nullptr) continue;
        EXPECT_EQ(action->type, type);
        EXPECT_EQ(action->groupIndex, 3);
        EXPECT_EQ(action->eventIndex, 260);
        EXPECT_EQ(action->actionIndex, 4);
        EXPECT_EQ(action->officerBase, 5);
        EXPECT_EQ(action->officerCount, 6);
        EXPECT_EQ(std::memcmp(action->entry, entry.bytes, sizeof entry.bytes), 0);
        EXPECT_EQ(action->GetParam(2), 8);
        EXPECT_EQ(action->playerMask, 0);
        EXPECT_EQ(action->delayLeft, 0.0f);
        DestroyEventAction(&heap, action);
    }
    EXPECT_EQ(heap.BytesInUse(), before) << "every action is given back";
}

TEST(EventActionFactory, NamesTheClassesAndRefusesWithoutAllocating) {
    EXPECT_STREQ(GetEventActionClassName(0), "ControlGroupTimer");
    EXPECT_STREQ(GetEventActionClassName(15), "RearmEvent");
    EXPECT_STREQ(GetEventActionClassName(214), "ClearOfficerHold");
    EXPECT_STREQ(GetEventActionClassName(255), "NoOp255");

    CFailingAllocator heap{1 << 20};
    heap.FailRequest(0);
    EXPECT_EQ(CreateEventAction(&heap, SEntry(215, {}).bytes, 0, 0, 0, 0, 0), nullptr);
    EXPECT_EQ(heap.Requests(), 0) << "an unknown type allocates nothing";
    heap.FailRequest(1);
    EXPECT_EQ(CreateEventAction(&heap, SEntry(1, {}).bytes, 0, 0, 0, 0, 0), nullptr);
    EXPECT_EQ(heap.BytesInUse(), 0);
}

TEST(EventActionFactory, BuiltTypesReadTheirParameters) {
    CFailingAllocator heap{1 << 20};
    auto* timer =
        static_cast<ControlGroupTimer*>(CreateEventAction(&heap, SEntry(0, {5, 3, 90}).bytes, 0, 0, 0, 0, 0));
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->timerIndex, 5);
    EXPECT_EQ(timer->operation, 3);
    EXPECT_EQ(timer->seconds, 90);
    // P2 is the amount (signed), P3 the operation.
    auto* counter = static_cast<SetGroupCounter*>(
        CreateEventAction(&heap, SEntry(1, {2, 0xFFFE, 1}).bytes, 0, 0, 0, 0, 0));
    ASSERT_NE(counter, nullptr);
    EXPECT_EQ(counter->counterIndex, 2);
    EXPECT_EQ(counter->amount, -2);
    EXPECT_EQ(counter->operation, 1);
    DestroyEventAction(&heap, timer);
    DestroyEventAction(&heap, counter);
}

TEST_F(EventActionTest, DelayedActionsWaitInTheMissionsListOfThirtyTwo) {
    SCountingAction now;
    now.Execute(2);
    EXPECT_EQ(now.applied, 1) << "no delay applies within Execute";
    EXPECT_EQ(now.playerMask, 2);
    EXPECT_EQ(mission->runningActionCount, 0u);

    SCountingAction waiting[CBattleMission::kMaxRunningActions + 1];
    for (SCountingAction& action : waiting) {
        action.delay = 0.5f;
        EXPECT_EQ(action.Execute(1), 1);
    }
    ASSERT_EQ(mission->runningActionCount, CBattleMission::kMaxRunningActions);
    mission->Update(0.25f);
    EXPECT_EQ(waiting[0].applied, 0);
    mission->Update(0.25f);
    for (std::uint32_t i = 0; i < CBattleMission::kMaxRunningActions; ++i)
        EXPECT_EQ(waiting[i].applied, 1) << i;
    EXPECT_EQ(waiting[CBattleMission::kMaxRunningActions].applied, 0) << "the 33rd never fires";
    EXPECT_EQ(mission->runningActionCount, 0u);
}

TEST_F(EventActionTest, AnActionRunTwiceWhileWaitingIsListedTwice) {
    SCountingAction action;
    action.delay = 1.0f;
    action.Execute(3);
    action.Execute(3);
    ASSERT_EQ(mission->runningActionCount, 2u);
    mission->Update(0.5f);
    EXPECT_EQ(action.applied, 1) << "both entries take the step from the same delay";
    EXPECT_EQ(mission->runningActionCount, 1u);
    mission->Update(0.5f);
    EXPECT_EQ(action.applied, 2) << "one application per entry";
    EXPECT_EQ(mission->runningActionCount, 0u);
}

TEST_F(EventActionTest, OfficersResolveRelativeToTheGroupWithThePlayerPlaceholder) {
    CBattleRoster* roster = CreateTestRoster(&heap);
    ASSERT_NE(roster, nullptr);
    COfficer officers[4];
    CBattlePlayer players[2];
    LendOfficers(*roster, officers);
    LendPlayers(*roster, std::span<CBattlePlayer>(players, 1));
    CEventAction action;
    action.officerBase = 1;
    action.officerCount = 2;
    // The placeholder is 1 + 2.
    struct SCase {
        std::uint32_t index;
        std::uint8_t mask;
        const COfficer* expected;
    };
    const SCase single[] = {
        {2, 3, &officers[2]}, {3, 1, &officers[0]},  {3, 3, &officers[0]},
        {3, 2, nullptr},      {40, 3, &officers[0]},
    };
    for (const SCase& c : single)
        EXPECT_EQ(action.ResolveActionOfficer(c.index, c.mask), c.expected) << c.index << " mask " << +c.mask;
    LendPlayers(*roster, std::span<CBattlePlayer>(players + 1, 1));
    EXPECT_EQ(action.ResolveActionOfficer(3, 2), &officers[1]) << "the second player's officer";

    struct SApplied : CEventAction {
        void Apply(COfficer* officer) override { last = officer, ++count; }
        COfficer* last = nullptr;
        int count = 0;
    } all;
    officers[0].state = COfficer::kStatePlayerOfficer;
    officers[1].state = COfficer::kStateAllSquadsOut;
    officers[2].state = COfficer::kStateWithdrawn;
    officers[3].state = COfficer::kStateExists;
    all.ApplyToAllOfficers();
    EXPECT_EQ(all.count, 1);
    EXPECT_EQ(all.last, &officers[3]);
    TakeBackLent();
}

}  // namespace
