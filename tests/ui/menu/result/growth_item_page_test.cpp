#include "ui/menu/result/growth_item_page.h"

#include <cstring>

#include <gtest/gtest.h>

#include "game/data/battle_progress.h"
#include "tests/support/dialog_answer.h"
#include "tests/ui/menu/result/result_page_fixture.h"
#include "tests/ui/menu/screens/growth_fixture.h"

namespace {

using P = CGrowthItemPage;

// The battle obtained 20 kinds: 16 growth materials (items 10 to 25; 10 once, 11 three times, 12 five times)
// and the 4 marked items 30 to 33. Items 10 and 11 feed the first slot of track 0 (2 points), item 12 the
// second (3 points), item 30 the eight slot counters and item 31 the special entry.
class GrowthItemPageTest : public CResultPageFixture {
protected:
    void SetUp() override {
        CResultPageFixture::SetUp();
        if (HasFatalFailure()) return;
        CBattleProgress& battle = record->battle;
        const CCharacterProgress* character = record->GetCharacterRecordOfEntry(battle.setup.entryRows[0]);
        ASSERT_NE(character, nullptr);
        SGrowthFixture::Apply(*GetParamDatabase(), character->GetCharacter(), 1);
        start.CopyFrom(*character);
        std::fill(std::begin(battle.itemsObtained), std::end(battle.itemsObtained), std::uint8_t{0});
        for (std::uint32_t item = 10; item <= 25; ++item) battle.itemsObtained[item] = 1;
        battle.itemsObtained[11] = 3;
        battle.itemsObtained[12] = 5;
        for (std::uint32_t item = 30; item <= 33; ++item) battle.itemsObtained[item] = 1;
        battle.SplitItemCounts();
    }
    void BindRecords() override { page->after[0] = &start; }
    P* Items() { return Open<P>(CMenuPageScreen::kGrowthItems); }
    // Confirms each batch and waits for it to arrive, until the question is up.
    void RevealAll(P& items) {
        for (int batch = 0; batch < 10 && items.phase != P::kPhaseQuestion; ++batch) {
            Press(kConfirm);
            for (int frame = 0; frame < 21; ++frame) Press();
        }
    }
    void AnswerQuestion(P& items, std::int32_t choice, std::int32_t* result) {
        for (int i = 0; i < 300 && items.phase == P::kPhaseQuestion; ++i) {
            PressForDialog(items.question, choice);
            *result = page->Update(1.0f);
            if (*result != 0) break;
        }
        ReleaseDialogPads();
    }
    // The entries of an item kind as (kind, slot) pairs.
    std::vector<std::pair<int, int>> Assigned(const P& items, std::int32_t item) const {
        std::vector<std::pair<int, int>> out;
        for (std::int32_t i = 0; i < items.kindCount[item]; ++i) {
            const P::SGrowthEntry& entry = items.entries[items.kindFirst[item] + i];
            out.emplace_back(entry.kind, entry.slot);
        }
        return out;
    }

