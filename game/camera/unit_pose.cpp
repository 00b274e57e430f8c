/*
 * Carries a unit from its sampled motion to final bone matrices and per-view draw flags.
 * UpdateUnitPose fills a working pose from the instance's motions and keeps a copy;
 * PostProcessUnitPose then edits the working pose and the unit's position and facing. SkinUnitJob
 * composes that pose with the world matrix from BuildUnitWorldMatrix, and UnitPostMotionStep moves
 * detached parts and the swing chain directly in the composed matrices. The steps share the
 * palette's two pose buffers and the instance's double-buffered frame halves, so a pose edit made
 * after skinning does not reach that frame's bones. ClassifyInstanceForViews and the set-up
 * functions at the end work on the model instance and its parts, not on the pose.
 */
#include "game/camera/unit_pose.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "math/math_constants.h"
#include "math/matrix_math.h"
#include "math/trigonometry.h"
#include "math/vector_math.h"
#include "platform/d3d9/d3dx9_math.h"
#include "engine/scene/cloth_object.h"
#include "engine/scene/cloth_set.h"
#include "engine/scene/model_data.h"
#include "engine/scene/model_object.h"
#include "engine/scene/motion_data.h"
#include "game/camera/hit_volume_set.h"
#include "game/camera/swing_chain.h"
#include "game/render/model_instance.h"
#include "game/render/model_pools.h"
#include "game/render/motion_sampling.h"
#include "game/render/pooled_model_object.h"
#include "game/unit/unit.h"

using zuno::S_MATRIX44;
using zuno::S_POSE_BONE;
using zuno::S_VECTOR4;

namespace {

// One threshold serves angles, squared lengths and the root scale alike, so changing it shifts
// several unrelated tests.
constexpr float kSmall = kMathSmallLength;
// The flight of a detached part: its spin limit (radians per frame), the seconds of a short flight, the
// fall per nominal frame squared, and when and how fast it fades.
constexpr float kMaxSpinSpeed = 0.28274336f;
constexpr float kShortFlightSeconds = 0.3f;
// Taken from a velocity measured in units per nominal frame, sixty of which make a second.
constexpr float kPartGravity = 0.8f;
constexpr float kFadeStartSeconds = 2.0f;
// Per second: a fade of 1 reaches 0 after half a second.
constexpr float kFadeRate = 2.0f;
// Below this the force field pushes no more.
constexpr float kForceCutoff = 0.04f;
// stateFlags word 0: the unit's swing chain is simulated, else it follows its bones.
constexpr std::uint32_t kStateSwingChain = 0x800000;

// With row vectors the product applies a first, then b. Callers pass the same matrix as out and a,
// which D3DXMatrixMultiply permits.
void Multiply(S_MATRIX44* out, const S_MATRIX44& a, const S_MATRIX44& b) {
    d3d9::D3DXMatrixMultiply(reinterpret_cast<d3d9::D3DXMATRIX*>(out),
                             reinterpret_cast<const d3d9::D3DXMATRIX*>(&a),
                             reinterpret_cast<const d3d9::D3DXMATRIX*>(&b));
}

S_VECTOR4 Cross(const S_VECTOR4& a, const S_VECTOR4& b) {
    S_VECTOR4 out;
    CrossVector3(&out, &a, &b);
    return out;
}

// Scales x, y and z and passes w through unchanged. A zero vector comes back as it is, so callers
// get zero and not a division by zero.
S_VECTOR4 Normalised3(S_VECTOR4 v) {
    const float length2 = v.x * v.x + v.y * v.y + v.z * v.z;
    if (length2 > 0.0f) {
        const float k = 1.0f / std::sqrt(length2);
        v.x *= k;
        v.y *= k;
        v.z *= k;
    }
    return v;
}

S_VECTOR4 Row(const S_MATRIX44& m, int r) {
    return {m.m[r][0], m.m[r][1], m.m[r][2], m.m[r][3]};
}

// A zero quaternion has no direction to keep and is left alone.
void NormaliseQuaternionInPlace(S_VECTOR4& q) {
    const float length2 = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    if (length2 > 0.0f) NormalizeQuaternion(&q, &q);
}

// q x (sin(angle / 2) axis, cos(angle / 2)).
void TurnQuaternion(S_VECTOR4& q, const S_VECTOR4& axis, float angle) {
    // The axis must have unit length, or the turn is not a unit quaternion and changes the length
    // of q.
    float s = 0.0f;
    float c = 1.0f;
    SinCos(angle * 0.5f, &s, &c);
    const S_VECTOR4 turn = {axis.x * s, axis.y * s, axis.z * s, c};
    QuaternionMultiply(&q, &q, &turn);
}

// The bone map's parent entry of a bone (negative: none).
std::int32_t MapParent(const CBonePalette& map, std::int32_t bone) {
    // Entries are 16 bits wide, so bone 5 needs 12 bytes of the table. A bone outside it reads as
    // having no parent, which ends an ancestor walk.
    if (bone < 0 || static_cast<std::size_t>(bone) * 2 + 2 > sizeof(map.boneStates)) return -1;
    std::int16_t parent = 0;
    std::memcpy(&parent, map.boneStates + 2 * bone, sizeof(parent));
    return parent;
}

bool HasNaN(const S_VECTOR4& v) {
    return HasNaN4(&v);
}

CModelInstance* InstanceOf(const CUnit& unit) {
    return static_cast<CModelInstance*>(unit.model.instance);
}

// ---- what the pose jobs and the classification share ----

// The bones a palette's pose buffers have room for, by its pool.
constexpr std::int32_t kPaletteRoom[3] = {64, 128, 192};
// Nearer than this a model with draw flag 0x10 is hidden; a far model comes back this far inside the far
// distance; shadows reach this far beyond the shadow distance.
constexpr float kHideNearerThan = 96.0f;
// With a far distance of 1000, a model goes far beyond 1000 and returns below 900, so one hovering
// near the limit does not flicker.
constexpr float kFarHysteresis = 100.0f;
constexpr float kShadowMargin = 50.0f;
// Draw flags of the classification.
constexpr std::uint32_t kDrawFrustumTest = 0x4 | 0x8;
constexpr std::uint32_t kDrawHideNear = 0x10;
// Depth is taken halfway between the smallest and largest corner w instead of at the nearest
// corner.
constexpr std::uint32_t kDrawMiddleDepth = 0x80;
constexpr std::uint32_t kDrawTallBox = 0x1000;
// Both bits must be set before the shadow test is run at all.
constexpr std::uint32_t kDrawCastsShadow = CModelInstance::kDrawDrawable | CModelInstance::kDrawShadowCaster;
constexpr std::uint32_t kDrawForceHidden = 0x4000;
// Every classification starts from view 1 hidden, shadowless and far.
constexpr std::uint32_t kSecondViewUnclassified = 0x888;
// The cloth of a unit model's parts keeps to tighter acceleration limits than the engine's (squared).
constexpr float kClothHardLinearLimit = 1.296e9f;
// Its square root is about 2827.4; that of the linear limit is 36000.
constexpr float kClothHardAngularLimit = 7994379.5f;

// What the pose jobs work on: the working and the kept pose, the skeleton's bind pose and parents, the
// bone matrices of this frame, and how many bones all of them have room for.
struct SPoseFrame {
    // The pose that is sampled into, adjusted and finally skinned.
    S_POSE_BONE* working = nullptr;
    // The pose as sampling left it, without the later adjustments; the next update starts from it.
    S_POSE_BONE* saved = nullptr;
    const zuno::S_SKELETON_BONE* bind = nullptr;
    const zuno::S_MODEL_SKELETON* skeleton = nullptr;
    const CBonePalette* map = nullptr;
    std::int32_t count = 0;
    // As long as the largest palette room, so an index below count stays inside it.
    std::int16_t parents[192] = {};
};

// Gathers borrowed pointers into the instance. On false the caller must leave the pose alone,
// since out may be unfilled or only partly filled.
bool PoseFrameOf(const CModelInstance& instance, SPoseFrame* out) {
    const auto* map = static_cast<const CBonePalette*>(instance.boneMap);
    const zuno::S_MODEL_SKELETON* skeleton = instance.binding.skeleton;
    if (map == nullptr || map->matrices[0] == nullptr || map->matrices[1] == nullptr || skeleton == nullptr ||
        instance.binding.bones == nullptr)
        return false;
    // A pool index of 3 or more is treated as the first pool, with room for 64 bones.
    const std::int32_t room = kPaletteRoom[map->poolIndex < 3 ? map->poolIndex : 0];
    // The smallest of the three counts wins: an 80-bone skeleton in a 64-bone palette is posed for
    // 64 bones, which keeps the copies inside the buffers.
    out->count = std::min<std::int32_t>(std::min<std::int32_t>(skeleton->boneCount, room), instance.binding.boneCount);
    if (out->count <= 0) return false;
    // The palette declares these buffers as matrices, but the pose code stores S_POSE_BONE records
    // in them.
    out->working = reinterpret_cast<S_POSE_BONE*>(map->matrices[0]);
    out->saved = reinterpret_cast<S_POSE_BONE*>(map->matrices[1]);
    out->bind = instance.binding.bones;
    out->skeleton = skeleton;
    out->map = map;
    std::memcpy(out->parents, map->boneStates, sizeof(out->parents));
    return true;
}

// The binding points into frame, parents included, so frame must outlive it. Pass null matrices
// when just the pose is to be written.
SSkeletonBinding BindingOf(const SPoseFrame& frame, S_MATRIX44* matrices) {
    SSkeletonBinding binding;
    binding.boneCount = frame.count;
    binding.scaleCompensation = frame.skeleton->HasScale();
    binding.boneMap = reinterpret_cast<const std::int16_t*>(frame.skeleton->Table());
    binding.boneMapLength = frame.skeleton->idMapLength;
    binding.parents = frame.parents;
    binding.pose = frame.working;
    binding.matrices = matrices;
    return binding;
}

// Overwrites the root along with the other bones up to count; the assertion keeps the raw copy
// valid should either bone layout change.
void SetBindPose(const SPoseFrame& frame) {
    static_assert(sizeof(zuno::S_SKELETON_BONE) == sizeof(S_POSE_BONE));
    std::memcpy(frame.working, frame.bind, static_cast<std::size_t>(frame.count) * sizeof(S_POSE_BONE));
}

// Motions over this length are not sampled; UpdateUnitPose falls back to the bind pose for them.
bool TooLong(const zuno::CMotionData2* motion) {
    return motion->GetLength() > kMaxSampledMotionFrames;
}

}  // namespace

