// Screen 13: the companion record book. A grid of the 64 companions (portraits of those met, a silhouette
// for the others) beside the record window of the companion under the cursor; choosing a met companion moves
// the cursor into its three reward slots and shows the chosen slot's equipment entry in the detail window.
// Entered from the battle result it opens on one companion's record. It only reads the progress record.
// Main thread only.
#pragma once

#include <cstdint>

#include "ui/grid_view.h"
#include "ui/menu/menu_screen.h"
#include "ui/menu/screens/character_record_window.h"
#include "ui/menu/screens/entry_detail_window.h"

// The 64 companions in display order, eight to a row, five rows shown.
class CCompanionGrid final : public CGridView {
public:
    static constexpr std::int32_t kColumns = 8;
    static constexpr std::int32_t kVisibleRows = 5;
    static constexpr std::int32_t kCellWidth = 72;
    static constexpr std::int32_t kCellHeight = 92;
    // The silhouette drawn for a companion not met.
    static constexpr std::int32_t kUnknownPortrait = 81;

    CCompanionGrid();

    void DrawBackground(std::int32_t /*layer*/) override {}
    void DrawCell(std::int32_t layer, std::int32_t cell) override;
    void DrawForeground(std::int32_t layer) override;
    std::int32_t GetItemCount() override { return kCompanionCount; }
    std::int32_t GetVisibleRows() override { return kVisibleRows; }
    std::int32_t GetColumns() override { return kColumns; }

    // The companion whose display position is the cursor's item; 0 when none.
    std::int32_t GetCursorCompanion() const;
};

class CCompanionRecordScreen final : public CMenuScreen {
public:
    static constexpr std::int32_t kId = 13;
    enum EState : std::int32_t { kGrid = 0, kRecordSlots = 1 };

    CCompanionRecordScreen() : CMenuScreen(kId) {}
    ~CCompanionRecordScreen() override;

    // The windows live from OnEnter to OnLeave.
    std::int32_t Create() override { return 1; }
    void Destroy() override {}
    void OnEnter(const std::int32_t* words) override;
    void OnLeave(const std::int32_t* back) override;
    std::int32_t Update(float step) override;
    void Draw(std::int32_t layer) override;

    CCompanionGrid grid;
    CCharacterRecordWindow recordWindow;
    CEntryDetailWindow detailWindow;
    std::int32_t state = kGrid;
    // Entered in the battle result: cancel leaves at once.
    std::int32_t direct = 0;
    std::int32_t player = 0;

private:
    void PlaceRecordWindow();
    // Both windows emptied, for a companion not met.
    void ClearWindows();
    void DestroyWindows();

    bool windowsMade = false;
};
