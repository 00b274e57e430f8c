/*
 * Walks through the companions that gained a reward slot in a battle, found by comparing the
 * collections kept from before with those now in the record. OnEnter shows the first one; Update
 * then runs the stamp, waits for a confirm, opens a message for some entries and moves on through
 * Advance, which gives 1 when none is left. `companion` is both the search position and the mark
 * of an empty page, so Draw stops at kNoCompanion. collectionsBefore has to be set before
 * HasContent and OnEnter, or no slot counts as new.
 */
#include "ui/menu/result/record_slot_page.h"

#include <algorithm>

#include "app/pad_state.h"
#include "app/text_format.h"
#include "draw2d/sprite_drawing.h"
#include "draw2d/texture_set.h"
#include "game/data/collection_area.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "game/sound/se_manager.h"
#include "ui/menu/screens/companion_windows.h"
#include "ui/widgets/menu_draw_helpers.h"

namespace {

constexpr std::int32_t kConfirmSound = 2;
constexpr std::int32_t kStampSound = 10;
constexpr std::int32_t kStampSprite = 82;
constexpr float kStampWidth = 64.0f;
constexpr float kStampHeight = 32.0f;
constexpr float kStampX = 604.0f;
constexpr float kStampY = 565.0f;

bool ConfirmPressed() {
    return (GetPadState(0).pressed & static_cast<std::uint32_t>(ConfirmButtonSetting)) != 0;
}

void Play(std::int32_t id) {
    GetSeManager().PlaySe(0, id, 1);
}

// Either of the two low bits is enough: 0x02 counts as set, 0x04 does not.
bool IsSet(std::uint8_t flags) {
    return (flags & 0x3) != 0;
}

}  // namespace

CRecordSlotPage::~CRecordSlotPage() {
    Destroy();
}

// The detail window is left out here, as OnEnter builds it and OnLeave destroys it.
std::int32_t CRecordSlotPage::Create() {
    recordWindow.x = 95;
    recordWindow.y = 140;
    if (recordWindow.Create() == 0) return 0;
    companion = kNoCompanion;
    dialog.Close();
    dialog.LayoutOk();
    return 1;
}

void CRecordSlotPage::Destroy() {
    detailWindow.Destroy();
    recordWindow.Destroy();
    dialog.Close();
}

std::int32_t CRecordSlotPage::NewSlotOf(std::int32_t index) const {
    const CProgressRecord* record = GetProgressRecord();
    if (record == nullptr || collectionsBefore == nullptr || index < 0 || index >= kCompanionCount) return -1;
    const SCollectionOwned& before = collectionsBefore->owned[index];
    const SCollectionOwned& now = record->collections.owned[index];
    // A companion first met in this battle is passed over, whatever slots it has now.
    if (!IsSet(before.flags)) return -1;
    for (std::int32_t s = 0; s < SCompanionRow::kSlotCount; ++s) {
        // The lowest new slot wins: with slots 1 and 3 new the page shows 1 and does not come back
        // for 3.
        if (!IsSet(before.rewardFlags[s]) && IsSet(now.rewardFlags[s])) return s;
    }
    return -1;
}

std::int32_t CRecordSlotPage::HasContent() const {
    for (std::int32_t c = 0; c < kCompanionCount; ++c)
        if (NewSlotOf(c) >= 0) return 1;
    return 0;
}

bool CRecordSlotPage::FindNext() {
    for (std::int32_t c = companion + 1; c < kCompanionCount; ++c) {
        const std::int32_t newSlot = NewSlotOf(c);
        if (newSlot < 0) continue;
        Show(c, newSlot);
        return true;
    }
    companion = kNoCompanion;
    return false;
}

void CRecordSlotPage::Show(std::int32_t index, std::int32_t newSlot) {
    companion = index;
    slot = newSlot;
    recordWindow.SetCompanion(index, GetProgressRecord(), 1, 1);
    recordWindow.cursor = static_cast<std::uint8_t>(newSlot);
    detailWindow.entry = SCompanionRow::SlotEntry(index, newSlot);
    detailWindow.level = CEntryDetailWindow::kRecordedLevel;
    detailWindow.showUnobtained = true;
    detailWindow.mode = CEntryDetailWindow::kModeEquipment;
}

