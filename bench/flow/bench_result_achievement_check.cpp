// The battle result's achievement check over a full progress record (every group, bond, collection and
// character filled, so that no count ends early), against one copy of the progress record.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include <benchmark/benchmark.h>

#include "bench/support/game_rig.h"
#include "bench/support/ratio_reporter.h"

#include "app/memory_pools.h"
#include "game/data/param_database.h"
#include "game/data/text_tables.h"
#include "game/data/progress_record.h"
#include "flow/result_achievement_check.h"
#include "tools/content/archive_writer.h"
#include "tools/content/param_file_writer.h"
#include "tools/content/sample_texts.h"

namespace {

// Holds the state that both benchmarks reach through g_game. The database and the progress record
// live in pool 1 and are made only once the archive rig is up; Stop takes them down in the
// opposite order.
struct SGame {
    CArchiveRig rig;
    CProgressRecord* record = nullptr;

    // Gives back false so that Start can report the failed step and leave in one statement. The
    // text ends without a newline, so whatever goes to stderr next continues the same line.
    static bool Fail(const char* what) {
        std::fprintf(stderr, "%s: ", what);
        return false;
    }

    bool Start() {
        content::ArchiveContent archives;
        content::AddSampleParamFiles(archives);
        content::AddSampleTexts(archives);
        if (!rig.Start(archives)) return Fail("archives");
        if (CreateParamDatabase(GetPool(1)) != 1) return Fail("database");
        if (CProgressRecord::Create(GetPool(1)) != 1) return Fail("record");
        record = GetProgressRecord();
        CParamDatabase& database = *GetParamDatabase();
        record->setup.gameMode = 2;
        record->setup.stageEntry = 21;
        // Every byte of each group is set, not just its first one, so a count over a group finds
        // no unset byte to stop at.
        for (auto& group : record->contentFlags.conditionGroups) std::memset(group, 0x01, sizeof(group));
        for (auto& key : record->collections.keys) key.points = 7500;
        for (auto& owned : record->collections.owned) owned.flags = 0x01;
        for (auto& listed : record->collections.list) listed.flags = 0x01;
        for (auto& item : record->profile.items) item.cleared = 1;
        for (auto& character : record->characters) character.modeFlags[0] = 0x01;
        // The check takes the database beside the record, so rows of the database have to be
        // prepared as well.
        for (auto& row : database.growthKeyRows) row[5] = 1;
        return true;
    }

    void Stop() {
        // Start can return before it has set the record, so the pointer may still be null here.
        if (record != nullptr) record->Destroy();
        ReleaseParamDatabase();
        ReleaseAllTextTables();
        rig.Stop();
    }
};

SGame* g_game = nullptr;

void BM_CopyProgressRecord(benchmark::State& state) {
    // Allocated once outside the loop, so the time is that of the copy alone.
    auto copy = std::make_unique<std::uint8_t[]>(kProgressBlockSize);
    for (auto _ : state) {
        std::memcpy(copy.get(), g_game->record, kProgressBlockSize);
        benchmark::DoNotOptimize(copy.get());
        // Makes the compiler treat the copied bytes as observed; without it the memcpy could be
        // dropped.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CopyProgressRecord)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

void BM_ResultAchievementCheck(benchmark::State& state) {
    const CParamDatabase& database = *GetParamDatabase();
    for (auto _ : state) {
        // Cleared in each iteration, so no result carries over from the one before; the clearing
        // is part of the measured time.
        std::uint8_t flags[kAchievementCount] = {};
        CResultAchievementCheck::Evaluate(*g_game->record, database, flags);
        benchmark::DoNotOptimize(flags);
    }
}
BENCHMARK(BM_ResultAchievementCheck)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    // The names must match what the library reports, including the repeats suffix, so a renamed
    // benchmark has to be renamed here too. A ratio of 0.5 means that the check takes half the
    // time of the copy.
    return RunWithRig<SGame>(argc, argv, "the sample database or the progress record could not be made",
                             {{"achievement check / one progress record copy (want <= 0.5)",
                               "BM_ResultAchievementCheck/repeats:5", "BM_CopyProgressRecord/repeats:5"}},
                             &g_game);
}
