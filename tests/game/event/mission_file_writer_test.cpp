// The mission file writer read back by the mission data load: groups, events with their entries, the
// copied speech texts and voice ids, and the sample battle's mission.
#include "tools/content/mission_file_writer.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "game/battle/battle_mission.h"
#include "game/battle/stage_setup.h"
#include "game/data/progress_mission_files.h"
#include "game/event/event_action.h"
#include "game/event/event_condition.h"
#include "game/event/mission_data.h"
#include "game/event/mission_event_group.h"
#include "game/seams/seam_log.h"
#include "tests/game/event/mission_archive_fixture.h"
#include "tests/support/archive_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tools/content/archive_writer.h"
#include "tools/content/sample_mission.h"

namespace {

using content::SEventEntryContent;
using content::SMissionEventContent;
using content::SMissionFileContent;

// Fixture for a round trip: a test puts the bytes made by the content writer into files, keyed by
// file number, and Load turns them into archives and reads them back through the game's own
// loading code. The checks then look at the loaded mission rather than at raw bytes, so the writer
// and the loader have to agree on the layout.
class MissionFileWriterTest : public CMissionArchiveFixture {
protected:
    MissionFileWriterTest() : CMissionArchiveFixture("mission_file_writer_") {}

    // Writes the archives and loads the mission data of the numbers into a new mission.
    CBattleMission* Load(const SMissionFileNumbers& numbers) {
        // The archives are written before the file manager is created, and the mission is loaded
        // last through that manager. The checks are EXPECT macros because ASSERT macros need a
        // function that returns void.
        EXPECT_TRUE(content::WriteArchives(kArchiveFolder, files));
        EXPECT_NE(CreateFileReadManager(GetPool(1)), nullptr);
        CBattleMission* mission = CreateBattleMission(&heap, &work);
        EXPECT_NE(mission, nullptr);
        // The load reports success as 1. A null mission or another result gives nullptr, so
        // callers assert on the pointer before they read through it.
        if (mission == nullptr || LoadMissionDataFrom(*mission, numbers, 0) != 1) return nullptr;
        return mission;
    }

    // Turns the byte text into a string so that a check compares characters and not addresses.
    // Null becomes "(none)", which keeps a missing text apart from an empty one.
    static std::string Text(const std::uint8_t* text) {
        return text != nullptr ? reinterpret_cast<const char*>(text) : "(none)";
    }
};

// One main mission, 5, is loaded with sub missions 1 and 2, of which the first has no events. The
// different officer counts, 3, 2 and 4, show which files count towards the officer base of a later
// group.
TEST_F(MissionFileWriterTest, WrittenFilesLoadAsTheirGroupsEventsTextsAndVoices) {
    SMissionEventContent header;
    header.kind = 3;
    header.flags = 0x04;
    header.blockLength = 1;
    // Each condition is its type followed by its parameters. The entries have one and three
    // parameters, so the later ones are found only if the lengths agree. The last differs from the
    // one before it just in its third parameter, read back below as entry[6].
    header.conditions = {{254, {2}}, {44, {0, 0, 0}}, {44, {0, 0, 1}}};
    SMissionEventContent body;
    body.parent = 0;
    body.kind = 8;
    body.flags = 0x02;
    // 0xFFFE has its top bit set and must come back as 0xFFFE, not as -2. GetParam counts from 1,
    // so the 4 is parameter 1 and 0xFFFE is parameter 2. The second action has no parameters at
    // all.
    body.actions = {{1, {4, 0xFFFE, 0}}, {255, {}}};
    SMissionFileContent mission;
    mission.setup.officers.resize(3);
    // The empty text in the middle has to keep its place: if it were dropped, "Third" would be
    // found at index 1 instead of 2.
    mission.speech = {"First line", "", "Third"};
    // The values need a sign and more than one byte: -2 must stay negative and 300 does not fit in
    // eight bits.
    mission.voiceIds = {-2, 300, 7};
    mission.events = {header, body};
    // The key is a language base plus the mission number, so .mission = 5 in the load finds this
    // file. Sub missions are numbered from bases of their own.
    files[kMissionFileLanguageBases[0] + 5] = {content::WriteMissionFile(mission)};

    SMissionFileContent noEvents;
    noEvents.setup.officers.resize(2);
    noEvents.withEvents = false;
    files[kSubMissionFileLanguageBases[0] + 1] = {content::WriteMissionFile(noEvents)};
    SMissionFileContent sub;
    sub.setup.officers.resize(4);
    SMissionEventContent timerEvent;
    timerEvent.actions = {{0, {1, 3, 10}}};
    sub.events = {timerEvent};
    files[kSubMissionFileLanguageBases[0] + 2] = {content::WriteMissionFile(sub)};

    CBattleMission* loaded = Load({.mission = 5, .subMissions = {1, 2}, .subMissionCount = 2});
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->eventGroupCount, 2u) << "a file written without events builds no group";
    const CMissionEventGroup& group = *loaded->eventGroups[0];
    EXPECT_EQ(group.officerCount, 3);
    EXPECT_EQ(loaded->eventGroups[1]->groupIndex, 2);
    // The base is 3, the officer count of the main mission. The 2 officers of sub mission 1 are
    // not added, since that file builds no group.
    EXPECT_EQ(loaded->eventGroups[1]->officerBase, 3);
    EXPECT_EQ(loaded->eventGroups[1]->officerCount, 4);

