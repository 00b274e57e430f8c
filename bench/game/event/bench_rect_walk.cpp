// The map-object actions' cell rectangle walk over 64 x 64 cells holding 500 map objects that span 1 to 3
// cells each way, against one plain pass over the same cells' object lists. The program also counts the
// allocations a walk makes (want none).
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/new_call_counter.h"
#include "bench/support/ratio_reporter.h"
#include "engine/core/memory_allocator.h"
#include "game/event/event_action_gate.h"
#include "game/stage/map_object.h"
#include "game/stage/map_object_table.h"

namespace {

// Times two ways of reading one fixed grid of object lists and prints their ratio. One shared
// world is built on the first call to World, and both benchmarks read it through the same table,
// so they see identical lists. The program first makes one walk between two readings of the
// allocation counters, then runs the timed benchmarks, so nothing they allocate reaches the
// printed count.
constexpr std::uint32_t kCells = 64;
constexpr std::uint32_t kShift = 6;
constexpr std::uint32_t kObjects = 500;

// The table's arrays, built here as the stage's build would leave them: object k in the cells of its
// rectangle, each cell's ids from its start to the next cell's.
struct SWorld {
    std::vector<std::unique_ptr<CMapObject>> objects;
    // Position k holds object k, so the ids stored in the cells index this array directly. The
    // pointers stay good while objects grows, because each object has its own heap block.
    std::vector<CMapObject*> byIndex;
    std::vector<std::uint16_t> entries;
    std::vector<std::uint16_t*> starts;
    std::vector<std::uint8_t> visited = std::vector<std::uint8_t>(kObjects);
    CMapObjectTable table;

    SWorld() {
        std::vector<std::vector<std::uint16_t>> perCell(kCells * kCells);
        std::uint32_t seed = 12345;
        auto next = [&seed](std::uint32_t bound) {
            // A fixed seed and wrapping unsigned arithmetic give the same layout on each run. The
            // result comes from the upper 16 bits, as the low bits of such a generator repeat in
            // short cycles.
            seed = seed * 1103515245u + 12345u;
            return (seed >> 16) % bound;
        };
        for (std::uint32_t k = 0; k < kObjects; ++k) {
            objects.push_back(std::make_unique<CMapObject>(std::uint16_t{0}));
            objects.back()->type = static_cast<std::int32_t>(k % 4);
            byIndex.push_back(objects.back().get());
            // The corner lies in 0 to 60 and the far edge adds at most 2, so no rectangle passes
            // cell 62 and the grid needs no clipping. With x0 = 10, x1 = 12 and z0 = z1 = 5, the
            // object enters cells 330, 331 and 332.
            const std::uint32_t x0 = next(kCells - 3);
            const std::uint32_t z0 = next(kCells - 3);
            const std::uint32_t x1 = x0 + next(3);
            const std::uint32_t z1 = z0 + next(3);
            for (std::uint32_t z = z0; z <= z1; ++z)
                for (std::uint32_t x = x0; x <= x1; ++x) perCell[x + (z << kShift)].push_back(static_cast<std::uint16_t>(k));
        }
        for (const auto& cell : perCell) entries.insert(entries.end(), cell.begin(), cell.end());
        starts.resize(perCell.size() + 1);
        std::size_t at = 0;
        for (std::size_t c = 0; c < perCell.size(); ++c) {
            // Pointers into entries are taken only once it is complete, since a later insert could
            // move its storage. An empty cell gets the same start as the cell after it.
            starts[c] = entries.data() + at;
            at += perCell[c].size();
        }
        // The extra start past the last cell lets cell 4095 find its end in the same way as the
        // others.
        starts.back() = entries.data() + at;
        table.objects = table.objectsByIndex = byIndex.data();
        table.objectCount = table.instanceCount = static_cast<std::uint16_t>(kObjects);
        table.fineCellStart = starts.data();
        table.fineShift = kShift;
        table.fineCellCount = kCells << kShift;
        table.gridWidth = table.gridHeight = kCells;
        table.gateVisited = visited.data();
    }
    ~SWorld() {
        // The vectors own these arrays. The table, declared last, is destroyed before them and
        // must no longer point at them by then.
        table.objects = table.objectsByIndex = nullptr;
        table.fineCellStart = nullptr;
        table.gateVisited = nullptr;
    }
};

SWorld& World() {
    static SWorld world;
    return world;
}

// The walk's work on each object: a type filter and a counter.
class CCountingVisitor final : public IMapObjectRectVisitor {
public:
    // Types run 0 to 3 in turn, so 375 of the 500 objects pass.
    bool Passes(const CMapObject& object) const override { return object.type != 3; }
    void Visit(CMapObject& /*object*/) override { ++visited; }
    std::uint32_t visited = 0;
};

void BM_RectWalk(benchmark::State& state) {
    SWorld& w = World();
    CCountingVisitor visitor;
    for (auto _ : state) {
        benchmark::DoNotOptimize(WalkMapObjectsInRect(w.table, 0, 0, kCells - 1, kCells - 1, visitor));
        benchmark::ClobberMemory();
    }
    // Both benchmarks count one item per list entry, so their item rates compare directly. An
    // object over 2 x 3 cells counts as six.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(w.entries.size()));
}
BENCHMARK(BM_RectWalk)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

// The baseline: every cell's list read once, each object's filter asked, nothing remembered.
void BM_CellListPass(benchmark::State& state) {
    SWorld& w = World();
    for (auto _ : state) {
        std::uint32_t passed = 0;
        for (std::uint32_t x = 0; x < kCells; ++x) {
            for (std::uint32_t z = 0; z < kCells; ++z) {
                const CMapObjectTable::SCellObjects cell =
                    w.table.GetCellObjects(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(z));
                for (const std::uint16_t* id = cell.first; id != cell.end; ++id)
                    passed += w.table.objectsByIndex[*id]->type != 3 ? 1 : 0;
            }
        }
        benchmark::DoNotOptimize(passed);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(w.entries.size()));
}
BENCHMARK(BM_CellListPass)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Building the world here keeps its own allocations out of the counts read below.
    SWorld& w = World();
    CCountingVisitor visitor;
    const std::uint64_t engineBefore = zuno::CMemoryAllocator::CountAllocationsMade();
    const std::uint64_t newBefore = CountNewCalls();
    WalkMapObjectsInRect(w.table, 0, 0, kCells - 1, kCells - 1, visitor);
    // Engine allocations and calls of new are counted apart, so the growth of both is added.
    const std::uint64_t allocations =
        zuno::CMemoryAllocator::CountAllocationsMade() - engineBefore + (CountNewCalls() - newBefore);
    RunAndPrintRatios({{"Rectangle walk over 64 x 64 cells, 500 objects / one pass over the cells' lists (want <= 2)",
                        "BM_RectWalk/repeats:5", "BM_CellListPass/repeats:5"}});
    std::printf("Rectangle walk: allocations per walk (want <= 0): %llu\n",
                static_cast<unsigned long long>(allocations));
    benchmark::Shutdown();
    return 0;
}
