// The battle HUD's timer (HUD slot 14): the time left in the battle at the top centre of the screen, shown
// only in the last ten minutes of the stage's time limit or always when the mission asks for it, in the
// warning style in the last five minutes. A running mission event timer takes its place when it is shorter.
// Main thread only.
#pragma once

#include <cstdint>

#include "ui/battle/hud_widget.h"

// One frame slot: the battle time left, the mission's event timer (kNoTime fields when none), and the flags.
struct STimerRecord {
    static constexpr std::int32_t kNoTime = 99;

    std::int32_t minutes;
    std::int32_t seconds;
    std::int32_t hundredths;
    std::int32_t eventMinutes;
    std::int32_t eventSeconds;
    std::int32_t eventHundredths;
    std::int32_t forced;
    std::int32_t eventShown;
    std::int32_t hidden;
};

class CHudTimerWidget : public CHudWidget {
public:
    // Shown from ten minutes left, in the warning style from five.
    static constexpr float kShownFrom = 600.0f;
    static constexpr float kWarningFrom = 300.0f;
    // An event timer in place of the battle time warns in its last minute.
    static constexpr float kEventWarningFrom = 60.0f;

    ~CHudTimerWidget() override;

    // (544, 108) at scale 1, or (544, 54) at scale 0.75 in split screen; the ring with every time computed
    // once. 0 when slotCount is not positive or the ring cannot be had.
    int Init(std::int32_t slotCount, std::int32_t player) override;
    // Frees the ring and clears the counted seconds.
    void Release() override;
    // Records the battle time left, the mission's shown timer and whether the timer is forced or hidden.
    void Update(float dt, std::int32_t slot) override;
    // Draws the battle time or the event time of frame slot `slot`, when it is to be seen.
    void Draw(std::int32_t slot) override;

    // The recorded state of a frame slot; null past the ring.
    const STimerRecord* RecordAt(std::int32_t slot) const;

    // Seconds the widget has counted.
    float elapsed = 0.0f;
    // Online, on the machine without its own view: how far the mission's shown timer has moved here, where
    // the mission clock does not run.
    float eventOffset = 0.0f;

private:
    STimerRecord* ring = nullptr;
};

// The battle time left into the record: the stage's time limit less the mission's clock and `ownSeconds`,
// 0:00.00 once it has run out.
void ComputeBattleTimeLeft(STimerRecord& record, float ownSeconds = 0.0f);
// Online play on the machine without its own view (seat word bit kSeatOwnView clear): the mission's clock does
// not run there, so the HUD timer counts its own seconds.
bool IsHudTimerCountingLocally();
