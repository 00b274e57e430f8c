/*
 * Tests CMapIconLayers, which holds the map's marker lists, builds markers from the navigation
 * grid, area grid, gate records and map objects, and runs the passes that step and collect them
 * for a window. Logging markers show the order of the passes; builder tests mark grid cells and
 * read back the lists; a last group compares one whole pass with written-down records. RunPasses
 * takes the frame slot, the window, a number that is 3 for the menu pass, and the time step. The
 * layers borrow grids, records and objects from the fixtures, which derive from each other and
 * take their own links down before the base does.
 */
#include "ui/battle/map_icon_layers.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/memory_pools.h"
#include "draw2d/text/ui_color_table.h"
#include "engine/core/memory_allocator.h"
#include "game/data/battle_progress.h"
#include "game/data/progress_record.h"
#include "game/roster/battle_area.h"
#include "game/roster/officer.h"
#include "game/roster/squad.h"
#include "game/stage/area_grid.h"
#include "game/stage/map_object.h"
#include "game/stage/map_object_table.h"
#include "game/stage/navigation_grid.h"
#include "game/stage/stage_manager.h"
#include "tests/support/roster_fixture.h"
#include "tests/support/ui_fixture.h"
#include "tests/ui/battle/map_stage_fixture.h"
#include "ui/battle/battle_hud.h"
#include "ui/battle/hud_party_panel.h"
#include "ui/battle/map_alert_marker.h"
#include "ui/battle/map_blink_icon.h"
#include "ui/battle/map_gimmick_marker.h"
#include "ui/battle/map_route_line.h"
#include "ui/battle/map_search_marker.h"
#include "ui/battle/map_window.h"

namespace {

// Shared by the logging markers of a test, so SetUp clears it and TakeLog empties it between
// steps.
std::vector<std::string> g_log;

// A marker of the class that logs its steps and collects under a name.
template <class TBase>
class CLogged : public TBase {
public:
    explicit CLogged(const char* name) : name(name) {}
    void Update(float dt) override { g_log.push_back(std::string(name) + " step " + std::to_string(dt)); }
    int CollectIcons(MapIconCommand*, std::int32_t*, const CMapWindow&) override {
        g_log.push_back(std::string(name) + " icons");
        return drew;
    }
    int CollectOverlays(MapOverlayCommand*, std::int32_t*, const CMapWindow&) override {
        g_log.push_back(std::string(name) + " overlays");
        return drew;
    }

    const char* name;
    // The answer of both collect calls. With 0 a marker says it drew nothing, which makes the
    // gimmick pass go on from icons to overlays.
    int drew = 1;
};

template <class TBase>
CLogged<TBase>* Logged(CPtrArray& list, const char* name) {
    // Made with the layers' own creation function because the list will drop and release it like a
    // marker of its own; the returned pointer serves just to set fields afterwards.
    auto* layer = CreateMapIconLayer<CLogged<TBase>>(name);
    list.PushBack(layer);
    return layer;
}

class MapIconLayersTest : public CUiFixture {
protected:
    void SetUp() override {
        CUiFixture::SetUp();
        if (HasFatalFailure()) return;
        // The record has to exist before Setup, which chooses gimmick markers by the battle mode
        // kept in it.
        ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
        layers.Setup(nullptr, nullptr);
        for (std::int32_t p = 0; p < 2; ++p) {
            window[p].player = p;
            window[p].mode = 1;
            window[p].worldRect = {0.0f, 0.0f, 1000.0f, 1000.0f};
            window[p].screenRect = {0.0f, 0.0f, 100.0f, 100.0f};
        }
        g_log.clear();
    }
    void TearDown() override {
        // Released first, while the progress record and the pools of the base fixture are still
        // there.
        layers.Release();
        if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
        CUiFixture::TearDown();
    }

    static void SetSplitScreen() { GetProgressRecord()->battle.progressFlags = kProgressFlagSecondPlayer; }

    // Leaves g_log empty, so the next call returns just what was logged in between.
    std::vector<std::string> TakeLog() { return std::exchange(g_log, {}); }

    CMapIconLayers layers;
    CMapWindow window[2];
};

TEST_F(MapIconLayersTest, PassesRunInTheirOrderAndThePictureComesFirst) {
    Logged<CMapGateMarker>(layers.gateMarkers, "gate");
    // Answering 0 for icons sends the pass on to overlays, hence the two collect lines of
    // "gimmick" below where "gate" has one.
    Logged<CMapGimmickMarker>(layers.gimmickMarkers, "gimmick")->drew = 0;
    Logged<CMapWallMarker>(layers.wallMarkers, "wall");
    Logged<CMapBlinkIcon>(layers.blinkIcons, "blink");
    // Type 14 is collected as an overlay, while the default type of the marker before it is
    // collected as an icon, although both sit in the same list.
    Logged<CMapBlinkIcon>(layers.blinkIcons, "arrow")->type = 14;
    Logged<CMapRouteLine>(layers.routes, "route");
    auto* alert = Logged<CMapAlertMarker>(layers.alertMarkers, "alert");
    alert->alertKind = 0;
    alert->shown = 1;
    // Search markers have no step line in the expected log: their pass collects without calling
    // Update.
    Logged<CMapSearchMarker>(layers.searchMarkers, "search");
    Logged<CMapPortraitMarker>(layers.portraits, "portrait");
    layers.RunPasses(1, &window[0], 0, 0.5f);
    const std::vector<std::string> expected = {"gate step 0.500000",
                                               "gate icons",
                                               "gimmick step 0.500000",
                                               "gimmick icons",
                                               "gimmick overlays",
                                               "wall step 0.500000",
                                               "wall overlays",
                                               "blink step 0.500000",
                                               "blink icons",
                                               "arrow step 0.500000",
                                               "arrow overlays",
                                               "route step 0.500000",
                                               "route overlays",
                                               "alert step 0.500000",
                                               "alert overlays",
                                               "search icons",
                                               "portrait step 0.500000",
                                               "portrait overlays"};
    EXPECT_EQ(TakeLog(), expected);
    EXPECT_EQ(window[0].frameSlot, 1);
    // The picture's record leads the window's list, in slot 1's range.
    EXPECT_EQ(layers.iconCount[0][1], 1u);
    // Index 512 is where slot 1 begins.
    EXPECT_EQ(layers.iconBuffer[0][512].kind, kMapIconFirstBackground);
    EXPECT_EQ(layers.iconBuffer[0][512].layer, 2);
    // A hidden window keeps no records.
    window[0].mode = 0;
    layers.RunPasses(1, &window[0], 0, 0.5f);
    EXPECT_EQ(layers.iconCount[0][1], 0u);
}

TEST_F(MapIconLayersTest, SplitScreenStepsOncePerFrameAndMenusTouchOnlyTheirBlinks) {
    SetSplitScreen();
    Logged<CMapGateMarker>(layers.gateMarkers, "gate");
    // Both windows collect, but the step comes with the first one alone; stepping in both would
    // make timers run twice as fast in split screen.
    layers.RunPasses(0, &window[0], 0, 1.0f);
    layers.RunPasses(0, &window[1], 0, 1.0f);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"gate step 1.000000", "gate icons", "gate icons"}));

    // Releasing and setting up again empties the lists, so the gate marker takes no part in the
    // second half.
    layers.Release();
    layers.Setup(nullptr, nullptr);
    const std::int32_t types[] = {2, 7, 9, 12, 13};
    const char* names[] = {"officer", "squad", "menu officer", "menu text", "cell"};
    for (int i = 0; i < 5; ++i) Logged<CMapBlinkIcon>(layers.blinkIcons, names[i])->type = types[i];
    // The menu pass handles types 7, 9 and 12 and leaves 2 and 13 without step or collect. A step
    // of 60 is passed in, yet the markers are stepped by 1.
    layers.RunPasses(0, &window[0], 3, 60.0f);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"squad step 1.000000", "squad icons",
                                                   "menu officer step 1.000000", "menu officer icons",
                                                   "menu text step 1.000000", "menu text overlays"}));
}

