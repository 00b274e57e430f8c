/*
 * Tests how a character's equipment is shown and changed and how its level is raised, over ten
 * entries whose costs and wearers the fixture fixes. The equipment screen works in layers: preview
 * holds the choice under the cursor and is what the slot list shows, working holds confirmed
 * changes, and the record is written only on leaving. The level cap screen has no such layer and
 * pays and raises in the record as soon as confirm succeeds. Screens are given five words on entry
 * and then run frame by frame with keys placed in the global pads.
 */
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/pad_state.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/data/table_messages.h"
#include "game/data/text_tables.h"
#include "tests/support/ui_fixture.h"
#include "ui/menu/screens/entry_detail_window.h"
#include "ui/menu/screens/equip_screen.h"
#include "ui/menu/screens/equip_slot_view.h"
#include "ui/menu/screens/level_cap_screen.h"
#include "ui/menu/screens/topic_list_screen.h"

namespace {

constexpr std::uint8_t kEmpty = 255;

// Ten equipment entries 0..9 defined (the rest not), each of cost 1 (entry 3 costs 3), all allowed for the
// characters of slot 0 (entry 5 for nobody). Entries 0, 3, 5, 7 are obtained. Character 0 wears entries 0
// and 3 with a capacity of 6: one free.
class EquipmentViewsTest : public CUiFixture {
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
        for (std::size_t e = 0; e < db->file12864Table1.size(); ++e) {
            auto& row = db->file12864Table1[e];
            row.fill(0);
            // 0xFF in the first two bytes marks an entry as undefined. That leaves entries 0 to 9,
            // the ten rows of the choice list.
            if (e >= 10) {
                row[0] = row[1] = 0xFF;
                continue;
            }
            // Byte 2 is the cost. Byte 4 says who may wear the entry: 1 admits the fixture's
            // character, and the 0 of entry 5 admits nobody.
            row[2] = e == 3 ? 3 : 1;
            row[4] = e == 5 ? 0 : 1;
        }
        for (auto& entry : record->collections.list) entry.flags = 0;
        for (const int e : {0, 3, 5, 7}) record->collections.list[e].flags = kContentObtained;
        // The progress slot finds its character through the entry row, so row 10 and the entryRow
        // below belong together.
        db->entryRows[10].character = 0;
        CCharacterProgress& character = record->characters[0];
        character.entryRow = 10;
        character.skillCapacity = 6;
        // Fills each slot byte with 255, which reads as empty, before two are set. The worn
        // entries cost 1 + 3 = 4, which leaves 2 of the capacity of 6.
        std::memset(character.skillSlots, kEmpty, sizeof(character.skillSlots));
        character.skillSlots[0] = 0;
        character.skillSlots[1] = 3;
        // The equipment topic has been seen: no popup.
        record->contentFlags.entryTable[32] = kContentObtained;
    }

    // Runs one frame with keys on the first pad and takes them back, so the next Update sees none.
    // The result of Update is dropped; a test that needs it calls Update itself.
    static void Press(CHubScreen& screen, std::uint32_t pressed, std::uint32_t repeat = 0) {
        GetPadState(0).pressed = pressed;
        GetPadState(0).repeat = repeat;
        screen.Update(1.0f);
        GetPadState(0).pressed = 0;
        GetPadState(0).repeat = 0;
    }
    // Which button confirms is a setting, and cancel is the other one of the pair. Going through
    // these two helpers keeps the tests right under either setting.
    static std::uint32_t Confirm() { return static_cast<std::uint32_t>(ConfirmButtonSetting); }
    static std::uint32_t Cancel() { return Confirm() == kPadRR ? kPadRD : kPadRR; }
    // Lets a mode slide run out.
    static void Settle(CHubScreen& screen) {
        for (int i = 0; i < 12; ++i) screen.Update(1.0f);
    }
    void TearDown() override {
        GetPadState(0).Clear();
        ReleaseTables();
        CUiFixture::TearDown();
    }

    CParamDatabase* db = nullptr;
    CProgressRecord* record = nullptr;
};

