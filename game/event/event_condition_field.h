// The condition types that look at the field and are not built yet (see CPendingCondition).
#pragma once

#include "game/event/event_condition_pending.h"

// Areas: the captain's status.
class CAreaCaptainStatus final : public CPendingCondition {};
