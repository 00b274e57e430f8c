// The cell route tables' entries and the cursor that walks an entry's first steps.
#pragma once

#include <cstdint>

class CNavigationGrid;
struct NavCell;

// Bit d (1..8) of firstStepMask: some cheapest route starts with a step in direction d; bit 0 alone: the
// entry of a cell to itself. The empty entry {0, 0xFFFF} is no route; a cost of 4096 or more crosses a
// closed gate and counts as blocked.
struct RouteEntry {
    static constexpr std::uint16_t kNoCost = 0xFFFF;
    static constexpr std::uint16_t kBlockedCost = 4096;
    // Costs saturate here, so that a route through many closed gates still reads as blocked.
    static constexpr std::uint16_t kMaxCost = 0xFFFE;

    std::uint16_t firstStepMask;
    std::uint16_t cost;
};

struct NavCellCoord {
    std::int32_t x;
    std::int32_t z;
};

bool CellEquals(NavCellCoord a, NavCellCoord b);

// A route-table lookup; a null cell is looked up from its coordinates.
struct RouteQuery {
    std::int8_t layer;
    std::int8_t fromX;
    std::int8_t fromZ;
    std::int8_t toX;
    std::int8_t toZ;
    const NavCell* fromCell;
    const NavCell* toCell;
};

// Walks the set bits of a first-step mask from a start bit upwards; past the last, direction is 11.
struct RouteStepCursor {
    static constexpr std::int8_t kEnd = 11;

    void Start(const CNavigationGrid* owner, const NavCell* at, std::uint16_t steps, std::int32_t routeLayer);
    // Moves to the lowest set bit at or above `from`.
    void Seek(std::int32_t from);
    void Next() { Seek(direction + 1); }
    // Whether the cursor's cell may be left in its direction for its layer.
    bool IsPassable() const;

    const CNavigationGrid* grid;
    const NavCell* cell;
    std::uint16_t mask;
    std::int8_t direction;
    std::int8_t layer;
};

// Relative positions inside a 3 x 3 block of cells: 0 the centre, 1..8 the neighbour in that direction,
// 9 and 10 none; kOutsideBlock past the block.
inline constexpr std::uint8_t kOutsideBlock = 11;
inline constexpr std::uint32_t kRelativePositions = 11;
// The relative position reached from r by a step in direction d.
std::uint8_t ComposeRelative(std::uint32_t r, std::uint32_t d);
// The relative position of a cell offset (dx, dz), both within -1..1.
std::uint8_t RelativeOf(std::int32_t dx, std::int32_t dz);
