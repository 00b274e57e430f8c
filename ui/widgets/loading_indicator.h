// Least form: the indicator and the loading callbacks draw nothing.
// The loading indicator and the loading callbacks of the scene states.
#pragma once

#include <cstdint>

// The indicator's frame and scroll counters; every indicator draw advances both.
inline std::uint32_t LoadingIndicatorFrameCount = 0;
inline std::uint16_t LoadingIndicatorScrollCount = 0;

// One extra frame of the loading indicator, spinner on and background off.
void PumpLoadingIndicator();

// Flushes the 2D commands and covers the 1280 by 720 design screen with opaque black.
void FillScreenBlack();

// A one-word object made on first use: loading frames are presented only while it exists and its word
// is 0.
struct CLoadingIndicator {
    std::int32_t state = 0;
};

// Starts the indicator, making it when it does not exist yet; 0 on failure.
int StartLoadingIndicator();
// Null until the first start.
CLoadingIndicator* GetLoadingIndicator();