TEST_F(EquipmentViewsTest, TheDetailWindowShowsWhatItsModeAndEntrySelect) {
    // Each source gets its own wording, so a lookup in the wrong place shows. Descriptions are 300
    // to a level: entry 7 at level 1 reads 7 + 300 = 307, and at level 3 it would read 907. Topics
    // start at 100, so topic 4 is text 104.
    LinkTableText(4, 2, 32, "locked");
    LinkTableText(4, 2, 33, "none");
    LinkTableText(1, 0, 7, "Seventh");
    LinkTableText(1, 1, 7, "seventh at level 0");
    LinkTableText(1, 1, 307, "seventh at level 1");
    LinkTableText(1, 0, 104, "Topic four");
    LinkTableText(1, 1, 104, "about topic four");
    LinkTableText(1, 2, 6, "Catalogue six");
    struct SCase {
        std::int32_t mode;
        std::int32_t entry;
        std::int32_t level;
        bool showUnobtained;
        std::int32_t id;
        const char* title;
        const char* description;
        bool icon;
    };
    // Entries 100 and 250 are outside the table and give the "none" text, even with showUnobtained
    // set. Entry 8 exists but is not obtained, so it reads as locked until showUnobtained opens
    // it. At level -1, entry 7 shows its level 0 text.
    const SCase cases[] = {
        {0, 100, -1, false, 0, "none", "", false},
        {0, 250, -1, true, 0, "none", "", false},
        {0, 8, -1, false, 0, "locked", "", false},
        {0, 8, 0, true, 0, "", "", true},
        {0, 7, -1, false, 0, "Seventh", "seventh at level 0", true},
        {0, 7, 1, false, 0, "Seventh", "seventh at level 1", true},
        // Level 3 reads past description 899: empty.
        {0, 7, 3, false, 0, "Seventh", "", true},
        {1, 0, -1, false, 255, "none", "none", false},
        {1, 0, -1, false, 6, "Catalogue six", "", false},
        {1, 0, -1, false, 100, "", "", false},
        {3, 0, -1, false, 4, "Topic four", "about topic four", false},
        {3, 0, -1, false, 200, "", "", false},
    };
    for (const SCase& c : cases) {
        CEntryDetailWindow window;
        ASSERT_EQ(window.Create(), 1);
        window.mode = c.mode;
        window.entry = c.entry;
        window.level = c.level;
        window.showUnobtained = c.showUnobtained;
        // Both ids are filled so that one table of cases serves modes 1 and 3; mode 0 goes by
        // entry instead.
        window.catalogue1Id = window.catalogue3Id = c.id;
        char title[kMessageLimit];
        char description[kMessageLimit];
        bool icon = false;
        window.ComposeTexts(title, description, &icon);
        // Only the beginning of the title is compared, as far as the expected text reaches, so
        // cases with an empty title rest on the description and the icon.
        EXPECT_EQ(std::string(title).substr(0, std::strlen(c.title)), c.title) << c.mode << " " << c.entry;
        EXPECT_STREQ(description, c.description) << c.mode << " " << c.entry << " " << c.level;
        EXPECT_EQ(icon, c.icon) << c.mode << " " << c.entry;
        window.Destroy();
    }
}

TEST_F(EquipmentViewsTest, TheDescriptionNarrowsItsGlyphsButNeverBelowSixteen) {
    // The font is loaded first because the fit depends on how wide the text comes out.
    LoadFontAndAtlas();
    EXPECT_EQ(CEntryDetailWindow::FitDescriptionGlyphWidth(""), 24);
    EXPECT_EQ(CEntryDetailWindow::FitDescriptionGlyphWidth("short"), 24);
    std::string longer;
    std::int32_t previous = 24;
    bool narrowed = false;
    // Growing texts take ever narrower glyphs, down to 16 and no further.
    for (int words = 1; words < 200; ++words) {
        longer += "word ";
        const std::int32_t width = CEntryDetailWindow::FitDescriptionGlyphWidth(longer.c_str());
        EXPECT_LE(width, previous);
        EXPECT_GE(width, 16);
        // Asks for at least one width between the limits; a fit that jumped from 24 straight to 16
        // would otherwise pass.
        if (width < 24 && width > 16) narrowed = true;
        previous = width;
    }
    EXPECT_TRUE(narrowed);
    // The last text has 199 * 5 = 995 characters, by which point the width has to be at its floor.
    EXPECT_EQ(previous, 16);
}

