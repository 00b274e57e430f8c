// The free-cell search for units that appear during a battle: the ring map over the navigation grid's
// 2,500-unit cells, spread out from a point or an area ring by ring, and the open 500-unit field cell picked
// inside the chosen cell's 5 x 5 block. Every random choice draws from the game's generator, so a seeded
// battle places its units the same way each time. Main thread only.
#pragma once

#include <cstdint>

#include "math/math_types.h"

class CBattleArea;

// The process-wide ring map: 32 x 32 bytes, row-major by z (index x + 32z).
struct SRingMap {
    static constexpr std::int32_t kSide = 32;
    static constexpr std::uint8_t kNoCell = 255;
    // A reachable cell the spread has not reached yet; 0..127 are step distances from the seed.
    static constexpr std::uint8_t kUnreached = 128;
    static constexpr std::int32_t kLowX = 0;
    static constexpr std::int32_t kHighX = 1;
    static constexpr std::int32_t kLowZ = 2;
    static constexpr std::int32_t kHighZ = 3;

    // Built once per battle: kUnreached for a reachable cell, kNoCell for none.
    std::uint8_t cellTemplate[kSide * kSide];
    // A copy of the template that each search fills.
    std::uint8_t work[kSide * kSide];
    // Lowest and highest x, lowest and highest z the searches use.
    std::int32_t bounds[4];
};

SRingMap* GetRingMap();

// The 500-unit field cell (x, z); the grid's first cell for indices outside it. Null without field cells.
std::uint8_t* GetFieldCell(std::int32_t x, std::int32_t z);
// 1 when the cell's flag byte has a bit of the mask; outside the grid the first cell's flag byte is tested.
std::int32_t FieldCellHasFlags(std::uint8_t mask, std::int32_t x, std::int32_t z);

// Builds the template of reachable cells and sets the bounds to 0..28 on both axes; the battle start state
// calls it when it builds a new battle world.
void BuildRingTemplate();
// Fills the work map with step distances from one seed cell over rings 0..maxRing; a seed the template does
// not mark reachable leaves the map without distances. With `gate` set, gate links count as passable.
void BuildRingMapFromCell(std::int32_t cx, std::int32_t cz, std::int32_t maxRing, std::int32_t gate);
// Fills the work map from every cell of the area (distance 0) over rings 0..n + 4 around its centre cell.
void BuildRingMapFromArea(const CBattleArea& area, std::int32_t n, std::int32_t gate);
// 1 with a random work-map cell whose value is d, 0 when there is none.
std::int32_t PickRingCell(std::int32_t d, std::int32_t* cx, std::int32_t* cz);
// 1 with the centre of a random open field cell of the ring-map cell's 5 x 5 block in out (x, 0, z, 1.0);
// 0 when the block has none. Without a stage: 1, and out is left as it was.
std::int32_t TrySpawnInBlock(std::int32_t cx, std::int32_t cz, zuno::S_VECTOR4* out);
// 1 when the block of one of the area's cells has an open field cell, tried from a random one onwards.
std::int32_t TryAreaBlocks(const CBattleArea& area, zuno::S_VECTOR4* out);
// The search from an area (may be null): within n rings of it, farthest first, then the area's own blocks,
// then every area of the roster. 1 with the cell's centre in out, 0 when nothing is free.
std::int32_t FindFreeSpawnCell(const CBattleArea* area, std::int16_t n, zuno::S_VECTOR4* out,
                               std::int32_t gate);
// The search from a world position: cells n rings out first, down to the point's own cell, ten picks each.
// 0 at once for a point whose 2,500-unit cell lies outside the bounds.
std::int32_t FindFreeSpawnCellNearPoint(const zuno::S_VECTOR4& position, std::int16_t n, zuno::S_VECTOR4* out,
                                        std::int32_t gate);
