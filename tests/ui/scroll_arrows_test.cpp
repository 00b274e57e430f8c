#include "ui/scroll_arrows.h"

#include <cstdint>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "app/pad_state.h"
#include "tests/support/ui_fixture.h"
#include "ui/ui_system.h"

namespace {

using SQuad = CUiFixture::SQuad;

// The sample atlas: entry n is the 32 x 28 cell n, 16 to a row of the 512-pixel texture.
int EntryOf(const SQuad& quad) {
    const float u = quad.corners[0].u < quad.corners[1].u ? quad.corners[0].u : quad.corners[1].u;
    return static_cast<int>(quad.corners[0].v * 512.0f + 0.5f) / 28 * 16 +
           static_cast<int>(u * 512.0f + 0.5f) / 32;
}

// Arrows 0 (decrease) and 1 (increase) of a widget at (200, 300), 100 apart along x.
class ScrollArrowsTest : public CUiFixture {
protected:
    void SetUp() override {
        CUiFixture::SetUp();
        if (HasFatalFailure()) return;
        StartFilesAndSound();
        if (HasFatalFailure()) return;
        LoadFontAndAtlas();
        ResetPadStates();
        UiClock = 0.0f;
        arrows.x = 200;
        arrows.y = 300;
        arrows.spacing = 100;
        arrows.directionMask = 0x3;
        ASSERT_EQ(arrows.Create(), 1);
    }
    void TearDown() override {
        arrows.Destroy();
        ResetPadStates();
        UiClock = 0.0f;
        CUiFixture::TearDown();
    }

    // The atlas entries drawn in one frame.
    std::multiset<int> DrawnEntries() {
        arrows.Draw(5);
        std::multiset<int> entries;
        for (const SQuad& quad : Quads(Finish())) entries.insert(EntryOf(quad));
        return entries;
    }

    // One update with these buttons pressed this frame (and held) and those only held.
    void Step(std::uint32_t pressed, std::uint32_t held = 0) {
        CPadState& pad = GetPadState(0);
        pad.pressed = pressed;
        pad.repeat = pressed;
        pad.held = pressed | held;
        arrows.Update(1.0f);
        pad.pressed = 0;
        pad.repeat = 0;
        pad.held = 0;
    }

    CScrollArrows arrows;
};

TEST_F(ScrollArrowsTest, CreateTakesTheArrowImagesFromTheAtlasWithArrowNineMirrored) {
    const int entries[] = {2, 1, 3, 4, 8, 5, 6, 7, 58, 58, 85, 87};
    for (int k = 0; k < CScrollArrows::kArrowCount; ++k) {
        SCOPED_TRACE(k);
        const SWindowRect& image = arrows.images[k];
        const int cellX = entries[k] % 16 * 32;
        EXPECT_EQ(image.x, k == 9 ? cellX + 32 : cellX);
        EXPECT_EQ(image.width, k == 9 ? -32 : 32);
        EXPECT_EQ(image.y, entries[k] / 16 * 28);
        EXPECT_EQ(image.height, 28);
        const SWindowRect& pressed = arrows.pressed[k];
        const int pressedEntry = k == 10 ? 86 : k == 11 ? 88 : -1;
        EXPECT_EQ(pressed.width, pressedEntry < 0 ? 0 : 32);
        if (pressedEntry >= 0) {
            EXPECT_EQ(pressed.x, pressedEntry % 16 * 32);
        }
    }
}

TEST_F(ScrollArrowsTest, AnArrowHidesAtItsLimitAndEqualLimitsDrawNothing) {
    struct SCase {
        std::int32_t lower, upper, value, reversed;
        std::multiset<int> drawn;
    };
    const SCase cases[] = {
        {-1, -1, 0, 0, {2, 1}},                     // no limits
        {0, 5, 2, 0, {2, 1}},   {0, 5, 5, 0, {2}},  // the increase arrow hides at the upper limit
        {0, 5, 0, 0, {1}},      {0, 5, 5, 1, {1}},  // reversed: arrow 0 is the increase arrow
        {0, 5, 0, 1, {2}},      {3, 3, 3, 0, {}},  {3, 3, 0, 0, {}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.lower << ".." << c.upper << " at " << c.value << " reversed " << c.reversed);
        arrows.lowerLimit = c.lower;
        arrows.upperLimit = c.upper;
        arrows.value = c.value;
        arrows.reversed = c.reversed;
        EXPECT_EQ(DrawnEntries(), c.drawn);
    }
}

TEST_F(ScrollArrowsTest, ResetBobSwingsTwelvePixelsToNothingAndBackOnceASecond) {
    arrows.ResetBob();
    arrows.restAlpha = 0;
    arrows.peakAlpha = 200;
    struct SCase {
        float clock;
        std::int32_t offset;
        std::uint32_t alpha;
    };
    const SCase cases[] = {{0.0f, 12, 200}, {0.25f, 8, 141}, {0.5f, 0, 0},
                           {0.75f, 8, 141}, {1.0f, 12, 200}, {1.5f, 0, 0}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.clock);
        UiClock = c.clock;
        arrows.Layout();
        EXPECT_EQ(arrows.rects[0].x, 200 - c.offset);
        EXPECT_EQ(arrows.rects[1].x, 300 + c.offset);
        EXPECT_EQ(arrows.rects[0].y, 300);
        EXPECT_EQ(arrows.rects[1].y, 300);
        EXPECT_EQ(arrows.rects[1].width, 32);
        EXPECT_EQ(arrows.GetDrawRecord().colour >> 24, c.alpha);
    }

