/*
 * Checks the functions that turn database rows and text tables into finished lines. The fixture
 * writes an archive whose texts spell their own table and index, opens the parameter database on
 * it and points a few rows at chosen texts, so an expected string such as "F20 N5 7" shows which
 * format and which name were looked up. The tests then run tables of arguments through the
 * formatters and lookups. A derived fixture keeps the sample texts, to check that these fit the
 * same arguments.
 */
#include "game/data/table_messages.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/archive_format.h"
#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "engine/core/dx9_system.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "tests/support/archive_fixture.h"
#include "tools/content/archive_writer.h"
#include "tools/content/param_file_writer.h"
#include "tools/content/sample_texts.h"
#include "tools/content/text_table_writer.h"

namespace {

content::TextSection Named(const char* prefix, int count) {
    content::TextSection strings;
    for (int i = 0; i < count; ++i) strings.push_back(prefix + std::to_string(i));
    return strings;
}

std::vector<content::TextSection> Kind(int kind) {
    return std::vector<content::TextSection>(static_cast<std::size_t>(GetTextSectionCount(kind)));
}

// The sample parameter files and texts whose entries tell which table and index they came from: message
// formats "F<k> ...", names "N<i>", battles "B<i>", system texts "S<i>", results "R<i>", messages "M<i>".
class TableMessagesTest : public CArchiveFixture {
protected:
    TableMessagesTest() : CArchiveFixture("msg_") {}

    void SetUp() override {
        CArchiveFixture::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so this one has to
        // look for it and stop.
        if (HasFatalFailure()) return;

        content::ArchiveContent entries;
        content::AddSampleParamFiles(entries);
        content::AddSampleTexts(entries);
        if (UseTracingTexts()) {
            std::vector<content::TextSection> one = Kind(1);
            one[0] = Named("M", 300);
            one[7] = Named("R", 99);
            // Gives formats 0 to 39 one number each; the lines below replace those that take a
            // name, two arguments or numbered tags, and need the forty entries to exist first.
            for (int k = 0; k < 40; ++k) one[9].push_back("F" + std::to_string(k) + " %d");
            one[9][0] = "%s%n%99999d";
            one[9][2] = "F2 %s";
            one[9][3] = "F3 %s %d";
            one[9][4] = "F4 %s %s";
            one[9][10] = "F10 %s";
            one[9][19] = "F19 [0:%s] [1:%d]";
            one[9][20] = "F20 %s %d";
            one[9][22] = "F22 [0:%s] [1:%d]";
            one[9][9] = "F9 [0:%s] [1:%s]";
            one[9][11] = "F11 [0:%s] [1:%s]";
            one[9][23] = "F23 [0:%s] [1:%s]";
            one[9][26] = "F26 %s";
            one[9][30] = "F30 %s";
            one[9][32] = "F32 %s %d";
            one[9][34] = "F34 %s %s";
            one[9][36] = "F36 [0:%s] [1:%d]";
            // The file ids do not run in kind order: kinds 0 and 1 are 12866 and 12867, but kind 3
            // is 12870 and kind 4 is 12871.
            entries[12867].bytes = content::BuildTextTable(one);
            std::vector<content::TextSection> zero = Kind(0);
            zero[3] = Named("C", 1344);
            entries[12866].bytes = content::BuildTextTable(zero);
            std::vector<content::TextSection> three = Kind(3);
            three[0] = Named("N", 290);
            three[1] = Named("B", 500);
            // A battle and a name with hidden parts.
            three[1][8] = "B[?Moor]";
            three[0][9] = "N[?Ada]";
            three[4] = Named("P", 166);
            entries[12870].bytes = content::BuildTextTable(three);
            std::vector<content::TextSection> four = Kind(4);
            four[2] = Named("S", 397);
            four[2][357] = "MAX";
            four[2][241] = "*";
            entries[12871].bytes = content::BuildTextTable(four);
        }
        // The order matters: the read manager opens the archives just written, and the database
        // loads its files through that manager.
        ASSERT_TRUE(content::WriteArchives(kArchiveFolder, entries));
        ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);
        ASSERT_EQ(CreateParamDatabase(GetPool(1)), 1);

