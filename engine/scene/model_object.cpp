/*
 * Turns a model instance's pose into world matrices, and those into skinning data and constraint
 * weights. One buffer, boneMatrices, holds parent-relative matrices after a pose is set and world
 * matrices after composition, which works in place; composing again without a fresh pose would
 * multiply the parents in twice. So the order is: set a pose, update the world matrices, then
 * update skinning and constraints. An object linked to another hangs its top bones on that one's
 * matrices, so the linked object has to be composed first. Vectors are rows, so in a product the
 * left matrix acts first and row 3 holds the translation.
 */
#include "engine/scene/model_object.h"

#include <algorithm>
#include <cmath>

#include "math/matrix_math.h"
#include "engine/core/dx9_vertex_stream.h"
#include "engine/core/memory_allocator.h"
#include "engine/core/resource.h"
#include "engine/scene/model_format.h"
#include "platform/d3d9/d3dx9_math.h"

namespace zuno {

namespace {

constexpr S_MATRIX44 kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
// Rotation vectors no longer than this count as no rotation, which also keeps the division by the
// angle away from zero.
constexpr float kShortestAngle = 1.1920929e-5f;

// The cast relies on S_MATRIX44 having the D3DXMATRIX layout: sixteen consecutive floats, row by
// row.
d3d9::D3DXMATRIX* AsD3D(S_MATRIX44* m) {
    return reinterpret_cast<d3d9::D3DXMATRIX*>(m);
}
const d3d9::D3DXMATRIX* AsD3D(const S_MATRIX44* m) {
    return reinterpret_cast<const d3d9::D3DXMATRIX*>(m);
}

// out = a x b; out may be either input.
void Multiply(S_MATRIX44* out, const S_MATRIX44& a, const S_MATRIX44& b) {
    d3d9::D3DXMatrixMultiply(AsD3D(out), AsD3D(&a), AsD3D(&b));
}

// a x b over the affine parts only (column 3 read as (0, 0, 0, 1)); column 3 of the result is left as a's.
void MultiplyAffine(S_MATRIX44* out, const S_MATRIX44& a, const S_MATRIX44& b) {
    // Working on a copy lets out alias a or b. Ignoring column 3 of b matters during the
    // separated-scale composition, where the parent keeps its scale there and a full product would
    // mix it into the result.
    S_MATRIX44 result = a;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) {
            result.m[r][c] = a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c] +
                             (r == 3 ? b.m[3][c] : 0.0f);
        }
    }
    *out = result;
}

// Divides rows 0-2 by their lengths (first three components, in double precision) and answers the lengths.
S_VECTOR4 NormalizeRows(S_MATRIX44* m) {
    // A row (0, 3, 4) becomes (0, 0.6, 0.8) and reports 5. Translation and column 3 are not
    // touched.
    float lengths[3];
    for (int r = 0; r < 3; ++r) {
        float* row = m->m[r];
        const double length =
            std::sqrt(double{row[0]} * row[0] + double{row[1]} * row[1] + double{row[2]} * row[2]);
        lengths[r] = static_cast<float>(length);
        // A zero row has no direction to keep: it stays zero and reports length 0, so scaling it
        // back later still gives zero.
        if (length == 0.0) continue;
        for (int c = 0; c < 3; ++c) row[c] = static_cast<float>(row[c] / length);
    }
    return {lengths[0], lengths[1], lengths[2], 1.0f};
}

// The reverse of NormalizeRows when given the lengths it answered. Scaling rows stretches along
// the bone's own axes and leaves its position alone.
void ScaleRows(S_MATRIX44* m, const S_VECTOR4& scale) {
    const float s[3] = {scale.x, scale.y, scale.z};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) m->m[r][c] *= s[r];
    }
}

// A bone's offset is measured along its parent's axes, so this moves the bone as the parent's
// scale would, without changing its own size or rotation.
void ScaleTranslation(S_MATRIX44* m, const S_VECTOR4& scale) {
    m->m[3][0] *= scale.x;
    m->m[3][1] *= scale.y;
    m->m[3][2] *= scale.z;
}

// The accumulated scale of a bone while the separated-scale composition runs lives in column 3 of its
// rows 0-2, which an affine matrix leaves 0.
S_VECTOR4 StoredScale(const S_MATRIX44& m) {
    return {m.m[0][3], m.m[1][3], m.m[2][3], 1.0f};
}

