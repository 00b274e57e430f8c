/*
 * Drives the mission's task queue with scripted tasks and with real events and message generators.
 * A task enters through PushTask, directly or by way of the event and generator calls, and
 * RunTaskQueue then updates the head until it is done, dropped or blocked. The tests read the
 * result from the queue order, the call counters and the message budget. Mission, progress record,
 * random state and seam log are shared state: the record is created before the mission, and the
 * queue is emptied before the mission is destroyed, because the tests own most of the tasks.
 */
#include "game/event/battle_task.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "game/battle/battle_mission.h"
#include "game/data/battle_progress.h"
#include "game/data/progress_record.h"
#include "game/event/battle_message_generator.h"
#include "game/event/mission_events.h"
#include "app/application.h"
#include "game/seams/seam_log.h"
#include "game/roster/battle_player.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "online/online_flags.h"
#include "tests/support/roster_fixture.h"
#include "tests/support/failing_allocator.h"

namespace {

// A task that answers "not done" a given number of times and can act on the mission when it runs.
class CScriptedTask : public CBattleTask {
public:
    // The priority is set in the body because it is a member of the base class. A task with
    // pending n answers 0 n times and then 1, so it needs n + 1 updates to finish.
    explicit CScriptedTask(std::int32_t taskPriority = kDefaultPriority, std::uint32_t pending = 0)
        : pending(pending) {
        priority = taskPriority;
    }
    // The counter goes up before the callback, so a callback sees the number of the current call.
    // The callback runs before pending is tested and can still change this call's answer.
    int Update() override {
        ++updates;
        if (onUpdate) onUpdate();
        if (pending == 0) return 1;
        --pending;
        return 0;
    }
    void Finish() override { ++finished; }
    void OnReorder() override { ++reordered; }

    std::uint32_t pending;
    std::function<void()> onUpdate;
    std::uint32_t updates = 0;
    std::uint32_t finished = 0;
    std::uint32_t reordered = 0;
};

// Gives each test a fresh progress record and a running mission. The tests add their own tasks, so
// these have to outlive their stay in the queue.
class BattleTaskQueueTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CProgressRecord::Create(&heap), 1);
        mission = CreateBattleMission(&heap, &work);
        ASSERT_NE(mission, nullptr);
        mission->state = CBattleMission::kStateRunning;
    }
    void TearDown() override {
        // The tests' tasks and groups are their own: the mission only lets go of them.
        mission->taskCount = 0;
        mission->eventGroupCount = 0;
        DestroyBattleMission();
        // The record goes after the mission, the reverse of SetUp. It is looked up again because
        // SetUp may have failed before making it.
        if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
        // Empties the log of recorded calls so that none of them show up in the next test.
        TakeSeamCalls();
    }

    // Copies the pointers from the head on, so a whole order can be compared at once.
    std::vector<const CBattleTask*> Queue() const {
        return {mission->taskQueue, mission->taskQueue + mission->taskCount};
    }

    CFailingAllocator heap{8 << 20};
    CFailingAllocator work{1 << 20};
    CBattleMission* mission = nullptr;
};

TEST_F(BattleTaskQueueTest, InsertionKeepsArrivalOrderAndStartedTasks) {
    struct SCase {
        std::string_view name;
        std::vector<std::int32_t> queued;
        // The task at this position has started.
        std::int32_t started;
        std::int32_t newPriority;
        int byPriority;
        std::uint32_t expectedAt;
    };
    // An ordered insertion goes before the first unstarted task of lower priority. In {5, 5, 3} a
    // new 5 passes both equals and lands at 2; in {9, 1, 1} the 1 at position 1 has started, so a
    // new 4 also lands at 2.
    const SCase cases[] = {
        {"equal priorities keep arrival order", {5, 5, 3}, -1, 5, 1, 2},
        {"a started head is never overtaken", {1}, 0, 9, 1, 1},
        {"the first lower unstarted task", {9, 1, 1}, 1, 4, 1, 2},
        {"nothing lower: at the end", {8, 7}, -1, 2, 1, 2},
        {"front queue without ordering", {9, 8}, -1, 1, 0, 0},
    };
    for (const SCase& c : cases) {
        std::vector<std::unique_ptr<CScriptedTask>> tasks;
        mission->taskCount = 0;
        // The priorities are listed from high to low, so pushing them in order keeps each task at
        // its listed position. The started flag is set before the push because it affects later
        // insertions.
        for (std::size_t i = 0; i < c.queued.size(); ++i) {
            tasks.push_back(std::make_unique<CScriptedTask>(c.queued[i]));
            if (static_cast<std::int32_t>(i) == c.started)
                tasks.back()->taskFlags = CBattleTask::kFlagStarted;
            ASSERT_EQ(mission->PushTask(tasks.back().get(), 1), 1) << c.name;
        }
        CScriptedTask added(c.newPriority);
        ASSERT_EQ(mission->PushTask(&added, c.byPriority), 1) << c.name;
        ASSERT_EQ(mission->taskCount, c.queued.size() + 1) << c.name;
        EXPECT_EQ(mission->taskQueue[c.expectedAt], &added) << c.name;
    }
}