void CRecordSlotPage::OnEnter(const std::int32_t* params) {
    CMenuPageScreen::OnEnter(params);
    companion = 0;
    slot = 0;
    if (collectionsBefore != nullptr) {
        detailWindow.Destroy();
        detailWindow.x = 680;
        detailWindow.y = 150;
        detailWindow.Create();
        // FindNext starts one past `companion`, so companion 0 is asked here first.
        if (const std::int32_t first = NewSlotOf(0); first >= 0)
            Show(0, first);
        else
            FindNext();
    } else {
        companion = kNoCompanion;
    }
    subState = 0;
    counter = 0.0f;
}

void CRecordSlotPage::OnLeave(const std::int32_t* /*back*/) {
    detailWindow.Destroy();
}

void CRecordSlotPage::OpenMessage() {
    const CProgressRecord* record = GetProgressRecord();
    const std::int32_t entry = detailWindow.entry;
    char name[kMessageLimit];
    FormatEntryNameWithMarks(static_cast<std::uint32_t>(entry), 0, name);
    // Update calls this for entries 0 to 99 alone, so the entry indexes the list without a check
    // here.
    const bool marked = record != nullptr && record->collections.list[entry].count != 0;
    const STextArg arg = STextArg::String(name);
    // The text is built in a member, so it outlives this call while the dialog shows it.
    FormatText(message, GetDialogText(marked ? kMarkedText : kObtainedText), &arg, 1);
    dialog.Close();
    dialog.LayoutOk();
    dialog.SetText(message, CSystemDialog::kWrapWidth);
    dialog.Open();
}

std::int32_t CRecordSlotPage::Advance(bool fromMessage) {
    if (!FindNext()) return 1;
    // This comes after FindNext, because Show sets the level that is replaced here. Sub-state 0
    // makes the stamp run again for the new companion.
    if (fromMessage) {
        // The new companion's slot entry shows at the level its record reached.
        if (const CProgressRecord* record = GetProgressRecord())
            detailWindow.level = record->collections.owned[companion].matchCounts[slot];
        subState = 0;
    }
    return 0;
}

std::int32_t CRecordSlotPage::Update(float step) {
    recordWindow.Update(step);
    detailWindow.Update(step);
    // An open message holds back the stamp and the confirm below. The call that closes it moves on
    // at once, so its answer is not read a second time.
    if (dialog.GetState() != CSystemDialog::kStateClosed) {
        dialog.UpdateOk(step);
        if (dialog.GetState() != CSystemDialog::kStateClosed) return 0;
        return Advance(true);
    }
    switch (subState) {
        case 0:
            // One call is spent on clearing the counter, so that no time from the last stamp
            // carries over.
            counter = 0.0f;
            subState = kStamping;
            break;
        case kStamping:
            counter += step;
            if (counter >= kStampFrames) {
                subState = kStamped;
                Play(kStampSound);
            }
            break;
        default:
            if (!ConfirmPressed()) break;
            Play(kConfirmSound);
            // Entries outside this range have no message, and the confirm leads straight to the
            // next companion.
            if (detailWindow.entry >= 0 && detailWindow.entry <= kLastMessageEntry) {
                OpenMessage();
                break;
            }
            return Advance(false);
    }
    return 0;
}

void CRecordSlotPage::Draw(std::int32_t layer) {
    if (companion >= kNoCompanion) return;
    recordWindow.Draw(layer);
    detailWindow.Draw(layer);
    if (recordWindow.cursor == slot) {
        if (subState == kStamping) {
            // The stamp shrinks from five times its size to its own around a fixed centre while it
            // gains alpha. Half-way t is 0.5, the scale 3, the size 192 by 96 and the alpha 177.
            const float t = std::min(counter / kStampFrames, 1.0f);
            const float scale = 5.0f - 4.0f * t;
            const float w = kStampWidth * scale;
            const float h = kStampHeight * scale;
            const auto alpha = static_cast<std::uint32_t>(100.0f + 155.0f * t);
            const std::uint32_t colour = (alpha << 24) | 0x00FFFFFFu;
            const CTextureSet& atlas = GetUiAtlas();
            const STextureSetEntry entry = atlas.GetEntry(kStampSprite);
            if (entry.width > 0 && entry.height > 0)
                DrawSprite(atlas.texture, {kStampX - w / 2.0f, kStampY - h / 2.0f, kStampX + w / 2.0f, kStampY + h / 2.0f},
                           {entry.x, entry.y, entry.width, entry.height}, &colour, layer, 0, 1);
        } else if (subState == kStamped) {
            DrawLocalizedLabel(572, 549, 1.0f, layer);
        }
    }
    if (dialog.GetState() != CSystemDialog::kStateClosed) dialog.DrawOk();
}
