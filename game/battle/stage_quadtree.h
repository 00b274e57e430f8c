// The battle's spatial index of units on the ground plane: two halves, one filled per frame while the
// other stays as the previous frame's readers saw it. Each half is a fixed five-level quadtree over 16 by
// 16 finest cells, placed around the player units at the start of every pass; a unit is filed in the
// smallest node that wholly holds a rectangle around it. Filing runs on the main thread; the worker
// channels' jobs only read the selected half, without locks.
#pragma once

#include <cstdint>

#include "math/math_types.h"
#include "engine/core/resource.h"
#include "game/stage/stage_manager.h"

namespace zuno {
class IMemoryAllocator;
}

class CUnit;

// A collision shape of a filed entry: a sphere (type 1) or a capsule (type 2) around its centre, the capsule
// along its axis for its length; a list ends at the first type above 3, and type 0 or a disabled shape is
// skipped.
struct QuadtreeShape {
    static constexpr std::uint8_t kNone = 0;
    static constexpr std::uint8_t kSphere = 1;
    static constexpr std::uint8_t kCapsule = 2;
    static constexpr std::uint8_t kLastType = 3;
    zuno::S_VECTOR4 centre;
    zuno::S_VECTOR4 axis;
    float length;
    float radius;
    std::uint8_t type;
    std::uint8_t disabled;
};

// One filed unit: a copy of what the contact and attack queries read of it, and its links.
struct QuadtreeItem {
    static constexpr std::int32_t kMaxShapes = 16;
    zuno::S_VECTOR4 motionVector;  // the first vector of the unit's movement working storage
    zuno::S_VECTOR4* motionVectorSource;
    float width;
    float radius;
    CUnit* unit;
    std::int32_t lastHitId;  // attack id of the unit's newest hit memory entry
    float lastHitTime;       // that entry's interval less the pass value
    std::int16_t actionRowTag;
    std::uint8_t side;  // the redirect unit's side while the unit's attacks count as its
    std::uint8_t cameraTarget;
    float reach;  // three times the radius while the unit guards
    std::uint8_t playerIndex;
    std::uint8_t rank;
    std::uint8_t defeated;
    std::uint8_t visibleToPlayer[2];
    // What push-out and the target search read: the centre of the entry's collision cylinder and its height;
    // its shapes (null: it pushes as a circle of its radius), filed by the owner and read in place; its serial;
    // 1 when players may not walk through it; its two class bytes.
    zuno::S_VECTOR4 position;
    float height;
    const QuadtreeShape* shapes;
    std::int32_t shapeCount;
    std::uint32_t serial;
    std::uint8_t solidForPlayers;
    std::uint8_t classes[2];
    // The node list that holds the item (nodeNext runs from the newest item to the oldest) and the node's
    // index, -1 while in none.
    QuadtreeItem* nodePrev;
    QuadtreeItem* nodeNext;
    std::int32_t node;
    // The used list in the order the items were taken; the free list through poolNext only.
    QuadtreeItem* poolNext;
    QuadtreeItem* poolPrev;
};

// The fixed items of one half. A pass takes items from the free list; its start gives them all back.
struct QuadtreeItemPool {
    // Threads `capacity` zeroed items onto the free list in array order; 1, or 0 when they cannot be had.
    // A pool that holds items frees them first.
    int Init(std::int32_t capacity, zuno::IMemoryAllocator* itemAllocator);
    // Frees the items and clears the pool.
    void Release();
    // Takes the first free item to the end of the used list, its links cleared; null when none is free.
    QuadtreeItem* TakeItem();
    // Gives a used item back to the front of the free list.
    void ReleaseItem(QuadtreeItem* item);
    // Every used item goes in front of the free list, in the order it was taken.
    void RecycleUsed();

    zuno::IMemoryAllocator* allocator = nullptr;
    QuadtreeItem* array = nullptr;
    QuadtreeItem* usedFirst = nullptr;
    QuadtreeItem* usedLast = nullptr;
    QuadtreeItem* freeFirst = nullptr;
    std::int32_t usedCount = 0;
    std::int32_t capacity = 0;
};

// The tree of one half: one zeroed block holding the grid, its node list heads and its table of cells per
// level. Nodes are numbered level by level, each level in Morton order: node i has the children 4i + 1 to
// 4i + 4 and, above 0, the parent (i - 1) / 4.
class CQuadtreeGrid : public zuno::CCountedResource {
public:
    void Destroy() override;

    zuno::IMemoryAllocator* allocator = nullptr;
    QuadtreeItem** nodes = nullptr;
    std::int32_t nodeCount = 0;
    std::int32_t depth = 0;
    std::int32_t* levelCells = nullptr;
    float minX = 0.0f;
    float minZ = 0.0f;
    float maxX = 0.0f;
    float maxZ = 0.0f;
    float cellWidth = 0.0f;
    float cellDepth = 0.0f;
};

// A grid over the square (minX, minZ)-(maxX, maxZ) with empty node lists; null when it cannot be had.
CQuadtreeGrid* CreateQuadtreeGrid(zuno::IMemoryAllocator* allocator, float minX, float minZ, float maxX,
                                  float maxZ);

