// The stage quadtree's two hot paths over 400 units spread around the player as a battle spreads them:
// - a pass (centre on the player, file every unit) against a loop copying the same unit fields into a flat
//   array; the program also counts the allocations ten passes make (want none);
// - FindNodeForRect and the walk of a 1,000-unit rectangle against its floor: the two Morton codes of the
//   rectangle's corners and the reads of the same node lists, whose indices were listed beforehand.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/new_call_counter.h"
#include "bench/support/ratio_reporter.h"
#include "engine/core/memory_allocator.h"
#include "game/battle/stage_quadtree.h"
#include "game/unit/unit.h"

namespace {

// Builds one shared field of units, files them in the first half of a stage quadtree, and times
// that filing and a set of rectangle searches against plainer loops over the same data. The SField
// constructor does the whole setup, including a first pass and the node list of each query, and
// sets ready at its end. main checks ready, counts allocations around ten passes, then starts the
// benchmarks. The passes refile the same unmoved units around the same centre, which is what keeps
// the stored node lists valid.
constexpr std::int32_t kUnits = 400;
constexpr std::int32_t kCapacity = 478;
constexpr std::int32_t kQueries = 64;
constexpr float kQuerySide = 1000.0f;

struct SQuery {
    float x0, z0, x1, z1;
    // The nodes the walk reads, in its order.
    std::vector<std::int32_t> nodes;
};

// What the baseline copies of a unit: the fields an item takes.
struct SFlatUnit {
    zuno::S_VECTOR4 motion;
    float width;
    float radius;
    const CUnit* unit;
    std::int32_t lastHitId;
    float lastHitTime;
    std::int16_t actionRowTag;
    std::uint8_t side;
    std::uint8_t cameraTarget;
    float reach;
    std::uint8_t playerIndex;
    std::uint8_t rank;
    std::uint8_t defeated;
    std::uint8_t visible[2];
    float x;
    float z;
};

struct SField {
    static constexpr std::int64_t kHeapBytes = 4 << 20;

    // Declared before the heap and the quadtree so that it is destroyed after them; the heap is
    // set up over this buffer.
    std::unique_ptr<std::uint8_t[]> buffer{new std::uint8_t[kHeapBytes]};
    zuno::CMemoryAllocator heap;
    CStageQuadtree quadtree;
    std::unique_ptr<CUnit[]> units = std::make_unique<CUnit[]>(kUnits);
    std::vector<SFlatUnit> flat = std::vector<SFlatUnit>(kUnits);
    std::vector<SQuery> queries;
    // Stays false when the quadtree cannot be made or a query's node falls outside the node array;
    // main then stops with an error before any benchmark runs.
    bool ready = false;

    SField() {
        heap.Setup(buffer.get(), kHeapBytes, 64);
        if (quadtree.Init(&heap, kCapacity) == 0) return;
        // Units within 5,000 of the player at the origin, denser near it, of radius 30 to 80.
        std::mt19937 random(65);
        std::normal_distribution<float> spread(0.0f, 2000.0f);
        std::uniform_real_distribution<float> radius(30.0f, 80.0f);
        for (std::int32_t i = 0; i < kUnits; ++i) {
            CUnit& unit = units[i];
            // Unit 0 is the centre that Pass uses, so it is pinned to the origin. The clamp pulls
            // stragglers back to the edge: 6,200 becomes 5,000.
            const float x = i == 0 ? 0.0f : std::clamp(spread(random), -5000.0f, 5000.0f);
            const float z = i == 0 ? 0.0f : std::clamp(spread(random), -5000.0f, 5000.0f);
            unit.position = {x, 0.0f, z, 1.0f};
            unit.identity.radius = radius(random);
            unit.identity.width = unit.identity.radius;
            unit.identity.playerIndex = i < 2 ? static_cast<std::int16_t>(i) : 2;
            unit.status.side = static_cast<std::uint8_t>(i % 3);
            unit.hitMemoryIndex = static_cast<std::uint8_t>(i % 32);
        }
        // The grid must be centred before the queries are made, because their nodes are looked up
        // in this grid.
        Pass();
        const QuadtreeHalf& half = quadtree.halves[0];
        std::uniform_real_distribution<float> corner(-4000.0f, 4000.0f - kQuerySide);
        for (std::int32_t q = 0; q < kQueries; ++q) {
            SQuery query;
            query.x0 = corner(random);
            query.z0 = corner(random);
            query.x1 = query.x0 + kQuerySide;
            query.z1 = query.z0 + kQuerySide;
            const std::int32_t node =
                CStageQuadtree::FindNodeForRect(*half.grid, query.x0, query.z0, query.x1, query.z1);
            if (node >= half.grid->nodeCount) return;
            // The walk's nodes: the node, its ancestors, its descendants level by level.
            query.nodes.push_back(node);
            // The parent of node n is (n - 1) / 4, so node 27 adds 6, 1 and 0, while the root adds
            // nothing.
            for (std::int32_t up = node; up > 0;) query.nodes.push_back(up = (up - 1) / 4);
            // The children of n are 4n + 1 to 4n + 4, and applying this to both ends of a range
            // gives the next level: from node 1, 5 to 8, then 21 to 36. With 85 nodes the next
            // range, 85 to 148, fails the test and the loop ends.
            for (std::int32_t first = 4 * node + 1, last = 4 * node + 4; last < half.grid->nodeCount;
                 first = 4 * first + 1, last = 4 * last + 4)
                for (std::int32_t index = first; index <= last; ++index) query.nodes.push_back(index);
            queries.push_back(std::move(query));
        }
        ready = true;
    }
    ~SField() { quadtree.Release(); }