        CParamDatabase* database = GetParamDatabase();
        database->entryRows[3].nameTextId = 5;
        database->entryRows[205].nameTextId = 6;
        // Row 2 of 12853/8 names battle 7.
        database->conditionGroups[2][0] = 7;
        database->conditionGroups[2][1] = 0;
    }

    // The sample tree's own texts instead of the tracing ones.
    virtual bool UseTracingTexts() const { return true; }

    void TearDown() override {
        ReleaseParamDatabase();
        ReleaseAllTextTables();
        CArchiveFixture::TearDown();
        ResetApplication();
    }
};

TEST_F(TableMessagesTest, EachKindPrintsItsFormatWithItsArguments) {
    struct SCase {
        std::uint32_t kind;
        std::uint32_t amount;
        std::uint32_t target;
        std::uint32_t value;
        const char* expected;
    };
    // Row 2 of the condition groups names battle 7, so kind 4 with amount 2 fills format 2, "F2
    // %s", as "F2 B7". The target can also pick the format: kind 1 uses format 12, without a name,
    // for target 50 and format 19, with a name, for target 3.
    const SCase cases[] = {
        {38, 1, 3, 0, ""},
        {1, 7, 50, 0, "F12 7"},
        {1, 7, 3, 0, "F19 N5 7"},
        {18, 7, 46, 0, "F19 N0 7"},
        {2, 7, 3, 0, "F20 N5 7"},
        {6, 7, 205, 0, "F22 N6 7"},
        {6, 7, 206, 0, "F5 7"},
        {22, 7, 50, 0, "F22 N0 7"},
        {4, 2, 0, 0, "F2 B7"},
        {4, 30, 0, 0, "F2 "},
        {5, 5, 3, 0, "F4 N5 MAX"},
        {5, 9, 3, 0, "F4 N5 1"},
        {21, 3, 3, 0, "F34 N5 3"},
        {10, 1, 50, 7, "F9 B7 S353"},
        {23, 1, 3, 7, "F23 N5 S353"},
        {11, 0, 50, 7, "F10 B7"},
        {24, 0, 3, 7, "F11 N5 B7"},
        {12, 20, 0, 0, "F3 B7 2"},
        {12, 270, 0, 0, "F3  0"},
        {7, 4, 0, 0, "F6 4"},
        {37, 4, 0, 0, "F39 4"},
        {27, 1, 0, 0, "F26 S353"},
        {31, 3, 0, 0, "F30 N5"},
        {32, 4, 3, 0, "F32 N5 4"},
        {34, 2, 0, 2, "F36 B7 70"},
        {34, 9, 0, 2, "F36 B7 100"},
        // Formats without arguments print their conversions as written.
        {9, 4, 0, 0, "F8 %d"},
        {30, 4, 0, 0, "F29 %d"},
        // A hostile format in the text file only ever prints what it was given.
        {0, 1, 50, 0, "%s%n%99999d"},
    };
    for (const SCase& c : cases) {
        char out[kMessageLimit];
        // The old content makes kind 38 prove that it writes an empty string and does not just
        // leave the buffer alone.
        std::strcpy(out, "stale");
        FormatTableMessage(c.kind, c.amount, c.target, c.value, out);
        EXPECT_STREQ(out, c.expected)
            << "kind " << c.kind << " amount " << c.amount << " target " << c.target;
    }
}

