// Loading the parameter database and its text tables (22 parameter files, the tag names and text kinds
// 0, 1, 3, 4 and 5) from warm sample archives, against LoadFileById of the same 28 files alone: what the
// parsers and the tables add to the reads.
#include <chrono>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/game_rig.h"
#include "bench/support/ratio_reporter.h"

#include "app/application.h"
#include "app/memory_pools.h"
#include "game/data/param_database.h"
#include "game/data/text_tables.h"
#include "tools/content/archive_writer.h"
#include "tools/content/param_file_writer.h"
#include "tools/content/sample_texts.h"
#include "draw2d/text/text_tags.h"

namespace {

// The sample parameter files and texts on the game's pools and the file read manager.
struct SGame {
    CArchiveRig rig;

    bool Start() {
        content::ArchiveContent archives;
        content::AddSampleParamFiles(archives);
        content::AddSampleTexts(archives);
        return rig.Start(archives);
    }

    void Stop() {
        ReleaseParamDatabase();
        ReleaseAllTextTables();
        rig.Stop();
    }
};

// The files the load reads, in its order: the parameter blocks, the tag names, then the text kinds.
std::vector<std::uint32_t> LoadedFileIds() {
    std::vector<std::uint32_t> ids;
    for (const SParamBlock& block : kParamBlocks)
        ids.insert(ids.end(), block.fileIds, block.fileIds + block.count);
    ids.push_back(SelectByLanguage(kTagNameFileIds[0], kTagNameFileIds[1], kTagNameFileIds[2],
                                   kTagNameFileIds[3], kTagNameFileIds[4]));
    for (int kind : {0, 1, 3, 4, 5}) ids.push_back(GetTextFileId(kind));
    return ids;
}

void BM_LoadFilesAlone(benchmark::State& state) {
    const std::vector<std::uint32_t> ids = LoadedFileIds();
    LoadFilesAlone(state, ids, [](std::uint32_t) { return GetPool(1); });
    state.counters["files"] = static_cast<double>(ids.size());
}
BENCHMARK(BM_LoadFilesAlone)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Only the load is timed; the release that makes the next one load again is not.
void BM_LoadParamDatabaseAndTexts(benchmark::State& state) {
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int loaded = CreateParamDatabase(GetPool(1));
        state.SetIterationTime(SecondsSince(start));
        if (loaded != 1) {
            state.SkipWithError("the database did not load");
            return;
        }
        ReleaseParamDatabase();
    }
}
BENCHMARK(BM_LoadParamDatabaseAndTexts)->Unit(benchmark::kMicrosecond)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    // Speed ratio: the baseline's time over ours.
    return RunWithRig<SGame>(argc, argv, "the sample archives or the file read manager could not start",
                             {{"database and texts speed / LoadFileById of their files alone (want >= 0.5)",
                               "BM_LoadFilesAlone/real_time", "BM_LoadParamDatabaseAndTexts/manual_time"}});
}
