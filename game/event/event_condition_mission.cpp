#include "game/event/event_condition_mission.h"

#include <cstdint>

#include "game/battle/battle_mission.h"
#include "game/event/battle_predicates.h"
#include "game/event/mission_event_group.h"

namespace {

// The group a condition belongs to.
CMissionEventGroup* FindGroup(std::uint32_t groupIndex) {
    const CBattleMission* mission = GetBattleMission();
    return mission != nullptr ? mission->FindEventGroup(groupIndex) : nullptr;
}

// Whole seconds toward zero; a value beyond the 32-bit range (a restored image may hold any bits) is held at
// its end and a NaN counts as 0.
std::int32_t WholeSeconds(float t) {
    if (!(t == t)) return 0;
    if (t >= 2147483648.0f) return INT32_MAX;
    if (t < -2147483648.0f) return INT32_MIN;
    return static_cast<std::int32_t>(t);
}

}  // namespace

int CEventStarted::Init(const std::uint8_t* /*entry*/) {
    eventIndex = Param(1);
    expected = Param(2);
    recheck = Param(3);
    return 1;
}

int CEventStarted::Evaluate() {
    return EvaluateEventFlag(kEventFlagFired);
}

int CEventStarted::WantsRecheck() const {
    return recheck;
}

// An event, timer or counter index that the group does not hold leaves result as it was.
int CEventStarted::EvaluateEventFlag(std::uint8_t flag) {
    const CMissionEventGroup* group = FindGroup(groupIndex);
    if (group == nullptr || group->events == nullptr || eventIndex >= group->eventCount) return 0;
    const CMissionEvent* event = group->events[eventIndex];
    if (event == nullptr) return 0;
    const bool set = (event->flags & flag) != 0;
    if ((set && expected == 1) || (!set && expected == 0)) {
        result = kMet;
        return 1;
    }
    return 0;
}

int CEventFinished::Evaluate() {
    return EvaluateEventFlag(kEventFlagFinished);
}

int CGroupTimerElapsed::Init(const std::uint8_t* /*entry*/) {
    timer = Param(1);
    seconds = Param(2) < kMaxSeconds ? Param(2) : kMaxSeconds;
    op = Param(3);
    recheck = Param(4);
    return 1;
}

// A running timer counts as one second from its first tick, a stopped one only from one second on.
int CGroupTimerElapsed::Evaluate() {
    const CMissionEventGroup* group = FindGroup(groupIndex);
    const CGroupTimer* record = group != nullptr ? group->GetTimer(timer) : nullptr;
    if (record == nullptr) return 0;
    const float t = record->value;
    std::int32_t whole = WholeSeconds(t);
    if (whole == 0 && t > 0.0f) whole = 1;
    if (t < 1.0f && record->state == CGroupTimer::kStopped) whole = 0;
    if (CompareS32(static_cast<std::uint32_t>(whole), seconds, op) == 0) return 0;
    result = kMet;
    return 1;
}

int CGroupTimerElapsed::WantsRecheck() const {
    return recheck;
}

int CGroupCounterValue::Init(const std::uint8_t* /*entry*/) {
    counter = Param(1);
    value = Param(2);
    op = Param(3);
    recheck = Param(4);
    return 1;
}

int CGroupCounterValue::Evaluate() {
    const CMissionEventGroup* group = FindGroup(groupIndex);
    const CGroupCounter* record = group != nullptr ? group->GetCounter(counter) : nullptr;
    if (record == nullptr || CompareS32(static_cast<std::uint32_t>(record->value), value, op) == 0) return 0;
    result = kMet;
    return 1;
}

int CGroupCounterValue::WantsRecheck() const {
    return recheck;
}

int CConstant::Init(const std::uint8_t* /*entry*/) {
    p1 = Param(1);
    p2 = Param(2);
    p3 = Param(3);
    return 1;
}

int CConstant::Evaluate() {
    result = p3 == 0 ? kMet : kNotMet;
    return 1;
}

int CNeverMetCondition::Init(const std::uint8_t* /*entry*/) {
    return 1;
}

int CNeverMetCondition::Evaluate() {
    return 1;
}

int CNeverMetNineParams::Init(const std::uint8_t* /*entry*/) {
    for (std::uint32_t i = 0; i < 9; ++i) params[i] = Param(i + 1);
    return 1;
}

int CNeverMetNineParams::WantsRecheck() const {
    return params[7];
}

int CNeverMetTwoParams::Init(const std::uint8_t* /*entry*/) {
    p1 = Param(1);
    p2 = Param(2);
    recheck = Param(3);
    return 1;
}

int CNeverMetTwoParams::WantsRecheck() const {
    return recheck;
}

int CNeverMetOneParam::Init(const std::uint8_t* /*entry*/) {
    p1 = Param(1);
    return 1;
}
