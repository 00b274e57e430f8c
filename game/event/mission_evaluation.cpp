/*
 * Turns the conditions of a mission's events into running actions. The group pass evaluates an
 * armed event's condition tree, stores the result in playerMask, marks the event triggered, and
 * then either runs its actions at once or pushes it onto the mission's task queue. Queued events
 * come back through CMissionEvent::Update, which checks the parent chain again before the first
 * action and then runs one step per call. Event flags, playerMask, the action cursor and the
 * latched condition results are the state these paths share, and ResetMissionEvent is what arms an
 * event again. The set-up run uses the same step function with a filter on action types.
 */
#include "game/event/mission_evaluation.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>

#include "app/application.h"
#include "game/battle/battle_manager.h"
#include "game/battle/battle_mission.h"
#include "game/data/battle_progress.h"
#include "game/data/progress_record.h"
#include "game/event/event_action.h"
#include "game/event/event_condition.h"
#include "game/event/event_type_table.h"
#include "game/event/mission_event_group.h"
#include "online/event_entries.h"
#include "online/online_session.h"

namespace {

constexpr std::uint32_t kConditionAny = kConditionTypeAnyOf;
constexpr std::uint32_t kConditionAll = kConditionTypeAllOf;
// This value lies above the type count, yet RunEventStep lets it past the range and switch tests,
// so it reaches Execute.
constexpr std::uint32_t kActionEnd = 255;
constexpr std::uint32_t kActionTypeCount = 215;
// Type 182 is never executed by a queued or immediate run: it is passed over so that the run ends.
constexpr std::uint32_t kActionNeverRun = 182;
// The result bits of the two players: a result with either is met.
constexpr std::uint8_t kResultBits = 0x03;

// The event flags the group pass reads: an event is looked at while armed (or a branch header) and enabled.
constexpr std::uint8_t kEventNotArmed =
    kEventFlagSetup | kEventFlagTriggered | kEventFlagFired | kEventFlagFinished | kEventFlagRuntime80;

// The action types a set-up run executes.
constexpr std::uint16_t kSetUpActionTypes[] = {1,   2,   4,   19,  20,  22,  25,  26,  30,  31,  34,  35,
                                               42,  57,  58,  71,  83,  91,  95,  100, 101, 102, 127, 132,
                                               133, 134, 136, 141, 147, 155, 167, 168, 169, 181, 182, 184};
// The action types that still run in an online battle once it is decided.
constexpr std::uint16_t kDecidedOnlineActionTypes[] = {18, 42, 44, 46, 98, 188};

// Battles whose listed events are always queued in online play, so that both machines run them in turn.
struct SAlwaysQueued {
    // Compared with the progress record's stageEntry; the events are positions in a group, without
    // regard to which group.
    std::uint16_t battle;
    std::uint16_t events[2];
};
constexpr SAlwaysQueued kAlwaysQueued[] = {{7, {167, 169}}, {20, {245, 246}}};

constexpr std::uint32_t kGeneratorVictory = 11;
constexpr std::uint32_t kHudModeDefeat = 2;

// The 16-bit entries are widened for the comparison, so a type of 65537 does not match a listed 1.
template <std::size_t N>
bool IsListed(const std::uint16_t (&list)[N], std::uint32_t type) {
    return std::find(std::begin(list), std::end(list), type) != std::end(list);
}

// A guest triggers nothing in the group pass, and runs queued events without testing their
// conditions again. Offline this is false.
bool IsOnlineGuest() {
    return IsOnlinePlay() && !IsOnlineHostMachine();
}

bool IsAlwaysQueued(std::uint32_t eventIndex) {
    const CProgressRecord* record = GetProgressRecord();
    if (record == nullptr) return false;
    const std::uint32_t battle = record->battle.setup.stageEntry;
    for (const SAlwaysQueued& entry : kAlwaysQueued) {
        if (entry.battle == battle && (entry.events[0] == eventIndex || entry.events[1] == eventIndex))
            return true;
    }
    return false;
}

// Does nothing without a progress record.
void SetResultDecided() {
    if (CProgressRecord* record = GetProgressRecord()) record->battle.progressFlags |= kProgressFlagDecided;
}

// The online flags' bit of the host machine.
constexpr std::uint32_t kOnlineHostFlag = 0x100;

// The cursor stops at actionCount, one past the last action, so further calls cannot carry it
// beyond the list.
void Advance(CMissionEvent& event) {
    if (event.actionIndex < event.actionCount) ++event.actionIndex;
}

// Steps a pass over the body of the branch header at `position`, which failed: the position becomes the
// body's last event. The body's length comes from the mission file and may name any count, one that wraps
// the position included: false when the body reaches the group's end, which ends the pass.
bool SkipBranchBody(const CMissionEventGroup& group, std::uint32_t& position, std::uint32_t length) {
    // The position is below eventCount here, so the subtraction cannot wrap, and comparing this
    // way avoids the sum of position and length. With 10 events and a header at 3, six events
    // follow: length 5 moves the position to 8 and the caller's loop goes on at 9, while length 6
    // returns false.
    if (length >= group.eventCount - position - 1) return false;
    position += length;
    return true;
}

}  // namespace

