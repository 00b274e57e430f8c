// A synthetic stage under the battle map's layers: a 25 x 25 coarse navigation grid over a 125 x 125 area
// grid (both empty until a test marks them), published as the stage; a battle roster with the areas and
// officers a test lends it; a mission whose one event group holds test-owned objective and target-point
// records; and a whole-map window over the playing field at 1 / 100 scale.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "app/ptr_array.h"
#include "game/battle/battle_manager.h"
#include "game/battle/battle_mission.h"
#include "game/data/battle_progress.h"
#include "game/data/progress_record.h"
#include "game/event/mission_event_group.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_player.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/stage/area_grid.h"
#include "game/stage/navigation_grid.h"
#include "game/stage/stage_manager.h"
#include "tests/support/roster_fixture.h"
#include "tests/support/ui_fixture.h"
#include "ui/battle/map_draw_list.h"
#include "ui/battle/map_icon_layer.h"
#include "ui/battle/map_window.h"
#include "ui/ui_system.h"

// Builds the stage from vectors and members of the fixture and publishes it, so map layers find it
// as they would a real one. SetUp leaves the grids empty and creates no mission; tests fill in
// what they need through Cell, SetAreaByte, SetCollisionKind and the Add methods, then read a
// layer's commands through Icons or Overlays. The stage, roster and mission only borrow this data,
// which is why TearDown detaches it before releasing them.
class CMapStageFixture : public CUiFixture {
protected:
    static constexpr std::int32_t kCoarse = 25;
    // Five sub-cells to a coarse cell: 25 cells of 2,500 units and 125 sub-cells of 500 both span
    // 62,500.
    static constexpr std::int32_t kFine = 125;

    void SetUp() override {
        CUiFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
        roster = CreateTestRoster(GetPool(5));
        ASSERT_NE(roster, nullptr);
        navCells.assign(kCoarse * kCoarse, NavCell{});
        // Rows are 32 pointers apart to match rowShift 5, although only 25 columns are used. A
        // null entry means that there is no cell.
        grid.assign(32 * kCoarse, nullptr);
        nav.width = kCoarse;
        nav.height = kCoarse;
        nav.rowShift = 5;
        nav.cellGrid = grid.data();
        areaCells.assign(kFine * kFine * CAreaGrid::kCellBytes, 0);
        areas.width = kFine;
        areas.height = kFine;
        areas.cells = areaCells.data();
        stage = std::make_unique<CStageManager>();
        stage->navigationGrid = &nav;
        stage->areaGrid = &areas;
        // Publishes a plain pointer; the fixture keeps ownership, so TearDown withdraws it while
        // stage is still alive.
        SetStageManager(stage.get());
        // One window for each player, alike but for the player number, so that split-screen tests
        // can compare them.
        for (std::int32_t p = 0; p < 2; ++p) {
            CMapWindow& w = window[p];
            w.player = p;
            w.mode = 1;
            w.alpha = 1.0f;
            w.worldRect = {0.0f, 0.0f, 62500.0f, 62500.0f};
            w.screenRect = {0.0f, 0.0f, 625.0f, 625.0f};
            w.region[0] = {0.0f, 0.0f, 62500.0f, 62500.0f};
            w.regionCount = 1;
            w.regionFlags[0] = CMapWindow::kRegionVisible;
        }
        UiClock = 0.0f;
    }
    void TearDown() override {
        UiClock = 0.0f;
        // There may be no mission: it exists only once a test has called Mission, directly or
        // through AddObjective or AddTargetPoints, and a test may destroy it itself.
        if (CBattleMission* mission = GetBattleMission()) {
            mission->eventGroups = nullptr;
            mission->eventGroupCount = 0;
            mission->eventGroupCapacity = 0;
            DestroyBattleMission();
        }
        group.objectiveCount = group.slotCount = 0;
        SetStageManager(nullptr);
        // Both grids are members of the fixture, so the stage must not hold them when it is
        // destroyed.
        if (stage != nullptr) stage->navigationGrid = nullptr, stage->areaGrid = nullptr;
        nav.cellGrid = nullptr;
        // Empties the tables before the roster is released, as their entries point into the
        // fixture's deques.
        if (roster != nullptr) roster->areaTable.count = roster->gateTable.count = roster->squadTable.count = 0;
        TakeBackLent();
        ReleaseBattleRoster();
        if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
        CUiFixture::TearDown();
    }

