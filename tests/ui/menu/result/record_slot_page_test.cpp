/*
 * Checks the page that stamps newly learned record slots, one companion after another. The page
 * compares a snapshot of the collections taken before the battle with the record as it stands now,
 * and the fixture prepares both sides. From there a test steps through the stamp, the confirm that
 * opens a message, the answer to it and the move to the next companion. The page result stays 0
 * until the last companion is done and then becomes 1.
 */
#include "ui/menu/result/record_slot_page.h"

#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "game/data/collection_area.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "tests/ui/menu/result/result_page_fixture.h"

namespace {

// Companions 2 and 7 were met before the battle; 2 learned slots 0 and 1 in it, 7 slot 1 (its slot 0 was
// learned before); 9, met only in the battle, learned slot 0. Companion 2's slots grant entries 2, 3 and 4,
// 7's entries 5 and 6, 9's entry 8.
class RecordSlotPageTest : public CResultPageFixture {
protected:
    // Builds the database rows first, then the snapshot, then the state after the battle. The
    // tests change this state before they open the page, since the page has picked its first
    // companion by the time Open returns.
    void SetUp() override {
        CResultPageFixture::SetUp();
        if (HasFatalFailure()) return;
        CParamDatabase* db = GetParamDatabase();
        for (auto& row : db->file12849Table5) {
            row.fill(0xFF);
            row[5] = 0;
        }
        // A slot holding 0xFF grants no entry, so companion 7 has two usable slots and companion 9
        // one.
        SetSlots(2, {2, 3, 4});
        SetSlots(7, {5, 6, 0xFF});
        SetSlots(9, {8, 0xFF, 0xFF});
        for (auto& owned : record->collections.owned) owned = {};
        for (auto& entry : record->collections.list) entry = {};
        *before = record->collections;
        // These flags go into the snapshot alone. Companion 9 gets none here, which is why its
        // slot does not count as new later although it is learned now.
        before->owned[2].flags = 1;
        before->owned[7].flags = 1;
        before->owned[7].rewardFlags[0] = 1;
        SCollectionOwned* now = record->collections.owned;
        now[2].flags = now[7].flags = now[9].flags = 1;
        now[2].rewardFlags[0] = now[2].rewardFlags[1] = 1;
        now[7].rewardFlags[0] = now[7].rewardFlags[1] = 2;
        now[7].matchCounts[1] = 2;
        now[9].rewardFlags[0] = 1;
    }
    // The three slot entries of a companion sit in bytes 2 to 4 of its row, so slot 1 is byte 3.
    void SetSlots(std::size_t companion, std::vector<std::uint8_t> entries) {
        auto& row = GetParamDatabase()->file12849Table5[companion];
        for (std::size_t s = 0; s < entries.size(); ++s) row[2 + s] = entries[s];
    }
    // Open calls this after CreateParts and before OnEnter, so the page has its snapshot when it
    // looks for new slots on entry.
    void BindRecords() override { page->collectionsBefore = before.get(); }
    CRecordSlotPage* Slots() { return Open<CRecordSlotPage>(CMenuPageScreen::kRecordSlots); }
    // Presses confirm until the dialog has taken it and closed; the page's last result.
    std::int32_t AnswerDialog(CRecordSlotPage* slots) {
        // Stays 0 if the dialog is already closed, because then no update runs. The limit of 240
        // frames keeps a dialog that never closes from hanging the test; the check after the loop
        // reports it.
        std::int32_t result = 0;
        for (int frame = 0; frame < 240 && slots->dialog.GetState() != CSystemDialog::kStateClosed; ++frame)
            result = Press(frame % 2 == 0 ? kConfirm : 0);
        EXPECT_EQ(slots->dialog.GetState(), CSystemDialog::kStateClosed);
        return result;
    }

