/*
 * Steps and draws two result pages. The money page itemises a battle's earnings, then counts their
 * total from an earnings plate into a wallet plate; the points page shows a battle's points and a
 * total. OnEnter fills the money rows once from the progress record, Update goes from waiting
 * through counting to counted on confirms or when the counter runs out, and Draw derives both
 * plates from that state and the counter. The points page keeps no values and asks the record
 * again in each Draw.
 */
#include "ui/menu/result/money_result_page.h"

#include <algorithm>

#include "app/pad_state.h"
#include "game/data/battle_progress.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "game/sound/se_manager.h"
#include "ui/battle/hud_draw_routines.h"
#include "ui/result_frame.h"
#include "ui/widgets/menu_draw_helpers.h"

namespace {

constexpr std::int32_t kConfirmSound = 2;
constexpr std::int32_t kTickSound = 6;
constexpr std::uint32_t kRowLabels[SMoneyRows::kCount] = {46, 230, 231, 388, 233};
constexpr std::uint32_t kPointsLimit = 999999999;
constexpr std::uint32_t kBattlePointsText = 77;
constexpr std::uint32_t kTotalPointsText = 78;
constexpr std::int32_t kEarningsSprite = 6;
constexpr std::int32_t kWalletSprite = 4;
constexpr std::uint64_t kMoneyPerItem = 1000;

bool ConfirmPressed() {
    return (GetPadState(0).pressed & static_cast<std::uint32_t>(ConfirmButtonSetting)) != 0;
}

void Play(std::int32_t id) {
    GetSeManager().PlaySe(0, id, 1);
}

// Capped before the cast: 999,999,999 fits a signed 32-bit number, while 3,000,000,000 would turn
// negative.
std::int32_t Shown(std::uint64_t value) {
    return static_cast<std::int32_t>(std::min<std::uint64_t>(value, kPointsLimit));
}

}  // namespace

void SMoneyRows::Compute(const CBattleProgress& battle) {
    const CProgressRecord* record = GetProgressRecord();
    const bool online = (battle.progressFlags & kProgressFlagNetwork) != 0;
    const std::uint32_t base = battle.ComputeBasePoints();
    // Picked up: online the local player's block, else player 0's and, with two local players, player 1's.
    std::uint64_t pickedUp = 0;
    if (online) {
        // The word is held to 0 or 1, as it indexes the players; without a record player 0's block
        // is read.
        const std::uint32_t local = record != nullptr ? std::min<std::uint32_t>(record->RunWord(kRunLocalPlayer), 1) : 0;
        pickedUp = battle.players[local].pointsCollected;
    } else {
        pickedUp = battle.players[0].pointsCollected;
        if ((battle.progressFlags & kProgressFlagSecondPlayer) != 0) pickedUp += battle.players[1].pointsCollected;
    }
    std::uint64_t excess = 0;
    for (const std::uint8_t units : battle.itemExcess) excess += units;
    values[0] = base;
    values[1] = static_cast<std::uint32_t>(std::min<std::uint64_t>(pickedUp, UINT32_MAX));
    // A fifth of the base, multiplied in 64 bits so that a large base does not wrap, and rounded
    // down: 1234 gives 24680 / 100 = 246.
    values[kOnlineBonusRow] = battle.setup.bonusSwitch == 1 ? static_cast<std::uint32_t>(std::uint64_t{base} * 20 / 100) : 0;
    values[3] = battle.ComputeTopGradeBonus();
    // Five surplus units make 5000; a product beyond 32 bits stays at the largest value.
    values[4] = static_cast<std::uint32_t>(std::min<std::uint64_t>(excess * kMoneyPerItem, UINT32_MAX));
    std::uint64_t sum = 0;
    for (std::int32_t row = 0; row < kCount; ++row) {
        // The online bonus row shows in a network battle even at 0, the others when above 0. A
        // hidden row stays out of the sum, so the total matches the rows drawn.
        shown[row] = row == kOnlineBonusRow ? online : values[row] > 0;
        if (shown[row]) sum += values[row];
    }
    total = static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, UINT32_MAX));
}