// There are two separate reasons for a refusal: the task's own CanQueue, and a queue at kMaxTasks.
// Both answer 0, and the full queue refuses even a push to the front and keeps its count.
TEST_F(BattleTaskQueueTest, AFullQueueOrATaskThatMayNotQueueIsRefused) {
    class CClosedTask : public CScriptedTask {
    public:
        int CanQueue() const override { return 0; }
    };
    CClosedTask closed;
    EXPECT_EQ(mission->PushTask(&closed, 1), 0);
    // The vector gets its full size at once and does not grow, so the queued pointers to its
    // elements stay valid.
    std::vector<CScriptedTask> filler(CBattleMission::kMaxTasks);
    for (CScriptedTask& task : filler) ASSERT_EQ(mission->PushTask(&task, 1), 1);
    CScriptedTask late;
    EXPECT_EQ(mission->PushTask(&late, 0), 0);
    EXPECT_EQ(mission->taskCount, CBattleMission::kMaxTasks);
}

TEST_F(BattleTaskQueueTest, TheDelayHandshakeWaitsOneFrameAndHoldWaitsEvery) {
    struct SCase {
        std::uint8_t flags;
        int answer;
        std::uint8_t after;
    };
    // The delay takes two calls: the first trades Delay for DelayDone and answers 0, the second
    // clears DelayDone and answers 1. Hold does not clear itself, and the Started bit survives the
    // trade.
    const SCase cases[] = {
        {CBattleTask::kFlagDelay, 0, CBattleTask::kFlagDelayDone},
        {CBattleTask::kFlagDelayDone, 1, 0},
        {CBattleTask::kFlagHold, 0, CBattleTask::kFlagHold},
        {CBattleTask::kFlagDelay | CBattleTask::kFlagStarted, 0,
         CBattleTask::kFlagDelayDone | CBattleTask::kFlagStarted},
    };
    for (const SCase& c : cases) {
        CScriptedTask task;
        task.taskFlags = c.flags;
        EXPECT_EQ(task.ConsumeDelay(), c.answer) << int{c.flags};
        EXPECT_EQ(task.taskFlags, c.after) << int{c.flags};
    }

    // In the queue: a delayed task runs on the second frame.
    CScriptedTask delayed;
    // The first frame uses up the Delay flag without an update. The second clears DelayDone,
    // updates the task once and removes it, since its pending count is 0.
    delayed.taskFlags = CBattleTask::kFlagDelay;
    ASSERT_EQ(mission->PushTask(&delayed, 1), 1);
    mission->RunTaskQueue();
    EXPECT_EQ(delayed.updates, 0u);
    mission->RunTaskQueue();
    EXPECT_EQ(delayed.updates, 1u);
    EXPECT_EQ(mission->taskCount, 0u);
}

