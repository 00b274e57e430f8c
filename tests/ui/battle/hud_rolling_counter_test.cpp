/*
 * Checks a counter that rolls towards its target, first on its own through Init, Step and Draw,
 * then inside the milestone and tally widgets that hold one. The widget tests set the unit,
 * officer or battle results, call Update, and read the widget's record or the entries pending in
 * the banner. Step and Update write the record slot they are given and go on from the other, so
 * successive calls alternate 0 and 1 and the slot written last is the one to read.
 */
#include "ui/battle/hud_rolling_counter.h"

#include <vector>

#include <gtest/gtest.h>

#include "game/roster/battle_roster.h"
#include "tests/ui/battle/hud_player_fixture.h"
#include "ui/battle/battle_hud.h"
#include "ui/battle/hud_banner_widget.h"

namespace {

class HudRollingCounterTest : public CHudPlayerFixture {
protected:
    // The counter is reset first because the base class compares pool 13's byte count with the one
    // taken at the end of SetUp.
    void TearDown() override {
        counter.Reset();
        CHudPlayerFixture::TearDown();
    }

    // The sizes of the steps until the counter shows its target, and the seconds that took.
    struct SRoll {
        std::vector<std::int32_t> steps;
        float seconds = 0.0f;
    };
    // Reading the slot written last lets a second call go on from where the first stopped: rolling
    // to 100 and then to 40 gives the single signed step -60.
    SRoll RollTo(std::int32_t target, float dt = 0.005f) {
        SRoll roll;
        counter.target = target;
        std::int32_t last = counter.RecordAt(slot ^ 1)->shown;
        for (int i = 0; i < 1000 && last != target; ++i) {
            counter.Step(dt, slot);
            const std::int32_t shown = counter.RecordAt(slot)->shown;
            if (shown != last) roll.steps.push_back(shown - last);
            // Only upward changes set the time, counted from the first Step at i = 0; a drop
            // leaves it at 0.
            if (shown > last) roll.seconds = static_cast<float>(i) * dt;
            last = shown;
            slot ^= 1;
        }
        return roll;
    }

    // Sets the counter up afresh and draws the value directly, without Step, so target and rolling
    // play no part.
    int DigitsDrawn(std::int32_t style, std::int32_t value, float t = 0.0f) {
        counter.Init(style, 2, 0, 0, 1.0f, 0);
        counter.Draw(value, 100, 200, 1.0f, t);
        int quads = 0;
        for (const SQuad& quad : Quads(Finish())) quads += quad.texture == D3DTextureOf(GetUiSetB().texture);
        return quads;
    }

