/*
 * Puts the camera records into their unset state and fills the gaps from a live camera. Reset
 * writes the marks kUnsetValue and kUnsetDistance, and the two fills look for those same marks, so
 * a finite value the caller has set survives them. A scalar added to the pose needs its line in
 * Reset and in both fills.
 */
#include "game/camera/camera_setting.h"

#include <cmath>
#include <cstring>

#include "engine/scene/camera.h"
#include "game/camera/follow_camera.h"

namespace {

// A value that is not finite counts as not given: played as given it would carry its NaN into the camera.
bool IsUnsetValue(float value) {
    return !std::isfinite(value) || value == CCameraPositionSlot::kUnsetValue;
}

bool IsUnsetDistance(float value) {
    return !std::isfinite(value) || value == CCameraPositionSlot::kUnsetDistance;
}

}  // namespace

void CCameraPositionSlot::Reset() {
    eye = {};
    target = {};
    roll = kUnsetValue;
    extraValue = kUnsetValue;
    fov = kUnsetValue;
    farZ = kUnsetDistance;
    nearZ = kUnsetDistance;
}

// Eye and target have no unset mark, so they are overwritten even when the caller set them. A fov
// of 0.8 stays, while a roll of 100000 becomes the camera's.
void CCameraPositionSlot::FillFromCamera(const zuno::CCamera& source) {
    const zuno::S_CAMERA& c = source.camera;
    eye = c.eye;
    target = c.target;
    if (IsUnsetValue(roll)) roll = c.roll;
    if (IsUnsetValue(extraValue)) extraValue = c.extraValue;
    if (IsUnsetValue(fov)) fov = c.fieldOfView;
    if (IsUnsetDistance(farZ)) farZ = c.farClip;
    if (IsUnsetDistance(nearZ)) nearZ = c.nearClip;
}

// Eye and target stay as they are, unlike in FillFromCamera.
void CCameraPositionSlot::FillFromFollowPreset(const CFollowCamera& followCamera) {
    const float* preset = followCamera.presets[followCamera.presetIndex];
    if (IsUnsetValue(roll)) roll = preset[CFollowCamera::kRoll];
    if (IsUnsetValue(extraValue)) extraValue = preset[CFollowCamera::kExtra];
    if (IsUnsetValue(fov)) fov = preset[CFollowCamera::kFov];
    if (IsUnsetDistance(farZ)) farZ = followCamera.camera.farClip;
    if (IsUnsetDistance(nearZ)) nearZ = followCamera.camera.nearClip;
}

bool CCameraPositionSlot::Equals(const CCameraPositionSlot& a, const CCameraPositionSlot& b) {
    // Two vectors of 4 floats and 5 single floats make 13 words with no padding, so memcmp sees
    // values only.
    static_assert(sizeof(CCameraPositionSlot) == 13 * 4);
    // Compared as bits, 0.0 and -0.0 differ, while two NaNs with the same bits match.
    return std::memcmp(&a, &b, sizeof(CCameraPositionSlot)) == 0;
}

void CCameraPositionKey::Reset() {
    CCameraPositionSlot::Reset();
    time = 0.0f;
}

void CCameraSetting::Reset() {
    endBlend.Reset();
    placement = {};
    motion = nullptr;
    endTime = -1.0f;
    fixedFrame = -1.0f;
    speed = 1.0f;
    nearZ = 16.0f;
    farZ = 45000.0f;
    aspect = 16.0f / 9.0f;
    unit = nullptr;
    boneIndex = -1;
    followUnit = 1;
    instantReturn = 0;
    relativeToMotionStart = 0;
    option8 = 0;
    holdAtEnd = 0;
    holdFirstFrame = 0;
    holdTwoFrames = 0;
    limitFrameMove = 1;
    useGroundPosition = 1;
    useMainFacing = 0;
    keepAboveGround = 0;
    useUnscaledTime = 0;
    behindCheck = 0;
    unitIsPlayerFocus = 0;
    scaleHeightByUnitSize = 0;
    addUnitHeight = 0;
}

void CCameraKeyframe::Reset() {
    from.Reset();
    to.Reset();
    duration = 0.0f;
    hold = 0.0f;
    kind = 0;
}

void CCameraKeyframeSet::Reset() {
    for (CCameraKeyframe& key : keys) key.Reset();
    count = 1;
    startFromView = 0;
    playSound = 0;
    instantReturn = 0;
}

// startFromView and playSound keep their values too. The count becomes 0, where Reset leaves 1.
void CCameraKeyframeSet::ClearForPath() {
    for (CCameraKeyframe& key : keys) {
        key.from.Reset();
        key.to.Reset();
    }
    count = 0;
    instantReturn = 0;
}
