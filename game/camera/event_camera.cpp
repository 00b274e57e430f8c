/*
 * Plays a camera motion inside a moving or fixed frame and turns each sample into a world-space
 * view. Start copies a setting into the camera and must succeed before Update has a motion to
 * play. Each Update then advances the clock, rebuilds the unit's frame where needed, samples eye
 * and target, carries them through the frame and applies the ground clamp, the behind test and the
 * height offset in that order. The flags word links the steps: it holds the setting's switches
 * along with the state that CanPlay, Update and HasEnded pass between them. KeepEyeAboveGround
 * works on a game camera of its own accord and needs just a stage.
 */
#include "game/camera/event_camera.h"

#include <algorithm>
#include <cmath>

#include "app/application.h"
#include "math/math_constants.h"
#include "math/vector_math.h"
#include "engine/scene/motion_data.h"
#include "game/camera/unit_model.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_point_query.h"
#include "game/stage/sweep_query.h"
#include "game/unit/unit.h"

namespace {

// Time comparisons leave this margin.
constexpr float kTimeMargin = 0.0011920929f;
// A limited first frame lets the unit move this far per axis before the frame follows.
constexpr float kFrameMoveLimit = 16.0f;
constexpr float kMinimumNear = 32.0f;
// The paired-move role whose close shots need their own clip range.
constexpr std::int32_t kCloseUpRole = 11;
constexpr float kCloseUpNear = 64.0f;
constexpr float kCloseUpFar = 10000.0f;
// A unit of size s stands (s - 1) x this higher.
constexpr float kSizeHeight = 111.0f;
// cos(100 degrees): an eye further round than this from the frame's forward axis is behind it.
constexpr float kBehindCosine = -0.17364818f;
// The state bit that turns a unit's frame to its alternative facing.
constexpr std::uint32_t kStateAlternativeFacing = 0x8;
// The ground clamp keeps the eye this far above the ground, sweeps this radius and picks its near distance
// by this squared target distance.
constexpr float kGroundClearance = 10.0f;
constexpr float kClampRadius = 10.0f;
constexpr float kNearSwitchSquared = 40000.0f;
constexpr float kNearClose = 8.0f;
constexpr float kNearFar = 64.0f;
// An eye this close (squared) to its target backs off along the view by kEyeBackOff.
constexpr float kTouchingSquared = 0.0011920929f;
constexpr float kEyeBackOff = 3.0f;

// Active and not flagged for removal in the half this frame's jobs write (an immediate removal).
bool UnitInPlay(const CUnit& unit) {
    return unit.IsActive() && (unit.model.CurrentHalf().flags & CUnitModel::kFrameRemove) == 0;
}

// Row vector times matrix with w taken as 1, so the origin in row 3 is added whatever v.w holds.
zuno::S_VECTOR4 TransformPoint(const zuno::S_VECTOR4& v, const zuno::S_MATRIX44& m) {
    zuno::S_VECTOR4 out;
    float* o = &out.x;
    for (int c = 0; c < 4; ++c) o[c] = v.x * m.m[0][c] + v.y * m.m[1][c] + v.z * m.m[2][c] + m.m[3][c];
    return out;
}

// The horizontal direction of v, (0, 0, 1) when too short.
zuno::S_VECTOR4 FlatDirection(float x, float z) {
    const zuno::S_VECTOR4 v{x, 0.0f, z, 0.0f};
    const zuno::S_VECTOR4 forward{0.0f, 0.0f, 1.0f, 0.0f};
    zuno::S_VECTOR4 out;
    NormalizeVectorXZ(&out, &v, &forward);
    out.w = 0.0f;
    return out;
}

}  // namespace

CEventCamera::CEventCamera() {
    endBlend.Reset();
}

