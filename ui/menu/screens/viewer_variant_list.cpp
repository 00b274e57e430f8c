/*
 * Passes cursor moves and item reads from the viewer's interface to the owned window, ignoring
 * indices outside its item count and copying items out field by field.
 */
#include "ui/menu/screens/viewer_variant_list.h"

CViewerVariantList::~CViewerVariantList() {
    list.Destroy();
}

void CViewerVariantList::SetCursor(std::int32_t item) {
    if (item < 0 || item >= list.itemCount) return;
    list.SetCursor(item);
}

bool CViewerVariantList::GetItem(std::int32_t item, SItem* out) const {
    if (out == nullptr || item < 0 || item >= list.itemCount) return false;
    const CVariantListWindow::SItem& from = list.items[item];
    *out = {from.entry, from.column, from.variant};
    return true;
}
