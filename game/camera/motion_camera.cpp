#include "game/camera/motion_camera.h"

#include <algorithm>
#include <cmath>

#include "app/application.h"
#include "app/math/math_constants.h"
#include "app/math/vector_math.h"
#include "game/camera/follow_camera.h"
#include "game/data/battle_progress.h"
#include "game/data/progress_record.h"
#include "game/stage/scene_environment.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_point_query.h"
#include "game/stage/sweep_query.h"
#include "game/unit/unit.h"

namespace {

constexpr float kUnset = CCameraPositionSlot::kUnsetValue;
constexpr float kDegree = 0.017453292f;
// The follow camera's constructed parameter column: dead-zone box, pitch limits, approach rates.
constexpr float kConstructedParams[kMotionCameraParamCount] = {
    32.0f, 24.0f, 32.0f, -0.0872665f, 0.7853982f, 10.0f, 0.25f, 8.0f, 5.0f, 0.25f, 4.0f, 0.25f};
constexpr float kParamRows[kMotionCameraRows - 1][kMotionCameraParamCount] = {
    {32.0f, 24.0f, 96.0f, -0.2617994f, 0.5235988f, 12.0f, 0.25f, 16.0f, 5.0f, 0.25f, 16.0f, 0.25f},
    {32.0f, 24.0f, 96.0f, -0.2617994f, 0.34906584f, 12.0f, 0.25f, 16.0f, 5.0f, 0.25f, 16.0f, 0.25f},
    {32.0f, 24.0f, 96.0f, -0.2617994f, 0.5235988f, 12.0f, 0.25f, 28.0f, 10.0f, 0.5f, 28.0f, 0.5f},
    {8.0f, 8.0f, 8.0f, -0.7853982f, 0.7853982f, 4.0f, 0.125f, 5.0f, 2.5f, 0.125f, 2.0f, 0.125f},
    {8.0f, 8.0f, 8.0f, -0.7853982f, 0.7853982f, 4.0f, 0.125f, 5.0f, 2.5f, 0.125f, 2.0f, 0.125f},
};
constexpr float kTwoPlayerFov = 0.34906584f;
constexpr float kOnePlayerFov = 0.4537856f;
// A partner taller than this needs the wider margin.
constexpr float kTallHeight = 350.0f;
constexpr float kTallMargin = 1000.0f;
constexpr float kMargin = 800.0f;
// Units further apart than this in normalised height cannot be framed together.
constexpr float kMaxHeightSlope = 0.75f;
// Closer than 1024 units the eye takes a random side.
constexpr float kNearPairSquared = 1048576.0f;
constexpr float kBlockRadius = 50.0f;

bool IsGiven(float value) {
    return std::isfinite(value) && value != kUnset;
}

bool IsValidPoint(const zuno::S_VECTOR4& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w);
}

float WrapAngle(float angle) {
    if (angle > kMathPi) return angle - kMathTwoPi;
    if (angle <= -kMathPi) return angle + kMathTwoPi;
    return angle;
}

bool IsTwoPlayerBattle() {
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr && (record->battle.progressFlags & kProgressFlagTwoViews) != 0;
}

// The stage's ground under the point; its default height for a point that is not finite.
float GroundUnder(const CStageManager& stage, const zuno::S_VECTOR4& point) {
    if (!IsValidPoint(point)) return stage.defaultHeight;
    CStagePointQuery query;
    query.Begin(&stage, &point.x, nullptr);
    query.ResolveHeight();
    return query.height;
}

}  // namespace

void CUnitMotionShot::Reset() {
    *this = {};
    std::fill(std::begin(values), std::end(values), kUnset);
    boneIndex = -1;
    priority = kDefaultPriority;
}

CMotionCamera::CMotionCamera() : stage(GetBattleFollowCameraStage()) {
    for (float* row : {current, start, targetValues}) std::fill(row, row + kMotionCameraValueCount, kUnset);
    for (float* row : presets) std::fill(row, row + kMotionCameraValueCount, kUnset);
    std::copy(std::begin(kConstructedParams), std::end(kConstructedParams), params);
    for (float* row : paramRows) std::copy(std::begin(kConstructedParams), std::end(kConstructedParams), row);
}