// Until these three cells are cleared again the matrix is not affine and must not go through a
// full 4x4 multiply.
void StoreScale(S_MATRIX44* m, const S_VECTOR4& scale) {
    m->m[0][3] = scale.x;
    m->m[1][3] = scale.y;
    m->m[2][3] = scale.z;
}

S_VECTOR4 Product(const S_VECTOR4& a, const S_VECTOR4& b) {
    return {a.x * b.x, a.y * b.y, a.z * b.z, 1.0f};
}

// With row vectors, kMultiply applies a after the matrix and kPremultiply applies it before.
// kScaleTranslation multiplies the whole of row 3, w included, so a needs 1 in its last cell to
// keep w. An unknown mode leaves the matrix as it was.
void Combine(S_MATRIX44* m, std::int32_t mode, const S_MATRIX44& a) {
    switch (mode) {
        case S_MODEL_OBJECT::kMultiply:
            Multiply(m, *m, a);
            break;
        case S_MODEL_OBJECT::kMultiplyRotation:
            MatrixMultiplyRotation(m, &a, m);
            break;
        case S_MODEL_OBJECT::kPremultiply:
            Multiply(m, a, *m);
            break;
        case S_MODEL_OBJECT::kReplace:
            *m = a;
            break;
        case S_MODEL_OBJECT::kScaleTranslation:
            for (int c = 0; c < 4; ++c) m->m[3][c] *= a.m[3][c];
            break;
        default:
            break;
    }
}

// A missing set counts as zero bones, so that any index compared against it is out of range.
std::uint32_t PoseBones(const S_MESH_GROUP* set) {
    return set != nullptr ? set->skeleton->poseBoneCount : 0;
}

}  // namespace

// Hands out sixteen consecutive ranges from a shared counter by running sum. With the counter at
// 10 and counts 3, 0, 2 and zeros after, the bases start 10, 13, 13 and the counter ends at 15. An
// empty range shares its base with the next one, and the sum wraps at 16 bits.
void AllocateSlotRanges(S_SLOT_RANGES* record) {
    std::uint16_t base = *record->counter;
    for (int i = 0; i < 16; ++i) {
        record->bases[i] = base;
        base = static_cast<std::uint16_t>(base + record->counts[i]);
    }
    *record->counter = base;
}

S_MATRIX44* MakeMatrixFromQuatTranslation(S_MATRIX44* out, const S_VECTOR4* quaternion,
                                          const S_VECTOR4* translation) {
    // Copied first because the translation may lie inside out, which the next call overwrites. Its
    // w is not used.
    const S_VECTOR4 t = *translation;
    MatrixFromQuaternion(out, quaternion);
    out->m[3][0] = t.x;
    out->m[3][1] = t.y;
    out->m[3][2] = t.z;
    return out;
}

// ---- lookups
// -----------------------------------------------------------------------------------------------

const S_MESH_GROUP* S_MODEL_OBJECT::GetBoneSet() const {
    // Null means there is no skeleton to work on; the pose, composition and skinning methods test
    // for it and return without writing.
    if (modelData == nullptr || modelData->meshGroups == nullptr) return nullptr;
    // Only the low 16 bits of boneSetIndex select the group.
    return modelData->meshGroups->ListGroup(0, boneSetIndex & 0xFFFF);
}

// Takes a bone id, not an array index: MapBone translates it. With the linked bit the search moves
// to the linked object, or stays here if there is none. An id that is not found gives the matrix
// just before bone 0, so the buffer must have one allocated there. Null comes back only when the
// chosen object has no bone matrices.
S_MATRIX44* S_MODEL_OBJECT::FindMatrix(std::uint32_t index) {
    S_MODEL_OBJECT* owner = this;
    if ((index & kLinkedBoneBit) != 0 && linked != nullptr) owner = linked;
    if (owner->boneMatrices == nullptr) return nullptr;
    const S_MESH_GROUP* set = owner->GetBoneSet();
    const std::int32_t local = set != nullptr ? set->skeleton->MapBone(index & ~kLinkedBoneBit) : -1;
    return local >= 0 ? &owner->boneMatrices[local] : owner->boneMatrices - 1;
}

