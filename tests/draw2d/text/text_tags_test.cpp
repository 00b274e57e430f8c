#include "draw2d/text/text_tags.h"

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/pad_state.h"
#include "engine/core/memory_allocator.h"
#include "game/data/progress_record.h"
#include "tools/content/text_table_writer.h"

namespace {

// The tag names kept on a small heap of their own; each test starts without names.
class TextTagsTest : public ::testing::Test {
protected:
    void SetUp() override { allocator.Setup(heap.data(), static_cast<std::int64_t>(heap.size()), 8); }
    void TearDown() override { ReleaseButtonTagNames(); }

    int Read(const std::vector<std::uint8_t>& image) {
        // An exact heap copy, so that a read past the image is caught.
        std::vector<std::uint8_t> exact(image);
        return ReadButtonTagNames(&allocator, exact.data(), static_cast<std::uint32_t>(exact.size()));
    }

    std::vector<std::uint8_t> heap = std::vector<std::uint8_t>(256 << 10);
    zuno::CMemoryAllocator allocator;
};

std::string Expand(const char* source, std::size_t limit = kButtonTagLimit, int* result = nullptr) {
    char out[kButtonTagLimit];
    std::strcpy(out, "unchanged");
    const int answer = ExpandButtonTags(out, limit, source);
    if (result != nullptr) *result = answer;
    return out;
}

TEST_F(TextTagsTest, TagNameFileIsReadOnceAndItsNamesKept) {
    ASSERT_EQ(Read(content::BuildTagNameFile({"RU", "", "START"})), 1);
    EXPECT_STREQ(GetButtonTagName(0), "RU");
    EXPECT_STREQ(GetButtonTagName(1), "");
    EXPECT_STREQ(GetButtonTagName(2), "START");
    EXPECT_EQ(GetButtonTagName(3), nullptr);
    EXPECT_EQ(Read(content::BuildTagNameFile({"L1"})), 0);
    EXPECT_STREQ(GetButtonTagName(0), "RU");
    ReleaseButtonTagNames();
    EXPECT_EQ(allocator.BytesInUse(), 0);
    EXPECT_EQ(ReadButtonTagNames(nullptr, "x", 1), 0);
}

// Layout of a file of three names: version, table offset 8; at 8 the count, the entries at 12, 20 and 28
// (name offsets from 8), then the names.
TEST_F(TextTagsTest, DamagedButtonNameFilesFailLikeMissingOnes) {
    struct SCase {
        const char* name;
        void (*corrupt)(std::vector<std::uint8_t>&);
    };
    const SCase cases[] = {
        {"version 2", [](std::vector<std::uint8_t>& image) { image[0] = 2; }},
        {"header cut", [](std::vector<std::uint8_t>& image) { image.resize(6); }},
        {"table past the file", [](std::vector<std::uint8_t>& image) { image[4] = 0xFF; }},
        // T + 4 + 8N passes the file by one byte.
        {"entries past the file", [](std::vector<std::uint8_t>& image) { image.resize(8 + 4 + 8 * 3 - 1); }},
        {"name offset outside", [](std::vector<std::uint8_t>& image) { image[20] = 0xF0; }},
        {"last name unterminated", [](std::vector<std::uint8_t>& image) { image.pop_back(); }},
    };
    for (const SCase& c : cases) {
        std::vector<std::uint8_t> image = content::BuildTagNameFile({"RU", "RD", "END"});
        c.corrupt(image);
        EXPECT_EQ(Read(image), 0) << c.name;
        EXPECT_EQ(GetButtonTagName(0), nullptr) << c.name;
        EXPECT_EQ(allocator.BytesInUse(), 0) << c.name;
    }
    // The same file undamaged reads.
    EXPECT_EQ(Read(content::BuildTagNameFile({"RU", "RD", "END"})), 1);
    EXPECT_STREQ(GetButtonTagName(2), "END");
}

TEST_F(TextTagsTest, CountsAboveTheGlyphRangeAreCut) {
    std::vector<std::string> names;
    for (int i = 0; i < 200; ++i) names.push_back("N" + std::to_string(i));
    ASSERT_EQ(Read(content::BuildTagNameFile(names)), 1);
    EXPECT_STREQ(GetButtonTagName(143), "N143");
    EXPECT_EQ(GetButtonTagName(144), nullptr);
    EXPECT_EQ(Expand("[$N143][$N150]"), "\xEE\x82\x8F[$N150]");
}

TEST_F(TextTagsTest, ButtonTagsBecomeTheirGlyphs) {
    ASSERT_EQ(Read(content::BuildTagNameFile({"RU", "RD", "", "RU"})), 1);
    struct SCase {
        const char* source;
        int result;
        const char* expected;
    };
    const SCase cases[] = {
        {"Press [$RD] now", 1, "Press \xEE\x80\x81 now"},
        // Every name that matches writes its glyph.
        {"[$RU]", 1, "\xEE\x80\x80\xEE\x80\x83"},
        {"[$XYZ] [$] [x] [$rd]", 1, "[$XYZ] [$] [x] [$rd]"},
        {"ok [$RU", 0, "unchanged"},
        // An escaped bracket is a literal one and starts no tag.
        {"[[$RD] [[[$RD] [[$RU", 1, "[$RD] [\xEE\x80\x81 [$RU"},
        {"", 1, ""},
    };
    for (const SCase& c : cases) {
        int result = -1;
        EXPECT_EQ(Expand(c.source, kButtonTagLimit, &result), c.expected) << c.source;
        EXPECT_EQ(result, c.result) << c.source;
    }
}

TEST_F(TextTagsTest, ButtonExpansionRespectsItsLimits) {
    int result = -1;
    EXPECT_EQ(Expand("abc", 4, &result), "abc");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(Expand("abcd", 4, &result), "unchanged");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Expand("abc", kButtonTagLimit + 1, &result), "");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Expand(nullptr, 16, &result), "unchanged");
    EXPECT_EQ(result, 0);

    // A source may be its own destination.
    char same[32] = "ab[$XY]";
    EXPECT_EQ(ExpandButtonTags(same, kButtonTagLimit + 1, same), 0);
    EXPECT_STREQ(same, "ab[$XY]");
    EXPECT_EQ(ExpandButtonTags(same, sizeof(same), same), 1);
    EXPECT_STREQ(same, "ab[$XY]");
}

