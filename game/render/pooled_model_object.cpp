/*
 * Answers matrix queries for a drawn model part and manages its references to cloth and textures.
 * GetMatrix, GetInverseMatrix and MultiplyMatrix all go through GetMatrixPointer, while
 * GetBindMatrix reads the linked model record instead. The drawn matrices are only pointed at and
 * never freed here, so the array must outlive the queries.
 */
#include "game/render/pooled_model_object.h"

#include "math/matrix_math.h"
#include "engine/core/dx9_tex_context.h"
#include "engine/scene/cloth_set.h"

namespace {

constexpr zuno::S_MATRIX44 kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

}  // namespace

zuno::S_MATRIX44* CPooledModelObject::GetMatrixPointer(std::uint32_t index) {
    // Index 0x80000005 selects matrix 5. Nothing checks the upper bound, so the index must lie
    // within the drawn array.
    return drawnMatrices != nullptr ? &drawnMatrices[index & ~zuno::kLinkedBoneBit] : nullptr;
}

void CPooledModelObject::GetMatrix(std::uint32_t index, zuno::S_MATRIX44* out) {
    const zuno::S_MATRIX44* m = GetMatrixPointer(index);
    *out = m != nullptr ? *m : kIdentity;
}

void CPooledModelObject::GetInverseMatrix(std::uint32_t index, zuno::S_MATRIX44* out) {
    const zuno::S_MATRIX44* m = GetMatrixPointer(index);
    InvertAffineMatrix(out, m != nullptr ? m : &kIdentity);
}

void CPooledModelObject::MultiplyMatrix(std::uint32_t index, zuno::S_MATRIX44* out,
                                        const zuno::S_MATRIX44* in) {
    const zuno::S_MATRIX44* m = GetMatrixPointer(index);
    if (m == nullptr) return;
    // Both inputs are copied first, so `out` may be `in` or the drawn matrix itself.
    const zuno::S_MATRIX44 left = *in;
    const zuno::S_MATRIX44 right = *m;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            out->m[r][c] = left.m[r][0] * right.m[0][c] + left.m[r][1] * right.m[1][c] +
                           left.m[r][2] * right.m[2][c] + left.m[r][3] * right.m[3][c];
        }
    }
}

zuno::S_MATRIX44* CPooledModelObject::GetBindMatrix(std::uint32_t index, zuno::S_MATRIX44* out) {
    const zuno::S_MODEL_OBJECT* linked = record.linked;
    if (linked == nullptr) {
        *out = kIdentity;
        return nullptr;
    }
    const zuno::S_MESH_GROUP* set = linked->GetBoneSet();
    // Without a bone set the index becomes -1, and the linked record's answer decides between
    // `out` and null.
    const std::int32_t local = set != nullptr ? set->skeleton->MapBone(index & ~zuno::kLinkedBoneBit) : -1;
    return linked->GetBindMatrix(local, out) ? out : nullptr;
}

void CPooledModelObject::ReleaseModel() {
    if (clothSet != nullptr) clothSet->Release();
    clothSet = nullptr;
    // Going through the setter also clears the pointer, so a second release doesn't drop the
    // reference twice.
    SetTextureSet(nullptr);
    zuno::CModelObject::ReleaseModel();
}

void CPooledModelObject::SetTextureSet(zuno::CDX9TexContext* set) {
    if (set == textureSet) return;
    // The new reference is taken before the old one goes, so a set held twice over survives the swap.
    if (set != nullptr) set->AddRef();
    if (textureSet != nullptr) textureSet->Release();
    textureSet = set;
}

void SelectModelObjectBoneSet(CPooledModelObject* part, std::uint32_t boneSet) {
    // Only the low 16 bits count: 0x10002 selects set 2.
    if (part != nullptr) part->record.boneSetIndex = boneSet & 0xFFFFu;
}
