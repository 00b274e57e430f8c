/*
 * Offers three entries that lead on to other screens: Decide greys or hides those with nothing to
 * show when the list is made, and RunInput refuses entries 0 and 1 from the same two stored
 * values.
 */
#include "ui/battle/pause_archive_menu_screen.h"

#include "app/pad_state.h"
#include "game/data/progress_record.h"

namespace {

constexpr SPauseMenuItem kItems[CPauseArchiveMenuScreen::kItemCount] = {
    {10, 49, 23, 8},
    {7, 50, 23, 6},
    {8, 39, 23, 7},
};
constexpr std::int32_t kCaption = 0;

}  // namespace

CPauseArchiveMenuScreen::CPauseArchiveMenuScreen() : CPauseSubmenuScreen(kId, kItems, kItemCount, kCaption) {}

void CPauseArchiveMenuScreen::Decide() {
    listEntries = HasCollectionListEntry() ? 1 : 0;
    archiveRecords = HasCollectionItemRecord() ? 1 : 0;
    if (listEntries == 0) Grey(1);
    if (archiveRecords == 0) Grey(0);
    const CProgressRecord* record = GetProgressRecord();
    if (record == nullptr || (record->archiveFlag & 0x3) == 0) Disable(2);
}

void CPauseArchiveMenuScreen::RunInput(std::uint32_t pressed, std::int32_t entry) {
    if ((pressed & ConfirmButtonBit()) != 0 && entry >= 0 && entry < kItemCount) {
        if ((entry == 0 && archiveRecords == 0) || (entry == 1 && listEntries == 0)) {
            PlayCue(kCueRefused);
            return;
        }
        // The character belongs to the acting player's own battle entry, found through PlayerSlot
        // because the slot differs in online play. The second parameter is 1 for entry 1 and 0
        // otherwise.
        const auto character = static_cast<std::int32_t>(EntryCharacter(SlotEntry(PlayerSlot(actingPlayer))));
        Open(items[entry].target, character, entry == 1 ? 1 : 0, actingPlayer);
        return;
    }
    if ((pressed & CancelButtonBit()) != 0) Cancel();
}
