// ChooseDefeatDrop for a rank-and-file unit defeated in battle mode 2 by a computer unit, over the sample
// database's general drop table, against one weighted draw by hand over the same row column: a draw below
// 1000 walked down the 22 weights. The sample's weights leave most draws without an item, so both walk the
// whole column most of the time. The ratio is ChooseDefeatDrop's time over the draw's.
#include <cstdint>
#include <cstdio>
#include <memory>

#include <benchmark/benchmark.h>

#include "app/application.h"
#include "bench/support/game_rig.h"
#include "bench/support/ratio_reporter.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/roster/defeat_drops.h"
#include "game/roster/unit_controller.h"
#include "game/unit/unit.h"
#include "tools/content/param_file_writer.h"
#include "tools/content/sample_texts.h"

namespace {

constexpr std::int32_t kRankClass = 3;
// The column of a rank-and-file defeat (class group 2) by an unhurt killer in the first half.
constexpr std::uint32_t kColumn = 2 * 3;

struct SRig {
    CArchiveRig rig;
    std::unique_ptr<CUnit> defeatedUnit = std::make_unique<CUnit>();
    std::unique_ptr<CUnit> killerUnit = std::make_unique<CUnit>();
    CUnitController defeated{200};
    CUnitController killer{201};
    std::uint16_t weights[kItemKinds] = {};

    bool Start() {
        content::ArchiveContent files;
        content::AddSampleParamFiles(files);
        content::AddSampleTexts(files);
        if (!rig.Start(files) || CreateParamDatabase(GetPool(1)) != 1) return false;
        if (CProgressRecord::Create(GetPool(1)) != 1) return false;
        GetProgressRecord()->battle.setup.playMode = 2;
        defeatedUnit->status.unitClass = kRankClass;
        defeated.unit = defeatedUnit.get();
        killer.unit = killerUnit.get();
        const CParamDatabase* database = GetParamDatabase();
        for (std::int32_t kind = 0; kind < kItemKinds; ++kind)
            weights[kind] = database->GetDropWeight(static_cast<std::uint32_t>(kind), kColumn);
        return true;
    }

    void Stop() {
        if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
        ReleaseParamDatabase();
        rig.Stop();
    }
};

SRig* g_rig = nullptr;

std::int32_t DrawByHand(const std::uint16_t (&weights)[kItemKinds]) {
    std::int32_t r = RandomBelow(1000);
    for (std::int32_t kind = 0; kind < kItemKinds; ++kind) {
        r -= weights[kind];
        if (r < 0) return kind;
    }
    return kNoItem;
}

void BM_ChooseDefeatDrop(benchmark::State& state) {
    SRig& rig = *g_rig;
    RandomState.store(kRandomStart);
    for (auto _ : state) benchmark::DoNotOptimize(ChooseDefeatDrop(&rig.killer, &rig.defeated, nullptr));
}
BENCHMARK(BM_ChooseDefeatDrop)->Apply(FastestOfFive);

void BM_WeightedDraw(benchmark::State& state) {
    const SRig& rig = *g_rig;
    RandomState.store(kRandomStart);
    for (auto _ : state) {
        benchmark::DoNotOptimize(DrawByHand(rig.weights));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_WeightedDraw)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    SRig rig;
    if (!rig.Start()) {
        std::fprintf(stderr, "the sample parameter database could not be loaded\n");
        rig.Stop();
        return 1;
    }
    g_rig = &rig;
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    g_rig = nullptr;
    reporter.PrintRatio("ChooseDefeatDrop / one weighted draw over the same row (want <= 2)",
                        "BM_ChooseDefeatDrop/repeats:5", "BM_WeightedDraw/repeats:5");
    rig.Stop();
    benchmark::Shutdown();
    return 0;
}