// Turns a bone about the model's axes, although its rotation is stored relative to its parent: the
// axes are first carried into the bone's own frame and the turns are then multiplied onto its
// rotation. Angles are in radians and applied in the order x, y, z. The three axes are found once,
// before the first turn.
void RotateBoneInModelAxes(const CBonePalette& boneMap, S_POSE_BONE* pose, std::int32_t bone,
                           const float angles[3], std::int32_t boneCount) {
    if (pose == nullptr || bone < 0 || bone >= boneCount) return;
    // The bone and its ancestors, the bone first. Callers pass pose bone indices, so the chain starts at
    // the bone's own parent.
    std::int32_t chain[256];
    // Also stops the walk when the parent table contains a loop, because the chain can never grow
    // past the bone count.
    const std::int32_t limit = boneCount < 256 ? boneCount : 256;
    std::int32_t length = 0;
    chain[length++] = bone;
    for (std::int32_t p = MapParent(boneMap, bone); p >= 0 && p < boneCount && length < limit;
         p = MapParent(boneMap, p))
        chain[length++] = p;
    // The model's axes seen from the bone: the inverse rotations from the root down.
    S_MATRIX44 m = {};
    m.m[0][0] = m.m[1][1] = m.m[2][2] = m.m[3][3] = 1.0f;
    // A bone 5 under 2 under 0 gives the chain 5, 2, 0, which is walked backwards as 0, 2, 5.
    // Rotations do not commute, so this order matters.
    for (std::int32_t i = length - 1; i >= 0; --i) {
        const S_VECTOR4& q = pose[chain[i]].rotation;
        // The conjugate equals the inverse for unit rotations, which is why edits to a pose
        // rotation are followed by a normalisation.
        const S_VECTOR4 conjugate = {-q.x, -q.y, -q.z, q.w};
        S_MATRIX44 r;
        MatrixFromQuaternion(&r, &conjugate);
        MatrixMultiplyRotation(&m, &r, &m);
    }
    // Repeated products drift from a true rotation, so the axes are rebuilt at right angles: z is
    // kept, x comes from y and z, and y from z and x. That last product is already of unit length.
    const S_VECTOR4 z = Normalised3(Row(m, 2));
    const S_VECTOR4 x = Normalised3(Cross(Row(m, 1), Row(m, 2)));
    const S_VECTOR4 y = Cross(z, x);
    const S_VECTOR4 axes[3] = {x, y, z};
    S_VECTOR4& rotation = pose[bone].rotation;
    for (int k = 0; k < 3; ++k) {
        if (std::fabs(angles[k]) < kSmall) continue;
        TurnQuaternion(rotation, axes[k], angles[k]);
        NormaliseQuaternionInPlace(rotation);
    }
}

