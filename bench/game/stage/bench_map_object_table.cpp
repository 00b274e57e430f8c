// The map-object table: the per-frame grid of 100 loose objects against writing the same cell entries into
// a preallocated array, and the build of 2,000 placed objects against reading the same section with the
// bounds-checked reader alone. The program also counts the allocations that 600 per-frame rebuilds make.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "math/byte_reader.h"
#include "app/memory_pools.h"
#include "bench/support/counting_heap.h"
#include "bench/support/new_call_counter.h"
#include "bench/support/ratio_reporter.h"
#include "engine/core/memory_allocator.h"
#include "game/stage/fragment_manager.h"
#include "game/stage/map_object.h"
#include "game/stage/map_object_table.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_model_block.h"
#include "game/stage/stage_object_lists.h"
#include "tools/content/stage_model_block_writer.h"
#include "tools/content/stage_object_lists_writer.h"

namespace {

constexpr std::uint32_t kGridCells = 60;
constexpr std::uint32_t kLooseObjects = 100;
constexpr std::uint32_t kBuildObjects = 2000;
// Distinct nodes (and groups) the 2,000 placements share: crates, props and moving objects.
constexpr std::uint32_t kBuildNodes = 64;

// Section 5 and the stage model block of `count` placements over `nodes` nodes of the given types, each node
// with a one-part group of its own size.
struct SStageData {
    std::vector<std::uint8_t> section;
    std::vector<std::uint8_t> model;
};

SStageData WriteStage(std::uint32_t count, std::uint32_t nodes, const std::vector<std::uint32_t>& types,
                      float maxHalf) {
    std::mt19937 random(74);
    std::uniform_real_distribution<float> place(300.0f, kGridCells * 500.0f - 300.0f);
    std::uniform_real_distribution<float> size(60.0f, maxHalf);
    content::SStageModelBlockFile model;
    content::SStageObjectListsFile file;
    content::SMapObjectBlock block;
    for (std::uint32_t n = 0; n < nodes; ++n) {
        model.types.push_back({types[n % types.size()], 0});
        file.nodes.push_back({static_cast<std::uint16_t>(n), static_cast<std::uint8_t>(n), 0});
        file.groups.push_back({static_cast<std::int32_t>(n), 1, {0, 0, 0}, {size(random), 50.0f, size(random)}});
        file.meshes.push_back({});
    }
    for (std::uint32_t i = 0; i < count; ++i)
        block.placements.push_back({static_cast<std::uint16_t>(i % nodes), {place(random), 0.0f, place(random)}});
    model.nodeClasses = {{{1.0f, 2.0f, 1.0f}, 1}};
    model.materialClasses = {{0, 0, 0, 0}};
    file.mapObjectBlock = content::WriteMapObjectBlock(block);
    file.modelEntriesA = {{}};
    file.fixtures = {{}};
    return {content::WriteStageObjectLists(file), content::WriteStageModelBlock(model)};
}

// A heap, the stage's lists and model block over one written stage, and a table built from them on demand.
struct SRig {
    explicit SRig(SStageData written) : data(std::move(written)) {
        heap.Setup(buffer.get(), kHeapBytes, 64);
        lists = CStageObjectLists::Create(data.section.data(), static_cast<std::uint32_t>(data.section.size()), &heap);
        auto* copy = static_cast<std::uint8_t*>(heap.Allocate(static_cast<std::int32_t>(data.model.size()), &kGameAllocInfo));
        std::memcpy(copy, data.model.data(), data.model.size());
        modelBlock = CStageModelBlock::Create(copy, static_cast<std::uint32_t>(data.model.size()), &heap);
        fragments = CFragmentManager::Create(nullptr, &heap);
        context.renderSettingsValue = 1;
        context.section = data.section.data();
        context.sectionSize = static_cast<std::uint32_t>(data.section.size());
        context.model = modelBlock;
        context.lists = lists;
        context.manager = &manager;
        context.fragments = fragments;
        context.gridWidth = kGridCells;
        context.gridHeight = kGridCells;
    }
    ~SRig() {
        if (table != nullptr) table->Release();
        if (fragments != nullptr) fragments->Release();
        if (modelBlock != nullptr) modelBlock->Release();
        if (lists != nullptr) lists->Release();
    }

