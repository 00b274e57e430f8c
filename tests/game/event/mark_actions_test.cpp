// The actions that point the players at cells, areas and officers: what the battle map is given, the message
// marks the mission holds for its next post, and the players' target lists.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "game/event/event_action.h"
#include "tests/game/event/mission_action_fixture.h"

namespace {

// Records every map call the mark actions make, each as {kind of call, values...}.
class CMapRecordingHud final : public CQuietBattleHud {
public:
    enum ECall { kBlink, kPin, kRemoveAt, kRemove, kAreaEvent, kAreaBlink, kOfficerBlink };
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

}  // namespace