// Applies the unit's manual bone edits to the working pose in index order, so two entries on one
// bone add up. An entry needs both its own enabled flag and its bit in the unit's mask. Within an
// entry the order is rotation, scale, translation.
void ApplyBoneAdjustments(CUnit& unit, const CBonePalette& boneMap, S_POSE_BONE* pose, std::int32_t boneCount) {
    static constexpr S_VECTOR4 kAxes[3] = {{1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}};
    if (pose == nullptr) return;
    for (std::int32_t k = 0; k < CUnit::kBoneAdjustments; ++k) {
        const BoneAdjustment& entry = unit.boneAdjustments[k];
        if ((entry.flags & BoneAdjustment::kEnabled) == 0 || (unit.boneAdjustmentMask & (1u << k)) == 0) continue;
        // An entry naming a bone outside the skeleton is ignored.
        if (entry.bone < 0 || entry.bone >= boneCount) continue;
        S_POSE_BONE& target = pose[entry.bone];
        if ((entry.flags & BoneAdjustment::kRotate) != 0) {
            if ((entry.flags & BoneAdjustment::kRotateInBoneFrame) != 0) {
                // Turns are multiplied on one after another, x then y then z, and normalised once
                // at the end.
                for (int axis = 0; axis < 3; ++axis)
                    if (std::fabs(entry.angles[axis]) >= kSmall)
                        TurnQuaternion(target.rotation, kAxes[axis], entry.angles[axis]);
                NormaliseQuaternionInPlace(target.rotation);
            } else {
                RotateBoneInModelAxes(boneMap, pose, entry.bone, entry.angles, boneCount);
            }
        }
        // Scales the bone's translation, not its scale field, and does so before the offset is
        // added: x of 10 with scale 2 and offset 3 ends at 23.
        if ((entry.flags & BoneAdjustment::kScale) != 0) {
            target.translation.x *= entry.scale[0];
            target.translation.y *= entry.scale[1];
            target.translation.z *= entry.scale[2];
            target.translation.w *= entry.scale[3];
        }
        if ((entry.flags & BoneAdjustment::kTranslate) != 0) {
            // An absolute offset replaces the translation, so a scale from the same entry has no
            // effect on x, y and z.
            if ((entry.flags & BoneAdjustment::kTranslateAbsolute) != 0) {
                target.translation.x = entry.offset[0];
                target.translation.y = entry.offset[1];
                target.translation.z = entry.offset[2];
            } else {
                target.translation.x += entry.offset[0];
                target.translation.y += entry.offset[1];
                target.translation.z += entry.offset[2];
            }
        }
    }
}

// Edits the working pose between UpdateUnitPose and SkinUnitJob. The kept copy is not touched, so
// adjustments and shakes do not pile up from frame to frame.
void PostProcessUnitPose(CUnit& unit, const CHitVolumeSet* hitVolumes) {
    if (!unit.model.IsPoseable()) return;
    CModelInstance* instance = InstanceOf(unit);
    const auto* boneMap = instance != nullptr ? static_cast<const CBonePalette*>(instance->boneMap) : nullptr;
    if (boneMap == nullptr || boneMap->matrices[0] == nullptr) return;
    auto* pose = reinterpret_cast<S_POSE_BONE*>(boneMap->matrices[0]);
    const std::int32_t boneCount = instance->binding.boneCount;
    if (boneCount <= 0) return;

    // BuildUnitWorldMatrix reads upVector, so the unit tilts with the ground once its world matrix
    // is next built.
    if (unit.currentAction == CUnit::kActionGroundUp) unit.upVector = unit.groundNormal;

    // The height is recorded before rootScale changes it.
    unit.rawRootHeight = pose[0].translation.y;
    pose[0].translation.y *= unit.rootScale;
    const float rootY = pose[0].translation.y;
    // Moves the base so that a new motion with another root height does not make the unit jump.
    // With an old height of 90, a base of 10 and a new height of 100, the base becomes 0 and the
    // position stays at 100.
    if ((unit.motionFlags & CUnit::kMotionRootHeightSync) != 0) {
        unit.basePosition.y += unit.rootHeight - rootY;
        unit.position.y = rootY + unit.basePosition.y;
        unit.motionFlags &= ~CUnit::kMotionRootHeightSync;
    }
    // Must follow the sync above, which needs the previous height.
    unit.rootHeight = rootY;

    const std::uint32_t facingFlags = CUnit::kMotionFacingFromYAxis | CUnit::kMotionFacingFromXAxis;
    if (boneCount > 1 && (unit.motionFlags & facingFlags) != 0) {
        const S_VECTOR4& q = pose[1].rotation;
        float e = 0.0f;
        float a = 0.0f;
        // e and a are the x and z parts of one axis of bone 1 after its rotation: the y axis here,
        // the x axis in the other branch.
        if ((unit.motionFlags & CUnit::kMotionFacingFromYAxis) != 0) {
            e = 2.0f * (q.x * q.y - q.z * q.w);
            a = 2.0f * (q.x * q.w + q.y * q.z);
        } else {
            e = q.x * q.x + q.w * q.w - q.y * q.y - q.z * q.z;
            a = 2.0f * (q.x * q.z - q.y * q.w);
        }
        // With both parts near zero the axis stands upright and gives no heading, so the facing is
        // kept.
        if (std::fabs(e) >= kSmall || std::fabs(a) >= kSmall) {
            // Turns the facing about the vertical by the heading's cosine and sine. For e = 1 and
            // a = 0, c is 0 and s is -1, so a facing of (0, 0, 1) becomes (-1, 0, 0). The clamp
            // keeps rounding from putting a negative number under the root.
            const float c = a / std::sqrt(a * a + e * e);
            float s = std::sqrt(std::fmax(1.0f - c * c, 0.0f));
            if (e > 0.0f) s = -s;
            const S_VECTOR4 f = unit.facing;
            unit.facing = {c * f.x + s * f.z, f.y, -s * f.x + c * f.z, f.w};
        }
    }
    // The request holds for one pass and is dropped even if no turn was made. UpdateUnitPose tests
    // the same flags for the root track, so it has to run before this.
    unit.motionFlags &= ~facingFlags;

    // Comes after the facing is read, so an adjustment of bone 1 does not turn the whole unit.
    if (unit.boneAdjustmentMask != 0) ApplyBoneAdjustments(unit, *boneMap, pose, boneCount);

    if (hitVolumes != nullptr) {
        const auto g = static_cast<std::uint32_t>(unit.randomA);
        const auto h = static_cast<std::uint32_t>(unit.randomB);
        // Each part lies between -30 and 29. Random values of 75 and 50 give -15, -25 and 20. The
        // unsigned casts keep the remainders from going negative, and the one offset is shared by
        // the shaking bones of this call.
        const S_VECTOR4 shake = {static_cast<float>(static_cast<std::int32_t>(g % 60) - 30),
                                 static_cast<float>(static_cast<std::int32_t>((g + h) % 60) - 30),
                                 static_cast<float>(static_cast<std::int32_t>(h % 60) - 30), 0.0f};
        // A kind of 4 or more ends the list; later volumes are not looked at.
        for (std::int32_t i = 0; i < CHitVolumeSet::kVolumes && hitVolumes->volumes[i].kind < 4; ++i) {
            const std::int32_t bone = hitVolumes->boneIndex[i];
            if (hitVolumes->shakeTimes[i] <= 0.0f || bone >= boneCount) continue;
            pose[bone].translation.x += shake.x;
            pose[bone].translation.y += shake.y;
            pose[bone].translation.z += shake.z;
        }
    }

    // One bad vector restores all three, so position, base and facing still belong to the same
    // earlier state.
    if (HasNaN(unit.basePosition) || HasNaN(unit.position) || HasNaN(unit.facing)) {
        unit.basePosition = unit.prevBasePosition;
        unit.position = unit.prevPosition;
        unit.facing = unit.prevFacing;
    }
}

