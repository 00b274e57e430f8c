// The target panel (HUD slot 16, single play only): the face and health bar of the enemy officer the
// player fights. The battle manager sets the target when the player's unit engages a named enemy officer; the
// panel shows it for ten seconds after the last engagement. The bar leaves a falling trail after damage and
// ticks at the officer's health breakpoints still ahead. Main thread only.
#pragma once

#include <cstdint>

#include "ui/battle/hud_widget.h"

class CUnit;

class CHudTargetPanelWidget : public CHudWidget {
public:
    static constexpr std::int32_t kBarWidth = 248;
    static constexpr std::int32_t kMaxBreakpoints = 5;
    static constexpr std::int32_t kNoTarget = 999;
    static constexpr float kIdle = 255.0f;
    static constexpr float kShowSeconds = 10.0f;
    struct SRecord {
        std::int32_t face;
        std::int32_t bar;
        std::int32_t trail;
        float flashTimer;
        std::int32_t breakpointCount;
        std::int32_t breakpoints[kMaxBreakpoints];
        std::int32_t breakpointIndex;
        std::uint8_t side;
        std::uint8_t visible;
    };

    ~CHudTargetPanelWidget() override;
    int Init(std::int32_t slotCount, std::int32_t player) override;
    void Release() override;
    void Update(float dt, std::int32_t slot) override;
    void Draw(std::int32_t slot) override;

    const SRecord* RecordAt(std::int32_t slot) const;
    // The battle manager's engagement: the officer becomes the target and its ten seconds start again.
    void SetTarget(std::int32_t officerIndex);

    // Seconds since the target was set; kIdle while hidden.
    float showTimer = kIdle;
    std::int32_t lastHealth = 0;
    float trailStepTimer = 0.0f;
    std::int32_t targetOfficer = kNoTarget;
    std::int32_t newTarget = 0;

private:
    const CUnit* ChooseUnit(SRecord& record, bool& isNew);
    // The screen flash at the tick of the breakpoint the unit passed this frame.
    void FlashPassedBreakpoint(const SRecord& record) const;

    SRecord* ring = nullptr;
    // The unit of the last update, whose breakpoint index the next update compares.
    const CUnit* shownUnit = nullptr;
};
