// A ponytail: one chain of rigid segments hanging from a base bone, each segment driving one bone. The chain
// runs in the base bone's frame at a fixed sub-step rate: joint springs bend and twist it back towards its
// rest shape, the base bone's motion adds inertial forces, gravity, drag and a turbulent wind act on it, up
// to four limit spheres keep the first segment from swinging too far, its end can be pinned to a second
// bone (the tip), and it collides with the model's collision shapes. After each step every segment's frame
// is the world matrix of its bone.
#pragma once

#include <cstdint>

#include "engine/scene/cloth_base_object.h"

namespace zuno {

struct S_PONYTAIL_NODE;
struct S_PONYTAIL_RECORD;
struct S_PONYTAIL_WORK;

// A limit sphere in the base frame that keeps a node's rest end point out.
struct S_PONYTAIL_SPHERE {
    S_VECTOR4 centre;
    std::int32_t nodeIndex;
    float stiffness;
    float damping;
    float radius;
};
static_assert(sizeof(S_PONYTAIL_SPHERE) == 32);

// Frame := m, at rest at its rest length.
void ResetPonytailNode(S_PONYTAIL_NODE* node, const S_MATRIX44& m);
// Gravity, the inertial forces of the moving base frame and the drag of a turbulent wind on every node's
// end point (base matrix m, simulated time t); the twist torques start at 0.
void ComputePonytailForces(std::uint32_t n, S_PONYTAIL_WORK* work, const S_CLOTH_FRAME& frame,
                           const S_PONYTAIL_NODE* nodes, float drag, float amplitude, float frequency,
                           const S_MATRIX44& m, float t);
// Springs with damping that push a node's rest end point out of each sphere.
void ApplyPonytailLimitSpheres(S_PONYTAIL_WORK* work, std::uint32_t count, const S_PONYTAIL_SPHERE* spheres,
                               const S_PONYTAIL_NODE* nodes);
// The spring that turns the last node towards the tip frame lt; its bend acts on the node's start.
void PonytailTipTorque(std::uint32_t n, S_PONYTAIL_WORK* work, const S_PONYTAIL_NODE* nodes,
                       const S_MATRIX44& lt, float h);
// Twist rates with implicit damping, then end velocities (a pinned end keeps its own).
void IntegratePonytailVelocities(std::uint32_t n, const S_PONYTAIL_WORK* work, S_PONYTAIL_NODE* nodes,
                                 bool pinned, float h);
// Moves the segment's end (p, the next start) by its velocity, capped at rest length x limit, turns and
// twists the segment onto it and leaves the new end in p.
void AdvancePonytailSegment(S_PONYTAIL_NODE* node, S_VECTOR4* p, float h, float limit);
// Every segment in order; a pinned last segment is aimed at target, a free one carries target with its end.
void AdvancePonytailChain(std::uint32_t n, S_PONYTAIL_NODE* nodes, S_VECTOR4* target, bool pinned,
                          float limit, float h);
// Rebuilds every frame's rows as an orthonormal basis around its axis; inverse frames are left as they are.
void OrthonormalizePonytailNodes(std::uint32_t n, S_PONYTAIL_NODE* nodes);

class CPonytailObject : public CClothBaseObject {
public:
    // Null when the record is refused (no nodes, a node bone the first skeleton lacks, collision groups
    // outside the model's table) or the allocation fails.
    static CPonytailObject* Create(S_CLOTH_SET* set, const S_PONYTAIL_RECORD* record, CModelData* modelData,
                                   IModelAttachment* owner, CModelData* secondModelData);

    // The per-frame step; a direct step passes no pose.
    void Step(float dt, const S_CLOTH_POSE* pose);
    // After a direct step: every segment's frame into its bone of the model instance's record.
    void WriteBones(const S_MODEL_OBJECT* modelObjectRecord);
    // On a cloth worker: steps from the captured pose and writes the bones through it.
    void StepDeferred(float dt);
    // Re-anchors the base frame to the bone and stops the chain; its shape in the base frame stays.
    void Reset();
    void UpdateBoneSetMask() override;

    // The arena bytes one step holds at once with the given colliders.
    std::uint64_t ArenaBytes(std::uint32_t colliders) const;
    std::uint32_t NodeCount() const;
    bool Pinned() const { return tipBone != -1; }

    float rate;
    float timeAccumulator = 0.0f;
    float settleTime;
    float settleStep;
    float dragFactor;
    float friction;
    std::uint32_t sphereCount = 0;
    const S_PONYTAIL_RECORD* record;
    S_PONYTAIL_NODE* nodes;
    S_PONYTAIL_SPHERE* spheres;
    S_MATRIX44* segmentRest;  // n - 1, or null
    S_MATRIX44* tip;          // null for a free end
    float stretchLimit;
    S_MATRIX44 rootRestInverse;
    float simulatedTime = 0.0f;
    float turbulenceAmplitude;
    float turbulenceFrequency;
    std::int32_t tipBone;

private:
    struct S_LAYOUT;
    CPonytailObject(const S_LAYOUT& layout, S_CLOTH_SET* set, const S_PONYTAIL_RECORD* record,
                    CModelData* modelData, IModelAttachment* owner, CModelData* secondModelData);
    ~CPonytailObject() override = default;

    void Rebuild(const S_CLOTH_POSE* pose, bool snapped);
    // settling: a hard-limit failure ends the step without rebuilding (a rebuild is already under way).
    void Simulate(float dt, const S_CLOTH_POSE* pose, bool settling);
    void UpdateTip(const S_CLOTH_POSE* pose, float dt);
    // The tip bone's world matrix, from the pose or the owner.
    S_MATRIX44 TipBoneMatrix(const S_CLOTH_POSE* pose) const;
    // Where the chain's end belongs, in the base frame.
    S_VECTOR4 TipTarget(const S_CLOTH_POSE* pose) const;
    void WriteAll(const S_CLOTH_POSE& bones) const;
};

}  // namespace zuno
