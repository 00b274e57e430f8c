// The completion box of the collection screens: a plate at the top right with a label and a percentage.
// Main thread only.
#pragma once

#include <cstdint>

// A style-5 panel at (707, 50), 489 by 53; system text `label` at (723, 64) and the percent with its sign
// (system text 310) at (1099, 64), at the alpha (0..255).
void DrawCompletionBox(std::int32_t percent, std::int32_t alpha, std::uint32_t label);
