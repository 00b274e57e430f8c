// The breakable and usable kinds' per-frame work: 200 live fragments stepped against integrating 200 bare
// positions and velocities, and the usable-object search over 50 usable objects against a plain distance
// scan of their anchors. The program also counts the allocations that 600 frames of fragment steps make.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "math/math_types.h"
#include "app/memory_pools.h"
#include "bench/support/counting_heap.h"
#include "bench/support/new_call_counter.h"
#include "bench/support/ratio_reporter.h"
#include "game/stage/area_grid.h"
#include "game/stage/fragment_manager.h"
#include "game/stage/map_object.h"
#include "game/stage/map_object_table.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_model_block.h"
#include "game/stage/stage_object_lists.h"
#include "game/stage/usable_map_object.h"
#include "game/unit/unit.h"
#include "tests/support/map_object_table_rig.h"
#include "tools/content/stage_main_data_writer.h"
#include "tools/content/stage_model_block_writer.h"
#include "tools/content/stage_object_lists_writer.h"

namespace {

// At 500 units a cell the grid reaches 30,000 on each side, which puts (15000, 15000) in its
// middle.
constexpr std::uint32_t kGridCells = 60;
// Tied to the pool's capacity, so that one break fills the pool exactly. The printed labels say
// 200 in plain text.
constexpr std::uint32_t kFragments = CFragmentManager::kCapacity;
constexpr std::uint32_t kUsables = 50;
constexpr float kFrame = 1.0f / 60.0f;
// Frames of a throw's flight that the step benchmarks time before they throw again, within the fragments'
// three seconds: what a break's pieces go through.
constexpr int kFlightFrames = 150;

// A stage of one breakable wall (index 0) whose model breaks into 200 pieces and 50 usable objects of kind
// 35 in a ring of 1,000 around (15000, 15000), on open ground.
struct SRig {
    SRig() {
        heap.Setup(buffer.get(), kHeapBytes, 64);
        content::SStageModelBlockFile model;
        content::SStageObjectListsFile file;
        content::SMapObjectBlock block;
        // Entry 0 is for the wall and entry 1 for the usable objects; the cast to CUsableMapObject
        // further down relies on the second.
        model.types = {{7, 0}, {2, 0}};
        model.nodeClasses = {{{1.0f, 2.0f, 1.0f}, 1}};
        model.materialClasses = {{0, 0, 0, 0}};
        content::SStageListNode wall{0, 0};
        wall.breakType = 1;
        wall.fragmentKind = 1;
        file.nodes = {wall, {1, 1}};
        file.groups = {{0, 1, {0, 0, 0}, {100.0f, 100.0f, 100.0f}}, {1, 1, {0, 0, 0}, {50.0f, 50.0f, 50.0f}}};
        content::SStageListMesh part;
        part.shapeId = 0;
        part.flags = 1;
        file.meshes = {part, part};
        std::vector<content::SStageFragmentDefinition> pieces(kFragments);
        for (std::uint32_t i = 0; i < kFragments; ++i) {
            // Elements 12 and 13 are the X and Y of the translation. The pieces form ten columns
            // 20 apart and rows 10 apart: piece 37 sits at x = 7 * 20 - 100 = 40 and y = 30.
            pieces[i].matrix[12] = static_cast<float>(i % 10) * 20.0f - 100.0f;
            pieces[i].matrix[13] = static_cast<float>(i / 10) * 10.0f;
            pieces[i].model = 0;
        }
        file.fragmentGroups = {pieces};
        file.list7 = {{1, 4, 3}};
        // The wall has to be placed first: Throw takes object 0, and the loops over usable objects
        // run from 1 to kUsables.
        block.placements.push_back({0, {15000.0f, 0.0f, 15000.0f}});
        for (std::uint32_t i = 0; i < kUsables; ++i) {
            // Spreads the objects evenly over a full turn: number 25 of 50 is at half a turn, at
            // about (14000, 15000).
            const float angle = 6.2831853f * static_cast<float>(i) / kUsables;
            content::SMapObjectPlacement usable{1, {15000.0f + 1000.0f * std::cos(angle), 0.0f,
                                                    15000.0f + 1000.0f * std::sin(angle)}};
            usable.linkKey = 1;
            block.placements.push_back(usable);
        }
        file.mapObjectBlock = content::WriteMapObjectBlock(block);
        file.modelEntriesA = {{}};
        file.fixtures = {{}};
        section = content::WriteStageObjectLists(file);
        const std::vector<std::uint8_t> bytes = content::WriteStageModelBlock(model);
        cells = content::WriteStageCellGridSection(std::vector<content::SStageCell>(kGridCells * kGridCells));
        area.width = kGridCells;
        area.height = kGridCells;
        // The area grid borrows the vector's storage and the manager borrows the area grid, so all
        // three are members and the cells must not be resized afterwards.
        area.cells = cells.data();
        manager.areaGrid = &area;

        parts.Build(section, bytes, &manager, kGridCells, &heap);
        table = parts.table;
        modelBlock = parts.modelBlock;
        fragments = parts.fragments;
        // A failed build leaves the table null. The benchmarks test for that and report an error
        // instead of following the pointer.
        if (table == nullptr) return;
        // The cast is unchecked and holds because indices 1 to 50 were all placed with the usable
        // model.
        for (std::uint32_t i = 1; i <= kUsables; ++i)
            static_cast<CUsableMapObject*>(table->objectsByIndex[i])->AddInteractionPoint(nullptr);
    }
    ~SRig() {
        // Runs in the destructor's body, while the manager, heap and buffer that the parts were
        // built with still exist.
        parts.Release();
    }

