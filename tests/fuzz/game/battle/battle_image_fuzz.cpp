// The mission's side of a resume from a mid-battle image: the input's parts are the 92-byte image head and
// the image. A fresh mission with two rebuilt event groups (two events each, the last with two actions)
// reads it; everything a run makes is released before the next.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "app/memory_pools.h"
#include "game/battle/battle_mission.h"
#include "game/data/progress_record.h"
#include "game/event/battle_message_generator.h"
#include "game/event/mission_events.h"
#include "game/roster/battle_roster.h"
#include "tests/fuzz/game/roster/roster_snapshot_seeds.h"
#include "tests/fuzz/support/fuzz_harness.h"
#include "tests/fuzz/support/fuzz_world.h"

namespace {

// The groups the stage's files would rebuild.
struct SRebuiltGroups {
    CEventAction actions[2];
    CEventAction* actionList[2] = {&actions[0], &actions[1]};
    CMissionEvent events[4];
    CMissionEvent* eventLists[2][2] = {{&events[0], &events[1]}, {&events[2], &events[3]}};

    SRebuiltGroups() {
        for (std::uint16_t i = 0; i < 4; ++i) {
            events[i].groupIndex = static_cast<std::uint8_t>(i / 2);
            events[i].eventIndex = i % 2;
        }
        events[3].actions = actionList;
        events[3].actionCount = 2;
        for (std::uint8_t i = 0; i < 2; ++i) {
            actions[i].groupIndex = 1;
            actions[i].actionIndex = i;
            actions[i].eventIndex = 1;
        }
    }
};

CBattleMission* MakeMission(SRebuiltGroups& rebuilt) {
    fuzz::EnterGameWorld();
    CBattleMission* mission = CreateBattleMission(GetPool(5), GetPool(6));
    if (mission == nullptr) std::abort();
    for (std::uint32_t g = 0; g < 2; ++g) {
        void* memory = GetPool(5)->AllocateZeroed(sizeof(CMissionEventGroup), &kGameAllocInfo);
        auto* group = ::new (memory) CMissionEventGroup();
        group->groupIndex = static_cast<std::uint8_t>(g);
        group->events = rebuilt.eventLists[g];
        group->eventCount = 2;
        group->timerCount = 1;
        if (mission->AddEventGroup(group) == 0) std::abort();
    }
    return mission;
}

void ReleaseMission(CBattleMission& mission) {
    mission.taskCount = 0;
    mission.runningActionCount = 0;
    DestroyBattleMission();
    ReleaseBattleRoster();
}

std::vector<fuzz::Bytes> Seeds() {
    SRebuiltGroups rebuilt;
    CBattleMission& mission = *MakeMission(rebuilt);
    mission.state = CBattleMission::kStateRunning;
    mission.players[0].officerCount = 2;
    mission.messageSpanACount = 1;
    mission.timerShown = 1;
    mission.timerGroup = 1;
    BattleMessageRequest request = {};
    request.Init();
    for (std::uint32_t kind : {3u, 10u}) {
        // Made as a restore makes them: the roster is not there yet to hold kind 3's area.
        CBattleMessageGenerator* generator = CreateBattleMessageGenerator(GetPool(5), kind, request, kind, 1);
        if (generator == nullptr || mission.AddGenerator(generator) == 0) std::abort();
    }
    mission.InsertTaskByPriority(&rebuilt.events[3], 0);
    mission.InsertTaskByPriority(mission.generators[1], 0);
    mission.AddRunningAction(&rebuilt.actions[1]);

    // The roster part: the block of a small roster.
    CBattleRoster::Create(GetPool(5));
    if (GetBattleRoster() == nullptr) std::abort();
    const fuzz::Bytes roster = roster_fuzz::WriteFilledRoster(*GetBattleRoster());

    // Parts at multiples of 16 beyond the previous end; parts 0, 2 and 5 to 7 hold 16 bytes each.
    fuzz::Bytes image(200000);
    SSnapshotHead head = {};
    head.valid = 1;
    std::uint32_t at = 16;
    for (std::uint32_t part = 0; part < kBattleImageParts; ++part) {
        head.partOffsets[part] = at;
        std::uint8_t* start = image.data() + at;
        std::uint8_t* end = start + 16;
        if (part == kBattleImageMissionPart) end = mission.WriteSavedPart(start, image.data() + image.size());
        if (part == kBattleImageEventPart) end = mission.SaveEventState(start, image.data() + image.size());
        if (part == kBattleImageRosterPart) end = std::copy(roster.begin(), roster.end(), start);
        if (end == nullptr) std::abort();
        const auto length = static_cast<std::uint32_t>(end - image.data());
        at = (length / 16 + 1) * 16;
        head.length = length;
    }
    image.resize(head.length);
    ReleaseMission(mission);
    fuzz::Bytes headBytes(sizeof(head));
    std::memcpy(headBytes.data(), &head, sizeof(head));
    return {fuzz::JoinParts({headBytes, image})};
}

void Run(fuzz::Input input) {
    const std::vector<fuzz::Input> parts = fuzz::SplitParts(input, 2);
    SSnapshotHead head = {};
    std::memcpy(&head, parts[0].data(), std::min(parts[0].size(), sizeof(head)));
    SRebuiltGroups rebuilt;
    CBattleMission& mission = *MakeMission(rebuilt);
    ResumeBattleMission(mission, head, parts[1].data(), static_cast<std::uint32_t>(parts[1].size()));
    ReleaseMission(mission);
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(battle_image, Seeds, Run)
