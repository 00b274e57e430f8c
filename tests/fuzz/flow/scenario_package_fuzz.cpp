// Scenario and unlock packages as the start-up content loader reads them: the input's parts are the
// language byte, a scenario package (added as package 2 in that language) and an unlock package. The
// parameter database and the registries are made once; what a run adds is dropped before the next.
#include <array>
#include <cstdlib>

#include "app/application.h"
#include "app/dlc_registry.h"
#include "app/memory_pools.h"
#include "game/data/content_text_registry.h"
#include "game/data/param_database.h"
#include "flow/startup_content_loader.h"
#include "tests/fuzz/support/fuzz_world.h"
#include "tools/content/param_file_writer.h"
#include "tools/content/sample_texts.h"
#include "tools/content/scenario_package_writer.h"

namespace {

void Fill(content::ArchiveContent& sample) {
    content::AddSampleParamFiles(sample);
    content::AddSampleTexts(sample);
}

// The tables the packages go into, made on the first run.
void MakeTablesOnce() {
    static const bool made = [] {
        return fuzz::StartArchives(fuzz::SampleContent<Fill>()) && CreateParamDatabase(GetPool(1)) == 1 &&
               CreateDlcRegistry(GetPool(1)) == 1;
    }();
    if (!made) std::abort();
}

std::vector<fuzz::Bytes> Seeds() {
    content::SScenarioPackage scenario;
    scenario.sections = {fuzz::Bytes(12, 1), fuzz::Bytes(3, 2), fuzz::Bytes(30, 3)};
    scenario.names = {"Ford", "Gue", "Guado", "Furt", "Vado"};
    scenario.descriptions = {"Hold it.", "Tenez-le.", "Tenetelo.", "Haltet sie.", "Defendedlo."};
    std::array<std::uint32_t, SUnlockPackageLayout::kFlagCount> flags = {};
    flags[3] = 1;
    return {fuzz::JoinParts(
        {fuzz::Bytes{2}, content::BuildScenarioPackage(scenario), content::BuildUnlockPackage(flags)})};
}

void Run(fuzz::Input input) {
    MakeTablesOnce();
    if (CreateContentTextRegistry(GetPool(1)) == nullptr) std::abort();
    const std::vector<fuzz::Input> parts = fuzz::SplitParts(input, 3);
    GetApplication().language = parts[0].empty() ? 0 : parts[0][0];
    AddScenarioPackage(2, parts[1].data(), static_cast<std::uint32_t>(parts[1].size()));
    ApplyUnlockPackage(GetDlcRegistry(), parts[2].data(), static_cast<std::uint32_t>(parts[2].size()));

    CParamDatabase* database = GetParamDatabase();
    database->scenarioTable.Release(database->allocator);
    database->scenarioRowTable.Release(database->allocator);
    ReleaseContentTextRegistry();
    GetApplication().language = 0;
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(scenario_package, Seeds, Run)
