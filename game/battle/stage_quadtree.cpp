/*
 * Sorts the units of a pass into a quadtree over the x-z plane, so that they can be looked up by
 * place. CStageQuadtree::Init gives each half its pass record, grid and item pool, and must
 * succeed before the half is used. A pass then begins with CentreOn, FitToPoints or RestartPass,
 * which set the bounds, empty the node lists and take back the items. AddUnit copies a unit's
 * state into a pool item, and InsertItem links that item to the deepest node whose square holds
 * its whole rectangle. The halves keep separate grids and pools, so a pass on one leaves the other
 * alone.
 */
#include "game/battle/stage_quadtree.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#include <emmintrin.h>

#include "app/memory_pools.h"
#include "engine/core/memory_allocator.h"
#include "game/unit/unit.h"
#include "game/unit/unit_collision_step.h"
#include "online/online_session.h"

namespace {

constexpr std::int32_t kItemAlignment = 16;
// A hit's interval is measured against the pass value raised by this.
constexpr float kHitTimeBias = 0.0000119209f;

// Bit k of an 8-bit cell index moved to bit 2k.
constexpr std::array<std::uint16_t, 256> kSpreadBits = [] {
    std::array<std::uint16_t, 256> table{};
    for (std::uint32_t v = 0; v < table.size(); ++v)
        for (std::uint32_t k = 0; k < 8; ++k)
            table[v] |= static_cast<std::uint16_t>(((v >> k) & 1u) << (2 * k));
    return table;
}();
// The spread table has 256 entries, so a cell index may be at most 255, the last index of a grid
// of depth 8.
static_assert(CStageQuadtree::kDepth <= 8);

// The finest cells of two points (x, z, x', z'), four at once because every unit of a pass files through
// here: the offsets from the grid's low edge truncated to cell indices and kept on the grid, so that a
// point on or beyond an edge counts in the edge's cell (NaN, from a grid without area, in the first).
std::array<std::int32_t, 4> CellIndices(const CQuadtreeGrid& grid, __m128 points) {
    const __m128 low = _mm_setr_ps(grid.minX, grid.minZ, grid.minX, grid.minZ);
    const __m128 cell = _mm_setr_ps(grid.cellWidth, grid.cellDepth, grid.cellWidth, grid.cellDepth);
    const __m128 last = _mm_set1_ps(static_cast<float>((1 << grid.depth) - 1));
    // Measured in cells: an offset of 250 over a cell width of 100 gives 2.5, which the conversion
    // below truncates to cell 2. Clamping comes before the conversion, so the value is never
    // negative and truncation equals rounding down.
    const __m128 index = _mm_div_ps(_mm_sub_ps(points, low), cell);
    // max_ps answers its second operand, 0, for a NaN index.
    const __m128i kept = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(index, _mm_setzero_ps()), last));
    // _mm_store_si128 needs a 16-byte aligned destination.
    alignas(16) std::array<std::int32_t, 4> cells;
    _mm_store_si128(reinterpret_cast<__m128i*>(cells.data()), kept);
    return cells;
}

// x in the even bits, z in the odd ones.
std::uint32_t Interleave(std::int32_t x, std::int32_t z) {
    return kSpreadBits[static_cast<std::size_t>(x)] | (kSpreadBits[static_cast<std::size_t>(z)] << 1);
}

