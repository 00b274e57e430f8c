// The evaluation of a group's mission events: the per-frame pass that triggers events whose first condition
// holds, the condition tree with its any-of and all-of groups, the step that runs an event's actions, the
// parent chain of queued events, the set-up run and the group timers.
#pragma once

#include <cstdint>

#include "game/event/mission_file_format.h"

class CBattleMission;
class CMissionEvent;
class CMissionEventGroup;

// How a condition node is evaluated: always afresh, latched (a met result holds unless the condition asks
// to be tested again), or as a check of a latched result only.
inline constexpr int kEvaluateFresh = 0;
inline constexpr int kEvaluateLatched = 1;
inline constexpr int kEvaluateCheck = 2;

// How a step runs an event's actions: from the queue, at once inside the group pass, as the battle's
// set-up run (only the set-up action types), or as its complement.
inline constexpr int kRunQueued = 0;
inline constexpr int kRunImmediate = 1;
inline constexpr int kRunSetUp = 2;
inline constexpr int kRunSetUpComplement = 3;

// This machine is the host of an online battle (the online flags' bit 0x100).
bool IsOnlineHostMachine();
// The mission may post its own battle messages: not on a non-host with play-mode 1, nor in game modes 0
// and 1.
bool MayPostMissionMessages();
// A player is occupied (the battle manager's test; 0 without a battle manager).
bool IsAnyPlayerOccupied();

// Whether the switch tables leave a condition or action type on; every type is on without its table.
int IsConditionTypeSwitchedOn(std::uint32_t type);
int IsActionTypeSwitchedOn(std::uint32_t type);

// Evaluates the condition at position node of the event's list (with a group's children); the position
// after everything it consumed. A group whose child count passes the list stops at its end.
std::uint32_t EvaluateEventCondition(CMissionEvent& event, std::uint32_t node, int mode);
std::uint32_t EvaluateEventAny(CMissionEvent& event, std::uint32_t node, int mode);
std::uint32_t EvaluateEventAll(CMissionEvent& event, std::uint32_t node, int mode);
// Runs one action from the cursor; 1 stop (finished, or the run must not go on), 0 go on with the next.
int RunEventStep(CBattleMission& mission, CMissionEvent& event, int mode);
// 1 when the event's parent chain and its own first condition hold; the result goes into playerMask. An
// event without conditions holds with playerMask unchanged.
int CheckEventParentChain(const CBattleMission& mission, CMissionEvent& event);
// Back to armed: run-time flags, cursor and every condition's result cleared.
void ResetMissionEvent(CMissionEvent& event);
// The run of a queued event when its turn comes; 1 when it leaves the queue.
int UpdateQueuedEvent(CBattleMission& mission, CMissionEvent& event);
// One pass of a group over its events.
void UpdateEventGroup(CBattleMission& mission, CMissionEventGroup& group);
// The set-up run of a group's set-up events.
void ReplayEventGroup(CBattleMission& mission, CMissionEventGroup& group);
// Advances the group's timers by step seconds, unless a player is occupied or the mission holds.
void UpdateGroupTimers(const CBattleMission& mission, CMissionEventGroup& group, float step);
