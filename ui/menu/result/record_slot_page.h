// Result page 32: each companion whose record learned a new reward slot in the battle, in companion order, with
// the new slot stamped on its record window, the slot's entry in the detail window, and a message naming the
// entry obtained. The result state passes the page over when no companion learned a slot.
#pragma once

#include <cstdint>

#include "game/data/table_messages.h"
#include "ui/menu/result/menu_page_screen.h"
#include "ui/menu/screens/character_record_window.h"
#include "ui/menu/screens/entry_detail_window.h"
#include "ui/system_dialog.h"

class CRecordSlotPage final : public CMenuPageScreen {
public:
    static constexpr std::int32_t kStamping = 1;
    static constexpr std::int32_t kStamped = 2;
    static constexpr float kStampFrames = 15.0f;
    static constexpr std::int32_t kLastMessageEntry = 99;
    static constexpr std::uint32_t kMarkedText = 180;
    static constexpr std::uint32_t kObtainedText = 55;

    CRecordSlotPage() : CMenuPageScreen(kRecordSlots) {}
    ~CRecordSlotPage() override;

    // The record window at (95, 140) and the dialog's frame; 1.
    std::int32_t Create() override;
    void Destroy() override;
    void OnEnter(const std::int32_t* params) override;
    void OnLeave(const std::int32_t* back) override;
    // 1 when no further companion is left.
    std::int32_t Update(float step) override;
    void Draw(std::int32_t layer) override;
    std::int32_t GetMode() const override { return subState; }
    // Some companion learned a slot in the battle (the state asks before OnEnter).
    std::int32_t HasContent() const override;

    // The first slot the companion learned in the battle (met before, not learned before, learned now); -1
    // when none.
    std::int32_t NewSlotOf(std::int32_t index) const;
    // From `companion` + 1 on: the first companion with a new slot becomes the one shown; false (companion
    // kNoCompanion) when none is left.
    bool FindNext();

    std::int32_t companion = kNoCompanion;
    std::int32_t slot = 0;
    std::int32_t subState = 0;
    float counter = 0.0f;
    CCharacterRecordWindow recordWindow;
    CEntryDetailWindow detailWindow;
    COkDialog dialog;
    char message[kMessageLimit] = {};

private:
    void Show(std::int32_t index, std::int32_t newSlot);
    void OpenMessage();
    // The next companion shown after a message, or the page's end.
    std::int32_t Advance(bool fromMessage);
};
