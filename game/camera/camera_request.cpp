#include "game/camera/camera_request.h"

#include "game/seams/seam_log.h"

CUnit* CCameraRequest::GetTargetUnit() const {
    RecordSeamCall("CCameraRequest::GetTargetUnit");
    if ((flags & kFlagSpecialTarget) != 0 && specialTarget != nullptr) return specialTarget;
    return lockedUnit != nullptr ? lockedUnit : targetUnit;
}
