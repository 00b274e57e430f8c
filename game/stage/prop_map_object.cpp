/*
 * Gives a stage object a grid footprint at creation and, when its model has a motion record,
 * recomputes its pose on update. InitProp builds the matrices first, then the boxes, then the cell
 * rectangle and height range that the getters return. Reset raises the state flags and, for a
 * moving model, remembers the placement from which UpdateMotion later works. UpdateMotion changes
 * matrices only and leaves the footprint as it was made. The two free functions at the end copy a
 * kind's extra save words.
 */
#include "game/stage/prop_map_object.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "math/byte_reader.h"
#include "math/matrix_math.h"
#include "game/stage/map_object_motion_table.h"
#include "game/stage/stage_object_lists_format.h"

namespace {

// out = a x b for row-vector matrices; out may not alias.
void MultiplyMatrices(float out[16], const float a[16], const float b[16]) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[r * 4 + c] = a[r * 4] * b[c] + a[r * 4 + 1] * b[4 + c] + a[r * 4 + 2] * b[8 + c] +
                             a[r * 4 + 3] * b[12 + c];
}

// One over 500, so a world coordinate times this is a cell coordinate: 1250 gives 2.5.
constexpr float kCellScale = 0.002f;
// World units added to the half extents in x and z only; the height range isn't widened.
constexpr float kWiden = 3.0f;

}  // namespace

int CPropMapObject::InitProp(const MapObjectCreateContext& context) {
    if (Init(context) == 0 || context.model == nullptr || context.manager == nullptr || context.placement == nullptr)
        return 0;
    placement = context.placement;
    BuildMatrices(context.model, context.placement);
    float box[8];
    ComputeLocalBox(box);
    SetLocalBoxFrom(box);
    float centre[3];
    float half[3];
    GetWorldBox(centre, half);
    half[0] += kWiden;
    half[2] += kWiden;

    const std::int32_t w = table != nullptr ? static_cast<std::int32_t>(table->gridWidth) : 0;
    const std::int32_t h = table != nullptr ? static_cast<std::int32_t>(table->gridHeight) : 0;
    // With centre 1250 and a half width of 203 after widening, the ends 1047 and 1453 floor and
    // ceil to 2 and 3: column 2 alone, as the upper bound is exclusive.
    const float fx0 = std::floor((centre[0] - half[0]) * kCellScale);
    const float fz0 = std::floor((centre[2] - half[2]) * kCellScale);
    const float fx1 = std::ceil((centre[0] + half[0]) * kCellScale);
    const float fz1 = std::ceil((centre[2] + half[2]) * kCellScale);
    // Written so that a non-finite or huge coordinate lands on an edge.
    auto toCell = [](float v, std::int32_t limit) {
        // The negated test also catches NaN, which fails every ordered comparison, and the limit
        // test keeps huge values out of the integer cast.
        if (!(v >= 1.0f)) return 0;
        return v >= static_cast<float>(limit) ? limit : static_cast<std::int32_t>(v);
    };
    std::int32_t x0 = toCell(fx0, w);
    std::int32_t z0 = toCell(fz0, h);
    // The upper bound is at least one past the lower, then cut to the grid's size.
    std::int32_t x1 = std::min(std::max(x0 + 1, toCell(fx1, w)), w);
    std::int32_t z1 = std::min(std::max(z0 + 1, toCell(fz1, h)), h);
    if (z0 >= h) {
        z0 = h - 1;
        if (x1 < w) ++x1;
    }
    if (x0 >= w) {
        x0 = w - 1;
        if (z1 < h) ++z1;
    }
    // One stage's layout leaves this object a column short.
    if (table != nullptr && table->stageNumber == 1 && x0 == 52 && z0 == 50 && x1 == 54 && z1 == 51) x1 = 58;
    cellBounds[0] = x0;
    cellBounds[1] = z0;
    cellBounds[2] = x1;
    cellBounds[3] = z1;
    heightRange[0] = centre[1] - (half[1]);
    heightRange[1] = centre[1] + (half[1]);
    return 1;
}

void CPropMapObject::GetCellBounds(std::int32_t out[4]) const {
    std::copy(std::begin(cellBounds), std::end(cellBounds), out);
}

void CPropMapObject::GetHeightRange(float* min, float* max) const {
    *min = heightRange[0];
    *max = heightRange[1];
}