void CMotionCamera::Setup(float aspect, CUnit* owner) {
    shotIndex = 0;
    flags = 0;
    camera.aspect = aspect;
    requestedAspect = aspect;
    camera.up = {0.0f, 1.0f, 0.0f, 0.0f};
    unit = owner;
    target = nullptr;
    partner = nullptr;
    targetValue = 0;
    pitchLookOffset = 0.0f;
    yawLookOffset = 0.0f;
    heightPitchOffset = 0.0f;
    targetWeight = 1.0f;
    unitScale = 1.0f;
    blendTime = 0.0f;
    offCentreTime = 0.0f;
    SetUnitPresets(owner);
}

void CMotionCamera::SetUnitPresets(const CUnit* owner) {
    for (int row = 0; row < kMotionCameraRows - 1; ++row) {
        std::copy(std::begin(kParamRows[row]), std::end(kParamRows[row]), paramRows[row]);
    }
    if (owner == nullptr) return;
    const float b = static_cast<float>(owner->cameraDistance);
    const float h = owner->identity.height;
    const float fov = IsTwoPlayerBattle() ? kTwoPlayerFov : kOnePlayerFov;
    const float rows[kMotionCameraRows - 1][kMotionCameraValueCount] = {
        {0.0f, b, 13.0f * kDegree, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, fov},
        {0.0f, b * 1.15f, 8.0f * kDegree, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, fov},
        {0.0f, b, 13.0f * kDegree, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, fov},
        {0.0f, b, 10.0f * kDegree, 0.0f, h * 0.125f, 0.0f, 0.0f, 0.0f, fov},
        {0.0f, 1200.0f, 10.0f * kDegree, 0.0f, h * 0.125f, 0.0f, 0.0f, 0.0f, fov},
    };
    for (int row = 0; row < kMotionCameraRows - 1; ++row) {
        std::copy(std::begin(rows[row]), std::end(rows[row]), presets[row]);
    }
}

void CMotionCamera::SetValues(const float* values) {
    if (values == nullptr) return;
    for (int i = 0; i < kMotionCameraValueCount; ++i) {
        if (IsGiven(values[i])) current[i] = values[i];
    }
}

void CMotionCamera::TakePoseValues(const CCameraPositionSlot& pose) {
    if (IsGiven(pose.roll)) camera.roll = pose.roll;
    if (IsGiven(pose.extraValue)) camera.extraValue = pose.extraValue;
    if (IsGiven(pose.fov)) camera.fieldOfView = pose.fov;
    if (std::isfinite(pose.farZ) && pose.farZ >= 0.0f) camera.farClip = pose.farZ;
    if (std::isfinite(pose.nearZ) && pose.nearZ >= 0.0f) camera.nearClip = pose.nearZ;
}

void CMotionCamera::SetShot(const float* values, const CCameraPositionSlot& pose, std::int32_t index) {
    // A row outside the table reads row 0.
    if (index < 0 || index >= kMotionCameraRows) index = 0;
    shotIndex = index;
    std::copy(presets[index], presets[index] + kMotionCameraValueCount, current);
    SetValues(values);
    flags = 0;

    camera.target = pose.target;
    camera.eye = pose.eye;
    TakePoseValues(pose);
    camera.viewDirty = 1;
    camera.projectionDirty = 1;

    std::copy(presets[index], presets[index] + kMotionCameraValueCount, start);
    std::copy(presets[index], presets[index] + kMotionCameraValueCount, targetValues);
    std::copy(paramRows[index], paramRows[index] + kMotionCameraParamCount, params);

    const float dx = pose.target.x - pose.eye.x;
    const float dy = pose.target.y - pose.eye.y;
    const float dz = pose.target.z - pose.eye.z;
    const zuno::S_VECTOR4 flat{dx, 0.0f, dz, 0.0f};
    // A vertical view looks back along -z.
    const zuno::S_VECTOR4 behind{0.0f, 0.0f, -1.0f, 0.0f};
    zuno::S_VECTOR4 heading;
    NormalizeVectorXZ(&heading, &flat, &behind);
    const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    current[0] = WrapAngle(std::atan2(heading.x, heading.z));
    if (distance >= kMathSmallLength) current[2] = std::asin(std::clamp(-dy / distance, -1.0f, 1.0f));
    current[1] = distance;

    flags |= kShotLoaded;
    blendTime = 0.1f;
}

