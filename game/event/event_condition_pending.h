// Least form: the condition types whose tests are not built accept every entry, keep none of its parameters
// and never write result, so an event that starts with one is never triggered by it.
#pragma once

#include "game/event/event_condition.h"

class CPendingCondition : public CEventCondition {
public:
    int Init(const std::uint8_t* entry) override;
    int Evaluate() override;
};
