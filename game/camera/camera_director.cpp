/*
 * Holds up to two sets of cameras and answers which camera, angle, unit or mode a player's view
 * has at the moment. The lookups go through PlayerSet, which turns a player number into a set by
 * way of the battle manager, and then choose by the set's mode; without a set they give null,
 * false, zero or kCameraModeNone. InitPlayerSets and ClearShakes instead walk the whole array, in
 * use or not. Until setCount is raised above 0, no player has a set.
 */
#include "game/camera/camera_director.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <iterator>
#include <utility>

#include "game/battle/battle_manager.h"
#include "game/battle/stage_frame_driver.h"
#include "game/data/battle_progress.h"
#include "game/data/progress_record.h"
#include "game/stage/scene_environment.h"

namespace {

constexpr float kLookAtAspect = 16.0f / 9.0f;
constexpr std::int32_t kStageFollowPresetRow = 3;

// A split two-player battle draws two views: their far distance starts shorter. Before the frame driver
// exists the battle counts as split.
bool IsSplitTwoPlayerBattle() {
    const CProgressRecord* record = GetProgressRecord();
    // Without a progress record the battle counts as not split, whatever the driver says; the
    // driver's layout matters only once the two-view flag is set.
    if (record == nullptr || (record->battle.progressFlags & kProgressFlagTwoViews) == 0) return false;
    const CStageFrameDriver* driver = GetStageFrameDriver();
    return driver == nullptr || driver->layoutInForce != 0;
}

}  // namespace

void SCameraStageShots::Reset() {
    linePoint.Reset();
    focusPoint.Reset();
    std::fill(std::begin(preset.values), std::end(preset.values), CCameraPositionSlot::kUnsetValue);
    InitCameraFollowSettings(preset.params);
    preset.words[0] = 0;
    preset.words[1] = 0;
    unitShot.Reset();
    battleShot.Reset();
    // Zeroing the whole record has to come first, since the preset row and the unset values are
    // then written over it.
    follow = {};
    follow.presetRow = kStageFollowPresetRow;
    std::fill(std::begin(follow.values), std::end(follow.values), CCameraPositionSlot::kUnsetValue);
}

CPlayerCameraSet::CPlayerCameraSet() {
    ResetRequests();
    stageShots.Reset();
}

void CPlayerCameraSet::ResetRequests() {
    for (CCameraRequest& request : requests) {
        request.setting.Reset();
        request.fillFromCamera = 0;
        request.onBone = 0;
        request.word0 = 0;
        request.playSound = 0;
        request.keyframes.Reset();
    }
}

CCameraDirector::CCameraDirector() {
    // The sets have already run their own constructors here; this puts the starting mode, priority
    // and far distance over them.
    InitPlayerSets();
}

void CCameraDirector::InitPlayerSets() {
    // Chosen once per call from the battle's state at that moment, so a later layout change does
    // not reach the sets until this runs again.
    const float far = IsSplitTwoPlayerBattle() ? kSplitFarDistance : kFarDistance;
    for (CPlayerCameraSet& set : sets) {
        set.flags = 0;
        set.activeRequest = nullptr;
        set.appliedRequest = nullptr;
        set.priority = CPlayerCameraSet::kDefaultPriority;
        set.mode = kCameraModeFollow;
        set.lastFrameMode = kCameraModeFollow;
        set.spareWords[0] = 0;
        set.spareWords[1] = 0;
        // Only the clamp's state is cleared; clampEye and clampDistance keep their values until
        // ResetPlayerCamera takes them from a camera.
        set.clampState = {};
        set.holdsPlayer = 0;
        set.blendOutEventCamera = nullptr;
        set.secondaryTargetUnit = nullptr;
        set.secondaryTargetRow = nullptr;
        for (CGameCamera* camera :
             std::initializer_list<CGameCamera*>{&set.lineCamera, &set.pathCamera, &set.eventCamera}) {
            // The two points lie 10 apart on z, so the look direction has a length from the start.
            SetupLookAtCamera(*camera, kLookAtAspect, {0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 10.0f, 1.0f});
        }
        for (CCameraRequest& request : set.requests) request = CCameraRequest();
        set.returnYawPending = 0;
        set.returnYaw = 0.0f;
        set.requestReadIndex = 0;
        // With both indices 0 the test requestReadIndex < requestCount fails, which is what makes
        // the queue empty.
        set.requestCount = 0;
        set.shakeKind = 0;
        set.shakeUseFrameStep = 0;
        set.shakeTimeLeft = 0.0f;
        set.shakeDuration = 0.0f;
        set.shakeAmplitude = 0.0f;
        set.shakePriority = -1;
        set.farStart = far;
        set.farTarget = far;
        set.farCurrent = far;
        // Start, target and current are equal and the blend is at its end, so the far distance has
        // nothing left to move towards.
        set.farBlend = 1.0f;
    }
}

const CPlayerCameraSet* CCameraDirector::PlayerSet(std::int32_t player) const {
    const CBattleManager* battle = GetBattleManager();
    // The player is checked before it is used as an index into cameraSet.
    if (battle == nullptr || !battle->IsPlayerServed(player)) return nullptr;
    const std::int32_t set = battle->cameraSet[player];
    // Both upper bounds count: setCount hides sets not in use, kMaxSets keeps the index inside the
    // array. With setCount 1, a player whose set index is 1 gets null.
    return set >= 0 && set < setCount && set < kMaxSets ? &sets[set] : nullptr;
}

CPlayerCameraSet* CCameraDirector::PlayerSet(std::int32_t player) {
    // std::as_const picks the const overload; without it this would call itself forever. Casting
    // const away is valid because this object is not const here.
    return const_cast<CPlayerCameraSet*>(std::as_const(*this).PlayerSet(player));
}

