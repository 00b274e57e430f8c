// The start-up content loader's scenario pass over as many written scenario packages as the registry holds,
// against LoadLooseFile of the same files alone into buffers of the same pool: what checking the packages
// and copying their sections and texts adds to the reads.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/game_rig.h"
#include "bench/support/ratio_reporter.h"

#include "app/dlc_registry.h"
#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "engine/core/memory_allocator.h"
#include "game/data/content_text_registry.h"
#include "game/data/param_database.h"
#include "game/data/text_tables.h"
#include "flow/startup_content_loader.h"
#include "tools/content/content_package_writer.h"
#include "tools/content/param_file_writer.h"
#include "tools/content/sample_texts.h"
#include "tools/content/scenario_package_writer.h"

namespace {

constexpr const char* kFolder = "FILE_DX9/OTHER/";

// Packages of a few kilobytes of sections, named as the registry parses scenario packages.
struct SGame {
    CArchiveRig rig;

    bool Start() {
        content::ArchiveContent archives;
        content::AddSampleParamFiles(archives);
        content::AddSampleTexts(archives);
        if (!rig.Start(archives) || CreateParamDatabase(GetPool(1)) != 1 || CreateDlcRegistry(GetPool(1)) != 1 ||
            CreateContentTextRegistry(GetPool(1)) == nullptr)
            return false;
        for (int n = 0; n < CDlcRegistry::kMaxPackages; ++n) {
            content::SScenarioPackage package;
            for (std::size_t i = 0; i < package.sections.size(); ++i)
                package.sections[i].assign(2048 + 512 * i, static_cast<std::uint8_t>(n + i));
            for (std::size_t language = 0; language < package.names.size(); ++language) {
                package.names[language] = "Scenario " + std::to_string(n);
                package.descriptions[language] = std::string(200, static_cast<char>('a' + language));
            }
            char name[32];
            std::snprintf(name, sizeof(name), "SCENARIO_DLC_%03d.bin", n);
            if (!content::WriteContentPackage(kFolder, name, content::BuildScenarioPackage(package)) ||
                GetDlcRegistry()->AddPackage((std::string(kFolder) + name).c_str()) != 1)
                return false;
        }
        return true;
    }

    void Stop() {
        ReleaseContentTextRegistry();
        ReleaseDlcRegistry();
        ReleaseParamDatabase();
        ReleaseAllTextTables();
        rig.Stop();
    }
};

void BM_LoadLooseFilesAlone(benchmark::State& state) {
    const CDlcRegistry* registry = GetDlcRegistry();
    zuno::IMemoryAllocator* pool = GetPool(11);
    for (auto _ : state) {
        for (int i = 0; i < registry->GetPackageCount(); ++i) {
            const CDlcPackage* package = registry->GetPackage(i);
            void* image = pool->Allocate(static_cast<std::int32_t>(package->fileSize), &kGameAllocInfo);
            if (image == nullptr ||
                !GetFileReadManager()->LoadLooseFile(package->path, image, 0, package->fileSize, nullptr)) {
                state.SkipWithError("a package did not load");
                return;
            }
            benchmark::DoNotOptimize(image);
            pool->Free(image);
        }
    }
}
BENCHMARK(BM_LoadLooseFilesAlone)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Only the pass is timed; emptying the text registry for the next one (it holds 50 texts) is not.
void BM_LoadScenarioPackages(benchmark::State& state) {
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        LoadScenarioPackages(GetPool(11));
        state.SetIterationTime(SecondsSince(start));
        if (GetContentTextRegistry()->itemTextCount != GetDlcRegistry()->GetPackageCount()) {
            state.SkipWithError("a package was not added");
            return;
        }
        ReleaseContentTextRegistry();
        CreateContentTextRegistry(GetPool(1));
    }
}
BENCHMARK(BM_LoadScenarioPackages)->Unit(benchmark::kMicrosecond)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    // Speed ratio: the baseline's time over ours.
    return RunWithRig<SGame>(argc, argv, "the sample archives, the file read manager or the registries could not start",
                             {{"scenario pass speed / LoadLooseFile of the packages alone (want >= 0.5)",
                               "BM_LoadLooseFilesAlone/real_time", "BM_LoadScenarioPackages/manual_time"}});
}