bool IsOnlineHostMachine() {
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr && (record->OnlineFlags() & kOnlineHostFlag) != 0;
}

bool MayPostMissionMessages() {
    const CProgressRecord* record = GetProgressRecord();
    if (record == nullptr) return false;
    const SBattleSetupArea& setup = record->battle.setup;
    // The host test counts in play mode 1 alone; in other play modes a non-host may post too.
    return !(setup.playMode == 1 && !IsOnlineHostMachine()) && setup.gameMode != 0 && setup.gameMode != 1;
}

bool IsAnyPlayerOccupied() {
    const CBattleManager* manager = GetBattleManager();
    return manager != nullptr && manager->IsAnyPlayerOccupied() != 0;
}

// With a table, a type past its end counts as off, and so does a switch value other than 1.
int IsConditionTypeSwitchedOn(std::uint32_t type) {
    const CEventConditionTypeTable* table = GetConditionTypeTable();
    if (table == nullptr) return 1;
    return type < CEventConditionTypeTable::kTypes && table->switches[type] == 1 ? 1 : 0;
}

int IsActionTypeSwitchedOn(std::uint32_t type) {
    const CEventActionTypeTable* table = GetActionTypeTable();
    if (table == nullptr) return 1;
    return type < CEventActionTypeTable::kTypes && table->switches[type] == 1 ? 1 : 0;
}

// The list holds the tree in depth-first order, a group directly before its children. The returned
// position is therefore where the next sibling starts, and callers must go on from there instead
// of counting nodes themselves.
std::uint32_t EvaluateEventCondition(CMissionEvent& event, std::uint32_t node, int mode) {
    CEventCondition* condition = event.GetCondition(node);
    // Returning the list's length ends the child loop of a calling group.
    if (condition == nullptr) return event.conditionCount;
    const std::uint32_t type = condition->type;
    // A switched-off type counts as met, so it cannot hold up its event. This preset matters in
    // the latched and check modes; fresh mode clears it below and evaluates.
    if (type != kConditionAny && type != kConditionAll && IsConditionTypeSwitchedOn(type) == 0)
        condition->result = CEventCondition::kMet;
    if (type == kConditionAny) return EvaluateEventAny(event, node, mode);
    if (type == kConditionAll) return EvaluateEventAll(event, node, mode);
    if (mode == kEvaluateFresh || (mode == kEvaluateLatched && (condition->result & kResultBits) == 0)) {
        // Cleared first, so a condition whose Evaluate leaves the result alone counts as not met.
        condition->result = CEventCondition::kNotMet;
        condition->Evaluate();
        return node + 1;
    }
    // A result latched for one player becomes kMet from the next latched pass on. Check mode keeps
    // the result as it was stored.
    if (mode == kEvaluateLatched) condition->result = CEventCondition::kMet;
    // A latched result can be lost here: if the condition asks for a new test and fails it, the
    // result stays kNotMet.
    if (IsRecheckableConditionType(type) != 0 && condition->WantsRecheck() != 0) {
        condition->result = CEventCondition::kNotMet;
        condition->Evaluate();
    }
    return node + 1;
}

