// The battle's fixed-size node pools: one block of nodes per pool, taken once when the battle is created and
// freed at its tear-down, with a free list (a stack) and an active list in the order the nodes were taken.
// Nothing in a running battle allocates its short-lived records from a heap. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>

#include "app/memory_pools.h"
#include "engine/core/memory_allocator.h"

// A node type ends with its two links, `next` and `previous`, which belong to the pool; a type whose links
// carry other names gives the pool its own TLinks. The pool runs the node's default constructor on zeroed
// memory as the type's initialiser. A type that must settle its node before the pool takes it back at the
// tear-down gives `bool ReleaseFromPool()`, answering whether the node still belongs on the free list.
template <class TNode>
struct SNodeLinks {
    static TNode*& Next(TNode& node) { return node.next; }
    static TNode*& Previous(TNode& node) { return node.previous; }
};

template <class TNode, class TLinks = SNodeLinks<TNode>>
class CNodePool {
public:
    static constexpr std::int32_t kBlockAlignment = 16;

    // 1 when `count` nodes were taken from the allocator; 0 leaves the pool empty. A pool already holding a
    // block frees it first and forgets every node in it.
    int Init(std::int32_t count, zuno::IMemoryAllocator* nodeAllocator) {
        if (block != nullptr) FreeBlock();
        if (count <= 0 || nodeAllocator == nullptr) return 0;
        const std::int64_t bytes =
            static_cast<std::int64_t>(count) * static_cast<std::int64_t>(sizeof(TNode));
        if (bytes > INT32_MAX) return 0;
        void* memory = nodeAllocator->AllocateAlignedZeroed(static_cast<std::int32_t>(bytes), kBlockAlignment,
                                                            &kGameAllocInfo);
        if (memory == nullptr) return 0;
        allocator = nodeAllocator;
        block = static_cast<TNode*>(memory);
        capacity = count;
        freeHead = block;
        TNode* before = nullptr;
        for (std::int32_t i = 0; i < count; ++i) {
            TNode* node = ::new (static_cast<void*>(block + i)) TNode;
            Next(node) = nullptr;
            Previous(node) = nullptr;
            if (before != nullptr) Next(before) = node;
            before = node;
        }
        return 1;
    }

    // The node released last, else the next in address order; null when every node is in use.
    TNode* Acquire() {
        TNode* node = freeHead;
        if (node == nullptr) return nullptr;
        freeHead = Next(node);
        Next(node) = nullptr;
        if (activeTail == nullptr) {
            activeHead = node;
        } else {
            Next(activeTail) = node;
            Previous(node) = activeTail;
        }
        activeTail = node;
        ++activeCount;
        return node;
    }

    // Returns an active node to the free list; `node` then holds its neighbour towards the head (null for
    // the head), so that a walk from the tail can go on.
    void Release(TNode*& node) {
        TNode* released = node;
        TNode* before = Previous(released);
        TNode* after = Next(released);
        if (released == activeTail) activeTail = before;
        if (released == activeHead) activeHead = after;
        node = before;
        if (before != nullptr) Next(before) = after;
        if (after != nullptr) Previous(after) = before;
        Previous(released) = nullptr;
        Next(released) = freeHead;
        freeHead = released;
        --activeCount;
    }

    // Returns every active node, frees the block and empties the pool.
    void ReleaseAll() {
        for (TNode* node = activeHead; node != nullptr;) {
            TNode* following = Next(node);
            bool back = true;
            if constexpr (requires(TNode & n) { n.ReleaseFromPool(); }) back = node->ReleaseFromPool();
            if (back) Release(node);
            node = following;
        }
        if (block != nullptr) FreeBlock();
    }

    zuno::IMemoryAllocator* allocator = nullptr;
    TNode* block = nullptr;
    // The node taken earliest and still in use, and the one taken latest.
    TNode* activeHead = nullptr;
    TNode* activeTail = nullptr;
    TNode* freeHead = nullptr;
    std::int32_t activeCount = 0;
    std::int32_t capacity = 0;

private:
    static TNode*& Next(TNode* node) { return TLinks::Next(*node); }
    static TNode*& Previous(TNode* node) { return TLinks::Previous(*node); }

    void FreeBlock() {
        if constexpr (!std::is_trivially_destructible_v<TNode>) std::destroy_n(block, capacity);
        allocator->Free(block);
        *this = CNodePool{};
    }
};

// The battle singleton that owns one pool: it sits in a table slot and frees itself through `allocator`.
template <class TNode>
class CPoolHolder {
public:
    void Clear() { *this = CPoolHolder{}; }

    zuno::IMemoryAllocator* allocator = nullptr;
    zuno::IMemoryAllocator* nodeAllocator = nullptr;
    CNodePool<TNode> pool;
};

// The holder in `slot`, else a new one from `allocator` stored there with a pool of `count` nodes. Null
// when the holder cannot be had (the slot stays empty) or when its pool cannot (the holder stays in the
// slot, its pool empty, for the tear-down to release).
template <class TNode>
CPoolHolder<TNode>* CreatePoolHolder(void*& slot, zuno::IMemoryAllocator* allocator, std::int32_t count) {
    if (slot != nullptr) return static_cast<CPoolHolder<TNode>*>(slot);
    if (allocator == nullptr) return nullptr;
    void* memory =
        allocator->Allocate(static_cast<std::int32_t>(sizeof(CPoolHolder<TNode>)), &kGameAllocInfo);
    if (memory == nullptr) return nullptr;
    auto* holder = ::new (memory) CPoolHolder<TNode>;
    holder->Clear();
    slot = holder;
    holder->allocator = allocator;
    holder->nodeAllocator = allocator;
    return holder->pool.Init(count, allocator) != 0 ? holder : nullptr;
}

// Empties the pool of the holder in `slot`, frees the holder and clears the slot; nothing for an empty slot.
template <class TNode>
void ReleasePoolHolder(void*& slot) {
    auto* holder = static_cast<CPoolHolder<TNode>*>(slot);
    if (holder == nullptr) return;
    holder->pool.ReleaseAll();
    zuno::IMemoryAllocator* owner = holder->allocator;
    std::destroy_at(holder);
    owner->Free(holder);
    slot = nullptr;
}

struct CHitRecord;

// The per-player hit-record pools of a battle (player 0 and 1), one holder in one table slot.
class CHitRecordLists {
public:
    static constexpr std::int32_t kListCount = 2;

    // The holder in `slot`, else a new one stored there with `count` records per list; null as for
    // CreatePoolHolder.
    static CHitRecordLists* Create(void*& slot, zuno::IMemoryAllocator* allocator, std::int32_t count);
    // Empties both lists, frees the holder and clears the slot; nothing for an empty slot.
    static void Release(void*& slot);

    // A record of player `playerIndex`'s list; null for an index outside 0 and 1 or an exhausted list.
    CHitRecord* Acquire(std::int32_t playerIndex);
    void ReleaseAll();

    zuno::IMemoryAllocator* allocator = nullptr;
    zuno::IMemoryAllocator* nodeAllocator = nullptr;
    CNodePool<CHitRecord> lists[kListCount];
};
