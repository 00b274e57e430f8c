/*
 * Builds the stage's navigation graph from a sub-file image, then edits and saves its link state.
 * Loading checks sizes, positions and link targets before filling the route rows and the sub-node
 * tables, so later lookups can index without repeating those checks. Link setters change the flag
 * bytes on both sides of a border and raise dirtyCount, which marks the route tables stale until a
 * rebuild; restoring saved state rebuilds the rows at once. Edge walls and free sub-cell picks go
 * through the shared field grid, which has its own finer coordinates.
 */
#include "game/stage/navigation_grid.h"

#include <cstring>

#include "app/application.h"
#include "app/game_object.h"
#include "math/byte_reader.h"
#include "game/stage/field_grid.h"
#include "game/stage/navigation_grid_format.h"
#include "game/stage/navigation_grid_local.h"
#include "game/stage/stage_file_reader.h"

using namespace navigation;

namespace {

// The smallest k >= 1 with 2^k >= n; 0 for n <= 1.
std::uint8_t ShiftFor(std::uint32_t n) {
    // The result is used as a row shift, so 5 gives 3 (rows of 8) and 8 also gives 3. The 64-bit
    // shift below keeps the loop finite for n above 2^31.
    if (n <= 1) return 0;
    std::uint8_t k = 1;
    while ((std::uint64_t{1} << k) < n) ++k;
    return k;
}

// Returns zero-filled memory, which Load relies on: an empty grid slot must read as null. A zero
// count also gives null, so callers test for zero first to tell it from running out of memory.
template <class T>
T* AllocateArray(zuno::IMemoryAllocator* allocator, std::uint64_t count) {
    const std::uint64_t bytes = count * sizeof(T);
    // The allocator takes a signed 32-bit size, so a larger request is refused here instead of
    // being cut short by the cast.
    if (bytes == 0 || bytes > static_cast<std::uint64_t>(INT32_MAX)) return nullptr;
    return static_cast<T*>(allocator->AllocateZeroed(static_cast<std::int32_t>(bytes), &kGameAllocInfo));
}

// Takes the pointer by reference and clears it, so freeing a second time or freeing a block that
// was not allocated does nothing.
template <class T>
void FreeArray(zuno::IMemoryAllocator* allocator, T*& block) {
    if (block != nullptr) allocator->Free(block);
    block = nullptr;
}

// The field-grid cell at (column, row), rows of width + 1 cells; null outside the grid or the loaded data.
std::uint8_t* FieldCellAt(const FieldGrid& grid, std::int64_t column, std::int64_t row) {
    if (grid.cells == nullptr || column < 0 || row < 0 || column >= grid.width || row >= grid.height) return nullptr;
    // The stride is one cell wider than the range accepted above: with a width of 10, cell (3, 2)
    // is number 2 * 11 + 3 = 25.
    const std::uint64_t at = (static_cast<std::uint64_t>(row) * (grid.width + 1u) + static_cast<std::uint64_t>(column)) *
                             FieldGrid::kCellBytes;
    if (at + FieldGrid::kCellBytes > grid.size) return nullptr;
    return grid.cells + at;
}

// Reads fall back to the grid's first cell, as every field-grid reader does.
const std::uint8_t* FieldCellOrFirst(const FieldGrid& grid, std::int64_t column, std::int64_t row) {
    if (const std::uint8_t* cell = FieldCellAt(grid, column, row)) return cell;
    return grid.cells != nullptr && grid.size >= FieldGrid::kCellBytes ? grid.cells : nullptr;
}

}  // namespace

// Load can stop halfway, so a failure goes through Destroy, which frees whatever was allocated up
// to then. The allocator has to be set first because both calls use it.
CNavigationGrid* CNavigationGrid::Create(const std::uint8_t* subFile, std::uint32_t size, CStageManager* manager,
                                         zuno::IMemoryAllocator* allocator, SNavigationLoadFault* fault) {
    CNavigationGrid* grid = NewGameObject<CNavigationGrid>(allocator);
    if (grid == nullptr) return nullptr;
    grid->allocator = allocator;
    if (grid->Load(manager, subFile, size, fault) == 0) {
        grid->Destroy();
        return nullptr;
    }
    return grid;
}

