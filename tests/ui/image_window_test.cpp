/*
 * Draws button widgets, image panels and cards through the UI fixture and checks the resulting
 * quads for texture, source area, position and alpha. The set-up of each suite provides the files
 * and textures; a test then fills in a widget's public fields, calls OnDraw or DrawScaled, and
 * collects the output with Quads(Finish()). Widget positions are in design units and come out 1.5
 * times as large, shifted by half a pixel, which is why the checks add 0.5 to a corner or divide
 * by 1.5. Cards are also stepped through time with Update, and the glow's cycle arithmetic is
 * checked without drawing.
 */
#include "ui/image_window.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/ui_fixture.h"
#include "tools/content/sample_ui.h"
#include "tools/content/texture_writer.h"
#include "draw2d/texture_set.h"
#include "ui/resources/icon_strip_format.h"
#include "ui/resources/icon_strip_set.h"

namespace {

using SQuad = CUiFixture::SQuad;

// First-family strip 4, which holds the icon buttons' icons 53 and 54: 64 pixels wide, 48-pixel rows, 128
// high.
std::vector<std::uint8_t> IconButtonStrip() {
    content::STextureImage image;
    // Sizes are given as powers of two: 2^6 = 64 wide and 2^7 = 128 high. Two 48-pixel rows use 96
    // of that height. Both must be set before the level data is sized from them.
    image.log2Width = 6;
    image.log2Height = 7;
    image.levelData.assign(content::TextureLevelDataSize(image), 0x40);
    return content::WriteTextureFile("0600", {image});
}

class ButtonWidgetTest : public CUiFixture {
protected:
    void SetUp() override {
        CUiFixture::SetUp();
        // A fatal assertion in the base SetUp merely returns from that function, so without this
        // check the set-up would go on with a fixture that isn't ready.
        if (HasFatalFailure()) return;
        // This makes the strip's file available but doesn't load the strip, so the icon test can
        // first try a button whose icon is absent.
        StartFiles({{kFirstFamilyStripFiles[4], {IconButtonStrip()}}});
        LoadFontAndAtlas();
    }
    void TearDown() override {
        // The strip set outlives the test object, so a strip loaded by one test would still be
        // there for the next. It is emptied while the base fixture is still up.
        GetIconStripSet().ReleaseAll();
        CUiFixture::TearDown();
    }

    // Texture units of sample atlas entry n: 32 x 28 cells, 16 to a row of the 512-pixel texture.
    static void ExpectSourceIsEntry(const SQuad& quad, int n) {
        // Entry 98, for example, is in column 98 % 16 = 2 and row 98 / 16 = 6, so its cell starts
        // at pixel (64, 168). Corner 0 is the top left of the quad and corner 3 the bottom right.
        const float x = static_cast<float>(n % 16 * 32), y = static_cast<float>(n / 16 * 28);
        EXPECT_FLOAT_EQ(quad.corners[0].u, x / 512.0f) << n;
        EXPECT_FLOAT_EQ(quad.corners[0].v, y / 512.0f) << n;
        EXPECT_FLOAT_EQ(quad.corners[3].u, (x + 32.0f) / 512.0f) << n;
        EXPECT_FLOAT_EQ(quad.corners[3].v, (y + 28.0f) / 512.0f) << n;
    }
};

TEST_F(ButtonWidgetTest, EachStyleDrawsItsImageAndSelectedItsHighlight) {
    struct SCase {
        std::int32_t style;
        int image;
        int highlight;
    };
    // Style, then the atlas entries of the plain image and of its highlight.
    const SCase cases[] = {{0, 98, 97}, {1, 94, 93}, {2, 96, 95}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.style);
        CImageWindow owner;
        CButtonWidget button(c.style);
        owner.x = 100;
        owner.y = 40;
        owner.AttachChild(&button);
        button.x = 20;
        button.y = 10;
        // Acts on opacity here, not on size: the image keeps its 32 units, 48 pixels on screen,
        // while its alpha falls to 127. The highlight takes its alpha from highlightAlpha instead
        // and stays at 255.
        button.scale = 0.5f;
        button.highlightAlpha = 1.0f;
        const SWindowRect rect = button.GetImageRect();
        EXPECT_EQ(rect.width, 32);
        EXPECT_EQ(rect.height, 28);

        button.OnDraw(5);
        std::vector<SQuad> quads = Quads(Finish());
        ASSERT_EQ(quads.size(), 1u);
        ExpectSourceIsEntry(quads[0], c.image);
        // At (120, 50) in design space, 1.5 times on the 1920-wide back buffer, at half opacity.
        EXPECT_FLOAT_EQ(quads[0].corners[0].x + 0.5f, 180.0f);
        EXPECT_FLOAT_EQ(quads[0].corners[0].y + 0.5f, 75.0f);
        EXPECT_FLOAT_EQ(quads[0].corners[3].x + 0.5f, 228.0f);
        EXPECT_EQ(quads[0].corners[0].color >> 24, 127u);

        button.selected = 1;
        button.OnDraw(5);
        button.DrawScaled(2.0f, 1.0f, 5);
        quads = Quads(Finish());
        // The image and its highlight come from OnDraw, and DrawScaled adds a highlight alone. The
        // quad of the first draw was already collected above and isn't counted again.
        ASSERT_EQ(quads.size(), 3u);
        ExpectSourceIsEntry(quads[1], c.highlight);
        EXPECT_EQ(quads[1].corners[0].color >> 24, 255u);
        EXPECT_FLOAT_EQ(quads[1].corners[0].x, quads[0].corners[0].x);
        // Twice the size about the same centre.
        ExpectSourceIsEntry(quads[2], c.highlight);
        // The highlight is 48 pixels wide, so doubling it adds 24 on each side: 180 to 228 becomes
        // 156 to 252.
        EXPECT_FLOAT_EQ(quads[2].corners[0].x + 0.5f, 180.0f - 24.0f);
        EXPECT_FLOAT_EQ(quads[2].corners[3].x + 0.5f, 228.0f + 24.0f);
        // Both objects live on the stack and the button, declared last, is destroyed first.
        // Detaching it beforehand keeps the owner from being left with a child that no longer
        // exists.
        button.Detach();
    }
}