    CHudRollingCounter counter;
    std::int32_t slot = 0;
};

TEST_F(HudRollingCounterTest, AHundredRollsInEightStepsOfTwelveAndFourOfOne) {
    counter.Init(CHudRollingCounter::kStyleLarge, 2, 940, 626, 1.0f, 0);
    const SRoll roll = RollTo(100);
    // The twelves stop at 96, since one more would pass 100, and ones cover the last 4.
    EXPECT_EQ(roll.steps, (std::vector<std::int32_t>{12, 12, 12, 12, 12, 12, 12, 12, 1, 1, 1, 1}));
    // A step every 0.15 s: the twelfth comes 11 steps after the first.
    EXPECT_NEAR(roll.seconds, 11 * 0.15f, 0.15f);
    // A lower target is shown at once.
    EXPECT_EQ(RollTo(40).steps, std::vector<std::int32_t>{-60});
}

TEST_F(HudRollingCounterTest, ValuesAreCappedPerStyleAndDrawnWithoutLeadingZeros) {
    struct SCase {
        std::int32_t style;
        std::int32_t value;
        int digits;
    };
    const SCase cases[] = {
        {CHudRollingCounter::kStyleSmall, 12000, 4},   // 9999
        {CHudRollingCounter::kStyleLarge, 150000, 6},  // 100000
        {CHudRollingCounter::kStyleWide, 42, 2},      {CHudRollingCounter::kStyleSmall, 0, 1},
        {CHudRollingCounter::kStyleNone, 42, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "style " << c.style << " value " << c.value);
        EXPECT_EQ(DigitsDrawn(c.style, c.value), c.digits);
    }
    // 150000 and 100000 both have six digits, so the digit count above cannot prove the large
    // style's cap; these checks do.
    EXPECT_EQ(CHudRollingCounter::LargestValue(CHudRollingCounter::kStyleSmall), 9999);
    EXPECT_EQ(CHudRollingCounter::LargestValue(CHudRollingCounter::kStyleLarge), 100000);
}

TEST_F(HudRollingCounterTest, ARolledDigitGrowsUntilTheNextStep) {
    counter.Init(CHudRollingCounter::kStyleSmall, 2, 0, 0, 1.0f, 0);
    counter.Draw(7, 100, 200, 1.0f, 0.0f);
    std::vector<SQuad> still = Quads(Finish());
    // A tiny time above zero already gives the full swell, three times the width drawn at rest
    // with t = 0.
    counter.Draw(7, 100, 200, 1.0f, 0.0001f);
    std::vector<SQuad> rolled = Quads(Finish());
    ASSERT_EQ(still.size(), 1u);
    ASSERT_EQ(rolled.size(), 1u);
    const float stillWidth = still[0].corners[1].x - still[0].corners[0].x;
    EXPECT_NEAR(rolled[0].corners[1].x - rolled[0].corners[0].x, 3.0f * stillWidth, 2.0f);
}

TEST_F(HudRollingCounterTest, AStreakReachingItsThresholdPostsItsValueWhenItEnds) {
    struct SCase {
        std::uint16_t streak;
        std::int32_t kind;
        std::int32_t value;
    };
    // With the threshold at 30, 20 + 10 meets it and posts kind 10 with value 30; 19 + 10 misses
    // it and the pending entry stays empty.
    for (const SCase c : {SCase{30, 10, 30}, SCase{29, CHudBannerWidget::kNoKind, -1}}) {
        SCOPED_TRACE(c.streak);
        roster->streakThresholds[0] = 30;
        auto* banner = NewUiObject<CHudBannerWidget>();
        ASSERT_NE(banner, nullptr);
        banner->Init(2, 0);
        // The milestone widget reaches the banner through this HUD slot, so it is filled before
        // Update and cleared before the banner is deleted.
        GetBattleHud().slots[kHudBanner] = banner;
        auto* milestone = Make<CHudMilestoneCounter>();
        // The streak is the sum of the unit's two counters.
        unit->ownHitCounter = static_cast<std::uint16_t>(c.streak - 10);
        unit->secondHitCounter = 10;
        milestone->Update(0.016f, 0);
        EXPECT_EQ(milestone->RecordAt(0)->phase, CHudMilestoneCounter::kStreakRunning);
        EXPECT_TRUE(banner->IsIdle());
        EXPECT_EQ(GetHudBannerWidget(0), banner);
        // Both counters at 0 end the streak, so the value posted has to come from the update
        // before.
        unit->ownHitCounter = unit->secondHitCounter = 0;
        milestone->Update(0.016f, 1);
        EXPECT_EQ(milestone->RecordAt(1)->phase,
                  c.kind == 10 ? CHudMilestoneCounter::kStreakBanner : CHudMilestoneCounter::kStreakEnded);
        EXPECT_EQ(banner->pending[10].kind, c.kind);
        EXPECT_EQ(banner->pending[10].value, c.value);
        // Either way the ended streak fades out over 0.3 s.
        for (int i = 0; i < 20; ++i) milestone->Update(0.016f, i & 1);
        EXPECT_EQ(milestone->RecordAt(1)->phase, CHudMilestoneCounter::kStreakIdle);
        GetBattleHud().slots[kHudBanner] = nullptr;
        banner->Release();
        DeleteUiObject(banner);
        Drop();
        widget = nullptr;
    }
}

TEST_F(HudRollingCounterTest, TheMilestoneCounterRollsToTheOfficersTallyAndNeedsTheOfficer) {
    GetProgressRecord()->battleResults[0].tally = 30;
    auto* milestone = Make<CHudMilestoneCounter>();
    EXPECT_EQ(milestone->counter.RecordAt(0)->shown, 30) << "it starts at the tally the battle kept";
    officer.koCount = 54;
    for (int i = 0; i < 100; ++i) milestone->Update(0.05f, i & 1);
    EXPECT_EQ(milestone->counter.RecordAt(1)->shown, 54);
    entries[0].officer = nullptr;
    LendPlayers(*roster, entries);
    // No Update runs after the officer is removed, so the record still holds 54 and Draw itself
    // must notice the absence.
    milestone->Draw(1);
    EXPECT_TRUE(Quads(Finish()).empty()) << "no officer, nothing drawn";
}

// A streak that ended in a paired move announces the battle's two paired-move results, one after the other.
TEST_F(HudRollingCounterTest, APairedStreakPostsThePairedResults) {
    GetProgressRecord()->battleResults[0].pairedResults[0] = 7;
    GetProgressRecord()->battleResults[0].pairedResults[1] = 420;
    auto* banner = NewUiObject<CHudBannerWidget>();
    ASSERT_NE(banner, nullptr);
    banner->Init(2, 0);
    GetBattleHud().slots[kHudBanner] = banner;
    auto* milestone = Make<CHudMilestoneCounter>();
    unit->ownHitCounter = 3;
    unit->pairedMove = 1;
    milestone->Update(0.016f, 0);
    // The unit no longer reports the paired move when the streak ends, so the widget must remember
    // it from the running update.
    unit->ownHitCounter = 0;
    unit->pairedMove = 0;
    milestone->Update(0.016f, 1);
    EXPECT_EQ(banner->pending[10].value, 7);
    EXPECT_EQ(banner->pending[11].value, 420);
    GetBattleHud().slots[kHudBanner] = nullptr;
    banner->Release();
    DeleteUiObject(banner);
}

// The tally is the player's item counts summed, at most 9,999; hidden at 0; it rolls up like the others.
TEST_F(HudRollingCounterTest, TheTallyCounterSumsTheItemCountsAndHidesAtZero) {
    CProgressRecord::SBattleResults& results = GetProgressRecord()->battleResults[0];
    auto* tally = Make<CHudTallyCounter>();
    EXPECT_EQ(tally->x, 1065);
    tally->Update(0.05f, 0);
    EXPECT_EQ(tally->RecordAt(0)->visible, 0);
    tally->Draw(0);
    EXPECT_TRUE(Quads(Finish()).empty()) << "hidden at 0";
    // Entries from different rows and columns, 3 + 4 = 7, show that both counts of a row are
    // summed.
    results.itemCounts[0][0] = 3;
    results.itemCounts[36][1] = 4;
    for (int i = 0; i < 40; ++i) tally->Update(0.05f, i & 1);
    EXPECT_EQ(tally->RecordAt(1)->visible, 1);
    EXPECT_EQ(tally->counter.RecordAt(1)->shown, 7);
    tally->Draw(1);
    EXPECT_FALSE(Quads(Finish()).empty());
    for (auto& counts : results.itemCounts) counts[0] = counts[1] = 500;
    tally->Update(0.05f, 0);
    // Rows 0 to 36 alone give 37 * 2 * 500 = 37000, well past the cap. The target is checked
    // because one update is too short to roll that far.
    EXPECT_EQ(tally->counter.target, CHudTallyCounter::kTallyCap);
    results = {};
}

}  // namespace
