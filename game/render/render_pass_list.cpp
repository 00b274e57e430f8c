/*
 * Keeps a doubly linked list in ascending priority over one fixed block of nodes, the unused ones
 * chained through next as a free list. Init fills the free list, Insert moves its first node to
 * the tail and sorts at once, and Remove and Clear push nodes back, so a node is on one chain or
 * the other. A walk from head therefore meets the priorities in order after each call. Once the
 * block is taken, the only allocator call left is the Free in Release.
 */
#include "game/render/render_pass_list.h"

#include "engine/core/dx9_system.h"
#include "engine/core/memory_allocator.h"

namespace {

constexpr zuno::S_ALLOCATION_INFO kPassListAllocInfo = {43, 0};
constexpr std::int32_t kPoolAlignment = 16;

}  // namespace

bool CRenderPassList::Init(std::int32_t n, zuno::IMemoryAllocator* source) {
    Release();
    if (source == nullptr) {
        zuno::CDX9System* system = zuno::CDX9System::GetSystem();
        source = system != nullptr ? system->GetAllocator() : nullptr;
    }
    if (source == nullptr || n <= 0) return false;
    // The product is formed in 64 bits so that a large n cannot wrap before the check below; the
    // allocator takes a 32-bit size.
    const std::int64_t bytes = std::int64_t{n} * static_cast<std::int64_t>(sizeof(SRenderPassNode));
    if (bytes > INT32_MAX) return false;
    void* block =
        source->AllocateAligned(static_cast<std::int32_t>(bytes), kPoolAlignment, &kPassListAllocInfo);
    if (block == nullptr) return false;
    allocator = source;
    nodes = static_cast<SRenderPassNode*>(block);
    // Runs from the last node down because each push goes to the front: with n = 3 the pushes are
    // 2, 1, 0, and the first Insert gets nodes[0].
    for (std::int32_t i = n - 1; i >= 0; --i) {
        nodes[i] = {};
        nodes[i].next = freeList;
        freeList = &nodes[i];
    }
    capacity = n;
    return true;
}

void CRenderPassList::Release() {
    if (nodes != nullptr) allocator->Free(nodes);
    nodes = nullptr;
    allocator = nullptr;
    head = nullptr;
    tail = nullptr;
    freeList = nullptr;
    used = 0;
    capacity = 0;
}

bool CRenderPassList::Add(zuno::ISceneCoordinator* object, std::int32_t priority) {
    return Insert(object, priority, 0, 0);
}

bool CRenderPassList::Insert(zuno::ISceneCoordinator* object, std::int32_t priority, std::int32_t targetMode,
                             std::uint32_t flags) {
    SRenderPassNode* node = freeList;
    if (node == nullptr) return false;
    freeList = node->next;
    *node = {priority, object, targetMode, flags, nullptr, tail};
    (tail != nullptr ? tail->next : head) = node;
    tail = node;
    ++used;
    // The list was in order before the append, so only the new tail can be out of place.
    Sort();
    return true;
}

// Each node smaller than its predecessor is unlinked and put further forward. With priorities 1,
// 5, 3 the walk back from 3 passes 5 and stops at 1; 5 becomes the tail and the list reads 1, 3,
// 5. The strict comparison is what keeps equal priorities in their order.
void CRenderPassList::Sort() {
    SRenderPassNode* node = head != nullptr ? head->next : nullptr;
    while (node != nullptr) {
        // Read before the relinking, which changes node->next.
        SRenderPassNode* following = node->next;
        SRenderPassNode* before = node->previous;
        if (before->priority > node->priority) {
            // Behind the nearest earlier node whose priority is not greater, or to the front.
            while (before != nullptr && before->priority > node->priority) before = before->previous;
            // The node is unlinked first, while its old neighbours are still known. Its new next
            // cannot be null, since at least the former predecessor now comes after it.
            node->previous->next = following;
            (following != nullptr ? following->previous : tail) = node->previous;
            node->previous = before;
            node->next = before != nullptr ? before->next : head;
            node->next->previous = node;
            (before != nullptr ? before->next : head) = node;
        }
        node = following;
    }
}

// Goes through the whole list rather than stopping at the first match, as one object may have been
// added several times.
void CRenderPassList::Remove(const zuno::ISceneCoordinator* object) {
    SRenderPassNode* node = head;
    while (node != nullptr) {
        SRenderPassNode* following = node->next;
        if (node->object == object) {
            (node->previous != nullptr ? node->previous->next : head) = following;
            (following != nullptr ? following->previous : tail) = node->previous;
            // Only next is rewritten; the other fields stay stale until Insert overwrites the
            // whole node.
            node->next = freeList;
            freeList = node;
            --used;
        }
        node = following;
    }
}

void CRenderPassList::Clear() {
    while (head != nullptr) {
        SRenderPassNode* node = head;
        head = node->next;
        node->next = freeList;
        freeList = node;
    }
    tail = nullptr;
    used = 0;
}