TEST(TextArgumentTagsTest, TagsPrintTheirArgumentWithTheirFormat) {
    CTagArgs args;
    args.SetNumber(0, 7);
    args.SetString(1, "Ann");
    args.SetNumber(3, -3);
    args.SetNumber(4, 1);
    struct SCase {
        const char* format;
        int result;
        const char* expected;
    };
    const SCase cases[] = {
        {"[0:%d] left", 1, "7 left"},
        {"[1:%s] has [0:%03d]%", 1, "Ann has 007%"},
        // There are four arguments: tag 4 has none.
        {"[3:%+d] [4:%d] [x] [5:%d] [1 [0]", 1, "-3 %d [x] [5:%d] [1 [0]"},
        // An absent argument, or one of the wrong kind, leaves the conversion as written.
        {"[2:%d] [0:%s] [1:%d]", 1, "%d %s %d"},
        // Text already written is never read as a format.
        {"100%s [0:%d]", 1, "100%s 7"},
        {"[0:%d", 0, ""},
    };
    for (const SCase& c : cases) {
        char out[kArgumentTagLimit];
        EXPECT_EQ(ExpandArgumentTags(out, c.format, args), c.result) << c.format;
        if (c.result == 1) {
            EXPECT_STREQ(out, c.expected) << c.format;
        }
    }
}

TEST(TextArgumentTagsTest, OutputStaysWithin512Bytes) {
    CTagArgs args;
    args.SetString(0, "x");
    char out[kArgumentTagLimit];
    std::strcpy(out, "unchanged");
    const std::string tooLong(kArgumentTagLimit + 1, 'a');
    EXPECT_EQ(ExpandArgumentTags(out, tooLong.c_str(), args), 0);
    EXPECT_STREQ(out, "unchanged");

    const std::string fits(kArgumentTagLimit - 1, 'a');
    EXPECT_EQ(ExpandArgumentTags(out, fits.c_str(), args), 1);
    EXPECT_EQ(std::strlen(out), kArgumentTagLimit - 1);
    const std::string filling(kArgumentTagLimit, 'a');
    EXPECT_EQ(ExpandArgumentTags(out, filling.c_str(), args), 0);
    EXPECT_LT(std::strlen(out), kArgumentTagLimit);
    EXPECT_EQ(ExpandArgumentTags(out, "[0:%600s]", args), 0);
    EXPECT_EQ(std::strlen(out), kArgumentTagLimit - 1);

    // In place, as the message builders use it.
    std::strcpy(out, "[0:%s]!");
    EXPECT_EQ(ExpandArgumentTags(out, out, args), 1);
    EXPECT_STREQ(out, "x!");
}


