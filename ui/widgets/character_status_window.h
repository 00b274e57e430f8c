// The character status window: a character's background plate, group portrait, name plate, owned badge,
// level and titles, and the four parameter gauges with their plus amounts. It shows a character progress
// record when one is attached, else the values its owner writes into the value block. Main thread only.
#pragma once

#include <cstdint>

#include "ui/menu_window.h"

class CCharacterProgress;

class CCharacterStatusWindow final : public CMenuWindow {
public:
    static constexpr std::int32_t kGaugeCount = 4;

    // What the window shows without a progress record; gauges in order 0 to 3.
    struct SValues {
        std::int32_t character;  // entry row
        std::int32_t level;
        std::int32_t owned;
        std::int32_t values[kGaugeCount];
        std::int32_t spare;
        std::int32_t maxima[kGaugeCount];
        std::int32_t plus[kGaugeCount];
    };
    static_assert(sizeof(SValues) == 64);

    CCharacterStatusWindow();

    std::int32_t OnCreate() override;
    void OnDestroy() override;
    std::int32_t OnUpdate(float step) override;
    void OnDraw(std::int32_t layer) override;

    SValues valueBlock = {};
    // The shown record, or null for the value block.
    const CCharacterProgress* progress = nullptr;
    // The plus amounts shown with a record, stored in gauge order 0, 2, 3, 1.
    std::int32_t progressPlus[kGaugeCount] = {};
    // Non-zero: the record's growth stats are added to its base values.
    std::int32_t growth = 0;

private:
    void Clear();
};
