// The files of the UI resource sets and of the resource group sets, shared by the readers (ui/resources/)
// and the sample tree (tools/content/sample_ui_resources.cpp). Five ids stand by interface language: English
// (and any other), French, Italian, German, Spanish. A per-file set reads file base + i for item i, a pack
// set one texture pack (ui/resources/texture_pack_format.h) for all its items; every item is a texture file.
#pragma once

#include <cstdint>

// Per-file members: 0 the card pictures, 1 the hub banner, 2 the variant images, 3 the group images, 4 the
// card back, 8 the status frame, 12 the small variant images.
inline constexpr std::uint32_t kCardPictureFiles[5] = {4291, 4291, 4291, 4291, 4291};
inline constexpr std::uint32_t kHubBannerFiles[5] = {3804, 3804, 3804, 3804, 3804};
inline constexpr std::uint32_t kVariantImageFiles[5] = {3886, 3967, 4048, 4129, 4210};
inline constexpr std::uint32_t kGroupImageFiles[5] = {4344, 4344, 4344, 4344, 4344};
inline constexpr std::uint32_t kCardBackFiles[5] = {4343, 4343, 4343, 4343, 4343};
inline constexpr std::uint32_t kStatusFrameFiles[5] = {4350, 4350, 4350, 4350, 4350};
inline constexpr std::uint32_t kVariantSmallFiles[5] = {3805, 3805, 3805, 3805, 3805};

// Pack members: 5 the characters, 6 the area panels, 7 the area images, 9 the stage images, 10 the battle
// portraits, 11 the battle names, 13 the battle icons, 14 the character icons.
inline constexpr std::uint32_t kCharacterPacks[5] = {4351, 4352, 4353, 4354, 4355};
inline constexpr std::uint32_t kAreaPanelPacks[5] = {3566, 3566, 3566, 3566, 3566};
inline constexpr std::uint32_t kAreaImagePacks[5] = {3565, 3565, 3565, 3565, 3565};
inline constexpr std::uint32_t kStageImagePacks[5] = {3589, 3615, 3641, 3667, 3693};
inline constexpr std::uint32_t kBattlePortraitPacks[5] = {3546, 3546, 3546, 3546, 3546};
inline constexpr std::uint32_t kBattleNamePacks[5] = {3545, 3545, 3545, 3545, 3545};
inline constexpr std::uint32_t kBattleIconPacks[5] = {3547, 3547, 3547, 3547, 3547};
inline constexpr std::uint32_t kCharacterIconPacks[5] = {3548, 3548, 3548, 3548, 3548};

// The texture sets of the group sets (a texture file, its layout at the next id, 26 higher per language):
// the menus' texture set (group set 0), the menu package's (group set 2) and group set 4's.
inline constexpr std::uint32_t kMenuTextureSetBase = 3591;
inline constexpr std::uint32_t kMenuPackageTextureSetBase = 3585;
inline constexpr std::uint32_t kGroupTextureSetBase = 3575;
// The menu package's two images and its image by language, and the menu texture list's pack.
inline constexpr std::uint32_t kMenuPackageImageFiles[2] = {3797, 3798};
inline constexpr std::uint32_t kMenuPackageLanguageImages[5] = {3799, 3800, 3801, 3802, 3803};
inline constexpr std::uint32_t kMenuTexturePackFileId = 3642;
// The menus' portrait sheet: one 60 x 84 portrait at the top left of each texture.
inline constexpr std::uint32_t kPortraitSheetFileId = 3541;
