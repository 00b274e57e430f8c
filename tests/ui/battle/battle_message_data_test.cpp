/*
 * Checks the battle message loader by building a sample file in memory, damaging or trimming one
 * part of it, and reading the result back through the lookup functions. A test edits the file
 * structure, the fixture turns it into bytes and loads them, and the lookups then answer from the
 * loaded data. Message blocks depend on two further inputs: the entry rows of the parameter
 * database, which name a block, and a flag table, which picks the rows to load. Both the loaded
 * data and the flags live outside the fixture, so each test frees them at its end.
 */
#include "ui/battle/battle_message_data.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/data/param_message_fields.h"
#include "tests/support/sample_database_fixture.h"
#include "tools/content/battle_message_writer.h"
#include "ui/battle/battle_message_format.h"
#include "ui/battle/character_message_blocks.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// 213 log texts, section 4 of 213 bytes, two blocks of 155 lines, weights 1..18 and a full matrix.
content::SBattleMessageFile Fixture() {
    content::SBattleMessageFile file = content::BuildSampleBattleMessages(2);
    file.lineVoices[1][154] = 4242;
    file.lineVoices[1][3] = 77;
    // Only this direction is set: relation (5, 6) reads -3 while (6, 5) stays 0, which would
    // expose swapped indices.
    file.relations[5 * kMessageRelationRows + 6] = -3;
    return file;
}

// The sample parameter database gives every entry row the message block of its own number; tests change
// the rows they need.
class BattleMessageDataTest : public CSampleDatabaseFixture {
protected:
    BattleMessageDataTest() : CSampleDatabaseFixture("msgdata_") {}
    void TearDown() override {
        FreeBattleMessageData();
        CSampleDatabaseFixture::TearDown();
    }
    void SetEntryBlock(std::uint32_t entryRow, std::uint16_t block) {
        // The layout constant counts from the start of the row, while bytes50 begins at offset 50,
        // hence the subtraction. The number is stored low byte first, so 0xFFFE becomes FE FF.
        std::uint8_t* at = &database->entryRows[entryRow].bytes50[SEntryRowMessageLayout::kMessageBlock - 50];
        at[0] = static_cast<std::uint8_t>(block);
        at[1] = static_cast<std::uint8_t>(block >> 8);
    }
    int Load(const content::SBattleMessageFile& file, int withBlocks) {
        // Kept in a member because several tests pass the same bytes to LoadCharacterMessageBlocks
        // after this call returns.
        image = content::WriteBattleMessageFile(file);
        return LoadBattleMessageImage(image.data(), static_cast<std::uint32_t>(image.size()), withBlocks);
    }
    Bytes image;
};

TEST(BattleMessageFileId, FollowsTheLanguageCode) {
    const struct {
        std::int32_t code;
        std::uint32_t id;
    } cases[] = {{1, 12873}, {2, 12881}, {3, 12889}, {4, 12897}, {5, 12905}, {0, 12873}, {9, 12873}};
    // Ids step by 8 from 12873, so code 3 gives 12873 + 2 * 8 = 12889. Codes outside 1 to 5 fall
    // back to the id of code 1.
    for (const auto& c : cases) EXPECT_EQ(GetBattleMessageFileId(c.code), c.id) << c.code;
}

TEST_F(BattleMessageDataTest, RefusesAWrongSectionCountAndKeepsNothing) {
    for (const std::uint32_t count : {9u, 11u, 0u}) {
        content::SBattleMessageFile file = Fixture();
        file.sectionCount = count;
        EXPECT_EQ(Load(file, 1), 0) << count;
        EXPECT_EQ(IsBattleMessageDataLoaded(), 0);
        EXPECT_EQ(GetLogTextSource(0), nullptr);
        EXPECT_EQ(IsMessageBlockLoaded(0), 0);
    }
}

TEST_F(BattleMessageDataTest, RefusesASectionOutsideTheFile) {
    // Directory entries are eight bytes, offset then size, starting at byte 4. Byte 28 is
    // therefore the offset of section 3, and byte 80 the size of section 9, the last one.
    for (const std::uint32_t field : {4u + 8 * 3, 8u + 8 * 9}) {
        Bytes bytes = content::WriteBattleMessageFile(Fixture());
        // Offset plus size wraps a 32-bit sum.
        bytes[field] = bytes[field + 1] = bytes[field + 2] = bytes[field + 3] = 0xFF;
        EXPECT_EQ(LoadBattleMessageImage(bytes.data(), static_cast<std::uint32_t>(bytes.size()), 1), 0);
        EXPECT_EQ(IsBattleMessageDataLoaded(), 0);
    }
}

