#include "ui/widgets/menu_draw_helpers.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/memory_pools.h"
#include "engine/core/dx9_graphics_device.h"
#include "tests/support/ui_fixture.h"
#include "tools/content/sample_ui.h"
#include "tools/content/texture_set_layout_writer.h"
#include "draw2d/command_buffer_2d.h"
#include "draw2d/sprite_drawing.h"
#include "draw2d/texture_set.h"
#include "draw2d/texture_set_format.h"
#include "draw2d/text/text_style.h"
#include "game/data/param_database.h"
#include "ui/ui_system.h"

namespace {

using SQuad = CUiFixture::SQuad;

// Design-space edges of a quad on the 1920 x 1080 back buffer.
struct SEdges {
    float x0, y0, x1, y1;
};
SEdges Design(const SQuad& quad) {
    return {(quad.corners[0].x + 0.5f) / 1.5f, (quad.corners[0].y + 0.5f) / 1.5f, (quad.corners[3].x + 0.5f) / 1.5f,
            (quad.corners[3].y + 0.5f) / 1.5f};
}

class MenuDrawHelpersTest : public CUiFixture {
protected:
    void SetUp() override {
        CUiFixture::SetUp();
        if (HasFatalFailure()) return;
        UiClock = 0.0f;
        UiDimmedThisFrame = 0;
    }
    void TearDown() override {
        UiClock = 0.0f;
        UiDimmedThisFrame = 0;
        CUiFixture::TearDown();
    }

