// The title bar sheet (archive file 3562): one texture file whose textures the title bar draws by index.
// Shared by the title bar (ui/widgets/title_bar.cpp) and the sample tree (tools/content/sample_ui.cpp).
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kTitleBarSheetFileId = 3562;

// Texture indices within the sheet; each part is drawn from its texture's origin.
inline constexpr std::int32_t kTitleBarBandTexture = 0;
inline constexpr std::int32_t kTitleBarWingTexture = 1;
inline constexpr std::int32_t kTitleBarEmblemTexture = 2;
inline constexpr std::int32_t kTitleBarEmblemOverlayTexture = 3;
inline constexpr std::int32_t kTitleBarGlowTexture = 4;
// The emblem overlay's four flash frames at the start of each idle cycle: 5, 6, 7, 8.
inline constexpr std::int32_t kTitleBarFirstFlashTexture = 5;
inline constexpr std::int32_t kTitleBarSheetTextureCount = 9;
