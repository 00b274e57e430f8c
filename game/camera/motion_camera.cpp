/*
 * Keeps a battle camera on its unit, together with a target or partner. A shot setter copies one
 * row of presets and rates into the working values and starts them from a given pose; each update
 * then runs a locked shot's clock, checks that the target still counts, and steps either the
 * follow shots or the battle motion. The follow step eases yaw, distance and pitch toward goals
 * and turns the eye around the look point, saving a view matrix that the next step reads to find
 * the target on screen. Stick input must come before the update, which clears its mark.
 */
#include "game/camera/motion_camera.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "app/application.h"
#include "math/math_constants.h"
#include "math/vector_math.h"
#include "app/pad_state.h"
#include "game/battle/battle_manager.h"
#include "game/battle/battle_mission.h"
#include "game/camera/camera_table_row.h"
#include "game/camera/follow_camera.h"
#include "game/data/battle_progress.h"
#include "game/data/game_database.h"
#include "game/data/progress_record.h"
#include "game/stage/scene_environment.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_point_query.h"
#include "game/unit/unit.h"

namespace {

constexpr float kUnset = CCameraPositionSlot::kUnsetValue;
constexpr float kDegree = 0.017453292f;
// The follow camera's constructed parameter column: dead-zone box, pitch limits, approach rates.
constexpr float kConstructedParams[kMotionCameraParamCount] = {
    32.0f, 24.0f, 32.0f, -0.0872665f, 0.7853982f, 10.0f, 0.25f, 8.0f, 5.0f, 0.25f, 4.0f, 0.25f};
// Entries 0 to 2 are the half widths of the look point's box to the right, up and forward; 5 is
// the yaw rate, 7 and 8 the look point's level and upright rates, and 10 the rate of distance,
// pitch and the remaining values.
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

// Corrects by one turn at most, so the input must lie within three half turns of 0; the result is
// above -pi and up to pi. 190 degrees becomes -170, and -180 becomes 180.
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
    query.position = &point.x;
    query.Begin(&stage);
    query.ResolveGround();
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

// Rates are written even without an owner; the presets need the owner's distance and height and
// otherwise keep what they hold. The last row is left as the constructor made it.
void CMotionCamera::SetUnitPresets(const CUnit* owner) {
    for (int row = 0; row < kMotionCameraRows - 1; ++row) {
        std::copy(std::begin(kParamRows[row]), std::end(kParamRows[row]), paramRows[row]);
    }
    if (owner == nullptr) return;
    const float b = static_cast<float>(owner->cameraDistance);
    const float h = owner->identity.height;
    const float fov = IsTwoPlayerBattle() ? kTwoPlayerFov : kOnePlayerFov;
    // Columns are yaw, distance, pitch, three look-at offsets, roll, extra value and field of
    // view. An owner with a camera distance of 1000 gets 1150 and 8 degrees in row 1.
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
    // A clip distance is judged by its sign: 0 is taken, while a negative or non-finite one keeps
    // the present distance.
    if (std::isfinite(pose.farZ) && pose.farZ >= 0.0f) camera.farClip = pose.farZ;
    if (std::isfinite(pose.nearZ) && pose.nearZ >= 0.0f) camera.nearClip = pose.nearZ;
}

void CMotionCamera::SetShot(const float* values, const CCameraPositionSlot& pose, std::int32_t index) {
    // A row outside the table reads row 0.
    if (index < 0 || index >= kMotionCameraRows) index = 0;
    shotIndex = index;
    std::copy(presets[index], presets[index] + kMotionCameraValueCount, current);
    // The caller's values change the working set alone. start and targetValues get the plain
    // presets below, so an overridden roll or field of view fades toward the preset as the shot
    // runs. Yaw and distance are replaced by the pose's own further down, as is the pitch unless
    // eye and target coincide.
    SetValues(values);
    // Drops the lock as well, which is why SetLockedTarget raises its flags after this call.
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
    // Yaw 0 looks along +z. For the pitch, an eye 100 above a target 200 away gives asin(0.5), 30
    // degrees, positive for looking down; the clamp keeps rounding from pushing the ratio past 1,
    // where asin gives NaN.
    current[0] = WrapAngle(std::atan2(heading.x, heading.z));
    if (distance >= kMathSmallLength) current[2] = std::asin(std::clamp(-dy / distance, -1.0f, 1.0f));
    current[1] = distance;

    flags |= kShotLoaded;
    // Serves as an on switch rather than a time: Update ends the blend when the yaw nears its
    // goal.
    blendTime = 0.1f;
}

void CMotionCamera::SetTarget(CUnit* newTarget, const float* values, const CCameraPositionSlot& pose,
                              std::int32_t index, std::int32_t value) {
    target = newTarget;
    if (newTarget != nullptr) targetPosition = newTarget->position;
    // For shot 0 this picks an entry of the target's boneRemap whose bone sets the aim height; a
    // negative value turns that off.
    targetValue = value;
    SetShot(values, pose, index);
    flags &= ~kLockedTarget;
}

void CMotionCamera::SetLockedTarget(CUnit* newTarget, const float* values, const CCameraPositionSlot& pose,
                                    std::int32_t index, float shotDuration, std::int32_t option) {
    // Compared before the members are overwritten. Asking again for the same target and duration
    // keeps the clock running, so repeated calls do not stretch the shot.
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
    // The request is ignored while a shot is locked, even after its time has run out, since the
    // flag outlives the clock.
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

// Steps from the units' middle toward the hint until both fit the view's width, then on by the
// margin. The work is level: y comes back as 0 for the caller to set, and the hint's height has no
// effect. Returns 0 when the hint stands over the middle, giving no direction, or when the result
// is not finite.
int CMotionCamera::PlaceForTwoUnits(zuno::S_VECTOR4* out, const zuno::S_VECTOR4& a, const zuno::S_VECTOR4& b,
                                    const zuno::S_VECTOR4& hint, float placeMargin) const {
    const float cx = a.x - b.x;
    const float cz = a.z - b.z;
    const float l = std::sqrt(cx * cx + cz * cz);
    const float mx = b.x + cx * 0.5f;
    const float mz = b.z + cz * 0.5f;
    // The circle through a and b from which the chord fills the view's width.
    const float theta = std::atan(camera.aspect);
    // r is the radius of that circle and v the radius of a second one, through both units and the
    // first one's centre; h is how far the second centre lies from the chord. With an aspect of 1
    // and units 200 apart, r is 141.4, v is 100 and h is 0.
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
    // The distance at which the ray from the middle along the hint meets the second circle, plus
    // the margin. k is the cosine between ray and normal, e the second centre's offset from the
    // ray. In the example that is 100, or 900 with a margin of 800.
    const float t = std::sqrt(std::max(v * v - e * e, 0.0f)) + h * k + placeMargin;
    const float m = b.w + (a.w - b.w) * 0.5f;
    *out = {mx + ux * t, 0.0f, mz + uz * t, m + t * (hint.w - m)};
    // Units at the same level position make l 0 and the sums NaN, which ends here as a refusal.
    return IsValidPoint(*out) ? 1 : 0;
}

bool CMotionCamera::PlaceEye(const zuno::S_VECTOR4& a, const zuno::S_VECTOR4& b,
                             const zuno::S_VECTOR4& hint) {
    zuno::S_VECTOR4 placed;
    if (PlaceForTwoUnits(&placed, a, b, hint, margin) == 0) return false;
    eyePoint = placed;
    return true;
}

// Tries to frame the unit and its partner for a fixed time; 0 means the shot was refused. The
// partner, clock, shot index and lock are written after the last test, so a refusal does not start
// the shot. The eye is sought in one of three ways: against the partner's knockback, behind the
// unit on the line from the partner, or from a random side for close pairs.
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
    const CStageManager* stageManager = GetStageManager();

    if (usePartnerDirection != 0) {
        const float speed = newPartner->knockbackSpeed;
        const float vertical = newPartner->verticalSpeed;
        const zuno::S_VECTOR4 k{newPartner->knockbackDirection.x * speed, vertical,
                                newPartner->knockbackDirection.z * speed, 0.0f};
        const float kl = std::sqrt(k.x * k.x + k.y * k.y + k.z * k.z);
        // The look point goes 400 units from the unit along the partner's knockback and the hint
        // as far the other way, so the eye is sought on the opposite side. A partner with no speed
        // gives 0 / 0 here, and PlaceEye refuses the NaN hint. The heights are replaced below.
        const zuno::S_VECTOR4 kn{k.x / kl, k.y / kl, k.z / kl, 0.0f};
        lookPoint = {a.x + 400.0f * kn.x, a.y + 400.0f * kn.y - rise, a.z + 400.0f * kn.z, a.w};
        const zuno::S_VECTOR4 hint{a.x - 400.0f * kn.x, a.y - 400.0f * kn.y + rise, a.z - 400.0f * kn.z, a.w};
        if (!PlaceEye(a, b, hint)) return 0;
        eyePoint.y = a.y + 64.0f;
        lookPoint.y = b.y + 64.0f + 6.0f * vertical;
        flags |= kBattleEyePlaced;
    } else {
        // ny is the height gap over the full distance; 0.75 is a slope of about 49 degrees. The
        // negated test also refuses NaN, which units on the same spot produce.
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
            // Draws of 20 and 2 give 20 + 180 + 15, or 215 degrees. The added 15 keeps the eye off
            // the line through both units.
            const float angle = static_cast<float>(r1 + 90u * r2 + 15u) * kDegree;
            zuno::S_VECTOR4 turned;
            RotateVectorY(&turned, &d, angle);
            const zuno::S_VECTOR4 hint{lookPoint.x + turned.x, lookPoint.y + turned.y, lookPoint.z + turned.z,
                                       lookPoint.w + turned.w};
            if (!PlaceEye(a, b, hint)) return 0;
            if (stageManager != nullptr && GroundUnder(*stageManager, eyePoint) > a.y) {
                if (!PlaceEye(a, b, hint)) return 0;
                if (GroundUnder(*stageManager, eyePoint) > a.y && !PlaceEye(a, b, pose.eye)) return 0;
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
    // Tested last because the eye's height is final only now; a stage hit between look point and
    // eye refuses the shot. Without a stage the test is skipped.
    if (stage != nullptr && stage->HasStage() && stage->TestSegment(lookPoint, eyePoint, kBlockRadius, &hit))
        return 0;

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

// ---- playback ----

namespace {

constexpr float kTimeMargin = 0.0011920929f;
// Within half a degree of its goal the shot's yaw blend is over.
constexpr float kBlendDoneYaw = 0.008726646f;
// The yaw only turns when the horizontal gap between the target and the look point passes this.
constexpr float kNearPairShot = 175.0f;
constexpr float kNearPairWide = 250.0f;
constexpr float kWeightFarGap = 3000.0f;
constexpr float kMinTargetWeight = 0.25f;
// The weight of a shot still blending in, before it is capped at 1.
constexpr float kBlendingWeight = 1.5f;
// Off-centre tolerance of the target on screen: from 0.7 narrowing by a fifth of it per second to 0.2.
constexpr float kOffCentreStart = 0.7f;
constexpr float kOffCentreMin = 0.2f;
constexpr float kTargetBox = 128.0f;
// The action row's flag that widens the look-point box and turns the yaw at a fixed rate.
constexpr std::uint32_t kRowWideShot = 0x2;
constexpr float kWideShotScale = 6.0f;
constexpr float kWideShotYawRate = 0.5f;
// The height pitch offset: rates up and down, the pitch above which it stops lifting, its limit.
constexpr float kPitchDownRate = 0.31415927f;
// In degrees: at least 18 a second down and 8 up, lifting while the pitch is under 20, and an
// offset of 15 at most either way.
constexpr float kPitchUpRate = 0.13962634f;
constexpr float kLiftPitchLimit = 0.34906584f;
constexpr float kHeightPitchLimit = 0.2617994f;
constexpr float kShortHeight = 150.0f;
constexpr float kMinShotDistance = 800.0f;
// Look-around: the stick's dead zone, and the offsets' limits at full target weight.
constexpr float kStickDeadZone = 0.3f;
constexpr float kLookYawLimit = 0.5235988f;
constexpr float kLookPitchLimit = 0.08726646f;
// A state of the units that must not be framed as a pair.
constexpr std::uint16_t kPulledAction = 131;
constexpr float kCameraTableNotGiven = 65535.0f;

// The camera-table row of the unit's current action; null for none.
const CCameraTableRow* ActionCameraRow(const CUnit* unit) {
    if (unit == nullptr) return nullptr;
    const std::uint16_t row = unit->GetActionCameraRow();
    const CGameDatabase* database = GetGameDatabase();
    return row != CUnit::kNoCameraRow && database != nullptr ? database->GetCameraTableRow(row) : nullptr;
}

float Clamp(float v, float lo, float hi) {
    return std::min(std::max(v, lo), hi);
}

bool IsInPlay(const CUnit& unit) {
    return unit.IsActive() && !unit.IsRemovePending();
}

// v turned about the world x axis by the pitch, then about the world y axis by the yaw; angles too small to
// matter are skipped.
zuno::S_VECTOR4 TurnPitchYaw(zuno::S_VECTOR4 v, float pitch, float yaw) {
    // Positive pitch lifts an eye that lies along -z: (0, 0, -100) at 30 degrees becomes (0, 50,
    // -86.6). Pitch must come first, while the vector still lies along z; after the yaw it would
    // turn about the wrong axis.
    if (std::fabs(pitch) >= kMathSmallLength) {
        const float s = std::sin(pitch);
        const float c = std::cos(pitch);
        const float y = v.y * c - v.z * s;
        v.z = v.z * c + v.y * s;
        v.y = y;
    }
    if (std::fabs(yaw) >= kMathSmallLength) {
        const float s = std::sin(yaw);
        const float c = std::cos(yaw);
        const float x = v.x * c + v.z * s;
        v.z = v.z * c - v.x * s;
        v.x = x;
    }
    return v;
}

float HorizontalDistance(const zuno::S_VECTOR4& a, const zuno::S_VECTOR4& b) {
    const float dx = a.x - b.x;
    const float dz = a.z - b.z;
    return std::sqrt(dx * dx + dz * dz);
}

// The stick option bytes of a settings slot: [1] inverts the vertical stick, [2] the horizontal one. A slot
// the record has no entry for reads slot 0's.
const std::uint8_t* StickOptions(std::int32_t slot) {
    const CProgressRecord* record = GetProgressRecord();
    if (record == nullptr) return nullptr;
    constexpr std::int32_t kSlots = (kOptionsBlockSize - kOptionsPlayerEntry) / kOptionsPlayerStride;
    if (slot < 0 || slot >= kSlots) slot = 0;
    return record->options + kOptionsPlayerEntry + kOptionsPlayerStride * static_cast<std::uint32_t>(slot);
}

// Past the dead zone the look turns with the square of the deflection.
float StickCurve(float v) {
    // Holds for deflections past the dead zone, which the caller checks first: 1 gives 0.49 and
    // 0.3 gives 0, but 0 would give -0.09.
    return v > 0.0f ? (v - kStickDeadZone) * (v - kStickDeadZone)
                    : -(v + kStickDeadZone) * (v + kStickDeadZone);
}

}  // namespace

// When this is false, StepShot takes the present yaw as the goal: for shots past 2, for linked
// units and while either unit is in the pulled action.
bool CMotionCamera::FramesUnrelatedPair() const {
    if (shotIndex > 2 || unit == nullptr || target == nullptr) return false;
    if (unit->linkedUnit == target || target->linkedUnit == unit) return false;
    return unit->currentAction != kPulledAction && target->currentAction != kPulledAction;
}

// Not a plain test: in shots 0 to 2 a target that has left play is dropped, and the focus of
// player 0 or 1 is cleared with it. Shots 3 and 4 need no target.
bool CMotionCamera::HasValidTarget() {
    if (shotIndex <= 2) {
        // A linked target counts once its link is made.
        if (target != nullptr && IsInPlay(*target) &&
            (target->linkIndex == -1 || target->stateFlags.HasAny(0, CUnit::kState1Linked))) {
            return true;
        }
        target = nullptr;
        CBattleMission* mission = GetBattleMission();
        const std::int32_t player = unit != nullptr ? unit->GetPlayerIndex() : CUnitIdentity::kNoPlayer;
        if (mission != nullptr && (player == 0 || player == 1)) {
            mission->ClearPlayerFocus(static_cast<std::uint32_t>(player));
        }
        return false;
    }
    if (shotIndex == kBattleMotionShot) {
        if (partner == nullptr || IsInPlay(*partner)) return true;
        partner = nullptr;
        // Puts the clock past the end, so IsPlaying turns false in the same update.
        elapsed = duration + kTimeMargin;
        return false;
    }
    return true;
}

void CMotionCamera::Update(float step) {
    if ((flags & kLockedTarget) != 0) {
        float clockStep = step;
        if ((flags & kLockedOption) != 0) {
            // The option's shot runs on real time through slow motion.
            const CBattleManager* battle = GetBattleManager();
            if (battle != nullptr && battle->timeScale > 0.0f && battle->timeScale < 1.0f) {
                clockStep = step / battle->timeScale;
            }
        }
        elapsed += clockStep;
    }
    // The clock above has run even if this returns, but the view, the blend and the look-around
    // mark stay as they are.
    if (!HasValidTarget()) return;
    if (shotIndex <= 4) {
        StepShot(step);
    } else if (shotIndex == kBattleMotionShot) {
        StepBattleMotion();
    }
    camera.viewDirty = 1;
    camera.projectionDirty = 1;

    flags &= ~kLookedAround;
    // start[0] holds the yaw goal, which may lie past pi while current[0] is wrapped, so the gap
    // has to be wrapped too.
    if (blendTime > 0.0f && std::fabs(WrapAngle(start[0] - current[0])) < kBlendDoneYaw) {
        flags &= ~kBlending;
        blendTime = 0.0f;
    }
}

// One frame of shots 0 to 4, of which 0 to 2 frame a pair. The order matters: the goals need the
// moved look point, the approaches need the goals, and ApplyRotation needs the approached angles.
void CMotionCamera::StepShot(float step) {
    const std::int32_t shot = std::clamp(shotIndex, 0, kMotionCameraRows - 1);
    const bool pairShot = shot <= 2;
    const CCameraTableRow* unitRow = ActionCameraRow(unit);
    const bool wideShot = pairShot && unit != nullptr && target != nullptr && unitRow != nullptr &&
                          (unitRow->flags & kRowWideShot) != 0;

    // 1. How much the target weighs in the shot, and how fast the yaw follows it off the screen's middle.
    if (pairShot) {
        targetWeight = 1.0f;
        if (blendTime > 0.0f) {
            targetWeight = kBlendingWeight;
        } else if (unit != nullptr && target != nullptr) {
            const float b = shot == 1 ? kNearPairWide : kNearPairShot;
            const float d = HorizontalDistance(unit->position, target->position);
            // For shot 0 at 2000 units this is (2000 - 262.5) / 2825, or 0.62. Under about 970
            // units the floor of 0.25 holds.
            targetWeight = Clamp((d - 1.5f * b) / (kWeightFarGap - b), kMinTargetWeight, 1.0f);
        }
        // Taken before the weight is capped, so a blending shot approaches at one and a half times
        // the row's rate: 24 instead of 16 in row 0.
        params[10] = paramRows[shot][10] * targetWeight;
        // The saved matrix does not show this shot yet, so the yaw rests for the shot's first
        // step.
        if ((flags & kShotLoaded) != 0) {
            params[5] = 0.0f;
            offCentreTime = 0.0f;
        } else if (blendTime > 0.0f) {
            params[5] = paramRows[shot][5] * targetWeight;
        } else if (target != nullptr) {
            const zuno::S_VECTOR4 mid{target->position.x, target->position.y + target->identity.height * 0.5f,
                                      target->position.z, 1.0f};
            const zuno::S_MATRIX44& m = savedViewProjection;
            const float cx = mid.x * m.m[0][0] + mid.y * m.m[1][0] + mid.z * m.m[2][0] + m.m[3][0];
            const float cy = mid.x * m.m[0][1] + mid.y * m.m[1][1] + mid.z * m.m[2][1] + m.m[3][1];
            const float cw = mid.x * m.m[0][3] + mid.y * m.m[1][3] + mid.z * m.m[2][3] + m.m[3][3];
            // Behind the eye (or on its plane) the target counts as far off the screen.
            float x = 2.0f;
            float y = 2.0f;
            if (cw > kMathSmallLength) {
                x = std::fabs(cx / cw);
                y = cy / cw;
            }
            // The tolerance is 0.56 when the target has just left the middle, 0.28 after 2
            // seconds, and 0.2 from about 2.6 seconds on.
            const float tolerance =
                std::max(kOffCentreStart - (offCentreTime + 1.0f) / 5.0f * kOffCentreStart, kOffCentreMin);
            if (std::fabs(y) < 1.0f && x < tolerance) {
                params[5] = 0.0f;
                offCentreTime = 0.0f;
            } else {
                // r is the share of the row's yaw rate. x 0.8 and y 0.2 at a tolerance of 0.56
                // give 0.24 / 1.8 * 1.2, or 0.16; a target behind the eye gives 0.2 + 0.6, or 0.8.
                float r = 0.0f;
                if (std::fabs(y) < 1.0f) {
                    r = (x - tolerance) / (2.0f - y);
                    if (y > 0.0f) r *= y + 1.0f;
                    r = std::min(r, 1.0f);
                } else {
                    r = std::min(x * 0.1f + (std::fabs(y) + 1.0f) / 5.0f, 1.0f);
                }
                offCentreTime += step;
                params[5] = paramRows[shot][5] * r;
            }
        }
        targetWeight = std::min(targetWeight, 1.0f);
    }
    unitScale = wideShot ? kWideShotScale : 1.0f;

    // 2. The point the shot keeps in the picture trails the target inside a box.
    if (pairShot && target != nullptr) {
        zuno::S_VECTOR4 aim = target->position;
        const CCameraTableRow* targetRow = ActionCameraRow(target);
        if (target->rideObject != nullptr &&
            ((target->cameraStateWord & CUnit::kCameraRideOffset) != 0 ||
             (targetRow != nullptr && (targetRow->flags & kRowWideShot) != 0))) {
            aim.x = target->basePosition.x + target->facing.x * target->rideForwardOffset;
            aim.z = target->basePosition.z + target->facing.z * target->rideForwardOffset;
        }
        // Both the index and the bone it yields are range-checked, since an entry may name no bone
        // of this skeleton; the bone replaces the aim's height alone.
        if (shot == 0 && targetValue >= 0 &&
            targetValue < static_cast<std::int32_t>(std::size(target->boneRemap)) &&
            target->boneMatrices != nullptr) {
            const std::int16_t bone = target->boneRemap[targetValue];
            if (bone >= 0 && bone < target->identity.boneCount) aim.y = target->boneMatrices[bone].m[3][1];
        }
        const float box = kTargetBox * unitScale;
        // The point stays put until the aim is more than a box away: an aim 200 ahead on x moves
        // it by 72. A wide shot stretches the box to 768 on x and z but not in height.
        targetPosition = {Clamp(targetPosition.x, aim.x - box, aim.x + box),
                          Clamp(targetPosition.y, aim.y - kTargetBox, aim.y + kTargetBox),
                          Clamp(targetPosition.z, aim.z - box, aim.z + box), 1.0f};
    }

    // 3. Units far apart in height tilt the view toward the lower one.
    if (unit != nullptr && target != nullptr) {
        const float th = target->identity.height;
        // The target's height plus the difference of both: 200 and 180 give 220, so the tilt
        // starts at a gap of 330.
        float hh = std::fabs(th - unit->identity.height) + th;
        if (hh < kShortHeight) hh = th;
        const float dy = unit->position.y - target->position.y;
        // A target high above lowers the offset, so the eye sinks and looks up; one far below
        // raises it. A gap of 600 doubles the rate, here to 36 degrees a second.
        if (dy < -1.5f * hh) {
            heightPitchOffset += step * kPitchDownRate * std::min(dy / 300.0f, -1.0f);
        } else if (dy > 1.5f * hh) {
            if (current[2] < kLiftPitchLimit)
                heightPitchOffset += step * kPitchUpRate * std::max(dy / 300.0f, 1.0f);
        } else {
            const float dt = step * (-hh < dy && dy < hh ? 0.4f : 0.25f);
            heightPitchOffset = ApproachFollowValue(heightPitchOffset, 0.0f, 0.0f, dt, params[10], params[6]);
        }
        heightPitchOffset = Clamp(heightPitchOffset, -kHeightPitchLimit, kHeightPitchLimit);
    }

    // 4. The look-at offsets, roll, extra value and field of view.
    for (int i = 3; i < kMotionCameraValueCount; ++i) {
        current[i] = ApproachFollowValue(current[i], start[i], targetValues[i], step, params[10], params[11]);
    }

    // 5. The look point follows the unit, raised toward the target's height, a box's width at a time.
    if (unit != nullptr) {
        zuno::S_VECTOR4 goal = unit->position;
        if (target != nullptr) {
            goal.y += (shot == 1 ? 0.18f : 0.2f) * target->identity.height + 0.1f * unit->identity.height;
        }
        zuno::S_VECTOR4& look = camera.target;
        float fx = look.x - camera.eye.x;
        float fz = look.z - camera.eye.z;
        const float fl = std::sqrt(fx * fx + fz * fz);
        if (fl >= kMathSmallLength) {
            fx /= fl;
            fz /= fl;
        } else {
            fx = 0.0f;
            fz = 1.0f;
        }
        // Right (fz, 0, -fx), up (0, 1, 0), forward (fx, 0, fz).
        const float gx = goal.x - look.x;
        const float gz = goal.z - look.z;
        // Limits how far off the goal may lie in one step: with a forward half width of 96, a unit
        // 500 ahead pulls as if it were at 96. The box turns with the view, since its axes come
        // from the last eye.
        const float right = Clamp(gx * fz - gz * fx, -params[0], params[0]);
        const float up = Clamp(goal.y - look.y, -params[1], params[1]);
        const float forward = Clamp(gx * fx + gz * fz, -params[2], params[2]);
        goal = {look.x + right * fz + forward * fx, look.y + up, look.z - right * fx + forward * fz, look.w};
        look.x = ApproachFollowValue(look.x, goal.x, goal.x, step, params[7] / unitScale, params[6]);
        look.z = ApproachFollowValue(look.z, goal.z, goal.z, step, params[7] / unitScale, params[6]);
        look.y = ApproachFollowValue(look.y, goal.y, goal.y, step, params[8], params[6]);
    }

    // 6. Goals: far enough back to frame both units, and the yaw toward the target once it is off the unit.
    const float c = HorizontalDistance(targetPosition, camera.target);
    float distanceGoal = presets[shot][1];
    // A preset of 500 with the target point 100 from the look point becomes 700, so both add up to
    // 800. The table's distance is considered only when the preset passes this test.
    if (distanceGoal + c < kMinShotDistance) {
        distanceGoal = kMinShotDistance - c;
    } else if (pairShot && unitRow != nullptr && std::isfinite(unitRow->endDistance) &&
               unitRow->endDistance < kCameraTableNotGiven) {
        distanceGoal = unitRow->endDistance;
    }
    start[1] = targetValues[1] = distanceGoal;
    const float threshold = shot == 1 ? kNearPairWide : (pairShot ? kNearPairShot : 0.0f);
    if (c > threshold || blendTime > 0.0f) {
        float g = current[0];
        if (FramesUnrelatedPair()) {
            const float dx = targetPosition.x - camera.target.x;
            const float dz = targetPosition.z - camera.target.z;
            g = dx * dx + dz * dz < kMathSmallLength ? kMathPi : std::atan2(dx, dz);
        }
        // Goes the short way round: from 170 degrees to -170 the wrapped gap is 20 and the goal
        // 190, past pi. Aiming at -170 itself would turn 340 degrees back.
        start[0] = targetValues[0] = current[0] + WrapAngle(g - current[0]);
        start[2] = targetValues[2] = WrapAngle(presets[shot][2] + pitchLookOffset);
    }

    // 7, 8. The eye behind the look point; distance, pitch and yaw approach their goals.
    const zuno::S_VECTOR4 look = camera.target;
    // Straight back along -z; ApplyRotation turns it into place. The distance is read before it is
    // approached below, so its change shows a step later.
    camera.eye = {look.x, look.y, look.z - current[1], look.w};
    current[1] = ApproachFollowValue(current[1], start[1], targetValues[1], step, params[10], params[11]);
    current[2] = ApproachFollowValue(current[2], start[2], targetValues[2], step, params[10], params[11]);
    current[0] = WrapAngle(ApproachFollowValue(current[0], start[0], targetValues[0], step,
                                               wideShot ? kWideShotYawRate : params[5], params[6]));

    // 9. Without the stick the look-around drifts back.
    if ((flags & kLookedAround) == 0) {
        yawLookOffset = ApproachFollowValue(yawLookOffset, 0.0f, 0.0f, step, 2.5f, 0.0f);
        pitchLookOffset = ApproachFollowValue(pitchLookOffset, 0.0f, 0.0f, step, 2.0f, 0.0f);
    }

    // 10, 11.
    ApplyRotation();
    camera.roll = current[6];
    camera.extraValue = current[7];
    camera.fieldOfView = current[8];
    flags &= ~kShotLoaded;
}

void CMotionCamera::ApplyRotation() {
    const zuno::S_VECTOR4 look = camera.target;
    const zuno::S_VECTOR4 eye = camera.eye;
    const zuno::S_VECTOR4 back{eye.x - look.x, eye.y - look.y, eye.z - look.z, 0.0f};
    // The view without the look-around is the one the next frame measures the target on the screen with.
    zuno::S_VECTOR4 turned = TurnPitchYaw(back, current[2] + heightPitchOffset, current[0]);
    camera.eye = {look.x + turned.x, look.y + turned.y, look.z + turned.z, eye.w};
    UpdateCameraMatrices(*this, true, true);
    savedViewProjection = camera.viewProjection;
    camera.target = look;
    turned = TurnPitchYaw(back, current[2] + pitchLookOffset + heightPitchOffset, current[0] + yawLookOffset);
    camera.eye = {look.x + turned.x, look.y + turned.y, look.z + turned.z, eye.w};
}

void CMotionCamera::StepBattleMotion() {
    // With the flag set, the eye and look point hold still for the whole shot; an eye from a
    // random side is placed anew each step.
    if ((flags & kBattleEyePlaced) == 0 && partner != nullptr && unit != nullptr) {
        const zuno::S_VECTOR4 a = unit->position;
        const zuno::S_VECTOR4 b = partner->position;
        const zuno::S_VECTOR4 d{a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
        const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        const float ny = d.y / length;
        if (std::fabs(ny) <= kMaxHeightSlope) {
            // Slides the look point from the middle of the pair to the partner: t is 0.5 at the
            // start, 0.25 at half time and 0 at the end.
            const float t = 0.5f - 0.5f * elapsed / duration;
            const zuno::S_VECTOR4 p{b.x + d.x * t, b.y + d.y * t, b.z + d.z * t, b.w + d.w * t};
            zuno::S_VECTOR4 eye;
            // The old eye is the hint, which keeps the camera on its side of the pair. Its height
            // is put back afterwards, since the placement returns 0.
            const int placed = PlaceForTwoUnits(&eye, a, b, eyePoint, margin);
            eye.y = eyePoint.y;
            zuno::S_VECTOR4 hit;
            const bool blocked =
                stage != nullptr && stage->HasStage() && stage->TestSegment(p, eye, kBlockRadius, &hit);
            if (placed != 0 && !blocked && IsValidPoint(p) && IsValidPoint(eye)) {
                lookPoint = p;
                eyePoint = eye;
            }
        }
    }
    camera.target = lookPoint;
    camera.eye = eyePoint;
}

void CMotionCamera::HandleLookInput(float step, std::int32_t pad) {
    const CPadState& state = GetPadState(pad);
    const std::uint8_t* options = StickOptions(pad);
    const float x = options != nullptr && options[2] != 0 ? -state.rightX : state.rightX;
    const float y = options != nullptr && options[1] != 0 ? -state.rightY : state.rightY;
    // The nearer the target, the further the view may be turned away from it.
    const float reach = 2.0f - std::min(2.0f * targetWeight, 1.0f);
    if (std::fabs(x) > kStickDeadZone) {
        const float limit = reach * kLookYawLimit;
        // Full deflection gives 0.49 * pi, about 88 degrees a second. The flag keeps the next
        // StepShot from drifting the offset back.
        yawLookOffset = Clamp(yawLookOffset + StickCurve(x) * kMathPi * step, -limit, limit);
        flags |= kLookedAround;
    }
    if (std::fabs(y) > kStickDeadZone) {
        const float limit = reach * kLookPitchLimit;
        pitchLookOffset = Clamp(pitchLookOffset + StickCurve(y) * kMathPi * 0.5f * step, -limit, limit);
        flags |= kLookedAround;
    }
}
