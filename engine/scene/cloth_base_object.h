// The common part of every simulated cloth item. It ties the item to one bone of its model (the base bone)
// and simulates in that bone's local frame, so the model's motion carries the cloth rigidly and only the
// bone's accelerations act on it, as inertial forces. The base tracks the bone's matrix and velocities,
// turns each step's bone motion into a frame record, guards against violent bone motion with a hard and a
// soft acceleration limit, keeps the collision shapes the item collides with, captures the bone snapshot
// of deferred steps and writes simulated results back into bone matrices. Objects take no lock: one thread
// at a time steps a set and its objects.
#pragma once

#include <cstdint>

#include "math/math_types.h"
#include "engine/core/resource.h"
#include "engine/scene/cloth_collision.h"

namespace zuno {

class CModelData;
class IModelAttachment;
struct S_BONE_PALETTE_ENTRY;
struct S_CLOTH_SET;
struct S_MODEL_OBJECT;
template <class T>
struct TModelTable;

// A pinned node's skinning: rest normal, the w given to its skinned normal, up to four palette items.
struct S_CLOTH_SKIN {
    float normal[3];
    float normalW;
    float weights[4];
    std::uint32_t count;
    std::uint8_t items[4];
    std::uint32_t unread[2];
};
static_assert(sizeof(S_CLOTH_SKIN) == 48);

// The bone snapshot of a deferred step: the bone sets' matrices and bone maps, the base bone's matrix and
// one collider-bone matrix per collider of the capacity after the fixed fields.
struct S_CLOTH_POSE {
    S_MATRIX44* matrices[2];           // second: null without a second bone set
    const std::int16_t* boneTables[2];  // matrix slot per bone id, -1 for none
    std::int32_t boneCounts[2];
    const S_MATRIX44* baseMatrix;

    const S_MATRIX44** ColliderMatrices() { return reinterpret_cast<const S_MATRIX44**>(this + 1); }
    const S_MATRIX44* const* ColliderMatrices() const { return reinterpret_cast<const S_MATRIX44* const*>(this + 1); }
    // The bone sets of a model object record (and its linked record).
    void TakeBoneSets(const S_MODEL_OBJECT* record);
    // The world matrix of a bone id (bit 31: the second set), null when that set lacks it.
    S_MATRIX44* FindBone(std::uint32_t id) const;
};

// What ComputeFrame hands to a solver, in the new base frame.
struct S_CLOTH_FRAME {
    S_VECTOR4 velocity;             // base linear velocity before this step
    S_VECTOR4 acceleration;         // base linear acceleration of this step
    S_VECTOR4 angularVelocity;      // before this step
    S_VECTOR4 angularAcceleration;  // of this step
    S_VECTOR4 gravity;              // gravity minus the linear acceleration
    S_VECTOR4 externalForce;
};

// The per-substep terms of a damped Verlet move: the share of the last displacement kept, the substep's
// square, the air drag factors and the wind turbulence's time, amplitude and scale.
struct S_VERLET_TERMS {
    float keep;
    float h2;
    float normalDrag;
    float tangentialDrag;
    float time;
    float amplitude;
    float scale;
};

class CClothBaseObject : public CResource {
public:
    static constexpr std::uint32_t kAllocationTag = 8;
    static constexpr std::uint32_t kResetRequested = 0x01;
    static constexpr std::uint32_t kHardLimit = 0x04;
    static constexpr std::uint32_t kSoftLimit = 0x08;
    static constexpr std::uint32_t kVelocitiesInvalid = 0x10;
    static constexpr std::uint32_t kSnapRequested = 0x40;
    static constexpr std::uint32_t kSecondBoneSet = 0x80000000;

    // Builds the base on a block of allocationSize bytes whose first fixedSize hold the concrete object;
    // the rest is the collider area (colliders, then the pose buffer).
    CClothBaseObject(std::uint32_t allocationSize, std::uint32_t fixedSize, S_CLOTH_SET* set, CModelData* modelData,
                     IModelAttachment* owner, std::uint32_t baseBone, CModelData* secondModelData);

    void Destroy() override;
    // Excludes the bone sets that lack the base bone or a bone a collider follows.
    virtual void UpdateBoneSetMask();

    // The collider area of a group list: room for every listed group's shapes and a pose buffer for them.
    static std::uint32_t ColliderAreaSize(std::uint32_t groupCount, const std::uint32_t* groups,
                                          const CModelData* modelData);
    // True when every listed group lies inside the model's collision group table.
    static bool ValidCollisionGroups(std::uint32_t groupCount, const std::uint32_t* groups,
                                     const CModelData* modelData);

    void ExcludeMissingBone(std::uint32_t boneId);
    void SetCollisionGroups(std::uint32_t groupCount, const std::uint32_t* groups);
    bool AddCollider(const S_COLLISION_SHAPE* shape, IModelAttachment* colliderOwner);
    bool GrowColliders(std::uint32_t wanted);
    bool HasActiveColliders() const;

    // Game thread, before a deferred step.
    void CapturePose(const S_MODEL_OBJECT* record);
    S_CLOTH_POSE* TakePose() { return pose; }

    void ResetFrame(const S_CLOTH_POSE* pose);
    void ResetBase(const S_CLOTH_POSE* pose);
    void UpdateBaseMotion(float dt, const S_CLOTH_POSE* pose);
    // The frame record of a step of h seconds; false when the hard limit trips (the base then already
    // follows the bone). snapped tells whether a snap request was honoured.
    bool ComputeFrame(float h, float inverseH, S_CLOTH_FRAME* frame, const S_CLOTH_POSE* pose, bool* snapped);
    // Every collider from its bind-pose placement in the base frame.
    void UpdateColliders();
    void PrepareColliders(std::uint32_t count, S_CLOTH_COLLISION_SHAPE* records, std::uint32_t substeps, float scale,
                          const S_CLOTH_POSE* pose);