// Returns 1 on success and 0 on failure. Damage goes through Fail, which fills the fault record; a
// failed allocation returns 0 directly and leaves that record untouched. Blocks are not released
// here on failure, that is left to the caller.
std::int32_t CNavigationGrid::Load(CStageManager* manager, const std::uint8_t* subFile, std::uint32_t size,
                                   SNavigationLoadFault* fault) {
    using Layout = SStageNavigationLayout;
    using Record = SNavCellRecordLayout;
    owner = manager;
    // Where a damaged sub-file went wrong: the cell record (kNoRecord for the header and tables) and the
    // byte offset in the sub-file.
    auto Fail = [fault](std::uint32_t record, std::uint32_t offset) {
        if (fault != nullptr) *fault = {record, offset};
        return 0;
    };
    auto at = [subFile](const std::uint8_t* place) {
        return place != nullptr ? static_cast<std::uint32_t>(place - subFile) : 0u;
    };
    // Width and height are still 0 at this point, so in the empty grid GetCellAt answers null for
    // any position.
    if (subFile == nullptr) return 1;
    CStageImageSectionTable table;
    if (!table.Read(subFile, size)) return Fail(SNavigationLoadFault::kNoRecord, 0);
    struct SSection {
        const std::uint8_t* data;
        std::uint32_t size;
    } sections[Layout::kSectionCount] = {};
    for (std::uint32_t i = 0; i < Layout::kSectionCount; ++i)
        sections[i].data = table.GetSection(i, &sections[i].size);

    const SSection& header = sections[Layout::kHeaderSection];
    if (header.data == nullptr || header.size < SStageNavigationHeaderLayout::kBytes)
        return Fail(SNavigationLoadFault::kNoRecord, at(header.data));
    const std::uint32_t count = zuno::LoadU32(header.data + SStageNavigationHeaderLayout::kCellCountOffset);
    const std::uint8_t x0 = header.data[SStageNavigationHeaderLayout::kX0Byte];
    const std::uint8_t z0 = header.data[SStageNavigationHeaderLayout::kZ0Byte];
    const std::uint8_t x1 = header.data[SStageNavigationHeaderLayout::kX1Byte];
    const std::uint8_t z1 = header.data[SStageNavigationHeaderLayout::kZ1Byte];
    // The upper corner is exclusive: x0 = 10 and x1 = 42 give a width of 32, columns 0 to 31.
    // Equal corners are accepted and give a grid without positions.
    if (x1 < x0 || z1 < z0 || count > Layout::kMaxCells) return Fail(SNavigationLoadFault::kNoRecord, at(header.data));
    const SSection& records = sections[Layout::kCellSection];
    // An absent record section counts as size 0, so it passes only with a cell count of 0. The
    // 64-bit product cannot wrap around the comparison.
    if (std::uint64_t{count} * Record::kBytes > (records.data != nullptr ? records.size : 0))
        return Fail(SNavigationLoadFault::kNoRecord, at(header.data));
    originX = x0;
    originZ = z0;
    width = static_cast<std::uint8_t>(x1 - x0);
    height = static_cast<std::uint8_t>(z1 - z0);
    cellCount = count;
    rowShift = ShiftFor(width);
    tableShift = ShiftFor(cellCount);
    // Each source cell gets a row padded to a power of two: 300 cells give a shift of 9 and 300 *
    // 512 = 153,600 entries per layer. The factor 2 in the next test covers both layers.
    const std::uint64_t tableEntries = std::uint64_t{cellCount} << tableShift;
    if (2 * tableEntries * sizeof(RouteEntry) > kMaxRouteTableBytes) return Fail(SNavigationLoadFault::kNoRecord, at(header.data));

    // Sub-nodes and links are copied out of the image into aligned records.
    const SSection& nodeSection = sections[Layout::kSubNodeSection];
    const SSection& linkSection = sections[Layout::kLinkSection];
    // The division rounds down, so trailing bytes that do not fill a whole record are ignored.
    subNodeCount = nodeSection.data != nullptr ? nodeSection.size / SNavSubNodeLayout::kBytes : 0;
    linkCount = linkSection.data != nullptr ? linkSection.size / SNavLinkLayout::kBytes : 0;
    if (subNodeCount != 0 && (subNodes = AllocateArray<NavSubNode>(allocator, subNodeCount)) == nullptr) return 0;
    if (linkCount != 0 && (links = AllocateArray<NavLink>(allocator, linkCount)) == nullptr) return 0;
    for (std::uint32_t i = 0; i < subNodeCount; ++i) {
        // This pointer hides the lambda of the same name inside the loop, as does the one in the
        // link loop below.
        const std::uint8_t* at = nodeSection.data + i * SNavSubNodeLayout::kBytes;
        subNodes[i] = {static_cast<std::int16_t>(zuno::LoadU16(at + SNavSubNodeLayout::kXOffset)),
                       static_cast<std::int16_t>(zuno::LoadU16(at + SNavSubNodeLayout::kZOffset)),
                       zuno::LoadU16(at + SNavSubNodeLayout::kFirstLinkOffset),
                       zuno::LoadU16(at + SNavSubNodeLayout::kLinkCountOffset)};
    }
    for (std::uint32_t i = 0; i < linkCount; ++i) {
        const std::uint8_t* at = linkSection.data + i * SNavLinkLayout::kBytes;
        links[i] = {static_cast<std::int8_t>(at[SNavLinkLayout::kDirectionByte]),
                    static_cast<std::int8_t>(at[SNavLinkLayout::kTargetByte])};
    }

    // Grid rows are padded too, so a lookup can shift instead of multiply: with a width of 5 the
    // shift is 3, and cell (2, 3) sits at 2 + 3 * 8 = 26.
    const std::uint32_t gridEntries = std::uint32_t{height} << rowShift;
    if (gridEntries != 0 && (cellGrid = AllocateArray<NavCell*>(allocator, gridEntries)) == nullptr) return 0;
    if (cellCount != 0) {
        if ((cells = AllocateArray<NavCell>(allocator, cellCount)) == nullptr) return 0;
        if ((heap = AllocateArray<std::uint16_t>(allocator, cellCount)) == nullptr) return 0;
        if ((heapPos = AllocateArray<std::uint16_t>(allocator, cellCount)) == nullptr) return 0;
        for (RouteEntry*& layerTable : routeTable)
            if ((layerTable = AllocateArray<RouteEntry>(allocator, tableEntries)) == nullptr) return 0;
    }
    for (std::uint32_t i = 0; i < cellCount; ++i) {
        const std::uint8_t* record = records.data + i * Record::kBytes;
        NavCell& cell = cells[i];
        // Positions are signed bytes relative to the grid's origin, so values of 128 and up read
        // as negative and are rejected. This test also protects the slot lookup when the grid has
        // no entries and cellGrid is null.
        const auto x = static_cast<std::int8_t>(record[Record::kXByte]);
        const auto z = static_cast<std::int8_t>(record[Record::kZByte]);
        if (x < 0 || z < 0 || x >= width || z >= height) return Fail(i, at(record));
        NavCell*& slot = cellGrid[static_cast<std::uint32_t>(x) + (static_cast<std::uint32_t>(z) << rowShift)];
        // A filled slot means an earlier record has the same position. Two cells sharing a slot
        // would leave one of them unreachable by lookup.
        if (slot != nullptr) return Fail(i, at(record));
        slot = &cell;
        // The cell keeps a pointer into the image, which PickFreeSubCell reads later, so the image
        // must outlive the grid. State bytes and link flags are copied because they change during
        // play.
        cell.record = record;
        std::memcpy(cell.stateBytes, record + Record::kStateOffset, Record::kStateBytes);
        std::memcpy(cell.linkFlags, record + Record::kLinkFlagsOffset, Record::kDirections);
        cell.x = static_cast<std::uint8_t>(x);
        cell.z = static_cast<std::uint8_t>(z);
        // A negative count is taken as no sub-nodes.
        const auto nodes = static_cast<std::int8_t>(record[Record::kSubNodeCountByte]);
        cell.subNodeCount = static_cast<std::uint8_t>(nodes > 0 ? nodes : 0);
        cell.firstSubNode = zuno::LoadU16(record + Record::kFirstSubNodeOffset);
        if (std::uint32_t{cell.firstSubNode} + cell.subNodeCount > subNodeCount)
            return Fail(i, at(record) + Record::kFirstSubNodeOffset);
    }
    // Every link of a cell's sub-nodes lies in section 3 and reaches a sub-node that exists.
    for (std::uint32_t i = 0; i < cellCount; ++i) {
        // This needs its own pass: a link may lead to a cell with a later record, whose grid slot
        // and sub-node count are set only when the first pass is done.
        const NavCell& cell = cells[i];
        for (std::uint32_t k = 0; k < cell.subNodeCount; ++k) {
            const NavSubNode& node = subNodes[cell.firstSubNode + k];
            const std::uint32_t nodeAt = at(nodeSection.data) + (cell.firstSubNode + k) * SNavSubNodeLayout::kBytes;
            if (std::uint32_t{node.firstLink} + node.linkCount > linkCount) return Fail(i, nodeAt);
            for (std::uint32_t t = 0; t < node.linkCount; ++t) {
                const NavLink& link = links[node.firstLink + t];
                const std::uint32_t linkAt = at(linkSection.data) + (node.firstLink + t) * SNavLinkLayout::kBytes;
                if (link.direction < 0 || link.direction > SNavLinkLayout::kReservedDirectionLast) return Fail(i, linkAt);
                // Reserved directions are accepted without a target check, since they name no
                // neighbour that could be looked up.
                if (link.direction >= SNavLinkLayout::kReservedDirectionFirst) continue;
                // Direction 0 yields the cell itself, so links between sub-nodes of one cell pass
                // through the same target check.
                const NavCell* target = GetNeighbourCell(&cell, link.direction);
                if (target == nullptr || link.target < 0 || link.target >= target->subNodeCount) return Fail(i, linkAt);
            }
        }
    }
    const SSection& masks = sections[Layout::kAreaMaskSection];
    if (masks.data != nullptr) {
        // Masks are packed without row padding, unlike cellGrid, so a width of 5 and a height of 4
        // need 20 masks, or 40 bytes.
        const std::uint32_t maskCount = std::uint32_t{width} * height;
        if (std::uint64_t{maskCount} * 2 > masks.size) return Fail(SNavigationLoadFault::kNoRecord, at(masks.data));
        if (maskCount != 0) {
            if ((areaMasks = AllocateArray<std::uint16_t>(allocator, maskCount)) == nullptr) return 0;
            for (std::uint32_t i = 0; i < maskCount; ++i) areaMasks[i] = zuno::LoadU16(masks.data + 2 * i);
        }
    }

    // Routes run through other cells, so rows are built only after every cell's flags are in
    // place. With both layers complete, the change count and pending rebuild are reset, and the
    // sub-node tables decide the final result.
    for (std::uint32_t s = 0; s < cellCount; ++s) {
        RebuildRouteRow(0, s);
        RebuildRouteRow(1, s);
    }
    dirtyCount = 0;
    rebuildRow = kNoRebuild;
    return BuildSubNodeTables();
}

