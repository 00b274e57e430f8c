// The goal, objective, officer speech and battle situation message actions, run on a mission whose group 0
// has a message block, a speech block and two objectives, with a HUD that records what it is given.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/data/text_tables.h"
#include "game/event/battle_message_generator.h"
#include "game/event/event_action.h"
#include "game/roster/battle_area.h"
#include "online/online_session.h"
#include "tests/game/event/mission_action_fixture.h"
#include "tools/content/mission_file_writer.h"

namespace {

// Records the objective panel, banners, map blinks and the officer lines it hands out.
class CObjectiveHud final : public CQuietBattleHud {
public:
    bool HasObjectiveHud() const override { return present; }
    // The two text calls return different entry numbers, 2 here and 1 from AddObjectiveText, so an
    // objective's panelEntry tells which of them was used.
    std::int32_t PostObjectiveText(std::int32_t group, std::int32_t objective, const char* text,
                                   std::int32_t portrait, std::int32_t character,
                                   std::int32_t value) override {
        posted.push_back({text, group, objective, portrait, character, value});
        return 2;
    }
    std::int32_t AddObjectiveText(std::int32_t group, std::int32_t objective, const char* text) override {
        // This call carries no portrait, character or value, so those fields are recorded as 0.
        added.push_back({text, group, objective, 0, 0, 0});
        return 1;
    }
    void RemoveObjectiveText(std::int32_t entry) override { removed.push_back(entry); }
    void EnqueueCutIn(std::int32_t kind, std::int32_t character, std::int32_t portrait) override {
        cutIns.push_back({kind, character, portrait});
    }
    void PostBanner(std::int32_t slot, std::uint32_t kind, std::uint32_t) override {
        banners.push_back({slot, static_cast<std::int32_t>(kind)});
    }
    void BlinkOfficerOnMap(const COfficer* officer, std::int32_t) override {
        blinkedOfficers.push_back(officer);
    }
    void BlinkAreaOnMap(std::int32_t area, std::int32_t) override { blinkedAreas.push_back(area); }
    int BuildOfficerLine(SOfficerLine& line, std::int32_t column, const COfficer* officer, std::int32_t,
                         std::int32_t) override {
        // Column 5 alone has a line; any other column answers 0, which lets a test play an officer
        // with nothing to say.
        if (column != 5) return 0;
        std::strcpy(line.text, "Charge!");
        // This voice number is looked for in the battle log later, to show that the line's own
        // voice reaches the log.
        line.voiceId = 77;
        line.style = 1;
        line.speaker = officer;
        return 1;
    }
    void PostSpeechLine(const char* text, std::uint16_t, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t,
                        std::uint16_t, std::int32_t, const COfficer* officer, std::int32_t) override {
        speech.push_back(text);
        speakers.push_back(officer);
    }