TEST_F(BattleMessageDataTest, LooksUpLogTextsAndTheirSeconds) {
    content::SBattleMessageFile file = Fixture();
    // Leaves seconds for texts 0 to 39 only, while all 213 texts remain.
    file.logSeconds.resize(40);
    ASSERT_EQ(Load(file, 0), 1);
    EXPECT_EQ(GetLogTextCount(), 213u);
    EXPECT_STREQ(GetLogTextSource(36), file.logTexts[36].c_str());
    EXPECT_EQ(std::string(GetLogTextSource(36)).find("[CHARA] relieves [CHARA]"), 12u);
    EXPECT_EQ(GetLogTextSource(213), nullptr);
    EXPECT_EQ(GetLogDisplaySeconds(39), static_cast<float>(file.logSeconds[39]));
    // A text past section 4's entries shows for two seconds.
    EXPECT_EQ(GetLogDisplaySeconds(40), 2.0f);
    // Tells the fallback of two seconds apart from a stored value of two.
    EXPECT_EQ(HasLogDisplaySeconds(40), 0);
}

TEST_F(BattleMessageDataTest, ClampsKindWeightsAndAnswersZeroPastThem) {
    content::SBattleMessageFile file = Fixture();
    // 200 is above the largest signed byte, so it must come back as 127 and not as a negative
    // weight.
    file.kindWeights[3] = 200;
    file.kindWeights.resize(17);
    ASSERT_EQ(Load(file, 0), 1);
    EXPECT_EQ(GetGeneratorKindWeight(0), 1);
    EXPECT_EQ(GetGeneratorKindWeight(3), 127);
    EXPECT_EQ(GetGeneratorKindWeight(16), 17);
    EXPECT_EQ(GetGeneratorKindWeight(17), 0);
}

TEST_F(BattleMessageDataTest, RelationsCoverTheFirst74RowsOfAWholeMatrix) {
    ASSERT_EQ(Load(Fixture(), 0), 1);
    EXPECT_EQ(GetRelation(5, 6), -3);
    EXPECT_EQ(GetRelation(6, 5), 0);
    EXPECT_EQ(GetRelation(74, 0), 0);
    EXPECT_EQ(GetRelation(0, 200), 0);
    content::SBattleMessageFile shortMatrix = Fixture();
    // One missing byte discards the whole matrix, even cell (5, 6), whose own byte is still there.
    // The load itself succeeds, and the -3 of the previous load must not linger.
    shortMatrix.relations.resize(kMessageRelationBytes - 1);
    ASSERT_EQ(Load(shortMatrix, 0), 1);
    EXPECT_EQ(GetRelation(5, 6), 0);
}

TEST_F(BattleMessageDataTest, LoadsOnlyFlaggedBlocksWithoutAll) {
    ASSERT_EQ(Load(Fixture(), 0), 1);
    ASSERT_EQ(LoadCharacterMessageBlocks(image.data(), static_cast<std::uint32_t>(image.size()), 0), 1);
    EXPECT_EQ(IsMessageBlockLoaded(0), 0);
    EXPECT_EQ(IsMessageBlockLoaded(1), 0);
    // The flag belongs to entry row 1, which names block 1 in the sample database.
    CharacterMessageBlockTable[1] = 1;
    ASSERT_EQ(LoadCharacterMessageBlocks(image.data(), static_cast<std::uint32_t>(image.size()), 0), 1);
    EXPECT_EQ(IsMessageBlockLoaded(0), 0);
    EXPECT_EQ(IsMessageBlockLoaded(1), 1);
    EXPECT_STREQ(GetBlockLineText(1, 4), "Line 4 of 1");
    // Freeing clears the flags too, so a caller has to set them again before the next selective
    // load.
    FreeBattleMessageData();
    EXPECT_EQ(CharacterMessageBlockTable[1], 0);
    EXPECT_EQ(IsMessageBlockLoaded(1), 0);
}