    ASSERT_EQ(group.eventCount, 2u);
    const CMissionEvent& first = *group.GetEvent(0);
    EXPECT_EQ(first.priority, 3);
    EXPECT_EQ(first.flags, 0x04);
    EXPECT_EQ(first.blockLength, 1u);
    ASSERT_EQ(first.conditionCount, 3u);
    EXPECT_EQ(first.GetCondition(0)->type, 254u);
    EXPECT_EQ(first.GetCondition(2)->entry[6], 1) << "a condition's third parameter";
    EXPECT_EQ(first.actionCount, 0u);
    const CMissionEvent& second = *group.GetEvent(1);
    EXPECT_EQ(second.priority, 8);
    EXPECT_EQ(second.flags, 0x02);
    ASSERT_EQ(second.actionCount, 2u);
    EXPECT_EQ(second.GetAction(0)->type, 1u);
    EXPECT_EQ(second.GetAction(0)->GetParam(1), 4);
    EXPECT_EQ(second.GetAction(0)->GetParam(2), 0xFFFE);
    EXPECT_EQ(second.GetAction(1)->type, 255u);

    EXPECT_EQ(Text(loaded->GetDataText(0, 0)), "First line");
    EXPECT_EQ(Text(loaded->GetDataText(0, 1)), "");
    EXPECT_EQ(Text(loaded->GetDataText(0, 2)), "Third");
    // Three texts were written, so index 3 is one past the last and gives null rather than an
    // empty text.
    EXPECT_EQ(loaded->GetDataText(0, 3), nullptr);
    EXPECT_EQ(loaded->GetDataValue(0, 0), -2);
    EXPECT_EQ(loaded->GetDataValue(0, 1), 300);
    EXPECT_EQ(loaded->GetDataValue(0, 2), 7);
}

