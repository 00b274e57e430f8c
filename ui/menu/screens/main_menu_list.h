// The main menu's six mode entries on the left of the screen: the cursor, the entry slides and fades, the
// lock and suspended-game badges and the description box of the highlighted entry. A child of the main menu
// window, which updates and draws it. Also the main menu sprite sheet and the mode availability that the
// menu's windows share. Main thread only.
#pragma once

#include <cstdint>

#include "ui/menu_window.h"

class CTextureSet;
class CProgressRecord;

// The main menu sprite sheet: the menus' texture set; null until it is loaded.
const CTextureSet* GetMainMenuSheet();
// Draws sprite `entry` of the sheet stretched into the design rectangle (x0, y0)-(x1, y1); the colour is an
// R, G, B, A word.
void DrawMainMenuSprite(std::int32_t entry, float x0, float y0, float x1, float y1, std::uint32_t color,
                        std::int32_t layer);
// White, or black, with the alpha 0..255 given (clamped).
std::uint32_t MainMenuWhite(float alpha);

// The mode of a list position 0..6 (6 is the first mode again); mode 0 for any other position.
std::int32_t GetMainMenuMode(std::int32_t position);
// The mode's availability byte has bit 0 or 1; false without a progress record or for a mode outside 0..5.
bool IsMainMenuModeAvailable(const CProgressRecord* record, std::int32_t mode);

class CMainMenuList final : public CMenuWindow {
public:
    static constexpr std::int32_t kPositionCount = 6;
    static constexpr std::int32_t kElementOpening = 0;
    static constexpr std::int32_t kElementClosing = 1;
    // Both slides run this long; slide k starts k x kSlideDelay into it and takes kSlideSeconds.
    static constexpr float kRunSeconds = 0.35f;
    static constexpr float kSlideDelay = 0.05f;
    static constexpr float kSlideSeconds = 0.1f;
    // The slide index of the chosen entry: it leaves last.
    static constexpr std::int32_t kChosenSlide = 6;
    // What the chosen entry grows by as it fades.
    static constexpr float kChosenZoom = 0.15f;
    static constexpr float kSlideDistance = -96.0f;

    // Cursor and selection cleared; the entries slide in.
    std::int32_t OnCreate() override;
    // Both slides end at once.
    void OnDestroy() override;
    // The cursor input, only while the list is idle and takes input.
    std::int32_t OnUpdate(float step) override;
    void OnDraw(std::int32_t layer) override;
    std::int32_t ElementCount() const override { return 2; }

    // The entries slide out (the closing slide), the chosen one last when flag is set.
    void SetSelected(std::int32_t flag);
    // Either slide is running.
    bool IsSliding() const { return IsElementRunning(kElementOpening) || IsElementRunning(kElementClosing); }
    // How far slide k (0..6) is from shown (0) to hidden (1).
    float GetSlideProgress(std::int32_t slide) const;
    // The slide index of a position: its own, or after a choice the chosen entry's last and the others
    // closing up around it.
    std::int32_t SlideOfPosition(std::int32_t position) const;
    // The mode of the cursor.
    std::int32_t GetCursorMode() const { return GetMainMenuMode(cursor); }

    // 0..5; 6 is accepted and maps to mode 0.
    std::int32_t cursor = 0;
    // Set while the owner updates the list after a result: input is ignored.
    std::int32_t closingInput = 0;
    // An entry was chosen: it is drawn last, zoomed.
    std::int32_t selected = 0;
    // The entries are leaving or gone.
    std::int32_t closing = 0;

private:
    void MoveCursor();
    void DrawEntry(std::int32_t position, const CProgressRecord* record, std::int32_t layer) const;
    void DrawBadges(std::int32_t position, const CProgressRecord* record, std::int32_t layer) const;
    void DrawSuspendedInfo(std::int32_t position, const CProgressRecord* record, std::int32_t layer) const;
    void DrawDescription(std::int32_t layer) const;
};