TEST_F(ButtonWidgetTest, IconButtonsShowTheirIconFromTheStrips) {
    CIconStripSet& strips = GetIconStripSet();
    // Before the strip that holds icons 53 and 54 is loaded there is nothing to show.
    CButtonWidget early(CButtonWidget::kStyleIcon53);
    // Selected, so that the highlight is tried as well as the plain image.
    early.selected = 1;
    EXPECT_EQ(early.GetImageRect().width, 0);
    early.OnDraw(5);
    early.DrawScaled(1.0f, 1.0f, 5);
    EXPECT_TRUE(Quads(Finish()).empty());

    ASSERT_EQ(strips.LoadLanguageUiTextures(4), 1);
    // Both icons are expected to use this one texture; they differ just in the rows they take from
    // it.
    const d3d9::IDirect3DBaseTexture9* strip = D3DTextureOf(strips.GetIconTextureA(53));
    ASSERT_NE(strip, nullptr);
    struct SCase {
        std::int32_t style;
        // First pixel row of the icon within the strip. Icon 54 runs from row 48 to 96, which is
        // 0.375 to 0.75 of the 128-pixel height.
        float v0;
    };
    for (const SCase c :
         {SCase{CButtonWidget::kStyleIcon53, 0.0f}, SCase{CButtonWidget::kStyleIcon54, 48.0f}}) {
        SCOPED_TRACE(c.style);
        CButtonWidget button(c.style);
        button.x = 20;
        button.y = 10;
        const SWindowRect rect = button.GetImageRect();
        EXPECT_EQ(rect.width, 64);
        EXPECT_EQ(rect.height, 48);
        // The highlight is the same icon.
        button.selected = 1;
        button.highlightAlpha = 1.0f;
        button.OnDraw(5);
        const std::vector<SQuad> quads = Quads(Finish());
        ASSERT_EQ(quads.size(), 2u);
        for (const SQuad& quad : quads) {
            EXPECT_EQ(quad.texture, strip);
            EXPECT_FLOAT_EQ(quad.corners[0].v, c.v0 / 128.0f);
            EXPECT_FLOAT_EQ(quad.corners[3].v, (c.v0 + 48.0f) / 128.0f);
            // This button has no owner, so its own x of 20 is the final position: 20 * 1.5 = 30,
            // and the 64-unit icon covers 96 pixels.
            EXPECT_FLOAT_EQ(quad.corners[0].x + 0.5f, 30.0f);
            EXPECT_FLOAT_EQ(quad.corners[3].x + 0.5f, 30.0f + 96.0f);
        }
    }
}

