// The target officers of mission objectives over a roster of the test's own officers and two event groups
// of objectives: how targets are picked, shared between objectives, released and copied, how the lists are
// cleared off the battle map, and when hunting changes the battle music.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "game/battle/battle_mission.h"
#include "game/data/progress_record.h"
#include "game/event/mission_event_group.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/squad.h"
#include "game/sound/bgm_player.h"
#include "game/sound/sound_system.h"
#include "tests/support/quiet_battle_hud.h"
#include "tests/support/roster_fixture.h"
#include "tests/support/sample_database_fixture.h"

namespace {

// The bit of an officer's gaugeFlags that marks him as a target. Picking sets it, and the tests
// read it to see whether an officer is still held by an objective.
constexpr std::uint32_t kTargetTag = 0x200000;
// The answer of GetTarget for an empty slot or a slot out of range, and the value secondLeaders
// holds when nothing was picked.
constexpr std::uint16_t kNone = CMissionObjective::kNoLeader;

// Records the battle map icons the objectives take off.
class CIconRecordingHud final : public CQuietBattleHud {
public:
    void RemoveMapIcon(std::int32_t kind, std::int32_t key) override { removed.push_back({kind, key}); }
    // The position is cut to whole numbers so that a test can compare it exactly, without a float
    // tolerance.
    void RemoveMapIconAt(std::int32_t kind, float x, float z) override {
        removedAt.push_back({kind, static_cast<std::int32_t>(x), static_cast<std::int32_t>(z)});
    }
    std::vector<std::pair<std::int32_t, std::int32_t>> removed;
    std::vector<std::vector<std::int32_t>> removedAt;
};

// Builds the surroundings a CMissionObjective looks at: a roster, a battle mission and a progress
// record. The mission is pointed at two groups of objectives that the fixture owns, so one
// objective can find the others that name the same officer. Tests add officers with Add, drive an
// objective through its modes or lists, and read back slots, tags and marks.
class MissionObjectiveTargetsTest : public CSampleDatabaseFixture {
protected:
    MissionObjectiveTargetsTest() : CSampleDatabaseFixture("objective_targets_") {}

    void SetUp() override {
        CSampleDatabaseFixture::SetUp();
        // A failed ASSERT in the base SetUp returns from that function only, so this one has to
        // stop by itself.
        if (HasFatalFailure()) return;
        roster = CreateTestRoster(GetPool(5));
        ASSERT_NE(roster, nullptr);
        ASSERT_NE(CreateBattleMission(GetPool(5), GetPool(6)), nullptr);
        ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
        // Battle mode 2 is the starting point, in which a hunt also covers slot 0. Tests that need
        // another mode overwrite it.
        GetProgressRecord()->battle.setup.gameMode = 2;
        for (std::uint32_t g = 0; g < 2; ++g) {
            for (std::uint32_t i = 0; i < CMissionEventGroup::kObjectives; ++i) {
                // Each objective is told its own group and index, which match its place in the
                // arrays.
                objectives[g][i].Init(g, i);
                groups[g].objectives[i] = &objectives[g][i];
            }
            groups[g].objectiveCount = CMissionEventGroup::kObjectives;
            groupPointers[g] = &groups[g];
        }
        // The mission gets a pointer to the fixture's array and does not own it. TearDown takes
        // the pointer and the count away again before the mission is destroyed.
        GetBattleMission()->eventGroups = groupPointers;
        GetBattleMission()->eventGroupCount = 2;
        // The random state is shared by the whole process. It is put back in TearDown so that
        // numbers drawn in one test do not change the next.
        savedRandom = RandomState.load();
    }
    void TearDown() override {
        // A test may have registered a HUD that is a local variable, which is already gone when
        // TearDown runs. The service is therefore cleared before anything is destroyed.
        SetBattleHudService(nullptr);
        if (CBattleMission* mission = GetBattleMission()) {
            mission->eventGroups = nullptr;
            mission->eventGroupCount = 0;
        }
        DestroyBattleMission();
        if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
        TakeBackLent();
        ReleaseBattleRoster();
        // The officers go after the roster is released, because its officer table holds plain
        // pointers into these entries.
        officers.clear();
        RandomState = savedRandom;
        CSampleDatabaseFixture::TearDown();
    }

    // An officer of the team and kind on the field with an active squad.
    COfficer& Add(std::uint8_t team, std::uint8_t kind = 0) {
        // The entry is allocated on its own so that its address stays the same when the officers
        // vector grows. The roster table and the squad list both keep pointers into it.
        auto entry = std::make_unique<SOfficer>();
        COfficer& officer = entry->officer;
        // The index is the table's count before the push, so it equals the officer's place in the
        // table: the first officer gets 0, the second 1.
        officer.ownIndex = static_cast<std::uint32_t>(roster->officerTable.count);
        officer.team = team;
        officer.kind = kind;
        officer.state = COfficer::kStateExists;
        entry->squad.flags = CSquad::kActive;
        officer.squads.PushBack(&entry->squad);
        EXPECT_TRUE(roster->officerTable.PushBack(&officer));
        officers.push_back(std::move(entry));
        return officer;
    }
    CMissionObjective& Objective(std::uint32_t group, std::uint32_t index) {
        return objectives[group][index];
    }

