// Map objects in collision and on links, on one built table: 400 unit sweeps over 3 x 3 walled cells that
// hold 30 boxed objects against the same sweeps with the walls alone; a gate's state change over a link's
// four cells against the navigation grid's link change alone; and 64 opening gates stepped for a frame
// against a bare loop that puts their sliding parts at the same poses. The program also counts the
// allocations of 400 sweeps among the objects.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/memory_pools.h"
#include "bench/support/counting_heap.h"
#include "bench/support/new_call_counter.h"
#include "bench/support/ratio_reporter.h"
#include "bench/support/unit_sweep_steps.h"
#include "game/stage/area_grid.h"
#include "game/stage/field_grid.h"
#include "game/stage/fragment_manager.h"
#include "game/stage/gate_map_object.h"
#include "game/stage/map_object_table.h"
#include "game/stage/navigation_grid.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_model_block.h"
#include "game/stage/stage_object_lists.h"
#include "game/stage/stage_shape_library.h"
#include "game/stage/sweep_query.h"
#include "game/unit/unit.h"
#include "tests/support/map_object_table_rig.h"
#include "tools/content/stage_main_data_writer.h"
#include "tools/content/stage_model_block_writer.h"
#include "tools/content/stage_object_lists_writer.h"
#include "tools/content/stage_shape_library_writer.h"

