/*
 * Turns the per-player lists of overlay nodes into sprites, filled rectangles and text.
 * DrawUnitOverlays walks the lists in turn and hands each node to the drawer of its kind, and the
 * drawers only read the node. They share a small set of helpers: a colour class picks a table row,
 * an entry number picks a source box in a texture set, and the UI clock drives the pulses. The
 * clock is the one source of animation, so nothing is remembered between frames, and overlays with
 * the same pulse move in step.
 */
#include "ui/battle/hud_unit_overlays.h"

#include <algorithm>
#include <cmath>

#include "draw2d/sprite_drawing.h"
#include "draw2d/text/text_context.h"
#include "draw2d/text/text_style.h"
#include "draw2d/texture_set.h"
#include "game/battle/unit_overlays.h"
#include "game/data/text_tables.h"
#include "math/math_constants.h"
#include "ui/ui_system.h"

namespace {

constexpr std::int32_t kLayer = 5;
constexpr float kIconDepthStep = 0.0011920929f;
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;

// Gauge colours by colour class: background, fill; the last row is every other class's.
constexpr std::uint32_t kGaugeColours[4][2] = {
    {0xFF500000u, 0xFFE8C468u}, {0xFF00003Cu, 0xFF5060F8u}, {0xFF002828u, 0xFF54E8E8u}, {kWhite, kWhite}};
// Name text styles (colour pair) by colour class.
constexpr std::int32_t kNameStyles[4][2] = {{41, 42}, {43, 44}, {45, 46}, {141, 141}};
// The UI's side colours that tint icon type 1, by colour class.
constexpr std::uint32_t kSideTints[3] = {0xFFFF4040u, 0xFF4060FFu, 0xFF40E0E0u};

// HUD texture set entries.
constexpr std::int32_t kFirstSideIcon = 74;
constexpr std::int32_t kTintedIcon = 82;
constexpr std::int32_t kSpecialIcon = 55;
constexpr std::int32_t kTargetIcon = 49;
constexpr std::int32_t kRingBack = 37;
constexpr std::int32_t kRingFrame = 38;
constexpr std::int32_t kLevelCap = 117;
constexpr std::int32_t kLevelBar = 118;
constexpr std::int32_t kPointer = 153;
// Common UI texture set entries.
constexpr std::int32_t kObjectGlow = 204;
constexpr std::int32_t kObjectIcon = 227;

// The 2D layer takes its words red first (0xAABBGGRR); the tables above are written as ARGB.
constexpr std::uint32_t Rgba(std::uint32_t argb) {
    // Alpha and green stay where they are while red and blue change places: 0xFFE8C468 becomes
    // 0xFF68C4E8. White is the same in both orders, which is why it is passed to the sprite calls
    // unconverted.
    return (argb & 0xFF00FF00u) | (argb >> 16 & 0xFFu) | (argb & 0xFFu) << 16;
}

// Classes 0 to 2 have rows of their own and any higher value shares row 3, so the result is always
// a valid index into the four-row tables.
std::size_t ColourRow(std::uint8_t colourClass) {
    return colourClass < 3 ? colourClass : 3;
}

S2DBox Source(const CTextureSet& set, std::int32_t entry) {
    const STextureSetEntry e = set.GetEntry(entry);
    return {e.x, e.y, e.width, e.height};
}

// The clamp keeps the alpha within its byte, and the fraction is dropped. The colour is not
// converted here, so it has to be in the layer's channel order already.
std::uint32_t WithAlpha(std::uint32_t rgb, float alpha) {
    const auto a = static_cast<std::uint32_t>(std::clamp(alpha, 0.0f, 255.0f));
    return (rgb & 0x00FFFFFFu) | a << 24;
}

// Whole milliseconds, so that the pulses can take an integer remainder and keep the angle given to
// the cosine small.
std::int64_t ClockMs() {
    return static_cast<std::int64_t>(UiClock * 1000.0f);
}

// |cos| pulses of the object icons and the full ring gauge.
float SlowPulse() {
    // One half turn of the cosine takes about two thirds of a second: 1 at 0 ms, close to 0 at 333
    // ms and back near 1 at 665 ms, so the wrap at 666 shows no jump.
    return std::fabs(std::cos(kMathPi * static_cast<float>(ClockMs() % 666) / 1000.0f / 0.6666667f));
}
float FastPulse() {
    // The same shape over 500 ms: 1 at the start, 0 at 250 ms, and 1 again where the remainder
    // wraps.
    return std::fabs(std::cos(2.0f * kMathPi * static_cast<float>(ClockMs() % 500) / 1000.0f));
}

void Fill(float x0, float y0, float x1, float y1, std::uint32_t argb, float depth) {
    const std::uint32_t colour = Rgba(argb);
    FillRect2D({x0, y0, x1, y1}, &colour, depth, kLayer, 1);
}

void DrawEntry(const CTextureSet& set, std::int32_t entry, const S2DBox& box, std::uint32_t colour, float depth) {
    DrawSpriteAt(set.texture, box, Source(set, entry), &colour, depth, 0, 1);
}

// Takes a centre and a size and gives the top left corner and size; the fractions are cut off, so
// a growing box moves in whole pixels.
S2DBox Centred(float cx, float cy, float w, float h) {
    return {static_cast<std::int32_t>(cx - w / 2.0f), static_cast<std::int32_t>(cy - h / 2.0f),
            static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)};
}