// Names stay hidden until the battle's stage entry is available, or until the character's key entry has
// points (or, for kind 31, its counter at +12).
TEST_F(TableMessagesTest, NamesNotYetReachedAreHidden) {
    CParamDatabase& database = *GetParamDatabase();
    database.conditionGroups[3][0] = 8;  // row 3 of 12853/8 names battle 8
    database.conditionGroups[3][1] = 0;
    database.entryRows[4].nameTextId = 9;
    database.entryRows[4].key = 2;
    ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
    CProgressRecord& record = *GetProgressRecord();
    // Both references point into the record, so the cases can set the flag of battle 8 and the
    // values of key 2 directly; they are dead once the record is destroyed.
    std::uint8_t& battleFlag = record.contentFlags.stageEntries[8][0];
    SCollectionKey& key = record.collections.keys[2];
    struct SCase {
        std::uint32_t kind;
        std::uint32_t amount;
        std::uint32_t target;
        std::uint32_t value;
        std::uint8_t battleFlag;
        std::uint16_t points;
        std::uint16_t counter;
        const char* expected;
    };
    // For a battle, flag 0x01 or 0x02 is enough and 0x14 is not. The name of entry 4 goes by key 2
    // instead: kind 5 hides it with flag 0x01 and no points, and shows it with 10 points. For kind
    // 31, 10 points are not enough, but a counter of 1 is.
    const SCase cases[] = {
        {4, 3, 0, 0, 0x14, 0, 0, "F2 B???"},
        {4, 3, 0, 0, 0x01, 0, 0, "F2 BMoor"},
        {4, 3, 0, 0, 0x02, 0, 0, "F2 BMoor"},
        {11, 0, 50, 8, 0x00, 0, 0, "F10 B???"},
        {11, 0, 50, 8, 0x01, 0, 0, "F10 BMoor"},
        {5, 2, 4, 0, 0x01, 0, 0, "F4 N??? 2"},
        {5, 2, 4, 0, 0x00, 10, 0, "F4 NAda 2"},
        {31, 4, 0, 0, 0x00, 10, 0, "F30 N???"},
        {31, 4, 0, 0, 0x00, 0, 1, "F30 NAda"},
    };
    for (const SCase& c : cases) {
        battleFlag = c.battleFlag;
        key.points = c.points;
        key.counters[5] = c.counter;
        char out[kMessageLimit];
        FormatTableMessage(c.kind, c.amount, c.target, c.value, out);
        EXPECT_STREQ(out, c.expected) << "kind " << c.kind << " battle flag " << int{c.battleFlag};
    }
    record.Destroy();
}

TEST_F(TableMessagesTest, MarksAreAppendedUntilTheLineIsFull) {
    char out[kMessageLimit];
    FormatTextWithMarks(1, 3, 0, out);
    EXPECT_STREQ(out, "M1***");
    FormatTextWithMarks(1, 1000, 0, out);
    // A thousand marks do not fit: the line stops one byte short of the limit, which leaves room
    // for the terminator.
    EXPECT_EQ(std::strlen(out), kMessageLimit - 1);
    // The buffer still holds the full line here, so the empty result has to be written by the
    // call.
    GetDescriptionTextForPlayer(0, 3, 0, out);
    EXPECT_STREQ(out, "");
}

// Bytes 5 and 6 of the row are indexes into the direct and the shop rewards, and 255 acts as no
// reward. A line is printed for a direct reward of kind 3 or a shop reward of kind 4, and the
// other cases give an empty one.
TEST_F(TableMessagesTest, UnlockLinesFollowTheirRewardKind) {
    CParamDatabase* database = GetParamDatabase();
    auto& row = database->unlockRows[4];
    row[10] = 4;
    row[11] = 0;
    struct SCase {
        std::uint8_t direct;
        std::uint8_t shop;
        std::uint8_t kind;
        const char* expected;
    };
    const SCase cases[] = {
        {255, 255, 3, ""}, {0, 255, 3, "R4"}, {0, 255, 6, ""},   {40, 255, 3, ""},
        {255, 0, 4, "R4"}, {255, 0, 5, ""},   {255, 200, 4, ""},
    };
    for (const SCase& c : cases) {
        row[5] = c.direct;
        row[6] = c.shop;
        database->directRewards[0][0] = c.kind;
        database->shopRewards[0][0] = c.kind;
        char out[kMessageLimit];
        std::strcpy(out, "stale");
        FormatUnlockText(out, 4);
        EXPECT_STREQ(out, c.expected) << int{c.direct} << " " << int{c.shop} << " " << int{c.kind};
    }
}