// The children's results are ranked: first player over second player over plain kMet. Without
// children the group is not met.
std::uint32_t EvaluateEventAny(CMissionEvent& event, std::uint32_t node, int mode) {
    CEventCondition* group = event.GetCondition(node);
    if (group == nullptr) return event.conditionCount;
    group->result = CEventCondition::kNotMet;
    const std::uint32_t children = group->GetChildCount();
    std::uint32_t next = node + 1;
    for (std::uint32_t i = 0; i < children && next < event.conditionCount; ++i) {
        const CEventCondition* child = event.GetCondition(next);
        // Children are evaluated even after the group's result is settled, because each child's
        // return value is needed to find the next one.
        next = EvaluateEventCondition(event, next, mode);
        const std::uint8_t r = child->result;
        std::uint8_t& g = group->result;
        // Children with the results kMet, kMetSecondPlayer and kMetFirstPlayer take the group
        // through these three values in turn; in the reverse order it stays at kMetFirstPlayer
        // from the first child on.
        if (r == CEventCondition::kNotMet || g == CEventCondition::kMetFirstPlayer) continue;
        if (r == CEventCondition::kMetFirstPlayer) {
            g = CEventCondition::kMetFirstPlayer;
        } else if (g != CEventCondition::kMetSecondPlayer) {
            g = r == CEventCondition::kMetSecondPlayer ? CEventCondition::kMetSecondPlayer
                                                       : CEventCondition::kMet;
        }
    }
    return next;
}

// Starts as met and keeps the result bits that the evaluated children have in common. A group
// without children is therefore met, the opposite of the any-of group.
std::uint32_t EvaluateEventAll(CMissionEvent& event, std::uint32_t node, int mode) {
    CEventCondition* group = event.GetCondition(node);
    if (group == nullptr) return event.conditionCount;
    group->result = CEventCondition::kMet;
    const std::uint32_t children = group->GetChildCount();
    std::uint32_t next = node + 1;
    for (std::uint32_t i = 0; i < children && next < event.conditionCount; ++i) {
        const CEventCondition* child = event.GetCondition(next);
        next = EvaluateEventCondition(event, next, mode);
        group->result &= child->result;
    }
    return next;
}

// playerMask is not touched, so callers that need a new one must evaluate the conditions again.
void ResetMissionEvent(CMissionEvent& event) {
    event.ResetFlags();
    event.actionIndex = 0;
    for (std::uint32_t i = 0; i < event.conditionCount; ++i) {
        if (CEventCondition* condition = event.GetCondition(i)) condition->result = CEventCondition::kNotMet;
    }
}

int RunEventStep(CBattleMission& mission, CMissionEvent& event, int mode) {
    // From the first step on this flag makes UpdateQueuedEvent skip its checks, so an event that
    // has begun runs on even if its conditions stop holding.
    event.flags |= kEventFlagFired;
    event.taskFlags |= CBattleTask::kFlagStarted;
    CEventAction* action = event.CurrentAction();
    if (action == nullptr) {
        event.flags |= kEventFlagFinished;
        // The entries and their count are cleared together when the event has no action left.
        std::fill(std::begin(mission.messageSpanA), std::end(mission.messageSpanA), SMessageSpanEntry{});
        mission.messageSpanACount = 0;
        return 1;
    }
    const std::uint32_t type = action->type;
    if (type != kActionEnd && (type >= kActionTypeCount || IsActionTypeSwitchedOn(type) == 0)) {
        // The cursor moves past the action before the run stops, so a later step starts with the
        // one after it.
        Advance(event);
        return 1;
    }
    if (mode == kRunSetUp || mode == kRunSetUpComplement) {
        // The set-up run takes only the listed types; its complement only the others.
        const bool setUpType = IsListed(kSetUpActionTypes, type);
        // The comparison serves both modes. Type 4 is listed: it runs in set-up mode (true against
        // true) and is passed over in the complement (true against false). Type 3 is the reverse.
        // Type 255 is not listed either, so a set-up run steps over it.
        if (setUpType != (mode == kRunSetUp)) {
            Advance(event);
            return 0;
        }
    }
    if (mode == kRunQueued || mode == kRunImmediate) {
        const bool decided =
            mission.state == CBattleMission::kStateWon || mission.state == CBattleMission::kStateLost;
        if (type == kActionNeverRun ||
            (decided && IsOnlinePlay() && !IsListed(kDecidedOnlineActionTypes, type))) {
            // Returning 0 lets the caller go straight on to the next action.
            Advance(event);
            return 0;
        }
    }
    // Execute may move the cursor itself. In that case the new position stands and the run stops;
    // advancing as well would skip the action it chose.
    const std::uint8_t before = event.actionIndex;
    action->Execute(event.playerMask);
    if (event.actionIndex != before) return 1;
    Advance(event);
    return 0;
}