    struct SOfficer {
        // Releases the storage of the pointer list. The squad it points to is a member of the same
        // entry and is not freed separately.
        ~SOfficer() { ReleaseArrayStorage(&officer.squads); }
        COfficer officer;
        CSquad squad;
    };
    CBattleRoster* roster = nullptr;
    std::vector<std::unique_ptr<SOfficer>> officers;
    CMissionEventGroup groups[2];
    CMissionObjective objectives[2][CMissionEventGroup::kObjectives];
    CMissionEventGroup* groupPointers[2] = {};
    std::uint32_t savedRandom = 0;
};

// The cells are (0, 10) to (7, 17), so the values tell where each one moved. Removing (2, 12)
// shifts the five cells behind it down by one: index 2 then holds x 3, index 6 holds x 7, and the
// freed last place is zeroed.
TEST_F(MissionObjectiveTargetsTest, RemovingACellClosesUpTheListAndAnUnlistedCellChangesNothing) {
    CMissionObjective& objective = Objective(0, 0);
    for (std::uint16_t i = 0; i < 8; ++i) objective.cells[i] = {i, static_cast<std::uint16_t>(i + 10)};
    objective.cellCount = 8;
    objective.RemoveCell(2, 12);
    EXPECT_EQ(objective.cellCount, 7);
    EXPECT_EQ(objective.cells[2].x, 3);
    EXPECT_EQ(objective.cells[6].x, 7);
    EXPECT_EQ(objective.cells[7].x, 0);
    EXPECT_EQ(objective.cells[7].z, 0);
    objective.RemoveCell(2, 12);
    // A cell (7, 17) is listed, so x alone matches here. The unchanged count shows that both
    // coordinates have to match.
    objective.RemoveCell(7, 99);
    EXPECT_EQ(objective.cellCount, 7);
}

// SetTarget takes the officer first and the slot second. Officer 12 goes into slot 1, 300 is
// refused as an officer, and slot 3 does not exist, as the slots run from 0 to 2.
TEST_F(MissionObjectiveTargetsTest, TargetSlotsTakeOnlyOfficerIndicesAndAnswerNoneBeyondTheLast) {
    CMissionObjective& objective = Objective(0, 0);
    objective.SetTarget(12, 1);
    objective.SetTarget(300, 2);
    objective.SetTarget(5, 3);
    EXPECT_EQ(objective.GetTarget(0), kNone);
    EXPECT_EQ(objective.GetTarget(1), 12);
    EXPECT_EQ(objective.GetTarget(2), kNone);
    EXPECT_EQ(objective.GetTarget(3), kNone);
}

TEST_F(MissionObjectiveTargetsTest, APickTakesOnlyAnEligibleOfficerOfTheSlotsTeam) {
    // Each row is one officer tried against slot 1. The state bits are added to an existing
    // officer, and ext replaces extB. The last two rows belong together: kind 2 is refused unless
    // extended bit 44 is set.
    struct {
        const char* what;
        std::uint8_t team;
        std::uint8_t kind;
        std::uint64_t state;
        std::uint64_t ext;
        bool picked;
    } cases[] = {
        {"an officer of kind 1", 1, 1, 0, 0, true},
        {"another team's officer", 2, 0, 0, 0, false},
        {"a commander", 1, 0, COfficer::kStateLeader, 0, false},
        {"a defeated officer", 1, 0, COfficer::kStateDefeated, 0, false},
        {"a withdrawn officer", 1, 0, COfficer::kStateWithdrawn, 0, false},
        {"a player's officer", 1, 0, COfficer::kStatePlayerOfficer, 0, false},
        {"an officer with extended bit 31", 1, 0, 0, std::uint64_t{1} << 31, false},
        {"an officer of kind 2", 1, 2, 0, 0, false},
        {"an officer of kind 2 with extended bit 44", 1, 2, 0, std::uint64_t{1} << 44, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case's officer is removed first, so the pick has a single candidate and its
        // result does not depend on a random choice.
        TakeBackLent();
        officers.clear();
        COfficer& officer = Add(c.team, c.kind);
        officer.state |= c.state;
        officer.extB = c.ext;
        CMissionObjective& objective = Objective(0, 0);
        // Empties the slots left by the previous case; a refused officer could otherwise seem to
        // be picked.
        objective.Init(0, 0);
        objective.PickTarget(1);
        EXPECT_EQ(objective.GetTarget(1), c.picked ? officer.ownIndex : kNone);
        EXPECT_EQ((officer.gaugeFlags & kTargetTag) != 0, c.picked);
        // A pick is recorded twice, in the target slot and in secondLeaders, and a refused officer
        // must leave both empty.
        EXPECT_EQ(objective.secondLeaders[c.team], c.picked ? officer.ownIndex : kNone);
    }
}

TEST_F(MissionObjectiveTargetsTest,
       TheTagStaysWhileAnotherObjectiveNamesTheOfficerAndReleasesSparedTheOtherSlots) {
    // With a mode other than 2 the hunt fills slots 1 and 2 only, one for each officer added here.
    GetProgressRecord()->battle.setup.gameMode = 0;
    COfficer& first = Add(1);
    COfficer& second = Add(2);
    CMissionObjective& hunt = Objective(0, 3);
    CMissionObjective& copy = Objective(1, 0);
    hunt.SetMode(CMissionObjective::kModeHunt);
    EXPECT_EQ(hunt.GetTarget(0), kNone) << "slot 0 is hunted in battle mode 2 only";
    EXPECT_EQ(hunt.GetTarget(1), first.ownIndex);
    EXPECT_EQ(hunt.GetTarget(2), second.ownIndex);
    copy.CopyTargets(&hunt);
    // Copying from null leaves the targets as they are, which the next two checks confirm.
    copy.CopyTargets(nullptr);
    EXPECT_EQ(copy.GetTarget(1), first.ownIndex);
    EXPECT_EQ(copy.secondLeaders[2], second.ownIndex);

    // Releasing slot 1 of one objective leaves its other slots, and the tag while the copy names it.
    hunt.ReleaseTarget(1, false);
    EXPECT_EQ(hunt.GetTarget(1), kNone);
    EXPECT_EQ(hunt.GetTarget(2), second.ownIndex);
    EXPECT_NE(first.gaugeFlags & kTargetTag, 0u);
    // Changing the mode releases the copy's targets. It was the last objective to name the first
    // officer, so his tag goes now, while the second officer is still in the hunt's slot 2.
    copy.SetMode(3);
    EXPECT_EQ(copy.GetTarget(1), kNone);
    EXPECT_EQ(first.gaugeFlags & kTargetTag, 0u);
    EXPECT_NE(second.gaugeFlags & kTargetTag, 0u) << "the hunt still names it";
    // Mode 5 releases every slot but keeps the tags.
    hunt.SetMode(CMissionObjective::kModeKeepTags);
    EXPECT_EQ(hunt.GetTarget(2), kNone);
    EXPECT_NE(second.gaugeFlags & kTargetTag, 0u);
}

// The tag set by the first pick makes the officer ineligible for the second. With nobody else on
// the team, the second objective ends with an empty slot and an empty secondLeaders entry instead
// of sharing him.
TEST_F(MissionObjectiveTargetsTest, APickedOfficerIsNotPickedAgainAndNoEligibleOfficerLeavesTheSlotEmpty) {
    COfficer& only = Add(1);
    Objective(0, 0).PickTarget(1);
    EXPECT_EQ(Objective(0, 0).GetTarget(1), only.ownIndex);
    Objective(0, 1).PickTarget(1);
    EXPECT_EQ(Objective(0, 1).GetTarget(1), kNone);
    EXPECT_EQ(Objective(0, 1).secondLeaders[1], kNone);
    // A plain mode change lets the officer go, and as no other objective names him the tag is
    // cleared.
    Objective(0, 0).SetMode(2);
    EXPECT_EQ(only.gaugeFlags & kTargetTag, 0u);
}

// Both officers could be picked, but the one remembered by the old objective is preferred. That
// objective is in the other group, so the search is not limited to the picking objective's own
// group.
TEST_F(MissionObjectiveTargetsTest, SideZeroTakesOverTheTargetOfAnObjectiveBeingReleased) {
    COfficer& ally = Add(0);
    COfficer& other = Add(0);
    CMissionObjective& old = Objective(1, 4);
    // The state is written directly instead of through SetMode, which would run the release and
    // its changes to the targets.
    old.state = 3;
    old.secondLeaders[0] = static_cast<std::uint16_t>(other.ownIndex);
    CMissionObjective& objective = Objective(0, 0);
    objective.PickTarget(0);
    EXPECT_EQ(objective.GetTarget(0), other.ownIndex);
    EXPECT_EQ(objective.secondLeaders[0], other.ownIndex);
    EXPECT_NE(other.gaugeFlags & kTargetTag, 0u);
    EXPECT_EQ(ally.gaugeFlags & kTargetTag, 0u);
}

// A change of music is seen through battleSeconds: it is set to 500 before the hunt starts and is
// 0 afterwards if the music changed. Each of the last three rows takes away one condition of the
// first.
TEST_F(MissionObjectiveTargetsTest, HuntingChangesTheMusicOnceACommanderOfAnotherSideIsDown) {
    CBgmPlayer& music = CSoundSystem::GetBgmPlayer();
    const std::int32_t track = 12;
    // Gives the stage's database row a known track in the first of these bytes.
    database->battleRows[GetProgressRecord()->battle.setup.stageEntry].bytes22[0] = track;
    COfficer& commander = Add(1);
    commander.state |= COfficer::kStateLeader;
    struct {
        const char* what;
        std::uint8_t gameMode;
        std::uint32_t switches;
        bool commanderDown;
        bool changes;
    } cases[] = {
        {"a commander down in battle mode 2", 2, 0, true, true},
        {"every commander fighting", 2, 0, false, false},
        {"battle mode 1", 1, 0, true, false},
        {"the mission keeps its music", 2, 0x4000, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GetProgressRecord()->battle.setup.gameMode = c.gameMode;
        GetBattleMission()->switchBits = c.switches;
        // The state is assigned and not added to, so the defeat bits of one case do not carry over
        // to the next.
        commander.state = COfficer::kStateExists | COfficer::kStateLeader |
                          (c.commanderDown ? COfficer::kStateAllSquadsOut : 0);
        music.battleSeconds = 500.0f;
        Objective(0, 0).SetMode(CMissionObjective::kModeHunt);
        EXPECT_EQ(music.battleSeconds == 0.0f, c.changes);
    }
    // The player is reached through a static function and outlives the test, so the 500 seconds
    // left by the last case are taken back.
    music.battleSeconds = 0.0f;
}

// Two officers are listed, and one of them is also listed by the objective passed as the one to
// keep. Clearing must undo the marks and icon of the first officer but leave those of the shared
// one, while the area and the cell have no second user and go completely.
TEST_F(MissionObjectiveTargetsTest,
       ClearingTakesTheListsIconsOffTheMapAndKeepsTheMarksAnotherObjectiveNeeds) {
    CIconRecordingHud hud;
    SetBattleHudService(&hud);
    COfficer& listed = Add(1);
    COfficer& shared = Add(1);
    // The icon of an officer is found by his squad index, not by his roster index, so the values
    // 40 and 41 are chosen to differ from the roster indices 0 and 1.
    listed.ownSquadIndex = 40;
    shared.ownSquadIndex = 41;
    // The mark is set in both extended words, as clearing has to remove it from both.
    for (COfficer* officer : {&listed, &shared}) officer->extA = officer->extB = COfficer::kExtObjectiveMark;
    CMissionObjective& objective = Objective(0, 0);
    CMissionObjective& keep = Objective(0, 1);
    objective.AddOfficer(static_cast<std::uint16_t>(listed.ownIndex), 1);
    objective.AddOfficer(static_cast<std::uint16_t>(shared.ownIndex), 1);
    keep.AddOfficer(static_cast<std::uint16_t>(shared.ownIndex), 1);
    objective.AddArea(6, 1);
    objective.cells[0] = {3, 4};
    objective.cellCount = 1;

    objective.ClearTargetLists(&keep);
    EXPECT_EQ(objective.officerCount, 0);
    // Emptied places are reset to their "none" values as well; a count of 0 alone is not enough.
    EXPECT_EQ(objective.officers[0].officer, kRecordNoOfficer);
    EXPECT_EQ(objective.areaCount, 0);
    EXPECT_EQ(objective.areas[0].area, kRecordNoArea);
    EXPECT_EQ(objective.areas[0].value, kRecordNoAreaValue);
    EXPECT_EQ(objective.cellCount, 0);
    EXPECT_EQ(objective.cells[0].x, 0);
    EXPECT_EQ(listed.extA | listed.extB, 0u);
    EXPECT_EQ(shared.extA, COfficer::kExtObjectiveMark);
    // Icon kind 38 with key 40 is the listed officer and kind 37 with key 6 is the area. Key 41 is
    // missing because the shared officer keeps his icon. The order matters: officers come before
    // areas.
    const std::vector<std::pair<std::int32_t, std::int32_t>> icons = {{38, 40}, {37, 6}};
    EXPECT_EQ(hud.removed, icons);
    // Cell icons are removed by position. The numbers fit the middle of a cell 500 units wide: 3.5
    // × 500 = 1750 for x 3, and 4.5 × 500 = 2250 for z 4.
    const std::vector<std::vector<std::int32_t>> cellIcons = {{38, 1750, 2250}};
    EXPECT_EQ(hud.removedAt, cellIcons);
}

}  // namespace