// Leaves the result in the unit's localLight fields: the direction from source to unit, the
// source's direction scaled by the strength at that distance, and w as an on or off mark. A
// disabled source leaves the fields as they were.
void ApplyForceField(CUnit& unit, const SForceSource& source) {
    if (source.disabled != 0) return;
    S_VECTOR4 direction;
    Vec4Subtract(&direction, &unit.position, &source.position);
    unit.localLightDirection = direction;
    const float d2 = direction.x * direction.x + direction.y * direction.y + direction.z * direction.z;
    // Strength falls with the squared distance. Scale 1, strength 2 and falloff 0.01 at distance
    // 10 give 2 / (0.01 * 100 + 1) = 1. A unit on top of the source gets 0, as there is no
    // direction to push in.
    const float a = d2 > kSmall ? source.scale * source.strength / (source.falloff * d2 + 1.0f) : 0.0f;
    if (a <= kForceCutoff) {
        // Readers should go by w: the direction has been written but is not normalised on this
        // path.
        unit.localLightColour.w = 0.0f;
        return;
    }
    // A unit with a hit volume row gets a zero vector, yet is still marked as affected below.
    if (unit.model.hitVolumeRow != nullptr) {
        unit.localLightColour = {};
    } else {
        ScaleVector4(&unit.localLightColour, &source.direction, a);
    }
    // Set after the branch because both sides of it write the whole vector.
    unit.localLightColour.w = 1.0f;
    // Getting past the cutoff means d2 was above the threshold, so the divisor is not zero.
    Vec4DivideByScalar(&unit.localLightDirection, &unit.localLightDirection, std::sqrt(d2));
}

