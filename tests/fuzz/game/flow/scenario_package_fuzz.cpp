// Scenario and unlock packages as the start-up content loader reads them: the input's parts are a scenario
// package, installed as "SCENARIO_DLC_002.bin" and read in the input's language (its first byte), and an
// unlock package.
#include <cstdlib>
#include <string>

#include "app/application.h"
#include "app/content_package_format.h"
#include "app/dlc_registry.h"
#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "game/data/content_text_registry.h"
#include "game/data/param_database.h"
#include "game/data/text_tables.h"
#include "game/flow/startup_content_loader.h"
#include "tests/fuzz/support/fuzz_world.h"
#include "tools/content/content_package_writer.h"
#include "tools/content/param_file_writer.h"
#include "tools/content/sample_texts.h"
#include "tools/content/scenario_package_writer.h"

namespace {

// Each run writes both packages to disk beside the sample archives, creates the parameter database
// and the two registries, then calls the two package loaders. The loaders are handed only a pool,
// so the language in the application object and the packages in the registry must be set before
// they are called. The globals are released at the end in roughly the reverse order, so the next
// run starts from a clean state.
constexpr const char* kUnlockPath = "FILE_DX9/OTHER/UNL_000.bin";

void Fill(content::ArchiveContent& sample) {
    content::AddSampleParamFiles(sample);
    content::AddSampleTexts(sample);
}

const content::ArchiveContent& Sample() {
    return fuzz::SampleContent<Fill>();
}

// One seed, its parts in the order Run splits them: the language byte 2, a scenario package with
// three sections of 12, 3 and 30 bytes and five names and descriptions, and an unlock package with
// only flag 3 set.
std::vector<fuzz::Bytes> Seeds() {
    content::SScenarioPackage scenario;
    scenario.sections = {fuzz::Bytes(12, 1), fuzz::Bytes(3, 2), fuzz::Bytes(30, 3)};
    scenario.names = {"Ford", "Gue", "Guado", "Furt", "Vado"};
    scenario.descriptions = {"Hold it.", "Tenez-le.", "Tenetelo.", "Haltet sie.", "Defendedlo."};
    std::array<std::uint32_t, SUnlockPackageLayout::kFlagCount> flags = {};
    flags[3] = 1;
    return {fuzz::JoinParts({fuzz::Bytes{2}, content::BuildScenarioPackage(scenario), content::BuildUnlockPackage(flags)})};
}

void Run(fuzz::Input input) {
    const std::vector<fuzz::Input> parts = fuzz::SplitParts(input, 3);
    const fuzz::Bytes scenario(parts[1].begin(), parts[1].end());
    const fuzz::Bytes unlock(parts[2].begin(), parts[2].end());
    // A failed set-up step aborts instead of returning, so that a broken environment is not taken
    // for an input the loaders refused.
    if (!fuzz::StartArchives(Sample()) ||
        !content::WriteContentPackage(kContentPackageFolder, "SCENARIO_DLC_002.bin", scenario) ||
        !content::WriteContentPackage("FILE_DX9/OTHER", "UNL_000.bin", unlock)) {
        std::abort();
    }
    if (CreateParamDatabase(GetPool(1)) != 1 || CreateContentTextRegistry(GetPool(1)) == nullptr ||
        CreateDlcRegistry(GetPool(1)) != 1) {
        std::abort();
    }
    // Only the first byte counts and an empty part means 0. No range is applied here, so the
    // loaders meet values up to 255.
    GetApplication().language = parts[0].empty() ? 0 : parts[0][0];
    GetDlcRegistry()->Scan();
    // The path joins the folder and name the unlock package was written under above, so the two
    // must change together.
    GetDlcRegistry()->AddPackage(kUnlockPath);
    LoadScenarioPackages(GetPool(11));
    LoadUnlockPackage(GetPool(11));

    ReleaseDlcRegistry();
    ReleaseContentTextRegistry();
    ReleaseParamDatabase();
    ReleaseAllTextTables();
    ResetApplication();
    fuzz::StopArchives();
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(scenario_package, Seeds, Run)