// Reads the record directly, so the caller must already have checked that the bone set exists and
// that the index is inside it.
S_MATRIX44 S_MODEL_OBJECT::BindLocal(std::int32_t bone) const {
    const S_MESH_GROUP* set = GetBoneSet();
    const S_SKELETON_BONE& record = set->bones[bone];
    S_MATRIX44 m;
    if (set->skeleton->HasScale()) {
        const S_VECTOR4 scale = {record.scale[0], record.scale[1], record.scale[2], 1.0f};
        MakeMatrixFromScaleQuatTranslation(&m, &scale, &record.rotation, &record.translation);
    } else {
        MakeMatrixFromQuatTranslation(&m, &record.rotation, &record.translation);
    }
    return m;
}

// Multiplies bind matrices from the bone upwards: for a chain 5, 2, 0 the result is B5 x B2 x B0.
// A missing set or an index out of range gives identity and false.
bool S_MODEL_OBJECT::GetBindMatrix(std::int32_t bone, S_MATRIX44* out) const {
    const S_MESH_GROUP* set = GetBoneSet();
    if (set == nullptr || bone < 0 || bone >= set->skeleton->boneCount) {
        *out = kIdentity;
        return false;
    }
    S_MATRIX44 m = BindLocal(bone);
    std::int32_t current = bone;
    // Stops at a negative parent, which is either -1 or, read as signed, an id carrying the linked
    // bit.
    while (set->bones[current].parent >= 0) {
        current = set->bones[current].parent;
        Multiply(&m, m, BindLocal(current));
    }
    // A chain that ends in a bone of the linked set goes on there, as the world matrices do.
    const std::int32_t top = set->bones[current].parent;
    const S_MESH_GROUP* linkedSet = linked != nullptr ? linked->GetBoneSet() : nullptr;
    // A top of -1 has nothing above it and ends the chain here. Otherwise a linkIndex of 0 or more
    // takes the place of the id stored in the bone.
    if (linkedSet != nullptr && top != -1) {
        const std::uint32_t id = linkIndex >= 0 ? static_cast<std::uint32_t>(linkIndex)
                                                : static_cast<std::uint32_t>(top) & ~kLinkedBoneBit;
        S_MATRIX44 parent;
        // Recursion lets the chain run through several linked objects. If the id does not map, the
        // call answers false and the result stays relative to this object's top bone.
        if (linked->GetBindMatrix(linkedSet->skeleton->MapBone(id), &parent)) Multiply(&m, m, parent);
    }
    *out = m;
    return true;
}

// ---- local matrices
// ----------------------------------------------------------------------------------------

void S_MODEL_OBJECT::SetBindPose() {
    // Writes parent-relative matrices, so a world update has to follow before skinning reads them.
    const S_MESH_GROUP* set = GetBoneSet();
    if (set == nullptr || boneMatrices == nullptr) return;
    for (std::uint32_t i = 0; i < set->skeleton->poseBoneCount; ++i) {
        boneMatrices[i] = BindLocal(static_cast<std::int32_t>(i));
    }
}

// The pose must hold one entry for each pose bone, in skeleton order, with rotations as
// quaternions.
void S_MODEL_OBJECT::SetLocalPose(const S_POSE_BONE* pose) {
    SetLocalMatrices(pose, false);
}

// Here each rotation is an axis multiplied by an angle in radians: (0, 1.5708, 0) is a quarter
// turn about y.
void S_MODEL_OBJECT::SetLocalPoseFromRotationVectors(const S_POSE_BONE* pose) {
    SetLocalMatrices(pose, true);
}

