// One companion's record: its three reward slots, each granting an equipment entry at a level, with which
// are learned and which may be learned next, and a two-line description; with the cursor mode a slot cursor
// moves over them. The companion record screen and the record slot result page show it. Main thread only.
#pragma once

#include <cstdint>

#include "ui/menu_window.h"
#include "ui/menu/screens/companion_windows.h"

class CProgressRecord;

class CCharacterRecordWindow final : public CMenuWindow {
public:
    static constexpr std::uint8_t kNoSlot = 255;
    static constexpr std::int32_t kSlotCount = 3;
    static constexpr std::uint32_t kNamesText = 389;
    static constexpr std::uint32_t kLockedText = 395;

    CCharacterRecordWindow();

    // Back to no companion.
    std::int32_t OnCreate() override;
    void OnDestroy() override {}
    // The slot cursor; 0.
    std::int32_t OnUpdate(float step) override;
    void OnDraw(std::int32_t layer) override;

    // An index above 63 clears the window; else the learned and next learnable slots from the record (null:
    // the live one); with the cursor mode the cursor goes back to slot 0.
    void SetCompanion(std::int32_t index, const CProgressRecord* record, std::int32_t isEnabled,
                      std::int32_t withCursor);
    // 0 unless enabled and in cursor mode; else the slots with an entry.
    std::int32_t GetSlotCount() const;
    // The description the panel shows, into a buffer of kMessageLimit bytes ("" when none).
    void FormatDescription(char* out) const;
    // The slot's entry with its level marks; "---" for an empty slot.
    void FormatSlotText(std::int32_t slot, char* out) const;

    std::int32_t companionIndex = kNoCompanion;
    // Bytes 0..2 learned flags of slots 0..2; byte 3 the next learnable slot (kNoSlot: none).
    std::uint8_t slotState[4] = {0, 0, 0, kNoSlot};
    std::int32_t cursorMode = 0;
    std::int32_t enabled = 0;
    std::uint8_t cursor = 0;

private:
    // The slots with an entry below 100, counted from slot 0 up to the first without.
    std::int32_t FilledSlots() const;
    std::int32_t SlotLevel(std::int32_t slot) const;
    std::uint8_t SlotFlagByte(std::int32_t slot) const;
    void FormatCondition(std::int32_t slot, char* out) const;
    void FormatLevelNames(std::int32_t slot, char* out) const;

    const CProgressRecord* shownRecord = nullptr;
};
