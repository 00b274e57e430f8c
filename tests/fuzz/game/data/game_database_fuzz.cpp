// Game database files: one file of the sample database, picked by the input's first byte, replaced by
// the rest of the input; then the 22 loaders run.
#include <cstdlib>
#include <iterator>

#include "app/memory_pools.h"
#include "game/data/game_database.h"
#include "tests/fuzz/support/fuzz_world.h"
#include "tools/content/game_database_writer.h"

namespace {

constexpr std::uint32_t kFiles[] = {18, 16,   19,   17,    29,    14,    32,    30, 31, 33, 0,  1,
                                    13, 2532, 2533, 14597, 14594, 14596, 14598, 15, 2,  27, 28, 2309};

const content::ArchiveContent& Sample() {
    static const content::ArchiveContent archives = [] {
        content::ArchiveContent sample;
        content::AddSampleGameDatabase(sample);
        return sample;
    }();
    return archives;
}

std::vector<fuzz::Bytes> Seeds() {
    return fuzz::SelectedFileSeeds(Sample(), kFiles);
}

void Run(fuzz::Input input) {
    content::ArchiveContent archives = Sample();
    fuzz::ReplaceSelectedFile(input, kFiles, &archives);
    if (!fuzz::StartArchives(archives)) std::abort();
    if (CGameDatabase* database = CreateGameDatabase(GetPool(1), GetPool(8), GetPool(6))) database->Load();
    ReleaseGameDatabase();
    fuzz::StopArchives();
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(game_database, Seeds, Run)
