// The message, speech and objective-link actions and the presentation actions, run on a mission whose
// group 0 has a message block and a speech block with its voices.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/data/text_tables.h"
#include "game/event/event_action.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_player.h"
#include "tests/game/event/mission_action_fixture.h"
#include "tests/support/net_send_recorder.h"
#include "tools/content/mission_file_writer.h"

namespace {

// Group 0 gets three text buffers, two objectives and one event before each test. The actions then
// read their texts by index from the buffers, while the tests look at the battle log, the HUD's
// records and the objectives.
class MessageActionsTest : public CMissionActionFixture {
protected:
    void SetUp() override {
        CMissionActionFixture::SetUp();
        if (HasFatalFailure()) return;
        // Message 0 is a filler, as the message actions take text number 0 to mean no text.
        // Message 3 has two area tags, to be filled from two separate keys.
        const std::vector<std::string> messages = {"unused", "[b]Gate[/] opened", "Hold", "[FLD_N] and [FLD_N]"};
        const std::vector<std::string> speech = {"Forward!", "With me!"};
        const std::vector<std::int16_t> voices = {12, 34};
        Give(0, content::WriteMissionTextBlock(messages));
        Give(1, content::WriteMissionTextBlock(speech));
        Give(2, content::WriteMissionVoiceTable(voices));
        for (std::uint32_t i = 0; i < 2; ++i) {
            objectives[i].Init(0, i);
            group.objectives[i] = &objectives[i];
        }
        group.objectiveCount = 2;
        event.eventIndex = 0;
        // The group wants an array of event pointers; this one member serves as an array of length
        // 1, which is why eventCount is 1.
        eventSlot = &event;
        group.events = &eventSlot;
        group.eventCount = 1;
    }
    void TearDown() override {
        // The event and the objectives are members of the test, not of the mission. The links to
        // them are cut first, so the base tear-down finds a group that no longer points at them.
        group.events = nullptr;
        group.eventCount = 0;
        group.objectiveCount = 0;
        for (CMissionObjective*& objective : group.objectives) objective = nullptr;
        CMissionActionFixture::TearDown();
    }
    // Buffer b of group 0's data set, in the mission's own memory as the mission data copies it.
    void Give(std::uint32_t b, const std::vector<std::uint8_t>& bytes) {
        // SetUp passes temporaries whose bytes are gone once the call returns, so the data set
        // needs a copy that lives as long as the mission's memory.
        auto* copy = static_cast<std::uint8_t*>(
            mission->owner->Allocate(static_cast<std::int32_t>(bytes.size()), nullptr));
        ASSERT_NE(copy, nullptr);
        std::memcpy(copy, bytes.data(), bytes.size());
        mission->dataSets[0].buffers[b] = copy;
        mission->dataSets[0].sizes[b] = static_cast<std::uint32_t>(bytes.size());
    }