    static constexpr std::int64_t kHeapBytes = 64 << 20;
    std::unique_ptr<std::uint8_t[]> buffer{new std::uint8_t[kHeapBytes]};
    CCountingHeap heap;
    CStageManager manager;
    SStageData data;
    CStageObjectLists* lists = nullptr;
    CStageModelBlock* modelBlock = nullptr;
    CFragmentManager* fragments = nullptr;
    MapObjectLoadContext context;
    CMapObjectTable* table = nullptr;
};

// 100 moving objects (no footprint) of one to six cells a side, enabled by the battle start.
SRig& LooseRig() {
    static SRig rig(WriteStage(kLooseObjects, kLooseObjects, {12}, 1400.0f));
    if (rig.table == nullptr) {
        rig.table = CMapObjectTable::Create(rig.context, &rig.heap);
        if (rig.table != nullptr) rig.table->BeginBattle(rig.modelBlock);
    }
    return rig;
}

SRig& BuildRig() {
    static SRig rig(WriteStage(kBuildObjects, kBuildNodes, {0, 1, 12}, 400.0f));
    return rig;
}

void BM_RebuildDynamicGrid(benchmark::State& state) {
    CMapObjectTable* table = LooseRig().table;
    if (table == nullptr) {
        state.SkipWithError("no table");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(table->RebuildDynamicGrid());
}
BENCHMARK(BM_RebuildDynamicGrid)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

// The same cell entries, from each object's clamped rectangle read up front, written as (next, object) pairs
// into a preallocated array after clearing the same per-cell heads.
void BM_WriteSameEntries(benchmark::State& state) {
    CMapObjectTable* table = LooseRig().table;
    if (table == nullptr) {
        state.SkipWithError("no table");
        return;
    }
    std::vector<std::int32_t> rects;
    for (std::uint32_t l = 0; l < table->looseCount; ++l) {
        std::int32_t rect[4];
        table->objectsByIndex[table->looseObjects[l]]->GetCellBounds(rect);
        rects.insert(rects.end(), {std::max(rect[0], 0), std::max(rect[1], 0),
                                   std::min<std::int32_t>(rect[2], kGridCells), std::min<std::int32_t>(rect[3], kGridCells)});
    }
    std::vector<MapObjectDynamicNode> pool(table->dynamicNodeCapacity);
    std::vector<MapObjectDynamicNode*> heads(table->fineCellCount);
    const std::uint8_t shift = table->fineShift;
    for (auto _ : state) {
        std::fill(heads.begin(), heads.end(), nullptr);
        MapObjectDynamicNode* next = pool.data();
        for (std::uint32_t l = 0; l < table->looseCount; ++l) {
            const std::int32_t* rect = &rects[l * 4];
            for (std::int32_t z = rect[1]; z < rect[3]; ++z) {
                for (std::int32_t x = rect[0]; x < rect[2]; ++x) {
                    MapObjectDynamicNode** head = &heads[x + (std::uint32_t(z) << shift)];
                    next->next = *head;
                    next->objectIndex = table->looseObjects[l];
                    *head = next++;
                }
            }
        }
        benchmark::DoNotOptimize(next);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_WriteSameEntries)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

void BM_Build(benchmark::State& state) {
    SRig& rig = BuildRig();
    for (auto _ : state) {
        CMapObjectTable* table = CMapObjectTable::Create(rig.context, &rig.heap);
        if (table == nullptr) {
            state.SkipWithError("build failed");
            return;
        }
        state.PauseTiming();
        table->Release();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Build)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

// Every 32-bit word of the same section through the bounds-checked reader, summed.
void BM_ReadSectionWithReader(benchmark::State& state) {
    const std::vector<std::uint8_t>& section = BuildRig().data.section;
    for (auto _ : state) {
        zuno::CByteReader reader(section.data(), static_cast<std::uint32_t>(section.size()));
        std::uint32_t sum = 0;
        for (std::size_t w = 0; w < section.size() / 4; ++w) sum += reader.ReadU32();
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_ReadSectionWithReader)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

// 600 frames of per-frame rebuilds and grid exports: the allocator's requests and operator new calls.
void CountAllocationsPerFrame() {
    SRig& rig = LooseRig();
    if (rig.table == nullptr) {
        std::printf("allocations per frame: no table\n");
        return;
    }
    const std::uint64_t requests = rig.heap.requests;
    const std::uint64_t news = CountNewCalls();
    MapObjectGridExport grids;
    for (int frame = 0; frame < 600; ++frame) {
        rig.table->RebuildDynamicGrid();
        rig.table->ExportGrids(&grids);
    }
    std::printf("allocations over 600 frames of RebuildDynamicGrid and ExportGrids (want 0): %llu\n",
                static_cast<unsigned long long>(rig.heap.requests - requests + CountNewCalls() - news));
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RunAndPrintRatios({{"RebuildDynamicGrid, 100 loose objects / the same entries into an array (want <= 2)",
                        "BM_RebuildDynamicGrid/repeats:5/real_time", "BM_WriteSameEntries/repeats:5/real_time"},
                       {"Build, 2,000 objects / the section through the bounds-checked reader (want <= 4)",
                        "BM_Build/repeats:5/real_time", "BM_ReadSectionWithReader/repeats:5/real_time"}});
    CountAllocationsPerFrame();
    benchmark::Shutdown();
    return 0;
}
