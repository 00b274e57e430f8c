// The player panel's portrait pack (archive file 3544), shared by its reader (ui/battle/hud_player_panel.cpp)
// and the sample content's writer (tools/content/sample_hud.cpp).
//
// The pack is a texture pack (ui/resources/texture_pack_format.h): u32 image count, one u32 offset per image
// from the start of the file, then the texture file images; image k runs from its offset to the next one's,
// the last to the end of the file. Each image holds one portrait in its top-left 112 x 80 texels.
#pragma once

#include <cstdint>

#include "ui/resources/texture_pack_format.h"

inline constexpr std::uint32_t kPortraitPackFileId = 3544;
inline constexpr std::int32_t kPortraitWidth = 112;
inline constexpr std::int32_t kPortraitHeight = 80;
// Variant rows name their portrait by a value d: images 0..36 follow d, the later values skip 27 images.
inline constexpr std::uint32_t kPortraitDirectValues = 36;
inline constexpr std::uint32_t kPortraitSkippedImages = 27;

// The image of variant value d (negative: none).
constexpr std::int32_t PortraitImageIndex(std::uint32_t d) {
    return d <= kPortraitDirectValues
               ? static_cast<std::int32_t>(d)
               : static_cast<std::int32_t>(d) - static_cast<std::int32_t>(kPortraitSkippedImages);
}
