/*
 * Resolves a sheet number to one of three texture sets and draws one cell from it. SetAtlasCell
 * copies the cell's size and source rectangle into the element; Draw uses those copies and looks
 * up only the texture afresh.
 */
#include "ui/image_element.h"

#include "draw2d/sprite_drawing.h"

namespace {

const CTextureSet* SheetOf(std::int32_t sheet) {
    switch (sheet) {
        case 0:
            return &GetUiAtlas();
        case 1:
            return &GetUiSetB();
        case 2:
            return &GetUiSetC();
        default:
            return nullptr;
    }
}

}  // namespace

std::int32_t CImageElement::SetAtlasCell(std::int32_t sheetNumber, std::int32_t cell) {
    const CTextureSet* set = SheetOf(sheetNumber);
    if (set == nullptr || set->loaded == 0 || cell < 0 || cell >= set->entryCount) return 0;
    const STextureSetEntry entry = set->GetEntry(cell);
    sheet = sheetNumber;
    index = cell;
    width = entry.width;
    height = entry.height;
    rect = entry;
    return 1;
}

void CImageElement::Draw(std::int32_t x, std::int32_t y, const std::uint32_t* colour, std::int32_t layer) const {
    const CTextureSet* set = SheetOf(sheet);
    // The check in SetAtlasCell says nothing about the set's state now, so loaded is tested again.
    if (index < 0 || set == nullptr || set->loaded == 0) return;
    const S2DRect at = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + width),
                        static_cast<float>(y + height)};
    DrawSprite(set->texture, at, {rect.x, rect.y, rect.width, rect.height}, colour, layer, 0, 1);
}
