/*
 * Opens one of three screens on behalf of player 0, with the last entry hidden while the menu
 * state is the pre-battle one.
 */
#include "ui/battle/pause_battle_info_menu_screen.h"

#include "app/pad_state.h"
#include "game/data/progress_record.h"

namespace {

constexpr SPauseMenuItem kItems[CPauseBattleInfoMenuScreen::kItemCount] = {
    {24, 57, 21, 9},
    {25, 58, 21, 10},
    {26, 60, 21, 11},
};
constexpr std::int32_t kPreBattleMenuState = 36;
constexpr std::uint32_t kLastPictureStage = 21;

}  // namespace

CPauseBattleInfoMenuScreen::CPauseBattleInfoMenuScreen() : CPauseSubmenuScreen(kId, kItems, kItemCount, -1) {}

// Stage 21 still answers -1 and stage 22 is the first to answer 4; without a progress record the
// answer is -1 as well.
std::int32_t CPauseBattleInfoMenuScreen::CaptionIcon() const {
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr && record->battle.setup.stageId > kLastPictureStage ? 4 : -1;
}

void CPauseBattleInfoMenuScreen::Decide() {
    if (CurrentMenuState() == kPreBattleMenuState) Disable(2);
}

void CPauseBattleInfoMenuScreen::RunInput(std::uint32_t pressed, std::int32_t entry) {
    if ((pressed & ConfirmButtonBit()) != 0 && entry >= 0 && entry < kItemCount) {
        Open(items[entry].target, 0, 0, 0);
        return;
    }
    if ((pressed & CancelButtonBit()) != 0) Cancel();
}
