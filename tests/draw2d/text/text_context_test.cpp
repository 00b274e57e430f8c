#include "draw2d/text/text_context.h"

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/ui_fixture.h"
#include "draw2d/command_buffer_2d.h"
#include "draw2d/texture_set.h"
#include "draw2d/text/font.h"
#include "draw2d/text/ui_color_table.h"
#include "engine/core/memory_allocator.h"

namespace {

using SQuad = CUiFixture::SQuad;

// The sample font and atlas loaded; design space is 1.5 times the design pixels.
class TextContextTest : public CUiFixture {
protected:
    void SetUp() override {
        CUiFixture::SetUp();
        if (HasFatalFailure()) return;
        StartFiles();
        LoadFontAndAtlas();
        context = GetDrawingTextContext();
        // A few colours to tell apart: entry i is (i, 2 i, 3 i).
        for (int i = 0; i < kUiColorCount; ++i) {
            UiColorTable[i][0] = static_cast<std::uint8_t>(i);
            UiColorTable[i][1] = static_cast<std::uint8_t>(2 * i);
            UiColorTable[i][2] = static_cast<std::uint8_t>(3 * i);
        }
        context->ResetStyle();
    }

    static std::int32_t Width(CTextContext* context, const char* text, const CTextStyle* style = nullptr) {
        std::int32_t width = 0;
        std::int32_t height = 0;
        CTextContext::MeasureText(context, text, &width, &height, style);
        return width;
    }

    static float WidthOf(const SQuad& quad) { return quad.corners[1].x - quad.corners[0].x; }

    static CTextDrawParams Params() {
        CTextDrawParams params;
        InitTextDrawParams(&params);
        return params;
    }

