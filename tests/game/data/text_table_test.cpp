/*
 * Exercises the text tables on two levels. The first fixture builds binary images with the content
 * writer, damages some of them and passes them straight to FillTextTable with a buffer of chosen
 * size; the second writes archives, starts the file read manager and loads the tables by language,
 * as files. In both, the result is seen through the lookups, which answer an empty string for what
 * is not there. The tables are shared state that outlives a test body, so both fixtures release
 * them in TearDown.
 */
#include "game/data/text_tables.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/archive_format.h"
#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "app/text_format.h"
#include "engine/core/dx9_system.h"
#include "engine/core/memory_allocator.h"
#include "tests/support/archive_fixture.h"
#include "tools/content/archive_writer.h"
#include "tools/content/sample_texts.h"
#include "tools/content/text_table_writer.h"
#include "draw2d/text/text_tags.h"

namespace {

std::vector<content::TextSection> Sections(int kind) {
    return std::vector<content::TextSection>(static_cast<std::size_t>(GetTextSectionCount(kind)));
}

content::TextSection Numbered(int count) {
    content::TextSection strings;
    for (int i = 0; i < count; ++i) strings.push_back("s" + std::to_string(i));
    return strings;
}

std::uint32_t ReadWord(const std::vector<std::uint8_t>& image, std::size_t at) {
    std::uint32_t value = 0;
    std::memcpy(&value, image.data() + at, 4);
    return value;
}

void WriteWord(std::vector<std::uint8_t>& image, std::size_t at, std::uint32_t value) {
    std::memcpy(image.data() + at, &value, 4);
}

// Lists filled straight from images in memory, each image in a heap block of its exact size so that a
// read past it is caught.
class TextTableFillTest : public ::testing::Test {
protected:
    // Runs before the buffers below are destroyed, so the tables let go of their pointers while
    // the strings still exist.
    void TearDown() override { ReleaseAllTextTables(); }

    // The image copy is freed on return, so a lookup made afterwards works only if FillTextTable
    // copied the strings into the buffer.
    int Fill(const std::vector<std::uint8_t>& image, int kind, std::uint32_t capacity = 4096) {
        auto exact = std::make_unique<std::uint8_t[]>(image.size());
        std::memcpy(exact.get(), image.data(), image.size());
        // Each fill gets its own buffer: the lists of earlier fills keep pointing into theirs.
        buffers.emplace_back(capacity, '\xAA');
        used = 0;
        return FillTextTable(exact.get(), static_cast<std::uint32_t>(image.size()), buffers.back().data(),
                             capacity, &used, kind);
    }

