// Chain lists from node tables, the chain length and velocity projections and the tridiagonal solve.
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "engine/scene/cloth_chain.h"
#include "engine/scene/model_data.h"

namespace {

using zuno::EClothChainDirection;
using zuno::S_CLOTH_CHAIN;
using zuno::S_CLOTH_NODE;
using zuno::S_TRIDIAGONAL_ROW;
using zuno::S_VECTOR4;

// Room for a few chains of a few links.
struct ChainBuffer {
    // The chain builder writes straight into these bytes and the tests read them back as chain
    // records, so they are aligned for four-float vectors and start cleared. The buffer has to
    // outlive every pointer taken from First.
    alignas(16) std::uint8_t bytes[4096] = {};
    S_CLOTH_CHAIN* First() { return reinterpret_cast<S_CLOTH_CHAIN*>(bytes); }
};

// Directions, stretch errors and couplings as the cloth object's link update fills them.
void FillLinks(S_CLOTH_CHAIN* chain, const S_VECTOR4* p) {
    auto* links = chain->Links();
    const std::uint32_t m = chain->LinkCount();
    for (std::uint32_t j = 0; j < m; ++j) {
        const S_VECTOR4& a = p[links[j].node];
        // In a closed chain the modulo leads the last link back to the first node: with three
        // nodes, link 2 runs from entry 2 to entry 0. In an open chain j + 1 stays below count, so
        // it changes nothing.
        const S_VECTOR4& b = p[links[(j + 1) % chain->count].node];
        S_VECTOR4 d = {b.x - a.x, b.y - a.y, b.z - a.z, b.w - a.w};
        const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        // There is no guard for a zero length, so the two nodes of a link must not coincide. All
        // four components are divided; the positions used here have w = 1, which leaves w = 0 in
        // the direction.
        links[j].direction = {d.x / length, d.y / length, d.z / length, d.w / length};
        // Positive means too long: nodes 1.5 apart with rest length 1 give 0.5.
        links[j].stretch = length - links[j].rest;
        // Links are filled in ascending order because each coupling reads the direction the
        // previous pass of the loop wrote. Link 0 has no predecessor and is paired with itself.
        const S_VECTOR4& u0 = links[j == 0 ? 0 : j - 1].direction;
        const S_VECTOR4& u1 = links[j].direction;
        // The negated cosine between neighbouring links: -1 where the chain runs straight on, 0 at
        // a right angle, 1 where it folds back on itself.
        links[j].coupling = -(u0.x * u1.x + u0.y * u1.y + u0.z * u1.z);
    }
}

float Distance(const S_VECTOR4& a, const S_VECTOR4& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// A straight column of count nodes 0 .. count - 1, rest length 1 each, nodes lying at stretch apart.
std::vector<S_CLOTH_NODE> Column(std::int32_t count, bool closed) {
    std::vector<S_CLOTH_NODE> nodes(count);
    for (std::int32_t i = 0; i < count; ++i) {
        // The four neighbour indices are row previous, row next, column previous and column next,
        // with -1 for none. The rest lengths follow in the same order, row then column, so a chain
        // built along the column uses the 1.
        nodes[i] = {-1, -1, i - 1, i + 1 < count ? i + 1 : (closed ? 0 : -1), 0.0f, 1.0f};
    }
    return nodes;
}

TEST(ClothChainTest, TwoNodeChainsShareOrTakeTheWholeError) {
    // The nodes lie 1.5 apart with rest length 1, an error of 0.5. With neither pinned each end
    // moves 0.25 inwards; with node 0 pinned, node 1 moves the whole 0.5 to x = 1.
    const struct {
        std::uint32_t pinned;
        float first;   // x of node 0 after the projection
        float second;  // x of node 1
    } cases[] = {{0, 0.25f, 1.25f}, {1, 0.0f, 1.0f}};
    for (const auto& c : cases) {
        const auto nodes = Column(2, false);
        const std::int32_t start = 0;
        ChainBuffer buffer;
        zuno::BuildClothChains(buffer.First(), 1, c.pinned, nodes.data(), 2, &start, EClothChainDirection::kColumn);
        std::vector<S_VECTOR4> p = {{0, 0, 0, 1}, {1.5f, 0, 0, 1}};
        // The projection works from the directions, stretches and couplings stored in the links,
        // so they must be filled from the same positions it is about to correct.
        FillLinks(buffer.First(), p.data());
        S_TRIDIAGONAL_ROW rows[2];
        zuno::ProjectChainLengths(buffer.First(), p.data(), rows, 1.0f);
        EXPECT_FLOAT_EQ(p[0].x, c.first) << c.pinned;
        EXPECT_FLOAT_EQ(p[1].x, c.second) << c.pinned;
    }
}

TEST(ClothChainTest, OpenChainReachesItsRestLengthsToFirstOrder) {
    const auto nodes = Column(5, false);
    const std::int32_t start = 0;
    ChainBuffer buffer;
    zuno::BuildClothChains(buffer.First(), 1, 1, nodes.data(), 5, &start, EClothChainDirection::kColumn);
    ASSERT_EQ(buffer.First()->flags, S_CLOTH_CHAIN::kFirstPinned);
    // The links measure 1.1, 1.2, 0.9 and 1.3, so the solve has to shorten some and lengthen
    // another at once. As the chain is straight, no link turns while it is corrected, and the
    // first-order result is exact up to rounding: the nodes land at -1, -2, -3 and -4.
    std::vector<S_VECTOR4> p = {{0, 0, 0, 1}, {0, -1.1f, 0, 1}, {0, -2.3f, 0, 1}, {0, -3.2f, 0, 1}, {0, -4.5f, 0, 1}};
    FillLinks(buffer.First(), p.data());
    S_TRIDIAGONAL_ROW rows[5];
    zuno::ProjectChainLengths(buffer.First(), p.data(), rows, 1.0f);
    EXPECT_EQ(p[0].y, 0.0f) << "the pinned node stays";
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(Distance(p[j], p[j + 1]), 1.0f, 1e-5f) << j;
}

TEST(ClothChainTest, VelocityPassLeavesNoRelativeVelocityAlongAnyLink) {
    const auto nodes = Column(4, false);
    const std::int32_t start = 0;
    ChainBuffer buffer;
    zuno::BuildClothChains(buffer.First(), 1, 1, nodes.data(), 4, &start, EClothChainDirection::kColumn);
    // The chain is bent so that the couplings differ from -1 and the links really interact in the
    // solve.
    std::vector<S_VECTOR4> p = {{0, 0, 0, 1}, {0.3f, -1, 0, 1}, {0.5f, -2, 0.2f, 1}, {0.4f, -3, 0.5f, 1}};
    FillLinks(buffer.First(), p.data());
    // Link 0 starts with a relative velocity of about -1.63 along its direction. Node 0 is pinned
    // and begins at rest, so the other nodes have to take up the whole correction.
    std::vector<S_VECTOR4> v = {{0, 0, 0, 0}, {1, 2, 3, 0}, {-2, 1, 0, 0}, {0.5f, -4, 1, 0}};
    S_TRIDIAGONAL_ROW rows[4];
    zuno::ProjectChainVelocities(buffer.First(), v.data(), rows);
    EXPECT_EQ(v[0].x, 0.0f);
    EXPECT_EQ(v[0].y, 0.0f);
    for (std::uint32_t j = 0; j < 3; ++j) {
        const S_VECTOR4& u = buffer.First()->Links()[j].direction;
        // Only the part of the relative velocity along the link has to vanish; motion across it,
        // which swings the chain, is not checked.
        const float along = (v[j + 1].x - v[j].x) * u.x + (v[j + 1].y - v[j].y) * u.y + (v[j + 1].z - v[j].z) * u.z;
        EXPECT_NEAR(along, 0.0f, 1e-5f) << j;
    }
}

TEST(ClothChainTest, ClosedLoopRelaxesHalfKPerLinkAndSkipsTheVelocityPass) {
    // A triangle loop 0 -> 1 -> 2 -> 0; only link 0 is stretched, by 0.5, along x.
    std::vector<S_CLOTH_NODE> nodes = {{-1, -1, 2, 1, 0, 1.5f}, {-1, -1, 0, 2, 0, 1.0f}, {-1, -1, 1, 0, 0, 1.0f}};
    const std::int32_t start = 0;
    ChainBuffer buffer;
    zuno::BuildClothChains(buffer.First(), 1, 1, nodes.data(), 3, &start, EClothChainDirection::kColumn);
    S_CLOTH_CHAIN* chain = buffer.First();
    ASSERT_EQ(chain->count, 3u);
    // Behind the last node of a loop comes node 0 again, so pinning node 0 sets the flag for both
    // ends.
    EXPECT_EQ(chain->flags, S_CLOTH_CHAIN::kFirstPinned | S_CLOTH_CHAIN::kAfterLastPinned | S_CLOTH_CHAIN::kClosed);
    std::vector<S_VECTOR4> p = {{0, 0, 0, 1}, {2, 0, 0, 1}, {1, 1, 0, 1}};
    auto* links = chain->Links();
    for (int j = 0; j < 3; ++j) links[j].direction = {1, 0, 0, 0};
    // The other two links keep a stretch of 0 and so contribute nothing. With a factor of 0.4,
    // each end of link 0 moves 0.5 * 0.4 * 0.5 = 0.1 towards the other.
    links[0].stretch = 0.5f;
    S_TRIDIAGONAL_ROW rows[3];
    zuno::ProjectChainLengths(chain, p.data(), rows, 0.4f);
    EXPECT_FLOAT_EQ(p[0].x, 0.1f) << "pinned flags are not consulted in a loop";
    EXPECT_FLOAT_EQ(p[1].x, 1.9f);
    // The ends of link 0 approach each other at 2 along x, which the velocity pass would remove
    // from an open chain. Unchanged values therefore show that the loop was skipped.
    std::vector<S_VECTOR4> v = {{1, 0, 0, 0}, {-1, 0, 0, 0}, {0, 0, 0, 0}};
    zuno::ProjectChainVelocities(chain, v.data(), rows);
    EXPECT_EQ(v[0].x, 1.0f);
    EXPECT_EQ(v[1].x, -1.0f);
}

TEST(ClothChainTest, MeasureSizesChainsAndRefusesBadTables) {
    // A 2 x 3 grid: columns 0-2-4 and 1-3-5, rows 0-1, 2-3, 4-5.
    std::vector<S_CLOTH_NODE> grid(6);
    for (std::int32_t i = 0; i < 6; ++i) {
        const std::int32_t col = i % 2;
        grid[i] = {col == 1 ? i - 1 : -1, col == 0 ? i + 1 : -1, i >= 2 ? i - 2 : -1, i + 2 < 6 ? i + 2 : -1, 1, 1};
    }
    // The two column starts come first, then the three row starts, matching the counts put into
    // header[3] and header[4].
    std::vector<std::int32_t> starts = {0, 1, 0, 2, 4};
    zuno::S_CLOTH_OBJECT_RECORD record = {};
    record.header[1] = 6;
    record.header[3] = 2;
    record.header[4] = 3;
    record.arrays[1] = grid.data();
    record.arrays[3] = starts.data();
    std::uint32_t longest = 0;
    // Two columns of three nodes and three rows of two make 5 chains with 12 node entries, 40 +
    // 384 = 424 bytes.
    EXPECT_EQ(zuno::MeasureClothChains(record, &longest), 5 * 8 + 12 * 32);
    EXPECT_EQ(longest, 3 * sizeof(S_TRIDIAGONAL_ROW));

    struct Fault {
        const char* what;
        std::int32_t node;
        std::int32_t columnNext;
        std::int32_t start;
    };
    // Valid indices are 0 to 5, so 6 is the first one outside. In the second case the walk goes 0,
    // 2, 4, 2, 4 and never meets its start again, so comparing with the start alone would not end
    // it. The third leaves node 0's next at its proper value of 2, so that the start is the only
    // fault.
    const Fault faults[] = {{"neighbour outside the table", 2, 6, 0},
                            {"a walk that cycles without its start", 4, 2, 0},
                            {"a start outside the table", 0, 2, 9}};
    for (const Fault& f : faults) {
        // Each fault goes into fresh copies so that they do not add up. The record points into
        // these locals and is valid only until the end of the pass.
        auto nodes = grid;
        auto chainStarts = starts;
        nodes[f.node].columnNext = f.columnNext;
        chainStarts[0] = f.start;
        record.arrays[1] = nodes.data();
        record.arrays[3] = chainStarts.data();
        EXPECT_EQ(zuno::MeasureClothChains(record, &longest), -1) << f.what;
    }
}

TEST(ClothChainTest, TridiagonalSolveMatchesADenseSolve) {
    std::mt19937 random(79);
    std::uniform_real_distribution<float> offDiagonal(-1.0f, 1.0f);
    std::uniform_real_distribution<float> value(-10.0f, 10.0f);
    for (int trial = 0; trial < 50; ++trial) {
        // Sizes cycle through 1 to 12, which includes the single row with no off-diagonal entries.
        const std::uint32_t n = 1 + trial % 12;
        std::vector<S_TRIDIAGONAL_ROW> rows(n);
        std::vector<std::vector<double>> dense(n, std::vector<double>(n + 1, 0.0));
        for (std::uint32_t i = 0; i < n; ++i) {
            rows[i] = {i > 0 ? offDiagonal(random) : 0.0f, 0.0f, i + 1 < n ? offDiagonal(random) : 0.0f, value(random)};
            // The diagonal exceeds the sum of the off-diagonal sizes by 2.5, so elimination
            // without row swaps cannot meet a pivot near zero and the solver has to succeed.
            rows[i].b = 2.5f + std::fabs(rows[i].a) + std::fabs(rows[i].c);
            if (i > 0) dense[i][i - 1] = rows[i].a;
            dense[i][i] = rows[i].b;
            if (i + 1 < n) dense[i][i + 1] = rows[i].c;
            dense[i][n] = rows[i].d;
        }
        // Gauss-Jordan with partial pivoting in double.
        for (std::uint32_t c = 0; c < n; ++c) {
            std::uint32_t best = c;
            for (std::uint32_t r = c + 1; r < n; ++r)
                if (std::fabs(dense[r][c]) > std::fabs(dense[best][c])) best = r;
            std::swap(dense[c], dense[best]);
            for (std::uint32_t r = 0; r < n; ++r) {
                if (r == c) continue;
                const double f = dense[r][c] / dense[c][c];
                // Columns left of c are already zero in the pivot row, so the update can begin at
                // c. It also clears the rows above, leaving a diagonal matrix with the right side
                // in column n.
                for (std::uint32_t k = c; k <= n; ++k) dense[r][k] -= f * dense[c][k];
            }
        }
        // The solver leaves the solution in d, which is why the dense copy was taken beforehand.
        ASSERT_TRUE(zuno::SolveTridiagonal(rows.data(), n));
        for (std::uint32_t i = 0; i < n; ++i) EXPECT_NEAR(rows[i].d, dense[i][n] / dense[i][i], 1e-4) << trial;
    }
}

TEST(ClothChainTest, NearZeroPivotLeavesTheChainAlone) {
    // Both rows read x + y = 1. Eliminating the first leaves a second pivot of 1 - 1 * 1 = 0.
    S_TRIDIAGONAL_ROW rows[2] = {{0, 1, 1, 1}, {1, 1, 0, 1}};
    EXPECT_FALSE(zuno::SolveTridiagonal(rows, 2));
    // A three-node chain folded back on itself (couplings of 1 with pinned ends) is not moved.
    std::vector<S_CLOTH_NODE> nodes = Column(3, false);
    const std::int32_t start = 0;
    ChainBuffer buffer;
    zuno::BuildClothChains(buffer.First(), 1, 1, nodes.data(), 3, &start, EClothChainDirection::kColumn);
    S_CLOTH_CHAIN* chain = buffer.First();
    auto* links = chain->Links();
    // The links are written by hand to match the positions below: out to x = 1.5 and back to 0,
    // each 0.5 too long.
    links[0] = {{1, 0, 0, 0}, 0.5f, 1.0f, -1.0f, 0};
    links[1] = {{-1, 0, 0, 0}, 0.5f, 1.0f, 1.0f, 1};
    // The builder was told of one pinned node, so the far end is pinned here. Both links then make
    // the same demand on the only free node, and the system has no unique solution.
    chain->flags |= S_CLOTH_CHAIN::kAfterLastPinned;
    std::vector<S_VECTOR4> p = {{0, 0, 0, 1}, {1.5f, 0, 0, 1}, {0, 0, 0, 1}};
    S_TRIDIAGONAL_ROW work[3];
    zuno::ProjectChainLengths(chain, p.data(), work, 1.0f);
    EXPECT_EQ(p[1].x, 1.5f);
}

}  // namespace
