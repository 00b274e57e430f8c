/*
 * Checks the screen title bar: its creation, the sliding band, the two icons and the flashing
 * emblem. A test gets a bar from Make, which starts the file system first, then opens it, moves it
 * on with Step and draws it. Finish and Quads return the drawn quads, which are told apart by
 * their texture, either from the bar's sheet or from an icon source. The bar, the icon strips and
 * UiTitleIconSet are shared state that TearDown resets after each test.
 */
#include "ui/widgets/title_bar.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "engine/core/dx9_tex_context.h"
#include "engine/core/dx9_texture.h"
#include "engine/core/memory_allocator.h"
#include "tests/support/ui_fixture.h"
#include "tools/content/texture_writer.h"
#include "draw2d/texture_set.h"
#include "ui/resources/icon_strip_format.h"
#include "ui/resources/icon_strip_set.h"
#include "ui/widgets/title_bar_format.h"

namespace {

// One texture of 2^log2Width x 2^log2Height pixels.
std::vector<std::uint8_t> StripFile(std::uint32_t log2Width, std::uint32_t log2Height) {
    content::STextureImage image;
    image.log2Width = log2Width;
    image.log2Height = log2Height;
    // The data size is worked out from the image, so both dimensions have to be set before this.
    // The uniform fill is enough, since the tests look at texture coordinates and not at texels.
    image.levelData.assign(content::TextureLevelDataSize(image), 0x40);
    return content::WriteTextureFile("0600", {image});
}

using SQuad = CUiFixture::SQuad;
using W = CMenuWindow;

// Design-space edges of an unrotated quad on the 1920 x 1080 back buffer.
struct SEdges {
    float x0, y0, x1, y1;
};
SEdges Design(const SQuad& quad) {
    // Corners 0 and 3 are diagonally opposite, so two of them give all four edges. Adding 0.5
    // undoes the half-pixel shift of Direct3D 9, and 1.5 is 1920 / 1280, the back buffer's scale
    // over the design space.
    return {(quad.corners[0].x + 0.5f) / 1.5f, (quad.corners[0].y + 0.5f) / 1.5f,
            (quad.corners[3].x + 0.5f) / 1.5f, (quad.corners[3].y + 0.5f) / 1.5f};
}

std::uint32_t Alpha(const SQuad& quad) {
    // The colour is ARGB with alpha in the top byte. Corner 0 stands for the whole quad.
    return quad.corners[0].color >> 24;
}

class TitleBarTest : public CUiFixture {
protected:
    void TearDown() override {
        // Tests that never loaded a strip or set the title icon set pass through here too.
        // UiTitleIconSet is a global pointer that the close test aims at set B, so it is cleared
        // or the next test would start with it.
        DestroyScreenTitleBar();
        GetIconStripSet().ReleaseAll();
        UiTitleIconSet = nullptr;
        CUiFixture::TearDown();
    }

    CScreenTitleBar* Make(const content::ArchiveContent& entries = {}) {
        StartFiles(entries);
        CScreenTitleBar* bar = CreateScreenTitleBar();
        // An ASSERT macro needs a function returning void, so a failure is only recorded here and
        // the callers check the pointer again before using it.
        EXPECT_NE(bar, nullptr);
        return bar;
    }

    static void Step(CScreenTitleBar* bar, int frames) {
        // One step of 1.0 is a frame of 1/60 s. The tests use 61 steps to get past the 1-s
        // opening, one more than its 60 frames.
        for (int i = 0; i < frames; ++i) bar->Update(1.0f);
    }

