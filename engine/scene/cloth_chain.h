// The row and column chains of a cloth grid and their solvers: each open chain's link lengths (and the
// relative velocities along its links) are projected in one tridiagonal solve per chain; closed loops are
// relaxed link by link. Chains and work rows live in the caller's arena frames; nothing here allocates.
#pragma once

#include <cstdint>

#include "math/math_types.h"

namespace zuno {

struct S_CLOTH_OBJECT_RECORD;

// A cloth node's neighbours (-1 for none) and the rest lengths of its links to the next row and column
// nodes, as the cloth records store them; the four indices are also the node's normal neighbours.
struct S_CLOTH_NODE {
    std::int32_t rowPrevious;
    std::int32_t rowNext;
    std::int32_t columnPrevious;
    std::int32_t columnNext;
    float rowRest;
    float columnRest;
};
static_assert(sizeof(S_CLOTH_NODE) == 24);

struct S_CLOTH_CHAIN_LINK {
    S_VECTOR4 direction;  // unit towards the next node; w the normalised w difference
    float stretch;        // current length - rest length
    float rest;
    float coupling;  // -(previous link's direction . this one's)
    std::uint32_t node;
};
static_assert(sizeof(S_CLOTH_CHAIN_LINK) == 32);

// One chain: the header and a link record per node; the next chain follows the last link.
struct S_CLOTH_CHAIN {
    static constexpr std::uint32_t kFirstPinned = 1;
    static constexpr std::uint32_t kAfterLastPinned = 2;
    static constexpr std::uint32_t kClosed = 4;

    std::uint32_t count;
    std::uint32_t flags;

    S_CLOTH_CHAIN_LINK* Links() { return reinterpret_cast<S_CLOTH_CHAIN_LINK*>(this + 1); }
    const S_CLOTH_CHAIN_LINK* Links() const { return reinterpret_cast<const S_CLOTH_CHAIN_LINK*>(this + 1); }
    S_CLOTH_CHAIN* Next() { return reinterpret_cast<S_CLOTH_CHAIN*>(Links() + count); }
    const S_CLOTH_CHAIN* Next() const { return reinterpret_cast<const S_CLOTH_CHAIN*>(Links() + count); }
    // Links between nodes: count for a closed loop, count - 1 for an open chain (0 for an empty one).
    std::uint32_t LinkCount() const {
        if ((flags & kClosed) != 0) return count;
        return count == 0 ? 0 : count - 1;
    }
};
static_assert(sizeof(S_CLOTH_CHAIN) == 8);

// Sub-diagonal a, diagonal b, super-diagonal c, right-hand side d (the solution after a solve).
struct S_TRIDIAGONAL_ROW {
    float a;
    float b;
    float c;
    float d;
};
static_assert(sizeof(S_TRIDIAGONAL_ROW) == 16);

enum class EClothChainDirection { kColumn, kRow };

// Bytes of the chain lists of the record's starts (columns W3, then rows W4), and the bytes of the work
// rows of its longest chain through longest. -1 when a start or a neighbour lies outside the node table, or
// when a walk neither ends nor returns to its start within the node count: such a record is refused.
std::int64_t MeasureClothChains(const S_CLOTH_OBJECT_RECORD& record, std::uint32_t* longest);

// One chain per start index, following next-in-column or next-in-row; answers the place after the last
// chain. Walks stop after nodeCount nodes; MeasureClothChains has refused the tables that would need it.
S_CLOTH_CHAIN* BuildClothChains(S_CLOTH_CHAIN* out, std::uint32_t chainCount, std::uint32_t pinnedCount,
                                const S_CLOTH_NODE* nodes, std::uint32_t nodeCount, const std::int32_t* starts,
                                EClothChainDirection direction);

// Moves positions so that every link of an open chain has its rest length (to first order); relaxes a
// closed loop by k / 2 per link in loop order. rows: one per chain node.
void ProjectChainLengths(const S_CLOTH_CHAIN* chain, S_VECTOR4* positions, S_TRIDIAGONAL_ROW* rows, float k);
// Removes every relative velocity along the links of an open chain; closed loops are left alone.
void ProjectChainVelocities(const S_CLOTH_CHAIN* chain, S_VECTOR4* velocities, S_TRIDIAGONAL_ROW* rows);

// Solves the system in place without pivoting; false, with the rows half-eliminated, when a pivot is
// within 1e-6 of zero (callers then leave their chain alone).
bool SolveTridiagonal(S_TRIDIAGONAL_ROW* rows, std::uint32_t count);

}  // namespace zuno
