// The mission's task queue, its message budget and its list of message generators.
#include "game/battle/battle_mission.h"

#include <algorithm>
#include <cstdint>

#include "app/application.h"
#include "app/game_object.h"
#include "game/battle/battle_hud_service.h"
#include "game/data/battle_progress.h"
#include "game/data/progress_record.h"
#include "game/event/battle_message_generator.h"
#include "game/event/battle_task.h"
#include "game/event/mission_events.h"
#include "game/roster/battle_roster.h"
#include "online/event_entries.h"
#include "online/online_session.h"

namespace {

// The progress record's online flags word: this machine hosts the online battle.
constexpr std::uint32_t kOnlineHostFlag = 0x100;
// Progress flag: online reports are not sent.
constexpr std::uint32_t kProgressFlagOffline = 0x02;
// Charged once per message action, both to the mission's budget and to the event that holds it.
constexpr std::int32_t kMessageActionWeight = 2;
// Tasks of this priority and above may still run after the battle is decided.
constexpr std::int32_t kEndOfBattlePriority = 7;
// Compared with an event's priority, not with GetKind. Both values reach kEndOfBattlePriority, so
// the low-priority test does not drop these events once the battle is decided.
constexpr std::int32_t kVictoryKind = 7;
constexpr std::int32_t kDefeatKind = 8;
// The event flags a remote trigger sets: triggered and fired.
constexpr std::uint8_t kEventTriggeredFired = 0x30;
constexpr std::uint8_t kEventRecordFlags = 0x0F;
constexpr std::uint8_t kEventFired = 0x20;
// A task that answers "not done" without blocking the queue is run again in the same frame; this bounds
// the calls of one frame so that such a task cannot hang the battle.
constexpr std::uint32_t kMaxUpdatesPerFrame = 1024;
constexpr std::uint32_t kSecondsPerMinute = 60;
constexpr std::uint32_t kGeneratorKindCount = 18;

// These are the action type codes of the class table in event_action.cpp. An action missing here
// is queued without being charged to the message budget.
bool IsMessageAction(std::uint32_t type) {
    return type == 14 || type == 16 || type == 17 || type == 109;
}

bool IsOnlineHost() {
    const CProgressRecord* record = GetProgressRecord();
    return IsOnlinePlay() && record != nullptr && (record->OnlineFlags() & kOnlineHostFlag) != 0;
}

// An online machine without a progress record also counts as a guest, because IsOnlineHost needs
// the record.
bool IsOnlineGuest() {
    return IsOnlinePlay() && !IsOnlineHost();
}

// Kinds the single-player game modes leave out of a post by priority.
bool IsFilteredKind(std::uint32_t kind) {
    return kind >= kGeneratorKindCount || kind == 2 || kind == 5 || kind == 10 || kind == 11 || kind == 14;
}

// A roster player's own officer has every squad out.
bool IsAnyPlayerOfficerDown() {
    const CBattleRoster* roster = GetBattleRoster();
    return roster != nullptr && roster->HasPlayerOfficerBit3();
}

// The queue must not be empty, since the count is lowered unchecked. The task itself is not
// destroyed, so the caller can still finish it.
void RemoveQueueHead(CBattleMission& mission) {
    std::copy(mission.taskQueue + 1, mission.taskQueue + mission.taskCount, mission.taskQueue);
    mission.taskQueue[--mission.taskCount] = nullptr;
}

// The host tells its peer about an event that has fired; the report counts as made once handed over.
void ReportToPeer(CBattleTask& task) {
    if (task.taskClass != CBattleTask::kTypeEvent) return;
    const auto& event = static_cast<const CMissionEvent&>(task);
    // Negative indices mean the event was never stamped for online play. An event that has not
    // fired yet keeps sent at 0 and is looked at again after its next update.
    if (task.onlineGroup < 0 || task.onlineEvent < 0 || (event.flags & kEventFired) == 0) return;
    AppendEventEntry(static_cast<std::uint32_t>(task.onlineGroup),
                     static_cast<std::uint32_t>(task.onlineEvent),
                     static_cast<std::uint32_t>(task.randomState));
    task.sent = 1;
}

}  // namespace

// Without a HUD the answer is 0, so the task queue is not held up.
int IsHudMessageBusy() {
    const IBattleHudService* hud = GetBattleHudService();
    return hud != nullptr ? hud->AreMessageWindowsBusy() : 0;
}