// Without a bone set, a matrix buffer or a pose, the previous matrices stay in place.
void S_MODEL_OBJECT::SetLocalMatrices(const S_POSE_BONE* pose, bool rotationVectors) {
    const S_MESH_GROUP* set = GetBoneSet();
    if (set == nullptr || boneMatrices == nullptr || pose == nullptr) return;
    const bool scaled = set->skeleton->HasScale();
    for (std::uint32_t i = 0; i < set->skeleton->poseBoneCount; ++i) {
        const S_POSE_BONE& bone = pose[i];
        const S_VECTOR4 scale = {bone.scale.x, bone.scale.y, bone.scale.z, 1.0f};
        S_MATRIX44& m = boneMatrices[i];
        if (!rotationVectors) {
            if (scaled) {
                MakeMatrixFromScaleQuatTranslation(&m, &scale, &bone.rotation, &bone.translation);
            } else {
                MakeMatrixFromQuatTranslation(&m, &bone.rotation, &bone.translation);
            }
            continue;
        }
        const S_VECTOR4& v = bone.rotation;
        // The vector's length is the angle and its direction the axis: (0, 3, 0) means 3 radians
        // about (0, 1, 0). Below the threshold the rotation stays identity.
        const double angle = std::sqrt(double{v.x} * v.x + double{v.y} * v.y + double{v.z} * v.z);
        S_MATRIX44 rotation = kIdentity;
        if (angle > kShortestAngle) {
            const d3d9::D3DXVECTOR3 axis(static_cast<float>(v.x / angle), static_cast<float>(v.y / angle),
                                         static_cast<float>(v.z / angle));
            d3d9::D3DXMatrixRotationAxis(AsD3D(&rotation), &axis, static_cast<float>(angle));
        }
        if (scaled) {
            S_MATRIX44 scaling;
            MakeScaleMatrix(&scaling, &scale);
            Multiply(&m, rotation, scaling);
        } else {
            m = rotation;
        }
        m.m[3][0] = bone.translation.x;
        m.m[3][1] = bone.translation.y;
        m.m[3][2] = bone.translation.z;
        // On this path w is taken from the pose, so it must be 1 for the matrix to stay affine.
        m.m[3][3] = bone.translation.w;
    }
}

// ---- world matrices
// ----------------------------------------------------------------------------------------

const S_MATRIX44* S_MODEL_OBJECT::LinkedParent(std::int32_t rootParent) const {
    // Picks the matrix in the linked object that a top bone hangs on; linked must not be null. A
    // linkIndex of 0 or more wins, a negative parent is an id to be mapped, and any other parent
    // is used directly as an index if it is in range. A failed lookup gives the matrix before bone
    // 0, as in FindMatrix. Null means the linked object has no matrices, and the callers then use
    // identity.
    const S_MESH_GROUP* linkedSet = linked->GetBoneSet();
    if (linked->boneMatrices == nullptr) return nullptr;
    std::int32_t local;
    if (linkIndex >= 0) {
        local =
            linkedSet != nullptr ? linkedSet->skeleton->MapBone(static_cast<std::uint32_t>(linkIndex)) : -1;
    } else if (rootParent < 0) {
        const std::uint32_t id = static_cast<std::uint32_t>(rootParent) & ~kLinkedBoneBit;
        local = linkedSet != nullptr ? linkedSet->skeleton->MapBone(id) : -1;
    } else {
        local = rootParent < static_cast<std::int32_t>(PoseBones(linkedSet)) ? rootParent : -1;
    }
    return local >= 0 ? &linked->boneMatrices[local] : linked->boneMatrices - 1;
}

void S_MODEL_OBJECT::UpdateWorldMatrices(const S_MATRIX44* root) {
    Compose(root, nullptr);
}

// Gives each bone a scale that its children do not inherit. Compose uses the scales only to move
// the children's offsets; the bone's own rows are scaled here, after the children have been
// composed. Doing it earlier would pass the scale down through the parent product. The array needs
// one entry for each pose bone.
void S_MODEL_OBJECT::UpdateWorldMatricesScaled(const S_MATRIX44* root, const S_VECTOR4* scales) {
    Compose(root, scales);
    const S_MESH_GROUP* set = GetBoneSet();
    if (set == nullptr || boneMatrices == nullptr || scales == nullptr) return;
    for (std::uint32_t i = 0; i < set->skeleton->poseBoneCount; ++i) ScaleRows(&boneMatrices[i], scales[i]);
}