// FindNodeForRect, which every unit of a pass files through.
inline std::int32_t NodeForRect(const CQuadtreeGrid& grid, float x0, float z0, float x1, float z1) {
    const __m128 rect = _mm_setr_ps(x0, z0, x1, z1);
    // v - v is NaN for NaN and infinity, whose conversion to a cell index is undefined: such a rectangle
    // holds nothing.
    const __m128 probe = _mm_sub_ps(rect, rect);
    // The return value nodeCount is one past the last node and means "not on the grid"; callers
    // must test for it before using it as an index.
    if (_mm_movemask_ps(_mm_cmpunord_ps(probe, probe)) != 0) return grid.nodeCount;
    // The comparisons are strict, so a rectangle that only touches an edge still counts as on the
    // grid.
    if (grid.minX > x1 || grid.minZ > z1 || x0 > grid.maxX || z0 > grid.maxZ) return grid.nodeCount;
    // The parts off the grid fall away as the corners' cells are kept on it.
    const std::array<std::int32_t, 4> cells = CellIndices(grid, rect);
    const std::uint32_t low = Interleave(cells[0], cells[1]);
    const std::uint32_t high = Interleave(cells[2], cells[3]);
    // The highest pair of bits in which the corners differ decides the deepest level where both share a cell.
    const std::uint32_t differ = low ^ high;
    // Each level takes two bits of the code. With depth 4, corner cells (5, 3) and (6, 3)
    // interleave to 27 and 30; they differ by 5, which is three bits wide, so the level is 4 - 1 -
    // 1 = 2. Equal codes mean that one finest cell holds both corners.
    const std::int32_t level =
        differ == 0 ? grid.depth
                    : grid.depth - 1 - (static_cast<std::int32_t>(std::bit_width(differ)) - 1) / 2;
    // The nodes lie level by level, and (4^level - 1) / 3 nodes come before a level: 0, 1, 5, 21
    // and so on. Continuing the example, 27 >> 4 is 1 and level 2 starts at 5, which gives node 6.
    return static_cast<std::int32_t>(low >> (2 * (grid.depth - level))) + (grid.levelCells[level] - 1) / 3;
}

}  // namespace

// ---- items ----------------------------------------------------------------------------------------------

int QuadtreeItemPool::Init(std::int32_t count, zuno::IMemoryAllocator* itemAllocator) {
    // A second Init drops the old array first, so items taken from it must no longer be in use,
    // and a failure after this point leaves the pool empty. The size check is done in 64 bits
    // because the allocator takes a 32-bit byte count.
    if (array != nullptr) Release();
    if (count <= 0 || itemAllocator == nullptr ||
        static_cast<std::int64_t>(count) * static_cast<std::int64_t>(sizeof(QuadtreeItem)) > INT_MAX)
        return 0;
    void* block = itemAllocator->AllocateAlignedZeroed(
        count * static_cast<std::int32_t>(sizeof(QuadtreeItem)), kItemAlignment, &kGameAllocInfo);
    if (block == nullptr) return 0;
    allocator = itemAllocator;
    capacity = count;
    array = static_cast<QuadtreeItem*>(block);
    freeFirst = array;
    for (std::int32_t i = 0; i < count; ++i) {
        QuadtreeItem* item = ::new (static_cast<void*>(array + i)) QuadtreeItem{};
        item->node = -1;
        if (i > 0) array[i - 1].poolNext = item;
    }
    return 1;
}

void QuadtreeItemPool::Release() {
    // The array goes back to the allocator that supplied it, so this must come before the reset,
    // which clears both pointers.
    if (array != nullptr) allocator->Free(array);
    *this = QuadtreeItemPool{};
}

QuadtreeItem* QuadtreeItemPool::TakeItem() {
    // The free list is linked through poolNext alone, while the used list is linked both ways so
    // that ReleaseItem can take an item out of its middle.
    QuadtreeItem* item = freeFirst;
    if (item == nullptr) return nullptr;
    freeFirst = item->poolNext;
    // A recycled item still holds the links of its last pass, whose node lists are gone.
    item->nodePrev = nullptr;
    item->nodeNext = nullptr;
    item->node = -1;
    item->poolNext = nullptr;
    item->poolPrev = usedLast;
    if (usedLast != nullptr) {
        usedLast->poolNext = item;
    } else {
        usedFirst = item;
    }
    usedLast = item;
    ++usedCount;
    return item;
}

void QuadtreeItemPool::ReleaseItem(QuadtreeItem* item) {
    // Unlinks the item from the used list only. It must not be in a node list at this point, or
    // that list would go on pointing at a free item.
    if (item->poolPrev != nullptr) {
        item->poolPrev->poolNext = item->poolNext;
    } else {
        usedFirst = item->poolNext;
    }
    if (item->poolNext != nullptr) {
        item->poolNext->poolPrev = item->poolPrev;
    } else {
        usedLast = item->poolPrev;
    }
    item->poolPrev = nullptr;
    item->poolNext = freeFirst;
    freeFirst = item;
    --usedCount;
}