TEST_F(MapIconLayersTest, FinishedMarkersAreDroppedAfterTheirStep) {
    // The finished marker is gone after one pass, and the marker behind it moves up to index 0.
    Logged<CMapRouteLine>(layers.routes, "first")->finished = 1;
    Logged<CMapRouteLine>(layers.routes, "second");
    layers.RunPasses(0, &window[0], 0, 0.0f);
    ASSERT_EQ(layers.routes.count, 1);
    EXPECT_STREQ(At<CLogged<CMapRouteLine>>(layers.routes, 0)->name, "second");
}

TEST_F(MapIconLayersTest, AlertsFillTheirSlotsByKind) {
    struct SCase {
        std::string what;
        bool split;
        // Kind, shown; the names of the markers collected, in slot order.
        std::vector<std::pair<std::int32_t, std::int32_t>> alerts;
        std::vector<std::string> collected;
    };
    // Kinds 0 to 3 here fill unit slots, 9 to 11 area slots, and unit slots are collected first.
    // One screen has three and two slots: in the first case a0, a2 and a4 take the unit slots and
    // a5 stays out, a1 and a3 take the area slots and a6 stays out. Split screen has two and one.
    // Pending alerts are let in while a single unit alert is shown, but not once two are.
    const SCase cases[] = {
        {"three unit alerts and two area alerts",
         false,
         {{0, 1}, {9, 1}, {1, 1}, {10, 1}, {2, 1}, {3, 1}, {11, 1}},
         {"a0", "a2", "a4", "a1", "a3"}},
        {"two shown keep a third pending", false, {{0, 1}, {1, 1}, {2, 0}}, {"a0", "a1"}},
        {"one shown takes pending ones", false, {{0, 1}, {1, 0}, {2, 0}}, {"a0", "a1", "a2"}},
        {"kinds above 16 are skipped", false, {{17, 1}, {16, 1}}, {"a1"}},
        {"split screen: two and one", true, {{0, 1}, {1, 1}, {2, 1}, {9, 1}, {10, 1}}, {"a0", "a1", "a3"}},
        {"split screen takes no pending area alert", true, {{9, 0}}, {}},
    };
    static const char* kNames[] = {"a0", "a1", "a2", "a3", "a4", "a5", "a6"};
    for (const SCase& c : cases) {
        layers.Release();
        layers.Setup(nullptr, nullptr);
        GetProgressRecord()->battle.progressFlags = c.split ? kProgressFlagSecondPlayer : 0;
        for (std::size_t i = 0; i < c.alerts.size(); ++i) {
            auto* a = Logged<CMapAlertMarker>(layers.alertMarkers, kNames[i]);
            a->alertKind = c.alerts[i].first;
            a->shown = c.alerts[i].second;
            // Different targets keep the alerts apart; the value itself plays no part in the
            // expected order.
            a->targetId = static_cast<std::int32_t>(i);
        }
        TakeLog();
        layers.RunPasses(0, &window[0], 0, 0.0f);
        std::vector<std::string> collected;
        for (const std::string& line : TakeLog()) {
            // The suffix with its leading blank is nine characters, so what is left is the bare
            // name; step lines fall out here.
            if (line.ends_with(" overlays")) collected.push_back(line.substr(0, line.size() - 9));
        }
        EXPECT_EQ(collected, c.collected) << c.what;
    }
}

TEST_F(MapIconLayersTest, BlinkRulesFollowEndlessnessAndKindFamilies) {
    // The third argument is the number of repeats, and -1 stands for endless.
    layers.SetOfficerBlink(3, 0, 2, 0, 0);
    layers.SetOfficerBlink(3, 0, -1, 0, 0);
    // The endless one replaced the finite one; a second endless one is not added, a finite one is.
    ASSERT_EQ(layers.blinkIcons.count, 1);
    layers.SetOfficerBlink(3, 0, -1, 0, 0);
    layers.SetOfficerBlink(3, 0, 4, 0, 0);
    ASSERT_EQ(layers.blinkIcons.count, 2);
    EXPECT_EQ(At<CMapBlinkIcon>(layers.blinkIcons, 0)->repeats, -1);
    EXPECT_EQ(At<CMapBlinkIcon>(layers.blinkIcons, 0)->kind, 14);
    EXPECT_EQ(At<CMapBlinkIcon>(layers.blinkIcons, 0)->type, 2);
    // One call drops both blinks of officer 3, the endless and the finite, since it matches kind
    // and target but not repeats.
    layers.RemoveBlinkIcons(14, 3);
    EXPECT_EQ(layers.blinkIcons.count, 0);

    EXPECT_EQ(layers.AddAreaBlinkOfType(7, 0, 3, 0), 10);
    layers.AddAreaBlinkOfType(7, 1, 3, 1);
    layers.AddAreaBlinkOfType(8, 0, 3, 0);
    // A second argument of 1 gives the officer blink kind 38 instead of the 14 seen above.
    layers.SetOfficerBlink(7, 1, -1, 0, 0);
    layers.AddSquadFlagBlink(7);
    // List order is area 7, area 7, area 8, officer 7, squad flag 7, so index 4 is the squad flag
    // blink. Its kind is overwritten to test that 63 goes along when kind 15 is removed.
    At<CMapBlinkIcon>(layers.blinkIcons, 4)->kind = 63;
    layers.RemoveBlinkIcons(15, 7);
    // Left: the area blink of 8 and the officer blink of kind 38.
    ASSERT_EQ(layers.blinkIcons.count, 2);
    EXPECT_EQ(At<CMapBlinkIcon>(layers.blinkIcons, 0)->target, 8);
    EXPECT_EQ(At<CMapBlinkIcon>(layers.blinkIcons, 1)->kind, 38);

    EXPECT_EQ(layers.AddSquadTargetBlink(5), 1);
    // A repeated target blink for the same squad is refused with 0 and leaves the list as it is.
    EXPECT_EQ(layers.AddSquadTargetBlink(5), 0);
    // Three blinks stood in the list and one of them was finite; the officer blink of kind 38 has
    // -1 repeats and stays.
    layers.RemoveFiniteBlinks();
    EXPECT_EQ(layers.blinkIcons.count, 2);
    layers.RemoveBlinkIconsOfType(5);
    EXPECT_EQ(layers.blinkIcons.count, 1);
}

