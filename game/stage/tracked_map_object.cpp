/*
 * Implements three stage objects that work every frame from their matrices: one measures how far
 * it moved and turned, one is posed by a motion clip, and one attacks units standing inside its
 * box. The helpers above the classes treat matrices as row-vector ones with the translation in the
 * last row, which is why products read from local space on the left to world space on the right.
 * The animated object binds its clip lazily in Update, so Reset and StartMotion only choose the
 * motion and clear the old binding. The trap first settles whether it is triggered and then
 * launches its attacks in the same update.
 */
#include "game/stage/tracked_map_object.h"

#include <cmath>
#include <cstring>

#include "math/byte_reader.h"
#include "math/matrix_math.h"
#include "engine/scene/motion_format.h"
#include "game/battle/battle_manager.h"
#include "game/event/gimmick_event_controller.h"
#include "game/event/gimmick_event_manager.h"
#include "game/roster/officer.h"
#include "game/roster/unit_controller.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_motion_set.h"
#include "game/stage/stage_object.h"
#include "game/stage/stage_object_lists_format.h"
#include "game/stage/stage_shape_library.h"
#include "game/unit/unit.h"

namespace {

using Placement = SMapObjectPlacementLayout;
using Mesh = SStageMeshLayout;

// Trap cells are 500 units wide (1 / 0.002).
constexpr float kCellScale = 0.002f;
// Clip tracks carry their translations in metres.
constexpr float kTrackUnits = 100.0f;

void CopyMatrix(float out[16], const zuno::S_MATRIX44& m) {
    std::memcpy(out, m.m, 16 * sizeof(float));
}

zuno::S_MATRIX44 ToMatrix(const float m[16]) {
    zuno::S_MATRIX44 out;
    std::memcpy(out.m, m, sizeof(out.m));
    return out;
}

// out = a x b for row-vector matrices; out may not alias.
zuno::S_MATRIX44 Multiply(const zuno::S_MATRIX44& a, const zuno::S_MATRIX44& b) {
    zuno::S_MATRIX44 out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out.m[r][c] = a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c] + a.m[r][3] * b.m[3][c];
    return out;
}

// The world matrix a placement stands for: its rotation and position.
zuno::S_MATRIX44 PlacementMatrix(const std::uint8_t* placement) {
    const zuno::S_VECTOR4 q = {zuno::LoadF32(placement + Placement::kRotation),
                               zuno::LoadF32(placement + Placement::kRotation + 4),
                               zuno::LoadF32(placement + Placement::kRotation + 8),
                               zuno::LoadF32(placement + Placement::kRotation + 12)};
    zuno::S_MATRIX44 out;
    MatrixFromQuaternion(&out, &q);
    // The position goes into row 3, where a row-vector matrix keeps its translation.
    for (int k = 0; k < 3; ++k) out.m[3][k] = zuno::LoadF32(placement + Placement::kPosition + 4 * k);
    out.m[3][3] = 1.0f;
    return out;
}