void QuadtreeItemPool::RecycleUsed() {
    if (usedFirst == nullptr) return;
    // Splices the whole used list onto the front of the free list in constant time, without
    // visiting the items. Their node links stay as they were, so the node lists must be emptied as
    // well, as StartPass does.
    usedLast->poolNext = freeFirst;
    freeFirst = usedFirst;
    usedFirst = nullptr;
    usedLast = nullptr;
    usedCount = 0;
}

// ---- grid -----------------------------------------------------------------------------------------------

void CQuadtreeGrid::Destroy() {
    // The allocator is read out before the destructor runs, as the member may not be used
    // afterwards.
    zuno::IMemoryAllocator* owner = allocator;
    this->~CQuadtreeGrid();
    owner->Free(this);
}

CQuadtreeGrid* CreateQuadtreeGrid(zuno::IMemoryAllocator* allocator, float minX, float minZ, float maxX,
                                  float maxZ) {
    if (allocator == nullptr) return nullptr;
    constexpr std::int32_t depth = CStageQuadtree::kDepth;
    constexpr std::int32_t nodeCount = CStageQuadtree::kNodeCount;
    // Grid, node heads and level table share one block, so a single Free returns them all. The
    // pointers come before the 32-bit counts, which keeps both arrays aligned without padding. The
    // zeroed block makes every node list start empty.
    constexpr std::size_t nodesOffset = sizeof(CQuadtreeGrid);
    constexpr std::size_t levelsOffset = nodesOffset + nodeCount * sizeof(QuadtreeItem*);
    constexpr std::size_t blockSize = levelsOffset + (depth + 1) * sizeof(std::int32_t);
    auto* block = static_cast<std::uint8_t*>(
        allocator->AllocateZeroed(static_cast<std::int32_t>(blockSize), &kGameAllocInfo));
    if (block == nullptr) return nullptr;
    auto* grid = ::new (block) CQuadtreeGrid;
    grid->allocator = allocator;
    grid->nodes = reinterpret_cast<QuadtreeItem**>(block + nodesOffset);
    grid->nodeCount = nodeCount;
    grid->depth = depth;
    grid->levelCells = reinterpret_cast<std::int32_t*>(block + levelsOffset);
    grid->levelCells[0] = 1;
    for (std::int32_t level = 1; level <= depth; ++level)
        grid->levelCells[level] = grid->levelCells[level - 1] * 4;
    grid->minX = minX;
    grid->minZ = minZ;
    grid->maxX = maxX;
    grid->maxZ = maxZ;
    grid->cellWidth = (maxX - minX) / static_cast<float>(1 << depth);
    grid->cellDepth = (maxZ - minZ) / static_cast<float>(1 << depth);
    return grid;
}

// ---- halves ---------------------------------------------------------------------------------------------

void QuadtreeHalf::StartPass(float minX, float minZ, float maxX, float maxZ) {
    grid->minX = minX;
    grid->minZ = minZ;
    grid->maxX = maxX;
    grid->maxZ = maxZ;
    // The cell size has to follow the bounds, since CellIndices divides by it; the depth and the
    // node count stay as created.
    grid->cellWidth = (maxX - minX) / static_cast<float>(1 << grid->depth);
    grid->cellDepth = (maxZ - minZ) / static_cast<float>(1 << grid->depth);
    std::fill_n(grid->nodes, grid->nodeCount, nullptr);
    items.RecycleUsed();
    // Latched once here, so that AddUnit treats all units of the pass alike.
    onlinePass = IsOnlinePlay() ? 1 : 0;
}

int QuadtreeHalf::CentreOn(const zuno::S_VECTOR4& point) {
    // The grid's centre is a cell corner, so the half-cell shift puts the point in the middle of a
    // cell instead. With 16 cells of 100, the grid runs from 750 below the point to 850 above it,
    // and the point lies at 7.5, the middle of cell 7. The sizes are those left by Init or by the
    // last FitToPoints.
    const float half = cellSize * 0.5f;
    const float extent = size * 0.5f;
    const float x = point.x + half;
    const float z = point.z + half;
    StartPass(x - extent, z - extent, x + extent, z + extent);
    return 1;
}