    // World matrix of the bone := local x base matrix, when the bone set of the id has it.
    void WriteBone(const S_CLOTH_POSE& bones, std::uint32_t boneId, const S_MATRIX44& local) const;

    std::int32_t AddRef() { return ++refCount; }
    std::int32_t Release();

    std::int32_t refCount = 1;
    std::uint32_t allocationSize;
    std::uint32_t excludedBoneSets = 0;
    S_MATRIX44 baseMatrix;
    S_MATRIX44 inverseBaseMatrix;
    S_VECTOR4 linearVelocity = {};
    S_VECTOR4 angularVelocity = {};
    std::uint32_t flags = kResetRequested | kHardLimit | kSoftLimit;
    std::uint32_t baseBone;
    S_CLOTH_POSE* pose;
    S_VECTOR4 gravity = {0.0f, -980.0f, 0.0f, 0.0f};
    S_VECTOR4 externalForce = {};
    IModelAttachment* owner;
    CModelData* modelData;
    CModelData* secondModelData;
    S_CLOTH_COLLIDER* colliders;
    float hardLinearLimit = 1.296e11f;
    float hardAngularLimit = 31977518.0f;
    float softLinearLimit = 51840000.0f;
    float softAngularLimit = 15791.368f;
    float frameMotionFactor = 1.0f;
    std::uint32_t colliderCount = 0;
    float settleTimeScale = -1.0f;
    std::uint32_t colliderCapacity;
    std::uint32_t collisionGroupCount = 0;
    S_CLOTH_SET* set;
    const std::uint32_t* collisionGroups = nullptr;
    // Whether this object counts in the set's live objects (its arena reservation succeeded).
    bool counted = false;

    // Palette `index` of the model data; null for 0xFFFFFFFF (none) or an index outside the table.
    const TModelTable<S_BONE_PALETTE_ENTRY>* PaletteOf(std::uint32_t index) const;

protected:
    ~CClothBaseObject() override;

    // Skins the first `count` nodes through the palette into targets and normals (in the base frame), with
    // one matrix per palette item in an arena frame; nothing without a palette.
    void SkinNodes(const TModelTable<S_BONE_PALETTE_ENTRY>* palette, const S_VECTOR4* rest, const S_CLOTH_SKIN* skins,
                   std::uint32_t count, S_VECTOR4* targets, S_VECTOR4* normals, const S_CLOTH_POSE* pose);
    // Excludes the bone sets that lack either bone of a palette item.
    void ExcludePaletteBones(const TModelTable<S_BONE_PALETTE_ENTRY>* palette);
    // The air velocity w at a node at x (base frame) with normal n, stirred by gradient noise that drifts with
    // the wind; w itself when the wind is still or the amplitude is 0.
    S_VECTOR4 TurbulentWind(const S_VECTOR4& w, const S_VECTOR4& x, const S_VECTOR4& n, float time, float amplitude,
                            float scale) const;

    // True when dt is a positive, finite step and the set's arena has the need bytes a step takes; otherwise
    // the object only follows its bone (a failed reservation leaves it without room).
    bool CanSimulate(float dt, std::uint64_t need) const;
    // The substeps (0 or 1) a step of dt runs at rate per second, carrying the time not simulated in
    // *remainder; none without a positive rate, the remainder then kept at 0 so that it stays finite.
    static std::uint32_t CountSubstep(float rate, float dt, float* remainder);
    // How many settling steps of step seconds cover duration, summed as the settling sums them: none for a
    // step too short to advance time (settling would never end), at most 4,096.
    static std::uint32_t SettleStepCount(float duration, float step);
    // The scratch of one substep over n points: with active colliders an arena frame of shape records,
    // prepared for count substeps of h, and one of n contacts (answers true); otherwise one frame of n
    // vectors that nothing reads. CloseSubstepFrames ends them.
    bool OpenSubstepFrames(std::uint32_t n, std::uint32_t count, float h, const S_CLOTH_POSE* pose,
                           S_CLOTH_COLLISION_SHAPE** shapes, S_CLOTH_CONTACT** contacts);
    void CloseSubstepFrames(bool colliding);
    // One damped Verlet move of the point at *x (last position *last, unit normal n) in the base frame:
    // gravity, the inertial forces of the frame and the air drag against the turbulent wind.
    void MoveVerletPoint(S_VECTOR4* x, S_VECTOR4* last, const S_VECTOR4& n, const S_CLOTH_FRAME& frame,
                         const S_VERLET_TERMS& terms) const;

    // Pushes the free nodes p..n of a rebuilt cloth out of the colliders at the pose, in one discrete pass
    // (normals as ComputeClothNormals left them); nothing without colliders.
    void CollideRebuiltNodes(std::uint32_t p, std::uint32_t n, S_VECTOR4* points, const S_VECTOR4* normals,
                             const S_CLOTH_POSE* pose);
    // The bone's current matrix, from the pose or the owner.
    void ReadBaseMatrix(const S_CLOTH_POSE* pose, S_MATRIX44* out) const;
    // Its inverse, likewise (the identity without either).
    void ReadInverseBaseMatrix(const S_CLOTH_POSE* pose, S_MATRIX44* out) const;
    // Reserves the set's arena for need bytes and counts the object live when it has a buffer afterwards.
    void ReserveArena(std::uint64_t need);

private:
    bool ColliderBlockInside() const;
};

}  // namespace zuno
