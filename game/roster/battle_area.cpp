#include "game/roster/battle_area.h"

#include <algorithm>

#include "game/roster/squad.h"
#include "game/seams/seam_log.h"

namespace {

// What the queues keep of a squad: queued, at which gate; 0 when it is queued already.
int MarkQueued(CSquad* squad, std::uint32_t gateIndex) {
    if (squad == nullptr || (squad->flags & CSquad::kInGateQueue) != 0) return 0;
    squad->flags |= CSquad::kInGateQueue;
    squad->gateIndex = static_cast<std::int8_t>(gateIndex);
    return 1;
}

}  // namespace

int CBattleArea::ContainsCell(std::int32_t cx, std::int32_t cz) const {
    const std::int32_t count = std::clamp<std::int32_t>(cellCount, 0, kMaxCells);
    for (std::int32_t i = 0; i < count; ++i) {
        if (cells[i][0] == cx && cells[i][1] == cz) return 1;
    }
    return 0;
}

void CBattleArea::PreStep() {
    RecordSeamCall("CBattleArea::PreStep");
}

void CBattleArea::ChangingStep(float) {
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

void CBattleArea::SpawnAreaEffects(std::uint16_t, bool, bool) {
    if ((flags & kReleased) != 0) return;
    RecordSeamCall("CBattleArea::SpawnAreaEffects");
}

void CAreaGate::ClosedStep() {
    RecordSeamCall("CAreaGate::ClosedStep");
}

void CAreaGate::Update(float) {
    RecordSeamCall("CAreaGate::Update");
}

int CAreaGate::AddSquad(CSquad* squad) {
    RecordSeamCall("CAreaGate::AddSquad");
    return MarkQueued(squad, index);
}

int CAreaGate::AddSquadPriority(CSquad* squad) {
    RecordSeamCall("CAreaGate::AddSquadPriority");
    return MarkQueued(squad, index);
}

void CAreaGate::RemoveSquad(CSquad* squad) {
    RecordSeamCall("CAreaGate::RemoveSquad");
    if (squad == nullptr || (squad->flags & CSquad::kInGateQueue) == 0) return;
    squad->flags &= ~CSquad::kInGateQueue;
    squad->gateIndex = CSquad::kNoGate;
}

void CAreaGate::PostStep() {
    RecordSeamCall("CAreaGate::PostStep");
}