// Channel `index` of the clip's track 0 at the time as a matrix; the translation scaled. False without the
// channel.
bool SampleTrack(const zuno::CMotionData* clip, const zuno::S_SKELETON_BONE* bone, std::uint32_t index, float time,
                 float translationScale, zuno::S_MATRIX44* out, float* scaleOut = nullptr, float* rotationOut = nullptr,
                 float* translationOut = nullptr) {
    const std::uint8_t* channel = clip->GetChannel(0, index, nullptr);
    // On failure the matrix and the optional outputs are left untouched, so the caller must not
    // use them.
    if (channel == nullptr) return false;
    zuno::S_MOTION_SAMPLE sample = {};
    // The result tells which form the sampled rotation has. It selects the matrix builder below,
    // and the fourth component is taken only for a quaternion.
    const bool quaternion = clip->SampleChannel(&sample, channel, bone, time);
    const bool scaled = (clip->GetFlags() & zuno::kMotionA1HasScale) != 0;
    // Clips without the scale flag get a scale of 1, because the zeroed sample would otherwise
    // collapse the matrix.
    const zuno::S_VECTOR4 scale =
        scaled ? zuno::S_VECTOR4{sample.scale[0], sample.scale[1], sample.scale[2], 0.0f} : zuno::S_VECTOR4{1, 1, 1, 0};
    const zuno::S_VECTOR4 rotation = {sample.rotation[0], sample.rotation[1], sample.rotation[2],
                                      quaternion ? sample.rotation[3] : 0.0f};
    // The caller picks the unit: the root passes 1 and keeps its values, while parts pass 100, so
    // a sampled 0.25 becomes 25.
    const zuno::S_VECTOR4 translation = {sample.translation[0] * translationScale,
                                         sample.translation[1] * translationScale,
                                         sample.translation[2] * translationScale, 1.0f};
    if (quaternion)
        MakeMatrixFromScaleQuatTranslation(out, &scale, &rotation, &translation);
    else
        MakeMatrixFromScaleEulerTranslation(out, &scale, &rotation, &translation);
    if (scaleOut != nullptr) std::memcpy(scaleOut, &scale, sizeof(scale));
    if (rotationOut != nullptr) std::memcpy(rotationOut, &rotation, sizeof(rotation));
    if (translationOut != nullptr) std::memcpy(translationOut, &translation, sizeof(translation));
    return true;
}

const CStageMotionSet* GetStageMotionSet() {
    const CStageManager* stage = GetStageManager();
    // Null when the stage, its object or the motion set is absent; callers have to test for it.
    return stage != nullptr && stage->stageObject != nullptr ? stage->stageObject->motionSet : nullptr;
}

// Units that do not walk the trap's side (neither neutral nor a computer unit of side 0) set it off only in
// a few kinds and while passing.
bool CanSetOff(const CUnit& unit) {
    constexpr std::int16_t kTriggerKinds[] = {7, 8, 27, 28, 131};
    constexpr std::uint8_t kNeutralSide = 2;
    // These units need no further condition. A side 0 unit with player index 0 or 1 does not
    // qualify here and has to pass the state and kind tests below.
    if (unit.status.side == kNeutralSide || (unit.GetPlayerIndex() >= 2 && unit.status.side == 0)) return true;
    if (!unit.stateFlags.HasAny(CUnit::kStatePassing, 0)) return false;
    for (const std::int16_t kind : kTriggerKinds)
        if (unit.identity.typeId == kind) return true;
    return false;
}

bool IsSpared(const CUnit& unit) {
    constexpr std::uint32_t kSparedState1 = 0x100000;
    constexpr std::uint32_t kSparedStatus = 0x2;
    constexpr std::uint32_t kSparedState = 0x31;
    // A single matching bit in any of the three masks is enough to spare the unit.
    return unit.stateFlags.HasAny(kSparedState, kSparedState1) || unit.status.statusFlags.HasAny(kSparedStatus, 0);
}

}  // namespace

void CTrackedMapObject::Update(const CStageModelBlock* /*model*/, float /*seconds*/) {
    const float* world = instance->worldMatrix;
    // The first update has nothing to compare with, so it only records the position and leaves
    // movement as it was.
    if (hasPrevious != 0) {
        // Elements 12 to 14 are the translation. The difference is per update, not per second:
        // from x = 100 to x = 104 gives 4, whatever the frame time.
        for (int k = 0; k < 3; ++k) movement[k] = world[12 + k] - previousPosition[k];
        movement[3] = world[15];
        zuno::S_VECTOR4 angles;
        const zuno::S_MATRIX44 m = ToMatrix(world);
        MatrixToEulerAngles(&angles, &m);
        yawStep = angles.y - previousYaw;
        previousYaw = angles.y;
    }
    std::memcpy(previousPosition, world + 12, sizeof(previousPosition));
    hasPrevious = 1;
}

void CAnimatedMapObject::Reset(const CStageModelBlock* model, const std::uint8_t* resetPlacement) {
    CPropMapObject::Reset(model, resetPlacement);
    StateFlags() |= kViewBits | kEnabled;
    // Cleared first so that the object asks for updates only if the Update call below finds a clip
    // to bind.
    StateFlags() &= ~kUpdateWanted;
    // Gives the object its resting matrices, which remain in place when there is no motion to
    // play.
    BuildMatrices(model, resetPlacement != nullptr ? resetPlacement : placement);
    motionId = node != nullptr ? zuno::LoadU16(node + SStageNodeLayout::kMotionId) : kNoMotion;
    looping = 0;
    clip = nullptr;
    time = 0.0f;
    // A zero step binds the clip and poses the object at time 0 at once, so it does not show its
    // resting pose until the next frame.
    Update(model, 0.0f);
}

