// Least form: no font is read and nothing is drawn: glyph advances are fixed (a narrow glyph, one byte
// below 0x80, half the font size; any other glyph the whole size), lines are one font size high, and every
// draw is kept for tests.
// The UI's text measuring, word wrapping and text drawing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CTextContext {
public:
    // Word-wraps the zero-terminated text at the width into output (capacity bytes, always terminated;
    // lines are separated by '\n', a word wider than the width is broken between glyphs) and answers the
    // line count; 0 for an empty text or without room.
    static int WrapText(CTextContext* context, char* output, std::size_t capacity, const char* text,
                        std::int32_t width, std::int32_t size);
    // The widest line and the height of the lines at the font size.
    static void MeasureText(CTextContext* context, const char* text, std::int32_t* width,
                            std::int32_t* height, std::int32_t size);

    std::int32_t style = 0;
};

// The first of the two records on the UI's thread (the application's main thread), the second on any other.
CTextContext* GetThreadTextContext();

struct STextDrawParams {
    std::int32_t size = 28;
    std::int32_t lineHeight = 28;
    std::int32_t wrapWidth = 0;
};

void DrawText(std::int32_t x, std::int32_t y, const char* text, const STextDrawParams& params);

struct SDrawnText {
    std::int32_t x;
    std::int32_t y;
    std::string text;
    STextDrawParams params;
};
// The texts drawn since the last take (the latest 64), oldest first.
std::vector<SDrawnText> TakeDrawnTexts();
