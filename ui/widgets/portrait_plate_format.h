// The portrait pictures of the portrait plate (archive file 4389 + character row for English, 67 files on per
// language after it in the order French, Italian, German, Spanish): texture files of up to three pictures,
// each drawn from a 416 by 256 source. Shared by the plate (ui/widgets/portrait_plate.cpp) and the sample
// tree (tools/content/sample_ui.cpp).
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kPortraitFileBase = 4389;
inline constexpr std::uint32_t kPortraitRowCount = 67;
inline constexpr std::uint32_t kPortraitPictureLimit = 3;
inline constexpr std::int32_t kPortraitPictureWidth = 416;
inline constexpr std::int32_t kPortraitPictureHeight = 256;

// Bytes of a 14-byte character row (parameter table 12853/1) that the plate reads: the name id, three page
// text ids (255: no page) and three portrait ids (255: the page has no portrait).
inline constexpr std::uint32_t kCharacterRowNameId = 0;
inline constexpr std::uint32_t kCharacterRowPageTexts = 5;
inline constexpr std::uint32_t kCharacterRowPortraits = 11;
inline constexpr std::uint8_t kCharacterRowNone = 255;