CTextDrawParams NameParams(std::uint8_t colourClass, float depth) {
    CTextDrawParams params;
    InitTextDrawParams(&params);
    const std::size_t row = ColourRow(colourClass);
    params.colorIndex = kNameStyles[row][0];
    params.color2Index = kNameStyles[row][1];
    params.glyphWidth = params.glyphHeight = 24;
    // The mask names the four style fields set above. A field added here needs its bit in the mask
    // as well.
    params.applyMask = CTextStyle::kApplyColorIndex | CTextStyle::kApplyColor2Index |
                       CTextStyle::kApplyGlyphWidth | CTextStyle::kApplyGlyphHeight;
    params.depth = depth;
    params.useDepth = 1;
    return params;
}

std::int32_t Measure(const char* text, const CTextStyle& style) {
    std::int32_t width = 0;
    std::int32_t height = 0;
    CTextContext::MeasureText(GetThreadTextContext(), text, &width, &height, &style);
    return width;
}

}  // namespace

void DrawGaugeOverlay(const SUnitOverlayNode& node) {
    float width = 50.0f;
    // A size class of 1 already reaches the cap, 0.5 + 2.0 = 2.5, so the bar is 125 pixels wide
    // for it and for anything larger; 0 and below keep 50.
    if (node.sizeClass > 0) width *= std::min(std::max(0.5f * node.sizeClass + 2.0f, 1.0f), 2.5f);
    constexpr float kHeight = 4.0f;
    const float x0 = static_cast<float>(node.x) - width / 2.0f;
    const auto y = static_cast<float>(node.y);
    const std::uint32_t* colours = kGaugeColours[ColourRow(node.colourClass)];
    // The rectangles share one depth and shrink by a pixel on each side, so they must be drawn
    // from the outermost inwards for each to leave a one-pixel rim of the last.
    Fill(x0 - 3.0f, y - 3.0f, x0 + width + 3.0f, y + kHeight + 3.0f, 0xFF000000u, node.depth);
    Fill(x0 - 2.0f, y - 2.0f, x0 + width + 2.0f, y + kHeight + 2.0f, 0xFF656565u, node.depth);
    Fill(x0 - 1.0f, y - 1.0f, x0 + width + 1.0f, y + kHeight + 1.0f, colours[0], node.depth);
    // The fill is cut to whole pixels: a ratio of 0.01 on a 50-pixel bar gives 0.5, which becomes
    // 0, and the next line lifts it to 1 so that a small remainder still shows.
    auto fill = static_cast<float>(static_cast<std::int32_t>(width * node.ratio));
    if (node.ratio > 0.0f) fill = std::max(fill, 1.0f);
    if (fill > 0.0f) Fill(x0, y, x0 + fill, y + kHeight, colours[1], node.depth);
}

