/*
 * Checks where CPairedMoveState puts the backgrounds, windows, panels and name plate of its
 * presentation for a given phase and time. The fixture writes phase, time and extraCount by hand,
 * runs LayoutPanels once and reads the lists it leaves, so no battle or unit is needed. Rectangles
 * hold left, top, right and bottom, and are scaled back to 1280 by 720 before they are compared.
 * One state object serves every call in a test, so each layout has to replace the lists of the one
 * before. The last two tests call the name plate methods directly and compare integer rectangles
 * unscaled.
 */
#include <array>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_window.h"
#include "app/application.h"
#include "game/unit/paired_move_state.h"

namespace {

using Rect = std::array<float, 4>;

// The flags are compared as a whole word, so an extra bit fails as surely as a lost one.
struct SPanelCase {
    Rect rect;
    std::uint32_t flags;
};

class PairedMovePanelsTest : public testing::Test {
protected:
    // LayoutPanels takes no arguments and works from the state's fields, so all three are written
    // before the call. Leaving out extraCount puts it back to 0, whatever an earlier call in the
    // same test had set.
    void Layout(std::int32_t phase, float time, std::int32_t extraCount = 0) {
        state.phase = phase;
        state.time = time;
        state.extraCount = static_cast<std::uint8_t>(extraCount);
        state.LayoutPanels();
    }
    // Back to the design space, so that the tables read as laid out.
    Rect Design(const float* r) const { return {r[0] / sx, r[1] / sy, r[2] / sx, r[3] / sy}; }
    // The edge number in a failure is 0 for left, 1 for top, 2 for right and 3 for bottom. The
    // tolerance of 0.01 is in design units and absorbs the rounding of scaling to the screen and
    // back.
    void ExpectRect(const float* actual, const Rect& expected, const char* what) const {
        const Rect got = Design(actual);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], expected[i], 0.01f) << what << " edge " << i;
    }

    CPairedMoveState state;
    const float sx = static_cast<float>(GetScreenWidth()) / 1280.0f;
    const float sy = static_cast<float>(GetScreenHeight()) / 720.0f;
};

