#include "game/unit/paired_move_state.h"

#include "game/seams/seam_log.h"

void CPairedMoveState::Reset() {
    RecordSeamCall("CPairedMoveState::Reset");
    partnerStep = 0;
    extraCount = 0;
    stepPending = 1;
    phase = kPhaseIdle;
    frame = -1;
    effectA = nullptr;
    effectB = nullptr;
    panelTextures = nullptr;
    namePlateTexture = nullptr;
    leaderImage = nullptr;
    partnerImage = nullptr;
    currentOfficer = nullptr;
}

void CPairedMoveState::DrawCutInPanels() {
    RecordSeamCall("CPairedMoveState::DrawCutInPanels");
}
