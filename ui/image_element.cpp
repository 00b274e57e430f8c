#include "ui/image_element.h"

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