// The resting layout of each phase: its background variant, windows and six panels, read after the change.
TEST_F(PairedMovePanelsTest, RestingLayoutsOfEveryPhase) {
    // Windows and panels are listed in the order the state must hold them. Edges may lie off the
    // screen: a right edge of 1295 runs 15 units past 1280.
    const struct {
        std::int32_t phase, extra, variant;
        std::vector<std::pair<Rect, std::uint32_t>> windows;
        SPanelCase panels[6];
    } cases[] = {
        {0, 0, 3, {{{80, 55, 1200, 665}, 0x11A}},
         {{{1170, -15, 1295, 432}, 0x120}, {{1135, 439.2f, 1295, 735}, 0x24}, {{72, -15, 1205, 120}, 0x4A},
          {{148, 610, 1135, 735}, 0xE}, {{-70, -15, 105, 374.4f}, 0x180}, {{-70, 381.6f, 180, 1044}, 0x84}}},
        {1, 0, 0, {{{80, 55, 1200, 665}, 0x44}},
         {{{1210, -15, 1385, 374.4f}, 0x180}, {{1210, 381.6f, 1460, 1044}, 0x84}, {{80, -15, 1200, 120}, 0x100},
          {{80, 600, 1200, 847}, 0x110}, {{-185, -15, 70, 316.8f}, 0x100}, {{-95, 320.4f, 70, 1116}, 0x64}}},
        {3, 1, 0, {{{80, 55, 1200, 665}, 0x44}},
         {{{1210, -388.8f, 1385, 374.4f}, 0x110}, {{1210, 381.6f, 1460, 1044}, 0x44},
          {{80, -120, 1200, 127}, 0x110}, {{80, 600, 1200, 847}, 0x110}, {{-165, -316.8f, 70, 313.2f}, 0x130},
          {{-95, 320.4f, 70, 1116}, 0x64}}},
        {4, 0, 1, {{{80, 50, 646, 670}, 0x4C}, {{634, 94, 1200, 626}, 0x64}},
         {{{1210, -338.4f, 1460, 324}, 0x44}, {{1210, 327.6f, 1460, 1094.4f}, 0x110},
          {{80, -120, 1200, 127}, 0x110}, {{80, 593, 1200, 735}, 0x10}, {{-95, -399.6f, 70, 396}, 0x64},
          {{-165, 399.6f, 70, 1036.8f}, 0x130}}},
        {6, 1, 3, {{{55, 40, 1215, 690}, 0x4E}},
         {{{1185, -399.6f, 1350, 396}, 0x64}, {{1115, 403.2f, 1350, 1033.2f}, 0x130},
          {{52, -15, 1222, 110}, 0x10A}, {{121, 627, 1149, 735}, 0x1A}, {{-15, -15, 88, 453.6f}, 0xC0},
          {{-15, 457.2f, 120, 735}, 0x90}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "phase " << c.phase << " extra " << c.extra);
        // Time 0.5 lies past the opening's 0.25 and the 0.13333334 of the later changes, so only
        // the new layout is left.
        Layout(c.phase, 0.5f, c.extra);
        ASSERT_EQ(state.backgroundCount, 1);
        EXPECT_EQ(state.backgrounds[0].variant, c.variant);
        ExpectRect(state.backgrounds[0].rect, {0, 0, 1280, 720}, "background");
        // A wrong count ends the test here, before the loop indexes entries that the layout did
        // not write.
        ASSERT_EQ(state.windowCount, static_cast<std::int32_t>(c.windows.size()));
        for (std::size_t i = 0; i < c.windows.size(); ++i) {
            ExpectRect(state.windows[i].rect, c.windows[i].first, "window");
            EXPECT_EQ(state.windows[i].flags, c.windows[i].second);
        }
        ASSERT_EQ(state.panelCount, 6);
        for (int i = 0; i < 6; ++i) {
            ExpectRect(state.panels[i].rect, c.panels[i].rect, "panel");
            EXPECT_EQ(state.panels[i].flags, c.panels[i].flags) << i;
        }
    }
}

// During the change the old layout leaves and the new one follows; the list counts are fixed per phase.
TEST_F(PairedMovePanelsTest, ChangeListsHoldTheOutgoingThenTheIncomingEntries) {
    // Outgoing and incoming entries add up: phase 4 brings two windows while one leaves, which
    // makes 3. Panels stay below 6 + 6 because some old ones stand in for new ones; phase 1 adds
    // four to the old six and gets 10.
    const struct {
        std::int32_t phase, extra, backgrounds, windows, panels;
    } cases[] = {{1, 0, 2, 2, 10}, {2, 0, 2, 2, 9}, {3, 1, 2, 2, 9}, {3, 2, 2, 2, 9}, {4, 0, 2, 3, 9},
                 {5, 0, 2, 3, 10}, {6, 0, 2, 2, 10}, {6, 1, 2, 2, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "phase " << c.phase << " extra " << c.extra);
        Layout(c.phase, 0.0f, c.extra);
        EXPECT_EQ(state.backgroundCount, c.backgrounds);
        EXPECT_EQ(state.windowCount, c.windows);
        EXPECT_EQ(state.panelCount, c.panels);
    }
    // Phase 1 halfway: mirror variants 3 and 0; the old left panels move 640 right, ending where the new
    // right-edge panels rest; the new top band comes from 1280 further left.
    Layout(1, 0.13333334f / 2);
    EXPECT_EQ(state.backgrounds[0].variant, 3);
    EXPECT_EQ(state.backgrounds[1].variant, 0);
    ExpectRect(state.backgrounds[1].rect, {-640, 0, 640, 720}, "incoming background");
    // Half of the 1280 wide move is 640, so the resting left edge 80 is now at 720 and the right
    // edge 1200 at 1840.
    ExpectRect(state.windows[0].rect, {720, 55, 1840, 665}, "outgoing window");
    // Resting at -70, this panel is at 570 half way and reaches 1210 at the end, the left edge of
    // phase 1's upper right panel. That is why no separate entry brings that panel in.
    ExpectRect(state.panels[4].rect, {570, -15, 745, 374.4f}, "old left upper");
    // Index 6 is the first incoming panel, straight after the six old ones. Its resting left edge
    // 80 less the remaining 640 gives -560.
    ExpectRect(state.panels[6].rect, {-560, -15, 560, 120}, "new top band");
    // Phase 2 a quarter in: everything 180 higher, the new entries from 720 below.
    Layout(2, 0.13333334f / 4);
    ExpectRect(state.panels[3].rect, {80, 420, 1200, 667}, "old bottom band");
    // A quarter of the 720 high move is done, so the new panel is still 540 below its rest: 331.2
    // + 540 = 871.2.
    ExpectRect(state.panels[6].rect, {1210, 871.2f, 1385, 1634.4f}, "new right lower");
}

TEST_F(PairedMovePanelsTest, OpeningClosesInAndClosingOpensOutThenEmpties) {
    Layout(0, 0.0f);
    ExpectRect(state.windows[0].rect, {0, 0, 1280, 720}, "full screen");
    ExpectRect(state.panels[0].rect, {1330, -15, 1455, 432}, "right upper 160 further right");
    ExpectRect(state.panels[2].rect, {72, -125, 1205, 10}, "top 110 higher");
    Layout(0, 0.125f);
    // The opening runs evenly over 0.25, so at 0.125 each edge is midway between the full screen
    // and the resting window: left 0 to 80 gives 40, bottom 720 to 665 gives 692.5.
    ExpectRect(state.windows[0].rect, {40, 27.5f, 1240, 692.5f}, "half way");
    Layout(7, 0.125f);
    ASSERT_EQ(state.windowCount, 1);
    // Closing starts from the resting window of phase 6 and opens to the full screen: the right
    // edge is midway between 1215 and 1280, at 1247.5.
    ExpectRect(state.windows[0].rect, {27.5f, 20, 1247.5f, 705}, "half way out");
    ExpectRect(state.panels[3].rect, {121, 657, 1149, 765}, "bottom 30 lower");
    EXPECT_EQ(state.panels[1].texture, nullptr);
    // The end time itself already counts as finished, so the lists are empty at exactly 0.25.
    Layout(7, 0.25f);
    EXPECT_EQ(state.backgroundCount, 0);
    EXPECT_EQ(state.windowCount, 0);
    Layout(CPairedMoveState::kPhaseIdle, 0.0f);
    EXPECT_EQ(state.panelCount, 0);
}

// The plate zooms in from a point at the screen centre, then shakes with two draws a frame.
TEST_F(PairedMovePanelsTest, NamePlateZoomsInThenShakesWithTwoDrawsAFrame) {
    state.phase = 0;
    state.time = 0.1f;
    state.AnimateNamePlate();
    EXPECT_EQ(state.namePlateAlpha, 0.0f);
    state.time = 0.13333334f;
    state.AnimateNamePlate();
    EXPECT_EQ(state.plate.x, 640);
    EXPECT_EQ(state.plate.y, 360);
    EXPECT_EQ(state.plate.w, 0);
    state.time = 0.5f;
    // The two draws are taken in advance and the seed is put back, so that AnimateNamePlate gets
    // the same r1 and r2.
    RandomState = 7;
    const std::uint32_t r1 = StepRandom();
    const std::uint32_t r2 = StepRandom();
    RandomState = 7;
    state.AnimateNamePlate();
    // Ending on r2 shows that exactly two numbers were drawn; one more or one fewer would leave
    // another state.
    EXPECT_EQ(RandomState.load(), r2);
    // The first draw moves x and the second y. A remainder of 0 to 19 gives an offset of +10 down
    // to -9, so x stays within 941 to 960.
    EXPECT_EQ(state.plate.x, 950 + 10 - static_cast<std::int32_t>(r1 % 20));
    EXPECT_EQ(state.plate.y, 50 + 10 - static_cast<std::int32_t>(r2 % 20));
    EXPECT_FLOAT_EQ(state.namePlateAlpha, 1.0f);
    // Two seconds in, s = 2: the image has drifted up and grown.
    EXPECT_EQ(state.leaderImageRect.x, 950 - 2);
    EXPECT_EQ(state.leaderImageRect.h, 128 + 8);
}

TEST_F(PairedMovePanelsTest, BannerCentresBothImagesAndWidensForWideOnes) {
    state.leaderPlateWidth = 300;
    state.partnerPlateWidth = 600;
    state.SetNamePlateBanner(64);
    // Images are drawn at two thirds of their plate width, 600 to 400 and 300 to 200. Together
    // they take 600, so the row starts at 128 + 212 = 340 and ends at 940, centred on 640.
    EXPECT_EQ(state.partnerImageRect.x, 128 + (1024 - 600) / 2);
    EXPECT_EQ(state.partnerImageRect.w, 400);
    EXPECT_EQ(state.leaderImageRect.x, state.partnerImageRect.x + 400);
    EXPECT_EQ(state.leaderImageRect.w, 200);
    EXPECT_EQ(state.plate.w, 1024);
    state.leaderPlateWidth = 900;
    state.SetNamePlateBanner(64);
    // The images now need 600 + 400 = 1000. The plate grows by 200 and moves 100 left, which keeps
    // its centre at 640.
    EXPECT_EQ(state.plate.w, 1024 + 200);
    EXPECT_EQ(state.plate.x, 128 - 100);
}

}  // namespace
