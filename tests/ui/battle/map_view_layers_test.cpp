/*
 * Checks what three map layers draw: the player's view cone and partner marker, the target pulse,
 * and the objective rings. A test sets up units, officers, window state or progress flags, then
 * reads the resulting draw records through the Overlays and Icons helpers. The fixture puts a
 * battle manager into the global table for the length of a test and takes it out afterwards. In
 * window 0 as the fixture leaves it, 100 world units make one pixel.
 */
#include "ui/battle/map_view_layers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "game/battle/battle_manager.h"
#include "game/roster/battle_player.h"
#include "game/roster/squad.h"
#include "game/roster/unit_controller.h"
#include "game/unit/unit.h"
#include "tests/ui/battle/map_stage_fixture.h"

namespace {

constexpr float kPi = 3.14159265f;

class MapViewLayersTest : public CMapStageFixture {
protected:
    void SetUp() override {
        CMapStageFixture::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so this check
        // stops the rest from running on a half-built stage.
        if (HasFatalFailure()) return;
        battle = std::make_unique<CBattleManager>();
        BattleManagerTable[kBattleManagerSlot] = battle.get();
        view.Init();
    }
    void TearDown() override {
        // The slot is cleared before the manager is destroyed, so the global table is not left
        // with a dangling pointer.
        BattleManagerTable[kBattleManagerSlot] = nullptr;
        battle.reset();
        CMapStageFixture::TearDown();
    }
    void PlaceUnit(std::int32_t p, float x, float z, float fx = 0.0f, float fz = 1.0f) {
        units[p].position = {x, 0.0f, z, 1.0f};
        units[p].facing = {fx, 0.0f, fz, 0.0f};
        battle->playerUnit[p] = &units[p];
    }
    // Player p's officer entry.
    COfficer& PlayerOfficer(std::int32_t p, float x, float z) {
        COfficer& o = AddOfficer(p == 0 ? 0 : 1, x, z);
        // Entries are added up to index p, so asking for player 1 first also creates player 0's
        // entry.
        while (static_cast<std::int32_t>(players.size()) <= p) {
            players.emplace_back();
            roster->playerTable.PushBack(&players.back());
        }
        players[static_cast<std::size_t>(p)].officer = &o;
        return o;
    }

