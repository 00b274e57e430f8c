// The navigation grid's route tables on a 32 x 32 grid: the full build of both layers against a binary-heap
// Dijkstra (std::priority_queue) over the same cells and costs, GetNextCell against a plain read of the same
// entry, and a route slot's acquisition and ten steps against one GetRouteEntry per cell crossed. The
// program also counts the allocations that 1,000 link changes and rebuilds make after the load.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <queue>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/counting_heap.h"
#include "bench/support/new_call_counter.h"
#include "bench/support/ratio_reporter.h"
#include "engine/core/memory_allocator.h"
#include "game/stage/navigation_grid.h"
#include "game/stage/route_planner.h"
#include "game/stage/stage_link_table.h"
#include "tools/content/stage_main_data_writer.h"

namespace {

// Side of the square grid in cells. CountAllocationsAfterLoad also wraps its row numbers by it, so
// it must stay above 16 for the gate wall between columns 15 and 16 to exist.
constexpr std::uint8_t kSide = 32;
// Column step per direction, with kDz as the row step. Index 0 stays in place, odd directions are
// straight and even ones diagonal. CollectEdges relies on that parity for its costs.
constexpr std::int8_t kDx[9] = {0, 1, 1, 0, -1, -1, -1, 0, 1};
constexpr std::int8_t kDz[9] = {0, 0, -1, -1, -1, 0, 1, 1, 1};

// Open ground with two sub-nodes per cell, a wall of closed gates across the middle with three open ones,
// some layer-1 passages and a few cells missing.
content::SStageNavigationGrid BenchGrid() {
    // A fixed seed used through plain remainders gives the same grid on every run. Adding or
    // reordering draws changes the grid that is measured.
    std::mt19937 random(32);
    content::SStageNavigationGrid grid;
    grid.width = kSide;
    grid.height = kSide;
    std::vector<bool> present(kSide * kSide);
    // Presence is settled for the whole grid first, because the link loop below looks at
    // neighbours in later rows and columns. About one cell in 40 is left out.
    for (std::size_t i = 0; i < present.size(); ++i) present[i] = random() % 40 != 0;
    for (std::int32_t z = 0; z < kSide; ++z) {
        for (std::int32_t x = 0; x < kSide; ++x) {
            if (!present[static_cast<std::size_t>(z * kSide + x)]) continue;
            content::SNavCellData cell;
            cell.x = static_cast<std::int8_t>(x);
            cell.z = static_cast<std::int8_t>(z);
            // Positions here run at 25 units per cell, so column 3 puts its sub-nodes at x 83 and
            // 92. The two link to each other through direction 0, the step that stays in the cell.
            cell.subNodes = {{static_cast<std::int16_t>(x * 25 + 8), static_cast<std::int16_t>(z * 25 + 12), {{0, 1}}},
                             {static_cast<std::int16_t>(x * 25 + 17), static_cast<std::int16_t>(z * 25 + 12), {{0, 0}}}};
            for (std::int8_t d = 1; d <= 8; ++d) {
                const std::int32_t nx = x + kDx[d];
                const std::int32_t nz = z + kDz[d];
                if (nx < 0 || nz < 0 || nx >= kSide || nz >= kSide || !present[static_cast<std::size_t>(nz * kSide + nx)])
                    continue;
                std::uint8_t flags = 3;
                // Only columns are compared, so the wall covers diagonal links too. Rows 5, 15 and
                // 25 get the open gates. The row is that of the cell the link leaves, so the
                // diagonal from row 5 to row 4 is open while its reverse is closed.
                if ((x == 15 && nx == 16) || (x == 16 && nx == 15)) flags = (z % 10 == 5) ? 7 : 4;
                if (random() % 25 == 0) flags |= 8;
                // Directions start at 1, the flag array at 0. CollectEdges uses the same offset.
                cell.linkFlags[d - 1] = flags;
                cell.subNodes[0].links.push_back({d, 0});
            }
            grid.cells.push_back(cell);
        }
    }
    return grid;
}

struct SRig {
    SRig() {
        heap.Setup(buffer.get(), kHeapBytes, 64);
        image = content::WriteStageNavigationGrid(BenchGrid());
        grid = CNavigationGrid::Create(image.data(), static_cast<std::uint32_t>(image.size()), nullptr, &heap);
        // The table is built over the grid, so a non-null table implies a non-null grid. The
        // benchmarks that use only the table rely on this.
        if (grid != nullptr) table = CStageLinkTable::Create(&heap, grid);
    }
    ~SRig() {
        // Reverse order of creation: the table goes before the grid it was given. Both go before
        // the heap and its buffer, which are members and outlive this body.
        if (table != nullptr) table->Release();
        if (grid != nullptr) grid->Destroy();
    }

