// Text drawing: every string the game shows is drawn as one 2D glyph command per glyph (and per outline
// pass), from the UI font for letters or from the UI atlas for icon glyphs. Texts are UTF-8 with the control
// codes newline, ESC 'C' digit (palette colours 17 to 20 for '1' to '4') and ESC 'R'. The drawing state lives
// in a text context: the drawing thread (the application's main thread) has the first, every other thread a
// second of its own, so that a loader thread can measure and format while the main thread draws. Callers
// describe a draw with CTextDrawParams or change state with a CTextStyle; this file also measures,
// word-wraps and fits texts.
#pragma once

#include <cstdint>
#include <memory>

#include "draw2d/text/text_style.h"

// WrapText's output and DrawText's wrap scratch, terminator included.
inline constexpr std::int32_t kWrapTextLimit = 1600;
// One line of SplitTextLines, terminator included.
inline constexpr std::int32_t kTextLineSlotBytes = 512;

class CTextContext {
public:
    // Colours from their indices with the current alpha, then the start style: no effect, alpha 255,
    // 24 x 24 glyphs, spacing 0, line spacing 2, 4,095 characters, design space. The indices stay.
    void ResetStyle();
    // Colour 1 (2) from the colour table's entry with the context's alpha; nothing when the index is the
    // current one. Answers the previous index.
    std::int32_t SetColorIndex(std::int32_t index);
    std::int32_t SetColor2Index(std::int32_t index);
    // A changed alpha, clamped to 0..255, rebuilds both colours.
    void SetAlpha(std::int32_t alpha);
    // All eleven fields, apply mask 0x7FF.
    void SaveStyle(CTextStyle* out) const;
    // The fields `style` would change, so that they can be restored.
    void CaptureStyle(CTextStyle* out, const CTextStyle& style) const;
    // The fields whose apply bits are set.
    void ApplyStyle(const CTextStyle& style);

    // The widest line and the height ((line height + line spacing) per newline, plus one line height when
    // the last line is not empty) under the style, if any; answers the number of characters.
    static std::int32_t MeasureText(CTextContext* context, const char* text, std::int32_t* width,
                                    std::int32_t* height, const CTextStyle* style);
    // Copies the text into out (kWrapTextLimit bytes) with a newline at the last break point before each
    // place where a line passes the width (a negative width never breaks); answers the line count. 0 when a
    // word is wider than the width (the text is still copied whole) or when the result does not fit out (cut
    // at a character boundary).
    static std::int32_t WrapText(CTextContext* context, char* out, const char* text, std::int32_t width,
                                 const CTextStyle* style);

    // Four corner colours, R, G, B, A bytes each; while the dirty flag is set the first stands for all four.
    std::uint32_t color[4] = {};
    std::int32_t colorDirty = 0;
    std::uint32_t color2[4] = {};
    std::int32_t color2Dirty = 0;
    // Glyphs are drawn at once instead of queued.
    std::int32_t immediate = 0;
    // Its apply mask is not used.
    CTextStyle style;
    CTextStyle savedStyle;
    std::int32_t saved = 0;
    // DrawText's wrapped lines, kTextLineSlotBytes a line: kept from one draw to the next and grown only
    // when a text of more lines arrives, so that a text drawn every frame takes no memory.
    std::unique_ptr<char[]> lineSlots;
    std::int32_t lineSlotCount = 0;
};

// The drawing thread's context, and the calling thread's.
CTextContext* GetDrawingTextContext();
CTextContext* GetThreadTextContext();
// Takes the context's line slots for wrapped texts of up to `lines` lines now, so that a screen whose
// texts come while it runs draws them without taking memory.
void ReserveTextLineSlots(CTextContext* context, std::int32_t lines);

// Draws the text at design position (x, y) with the calling thread's context as the parameters say (none:
// the context as it is, on layer 9), leaving the context as it found it. Nothing for a null text.
void DrawText(std::int32_t x, std::int32_t y, const char* text, const CTextDrawParams* params);
// The lines of the text from (x, y) at the depth and layer given, under the style, if any, which is undone
// afterwards.
void DrawTextBlock(CTextContext* context, float x, float y, const char* text, float depth, std::int32_t layer,
                   const CTextStyle* style);
void DrawTextAt(CTextContext* context, const char* text, std::int32_t x, std::int32_t y, std::int32_t layer,
                const CTextStyle* style);
// The last two decimal digits of max(n, 0); a zero tens digit is "0" with zeroFill, else a blank.
void DrawTwoDigitNumber(std::int32_t x, std::int32_t y, std::int32_t n, std::int32_t unused,
                        std::int32_t zeroFill, const CTextStyle* style, std::int32_t layer);

// The largest glyph width, from the style's down, at which the text wrapped at the width takes at most
// maxLines lines, stored in the style (apply bit 0x20 set); 0 when none does. out holds kWrapTextLimit bytes.
std::int32_t FitTextLines(char* out, const char* text, std::int32_t maxLines, std::int32_t width,
                          CTextStyle* style);
// Copies a wrapped text into count slots of kTextLineSlotBytes bytes, a line each; the last slot takes the
// rest without its newlines, and a colour still active at a line's end is set again at the next one's start.
// A line too long for its slot is cut at a character boundary. Answers the slots used.
std::int32_t SplitTextLines(const char* text, char* slots, std::int32_t count);
// Copies the text with each newline turned into a blank, or dropped beside a blank; out holds the text.
void JoinTextLines(char* out, const char* text);
// The advance of a single byte: the glyph width for a letter of the font, the glyph width setting otherwise.
std::int32_t CharWidth(const CTextContext* context, std::uint8_t byte);
