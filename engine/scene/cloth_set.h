// Least form: not created from model data; does not release or step its objects.
// The cloth set of a model instance: every simulated part of the model in one allocation, driven and
// released through this one handle. Cloth objects take their per-step scratch from the set's arena as
// stack frames.
#pragma once

#include <atomic>
#include <cstdint>

namespace zuno {

class CClothObject;
class CPonytailObject;
class CSkinnedClothObject;
class CVerletClothObject;
class IMemoryAllocator;
struct S_MODEL_OBJECT;

// Bump-allocated work memory. A frame of k bytes takes k plus a 32-bit back link, rounded up to 16; the
// link keeps the previous cursor's offset, so frames nest and end in reverse order.
struct S_CLOTH_ARENA {
    static constexpr std::uint32_t kAllocationTag = 8;
    static constexpr std::uint32_t kMinimumSize = 65536;

    // The bytes a frame of size bytes takes from the arena.
    static constexpr std::uint64_t FrameBytes(std::uint64_t size) { return (size + 19) & ~std::uint64_t{15}; }

    // Makes room for size bytes: the first call allocates at least kMinimumSize; a larger size reallocates
    // (the contents and cursor restart). Needs an allocator; false when the allocation fails, the arena then
    // left without a buffer.
    bool Reserve(std::uint32_t size);
    // Bytes still free above the cursor.
    std::uint64_t Free() const;
    void* PushFrame(std::uint32_t size);
    void PopFrame();

    IMemoryAllocator* allocator;
    std::uint8_t* buffer;
    std::uint8_t* cursor;
    std::uint32_t size;
    std::atomic<std::int32_t> refCount;
};

struct S_CLOTH_SET {
    // Frees the set through its allocator.
    void Release();

    // Sets the reset request of every object.
    void ResetAll();
    // Requests a snap of every object's base frame and keeps value as the settle-time scale of the rebuild
    // that a snap normally leads to.
    void SetTimeScale(float value);
    // Re-anchors every object to its base bone and stops all motion.
    void ClearVelocities();
    // Swaps every object's two output buffers and marks them swapped.
    void SwapOutputBuffers();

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
    template <class Each>
    void ForEachObject(Each each);
};

}  // namespace zuno
