// The battle HUD's four texture packs: each one texture file (engine/core/gt1g_format.h) of several images,
// read whole when the HUD is made and indexed from 0. A pack with fewer textures than its count below fails
// the HUD's creation like a missing one.
#pragma once

#include <cstdint>

#include "ui/battle/map_preview_format.h"

inline constexpr std::int32_t kHudPackCount = 4;

// Pack 0, the same for every stage: the battle map's background set.
inline constexpr std::uint32_t kHudBackgroundPackFileId = 4356;
inline constexpr std::int32_t kHudBackgroundPackTextures = 6;

// Pack 1, 4357 + map: the battle map's icon set.
inline constexpr std::uint32_t kHudIconPackFileBase = 4357;
inline constexpr std::int32_t kHudIconPackTextures = 63;
// The local view's frame and its mask, whose alpha marks where the view shows.
inline constexpr std::int32_t kHudMapFrameTexture = 17;
inline constexpr std::int32_t kHudMapMaskTexture = 18;

// Pack 2, the stage's backdrop picture: the map preview's file, 4724 + map below map 32, else 4724.
inline constexpr std::int32_t kHudBackdropPackMaps = 32;
inline constexpr std::int32_t kHudBackdropPackTextures = 1;

// Pack 3, the interface language's title pictures, in the language columns English (and any other
// language), French, Italian, German, Spanish.
inline constexpr std::uint32_t kHudTitlePackFileIds[5] = {3582, 3608, 3634, 3660, 3686};
inline constexpr std::int32_t kHudTitlePackTextures = 5;

// The file of pack 2 for a map.
constexpr std::uint32_t HudBackdropPackFileId(std::int32_t map) {
    return map >= 0 && map < kHudBackdropPackMaps ? kMapPreviewFileBase + static_cast<std::uint32_t>(map)
                                                  : kMapPreviewFileBase;
}
