/*
 * Tests three parts of the character choice without the screen around them: the group carousel,
 * the key row strip and the variant list. They read the same key rows, character flags and variant
 * rows, so the fixture writes a small known set over the sample tables and each test changes the
 * record before it fills a window. Game mode decides how much is offered: mode 0 follows the story
 * masks of the rows, mode 1 ignores them. Windows live on the stack, and a test destroys them
 * before TearDown releases the tables. A last fixture reads the sample rows unchanged.
 */
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "app/pad_state.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "tests/support/ui_fixture.h"
#include "ui/menu/screens/entry_detail_window.h"
#include "ui/menu/screens/group_carousel.h"
#include "ui/menu/screens/key_row_strip.h"
#include "ui/menu/screens/variant_list_window.h"

namespace {

// Means no character in bytes 5 and 6 of a key row.
constexpr std::uint8_t kNone = 255;

// A key table of a few rows over the sample tables: every other row belongs to no group the tests ask about.
// Row 0: group 1, characters 0 and 1, story bit 3. Row 1: group 1, character 2 alone (order before row 0).
// Row 2: group 3, story bit 5. Rows 3 and 4: bad character bytes.
class CharacterChoiceWindowsTest : public CUiFixture {
protected:
    // Lays out the key rows, then four characters with four variants each. The costume and mode
    // flags start cleared, so a test has to grant whatever it expects to find available or owned.
    void SetUp() override {
        CUiFixture::SetUp();
        if (HasFatalFailure()) return;
        StartSoundAndTables(true);
        if (HasFatalFailure()) return;
        db = GetParamDatabase();
        record = GetProgressRecord();
        ASSERT_NE(db, nullptr);
        ASSERT_NE(record, nullptr);
        // Group 9 lies outside the groups 0 to 4 that the carousel offers, so the leftover sample
        // rows cannot show up in a result.
        for (auto& row : db->growthKeyRows) {
            row.fill(0);
            row[4] = 9;
            row[5] = row[6] = kNone;
        }
        SetRow(0, 1u << 3, 1, 0, 1, 5);
        SetRow(1, 0, 1, 2, kNone, 2);
        SetRow(2, 1u << 5, 3, 3, kNone, 0);
        // Rows 3 and 4 share group 4. Their bytes 47 and 200 are out of range for a character, yet
        // the rows still count as rows of their group.
        SetRow(3, 0, 4, kNone, 47, 0);
        SetRow(4, 0, 4, 200, kNone, 1);
        // Characters 0..3 name entry rows 10..13, each with variants 0..3 of models below 150.
        for (std::uint32_t c = 0; c < 4; ++c) {
            db->characterRows[c].entryRow = static_cast<std::uint16_t>(10 + c);
            EntryRow& entry = db->entryRows[10 + c];
            entry.character = static_cast<std::uint16_t>(c);
            for (std::uint16_t v = 0; v < EntryRow::kMaxVariants; ++v) entry.variantIds[v] = 0xFFFF;
            // Variants 0 to 3 point to variant rows 20 to 23, and the remaining places stay at
            // 0xFFFF, which means unused.
            for (std::uint16_t v = 0; v < 4; ++v) entry.variantIds[v] = static_cast<std::uint16_t>(20 + v);
            CCharacterProgress& progress = record->characters[c];
            progress.entryRow = static_cast<std::uint8_t>(10 + c);
            for (auto& flag : progress.costumeFlags) flag = 0;
            for (auto& flag : progress.modeFlags) flag = 0;
        }
        for (std::uint16_t v = 20; v < 24; ++v) {
            // The model number equals the row number, 20 to 23, well below the limit of 150 that a
            // later test crosses.
            db->variantRows[v].value0 = v;
            db->variantRows[v].byte7 = 0;
        }
        record->setup.gameMode = 0;
        record->setup.stageEntry = 0;
    }
    void TearDown() override {
        GetPadState(0).Clear();
        ReleaseTables();
        CUiFixture::TearDown();
    }

    void SetRow(std::size_t row, std::uint32_t mask, std::uint8_t group, std::uint8_t a, std::uint8_t b,
                std::uint8_t order) {
        auto& bytes = db->growthKeyRows[row];
        // The story mask is stored lowest byte first in bytes 0 to 3. Bit 3 gives byte 0 the value
        // 8, while bit 12 would give byte 1 the value 16.
        for (int i = 0; i < 4; ++i)
            bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(mask >> (8 * i));
        bytes[4] = group;
        bytes[5] = a;
        bytes[6] = b;
        bytes[7] = order;
    }