int QuadtreeHalf::FitToPoints(const zuno::S_VECTOR4& a, const zuno::S_VECTOR4& b) {
    const float dx = a.x - b.x;
    const float dz = a.z - b.z;
    const float distance = std::sqrt(std::max(dx * dx + 0.0f + dz * dz, 0.0f));
    // The grid becomes twice as wide as the points are apart, centred midway between them: a
    // distance of 1600 gives cells of 200 and a width of 3200. Height is ignored.
    cellSize = distance / (16.0f * 0.5f);
    // Written as a negated comparison so that a NaN distance also falls back to the starting cell
    // size, as do points that are close together or equal.
    if (!(cellSize > kStartCellSize)) cellSize = kStartCellSize;
    size = cellSize * 16.0f;
    const float x = b.x + dx * 0.5f;
    const float z = b.z + dz * 0.5f;
    const float extent = size / 2.0f;
    StartPass(x - extent, z - extent, x + extent, z + extent);
    return 1;
}

int QuadtreeHalf::RestartPass() {
    StartPass(grid->minX, grid->minZ, grid->maxX, grid->maxZ);
    return 1;
}

void QuadtreeHalf::AddUnit(float passValue, CUnit* unit, std::uint8_t cameraTarget) {
    QuadtreeItem* item = items.TakeItem();
    // With the pool used up, the unit is left out of this pass.
    if (item == nullptr) return;
    std::memcpy(&item->motionVector, unit->moveWork0, sizeof(item->motionVector));
    item->motionVectorSource = reinterpret_cast<zuno::S_VECTOR4*>(unit->moveWork0);
    item->width = unit->identity.width;
    item->radius = unit->identity.radius;
    item->unit = unit;
    // The modulo keeps the index inside the hit memory whatever the counter's value.
    const CUnit::SHitMemory& newest =
        unit->hitMemory[unit->hitMemoryIndex % (sizeof(unit->hitMemory) / sizeof(unit->hitMemory[0]))];
    item->lastHitId = newest.attackId;
    item->lastHitTime = newest.interval - (passValue + kHitTimeBias);
    item->actionRowTag = unit->actionRowTag;
    // A redirected unit is filed under the side of the unit it is redirected to. The flag alone is
    // not enough, because the pointer is followed.
    const bool redirected =
        (unit->ailmentFlags & CUnit::kAilmentRedirect) != 0 && unit->redirectUnit != nullptr;
    item->side = redirected ? unit->redirectUnit->status.side : unit->status.side;
    item->cameraTarget = cameraTarget;
    // A unit with a guard attack reaches three times its radius, so a radius of 50 gives 150. The
    // filing rectangle below still uses the plain radius.
    item->reach = unit->guardAttack != nullptr ? item->radius * 3.0f : item->radius;
    item->playerIndex = static_cast<std::uint8_t>(unit->identity.playerIndex);
    item->rank = unit->identity.rank;
    item->defeated = unit->IsDefeated() ? 1 : 0;
    item->visibleToPlayer[0] = unit->IsVisibleForPlayer(0) ? 1 : 0;
    item->visibleToPlayer[1] =
        onlinePass != 0 ? item->visibleToPlayer[0] : (unit->IsVisibleForPlayer(1) ? 1 : 0);
    item->position = unit->position;
    // The copied height is replaced by that of the collision centre; x and z stay the unit's own.
    item->position.y = UnitCollisionCentreHeight(*unit);
    item->height = unit->identity.height;
    // A unit pushes as the circle of its radius.
    item->shapes = nullptr;
    item->shapeCount = 0;
    item->serial = static_cast<std::uint32_t>(unit->identity.key);
    item->solidForPlayers = 0;
    item->classes[0] = item->classes[1] = unit->status.unitClass;

    // The margin widens the rectangle on all four sides, which can move a unit near a cell border
    // up to a larger node.
    const float reachOut = kFilingMargin + item->radius;
    const zuno::S_VECTOR4& at = unit->position;
    // A unit wholly off the grid, or with a position that is not finite, is refused. InsertItem
    // leaves such an item in no node list, so it can go straight back to the pool.
    if (CStageQuadtree::InsertItem(*grid, at.x - reachOut, at.z - reachOut, at.x + reachOut, at.z + reachOut,
                                   item) == 0)
        items.ReleaseItem(item);
}

