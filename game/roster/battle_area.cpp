#include "game/roster/battle_area.h"

#include "game/seams/seam_log.h"

void CBattleArea::PreStep() {
    RecordSeamCall("CBattleArea::PreStep");
}

void CBattleArea::ChangingStep() {
    RecordSeamCall("CBattleArea::ChangingStep");
}

void CBattleArea::TimerStep(float) {
    RecordSeamCall("CBattleArea::TimerStep");
}

void CBattleArea::OwnerStep() {
    RecordSeamCall("CBattleArea::OwnerStep");
}

void CBattleArea::GateStep() {
    RecordSeamCall("CBattleArea::GateStep");
}

void CBattleArea::CaptureStep(float) {
    RecordSeamCall("CBattleArea::CaptureStep");
}

void CBattleArea::HealthStep() {
    RecordSeamCall("CBattleArea::HealthStep");
}

void CBattleArea::Flag10Step() {
    RecordSeamCall("CBattleArea::Flag10Step");
}

void CBattleArea::UpdateLowHealth() {
    RecordSeamCall("CBattleArea::UpdateLowHealth");
}

void CAreaGate::AssignKeeper() {
    RecordSeamCall("CAreaGate::AssignKeeper");
}

void CAreaGate::Update(float) {
    RecordSeamCall("CAreaGate::Update");
}

void CAreaGate::FollowOfficerTeam() {
    RecordSeamCall("CAreaGate::FollowOfficerTeam");
}