TEST_F(BattleTaskQueueTest, ATaskNotDoneRunsAgainUntilSomethingBlocksTheQueue) {
    CScriptedTask waiting(10, 100);
    // The third update starts the wait timer, which ends the frame's loop although 97 unfinished
    // answers remain. Without it the task would simply be called again.
    waiting.onUpdate = [&] {
        if (waiting.updates == 3) mission->actionTimer = 1.0f;
    };
    CScriptedTask next;
    ASSERT_EQ(mission->PushTask(&waiting, 1), 1);
    ASSERT_EQ(mission->PushTask(&next, 1), 1);
    mission->RunTaskQueue();
    EXPECT_EQ(waiting.updates, 3u) << "called again in the same frame until the wait timer blocks";
    EXPECT_EQ(next.updates, 0u);

    mission->actionTimer = 0.0f;
    // The timer is cleared first, so the pause flag alone has to stop the queue.
    mission->handlersPaused = 1;
    mission->RunTaskQueue();
    EXPECT_EQ(waiting.updates, 3u) << "the hold flag blocks the queue";

    mission->handlersPaused = 0;
    // With pending at 0 the next update answers 1. It is the fourth call, so the callback does not
    // start the timer again and the second task gets its turn.
    waiting.pending = 0;
    mission->RunTaskQueue();
    EXPECT_EQ(waiting.finished, 1u);
    EXPECT_EQ(next.finished, 1u) << "done tasks leave and the next one runs in the same frame";
    EXPECT_EQ(mission->taskCount, 0u);
}

TEST_F(BattleTaskQueueTest, ATaskThatNeverBlocksCannotHangTheFrame) {
    // The pending count is far too large to run down in one frame and nothing sets a timer, so
    // RunTaskQueue has to end its loop by a limit of its own.
    CScriptedTask endless(10, 0xFFFFFFFFu);
    ASSERT_EQ(mission->PushTask(&endless, 1), 1);
    mission->RunTaskQueue();
    EXPECT_GT(endless.updates, 1u);
    EXPECT_EQ(mission->taskCount, 1u) << "it stays queued for the next frame";
}

TEST_F(BattleTaskQueueTest, AfterTheBattleIsDecidedUnstartedLowTasksDropOnePerFrame) {
    CScriptedTask started(3, 1);
    started.taskFlags = CBattleTask::kFlagStarted;
    CScriptedTask low(5);
    CScriptedTask lower(2);
    CScriptedTask urgent(7);
    // Unordered pushes go to the front, so these three end up reversed: lower, low, started. The
    // ordered push then puts priority 7 ahead of the unstarted 2 at the head.
    for (CScriptedTask* task : {&started, &low, &lower}) ASSERT_EQ(mission->PushTask(task, 0), 1);
    ASSERT_EQ(mission->PushTask(&urgent, 1), 1);
    const std::vector<const CBattleTask*> queued = {&urgent, &lower, &low, &started};
    ASSERT_EQ(Queue(), queued);
    // The state changes after the pushes, so the rule is applied to tasks that were queued while
    // the battle still ran.
    mission->state = CBattleMission::kStateLost;

    mission->RunTaskQueue();
    EXPECT_EQ(urgent.finished, 1u) << "priority 7 still runs";
    EXPECT_EQ(lower.updates, 0u);
    // A dropped task still gets Finish, without any Update. Cleanup therefore belongs in Finish
    // and must cope with a task that did not run.
    EXPECT_EQ(lower.finished, 1u) << "then the unstarted priority 2 is dropped";
    EXPECT_EQ(mission->taskCount, 2u) << "and the frame ends there";

    mission->RunTaskQueue();
    EXPECT_EQ(low.updates, 0u);
    EXPECT_EQ(low.finished, 1u) << "one drop per frame";
    EXPECT_EQ(mission->taskCount, 1u);

    mission->RunTaskQueue();
    // Pending 1 means two updates, both in this frame. Its priority of 3 would have had it
    // dropped, had it not been started.
    EXPECT_EQ(started.updates, 2u) << "a started task runs to its end";
    EXPECT_EQ(started.finished, 1u);
    EXPECT_EQ(mission->taskCount, 0u);
}

