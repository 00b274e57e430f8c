#include "game/camera/motion_camera.h"

#include "game/seams/seam_log.h"

void CMotionCamera::Setup(float aspect, CUnit* target) {
    RecordSeamCall("CMotionCamera::Setup");
    unit = target;
    aspectRatio = aspect;
}

void CMotionCamera::ClearTarget() {
    RecordSeamCall("CMotionCamera::ClearTarget");
    if (locked == 0) unit = nullptr;
}