void S_MODEL_OBJECT::Compose(const S_MATRIX44* root, const S_VECTOR4* scales) {
    const S_MESH_GROUP* set = GetBoneSet();
    if (set == nullptr || boneMatrices == nullptr) return;
    // The object's own rootMatrix overrides the argument. Neither is used when the object is
    // linked, since its top bones then hang on the linked object.
    if (rootMatrix != nullptr) root = rootMatrix;
    if (root == nullptr) root = &kIdentity;
    if (skinningSubMode == 1) {
        ComposeSeparatedScale(root, scales);
        return;
    }
    const S_MODEL_SKELETON& skeleton = *set->skeleton;
    std::uint32_t first = 0;
    // A layer is a run of bones: one top bone followed by LayerSize bones. With sizes 4 and 2, the
    // first layer covers bones 0 to 4 and the second 5 to 7.
    for (std::uint32_t layer = 0; layer < skeleton.LayerCount(); ++layer) {
        const S_MATRIX44* parent = linked != nullptr ? LinkedParent(set->bones[first].parent) : root;
        Multiply(&boneMatrices[first], boneMatrices[first], parent != nullptr ? *parent : kIdentity);
        const std::uint32_t end = first + 1 + skeleton.LayerSize(layer);
        for (std::uint32_t k = first + 1; k < end; ++k) {
            // The parent index is used as it stands, so bones below the top need a parent inside
            // this set. It must also come earlier in the array, because its matrix has to be a
            // world matrix by now.
            const std::int32_t p = set->bones[k].parent;
            // Must come before the product, while the offset is still measured along the parent's
            // axes.
            if (scales != nullptr) ScaleTranslation(&boneMatrices[k], scales[p]);
            Multiply(&boneMatrices[k], boneMatrices[k], boneMatrices[p]);
        }
        first = end;
    }
}

void S_MODEL_OBJECT::ComposeSeparatedScale(const S_MATRIX44* root, const S_VECTOR4* scales) {
    // Composes with unit-length rows and carries the scale separately, component by component, so
    // an uneven parent scale cannot shear a rotated child. Compose has already checked the bone
    // set and the buffer.
    const S_MESH_GROUP* set = GetBoneSet();
    const S_MODEL_SKELETON& skeleton = *set->skeleton;
    std::uint32_t first = 0;
    for (std::uint32_t layer = 0; layer < skeleton.LayerCount(); ++layer) {
        const S_MATRIX44* parent = linked != nullptr ? LinkedParent(set->bones[first].parent) : root;
        S_MATRIX44 hang = parent != nullptr ? *parent : kIdentity;
        const S_VECTOR4 hangScale = NormalizeRows(&hang);
        const std::uint32_t end = first + 1 + skeleton.LayerSize(layer);
        S_MATRIX44& top = boneMatrices[first];
        const S_VECTOR4 topScale = Product(hangScale, NormalizeRows(&top));
        // The parent matrix has lost its scale by now, so the offset must be scaled by hand. A
        // parent scale of 2 and an own scale of 3 store 6 for the children.
        ScaleTranslation(&top, hangScale);
        MultiplyAffine(&top, top, hang);
        StoreScale(&top, topScale);
        for (std::uint32_t k = first + 1; k < end; ++k) {
            const std::int32_t p = set->bones[k].parent;
            S_MATRIX44& m = boneMatrices[k];
            const S_VECTOR4 own = NormalizeRows(&m);
            // The caller's scales move the direct children only. They are left out of the stored
            // product, so they do not build up further down the chain.
            if (scales != nullptr) ScaleTranslation(&m, scales[p]);
            const S_VECTOR4 parentScale = StoredScale(boneMatrices[p]);
            ScaleTranslation(&m, parentScale);
            MultiplyAffine(&m, m, boneMatrices[p]);
            StoreScale(&m, Product(parentScale, own));
        }
        first = end;
    }
    // Runs only after the last layer, because children read their parent's scale from column 3.
    // The scale goes back into the rows and the column returns to 0, leaving ordinary affine
    // matrices. By now first equals the number of bones in the layers.
    for (std::uint32_t k = 0; k < first; ++k) {
        S_MATRIX44& m = boneMatrices[k];
        ScaleRows(&m, StoredScale(m));
        StoreScale(&m, {0.0f, 0.0f, 0.0f, 0.0f});
    }
}

void S_MODEL_OBJECT::CombineBoneMatrices(std::int32_t mode, const S_MATRIX44* matrices) {
    // The matrices are taken in skeleton order, one for each pose bone, unlike EditBoneMatrices,
    // which goes by bone id.
    const S_MESH_GROUP* set = GetBoneSet();
    if (set == nullptr || boneMatrices == nullptr || matrices == nullptr) return;
    for (std::uint32_t i = 0; i < set->skeleton->poseBoneCount; ++i)
        Combine(&boneMatrices[i], mode, matrices[i]);
}