void CAnimatedMapObject::StartMotion(std::uint16_t id, bool loop) {
    motionId = id;
    looping = loop ? 1 : 0;
    // Dropping the old binding makes the next Update look up the new id. Until then the object
    // keeps its current pose.
    clip = nullptr;
    time = 0.0f;
    StateFlags() |= kUpdateWanted;
}

void CAnimatedMapObject::Update(const CStageModelBlock* /*model*/, float seconds) {
    // With no motion the object leaves the per-frame pass and its matrices are not touched.
    if (motionId == kNoMotion) {
        StateFlags() &= ~kUpdateWanted;
        return;
    }
    if (clip == nullptr) {
        const CStageMotionSet* set = GetStageMotionSet();
        clip = set != nullptr ? set->GetClip(motionId) : nullptr;
        // An id the set does not hold also ends the updates. clip stays null, so a later Update
        // would look it up again.
        if (clip == nullptr) {
            StateFlags() &= ~kUpdateWanted;
            return;
        }
        sampler = {clip, &set->rootNode.bone};
        // A bound clip plays on the per-frame pass until it ends.
        StateFlags() |= kUpdateWanted;
    }
    time += seconds;
    const float length = clip->GetLength();
    // Looping carries the overshoot into the next round: with a length of 2.0, a time of 2.03
    // becomes 0.03. Otherwise time stops at the end and updates are switched off, but the code
    // below still runs, so the final pose is written.
    if (length <= time) {
        if (looping != 0) {
            time -= length;
        } else {
            time = length;
            StateFlags() &= ~kUpdateWanted;
        }
    }
    zuno::S_MATRIX44 root;
    // Without a placement or a root channel no matrix is written, and the object keeps its last
    // pose.
    if (placement == nullptr ||
        !SampleTrack(clip, sampler.bone, 0, time, 1.0f, &root, rootScale, rootRotation, rootTranslation))
        return;
    // The root sample is relative to the placement, so it stands on the left and the clip plays
    // wherever the object was placed.
    const zuno::S_MATRIX44 world = Multiply(root, PlacementMatrix(placement));
    CopyMatrix(instance->worldMatrix, world);
    // Each further track moves the part before it; tracks past the object's parts have nothing to move.
    const std::uint32_t tracks = clip->GetTrackChannelCount(0);
    const std::uint32_t partCount = GetPartCount();
    // Channel 0 is the root, so channel i drives part i - 1. With 4 channels and 2 parts, channels
    // 1 and 2 move parts 0 and 1, and channel 3 is ignored. Parts without a channel keep their
    // matrices.
    for (std::uint32_t i = 1; i < tracks && i - 1 < partCount; ++i) {
        zuno::S_MATRIX44 sample;
        if (!SampleTrack(clip, sampler.bone, i, time, kTrackUnits, &sample)) continue;
        zuno::S_MATRIX44 parent;
        const std::uint8_t* definition = partDefs + std::size_t{i - 1} * Mesh::kBytes + Mesh::kMatrix;
        for (int k = 0; k < 16; ++k) parent.m[k / 4][k % 4] = zuno::LoadF32(definition + 4 * k);
        zuno::S_MATRIX44 inverse = parent;
        InvertAffineMatrix(&inverse, &parent);
        // Undoes the part's matrix from its definition, applies the sampled one, then moves the
        // result into the world. A sample equal to the definition cancels out and leaves just the
        // object's world matrix.
        CopyMatrix(parts[i - 1].partWorldMatrix, Multiply(Multiply(inverse, sample), world));
    }
}

