/*
 * Checks which icon the officer layer picks for a squad and how a pass turns the squads into draw
 * commands. The tests work at two levels: Select asks for the kind of a single squad, while
 * Collect runs a whole pass and returns the commands with their size, place, colour and layer.
 * Both read state that the fixture shares with the layer, namely the roster, the objective lists,
 * the HUD and the window, so a test changes one of these between calls to see the icon change. The
 * last test runs the layer inside its container and follows the recorded squads into the blink
 * list.
 */
#include "ui/battle/map_officer_layer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/ui/battle/map_roster_fixture.h"
#include "ui/battle/map_draw_list.h"
#include "ui/battle/map_icon_layers.h"

namespace {

// An active squad led by an officer, the usual subject here. Tests of the small merged icons pass
// kActive alone with class 4 instead.
constexpr std::uint32_t kFormed = CSquad::kActive | CSquad::kOfficerLed;
constexpr std::uint64_t kLeaderState = COfficer::kStateExists | COfficer::kStateLeader;
constexpr std::uint32_t kReady = COfficer::kGaugeSpecialReady;

class MapOfficerLayerTest : public CMapRosterFixture {
protected:
    void SetUp() override {
        CMapRosterFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(layer.Init(), 1);
    }
    void TearDown() override {
        layer.Release();
        CMapRosterFixture::TearDown();
    }

    // What the selection returns and writes through its pointers. A frameSide of 0 to 2 names the
    // side whose frame goes under the icon, and 3 means no frame.
    struct SKind {
        std::int32_t kind;
        std::int32_t targetFlag;
        std::int32_t targetId;
        std::int32_t frameSide;
    };
    SKind Select(const CSquad& squad) {
        SKind k{};
        k.kind = SelectSquadIconKind(&layer, &squad, squad.leader, &k.targetFlag, &k.targetId, &k.frameSide, window);
        return k;
    }

    // One pass of the layer into a fresh list.
    std::vector<MapIconCommand> Collect(CMapOfficerLayer& which) {
        // The buffer is cleared and the count restarted for each pass, so commands from an earlier
        // pass cannot leak into the result. The returned vector is a copy and stays valid after
        // the next call.
        icons.assign(kMapIconsPerSlot, MapIconCommand{});
        std::int32_t count = 0;
        which.CollectIcons(icons.data(), &count, window);
        return {icons.begin(), icons.begin() + count};
    }

    // Officer entry 0 of objective list 0, with the given panel slot, as a kind-0 target.
    void ListAsTarget(COfficer& officer, std::int8_t panel) {
        CMissionObjective& list = lists[0];
        list.state = 1;
        list.panelEntry = panel;
        list.officers[0] = {static_cast<std::uint16_t>(officer.ownIndex), 0, 0};
        list.officerCount = 1;
        officer.extA |= COfficer::kExtObjectiveMark;
    }

