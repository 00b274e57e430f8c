// Screen 11: the player picks a slot on a character's later growth pages (5 to 8) and sees the materials that
// can raise it. It changes nothing. Main thread only.
#pragma once

#include <cstdint>

#include "ui/list_view.h"
#include "ui/menu/menu_screen.h"
#include "ui/menu/screens/paged_row_list_window.h"

// The materials of one growth slot: the entries of its 24-entry list before the first empty one, five rows of
// 84 pixels.
class CSlotMaterialList final : public CListView {
public:
    static constexpr std::int32_t kVisibleRows = 5;
    static constexpr std::int32_t kRowHeight = 84;
    static constexpr std::int32_t kListLength = 24;

    std::int32_t OnCreate() override;
    void DrawBackground(std::int32_t drawLayer) override;
    void DrawRow(std::int32_t drawLayer, std::int32_t visibleIndex) override;
    void DrawForeground(std::int32_t drawLayer) override;
    std::int32_t GetRowCount() override;
    std::int32_t GetVisibleRows() override { return kVisibleRows; }

    // A new slot starts the list over.
    void SetSlot(std::int32_t slot);
    // The material of a row; -1 outside the list.
    std::int32_t MaterialOf(std::int32_t row) const;
    // The panel's height: shorter by a row for each visible row without a material.
    std::int32_t PanelHeight();

    std::int32_t slotId = 0;

private:
    void Reset();
};

class CMaterialListScreen final : public CMenuScreen {
public:
    static constexpr std::int32_t kId = 11;
    static constexpr std::int32_t kChoose = 0;
    static constexpr std::int32_t kList = 1;

    CMaterialListScreen() : CMenuScreen(kId) {}
    ~CMaterialListScreen() override;

    std::int32_t Create() override;
    void Destroy() override;
    // [0] the character's record index; [2] the player when [4] is set; [3] the player when 0 or 1.
    void OnEnter(const std::int32_t* words) override;
    std::int32_t Update(float step) override;
    void Draw(std::int32_t layer) override;

    std::int32_t mode = kChoose;
    std::int32_t characterIndex = 0;
    std::int32_t player = 0;
    CPagedRowListWindow pages;
    CSlotMaterialList materialList;

private:
    bool created = false;
};
