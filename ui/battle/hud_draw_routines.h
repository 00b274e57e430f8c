// Least form: DrawCornerTextBox records its call and draws nothing yet.
// Drawing routines of the battle HUD that the UI's last 2D pass also uses: the status indicator (the rotating
// busy icon with its text) and the corner name box. Main thread only.
#pragma once

#include <cstdint>

// Kept in BattleManagerTable slot 13. Scene states set the text number and the busy flag; the UI's frame
// pass draws the indicator and advances its counter once per frame while the number is not 0.
struct StatusIndicator {
    // 0 hidden, 1 to 5 the status text shown.
    std::int32_t textNumber = 0;
    std::int32_t frameCounter = 0;
    // Non-zero: the plate under the icon is drawn.
    std::int32_t busy = 0;
};

// The indicator, created on the UI allocator on the first request; null when there is no room.
StatusIndicator* GetStatusIndicator();
// Frees it and empties its slot; nothing when there is none.
void ReleaseStatusIndicator();
// With the busy flag, the plate (UI atlas entry 108, three-slice) at (0, 626), 232 x 48; then the icon (entry
// 81) in (70, 618, 64, 64), turned by counter x 2 pi / 270.
void DrawStatusIndicatorIcon(const StatusIndicator* indicator);
// The status text at (136, 638) on layer 9; the texts of the system list start at size 24 and shrink until
// narrower than 360.
void DrawStatusIndicatorText(const StatusIndicator* indicator);
// The panel with the player's name in the upper right corner, unless the progress record hides it.
void DrawCornerTextBox();