namespace {

// The chain walk; `hops` bounds it so that headers naming each other as parents cannot loop: a chain longer
// than its group is not followed further.
int CheckChain(const CBattleMission& mission, CMissionEvent& event, std::uint32_t hops) {
    // An event that names itself as parent has none.
    if (event.parent != event.eventIndex) {
        const CMissionEventGroup* group = mission.FindEventGroup(event.groupIndex);
        if (group == nullptr) return 1;
        if (event.parent < group->eventCount) {
            CMissionEvent* parent = group->GetEvent(event.parent);
            if (parent == nullptr) return 1;
            // The walk goes up through branch headers and ends at one whose own parent is 0. With
            // two events naming each other, the calls have hops 0, 1 and 2, and the last goes no
            // further.
            if ((parent->flags & kEventFlagBranchHeader) != 0 && parent->parent != 0 &&
                hops < group->eventCount && CheckChain(mission, *parent, hops + 1) == 0) {
                return 0;
            }
        }
    }
    // Without conditions the event holds as it stands.
    if (event.conditionCount == 0) return 1;
    // Check mode leaves stored results alone unless a condition asks for a new test, so conditions
    // that held at trigger time still count here.
    EvaluateEventCondition(event, 0, kEvaluateCheck);
    event.playerMask = event.GetCondition(0)->result;
    return event.playerMask != 0 ? 1 : 0;
}

}  // namespace

int CheckEventParentChain(const CBattleMission& mission, CMissionEvent& event) {
    return CheckChain(mission, event, 0);
}

int UpdateQueuedEvent(CBattleMission& mission, CMissionEvent& event) {
    // A guest follows what was queued, and an event already begun is not tested again.
    if (IsOnlineGuest() || (event.flags & kEventFlagFired) != 0)
        return RunEventStep(mission, event, kRunQueued);
    // Time may pass between trigger and turn, so the chain is tested again. Kinds from
    // kEventKindVictory up and events with parent 0 skip this.
    if (event.priority < kEventKindVictory && event.parent != 0 &&
        CheckEventParentChain(mission, event) == 0) {
        // Armed again, the event can be triggered by a later group pass.
        ResetMissionEvent(event);
        return 1;
    }
    if (event.playerMask == 0) {
        ResetMissionEvent(event);
        return 1;
    }
    return RunEventStep(mission, event, kRunQueued);
}

void UpdateEventGroup(CBattleMission& mission, CMissionEventGroup& group) {
    bool nothingLookedAt = true;
    const bool guest = IsOnlineGuest();
    for (std::uint32_t position = 0; position < group.eventCount; ++position) {
        CMissionEvent* event = group.GetEvent(position);
        if (event == nullptr) continue;
        const std::uint8_t flags = event->flags;
        // A branch header is looked at even after it has triggered, because its condition decides
        // in every pass whether its body is reached.
        const bool armed = (flags & kEventFlagBranchHeader) != 0 || (flags & kEventNotArmed) == 0;
        if (!armed || (flags & kEventFlagDisabled) != 0 || guest) continue;
        nothingLookedAt = false;
        if (event->conditionCount != 0) {
            EvaluateEventCondition(*event, 0, kEvaluateLatched);
            event->playerMask = event->GetCondition(0)->result;
            if (event->playerMask == 0) {
                if ((flags & kEventFlagBranchHeader) != 0 &&
                    !SkipBranchBody(group, position, event->blockLength))
                    return;
                continue;
            }
        }
        // Keeps the event out of later passes until it is reset. The local copy of the flags still
        // has the values from before.
        event->flags |= kEventFlagTriggered;
        // A header whose condition holds has nothing to run in this pass; the loop simply enters
        // its body.
        if ((flags & kEventFlagBranchHeader) != 0) continue;
        const std::uint32_t kind = static_cast<std::uint32_t>(event->priority);
        bool postVictory = false;
        if (kind == kEventKindVictory) {
            postVictory = !guest;
            mission.ApplyEndOfBattle(CBattleMission::kStateWon);
            mission.ReorderTaskQueue();
            SetResultDecided();
        } else if (kind == kEventKindDefeat) {
            mission.ApplyEndOfBattle(CBattleMission::kStateLost);
            SetResultDecided();
            if (CProgressRecord* record = GetProgressRecord()) record->hudMode = kHudModeDefeat;
        }
        const bool online = IsOnlinePlay();
        if (!(online && IsAlwaysQueued(event->eventIndex)) && (flags & kEventFlagImmediate) != 0) {
            // Sampled before the actions run, so that the entry appended below carries the state
            // they started from.
            const std::uint32_t randomState = RandomState.load();
            while (RunEventStep(mission, *event, kRunImmediate) == 0) {
            }
            if (online) AppendEventEntry(event->groupIndex, event->eventIndex, randomState);
        } else if (mission.PushEventTask(event) == 0) {
            // A refused push must not leave the event marked as triggered, or no later pass would
            // try it again.
            ResetMissionEvent(*event);
        }
        if (postVictory && MayPostMissionMessages()) {
            BattleMessageRequest request;
            request.Init();
            // A negative clock is raised to 0 before the conversion to unsigned; the fraction is
            // dropped, so 75.9 becomes 75.
            request.value = static_cast<std::uint32_t>(std::max(mission.GetBattleClock(), 0.0f));
            mission.PostMessageGenerator(kGeneratorVictory, request, 0);
        }
        // Once the battle is decided, the group's remaining events are left alone.
        if (mission.state == CBattleMission::kStateWon || mission.state == CBattleMission::kStateLost) return;
    }
    // A group with nothing left to look at drops out of UpdateEventGroups. An enabled branch
    // header keeps it active.
    if (nothingLookedAt) group.groupFlags &= static_cast<std::uint8_t>(~CMissionEventGroup::kFlagActive);
}

