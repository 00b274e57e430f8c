// Least form: ApplyActionHitFlags leaves the heavy-hit rule out (it reads no motion row).
// The attack pass of the battle frame: every attack of a list takes this frame's shape and is tested against
// the units filed in the stage quadtree nodes around it; what it touches goes into its hit list, which hit
// resolution reads later in the frame.
#pragma once

#include <cstdint>

#include "math/math_types.h"

class CAttackInstance;
class CUnit;
struct QuadtreeItem;
struct QuadtreePassRecord;
struct SAttackTrail;

// The rectangle on the ground plane (x and z) that an attack may strike this frame.
struct SAttackRect {
    float x0;
    float z0;
    float x1;
    float z1;
};

// Shapes each attack of the list (oldest first, along newerLink) with the pass's two steps and tests the
// active ones against the units filed in the pass's grid; then every one not finished or ending meets the
// stage (ResolveAttackStageContact).
void UpdateAttackList(const QuadtreePassRecord& pass, CAttackInstance* first);
// One attack's frame: timers and age by the steps (`a` the real one, `dt` the scaled one), growth, turning
// and acceleration, its hit shape and the rectangle it may strike; true while it is inside its hit window.
// An attack whose time runs out is told to end (false).
bool UpdateAttack(CAttackInstance& attack, float a, float dt, SAttackRect& rect);
// `from` turned towards the unit vector `to` by at most the angle whose cosine is `cosLimit` (all the way when
// they are closer than that); w of `from` kept. `out` may be `from`.
zuno::S_VECTOR4* RotateTowards(zuno::S_VECTOR4* out, const zuno::S_VECTOR4* from, const zuno::S_VECTOR4* to,
                               float cosLimit);
// Starts the ending phase of an attack whose row allows one (true); false when it is finished, has no row,
// is ending already, or ends at once for its follow-up.
bool BeginAttackEnding(CAttackInstance& attack);
// Tests the attack against the hittable hit volumes of one filed unit (nearest the owner first with attack
// flag 0x10; a capsule as segment against segment); each hit goes into the attack's hit list with its volume
// index, or into `buffer` when the attack holds an attack trail; a full list drops it. The first hit of a
// call sets the contact point. Nothing for a unit without hit volumes.
void TestAttackAgainstVolumes(CAttackInstance& attack, const QuadtreePassRecord& pass,
                              const QuadtreeItem& entry, SAttackTrail* buffer);
// `m` with its first three columns multiplied by scale's x, y and z; the fourth kept. `out` may be `m`.
zuno::S_MATRIX44* ScaleMatrixColumns(zuno::S_MATRIX44* out, const zuno::S_MATRIX44* m,
                                     const zuno::S_VECTOR4* scale);
// The hit flags an attack takes from its owner's action flags (set or cleared), its hit level reset to 2;
// with takeOwner the attack records `owner` as the unit a row may leave out.
void ApplyActionHitFlags(CAttackInstance& attack, std::uint32_t actionFlags, const std::uint8_t* motionRow,
                         CUnit* owner, bool takeOwner);
