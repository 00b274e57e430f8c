// Least form: the quadtree keeps its allocators only; no grid is built and nothing is filed.
// The battle's spatial index of units on the ground plane: two halves, one filled per frame.
#pragma once

#include <cstdint>

#include "game/stage/stage_manager.h"

namespace zuno {
class IMemoryAllocator;
}

class CQuadtreeGrid;

// One half: its grid and pass record; a new holder has both zeroed.
struct QuadtreeHalf {
    CQuadtreeGrid* grid;
    void* passRecord;
    std::uint8_t pass[44];
    // What the half's stage queries read, filled when the stage finishes loading.
    StageQueryContext stageQuery;
};

class CStageQuadtree {
public:
    // Nodes of the five-level tree; FindNodeForRect answers it for a rectangle off the grid.
    static constexpr std::int32_t kNodeCount = 341;

    // Takes each half's contents from `workAllocator` for `capacity` units; 1, or 0 when they cannot be had.
    int Init(zuno::IMemoryAllocator* workAllocator, std::int32_t capacity);
    // Frees both halves' contents.
    void Release();

    QuadtreeHalf halves[2] = {};
    zuno::IMemoryAllocator* allocator = nullptr;
    zuno::IMemoryAllocator* workAllocator = nullptr;
};