void CMotionCamera::SetTarget(CUnit* newTarget, const float* values, const CCameraPositionSlot& pose,
                              std::int32_t index, std::int32_t value) {
    target = newTarget;
    if (newTarget != nullptr) targetPosition = newTarget->position;
    targetValue = value;
    SetShot(values, pose, index);
    flags &= ~kLockedTarget;
}

void CMotionCamera::SetLockedTarget(CUnit* newTarget, const float* values, const CCameraPositionSlot& pose,
                                    std::int32_t index, float shotDuration, std::int32_t option) {
    if (newTarget != target || shotDuration != duration) elapsed = 0.0f;
    target = newTarget;
    duration = shotDuration;
    if (newTarget != nullptr) targetPosition = newTarget->position;
    targetValue = 0;
    SetShot(values, pose, index);
    flags |= kLockedTarget;
    if (option != 0) {
        flags |= kLockedOption;
    } else {
        flags &= ~kLockedOption;
    }
}

void CMotionCamera::ClearTarget() {
    if ((flags & kLockedTarget) != 0) return;
    target = nullptr;
    targetValue = -1;
    pitchLookOffset = 0.0f;
    yawLookOffset = 0.0f;
    heightPitchOffset = 0.0f;
    targetWeight = 1.0f;
    flags &= ~(kLockedTarget | kLockedOption);
}

bool CMotionCamera::IsPlaying() const {
    return (flags & kLockedTarget) != 0 && duration > elapsed;
}

int CMotionCamera::PlaceForTwoUnits(zuno::S_VECTOR4* out, const zuno::S_VECTOR4& a, const zuno::S_VECTOR4& b,
                                    const zuno::S_VECTOR4& hint, float placeMargin) const {
    const float cx = a.x - b.x;
    const float cz = a.z - b.z;
    const float l = std::sqrt(cx * cx + cz * cz);
    const float mx = b.x + cx * 0.5f;
    const float mz = b.z + cz * 0.5f;
    // The circle through a and b from which the chord fills the view's width.
    const float theta = std::atan(camera.aspect);
    const float r = l * 0.5f / std::sin(theta);
    const float v = r * r * l / std::sqrt((2.0f * r - l) * (2.0f * r + l) * l * l);
    const float h = r * std::cos(theta) - v;

    const float rx = hint.x - mx;
    const float rz = hint.z - mz;
    const float rr = rx * rx + rz * rz;
    if (std::fabs(rr) <= kMathSmallLength) return 0;
    const float rl = std::sqrt(rr);
    const float ux = rx / rl;
    const float uz = rz / rl;
    // The chord's normal on the hint's side.
    float nx = -cz / l;
    float nz = cx / l;
    if (nx * rx + nz * rz < 0.0f) {
        nx = -nx;
        nz = -nz;
    }
    const float k = ux * nx + uz * nz;
    const float e = std::sqrt(std::max(1.0f - k * k, 0.0f)) * h;
    const float t = std::sqrt(std::max(v * v - e * e, 0.0f)) + h * k + placeMargin;
    const float m = b.w + (a.w - b.w) * 0.5f;
    *out = {mx + ux * t, 0.0f, mz + uz * t, m + t * (hint.w - m)};
    return IsValidPoint(*out) ? 1 : 0;
}

bool CMotionCamera::PlaceEye(const zuno::S_VECTOR4& a, const zuno::S_VECTOR4& b,
                             const zuno::S_VECTOR4& hint) {
    zuno::S_VECTOR4 placed;
    if (PlaceForTwoUnits(&placed, a, b, hint, margin) == 0) return false;
    eyePoint = placed;
    return true;
}

