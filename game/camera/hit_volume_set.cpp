/*
 * Keeps a unit's hit spheres and capsules in step with its skeleton. The model's update hands the
 * current bones and the database's shape records to the set, which walks its row entry by entry:
 * it resolves the shape, decides whether the volume is active and hittable, then places it through
 * its bone. Each slot carries its last placed centre and its cached capsule turn from one update
 * to the next, so a set taken from the pool is cleared before use.
 */
#include "game/camera/hit_volume_set.h"

#include <algorithm>
#include <iterator>

#include "math/byte_reader.h"
#include "math/matrix_math.h"
#include "game/battle/battle_manager.h"
#include "game/camera/unit_model.h"
#include "game/data/game_database.h"
#include "game/data/game_database_format.h"
#include "game/render/model_instance.h"

namespace {

using Row = STable29Layout;
using Shape = SHitShapeLayout;
using zuno::S_MATRIX44;
using zuno::S_VECTOR4;

// The 16 bits are reinterpreted as signed before widening, so 0xFFF6 gives -10 and offsets can
// point either way along an axis.
float S16(const std::uint8_t* at) {
    return static_cast<std::int16_t>(zuno::LoadU16(at));
}

// Treats p as a row vector with the translation in row 3. The translation is added in full
// whatever p.w holds, so this suits points and not directions.
S_VECTOR4 TransformPoint(const S_VECTOR4& p, const S_MATRIX44& m) {
    S_VECTOR4 out;
    out.x = p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0];
    out.y = p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1];
    out.z = p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2];
    out.w = p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3];
    return out;
}

// The shape's offset through the bone: the volume's centre.
S_VECTOR4 ShapeCentre(const std::uint8_t* shape, const S_MATRIX44& bone) {
    const S_VECTOR4 offset = {S16(shape + Shape::kOffset), S16(shape + Shape::kOffset + 2),
                              S16(shape + Shape::kOffset + 4), 1.0f};
    return TransformPoint(offset, bone);
}

// RotY x RotZ x RotX of the shape's angles, the last two only when not zero.
void MakeTurn(const std::uint8_t* shape, float (&turn)[3][3]) {
    const float angleX = zuno::LoadF32(shape + Shape::kAngleX);
    const float angleZ = zuno::LoadF32(shape + Shape::kAngleZ);
    S_MATRIX44 rotation;
    MatrixRotationY(&rotation, zuno::LoadF32(shape + Shape::kAngleY));
    if (angleZ != 0.0f) MatrixPostRotateZ(&rotation, &rotation, angleZ);
    if (angleX != 0.0f) MatrixPostRotateX(&rotation, &rotation, angleX);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) turn[r][c] = rotation.m[r][c];
}

// The capsule's frame, its turn times the bone, its segment along the longest size and its centre in the
// middle of that segment.
void PlaceCapsule(HitVolume& volume, const std::uint8_t* shape, const float (&turn)[3][3],
                  const S_MATRIX44& bone) {
    // The turn has no translation, so only the bone's first three rows take part. Row r of the
    // result is the shape's axis r carried through the bone, which is what the centre step below
    // relies on.
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            volume.matrix.m[r][c] =
                turn[r][0] * bone.m[0][c] + turn[r][1] * bone.m[1][c] + turn[r][2] * bone.m[2][c];
        }
    }
    const float s0 = S16(shape + Shape::kSizes);
    const float s1 = S16(shape + Shape::kSizes + 2);
    const float s2 = S16(shape + Shape::kSizes + 4);
    // The longest size becomes the length and the next one in cyclic order the radius. Sizes 10,
    // 40, 12 give axis 1, length 40, radius 12; sizes 50, 40, 12 give axis 0, length 50, radius
    // 40. The comparisons are strict, so three equal sizes stay on axis 1.
    float length = s1;
    std::uint32_t axis = 1;
    float radius = s2;
    if (s2 > length) {
        length = s2;
        axis = 2;
        radius = s0;
    }
    if (s0 > length) {
        length = s0;
        axis = 0;
        radius = s1;
    }
    volume.capsuleRadius = radius;
    volume.capsuleLength = length;
    volume.capsuleAxis = axis;
    const S_VECTOR4 centre = ShapeCentre(shape, bone);
    const float* along = volume.matrix.m[axis];
    // The shape's offset marks one end of the segment, so the centre lies half a length further
    // along the chosen axis.
    const float half = length * 0.5f;
    volume.matrix.m[3][0] = centre.x + along[0] * half;
    volume.matrix.m[3][1] = centre.y + along[1] * half;
    volume.matrix.m[3][2] = centre.z + along[2] * half;
    volume.matrix.m[3][3] = centre.w;
}

CModelSlotPool* HitVolumePool() {
    return static_cast<CModelSlotPool*>(BattleManagerTable[kModelSlotPoolSlot]);
}

}  // namespace

void CHitVolumeSet::Clear() {
    for (std::int32_t i = 0; i < kVolumes; ++i) {
        volumes[i] = {};
        volumes[i].kind = HitVolume::kEmpty;
        previousCentres[i] = {};
        shakeTimes[i] = 0.0f;
        active[i] = 0;
        conditionMet[i] = 0;
        boneIndex[i] = kNoBone;
        hittable[i] = 0;
    }
    placed = 0;
    for (const std::uint8_t*& shape : turnShapes) shape = nullptr;
}