// Works on a partly loaded grid as well, because pointers start as null and FreeArray skips null.
void CNavigationGrid::FreeBlocks() {
    FreeArray(allocator, cellGrid);
    FreeArray(allocator, heap);
    FreeArray(allocator, heapPos);
    for (RouteEntry*& layerTable : routeTable) FreeArray(allocator, layerTable);
    FreeArray(allocator, cells);
    FreeArray(allocator, subNodeBlocks);
    FreeArray(allocator, distanceBuffer);
    FreeArray(allocator, subNodes);
    FreeArray(allocator, links);
    FreeArray(allocator, areaMasks);
}

// The blocks go first, while the object still holds their pointers and the allocator. The grid
// must not be used afterwards.
void CNavigationGrid::Destroy() {
    FreeBlocks();
    DeleteGameObject(this, allocator);
}

// Gives pointers into the live cells, so callers edit the flags in place. At the grid's edge the
// neighbour's coordinate wraps to a huge unsigned value or reaches the width, and the lookup
// returns null.
CNavigationGrid::LinkFlagPair CNavigationGrid::FindLinkFlags(std::uint32_t x, std::uint32_t z, std::uint32_t side) {
    NavCell* cell = GetCellAt(x, z);
    if (cell == nullptr || side > 3) return {};
    const std::uint32_t i = SideIndex(side);
    // Flag bytes start at direction 1, so index i belongs to direction i + 1.
    NavCell* neighbour = GetNeighbourCell(cell, static_cast<std::int32_t>(i + 1));
    if (neighbour == nullptr) return {};
    return {&cell->linkFlags[i], &neighbour->linkFlags[OppositeIndex(i)]};
}

