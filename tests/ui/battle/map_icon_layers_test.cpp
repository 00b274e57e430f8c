#include "ui/battle/map_icon_layers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/memory_pools.h"
#include "game/data/battle_progress.h"
#include "game/data/progress_record.h"
#include "game/stage/area_grid.h"
#include "game/stage/navigation_grid.h"
#include "tests/support/ui_fixture.h"
#include "ui/battle/map_alert_marker.h"
#include "ui/battle/map_blink_icon.h"
#include "ui/battle/map_gimmick_marker.h"
#include "ui/battle/map_route_line.h"
#include "ui/battle/map_search_marker.h"
#include "ui/battle/map_window.h"

namespace {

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
    int drew = 1;
};

template <class TBase>
CLogged<TBase>* Logged(CPtrArray& list, const char* name) {
    auto* layer = CreateMapIconLayer<CLogged<TBase>>(name);
    list.PushBack(layer);
    return layer;
}

class MapIconLayersTest : public CUiFixture {
protected:
    void SetUp() override {
        CUiFixture::SetUp();
        if (HasFatalFailure()) return;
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
        layers.Release();
        if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
        CUiFixture::TearDown();
    }

    static void SetSplitScreen() { GetProgressRecord()->battle.progressFlags = kProgressFlagSecondPlayer; }

    std::vector<std::string> TakeLog() { return std::exchange(g_log, {}); }

    CMapIconLayers layers;
    CMapWindow window[2];
};

TEST_F(MapIconLayersTest, PassesRunInTheirOrderAndThePictureComesFirst) {
    Logged<CMapGateMarker>(layers.gateMarkers, "gate");
    Logged<CMapGimmickMarker>(layers.gimmickMarkers, "gimmick")->drew = 0;
    Logged<CMapWallMarker>(layers.wallMarkers, "wall");
    Logged<CMapBlinkIcon>(layers.blinkIcons, "blink");
    Logged<CMapBlinkIcon>(layers.blinkIcons, "arrow")->type = 14;
    Logged<CMapRouteLine>(layers.routes, "route");
    auto* alert = Logged<CMapAlertMarker>(layers.alertMarkers, "alert");
    alert->shown = 1;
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
    layers.RunPasses(0, &window[0], 0, 1.0f);
    layers.RunPasses(0, &window[1], 0, 1.0f);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"gate step 1.000000", "gate icons", "gate icons"}));

    layers.Release();
    layers.Setup(nullptr, nullptr);
    const std::int32_t types[] = {2, 7, 9, 12, 13};
    const char* names[] = {"officer", "squad", "menu officer", "menu text", "cell"};
    for (int i = 0; i < 5; ++i) Logged<CMapBlinkIcon>(layers.blinkIcons, names[i])->type = types[i];
    layers.RunPasses(0, &window[0], 3, 60.0f);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"squad step 1.000000", "squad icons",
                                                   "menu officer step 1.000000", "menu officer icons",
                                                   "menu text step 1.000000", "menu text overlays"}));
}

TEST_F(MapIconLayersTest, FinishedMarkersAreDroppedAfterTheirStep) {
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
            a->targetId = static_cast<std::int32_t>(i);
        }
        TakeLog();
        layers.RunPasses(0, &window[0], 0, 0.0f);
        std::vector<std::string> collected;
        for (const std::string& line : TakeLog()) {
            if (line.ends_with(" overlays")) collected.push_back(line.substr(0, line.size() - 9));
        }
        EXPECT_EQ(collected, c.collected) << c.what;
    }
}

TEST_F(MapIconLayersTest, BlinkRulesFollowEndlessnessAndKindFamilies) {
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
    layers.RemoveBlinkIcons(14, 3);
    EXPECT_EQ(layers.blinkIcons.count, 0);

    EXPECT_EQ(layers.AddAreaBlinkOfType(7, 0, 3, 0), 10);
    layers.AddAreaBlinkOfType(7, 1, 3, 1);
    layers.AddAreaBlinkOfType(8, 0, 3, 0);
    layers.SetOfficerBlink(7, 1, -1, 0, 0);
    layers.AddSquadFlagBlink(7);
    At<CMapBlinkIcon>(layers.blinkIcons, 4)->kind = 63;
    layers.RemoveBlinkIcons(15, 7);
    // Left: the area blink of 8 and the officer blink of kind 38.
    ASSERT_EQ(layers.blinkIcons.count, 2);
    EXPECT_EQ(At<CMapBlinkIcon>(layers.blinkIcons, 0)->target, 8);
    EXPECT_EQ(At<CMapBlinkIcon>(layers.blinkIcons, 1)->kind, 38);

    EXPECT_EQ(layers.AddSquadTargetBlink(5), 1);
    EXPECT_EQ(layers.AddSquadTargetBlink(5), 0);
    layers.RemoveFiniteBlinks();
    EXPECT_EQ(layers.blinkIcons.count, 2);
    layers.RemoveBlinkIconsOfType(5);
    EXPECT_EQ(layers.blinkIcons.count, 1);
}