    // Sample atlas entry n in texture pixels: 32 x 28 cells, 16 to a row.
    static float EntryX(int n) { return static_cast<float>(n % 16 * 32); }
    static float EntryY(int n) { return static_cast<float>(n / 16 * 28); }
};

TEST_F(MenuDrawHelpersTest, APanelIsANineSliceOfItsEntryInsetOffTheDesignWidth) {
    StartFiles();
    LoadFontAndAtlas();
    struct SCase {
        std::int32_t style;
        int entry;
        float corner;
    };
    for (const SCase& c : {SCase{0, 99, 48.0f}, SCase{5, 100, 16.0f}}) {
        SCOPED_TRACE(c.style);
        DrawPanel(100, 60, 400, 200, nullptr, 5, c.style);
        const std::vector<SQuad> quads = Quads(Finish());
        ASSERT_EQ(quads.size(), 9u);
        const SEdges topLeft = Design(quads[0]);
        EXPECT_FLOAT_EQ(topLeft.x0, 100.0f);
        EXPECT_FLOAT_EQ(topLeft.y0, 60.0f);
        EXPECT_FLOAT_EQ(topLeft.x1, 100.0f + c.corner);
        EXPECT_FLOAT_EQ(topLeft.y1, 60.0f + c.corner);
        // The back buffer is 1920 wide: the source starts one pixel in.
        EXPECT_FLOAT_EQ(quads[0].corners[0].u, (EntryX(c.entry) + 1.0f) / 512.0f);
        EXPECT_FLOAT_EQ(quads[0].corners[0].v, EntryY(c.entry) / 512.0f);
        const SEdges bottomRight = Design(quads[8]);
        EXPECT_FLOAT_EQ(bottomRight.x1, 500.0f);
        EXPECT_FLOAT_EQ(bottomRight.y1, 260.0f);
    }
}

TEST_F(MenuDrawHelpersTest, AShortThumbIs32LongAndStillReachesTheBottom) {
    StartFiles();
    LoadFontAndAtlas();
    // 5 of 100 rows, the last page shown.
    DrawScrollBar(1200, 100, 320, 95, 5, 100, nullptr, 5);
    std::vector<SQuad> quads = Quads(Finish());
    ASSERT_EQ(quads.size(), 18u);
    const float thumbTop = Design(quads[9]).y0;
    const float thumbBottom = Design(quads[17]).y1;
    EXPECT_FLOAT_EQ(thumbBottom - thumbTop, 32.0f);
    EXPECT_NEAR(thumbBottom, 420.0f, 1.0f);
    // A long thumb sits at its share; no rows, no thumb.
    DrawScrollBar(1200, 100, 320, 50, 50, 100, nullptr, 5);
    DrawScrollBar(1200, 100, 320, 0, 0, 0, nullptr, 5);
    quads = Quads(Finish());
    ASSERT_EQ(quads.size(), 27u);
    EXPECT_FLOAT_EQ(Design(quads[9]).y0, 260.0f);
    EXPECT_FLOAT_EQ(Design(quads[17]).y1, 260.0f + 161.0f);
}

TEST_F(MenuDrawHelpersTest, TheFullScreenDimHappensOncePerFrame) {
    const std::uint32_t dim = 0x80000000u;
    for (int direct = 0; direct < 2; ++direct) {
        SCOPED_TRACE(direct);
        DrawFullScreenBackdrop(&dim, 1, direct);
        DrawFullScreenBackdrop(&dim, 1, direct);
        EXPECT_EQ(UiDimmedThisFrame, 1);
        std::vector<SQuad> quads = Quads(Finish());
        ASSERT_EQ(quads.size(), 1u);
        EXPECT_FLOAT_EQ(quads[0].corners[3].x + 0.5f, 1920.0f);
        EXPECT_FLOAT_EQ(quads[0].corners[3].y + 0.5f, 1080.0f);
        EXPECT_EQ(quads[0].corners[0].color >> 24, 0x80u);
        // The next frame (the UI update clears the flag) dims again; without oncePerFrame it always does.
        UiDimmedThisFrame = 0;
        DrawFullScreenBackdrop(&dim, 1, direct);
        DrawFullScreenBackdrop(&dim, 0, direct);
        EXPECT_EQ(Quads(Finish()).size(), 2u);
        UiDimmedThisFrame = 0;
    }
}

// What was queued before a pulsing window is drawn first, then the window, then its highlight pass.
TEST_F(MenuDrawHelpersTest, AHighlightPassFlushesWhatCameBeforeIt) {
    StartFiles();
    LoadFontAndAtlas();
    DrawSprite(GetUiAtlas().texture, {0, 0, 10, 10}, {0, 0, 8, 8}, nullptr, 5, 0, 1);
    DrawFramedWindow(200, 100, 400, 300, nullptr, 5, 4);
    const d3d9::CFrameLog& frame = Finish();
    const std::vector<SQuad> quads = Quads(frame);
    ASSERT_EQ(quads.size(), 19u);
    EXPECT_FLOAT_EQ(Design(quads[0]).x1, 10.0f);
    // The normal pass at the full rectangle, then the same parts once more at the pulse's alpha: at clock 0
    // that is 0.4 of 255.
    EXPECT_FLOAT_EQ(Design(quads[1]).x0, 200.0f);
    EXPECT_FLOAT_EQ(Design(quads[10]).x0, 200.0f);
    EXPECT_EQ(quads[10].corners[0].color >> 24, 102u);
    EXPECT_LT(quads[0].draw, quads[1].draw);
    EXPECT_LT(quads[9].draw, quads[10].draw);
}

TEST_F(MenuDrawHelpersTest, ATooSmallAtlasDrawsNothingAndNeverFails) {
    content::ArchiveContent entries;
    entries[kUiAtlasTextureBase + 1] = {content::BuildTextureSetLayout(content::SampleLayoutEntries(10, 28), true)};
    StartFiles(entries);
    LoadFontAndAtlas();
    const std::uint32_t white = 0xFFFFFFFFu;
    DrawPanel(0, 0, 200, 200, &white, 5, 0);
    DrawFramedWindow(0, 0, 200, 200, &white, 5, 4);
    DrawStyledPanel(0, 0, 200, 200, &white, 5, 1, 2);
    DrawScrollBar(0, 0, 200, 0, 1, 3, &white, 5);
    DrawSeparatorBar(&white, 5);
    DrawLabelPlate(0, 0, 200, &white, 5);
    DrawStretchedPlate(0, 0, 200, &white, 5);
    DrawCursorHighlight(5, 255, 0, 82, 0, 0, 1.0f);
    DrawPageTab(1, 0, 0, &white, 5);
    DrawTiledStrip(0, 0, 100, &white, 5, 0);
    DrawPanelStrip(0, 0, 0.5f);
    EXPECT_TRUE(Quads(Finish()).empty());
}

// The pair's message text is not in the tables here: formats 1 and 2 draw the plate of an empty text, any
// other format nothing at all. The empty text's plate is 52 wide: only its two caps show.
TEST_F(MenuDrawHelpersTest, NumberPairsDrawOnlyForFormatsOneAndTwo) {
    StartFiles();
    LoadFontAndAtlas();
    struct SCase {
        std::int32_t format;
        std::size_t quads;
    };
    for (const SCase& c : {SCase{1, 2}, SCase{2, 2}, SCase{0, 0}, SCase{3, 0}}) {
        DrawNumberPair(100, 100, 3, 12, c.format, nullptr, 5, 1);
        EXPECT_EQ(Quads(Finish()).size(), c.quads) << c.format;
    }
}

// A balloon's text shrinks until it fits its width.
TEST_F(MenuDrawHelpersTest, ABalloonShrinksItsTextToFit) {
    StartFiles();
    LoadFontAndAtlas();
    DrawTextBalloon(100, 100, "ABCDEFGHIJ", nullptr, 5, 0, 1000);
    std::vector<SQuad> quads = Quads(Finish());
    ASSERT_EQ(quads.size(), 10u);
    const float wide = Design(quads[9]).x1 - Design(quads[0]).x0;
    DrawTextBalloon(100, 100, "ABCDEFGHIJ", nullptr, 5, 0, 60);
    quads = Quads(Finish());
    ASSERT_EQ(quads.size(), 10u);
    EXPECT_LT(Design(quads[9]).x1 - Design(quads[0]).x0, wide);
    EXPECT_FLOAT_EQ(Design(quads[0]).x0, 120.0f);
}

TEST_F(MenuDrawHelpersTest, TheDirect2DStateFollowsItsBits) {
    struct SCase {
        std::uint32_t flags;
        d3d9::DWORD blend, colourWrites, depthWrite, depthFunc;
    };
    // Colour writes: red, green, blue with bit 2, alpha with bit 3. Depth: less-or-equal (4) or always (8).
    const SCase cases[] = {{0x3F, 1, 0xF, 1, 4}, {0x10, 0, 0x0, 1, 8}, {0x0F, 1, 0xF, 0, 8}, {0x04, 0, 0x7, 0, 8}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.flags);
        Set2DRenderState(c.flags);
        const std::pair<d3d9::D3DRENDERSTATETYPE, d3d9::DWORD> states[] = {
            {d3d9::D3DRS_ALPHABLENDENABLE, c.blend}, {d3d9::D3DRS_COLORWRITEENABLE, c.colourWrites},
            {d3d9::D3DRS_ZWRITEENABLE, c.depthWrite}, {d3d9::D3DRS_ZFUNC, c.depthFunc},
            {d3d9::D3DRS_ALPHATESTENABLE, 0}, {d3d9::D3DRS_ZENABLE, 1}};
        for (const auto& [state, expected] : states) {
            d3d9::DWORD value = 0;
            device->GetD3DDevice()->GetRenderState(state, &value);
            EXPECT_EQ(value, expected) << state;
        }
    }
}

