// The sample tree's UI resource files: the boot set that UI start-up reads (the resource sets' packs and
// files, the portrait sheet and icon strip 0, in all five interface languages) and the title state's group
// sets (the menu texture sets, the menu package's images, the texture list's pack and the area packs).
#pragma once

#include <cstdint>

#include "tools/content/archive_writer.h"

namespace content {

// Items of the sample's character and battle packs: enough for every sample character and the neutral
// battle portrait (item 81).
inline constexpr std::uint32_t kSampleCharacterItems = 82;
// Items of the sample stage image pack: three selectable images and the default last.
inline constexpr std::uint32_t kSampleStageImages = 4;
inline constexpr std::uint32_t kSampleAreaItems = 31;
inline constexpr std::uint32_t kSampleMenuTextures = 64;

// A texture pack of count items, each a small texture file in one colour.
std::vector<std::uint8_t> BuildSampleUiPack(std::uint32_t count);

void AddSampleUiBootSet(ArchiveContent& archives);
void AddSampleUiTitleSets(ArchiveContent& archives);

}  // namespace content