int CEventCamera::Start(const CCameraSetting& setting) {
    // Returns before anything changes, so the camera keeps its previous shot.
    if (setting.motion == nullptr) return 0;
    flags = 0;
    ClearEndBlend();
    altMotion = nullptr;
    altTime = 0.0f;

    motion = setting.motion;
    const float length = motion->GetLength();
    // A negative or NaN end time means the motion's whole length, and a longer one is cut to it:
    // with a 4 second motion, -1 and 6 both give 4.
    endTime = setting.endTime >= 0.0f ? std::min(setting.endTime, length) : length;
    fixedFrame = std::isfinite(setting.fixedFrame) ? setting.fixedFrame : -1.0f;
    speed = std::isfinite(setting.speed) ? setting.speed : 1.0f;
    // The argument order matters for NaN: std::max returns its first argument when the comparison
    // fails, which gives the minimum of 32.
    nearZ = std::max(kMinimumNear, setting.nearZ);
    farZ = std::isfinite(setting.farZ) ? setting.farZ : camera.farClip;

    unit = setting.unit;
    // This role replaces the near and far distances taken from the setting just above.
    if (unit != nullptr && unit->pairedRole == kCloseUpRole) {
        nearZ = kCloseUpNear;
        farZ = kCloseUpFar;
    }
    boneIndex = setting.boneIndex;
    const struct {
        std::int32_t on;
        std::uint32_t flag;
    } switches[] = {
        {setting.followUnit, kFollowUnit},
        {setting.instantReturn, kInstantReturn},
        {setting.relativeToMotionStart, kRelativeToMotionTarget},
        {setting.option8, kOption8},
        {setting.holdAtEnd, kHoldAtEnd},
        {setting.holdFirstFrame, kFirstFrame},
        {setting.holdTwoFrames, kFirstFrame | kSecondFrame},
        {setting.useGroundPosition, kGroundOrigin},
        {setting.useMainFacing, kMainFacing},
        {setting.keepAboveGround, kKeepAboveGround},
        {setting.useUnscaledTime, kUnscaledTime},
        {setting.behindCheck, kBehindCheck},
        {setting.unitIsPlayerFocus, kUnitIsPlayerFocus},
        {setting.scaleHeightByUnitSize, kScaleHeightBySize},
        {setting.addUnitHeight, kAddUnitHeight},
    };
    // The flags and the bone index must be in place before BuildUnitFrame runs below, since it
    // reads both to choose origin and facing.
    for (const auto& s : switches) {
        if (s.on != 0) flags |= s.flag;
    }

    // The clock starts one step into the motion, not at 0.
    time = GetApplication().stepSeconds;
    if (unit != nullptr) {
        BuildUnitFrame();
    } else {
        frame = setting.placement;
    }
    // A limit of 0 turns the damping off, which is also the result when the ground position is
    // used.
    const float limit =
        setting.limitFrameMove != 0 && setting.useGroundPosition == 0 ? kFrameMoveLimit : 0.0f;
    for (float& axis : frameMoveLimit) axis = limit;
    endBlend = setting.endBlend;
    return 1;
}