TEST_F(MenuDrawHelpersTest, VariantIdsByCharacter) {
    struct SCase {
        std::int32_t character, variant, id;
    };
    const SCase cases[] = {{0, 0, 3203},  {36, 2, 3457}, {37, 1, 3204}, {45, 0, 3259},
                           {46, 3, 3318}, {47, 5, 22333}, {-1, 0, 22333}};
    for (const SCase& c : cases) EXPECT_EQ(GetCharacterVariantId(c.character, c.variant), c.id) << c.character;
}

TEST_F(MenuDrawHelpersTest, ThePulseHoldsThenDips) {
    struct SCase {
        float clock;
        std::int32_t alpha;
    };
    const SCase cases[] = {{0.0f, 255}, {1.59f, 255}, {1.61f, 244}, {0.8f, 127}};
    for (const SCase& c : cases) {
        UiClock = c.clock;
        EXPECT_NEAR(GetPulseAlpha(), c.alpha, 1) << c.clock;
    }
}

TEST_F(MenuDrawHelpersTest, PresetsAreSetAgainOnEveryCall) {
    CTextDrawParams* label = GetLabelTextParams();
    label->colorIndex = 0;
    EXPECT_EQ(GetLabelTextParams()->colorIndex, 53);
    EXPECT_EQ(GetLabelTextParams()->effect, 3);
    EXPECT_EQ(GetRowTextParams(1)->applyMask, 0x6E);
    EXPECT_EQ(GetRowTextParams(0)->applyMask, 0x64);
    EXPECT_EQ(GetRowTextParams(0)->colorIndex, 16);
    EXPECT_EQ(GetListTextParams(1)->color2Index, 101);
    EXPECT_EQ(GetListTextParams(0)->maxWidth, 240);
    EXPECT_NE(GetCaptionTextParams(), GetCaptionTextParams2());
    EXPECT_EQ(GetSmallTextParams()->glyphWidth, 24);
}

