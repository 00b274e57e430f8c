/*
 * Drives a CBattleMap built on the shared roster fixture and checks the markers it adds: blinks,
 * pins, search markers, routes and menu flags. A test calls the map as the game would, then reads
 * the result out of the lists in map->layers, where entries are looked up in the order they were
 * added. The alert tests also watch view[0].requested, because a marker far from the player can
 * change the view. The save tests write markers to a raw byte block, check it by offset and read
 * it back into a second map.
 */
#include "ui/battle/map_markers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "game/battle/battle_manager.h"
#include "game/unit/unit.h"
#include "tests/ui/battle/map_roster_fixture.h"
#include "ui/battle/battle_map.h"
#include "ui/battle/map_blink_icon.h"
#include "ui/battle/map_route_line.h"
#include "ui/battle/map_search_marker.h"

namespace {

using L = SMapSaveBlockLayout;

// The layers are released before the map object is deleted, and holding this in the deleter keeps
// that order for the fixture's map and for any second map a test makes.
struct SBattleMapDeleter {
    void operator()(CBattleMap* map) const {
        map->layers.Release();
        DeleteUiObject(map);
    }
};

class MapMarkersTest : public CMapRosterFixture {
protected:
    void SetUp() override {
        CMapRosterFixture::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so it has to be
        // tested for here before building on a half-made roster.
        if (HasFatalFailure()) return;
        battle = std::make_unique<CBattleManager>();
        // The table and playerUnit hold plain pointers to objects the fixture owns, so both
        // objects must outlive the map that is set up below.
        BattleManagerTable[kBattleManagerSlot] = battle.get();
        unit.position = {30000.0f, 0.0f, 30000.0f, 1.0f};
        battle->playerUnit[0] = &unit;
        map.reset(NewUiObject<CBattleMap>());
        ASSERT_EQ(map->SetupForStage(3, MakeTexture(3, 3, 6), MakeTexture(2, 2, 63)), 1);
    }
    void TearDown() override {
        // The map goes first, while the battle manager is still registered. The slot is then
        // cleared before the manager is freed, so the table never points at a dead object.
        map.reset();
        BattleManagerTable[kBattleManagerSlot] = nullptr;
        battle.reset();
        CMapRosterFixture::TearDown();
    }

    // The index is passed on without a check here, so a test should assert Blinks() before reading
    // an entry whose presence is in doubt.
    CMapBlinkIcon& Blink(std::int32_t i) { return *At<CMapBlinkIcon>(map->layers.blinkIcons, i); }
    std::int32_t Blinks() const { return map->layers.blinkIcons.count; }

