// LoadStageSetup of a full stage layout (128, 128, 128, 32, 64 and 64 records) against a mission file whose
// five set-up lists are full and each name a layout record, outside game mode 2 (every mission record finds
// its layout record by its key pair), against a baseline that reads the same layout from the archive and
// copies the layout's and the mission's bytes once into buffers the size of the load's two work blocks. Both
// read through the file read manager with the archive in the page cache and take their buffers from the work
// pool. The load runs at load time only.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "bench/support/game_rig.h"
#include "bench/support/ratio_reporter.h"
#include "game/battle/stage_layout_format.h"
#include "game/battle/stage_setup.h"
#include "game/data/progress_record.h"
#include "tools/content/archive_writer.h"
#include "tools/content/mission_file_writer.h"
#include "tools/content/stage_layout_writer.h"

namespace {

constexpr std::uint32_t kLayoutId = kStageLayoutResourceBase;
constexpr int kWorkPool = 6;

// Record i of every list has key i / 4 and sub-key i % 4, so that a match walks a quarter of its list.
std::uint16_t Key(std::size_t i) {
    return static_cast<std::uint16_t>(i / 4);
}
std::uint16_t SubKey(std::size_t i) {
    return static_cast<std::uint16_t>(i % 4);
}

content::SStageLayoutContent FullLayout() {
    content::SStageLayoutContent layout;
    layout.officers.resize(128);
    layout.gates.resize(128);
    layout.objects.resize(128);
    layout.areas.resize(32);
    layout.teamObjects.resize(64);
    layout.links.resize(64);
    const auto keyAll = [](auto& records) {
        for (std::size_t i = 0; i < records.size(); ++i) {
            records[i].key = Key(i);
            records[i].subKey = SubKey(i);
        }
    };
    keyAll(layout.officers);
    keyAll(layout.gates);
    keyAll(layout.objects);
    keyAll(layout.areas);
    keyAll(layout.teamObjects);
    keyAll(layout.links);
    for (std::size_t i = 0; i < layout.areas.size(); ++i) {
        layout.areas[i].centreX = static_cast<std::uint16_t>(i % 8 * 4 + 1);
        layout.areas[i].centreZ = static_cast<std::uint16_t>(i / 8 * 4 + 1);
    }
    return layout;
}

// The mission names the layout's records in reverse order, so that the matches spread over each list.
content::SMissionSetupContent FullMissionSetup() {
    content::SMissionSetupContent setup;
    setup.officers.resize(128);
    setup.gates.resize(128);
    setup.objects.resize(128);
    setup.areas.resize(32);
    setup.teamObjects.resize(64);
    const auto keyAll = [](auto& records) {
        for (std::size_t i = 0; i < records.size(); ++i) {
            const std::size_t named = records.size() - 1 - i;
            records[i].key = Key(named);
            records[i].subKey = SubKey(named);
        }
    };
    keyAll(setup.officers);
    keyAll(setup.gates);
    keyAll(setup.objects);
    keyAll(setup.areas);
    keyAll(setup.teamObjects);
    for (std::size_t i = 0; i < setup.officers.size(); ++i) setup.officers[i].character = 3;
    return setup;
}

struct SSetup {
    CArchiveRig rig;
    std::vector<std::uint8_t> mission;
    std::uint32_t layoutBytes = 0;

    bool Start() {
        const std::vector<std::uint8_t> layout = content::WriteStageLayout(FullLayout());
        layoutBytes = static_cast<std::uint32_t>(layout.size());
        content::SMissionFileContent file;
        file.setup = FullMissionSetup();
        mission = content::WriteMissionFile(file);
        content::ArchiveContent files;
        files[kLayoutId] = {layout};
        return rig.Start(files) && CProgressRecord::Create(GetPool(1)) == 1;
    }

    void Stop() {
        if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
        rig.Stop();
    }
};

SSetup* g_setup = nullptr;

void BM_LoadStageSetup(benchmark::State& state) {
    const std::vector<std::uint8_t>& mission = g_setup->mission;
    SelectStageSetupSlot(0);
    for (auto _ : state) {
        const CStageSetup* setup =
            LoadStageSetup(mission.data(), kLayoutId, 0, static_cast<std::uint32_t>(mission.size()));
        if (setup == nullptr || setup->officerCount != 128 || setup->areaCount != 32 || setup->linkCount != 64) {
            state.SkipWithError("the set-up did not load whole");
            return;
        }
        benchmark::DoNotOptimize(setup);
        ReleaseStageSetup();
    }
}
BENCHMARK(BM_LoadStageSetup)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

void BM_ReadAndCopyOnce(benchmark::State& state) {
    const std::vector<std::uint8_t>& mission = g_setup->mission;
    zuno::IMemoryAllocator* work = GetPool(kWorkPool);
    // The file holds a word and the section counts besides the records, so each buffer takes the larger size.
    const auto layoutRoom = static_cast<std::int32_t>(std::max<std::size_t>(sizeof(StageLayoutBlock), g_setup->layoutBytes));
    const auto recordRoom = static_cast<std::int32_t>(std::max(sizeof(StageRecordBlock), mission.size()));
    for (auto _ : state) {
        std::uint32_t bytes = 0;
        auto* layout = static_cast<std::uint8_t*>(LoadFileById(kLayoutId, work, &bytes));
        auto* layoutBlock = static_cast<std::uint8_t*>(work->Allocate(layoutRoom, &kGameAllocInfo));
        auto* recordBlock = static_cast<std::uint8_t*>(work->Allocate(recordRoom, &kGameAllocInfo));
        const bool read = layout != nullptr && bytes == g_setup->layoutBytes && layoutBlock != nullptr &&
                          recordBlock != nullptr;
        if (read) {
            std::memcpy(layoutBlock, layout, bytes);
            std::memcpy(recordBlock, mission.data(), mission.size());
            benchmark::DoNotOptimize(layoutBlock);
            benchmark::DoNotOptimize(recordBlock);
            benchmark::ClobberMemory();
        }
        for (std::uint8_t* buffer : {recordBlock, layoutBlock, layout})
            if (buffer != nullptr) work->Free(buffer);
        if (!read) {
            state.SkipWithError("the layout did not read");
            return;
        }
    }
}
BENCHMARK(BM_ReadAndCopyOnce)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    return RunWithRig<SSetup>(argc, argv, "the layout archive could not be opened",
                              {{"LoadStageSetup of a full layout and mission / reading the layout and copying "
                                "both once (want <= 2)",
                                "BM_LoadStageSetup/repeats:5/real_time", "BM_ReadAndCopyOnce/repeats:5/real_time"}},
                              &g_setup);
}
