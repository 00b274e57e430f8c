/*
 * Builds event actions from raw entry bytes and checks what creating and running them does to
 * officers, timers, counters, events and props. The factory tests need nothing but an allocator.
 * The others run against a live mission, because a delayed action waits in that mission's list
 * until its Update has used up the delay. Local officers, players and records are lent to the
 * roster or group, so a test has to detach them before they go out of scope.
 */
#include "game/event/event_action.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>
#include <new>
#include <span>

#include <gtest/gtest.h>

#include "engine/core/memory_allocator.h"
#include "game/battle/battle_manager.h"
#include "game/battle/battle_mission.h"
#include "game/camera/orbiting_model.h"
#include "game/event/event_condition.h"
#include "game/event/mission_event_group.h"
#include "game/render/model_draw_manager.h"
#include "game/roster/officer.h"
#include "game/unit/node_pool.h"
#include "game/unit/unit_manager.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/roster_fixture.h"

namespace {

// Packs the type and its parameters as consecutive 16-bit words, low byte first. Type 206 with {7,
// 3, 4} becomes CE 00 07 00 03 00 04 00, and the remaining bytes stay zero, so an omitted
// parameter reads as 0. The loop does not check the length, so the list must fit in kEntryBytes
// less the two type bytes.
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
    // A delay of zero applies the action within this call, while a positive one puts it on the
    // running mission's list.
    int Execute(std::uint8_t mask) override { return DelayedExecute(mask, delay); }
    // Reached through the mission's Update for a waiting action; it takes the step off the
    // remaining delay and applies once that is used up.
    int Tick(float step) override { return TickThenApply(step, 0); }

    float delay = 0.0f;
    int applied = 0;
};

// The running mission.
class EventActionTest : public CRosterPoolsFixture {
protected:
    void SetUp() override {
        CRosterPoolsFixture::SetUp();
        // A failed ASSERT in the base SetUp only leaves that function, so the failure has to be
        // tested here before going on.
        if (HasFatalFailure()) return;
        mission = CreateBattleMission(&heap, &work);
        ASSERT_NE(mission, nullptr);
    }
    void TearDown() override {
        // The mission goes first, while the pools set up by the base fixture still exist.
        DestroyBattleMission();
        CRosterPoolsFixture::TearDown();
    }

    // The mission is built on these two allocators, so they must outlive it; as members they are
    // destroyed only after TearDown has run.
    CFailingAllocator heap{8 << 20};
    CFailingAllocator work{1 << 20};
    CBattleMission* mission = nullptr;
};