    // The page is given a raw pointer to this snapshot. It lives as long as the fixture object and
    // so outlasts the page, which TearDown deletes.
    std::unique_ptr<CCollectionArea> before = std::make_unique<CCollectionArea>();
};

TEST_F(RecordSlotPageTest, ASlotIsNewWhenMetBeforeNotLearnedBeforeAndLearnedNow) {
    CRecordSlotPage* slots = Slots();
    ASSERT_NE(slots, nullptr);
    const struct {
        std::int32_t companion;
        // Companion 2 has two new slots and gives the lower one. Companion 7 skips slot 0, which
        // the snapshot already has. The numbers 63, 64 and -1 must give -1 like a companion never
        // met.
        std::int32_t slot;
    } cases[] = {{2, 0}, {7, 1}, {9, -1}, {0, -1}, {63, -1}, {64, -1}, {-1, -1}};
    for (const auto& c : cases) EXPECT_EQ(slots->NewSlotOf(c.companion), c.slot) << c.companion;
    // The page opens on the first of them, its first new slot under the record's cursor.
    EXPECT_EQ(slots->HasContent(), 1);
    EXPECT_EQ(slots->companion, 2);
    EXPECT_EQ(slots->slot, 0);
    EXPECT_EQ(slots->recordWindow.cursor, 0);
    EXPECT_EQ(slots->detailWindow.entry, 2);
    EXPECT_TRUE(slots->detailWindow.showUnobtained);
}

TEST_F(RecordSlotPageTest, EachCompanionIsStampedThenNamedInAMessage) {
    record->collections.list[6].count = 1;
    CRecordSlotPage* slots = Slots();
    ASSERT_NE(slots, nullptr);
    for (int frame = 0; frame < 15; ++frame) EXPECT_EQ(Press(), 0);
    EXPECT_EQ(slots->subState, CRecordSlotPage::kStamping);
    // The sixteenth update finishes the stamp, and its sound has played once by then.
    EXPECT_EQ(Press(), 0);
    EXPECT_EQ(slots->subState, CRecordSlotPage::kStamped);
    EXPECT_EQ(Count(TakeSounds(), 10), 1);
    slots->Draw(5);
    EXPECT_EQ(Press(kConfirm), 0);
    ASSERT_NE(slots->dialog.GetState(), CSystemDialog::kStateClosed);
    EXPECT_EQ(AnswerDialog(slots), 0);
    // The second companion follows with its own stamp, its entry at the level its record reached.
    EXPECT_EQ(slots->companion, 7);
    EXPECT_EQ(slots->slot, 1);
    EXPECT_EQ(slots->detailWindow.entry, 6);
    EXPECT_EQ(slots->detailWindow.level, 2);
    EXPECT_EQ(slots->subState, 0);
    // Empties the sound list, so the count below belongs to the second stamp alone.
    TakeSounds();
    for (int frame = 0; frame < 16; ++frame) Press();
    EXPECT_EQ(Count(TakeSounds(), 10), 1);
    EXPECT_EQ(Press(kConfirm), 0);
    // No companion with a new slot is left after 7, so the closing dialog ends the page.
    EXPECT_EQ(AnswerDialog(slots), 1);
}

TEST_F(RecordSlotPageTest, AnEntryAboveNinetyNineShowsNoMessage) {
    // Has to come before the page is opened. Slot 0 of companion 2 now grants entry 150, past the
    // last entry that gets a message, so confirm moves on to companion 7 in the same update.
    SetSlots(2, {150, 3, 4});
    CRecordSlotPage* slots = Slots();
    ASSERT_NE(slots, nullptr);
    for (int frame = 0; frame < 16; ++frame) Press();
    EXPECT_EQ(Press(kConfirm), 0);
    EXPECT_EQ(slots->dialog.GetState(), CSystemDialog::kStateClosed);
    EXPECT_EQ(slots->companion, 7);
    EXPECT_EQ(slots->subState, CRecordSlotPage::kStamped) << "no new stamp for the companion moved to";
}

TEST_F(RecordSlotPageTest, WithoutANewSlotThePageIsPassedOver) {
    // Takes back the slots learned in the battle. Companion 7 keeps slot 0, but the snapshot has
    // that one too, so nothing new remains.
    record->collections.owned[2].rewardFlags[0] = record->collections.owned[2].rewardFlags[1] = 0;
    record->collections.owned[7].rewardFlags[1] = 0;
    CRecordSlotPage* slots = Slots();
    ASSERT_NE(slots, nullptr);
    EXPECT_EQ(slots->companion, kNoCompanion);
    EXPECT_EQ(slots->HasContent(), 0);
    // Drawing is run here with no companion selected.
    slots->Draw(5);
}

}  // namespace
