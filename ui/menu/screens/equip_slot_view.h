// The two lists of the equipment screen: a character's equipment slots (CEquipSlotView) and the equipment
// entries to put into one of them (CEntryChoiceView). Each holds its own copies of the character's progress,
// so that the screen can show a preview without touching the record. Main thread only.
#pragma once

#include <cstdint>

#include "game/data/character_progress.h"
#include "ui/list_view.h"

// The slots: as many rows as the reference copy has filled slots and free capacity (at most 32), six
// visible, drawn from the shown copy.
class CEquipSlotView final : public CListView {
public:
    static constexpr std::int32_t kVisible = 6;

    std::int32_t GetRowCount() override;
    std::int32_t GetVisibleRows() override { return kVisible; }
    void DrawBackground(std::int32_t drawLayer) override;
    void DrawRow(std::int32_t drawLayer, std::int32_t visibleIndex) override;
    void DrawForeground(std::int32_t /*drawLayer*/) override {}

    // Both copies from the record, the rows counted again; the cursor stays where it was, within the rows.
    void SetRecord(const CCharacterProgress& record);
    // The entry in the slot of the row; SEquipmentEntries::kEmpty for none.
    std::int32_t EntryAt(std::int32_t row) const;
    // Filled slots plus free capacity, at most 32.
    static std::int32_t CountRows(const CCharacterProgress& record);

    CCharacterProgress reference = {};
    CCharacterProgress shown = {};
};

// The entries: the defined ones, the obtained ones first, both parts in entry order; ten visible.
class CEntryChoiceView final : public CListView {
public:
    static constexpr std::int32_t kVisible = 10;

    // Builds the order; cursor and top row 0.
    std::int32_t OnCreate() override;
    std::int32_t GetRowCount() override { return entryCount; }
    std::int32_t GetVisibleRows() override { return kVisible; }
    void DrawBackground(std::int32_t drawLayer) override;
    void DrawRow(std::int32_t drawLayer, std::int32_t visibleIndex) override;
    // The scroll bar when not every row is visible.
    void DrawForeground(std::int32_t drawLayer) override;

    void BuildOrder();
    // The entry of the row; -1 outside the rows.
    std::int32_t EntryAt(std::int32_t row) const;
    // The character may wear the entry in the target slot of the copy.
    bool MayWear(std::int32_t entry) const;

    CCharacterProgress progress = {};
    std::int32_t targetSlot = 0;
    std::int32_t entryCount = 0;
    std::int32_t order[CCharacterProgress::kSkillIdLimit] = {};
};
