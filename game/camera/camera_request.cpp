/*
 * Resolves which unit a camera request aims at.
 */
#include "game/camera/camera_request.h"

CUnit* CCameraRequest::GetTargetUnit() const {
    if ((flags & kFlagSpecialTarget) != 0 && specialTarget != nullptr) return specialTarget;
    // Null if both are unset.
    return lockedUnit != nullptr ? lockedUnit : targetUnit;
}