// The entry rows name their blocks: rows sharing one copy it once, and a block no flagged row names stays out.
TEST_F(BattleMessageDataTest, RowsSharingABlockCopyItOnce) {
    ASSERT_EQ(Load(Fixture(), 0), 1);
    // Rows 0 and 1 now both name block 1, so block 0 stays out although row 0 is flagged.
    SetEntryBlock(0, 1);
    SetEntryBlock(1, 1);
    CharacterMessageBlockTable[0] = 1;
    CharacterMessageBlockTable[1] = 1;
    ASSERT_EQ(LoadCharacterMessageBlocks(image.data(), static_cast<std::uint32_t>(image.size()), 0), 1);
    EXPECT_EQ(IsMessageBlockLoaded(0), 0);
    EXPECT_EQ(IsMessageBlockLoaded(1), 1);
    EXPECT_EQ(GetEntryMessageBlock(0), 1);
    EXPECT_STREQ(GetBlockLineText(1, 4), "Line 4 of 1");
    // A row naming a block past the directory copies nothing.
    SetEntryBlock(0, 2);
    SetEntryBlock(1, 0xFFFE);
    ASSERT_EQ(LoadCharacterMessageBlocks(image.data(), static_cast<std::uint32_t>(image.size()), 0), 1);
    EXPECT_EQ(IsMessageBlockLoaded(0), 0);
    EXPECT_EQ(IsMessageBlockLoaded(1), 0);
    EXPECT_EQ(GetEntryMessageBlock(206), kNoMessageBlock) << "past the entry rows";
}

TEST_F(BattleMessageDataTest, EntryRowsGiveSpeakerRankAndSpecialText) {
    // No message file is loaded here: rank and special text come straight from the entry row, and
    // a row past the table answers 0.
    EntryRow& row = database->entryRows[3];
    row.bytes50[SEntryRowMessageLayout::kSpeakerRank - 50] = 2;
    row.bytes50[SEntryRowMessageLayout::kSpecialText - 50] = 7;
    EXPECT_EQ(GetEntrySpeakerRank(3), 2);
    EXPECT_EQ(GetEntrySpecialText(3), 7);
    EXPECT_EQ(GetEntrySpeakerRank(206), 0);
    EXPECT_EQ(GetEntrySpecialText(206), 0);
}

TEST_F(BattleMessageDataTest, LineLookupsAnswerDefaultsOutsideTheirRows) {
    content::SBattleMessageFile file = Fixture();
    // An empty line is reported as nullptr, the same answer as a line number past the block.
    file.blocks[1][5] = "";
    file.lineStyles[1].resize(10);
    ASSERT_EQ(Load(file, 1), 1);
    EXPECT_EQ(GetLineVoiceId(1, 3), 77);
    EXPECT_EQ(GetLineStyle(1, 8), 2);
    EXPECT_EQ(GetLineStyle(1, 10), 0);
    EXPECT_EQ(GetLineVoiceId(2, 0), 0);
    EXPECT_EQ(GetLinePartnerList(0, 0), 255);
    EXPECT_EQ(GetLineChance(0, 154), 100);
    EXPECT_EQ(GetBlockLineText(1, 5), nullptr);
    EXPECT_EQ(GetBlockLineText(1, 155), nullptr);
    // Situation 38 runs from line 137 for 18 lines.
    EXPECT_EQ(GetSituationLineVoice(1, 38, 17, 0), 4242);
    EXPECT_EQ(GetSituationLineVoice(1, 38, 18, 0), -1);
    EXPECT_EQ(GetSituationLineVoice(1, 1, 0, 0), -1);
    EXPECT_EQ(GetSituationLineVoice(1, 39, 0, 0), -1);
    // The last argument can silence a line: 50 and 59 give -1 for the very line that answers 77
    // with 51.
    EXPECT_EQ(GetSituationLineVoice(1, 0, 3, 50), -1);
    EXPECT_EQ(GetSituationLineVoice(1, 0, 3, 59), -1);
    EXPECT_EQ(GetSituationLineVoice(1, 0, 3, 51), 77);
}

TEST_F(BattleMessageDataTest, AnUnendedTextIsNoText) {
    content::SBattleMessageFile file = Fixture();
    file.logTexts.resize(2);
    file.logTexts[1] = "abc";
    Bytes bytes = content::WriteBattleMessageFile(file);
    // The last text's terminator is the last byte of section 0; its entry's size stops short of it.
    std::uint32_t section0 = 0;
    std::memcpy(&section0, bytes.data() + 4, 4);
    // Skips the four-byte count, the eight-byte entry of text 0 and the offset of text 1 to reach
    // its size. That was 4, "abc" with its terminator, so changing the low byte is enough.
    bytes[section0 + 4 + 8 + 4] = 3;
    // A bad text does not fail the load; only that text answers nullptr.
    ASSERT_EQ(LoadBattleMessageImage(bytes.data(), static_cast<std::uint32_t>(bytes.size()), 0), 1);
    EXPECT_NE(GetLogTextSource(0), nullptr);
    EXPECT_EQ(GetLogTextSource(1), nullptr);
}

}  // namespace