// ---- characters ------------------------------------------------------------------------------------------

TEST(Utf8Test, SequencesReadAsPackedCodes) {
    struct SCase {
        const char* text;
        std::uint32_t code;
        std::ptrdiff_t length;
    };
    const SCase cases[] = {
        {"A", 0x41, 1},
        {"\xC3\x84", 0xC384, 2},
        // A two-byte lead takes one continuation byte as it is.
        {"\xD0\x41x", 0xD041, 2},
        {"\xEE\x80\x80", 0xEE8080, 3},
        {"\xF0\x9F\x98\x80", 0xF09F9880, 4},
        // A stray continuation byte is the full-width blank.
        {"\x80" "A", 0xE38080, 1},
        // A sequence cut by the terminator is one character ending there.
        {"\xE3\x80", 0xE380, 2},
        {"\xF0", 0xF0, 1},
    };
    for (const SCase& c : cases) {
        std::uint32_t code = 0;
        EXPECT_EQ(ReadUtf8Sequence(c.text, &code) - c.text, c.length) << c.text;
        EXPECT_EQ(code, c.code) << c.text;
        char written[5] = {};
        if (c.code != 0xE38080) {
            WritePackedChar(written, code);
            EXPECT_EQ(std::string(written), std::string(c.text, static_cast<std::size_t>(c.length)));
        }
    }
    char zero[2] = {'x', 'x'};
    EXPECT_EQ(WritePackedChar(zero, 0) - zero, 1);
    EXPECT_EQ(zero[0], '\0');
}

TEST(IconGlyphTest, ClassesAndRectanglesFollowTheTables) {
    struct SCase {
        std::uint32_t code;
        bool textColor;
        bool wide;
        bool atLeast32;
        std::int32_t rect;
    };
    const SCase cases[] = {
        {0xEE8080, false, false, true, 0},    // U+E000
        {0xEE808B, false, true, true, 11},    // U+E00B
        {0xEE8095, true, false, false, 30},   // U+E015
        {0xEE818B, false, true, true, 77},    // U+E04B: from U+E047 on the rectangles run from 73
        {0xEE828C, true, false, false, 142},  // U+E08C
        {0xEE82BF, false, false, false, 145},  // U+E0BF counts as U+E08F, the last
        {0xEFA3BF, false, false, false, 145},
    };
    for (const SCase& c : cases) {
        ASSERT_TRUE(IsIconGlyph(c.code));
        const SIconClass icon = ClassifyIconGlyph(c.code);
        EXPECT_EQ(icon.takesTextColor, c.textColor) << std::hex << c.code;
        EXPECT_EQ(icon.wide, c.wide) << std::hex << c.code;
        EXPECT_EQ(icon.atLeast32, c.atLeast32) << std::hex << c.code;
        EXPECT_EQ(GetIconRectIndex(c.code), c.rect) << std::hex << c.code;
    }
    EXPECT_FALSE(IsIconGlyph(0xEE807F));
    EXPECT_FALSE(IsIconGlyph(0xEFA480));
    EXPECT_EQ(FindSpecialLetter(0xC384), 0);
    EXPECT_EQ(FindSpecialLetter(0xC2AE), 53);
    EXPECT_EQ(FindSpecialLetter(0x41), -1);
}

// ---- colour tags -----------------------------------------------------------------------------------------

