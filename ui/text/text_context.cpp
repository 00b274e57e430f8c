/*
 * Wraps and measures UTF-8 text with estimated glyph widths instead of a font, and records text
 * draws instead of rendering them. Wrapping and measuring step through the text with the same two
 * glyph helpers, so their widths agree for the same size. Neither reads the context passed in.
 * Draws collect in a shared list until a caller takes them.
 */
#include "ui/text/text_context.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "app/application.h"
#include "game/seams/seam_log.h"
#include "platform/win32/win32_thread.h"

namespace {

constexpr std::size_t kDrawnTextCapacity = 64;

CTextContext g_contexts[2];
std::vector<SDrawnText> g_drawn;

// Bytes of the glyph starting at text (a UTF-8 sequence, cut short at the terminator).
std::size_t GlyphBytes(const char* text) {
    const auto lead = static_cast<unsigned char>(*text);
    // A stray continuation byte (0x80 to 0xBF) counts as one byte, so a walk over malformed text
    // still moves forward.
    std::size_t bytes = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    for (std::size_t i = 1; i < bytes; ++i) {
        if (text[i] == '\0') return i;
    }
    return bytes;
}

// ASCII takes half the size, at least 1, and anything else the full size: at size 20, 10 and 20.
std::int32_t GlyphAdvance(const char* text, std::int32_t size) {
    return static_cast<unsigned char>(*text) < 0x80 ? std::max(size / 2, 1) : size;
}

// Builds the wrapped text into a string; the line count is that of its '\n'-separated lines.
int Wrap(const char* text, std::int32_t width, std::int32_t size, std::string& out) {
    if (text == nullptr || *text == '\0') return 0;
    int lines = 1;
    std::int32_t lineWidth = 0;
    const char* cursor = text;
    // A line never ends in the space that separated it from the next.
    const auto endLine = [&] {
        if (!out.empty() && out.back() == ' ') out.pop_back();
    };
    const auto newLine = [&] {
        endLine();
        out.push_back('\n');
        ++lines;
        lineWidth = 0;
    };
    while (*cursor != '\0') {
        if (*cursor == '\n') {
            newLine();
            ++cursor;
            continue;
        }
        if (*cursor == ' ') {
            const std::int32_t advance = GlyphAdvance(cursor, size);
            // Spaces at the start of a line, or past its width, are dropped.
            if (lineWidth > 0 && lineWidth + advance <= width) {
                out.push_back(' ');
                lineWidth += advance;
            }
            ++cursor;
            continue;
        }
        const char* wordEnd = cursor;
        std::int32_t wordWidth = 0;
        while (*wordEnd != '\0' && *wordEnd != ' ' && *wordEnd != '\n') {
            wordWidth += GlyphAdvance(wordEnd, size);
            wordEnd += GlyphBytes(wordEnd);
        }
        // The whole word is measured before it is placed. At size 20 and width 50, "abc defg"
        // reaches 40 after the space; "defg" needs 40 more, so it moves down and the result is
        // "abc\ndefg", 2 lines.
        if (lineWidth > 0 && lineWidth + wordWidth > width) newLine();
        while (cursor < wordEnd) {
            const std::int32_t advance = GlyphAdvance(cursor, size);
            // A word wider than a line breaks between glyphs. The check for a non-empty line lets
            // a glyph wider than the limit stand alone without a blank line before it.
            if (lineWidth > 0 && lineWidth + advance > width) newLine();
            const std::size_t bytes = GlyphBytes(cursor);
            out.append(cursor, bytes);
            lineWidth += advance;
            cursor += bytes;
        }
    }
    endLine();
    return lines;
}

}  // namespace

int CTextContext::WrapText(CTextContext* /*context*/, char* output, std::size_t capacity, const char* text,
                           std::int32_t width, std::int32_t size) {
    RecordSeamCall("CTextContext::WrapText");
    if (output == nullptr || capacity == 0) return 0;
    std::string wrapped;
    const int lines = Wrap(text, width, size, wrapped);
    // The terminator needs a byte too, so 10 bytes of text need a capacity of 11. Text that does
    // not fit is refused whole, not truncated.
    if (wrapped.size() >= capacity) {
        output[0] = '\0';
        return 0;
    }
    std::memcpy(output, wrapped.c_str(), wrapped.size() + 1);
    return lines;
}

void CTextContext::MeasureText(CTextContext* /*context*/, const char* text, std::int32_t* width,
                               std::int32_t* height, std::int32_t size) {
    RecordSeamCall("CTextContext::MeasureText");
    std::int32_t widest = 0;
    std::int32_t lineWidth = 0;
    std::int32_t lines = 0;
    for (const char* cursor = text; cursor != nullptr && *cursor != '\0'; cursor += GlyphBytes(cursor)) {
        // Empty or null text keeps 0 lines and so height 0; a trailing '\n' does count a further
        // line.
        if (lines == 0) lines = 1;
        if (*cursor == '\n') {
            ++lines;
            lineWidth = 0;
            continue;
        }
        lineWidth += GlyphAdvance(cursor, size);
        widest = std::max(widest, lineWidth);
    }
    if (width != nullptr) *width = widest;
    if (height != nullptr) *height = lines * size;
}

CTextContext* GetThreadTextContext() {
    // All threads other than the main one share the second context.
    return &g_contexts[win32::GetCurrentThreadId() == GetApplication().mainThreadId ? 0 : 1];
}

void DrawText(std::int32_t x, std::int32_t y, const char* text, const STextDrawParams& params) {
    RecordSeamCall("DrawText");
    // Nothing takes the record in a game run: it keeps the latest draws only.
    if (g_drawn.size() == kDrawnTextCapacity) g_drawn.erase(g_drawn.begin());
    g_drawn.push_back({x, y, text != nullptr ? text : "", params});
}

std::vector<SDrawnText> TakeDrawnTexts() {
    // Leaves the list empty, so each recorded draw is handed out once, oldest first.
    return std::exchange(g_drawn, {});
}
