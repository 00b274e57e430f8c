// The player's battle camera: it orbits the followed unit at the distance, pitch and yaw of a nine-channel
// camera state, keeps its look-at point inside a dead-zone box around the unit and moves every value toward
// its target with a damped approach. Steering (automatic turning, slope pitch, stick, recentre), scripted
// shots, preset changes and blends run on the same state.
#pragma once

#include <cstdint>

#include "math/math_types.h"
#include "game/camera/game_camera.h"

class CUnit;
struct CCameraTableRow;

inline constexpr int kCameraPoseValueCount = 9;
inline constexpr int kCameraFollowSettingCount = 12;
// A preset channel value not set.
inline constexpr float kCameraValueUnset = 100000.0f;

// The defaults of a follow-settings record: dead-zone box 32 x 24 x 32, pitch from -5 to 45 degrees, the
// approach rates and the target-motion coefficient.
void InitCameraFollowSettings(float* settings);

// One damped approach step of a value c toward its target t over dt seconds, with p the target of the previous
// step: c - rate dt (c - t) + k dt^2 (p - t), never passing t; a gap below 1.1920929e-05 snaps to t.
float ApproachFollowValue(float c, float t, float p, float dt, float rate, float k);

// What the follow camera asks of the stage. The battle's answers come from the loaded stage; tests and
// benchmarks hand in their own.
class CFollowCameraStage {
public:
    virtual ~CFollowCameraStage() = default;
    // Without a stage the slope pitch and the end-distance check do nothing.
    virtual bool HasStage() const;
    // The ground height under the point's x and z.
    virtual float GetGroundHeight(const zuno::S_VECTOR4& point) const;
    // Whether the point lies in a blocked cell of the stage's grid (half cells by their diagonal).
    virtual bool IsBlocked(const zuno::S_VECTOR4& point) const;
    // Whether a sphere of the radius moved from `from` to `to` hits the stage; *hit gets where.
    virtual bool TestSegment(const zuno::S_VECTOR4& from, const zuno::S_VECTOR4& to, float radius,
                             zuno::S_VECTOR4* hit) const;
};
// The loaded stage's answers.
const CFollowCameraStage* GetBattleFollowCameraStage();

// The switches of a follow shot.
struct SFollowShotSwitches {
    std::uint8_t snapAtEnd = 0;
    std::uint8_t faceUnitAtEnd = 0;
    std::uint8_t keepAfterEnd = 0;
    std::uint8_t blendTargetsAtEnd = 0;
    std::uint8_t lockCamera = 0;
    std::uint8_t relativeYaw = 0;
};

class CFollowCamera : public CGameCamera {
public:
    // Channels of the camera state.
    static constexpr int kYaw = 0;
    static constexpr int kDistance = 1;
    static constexpr int kPitch = 2;
    static constexpr int kRight = 3;
    static constexpr int kHeight = 4;
    static constexpr int kForward = 5;
    static constexpr int kRoll = 6;
    static constexpr int kExtra = 7;
    static constexpr int kFov = 8;

    // flags.
    static constexpr std::uint32_t kFlagVerticalNotInverted = 0x1;
    static constexpr std::uint32_t kFlagHorizontalNotInverted = 0x2;
    static constexpr std::uint32_t kFlagStickAccepted = 0x4;
    static constexpr std::uint32_t kFlagRecentreAllowed = 0x8;
    static constexpr std::uint32_t kFlagTighten = 0x10;
    static constexpr std::uint32_t kFlagRecentreAsked = 0x20;
    static constexpr std::uint32_t kFlagAutoTurned = 0x40;
    static constexpr std::uint32_t kFlagYawRotated = 0x80;
    static constexpr std::uint32_t kFlagStickMoved = 0x100;
    static constexpr std::uint32_t kFlagPlaceDirectly = 0x200;
    static constexpr std::uint32_t kFlagSnapPresets = 0x400;
    static constexpr std::uint32_t kFlagKeepPresetYaw = 0x800;
    static constexpr std::uint32_t kFlagKeepPresetPitch = 0x1000;
    static constexpr std::uint32_t kFlagReloadPreset = 0x2000;
    static constexpr std::uint32_t kFlagPresetReloaded = 0x4000;
    static constexpr std::uint32_t kFlagRecentring = 0x8000;
    static constexpr std::uint32_t kFlagOverrideParams = 0x10000;
    static constexpr std::uint32_t kFlagRecentreDefaultRate = 0x40000;
    static constexpr std::uint32_t kFlagFrozen = 0x100000;
    static constexpr std::uint32_t kFlagHeldTurn = 0x200000;
    static constexpr std::uint32_t kFlagHeldTurnPushed = 0x400000;