    // Growing the outer vector moves the inner ones without moving their characters, so pointers
    // from earlier fills stay good.
    std::vector<std::vector<char>> buffers;
    std::uint32_t used = 0;
};

TEST_F(TextTableFillTest, SectionLongerThanItsListIsCutAndShorterOneLeavesTheRestEmpty) {
    std::vector<content::TextSection> sections = Sections(0);
    sections[0] = Numbered(60);
    sections[4] = Numbered(10);
    ASSERT_EQ(Fill(content::BuildTextTable(sections), 0, 8192), 1);

    EXPECT_STREQ(GetTableText(0, 0, 0), "s0");
    EXPECT_STREQ(GetTableText(0, 0, 46), "s46");
    EXPECT_STREQ(GetTableText(0, 0, 47), "");
    EXPECT_STREQ(GetTableText(0, 4, 9), "s9");
    for (std::uint32_t i = 10; i < 64; ++i) EXPECT_STREQ(GetTableText(0, 4, i), "") << i;
    // Only the 47 kept strings and the 10 others took buffer space.
    std::uint32_t expected = 0;
    // s0 to s9 take 3 bytes each and s10 to s46 take 4, which makes 30 + 148 = 178; the second
    // section adds 30, for 208 in total.
    for (int i = 0; i < 47; ++i) expected += static_cast<std::uint32_t>(("s" + std::to_string(i)).size() + 1);
    for (int i = 0; i < 10; ++i) expected += static_cast<std::uint32_t>(("s" + std::to_string(i)).size() + 1);
    EXPECT_EQ(used, expected);
}

TEST_F(TextTableFillTest, LookupsAnswerEmptyOutsideTheirListsAndForUnloadedKinds) {
    EXPECT_STREQ(GetSystemText(0), "");
    std::vector<content::TextSection> four = Sections(4);
    four[1] = Numbered(135);
    four[2] = Numbered(397);
    four[12] = Numbered(84);
    ASSERT_EQ(Fill(content::BuildTextTable(four), 4, 8192), 1);
    std::vector<content::TextSection> five = Sections(5);
    five[0] = Numbered(256);
    ASSERT_EQ(Fill(content::BuildTextTable(five), 5, 8192), 1);
    std::vector<content::TextSection> zero = Sections(0);
    zero[1] = Numbered(2352);
    // These 2,352 strings take 13,002 bytes with their terminators, more than the 8,192 the other
    // kinds get.
    ASSERT_EQ(Fill(content::BuildTextTable(zero), 0, 65536), 1);
    std::vector<content::TextSection> three = Sections(3);
    three[12] = Numbered(230);
    ASSERT_EQ(Fill(content::BuildTextTable(three), 3, 8192), 1);

    EXPECT_STREQ(GetSystemText(396), "s396");
    EXPECT_STREQ(GetSystemText(397), "");
    EXPECT_STREQ(GetMenuText(255), "s255");
    EXPECT_STREQ(GetMenuText(256), "");
    EXPECT_STREQ(GetMenuText(0xFFFFFFFFu), "");
    // The menus' message table reaches past the help lines to its 2,351st entry.
    EXPECT_STREQ(GetMessageTableText(783), "s783");
    EXPECT_STREQ(GetMessageTableText(2350), "s2350");
    EXPECT_STREQ(GetMessageTableText(2351), "");
    // Positions 3 and 5 trade places; guide 11 position 6 is the last entry, 83.
    EXPECT_STREQ(GetGuideText(1, 3), "s12");
    // A guide's seven texts start at seven times its number. Position 5 of guide 1 would be entry
    // 12, and the trade with position 3 turns it into 7 + 3 = 10.
    EXPECT_STREQ(GetGuideText(1, 5), "s10");
    EXPECT_STREQ(GetGuideText(11, 6), "s83");
    EXPECT_STREQ(GetGuideText(12, 0), "");
    // Without a check of its own, position 7 of guide 0 would run on into guide 1 and print a text
    // of that guide.
    EXPECT_STREQ(GetGuideText(0, 7), "");
    EXPECT_STREQ(GetGuideText(0xFFFFFFFFu, 0), "");
    EXPECT_STREQ(GetItemCaptionText(134), "s134");
    EXPECT_STREQ(GetItemCaptionText(135), "");
    // The hub board's 221 node names, whatever the file holds past them.
    EXPECT_STREQ(GetNodeNameText(220), "s220");
    EXPECT_STREQ(GetNodeNameText(221), "");
    EXPECT_STREQ(GetKind2NameA(0), "");
    EXPECT_STREQ(GetTableText(6, 0, 0), "");
    EXPECT_STREQ(GetTableText(4, 13, 0), "");
}

// A string is kept if the bytes used so far plus its own, terminator included, stay below the
// capacity. One that is dropped takes no space and does not stop the strings after it.
TEST_F(TextTableFillTest, StringsThatDoNotFitOrWouldFillTheBufferAreDropped) {
    std::vector<content::TextSection> sections = Sections(5);
    sections[0] = {"aaaa", "bbbbbbbbbb", "cc"};
    // 5 + 3 bytes stay below 9; the 11 bytes between them do not.
    ASSERT_EQ(Fill(content::BuildTextTable(sections), 5, 9), 1);
    EXPECT_STREQ(GetMenuText(0), "aaaa");
    EXPECT_STREQ(GetMenuText(1), "");
    EXPECT_STREQ(GetMenuText(2), "cc");
    EXPECT_EQ(used, 8u);

    // "cc" would fill a buffer of 8 to its last byte: it is dropped and the kind loads.
    ASSERT_EQ(Fill(content::BuildTextTable(sections), 5, 8), 1);
    EXPECT_STREQ(GetMenuText(0), "aaaa");
    EXPECT_STREQ(GetMenuText(2), "");
    EXPECT_EQ(used, 5u);
}

// Each case corrupts one field of a kind 5 file of the strings "one", "two", "three".
struct SBadImageCase {
    const char* name;
    void (*corrupt)(std::vector<std::uint8_t>& image);
    const char* expected[3];
};

// Damage costs the strings it touches and not the load, which answers 1 in each case. The second
// entry is at 8 + 4 + 8 = 20, so writing there loses "two" alone. An image cut to 24 bytes ends
// inside that same entry and has no strings left to give.
TEST_F(TextTableFillTest, CorruptFilesGiveEmptyStringsAndReadNothingPastTheImage) {
    // Layout: word, section offset (8); at 8 the count, entries at 12, 20, 28; strings at 36, 40, 44.
    const SBadImageCase cases[] = {
        {"section offset outside", [](auto& image) { WriteWord(image, 4, 0x7FFFFFF0); }, {"", "", ""}},
        {"section offset at the end",
         [](auto& image) { WriteWord(image, 4, static_cast<std::uint32_t>(image.size())); },
         {"", "", ""}},
        {"string offset outside",
         [](auto& image) { WriteWord(image, 8 + 4 + 8, 0xFFFFFFFF); },
         {"one", "", "three"}},
        {"count above capacity",
         [](auto& image) { WriteWord(image, 8, 0xFFFFFFFF); },
         {"one", "two", "three"}},
        {"entry table past the end", [](auto& image) { image.resize(8 + 4 + 8 + 4); }, {"", "", ""}},
        {"offset table cut", [](auto& image) { image.resize(6); }, {"", "", ""}},
        {"last string unterminated", [](auto& image) { image.pop_back(); }, {"one", "two", ""}},
        {"empty image", [](auto& image) { image.clear(); }, {"", "", ""}},
    };
    for (const SBadImageCase& c : cases) {
        std::vector<content::TextSection> sections = Sections(5);
        sections[0] = {"one", "two", "three"};
        std::vector<std::uint8_t> image = content::BuildTextTable(sections);
        // The cases write to fixed offsets, so a change in the writer's layout has to fail here
        // before they damage the wrong word.
        ASSERT_EQ(ReadWord(image, 4), 8u);
        c.corrupt(image);
        EXPECT_EQ(Fill(image, 5), 1) << c.name;
        for (std::uint32_t i = 0; i < 3; ++i)
            EXPECT_STREQ(GetMenuText(i), c.expected[i]) << c.name << " " << i;
        // With the huge count, a fourth entry would start at 36 and take the characters "one" as
        // the offset 0x656E6F, far outside the image; it has to come out empty.
        EXPECT_STREQ(GetMenuText(3), "") << c.name;
    }
}

TEST_F(TextTableFillTest, ButtonTagsAreExpandedAndOverlongStringsStayEmpty) {
    std::vector<std::uint8_t> heap(64 << 10);
    zuno::CMemoryAllocator allocator;
    allocator.Setup(heap.data(), static_cast<std::int64_t>(heap.size()), 8);
    const std::vector<std::uint8_t> names = content::BuildTagNameFile({"RU", "START"});
    ASSERT_EQ(ReadButtonTagNames(&allocator, names.data(), static_cast<std::uint32_t>(names.size())), 1);

    std::vector<content::TextSection> sections = Sections(5);
    sections[0] = {"[$START] Go [$XYZ]", std::string(kTextStringLimit, 'x'), "[$RU"};
    ASSERT_EQ(Fill(content::BuildTextTable(sections), 5), 1);
    // "START" is name 1 and becomes the character U+E001, three bytes in UTF-8; the unknown
    // "[$XYZ]" stays as written.
    EXPECT_STREQ(GetMenuText(0), "\xEE\x80\x81 Go [$XYZ]");
    // A string of exactly kTextStringLimit characters already counts as too long.
    EXPECT_STREQ(GetMenuText(1), "");
    EXPECT_STREQ(GetMenuText(2), "");
    // Has to come before the allocator and its memory, both local to this test, go away.
    ReleaseButtonTagNames();
}

// A format in a text file is data: whatever conversions it holds only ever print within the buffer.
TEST_F(TextTableFillTest, HostileFormatFromATextFilePrintsWithinItsBuffer) {
    std::vector<content::TextSection> sections = Sections(1);
    sections[9] = {"%s%n%99999d", "[0:%s%n][1:%99999d]", "%s%s%s%s%p"};
    ASSERT_EQ(Fill(content::BuildTextTable(sections), 1), 1);

    char out[512];
    const STextArg args[] = {STextArg::String("Ann"), STextArg::Number(3)};
    // "%s" takes "Ann", "%n" is printed as text, and the number padded to 99,999 characters is cut
    // so that 511 characters and the terminator fill the buffer; the cut shows as -1.
    EXPECT_EQ(FormatText(out, GetMessageFormat(0), args, 2), -1);
    EXPECT_EQ(std::strlen(out), 511u);
    EXPECT_EQ(std::string(out, 5), "Ann%n");

    // One argument serves the first "%s"; the rest is copied as it stands, so 3 + 6 + 2 = 11
    // characters come out.
    EXPECT_EQ(FormatText(out, GetMessageFormat(2), args, 1), 11);
    EXPECT_STREQ(out, "Ann%s%s%s%p");

    CTagArgs tagArgs;
    tagArgs.SetString(0, "Ann");
    tagArgs.SetNumber(1, 3);
    EXPECT_EQ(ExpandArgumentTags(out, GetMessageFormat(1), tagArgs), 0);
    EXPECT_EQ(std::string(out, 5), "Ann%n");
    EXPECT_LT(std::strlen(out), 512u);
}

// The game's pools and file read manager over a working folder with the sample texts.
class TextTableLoadTest : public CArchiveFixture {
protected:
    TextTableLoadTest() : CArchiveFixture("text_") {}

