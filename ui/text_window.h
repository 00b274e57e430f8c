// The scrolling text window of the UI framework: a text laid out into at most 255 lines, shown a page at a
// time in a one-button dialog frame over a dimmed screen. Its owner resets it, sets a text (which opens it),
// updates it while it has text and draws it; the player answering the button empties it. The answering
// player scrolls the page with up and down. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ui/system_dialog.h"

class CTextWindow {
public:
    static constexpr std::int32_t kLineCapacity = 255;
    // Lines shown at once.
    static constexpr std::int32_t kPageLines = 8;
    // Bytes of the laid-out lines, terminators included; lines that do not fit are dropped like those past
    // the capacity.
    static constexpr std::size_t kTextBytes = 16384;
    // One line's bytes at most; a longer unbroken run is cut into lines of this length.
    static constexpr std::size_t kLineBytes = 255;

    // Empties the window and closes its frame; kind is the frame's kind, player the one who answers.
    void Reset(std::int32_t kind, std::int32_t player);
    void ClearText();
    // Lays the text out into lines no wider than wrapWidth design pixels (breaking at blanks and newlines)
    // and opens the frame on the first page. Lines past kLineCapacity are refused. Answers the line count; a
    // null or empty text leaves the window empty.
    std::int32_t SetText(const char* text, std::int32_t wrapWidth = CSystemDialog::kWrapWidth);
    bool HasText() const { return lineCount != 0; }
    // The frame's step and the scroll keys, the screen dimmed behind it. 1 in the update in which the player
    // answered (the window is empty from then on), else 0.
    std::int32_t Update(float step);
    // The frame with the current page of lines; nothing without text.
    void DrawText();
    // Line i's text; the empty string past the lines.
    const char* GetLine(std::int32_t index) const;

    std::int32_t kind = 0;
    std::int32_t player = 0;
    std::int32_t lineCount = 0;
    // The first line of the page shown.
    std::int32_t topLine = 0;

private:
    // Appends a line; false when the capacity or the text buffer is full.
    bool AddLine(const char* start, std::size_t length);
    // Hands the page from topLine to the frame.
    void ShowPage();

    COkDialog frame;
    char lines[kTextBytes] = {};
    std::size_t used = 0;
    std::uint16_t lineStart[kLineCapacity] = {};
};