    struct SText {
        std::string text;
        std::int32_t group, objective, portrait, character, value;
    };
    // Set to false, it plays a HUD without the objective panel, where the objective actions must
    // change nothing.
    bool present = true;
    std::vector<SText> posted;
    std::vector<SText> added;
    std::vector<std::int32_t> removed;
    std::vector<std::vector<std::int32_t>> cutIns;
    std::vector<std::vector<std::int32_t>> banners;
    std::vector<const COfficer*> blinkedOfficers;
    std::vector<std::int32_t> blinkedAreas;
    std::vector<std::string> speech;
    std::vector<const COfficer*> speakers;
};

// Each test gets a group 0 with fresh objectives 0 and 1. A test fills the roster with Add, runs
// actions by type number, and reads the result from the mission, the objectives or the recording
// HUD.
class ObjectiveActionsTest : public CMissionActionFixture {
protected:
    void SetUp() override {
        CMissionActionFixture::SetUp();
        if (HasFatalFailure()) return;
        SetBattleHudService(&objectiveHud);
        // Actions name these texts by position, so the order matters: text 1 is the gate line,
        // text 3 holds the area placeholder, and speech 1 goes with voice 34 in the table below.
        const std::vector<std::string> messages = {"unused", "Take the gate", "Hold", "Take [FLD_N]"};
        const std::vector<std::string> speech = {"Forward!", "With me!"};
        const std::vector<std::int16_t> voices = {12, 34};
        GiveGroupData(0, content::WriteMissionTextBlock(messages));
        GiveGroupData(1, content::WriteMissionTextBlock(speech));
        GiveGroupData(2, content::WriteMissionVoiceTable(voices));
        for (std::uint32_t i = 0; i < 2; ++i) {
            objectives[i].Init(0, i);
            group.objectives[i] = &objectives[i];
        }
        group.objectiveCount = 2;
        // The group takes its events as an array of pointers; this one member pointer serves as an
        // array of length one and must stay valid while the group uses it.
        eventSlot = &event;
        group.events = &eventSlot;
        group.eventCount = 1;
    }
    void TearDown() override {
        // The event and the objectives are members of this class, so the group lets go of them
        // before the base fixture clears up.
        group.events = nullptr;
        group.eventCount = 0;
        group.objectiveCount = 0;
        for (CMissionObjective*& objective : group.objectives) objective = nullptr;
        CMissionActionFixture::TearDown();
    }
    // The 16-bit request values a queued generator was made with, after header and stamp.
    std::uint16_t GeneratorValue(std::uint32_t generator, std::uint32_t slot) const {
        // Each value takes two bytes, low byte first: slot 4 is read from bytes 8 and 9.
        const std::uint8_t* bytes = mission->generators[generator]->request.bytes;
        return static_cast<std::uint16_t>(bytes[2 * slot] | bytes[1 + 2 * slot] << 8);
    }

