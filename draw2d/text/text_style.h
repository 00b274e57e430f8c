// The two plain records that every text draw is described with: a change set for the text context
// (`CTextStyle`) and the draw parameters that `DrawText` takes (`CTextDrawParams`). Callers start from the
// defaults, change the few fields they need and set the apply bits of the style fields that should take
// effect.
#pragma once

#include <cstdint>

class CTextStyle {
public:
    // Apply bits: bit n applies field n of the record.
    static constexpr std::int32_t kApplyFullWidth = 0x1;
    static constexpr std::int32_t kApplyEffect = 0x2;
    static constexpr std::int32_t kApplyColorIndex = 0x4;
    static constexpr std::int32_t kApplyColor2Index = 0x8;
    static constexpr std::int32_t kApplyAlpha = 0x10;
    static constexpr std::int32_t kApplyGlyphWidth = 0x20;
    static constexpr std::int32_t kApplyGlyphHeight = 0x40;
    static constexpr std::int32_t kApplyLetterSpacing = 0x80;
    static constexpr std::int32_t kApplyLineSpacing = 0x100;
    static constexpr std::int32_t kApplyMaxChars = 0x200;
    static constexpr std::int32_t kApplyDesignScale = 0x400;
    static constexpr std::int32_t kApplyAll = 0x7FF;

    // Effects: none, a drop shadow offset by (2, 2), a four-way and an eight-way outline.
    static constexpr std::int32_t kEffectNone = 0;
    static constexpr std::int32_t kEffectShadow = 1;
    static constexpr std::int32_t kEffectOutline4 = 2;
    static constexpr std::int32_t kEffectOutline8 = 3;

    // Non-zero: printable ASCII takes the full-width forms.
    std::int32_t fullWidth = 0;
    std::int32_t effect = kEffectNone;
    // Text colour and shadow or outline colour, indices into the UI colour table.
    std::int32_t colorIndex = 8;
    std::int32_t color2Index = 8;
    // 0..255; any other value means 255 when a draw applies it.
    std::int32_t alpha = -1;
    // Design pixels.
    std::int32_t glyphWidth = 24;
    std::int32_t glyphHeight = 24;
    // Added after every glyph, and to the glyph height for every new line.
    std::int32_t letterSpacing = 0;
    std::int32_t lineSpacing = 2;
    // Drawing stops after this many characters.
    std::int32_t maxChars = 4095;
    // Non-zero: coordinates are in the 1280 by 720 design space.
    std::int32_t designScale = 1;
    std::int32_t applyMask = 0;
};

class CTextDrawParams : public CTextStyle {
public:
    // 2D command layer of the glyphs.
    std::int32_t layer = 9;
    // Depth of glyphs drawn at once with wrapping; -1.0 means the depth of layer priority 5.
    float depth = -1.0f;
    // Non-zero: word-wrap at maxWidth.
    std::int32_t wrap = 0;
    // 0 left, 1 centre, 2 right, 3 centre every line.
    std::int32_t align = 0;
    // Design pixels; negative: none.
    std::int32_t maxWidth = -1;
    // Non-zero: the glyphs are drawn at once instead of queued.
    std::int32_t useDepth = 0;
    std::int32_t unused18 = 0;
    // At least 1: the glyph width shrinks until the wrapped text needs at most this many lines.
    std::int32_t maxLines = -1;
    std::int32_t unused20 = -1;
};

// Back to the defaults above; returns the record.
CTextDrawParams* InitTextDrawParams(CTextDrawParams* params);
