#include "ui/menu/result/grade_page.h"

#include <gtest/gtest.h>

#include "game/data/battle_progress.h"
#include "tests/support/dialog_answer.h"
#include "tests/ui/menu/result/result_page_fixture.h"

namespace {

class GradePageTest : public CResultPageFixture {
protected:
    CGradePage* Grade(std::initializer_list<std::int32_t> params = {}) {
        return Open<CGradePage>(CMenuPageScreen::kGrade, params);
    }
    // Frames at 60 a second until the page's presentation clock passes the seconds; the sounds they played.
    std::vector<std::int32_t> RunFrames(int frames) {
        for (int i = 0; i < frames; ++i) EXPECT_EQ(Press(), 0);
        return TakeSounds();
    }
};

// Without a confirm the four stamps sound at 0.27, 0.57, 0.87 and 1.17 s, each once, and the voice starts at
// 1.15 s; at 30 frames a second the same marks fall on half as many frames.
TEST_F(GradePageTest, TheStampsAndTheVoiceFollowThePresentationClock) {
    struct SCase {
        std::int32_t rateMode;
        int framesBeforeFirst;  // the last frame without the first stamp
        int framesToVoice;
        int framesToEnd;
    };
    const SCase cases[] = {{0, 16, 70, 72}, {CApplication::kFrameRate30, 8, 35, 36}};
    for (const SCase& c : cases) {
        GetApplication().frameRateMode = c.rateMode;
        CGradePage* grade = Grade();
        ASSERT_NE(grade, nullptr);
        EXPECT_EQ(Count(RunFrames(c.framesBeforeFirst), CGradePage::kStampSound), 0) << c.rateMode;
        EXPECT_EQ(Count(RunFrames(1), CGradePage::kStampSound), 1) << c.rateMode;
        EXPECT_FALSE(grade->voiceStarted);
        RunFrames(c.framesToVoice - c.framesBeforeFirst - 1);
        EXPECT_TRUE(grade->voiceStarted) << c.rateMode;
        const auto rest = RunFrames(c.framesToEnd - c.framesToVoice + 2);
        EXPECT_EQ(Count(rest, CGradePage::kStampSound), 1) << "the last stamp at 1.17 s";
        for (const CGradePage::STimer& timer : grade->timers) EXPECT_EQ(timer.active, 0);
        // Nothing sounds again however long the page stands.
        EXPECT_EQ(Count(RunFrames(200), CGradePage::kStampSound), 0);
        page->Destroy();
        page->window.Destroy();
        DeleteResultPage(page);
    }
}

// A confirm during the presentation shows everything at once: no further stamp, the voice once; the page then
// waits for the next confirm and ends 0.3 s after it.
TEST_F(GradePageTest, AConfirmSkipsThePresentationAndTheNextEndsThePage) {
    CGradePage* grade = Grade();
    ASSERT_NE(grade, nullptr);
    EXPECT_EQ(Count(RunFrames(30), CGradePage::kStampSound), 1);
    EXPECT_EQ(Press(kConfirm), 0);
    const auto skipped = TakeSounds();
    EXPECT_EQ(Count(skipped, CGradePage::kConfirmSound), 1);
    EXPECT_TRUE(grade->voiceStarted);
    EXPECT_EQ(Count(RunFrames(300), CGradePage::kStampSound), 0);
    EXPECT_EQ(Press(kConfirm), 0);
    EXPECT_TRUE(grade->closing);
    int frames = 1;
    while (Press() == 0 && frames < 100) ++frames;
    EXPECT_EQ(frames, 18) << "0.3 s at 60 frames a second";
    EXPECT_NEAR(grade->alpha, 1.0f - (0.3f - 1.0f / 60.0f) / 0.3f, 1e-4f);
}

// The first player's floor flag opens dialog 112 first; the presentation waits for its answer.
TEST_F(GradePageTest, TheFloorFlagAsksFirstAndThePresentationWaits) {
    record->battle.players[0].flags |= kBlockFlagFloorRaised;
    CGradePage* grade = Grade();
    ASSERT_NE(grade, nullptr);
    EXPECT_NE(grade->dialog.GetState(), CSystemDialog::kStateClosed);
    EXPECT_EQ(Count(RunFrames(120), CGradePage::kStampSound), 0);
    for (int i = 0; i < 200 && grade->dialog.GetState() != CSystemDialog::kStateClosed; ++i) {
        PressForDialog(grade->dialog, 0);
        page->Update(1.0f);
    }
    ReleaseDialogPads();
    ASSERT_EQ(grade->dialog.GetState(), CSystemDialog::kStateClosed);
    TakeSounds();
    EXPECT_EQ(Count(RunFrames(80), CGradePage::kStampSound), 4);
}

// In a two-player battle the first player's confirm brings the second player's grade; online it does not.
TEST_F(GradePageTest, TheSecondPlayerFollowsOutsideOnlinePlay) {
    struct SCase {
        std::uint32_t flags;
        bool follows;
    };
    for (const SCase c : {SCase{kProgressFlagSecondPlayer, true}, SCase{0, false},
                          SCase{kProgressFlagSecondPlayer | kProgressFlagNetwork, false}}) {
        record->battle.progressFlags = c.flags;
        CGradePage* grade = Grade();
        ASSERT_NE(grade, nullptr);
        RunFrames(80);
        EXPECT_EQ(Press(kConfirm), 0);
        EXPECT_EQ(grade->player, c.follows ? 1 : 0) << c.flags;
        EXPECT_EQ(grade->closing, !c.follows) << c.flags;
        page->Destroy();
        page->window.Destroy();
        DeleteResultPage(page);
    }
}

// The criteria follow the stage row, or 0, 3, 1 in the arena with its own rule; a kind past 3 measures as 0.
TEST_F(GradePageTest, CriterionKindsComeFromTheStageRow) {
    BattleRow& row = GetParamDatabase()->battleRows[kStage];
    row.criterionKinds[0] = 1;
    row.criterionKinds[1] = 2;
    row.criterionKinds[2] = 7;
    record->battle.players[0].enemiesDefeated = 12;
    CGradePage* grade = Grade();
    ASSERT_NE(grade, nullptr);
    EXPECT_EQ(grade->criteria[0].kind, 1u);
    EXPECT_EQ(grade->criteria[1].kind, 2u);
    EXPECT_EQ(grade->criteria[2].kind, 0u);
    EXPECT_EQ(grade->criteria[2].value, 12u);
    for (const auto& criterion : grade->criteria) EXPECT_LE(criterion.level, 4u);
    EXPECT_LE(grade->grade, 4u);
}

TEST(GradePageVoice, GradesChooseTheirLines) {
    const std::int32_t lines[] = {1, 2, 2, 3, 3};
    for (std::uint32_t grade = 0; grade < 5; ++grade) EXPECT_EQ(CGradePage::VoiceLineOf(grade), lines[grade]);
}

}  // namespace