TEST_F(EquipmentViewsTest, TheSlotListCountsFilledSlotsAndFreeCapacity) {
    CEquipSlotView slots;
    ASSERT_EQ(slots.Create(), 1);
    slots.SetRecord(record->characters[0]);
    // Two filled (costs 1 and 3) of 6: 2 free, 4 rows.
    EXPECT_EQ(slots.rows, 4);
    EXPECT_EQ(slots.EntryAt(1), 3);
    EXPECT_EQ(slots.EntryAt(2), kEmpty);
    // A slot byte of 100 or more (not 255) is no entry and costs nothing.
    CCharacterProgress odd = record->characters[0];
    odd.skillSlots[2] = 150;
    EXPECT_EQ(CEquipSlotView::CountRows(odd), 4);
    slots.SetRecord(odd);
    EXPECT_EQ(slots.EntryAt(2), kEmpty);
    EXPECT_EQ(slots.EntryAt(40), kEmpty);
    // Over capacity: only the filled rows.
    odd.skillCapacity = 1;
    // The costs of 4 exceed the capacity of 1. The free part is held at 0 instead of going to -3,
    // which leaves 2 + 0 rows.
    EXPECT_EQ(CEquipSlotView::CountRows(odd), 2);
    slots.Destroy();
}

TEST_F(EquipmentViewsTest, TheChoiceListPutsObtainedEntriesFirstAndTestsWhatMayBeWorn) {
    CEntryChoiceView choice;
    // Set before Create, because the rows are expected to be ready right after it. Slot 2 is the
    // first empty one.
    choice.progress = record->characters[0];
    choice.targetSlot = 2;
    ASSERT_EQ(choice.Create(), 1);
    // Both groups keep ascending order. Only being obtained moves an entry forward: 5 is in the
    // first group although this character may not wear it.
    const std::vector<std::int32_t> expected = {0, 3, 5, 7, 1, 2, 4, 6, 8, 9};
    ASSERT_EQ(choice.rows, 10);
    for (std::int32_t i = 0; i < 10; ++i) EXPECT_EQ(choice.EntryAt(i), expected[static_cast<std::size_t>(i)]);
    EXPECT_EQ(choice.EntryAt(10), -1);

    // 7: obtained, free and allowed. 0 and 3: worn already. 5: not allowed. 1: not obtained.
    EXPECT_TRUE(choice.MayWear(7));
    EXPECT_FALSE(choice.MayWear(0));
    EXPECT_FALSE(choice.MayWear(3));
    EXPECT_FALSE(choice.MayWear(5));
    EXPECT_FALSE(choice.MayWear(1));
    EXPECT_FALSE(choice.MayWear(120));
    // Replacing entry 3 (cost 3) frees room; filling the capacity first leaves none.
    choice.progress.skillSlots[2] = 9;
    choice.progress.skillSlots[3] = 8;
    record->collections.list[9].flags = kContentObtained;
    record->collections.list[8].flags = kContentObtained;
    // The worn entries now cost 1 + 3 + 1 + 1 = 6, so a further slot has nothing left for entry 7.
    choice.targetSlot = 4;
    EXPECT_FALSE(choice.MayWear(7));
    // The entry in the target slot is counted out first. Without entry 3 the others cost 3, and 3
    // + 1 fits into 6.
    choice.targetSlot = 1;
    EXPECT_TRUE(choice.MayWear(7));
    choice.Destroy();
}

