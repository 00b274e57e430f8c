#include "tools/content/sample_character_icons.h"

#include "tools/content/icon_availability_writer.h"
#include "tools/content/texture_pack_writer.h"
#include "tools/content/texture_writer.h"
#include "ui/resources/icon_availability_format.h"

namespace content {

namespace {

constexpr std::uint32_t kImageKeys = 150;
constexpr std::uint16_t kIconColour = 0x7BEF;  // mid grey

}  // namespace

void AddSampleCharacterIcons(ArchiveContent& archives) {
    archives[kIconAvailabilityFileId] = {WriteIconAvailability(std::vector<std::uint8_t>(kImageKeys, 0x01))};
    // Every item is a whole 64 x 64 icon, so that any variant a later file marks can be created.
    const std::vector<std::uint8_t> icon = WriteTextureFile("0600", {SolidBlockImage(6, 6, kIconColour)});
    archives[kCharacterIconPackFileId] = {
        WriteTexturePack(std::vector<std::vector<std::uint8_t>>(kImageKeys * kIconVariantsPerKey, icon)),
        true};
}

}  // namespace content
