/*
 * Lets a player fill, swap and clear the skill slots of one character through a slot list, an
 * entry list and a detail panel that slide as a group. Edits go to working, a copy of the
 * character's record; preview is a second copy showing the entry under the cursor as if it were
 * already placed. OnEnter loads both, and Update passes input to UpdateSlots or UpdateChoice once
 * no popup or slide is running. Confirming an entry changes working only, and Commit writes it to
 * the progress record when the player backs out of the slot list.
 */
#include "ui/menu/screens/equip_screen.h"

#include <algorithm>

#include "app/pad_state.h"
#include "game/data/param_database.h"
#include "game/data/progress_evaluation.h"
#include "game/data/progress_record.h"
#include "game/sound/se_manager.h"
#include "online/online_session.h"
#include "ui/widgets/help_bar.h"
#include "ui/widgets/portrait_plate.h"
#include "ui/widgets/title_bar.h"

namespace {

struct SPlace {
    std::int32_t x;
    std::int32_t y;
};
// Detail window, slot list, entry list, by mode.
constexpr SPlace kPlaces[2][3] = {{{89, 461}, {82, 142}, {-508, 142}}, {{679, 461}, {672, 142}, {82, 142}}};
// Enter and leave both use this offset: the windows come in from the left and go out to the left.
constexpr std::int32_t kEnterShift = -640;
// Equals the distance between the two rows of kPlaces for all three windows, for example 672 - 82
// for the slot list. A changed place needs this changed too, or the mode switch starts with a
// jump.
constexpr float kSwitchDistance = 590.0f;
constexpr std::int32_t kHelpEditable = 24;
constexpr std::int32_t kHelpChoice = 25;
constexpr std::int32_t kHelpViewOnly = 26;
constexpr std::int32_t kIconEditable = 1;
constexpr std::int32_t kIconViewOnly = 11;
// The equipment topic: its portrait popup comes the first time the screen can edit anything.
constexpr std::uint32_t kTopicEntry = 32;
constexpr std::int32_t kSoundConfirm = 2;
constexpr std::int32_t kSoundBack = 4;
constexpr std::int32_t kSoundRefuse = 5;
constexpr std::int32_t kPopupDone = 2;

void Play(std::int32_t id) {
    GetSeManager().PlaySe(0, id, 1);
}

bool AnyEntryObtained() {
    for (std::int32_t e = 0; e < SEquipmentEntries::kCount; ++e)
        if (SEquipmentEntries::IsDefined(e) && SEquipmentEntries::IsObtained(e)) return true;
    return false;
}

}  // namespace

CEquipScreen::~CEquipScreen() {
    Destroy();
}

void CEquipScreen::Destroy() {
    DestroyWindows();
}

void CEquipScreen::CreateWindows() {
    // Makes a repeated entry harmless: windows left from an earlier visit go first. The caller
    // must have loaded working and preview already, as both are handed over here.
    DestroyWindows();
    detail.Create();
    slots.Create();
    choice.progress = preview;
    choice.Create();
    slots.SetRecord(working);
    // The casts give the braced list one element type; three different window classes could not be
    // deduced as one.
    for (CMenuWindow* w : {static_cast<CMenuWindow*>(&detail), static_cast<CMenuWindow*>(&slots),
                           static_cast<CMenuWindow*>(&choice)})
        w->player = static_cast<std::uint8_t>(player);
    windowsCreated = true;
}

void CEquipScreen::DestroyWindows() {
    if (!windowsCreated) return;
    detail.Destroy();
    slots.Destroy();
    choice.Destroy();
    windowsCreated = false;
}

void CEquipScreen::PlaceWindows(std::int32_t shift) {
    // Column order is detail, slots, choice. The shift moves x alone, so a slide stays horizontal.
    const SPlace* places = kPlaces[mode == kModeChoice ? 1 : 0];
    detail.x = places[0].x + shift;
    detail.y = places[0].y;
    slots.x = places[1].x + shift;
    slots.y = places[1].y;
    choice.x = places[2].x + shift;
    choice.y = places[2].y;
}

void CEquipScreen::SetHelp() const {
    if (CHelpBar* help = GetHelpBar())
        help->SetHelp(mode == kModeChoice ? kHelpChoice : editable ? kHelpEditable : kHelpViewOnly);
}

