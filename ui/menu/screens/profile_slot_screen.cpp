#include "ui/menu/screens/profile_slot_screen.h"

#include "game/seams/seam_log.h"

int CProfileSlotScreen::Create() {
    RecordSeamCall("CProfileSlotScreen::Create");
    return 1;
}

void CProfileSlotScreen::Destroy() {
    RecordSeamCall("CProfileSlotScreen::Destroy");
}

std::int32_t CProfileSlotScreen::Update(float /*seconds*/) {
    RecordSeamCall("CProfileSlotScreen::Update");
    return answer;
}

void CProfileSlotScreen::Draw() {
    RecordSeamCall("CProfileSlotScreen::Draw");
}

void CProfileSlotScreen::Reset() {
    RecordSeamCall("CProfileSlotScreen::Reset");
    answer = kAnswerRunning;
}

void CProfileSlotScreen::RefreshEntries() {
    RecordSeamCall("CProfileSlotScreen::RefreshEntries");
}
