/*
 * Keeps a camera behind a unit by easing a set of pose channels (yaw, distance, pitch, offsets,
 * roll, field of view) toward targets and placing the eye and look-at point from them. Presets,
 * the stick, automatic turning and slope handling write the targets. Update moves the current
 * values after them, eases the two points in an unrotated frame, then turns the eye offset by
 * pitch and yaw. A timed shot writes the current values itself, and a blend mixes the result with
 * an earlier pose. AttachToUnit fills the channels, so it or TakeOverCamera has to run before
 * Update has a usable pose to ease from.
 */
#include "game/camera/follow_camera.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "math/math_constants.h"
#include "math/trigonometry.h"
#include "app/pad_state.h"
#include "game/battle/battle_manager.h"
#include "game/camera/camera_table_row.h"
#include "game/data/progress_record.h"
#include "game/stage/area_grid.h"
#include "game/stage/scene_environment.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_point_query.h"
#include "game/stage/sweep_query.h"
#include "game/unit/unit.h"

namespace {

constexpr float kSmall = kMathSmallLength;
// Summed time steps carry rounding error, so a shot counts as over this much before its exact end.
constexpr float kTimeMargin = 0.0011920929f;
constexpr float kDegrees = 0.017453292f;
// Looking up more steeply than 5 degrees starts to pull the distance and side offset in, and the
// pull is complete 20 degrees further on.
constexpr float kFiveDegrees = 0.08726646f;
constexpr float kTwentyDegrees = 0.34906584f;
// Camera-table values at or above this are not given.
constexpr float kNotGiven = 65535.0f;
// The ground clearance of the eye.
constexpr float kEyeAboveGround = 64.0f;
// The progress record's battle word bit under which follow shots ignore their end yaw.
constexpr std::uint32_t kBattleScriptedCamera = 0x80000;
// The progress record's battle word bit of a second local player.
constexpr std::uint32_t kBattleTwoPlayers = 0x10000;

// Entries are used by index: 0 to 2 are the dead zone's half sizes (right, up, forward), 3 and 4
// the pitch limits, 5 the pitch and yaw rate, 6 the weight of target motion, 7 and 8 the
// horizontal and vertical point rates, 10 the rate of the other channels.
constexpr float kAttachedParams[kCameraFollowSettingCount] = {
    24.0f, 16.0f, 80.0f, -0.08726646f, 0.78539819f, 10.0f, 0.25f, 8.0f, 5.0f, 0.25f, 4.0f, 0.25f};

// Channels the approach and the presets move (pitch and yaw have their own rules).
constexpr int kPlainChannels[] = {CFollowCamera::kDistance, CFollowCamera::kRight, CFollowCamera::kHeight,
                                  CFollowCamera::kForward,  CFollowCamera::kExtra, CFollowCamera::kFov};

// Corrects by one turn at most, which is enough for the sum or difference of two wrapped angles.
// The result lies above -pi and up to pi, so -pi itself becomes pi.
float Wrap(float angle) {
    if (angle > kMathPi) return angle - kMathTwoPi;
    if (angle <= -kMathPi) return angle + kMathTwoPi;
    return angle;
}

float Clamp(float v, float lo, float hi) {
    return std::min(std::max(v, lo), hi);
}

// NaN and infinity count as not given too. Negative values are valid, since only the upper bound
// is tested.
bool IsGiven(float value) {
    return std::isfinite(value) && value < kNotGiven;
}

zuno::S_VECTOR4 Point(float x, float y, float z) {
    return {x, y, z, 1.0f};
}

// v turned about the world x axis by the pitch, then about the world y axis by the yaw.
zuno::S_VECTOR4 TurnPitchYaw(zuno::S_VECTOR4 v, float pitch, float yaw, bool* yawTurned) {
    // A positive pitch lifts a point that lies behind, on -z. For example (0, 0, -100) pitched by
    // 30 degrees becomes (0, 50, -86.6), and a yaw of 90 degrees then moves it to (-86.6, 50, 0),
    // from where the view runs toward +x.
    if (std::fabs(pitch) >= kSmall) {
        float s = 0.0f;
        float c = 1.0f;
        SinCos(pitch, &s, &c);
        const float y = v.y * c - v.z * s;
        v.z = v.z * c + v.y * s;
        v.y = y;
    }
    if (std::fabs(yaw) >= kSmall) {
        float s = 0.0f;
        float c = 1.0f;
        SinCos(yaw, &s, &c);
        const float x = v.x * c + v.z * s;
        v.z = v.z * c - v.x * s;
        v.x = x;
        if (yawTurned != nullptr) *yawTurned = true;
    }
    return v;
}

// The option bytes of a settings slot: [1] inverts the vertical stick, [2] the horizontal one. A slot the
// record has no entry for reads slot 0's.
const std::uint8_t* SettingsEntry(std::int32_t slot) {
    const CProgressRecord* record = GetProgressRecord();
    if (record == nullptr) return nullptr;
    // Counts the whole player entries that fit in the options block, so the pointer returned below
    // stays inside it.
    constexpr std::int32_t kSlots = (kOptionsBlockSize - kOptionsPlayerEntry) / kOptionsPlayerStride;
    if (slot < 0 || slot >= kSlots) slot = 0;
    return record->options + kOptionsPlayerEntry + kOptionsPlayerStride * static_cast<std::uint32_t>(slot);
}

// Without a progress record no battle bit reads as set.
std::uint32_t BattleWord() {
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr ? record->battle.progressFlags : 0u;
}

void CopyChannels(const float* from, float* to) {
    std::copy(from, from + kCameraPoseValueCount, to);
}

}  // namespace

// The caller provides room for kCameraFollowSettingCount floats. These defaults differ from
// kAttachedParams only in the three dead zone sizes.
void InitCameraFollowSettings(float* settings) {
    static constexpr float kDefaults[kCameraFollowSettingCount] = {
        32.0f, 24.0f, 32.0f, -0.08726646f, 0.78539819f, 10.0f, 0.25f, 8.0f, 5.0f, 0.25f, 4.0f, 0.25f};
    std::copy(std::begin(kDefaults), std::end(kDefaults), settings);
}

// Moves c toward t by rate * dt of the gap, with a small term from how far the target moved since
// p. With c = 0, t = p = 10, rate 4 and dt 0.1 the result is 4. With p = 8 and k = 0.25 it is
// 3.995, so a target that is running away is followed slightly later.
float ApproachFollowValue(float c, float t, float p, float dt, float rate, float k) {
    const float d = c - t;
    const float length = std::fabs(d);
    if (length < kSmall) return t;
    const float s = d / length;
    const float next = c + dt * s * ((p - t) * dt * k * s - length * rate);
    // Stops at the target when rate * dt exceeds 1, where the step would otherwise overshoot and
    // swing back.
    return c < t ? std::min(next, t) : std::max(next, t);
}

bool CFollowCameraStage::HasStage() const {
    return GetStageManager() != nullptr;
}

float CFollowCameraStage::GetGroundHeight(const zuno::S_VECTOR4& point) const {
    CStagePointQuery query;
    // The query is handed a pointer into the point, so the point has to stay alive until the
    // ground is resolved.
    query.position = &point.x;
    query.Begin(nullptr);
    query.ResolveGround();
    return query.height;
}

bool CFollowCameraStage::IsBlocked(const zuno::S_VECTOR4& point) const {
    const CAreaGrid* grid = GetStageAreaGrid();
    // Without an area grid nothing counts as blocked.
    return grid != nullptr && grid->IsBlocked(point, true);
}

bool CFollowCameraStage::TestSegment(const zuno::S_VECTOR4& from, const zuno::S_VECTOR4& to, float radius,
                                     zuno::S_VECTOR4* hit) const {
    return SweepCamera(from, to, radius, hit, nullptr) != 0;
}

// One instance, built on the first call, is shared by the cameras constructed here. They hold a
// plain pointer to it and do not own it.
const CFollowCameraStage* GetBattleFollowCameraStage() {
    static const CFollowCameraStage stageQueries;
    return &stageQueries;
}

CFollowCamera::CFollowCamera() : stage(GetBattleFollowCameraStage()) {
    for (float* row : paramRows) InitCameraFollowSettings(row);
    InitCameraFollowSettings(params);
    InitCameraFollowSettings(overrideParams);
    // Poses start as kCameraValueUnset rather than zero, because zero is a valid angle or offset
    // and FillUnsetFromPreset has to tell the two apart.
    for (float* row : presets) std::fill(row, row + kCameraPoseValueCount, kCameraValueUnset);
    for (float* copy : {blendFrom, current, smoothed, target, previousTarget})
        std::fill(copy, copy + kCameraPoseValueCount, kCameraValueUnset);
}