namespace {

constexpr std::uint32_t kCrates = 30;
// The placement loop lays these out in rows of eight, so 64 makes eight full rows.
constexpr std::uint32_t kGates = 64;
constexpr float kCell = 500.0f;
constexpr std::uint32_t kGridCells = 10;
constexpr float kFrame = 1.0f / 60.0f;

// The stage: 30 crates (type 0) over cells (0..2, 0..2), a gate over four cells of the +x link of
// navigation cell (0, 0), and 64 opening gates elsewhere, each a one-part object whose part is a box.
struct SRig {
    SRig() {
        heap.Setup(buffer.get(), kHeapBytes, 64);
        // A fixed seed puts the crates in the same places on every run, which keeps results
        // comparable.
        std::mt19937 random(90);
        // Keeps crate centres between 60 and 1,440 on both axes. A crate's box reaches 40 to each
        // side, so it stays at least 20 inside the outer faces of the three cells.
        std::uniform_real_distribution<float> place(60.0f, 3.0f * kCell - 60.0f);
        content::SStageModelBlockFile model;
        content::SStageObjectListsFile file;
        content::SMapObjectBlock block;
        // Entry 0 serves the crates and entry 1 the gates. Gate() casts without a check and relies
        // on the second entry producing gate objects.
        model.types = {{0, 0}, {4, 0}};
        content::SStageGateDefinition slide;
        slide.roles[0] = 0;
        slide.kinds[0] = 5;
        // Far longer than the benchmark steps through: at a sixtieth per step it would take 60
        // million steps to finish. The gates are therefore still opening at the last timed update,
        // and no iteration times a gate at rest.
        slide.duration = 1.0e6f;
        model.gateDefinitions = {slide};
        model.nodeClasses = {{{1.0f, 2.0f, 1.0f}, 1}};
        // Class 1 makes the crates' parts solid.
        model.materialClasses = {{0, 0, 0, 0}, {0, 0x1, 0, 0}};
        file.nodes = {{0, 0, 0}, {1, 1, 0}};
        // Only the crates' node is given class 1 here.
        file.nodes[0].materialClass = 1;
        file.groups = {{0, 1, {0, 0, 0}, {40, 50, 40}}, {1, 1, {0, 0, 0}, {500, 100, 40}}};
        content::SStageListMesh crate;
        crate.shapeId = 0;
        crate.flags = 1;
        // The gate's leaf copies the crate's mesh and differs in its shape alone; the two ids pick
        // the first and second shape of the layer written below.
        content::SStageListMesh leaf = crate;
        leaf.shapeId = 1;
        file.meshes = {crate, leaf};
        content::SStageShapeLibraryFile shapesFile;
        shapesFile.layers[0] = {{{{4, {-40, -100, -40}, {40, 200, 40}}}, false}, {{{4, {-500, 0, -40}, {500, 200, 40}}}, false}};
        shapeBytes = content::WriteStageShapeLibrary(shapesFile);
        file.shapeLibrary = shapeBytes;
        // The order of placements is relied on later: crates take indices 0 to 29, the link gate
        // 30 and the opening gates 31 to 94.
        for (std::uint32_t i = 0; i < kCrates; ++i) block.placements.push_back({0, {place(random), 0.0f, place(random)}});
        // The link gate, turned a quarter so that it lies across +x at x = 2,500.
        const float s = std::sqrt(0.5f);
        // The quaternion (0, s, 0, s) with s the root of one half is a quarter turn about Y. The
        // leaf is 1,000 wide along its own X, so once turned it spans z from 750 to 1,750.
        block.placements.push_back({1, {2500.0f, 0.0f, 1250.0f}, {0.0f, s, 0.0f, s}});
        // Columns are 100 apart and rows 200 apart: gate 9 stands at (1,100, 3,200) and gate 63 at
        // (1,700, 4,400). All lie well past z = 1,500, where the swept cells end, so they do not
        // get in the way of the sweeps.
        for (std::uint32_t g = 0; g < kGates; ++g)
            block.placements.push_back({1, {1000.0f + 100.0f * (g % 8), 0.0f, 3000.0f + 200.0f * (g / 8)}});
        file.mapObjectBlock = content::WriteMapObjectBlock(block);
        file.modelEntriesA = {{}, {}};
        file.fixtures = {{}, {}};
        section = content::WriteStageObjectLists(file);
        modelBytes = content::WriteStageModelBlock(model);

        // These bytes, like those of the section, model and shapes, are kept in members so that
        // they live as long as whatever was created from them.
        navigation = content::WriteStageNavigationGrid(content::TwoCellGateGrid());
        manager.navigationGrid =
            CNavigationGrid::Create(navigation.data(), static_cast<std::uint32_t>(navigation.size()), &manager, &heap);
        area.width = area.height = kGridCells;
        // The area grid and the manager are published through global setters before the table is
        // built. The destructor clears both again.
        SetStageAreaGrid(&area);
        SetStageManager(&manager);

        // Walls on the four faces of the 3 x 3 cells the sweeps cross; the table marks the cells its objects
        // stand in when it is built.
        field.assign(std::size_t{4} * 3 * FieldGrid::kCellBytes, 0);
        // Rows are four cells apart although only three are used, hence the allocation of 4 x 3
        // cells. Cell (2, 1) is entry 1 * 4 + 2 = 6, and the fourth cell of each row stays zero.
        for (std::uint32_t z = 0; z < 3; ++z)
            for (std::uint32_t x = 0; x < 3; ++x) field[(z * 4 + x) * FieldGrid::kCellBytes + 4] = 0x55;
        // This grid is shared by the whole program and only borrows the field vector's storage. It
        // has to be filled in before parts.Build, because building the table marks cells in it.
        FieldGrid* grid0 = GetFieldGrid();
        grid0->cells = field.data();
        grid0->width = 3;
        grid0->height = 3;
        grid0->size = static_cast<std::uint32_t>(field.size());

        shapes = CStageShapeLibrary::Create(shapeBytes.data(), static_cast<std::uint32_t>(shapeBytes.size()), &heap);
        parts.Build(section, modelBytes, &manager, kGridCells, &heap, shapes);
        // These are shortcuts to what the parts rig built and will release. The table may be null,
        // which the benchmarks that use it check first.
        table = parts.table;
        modelBlock = parts.modelBlock;
        fragments = parts.fragments;
    }
    ~SRig() {
        *GetFieldGrid() = FieldGrid{};
        // Shared pointers are cleared before the things they point to go away: the field grid and
        // collision table first, then the parts, and only then the shape library the parts were
        // built with. The navigation grid goes last, while its heap is still alive.
        SetCollisionTable(nullptr);
        parts.Release();
        if (shapes != nullptr) shapes->Release();
        SetStageManager(nullptr);
        SetStageAreaGrid(nullptr);
        if (manager.navigationGrid != nullptr) manager.navigationGrid->Destroy();
        manager.navigationGrid = nullptr;
    }