    CMapOfficerLayer layer{0};
    std::vector<MapIconCommand> icons;
};

TEST_F(MapOfficerLayerTest, KindsFollowTheLeaderTheClassAndReadiness) {
    struct SCase {
        const char* name;
        std::uint64_t state;
        std::uint32_t gauge;
        std::uint8_t squadClass;
        std::int32_t kind;
        std::int32_t frameSide;
    };
    // The squads are on side 1, so a framed icon has frameSide 1. Readiness shows in two ways: as
    // a frame under the leader and class 1 icons, or as kind 43 in place of the icon for classes 2
    // and 4.
    const SCase cases[] = {
        {"leader, class 0", kLeaderState, 0, 0, 9, 3},
        {"leader, class 3", kLeaderState, 0, 3, 9, 3},
        {"ready leader: framed", kLeaderState, kReady, 2, 9, 1},
        {"ready, class 2: the ready kind alone", COfficer::kStateExists, kReady, 2, 43, 3},
        {"ready, class 1: framed", COfficer::kStateExists, kReady, 1, 6, 1},
        {"class 2", COfficer::kStateExists, 0, 2, 24, 3},
        {"class 4: small", COfficer::kStateExists, 0, 4, 3, 3},
        {"ready, class 4", COfficer::kStateExists, kReady, 4, 43, 3},
        {"garrison", COfficer::kStateExists | COfficer::kStateGarrison, 0, 0, 46, 3},
        {"bit 15", COfficer::kStateExists | COfficer::kStateNoTargetGate, 0, 0, 21, 3},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CSquad& squad = AddSquad(1, 30000.0f, 30000.0f, kFormed, c.squadClass);
        squad.leader->state = c.state;
        squad.leader->gaugeFlags = c.gauge;
        const SKind k = Select(squad);
        EXPECT_EQ(k.kind, c.kind);
        EXPECT_EQ(k.frameSide, c.frameSide);
        EXPECT_EQ(k.targetFlag, 0);
        EXPECT_EQ(k.targetId, -1);
    }
    // A squad without its leader is small whatever the leader.
    CSquad& leaderless = AddSquad(2, 30000.0f, 30000.0f, kFormed | CSquad::kLeaderLost);
    leaderless.leader->state = kLeaderState;
    EXPECT_EQ(Select(leaderless).kind, 4);
}

TEST_F(MapOfficerLayerTest, TargetSquadsShowTheTargetKindAndTurnOnlyForThePanelsObjective) {
    // A target turns when its list's panelEntry equals this value. With any other entry it keeps
    // the target kind, 26 + side, but targetFlag drops to 0.
    window.objectiveValue = 2;
    for (std::uint8_t side = 0; side < 3; ++side) {
        SCOPED_TRACE(side);
        CSquad& squad = AddSquad(side, 30000.0f, 30000.0f, kFormed);
        ListAsTarget(*squad.leader, 2);
        SKind k = Select(squad);
        EXPECT_EQ(k.kind, 26 + side);
        EXPECT_EQ(k.targetFlag, 1);
        lists[0].panelEntry = 1;
        k = Select(squad);
        EXPECT_EQ(k.kind, 26 + side);
        EXPECT_EQ(k.targetFlag, 0) << "another objective's list";
        // The popup takes the target kind away altogether, and the squad falls back to its
        // ordinary 5 + side.
        GetBattleHud().popupRequest = 1;
        k = Select(squad);
        EXPECT_EQ(k.kind, 5 + side) << "the popup hides targets";
        EXPECT_EQ(k.targetFlag, 0);
        // The HUD object outlives this pass of the loop, so the popup is cleared or the next side
        // would start with its targets hidden.
        GetBattleHud().popupRequest = kHudPopupNone;
    }
    // Without the second-set mark the list does not make a target.
    CSquad& plain = AddSquad(0, 30000.0f, 30000.0f, kFormed);
    ListAsTarget(*plain.leader, 2);
    // ListAsTarget has just set the mark. Clearing it leaves the list entry alone in place, and
    // that is not enough.
    plain.leader->extA = 0;
    EXPECT_EQ(Select(plain).kind, 5);
}

TEST_F(MapOfficerLayerTest, TheTargetKindTurnsInTheAlphaByteAndTheGreyOneStands) {
    window.objectiveValue = 0;
    CSquad& squad = AddSquad(1, 35000.0f, 35000.0f, kFormed);
    ListAsTarget(*squad.leader, 0);
    UiClock = 2.25f;  // half of the 4.5-second turn
    std::vector<MapIconCommand> drawn = Collect(layer);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].kind, 27);
    // Half a turn is pi, and pi x 25 = 78.5 is cut to 78. The angle travels in the top byte of the
    // colour, where other icons carry alpha, so this value must not be read as a faint icon.
    EXPECT_EQ(drawn[0].color, static_cast<std::uint32_t>(78) << 24) << "trunc(pi x 25)";
    EXPECT_EQ(drawn[0].layer, 12);
    // The panel shows objective 0, so a list with entry 5 belongs to another one, and its target
    // is drawn in plain opaque grey without turning.
    lists[0].panelEntry = 5;
    drawn = Collect(layer);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].color, 0xFF808080u);
}