// A decided battle with a roster: its two players' officers and an allied officer that the mission's own
// player lists name.
class BattleTaskEndOfBattleTest : public CRosterPoolsFixture {
protected:
    void SetUp() override {
        CRosterPoolsFixture::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so it has to be
        // checked here before the pools are used.
        if (HasFatalFailure()) return;
        ASSERT_EQ(CProgressRecord::Create(&heap), 1);
        mission = CreateBattleMission(&heap, &work);
        ASSERT_NE(mission, nullptr);
        CBattleRoster* roster = CreateTestRoster(GetPool(5));
        ASSERT_NE(roster, nullptr);
        // Officers and players are members of this fixture and are lent to the roster. Officers 0
        // and 1 belong to the two roster players; officer 2 appears just in the mission's own
        // list.
        LendOfficers(*roster, officers);
        players[0].officer = &officers[0];
        players[1].officer = &officers[1];
        LendPlayers(*roster, players);
        mission->players[0].officers[0] = kAlly;
        mission->players[0].officerCount = 1;
    }
    void TearDown() override {
        // SetUp can stop before the mission exists, hence the check. The queue is emptied first
        // because the queued event is local to the test.
        if (mission != nullptr) mission->taskCount = 0;
        DestroyBattleMission();
        if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
        TakeSeamCalls();
        // The pools fixture goes down last, the reverse of SetUp, because the roster was made from
        // one of its pools.
        CRosterPoolsFixture::TearDown();
    }

    static constexpr std::uint16_t kAlly = 2;
    CFailingAllocator heap{8 << 20};
    CFailingAllocator work{1 << 20};
    CBattleMission* mission = nullptr;
    std::vector<COfficer> officers = std::vector<COfficer>(3);
    std::array<CBattlePlayer, 2> players;
};