TEST(EventActionFactory, KnowsEveryCatalogueTypeAndNothingElse) {
    CFailingAllocator heap{1 << 20};
    const std::int32_t before = heap.BytesInUse();
    // The counter is wider than 16 bits so that the loop can pass 0xFFFF and end.
    for (std::uint32_t type = 0; type < 0x10000; ++type) {
        const SEntry entry(static_cast<std::uint16_t>(type), {7, 8});
        // The index arguments all differ, so two swapped fields would show. 260 does not fit in a
        // byte, which proves that the event index is kept wider than that.
        CEventAction* action = CreateEventAction(&heap, entry.bytes, 3, 260, 4, 5, 6);
        // Types 215 to 254 are refused, and so is everything above 255. Type 256 has a low byte of
        // 0, so it would pass as type 0 if the high byte were ignored.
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
        // GetParam counts from 1, so parameter 2 is the second value of the entry.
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
    // Type 1 is a known type, so the null here comes from the refused allocation and not from the
    // type check.
    EXPECT_EQ(CreateEventAction(&heap, SEntry(1, {}).bytes, 0, 0, 0, 0, 0), nullptr);
    EXPECT_EQ(heap.BytesInUse(), 0);
}

TEST(EventActionFactory, BuiltTypesReadTheirParameters) {
    CFailingAllocator heap{1 << 20};
    // The temporary entry lives only until the end of this statement; the checks below read
    // members that were filled during creation.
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
    // The word 0xFFFE is 65534 unsigned; read as a signed 16-bit value it is 65534 - 65536 = -2.
    EXPECT_EQ(counter->amount, -2);
    EXPECT_EQ(counter->operation, 1);
    auto* props = static_cast<SpawnPropsAtOfficer*>(
        CreateEventAction(&heap, SEntry(206, {7, 3, 4}).bytes, 0, 0, 0, 0, 0));
    ASSERT_NE(props, nullptr);
    EXPECT_EQ(props->officerIndex, 7);
    EXPECT_EQ(props->propType, 3);
    EXPECT_EQ(props->count, 4);
    DestroyEventAction(&heap, timer);
    DestroyEventAction(&heap, counter);
    DestroyEventAction(&heap, props);
}

// Type 206 rings the officer it names (here one without a unit: around its position) with props of its kind.
TEST_F(EventActionTest, SpawnPropsAtOfficerRingsTheNamedOfficer) {
    CBattleRoster* roster = CreateTestRoster(GetPool(5));
    ASSERT_NE(roster, nullptr);
    std::array<COfficer, 2> officers{};
    officers[1].pos[0] = 3000.0f;
    officers[1].pos[1] = 4000.0f;
    LendOfficers(*roster, officers);
    CNodePool<COrbitingModel> props;
    ASSERT_EQ(props.Init(239, &heap), 1);
    CUnitManager units;
    units.props = &props;
    // Props take their model instances from the draw manager.
    CModelDrawManager* models = CreateModelDrawManager(&heap);
    ASSERT_NE(models, nullptr);
    ASSERT_EQ(models->instancePool.Init(&heap), 1);
    ASSERT_EQ(models->motionObjectPool.Init(&heap), 1);
    auto battle = std::make_unique<CBattleManager>();
    battle->unitManager = &units;
    // The table holds a plain pointer, so the slot has to be cleared before the battle object is
    // released below.
    BattleManagerTable[kBattleManagerSlot] = battle.get();

    // The group's officer 0 is roster entry 1.
    CEventAction* action = CreateEventAction(&heap, SEntry(206, {0, 3, 4}).bytes, 0, 0, 0, 1, 6);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->Execute(1), 1);
    EXPECT_EQ(props.activeCount, 4);
    for (const COrbitingModel* prop = props.activeHead; prop != nullptr; prop = prop->next) {
        EXPECT_EQ(prop->type, 3);
        // The officer's pos[1] is the ground z coordinate, so the distance is measured in x and z
        // only. A prop at (3200, 4000) would lie exactly 200 away.
        EXPECT_NEAR(std::hypot(prop->position.x - 3000.0f, prop->position.z - 4000.0f), 200.0f, 0.01f);
    }

    DestroyEventAction(&heap, action);
    BattleManagerTable[kBattleManagerSlot] = nullptr;
    battle.reset();
    // The loop reads next after Despawn, so it relies on Despawn leaving the list link in place.
    // Props are despawned before the draw manager is released, since their model instances come
    // from it.
    for (COrbitingModel* prop = props.activeHead; prop != nullptr; prop = prop->next) prop->Despawn();
    props.ReleaseAll();
    ReleaseModelDrawManager();
    TakeBackLent();
}