// Opens or closes both travel directions at once. Only the near side's byte decides whether
// anything has to change, and then both sides are written alike.
std::int32_t CNavigationGrid::ChangeLink(std::uint32_t x, std::uint32_t z, std::uint32_t side, std::int32_t open,
                                         bool needsGate) {
    constexpr std::uint8_t kBoth = SNavLinkFlags::kLeave | SNavLinkFlags::kEnter;
    const LinkFlagPair link = FindLinkFlags(x, z, side);
    if (link.own == nullptr) return 0;
    std::uint8_t& f = *link.own;
    std::uint8_t& g = *link.back;
    if (needsGate && (f & SNavLinkFlags::kGate) == 0) return 0;
    // A link with just one of the two bits counts as not open: an open request completes it, while
    // a close request leaves it as it is and returns 0.
    const bool isOpen = (f & kBoth) == kBoth;
    if (open != 0 && !isOpen) {
        ++dirtyCount;
        f |= kBoth;
        g |= kBoth;
        return 1;
    }
    if (open == 0 && isOpen) {
        ++dirtyCount;
        f &= static_cast<std::uint8_t>(~kBoth);
        g &= static_cast<std::uint8_t>(~kBoth);
        return 1;
    }
    return 0;
}

// Acts only where this cell's own flag byte has the gate bit; the neighbour's byte is not
// consulted.
std::int32_t CNavigationGrid::SetGateLinkOpen(std::uint32_t x, std::uint32_t z, std::uint32_t side, std::int32_t open) {
    return ChangeLink(x, z, side, open, true);
}

