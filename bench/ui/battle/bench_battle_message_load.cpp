// Loading a battle message file of about 1 MB with every character block, against reading the same image into
// a fresh buffer (what the file read costs beyond the disk): the load should take at most 1.5 times its
// baseline.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "tools/content/battle_message_writer.h"
#include "ui/battle/battle_message_data.h"

namespace {

constexpr std::uint32_t kBlocks = 206;
constexpr std::size_t kLineBytes = 28;

std::vector<std::uint8_t> g_image;

void BM_ReadImage(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<std::uint8_t> copy(g_image.begin(), g_image.end());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ReadImage)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

void BM_LoadMessageFile(benchmark::State& state) {
    for (auto _ : state) {
        const int loaded = LoadBattleMessageImage(g_image.data(), static_cast<std::uint32_t>(g_image.size()), 1);
        benchmark::DoNotOptimize(loaded);
        FreeBattleMessageData();
    }
}
BENCHMARK(BM_LoadMessageFile)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    content::SBattleMessageFile file = content::BuildSampleBattleMessages(kBlocks);
    for (std::vector<std::string>& block : file.blocks) {
        for (std::string& line : block) line.resize(kLineBytes, 'x');
    }
    g_image = content::WriteBattleMessageFile(file);
    std::printf("battle message file: %zu bytes, %u blocks\n", g_image.size(), kBlocks);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The free between loads is timed with the load: a battle frees what it loaded.
    reporter.PrintRatio("battle message file load / reading it (want <= 1.5)", "BM_LoadMessageFile/repeats:5",
                        "BM_ReadImage/repeats:5");
    benchmark::Shutdown();
    return 0;
}