void CEquipScreen::OnEnter(const std::int32_t* words) {
    // Word 0 is the character slot, word 1 the editable flag and word 3 the player; word 2 is not
    // read. Without words the fields keep their values, and a player other than 0 or 1 is ignored.
    if (words != nullptr) {
        slot = words[0];
        editable = words[1] != 0;
        if (words[3] == 0 || words[3] == 1) player = words[3];
    }
    CProgressRecord* record = GetProgressRecord();
    if (record != nullptr && slot >= 0 && slot < static_cast<std::int32_t>(CCharacterProgress::kCount))
        working = record->characters[slot];
    preview = working;
    slideTime = 0.0f;
    // A full switchTime means no mode switch is running; 0 would start one.
    switchTime = kSlideFrames;
    CreateWindows();
    PlaceWindows(kEnterShift);
    SetHelp();
    if (CScreenTitleBar* bar = GetScreenTitleBar()) {
        bar->iconB.type = CScreenTitleBar::kIconStrip;
        bar->iconB.index = editable ? kIconEditable : kIconViewOnly;
    }
    popupOpen = false;
    // The popup needs an editable, offline screen and at least one obtained entry. Marking the
    // topic straight after opening makes this test fail on later visits.
    if (record != nullptr && !IsContentAvailable(record->contentFlags.entryTable[kTopicEntry]) &&
        AnyEntryObtained() && editable && !IsOnlinePlay()) {
        OpenCharacterPortraitPopup(static_cast<std::int32_t>(kTopicEntry));
        MarkEntryObtained(*record, kTopicEntry);
        popupOpen = true;
    }
}

void CEquipScreen::OnLeave(const std::int32_t* /*back*/) {
    slideTime = 0.0f;
    switchTime = kSlideFrames;
}

void CEquipScreen::UpdateEnter(float step) {
    // Capped at kSlideFrames so that a long step cannot push the windows past their place. The
    // shift runs from -640 through -320 at half time to 0, and only then does the base class
    // finish the entry.
    slideTime = std::min(slideTime + step, kSlideFrames);
    PlaceWindows(static_cast<std::int32_t>(kEnterShift * (1.0f - slideTime / kSlideFrames)));
    if (slideTime >= kSlideFrames) CMenuScreen::UpdateEnter(step);
}

void CEquipScreen::UpdateLeave(float step) {
    slideTime = std::min(slideTime + step, kSlideFrames);
    PlaceWindows(static_cast<std::int32_t>(kEnterShift * (slideTime / kSlideFrames)));
    if (slideTime < kSlideFrames) return;
    // The windows go once they are fully shifted out and before the base class completes the
    // leave; Draw then returns early.
    DestroyWindows();
    CMenuScreen::UpdateLeave(step);
}

// Copies working over the character's record, then brings the linked character in line with it.
// The link comes from the database row of the character the record holds, so without a database
// the record is still written but nothing is synchronised.
void CEquipScreen::Commit() {
    CProgressRecord* record = GetProgressRecord();
    const CParamDatabase* db = GetParamDatabase();
    if (record == nullptr || slot < 0 || slot >= static_cast<std::int32_t>(CCharacterProgress::kCount))
        return;
    CCharacterProgress& character = record->characters[slot];
    character = working;
    const std::uint32_t own = character.GetCharacter();
    if (db == nullptr || own >= CCharacterProgress::kCount) return;
    const std::uint32_t linked = db->characterRows[own].baseCharacter;
    // A character can be its own base; comparing the addresses keeps the record from being
    // synchronised with itself.
    if (linked < CCharacterProgress::kCount && &record->characters[linked] != &character)
        record->characters[linked].SyncLinked(&character);
}

std::int32_t CEquipScreen::Update(float step) {
    if (popupOpen) {
        CPortraitPlate* plate = GetPortraitPlate();
        // A missing plate also closes the popup, since input would otherwise stay blocked for
        // good.
        if (plate == nullptr || plate->Update(step) == kPopupDone) popupOpen = false;
        return 0;
    }
    if (switchTime < kSlideFrames) {
        switchTime = std::min(switchTime + step, kSlideFrames);
        // The mode has already changed, so PlaceWindows works from the new places and this offset
        // leads back to the old ones. Entering the choice, the slot list starts at 672 - 590 = 82
        // and glides to 672; going back, it starts at 82 + 590 = 672.
        const float distance = mode == kModeSlots ? kSwitchDistance : -kSwitchDistance;
        PlaceWindows(static_cast<std::int32_t>((1.0f - switchTime / kSlideFrames) * distance));
        return 0;
    }
    PlaceWindows(0);
    if (mode == kModeSlots)
        UpdateSlots(step);
    else
        UpdateChoice(step);
    SetHelp();
    return 0;
}