std::int32_t CNavigationGrid::SetLinkOpen(std::uint32_t x, std::uint32_t z, std::uint32_t side, std::int32_t open) {
    return ChangeLink(x, z, side, open, false);
}

// Changes travel from the neighbour into this cell only: entering here pairs with leaving there,
// and the bits for the way back stay as they were. The change is counted and 1 returned even if
// the bits already had the requested value.
std::int32_t CNavigationGrid::SetOneWayLink(std::uint32_t x, std::uint32_t z, std::uint32_t side, std::int32_t open) {
    const LinkFlagPair link = FindLinkFlags(x, z, side);
    if (link.own == nullptr) return 0;
    std::uint8_t& f = *link.own;
    std::uint8_t& g = *link.back;
    ++dirtyCount;
    if (open != 0) {
        f |= SNavLinkFlags::kEnter;
        g |= SNavLinkFlags::kLeave;
    } else {
        f &= static_cast<std::uint8_t>(~SNavLinkFlags::kEnter);
        g &= static_cast<std::uint8_t>(~SNavLinkFlags::kLeave);
    }
    SetEdgeWalls(x, z, side, open == 0);
    return 1;
}

std::int32_t CNavigationGrid::SetLayer1Passage(std::uint32_t x, std::uint32_t z, std::uint32_t side, std::int32_t on) {
    const LinkFlagPair link = FindLinkFlags(x, z, side);
    if (link.own == nullptr) return 0;
    std::uint8_t& f = *link.own;
    std::uint8_t& g = *link.back;
    // Counted even when the bit already matches, so a repeated call still makes the tables stale.
    // IsLinkPassable honours this passage for layer 1 alone, whatever the leave bit or block count
    // says.
    ++dirtyCount;
    if (on != 0) {
        f |= SNavLinkFlags::kLayer1;
        g |= SNavLinkFlags::kLayer1;
        return 1;
    }
    f &= static_cast<std::uint8_t>(~SNavLinkFlags::kLayer1);
    g &= static_cast<std::uint8_t>(~SNavLinkFlags::kLayer1);
    return 0;
}