TEST(ColorTagsTest, TagsBecomeColourCodes) {
    struct SCase {
        const char* text;
        std::int32_t colors[4];
        std::string expected;
    };
    const SCase cases[] = {
        {"[r]Danger[/] ok", {}, "\x1B" "C2Danger\x1BR ok"},
        // Every character of a tag acts: the second colour wins when drawn.
        {"[b][g]x", {}, "\x1B" "C1\x1B" "C4x"},
        {"[bo]x[zq]y", {}, "\x1B" "C1\x1B" "C5xy"},
        // Argument colours: 0 to 2 write one, others nothing; "f" skips an argument.
        {"[a]A[/][a]B[/]", {2, 7}, "\x1B" "C3A\x1BRB\x1BR"},
        {"[f][a]C", {0, 1}, "\x1B" "C2C"},
        // A "%s" inside a coloured span moves the arguments on when it closes.
        {"[a]%s[/][a]%d", {0, 2, 1}, "\x1B" "C1%s\x1BR\x1B" "C2%d"},
        {"100%] [x]", {}, "100%] "},
        {"[r", {}, "\x1B" "C2"},
        {"\xC3\x84[y]", {}, "\xC3\x84\x1B" "C3"},
        // A doubled bracket stays escaped for the button tags, also before a tag or another bracket.
        {"[[r]x", {}, "[[r]x"},
        {"[[[r]x[[[[", {}, "[[\x1B" "C2x[[[["},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(ConvertColorTags(c.text, c.colors[0], c.colors[1], c.colors[2], c.colors[3]), c.expected)
            << c.text;
    }
}

TEST(ColorTagsTest, ResultsStayValidForThreeCallsAndLongTextsAreRefusedOrCut) {
    const char* first = ConvertColorTags("one", 0, 0, 0, 0);
    ConvertColorTags("two", 0, 0, 0, 0);
    ConvertColorTags("three", 0, 0, 0, 0);
    const char* fourth = ConvertColorTags("four", 0, 0, 0, 0);
    EXPECT_STREQ(first, "one");
    EXPECT_STREQ(ConvertColorTags(nullptr, 0, 0, 0, 0), "");
    EXPECT_STREQ(ConvertColorTags("five", 0, 0, 0, 0), "five");
    EXPECT_STREQ(fourth, "four");

    EXPECT_STREQ(ConvertColorTags(std::string(1024, 'x').c_str(), 0, 0, 0, 0), "");
    EXPECT_EQ(std::strlen(ConvertColorTags(std::string(1023, 'x').c_str(), 0, 0, 0, 0)), 1023u);
    // Tags that grow the text are cut before the first code that does not fit whole.
    std::string growing;
    while (growing.size() + 6 < 1024) growing += "[bry]";
    const std::string result = ConvertColorTags(growing.c_str(), 0, 0, 0, 0);
    EXPECT_LT(result.size(), 1024u);
    EXPECT_EQ(result.size() % 3, 0u);
    EXPECT_EQ(result.substr(result.size() - 3, 2), "\x1B" "C");
}

// Threads other than the drawing thread have rings of their own: a loader formatting its texts does not
// overwrite the results the main thread holds.
TEST(ColorTagsTest, EachThreadFormatsIntoItsOwnRing) {
    const char* held = ConvertColorTags("[g]main", 0, 0, 0, 0);
    std::string fromWorker;
    std::thread worker([&] {
        for (int i = 0; i < 4; ++i) fromWorker = ConvertColorTags("[b]worker", 0, 0, 0, 0);
    });
    worker.join();
    EXPECT_EQ(fromWorker, "\x1B" "C1worker");
    EXPECT_STREQ(held, "\x1B" "C4main");
}

// ---- hidden names, button tags and prompts ---------------------------------------------------------------

TEST(HiddenNameTagsTest, NamesShowOrHideAtMostThreeCharacters) {
    struct SCase {
        const char* text;
        int hide;
        int result;
        const char* expected;
    };
    const SCase cases[] = {
        {"[?Ann] met [?Bob].", 0, 1, "Ann met Bob."},
        {"[?Anna] met [?Bobby].", 1, 1, "??? met ."},
        {"[?\xC3\x84" "b] [x]", 1, 1, "?? [x]"},
        {"[?Ann", 0, 0, "unchanged"},
    };
    for (const SCase& c : cases) {
        char out[kArgumentTagLimit] = "unchanged";
        EXPECT_EQ(ExpandHiddenNameTags(out, c.text, c.hide), c.result) << c.text;
        EXPECT_STREQ(out, c.expected) << c.text;
    }
    char out[kArgumentTagLimit];
    EXPECT_EQ(ExpandHiddenNameTags(out, std::string(511, 'a').c_str(), 0), 1);
    EXPECT_EQ(std::strlen(out), 511u);
    EXPECT_EQ(ExpandHiddenNameTags(out, std::string(512, 'a').c_str(), 0), 0);
    std::strcpy(out, "in [?place]");
    EXPECT_EQ(ExpandHiddenNameTags(out, out, 0), 1);
    EXPECT_STREQ(out, "in place");
}