    static constexpr std::int64_t kHeapBytes = 32 << 20;
    std::unique_ptr<std::uint8_t[]> buffer{new std::uint8_t[kHeapBytes]};
    CCountingHeap heap;
    std::vector<std::uint8_t> image;
    CNavigationGrid* grid = nullptr;
    CStageLinkTable* table = nullptr;
};

// Built on the first call and shared by all the benchmarks and the allocation count, so a change
// made to the grid by one user is seen by those that run later.
SRig& Rig() {
    static SRig rig;
    return rig;
}

// The same edges as the grid's cost function, read once: per cell and layer, (neighbour, cost) pairs.
struct SEdges {
    std::vector<std::uint32_t> first;  // per cell, into the arrays below; cellCount + 1 entries
    std::vector<std::uint16_t> to;
    // The dearest edge is a diagonal through a closed gate, 3 + 4096 = 4099, which fits 16 bits.
    std::vector<std::uint16_t> cost;
    std::vector<std::uint8_t> direction;
};

// Flattens one layer into arrays: the edges of cell u lie from first[u] up to, but not including,
// first[u + 1]. A cell without edges gets two equal offsets.
SEdges CollectEdges(const CNavigationGrid& grid, std::int32_t layer) {
    SEdges edges;
    for (std::uint32_t u = 0; u < grid.cellCount; ++u) {
        edges.first.push_back(static_cast<std::uint32_t>(edges.to.size()));
        const NavCell& cell = grid.cells[u];
        for (std::int32_t d = 1; d <= 8; ++d) {
            const NavCell* v = grid.GetNeighbourCell(&cell, d);
            if (v == nullptr) continue;
            // A straight step costs 2 and a diagonal 3, which keeps their ratio near the true 1.41
            // in whole numbers.
            std::uint32_t c = (d & 1) != 0 ? 2 : 3;
            // A blocked link is dropped unless it is a gate. A closed gate stays as an edge at
            // 4098 or 4099, so a route takes it only when every way round costs more.
            if (!grid.IsLinkPassable(&cell, d, layer)) {
                if ((cell.linkFlags[d - 1] & 4) == 0) continue;
                c += 4096;
            }
            edges.to.push_back(static_cast<std::uint16_t>(grid.GetCellIndex(v)));
            edges.cost.push_back(static_cast<std::uint16_t>(c));
            edges.direction.push_back(static_cast<std::uint8_t>(d));
        }
    }
    // The closing offset lets the last cell find its end like the others.
    edges.first.push_back(static_cast<std::uint32_t>(edges.to.size()));
    return edges;
}

// One row by the textbook method: a binary heap of (cost, cell) with lazy deletion.
void PriorityQueueRow(const SEdges& edges, std::uint32_t source, std::vector<RouteEntry>& row) {
    using Item = std::pair<std::uint32_t, std::uint16_t>;
    // std::greater turns the queue into a min-heap, ordered by cost and then by cell index.
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> open;
    // The caller reuses one row for many sources, so old results must go first. Cells that are
    // never reached keep an empty mask and kNoCost.
    std::fill(row.begin(), row.end(), RouteEntry{0, RouteEntry::kNoCost});
    // Bit 0 of the mask stands for staying in place. Bits 1 to 8 are the directions.
    row[source] = {1, 0};
    open.push({0, static_cast<std::uint16_t>(source)});
    while (!open.empty()) {
        const auto [c, u] = open.top();
        open.pop();
        // A cell is pushed again whenever its cost drops, and the older item stays queued. If it
        // was pushed at 5 and then at 4, the 4 is expanded and the 5 is skipped here.
        if (c != row[u].cost) continue;
        for (std::uint32_t e = edges.first[u]; e < edges.first[u + 1]; ++e) {
            const std::uint16_t v = edges.to[e];
            // The sum is made in 32 bits and capped before narrowing, so a long route through
            // closed gates cannot wrap round to a cheap cost.
            const auto n = static_cast<std::uint16_t>(std::min<std::uint32_t>(c + edges.cost[e], RouteEntry::kMaxCost));
            // Only edges leaving the source create a first step; later cells inherit the mask of
            // the cell they are reached from. Direction 8 gives 256, hence the 16-bit mask.
            const auto step = u == source ? static_cast<std::uint16_t>(1u << edges.direction[e]) : row[u].firstStepMask;
            if (row[v].cost > n) {
                row[v] = {step, n};
                open.push({n, v});
            } else if (row[v].cost == n) {
                // Equally cheap routes merge their first steps. For the cell two columns right and
                // one row up on open ground, right then diagonal and diagonal then right both cost
                // 5, so its mask becomes 2 | 4 = 6.
                row[v].firstStepMask |= step;
            }
        }
    }
}

void BM_GridRebuildBothLayers(benchmark::State& state) {
    CNavigationGrid* grid = Rig().grid;
    if (grid == nullptr) {
        state.SkipWithError("no grid");
        return;
    }
    for (auto _ : state) {
        for (std::uint32_t s = 0; s < grid->cellCount; ++s) {
            grid->RebuildRouteRow(0, s);
            grid->RebuildRouteRow(1, s);
        }
        benchmark::DoNotOptimize(grid->routeTable[0][0]);
    }
}
BENCHMARK(BM_GridRebuildBothLayers)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(FastestOfFive);

void BM_PriorityQueueBothLayers(benchmark::State& state) {
    const CNavigationGrid* grid = Rig().grid;
    if (grid == nullptr) {
        state.SkipWithError("no grid");
        return;
    }
    // Collected outside the timed loop, so the baseline pays for the search alone and not for
    // evaluating link costs.
    const SEdges edges[2] = {CollectEdges(*grid, 0), CollectEdges(*grid, 1)};
    std::vector<RouteEntry> row(grid->cellCount);
    // The baseline must agree with the grid, cell for cell.
    for (std::int32_t layer = 0; layer < 2; ++layer) {
        for (std::uint32_t s = 0; s < grid->cellCount; ++s) {
            PriorityQueueRow(edges[layer], s, row);
            // Rows are a power of two apart: with a shift of 10, source 3 starts at entry 3072. A
            // row can be longer than cellCount, so only the first cellCount entries are compared.
            const RouteEntry* mine = grid->routeTable[layer] + (std::uint64_t{s} << grid->tableShift);
            for (std::uint32_t t = 0; t < grid->cellCount; ++t) {
                // The masks must match as well as the costs, so both sides have to merge ties in
                // the same way.
                if (mine[t].cost != row[t].cost || mine[t].firstStepMask != row[t].firstStepMask) {
                    state.SkipWithError("the grid's rows differ from the baseline's");
                    return;
                }
            }
        }
    }
    for (auto _ : state) {
        for (std::uint32_t s = 0; s < grid->cellCount; ++s) {
            for (const SEdges& layerEdges : edges) {
                PriorityQueueRow(layerEdges, s, row);
                benchmark::DoNotOptimize(row.data());
            }
        }
    }
}
BENCHMARK(BM_PriorityQueueBothLayers)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(FastestOfFive);

// The fixed seed hands both lookup benchmarks the same pairs. The ends are drawn from existing
// cells, so the plain read needs no null checks. A pair may repeat or have equal ends.
std::vector<std::pair<NavCellCoord, NavCellCoord>> RandomPairs(const CNavigationGrid& grid) {
    std::mt19937 random(7);
    std::vector<std::pair<NavCellCoord, NavCellCoord>> pairs;
    while (pairs.size() < 1024) {
        const NavCell& a = grid.cells[random() % grid.cellCount];
        const NavCell& b = grid.cells[random() % grid.cellCount];
        pairs.push_back({{a.x, a.z}, {b.x, b.z}});
    }
    return pairs;
}

void BM_GetNextCell(benchmark::State& state) {
    const CNavigationGrid* grid = Rig().grid;
    if (grid == nullptr) {
        state.SkipWithError("no grid");
        return;
    }
    const auto pairs = RandomPairs(*grid);
    std::size_t i = 0;
    for (auto _ : state) {
        NavCellCoord next;
        // The mask wraps the index, so pair 1024 is pair 0 again. It holds only while RandomPairs
        // returns exactly 1,024 pairs.
        const auto& [from, to] = pairs[i++ & 1023];
        benchmark::DoNotOptimize(grid->GetNextCell(&next, from, to, 0));
        benchmark::DoNotOptimize(next);
    }
}
BENCHMARK(BM_GetNextCell)->Unit(benchmark::kNanosecond)->UseRealTime()->Apply(FastestOfFive);

// The same entry read straight from the coordinates: both cells from the cell grid, then the table.
void BM_PlainEntryRead(benchmark::State& state) {
    const CNavigationGrid* grid = Rig().grid;
    if (grid == nullptr) {
        state.SkipWithError("no grid");
        return;
    }
    const auto pairs = RandomPairs(*grid);
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& [from, to] = pairs[i++ & 1023];
        // The cell grid is indexed by coordinates: with a row shift of 5, cell (3, 2) is at 3 + 64
        // = 67.
        const NavCell* a = grid->cellGrid[static_cast<std::uint32_t>(from.x) + (static_cast<std::uint32_t>(from.z) << grid->rowShift)];
        const NavCell* b = grid->cellGrid[static_cast<std::uint32_t>(to.x) + (static_cast<std::uint32_t>(to.z) << grid->rowShift)];
        benchmark::DoNotOptimize(
            grid->routeTable[0][(std::uint64_t{grid->GetCellIndex(a)} << grid->tableShift) + grid->GetCellIndex(b)]);
    }
}
BENCHMARK(BM_PlainEntryRead)->Unit(benchmark::kNanosecond)->UseRealTime()->Apply(FastestOfFive);