// ---- attachment and the per-frame update ----

void CFollowCamera::AttachToUnit(float aspect, CUnit* attached, void* frameContext) {
    // The shot and the blend end first. While either is active, the getters used by SnapToUnit
    // could return the shot's unit or mixed channel values.
    ResetShot();
    blendRemaining = -1.0f;
    context = frameContext;
    camera.aspect = aspect;
    requestedAspect = aspect;
    unit = attached;
    presetIndex = 0;
    pitchAdjust = 0.0f;
    // Detaching ends here: the shot and blend are gone, while the pose channels keep their last
    // values.
    if (attached == nullptr) return;
    SetUnitPresets(attached);
    const float facing = Wrap(GetUnitFacing());
    // All four copies get the same values, so the first update has no gap to ease across. Yaw
    // comes from the unit's facing, not from the preset.
    for (float* copy : {current, smoothed, target, previousTarget}) {
        for (int ch : kPlainChannels) copy[ch] = presets[0][ch];
        copy[kPitch] = Wrap(presets[0][kPitch]);
        copy[kRoll] = Wrap(presets[0][kRoll]);
        copy[kYaw] = facing;
    }
    CopyParams();
    SnapToUnit();
    const CBattleManager* battle = GetBattleManager();
    const std::int32_t player = attached->GetPlayerIndex();
    const std::int32_t slot =
        battle != nullptr && player < CBattleManager::kPlayers ? battle->padSlot[player] : 0;
    // This replaces the whole flag word, so the inversion bits can only be set after it.
    flags = kFlagStickAccepted | kFlagRecentreAllowed;
    SetInversionBits(slot);
    ResetLookTarget();
    flags &= ~kFlagOverrideParams;
    keptWords[0] = 0;
    keptWords[1] = 0;
    keptWords[2] = 4;
    baseMode = 0;
}

void CFollowCamera::SetUnitPresets(const CUnit* attached) {
    for (float* row : paramRows) std::copy(std::begin(kAttachedParams), std::end(kAttachedParams), row);
    // Tall units get a smaller share of their height: 200 gives 70 (35 percent), while 300 gives
    // 37.5 (one eighth).
    const float h = attached->identity.height;
    // The field of view is 20 degrees with two local players and 26 degrees otherwise.
    const float fov = (BattleWord() & kBattleTwoPlayers) != 0 ? 0.34906584f : 0.4537856f;
    // The entries have to stay in the order of the channel constants, because presets are read by
    // those indices.
    const float row[kCameraPoseValueCount] = {
        0.0f, static_cast<float>(attached->cameraDistance), 0.17453292f, 0.0f, h > 250.0f ? h * 0.125f : h * 0.35f,
        0.0f, 0.0f, 0.0f, fov};
    for (float* preset : presets) CopyChannels(row, preset);
}

// The bits mean "not inverted", so a missing settings entry leaves both stick axes plain. Update
// calls this each time it completes, so a changed option takes effect for the next stick input.
void CFollowCamera::SetInversionBits(std::int32_t playerSlot) {
    const std::uint8_t* entry = SettingsEntry(playerSlot);
    flags &= ~(kFlagVerticalNotInverted | kFlagHorizontalNotInverted);
    if (entry == nullptr || entry[1] == 0) flags |= kFlagVerticalNotInverted;
    if (entry == nullptr || entry[2] == 0) flags |= kFlagHorizontalNotInverted;
}

// Nothing happens without a unit to follow, and the running shot and blend times stand still as
// well.
void CFollowCamera::Update(float dt, std::int32_t playerSlot) {
    CUnit* followed = GetFollowedUnit();
    if (followed == nullptr) return;
    zuno::S_VECTOR4 lookAt = prevTarget;
    zuno::S_VECTOR4 eye = prevEye;
    float dx = followed->position.x - unitSnapshot.x;
    float dz = followed->position.z - unitSnapshot.z;
    if (followed->platform != nullptr) {
        // Motion given by a platform is not the unit's own. A unit that shifted by 6 while its
        // platform carried it by 4 the same way counts as having moved 2, which is below the 2.5
        // that AutoTurn needs.
        dx -= followed->externalMotion.x;
        dz -= followed->externalMotion.z;
    }
    // Taken before AutoTurn, which replaces unitSnapshot. When AutoTurn returns early the snapshot
    // stays, and the next distance is measured from that older place.
    const float moved = std::sqrt(dx * dx + dz * dz);

    // The order matters. A changed preset loads its targets first, then the settings row of the
    // same preset is copied, and only then do the two steering steps adjust the yaw and pitch
    // targets that are eased below.
    CheckPresetIndex();
    RefreshParams();
    AutoTurn(moved, dt);
    SlopePitch(moved, dt);

    const float k = params[6];
    // A shot writes the current values directly. Outside a shot each channel is eased from its
    // smoothed copy.
    if (shotActive != 0) {
        StepShot(dt);
    } else {
        for (int ch : kPlainChannels) {
            smoothed[ch] = ApproachFollowValue(smoothed[ch], target[ch], previousTarget[ch], dt, params[10], k);
            current[ch] = smoothed[ch];
        }
        smoothed[kRoll] = ApproachFollowValue(smoothed[kRoll], target[kRoll], previousTarget[kRoll], dt,
                                              params[10], k);
        current[kRoll] = smoothed[kRoll];
    }
    // Pitch and yaw are also eased during a shot once yaw has been taken over. If the shot still
    // owns the pitch, StepShot has just made its target and smoothed value equal, so the easing
    // leaves it alone.
    if (shotActive == 0 || yawTakenOver != 0) {
        current[kPitch] =
            ApproachFollowValue(smoothed[kPitch], target[kPitch], previousTarget[kPitch], dt, params[5], k);
        // The built-up turnRate applies only when AutoTurn ran to its end in this update. A
        // recentre in progress uses the ordinary rate in params[5].
        const bool turning = (flags & kFlagAutoTurned) != 0 && (flags & kFlagRecentreDefaultRate) == 0;
        current[kYaw] = ApproachFollowValue(smoothed[kYaw], target[kYaw], previousTarget[kYaw], dt,
                                            turning ? turnRate : params[5], k);
    }

    zuno::S_VECTOR4 desiredTarget;
    zuno::S_VECTOR4 desiredEye;
    // Set for a shot that gives its own start values: the points are placed at once, without dead
    // zone or easing, so the picture cuts to the new pose.
    if ((flags & kFlagPlaceDirectly) != 0) {
        lookAt = GetAnchor(true);
        eye = Point(lookAt.x, lookAt.y, lookAt.z - GetDistance());
        desiredTarget = lookAt;
        desiredEye = eye;
    } else {
        zuno::S_VECTOR4 anchor = GetAnchor(ChannelBlendFactor() < 0.0f);
        // On a ride the horizontal anchor is the base position pushed along the facing: base x
        // 100, facing x 1 and an offset of 20 give 120. The height keeps the value from GetAnchor.
        if (unit != nullptr && unit->rideObject != nullptr &&
            ((unit->cameraStateWord & CUnit::kCameraRideOffset) != 0 || (shotActive != 0 && rideOffset != 0))) {
            anchor.x = unit->basePosition.x + unit->facing.x * unit->rideForwardOffset;
            anchor.z = unit->basePosition.z + unit->facing.z * unit->rideForwardOffset;
        }
        desiredTarget = ApplyDeadZone(anchor, prevDesiredTarget, params);
        // The eye is eased as if it stood straight behind on -z. Rotation is added afterwards, so
        // a turning camera swings on an arc instead of cutting across it.
        desiredEye = Point(desiredTarget.x, desiredTarget.y, desiredTarget.z - GetDistance());
        lookAt.x = ApproachFollowValue(prevTarget.x, desiredTarget.x, prevDesiredTarget.x, dt, params[7], k);
        lookAt.z = ApproachFollowValue(prevTarget.z, desiredTarget.z, prevDesiredTarget.z, dt, params[7], k);
        // Height has its own rate, so vertical motion can follow more slowly or quickly than
        // horizontal motion.
        lookAt.y = ApproachFollowValue(prevTarget.y, desiredTarget.y, prevDesiredTarget.y, dt, params[8], k);
        eye.x = ApproachFollowValue(prevEyeUnrotated.x, desiredEye.x, prevDesiredEye.x, dt, params[7], k);
        eye.z = ApproachFollowValue(prevEyeUnrotated.z, desiredEye.z, prevDesiredEye.z, dt, params[7], k);
        eye.y = ApproachFollowValue(prevEyeUnrotated.y, desiredEye.y, prevDesiredEye.y, dt, params[8], k);
    }
    // These are stored before the rotation, since the next update eases in the same unrotated
    // frame.
    prevDesiredTarget = desiredTarget;
    prevDesiredEye = desiredEye;
    prevEyeUnrotated = eye;
    // Must follow every approach above, which needs the old target to see how far it moved.
    CopyChannels(target, previousTarget);

    bool yawTurned = false;
    const zuno::S_VECTOR4 offset = TurnPitchYaw(
        {eye.x - lookAt.x, eye.y - lookAt.y, eye.z - lookAt.z, 0.0f}, GetPitch(), GetYaw(), &yawTurned);
    eye = Point(lookAt.x + offset.x, lookAt.y + offset.y, lookAt.z + offset.z);
    if (yawTurned) flags |= kFlagYawRotated;
    followed->cameraFlagWord &= ~CUnit::kCameraFlagFollowUpdate;
    // Saved before the pose blend and the ground limit, so neither of them feeds back into the
    // next update's easing.
    prevTarget = lookAt;
    prevEye = eye;

    camera.eye = eye;
    camera.target = lookAt;
    camera.fieldOfView = GetBlendedChannel(kFov);
    camera.extraValue = GetBlendedChannel(kExtra);
    camera.roll = GetBlendedChannel(kRoll);
    ApplyPoseBlend(dt);

    // Comes after the blend so that a blended eye is also kept 64 above the ground under the unit.
    const float ground = followed->groundHeight + kEyeAboveGround;
    if (camera.eye.y <= ground) camera.eye.y = ground;

    // These requests last for one update. Allowing the recentre again here means that one accepted
    // recentre or a stick movement blocks further ones until the next update.
    flags = (flags & ~(kFlagSnapPresets | kFlagPlaceDirectly | kFlagYawRotated | kFlagRecentreAsked)) |
            kFlagRecentreAllowed;
    // Pitch and yaw were eased into the current copy only, so the smoothed copy catches up here as
    // the start for the next update.
    smoothed[kPitch] = current[kPitch];
    smoothed[kYaw] = current[kYaw];
    camera.viewDirty = 1;
    camera.projectionDirty = 1;
    SetInversionBits(playerSlot);
}

