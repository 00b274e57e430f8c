/*
 * Turns UTF-8 text with colour escapes into glyph quads, and measures, wraps and fits the same
 * text. All of it walks the text through NextToken and takes sizes and colours from a
 * CTextContext, one per thread, whose style a call may change for its own duration. DrawText is
 * the full path: it saves the context's style, loads the parameters, shrinks or wraps the text,
 * hands each line or block to DrawTextBlock and restores the style. DrawTextBlock builds one
 * SGlyph per visible character and emits it once for each effect pass and once for itself, either
 * linked to a layer or drawn at once.
 */
#include "draw2d/text/text_context.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "app/application.h"
#include "engine/core/dx9_tex_context.h"
#include "engine/core/dx9_texture.h"
#include "platform/win32/win32_thread.h"
#include "draw2d/command_buffer_2d.h"
#include "draw2d/texture_set.h"
#include "draw2d/text/bounded_text.h"
#include "draw2d/text/font.h"
#include "draw2d/text/font_format.h"
#include "draw2d/text/text_tags.h"
#include "draw2d/text/ui_color_table.h"

namespace {

// ESC 'C' '1' to '4' draw in colour table entries 17 to 20.
constexpr std::int32_t kColorCodeBase = 16;
// Icons classed atLeast32 do not shrink below this side, so a text that holds them has a least
// width whatever its glyph width.
constexpr std::int32_t kIconMinimum = 32;
// Pass 0 is the drop shadow, passes 1 to 4 the four-way outline, 1 to 8 the eight-way one.
constexpr std::int32_t kPassOffsets[9][2] = {{2, 2}, {0, 1},  {-1, 0},  {0, -1}, {1, 0},
                                             {1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
// Alignment 3 without wrapping cuts the text into lines in a scratch of this size.
constexpr std::size_t kAlignScratchBytes = 1024;
// DrawTextBlock counts from zero on each call and wrapped text is drawn line by line, so this
// limit holds for each line, not for the whole text.
constexpr std::int32_t kMaxCharsWhileWrapping = 200;
constexpr std::int32_t kImmediateLayer = 9;
// Used for immediate drawing when the caller gives no depth of its own; LayerToDepth turns it into
// the depth value.
constexpr std::int32_t kImmediateDepthLayer = 5;

// The main thread's context. GetDrawingTextContext returns it to any caller, while
// GetThreadTextContext returns it on the main thread only.
CTextContext g_drawingContext;

// Packs the entry's first three bytes into the low 24 bits and the alpha into the top byte: bytes
// 0x10, 0x20, 0x30 with alpha 255 give 0xFF302010. The alpha comes from the style, not from the
// table, and only its low 8 bits are used.
std::uint32_t TableColor(std::int32_t index, std::int32_t alpha) {
    // An index outside the table is black rather than a read past it.
    const std::uint8_t* rgba = index >= 0 && index < kUiColorCount ? UiColorTable[index] : nullptr;
    const std::uint32_t rgb = rgba != nullptr ? rgba[0] | static_cast<std::uint32_t>(rgba[1]) << 8 |
                                                    static_cast<std::uint32_t>(rgba[2]) << 16
                                              : 0;
    return rgb | static_cast<std::uint32_t>(static_cast<std::uint8_t>(alpha)) << 24;
}

// All four corners get the same value, so code that needs just the text's alpha may read it from
// corner 0.
void BuildColor(std::uint32_t* corners, std::int32_t* dirty, std::int32_t index, std::int32_t alpha) {
    std::fill(corners, corners + 4, TableColor(index, alpha));
    *dirty = 1;
}

// Initialises the thread_local context of a thread other than the main one, so that its first text
// already has the reset sizes and spacing.
CTextContext NewTextContext() {
    CTextContext context;
    context.ResetStyle();
    return context;
}

// One step through a text: the end, a newline, an escape pair (ESC 'C' with its digit) or a character.
struct SToken {
    enum EKind : std::uint8_t { kEnd, kNewline, kEscape, kCharacter };
    EKind kind;
    // The character, or the escape's letter.
    std::uint32_t code;
    // '\0' when the escape has no digit, either because its letter is not 'C' or because the text
    // ends first.
    char digit;
    const char* next;
};

// An escape cut off by the end of the text yields a token whose next points at the terminator, so
// the following call returns kEnd and no loop runs past the text. ESC 'C' at the very end, for
// example, gives code 'C', digit '\0' and next = p + 2. An escape with any letter but 'C' is two
// bytes long, and at kEnd next stays on the terminator.
SToken NextToken(const char* p) {
    if (*p == '\0') return {SToken::kEnd, 0, '\0', p};
    if (*p == '\n') return {SToken::kNewline, '\n', '\0', p + 1};
    if (*p == kTextEscape) {
        if (p[1] == '\0') return {SToken::kEscape, 0, '\0', p + 1};
        if (p[1] != 'C') return {SToken::kEscape, static_cast<std::uint8_t>(p[1]), '\0', p + 2};
        if (p[2] == '\0') return {SToken::kEscape, 'C', '\0', p + 2};
        return {SToken::kEscape, 'C', p[2], p + 3};
    }
    std::uint32_t code = 0;
    const char* next = ReadUtf8Sequence(p, &code);
    return {SToken::kCharacter, code, '\0', next};
}

bool IsPrintableAscii(std::uint32_t code) {
    return code >= 0x20 && code <= 0x7E;
}

// Scales a width in atlas pixels to the current glyph width, rounding down: a glyph 14 pixels wide
// in its 28 pixel cell, drawn at glyph width 24, takes 14 * 24 / 28 = 12. Until the font's widths
// are there, a glyph takes the full glyph width.
std::int32_t ScaledGlyphWidth(const CTextContext* context, std::int32_t glyph) {
    const CFont& font = GetFont();
    if (font.widths == nullptr) return context->style.glyphWidth;
    return font.widths[glyph] * context->style.glyphWidth / kFontCellSize;
}

// The icon's advance and its side when it is drawn at least 32 pixels high.
std::int32_t IconSize(const CTextContext* context, const SIconClass& icon) {
    return icon.atLeast32 ? std::max(context->style.glyphWidth, kIconMinimum) : context->style.glyphWidth;
}

// Must agree with the advance DrawIconGlyph returns, or measured and drawn widths drift apart. At
// glyph width 24 a wide icon with the 32 pixel minimum advances 2 * 32 = 64.
std::int32_t IconAdvance(const CTextContext* context, std::uint32_t code) {
    const SIconClass icon = ClassifyIconGlyph(code);
    return (icon.wide ? 2 : 1) * IconSize(context, icon);
}

// A style applied for the length of a call and undone at its end.
class CScopedStyle {
public:
    CScopedStyle(CTextContext* context, const CTextStyle* style)
        : context(context), active(style != nullptr) {
        if (!active) return;
        // The capture has to come before the change. It takes only the fields that the style's
        // mask names, so the destructor puts back those and leaves other changes made in between
        // alone.
        context->CaptureStyle(&previous, *style);
        context->ApplyStyle(*style);
    }
    ~CScopedStyle() {
        if (active) context->ApplyStyle(previous);
    }
    // A copy would apply the previous style a second time when it goes out of scope.
    CScopedStyle(const CScopedStyle&) = delete;
    CScopedStyle& operator=(const CScopedStyle&) = delete;

private:
    CTextContext* context;
    bool active;
    CTextStyle previous;
};

// One glyph before its passes are emitted.
struct SGlyph {
    // Left, top, right and bottom, before any pass offset or design scaling.
    float rect[4];
    std::uint32_t colors[4];
    float texRect[4];
    // Null when there is nothing to draw from; EmitGlyphCommand then skips the glyph, while its
    // advance still counts.
    const zuno::CDX9TexContext* texture;
    std::int32_t textureIndex;
    // Whether a colour escape may replace the colours; false for icons that keep their own.
    bool takesTextColor;
};

// Clearing the flag notes that the current colour has been read. The colour itself is never stale
// here, since the setters rebuild it as soon as an index or the alpha changes.
const std::uint32_t* TextColor(CTextContext* context) {
    context->colorDirty = 0;
    return context->color;
}

// Fills in the glyph without emitting it and returns how far the pen moves. The quad is exactly as
// wide as the advance, so letter spacing is left to the caller.
std::int32_t DrawFontGlyph(CTextContext* context, SGlyph* glyph, std::uint32_t code, float x, float y) {
    const CFont& font = GetFont();
    const std::int32_t index = FindFontGlyph(code);
    const std::int32_t advance = ScaledGlyphWidth(context, index);
    *glyph = {{x, y, x + static_cast<float>(advance), y + static_cast<float>(context->style.glyphHeight)},
              {},
              {},
              font.texture,
              font.textureIndex,
              true};
    if (font.texture != nullptr) {
        // With 16 columns of 28 pixel cells, glyph 35 lies in column 3, row 2, so its cell starts
        // at (84, 56). Dividing by the atlas size turns that into texture coordinates.
        const float left = static_cast<float>(font.cellWidth * (index % font.columns));
        const float top = static_cast<float>(font.cellHeight * (index / font.columns));
        const float width = static_cast<float>(font.atlasWidth);
        const float height = static_cast<float>(font.atlasHeight);
        glyph->texRect[0] = left / width;
        glyph->texRect[1] = top / height;
        // The right edge stops at the glyph's own unscaled width, matching the quad, which is
        // narrowed in the same proportion. Taking the whole cell would squeeze the empty part of
        // it into the quad.
        glyph->texRect[2] = (left + static_cast<float>(font.widths[index])) / width;
        glyph->texRect[3] = (top + static_cast<float>(font.cellHeight)) / height;
    }
    std::memcpy(glyph->colors, TextColor(context), sizeof(glyph->colors));
    return advance;
}

std::int32_t DrawIconGlyph(CTextContext* context, SGlyph* glyph, std::uint32_t code, float x, float y) {
    const SIconClass icon = ClassifyIconGlyph(code);
    const std::int32_t side = IconSize(context, icon);
    const std::int32_t advance = (icon.wide ? 2 : 1) * side;
    const std::int32_t lineHeight = context->style.glyphHeight;
    // An icon held at the minimum size is centred on the line and may stick out of it: with line
    // height 24 and side 32 the offset is (24 - 32) / 2 = -4, so it starts 4 above the line and
    // ends 4 below. Other icons fill the line height.
    const float top = icon.atLeast32 ? y + static_cast<float>((lineHeight - side) / 2) : y;
    const float height = static_cast<float>(icon.atLeast32 ? side : lineHeight);
    const CTextureSet& atlas = GetUiAtlas();
    *glyph = {{x, top, x + static_cast<float>(advance), top + height},
              {},
              {},
              atlas.texture,
              0,
              icon.takesTextColor};
    const zuno::S_TEXTURE_RECORD* record = atlas.texture != nullptr ? atlas.texture->GetRecord(0) : nullptr;
    // Without the record there is no texture size to divide by. The null texture suppresses the
    // drawing, but the advance is still returned, so the rest of the line keeps its place.
    if (record == nullptr) {
        glyph->texture = nullptr;
    } else {
        const SIconRect& rect = GetIconRect(GetIconRectIndex(code));
        const float width = static_cast<float>(record->width);
        const float textureHeight = static_cast<float>(record->height);
        const float texRect[4] = {rect.x0 / width, rect.y0 / textureHeight, rect.x1 / width,
                                  rect.y1 / textureHeight};
        std::memcpy(glyph->texRect, texRect, sizeof(texRect));
    }
    const std::uint32_t* text = TextColor(context);
    // An icon with its own colours is drawn in white, which leaves the texture's colours as they
    // are, but with the text's alpha, so it fades together with the text around it.
    for (int i = 0; i < 4; ++i)
        glyph->colors[i] = icon.takesTextColor ? text[i] : 0x00FFFFFFu | (text[0] & 0xFF000000u);
    return advance;
}

void EmitGlyphCommand(CTextContext* context, const SGlyph& glyph, const std::int32_t* offset,
                      const std::uint32_t* colors, float depth, std::int32_t layer) {
    // Tested before a command is reserved, so a glyph without a texture takes no room in the
    // command buffer.
    if (glyph.texture == nullptr) return;
    auto* command = Reserve2DCommand<C2DGlyphCommand>();
    const float dx = static_cast<float>(offset[0]);
    const float dy = static_cast<float>(offset[1]);
    const float rect[4] = {glyph.rect[0] + dx, glyph.rect[1] + dy, glyph.rect[2] + dx, glyph.rect[3] + dy};
    std::memcpy(command->rect, rect, sizeof(rect));
    // The pass offset is already part of the rectangle, so shadow and outline distances are scaled
    // along with the glyph.
    if (context->style.designScale != 0) ScaleDesignPoints(command->rect, 2);
    std::memcpy(command->colors, colors, sizeof(command->colors));
    std::memcpy(command->texRect, glyph.texRect, sizeof(command->texRect));
    command->texture = glyph.texture;
    command->textureIndex = glyph.textureIndex;
    command->depth = depth;
    // In immediate mode the command is drawn here and not linked to any layer, so the layer
    // argument has no effect.
    if (context->immediate != 0) {
        command->DrawNow();
    } else {
        LinkToUiDrawLayer(command, layer);
    }
}

void DrawGlyphWithOutline(CTextContext* context, const SGlyph& glyph, float depth, std::int32_t layer) {
    // This empty range is what a style without an effect keeps: the pass loop does not run and
    // only the glyph itself is emitted.
    std::int32_t first = 0;
    std::int32_t last = -1;
    switch (context->style.effect) {
        case CTextStyle::kEffectShadow:
            last = 0;
            break;
        case CTextStyle::kEffectOutline4:
            first = 1;
            last = 4;
            break;
        case CTextStyle::kEffectOutline8:
            first = 1;
            last = 8;
            break;
        default:
            break;
    }
    // Effect passes use the second colour and come before the glyph, which is emitted last in its
    // own colours. The eight-way outline therefore costs nine commands per glyph. A colour escape
    // changes only the glyph, not its outline or shadow.
    for (std::int32_t pass = first; pass <= last; ++pass) {
        context->color2Dirty = 0;
        EmitGlyphCommand(context, glyph, kPassOffsets[pass], context->color2, depth, layer);
    }
    constexpr std::int32_t kNoOffset[2] = {0, 0};
    EmitGlyphCommand(context, glyph, kNoOffset, glyph.colors, depth, layer);
}

// A character's width as the wrap counts it.
std::int32_t WrapWidth(const CTextContext* context, std::uint32_t code, const char* start, const char* next) {
    // Icons are tested first because they too take several bytes. Any other character longer than
    // one byte counts as a full glyph width.
    if (IsIconGlyph(code)) return IconAdvance(context, code);
    if (next - start == 1) return CharWidth(context, static_cast<std::uint8_t>(*start));
    return context->style.glyphWidth;
}

// Whether a line may break right after a blank, '-' or '_': not before a closing mark, not after an opening
// bracket, not after a quote that follows a blank. `before` and `beforeThat` are the characters in front of
// it, `next` where the text goes on.
bool MayBreakAfter(std::uint32_t before, std::uint32_t beforeThat, const char* next) {
    const SToken following = NextToken(next);
    // The code < 0x80 test keeps strchr from matching a wider character by its low byte: U+0121
    // would otherwise pass for '!' (0x21). Since a blank is in the set, a run of blanks offers a
    // break only after its last one.
    if (following.kind == SToken::kCharacter && following.code < 0x80 &&
        std::strchr(" !%),.:;?]}", static_cast<int>(following.code)) != nullptr) {
        return false;
    }
    if (before == '(' || before == '[' || before == '{') return false;
    // A quote after a blank counts as an opening one and stays with what follows. After a letter
    // it is taken as closing, so the blank behind it may end the line.
    return !((before == '"' || before == '\'') && beforeThat == ' ');
}

}  // namespace

// ---- the context -----------------------------------------------------------------------------------------

void CTextContext::ResetStyle() {
    BuildColor(color, &colorDirty, style.colorIndex, style.alpha);
    BuildColor(color2, &color2Dirty, style.color2Index, style.alpha);
    immediate = 0;
    style.fullWidth = 0;
    style.effect = CTextStyle::kEffectNone;
    style.alpha = 255;
    // With these sizes and the line spacing below, successive lines start 24 + 2 = 26 apart.
    style.glyphWidth = 24;
    style.glyphHeight = 24;
    style.letterSpacing = 0;
    style.lineSpacing = 2;
    style.maxChars = 4095;
    style.designScale = 1;
}

// Returns the index that was set before, so a caller can put it back later. The packed colour is
// rebuilt only when the index really changes.
std::int32_t CTextContext::SetColorIndex(std::int32_t index) {
    const std::int32_t previous = style.colorIndex;
    if (index == previous) return previous;
    style.colorIndex = index;
    BuildColor(color, &colorDirty, index, style.alpha);
    return previous;
}

std::int32_t CTextContext::SetColor2Index(std::int32_t index) {
    const std::int32_t previous = style.color2Index;
    if (index == previous) return previous;
    style.color2Index = index;
    BuildColor(color2, &color2Dirty, index, style.alpha);
    return previous;
}

void CTextContext::SetAlpha(std::int32_t alpha) {
    if (alpha == style.alpha) return;
    // Values out of range are clamped, so 300 is stored as 255 and -1 as 0. Both colours carry the
    // alpha in their top byte, which is why both are rebuilt.
    style.alpha = std::clamp(alpha, 0, 255);
    BuildColor(color, &colorDirty, style.colorIndex, style.alpha);
    BuildColor(color2, &color2Dirty, style.color2Index, style.alpha);
}

void CTextContext::SaveStyle(CTextStyle* out) const {
    *out = style;
    // The full mask makes the saved copy restore each field when it is handed to ApplyStyle.
    out->applyMask = CTextStyle::kApplyAll;
}

void CTextContext::CaptureStyle(CTextStyle* out, const CTextStyle& changes) const {
    // Fields whose bit is not set are left untouched in out. Copying the mask over makes out the
    // exact inverse of changes: applying it restores what changes is about to overwrite, and
    // nothing else.
    const std::int32_t mask = changes.applyMask;
    const auto take = [&](std::int32_t bit, std::int32_t CTextStyle::*field) {
        if ((mask & bit) != 0) out->*field = style.*field;
    };
    take(CTextStyle::kApplyFullWidth, &CTextStyle::fullWidth);
    take(CTextStyle::kApplyEffect, &CTextStyle::effect);
    take(CTextStyle::kApplyColorIndex, &CTextStyle::colorIndex);
    take(CTextStyle::kApplyColor2Index, &CTextStyle::color2Index);
    take(CTextStyle::kApplyAlpha, &CTextStyle::alpha);
    take(CTextStyle::kApplyGlyphWidth, &CTextStyle::glyphWidth);
    take(CTextStyle::kApplyGlyphHeight, &CTextStyle::glyphHeight);
    take(CTextStyle::kApplyLetterSpacing, &CTextStyle::letterSpacing);
    take(CTextStyle::kApplyLineSpacing, &CTextStyle::lineSpacing);
    take(CTextStyle::kApplyMaxChars, &CTextStyle::maxChars);
    take(CTextStyle::kApplyDesignScale, &CTextStyle::designScale);
    out->applyMask = mask;
}

void CTextContext::ApplyStyle(const CTextStyle& changes) {
    const std::int32_t mask = changes.applyMask;
    const auto give = [&](std::int32_t bit, std::int32_t CTextStyle::*field) {
        if ((mask & bit) != 0) style.*field = changes.*field;
    };
    give(CTextStyle::kApplyFullWidth, &CTextStyle::fullWidth);
    give(CTextStyle::kApplyEffect, &CTextStyle::effect);
    // Colours and alpha go through their setters because the packed corner colours derive from
    // them; assigning the fields directly would leave the old colours in use. The other fields are
    // read straight from the style when needed.
    if ((mask & CTextStyle::kApplyColorIndex) != 0) SetColorIndex(changes.colorIndex);
    if ((mask & CTextStyle::kApplyColor2Index) != 0) SetColor2Index(changes.color2Index);
    if ((mask & CTextStyle::kApplyAlpha) != 0) SetAlpha(changes.alpha);
    give(CTextStyle::kApplyGlyphWidth, &CTextStyle::glyphWidth);
    give(CTextStyle::kApplyGlyphHeight, &CTextStyle::glyphHeight);
    give(CTextStyle::kApplyLetterSpacing, &CTextStyle::letterSpacing);
    give(CTextStyle::kApplyLineSpacing, &CTextStyle::lineSpacing);
    give(CTextStyle::kApplyMaxChars, &CTextStyle::maxChars);
    give(CTextStyle::kApplyDesignScale, &CTextStyle::designScale);
}

std::int32_t CTextContext::MeasureText(CTextContext* context, const char* text, std::int32_t* width,
                                       std::int32_t* height, const CTextStyle* style) {
    // From here on context->style includes the caller's style, and it is put back on return. A
    // null style measures with the context as it is.
    const CScopedStyle scoped(context, style);
    std::int32_t widest = 0;
    std::int32_t line = 0;
    std::int32_t newlines = 0;
    std::int32_t characters = 0;
    bool lastLineUsed = false;
    for (SToken token = NextToken(text != nullptr ? text : ""); token.kind != SToken::kEnd;
         token = NextToken(token.next)) {
        if (token.kind == SToken::kNewline) {
            line = 0;
            ++newlines;
            lastLineUsed = false;
            continue;
        }
        // Escapes take no width and are not counted as characters.
        if (token.kind == SToken::kEscape) continue;
        const std::uint32_t code = token.code;
        std::int32_t advance = context->style.glyphWidth;
        if (IsIconGlyph(code)) {
            advance = IconAdvance(context, code);
        } else if (IsPrintableAscii(code)) {
            if (context->style.fullWidth == 0) advance = ScaledGlyphWidth(context, FindFontGlyph(code));
        } else if (const std::int32_t special = FindSpecialLetter(code); special >= 0) {
            // The special letters lie in the font from code 0xA1 on, in the order of their index;
            // DrawTextBlock maps them the same way.
            advance = ScaledGlyphWidth(context, FindFontGlyph(0xA1u + static_cast<std::uint32_t>(special)));
        }
        line += advance;
        widest = std::max(widest, line);
        ++characters;
        lastLineUsed = true;
    }
    const CTextStyle& current = context->style;
    if (width != nullptr) *width = widest;
    // Each newline adds a line with its spacing, and the last line adds its height only if it
    // holds a character. At height 24 and spacing 2, "ab\ncd" is 26 + 24 = 50 high and "ab\n" is
    // 26.
    if (height != nullptr) {
        *height =
            newlines * (current.glyphHeight + current.lineSpacing) + (lastLineUsed ? current.glyphHeight : 0);
    }
    return characters;
}

std::int32_t CTextContext::WrapText(CTextContext* context, char* out, const char* text, std::int32_t width,
                                    const CTextStyle* style) {
    // Copies the text token by token and, when a line grows too wide, inserts a newline at the
    // last place where a break was allowed. With 10 per character and width 40, "ab cd" reaches 50
    // at 'd'; the newline goes in at offset 3, giving "ab \ncd" and the answer 2. The blank stays
    // at the end of its line and counts towards its width. The buffer at out must have room for
    // kWrapTextLimit bytes.
    if (out == nullptr) return 0;
    out[0] = '\0';
    if (text == nullptr) return 0;
    const CScopedStyle scoped(context, style);
    CBoundedText buffer(out, kWrapTextLimit);
    std::int32_t lineWidth = 0;
    std::int32_t sinceBreak = 0;
    std::size_t breakAt = 0;
    bool hasBreak = false;
    std::int32_t newlines = 0;
    bool lastLineUsed = false;
    std::uint32_t before = 0;
    std::uint32_t beforeThat = 0;
    // A word wider than the line cannot be wrapped: the answer is 0, but the whole text is still copied.
    bool unwrappable = false;
    const char* p = text;
    for (SToken token = NextToken(p); token.kind != SToken::kEnd; p = token.next, token = NextToken(p)) {
        const auto bytes = static_cast<std::size_t>(token.next - p);
        // The token is copied before its width is checked, so a newline inserted at breakAt moves
        // it to the new line with the rest of its word. Leaving the loop here keeps p on a token
        // that is not the end, which the return value depends on.
        if (!buffer.Put(p, bytes)) break;
        if (token.kind == SToken::kEscape) continue;
        if (token.kind == SToken::kNewline) {
            ++newlines;
            lineWidth = 0;
            // sinceBreak needs no reset: it is read only while hasBreak is set, and setting that
            // zeroes it.
            hasBreak = false;
            lastLineUsed = false;
            before = beforeThat = 0;
            continue;
        }
        const std::int32_t advance = WrapWidth(context, token.code, p, token.next);
        lineWidth += advance;
        sinceBreak += advance;
        lastLineUsed = true;
        // A negative width turns wrapping off; the text is then copied and its lines are counted.
        if (width >= 0 && lineWidth > width) {
            if (hasBreak) {
                if (!buffer.Insert(breakAt, '\n')) break;
                ++newlines;
                // The new line already holds what was put after the break, so its width starts
                // from there and not from 0.
                lineWidth = sinceBreak;
                hasBreak = false;
            }
            if (lineWidth > width) unwrappable = true;
        }
        const std::uint32_t code = token.code;
        if ((code == ' ' || code == '-' || code == '_') && MayBreakAfter(before, beforeThat, token.next)) {
            // The offset just behind the blank, '-' or '_', which has already been copied.
            breakAt = buffer.Length();
            hasBreak = true;
            sinceBreak = 0;
        }
        beforeThat = before;
        before = code;
    }
    buffer.Finish();
    // Text left at p means that the buffer ran full. An empty text also gives 0, so callers cannot
    // tell it from a failure by the result.
    if (*p != '\0' || unwrappable) return 0;
    return newlines + (lastLineUsed ? 1 : 0);
}

CTextContext* GetDrawingTextContext() {
    return &g_drawingContext;
}

CTextContext* GetThreadTextContext() {
    if (win32::GetCurrentThreadId() == GetApplication().mainThreadId) return &g_drawingContext;
    // Built on the thread's first call and kept until the thread ends, so a style set on it
    // carries over to the thread's later texts.
    thread_local CTextContext context = NewTextContext();
    return &context;
}

// ---- drawing ---------------------------------------------------------------------------------------------

void DrawTextBlock(CTextContext* context, float x, float y, const char* text, float depth, std::int32_t layer,
                   const CTextStyle* style) {
    if (context == nullptr || text == nullptr) return;
    const CScopedStyle scoped(context, style);
    // The pen is relative to x and y, so a newline returns to the block's left edge by setting
    // penX to 0.
    float penX = 0.0f;
    float penY = 0.0f;
    std::int32_t characters = 0;
    bool overridden = false;
    std::uint32_t overrideColor = 0;
    // maxChars counts characters and icons; newlines and escapes are free.
    for (SToken token = NextToken(text); token.kind != SToken::kEnd && characters < context->style.maxChars;
         token = NextToken(token.next)) {
        const CTextStyle& current = context->style;
        if (token.kind == SToken::kNewline) {
            penY += static_cast<float>(current.glyphHeight + current.lineSpacing);
            penX = 0.0f;
            continue;
        }
        if (token.kind == SToken::kEscape) {
            if (token.code == 'C') {
                // Any other digit, or none, ends the override and returns to the context's colour,
                // just as ESC 'R' does.
                overridden = token.digit >= '1' && token.digit <= '4';
                if (overridden)
                    overrideColor = TableColor(kColorCodeBase + (token.digit - '0'), current.alpha);
            } else if (token.code == 'R') {
                overridden = false;
            }
            continue;
        }
        const std::uint32_t code = token.code;
        SGlyph glyph;
        // While this is false the glyph is uninitialised and must not be drawn.
        bool built = true;
        std::int32_t advance = current.glyphWidth;
        if (IsIconGlyph(code)) {
            advance = DrawIconGlyph(context, &glyph, code, x + penX, y + penY);
        } else if (IsPrintableAscii(code)) {
            if (current.fullWidth == 0) {
                advance = DrawFontGlyph(context, &glyph, code, x + penX, y + penY);
            } else {
                built = false;
                advance = code == ' ' ? current.glyphWidth : 0;
            }
        } else if (const std::int32_t special = FindSpecialLetter(code); special >= 0) {
            advance = DrawFontGlyph(context, &glyph, 0xA1u + static_cast<std::uint32_t>(special), x + penX,
                                    y + penY);
        } else {
            // A character the font has no glyph for leaves a gap one glyph width wide, as
            // MeasureText counts it.
            built = false;
        }
        ++characters;
        if (built) {
            // The override replaces the colours after the glyph is built, so the context's own
            // colour is untouched for the characters after it.
            if (overridden && glyph.takesTextColor)
                std::fill(std::begin(glyph.colors), std::end(glyph.colors), overrideColor);
            DrawGlyphWithOutline(context, glyph, depth, layer);
        }
        penX += static_cast<float>(advance + context->style.letterSpacing);
    }
}

void DrawTextAt(CTextContext* context, const char* text, std::int32_t x, std::int32_t y, std::int32_t layer,
                const CTextStyle* style) {
    DrawTextBlock(context, static_cast<float>(x), static_cast<float>(y), text, k2DDefaultDepth, layer, style);
}

void DrawTwoDigitNumber(std::int32_t x, std::int32_t y, std::int32_t n, std::int32_t /*unused*/,
                        std::int32_t zeroFill, const CTextStyle* style, std::int32_t layer) {
    // Only the last two digits are drawn and a negative number counts as 0. 142 gives "42"; 107
    // gives "07" with zeroFill and " 7" without, since its tens digit is 0.
    const std::int32_t value = std::max(n, 0);
    const std::int32_t tens = value / 10 % 10;
    const char text[3] = {tens != 0       ? static_cast<char>('0' + tens)
                          : zeroFill != 0 ? '0'
                                          : ' ',
                          static_cast<char>('0' + value % 10), '\0'};
    DrawTextAt(GetThreadTextContext(), text, x, y, layer, style);
}

namespace {

// Measures in the context's current style, so DrawText must have set its sizes before calling
// this.
std::int32_t WidthOf(CTextContext* context, const char* text) {
    std::int32_t width = 0;
    std::int32_t height = 0;
    CTextContext::MeasureText(context, text, &width, &height, nullptr);
    return width;
}

// The context's line slots, room for `lines` lines; null when that room cannot be had.
char* LineSlots(CTextContext* context, std::int32_t lines) {
    // The block only grows. A larger request replaces it without keeping the old lines, so a
    // pointer returned earlier is valid only until then.
    if (lines > context->lineSlotCount) {
        // Room for a few lines from the first wrapped text on, so that most texts after it fit.
        constexpr std::int32_t kLeastLines = 8;
        const std::int32_t count = std::max(lines, kLeastLines);
        auto slots = std::unique_ptr<char[]>(
            new (std::nothrow) char[static_cast<std::size_t>(count) * kTextLineSlotBytes]);
        // Returning before the members change keeps the old block and its count matched after a
        // failed allocation.
        if (slots == nullptr) return nullptr;
        context->lineSlots = std::move(slots);
        context->lineSlotCount = count;
    }
    return context->lineSlots.get();
}

// Half the room left by a line narrower than a positive maximum width, else 0.
std::int32_t CentringOffset(std::int32_t maxWidth, std::int32_t width) {
    return maxWidth > 0 && width < maxWidth ? (maxWidth - width) / 2 : 0;
}

}  // namespace

void ReserveTextLineSlots(CTextContext* context, std::int32_t lines) {
    // Makes the allocation ahead of time, so that a later wrapped text of up to that many lines
    // finds its room. A failure is not reported; LineSlots tries again when the text is drawn.
    if (context != nullptr && lines > 0) LineSlots(context, lines);
}

void DrawText(std::int32_t x, std::int32_t y, const char* text, const CTextDrawParams* params) {
    if (text == nullptr) return;
    CTextContext* context = GetThreadTextContext();
    // Without parameters the text is drawn in the context's current style, so there is nothing to
    // save or restore.
    if (params == nullptr) {
        DrawTextBlock(context, static_cast<float>(x), static_cast<float>(y), text, k2DDefaultDepth,
                      kImmediateLayer, nullptr);
        return;
    }
    // A style that is already saved is not overwritten; the restore at the end goes back to that
    // one.
    if (context->saved == 0) {
        context->SaveStyle(&context->savedStyle);
        context->saved = 1;
    }
    CTextStyle& current = context->style;
    current.fullWidth = params->fullWidth;
    std::int32_t glyphWidth = params->glyphWidth;
    const std::int32_t glyphHeight = params->glyphHeight;
    if (params->maxWidth >= 0) {
        if (params->wrap != 0) {
            if (glyphWidth >= 1) current.maxChars = kMaxCharsWhileWrapping;
        } else if (glyphHeight >= 1 && glyphWidth > 1) {
            // Shrink to the largest width that fits; when not even 1 does, the requested width stays. Every
            // advance grows with the glyph width, so the measured width does too and a bisection finds what a
            // step down would.
            CTextStyle sizes;
            // Only the two sizes are in the mask, and MeasureText undoes them after each probe, so
            // the search leaves the context unchanged.
            sizes.applyMask = CTextStyle::kApplyGlyphWidth | CTextStyle::kApplyGlyphHeight;
            sizes.glyphHeight = glyphHeight;
            const auto fits = [&](std::int32_t w) {
                sizes.glyphWidth = w;
                std::int32_t measured = 0;
                std::int32_t height = 0;
                CTextContext::MeasureText(context, text, &measured, &height, &sizes);
                return measured <= params->maxWidth;
            };
            // Even width 1 can fail, for instance when the text holds icons with the 32 pixel
            // minimum.
            if (!fits(glyphWidth) && fits(1)) {
                std::int32_t low = 1;
                std::int32_t high = glyphWidth;
                // low always fits and high never does, so low is the answer once they are
                // neighbours. If 17 is the largest width that fits and 24 was asked for, the
                // probes are 12, 18, 15, 16 and 17, ending with low = 17 and high = 18.
                while (high - low > 1) {
                    const std::int32_t middle = low + (high - low) / 2;
                    if (fits(middle)) {
                        low = middle;
                    } else {
                        high = middle;
                    }
                }
                glyphWidth = low;
            }
        }
    }
    current.glyphWidth = glyphWidth;
    current.glyphHeight = glyphHeight;
    current.effect = params->effect;
    context->SetColorIndex(params->colorIndex);
    current.letterSpacing = params->letterSpacing;
    current.lineSpacing = params->lineSpacing;
    if (params->maxLines > 0) {
        char scratch[kWrapTextLimit];
        // FitTextLines changes the style it is given, so it gets a copy. Only the width it finds
        // is used; the wrapped text in scratch is dropped, and the wrap branch below wraps again
        // at that width.
        CTextStyle fitted = *params;
        current.glyphWidth = FitTextLines(scratch, text, params->maxLines, params->maxWidth, &fitted);
    }
    if (params->effect == CTextStyle::kEffectOutline4 || params->effect == CTextStyle::kEffectOutline8) {
        context->SetColor2Index(params->color2Index);
    }
    // Checked here because SetAlpha would clamp: an alpha of -1 means opaque in the parameters,
    // whereas SetAlpha would turn it into 0.
    context->SetAlpha(params->alpha >= 0 && params->alpha <= 255 ? params->alpha : 255);
    current.designScale = params->designScale;

    const bool immediate = params->useDepth != 0;
    if (immediate) context->immediate = 1;
    const std::int32_t layer = immediate ? kImmediateLayer : params->layer;
    const auto pitch = static_cast<float>(params->glyphHeight + params->lineSpacing);
    const auto left = static_cast<float>(x);
    const auto top = static_cast<float>(y);
    if (params->wrap != 0) {
        float depth = k2DDefaultDepth;
        // A depth of -1 asks for the default one. It is compared exactly, so other negative depths
        // pass through unchanged.
        if (immediate) depth = params->depth == -1.0f ? LayerToDepth(kImmediateDepthLayer) : params->depth;
        char wrapped[kWrapTextLimit];
        // The null style makes the wrap use the sizes just written to the context. A result of 0
        // lines, for a word that does not fit or a text too long for the buffer, draws nothing.
        const std::int32_t lines = CTextContext::WrapText(context, wrapped, text, params->maxWidth, nullptr);
        char* block = lines > 0 ? LineSlots(context, lines) : nullptr;
        if (block != nullptr) {
            // Each line is drawn by its own DrawTextBlock call, which starts without a colour
            // override; SplitTextLines therefore repeats the active colour code at the start of a
            // line.
            const std::int32_t used = SplitTextLines(wrapped, block, lines);
            for (std::int32_t i = 0; i < used; ++i) {
                const char* line = block + i * kTextLineSlotBytes;
                std::int32_t offset = 0;
                if (params->align == 2 && params->maxWidth > 0)
                    offset = params->maxWidth - WidthOf(context, line);
                if (params->align == 3) offset = CentringOffset(params->maxWidth, WidthOf(context, line));
                DrawTextBlock(context, left + static_cast<float>(offset), top + static_cast<float>(i) * pitch,
                              line, depth, layer, nullptr);
            }
        }
    } else if (params->align == 3) {
        const float depth = immediate ? LayerToDepth(kImmediateDepthLayer) : k2DDefaultDepth;
        // A text that does not fit the scratch with its terminator is drawn whole from the left
        // edge, without centring.
        if (std::strlen(text) >= kAlignScratchBytes) {
            DrawTextBlock(context, left, top, text, depth, layer, nullptr);
        } else {
            char scratch[kAlignScratchBytes];
            std::strcpy(scratch, text);
            char* line = scratch;
            // An empty line ends the drawing there.
            for (std::int32_t i = 0; line != nullptr && *line != '\0' && *line != '\n'; ++i) {
                char* end = std::strchr(line, '\n');
                // Ends the line in the scratch copy, so that measuring and drawing both stop
                // there; the caller's text is not touched.
                if (end != nullptr) *end = '\0';
                const std::int32_t offset = CentringOffset(params->maxWidth, WidthOf(context, line));
                DrawTextBlock(context, left + static_cast<float>(offset), top + static_cast<float>(i) * pitch,
                              line, depth, layer, nullptr);
                line = end != nullptr ? end + 1 : nullptr;
            }
        }
    } else {
        std::int32_t offset = 0;
        if (params->maxWidth > 0 && (params->align == 1 || params->align == 2)) {
            // For a text of several lines this is the widest one, and the whole block is shifted
            // by a single offset instead of line by line.
            const std::int32_t width = WidthOf(context, text);
            if (params->align == 2) offset = params->maxWidth - width;
            // Centring applies only when there is room left, while right alignment above may give
            // a negative offset and let the text run out on the left.
            if (params->align == 1 && params->maxWidth > width) offset = (params->maxWidth - width) / 2;
        }
        const float depth = immediate ? LayerToDepth(kImmediateDepthLayer) : k2DDefaultDepth;
        DrawTextBlock(context, left + static_cast<float>(offset), top, text, depth, layer, nullptr);
    }
    // The context outlives this call, so the flag must be cleared, or the thread's later texts
    // would be drawn at once too.
    context->immediate = 0;
    if (context->saved != 0) {
        context->ApplyStyle(context->savedStyle);
        context->saved = 0;
    }
}

// ---- measuring and fitting -------------------------------------------------------------------------------

std::int32_t FitTextLines(char* out, const char* text, std::int32_t maxLines, std::int32_t width,
                          CTextStyle* style) {
    if (out == nullptr || style == nullptr) return 0;
    CTextContext* context = GetThreadTextContext();
    // Without this bit WrapText would not apply the width under trial, and each round would give
    // the same result.
    style->applyMask |= CTextStyle::kApplyGlyphWidth;
    for (std::int32_t glyphWidth = style->glyphWidth; glyphWidth >= 1; --glyphWidth) {
        style->glyphWidth = glyphWidth;
        const std::int32_t lines = CTextContext::WrapText(context, out, text, width, style);
        // 0 lines is WrapText's failure, so it must not pass as fitting. On success out holds the
        // text wrapped at this width and the style keeps the width.
        if (lines >= 1 && lines <= maxLines) return glyphWidth;
    }
    style->glyphWidth = 0;
    return 0;
}

std::int32_t SplitTextLines(const char* text, char* slots, std::int32_t count) {
    // The slots lie one after another, kTextLineSlotBytes each, and the caller provides count of
    // them.
    if (text == nullptr || slots == nullptr || count <= 0) return 0;
    std::int32_t slot = 0;
    bool colored = false;
    char digit = '0';
    CBoundedText line(slots, kTextLineSlotBytes);
    for (const char* p = text; *p != '\0';) {
        const SToken token = NextToken(p);
        if (token.kind != SToken::kNewline) {
            if (token.kind == SToken::kEscape && token.code == 'C') {
                colored = true;
                // An unknown digit keeps the one before it, so the code repeated on the next line
                // is always a complete one.
                if (token.digit >= '0' && token.digit <= '4') digit = token.digit;
            } else if (token.kind == SToken::kEscape && token.code == 'R') {
                colored = false;
            }
            line.Put(p, static_cast<std::size_t>(token.next - p));
        } else if (slot + 1 < count) {
            // In the last slot a newline is dropped and the text goes on.
            line.Finish();
            // The old slot has to be finished before line is pointed at the next one, or it would
            // stay without its terminator.
            line = CBoundedText(slots + ++slot * kTextLineSlotBytes, kTextLineSlotBytes);
            // With digit 2 active, a line break between "ab" and "cd" gives a second slot of ESC
            // 'C' '2' "cd", so it can be drawn on its own in the right colour.
            if (colored) {
                const char code[3] = {kTextEscape, 'C', digit};
                line.Put(code, 3);
            }
        }
        p = token.next;
    }
    line.Finish();
    // At least 1, even for an empty text, whose single slot is an empty line.
    return slot + 1;
}

void JoinTextLines(char* out, const char* text) {
    // Replaces each newline by a blank unless a blank is already beside it, so "ab \ncd" becomes
    // "ab cd" and "ab\ncd" does too. The result is never longer than the text, so out needs room
    // for the text's length and its terminator.
    if (out == nullptr) return;
    std::size_t length = 0;
    for (const char* p = text != nullptr ? text : ""; *p != '\0'; ++p) {
        if (*p != '\n') {
            out[length++] = *p;
            continue;
        }
        // The test against the start keeps p[-1] inside the text; p[1] is at worst the terminator.
        const bool blankBeside = (p != text && p[-1] == ' ') || p[1] == ' ';
        if (!blankBeside) out[length++] = ' ';
    }
    out[length] = '\0';
}

std::int32_t CharWidth(const CTextContext* context, std::uint8_t byte) {
    // A byte with the high bit set is part of a longer UTF-8 sequence and says nothing about the
    // glyph, so it counts as a full glyph width.
    if ((byte & 0x80) != 0) return context->style.glyphWidth;
    if (context->style.fullWidth != 0 && (byte <= 160 || byte > 226)) return context->style.glyphWidth;
    return ScaledGlyphWidth(context, FindFontGlyph(byte));
}