void CEventCamera::BuildUnitFrame() {
    if (unit == nullptr) return;
    // The default origin takes x and z from the unit's position but its height from the base
    // position. A usable bone replaces all three, and the ground option counts only when no bone
    // was found.
    zuno::S_VECTOR4 origin = unit->position;
    origin.y = unit->basePosition.y;
    bool fromBone = false;
    if (boneIndex >= 0 && boneIndex < static_cast<std::int32_t>(std::size(unit->boneRemap)) &&
        UnitInPlay(*unit) && unit->boneMatrices != nullptr) {
        const std::int16_t bone = unit->boneRemap[boneIndex];
        // A remap entry that is negative or past the unit's bone count means no bone, and the
        // origin falls back to the unit itself.
        if (bone >= 0 && bone < unit->identity.boneCount) {
            const float* row = unit->boneMatrices[bone].m[3];
            origin = {row[0], row[1], row[2], 1.0f};
            fromBone = true;
        }
    }
    if (!fromBone && (flags & kGroundOrigin) != 0) origin = unit->basePosition;
    origin.w = 1.0f;
    // Applies to bone origins as well: a unit of scale 1.5 raises the frame by 0.5 x 111 = 55.5,
    // and a scale below 1 lowers it.
    if ((flags & kScaleHeightBySize) != 0) origin.y += (unit->identity.scale - 1.0f) * kSizeHeight;

    const bool alternative =
        (flags & kMainFacing) == 0 && (unit->stateFlags.words[0] & kStateAlternativeFacing) != 0;
    zuno::S_VECTOR4 forward = alternative ? unit->alternateFacing : unit->facing;
    forward.w = 0.0f;
    const zuno::S_VECTOR4 up{0.0f, 1.0f, 0.0f, 0.0f};
    zuno::S_VECTOR4 right;
    // Right is up x forward: a facing of (0, 0, 1) gives (1, 0, 0). The up row stays at world +y
    // even if the facing tilts.
    CrossVector3(&right, &up, &forward);
    right.w = 0.0f;
    frame.m[0][0] = right.x;
    frame.m[0][1] = right.y;
    frame.m[0][2] = right.z;
    frame.m[0][3] = 0.0f;
    frame.m[1][0] = 0.0f;
    frame.m[1][1] = 1.0f;
    frame.m[1][2] = 0.0f;
    frame.m[1][3] = 0.0f;
    frame.m[2][0] = forward.x;
    frame.m[2][1] = forward.y;
    frame.m[2][2] = forward.z;
    frame.m[2][3] = 0.0f;
    frame.m[3][0] = origin.x;
    frame.m[3][1] = origin.y;
    frame.m[3][2] = origin.z;
    frame.m[3][3] = 1.0f;
}

bool CEventCamera::CanPlay() {
    if ((flags & kStopped) != 0) return false;
    if (unit == nullptr || UnitInPlay(*unit)) return true;
    // The stop is remembered, so a unit that comes back into play does not restart the shot; Start
    // clears it.
    flags |= kStopped;
    return false;
}

void CEventCamera::ClearEndBlend() {
    endBlend.Reset();
}

float CEventCamera::GetEndBlendFactor() const {
    const float left = endTime - time;
    // With an end time of 3, a blend of 1 second and the clock at 2.25, 0.75 seconds are left and
    // the factor is 0.25. The margin lets the blend begin despite small rounding errors.
    if (endBlend.time > 0.0f && left - endBlend.time < kTimeMargin) {
        return std::clamp(1.0f - left / endBlend.time, 0.0f, 1.0f);
    }
    return -1.0f;
}

bool CEventCamera::IsInEndBlend() const {
    return endBlend.time > 0.0f && endTime - time - endBlend.time < kTimeMargin;
}

bool CEventCamera::HasEnded() const {
    if ((flags & kStopped) != 0) return true;
    // The update that arrives at the end sets kReachedEnd, so the end is reported only after the
    // following update clears it, and the last pose gets its frame. A camera held at its end
    // finishes only by being stopped.
    return (flags & (kHoldAtEnd | kReachedEnd)) == 0 && time >= endTime - kTimeMargin;
}

