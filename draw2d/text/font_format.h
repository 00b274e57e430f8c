// The UI font, shared by the reader (draw2d/text/font.cpp) and the sample content: archive file 3538, a texture
// file whose texture 0 is a 512 x 512 atlas of 16 x 16 cells of 28 pixels. Glyph g sits in the cell at
// column g mod 16, row g / 16; its drawn part is the first width[g] pixels of the cell.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kFontFileId = 3538;
inline constexpr std::uint16_t kFontAtlasSize = 512;
inline constexpr std::uint16_t kFontCellSize = 28;
inline constexpr std::uint16_t kFontColumns = 16;
inline constexpr std::uint16_t kFontGlyphCount = 160;