TEST_F(MapIconLayersTest, BlinksAtAPointMatchWithinATinyDistance) {
    // Cells are 2500 units wide and the last cell counts in full: x runs from 2 * 2500 = 5000 to
    // (4 + 1) * 2500 = 12500, z from 7500 to 15000.
    layers.AddRectBlink(2, 3, 4, 5);
    const CMapBlinkIcon& rect = *At<CMapBlinkIcon>(layers.blinkIcons, 0);
    EXPECT_EQ(std::vector<float>(rect.bounds, rect.bounds + 4),
              (std::vector<float>{5000, 7500, 12500, 15000}));
    // A tenth of a unit off is already no match, so the caller has to pass the corner as it was
    // computed.
    layers.RemoveBlinkIconsAt(5000.1f, 7500.0f, 0);
    EXPECT_EQ(layers.blinkIcons.count, 1);
    layers.RemoveBlinkIconsAt(5000.0f, 7500.0f, 0);
    EXPECT_EQ(layers.blinkIcons.count, 0);
    // Arrows use 500-unit cells and their centres: 1 * 500 + 250 = 750 is the start and 3 * 500 +
    // 250 = 1750 the end. The bounds are a coarse cell of 2500 laid from the start point, so 750 +
    // 2500 = 3250.
    layers.AddCellArrow(1, 2, 3, 4);
    const CMapBlinkIcon& arrow = *At<CMapBlinkIcon>(layers.blinkIcons, 0);
    EXPECT_EQ(arrow.type, 14);
    EXPECT_EQ(std::vector<float>(arrow.bounds, arrow.bounds + 4),
              (std::vector<float>{750, 1250, 3250, 3750}));
    EXPECT_EQ(arrow.endX, 1750);
    EXPECT_EQ(arrow.endZ, 2250);
}

TEST_F(MapIconLayersTest, ListsStopAtTheirLimits) {
    for (int i = 0; i < 40; ++i) layers.AddSquadBlink(i);
    EXPECT_EQ(layers.blinkIcons.count, 32);
    // A full alert list answers 0, so the caller can tell that the alert was not taken.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(layers.AddAlertMarker(1, i, 0), i < 16 ? 1 : 0) << i;
    EXPECT_EQ(layers.AddAlertMarker(2, 0, 0), 0);
    for (int i = 0; i < 10; ++i) layers.AddRoute(0, 0, 1, 1, i, -1);
    EXPECT_EQ(layers.routes.count, 8);
    // No route goes for -1, even though -1 is the last argument of all the routes added here; 3
    // takes the one route added with that officer.
    layers.RemoveRoutes(-1);
    layers.RemoveRoutes(3);
    EXPECT_EQ(layers.routes.count, 7);
    for (int i = 0; i < 40; ++i) layers.AddSearchMarker(1, i, 0);
    layers.AddSearchMarker(2, 0, 0);
    EXPECT_EQ(layers.searchMarkers.count, 32);
    for (int i = 0; i < 70; ++i) layers.AddCellGimmickMarker(i, 1);
    EXPECT_EQ(layers.gimmickMarkers.count, 64);
    layers.RemoveCellGimmickMarker(3, 1);
    EXPECT_EQ(layers.gimmickMarkers.count, 63);
}

// A 25 x 25 coarse navigation grid over a 125 x 125 area grid, both empty until a test marks them.
class MapMarkerBuildersTest : public MapIconLayersTest {
protected:
    void SetUp() override {
        MapIconLayersTest::SetUp();
        navCells.assign(25 * 25, NavCell{});
        // Rows are found by shifting z left by 5, so each takes 32 entries although just 25 are
        // used. Null entries are coarse cells without a navigation cell.
        grid.resize(32 * 25, nullptr);
        nav.width = 25;
        nav.height = 25;
        nav.rowShift = 5;
        nav.cellGrid = grid.data();
        areaCells.assign(125 * 125 * CAreaGrid::kCellBytes, 0);
        areas.width = 125;
        areas.height = 125;
        areas.cells = areaCells.data();
        layers.navigationGrid = &nav;
        layers.areaGrid = &areas;
        // The markers read the stage's grids.
        stage = std::make_unique<CStageManager>();
        stage->navigationGrid = &nav;
        stage->areaGrid = &areas;
        SetStageManager(stage.get());
    }
    void TearDown() override {
        SetStageManager(nullptr);
        // The grids are fixture members, so the stage lets go of them before anything is
        // destroyed. The comma keeps both assignments under the one if.
        if (stage != nullptr) stage->navigationGrid = nullptr, stage->areaGrid = nullptr;
        // The pointer array belongs to the vector above, not to the navigation grid.
        nav.cellGrid = nullptr;
        MapIconLayersTest::TearDown();
    }
    // Puts a cell into the grid on first use and returns it for marking. The cells lie 25 to a
    // row, the pointers 32 to a row, so the two indices differ: (6, 5) is cell 131 and pointer
    // 166. navCells must not be resized after SetUp, or the pointers would dangle.
    NavCell& Cell(std::int32_t x, std::int32_t z) {
        NavCell& c = navCells[static_cast<std::size_t>(x + 25 * z)];
        c.x = static_cast<std::uint8_t>(x);
        c.z = static_cast<std::uint8_t>(z);
        grid[static_cast<std::size_t>(x + 32 * z)] = &c;
        return c;
    }
    // Takes fine cell coordinates. Each cell holds kCellBytes bytes, and the area bytes of its
    // layers lie one after another from kAreaByte on.
    void SetAreaByte(std::int32_t x, std::int32_t z, std::uint32_t layer, std::uint8_t value) {
        areaCells[static_cast<std::size_t>(x + 125 * z) * CAreaGrid::kCellBytes + CAreaGrid::kAreaByte +
                  layer] = value;
    }
    std::vector<std::int32_t> CrossingIndices() const {
        std::vector<std::int32_t> out;
        for (std::int32_t i = 0; i < layers.gimmickMarkers.count; ++i) {
            const auto* m = At<CMapGimmickMarker>(layers.gimmickMarkers, i);
            if (m->markerType == CMapGimmickMarker::kGateCrossing) out.push_back(m->objectIndex);
        }
        return out;
    }

