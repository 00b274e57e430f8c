// The battle result's sprite set and its frame: the result state loads the set while it runs, its pages draw
// from it. Main thread only.
#pragma once

#include <cstdint>

class CTextureSet;

// Sprites of the result set that more than one page draws.
inline constexpr std::int32_t kResultFrameSprite = 1;

CTextureSet& GetResultSpriteSet();
// Sprite `sprite` of the result set stretched into the box, white at the alpha (0..255).
void DrawResultSprite(std::int32_t sprite, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                      std::int32_t alpha, std::int32_t layer);
// A nine-slice frame of result sprite 1 (corners 80 x 48, edges 16) into (x, y, w, h).
void DrawResultFrame(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, std::int32_t alpha,
                     std::int32_t layer);