    void SetUp() override {
        CArchiveFixture::SetUp();
        if (HasFatalFailure()) return;
        // The texts are just collected here; Start writes them, so a test can change an entry
        // first.
        content::AddSampleTexts(entries);
    }

    void TearDown() override {
        ReleaseAllTextTables();
        CArchiveFixture::TearDown();
        ResetApplication();
    }

    // Sets the language before anything is loaded, since it decides which file ids are read. A
    // test that calls this again releases the read manager in between.
    void Start(std::uint8_t language) {
        GetApplication().language = language;
        ASSERT_TRUE(content::WriteArchives(kArchiveFolder, entries));
        ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);
    }

    content::ArchiveContent entries;
};

TEST_F(TextTableLoadTest, FileIdsFollowTheLanguageColumn) {
    struct SCase {
        std::uint8_t language;
        std::uint32_t kind0;
        std::uint32_t kind5;
    };
    // From language 1 to 5 the ids rise by 8 each: language 4 gives 12866 + 3 * 8 = 12890.
    // Languages 0 and 6 get the ids of language 1. Kind 5 is 3 above kind 0, and kind 3 is 4 above
    // it.
    const SCase cases[] = {{0, 12866, 12869}, {1, 12866, 12869}, {2, 12874, 12877}, {3, 12882, 12885},
                           {4, 12890, 12893}, {5, 12898, 12901}, {6, 12866, 12869}};
    for (const SCase& c : cases) {
        GetApplication().language = c.language;
        EXPECT_EQ(GetTextFileId(0), c.kind0) << int{c.language};
        EXPECT_EQ(GetTextFileId(5), c.kind5) << int{c.language};
        EXPECT_EQ(GetTextFileId(3), c.kind0 + 4) << int{c.language};
    }
    EXPECT_EQ(GetTextFileId(6), 0u);
}