    CTextContext* context = nullptr;
};

TEST_F(TextContextTest, HelloDrawsFiveGlyphQuadsOfTheFont) {
    CTextDrawParams params = Params();
    DrawText(100, 200, "Hello", &params);
    const std::vector<SQuad> quads = Quads(Finish());
    ASSERT_EQ(quads.size(), 5u);
    for (const SQuad& quad : quads) EXPECT_EQ(quad.texture, D3DTextureOf(GetFont().texture));
    // 'H' is glyph 40 (17 wide), at design (100, 200) with 24 x 24 glyphs: 14 x 24 design pixels.
    EXPECT_FLOAT_EQ(quads[0].corners[0].x + 0.5f, 150.0f);
    EXPECT_FLOAT_EQ(quads[0].corners[0].y + 0.5f, 300.0f);
    EXPECT_FLOAT_EQ(WidthOf(quads[0]), 14 * 1.5f);
    EXPECT_FLOAT_EQ(quads[0].corners[2].y - quads[0].corners[0].y, 24 * 1.5f);
    // Its cell: column 8, row 2 of 28-pixel cells in the 512 x 512 atlas.
    EXPECT_FLOAT_EQ(quads[0].corners[0].u, 8 * 28 / 512.0f);
    EXPECT_FLOAT_EQ(quads[0].corners[3].u, (8 * 28 + 17) / 512.0f);
    EXPECT_FLOAT_EQ(quads[0].corners[3].v, 3 * 28 / 512.0f);
    // Colour 8 at full opacity.
    EXPECT_EQ(quads[0].corners[0].color & 0xFF000000u, 0xFF000000u);
}

TEST_F(TextContextTest, MeasuresAddGlyphWidthsAndCountLines) {
    struct SCase {
        const char* text;
        std::int32_t width;
        std::int32_t height;
        std::int32_t characters;
    };
    const SCase cases[] = {
        {"AB", 17 + 15, 24, 2},
        {"A\nBB", 30, 24 + 2 + 24, 3},
        {"A\n", 17, 26, 1},
        // Colour codes take no room; a special letter is its glyph (U+00C4, 20 wide), others the glyph width.
        {"\x1B"
         "C2A\x1BR",
         17, 24, 1},
        {"\xC3\x84\xE4\xB8\x80", 17 + 24, 24, 2},
        // Icons are at least 32 wide, and twice that when wide (U+E00B).
        {"\xEE\x80\x80\xEE\x80\x8B", 32 + 64, 24, 2},
        {"", 0, 0, 0},
    };
    for (const SCase& c : cases) {
        std::int32_t width = -1;
        std::int32_t height = -1;
        EXPECT_EQ(CTextContext::MeasureText(context, c.text, &width, &height, nullptr), c.characters)
            << c.text;
        EXPECT_EQ(width, c.width) << c.text;
        EXPECT_EQ(height, c.height) << c.text;
    }
    // Under a style, only for the call.
    CTextStyle small;
    small.glyphWidth = 14;
    small.applyMask = CTextStyle::kApplyGlyphWidth;
    EXPECT_EQ(Width(context, "AB", &small), 10 + 9);
    EXPECT_EQ(context->style.glyphWidth, 24);
}

TEST_F(TextContextTest, ATooWideTextShrinksToTheLargestWidthThatFits) {
    struct SCase {
        const char* text;
        std::int32_t maxWidth;
        float glyphWidth;  // drawn width of the first glyph, design pixels
    };
    const SCase cases[] = {
        // Ten 'A's: 170 at width 24; at 15 each is 10 wide, at 16 each 11.
        {"AAAAAAAAAA", 100, 10},
        {"AAAAAAAAAA", 170, 17},
        // A 32-pixel icon never fits 20: the requested width stays (the 'A' after it shows it).
        {"\xEE\x80\x80"
         "A",
         20, 17},
    };
    for (const SCase& c : cases) {
        CTextDrawParams params = Params();
        params.maxWidth = c.maxWidth;
        DrawText(0, 0, c.text, &params);
        const std::vector<SQuad> quads = Quads(Finish());
        ASSERT_FALSE(quads.empty()) << c.text;
        EXPECT_FLOAT_EQ(WidthOf(quads.back()), c.glyphWidth * 1.5f) << c.text;
    }
}

// What each field of the draw parameters does to the glyphs drawn, one field changed from the defaults per row.
TEST_F(TextContextTest, DrawParameterFieldsShapeTheGlyphs) {
    struct SCase {
        const char* name;
        void (*change)(CTextDrawParams&);
        const char* text;
        std::size_t quads;
        // Of the first quad, in back-buffer pixels (no design scaling), and its depth; 'A' is 20 pixels of its
        // 28-pixel cell, 'a' 16, the blank 8.
        float width;
        float height;
        std::uint32_t alpha;
        float depth;
    };
    const float queued = k2DDefaultDepth;
    const float priority5 = 5 * 0x1p-24f;
    const SCase cases[] = {
        {"defaults", [](CTextDrawParams&) {}, "A", 1, 20 * 24 / 28, 24, 255, queued},
        {"no width limit never shrinks", [](CTextDrawParams&) {}, "AAAAAAAAAAAAAAAAAAAA", 20, 17, 24, 255, queued},
        {"width 0 without wrap shrinks to 1", [](CTextDrawParams& p) { p.maxWidth = 0; }, "AB", 2, 0, 24, 255,
         queued},
        {"glyph size", [](CTextDrawParams& p) { p.glyphWidth = p.glyphHeight = 28; }, "A", 1, 20, 28, 255, queued},
        {"alpha in range", [](CTextDrawParams& p) { p.alpha = 60; }, "A", 1, 17, 24, 60, queued},
        {"alpha out of range is opaque", [](CTextDrawParams& p) { p.alpha = 300; }, "A", 1, 17, 24, 255, queued},
        {"depth flag, one line", [](CTextDrawParams& p) { p.useDepth = 1; }, "A", 1, 17, 24, 255, priority5},
        {"depth flag, wrapped at the default depth",
         [](CTextDrawParams& p) {
             p.useDepth = 1;
             p.wrap = 1;
             p.maxWidth = 100;
         },
         "A", 1, 17, 24, 255, priority5},
        {"depth flag, wrapped at its depth",
         [](CTextDrawParams& p) {
             p.useDepth = 1;
             p.wrap = 1;
             p.maxWidth = 100;
             p.depth = 0.25f;
         },
         "A", 1, 17, 24, 255, 0.25f},
        {"centred lines stop at an empty one", [](CTextDrawParams& p) { p.align = 3; }, "A\n\nB", 1, 17, 24, 255,
         queued},
        {"centred lines", [](CTextDrawParams& p) { p.align = 3; }, "A\nB", 2, 17, 24, 255, queued},
        {"a leading newline draws nothing when centred", [](CTextDrawParams& p) { p.align = 3; }, "\nA", 0, 0, 0,
         0, 0},
        {"two lines fitted into one", [](CTextDrawParams& p) {
             p.maxWidth = 60;
             p.maxLines = 1;
         },
         "aaaa aaaa", 9, 16 * 13 / 28, 24, 255, queued},
    };
    for (const SCase& c : cases) {
        CTextDrawParams params = Params();
        params.designScale = 0;
        c.change(params);
        DrawText(0, 0, c.text, &params);
        const std::vector<SQuad> quads = Quads(Finish());
        ASSERT_EQ(quads.size(), c.quads) << c.name;
        if (quads.empty()) continue;
        EXPECT_FLOAT_EQ(WidthOf(quads[0]), c.width) << c.name;
        EXPECT_FLOAT_EQ(quads[0].corners[2].y - quads[0].corners[0].y, c.height) << c.name;
        EXPECT_EQ(quads[0].corners[0].color >> 24, c.alpha) << c.name;
        EXPECT_FLOAT_EQ(quads[0].corners[0].z, c.depth) << c.name;
    }
    // The defaults queue on layer 9: after what layer 3 holds, before layer 12. Glyphs 'A' to 'C' sit in
    // columns 1 to 3 of the font atlas.
    CTextDrawParams late = Params();
    late.layer = 12;
    DrawText(0, 0, "C", &late);
    CTextDrawParams plain = Params();
    DrawText(0, 0, "A", &plain);
    CTextDrawParams early = Params();
    early.layer = 3;
    DrawText(0, 0, "B", &early);
    const std::vector<SQuad> quads = Quads(Finish());
    ASSERT_EQ(quads.size(), 3u);
    EXPECT_FLOAT_EQ(quads[0].corners[0].u, 2 * 28 / 512.0f);
    EXPECT_FLOAT_EQ(quads[1].corners[0].u, 1 * 28 / 512.0f);
    EXPECT_FLOAT_EQ(quads[2].corners[0].u, 3 * 28 / 512.0f);
}

TEST_F(TextContextTest, WrapsBreakAfterBlanksAndRefuseWordsWiderThanTheLine) {
    struct SCase {
        const char* text;
        std::int32_t width;
        std::int32_t lines;
        const char* wrapped;
    };
    // At width 24 'a' and 'b' advance 13, the blank and '!' 6, '-' 9, '(' 8.
    const SCase cases[] = {
        {"aaa bbb", 60, 2, "aaa \nbbb"},
        {"aaa bbb", 200, 1, "aaa bbb"},
        {"aa-bb aa", 60, 2, "aa-\nbb aa"},
        // No break before a closing mark, nor after an opening bracket.
        {"aa !bb", 60, 0, "aa !bb"},
        {"(-bbbb", 60, 0, "(-bbbb"},
        // A word wider than the line answers 0 and loses nothing; the lines after it still wrap.
        {"aaaaaaaa", 100, 0, "aaaaaaaa"},
        {"aaaaaaaa bbb ccc", 60, 0, "aaaaaaaa \nbbb \nccc"},
        {"a\n\nb", 20, 3, "a\n\nb"},
        {"a\n", 20, 1, "a\n"},
        {"aaa\x1B"
         "C1 bbb",
         70, 2,
         "aaa\x1B"
         "C1 \nbbb"},
        // A negative width never breaks.
        {"aaa bbb", -1, 1, "aaa bbb"},
        {"", 100, 0, ""},
    };
    for (const SCase& c : cases) {
        char out[kWrapTextLimit];
        EXPECT_EQ(CTextContext::WrapText(context, out, c.text, c.width, nullptr), c.lines) << c.text;
        EXPECT_STREQ(out, c.wrapped) << c.text;
    }
}

TEST_F(TextContextTest, WrappedTextsStayWithin1600Bytes) {
    char out[kWrapTextLimit];
    const std::string fits(kWrapTextLimit - 1, 'a');
    EXPECT_EQ(CTextContext::WrapText(context, out, fits.c_str(), -1, nullptr), 1);
    EXPECT_EQ(std::strlen(out), fits.size());
    const std::string over(kWrapTextLimit, 'a');
    EXPECT_EQ(CTextContext::WrapText(context, out, over.c_str(), -1, nullptr), 0);
    EXPECT_LT(std::strlen(out), static_cast<std::size_t>(kWrapTextLimit));
    // Inserted newlines count too; a cut never splits a character.
    std::string words;
    while (words.size() < kWrapTextLimit - 2) words += "\xC3\x84 ";
    words.resize(kWrapTextLimit - 1);
    EXPECT_EQ(CTextContext::WrapText(context, out, words.c_str(), 30, nullptr), 0);
    const std::size_t length = std::strlen(out);
    EXPECT_LT(length, static_cast<std::size_t>(kWrapTextLimit));
    EXPECT_NE(static_cast<unsigned char>(out[length - 1]), 0xC3u);
}

TEST_F(TextContextTest, FittingFindsTheLargestWidthForTheLines) {
    CTextStyle style;
    style.glyphWidth = 24;
    char out[kWrapTextLimit];
    // Three lines within 100 at widths 24 and 23; at 22 "bbbb cccc" (54 + 44) fits the second line.
    EXPECT_EQ(FitTextLines(out, "aaaa bbbb cccc", 2, 100, &style), 22);
    EXPECT_EQ(style.glyphWidth, 22);
    EXPECT_NE(style.applyMask & CTextStyle::kApplyGlyphWidth, 0);
    style.glyphWidth = 24;
    EXPECT_EQ(FitTextLines(out, "aaaa\nbbbb\ncccc", 2, 150, &style), 0);
    EXPECT_EQ(context->style.glyphWidth, 24);
}

TEST_F(TextContextTest, OutlinesDrawTheirPassesInTheSecondColour) {
    struct SCase {
        std::int32_t effect;
        std::size_t quadsPerGlyph;
    };
    for (const SCase c : {SCase{0, 1}, SCase{1, 2}, SCase{2, 5}, SCase{3, 9}}) {
        CTextDrawParams params = Params();
        params.effect = c.effect;
        DrawText(0, 0, "AB", &params);
        EXPECT_EQ(Quads(Finish()).size(), 2 * c.quadsPerGlyph) << c.effect;
    }
    // A drop shadow takes the context's current second colour, an outline the one of the parameters.
    context->SetColor2Index(40);
    for (const auto& [effect, color] : {std::pair{1, 40}, std::pair{3, 12}}) {
        CTextDrawParams params = Params();
        params.effect = effect;
        params.color2Index = 12;
        DrawText(0, 0, "A", &params);
        const std::vector<SQuad> quads = Quads(Finish());
        ASSERT_GE(quads.size(), 2u);
        // Red of colour table entry i is i, before the gamma table; 12 -> 0, 40 -> 4.
        EXPECT_EQ((quads[0].corners[0].color >> 16) & 0xFF, color == 40 ? 4u : 0u) << effect;
        // Offsets: the shadow (2, 2), the first outline pass (0, 1).
        EXPECT_FLOAT_EQ(quads[0].corners[0].x - quads.back().corners[0].x, effect == 1 ? 3.0f : 0.0f);
    }
    EXPECT_EQ(context->style.color2Index, 40);
}

// A colour setter rebuilds its colour from the table with the context's alpha, and only for a new index.
TEST_F(TextContextTest, ColourSettersRebuildOnlyForANewIndex) {
    context->SetAlpha(128);
    context->colorDirty = 0;
    context->color2Dirty = 0;
    EXPECT_EQ(context->SetColorIndex(8), 8);
    EXPECT_EQ(context->colorDirty, 0);
    EXPECT_EQ(context->SetColorIndex(40), 8);
    EXPECT_EQ(context->colorDirty, 1);
    // Entry 40 is (40, 80, 120) as R, G, B, A bytes.
    EXPECT_EQ(context->color[0], 0x80785028u);
    EXPECT_EQ(context->color[3], context->color[0]);
    EXPECT_EQ(context->SetColor2Index(8), 8);
    EXPECT_EQ(context->color2Dirty, 0);
    EXPECT_EQ(context->SetColor2Index(3), 8);
    EXPECT_EQ(context->color2Dirty, 1);
    EXPECT_EQ(context->color2[0], 0x80090603u);
    EXPECT_EQ(context->SetColor2Index(3), 3);
}

TEST_F(TextContextTest, DrawTextLeavesTheContextAsItFoundIt) {
    context->SetColorIndex(30);
    context->style.glyphWidth = 18;
    CTextStyle before;
    context->SaveStyle(&before);
    CTextDrawParams params = Params();
    params.effect = 3;
    params.color2Index = 5;
    params.alpha = 60;
    params.wrap = 1;
    params.maxWidth = 100;
    params.maxLines = 2;
    params.useDepth = 1;
    DrawText(0, 0, "words to wrap and fit", &params);
    CTextStyle after;
    context->SaveStyle(&after);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof(before)), 0);
    EXPECT_EQ(context->immediate, 0);
    EXPECT_EQ(context->saved, 0);
}

