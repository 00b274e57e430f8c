// The content windows of menus and dialogs: CImageWindow, a window with a selected flag and a state word;
// CButtonWidget, the image button of the dialogs (yes, no, OK); CImagePanel, two image parts and a label in a
// normal and a selected variant; CCardPanel and CLiteCardPanel, image panels with slide and pulse motions
// and a glow; and CGlowSprite, three animated copies of one glow image. Main thread only.
#pragma once

#include <cstdint>

#include "draw2d/text/text_style.h"
#include "ui/menu_window.h"

namespace zuno {
class CDX9TexContext;
}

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
    // Styles: yes, no, OK, and the two icon buttons (their images from the icon strips).
    static constexpr std::int32_t kStyleYes = 0;
    static constexpr std::int32_t kStyleNo = 1;
    static constexpr std::int32_t kStyleOk = 2;
    static constexpr std::int32_t kStyleIcon53 = 3;
    static constexpr std::int32_t kStyleIcon54 = 4;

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

// One image of a panel in three variants (0 normal, 1 selected, 2 not drawn by the panel).
struct SImagePart {
    static constexpr std::uint8_t kSlicePlain = 0;
    static constexpr std::uint8_t kSliceThree = 1;
    static constexpr std::uint8_t kSliceNine = 2;

    // Null: the variant is not drawn.
    const zuno::CDX9TexContext* textures[3];
    // Relative to the window.
    SWindowRect destinations[3];
    // Texture pixels.
    SWindowRect sources[3];
    // R, G, B, A.
    std::uint32_t colours[3];
    std::uint16_t textureIndices[3];
    std::uint16_t sliceWidths[3][3];
    std::uint16_t sliceHeights[3][3];
    std::uint8_t sliceModes[3];
};
// No textures, zero rectangles and slices, opaque white, texture 0, plain sprites.
void InitImagePart(SImagePart* part);

struct SImageLabel {
    // Null: none.
    const char* text = nullptr;
    std::int16_t x = 0;
    std::int16_t y = 0;
    CTextDrawParams params;
};

class CImagePanel : public CImageWindow {
public:
    CImagePanel();

    // Each image part's variant (selected, unless the no-highlight bit or the lock says otherwise) at the
    // window's scale, again darkened with the dim bit, then the variant's label.
    void OnDraw(std::int32_t layer) override;
    // Not while opening or closing; while element 3 runs on a five-element window; else when selected
    // without the no-highlight bit.
    bool IsHighlighted() const;
    bool IsPlain() const { return !IsHighlighted(); }

    // The card motions; a plain panel has none.
    virtual void OpenCards() {}
    virtual void CloseCards() {}
    virtual void ShowSelected() {}
    virtual void ShowUnselected() {}

    SImagePart parts[2];
    // Label 0 goes with the normal variant, label 1 with the selected one.
    SImageLabel labels[3];
};

// Three rotating, pulsing and fading copies of one atlas image about the window's position.
class CGlowSprite final : public CMenuWindow {
public:
    struct SLayer {
        SWindowRect source;
        std::uint32_t rotations = 1;
        std::uint32_t scaleCycles = 1;
        std::uint32_t alphaCycles = 1;
        float smallest = 1.0f;
        float largest = 1.0f;
        std::int32_t alphaStart = 255;
        std::int32_t alphaEnd = 255;
        std::uint32_t colour = 0xFFFFFFFFu;
        std::int32_t scaleTriangle = 0;
        std::int32_t alphaTriangle = 1;
        std::int32_t enabled = 0;
    };

    CGlowSprite();

    // Kind 0 or 1: the atlas's entry 11 in all three layers, a 3.0-s cycle; kind 0's first layer turns once
    // per cycle, and the third layer holds alpha 160.
    void Setup(std::int32_t kind);
    std::int32_t OnCreate() override;
    void OnDestroy() override {}
    std::int32_t OnUpdate(float step) override;
    void OnDraw(std::int32_t layer) override;
    std::int32_t ElementCount() const override { return 1; }

    // (1 - f) A + f B for the fraction f of the count's cycles at progress c (a triangle with the flag).
    static std::int32_t CycleValue(float progress, std::int32_t triangle, std::uint32_t count, std::int32_t start,
                                   std::int32_t end);

    const zuno::CDX9TexContext* texture = nullptr;
    // Seconds.
    float cycle;
    SLayer layers[3];

private:
    void DrawLayer(std::int32_t k);
};

// Cards of the pause menus' lists: a back plate, the image sliding and pulsing, and a glow while highlighted.
class CCardPanel : public CImagePanel {
public:
    std::int32_t OnCreate() override;
    void OnDestroy() override;
    std::int32_t OnUpdate(float step) override;
    void OnDraw(std::int32_t layer) override;
    std::int32_t ElementCount() const override { return 5; }

    void OpenCards() override;
    void CloseCards() override;
    void ShowSelected() override;
    void ShowUnselected() override;

    // The first glow is drawn with the card; the second is not.
    CGlowSprite glows[2];

protected:
    // Starts or stops the first glow and the card's 4.0-s glow cycle.
    void UpdateGlow(bool highlighted);

private:
    struct SMotion {
        float slide;
        float scale;
        std::int32_t alpha;
    };
    float Progress(std::int32_t element) const;
    SMotion Motion() const;
    void StartMotion(std::uint32_t setFlags, std::uint32_t clearFlags, std::int32_t element, float seconds);
    void DrawBack(std::int32_t layer);
    void DrawGlow(std::int32_t layer);
    void LayoutImage();
};

// A card without motions: its one element times the glow cycle.
class CLiteCardPanel final : public CCardPanel {
public:
    std::int32_t OnUpdate(float step) override;
    // The image panel's drawing only.
    void OnDraw(std::int32_t layer) override;
    std::int32_t ElementCount() const override { return 1; }

    void OpenCards() override {}
    void CloseCards() override {}
    void ShowSelected() override {}
    void ShowUnselected() override {}
};
