// The mission actions on areas, commanders and the battle map's marks: what they change in the areas and
// what the battle map and the message marks are told.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/battle/battle_mission.h"
#include "game/event/event_action_map.h"
#include "game/roster/battle_area.h"
#include "game/roster/commander.h"
#include "game/roster/officer.h"
#include "tests/game/event/mission_action_fixture.h"

namespace {

// RunAction's group has two officers from index 0: index 2 is the player placeholder.
constexpr std::uint16_t kPlaceholder = 2;
// Short name for the target bit, which the tests for types 72, 73, 85 and 94 set, clear and
// compare.
constexpr std::uint32_t kTarget = CBattleArea::kEffectTarget;

// Records what the battle map is asked, as "entry a b".
class CMapCallHud final : public CQuietBattleHud {
public:
    // Officers are logged by ownIndex, their place in the roster, so the expected strings don't
    // depend on object addresses.
    void BlinkOfficerOnMap(const COfficer* officer, std::int32_t endless) override {
        Log("officer", static_cast<std::int32_t>(officer->ownIndex), endless);
    }
    void BlinkAreaOnMap(std::int32_t area, std::int32_t endless) override { Log("area", area, endless); }
    // An entry has room for two numbers and the cell takes both, so endless is checked on the
    // spot: an endless blink fails whichever test caused it.
    void BlinkMapCell(std::int32_t x, std::int32_t z, std::int32_t endless) override {
        Log("cell", x, z);
        EXPECT_EQ(endless, 0);
    }
    void RemoveMapIcon(std::int32_t kind, std::int32_t key) override { Log("remove", kind, key); }
    void SetMapPointMarker(std::int32_t x, std::int32_t z) override { Log("point", x, z); }
    // The call has no arguments; two zeros keep its entry in the common "entry a b" form.
    void ReleaseMapPoint() override { Log("release", 0, 0); }
    void Log(const char* what, std::int32_t a, std::int32_t b) {
        calls.push_back(std::string(what) + " " + std::to_string(a) + " " + std::to_string(b));
    }
    std::vector<std::string> calls;
};

// Tests run one action at a time and read its effect in three places: the area's or mission's
// fields, mapHud.calls, and the message marks that Marks() copies out. GoogleTest builds a new
// fixture for each test, so the call list starts empty.
class MapActionsTest : public CMissionActionFixture {
protected:
    void SetUp() override {
        CMissionActionFixture::SetUp();
        // A failed ASSERT in the base set-up returns only from that function, so without this
        // check the set-up would carry on with a half-built mission.
        if (HasFatalFailure()) return;
        SetBattleHudService(&mapHud);
    }
    // Only the first messageSpanACount entries are in use. Each is copied as {kind, a, b, c}, so a
    // whole list can be compared by value, and setting the count to 0 empties it.
    std::vector<std::vector<std::uint8_t>> Marks() const {
        std::vector<std::vector<std::uint8_t>> out;
        for (std::uint32_t i = 0; i < mission->messageSpanACount; ++i) {
            const SMessageSpanEntry& e = mission->messageSpanA[i];
            out.push_back({e.kind, e.a, e.b, e.c});
        }
        return out;
    }
    // An area in the fight keyed key (not 0, which unkeyed rows hold), owned by the team; its id is its key, as
    // type 73 looks its candidates' ids up as keys.
    CBattleArea& Owned(std::uint8_t key, std::int32_t team) {
        CBattleArea& area = AddArea(key);
        area.owner = team;
        if (key != CBattleRoster::kNoArea) area.id = key;
        return area;
    }
    CMapCallHud mapHud;
};

TEST_F(MapActionsTest, MarkOfficerTakesThePlaceholderOnlyWhenAllowedAndSkipsOfficersOutOfTheFight) {
    COfficer& first = Add(0);
    COfficer& second = Add(0);
    AddPlayers(2);
    // The two officers stand in different cells, so a mark made from the wrong one would show. A
    // cell is 500 units wide, which puts this officer in cell 2, 5.
    first.SetPosition(1250.0f, 2750.0f);
    second.SetPosition(4000.0f, 600.0f);
    RunAction(12, {kPlaceholder, 0, 0});
    EXPECT_TRUE(mapHud.calls.empty()) << "P3 = 0 leaves the placeholder alone";
    RunAction(12, {kPlaceholder, 0, 1}, 2);
    EXPECT_EQ(mapHud.calls, (std::vector<std::string>{"officer 1 0"})) << "mask 2: the second player's officer";
    // The mark holds the cell of the second officer: 4000 / 500 = 8 and 600 / 500 = 1.2, cut to 1.
    EXPECT_EQ(Marks(), (std::vector<std::vector<std::uint8_t>>{{1, 8, 1, 0}}));

    mapHud.calls.clear();
    // One state bit is set per round and cleared again at the end, so each of the three is shown
    // to stop the mark by itself. P2 = 1 overrides it.
    for (const std::uint64_t bit : {COfficer::kStateAllSquadsOut, COfficer::kStateDefeated, COfficer::kStateWithdrawn}) {
        first.state |= bit;
        RunAction(12, {0, 0, 0});
        EXPECT_TRUE(mapHud.calls.empty()) << bit;
        RunAction(12, {0, 1, 0});
        EXPECT_EQ(mapHud.calls, (std::vector<std::string>{"officer 0 0"})) << "forced: " << bit;
        mapHud.calls.clear();
        first.state &= ~bit;
    }
}

TEST_F(MapActionsTest, AlertCellBlinksBrieflyAndMarksTheCellAndA17thMarkIsDropped) {
    RunAction(43, {12, 30});
    EXPECT_EQ(mapHud.calls, (std::vector<std::string>{"cell 12 30"}));
    EXPECT_EQ(Marks(), (std::vector<std::vector<std::uint8_t>>{{1, 12, 30, 0}}));
    // The first call filled slot 0, so value i lands in slot i. Values 1 to 15 fill the list to
    // its 16 entries and 16 to 19 find it full, which is why slot 15 must still hold 15.
    for (std::uint16_t i = 1; i < 20; ++i) RunAction(43, {i, i});
    ASSERT_EQ(mission->messageSpanACount, CBattleMission::kSpanEntries);
    EXPECT_EQ(mission->messageSpanA[15].a, 15) << "the 16th mark is kept, later ones dropped";
}

TEST_F(MapActionsTest, AreaOwnerReleaseAndRestoreGoThroughTheArea) {
    CBattleArea& area = Owned(4, 1);
    RunAction(56, {4, 2});
    EXPECT_EQ(area.owner, 2);
    RunAction(56, {4, 7});
    EXPECT_EQ(area.owner, 2) << "no such team";
    // Team 0 differs from the present owner 2, so a change would show if either key were resolved
    // to this area.
    RunAction(56, {255, 0});
    RunAction(56, {9, 0});
    EXPECT_EQ(area.owner, 2) << "key 255 and a key no area has";
    // Type 61 sets the released flag and type 60 clears it; the area takes part in the fight only
    // while the flag is clear.
    RunAction(61, {4, 0});
    EXPECT_NE(area.flags & CBattleArea::kReleased, 0u);
    RunAction(60, {4});
    EXPECT_EQ(area.flags & CBattleArea::kReleased, 0u);
}

TEST_F(MapActionsTest, AreaFlagBitsTakeTheirModuloAndOnlyValueFourBlinks) {
    CBattleArea& area = Owned(3, 0);
    // The id differs from the key 3, so the "area 6 0" expected below proves that the map is given
    // the id, not the key.
    area.id = 6;
    // The bit number wraps: 36 = 32 + 4, so bit 4 (0x10) is set. The blink depends on the value as
    // passed, before wrapping, and so 36 stays quiet.
    RunAction(63, {3, 36, 1});
    EXPECT_EQ(area.flags2, 0x10u);
    EXPECT_TRUE(mapHud.calls.empty()) << "bit 36 is bit 4 but does not blink";
    RunAction(63, {3, 4, 0});
    EXPECT_EQ(area.flags2, 0u);
    RunAction(63, {3, 4, 1});
    EXPECT_EQ(area.flags2, 0x10u);
    // The list was not emptied on the way, so its single entry also shows that clearing bit 4 did
    // not blink.
    EXPECT_EQ(mapHud.calls, (std::vector<std::string>{"area 6 0"}));
}

TEST_F(MapActionsTest, BlinkAreaPassesItsTeamTest) {
    CBattleArea& area = Owned(1, 1);
    struct Case {
        std::uint16_t test, team, mode;
        bool released;
        bool blinks;
    };
    // The area belongs to team 1. With test 0 it blinks even when released. With test 1, mode 1
    // wants the owner to be the given team and mode 0 wants any other owner, so team 0 passes in
    // mode 0 and fails in mode 1. A released area fails the test whatever the mode.
    const Case cases[] = {
        {0, 0, 0, true, true},    {1, 1, 1, false, true}, {1, 0, 1, false, false}, {1, 0, 0, false, true},
        {1, 1, 0, false, false},  {1, 1, 1, true, false}, {1, 0, 2, true, false},
    };
    for (const Case& c : cases) {
        mapHud.calls.clear();
        // Marks pile up from one action to the next, so the list is emptied for the count below to
        // cover this case alone.
        mission->messageSpanACount = 0;
        area.flags = c.released ? CBattleArea::kReleased : 0u;
        RunAction(68, {1, c.test, c.team, c.mode});
        EXPECT_EQ(mapHud.calls.size(), c.blinks ? 1u : 0u) << c.test << c.team << c.mode << c.released;
        EXPECT_EQ(Marks().size(), c.blinks ? 1u : 0u);
    }
    // The last case does not blink, so the list is empty here and the mark compared below can only
    // come from the final action.
    EXPECT_EQ(Marks(), (std::vector<std::vector<std::uint8_t>>{}));
    area.flags = 0;
    RunAction(68, {1, 0});
    EXPECT_EQ(Marks(), (std::vector<std::vector<std::uint8_t>>{{2, 0, 0, area.id}}));
}

TEST_F(MapActionsTest, TargetFlagsAreSetAndClearedByTeam) {
    CBattleArea& a = Owned(1, 0);
    CBattleArea& b = Owned(2, 1);
    CBattleArea& c = Owned(3, 1);
    // This area is out of the fight from the start: type 72 flags it all the same, but type 94
    // treats it differently.
    c.flags = CBattleArea::kReleased;
    RunAction(72, {1});
    RunAction(72, {2});
    RunAction(72, {3});
    // The flags are joined with AND, so the bit survives only if all three areas have it. The last
    // check of this test uses OR instead, where a single area still flagged would fail it.
    EXPECT_TRUE((a.flags & b.flags & c.flags & kTarget) != 0);
    // P1 is the team whose areas lose the flag: b of team 1 does, a of team 0 does not.
    RunAction(94, {1, 0});
    EXPECT_NE(a.flags & kTarget, 0u);
    EXPECT_EQ(b.flags & kTarget, 0u);
    EXPECT_NE(c.flags & kTarget, 0u) << "out of the fight: kept without P2 = 1";
    RunAction(94, {0, 1});
    EXPECT_EQ(a.flags & kTarget, 0u);
    EXPECT_EQ(c.flags & kTarget, 0u) << "P2 = 1 clears the areas out of the fight of other teams";
    // One area of each team is flagged again, so type 85, which takes no parameters, has to clear
    // both whoever owns them.
    RunAction(72, {1});
    RunAction(72, {2});
    RunAction(85, {});
    EXPECT_EQ((a.flags | b.flags | c.flags) & kTarget, 0u);
}

TEST_F(MapActionsTest, RandomTargetFiltersByOwnerAndTakesASingleCandidate) {
    CBattleArea& a = Owned(10, 0);
    CBattleArea& b = Owned(11, 1);
    CBattleArea& c = Owned(12, 1);
    c.flags = CBattleArea::kReleased;
    // P1 admits the areas of team 0 and P2 those of team 1; with both at 0 there is nothing to
    // draw from.
    RunAction(73, {0, 0});
    EXPECT_EQ((a.flags | b.flags | c.flags) & kTarget, 0u) << "neither team: no candidate";
    // The draw is random, so one round could miss a wrongly admitted area. The flag of b is taken
    // off each time because an area that is already a target is no candidate; the last round
    // leaves it on for the step after the loop.
    for (int i = 0; i < 5; ++i) {
        b.flags &= ~kTarget;
        RunAction(73, {0, 1});
        EXPECT_NE(b.flags & kTarget, 0u) << "the only team-1 candidate in the fight";
        EXPECT_EQ((a.flags | c.flags) & kTarget, 0u);
    }
    RunAction(73, {1, 1});
    EXPECT_NE(a.flags & kTarget, 0u) << "b is a target already: a is left";
}

TEST_F(MapActionsTest, RandomTargetDrawsOnlyFromTheFirst25CandidatesInRosterOrder) {
    // The key table has a row for 25 areas: the five past them are not keyed.
    for (std::uint8_t i = 0; i < 30; ++i) Owned(i < CBattleRoster::kAreaCount ? 100 + i : CBattleRoster::kNoArea, 0);
    // Each run flags one candidate and so removes it from the next draw. After 25 runs all 25
    // candidates are used up, and the result is the same in whatever order they were drawn.
    for (int run = 0; run < 25; ++run) RunAction(73, {1, 0});
    for (std::uint32_t i = 0; i < 30; ++i)
        EXPECT_EQ((areas[i]->flags & kTarget) != 0, i < 25) << i;
}

TEST_F(MapActionsTest, WatchingAnAreaBlinksItLatchedAndAFailedTestOnlyMarksIt) {
    CBattleArea& area = Owned(5, 1);
    area.id = 9;
    // Mode 1 asks for an area owned by team 0, but team 1 owns it. The test fails, yet the team
    // and the mode are still stored in iconRules[0] and [1].
    RunAction(87, {5, 1, 1, 0, 1});
    EXPECT_TRUE(mapHud.calls.empty());
    EXPECT_EQ(area.flags, CBattleArea::kIconRuleOn) << "failed: 0x80 only";
    EXPECT_EQ(area.flags2, 0u);
    EXPECT_EQ(area.iconRules[0], 0);
    EXPECT_EQ(area.iconRules[1], 1);
    EXPECT_EQ(mission->messageSpanACount, 0);

    // Mode 0 asks for any owner but team 0, so the same area now passes. The 1 in "area 9 1" is
    // the endless blink, and 9 is the id rather than key 5.
    RunAction(87, {5, 1, 1, 0, 0});
    EXPECT_EQ(mapHud.calls, (std::vector<std::string>{"area 9 1"}));
    EXPECT_EQ(area.flags2, CBattleArea::kIconShown2);
    EXPECT_EQ(area.iconRules[1], 0);
    EXPECT_EQ(Marks(), (std::vector<std::vector<std::uint8_t>>{{2, 0, 0, 9}}));

    mapHud.calls.clear();
    // Switching the watch off removes the icon by the area's id, clears both flags and sets the
    // watch team to 4, which stands for no team.
    RunAction(87, {5, 0});
    EXPECT_EQ(mapHud.calls, (std::vector<std::string>{"remove 15 9"}));
    EXPECT_EQ(area.flags & CBattleArea::kIconRuleOn, 0u);
    EXPECT_EQ(area.flags2, 0u);
    EXPECT_EQ(area.iconRules[0], 4);

    RunAction(87, {5, 1, 0, 0, 0});
    EXPECT_EQ(area.iconRules[0], 4) << "no test: no watch team";
    EXPECT_NE(area.flags & CBattleArea::kIconRuleOn, 0u);
}

TEST_F(MapActionsTest, MapPointLayerAndCommanderState) {
    RunAction(88, {7, 8, 1});
    RunAction(88, {7, 8, 0});
    EXPECT_EQ(mapHud.calls, (std::vector<std::string>{"point 7 8", "release 0 0"}));
    // Only the low byte is kept: 0x0203 gives layer 3.
    RunAction(95, {0x0203});
    EXPECT_EQ(mission->mapLayer, 3);

    CCommander commander;
    ASSERT_TRUE(roster->commanders.PushBack(&commander));
    RunAction(99, {0, 2});
    EXPECT_EQ(commander.state, 2u);
    // The list holds one commander, so index 1 is past it. State 1 differs from the present 2 and
    // would show if it were written.
    RunAction(99, {1, 1});
    RunAction(99, {0, CCommander::kKeptState});
    EXPECT_EQ(commander.state, 2u) << "a commander past the list, and the kept state";
    // The roster holds a pointer to a local variable; the list is emptied before that variable
    // goes out of scope.
    roster->commanders.count = 0;
}

}  // namespace
