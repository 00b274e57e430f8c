// Cloth collision: the moving shape record that each collider of a cloth object becomes for one step,
// per-point surface normals, and the two collision passes every cloth kind runs over its points (a
// discrete push-out along the surface normal, and a continuous sweep that places a point on the surface
// and rewrites its velocity with friction). Shapes are unit shapes in their own space, placed by a matrix
// in the cloth's base frame; within a step a shape moves from its last pose to its new one in equal
// increments, one per pass call. Nothing here allocates: records live in the caller's arena frames.
#pragma once

#include <cstdint>

#include "math/math_types.h"

namespace zuno {

class IModelAttachment;
struct S_COLLISION_SHAPE;

// A collision shape a cloth object collides with: the model's shape, the model instance whose bone carries
// it, and where it was in the base frame at the previous step.
struct S_CLOTH_COLLIDER {
    const S_COLLISION_SHAPE* shape;
    IModelAttachment* owner;
    std::uint32_t enabled;
    S_MATRIX44 placement;
};

enum EClothShapeType : std::uint32_t {
    kClothShapeSphere = 0,
    kClothShapeCylinder = 1,  // along local x, flat ends at x = +-1
    kClothShapeNone = 2,
    kClothShapePlane = 3,        // local z < 0 is solid
    kClothShapeInnerSphere = 4,  // points are held inside
};

struct S_CLOTH_SHAPE_POSE {
    S_MATRIX44 placement;
    S_MATRIX44 inverse;
};

struct S_CLOTH_COLLISION_SHAPE {
    std::uint32_t remaining;  // advances left before the end pose
    std::uint32_t current;    // pose slot 0 or 1
    std::uint32_t type;
    float activity;  // < 0: the collider is disabled and the passes skip the record
    S_CLOTH_SHAPE_POSE poses[2];
    S_MATRIX44 normal;  // local directions to base-frame normals
    S_MATRIX44 end;
    S_MATRIX44 rotationStep;
    S_VECTOR4 translationStep;
};

// One per cloth point, scratch of one continuous pass; corrected.w == 0 means no contact yet.
struct S_CLOTH_CONTACT {
    S_VECTOR4 corrected;
    float normal[3];
    float time;
    S_VECTOR4 velocity;  // displacement per substep
};
static_assert(sizeof(S_CLOTH_CONTACT) == 48);

// Builds the record for a step of n substeps from the collider's last placement to the shape's world
// matrix brought into the base frame; stores the new placement in the collider, enabled or not.
void BuildCollisionShape(S_CLOTH_COLLIDER* collider, float inverseCount, float activity, std::uint32_t count,
                         const S_MATRIX44* inverseBase, const S_MATRIX44* world, S_CLOTH_COLLISION_SHAPE* record,
                         std::uint32_t type);
// One substep of motion; once the end pose is reached the record holds it.
void AdvanceCollisionShape(S_CLOTH_COLLISION_SHAPE* record);
// The count-th root of the rotation in the upper 3x3 of r (a rotation matrix, no translation).
void SubstepRotation(S_MATRIX44* out, const S_MATRIX44* r, std::uint32_t count);
// q to the power k: the same axis, k times the angle; q itself when its vector part is near zero.
S_VECTOR4* QuaternionPower(S_VECTOR4* out, const S_VECTOR4* q, float k);

// Normals of points first .. end - 1 from their four neighbours (the first four s32 of each record, -1
// meaning the point itself): (P[4th] - P[3rd]) x (P[2nd] - P[1st]), normalised; zero when degenerate.
void ComputeClothNormals(std::uint32_t first, std::uint32_t end, S_VECTOR4* normals, const S_VECTOR4* positions,
                         const void* neighbours, std::uint32_t stride);

void ClothCollideDiscrete(std::uint32_t first, std::uint32_t end, S_VECTOR4* positions, const S_VECTOR4* normals,
                          std::uint32_t recordCount, S_CLOTH_COLLISION_SHAPE* records);
void ClothCollideContinuous(std::uint32_t first, std::uint32_t end, S_VECTOR4* previous, S_VECTOR4* positions,
                            std::uint32_t recordCount, S_CLOTH_COLLISION_SHAPE* records, float friction,
                            S_CLOTH_CONTACT* contacts);

// The discrete pass's steps for one point, by shape type.
void PushOutOfSphere(S_VECTOR4* position, const S_VECTOR4* normal, const S_CLOTH_COLLISION_SHAPE* shape);
void PushOutOfCylinder(S_VECTOR4* position, const S_VECTOR4* normal, const S_CLOTH_COLLISION_SHAPE* shape);
void PushAbovePlane(S_VECTOR4* position, const S_VECTOR4* normal, const S_CLOTH_COLLISION_SHAPE* shape);
void PushIntoSphere(S_VECTOR4* position, const S_VECTOR4* normal, const S_CLOTH_COLLISION_SHAPE* shape);

// The continuous pass's sweeps for one point, by shape type; true when they wrote a contact.
bool SweepSphere(S_CLOTH_CONTACT* contact, const S_VECTOR4* previous, const S_VECTOR4* position,
                 const S_CLOTH_COLLISION_SHAPE* shape, float friction);
bool SweepCylinder(S_CLOTH_CONTACT* contact, const S_VECTOR4* previous, const S_VECTOR4* position,
                   const S_CLOTH_COLLISION_SHAPE* shape, float friction);
bool SweepPlane(S_CLOTH_CONTACT* contact, const S_VECTOR4* previous, const S_VECTOR4* position,
                const S_CLOTH_COLLISION_SHAPE* shape, float friction);
bool SweepInnerSphere(S_CLOTH_CONTACT* contact, const S_VECTOR4* previous, const S_VECTOR4* position,
                      const S_CLOTH_COLLISION_SHAPE* shape, float friction);

using ClothPushFunction = void (*)(S_VECTOR4* position, const S_VECTOR4* normal,
                                   const S_CLOTH_COLLISION_SHAPE* shape);
using ClothSweepFunction = bool (*)(S_CLOTH_CONTACT* contact, const S_VECTOR4* previous, const S_VECTOR4* position,
                                    const S_CLOTH_COLLISION_SHAPE* shape, float friction);
// The push and the sweep of a shape type; null for a type that collides with nothing.
ClothPushFunction ClothPushOf(std::uint32_t type);
ClothSweepFunction ClothSweepOf(std::uint32_t type);

}  // namespace zuno
