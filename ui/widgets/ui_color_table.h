// The UI colour table: 141 colours of four bytes (R, G, B, A) by index. Text colours, outlines and the
// title bar name their colours by index into it; entries 17 to 20 are the colours of the text colour codes.
// Its loader (archive file 12860) is not built yet: until then every colour is transparent black.
#pragma once

#include <cstdint>

inline constexpr std::int32_t kUiColorCount = 141;
inline std::uint8_t UiColorTable[kUiColorCount][4] = {};