void ReplayEventGroup(CBattleMission& mission, CMissionEventGroup& group) {
    for (std::uint32_t position = 0; position < group.eventCount; ++position) {
        CMissionEvent* event = group.GetEvent(position);
        // A failed header can skip its body below only if it has the set-up flag itself; otherwise
        // the body's events are judged one by one.
        if (event == nullptr || (event->flags & kEventFlagSetup) == 0) continue;
        ResetMissionEvent(*event);
        if (event->conditionCount != 0) {
            EvaluateEventCondition(*event, 0, kEvaluateFresh);
            event->playerMask = event->GetCondition(0)->result;
        }
        // playerMask is not asked for an event without conditions, since the reset leaves an old
        // value in it.
        if (event->conditionCount == 0 || event->playerMask != 0) {
            event->flags |= kEventFlagTriggered;
            while (RunEventStep(mission, *event, kRunSetUp) == 0) {
            }
        } else if ((event->flags & kEventFlagBranchHeader) != 0 &&
                   !SkipBranchBody(group, position, event->blockLength)) {
            return;
        }
    }
}

void UpdateGroupTimers(const CBattleMission& mission, CMissionEventGroup& group, float step) {
    // Timers in both directions stand still together.
    if (IsAnyPlayerOccupied() || mission.handlersPaused != 0) return;
    for (std::uint32_t i = 0; i < group.timerCount; ++i) {
        CGroupTimer* timer = group.GetTimer(i);
        if (timer == nullptr) continue;
        if (timer->state == CGroupTimer::kCountingUp) {
            if (timer->value < std::numeric_limits<float>::max()) timer->value += step;
        } else if (timer->state == CGroupTimer::kCountingDown && timer->value > 0.0f) {
            timer->value -= step;
            if (timer->value <= 0.0f) {
                timer->state = CGroupTimer::kStopped;
                timer->value = 0.0f;
            }
        }
    }
}

void CBattleMission::UpdateEventGroups() {
    for (std::uint32_t i = 0; i < eventGroupCount; ++i) {
        CMissionEventGroup* group = eventGroups[i];
        if (group != nullptr && (group->groupFlags & CMissionEventGroup::kFlagActive) != 0 &&
            (group->groupFlags & CMissionEventGroup::kFlagDisabled) == 0) {
            UpdateEventGroup(*this, *group);
        }
    }
}

// The groups' active and disabled flags are not asked here, unlike in the per-frame pass.
void CBattleMission::ReplayEventGroups() {
    for (std::uint32_t i = 0; i < eventGroupCount; ++i) {
        if (eventGroups[i] != nullptr) ReplayEventGroup(*this, *eventGroups[i]);
    }
}

int CMissionEvent::Update() {
    CBattleMission* mission = GetBattleMission();
    // Without a mission the event reports 1, as it does when it is done.
    return mission != nullptr ? UpdateQueuedEvent(*mission, *this) : 1;
}