void CEventCamera::Update(float dtScaled, float dtUnscaled) {
    if (!CanPlay()) return;
    // The speed scales the step, so a negative one runs the motion backwards until the clamp below
    // stops it at 0.
    const float d = speed * ((flags & kUnscaledTime) != 0 ? dtUnscaled : dtScaled);
    // The origin the frame had before this update: a held first frame damps the unit's move against it.
    const float oldOrigin[3] = {frame.m[3][0], frame.m[3][1], frame.m[3][2]};
    if (unit != nullptr && (flags & (kFirstFrame | kSecondFrame | kRebuildFrameOnce)) != 0) {
        BuildUnitFrame();
        flags &= ~kRebuildFrameOnce;
    }

    flags &= ~kReachedEnd;
    // The clock stands still while the first frame is held. kReachedEnd is set only on the step
    // that crosses the end, as from 2.99 to 3.0 with an end time of 3, not while the clock rests
    // there.
    if ((flags & kFirstFrame) == 0) {
        const float before = time;
        time = std::clamp(time + d, 0.0f, endTime);
        if (before < endTime - kTimeMargin && !(time < endTime - kTimeMargin)) flags |= kReachedEnd;
    }
    // Only a real step uses up a held frame, so updates with a zero step keep it. With both bits
    // set, the first real step clears kFirstFrame and the next clears kSecondFrame; the second bit
    // does not hold the clock but keeps the frame being rebuilt.
    if (std::fabs(d) >= kMathSmallLength) {
        if ((flags & kFirstFrame) != 0) {
            flags &= ~kFirstFrame;
        } else {
            flags &= ~kSecondFrame;
        }
    }

    float sampleTime = time;
    // A fixed frame changes only the sampled time: frame 45 is 0.75 seconds at 60 frames a second
    // and 1.5 at 30. The clock runs on, so the closing blend and the end still come.
    if (fixedFrame >= 0.0f) {
        const float rate = GetApplication().frameRateMode == CApplication::kFrameRate30 ? 30.0f : 60.0f;
        sampleTime = std::min(endTime, fixedFrame / rate);
    }

    if (unit != nullptr && unit->linkIndex == -1 && (flags & kFollowUnit) != 0) {
        BuildUnitFrame();
        // The flag may have been cleared just above, so the damping acts only in updates whose
        // step is close to zero.
        if ((flags & kFirstFrame) != 0) {
            for (int axis = 0; axis < 3; ++axis) {
                const float limit = frameMoveLimit[axis];
                if (limit == 0.0f) continue;
                const float now = frame.m[3][axis];
                const float moved = now - oldOrigin[axis];
                // With a limit of 16 and an old origin of 100, a unit at 110 leaves the frame at
                // 100, and one at 120 moves it to 104. The frame thus trails the unit by at most
                // 16 on each axis.
                if (std::fabs(moved) < limit) {
                    frame.m[3][axis] = oldOrigin[axis];
                } else {
                    frame.m[3][axis] = moved >= 0.0f ? now - limit : now + limit;
                }
            }
        }
    }

    zuno::S_VECTOR4 eye{0.0f, 0.0f, 0.0f, 1.0f};
    zuno::S_VECTOR4 target{0.0f, 0.0f, 0.0f, 1.0f};
    // Roll and field of view start from the camera's current values, which stay in use when there
    // is no motion to sample.
    float roll = camera.roll;
    float fov = camera.fieldOfView;
    float extra = 0.0f;
    // The alternative motion takes the place of the main one. It is sampled before its clock
    // advances, and that clock ignores speed, slow motion and the fixed frame.
    if (altMotion != nullptr) {
        altMotion->SampleCameraMotion(&eye, &target, &roll, &fov, &extra, altTime);
        altTime += dtUnscaled;
    } else if (motion != nullptr) {
        motion->SampleCameraMotion(&eye, &target, &roll, &fov, &extra, sampleTime);
    }
    // Shifts both points so that the target sits at the frame's origin: eye (3, 5, 10) with target
    // (1, 5, 0) becomes eye (2, 0, 10).
    if ((flags & kRelativeToMotionTarget) != 0) {
        eye = {eye.x - target.x, eye.y - target.y, eye.z - target.z, 1.0f};
        target = {0.0f, 0.0f, 0.0f, 1.0f};
    }
    eye.w = 1.0f;
    target.w = 1.0f;
    eye = TransformPoint(eye, frame);
    target = TransformPoint(target, frame);

    const zuno::S_VECTOR4 up{0.0f, 1.0f, 0.0f, 0.0f};
    SetLookAt(&eye, &target, &up, roll, fov, nearZ, farZ, requestedAspect);
    // The clamp comes before the behind test, which therefore judges the corrected eye. The height
    // offset is added last and moves eye and target alike, so the view direction stays the same.
    if ((flags & kKeepAboveGround) != 0) KeepEyeAboveGround(*this);
    CheckBehind();
    if ((flags & kAddUnitHeight) != 0 && unit != nullptr) {
        const float offset = static_cast<float>(unit->cameraHeightOffset);
        camera.eye.y += offset;
        camera.target.y += offset;
    }
    camera.viewDirty = 1;
    camera.projectionDirty = 1;
}