void QuadtreeHalf::ReleaseContents() {
    items.Release();
    if (grid != nullptr) grid->Release();
    grid = nullptr;
    if (passRecord != nullptr) allocator->Free(passRecord);
    passRecord = nullptr;
}

void QuadtreeHalf::SetAttackPass(float firstStep, float secondStep, std::int32_t time) {
    passRecord->stepA = firstStep;
    passRecord->stepB = secondStep;
    passRecord->passTime = time;
    // The record only borrows the grid; ReleaseContents lets go of both together.
    passRecord->passGrid = grid;
}

// ---- holder ---------------------------------------------------------------------------------------------

int CStageQuadtree::Init(zuno::IMemoryAllocator* work, std::int32_t capacity) {
    workAllocator = work;
    if (work == nullptr) return 0;
    for (QuadtreeHalf& half : halves) {
        // The old contents go first, while the half still holds the allocator they came from. If a
        // later step fails, what was already built stays until the next Init or Release.
        half.ReleaseContents();
        half.allocator = work;
        void* record =
            work->AllocateZeroed(static_cast<std::int32_t>(sizeof(QuadtreePassRecord)), &kGameAllocInfo);
        if (record == nullptr) return 0;
        half.passRecord = ::new (record) QuadtreePassRecord{};
        half.passRecord->recordSize = static_cast<std::int32_t>(sizeof(QuadtreePassRecord));
        // The bounds are placeholders without area until CentreOn or FitToPoints sets real ones;
        // RestartPass would merely keep them.
        half.grid = CreateQuadtreeGrid(work, 0.0f, 0.0f, 0.0f, 0.0f);
        if (half.grid == nullptr) return 0;
        half.cellSize = QuadtreeHalf::kStartCellSize;
        half.size = static_cast<float>(1 << kDepth) * QuadtreeHalf::kStartCellSize;
        if (half.items.Init(capacity, work) == 0) return 0;
    }
    return 1;
}

void CStageQuadtree::Release() {
    for (QuadtreeHalf& half : halves) half.ReleaseContents();
    workAllocator = nullptr;
}

int CStageQuadtree::InsertItem(CQuadtreeGrid& grid, float x0, float z0, float x1, float z1,
                               QuadtreeItem* item) {
    // An item that is already filed is unlinked first, so a repeated call moves it instead of
    // listing it twice. Its node index must belong to this same grid, because it selects the list
    // head to repair.
    if (item->node >= 0) {
        if (item->nodePrev != nullptr) {
            item->nodePrev->nodeNext = item->nodeNext;
        } else {
            grid.nodes[item->node] = item->nodeNext;
        }
        if (item->nodeNext != nullptr) item->nodeNext->nodePrev = item->nodePrev;
    }
    item->nodePrev = nullptr;
    item->nodeNext = nullptr;
    item->node = -1;
    const std::int32_t index = NodeForRect(grid, x0, z0, x1, z1);
    if (index >= grid.nodeCount) return 0;
    // New items go to the front, so a node lists its latest item first and filing takes the same
    // time however long the list is.
    QuadtreeItem*& head = grid.nodes[index];
    item->nodeNext = head;
    if (head != nullptr) head->nodePrev = item;
    head = item;
    item->node = index;
    return 1;
}

std::int32_t CStageQuadtree::FindNodeForRect(const CQuadtreeGrid& grid, float x0, float z0, float x1,
                                             float z1) {
    return NodeForRect(grid, x0, z0, x1, z1);
}

std::uint32_t CStageQuadtree::MortonCode(const CQuadtreeGrid& grid, float x, float z) {
    // The point is passed twice to fill the four lanes, and the first pair is used. The result is
    // a finest-level code without the offset of the level's first node: cell x 2, z 1 gives 4 + 2
    // = 6. A point off the grid gets the code of the nearest edge cell.
    const std::array<std::int32_t, 4> cells = CellIndices(grid, _mm_setr_ps(x, z, x, z));
    return Interleave(cells[0], cells[1]);
}
