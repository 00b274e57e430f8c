// The character portraits of the menus: one texture file whose every texture holds one 60 x 84 portrait at
// its top left, loaded once at UI start-up and kept; and the drawing of a portrait inside its frame. Main
// thread only.
#pragma once

#include <cstdint>

namespace zuno {
class CDX9TexContext;
}

class CPortraitSheet {
public:
    // Loads the sheet once (a missing file leaves it null but still counts as loaded). 1.
    int Load();
    // Drops the sheet and clears loaded.
    void Release();

    zuno::CDX9TexContext* texture = nullptr;
    std::int32_t loaded = 0;
};

CPortraitSheet& GetPortraitSheet();

// Draws the UI atlas's portrait frame over (x, y, width, height) of the 1280 x 720 design space and the
// portrait inside it, both scaled from the frame's 80 x 96 size; null colour is white. Nothing without a
// sheet; a portrait the sheet does not hold leaves the frame empty.
void DrawCharacterPortrait(const CPortraitSheet& sheet, std::int32_t portrait, std::int32_t x, std::int32_t y,
                           std::int32_t width, std::int32_t height, const std::uint32_t* color,
                           std::int32_t layer);
