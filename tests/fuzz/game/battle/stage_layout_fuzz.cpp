// Stage layout resources and the set-up sections of mission files: the input as the layout resource,
// loaded against the sample mission, and as the mission file, loaded against the sample layout, each in
// game mode 0 and in game mode 2. Every slot is released before the next run.
#include <cstdlib>

#include "app/memory_pools.h"
#include "game/battle/stage_layout_format.h"
#include "game/battle/stage_setup.h"
#include "game/data/progress_record.h"
#include "tests/fuzz/support/fuzz_world.h"
#include "tools/content/mission_file_writer.h"
#include "tools/content/sample_mission.h"
#include "tools/content/stage_layout_writer.h"

namespace {

constexpr std::uint32_t kOwnLayoutId = kStageLayoutResourceBase;
constexpr std::uint32_t kSampleLayoutId = kStageLayoutResourceBase + 1;

std::vector<fuzz::Bytes> Seeds() {
    return {content::WriteStageLayout(content::SampleStageLayout()),
            content::WriteMissionFile(content::SampleMission())};
}

void Run(fuzz::Input input) {
    fuzz::EnterGameWorld();
    static const bool made = CProgressRecord::Create(GetPool(1)) == 1;
    if (!made) std::abort();
    const fuzz::Bytes bytes(input.begin(), input.end());
    const fuzz::Bytes mission = content::WriteMissionFile(content::SampleMission());
    content::ArchiveContent archives;
    archives[kOwnLayoutId] = {bytes};
    archives[kSampleLayoutId] = {content::WriteStageLayout(content::SampleStageLayout())};
    if (!fuzz::StartArchives(archives)) std::abort();
    for (const std::uint8_t gameMode : {0, 2}) {
        GetProgressRecord()->battle.setup.gameMode = gameMode;
        SelectStageSetupSlot(0);
        LoadStageSetup(mission.data(), kOwnLayoutId, 0, static_cast<std::uint32_t>(mission.size()));
        SelectStageSetupSlot(1);
        LoadStageSetup(bytes.data(), kSampleLayoutId, 0, static_cast<std::uint32_t>(bytes.size()));
        for (const std::uint32_t slot : {0u, 1u}) {
            SelectStageSetupSlot(slot);
            ReleaseStageSetup();
        }
    }
    fuzz::StopArchives();
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(stage_layout, Seeds, Run)