int CMotionCamera::StartBattleMotion(float motionDuration, CUnit* newPartner, const CCameraPositionSlot& pose,
                                     std::int32_t useStraightLine, std::int32_t usePartnerDirection) {
    if (newPartner == nullptr || unit == nullptr) return 0;
    const zuno::S_VECTOR4 a = unit->position;
    const zuno::S_VECTOR4 b = newPartner->position;
    margin = newPartner->identity.height > kTallHeight ? kTallMargin : kMargin;
    TakePoseValues(pose);

    lookPoint = {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f, (a.w + b.w) * 0.5f};
    const zuno::S_VECTOR4 d{a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
    const float dl = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    const float ny = d.y / dl;
    const float rise = a.y - b.y;
    const CStageManager* stage = GetStageManager();

    if (usePartnerDirection != 0) {
        const float speed = newPartner->knockbackSpeed;
        const float vertical = newPartner->verticalSpeed;
        const zuno::S_VECTOR4 k{newPartner->knockbackDirection.x * speed, vertical,
                                newPartner->knockbackDirection.z * speed, 0.0f};
        const float kl = std::sqrt(k.x * k.x + k.y * k.y + k.z * k.z);
        const zuno::S_VECTOR4 kn{k.x / kl, k.y / kl, k.z / kl, 0.0f};
        lookPoint = {a.x + 400.0f * kn.x, a.y + 400.0f * kn.y - rise, a.z + 400.0f * kn.z, a.w};
        const zuno::S_VECTOR4 hint{a.x - 400.0f * kn.x, a.y - 400.0f * kn.y + rise, a.z - 400.0f * kn.z, a.w};
        if (!PlaceEye(a, b, hint)) return 0;
        eyePoint.y = a.y + 64.0f;
        lookPoint.y = b.y + 64.0f + 6.0f * vertical;
        flags |= kBattleEyePlaced;
    } else {
        if (!(std::fabs(ny) <= kMaxHeightSlope)) return 0;
        const zuno::S_VECTOR4 ahead{a.x + d.x, a.y + d.y, a.z + d.z, a.w};
        if (useStraightLine != 0 || dl * dl >= kNearPairSquared) {
            if (!PlaceEye(a, b, ahead)) return 0;
            eyePoint.y = a.y + 128.0f;
            flags |= kBattleEyePlaced;
        } else {
            // A random side: 15 to 59 degrees past one of the four quarter turns.
            const std::uint32_t r1 = (StepRandom() >> 16) % 45u;
            const std::uint32_t r2 = (StepRandom() >> 16) & 3u;
            const float angle = static_cast<float>(r1 + 90u * r2 + 15u) * kDegree;
            zuno::S_VECTOR4 turned;
            RotateVectorY(&turned, &d, angle);
            const zuno::S_VECTOR4 hint{lookPoint.x + turned.x, lookPoint.y + turned.y, lookPoint.z + turned.z,
                                       lookPoint.w + turned.w};
            if (!PlaceEye(a, b, hint)) return 0;
            if (stage != nullptr && GroundUnder(*stage, eyePoint) > a.y) {
                if (!PlaceEye(a, b, hint)) return 0;
                if (GroundUnder(*stage, eyePoint) > a.y && !PlaceEye(a, b, pose.eye)) return 0;
            }
            if (a.y > lookPoint.y) {
                eyePoint.y = a.y + 32.0f;
            } else {
                eyePoint.y = a.y;
                lookPoint.y = a.y;
            }
        }
    }

    zuno::S_VECTOR4 hit;
    if (stage != nullptr && SweepCamera(lookPoint, eyePoint, kBlockRadius, &hit, nullptr) != 0) return 0;

    duration = motionDuration;
    partner = newPartner;
    elapsed = 0.0f;
    shotIndex = kBattleMotionShot;
    flags |= kLockedTarget;

    camera.target = lookPoint;
    camera.eye = eyePoint;
    camera.viewDirty = 1;
    camera.projectionDirty = 1;
    UpdateCameraMatrices(*this, true, true);
    return 1;
}