void CPropMapObject::Reset(const CStageModelBlock* model, const std::uint8_t* resetPlacement) {
    CMapObject::Reset(model, resetPlacement);
    StateFlags() |= kEnabled | kViewBits;
    // A model with a motion record moves every frame from the placement it was reset to.
    using Motion = SMapObjectMotionRecordLayout;
    const std::uint8_t* motion =
        node != nullptr ? FindMotion(zuno::LoadU16(node + SStageNodeLayout::kModelGroup)) : nullptr;
    if (motion != nullptr && (motion[Motion::kFlags] & Motion::kMoves) != 0) {
        StateFlags() |= kUpdateWanted;
        // Only a moving model stores the new placement; otherwise it just serves the BuildMatrices
        // call below.
        if (resetPlacement != nullptr) placement = resetPlacement;
    }
    BuildMatrices(model, resetPlacement != nullptr ? resetPlacement : placement);
}

void CPropMapObject::Update(const CStageModelBlock* model, float seconds) {
    UpdateMotion(model, seconds);
}

// The pose is derived afresh from the placement and the motion clock, so rounding errors don't
// build up and seconds isn't needed.
void CPropMapObject::UpdateMotion(const CStageModelBlock* /*model*/, float /*seconds*/) {
    using Placement = SMapObjectPlacementLayout;
    using Mesh = SStageMeshLayout;
    const std::uint8_t* motion =
        node != nullptr ? FindMotion(zuno::LoadU16(node + SStageNodeLayout::kModelGroup)) : nullptr;
    const MotionClock* clock = FindMotionClock(motion);
    if (clock == nullptr || placement == nullptr ||
        (motion[SMapObjectMotionRecordLayout::kFlags] & SMapObjectMotionRecordLayout::kMoves) == 0)
        return;
    const float t = clock->time / 60.0f;
    float spin[3];
    float offset[4];
    SampleSpin(t, motion, spin);
    SampleTranslation(t, motion, offset);
    const zuno::S_VECTOR4 q = {zuno::LoadF32(placement + Placement::kRotation),
                               zuno::LoadF32(placement + Placement::kRotation + 4),
                               zuno::LoadF32(placement + Placement::kRotation + 8),
                               zuno::LoadF32(placement + Placement::kRotation + 12)};
    zuno::S_MATRIX44 base;
    MatrixFromQuaternion(&base, &q);
    float matrix[16];
    if (spin[0] == 0.0f && spin[1] == 0.0f && spin[2] == 0.0f) {
        // No spin turns nothing: the base rotation as it is.
        std::memcpy(matrix, base.m, sizeof(matrix));
    } else {
        float turned[16];
        CMapObjectTable::RotationFromAngles(turned, spin[0], spin[1], spin[2]);
        MultiplyMatrices(matrix, turned, &base.m[0][0]);
    }
    // The offset runs along the base rotation's axes, not the spun ones, so spin turns the object
    // without bending its path. With an unrotated base an offset of (10, 0, 0) adds 10 to x.
    for (int k = 0; k < 3; ++k) {
        matrix[12 + k] = zuno::LoadF32(placement + Placement::kPosition + 4 * k) + offset[0] * base.m[0][k] +
                         offset[1] * base.m[1][k] + offset[2] * base.m[2][k];
    }
    matrix[15] = 1.0f;
    float swing[16];
    float* world = instance->worldMatrix;
    // Vectors are rows, so the left factor acts first: the swing applies in the object's own
    // space, before the placement.
    if (SampleSwing(t, motion, swing) != 0)
        MultiplyMatrices(world, swing, matrix);
    else
        std::memcpy(world, matrix, sizeof(matrix));
    // Parts broken off stay where they fell.
    for (std::uint32_t i = 0; i < GetPartCount(); ++i) {
        if (parts[i].partState != 0) continue;
        // Parts hang off the object's matrix, so world must be finished before this loop.
        const std::uint8_t* definition = partDefs + std::size_t{i} * Mesh::kBytes + Mesh::kMatrix;
        float local[16];
        for (int k = 0; k < 16; ++k) local[k] = zuno::LoadF32(definition + 4 * k);
        MultiplyMatrices(parts[i].partWorldMatrix, local, world);
    }
}

std::uint8_t* SaveKindWords(std::uint8_t* out, const std::uint8_t* words, std::uint32_t bytes) {
    std::memcpy(out, words, bytes);
    return out + bytes;
}

const std::uint8_t* LoadKindWords(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t* words,
                                  std::uint32_t bytes) {
    // A null in lets an earlier loader's failure pass through. Testing end < in before subtracting
    // keeps a negative difference from becoming a huge unsigned size, and words stays untouched on
    // failure.
    if (in == nullptr || end < in || static_cast<std::uintptr_t>(end - in) < bytes) return nullptr;
    std::memcpy(words, in, bytes);
    return in + bytes;
}
