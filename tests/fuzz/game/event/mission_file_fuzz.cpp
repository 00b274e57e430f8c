// Mission files: the input as the battle's mission file, loaded into a fresh mission (its stage set-up slot
// against the sample layout, text sections and event group), then the battle's set-up run and a few frames
// of the running mission, whose group passes, queue and clock run the events the file holds. Everything a
// run makes is released before the next.
#include <cstdlib>

#include "app/memory_pools.h"
#include "game/battle/battle_mission.h"
#include "game/battle/stage_layout_format.h"
#include "game/battle/stage_setup.h"
#include "game/data/progress_mission_files.h"
#include "game/data/progress_record.h"
#include "game/event/mission_data.h"
#include "game/event/mission_file_format.h"
#include "tests/fuzz/support/fuzz_world.h"
#include "tools/content/mission_file_writer.h"
#include "tools/content/sample_mission.h"
#include "tools/content/stage_layout_writer.h"

namespace {

constexpr std::uint32_t kMissionNumber = 0;
constexpr int kFrames = 3;
constexpr float kFrameStep = 1.0f;

// A condition that never holds, and an action that sets counter 0.
constexpr content::SEventEntryContent kNeverMet = {44, {0, 0, 1}};
constexpr content::SEventEntryContent kSetCounter = {1, {0, 1, 0}};

std::vector<fuzz::Bytes> Seeds() {
    content::SMissionFileContent branches;
    branches.setup.officers.resize(2);
    content::SMissionEventContent header;
    header.flags = kEventFlagBranchHeader;
    header.blockLength = 1;
    header.conditions = {kNeverMet};
    content::SMissionEventContent setUpHeader = header;
    setUpHeader.flags |= kEventFlagSetup;
    content::SMissionEventContent body;
    body.flags = kEventFlagImmediate;
    body.actions = {kSetCounter};
    branches.events = {header, body, setUpHeader, body};
    return {content::WriteMissionFile(content::SampleMission()), content::WriteMissionFile(branches)};
}

void Run(fuzz::Input input) {
    fuzz::EnterGameWorld();
    static const bool made = CProgressRecord::Create(GetPool(1)) == 1;
    if (!made) std::abort();
    content::ArchiveContent archives;
    archives[kMissionFileLanguageBases[0] + kMissionNumber] = {fuzz::Bytes(input.begin(), input.end())};
    archives[kStageLayoutResourceBase] = {content::WriteStageLayout(content::SampleStageLayout())};
    if (!fuzz::StartArchives(archives)) std::abort();
    CBattleMission* mission = CreateBattleMission(GetPool(5), GetPool(6));
    if (mission == nullptr) std::abort();
    if (LoadMissionDataFrom(*mission, {.mission = kMissionNumber}, 0) == 1) {
        mission->ReplayEventGroups();
        mission->state = CBattleMission::kStateRunning;
        for (int frame = 0; frame < kFrames; ++frame) {
            mission->RunStateHandler(kFrameStep);
            mission->Update(kFrameStep);
        }
    }
    DestroyBattleMission();
    for (std::uint32_t slot = 0; slot < kStageSetupSlots; ++slot) {
        SelectStageSetupSlot(slot);
        ReleaseStageSetup();
    }
    fuzz::StopArchives();
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(mission_file, Seeds, Run)
