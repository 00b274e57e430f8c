#include "tools/content/sample_menu_background.h"

#include "tools/content/texture_writer.h"

namespace content {

namespace {

constexpr std::uint16_t kBackdropColour = 0x2945;  // dark blue-grey
constexpr std::uint16_t kBannerColour = 0x8C51;
constexpr std::uint16_t kCornerColour = 0xC618;

}  // namespace

std::vector<std::uint8_t> BuildSampleMenuBackground() {
    // The backdrop's widest crop reaches 1688 x 948; banners are 1024, 544 and 512 wide, 240 or 172 high; the
    // corner ornament is 512 x 304.
    return WriteTextureFile("0600",
                            {SolidBlockImage(11, 10, kBackdropColour), SolidBlockImage(10, 8, kBannerColour),
                             SolidBlockImage(10, 8, kBannerColour), SolidBlockImage(9, 8, kBannerColour),
                             SolidBlockImage(9, 9, kCornerColour)});
}

void AddSampleMenuBackground(ArchiveContent& archives) {
    archives[kSampleMenuBackgroundFileId] = {BuildSampleMenuBackground(), true};
}

}  // namespace content
