/*
 * Sets up one arena as the master heap, cuts eight pools out of it and serves the program-wide new
 * and delete from that same heap. Each pool buffer is itself a master heap allocation, so
 * InitMasterHeap has to run before CarveMemoryPools, and FreeMemoryPools before ReleaseMasterHeap.
 * A null entry in g_poolBuffers marks a pool that has no memory.
 */
#include "app/memory_pools.h"

#include <cstdlib>

#include "engine/core/dx9_system.h"

namespace {

// Set up before any code runs and never destroyed: shared libraries loaded with the program (the movie
// decoder's) allocate through the global new before main and free through the global delete while the
// process exits.
union UMasterHeap {
    constexpr UMasterHeap() : heap() {}
    ~UMasterHeap() {}
    zuno::CSafeMemoryAllocator heap;
};
constinit UMasterHeap g_masterHeapHolder;
zuno::CSafeMemoryAllocator& g_masterHeap = g_masterHeapHolder.heap;
zuno::CSafeMemoryAllocator g_pools[kPoolCount];
void* g_poolBuffers[kPoolCount] = {};
zuno::IMemoryAllocator* g_defaultGameAllocator = nullptr;

// Set-up and release rewrite a heap's fields under the engine's allocator lock, as every heap call does.
void CarvePool(int index, std::int32_t size) {
    void* buffer = g_masterHeap.AllocateAligned(size, 16, &kGameAllocInfo);
    g_poolBuffers[index] = buffer;
    if (buffer == nullptr) return;
    zuno::CAllocatorLock lock;
    g_pools[index].Inner().Setup(buffer, size, 16);
}

// The range is half-open. While the heap is unset the answer is false, so earlier blocks go back
// to the C run time.
bool InMasterHeap(const void* pointer) {
    zuno::CMemoryAllocator& inner = g_masterHeap.Inner();
    const auto* byte = static_cast<const std::uint8_t*>(pointer);
    return inner.IsSet() && byte >= inner.GetHeapStart() && byte < inner.GetHeapEnd();
}

}  // namespace

int InitMasterHeap(void* arena, std::int64_t arenaSize) {
    zuno::CAllocatorLock lock;
    g_masterHeap.Inner().Setup(arena, arenaSize, 1);
    return 1;
}

void ReleaseMasterHeap() {
    zuno::CAllocatorLock lock;
    g_masterHeap.Inner().Unset();
}

zuno::CSafeMemoryAllocator* GetMasterHeap() { return &g_masterHeap; }

int CarveMemoryPools() {
    for (int i = 0; i < 7; ++i) CarvePool(i, kPoolSizes[i]);
    // Carved last because it is sized from what is left. With the default arena the seven fixed
    // pools take 435396608 of 629145600 bytes, so pool 8 gets at most 192700416.
    CarvePool(7, g_masterHeap.LargestFreeBlock() - kPool8Reserve);
    g_defaultGameAllocator = &g_pools[0];
    return 1;
}

void FreeMemoryPools() {
    static constexpr int kReleaseOrder[kPoolCount] = {7, 6, 8, 5, 4, 3, 2, 1};
    for (int number : kReleaseOrder) {
        const int index = number - 1;
        if (g_poolBuffers[index] == nullptr) continue;
        {
            zuno::CAllocatorLock lock;
            // Unset before the buffer goes back, so that no pool still describes memory the master
            // heap may hand out again.
            g_pools[index].Inner().Unset();
        }
        g_masterHeap.Free(g_poolBuffers[index]);
        g_poolBuffers[index] = nullptr;
    }
}

zuno::IMemoryAllocator* GetPool(int number) {
    switch (number) {
        case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8:
            return &g_pools[number - 1];
        case 11:
            return &g_pools[5];
        case 13:
            return &g_pools[2];
        case 15:
        case 18:
            return &g_pools[0];
        default:
            return nullptr;
    }
}

zuno::IMemoryAllocator* GetDefaultGameAllocator() { return g_defaultGameAllocator; }

void* GameOperatorNew(std::size_t size) {
    // The bound keeps the cast to a signed 32-bit size from turning negative.
    if (size <= 0x7FFFFFF0u) {
        if (void* pointer = g_masterHeap.Allocate(static_cast<std::int32_t>(size), &kGameAllocInfo)) return pointer;
    }
    // malloc may answer null for 0 bytes, which would look like a failure, so one byte is
    // requested.
    return std::malloc(size == 0 ? 1 : size);
}

void GameOperatorDelete(void* pointer) {
    if (pointer == nullptr) return;
    if (InMasterHeap(pointer)) {
        g_masterHeap.Free(pointer);
    } else {
        std::free(pointer);
    }
}
