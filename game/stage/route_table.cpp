// The navigation grid's cell route tables and sub-node distance tables.
#include "game/stage/route_table.h"

#include <bit>
#include <cmath>

#include "app/game_object.h"
#include "engine/core/dx9_system.h"
#include "game/stage/navigation_grid.h"
#include "game/stage/navigation_grid_local.h"

using namespace navigation;

namespace {

// Fills a row before its rebuild and is what GetRouteEntry points to when it has no answer, so
// callers of that method can read the result without a null check.
constexpr RouteEntry kEmptyEntry = {0, RouteEntry::kNoCost};
// Marks a cell or node that is not queued. Heap positions are stored in 16 bits too, so a real
// position must stay below 0xFFFF.
constexpr std::uint16_t kNotInHeap = 0xFFFF;

// Row r, column d, in the numbering of RelativeOf: 1 is +x, 3 is -z, 5 is -x and 7 is +z. From
// position 1 (1, 0) a step in direction 3 gives (1, -1), which is position 2, while another step
// in direction 1 leaves the block and gives 11. Positions 9 and 10 only undo each other.
constexpr std::uint8_t kCompose[kRelativePositions][kRelativePositions] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
    {1, 11, 11, 2, 3, 0, 7, 8, 11, 11, 11},
    {2, 11, 11, 11, 11, 3, 0, 1, 11, 11, 11},
    {3, 2, 11, 11, 11, 4, 5, 0, 1, 11, 11},
    {4, 3, 11, 11, 11, 11, 11, 5, 0, 11, 11},
    {5, 0, 3, 4, 11, 11, 11, 6, 7, 11, 11},
    {6, 7, 0, 5, 11, 11, 11, 11, 11, 11, 11},
    {7, 8, 1, 0, 5, 6, 11, 11, 11, 11, 11},
    {8, 11, 11, 1, 0, 7, 11, 11, 11, 11, 11},
    {9, 11, 11, 11, 11, 11, 11, 11, 11, 11, 0},
    {10, 11, 11, 11, 11, 11, 11, 11, 11, 0, 11},
};

// The cost of leaving the cell in direction d for the layer, 0 when there is no edge.
std::uint32_t EdgeCost(const CNavigationGrid& grid, const NavCell& cell, std::int32_t d, std::int32_t layer) {
    constexpr std::uint32_t kClosedGate = 4096;
    if (d < 1 || d > kDirections) return 0;
    // Odd directions run straight and even ones diagonally, so 2 against 3 stands in for 1 against
    // the square root of 2 in whole numbers.
    const std::uint32_t cost = (d & 1) != 0 ? 2 : 3;
    if (grid.IsLinkPassable(&cell, d, layer)) return cost;
    // A closed gate stays an edge, but a straight step through it costs 2 + 4096 = 4098. An open
    // detour that is cheaper wins, and a route that needs the gate ends at or above kBlockedCost,
    // which GetNextCell refuses.
    if ((cell.linkFlags[d - 1] & 4) != 0) return cost + kClosedGate;
    return 0;
}

// Without a system the clock stands at 0, so no time seems to pass and UpdateRebuild, given a
// budget above 0, finishes the remaining rows in one call.
std::uint64_t ReadRebuildClock() {
    const zuno::CDX9System* system = zuno::CDX9System::GetSystem();
    return system != nullptr ? system->ReadTimer() : 0;
}

}  // namespace

bool CellEquals(NavCellCoord a, NavCellCoord b) {
    return a.x == b.x && a.z == b.z;
}

// The arguments are unsigned, so a negative direction cast by the caller becomes huge and is
// refused by the same range check.
std::uint8_t ComposeRelative(std::uint32_t r, std::uint32_t d) {
    if (r >= kRelativePositions || d >= kRelativePositions) return kOutsideBlock;
    return kCompose[r][d];
}

// For (1, -1) the index is 0 * 3 + 2 = 2, which holds direction 2; (0, 0) lands on index 4, the
// centre.
std::uint8_t RelativeOf(std::int32_t dx, std::int32_t dz) {
    // Indexed by (dz + 1) * 3 + (dx + 1).
    constexpr std::uint8_t kRelative[9] = {4, 3, 2, 5, 0, 1, 6, 7, 8};
    if (dx < -1 || dx > 1 || dz < -1 || dz > 1) return kOutsideBlock;
    return kRelative[(dz + 1) * 3 + (dx + 1)];
}

void RouteStepCursor::Start(const CNavigationGrid* owner, const NavCell* at, std::uint16_t steps,
                            std::int32_t routeLayer) {
    grid = owner;
    cell = at;
    mask = steps;
    layer = static_cast<std::int8_t>(routeLayer);
    // Starting at bit 0 means that the entry of a cell to itself yields direction 0 first.
    Seek(0);
}

