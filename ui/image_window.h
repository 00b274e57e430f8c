// The content windows of menus and dialogs: CImageWindow, a window with a selected flag and a state word,
// and CButtonWidget, the image button of the dialogs (yes, no, OK). Main thread only.
#pragma once

#include <cstdint>

#include "ui/menu_window.h"

class CImageWindow : public CMenuWindow {
public:
    // State bits: draw nothing; always the normal variant; a second, darkened draw.
    static constexpr std::uint32_t kStateHidden = 0x1;
    static constexpr std::uint32_t kStateNoHighlight = 0x2;
    static constexpr std::uint32_t kStateDim = 0x4;

    std::int32_t OnCreate() override;
    void OnDestroy() override {}
    std::int32_t OnUpdate(float /*step*/) override { return 0; }
    void OnDraw(std::int32_t /*layer*/) override {}

    // 1 = selected; the key lists set it.
    std::int32_t selected = 0;
    std::uint32_t state = 0;
};

class CButtonWidget final : public CImageWindow {
public:
    // Styles: yes, no, OK, and the two icon buttons.
    static constexpr std::int32_t kStyleYes = 0;
    static constexpr std::int32_t kStyleNo = 1;
    static constexpr std::int32_t kStyleOk = 2;

    explicit CButtonWidget(std::int32_t style) : style(style) {}

    // The style's image at the window's screen position, at the window scale's opacity; selected, its
    // highlight image over it at the highlight alpha.
    void OnDraw(std::int32_t layer) override;
    // (0, 0, width, height) of the style's image; empty for a style without one.
    SWindowRect GetImageRect() const;
    // A selected button's highlight image scaled about the image's centre, at alpha 0..1.
    void DrawScaled(float factor, float alpha, std::int32_t layer) const;

    std::int32_t style;
    // 0..1; the dialogs write their pulse here.
    float highlightAlpha = 0.0f;
};