    std::vector<NavCell> navCells;
    std::vector<NavCell*> grid;
    std::vector<std::uint8_t> areaCells;
    CNavigationGrid nav;
    CAreaGrid areas;
    std::unique_ptr<CStageManager> stage;
};

TEST_F(MapMarkerBuildersTest, GateCrossingsStandOnOpenSideLinks) {
    // Even entries of linkFlags are the four sides: 0 is +x, 2 is -z, 4 is -x and 6 is +z; half
    // the entry is the side number that goes into the marker's index. A plain open link passes
    // with a block count of 0, a one-way link with 16.
    NavCell& open = Cell(6, 5);
    open.linkFlags[0] = 0x1;                              // +x: open
    open.linkFlags[2] = 0x1, open.blockCounts[2] = 0x01;  // -z: blocked value
    open.linkFlags[4] = 0x3, open.blockCounts[4] = 0x10;  // -x: one-way with a value of 16
    open.linkFlags[6] = 0x3, open.blockCounts[6] = 0x00;  // +z: one-way below 16
    Cell(7, 5).linkFlags[0] = 0x1;
    // The value sits in layer 1, so a centre is checked in more than the ground layer. Fine cell 5
    // * 7 + 2 is the middle one of the five.
    SetAreaByte(5 * 7 + 2, 5 * 5 + 2, 1, 8);  // its centre says no crossing
    Cell(3, 3).linkFlags[0] = 0x1;            // outside the scanned cells
    layers.RebuildGateCrossings();
    // The index packs cell and side as x * 1000 + z * 10 + side: cell (6, 5) gives 6050 for side 0
    // and 6052 for side 2.
    EXPECT_EQ(CrossingIndices(), (std::vector<std::int32_t>{4040 + 10 + 2000, 4040 + 10 + 2000 + 2}));
    const auto* first = At<CMapGimmickMarker>(layers.gimmickMarkers, 0);
    // The marker stands on the cell's +x edge, (6 + 1) * 2500 = 17500, halfway along it in z at
    // 5.5 * 2500 = 13750.
    EXPECT_EQ(first->bounds[0], 6 * 2500.0f + 2500.0f);
    EXPECT_EQ(first->bounds[1], 5 * 2500.0f + 1250.0f);
    // Rebuilt, not added twice.
    layers.RebuildGateCrossings();
    EXPECT_EQ(CrossingIndices().size(), 2u);
}

// An area grid smaller than the scanned cells is read at its clamped edge, never past it.
TEST_F(MapMarkerBuildersTest, SmallAreaGridsAreReadAtTheirEdge) {
    areaCells.assign(3 * 3 * CAreaGrid::kCellBytes, 0);
    areas.width = 3;
    areas.height = 3;
    // Set again because assign may have given the vector new storage.
    areas.cells = areaCells.data();
    // The centre of cell (20, 20) is fine cell (102, 102), which clamps to (2, 2) in a grid three
    // cells wide. The link is at entry 6, so the side is 3 and the index 20 * 1000 + 20 * 10 + 3 =
    // 20203.
    Cell(20, 20).linkFlags[6] = 0x1;
    Cell(21, 20).linkFlags[6] = 0x8;
    layers.RebuildGateCrossings();
    EXPECT_EQ(CrossingIndices(), (std::vector<std::int32_t>{4040 + 160 + 16000 + 3}));
    // Fine cell (2, 2) is the corner that far cells clamp to, so this one byte gives cell (21, 20)
    // the wall value its 0x8 link needs.
    areaCells[(2 + 3 * 2) * CAreaGrid::kCellBytes + CAreaGrid::kAreaByte] = 13;
    layers.BuildWallMarkers();
    EXPECT_EQ(layers.wallMarkers.count, 1);
}

TEST_F(MapMarkerBuildersTest, WallMarkersSkipSideNeighboursButNotDiagonals) {
    // Cell (11, 10) touches (10, 10) by a side and is left out. Cell (11, 11) touches (11, 10) by
    // a side too, but that one got no marker, so it stays: neighbours are compared with the
    // markers placed, not with the candidates.
    for (const auto& [x, z] : {std::pair{10, 10}, {11, 10}, {11, 11}, {12, 12}, {14, 14}}) {
        Cell(x, z).linkFlags[3] = 0x8;
        SetAreaByte(5 * x + 2, 5 * z + 2, 0, 13);
    }
    // A wall marker needs both the 0x8 link and the value 13 at the cell's centre; this cell has
    // the link alone.
    Cell(16, 16).linkFlags[3] = 0x8;  // no wall byte at its centre
    layers.BuildWallMarkers();
    std::vector<std::pair<std::int32_t, std::int32_t>> cells;
    for (std::int32_t i = 0; i < layers.wallMarkers.count; ++i) {
        const auto* m = At<CMapWallMarker>(layers.wallMarkers, i);
        cells.push_back({m->cellX, m->cellZ});
    }
    EXPECT_EQ(cells,
              (std::vector<std::pair<std::int32_t, std::int32_t>>{{10, 10}, {11, 11}, {12, 12}, {14, 14}}));
    // The first pass builds again, adding only what is missing.
    layers.RunPasses(0, &window[0], 0, 0.0f);
    EXPECT_EQ(layers.wallMarkers.count, 4);
}

TEST_F(MapMarkerBuildersTest, GateMarkersAreFoundFromEitherSide) {
    // A gate lies between two cells and is stored with one of them. Side 0 (+x) of cell (8, 9) is
    // the same edge as side 2 (-x) of cell (9, 9), so both questions find it, while the same side
    // number on the neighbour does not.
    auto* gate = CreateMapIconLayer<CMapGateMarker>();
    gate->cellX = 8;
    gate->cellZ = 9;
    gate->edge = 0;
    layers.gateMarkers.PushBack(gate);
    EXPECT_EQ(layers.FindGateMarker(8, 9, 0), gate);
    EXPECT_EQ(layers.FindGateMarker(9, 9, 2), gate);
    EXPECT_EQ(layers.FindGateMarker(9, 9, 0), nullptr);
    EXPECT_EQ(layers.FindGateMarker(8, 9, 1), nullptr);
}