// Advances one flying part and overwrites its bone matrix. The first call, with kStartPending set,
// just records the launch and leaves the bone as it is; later calls move the part. True is
// returned for the starting call as well as for a finished flight, so kFinished is the mark of the
// end. The caller must have checked slot.bone.
bool UpdateDetachedPart(DetachedPart& slot, std::int32_t part, S_MATRIX44* bones, std::uint32_t random, float floor,
                        float scale, float dt) {
    (void)part;
    // At 60 steps a second each step takes off 1/30, so a fade of 1 lasts about 30 steps.
    if (slot.flightTime > kFadeStartSeconds) {
        slot.fade = std::fmax(slot.fade - kFadeRate * dt, 0.0f);
        slot.alpha = slot.fade;
    }
    S_MATRIX44& bone = bones[slot.bone];
    if ((slot.flags & DetachedPart::kStartPending) != 0) {
        // Rotation and scale at launch are kept here without translation; the place is tracked
        // separately in position.
        slot.matrix = bone;
        slot.matrix.m[3][0] = slot.matrix.m[3][1] = slot.matrix.m[3][2] = 0.0f;
        slot.matrix.m[3][3] = 1.0f;
        slot.position = bone.GetTranslation();
        slot.position.w = bone.m[3][3];
        const S_VECTOR4 root = bones[0].GetTranslation();
        const S_VECTOR4 away =
            Normalised3({slot.position.x - root.x, slot.position.y - root.y, slot.position.z - root.z, 0.0f});
        // The heading is 70 percent the given direction and 30 percent away from the root bone. A
        // part sitting on the root adds nothing to it, because the normalised zero vector stays
        // zero.
        slot.velocity = Normalised3({0.7f * slot.velocity.x + 0.3f * away.x, 0.7f * slot.velocity.y + 0.3f * away.y,
                                     0.7f * slot.velocity.z + 0.3f * away.z, slot.velocity.w});
        slot.spinAxis = Cross(slot.velocity, {0.0f, 1.0f, 0.0f, 0.0f});
        // A part thrown straight up or down spins about a level axis instead of none (which gave NaN bones).
        if (slot.spinAxis.x * slot.spinAxis.x + slot.spinAxis.y * slot.spinAxis.y +
                slot.spinAxis.z * slot.spinAxis.z <
            kSmall)
            PerpendicularOf(&slot.spinAxis, &slot.velocity);
        slot.spinAxis = Normalised3(slot.spinAxis);
        slot.spinAxis.w = 0.0f;
        // One random number drives both values, so faster parts also spin faster. Half the range
        // gives t = 0.5: a spin of about 0.141 radians and a speed of 20 units per nominal frame,
        // within limits of 17.5 and 22.5.
        const float t = static_cast<float>(random) / 4294967296.0f;
        slot.spinSpeed = t * kMaxSpinSpeed;
        slot.spinAngle = 0.0f;
        slot.flightTime = 0.0f;
        ScaleVector4(&slot.velocity, &slot.velocity, (t - 0.5f) * 5.0f + 20.0f);
        slot.flags &= ~DetachedPart::kStartPending;
        return true;
    }
    bool finished = false;
    slot.flightTime += dt;
    // Step length in nominal frames: a dt of 1/30 second gives 2.
    const float f = dt * 60.0f;
    slot.position.x += slot.velocity.x * f;
    slot.position.y += slot.velocity.y * f;
    slot.position.z += slot.velocity.z * f;
    slot.position.w += slot.velocity.w * f;
    // A short flight goes straight, without gravity or floor, and ends by time. Otherwise the part
    // falls until it drops below the floor and is set down on it.
    if ((slot.flags & DetachedPart::kShortFlight) != 0) {
        finished = slot.flightTime > kShortFlightSeconds;
    } else {
        // Applied after the move, so gravity first shows in the next step's path.
        slot.velocity.y -= kPartGravity * f;
        if (floor > slot.position.y) {
            slot.position.y = floor;
            finished = true;
        }
    }
    if (finished) slot.flags |= DetachedPart::kFinished;
    slot.spinAngle += slot.spinSpeed * f;
    float s = 0.0f;
    float c = 1.0f;
    SinCos(slot.spinAngle, &s, &c);
    S_MATRIX44 spin;
    MakeAxisAngleMatrix(&spin, &slot.spinAxis, s, c);

    // The bone shows the part's starting rotation, spun and carried along its path: B x N with
    // N = inverse(B) / scale x matrix / scale x spin, translated by the position.
    const float inverseScale = scale != 0.0f ? 1.0f / scale : 1.0f;
    S_MATRIX44 n;
    InvertRigidMatrix(&n, &bone);
    // A rigid inverse transposes the axes and so keeps the unit's scale instead of undoing it. At
    // scale 2 the inverse and the launch matrix each bring a factor of 2; the two divisions remove
    // them, and the bone's own 2 remains once.
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) n.m[r][k] *= inverseScale;
    Multiply(&n, n, slot.matrix);
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) n.m[r][k] *= inverseScale;
    Multiply(&n, n, spin);
    // Follows the spin so that the part turns about itself and its path is not swung around.
    TranslateMatrix(&n, &n, &slot.position);
    // The bone's current rotation cancels against its inverse in n, so the running animation does
    // not turn the flying part.
    Multiply(&bone, bone, n);
    return finished;
}

// Steps the unit's detached part on the composed matrices, so the bones must already be skinned
// for this frame.
void UpdateDetachedParts(CUnit& unit, float dt, S_MATRIX44* bones, std::int32_t boneCount) {
    if (bones == nullptr) return;
    // The unit holds a single slot, whatever the count says.
    const std::uint32_t count = unit.detachedPartCount < 1 ? unit.detachedPartCount : 1;
    for (std::uint32_t i = 0; i < count; ++i) {
        DetachedPart& slot = unit.detachedPart;
        // A part on a bone outside the skeleton does not fly.
        if (slot.bone >= boneCount || slot.part >= 32) continue;
        const std::uint32_t m = 1u << slot.part;
        // Once the flying bit is cleared, a part whose removed bit is set is no longer moved.
        if ((unit.removedPartMask & m) == 0 || (unit.flyingPartMask & m) != 0)
            UpdateDetachedPart(slot, slot.part, bones, static_cast<std::uint32_t>(unit.randomA), unit.groundHeight,
                               unit.identity.scale, dt);
        if ((slot.flags & DetachedPart::kFinished) != 0) unit.flyingPartMask &= ~m;
    }
}

// Runs on the finished bone matrices: force field, then detached parts, then the swing chain,
// which therefore receives bones the parts may have changed.
void UnitPostMotionStep(const SForceSource* source, CUnit& unit) {
    const float height = unit.identity.height;
    const float half = height * 0.5f;
    // Keeps the body's centre at least half its height above the ground. At height 180 over ground
    // 0, a position at 60 is lifted to 90.
    const float centreY = unit.position.y - half > unit.groundHeight ? unit.position.y : unit.groundHeight + half;
    unit.liftedCentre = {unit.position.x, centreY, unit.position.z, 1.0f};
    // The centre above is refreshed even for units that skip the rest.
    if (unit.stateFlags.HasAny(0, CUnit::kState1SkipUpdate)) return;
    if (source != nullptr) ApplyForceField(unit, *source);
    CModelInstance* instance = InstanceOf(unit);
    if (instance == nullptr) return;
    S_MATRIX44* bones = instance->binding.current;
    const std::int32_t boneCount = instance->binding.boneCount;
    UpdateDetachedParts(unit, unit.frameTime, bones, boneCount);
    if (unit.model.swingChain != nullptr && bones != nullptr) {
        SSwingChainStep step;
        step.swinging = unit.stateFlags.HasAny(kStateSwingChain, 0);
        step.body = {unit.liftedCentre, unit.identity.radius, height};
        step.floorHeight = unit.groundHeight;
        step.dt = unit.frameTime;
        UpdateSwingChain(step, unit.model.swingChain, bones, boneCount);
    }
}

