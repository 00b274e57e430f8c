// The loading indicator and the loading callbacks of the scene states; for now stand-ins that record their
// calls.
#pragma once

#include <cstdint>

#include "game/flow/seam_log.h"

// The indicator's frame and scroll counters; every indicator draw advances both.
inline std::uint32_t LoadingIndicatorFrameCount = 0;
inline std::uint16_t LoadingIndicatorScrollCount = 0;

// One extra frame of the loading indicator, spinner on and background off.
inline void PumpLoadingIndicator() {
    RecordSeamCall("PumpLoadingIndicator");
}

// Flushes the 2D commands and covers the 1280 by 720 design screen with opaque black.
inline void FillScreenBlack() {
    RecordSeamCall("FillScreenBlack");
}
