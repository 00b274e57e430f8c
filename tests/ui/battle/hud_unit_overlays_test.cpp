#include "ui/battle/hud_unit_overlays.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "game/battle/unit_overlays.h"
#include "game/unit/unit.h"
#include "tests/support/ui_fixture.h"

namespace {

class HudUnitOverlaysTest : public CUiFixture {
protected:
    void SetUp() override {
        CUiFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(CreateUnitOverlays(), 1);
        unit = std::make_unique<CUnit>();
        unit->status.maxHealth = 1000;
        unit->status.health = 1000;
    }
    void TearDown() override {
        DestroyUnitOverlays();
        CUiFixture::TearDown();
    }
    // A quad's width and left edge in design pixels of the 1920-wide back buffer.
    static float Width(const SQuad& q) { return (q.corners[1].x - q.corners[0].x) * 1280.0f / kWidth; }
    static float Left(const SQuad& q) { return q.corners[0].x * 1280.0f / kWidth; }
    // One frame of player 0's view: the walk builds a gauge at (640, 300) unless told not to, then the HUD
    // draws; the quads drawn.
    std::vector<SQuad> Frame(bool build) {
        BeginUnitOverlays(0);
        if (build) AddGaugeOverlay(0, unit.get(), 640.0f, 300.0f, 0.5f);
        SUnitOverlays& overlays = GetUnitOverlays();
        overlays.buildIndex[0] = (overlays.buildIndex[0] + 1) % SUnitOverlays::kBuffers;
        DrawUnitOverlays(0);
        return Quads(Finish());
    }

    std::unique_ptr<CUnit> unit;
};

// The gauge's four rectangles: the borders 3 and 2 pixels out, the background 1 out, then the fill, at least
// one pixel wide above 0; size class s > 0 widens the bar by min(max(0.5 s + 2, 1), 2.5).
TEST_F(HudUnitOverlaysTest, GaugeBarsFillTheirRatioOfTheSizeClassWidth) {
    struct SCase {
        float ratio;
        std::uint8_t sizeClass;
        float barWidth;
        float fill;  // 0: no fill drawn
        std::uint8_t colourClass;
    } cases[] = {
        {0.5f, 0, 50.0f, 25.0f, 0}, {0.001f, 0, 50.0f, 1.0f, 1}, {0.0f, 0, 50.0f, 0.0f, 2},
        {1.0f, 3, 125.0f, 125.0f, 3}, {0.5f, 1, 125.0f, 62.0f, 9},
    };
    std::vector<std::uint32_t> fills;
    for (const SCase& c : cases) {
        SUnitOverlayNode node{};
        node.x = 640;
        node.y = 300;
        node.ratio = c.ratio;
        node.sizeClass = c.sizeClass;
        node.colourClass = c.colourClass;
        DrawGaugeOverlay(node);
        const std::vector<SQuad> quads = Quads(Finish());
        ASSERT_EQ(quads.size(), c.fill > 0.0f ? 4u : 3u) << c.ratio;
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_NEAR(Width(quads[i]), c.barWidth + 6.0f - 2.0f * static_cast<float>(i), 0.01f);
            EXPECT_NEAR(Left(quads[i]), 640.0f - c.barWidth / 2.0f - 3.0f + static_cast<float>(i), 0.5f);
        }
        EXPECT_EQ(quads[0].corners[0].color, 0xFF000000u);
        if (c.fill > 0.0f) {
            EXPECT_NEAR(Width(quads[3]), c.fill, 0.01f) << c.ratio;
            EXPECT_NEAR(Left(quads[3]), 640.0f - c.barWidth / 2.0f, 0.5f);
            fills.push_back(quads[3].corners[0].color);
        }
    }
    // Classes 0 and 1 fill in their own colours, every class past 2 in white.
    ASSERT_EQ(fills.size(), 4u);
    EXPECT_NE(fills[0], fills[1]);
    EXPECT_EQ(fills[2], 0xFFFFFFFFu);
    EXPECT_EQ(fills[3], 0xFFFFFFFFu);
}

// What the walk builds in one frame is drawn in the next; the first frame draws the empty buffer; hidden
// overlays draw nothing but keep the buffers turning.
TEST_F(HudUnitOverlaysTest, TheDrawFollowsTheWalkByOneFrame) {
    EXPECT_TRUE(Frame(true).empty()) << "frame 1 draws buffer 1, empty";
    EXPECT_EQ(Frame(false).size(), 4u) << "frame 2 draws frame 1's gauge";
    EXPECT_TRUE(Frame(true).empty()) << "frame 3 draws frame 2's nothing";
    GetUnitOverlays().hidden = 1;
    EXPECT_TRUE(Frame(true).empty());
    GetUnitOverlays().hidden = 0;
    EXPECT_EQ(Frame(false).size(), 4u) << "frame 4's gauge, built while hidden";
}

}  // namespace
