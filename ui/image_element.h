// One image of a window: the UI atlas sheet and cell it shows, with the cell's size and source rectangle.
#pragma once

#include <cstdint>

#include "draw2d/texture_set.h"

class CImageElement {
public:
    // The UI's texture sets in sheet order: the atlas, then sets B and C.
    static constexpr std::int32_t kSheetCount = 3;

    // When the sheet is loaded and has the cell: stores sheet, index, the cell's size and rectangle, 1.
    // Otherwise 0 with nothing changed.
    std::int32_t SetAtlasCell(std::int32_t sheet, std::int32_t index);
    // The cell at its own size with its top-left corner at design (x, y); nothing before a cell is set or
    // while its sheet is not loaded.
    void Draw(std::int32_t x, std::int32_t y, const std::uint32_t* colour, std::int32_t layer) const;

    std::int32_t sheet = 0;
    std::int32_t index = -1;
    std::int32_t width = 0;
    std::int32_t height = 0;
    STextureSetEntry rect{};
};
