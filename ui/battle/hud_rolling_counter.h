// The battle HUD's rolling counters: sprite digits that roll up toward a target, one step every 0.15 s, and
// the milestone counter (HUD slots 6 and 7) built on one: the player's officer tally, and number banners when
// the player's hit streak ends after reaching its threshold; the tally counter (HUD slots 8 and 9): the sum of
// the player's item counts, with a small screen effect at every step. Main thread only.
#pragma once

#include <cstdint>

#include "ui/battle/hud_widget.h"

class CHudRollingCounter {
public:
    // Digit styles: 4 cells of 24 x 32, 6 of 30 x 40, 4 of 30 x 40; 3 after Reset (draws nothing).
    static constexpr std::int32_t kStyleSmall = 0;
    static constexpr std::int32_t kStyleLarge = 1;
    static constexpr std::int32_t kStyleWide = 2;
    static constexpr std::int32_t kStyleNone = 3;
    static constexpr float kStepSeconds = 0.15f;

    struct SRecord {
        std::int32_t shown;
        float stepTimer;
    };

    CHudRollingCounter() = default;
    CHudRollingCounter(const CHudRollingCounter&) = delete;
    CHudRollingCounter& operator=(const CHudRollingCounter&) = delete;
    virtual ~CHudRollingCounter();

    // Allocates the ring (once) with every shown value at the target; the effect flag clears.
    void Init(std::int32_t style, std::int32_t slotCount, std::int32_t x, std::int32_t y, float scale,
              std::int32_t target);
    // Style 3, no ring, everything back to its start.
    void Reset();
    // Slot `slot` from the previous slot, then one roll: a running step timer counts down; else a value
    // below the target grows by 12 (by 1 within 12 of it) and the timer restarts, a value above it jumps.
    void Step(float dt, std::int32_t slot);
    // Slot `slot` from the previous slot, nothing rolled.
    void Hold(std::int32_t slot);
    // The value's digits from the right at (x, y), capped at the style's largest value, without leading
    // zeros; while t > 0 the digits that just rolled grow to three times their size.
    void Draw(std::int32_t value, std::int32_t x, std::int32_t y, float alpha, float t) const;
    const SRecord* RecordAt(std::int32_t slot) const;
    // The style's largest value.
    static std::int32_t LargestValue(std::int32_t style);

    std::int32_t style = kStyleNone;
    std::int32_t slotCount = 0;
    SRecord* ring = nullptr;
    std::int32_t x = 0;
    std::int32_t y = 0;
    float scale = 1.0f;
    std::int32_t target = 0;
    // Each roll step spawns the step effect.
    std::int32_t effectFlag = 0;
};

class CHudMilestoneCounter : public CHudWidget {
public:
    static constexpr float kFadeSeconds = 0.3f;
    // Streak phases: idle, running, ended without and with banners.
    static constexpr std::int32_t kStreakIdle = 0;
    static constexpr std::int32_t kStreakRunning = 1;
    static constexpr std::int32_t kStreakEnded = 2;
    static constexpr std::int32_t kStreakBanner = 3;

    struct SRecord {
        std::int32_t visible;
        std::int32_t spare;
        std::int32_t reached;
        std::int32_t phase;
        std::int32_t streakValue;
        float scale;
        float alpha;
        std::int32_t paired;
    };

    ~CHudMilestoneCounter() override;
    int Init(std::int32_t slotCount, std::int32_t player) override;
    void Release() override;
    void Update(float dt, std::int32_t slot) override;
    void Draw(std::int32_t slot) override;
    const SRecord* RecordAt(std::int32_t slot) const;

    SRecord* ring = nullptr;
    std::int32_t lastTally = 0;
    CHudRollingCounter counter;
    float streakTimer = 0.0f;
};

class CHudTallyCounter : public CHudWidget {
public:
    // The largest tally shown.
    static constexpr std::int32_t kTallyCap = 9999;

    struct SRecord {
        std::int32_t visible;
        std::int32_t spare;
    };

    ~CHudTallyCounter() override;
    int Init(std::int32_t slotCount, std::int32_t player) override;
    void Release() override;
    void Update(float dt, std::int32_t slot) override;
    void Draw(std::int32_t slot) override;
    const SRecord* RecordAt(std::int32_t slot) const;

    SRecord* ring = nullptr;
    CHudRollingCounter counter;
    std::int32_t lastTally = 0;
};
