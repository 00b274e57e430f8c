// The stage's coarse navigation graph: 2,500-unit cells holding floor points (sub-nodes) joined by links,
// with per-direction link flags that gates and events open and close, the all-pairs cell route tables of
// both route layers and the per-sub-node distance tables (route_table.cpp), and route planning over them
// (route_planner.cpp).
#pragma once

#include <cstdint>

#include "game/stage/route_table.h"

class CStageManager;
struct LinkCandidates;
struct RouteRequest;
struct RouteState;
namespace zuno {
class IMemoryAllocator;
struct S_VECTOR4;
}  // namespace zuno

// A link named by its cell (bits 0..7 x, 8..15 z), its sub-node in the cell (16..23) and its ordinal among
// the sub-node's links (24..31). The low 16 bits alone are a cell key.
using NavLinkKey = std::uint32_t;

struct NavSubNode {
    std::int16_t x;  // units of 100 world units
    std::int16_t z;
    std::uint16_t firstLink;
    std::uint16_t linkCount;
};

struct NavLink {
    std::int8_t direction;  // 0 the same cell, 1..8 a neighbour
    std::int8_t target;     // sub-node index within that cell
};

// One entry of a sub-node's distance table: the ordinal of the first link on the shortest path (0xFFFF for
// the source and for unreached entries) and the distance in world units (-1 when unreached).
struct SubNodeDistance {
    std::uint16_t firstLink;
    float distance;
};

struct NavCell {
    const std::uint8_t* record;
    std::uint8_t stateBytes[4];
    std::uint8_t linkFlags[8];    // directions 1..8
    std::uint8_t blockCounts[8];  // a non-zero low nibble blocks the direction
    // Per layer, the cell's first block of 11 distance-table pointers per sub-node.
    SubNodeDistance** layerBlocks[2];
    // From the record: the cell's position and its sub-nodes, consecutive from firstSubNode.
    std::uint8_t x;
    std::uint8_t z;
    std::uint8_t subNodeCount;
    std::uint16_t firstSubNode;
};

// Where a damaged navigation sub-file failed its load.
struct SNavigationLoadFault {
    static constexpr std::uint32_t kNoRecord = 0xFFFFFFFF;

    std::uint32_t record = kNoRecord;  // the cell record, or kNoRecord for the header and section table
    std::uint32_t offset = 0;          // bytes from the sub-file's start
};

class CNavigationGrid {
public:
    // Bytes per cell of the saved link state: state bytes, link flags and block counts.
    static constexpr std::uint32_t kCellStateBytes = 20;
    // Raw counter ticks the frame's rebuild may spend (25 ms at 10 MHz).
    static constexpr std::uint64_t kRebuildTickBudget = 250000;
    // Both layers' route tables together; a grid that needs more fails to load.
    static constexpr std::uint64_t kMaxRouteTableBytes = std::uint64_t{32} << 20;
    static constexpr std::int32_t kNoRebuild = -1;

    // The grid built from the navigation sub-file, or null when the sub-file is damaged (noted in the fault
    // record when one is given) or memory runs out; nothing is left allocated. A null sub-file gives an empty
    // grid.
    static CNavigationGrid* Create(const std::uint8_t* subFile, std::uint32_t size, CStageManager* manager,
                                   zuno::IMemoryAllocator* allocator, SNavigationLoadFault* fault = nullptr);
    std::int32_t Load(CStageManager* manager, const std::uint8_t* subFile, std::uint32_t size,
                      SNavigationLoadFault* fault);
    // Frees every block and the grid itself.
    void Destroy();

    // Offsets of directions 0..8.
    static constexpr std::int8_t kDirectionDx[9] = {0, 1, 1, 0, -1, -1, -1, 0, 1};
    static constexpr std::int8_t kDirectionDz[9] = {0, 0, -1, -1, -1, 0, 1, 1, 1};