void DrawNamePlateOverlay(const SUnitOverlayNode& node) {
    const CTextDrawParams params = NameParams(node.colourClass, node.depth);
    const char* text = GetNamePlateText(node);
    const bool hasText = text != nullptr && text[0] != '\0';
    const std::int32_t textWidth = hasText ? Measure(text, params) : 0;
    const std::int32_t left = node.x - textWidth / 2;
    // One glyph height of 24 and a gap of 4 above the node. The icon is placed from this same
    // line, even when there is no text.
    const std::int32_t top = node.y - 24 - 4;
    if (hasText) DrawText(left, top, text, &params);

    const std::uint8_t type = GetNamePlateIconType(node, ClockMs());
    // Types 0 to 3 have an icon; any other value leaves the plate with its text alone. Type 3 has
    // no branch below and keeps the entry and white tint set as defaults.
    if (type > 3) return;
    const CTextureSet& hud = GetUiSetB();
    std::int32_t entry = kTargetIcon;
    std::uint32_t tint = kWhite;
    if (type == 0) {
        entry = kFirstSideIcon + node.colourClass;
    } else if (type == 1) {
        entry = kTintedIcon;
        if (node.colourClass < 3) tint = Rgba(kSideTints[node.colourClass]);
    } else if (type == 2) {
        entry = kSpecialIcon;
    }
    std::int32_t size = 32;
    std::int32_t drop = 0;
    // The three side icons are drawn at nine tenths: 32 * 9 / 10 is 28 in integers, and a drop of
    // 2 keeps them centred on the line of the 32-pixel icons.
    if (entry >= kFirstSideIcon && entry <= kFirstSideIcon + 2) {
        size = 32 * 9 / 10;
        drop = (32 - size) / 2;
    }
    // The icon ends where the text begins, or at the node itself when there is no text.
    const std::int32_t right = hasText ? left : node.x;
    std::int32_t x = right - size;
    // Beside a ring gauge the icon is centred 32 pixels left of that edge instead of touching it:
    // a 28-pixel icon starts 46 pixels to the left, a 32-pixel one 48.
    if ((node.flags & SUnitOverlayNode::kHasRingGauge) != 0) x = right - 32 - size / 2;
    DrawEntry(hud, entry, {x, top - 10 + drop, size, size}, tint, node.depth - kIconDepthStep);
}

void DrawLevelOverlay(const SUnitOverlayNode& node) {
    const char* label = GetCharacterNameText(node.characterValue, static_cast<std::uint32_t>(node.level),
                                             node.variant);
    // Class 3 selects the last style row, so the level text does not depend on the node's colour
    // class.
    const CTextDrawParams params = NameParams(3, node.depth);
    const std::int32_t labelWidth = label != nullptr ? Measure(label, params) : 0;
    const CTextureSet& hud = GetUiSetB();
    const S2DBox cap = Source(hud, kLevelCap);
    const S2DBox bar = Source(hud, kLevelBar);
    DrawEntry(hud, kLevelCap, {node.x, node.y - cap.height, cap.width, cap.height}, kWhite, node.depth);
    // The middle slice takes what the division leaves over, so the three always add up to the
    // source width: 100 splits into 33, 34 and 33.
    const SThreeSlice slices = {{{bar.width / 3, bar.height}, {bar.width - 2 * (bar.width / 3), bar.height},
                                 {bar.width / 3, bar.height}}};
    // The bar starts at the cap's right edge and grows with the measured text plus 30 pixels;
    // without a label it is still drawn, 30 wide.
    DrawThreeSlice(hud.texture, {node.x + cap.width, node.y - cap.height, labelWidth + 30, bar.height}, bar,
                   slices, nullptr, kLayer, 0);
    if (label != nullptr) DrawText(node.x + cap.width, node.y - cap.height - 26, label, &params);
}