    // The quads drawn from one texture of the sheet.
    static std::vector<SQuad> FromSheet(const std::vector<SQuad>& quads, const CScreenTitleBar* bar,
                                        int index) {
        std::vector<SQuad> found;
        // Reads the texture pointer through the bar's loaded sheet, so the bar must exist and the
        // index must lie within the sheet. The quads found keep their drawing order.
        const d3d9::IDirect3DBaseTexture9* texture =
            bar->sheet->GetRecord(static_cast<std::uint32_t>(index))->texture;
        std::copy_if(quads.begin(), quads.end(), std::back_inserter(found),
                     [&](const SQuad& quad) { return quad.texture == texture; });
        return found;
    }
};

TEST_F(TitleBarTest, CreateLoadsTheSheetKeepsOneBarAndFailsWithoutTheSheet) {
    const std::int32_t poolBefore = GetPool(13)->BytesInUse();
    CScreenTitleBar* bar = Make();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(GetScreenTitleBar(), bar);
    ASSERT_NE(bar->sheet, nullptr);
    EXPECT_EQ(bar->sheet->GetRecordCount(), static_cast<std::uint32_t>(kTitleBarSheetTextureCount));
    EXPECT_EQ(bar->flags & (W::kFlagEnabled | W::kFlagVisible), 0u);
    EXPECT_EQ(bar->band, 1);
    EXPECT_EQ(bar->iconA.type, CScreenTitleBar::kIconNone);
    EXPECT_EQ(bar->iconB.index, -1);
    EXPECT_EQ(bar->iconA.destination.x, 127);
    EXPECT_EQ(bar->iconA.destination.y, 40);
    EXPECT_EQ(bar->iconB.destination.y, 96);
    // A second bar is not made; the first stays.
    EXPECT_EQ(CreateScreenTitleBar(), nullptr);
    EXPECT_EQ(GetScreenTitleBar(), bar);
    DestroyScreenTitleBar();
    EXPECT_EQ(GetScreenTitleBar(), nullptr);
    EXPECT_EQ(GetPool(13)->BytesInUse(), poolBefore);
    // The first archive's read manager has to go before StartFiles sets up another archive for the
    // failing case.
    ReleaseFileReadManager();

    content::ArchiveContent noSheet;
    // The sheet's id is given an entry with no content, so loading fails. The create must then
    // leave no bar registered and give back the pool memory it took.
    noSheet[kTitleBarSheetFileId] = {{}};
    StartFiles(noSheet);
    EXPECT_EQ(CreateScreenTitleBar(), nullptr);
    EXPECT_EQ(GetScreenTitleBar(), nullptr);
    EXPECT_EQ(GetPool(13)->BytesInUse(), poolBefore);
}

TEST_F(TitleBarTest, TheBandSlidesInFromMinus60AndFadesFrom64To255) {
    CScreenTitleBar* bar = Make();
    ASSERT_NE(bar, nullptr);
    bar->Open();
    // The mask keeps the low five bits, where the state flags compared here lie, so other flags
    // cannot upset the comparison.
    EXPECT_EQ(bar->flags & 0x1F, W::kFlagEnabled | W::kFlagVisible | W::kFlagOpening);
    EXPECT_FLOAT_EQ(bar->timers[0].remaining, W::kSlowFadeSeconds);
    struct SCase {
        int frames;  // stepped before this draw
        float offset;
        std::uint32_t alpha;
    };
    // Progress over [1/30 s, 0.2 s] of the 1-s opening: nothing before it, then 64 up to 255.
    const SCase cases[] = {{0, -60.0f, 0}, {4, -48.0f, 102}, {4, -24.0f, 178}, {6, 0.0f, 255}};
    // Frames add up to 0, 4, 8 and 14. After 4 frames, 0.0667 s, the progress is (0.0667 - 0.0333)
    // / 0.1667 = 0.2, giving an offset of -60 * 0.8 = -48 and an alpha of 64 + 191 * 0.2 = 102.
    // After 14 frames the range is past and the band rests. At frame 0 the quad is still drawn,
    // with alpha 0 and not 64.
    for (const SCase& c : cases) {
        Step(bar, c.frames);
        bar->Draw(5);
        const std::vector<SQuad> band = FromSheet(Quads(Finish()), bar, kTitleBarBandTexture);
        ASSERT_EQ(band.size(), 1u) << c.frames;
        const SEdges edges = Design(band[0]);
        EXPECT_NEAR(edges.x0, 119.0f + c.offset, 0.5f) << c.offset;
        EXPECT_NEAR(edges.y0, -4.0f + c.offset, 0.5f) << c.offset;
        EXPECT_NEAR(edges.x1, 1319.0f + c.offset, 0.5f) << c.offset;
        EXPECT_NEAR(static_cast<float>(Alpha(band[0])), static_cast<float>(c.alpha), 1.0f) << c.offset;
    }
    // Once open, opening again keeps the fade where it is and only shows the band.
    bar->band = 0;
    // Only 14 of the 60 opening frames have passed, so a restarted fade would show as a larger
    // remaining time.
    const float remaining = bar->timers[0].remaining;
    bar->Open();
    EXPECT_EQ(bar->band, 1);
    EXPECT_FLOAT_EQ(bar->timers[0].remaining, remaining);
    // A hidden band draws nothing of its own.
    bar->band = 0;
    bar->Draw(5);
    EXPECT_TRUE(FromSheet(Quads(Finish()), bar, kTitleBarBandTexture).empty());
}

TEST_F(TitleBarTest, CloseForgetsBothIconsAndSlidesOut) {
    CScreenTitleBar* bar = Make();
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(GetUiSetB().Load());
    // Icons of type kIconTitleSet are drawn from the set this pointer names, so it is set before
    // the bar draws them.
    UiTitleIconSet = &GetUiSetB();
    const d3d9::IDirect3DBaseTexture9* iconTexture = D3DTextureOf(GetUiSetB().texture);
    // Closing a closed bar does nothing.
    EXPECT_EQ(bar->Close(), 0);
    bar->Open();
    Step(bar, 61);
    EXPECT_EQ(bar->flags & W::kFlagIdle, W::kFlagIdle);
    // The fields are type, index, destination and source. Both sources are 32 x 64 in a 64 x 64
    // destination, so fitting and filling give different widths.
    bar->iconA = {CScreenTitleBar::kIconTitleSet, 0, {127, 40, 64, 64}, {0, 0, 32, 64}};
    bar->iconB = {CScreenTitleBar::kIconTitleSet, 1, {127, 96, 64, 64}, {32, 0, 32, 64}};
    bar->Draw(5);
    std::vector<SQuad> icons;
    for (const SQuad& quad : Quads(Finish())) {
        if (quad.texture == iconTexture) icons.push_back(quad);
    }
    ASSERT_EQ(icons.size(), 2u);
    // Icon A is fitted into its rectangle; icon B, from the title set, fills it.
    const SEdges a = Design(icons[0]);
    // Fitting keeps the 32 x 64 shape and centres it: 127 + (64 - 32) / 2 = 143, and 143 + 32 =
    // 175. Icon B is stretched instead, from 127 to 127 + 64 = 191.
    EXPECT_NEAR(a.x0, 143.0f, 0.5f);
    EXPECT_NEAR(a.x1, 175.0f, 0.5f);
    EXPECT_NEAR(a.y0, 40.0f, 0.5f);
    const SEdges b = Design(icons[1]);
    EXPECT_NEAR(b.x0, 127.0f, 0.5f);
    EXPECT_NEAR(b.x1, 191.0f, 0.5f);

    EXPECT_EQ(bar->Close(), 1);
    // Close takes the enabled flag away at once, while the closing flag stays up for the slide.
    // The icons are reset in the same call, so they vanish before the band does.
    EXPECT_EQ(bar->flags & (W::kFlagEnabled | W::kFlagClosing), W::kFlagClosing);
    EXPECT_EQ(bar->iconA.type, CScreenTitleBar::kIconNone);
    EXPECT_EQ(bar->iconA.index, -1);
    EXPECT_EQ(bar->iconA.destination.width, 0);
    EXPECT_EQ(bar->iconB.index, -1);
    EXPECT_EQ(bar->iconB.destination.height, 0);
    // Half way through the 0.2-s slide: 40 pixels up and left, half faded.
    Step(bar, 6);
    bar->Draw(5);
    const std::vector<SQuad> quads = Quads(Finish());
    EXPECT_TRUE(
        std::none_of(quads.begin(), quads.end(), [&](const SQuad& q) { return q.texture == iconTexture; }));
    const std::vector<SQuad> band = FromSheet(quads, bar, kTitleBarBandTexture);
    ASSERT_EQ(band.size(), 1u);
    // This is not the opening run backwards: half of its 60 pixels would be 30, and half of its
    // fade from 64 to 255 would be about 159, not 127.
    EXPECT_NEAR(Design(band[0]).x0, 119.0f - 40.0f, 0.5f);
    EXPECT_NEAR(static_cast<float>(Alpha(band[0])), 127.0f, 1.0f);
    // The next opening shows no icons until a screen sets them again.
    Step(bar, 60);
    bar->Open();
    Step(bar, 61);
    bar->Draw(5);
    const std::vector<SQuad> reopened = Quads(Finish());
    EXPECT_TRUE(std::none_of(reopened.begin(), reopened.end(),
                             [&](const SQuad& q) { return q.texture == iconTexture; }));
}

TEST_F(TitleBarTest, StripIconsDrawFromTheStripOfTheirFamily) {
    // Strip 0 of the second family (64-pixel rows, 128 high) and of the third (48-pixel rows, 512 high).
    CScreenTitleBar* bar = Make(
        {{kSecondFamilyStripFiles[0], {StripFile(6, 7)}}, {kThirdFamilyStripFiles[0], {StripFile(5, 9)}}});
    ASSERT_NE(bar, nullptr);
    CIconStripSet& strips = GetIconStripSet();
    ASSERT_EQ(strips.LoadLanguageUiTextures(0), 1);
    bar->Open();
    Step(bar, 61);
    bar->Draw(5);
    // The bar at rest without icons gives the quad count that the last check compares with. No
    // step is taken after this, so only the icon can change the count.
    const std::size_t withoutIcons = Quads(Finish()).size();
    struct SCase {
        std::int32_t type;
        std::int32_t index;
        const zuno::CDX9TexContext* strip;
        S2DBox source;
        float v0, v1;
    };
    // The v range is the icon's row over the strip's height. Icon 1 of the second family starts at
    // 1 * 64 of 128 rows and ends at the bottom. Icon 5 of the third starts at 5 * 48 = 240 of 512
    // and ends at 288.
    const SCase cases[] = {
        {CScreenTitleBar::kIconStripB, 1, strips.GetSecondStrip(0), strips.GetIconRectB(1), 64 / 128.0f,
         1.0f},
        {CScreenTitleBar::kIconStrip, 5, strips.GetThirdStrip(0), strips.GetIconRect(5), 240 / 512.0f,
         288 / 512.0f},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.type);
        ASSERT_NE(c.strip, nullptr);
        bar->iconA = {
            c.type, c.index, {127, 40, 64, 64}, {c.source.x, c.source.y, c.source.width, c.source.height}};
        bar->Draw(5);
        std::vector<SQuad> icons;
        for (const SQuad& quad : Quads(Finish())) {
            if (quad.texture == D3DTextureOf(c.strip)) icons.push_back(quad);
        }
        ASSERT_EQ(icons.size(), 1u);
        EXPECT_FLOAT_EQ(icons[0].corners[0].v, c.v0);
        EXPECT_FLOAT_EQ(icons[0].corners[3].v, c.v1);
        EXPECT_NEAR(Design(icons[0]).y0, 40.0f, 0.5f);
    }
    // Second-family icon 8 lies in strip 6, which has no file: nothing is drawn for it.
    bar->iconA = {CScreenTitleBar::kIconStripB, 8, {127, 40, 64, 64}, {0, 0, 64, 64}};
    bar->Draw(5);
    // An equal count shows that the icon is left out while the rest of the bar is still drawn.
    EXPECT_EQ(Quads(Finish()).size(), withoutIcons);
}

