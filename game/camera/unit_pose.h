// The per-unit steps of a unit's model: the pose job (its motions sampled into the pose), the skinning job
// (the pose into bone matrices) and the per-view classification of its instance, with the set-up of a part
// object and its cloth set; between sampling and skinning, and placing the model in the world: scripted
// bone adjustments and the shake of struck hit volumes on the pose, the root height and
// facing kept in step with the motion, the guard against broken values, the force field, the flight of a
// detached model part, the swing chain, and the model's world matrices. Each touches only its own unit, its
// model instance and its hit volume set, so units may run them on the battle's job lists.
#pragma once

#include <cstdint>

#include "math/math_types.h"

class CBonePalette;
class CHitVolumeSet;
class CModelInstance;
class CPooledModelObject;
class CUnit;
namespace zuno {
class CDX9TexContext;
class CModelData;
class IMemoryAllocator;
struct S_POSE_BONE;
}  // namespace zuno

// What the classification of unit models reads of each shown view, refreshed by the battle every frame: the
// view-projection, the far distance (beyond it a model counts as far), the shadow distance, and the axis
// whose dot product with a model's position sorts the shadow passes.
struct SUnitView {
    zuno::S_MATRIX44 viewProjection;
    float farDistance;
    float shadowDistance;
    zuno::S_VECTOR4 forwardAxis;
};

struct SUnitViews {
    static constexpr std::uint32_t kTwoViews = 0x1;

    SUnitView views[2];
    std::uint32_t flags;
    // The model draw manager's frame parity: the classification writes each instance's half parity & 1.
    std::uint32_t parity;
};

// A motion longer than this many frames is not sampled: the pose stays the bind pose.
inline constexpr std::uint32_t kMaxSampledMotionFrames = 8192;

// Job 3: the unit's working pose from the instance's motions (the pose kept from last frame, blended or
// sampled, else the skeleton's bind pose), then kept for the next frame. Nothing without a bone map.
void UpdateUnitPose(CModelInstance& instance, CUnit& unit);
// Job 8: the pose into the instance's bone matrices for this frame, under the world matrix of the half
// this frame writes. Nothing without a bone map or a matrix block.
void SkinUnitJob(CModelInstance& instance);

// The eight corners of the box (w from the box only at its two own corners, else 1) through world x
// view-projection: the corner with the smallest w into `nearest`, the mean of the smallest and largest w
// into `middleDepth`. CullBoxOutcodes also answers whether all corners lie outside one clip plane.
void ProjectBoxNearest(zuno::S_VECTOR4* nearest, const zuno::S_VECTOR4& min, const zuno::S_VECTOR4& max,
                       const zuno::S_MATRIX44& world, const zuno::S_MATRIX44& viewProjection, float* middleDepth);
bool CullBoxOutcodes(zuno::S_VECTOR4* nearest, const zuno::S_VECTOR4& min, const zuno::S_VECTOR4& max,
                     const zuno::S_MATRIX44& world, const zuno::S_MATRIX44& viewProjection, float* middleDepth);
// Draw flags 0x4 and 0x8 together: the instance is culled against the views.
bool UsesFrustumTest(const CModelInstance& instance);
// Job 10: per shown view whether the instance is hidden, faded, far or shadowless, with its fade, distance
// and shadow sort key, into its half of the views' parity. A view not classified counts as hidden,
// shadowless and far.
void ClassifyInstanceForViews(const SUnitViews& views, CModelInstance& instance);

// The instance's skeleton flags from the first present part beyond the body: two skeletons or three and
// more; nothing without such a part.
void UpdateSkeletonCountFlags(CModelInstance& instance);
// A part object on the model data and texture set (a reference held; hanging from the parent's bones when one is given), a new
// cloth set from the allocator (null: the engine's), and the part's draw settings at their defaults; its
// cloth keeps to the game's tighter acceleration limits. True.
bool InitModelObjectWithCloth(CPooledModelObject* object, zuno::CModelData* model, zuno::CDX9TexContext* textureSet,
                              zuno::IMemoryAllocator* allocator, CPooledModelObject* parent);