TEST_F(ButtonWidgetTest, StyleFiveAndHiddenButtonsDrawNothing) {
    // A style with no image: it has an empty rectangle and draws nothing, even when selected.
    CButtonWidget unknown(5);
    unknown.selected = 1;
    const SWindowRect rect = unknown.GetImageRect();
    EXPECT_EQ(rect.width, 0);
    EXPECT_EQ(rect.height, 0);
    unknown.OnDraw(5);
    unknown.DrawScaled(1.0f, 1.0f, 5);
    CButtonWidget hidden(CButtonWidget::kStyleYes);
    hidden.state = CImageWindow::kStateHidden;
    hidden.OnDraw(5);
    // An unselected button has no highlight to scale.
    CButtonWidget plain(CButtonWidget::kStyleNo);
    plain.DrawScaled(1.0f, 1.0f, 5);
    // Nothing is collected before this point, so the one check covers the draws of all three
    // buttons.
    EXPECT_TRUE(Quads(Finish()).empty());
}

}  // namespace

namespace {

class ImagePanelTest : public CUiFixture {
protected:
    void SetUp() override {
        CUiFixture::SetUp();
        if (HasFatalFailure()) return;
        StartFiles();
        LoadFontAndAtlas();
        // Two separate textures, so the texture of a drawn quad tells which variant the panel
        // chose.
        normal = MakeTexture(6, 5);
        highlighted = MakeTexture(7, 6);
    }

    // One image part with a texture per variant at (10, 20), 40 x 30.
    void SetUpPart(CImagePanel& panel) const {
        SImagePart& part = panel.parts[0];
        part.textures[0] = normal;
        part.textures[1] = highlighted;
        // Both variants get the same rectangles, which leaves the texture as the one difference
        // between them.
        for (int v = 0; v < 2; ++v) {
            part.destinations[v] = {10, 20, 40, 30};
            part.sources[v] = {0, 0, 32, 16};
        }
    }

    const zuno::CDX9TexContext* normal = nullptr;
    const zuno::CDX9TexContext* highlighted = nullptr;
};

TEST_F(ImagePanelTest, TheSelectedVariantNeedsNoHighlightBitAndNoLock) {
    struct SCase {
        std::int32_t selected;
        std::uint32_t state;
        std::uint32_t flags;
        bool highlightedVariant;
    };
    // The highlighted variant appears in the second case alone; the last two start from it and add
    // one obstacle each, a state bit and then the lock.
    const SCase cases[] = {{0, 0, 0, false},
                           {1, 0, 0, true},
                           {1, CImageWindow::kStateNoHighlight, 0, false},
                           {1, 0, CMenuWindow::kFlagLocked, false}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.selected << " " << c.state << " " << c.flags);
        CImagePanel panel;
        SetUpPart(panel);
        panel.selected = c.selected;
        panel.state = c.state;
        // Added to the flags the panel was constructed with, whereas state is replaced outright.
        panel.flags |= c.flags;
        panel.OnDraw(5);
        const std::vector<SQuad> quads = Quads(Finish());
        ASSERT_EQ(quads.size(), 1u);
        EXPECT_EQ(quads[0].texture, D3DTextureOf(c.highlightedVariant ? highlighted : normal));
    }
}

TEST_F(ImagePanelTest, ADimPanelDrawsAgainInDarkAndAHiddenOneNotAtAll) {
    CImagePanel panel;
    // Gives a part its defaults, among them opaque white colours. Part 1 gets no texture, so it
    // adds no quad to the counts below.
    InitImagePart(&panel.parts[1]);
    EXPECT_EQ(panel.parts[1].colours[2], 0xFFFFFFFFu);
    SetUpPart(panel);
    panel.x = 100;
    panel.scale = 0.5f;
    panel.state = CImageWindow::kStateDim;
    panel.OnDraw(5);
    std::vector<SQuad> quads = Quads(Finish());
    ASSERT_EQ(quads.size(), 2u);
    // At the window's position, its alpha halved by the window scale; then black at 160.
    EXPECT_FLOAT_EQ((quads[0].corners[0].x + 0.5f) / 1.5f, 110.0f);
    EXPECT_EQ(quads[0].corners[0].color >> 24, 127u);
    // The dark copy keeps its alpha of 160 although the window scale of 0.5 halves that of the
    // image.
    EXPECT_EQ(quads[1].corners[0].color, 160u << 24);
    panel.state = CImageWindow::kStateHidden;
    panel.OnDraw(5);
    EXPECT_TRUE(Quads(Finish()).empty());
}