    // Makes the coarse cell exist and returns it for marking. The storage is packed 25 to a row
    // but the pointer grid is 32 to a row: cell (6, 8) is element 206 of navCells and entry 262 of
    // grid. A repeated call returns the same cell with its flags kept. Both coordinates must lie
    // in 0 to 24, as nothing checks them.
    NavCell& Cell(std::int32_t x, std::int32_t z) {
        NavCell& c = navCells[static_cast<std::size_t>(x + kCoarse * z)];
        c.x = static_cast<std::uint8_t>(x);
        c.z = static_cast<std::uint8_t>(z);
        grid[static_cast<std::size_t>(x + 32 * z)] = &c;
        return c;
    }
    // Writes one byte of a sub-cell, with the layers next to each other. Coordinates are
    // sub-cells, five times the coarse ones: the middle of coarse cell 4 is 5 x 4 + 2 = 22.
    void SetAreaByte(std::int32_t x, std::int32_t z, std::uint32_t layer, std::uint8_t value) {
        areaCells[static_cast<std::size_t>(x + kFine * z) * CAreaGrid::kCellBytes + CAreaGrid::kAreaByte + layer] =
            value;
    }
    void SetCollisionKind(std::int32_t x, std::int32_t z, std::uint8_t kind) {
        // A byte offset within the sub-cell's record, which has to agree with the layout that
        // CAreaGrid reads.
        constexpr std::size_t kCollisionByte = 10;
        areaCells[static_cast<std::size_t>(x + kFine * z) * CAreaGrid::kCellBytes + kCollisionByte] = kind;
    }
    // An area of the roster (index = its place) over 2,500-unit cells.
    CBattleArea& AddArea(std::int32_t owner, std::vector<std::pair<std::int8_t, std::int8_t>> cells) {
        // The deque keeps this address valid for the roster when further areas are added.
        CBattleArea& a = areaList.emplace_back();
        a.id = static_cast<std::uint8_t>(roster->areaTable.count);
        a.owner = owner;
        a.cellCount = static_cast<std::int8_t>(cells.size());
        for (std::size_t i = 0; i < cells.size(); ++i) {
            a.cells[i][0] = cells[i].first;
            a.cells[i][1] = cells[i].second;
        }
        roster->areaTable.PushBack(&a);
        return a;
    }
    COfficer& AddOfficer(std::int32_t team, float x, float z) {
        COfficer& o = officerList.emplace_back();
        // Taken before PushBack, so it equals the officer's place in the table; markers refer to
        // officers by this number.
        o.ownIndex = static_cast<std::uint32_t>(roster->officerTable.count);
        o.team = static_cast<std::uint8_t>(team);
        o.pos[0] = x;
        o.pos[1] = z;
        roster->officerTable.PushBack(&o);
        return o;
    }
    // The mission with one event group of the fixture's records.
    CBattleMission& Mission() {
        CBattleMission* mission = GetBattleMission();
        if (mission == nullptr) {
            mission = CreateBattleMission(GetPool(1), GetPool(1));
            // EXPECT instead of ASSERT, because ASSERT can only be used in functions that return
            // void.
            EXPECT_NE(mission, nullptr);
            groupList[0] = &group;
            mission->eventGroups = groupList;
            mission->eventGroupCount = 1;
            mission->eventGroupCapacity = 1;
        }
        return *mission;
    }
    CMissionObjective& AddObjective(std::uint8_t state, std::int8_t panelEntry) {
        Mission();
        CMissionObjective& o = objectives.emplace_back();
        o.state = state;
        o.panelEntry = panelEntry;
        // Appends by hand: a test must not add more objectives than the group's array holds. The
        // target points below follow the same rule.
        group.objectives[group.objectiveCount++] = &o;
        return o;
    }
    CGroupSlot& AddTargetPoints(std::int32_t key, std::uint8_t state) {
        Mission();
        CGroupSlot& s = slots.emplace_back();
        s.key = key;
        s.state = state;
        group.slots[group.slotCount++] = &s;
        return s;
    }

    // Runs one collecting pass into a buffer of a full slot's size and trims it to the number
    // written. The layer is not const because a pass may change it, as with the swell of the
    // search marker, so each call counts as a drawn frame.
    template <class TLayer>
    std::vector<MapIconCommand> Icons(TLayer& layer, const CMapWindow& w) {
        std::vector<MapIconCommand> list(kMapIconsPerSlot);
        std::int32_t count = 0;
        layer.CollectIcons(list.data(), &count, w);
        list.resize(static_cast<std::size_t>(count));
        return list;
    }
    template <class TLayer>
    std::vector<MapOverlayCommand> Overlays(TLayer& layer, const CMapWindow& w) {
        std::vector<MapOverlayCommand> list(kMapOverlaysPerSlot);
        // Starts at zero, so the layer fills the list from its first element and the final count
        // is the number of records it added.
        std::int32_t count = 0;
        layer.CollectOverlays(list.data(), &count, w);
        list.resize(static_cast<std::size_t>(count));
        return list;
    }

    CBattleRoster* roster = nullptr;
    std::vector<NavCell> navCells;
    std::vector<NavCell*> grid;
    std::vector<std::uint8_t> areaCells;
    CNavigationGrid nav;
    CAreaGrid areas;
    std::unique_ptr<CStageManager> stage;
    // Deques, since the roster and the event group hold the addresses of the elements while tests
    // go on adding more.
    std::deque<CBattleArea> areaList;
    std::deque<COfficer> officerList;
    std::deque<CMissionObjective> objectives;
    std::deque<CGroupSlot> slots;
    CMissionEventGroup group;
    CMissionEventGroup* groupList[1] = {};
    CMapWindow window[2];
};