TEST_F(EquipmentViewsTest, TheViewsDraw) {
    LoadFontAndAtlas();
    CEntryDetailWindow detail;
    CEquipSlotView slots;
    CEntryChoiceView choice;
    ASSERT_EQ(detail.Create(), 1);
    ASSERT_EQ(slots.Create(), 1);
    choice.progress = record->characters[0];
    ASSERT_EQ(choice.Create(), 1);
    slots.SetRecord(record->characters[0]);
    detail.entry = 3;
    detail.Draw(5);
    slots.Draw(5);
    choice.Draw(5);
    // The log covers the whole frame, so this tells that something was drawn, not which of the
    // views drew it.
    EXPECT_FALSE(Finish().Draws().empty());
    detail.Destroy();
    slots.Destroy();
    choice.Destroy();
}

TEST_F(EquipmentViewsTest, TheEquipmentScreenPreviewsAndOnlyLeavingWritesTheRecord) {
    CEquipScreen screen;
    ASSERT_EQ(screen.Create(), 1);
    // The second word allows editing; the topic test below passes 0 there for a screen that only
    // shows.
    const std::int32_t words[5] = {0, 1, 0, 0, 1};
    screen.OnEnter(words);
    ASSERT_EQ(screen.slots.rows, 4);
    TakeSounds();

    // Row 3 lies within filled + free: the entry list opens on it.
    screen.slots.SetCursor(3);
    Press(screen, Confirm());
    EXPECT_EQ(screen.mode, CEquipScreen::kModeChoice);
    EXPECT_EQ(screen.choice.targetSlot, 3);
    Settle(screen);
    // Resting on entry 7 (row 3) previews it; entry 5, which the character may not wear, is never shown.
    screen.choice.SetCursor(3);
    // SetCursor alone changes no preview; the screen picks up the entry under the cursor in its
    // next Update.
    screen.Update(1.0f);
    EXPECT_EQ(screen.preview.skillSlots[3], 7);
    EXPECT_EQ(screen.slots.shown.skillSlots[3], 7);
    // Resting on an entry must not reach the working copy. If it did, cancelling the choice would
    // keep an entry nobody confirmed.
    EXPECT_EQ(screen.working.skillSlots[3], kEmpty);
    // Row 2 is entry 5, as the list runs 0, 3, 5, 7. The earlier preview of entry 7 has to go as
    // well, so the slot reads empty again.
    screen.choice.SetCursor(2);
    screen.Update(1.0f);
    EXPECT_EQ(screen.preview.skillSlots[3], kEmpty);
    // Confirming entry 5 buzzes and keeps the list open.
    TakeSounds();
    Press(screen, Confirm());
    EXPECT_EQ(TakeSounds(), std::vector<std::int32_t>{5});
    EXPECT_EQ(screen.mode, CEquipScreen::kModeChoice);
    // Confirming entry 7 puts it in the working copy, packed behind the others.
    screen.choice.SetCursor(3);
    Press(screen, Confirm());
    EXPECT_EQ(screen.mode, CEquipScreen::kModeSlots);
    // The entry was chosen for slot 3 and ends up in slot 2, because filled slots are kept
    // together at the front.
    EXPECT_EQ(screen.working.skillSlots[2], 7);
    EXPECT_EQ(record->characters[0].skillSlots[2], kEmpty);
    Settle(screen);

    // Capacity 6 is used up (1 + 3 + 1 and one free): a row past filled + free buzzes.
    screen.slots.SetCursor(screen.slots.rows - 1);
    // Three filled slots and one free unit make 4 rows, so index 5 lies past them. The field is
    // written directly to put the cursor there.
    screen.slots.cursor = 5;
    TakeSounds();
    Press(screen, Confirm());
    EXPECT_EQ(TakeSounds(), std::vector<std::int32_t>{5});
    EXPECT_EQ(screen.mode, CEquipScreen::kModeSlots);

    // The first button empties a slot; an empty one buzzes.
    screen.slots.SetCursor(0);
    Press(screen, kPadRL);
    // Emptying slot 0 moves the others up: 3 and 7 go from slots 1 and 2 to slots 0 and 1.
    EXPECT_EQ(screen.working.skillSlots[0], 3);
    EXPECT_EQ(screen.working.skillSlots[1], 7);
    EXPECT_EQ(screen.working.skillSlots[2], kEmpty);

    // Leaving writes the record, and the linked character (slot 5) takes the same equipment.
    db->characterRows[0].baseCharacter = 5;
    Press(screen, Cancel());
    EXPECT_EQ(record->characters[0].skillSlots[0], 3);
    EXPECT_EQ(record->characters[0].skillSlots[1], 7);
    EXPECT_EQ(record->characters[0].skillSlots[2], kEmpty);
    EXPECT_EQ(record->characters[5].skillSlots[0], 3);
    EXPECT_EQ(record->characters[5].skillSlots[1], 7);
    screen.Destroy();
}

