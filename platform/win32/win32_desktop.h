// The virtual desktop the headless platform presents: the screen size the game reads.
#pragma once

#include <string>

#include "platform/win32/win32_types.h"

namespace win32 {

inline constexpr INT SM_CXSCREEN = 0;
inline constexpr INT SM_CYSCREEN = 1;

struct SDesktopSize {
    LONG width;
    LONG height;
};

// VARNHOLT_DESKTOP=WxH, else 1920 x 1080 (also when the setting does not parse).
SDesktopSize GetDesktopSize();
// False, with "VARNHOLT_DESKTOP: ..." in *error, when VARNHOLT_DESKTOP is set but is not WxH with both
// sides from 1 to 16384.
bool CheckDesktopSetting(std::string* error);

// Tests change the desktop without touching the environment; {0, 0} goes back to the setting.
void SetDesktopSizeForTest(SDesktopSize size);

INT GetSystemMetrics(INT index);

}  // namespace win32
