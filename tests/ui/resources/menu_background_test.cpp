/*
 * Checks the menu background: a backdrop picture seen through a crop that moves, drifting banners
 * and four corner ornaments. SetMode chooses the target crop and starts elements or fades them
 * out, Update advances the timers and positions, and Draw emits the backdrop first, then the
 * banners, then the corners. Banner choices come from the global RandomState, so the tests seed it
 * and replay the same draws. The background object is shared, and tests write its fields directly,
 * so TearDown puts them back.
 */
#include "ui/resources/menu_background.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "engine/core/dx9_tex_context.h"
#include "engine/core/dx9_texture.h"
#include "tests/support/ui_fixture.h"
#include "tools/content/sample_menu_background.h"
#include "draw2d/sprite_drawing.h"

namespace {

using SRect = CMenuBackground::SRect;
using SElement = CMenuBackground::SElement;

// Crops are in backdrop texture pixels. Both are 16:9, 1664 x 936 and 384 x 216, and both are
// centred on (856, 480), so the zoom goes straight in without stretching the picture.
constexpr SRect kFullCrop = {24, 12, 1688, 948};
constexpr SRect kZoomedCrop = {664, 372, 1048, 588};
// The sample picture's backdrop texture is 2048 x 1024.
constexpr float kBackdropWidth = 2048.0f;
constexpr float kBackdropHeight = 1024.0f;

// The game's generator as documented: x = x * 1103515245 + 12345, each draw the state shifted right by 16.
class CDraws {
public:
    explicit CDraws(std::uint32_t seed) : state(seed) {}
    std::uint32_t Next() {
        // Unsigned arithmetic wraps at 32 bits, as the generator needs, and the shift leaves 0 to
        // 65535. A seed of 1 gives the state 1103527590 and the draw 16838.
        state = state * 1103515245u + 12345u;
        return state >> 16;
    }

private:
    std::uint32_t state;
};

// Quads are in back-buffer pixels: the 1280 x 720 design space is drawn 1.5 times larger.
void ExpectBox(const CUiFixture::SQuad& quad, float x0, float y0, float x1, float y1, const char* what) {
    EXPECT_NEAR(quad.corners[0].x + 0.5f, x0 * 1.5f, 0.01f) << what;
    EXPECT_NEAR(quad.corners[0].y + 0.5f, y0 * 1.5f, 0.01f) << what;
    EXPECT_NEAR(quad.corners[3].x + 0.5f, x1 * 1.5f, 0.01f) << what;
    EXPECT_NEAR(quad.corners[3].y + 0.5f, y1 * 1.5f, 0.01f) << what;
}

void ExpectCrop(const CUiFixture::SQuad& quad, const SRect& crop, const char* what) {
    // The backdrop fills the screen whatever the crop; just the texture coordinates change. For
    // the full crop they start at 24 / 2048 and 12 / 1024, both 0.01171875.
    ExpectBox(quad, 0, 0, 1280, 720, what);
    EXPECT_NEAR(quad.corners[0].u, crop.left / kBackdropWidth, 1e-5f) << what;
    EXPECT_NEAR(quad.corners[0].v, crop.top / kBackdropHeight, 1e-5f) << what;
    EXPECT_NEAR(quad.corners[3].u, crop.right / kBackdropWidth, 1e-5f) << what;
    EXPECT_NEAR(quad.corners[3].v, crop.bottom / kBackdropHeight, 1e-5f) << what;
}

std::uint32_t AlphaOf(const CUiFixture::SQuad& quad) {
    return quad.corners[0].color >> 24;
}

bool SameRect(const SRect& a, const SRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

class MenuBackgroundTest : public CUiFixture {
protected:
    void TearDown() override {
        // Release comes first, then the fields that tests write by hand, so the next test starts
        // with a visible backdrop, no elements and empty crops.
        background.Release();
        background.backdropVisible = 1;
        background.ResetElements();
        background.from = background.to = {};
        CUiFixture::TearDown();
    }

    // Loads the sample picture and shows mode 1 from a known generator state.
    void StartInModeOne(std::uint32_t seed) {
        StartFiles({{content::kSampleMenuBackgroundFileId, {content::BuildSampleMenuBackground()}}});
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(background.Load(), 1);
        ASSERT_NE(background.image, nullptr);
        // The seed goes in after Load and right before SetMode, so the first number SetMode draws
        // is the first one after the seed.
        RandomState = seed;
        background.SetMode(1);
    }

    d3d9::IDirect3DBaseTexture9* Texture(std::uint32_t index) const {
        return background.image->GetRecord(index)->texture;
    }

    std::vector<SQuad> DrawFrame() {
        background.Draw();
        return Quads(Finish());
    }

    CMenuBackground& background = GetMenuBackground();
};

TEST_F(MenuBackgroundTest, TheFirstModeShowsFourBannersAndTheCornersAtOnceWithoutAPan) {
    StartInModeOne(777);
    CDraws draws(777);
    // Each banner takes three draws in a fixed order: kind, x, y. Another order or an extra draw
    // in SetMode would shift the values of the banners that follow.
    for (std::int32_t i = CMenuBackground::kFirstBanner; i <= CMenuBackground::kLastBanner; ++i) {
        const SElement& banner = background.elements[i];
        EXPECT_EQ(banner.active, 1) << i;
        EXPECT_EQ(banner.kind, static_cast<std::int32_t>(draws.Next() % 3 + 1)) << i;
        EXPECT_EQ(banner.x, static_cast<float>(draws.Next() % 1080)) << i;
        EXPECT_EQ(banner.y, static_cast<float>(draws.Next() % 620)) << i;
    }
    EXPECT_EQ(background.elements[CMenuBackground::kCornerFrame].active, 1);
    EXPECT_EQ(background.elements[CMenuBackground::kCornerFrame].timer, 0.0f);
    // No time left and equal crops mean that the picture stands still from the first frame.
    EXPECT_EQ(background.transitionTimer, 0.0f);
    EXPECT_TRUE(SameRect(background.from, kFullCrop));
    EXPECT_TRUE(SameRect(background.to, kFullCrop));
    EXPECT_EQ(background.spawn, 1);

    const std::vector<SQuad> quads = DrawFrame();
    // One backdrop, four banners and four corners.
    ASSERT_EQ(quads.size(), 9u);
    EXPECT_EQ(quads[0].texture, Texture(0));
    ExpectCrop(quads[0], kFullCrop, "the whole picture");
    EXPECT_EQ(quads[0].corners[0].color, 0xFFFFFFFFu);
    // Kinds 1 to 3 are 1024 x 240, 544 x 240 and 512 x 172, drawn at their truncated positions.
    const float widths[4] = {0, 1024, 544, 512};
    const float heights[4] = {0, 240, 240, 172};
    for (std::size_t i = 1; i <= 4; ++i) {
        const SElement& banner = background.elements[i];
        EXPECT_EQ(quads[i].texture, Texture(static_cast<std::uint32_t>(banner.kind))) << i;
        EXPECT_EQ(AlphaOf(quads[i]), 255u) << i;
        ExpectBox(quads[i], banner.x, banner.y, banner.x + widths[banner.kind],
                  banner.y + heights[banner.kind], "banner");
    }
    for (std::size_t i = 5; i < 9; ++i) {
        EXPECT_EQ(quads[i].texture, Texture(4)) << i;
        EXPECT_EQ(AlphaOf(quads[i]), 255u) << i;
    }
    ExpectBox(quads[5], 0, 0, 512, 304, "top-left ornament in its corner");
}

TEST_F(MenuBackgroundTest, ZoomingInMovesTheCropOverSixtyFramesAndFadesTheRestOut) {
    StartInModeOne(5);
    // Kept before the mode changes, because a fading banner moves and its starting side decides
    // the direction.
    const float bannerX = background.elements[1].x;
    background.SetMode(4);
    EXPECT_EQ(background.transitionTimer, 60.0f);
    EXPECT_EQ(background.spawn, 0);
    for (std::int32_t i = 1; i <= 5; ++i)
        EXPECT_EQ(background.elements[i].phase, CMenuBackground::kFadingOut);

    // The frames add up from case to case: 0, 30, 31, 60, 65. With t as the part still to go, an
    // edge is target + (start - target) x t, cut to a whole pixel. At 29 / 60 the left edge is 664
    // - 640 x 29 / 60 = 354.67, so 354, and the top is 372 - 360 x 29 / 60 = 198.
    const struct {
        float frames;  // stepped before the draw
        SRect crop;
        std::size_t quads;
    } cases[] = {
        {0, kFullCrop, 9},
        {30, {344, 192, 1368, 768}, 9},  // half way; banners and corners at alpha 0, still active
        {1, {354, 198, 1357, 762}, 1},   // t = 29 / 60; the rest has faded out
        {29, kZoomedCrop, 1},
        {5, kZoomedCrop, 1},
    };
    for (const auto& c : cases) {
        // The first case draws straight after SetMode, which must not move the crop by itself.
        if (c.frames > 0) {
            EXPECT_EQ(background.Update(c.frames), 1);
        }
        const std::vector<SQuad> quads = DrawFrame();
        ASSERT_EQ(quads.size(), c.quads) << c.frames;
        ExpectCrop(quads[0], c.crop, "crop");
        if (c.frames == 30) {
            EXPECT_EQ(AlphaOf(quads[1]), 0u);
            // Fading banners fly away from the screen centre at 4 pixels a frame.
            const float away = bannerX >= 640.0f ? 120.0f : -120.0f;
            EXPECT_EQ(background.elements[1].x, bannerX + away);
        }
    }
    EXPECT_EQ(background.elements[1].active, 0);
    EXPECT_EQ(background.elements[CMenuBackground::kCornerFrame].active, 0);
}

TEST_F(MenuBackgroundTest, CornersFadeBackInMovingTowardsTheScreenCorners) {
    StartInModeOne(1);
    background.SetMode(3);
    // An element is still active when its 30 frames are used up, so one more is needed to remove
    // it.
    background.Update(31.0f);
    EXPECT_EQ(background.elements[CMenuBackground::kCornerFrame].active, 0);
    background.SetMode(1);
    const SElement& corners = background.elements[CMenuBackground::kCornerFrame];
    EXPECT_EQ(corners.active, 1);
    EXPECT_EQ(corners.phase, CMenuBackground::kFadingIn);
    EXPECT_EQ(background.transitionTimer, 30.0f) << "a pan back to the whole picture";

    // With spawning off no banner can join, so the count stays at the backdrop and four corners.
    background.spawn = 0;
    background.Update(15.0f);
    std::vector<SQuad> quads = DrawFrame();
    ASSERT_EQ(quads.size(), 5u);
    // t = 15: 128 pixels out sideways and 76 up or down, alpha 127; the right-hand copies are mirrored.
    EXPECT_EQ(AlphaOf(quads[1]), 127u);
    // Half of the 30 frames leaves half the alpha, 127.5 cut to 127. The top-left box is its
    // resting place, 0 to 512 by 0 to 304, moved by (-128, -76). The bottom-right one rests at
    // 1280 to 768 by 720 to 416 and is moved by (128, 76).
    ExpectBox(quads[1], -128, -76, 384, 228, "top left");
    ExpectBox(quads[2], 1408, -76, 896, 228, "top right");
    ExpectBox(quads[4], 1408, 796, 896, 492, "bottom right");

    // 15 + 16 = 31 frames go past the end of the fade; the timer must stop at 0.
    background.Update(16.0f);
    EXPECT_EQ(corners.phase, CMenuBackground::kSteady);
    EXPECT_EQ(corners.timer, 0.0f);
    quads = DrawFrame();
    ASSERT_EQ(quads.size(), 5u);
    ExpectBox(quads[1], 0, 0, 512, 304, "top left at rest");
    EXPECT_EQ(AlphaOf(quads[1]), 255u);
}

TEST_F(MenuBackgroundTest, BannersDriftAcrossAndNewOnesStartOffTheLeftEdge) {
    StartInModeOne(3);
    background.spawn = 0;
    // The banners started by mode 1 are switched off, so the one set up next is the only one left.
    for (std::int32_t i = 2; i <= CMenuBackground::kLastBanner; ++i) background.elements[i].active = 0;
    // A banner of kind 1 is 1024 wide, so at -1024 it lies just outside the left edge.
    background.elements[1] = {1, 1, CMenuBackground::kSteady, 0.0f, -1024.0f, 100.0f};
    // It moves half a pixel a frame: 4607 frames take it to -1024 + 2303.5 = 1279.5, still on
    // screen by half a pixel. Frame 4608 brings it to 1280, where it ends. Halves are exact in a
    // float, so the position can be compared for equality.
    for (int frame = 1; frame < 4608; ++frame) ASSERT_EQ(background.Update(1.0f), 1);
    EXPECT_EQ(background.elements[1].active, 1);
    EXPECT_EQ(background.elements[1].x, 1279.5f);
    background.Update(1.0f);
    EXPECT_EQ(background.elements[1].active, 0);
    EXPECT_EQ(background.elements[1].kind, CMenuBackground::kBannerGone);
    EXPECT_EQ(DrawFrame().size(), 5u) << "the backdrop and the four corners";

    // With spawning on, idle banners start now and then, just off the left edge.
    background.spawn = 1;
    const float widths[4] = {0, 1024, 544, 512};
    int started = 0;
    for (int frame = 0; frame < 200 && started < 4; ++frame) {
        // A step of 0 lets banners start but not move, so each one seen below is still at its
        // starting place.
        background.Update(0.0f);
        // The active banners are counted afresh each frame, and the loop ends early once four are
        // running.
        started = 0;
        for (std::int32_t i = 1; i <= CMenuBackground::kLastBanner; ++i) {
            const SElement& banner = background.elements[i];
            if (banner.active == 0) continue;
            ++started;
            ASSERT_GE(banner.kind, 1);
            ASSERT_LE(banner.kind, 3);
            // Minus its own width puts the right edge at 0: kind 2 starts at -544.
            EXPECT_EQ(banner.x, -widths[banner.kind]);
            EXPECT_LT(banner.y, 620.0f);
        }
    }
    EXPECT_EQ(started, 4);
}

TEST_F(MenuBackgroundTest, TheCurrentModeAndModeZeroChangeNothing) {
    StartInModeOne(9);
    background.SetMode(3);
    // The repeated SetMode has to come in the middle of a pan, where a restart would show in the
    // timer, the crops or the elements.
    background.Update(10.0f);
    SElement elements[CMenuBackground::kElementCount];
    std::memcpy(elements, background.elements, sizeof(elements));
    const float timer = background.transitionTimer;
    // Compared at the end, so neither the repeated mode, the unknown one, mode 0 nor its Update
    // may draw a random number.
    const std::uint32_t random = RandomState;
    background.SetMode(3);
    EXPECT_EQ(std::memcmp(elements, background.elements, sizeof(elements)), 0);
    EXPECT_EQ(background.transitionTimer, timer);
    // Mode 3 aims at a 1024 x 576 crop, half way between the full and the zoomed one.
    EXPECT_TRUE(SameRect(background.to, {344, 192, 1368, 768}));
    EXPECT_TRUE(SameRect(background.from, kFullCrop));
    background.SetMode(7);
    EXPECT_EQ(background.mode, 3) << "no such mode";

    background.SetMode(0);
    // Mode 0 ends the running pan at once: both crops are the full one, with no time left.
    EXPECT_EQ(background.transitionTimer, 0.0f);
    EXPECT_TRUE(SameRect(background.from, kFullCrop));
    EXPECT_TRUE(SameRect(background.to, kFullCrop));
    // Copied again, because going to mode 0 has changed the elements; from here on an Update must
    // leave them alone.
    std::memcpy(elements, background.elements, sizeof(elements));
    EXPECT_EQ(elements[0].active, 0);
    EXPECT_EQ(background.Update(5.0f), 0);
    EXPECT_EQ(std::memcmp(elements, background.elements, sizeof(elements)), 0);
    EXPECT_EQ(RandomState, random);
    EXPECT_TRUE(DrawFrame().empty());
}

TEST_F(MenuBackgroundTest, LoadAndReleaseGoBackToModeZeroAndAHiddenBackdropIsNotDrawn) {
    StartInModeOne(11);
    background.backdropVisible = 0;
    std::vector<SQuad> quads = DrawFrame();
    // The nine quads of mode 1 less the backdrop, so the first one is now a banner.
    ASSERT_EQ(quads.size(), 8u);
    EXPECT_NE(quads[0].texture, Texture(0));

    const zuno::CDX9TexContext* image = background.image;
    // A repeated load keeps the image but still goes back to mode 0 and clears the banners.
    EXPECT_EQ(background.Load(), 1);
    EXPECT_EQ(background.image, image) << "loaded once";
    EXPECT_EQ(background.mode, 0);
    EXPECT_EQ(background.elements[1].active, 0);

    // Another mode than 0, so that the reset made by Release can be seen.
    background.SetMode(2);
    background.Release();
    EXPECT_EQ(background.IsLoaded(), 0);
    EXPECT_EQ(background.image, nullptr);
    EXPECT_EQ(background.mode, 0);
    // Written past SetMode, so that the missing image, and not mode 0, is what stops Update and
    // Draw.
    background.mode = 1;
    EXPECT_EQ(background.Update(1.0f), 0) << "not loaded";
    EXPECT_TRUE(DrawFrame().empty());
    // Put back by hand, since it was set by hand and TearDown does not write the mode itself.
    background.mode = 0;
}

TEST_F(MenuBackgroundTest, ItsOwnFlushPutsItUnderWhatIsQueuedAfter) {
    StartInModeOne(2);
    background.Draw();
    // Queued after Draw. If the background were still waiting in the queue, this sprite's lower
    // layer would put it underneath.
    DrawSprite(background.image, {0, 0, 64, 64}, {0, 0, 64, 64}, nullptr, 1, 4, 1);
    const std::vector<SQuad> quads = Quads(Finish());
    // Nine quads of the background and the one sprite, which must come last.
    ASSERT_EQ(quads.size(), 10u);
    EXPECT_EQ(quads[0].texture, Texture(0));
    ExpectBox(quads[9], 0, 0, 64, 64, "drawn last although on a lower layer");
}

}  // namespace
