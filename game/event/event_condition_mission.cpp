#include "game/event/event_condition_mission.h"

int EventStarted::Init(const std::uint8_t* /*entry*/) {
    eventIndex = Param(1);
    expected = Param(2);
    recheck = Param(3);
    return 1;
}

int EventStarted::Evaluate() {
    return EvaluateEventFlag(kEventFlagFired);
}

int EventStarted::WantsRecheck() const {
    return recheck;
}

int EventStarted::EvaluateEventFlag(std::uint8_t /*flag*/) {
    return 0;
}

int EventFinished::Evaluate() {
    return EvaluateEventFlag(kEventFlagFinished);
}

int GroupTimerElapsed::Init(const std::uint8_t* /*entry*/) {
    timer = Param(1);
    seconds = Param(2) < kMaxSeconds ? Param(2) : kMaxSeconds;
    op = Param(3);
    recheck = Param(4);
    return 1;
}

int GroupTimerElapsed::Evaluate() {
    return 0;
}

int GroupTimerElapsed::WantsRecheck() const {
    return recheck;
}

int GroupCounterValue::Init(const std::uint8_t* /*entry*/) {
    counter = Param(1);
    value = Param(2);
    op = Param(3);
    recheck = Param(4);
    return 1;
}

int GroupCounterValue::Evaluate() {
    return 0;
}

int GroupCounterValue::WantsRecheck() const {
    return recheck;
}

int Constant::Init(const std::uint8_t* /*entry*/) {
    p1 = Param(1);
    p2 = Param(2);
    p3 = Param(3);
    return 1;
}

int Constant::Evaluate() {
    result = p3 == 0 ? kMet : kNotMet;
    return 1;
}

int CInertCondition::Init(const std::uint8_t* /*entry*/) {
    return 1;
}

int CInertCondition::Evaluate() {
    return 1;
}

int Inert28::Init(const std::uint8_t* /*entry*/) {
    for (std::uint32_t i = 0; i < 9; ++i) params[i] = Param(i + 1);
    return 1;
}

int Inert28::WantsRecheck() const {
    return params[7];
}

int Inert43::Init(const std::uint8_t* /*entry*/) {
    p1 = Param(1);
    p2 = Param(2);
    recheck = Param(3);
    return 1;
}

int Inert43::WantsRecheck() const {
    return recheck;
}

int Inert73::Init(const std::uint8_t* /*entry*/) {
    p1 = Param(1);
    return 1;
}
