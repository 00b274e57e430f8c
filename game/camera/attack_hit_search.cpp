#include "game/camera/attack_hit_search.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/math/matrix_math.h"
#include "game/battle/battle_manager.h"
#include "game/battle/stage_quadtree.h"
#include "game/seams/seam_log.h"
#include "game/unit/attack_instance.h"
#include "game/unit/attack_row.h"
#include "game/unit/unit.h"

namespace {

using Layout = STable30Layout;
using zuno::S_VECTOR4;

constexpr float kFramesPerSecond = 60.0f;
// Inside the hit window with this allowance on the attack's age.
constexpr float kWindowAllowance = 1.1920929e-5f;
// Closer to vertical than this the frame keeps its axes: world up would not cross the direction.
constexpr float kNearlyVertical = 0.9999881f;
constexpr std::uint32_t kFlagGrounded = 0x20;
// Kind flags: the attack also strikes its own side.
constexpr std::uint32_t kKindOwnSide = 0x400 | 0x1000;

float Dot3(const S_VECTOR4& a, const S_VECTOR4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

S_VECTOR4 Row(const zuno::S_MATRIX44& m, int index) {
    return {m.m[index][0], m.m[index][1], m.m[index][2], m.m[index][3]};
}

// Turns the attack along its velocity, then lets the row's accelerations act on it for f nominal frames.
void SteerPlainShot(CAttackInstance& attack, const AttackRow& row, float f) {
    const S_VECTOR4& v = attack.velocity;
    const float speedSq = Dot3(v, v);
    if (speedSq > kHitEpsilonSq) {
        const float inverse = 1.0f / std::sqrt(speedSq);
        attack.direction = {v.x * inverse, v.y * inverse, v.z * inverse, 0.0f};
    }
    if (std::fabs(attack.direction.y) < kNearlyVertical) {
        const S_VECTOR4 up = {0.0f, 1.0f, 0.0f, 0.0f};
        const S_VECTOR4 position = attack.Position();
        MakeBasisFromDirection(&attack.shape.placement, &attack.direction, &up, &position);
    }
    const S_VECTOR4 right = Row(attack.shape.placement, 0);
    const S_VECTOR4 forward = Row(attack.shape.placement, 2);
    const float side = row.Float(Layout::kAccelerations + 8) * f;
    const float ahead = row.Float(Layout::kAccelerations) * f;
    attack.velocity.x += right.x * side + forward.x * ahead;
    attack.velocity.y += right.y * side + forward.y * ahead + row.Float(Layout::kAccelerations + 4) * f;
    attack.velocity.z += right.z * side + forward.z * ahead;
    attack.velocity.w = 0.0f;
}

// A row with a shape selector flies as an upright cylinder, any other as a sphere swept from where it stood
// at the start of the frame. The rectangle holds the whole sweep.
void ShapeRowAttack(CAttackInstance& attack, const AttackRow& row, SAttackRect& rect) {
    HitShape& shape = attack.shape;
    const S_VECTOR4 at = attack.Position();
    const float r = attack.radius;
    if (row.U16(Layout::kShapeSelector) != 0) {
        shape.type = HitShapeCylinder;
        shape.params[0] = attack.radius;
        shape.params[1] = attack.height;
        const std::int32_t axis = 1;
        std::memcpy(&shape.params[2], &axis, sizeof axis);
        rect = {at.x - r, at.z - r, at.x + r, at.z + r};
        return;
    }
    shape.type = HitShapeSweptSphere;
    shape.params[4] = r;
    const float fromX = shape.params[0];
    const float fromZ = shape.params[2];
    rect = {std::min(fromX, at.x) - r, std::min(fromZ, at.z) - r, std::max(fromX, at.x) + r,
            std::max(fromZ, at.z) + r};
}

// The search's own refusals, before any shape is tested: its own side (unless the row strikes it) and its
// owner.
bool PassesOver(const CAttackInstance& attack, const QuadtreeItem& entry) {
    if (entry.unit == nullptr || entry.unit == attack.owner) return true;
    return entry.side == attack.side && !AttackRow(attack.row).HasFlags(kKindOwnSide, 0);
}

}  // namespace

void UpdateAttackList(const QuadtreePassRecord& pass, CAttackInstance* first) {
    RecordSeamCall("UpdateAttackList");
    for (CAttackInstance* attack = first; attack != nullptr; attack = attack->newerLink) {
        SAttackRect rect;
        if (!UpdateAttack(*attack, pass.stepA, pass.stepB, rect) || pass.passGrid == nullptr) continue;
        const CQuadtreeGrid& grid = *pass.passGrid;
        const std::int32_t node = CStageQuadtree::FindNodeForRect(grid, rect.x0, rect.z0, rect.x1, rect.z1);
        SAttackTrail* buffer = attack->externalHits;
        CStageQuadtree::WalkEntries(grid, node, [&](const QuadtreeItem& entry) {
            if (!PassesOver(*attack, entry)) TestAttackAgainstVolumes(*attack, pass, entry, buffer);
        });
    }
}

bool UpdateAttack(CAttackInstance& attack, float a, float dt, SAttackRect& rect) {
    if ((attack.flags & CAttackInstance::kFlagLive) == 0 || attack.IsEnding()) return false;
    attack.rehitTimerA -= dt;
    attack.rehitTimerB -= dt;
    attack.flags &= ~kFlagGrounded;
    if (attack.row == nullptr) return false;
    const AttackRow row(attack.row);
    attack.hitRow = attack.row;
    const float step = row.HasFlags(0, AttackRow::kLaunchRealStep) ? a : dt;
    attack.elapsed += step;
    if ((attack.flags & CAttackInstance::kFlagHeld) == 0 && attack.elapsed > attack.lifetime) {
        attack.RequestEnd();
        return false;
    }
    const float f = step * kFramesPerSecond;
    attack.radius += row.Float(Layout::kRadiusGrowth) * f;
    attack.height += row.Float(Layout::kHeightGrowth) * f;
    SteerPlainShot(attack, row, f);
    ShapeRowAttack(attack, row, rect);
    const float age = attack.elapsed + kWindowAllowance;
    return row.Float(Layout::kHitWindowStart) <= age && age < row.Float(Layout::kHitWindowEnd);
}

void TestAttackAgainstVolumes(CAttackInstance& attack, const QuadtreePassRecord&, const QuadtreeItem& entry,
                              SAttackTrail* buffer) {
    const CUnit& unit = *entry.unit;
    const float height = unit.identity.height;
    const S_VECTOR4 centre = {unit.position.x, unit.position.y + height * 0.5f, unit.position.z, 1.0f};
    if (!attack.shape.OverlapsCapsule(centre, entry.radius, height)) return;
    // The contact: the capsule's surface point nearest the attack, on its axis when the attack sits on it.
    const float reach = std::max(height * 0.5f - 0.8f * entry.radius, 0.0f);
    const S_VECTOR4 at = attack.Position();
    S_VECTOR4 axisPoint = centre;
    axisPoint.y = std::clamp(at.y, centre.y - reach, centre.y + reach);
    const S_VECTOR4 toward = {at.x - axisPoint.x, at.y - axisPoint.y, at.z - axisPoint.z, 0.0f};
    const float lengthSq = Dot3(toward, toward);
    const float push = lengthSq > kHitEpsilonSq ? std::min(entry.radius / std::sqrt(lengthSq), 1.0f) : 0.0f;
    attack.contactPoint = {axisPoint.x + toward.x * push, axisPoint.y + toward.y * push,
                           axisPoint.z + toward.z * push, 1.0f};
    attack.AddHit(entry.unit, 0, buffer);
}

void ApplyActionHitFlags(CAttackInstance& attack, std::uint32_t actionFlags, const std::uint8_t*, bool) {
    RecordSeamCall("ApplyActionHitFlags");
    static constexpr std::uint32_t kActionToAttack[][2] = {
        {0x02, 0x40},    {0x400, 0x2000000}, {0x04, 0x8000},     {0x08, 0x10000},
        {0x10, 0x20000}, {0x20, 0x4000000},  {0x800, 0x8000000},
    };
    for (const auto& pair : kActionToAttack) {
        if ((actionFlags & pair[0]) != 0) {
            attack.flags |= pair[1];
        } else {
            attack.flags &= ~pair[1];
        }
    }
    attack.hitLevel = 2;
}
