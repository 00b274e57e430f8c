#include "game/camera/camera_director.h"

#include "game/seams/seam_log.h"

void CCameraDirector::StartFocusCamera(std::int32_t /*view*/, const SFocusCameraRequest& request,
                                       std::int32_t /*blend*/, std::int32_t priority) {
    RecordSeamCall("CCameraDirector::StartFocusCamera");
    if (priority < focusPriority) return;
    focus = request;
    focusPriority = priority;
    ++focusStarts;
}
