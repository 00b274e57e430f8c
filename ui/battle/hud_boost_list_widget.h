// The boost list (HUD slots 25 and 26, drawn in both HUD passes): the boosts active on the player's unit as
// title plates stacked down the right edge. A boost that was not in the list before is first shown large in
// the middle of the screen with its description for about a second, then slides into the list. The unit
// code asks for a rebuild when a boost starts and for a clear when the boosts end. Main thread only.
#pragma once

#include <cstdint>

#include "ui/battle/hud_widget.h"

class CHudBoostListWidget : public CHudWidget {
public:
    static constexpr std::int32_t kMaxEntries = 16;
    static constexpr std::uint8_t kNoNewest = 16;
    static constexpr std::uint8_t kFirstBoost = 150;
    static constexpr std::int32_t kBoostKinds = 5;
    struct SRecord {
        std::int32_t active;
        // 2.0 at a rebuild, 0 at the next update, then falling: -timer is the time the list has been shown.
        float timer;
        std::uint8_t spare;
        std::uint8_t ids[kMaxEntries];
        std::uint8_t count;
        // The list position shown in the centre first; kNoNewest for none.
        std::uint8_t newest;
    };

    ~CHudBoostListWidget() override;
    int Init(std::int32_t slotCount, std::int32_t player) override;
    void Release() override;
    void Update(float dt, std::int32_t slot) override;
    void Draw(std::int32_t slot) override;

    const SRecord* RecordAt(std::int32_t slot) const;

    // Set by the unit code: a boost started, or the boosts ended.
    std::int32_t rebuildRequest = 0;
    std::int32_t clearRequest = 0;

private:
    void DrawCentre(std::uint8_t id) const;
    void DrawListPlate(std::uint8_t id, std::int32_t top, float slide) const;

    SRecord* ring = nullptr;
    // The list as it stood at the last clear: a rebuild highlights only a boost that is new against it.
    std::uint8_t knownCount = 0;
    std::uint8_t knownIds[kMaxEntries] = {};
};