TEST_F(EventActionTest, DelayedActionsWaitInTheMissionsListOfThirtyTwo) {
    SCountingAction now;
    now.Execute(2);
    EXPECT_EQ(now.applied, 1) << "no delay applies within Execute";
    EXPECT_EQ(now.playerMask, 2);
    EXPECT_EQ(mission->runningActionCount, 0u);

    // One action more than the list can hold, to see what happens to the one that finds it full.
    SCountingAction waiting[CBattleMission::kMaxRunningActions + 1];
    for (SCountingAction& action : waiting) {
        action.delay = 0.5f;
        // Execute returns 1 for the action that no longer fits as well, so the result does not
        // tell whether it was listed.
        EXPECT_EQ(action.Execute(1), 1);
    }
    ASSERT_EQ(mission->runningActionCount, CBattleMission::kMaxRunningActions);
    // 0.25 and 0.5 are exact in binary, so the second step uses up the delay without a rounding
    // remainder.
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
    // The two entries share one delayLeft. In this update one entry takes it from 1.0 to 0.5 and
    // the other from 0.5 to 0, which applies and leaves the list. The remaining entry applies in
    // the next update.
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
        // This is already a roster index, not one relative to the group: with base 1, index 2
        // gives officers[2].
        std::uint32_t index;
        std::uint8_t mask;
        const COfficer* expected;
    };
    // Indices from the placeholder up mean a player, which is why 40 resolves like 3. The mask
    // then picks the player: 1 and 3 give the first, while 2 asks for the second, who is not there
    // yet, and yields null.
    const SCase single[] = {
        {2, 3, &officers[2]}, {3, 1, &officers[0]},  {3, 3, &officers[0]},
        {3, 2, nullptr},      {40, 3, &officers[0]},
    };
    // The unary plus turns the 8-bit mask into an int, so that a failure prints a number and not a
    // character.
    for (const SCase& c : single)
        EXPECT_EQ(action.ResolveActionOfficer(c.index, c.mask), c.expected) << c.index << " mask " << +c.mask;
    LendPlayers(*roster, std::span<CBattlePlayer>(players + 1, 1));
    EXPECT_EQ(action.ResolveActionOfficer(3, 2), &officers[1]) << "the second player's officer";

    struct SApplied : CEventAction {
        void Apply(COfficer* officer) override { last = officer, ++count; }
        COfficer* last = nullptr;
        int count = 0;
    } all;
    // Each officer gets a different state, and only the one in kStateExists may be reached; the
    // player's officer, the one with all squads out and the withdrawn one are passed over.
    officers[0].state = COfficer::kStatePlayerOfficer;
    officers[1].state = COfficer::kStateAllSquadsOut;
    officers[2].state = COfficer::kStateWithdrawn;
    officers[3].state = COfficer::kStateExists;
    all.ApplyToAllOfficers();
    EXPECT_EQ(all.count, 1);
    EXPECT_EQ(all.last, &officers[3]);
    TakeBackLent();
}

// One group of the running mission whose records the tests build by hand.
class EventActionGroupTest : public EventActionTest {
protected:
    void SetUp() override {
        EventActionTest::SetUp();
        if (HasFatalFailure()) return;
        for (std::uint32_t i = 0; i < 2; ++i) {
            group.timers[i] = &timers[i];
            group.counters[i] = &counters[i];
        }
        group.timerCount = 2;
        group.counterCount = 2;
        // The group is the first one added and so becomes group 0, the index that Run gives its
        // actions.
        ASSERT_EQ(mission->AddEventGroup(&group), 1);
    }
    void TearDown() override {
        // The group and its records belong to the test.
        group.timerCount = 0;
        group.counterCount = 0;
        // The mission must forget the group before the base TearDown destroys the mission, because
        // the group is a member of this fixture.
        mission->eventGroupCount = 0;
        EventActionTest::TearDown();
    }

    // Makes, runs once with mask 3 and destroys the action of an entry of group 0.
    void Run(const SEntry& entry) {
        CEventAction* action = CreateEventAction(&heap, entry.bytes, 0, 0, 0, 0, 0);
        ASSERT_NE(action, nullptr);
        action->Execute(3);
        // Destroying the action straight away requires that it finished within Execute; one still
        // waiting would leave its pointer in the mission's list.
        DestroyEventAction(&heap, action);
    }

    CMissionEventGroup group;
    CGroupTimer timers[2];
    CGroupCounter counters[2];
};

TEST_F(EventActionGroupTest, ControlGroupTimerOperations) {
    struct SCase {
        std::uint16_t operation;
        std::uint32_t state;
        float value;
    };
    // With 30 seconds against a value of 10, operation 3 adds (40) and operation 4 subtracts
    // without stopping at zero (-20). Operation 2 clears the value, 0 and 1 change only the state,
    // and 5 is unknown and changes nothing.
    const SCase cases[] = {
        {0, CGroupTimer::kCountingUp, 10.0f},
        {1, CGroupTimer::kStopped, 10.0f},
        {2, 2, 0.0f},
        {3, 2, 40.0f},
        {4, 2, -20.0f},
        {5, 2, 10.0f},
    };
    for (const SCase& c : cases) {
        timers[1].state = 2;
        timers[1].value = 10.0f;
        Run(SEntry(0, {1, c.operation, 30}));
        EXPECT_EQ(timers[1].state, c.state) << c.operation;
        EXPECT_EQ(timers[1].value, c.value) << c.operation;
    }
    timers[0].value = 1.0f;
    // Neither index may fall back to timer 0, which would then read 31 instead of 1.
    Run(SEntry(0, {24, 3, 30}));
    Run(SEntry(0, {0xFFFF, 3, 30}));
    EXPECT_EQ(timers[0].value, 1.0f) << "a timer that does not exist is left alone";
}

