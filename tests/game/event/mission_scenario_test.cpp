// A mission from its written file through its first frames: the set-up run at the start, an immediate event
// on the first pass, a queued event with two speech lines that holds message budget until the queue runs
// it, and a victory on the battle clock.
#include <cstdint>

#include <gtest/gtest.h>

#include "app/memory_pools.h"
#include "game/battle/battle_mission.h"
#include "game/data/battle_progress.h"
#include "game/data/param_database.h"
#include "game/data/param_file_format.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "game/data/progress_mission_files.h"
#include "game/event/mission_data.h"
#include "game/event/mission_event_group.h"
#include "game/event/mission_file_format.h"
#include "game/roster/defeat_drops.h"
#include "game/roster/unit_controller.h"
#include "game/unit/unit.h"
#include "tests/game/event/mission_archive_fixture.h"
#include "tools/content/mission_file_writer.h"
#include "tools/content/param_file_writer.h"
#include "tools/content/sample_texts.h"

namespace {

constexpr std::uint32_t kStage = 3;
constexpr std::uint32_t kMissionNumber = 6;
constexpr std::uint16_t kSetUpCounter = 2;
constexpr std::uint16_t kImmediateCounter = 0;
constexpr std::uint16_t kQueuedCounter = 1;
constexpr std::uint16_t kConditionClock = 14;
constexpr std::uint16_t kConditionConstant = 44;
constexpr std::uint16_t kActionSetCounter = 1;
constexpr std::uint16_t kActionSpeech = 16;
// CompareS32's ">=".
constexpr std::uint16_t kAtLeast = 3;
constexpr float kFrameStep = 1.0f;

content::SEventEntryContent SetCounter(std::uint16_t counter) {
    return {kActionSetCounter, {counter, 1, 0}};
}

class MissionScenarioTest : public CMissionArchiveFixture {
protected:
    MissionScenarioTest() : CMissionArchiveFixture("mission_scenario_") {}

    void SetUp() override {
        CMissionArchiveFixture::SetUp();
        if (HasFatalFailure()) return;
        content::SMissionFileContent file;
        file.speech = {"Forward!", "Hold the line!"};
        file.voiceIds = {0, 1};
        content::SMissionEventContent setUp;
        setUp.flags = kEventFlagSetup;
        setUp.actions = {SetCounter(kSetUpCounter)};
        content::SMissionEventContent immediate;
        immediate.flags = kEventFlagImmediate;
        immediate.conditions = {{kConditionConstant, {0, 0, 0}}};
        immediate.actions = {SetCounter(kImmediateCounter)};
        // A queued event needs a condition to carry its players to the queue.
        content::SMissionEventContent speech;
        speech.conditions = {{kConditionConstant, {0, 0, 0}}};
        speech.actions = {{kActionSpeech, {0}}, {kActionSpeech, {1}}, SetCounter(kQueuedCounter)};
        // Met once the battle clock (group timer 0) shows a whole frame.
        content::SMissionEventContent victory;
        victory.kind = kEventKindVictory;
        victory.conditions = {{kConditionClock, {0, 1, kAtLeast, 0}}};
        file.events = {setUp, immediate, speech, victory};
        content::AddSampleParamFiles(files);
        content::AddSampleTexts(files);
        files[kMissionFileLanguageBases[0] + kMissionNumber] = {content::WriteMissionFile(file)};
        ASSERT_TRUE(content::WriteArchives(kArchiveFolder, files));
        ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);
        ASSERT_EQ(CreateParamDatabase(GetPool(1)), 1);
        ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
        record = GetProgressRecord();
        record->battle.setup.stageEntry = kStage;
        // Game mode 0 posts no battle messages of the mission's own.
        record->battle.setup.gameMode = 0;
        BattleRow& row = GetParamDatabase()->battleRows[kStage];
        row.bytes0[SBattleRowLayout::kTimeLimitMinutes] = 10;
        row.bytes22[SBattleRowLayout::kResultBanner - 22] = 0;
        mission = CreateBattleMission(&heap, &work);
        ASSERT_NE(mission, nullptr);
        ASSERT_EQ(LoadMissionDataFrom(*mission, {.mission = kMissionNumber}, 0), 1);
        ASSERT_EQ(mission->eventGroupCount, 1u);
        group = mission->eventGroups[0];
    }

    void TearDown() override {
        DestroyBattleMission();
        if (record != nullptr) record->Destroy();
        ReleaseParamDatabase();
        ReleaseAllTextTables();
        CMissionArchiveFixture::TearDown();
    }

    std::int32_t Counter(std::uint16_t index) const { return group->GetCounter(index)->value; }

    void Frame() {
        mission->RunStateHandler(kFrameStep);
        mission->Update(kFrameStep);
    }

    CProgressRecord* record = nullptr;
    CBattleMission* mission = nullptr;
    CMissionEventGroup* group = nullptr;
};

TEST_F(MissionScenarioTest, SetUpImmediateQueuedSpeechAndVictory) {
    // Items taken before the start do not count for the battle's conditions.
    CUnit unit;
    CUnitController taker(5);
    taker.unit = &unit;
    RaiseControllerEvent(3, &taker, false);
    ASSERT_EQ(GetControllerEventCount(3), 1);

    // The battle's start runs only the set-up event.
    mission->Begin();
    EXPECT_EQ(mission->state, CBattleMission::kStateStarting);
    EXPECT_EQ(GetControllerEventCount(3), 0);
    EXPECT_EQ(Counter(kSetUpCounter), 1);
    EXPECT_EQ(Counter(kImmediateCounter), 0);
    EXPECT_EQ(Counter(kQueuedCounter), 0);

    // Frame 1: the battle starts running; no event is looked at yet.
    Frame();
    EXPECT_EQ(mission->state, CBattleMission::kStateRunning);
    EXPECT_EQ(Counter(kImmediateCounter), 0);
    EXPECT_EQ(mission->taskCount, 0u);

    // Frame 2, its group pass: the immediate event runs at once; the speech event waits in the queue with
    // two lines' budget; the clock has not moved yet, so the victory waits.
    mission->UpdateEventGroups();
    EXPECT_EQ(Counter(kImmediateCounter), 1);
    EXPECT_EQ(Counter(kQueuedCounter), 0);
    ASSERT_EQ(mission->taskCount, 1u);
    EXPECT_EQ(mission->messageBudget, 4);
    EXPECT_EQ(mission->state, CBattleMission::kStateRunning);
    // The rest of frame 2: the queue runs the speech event, which gives its budget back as it leaves.
    mission->RunTaskQueue();
    mission->UpdateClock(kFrameStep);
    mission->Update(kFrameStep);
    EXPECT_EQ(Counter(kQueuedCounter), 1);
    EXPECT_EQ(mission->taskCount, 0u);
    EXPECT_EQ(mission->messageBudget, 0);
    EXPECT_FLOAT_EQ(mission->GetBattleClock(), kFrameStep);

    // Frame 3: the battle clock shows a whole second; the victory event decides the battle.
    Frame();
    EXPECT_EQ(mission->state, CBattleMission::kStateWon);
    EXPECT_NE(record->battle.progressFlags & kProgressFlagDecided, 0u);
    EXPECT_EQ(record->battle.progressFlags & kProgressFlagWon, 0u) << "the result waits for the victory hold";
    EXPECT_EQ(Counter(kSetUpCounter), 1) << "the set-up event never runs again";
}

}  // namespace