// A route across the grid on the left half: from (2, 2) to (12, 14).
constexpr float kFrom[2] = {2.0f * 2500.0f + 1250.0f, 2.0f * 2500.0f + 1250.0f};
// Cells are 2,500 world units wide and 1,250 reaches the centre, so this is (31250, 36250). Both
// ends lie left of the gate wall.
constexpr float kTo[2] = {12.0f * 2500.0f + 1250.0f, 14.0f * 2500.0f + 1250.0f};

void BM_AcquireAndTenSteps(benchmark::State& state) {
    CStageLinkTable* table = Rig().table;
    if (table == nullptr) {
        state.SkipWithError("no table");
        return;
    }
    const zuno::S_VECTOR4 from = {kFrom[0], 0.0f, kFrom[1], 1.0f};
    const zuno::S_VECTOR4 to = {kTo[0], 0.0f, kTo[1], 1.0f};
    for (auto _ : state) {
        std::int32_t handle = CStageLinkTable::kNoSlot;
        if (table->AcquireRoute(&handle, from, to, 0, -1.0f) != CStageLinkTable::kPlanned) {
            state.SkipWithError("no route");
            return;
        }
        // Reset for each iteration, so every walk starts at the same point.
        float position[2] = {kFrom[0], kFrom[1]};
        for (int step = 0; step < 10; ++step) benchmark::DoNotOptimize(table->StepAlongRoute(600.0f, &handle, position));
        // The slot is given back within the iteration, so acquisitions do not pile up over the
        // run.
        table->ReleaseSlot(handle);
    }
}
BENCHMARK(BM_AcquireAndTenSteps)->Unit(benchmark::kNanosecond)->UseRealTime()->Apply(FastestOfFive);