// Places the camera with no easing and seeds both the rotated and the unrotated history, so the
// next Update continues from this pose. The current channels have to be set beforehand.
void CFollowCamera::SnapToUnit() {
    const zuno::S_VECTOR4 lookAt = GetAnchor(true);
    const float distance = GetDistance();
    const zuno::S_VECTOR4 offset = TurnPitchYaw({0.0f, 0.0f, -distance, 0.0f}, GetPitch(), GetYaw(), nullptr);
    const zuno::S_VECTOR4 eye = Point(lookAt.x + offset.x, lookAt.y + offset.y, lookAt.z + offset.z);
    SetupLookAtCamera(*this, requestedAspect, eye, lookAt);
    prevDesiredTarget = lookAt;
    prevDesiredEye = Point(lookAt.x, lookAt.y, lookAt.z - distance);
    prevEyeUnrotated = prevDesiredEye;
    prevTarget = camera.target;
    prevEye = camera.eye;
}

// ---- queries ----

CUnit* CFollowCamera::GetFollowedUnit() const {
    // A unit chosen by a running shot comes first, then the override unit, then the attached one.
    // The result can be null.
    if (shotActive != 0 && shotUnit != nullptr) return shotUnit;
    return overrideUnit != nullptr ? overrideUnit : unit;
}

float CFollowCamera::GetUnitFacing() const {
    const CUnit* followed = GetFollowedUnit();
    if (followed == nullptr) return 0.0f;
    const zuno::S_VECTOR4& facing =
        (followed->cameraStateWord & CUnit::kCameraAlternateFacing) != 0 ? followed->alternateFacing : followed->facing;
    // Zero faces +z and a quarter turn faces +x, the convention GetViewYaw shares, so the two
    // angles can be subtracted.
    return Wrap(std::atan2(facing.x, facing.z));
}

// Read from the placed camera, not the channels, so it includes the effect of the last blend.
float CFollowCamera::GetViewYaw() const {
    return Wrap(std::atan2(camera.target.x - camera.eye.x, camera.target.z - camera.eye.z));
}

// Gives 0 to 1 while a value blend runs and -1 otherwise, and callers test the sign. With a
// duration of 2 and 0.5 remaining the factor is 0.75, so a channel going from 100 to 200 reads
// 175.
float CFollowCamera::ChannelBlendFactor() const {
    if (blendDuration > 0.0f && blendRemaining >= 0.0f && blendFromValues == 1)
        return Clamp(1.0f - blendRemaining / blendDuration, 0.0f, 1.0f);
    return -1.0f;
}

// True for both kinds of blend, while ChannelBlendFactor answers only for value blends.
bool CFollowCamera::IsAnyBlendRunning() const {
    return blendDuration > 0.0f && blendRemaining >= 0.0f;
}

float CFollowCamera::BlendChannel(int channel, float value) const {
    const float t = ChannelBlendFactor();
    if (t < 0.0f) return value;
    return blendFrom[channel] + t * (value - blendFrom[channel]);
}

float CFollowCamera::GetBlendedChannel(int channel) const {
    return BlendChannel(channel, current[channel]);
}

float CFollowCamera::GetYaw() const {
    // BeginValueBlend may shift its start yaw by a full turn, so the mixed angle can leave the
    // normal range and is wrapped again.
    return Wrap(GetBlendedChannel(kYaw));
}

float CFollowCamera::GetPitch() const {
    return GetBlendedChannel(kPitch);
}

float CFollowCamera::GetDistance() const {
    float d = current[kDistance];
    const CUnit* followed = GetFollowedUnit();
    if (followed == nullptr || (followed->cameraStateWord & CUnit::kCameraKeepDistance) == 0) {
        const float p = GetPitch();
        if (p < -kFiveDegrees) {
            // Looking up from below draws the distance to 250. At -15 degrees the share is 0.5, so
            // 450 becomes 350, and from -25 degrees on the distance is 250. Shorter distances are
            // lengthened in the same way.
            const float s = Clamp((p + kFiveDegrees) / -kTwentyDegrees, 0.0f, 1.0f);
            d = d + s * (250.0f - d);
        }
    }
    return BlendChannel(kDistance, d);
}

float CFollowCamera::GetRightOffset() const {
    float x = current[kRight];
    const float p = GetPitch();
    if (std::fabs(blendFrom[kRight]) >= kSmall && p < -kFiveDegrees) {
        const float s = Clamp((p + kFiveDegrees) / -kTwentyDegrees, 0.0f, 1.0f);
        // Offsets within 40 either side stay as they are. A larger one shrinks toward 40 with the
        // same share as the distance: 100 becomes 70 at -15 degrees.
        if (x < -40.0f)
            x = x + s * (-40.0f - x);
        else if (x > 40.0f)
            x = x + s * (40.0f - x);
    }
    return BlendChannel(kRight, x);
}

zuno::S_VECTOR4 CFollowCamera::GetAnchor(bool withOffsets) const {
    const CUnit* followed = GetFollowedUnit();
    zuno::S_VECTOR4 p = followed != nullptr ? Point(followed->position.x, followed->position.y, followed->position.z)
                                            : Point(0.0f, 0.0f, 0.0f);
    if (!withOffsets) return p;
    // Without a valid rotation only the height can be applied, since the right and forward
    // directions are unknown.
    if (rotationValid == 0) {
        p.y += GetBlendedChannel(kHeight);
        return p;
    }
    const float o[3] = {GetRightOffset(), GetBlendedChannel(kHeight), GetBlendedChannel(kForward)};
    // The rows of the matrix serve as the right, up and forward axes, each scaled by its offset
    // and added to the unit's position.
    p.x += o[0] * rotation.m[0][0] + o[1] * rotation.m[1][0] + o[2] * rotation.m[2][0];
    p.y += o[0] * rotation.m[0][1] + o[1] * rotation.m[1][1] + o[2] * rotation.m[2][1];
    p.z += o[0] * rotation.m[0][2] + o[1] * rotation.m[1][2] + o[2] * rotation.m[2][2];
    return p;
}

