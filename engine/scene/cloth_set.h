// The cloth set of a model instance: every simulated part of the model (grid cloth, Verlet cloth, ponytail
// chains and skinned cloth) built in one go from the model's cloth records, and driven and released through
// this one handle. Cloth objects take their per-step scratch from the set's arena as stack frames. Neither
// the set nor its objects hold a lock: one thread at a time uses a set.
#pragma once

#include <atomic>
#include <cstdint>

#include "math/math_types.h"

namespace zuno {

class CClothBaseObject;
class CClothObject;
class CModelData;
class CPonytailObject;
class CSkinnedClothObject;
class CVerletClothObject;
class IMemoryAllocator;
class IModelAttachment;
struct S_MODEL_OBJECT;

// Bump-allocated work memory. A frame of k bytes takes k plus a 32-bit back link, rounded up to 16; the
// link keeps the previous cursor's offset, so frames nest and end in reverse order. The reference count is
// the only value two threads change at once (interlocked); the rest belongs to the one step using the arena.
struct S_CLOTH_ARENA {
    static constexpr std::uint32_t kAllocationTag = 8;
    static constexpr std::uint32_t kMinimumSize = 65536;

    // The bytes a frame of size bytes takes from the arena.
    static constexpr std::uint64_t FrameBytes(std::uint64_t size) { return (size + 19) & ~std::uint64_t{15}; }

    // The process-wide arena every set starts with, with one more reference. All zero at first use; its
    // buffer goes with its last reference.
    static S_CLOTH_ARENA* GetShared();

    // Takes the allocator and a buffer of size bytes (0: the current size); nothing changes when both are
    // already the arena's. False when there is no allocator or size, or the allocation fails.
    bool Init(IMemoryAllocator* from, std::uint32_t bytes);
    // Makes room for size bytes: the first call allocates at least kMinimumSize; a larger size reallocates
    // (the contents and cursor restart). Needs an allocator; false when the allocation fails, the arena then
    // left without a buffer.
    bool Reserve(std::uint32_t size);
    // Bytes still free above the cursor.
    std::uint64_t Free() const;
    void* PushFrame(std::uint32_t size);
    void PopFrame();

    // Any thread. The release that reaches 0 frees the buffer and forgets the allocator.
    void AddRef();
    void Release();

    IMemoryAllocator* allocator;
    std::uint8_t* buffer;
    std::uint8_t* cursor;
    std::uint32_t size;
    std::atomic<std::int32_t> refCount;
};

struct S_CLOTH_SET {
    static constexpr std::uint32_t kAllocationTag = 8;
    // Verlet cloth meshes carry this plus their list index as their cloth id.
    static constexpr std::uint32_t kVerletMeshIdOffset = 10000;

    // The set of the model object record's cloth records (owner: the instance whose bones they read; null
    // allocator: the engine default). Null when the model has no cloth record or the allocation fails; an
    // object that cannot be built leaves a null entry.
    static S_CLOTH_SET* Create(S_MODEL_OBJECT* modelObjectRecord, IModelAttachment* owner,
                               IMemoryAllocator* allocator);
    // Releases every object and the arena reference, then frees the set.
    void Release();

    // Hands the model data of the record's current second bone set to every object that had another.
    void AttachSecondBoneSet();
    // Sets the reset request of every object.
    void ResetAll();
    // Requests a snap of every object's base frame and keeps value as the settle-time scale of the rebuild
    // that a snap normally leads to.
    void SetTimeScale(float value);
    // x, y and z to every object's external force, w 0.
    void SetExternalForce(const S_VECTOR4* force);
    // Re-anchors every object to its base bone and stops all motion.
    void ClearVelocities();
    // Swaps every grid and Verlet cloth's two output buffers and marks them swapped.
    void SwapOutputBuffers();
    // Every object not excluded from the record's bone set, against the owner's current bones.
    void Step(float dt);
    // The same from the objects' captured poses, for a cloth worker.
    void StepDeferred(float dt, std::uint32_t boneSetIndex);

    // The set's allocator; an arena without one takes it too (and its buffer when it has a size).
    void SetAllocator(IMemoryAllocator* from);
    // Excludes the object from every bone set of the model that draws no cloth mesh of id index + idOffset.
    static void ExcludeByMeshUse(const CModelData* modelData, std::uint32_t index, CClothBaseObject* object,
                                 std::uint32_t idOffset);

    IMemoryAllocator* allocator;
    S_CLOTH_ARENA* arena;
    std::uint32_t liveObjectCount;  // objects that reserved room in the arena
    std::uint32_t clothCount;
    std::uint32_t ponytailCount;
    std::uint32_t verletCount;
    std::uint32_t skinnedCount;
    CClothObject** cloths;
    CVerletClothObject** verlets;
    CPonytailObject** ponytails;
    CSkinnedClothObject** skinned;
    S_MODEL_OBJECT* modelObject;

private:
    // Every non-null object in the list order cloth, ponytail, Verlet, skinned.
    template <class Each>
    void ForEachObject(Each each);
};

}  // namespace zuno
