// Game database files: one file of the sample database, picked by the input's first byte, replaced by
// the rest of the input; then the 22 loaders run, and every hit volume row is placed on a small skeleton.
#include <cstdlib>
#include <iterator>

#include "app/memory_pools.h"
#include "game/camera/hit_volume_set.h"
#include "game/data/game_database.h"
#include "tests/fuzz/support/fuzz_world.h"
#include "tools/content/game_database_writer.h"

namespace {

constexpr std::uint32_t kFiles[] = {18, 16,   19,   17,    29,    14,    32,    30, 31, 33, 0,  1,
                                    13, 2532, 2533, 14597, 14594, 14596, 14598, 15, 2,  27, 28, 2309};

const content::ArchiveContent& Sample() {
    return fuzz::SampleContent<content::AddSampleGameDatabase>();
}

std::vector<fuzz::Bytes> Seeds() {
    return fuzz::SelectedFileSeeds(Sample(), kFiles);
}

// Each row read as the battle reads it, on three bones, with every condition value positive.
void PlaceHitVolumes(const CGameDatabase& database) {
    zuno::S_MATRIX44 bones[3] = {};
    for (zuno::S_MATRIX44& bone : bones)
        for (int i = 0; i < 4; ++i) bone.m[i][i] = 1.0f;
    const std::int16_t values[CHitVolumeSet::kConditionValues] = {1, 1, 1, 1, 1, 1, 1, 1};
    static CHitVolumeSet set;
    const std::uint8_t* shapes = database.GetHitShape(0);
    for (std::int32_t row = 0; const std::uint8_t* volumes = database.GetHitVolumeRow(row); ++row) {
        set.Clear();
        set.Update(volumes, shapes, shapes != nullptr ? database.GetHitShapeCount() : 0, bones, 3, values);
    }
}

void Run(fuzz::Input input) {
    content::ArchiveContent archives = Sample();
    fuzz::ReplaceSelectedFile(input, kFiles, &archives);
    if (!fuzz::StartArchives(archives)) std::abort();
    if (CGameDatabase* database = CreateGameDatabase(GetPool(1), GetPool(8), GetPool(6))) {
        if (database->Load() != 0) PlaceHitVolumes(*database);
    }
    ReleaseGameDatabase();
    fuzz::StopArchives();
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(game_database, Seeds, Run)
