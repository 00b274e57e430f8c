/*
 * Offers up to seven entries about a character and passes each target screen the parameters it
 * needs. Decide fits the list to the current menu state when the list is made, and RunInput turns
 * the acting player's buttons into a screen change, a refusal or a step back. Both use the stored
 * records value, so the entry that is greyed is also the one refused.
 */
#include "ui/battle/pause_character_menu_screen.h"

#include "app/pad_state.h"
#include "game/data/progress_record.h"

namespace {

constexpr SPauseMenuItem kItems[CPauseCharacterMenuScreen::kItemCount] = {
    {19, 64, 36, 12}, {7, 66, 36, 13}, {13, 68, 36, 14}, {11, 70, 36, 15},
    {42, 108, 36, 24}, {43, 109, 36, 25}, {2, 67, 36, 4},
};
constexpr std::int32_t kCaption = 9;
constexpr std::int32_t kFieldMenuState = 21;
constexpr std::int32_t kPreBattleMenuState = 36;
// Outside the field menu entries 4 and 5 show the first entry's icon and label, hidden.
constexpr std::int32_t kStandInIcon = 12;
constexpr std::int32_t kStandInLabel = 64;

// Either of the two low flag bits is enough: flags of 2 count as a record, flags of 4 do not.
bool HasCharacterRecord() {
    const CProgressRecord* record = GetProgressRecord();
    if (record == nullptr) return false;
    for (const SCollectionOwned& owned : record->collections.owned) {
        if ((owned.flags & 0x3) != 0) return true;
    }
    return false;
}

}  // namespace

CPauseCharacterMenuScreen::CPauseCharacterMenuScreen(std::int32_t directEntry)
    : CPauseSubmenuScreen(kId, kItems, kItemCount, kCaption), directEntry(directEntry) {}

void CPauseCharacterMenuScreen::Decide() {
    const std::int32_t state = CurrentMenuState();
    if (state != kFieldMenuState) {
        // These entries are hidden, not removed, because RunInput and kItems address the list by
        // fixed entry numbers.
        for (const std::int32_t entry : {4, 5}) {
            list.SetItemIcon(entry, kStandInIcon);
            if (auto* item = static_cast<CPanelItem*>(list.GetItem(entry))) item->descriptionMessage = kStandInLabel;
            Disable(entry);
        }
    }
    records = HasCharacterRecord() ? 1 : 0;
    if (records == 0) Grey(2);
    if (state == kPreBattleMenuState && directEntry == 0) {
        Disable(1);
        Disable(3);
    }
}

void CPauseCharacterMenuScreen::RunInput(std::uint32_t pressed, std::int32_t entry) {
    if ((pressed & ConfirmButtonBit()) != 0 && entry >= 0 && entry < kItemCount) {
        const std::uint32_t own = SlotEntry(PlayerSlot(actingPlayer));
        const auto ownEntry = static_cast<std::int32_t>(own);
        const auto ownCharacter = static_cast<std::int32_t>(EntryCharacter(own));
        std::int32_t p0 = 0;
        std::int32_t p1 = 0;
        // Entries 0, 2 and 6 pass the player's battle entry and its character, entry 3 the
        // character alone, and entry 1 the character in slot 0 whoever is acting; entries 4 and 5
        // pass zeros.
        switch (entry) {
            case 0:
            case 2:
            case 6:
                if (entry == 2 && records == 0) {
                    PlayCue(kCueRefused);
                    return;
                }
                p0 = ownEntry;
                p1 = ownCharacter;
                break;
            case 1:
                p0 = static_cast<std::int32_t>(EntryCharacter(SlotEntry(0)));
                p1 = CurrentMenuState() == kPreBattleMenuState && directEntry == 0 ? 1 : 0;
                break;
            case 3:
                p0 = ownCharacter;
                break;
            default:
                break;
        }
        Open(items[entry].target, p0, p1, actingPlayer);
        return;
    }
    if ((pressed & CancelButtonBit()) != 0) {
        Cancel();
        return;
    }
    if ((pressed & kTopFaceButton) != 0) {
        PlayCue(kCueDecide);
        if (CScreenManager* manager = GetScreenManager()) manager->GoTo(kKeyHelpScreen, 0, 0, 0, actingPlayer);
    }
}
