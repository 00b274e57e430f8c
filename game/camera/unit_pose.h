// The per-unit steps between a unit's motion sampling and its skinning, and the one that places its model in
// the world: scripted bone adjustments and the shake of struck hit volumes on the pose, the root height and
// facing kept in step with the motion, the guard against broken values, the force field, the flight of a
// detached model part, the swing chain, and the model's world matrices. Each touches only its own unit, its
// model instance and its hit volume set, so units may run them on the battle's job lists.
#pragma once

#include <cstdint>

#include "math/math_types.h"

class CBonePalette;
class CHitVolumeSet;
class CUnit;
namespace zuno {
struct S_POSE_BONE;
}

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