zuno::S_VECTOR4 CFollowCamera::ApplyDeadZone(const zuno::S_VECTOR4& anchor, const zuno::S_VECTOR4& last,
                                             const float* box) const {
    // The dead zone is aligned with the last horizontal view direction, so its sides stay sideways
    // and forward as seen on screen.
    float fx = prevTarget.x - prevEye.x;
    float fz = prevTarget.z - prevEye.z;
    const float length = std::sqrt(fx * fx + fz * fz);
    // An eye straight above or below the target has no horizontal direction, so +z stands in and
    // the division by zero is avoided.
    if (length >= kSmall) {
        fx /= length;
        fz /= length;
    } else {
        fx = 0.0f;
        fz = 1.0f;
    }
    // Right (fz, 0, -fx), up (0, 1, 0), forward (fx, 0, fz).
    const float a[3] = {anchor.x * fz - anchor.z * fx, anchor.y, anchor.x * fx + anchor.z * fz};
    float p[3] = {last.x * fz - last.z * fx, last.y, last.x * fx + last.z * fz};
    // Each axis follows only when the anchor leaves the box, and then just far enough to put it
    // back on the edge. With a half size of 24 and an anchor at 100, a last point of 60 moves to
    // 76, while one of 80 stays.
    for (int axis = 0; axis < 3; ++axis) {
        if (a[axis] - p[axis] >= box[axis])
            p[axis] = a[axis] - box[axis];
        else if (p[axis] - a[axis] >= box[axis])
            p[axis] = a[axis] + box[axis];
    }
    // Turns the result back to world axes. The axes are perpendicular unit vectors, so the same
    // components serve for the way back.
    return Point(p[0] * fz + p[2] * fx, p[1], -p[0] * fx + p[2] * fz);
}

// ---- presets and parameters ----

void CFollowCamera::LoadPresetRow(bool snap) {
    const float* row = presets[presetIndex];
    // Old and new targets are set alike so that the switch does not count as target motion.
    // Without snap the current values stay and ease over. Pitch and yaw are left to the caller.
    for (int ch : kPlainChannels) {
        target[ch] = previousTarget[ch] = row[ch];
        if (snap) current[ch] = row[ch];
        smoothed[ch] = current[ch];
    }
    target[kRoll] = previousTarget[kRoll] = Wrap(row[kRoll]);
    if (snap) current[kRoll] = target[kRoll];
    smoothed[kRoll] = current[kRoll];
}

// Copies the preset's own row and passes over any override, which RefreshParams would prefer.
void CFollowCamera::CopyParams() {
    std::copy(paramRows[presetIndex], paramRows[presetIndex] + kCameraFollowSettingCount, params);
}

// Restarts AutoTurn's build-up and measures movement from the present place, so distance covered
// before the reset does not count. It also clears the recentring flag, so a caller that wants that
// flag sets it afterwards.
void CFollowCamera::ResetLookTarget() {
    turnRate = 0.0f;
    turnTime = 0.0f;
    lastFacingDelta = 0.0f;
    const CUnit* followed = GetFollowedUnit();
    unitSnapshot = followed != nullptr ? Point(followed->position.x, 0.0f, followed->position.z)
                                       : Point(0.0f, 0.0f, 0.0f);
    flags &= ~kFlagRecentring;
}

void CFollowCamera::SetYawTarget(float yaw, bool snap) {
    if (snap) {
        current[kYaw] = yaw;
    } else {
        // The target may lie beyond pi so that plain easing goes the short way. From 170 degrees
        // to -170 the target becomes 190, a turn of 20 degrees instead of 340.
        current[kYaw] = Wrap(current[kYaw]);
        yaw = current[kYaw] + Wrap(yaw - current[kYaw]);
    }
    smoothed[kYaw] = current[kYaw];
    target[kYaw] = previousTarget[kYaw] = yaw;
}

// Only stores the values and leaves marks, and the next Update loads them through
// CheckPresetIndex. The reload flag is needed because preset 1 may already be the active one, in
// which case the index alone shows no change.
void CFollowCamera::SetStagePreset(const float* pose, const float* settings, std::int32_t keepYaw,
                                   std::int32_t keepPitch, std::int32_t instant) {
    presetIndex = 1;
    std::copy(pose, pose + kCameraPoseValueCount, presets[1]);
    std::copy(settings, settings + kCameraFollowSettingCount, paramRows[1]);
    flags = keepPitch != 0 ? flags | kFlagKeepPresetPitch : flags & ~kFlagKeepPresetPitch;
    flags = keepYaw != 0 ? flags | kFlagKeepPresetYaw : flags & ~kFlagKeepPresetYaw;
    flags |= kFlagReloadPreset;
    flags = instant != 0 ? flags | kFlagSnapPresets : flags & ~kFlagSnapPresets;
}

// ---- steering ----

void CFollowCamera::RefreshParams() {
    if ((flags & kFlagTighten) != 0) {
        // The obstruction step asked for a tighter follow for one update.
        flags &= ~kFlagTighten;
        // Works on the values of the last update, so repeated requests add up. A side size of 24
        // goes to 18 and then 13.8, nearing 4, while the horizontal rate goes from 8 to 11.6 and
        // then 14.12, nearing 20.
        params[0] = params[0] * 0.7f + 1.2f;
        params[2] = params[2] * 0.9f + 0.4f;
        params[7] = params[7] * 0.7f + 6.0f;
        return;
    }
    // Reloading the row undoes any tightening, and an override wins over the preset's row.
    const float* row = (flags & kFlagOverrideParams) != 0 ? overrideParams : paramRows[presetIndex];
    std::copy(row, row + kCameraFollowSettingCount, params);
    if ((flags & kFlagStickMoved) != 0) params[5] = 8.0f;
}

// Brings the view gradually round behind a moving unit by setting a yaw target a little ahead of
// the present view. The rate and the delay both build up over time, so short moves hardly turn the
// camera.
void CFollowCamera::AutoTurn(float moved, float dt) {
    if ((flags & kFlagFrozen) != 0) return;
    flags &= ~kFlagAutoTurned;
    // f is the signed angle from the view to the unit's facing, and u is what remains of the turn
    // already targeted.
    const float f = Wrap(GetUnitFacing() - GetViewYaw());
    const float u = std::fabs(Wrap(target[kYaw] - current[kYaw]));
    if ((flags & kFlagRecentreDefaultRate) != 0 &&
        (u == 0.0f || (flags & 0x4910) != 0 || turnRate > 0.0f))
        flags &= ~(kFlagRecentreDefaultRate | kFlagAutoTurned);
    // Yaw belongs to something else here: a fixed preset yaw, a recentre, a shot or a blend. The
    // build-up is cleared so that turning starts gently once control returns.
    if ((flags & (kFlagKeepPresetYaw | kFlagRecentreAsked)) != 0 || (shotActive != 0 && yawTakenOver == 0) ||
        IsAnyBlendRunning()) {
        turnRate = 0.0f;
        turnTime = 0.0f;
        if ((flags & kFlagRecentring) != 0 && u <= 0.5f * kDegrees) flags &= ~kFlagRecentring;
        return;
    }
    // When the facing crosses to the other side of the view, or after a reset, the speed built up
    // for the old direction is dropped.
    if (lastFacingDelta * f <= 0.0f) turnRate = 0.0f;
    const float v = std::fabs(f);
    // Rises from 0 at 2 degrees to 1 at 122 degrees, so 62 degrees gives 0.5.
    const float w = Clamp((v - 0.034906585f) / 2.0943952f, 0.0f, 1.0f);
    const bool unitHeld = unit != nullptr && unit->TestHoldFlags();
    const bool held = unitHeld || (flags & kFlagHeldTurnPushed) != 0;
    const bool unlocked = unit != nullptr && unit->turnLock == 0;
    float k = 0.0f;
    if (!held) {
        // Movement weight: 0 up to 2.5 moved, 1 at 7.5 and no more than 4, which is reached at
        // 22.5.
        k = std::min(std::max(moved - 2.5f, 0.0f) / 5.0f, 4.0f);
        flags &= ~kFlagHeldTurn;
    } else {
        // A held unit gets the full weight only from its second held update on, with the stick at
        // rest and the unit's turn not locked.
        if (unlocked && (flags & kFlagStickMoved) == 0 && (flags & kFlagHeldTurn) != 0) {
            k = 4.0f;
        } else {
            flags &= ~kFlagHeldTurnPushed;
        }
        flags |= kFlagHeldTurn;
    }
    if ((flags & kFlagRecentring) != 0) {
        // A recentre is left to finish at its own rate. Returning before kFlagAutoTurned is set
        // makes Update use params[5].
        if (u > 0.5f * kDegrees) {
            turnRate = 0.0f;
            flags &= ~kFlagHeldTurnPushed;
            return;
        }
        flags &= ~kFlagRecentring;
    }
    // Between 2 and 120 degrees a moving unit turns the camera. Beyond 120 only a held one does,
    // so a unit running toward the camera does not make it swing round.
    if (v >= 0.034906585f && (v <= 2.0943952f || held) && ((moved >= 2.5f && !held) || (held && unlocked))) {
        // Speed grows by a quarter of dt and starts at 1 or more. The cap depends on angle and
        // movement: with w = 0.5 and k = 1 it is 1.5, and it never passes 7.5.
        turnRate = std::max(1.0f, std::min(std::min(w * 3.0f * k, 7.5f), turnRate + dt * 0.25f));
    } else if (std::fabs(turnRate) >= kSmall) {
        turnRate = std::max(turnRate - dt, 0.0f);
        flags &= ~kFlagHeldTurnPushed;
    }
    if (std::fabs(k) < kSmall) turnTime = 0.0f;
    float step = dt;
    if (std::fabs(turnRate) >= kSmall) {
        // Aims at three quarters of the angle and at most 45 degrees either way, so 40 degrees
        // gives 30.
        float turn = Clamp(f * 0.75f, -0.7853982f, 0.7853982f);
        const float g = turnTime - 1.0f;
        float h = 0.0f;
        if (held) {
            // Turning waits until turnTime passes 1. For a held unit the share then grows with the
            // square of the extra time.
            if (g > 0.0f) {
                h = std::min(g * g * 2.0f, std::max(w * 3.5f, 1.0f));
                // A held unit turns the camera by at least 22.5 degrees at a time.
                const float least = 0.3926991f;
                if (std::fabs(turn) < least) turn = turn < 0.0f ? -least : least;
                flags |= kFlagHeldTurnPushed;
            } else {
                turn = 0.0f;
            }
            // Held only by the mark from earlier updates and hardly moving: the clock stands
            // still, so the push does not grow.
            if (!unitHeld && moved <= 2.5f) step = 0.0f;
        } else {
            // Without a hold the share rises over the next 1.5 of turnTime. At 1.75 it is 0.5, so
            // a 30 degree aim sets the target 15 degrees ahead of the view.
            h = std::min(std::max(g, 0.0f) / 1.5f, 1.0f);
        }
        SetYawTarget(GetViewYaw() + h * turn, false);
    }
    turnTime += step;
    flags |= kFlagAutoTurned;
    lastFacingDelta = f;
    const CUnit* followed = GetFollowedUnit();
    if (followed != nullptr) unitSnapshot = Point(followed->position.x, 0.0f, followed->position.z);
}

