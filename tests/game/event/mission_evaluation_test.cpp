/*
 * Checks how a mission's events are judged and run: how conditions combine and latch, how a pass
 * over a group triggers, skips or queues events, what the set-up run adds, and how group timers
 * move. Scripted conditions and logging actions take the place of real ones, so a test knows how
 * often a condition was asked and which actions ran, in order. STestEvent lends them to a
 * CMissionEvent by raw pointer, and the fixture lends such events to one group of a bare mission.
 * Whatever is lent has to be detached before the borrower is destroyed.
 */
#include "game/event/mission_evaluation.h"

#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "game/battle/battle_mission.h"
#include "game/data/battle_progress.h"
#include "game/data/progress_record.h"
#include "game/event/event_action.h"
#include "game/event/event_condition.h"
#include "game/event/event_type_table.h"
#include "game/event/mission_event_group.h"
#include "tests/support/failing_allocator.h"

namespace {

// A condition whose evaluation answers the next scripted result (the last one again once they run out).
class CScriptedCondition final : public CEventCondition {
public:
    CScriptedCondition(std::uint32_t conditionType, std::vector<std::uint8_t> answers, int recheck = 0)
        : answers_(std::move(answers)), recheck_(recheck) {
        type = conditionType;
    }
    int Init(const std::uint8_t* /*entry*/) override { return 1; }
    int Evaluate() override {
        ++evaluations;
        // The counter was raised just above, so this call's answer is at evaluations - 1. With
        // answers {1, 0} the calls give 1, 0, 0 and so on. The empty list is tested first because
        // size() - 1 would wrap to a huge index.
        result = answers_.empty() ? 0 : answers_[std::min<std::size_t>(evaluations - 1, answers_.size() - 1)];
        return 1;
    }
    int WantsRecheck() const override { return recheck_; }

    std::size_t evaluations = 0;

private:
    std::vector<std::uint8_t> answers_;
    int recheck_;
};

// An any-of or all-of group with its child count.
class CTestGroupCondition final : public CEventCondition {
public:
    CTestGroupCondition(std::uint32_t groupType, std::uint32_t children) : children_(children) {
        type = groupType;
    }
    int Init(const std::uint8_t* /*entry*/) override { return 1; }
    // Leaves result alone, so whatever a test reads from the group afterwards was put there by
    // EvaluateEventCondition combining the children.
    int Evaluate() override { return 1; }
    std::uint32_t GetChildCount() const override { return children_; }

private:
    std::uint32_t children_;
};

// An action that counts its runs into a shared log of types.
class CLoggingAction final : public CEventAction {
public:
    CLoggingAction(std::uint32_t actionType, std::vector<std::uint32_t>* log) : log_(log) {
        type = actionType;
    }
    int Execute(std::uint8_t mask) override {
        log_->push_back(type);
        lastMask = mask;
        return 1;
    }

    std::uint8_t lastMask = 0;

private:
    std::vector<std::uint32_t>* log_;
};

// An event whose conditions and actions the test owns.
struct STestEvent {
    // With a destructor of its own and a unique_ptr member, this type can be neither copied nor
    // moved. A vector of them therefore gets its full size when it is constructed and cannot grow.
    STestEvent() { event = std::make_unique<CMissionEvent>(); }
    // The event is the first member and so is destroyed last, after the vectors its arrays point
    // into. Clearing the pointers and counts here keeps it from reaching into freed storage.
    ~STestEvent() {
        event->conditions = nullptr;
        event->conditionCount = 0;
        event->actions = nullptr;
        event->actionCount = 0;
    }
    // The event keeps the address of conditionPointers' storage, not a copy. Change the list only
    // through this method, since growing the vector elsewhere would leave the event with a stale
    // pointer.
    void Conditions(std::vector<std::unique_ptr<CEventCondition>> list) {
        ownedConditions = std::move(list);
        conditionPointers.clear();
        for (auto& c : ownedConditions) conditionPointers.push_back(c.get());
        event->conditions = conditionPointers.data();
        event->conditionCount = static_cast<std::uint32_t>(conditionPointers.size());
    }
    void Actions(const std::vector<std::uint32_t>& types, std::vector<std::uint32_t>* log) {
        ownedActions.clear();
        actionPointers.clear();
        for (std::uint32_t t : types) ownedActions.push_back(std::make_unique<CLoggingAction>(t, log));
        for (auto& a : ownedActions) actionPointers.push_back(a.get());
        event->actions = actionPointers.data();
        event->actionCount = static_cast<std::uint32_t>(actionPointers.size());
    }

