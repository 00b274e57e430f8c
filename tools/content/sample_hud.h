// The battle HUD's texture packs (ui/battle/hud_pack_format.h), each a texture file of several images, and
// their place in the sample tree: the background pack 4356, the sample stage's icon pack 4357 + m and
// backdrop picture 4724 + m (also its map preview), the title packs of the five interface languages, and the
// player panel's portrait pack 3544.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/content/archive_writer.h"

namespace content {

// The sample stage rows name map 0 (the map-number column of their parameter rows is left 0).
inline constexpr std::int32_t kSampleMapNumber = 0;

// Six textures, texture 0 the 512 x 512 map background, the others 32 x 32.
std::vector<std::uint8_t> BuildHudBackgroundPack();
// 63 textures of 32 x 32, but for the 256 x 256 local view frame (texture 17, opaque) and its mask (texture
// 18, a 32-bit texture whose left half has alpha 0 and right half alpha 255).
std::vector<std::uint8_t> BuildHudIconPack();
// One 4 x 4 picture.
std::vector<std::uint8_t> BuildHudBackdropPack();
// Five 512 x 32 title pictures.
std::vector<std::uint8_t> BuildHudTitlePack();
// The player panel's portrait pack (ui/battle/portrait_pack_format.h): two 128 x 128 images whose top-left
// 112 x 80 texels are the portraits, image 0 grey and image 1 white.
std::vector<std::uint8_t> BuildPortraitPack();

void AddSampleHud(ArchiveContent& archives);

}  // namespace content
