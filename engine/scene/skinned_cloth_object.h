// A cloth sheet hung from the skeleton: its driven points (a skirt's waistband, a cape's shoulders) are
// skinned from bones every step, and the rest hang from them as a grid of columns and rows, integrated with
// at most one damped Verlet substep per call in the base bone's frame and held by distance, shear,
// bend-to-rest and joint-angle constraints and the continuous collision pass. Every point drives a bone:
// after a step each point has an orthonormal frame (down the column, the surface normal, the point) that is
// written, placed by the base bone, into that bone.
#pragma once

#include <cstdint>

#include "engine/scene/cloth_base_object.h"
#include "engine/scene/model_format.h"

namespace zuno {

struct S_SKINNED_CLOTH_RECORD;

// A point's grid neighbours (-1 for none) and rest lengths to its right and down neighbours.
struct S_SKINNED_CLOTH_NEIGHBOUR {
    std::int32_t left;
    std::int32_t right;
    std::int32_t up;
    std::int32_t down;
    float horizontalRest;
    float verticalRest;
    std::uint32_t flags;  // model_format::kSkinnedDrivenFlag: skinned, never moved by a constraint
    std::uint32_t unread;
};
static_assert(sizeof(S_SKINNED_CLOTH_NEIGHBOUR) == model_format::kSkinnedNeighbourBytes);

// One driven point's skinning. An influence with a weight > 0 is a bone id; with a weight <= 0 it is a point
// skinned by an earlier record, taken with the negated weight.
struct S_CLOTH_SKIN_RECORD {
    std::uint32_t point;
    std::uint32_t count;
    std::int32_t influences[model_format::kClothSkinInfluences];
    float weights[model_format::kClothSkinInfluences];
    std::uint32_t unread[2];
};
static_assert(sizeof(S_CLOTH_SKIN_RECORD) == model_format::kClothSkinRecordBytes);

class CSkinnedClothObject : public CClothBaseObject {
public:
    // Checks the record, builds the object and runs Init and UpdateBoneSetMask as the cloth set does; null
    // when the record is refused or the allocation fails.
    static CSkinnedClothObject* Create(S_CLOTH_SET* set, const S_SKINNED_CLOTH_RECORD* record, CModelData* modelData,
                                       IModelAttachment* owner, CModelData* secondModelData);
    // True when no step can index past the record's points, bones or data block.
    static bool ValidRecord(const S_SKINNED_CLOTH_RECORD& record, const CModelData* modelData,
                            const CModelData* secondModelData);

    void Init(S_CLOTH_SET* set, const S_SKINNED_CLOTH_RECORD* record);
    void UpdateBoneSetMask() override;

    void Step(float dt, const S_CLOTH_POSE* pose);
    // Back to the rest shape, settled. While settling a failed frame ends the settling instead of rebuilding.
    void Rebuild(S_VECTOR4* directions, const S_CLOTH_POSE* pose, bool snapped);
    void Substep(float dt, S_VECTOR4* directions, const S_CLOTH_POSE* pose, bool settling = false);
    void SolveConstraints();
    // Places every driven point at the weighted mean of its bones' origins, in the base frame, with its
    // direction the weighted mean of their z axes.
    void SkinDrivenPoints(S_VECTOR4* positions, S_VECTOR4* directions, const S_CLOTH_POSE* pose);
    void BuildPointFrames();
    // Every point's frame into its driven bone, placed by the base bone.
    void WriteBones(const S_CLOTH_POSE& bones) const;
    // Re-anchors the base frame to the bone and stops every point (previous positions := current).
    void Reset(const S_CLOTH_POSE* pose);

    std::uint64_t ArenaBytes(std::uint32_t colliders) const;
    std::uint32_t PointCount() const;
    // Parameter word w (12 .. 47) as a float.
    float Parameter(int w) const;

    float rate;
    float normalDrag;
    float tangentialDrag;
    float friction;
    float timeRemainder = 0.0f;
    S_VECTOR4* current;
    S_VECTOR4* previous;
    const S_SKINNED_CLOTH_RECORD* record;
    float settleDuration;
    float settleStep;
    float simulationTime = 0.0f;
    float turbulenceAmplitude;
    float turbulenceScale;
    S_MATRIX44 restFrame;
    S_MATRIX44 inverseRestFrame;
    std::uint32_t parameters[36];  // header words 12 to 47 as read
    const float* blendWeights = nullptr;
    S_MATRIX44* pointFrames;

private:
    CSkinnedClothObject(std::uint32_t allocationSize, std::uint32_t fixedSize, S_CLOTH_SET* set,
                        const S_SKINNED_CLOTH_RECORD* record, CModelData* modelData, IModelAttachment* owner,
                        CModelData* secondModelData);
    ~CSkinnedClothObject() override = default;

    const S_VECTOR4* Rest() const;
    const S_SKINNED_CLOTH_NEIGHBOUR* Neighbours() const;
    const std::int32_t* DrivenBones() const;
    const std::uint32_t* Ranges() const;
    std::uint32_t RangeCount() const;
    void ComputeRestFrame();
    void ComputeDirections(S_VECTOR4* directions) const;
};

}  // namespace zuno
