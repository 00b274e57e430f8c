#include "game/camera/follow_camera.h"

#include "game/seams/seam_log.h"

void CFollowCamera::AttachToUnit(float aspect, CUnit* target) {
    RecordSeamCall("CFollowCamera::AttachToUnit");
    unit = target;
    aspectRatio = aspect;
}
