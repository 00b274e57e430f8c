// The screen title bar: the overlay at the top of every menu screen, with a sliding band, a rotated emblem
// with its wing, an opening glow, idle glints and two icons that screens set by writing the icon fields. One
// exists for the whole program, made at UI start-up; screens open, close, tick and draw it. Main thread only.
#pragma once

#include <cstdint>

#include "ui/menu_window.h"

namespace zuno {
class CDX9TexContext;
}
class CTextureSet;

// The texture set that title-bar icons of type 2 draw from: UI start-up points it at UiSetC; null outside
// start-up and shutdown.
inline CTextureSet* UiTitleIconSet = nullptr;

class CScreenTitleBar final : public CMenuWindow {
public:
    // Icon types: the second and the first icon-strip family, the title icon set, none.
    static constexpr std::int32_t kIconStripB = 0;
    static constexpr std::int32_t kIconStrip = 1;
    static constexpr std::int32_t kIconTitleSet = 2;
    static constexpr std::int32_t kIconNone = 3;

    // Screens write the rectangles (from the strip's icon rectangle, or the title set's entry); the type and
    // the index choose the texture.
    struct SIcon {
        std::int32_t type = kIconNone;
        // -1: none.
        std::int32_t index = -1;
        SWindowRect destination;
        SWindowRect source;
    };

    // A screen's icons: icon A the second strip family's `second`, icon B the first family's `first`, each at
    // its place with the size and source of its strip rectangle.
    void SetIcons(std::int32_t second, std::int32_t first);

    // Shows the band; a bar that is not already open with its owners enabled also opens slowly.
    void Open();
    // Nothing (0) unless the bar is enabled with its owners; then it closes slowly, forgets both icons and
    // answers 1.
    std::int32_t Close();

    // Loads the sheet (archive file 3562); 0 when it cannot be read or makes no texture.
    std::int32_t OnCreate() override;
    void OnDestroy() override;
    std::int32_t OnUpdate(float step) override;
    void OnDraw(std::int32_t layer) override;
    std::int32_t ElementCount() const override { return 3; }

    SIcon iconA;
    SIcon iconB;
    // The band is drawn only while this is set.
    std::int32_t band = 1;
    std::uint8_t drawLayer = 0;
    // One reference held while the bar exists.
    zuno::CDX9TexContext* sheet = nullptr;

private:
    // The strip (or the title set's texture) the icon's type and index name; null when it is not loaded.
    static const zuno::CDX9TexContext* IconTexture(const SIcon& icon);
    void DrawIcon(const SIcon& icon, bool plainInTopLayer, std::uint32_t colour, std::int32_t dx,
                  std::int32_t dy) const;
    // The glow sprite with its state commands, at progress g, centred on (cx, cy).
    void DrawGlow(float g, std::int32_t colourIndex, float cx, float cy) const;
};

// Each makes its window on the UI allocator and creates it; an existing bar is kept and null answered, as
// is a bar whose create fails (it is destroyed again).
CScreenTitleBar* CreateScreenTitleBar();
void DestroyScreenTitleBar();
// Null outside start-up and shutdown.
CScreenTitleBar* GetScreenTitleBar();