// Gate records of the roster: (cell x, cell z, side, state).
class MapGateMarkersTest : public MapMarkerBuildersTest {
protected:
    void TearDown() override {
        // The list holds addresses of the sites and owns just its pointer array, which is given
        // back here while the sites still live.
        ReleaseArrayStorage(&records);
        MapMarkerBuildersTest::TearDown();
    }
    void AddRecord(std::int32_t cx, std::int32_t cz, std::uint32_t side, std::uint32_t state) {
        // A deque leaves its elements in place when one is added at the end, where a vector could
        // move them.
        CAreaSite& site = sites.emplace_back();
        site.linkCell[0] = cx;
        site.linkCell[1] = cz;
        site.direction = side;
        site.gateStateKind = state;
    }
    // Once every record is added: the records' addresses hold from here on.
    void UseRecords() {
        for (CAreaSite& site : sites) records.PushBack(&site);
        layers.gateRecords = &records;
    }

    std::deque<CAreaSite> sites;
    CPtrArray records;
};

TEST_F(MapGateMarkersTest, GateSidesTakeTheRecordsOfTheirCellAndSide) {
    // 0x4 marks a gate link. It counts just when a fine cell along that side has the value 12:
    // (34, 38) lies in the last column of cell (6, 7), and any place along the side will do, not
    // just its middle.
    Cell(6, 7).linkFlags[0] = 0x4;
    SetAreaByte(5 * 6 + 4, 5 * 7 + 3, 0, 12);  // along the +x side
    Cell(8, 7).linkFlags[6] = 0x4 | 0x1;
    SetAreaByte(5 * 8 + 2, 5 * 7 + 4, 1, 12);  // along the +z side, in layer 1
    Cell(9, 7).linkFlags[4] = 0x4;             // a gate link without a gate cell along it
    SetAreaByte(5 * 9 + 2, 5 * 7 + 2, 0, 12);  // inside the cell, not on the side
    AddRecord(6, 7, 0, 1);
    AddRecord(8, 7, 3, 2);
    // A second record for the same cell and side gives a second marker for the same gate, here
    // shut and sealed as against the open first one.
    AddRecord(6, 7, 0, 3);
    AddRecord(6, 7, 1, 1);  // a side without a gate link
    AddRecord(9, 7, 2, 1);
    UseRecords();
    // State 1 gives an open gate, 2 a shut one, 3 a shut and sealed one. The gate id counts gate
    // sides, not records: both records of (6, 7) share id 0, and (8, 7) gets id 1 though its
    // record is second of five. The records for (6, 7) side 1 and for (9, 7) find no gate side and
    // give nothing.
    layers.BuildGateMarkers();
    // (gate id, cell x, cell z, edge, shut, sealed)
    std::vector<std::array<std::int32_t, 6>> built;
    for (std::int32_t i = 0; i < layers.gateMarkers.count; ++i) {
        const auto* g = At<CMapGateMarker>(layers.gateMarkers, i);
        built.push_back({g->gateId, g->cellX, g->cellZ, g->edge, g->shut, g->sealed});
    }
    EXPECT_EQ(built, (std::vector<std::array<std::int32_t, 6>>{
                         {0, 6, 7, 0, 0, 0}, {0, 6, 7, 0, 1, 1}, {1, 8, 7, 3, 1, 0}}));
    EXPECT_EQ(layers.FindGateMarker(9, 7, 2), nullptr);
}

TEST_F(MapGateMarkersTest, ANinetySeventhGateMarkerIsNeverBuilt) {
    // 21 columns by 5 rows make 105 gates with one record each, nine more than the list may hold.
    for (std::int32_t cx = 4; cx <= 24; ++cx) {
        for (std::int32_t cz = 4; cz <= 8; ++cz) {
            Cell(cx, cz).linkFlags[2] = 0x4;
            // Record side 1 is -z, so the gate value goes into the first fine row of the cell, 5 *
            // cz.
            SetAreaByte(5 * cx + 2, 5 * cz, 0, 12);
            AddRecord(cx, cz, 1, 1);
        }
    }
    UseRecords();
    layers.BuildGateMarkers();
    ASSERT_EQ(layers.gateMarkers.count, 96);
    // With one record per gate the ids run along with the list, so the last marker kept has id 95.
    EXPECT_EQ(At<CMapGateMarker>(layers.gateMarkers, 95)->gateId, 95);
}

TEST_F(MapMarkerBuildersTest, GuardsBattlesShowWallsOnlyOnceTheTimerReaches260) {
    Cell(10, 10).linkFlags[1] = 0x8;
    // Fine cell 5 * 10 + 2 = 52 is the centre of coarse cell (10, 10) both ways.
    SetAreaByte(52, 52, 0, 13);
    CProgressRecord& record = *GetProgressRecord();
    record.setup.gameMode = 2;
    // One below the limit gives no marker, the limit itself does, so the comparison includes 260.
    record.battle.clock = 259;
    layers.BuildWallMarkers();
    EXPECT_EQ(layers.wallMarkers.count, 0);
    record.battle.clock = 260;
    layers.BuildWallMarkers();
    EXPECT_EQ(layers.wallMarkers.count, 1);
}

// Map objects of the stage with their types and 500-unit cell rectangles.
class MapGimmickMarkersTest : public MapMarkerBuildersTest {
protected:
    // A rectangle turned inside out, as a corrupt box would give.
    class CInsideOut final : public CMapObject {
    public:
        void GetCellBounds(std::int32_t out[4]) const override {
            out[0] = 9;
            out[1] = 9;
            out[2] = 8;
            out[3] = 10;
        }
    };