// The per-half record of the contact and attack queries. The stage fills its head when it has loaded; the
// battle manager's attack pass writes its tail.
struct QuadtreePassRecord {
    StageQueryContext stageQuery;
    std::int32_t recordSize;
    // The two frame steps of the current attack pass (real and scaled; the event-scene update gives one
    // step twice), the pass's time (the performance counter's low word, else the process clock) and the
    // grid the pass reads.
    float stepA;
    float stepB;
    std::int32_t passTime;
    CQuadtreeGrid* passGrid;
};

// One half: its grid, pass record and items; a new holder has both zeroed.
struct QuadtreeHalf {
    static constexpr float kStartCellSize = 800.0f;
    // What a filing rectangle adds to the unit's radius on each side.
    static constexpr float kFilingMargin = 30.0f;

    // Starts a pass around one point (its x and z): the point lies in the middle of cell 7 on both axes; 1.
    int CentreOn(const zuno::S_VECTOR4& point);
    // Starts a pass whose square holds both points at least twice their distance wide, never less than 16
    // cells of 800; the half keeps the cell size for its later passes; 1.
    int FitToPoints(const zuno::S_VECTOR4& a, const zuno::S_VECTOR4& b);
    // Starts a pass over the square the last pass covered, for a frame without a unit to centre on; 1.
    int RestartPass();
    // Files one unit in the pass, with its pass value and whether cameras target it. A unit that finds no
    // free item, or whose rectangle misses the grid or is not finite, is not filed this pass.
    void AddUnit(float passValue, CUnit* unit, std::uint8_t cameraTarget);
    // Frees the items, the grid (when no one else holds it) and the pass record.
    void ReleaseContents();

    // The attack pass's two steps and time, and this half's grid, into the pass record.
    void SetAttackPass(float firstStep, float secondStep, std::int32_t time);

    CQuadtreeGrid* grid = nullptr;
    QuadtreePassRecord* passRecord = nullptr;
    QuadtreeItemPool items;
    float size = 0.0f;  // always 16 cells
    float cellSize = 0.0f;
    zuno::IMemoryAllocator* allocator = nullptr;

private:
    // Online each machine shows only its own view, player 0's: read once at the start of a pass.
    std::uint8_t onlinePass = 0;

    void StartPass(float minX, float minZ, float maxX, float maxZ);
};

class CStageQuadtree {
public:
    // Nodes of the five-level tree; FindNodeForRect answers it for a rectangle off the grid.
    static constexpr std::int32_t kNodeCount = 341;
    static constexpr std::int32_t kDepth = 4;

    // Takes each half's grid, pass record and `capacity` items from `workAllocator`; 1, or 0 at the first
    // that cannot be had (what was made stays for Release).
    int Init(zuno::IMemoryAllocator* workAllocator, std::int32_t capacity);
    // Frees both halves' contents.
    void Release();

    // Files the item in the smallest node that holds the rectangle (x0 <= x1, z0 <= z1), taking it out of
    // the node that held it; 1, or 0 when the rectangle misses the grid.
    static int InsertItem(CQuadtreeGrid& grid, float x0, float z0, float x1, float z1, QuadtreeItem* item);
    // The smallest node that wholly holds the rectangle (x0 <= x1, z0 <= z1), the parts off the grid cut
    // away; nodeCount when it misses the grid or is not finite.
    static std::int32_t FindNodeForRect(const CQuadtreeGrid& grid, float x0, float z0, float x1, float z1);
    // The finest cell of the point, x in the even bits and z in the odd ones; a point off the grid counts
    // in the nearest cell.
    static std::uint32_t MortonCode(const CQuadtreeGrid& grid, float x, float z);
    // Calls visit(item) for every item of the node, then of each ancestor up to the root, then of every
    // descendant level by level; nothing for a node of nodeCount or more (a missed rectangle).
    template <class TVisit>
    static void WalkEntries(const CQuadtreeGrid& grid, std::int32_t node, TVisit&& visit);

    QuadtreeHalf halves[2] = {};
    zuno::IMemoryAllocator* allocator = nullptr;
    zuno::IMemoryAllocator* workAllocator = nullptr;
};

template <class TVisit>
void CStageQuadtree::WalkEntries(const CQuadtreeGrid& grid, std::int32_t node, TVisit&& visit) {
    if (node < 0 || node >= grid.nodeCount) return;
    const auto walkList = [&grid, &visit](std::int32_t index) {
        for (const QuadtreeItem* item = grid.nodes[index]; item != nullptr; item = item->nodeNext)
            visit(*item);
    };
    walkList(node);
    for (std::int32_t ancestor = node; ancestor > 0;) {
        ancestor = (ancestor - 1) / 4;
        walkList(ancestor);
    }
    for (std::int32_t first = 4 * node + 1, last = 4 * node + 4; last < grid.nodeCount;
         first = 4 * first + 1, last = 4 * last + 4) {
        for (std::int32_t index = first; index <= last; ++index) walkList(index);
    }
}