    std::unique_ptr<CBattleManager> battle;
    CUnit units[2];
    // A deque keeps its elements in place on push_back. The roster table holds their addresses,
    // which a growing vector would invalidate.
    std::deque<CBattlePlayer> players;
    CMapViewLayer view;
};

TEST_F(MapViewLayersTest, TheConeTakesTheUnitsHeadingElseTheOfficersFacing) {
    EXPECT_TRUE(Overlays(view, window[0]).empty()) << "no unit and no officer";
    COfficer& officer = PlayerOfficer(0, 10000.0f, 20000.0f);
    struct SCase {
        std::uint8_t facing;
        float angle;
    };
    // Two steps of facing8 turn the cone by pi/2: 0 gives pi/2, 2 gives 0 and 4 gives -pi/2. The
    // value 10 gives the same angle as 2, so it wraps at 8.
    for (const SCase& c : {SCase{0, kPi / 2.0f}, SCase{2, 0.0f}, SCase{4, -kPi / 2.0f}, SCase{10, 0.0f}}) {
        officer.facing8 = c.facing;
        const std::vector<MapOverlayCommand> cone = Overlays(view, window[0]);
        ASSERT_EQ(cone.size(), 1u);
        EXPECT_NEAR(cone[0].angle, c.angle, 1e-5f) << int{c.facing};
        EXPECT_EQ(cone[0].type, 0);
        // The 32-pixel box is centred on the officer: 10000 / 100 = 100, less half of 32.
        EXPECT_EQ(cone[0].destination[0], 100 - 16);
        EXPECT_EQ(cone[0].destination[1], 200 - 16);
        EXPECT_EQ(cone[0].destination[2], 32);
    }
    // The first member of its own squad gives the heading; a unit of the player gives both.
    CSquad squad;
    CUnitController member;
    CUnit body;
    body.facing = {1.0f, 0.0f, 0.0f, 0.0f};
    member.unit = &body;
    squad.members[0] = &member;
    officer.ownSquad = &squad;
    // Facing 0 by itself would give pi/2, so the angle 0 expected next shows that the member's +x
    // heading wins.
    officer.facing8 = 0;
    EXPECT_NEAR(Overlays(view, window[0])[0].angle, 0.0f, 1e-5f);
    PlaceUnit(0, 30000.0f, 40000.0f, 0.0f, 1.0f);
    const std::vector<MapOverlayCommand> cone = Overlays(view, window[0]);
    EXPECT_NEAR(cone[0].angle, kPi / 2.0f, 1e-5f);
    EXPECT_EQ(cone[0].destination[0], 300 - 16);
    officer.ownSquad = nullptr;
    // A window of player 2 or more draws player 0's.
    window[0].player = 2;
    EXPECT_EQ(Overlays(view, window[0]).size(), 1u);
}

TEST_F(MapViewLayersTest, ThePartnerShowsOnlyInsideEachWindowInSplitScreen) {
    PlaceUnit(0, 10000.0f, 10000.0f);
    PlayerOfficer(1, 40000.0f, 40000.0f);
    // Window 0 covers 30000..50000 and holds player 1's officer; window 1 covers 0..20000 and
    // holds player 0's unit.
    window[0].worldRect = {30000.0f, 30000.0f, 20000.0f, 20000.0f};
    window[1].worldRect = {0.0f, 0.0f, 20000.0f, 20000.0f};
    EXPECT_TRUE(Icons(view, window[0]).empty()) << "one player";
    GetProgressRecord()->battle.progressFlags = kProgressFlagSecondPlayer;
    for (std::int32_t p = 0; p < 2; ++p) {
        const std::vector<MapIconCommand> partner = Icons(view, window[p]);
        ASSERT_EQ(partner.size(), 1u) << p;
        EXPECT_EQ(partner[0].kind, 1);
        EXPECT_EQ(partner[0].layer, 8);
    }
    // Player 1's window does not reach where player 0 stands.
    window[1].worldRect = {20000.0f, 20000.0f, 10000.0f, 10000.0f};
    EXPECT_TRUE(Icons(view, window[1]).empty());
    // The second-player flag stays set, so the empty result comes from the network flag.
    GetProgressRecord()->battle.progressFlags |= kProgressFlagNetwork;
    EXPECT_TRUE(Icons(view, window[0]).empty()) << "online play has no partner on screen";
}

TEST_F(MapViewLayersTest, ThePulseSwellsMovesAndFadesOut) {
    CMapPulseLayer pulse;
    pulse.Init();
    // The map's target cell arms it.
    const auto arm = [&pulse](float x, float z) {
        pulse.bounds[0] = x;
        pulse.bounds[1] = z;
        pulse.active = 1;
        pulse.finished = 0;
    };
    arm(5250.0f, 7250.0f);
    // One second of growth stops at the cap of 0.8, which is drawn as full opacity, 255.
    pulse.Update(0.5f);
    pulse.Update(0.5f);
    EXPECT_FLOAT_EQ(pulse.alpha, 0.8f);
    std::vector<MapOverlayCommand> records = Overlays(pulse, window[0]);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].type, 6);
    EXPECT_EQ(records[0].color >> 24, 255u);
    EXPECT_EQ(records[0].destination[0], 52 - 14);
    // Fading, a second cell moves it and it grows again from where it was.
    pulse.finished = 1;
    pulse.Update(0.6f);
    arm(10250.0f, 250.0f);
    // The fade took 0.8 down to 0.2 in 0.6 s, and 0.1 s of growth makes 0.3. Its colour is 0.3 /
    // 0.8 * 255 = 95.6, cut to 95.
    pulse.Update(0.1f);
    EXPECT_FLOAT_EQ(pulse.alpha, 0.3f);
    records = Overlays(pulse, window[0]);
    EXPECT_EQ(records[0].destination[0], 102 - 14);
    EXPECT_EQ(records[0].color >> 24, 95u);
    // The local view shows it only on its rectangle; hidden windows never.
    window[0].mode = 2;
    window[0].worldRect = {0.0f, 0.0f, 5000.0f, 5000.0f};
    EXPECT_TRUE(Overlays(pulse, window[0]).empty());
    window[0].mode = 0;
    EXPECT_TRUE(Overlays(pulse, window[0]).empty());
    pulse.finished = 1;
    // The first step leaves 0.1, so the pulse stays active; the second reaches zero, which ends it
    // and clears its bounds.
    pulse.Update(0.2f);
    EXPECT_EQ(pulse.active, 1);
    pulse.Update(0.2f);
    EXPECT_EQ(pulse.active, 0);
    EXPECT_EQ(pulse.alpha, 0.0f);
    EXPECT_EQ(pulse.bounds[0], 0.0f);
}

TEST_F(MapViewLayersTest, ObjectivePointsAreRingedWhileShownOrFocused) {
    CMapObjectiveLayer objectives;
    objectives.Init();
    CGroupSlot& shown = AddTargetPoints(4, 1);
    shown.cells[0] = {10, 20};
    shown.cells[1] = {200, 200};
    shown.cellCount = 2;
    CGroupSlot& hidden = AddTargetPoints(5, 0);
    hidden.cells[0] = {30, 30};
    hidden.cellCount = 1;
    std::vector<MapIconCommand> rings = Icons(objectives, window[0]);
    ASSERT_EQ(rings.size(), 2u) << "points off the window are drawn too";
    EXPECT_EQ(rings[0].kind, 51);
    EXPECT_EQ(rings[0].layer, 13);
    // A ring is centred on its 500-unit cell: (10 + 0.5) * 500 / 100 = 52.5.
    EXPECT_FLOAT_EQ(rings[0].destination[0] + rings[0].destination[2] / 2.0f, 52.5f);
    EXPECT_FLOAT_EQ(rings[0].destination[1] + rings[0].destination[3] / 2.0f, 102.5f);
    // The focused record grows and fades as its timer runs down; with the flag clear a second ring follows.
    window[0].focusId = 5;
    window[0].focusTimer = 1.08f;
    rings = Icons(objectives, window[0]);
    // The two rings of record 4 remain, and hidden record 5 adds two through the focus.
    ASSERT_EQ(rings.size(), 4u);
    EXPECT_EQ(rings[3].kind, 51);
    EXPECT_EQ(objectives.colour >> 24, 160u);
}

}  // namespace
