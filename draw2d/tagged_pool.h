// Small fixed pools of nodes, each holding a reference-counted payload and a tag: the two pools of four
// screen-sized render targets that layout elements, screen effects, stage and scene drawing borrow for
// off-screen work. Emptied before a device reset and filled again after it. Main thread only.
#pragma once

#include <cstdint>

namespace zuno {
class CDX9Texture;
class IMemoryAllocator;
}  // namespace zuno

struct STaggedNode {
    zuno::CDX9Texture* payload;
    std::int32_t tag;
    STaggedNode* next;
    STaggedNode* previous;
};

// One render target of a pool's fill: its level count, its three creation parameters (format, multisample,
// sRGB) and the tag its node carries. Width and height always come from the current resolution.
struct STargetFillEntry {
    std::int32_t levels;
    std::int32_t format;
    std::int32_t multiSample;
    std::int32_t srgb;
    std::int32_t tag;
};

class CTaggedPool {
public:
    static constexpr std::int32_t kCapacity = 4;
    using FillTable = STargetFillEntry[kCapacity];

    // `owner` is the allocator the pool object itself lives in (null for one that does not live in a pool).
    explicit CTaggedPool(const FillTable& fill, zuno::IMemoryAllocator* owner = nullptr);
    // Virtual: the screen-target pool is released through its base.
    virtual ~CTaggedPool();
    CTaggedPool(const CTaggedPool&) = delete;
    CTaggedPool& operator=(const CTaggedPool&) = delete;

    // Carves the nodes from the allocator and gives each a render target; false when the pool already has
    // nodes, or (with the pool left empty) when the nodes or a target cannot be made.
    bool Create(zuno::IMemoryAllocator* allocator);
    // Releases every payload and gives the node block back; the hold flag stays.
    void ReleaseAll();
    // The first free node (in free-list order) carrying the tag, moved to the active list's tail; null when
    // none does, with the free list's order kept.
    STaggedNode* Acquire(std::int32_t tag);
    // Returns the first active node holding the payload to the head of the free list; false when none does.
    // True, with nothing done, while the hold flag is set.
    bool Release(const zuno::CDX9Texture* payload);

    // Frees an existing block first; all nodes start on the free list in address order.
    bool AllocateNodes(std::int32_t count, zuno::IMemoryAllocator* allocator);
    // Takes the node off the active list onto the free list's head; `node` moves to its former previous.
    void Unlink(STaggedNode*& node);

    const STaggedNode* GetActiveHead() const { return activeHead; }
    const STaggedNode* GetFreeHead() const { return freeHead; }
    std::int32_t GetActiveCount() const { return activeCount; }
    std::int32_t GetNodeCount() const { return nodeCount; }
    const STaggedNode* GetNodes() const { return nodes; }
    zuno::IMemoryAllocator* GetOwner() const { return owner; }

    // Users read it themselves: while it is set they acquire nothing. Nothing in the game sets it.
    bool held = false;

private:
    bool Fill();

    const STargetFillEntry* fill;
    zuno::IMemoryAllocator* owner;
    zuno::IMemoryAllocator* nodeAllocator = nullptr;
    STaggedNode* nodes = nullptr;
    STaggedNode* activeHead = nullptr;
    STaggedNode* activeTail = nullptr;
    STaggedNode* freeHead = nullptr;
    std::int32_t activeCount = 0;
    std::int32_t nodeCount = 0;
};

// Borrowing and returning are inline: a call each costs about as much as the list work itself.
inline STaggedNode* CTaggedPool::Acquire(std::int32_t tag) {
    // Skipped free nodes keep their order, so the search need not move them.
    STaggedNode* before = nullptr;
    STaggedNode* node = freeHead;
    while (node != nullptr && node->tag != tag) {
        before = node;
        node = node->next;
    }
    if (node == nullptr) return nullptr;
    (before != nullptr ? before->next : freeHead) = node->next;
    node->next = nullptr;
    node->previous = activeTail;
    (activeTail != nullptr ? activeTail->next : activeHead) = node;
    activeTail = node;
    ++activeCount;
    return node;
}

inline bool CTaggedPool::Release(const zuno::CDX9Texture* payload) {
    if (held) return true;
    for (STaggedNode* node = activeHead; node != nullptr; node = node->next) {
        if (node->payload != payload) continue;
        Unlink(node);
        return true;
    }
    return false;
}

inline void CTaggedPool::Unlink(STaggedNode*& node) {
    STaggedNode* leaving = node;
    STaggedNode* previous = leaving->previous;
    (previous != nullptr ? previous->next : activeHead) = leaving->next;
    (leaving->next != nullptr ? leaving->next->previous : activeTail) = previous;
    leaving->previous = nullptr;
    leaving->next = freeHead;
    freeHead = leaving;
    --activeCount;
    node = previous;
}

// The first pool: tags 0 to 3, sRGB targets.
inline constexpr CTaggedPool::FillTable kTagTargetFill = {
    {1, 1, 0, 1, 0}, {1, 1, 0, 1, 1}, {1, 1, 0, 1, 2}, {1, 1, 0, 1, 3}};
// The second pool: four plain targets, all tag 0.
inline constexpr CTaggedPool::FillTable kPlainTargetFill = {
    {1, 1, 0, 0, 0}, {1, 1, 0, 0, 0}, {1, 1, 0, 0, 0}, {1, 1, 0, 0, 0}};

// The first and second (the screen-target) pools of game rendering; null until the game-system start makes
// them.
extern CTaggedPool* TagTargetPool;
extern CTaggedPool* PlainTargetPool;

// Empties both pools and frees them back to the allocators they live in.
void ReleaseTaggedPools();