TEST_F(TextContextTest, ColourCodesTintLettersButNotWhiteIcons) {
    CTextDrawParams params = Params();
    params.colorIndex = 50;
    // ESC C 2 is entry 18, ESC C 5 the text's own colour; U+E000 stays white, U+E015 takes the colour.
    DrawText(0, 0,
             "\x1B"
             "C2A\xEE\x80\x80\xEE\x80\x95\x1B"
             "C5A\x1BR",
             &params);
    const std::vector<SQuad> quads = Quads(Finish());
    ASSERT_EQ(quads.size(), 4u);
    const auto red = [](const SQuad& quad) { return (quad.corners[0].color >> 16) & 0xFF; };
    // Reds 18 and 50 before the gamma table: 0 and 7.
    EXPECT_EQ(red(quads[0]), 0u);
    EXPECT_EQ(quads[1].corners[0].color, 0xFFFFFFFFu);
    EXPECT_EQ(quads[1].texture, D3DTextureOf(GetUiAtlas().texture));
    EXPECT_EQ(red(quads[2]), 0u);
    EXPECT_EQ(red(quads[3]), 7u);
}

TEST_F(TextContextTest, IconsOfAtLeast32PixelsSitCentredOnTheLine) {
    CTextDrawParams params = Params();
    params.designScale = 0;
    DrawText(0, 100, "\xEE\x80\x80\xEE\x80\x8B\xEE\x80\x95", &params);
    const std::vector<SQuad> quads = Quads(Finish());
    ASSERT_EQ(quads.size(), 3u);
    // 32 x 32 four pixels above the 24-pixel line; the wide one twice as wide; U+E015 the glyph size.
    EXPECT_FLOAT_EQ(quads[0].corners[0].y + 0.5f, 96.0f);
    EXPECT_FLOAT_EQ(WidthOf(quads[0]), 32.0f);
    EXPECT_FLOAT_EQ(WidthOf(quads[1]), 64.0f);
    EXPECT_FLOAT_EQ(quads[2].corners[0].x + 0.5f, 96.0f);
    EXPECT_FLOAT_EQ(quads[2].corners[2].y - quads[2].corners[0].y, 24.0f);
}