void S_MODEL_OBJECT::EditBoneMatrices(std::uint32_t count, const S_BONE_EDIT* edits) {
    const S_MESH_GROUP* set = GetBoneSet();
    if (set == nullptr || boneMatrices == nullptr) return;
    // Edits run in order, so several for one bone build on each other; unknown ids and null
    // matrices are skipped. An edit made before the world update carries down to the children, one
    // made after it changes that bone alone.
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::int32_t local = set->skeleton->MapBone(edits[i].bone);
        if (local >= 0 && edits[i].matrix != nullptr)
            Combine(&boneMatrices[local], edits[i].operation, *edits[i].matrix);
    }
}

// ---- skinning and constraints
// ------------------------------------------------------------------------------

void S_MODEL_OBJECT::UpdateSkinning() {
    // Fills skinningOutput with one element for each palette entry. Mode 0 writes three matrix
    // columns; mode 1 writes a rotation quaternion, its dual part and the translation; mode 1 with
    // a non-zero sub-mode puts three columns of stretch before the translation. Higher modes write
    // nothing.
    const S_MESH_GROUP* set = GetBoneSet();
    if (set == nullptr || boneMatrices == nullptr || skinningOutput == nullptr || skinningMode > 1) return;
    const bool dualQuaternions = skinningMode == 1;
    const bool separatedScale = dualQuaternions && skinningSubMode != 0;
    // The output must hold paletteTotal times this many vectors: 40 entries take 120 or 240.
    const std::uint32_t elementVectors = separatedScale ? 6 : 3;
    auto* out = static_cast<S_VECTOR4*>(skinningOutput);
    const CModelData& model = *modelData;
    const bool paletteLessKind = model.geometryVersion > model_format::kPaletteLessEntries;
    const S_MESH_GROUP* linkedSet = linked != nullptr ? linked->GetBoneSet() : nullptr;
    std::uint32_t written = 0;
    std::uint32_t previous = UINT32_MAX;

    // A bone matrix of this record or, with bit 31, of the linked one; identity when there is none.
    const auto boneMatrix = [&](std::uint32_t reference) -> S_MATRIX44 {
        // References here are direct indices, not ids to be mapped. Those to this object's own
        // bones must be in range; linked ones are checked and fall back to identity.
        const std::uint32_t index = reference & ~kLinkedBoneBit;
        if ((reference & kLinkedBoneBit) == 0) return boneMatrices[index];
        if (linked == nullptr || linked->boneMatrices == nullptr || index >= PoseBones(linkedSet))
            return kIdentity;
        return linked->boneMatrices[index];
    };
    const auto bindMatrix = [&](std::uint32_t reference) -> S_MATRIX44 {
        const std::uint32_t index = reference & ~kLinkedBoneBit;
        if ((reference & kLinkedBoneBit) == 0) return model.matrices->Matrices()[index];
        const CModelData* other = linked != nullptr ? linked->modelData : nullptr;
        if (other == nullptr || other->matrices == nullptr || index >= other->matrices->count)
            return kIdentity;
        return other->matrices->Matrices()[index];
    };

    for (std::uint32_t e = 0; e < set->EntryCount(); ++e) {
        const S_MESH_ENTRY& entry = *set->Entries()[e];
        if (paletteLessKind && entry.kind == model_format::kEntryKindNoPalette) continue;
        for (std::uint32_t j = 0; j < entry.submeshCount; ++j) {
            const std::uint32_t p = (*model.submeshes)[entry.Submeshes()[j]]->paletteIndex;
            // Neighbouring submeshes with the same palette share one copy. Only direct repeats are
            // dropped, even across entries: palettes 2, 2, 3, 2 are written as 2, 3, 2.
            if (p == previous) continue;
            previous = p;
            const TModelTable<S_BONE_PALETTE_ENTRY>& palette = *(*model.palettes)[p];
            // The limit on written keeps the output within paletteTotal elements, whatever the
            // submeshes refer to.
            for (std::uint32_t i = 0; i < palette.count && written < set->paletteTotal; ++i, ++written) {
                const S_BONE_PALETTE_ENTRY& item = palette[i];
                S_MATRIX44 bone = boneMatrix(item.secondMatrix);
                // Equal matrix references mean the bone matrix is used alone, with no bind matrix
                // in front.
                const bool own = item.firstMatrix == item.secondMatrix;
                S_VECTOR4* element = out + std::size_t{written} * elementVectors;
                if (!separatedScale) {
                    S_MATRIX44 m = bone;
                    if (!own) Multiply(&m, bindMatrix(item.boneReference), bone);
                    if (!dualQuaternions) {
                        // Each vector is a column, so its dot product with (x, y, z, 1) gives one
                        // output coordinate.
                        for (int c = 0; c < 3; ++c) element[c] = {m.m[0][c], m.m[1][c], m.m[2][c], m.m[3][c]};
                        continue;
                    }
                    d3d9::D3DXQUATERNION q;
                    // The quaternion conversion expects a pure rotation, and this layout has no
                    // place for a scale.
                    d3d9::D3DXQuaternionRotationMatrix(&q, AsD3D(&m));
                    const S_VECTOR4 rotation = {q.x, q.y, q.z, q.w};
                    // The dual part is half the translation, as a quaternion with w 0, multiplied
                    // by the rotation. A translation of (2, 0, 0) with no rotation gives (1, 0, 0,
                    // 0).
                    const S_VECTOR4 half = {0.5f * m.m[3][0], 0.5f * m.m[3][1], 0.5f * m.m[3][2], 0.0f};
                    element[0] = rotation;
                    QuaternionMultiply(&element[1], &half, &rotation);
                    element[2] = {m.m[3][0], m.m[3][1], m.m[3][2], m.m[3][3]};
                    continue;
                }
                // Takes the scale out of the bone, so that what remains can be written as a
                // quaternion and a translation.
                const S_VECTOR4 lengths = NormalizeRows(&bone);
                S_MATRIX44 scale;
                MakeScaleMatrix(&scale, &lengths);
                S_MATRIX44 rigid = bone;
                S_MATRIX44 stretch = scale;
                if (!own) {
                    const S_MATRIX44 bind = bindMatrix(item.boneReference);
                    S_MATRIX44 inverse;
                    InvertRigidMatrix(&inverse, &bind);
                    // The stretch is bind x scale x inverse bind, so stretch x rigid comes to bind
                    // x scale x bone, the full transform. This holds only if the bind matrix is
                    // rigid, as the inversion assumes.
                    Multiply(&rigid, bind, bone);
                    Multiply(&stretch, bind, scale);
                    Multiply(&stretch, stretch, inverse);
                }
                d3d9::D3DXQUATERNION q;
                d3d9::D3DXQuaternionRotationMatrix(&q, AsD3D(&rigid));
                const S_VECTOR4 rotation = {q.x, q.y, q.z, q.w};
                const S_VECTOR4 half = {0.5f * rigid.m[3][0], 0.5f * rigid.m[3][1], 0.5f * rigid.m[3][2],
                                        0.0f};
                element[0] = rotation;
                QuaternionMultiply(&element[1], &half, &rotation);
                for (int c = 0; c < 3; ++c) {
                    // The fourth component is needed because the stretch is centred on the bone,
                    // not the mesh origin, and so can include an offset.
                    element[2 + c] = {stretch.m[0][c], stretch.m[1][c], stretch.m[2][c], stretch.m[3][c]};
                }
                element[5] = {rigid.m[3][0], rigid.m[3][1], rigid.m[3][2], rigid.m[3][3]};
            }
        }
    }
}