    // Breaks the wall again: 200 fragments thrown.
    void Throw() {
        CMapObject* wall = table->objectsByIndex[0];
        // Empties the pool first. The break needs every slot, so pieces left from the previous
        // throw would leave too few for the new ones.
        fragments->Reset();
        // The break state is set anew before each hit, because the same wall is broken again and
        // again.
        wall->SetBreakState(1, 0, 0, nullptr);
        // The hit lands at the wall's own position, and the direction given with it points up and
        // along +Z; it is not of unit length.
        const float point[3] = {15000.0f, 0.0f, 15000.0f};
        const float away[3] = {0.0f, 0.5f, 1.0f};
        wall->OnHit(0, nullptr, point, away);
    }

    static constexpr std::int64_t kHeapBytes = 16 << 20;
    std::unique_ptr<std::uint8_t[]> buffer{new std::uint8_t[kHeapBytes]};
    CCountingHeap heap;
    std::vector<std::uint8_t> section;
    std::vector<std::uint8_t> cells;
    CAreaGrid area;
    CStageManager manager;
    SMapObjectTableRig parts;
    CStageModelBlock* modelBlock = nullptr;
    CFragmentManager* fragments = nullptr;
    CMapObjectTable* table = nullptr;
};

SRig& Rig() {
    static SRig rig;
    return rig;
}

void BM_StepFragments(benchmark::State& state) {
    SRig& rig = Rig();
    if (rig.table == nullptr) {
        state.SkipWithError("no table");
        return;
    }
    rig.Throw();
    // With fewer live pieces the ratio would set a smaller amount of work against the baseline's
    // 200 bodies, so the benchmark gives up instead.
    if (rig.fragments->CountActive() != kFragments) {
        state.SkipWithError("the pool is not full");
        return;
    }
    int frame = 0;
    for (auto _ : state) {
        // The counter is tested before the update, so the first throw gets 149 updates and each
        // later one 150: the update in the iteration that throws, then frames 1 to 149. Throwing
        // is kept out of the timing.
        if (++frame == kFlightFrames) {
            state.PauseTiming();
            rig.Throw();
            frame = 0;
            state.ResumeTiming();
        }
        rig.fragments->Update(kFrame);
    }
}
BENCHMARK(BM_StepFragments)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

// 200 positions and velocities: moved, pulled down and bounced off the ground.
void BM_IntegrateBarePositions(benchmark::State& state) {
    struct SBare {
        float position[3];
        float velocity[3];
    };
    std::vector<SBare> bodies(kFragments);
    // Restores every body to the same start, at heights 0 to 199, so that each flight repeats the
    // same work.
    auto start = [&bodies]() {
        for (std::uint32_t i = 0; i < kFragments; ++i)
            bodies[i] = {{15000.0f, static_cast<float>(i), 15000.0f}, {10.0f, 0.0f, 70.0f}};
    };
    start();
    int frame = 0;
    for (auto _ : state) {
        if (++frame == kFlightFrames) {
            state.PauseTiming();
            start();
            frame = 0;
            state.ResumeTiming();
        }
        for (SBare& b : bodies) {
            // Velocities are in units per frame, so no frame time is multiplied in. Body 0 starts
            // on the ground: its first step leaves it at height 0 with a fall of 4, its second
            // takes it to -4 with a fall of 8.
            for (int k = 0; k < 3; ++k) b.position[k] += b.velocity[k];
            b.velocity[1] -= 4.0f;
            // The bounce turns the fall around and keeps nine tenths of it: body 0's fall of 8
            // becomes a rise of 7.2, and its sideways speeds drop from 10 and 70 to 7.5 and 52.5.
            // The position is not lifted back to the ground.
            if (b.position[1] < 0.0f) {
                b.velocity[0] *= 0.75f;
                b.velocity[1] *= -0.9f;
                b.velocity[2] *= 0.75f;
            }
        }
        benchmark::DoNotOptimize(bodies.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_IntegrateBarePositions)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

// A unit in the ring's middle: every usable object's anchor lies 1,000 away, inside its 2,500 reach.
CUnit& Searcher() {
    // Built once by the lambda on first use, so the timed search only pays for fetching the
    // reference.
    static std::unique_ptr<CUnit> unit = [] {
        auto made = std::make_unique<CUnit>();
        made->position = {15000.0f, 0.0f, 15000.0f, 1.0f};
        made->identity.playerIndex = 0;
        return made;
    }();
    return *unit;
}

void BM_FindUsableObject(benchmark::State& state) {
    SRig& rig = Rig();
    if (rig.table == nullptr) {
        state.SkipWithError("no table");
        return;
    }
    zuno::S_MATRIX44 viewProjection = {};
    // With row vectors this maps x to (x - 15000) / 4000 with w equal to 1, and y and z to 0. The
    // ring's edges at 14,000 and 16,000 land at -0.25 and 0.25, so all the objects fall near the
    // middle of the view.
    viewProjection.m[0][0] = 1.0f / 4000.0f;
    viewProjection.m[3][0] = -15000.0f / 4000.0f;
    viewProjection.m[3][3] = 1.0f;
    CMapObject* list[kUsables];
    std::uint32_t count = 0;
    float distance = 0.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            rig.table->FindUsableObjectInView(&Searcher(), viewProjection, 0, &distance, &count, list, kUsables));
    }
    // Checks the count left by the last search. If some objects had been turned away early, the
    // time would cover less than the 50 candidates the baseline scans.
    if (count != kUsables) state.SkipWithError("not every object matched");
}
BENCHMARK(BM_FindUsableObject)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

// The same objects' anchors (their world positions) read up front; the nearest one in reach found.
void BM_ScanAnchorDistances(benchmark::State& state) {
    SRig& rig = Rig();
    if (rig.table == nullptr) {
        state.SkipWithError("no table");
        return;
    }
    std::vector<float> anchors;
    // Starts at 1 to leave out the wall. The positions are packed as x, y, z triples before
    // timing, so the loop below reads one plain array.
    for (std::uint32_t i = 1; i <= kUsables; ++i) {
        const float* at = rig.table->objectsByIndex[i]->GetWorldPosition();
        anchors.insert(anchors.end(), {at[0], at[1], at[2]});
    }
    const zuno::S_VECTOR4 from = Searcher().position;
    for (auto _ : state) {
        // The starting distance lies beyond the 2,500 reach, so the first anchor in reach wins.
        // The index kUsables stands for nothing found.
        float best = 10000.0f;
        std::uint32_t nearest = kUsables;
        for (std::uint32_t i = 0; i < kUsables; ++i) {
            const float dx = anchors[3 * i] - from.x;
            const float dy = anchors[3 * i + 1] - from.y;
            const float dz = anchors[3 * i + 2] - from.z;
            const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
            // Both tests are strict: an anchor exactly at the limit is out, and of two equally
            // near ones the earlier is kept.
            if (d < 2500.0f && d < best) {
                best = d;
                nearest = i;
            }
        }
        benchmark::DoNotOptimize(nearest);
        benchmark::DoNotOptimize(best);
    }
}
BENCHMARK(BM_ScanAnchorDistances)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

// 600 frames of a full pool's steps: the allocator's requests and operator new calls.
void CountAllocationsPerFrame() {
    SRig& rig = Rig();
    if (rig.table == nullptr) {
        std::printf("allocations per frame: no table\n");
        return;
    }
    // The throw comes before the first readings, so whatever the break itself allocates is not
    // part of the total.
    rig.Throw();
    const std::uint64_t requests = rig.heap.requests;
    const std::uint64_t news = CountNewCalls();
    for (int frame = 0; frame < 600; ++frame) rig.fragments->Update(kFrame);
    std::printf("allocations over 600 frames of 200 fragments' steps (want 0): %llu\n",
                static_cast<unsigned long long>(rig.heap.requests - requests + CountNewCalls() - news));
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Ratios are run first; the allocation count then reuses the rig the benchmarks left and
    // throws once more for itself.
    RunAndPrintRatios({{"Fragment steps, 200 live / 200 bare positions integrated (want <= 2)",
                        "BM_StepFragments/repeats:5/real_time", "BM_IntegrateBarePositions/repeats:5/real_time"},
                       {"FindUsableObject, 50 usable objects / a plain distance scan of their anchors (want <= 3)",
                        "BM_FindUsableObject/repeats:5/real_time", "BM_ScanAnchorDistances/repeats:5/real_time"}});
    CountAllocationsPerFrame();
    benchmark::Shutdown();
    return 0;
}
