/*
 * Checks the route line and the gate marker of the battle map by the draw commands they hand out.
 * Each test sets the marker's public fields or the grids of the stage fixture, runs Update where
 * time or stage state matters, and then collects the commands through Overlays or Icons. At the
 * fixture's scale of 100 world units to the pixel, expected pixels are world coordinates divided
 * by 100.
 */
#include "ui/battle/map_route_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/ui/battle/map_stage_fixture.h"

namespace {

class MapRouteLineTest : public CMapStageFixture {
protected:
    void SetUp() override {
        CMapStageFixture::SetUp();
        if (HasFatalFailure()) return;
        route.Init();
    }
    // Sets the two ends directly as x, z, x, z. Update takes the ends from the officers instead,
    // so tests that use this do not call it.
    void Between(float x0, float z0, float x1, float z1) {
        route.bounds[0] = x0;
        route.bounds[1] = z0;
        route.bounds[2] = x1;
        route.bounds[3] = z1;
    }

    CMapRouteLine route;
};

TEST_F(MapRouteLineTest, ShortRoutesAreNotDrawn) {
    // As many pixels as world units, so the distances below are pixels: 60 is too short to draw
    // and 80 is enough.
    window[0].screenRect = {0.0f, 0.0f, 62500.0f, 62500.0f};
    struct SCase {
        float apart;
        std::size_t dots;
    };
    for (const SCase& c : {SCase{60.0f, 0}, SCase{80.0f, 9}}) {
        Between(10000.0f, 10000.0f, 10000.0f + c.apart, 10000.0f);
        EXPECT_EQ(Overlays(route, window[0]).size(), c.dots) << c.apart;
    }
    // Nor in the local view, nor when neither end lies on the window.
    Between(10000.0f, 10000.0f, 20000.0f, 10000.0f);
    window[0].mode = 2;
    EXPECT_TRUE(Overlays(route, window[0]).empty());
    // Back to the mode that draws, so that the next empty list can only come from the moved
    // window: it shows 30,000 to 31,000 while the route ends at 20,000.
    window[0].mode = 1;
    window[0].worldRect = {30000.0f, 30000.0f, 1000.0f, 1000.0f};
    EXPECT_TRUE(Overlays(route, window[0]).empty());
}

TEST_F(MapRouteLineTest, DotsRunAlongTheRouteWithABrightOneAndAHead) {
    // Present for its side's colour only; its position plays no part because the ends come from
    // Between.
    AddOfficer(1, 0.0f, 0.0f);
    // 9,500 world units: 95 pixels, 10 dots.
    Between(10000.0f, 20000.0f, 19500.0f, 20000.0f);
    window[0].alpha = 1.0f;
    for (std::int32_t step = 0; step < 10; ++step) {
        // Samples the middle of each tenth of a second, 0.35 for step 3, so that float rounding at
        // a boundary cannot move the bright dot to a neighbour.
        UiClock = 0.1f * static_cast<float>(step) + 0.05f;
        const std::vector<MapOverlayCommand> dots = Overlays(route, window[0]);
        ASSERT_EQ(dots.size(), 10u);
        for (std::int32_t i = 0; i < 10; ++i) {
            const MapOverlayCommand& d = dots[static_cast<std::size_t>(i)];
            EXPECT_EQ(d.type, 1);
            // The last dot is the head and has an image of its own; it is also longer than the
            // others, 28 by 12 pixels.
            EXPECT_EQ(d.argument, i == 9 ? 29 : 36);
            EXPECT_NEAR(d.angle, 3.14159265f / 2.0f, 1e-6f);
            // Side 1's colour, the bright dot 1.2 times as strong.
            const std::uint32_t expected = i == step ? MapArgb(0xFFD2E1FFu) : MapArgb(0xFFAFBCFFu);
            // Per channel: 175 x 1.2 = 210 (0xD2), 188 x 1.2 = 225.6, cut to 225 (0xE1), and blue
            // stays at its limit of 255.
            EXPECT_EQ(d.color, expected) << "step " << step << " dot " << i;
        }
        // Dot 0 at 0.05 of the way: 100 + 4.75 pixels, its 16 - 4 pixels centred.
        EXPECT_EQ(dots[0].destination[0], 104 - 6);
        EXPECT_EQ(dots[0].destination[2], 12);
        EXPECT_EQ(dots[9].destination[2], 28);
        EXPECT_EQ(dots[9].destination[3], 12);
    }
}

TEST_F(MapRouteLineTest, RoutesFollowTheirOfficersAndEnd) {
    COfficer& from = AddOfficer(0, 1000.0f, 2000.0f);
    COfficer& to = AddOfficer(2, 3000.0f, 4000.0f);
    // Indices into the roster's officer table, in the order of the AddOfficer calls.
    route.officer = 0;
    route.other = 1;
    route.Update(4.0f);
    EXPECT_EQ(std::vector<float>(route.bounds, route.bounds + 4), (std::vector<float>{1000, 2000, 3000, 4000}));
    // The total is now 10.5 s, yet the route ends only at the next call, even one with a zero
    // step: the limit is tested against the time from earlier calls.
    route.Update(6.5f);
    EXPECT_EQ(route.finished, 0);
    route.Update(0.0f);
    EXPECT_EQ(route.finished, 1) << "more than 10 s";
    // Clears only the result; the elapsed time is still past the limit, so the flag set next is
    // what keeps the route alive.
    route.finished = 0;
    from.extB = 0x400000;
    route.Update(1.0f);
    EXPECT_EQ(route.finished, 0) << "a lasting route";
    // The lasting flag is still set, which shows that the officer's state overrides it.
    from.state = 0x20;
    route.Update(0.0f);
    EXPECT_EQ(route.finished, 1) << "withdrawn";
    (void)to;
}

// Places the gate at coarse cell (6, 8), which starts at x 15,000 and z 20,000 and covers
// sub-cells 30 to 34 by 40 to 44, each 500 units wide.
class MapGateMarkerTest : public CMapStageFixture {
protected:
    void SetUp() override {
        CMapStageFixture::SetUp();
        if (HasFatalFailure()) return;
        gate.Init();
        gate.cellX = 6;
        gate.cellZ = 8;
    }
    std::vector<std::int32_t> Offsets() const {
        return {gate.startOffset[0], gate.startOffset[1], gate.endOffset[0], gate.endOffset[1]};
    }

