/*
 * Turns linked cloth nodes into packed chain records and corrects node positions or velocities
 * along them. MeasureClothChains checks the tables and sizes both buffers, BuildClothChains then
 * writes the chains, and the two Project functions work on one chain at a time. Building leaves
 * each link's direction, stretch and coupling at zero, so these must be filled before projecting.
 * Longer open chains go through SolveChain and ApplyMultipliers, pairs have a closed form, and
 * closed chains never reach the tridiagonal solver.
 */
#include "engine/scene/cloth_chain.h"

#include <cmath>

#include "engine/scene/model_data.h"

namespace zuno {

namespace {

std::int32_t NextIndex(const S_CLOTH_NODE& node, EClothChainDirection direction) {
    return direction == EClothChainDirection::kColumn ? node.columnNext : node.rowNext;
}

bool Pinned(std::int32_t index, std::uint32_t pinnedCount) {
    // Unsigned on purpose: -1 (none) is never pinned.
    return static_cast<std::uint32_t>(index) < pinnedCount;
}

// Nodes of one walk from start; -1 when it leaves the table or runs past nodeCount nodes without ending.
std::int64_t WalkLength(const S_CLOTH_NODE* nodes, std::uint32_t nodeCount, std::int32_t start,
                        EClothChainDirection direction) {
    // A negative start is a valid empty chain, not an error.
    if (start < 0) return 0;
    std::int64_t length = 0;
    std::int32_t i = start;
    do {
        // The length test catches a walk trapped in a cycle that bypasses start. A loop through
        // all nodeCount nodes still passes, because the loop condition ends it on returning to
        // start.
        if (static_cast<std::uint32_t>(i) >= nodeCount || length == nodeCount) return -1;
        ++length;
        i = NextIndex(nodes[i], direction);
    } while (i >= 0 && i != start);
    return length;
}

void AddScaled(S_VECTOR4* p, const S_VECTOR4& u, float s) {
    p->x += u.x * s;
    p->y += u.y * s;
    p->z += u.z * s;
    p->w += u.w * s;
}

// Fills the chain's rows with the given right-hand sides and solves; false when the solve fails.
template <class Rhs>
bool SolveChain(const S_CLOTH_CHAIN* chain, S_TRIDIAGONAL_ROW* rows, Rhs rhs) {
    const S_CLOTH_CHAIN_LINK* links = chain->Links();
    const std::uint32_t m = chain->count - 1;
    for (std::uint32_t j = 0; j < m; ++j) {
        // Moving both ends of link j by its multiplier shortens it by twice that amount, hence the
        // 2; the couplings carry the pull of the neighbouring links. A straight free chain of
        // three nodes with stretches 0.3 and 0 has couplings of -1 and solves to 0.2 and 0.1.
        rows[j] = {j == 0 ? 0.0f : links[j].coupling, 2.0f, j + 1 < m ? links[j + 1].coupling : 0.0f, rhs(j)};
    }
    // With a fixed end only the other node contributes to the link's change, so the diagonal drops
    // to 1. ApplyMultipliers must skip the same nodes, or the solution no longer fits.
    if ((chain->flags & S_CLOTH_CHAIN::kFirstPinned) != 0) rows[0].b = 1.0f;
    if ((chain->flags & S_CLOTH_CHAIN::kAfterLastPinned) != 0) rows[m - 1].b = 1.0f;
    return SolveTridiagonal(rows, m);
}

// Applies the multipliers of an open chain (rows[j].d) to its nodes.
void ApplyMultipliers(const S_CLOTH_CHAIN* chain, S_VECTOR4* values, const S_TRIDIAGONAL_ROW* rows) {
    const S_CLOTH_CHAIN_LINK* links = chain->Links();
    const std::uint32_t m = chain->count - 1;
    if ((chain->flags & S_CLOTH_CHAIN::kFirstPinned) == 0) AddScaled(&values[links[0].node], links[0].direction, rows[0].d);
    // An inner node is pulled forward by its own link and back by the previous one. With
    // multipliers 0.2 and 0.1 on a straight chain, the nodes move by 0.2, -0.1 and -0.1: link 0
    // loses 0.3 and link 1 keeps its length.
    for (std::uint32_t j = 1; j < m; ++j) {
        S_VECTOR4* p = &values[links[j].node];
        AddScaled(p, links[j].direction, rows[j].d);
        AddScaled(p, links[j - 1].direction, -rows[j - 1].d);
    }
    if ((chain->flags & S_CLOTH_CHAIN::kAfterLastPinned) == 0)
        AddScaled(&values[links[m].node], links[m - 1].direction, -rows[m - 1].d);
}

// The two-node chain: lambda spread over the free ends.
void ProjectPair(const S_CLOTH_CHAIN* chain, S_VECTOR4* values, float lambda) {
    const S_CLOTH_CHAIN_LINK* links = chain->Links();
    const S_VECTOR4& u = links[0].direction;
    if ((chain->flags & S_CLOTH_CHAIN::kFirstPinned) != 0) {
        AddScaled(&values[links[1].node], u, -lambda);
    } else if ((chain->flags & S_CLOTH_CHAIN::kAfterLastPinned) == 0) {
        // Each free end takes half: a stretch of 0.2 moves both by 0.1 towards each other.
        AddScaled(&values[links[0].node], u, lambda * 0.5f);
        AddScaled(&values[links[1].node], u, -lambda * 0.5f);
    } else {
        AddScaled(&values[links[0].node], u, lambda);
    }
}

}  // namespace

std::int64_t MeasureClothChains(const S_CLOTH_OBJECT_RECORD& record, std::uint32_t* longest) {
    const std::uint32_t nodeCount = record.header[1];
    const auto* nodes = static_cast<const S_CLOTH_NODE*>(record.arrays[1]);
    const auto* starts = static_cast<const std::int32_t*>(record.arrays[3]);
    const std::uint64_t columns = record.header[3];
    const std::uint64_t total = columns + record.header[4];
    std::int64_t bytes = 0;
    std::int64_t most = 0;
    for (std::uint64_t c = 0; c < total; ++c) {
        const auto direction = c < columns ? EClothChainDirection::kColumn : EClothChainDirection::kRow;
        const std::int64_t length = WalkLength(nodes, nodeCount, starts[c], direction);
        if (length < 0) return -1;
        // A three-node chain takes 8 + 3 * 32 = 104 bytes; an empty one still takes its 8-byte
        // header.
        bytes += static_cast<std::int64_t>(sizeof(S_CLOTH_CHAIN)) + length * sizeof(S_CLOTH_CHAIN_LINK);
        if (length > most) most = length;
    }
    *longest = static_cast<std::uint32_t>(most * sizeof(S_TRIDIAGONAL_ROW));
    return bytes;
}

S_CLOTH_CHAIN* BuildClothChains(S_CLOTH_CHAIN* out, std::uint32_t chainCount, std::uint32_t pinnedCount,
                                const S_CLOTH_NODE* nodes, std::uint32_t nodeCount, const std::int32_t* starts,
                                EClothChainDirection direction) {
    for (std::uint32_t c = 0; c < chainCount; ++c) {
        const std::int32_t start = starts[c];
        std::uint32_t flags = Pinned(start, pinnedCount) ? S_CLOTH_CHAIN::kFirstPinned : 0;
        std::uint32_t count = 0;
        std::int32_t i = start;
        S_CLOTH_CHAIN_LINK* links = out->Links();
        while (i >= 0 && static_cast<std::uint32_t>(i) < nodeCount && count < nodeCount) {
            const S_CLOTH_NODE& node = nodes[i];
            links[count] = {};
            links[count].node = static_cast<std::uint32_t>(i);
            links[count].rest = direction == EClothChainDirection::kColumn ? node.columnRest : node.rowRest;
            ++count;
            i = NextIndex(node, direction);
            if (i == start) {
                flags |= S_CLOTH_CHAIN::kClosed;
                break;
            }
        }
        if (Pinned(i, pinnedCount)) flags |= S_CLOTH_CHAIN::kAfterLastPinned;
        // Next() finds the following chain from count, so count must be stored before advancing.
        out->count = count;
        out->flags = flags;
        out = out->Next();
    }
    return out;
}

void ProjectChainLengths(const S_CLOTH_CHAIN* chain, S_VECTOR4* positions, S_TRIDIAGONAL_ROW* rows, float k) {
    const std::uint32_t n = chain->count;
    const S_CLOTH_CHAIN_LINK* links = chain->Links();
    if ((chain->flags & S_CLOTH_CHAIN::kClosed) != 0) {
        for (std::uint32_t j = 0; j < n; ++j) {
            const float lambda = links[j].stretch * k * 0.5f;
            AddScaled(&positions[links[j].node], links[j].direction, lambda);
            // The modulo joins the last link back to the first node.
            AddScaled(&positions[links[(j + 1) % n].node], links[j].direction, -lambda);
        }
        return;
    }
    // Below two nodes there is no link, and an empty chain would make count - 1 wrap around in
    // SolveChain.
    if (n < 2) return;
    if (n == 2) {
        ProjectPair(chain, positions, links[0].stretch);
        return;
    }
    if (SolveChain(chain, rows, [&](std::uint32_t j) { return links[j].stretch; }))
        ApplyMultipliers(chain, positions, rows);
}

void ProjectChainVelocities(const S_CLOTH_CHAIN* chain, S_VECTOR4* velocities, S_TRIDIAGONAL_ROW* rows) {
    const std::uint32_t n = chain->count;
    if ((chain->flags & S_CLOTH_CHAIN::kClosed) != 0 || n < 2) return;
    const S_CLOTH_CHAIN_LINK* links = chain->Links();
    // SolveChain evaluates this for every link before ApplyMultipliers changes a velocity, so all
    // right-hand sides come from the same state.
    const auto relative = [&](std::uint32_t j) {
        const S_VECTOR4& a = velocities[links[j].node];
        const S_VECTOR4& b = velocities[links[j + 1].node];
        const S_VECTOR4& u = links[j].direction;
        return (b.x - a.x) * u.x + (b.y - a.y) * u.y + (b.z - a.z) * u.z;
    };
    if (n == 2) {
        ProjectPair(chain, velocities, relative(0));
        return;
    }
    if (SolveChain(chain, rows, relative)) ApplyMultipliers(chain, velocities, rows);
}

bool SolveTridiagonal(S_TRIDIAGONAL_ROW* rows, std::uint32_t count) {
    if (count == 0) return true;
    constexpr float kSmallPivot = 1e-6f;
    if (std::fabs(rows[0].b) < kSmallPivot) return false;
    rows[0].c /= rows[0].b;
    rows[0].d /= rows[0].b;
    for (std::uint32_t i = 1; i < count; ++i) {
        const float pivot = rows[i].b - rows[i].a * rows[i - 1].c;
        // Written as a negated comparison so that a NaN pivot fails too.
        if (!(std::fabs(pivot) >= kSmallPivot)) return false;
        const float w = 1.0f / pivot;
        rows[i].c *= w;
        rows[i].d = (rows[i].d - rows[i].a * rows[i - 1].d) * w;
    }
    // Back substitution runs from the second-last row up; the decrement inside the condition keeps
    // the unsigned index from wrapping within the body.
    for (std::uint32_t i = count - 1; i-- > 0;) rows[i].d -= rows[i].c * rows[i + 1].d;
    return true;
}

}  // namespace zuno