    // Both parameter rows, params and overrideParams at the defaults; every preset, state and blend value
    // unset; no unit, no shot, no blend.
    CFollowCamera();

    // Attaches the camera to the unit at the view's aspect ratio: the unit's presets, the state on them, the
    // camera snapped behind the unit. `context` is the battle's frame context, kept for others.
    void AttachToUnit(float aspect, CUnit* target, void* frameContext = nullptr);
    // Both parameter rows to the attached column; both preset rows from the unit's camera distance and height.
    void SetUnitPresets(const CUnit* target);
    // One frame of dt seconds; `playerSlot` is the player's settings slot. Nothing without a followed unit.
    void Update(float dt, std::int32_t playerSlot);
    // Places the camera at once where the state puts it.
    void SnapToUnit();

    // The shot's unit while a shot runs with one, else overrideUnit when set, else unit.
    CUnit* GetFollowedUnit() const;
    // The followed unit's facing as a yaw (its alternate facing while its camera state word says so).
    float GetUnitFacing() const;
    // The yaw the camera looks along now.
    float GetViewYaw() const;

    // Blended channel values.
    float GetYaw() const;
    float GetPitch() const;
    float GetDistance() const;
    float GetRightOffset() const;
    float GetBlendedChannel(int channel) const;

    void LoadPresetRow(bool snap);
    void CopyParams();
    void ResetLookTarget();
    void SetYawTarget(float yaw, bool snap);

    // The look-at point of the followed unit, with or without the offsets of the camera state.
    zuno::S_VECTOR4 GetAnchor(bool withOffsets) const;
    // The desired look-at point: `last` moved just enough that `anchor` lies inside the box (half-sizes to
    // the right, up and forward of the camera's horizontal view) around it.
    zuno::S_VECTOR4 ApplyDeadZone(const zuno::S_VECTOR4& anchor, const zuno::S_VECTOR4& last,
                                  const float* box) const;

    // Steering.
    void RefreshParams();
    void AutoTurn(float moved, float dt);
    void SlopePitch(float moved, float dt);
    void ApplyStick(float dt, std::int32_t pad);
    void Recentre();

    // Shots, presets and blends.
    int StartFollowShot(const CCameraTableRow& row);
    int StartShot(float duration, const float* start, const float* end, float hold, float returnTime,
                  const SFollowShotSwitches& switches, bool snapLookAt, bool followUnit);
    int StepShot(float dt);
    bool IsShotFinished() const;
    void ResetShot();
    void ApplyPreset();
    void CheckPresetIndex();
    void SetPresetValues(bool snap, bool yawFromFacing, bool absolutePresetYaw, bool zeroPitch);
    // Each of the nine values that is unset or not finite takes the present preset row's.
    void FillUnsetFromPreset(float* values) const;
    void SetOverrideParams(const float* row);
    void ResetForRequest();
    void TakeOverCamera(float* out, const zuno::CCamera& source);
    void BeginPoseBlend(float fov, const zuno::S_VECTOR4& atTarget, const zuno::S_VECTOR4& atEye, float roll,
                        float extra, float duration);
    void BeginValueBlend(const float* values, const zuno::S_VECTOR4& atTarget, const zuno::S_VECTOR4& atEye,
                         float duration);
    void ApplyPoseBlend(float dt);
    void CaptureValues(float* out) const;

