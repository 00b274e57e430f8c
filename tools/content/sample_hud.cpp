/*
 * Builds placeholder textures for the battle HUD and stores them in the archive map. The builders
 * mostly fill a list with one plain image, replace the few slots whose size or alpha matters, and
 * serialize the list with WriteTextureFile. AddSampleHud runs them and stores each result under
 * its pack id. The builders share no state, so their order is free.
 */
#include "tools/content/sample_hud.h"

#include "tools/content/texture_pack_writer.h"
#include "tools/content/texture_writer.h"
#include "ui/battle/portrait_pack_format.h"
#include "ui/battle/hud_pack_format.h"

namespace content {

namespace {

// Sizes are base-2 logarithms, so a side is 1 << value: 5 gives 32 texels, 9 gives 512 and 2 gives
// 4.
constexpr std::uint32_t kLog2SmallTexture = 5;
constexpr std::uint32_t kLog2MapTexture = 9;
constexpr std::uint32_t kLog2LocalView = 8;
constexpr std::uint32_t kLog2Backdrop = 2;
constexpr std::uint32_t kLog2TitleWidth = 9;
constexpr std::uint32_t kLog2TitleHeight = 5;
// The engine's 32-bit format with alpha, texels stored B, G, R, A.
constexpr std::uint32_t kFormatArgb = 1;
constexpr std::uint16_t kWhite = 0xFFFF;
constexpr std::uint16_t kMapGreen = 0x4C68;
constexpr std::uint16_t kBackdropGrey = 0x4208;

STextureImage White(std::uint32_t log2Width, std::uint32_t log2Height) {
    return SolidBlockImage(log2Width, log2Height, kWhite);
}

// White, transparent over the left half and opaque over the right.
STextureImage HalfMask(std::uint32_t log2Size) {
    STextureImage image;
    image.format = kFormatArgb;
    image.log2Width = log2Size;
    image.log2Height = log2Size;
    const std::uint32_t size = 1u << log2Size;
    image.levelData.reserve(static_cast<std::size_t>(size) * size * 4);
    for (std::uint32_t y = 0; y < size; ++y) {
        for (std::uint32_t x = 0; x < size; ++x) {
            // At log2Size 8 the columns 0 to 127 get alpha 0 and 128 to 255 get alpha 255. Alpha
            // is pushed last to match the B, G, R, A order.
            const std::uint8_t alpha = x < size / 2 ? 0x00 : 0xFF;
            image.levelData.insert(image.levelData.end(), {0xFF, 0xFF, 0xFF, alpha});
        }
    }
    return image;
}

}  // namespace

std::vector<std::uint8_t> BuildHudBackgroundPack() {
    std::vector<STextureImage> images(kHudBackgroundPackTextures,
                                      White(kLog2SmallTexture, kLog2SmallTexture));
    images[0] = SolidBlockImage(kLog2MapTexture, kLog2MapTexture, kMapGreen);
    return WriteTextureFile("0600", images);
}

std::vector<std::uint8_t> BuildHudIconPack() {
    std::vector<STextureImage> images(kHudIconPackTextures, White(kLog2SmallTexture, kLog2SmallTexture));
    // Frame and mask share one size constant so that they stay texel for texel aligned; both
    // indices must lie below kHudIconPackTextures, as the access is unchecked.
    images[kHudMapFrameTexture] = White(kLog2LocalView, kLog2LocalView);
    images[kHudMapMaskTexture] = HalfMask(kLog2LocalView);
    return WriteTextureFile("0600", images);
}

std::vector<std::uint8_t> BuildHudBackdropPack() {
    return WriteTextureFile("0600", {SolidBlockImage(kLog2Backdrop, kLog2Backdrop, kBackdropGrey)});
}

std::vector<std::uint8_t> BuildHudTitlePack() {
    return WriteTextureFile(
        "0600", std::vector<STextureImage>(kHudTitlePackTextures, White(kLog2TitleWidth, kLog2TitleHeight)));
}

std::vector<std::uint8_t> BuildPortraitPack() {
    constexpr std::uint32_t kLog2Portrait = 7;
    // The texture must hold the whole portrait: 1 << 7 is 128, enough for 112 x 80, while 6 would
    // give 64 and stop the build.
    static_assert(kPortraitWidth <= 1 << kLog2Portrait && kPortraitHeight <= 1 << kLog2Portrait);
    return WriteTexturePack(
        {WriteTextureFile("0600", {SolidBlockImage(kLog2Portrait, kLog2Portrait, kBackdropGrey)}),
         WriteTextureFile("0600", {White(kLog2Portrait, kLog2Portrait)})});
}

void AddSampleHud(ArchiveContent& archives) {
    archives[kHudBackgroundPackFileId] = {BuildHudBackgroundPack(), true};
    archives[kHudIconPackFileBase + kSampleMapNumber] = {BuildHudIconPack(), true};
    archives[HudBackdropPackFileId(kSampleMapNumber)] = {BuildHudBackdropPack()};
    // Built once, as every language gets the same bytes.
    const std::vector<std::uint8_t> titles = BuildHudTitlePack();
    for (const std::uint32_t id : kHudTitlePackFileIds) archives[id] = {titles, true};
    archives[kPortraitPackFileId] = {BuildPortraitPack(), true};
}

}  // namespace content