    CMissionObjective objectives[2];
    CMissionEvent event;
    CMissionEvent* eventSlot = nullptr;
};

TEST_F(MessageActionsTest, AGroupMessagePaysItsCostAndLogsItsText) {
    mission->messageBudget = 5;
    event.heldBudget = 2;
    EXPECT_EQ(RunAction(16, {0}), 1);
    // The budget goes from 5 to 3 and the event's heldBudget is cleared. The next message still
    // pays with heldBudget at 0, and there the budget of 1 stops at 0.
    EXPECT_EQ(mission->messageBudget, 3) << "the cost is paid without a text";
    EXPECT_EQ(event.heldBudget, 0);
    EXPECT_EQ(mission->battleLogCount, 0u);

    // The value of timer 0 is what the log entry takes as its clock.
    timers[0].value = 5.0f;
    mission->messageBudget = 1;
    RunAction(16, {1, 0, 0, 0, 0, 0, 0, 255, 255, 4});
    EXPECT_EQ(mission->messageBudget, 0) << "never below 0";
    ASSERT_EQ(mission->battleLogCount, 1u);
    const BattleLogEntry& entry = mission->battleLog[0];
    EXPECT_EQ(entry.clock, 5.0f);
    EXPECT_EQ(entry.style, BattleLogEntry::kStyleLog);
    EXPECT_NE(std::string(entry.text).find("Gate"), std::string::npos);
    EXPECT_EQ(std::string(entry.text).find("[b]"), std::string::npos) << "the colour tags became codes";
    ASSERT_EQ(hud.logLines.size(), 1u);
    EXPECT_EQ(hud.logLines[0].flag, 1);

    // The block has four texts, so 9 is past its end. The valid text 2 straight after brings the
    // count from 1 to 2, which shows that the bad index added nothing and did not block later
    // messages.
    RunAction(16, {9});
    RunAction(16, {2});
    EXPECT_EQ(mission->battleLogCount, 2u) << "a text past the block posts nothing";
}

TEST_F(MessageActionsTest, AGroupMessageNamesTheAreasOfItsKeys) {
    // Areas 0 to 3, of which the roster's key table names area 3 by key 7 in group 0's column.
    for (int i = 0; i < 3; ++i) AddArea();
    // Area names are looked up at 594 plus the area's nameId, so nameId 5 leads to text 599,
    // linked below as "Ford".
    AddArea(7).nameId = 5;
    LinkTableText(0, 1, 594 + 5, "Ford");
    // The eighth and ninth values are the keys for the two tags in order: 7 finds the fourth area
    // and 255 finds none.
    RunAction(16, {3, 0, 0, 0, 0, 0, 0, 7, 255, 2});
    // The text is unlinked before the ASSERT, which could leave the test early and skip the
    // clean-up.
    LinkTableText(0, 1, 594 + 5, nullptr);
    ASSERT_EQ(mission->battleLogCount, 1u);
    // Key 255 names no area: its tag is left to the colour conversion, which drops it.
    EXPECT_STREQ(mission->battleLog[0].text, "Ford and ");
}

TEST_F(MessageActionsTest, LogMessagesOfType204PostAndType193PostsNothing) {
    mission->messageBudget = 4;
    RunAction(204, {0});
    EXPECT_EQ(mission->messageBudget, 2);
    EXPECT_EQ(mission->battleLogCount, 0u);
    // Text 2 exists and would be posted by type 204, so the empty log comes from the action's type
    // and not from a missing text.
    RunAction(193, {2, 0, 0, 0, 0, 0, 0, 255, 255});
    EXPECT_EQ(mission->battleLogCount, 0u) << "type 193 only prepares its text";
    EXPECT_EQ(mission->messageBudget, 2) << "and pays nothing";
    // "Hold" has no area tags, so the two keys of 15 do not affect the text. The cost takes the
    // budget from 2 to 0.
    RunAction(204, {2, 0, 0, 0, 0, 0, 0, 15, 15, 0, 0, 3});
    ASSERT_EQ(mission->battleLogCount, 1u);
    EXPECT_STREQ(mission->battleLog[0].text, "Hold");
    EXPECT_EQ(mission->messageBudget, 0);
}

TEST_F(MessageActionsTest, AGroupLineIsSpokenUnlessTheOfficerIsSilenced) {
    COfficer& player = Add(0);
    // Both officers share character 3. In side mode this lets the player's officer speak the line
    // in place of the ally, who has withdrawn.
    player.characterId = 3;
    COfficer& ally = Add(0);
    ally.characterId = 3;
    struct SCase {
        const char* name;
        std::uint64_t allyState;
        std::uint16_t force;
        std::uint16_t sideMode;
        bool spoken;
        const COfficer* speaker;
    };
    const SCase cases[] = {
        {"on the field", COfficer::kStateExists, 0, 0, true, &ally},
        {"withdrawn", COfficer::kStateExists | COfficer::kStateWithdrawn, 0, 0, false, nullptr},
        {"withdrawn but forced", COfficer::kStateExists | COfficer::kStateWithdrawn, 1, 0, true, &ally},
        {"withdrawn, in side mode as the player", COfficer::kStateExists | COfficer::kStateWithdrawn, 0, 1, true,
         &player},
    };
    for (const SCase& c : cases) {
        // The state is assigned whole, so a withdrawn bit from one case cannot reach the next.
        ally.state = c.allyState;
        hud.speechLines.clear();
        // Line 1 by officer 1, shown on the map, style 2, logged.
        RunAction(17, {1, 1, 1, 2, c.force, 0, 0, c.sideMode});
        // A failed ASSERT ends the test here, before the code below reads an entry that is not
        // there.
        ASSERT_EQ(hud.speechLines.size(), c.spoken ? 1u : 0u) << c.name;
        if (!c.spoken) continue;
        EXPECT_EQ(hud.speechLines[0].text, "With me!") << c.name;
        EXPECT_EQ(hud.speechLines[0].officer, c.speaker) << c.name;
        // The battle log is not emptied between cases, so the line just spoken is the newest
        // entry.
        const BattleLogEntry& entry = mission->battleLog[mission->battleLogCount - 1];
        EXPECT_EQ(entry.voiceId, 34) << c.name;
        EXPECT_EQ(entry.speechStyle, 2) << c.name;
    }
}

TEST_F(MessageActionsTest, OfficersAndCellsJoinAndLeaveObjectives) {
    Add(0);
    COfficer& officer = Add(1);
    // P1 is the officer and P2 the objective; the last value is 1 to take the officer out again.
    // Joining also sets a mark on the officer, and leaving must clear it.
    RunAction(86, {1, 1, 1, 0});
    ASSERT_EQ(objectives[1].officerCount, 1);
    EXPECT_EQ(objectives[1].officers[0].officer, 1);
    EXPECT_NE(officer.extB & COfficer::kExtObjectiveMark, 0u);
    RunAction(86, {1, 1, 0, 1});
    EXPECT_EQ(objectives[1].officerCount, 0);
    EXPECT_EQ((officer.extA | officer.extB) & COfficer::kExtObjectiveMark, 0u);
    // The group has two objectives, so index 7 is refused. The other values are those that marked
    // the officer above, so a mark set before the objective is checked would show.
    RunAction(86, {1, 7, 1, 0});
    EXPECT_EQ(officer.extB & COfficer::kExtObjectiveMark, 0u) << "no such objective";

    // Nine cells from x = 10 to 18 are sent to an objective that holds eight. The cast is needed
    // because 10 + i is an int, which braces do not narrow to 16 bits.
    for (std::uint16_t i = 0; i < 9; ++i) RunAction(89, {static_cast<std::uint16_t>(10 + i), 4, 0, 0});
    EXPECT_EQ(objectives[0].cellCount, 8) << "the ninth cell is not kept";
    EXPECT_EQ(hud.pins.size(), 9u) << "but the map pins it";
    EXPECT_EQ(hud.pins[8], (std::vector<std::int32_t>{18, 4}));
    // Cell 11 sits in slot 1, so cell 12 moves into that slot once it is gone.
    RunAction(89, {11, 4, 0, 1});
    EXPECT_EQ(objectives[0].cellCount, 7);
    EXPECT_EQ(objectives[0].cells[1].x, 12) << "the later cells move up";
    ASSERT_EQ(hud.removedAt.size(), 1u);
    // The map icon is removed at the middle of the cell: 11 * 500 + 250 = 5750 and 4 * 500 + 250 =
    // 2250.
    EXPECT_EQ(hud.removedAt[0], (std::vector<std::int32_t>{38, 5750, 2250}));
}

// A sub-mission's group numbers its officers from its first one: officer parameter 1 of a group whose first
// officer is roster entry 2 is roster entry 3.
TEST_F(MessageActionsTest, OfficerParametersCountFromTheGroupsFirstOfficer) {
    for (int i = 0; i < 4; ++i) Add(1);
    // With a base of 2, officer parameter 1 means roster entry 3 and parameter 0 means entry 2.
    // All four entries exist, so an action that forgot the base would pick a valid but wrong
    // officer.
    groupOfficerBase = 2;
    RunAction(86, {1, 1, 1, 0});
    ASSERT_EQ(objectives[1].officerCount, 1);
    EXPECT_EQ(objectives[1].officers[0].officer, 3) << "an objective's officer";
    RunAction(29, {1, 1, 1, 0});
    EXPECT_EQ(mission->focus[0].officer, 3) << "the player's focus";
    RunAction(58, {0, 50, 20});
    EXPECT_EQ(mission->healthPhaseOfficer, 2) << "the health phases' officer";
}

TEST_F(MessageActionsTest, FocusCameraEffectAndTheBattlesEnd) {
    Add(0);
    COfficer& target = Add(1);
    // The wait is given in sixtieths of a second: 30 is 0.5 s. The first update of 0.25 s leaves
    // the focus unset and the second completes the wait exactly, as these fractions add up without
    // rounding.
    RunAction(29, {1, 1, 1, 30}, 1, true);
    ASSERT_EQ(mission->runningActionCount, 1u) << "the focus waits half a second";
    mission->Update(0.25f);
    EXPECT_EQ(mission->focus[0].officer, CBattleMission::kNoOfficer);
    mission->Update(0.25f);
    EXPECT_EQ(mission->focus[0].officer, 1);
    EXPECT_EQ(mission->focus[0].flag, 1);

    RunAction(62, {3, 120, 0});
    EXPECT_EQ(mission->cameraEffectPower, 3.0f);
    // The duration uses the same unit: 120 / 60 = 2 seconds.
    EXPECT_EQ(mission->cameraEffectTime, 2.0f);
    // Set back to 0 so that the check after the split-play call can tell whether the action wrote
    // a new time.
    mission->cameraEffectTime = 0.0f;
    // Two entries in the player table make this split play. They are local variables, so the table
    // is emptied again before the test goes on.
    CBattlePlayer players[2];
    ASSERT_TRUE(roster->playerTable.PushBack(&players[0]));
    ASSERT_TRUE(roster->playerTable.PushBack(&players[1]));
    RunAction(62, {3, 120, 30}, 1, true);
    EXPECT_EQ(mission->runningActionCount, 0u) << "split play neither shakes nor waits";
    EXPECT_EQ(mission->cameraEffectTime, 0.0f);
    roster->playerTable.count = 0;

    // The officer is retreating but not yet withdrawn; ending the battle has to complete the
    // withdrawal.
    target.state = COfficer::kStateExists | COfficer::kStateRetreating;
    // The recorder has to exist before the action runs, or a send would go unnoticed and the empty
    // result would prove nothing.
    CNetSendRecorder sent;
    RunAction(98, {1});
    EXPECT_EQ(mission->handlersPaused, 1);
    EXPECT_EQ(mission->officersWithdrawn, 1);
    EXPECT_NE(target.state & COfficer::kStateWithdrawn, 0u);
    EXPECT_TRUE(sent.Take().empty()) << "offline nothing is sent";
}

}  // namespace
