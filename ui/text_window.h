// Least form: holds no text yet (nothing lays text out into it), so it never has text to show.
// The scrolling text window of the UI framework: up to 255 laid-out lines in a one-button dialog frame that
// its owner resets, updates while it has text and draws.
#pragma once

#include <cstdint>

class CTextWindow {
public:
    static constexpr std::int32_t kLineCapacity = 255;

    // Empties the window for the kind of frame and the player who answers it.
    void Reset(std::int32_t kind, std::int32_t player);
    void ClearText();
    bool HasText() const { return lineCount != 0; }
    // Dims behind the window and answers the dialog's result; 0 while it is open.
    std::int32_t Update(float step);
    void DrawText();

    std::int32_t kind = 0;
    std::int32_t player = 0;
    std::int32_t lineCount = 0;
};
