// The game database's 22 loaders on warm sample archives against LoadFileById of the same files alone
// (each loaded and freed on the allocators the loaders use). Both read through the file read manager with
// the archives in the page cache; the ratio is the plain reads' time over the loaders' time, the loaders'
// speed relative to the reads alone.
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/memory_pools.h"
#include "bench/support/game_rig.h"
#include "bench/support/ratio_reporter.h"
#include "game/data/game_database.h"
#include "tools/content/archive_writer.h"
#include "tools/content/game_database_writer.h"

namespace {

// Every file the loaders read, in their order; 28 (the pair table's source) goes to pool 6.
const std::vector<std::uint32_t> kFileIds = {18,    16,    19,    17, 29, 14,   32,   30,
                                             31,    33,    0,     1,  13, 2532, 2533, 14597,
                                             14594, 14596, 14598, 15, 2,  27,   28,   2309};
constexpr std::uint32_t kPairSourceFile = 28;

struct SGame {
    CArchiveRig rig;

    bool Start() {
        content::ArchiveContent files;
        content::AddSampleGameDatabase(files);
        return rig.Start(files);
    }

    void Stop() {
        ReleaseGameDatabase();
        rig.Stop();
    }
};

void BM_LoadFileByIdAlone(benchmark::State& state) {
    LoadFilesAlone(state, kFileIds, [](std::uint32_t id) { return GetPool(id == kPairSourceFile ? 6 : 8); });
}
BENCHMARK(BM_LoadFileByIdAlone)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

void BM_GameDatabaseLoaders(benchmark::State& state) {
    for (auto _ : state) {
        CGameDatabase* database = CreateGameDatabase(GetPool(1), GetPool(8), GetPool(6));
        if (database == nullptr || database->Load() == 0) {
            state.SkipWithError("the loaders failed");
            return;
        }
        ReleaseGameDatabase();
    }
}
BENCHMARK(BM_GameDatabaseLoaders)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    return RunWithRig<SGame>(
        argc, argv, "the sample archives could not be opened",
        {{"LoadFileById alone / loaders (speed, want >= 0.5)", "BM_LoadFileByIdAlone/repeats:5/real_time",
          "BM_GameDatabaseLoaders/repeats:5/real_time"}});
}