// Tilts the view with the ground ahead. pitchAdjust records how much of the pitch target comes
// from the slope, so that part can be limited and taken back on level ground.
void CFollowCamera::SlopePitch(float moved, float dt) {
    if ((flags & kFlagFrozen) != 0) return;
    // The player's stick or a recentre has chosen the pitch, so the recorded slope share is
    // forgotten without moving the target.
    if ((flags & (kFlagStickMoved | kFlagRecentreDefaultRate)) != 0) {
        pitchAdjust = 0.0f;
        return;
    }
    const bool held = unit != nullptr && unit->TestHoldFlags();
    float q = 1.0f;
    if (!held) {
        // The effect grows with movement from 2.5 to 14.5. Shares under 0.2, which means less than
        // 4.9 moved, are cut to 0 so that slow steps do not tilt the view.
        q = std::min(std::max(moved - 2.5f, 0.0f) / 12.0f, 1.0f);
        if (q < 0.2f) q = 0.0f;
    }
    if (stage != nullptr && stage->HasStage()) {
        float hx = camera.target.x - camera.eye.x;
        float hz = camera.target.z - camera.eye.z;
        const float length = std::sqrt(hx * hx + hz * hz);
        if (length >= kSmall) {
            hx /= length;
            hz /= length;
        }
        const zuno::S_VECTOR4& t = camera.target;
        const zuno::S_VECTOR4 probes[3] = {Point(t.x, t.y, t.z), Point(t.x + 250.0f * hx, t.y, t.z + 250.0f * hz),
                                           Point(t.x + 500.0f * hx, t.y, t.z + 500.0f * hz)};
        // Ground heights are compared only when all three points ahead are open. A blocked one
        // ends the step before the timer counts down.
        for (const zuno::S_VECTOR4& probe : probes)
            if (stage->IsBlocked(probe)) return;
        float a = 0.0f;
        float b = 0.0f;
        if (slopeTimer <= 0.0f) {
            // Positive when the ground falls away ahead.
            const float c = stage->GetGroundHeight(probes[0]) - stage->GetGroundHeight(probes[2]);
            // d is -1 or lower and e is 1 or higher, so gentle slopes still act at full base
            // speed. A rise of 200 gives d = -2 and e = 1.
            const float d = std::min(c / 100.0f, -1.0f);
            const float e = std::max(c / 100.0f, 1.0f);
            if (held) {
                a = 0.0f;
            } else if (c < -50.0f) {
                // Rising ground lowers the pitch, and with it the eye. A rise of 200 at full
                // movement changes it by about 30 degrees per unit of dt.
                a = dt * 0.2617994f * d * q;
            } else if (c > 60.0f) {
                // Falling ground raises the eye to look down the slope, but only while both target
                // and current pitch are below 20 degrees.
                a = target[kPitch] < kTwentyDegrees && current[kPitch] < kTwentyDegrees ? dt * 0.20943952f * e * q
                                                                                         : 0.0f;
            } else if (c > -15.0f && c < 15.0f) {
                // On nearly level ground the slope share fades back to zero. Between the level
                // band and the slope thresholds a stays 0, which keeps the tilt from flickering at
                // a border.
                a = ApproachFollowValue(pitchAdjust, 0.0f, pitchAdjust, dt * 0.15f, params[10], params[6]) -
                    pitchAdjust;
            }
            if (((std::fabs(pitchAdjust) < kSmall && c > -25.0f && c < 25.0f) || held) &&
                (flags & kFlagStickMoved) == 0) {
                const float p = presets[presetIndex][kPitch];
                // With no slope share left, or for a held unit, the pitch drifts to the preset's
                // value and stops within 1.5 degrees of it.
                if (p > current[kPitch] + 0.02617994f)
                    b = e * dt * 0.12217305f * q;
                else if (p < current[kPitch] - 0.02617994f)
                    b = d * dt * 0.20943952f * q;
            }
            if (pitchAdjust != 0.0f && b * pitchAdjust < 0.0f) {
                pitchAdjust += b;
                b = 0.0f;
            }
        }
        const float limit = 0.17453292f;
        // The slope share stays within 10 degrees, and only the part that fits reaches the target.
        // With 9 degrees stored, a step of 2 moves the target by 1.
        const float adjusted = Clamp(pitchAdjust + a, -limit, limit);
        target[kPitch] = Clamp(target[kPitch] + (adjusted - pitchAdjust) + b, params[3], params[4]);
        pitchAdjust = adjusted;
    }
    slopeTimer = std::max(slopeTimer - dt, 0.0f);
}

// Works on the same channels as Update but is a separate step. The moved mark it sets lasts until
// its next accepted call, and it changes the easing rate and pauses the slope tilt meanwhile.
void CFollowCamera::ApplyStick(float dt, std::int32_t pad) {
    if ((shotActive != 0 && lockCamera != 0) || (flags & kFlagStickAccepted) == 0) return;
    flags &= ~kFlagStickMoved;
    const CPadState& state = GetPadState(pad);
    const float x = (flags & kFlagHorizontalNotInverted) != 0 ? state.rightX : -state.rightX;
    const float y = (flags & kFlagVerticalNotInverted) != 0 ? state.rightY : -state.rightY;
    const bool presetOne = presetIndex == 1;
    // Past the dead zone of 0.3 the turn grows with the square of the deflection.
    const auto curve = [](float s) { return s > 0.0f ? (s - 0.3f) * (s - 0.3f) : -(s + 0.3f) * (s + 0.3f); };
    if (!(presetOne && (flags & kFlagKeepPresetYaw) != 0) && std::fabs(x) > 0.3f) {
        // Full deflection gives 0.49 * 4.712389, about 132 degrees per unit of dt. A deflection of
        // 0.65 gives a quarter of that.
        const float yaw = Wrap(GetYaw() + curve(x) * 4.712389f * dt);
        // Writing all four copies makes the view answer the stick at once, since no gap is left to
        // ease.
        target[kYaw] = previousTarget[kYaw] = current[kYaw] = smoothed[kYaw] = yaw;
        if (shotActive != 0) yawTakenOver = 1;
        flags = (flags & ~kFlagRecentreAllowed) | kFlagStickMoved;
    }
    if (!(presetOne && (flags & kFlagKeepPresetPitch) != 0) && std::fabs(y) > 0.3f) {
        // Starts from the target pitch, so a turn still being eased is not lost, and stays inside
        // the pitch limits of the current settings.
        const float pitch = Wrap(Clamp(target[kPitch] + curve(y) * 2.3561945f * dt, params[3], params[4]));
        target[kPitch] = previousTarget[kPitch] = current[kPitch] = smoothed[kPitch] = pitch;
        if (shotActive != 0) yawTakenOver = 1;
        flags = (flags & ~kFlagRecentreAllowed) | kFlagStickMoved;
    }
}