TEST_F(EventActionGroupTest, SetGroupCounterSetsAndAddsSaturating) {
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    struct SCase {
        std::int32_t start;
        std::int16_t amount;
        std::uint16_t operation;
        std::int32_t result;
    };
    // Operation 0 sets and 1 adds, so 7 with -3 gives -3 or 4. A sum past either end of the 32-bit
    // range stops at that end instead of wrapping, and operation 2 leaves the counter alone.
    const SCase cases[] = {
        {7, -3, 0, -3}, {7, -3, 1, 4}, {kMax - 1, 5, 1, kMax}, {kMin + 1, -5, 1, kMin}, {7, 100, 2, 7},
    };
    for (const SCase& c : cases) {
        counters[1].value = c.start;
        // The cast keeps the bits of a negative amount, so -3 travels as 0xFFFD and is read back
        // as signed.
        Run(SEntry(1, {1, static_cast<std::uint16_t>(c.amount), c.operation}));
        EXPECT_EQ(counters[1].value, c.result) << c.start << " " << c.amount << " op " << c.operation;
    }
    counters[0].value = 9;
    Run(SEntry(1, {16, 1, 0}));
    EXPECT_EQ(counters[0].value, 9) << "counters 0 to 15 only";
}

TEST_F(EventActionGroupTest, RearmEventPutsTheEventBackKeepingItsActionsState) {
    CMissionEvent event;
    CMissionEvent* events[1] = {&event};
    group.events = events;
    group.eventCount = 1;
    CEventCondition* condition = CreateEventCondition(&heap, SEntry(255, {0}).bytes, 0, 0, 0);
    ASSERT_NE(condition, nullptr);
    CEventCondition* conditions[1] = {condition};
    // The action sits at index 1 of the very event it rearms, so it resets the event while that
    // event's own action list is at this position.
    CEventAction* rearm = CreateEventAction(&heap, SEntry(15, {0}).bytes, 0, 0, 1, 0, 0);
    ASSERT_NE(rearm, nullptr);
    CEventAction* actions[2] = {CreateEventAction(&heap, SEntry(255, {}).bytes, 0, 0, 0, 0, 0), rearm};
    event.conditions = conditions;
    event.conditionCount = 1;
    event.actions = actions;
    event.actionCount = 2;
    // The bits add up to 0xF3. Rearming clears 0x10 to 0x80 and leaves 0x01 and 0x02, hence the
    // 0x03 expected below.
    event.flags = 0x01 | 0x02 | 0x10 | 0x20 | 0x40 | 0x80;
    event.actionIndex = 1;
    condition->result = 3;
    // The first action is given a mask and a remaining delay, so that a rearm which also reset the
    // actions would be noticed.
    actions[0]->playerMask = 2;
    actions[0]->delayLeft = 1.5f;

    rearm->Execute(3);
    EXPECT_EQ(event.flags, 0x03) << "the record's flags stay";
    EXPECT_EQ(event.actionIndex, 0);
    EXPECT_EQ(condition->result, 0);
    EXPECT_EQ(actions[0]->playerMask, 2);
    EXPECT_EQ(actions[0]->delayLeft, 1.5f);

    // Both bits are ones that a rearm clears, so any effect on this event would show.
    event.flags = 0x30;
    auto* other = static_cast<RearmEvent*>(CreateEventAction(&heap, SEntry(15, {1}).bytes, 0, 0, 0, 0, 0));
    other->Execute(3);
    EXPECT_EQ(event.flags, 0x30) << "an event index past the group does nothing";

    DestroyEventAction(&heap, other);
    DestroyEventAction(&heap, actions[0]);
    DestroyEventAction(&heap, rearm);
    DestroyEventCondition(&heap, condition);
    event.conditions = nullptr;
    event.conditionCount = 0;
    event.actions = nullptr;
    event.actionCount = 0;
    // The group outlives this test body but the events array does not, so the pointer and count
    // are cleared before TearDown runs.
    group.events = nullptr;
    group.eventCount = 0;
}

}  // namespace
