/*
 * Keeps a simulated item in the moving frame of one bone, turns that bone's motion into inertial
 * terms, and brings colliders and skinning targets into the same frame. The constructor lays the
 * colliders and the pose in the tail of the object's own block; growth moves both to a block from
 * the set's allocator. A deferred step reads the pose CapturePose filled, while a null pose makes
 * the same methods ask the owner. ResetFrame, UpdateBaseMotion or ComputeFrame has to refresh the
 * base matrix and its inverse before PrepareColliders, MoveVerletPoint or WriteBone use them.
 * Scratch memory is taken from the set's arena as a stack, so pushes and pops must pair up.
 */
#include "engine/scene/cloth_base_object.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "math/matrix_math.h"
#include "engine/core/memory_allocator.h"
#include "engine/scene/cloth_math.h"
#include "engine/scene/cloth_set.h"
#include "engine/scene/model_attachment.h"
#include "engine/scene/model_data.h"
#include "engine/scene/model_object.h"

namespace zuno {

namespace {

constexpr S_MATRIX44 kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
// Settling runs at most this many steps, however long the record asks it to settle, and a settling step
// shorter than the smallest one counts as none.
constexpr std::uint32_t kMaxSettleSteps = 4096;
constexpr float kMinSettleStep = 1e-4f;

// The matrix pointers follow the pose header directly, which is where ColliderMatrices() looks for
// them.
constexpr std::uint64_t PoseBytes(std::uint64_t colliders) {
    return sizeof(S_CLOTH_POSE) + colliders * sizeof(const S_MATRIX44*);
}

// The layout is colliders, then pose header, then matrix pointers. The constructor and
// GrowColliders work out the same offsets themselves, so a layout change has to be made in all
// three places.
constexpr std::uint64_t AreaBytes(std::uint64_t colliders) {
    return colliders * sizeof(S_CLOTH_COLLIDER) + PoseBytes(colliders);
}

S_MATRIX44 InverseOf(const S_MATRIX44& m) {
    S_MATRIX44 out = kIdentity;
    InvertAffineMatrix(&out, &m);
    return out;
}

// Row 3 holds the translation: vectors multiply from the left, so a product such as local x world
// applies its left factor first.
S_VECTOR4 Translation(const S_MATRIX44& m) {
    return {m.m[3][0], m.m[3][1], m.m[3][2], m.m[3][3]};
}

S_VECTOR4 Scale4(const S_VECTOR4& v, float s) {
    return {v.x * s, v.y * s, v.z * s, v.w * s};
}

S_VECTOR4 Sub4(const S_VECTOR4& a, const S_VECTOR4& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}

S_VECTOR4 Add4(const S_VECTOR4& a, const S_VECTOR4& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}

// A plane shape's placement as an orthonormal frame: its normal (row 2), up (row 1) and translation kept.
void OrthonormalPlane(S_MATRIX44* m) {
    // The vectors are copied out first because the basis call below writes into the matrix they
    // come from.
    const S_VECTOR4 direction = {m->m[2][0], m->m[2][1], m->m[2][2], 0.0f};
    const S_VECTOR4 up = {m->m[1][0], m->m[1][1], m->m[1][2], 0.0f};
    const S_VECTOR4 translation = Translation(*m);
    MakeBasisFromDirection(m, &direction, &up, &translation);
}

const S_COLLISION_GROUP* Group(const CModelData* model, std::uint32_t index) {
    if (model == nullptr || model->collisionGroups == nullptr || index >= model->collisionGroups->count)
        return nullptr;
    return &(*model->collisionGroups)[index];
}

}  // namespace

// Slot 0 comes from the record and slot 1 from its linked record. A missing record or bone set
// leaves a null table and a count of 0, which FindBone answers with null.
void S_CLOTH_POSE::TakeBoneSets(const S_MODEL_OBJECT* record) {
    const S_MODEL_OBJECT* records[2] = {record, record != nullptr ? record->linked : nullptr};
    for (int k = 0; k < 2; ++k) {
        const S_MESH_GROUP* set = records[k] != nullptr ? records[k]->GetBoneSet() : nullptr;
        matrices[k] = records[k] != nullptr ? records[k]->boneMatrices : nullptr;
        boneTables[k] = set != nullptr ? reinterpret_cast<const std::int16_t*>(set->skeleton->Table()) : nullptr;
        boneCounts[k] = set != nullptr ? static_cast<std::int16_t>(set->skeleton->idMapLength) : 0;
    }
}

S_MATRIX44* S_CLOTH_POSE::FindBone(std::uint32_t id) const {
    // Bit 31 picks the set and the remaining bits are the bone: 0x80000005 is bone 5 of the second
    // set.
    const int k = (id & CClothBaseObject::kSecondBoneSet) != 0 ? 1 : 0;
    const std::uint32_t j = id & ~CClothBaseObject::kSecondBoneSet;
    // The count is tested for being positive before the unsigned cast below; a negative count
    // would otherwise turn into a huge limit and let bad ids through.
    if (matrices[k] == nullptr || boneTables[k] == nullptr || boneCounts[k] <= 0) return nullptr;
    if (j >= static_cast<std::uint32_t>(boneCounts[k])) return nullptr;
    const std::int16_t slot = boneTables[k][j];
    return slot < 0 ? nullptr : &matrices[k][slot];
}

CClothBaseObject::CClothBaseObject(std::uint32_t allocationSize, std::uint32_t fixedSize, S_CLOTH_SET* set,
                                   CModelData* modelData, IModelAttachment* owner, std::uint32_t baseBone,
                                   CModelData* secondModelData)
    : allocationSize(allocationSize),
      baseMatrix(kIdentity),
      inverseBaseMatrix(kIdentity),
      baseBone(baseBone),
      owner(owner),
      modelData(modelData),
      secondModelData(secondModelData),
      set(set) {
    // The subtraction is unsigned, so a block no larger than the fixed part must count as no room
    // instead of wrapping round to a huge size.
    const std::uint64_t room = allocationSize > fixedSize ? allocationSize - fixedSize : 0;
    // The pose header comes off first, then a collider costs its record plus one matrix pointer.
    // The division rounds down: room for 3.5 such pairs gives a capacity of 3.
    colliderCapacity = room < PoseBytes(0)
                           ? 0
                           : static_cast<std::uint32_t>((room - PoseBytes(0)) /
                                                        (sizeof(S_CLOTH_COLLIDER) + sizeof(const S_MATRIX44*)));
    auto* area = reinterpret_cast<std::uint8_t*>(this) + fixedSize;
    colliders = reinterpret_cast<S_CLOTH_COLLIDER*>(area);
    // The pose sits behind the full capacity, not behind the colliders in use, so adding colliders
    // up to the capacity does not disturb it.
    pose = reinterpret_cast<S_CLOTH_POSE*>(area + std::uint64_t{colliderCapacity} * sizeof(S_CLOTH_COLLIDER));
    // Just the header is cleared; the matrix pointers after it hold nothing usable until
    // CapturePose writes them.
    std::memset(pose, 0, sizeof(S_CLOTH_POSE));
    // The object holds a reference on both models until its destructor. It takes none on the owner
    // or the set, which must outlive its use of them.
    if (modelData != nullptr) modelData->AddRef();
    if (secondModelData != nullptr) secondModelData->AddRef();
}

CClothBaseObject::~CClothBaseObject() {
    // Colliders still in the object's own block go away with that block; freeing them separately
    // would hand the allocator an address inside it.
    if (!ColliderBlockInside()) set->allocator->Free(colliders);
    if (modelData != nullptr) modelData->Release();
    if (secondModelData != nullptr) secondModelData->Release();
}

void CClothBaseObject::Destroy() {
    // Only an object that counted itself live uncounts itself, so a failed reservation cannot underflow
    // the set's count.
    if (counted) --set->liveObjectCount;
    // The allocator is fetched before the destructor runs, because the set pointer is a member of
    // the object being destroyed.
    IMemoryAllocator* allocator = set->allocator;
    this->~CClothBaseObject();
    allocator->Free(this);
}

// The count starts at 1, so the creator owns a reference. The result is kept in a local because
// the object may be gone by the return.
std::int32_t CClothBaseObject::Release() {
    const std::int32_t left = --refCount;
    if (left == 0) Destroy();
    return left;
}

// The address range alone tells an embedded collider area from an allocated one; the destructor
// and GrowColliders both decide by it whether to free.
bool CClothBaseObject::ColliderBlockInside() const {
    const auto* start = reinterpret_cast<const std::uint8_t*>(this);
    const auto* block = reinterpret_cast<const std::uint8_t*>(colliders);
    return block >= start && block < start + allocationSize;
}

// Bits are added to the mask and not cleared here, so a repeated call can only exclude further
// sets. Groups whose first word is not 1 are skipped, matching SetCollisionGroups, which makes no
// colliders from them.
void CClothBaseObject::UpdateBoneSetMask() {
    ExcludeMissingBone(baseBone);
    for (std::uint32_t g = 0; g < collisionGroupCount; ++g) {
        const S_COLLISION_GROUP* group = Group(modelData, collisionGroups[g]);
        if (group == nullptr || group->firstWord != 1) continue;
        for (std::uint32_t s = 0; s < group->shapeCount; ++s) ExcludeMissingBone(group->shapes[s].bone);
    }
}

void CClothBaseObject::ExcludeMissingBone(std::uint32_t boneId) {
    const CModelData* model = (boneId & kSecondBoneSet) != 0 ? secondModelData : modelData;
    if (model == nullptr || model->meshGroups == nullptr) return;
    const std::uint32_t id = boneId & ~kSecondBoneSet;
    // The mask has 32 bits, and a shift by 32 or more would be undefined, so later sets are not
    // examined.
    const std::uint32_t sets = std::min<std::uint32_t>(model->meshGroups->listCounts[0], 32);
    for (std::uint32_t b = 0; b < sets; ++b) {
        const S_MESH_GROUP* set = model->meshGroups->ListGroup(0, b);
        // A missing set or skeleton counts as lacking the bone. If set 2 lacks it, bit value 4 is
        // added. Both models share this mask, so bit b can come from either one.
        if (set == nullptr || set->skeleton == nullptr || set->skeleton->MapBone(id) < 0)
            excludedBoneSets |= 1u << b;
    }
}

std::uint32_t CClothBaseObject::ColliderAreaSize(std::uint32_t groupCount, const std::uint32_t* groups,
                                                 const CModelData* modelData) {
    std::uint64_t shapes = 0;
    for (std::uint32_t g = 0; g < groupCount; ++g) {
        const S_COLLISION_GROUP* group = Group(modelData, groups[g]);
        // Shapes count here even when the group's first word is not 1, so the area can hold more
        // than SetCollisionGroups fills. An index outside the table adds nothing.
        if (group != nullptr) shapes += group->shapeCount;
    }
    return static_cast<std::uint32_t>(AreaBytes(shapes));
}

bool CClothBaseObject::ValidCollisionGroups(std::uint32_t groupCount, const std::uint32_t* groups,
                                            const CModelData* modelData) {
    for (std::uint32_t g = 0; g < groupCount; ++g) {
        if (Group(modelData, groups[g]) == nullptr) return false;
    }
    return true;
}

void CClothBaseObject::SetCollisionGroups(std::uint32_t groupCount, const std::uint32_t* groups) {
    collisionGroupCount = groupCount;
    // The list is kept by pointer, not copied, and UpdateBoneSetMask reads it again later, so it
    // must stay alive as long as the object may use it.
    collisionGroups = groups;
    std::uint32_t total = 0;
    for (std::uint32_t g = 0; g < groupCount; ++g) {
        const S_COLLISION_GROUP* group = Group(modelData, groups[g]);
        if (group != nullptr) total += group->shapeCount;
    }
    // Growing once to the total spares repeated reallocation while the shapes are added below.
    if (colliderCapacity < total) GrowColliders(total);
    if (owner == nullptr) return;
    for (std::uint32_t g = 0; g < groupCount; ++g) {
        const S_COLLISION_GROUP* group = Group(modelData, groups[g]);
        if (group == nullptr || group->firstWord != 1) continue;
        for (std::uint32_t s = 0; s < group->shapeCount; ++s) AddCollider(&group->shapes[s], owner);
    }
}

// A collider is identified by its shape and owner together: a shape listed by two groups is added
// once, but the same shape under another owner is a second collider. False means either a
// duplicate or no memory. The placement stays the identity until UpdateColliders runs.
bool CClothBaseObject::AddCollider(const S_COLLISION_SHAPE* shape, IModelAttachment* colliderOwner) {
    for (std::uint32_t i = 0; i < colliderCount; ++i) {
        if (colliders[i].shape == shape && colliders[i].owner == colliderOwner) return false;
    }
    if (colliderCount >= colliderCapacity && !GrowColliders(std::max<std::uint32_t>(2 * colliderCapacity, 16)))
        return false;
    colliders[colliderCount++] = {shape, colliderOwner, 1, kIdentity};
    return true;
}

bool CClothBaseObject::GrowColliders(std::uint32_t wanted) {
    if (wanted <= colliderCapacity) return true;
    // At least doubling keeps repeated additions cheap: capacity 10 with 12 wanted becomes 20,
    // while capacity 4 with 12 wanted becomes 12.
    const std::uint32_t capacity = std::max(wanted, 2 * colliderCapacity);
    const S_ALLOCATION_INFO info = {kAllocationTag, 0};
    auto* block = static_cast<std::uint8_t*>(
        set->allocator->AllocateAligned(static_cast<std::int32_t>(AreaBytes(capacity)), 16, &info));
    // Nothing has been changed yet, so after a failed allocation the old colliders and pose remain
    // in use.
    if (block == nullptr) return false;
    auto* moved = reinterpret_cast<S_CLOTH_COLLIDER*>(block);
    std::memcpy(static_cast<void*>(moved), colliders, std::size_t{colliderCount} * sizeof(S_CLOTH_COLLIDER));
    auto* movedPose = reinterpret_cast<S_CLOTH_POSE*>(block + std::uint64_t{capacity} * sizeof(S_CLOTH_COLLIDER));
    // The header moves but the matrix pointers do not, so CapturePose must run again before a
    // deferred step. A pointer obtained from TakePose before the growth no longer refers to the
    // current pose.
    std::memcpy(static_cast<void*>(movedPose), pose, sizeof(S_CLOTH_POSE));
    // This test reads the colliders field, so it has to come before the field is redirected, and
    // after both copies out of the old block.
    if (!ColliderBlockInside()) set->allocator->Free(colliders);
    colliders = moved;
    pose = movedPose;
    colliderCapacity = capacity;
    return true;
}

bool CClothBaseObject::HasActiveColliders() const {
    for (std::uint32_t i = 0; i < colliderCount; ++i) {
        if (colliders[i].enabled != 0) return true;
    }
    return false;
}

// The pose records addresses, not matrix values, so the bone matrices must stay valid until the
// step has read them. Entry i belongs to collider i; colliders added afterwards have no captured
// entry.
void CClothBaseObject::CapturePose(const S_MODEL_OBJECT* record) {
    pose->TakeBoneSets(record);
    pose->baseMatrix = owner != nullptr ? owner->GetMatrixPointer(baseBone) : nullptr;
    const S_MATRIX44** matrices = pose->ColliderMatrices();
    for (std::uint32_t i = 0; i < colliderCount; ++i) {
        matrices[i] = colliders[i].owner != nullptr ? colliders[i].owner->GetMatrixPointer(colliders[i].shape->bone)
                                                    : nullptr;
    }
}

// The pose takes precedence over the owner. A pose without a base matrix gives the identity and
// does not fall back to the owner.
void CClothBaseObject::ReadBaseMatrix(const S_CLOTH_POSE* from, S_MATRIX44* out) const {
    if (from != nullptr) {
        CopyAffine(out, from->baseMatrix != nullptr ? from->baseMatrix : &kIdentity);
    } else if (owner != nullptr) {
        owner->GetMatrix(baseBone, out);
    } else {
        *out = kIdentity;
    }
}

void CClothBaseObject::ReadInverseBaseMatrix(const S_CLOTH_POSE* from, S_MATRIX44* out) const {
    *out = kIdentity;
    if (from != nullptr) {
        S_MATRIX44 base;
        CopyAffine(&base, from->baseMatrix != nullptr ? from->baseMatrix : &kIdentity);
        InvertAffineMatrix(out, &base);
    } else if (owner != nullptr) {
        owner->GetInverseMatrix(baseBone, out);
    }
}

void CClothBaseObject::ResetFrame(const S_CLOTH_POSE* from) {
    linearVelocity = {};
    angularVelocity = {};
    ReadBaseMatrix(from, &baseMatrix);
    inverseBaseMatrix = InverseOf(baseMatrix);
    // The jump to the new matrix is not real motion, so the next ComputeFrame must drop the
    // acceleration it would derive from the zeroed velocities.
    flags |= kVelocitiesInvalid;
}

void CClothBaseObject::ResetBase(const S_CLOTH_POSE* from) {
    ResetFrame(from);
    // The flag is set at construction, so the first reset places the colliders. Later resets
    // restart just the frame unless the flag is raised again.
    if ((flags & kResetRequested) != 0) {
        UpdateColliders();
        flags &= ~kResetRequested;
    }
}

void CClothBaseObject::UpdateColliders() {
    if (colliderCount == 0) return;
    S_MATRIX44 bind = kIdentity;
    if (owner != nullptr) owner->GetBindMatrix(baseBone, &bind);
    const S_MATRIX44 inverseBind = InverseOf(bind);
    for (std::uint32_t i = 0; i < colliderCount; ++i) {
        S_CLOTH_COLLIDER& collider = colliders[i];
        S_MATRIX44 shapeBind = kIdentity;
        if (collider.owner != nullptr) collider.owner->GetBindMatrix(collider.shape->bone, &shapeBind);
        // This goes from shape to its bone's bind pose to the base frame. Without rotations, a
        // shape at x 5 on a bone bound at x 30, with the base bone bound at x 20, lands at 5 + 30
        // - 20 = 15.
        collider.placement = MultiplyMatrix(collider.shape->local, MultiplyMatrix(shapeBind, inverseBind));
        if (collider.shape->type == kClothShapePlane) OrthonormalPlane(&collider.placement);
    }
}

void CClothBaseObject::UpdateBaseMotion(float dt, const S_CLOTH_POSE* from) {
    // The old translation has to be saved before ReadBaseMatrix overwrites it.
    const S_VECTOR4 before = Translation(baseMatrix);
    ReadBaseMatrix(from, &baseMatrix);
    // Without a positive step the base still follows the bone, but the velocities and their flag
    // stay as they were.
    if (dt > 0.0f) {
        // The factor scales the translation but not the turn. A move of 6 units in 0.02 s with a
        // factor of 0.5 gives a speed of 150.
        const S_VECTOR4 d = Scale4(Sub4(Translation(baseMatrix), before), frameMotionFactor);
        linearVelocity = Scale4(d, 1.0f / dt);
        // The inverse still belongs to the previous matrix here, so the product is the turn since
        // then. It is refreshed at the end for this reason.
        const S_MATRIX44 turn = MultiplyMatrix(inverseBaseMatrix, baseMatrix);
        S_VECTOR4 r;
        RotationVectorFromMatrix(&r, &turn);
        angularVelocity = Scale4(r, 1.0f / dt);
        flags &= ~kVelocitiesInvalid;
    }
    inverseBaseMatrix = InverseOf(baseMatrix);
}

bool CClothBaseObject::ComputeFrame(float h, float inverseH, S_CLOTH_FRAME* frame, const S_CLOTH_POSE* from,
                                    bool* snapped) {
    S_MATRIX44 next;
    ReadBaseMatrix(from, &next);
    *snapped = false;
    if ((flags & kSnapRequested) != 0) {
        flags &= ~kSnapRequested;
        // Adopting the new matrix before the differences are taken makes this step see no
        // displacement and no turn, and both stored velocities end at zero.
        baseMatrix = next;
        inverseBaseMatrix = InverseOf(next);
        *snapped = true;
    }
    const S_VECTOR4 d = Scale4(Sub4(Translation(next), Translation(baseMatrix)), frameMotionFactor);
    const float inverseH2 = inverseH * inverseH;
    // This is the acceleration that makes the stored velocity cover the displacement. With h 0.1,
    // velocity 20 and displacement 3 it is (3 - 2) x 100 = 100, and the new velocity is 20 + 100 x
    // 0.1 = 30, which is 3 / 0.1. inverseH must be 1 / h.
    S_VECTOR4 a = Scale4(Sub4(d, Scale4(linearVelocity, h)), inverseH2);
    const S_MATRIX44 turn = MultiplyMatrix(inverseBaseMatrix, next);
    S_VECTOR4 r;
    RotationVectorFromMatrix(&r, &turn);
    S_VECTOR4 alpha = Scale4(Sub4(r, Scale4(angularVelocity, h)), inverseH2);
    const S_VECTOR4 previousVelocity = linearVelocity;
    const S_VECTOR4 previousAngular = angularVelocity;
    // The state is committed before the limits are tested, so a refused step does not present the
    // same jump again next time.
    baseMatrix = next;
    inverseBaseMatrix = InverseOf(next);
    linearVelocity = Add4(linearVelocity, Scale4(a, h));
    angularVelocity = Add4(angularVelocity, Scale4(alpha, h));
    // After a reset the old velocity is unknown, so the acceleration is discarded and no limit is
    // tested. The velocity stored above is already the measured one, ready for the next step.
    if ((flags & kVelocitiesInvalid) != 0) {
        flags &= ~kVelocitiesInvalid;
        a = {};
        alpha = {};
    } else {
        const float a2 = Dot3(a, a);
        const float alpha2 = Dot3(alpha, alpha);
        // The limits are compared with squared lengths: the default linear one, 1.296e11, trips
        // above an acceleration of 360,000.
        if ((flags & kHardLimit) != 0 && (a2 > hardLinearLimit || alpha2 > hardAngularLimit)) return false;
        if ((flags & kSoftLimit) != 0) {
            // The limit's square root L bounds the result, since |a| becomes |a| / (1 + |a| / L).
            // By default L is 7,200, so 7,200 becomes 3,600 and larger values approach 7,200. The
            // stored velocities keep the unsoftened motion. Soft limits must be positive.
            a = Scale4(a, 1.0f / (1.0f + std::sqrt(a2 / softLinearLimit)));
            alpha = Scale4(alpha, 1.0f / (1.0f + std::sqrt(alpha2 / softAngularLimit)));
        }
    }
    frame->velocity = TransformDirection(previousVelocity, inverseBaseMatrix);
    frame->acceleration = TransformDirection(a, inverseBaseMatrix);
    frame->angularVelocity = TransformDirection(previousAngular, inverseBaseMatrix);
    frame->angularAcceleration = TransformDirection(alpha, inverseBaseMatrix);
    // Linear inertia is folded into gravity, so a base falling at exactly gravity gives its cloth
    // none. A solver using this field must not subtract the acceleration again.
    frame->gravity = TransformDirection(Sub4(gravity, a), inverseBaseMatrix);
    frame->externalForce = TransformDirection(externalForce, inverseBaseMatrix);
    return true;
}

void CClothBaseObject::CollideRebuiltNodes(std::uint32_t p, std::uint32_t n, S_VECTOR4* points,
                                           const S_VECTOR4* normals, const S_CLOTH_POSE* pose) {
    if (colliderCount == 0) return;
    S_CLOTH_ARENA* arena = set->arena;
    auto* shapes =
        static_cast<S_CLOTH_COLLISION_SHAPE*>(arena->PushFrame(colliderCount * sizeof(S_CLOTH_COLLISION_SHAPE)));
    PrepareColliders(colliderCount, shapes, 1, 1.0f, pose);
    ClothCollideDiscrete(p, n, points, normals, colliderCount, shapes);
    arena->PopFrame();
}

void CClothBaseObject::PrepareColliders(std::uint32_t count, S_CLOTH_COLLISION_SHAPE* records,
                                        std::uint32_t substeps, float scale, const S_CLOTH_POSE* from) {
    // With OpenSubstepFrames' scale of count x h, n / scale comes to 1 / h: 2 substeps of 0.01 s
    // give 2 / 0.02 = 100. Neither substeps nor scale may be 0.
    const float n = static_cast<float>(substeps);
    for (std::uint32_t i = 0; i < count; ++i) {
        S_CLOTH_COLLIDER& collider = colliders[i];
        const S_COLLISION_SHAPE& shape = *collider.shape;
        S_MATRIX44 world;
        if (from != nullptr) {
            const S_MATRIX44* bone = from->ColliderMatrices()[i];
            world = MultiplyMatrix(shape.local, bone != nullptr ? *bone : kIdentity);
        } else if (collider.owner != nullptr) {
            collider.owner->MultiplyMatrix(shape.bone, &world, &shape.local);
        } else {
            world = shape.local;
        }
        BuildCollisionShape(&collider, 1.0f / n, n / scale, substeps, &inverseBaseMatrix, &world, &records[i],
                            shape.type);
    }
}

// The pose is const but the matrices it points to are not, so this writes into the model's own
// bone matrices. The base matrix must already be this step's.
void CClothBaseObject::WriteBone(const S_CLOTH_POSE& bones, std::uint32_t boneId, const S_MATRIX44& local) const {
    S_MATRIX44* world = bones.FindBone(boneId);
    if (world != nullptr) *world = MultiplyMatrix(local, baseMatrix);
}

void CClothBaseObject::SkinNodes(const TModelTable<S_BONE_PALETTE_ENTRY>* palette, const S_VECTOR4* rest,
                                 const S_CLOTH_SKIN* skins, std::uint32_t count, S_VECTOR4* targets, S_VECTOR4* normals,
                                 const S_CLOTH_POSE* pose) {
    if (palette == nullptr) return;
    S_CLOTH_ARENA* arena = set->arena;
    auto* skinning = static_cast<S_MATRIX44*>(arena->PushFrame(palette->count * sizeof(S_MATRIX44)));
    S_MATRIX44 inverseBase;
    // The inverse is read afresh from the pose or owner, so the targets fit the bone's present
    // placement even if the stored base matrix is older.
    ReadInverseBaseMatrix(pose, &inverseBase);
    for (std::uint32_t k = 0; k < palette->count; ++k) {
        const S_BONE_PALETTE_ENTRY& item = (*palette)[k];
        const CModelData* bindModel = (item.boneReference & kSecondBoneSet) != 0 ? secondModelData : modelData;
        const std::uint32_t g = item.boneReference & ~kSecondBoneSet;
        // Two indices are at work: boneReference selects the inverse bind matrix, and secondMatrix
        // below selects the posed bone. A missing matrix counts as the identity.
        const S_MATRIX44& inverseBind = bindModel != nullptr && bindModel->matrices != nullptr && g < bindModel->matrices->count
                                            ? bindModel->matrices->Matrices()[g]
                                            : kIdentity;
        S_MATRIX44 bone;
        if (pose != nullptr) {
            const S_MATRIX44* world = pose->FindBone(item.secondMatrix);
            bone = MultiplyMatrix(inverseBind, world != nullptr ? *world : kIdentity);
        } else if (owner != nullptr) {
            owner->MultiplyMatrix(item.secondMatrix, &bone, &inverseBind);
        } else {
            bone = inverseBind;
        }
        skinning[k] = MultiplyMatrix(bone, inverseBase);
    }
    for (std::uint32_t v = 0; v < count; ++v) {
        const S_CLOTH_SKIN& skin = skins[v];
        S_MATRIX44 m;
        // With fewer than two items the first one applies in full and its weight is not read.
        if (skin.count < 2) {
            m = skinning[skin.items[0]];
        } else {
            m = {};
            for (std::uint32_t j = 0; j < skin.count; ++j) {
                const S_MATRIX44& s = skinning[skin.items[j]];
                // The weights are not normalised here, so they should sum to 1. Weights 0.25 and
                // 0.75 on matrices that shift x by 0 and 8 shift it by 6.
                for (int r = 0; r < 4; ++r)
                    for (int c = 0; c < 4; ++c) m.m[r][c] += skin.weights[j] * s.m[r][c];
            }
        }
        S_VECTOR4 point;
        SetPoint(&point, &rest[v]);
        targets[v] = TransformVector4(point, m);
        S_VECTOR4 normal = TransformDirection({skin.normal[0], skin.normal[1], skin.normal[2], 0.0f}, m);
        const float length = std::sqrt(Dot3(normal, normal));
        // A zero normal stays zero instead of being divided by zero. The stored w goes in
        // afterwards because this scaling also touches w.
        if (length > 0.0f) normal = Scale4(normal, 1.0f / length);
        normal.w = skin.normalW;
        normals[v] = normal;
    }
    arena->PopFrame();
}

const TModelTable<S_BONE_PALETTE_ENTRY>* CClothBaseObject::PaletteOf(std::uint32_t index) const {
    if (index == 0xFFFFFFFF || modelData->palettes == nullptr || index >= modelData->palettes->count) return nullptr;
    return (*modelData->palettes)[index];
}

void CClothBaseObject::ExcludePaletteBones(const TModelTable<S_BONE_PALETTE_ENTRY>* palette) {
    if (palette == nullptr) return;
    for (std::uint32_t k = 0; k < palette->count; ++k) {
        ExcludeMissingBone((*palette)[k].firstMatrix);
        ExcludeMissingBone((*palette)[k].secondMatrix);
    }
}

S_VECTOR4 CClothBaseObject::TurbulentWind(const S_VECTOR4& w, const S_VECTOR4& x, const S_VECTOR4& n, float time,
                                          float amplitude, float scale) const {
    // The negated comparisons also catch NaN, which then returns the wind unchanged. The first
    // test keeps the division by the wind's length below away from zero.
    if (!(Dot3(w, w) > 1e-6f) || !(amplitude > 0.0f)) return w;
    const S_VECTOR4 world = TransformVector4(x, baseMatrix);
    const S_VECTOR4 drift = TransformVector4(w, baseMatrix);
    // Sampling in world space keeps the pattern independent of the bone's motion, and subtracting
    // the drift carries it along with the wind. At scale 1, 100 units of distance are one unit of
    // noise space.
    const S_VECTOR4 q = Scale4(Sub4(world, Scale4(drift, time)), 0.01f * scale);
    float r = GradientNoise3(q.x, q.y, q.z);
    // The cap on negative noise limits how far a lull can weaken the wind. With amplitude 2 and a
    // normal along the wind, noise 0.5 doubles it, while noise -0.5 halves it instead of stopping
    // it. A node edge-on to the wind gets it unchanged.
    r *= r >= 0.0f ? amplitude : std::min(amplitude, 1.0f);
    return Scale4(w, 1.0f + r * Dot3(n, w) / std::sqrt(Dot3(w, w)));
}

bool CClothBaseObject::CanSimulate(float dt, std::uint64_t need) const {
    return dt > 0.0f && std::isfinite(dt) && set->arena != nullptr && set->arena->Free() >= need;
}

std::uint32_t CClothBaseObject::CountSubstep(float rate, float dt, float* remainder) {
    if (!(rate > 0.0f)) {
        *remainder = 0.0f;
        return 0;
    }
    const float t = *remainder + dt;
    // Rounding to the nearest step can leave a negative remainder. At rate 50 with dt 0.012, the
    // first call gives 0.6, so one substep and -0.008 left; the second has t 0.004, so none; the
    // third has 0.016, so one again. A longer dt still yields one, with the excess carried over.
    const std::uint32_t count = std::floor(rate * t + 0.5f) >= 1.0f ? 1 : 0;
    *remainder = t - static_cast<float>(count) / rate;
    return count;
}

std::uint32_t CClothBaseObject::SettleStepCount(float duration, float step) {
    if (!(duration > 0.0f) || !(step >= kMinSettleStep)) return 0;
    std::uint32_t count = 0;
    // Duration 0.1 with step 0.03 counts at 0, 0.03, 0.06 and 0.09, giving 4 steps, the last
    // passing the end.
    for (float settled = 0.0f; count < kMaxSettleSteps && duration > settled; settled += step) ++count;
    return count;
}

bool CClothBaseObject::OpenSubstepFrames(std::uint32_t n, std::uint32_t count, float h, const S_CLOTH_POSE* from,
                                         S_CLOTH_COLLISION_SHAPE** shapes, S_CLOTH_CONTACT** contacts) {
    S_CLOTH_ARENA* arena = set->arena;
    *shapes = nullptr;
    *contacts = nullptr;
    if (!HasActiveColliders()) {
        // This frame exists so that CloseSubstepFrames has one to pop even when nothing collides.
        arena->PushFrame(n * sizeof(S_VECTOR4));
        return false;
    }
    *shapes = static_cast<S_CLOTH_COLLISION_SHAPE*>(arena->PushFrame(colliderCount * sizeof(S_CLOTH_COLLISION_SHAPE)));
    *contacts = static_cast<S_CLOTH_CONTACT*>(arena->PushFrame(n * sizeof(S_CLOTH_CONTACT)));
    PrepareColliders(colliderCount, *shapes, count, static_cast<float>(count) * h, from);
    return true;
}

// Takes the answer OpenSubstepFrames gave: a different value would pop too many or too few frames
// and upset the caller's own arena use.
void CClothBaseObject::CloseSubstepFrames(bool colliding) {
    set->arena->PopFrame();
    if (colliding) set->arena->PopFrame();
}

void CClothBaseObject::MoveVerletPoint(S_VECTOR4* position, S_VECTOR4* last, const S_VECTOR4& N,
                                       const S_CLOTH_FRAME& frame, const S_VERLET_TERMS& terms) const {
    S_VECTOR4 x;
    SetPoint(&x, position);
    const S_VECTOR4 d = Sub4(*position, *last);
    const S_VECTOR4& vB = frame.velocity;
    const S_VECTOR4& omega = frame.angularVelocity;
    const S_VECTOR4 W = TurbulentWind(frame.externalForce, x, N, terms.time, terms.amplitude, terms.scale);
    const S_VECTOR4 spin = Cross3(omega, x);
    const S_VECTOR4 u = {vB.x + spin.x + d.x - W.x, vB.y + spin.y + d.y - W.y, vB.z + spin.z + d.z - W.z, 0.0f};
    // The relative motion is split into a part along the normal and the remainder, so that the two
    // drag factors can act separately. This relies on a unit normal.
    const float along = Dot3(N, u);
    const S_VECTOR4 un = {N.x * along, N.y * along, N.z * along, 0.0f};
    const S_VECTOR4 euler = Cross3(frame.angularAcceleration, x);
    const S_VECTOR4 centrifugal = Cross3(omega, spin);
    const S_VECTOR4 coriolis = Cross3(omega, d);
    // The pointers walk x, y and z as consecutive floats; w of the position is left alone.
    const float* g = &frame.gravity.x;
    const float* uu = &u.x;
    const float* nn = &un.x;
    const float* e = &euler.x;
    const float* cf = &centrifugal.x;
    const float* co = &coriolis.x;
    const float* dd = &d.x;
    *last = *position;
    float* out = &position->x;
    for (int k = 0; k < 3; ++k) {
        // The inertial terms are subtracted. For a turn of (0, 0, 2) at x = (3, 0, 0), the
        // centrifugal product is (-12, 0, 0), so subtracting it pushes outward by 12. Linear
        // inertia is already inside gravity.
        const float a = g[k] - e[k] - cf[k] - 2.0f * co[k] - terms.normalDrag * nn[k] -
                        terms.tangentialDrag * (uu[k] - nn[k]);
        // With displacement 2, keep 0.9, acceleration -980 and h2 0.0001, the point moves by 1.8 -
        // 0.098 = 1.702.
        out[k] += dd[k] * terms.keep + a * terms.h2;
    }
}

void CClothBaseObject::ReserveArena(std::uint64_t need) {
    S_CLOTH_ARENA* arena = set->arena;
    if (arena == nullptr || arena->allocator == nullptr) return;
    arena->Reserve(static_cast<std::uint32_t>(need));
    // Destroy uncounts an object once, so this must succeed at most once per object. The test is
    // for a buffer, not its size; CanSimulate compares the free bytes with what a step needs.
    if (arena->buffer != nullptr) {
        ++set->liveObjectCount;
        counted = true;
    }
}

}  // namespace zuno
