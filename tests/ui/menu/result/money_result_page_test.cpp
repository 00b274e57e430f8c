/*
 * Checks the money tally page and the online points page by setting battle values in the progress
 * record, opening a page through the fixture and stepping it one update per Press. Expected sums
 * are built from the record's own base points and grade bonus, so they hold whatever the sample
 * stage yields. Battle values have to be in place before the page is opened, because its rows are
 * already totalled when Open returns. A Press result of 0 keeps the page up and 1 ends it.
 */
#include "ui/menu/result/money_result_page.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "game/data/battle_progress.h"
#include "game/data/progress_record.h"
#include "tests/ui/menu/result/result_page_fixture.h"

namespace {

class MoneyResultPageTest : public CResultPageFixture {
protected:
    // Zeroes the variable sources of money, so that a test starts from base points and grade bonus
    // alone and adds just the amounts it names.
    void SetUp() override {
        CResultPageFixture::SetUp();
        if (HasFatalFailure()) return;
        CBattleProgress& battle = record->battle;
        for (auto& player : battle.players) player.pointsCollected = 0;
        for (auto& units : battle.itemExcess) units = 0;
        battle.setup.bonusSwitch = 0;
    }
    CMoneyResultPage* Money() {
        CMoneyResultPage* money = Open<CMoneyResultPage>(CMenuPageScreen::kMoneyTally);
        // Set after Open has entered the page, so this replaces whatever wallet the page took from
        // the record.
        if (money != nullptr) money->walletBefore = 5000;
        return money;
    }
};

TEST_F(MoneyResultPageTest, RowsAreShownByTheirRulesAndOnlyShownRowsCount) {
    CBattleProgress& battle = record->battle;
    const std::uint32_t base = battle.ComputeBasePoints();
    struct SCase {
        std::uint32_t pickedUp;
        std::uint8_t excess;
        bool online;
        std::vector<bool> shown;
        std::uint32_t total;
    };
    // Integer division drops the fraction: a base of 1234 gives a bonus of 246.
    const std::uint32_t bonus = base * 20 / 100;
    const std::uint32_t grade = battle.ComputeTopGradeBonus();
    // The base and grade rows depend on the sample data, so their visibility is tested against
    // zero. In the second case 2 excess units of item 4 add 2000 to the total, which is 1000 a
    // unit.
    const SCase cases[] = {
        {0, 0, false, {base > 0, false, false, grade > 0, false}, base + grade},
        {700, 2, false, {base > 0, true, false, grade > 0, true}, base + 700 + grade + 2000},
        // Online the bonus row stands even at 0 and the picked-up money is the local player's.
        {300, 0, true, {base > 0, true, true, grade > 0, false}, base + 300 + bonus + grade},
    };
    for (const SCase& c : cases) {
        battle.players[0].pointsCollected = c.pickedUp;
        battle.itemExcess[4] = c.excess;
        battle.progressFlags = c.online ? kProgressFlagNetwork : 0;
        battle.setup.bonusSwitch = c.online ? 1 : 0;
        SMoneyRows rows;
        rows.Compute(battle);
        for (std::int32_t row = 0; row < SMoneyRows::kCount; ++row)
            EXPECT_EQ(rows.shown[row], c.shown[static_cast<std::size_t>(row)]) << "row " << row << " of " << c.pickedUp;
        EXPECT_EQ(rows.total, c.total) << c.pickedUp;
    }
}

TEST_F(MoneyResultPageTest, TheCountMovesTheEarningsIntoTheWalletOverSixtyFrames) {
    record->battle.players[0].pointsCollected = 600;
    CMoneyResultPage* money = Money();
    ASSERT_NE(money, nullptr);
    const std::uint32_t total = money->rows.total;
    EXPECT_EQ(money->ShownEarnings(), total);
    EXPECT_EQ(money->ShownWallet(), 5000u);
    EXPECT_EQ(Press(kConfirm), 0);
    EXPECT_EQ(money->subState, CMoneyResultPage::kCounting);
    for (int frame = 0; frame < 30; ++frame) EXPECT_EQ(Press(), 0);
    // Halfway through, the wallet has the rounded-down half and the earnings keep the odd unit.
    // With a total of 601 the wallet shows 5300 and the earnings 301, so the two still add up to
    // 5000 plus the total.
    EXPECT_EQ(money->ShownEarnings(), total - total / 2);
    EXPECT_EQ(money->ShownWallet(), 5000u + total / 2);
    // With the 30 frames above this makes 61 updates, one more than the 60 ticks, so the page has
    // left the counting state.
    for (int frame = 0; frame < 31; ++frame) Press();
    EXPECT_EQ(money->subState, CMoneyResultPage::kCounted);
    std::vector<std::int32_t> sounds = TakeSounds();
    EXPECT_EQ(Count(sounds, 6), 60) << "a tick a frame of the count";
    EXPECT_EQ(money->ShownEarnings(), 0u);
    EXPECT_EQ(money->ShownWallet(), 5000u + total);
    EXPECT_EQ(Press(kConfirm), 1);
}

TEST_F(MoneyResultPageTest, ConfirmDuringTheCountShowsItFinishedAndASecondEndsThePage) {
    CMoneyResultPage* money = Money();
    ASSERT_NE(money, nullptr);
    Press(kConfirm);
    Press();
    // The first confirm during the count jumps to the final amounts but still returns 0; it takes
    // another to end the page.
    EXPECT_EQ(Press(kConfirm), 0);
    EXPECT_EQ(money->ShownEarnings(), 0u);
    EXPECT_EQ(money->ShownWallet(), 5000u + money->rows.total);
    EXPECT_EQ(Press(kConfirm), 1);
    money->Draw(5);
}

TEST_F(MoneyResultPageTest, ThePointsTotalStopsAtTheLimit) {
    record->battle.progressFlags = kProgressFlagNetwork;
    record->counters.networkRewardScore = 999999990;
    const std::uint32_t points = COnlinePointsPage::BattlePoints();
    // Both arms agree at the edge: 9 points reach exactly 999999999, 8 give 999999998, and 10 or
    // more are cut to the limit.
    EXPECT_EQ(COnlinePointsPage::TotalPoints(), points >= 9 ? 999999999u : 999999990u + points);
    record->counters.networkRewardScore = 100;
    EXPECT_EQ(COnlinePointsPage::TotalPoints(), 100u + points);
    COnlinePointsPage* online = Open<COnlinePointsPage>(CMenuPageScreen::kOnlinePoints);
    ASSERT_NE(online, nullptr);
    online->Draw(5);
    EXPECT_EQ(Press(), 0);
    EXPECT_EQ(Press(kConfirm), 1);
    EXPECT_EQ(Count(TakeSounds(), 2), 1);
}

}  // namespace
