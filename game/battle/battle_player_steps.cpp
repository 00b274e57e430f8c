// Least form: focus, officers, group specials, paired moves and the finisher record their call only;
// StartFinisher starts nothing and answers 0.
// The battle manager's player-facing steps that the battle frame runs.
#include "game/battle/battle_manager.h"
#include "game/seams/seam_log.h"

void CBattleManager::UpdatePlayerTargets() {
    RecordSeamCall("CBattleManager::UpdatePlayerTargets");
}

void CBattleManager::ApplyFocusToUnit(CUnit*) {
    RecordSeamCall("CBattleManager::ApplyFocusToUnit");
}

void CBattleManager::RefreshPlayerOfficers() {
    RecordSeamCall("CBattleManager::RefreshPlayerOfficers");
}

void CBattleManager::UpdatePlayerStates() {
    RecordSeamCall("CBattleManager::UpdatePlayerStates");
}

void CBattleManager::UpdateGroupSpecials(float, float) {
    RecordSeamCall("CBattleManager::UpdateGroupSpecials");
}

void CBattleManager::UpdatePairedMoves(float) {
    RecordSeamCall("CBattleManager::UpdatePairedMoves");
}

int CBattleManager::StartFinisher(CUnit*, std::int32_t, std::int32_t, float, float, std::int32_t) {
    RecordSeamCall("CBattleManager::StartFinisher");
    return 0;
}

void CBattleManager::TickFinisher(float) {
    RecordSeamCall("CBattleManager::TickFinisher");
}

void CBattleManager::EndFinisher() {
    RecordSeamCall("CBattleManager::EndFinisher");
}

void CBattleManager::UpdateFinisherCandidates() {
    RecordSeamCall("CBattleManager::UpdateFinisherCandidates");
}