TEST_F(ImagePanelTest, ACardInItsSelectPulseGrowsWhileFadingOut) {
    CCardPanel card;
    ASSERT_EQ(card.Create(), 1);
    card.parts[0].textures[0] = normal;
    card.parts[0].sources[0] = {0, 0, 100, 50};
    card.ShowSelected();
    // The pulse locks the card as soon as it starts, before the first update.
    EXPECT_EQ(card.flags & CMenuWindow::kFlagLocked, CMenuWindow::kFlagLocked);
    struct SStep {
        // Counted from the previous step, so the checks fall after 6, 12 and 17 updates: 0.1, 0.2
        // and about 0.283 s. The second lies midway between 0.13333 and 0.26667 s, hence half of
        // the growth from 100 to 120 and about half of the alpha.
        int updates;
        float width;
        std::uint32_t alpha;
    };
    // Updates of 1/60 s: before 0.13333 s the card is whole; at 0.2 s half way; from 0.26667 s gone.
    const SStep steps[] = {{6, 100.0f, 255}, {6, 110.0f, 127}, {5, 120.0f, 0}};
    for (const SStep& s : steps) {
        for (int i = 0; i < s.updates; ++i) card.Update(1.0f);
        SCOPED_TRACE(s.width);
        card.OnDraw(5);
        const std::vector<SQuad> quads = Quads(Finish());
        ASSERT_EQ(quads.size(), 2u);
        // The card's image is the second quad; another one is drawn beneath it.
        const SQuad& image = quads[1];
        EXPECT_NEAR((image.corners[3].x - image.corners[0].x) / 1.5f, s.width, 1.0f);
        EXPECT_NEAR(static_cast<float>(image.corners[0].color >> 24), static_cast<float>(s.alpha), 2.0f);
    }
    for (int i = 0; i < 3; ++i) card.Update(1.0f);
    // Masking with both bits and comparing with one checks two things at once: after 20 updates in
    // all the card is idle, and it is no longer closing.
    EXPECT_EQ(card.flags & (CMenuWindow::kFlagClosing | CMenuWindow::kFlagIdle), CMenuWindow::kFlagIdle);
    card.Destroy();
}

TEST_F(ImagePanelTest, AHighlightedCardRunsItsGlow) {
    CCardPanel card;
    ASSERT_EQ(card.Create(), 1);
    EXPECT_FLOAT_EQ(card.glows[0].cycle, 3.0f);
    card.selected = 1;
    card.Update(1.0f);
    EXPECT_TRUE(card.IsHighlighted());
    EXPECT_TRUE(card.glows[0].IsElementRunning(0));
    // The tolerance leaves room for one update of 1/60 s, about 0.017, having already been taken
    // off the 4 seconds.
    EXPECT_NEAR(card.timers[0].remaining, 4.0f, 0.02f);
    card.selected = 0;
    card.Update(1.0f);
    // Deselecting takes effect in the next Update, which switches the glow off.
    EXPECT_EQ(card.glows[0].flags & CMenuWindow::kFlagEnabled, 0u);
    card.Destroy();
}

TEST_F(ImagePanelTest, GlowCyclesRunThroughTheirValues) {
    struct SCase {
        float progress;
        std::int32_t triangle;
        std::uint32_t count;
        std::int32_t value;
    };
    // From 0 to 200: no cycles stays at the start; a triangle turns back at half way.
    const SCase cases[] = {{0.5f, 0, 0, 0}, {0.25f, 0, 1, 50}, {0.25f, 0, 2, 100},
                           {0.5f, 1, 1, 200}, {0.75f, 1, 1, 100}};
    for (const SCase& c : cases) {
        // The count multiplies the progress: a quarter of the way through two cycles is half of
        // one cycle, so 100 of 200. A triangle rises to 200 at 0.5 and at 0.75 is half way back
        // down, at 100 again.
        EXPECT_EQ(CGlowSprite::CycleValue(c.progress, c.triangle, c.count, 0, 200), c.value)
            << c.progress << " " << c.triangle << " " << c.count;
    }
}

}  // namespace
