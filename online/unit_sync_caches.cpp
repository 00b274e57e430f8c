/*
 * Records each call by name in the seam log and returns 0, leaving the controller it is given
 * unread.
 */
#include "online/unit_sync_caches.h"

#include "game/seams/seam_log.h"

std::int32_t UpdateMotionCache(CUnitController*) {
    RecordSeamCall("UpdateMotionCache");
    return 0;
}

std::int32_t ApplyReceivedMotion(CUnitController*) {
    RecordSeamCall("ApplyReceivedMotion");
    return 0;
}

std::int32_t ApplyReceivedMove(CUnitController*) {
    RecordSeamCall("ApplyReceivedMove");
    return 0;
}
