#include "ui/menu/result/experience_page.h"

#include <cstring>

#include <gtest/gtest.h>

#include "game/data/battle_progress.h"
#include "game/data/param_database.h"
#include "tests/support/dialog_answer.h"
#include "tests/ui/menu/result/result_page_fixture.h"

namespace {

constexpr std::int32_t kCountSound = 6;
constexpr std::int32_t kLevelUpSound = 44;

// The level-table fixture: the battle earns 300 experience; levels 1 and 2 take 100 and 200, level 3 is out
// of reach. Level 1 unlocks dialog text 42, level 2 a byte past the dialog texts.
class ExperiencePageTest : public CResultPageFixture {
protected:
    void SetUp() override {
        CResultPageFixture::SetUp();
        if (HasFatalFailure()) return;
        CParamDatabase* database = GetParamDatabase();
        BattleRow& row = database->battleRows[kStage];
        std::fill(std::begin(row.baseExperience), std::end(row.baseExperience), std::uint16_t{30});
        std::fill(std::begin(row.bytes88), std::end(row.bytes88), std::uint8_t{0});
        for (std::uint32_t level = 0; level < std::size(database->levelRows); ++level) {
            database->levelRows[level].experience = level == 0 ? 0 : level == 1 ? 100 : level == 2 ? 200 : 100000;
            database->levelRows[level].skillBit = 255;
        }
        database->levelRows[1].skillBit = 2;
        database->levelRows[2].skillBit = 20;
        const std::uint8_t entry = record->battle.setup.entryRows[0];
        const CCharacterProgress* character = record->GetCharacterRecordOfEntry(entry);
        ASSERT_NE(character, nullptr);
        start.CopyFrom(*character);
        start.ResetLevel(0);
        end.CopyFrom(start);
        end.AddExperience(record->battle.ComputeExperienceReward(0));
        ASSERT_EQ(end.level, 2);
    }
    void BindRecords() override {
        page->before[0] = &start;
        page->after[0] = &end;
    }
    CExperiencePage* Experience(std::int32_t player = 0) {
        return Open<CExperiencePage>(CMenuPageScreen::kExperience, {player});
    }
    // Answers the page's dialog with its one button.
    void AnswerDialog(CExperiencePage& experience) {
        for (int i = 0; i < 200 && experience.dialog.GetState() != CSystemDialog::kStateClosed; ++i) {
            PressForDialog(experience.dialog, 0);
            page->Update(1.0f);
        }
        ReleaseDialogPads();
    }

    CCharacterProgress start = {};
    CCharacterProgress end = {};
};

// The count runs 180 frames with the count sound each frame; each of the two levels gained plays the level-up
// sound and sets the marker; the working record ends as the after record.
TEST_F(ExperiencePageTest, TheCountRunsInto180FramesWithTwoLevelUps) {
    CExperiencePage* experience = Experience();
    ASSERT_NE(experience, nullptr);
    EXPECT_EQ(experience->GetMode(), CExperiencePage::kWaiting);
    EXPECT_EQ(experience->rowCount, 1);
    EXPECT_EQ(experience->total, 300u);
    EXPECT_EQ(Press(kConfirm), 0);
    EXPECT_EQ(experience->GetMode(), CExperiencePage::kCounting);
    TakeSounds();
    std::int32_t counted = 0;
    std::int32_t levelUps = 0;
    // Each frame's sounds taken at once, so that the same sound may be asked for again the next frame.
    const auto frame = [&]() {
        EXPECT_EQ(Press(), 0);
        const auto sounds = TakeSounds();
        counted += Count(sounds, kCountSound);
        levelUps += Count(sounds, kLevelUpSound);
    };
    for (int i = 0; i < 179; ++i) frame();
    EXPECT_EQ(experience->GetMode(), CExperiencePage::kCounting);
    EXPECT_EQ(experience->shownExperience, 298u);
    frame();
    EXPECT_EQ(counted, 180);
    EXPECT_EQ(levelUps, 2);
    EXPECT_TRUE(experience->levelUpMarker);
    EXPECT_EQ(experience->GetMode(), CExperiencePage::kCounted);
    EXPECT_EQ(std::memcmp(&experience->working[0], &end, sizeof(end)), 0);
}

// A confirm while counting jumps to the total; the levels gained that frame still sound once.
TEST_F(ExperiencePageTest, AConfirmJumpsToTheTotal) {
    CExperiencePage* experience = Experience();
    ASSERT_NE(experience, nullptr);
    Press(kConfirm);
    Press();
    TakeSounds();
    EXPECT_EQ(Press(kConfirm), 0);
    EXPECT_EQ(experience->GetMode(), CExperiencePage::kCounted);
    EXPECT_EQ(experience->shownExperience, 300u);
    EXPECT_EQ(Count(TakeSounds(), kLevelUpSound), 1);
    EXPECT_EQ(experience->working[0].level, 2);
}

// After the count a confirm lists what levels 1 and 2 unlock (only the byte up to 10) in dialog text 30;
// its answer leads to the summary and the page ends.
TEST_F(ExperiencePageTest, TheUnlocksOfTheGainedLevelsOpenTheDialogThenThePageEnds) {
    CExperiencePage* experience = Experience();
    ASSERT_NE(experience, nullptr);
    Press(kConfirm);
    Press(kConfirm);
    ASSERT_EQ(experience->GetMode(), CExperiencePage::kCounted);
    EXPECT_EQ(Press(kConfirm), 0);
    EXPECT_NE(experience->dialog.GetState(), CSystemDialog::kStateClosed);
    AnswerDialog(*experience);
    EXPECT_EQ(experience->GetMode(), CExperiencePage::kSummary);
    EXPECT_EQ(Press(), 1);
}

TEST_F(ExperiencePageTest, LevelsWhoseBytesPassTenUnlockNothing) {
    char text[CExperiencePage::kTextBytes];
    EXPECT_TRUE(CExperiencePage::ComposeUnlocks(0, 2, text));
    EXPECT_FALSE(CExperiencePage::ComposeUnlocks(1, 2, text));
    EXPECT_STREQ(text, "");
    // Levels past the table are not read.
    EXPECT_FALSE(CExperiencePage::ComposeUnlocks(2, 500, text));
}

// A lost battle shows the total at once (sub-state 2) and ends without a dialog; with the two-view flag the
// first player's page runs again for the second player.
TEST_F(ExperiencePageTest, ALostBattleStartsCountedAndTheSecondPlayerFollows) {
    struct SCase {
        std::int32_t outcome;
        std::uint32_t flags;
        std::int32_t framesToEnd;
    };
    for (const SCase c : {SCase{CBattleProgress::kLost, 0, 2}, SCase{CBattleProgress::kLost, kProgressFlagTwoViews, 4}}) {
        record->battle.outcome = c.outcome;
        record->battle.progressFlags = c.flags;
        // A lost battle adds no experience.
        end.CopyFrom(start);
        CExperiencePage* experience = Experience();
        ASSERT_NE(experience, nullptr);
        EXPECT_EQ(experience->GetMode(), CExperiencePage::kCounted);
        int frames = 0;
        std::int32_t result = 0;
        while (result == 0 && frames < 20) {
            result = Press(kConfirm);
            ++frames;
        }
        EXPECT_EQ(frames, c.framesToEnd) << c.flags;
        EXPECT_EQ(experience->player, c.flags != 0 ? 1 : 0);
        EXPECT_EQ(Count(TakeSounds(), kCountSound), 0);
        page->Destroy();
        page->window.Destroy();
        DeleteResultPage(page);
    }
}

}  // namespace