void S_MODEL_OBJECT::ApplyConstraintTable() {
    if (constraintOutput == nullptr || modelData == nullptr || modelData->extraBones == nullptr) return;
    const S_EXTRA_BONE_TABLE& table = *modelData->extraBones;
    // A table that needs the linked object is skipped without one, and the earlier output stays as
    // it was.
    if (table.linked != 0 && linked == nullptr) return;
    // Moves a point by its bone's current matrix, so the world matrices must be up to date.
    // Dividing by p[3] requires a non-zero w; for an affine matrix it is 1.
    const auto place = [this](std::uint32_t bone, const float* point) {
        const S_MATRIX44* m = FindMatrix(bone);
        if (m == nullptr) m = &kIdentity;
        float p[4];
        for (int c = 0; c < 4; ++c) {
            p[c] = point[0] * m->m[0][c] + point[1] * m->m[1][c] + point[2] * m->m[2][c] + m->m[3][c];
        }
        return S_VECTOR4{p[0] / p[3], p[1] / p[3], p[2] / p[3], 1.0f};
    };
    for (std::uint32_t i = 0; i < table.count; ++i) {
        const S_EXTRA_BONE_RECORD& record = table.records[i];
        const S_VECTOR4 a = place(record.boneA, record.pointA);
        const S_VECTOR4 b = place(record.boneB, record.pointB);
        const float dx = a.x - b.x;
        const float dy = a.y - b.y;
        const float dz = a.z - b.z;
        const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
        const float span = record.outer - record.inner;
        float weight;
        // The weight falls linearly from 1 at the inner distance to 0 at the outer. With inner 2
        // and outer 6, a distance of 3 gives (4 - 1) / 4 = 0.75.
        if (span > 0.0f) {
            const float past = std::clamp(distance - record.inner, 0.0f, span);
            weight = (span - past) / span;
        } else {
            // No band to fall across: full weight up to the inner distance, none beyond.
            weight = distance <= record.inner ? 1.0f : 0.0f;
        }
        constraintOutput[i] = {weight, 0.0f, 0.0f, 0.0f};
    }
}