// A text number one past its list comes out empty: 290 of 290 names, 1344 of 1344 character names,
// 166 of 166 part texts.
TEST_F(TableMessagesTest, NamesAndPartTextsComeThroughTheDatabaseRows) {
    CParamDatabase* database = GetParamDatabase();
    database->entryRows[3].secondNameTextId = 289;
    database->entryRows[4].nameTextId = 290;
    database->entryRows[3].character = 2;
    database->entryRows[4].character = 47;
    // Form 2 reads the key bytes 4 and 1 as the id 260.
    database->characterTextRows[2] = {10, 11, 4, 1, 13, 1344};
    // A part's text number sits five places after the start of the row, so part 2 of row 5 is at
    // index 7.
    database->file12853Table1[5][5 + 2] = 9;
    database->file12853Table1[5][5 + 3] = 166;

    EXPECT_STREQ(GetEntryNameText(3), "N5");
    EXPECT_STREQ(GetEntryNameText2(3), "N289");
    EXPECT_STREQ(GetEntryNameText(4), "");
    EXPECT_STREQ(GetEntryNameText(206), "");
    struct SCase {
        std::uint32_t entry;
        std::uint32_t form;
        std::uint32_t variant;
        const char* expected;
    };
    // Form 0 reads the first value and form 1 the second, but with variant 1 or 4 form 1 takes the
    // fifth, 13, as form 3 does. Form 2 makes 4 + 1 * 256 = 260. Form 4 reaches the last value,
    // 1344, which has no text.
    const SCase cases[] = {
        {3, 0, 1, "C10"}, {3, 1, 0, "C11"}, {3, 1, 4, "C13"}, {3, 1, 1, "C13"}, {3, 2, 0, "C260"},
        {3, 3, 0, "C13"}, {3, 4, 0, ""},    {3, 5, 0, ""},    {4, 0, 0, ""},    {300, 0, 0, ""},
    };
    for (const SCase& c : cases) {
        EXPECT_STREQ(GetCharacterNameText(c.entry, c.form, c.variant), c.expected)
            << c.entry << " " << c.form << " " << c.variant;
    }
    EXPECT_STREQ(GetPartText(5, 2), "P9");
    EXPECT_STREQ(GetPartText(5, 3), "");
    EXPECT_STREQ(GetPartText(5, 9), "");
    EXPECT_STREQ(GetPartText(67, 0), "");
}

class SampleMessagesTest : public TableMessagesTest {
protected:
    // SetUp asks this after construction, so the override is already in force and the sample texts
    // stay in place.
    bool UseTracingTexts() const override { return false; }
};

// The sample formats fit the arguments each kind passes: no conversion is left unprinted.
TEST_F(SampleMessagesTest, SampleFormatsPrintEveryConversion) {
    // The formatter leaves a conversion without an argument as written, so a "%d" or "%s" found in
    // the line means that the format asks for more than the kind passes.
    for (std::uint32_t kind = 0; kind < kTableMessageKinds; ++kind) {
        for (std::uint32_t target : {3u, 50u, 210u}) {
            char out[kMessageLimit];
            FormatTableMessage(kind, 2, target, 1, out);
            const std::string line = out;
            EXPECT_EQ(line.find("%d"), std::string::npos)
                << "kind " << kind << " target " << target << ": " << out;
            EXPECT_EQ(line.find("%s"), std::string::npos)
                << "kind " << kind << " target " << target << ": " << out;
        }
    }
}

}  // namespace