    CParamDatabase* db = nullptr;
    CProgressRecord* record = nullptr;
};

TEST_F(CharacterChoiceWindowsTest, TheCarouselListsTheGroupsTheStoryHasOpened) {
    struct SCase {
        std::uint8_t mode;
        std::uint16_t story;
        std::vector<std::int32_t> groups;
    };
    // In mode 0 the story entry picks a bit of the row mask: entry 3 matches row 0 and opens group
    // 1, entry 5 matches row 2 and opens group 3. No mask has bit 0, so entry 0 opens nothing.
    // Groups 0 and 2 have no rows and therefore appear in mode 1 alone.
    const SCase cases[] = {
        {0, 0, {}},
        {0, 3, {1}},
        {0, 5, {3}},
        // From story entry 30 every group with any row.
        {0, 30, {1, 3, 4}},
        {1, 0, {0, 1, 2, 3, 4}},
    };
    for (const SCase& c : cases) {
        record->setup.gameMode = c.mode;
        record->setup.stageEntry = c.story;
        CGroupCarousel carousel;
        ASSERT_EQ(carousel.Create(), 1);
        EXPECT_EQ(std::vector<std::int32_t>(carousel.items, carousel.items + carousel.count), c.groups)
            << int{c.mode} << " " << c.story;
        EXPECT_EQ(carousel.cursor, 0);
        carousel.Destroy();
    }
}

TEST_F(CharacterChoiceWindowsTest, TheCarouselScrollsForFourTenthsOfASecondRestartingOnEachPress) {
    record->setup.gameMode = 1;
    CGroupCarousel carousel;
    ASSERT_EQ(carousel.Create(), 1);
    ASSERT_EQ(carousel.count, 5);
    // The carousel reacts to the repeat bits, so they are cleared after the one update; left on,
    // they would move the cursor again.
    GetPadState(0).repeat = kPadLU;
    carousel.Update(1.0f);
    // Up from the first wraps to the last: a wrap-around that lowers nothing counts as a move back.
    EXPECT_EQ(carousel.cursor, 4);
    EXPECT_FLOAT_EQ(carousel.scrollOffset, -0.4f);
    GetPadState(0).repeat = 0;
    // An update of 1.0 is one frame of a sixtieth of a second. Twelve frames take off 0.2, half of
    // the 0.4 second scroll.
    for (int i = 0; i < 12; ++i) carousel.Update(1.0f);
    EXPECT_NEAR(carousel.scrollOffset, -0.2f, 1e-4f);
    GetPadState(0).repeat = kPadLD;
    // Pressed in the middle of the scroll: the offset jumps to a full 0.4 with the new direction's
    // sign and does not add to the 0.2 left over.
    carousel.Update(1.0f);
    EXPECT_EQ(carousel.cursor, 0);
    EXPECT_FLOAT_EQ(carousel.scrollOffset, 0.4f);
    GetPadState(0).repeat = 0;
    // After 23 of the 24 frames about 0.017 is left. Two more updates follow, so float rounding
    // cannot leave a remainder, and the offset must stop at exactly 0 and not go below it.
    for (int i = 0; i < 23; ++i) carousel.Update(1.0f);
    EXPECT_GT(carousel.scrollOffset, 0.0f);
    carousel.Update(1.0f);
    carousel.Update(1.0f);
    EXPECT_EQ(carousel.scrollOffset, 0.0f);
    carousel.Destroy();

    // One group: the directions do nothing.
    record->setup.gameMode = 0;
    // Story entry 3 opens group 1 alone, so there is no other group to move to.
    record->setup.stageEntry = 3;
    CGroupCarousel single;
    ASSERT_EQ(single.Create(), 1);
    GetPadState(0).repeat = kPadLD;
    single.Update(1.0f);
    EXPECT_EQ(single.cursor, 0);
    EXPECT_EQ(single.scrollOffset, 0.0f);
    single.Destroy();
}

TEST_F(CharacterChoiceWindowsTest, TheStripListsAGroupByOrderAndTestsSelection) {
    record->setup.gameMode = 1;
    // Makes character 2 available in mode 1. Row 1 names that character and can be selected, while
    // row 0 names characters 0 and 1, who are not available yet.
    record->characters[2].modeFlags[1] = kContentObtained;
    CKeyRowStrip strip;
    ASSERT_EQ(strip.Create(), 1);
    EXPECT_EQ(strip.currentRow, SKeyRows::kNone);
    strip.SetGroup(1, true);
    // Order bytes 5 and 2: row 1 first.
    ASSERT_EQ(strip.rowCount, 2);
    EXPECT_EQ(strip.rowList[0], 1);
    EXPECT_EQ(strip.rowList[1], 0);
    EXPECT_EQ(strip.RowUnderCursor(), 1);
    EXPECT_EQ(strip.IndexOfRow(0), 1);
    EXPECT_EQ(strip.IndexOfRow(2), -1);

    EXPECT_EQ(strip.IsRowSelectable(1, false), 1);
    EXPECT_EQ(strip.IsRowSelectable(0, false), 0);
    // With the second argument true, the row already taken is turned down; with false the same row
    // still passes.
    strip.currentRow = 1;
    EXPECT_EQ(strip.IsRowSelectable(1, true), 0);
    EXPECT_EQ(strip.IsRowSelectable(1, false), 1);
    // Rows whose character bytes are 255, 47 or more name nobody.
    record->characters[0].modeFlags[1] = kContentObtained;
    EXPECT_EQ(strip.IsRowSelectable(3, false), 0);
    EXPECT_EQ(strip.IsRowSelectable(4, false), 0);
    EXPECT_EQ(SKeyRows::Character(3, 1), SKeyRows::kNoCharacter);
    EXPECT_EQ(SKeyRows::Character(4, 0), SKeyRows::kNoCharacter);
    EXPECT_EQ(strip.IsRowSelectable(37, false), 0);
    EXPECT_EQ(strip.IsRowSelectable(-1, false), 0);

    // Game mode 0 lists only the rows the story opened.
    record->setup.gameMode = 0;
    record->setup.stageEntry = 3;
    strip.SetGroup(1, true);
    // Row 1 has an empty mask, so it drops out here although mode 1 listed it first.
    ASSERT_EQ(strip.rowCount, 1);
    EXPECT_EQ(strip.rowList[0], 0);
    strip.Destroy();
    EXPECT_EQ(strip.rows, 0);
}

TEST_F(CharacterChoiceWindowsTest, AKeyRowFillsTheOwnedVariantsWithTheCursorOnTheChosenOne) {
    record->setup.gameMode = 1;
    record->characters[0].modeFlags[1] = kContentObtained;
    record->characters[1].modeFlags[1] = kContentObtained;
    record->characters[0].costumeFlags[0] = kContentObtained;
    record->characters[0].costumeFlags[2] = kContentObtained;
    record->characters[1].costumeFlags[1] = kContentObtained;
    record->characters[1].costumeFlags[3] = kContentObtained | kContentNew;
    record->characters[1].costumeSlot = 3;
    // Points the row at its second column. That character's costume slot is 3, which matches the
    // last of the four items, so the cursor starts at 3.
    record->furtherCounters[0] = 1;

    CVariantListWindow list;
    ASSERT_EQ(list.Create(), 1);
    ASSERT_EQ(list.FillFromKeyRow(0), 4);
    // Items run column by column and by variant within a column. Each holds the entry row, the
    // column and the variant; variants that are not owned leave no gap.
    const CVariantListWindow::SItem expected[] = {{10, 0, 0}, {10, 0, 2}, {11, 1, 1}, {11, 1, 3}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(list.items[i].entry, expected[i].entry) << i;
        EXPECT_EQ(list.items[i].column, expected[i].column) << i;
        EXPECT_EQ(list.items[i].variant, expected[i].variant) << i;
    }
    EXPECT_EQ(list.cursor, 3);
    EXPECT_EQ(list.topRow, 0);

    // Resting on a new variant clears its mark.
    list.Update(1.0f);
    // The new bit alone is removed; the variant stays obtained.
    EXPECT_EQ(record->characters[1].costumeFlags[3], kContentObtained);

    // The chosen column owning nothing in its variant: item 0.
    record->characters[1].costumeSlot = 7;
    list.FillFromKeyRow(0);
    EXPECT_EQ(list.cursor, 0);

    // One character unavailable: only the other's; both unavailable: empty.
    record->characters[0].modeFlags[1] = 0;
    // Character 0's two variants are gone, which leaves variants 1 and 3 of character 1.
    EXPECT_EQ(list.FillFromKeyRow(0), 2);
    record->characters[1].modeFlags[1] = 0;
    EXPECT_EQ(list.FillFromKeyRow(0), 0);
    // A variant naming no model, or a model past 149, is not offered.
    record->characters[1].modeFlags[1] = kContentObtained;
    // Character 1 owns variants 1 and 3. The first loses its variant row, and the second points to
    // row 23, whose model becomes 150, so neither can be offered.
    db->entryRows[11].variantIds[1] = 0xFFFF;
    db->variantRows[23].value0 = 150;
    EXPECT_EQ(list.FillFromKeyRow(0), 0);
    list.Destroy();
}

TEST_F(CharacterChoiceWindowsTest, AnEntryFillsItsUsableVariantsButNeverVariant84) {
    // Place 1 gets variant 84 with a valid model, so it is the number itself that keeps it out.
    // Place 5 reuses row 22, which makes the usable places 0, 2, 3 and 5.
    db->entryRows[12].variantIds[1] = 84;
    db->variantRows[84].value0 = 1;
    db->variantRows[84].byte7 = 0;
    db->entryRows[12].variantIds[5] = 22;
    CVariantListWindow list;
    ASSERT_EQ(list.Create(), 1);
    // The costume flags are all cleared at this point: filling from an entry does not ask whether
    // a variant is owned, unlike filling from a key row.
    ASSERT_EQ(list.FillFromEntry(12), 4);
    EXPECT_EQ(list.source, CVariantListWindow::kFromEntry);
    const std::int32_t variants[] = {0, 2, 3, 5};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(list.items[i].variant, variants[i]);

    // 999 and rows outside the table change nothing.
    EXPECT_EQ(list.FillFromEntry(999), 0);
    EXPECT_EQ(list.FillFromEntry(100000), 0);
    EXPECT_EQ(list.itemCount, 4);
    EXPECT_EQ(list.source, CVariantListWindow::kFromEntry);

    // Entry lists never clear a new mark.
    record->characters[2].costumeFlags[0] = kContentObtained | kContentNew;
    // The same update removes the mark when the list was filled from a key row.
    list.Update(1.0f);
    EXPECT_EQ(record->characters[2].costumeFlags[0], kContentObtained | kContentNew);
    list.Destroy();
}

TEST_F(CharacterChoiceWindowsTest, TheWindowsDraw) {
    LoadFontAndAtlas();
    record->setup.gameMode = 1;
    record->characters[0].modeFlags[1] = kContentObtained;
    record->characters[0].costumeFlags[0] = kContentObtained | kContentNew;
    CGroupCarousel carousel;
    CKeyRowStrip strip;
    CVariantListWindow list;
    ASSERT_EQ(carousel.Create(), 1);
    ASSERT_EQ(strip.Create(), 1);
    ASSERT_EQ(list.Create(), 1);
    strip.SetGroup(1, true);
    // The counter and the scroll offset are set by hand so that strip and carousel draw in the
    // middle of their animations.
    strip.popCounter = 4.0f;
    carousel.scrollOffset = 0.2f;
    list.FillFromKeyRow(0);
    carousel.Draw(5);
    strip.Draw(5);
    list.Draw(5);
    // Looks at the three windows together: it passes as soon as one of them has drawn something.
    EXPECT_FALSE(Finish().Draws().empty());
    carousel.Destroy();
    strip.Destroy();
    list.Destroy();
}

// The sample tree's own rows, read through a new game's progress record.
class SampleChoiceRowsTest : public CUiFixture {
protected:
    // Leaves the sample tables and the new record as loaded, so the next test depends on the
    // sample content itself.
    void SetUp() override {
        CUiFixture::SetUp();
        if (HasFatalFailure()) return;
        StartSoundAndTables(true);
    }
    void TearDown() override {
        ReleaseTables();
        CUiFixture::TearDown();
    }
};

TEST_F(SampleChoiceRowsTest, TheSampleOpensTwoRowsWhoseCharactersHaveThreeVariants) {
    CProgressRecord* record = GetProgressRecord();
    ASSERT_NE(record, nullptr);
    record->setup.gameMode = 0;
    record->setup.stageEntry = 0;
    CGroupCarousel carousel;
    ASSERT_EQ(carousel.Create(), 1);
    // Story entry 0 opens group 0 in the sample rows, unlike in the fixture above, where no row
    // had that bit.
    ASSERT_EQ(carousel.count, 1);
    EXPECT_EQ(carousel.items[0], 0);
    CKeyRowStrip strip;
    ASSERT_EQ(strip.Create(), 1);
    // No group has been set on the strip, so Create itself must have listed the rows of group 0.
    ASSERT_EQ(strip.rowCount, 2);
    EXPECT_EQ(strip.rowList[0], 0);
    EXPECT_EQ(strip.rowList[1], 1);
    CVariantListWindow list;
    ASSERT_EQ(list.Create(), 1);
    EXPECT_EQ(list.FillFromEntry(0), 3);
    EXPECT_EQ(list.FillFromEntry(1), 3);
    // Goes through the whole entry table: entries 0 to 3 must be defined and every later one
    // undefined.
    for (std::int32_t e = 0; e < SEquipmentEntries::kCount; ++e)
        EXPECT_EQ(SEquipmentEntries::IsDefined(e), e < 4) << e;
    EXPECT_EQ(SEquipmentEntries::Cost(3), 3);
    carousel.Destroy();
    strip.Destroy();
    list.Destroy();
}

}  // namespace
