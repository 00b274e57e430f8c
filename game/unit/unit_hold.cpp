/*
 * Hangs a unit from a bone of the unit that carries it and ends holds that no longer stand.
 * UpdateHold tries a carrier first, then an active summoner, then a holder, and PlaceAtHolderBone
 * composes the unit's own bone chain (ComputeBoneMatrix) with the carrying bone's matrix into
 * basePosition, facing, upVector and rootMatrix. The same call then checks the unit this one
 * holds, so a hold can end from either side. The carrying unit's bone matrices are read as they
 * stand, so the placement is only as current as that pose.
 */
#include "game/unit/unit_hold.h"

#include <cmath>

#include "math/matrix_math.h"
#include "math/vector_math.h"
#include "engine/scene/model_data.h"
#include "game/data/game_database.h"
#include "game/data/game_database_format.h"
#include "game/roster/officer.h"
#include "game/roster/unit_controller.h"
#include "game/unit/attack_row.h"
#include "game/unit/unit.h"

namespace {

// Hit flags A of the holder's current row that keep its hold.
constexpr std::uint32_t kHitAKeepsHold = 0x10000;
// The holder's request word 1 bit that places the held unit on its second bone set.
constexpr std::uint32_t kRequest1AlternateBones = 0x4000000;
constexpr std::uint32_t kKindFallVariant = 0x1000;
constexpr std::uint32_t kState1Leaving = 0x8;
constexpr std::uint32_t kAttrAirborne = 0x1;

zuno::S_MATRIX44 Identity() {
    zuno::S_MATRIX44 m = {};
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
    return m;
}

// a then b, for row vectors.
zuno::S_MATRIX44 Multiply(const zuno::S_MATRIX44& a, const zuno::S_MATRIX44& b) {
    zuno::S_MATRIX44 r = {};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    return r;
}

zuno::S_VECTOR4 Row(const zuno::S_MATRIX44& m, int row) {
    return {m.m[row][0], m.m[row][1], m.m[row][2], m.m[row][3]};
}

// Whether the holder's current row still holds: it has one and it carries hit flag A 0x10000.
bool RowKeepsHold(const CUnit& holder) {
    // The low bit picks slot 0 or 1, so the index stays in range whatever else actionSlot holds.
    const std::int32_t slot = holder.actionSlot & 1;
    const std::uint8_t* row = holder.actionSlots[slot].currentRow;
    return row != nullptr && (AttackRow(row).HitFlagsA() & kHitAKeepsHold) != 0;
}

bool IsBeingRemoved(const CUnit& unit) {
    return unit.removing != 0 || unit.IsRemovePending();
}

}  // namespace

float GetHoldReleaseValue(const CUnit& unit) {
    const CUnitController* controller = unit.status.controller;
    const COfficer* officer = controller != nullptr ? controller->officer : nullptr;
    return officer != nullptr ? officer->holdReleaseValue : -1.0f;
}

void CUnit::UpdateHold() {
    // Without bone matrices the release checks below are skipped too, so a hold stays as it is for
    // this call.
    if (boneMatrices == nullptr) return;
    if (carrier != nullptr) {
        PlaceAtHolderBone(carrier, carrierBone, carrierAttach, false, true);
    } else if ((kindFlags & kKindLinked) != 0 && stateFlags.HasAny(kStateHeld, 0) && summoner != nullptr &&
               summoner->IsActive()) {
        PlaceAtHolderBone(summoner, summoner->linkBone, holdAttach, false, false);
    } else if (CUnit* holder = heldBy) {
        // One failed condition is enough to release. The release value tested here is the held
        // unit's own; the holder's is tested in the holder's own call, further down.
        const bool release = !holder->IsActive() || holder->IsRemovePending() || GetHoldReleaseValue(*this) >= 0.0f ||
                             !RowKeepsHold(*holder) || !holder->stateFlags.HasAny(kStateHolding, 0);
        if (release) {
            // A defeated unit with the controller-release state only gets its stored ground height
            // back; any other posts a fall action, chosen by its kind flag.
            if (IsDefeated() && stateFlags.HasAny(kStateControllerRelease, 0))
                basePosition.y = storedGroundHeight;
            else
                PostAction((kindFlags & kKindFallVariant) != 0 ? kActionHoldFallKind : kActionHoldFall);
            ReleaseHold(this);
            // The axes were copied from a bone and may be tilted, so the freed unit goes back to
            // facing +Z with +Y up.
            facing = {0.0f, 0.0f, 1.0f, 0.0f};
            upVector = {0.0f, 1.0f, 0.0f, 0.0f};
        } else {
            PlaceAtHolderBone(holder, holdBone, holdAttach, true, false);
        }
    }

    if (CUnit* held = holding) {
        // When the held unit is going away, only this side changes: it posts its lost-hold action
        // and forgets the pointer, without touching the other unit.
        if (IsBeingRemoved(*held) || !held->IsActive() || held->stateFlags.HasAny(0, kState1Leaving)) {
            PostAction(kActionLostHold);
            holding = nullptr;
        } else if (GetHoldReleaseValue(*this) >= 0.0f) {
            // This unit's own release value frees the held one, which first returns to its stored
            // ground height with its pending action request cleared.
            held->basePosition.y = held->storedGroundHeight;
            held->requestedAction = 0;
            ReleaseHold(held);
        }
    }
}

