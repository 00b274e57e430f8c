// The lighter cloth kind: the node grid of the cloth object (pinned nodes skinned from bones, free nodes
// simulated in the base bone's frame), integrated with one damped Verlet step per frame at most and held
// together by iterated distance corrections and an angle limit on every column link, measured in the
// cloth's rest orientation. Its node positions are the vertex positions of its cloth mesh.
#pragma once

#include <cstdint>

#include "engine/scene/cloth_base_object.h"

namespace zuno {

struct S_CLOTH_NODE;
struct S_VERLET_CLOTH_RECORD;

// Both points move half the way to the rest distance (times k); coincident points are pushed apart along x.
void SolveDistancePair(S_VECTOR4* a, S_VECTOR4* b, float rest, float k);
// Only a moves, the whole way (times k).
void SolveDistanceOneSided(S_VECTOR4* a, const S_VECTOR4* b, float rest, float k);
// Turns a about b towards the direction r (unit) by the share k, keeping its distance.
void BendTowardDirection(S_VECTOR4* a, const S_VECTOR4* b, float k, const S_VECTOR4* r);
// The unit direction (w = 1) whose azimuth and polar angles about x are pulled back into their allowed
// ranges around the rest direction's, by the pull factors.
S_VECTOR4 LimitJointAngles(const S_VECTOR4& current, const S_VECTOR4& rest, float yawMinimum, float yawMaximum,
                           float yawPull, float pitchMinimum, float pitchMaximum, float pitchPull);

class CVerletClothObject : public CClothBaseObject {
public:
    // Null when the record is refused (as the cloth object's grid checks) or the allocation fails.
    static CVerletClothObject* Create(S_CLOTH_SET* set, const S_VERLET_CLOTH_RECORD* record, CModelData* modelData,
                                      IModelAttachment* owner, CModelData* secondModelData);

    void Step(float dt, const S_CLOTH_POSE* pose);
    void UpdateBoneSetMask() override;
    // Re-anchors the base frame to the bone and stops every node (previous positions := current).
    void Reset(const S_CLOTH_POSE* pose);

    std::uint64_t ArenaBytes(std::uint32_t colliders) const;
    // Header word w (5 .. 24) as a float.
    float Word(int w) const;

    float rate;
    float normalDrag;
    float tangentialDrag;
    float friction;
    float timeRemainder = 0.0f;
    S_VECTOR4* current;
    S_VECTOR4* previous;
    S_VECTOR4* currentSlot;
    const S_VERLET_CLOTH_RECORD* record;
    float settleDuration;
    float settleStep;
    float simulationTime = 0.0f;
    float turbulenceAmplitude;
    float turbulenceScale;
    S_MATRIX44 restOrientation;
    S_MATRIX44 inverseRestOrientation;
    std::uint32_t words[20];  // header words 5 to 24 as read
    std::uint32_t outputSwapped = 0;
    S_VECTOR4* outputs[2];

private:
    CVerletClothObject(std::uint32_t allocationSize, std::uint32_t fixedSize, S_CLOTH_SET* set,
                       const S_VERLET_CLOTH_RECORD* record, CModelData* modelData, IModelAttachment* owner,
                       CModelData* secondModelData);
    ~CVerletClothObject() override = default;

    std::uint32_t NodeCount() const;
    std::uint32_t PinnedCount() const;
    const S_CLOTH_NODE* Nodes() const;
    const S_VECTOR4* Rest() const;
    const TModelTable<S_BONE_PALETTE_ENTRY>* Palette() const;
    std::uint32_t Iterations() const;

    void FrameStep(float dt, const S_CLOTH_POSE* pose, S_VECTOR4* normals, bool settling);
    void Rebuild(const S_CLOTH_POSE* pose, bool snapped, S_VECTOR4* normals);
    void Constrain();
    void ComputeRestOrientation();
};

}  // namespace zuno
