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

void CCameraDirector::Release() {
    RecordSeamCall("CCameraDirector::Release");
    ClearShakes();
    for (SCameraSet& set : sets) set.queuedRequests = 0;
}

void CCameraDirector::ClearShakes() {
    RecordSeamCall("CCameraDirector::ClearShakes");
    for (SCameraSet& set : sets) set.shakes = 0;
}

void CCameraDirector::FollowUnit(std::int32_t index, CUnit* unit) {
    RecordSeamCall("CCameraDirector::FollowUnit");
    if (index < 0 || index >= setCount) return;
    SCameraSet& set = sets[index];
    set.mode = 0;
    set.queuedRequests = 0;
    set.targetUnit = unit;
}