    void SetUp() override {
        MapMarkerBuildersTest::SetUp();
        // An object's index is its place in this list: 0 for type 0, 1 for type 2, up to 8 for
        // type 40 and 9 for the object turned inside out. The expected markers name these numbers.
        Add(0, {0, 0, 1, 1});
        Add(2, {10, 20, 12, 21});
        Add(12, {1, 1, 2, 2});
        Add(18, {30, 30, 34, 34});
        Add(18, {30, 30, 35, 31});  // five cells wide
        Add(34, {40, 40, 44, 42});
        Add(35, {50, 52, 51, 53});
        Add(43, {60, 60, 66, 64});
        Add(40, {60, 60, 66, 64});  // the same box as the floor before it
        auto insideOut = std::make_unique<CInsideOut>();
        insideOut->type = 2;
        insideOut->index = static_cast<std::int32_t>(objects.size());
        objects.push_back(std::move(insideOut));
        // Collected after the last object is in, so that the table's array is final when its
        // address is taken.
        for (const auto& object : objects) pointers.push_back(object.get());
        table.objects = pointers.data();
        table.objectCount = static_cast<std::uint16_t>(pointers.size());
        // The base SetUp has already run Setup without a table, so no gimmick markers exist yet;
        // tests release and set up again to have them built from these objects.
        layers.mapObjects = &table;
    }
    // Takes the rectangle as the first and the end cell edge in x and z, and builds a box that
    // GetCellBounds turns back into it.
    void Add(std::int32_t type, std::array<std::int32_t, 4> r) {
        auto object = std::make_unique<CMapObject>();
        object->type = type;
        object->index = static_cast<std::int32_t>(objects.size());
        MapObjectInstance& box = *object->instance;
        // Entries 0, 5, 10 and 15 are the diagonal of the 4 x 4 matrix, so the box is neither
        // moved nor turned.
        for (int k = 0; k < 4; ++k) box.worldMatrix[5 * k] = 1.0f;
        // The middle of two cell edges is (a + b) / 2 * 500, hence the factor 250: edges 10 and 12
        // give 5500.
        box.boxCenter[0] = (r[0] + r[2]) * 250.0f;
        box.boxCenter[2] = (r[1] + r[3]) * 250.0f;
        // A unit short of the cell edges, which the cell scale would round up into the next cell.
        box.boxHalfExtents[0] = (r[2] - r[0]) * 250.0f - 1.0f;
        box.boxHalfExtents[2] = (r[3] - r[1]) * 250.0f - 1.0f;
        objects.push_back(std::move(object));
    }
    // (marker type, object index) of each gimmick marker in list order.
    std::vector<std::pair<std::int32_t, std::int32_t>> Markers() const {
        std::vector<std::pair<std::int32_t, std::int32_t>> out;
        for (std::int32_t i = 0; i < layers.gimmickMarkers.count; ++i) {
            const auto* m = At<CMapGimmickMarker>(layers.gimmickMarkers, i);
            out.push_back({m->markerType, m->objectIndex});
        }
        return out;
    }
    const CMapGimmickMarker& Marker(std::int32_t i) const { return *At<CMapGimmickMarker>(layers.gimmickMarkers, i); }
    std::vector<float> Bounds(std::int32_t i) const {
        return std::vector<float>(Marker(i).bounds, Marker(i).bounds + 4);
    }

    std::vector<std::unique_ptr<CMapObject>> objects;
    std::vector<CMapObject*> pointers;
    CMapObjectTable table;
};

TEST_F(MapGimmickMarkersTest, MarkersFollowTheObjectTypeStageAndBattleMode) {
    struct SCase {
        std::int32_t stage;
        bool guards;
        std::vector<std::pair<std::int32_t, std::int32_t>> markers;
    };
    // Type 2 gives marker 1, or marker 0 on stage 21; type 12 gives 5, type 34 gives 6, type 35
    // gives 7 and type 43 gives 3. Type 18 gives marker 0 on stage 4 and none on the other stages
    // here, and its five-cell-wide object 4 gives none at all. In battle mode 2 the area marker
    // stays, and stage 19 also keeps its bar.
    const SCase cases[] = {
        {4, false, {{1, 1}, {5, 2}, {0, 3}, {6, 5}, {7, 6}, {3, 7}}},
        {7, false, {{1, 1}, {5, 2}, {6, 5}, {7, 6}, {3, 7}}},
        {21, false, {{0, 1}, {5, 2}, {6, 5}, {7, 6}, {3, 7}}},
        {21, true, {{3, 7}}},
        {19, true, {{1, 1}, {3, 7}}},
    };
    for (const SCase& c : cases) {
        // Release and Setup keep the layers' pointer to the object table, so the markers are built
        // anew for the changed stage and mode.
        layers.Release();
        table.stageNumber = c.stage;
        GetProgressRecord()->setup.gameMode = c.guards ? 2 : 0;
        layers.Setup(nullptr, nullptr);
        EXPECT_EQ(Markers(), c.markers) << "stage " << c.stage << (c.guards ? " in battle mode 2" : "");
    }
    // Stage 19 outside battle mode 2: each marker where its type puts it.
    layers.Release();
    table.stageNumber = 19;
    GetProgressRecord()->setup.gameMode = 0;
    layers.Setup(nullptr, nullptr);
    ASSERT_EQ(layers.gimmickMarkers.count, 6);
    // The point is the middle of the first cell, 10 * 500 + 250 = 5250, not the middle of the
    // object's box, which is 5500 in x.
    EXPECT_EQ(Bounds(0), (std::vector<float>{5250, 10250, 5250, 10250}));
    EXPECT_EQ(Bounds(2), (std::vector<float>{15250, 15250, 15250, 15250}));
    // The box runs along cell edges: 40 * 500 = 20000 to 44 * 500 = 22000. The extents one unit
    // short still end at 44.
    EXPECT_EQ(Bounds(3), (std::vector<float>{20000, 20000, 22000, 21000}));
    // This type stands on the corner of its first cell, 50 * 500 = 25000, without the half cell of
    // the others.
    EXPECT_EQ(Bounds(4), (std::vector<float>{25000, 26000, 25000, 26000}));
    // The area is drawn in by one cell on each side: 60 to 66 becomes 61 to 65, so 30500 to 32500
    // in x.
    EXPECT_EQ(Bounds(5), (std::vector<float>{30500, 30500, 32500, 31500}));
    // Object 8 has the same box as object 7, so it becomes the pair of that marker instead of
    // getting one of its own.
    EXPECT_EQ(Marker(5).pairIndex, 8);
    EXPECT_EQ(Marker(0).pairIndex, -1);
}

TEST_F(MapGimmickMarkersTest, OnlyAreaAndCellMarkersRepeatForAnObject) {
    layers.mapObjects = nullptr;
    // The second round repeats the first. Bar, heading and box for object 5 are refused as
    // duplicates; the area and the cell marker are added again, which makes 5 + 2 = 7.
    for (int i = 0; i < 2; ++i) {
        layers.AddGimmickMarker(CMapGimmickMarker::kUsableBar, 5, 0.0f, 0.0f);
        layers.AddGimmickMarker(CMapGimmickMarker::kHeading, 5, 0.0f, 0.0f);
        layers.AddGimmickBox(5, 0.0f, 0.0f, 1.0f, 1.0f);
        layers.AddGimmickArea(0.0f, 0.0f, 1.0f, 1.0f, 5);
        layers.AddCellGimmickMarker(0, 5);
    }
    EXPECT_EQ(Markers(), (std::vector<std::pair<std::int32_t, std::int32_t>>{
                             {1, 5}, {5, 5}, {6, 5}, {3, 5}, {2, 5}, {3, 5}, {2, 5}}));
    // Seven markers are already in the list, so 57 of these 70 fit below the limit of 64.
    for (int i = 0; i < 70; ++i) layers.AddGimmickMarker(CMapGimmickMarker::kDisplayIcon, i, 0.0f, 0.0f);
    EXPECT_EQ(layers.gimmickMarkers.count, 64);
}