    CMapGateMarker gate;
};

TEST_F(MapGateMarkerTest, EdgesAreFoundByTheirVariants) {
    // Edge 0: sub-column 34 (5 x 6 + 4), rows 40..44; its neighbour across is column 35.
    gate.edge = 0;
    SetCollisionKind(34, 40, 1);
    SetAreaByte(35, 41, 1, 13);
    SetAreaByte(34, 44, 0, 7);
    // Row 40 is out by its collision kind and row 41 by the 13 across the edge, so the run starts
    // at offset 2. Row 44 ends it, and the end offset is exclusive: rows 42 and 43 remain.
    EXPECT_EQ(gate.FindEdge(0), 1);
    EXPECT_EQ(Offsets(), (std::vector<std::int32_t>{0, 2, 0, 4}));
    // Variant 1 accepts the 13 across, so row 41 joins the run and only the start moves.
    EXPECT_EQ(gate.FindEdge(1), 1);
    EXPECT_EQ(Offsets(), (std::vector<std::int32_t>{0, 1, 0, 4}));
    for (std::int32_t z = 40; z < 45; ++z) SetCollisionKind(35, z, 2);
    // A failed search returns 0 and leaves the offsets of the last success, so the result must be
    // checked before the points are used.
    EXPECT_EQ(gate.FindEdge(2), 0);
    EXPECT_EQ(Offsets(), (std::vector<std::int32_t>{0, 1, 0, 4})) << "kept";
    float a[4];
    float b[4];
    gate.GetStartPoint(a);
    gate.GetEndPoint(b);
    // Offsets count 500-unit sub-cells from the cell's corner: x is 15,000 + 4 x 500, the start z
    // 20,000 + 1 x 500 and the end z 20,000 + 4 x 500.
    EXPECT_EQ(std::vector<float>(a, a + 4), (std::vector<float>{17000, 0, 20500, 1}));
    EXPECT_EQ(std::vector<float>(b, b + 4), (std::vector<float>{17000, 0, 22000, 1}));
    // Edge 3 runs along x at sub-row 4 and ends 2,000 units further in z.
    gate.edge = 3;
    EXPECT_EQ(gate.FindEdge(1), 1);
    EXPECT_EQ(Offsets(), (std::vector<std::int32_t>{0, 0, 4, 0})) << "the blocked sub-cell (34, 44) ends it";
    gate.GetStartPoint(a);
    EXPECT_EQ(a[2], 22000.0f);
}

TEST_F(MapGateMarkerTest, ShutGatesDrawABarUntilTheyOpen) {
    gate.edge = 2;
    ASSERT_EQ(gate.FindEdge(1), 1);
    NavCell& cell = Cell(6, 8);
    // Edge 2 reads link 4. The link flag alone does not open the passage while the low nibble of
    // the block count is not zero.
    cell.linkFlags[4] = 0x1;
    cell.blockCounts[4] = 0x2;
    gate.Update(0.0f);
    ASSERT_EQ(gate.shut, 1);
    std::vector<MapIconCommand> bars = Icons(gate, window[0]);
    ASSERT_EQ(bars.size(), 2u);
    // The black backing comes first in the list, 6 pixels wide, with the coloured bar after it.
    // The bar is 25 pixels long, the whole 2,500-unit side of the cell.
    EXPECT_EQ(bars[0].color, 0xFF000000u);
    EXPECT_EQ(bars[0].layer, 5);
    EXPECT_FLOAT_EQ(bars[0].destination[0], 150.0f - 1.5f);
    EXPECT_FLOAT_EQ(bars[0].destination[2], 3.0f + 3.0f);
    EXPECT_EQ(bars[1].color, MapArgb(0xFF007AF2u));
    EXPECT_FLOAT_EQ(bars[1].destination[1], 200.0f);
    EXPECT_FLOAT_EQ(bars[1].destination[3], 25.0f);
    // Sealed: one dark bar on layer 2.
    gate.sealed = 1;
    bars = Icons(gate, window[0]);
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_EQ(bars[0].color, MapArgb(0xFF101010u));
    EXPECT_EQ(bars[0].layer, 2);
    // The passage opens: nothing from the same frame on.
    cell.blockCounts[4] = 0x10;
    gate.Update(0.0f);
    EXPECT_EQ(gate.shut, 0);
    EXPECT_TRUE(Icons(gate, window[0]).empty());
}

}  // namespace