int CBattleMission::PushTask(CBattleTask* task, int byPriority) {
    // On 0 the queue has not taken the task, and the caller has to deal with it, as
    // PostMessageGenerator does.
    if (task == nullptr || task->CanQueue() == 0 || taskCount >= kMaxTasks) return 0;
    if (byPriority != 0) return InsertTaskByPriority(task, 1);
    // Copies from the back because the ranges overlap; the count check above guarantees the extra
    // slot.
    std::copy_backward(taskQueue, taskQueue + taskCount, taskQueue + taskCount + 1);
    taskQueue[0] = task;
    ++taskCount;
    return 1;
}

int CBattleMission::PushEventTask(CMissionEvent* event) {
    if (event == nullptr) return 0;
    if (event->priority == kVictoryKind || event->priority == kDefeatKind)
        event->taskFlags |= CBattleTask::kFlagEndEvent;
    if (event->CanQueue() == 0 || taskCount >= kMaxTasks) return 0;
    // Online events leave here, so they are never charged to the message budget below.
    if (IsOnlinePlay()) return PushOnlineEventTask(event);
    for (std::uint32_t i = 0; i < event->actionCount; ++i) {
        const CEventAction* action = event->GetAction(i);
        if (action == nullptr || !IsMessageAction(action->type)) continue;
        messageBudget += kMessageActionWeight;
        // The event remembers its share so that ReleaseBudget gives back the same amount: three
        // message actions add 6 to both sums.
        event->heldBudget = std::max(event->heldBudget + kMessageActionWeight, 0);
    }
    return InsertTaskByPriority(event, 1);
}

int CBattleMission::PushOnlineEventTask(CMissionEvent* event) {
    if (event == nullptr || !IsOnlinePlay()) return 0;
    // The guest stamps nothing, so the random state set by TriggerEventRemote survives.
    if (IsOnlineGuest()) return InsertTaskByPriority(event, 0);
    event->onlineGroup = event->groupIndex;
    event->onlineEvent = static_cast<std::int32_t>(event->eventIndex);
    // Captured at queueing time; RunTaskQueue restores it before each update, and ReportToPeer
    // sends it to the peer.
    event->randomState = static_cast<std::int32_t>(RandomState.load());
    return InsertTaskByPriority(event, 1);
}

int CBattleMission::TriggerEventRemote(std::uint32_t groupIndex, std::uint32_t eventIndex,
                                       std::int32_t random) {
    const CMissionEventGroup* group = FindEventGroup(groupIndex);
    CMissionEvent* event = group != nullptr ? group->GetEvent(eventIndex) : nullptr;
    // An unknown event answers 1 like a queued one; 0 is kept for an event the queue refused.
    if (event == nullptr) return 1;
    event->flags |= kEventTriggeredFired;
    event->randomState = random;
    event->taskFlags |= CBattleTask::kFlagRemote;
    if (PushEventTask(event) != 0) return 1;
    // Takes triggered and fired back after a refusal, keeping the low four bits: 0x35 becomes
    // 0x05. Otherwise the event would look fired without ever having run.
    event->flags &= kEventRecordFlags;
    event->taskFlags |= CBattleTask::kFlagRemote;
    return 0;
}

// Runs the head task until the queue is empty, something blocks it or the update limit is reached.
// A finished task makes way for the next one in the same frame.
void CBattleMission::RunTaskQueue() {
    if (taskCount == 0) {
        if (messageBudget > 0) messageBudget = 0;
        return;
    }
    const bool online = IsOnlinePlay();
    const bool guest = online && IsOnlineGuest();
    std::uint32_t updates = 0;
    while (taskCount != 0 && updates < kMaxUpdatesPerFrame) {
        // Tested before every update, because the task just run may itself have opened a message,
        // paused the handlers or started the timer.
        if (IsHudMessageBusy() != 0 || handlersPaused != 0 || actionTimer > 0.0f) return;
        CBattleTask* task = taskQueue[0];
        if ((task->taskFlags & CBattleTask::kFlagDelayMask) != 0 && task->ConsumeDelay() == 0) return;
        if ((state == kStateWon || state == kStateLost) && !guest) {
            const bool started = (task->taskFlags & CBattleTask::kFlagStarted) != 0;
            bool drop = false;
            // With an officer down, every event goes, even a started one, along with generators
            // below priority 7. Otherwise only unstarted tasks below 7 go. One task is dropped per
            // call, and Finish still runs so that an event returns its held budget.
            if (IsAnyPlayerOfficerDown()) {
                drop = task->taskClass == CBattleTask::kTypeEvent || task->priority < kEndOfBattlePriority;
            } else {
                drop = !started && task->priority < kEndOfBattlePriority;
            }
            if (drop) {
                RemoveQueueHead(*this);
                task->Finish();
                return;
            }
        }
        if (online) RandomState.store(static_cast<std::uint32_t>(task->randomState));
        const int done = task->Update();
        ++updates;
        if (guest && task->taskClass == CBattleTask::kTypeGenerator) messageBudget = 0;
        // Comes after Update so that an event which fires during this very update is reported at
        // once.
        if (online && !guest && task->sent == 0) ReportToPeer(*task);
        if (done == 0) continue;
        RemoveQueueHead(*this);
        // Cleared so that the same event, queued again later, is reported again.
        task->sent = 0;
        task->Finish();
    }
}