// The roster's squads under the player's eye reach the party panel of the partner who leads one.
class MapPartnerIconTest : public MapIconLayersTest {
protected:
    void SetUp() override {
        MapIconLayersTest::SetUp();
        if (HasFatalFailure()) return;
        roster = CreateTestRoster(GetPool(5));
        ASSERT_NE(roster, nullptr);
        // A formed squad on the window whose leader is a player's target.
        leader.ownIndex = 4;
        leader.characterId = 12;
        leader.state = COfficer::kStateExists;
        leader.gaugeFlags = 0x400;
        squad.leader = &leader;
        squad.team = 1;
        squad.flags = CSquad::kActive | CSquad::kOfficerLed;
        // In the middle of the window's world rectangle of 0 to 1000, so the squad counts as on
        // the map.
        squad.position[0] = squad.position[1] = 500.0f;
        squad.ownIndex = 0;
        roster->squadTable.PushBack(&squad);
        for (std::int32_t p = 0; p < 2; ++p) {
            panel[p] = NewUiObject<CHudPartyPanel>();
            panel[p]->Init(2, p);
            // The layers reach the panels through the HUD's slots, so the test's own panels are
            // put there and taken out again before they are deleted.
            GetBattleHud().slots[kHudPartyPanel + p] = panel[p];
        }
        // The leader's characterId is 12, so just the second panel has him as partner.
        panel[0]->partnerCharacter = 30;
        panel[1]->partnerCharacter = 12;
    }
    void TearDown() override {
        for (std::int32_t p = 0; p < 2; ++p) {
            GetBattleHud().slots[kHudPartyPanel + p] = nullptr;
            DeleteUiObject(panel[p]);
        }
        // The table points at the squad inside this fixture; emptying it first keeps the roster's
        // release away from memory it did not make.
        if (roster != nullptr) roster->squadTable.count = 0;
        ReleaseBattleRoster();
        MapIconLayersTest::TearDown();
    }
    std::vector<std::pair<std::int32_t, std::int32_t>> Requests() const {
        return {{panel[0]->pendingIconKind, panel[0]->pendingIconValue},
                {panel[1]->pendingIconKind, panel[1]->pendingIconValue}};
    }

    CBattleRoster* roster = nullptr;
    COfficer leader;
    CSquad squad;
    CHudPartyPanel* panel[2] = {};
};

TEST_F(MapPartnerIconTest, OnlyTheSplitScreenPanelOfTheLeadersPartnerIsAsked) {
    // With one player the squad still raises its alert marker, but no panel gets a request; -1 is
    // the kind of a panel without one.
    layers.RunPasses(0, &window[0], 0, 0.0f);
    EXPECT_EQ(Requests(), (std::vector<std::pair<std::int32_t, std::int32_t>>{{-1, 0}, {-1, 0}}));
    EXPECT_EQ(layers.alertMarkers.count, 1);

    // Both flags are set here: a second player and two views on the screen.
    GetProgressRecord()->battle.progressFlags = kProgressFlagSecondPlayer | kProgressFlagTwoViews;
    layers.RunPasses(0, &window[0], 0, 0.0f);
    EXPECT_EQ(Requests(), (std::vector<std::pair<std::int32_t, std::int32_t>>{{-1, 0}, {0, 1}}));
}


// One full pass of one window over the synthetic stage: every record the layers and markers append, in
// their order, against a list written down once (kind or type, layer or argument, the box in whole units).
class MapFullPassTest : public CMapStageFixture {
protected:
    void SetUp() override {
        CMapStageFixture::SetUp();
        if (HasFatalFailure()) return;
        Mission();
        stage->mapObjects = &objectTable;
        // With full bytes in the table, colours drawn through it keep their own values, so the
        // expected list can name them directly.
        for (std::uint8_t& byte : UiColorTable[0]) byte = 0xFF;
        layers.Setup(nullptr, nullptr);
        COfficer& leader = AddOfficer(1, 20000.0f, 30000.0f);
        leader.state = COfficer::kStateExists | COfficer::kStateLeader;
        CSquad& squad = squadList.emplace_back();
        squad.leader = &leader;
        squad.team = 1;
        squad.flags = CSquad::kActive | CSquad::kOfficerLed;
        squad.position[0] = 20000.0f;
        squad.position[1] = 30000.0f;
        squad.ownIndex = 0;
        // The roster borrows the squad. Held in a deque, it keeps its address even if more are
        // added.
        roster->squadTable.PushBack(&squad);
        leader.ownSquad = &squad;
        leader.ownSquadIndex = 0;
        AddOfficer(0, 40000.0f, 10000.0f);
    }
    void TearDown() override {
        layers.Release();
        for (std::uint8_t& byte : UiColorTable[0]) byte = 0;
        if (stage != nullptr) stage->mapObjects = nullptr;
        CMapStageFixture::TearDown();
    }

    // Writes one line per record of player 0 in slot 0, icons before overlays. Slot 0 starts at
    // index 0, so the count is also the end index. Icon boxes are floats cut to whole units, so
    // 198.5 reads 198.
    std::vector<std::string> Records() const {
        std::vector<std::string> out;
        char line[96];
        for (std::uint32_t i = 0; i < layers.iconCount[0][0]; ++i) {
            const MapIconCommand& c = layers.iconBuffer[0][i];
            std::snprintf(line, sizeof(line), "icon %d L%d %d,%d %dx%d %08X", c.kind, c.layer,
                          static_cast<int>(c.destination[0]), static_cast<int>(c.destination[1]),
                          static_cast<int>(c.destination[2]), static_cast<int>(c.destination[3]), c.color);
            out.emplace_back(line);
        }
        for (std::uint32_t i = 0; i < layers.overlayCount[0][0]; ++i) {
            const MapOverlayCommand& c = layers.overlayBuffer[0][i];
            std::snprintf(line, sizeof(line), "overlay %d/%d %d,%d %dx%d %08X", c.type, c.argument,
                          c.destination[0], c.destination[1], c.destination[2], c.destination[3], c.color);
            out.emplace_back(line);
        }
        return out;
    }

    CMapIconLayers layers;
    CMapObjectTable objectTable;
    std::deque<CSquad> squadList;
};

