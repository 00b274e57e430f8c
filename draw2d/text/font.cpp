/*
 * Holds the font's constant code and width tables and the one font record, which Load points at
 * those tables and at the atlas texture. Glyph lookup searches the code table directly, so it does
 * not depend on the font being loaded.
 */
#include "draw2d/text/font.h"

#include <array>

#include "app/file_read_manager.h"
#include "app/texture_settings.h"
#include "engine/core/dx9_tex_context.h"
#include "draw2d/text/font_format.h"

namespace {

// 95 codes fill indices 0 to 94, the blank takes 95, 57 codes fill 96 to 152, and blanks pad 153
// to 159.
constexpr std::array<std::uint32_t, kFontGlyphCount> MakeCodes() {
    std::array<std::uint32_t, kFontGlyphCount> codes{};
    std::uint32_t next = 0;
    for (std::uint32_t code = 0x20; code <= 0x7E; ++code) codes[next++] = code;
    codes[next++] = 0x20;
    for (std::uint32_t code = 0xA1; code <= 0xD9; ++code) codes[next++] = code;
    while (next < kFontGlyphCount) codes[next++] = 0x20;
    return codes;
}
constexpr std::array<std::uint32_t, kFontGlyphCount> kCodes = MakeCodes();

// Parallel to kCodes: code 0x41 has index 0x41 - 0x20 = 33, so its width is 20. A change to the
// order of one table must be made in the other.
constexpr std::uint8_t kWidths[kFontGlyphCount] = {
    8,  7,  10, 18, 17, 24, 19, 6,  10, 10, 14, 16, 7,  11, 7,  12, 17, 11, 16, 17, 18, 17, 17,
    17, 17, 17, 7,  7,  14, 16, 14, 15, 22, 20, 18, 18, 20, 17, 16, 19, 17, 7,  12, 17, 15, 24,
    18, 20, 18, 20, 18, 17, 17, 18, 19, 25, 18, 17, 17, 10, 19, 10, 14, 14, 10, 16, 16, 14, 16,
    16, 11, 16, 15, 7,  9,  15, 7,  21, 15, 17, 16, 16, 11, 14, 11, 17, 16, 22, 15, 16, 14, 9,
    6,  9,  12, 8,  20, 20, 18, 16, 17, 17, 15, 18, 17, 15, 16, 16, 16, 16, 16, 16, 11, 11, 17,
    17, 17, 23, 10, 20, 20, 22, 17, 17, 17, 12, 11, 20, 18, 18, 9,  9,  20, 17, 18, 15, 20, 16,
    8,  8,  20, 17, 18, 17, 15, 7,  14, 20, 6,  20, 25, 16, 16, 8,  8,  8,  8,  8,  8,  8,
};

constexpr std::uint16_t kCodeRange = 256;

CFont g_font;

}  // namespace

bool CFont::Load() {
    if (texture != nullptr) return true;
    zuno::CDX9TexContext* made = LoadPictureFile(kFontFileId);
    if (made == nullptr) return false;
    codes = kCodes.data();
    widths = kWidths;
    atlasWidth = kFontAtlasSize;
    atlasHeight = kFontAtlasSize;
    cellWidth = kFontCellSize;
    cellHeight = kFontCellSize;
    columns = kFontColumns;
    rows = kFontColumns;
    glyphCount = kFontGlyphCount;
    codeRange = kCodeRange;
    textureIndex = 0;
    // Set last, since a non-null texture is what marks the font as loaded.
    texture = made;
    return true;
}

void CFont::Release() {
    // Must come before the reset, which overwrites the only pointer to the held reference.
    if (texture != nullptr) texture->Release();
    *this = CFont();
}

CFont& GetFont() {
    return g_font;
}

std::int32_t FindFontGlyph(std::uint32_t code) {
    // Signed bounds let high reach -1 for a code below 0x20, which ends the loop.
    std::int32_t low = 0;
    std::int32_t high = kFontGlyphCount - 1;
    while (low <= high) {
        const std::int32_t middle = (low + high) / 2;
        if (kCodes[middle] == code) return middle;
        if (kCodes[middle] < code) {
            low = middle + 1;
        } else {
            high = middle - 1;
        }
    }
    return 0;
}
