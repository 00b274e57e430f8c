// The loading background pictures (archive files 3539 and 3540): texture files whose first texture holds the
// 1024 by 512 picture that scrolls behind the loading indicator. Shared by the indicator
// (ui/widgets/loading_indicator.cpp) and the sample tree (tools/content/sample_ui.cpp).
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kLoadingBackgroundFileId = 3539;
// Shown instead while the progress flag 0x200 is set.
inline constexpr std::uint32_t kLoadingBackgroundAltFileId = 3540;