TEST_F(TextContextTest, WrappedLinesAlignWithinTheMaximumWidth) {
    struct SCase {
        std::int32_t align;
        float lastLineX;
    };
    // Lines "aaaa ", "aaaa " and "bb" (26 wide) in a 60-wide box; the blanks are glyphs too.
    for (const SCase c : {SCase{0, 0}, SCase{1, 0}, SCase{2, 34}, SCase{3, 17}}) {
        CTextDrawParams params = Params();
        params.designScale = 0;
        params.wrap = 1;
        params.maxWidth = 60;
        params.align = c.align;
        DrawText(0, 0, "aaaa aaaa bb", &params);
        const std::vector<SQuad> quads = Quads(Finish());
        ASSERT_EQ(quads.size(), 12u) << c.align;
        EXPECT_FLOAT_EQ(quads[10].corners[0].x + 0.5f, c.lastLineX) << c.align;
        // Two glyph heights and line spacings down.
        EXPECT_FLOAT_EQ(quads[10].corners[0].y + 0.5f, 52.0f) << c.align;
    }
}

// A wrapped text drawn every frame lays its lines out in the context's slots, kept from one draw to the next:
// drawing it again takes no memory, and only a text of more lines than they hold grows them.
TEST_F(TextContextTest, WrappedTextsReuseTheContextsLineSlots) {
    CTextDrawParams params = Params();
    params.designScale = 0;
    params.wrap = 1;
    params.maxWidth = 60;
    DrawText(0, 0, "aaaa aaaa bb", &params);
    Finish();
    const char* slots = context->lineSlots.get();
    ASSERT_NE(slots, nullptr);
    const std::int32_t count = context->lineSlotCount;
    EXPECT_GE(count, 3);
    const std::uint64_t made = zuno::CMemoryAllocator::CountAllocationsMade();
    for (int frame = 0; frame < 3; ++frame) {
        DrawText(0, 0, "aaaa aaaa bb", &params);
        EXPECT_EQ(Quads(Finish()).size(), 12u);
    }
    EXPECT_EQ(context->lineSlots.get(), slots);
    EXPECT_EQ(zuno::CMemoryAllocator::CountAllocationsMade(), made) << "the line block is not taken again";
    // One line more than the slots hold: they grow to it, and every line is drawn.
    std::string longer;
    for (std::int32_t line = 0; line <= count; ++line) longer += line == 0 ? "aaaa" : " aaaa";
    DrawText(0, 0, longer.c_str(), &params);
    EXPECT_EQ(Quads(Finish()).size(), longer.size());
    EXPECT_GE(context->lineSlotCount, count + 1);
}

