/*
 * Exercises the text tag code: button tag names are loaded from a binary file image, then button,
 * argument and hidden-name tags are expanded. Names read by ReadTextTagNames stay in a
 * process-wide table until ReleaseTextTagNames, and ExpandButtonTags looks its tags up there, so
 * tests that expect button glyphs read a name file first. The expanders return 1 on success and 0
 * on refusal, and the cases pin down what the destination holds after a refusal.
 */
#include "ui/text/text_tags.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/memory_allocator.h"
#include "tools/content/text_table_writer.h"

namespace {

// The tag names kept on a small heap of their own; each test starts without names.
class TextTagsTest : public ::testing::Test {
protected:
    void SetUp() override { allocator.Setup(heap.data(), static_cast<std::int64_t>(heap.size()), 8); }
    // The table outlives the fixture, but its names lie in this fixture's heap, so they go before
    // the heap does. Leftover names would also make the next test's Read return 0.
    void TearDown() override { ReleaseTextTagNames(); }

    int Read(const std::vector<std::uint8_t>& image) {
        // An exact heap copy, so that a read past the image is caught.
        std::vector<std::uint8_t> exact(image);
        return ReadTextTagNames(&allocator, exact.data(), static_cast<std::uint32_t>(exact.size()));
    }

    std::vector<std::uint8_t> heap = std::vector<std::uint8_t>(256 << 10);
    zuno::CMemoryAllocator allocator;
};

// The buffer is prefilled so that a refusal that writes nothing shows as "unchanged", while one
// that empties the destination shows as an empty string. The limit is passed on as given and may
// exceed the buffer, as the limit test does on purpose.
std::string Expand(const char* source, std::size_t limit = kButtonTagLimit, int* result = nullptr) {
    char out[kButtonTagLimit];
    std::strcpy(out, "unchanged");
    const int answer = ExpandButtonTags(out, limit, source);
    if (result != nullptr) *result = answer;
    return out;
}

TEST_F(TextTagsTest, TagNameFileIsReadOnceAndItsNamesKept) {
    ASSERT_EQ(Read(content::BuildTagNameFile({"RU", "", "START"})), 1);
    EXPECT_STREQ(GetTextTagName(0), "RU");
    EXPECT_STREQ(GetTextTagName(1), "");
    EXPECT_STREQ(GetTextTagName(2), "START");
    EXPECT_EQ(GetTextTagName(3), nullptr);
    EXPECT_EQ(Read(content::BuildTagNameFile({"L1"})), 0);
    EXPECT_STREQ(GetTextTagName(0), "RU");
    ReleaseTextTagNames();
    EXPECT_EQ(allocator.BytesInUse(), 0);
    EXPECT_EQ(ReadTextTagNames(nullptr, "x", 1), 0);
}

TEST_F(TextTagsTest, BadTagNameFilesFailOrReadEmptyNames) {
    std::vector<std::uint8_t> version = content::BuildTagNameFile({"RU"});
    version[0] = 2;
    EXPECT_EQ(Read(version), 0);
    EXPECT_EQ(Read({1, 0, 0}), 0);

    // Table offset, string offsets outside the image and an unterminated last name: empty names.
    std::vector<std::uint8_t> image = content::BuildTagNameFile({"RU", "RD", "END"});
    // Layout: version, table offset 8; at 8 the count, entries at 12, 20, 28 (offsets from 8).
    image[20] = 0xF0;
    // The entry at 20 belongs to RD and now points to 8 + 0xF0 = 248, past the image. Dropping the
    // last byte removes END's terminator, so that name is empty too, yet the file counts as read.
    image.pop_back();
    ASSERT_EQ(Read(image), 1);
    EXPECT_STREQ(GetTextTagName(0), "RU");
    EXPECT_STREQ(GetTextTagName(1), "");
    EXPECT_STREQ(GetTextTagName(2), "");
    ReleaseTextTagNames();

    std::vector<std::uint8_t> farTable = content::BuildTagNameFile({"RU"});
    // The table offset changes from 8 to 255, past the image. The read still returns 1, but there
    // are no entries, so name 0 is null and not an empty string.
    farTable[4] = 0xFF;
    ASSERT_EQ(Read(farTable), 1);
    EXPECT_EQ(GetTextTagName(0), nullptr);
}

// Indices 0 to 143 are kept. A name's index is added to U+E000, so N143 becomes U+E08F, the bytes
// EE 82 8F, and the dropped N150 stays in the text as an unknown tag.
TEST_F(TextTagsTest, CountsAboveTheGlyphRangeAreCut) {
    std::vector<std::string> names;
    for (int i = 0; i < 200; ++i) names.push_back("N" + std::to_string(i));
    ASSERT_EQ(Read(content::BuildTagNameFile(names)), 1);
    EXPECT_STREQ(GetTextTagName(143), "N143");
    EXPECT_EQ(GetTextTagName(144), nullptr);
    EXPECT_EQ(Expand("[$N143][$N150]"), "\xEE\x82\x8F[$N150]");
}

TEST_F(TextTagsTest, ButtonTagsBecomeTheirGlyphs) {
    ASSERT_EQ(Read(content::BuildTagNameFile({"RU", "RD", "", "RU"})), 1);
    struct SCase {
        const char* source;
        int result;
        const char* expected;
    };
    // RD has index 1 and gives U+E001; RU stands at 0 and 3 and gives both glyphs. Unknown tags
    // are copied whole, case counts, and [$] does not match the empty name at index 2.
    const SCase cases[] = {
        {"Press [$RD] now", 1, "Press \xEE\x80\x81 now"},
        // Every name that matches writes its glyph.
        {"[$RU]", 1, "\xEE\x80\x80\xEE\x80\x83"},
        {"[$XYZ] [$] [x] [$rd]", 1, "[$XYZ] [$] [x] [$rd]"},
        {"ok [$RU", 0, "unchanged"},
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
    // The limit counts the terminator: three letters fit in 4 bytes, four do not.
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
    // With a separate destination this limit empties it, as above; in place that would destroy the
    // source, so the text has to survive.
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
    // Slots run from 0 to 3, so no tag can print this value: [4:%d] shrinks to its bare
    // conversion, while [5:%d] is not taken as a tag and keeps its brackets.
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
    // At this length the terminator no longer fits. The call returns 0 but may leave text behind,
    // still terminated; the 600-wide field below is cut to 511 characters.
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

TEST(HiddenNameTagsTest, NamesShowOrBecomeAtMostThreeMarks) {
    struct SCase {
        const char* source;
        int hide;
        const char* expected;
    };
    // The three marks are shared by the whole text: Al takes two, which leaves one for Bo. A mark
    // stands for a character and not a byte, so the two-byte letter C3 89 gives one. The first ]
    // closes a tag, hence a[bc] from nested brackets.
    const SCase cases[] = {
        {"Stage [?Vale] won", 0, "Stage Vale won"},
        {"Stage [?Vale] won", 1, "Stage ??? won"},
        {"[?Al] and [?Bo]", 1, "?? and ?"},
        {"[?\xC3\x89mo]", 1, "???"},
        {"[?\xC3\x89]", 1, "?"},
        {"[?]", 1, ""},
        {"[0:%s] [$START] [x]", 1, "[0:%s] [$START] [x]"},
        {"[?a[b]c]", 0, "a[bc]"},
    };
    for (const SCase& c : cases) {
        char out[kArgumentTagLimit];
        EXPECT_EQ(ExpandHiddenNameTags(out, c.source, c.hide), 1) << c.source;
        EXPECT_STREQ(out, c.expected) << c.source << " hide " << c.hide;
    }

    // In place, as the message builders call it.
    char text[kArgumentTagLimit] = "Battle of [?Long Name].";
    EXPECT_EQ(ExpandHiddenNameTags(text, text, 1), 1);
    EXPECT_STREQ(text, "Battle of ???.");
}

TEST(HiddenNameTagsTest, AnUnclosedTagOrAnOverlongTextWritesNothing) {
    char out[kArgumentTagLimit] = "before";
    // The first tag is closed, but the second is not, and not even the text before it is written.
    EXPECT_EQ(ExpandHiddenNameTags(out, "[?Name] and [?Other", 0), 0);
    EXPECT_STREQ(out, "before");
    const std::string tooLong(kArgumentTagLimit, 'a');
    EXPECT_EQ(ExpandHiddenNameTags(out, tooLong.c_str(), 0), 0);
    EXPECT_STREQ(out, "before");
    const std::string longest(kArgumentTagLimit - 1, 'a');
    EXPECT_EQ(ExpandHiddenNameTags(out, longest.c_str(), 0), 1);
    EXPECT_EQ(std::string(out), longest);
}

TEST(TextPassThroughTest, GlyphRemapsCopyTheTextForNow) {
    char out[kButtonTagLimit];
    RemapActionGlyphs(0, "\xEE\x80\x83 go", out);
    EXPECT_STREQ(out, "\xEE\x80\x83 go");
    RemapControllerGlyphs("\xEE\x80\x80", out, 1);
    EXPECT_STREQ(out, "\xEE\x80\x80");
}

}  // namespace
