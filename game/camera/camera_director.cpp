#include "game/camera/camera_director.h"

#include <cmath>
#include <utility>

#include "game/battle/battle_manager.h"
#include "game/seams/seam_log.h"

void CCameraDirector::StartFocusCamera(std::int32_t /*view*/, const SFocusCameraRequest& request,
                                       std::int32_t /*blend*/, std::int32_t priority) {
    RecordSeamCall("CCameraDirector::StartFocusCamera");
    if (priority < focusPriority) return;
    focus = request;
    focusPriority = priority;
    ++focusStarts;
}

int CCameraDirector::StartStageCamera(std::int32_t player, const SStageCameraRequest& request,
                                      std::int32_t priority) {
    RecordSeamCall("CCameraDirector::StartStageCamera");
    if (priority < stagePriority) return 0;
    stageRequest = request;
    stagePlayer = player;
    stagePriority = priority;
    ++stageStarts;
    return 1;
}

int CCameraDirector::StartLineCamera(std::int32_t player, const SLineCameraRequest& request,
                                     std::int32_t priority) {
    RecordSeamCall("CCameraDirector::StartLineCamera");
    if (priority < stagePriority) return 0;
    lineRequest = request;
    linePlayer = player;
    stagePriority = priority;
    ++lineStarts;
    return 1;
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

const SCameraSet* CCameraDirector::PlayerSet(std::int32_t player) const {
    const CBattleManager* battle = GetBattleManager();
    if (battle == nullptr || !battle->IsPlayerServed(player)) return nullptr;
    const std::int32_t set = battle->cameraSet[player];
    return set >= 0 && set < setCount ? &sets[set] : nullptr;
}

CUnit* CCameraDirector::GetPlayerUnit(std::int32_t player) const {
    const SCameraSet* set = PlayerSet(player);
    if (set == nullptr) return nullptr;
    if (set->mode == 13 && (set->flags & kFlagSpecial) != 0) return set->specialTarget;
    if (set->lockOn != 0) return set->lockedUnit;
    return set->targetUnit != nullptr ? set->targetUnit : set->focusUnit;
}

std::int32_t CCameraDirector::GetPlayerCameraHold(std::int32_t player) const {
    const SCameraSet* set = PlayerSet(player);
    return set != nullptr ? set->holdWord : 0;
}

std::int32_t CCameraDirector::GetMode(std::int32_t player) const {
    const SCameraSet* set = PlayerSet(player);
    return set != nullptr ? set->mode : kNoCameraMode;
}

bool CCameraDirector::IsPlayerInFocusMode(std::int32_t player) const {
    const SCameraSet* set = PlayerSet(player);
    return set != nullptr && set->mode == 9 && (set->flags & kFlagSpecial) != 0;
}

bool CCameraDirector::IsPlayerFreeCamera(std::int32_t player) const {
    const SCameraSet* set = PlayerSet(player);
    return set != nullptr && set->mode != 10 && set->mode != 11;
}

SCameraSet* CCameraDirector::PlayerSet(std::int32_t player) {
    return const_cast<SCameraSet*>(std::as_const(*this).PlayerSet(player));
}

void CCameraDirector::ResetPlayerCamera(std::int32_t player) {
    SCameraSet* set = PlayerSet(player);
    if (set == nullptr) return;
    zuno::S_CAMERA& camera = set->gameCamera.camera;
    camera.eye = set->defaultEye;
    camera.target = set->defaultTarget;
    camera.viewDirty = 1;
    set->blendWord = 0;
    const float dx = camera.target.x - camera.eye.x;
    const float dy = camera.target.y - camera.eye.y;
    const float dz = camera.target.z - camera.eye.z;
    set->distance = std::sqrt(dx * dx + dy * dy + dz * dz);
}

void CCameraDirector::StepInput(std::int32_t index, std::int32_t player, float) {
    RecordSeamCall("CCameraDirector::StepInput");
    if (index < 0 || index >= setCount) return;
    ++sets[index].inputSteps;
    sets[index].lastPlayer = player;
}

void CCameraDirector::UpdateCamera(std::int32_t index, std::int32_t player, float, float, void*) {
    RecordSeamCall("CCameraDirector::UpdateCamera");
    if (index < 0 || index >= setCount) return;
    ++sets[index].cameraUpdates;
    sets[index].lastPlayer = player;
}

SCameraSet* CCameraDirector::GetPlayerCameraSet(std::int32_t player) {
    return PlayerSet(player);
}

void CCameraDirector::ResetPlayerCameras(std::int32_t player, CUnit* /*unit*/, float aspect, void* /*context*/) {
    RecordSeamCall("CCameraDirector::ResetPlayerCameras");
    SCameraSet* set = PlayerSet(player);
    if (set == nullptr) return;
    set->aspect = aspect;
    ResetPlayerCamera(player);
}

void CCameraDirector::BindPlayerUnit(std::int32_t player, CUnit* unit, std::int32_t /*snap*/) {
    RecordSeamCall("CCameraDirector::BindPlayerUnit");
    SCameraSet* set = PlayerSet(player);
    if (set != nullptr) set->targetUnit = unit;
}

bool CCameraDirector::HasPlayerCamera(std::int32_t player) const {
    return PlayerSet(player) != nullptr;
}

void CCameraDirector::PostCameraRequest(std::int32_t player, const SCameraRequest& request, std::int32_t id) {
    RecordSeamCall("CCameraDirector::PostCameraRequest");
    SCameraSet* set = PlayerSet(player);
    if (set == nullptr) return;
    set->postedRequest = request;
    set->postedRequestId = id;
    ++set->postedRequests;
}