    CGateMapObject* Gate(std::uint32_t g) const {
        // Skips the crates and the link gate, so gate 0 is objects[31]. The cast is unchecked: g
        // must be below kGates and the table must not be null.
        return static_cast<CGateMapObject*>(table->objects[kCrates + 1 + g]);
    }

    static constexpr std::int64_t kHeapBytes = 64 << 20;
    // Declared ahead of the heap and everything built on it, so it is the last of them to be
    // destroyed.
    std::unique_ptr<std::uint8_t[]> buffer{new std::uint8_t[kHeapBytes]};
    CCountingHeap heap;
    CStageManager manager;
    CAreaGrid area;
    std::vector<std::uint8_t> section;
    std::vector<std::uint8_t> modelBytes;
    std::vector<std::uint8_t> shapeBytes;
    std::vector<std::uint8_t> navigation;
    std::vector<std::uint8_t> field;
    SMapObjectTableRig parts;
    CStageModelBlock* modelBlock = nullptr;
    CFragmentManager* fragments = nullptr;
    CStageShapeLibrary* shapes = nullptr;
    CMapObjectTable* table = nullptr;
    // Both sweep benchmarks and the final count use this one object, so what differs between them
    // is the collision table in force.
    SUnitSweepSteps steps{90};
};

SRig& Rig() {
    static SRig rig;
    return rig;
}

void BM_UnitSweepsAmongObjects(benchmark::State& state) {
    SRig& rig = Rig();
    if (rig.table == nullptr) {
        state.SkipWithError("no table");
        return;
    }
    // The collision table is global and another benchmark may have left it null, so each sweep
    // benchmark sets what it needs before timing.
    SetCollisionTable(rig.table);
    for (auto _ : state) benchmark::DoNotOptimize(rig.steps.Sweep());
}
BENCHMARK(BM_UnitSweepsAmongObjects)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

void BM_UnitSweepsWallsOnly(benchmark::State& state) {
    SRig& rig = Rig();
    // Without a table the sweeps meet only the walls in the field grid.
    SetCollisionTable(nullptr);
    for (auto _ : state) benchmark::DoNotOptimize(rig.steps.Sweep());
}
BENCHMARK(BM_UnitSweepsWallsOnly)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

void BM_SetGateStateOnLink(benchmark::State& state) {
    SRig& rig = Rig();
    if (rig.table == nullptr) {
        state.SkipWithError("no table");
        return;
    }
    std::int32_t gateState = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(rig.table->SetGateState(0, 0, 0, gateState, nullptr));
        // Flipping between 0 and 1 makes every call ask for the opposite of the one before, so a
        // change of state is timed and not a repeated request. The baseline flips its argument the
        // same way on the same first three arguments.
        gateState ^= 1;
    }
}
BENCHMARK(BM_SetGateStateOnLink)->Unit(benchmark::kNanosecond)->UseRealTime()->Apply(FastestOfFive);

void BM_SetGateLinkOpenAlone(benchmark::State& state) {
    CNavigationGrid* grid = Rig().manager.navigationGrid;
    std::int32_t open = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(grid->SetGateLinkOpen(0, 0, 0, open));
        open ^= 1;
    }
}
BENCHMARK(BM_SetGateLinkOpenAlone)->Unit(benchmark::kNanosecond)->UseRealTime()->Apply(FastestOfFive);

void BM_UpdateOpeningGates(benchmark::State& state) {
    SRig& rig = Rig();
    if (rig.table == nullptr) {
        state.SkipWithError("no table");
        return;
    }
    // The change of state is made before the timed loop, which therefore holds only the updates.
    for (std::uint32_t g = 0; g < kGates; ++g) rig.Gate(g)->SetGateState(CMapObject::kGateOpening);
    for (auto _ : state)
        for (std::uint32_t g = 0; g < kGates; ++g) rig.Gate(g)->Update(rig.modelBlock, kFrame);
}
BENCHMARK(BM_UpdateOpeningGates)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