TEST(ButtonTagTest, NamesParseToTheirBitsAndTagNamesAreRead) {
    ResetPadStates();
    struct SCase {
        const char* name;
        bool known;
        std::uint32_t bits;
    };
    const SCase cases[] = {{"SELECT", true, 1024}, {"LL", true, 0x1000000}, {"R3", true, 512},
                           {"DECIDE", true, 4},    {"CANCEL", true, 8},      {"", true, 0},
                           {"l1", false, 0},       {"XYZ", false, 0}};
    for (const SCase& c : cases) {
        std::uint32_t bits = 0xDEAD;
        EXPECT_EQ(ParseButtonTag(c.name, &bits), c.known) << c.name;
        if (c.known) {
            EXPECT_EQ(bits, c.bits) << c.name;
        }
    }
    ConfirmButtonSetting = 8;
    std::uint32_t bits = 0;
    ASSERT_TRUE(ParseButtonTag("CANCEL", &bits));
    EXPECT_EQ(bits, 4u);
    ASSERT_TRUE(ParseButtonTag("DECIDE", &bits));
    EXPECT_EQ(bits, 8u);
    ResetPadStates();

    char name[kTagNameLimit];
    const char* position = "L1]rest";
    ASSERT_TRUE(ReadTagName(&position, name));
    EXPECT_STREQ(name, "L1");
    EXPECT_STREQ(position, "rest");
    const std::string tooLong = std::string(32, 'N') + "]x";
    position = tooLong.c_str();
    ASSERT_TRUE(ReadTagName(&position, name));
    EXPECT_STREQ(name, "");
    EXPECT_STREQ(position, "x");
    position = "open";
    EXPECT_FALSE(ReadTagName(&position, name));
}

TEST(PromptTextTest, PromptsSplitIntoTextAndButtonSegments) {
    CPromptText prompt;
    ASSERT_TRUE(prompt.SetText("[$L1]Zoom[$]"));
    EXPECT_STREQ(prompt.segments[0], "Zoom");
    EXPECT_EQ(prompt.bits[0], 64u);
    ASSERT_NE(prompt.segments[1], nullptr);
    EXPECT_STREQ(prompt.segments[1], "");
    EXPECT_EQ(prompt.bits[1], 0u);
    EXPECT_EQ(prompt.segments[2], nullptr);

    ASSERT_TRUE(prompt.SetText("Press [$START]Go[$] now [x]"));
    EXPECT_STREQ(prompt.segments[0], "Press ");
    EXPECT_STREQ(prompt.segments[1], "Go");
    EXPECT_EQ(prompt.bits[1], 2048u);
    EXPECT_STREQ(prompt.segments[2], " now [x]");
    EXPECT_EQ(prompt.bits[2], 0u);
    // Without a font every character is the glyph width, here 20.
    EXPECT_EQ(prompt.MeasureWidth(), (6 + 2 + 8) * 20);

    ASSERT_TRUE(prompt.SetText(""));
    EXPECT_STREQ(prompt.segments[0], "");

    // Sixteen button labels would need a 17th segment after them.
    std::string seventeen;
    for (int i = 0; i < 16; ++i) seventeen += "[$L1]a[$]";
    const std::string overlong = "[$L1]" + std::string(1100, 'x') + "[$]";
    const std::string refused[] = {"[$L1][$R1]", "[$]", "[$XYZ]x[$]", "[$L1", seventeen, overlong};
    for (const std::string& text : refused) EXPECT_FALSE(prompt.SetText(text.c_str())) << text;
    std::string sixteen;
    for (int i = 0; i < 15; ++i) sixteen += "[$L1]a[$]";
    EXPECT_TRUE(prompt.SetText(sixteen.c_str()));
}

// ---- glyph remaps ----------------------------------------------------------------------------------------

