// The menu backdrop (archive file 3563): a texture file whose first texture covers the whole back buffer.
// Shared by the UI start-up (ui/ui_system.cpp) and the sample tree (tools/content/sample_ui.cpp).
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kUiBackdropFileId = 3563;