TEST_F(MapIconLayersTest, BlinksAtAPointMatchWithinATinyDistance) {
    layers.AddRectBlink(2, 3, 4, 5);
    const CMapBlinkIcon& rect = *At<CMapBlinkIcon>(layers.blinkIcons, 0);
    EXPECT_EQ(std::vector<float>(rect.bounds, rect.bounds + 4),
              (std::vector<float>{5000, 7500, 12500, 15000}));
    layers.RemoveBlinkIconsAt(5000.1f, 7500.0f, 0);
    EXPECT_EQ(layers.blinkIcons.count, 1);
    layers.RemoveBlinkIconsAt(5000.0f, 7500.0f, 0);
    EXPECT_EQ(layers.blinkIcons.count, 0);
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
    for (int i = 0; i < 20; ++i) EXPECT_EQ(layers.AddAlertMarker(1, i, 0), i < 16 ? 1 : 0) << i;
    EXPECT_EQ(layers.AddAlertMarker(2, 0, 0), 0);
    for (int i = 0; i < 10; ++i) layers.AddRoute(0, 0, 1, 1, i, -1);
    EXPECT_EQ(layers.routes.count, 8);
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
    }
    void TearDown() override {
        nav.cellGrid = nullptr;
        MapIconLayersTest::TearDown();
    }
    NavCell& Cell(std::int32_t x, std::int32_t z) {
        NavCell& c = navCells[static_cast<std::size_t>(x + 25 * z)];
        c.x = static_cast<std::uint8_t>(x);
        c.z = static_cast<std::uint8_t>(z);
        grid[static_cast<std::size_t>(x + 32 * z)] = &c;
        return c;
    }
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
};

TEST_F(MapMarkerBuildersTest, GateCrossingsStandOnOpenSideLinks) {
    NavCell& open = Cell(6, 5);
    open.linkFlags[0] = 0x1;                              // +x: open
    open.linkFlags[2] = 0x1, open.blockCounts[2] = 0x01;  // -z: blocked value
    open.linkFlags[4] = 0x3, open.blockCounts[4] = 0x10;  // -x: one-way with a value of 16
    open.linkFlags[6] = 0x3, open.blockCounts[6] = 0x00;  // +z: one-way below 16
    Cell(7, 5).linkFlags[0] = 0x1;
    SetAreaByte(5 * 7 + 2, 5 * 5 + 2, 1, 8);  // its centre says no crossing
    Cell(3, 3).linkFlags[0] = 0x1;            // outside the scanned cells
    layers.RebuildGateCrossings();
    EXPECT_EQ(CrossingIndices(), (std::vector<std::int32_t>{4040 + 10 + 2000, 4040 + 10 + 2000 + 2}));
    const auto* first = At<CMapGimmickMarker>(layers.gimmickMarkers, 0);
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
    areas.cells = areaCells.data();
    Cell(20, 20).linkFlags[6] = 0x1;
    Cell(21, 20).linkFlags[6] = 0x8;
    layers.RebuildGateCrossings();
    EXPECT_EQ(CrossingIndices(), (std::vector<std::int32_t>{4040 + 160 + 16000 + 3}));
    areaCells[(2 + 3 * 2) * CAreaGrid::kCellBytes + CAreaGrid::kAreaByte] = 13;
    layers.BuildWallMarkers();
    EXPECT_EQ(layers.wallMarkers.count, 1);
}

TEST_F(MapMarkerBuildersTest, WallMarkersSkipSideNeighboursButNotDiagonals) {
    for (const auto& [x, z] : {std::pair{10, 10}, {11, 10}, {11, 11}, {12, 12}, {14, 14}}) {
        Cell(x, z).linkFlags[3] = 0x8;
        SetAreaByte(5 * x + 2, 5 * z + 2, 0, 13);
    }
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

}  // namespace
