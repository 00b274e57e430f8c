#include "game/roster/unit_controller.h"

#include <algorithm>

#include "game/seams/seam_log.h"

namespace {

constexpr std::uint32_t kStatMinimum = 1;
constexpr std::uint32_t kStatMaximum = 10000;

std::uint32_t StoreStat(std::uint16_t& slot, std::uint32_t value) {
    slot = static_cast<std::uint16_t>(std::clamp(value, kStatMinimum, kStatMaximum));
    return slot;
}

}  // namespace

std::uint32_t CUnitController::SetStatA(std::uint32_t value) {
    return StoreStat(combatValues[0], value);
}

std::uint32_t CUnitController::SetStatB(std::uint32_t value) {
    return StoreStat(combatValues[1], value);
}

void CUnitController::AiStep() {
    RecordSeamCall("CUnitController::AiStep");
}

void CUnitController::PlayerStep() {
    RecordSeamCall("CUnitController::PlayerStep");
}

int CUnitController::RaiseEventIfOfficerDefeated(std::int32_t, std::int32_t) {
    RecordSeamCall("CUnitController::RaiseEventIfOfficerDefeated");
    return 0;
}

void CUnitController::SetMoveTarget(const zuno::S_VECTOR4& target) {
    RecordSeamCall("CUnitController::SetMoveTarget");
    moveTarget = target;
}

void CUnitController::AddDriverFrameTime(float) {
    RecordSeamCall("CUnitController::AddDriverFrameTime");
}

void CUnitController::UpdateDriver() {
    RecordSeamCall("CUnitController::UpdateDriver");
}

void CUnitController::FrameSync(float) {
    RecordSeamCall("CUnitController::FrameSync");
}

void CUnitController::RefreshStats() {
    RecordSeamCall("CUnitController::RefreshStats");
}

void CUnitController::BrainTick() {
    RecordSeamCall("CUnitController::BrainTick");
}

void CUnitController::UpdateBrain(float) {
    RecordSeamCall("CUnitController::UpdateBrain");
}

bool CUnitController::CheckHumanBrain() {
    RecordSeamCall("CUnitController::CheckHumanBrain");
    return true;
}

void CUnitController::RunHumanFollowUp() {
    RecordSeamCall("CUnitController::RunHumanFollowUp");
}

void CUnitController::RemoteStep() {
    RecordSeamCall("CUnitController::RemoteStep");
}

void CUnitController::ResetBrainWorkingBlock() {
    RecordSeamCall("CUnitController::ResetBrainWorkingBlock");
}
