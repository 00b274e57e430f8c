#include "tools/content/sample_ui_pictures.h"

#include "tools/content/texture_writer.h"
#include "ui/resources/localized_texture_format.h"

namespace content {

namespace {

constexpr std::uint32_t kBlockCompressedFormat = 6;
constexpr std::uint32_t kLanguageCount = 5;
constexpr std::uint16_t kTitleColour = 0xC618;    // light grey

}  // namespace

std::vector<std::uint8_t> BuildSamplePictureTexture(
    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& sizes, std::uint16_t rgb565) {
    std::vector<STextureImage> images;
    for (const auto& [log2Width, log2Height] : sizes) {
        STextureImage image;
        image.format = kBlockCompressedFormat;
        image.log2Width = log2Width;
        image.log2Height = log2Height;
        image.levelData.resize(TextureLevelDataSize(image));
        // Every 4 x 4 block takes its first colour.
        for (std::size_t block = 0; block < image.levelData.size(); block += 8) {
            image.levelData[block] = static_cast<std::uint8_t>(rgb565 & 0xFF);
            image.levelData[block + 1] = static_cast<std::uint8_t>(rgb565 >> 8);
        }
        images.push_back(std::move(image));
    }
    return WriteTextureFile("0600", images);
}

std::vector<std::uint8_t> BuildSampleTitlePicture() {
    static_assert(kLanguagePictureTextures == 4);
    return BuildSamplePictureTexture({{9, 9}, {10, 6}, {10, 6}, {6, 6}}, kTitleColour);
}

void AddSampleUiPictures(ArchiveContent& archives) {
    const std::vector<std::uint8_t> title = BuildSampleTitlePicture();
    // The language pictures; the region pictures 3579 and 3631 are among them.
    for (std::uint32_t language = 0; language < kLanguageCount; ++language)
        archives[kLanguagePictureBase + kLanguagePictureStep * language] = {title, true};
}

}  // namespace content
