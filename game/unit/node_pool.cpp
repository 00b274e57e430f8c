/*
 * Creates, hands out from and tears down the two per-player record pools. Create stores the holder
 * in the slot before it fills the pools, so after a failed Init Release still finds the holder and
 * can return both it and the nodes already taken.
 */
#include "game/unit/node_pool.h"

#include "game/unit/attack_instance.h"

CHitRecordLists* CHitRecordLists::Create(void*& slot, zuno::IMemoryAllocator* allocator, std::int32_t count) {
    if (slot != nullptr) return static_cast<CHitRecordLists*>(slot);
    if (allocator == nullptr) return nullptr;
    void* memory = allocator->Allocate(static_cast<std::int32_t>(sizeof(CHitRecordLists)), &kGameAllocInfo);
    if (memory == nullptr) return nullptr;
    auto* holder = ::new (memory) CHitRecordLists;
    slot = holder;
    holder->allocator = allocator;
    holder->nodeAllocator = allocator;
    for (CNodePool<CHitRecord>& list : holder->lists)
        if (list.Init(count, allocator) == 0) return nullptr;
    return holder;
}

void CHitRecordLists::Release(void*& slot) {
    auto* holder = static_cast<CHitRecordLists*>(slot);
    if (holder == nullptr) return;
    holder->ReleaseAll();
    // Copied out first because the holder is destroyed before its own memory goes back through
    // this allocator.
    zuno::IMemoryAllocator* owner = holder->allocator;
    std::destroy_at(holder);
    owner->Free(holder);
    slot = nullptr;
}

CHitRecord* CHitRecordLists::Acquire(std::int32_t playerIndex) {
    if (playerIndex < 0 || playerIndex >= kListCount) return nullptr;
    return lists[playerIndex].Acquire();
}

void CHitRecordLists::ReleaseAll() {
    for (CNodePool<CHitRecord>& list : lists) list.ReleaseAll();
}