void CFollowCamera::Recentre() {
    // A refused request still leaves its mark, which makes AutoTurn pause for the next update.
    if ((flags & kFlagRecentreAllowed) == 0 || (flags & kFlagFrozen) != 0 ||
        (shotActive != 0 && lockCamera != 0 && relativeYaw == 0)) {
        flags |= kFlagRecentreAsked;
        return;
    }
    const bool presetOne = presetIndex == 1;
    const bool keepYaw = presetOne && (flags & kFlagKeepPresetYaw) != 0;
    const bool keepPitch = presetOne && (flags & kFlagKeepPresetPitch) != 0;
    // In a shot whose yaw is relative to the unit, the view returns to the shot's end angles
    // instead of the preset's.
    if (shotActive != 0 && relativeYaw != 0) {
        if (!keepYaw) SetYawTarget(Wrap(GetUnitFacing() + shotEnd[kYaw]), false);
        if (!keepPitch) {
            target[kPitch] = previousTarget[kPitch] = Wrap(shotEnd[kPitch]);
            smoothed[kPitch] = current[kPitch];
        }
        // Cleared only after the facing was read above, because GetUnitFacing uses the shot's unit
        // while it is set.
        shotUnit = nullptr;
        yawTakenOver = 1;
        pitchTakenOver = 1;
        savedPitch = presets[presetIndex][kPitch];
    } else {
        if (!keepPitch) {
            target[kPitch] = previousTarget[kPitch] = Wrap(presets[presetIndex][kPitch]);
            smoothed[kPitch] = current[kPitch];
        }
        if (!keepYaw) SetYawTarget(Wrap(GetUnitFacing() + presets[presetIndex][kYaw]), false);
    }
    pitchAdjust = 0.0f;
    ResetLookTarget();
    // Has to come after ResetLookTarget, which clears kFlagRecentring.
    flags = (flags & ~kFlagRecentreAllowed) | kFlagRecentring | kFlagRecentreDefaultRate | kFlagRecentreAsked;
}

// ---- shots ----

int CFollowCamera::StartFollowShot(const CCameraTableRow& row) {
    // Columns that are not given fall back to the live view, and they are read before StartShot
    // changes anything. The result is 0 when no shot was started.
    const float viewYaw = GetViewYaw();
    const float facing = GetUnitFacing();
    const auto pick = [](float given, float otherwise) { return IsGiven(given) ? given : otherwise; };

    float start[kCameraPoseValueCount];
    start[kYaw] = IsGiven(row.startYaw) ? row.startYaw + facing : viewYaw;
    start[kDistance] = pick(row.startDistance, GetDistance());
    start[kPitch] = pick(row.startPitch, GetPitch());
    start[kRight] = pick(row.startRight, GetRightOffset());
    start[kHeight] = pick(row.startHeight, GetBlendedChannel(kHeight));
    start[kForward] = pick(row.startForward, GetBlendedChannel(kForward));
    start[kRoll] = pick(row.startRoll, GetBlendedChannel(kRoll));
    start[kExtra] = GetBlendedChannel(kExtra);
    start[kFov] = pick(row.startFov, GetBlendedChannel(kFov));

    float end[kCameraPoseValueCount];
    // The end yaw counts only when the camera is not frozen and the battle bit for scripted
    // cameras is clear.
    const bool endYawTaken =
        IsGiven(row.endYaw) && (flags & kFlagFrozen) == 0 && (BattleWord() & kBattleScriptedCamera) == 0;
    // With bit 0x800 the end yaw stays relative and StepShot adds the facing at each step, so the
    // shot follows a turning unit. Otherwise the facing at the start is fixed into it.
    end[kYaw] = endYawTaken ? ((row.flags & 0x800) != 0 ? row.endYaw : row.endYaw + facing) : viewYaw;
    end[kDistance] = pick(row.endDistance, GetDistance());
    end[kPitch] = pick(row.endPitch, GetPitch());
    end[kRight] = pick(row.endRight, GetRightOffset());
    end[kHeight] = pick(row.endHeight, GetBlendedChannel(kHeight));
    end[kForward] = pick(row.endForward, GetBlendedChannel(kForward));
    end[kRoll] = pick(row.endRoll, GetBlendedChannel(kRoll));
    end[kExtra] = GetBlendedChannel(kExtra);
    end[kFov] = pick(row.endFov, GetBlendedChannel(kFov));
    // Bit 0x80000 asks for a free line to the end position. If too little room is left the shot is
    // refused and the view is set behind the unit at once.
    if (IsGiven(row.endDistance) && (row.flags & 0x80000) != 0 &&
        !CheckEndDistance(row.endYaw, row.endPitch, &end[kDistance])) {
        const float yaw = Wrap(facing);
        current[kYaw] = smoothed[kYaw] = target[kYaw] = previousTarget[kYaw] = yaw;
        return 0;
    }

    const bool yawGiven = IsGiven(row.startYaw) || endYawTaken;
    const bool pitchGiven = IsGiven(row.startPitch) || IsGiven(row.endPitch);
    // Any given start value makes the first update place the camera directly instead of easing to
    // the start.
    const bool startGiven = IsGiven(row.startYaw) || IsGiven(row.startPitch) || IsGiven(row.startRoll) ||
                            IsGiven(row.startRight) || IsGiven(row.startHeight) || IsGiven(row.startForward) ||
                            IsGiven(row.startFov) || IsGiven(row.startDistance);
    SFollowShotSwitches switches;
    switches.lockCamera = (row.flags & 0x8) != 0 ? 1 : 0;
    switches.keepAfterEnd = (row.flags & (0x10 | 0x1000)) != 0 ? 1 : 0;
    switches.snapAtEnd = (row.flags & 0x100) != 0 ? 1 : 0;
    // This switch and faceUnitAtEnd are on when their bit is absent, unlike the others.
    switches.blendTargetsAtEnd = (row.flags & 0x200) == 0 ? 1 : 0;
    switches.faceUnitAtEnd = (row.flags & 0x400) == 0 ? 1 : 0;
    switches.relativeYaw = (row.flags & 0x800) != 0 ? 1 : 0;
    // Times are taken as they stand; one that is not a number counts as none.
    const float hold = std::isfinite(row.hold) ? row.hold : 0.0f;
    const float returnTime = std::isfinite(row.returnTime) ? row.returnTime : 0.0f;
    if (!std::isfinite(row.duration) ||
        StartShot(row.duration, start, end, hold, returnTime, switches, startGiven, (row.flags & 0x40000) != 0) ==
            0)
        return 0;

    rideOffset = 0;
    // Bit 0x4 selects quick following and wins over 0x2, which selects slow following with the
    // ride offset. Both start from preset 0's settings and act as an override until the shot is
    // reset.
    if ((row.flags & (0x4 | 0x2)) != 0) {
        float rowParams[kCameraFollowSettingCount];
        std::copy(paramRows[0], paramRows[0] + kCameraFollowSettingCount, rowParams);
        const bool quick = (row.flags & 0x4) != 0;
        rowParams[5] = quick ? 16.0f : 4.0f;
        rowParams[7] = quick ? 10.0f : 2.0f;
        rowParams[8] = quick ? 8.0f : 2.0f;
        rowParams[10] = quick ? 16.0f : 2.0f;
        SetOverrideParams(rowParams);
        if (!quick) rideOffset = 1;
    }
    // An axis the row says nothing about is left to normal steering. This must follow StartShot,
    // which clears both marks.
    yawTakenOver = yawGiven ? 0 : 1;
    pitchTakenOver = pitchGiven ? 0 : 1;
    return 1;
}