TEST_F(TextTableLoadTest, LoadsTheLanguagesFilesWithTheirTagNames) {
    struct SCase {
        std::uint8_t language;
        const char* menu0;
        const char* battle1;
    };
    // The sample texts spell language, kind, section and index, so "3.1.1" is entry 1 of section 1
    // of kind 3. The French literals are split after \xA7 because the hex escape would swallow the
    // "a" that follows.
    const SCase cases[] = {
        {1, "English \xEE\x80\x88 Start", "English 3.1.1"},
        {2,
         "Fran\xC3\xA7"
         "ais \xEE\x80\x88 Start",
         "Fran\xC3\xA7"
         "ais 3.1.1"},
        {4, "Deutsch \xEE\x80\x88 Start", "Deutsch 3.1.1"},
    };
    for (const SCase& c : cases) {
        Start(c.language);
        ASSERT_EQ(LoadAllTextTables(), 1);
        EXPECT_STREQ(GetMenuText(0), c.menu0);
        EXPECT_STREQ(GetNameListText(1), c.battle1);
        EXPECT_STREQ(GetMessageFormat(0), "Earned %d points.");
        // Past the 22 stage names.
        EXPECT_STREQ(GetNameListText(22), "");
        EXPECT_EQ(LoadAllTextTables(), 1);
        // Tables and manager are both released so that the next language starts from its own
        // archives and tables.
        ReleaseAllTextTables();
        ReleaseFileReadManager();
    }
}