TEST_F(EquipmentViewsTest, TheEquipmentScreenShowsItsTopicOnceWhenItCanEdit) {
    // Takes back the seen mark that the fixture sets, so the popup is due. The read-only screen
    // must leave the mark at 0, or the editor opened after it would have nothing to show.
    record->contentFlags.entryTable[32] = 0;
    db->file12853Table1[32][0] = db->file12853Table1[32][1] = 1;
    CEquipScreen viewer;
    const std::int32_t readOnly[5] = {0, 0, 0, 0, 1};
    viewer.OnEnter(readOnly);
    EXPECT_FALSE(viewer.popupOpen);
    EXPECT_EQ(record->contentFlags.entryTable[32], 0);
    viewer.Destroy();

    CEquipScreen editor;
    const std::int32_t words[5] = {0, 1, 0, 0, 1};
    editor.OnEnter(words);
    EXPECT_TRUE(editor.popupOpen);
    EXPECT_TRUE(IsContentAvailable(record->contentFlags.entryTable[32]));
    editor.Destroy();
}

TEST_F(EquipmentViewsTest, TheLevelCapScreenChargesForTheLevelsBetween) {
    // Level 3 begins at 3 * 1000 experience, which agrees with the 3,000 the character is given
    // below.
    for (std::uint32_t level = 0; level < std::size(db->levelRows); ++level) {
        db->levelRows[level].experience = level * 1000;
        db->levelRows[level].prices[0] = 100 * level;
        db->levelRows[level].prices[1] = 10 * level;
    }
    // The highest level among the characters limits the target, so the others are cleared and the
    // 10 of character 1 alone sets the limit.
    for (auto& character : record->characters) character.level = 0;
    CCharacterProgress& character = record->characters[0];
    character.level = 3;
    character.experience = 3000;
    record->characters[1].level = 10;
    record->counters.points = 100;
    record->counters.pointsSpent = 7;
    LinkTableText(4, 2, 230, "raised");

    CLevelCapScreen screen;
    ASSERT_EQ(screen.Create(), 1);
    const std::int32_t words[5] = {0, 0, 0, 0, 1};
    screen.OnEnter(words);
    EXPECT_EQ(screen.target, 3);
    TakeSounds();
    // Down stays at the current level; up stops at the highest level reached.
    Press(screen, 0, kPadLD);
    EXPECT_EQ(screen.target, 3);
    // Seven presses lead from 3 to 10 and the last three are refused. The sounds therefore end
    // with the buzz, just as they began with the one for pressing down at the current level.
    for (int i = 0; i < 10; ++i) Press(screen, 0, kPadLU);
    EXPECT_EQ(screen.target, 10);
    const std::vector<std::int32_t> moves = TakeSounds();
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves.front(), 5);
    EXPECT_EQ(moves.back(), 5);

    // The expected price comes from the character's own calculation, so what is tested is that the
    // screen asks for and charges that same amount.
    const std::uint32_t price = character.ComputeLevelPrice(10, 10);
    EXPECT_EQ(screen.Price(), price);
    // Guards the set-up: if 100 points were enough, the next confirm would buy the levels instead
    // of buzzing.
    ASSERT_GT(price, 100u);
    // Short of money: a buzz, nothing paid.
    Press(screen, Confirm());
    EXPECT_EQ(TakeSounds(), std::vector<std::int32_t>{5});
    EXPECT_EQ(character.level, 3);
    EXPECT_EQ(record->counters.points, 100u);

    // Five points above the price, so what remains after paying shows the exact charge.
    record->counters.points = price + 5;
    db->characterRows[0].baseCharacter = 5;
    // Starts from 0, so that equal experience afterwards can only come from the purchase.
    record->characters[5].experience = 0;
    Press(screen, Confirm());
    EXPECT_EQ(TakeSounds(), std::vector<std::int32_t>{44});
    EXPECT_EQ(character.level, 10);
    EXPECT_EQ(record->counters.points, 5u);
    // The price is added to the 7 spent before, not written over it.
    EXPECT_EQ(record->counters.pointsSpent, 7u + price);
    // The linked character (slot 5) follows to the same experience.
    EXPECT_EQ(record->characters[5].experience, character.experience);
    EXPECT_TRUE(screen.textWindow.HasText());
    // While the message shows, the keys go to it.
    Press(screen, 0, kPadLU);
    EXPECT_EQ(screen.target, 10);

    // Nothing to buy at the current level.
    screen.textWindow.ClearText();
    TakeSounds();
    Press(screen, Confirm());
    EXPECT_EQ(TakeSounds(), std::vector<std::int32_t>{5});
    EXPECT_EQ(record->counters.points, 5u);
    screen.Destroy();
}