// Rebuilds the queue from a local copy, reinserting in the old order. Generators get OnReorder
// first, so a priority changed there already counts; the queue must be emptied before the inserts
// or tasks would appear twice.
void CBattleMission::ReorderTaskQueue() {
    CBattleTask* tasks[kMaxTasks];
    const std::uint32_t count = taskCount;
    std::copy(taskQueue, taskQueue + count, tasks);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (tasks[i]->taskClass == CBattleTask::kTypeGenerator) tasks[i]->OnReorder();
    }
    std::fill(taskQueue, taskQueue + count, nullptr);
    taskCount = 0;
    for (std::uint32_t i = 0; i < count; ++i) InsertTaskByPriority(tasks[i], 1);
}

// Answers 1 when the message is queued and also when it is left out on purpose; 0 means it could
// not be created, listed or queued.
int CBattleMission::PostMessageGenerator(std::uint32_t kind, BattleMessageRequest& request, int force) {
    const CProgressRecord* record = GetProgressRecord();
    // Only the low byte counts: nonzero puts the message at the front of the queue and skips the
    // kind filter.
    const std::uint8_t frontFlag = static_cast<std::uint8_t>(request.header);
    if (record != nullptr && record->battle.setup.playMode == 1 && IsOnlineGuest() && force == 0) return 1;
    if (frontFlag == 0 && record != nullptr && record->battle.setup.gameMode <= 1 && IsFilteredKind(kind))
        return 1;
    if (state == kStateLost && kind == 12) return 1;
    // Keeps the seconds within the minute: 125.7 gives 125, then 5. The test for a positive timer
    // also keeps a negative float out of the unsigned cast.
    request.value = missionTimer > 0.0f ? static_cast<std::uint32_t>(missionTimer) % kSecondsPerMinute : 0;
    CBattleMessageGenerator* generator = CreateBattleMessageGenerator(GeneratorAllocator(), kind, request, messageSerial, 0);
    if (generator == nullptr) return 0;
    ++messageSerial;
    // A generator that cannot be listed or queued would be owned by nobody: it goes again.
    if (AddGenerator(generator) == 0) {
        ReleaseMessageWeight(generator->weight);
        generator->Cancel();
        DeleteGameObject(generator, GeneratorAllocator());
        return 0;
    }
    if (PushTask(generator, frontFlag == 0 ? 1 : 0) != 0) return 1;
    // The generator is already listed, so the full removal is needed here.
    RemoveMessageGenerator(generator);
    return 0;
}

void CBattleMission::RemoveMessageGenerator(CBattleMessageGenerator* generator) {
    if (generator == nullptr) return;
    // The generator itself, not the first of its id: the entry must go with the object it names.
    CBattleMessageGenerator** listed = std::find(generators, generators + generatorCount, generator);
    if (listed != generators + generatorCount) {
        std::copy(listed + 1, generators + generatorCount, listed);
        generators[--generatorCount] = nullptr;
    }
    // A generator taken out while still queued must not stay behind in the queue.
    CBattleTask** queued = std::find(taskQueue, taskQueue + taskCount, generator);
    if (queued != taskQueue + taskCount) {
        std::copy(queued + 1, taskQueue + taskCount, queued);
        taskQueue[--taskCount] = nullptr;
    }
    // The weight has to be read before the object is deleted. Callers must not use the generator
    // after this call.
    ReleaseMessageWeight(generator->weight);
    generator->Cancel();
    DeleteGameObject(generator, GeneratorAllocator());
}

std::uint32_t CBattleMission::SumGroupOfficerCounts() const {
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < eventGroupCount && eventGroups != nullptr; ++i) {
        if (eventGroups[i] != nullptr) sum += eventGroups[i]->officerCount;
    }
    return sum;
}

void CMissionEvent::Finish() {
    ReleaseBudget();
}

void CMissionEvent::ReleaseBudget() {
    // Clearing the amount makes a second release do nothing, so the budget is returned once.
    if (heldBudget <= 0) return;
    if (CBattleMission* mission = GetBattleMission()) mission->ReleaseMessageWeight(heldBudget);
    heldBudget = 0;
}