void DrawRingGaugeOverlay(const SUnitOverlayNode& node) {
    const CTextureSet& hud = GetUiSetB();
    const S2DBox square = {node.x - 64, node.y, 64, 64};
    DrawEntry(hud, kRingBack, square, kWhite, node.depth);
    DrawEntry(hud, kRingFrame, square, kWhite, node.depth);
    // The frame is laid over itself with a changing alpha, so the steady frame below stays visible
    // at the low point of the pulse.
    if (node.ratio >= 1.0f) DrawEntry(hud, kRingFrame, square, WithAlpha(kWhite, 255.0f * SlowPulse()), node.depth);
}

void DrawObjectIconOverlay(const SUnitOverlayNode& node) {
    // The second test matters when both sides hold kNoCharacter: they compare equal, yet the
    // object belongs to nobody.
    const bool own = node.objectCharacter == node.playerCharacter &&
                     node.objectCharacter != SUnitOverlayNode::kNoCharacter;
    const float depth = node.depth - 0.1f;
    const CTextureSet& common = GetUiAtlas();
    const auto x = static_cast<float>(node.x);
    const auto y = static_cast<float>(node.y);
    float grow = 1.0f;
    if (own) {
        const float g = SlowPulse();
        // Glow and icon share this factor and stay in proportion: at the peak of 1.3 the icon's 96
        // by 48 becomes 124 by 62 after truncation.
        grow = 1.0f + 0.3f * g;
        DrawEntry(common, kObjectGlow, Centred(x, y, 120.0f * grow, 60.0f * grow), WithAlpha(kWhite, 255.0f * g),
                  depth);
    }
    const std::int32_t icon = kObjectIcon + (node.targetFlag != 0 ? 1 : 0);
    const S2DBox box = Centred(x, y, 96.0f * grow, 48.0f * grow);
    DrawEntry(common, icon, box, kWhite, depth);
    if (own) DrawEntry(common, icon, box, WithAlpha(kWhite, 255.0f * FastPulse()), depth);
    if (!own) {
        // The pointer is centred over the node and spans 90 to 42 pixels above it. The icon, not
        // enlarged in this case, reaches 24 above, which leaves a gap of 18.
        DrawEntry(GetUiSetB(), kPointer, {node.x - 36, node.y - 90, 72, 48}, WithAlpha(kWhite, 255.0f * FastPulse()),
                  depth);
    }
}

void DrawUnitOverlays(std::int32_t player) {
    if (AreUnitOverlaysDrawn(player)) {
        for (const SUnitOverlayNode* n = GetOverlayDrawList(kOverlayGauge, player); n != nullptr; n = n->next)
            DrawGaugeOverlay(*n);
        for (const SUnitOverlayNode* n = GetOverlayDrawList(kOverlayLevel, player); n != nullptr; n = n->next)
            DrawLevelOverlay(*n);
        for (const SUnitOverlayNode* n = GetOverlayDrawList(kOverlayRingGauge, player); n != nullptr; n = n->next)
            DrawRingGaugeOverlay(*n);
        for (const SUnitOverlayNode* n = GetOverlayDrawList(kOverlayNamePlate, player); n != nullptr; n = n->next)
            DrawNamePlateOverlay(*n);
        for (const SUnitOverlayNode* n = GetOverlayDrawList(kOverlayObjectIcon, player); n != nullptr; n = n->next)
            DrawObjectIconOverlay(*n);
    }
    // Kept outside the condition and after the lists: a hidden frame has to turn the buffer over
    // too, and turning it earlier would change the lists before they are drawn.
    AdvanceOverlayDrawBuffer(player);
}
