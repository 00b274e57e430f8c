// The loading progress bar: a track, a scrolling fill that creeps towards the reported percentage (or
// catches up in a few steps) and a frame, drawn by the loading screen. Process-wide state; main thread only.
#pragma once

#include <cstdint>

struct SLoadingBar {
    static constexpr std::int32_t kFullLength = 730;

    // 0..100.
    std::uint8_t progress = 0;
    // Design pixels, 0..730.
    std::int32_t length = 0;
    // 0..63.
    std::int32_t scroll = 0;
    std::uint16_t catchUp = 0;
    // Frames between two creeping steps, and the pixels of one.
    std::int32_t stepPeriod = 5;
    std::int32_t stepSize = 1;
    std::uint8_t alpha = 255;
};
SLoadingBar& GetLoadingBar();

// Period 5, size 1, nothing shown, alpha 255, progress 0, no catch-up.
void ResetLoadingBar();
// n above 0: catch up in n steps (at least 1); 0: the length jumps to its target and catch-up ends.
void SetLoadingCatchUp(std::int32_t n);
// The frame's step of the length and the scroll, then the track, the fill and the frame in layer 5.
void DrawLoadingBar();