    std::unique_ptr<CBattleManager> battle;
    CUnit unit;
    std::unique_ptr<CBattleMap, SBattleMapDeleter> map;
};

TEST_F(MapMarkersTest, AFarCellSwitchesTheLocalViewToTheWholeMapAndBlinksFourTimes) {
    map->SetPlayerMode(0, 2);
    // Cell (20, 60) has its centre at x 10250, almost 20000 from the player at x 30000, which
    // makes it far enough to ask for view 1.
    map->BlinkCell(20, 60, 0);
    EXPECT_EQ(map->view[0].requested, 1);
    ASSERT_EQ(Blinks(), 1);
    EXPECT_EQ(Blink(0).kind, 14);
    EXPECT_EQ(Blink(0).type, CMapBlinkIcon::kPoint);
    EXPECT_EQ(Blink(0).repeats, 4);
    // Cells are 500 wide and the blink sits at the centre: 20 x 500 + 250 = 10250.
    EXPECT_FLOAT_EQ(Blink(0).bounds[0], 10250.0f);
    EXPECT_FLOAT_EQ(Blink(0).duration, 1.0f);
    // A last argument of 1 makes the blink endless, stored as repeats -1; 0 gave the finite count
    // of 4.
    map->BlinkCell(20, 60, 1);
    map->PinCell(21, 60);
    EXPECT_EQ(Blink(1).repeats, -1);
    EXPECT_EQ(Blink(2).kind, 38);
    EXPECT_EQ(Blink(2).repeats, -1);
}

TEST_F(MapMarkersTest, AnEndlessOfficerBlinkIsAddedOnceAndReplacesTheFiniteOne) {
    CSquad& squad = AddSquad(1, 30000.0f, 30000.0f);
    const COfficer* officer = squad.leader;
    map->BlinkOfficer(officer, 0);
    ASSERT_EQ(Blinks(), 1);
    EXPECT_EQ(Blink(0).repeats, 4);
    EXPECT_EQ(Blink(0).type, CMapBlinkIcon::kSquad);
    // The count stays at 1 because the endless blink takes the place of the finite one. The next
    // call finds an endless one already there and adds nothing, and a null officer is ignored.
    map->BlinkOfficer(officer, 1);
    ASSERT_EQ(Blinks(), 1);
    EXPECT_EQ(Blink(0).repeats, -1);
    map->BlinkOfficer(officer, 1);
    EXPECT_EQ(Blinks(), 1);
    map->BlinkOfficer(nullptr, 1);
    EXPECT_EQ(Blinks(), 1);
}

TEST_F(MapMarkersTest, SearchMarkersNeedCellsInRangeOrBothMinusOne) {
    struct SCase {
        std::int32_t x;
        std::int32_t z;
        bool added;
    };
    // Column 28 is just past the last accepted one, 27. A single -1 is refused, while -1 in both
    // places is a valid marker.
    const SCase cases[] = {{28, 3, false}, {-1, 5, false}, {27, 0, true}, {-1, -1, true}};
    for (const SCase& c : cases) {
        // Markers from earlier cases stay in the list, so the growth is measured and not the
        // total.
        const std::int32_t before = map->layers.searchMarkers.count;
        map->AddSearchMarker(1, c.x, c.z);
        EXPECT_EQ(map->layers.searchMarkers.count - before, c.added ? 1 : 0) << c.x << ", " << c.z;
    }
}

TEST_F(MapMarkersTest, AnOfficersDefeatEndsItsSquadsBlinksButNotTheAreas) {
    CSquad& squad = AddSquad(1, 30000.0f, 30000.0f);
    COfficer& officer = *squad.leader;
    map->layers.SetOfficerBlink(0, 0, -1, 0, 0);
    map->layers.SetOfficerBlink(0, 1, -1, 1, 0);
    map->layers.NewBlinkIcon(70, CMapBlinkIcon::kSquad, 0);
    map->layers.NewBlinkIcon(14, CMapBlinkIcon::kSquad, 1);
    // The area blink is given index 0, the same number as the defeated officer's squad, so removal
    // has to look at the type as well as the target to leave it in place.
    map->layers.AddAreaBlinkOfType(0, 0, -1, 0);
    map->OnOfficerEvent(&officer, 3);
    ASSERT_EQ(Blinks(), 2);
    // The survivors are the squad blink made for target 1 and the area blink of kind 15.
    EXPECT_EQ(Blink(0).target, 1);
    EXPECT_EQ(Blink(1).kind, 15);
    // The same event again makes no new alert marker and removes nothing more.
    map->OnOfficerEvent(&officer, 3);
    EXPECT_EQ(map->layers.alertMarkers.count, 1);
    // An officer kept out of map events posts nothing.
    officer.extA |= std::uint64_t{1} << COfficer::kExtNoMapAlert;
    map->OnOfficerEvent(&officer, 5);
    EXPECT_EQ(map->layers.alertMarkers.count, 1);
}

TEST_F(MapMarkersTest, AreaBlinksAlertOnlyForAnAreaThatExists) {
    AddArea(1, 4, 10);
    map->SetPlayerMode(0, 2);
    // No area has index 255. The blink is still added with that target, but there is no place to
    // alert the player to, so the requested view stays at 2.
    map->AddAreaBlink(255, 0);
    EXPECT_EQ(map->view[0].requested, 2) << "no alert";
    ASSERT_EQ(Blinks(), 1);
    EXPECT_EQ(Blink(0).target, 255);
    EXPECT_EQ(Blink(0).repeats, 4);
    EXPECT_FLOAT_EQ(Blink(0).duration, 0.7f);
    map->AddAreaBlink(0, 1);
    EXPECT_EQ(map->view[0].requested, 1) << "at (12,500, 27,500)";
    EXPECT_EQ(Blink(1).repeats, -1);
}

TEST_F(MapMarkersTest, FocusPullSlidesTheNamePlateOntoTheMapCentre) {
    CMapWindow& w = map->window[0];
    // The centre of this rectangle is (100 + 200 / 2, 100 + 100 / 2) = (200, 150), the point the
    // plate is pulled towards.
    w.screenRect = {100.0f, 100.0f, 200.0f, 100.0f};
    w.focusFlag = 0;
    w.focusTimer = 0.55f;
    std::int32_t x = 50;
    std::int32_t y = 52;
    std::uint8_t alpha = 0;
    std::int32_t done = 7;
    map->FocusPull(&x, &y, &alpha, &done);
    // The pull is half way at this timer value: x goes from 50 towards 200 and reaches 125, y from
    // 52 towards 150 and reaches 101, and alpha is half of 255, cut to 127.
    EXPECT_EQ(x, 125);
    EXPECT_EQ(y, 101);
    EXPECT_EQ(alpha, 127);
    EXPECT_EQ(done, 0);
    map->SetFocus(9);
    EXPECT_EQ(map->window[1].focusId, 9);
    EXPECT_FLOAT_EQ(map->window[1].focusTimer, 0.5f);
    // Once the pull reports done it leaves the coordinates alone, so x keeps the 125 of the
    // earlier call.
    map->FocusPull(&x, &y, &alpha, &done);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(x, 125);
}

TEST_F(MapMarkersTest, TheSaveBlockKeepsTheFirstEightPinnedCellsAndTheRoutes) {
    AddSquad(0, 12000.0f, 13000.0f);
    CSquad& other = AddSquad(1, 40000.0f, 41000.0f);
    COfficer& first = officers[0];
    first.pos[0] = 12000.0f;
    first.pos[1] = 13000.0f;
    other.leader->pos[0] = 40000.0f;
    other.leader->pos[1] = 41000.0f;
    // An endless blink is not a pinned cell. It comes first in the list, yet the saved points
    // below start with the first pin, which shows that the save passes over it.
    map->BlinkCell(10, 10, 1);
    // Ten pins compete for eight places. Columns 20 to 27 are saved, with x from 10250 to 13750,
    // and columns 28 and 29 are dropped.
    for (std::int32_t i = 0; i < 10; ++i) map->PinCell(20 + i, 30);
    map->AddOfficerRoute(&first, 20000.0f, 21000.0f);
    map->AddOfficerLink(other.leader, &first);

    // The extra byte guards against a write past the end. The 0xAA filling also exposes bytes the
    // save forgets to write, since they would not read back as the expected values.
    std::vector<std::uint8_t> block(L::kBytes + 1, 0xAA);
    EXPECT_EQ(map->SaveMarkers(block.data()), block.data() + L::kBytes);
    EXPECT_EQ(block[L::kBytes], 0xAA);
    // Values are copied out with memcpy because the block is plain bytes, and reading it through a
    // float pointer would break the aliasing rules.
    const auto f32 = [&](std::uint32_t at) {
        float v = 0.0f;
        std::memcpy(&v, block.data() + at, 4);
        return v;
    };
    const auto i32 = [&](std::uint32_t at) {
        std::int32_t v = 0;
        std::memcpy(&v, block.data() + at, 4);
        return v;
    };
    for (std::uint32_t i = 0; i < L::kPointCount; ++i) {
        EXPECT_FLOAT_EQ(f32(L::kPoints + i * L::kPointBytes), 10250.0f + 500.0f * static_cast<float>(i)) << i;
        EXPECT_FLOAT_EQ(f32(L::kPoints + i * L::kPointBytes + 4), 15250.0f);
    }
    const std::uint32_t r0 = L::kRoutes;
    const std::uint32_t r1 = L::kRoutes + L::kRouteBytes;
    EXPECT_FLOAT_EQ(f32(r0 + L::kRouteTargetX), 20000.0f);
    EXPECT_FLOAT_EQ(f32(r0 + L::kRouteTargetZ), 21000.0f);
    EXPECT_EQ(i32(r0 + L::kRouteOfficer), 0);
    EXPECT_EQ(i32(r0 + L::kRouteOtherOfficer), -1);
    // A link is saved with the place of the officer it leads to, here x 12000, along with that
    // officer's index. A plain route has -1 as the other officer.
    EXPECT_FLOAT_EQ(f32(r1 + L::kRouteTargetX), 12000.0f);
    EXPECT_EQ(i32(r1 + L::kRouteOfficer), 1);
    EXPECT_EQ(i32(r1 + L::kRouteOtherOfficer), 0);
    const std::uint32_t r2 = L::kRoutes + 2 * L::kRouteBytes;
    // An unused route record is marked by officer -1, because 0 is a real officer index.
    EXPECT_EQ(i32(r2 + L::kRouteOfficer), -1);
    EXPECT_EQ(i32(r2 + L::kRouteReserved), 0);

    // A fresh map takes the same markers back, and saves the same block again.
    std::unique_ptr<CBattleMap, SBattleMapDeleter> restored(NewUiObject<CBattleMap>());
    ASSERT_EQ(restored->SetupForStage(3, MakeTexture(3, 3, 6), MakeTexture(2, 2, 63)), 1);
    EXPECT_EQ(restored->RestoreMarkers(block.data()), block.data() + L::kBytes);
    EXPECT_EQ(restored->layers.blinkIcons.count, 8);
    EXPECT_EQ(restored->layers.routes.count, 2);
    // This buffer starts as zeros and the first one as 0xAA, so the comparison also fails if the
    // save leaves any byte of the block unwritten.
    std::vector<std::uint8_t> again(L::kBytes);
    restored->SaveMarkers(again.data());
    EXPECT_EQ(std::memcmp(again.data(), block.data(), L::kBytes), 0);
}

TEST_F(MapMarkersTest, ACorruptBlockRestoresOnlyItsSoundRecords) {
    AddSquad(0, 12000.0f, 13000.0f);
    std::vector<std::uint8_t> block(L::kBytes, 0);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // A point needs both coordinates finite and above zero. That refuses the first five, and the
    // pair of zeros is how an empty place looks, so just (3000, 4000) is restored.
    const float points[8][2] = {{nan, 100.0f}, {inf, 100.0f}, {0.0f, 100.0f}, {-5.0f, 100.0f},
                                {100.0f, 0.0f}, {3000.0f, 4000.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}};
    std::memcpy(block.data(), points, sizeof points);
    struct SRoute {
        float x, z;
        std::int32_t officer, other;
        std::uint32_t reserved;
    };
    // The first two records fail on the officer index, the fourth on a NaN target and the fifth on
    // the other officer's index. The last three are empty, which leaves the third.
    const SRoute routes[8] = {{5000.0f, 5000.0f, -7, -1, 0},      {5000.0f, 5000.0f, 123456, -1, 0},
                              {5000.0f, 5000.0f, 50, -1, 0},       {nan, 5000.0f, 0, -1, 0},
                              {5000.0f, 5000.0f, 0, 0x7FFFFFFF, 0}, {0.0f, 0.0f, -1, -1, 0},
                              {0.0f, 0.0f, -1, -1, 0},              {0.0f, 0.0f, -1, -1, 0}};
    // The array is copied over the route records as it stands, so its size must match: 8 records
    // of five 4-byte fields, 160 bytes.
    static_assert(sizeof routes == L::kRouteCount * L::kRouteBytes);
    std::memcpy(block.data() + L::kRoutes, routes, sizeof routes);
    map->RestoreMarkers(block.data());
    // The one sound point; no pinned cell at the empty ones.
    ASSERT_EQ(Blinks(), 1);
    EXPECT_FLOAT_EQ(Blink(0).bounds[0], 3000.0f);
    // Officer 50 of a one-officer roster reads officer 0; the absurd indices are skipped.
    ASSERT_EQ(map->layers.routes.count, 1);
    EXPECT_EQ(At<CMapRouteLine>(map->layers.routes, 0)->officer, 50);
}

TEST_F(MapMarkersTest, MenuPagesFlagCellsAreasAndOfficers) {
    AddArea(2, 6, 6);
    CSquad& squad = AddSquad(1, 30000.0f, 30000.0f);
    // Event 5 flags the cell itself and event 4 the area found at that cell. Events 2 and 6 add
    // nothing, which is why six calls leave four blinks.
    map->FlagPageEvent(5, 31, 32);
    map->FlagPageEvent(4, 31, 32);
    map->FlagPageEvent(2, 0, 0);
    map->FlagPageEvent(6, 31, 32);
    map->FlagOfficerInMenu(squad.leader, 1);
    map->FlagTargetInMenu(squad.leader, 2, 0.5f);
    ASSERT_EQ(Blinks(), 4);
    EXPECT_EQ(Blink(0).kind, 40);
    EXPECT_EQ(Blink(0).type, CMapBlinkIcon::kPageCell);
    EXPECT_EQ(Blink(1).kind, 37);
    EXPECT_EQ(Blink(1).type, CMapBlinkIcon::kMenuArea);
    EXPECT_EQ(Blink(1).target, 0);
    EXPECT_EQ(Blink(2).kind, 38);
    EXPECT_EQ(Blink(2).type, CMapBlinkIcon::kMenuSquad);
    EXPECT_EQ(Blink(3).type, CMapBlinkIcon::kPortrait);
    EXPECT_EQ(Blink(3).corner, 2);
    map->layers.RemoveMenuBlinks();
    EXPECT_EQ(Blinks(), 0);
}

}  // namespace