// Writes to the shared field grid although the method is const. Only this cell's border sub-cells
// change, not those of the neighbour.
void CNavigationGrid::SetEdgeWalls(std::uint32_t x, std::uint32_t z, std::uint32_t side, bool closed) const {
    constexpr std::uint32_t kWallByte = 4;
    const FieldGrid& grid = *GetFieldGrid();
    // Each side has its own bit, two apart: sides 0 to 3 give 1, 4, 16 and 64.
    const auto bit = static_cast<std::uint8_t>(1u << (side * 2));
    const std::int64_t column = std::int64_t{x} * kSubCellsPerCell;
    const std::int64_t row = std::int64_t{z} * kSubCellsPerCell;
    for (std::int64_t k = 0; k < kSubCellsPerCell; ++k) {
        // Both coordinates advance with k, then the side pins one of them, leaving a straight
        // strip. With five sub-cells per cell, side 0 of cell (2, 1) covers column 14, rows 5 to
        // 9.
        std::int64_t c = column + k;
        std::int64_t r = row + k;
        if (side == 0 || side == 2) c = column + (side == 0 ? kSubCellsPerCell - 1 : 0);
        if (side == 1 || side == 3) r = row + (side == 3 ? kSubCellsPerCell - 1 : 0);
        // A wall outside the grid has no cell to go to: it is dropped rather than written over cell 0.
        std::uint8_t* cell = FieldCellAt(grid, c, r);
        if (cell == nullptr) continue;
        if (closed)
            cell[kWallByte] |= bit;
        else
            cell[kWallByte] &= static_cast<std::uint8_t>(~bit);
    }
}