TEST_F(MapOfficerLayerTest, AnIconIsItsKindsSizeAtItsScaleOverItsFrame) {
    CSquad& squad = AddSquad(1, 35000.0f, 35000.0f, kFormed);
    squad.leader->state = kLeaderState;
    squad.leader->gaugeFlags = kReady;
    const std::vector<MapIconCommand> drawn = Collect(layer);
    // One squad gives two commands, the underlay first and the icon second, and the underlay also
    // has the lower layer number.
    ASSERT_EQ(drawn.size(), 2u);
    // The underlay: 28 x 0.75 = 21, x 1.5 under a leader kind = 31.
    EXPECT_EQ(drawn[0].kind, 43);
    EXPECT_EQ(drawn[0].layer, 6);
    // 21 x 1.5 is 31.5, cut to 31 whole pixels. The icon is centred on its point: 35000 falls on
    // pixel 350, so the left edge is 350 - 31 / 2 = 334.5.
    EXPECT_FLOAT_EQ(drawn[0].destination[2], 31.0f);
    EXPECT_FLOAT_EQ(drawn[0].destination[0], 350.0f - 15.5f);
    EXPECT_EQ(drawn[1].kind, 9);
    EXPECT_EQ(drawn[1].layer, 11);
    EXPECT_FLOAT_EQ(drawn[1].destination[2], 21.0f);
    EXPECT_FLOAT_EQ(drawn[1].destination[1], 350.0f - 10.5f);

    // The local variant draws the same squad larger.
    CMapOfficerLayer localLayer{1};
    ASSERT_EQ(localLayer.Init(), 1);
    window.mode = 2;
    const std::vector<MapIconCommand> local = Collect(localLayer);
    ASSERT_EQ(local.size(), 2u);
    // The local variant draws the 28-pixel icon at full scale, against 0.75 on the whole map.
    EXPECT_FLOAT_EQ(local[1].destination[2], 28.0f);
    localLayer.Release();
}