    // A camera request: preset row 1 becomes the pose (nine channel values) and parameter row 1 the
    // settings, and the camera turns to them at its next update, snapping when `instant` is set; the two
    // switches keep the preset's yaw and pitch against the stick.
    void SetStagePreset(const float* pose, const float* settings, std::int32_t keepYaw, std::int32_t keepPitch,
                        std::int32_t instant);

    // The pose the camera had when a pose blend began.
    zuno::S_VECTOR4 captureTarget = {};
    zuno::S_VECTOR4 captureEye = {};
    float captureFov = 0.0f;
    float captureRoll = 0.0f;
    float captureExtra = 0.0f;
    // Channel values a value blend starts from.
    float blendFrom[kCameraPoseValueCount];
    float blendDuration = 0.0f;
    float blendRemaining = -1.0f;
    // 1: the running blend mixes from blendFrom; 0: from the captured pose.
    std::int32_t blendFromValues = 0;

    // The scripted shot.
    float shotStart[kCameraPoseValueCount] = {};
    float shotEnd[kCameraPoseValueCount] = {};
    float shotDuration = 0.0f;
    float shotElapsed = 0.0f;
    float shotHold = 0.0f;
    float shotReturnTime = 0.0f;
    float savedPitch = 0.0f;
    CUnit* shotUnit = nullptr;
    std::uint8_t snapAtEnd = 0;
    std::uint8_t faceUnitAtEnd = 0;
    std::uint8_t keepAfterEnd = 0;
    std::uint8_t blendTargetsAtEnd = 0;
    std::uint8_t lockCamera = 0;
    std::uint8_t yawTakenOver = 0;
    std::uint8_t pitchTakenOver = 0;
    std::uint8_t shotActive = 0;
    std::uint8_t relativeYaw = 0;
    std::uint8_t rideOffset = 0;

    // Target and eye at the end of the last update; the desired look-at point, the eye before its rotation
    // and the desired (unrotated) eye of the last update.
    zuno::S_VECTOR4 prevTarget = {};
    zuno::S_VECTOR4 prevEye = {};
    zuno::S_VECTOR4 prevDesiredTarget = {};
    zuno::S_VECTOR4 prevEyeUnrotated = {};
    zuno::S_VECTOR4 prevDesiredEye = {};
    // The followed unit's (x, 0, z, 1) at the end of the last update.
    zuno::S_VECTOR4 unitSnapshot = {};
    CUnit* unit = nullptr;
    // Followed instead of unit when set.
    CUnit* overrideUnit = nullptr;
    // Reset to 0, 0, 4 on attachment; the other modes keep them.
    std::int32_t keptWords[3] = {};
    // Automatic turning.
    float turnRate = 0.0f;
    float turnTime = 0.0f;
    float lastFacingDelta = 0.0f;
    // 0 or 1: the row of presets and paramRows in force.
    std::int32_t presetIndex = 0;
    std::int32_t lastPresetIndex = 0;
    void* context = nullptr;
    std::uint32_t flags = 0;
    // Slope pitch offset, within +-10 degrees.
    float pitchAdjust = 0.0f;
    float slopeTimer = 0.0f;
    // The camera state in four copies.
    float current[kCameraPoseValueCount];
    float smoothed[kCameraPoseValueCount];
    float target[kCameraPoseValueCount];
    float previousTarget[kCameraPoseValueCount];
    // The follow parameters in force, and a caller's row used instead while kFlagOverrideParams is set.
    float params[kCameraFollowSettingCount];
    float overrideParams[kCameraFollowSettingCount];
    float presets[2][kCameraPoseValueCount];
    float paramRows[2][kCameraFollowSettingCount];
    // Where the stage queries go.
    const CFollowCameraStage* stage = nullptr;

private:
    // The channel blend's factor, or -1 while no channel blend runs.
    float ChannelBlendFactor() const;
    float BlendChannel(int channel, float value) const;
    bool IsAnyBlendRunning() const;
    bool CheckEndDistance(float endYaw, float endPitch, float* endDistance) const;
    void SetInversionBits(std::int32_t playerSlot);
};