TEST_F(BattleTaskEndOfBattleTest, ARosterPlayersOwnOfficerWithEverySquadOutDropsEvenAStartedEvent) {
    struct {
        const char* what;
        int outOfficer;
        bool dropped;
    } cases[] = {
        {"no officer out", -1, false},
        {"the second player's officer out", 1, true},
        {"only the allied officer of the mission's lists out", kAlly, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from plain existing officers; otherwise the flag set for one case would
        // carry over into the next.
        for (COfficer& officer : officers) officer.state = COfficer::kStateExists;
        if (c.outOfficer >= 0) officers[c.outOfficer].state |= COfficer::kStateAllSquadsOut;
        CScriptedTask event(3);
        // The scripted task is given the event class because this drop concerns events. It has
        // started and would otherwise run to its end even after the battle is decided.
        event.taskClass = CBattleTask::kTypeEvent;
        event.taskFlags = CBattleTask::kFlagStarted;
        mission->state = CBattleMission::kStateRunning;
        ASSERT_EQ(mission->PushTask(&event, 1), 1);
        // The event is queued while the battle runs and the win comes afterwards, so what is
        // tested is the queue run and not the push.
        mission->state = CBattleMission::kStateWon;
        mission->RunTaskQueue();
        EXPECT_EQ(event.updates, c.dropped ? 0u : 1u);
        // Finish is called once whether the event ran or was dropped, so the update count is what
        // tells the two apart.
        EXPECT_EQ(event.finished, 1u);
        EXPECT_EQ(mission->taskCount, 0u);
    }
}

TEST_F(BattleTaskQueueTest, ReorderingSortsByPriorityAndTellsOnlyGenerators) {
    CScriptedTask a(2);
    CScriptedTask b(8);
    CScriptedTask generator(5);
    generator.taskClass = CBattleTask::kTypeGenerator;
    CScriptedTask startedLow(1);
    startedLow.taskFlags = CBattleTask::kFlagStarted;
    for (CScriptedTask* task : {&a, &b, &generator, &startedLow}) ASSERT_EQ(mission->PushTask(task, 0), 1);
    // Queue from the head: startedLow, generator, b, a.
    mission->ReorderTaskQueue();
    // The started task keeps the head despite its priority of 1, and the others are sorted behind
    // it as 8, 5, 2.
    const std::vector<const CBattleTask*> expected = {&startedLow, &b, &generator, &a};
    EXPECT_EQ(Queue(), expected);
    EXPECT_EQ(generator.reordered, 1u);
    EXPECT_EQ(a.reordered + b.reordered + startedLow.reordered, 0u);
}

TEST_F(BattleTaskQueueTest, SpeechAndMessageActionsHoldBudgetWhileTheEventIsQueued) {
    CEventAction actions[4];
    // All four types hold budget, 4 in total. The mission starts with 1, so the push gives 1 + 4 =
    // 5. That first 1 also separates the two later steps: leaving returns the event's 4, and the
    // next run on an empty queue clears the rest.
    const std::uint32_t types[] = {16, 1, 17, 215};
    CEventAction* list[4];
    for (int i = 0; i < 4; ++i) {
        actions[i].type = types[i];
        list[i] = &actions[i];
    }
    CMissionEvent event;
    event.actions = list;
    event.actionCount = 4;
    event.priority = 7;
    mission->messageBudget = 1;

    ASSERT_EQ(mission->PushEventTask(&event), 1);
    EXPECT_EQ(mission->messageBudget, 5);
    EXPECT_EQ(event.heldBudget, 4);
    EXPECT_NE(event.taskFlags & CBattleTask::kFlagEndEvent, 0) << "kind 7 is an end-of-battle event";

    mission->RunTaskQueue();
    EXPECT_EQ(mission->taskCount, 0u);
    EXPECT_EQ(mission->messageBudget, 1) << "the event gave its budget back when it left";
    EXPECT_EQ(event.heldBudget, 0);

    mission->RunTaskQueue();
    EXPECT_EQ(mission->messageBudget, 0) << "an empty queue clears what is left";
}

TEST_F(BattleTaskQueueTest, ARemoteTriggerQueuesTheEventOrResetsItWhenRefused) {
    CMissionEvent events[2];
    CMissionEvent* list[2] = {&events[0], &events[1]};
    CMissionEventGroup group;
    group.events = list;
    group.eventCount = 2;
    ASSERT_EQ(mission->AddEventGroup(&group), 1);

    // A group or event index out of range answers 1 although nothing is queued; 0 is kept for an
    // event that exists but could not be queued. The count shows which case it was.
    EXPECT_EQ(mission->TriggerEventRemote(0, 2, 5), 1) << "no such event";
    EXPECT_EQ(mission->TriggerEventRemote(1, 0, 5), 1) << "no such group";
    EXPECT_EQ(mission->taskCount, 0u);

    // Queuing adds 0x30 to the record's 0x01, giving 0x31, and the third argument becomes the
    // event's random state.
    events[0].flags = 0x01;
    ASSERT_EQ(mission->TriggerEventRemote(0, 0, 1234), 1);
    ASSERT_EQ(mission->taskCount, 1u);
    EXPECT_EQ(events[0].flags, 0x31);
    EXPECT_EQ(events[0].randomState, 1234);
    EXPECT_NE(events[0].taskFlags & CBattleTask::kFlagRemote, 0);

    // The first event already takes one place, so kMaxTasks - 1 fillers make the queue exactly
    // full.
    std::vector<CScriptedTask> filler(CBattleMission::kMaxTasks - 1);
    for (CScriptedTask& task : filler) ASSERT_EQ(mission->PushTask(&task, 1), 1);
    events[1].flags = 0x02;
    EXPECT_EQ(mission->TriggerEventRemote(0, 1, 9), 0);
    EXPECT_EQ(events[1].flags, 0x02) << "the refused event is reset to its record's flags";
    EXPECT_NE(events[1].taskFlags & CBattleTask::kFlagRemote, 0);
}

TEST_F(BattleTaskQueueTest, PostedGeneratorsAreFilteredListedAndQueued) {
    CProgressRecord& record = *GetProgressRecord();
    struct SCase {
        std::string_view name;
        std::uint8_t gameMode;
        std::uint8_t frontFlag;
        std::uint32_t state;
        std::uint32_t kind;
        bool posted;
    };
    // Kind 11 is left out in game mode 0 unless the front flag is set, and the last row depends on
    // the lost battle and not on the mode, since it uses mode 2 like the accepted rows.
    const SCase cases[] = {
        {"kind 11 in game mode 2", 2, 0, CBattleMission::kStateRunning, 11, true},
        {"kind 11 left out in game mode 0", 0, 0, CBattleMission::kStateRunning, 11, false},
        {"kind 10 left out in game mode 1", 1, 0, CBattleMission::kStateRunning, 10, false},
        {"kind 10 in game mode 2", 2, 0, CBattleMission::kStateRunning, 10, true},
        {"kind 11 at the front", 0, 1, CBattleMission::kStateRunning, 11, true},
        {"kind 12 after a defeat", 2, 0, CBattleMission::kStateLost, 12, false},
    };
    for (const SCase& c : cases) {
        record.battle.setup.gameMode = c.gameMode;
        mission->state = c.state;
        mission->missionTimer = 125.5f;
        // The serial runs on across the cases on the same mission, so each case compares with its
        // own starting value.
        const std::uint32_t serial = mission->messageSerial;
        BattleMessageRequest request = {};
        request.Init();
        // Replaces the low byte of the header, which holds the front flag, and keeps what Init put
        // in the upper 24 bits.
        request.header = (request.header & ~0xFFu) | c.frontFlag;
        // A filtered request also answers 1, so the return value does not tell whether a generator
        // was made; the counts and the serial do.
        EXPECT_EQ(mission->PostMessageGenerator(c.kind, request, 0), 1) << c.name;
        EXPECT_EQ(mission->generatorCount, c.posted ? 1u : 0u) << c.name;
        EXPECT_EQ(mission->taskCount, c.posted ? 1u : 0u) << c.name;
        EXPECT_EQ(mission->messageSerial, serial + (c.posted ? 1 : 0)) << c.name;
        if (!c.posted) continue;
        // The seconds are what is left after full minutes: 125.5 is two minutes and 5.5 seconds,
        // stored as 5.
        EXPECT_EQ(request.value, 5u) << c.name << ": the seconds of the battle clock";
        EXPECT_EQ(mission->taskQueue[0], mission->generators[0]) << c.name;
        mission->RunTaskQueue();
        EXPECT_EQ(mission->generatorCount, 0u) << c.name << ": a finished generator is removed";
        EXPECT_EQ(mission->taskCount, 0u) << c.name;
    }
}

TEST_F(BattleTaskQueueTest, AGeneratorTheFullListCannotKeepIsFreedAgain) {
    BattleMessageRequest request = {};
    request.Init();
    // Kind 11 needs no officer or area: without a roster it is the one that is made.
    GetProgressRecord()->battle.setup.gameMode = 2;
    for (std::uint32_t i = 0; i < CBattleMission::kMaxGenerators; ++i)
        ASSERT_EQ(mission->PostMessageGenerator(11, request, 0), 1);
    // Counted when the list is full, so the refused post must end with the same number of used
    // blocks. Unlike a filtered post it answers 0.
    const std::int32_t blocks = heap.CountUsedBlocks();
    EXPECT_EQ(mission->PostMessageGenerator(11, request, 0), 0);
    EXPECT_EQ(heap.CountUsedBlocks(), blocks) << "the unlisted generator is not leaked";
    EXPECT_EQ(mission->taskCount, CBattleMission::kMaxGenerators);

    // Removing a queued generator takes it out of the list, the queue and the budget.
    CBattleMessageGenerator* second = mission->generators[1];
    // Removal gives back the generator's weight: 5 - 3 = 2.
    second->weight = 3;
    mission->messageBudget = 5;
    mission->RemoveMessageGenerator(second);
    EXPECT_EQ(mission->generatorCount, CBattleMission::kMaxGenerators - 1);
    EXPECT_EQ(mission->taskCount, CBattleMission::kMaxGenerators - 1);
    EXPECT_EQ(mission->messageBudget, 2);
    for (std::uint32_t i = 0; i < mission->taskCount; ++i) EXPECT_NE(mission->taskQueue[i], second);
    // Its block stays among the mission's kept ones, for the next generator.
    EXPECT_EQ(heap.CountUsedBlocks(), blocks);
    // The count of used blocks stays the same because the kept block is taken up again instead of
    // a new one being allocated.
    EXPECT_EQ(mission->PostMessageGenerator(11, request, 0), 1);
    EXPECT_EQ(heap.CountUsedBlocks(), blocks);
}

TEST_F(BattleTaskQueueTest, TheGroupsOfficerCountsAddUp) {
    CMissionEventGroup groups[2];
    groups[0].officerCount = 4;
    groups[1].officerCount = 3;
    EXPECT_EQ(mission->SumGroupOfficerCounts(), 0u);
    // The second group is listed twice and counts twice. Clearing entry 1 then leaves 4 + 0 + 3 =
    // 7, so the sum has to step over a null entry and go on.
    for (CMissionEventGroup* group : {&groups[0], &groups[1], &groups[1]})
        ASSERT_EQ(mission->AddEventGroup(group), 1);
    mission->eventGroups[1] = nullptr;
    EXPECT_EQ(mission->SumGroupOfficerCounts(), 7u) << "an empty entry counts 0";
}

TEST(BattleTaskTest, TheBaseImageRoundTripsAndNeedsRoom) {
    // The values differ from the defaults checked at the end, so a field that LoadState missed
    // would show up.
    CScriptedTask task(-3);
    task.taskClass = CBattleTask::kTypeGenerator;
    task.taskFlags = 0x44;
    task.onlineGroup = 2;
    task.onlineEvent = 17;
    task.randomState = -99;
    task.sent = 1;
    // The buffer is one byte longer than the image, so the returned pointer must mark the end of
    // what was written or read and not the end of the buffer. One byte too few gives null in both
    // directions.
    std::uint8_t image[CBattleTask::kBaseStateBytes + 1] = {};
    EXPECT_EQ(task.SaveState(image, image + CBattleTask::kBaseStateBytes - 1), nullptr);
    ASSERT_EQ(task.SaveState(image, image + sizeof(image)), image + CBattleTask::kBaseStateBytes);

    CScriptedTask read;
    EXPECT_EQ(read.LoadState(image, image + CBattleTask::kBaseStateBytes - 1), nullptr);
    ASSERT_EQ(read.LoadState(image, image + sizeof(image)), image + CBattleTask::kBaseStateBytes);
    EXPECT_EQ(read.taskClass, task.taskClass);
    EXPECT_EQ(read.taskFlags, task.taskFlags);
    EXPECT_EQ(read.priority, -3);
    EXPECT_EQ(read.onlineGroup, 2);
    EXPECT_EQ(read.onlineEvent, 17);
    EXPECT_EQ(read.randomState, -99);
    EXPECT_EQ(read.sent, 1);

    CScriptedTask fresh;
    EXPECT_EQ(fresh.priority, 10);
    EXPECT_EQ(fresh.onlineGroup, -1);
    EXPECT_EQ(fresh.onlineEvent, -1);
    EXPECT_EQ(fresh.randomState, -1);
}

}  // namespace