// The caption preset is the defaults with an eight-way outline in colours 26 and 27 and their apply bits; a
// caller's other changes stay in the shared record.
TEST_F(MenuDrawHelpersTest, CaptionPresetIsTheDefaultsWithItsOutlineColours) {
    CTextDrawParams expected;
    InitTextDrawParams(&expected);
    expected.effect = CTextStyle::kEffectOutline8;
    expected.colorIndex = 26;
    expected.color2Index = 27;
    expected.applyMask = 0x2 | 0x4 | 0x8;
    CTextDrawParams* caption = GetCaptionTextParams();
    EXPECT_EQ(std::memcmp(caption, &expected, sizeof(expected)), 0);
    caption->effect = 0;
    caption->maxWidth = 360;
    caption->applyMask |= CTextStyle::kApplyAlpha;
    caption = GetCaptionTextParams();
    EXPECT_EQ(caption->effect, 3);
    EXPECT_EQ(caption->maxWidth, 360);
    EXPECT_EQ(caption->applyMask, 0x1E);
    caption->maxWidth = -1;
    caption->applyMask = expected.applyMask;
}

}  // namespace

namespace {

// A player's tag is its own atlas entry stretched over 64 x 32 in the colour given; only players 0 and 1
// have one.
TEST_F(MenuDrawHelpersTest, PlayerTagsAreTheirEntryAt64By32) {
    StartFiles();
    LoadFontAndAtlas();
    const std::uint32_t grey = 0xFF787878u;
    DrawPlayerTag(0, 400, 200, nullptr);
    DrawPlayerTag(1, 500, 300, &grey);
    DrawPlayerTag(2, 600, 300, nullptr);
    DrawPlayerTag(-1, 600, 300, nullptr);
    const std::vector<SQuad> quads = Quads(Finish());
    ASSERT_EQ(quads.size(), 2u);
    for (int player = 0; player < 2; ++player) {
        SCOPED_TRACE(player);
        const SEdges edges = Design(quads[player]);
        EXPECT_FLOAT_EQ(edges.x0, 400.0f + 100.0f * player);
        EXPECT_FLOAT_EQ(edges.y0, 200.0f + 100.0f * player);
        EXPECT_FLOAT_EQ(edges.x1 - edges.x0, 64.0f);
        EXPECT_FLOAT_EQ(edges.y1 - edges.y0, 32.0f);
        EXPECT_FLOAT_EQ(quads[player].corners[0].v, EntryY(kPlayerTagFirstEntry + player) / 512.0f);
    }
    EXPECT_EQ(quads[0].corners[0].color, 0xFFFFFFFFu);
    EXPECT_NE(quads[1].corners[0].color, quads[0].corners[0].color);
}

// A family's number is drawn from its digit sheet: the menus' family takes the atlas sheet's cells (a tenth
// of the entry each) at its spacing of 20, right-aligned; the number sprite family draws nothing while that
// set is absent.
TEST_F(MenuDrawHelpersTest, FamilyDigitsComeFromTheirSheet) {
    StartFiles();
    LoadFontAndAtlas();
    constexpr int kSheet = 123;
    constexpr float kCell = 3.0f;  // 32 / 10, truncated
    ASSERT_EQ(UiFrameSet, nullptr);
    DrawFamilyIcon(42, 3, 300, 100, 255, kNumberSpriteDigitFamily, nullptr, 1.0f, 5);
    EXPECT_TRUE(Quads(Finish()).empty());

    DrawFamilyIcon(42, 3, 300, 100, 128, kMenuDigitFamily, nullptr, 1.0f, 5);
    const std::vector<SQuad> quads = Quads(Finish());
    ASSERT_EQ(quads.size(), 2u);
    const float digits[] = {4.0f, 2.0f};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(Design(quads[i]).x0, 320.0f + 20.0f * i, 1.0f);
        EXPECT_FLOAT_EQ(quads[i].corners[0].u, (EntryX(kSheet) + digits[i] * kCell) / 512.0f);
        EXPECT_EQ(quads[i].corners[0].color >> 24, 128u);
    }
}