TEST_F(MapOfficerLayerTest, SmallSquadsOfASideShareOneIconPerCell) {
    struct SCase {
        const char* name;
        std::vector<std::uint8_t> sides;
        std::vector<float> xs;
        std::size_t icons;
    };
    // The figures fit cells 2500 wide counted from 10000: 30100 and 31900 fall in column 8 and
    // 32600 in column 9. For 9999 the division must round down to -1, since cutting towards zero
    // would place the squad in column 0. At 62500 the column is 21, past the end.
    const SCase cases[] = {
        {"one side, one cell", {1, 1}, {30100.0f, 31900.0f}, 1},
        {"two sides", {1, 2}, {30100.0f, 31900.0f}, 2},
        {"two cells", {1, 1}, {30100.0f, 32600.0f}, 2},
        {"cell -1 is neither merged nor drawn", {1}, {9999.0f}, 0},
        {"cell 21 neither", {1}, {62500.0f}, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptying the table drops the squads of the previous case, which would otherwise merge
        // with the new ones or add icons.
        roster->squadTable.count = 0;
        for (std::size_t i = 0; i < c.sides.size(); ++i) AddSquad(c.sides[i], c.xs[i], 30100.0f, CSquad::kActive, 4);
        const std::vector<MapIconCommand> drawn = Collect(layer);
        ASSERT_EQ(drawn.size(), c.icons);
        if (drawn.empty()) continue;
        // At the first squad's point, 32 x 0.5 pixels.
        EXPECT_EQ(drawn[0].kind, 2 + c.sides[0]);
        // The merged icon stands at the first squad's x, 30100 or pixel 301, and not at the middle
        // of the group. Half of its 16 pixels is taken off for the left edge.
        EXPECT_FLOAT_EQ(drawn[0].destination[0], 301.0f - 8.0f);
        EXPECT_FLOAT_EQ(drawn[0].destination[2], 16.0f);
        EXPECT_EQ(drawn[0].layer, c.sides[0] == 1 ? 4 : 3);
    }
}

TEST_F(MapOfficerLayerTest, ASmallSquadInAnAreaOfItsSideShowsNone) {
    AddSquad(1, 30100.0f, 30100.0f, CSquad::kActive, 4);
    CBattleArea& area = AddArea(1, 12, 12);
    // The area belongs to the squad's own side, so the small icon is left out. The two checks
    // below each change one thing, the owner or the released flag, and the icon returns.
    EXPECT_TRUE(Collect(layer).empty());
    area.owner = 2;
    EXPECT_EQ(Collect(layer).size(), 1u) << "an enemy's area";
    area.owner = 1;
    area.flags = CBattleArea::kReleased;
    EXPECT_EQ(Collect(layer).size(), 1u) << "a released area";
}

TEST_F(MapOfficerLayerTest, APassDrawsAtMost361Icons) {
    // The squads are one unit apart and would share a cell, but full-size squads are not merged,
    // so 400 of them run into the limit and 39 are left out.
    for (std::int32_t i = 0; i < 400; ++i) AddSquad(1, 30000.0f + static_cast<float>(i), 30000.0f, kFormed);
    EXPECT_EQ(Collect(layer).size(), 361u);
}

TEST_F(MapOfficerLayerTest, FilteredSquadsAndHiddenRegionsDrawNothing) {
    struct SCase {
        const char* name;
        std::uint32_t flags;
        std::uint64_t leaderState;
    };
    // Each row departs from a drawable squad in one flag or state bit, so an empty result can be
    // put down to that bit.
    const SCase cases[] = {
        {"not active", CSquad::kOfficerLed, COfficer::kStateExists},
        {"the player's", kFormed | CSquad::kPlayerSquad, COfficer::kStateExists},
        {"out of play", kFormed | CSquad::kOutOfPlay, COfficer::kStateExists},
        {"withdrawing", kFormed | CSquad::kWithdrawRequested, COfficer::kStateExists},
        {"withdrawn leader", kFormed, COfficer::kStateExists | COfficer::kStateWithdrawn},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        roster->squadTable.count = 0;
        AddSquad(1, 30000.0f, 30000.0f, c.flags).leader->state = c.leaderState;
        EXPECT_TRUE(Collect(layer).empty());
    }
    roster->squadTable.count = 0;
    AddSquad(1, 30000.0f, 30000.0f, kFormed);
    // Once regions are loaded, a squad must lie inside a visible one to be drawn. With none in the
    // list yet, everything is hidden.
    window.regionsLoaded = 1;
    EXPECT_TRUE(Collect(layer).empty()) << "outside every revealed region";
    window.region[0] = {20000.0f, 20000.0f, 40000.0f, 40000.0f};
    window.regionFlags[0] = CMapWindow::kRegionVisible;
    window.regionCount = 1;
    EXPECT_EQ(Collect(layer).size(), 1u);
}

TEST_F(MapOfficerLayerTest, TargetOfficersSquadsFeedTheContainersTargetBlinks) {
    CMapIconLayers layers;
    layers.Setup(nullptr, nullptr);
    CSquad& watched = AddSquad(1, 30000.0f, 30000.0f, kFormed);
    // This gauge bit makes the pass record the squad as a target. The second squad lacks it, so
    // one index is recorded, and that is 0, the watched squad's place in the table.
    watched.leader->gaugeFlags = 0x400;
    AddSquad(2, 40000.0f, 30000.0f, kFormed);
    // The pass records the squad, and the container then turns the record into a blink of kind 38
    // and an alert marker.
    layers.RunPasses(0, &window, 0, 0.0f);
    ASSERT_EQ(layers.wholeMapOfficers.recordedCount, 1);
    EXPECT_EQ(layers.wholeMapOfficers.recordedSquads[0], 0);
    ASSERT_EQ(layers.blinkIcons.count, 1);
    EXPECT_EQ(At<CMapIconLayer>(layers.blinkIcons, 0)->kind, 38);
    EXPECT_EQ(layers.alertMarkers.count, 1);
    // The next pass records it again but adds no second blink.
    layers.RunPasses(0, &window, 0, 0.0f);
    EXPECT_EQ(layers.blinkIcons.count, 1);
    layers.Release();
}

}  // namespace