// Bits from kEnd upwards are masked off. With mask 0x12 the cursor stops at 1, then 4, then 11; a
// further Next asks for bit 12 and stays at 11, so stepping past the end does no harm.
void RouteStepCursor::Seek(std::int32_t from) {
    const std::uint32_t rest = from < kEnd ? (mask & ((1u << kEnd) - 1)) >> from : 0;
    direction = static_cast<std::int8_t>(rest != 0 ? from + std::countr_zero(rest) : kEnd);
}

bool RouteStepCursor::IsPassable() const {
    return grid->IsLinkPassable(cell, direction, layer);
}

// The result is never null: stale tables, a layer other than 0 or 1, or a cell that cannot be
// found give the empty entry. The pointer leads into the live table, so a later rebuild of that
// row changes what it reads.
const RouteEntry* CNavigationGrid::GetRouteEntry(const RouteQuery& query) const {
    if (!AreTablesCurrent()) return &kEmptyEntry;
    const NavCell* from = query.fromCell != nullptr
                              ? query.fromCell
                              : GetCellAt(static_cast<std::uint32_t>(query.fromX), static_cast<std::uint32_t>(query.fromZ));
    const NavCell* to = query.toCell != nullptr
                            ? query.toCell
                            : GetCellAt(static_cast<std::uint32_t>(query.toX), static_cast<std::uint32_t>(query.toZ));
    if (query.layer < 0 || query.layer > 1 || from == nullptr || to == nullptr) return &kEmptyEntry;
    // A row holds the routes out of one cell and starts at a multiple of 2^tableShift; the column
    // is the index of the target cell.
    return routeTable[query.layer] + (std::uint64_t{GetCellIndex(from)} << tableShift) + GetCellIndex(to);
}

// Returns 1 with the neighbour to enter next, or 0 with out left at from. The 0 covers a missing
// cell, no route, a blocked route and from being the target already, so a caller that must tell
// these apart has to compare the cells itself.
std::int32_t CNavigationGrid::GetNextCell(NavCellCoord* out, NavCellCoord from, NavCellCoord to,
                                          std::int32_t layer) const {
    *out = from;
    const NavCell* start = GetCellAt(static_cast<std::uint32_t>(from.x), static_cast<std::uint32_t>(from.z));
    const NavCell* goal = GetCellAt(static_cast<std::uint32_t>(to.x), static_cast<std::uint32_t>(to.z));
    if (start == nullptr || goal == nullptr) return 0;
    const RouteEntry entry = *GetRouteEntry({static_cast<std::int8_t>(layer), 0, 0, 0, 0, start, goal});
    if (entry.firstStepMask == 0 || entry.firstStepMask == 1 || entry.cost >= RouteEntry::kBlockedCost) return 0;
    // The lowest passable first step (a cursor over the mask's bits 1..8, in effect); the table's steps
    // always lead to a cell, so the neighbour is where the offset points.
    for (std::uint32_t rest = entry.firstStepMask & 0x1FEu; rest != 0; rest &= rest - 1) {
        const auto d = static_cast<std::int32_t>(std::countr_zero(rest));
        // The link is asked again here instead of relying on the mask, so a first step that is
        // refused gives way to the next equally cheap one.
        if (!IsLinkPassable(start, d, layer)) continue;
        *out = {from.x + kDirectionDx[d], from.z + kDirectionDz[d]};
        return 1;
    }
    return 0;
}

