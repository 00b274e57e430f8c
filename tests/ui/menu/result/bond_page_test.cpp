#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "game/data/collection_area.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "tests/ui/menu/result/result_page_fixture.h"
#include "ui/menu/result/bond_page.h"

namespace {

constexpr std::int32_t kTickSound = 6;
constexpr std::int32_t kTierSound = 44;

// Before and after companion blocks handed to the page as the result state hands them; no companion row
// announces anyone unless a test says so.
class BondPageTest : public CResultPageFixture {
protected:
    void SetUp() override {
        CResultPageFixture::SetUp();
        if (HasFatalFailure()) return;
        CParamDatabase* db = GetParamDatabase();
        ASSERT_NE(db, nullptr);
        for (CharacterRow& row : db->characterRows) {
            row.initiallyAvailable = 0;
            row.openingStageRow = 0xFFFF;
        }
        for (auto& owned : record->collections.owned) owned.flags = 0;
    }
    void BindRecords() override {
        page->companionsBefore = before;
        page->companionsAfter = after;
    }
    CBondResultPage* OpenPage() { return Open<CBondResultPage>(CMenuPageScreen::kBonds); }
    // Updates until the page ends, confirming every `every` frames; the frames it took (-1: it never ended).
    std::int32_t RunToEnd(std::int32_t every, std::int32_t limit = 2000) {
        for (std::int32_t frame = 1; frame <= limit; ++frame) {
            if (Press(frame % every == 0 ? kConfirm : 0) != 0) return frame;
        }
        return -1;
    }

    SCollectionKey before[kCompanionCount] = {};
    SCollectionKey after[kCompanionCount] = {};
};

TEST_F(BondPageTest, TheCountCarriesTheValuesOverNinetyFramesWithTheTierSoundAtEachChange) {
    before[0].points = 6500;  // tier 3 -> 4, shown as 7,000
    after[0].points = 7500;
    before[1].points = 1200;  // stays in tier 1
    after[1].points = 1300;
    CBondResultPage* bonds = OpenPage();
    ASSERT_NE(bonds, nullptr);
    EXPECT_EQ(bonds->afterValue[0], 7000);
    EXPECT_EQ(bonds->afterTier[0], 4);
    EXPECT_TRUE(bonds->changeFlag);
    EXPECT_EQ(Press(kConfirm), 0);
    EXPECT_EQ(bonds->subState, CBondResultPage::kCounting);
    TakeSounds();
    std::vector<std::int32_t> tierFrames;
    for (std::int32_t frame = 1; frame <= 90; ++frame) {
        Press();
        const auto sounds = TakeSounds();
        EXPECT_EQ(Count(sounds, kTickSound), 1) << frame;
        if (Count(sounds, kTierSound) != 0) tierFrames.push_back(frame);
    }
    // The after value counts as 7,000: 6,500 + 500 x f / 90 reaches it at the last frame.
    EXPECT_EQ(tierFrames, std::vector<std::int32_t>{90});
    EXPECT_EQ(bonds->shownValue[0], 7000);
    EXPECT_EQ(bonds->shownValue[1], 1300);
    EXPECT_EQ(bonds->shownTier[0], 4);
    EXPECT_EQ(bonds->subState, CBondResultPage::kAnnouncing);
}

TEST_F(BondPageTest, ConfirmDuringTheCountShowsTheEndAtOnceWithOneTierSound) {
    before[0].points = 6500;
    after[0].points = 7500;
    before[2].points = 900;
    after[2].points = 1100;
    CBondResultPage* bonds = OpenPage();
    ASSERT_NE(bonds, nullptr);
    Press(kConfirm);
    Press();
    Press();
    TakeSounds();
    Press(kConfirm);
    EXPECT_EQ(Count(TakeSounds(), kTierSound), 1);
    EXPECT_EQ(bonds->shownValue[0], 7000);
    EXPECT_EQ(bonds->shownTier[2], 1);
    EXPECT_EQ(bonds->subState, CBondResultPage::kAnnouncing);
}

TEST_F(BondPageTest, WithoutATierChangeOrSomeoneNewThePageEndsAfterTheAnnouncements) {
    before[3].points = 1200;
    after[3].points = 1500;
    CBondResultPage* bonds = OpenPage();
    ASSERT_NE(bonds, nullptr);
    EXPECT_FALSE(bonds->changeFlag);
    // Start, end the count, no announcement left, then the decision ends the page.
    EXPECT_EQ(Press(kConfirm), 0);
    EXPECT_EQ(Press(kConfirm), 0);
    EXPECT_EQ(Press(kConfirm), 0);
    EXPECT_EQ(bonds->subState, CBondResultPage::kDeciding);
    EXPECT_EQ(Press(), 1);
    EXPECT_EQ(bonds->subState, CBondResultPage::kWaiting);
}

TEST_F(BondPageTest, AnnouncementsFollowTheMetAndJoinRules) {
    CParamDatabase* db = GetParamDatabase();
    // Companion 4 joins on the battle's stage; companion 6 carries the join flag and follows a met one (5);
    // companion 40 has a met value in the after block; companion 41 has none.
    record->setup.gameMode = 0;
    record->battle.setup.stageId = 12;
    db->characterRows[4].openingStageRow = 12;
    record->collections.owned[5].flags = kContentObtained;
    db->characterRows[6].initiallyAvailable = 1;
    after[40].counters[5] = 1;
    CBondResultPage* bonds = OpenPage();
    ASSERT_NE(bonds, nullptr);
    std::vector<std::int32_t> announced;
    while (bonds->FindNextAnnouncement()) announced.push_back(bonds->nextAnnounce - 1);
    EXPECT_EQ(announced, (std::vector<std::int32_t>{4, 6, 40}));
    EXPECT_EQ(bonds->nextAnnounce, kCompanionCount);
}

TEST_F(BondPageTest, ARisenCompanionIsRevealedThenTheListIsBrowsedToTheEnd) {
    before[7].points = 900;  // tier 0 -> 1
    after[7].points = 1100;
    before[8].points = 0;  // newly met, tier 0
    after[8].points = 10;
    CBondResultPage* bonds = OpenPage();
    ASSERT_NE(bonds, nullptr);
    ASSERT_TRUE(bonds->changeFlag);
    Press(kConfirm);
    Press(kConfirm);
    Press(kConfirm);
    Press();
    ASSERT_EQ(bonds->subState, CBondResultPage::kBrowsing);
    EXPECT_EQ(bonds->list.list.memberCount, 2);
    // The marks come at 45 frames: companion 7 changed tier, companion 8 is new.
    for (int i = 0; i < 46; ++i) Press();
    EXPECT_EQ(bonds->list.list.badges[7], 0);
    EXPECT_EQ(bonds->list.list.badges[8], 1);
    std::int32_t frames = RunToEnd(40);
    EXPECT_GT(frames, 0) << "the page ends on a confirm once browsing";
    EXPECT_EQ(bonds->revealCompanion, kCompanionCount);
}

}  // namespace