// Off screen 55 the page tab stands at (602, 104); there is no screen manager here.
TEST_F(MenuDrawHelpersTest, TheScreenPageTabStandsAtItsPlaceOffScreen55) {
    StartFiles();
    LoadFontAndAtlas();
    DrawScreenPageTab(1);
    const std::vector<SQuad> quads = Quads(Finish());
    ASSERT_EQ(quads.size(), 1u);
    const SEdges edges = Design(quads[0]);
    EXPECT_FLOAT_EQ(edges.x0, 602.0f);
    EXPECT_FLOAT_EQ(edges.y0, 104.0f);
    EXPECT_FLOAT_EQ(edges.x1 - edges.x0, 64.0f);
    EXPECT_FLOAT_EQ(edges.y1 - edges.y0, 32.0f);
}

// An icon that is not loaded leaves its black square at the alpha; an entry row outside the table draws
// nothing, and without a stage frame driver the screen texture draws nothing either.
TEST_F(MenuDrawHelpersTest, ACharacterIconWithoutItsPictureIsItsBlackSquare) {
    StartOverSampleTables();
    ASSERT_FALSE(HasFatalFailure());
    DrawCharacterIcon(0, 300, 200, 0.5f, 5);
    DrawCharacterIcon(-1, 300, 200, 1.0f, 5);
    DrawCharacterIcon(100000, 300, 200, 1.0f, 5);
    DrawScreenTexture(0.5f);
    const std::vector<SQuad> quads = Quads(Finish());
    ReleaseParamDatabase();
    ASSERT_EQ(quads.size(), 1u);
    const SEdges edges = Design(quads[0]);
    EXPECT_FLOAT_EQ(edges.x0, 300.0f);
    EXPECT_FLOAT_EQ(edges.y0, 200.0f);
    EXPECT_FLOAT_EQ(edges.x1 - edges.x0, 64.0f);
    EXPECT_EQ(quads[0].corners[0].color, 0x7F000000u);
}

}  // namespace
