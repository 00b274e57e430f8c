// The path camera: flies a view through up to 8 keyframe segments (eased blends, constant-speed flights
// or arcs around a target), and the aim form of a camera pose that it shares with the line camera.
#pragma once

#include <cstdint>

#include "math/math_types.h"
#include "game/camera/camera_setting.h"
#include "game/camera/game_camera.h"

// Wraps an angle into (-pi, pi] by one step of 2 pi.
float WrapCameraAngle(float angle);
// The view direction of a pitch (positive looks down) and a yaw (0 looks along +z):
// (sin yaw cos pitch, -sin pitch, cos yaw cos pitch).
zuno::S_VECTOR4 CameraAimDirection(float pitch, float yaw);

// A camera pose as an eye with a distance, pitch and yaw. In the end shot of a move the yaw holds the change
// from the start shot, and the blending moves put the aim direction (0, 0, 1, 0) into the target words.
struct CCameraAimShot {
    zuno::S_VECTOR4 eye;
    zuno::S_VECTOR4 target;
    float distance;
    float pitch;
    float yaw;
    float roll;
    float extraValue;
    float fov;
    float farZ;
    float nearZ;

    // Eye, distance, pitch, yaw and the slot's roll, extra value, field of view, far and near; the target
    // is not written. A vertical view keeps the yaw it had, and an eye on the target keeps pitch and yaw.
    void FromSlot(const CCameraPositionSlot& slot);
    // The view at weight w from `start` to `end`: the eye along its line by w, the other values by w clamped
    // to 0..1, the yaw by end's yaw change, and the target `distance` ahead of the eye along the pitch and
    // yaw.
    static CCameraAimShot Blend(const CCameraAimShot& start, const CCameraAimShot& end, float w);
};

class CPathCamera : public CGameCamera {
public:
    static constexpr std::int32_t kMaxKeyframes = 8;
    static constexpr std::int32_t kPhasePlaying = 1;
    static constexpr std::int32_t kPhaseIdle = 2;

    CPathCamera();

    // Plays the keyframes from the first: the camera is put on its start pose and its matrices rebuilt.
    // Returns 1.
    int Start(const CCameraKeyframeSet& path);
    // One frame of the playing path; `step` in seconds.
    void Step(float step);
    // The last segment's move and hold are over, or the path was ended.
    bool IsFinished() const;

    // The path: its keyframes, their count and the instant-return word.
    CCameraKeyframeSet setup;
    CCameraAimShot startShot = {};
    CCameraAimShot endShot = {};
    float duration = 0.0f;
    float clock = 0.0f;
    float holdTime = 0.0f;
    // The eye's measured speed in units per second, for the constant-speed segments.
    float speed = 0.0f;
    // 1 ends the present segment and the path.
    std::int32_t finished = 0;
    std::int32_t instantReturn = 0;
    std::int32_t phase = kPhaseIdle;
    std::int32_t currentKeyframe = 0;

private:
    void SetupSegment(std::int32_t index);
    std::int32_t SegmentKind() const;
    // The view of the present segment at the present clock.
    CCameraAimShot Evaluate();
    CCameraAimShot Fly(float minimumSpeed) const;
    CCameraAimShot Arc(bool clockwise) const;
    // The camera as it stands, for a segment that computes no view.
    CCameraAimShot PresentView() const;
};