TEST_F(EquipmentViewsTest, ALevelAboveTheTopCannotBeRaisedFurther) {
    CCharacterProgress& character = record->characters[0];
    character.level = 60;
    CLevelCapScreen screen;
    ASSERT_EQ(screen.Create(), 1);
    const std::int32_t words[5] = {0, 0, 0, 0, 1};
    screen.OnEnter(words);
    Press(screen, 0, kPadLU);
    EXPECT_EQ(screen.target, 60);
    // The target equals the current level, so there is nothing between them to pay for. Confirm
    // still buzzes, since a price of 0 is not taken as a purchase.
    EXPECT_EQ(screen.Price(), 0u);
    TakeSounds();
    Press(screen, Confirm());
    EXPECT_EQ(TakeSounds(), std::vector<std::int32_t>{5});
    EXPECT_EQ(character.level, 60);
    LoadFontAndAtlas();
    screen.Draw(5);
    EXPECT_FALSE(Finish().Draws().empty());
    screen.Destroy();
    // A progress slot outside the characters shows and changes nothing.
    CLevelCapScreen stray;
    const std::int32_t strayWords[5] = {47, 0, 0, 0, 1};
    stray.OnEnter(strayWords);
    // Character() answers null for such a slot, and the confirm and the draw that follow both have
    // to cope with that.
    EXPECT_EQ(stray.Character(), nullptr);
    Press(stray, Confirm());
    stray.Draw(5);
}

TEST_F(EquipmentViewsTest, TheTopicScreenAnswersTwoOnCancel) {
    CTopicListScreen screen(0);
    ASSERT_EQ(screen.Create(), 1);
    // The fourth word picks the player. With 1 the screen listens to the second pad, which the
    // test fills by hand because Press writes only to the first.
    const std::int32_t words[5] = {0, 0, 0, 1, 1};
    screen.OnEnter(words);
    EXPECT_EQ(screen.player, 1);
    GetPadState(1).pressed = kPadLD;
    EXPECT_EQ(screen.Update(1.0f), 0);
    GetPadState(1).pressed = 0;
    EXPECT_EQ(screen.list.cursor, 1);
    // The detail window follows the list within the same Update: cursor 1 is topic 1.
    EXPECT_EQ(screen.detail.catalogue3Id, 1);
    // The first player's cancel is not the screen's.
    Press(screen, Cancel());
    GetPadState(1).pressed = Cancel();
    EXPECT_EQ(screen.Update(1.0f), CTopicListScreen::kCancelled);
    GetPadState(1).pressed = 0;
    screen.Destroy();
}

}  // namespace