void CUnit::PlaceAtHolderBone(CUnit* holder, std::int32_t bone, std::int32_t attach, bool keepGround,
                              bool boneIsFinal) {
    if (holder->boneMatrices == nullptr || holder->alternateBoneMatrices == nullptr) return;
    if (!boneIsFinal) {
        const CGameDatabase* database = GetGameDatabase();
        // Unless boneIsFinal is set, `bone` is a cell number in the holder type's table and the
        // cell gives the real bone index. Without a database it becomes -1, which the range check
        // below rejects if the no-bone test has not.
        bone = database != nullptr ? database->GetUnitTableCell(holder->identity.typeId, bone) : -1;
        if (bone == SBoneTableLayout::kNoBone) return;
    }
    if (bone < 0 || bone >= holder->identity.boneCount) return;
    const zuno::S_MATRIX44* bones =
        holder->requestFlags.HasAny(0, kRequest1AlternateBones) ? holder->alternateBoneMatrices : holder->boneMatrices;

    zuno::S_MATRIX44 current;
    zuno::S_MATRIX44 reference;
    // The current skeleton supplies only the height; position x and z and both axes come from the
    // reference skeleton. When the two are the same, one walk serves both.
    ComputeBoneMatrix(&current, bones[bone], skeletonBones, skeletonBoneCount, attach, false);
    if (referenceBones != skeletonBones)
        ComputeBoneMatrix(&reference, bones[bone], referenceBones, skeletonBoneCount, attach, false);
    else
        reference = current;
    float height = current.m[3][1];
    // A held unit that is not airborne keeps its stored ground height, however high the bone is.
    if (keepGround && !actionAttributes.HasAny(kAttrAirborne, 0)) height = storedGroundHeight;

    const zuno::S_VECTOR4 place = Row(reference, 3);
    const zuno::S_VECTOR4 forward = Row(reference, 2);
    const zuno::S_VECTOR4 up = Row(reference, 1);
    if (HasNaN4(&place) || HasNaN4(&forward) || HasNaN4(&up)) return;
    const zuno::S_VECTOR4 oldBase = basePosition;
    const zuno::S_VECTOR4 oldFacing = facing;
    const zuno::S_VECTOR4 oldUp = upVector;
    basePosition = {place.x, height, place.z, place.w};
    NormalizeVector3To(&facing, &forward);
    facing.w = forward.w;
    NormalizeVector3To(&upVector, &up);
    // Normalising can still yield NaN from finite input, so the results are checked again and all
    // three vectors restored together. rootMatrix is written only after this point and so keeps
    // its last good value.
    if (HasNaN4(&basePosition) || HasNaN4(&facing) || HasNaN4(&upVector)) {
        basePosition = oldBase;
        facing = oldFacing;
        upVector = oldUp;
        return;
    }

    MakeLookRotation(&rootMatrix, &facing, &upVector);
    // Only the three axis rows are scaled; the translation row is set afterwards, so the world
    // position is not multiplied by the scale.
    for (int axis = 0; axis < 3; ++axis)
        for (int i = 0; i < 3; ++i) rootMatrix.m[axis][i] *= identity.scale;
    rootMatrix.m[3][0] = basePosition.x;
    rootMatrix.m[3][1] = basePosition.y;
    rootMatrix.m[3][2] = basePosition.z;
}

void CUnit::ComputeBoneMatrix(zuno::S_MATRIX44* out, const zuno::S_MATRIX44& base,
                              const zuno::S_SKELETON_BONE* bones, std::int32_t boneCount, std::int32_t bone,
                              bool rootMode) const {
    // With no usable attach bone the unit sits exactly on the carrying bone.
    if (bones == nullptr || bone < 0 || bone >= boneCount) {
        *out = base;
        return;
    }
    // Each parent is multiplied on the right: for bone 5 with parent 2 and root 0 the result is L5
    // * L2 * L0 * base.
    zuno::S_MATRIX44 result = Identity();
    // A parent index past the skeleton, or a chain longer than it (a cycle), ends the walk.
    for (std::int32_t steps = 0; bone >= 0 && bone < boneCount && steps < boneCount; ++steps) {
        const zuno::S_SKELETON_BONE& b = bones[bone];
        zuno::S_VECTOR4 t = {b.translation.x * identity.scale, b.translation.y * identity.scale,
                             b.translation.z * identity.scale, 1.0f};
        // Only the root bone's x and z are divided by the ratio, never y: at scale 1 and ratio 2,
        // an x of 10 becomes 5. The test above zero also prevents a division by zero.
        if (b.parent < 0 && !rootMode && bodyRatio[0] > 0.0f) {
            t.x /= bodyRatio[0];
            t.z /= bodyRatio[0];
        }
        const zuno::S_VECTOR4 scale = {b.scale[0], b.scale[1], b.scale[2], 1.0f};
        zuno::S_MATRIX44 local;
        MakeMatrixFromScaleQuatTranslation(&local, &scale, &b.rotation, &t);
        result = Multiply(result, local);
        bone = b.parent;
    }
    *out = Multiply(result, base);
}