// Dijkstra's search from one source cell over one layer, with a binary heap ordered by the costs
// in the row itself. Besides the cost, each reached cell keeps the set of first steps that begin a
// cheapest route. On open ground the cell at (2, -1) costs 2 + 3 = 5 by direction 1 then 2, or 2
// then 1, so its mask is 0x6. The heap arrays are shared between calls, so rows must be built one
// after another.
void CNavigationGrid::RebuildRouteRow(std::int32_t layer, std::uint32_t source) {
    if (layer < 0 || layer > 1 || source >= cellCount) return;
    RouteEntry* row = routeTable[layer] + (std::uint64_t{source} << tableShift);
    for (std::uint32_t i = 0; i < cellCount; ++i) {
        row[i] = kEmptyEntry;
        heapPos[i] = kNotInHeap;
    }
    row[source] = {1, 0};
    std::uint32_t size = 1;
    heap[0] = static_cast<std::uint16_t>(source);
    heapPos[source] = 0;
    // Writes to the heap go through here so that heap and heapPos stay inverse to each other; the
    // cost decrease below finds its cell by heapPos.
    auto place = [&](std::uint32_t at, std::uint16_t item) {
        heap[at] = item;
        heapPos[item] = static_cast<std::uint16_t>(at);
    };
    while (size != 0) {
        const std::uint16_t u = heap[0];
        heapPos[u] = kNotInHeap;
        --size;
        if (size != 0) {
            // Sift the last element down from the root.
            const std::uint16_t moving = heap[size];
            const std::uint16_t cost = row[moving].cost;
            std::uint32_t at = 0;
            for (;;) {
                std::uint32_t child = 2 * at + 1;
                if (child >= size) break;
                // The cheaper child has to move up, or it would end below a dearer sibling and
                // break the heap order.
                if (child + 1 < size && row[heap[child + 1]].cost < row[heap[child]].cost) ++child;
                if (row[heap[child]].cost >= cost) break;
                place(at, heap[child]);
                at = child;
            }
            place(at, moving);
        }
        const NavCell& from = cells[u];
        const std::uint32_t costU = row[u].cost;
        // This mask is final: edge costs are positive, so below the saturation limit the cells
        // that could add to it were taken from the heap earlier.
        const std::uint16_t maskU = row[u].firstStepMask;
        for (std::int32_t d = 1; d <= kDirections; ++d) {
            // The edge is the one for leaving this cell, so a link that is open in one direction
            // only stays one-way in the table.
            const std::uint32_t edge = EdgeCost(*this, from, d, layer);
            if (edge == 0) continue;
            const NavCell* neighbour = GetNeighbourCell(&from, d);
            if (neighbour == nullptr) continue;
            const std::uint16_t v = static_cast<std::uint16_t>(GetCellIndex(neighbour));
            // Saturated: a route through many closed gates stays blocked instead of wrapping round.
            const auto n = static_cast<std::uint16_t>(std::min<std::uint32_t>(costU + edge, RouteEntry::kMaxCost));
            // Only steps out of the source create a bit; farther cells inherit the bits of the
            // cell they are reached from.
            const std::uint16_t step = u == source ? static_cast<std::uint16_t>(1u << d) : maskU;
            // A cheaper route replaces the mask, since the old first steps no longer begin a
            // cheapest one. The strict comparison also keeps settled cells out of the heap,
            // because costs do not fall along a route.
            if (row[v].cost > n) {
                row[v] = {step, n};
                std::uint32_t at = heapPos[v];
                if (at == kNotInHeap) at = size++;
                // Sift up: v rises above parents of equal cost.
                while (at != 0) {
                    const std::uint32_t parent = (at - 1) / 2;
                    if (row[heap[parent]].cost < n) break;
                    place(at, heap[parent]);
                    at = parent;
                }
                place(at, v);
            } else if (row[v].cost == n) {
                row[v].firstStepMask |= step;
            }
        }
    }
}

// Spreads the rebuild over several calls. Any pending change sends it back to row 0, even halfway
// through, because one changed link can alter routes from any cell.
void CNavigationGrid::UpdateRebuild() {
    if (dirtyCount != 0) rebuildRow = 0;
    dirtyCount = 0;
    if (rebuildRow == kNoRebuild) return;
    const std::uint64_t start = ReadRebuildClock();
    while (rebuildRow < static_cast<std::int32_t>(cellCount)) {
        RebuildRouteRow(0, static_cast<std::uint32_t>(rebuildRow));
        RebuildRouteRow(1, static_cast<std::uint32_t>(rebuildRow));
        ++rebuildRow;
        // The clock is read after the work, so each call that has rows left finishes at least one
        // source cell for both layers and may overrun the budget by that much.
        if (ReadRebuildClock() - start >= rebuildTickBudget) break;
    }
    if (rebuildRow >= static_cast<std::int32_t>(cellCount)) rebuildRow = kNoRebuild;
}

// Looks up the distance from sub-node j of the cell to sub-node index of the cell at the relative
// position. Null means that the lookup has no slot; a slot that exists may still hold -1 for
// unreachable.
const SubNodeDistance* CNavigationGrid::GetSubNodeDistance(std::int32_t layer, const NavCell* cell, std::uint32_t j,
                                                           std::uint32_t relative, std::uint32_t index) const {
    if (layer < 0 || layer > 1 || cell == nullptr || j >= cell->subNodeCount || relative >= kRelativePositions)
        return nullptr;
    SubNodeDistance** block = cell->layerBlocks[layer];
    if (block == nullptr) return nullptr;
    const SubNodeDistance* entries = block[j * kRelativePositions + relative];
    const NavCell* other = relative <= kDirections ? GetNeighbourCell(cell, static_cast<std::int32_t>(relative)) : nullptr;
    if (entries == nullptr || other == nullptr || index >= other->subNodeCount) return nullptr;
    return entries + index;
}

