// A cloth mesh of a model: a grid of nodes whose first p follow the skeleton (pinned, skinned from bones
// every step) while the others move under gravity, the base bone's inertia, wind with turbulence, bending
// and shear springs, inextensible row and column chains and collisions. It runs in the base bone's frame
// at a fixed sub-step rate, carries the sub-step remainder from frame to frame, and rebuilds itself with a
// short settling run after a reset request or a bone jump beyond the hard limit. Its node positions are
// the vertex positions of the model's cloth mesh.
#pragma once

#include <cstdint>

#include "engine/scene/cloth_base_object.h"

namespace zuno {

struct S_CLOTH_CHAIN;
struct S_CLOTH_NODE;
struct S_CLOTH_OBJECT_RECORD;

// A bending spring: pulls the middle node m in line with its neighbours a and b.
struct S_CLOTH_LINK {
    std::int16_t a;
    std::int16_t b;
    std::int16_t m;
    float k;
    float c;
};

// A shear cell: a, its next-in-row b, its next-in-column c and the opposite corner d.
struct S_CLOTH_QUAD {
    std::int16_t a;
    std::int16_t b;
    std::int16_t c;
    std::int16_t d;
    float r[4];
    float k;
    float c2;  // damping
};

// A hinge at a pinned node v that keeps its free neighbour f turning with the tangent t0 -> t1.
struct S_CLOTH_HINGE {
    std::int16_t v;
    std::int16_t f;
    std::int16_t t0;
    std::int16_t t1;
    float k;
    float c;
};

// The checks every grid cloth record passes before it is built: n > 0 and below 32,768 nodes, p <= n,
// neighbours inside the table and apart from their node, the palette and the skin items inside the model's
// tables, the collision groups inside its group table.
bool ValidClothGrid(std::uint32_t n, std::uint32_t p, const S_VECTOR4* rest, const S_CLOTH_NODE* nodes,
                    std::uint32_t paletteIndex, const S_CLOTH_SKIN* skins, std::uint32_t groupCount,
                    const std::uint32_t* groups, const CModelData* modelData);

class CClothObject : public CClothBaseObject {
public:
    // Null when the record is refused (indices outside their tables, p > n, chains that do not end,
    // coincident neighbour nodes) or the allocation fails.
    static CClothObject* Create(S_CLOTH_SET* set, const S_CLOTH_OBJECT_RECORD* record, CModelData* modelData,
                                IModelAttachment* owner, CModelData* secondModelData);

    void Step(float dt, const S_CLOTH_POSE* pose);
    // Re-anchors the base frame to the bone and stops every node.
    void Reset(const S_CLOTH_POSE* pose);
    void UpdateBoneSetMask() override;

    // Link directions, stretch errors and couplings of a chain from the positions.
    static void UpdateChainLinks(S_CLOTH_CHAIN* chain, const S_VECTOR4* positions);
    // Clamps every link from the first one stretched beyond rest x (1 + limit) on; true when any was.
    static bool LimitChainStretch(S_CLOTH_CHAIN* chain, S_VECTOR4* positions, float limit);
    // The spring forces of the constraint records added to the accelerations.
    static void AddLinkForces(const S_CLOTH_LINK* links, std::uint32_t count, const S_VECTOR4* x,
                              const S_VECTOR4* v, S_VECTOR4* acceleration);
    static void AddQuadForces(const S_CLOTH_QUAD* quads, std::uint32_t count, const S_VECTOR4* x,
                              const S_VECTOR4* v, S_VECTOR4* acceleration);
    static void AddHingeForces(const S_CLOTH_HINGE* hinges, std::uint32_t count, const S_VECTOR4* x,
                               const S_VECTOR4* v, const S_VECTOR4* normals, S_VECTOR4* acceleration);

    // The arena bytes one step holds at once with the given colliders.
    std::uint64_t ArenaBytes(std::uint32_t colliders) const;

    float rate;
    float normalDrag;
    float tangentialDrag;
    float friction;
    std::uint32_t chainBytes;
    std::uint32_t longestChainBytes;  // work rows of the longest chain
    std::uint32_t linkCount = 0;
    std::uint32_t quadCount = 0;
    std::uint32_t hingeCount = 0;
    const S_CLOTH_OBJECT_RECORD* record;
    S_CLOTH_LINK* links;
    S_CLOTH_QUAD* quads;
    S_CLOTH_HINGE* hinges;
    float timeRemainder = 0.0f;
    S_VECTOR4* velocities;
    S_VECTOR4* positions;
    S_VECTOR4* previousPositions;
    float settleDuration;
    float settleStep;
    float stretchLimit;
    float relaxation;
    float simulationTime = 0.0f;
    float turbulenceAmplitude;
    float turbulenceScale;
    std::uint32_t outputSwapped = 0;
    S_VECTOR4* outputs[2];

private:
    struct S_LAYOUT;
    CClothObject(const S_LAYOUT& layout, S_CLOTH_SET* set, const S_CLOTH_OBJECT_RECORD* record, CModelData* modelData,
                 IModelAttachment* owner, CModelData* secondModelData);
    ~CClothObject() override = default;

    std::uint32_t NodeCount() const;
    std::uint32_t PinnedCount() const;
    const S_CLOTH_NODE* Nodes() const;
    const TModelTable<S_BONE_PALETTE_ENTRY>* Palette() const;

    // Core step A: the frame and the sub-steps due; false when the frame failed and the object was rebuilt.
    void FrameStep(float dt, const S_CLOTH_POSE* pose, S_VECTOR4* normals, bool settling);
    // Core step B: one long settling step.
    void SettleStep(float h, const S_CLOTH_POSE* pose, S_VECTOR4* normals);
    // The arena frames a step works in: the colliders' shapes and contacts when the cloth collides (the
    // contacts also hold the accelerations), else the accelerations alone; then the chains.
    struct S_STEP_SCRATCH {
        S_CLOTH_COLLISION_SHAPE* shapes = nullptr;
        S_CLOTH_CONTACT* contacts = nullptr;
        S_VECTOR4* acceleration = nullptr;
        S_CLOTH_CHAIN* chains = nullptr;
        bool colliding = false;
    };
    // Pushes the frames (the colliders prepared over subSteps sub-steps spanning span seconds) and builds
    // the chains; PopStepScratch gives them back.
    S_STEP_SCRATCH PushStepScratch(std::uint32_t subSteps, float span, const S_CLOTH_POSE* pose);
    void PopStepScratch(const S_STEP_SCRATCH& scratch);
    // One sub-step of length h (invH its inverse): accelerations (with the links', quads' and hinges'
    // forces when internalForces is set), prediction, length projection, collision, velocities, and the
    // chains' velocity projection and stretch limit.
    void Substep(const S_CLOTH_FRAME& frame, float h, float invH, bool internalForces, S_VECTOR4* normals,
                 const S_STEP_SCRATCH& scratch);
    void Rebuild(const S_CLOTH_POSE* pose, bool snapped, S_VECTOR4* normals);
    void Accelerations(const S_CLOTH_FRAME& frame, const S_VECTOR4* normals, S_VECTOR4* acceleration) const;
    // Builds the column and row chains into the arena frame at chains.
    void BuildChains(S_CLOTH_CHAIN* chains) const;
    template <class Each>
    void ForEachChain(S_CLOTH_CHAIN* chains, Each each) const;
};

}  // namespace zuno