TEST_F(MapFullPassTest, OneWindowsPassAppendsTheWrittenDownRecords) {
    layers.AddRectBlink(2, 2, 2, 2);
    layers.AddCellGimmickMarker(8, 8);
    // The route is made with officer 1, who stands at x = 40000, so the dots begin near 400 pixels
    // and not at the start point of 10000 passed here.
    layers.AddRoute(10000.0f, 10000.0f, 19500.0f, 10000.0f, 1, -1);
    layers.AddAlertMarker(0, 0, 1);
    layers.AddSearchMarker(1, 4, 4);
    // At 1.25 the pulse's sine is about 0.71, which turns into the alpha 0xDA = 218 of the marked
    // cell. The clock must be set before the pass, as the colours are computed while collecting.
    UiClock = 1.25f;
    // A step of 0 leaves the markers as they were made, so the records depend on the clock and the
    // set-up alone.
    layers.RunPasses(0, &window[0], 0, 0.0f);
    // The picture; the marked cell; the squad; the rectangle blink (box, then its pulse); the search cell; the
    // route's dots from the officer it follows to its point (one bright, then the head); the alert's parts
    // beside the map's left edge.
    const std::vector<std::string> golden = {
        "icon 63 L2 0,0 625x625 FFB2B2B2",
        "icon 12 L11 198,198 28x28 DAFFFFFF",
        "icon 9 L11 189,289 21x21 FFFFFFFF",
        "icon -1 L14 50,50 25x25 40FFFFFF",
        "icon -1 L14 50,50 25x25 2DFFFFFF",
        "icon 31 L11 90,90 44x44 FFE0C060",
        "overlay 1/36 389,94 12x12 FF6CC4F6",
        "overlay 1/36 379,94 12x12 FF6CC4F6",
        "overlay 1/36 369,94 12x12 FF6CC4F6",
        "overlay 1/36 359,94 12x12 FF6CC4F6",
        "overlay 1/36 350,94 12x12 FF6CC4F6",
        "overlay 1/36 340,94 12x12 FF6CC4F6",
        "overlay 1/36 330,94 12x12 FF6CC4F6",
        "overlay 1/36 320,94 12x12 FF6CC4F6",
        "overlay 1/36 311,94 12x12 FF6CC4F6",
        "overlay 1/36 301,94 12x12 FF6CC4F6",
        "overlay 1/36 291,94 12x12 FF6CC4F6",
        "overlay 1/36 281,94 12x12 FF6CC4F6",
        "overlay 1/36 271,94 12x12 FF81EBFF",
        "overlay 1/36 262,94 12x12 FF6CC4F6",
        "overlay 1/36 252,94 12x12 FF6CC4F6",
        "overlay 1/36 242,94 12x12 FF6CC4F6",
        "overlay 1/36 232,94 12x12 FF6CC4F6",
        "overlay 1/36 223,94 12x12 FF6CC4F6",
        "overlay 1/36 213,94 12x12 FF6CC4F6",
        "overlay 1/36 203,94 12x12 FF6CC4F6",
        "overlay 1/29 185,94 28x12 FF6CC4F6",
        "overlay 9/0 -140,89 136x4 FFFFFFFF",
        "overlay 8/0 -160,58 164x36 FFFFFFFF",
        "overlay 2/0 -144,48 40x40 FFFFFFFF",
        "overlay 4/0 -144,48 40x40 FFFFFFFF",
        "overlay 12/18 -100,66 80x0 FFFFFFFF",
        "overlay 11/0 -4,89 91x4 FFFFFFFF",
    };
    EXPECT_EQ(Records(), golden);
    // A second pass starts again at the slot's first record.
    const std::size_t first = Records().size();
    layers.RunPasses(0, &window[0], 0, 0.0f);
    EXPECT_EQ(Records().size(), first);
}

// Blink icons, alerts and routes come and go with battle events: after the set-up, making and dropping them
// takes nothing from the engine's heaps (they live in blocks the set-up made), and the list limits still hold.
TEST_F(MapIconLayersTest, BlinksAlertsAndRoutesMadeDuringPlayTakeNoMemory) {
    // The counter adds up allocations and is never reduced by a release, so an equal value at the
    // end means that nothing was taken in between, not even for a moment.
    const std::uint64_t made = zuno::CMemoryAllocator::CountAllocationsMade();
    // Three rounds, because blocks that were not returned to the free list would run out in the
    // second.
    for (std::int32_t round = 0; round < 3; ++round) {
        for (std::int32_t squad = 0; squad < CMapIconLayers::kMaxBlinkIcons + 4; ++squad)
            layers.SetOfficerBlink(squad, 0, 2, 0, 0);
        EXPECT_EQ(layers.blinkIcons.count, CMapIconLayers::kMaxBlinkIcons);
        // Four more blinks are asked for than the list holds; the free count of 0 shows that the
        // full list uses up the blocks exactly.
        EXPECT_EQ(layers.blinkBlocks.freeCount, 0);
        layers.RemoveFiniteBlinks();
        EXPECT_EQ(layers.blinkIcons.count, 0);
        EXPECT_EQ(layers.blinkBlocks.freeCount, CMapIconLayers::kMaxBlinkIcons);
    }
    for (std::int32_t id = 0; id < CMapIconLayers::kMaxAlertMarkers + 4; ++id)
        EXPECT_EQ(layers.AddAlertMarker(4, id, 0), id < CMapIconLayers::kMaxAlertMarkers ? 1 : 0) << id;
    // All blocks were made at set-up; the refused alerts did not add any.
    EXPECT_EQ(layers.alertBlocks.made, CMapIconLayers::kMaxAlertMarkers);
    EXPECT_EQ(layers.alertBlocks.freeCount, 0);
    for (std::int32_t round = 0; round < 3; ++round) {
        for (std::int32_t officer = 0; officer < CMapIconLayers::kMaxRoutes + 2; ++officer)
            layers.AddRoute(0, 0, 1, 1, officer, -1);
        EXPECT_EQ(layers.routes.count, CMapIconLayers::kMaxRoutes);
        EXPECT_EQ(layers.routeBlocks.freeCount, 0);
        // Dropping the single route of officer 0 frees a single block, and ClearRoutes then frees
        // the rest.
        layers.RemoveRoutes(0);
        EXPECT_EQ(layers.routeBlocks.freeCount, 1);
        layers.ClearRoutes();
        EXPECT_EQ(layers.routeBlocks.freeCount, CMapIconLayers::kMaxRoutes);
    }
    EXPECT_EQ(zuno::CMemoryAllocator::CountAllocationsMade(), made);
    // The release gives every block back.
    layers.Release();
    EXPECT_EQ(layers.blinkBlocks.made, 0);
    EXPECT_EQ(layers.alertBlocks.made, 0);
    EXPECT_EQ(layers.routeBlocks.made, 0);
}

}  // namespace
