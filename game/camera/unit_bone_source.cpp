/*
 * Answers an effect's matrix queries from the current bone matrices of one unit. HasBone guards
 * every lookup: GetMatrixPointer gives null when it fails, GetMatrix turns that null into the
 * identity, and the inverse and the product both start from GetMatrix, so they accept an index the
 * model lacks.
 */
#include "game/camera/unit_bone_source.h"

#include "game/unit/unit.h"
#include "math/matrix_math.h"

using zuno::S_MATRIX44;

namespace {

S_MATRIX44 Identity() {
    S_MATRIX44 m = {};
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
    return m;
}

}  // namespace

bool CUnitBoneSource::HasBone(std::int32_t bone) const {
    return unit != nullptr && bone >= 0 && bone < unit->model.BoneCount() &&
           unit->model.CurrentBoneMatrices() != nullptr;
}

void CUnitBoneSource::GetMatrix(std::uint32_t index, S_MATRIX44* out) {
    const S_MATRIX44* bone = GetMatrixPointer(index);
    *out = bone != nullptr ? *bone : Identity();
}

void CUnitBoneSource::GetInverseMatrix(std::uint32_t index, S_MATRIX44* out) {
    S_MATRIX44 m;
    GetMatrix(index, &m);
    InvertAffineMatrix(out, &m);
}

void CUnitBoneSource::MultiplyMatrix(std::uint32_t index, S_MATRIX44* out, const S_MATRIX44* in) {
    S_MATRIX44 bone;
    GetMatrix(index, &bone);
    // Copied first, so out may be the same matrix as in.
    const S_MATRIX44 a = *in;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out->m[r][c] = a.m[r][0] * bone.m[0][c] + a.m[r][1] * bone.m[1][c] + a.m[r][2] * bone.m[2][c] +
                           a.m[r][3] * bone.m[3][c];
}

S_MATRIX44* CUnitBoneSource::GetBindMatrix(std::uint32_t, S_MATRIX44* out) {
    *out = Identity();
    return nullptr;
}

S_MATRIX44* CUnitBoneSource::GetMatrixPointer(std::uint32_t index) {
    // An index above 0x7FFFFFFF turns negative in the cast, and HasBone refuses it.
    if (!HasBone(static_cast<std::int32_t>(index))) return nullptr;
    // The effect system only reads through it.
    return const_cast<S_MATRIX44*>(unit->model.CurrentBoneMatrices() + index);
}
