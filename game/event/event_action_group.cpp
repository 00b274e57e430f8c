// The actions that change the group's counters and timers and rearm its events.
#include <cstdint>

#include "game/event/event_action.h"
#include "game/event/event_condition.h"
#include "game/event/mission_event_group.h"

int ControlGroupTimer::Init(const std::uint8_t* /*entry*/) {
    timerIndex = GetParam(1);
    operation = GetParam(2);
    seconds = GetParam(3);
    return 1;
}

int ControlGroupTimer::Execute(std::uint8_t /*mask*/) {
    const CMissionEventGroup* group = GetGroup();
    CGroupTimer* timer = group != nullptr ? group->GetTimer(timerIndex) : nullptr;
    if (timer == nullptr) return 1;
    switch (operation) {
        case 0:
            timer->state = CGroupTimer::kCountingUp;
            break;
        case 1:
            timer->state = CGroupTimer::kStopped;
            break;
        case 2:
            timer->value = 0.0f;
            break;
        case 3:
            timer->value += static_cast<float>(seconds);
            break;
        case 4:
            timer->value -= static_cast<float>(seconds);
            break;
        default:
            break;
    }
    return 1;
}

int SetGroupCounter::Init(const std::uint8_t* /*entry*/) {
    counterIndex = GetParam(1);
    operation = GetParam(3);
    amount = static_cast<std::int16_t>(GetParam(2));
    return 1;
}

int SetGroupCounter::Execute(std::uint8_t /*mask*/) {
    const CMissionEventGroup* group = GetGroup();
    CGroupCounter* counter = group != nullptr ? group->GetCounter(counterIndex) : nullptr;
    if (counter == nullptr) return 1;
    if (operation == 0) {
        counter->value = amount;
    } else if (operation == 1) {
        counter->AddSaturating(amount);
    }
    return 1;
}

int RearmEvent::Init(const std::uint8_t* /*entry*/) {
    targetEvent = GetParam(1);
    return 1;
}

int RearmEvent::Execute(std::uint8_t /*mask*/) {
    const CMissionEventGroup* group = GetGroup();
    CMissionEvent* event = group != nullptr ? group->GetEvent(targetEvent) : nullptr;
    if (event == nullptr) return 1;
    // Untriggered again: the record's flags stay, the run resets; the actions keep their own state.
    event->ResetFlags();
    event->actionIndex = 0;
    for (std::uint32_t i = 0; i < event->conditionCount; ++i) {
        CEventCondition* condition = event->GetCondition(i);
        if (condition != nullptr) condition->result = CEventCondition::kNotMet;
    }
    return 1;
}