TEST_F(TextTableLoadTest, KindTwoIsEmptyUntilTheExtraTableIsLoaded) {
    Start(0);
    ASSERT_EQ(LoadAllTextTables(), 1);
    EXPECT_STREQ(GetKind2NameA(0), "");
    const std::int32_t before = GetPool(1)->BytesInUse();
    ASSERT_EQ(LoadExtraTextTable(), 1);
    EXPECT_STREQ(GetKind2NameA(0), "English 2.5.0");
    EXPECT_STREQ(GetKind2NameC(2), "English 2.7.2");
    EXPECT_EQ(LoadExtraTextTable(), 1);
    EXPECT_EQ(FreeExtraTextTable(), 1);
    EXPECT_STREQ(GetKind2NameA(0), "");
    EXPECT_EQ(GetPool(1)->BytesInUse(), before);
    EXPECT_EQ(FreeExtraTextTable(), 1);
}

TEST_F(TextTableLoadTest, AMissingOrBadFileFailsTheLoadEveryTime) {
    struct SCase {
        const char* name;
        std::uint32_t fileId;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<std::uint8_t> version2 = content::BuildTagNameFile({"RU"});
    // The first word of a tag-name file is its version, and 2 is refused.
    WriteWord(version2, 0, 2);
    const SCase cases[] = {
        {"kind 0 missing", 12866, {}},
        {"kind 5 missing", 12869, {}},
        {"tag names missing", 12872, {}},
        {"tag-name version 2", 12872, version2},
    };
    // Measured without a read manager, so the comparison below has to wait until the manager is
    // released again.
    const std::int32_t before = GetPool(1)->BytesInUse();
    for (const SCase& c : cases) {
        const content::ArchiveContent saved = entries;
        entries[c.fileId].bytes = c.bytes;
        Start(0);
        EXPECT_EQ(LoadAllTextTables(), 0) << c.name;
        // The second call shows that a failed load does not leave the tables marked as loaded.
        EXPECT_EQ(LoadAllTextTables(), 0) << c.name;
        EXPECT_STREQ(GetMenuText(0), "") << c.name;
        ReleaseFileReadManager();
        EXPECT_EQ(GetPool(1)->BytesInUse(), before) << c.name;
        entries = saved;
    }
}

TEST_F(TextTableLoadTest, AStringThatWouldFillTheMainBufferIsDroppedAndTheLoadSucceeds) {
    // 349 strings of 1,500 bytes take 523,500 bytes; one more string of 788 bytes would fill the buffer to
    // its last byte. One of 781 leaves 7 bytes, of which the later kinds' two empty strings take 2.
    struct SCase {
        std::size_t lastLength;
        std::size_t kept;
    };
    // The main buffer is thus 523,500 + 788 = 524,288 bytes, and a string has to leave at least
    // one of them free.
    for (const SCase c : {SCase{780, 780}, SCase{787, 0}}) {
        std::vector<content::TextSection> sections = Sections(0);
        sections[1] = content::TextSection(349, std::string(1499, 'x'));
        sections[2] = {std::string(c.lastLength, 'y')};
        entries[12866].bytes = content::BuildTextTable(sections);
        Start(0);
        EXPECT_EQ(LoadAllTextTables(), 1) << c.lastLength;
        EXPECT_EQ(std::strlen(GetTableText(0, 2, 0)), c.kept) << c.lastLength;
        EXPECT_EQ(std::strlen(GetTableText(0, 1, 348)), 1499u) << c.lastLength;
        ReleaseAllTextTables();
        ReleaseFileReadManager();
    }
}

}  // namespace
