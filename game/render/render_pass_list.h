// A priority-ordered list of scene coordinators over a pool of nodes taken once: the render settings keep
// one per view for the scene, the shadow casters and the overlays, and the renderer walks it from the
// lowest priority up. Adding and clearing never allocate. Main thread only.
#pragma once

#include <cstdint>

namespace zuno {
class ISceneCoordinator;
class IMemoryAllocator;
}  // namespace zuno

// targetMode: the target mode of a scene-list entry (0 or 1); flags: CSceneRenderSettings::kStagePassFlag.
struct SRenderPassNode {
    std::int32_t priority;
    zuno::ISceneCoordinator* object;
    std::int32_t targetMode;
    std::uint32_t flags;
    SRenderPassNode* next;
    SRenderPassNode* previous;
};

class CRenderPassList {
public:
    CRenderPassList() = default;
    ~CRenderPassList() { Release(); }
    CRenderPassList(const CRenderPassList&) = delete;
    CRenderPassList& operator=(const CRenderPassList&) = delete;

    // Releases an existing pool, then takes n nodes in one 16-aligned block (null allocator: the engine's
    // default one) and puts them all on the free list in address order; false, with the list empty and
    // without room, when the block cannot be had.
    bool Init(std::int32_t n, zuno::IMemoryAllocator* allocator);
    // Gives the pool back; the list is empty and without room afterwards.
    void Release();
    // Appends {priority, object, 0, 0} and sorts; false, with the list unchanged, when no node is free.
    bool Add(zuno::ISceneCoordinator* object, std::int32_t priority);
    // Add with the entry's target mode and flags.
    bool Insert(zuno::ISceneCoordinator* object, std::int32_t priority, std::int32_t targetMode,
                std::uint32_t flags);
    // Stable insertion sort into ascending priority: equal priorities keep the order they were added in.
    void Sort();
    // Every node back on the free list.
    void Clear();
    // The nodes of the object back on the free list, the others keeping their order: an object that goes
    // away takes itself off the lists it drew from.
    void Remove(const zuno::ISceneCoordinator* object);

    SRenderPassNode* head = nullptr;
    SRenderPassNode* tail = nullptr;
    SRenderPassNode* freeList = nullptr;
    std::int32_t used = 0;
    std::int32_t capacity = 0;
    zuno::IMemoryAllocator* allocator = nullptr;
    SRenderPassNode* nodes = nullptr;
};