TEST(GlyphRemapTest, ActionGlyphsFollowThePlayersKeyConfiguration) {
    std::vector<std::uint8_t> heap(1 << 20);
    zuno::CMemoryAllocator allocator;
    allocator.Setup(heap.data(), static_cast<std::int64_t>(heap.size()), 16);
    char out[kButtonTagLimit];
    // Without a record the glyphs stay.
    RemapActionGlyphs(0, "\xEE\x80\x83 go", out);
    EXPECT_STREQ(out, "\xEE\x80\x83 go");

    ASSERT_EQ(CProgressRecord::Create(&allocator), 1);
    std::uint8_t* functions = GetProgressRecord()->options + kOptionsPlayerEntry + kOptionsFunctionTable;
    // Player 0: action 0 (U+E003) on button 3 (U+E000); player 1: action 0 on button 21 (U+E011).
    functions[0] = 3;
    functions[kOptionsPlayerStride] = 21;
    functions[1] = 0xFF;
    RemapActionGlyphs(0, "\xEE\x80\x83 \xEE\x80\x82", out);
    EXPECT_STREQ(out, "\xEE\x80\x80 \xEE\x80\x82");
    RemapActionGlyphs(1, "\xEE\x80\x83", out);
    EXPECT_STREQ(out, "\xEE\x80\x91");
    // A player above 1 takes button 0 for every action.
    RemapActionGlyphs(2, "\xEE\x80\x80\xEE\x80\x91", out);
    EXPECT_STREQ(out, "\xEE\x80\x83\xEE\x80\x83");
    // A result longer than 1,600 bytes is cut at a character boundary.
    std::string many;
    for (int i = 0; i < 600; ++i) many += "\xEE\x80\x83";
    RemapActionGlyphs(0, many.c_str(), out);
    EXPECT_EQ(std::strlen(out), 1599u - 1599u % 3);
    GetProgressRecord()->Destroy();
}

TEST(GlyphRemapTest, OnlyTextsWithAnIconLeadByteMayHoldAGlyph) {
    struct SCase {
        std::string text;
        bool expected;
    };
    const SCase cases[] = {
        {"", false},
        {"Enemy reinforcements at the east gate", false},
        {"\xC3\x84 and \xE3\x80\x80", false},
        {"twelve bytes\xEE\x80\x83 in the second word", true},
        {"tail \xEE\x80\x80", true},
        {"\xEF\xA3\xBF", true},
    };
    for (const SCase& c : cases) EXPECT_EQ(MayHoldIconGlyph(c.text.c_str(), c.text.size()), c.expected) << c.text;
    EXPECT_FALSE(MayHoldIconGlyph("abc\xEE", 3)) << "only the given length is read";
}

TEST(GlyphRemapTest, GenericGlyphsBecomeTheControllersGlyphs) {
    struct SCase {
        int type;
        const char* expected;
    };
    // U+E000, U+E006 (a pair on types 1 and 2) and a letter.
    const char* text = "\xEE\x80\x80\xEE\x80\x86x";
    const SCase cases[] = {
        {0, "\xEE\x82\x82\xEE\x81\xBDx"},
        {1, "\xEE\x81\xB0\xEE\x81\xBA\xEE\x81\xBBx"},
        {2, "\xEE\x81\xB0\xEE\x81\xBA\xEE\x81\xBBx"},
        {3, "\xEE\x80\x80\xEE\x80\x86x"},
    };
    char out[kButtonTagLimit];
    for (const SCase& c : cases) {
        RemapControllerGlyphs(text, out, c.type);
        EXPECT_STREQ(out, c.expected) << c.type;
    }
    // Pairs grow the text: the result stops at the last glyph that fits.
    std::string many;
    for (int i = 0; i < 500; ++i) many += "\xEE\x80\x86";
    RemapControllerGlyphs(many.c_str(), out, 1);
    EXPECT_EQ(std::strlen(out), 1599u - 1599u % 3);

    ResetPadStates();
    SwapConfirmGlyphs("\xEE\x80\x80\xEE\x80\x81", out);
    EXPECT_STREQ(out, "\xEE\x80\x81\xEE\x80\x80");
    ConfirmButtonSetting = 8;
    SwapConfirmGlyphs("\xEE\x80\x80\xEE\x80\x81", out);
    EXPECT_STREQ(out, "\xEE\x80\x80\xEE\x80\x81");
    ResetPadStates();
}

}  // namespace