    std::unique_ptr<CMissionEvent> event;
    std::vector<std::unique_ptr<CEventCondition>> ownedConditions;
    std::vector<CEventCondition*> conditionPointers;
    std::vector<std::unique_ptr<CEventAction>> ownedActions;
    std::vector<CEventAction*> actionPointers;
};

// One group and its children. childCount is what the group claims to have and is kept apart from
// the list, so that a row can claim more children than follow it.
struct SCombination {
    std::uint32_t groupType;
    std::uint32_t childCount;
    std::vector<std::uint8_t> children;
    std::uint8_t expected;
};

TEST(MissionEvaluationTest, GroupConditionsCombineTheirChildren) {
    // In the all-of rows (255) the answer equals the children's results ANDed together, starting
    // from 3: 1 and 2 give 0, 3 and 1 give 1, and no children leave 3. The any-of rows (254) pass
    // over a child at 0, yet 2 and 3 give 2, so the answer is not a plain OR.
    const SCombination cases[] = {
        {254, 2, {2, 3}, 2},
        {254, 2, {3, 1}, 1},
        {254, 0, {}, 0},
        {254, 2, {0, 0}, 0},
        {255, 2, {1, 2}, 0},
        {255, 0, {}, 3},
        {255, 2, {3, 3}, 3},
        {255, 2, {3, 1}, 1},
        // A child count past the list stops at its end.
        {254, 5, {0, 2}, 2},
        {255, 9, {3}, 3},
    };
    for (const SCombination& c : cases) {
        STestEvent test;
        std::vector<std::unique_ptr<CEventCondition>> list;
        list.push_back(std::make_unique<CTestGroupCondition>(c.groupType, c.childCount));
        for (std::uint8_t r : c.children)
            list.push_back(std::make_unique<CScriptedCondition>(5, std::vector{r}));
        test.Conditions(std::move(list));
        // Conditions form a flat list in which a group's children directly follow it. The call
        // answers the index of the first condition it did not consume: a claim of 5 with two
        // children present gives 1 + 2 = 3.
        const std::uint32_t next = EvaluateEventCondition(*test.event, 0, kEvaluateFresh);
        EXPECT_EQ(test.event->GetCondition(0)->result, c.expected)
            << c.groupType << " of " << c.children.size();
        EXPECT_EQ(next,
                  1 + std::min<std::uint32_t>(c.childCount, static_cast<std::uint32_t>(c.children.size())));
    }
}

// The script answers 1, then 0. Without a recheck, the second latched call turns the held 1 into 3
// and does not evaluate again. Type 5 asking for a recheck is evaluated a second time and drops to
// 0, while type 82 asks in vain and ends at 3 after one evaluation.
TEST(MissionEvaluationTest, LatchedResultHoldsUnlessARecheckableTypeAsks) {
    struct SCase {
        std::uint32_t type;
        int recheck;
        std::uint8_t expected;
        std::size_t evaluations;
    };
    // Type 5 may be checked again; 82 never is.
    const SCase cases[] = {{5, 0, 3, 1}, {5, 1, 0, 2}, {82, 1, 3, 1}};
    for (const SCase& c : cases) {
        STestEvent test;
        std::vector<std::unique_ptr<CEventCondition>> list;
        auto condition =
            std::make_unique<CScriptedCondition>(c.type, std::vector<std::uint8_t>{1, 0}, c.recheck);
        CScriptedCondition* seen = condition.get();
        list.push_back(std::move(condition));
        test.Conditions(std::move(list));
        EvaluateEventCondition(*test.event, 0, kEvaluateLatched);
        EXPECT_EQ(seen->result, 1);
        EvaluateEventCondition(*test.event, 0, kEvaluateLatched);
        EXPECT_EQ(seen->result, c.expected) << c.type;
        EXPECT_EQ(seen->evaluations, c.evaluations) << c.type;
    }
}

class MissionGroupPassTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CProgressRecord::Create(&heap), 1);
        mission = std::make_unique<CBattleMission>(&heap, &heap);
        mission->state = CBattleMission::kStateRunning;
        group.groupFlags = CMissionEventGroup::kFlagActive;
        groups[0] = &group;
        mission->eventGroups = groups;
        mission->eventGroupCount = 1;
    }
    void TearDown() override {
        // The events are locals of the test body and are already gone when this runs. The task
        // queue and the group still point at them, so both are emptied before the mission is
        // destroyed.
        mission->taskCount = 0;
        mission->eventGroups = nullptr;
        mission->eventGroupCount = 0;
        group.events = nullptr;
        group.eventCount = 0;
        mission.reset();
        if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
    }
    // Events of the group, each made by the caller.
    void SetEvents(std::vector<STestEvent>& list) {
        eventPointers.clear();
        for (std::uint32_t i = 0; i < list.size(); ++i) {
            // The index has to match the place in the array, because parent names another event by
            // that number.
            list[i].event->eventIndex = i;
            eventPointers.push_back(list[i].event.get());
        }
        group.events = eventPointers.data();
        group.eventCount = static_cast<std::uint32_t>(eventPointers.size());
    }

    CFailingAllocator heap{4 << 20};
    std::unique_ptr<CBattleMission> mission;
    CMissionEventGroup group;
    CMissionEventGroup* groups[1] = {};
    std::vector<CMissionEvent*> eventPointers;
    std::vector<std::uint32_t> log;
};