bool CCameraDirector::HasPlayerCamera(std::int32_t player) const {
    return PlayerSet(player) != nullptr;
}

CPlayerCameraSet* CCameraDirector::GetPlayerCameraSet(std::int32_t player) {
    // Takes the same checked path as the other lookups, so a set index outside the sets in use
    // gives null here too.
    return PlayerSet(player);
}

bool CCameraDirector::IsPlayerCameraMode133(std::int32_t player) const {
    const CPlayerCameraSet* set = PlayerSet(player);
    return set != nullptr && set->priority == 133;
}

CGameCamera* CCameraDirector::GetActiveCamera(std::int32_t player) {
    CPlayerCameraSet* set = PlayerSet(player);
    if (set == nullptr) return nullptr;
    // The result points into the set and fits only the present mode, so ask again after a mode
    // change.
    const ECameraMode mode = set->mode;
    if (IsMotionCameraMode(mode)) return &set->motionCamera;
    if (IsLineCameraMode(mode)) return &set->lineCamera;
    if (mode == kCameraModePath) return &set->pathCamera;
    if (IsEventCameraMode(mode)) return &set->eventCamera;
    return &set->followCamera;
}

float CCameraDirector::GetActiveYaw(std::int32_t player) const {
    const CPlayerCameraSet* set = PlayerSet(player);
    if (set == nullptr) return 0.0f;
    if (IsFollowCameraMode(set->mode)) return set->followCamera.GetYaw();
    if (IsMotionCameraMode(set->mode)) return set->motionCamera.current[0];
    // Unlike GetActiveCamera, a mode that is neither follow nor motion does not fall back to the
    // follow camera. The 0 can also be a real yaw, so it does not tell the cases apart.
    return 0.0f;
}

float CCameraDirector::GetActivePitch(std::int32_t player) const {
    const CPlayerCameraSet* set = PlayerSet(player);
    if (set == nullptr) return 0.0f;
    if (IsFollowCameraMode(set->mode)) return set->followCamera.GetPitch();
    if (IsMotionCameraMode(set->mode)) return set->motionCamera.current[2];
    return 0.0f;
}

std::int32_t CCameraDirector::GetMotionCameraShot(std::int32_t player) const {
    const CPlayerCameraSet* set = PlayerSet(player);
    return set != nullptr && IsMotionCameraMode(set->mode) ? set->motionCamera.shotIndex : 0;
}

CUnit* CCameraDirector::GetPlayerUnit(std::int32_t player) const {
    const CPlayerCameraSet* set = PlayerSet(player);
    if (set == nullptr) return nullptr;
    // The flag counts in this one mode only; the other event modes still answer with the follow
    // camera's unit.
    if (set->mode == kCameraModeTableEvent &&
        (set->eventCamera.flags & CEventCamera::kUnitIsPlayerFocus) != 0)
        return set->eventCamera.unit;
    return set->followCamera.GetFollowedUnit();
}

std::int32_t CCameraDirector::GetPlayerCameraHold(std::int32_t player) const {
    const CPlayerCameraSet* set = PlayerSet(player);
    return set != nullptr ? set->holdsPlayer : 0;
}

ECameraMode CCameraDirector::GetMode(std::int32_t player) const {
    const CPlayerCameraSet* set = PlayerSet(player);
    return set != nullptr ? set->mode : kCameraModeNone;
}

bool CCameraDirector::IsInEventMode() const {
    const ECameraMode mode = GetMode(0);
    return mode == kCameraModeTableFollow || mode == kCameraModeTableEvent;
}

bool CCameraDirector::IsStageFocusActive(std::int32_t player) const {
    const CPlayerCameraSet* set = PlayerSet(player);
    return set != nullptr && set->mode == kCameraModeStageFocus && (set->flags & kFlagSpecial) != 0;
}

bool CCameraDirector::IsPlayerFreeCamera(std::int32_t player) const {
    const CPlayerCameraSet* set = PlayerSet(player);
    return set != nullptr && set->mode != kCameraModePath && set->mode != kCameraModeSettingEvent;
}

void CCameraDirector::ResetPlayerCamera(std::int32_t player) {
    CGameCamera* camera = GetActiveCamera(player);
    if (camera == nullptr) return;
    // A camera was found, so the same lookup cannot give null here.
    CPlayerCameraSet& set = *PlayerSet(player);
    const zuno::S_CAMERA& c = camera->camera;
    // Only the blend is zeroed; the other clamp fields stay as they are, whereas ClearClampState
    // zeroes them all.
    set.clampState.clampBlend = 0.0f;
    set.clampEye = c.eye;
    const float dx = c.target.x - c.eye.x;
    const float dy = c.target.y - c.eye.y;
    const float dz = c.target.z - c.eye.z;
    // The straight distance from eye to target: offsets of 3, 4 and 0 give 5.
    set.clampDistance = std::sqrt(dx * dx + dy * dy + dz * dz);
}

void CCameraDirector::ClearClampState(std::int32_t player) {
    CPlayerCameraSet* set = PlayerSet(player);
    if (set != nullptr) set->clampState = {};
}

void CCameraDirector::ClearShakes() {
    for (CPlayerCameraSet& set : sets) {
        set.shakeKind = 0;
        set.shakeUseFrameStep = 0;
        set.shakeTimeLeft = 0.0f;
        set.shakeDuration = 0.0f;
        set.shakeAmplitude = 0.0f;
        // Priorities of 0 and up all lie above -1, so a finished shake leaves nothing that
        // outranks them.
        set.shakePriority = -1;
    }
}