TEST_F(TextContextTest, LinesSplitIntoSlotsKeepTheirColour) {
    std::vector<char> slots(3 * kTextLineSlotBytes);
    EXPECT_EQ(SplitTextLines("\x1B"
                             "C2red\nstill\x1BR\nplain\nmore",
                             slots.data(), 3),
              3);
    EXPECT_STREQ(slots.data(),
                 "\x1B"
                 "C2red");
    EXPECT_STREQ(slots.data() + kTextLineSlotBytes,
                 "\x1B"
                 "C2still\x1BR");
    // The last slot takes the rest without its newlines.
    EXPECT_STREQ(slots.data() + 2 * kTextLineSlotBytes, "plainmore");
    // A line of 512 bytes or more is cut at a character boundary.
    std::string longLine;
    while (longLine.size() < 600) longLine += "\xC3\x84";
    EXPECT_EQ(SplitTextLines((longLine + "\nb").c_str(), slots.data(), 2), 2);
    EXPECT_EQ(std::strlen(slots.data()), 510u);
    EXPECT_STREQ(slots.data() + kTextLineSlotBytes, "b");

    char joined[32];
    JoinTextLines(joined, "one\ntwo \nthree\n four");
    EXPECT_STREQ(joined, "one two three four");
}

TEST_F(TextContextTest, SingleBytesAdvanceByTheirGlyphs) {
    EXPECT_EQ(CharWidth(context, 'A'), 17);
    EXPECT_EQ(CharWidth(context, 0xC3), 24);
    EXPECT_EQ(CharWidth(context, 0x01), 8 * 24 / 28);
    context->style.fullWidth = 1;
    EXPECT_EQ(CharWidth(context, 'A'), 24);
    // In full-width mode ASCII draws nothing; only the blank advances.
    CTextDrawParams params = Params();
    params.fullWidth = 1;
    DrawText(0, 0, "A B\xC3\x84", &params);
    const std::vector<SQuad> quads = Quads(Finish());
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_FLOAT_EQ(quads[0].corners[0].x + 0.5f, 24 * 1.5f);
    context->style.fullWidth = 0;

    // "07", "23" and " 0": two glyphs each, the blank one too.
    DrawTwoDigitNumber(0, 0, 7, 0, 1, nullptr, 9);
    DrawTwoDigitNumber(0, 0, 123, 0, 0, nullptr, 9);
    DrawTwoDigitNumber(0, 0, -4, 0, 0, nullptr, 9);
    const std::vector<SQuad> digits = Quads(Finish());
    ASSERT_EQ(digits.size(), 6u);
    EXPECT_EQ(digits[0].corners[0].u, digits[5].corners[0].u);
}

// The drawing thread and a loader thread each have a context: the loader measures with its own state while
// the main thread draws with another.
TEST_F(TextContextTest, AWorkerFormatsOnItsOwnContextWhileTheMainThreadDraws) {
    std::atomic<bool> stop{false};
    std::atomic<int> wrongMeasures{0};
    CTextContext* workerContext = nullptr;
    std::thread worker([&] {
        workerContext = GetThreadTextContext();
        workerContext->style.glyphWidth = 14;
        while (!stop.load()) {
            char out[kWrapTextLimit];
            if (Width(workerContext, "AB") != 10 + 9) ++wrongMeasures;
            if (CTextContext::WrapText(workerContext, out, "aaaa aaaa", 60, nullptr) != 2) ++wrongMeasures;
        }
    });
    for (int i = 0; i < 50; ++i) {
        CTextDrawParams params = Params();
        params.glyphWidth = 20;
        DrawText(0, 0, "AB", &params);
        EXPECT_EQ(Width(context, "AB"), 17 + 15);
    }
    stop = true;
    worker.join();
    EXPECT_NE(workerContext, context);
    EXPECT_EQ(wrongMeasures.load(), 0);
    EXPECT_EQ(Quads(Finish()).size(), 100u);
}

}  // namespace
