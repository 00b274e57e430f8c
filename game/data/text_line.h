// A line of menu text: what it shows, its own copy of short texts and the words the menu code lays it out
// with. The menus name the words as they use them; the reset below is shared.
#pragma once

#include <cstdint>

class CTextLine {
public:
    static constexpr std::uint32_t kResetMode = 3;
    static constexpr std::uint32_t kResetColour = 0xFFFF0000u;
    static constexpr int kBufferBytes = 256;

    // Shows nothing: the empty text, every counter and word 0 but the mode and the colour.
    void Reset();

    const char* text = "";
    std::uint32_t counters[4] = {};
    std::uint32_t head[2] = {};
    std::uint32_t mode = kResetMode;
    std::uint32_t layout[5] = {};
    std::uint32_t colour = kResetColour;
    std::uint32_t position[3] = {};
    char buffer[kBufferBytes] = {};
    std::uint32_t tail[4] = {};
};
