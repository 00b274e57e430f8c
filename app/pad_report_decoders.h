// The game's own report decoders: they rewrite known controllers' reports into the canonical button layout
// (0..11 faces, shoulders, triggers, stick clicks, select, start; 21..24 up, right, down, left).
#pragma once

#include <cstdint>

#include "engine/core/dx9_standard_pad.h"

// The decoder for a product word (vendor id in the low 16 bits, product id in the high 16 bits); controllers
// not in the table keep their layout and take their directions from the hat.
zuno::PadReportDecoder GamePadDecoderFor(std::uint32_t productWord);
