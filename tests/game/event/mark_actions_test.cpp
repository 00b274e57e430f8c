// The actions that point the players at cells, areas and officers: what the battle map is given, the message
// marks the mission holds for its next post, and the players' target lists.
#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "game/event/event_action.h"
#include "tests/game/event/mission_action_fixture.h"

namespace {

// Records every map call the mark actions make, each as {kind of call, values...}.
class CMapRecordingHud final : public CQuietBattleHud {
public:
    enum ECall {
        kBlink,
        kPin,
        kRemoveAt,
        kRemove,
        kAreaEvent,
        kAreaBlink,
        kOfficerBlink,
        kRoute,
        kLink,
        kZone,
        kArrow,
        kRect,
        kRemoveType,
        kCellMarker,
        kCellUnmarker,
        kPointer,
    };
    void BlinkMapCell(std::int32_t x, std::int32_t z, std::int32_t endless) override {
        calls.push_back({kBlink, x, z, endless});
    }
    void PinMapCell(std::int32_t x, std::int32_t z) override { calls.push_back({kPin, x, z}); }
    void RemoveMapIconAt(std::int32_t kind, float x, float z) override {
        calls.push_back({kRemoveAt, kind, static_cast<std::int32_t>(x), static_cast<std::int32_t>(z)});
    }
    void RemoveMapIcon(std::int32_t kind, std::int32_t key) override {
        calls.push_back({kRemove, kind, key});
    }
    void NotifyMapOfArea(std::int32_t area, std::int32_t kind, std::int32_t side) override {
        calls.push_back({kAreaEvent, area, kind, side});
    }
    void BlinkAreaOnMap(std::int32_t area, std::int32_t endless) override {
        calls.push_back({kAreaBlink, area, endless});
    }
    void BlinkOfficerOnMap(const COfficer* officer, std::int32_t endless) override {
        calls.push_back({kOfficerBlink, static_cast<std::int32_t>(officer->ownIndex), endless});
    }
    void ShowOfficerRouteOnMap(const COfficer* officer, float x, float z) override {
        calls.push_back({kRoute, static_cast<std::int32_t>(officer->ownIndex), static_cast<std::int32_t>(x),
                         static_cast<std::int32_t>(z)});
    }
    void LinkOfficersOnMap(const COfficer* officer, const COfficer* target) override {
        calls.push_back({kLink, static_cast<std::int32_t>(officer->ownIndex),
                         static_cast<std::int32_t>(target->ownIndex)});
    }
    int AddMapZoneIcon(std::int32_t x0, std::int32_t z0, std::int32_t x1, std::int32_t z1) override {
        return Record({kZone, x0, z0, x1, z1});
    }
    int AddMapCellArrow(std::int32_t x0, std::int32_t z0, std::int32_t x1, std::int32_t z1) override {
        return Record({kArrow, x0, z0, x1, z1});
    }
    int AddMapRectIcon(std::int32_t x0, std::int32_t z0, std::int32_t x1, std::int32_t z1) override {
        return Record({kRect, x0, z0, x1, z1});
    }
    int RemoveMapIconsOfType(std::int32_t type) override { return Record({kRemoveType, type}); }
    int AddMapCellMarker(std::int32_t x, std::int32_t z) override { return Record({kCellMarker, x, z}); }
    int RemoveMapCellMarker(std::int32_t x, std::int32_t z) override { return Record({kCellUnmarker, x, z}); }
    int AddMapPointerIcon(std::int32_t team, std::int32_t officer, std::int32_t x, std::int32_t z,
                          std::int32_t follow, std::int32_t toX, std::int32_t toZ) override {
        return Record({kPointer, team, officer, x, z, follow, toX, toZ});
    }
    // The icon entries answer as a HUD with a battle map, or without one (then nothing is placed).
    int Record(std::vector<std::int32_t> call) {
        if (!withMap) return 0;
        calls.push_back(std::move(call));
        return 1;
    }
    bool withMap = true;
    std::vector<std::vector<std::int32_t>> calls;
};

using Calls = std::vector<std::vector<std::int32_t>>;
using Marks = std::vector<std::vector<int>>;

class MarkActionsTest : public CMissionActionFixture {
protected:
    void SetUp() override {
        CMissionActionFixture::SetUp();
        if (HasFatalFailure()) return;
        SetBattleHudService(&map);
    }
    // The mission's pending message marks as {kind, a, b, c}.
    Marks PendingMarks() const {
        Marks out;
        for (std::uint32_t i = 0; i < mission->messageSpanACount; ++i) {
            const SMessageSpanEntry& e = mission->messageSpanA[i];
            out.push_back({e.kind, e.a, e.b, e.c});
        }
        return out;
    }
    CMapRecordingHud map;
};

TEST_F(MarkActionsTest, CellTypesPinBlinkAndUnblinkTheCellAndMarkIt) {
    RunAction(114, {7, 9});
    RunAction(115, {3, 4, 0});
    RunAction(115, {3, 4, 1});
    RunAction(140, {5, 6, 1});
    RunAction(140, {5, 6, 0});
    EXPECT_EQ(map.calls, (Calls{{CMapRecordingHud::kPin, 7, 9},
                                {CMapRecordingHud::kRemoveAt, 14, 1750, 2250},
                                {CMapRecordingHud::kPin, 3, 4},
                                {CMapRecordingHud::kBlink, 5, 6, 1},
                                {CMapRecordingHud::kRemoveAt, 14, 2750, 3250}}));
    EXPECT_EQ(PendingMarks(), (Marks{{3, 7, 9, 0}, {3, 3, 4, 0}}));
}

TEST_F(MarkActionsTest, OfficerMarksSkipOfficersOutOfActionUnlessForced) {
    COfficer& a = Add(1);
    a.pos[0] = 2600.0f;
    a.pos[1] = 1100.0f;
    a.state |= 0x20;
    RunAction(112, {0, 0});
    EXPECT_TRUE(PendingMarks().empty());
    RunAction(112, {0, 1});
    EXPECT_EQ(PendingMarks(), (Marks{{3, 5, 2, 0}}));
    // Type 113 without P2 = 1 takes the pinned blink of the officer's own squad away.
    CSquad squad;
    a.ownSquad = &squad;
    a.ownSquadIndex = 12;
    RunAction(113, {0, 0});
    EXPECT_EQ(map.calls, (Calls{{CMapRecordingHud::kRemove, 38, 12}}));
    a.ownSquad = nullptr;
}

TEST_F(MarkActionsTest, AreaAlertAndWatchFollowTheTeamTest) {
    CBattleArea& area = AddArea(4);
    area.owner = 2;
    // Without P2 any owner is alerted.
    RunAction(116, {4, 0, 1, 1});
    // With P2 the owner must (P4 = 1) or must not be team P3.
    RunAction(116, {4, 1, 1, 1});
    RunAction(116, {4, 1, 1, 0});
    EXPECT_EQ(map.calls,
              (Calls{{CMapRecordingHud::kAreaEvent, 0, 11, 3}, {CMapRecordingHud::kAreaEvent, 0, 11, 3}}));
    EXPECT_EQ(PendingMarks(), (Marks{{4, 0, 0, 0}, {4, 0, 0, 0}}));

    // A watch whose test fails only flags the area.
    map.calls.clear();
    mission->messageSpanACount = 0;
    RunAction(117, {4, 1, 1, 1, 1});
    EXPECT_EQ(area.flags & 0x100u, 0x100u);
    EXPECT_EQ(area.iconRules[2], 1);
    EXPECT_EQ(area.iconRules[3], 1);
    EXPECT_TRUE(map.calls.empty());
    EXPECT_TRUE(PendingMarks().empty());
    // Without a test it watches whoever owns it and alerts.
    RunAction(117, {4, 1, 0, 0, 0});
    EXPECT_EQ(area.iconRules[2], 4);
    EXPECT_EQ(PendingMarks().size(), 1u);
    // Switched off, the watch and the area's blink go.
    RunAction(117, {4, 0});
    EXPECT_EQ(area.flags & 0x100u, 0u);
    EXPECT_EQ(map.calls.back(), (std::vector<std::int32_t>{CMapRecordingHud::kRemove, 15, 0}));
    // A key the roster does not hold does nothing.
    map.calls.clear();
    RunAction(116, {9, 0, 0, 0});
    RunAction(117, {255, 1, 0, 0, 0});
    EXPECT_TRUE(map.calls.empty());
}

TEST_F(MarkActionsTest, PlayerTargetListsTakePlayersZeroAndOneOnly) {
    Add(0);
    COfficer& enemy = Add(1);
    CBattleArea& area = AddArea(6);
    area.owner = 1;
    RunAction(132, {1, 1});
    RunAction(132, {2, 1});
    RunAction(133, {0, 6});
    RunAction(133, {2, 6});
    RunAction(134, {1, 8, 9});
    RunAction(134, {5, 8, 9});
    EXPECT_EQ(mission->players[1].officerCount, 1);
    EXPECT_EQ(mission->players[1].officers[0], 1);
    EXPECT_EQ(mission->players[0].officerCount, 0);
    // Type 132 flags the officer whatever the player.
    EXPECT_NE(enemy.extA & (std::uint64_t{1} << 36), 0u);
    EXPECT_EQ(mission->players[0].areaCount, 1);
    EXPECT_EQ(area.flags & 0xC00u, 0x400u);
    EXPECT_EQ(area.flags2 & 0x104u, 0x104u);
    EXPECT_EQ(mission->players[1].cellCount, 1);
    EXPECT_EQ(mission->players[1].cellX[0], 8);
    EXPECT_EQ(mission->players[1].cellZ[0], 9);
    // A full list takes no seventeenth entry.
    for (int i = 0; i < 20; ++i) RunAction(134, {0, 1, 1});
    EXPECT_EQ(mission->players[0].cellCount, 16);
}

TEST_F(MarkActionsTest, OfficerBlinkTakesThePlaceholderOnlyWhenAllowed) {
    Add(0);
    Add(1);
    AddPlayers(1);
    RunAction(139, {2, 1, 0});
    EXPECT_TRUE(map.calls.empty());
    RunAction(139, {2, 1, 1});
    RunAction(139, {1, 1, 0});
    EXPECT_EQ(map.calls,
              (Calls{{CMapRecordingHud::kOfficerBlink, 0, 1}, {CMapRecordingHud::kOfficerBlink, 1, 1}}));
}

TEST_F(MarkActionsTest, TeamBlinksFilterAreasAndOfficers) {
    CBattleArea& a = AddArea(1);
    CBattleArea& b = AddArea(2);
    CBattleArea& c = AddArea(3);
    a.owner = b.owner = c.owner = 1;
    b.flags2 = 0x100;
    c.flags = CBattleArea::kReleased;
    RunAction(175, {1, 0, 0});
    RunAction(175, {1, 1, 0});
    RunAction(175, {1, 0, 1});
    EXPECT_EQ(map.calls, (Calls{{CMapRecordingHud::kAreaBlink, 0, 0},
                                {CMapRecordingHud::kAreaBlink, 1, 0},
                                {CMapRecordingHud::kAreaBlink, 1, 0},
                                {CMapRecordingHud::kAreaBlink, 0, 0},
                                {CMapRecordingHud::kAreaBlink, 1, 0},
                                {CMapRecordingHud::kAreaBlink, 2, 0}}));

    map.calls.clear();
    COfficer& low = Add(2);
    COfficer& high = Add(2);
    high.kind = 1;
    COfficer& out = Add(2);
    out.state |= 0x10;
    Add(1);
    // P2 = 0 takes only officers of class 0, and unless P4 only those in action.
    RunAction(176, {2, 0, 0, 0});
    EXPECT_EQ(map.calls,
              (Calls{{CMapRecordingHud::kOfficerBlink, static_cast<std::int32_t>(low.ownIndex), 0}}));
    map.calls.clear();
    RunAction(176, {2, 1, 0, 1});
    EXPECT_EQ(map.calls.size(), 3u);
    // Filter 1 asks for extended bit 2.
    map.calls.clear();
    high.extA |= 0x4;
    RunAction(176, {2, 5, 1, 1});
    EXPECT_EQ(map.calls,
              (Calls{{CMapRecordingHud::kOfficerBlink, static_cast<std::int32_t>(high.ownIndex), 0}}));
}

TEST_F(MarkActionsTest, StagePointWithoutASetUpBlinksCellZero) {
    RunAction(163, {3});
    RunAction(164, {3, 1});
    EXPECT_EQ(map.calls, (Calls{{CMapRecordingHud::kBlink, 0, 0, 0}, {CMapRecordingHud::kBlink, 0, 0, 1}}));
    EXPECT_EQ(PendingMarks(), (Marks{{1, 0, 0, 0}}));
}

// Type 105 guides to the far corner of the area's middle block (mode 1) or the corner of the cell (mode 2),
// links two officers (mode 0), and flags the officer as guided; off, only the flag goes.
TEST_F(MarkActionsTest, GuideOfficerPointsAtCornersAndFlagsTheOfficer) {
    COfficer& guided = Add(0);
    COfficer& target = Add(1);
    CBattleArea& area = AddArea(7);
    area.centreCell[0] = 3;
    area.centreCell[1] = -1;
    constexpr std::uint64_t kGuided = std::uint64_t{1} << 22;
    RunAction(105, {0, 1, 0, 7, 0, 0, 1});
    RunAction(105, {0, 2, 0, 0, 5, 9, 1});
    RunAction(105, {0, 0, 1, 0, 0, 0, 1});
    EXPECT_EQ(map.calls, (Calls{{CMapRecordingHud::kRoute, 0, 10000, 0},
                                {CMapRecordingHud::kRoute, 0, 2500, 4500},
                                {CMapRecordingHud::kLink, 0, static_cast<std::int32_t>(target.ownIndex)}}));
    EXPECT_NE(guided.extA & kGuided, 0u);
    RunAction(105, {0, 1, 0, 7, 0, 0, 0});
    EXPECT_EQ(guided.extA & kGuided, 0u);
    // A missing area and an unknown mode guide nowhere and leave the flag as it is.
    map.calls.clear();
    RunAction(105, {0, 1, 0, 9, 0, 0, 1});
    RunAction(105, {0, 3, 0, 0, 0, 0, 1});
    EXPECT_TRUE(map.calls.empty());
    EXPECT_EQ(guided.extA & kGuided, 0u);
}

// Types 208, 209 and 210 add their icon when switched on and take it away otherwise; the zone's arrows are
// replaced by one that plays out. Without a battle map they answer 0.
TEST_F(MarkActionsTest, ZoneRectangleAndCellIconsComeAndGo) {
    EXPECT_EQ(RunAction(208, {1, 2, 3, 4, 1}), 1);
    RunAction(208, {1, 2, 3, 4, 0});
    RunAction(209, {5, 6, 7, 8, 1});
    RunAction(209, {5, 6, 7, 8, 0});
    RunAction(210, {9, 10, 1});
    RunAction(210, {9, 10, 0});
    EXPECT_EQ(map.calls, (Calls{{CMapRecordingHud::kZone, 1, 2, 3, 4},
                                {CMapRecordingHud::kRemoveType, 14},
                                {CMapRecordingHud::kArrow, 1, 2, 3, 4},
                                {CMapRecordingHud::kRect, 5, 6, 7, 8},
                                {CMapRecordingHud::kRemoveType, 13},
                                {CMapRecordingHud::kCellMarker, 9, 10},
                                {CMapRecordingHud::kCellUnmarker, 9, 10}}));
    map.withMap = false;
    for (const std::uint16_t type : {208, 209, 210}) {
        EXPECT_EQ(RunAction(type, {1, 1, 1, 1, 1}), 0) << type;
        EXPECT_EQ(RunAction(type, {1, 1, 0, 1, 0}), 0) << type;
    }
}

TEST_F(MarkActionsTest, PointerIconsTakeTheirOfficersTeamOnlyWhileTheyAreInAction) {
    COfficer& leader = Add(2);
    ASSERT_NE(leader.IsActiveWithSquad(), 0);
    Add(1);
    // Without an officer or a follow: from the cell, in team P10's colour.
    RunAction(213, {0, 0, 4, 5, 0, 0, 6, 7, 1, 1});
    // From officer 0, which is in action: its team's colour; following officer 1.
    RunAction(213, {1, 0, 4, 5, 1, 1, 6, 7, 1, 0});
    EXPECT_EQ(map.calls, (Calls{{CMapRecordingHud::kPointer, 1, -1, 4, 5, -1, 6, 7},
                                {CMapRecordingHud::kPointer, 2, 0, 4, 5, 1, 6, 7}}));
    // A withdrawn officer shows no pointer; off, the pointers at the cell go.
    map.calls.clear();
    leader.state |= 0x20;
    RunAction(213, {1, 0, 4, 5, 0, 0, 6, 7, 1, 0});
    RunAction(213, {0, 0, 4, 5, 1, 0, 6, 7, 1, 0});
    RunAction(213, {0, 0, 4, 5, 0, 0, 6, 7, 0, 0});
    EXPECT_EQ(map.calls, (Calls{{CMapRecordingHud::kRemoveAt, 62, 2250, 2750}}));
}

}  // namespace
