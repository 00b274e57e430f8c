// Result pages 33 and 35, the closing pages: the money a battle earns itemised and counted over 60 frames
// from the earnings plate into the wallet, and after an online battle this battle's points and the new points
// total. Both only show: the money and the points reach the record when the result state commits.
#pragma once

#include <cstdint>

#include "ui/menu/result/menu_page_screen.h"

class CBattleProgress;

// The earnings rows in their order: base money, picked up, online bonus, grade bonus, money items.
struct SMoneyRows {
    static constexpr std::int32_t kCount = 5;
    static constexpr std::int32_t kOnlineBonusRow = 2;

    // Each row's value and whether it is shown; the total of the shown rows.
    void Compute(const CBattleProgress& battle);

    std::uint32_t values[kCount] = {};
    bool shown[kCount] = {};
    std::uint32_t total = 0;
};

class CMoneyResultPage final : public CMenuPageScreen {
public:
    static constexpr std::int32_t kWaiting = 0;
    static constexpr std::int32_t kCounting = 1;
    static constexpr std::int32_t kCounted = 2;
    static constexpr float kCountFrames = 60.0f;

    CMoneyResultPage() : CMenuPageScreen(kMoneyTally) {}

    void OnEnter(const std::int32_t* params) override;
    // 1 on the confirm after the count.
    std::int32_t Update(float step) override;
    void Draw(std::int32_t layer) override;
    std::int32_t GetMode() const override { return subState; }

    // The earnings plate and the wallet plate as they stand.
    std::uint32_t ShownEarnings() const;
    std::uint32_t ShownWallet() const;

    // The record's money when the result state started, set by the state.
    std::uint32_t walletBefore = 0;
    std::int32_t subState = kWaiting;
    float counter = 0.0f;
    SMoneyRows rows;
};

class COnlinePointsPage final : public CMenuPageScreen {
public:
    COnlinePointsPage() : CMenuPageScreen(kOnlinePoints) {}

    // 1 when the first player confirms.
    std::int32_t Update(float step) override;
    void Draw(std::int32_t layer) override;

    // This battle's points and the total they make with the record's, both at most 999,999,999.
    static std::uint32_t BattlePoints();
    static std::uint32_t TotalPoints();
};