    CCharacterProgress start = {};
};

// 16 growth materials and 4 marked kinds make three batches of at most 15 kinds, unmarked first; a marked kind
// has 99 entries, a material as many as were obtained.
TEST_F(GrowthItemPageTest, TheObtainedKindsComeInBatchesOfFifteen) {
    P* items = Items();
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(items->HasContent(), 1);
    EXPECT_EQ(items->batchCount, 3);
    EXPECT_EQ(items->entryUsed, 22 + 4 * 99);
    EXPECT_EQ(items->kindCount[12], 5);
    EXPECT_EQ(items->kindCount[30], 99);
    const P::SGrowthEntry& first = items->entries[items->kindFirst[10]];
    EXPECT_EQ(first.batch, 0);
    EXPECT_EQ(first.start[0], 698);
    EXPECT_EQ(first.start[1], 211);
    // The sixteenth material opens the second batch; the marked kinds the third, from the grid's start.
    EXPECT_EQ(items->entries[items->kindFirst[25]].batch, 1);
    const P::SGrowthEntry& marked = items->entries[items->kindFirst[30]];
    EXPECT_EQ(marked.batch, 2);
    EXPECT_EQ(marked.marked, 1);
    EXPECT_EQ(marked.start[0], 698);
    // Kind 17 of 20 lands in the second row of ten; two rows are not moved up (from 21 kinds on they are).
    EXPECT_EQ(marked.landed[0], 170 + 32 * 6);
    EXPECT_EQ(marked.landed[1], 198 + 64);

    Press(kConfirm);
    for (int frame = 0; frame < 20; ++frame) Press();
    EXPECT_EQ(items->batchesRevealed, 0) << "a batch arrives in 21 frames";
    Press();
    EXPECT_EQ(items->batchesRevealed, 1);
    EXPECT_EQ(items->phase, P::kPhaseReveal);
    EXPECT_EQ(first.revealed, 1);
    EXPECT_EQ(items->entries[items->kindFirst[25]].revealed, 0);
    RevealAll(*items);
    EXPECT_EQ(items->batchesRevealed, 3);
    EXPECT_EQ(items->phase, P::kPhaseQuestion);
    EXPECT_NE(items->question.GetState(), CSystemDialog::kStateClosed);
}

// "Yes" marks the player's block for growth, grows the target record and gives each slot as many entries as
// it gained, from its materials in order.
TEST_F(GrowthItemPageTest, UsingTheItemsAssignsThemToTheSlotsTheyFeed) {
    P* items = Items();
    ASSERT_NE(items, nullptr);
    record->battle.players[1].flags |= kBlockFlagGrowth;
    RevealAll(*items);
    std::int32_t result = 0;
    AnswerQuestion(*items, 0, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(items->phase, P::kPhaseGather);
    EXPECT_NE(record->battle.players[0].flags & kBlockFlagGrowth, 0u);
    EXPECT_EQ(items->target[0]->track0[0][0], 2);
    EXPECT_EQ(items->target[0]->track0[0][1], 3);
    using V = std::vector<std::pair<int, int>>;
    EXPECT_EQ(Assigned(*items, 10), (V{{0, 0}}));
    EXPECT_EQ(Assigned(*items, 11), (V{{0, 0}, {9, -1}, {9, -1}}));
    EXPECT_EQ(Assigned(*items, 12), (V{{0, 1}, {0, 1}, {0, 1}, {9, -1}, {9, -1}}));
    const V slots = Assigned(*items, 30);
    for (int slot = 0; slot < 8; ++slot) EXPECT_EQ(slots[slot], (std::pair<int, int>{8, slot}));
    EXPECT_EQ(slots[8].first, 9);
    EXPECT_EQ(Assigned(*items, 31)[0], (std::pair<int, int>{6, 0}));
    EXPECT_EQ(Assigned(*items, 13)[0].first, 9) << "an item no slot lists stays unassigned";
}

// The items fly one by one; the point that completes a tier plays the tier sound and the next waits for the
// flash. The page passes through the three item phases and ends with the working record grown as the target.
TEST_F(GrowthItemPageTest, TheItemsFlyIntoTheirSlotsPhaseByPhase) {
    P* items = Items();
    ASSERT_NE(items, nullptr);
    RevealAll(*items);
    std::int32_t result = 0;
    AnswerQuestion(*items, 0, &result);
    for (int frame = 0; frame < 40 && items->phase == P::kPhaseGather; ++frame) Press();
    ASSERT_EQ(items->phase, P::kPhaseTracks);
    TakeSounds();
    std::vector<std::int32_t> phases;
    std::int32_t tierSounds = 0;
    std::int32_t pointSounds = 0;
    for (int frame = 0; frame < 5000 && result == 0; ++frame) {
        if (phases.empty() || phases.back() != items->phase) phases.push_back(items->phase);
        // Confirm only where the page waits for it.
        result = Press(items->subState != 1 ? kConfirm : 0u);
        const auto sounds = TakeSounds();
        tierSounds += Count(sounds, P::kTierSound);
        pointSounds += Count(sounds, P::kPointSound);
    }
    EXPECT_EQ(result, 1);
    EXPECT_EQ(phases, (std::vector<std::int32_t>{P::kPhaseTracks, P::kPhaseSpecials, P::kPhaseSlots}));
    EXPECT_EQ(tierSounds, 2) << "track 0's first tier and the last slot counter";
    EXPECT_EQ(pointSounds, 4 + 1 + 7);
    EXPECT_EQ(std::memcmp(items->working[0]->track0, items->target[0]->track0, sizeof(items->target[0]->track0)), 0);
    EXPECT_EQ(std::memcmp(items->working[0]->slotCounters, items->target[0]->slotCounters, 12), 0);
    EXPECT_EQ(items->working[0]->rewardFlag126 & 1, 1);
}

// A confirm while items fly applies the rest of the phase at once with one sound.
TEST_F(GrowthItemPageTest, AConfirmAppliesThePhasesRest) {
    P* items = Items();
    ASSERT_NE(items, nullptr);
    RevealAll(*items);
    std::int32_t result = 0;
    AnswerQuestion(*items, 0, &result);
    for (int frame = 0; frame < 40 && items->phase == P::kPhaseGather; ++frame) Press();
    Press(kConfirm);
    ASSERT_EQ(items->subState, 1);
    for (int frame = 0; frame < 30; ++frame) Press();
    TakeSounds();
    Press(kConfirm);
    const auto sounds = TakeSounds();
    EXPECT_EQ(sounds.size(), 1u);
    EXPECT_EQ(Count(sounds, P::kConfirmSound), 1);
    EXPECT_EQ(items->subState, 2);
    EXPECT_EQ(items->working[0]->track0[0][1], 3);
    EXPECT_EQ(items->working[0]->track0[0][0], 2);
}

// "No" clears bit 1 of both blocks and ends the page at once.
TEST_F(GrowthItemPageTest, DecliningClearsTheGrowthBitsAndEnds) {
    record->battle.players[0].flags |= kBlockFlagGrowth;
    record->battle.players[1].flags |= kBlockFlagGrowth;
    P* items = Items();
    ASSERT_NE(items, nullptr);
    RevealAll(*items);
    std::int32_t result = 0;
    AnswerQuestion(*items, 1, &result);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(record->battle.players[0].flags & kBlockFlagGrowth, 0u);
    EXPECT_EQ(record->battle.players[1].flags & kBlockFlagGrowth, 0u);
}

// Without an obtained item, or without its record copies, the page has nothing to show and the result state
// passes it over; nothing reads a missing copy.
TEST_F(GrowthItemPageTest, NoItemsOrNoRecordCopiesMeanNoContent) {
    P* items = Items();
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(items->HasContent(), 1);
    std::fill(std::begin(record->battle.itemsObtained), std::end(record->battle.itemsObtained), std::uint8_t{0});
    EXPECT_EQ(items->HasContent(), 0);
    record->battle.itemsObtained[10] = 1;
    items->Destroy();
    EXPECT_EQ(items->HasContent(), 0);
    items->Draw(5);
}

// Kind counts past 99 give 99 entries; bytes of the table past the items are never read.
TEST_F(GrowthItemPageTest, CountsPast99GiveAtMost99Entries) {
    record->battle.itemsObtained[12] = 250;
    P* items = Items();
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(items->kindCount[12], 99);
}

}  // namespace
