/*
 * Init reports its use through RecordSeamCall and ignores the entry; both methods just return 1.
 */
#include "game/event/event_condition_pending.h"

#include "game/seams/seam_log.h"

int CPendingCondition::Init(const std::uint8_t* /*entry*/) {
    RecordSeamCall("CPendingCondition::Init");
    return 1;
}

int CPendingCondition::Evaluate() {
    return 1;
}
