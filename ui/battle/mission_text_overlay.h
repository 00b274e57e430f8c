// Least form: the overlay draws nothing (no panel, mission text, caption tab or scroll arrows) and holds no
// text: the mission keeps no text slots yet; only the paging with L1 and R1 runs.
// The mission text overlay of the battle menus: one of the mission's two text slots in a panel at the lower
// right, with a caption naming which one; L1 and R1 switch between the two. Owned by the menu states, made
// with them and created when they are entered. Main thread only.
#pragma once

#include <cstdint>

#include "ui/menu_window.h"

class CMissionTextOverlay final : public CMenuWindow {
public:
    static constexpr std::int32_t kPages = 2;
    // The cue of a page turn.
    static constexpr std::uint32_t kPageCue = 57;

    std::int32_t OnCreate() override;
    void OnDestroy() override;
    // Either player's L1 turns back a page, else R1 on; L1 wins when both are pressed.
    std::int32_t OnUpdate(float step) override;
    void OnDraw(std::int32_t layer) override;

    std::int32_t page = 0;
};