// The same gates' sliding parts: the local matrix moved by amount x progress along Z, times the world
// matrix, written to the part; the progress advanced by the frame.
void BM_BareLoopInterpolatingPoses(benchmark::State& state) {
    SRig& rig = Rig();
    if (rig.table == nullptr) {
        state.SkipWithError("no table");
        return;
    }
    // World and out point into the live gate objects, so the baseline reads and writes the same
    // memory as the gates' own update.
    struct SPose {
        float local[16];
        const float* world;
        float* out;
        float amount;
        float elapsed;
        float duration;
    };
    std::vector<SPose> poses;
    for (std::uint32_t g = 0; g < kGates; ++g) {
        CGateMapObject* gate = rig.Gate(g);
        SPose pose{};
        // A copy is needed because out is this very matrix. Multiplying in place would feed each
        // frame's result into the next.
        std::memcpy(pose.local, gate->parts[0].partWorldMatrix, sizeof(pose.local));
        pose.world = gate->instance->worldMatrix;
        pose.out = gate->parts[0].partWorldMatrix;
        pose.amount = 300.0f;
        pose.duration = gate->GetDuration();
        poses.push_back(pose);
    }
    for (auto _ : state) {
        for (SPose& pose : poses) {
            pose.elapsed += kFrame;
            float local[16];
            std::memcpy(local, pose.local, sizeof(local));
            // Element 14 is the Z of the translation row. With a duration of 1,000,000 and an
            // amount of 300, sixty steps bring elapsed to about 1 and the shift to 0.0003. It is
            // added to a fresh copy each time, so shifts do not pile up.
            local[14] += pose.amount * (pose.elapsed / pose.duration);
            // Computes local times world with row vectors, so the world's translation, in elements
            // 12 to 14, is weighted by the last column of local.
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    pose.out[r * 4 + c] = local[r * 4] * pose.world[c] + local[r * 4 + 1] * pose.world[4 + c] +
                                          local[r * 4 + 2] * pose.world[8 + c] + local[r * 4 + 3] * pose.world[12 + c];
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BareLoopInterpolatingPoses)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

void CountAllocations() {
    SRig& rig = Rig();
    if (rig.table == nullptr) {
        std::printf("allocations over 400 unit sweeps among objects: no table\n");
        return;
    }
    SetCollisionTable(rig.table);
    // Both counters are read after the rig exists, so its construction is left out. The total
    // joins requests to the rig's heap with calls of operator new, since a sweep could allocate
    // through either.
    const std::uint64_t requests = rig.heap.requests;
    const std::uint64_t news = CountNewCalls();
    const std::uint32_t blocked = rig.steps.Sweep();
    const std::uint64_t allocations = rig.heap.requests - requests + CountNewCalls() - news;
    // Removed before the printf below, whose last argument runs a second sweep and so counts what
    // the walls alone block. That sweep comes after the allocation total is fixed and does not
    // change it.
    SetCollisionTable(nullptr);
    std::printf("allocations over 400 unit sweeps among 30 objects (want 0): %llu; %u of them blocked, %u by the "
                "walls alone\n",
                static_cast<unsigned long long>(allocations), blocked, rig.steps.Sweep());
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The names must match the registered ones with their suffixes; the second name of each entry
    // is the divisor.
    RunAndPrintRatios(
        {{"400 unit sweeps among 30 objects in 3 x 3 cells / the same sweeps against the walls only (want <= 2)",
          "BM_UnitSweepsAmongObjects/repeats:5/real_time", "BM_UnitSweepsWallsOnly/repeats:5/real_time"},
         {"SetGateState over a 4-cell link / SetGateLinkOpen alone (want <= 3)",
          "BM_SetGateStateOnLink/repeats:5/real_time", "BM_SetGateLinkOpenAlone/repeats:5/real_time"},
         {"64 opening gates updated for a frame / a bare loop interpolating the same poses (want <= 2)",
          "BM_UpdateOpeningGates/repeats:5/real_time", "BM_BareLoopInterpolatingPoses/repeats:5/real_time"}});
    CountAllocations();
    benchmark::Shutdown();
    return 0;
}