TEST_F(MissionFileWriterTest, TheSampleBattlesMissionLoadsInEveryLanguage) {
    content::AddSampleMission(files);
    // The archives and the manager are set up here by hand because the files are first read by id,
    // without a mission.
    ASSERT_TRUE(content::WriteArchives(kArchiveFolder, files));
    ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);
    for (const std::uint32_t base : kMissionFileLanguageBases) {
        std::uint32_t size = 0;
        void* file = LoadFileById(base + content::kSampleMissionNumber, GetPool(1), &size);
        EXPECT_NE(file, nullptr) << base;
        // The buffer was loaded with pool 1, so it goes back to the same pool.
        if (file != nullptr) GetPool(1)->Free(file);
    }
    // Load writes the archives again and creates its own manager, so this one is released first.
    ReleaseFileReadManager();

    CBattleMission* loaded = Load({.mission = content::kSampleMissionNumber});
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->eventGroupCount, 1u);
    const CMissionEventGroup& group = *loaded->eventGroups[0];
    ASSERT_EQ(group.eventCount, 4u);
    struct SExpected {
        std::uint8_t flags;
        std::int32_t kind;
        std::vector<std::uint32_t> conditions;
        // Compared with parameter 1 of the event's first action. The check below is skipped by the
        // action count, not by this value.
        std::uint16_t counter;  // 0xFFFF: no action
        std::vector<std::uint32_t> actions;
    };
    // The immediate event also sends an officer to the west area. The queued event also turns, tags and raises
    // officers, orders one, pins a cell for objective 0, gives a keyed slot a cell and activates it, opens the
    // gate, guides two officers on the map, and then posts its lines: objective 0 starts with message 2, and message 1 is logged; the victory
    // waits for the clock and the turned officer together.
    const SExpected expected[] = {
        {0x01, 0, {}, content::kSampleSetupCounter, {1}},
        {0x02, 0, {44}, content::kSampleImmediateCounter, {1, 81}},
        {0x00, 0, {14}, content::kSampleQueuedCounter, {1, 3, 143, 181, 22, 89, 191, 192, 108, 105, 105, 65, 16}},
        {0x00, 7, {255, 14, 13}, 0xFFFF, {}},
    };
    for (std::uint32_t i = 0; i < 4; ++i) {
        const CMissionEvent& event = *group.GetEvent(i);
        EXPECT_EQ(event.flags, expected[i].flags) << i;
        EXPECT_EQ(event.priority, expected[i].kind) << i;
        // The counts are asserted before the loops because the loops index the expected lists by
        // the loaded counts. A longer loaded list would otherwise read past the end of the vector.
        ASSERT_EQ(event.conditionCount, expected[i].conditions.size()) << i;
        for (std::uint32_t c = 0; c < event.conditionCount; ++c)
            EXPECT_EQ(event.GetCondition(c)->type, expected[i].conditions[c]) << i << " " << c;
        ASSERT_EQ(event.actionCount, expected[i].actions.size()) << i;
        for (std::uint32_t a = 0; a < event.actionCount; ++a)
            EXPECT_EQ(event.GetAction(a)->type, expected[i].actions[a]) << i << " " << a;
        if (event.actionCount != 0) {
            EXPECT_EQ(event.GetAction(0)->GetParam(1), expected[i].counter) << i;
        }
    }
    EXPECT_EQ(group.GetEvent(2)->GetCondition(0)->entry[4], content::kSampleQueuedSeconds);
    EXPECT_EQ(group.GetEvent(3)->GetCondition(1)->entry[4], content::kSampleVictorySeconds);
    // Actions are picked by their place in the queued event's row above: index 12 is the last,
    // type 16. An action inserted into the sample shifts these indices as well as the row.
    const CEventAction* message = group.GetEvent(2)->GetAction(12);
    EXPECT_EQ(message->GetParam(1), content::kSampleQueuedMessage);
    EXPECT_EQ(message->GetParam(10), content::kSampleMessageSeconds);
    const CEventAction* turn = group.GetEvent(2)->GetAction(1);
    EXPECT_EQ(turn->GetParam(1), content::kSampleTurnedOfficer);
    EXPECT_EQ(turn->GetParam(2), content::kSamplePlayersTeam);
    const CEventAction* move = group.GetEvent(2)->GetAction(4);
    EXPECT_EQ(move->GetParam(1), content::kSampleSecondPlayerEntry);
    // Index 9 is the first of the two type 105 actions in a row; the second one's parameters are
    // not checked here.
    const CEventAction* route = group.GetEvent(2)->GetAction(9);
    EXPECT_EQ(route->GetParam(1), content::kSampleGuidedOfficer);
    EXPECT_EQ(route->GetParam(5), content::kSampleRouteCell[0]);
    EXPECT_EQ(route->GetParam(7), 1) << "the guide is on";
    const CEventAction* objective = group.GetEvent(2)->GetAction(11);
    EXPECT_EQ(objective->GetParam(1), content::kSampleObjectiveMessage);
    EXPECT_EQ(objective->GetParam(2), content::kSampleObjective);
    EXPECT_EQ(objective->GetParam(3), 1);
    EXPECT_NE(loaded->GetMessageText(0, content::kSampleQueuedMessage), nullptr);
    EXPECT_NE(loaded->GetDataText(0, 0), nullptr) << "its speech line";
}

}  // namespace