// A scripted change to one pose bone (ten per unit).
struct BoneAdjustment {
    static constexpr std::uint32_t kEnabled = 0x01;
    static constexpr std::uint32_t kScale = 0x02;
    static constexpr std::uint32_t kRotate = 0x40;
    static constexpr std::uint32_t kTranslate = 0x80;
    // The translation is set, not added.
    static constexpr std::uint32_t kTranslateAbsolute = 0x100;
    // The rotation turns about the bone's own axes, else about the model's.
    static constexpr std::uint32_t kRotateInBoneFrame = 0x200;

    float offset[3];
    float reserved0;
    // Radians about X, Y and Z.
    float angles[3];
    float reserved1;
    // Factors of the translation vector.
    float scale[4];
    std::uint32_t reserved2[2];
    std::int32_t bone;
    std::uint32_t flags;
};
static_assert(sizeof(BoneAdjustment) == 64);

// A model part thrown off the unit: it flies from its bone, spinning, and falls to the floor (or makes a short
// flight without gravity), then fades.
struct DetachedPart {
    static constexpr std::uint32_t kStartPending = 0x01;
    static constexpr std::uint32_t kFinished = 0x02;
    static constexpr std::uint32_t kShortFlight = 0x08;

    // The part's rotation when it came off.
    zuno::S_MATRIX44 matrix;
    // Per nominal frame.
    zuno::S_VECTOR4 velocity;
    zuno::S_VECTOR4 position;
    zuno::S_VECTOR4 spinAxis;
    float reserved[3];
    float alpha;
    std::uint32_t flags;
    // Radians per nominal frame.
    float spinSpeed;
    float spinAngle;
    // Seconds.
    float flightTime;
    float fade;
    std::uint16_t bone;
    std::uint16_t part;
};

// A point force the battle may push units with: strength k falling off as s.k / (f.d^2 + 1) with the
// squared distance d^2 from its position.
struct SForceSource {
    zuno::S_VECTOR4 position;
    zuno::S_VECTOR4 direction;
    float strength;
    float falloff;
    float scale;
    std::uint32_t disabled;
};

// The pose steps after sampling: root height, facing from the motion, bone adjustments, the hit volume
// shake, and the guard that puts a unit with broken values back where it was.
void PostProcessUnitPose(CUnit& unit, const CHitVolumeSet* hitVolumes);
void ApplyBoneAdjustments(CUnit& unit, const CBonePalette& boneMap, zuno::S_POSE_BONE* pose,
                          std::int32_t boneCount);
// Turns pose bone `bone` by angles (x, y, z) about the model's axes as seen from the bone.
void RotateBoneInModelAxes(const CBonePalette& boneMap, zuno::S_POSE_BONE* pose, std::int32_t bone,
                           const float angles[3], std::int32_t boneCount);
// The steps after skinning: the lifted centre, the force field, the detached part and the swing chain.
void UnitPostMotionStep(const SForceSource* source, CUnit& unit);
void ApplyForceField(CUnit& unit, const SForceSource& source);
void UpdateDetachedParts(CUnit& unit, float dt, zuno::S_MATRIX44* bones, std::int32_t boneCount);
// One frame of a part's flight on its bone's matrix; true when the part finished this frame.
bool UpdateDetachedPart(DetachedPart& slot, std::int32_t part, zuno::S_MATRIX44* bones, std::uint32_t random,
                        float floor, float scale, float dt);
// The model's world matrix (at the display position) and its copy (at the position) into the instance's
// frame block half 0 or 1.
void BuildUnitWorldMatrix(CUnit& unit, std::uint32_t half);
// The world matrix BuildUnitWorldMatrix writes, for a facing, an up direction, a model scale and a
// translation.
zuno::S_MATRIX44 MakeUnitWorldMatrix(const zuno::S_VECTOR4& facing, const zuno::S_VECTOR4& up, float scale,
                                     bool normaliseRows, const zuno::S_VECTOR4& translation);
