// The character viewer's variant list: the character choice windows' variant list window, read and moved
// through the viewer's interface. Main thread only.
#pragma once

#include <cstdint>

#include "ui/menu/screens/character_viewer_screen.h"
#include "ui/menu/screens/variant_list_window.h"

class CViewerVariantList final : public IViewerVariantList {
public:
    ~CViewerVariantList() override;

    std::int32_t FillFromKeyRow(std::int32_t row) override { return list.FillFromKeyRow(row); }
    std::int32_t FillFromEntry(std::int32_t entry) override { return list.FillFromEntry(entry); }
    std::int32_t GetItemCount() const override { return list.itemCount; }
    std::int32_t GetCursor() const override { return list.cursor; }
    // An item outside the list is left alone.
    void SetCursor(std::int32_t item) override;
    bool GetItem(std::int32_t item, SItem* out) const override;
    CMenuWindow& Window() override { return list; }

    CVariantListWindow list;
};