TEST_F(MissionGroupPassTest, EventsWithoutConditionsTriggerOnTheFirstPass) {
    std::vector<STestEvent> events(2);
    events[0].event->flags = kEventFlagImmediate;
    events[0].Actions({1, 2}, &log);
    events[1].Actions({3}, &log);
    SetEvents(events);
    // Both events have no conditions and so hold at once. The immediate one runs its actions
    // inside this pass and is finished; the other is only triggered and put in the task queue,
    // which is why 3 is absent from the log.
    mission->UpdateEventGroups();
    EXPECT_EQ(log, (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(events[0].event->flags & (kEventFlagTriggered | kEventFlagFinished),
              kEventFlagTriggered | kEventFlagFinished);
    EXPECT_NE(events[1].event->flags & kEventFlagTriggered, 0);
    ASSERT_EQ(mission->taskCount, 1u);
    EXPECT_EQ(mission->taskQueue[0], events[1].event.get());
    EXPECT_NE(group.groupFlags & CMissionEventGroup::kFlagActive, 0);
    // Nothing is left to look at: the next pass takes the group out.
    mission->UpdateEventGroups();
    EXPECT_EQ(group.groupFlags & CMissionEventGroup::kFlagActive, 0);
}

TEST_F(MissionGroupPassTest, FailingBranchHeaderSkipsItsBodyAndABodyPastTheEndEndsThePass) {
    struct SCase {
        const char* what;
        // Events to skip after a failing header. From header 0 the pass goes on at 0 + 1 + length:
        // 3 leads to event 4, the only one that runs, 4 leads to 5, which is the end, and
        // 0xFFFFFFFF wraps in 32 bits back to 0.
        std::uint32_t blockLength;
        std::vector<std::uint32_t> ran;
    };
    // Five events: a header whose condition fails at first and holds when asked again, then four events
    // that run at once, one action each. A wrapping length once brought the pass back to the header, which
    // then held and let its body run (or, failing for ever, hung the frame).
    const SCase cases[] = {
        {"body of three", 3, {14}},
        {"body to the last event", 4, {}},
        {"body past the end", 5, {}},
        {"length that wraps to the header", 0xFFFFFFFF, {}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool setUpRun : {false, true}) {
            SCOPED_TRACE(setUpRun ? "set-up run" : "group pass");
            log.clear();
            std::vector<STestEvent> events(5);
            events[0].event->flags = kEventFlagBranchHeader | (setUpRun ? kEventFlagSetup : 0);
            events[0].event->blockLength = c.blockLength;
            std::vector<std::unique_ptr<CEventCondition>> header;
            // Fails once and would hold if asked again. A single evaluation at the end therefore
            // shows that the pass did not come back to the header.
            header.push_back(std::make_unique<CScriptedCondition>(5, std::vector<std::uint8_t>{0, 3}));
            const auto* condition = static_cast<const CScriptedCondition*>(header[0].get());
            events[0].Conditions(std::move(header));
            for (std::uint32_t i = 1; i < events.size(); ++i) {
                events[i].event->flags = setUpRun ? kEventFlagSetup : kEventFlagImmediate;
                // Type 1 runs in the set-up run too.
                events[i].Actions({1}, &log);
            }
            SetEvents(events);
            std::vector<std::uint32_t> ran;
            if (setUpRun) {
                mission->ReplayEventGroups();
            } else {
                mission->UpdateEventGroups();
            }
            for (std::uint32_t i = 1; i < events.size(); ++i) {
                if ((events[i].event->flags & kEventFlagFinished) != 0) ran.push_back(10 + i);
            }
            EXPECT_EQ(ran, c.ran);
            EXPECT_EQ(condition->evaluations, 1u);
            EXPECT_EQ(events[0].event->flags & kEventFlagTriggered, 0);
        }
    }
}

TEST_F(MissionGroupPassTest, VictoryAndDefeatEventsDecideTheBattle) {
    struct SCase {
        std::int32_t kind;
        std::uint32_t state;
        std::uint32_t hudMode;
    };
    const SCase cases[] = {{kEventKindVictory, CBattleMission::kStateWon, 0},
                           {kEventKindDefeat, CBattleMission::kStateLost, 2}};
    for (const SCase& c : cases) {
        CProgressRecord& record = *GetProgressRecord();
        record.battle.progressFlags = 0;
        record.hudMode = 0;
        mission->state = CBattleMission::kStateRunning;
        // Both cases share one mission, and an entry left in the queue would point at an event of
        // the case before, which no longer exists.
        mission->taskCount = 0;
        std::vector<STestEvent> events(2);
        // The event's kind is held in priority. Having no conditions, the event holds on the first
        // pass and decides the battle there.
        events[0].event->priority = c.kind;
        events[1].event->flags = kEventFlagImmediate;
        events[1].Actions({1}, &log);
        SetEvents(events);
        mission->UpdateEventGroups();
        EXPECT_EQ(mission->state, c.state);
        EXPECT_NE(record.battle.progressFlags & kProgressFlagDecided, 0u);
        EXPECT_EQ(record.hudMode, c.hudMode);
        // The pass ends at the deciding event.
        EXPECT_EQ(events[1].event->flags & kEventFlagTriggered, 0);
    }
}

TEST_F(MissionGroupPassTest, OnlyListedTypesRunInTheSetUpRun) {
    std::vector<STestEvent> events(2);
    events[0].event->flags = kEventFlagSetup;
    events[0].Actions({0, 1, 255, 4}, &log);
    events[1].Actions({1}, &log);
    SetEvents(events);
    mission->ReplayEventGroups();
    EXPECT_EQ(log, (std::vector<std::uint32_t>{1, 4}));
    // Set-up events are never looked at by the pass.
    log.clear();
    // The second event does trigger in this pass, but without the immediate flag it is only
    // queued, so it adds nothing to the log either.
    mission->UpdateEventGroups();
    EXPECT_TRUE(log.empty());
}

TEST_F(MissionGroupPassTest, ActionTypesOutsideTheTableOrNeverRunEndTheStep) {
    struct SCase {
        std::vector<std::uint32_t> types;
        std::vector<std::uint32_t> ran;
    };
    // 215 and above end the run at that action; 182 is passed over so that the run goes on.
    const SCase cases[] = {{{1, 215, 2}, {1}}, {{1, 182, 2}, {1, 2}}};
    for (const SCase& c : cases) {
        log.clear();
        STestEvent test;
        test.Actions(c.types, &log);
        // A step answers 0 while the event has more to run, so the loop drives it to its end.
        while (RunEventStep(*mission, *test.event, kRunImmediate) == 0) {
        }
        EXPECT_EQ(log, c.ran);
    }
}

TEST_F(MissionGroupPassTest, ParentChainThroughAnEventWithoutConditionsHolds) {
    std::vector<STestEvent> events(2);
    events[0].event->flags = kEventFlagBranchHeader;
    events[1].event->parent = 0;
    SetEvents(events);
    events[1].event->parent = 0;
    events[1].event->playerMask = 2;
    // Event 0 has no conditions and so holds for both players; the child's mask of 2 passes
    // through the chain unchanged.
    EXPECT_EQ(CheckEventParentChain(*mission, *events[1].event), 1);
    EXPECT_EQ(events[1].event->playerMask, 2);
    // A queued event whose mask is still 0 is reset without running.
    events[1].event->playerMask = 0;
    events[1].Actions({1}, &log);
    EXPECT_EQ(UpdateQueuedEvent(*mission, *events[1].event), 1);
    EXPECT_TRUE(log.empty());
}

TEST_F(MissionGroupPassTest, TimersCountUpAndDownUnlessTheMissionHolds) {
    CGroupTimer up;
    CGroupTimer down;
    up.state = CGroupTimer::kCountingUp;
    down.state = CGroupTimer::kCountingDown;
    down.value = 1.0f;
    group.timers[0] = &up;
    group.timers[1] = &down;
    group.timerCount = 2;
    UpdateGroupTimers(*mission, group, 0.75f);
    EXPECT_FLOAT_EQ(up.value, 0.75f);
    EXPECT_FLOAT_EQ(down.value, 0.25f);
    // The downward timer has 0.25 left and is asked for 0.5. It stops at exactly 0 instead of
    // going to -0.25, while the upward one reaches 1.25 and keeps that value once the mission is
    // paused.
    UpdateGroupTimers(*mission, group, 0.5f);
    EXPECT_EQ(down.state, CGroupTimer::kStopped);
    EXPECT_EQ(down.value, 0.0f);
    mission->handlersPaused = 1;
    UpdateGroupTimers(*mission, group, 1.0f);
    EXPECT_FLOAT_EQ(up.value, 1.25f);
    // The timers are locals and the group outlives them, so it must let go of them here.
    group.timers[0] = nullptr;
    group.timers[1] = nullptr;
    group.timerCount = 0;
}

}  // namespace
