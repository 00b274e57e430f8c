// Process-wide input settings that the scene states switch per screen.
#pragma once

#include <cstdint>

// 1: the pads also report the left stick as direction buttons (menu-style input).
inline std::int32_t StickDirectionsEnabled = 1;
