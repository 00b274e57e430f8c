// The UI's bitmap font: its 160 glyph codes, each glyph's pixel width in the atlas and the atlas texture
// (archive file 3538). Loaded once at UI start-up on the loader thread, read by text drawing afterwards.
#pragma once

#include <cstdint>

namespace zuno {
class CDX9TexContext;
}

class CFont {
public:
    // Nothing (true) when loaded. False, with nothing kept, when the file cannot be loaded or holds no
    // texture.
    bool Load();
    // Drops the texture and clears the record.
    void Release();

    // ASCII 0x20 to 0x7E, the blank, the 8-bit codes 0xA1 to 0xD9 and seven blanks.
    const std::uint32_t* codes = nullptr;
    // Each glyph's drawn width in the atlas.
    const std::uint8_t* widths = nullptr;
    std::uint16_t atlasWidth = 0;
    std::uint16_t atlasHeight = 0;
    std::uint16_t cellWidth = 0;
    std::uint16_t cellHeight = 0;
    std::uint16_t columns = 0;
    std::uint16_t rows = 0;
    std::uint16_t glyphCount = 0;
    std::uint16_t codeRange = 0;
    std::uint16_t textureIndex = 0;
    // One reference held.
    zuno::CDX9TexContext* texture = nullptr;
};

CFont& GetFont();
// The glyph of an 8-bit code, found by binary search of the code table; the blank's glyph for a code the
// font lacks.
std::int32_t FindFontGlyph(std::uint32_t code);
