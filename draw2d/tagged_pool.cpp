/*
 * Builds and tears down fixed pools of screen-sized render targets. Create carves the nodes, then
 * Fill gives each a target and tag from the pool's table; ReleaseAll undoes both and leaves the
 * pool ready for another Create.
 */
#include "draw2d/tagged_pool.h"

#include <initializer_list>
#include <new>

#include "app/app_window.h"
#include "app/game_object.h"
#include "app/memory_pools.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_texture.h"

CTaggedPool* TagTargetPool = nullptr;
CTaggedPool* PlainTargetPool = nullptr;

// Only a pointer to the table is kept, so the table must outlive the pool.
CTaggedPool::CTaggedPool(const FillTable& fill, zuno::IMemoryAllocator* owner) : fill(fill), owner(owner) {}

CTaggedPool::~CTaggedPool() {
    ReleaseAll();
}

bool CTaggedPool::Create(zuno::IMemoryAllocator* allocator) {
    // The count is tested first because AllocateNodes would release an existing block, and with it
    // targets still in use.
    if (nodeCount != 0 || !AllocateNodes(kCapacity, allocator)) return false;
    if (!Fill()) {
        ReleaseAll();
        return false;
    }
    return true;
}

bool CTaggedPool::Fill() {
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    if (device == nullptr) return false;
    for (std::int32_t i = 0; i < nodeCount; ++i) {
        const STargetFillEntry& entry = fill[i];
        zuno::CDX9Texture* target =
            device->CreateRenderTarget(GetScreenWidth(), GetScreenHeight(), entry.levels,
                                       static_cast<std::uint32_t>(entry.format),
                                       static_cast<std::uint32_t>(entry.multiSample),
                                       static_cast<std::uint8_t>(entry.srgb));
        // Targets made so far stay in their nodes; Create then calls ReleaseAll, which skips the
        // payloads still null.
        if (target == nullptr) return false;
        nodes[i].payload = target;
        nodes[i].tag = entry.tag;
    }
    return true;
}

// Nodes on the active list go too, so a node pointer kept from Acquire dangles afterwards. On an
// empty pool this does nothing.
void CTaggedPool::ReleaseAll() {
    for (std::int32_t i = 0; i < nodeCount; ++i) {
        if (nodes[i].payload != nullptr) nodes[i].payload->Release();
        nodes[i].payload = nullptr;
        nodes[i].tag = 0;
    }
    if (nodes != nullptr) nodeAllocator->Free(nodes);
    nodeAllocator = nullptr;
    nodes = nullptr;
    activeHead = nullptr;
    activeTail = nullptr;
    freeHead = nullptr;
    activeCount = 0;
    nodeCount = 0;
}

bool CTaggedPool::AllocateNodes(std::int32_t count, zuno::IMemoryAllocator* allocator) {
    ReleaseAll();
    if (allocator == nullptr || count <= 0) return false;
    void* block = allocator->AllocateAlignedZeroed(static_cast<std::int32_t>(sizeof(STaggedNode)) * count, 16,
                                                   &kGameAllocInfo);
    if (block == nullptr) return false;
    nodeAllocator = allocator;
    nodes = static_cast<STaggedNode*>(block);
    // With a count of 4 the free list runs 0, 1, 2, 3, null.
    for (std::int32_t i = 0; i < count; ++i) {
        ::new (&nodes[i]) STaggedNode{nullptr, 0, i + 1 < count ? &nodes[i + 1] : nullptr, nullptr};
    }
    freeHead = nodes;
    nodeCount = count;
    return true;
}

void ReleaseTaggedPools() {
    // Iterates over the addresses of the globals so that each can be set to null once its pool is
    // gone.
    for (CTaggedPool** pool : {&TagTargetPool, &PlainTargetPool}) {
        if (*pool != nullptr) DeleteGameObject(*pool, (*pool)->GetOwner());
        *pool = nullptr;
    }
}