    // Along y the pair lies apart in y, and the x amplitude is not used.
    arrows.orientation = 1;
    arrows.ResetBob();
    UiClock = 0.0f;
    arrows.Layout();
    EXPECT_EQ(arrows.rects[0].x, 200);
    EXPECT_EQ(arrows.rects[1].x, 200);
    EXPECT_EQ(arrows.rects[0].y, 300 - 12);
    EXPECT_EQ(arrows.rects[1].y, 400 + 12);

    // At the upper limit the decrease arrow alone is drawn, and it still bobs: 12 design pixels are 18 on
    // the 1920-wide back buffer.
    arrows.orientation = 0;
    arrows.ResetBob();
    arrows.lowerLimit = 0;
    arrows.upperLimit = 4;
    arrows.value = 4;
    arrows.Draw(5);
    std::vector<SQuad> atPeak = Quads(Finish());
    UiClock = 0.5f;
    arrows.Draw(5);
    std::vector<SQuad> atRest = Quads(Finish());
    ASSERT_EQ(atPeak.size(), 1u);
    ASSERT_EQ(atRest.size(), 1u);
    EXPECT_EQ(EntryOf(atPeak[0]), 2);
    EXPECT_FLOAT_EQ(atRest[0].corners[0].x - atPeak[0].corners[0].x, 18.0f);
}

TEST_F(ScrollArrowsTest, AHeldButtonShowsThePressedImageOfItsSide) {
    arrows.directionMask = 0xC00;
    arrows.decreaseButtons = kPadLU;
    arrows.increaseButtons = kPadLD;
    struct SCase {
        std::int32_t pressedImages, reversed;
        std::uint32_t held;
        std::multiset<int> drawn;
    };
    const SCase cases[] = {
        {1, 0, 0, {85, 87}},      {1, 0, kPadLU, {86, 87}},
        {1, 0, kPadLD, {85, 88}}, {1, 1, kPadLU, {85, 88}},  // reversed: arrow 11 is the decrease arrow
        {0, 0, kPadLU, {85, 87}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.pressedImages << " " << c.reversed << " " << c.held);
        arrows.pressedImages = c.pressedImages;
        arrows.reversed = c.reversed;
        GetPadState(0).held = c.held;
        EXPECT_EQ(DrawnEntries(), c.drawn);
    }
    // Not while the widget is locked.
    arrows.pressedImages = 1;
    arrows.flags |= CMenuWindow::kFlagLocked;
    GetPadState(0).held = kPadLU;
    EXPECT_EQ(DrawnEntries(), (std::multiset<int>{85, 87}));
}

TEST_F(ScrollArrowsTest, InputMovesTheValueAndAPushAgainstALimitSoundsOncePerPress) {
    arrows.inputEnabled = 1;
    arrows.lowerLimit = 0;
    arrows.upperLimit = 2;
    arrows.decreaseButtons = kPadLU;
    arrows.increaseButtons = kPadLD;
    arrows.limitSound = 7;
    struct SStep {
        std::uint32_t pressed, held;
        std::int32_t value;
        std::vector<std::int32_t> sounds;
    };
    const SStep steps[] = {
        {kPadLU, 0, 0, {7}},  // against the lower limit
        {0, kPadLU, 0, {}},   // kept held: nothing more
        {kPadLD, 0, 1, {0}}, {kPadLD, 0, 2, {0}}, {kPadLD, 0, 2, {7}}, {kPadLU, 0, 1, {0}},
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        Step(steps[i].pressed, steps[i].held);
        EXPECT_EQ(arrows.value, steps[i].value);
        EXPECT_EQ(TakeSounds(), steps[i].sounds);
    }

    // Without a limit sound a push plays nothing; with the input switch off nothing moves.
    arrows.limitSound = CScrollArrows::kNoSound;
    arrows.value = 0;
    Step(kPadLU);
    EXPECT_TRUE(TakeSounds().empty());
    arrows.inputEnabled = 0;
    Step(kPadLD);
    EXPECT_EQ(arrows.value, 0);
    EXPECT_TRUE(TakeSounds().empty());
}

}  // namespace