// Builds the unit's axes with up kept and facing levelled against it, then scales them. Up is
// expected to have unit length.
S_MATRIX44 MakeUnitWorldMatrix(const S_VECTOR4& facing, const S_VECTOR4& up, float scale, bool normaliseRows,
                               const S_VECTOR4& translation) {
    S_VECTOR4 forward = facing;
    if (forward.x * forward.x + forward.y * forward.y + forward.z * forward.z < kSmall) forward = {0.0f, 0.0f, 1.0f, 0.0f};
    // Removes the part of forward that lies along up: with up (0, 1, 0), a forward of (0, 1, 1)
    // becomes (0, 0, 1).
    const S_VECTOR4 level = Cross(up, Cross(forward, up));
    S_MATRIX44 m;
    MakeLookRotation(&m, &level, &up);
    for (int r = 0; r < 3; ++r) {
        // Normalising before scaling makes each row exactly scale long; without it, the lengths
        // left by the look rotation carry through.
        if (normaliseRows) {
            S_VECTOR4 row = Normalised3(Row(m, r));
            m.m[r][0] = row.x;
            m.m[r][1] = row.y;
            m.m[r][2] = row.z;
        }
        m.m[r][0] *= scale;
        m.m[r][1] *= scale;
        m.m[r][2] *= scale;
    }
    m.m[3][0] = translation.x;
    m.m[3][1] = translation.y;
    m.m[3][2] = translation.z;
    m.m[3][3] = 1.0f;
    return m;
}

// Writes two matrices with the same axes into the half picked by the lowest bit. The first stands
// at basePosition and is the kind SkinUnitJob hangs the skeleton on; the second stands at position
// and is the one ClassifyInstanceForViews projects the bounds with.
void BuildUnitWorldMatrix(CUnit& unit, std::uint32_t half) {
    CModelInstance* instance = InstanceOf(unit);
    if (instance == nullptr) return;
    // Repairs the stored facing too, so later readers of the unit do not meet a zero vector.
    if (unit.facing.x * unit.facing.x + unit.facing.y * unit.facing.y + unit.facing.z * unit.facing.z < kSmall)
        unit.facing = {0.0f, 0.0f, 1.0f, 0.0f};
    SModelFrameHalf& block = instance->halves[half & 1u];
    block.matrices[0] = MakeUnitWorldMatrix(unit.facing, unit.upVector, unit.identity.scale,
                                            unit.normaliseWorldRows != 0, unit.basePosition);
    block.matrices[1] = block.matrices[0];
    block.matrices[1].m[3][0] = unit.position.x;
    block.matrices[1].m[3][1] = unit.position.y;
    block.matrices[1].m[3][2] = unit.position.z;
    block.matrices[1].m[3][3] = unit.position.w;
}

// ---- the pose and skinning jobs ----

void UpdateUnitPose(CModelInstance& instance, CUnit& unit) {
    // Produces the frame's pose from whichever motions are set. A single primary motion is blended
    // onto the last kept pose; the other cases start from the bind pose, which then stands for
    // anything the sampling leaves alone.
    SPoseFrame frame;
    if (!PoseFrameOf(instance, &frame)) return;
    const SInstanceMotion& motion = instance.motion;
    // A unit whose root is held keeps the root bone it has.
    const std::int32_t first = std::fabs(unit.rootScale) < kSmall ? 1 : 0;
    for (std::int32_t i = first; i < frame.count; ++i) frame.working[i] = frame.saved[i];

    const SSkeletonBinding binding = BindingOf(frame, nullptr);
    const SMotionPlayerFrame player = {motion.primary, motion.primaryFrame, motion.weight, motion.secondary,
                                       motion.secondaryFrame};
    // Stays null when nothing was sampled, which also skips the root track below.
    const zuno::CMotionData2* rooted = nullptr;
    if (motion.primary != nullptr && motion.secondary != nullptr) {
        SetBindPose(frame);
        // If either motion is too long neither is sampled, and the bind pose remains.
        if (!TooLong(motion.primary) && !TooLong(motion.secondary)) {
            BlendTwoMotionsIntoPose(player, binding);
            rooted = motion.primary;
        }
    } else if (motion.primary != nullptr) {
        if (TooLong(motion.primary)) {
            SetBindPose(frame);
        } else {
            // The pending height sync is read here and cleared later by PostProcessUnitPose,
            // another reason for this order of calls.
            BlendMotionIntoPose(player, binding, std::fabs(motion.zeroTest) < kSmall,
                                (unit.motionFlags & CUnit::kMotionRootHeightSync) != 0);
            // Eases one bone towards no rotation. The weight is squared, so 0.5 goes a quarter of
            // the way; an index outside the skeleton turns nothing.
            if (motion.turnBone < frame.count) {
                static constexpr S_VECTOR4 kNoTurn = {0.0f, 0.0f, 0.0f, 1.0f};
                S_VECTOR4& rotation = frame.working[motion.turnBone].rotation;
                QuaternionSlerpApprox(&rotation, &rotation, &kNoTurn, motion.turnWeight * motion.turnWeight);
            }
            rooted = motion.primary;
        }
    } else if (motion.secondary != nullptr) {
        SetBindPose(frame);
        if (!TooLong(motion.secondary)) {
            SampleMotionIntoPose({motion.secondary, motion.secondaryFrame}, binding);
            rooted = motion.secondary;
        }
    } else {
        SetBindPose(frame);
    }
    // The unit asks for the motion's root when its facing follows the motion.
    const std::uint32_t rootMotion = CUnit::kMotionFacingFromYAxis | CUnit::kMotionFacingFromXAxis;
    if (rooted != nullptr && (unit.motionFlags & rootMotion) != 0)
        instance.motion.rootTrack = SampleRootTrack(player, *rooted);

    frame.working[0].translation.w = 1.0f;
    // The parent index goes into scale.w as raw integer bits, so that field must not be read as a
    // number. It is written again on each update because sampling and bind pose copies may replace
    // it.
    for (std::int32_t i = 0; i < frame.count; ++i) {
        const std::int32_t parent = frame.parents[i];
        std::memcpy(&frame.working[i].scale.w, &parent, sizeof parent);
    }
    // Taken before any post-processing, so that the next update starts from a pose free of manual
    // edits.
    std::memcpy(frame.saved, frame.working, static_cast<std::size_t>(frame.count) * sizeof(S_POSE_BONE));
}

