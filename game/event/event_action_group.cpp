// The actions that change the group's counters and timers and rearm its events.
#include <cstdint>

#include "game/event/event_action.h"

int ControlGroupTimer::Init(const std::uint8_t* /*entry*/) {
    timerIndex = GetParam(1);
    operation = GetParam(2);
    seconds = GetParam(3);
    return 1;
}

int ControlGroupTimer::Execute(std::uint8_t /*mask*/) {
    return 1;
}

int SetGroupCounter::Init(const std::uint8_t* /*entry*/) {
    counterIndex = GetParam(1);
    operation = GetParam(3);
    amount = static_cast<std::int16_t>(GetParam(2));
    return 1;
}

int SetGroupCounter::Execute(std::uint8_t /*mask*/) {
    return 1;
}

int RearmEvent::Init(const std::uint8_t* /*entry*/) {
    targetEvent = GetParam(1);
    return 1;
}

int RearmEvent::Execute(std::uint8_t /*mask*/) {
    return 1;
}