// One GetRouteEntry for each cell the ten steps cross (6,000 units: three cells at most, counted as 3).
void BM_EntryPerCellCrossed(benchmark::State& state) {
    const CNavigationGrid* grid = Rig().grid;
    if (grid == nullptr) {
        state.SkipWithError("no grid");
        return;
    }
    const NavCell* target = grid->GetCellAt(12, 14);
    // The cells are looked up before the timing starts, which leaves only the GetRouteEntry calls
    // in the loop.
    const NavCell* cells[3] = {grid->GetCellAt(2, 2), grid->GetCellAt(3, 3), grid->GetCellAt(4, 4)};
    for (auto _ : state) {
        for (const NavCell* cell : cells) benchmark::DoNotOptimize(grid->GetRouteEntry({0, 0, 0, 0, 0, cell, target}));
    }
}
BENCHMARK(BM_EntryPerCellCrossed)->Unit(benchmark::kNanosecond)->UseRealTime()->Apply(FastestOfFive);

// Link changes and rebuilds after the load: the allocator's requests and the program's operator new calls.
void CountAllocationsAfterLoad() {
    SRig& rig = Rig();
    if (rig.grid == nullptr) {
        std::printf("allocations after load: no grid\n");
        return;
    }
    // Both counters are running totals, so they are read just before the loop and subtracted at
    // the end. This excludes what the load and the benchmarks requested.
    const std::uint64_t requests = rig.heap.requests;
    const std::uint64_t news = CountNewCalls();
    for (int change = 0; change < 1000; ++change) {
        rig.grid->SetGateLinkOpen(15, static_cast<std::uint32_t>(change % kSide), 0, change & 1);
        // One call may not finish the work, so the next line repeats it until the tables are
        // current. Each change therefore starts from finished tables.
        rig.grid->UpdateRebuild();
        while (!rig.grid->AreTablesCurrent()) rig.grid->UpdateRebuild();
    }
    std::printf("allocations over 1,000 link changes and rebuilds (want 0): %llu\n",
                static_cast<unsigned long long>(rig.heap.requests - requests + CountNewCalls() - news));
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The names must match the registered ones, including the suffixes for five repeats and real
    // time.
    RunAndPrintRatios({{"both layers' full build / priority-queue Dijkstra (want <= 1.5)",
                        "BM_GridRebuildBothLayers/repeats:5/real_time",
                        "BM_PriorityQueueBothLayers/repeats:5/real_time"},
                       {"GetNextCell / plain entry read (want <= 3)", "BM_GetNextCell/repeats:5/real_time",
                        "BM_PlainEntryRead/repeats:5/real_time"},
                       {"AcquireRoute and 10 steps / GetRouteEntry per cell crossed (want <= 20)",
                        "BM_AcquireAndTenSteps/repeats:5/real_time",
                        "BM_EntryPerCellCrossed/repeats:5/real_time"}});
    // Runs after the benchmarks because it sets gates on the shared grid, which would otherwise
    // alter the routes being timed.
    CountAllocationsAfterLoad();
    benchmark::Shutdown();
    return 0;
}