// Sweeps a radius of 50 from the look-at point toward the shot's end position and shortens the
// distance to the first hit. Without a stage the distance is accepted unchanged.
bool CFollowCamera::CheckEndDistance(float endYaw, float endPitch, float* endDistance) const {
    if (stage == nullptr || !stage->HasStage()) return true;
    const float unitDistance = presets[0][kDistance];
    if (!IsGiven(unitDistance) || !IsGiven(*endDistance) || !IsGiven(endPitch) || !IsGiven(endYaw)) return false;
    // (0, 0, -1) turned by the end yaw about the vertical axis, then by the end pitch about the x axis.
    float sy = 0.0f;
    float cy = 1.0f;
    float sp = 0.0f;
    float cp = 1.0f;
    SinCos(endYaw, &sy, &cy);
    SinCos(endPitch, &sp, &cp);
    const float dx = -sy;
    const float dy = cy * sp;
    const float dz = -cy * cp;
    const zuno::S_VECTOR4& from = camera.target;
    const zuno::S_VECTOR4 to =
        Point(from.x + dx * *endDistance, from.y + dy * *endDistance, from.z + dz * *endDistance);
    zuno::S_VECTOR4 hit = {};
    if (!stage->TestSegment(from, to, 50.0f, &hit)) return true;
    const float hx = hit.x - from.x;
    const float hy = hit.y - from.y;
    const float hz = hit.z - from.z;
    *endDistance = std::sqrt(hx * hx + hy * hy + hz * hz) - 50.0f;
    // At least half of preset 0's distance has to remain. With a preset of 400, a hit at 300
    // leaves 250 and passes, while a hit at 200 leaves 150 and fails. The shortened value is
    // written in both cases.
    return *endDistance >= unitDistance * 0.5f;
}

int CFollowCamera::StartShot(float duration, const float* start, const float* end, float hold, float returnTime,
                             const SFollowShotSwitches& switches, bool snapLookAt, bool followUnit) {
    // Written as a negated comparison so that NaN is refused along with zero. StepShot divides by
    // the duration.
    if (!(std::fabs(duration) >= kSmall)) return 0;
    // A shot that replaces a running one keeps the pitch from before the first, so the return does
    // not end at a pitch set by a shot.
    if (shotActive == 0) savedPitch = target[kPitch];
    CopyChannels(start, shotStart);
    CopyChannels(end, shotEnd);
    snapAtEnd = switches.snapAtEnd;
    faceUnitAtEnd = switches.faceUnitAtEnd;
    keepAfterEnd = switches.keepAfterEnd;
    blendTargetsAtEnd = switches.blendTargetsAtEnd;
    lockCamera = switches.lockCamera;
    relativeYaw = switches.relativeYaw;
    shotHold = hold;
    shotReturnTime = returnTime;
    shotDuration = duration;
    shotElapsed = 0.0f;
    yawTakenOver = 0;
    pitchTakenOver = 0;
    shotActive = 1;
    if (snapLookAt) flags |= kFlagPlaceDirectly;
    shotUnit = followUnit ? unit : nullptr;
    return 1;
}

// Runs the channels in a straight line from start to end values, then holds the end. With a
// duration of 2 and a hold of 1, the share is 0.5 at time 1 and stays 1 from 2 to 3. It returns 0
// once the time is used up and leaves the channels as they are.
int CFollowCamera::StepShot(float dt) {
    if (shotElapsed >= shotHold + shotDuration - kTimeMargin) return 0;
    const float t = Clamp(shotElapsed / shotDuration, 0.0f, 1.0f);
    for (int ch : kPlainChannels) current[ch] = shotStart[ch] + t * (shotEnd[ch] - shotStart[ch]);
    current[kRoll] = Wrap(shotStart[kRoll] + t * (shotEnd[kRoll] - shotStart[kRoll]));
    if (pitchTakenOver == 0) current[kPitch] = Wrap(shotStart[kPitch] + t * (shotEnd[kPitch] - shotStart[kPitch]));
    if (yawTakenOver == 0) {
        const float from = shotStart[kYaw];
        float e = shotEnd[kYaw];
        if (relativeYaw != 0) e = Wrap(e + GetUnitFacing());
        // Turn the short way, through 180 degrees when that is shorter.
        if (std::fabs(from - e) >= kMathPi) e = from < 0.0f ? e - kMathTwoPi : e + kMathTwoPi;
        // From 170 degrees to -170, e has become 190, so half way gives 180.
        current[kYaw] = Wrap(from + t * (e - from));
    }
    // Time advances after the pose is computed, so the first step shows the exact start values.
    shotElapsed += dt;
    // Channels the shot owns are copied everywhere, so normal easing finds no gap when the shot
    // lets go. Axes that were taken over keep their own targets.
    for (int ch = 0; ch < kCameraPoseValueCount; ++ch) {
        if ((ch == kPitch && pitchTakenOver != 0) || (ch == kYaw && yawTakenOver != 0)) continue;
        smoothed[ch] = target[ch] = previousTarget[ch] = current[ch];
    }
    return 1;
}

// A shot with keepAfterEnd does not report an end and holds its last pose until something resets
// it. The margin matches StepShot, so both agree on the moment.
bool CFollowCamera::IsShotFinished() const {
    return shotActive != 0 && shotElapsed >= shotHold + shotDuration - kTimeMargin && keepAfterEnd == 0;
}

// Ends the shot and its settings override but leaves the channels and any blend alone.
void CFollowCamera::ResetShot() {
    shotDuration = 0.0f;
    shotElapsed = 0.0f;
    shotHold = 0.0f;
    shotReturnTime = 0.0f;
    savedPitch = 0.0f;
    shotUnit = nullptr;
    snapAtEnd = 0;
    faceUnitAtEnd = 0;
    keepAfterEnd = 0;
    blendTargetsAtEnd = 0;
    lockCamera = 0;
    yawTakenOver = 0;
    pitchTakenOver = 0;
    shotActive = 0;
    relativeYaw = 0;
    flags &= ~kFlagOverrideParams;
}

// Returns from a shot to the preset in one of three ways: a cut, an easing of the channels, or a
// jump of the channels hidden by a pose blend.
void CFollowCamera::ApplyPreset() {
    // A yaw the player has taken over during the shot is kept.
    const bool faceUnit = faceUnitAtEnd != 0 && yawTakenOver == 0;
    const float* row = presets[presetIndex];
    const auto settleAll = [&]() {
        for (float* copy : {current, smoothed, target, previousTarget}) {
            for (int ch : kPlainChannels) copy[ch] = row[ch];
            copy[kRoll] = Wrap(row[kRoll]);
        }
    };
    const auto faceAll = [&]() {
        const float yaw = Wrap(GetUnitFacing());
        for (float* copy : {current, smoothed, target, previousTarget}) copy[kYaw] = yaw;
    };
    if (snapAtEnd != 0) {
        settleAll();
        if (faceUnit) faceAll();
        CopyParams();
    } else if (blendTargetsAtEnd != 0) {
        // Only the targets change here, so Update eases the channels from the shot's last pose.
        for (int ch : kPlainChannels) {
            target[ch] = previousTarget[ch] = row[ch];
            smoothed[ch] = current[ch];
        }
        target[kRoll] = previousTarget[kRoll] = Wrap(row[kRoll]);
        smoothed[kRoll] = current[kRoll];
        if (faceUnit) SetYawTarget(GetUnitFacing(), false);
        // Pitch returns to the value saved before the shot, unless it was taken over.
        if (pitchTakenOver == 0) {
            target[kPitch] = previousTarget[kPitch] = Wrap(savedPitch);
            smoothed[kPitch] = current[kPitch];
        }
    } else {
        settleAll();
        if (yawTakenOver == 0) faceAll();
        CopyParams();
        // The camera fields still hold the last placed pose, so the blend starts from what was on
        // screen. A return time of 0 means no blend and an immediate change.
        BeginPoseBlend(camera.fieldOfView, camera.target, camera.eye, camera.roll, camera.extraValue,
                       shotReturnTime);
    }
    flags &= ~kFlagOverrideParams;
    // Comes last because it clears the switches, the return time and the shot's unit that the
    // steps above read.
    ResetShot();
}

void CFollowCamera::CheckPresetIndex() {
    flags &= ~kFlagPresetReloaded;
    // Reacts to a new index or to a reload of the same one. Yaw keeps the present view unless
    // stage preset 1 fixes it.
    if (presetIndex != lastPresetIndex || (flags & kFlagReloadPreset) != 0) {
        const bool keepYaw = presetIndex == 1 && (flags & kFlagKeepPresetYaw) != 0;
        const bool snap = (flags & kFlagSnapPresets) != 0;
        LoadPresetRow(snap);
        target[kPitch] = previousTarget[kPitch] = Wrap(presets[presetIndex][kPitch]);
        if (snap) current[kPitch] = target[kPitch];
        smoothed[kPitch] = current[kPitch];
        SetYawTarget(keepYaw ? presets[presetIndex][kYaw] : GetViewYaw(), snap);
        flags = (flags & ~kFlagReloadPreset) | kFlagPresetReloaded;
    }
    lastPresetIndex = presetIndex;
}

