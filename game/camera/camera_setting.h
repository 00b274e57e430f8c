// The records in which callers ask for cameras: a camera pose, a pose with a time, the setting that plays a
// camera motion against a unit, and a path of up to 8 keyframes. Callers fill them, the cameras read them;
// a field left unset keeps the reader's own value.
#pragma once

#include <cstdint>

#include "math/math_types.h"

namespace zuno {
class CCamera;
class CMotionData;
}  // namespace zuno
class CFollowCamera;
class CUnit;

// A camera pose: where the eye is and what it looks at, with the angles and distances beside them.
struct CCameraPositionSlot {
    // A coordinate-like value not given, and a far or near distance not given. The fills take a value that is
    // not finite for not given too.
    static constexpr float kUnsetValue = 100000.0f;
    static constexpr float kUnsetDistance = -1.0f;

    CCameraPositionSlot() { Reset(); }
    // Eye and target zero; roll, extra value and field of view unset; far and near unset.
    void Reset();
    // The camera's eye and target; its roll, extra value, field of view, far and near only where unset here.
    void FillFromCamera(const zuno::CCamera& camera);
    // The unset roll, extra value and field of view from the follow camera's present preset row, the unset
    // far and near from the follow camera.
    void FillFromFollowPreset(const CFollowCamera& followCamera);
    // All thirteen words equal, bit for bit as the game compares them.
    static bool Equals(const CCameraPositionSlot& a, const CCameraPositionSlot& b);

    zuno::S_VECTOR4 eye;
    zuno::S_VECTOR4 target;
    float roll;
    float extraValue;
    float fov;
    float farZ;
    float nearZ;
};

// A pose with a time in seconds; as a blend-out key, a time above 0 is the length of the closing blend.
struct CCameraPositionKey : CCameraPositionSlot {
    // The pose unset and the time 0.
    void Reset();

    float time = 0.0f;
};

// Which camera motion to play, against which unit or frame, with which switches.
struct CCameraSetting {
    // The defaults: nothing to play, the whole length, near 16, far 45000, aspect 16:9, speed 1, following
    // the unit with the first-frame limit and its ground position.
    CCameraSetting() { Reset(); }
    void Reset();

    CCameraPositionKey endBlend;
    // The frame the motion plays in when no unit is given (row vectors, translation in the fourth row).
    zuno::S_MATRIX44 placement;
    const zuno::CMotionData* motion;
    // Below 0: the motion's whole length; past the length: cut to it.
    float endTime;
    // Below 0: play; otherwise the camera stays at this frame.
    float fixedFrame;
    float speed;
    float nearZ;
    float farZ;
    float aspect;
    CUnit* unit;
    // -1: the unit's own position.
    std::int32_t boneIndex;
    std::int32_t followUnit;
    std::int32_t instantReturn;
    std::int32_t relativeToMotionStart;
    std::int32_t option8;
    std::int32_t holdAtEnd;
    std::int32_t holdFirstFrame;
    std::int32_t holdTwoFrames;
    std::int32_t limitFrameMove;
    std::int32_t useGroundPosition;
    std::int32_t useMainFacing;
    std::int32_t keepAboveGround;
    std::int32_t useUnscaledTime;
    std::int32_t behindCheck;
    std::int32_t unitIsPlayerFocus;
    std::int32_t scaleHeightByUnitSize;
    std::int32_t addUnitHeight;
};

// One segment of a camera path: from one shot to another over `duration`, then kept for `hold` seconds.
struct CCameraKeyframe {
    // Both shots unset; duration, hold and kind 0.
    void Reset();

    CCameraPositionSlot from;
    CCameraPositionSlot to;
    float duration = 0.0f;
    float hold = 0.0f;
    // How the segment moves, 0 to 7.
    std::int32_t kind = 0;
};

struct CCameraKeyframeSet {
    static constexpr std::int32_t kMaxKeys = 8;

    CCameraKeyframeSet() { Reset(); }
    // Every key reset; one key in use, the three switches 0.
    void Reset();
    // The path camera's clear: every key's two shots unset (their timing and kind stay), the count and the
    // instant return 0.
    void ClearForPath();

    CCameraKeyframe keys[kMaxKeys];
    std::int32_t count;
    // The first key starts from the view shown when the path starts.
    std::int32_t startFromView;
    std::int32_t playSound;
    std::int32_t instantReturn;
};
