// The carousel of the key table's groups that the pre-battle character screen turns with up and down: the
// group under the cursor large with its banner, up to two following and four preceding groups around it, a
// 0.4-s slide on each move. Main thread only.
#pragma once

#include <cstdint>

#include "ui/menu_window.h"

class CTextureSet;

// The hub's sprites (banners, name plates, backdrops of the choice windows).
const CTextureSet& GetHubSpriteSet();

class CGroupCarousel final : public CMenuWindow {
public:
    static constexpr std::int32_t kMaxItems = 5;
    // Seconds of a scroll, and the offset it starts at.
    static constexpr float kScrollOffset = 0.4f;

    // Collects the groups.
    std::int32_t OnCreate() override;
    void OnDestroy() override {}
    // Up and down with more than one group; the scroll offset runs back to 0. Answers 0.
    std::int32_t OnUpdate(float step) override;
    void OnDraw(std::int32_t layer) override;

    // Every group in a non-zero game mode; in game mode 0 each group with a row the story has opened. The
    // cursor goes to 0.
    void CollectGroups();
    // The group under the cursor; 0 when there is none.
    std::int32_t CurrentGroup() const { return count > 0 ? items[cursor] : 0; }

    std::int32_t cursor = 0;
    std::int32_t count = 0;
    std::int32_t items[kMaxItems] = {};
    // -0.4..0.4; its sign tells the direction of the last move.
    float scrollOffset = 0.0f;

private:
    void DrawSlot(std::int32_t slot, std::int32_t item, float slide, std::int32_t layer) const;
};
