// The sample tree's UI files: the font (archive file 3538), the colour table (12860), the menu backdrop
// (3563), the title bar sheet (3562), the loading backgrounds (3539, 3540), the canvas's frame texture, size
// table and texture (12942, 12943, 12951) and, in all five interface languages, the UI atlas and the sets B
// and C and the panel transition's art (12953, 12954 and 293 on per language), each a texture file and a
// layout, and the portraits of the 67 character rows (4389 on).
#pragma once

#include <cstdint>
#include <vector>

#include "tools/content/archive_writer.h"
#include "tools/content/texture_set_layout_writer.h"

namespace content {

// Entries the sample atlas holds: every icon, frame and button the UI draws has one.
inline constexpr int kSampleAtlasEntries = 285;
inline constexpr int kSampleSetEntries = 256;

// A 512 x 512 texture file (one opaque white image, block-compressed), the size of the font's atlas and of
// the sample sets' textures.
std::vector<std::uint8_t> BuildSampleUiTexture();
// A 64 x 64 dark texture file for the menu backdrop.
std::vector<std::uint8_t> BuildSampleBackdropTexture();
// Two small white pictures, the portrait of every sample character.
std::vector<std::uint8_t> BuildSamplePortrait();
// The title bar's nine white textures, each at least the size of the part drawn from it.
std::vector<std::uint8_t> BuildSampleTitleBarSheet();
// count cells of 32 x cellHeight pixels, 16 to a row, in reading order from the top left.
std::vector<STextureSetLayoutEntry> SampleLayoutEntries(int count, int cellHeight);

void AddSampleUi(ArchiveContent& archives);

}  // namespace content
