// The actions that change battle-wide state: roster values and counters, the forced map mode, group results,
// the open counter, the event flags, commanders, areas, and the types that do nothing.
#include <cstdint>
#include <initializer_list>
#include <memory>

#include <gtest/gtest.h>

#include "game/battle/battle_manager.h"
#include "game/data/param_database.h"
#include "game/event/event_action.h"
#include "game/roster/commander.h"
#include "game/sound/bgm_player.h"
#include "game/sound/sound_system.h"
#include "game/stage/stage_manager.h"
#include "tools/content/sample_music.h"
#include "tests/game/event/mission_action_fixture.h"

namespace {

// Adds commanders to the mission fixture. The roster's list holds pointers into the array below,
// so the fixture keeps ownership and the list has to let go of them before teardown.
class BattleStateActionsTest : public CMissionActionFixture {
protected:
    // The count goes to 0 first because the listed commanders are members of this fixture. The
    // list's storage is released while the roster still exists, so the base teardown comes last.
    void TearDown() override {
        if (roster != nullptr) roster->commanders.count = 0;
        ReleaseArrayStorage(&roster->commanders);
        CMissionActionFixture::TearDown();
    }
    // Counters share the roster's value table, three entries in: Counter(2) reads eventValues[5],
    // the entry that the tests also write directly.
    std::uint16_t Counter(std::uint32_t k) const { return roster->eventValues[k + 3]; }
    // The list gets the address of an array element, so the returned reference and the roster's
    // pointer mean the same object. The array has room for four commanders per test.
    CCommander& AddCommander(std::uint32_t state) {
        commanders[commanderCount].state = state;
        EXPECT_TRUE(roster->commanders.PushBack(&commanders[commanderCount]));
        return commanders[commanderCount++];
    }
    CCommander commanders[4];
    std::uint32_t commanderCount = 0;
};

TEST_F(BattleStateActionsTest, RosterCountersSetAddAndSaturate) {
    struct Case {
        std::initializer_list<std::uint16_t> params;
        std::uint16_t before;
        std::uint16_t after;
    };
    // Mode 0 sets and mode 1 adds, with 32767 as the upper limit: 10000 + 30000 = 40000 is cut to
    // 32767. Read as signed, 40000 would be -25536 and the sum with 5 would stay negative instead
    // of reaching the limit.
    const Case cases[] = {
        {{2, 500, 0}, 7, 500},     {{2, 30000, 1}, 10000, 32767},
        {{2, 5, 1}, 40000, 32767},                          // the old value is read unsigned
        {{2, 5, 1}, 10, 15},       {{2, 0xFFFF, 0}, 9, 0},  // a negative value counts as 0
        {{2, 5, 2}, 9, 9},                                  // other modes do nothing
    };
    for (const Case& c : cases) {
        roster->eventValues[5] = c.before;
        RunAction(127, c.params);
        EXPECT_EQ(Counter(2), c.after);
    }
    // Action 136 leaves the counter alone for 99, and from 100 on the counter ends at the
    // parameter less 100: 100 gives 0 and 142 gives 42.
    roster->eventValues[4] = 3;
    RunAction(136, {0, 1, 99});
    EXPECT_EQ(Counter(1), 3);
    RunAction(136, {0, 1, 100});
    EXPECT_EQ(Counter(1), 0);
    RunAction(136, {0, 1, 142});
    EXPECT_EQ(Counter(1), 42);
    // Action 102 takes the table index as it is, without the offset of three that the counter
    // actions add.
    RunAction(102, {6, 1234});
    EXPECT_EQ(roster->eventValues[6], 1234);
    // Indexes past the table write nothing.
    RunAction(102, {CBattleRoster::kEventValues, 1});
    // Counter kEventValues - 3 maps to entry kEventValues, the first one past the table. In the
    // next call, 0xFFFF + 3 would come round to entry 2 if it were cut to 16 bits.
    RunAction(127, {CBattleRoster::kEventValues - 3, 1, 0});
    RunAction(136, {0, 0xFFFF, 101});
}

TEST_F(BattleStateActionsTest, ForcedMapModeIsSetAndReleased) {
    RunAction(103, {2, 1});
    // The second parameter switches the forcing: 1 stores the mode and 0 puts the byte back to -1,
    // which stands for no forced mode.
    EXPECT_EQ(mission->byte940, 2);
    RunAction(103, {2, 0});
    EXPECT_EQ(mission->byte940, -1);
    RunAction(103, {3, 1});
    RunAction(103, {7, 5});
    EXPECT_EQ(mission->byte940, -1);
}

TEST_F(BattleStateActionsTest, GroupResultsTheOpenCounterAndEventFlags) {
    // Starting at 1, the first run brings the counter to 0 and the second takes it below. Action
    // 156 then stores its parameter outright, whatever the counter held.
    mission->missionCounter = 1;
    RunAction(155, {1, 9});
    RunAction(155, {1, 9});
    // The open counter goes below zero in its 16 bits.
    EXPECT_EQ(mission->missionCounter, 0xFFFF);
    RunAction(156, {4});
    EXPECT_EQ(mission->missionCounter, 4);
    RunAction(155, {2, 0});
    EXPECT_EQ(group.groupFlags & 0x4, 0x4);

    // Pair k belongs to group k + 1.
    group.groupIndex = 3;
    // The entry is written out as bytes, low byte first: type 155, then the parameters 5 and 6.
    // With group index 3 they must land in extraSetPair[2].
    std::uint8_t entry[CEventAction::kEntryBytes] = {155, 0, 5, 0, 6, 0};
    CEventAction* action = CreateEventAction(GetPool(5), entry, 3, 0, 0, 0, 2);
    ASSERT_NE(action, nullptr);
    action->Execute(1);
    DestroyEventAction(GetPool(5), action);
    EXPECT_EQ(mission->extraSetPair[2].first, 5u);
    EXPECT_EQ(mission->extraSetPair[2].second, 6u);
    group.groupIndex = 0;

    mission->messageKindMask = 0;
    // Bits 5 and 31 make 0x20 and 0x80000000. Index 40 lies outside the 32-bit mask and must be
    // dropped; a shift that wrapped would set bit 8 instead.
    RunAction(158, {5, 1});
    RunAction(158, {31, 1});
    RunAction(158, {40, 1});
    EXPECT_EQ(mission->messageKindMask, 0x80000020u);
    RunAction(158, {5, 0});
    EXPECT_EQ(mission->messageKindMask, 0x80000000u);
}

TEST_F(BattleStateActionsTest, CommandersChangeStateAndFlags) {
    // The owners decide the outcome of action 145: a commander whose area belongs to owner 1 keeps
    // its state, while one whose area has owner 3 or does not exist is changed.
    CBattleArea& held = AddArea();
    held.owner = 1;
    CBattleArea& lost = AddArea();
    lost.owner = 3;
    CCommander& a = AddCommander(1);
    a.area = held.id;
    CCommander& b = AddCommander(1);
    b.area = lost.id;
    CCommander& c = AddCommander(1);
    c.area = 200;  // no such area
    CCommander& d = AddCommander(2);
    d.area = lost.id;
    RunAction(145, {1, 4});  // state 4 is one SetState keeps away from
    EXPECT_EQ(b.state, 1u);
    // The first parameter picks commanders by their present state. That is why d stays at 2
    // although it shares its area with b, which goes from 1 to 0.
    RunAction(145, {1, 0});
    EXPECT_EQ(a.state, 1u);
    EXPECT_EQ(b.state, 0u);
    EXPECT_EQ(c.state, 0u);
    EXPECT_EQ(d.state, 2u);
    RunAction(174, {2, 0, 1});
    EXPECT_EQ(d.state, 3u);
    // The bit number wraps at 32, unlike the mask of action 158: 35 becomes bit 3, giving 0x8, and
    // the next call clears the same bit by its plain number. The first parameter 1 reaches b, the
    // second commander in the list.
    RunAction(148, {1, 35, 1});
    EXPECT_EQ(b.flags, 0x8u);
    RunAction(148, {1, 3, 0});
    EXPECT_EQ(b.flags, 0u);
    RunAction(148, {9, 3, 1});
}

TEST_F(BattleStateActionsTest, ProgressFlagBytesWrapAtNine) {
    // 10 is past the nine bytes and comes round to index 1, while 4 is used as it is. Comparing
    // the whole array also shows that no other byte was touched.
    RunAction(188, {10});
    RunAction(188, {4});
    const std::uint8_t expected[CProgressRecord::kEventFlagBytes] = {0, 1, 0, 0, 1, 0, 0, 0, 0};
    for (std::uint32_t i = 0; i < CProgressRecord::kEventFlagBytes; ++i)
        EXPECT_EQ(record->eventFlagBytes[i], expected[i]) << i;
}

TEST_F(BattleStateActionsTest, AreaFlagOfAKey) {
    CBattleArea& area = AddArea(5);
    RunAction(150, {5});
    EXPECT_EQ(area.flags2 & 0x80u, 0x80u);
    // Key 255 matches no area here, so the action has to get by without one.
    RunAction(150, {255});
}

TEST_F(BattleStateActionsTest, AreaEventBytesAndTheSecondTeamsMainArea) {
    CBattleArea& area = AddArea(5);
    EXPECT_EQ(area.eventBytes[0], 255);
    // The three values are stored as bytes, so 0x1FF keeps its low part 0xFF. Later, key 255 finds
    // no area and the first byte must still be 1.
    RunAction(101, {5, 1, 2, 0x1FF});
    EXPECT_EQ(area.eventBytes[0], 1);
    EXPECT_EQ(area.eventBytes[1], 2);
    EXPECT_EQ(area.eventBytes[2], 0xFF);
    RunAction(101, {255, 7, 7, 7});
    EXPECT_EQ(area.eventBytes[0], 1);

    // The first area of kind 2 that is not released is the second team's main area.
    CBattleArea& released = AddArea();
    CBattleArea& main = AddArea();
    CBattleArea& later = AddArea();
    // All three areas start with the same kind and the 0x2000 bit, so what tells them apart is the
    // released flag and their order. The search must pass over the first, clear the bit on the
    // second and stop before the third.
    released.kind = main.kind = later.kind = 2;
    released.flags = CBattleArea::kReleased | 0x2000;
    main.flags = later.flags = 0x2000;
    RunAction(144, {});
    EXPECT_EQ(released.flags & 0x2000u, 0x2000u);
    EXPECT_EQ(main.flags & 0x2000u, 0u);
    EXPECT_EQ(later.flags & 0x2000u, 0x2000u);
}

TEST_F(BattleStateActionsTest, StageSwitchBytesBelowSixteen) {
    RunAction(107, {3, 9});  // without a stage nothing is written
    // The stage is a local object, so the global pointer is set back to null before the test ends.
    // Values are cut to a byte: 0x1AB is stored as 0xAB.
    CStageManager stage;
    SetStageManager(&stage);
    RunAction(107, {3, 0x1AB});
    RunAction(107, {16, 9});
    SetStageManager(nullptr);
    std::uint8_t expected[CStageManager::kEventSwitchBytes] = {};
    expected[3] = 0xAB;
    for (std::uint32_t i = 0; i < CStageManager::kEventSwitchBytes; ++i)
        EXPECT_EQ(stage.eventSwitchBytes[i], expected[i]) << i;
}

// The first player's focus goes to the roster's candidate of the officer; an officer the roster does not list
// leaves it, and the player placeholder names the first player's officer.
TEST_F(BattleStateActionsTest, FocusOfficerTakesTheRostersCandidateOfThatOfficer) {
    for (std::uint8_t team : {0, 0, 1, 1}) Add(team);
    SFocusCandidate candidates[2];
    candidates[0].officerIndex = 3;
    candidates[1].officerIndex = 0;
    for (SFocusCandidate& candidate : candidates) ASSERT_TRUE(roster->focusCandidates.PushBack(&candidate));
    EXPECT_EQ(RunAction(154, {3}), 1) << "without a battle manager nothing is set";
    auto battle = std::make_unique<CBattleManager>();
    BattleManagerTable[kBattleManagerSlot] = battle.get();
    struct SCase {
        std::uint16_t officer;
        SFocusCandidate* target;
    };
    // The rows share one battle manager and depend on their order: officer 1 has no candidate, so
    // it first leaves null and later leaves the target that officer 3 set. Parameter 2 ends at the
    // candidate of officer 0, because it is the placeholder and not officer 2.
    const SCase cases[] = {{1, nullptr}, {3, &candidates[0]}, {1, &candidates[0]}, {2, &candidates[1]}};
    for (const SCase& c : cases) {
        RunAction(154, {c.officer});
        EXPECT_EQ(battle->firstPlayerFocusTarget, c.target) << c.officer;
    }
    // The manager and the candidates belong to this test, so the global table and the roster list
    // must drop their pointers before they go out of scope.
    BattleManagerTable[kBattleManagerSlot] = nullptr;
    roster->focusCandidates.count = 0;
}

// The battle's music category (the first word of its 12863/1 row) plays only while the battle-type byte is 2.
TEST_F(BattleStateActionsTest, BattleMusicPlaysTheRowsCategoryOnlyInBattleType2) {
    // The parameter table and the music player are shared beyond this test. The row, flags and
    // tracks changed here are therefore saved first and put back at the end.
    CParamDatabase* parameters = GetParamDatabase();
    ASSERT_NE(parameters, nullptr);
    constexpr std::uint16_t kBattle = 7;
    record->battle.setup.stageEntry = kBattle;
    auto& row = parameters->file12863Table1[kBattle];
    const auto savedRow = row;
    CBgmPlayer& music = CSoundSystem::GetBgmPlayer();
    const std::uint32_t savedFlags = music.flags;
    const std::int32_t savedTrack = music.currentTrack;
    const std::int32_t savedRequest = music.requestedTrack;
    struct SCase {
        std::uint8_t battleType;
        std::int32_t category;
        std::int32_t requested;
    };
    // The sample's single category holds track 5 alone.
    const SCase cases[] = {{2, static_cast<std::int32_t>(content::kSampleSingleCategory), 5},
                           {0, static_cast<std::int32_t>(content::kSampleSingleCategory), -7},
                           {1, static_cast<std::int32_t>(content::kSampleSingleCategory), -7},
                           {2, -1, -7}};
    for (const SCase& c : cases) {
        record->battleType = c.battleType;
        // The category is a 32-bit word stored low byte first in a row of bytes; -1 becomes four
        // bytes of 0xFF.
        for (std::uint32_t b = 0; b < 4; ++b) row[b] = static_cast<std::uint8_t>(c.category >> (8 * b));
        music.currentTrack = 9;
        // -7 is a marker: if it is still there after the action, no track was requested.
        music.requestedTrack = -7;
        EXPECT_EQ(RunAction(196, {0}), 1);
        EXPECT_EQ(music.requestedTrack, c.requested) << int{c.battleType} << " " << c.category;
    }
    // kBattleRowCount is the first index past the last row. The battle type is 2 again, so the
    // missing row is the one reason left for silence.
    record->battle.setup.stageEntry = CParamDatabase::kBattleRowCount;
    record->battleType = 2;
    music.requestedTrack = -7;
    RunAction(196, {0});
    EXPECT_EQ(music.requestedTrack, -7) << "a battle outside the table has no category";
    row = savedRow;
    music.flags = savedFlags;
    music.currentTrack = savedTrack;
    music.requestedTrack = savedRequest;
}

// These types must still be created and report 1, so that an event containing them runs on; the
// parameters are filler.
TEST_F(BattleStateActionsTest, TypesWithoutEffectAreMadeAndRun) {
    for (const std::uint16_t type : {110, 122, 128, 138, 141, 151, 152, 161, 162, 170, 171, 172, 198}) {
        EXPECT_EQ(RunAction(type, {0, 1, 2, 3, 4}), 1) << type;
    }
    EXPECT_STREQ(GetEventActionClassName(171), "DataOnly171");
}

TEST_F(BattleStateActionsTest, GateOfNoSiteDoesNothing) {
    // The count starts at 0 so that any message the gate action added would show, and the empty
    // blink list shows that the HUD was left alone too.
    mission->messageSpanACount = 0;
    RunAction(108, {0, 1, 0, 1});
    RunAction(108, {40, 0, 0, 1});
    EXPECT_EQ(mission->messageSpanACount, 0);
    EXPECT_TRUE(hud.blinks.empty());
}

}  // namespace