// First counts, then allocates, then runs one shortest-path search per sub-node and layer,
// confined to the 3 x 3 block around its cell. Returns 0 when a size or an allocation fails;
// buffers obtained before that stay in the members.
std::int32_t CNavigationGrid::BuildSubNodeTables() {
    std::uint64_t blocks = 0;
    std::uint64_t entries = 0;
    std::uint32_t maxBlockNodes = 0;
    for (std::uint32_t i = 0; i < cellCount; ++i) {
        std::uint32_t around = 0;
        for (std::int32_t r = 0; r <= kDirections; ++r)
            if (const NavCell* other = GetNeighbourCell(&cells[i], r)) around += other->subNodeCount;
        blocks += 2 * std::uint64_t{cells[i].subNodeCount};
        // A cell with 3 sub-nodes and 20 in its whole block needs 2 * 3 = 6 pointer blocks and 6 *
        // 20 = 120 entries. The fill below must hand out exactly these amounts.
        entries += 2 * std::uint64_t{cells[i].subNodeCount} * around;
        maxBlockNodes = std::max(maxBlockNodes, around);
    }
    if (blocks == 0) return 1;
    const std::uint64_t pointerBytes = blocks * kRelativePositions * sizeof(SubNodeDistance*);
    const std::uint64_t entryBytes = entries * sizeof(SubNodeDistance);
    // The allocator takes signed 32-bit sizes, so larger totals must be refused before the casts.
    if (pointerBytes > INT32_MAX || entryBytes > INT32_MAX) return 0;
    if (entries != 0) {
        distanceBuffer = static_cast<SubNodeDistance*>(
            allocator->Allocate(static_cast<std::int32_t>(entryBytes), &kGameAllocInfo));
        if (distanceBuffer == nullptr) return 0;
    }
    subNodeBlocks = static_cast<SubNodeDistance**>(
        allocator->AllocateZeroed(static_cast<std::int32_t>(pointerBytes), &kGameAllocInfo));
    if (subNodeBlocks == nullptr) return 0;
    // The local build's heap of block nodes and each node's heap position; a node is its offset from the
    // first entry of the block's relative position 0.
    auto* work = static_cast<std::uint16_t*>(
        allocator->Allocate(static_cast<std::int32_t>(std::max<std::uint32_t>(maxBlockNodes, 1) * 4), &kGameAllocInfo));
    if (work == nullptr) return 0;
    std::uint16_t* items = work;
    std::uint16_t* positions = work + std::max<std::uint32_t>(maxBlockNodes, 1);

    SubNodeDistance** nextBlock = subNodeBlocks;
    SubNodeDistance* nextEntry = distanceBuffer;
    for (std::uint32_t c = 0; c < cellCount; ++c) {
        NavCell& cell = cells[c];
        const NavCell* around[kRelativePositions] = {};
        std::uint32_t base[kRelativePositions + 1] = {};
        for (std::uint32_t r = 0; r < kRelativePositions; ++r) {
            around[r] = r <= kDirections ? GetNeighbourCell(&cell, static_cast<std::int32_t>(r)) : nullptr;
            // Running totals number the block's nodes without gaps. With 3 nodes in the centre, 2
            // in direction 1, none in 2 and 4 in 3, base begins 0, 3, 5, 5, 9, and node 5 is the
            // first one of position 3.
            base[r + 1] = base[r] + (around[r] != nullptr ? around[r]->subNodeCount : 0);
        }
        const std::uint32_t nodes = base[kRelativePositions];
        for (std::int32_t layer = 0; layer < 2; ++layer) {
            cell.layerBlocks[layer] = nextBlock;
            for (std::uint32_t k = 0; k < cell.subNodeCount; ++k) {
                SubNodeDistance** block = nextBlock;
                nextBlock += kRelativePositions;
                SubNodeDistance* first = nextEntry;
                nextEntry += nodes;
                for (std::uint32_t r = 0; r < kRelativePositions; ++r)
                    block[r] = around[r] != nullptr && around[r]->subNodeCount != 0 ? first + base[r] : nullptr;
                for (std::uint32_t n = 0; n < nodes; ++n) {
                    // A negative distance means not reached, which NextLinkTowards tests for.
                    first[n] = {0xFFFF, -1.0f};
                    positions[n] = kNotInHeap;
                }
                auto relativeOf = [&](std::uint32_t node) {
                    std::uint32_t r = 0;
                    while (base[r + 1] <= node) ++r;
                    return r;
                };
                auto place = [&](std::uint32_t at, std::uint16_t item) {
                    items[at] = item;
                    positions[item] = static_cast<std::uint16_t>(at);
                };
                // The centre cell comes first in the numbering, so its sub-node k is node k. The
                // start keeps 0xFFFF as its first link, the mark for being there already.
                first[k] = {0xFFFF, 0.0f};
                std::uint32_t size = 1;
                place(0, static_cast<std::uint16_t>(k));
                while (size != 0) {
                    const std::uint16_t u = items[0];
                    positions[u] = kNotInHeap;
                    --size;
                    if (size != 0) {
                        const std::uint16_t moving = items[size];
                        const float distance = first[moving].distance;
                        std::uint32_t at = 0;
                        for (;;) {
                            std::uint32_t child = 2 * at + 1;
                            if (child >= size) break;
                            if (child + 1 < size && first[items[child + 1]].distance < first[items[child]].distance)
                                ++child;
                            if (!(first[items[child]].distance < distance)) break;
                            place(at, items[child]);
                            at = child;
                        }
                        place(at, moving);
                    }
                    const std::uint32_t r = relativeOf(u);
                    const NavSubNode& from = subNodes[around[r]->firstSubNode + (u - base[r])];
                    for (std::uint32_t t = 0; t < from.linkCount; ++t) {
                        const NavLink& link = links[from.firstLink + t];
                        const std::uint32_t r2 = ComposeRelative(r, static_cast<std::uint32_t>(link.direction));
                        // Links that lead out of the block, or to a position without sub-nodes,
                        // are dropped, so a path that would leave the block and return is not
                        // found.
                        if (r2 >= kRelativePositions || block[r2] == nullptr) continue;
                        const auto v = static_cast<std::uint16_t>(base[r2] + static_cast<std::uint32_t>(link.target));
                        const NavSubNode& to = subNodes[around[r2]->firstSubNode + static_cast<std::uint32_t>(link.target)];
                        // The coordinates are subtracted without a cell offset, so sub-nodes of
                        // neighbouring cells must share one origin. A difference of (3, 4) gives a
                        // length of 500.
                        const float dx = static_cast<float>(to.x - from.x) * 100.0f;
                        const float dz = static_cast<float>(to.z - from.z) * 100.0f;
                        const float n = first[u].distance + std::sqrt(dx * dx + dz * dz);
                        // On equal distances the first path found stays, unlike the cell tables,
                        // which merge the first steps of ties.
                        if (!(first[v].distance < 0.0f || first[v].distance > n)) continue;
                        first[v].distance = n;
                        // Leaving the start records the index of the link taken; later nodes
                        // inherit it. If link 2 leads to a and a leads on to b, both store 2.
                        first[v].firstLink = first[u].firstLink == 0xFFFF && u == k ? static_cast<std::uint16_t>(t)
                                                                                    : first[u].firstLink;
                        std::uint32_t at = positions[v];
                        if (at == kNotInHeap) at = size++;
                        while (at != 0) {
                            const std::uint32_t parent = (at - 1) / 2;
                            if (first[items[parent]].distance < n) break;
                            place(at, items[parent]);
                            at = parent;
                        }
                        place(at, v);
                    }
                }
            }
        }
    }
    allocator->Free(work);
    return 1;
}

// Gives the link to take from sub-node j towards the target's sub-node. It works only when the
// target lies in the same or an adjacent cell: from (5, 7) a target in (6, 6) has offset (1, -1),
// position 2. On 0, out is not written; when j is the target's own sub-node, the target key itself
// comes back.
std::int32_t CNavigationGrid::NextLinkTowards(NavLinkKey* out, std::int32_t layer, const NavCell* cellB,
                                              std::uint32_t j, NavLinkKey target) const {
    if (cellB == nullptr) return 0;
    const std::int32_t tx = static_cast<std::int32_t>(target & 0xFF);
    const std::int32_t tz = static_cast<std::int32_t>((target >> 8) & 0xFF);
    const std::int32_t dx = tx - cellB->x;
    const std::int32_t dz = tz - cellB->z;
    if (dx < -1 || dx > 1 || dz < -1 || dz > 1) return 0;
    const SubNodeDistance* entry = GetSubNodeDistance(layer, cellB, j, RelativeOf(dx, dz), SubNodeOf(target));
    if (entry == nullptr || entry->distance < 0.0f) return 0;
    *out = entry->firstLink == 0xFFFF ? target : MakeLinkKey(*cellB, j, entry->firstLink);
    return 1;
}