// Turns the working pose into this frame's bone matrices, first bone by bone and then combined
// under the world matrix at basePosition. That world matrix must already be in the half the job
// reads.
void SkinUnitJob(CModelInstance& instance) {
    SPoseFrame frame;
    S_MATRIX44* matrices = instance.binding.current;
    if (matrices == nullptr || !PoseFrameOf(instance, &frame)) return;
    const SSkeletonBinding binding = BindingOf(frame, matrices);
    ComposeLocalBoneMatrices(binding);
    ComposeBoneMatrices(binding, instance.JobHalf().matrices[0]);
}

// ---- per-view classification ----

namespace {

// The box's corners through world x view-projection; the outcodes of each corner are or-ed into *any and
// and-ed into *all when asked for.
void ProjectCorners(S_VECTOR4* nearest, const S_VECTOR4& min, const S_VECTOR4& max, const S_MATRIX44& world,
                    const S_MATRIX44& viewProjection, float* middleDepth, std::uint32_t* all) {
    S_MATRIX44 m;
    Multiply(&m, world, viewProjection);
    float lowest = 0.0f;
    float highest = 0.0f;
    // Starts with all six plane bits. Corner codes of 0x1 and 0x5 leave 0x1, and a bit that
    // survives eight corners means the whole box lies beyond that plane.
    std::uint32_t shared = 0x3F;
    for (int c = 0; c < 8; ++c) {
        // The bits of c pick the corner: 5 takes max.x, min.y and max.z.
        const float x = (c & 1) != 0 ? max.x : min.x;
        const float y = (c & 2) != 0 ? max.y : min.y;
        const float z = (c & 4) != 0 ? max.z : min.z;
        // The first and last corners use the w stored in the bounds, the other six use 1.
        const float w = c == 0 ? min.w : c == 7 ? max.w : 1.0f;
        S_VECTOR4 p;
        p.x = x * m.m[0][0] + y * m.m[1][0] + z * m.m[2][0] + w * m.m[3][0];
        p.y = x * m.m[0][1] + y * m.m[1][1] + z * m.m[2][1] + w * m.m[3][1];
        p.z = x * m.m[0][2] + y * m.m[1][2] + z * m.m[2][2] + w * m.m[3][2];
        p.w = x * m.m[0][3] + y * m.m[1][3] + z * m.m[2][3] + w * m.m[3][3];
        // With a perspective projection w grows with depth, so the smallest w marks the nearest
        // corner.
        if (c == 0 || p.w < lowest) {
            lowest = p.w;
            *nearest = p;
        }
        if (c == 0 || p.w > highest) highest = p.w;
        // The magnitude keeps the limits in order for corners behind the camera, where w is
        // negative. Depth is tested from 0 up, as Direct3D clips it.
        const float a = std::fabs(p.w);
        const std::uint32_t code = (p.x > a ? 0x1u : 0u) | (p.x < -a ? 0x2u : 0u) | (p.y > a ? 0x4u : 0u) |
                                   (p.y < -a ? 0x8u : 0u) | (p.z < 0.0f ? 0x10u : 0u) | (p.z > a ? 0x20u : 0u);
        shared &= code;
    }
    *middleDepth = (lowest + highest) * 0.5f;
    if (all != nullptr) *all = shared;
}

}  // namespace

void ProjectBoxNearest(S_VECTOR4* nearest, const S_VECTOR4& min, const S_VECTOR4& max, const S_MATRIX44& world,
                       const S_MATRIX44& viewProjection, float* middleDepth) {
    ProjectCorners(nearest, min, max, world, viewProjection, middleDepth, nullptr);
}

// True means all corners lie outside one common plane. A box that is out of view but crosses
// several planes can still return false, so the test errs towards drawing.
bool CullBoxOutcodes(S_VECTOR4* nearest, const S_VECTOR4& min, const S_VECTOR4& max, const S_MATRIX44& world,
                     const S_MATRIX44& viewProjection, float* middleDepth) {
    std::uint32_t shared = 0;
    ProjectCorners(nearest, min, max, world, viewProjection, middleDepth, &shared);
    return shared != 0;
}

// Both bits are needed; a single one leaves the model untested.
bool UsesFrustumTest(const CModelInstance& instance) {
    return (instance.drawFlags & kDrawFrustumTest) == kDrawFrustumTest;
}

