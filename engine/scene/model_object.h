// One drawable, animatable instance of a model. The record part, S_MODEL_OBJECT, is what the per-model
// operations work on: local bone matrices from a pose or the bind pose, world matrices along the bone
// hierarchy (optionally hanging from a second, linked bone set such as a head or weapon that follows
// another model), bone edits, skinning matrices for drawing, and the distance-driven weights of the
// model's extra bone records. CModelObject exposes the bones as attach points. No operation allocates or
// reports failure: missing bones are skipped or answered with the root matrix.
#pragma once

#include <cstdint>

#include "math/math_types.h"
#include "engine/scene/model_attachment.h"
#include "engine/scene/model_data.h"

namespace zuno {

class CCountedResource;
class CModelDrawGroup;

// Bit 31 of a bone reference names the linked bone set.
inline constexpr std::uint32_t kLinkedBoneBit = 0x80000000;

// A local pose: one record per pose bone, with the layout of a skeleton bone (scale w has no meaning).
// Rotation-vector poses keep axis x angle in the rotation's x, y, z.
struct S_POSE_BONE {
    S_VECTOR4 scale;
    S_VECTOR4 rotation;
    S_VECTOR4 translation;
};
static_assert(sizeof(S_POSE_BONE) == 48);

// One bone edit: a global bone id, an operation (CombineBoneMatrices' modes 0-4) and its matrix.
struct S_BONE_EDIT {
    std::uint16_t bone;
    std::uint8_t operation;
    const S_MATRIX44* matrix;
};

// Ranges of a shared 16-bit counter: counts in, consecutive bases out.
struct S_SLOT_RANGES {
    std::uint16_t counts[16];
    std::uint16_t bases[16];
    std::uint16_t* counter;
};

// Base 0 = the counter, base i = base i-1 + count i-1; the counter moves past the last range (16-bit).
void AllocateSlotRanges(S_SLOT_RANGES* record);
// The rotation of a unit quaternion with the translation row (t.x, t.y, t.z, 1).
S_MATRIX44* MakeMatrixFromQuatTranslation(S_MATRIX44* out, const S_VECTOR4* quaternion,
                                          const S_VECTOR4* translation);

struct S_MODEL_OBJECT {
    enum ECombine : std::int32_t {
        kMultiply = 0,
        kMultiplyRotation = 1,
        kPremultiply = 2,
        kReplace = 3,
        kScaleTranslation = 4
    };

    // The list-0 mesh group of the bone-set index, null without one.
    const S_MESH_GROUP* GetBoneSet() const;
    // The matrix of a global bone id (bit 31: the linked record's), the root matrix for a bone the
    // skeleton lacks; null without bone matrices.
    S_MATRIX44* FindMatrix(std::uint32_t index);
    // The bind matrix of a local bone composed up its parents (and into the linked set); identity and
    // false for a bone outside the skeleton.
    bool GetBindMatrix(std::int32_t bone, S_MATRIX44* out) const;

    void SetBindPose();
    void SetLocalPose(const S_POSE_BONE* pose);
    void SetLocalPoseFromRotationVectors(const S_POSE_BONE* pose);
    // Composes world matrices; the root (identity when null) serves this call only unless the record has
    // its own root matrix pointer. Skinning sub-mode 1 composes with separated scale.
    void UpdateWorldMatrices(const S_MATRIX44* root);
    // The same with a per-bone scale array (x, y, z of each used), then every bone's rows 0-2 scaled.
    void UpdateWorldMatricesScaled(const S_MATRIX44* root, const S_VECTOR4* scales);
    void CombineBoneMatrices(std::int32_t mode, const S_MATRIX44* matrices);
    void EditBoneMatrices(std::uint32_t count, const S_BONE_EDIT* edits);
    // The bone-set's skinning matrices into the skinning output: mode 0 3x4 palettes, mode 1 dual
    // quaternions, mode 1 with sub-mode 1 scaled dual quaternions; other modes nothing.
    void UpdateSkinning();
    // The extra bone records' weights into the constraint output (four floats each).
    void ApplyConstraintTable();

    std::uint32_t boneSetIndex = 0;  // low 16 bits used
    CModelData* modelData = nullptr;
    // One matrix per pose bone; the matrix just before the array is the root matrix.
    S_MATRIX44* boneMatrices = nullptr;
    S_MODEL_OBJECT* linked = nullptr;
    CCountedResource* resources[3] = {};
    void* skinningOutput = nullptr;
    S_VECTOR4* constraintOutput = nullptr;
    CModelData* ownerModelData = nullptr;
    TModelTable<S_VERTEX_BUFFER>* instanceVertexBuffers = nullptr;  // from the owner's allocator
    std::uint8_t skinningMode = 0;
    std::uint8_t skinningSubMode = 0;  // 1 also composes world matrices with separated scale
    std::int32_t linkIndex = -1;       // a global bone id of the linked set that the layer roots hang from
    const S_MATRIX44* rootMatrix = nullptr;

private:
    void Compose(const S_MATRIX44* root, const S_VECTOR4* scales);
    void ComposeSeparatedScale(const S_MATRIX44* root, const S_VECTOR4* scales);
    // What a layer root hangs from with a linked record.
    const S_MATRIX44* LinkedParent(std::int32_t rootParent) const;
    S_MATRIX44 BindLocal(std::int32_t bone) const;
    void SetLocalMatrices(const S_POSE_BONE* pose, bool rotationVectors);
};

class CModelObject : public IModelAttachment {
public:
    ~CModelObject() override = default;

    void GetMatrix(std::uint32_t index, S_MATRIX44* out) override;
    // Leaves out untouched for a singular matrix.
    void GetInverseMatrix(std::uint32_t index, S_MATRIX44* out) override;
    void MultiplyMatrix(std::uint32_t index, S_MATRIX44* out, const S_MATRIX44* in) override;
    S_MATRIX44* GetBindMatrix(std::uint32_t index, S_MATRIX44* out) override;
    S_MATRIX44* GetMatrixPointer(std::uint32_t index) override;
    // Releases the model data, the resources, the per-instance vertex buffers and the owner model data;
    // clears the root matrix pointer and the linked record.
    virtual void ReleaseModel();

    // ReleaseModel, then keeps the model data and the resource (one reference each).
    void SetModel(CModelData* model, CCountedResource* resource);

    S_MODEL_OBJECT record;
    // The draw group the object is batched with; null for none. Not owned.
    CModelDrawGroup* drawGroup = nullptr;
};

}  // namespace zuno