void CEquipScreen::UpdateSlots(float step) {
    const std::uint32_t pressed = player >= 0 && player < kPlayerCount ? GetPadState(player).pressed : 0;
    const std::int32_t cursor = slots.cursor;
    const std::int32_t filled = static_cast<std::int32_t>(working.CountSkills());
    if (editable && (pressed & kPadRL) != 0) {
        // The range test guards the array access after it; an id at or above the limit marks a
        // slot with nothing to remove.
        if (cursor < 0 || cursor >= static_cast<std::int32_t>(CCharacterProgress::kSkillSlotCount) ||
            working.skillSlots[cursor] >= CCharacterProgress::kSkillIdLimit) {
            Play(kSoundRefuse);
        } else {
            working.skillSlots[cursor] = CCharacterProgress::kEmptySkill;
            // Closes the gap left by the removed skill, so the filled slots stay contiguous from
            // 0, which the cursor test for confirming relies on.
            working.CompactSkillSlots();
            preview = working;
            slots.SetRecord(working);
            Play(kSoundBack);
        }
    } else if (editable && (pressed & ConfirmButtonBit()) != 0) {
        // Accepts a filled slot, to replace its skill, or one the free capacity still covers. With
        // 3 filled and 2 free, cursors 0 to 4 pass and 5 is refused; a negative capacity counts as
        // 0.
        if (cursor < filled + std::max(working.GetFreeSkillCapacity(), 0) &&
            cursor < static_cast<std::int32_t>(CCharacterProgress::kSkillSlotCount)) {
            mode = kModeChoice;
            switchTime = 0.0f;
            Play(kSoundConfirm);
            preview = working;
            choice.progress = preview;
            choice.targetSlot = cursor;
        } else {
            Play(kSoundRefuse);
        }
    } else if ((pressed & CancelButtonBit()) != 0) {
        Play(kSoundBack);
        // Has to come before Back, as this is where the edits reach the record.
        Commit();
        if (CScreenManager* manager = GetScreenManager())
            manager->Back(CScreenManager::kNoScreen, 0, 0, 0, player);
    } else {
        // The list is updated only in a frame without a handled button, so the cursor cannot move
        // in the same frame as an action on it.
        slots.reference = working;
        slots.shown = working;
        slots.Update(step);
    }
    detail.mode = CEntryDetailWindow::kModeEquipment;
    detail.showUnobtained = false;
    detail.level = CEntryDetailWindow::kRecordedLevel;
    const std::int32_t entry = slots.EntryAt(slots.cursor);
    // Ids of 100 and above, such as the empty marker 255, become kNoEntry. A negative id passes
    // through and gets the same "none" text from ComposeTexts.
    detail.entry = entry < SEquipmentEntries::kCount ? entry : CEntryDetailWindow::kNoEntry;
}

void CEquipScreen::UpdateChoice(float step) {
    const std::uint32_t pressed = player >= 0 && player < kPlayerCount ? GetPadState(player).pressed : 0;
    const std::int32_t entry = choice.EntryAt(choice.cursor);
    const std::int32_t target = choice.targetSlot;
    if ((pressed & ConfirmButtonBit()) != 0) {
        // Checked against working, because preview may already carry this very entry in the target
        // slot.
        if (entry >= 0 && SEquipmentEntries::MayWear(entry, working, target)) {
            mode = kModeSlots;
            switchTime = 0.0f;
            Play(kSoundConfirm);
            working.skillSlots[target] = static_cast<std::uint8_t>(entry);
            working.CompactSkillSlots();
            preview = working;
            slots.SetRecord(working);
            const std::int32_t filled = static_cast<std::int32_t>(working.CountSkills());
            // After compacting, the filled slots are 0 to filled - 1, so index filled is the first
            // empty one: with 3 filled the cursor goes to 3, ready for the next pick. With no
            // capacity left it stays put unless it lies past the last row.
            if (working.GetFreeSkillCapacity() > 0)
                slots.SetCursor(std::min(filled, slots.rows - 1));
            else if (slots.cursor >= slots.rows)
                slots.SetCursor(std::max(slots.rows - 1, 0));
        } else {
            Play(kSoundRefuse);
        }
    } else if ((pressed & CancelButtonBit()) != 0) {
        Play(kSoundBack);
        mode = kModeSlots;
        switchTime = 0.0f;
        // Drops the tried entry; working was not touched while browsing, so there is nothing else
        // to undo.
        preview = working;
        slots.shown = working;
    } else {
        // Places the entry under the cursor in preview alone. When the test fails, preview is kept
        // only if its target slot already holds that entry; otherwise it falls back to working,
        // and the next frame tests the entry afresh from there.
        if (entry >= 0 && SEquipmentEntries::MayWear(entry, preview, target))
            preview.skillSlots[target] = static_cast<std::uint8_t>(entry);
        else if (entry < 0 || preview.skillSlots[target] != entry)
            preview = working;
        slots.reference = working;
        slots.shown = preview;
        choice.Update(step);
    }
    detail.mode = CEntryDetailWindow::kModeEquipment;
    detail.entry = entry >= 0 ? entry : CEntryDetailWindow::kNoEntry;
}

void CEquipScreen::Draw(std::int32_t layer) {
    if (!windowsCreated) return;
    slots.Draw(layer);
    choice.Draw(layer);
    detail.Draw(layer);
    // Drawn last so that the popup lies over the three windows.
    if (popupOpen) {
        if (CPortraitPlate* plate = GetPortraitPlate()) plate->Draw(layer);
    }
}