// Counts only the leading run: the first volume whose kind is 4 or more ends it, even if later
// slots are filled. Inactive volumes count too, since Update sets their kind before it tests
// whether they are on.
std::int32_t CHitVolumeSet::CountInUse() const {
    std::int32_t count = 0;
    while (count < kVolumes && volumes[count].kind < 4) ++count;
    return count;
}

void CHitVolumeSet::Update(const std::uint8_t* row, const std::uint8_t* shapes, std::uint32_t shapeCount,
                           const S_MATRIX44* bones, std::int32_t boneCount, const std::int16_t* values) {
    placed = 1;
    for (std::int32_t i = 0; i < kVolumes; ++i) {
        const std::uint8_t* entry = row + Row::kEntries + Row::kEntryBytes * static_cast<std::uint32_t>(i);
        HitVolume& volume = volumes[i];
        const std::uint16_t shapeIndex = zuno::LoadU16(entry + Row::kEntryShape);
        // With a shape count of 0 every entry ends here, so a null shapes pointer is never read.
        if (shapeIndex >= shapeCount) {
            volume.kind = HitVolume::kEmpty;
            conditionMet[i] = 0;
            boneIndex[i] = kNoBone;
            active[i] = 0;
            hittable[i] = 0;
            continue;
        }
        const std::uint8_t* shape = shapes + std::size_t{shapeIndex} * Shape::kBytes;
        const std::uint16_t condition = zuno::LoadU16(entry + Row::kEntryCondition);
        // A condition index outside the values counts as met; inside them, the value must be above
        // 0.
        conditionMet[i] = condition < kConditionValues ? (values[condition] > 0 ? 1 : 0) : 1;
        const std::uint16_t bone = zuno::LoadU16(entry + Row::kEntryBone);
        boneIndex[i] = static_cast<std::uint8_t>(bone & 0xFF);
        volume.kind = shape[Shape::kKind];
        const bool switchedOn = conditionMet[i] != 0 && (entry[Row::kEntrySwitch] & Row::kSwitchesOn) != 0;
        // An entry without the conditional flag is active whatever its condition says. With the
        // flag, it needs both a met condition and its switch bit.
        active[i] = switchedOn || (entry[Row::kEntryFlags] & Row::kConditional) == 0 ? 1 : 0;
        // A bone the skeleton lacks leaves the volume off for the frame rather than reading past the bones.
        if (bone >= boneCount) active[i] = 0;
        hittable[i] = active[i];
        if (active[i] == 0) continue;
        // The cancel indices are read for conditions below 16; a cancel index past the values counts as none.
        if (condition < static_cast<std::uint16_t>(Row::kEntryCount)) {
            // The cancel index is signed and must be above 0, so value 0 can never cancel. A
            // cancelled volume stays active and is still placed; only its hittable mark goes.
            const std::int8_t cancel = static_cast<std::int8_t>(row[Row::kCancelIndices + condition]);
            if (cancel > 0 && cancel < kConditionValues && values[cancel] > 0) hittable[i] = 0;
        }
        // Must run before the matrix is overwritten below. An inactive volume skips this step, so
        // on its first active update the previous centre is where it was last placed, not where
        // its bone was a frame ago.
        previousCentres[i] = {volume.matrix.m[3][0], volume.matrix.m[3][1], volume.matrix.m[3][2],
                              volume.matrix.m[3][3]};
        const S_MATRIX44& boneMatrix = bones[bone];
        if (volume.kind == HitVolume::kSphere) {
            const S_VECTOR4 centre = ShapeCentre(shape, boneMatrix);
            volume.matrix.m[3][0] = centre.x;
            volume.matrix.m[3][1] = centre.y;
            volume.matrix.m[3][2] = centre.z;
            volume.matrix.m[3][3] = centre.w;
            volume.sphereRadius = S16(shape + Shape::kSizes);
        } else if (volume.kind == HitVolume::kCapsule) {
            // The turn depends on the shape record alone, so it is rebuilt only when the slot gets
            // a different record; the bone is applied anew each time.
            if (turnShapes[i] != shape) {
                MakeTurn(shape, turns[i]);
                turnShapes[i] = shape;
            }
            PlaceCapsule(volume, shape, turns[i], boneMatrix);
        }
    }
}

CHitVolumeSet* AcquireHitVolumeSet() {
    CModelSlotPool* pool = HitVolumePool();
    CHitVolumeSet* set = pool != nullptr ? pool->pool.Acquire() : nullptr;
    // A reused set would otherwise bring along its former user's volumes, centres and cached
    // turns.
    if (set != nullptr) set->Clear();
    return set;
}

void ReleaseHitVolumeSet(CHitVolumeSet* set) {
    CModelSlotPool* pool = HitVolumePool();
    if (set == nullptr || pool == nullptr) return;
    pool->pool.Release(set);
}

// When anything needed is absent, the volumes stay as the last update left them. The values array
// must hold kConditionValues entries, because the set indexes it without a null check.
void CUnitModel::UpdateHitVolumes(const std::int16_t* values) {
    const auto* model = static_cast<const CModelInstance*>(instance);
    const CGameDatabase* database = GetGameDatabase();
    if (hitVolumeRow == nullptr || hitVolumes == nullptr || model == nullptr ||
        model->binding.current == nullptr || database == nullptr)
        return;
    const std::uint8_t* shapes = database->GetHitShape(0);
    hitVolumes->Update(hitVolumeRow, shapes, shapes != nullptr ? database->GetHitShapeCount() : 0,
                       model->binding.current, model->binding.boneCount, values);
}
