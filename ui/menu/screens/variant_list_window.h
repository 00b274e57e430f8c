// The list of variants to choose from: the owned variants of a key row's two characters (with a new mark that
// goes once the cursor rests on it), or every usable variant of one entry row. The pre-battle character
// screen, the character-select hub and the character viewer own one each, place, open and close it like any
// window and read the cursor item. Main thread only.
#pragma once

#include <cstdint>

#include "ui/list_view.h"

class CVariantListWindow final : public CListView {
public:
    static constexpr std::int32_t kMaxItems = 32;
    static constexpr std::int32_t kVisible = 6;
    // The source of a list filled from an entry row.
    static constexpr std::int32_t kFromEntry = 37;
    // The entry row FillFromEntry refuses.
    static constexpr std::int32_t kNoEntry = 999;

    struct SItem {
        std::int32_t entry;
        // Column 0 or 1 of the key row.
        std::int32_t column;
        // 0..15.
        std::int32_t variant;
    };

    // Filled from key row 0.
    std::int32_t OnCreate() override;
    void OnDestroy() override;
    // The list's moves; then, for a key row's list, the cursor item stops being new.
    std::int32_t OnUpdate(float step) override;
    // The frame even when empty (then 84 px high), the visible rows, the foreground.
    void OnDraw(std::int32_t drawLayer) override;
    void DrawBackground(std::int32_t drawLayer) override;
    void DrawRow(std::int32_t drawLayer, std::int32_t visibleIndex) override;
    // The scroll bar when not every item is visible.
    void DrawForeground(std::int32_t drawLayer) override;
    std::int32_t GetRowCount() override { return itemCount; }
    std::int32_t GetVisibleRows() override { return kVisible; }

    // The owned variants of the row's characters available in the game mode, column 0 first; the cursor on
    // the row's chosen column in its character's current variant (item 0 when none is). Answers the count.
    std::int32_t FillFromKeyRow(std::int32_t row);
    // Every usable variant of the entry row; cursor and top row 0. kNoEntry (or an entry the tables do not
    // hold) answers 0 and leaves the list as it was.
    std::int32_t FillFromEntry(std::int32_t entry);
    // The item under the cursor; null when the list is empty.
    const SItem* CursorItem() const;

    std::int32_t source = 0;
    std::int32_t itemCount = 0;
    SItem items[kMaxItems] = {};

private:
    // The variant's flag byte in its character's progress; null when there is none.
    std::uint8_t* VariantFlag(const SItem& item) const;
};