    CObjectiveHud objectiveHud;
    CMissionObjective objectives[2];
    CMissionEvent event;
    CMissionEvent* eventSlot = nullptr;
};

TEST_F(ObjectiveActionsTest, PlaceholdersTakeOfficersAndNumbersInTheOrderTheyAppear) {
    COfficer& first = Add(0);
    const COfficer* named[4] = {&first, &first, nullptr, nullptr};
    const std::int32_t numbers[4] = {7, -2, 3, 4};
    // A null expected text means that it is built in the loop, because the officer's display name
    // is known only at run time.
    struct SCase {
        const char* text;
        const char* expected;
    };
    const std::string name = first.GetDisplayName();
    const SCase cases[] = {
        {"no placeholder", "no placeholder"},
        {"%d then %d", "7 then -2"},
        {"%d %d %d %d %d", "7 -2 3 4 %d"},
        {"%s, %s and %s", nullptr},
    };
    for (const SCase& c : cases) {
        char out[256];
        FormatActionPlaceholders(out, sizeof(out), c.text, named, numbers);
        const std::string expected = c.expected != nullptr ? c.expected : name + ", " + name + " and %s";
        EXPECT_EQ(out, expected) << c.text << ": a missing officer stops the replacement";
    }
    char small[8];
    // The buffer holds 7 characters and the end mark, so the text is first cut to "%d%d%d%". The
    // replacements then give "7%d%d%", "7-2%d%" and "7-23%"; the last percent sign lost its letter
    // in the cut and stays as it is.
    FormatActionPlaceholders(small, sizeof(small), "%d%d%d%d and more", named, numbers);
    EXPECT_STREQ(small, "7-23%") << "the text is cut to the buffer first, and every step stays ended in it";
}

TEST_F(ObjectiveActionsTest, APlayersGoalIsSetAndItsMarksCleared) {
    Add(0);
    Add(1);
    // The record starts with an old goal, one officer and one cell, so that each cleared field
    // shows a change.
    CMissionPlayerRecord& player = mission->players[0];
    std::strcpy(player.goalText, "old goal");
    player.officers[0] = 1;
    player.officerCount = 1;
    player.cellX[0] = 4;
    player.cellCount = 1;
    // The second officer is the player placeholder: only the first is listed.
    RunAction(31, {0, 3, 1, 2, 5, 5});
    EXPECT_STREQ(player.goalText, "") << "mission text 3 of the table";
    // An empty place holds kNoOfficer and not 0, since 0 is the index of a real officer.
    EXPECT_EQ(player.officers[0], CBattleMission::kNoOfficer);
    EXPECT_EQ(player.officerCount, 0);
    EXPECT_EQ(player.cellX[0], 0);
    EXPECT_EQ(player.cellCount, 0);

    std::strcpy(player.goalText, "kept");
    // Setting the count to 0 hides both officers from the action without removing them, and the
    // count is put back before the checks.
    roster->officerTable.count = 0;
    RunAction(31, {0, 3, 1, 2, 2, 2});
    roster->officerTable.count = 2;
    EXPECT_STREQ(player.goalText, "kept") << "a listed officer that is missing changes nothing";
}

TEST_F(ObjectiveActionsTest, StartingAnObjectiveMarksItsTargetsLogsItAndAnnouncesIt) {
    Add(0);
    COfficer& enemy = Add(1);
    COfficer& withdrawn = Add(1);
    withdrawn.state |= COfficer::kStateWithdrawn;
    // Roster indices follow the order of the Add calls: 1 is the enemy and 2 the withdrawn
    // officer. Both are targets of objective 1, so the map blink has to tell them apart by state.
    objectives[1].AddOfficer(1, 0);
    objectives[1].AddOfficer(2, 0);
    // The colour starts at 6 so that a kept value can be told from one the action wrote.
    objectives[1].markColours[0] = 6;
    // Start objective 1 with text 1, mark switch on and colours 20 (kept) and 3.
    RunAction(65, {1, 1, 1, 0, 0, 0, 0, 255, 255, 1, 20, 3, 16, 16});
    EXPECT_EQ(objectives[1].state, 1);
    EXPECT_EQ(objectives[1].markSwitch, 1);
    EXPECT_EQ(objectives[1].markColours[0], 6) << "a colour of 16 or more is not taken";
    EXPECT_EQ(objectives[1].markColours[1], 3);
    ASSERT_EQ(objectiveHud.blinkedOfficers.size(), 1u) << "the withdrawn officer is left off the map";
    EXPECT_EQ(objectiveHud.blinkedOfficers[0], &enemy);
    ASSERT_EQ(mission->battleLogCount, 1u);
    EXPECT_STREQ(mission->battleLog[0].text, "Take the gate");
    EXPECT_EQ(mission->battleLog[0].markCount, 1) << "the officer's mark went with the line";
    ASSERT_EQ(objectiveHud.added.size(), 1u) << "group 0 has no announcer: a plain panel entry";
    // The entry number is the one the HUD returned from AddObjectiveText, and it is what a later
    // removal needs.
    EXPECT_EQ(objectives[1].panelEntry, 1);
    // Slot 0 gets banner kind 2 for a start; achieving and failing an objective post kinds 3 and
    // 4.
    EXPECT_EQ(objectiveHud.banners, (std::vector<std::vector<std::int32_t>>{{0, 2}}));
}

// Started without an announcer, an objective queues a cut-in of its first leader's character and portrait; one
// without a leader introduces nobody.
TEST_F(ObjectiveActionsTest, AnUnannouncedObjectiveQueuesItsLeadersCutIn) {
    Add(0);
    COfficer& leader = Add(1);
    leader.characterId = 40;
    leader.portrait = 3;
    // The parameters are text, objective and operation, where operation 1 starts it. Objective 0
    // has no leader, so it reaches the panel but queues no cut-in.
    RunAction(65, {1, 0, 1});
    EXPECT_TRUE(objectiveHud.cutIns.empty());
    // The leader is given by roster index, 1 being the officer added second, and the cut-in takes
    // character 40 and portrait 3 from it.
    objectives[1].leaders[0] = 1;
    RunAction(65, {1, 1, 1});
    EXPECT_EQ(objectiveHud.cutIns, (std::vector<std::vector<std::int32_t>>{{1, 40, 3}}));
    // Both starts made a panel entry, with or without a leader.
    ASSERT_EQ(objectiveHud.added.size(), 2u);
}

// Operations 2, 3 and 4 achieve, fail and remove an objective. The state takes the operation's
// number whatever it was before, even 7, but banner, counters, hold time and panel removal depend
// on the objective not having ended yet.
TEST_F(ObjectiveActionsTest, AnObjectiveEndsOnceAndTakesItsStateInAnyCase) {
    struct SCase {
        const char* name;
        std::uint8_t before;
        std::uint16_t operation;
        std::vector<std::vector<std::int32_t>> banners;
        std::uint8_t achieved;
        std::uint8_t failed;
        float hold;
    };
    // The columns after the operation are the banners, the achieved and failed counts and the hold
    // in seconds. A removal takes the entry off the panel without a banner or a hold, and a second
    // achievement, from state 2, has no effect beyond the state.
    const SCase cases[] = {
        {"achieved", 1, 2, {{0, 3}}, 1, 0, 2.0f},    {"failed", 1, 3, {{0, 4}}, 0, 1, 2.0f},
        {"removed", 1, 4, {}, 0, 0, 0.0f},           {"already achieved", 2, 2, {}, 0, 0, 0.0f},
        {"another operation", 1, 7, {}, 0, 0, 0.0f},
    };
    for (const SCase& c : cases) {
        objectives[0].state = c.before;
        // An entry number is given so that the ending has something to take off the panel.
        objectives[0].panelEntry = 3;
        objectiveHud.banners.clear();
        objectiveHud.removed.clear();
        // The counters and the hold time would add up or carry over from case to case, so each
        // case starts them from zero.
        mission->eventCounterA = 0;
        mission->eventCounterB = 0;
        mission->actionTimer = 0.0f;
        roster->achievedObjectives[0] = 0;
        RunAction(65, {1, 0, c.operation});
        EXPECT_EQ(objectives[0].state, c.operation) << c.name;
        EXPECT_EQ(objectiveHud.banners, c.banners) << c.name;
        EXPECT_EQ(mission->eventCounterA, c.achieved) << c.name;
        EXPECT_EQ(roster->achievedObjectives[0], c.achieved) << c.name;
        EXPECT_EQ(mission->eventCounterB, c.failed) << c.name;
        EXPECT_EQ(mission->actionTimer, c.hold) << c.name;
        // The entry leaves the panel just when the objective was still in state 0 or 1 and the
        // operation is one of the three endings.
        const bool ended = c.before < 2 && c.operation >= 2 && c.operation <= 4;
        EXPECT_EQ(objectiveHud.removed.size(), ended ? 1u : 0u) << c.name;
    }

    objectiveHud.present = false;
    objectives[0].state = 1;
    RunAction(65, {1, 0, 2});
    EXPECT_EQ(objectives[0].state, 1) << "without the objective panel nothing changes";
}

// The portrait comes from the posting officer, while the character comes from the objective's
// leader; with no leader set the character is 206.
TEST_F(ObjectiveActionsTest, AnObjectiveIsRepostedByItsPostingOfficer) {
    Add(0);
    COfficer& poster = Add(1);
    poster.portrait = 9;
    RunAction(96, {1, 1, 0, 0, 0, 0, 255, 255, 1});
    EXPECT_EQ(objectives[1].state, 1);
    ASSERT_EQ(objectiveHud.posted.size(), 1u);
    EXPECT_EQ(objectiveHud.posted[0].portrait, 9);
    EXPECT_EQ(objectiveHud.posted[0].character, 206) << "no leader";
    // Entry 2 is what PostObjectiveText returns, so the objective went through the announced path
    // and not the plain one.
    EXPECT_EQ(objectives[1].panelEntry, 2);
    ASSERT_EQ(mission->battleLogCount, 1u);
    EXPECT_EQ(mission->battleLog[0].style, BattleLogEntry::kStyleLogKind2);

    objectiveHud.present = false;
    objectives[0].state = 0;
    RunAction(96, {1, 0, 0, 0, 0, 0, 255, 255, 1});
    EXPECT_EQ(objectives[0].state, 0) << "nothing without the panel";
}

TEST_F(ObjectiveActionsTest, ARepostedObjectiveNamesTheAreaOfItsKey) {
    // Areas 0 and 1, of which the roster's key table names area 1 by key 7 in group 0's column.
    AddArea();
    AddArea(7).nameId = 5;
    // The name is found in steps: key 7 leads to area 1, its nameId 5 to table text 594 + 5 = 599,
    // and that text replaces the placeholder in mission text 3, giving "Take Ford".
    LinkTableText(0, 1, 594 + 5, "Ford");
    Add(0);
    Add(1);
    RunAction(96, {3, 1, 0, 0, 0, 0, 7, 255, 1});
    // The link is taken back before the first check, because a failing ASSERT returns at once and
    // would leave the table changed.
    LinkTableText(0, 1, 594 + 5, nullptr);
    ASSERT_EQ(mission->battleLogCount, 1u);
    EXPECT_STREQ(mission->battleLog[0].text, "Take Ford");
}

TEST_F(ObjectiveActionsTest, AnOfficerSaysItsBattleMessageUnlessSilenced) {
    Add(0);
    COfficer& officer = Add(1);
    struct SCase {
        const char* name;
        std::uint64_t state;
        std::uint16_t column;
        std::uint16_t force;
        bool spoken;
    };
    // Each case runs the same action on officer 1 and differs only in the officer's state, the
    // line column and the force parameter. Force lifts the bar on a withdrawn officer.
    const SCase cases[] = {
        {"on the field", COfficer::kStateExists, 5, 0, true},
        {"no line in the column", COfficer::kStateExists, 4, 0, false},
        {"withdrawn", COfficer::kStateExists | COfficer::kStateWithdrawn, 5, 0, false},
        {"withdrawn, forced", COfficer::kStateExists | COfficer::kStateWithdrawn, 5, 1, true},
    };
    for (const SCase& c : cases) {
        officer.state = c.state;
        objectiveHud.speech.clear();
        // The budget is set again for each case, since a cost of 2 is taken from it each time: 4
        // becomes 2.
        mission->messageBudget = 4;
        RunAction(14, {1, c.column, 0, 0, c.force, 0, 0});
        EXPECT_EQ(mission->messageBudget, 2) << c.name << ": the cost is paid either way";
        ASSERT_EQ(objectiveHud.speech.size(), c.spoken ? 1u : 0u) << c.name;
        if (c.spoken) {
            EXPECT_EQ(objectiveHud.speech[0], "Charge!") << c.name;
        }
    }
    // The last entry was logged by the forced line, and it carries the voice that BuildOfficerLine
    // filled in.
    EXPECT_EQ(mission->battleLog[mission->battleLogCount - 1].voiceId, 77);
}

TEST_F(ObjectiveActionsTest, AnOfficerSpeechFollowsTheSideTestAndItsOverrides) {
    mission->messageBudget = 2;
    // The roster is still empty here, so nobody can speak, yet the budget goes from 2 to 0.
    RunAction(109, {0, 0, 1, 1});
    EXPECT_EQ(mission->messageBudget, 0) << "the cost is paid before the officer is looked for";

    Add(0);
    COfficer& officer = Add(1);
    officer.portrait = 4;
    // Speaker row 0 names no character: it is never of the first player's faction.
    record->battle.setup.entryRows[0] = 0;
    RunAction(109, {0, 1, 1, 1});
    EXPECT_TRUE(objectiveHud.speech.empty()) << "the side test asks for the player's faction";
    // With the side test off the officer speaks. The values 55 and 8 near the end override the
    // name index and the portrait, so the log shows 8 and not the officer's own 4, and the 2
    // becomes the speech style.
    RunAction(109, {0, 0, 1, 1, 0, 2, 0, 0, 1, 55, 1, 8});
    ASSERT_EQ(objectiveHud.speech.size(), 1u);
    EXPECT_EQ(objectiveHud.speech[0], "With me!");
    const BattleLogEntry& entry = mission->battleLog[mission->battleLogCount - 1];
    EXPECT_EQ(entry.voiceId, 34);
    EXPECT_EQ(entry.nameIndex, 55);
    EXPECT_EQ(entry.portrait, 8);
    EXPECT_EQ(entry.speechStyle, 2);
}

TEST_F(ObjectiveActionsTest, AnAreasBattleMessageNamesTheAreaOfItsKeyAndItsLastAttacker) {
    // Areas 0 and 1, of which the roster's key table names area 1 by key 7 in group 0's column.
    AddArea();
    CBattleArea& keyed = AddArea(7);
    // The previous owner is set so that slot 1 of the request has a known value to show.
    keyed.previousOwner = 1;

    RunAction(177, {3, 0, 0, 0, 0, 255, 1, 0});
    EXPECT_EQ(mission->generatorCount, 0u) << "key 255 names no area";

    // Slots 0 to 3 of the request hold the area, its previous owner, the last attacker and that
    // attacker's team. While there is no attacker, 999 and 255 fill the last two.
    RunAction(177, {3, 0, 0, 0, 0, 7, 1, 0});
    ASSERT_EQ(mission->generatorCount, 1u);
    EXPECT_EQ(mission->generators[0]->kind, 3);
    EXPECT_EQ(GeneratorValue(0, 0), 1) << "the area";
    EXPECT_EQ(GeneratorValue(0, 1), 1) << "its previous owner";
    EXPECT_EQ(GeneratorValue(0, 2), 999) << "no attacker yet";
    EXPECT_EQ(GeneratorValue(0, 3), 255);

    // An attacker the roster does not hold would make the message obsolete.
    for (int i = 0; i < 5; ++i) Add(0);
    keyed.lastAttackerOfficer = 4;
    keyed.lastAttackerTeam = 0;
    RunAction(177, {3, 0, 0, 0, 0, 7, 1, 0});
    // The first generator is still queued, so the new message is number 1 and is read from there.
    ASSERT_EQ(mission->generatorCount, 2u);
    EXPECT_EQ(GeneratorValue(1, 2), 4);
    EXPECT_EQ(GeneratorValue(1, 3), 0);
}

TEST_F(ObjectiveActionsTest, BattleMessagesOfOfficersAreRaisedWithTheirBlocks) {
    COfficer& player = Add(0);
    COfficer& enemy = Add(1);
    enemy.defeater = 0;
    enemy.defeaterTeam = 0;
    // This position has to come out as cell 2, 5 in slots 4 and 5 of the kind 2 request.
    enemy.pos[0] = 1250.0f;
    enemy.pos[1] = 2750.0f;
    struct SCase {
        const char* name;
        std::uint16_t kind;
        std::uint16_t first;
        std::uint16_t second;
        std::uint8_t secondTeam;
        bool raised;
    };
    // The numbers after the kind are roster indices, 0 for the player's officer and 1 for the
    // enemy. The team column is given to officer 0 before the run: with team 1 both sides match
    // and kind 14 raises nothing.
    const SCase cases[] = {
        {"two officers of one team", 14, 1, 1, 1, false},
        {"two officers, the team-0 one first", 14, 1, 0, 0, true},
        {"an officer", 2, 1, 0, 0, true},
        {"another kind", 7, 1, 0, 0, false},
    };
    for (const SCase& c : cases) {
        player.team = c.secondTeam;
        // Generators pile up over the cases, so each case is measured against the count before it
        // and not against zero.
        const std::uint32_t before = mission->generatorCount;
        RunAction(177, {c.kind, 1, 0, c.first, c.second, 255, 1, 0});
        ASSERT_EQ(mission->generatorCount, before + (c.raised ? 1u : 0u)) << c.name;
        if (!c.raised) continue;
        const CBattleMessageGenerator* generator = mission->generators[mission->generatorCount - 1];
        EXPECT_EQ(generator->kind, c.kind) << c.name;
        EXPECT_EQ(generator->request.header & 0xFF, 1u) << c.name;
        EXPECT_EQ((generator->request.header >> 16) & 0xFF, 1u) << c.name << ": P7 = 1";
    }
    // Two cases raised a message, so generator 0 is the kind 14 one and generator 1 the kind 2
    // one. The first was asked for with officer 1 ahead of officer 0, and the request turns the
    // pair round.
    EXPECT_EQ(GeneratorValue(0, 0), 0) << "team 0's officer first";
    EXPECT_EQ(GeneratorValue(0, 1), 1);
    EXPECT_EQ(GeneratorValue(1, 2), 1) << "the officer's own index";
    EXPECT_EQ(GeneratorValue(1, 4), 2) << "its cell";
    EXPECT_EQ(GeneratorValue(1, 5), 5);
    EXPECT_EQ(GeneratorValue(1, 6), 1) << "P2 = 1";
    EXPECT_EQ(GeneratorValue(1, 8), 0xFFFF);

    enemy.state |= COfficer::kStateDefeated;
    const std::uint32_t before = mission->generatorCount;
    RunAction(177, {2, 0, 0, 1, 0, 255, 0, 0});
    EXPECT_EQ(mission->generatorCount, before) << "a defeated officer raises none";
}

}  // namespace