namespace {

TEST_F(BattleTaskQueueTest, OnlineTheHostStampsAndReportsEventsAndAGuestAppends) {
    CProgressRecord& record = *GetProgressRecord();
    CEventAction speech;
    speech.type = 16;
    CEventAction* list[1] = {&speech};
    struct SCase {
        const char* name;
        std::uint32_t onlineFlags;
        bool host;
    };
    // The two rows differ in kPlayersCommitted, which is what makes this side the host here.
    const SCase cases[] = {
        {"host", SOnlineFlags::kPlaying | SOnlineFlags::kPlayersCommitted, true},
        {"guest", SOnlineFlags::kPlaying, false},
    };
    for (const SCase& c : cases) {
        record.SetRunWord(kRunOnlineFlags, c.onlineFlags);
        record.FlagWord() = 0;
        // The random state is global, so it is set again for each case. The host copies 777 into
        // the event, while a guest's event keeps its default of -1.
        RandomState.store(777);
        CScriptedTask low(1);
        ASSERT_EQ(mission->PushTask(&low, 1), 1);
        CMissionEvent event;
        event.actions = list;
        event.actionCount = 1;
        event.priority = 5;
        event.flags = 0x20;
        mission->messageBudget = 0;
        ASSERT_EQ(mission->PushEventTask(&event), 1) << c.name;
        EXPECT_EQ(mission->messageBudget, 0) << c.name << ": online, no budget is reserved";
        // On the host, priority 5 goes ahead of the queued 1. On a guest the same push leaves the
        // low task at the head.
        EXPECT_EQ(mission->taskQueue[0], c.host ? static_cast<CBattleTask*>(&event) : &low)
            << c.name << ": a guest appends";
        EXPECT_EQ(event.randomState, c.host ? 777 : -1) << c.name;
        EXPECT_EQ(event.onlineGroup, c.host ? 0 : -1) << c.name;
        // Throws away what was recorded during the pushes, so the search below sees just the calls
        // made by the queue run.
        TakeSeamCalls();
        mission->RunTaskQueue();
        EXPECT_EQ(mission->taskCount, 0u) << c.name;
        bool reported = false;
        for (const SSeamCall& call : TakeSeamCalls())
            reported |= std::string_view(call.name) == "AppendEventEntry";
        EXPECT_EQ(reported, c.host) << c.name << ": only the host reports the fired event";
    }
}

}  // namespace
