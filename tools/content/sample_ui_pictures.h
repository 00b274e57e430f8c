// The sample tree's title pictures, read by number, in all five interface languages (the preload block is
// the character portraits of the sample UI).
// It also holds the two start-up pictures, the main menu slideshow's first two pictures and the picture
// shown after a lost battle.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "tools/content/archive_writer.h"

namespace content {

// A block-compressed texture file of one image per (log2 width, log2 height) pair, each in one colour.
std::vector<std::uint8_t> BuildSamplePictureTexture(
    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& sizes, std::uint16_t rgb565);
// The four textures of a title picture file: the 512 x 384 picture, the caption, the prompt and the spinner,
// each on the smallest power-of-two texture that holds it.
std::vector<std::uint8_t> BuildSampleTitlePicture();

void AddSampleUiPictures(ArchiveContent& archives);

}  // namespace content