// Like the reload in CheckPresetIndex, but the caller picks the yaw: the preset's value wins over
// the unit's facing, and with neither the present view is kept.
void CFollowCamera::SetPresetValues(bool snap, bool yawFromFacing, bool absolutePresetYaw, bool zeroPitch) {
    LoadPresetRow(snap);
    target[kPitch] = previousTarget[kPitch] = zeroPitch ? 0.0f : Wrap(presets[presetIndex][kPitch]);
    if (snap) current[kPitch] = target[kPitch];
    smoothed[kPitch] = current[kPitch];
    float yaw = 0.0f;
    if (absolutePresetYaw)
        yaw = presets[presetIndex][kYaw];
    else
        yaw = yawFromFacing ? Wrap(GetUnitFacing()) : Wrap(GetViewYaw());
    SetYawTarget(yaw, snap);
}

// Replaces NaN and infinite entries as well as unset ones, so the result is complete if the active
// preset is.
void CFollowCamera::FillUnsetFromPreset(float* values) const {
    for (int ch = 0; ch < kCameraPoseValueCount; ++ch)
        if (!std::isfinite(values[ch]) || values[ch] == kCameraValueUnset)
            values[ch] = presets[presetIndex][ch];
}

// Copies the row, so the caller's array may go away. RefreshParams uses it from the next update
// until the shot is reset.
void CFollowCamera::SetOverrideParams(const float* row) {
    std::copy(row, row + kCameraFollowSettingCount, overrideParams);
    flags |= kFlagOverrideParams;
}

// Ends the shot and any blend but keeps the pose and preset, so the view carries on from where it
// is.
void CFollowCamera::ResetForRequest() {
    ResetShot();
    blendRemaining = -1.0f;
    ResetLookTarget();
    keptWords[0] = 0;
    keptWords[1] = 0;
    keptWords[2] = 4;
    baseMode = 0;
    flags &= ~(kFlagKeepPresetYaw | kFlagKeepPresetPitch);
}

// ---- blends ----

void CFollowCamera::CaptureValues(float* out) const {
    // The reverse of placing the camera: works out channel values from the eye and look-at point,
    // with the offsets measured from the followed unit.
    const zuno::S_VECTOR4& t = camera.target;
    const zuno::S_VECTOR4& e = camera.eye;
    const float dx = t.x - e.x;
    const float dy = t.y - e.y;
    const float dz = t.z - e.z;
    const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    out[kYaw] = GetViewYaw();
    out[kDistance] = distance;
    // Positive when the eye is above the target, as in TurnPitchYaw: 50 higher at a distance of
    // 100 gives 30 degrees. The clamp guards asin against a ratio that rounding pushed past 1.
    out[kPitch] = distance >= kSmall ? std::asin(Clamp((e.y - t.y) / distance, -1.0f, 1.0f)) : 0.0f;
    out[kRoll] = camera.roll;
    out[kExtra] = camera.extraValue;
    out[kFov] = camera.fieldOfView;
    const float horizontal = std::sqrt(dx * dx + dz * dz);
    const float fx = horizontal >= kSmall ? dx / horizontal : 0.0f;
    const float fz = horizontal >= kSmall ? dz / horizontal : 1.0f;
    const CUnit* followed = GetFollowedUnit();
    const zuno::S_VECTOR4 from = followed != nullptr ? followed->position : zuno::S_VECTOR4{};
    const float ox = t.x - from.x;
    const float oz = t.z - from.z;
    // Side and forward offsets use the horizontal view direction as their axes, as the dead zone
    // does.
    out[kRight] = ox * fz - oz * fx;
    out[kHeight] = t.y - from.y;
    out[kForward] = ox * fx + oz * fz;
}

void CFollowCamera::TakeOverCamera(float* out, const zuno::CCamera& source) {
    camera.target = source.camera.target;
    camera.eye = source.camera.eye;
    camera.fieldOfView = source.camera.fieldOfView;
    camera.extraValue = source.camera.extraValue;
    float roll = source.camera.roll;
    // A foreign roll may be several turns away, more than Wrap can correct. The remainder brings
    // it within half a turn, and -pi becomes pi.
    if (std::isfinite(roll) && (roll > kMathPi || roll < -kMathPi)) {
        roll = std::remainder(roll, kMathTwoPi);
        if (roll <= -kMathPi) roll += kMathTwoPi;
    }
    camera.roll = roll;
    std::fill(out, out + kCameraPoseValueCount, kCameraValueUnset);
    CaptureValues(out);
    // With all copies equal the next update starts from the adopted view without easing.
    for (float* copy : {current, smoothed, target, previousTarget}) CopyChannels(out, copy);
    const zuno::S_VECTOR4& t = camera.target;
    prevDesiredTarget = t;
    prevDesiredEye = camera.eye;
    prevEyeUnrotated = Point(t.x, t.y, t.z - out[kDistance]);
    prevTarget = camera.target;
    prevEye = camera.eye;
}

// Freezes a finished pose that ApplyPoseBlend mixes with each newly placed one. It shares its
// timer with value blends, so starting either kind replaces the other.
void CFollowCamera::BeginPoseBlend(float fov, const zuno::S_VECTOR4& atTarget, const zuno::S_VECTOR4& atEye,
                                   float roll, float extra, float duration) {
    blendDuration = duration;
    blendRemaining = duration;
    captureTarget = Point(atTarget.x, atTarget.y, atTarget.z);
    captureEye = Point(atEye.x, atEye.y, atEye.z);
    captureFov = fov;
    captureRoll = Wrap(roll);
    captureExtra = extra;
    blendFromValues = 0;
}

// Mixes channel values instead of finished points, so the eye moves around the unit on an arc
// rather than in a straight line.
void CFollowCamera::BeginValueBlend(const float* values, const zuno::S_VECTOR4& atTarget,
                                    const zuno::S_VECTOR4& atEye, float duration) {
    blendDuration = duration;
    blendRemaining = duration;
    CopyChannels(values, blendFrom);
    // Shifts the start yaw by a turn when needed so the mix goes the short way: a start of 170
    // degrees toward -170 becomes -190, a turn of 20 degrees.
    if (blendFrom[kYaw] - current[kYaw] > kMathPi)
        blendFrom[kYaw] -= kMathTwoPi;
    else if (current[kYaw] - blendFrom[kYaw] > kMathPi)
        blendFrom[kYaw] += kMathTwoPi;
    blendFromValues = 1;
    camera.target = atTarget;
    camera.eye = atEye;
    prevDesiredTarget = atTarget;
    prevDesiredEye = atEye;
    // The eased eye lives in the unrotated frame, so it is rebuilt straight behind the target from
    // the captured distance.
    prevEyeUnrotated = Point(atTarget.x, atTarget.y, atTarget.z - values[kDistance]);
    CopyChannels(target, previousTarget);
    prevTarget = atTarget;
    prevEye = atEye;
}

void CFollowCamera::ApplyPoseBlend(float dt) {
    if (blendFromValues == 0 && blendDuration > 0.0f && blendRemaining >= 0.0f) {
        // Goes from 0, the captured pose alone, to 1, the new pose alone.
        const float d = 1.0f - blendRemaining / blendDuration;
        const float c = Clamp(d, 0.0f, 1.0f);
        zuno::S_VECTOR4& eye = camera.eye;
        zuno::S_VECTOR4& at = camera.target;
        eye = {captureEye.x * (1.0f - d) + eye.x * d, captureEye.y * (1.0f - d) + eye.y * d,
               captureEye.z * (1.0f - d) + eye.z * d, captureEye.w};
        at = {captureTarget.x * (1.0f - d) + at.x * d, captureTarget.y * (1.0f - d) + at.y * d,
              captureTarget.z * (1.0f - d) + at.z * d, captureTarget.w};
        camera.fieldOfView = captureFov + c * (camera.fieldOfView - captureFov);
        camera.roll = captureRoll + c * (camera.roll - captureRoll);
        camera.extraValue = captureExtra + c * (camera.extraValue - captureExtra);
    }
    // Counts down for value blends too, and goes on below zero when none runs. Only a value of
    // zero or more counts as a running blend.
    blendRemaining -= dt;
}
