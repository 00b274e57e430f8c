#include "tools/content/sample_ui_pictures.h"

#include "flow/end_picture_format.h"
#include "flow/startup_picture_format.h"
#include "tools/content/texture_writer.h"
#include "ui/menu/screens/main_menu_picture_format.h"
#include "ui/resources/localized_texture_format.h"

namespace content {

namespace {

constexpr std::uint32_t kLanguageCount = 5;
constexpr std::uint16_t kTitleColour = 0xC618;    // light grey
constexpr std::uint16_t kStartupFirstColour = 0x001F;   // blue
constexpr std::uint16_t kStartupSecondColour = 0x07E0;  // green
// The main menu slideshow's first two pictures: the story's opening one and that of the first stage.
constexpr std::uint16_t kMainMenuPictureColours[2] = {0x8410, 0xA145};  // grey, brown
constexpr std::uint16_t kEndPictureColour = 0x7800;                     // dark red

}  // namespace

std::vector<std::uint8_t> BuildSamplePictureTexture(
    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& sizes, std::uint16_t rgb565) {
    std::vector<STextureImage> images;
    for (const auto& [log2Width, log2Height] : sizes) images.push_back(SolidBlockImage(log2Width, log2Height, rgb565));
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
    archives[kStartupPictureFirst] = {BuildSamplePictureTexture({{6, 5}}, kStartupFirstColour), true};
    archives[kStartupPictureSecond] = {BuildSamplePictureTexture({{6, 5}}, kStartupSecondColour), true};
    for (std::uint32_t i = 0; i < 2; ++i)
        archives[kMainMenuPictureBase + i] = {
            BuildSamplePictureTexture({{10, 10}}, kMainMenuPictureColours[i]), true};
    // The lost battle's picture: 512 x 512 holds its 416 x 512 part.
    archives[kEndPictureFile] = {BuildSamplePictureTexture({{9, 9}}, kEndPictureColour), true};
}

}  // namespace content
