// The event state of the mid-battle image: the input is read by LoadEventState over a mission whose groups
// were rebuilt from the sample mission file, then the mission runs a few frames with what it restored. The
// seeds are SaveEventState images of that mission, fresh and after its queued event fired. Everything a run
// makes is released before the next.
#include <cstdlib>

#include "app/memory_pools.h"
#include "game/battle/battle_mission.h"
#include "game/battle/stage_layout_format.h"
#include "game/battle/stage_setup.h"
#include "game/data/progress_mission_files.h"
#include "game/data/progress_record.h"
#include "game/event/battle_message_generator.h"
#include "game/event/mission_data.h"
#include "tests/fuzz/support/fuzz_world.h"
#include "tools/content/mission_file_writer.h"
#include "tools/content/sample_mission.h"
#include "tools/content/stage_layout_writer.h"

namespace {

constexpr int kFrames = 3;
constexpr float kFrameStep = 1.0f;
constexpr std::size_t kImageBytes = 1 << 20;

CBattleMission* RebuiltMission() {
    fuzz::EnterGameWorld();
    static const bool made = CProgressRecord::Create(GetPool(1)) == 1;
    if (!made) std::abort();
    content::ArchiveContent archives;
    archives[kMissionFileLanguageBases[0] + content::kSampleMissionNumber] = {
        content::WriteMissionFile(content::SampleMission())};
    archives[kStageLayoutResourceBase] = {content::WriteStageLayout(content::SampleStageLayout())};
    if (!fuzz::StartArchives(archives)) std::abort();
    CBattleMission* mission = CreateBattleMission(GetPool(5), GetPool(6));
    if (mission == nullptr || LoadMissionDataFrom(*mission, {.mission = content::kSampleMissionNumber}, 0) != 1)
        std::abort();
    return mission;
}

void Release() {
    if (CBattleMission* mission = GetBattleMission()) {
        mission->taskCount = 0;
        mission->runningActionCount = 0;
    }
    DestroyBattleMission();
    for (std::uint32_t slot = 0; slot < kStageSetupSlots; ++slot) {
        SelectStageSetupSlot(slot);
        ReleaseStageSetup();
    }
    fuzz::StopArchives();
}

fuzz::Bytes Image(const CBattleMission& mission) {
    fuzz::Bytes image(kImageBytes);
    const std::uint8_t* end = mission.SaveEventState(image.data(), image.data() + image.size());
    if (end == nullptr) std::abort();
    image.resize(static_cast<std::size_t>(end - image.data()));
    return image;
}

std::vector<fuzz::Bytes> Seeds() {
    CBattleMission* mission = RebuiltMission();
    std::vector<fuzz::Bytes> seeds = {Image(*mission)};
    mission->ReplayEventGroups();
    mission->state = CBattleMission::kStateRunning;
    BattleMessageRequest request = {};
    request.Init();
    // The battle's decision: a generator that needs no officer or area of the roster.
    if (mission->PostMessageGenerator(11, request, 1) == 0) std::abort();
    for (int frame = 0; frame < 6; ++frame) {
        mission->RunStateHandler(kFrameStep);
        mission->Update(kFrameStep);
    }
    seeds.push_back(Image(*mission));
    Release();
    return seeds;
}

void Run(fuzz::Input input) {
    CBattleMission* mission = RebuiltMission();
    // The serial a resume restores before the events: the seeds' generators were made below it.
    mission->messageSerial = 16;
    if (mission->LoadEventState(input.data(), input.data() + input.size()) != nullptr) {
        mission->state = CBattleMission::kStateRunning;
        for (int frame = 0; frame < kFrames; ++frame) {
            mission->RunStateHandler(kFrameStep);
            mission->Update(kFrameStep);
        }
    }
    Release();
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(event_state, Seeds, Run)