    // The lookups below are the route queries' inner steps, so they live here where callers can inline them.
    // The cell at (x, z), null outside the grid (unsigned: negative coordinates too) or where there is none.
    NavCell* GetCellAt(std::uint32_t x, std::uint32_t z) const {
        if (x >= width || z >= height) return nullptr;
        return cellGrid[x + (z << rowShift)];
    }
    // The cell at (key & 0xFF, key >> 8 & 0xFF).
    NavCell* GetCell(std::uint32_t cellKey) const { return GetCellAt(cellKey & 0xFF, (cellKey >> 8) & 0xFF); }
    // The cell itself for direction 0, its neighbour for 1..8; null otherwise or outside the grid.
    NavCell* GetNeighbourCell(const NavCell* cell, std::int32_t direction) const {
        if (cell == nullptr || direction < 0 || direction > 8) return nullptr;
        return GetCellAt(static_cast<std::uint32_t>(cell->x + kDirectionDx[direction]),
                         static_cast<std::uint32_t>(cell->z + kDirectionDz[direction]));
    }
    std::uint32_t GetCellIndex(const NavCell* cell) const { return static_cast<std::uint32_t>(cell - cells); }
    // Whether units of the layer may leave the cell in direction 0..8: the leave bit with no block count, or
    // the layer-1 passage bit for layer 1.
    bool IsLinkPassable(const NavCell* cell, std::int32_t direction, std::int32_t layer) const {
        if (direction == 0) return true;
        if (cell == nullptr || direction < 0 || direction > 8) return false;
        const std::uint8_t flags = cell->linkFlags[direction - 1];
        if ((flags & 1) != 0 && (cell->blockCounts[direction - 1] & 0x0F) == 0) return true;
        return (flags & 8) != 0 && layer == 1;
    }

    // Link changes on a cell side 0..3 (+x, -z, -x, +z), on both sides of the link; each counts a change.
    // 1 when the link changed, 0 when it already was as asked, or the cell or its neighbour is absent.
    std::int32_t SetGateLinkOpen(std::uint32_t x, std::uint32_t z, std::uint32_t side, std::int32_t open);
    std::int32_t SetLinkOpen(std::uint32_t x, std::uint32_t z, std::uint32_t side, std::int32_t open);
    // The one-way passage from the neighbour into the cell, and the cell's field-grid edge walls on that side.
    std::int32_t SetOneWayLink(std::uint32_t x, std::uint32_t z, std::uint32_t side, std::int32_t open);
    // 1 when set, 0 when cleared or when the cell or its neighbour is absent.
    std::int32_t SetLayer1Passage(std::uint32_t x, std::uint32_t z, std::uint32_t side, std::int32_t on);
    // A random usable 500-unit sub-cell of the cell; the outputs always get the cell's first sub-cell first.
    std::int32_t PickFreeSubCell(std::uint32_t x, std::uint32_t z, std::int32_t* column, std::int32_t* row) const;

    // kCellStateBytes per cell in record order; returns the end.
    std::uint8_t* SaveCellState(std::uint8_t* out) const;
    // Reads what SaveCellState wrote and rebuilds every route row; null (nothing changed) when the input
    // is shorter than the grid's state.
    const std::uint8_t* LoadCellState(const std::uint8_t* in, const std::uint8_t* end);
    std::uint64_t GetCellStateBytes() const { return std::uint64_t{cellCount} * kCellStateBytes; }

    // The cell's area mask (section 6), 0 outside the grid or without the section.
    std::uint16_t GetAreaMask(std::uint32_t x, std::uint32_t z) const;