void CEventCamera::CheckBehind() {
    if ((flags & kBehindCheck) == 0) return;
    // A blend already under way is left alone; otherwise each update with the eye behind would
    // restart it at factor 0.
    if (endBlend.time > 0.0f && endTime - time - endBlend.time < kTimeMargin) return;
    const zuno::S_VECTOR4 forward = FlatDirection(frame.m[2][0], frame.m[2][2]);
    const zuno::S_VECTOR4 toEye = FlatDirection(camera.eye.x - frame.m[3][0], camera.eye.z - frame.m[3][2]);
    // Both directions are flat unit vectors, so their dot product is the cosine of the angle
    // between them: an eye 120 degrees round gives -0.5 and passes the test.
    if (forward.x * toEye.x + forward.z * toEye.z <= kBehindCosine) {
        endBlend.Reset();
        // Stretches the closing blend over all the time left, so it begins now at factor 0 and
        // reaches 1 at the end. The key from the setting is dropped.
        endBlend.time = endTime - time;
    }
}

int KeepEyeAboveGround(CGameCamera& camera) {
    const CStageManager* stage = GetStageManager();
    if (stage == nullptr) return 0;
    zuno::S_CAMERA& c = camera.camera;
    // Taken before the eye moves, because the back-off at the end needs a view direction even when
    // the eye has landed on the target.
    zuno::S_VECTOR4 dir{c.target.x - c.eye.x, c.target.y - c.eye.y, c.target.z - c.eye.z, 0.0f};
    NormalizeVector3(&dir);
    bool changed = false;
    zuno::S_VECTOR4 hit = c.eye;
    // Sweeps from the target out to the eye, so an obstacle between them stops the eye on the
    // target's side.
    if (SweepCamera(c.target, c.eye, kClampRadius, &hit, nullptr) != 0) {
        c.eye = hit;
        changed = true;
    }
    CStagePointQuery query;
    query.position = &c.eye.x;
    query.Begin(stage);
    query.ResolveGround();
    // The ground is looked up under the eye as the sweep left it: with ground at 50, an eye at 55
    // is raised to 60.
    if (c.eye.y < query.height + kGroundClearance) {
        c.eye.y = query.height + kGroundClearance;
        changed = true;
    } else if (!changed) {
        // An eye that needed no correction leaves the near distance as it was.
        return 0;
    }
    const float dx = c.target.x - c.eye.x;
    const float dy = c.target.y - c.eye.y;
    const float dz = c.target.z - c.eye.z;
    const float q = dx * dx + dy * dy + dz * dz;
    // The switch lies at a distance of 200, whose square is 40000: a closer target gets a near
    // distance of 8, a farther one 64, in place of the value the camera had.
    const float nearClip = q < kNearSwitchSquared ? kNearClose : kNearFar;
    if (nearClip != c.nearClip) {
        c.nearClip = nearClip;
        c.projectionDirty = 1;
    }
    // Eye and target in almost the same place give no usable view direction, so the eye steps 3
    // back along the original one.
    if (q < kTouchingSquared) {
        c.eye.x -= dir.x * kEyeBackOff;
        c.eye.y -= dir.y * kEyeBackOff;
        c.eye.z -= dir.z * kEyeBackOff;
    }
    return 1;
}
