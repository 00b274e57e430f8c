/*
 * Keeps two small pools of tagged nodes in a static table and hands out their nodes by address.
 * CreateTaggedPools must run before GetTaggedPool can return anything, and each pool remembers its
 * allocator so that ReleaseTaggedPools can give it back there.
 */
#include "ui/draw/tagged_pool.h"

#include "app/game_object.h"
#include "game/seams/seam_log.h"

namespace {
CTaggedPool* g_pools[CTaggedPool::kPoolCount] = {};
}

void* CTaggedPool::Acquire(std::uint32_t tag) {
    RecordSeamCall("CTaggedPool::Acquire");
    // The lowest free index wins, so a released node is the first candidate again; with four
    // nodes, a fifth request without a release gets null.
    for (int i = 0; i < kNodeCount; ++i) {
        if (taken[i]) continue;
        taken[i] = true;
        nodes[i] = tag;
        return &nodes[i];
    }
    return nullptr;
}

void* CTaggedPool::AcquirePayload(std::uint32_t tag) {
    if (held) return nullptr;
    // A node's first word is its payload.
    return Acquire(tag);
}

void CTaggedPool::Release(void* payload) {
    RecordSeamCall("CTaggedPool::Release");
    if (held) return;
    for (int i = 0; i < kNodeCount; ++i) {
        // Nodes are matched by address, not by tag, so two nodes with the same tag stay distinct
        // and a foreign pointer changes nothing.
        if (&nodes[i] == payload) taken[i] = false;
    }
}

void CTaggedPool::ReleaseAll() {
    RecordSeamCall(this == g_pools[0] ? "CTaggedPool::ReleaseAll(0)" : "CTaggedPool::ReleaseAll(1)");
}

int CTaggedPool::Rebuild() {
    RecordSeamCall(this == g_pools[0] ? "CTaggedPool::Rebuild(0)" : "CTaggedPool::Rebuild(1)");
    return 1;
}

int CreateTaggedPools(zuno::IMemoryAllocator* allocator) {
    RecordSeamCall("CreateTaggedPools");
    if (g_pools[0] != nullptr) return 0;
    for (CTaggedPool*& pool : g_pools) {
        pool = NewGameObjectOfSize<CTaggedPool>(allocator, CTaggedPool::kBytes);
        // If the second pool fails, the first stays in the table and a further call returns 0
        // until ReleaseTaggedPools has run.
        if (pool == nullptr) return 0;
        pool->owner = allocator;
    }
    return 1;
}

void ReleaseTaggedPools() {
    if (g_pools[0] == nullptr && g_pools[1] == nullptr) return;
    RecordSeamCall("ReleaseTaggedPools");
    for (CTaggedPool*& pool : g_pools) {
        if (pool != nullptr) DeleteGameObject(pool, pool->owner);
        pool = nullptr;
    }
}

CTaggedPool* GetTaggedPool(int index) {
    return index >= 0 && index < CTaggedPool::kPoolCount ? g_pools[index] : nullptr;
}