// Refreshes the hidden, far, faded and shadow flags of one frame half for each active view, along
// with the depths kept there. Flags from the previous use of that half matter, since the far test
// depends on them. The half's second matrix must be built first.
void ClassifyInstanceForViews(const SUnitViews& views, CModelInstance& instance) {
    SModelFrameHalf& half = instance.halves[views.parity & 1u];
    const std::uint32_t drawFlags = instance.drawFlags;
    const std::uint32_t count = (views.flags & SUnitViews::kTwoViews) != 0 ? 2 : 1;
    half.flags |= kSecondViewUnclassified;
    S_VECTOR4 min = instance.bounds.min;
    S_VECTOR4 max = instance.bounds.max;
    // Stretches the box 1000 units both ways, so the model is culled less readily by height.
    if ((drawFlags & kDrawTallBox) != 0) {
        min.y -= 1000.0f;
        max.y += 1000.0f;
    }
    const S_MATRIX44& world = half.matrices[1];
    for (std::uint32_t v = 0; v < count; ++v) {
        const SUnitView& view = views.views[v];
        const std::uint32_t hidden = CModelInstance::kFrameHidden[v];
        const std::uint32_t far = CModelInstance::kFrameBeyondFar[v];
        const std::uint32_t shadowless = CModelInstance::kFrameShadowless[v];
        const std::uint32_t faded = CModelInstance::kFrameFaded[v];
        // Held at zero for far distances shorter than the margin.
        const float comeBack = std::fmax(view.farDistance - kFarHysteresis, 0.0f);
        S_VECTOR4 nearest = {};
        float middle = 0.0f;
        // Without the frustum test the model is neither hidden nor far, but the projection is
        // still needed for the depths stored below.
        if (!UsesFrustumTest(instance)) {
            ProjectBoxNearest(&nearest, min, max, world, view.viewProjection, &middle);
            half.flags &= ~(hidden | far);
        } else if (CullBoxOutcodes(&nearest, min, max, world, view.viewProjection, &middle)) {
            // Leaving the frustum also forgets the far state, so the model is judged afresh when
            // it comes back.
            half.flags = (half.flags | hidden) & ~far;
        } else {
            const float depth = (drawFlags & kDrawMiddleDepth) != 0 ? middle : nearest.w;
            if (depth < kHideNearerThan && (drawFlags & kDrawHideNear) != 0) {
                half.flags |= hidden;
            } else {
                half.flags &= ~hidden;
            }
            // Between the two limits the flag keeps its value: with a far distance of 1000 and no
            // sort bias, a depth of 950 stays far if it was far and near if it was near.
            if (depth > view.farDistance) {
                half.flags |= far;
            } else if ((half.flags & far) != 0 && depth - half.sortBias < comeBack) {
                half.flags &= ~far;
            }
        }

        const SModelViewFade& fade = instance.fades[v];
        // A visibility and a budget of 0.5 each give 0.25, and anything below 1 marks the model as
        // faded.
        const float product = fade.visibility * fade.budget;
        half.viewColours[v].w = product;
        if (product < 1.0f) {
            half.flags |= faded;
        } else {
            half.flags &= ~faded;
        }
        half.viewDistance[v] = (drawFlags & kDrawMiddleDepth) != 0 ? middle : nearest.w;
        // The world position measured along the view's axis. The camera's own position is not
        // subtracted, so this compares models within one view and is no distance from the camera.
        half.axisDepth[v] = view.forwardAxis.x * world.m[3][0] + view.forwardAxis.y * world.m[3][1] +
                            view.forwardAxis.z * world.m[3][2];

        bool casts = false;
        // Casting asks that the box touch the view and that its middle depth be in reach: with a
        // shadow distance of 300, up to 350. The middle is used here whatever the draw flags
        // choose for sorting.
        if ((drawFlags & kDrawCastsShadow) == kDrawCastsShadow) {
            S_VECTOR4 corner;
            float shadowMiddle = 0.0f;
            casts = !CullBoxOutcodes(&corner, min, max, world, view.viewProjection, &shadowMiddle) &&
                    shadowMiddle <= view.shadowDistance + kShadowMargin;
        }
        if (casts) {
            half.flags &= ~shadowless;
        } else {
            half.flags |= shadowless;
        }
        // Comes last so that it overrides the tests above.
        if ((drawFlags & kDrawForceHidden) != 0) half.flags |= hidden | shadowless;
    }
}

// ---- model set-up ----

void UpdateSkeletonCountFlags(CModelInstance& instance) {
    // The first part present from index 1 on decides alone; part 0 is not looked at. Three or more
    // skeletons set both state flags, two set the shadow flag. The state flags are only added
    // here, never cleared, while multiSkeleton is rewritten either way.
    for (std::uint32_t i = 1; i < CModelInstance::kMaxParts; ++i) {
        const CPooledModelObject* part = instance.parts[i];
        if (part == nullptr) continue;
        const zuno::CModelData* model = part->record.modelData;
        const std::uint32_t skeletons =
            model != nullptr && model->meshGroups != nullptr ? model->meshGroups->listCounts[0] : 0;
        if (skeletons >= 3) {
            instance.stateFlags |= CModelInstance::kStateMayCastShadow | CModelInstance::kStateThreeBoneSets;
        } else if (skeletons >= 2) {
            instance.stateFlags |= CModelInstance::kStateMayCastShadow;
        }
        instance.multiSkeleton = skeletons >= 2 ? 1 : 0;
        return;
    }
}

// Gives a pooled object its model, textures, parent link and cloth, and resets its draw settings,
// as the object may carry those of an earlier use. It returns true even when no cloth set could be
// made.
bool InitModelObjectWithCloth(CPooledModelObject* object, zuno::CModelData* model, zuno::CDX9TexContext* textureSet,
                              zuno::IMemoryAllocator* allocator, CPooledModelObject* parent) {
    // Taking the model releases what the object held, its cloth set first.
    object->SetModel(model, nullptr);
    object->SetTextureSet(textureSet);
    // Called before the cloth is built and again afterwards, so the parent link holds whatever
    // happens to the record in between.
    const auto link = [object, parent] {
        if (parent == nullptr) return;
        object->record.linked = &parent->record;
        object->record.linkIndex = -1;
    };
    link();
    // The old set's reference must be given up before the pointer is replaced, or it would leak.
    if (object->clothSet != nullptr) object->clothSet->Release();
    object->clothSet = zuno::S_CLOTH_SET::Create(&object->record, object, allocator);
    if (parent != nullptr) {
        link();
        if (object->clothSet != nullptr) object->clothSet->AttachSecondBoneSet();
    }

    object->drawnMatrices = nullptr;
    object->queueValue = 0;
    SPartDrawSettings& settings = object->settings;
    settings.colorWeight = 0.0f;
    settings.colorLevel = 0.0f;
    settings.alphaLevel = 0.0f;
    settings.scrollU = 0.0f;
    settings.scrollV = 0.0f;
    settings.maskScale = 20.0f;
    settings.channelColor[0] = 1.0f;
    settings.channelColor[1] = 0.0f;
    settings.channelColor[2] = 0.0f;
    settings.blinkAlpha = 1.0f;
    settings.patternStrength = 1.0f;
    settings.drawMode = 0;
    settings.pattern = 0;
    settings.defaultPattern = 0;
    settings.textureChoice = 2;
    settings.appliedDrawWord = 0;
    settings.exposureGroup = 0;
    settings.characterId = 0;
    // Clears the lowest three bits and keeps the others.
    settings.partFlags &= ~0x7u;

    if (zuno::S_CLOTH_SET* set = object->clothSet) {
        for (std::uint32_t i = 0; i < set->clothCount; ++i) {
            zuno::CClothObject* cloth = set->cloths[i];
            if (cloth == nullptr) continue;
            // The flag goes with the two limits set below it; empty cloth slots are skipped.
            cloth->flags |= zuno::CClothBaseObject::kHardLimit;
            cloth->hardLinearLimit = kClothHardLinearLimit;
            cloth->hardAngularLimit = kClothHardAngularLimit;
        }
    }
    return true;
}