bool CTrapMapObject::IsInside(const CUnit& unit) const {
    const float x = unit.position.x;
    const float z = unit.position.z;
    // Negative coordinates must be refused before the casts, which cut toward zero and would put x
    // = -100 in cell 0. The form of the test refuses NaN too.
    if (!(x >= 0.0f && z >= 0.0f)) return false;
    const auto cellX = static_cast<std::int64_t>(x * kCellScale);
    const auto cellZ = static_cast<std::int64_t>(z * kCellScale);
    // A cheap rejection before the matrix work. The bounds are min x, min z, max x, max z, with
    // the maximum excluded: bounds 2 to 4 accept cells 2 and 3, which is x from 1000 up to 2000.
    if (cellX < cellBounds[0] || cellX >= cellBounds[2] || cellZ < cellBounds[1] || cellZ >= cellBounds[3])
        return false;
    if (GetPartCount() == 0) return false;
    const StageShapeList* list = FindShapeList(0, parts[0].shapeId);
    if (list == nullptr || list->shapes == nullptr || list->header[0] == 0) return false;
    // Only the first shape of part 0 is used as the trap's box.
    const StageShape& box = list->shapes[0];
    zuno::S_MATRIX44 inverse;
    const zuno::S_MATRIX44 frame = ToMatrix(parts[0].partWorldMatrix);
    inverse = frame;
    InvertAffineMatrix(&inverse, &frame);
    const float y = unit.position.y;
    // Height is not compared with the box, but y still enters the sums because a tilted part mixes
    // it into local x and z. The edges of the box count as inside.
    const float localX = x * inverse.m[0][0] + y * inverse.m[1][0] + z * inverse.m[2][0] + inverse.m[3][0];
    const float localZ = x * inverse.m[0][2] + y * inverse.m[1][2] + z * inverse.m[2][2] + inverse.m[3][2];
    return box.x0 <= localX && localX <= box.x1 && box.z0 <= localZ && localZ <= box.z1;
}

void CTrapMapObject::CheckTrap() {
    // States 1, 2 and 3 decide the trigger outright. In any other state triggered is only ever
    // raised, so it keeps its earlier value when nobody sets the trap off.
    switch (GetDisplayState()) {
        case 1:
            triggered = 1;
            return;
        case 2:
        case 3:
            triggered = 0;
            return;
        default:
            break;
    }
    const CGimmickEventManager* gimmicks = GetGimmickEventManager();
    const CGimmickEventController* controller = gimmicks != nullptr ? gimmicks->GetController(gimmickId) : nullptr;
    CBattleManager* battle = GetBattleManager();
    if (controller == nullptr || battle == nullptr || (controller->FirstUnitFlags() & kArmingItemFlag) == 0) return;
    for (std::int32_t i = 0; i < battle->unitCount; ++i) {
        const CUnit* unit = battle->units[i];
        // One suitable unit is enough, so the search stops at the first.
        if (unit != nullptr && CanSetOff(*unit) && IsInside(*unit)) {
            triggered = 1;
            return;
        }
    }
}

void CTrapMapObject::Update(const CStageModelBlock* /*model*/, float /*seconds*/) {
    // Must run first, so that a unit stepping in is attacked in the same update that triggers the
    // trap.
    CheckTrap();
    CBattleManager* battle = GetBattleManager();
    if (triggered == 0 || battle == nullptr) return;
    // Moving from state 0 to 1 latches the trap: CheckTrap then keeps it triggered, even with
    // nobody inside, until the display state changes.
    if (GetDisplayState() == 0) SetDisplayState(1);
    for (std::int32_t i = 0; i < battle->unitCount; ++i) {
        const CUnit* unit = battle->units[i];
        // CanSetOff is not asked here, so a unit that could not trigger the trap can still be hit
        // by it. Units without a controller are skipped because the officer is read through it
        // below.
        if (unit == nullptr || !IsInside(*unit) || IsSpared(*unit) || unit->status.controller == nullptr) continue;
        const COfficer* officer = unit->status.controller->officer;
        // Team 1 gets side 0 and other teams get side 1. A unit whose controller has no officer is
        // treated like team 1.
        const std::int32_t side = officer != nullptr && officer->team != 1 ? 1 : 0;
        battle->LaunchWorldAttack(kAttackRow, side, unit->position, unit->facing);
    }
}