// ---- the attach points
// -------------------------------------------------------------------------------------

void CModelObject::GetMatrix(std::uint32_t index, S_MATRIX44* out) {
    // Copies whatever the buffer holds now: a parent-relative matrix before the world update, a
    // world matrix after it.
    const S_MATRIX44* m = record.FindMatrix(index);
    *out = m != nullptr ? *m : kIdentity;
}

void CModelObject::GetInverseMatrix(std::uint32_t index, S_MATRIX44* out) {
    const S_MATRIX44* m = record.FindMatrix(index);
    InvertAffineMatrix(out, m != nullptr ? m : &kIdentity);
}

void CModelObject::MultiplyMatrix(std::uint32_t index, S_MATRIX44* out, const S_MATRIX44* in) {
    const S_MATRIX44* m = record.FindMatrix(index);
    // The input acts first and the bone second, which carries an attachment's offset into the
    // bone's space. out may be the same matrix as in.
    Multiply(out, *in, m != nullptr ? *m : kIdentity);
}

S_MATRIX44* CModelObject::GetBindMatrix(std::uint32_t index, S_MATRIX44* out) {
    // Chooses the owner as FindMatrix does but reads the model's bind data, so no pose is needed.
    // For an unknown id, out is set to identity and the answer is null.
    const S_MODEL_OBJECT* owner =
        (index & kLinkedBoneBit) != 0 && record.linked != nullptr ? record.linked : &record;
    const S_MESH_GROUP* set = owner->GetBoneSet();
    const std::int32_t local = set != nullptr ? set->skeleton->MapBone(index & ~kLinkedBoneBit) : -1;
    return owner->GetBindMatrix(local, out) ? out : nullptr;
}

S_MATRIX44* CModelObject::GetMatrixPointer(std::uint32_t index) {
    // Points into the live buffer: writing through it changes the bone, and the next pose or world
    // update overwrites it.
    return record.FindMatrix(index);
}

void CModelObject::ReleaseModel() {
    S_MODEL_OBJECT& r = record;
    // Each pointer is cleared after its release, so a second call does nothing.
    if (r.modelData != nullptr) r.modelData->Release();
    r.modelData = nullptr;
    for (CCountedResource*& resource : r.resources) {
        if (resource != nullptr) resource->Release();
        resource = nullptr;
    }
    if (r.instanceVertexBuffers != nullptr) {
        // The streams must be released before the table that lists them is freed.
        for (std::uint32_t i = 0; i < r.instanceVertexBuffers->count; ++i) {
            if ((*r.instanceVertexBuffers)[i].stream != nullptr)
                (*r.instanceVertexBuffers)[i].stream->Release();
        }
        // The table came from the owner model's allocator, so this must happen before that model
        // is released below, which may be its last reference.
        if (r.ownerModelData != nullptr) r.ownerModelData->allocator->Free(r.instanceVertexBuffers);
        r.instanceVertexBuffers = nullptr;
    }
    if (r.ownerModelData != nullptr) r.ownerModelData->Release();
    r.ownerModelData = nullptr;
    // These two are only borrowed, so they are dropped without a release.
    r.rootMatrix = nullptr;
    r.linked = nullptr;
}

void CModelObject::SetModel(CModelData* model, CCountedResource* resource) {
    // Also clears rootMatrix and linked, so the caller must set them again after changing the
    // model.
    ReleaseModel();
    record.modelData = model;
    // The object takes its own reference and the caller keeps theirs. A null model is allowed and
    // leaves the object empty, with no bone set.
    if (model != nullptr) model->AddRef();
    record.resources[1] = resource;
    if (resource != nullptr) resource->AddRef();
}

}  // namespace zuno
