/*
 * Checks how two system settings and the screen layout together pick the draw budgets and view
 * ranges. The lookups take no arguments: they read the global SystemSettings, the progress
 * record's flags and, when one exists, the frame driver's layout. A test therefore sets these
 * globals first and then calls the lookups, and the fixture puts the settings back afterwards.
 */
#include "game/battle/display_quality.h"

#include <cstdint>

#include <gtest/gtest.h>

#include "app/system_settings.h"
#include "game/battle/stage_frame_driver.h"
#include "game/data/battle_progress.h"
#include "game/data/progress_record.h"
#include "tests/support/failing_allocator.h"

namespace {

class DisplayQualityTest : public ::testing::Test {
protected:
    void SetUp() override {
        // SystemSettings is global and outlives the test, so a copy is taken before a test writes
        // to it and TearDown restores it.
        saved = SystemSettings;
        ASSERT_EQ(CProgressRecord::Create(&heap), 1);
    }

    void TearDown() override {
        ReleaseStageFrameDriver();
        GetProgressRecord()->Destroy();
        SystemSettings = saved;
    }

    void SetScreen(bool twoViews) {
        std::uint32_t& flags = GetProgressRecord()->battle.progressFlags;
        // Changes the second-player bit alone and keeps the record's other progress flags.
        flags = twoViews ? flags | kProgressFlagSecondPlayer : flags & ~kProgressFlagSecondPlayer;
    }

    CSystemSettings saved = {};
    CFailingAllocator heap{1 << 20};
};

TEST_F(DisplayQualityTest, TheSettingPicksTheRowAndTheScreenItsColumn) {
    struct SCase {
        std::uint32_t setting;
        bool split;
        std::int32_t budgets[4];  // A max, A min, B max, B min
        float ranges[5];
    };
    // The settings 0, 1 and 2 have rows of their own. Setting 2 gives the same numbers on a whole
    // and a split screen, so its two cases differ in the flag alone.
    const SCase cases[] = {
        {0, false, {200, 100, 200, 100}, {8000.0f, 7500.0f, 4500.0f, 40000.0f, 8000.0f}},
        {0, true, {100, 50, 50, 25}, {8000.0f, 7500.0f, 2000.0f, 20000.0f, 6000.0f}},
        {1, false, {128, 60, 128, 60}, {8000.0f, 7500.0f, 4500.0f, 8000.0f, 4000.0f}},
        {1, true, {60, 40, 35, 20}, {8000.0f, 7500.0f, 2000.0f, 3000.0f, 2500.0f}},
        {2, false, {60, 30, 30, 15}, {5000.0f, 4800.0f, 1500.0f, 4000.0f, 3000.0f}},
        {2, true, {60, 30, 30, 15}, {5000.0f, 4800.0f, 1500.0f, 4000.0f, 3000.0f}},
        // Out of range: row 2, as for 0.
        {3, true, {100, 50, 50, 25}, {8000.0f, 7500.0f, 2000.0f, 20000.0f, 6000.0f}},
        {7, false, {200, 100, 200, 100}, {8000.0f, 7500.0f, 4500.0f, 40000.0f, 8000.0f}},
    };
    for (const SCase& c : cases) {
        // Both settings get the same value, so one case can list budgets and ranges together.
        // Which lookup reads which setting is left to the next test.
        SystemSettings.values[kSettingDispUnit] = c.setting;
        SystemSettings.values[kSettingFog] = c.setting;
        SetScreen(c.split);
        const std::int32_t budgets[4] = {GetDrawBudgetAMax(), GetDrawBudgetAMin(), GetDrawBudgetBMax(),
                                         GetDrawBudgetBMin()};
        const float ranges[5] = {GetViewRange1(), GetViewRange2(), GetViewRange3(), GetViewRange4(),
                                 GetViewRange5()};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(budgets[i], c.budgets[i]) << c.setting << " " << c.split << " " << i;
        // The expected ranges are whole numbers that a float holds exactly, so plain equality is
        // enough.
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(ranges[i], c.ranges[i]) << c.setting << " " << c.split << " " << i;
    }
}

TEST_F(DisplayQualityTest, EachLookupReadsItsOwnSetting) {
    // The two settings differ on purpose: lookups that read each other's setting would give 200
    // and 4000 here in place of 60 and 40000.
    SystemSettings.values[kSettingDispUnit] = 2;
    SystemSettings.values[kSettingFog] = 0;
    SetScreen(false);
    EXPECT_EQ(GetDrawBudgetAMax(), 60);
    EXPECT_EQ(GetViewRange4(), 40000.0f);
}

TEST_F(DisplayQualityTest, SplitScreenFollowsTheFrameDriversLayout) {
    SystemSettings.values[kSettingDispUnit] = 0;
    SetScreen(true);
    EXPECT_TRUE(IsSplitScreenQuality()) << "without a frame driver, the two-player flag alone";
    CStageFrameDriver* driver = CreateStageFrameDriver(&heap);
    ASSERT_NE(driver, nullptr);
    // The two-player flag is still set, but layout 0 overrules it and the budget goes from the
    // split 100 to the full 200.
    driver->layoutInForce = 0;
    EXPECT_FALSE(IsSplitScreenQuality());
    EXPECT_EQ(GetDrawBudgetAMax(), 200);
    driver->layoutInForce = 1;
    EXPECT_EQ(GetDrawBudgetAMax(), 100);
    // The layout is still 1, yet clearing the flag ends the split: with a driver present both are
    // needed.
    SetScreen(false);
    EXPECT_FALSE(IsSplitScreenQuality());
}

// The two-player flag is the one bit every other reader takes for it; the two local player slots bit alone
// is not it.
TEST_F(DisplayQualityTest, SplitScreenReadsTheTwoPlayerFlag) {
    struct SCase {
        const char* name;
        std::uint32_t flags;
        bool split;
    };
    const SCase cases[] = {
        {"one player", 0, false},
        {"two local players", kProgressFlagSecondPlayer | kProgressFlagTwoViews, true},
        {"two players online", kProgressFlagSecondPlayer | kProgressFlagNetwork, true},
        {"two local slots without the two-player flag", kProgressFlagTwoViews, false},
    };
    SystemSettings.values[kSettingDispUnit] = 0;
    for (const SCase& c : cases) {
        // The whole word is replaced, unlike in SetScreen, so a case has exactly the bits it
        // lists. There is no frame driver here, which leaves the decision to the flags.
        GetProgressRecord()->battle.progressFlags = c.flags;
        EXPECT_EQ(IsSplitScreenQuality(), c.split) << c.name;
        EXPECT_EQ(GetDrawBudgetAMax(), c.split ? 100 : 200) << c.name;
    }
}

}  // namespace
