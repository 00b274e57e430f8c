// The area gauge (HUD slots 0 and 1): a small panel on the right of each player's view naming the area the
// player stands in, tinted by the side that holds it, with a strength bar, a pip per remaining captain, or
// three share bars for an area nobody holds. Near one of the stage's listed objects it shows that object's
// health instead. The panel widens for long names one update after it first shows them. Main thread only.
#pragma once

#include <cstdint>

#include "ui/battle/hud_widget.h"

class CHudAreaGaugeWidget : public CHudWidget {
public:
    static constexpr std::int32_t kStrengthBar = 0;
    static constexpr std::int32_t kPips = 1;
    static constexpr std::int32_t kShareBars = 2;
    static constexpr float kBarWidth = 180.0f;
    struct SRecord {
        std::int32_t visible;
        std::int32_t display;
        const char* name;
        // 0..2; 3 none.
        std::int32_t side;
        float bar;
        std::int32_t pips;
        std::int32_t percentages[3];
        std::int32_t objective;
    };

    // How much wider than its base a name of that measured width makes the panel: up to 72.
    static std::int32_t ExtraWidthForName(std::int32_t width);

    ~CHudAreaGaugeWidget() override;
    int Init(std::int32_t slotCount, std::int32_t player) override;
    void Release() override;
    void Update(float dt, std::int32_t slot) override;
    void Draw(std::int32_t slot) override;

    const SRecord* RecordAt(std::int32_t slot) const;

    std::int32_t extraWidth = 0;
    std::int32_t nameMeasured = 0;

private:
    void Place();

    SRecord* ring = nullptr;
};
