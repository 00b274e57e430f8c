#include "ui/battle/pause_screen.h"

#include "app/pad_state.h"
#include "game/data/progress_record.h"
#include "game/seams/seam_log.h"
#include "draw2d/ui_memory.h"

std::int32_t CPauseScreen::Create() {
    RecordSeamCall("CPauseScreen::Create");
    return 1;
}

void CPauseScreen::Destroy() {
    RecordSeamCall("CPauseScreen::Destroy");
}

std::int32_t CPauseMapScreen::Update(float /*step*/) {
    if ((GetPadState(0).pressed & ConfirmButtonBit()) == 0) return 0;
    RecordSeamCall("CPauseMapScreen::Next");
    if (CScreenManager* manager = GetScreenManager()) manager->GoTo(CPauseTopScreen::kId, 0, 0, 0, 0);
    return 0;
}

std::int32_t CPauseTopScreen::Update(float /*step*/) {
    const std::uint32_t pressed = GetPadState(0).pressed;
    if ((pressed & ConfirmButtonBit()) != 0) {
        RecordSeamCall("CPauseTopScreen::SignalStart");
        startSignalled = 1;
    } else if ((pressed & CancelButtonBit()) != 0 && startSignalled == 0) {
        RecordSeamCall("CPauseTopScreen::Back");
        if (CScreenManager* manager = GetScreenManager())
            manager->Back(CScreenManager::kNoScreen, 0, 0, 0, 0);
    }
    return 0;
}

void CFieldMenuTopScreen::OnEnter(const std::int32_t* words) {
    // A forward move carries the player who opened the menu.
    if (words[4] != 0 && (words[0] == 0 || words[0] == 1)) actingPlayer = words[0];
    pendingResult = 0;
}

std::int32_t CFieldMenuTopScreen::Update(float /*step*/) {
    if (pendingResult != 0) {
        pendingResult = 0;
        return 0;
    }
    const std::uint32_t pressed = GetPadState(actingPlayer).pressed;
    if ((pressed & (kPadStart | CancelButtonBit())) != 0) {
        RecordSeamCall("CFieldMenuTopScreen::Close");
        if (CScreenManager* manager = GetScreenManager())
            manager->BackRequest({CScreenManager::kNoScreen, {}, CScreenRequest::kNoDialog, {}});
    } else if ((pressed & ConfirmButtonBit()) != 0 && actingPlayer == 0) {
        RecordSeamCall("CFieldMenuTopScreen::LeaveBattle");
        if (CProgressRecord* record = GetProgressRecord()) record->battle.progressFlags |= kLeaveBattle;
    }
    return 0;
}

CPauseScreen* CreatePauseScreen(std::int32_t id) {
    if (id == CPauseMapScreen::kId) return NewUiObject<CPauseMapScreen>();
    if (id == CFieldMenuTopScreen::kId) return NewUiObject<CFieldMenuTopScreen>();
    if (id == CPauseTopScreen::kId) return NewUiObject<CPauseTopScreen>();
    return NewUiObject<CPauseScreen>(id);
}
