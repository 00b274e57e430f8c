// The colour fade an event scene owns: a full-screen rectangle whose alpha runs between clear and its colour
// over a number of frames, or, for a command without an overlay of its own, the screen layer's fade layer.
// Stepped once per frame on the main thread.
#pragma once

#include <cstdint>

#include "draw2d/ui_draw_node.h"

class CFadeOverlay : public CUiDrawNode {
public:
    static constexpr float kFrameSeconds = 0.016666668f;

    // Idle, clear, over the whole screen.
    void Initialize();
    // The fade command: with ownOverlay, `frames` (at 60 a second) from the colour to clear (fadeIn) or from
    // clear to the colour; 0 frames leaves the overlay idle at its start alpha. Without, the screen layer's
    // fade layer starts at once clear (fade out) or opaque (fade in) and runs the other way over the frames.
    void StartFade(std::int32_t frames, int ownOverlay, int fadeIn, std::uint8_t c0, std::uint8_t c1,
                   std::uint8_t c2);
    // Step in seconds.
    void Update(float step);

    float rect[4] = {};
    // c0, c1, c2 as the command gave them, then alpha.
    std::uint8_t colour[4] = {};
    std::uint8_t target[3] = {};
    std::uint8_t alpha = 0;
    // Above 0 fading to clear, below 0 fading to the colour, 0 idle.
    float timer = 0.0f;
    float duration = 0.0f;
    std::uint32_t word = 0;

private:
    void TakeTarget();
};