TEST_F(TitleBarTest, TheEmblemOverlayFlashesAtTheStartOfEachIdleCycle) {
    CScreenTitleBar* bar = Make();
    ASSERT_NE(bar, nullptr);
    bar->Open();
    Step(bar, 61);
    ASSERT_TRUE(bar->IsElementRunning(2));
    struct SCase {
        float remaining;
        int overlay;
    };
    // The remaining time counts down, so 1.99 comes first in the cycle. Textures 5 to 8 follow
    // each other within its first tenth of a second, and texture 3 is the one shown later, as at
    // 1.2.
    const SCase cases[] = {{1.99f, 5}, {1.96f, 6}, {1.93f, 7}, {1.91f, 8}, {1.2f, 3}};
    for (const SCase& c : cases) {
        // Writing the timer directly puts the cycle at an exact moment, which whole frames of 1/60
        // s could not hit.
        bar->timers[2].remaining = c.remaining;
        bar->Draw(5);
        const std::vector<SQuad> quads = Quads(Finish());
        for (int index = kTitleBarEmblemOverlayTexture; index < kTitleBarSheetTextureCount; ++index) {
            // The glow's index falls among the overlays but it is not one of them, so it is left
            // out. Of the others, just the expected one may appear, and once.
            if (index == kTitleBarGlowTexture) continue;
            EXPECT_EQ(FromSheet(quads, bar, index).size(), index == c.overlay ? 1u : 0u)
                << c.remaining << " texture " << index;
        }
    }
}

}  // namespace
