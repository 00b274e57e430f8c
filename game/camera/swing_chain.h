// A swing chain: a rope of ten points on bones 41 to 50 of a unit's skeleton (hair, cloth and weapon tails).
// While the unit's swing flag is clear the points follow the bones; while it is set the rope is simulated
// (Verlet steps with gravity and damping, fixed segment lengths, the floor and the unit's own body) and the
// ten bone matrices are rebuilt from it. The battle's pool holds 239 chains in one block taken when the
// battle's singletons are made. A chain is touched only by its own unit's post-motion step.
#pragma once

#include <cstdint>

#include "math/math_types.h"
#include "game/unit/node_pool.h"

struct SwingPoint {
    zuno::S_VECTOR4 position;
    zuno::S_VECTOR4 previousPosition;
};

// The unit's body for the chain's collision: a vertical capsule from centre.y - height / 2 to
// centre.y + height / 2.
struct SSwingBodyCapsule {
    zuno::S_VECTOR4 centre;
    float radius;
    float height;
};

class CSwingChain {
public:
    static constexpr std::int32_t kPointCount = 10;
    static constexpr std::int32_t kFirstBone = 41;
    // The skeleton must hold bones 41 to 50.
    static constexpr std::int32_t kBonesNeeded = kFirstBone + kPointCount;

    // The settings of a chain taken for a model; not placed on its bones yet.
    void Attach();
    // Every point and its previous position on its bone; the chain is placed.
    void PlaceOnBones(const zuno::S_MATRIX44* bones);
    // Every point moves to its bone, keeping where it was as its previous position.
    void FollowBones(const zuno::S_MATRIX44* bones);
    // One step of dt seconds: integration, then the constraint passes (anchor, body, segments, floor).
    void Simulate(float floor, float dt, const zuno::S_VECTOR4& anchor, const SSwingBodyCapsule* capsule);
    // The ten bone matrices rebuilt from the points: the first axis along the chain, the translation the
    // point.
    void WriteBoneFrames(zuno::S_MATRIX44* bones) const;

    SwingPoint points[kPointCount] = {};
    std::int32_t iterationCount = 0;
    std::int32_t pointCount = 0;
    float segmentLength = 0.0f;
    float gravity = 0.0f;
    float damping = 0.0f;
    std::int32_t initialised = 0;
    CSwingChain* next = nullptr;
    CSwingChain* previous = nullptr;
};

using SwingChainPool = CNodePool<CSwingChain>;

// What the unit's post-motion step hands the chain: its swing flag, its body (lifted centre, radius,
// height), the floor for the chain and its frame time.
struct SSwingChainStep {
    bool swinging = false;
    SSwingBodyCapsule body = {};
    float floorHeight = 0.0f;
    float dt = 0.0f;
};

// The chain's step of the frame on the model-space bone matrices; a skeleton without bones 41 to 50 is
// left alone.
void UpdateSwingChain(const SSwingChainStep& step, CSwingChain* chain, zuno::S_MATRIX44* bones,
                      std::int32_t boneCount);