    // ---- route tables (route_table.cpp) ----
    // The entry from one cell to another; the empty entry while the tables are stale, for a layer above 1
    // or an absent cell.
    const RouteEntry* GetRouteEntry(const RouteQuery& query) const;
    // The neighbour to step into from `from` towards `to`: 1, or 0 with out = from.
    std::int32_t GetNextCell(NavCellCoord* out, NavCellCoord from, NavCellCoord to, std::int32_t layer) const;
    bool AreTablesCurrent() const { return dirtyCount == 0 && rebuildRow == kNoRebuild; }
    void RebuildRouteRow(std::int32_t layer, std::uint32_t source);
    // The frame's share of a pending rebuild: at least one row, then rows until the tick budget is spent.
    void UpdateRebuild();
    std::int32_t BuildSubNodeTables();
    // The next link from sub-node j of cell B towards the link t at most one cell away.
    std::int32_t NextLinkTowards(NavLinkKey* out, std::int32_t layer, const NavCell* cellB, std::uint32_t j,
                                 NavLinkKey target) const;
    // The distance-table entry of sub-node j of `cell` for the sub-node of the cell at relative position r;
    // null when there is none.
    const SubNodeDistance* GetSubNodeDistance(std::int32_t layer, const NavCell* cell, std::uint32_t j,
                                              std::uint32_t relative, std::uint32_t index) const;

    // ---- route planning (route_planner.cpp) ----
    std::int32_t PlanRoute(RouteState* out, const RouteRequest& request) const;
    std::int32_t AdvanceRoute(RouteState* state) const;
    std::int32_t SweepClear(std::int32_t layer, float radius, const zuno::S_VECTOR4& from,
                            const zuno::S_VECTOR4& to) const;
    // The link's sub-node, the sub-node at its end, and the link; false for an invalid key.
    bool ResolveLink(NavLinkKey key, const NavSubNode** from, const NavSubNode** to, const NavLink** link) const;
    float DistanceToLink(NavLinkKey key, float x, float z) const;
    void ClosestPointOnLink(NavLinkKey key, float x, float z, float out[2]) const;
    void CollectNearestLinks(LinkCandidates* list, std::uint32_t cellKey, std::uint32_t mask, float x,
                             float z) const;
    void CollectLinksByDirection(LinkCandidates* list, std::uint32_t cellKey, std::uint32_t mask) const;
    std::int32_t MatchLinks(NavLinkKey out[2], std::int32_t layer, const LinkCandidates& a,
                            const LinkCandidates& b) const;
    std::int32_t CollectExitLinks(LinkCandidates* list, std::uint32_t cellKey, RouteState* state) const;
    std::int32_t FindEscapePoint(const zuno::S_VECTOR4& start, float out[2], std::int32_t layer) const;

    zuno::IMemoryAllocator* allocator = nullptr;
    CStageManager* owner = nullptr;
    std::uint8_t originX = 0;
    std::uint8_t width = 0;
    std::uint8_t originZ = 0;
    std::uint8_t height = 0;
    std::uint32_t cellCount = 0;
    NavCell* cells = nullptr;
    NavCell** cellGrid = nullptr;
    RouteEntry* routeTable[2] = {};
    std::uint16_t* heap = nullptr;
    std::uint16_t* heapPos = nullptr;
    std::uint32_t dirtyCount = 0;
    std::int32_t rebuildRow = kNoRebuild;
    // Tests shorten the budget to watch the slicing.
    std::uint64_t rebuildTickBudget = kRebuildTickBudget;
    SubNodeDistance** subNodeBlocks = nullptr;
    SubNodeDistance* distanceBuffer = nullptr;
    NavSubNode* subNodes = nullptr;
    std::uint32_t subNodeCount = 0;
    NavLink* links = nullptr;
    std::uint32_t linkCount = 0;
    std::uint8_t rowShift = 0;
    std::uint8_t tableShift = 0;
    std::uint16_t* areaMasks = nullptr;

private:
    // The flag bytes of the link on a cell's side and of its neighbour's link back.
    struct LinkFlagPair {
        std::uint8_t* own = nullptr;
        std::uint8_t* back = nullptr;
    };
    // Both null when the side is not 0-3 or the cell or its neighbour is off the grid.
    LinkFlagPair FindLinkFlags(std::uint32_t x, std::uint32_t z, std::uint32_t side);
    std::int32_t ChangeLink(std::uint32_t x, std::uint32_t z, std::uint32_t side, std::int32_t open,
                            bool needsGate);
    void SetEdgeWalls(std::uint32_t x, std::uint32_t z, std::uint32_t side, bool closed) const;
    void FreeBlocks();
};
