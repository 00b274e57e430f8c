// The motion camera of the unit shots and battle camera motions: its presets made from the unit's character,
// its rows of follow parameters, how a shot is loaded from a preset and a pose, its target, and where a
// battle camera motion puts the eye to frame two units. The unit shot record the camera set keeps beside it.
#pragma once

#include <cstdint>

#include "math/math_types.h"
#include "game/camera/camera_setting.h"
#include "game/camera/game_camera.h"

class CUnit;
class CFollowCameraStage;

inline constexpr int kMotionCameraValueCount = 9;
inline constexpr int kMotionCameraParamCount = 12;
inline constexpr int kMotionCameraRows = 6;

// A unit shot or battle motion shot as the camera set keeps it, to recognise a repeated request.
struct CUnitMotionShot {
    static constexpr std::int32_t kDefaultPriority = 128;

    // All zero but the values (unset), the bone (-1) and the priority (128).
    void Reset();

    // The unit a unit shot looks at, or the partner of a battle camera motion.
    CUnit* unit;
    std::int32_t words[3];
    std::int32_t kind;
    // 1 when the unit is taller than 350.
    std::int32_t tall;
    // Camera values, 100000.0 where not given.
    float values[kMotionCameraValueCount];
    std::int32_t boneIndex;
    // The blend time; a battle camera motion's duration.
    float blendTime;
    std::int32_t extraWords[3];
    std::int32_t useStraightLine;
    std::int32_t usePartnerDirection;
    std::int32_t priority;
};

class CMotionCamera : public CGameCamera {
public:
    // flags.
    static constexpr std::uint8_t kBlending = 0x1;
    static constexpr std::uint8_t kLookedAround = 0x2;
    static constexpr std::uint8_t kLockedTarget = 0x4;
    static constexpr std::uint8_t kLockedOption = 0x8;
    static constexpr std::uint8_t kBattleEyePlaced = 0x10;
    static constexpr std::uint8_t kShotLoaded = 0x20;
    // shotIndex of a battle camera motion.
    static constexpr std::int32_t kBattleMotionShot = 5;

    // No unit; every camera value and preset unset; every parameter row the follow camera's constructed
    // column.
    CMotionCamera();

    // Resets the camera for the unit at the view's aspect ratio and makes its presets.
    void Setup(float aspect, CUnit* owner);
    // Presets 0 to 4 from the unit's camera distance and height; the parameter rows stay.
    void SetUnitPresets(const CUnit* owner);
    // Loads preset `index` with the given values over it, takes the pose into the engine camera and measures
    // yaw, pitch and distance from the pose's eye and target.
    void SetShot(const float* values, const CCameraPositionSlot& pose, std::int32_t index);
    void SetTarget(CUnit* newTarget, const float* values, const CCameraPositionSlot& pose, std::int32_t index,
                   std::int32_t value);
    // A timed shot whose target stays until its duration ran out; `option` is kept as kLockedOption.
    void SetLockedTarget(CUnit* newTarget, const float* values, const CCameraPositionSlot& pose,
                         std::int32_t index, float shotDuration, std::int32_t option);
    // Drops the target unless a timed shot holds it.
    void ClearTarget();
    bool IsPlaying() const;
    // Frames the unit and the partner from an eye found beside them; 1 when a clear position was found.
    int StartBattleMotion(float motionDuration, CUnit* newPartner, const CCameraPositionSlot& pose,
                          std::int32_t useStraightLine, std::int32_t usePartnerDirection);
    // The eye, in the ground plane, from which a and b both fit in the view on the side of the hint, `margin`
    // further out. 1 when the result is a valid point.
    int PlaceForTwoUnits(zuno::S_VECTOR4* out, const zuno::S_VECTOR4& a, const zuno::S_VECTOR4& b,
                         const zuno::S_VECTOR4& hint, float placeMargin) const;
    // Each given value (not 100000.0) goes into the current state.
    void SetValues(const float* values);
    // Whether the pair framed is two units that are not linked and not excluded from pair framing.
    bool FramesUnrelatedPair() const;

    // One frame of the unit shot (shots 0 to 4) or the battle camera motion (shot 5), `step` seconds.
    void Update(float step);
    // Whether the shot may go on: a unit shot's target (or a battle motion's partner) is still in the battle.
    // A lost target is dropped and clears the mission's focus of the unit's player; a lost partner ends the
    // motion.
    bool HasValidTarget();
    // The unit shot: the camera stays by the unit and turns to keep the target in the picture. Also run with
    // step 0 when a unit shot is resumed.
    void StepShot(float step);
    // The battle camera motion: the look point slides from the pair's middle toward the partner and the eye
    // stays on the circle that frames both, keeping its last good placement.
    void StepBattleMotion();
    // The right stick of the pad slot turns the view around the unit shot, within limits that widen as the
    // target comes closer.
    void HandleLookInput(float step, std::int32_t pad);

    // 0 to 4 the preset in use, 5 a battle camera motion.
    std::int32_t shotIndex = 0;
    std::uint8_t flags = 0;
    CUnit* unit = nullptr;
    CUnit* target = nullptr;
    CUnit* partner = nullptr;
    zuno::S_VECTOR4 targetPosition = {};
    // The battle camera motion's look-at point and eye.
    zuno::S_VECTOR4 lookPoint = {};
    zuno::S_VECTOR4 eyePoint = {};
    // The view-projection the unit shot saved for its next frame.
    zuno::S_MATRIX44 savedViewProjection = {};
    // -1 after ClearTarget.
    std::int32_t targetValue = 0;
    float pitchLookOffset = 0.0f;
    float yawLookOffset = 0.0f;
    float heightPitchOffset = 0.0f;
    float targetWeight = 1.0f;
    float unitScale = 1.0f;
    float blendTime = 0.0f;
    float offCentreTime = 0.0f;
    // The timed shot's clock and end.
    float elapsed = 0.0f;
    float duration = 0.0f;
    float margin = 0.0f;
    // Channels as the follow camera's: yaw, distance, pitch, three look-at offsets, roll, extra value, field
    // of view.
    float current[kMotionCameraValueCount];
    float start[kMotionCameraValueCount];
    float targetValues[kMotionCameraValueCount];
    float presets[kMotionCameraRows][kMotionCameraValueCount];
    float params[kMotionCameraParamCount];
    float paramRows[kMotionCameraRows][kMotionCameraParamCount];
    // Where the stage queries go.
    const CFollowCameraStage* stage = nullptr;

private:
    // Turns the eye around the target by the shot's angles and saves the view-projection for the next frame.
    void ApplyRotation();
    // The pose's roll, extra value, field of view, far and near, where given, into the engine camera.
    void TakePoseValues(const CCameraPositionSlot& pose);
    // Places eyePoint; false when no valid eye was found.
    bool PlaceEye(const zuno::S_VECTOR4& a, const zuno::S_VECTOR4& b, const zuno::S_VECTOR4& hint);
};