void CMoneyResultPage::OnEnter(const std::int32_t* params) {
    CMenuPageScreen::OnEnter(params);
    subState = kWaiting;
    counter = 0.0f;
    // Cleared first, so that with no record the page has no rows and a total of 0 instead of an
    // earlier battle's.
    rows = {};
    if (const CProgressRecord* record = GetProgressRecord()) rows.Compute(record->battle);
}

std::int32_t CMoneyResultPage::Update(float step) {
    const bool confirm = ConfirmPressed();
    switch (subState) {
        case kWaiting:
            if (confirm) {
                Play(kConfirmSound);
                subState = kCounting;
            }
            break;
        case kCounting:
            if (confirm) {
                Play(kConfirmSound);
                subState = kCounted;
            } else if (counter >= kCountFrames) {
                // With a step of 1 the counter reaches 60 in the sixtieth call, and the next one
                // ends the count without a tick.
                subState = kCounted;
            } else {
                Play(kTickSound);
                counter += step;
            }
            break;
        default:
            if (confirm) {
                Play(kConfirmSound);
                return 1;
            }
            break;
    }
    return 0;
}

std::uint32_t CMoneyResultPage::ShownEarnings() const {
    if (subState == kWaiting) return rows.total;
    if (subState == kCounted) return 0;
    // A double holds a 32-bit total exactly. A total of 1000 at counter 15 has moved 250 and
    // leaves 750; a fraction stays on the earnings plate.
    const double moved = static_cast<double>(rows.total) * std::min(counter, kCountFrames) / kCountFrames;
    return rows.total - static_cast<std::uint32_t>(moved);
}

std::uint32_t CMoneyResultPage::ShownWallet() const {
    // Taken from the earnings plate's own figure, so that rounding does not lose a unit between
    // the two plates.
    const std::uint64_t moved = std::uint64_t{rows.total} - ShownEarnings();
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(walletBefore + moved, UINT32_MAX));
}

void CMoneyResultPage::Draw(std::int32_t layer) {
    DrawResultFrame(78, 104, 480, 564, 255, layer);
    std::int32_t y = 152;
    for (std::int32_t row = 0; row < SMoneyRows::kCount; ++row) {
        // A hidden row takes no height, so the ones below it close up.
        if (!rows.shown[row]) continue;
        DrawLabelledNumber(158, y, GetSystemText(kRowLabels[row]), Shown(rows.values[row]), GetLabelTextParams(), 255,
                           0, 0, nullptr, 0);
        y += 80;
    }
    DrawTotalPlate(158, kEarningsSprite, Shown(ShownEarnings()), 255);
    DrawResultFrame(813, 496, 480, 172, 255, layer);
    DrawTotalPlate(893, kWalletSprite, Shown(ShownWallet()), 255);
}

std::int32_t COnlinePointsPage::Update(float /*step*/) {
    if (!ConfirmPressed()) return 0;
    Play(kConfirmSound);
    return 1;
}

std::uint32_t COnlinePointsPage::BattlePoints() {
    const CProgressRecord* record = GetProgressRecord();
    if (record == nullptr) return 0;
    const std::uint32_t local = std::min<std::uint32_t>(record->RunWord(kRunLocalPlayer), 1);
    return std::min(record->battle.ComputeRewardScore(local), kPointsLimit);
}

std::uint32_t COnlinePointsPage::TotalPoints() {
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr ? record->battle.ComputeTotalRewardScore() : 0;
}

void COnlinePointsPage::Draw(std::int32_t layer) {
    DrawResultFrame(78, 104, 480, 564, 255, layer);
    DrawLabelledNumber(158, 152, GetSystemText(kBattlePointsText), Shown(BattlePoints()), GetLabelTextParams(), 255,
                       0, 0, nullptr, 0);
    // The total line under the frame, as the other pages' totals.
    DrawCountPanel(GetSystemText(kTotalPointsText), Shown(TotalPoints()), GetLabelTextParams(), 255);
}
