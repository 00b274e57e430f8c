/*
 * Checks the loading screen as the owner of one loading run, from Begin through Update and Draw to
 * End. Update passes progress to the loading bar and, at completion, sets the help line and counts
 * down; Draw moves the bar and runs the indicator. The help bar, indicator, tables and record are
 * shared objects that the fixture creates before a test begins the screen and removes after ending
 * it.
 */
#include "ui/widgets/loading_screen.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/memory_pools.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "tests/support/ui_fixture.h"
#include "ui/widgets/help_bar.h"
#include "ui/widgets/loading_bar.h"
#include "ui/widgets/loading_indicator.h"

namespace {

class LoadingScreenTest : public CUiFixture {
protected:
    void SetUp() override {
        CUiFixture::SetUp();
        // A fatal failure inside a called function only leaves that function, so it has to be
        // tested for before going on.
        if (HasFatalFailure()) return;
        StartOverSampleTables();
        if (HasFatalFailure()) return;
        ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
        ASSERT_EQ(LoadAllTextTables(), 1);
        ASSERT_NE(CreateHelpBar(), nullptr);
        ASSERT_NE(CreateLoadingIndicator(), nullptr);
        // Every row names a character; none is unlocked.
        CParamDatabase* database = GetParamDatabase();
        for (auto& row : database->file12853Table1) row[0] = 1;
    }
    void TearDown() override {
        // Ending comes first, while the objects the screen uses still exist. It must also be
        // harmless after a test that has already ended the screen.
        screen.End();
        ReleaseLoadingIndicator();
        DestroyHelpBar();
        ReleaseAllTextTables();
        if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
        ReleaseParamDatabase();
        CUiFixture::TearDown();
    }

    static void Unlock(std::uint32_t row) { GetProgressRecord()->contentFlags.entryTable[row] = 0x01; }

    CLoadingScreen screen;
};

TEST_F(LoadingScreenTest, TheCharacterIsAnUnlockedRowOtherThan33OrRowZero) {
    EXPECT_EQ(PickRandomLoadingCharacter(), 0);
    // Row 33 is unlocked but never chosen, so the result is still the fallback, row 0.
    Unlock(33);
    EXPECT_EQ(PickRandomLoadingCharacter(), 0);
    Unlock(12);
    EXPECT_EQ(PickRandomLoadingCharacter(), 12);
    // A row without its first byte does not count.
    Unlock(20);
    GetParamDatabase()->file12853Table1[20][0] = 0;
    EXPECT_EQ(PickRandomLoadingCharacter(), 12);
    GetParamDatabase()->file12853Table1[20][0] = 1;
    // The choice is random, so the loop only demands that no other row turns up, not that both do.
    for (int draw = 0; draw < 20; ++draw) {
        const std::int32_t row = PickRandomLoadingCharacter();
        EXPECT_TRUE(row == 12 || row == 20) << row;
    }
    // Begun without one, the plate shows row 0.
    ASSERT_EQ(screen.Begin(0), 1);
    EXPECT_EQ(screen.active, 1);
    EXPECT_EQ(screen.withCharacter, 0);
    // Rows 12 and 20 are unlocked by now, so row 0 comes from the argument to Begin and not from a
    // lack of candidates.
    EXPECT_EQ(screen.plate.row, 0);
    EXPECT_EQ(screen.plate.loadingMode, 1);
    screen.End();
    EXPECT_EQ(screen.plate.created, 0);
}

TEST_F(LoadingScreenTest, CompletionHoldsFiveFramesOfCatchUpAndShowsTheContinuePrompt) {
    ASSERT_EQ(screen.Begin(1), 1);
    GetApplication().frameCount = 1;
    screen.Update(40, 1.0f);
    EXPECT_EQ(GetLoadingBar().progress, 40);
    EXPECT_EQ(screen.complete, 0);
    EXPECT_EQ(GetHelpBar()->currentLine, CHelpBar::kNoLine);
    // While loading the indicator runs and the bar creeps.
    const std::uint32_t frames = LoadingIndicatorFrameCount;
    screen.Draw(0, 1);
    EXPECT_EQ(LoadingIndicatorFrameCount, frames + 1);
    Finish();

    // The first update passes 140, which counts as complete, so all five updates lower the
    // countdown and the fade. Each draw then takes the bar one catch-up step, and the fifth
    // reaches full length.
    for (int frame = 0; frame < 5; ++frame) {
        screen.Update(frame == 0 ? 140 : 100, 1.0f);
        screen.Draw(0, 1);
        Finish();
    }
    EXPECT_EQ(screen.complete, 1);
    EXPECT_EQ(screen.countdown, 0);
    EXPECT_EQ(GetLoadingBar().length, SLoadingBar::kFullLength);
    EXPECT_EQ(GetLoadingBar().progress, 100);
    EXPECT_EQ(GetHelpBar()->currentLine, 123);
    EXPECT_NE(GetHelpBar()->flags & CMenuWindow::kFlagEnabled, 0u);
    // Once complete the indicator stops; the bar fades over the last half second.
    EXPECT_NEAR(screen.fade, 1.0f - 5.0f / 60.0f, 0.001f);
    // The alpha is full down to a fade of 0.5 and proportional below it: 0.25 / 0.5 x 255 gives
    // 127.
    screen.fade = 0.25f;
    screen.Draw(0, 1);
    EXPECT_EQ(LoadingIndicatorFrameCount, frames + 1);
    EXPECT_EQ(GetLoadingBar().alpha, 127);
}

}  // namespace
