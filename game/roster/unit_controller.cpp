#include "game/roster/unit_controller.h"

#include <algorithm>
#include <memory>

#include "engine/core/memory_allocator.h"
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

int CUnitController::Spawn(CSquad* squadToJoin, std::uint32_t memberSlot) {
    RecordSeamCall("CUnitController::Spawn");
    unit = nullptr;
    squad = squadToJoin;
    InitFromSquad(squadToJoin, memberSlot);
    return 1;
}

int CUnitController::Detach() {
    RecordSeamCall("CUnitController::Detach");
    state &= ~kStateInPlay;
    unit = nullptr;
    return 1;
}

CUnitController::CUnitController(std::int32_t index) : index(index) {}

int CUnitController::Attach(zuno::IMemoryAllocator*) {
    return 1;
}

void CUnitController::Destroy(zuno::IMemoryAllocator* allocator, CUnitController* controller) {
    if (controller == nullptr) return;
    std::destroy_at(controller);
    allocator->Free(controller);
}

int CUnitController::SpawnUnit() {
    RecordSeamCall("CUnitController::SpawnUnit");
    return 0;
}

void CUnitController::ApplyOfficerToUnit() {
    RecordSeamCall("CUnitController::ApplyOfficerToUnit");
}
