/*
 * Fills the archives with block-compressed textures in one colour, stored under the file ids named
 * by the UI format headers. SmallTexture encodes a single image, BuildSampleUiPack repeats it as
 * the items of a pack, and AddPack stores one such pack under five ids. AddSampleUiBootSet and
 * AddSampleUiTitleSets are the entry points; neither reads what the other wrote, so they can run
 * in either order. Files that differ by language are reached by adding a fixed step per language
 * to a base id, or through a table indexed by language.
 */
#include "tools/content/sample_ui_resources.h"

#include "tools/content/sample_ui.h"
#include "tools/content/texture_pack_writer.h"
#include "tools/content/texture_set_layout_writer.h"
#include "tools/content/texture_writer.h"
#include "draw2d/texture_set_format.h"
#include "ui/resources/icon_strip_format.h"
#include "ui/resources/ui_resource_set_format.h"
#include "ui/widgets/portrait_plate_format.h"

namespace content {

namespace {

constexpr std::uint32_t kLanguageCount = 5;
// In RGB565 this is 15 of 31 red, 31 of 63 green and 15 of 31 blue.
constexpr std::uint16_t kItemColour = 0x7BEF;  // mid grey
constexpr std::uint32_t kLog2ItemSize = 5;

// Sizes are passed as powers of two: (6, 10) gives 64 x 1024 pixels, (5, 5) gives 32 x 32.
std::vector<std::uint8_t> SmallTexture(std::uint32_t log2Width, std::uint32_t log2Height) {
    return WriteTextureFile("0600", {SolidBlockImage(log2Width, log2Height, kItemColour)});
}

// The array reference fixes the id count at five at compile time. The pack is built once, so the
// five files hold the same bytes.
void AddPack(ArchiveContent& archives, const std::uint32_t (&ids)[5], std::uint32_t count) {
    const std::vector<std::uint8_t> pack = BuildSampleUiPack(count);
    for (const std::uint32_t id : ids) archives[id] = {pack, true};
}

// Strip 3 of the first family: the icons 41 to 52 of the top menu's command column, 48 pixels a row.
void AddSampleCommandIcons(ArchiveContent& archives) {
    constexpr std::int32_t kCommandIconStrip = 3;
    // Twelve rows of 48 pixels need 576, so the next power of two is 1024.
    const std::vector<std::uint8_t> strip = SmallTexture(6, 10);
    for (std::uint32_t language = 0; language < kLanguageCount; ++language)
        archives[kFirstFamilyStripFiles[kCommandIconStrip] + kIconStripLanguageStep * language] = {strip, true};
}

}  // namespace

std::vector<std::uint8_t> BuildSampleUiPack(std::uint32_t count) {
    return WriteTexturePack(
        std::vector<std::vector<std::uint8_t>>(count, SmallTexture(kLog2ItemSize, kLog2ItemSize)));
}

void AddSampleUiBootSet(ArchiveContent& archives) {
    // Pointers keep the array type, and with it the length that AddPack's parameter demands; plain
    // array names would decay here.
    for (const auto* packs : {&kBattleNamePacks, &kBattlePortraitPacks, &kBattleIconPacks,
                              &kCharacterIconPacks, &kCharacterPacks})
        AddPack(archives, *packs, kSampleCharacterItems);
    AddPack(archives, kStageImagePacks, kSampleStageImages);
    // The hub banner, the card back and the status frame.
    const std::vector<std::uint8_t> single = SmallTexture(6, 6);
    for (const auto* files : {&kHubBannerFiles, &kCardBackFiles, &kStatusFrameFiles})
        archives[(*files)[0]] = {single, true};
    // The character choice's 52 large portraits: one texture file each, after the first's id.
    constexpr std::uint32_t kCardPictures = 52;
    // The ids run without a gap from the first file's id to that id plus 51.
    for (std::uint32_t item = 0; item < kCardPictures; ++item)
        archives[kCardPictureFiles[0] + item] = {single, true};
    // One 64 x 128 texture per portrait, each holding a 60 x 84 portrait.
    archives[kPortraitSheetFileId] = {
        WriteTextureFile("0600",
                         std::vector<STextureImage>(kPortraitRowCount, SolidBlockImage(6, 7, kItemColour))),
        true};
    // Strip 0 of each family: 20 first-family rows of 48 pixels, 2 second-family rows of 64 and 18
    // third-family rows of 48, each strip 64 pixels wide.
    const std::vector<std::uint8_t> tallStrip = SmallTexture(6, 10);
    // Two rows of 64 pixels fill the 128 exactly, while the tall strip's 1024 covers 20 rows of
    // 48, which take 960.
    const std::vector<std::uint8_t> shortStrip = SmallTexture(6, 7);
    for (std::uint32_t language = 0; language < kLanguageCount; ++language) {
        const std::uint32_t step = kIconStripLanguageStep * language;
        archives[kFirstFamilyStripFiles[0] + step] = {tallStrip, true};
        archives[kSecondFamilyStripFiles[0] + step] = {shortStrip, true};
        archives[kThirdFamilyStripFiles[0] + step] = {tallStrip, true};
    }
    AddSampleCommandIcons(archives);
}

void AddSampleUiTitleSets(ArchiveContent& archives) {
    const std::vector<std::uint8_t> texture = BuildSampleUiTexture();
    const std::vector<std::uint8_t> layout =
        BuildTextureSetLayout(SampleLayoutEntries(kSampleSetEntries, 64), false);
    for (std::uint32_t language = 0; language < kLanguageCount; ++language) {
        for (const std::uint32_t base :
             {kMenuTextureSetBase, kMenuPackageTextureSetBase, kGroupTextureSetBase}) {
            // The layout takes the id right after its texture, so the language step must leave
            // room for both; a step of 1 would let the next language's texture replace it.
            const std::uint32_t id = base + kTextureSetLanguageStep * language;
            archives[id] = {texture, true};
            archives[id + 1] = {layout};
        }
        archives[kMenuPackageLanguageImages[language]] = {SmallTexture(6, 6), true};
    }
    for (const std::uint32_t id : kMenuPackageImageFiles) archives[id] = {SmallTexture(6, 6), true};
    archives[kMenuTexturePackFileId] = {BuildSampleUiPack(kSampleMenuTextures), true};
    AddPack(archives, kAreaPanelPacks, kSampleAreaItems);
    AddPack(archives, kAreaImagePacks, kSampleAreaItems);
}

}  // namespace content