// Collects the usable sub-cells, then draws one at random. On a 0 result the outputs still hold
// the cell's first sub-cell, which has not been found usable.
std::int32_t CNavigationGrid::PickFreeSubCell(std::uint32_t x, std::uint32_t z, std::int32_t* column,
                                              std::int32_t* row) const {
    constexpr std::uint32_t kFlagByte = 1;
    constexpr std::uint8_t kNoPlacement = 4;
    const std::int32_t baseColumn = static_cast<std::int32_t>(x) * kSubCellsPerCell;
    const std::int32_t baseRow = static_cast<std::int32_t>(z) * kSubCellsPerCell;
    *column = baseColumn;
    *row = baseRow;
    const NavCell* cell = GetCellAt(x, z);
    if (cell == nullptr) return 0;
    const FieldGrid& grid = *GetFieldGrid();
    std::uint8_t candidates[kSubCellsPerCell * kSubCellsPerCell][2];
    std::int32_t count = 0;
    for (std::int32_t i = 0; i < kSubCellsPerCell; ++i) {
        for (std::int32_t j = 0; j < kSubCellsPerCell; ++j) {
            // The record holds one mask byte per sub-cell row, with one bit per column: column 3
            // of row 1 is bit 8 of the second byte.
            if ((cell->record[SNavCellRecordLayout::kBlockedMaskOffset + j] & (1u << i)) != 0) continue;
            const std::uint8_t* field = FieldCellOrFirst(grid, baseColumn + i, baseRow + j);
            if (field == nullptr) continue;
            const std::uint8_t flags = field[kFlagByte];
            // A candidate needs the placement flag set and the no-placement bit clear.
            if ((flags & kNoPlacement) != 0 || (flags & FieldGrid::kPlacementFlag) == 0) continue;
            candidates[count][0] = static_cast<std::uint8_t>(i);
            candidates[count][1] = static_cast<std::uint8_t>(j);
            ++count;
        }
    }
    if (count == 0) return 0;
    // A single candidate is taken without drawing a random number.
    const std::int32_t pick = count == 1 ? 0 : RandomBelow(count);
    *column += candidates[pick][0];
    *row += candidates[pick][1];
    return 1;
}

// The caller's buffer must hold GetCellStateBytes() bytes, as no end is checked here. Route tables
// are left out because they can be rebuilt from this state.
std::uint8_t* CNavigationGrid::SaveCellState(std::uint8_t* out) const {
    if (out == nullptr) return nullptr;
    for (std::uint32_t i = 0; i < cellCount; ++i) {
        const NavCell& cell = cells[i];
        std::memcpy(out, cell.stateBytes, sizeof(cell.stateBytes));
        // The offsets follow from the field sizes: 4 state bytes, 8 link flags from 4 and 8 block
        // counts from 12 make 20. LoadCellState uses the same layout.
        std::memcpy(out + 4, cell.linkFlags, sizeof(cell.linkFlags));
        std::memcpy(out + 12, cell.blockCounts, sizeof(cell.blockCounts));
        out += kCellStateBytes;
    }
    return out;
}

const std::uint8_t* CNavigationGrid::LoadCellState(const std::uint8_t* in, const std::uint8_t* end) {
    // The whole length is tested before the first write, so short input cannot leave some cells
    // restored and others not.
    if (in == nullptr || end < in || static_cast<std::uint64_t>(end - in) < GetCellStateBytes()) return nullptr;
    for (std::uint32_t i = 0; i < cellCount; ++i) {
        NavCell& cell = cells[i];
        std::memcpy(cell.stateBytes, in, sizeof(cell.stateBytes));
        std::memcpy(cell.linkFlags, in + 4, sizeof(cell.linkFlags));
        std::memcpy(cell.blockCounts, in + 12, sizeof(cell.blockCounts));
        in += kCellStateBytes;
    }
    // Rows are rebuilt after all cells are restored, because a route may cross cells later in the
    // order. Clearing the counters then drops any sliced rebuild that was pending for the old
    // state.
    for (std::uint32_t s = 0; s < cellCount; ++s) RebuildRouteRow(0, s);
    for (std::uint32_t s = 0; s < cellCount; ++s) RebuildRouteRow(1, s);
    dirtyCount = 0;
    rebuildRow = kNoRebuild;
    return in;
}

std::uint16_t CNavigationGrid::GetAreaMask(std::uint32_t x, std::uint32_t z) const {
    if (areaMasks == nullptr || x >= width || z >= height) return 0;
    // Rows here are width entries long, not padded: with a width of 5, cell (2, 3) is entry 17.
    return areaMasks[z * width + x];
}