    void Pass() {
        QuadtreeHalf& half = quadtree.halves[0];
        // Unit 0 keeps its position after the constructor, so repeated passes centre the grid on
        // the same point.
        half.CentreOn(units[0].position);
        for (std::int32_t i = 0; i < kUnits; ++i) half.AddUnit(0.25f, &units[i], 0);
    }

    void CopyFlat() {
        for (std::int32_t i = 0; i < kUnits; ++i) {
            const CUnit& unit = units[i];
            SFlatUnit& out = flat[static_cast<std::size_t>(i)];
            std::memcpy(&out.motion, unit.moveWork0, sizeof(out.motion));
            out.width = unit.identity.width;
            out.radius = unit.identity.radius;
            out.unit = &unit;
            const CUnit::SHitMemory& newest = unit.hitMemory[unit.hitMemoryIndex % 32];
            out.lastHitId = newest.attackId;
            // The 0.25 matches the first argument that Pass gives AddUnit, so the two must change
            // together.
            out.lastHitTime = newest.interval - 0.25f;
            out.actionRowTag = unit.actionRowTag;
            out.side = unit.status.side;
            out.cameraTarget = 0;
            out.reach = unit.identity.radius;
            out.playerIndex = static_cast<std::uint8_t>(unit.identity.playerIndex);
            out.rank = unit.identity.rank;
            out.defeated = unit.IsDefeated() ? 1 : 0;
            out.visible[0] = unit.IsVisibleForPlayer(0) ? 1 : 0;
            out.visible[1] = unit.IsVisibleForPlayer(1) ? 1 : 0;
            out.x = unit.position.x;
            out.z = unit.position.z;
        }
    }
};

// The field is built on the first call and lives until the program exits. main calls this before
// it runs the benchmarks, so the setup is not timed.
SField& Field() {
    static SField field;
    return field;
}

void BM_QuadtreePass(benchmark::State& state) {
    SField& field = Field();
    for (auto _ : state) {
        field.Pass();
        // Makes the compiler assume that memory is read here, so the stores of the pass cannot be
        // dropped as unused.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kUnits);
}
BENCHMARK(BM_QuadtreePass)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

void BM_FlatCopy(benchmark::State& state) {
    SField& field = Field();
    for (auto _ : state) {
        field.CopyFlat();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kUnits);
}
BENCHMARK(BM_FlatCopy)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

void BM_FindAndWalk(benchmark::State& state) {
    SField& field = Field();
    const CQuadtreeGrid& grid = *field.quadtree.halves[0].grid;
    for (auto _ : state) {
        float reach = 0.0f;
        for (const SQuery& q : field.queries) {
            const std::int32_t node = CStageQuadtree::FindNodeForRect(grid, q.x0, q.z0, q.x1, q.z1);
            // Summing reach makes the walk read from the items it visits, and handing the sum to
            // DoNotOptimize keeps that work from being removed.
            CStageQuadtree::WalkEntries(grid, node,
                                        [&reach](const QuadtreeItem& item) { reach += item.reach; });
        }
        benchmark::DoNotOptimize(reach);
    }
    state.SetItemsProcessed(state.iterations() * kQueries);
}
BENCHMARK(BM_FindAndWalk)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

void BM_MortonCodesAndNodeReads(benchmark::State& state) {
    SField& field = Field();
    const CQuadtreeGrid& grid = *field.quadtree.halves[0].grid;
    for (auto _ : state) {
        float reach = 0.0f;
        for (const SQuery& q : field.queries) {
            // Nothing uses the codes, so DoNotOptimize keeps their computation in the timing. The
            // nodes come from the query's stored list, which leaves out the cost of working out
            // their indices.
            benchmark::DoNotOptimize(CStageQuadtree::MortonCode(grid, q.x0, q.z0));
            benchmark::DoNotOptimize(CStageQuadtree::MortonCode(grid, q.x1, q.z1));
            for (const std::int32_t node : q.nodes)
                for (const QuadtreeItem* item = grid.nodes[node]; item != nullptr; item = item->nodeNext)
                    reach += item->reach;
        }
        benchmark::DoNotOptimize(reach);
    }
    state.SetItemsProcessed(state.iterations() * kQueries);
}
BENCHMARK(BM_MortonCodesAndNodeReads)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    SField& field = Field();
    if (!field.ready) {
        std::fprintf(stderr, "the quadtree and its units could not be made\n");
        return 1;
    }
    // Ten passes, counted for allocations of either kind.
    const std::uint64_t engineBefore = zuno::CMemoryAllocator::CountAllocationsMade();
    // Both counters are running totals, read after the setup and before the benchmarks so that
    // neither adds to the count. If the engine total stays at 120 and the new calls go from 50 to
    // 52, the result is 2.
    const std::uint64_t newBefore = CountNewCalls();
    for (int pass = 0; pass < 10; ++pass) field.Pass();
    const std::uint64_t allocations =
        zuno::CMemoryAllocator::CountAllocationsMade() - engineBefore + (CountNewCalls() - newBefore);

    // The names must match the registered functions plus the repeats suffix that the library
    // appends, so a renamed benchmark must be renamed here too.
    RunAndPrintRatios(
        {{"quadtree pass filing 400 units / flat copy of their fields (want <= 2)",
          "BM_QuadtreePass/repeats:5", "BM_FlatCopy/repeats:5"},
         {"FindNodeForRect + walk of a 1,000-unit rectangle / Morton codes and node reads (want <= 1.5)",
          "BM_FindAndWalk/repeats:5", "BM_MortonCodesAndNodeReads/repeats:5"}});
    std::printf("quadtree pass: allocations over 10 passes (want <= 0): %llu\n",
                static_cast<unsigned long long>(allocations));
    benchmark::Shutdown();
    return 0;
}
