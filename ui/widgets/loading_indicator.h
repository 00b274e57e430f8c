// The loading indicator: a spinning ring (or a running figure) with an animated loading caption and dots,
// over an optional scrolling background picture, drawn at once on the device while the game loads; and the
// full-screen fills that scene states pass as their loading callbacks. The indicator exists from UI start-up
// to UI shutdown. Main thread only.
#pragma once

#include <cstdint>

#include "draw2d/texture_set.h"

// The indicator's record: its existence switches the indicator on; loading frames are presented only while
// its word is 0.
struct CLoadingIndicator {
    std::int32_t state = 0;
};

// Cleared when the indicator is made; every indicator draw advances both.
inline std::uint32_t LoadingIndicatorFrameCount = 0;
inline std::uint16_t LoadingIndicatorScrollCount = 0;
// Set by the scene states: what DrawLoadingIndicatorStep draws.
inline std::uint8_t LoadingIndicatorSpinner = 0;
inline std::uint8_t LoadingIndicatorBackground = 0;
// Set by the game flow: 0 the ring, 1 the running figure.
inline std::uint8_t LoadingIndicatorLayout = 0;
inline constexpr std::int32_t kLoadingPartCount = 8;

// Makes the record on the UI allocator (an existing one is kept), clearing both counters; null when there is
// no room.
CLoadingIndicator* CreateLoadingIndicator();
// UI shutdown: the record and the background picture.
void ReleaseLoadingIndicator();
// Null outside start-up and shutdown.
CLoadingIndicator* GetLoadingIndicator();

// Directly on the device: the background (when asked and loaded, not in scene states 11, 12 and 20), then
// the spinner of the current layout (when asked), with the dots counting up each second.
void DrawLoadingIndicator(std::int32_t spinner, std::int32_t background);
// Each draws once (with the switches, with the spinner alone, with the background alone) and advances both
// counters; nothing without the indicator.
void DrawLoadingIndicatorStep();
void PumpLoadingIndicator();
void DrawLoadingBackdropStep();
// Loads the background picture (3539, or 3540 while the progress record's flag word has 0x200) unless it is
// loaded; 0 when it cannot be read or makes no texture.
std::int32_t LoadLoadingBackground();
// Drops the background picture, so that the next load reads the flag again.
void ReleaseLoadingBackground();
// The UI atlas rectangle of part i (entry 173 + i; i outside 0..7 gives part 0).
STextureSetEntry GetLoadingPartRect(std::int32_t part);

// Flush the 2D commands and cover the 1280 by 720 design screen with opaque black (white) in layer 13.
void FillScreenBlack();
void FillScreenWhite();
