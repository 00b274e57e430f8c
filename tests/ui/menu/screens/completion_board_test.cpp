/*
 * Tests the helpers behind the completion boards: cell geometry and percentage, cursor movement,
 * the reading of a board's packed row, and drawing. A board is a raw byte row in the parameter
 * database, so the tests write its fields at fixed offsets and read them back through
 * CCompletionBoardRow and the counting and text functions. The cursor functions take their keys
 * from the pad and return an offset to add, leaving the cursor itself to the caller.
 */
#include "ui/menu/screens/completion_board.h"

#include <cstdint>

#include <gtest/gtest.h>

#include "app/pad_state.h"
#include "game/data/param_database.h"
#include "game/data/param_file_format.h"
#include "game/data/progress_record.h"
#include "game/data/table_messages.h"
#include "draw2d/texture_set.h"
#include "tests/support/ui_fixture.h"
#include "ui/ui_system.h"

namespace {

// Stores the low 16 bits, low byte first, and drops the rest. Writing single bytes works at odd
// addresses too.
void Put16(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

class CompletionBoardTest : public CUiFixture {
protected:
    void SetUp() override {
        CUiFixture::SetUp();
        if (HasFatalFailure()) return;
        StartSoundAndTables(true);
        if (HasFatalFailure()) return;
        db = GetParamDatabase();
        record = GetProgressRecord();
        ASSERT_NE(db, nullptr);
        ASSERT_NE(record, nullptr);
    }
    void TearDown() override {
        GetPadState(0).Clear();
        ReleaseTables();
        CUiFixture::TearDown();
    }
    // Points into the live table, so a later read of the board sees what is written here. The
    // index is not checked, and a negative one would become huge in the cast.
    std::uint8_t* Row(std::int32_t board) { return db->conditionGroups[static_cast<std::size_t>(board)].data(); }
    // Rewards are six bytes each from byte 58 on: two for the material, two for the slot item, one
    // for the count, and a last one left as it is. Reward 3 starts at 58 + 18 = 76.
    void SetReward(std::int32_t board, std::int32_t reward, std::uint32_t material, std::uint32_t slotItem,
                   std::uint8_t count) {
        std::uint8_t* at = Row(board) + 58 + 6 * reward;
        Put16(at, material);
        Put16(at + 2, slotItem);
        at[4] = count;
    }

    CParamDatabase* db = nullptr;
    CProgressRecord* record = nullptr;
};

TEST(CompletionBoardGeometryTest, CellsAreColumnMajorThirdsOfTheRectangle) {
    // Cell / 3 is the column and cell % 3 the row. Cell 5 is column 1, row 2, so it starts at
    // (144, 288) in a square of 432. Cell 7 of {10, 20, 90, 60} is column 2, row 1: 10 + 2 * 30 =
    // 70 and 20 + 20 = 40.
    const struct {
        std::int32_t cell;
        SWindowRect rect;
        SWindowRect expected;
        bool ok;
    } cases[] = {
        {5, {0, 0, 432, 432}, {144, 288, 144, 144}, true},
        {0, {101, 192, 432, 432}, {101, 192, 144, 144}, true},
        {7, {10, 20, 90, 60}, {70, 40, 30, 20}, true},
        {9, {0, 0, 432, 432}, {}, false},
        {-1, {0, 0, 432, 432}, {}, false},
    };
    for (const auto& c : cases) {
        SWindowRect out{};
        EXPECT_EQ(GetCellRect(c.cell, &out, c.rect), c.ok) << c.cell;
        // For a refused cell only the return value counts; nothing is expected of the rectangle.
        if (!c.ok) continue;
        EXPECT_EQ(out.x, c.expected.x) << c.cell;
        EXPECT_EQ(out.y, c.expected.y) << c.cell;
        EXPECT_EQ(out.width, c.expected.width) << c.cell;
        EXPECT_EQ(out.height, c.expected.height) << c.cell;
    }
}

TEST(CompletionBoardGeometryTest, PercentIsEarnedCellsTimesHundredOverNine) {
    // The division drops the remainder: 300 / 9 gives 33 and 400 / 9 gives 44.
    const struct {
        std::uint8_t cells[9];
        std::int32_t percent;
    } cases[] = {
        {{0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
        {{1, 1, 1, 0, 0, 0, 0, 0, 0}, 33},
        {{0, 1, 0, 1, 0, 1, 0, 1, 0}, 44},
        {{1, 1, 1, 1, 1, 1, 1, 1, 1}, 100},
    };
    for (const auto& c : cases) EXPECT_EQ(ComputeBoardPercent(c.cells), c.percent);
}

TEST_F(CompletionBoardTest, CursorsWrapInTheirRowsAndColumns) {
    // The grid has five boards to a column, so right adds 5 and left takes 5 away. In the last
    // column, right from 27 wraps to 2, an offset of -25, and left from 3 wraps to 28, an offset
    // of +25.
    const struct {
        std::uint32_t keys;
        std::int32_t cursor;
        std::int32_t moved;
    } grid[] = {{kPadLR, 0, 5}, {kPadLR, 27, -25}, {kPadLL, 3, 25}, {kPadLL, 12, -5}, {0, 12, 0}};
    for (const auto& c : grid) {
        GetPadState(0).repeat = c.keys;
        EXPECT_EQ(MoveGridCursor(c.cursor), c.moved) << c.cursor;
    }
    // Within the three by three cells, right from 7 wraps to 1, down from 2 to 0 and up from 3 to
    // 5. A wrap stays in its row or column and never runs on into the next one.
    const struct {
        std::uint32_t keys;
        std::int32_t cursor;
        std::int32_t moved;
    } cells[] = {{kPadLR, 0, 3}, {kPadLR, 7, -6}, {kPadLL, 1, 6}, {kPadLD, 2, -2}, {kPadLU, 3, 2}, {kPadLD, 4, 1}};
    for (const auto& c : cells) {
        GetPadState(0).repeat = c.keys;
        EXPECT_EQ(MoveCellCursor(c.cursor, 0), c.moved) << c.cursor;
    }
    GetPadState(0).Clear();
}

// Out-of-range ids read as none: material 0xFFFF and 301 or more as 301, slot items from 293, pictures from 30,
// text ids from 270 and message kinds above 37 give no text.
TEST_F(CompletionBoardTest, RowFieldsOutOfRangeReadAsNone) {
    // The key is at byte 0 and the picture at byte 2. 30 is the first picture id out of range, so
    // it tests the limit itself, as 301, 293 and 270 do below.
    Put16(Row(3), 1234);
    Put16(Row(3) + 2, 30);
    SetReward(3, 0, 0xFFFF, 0xFFFF, 1);
    SetReward(3, 1, 301, 4, 2);
    SetReward(3, 2, 7, 293, 3);
    SetReward(3, 3, 0xFFFF, 0xFFFF, 0);
    SetReward(3, 4, 12, 0xFFFF, 5);
    const CCompletionBoardRow row(3);
    EXPECT_EQ(row.Key(), 1234u);
    EXPECT_EQ(row.Picture(), CCompletionBoardRow::kNone16);
    // This reward has a count of 1 and is empty all the same: the two ids decide, not the count.
    // Rewards 1, 2 and 4 each keep one valid id, which makes the 3 counted below.
    EXPECT_TRUE(row.Reward(0).IsEmpty());
    EXPECT_EQ(row.Reward(1).material, CCompletionBoardRow::kNoMaterial);
    EXPECT_EQ(row.Reward(1).slotItem, 4u);
    EXPECT_EQ(row.Reward(2).slotItem, CCompletionBoardRow::kNone16);
    EXPECT_EQ(row.Reward(2).material, 7u);
    EXPECT_TRUE(row.Reward(9).IsEmpty());
    // The panel counts only the non-empty rewards: 66 px less for each empty one.
    EXPECT_EQ(CountBoardRewards(3), 3);
    EXPECT_EQ(CountBoardRewards(30), 0);
    // Cells are six bytes each from byte 4 on, and nine of them end at 58, where the rewards
    // begin. This is cell 2: byte 1 is its message kind, with 38 the first one out of range, and
    // bytes 4 and 5 are its text id.
    std::uint8_t* cell = Row(3) + 4 + 6 * 2;
    cell[1] = 38;
    Put16(cell + 4, 0xFFFF);
    // Starts non-empty, so the first empty result shows that the function really wrote to the
    // buffer.
    char text[kMessageLimit] = "x";
    FormatCellCondition(3, 2, text);
    EXPECT_STREQ(text, "");
    Put16(cell + 4, 270);
    FormatCellCondition(3, 2, text);
    EXPECT_STREQ(text, "");
    FormatCellCondition(31, 2, text);
    EXPECT_STREQ(text, "");
    // Drawn with all of it and nothing breaks.
    record->contentFlags.conditionGroups[3][2] = 1;
    record->contentFlags.conditionRewards[3][1] = 1;
    DrawCellInfo(3, 2, 5, 0.5f);
    DrawCellInfo(24, 8, 5, 0.0f);
    DrawRewardList(3, 5, false, 0, 0, 0.0f);
    DrawRewardList(3, 5, true, 25, 70, 0.5f);
    DrawCursorFrame({101, 192, 144, 144}, 5, true);
    DrawCompletionBar(44, {134, 127, 360, 64}, 5);
}

// A reward of a special item (its item row's type byte set) shows no count line; the slot item decides when
// the reward has one.
TEST_F(CompletionBoardTest, ARewardOfASpecialItemShowsNoCount) {
    db->file12854Table1[7][SItemRowLayout::kType] = 1;
    db->file12854Table1[8][SItemRowLayout::kType] = 0;
    db->file12854Table1[20][SItemRowLayout::kType] = 1;
    using SReward = CCompletionBoardRow::SReward;
    constexpr std::uint32_t kNone = CCompletionBoardRow::kNone16;
    // The slot item goes before the material. {8, 20} shows no count because item 20 is special
    // though 8 is not, and {7, 5} shows one although material 7 is special.
    const struct {
        SReward reward;
        bool shows;
    } cases[] = {
        {{8, kNone, 3}, true},
        {{7, kNone, 3}, false},
        {{8, 20, 1}, false},
        {{7, 5, 1}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(c.reward.ShowsCount(), c.shows) << c.reward.material << " " << c.reward.slotItem;
}

// The cursor frame is drawn twice: plainly, then again added over itself with the pulsing alpha.
TEST_F(CompletionBoardTest, TheCursorFrameGlowsInASecondAdditivePass) {
    LoadFontAndAtlas();
    ASSERT_NE(GetUiAtlas().texture, nullptr);
    DrawCursorFrame({101, 192, 144, 144}, 5, false);
    const d3d9::CFrameLog& frame = Finish();
    std::vector<d3d9::DWORD> destBlends;
    for (const SQuad& quad : Quads(frame)) {
        // The frame's pieces are recognised by the atlas texture; quads with another texture would
        // upset the count of 18.
        if (quad.texture != D3DTextureOf(GetUiAtlas().texture)) continue;
        // The blend is looked up for the quad's own draw, because the state differs between the
        // two passes.
        destBlends.push_back(frame.RenderState(frame.Draws()[quad.draw], d3d9::D3DRS_DESTBLEND));
    }
    ASSERT_EQ(destBlends.size(), 18u) << "two nine-slice frames";
    // Quads 0 to 8 are the plain pass and 9 to 17 the glow. A destination blend of ONE keeps what
    // is on the target and adds to it, so only the second nine may have it.
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_NE(destBlends[i], d3d9::D3DBLEND_ONE) << i;
        EXPECT_EQ(destBlends[9 + i], d3d9::D3DBLEND_ONE) << i;
    }
}

}  // namespace
