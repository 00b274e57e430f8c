#include "game/roster/battle_roster.h"

#include <iterator>

#include "app/game_singleton.h"
#include "game/seams/seam_log.h"
#include "game/roster/officer.h"
#include "game/roster/unit_controller.h"

namespace {
CBattleRoster* g_roster = nullptr;
}

CBattleRoster::CBattleRoster(zuno::IMemoryAllocator* allocator) : allocator(allocator) {}

void CBattleRoster::WithdrawDeployedOfficers() {
    RecordSeamCall("CBattleRoster::WithdrawDeployedOfficers");
}

void CBattleRoster::ReleaseUnits() {
    RecordSeamCall("CBattleRoster::ReleaseUnits");
}

COfficer* CBattleRoster::GetPlayerOfficer(std::uint32_t player) const {
    if (officers == nullptr || officerCount == 0) return nullptr;
    const std::uint32_t index = player < std::size(playerOfficers) ? playerOfficers[player] : 0;
    return &officers[index < officerCount ? index : 0];
}

void CBattleRoster::StepOfficers(float) {
    RecordSeamCall("CBattleRoster::StepOfficers");
}

void CBattleRoster::StepSquads(float) {
    RecordSeamCall("CBattleRoster::StepSquads");
}

void CBattleRoster::PrepareEventScene() {
    RecordSeamCall("CBattleRoster::PrepareEventScene");
}

void CBattleRoster::ClearOfficerFlags() {
    RecordSeamCall("CBattleRoster::ClearOfficerFlags");
}

void CBattleRoster::Release() {
    RecordSeamCall("CBattleRoster::Release");
}

void CBattleRoster::RestoreFromSnapshot(const std::uint8_t* /*part*/) {
    RecordSeamCall("CBattleRoster::RestoreFromSnapshot");
}

std::uint8_t* CBattleRoster::WriteSnapshot(std::uint8_t* start, std::uint8_t* limit) const {
    RecordSeamCall("CBattleRoster::WriteSnapshot");
    return start != nullptr && start <= limit ? start : nullptr;
}

void CBattleRoster::CreateAreaStageObjects() {
    RecordSeamCall("CBattleRoster::CreateAreaStageObjects");
}

void CBattleRoster::RestoreState() {
    RecordSeamCall("CBattleRoster::RestoreState");
}

void CBattleRoster::RequestCharacterResources() {
    RecordSeamCall("CBattleRoster::RequestCharacterResources");
}

CBattleRoster* CreateBattleRoster(zuno::IMemoryAllocator* allocator) {
    RecordSeamCall("CreateBattleRoster");
    return CreateGameSingleton<CBattleRoster>(g_roster, allocator);
}

void ReleaseBattleRoster() {
    ReleaseGameSingleton<CBattleRoster>(g_roster, [](CBattleRoster* roster) {
        roster->ReleaseUnits();
        roster->Release();
    });
}

CBattleRoster* GetBattleRoster() {
    return g_roster;
}

void CBattleRoster::PostMoveStep(float) {
    RecordSeamCall("CBattleRoster::PostMoveStep");
}

void CBattleRoster::RunPhase(std::uint32_t /*missionState*/, float /*step*/) {
    RecordSeamCall("CBattleRoster::RunPhase");
}

CUnitController* CBattleRoster::TakeController(std::uint32_t poolIndex) {
    if (controllersTaken >= 0 && controllersTaken >= team0UnitShare) return nullptr;
    for (std::int32_t i = 0; i < controllerPool.count; ++i) {
        auto* controller = static_cast<CUnitController*>(controllerPool.items[i]);
        if (static_cast<std::uint32_t>(controller->index) != poolIndex) continue;
        if (!activeControllers.PushBack(controllerPool.items[i])) return nullptr;
        controllerPool.Remove(controller);
        if (controllersTaken >= 0) ++controllersTaken;
        return controller;
    }
    return nullptr;
}

CUnitController* CBattleRoster::TakeFreeController() {
    if (controllersTaken >= 0 && controllersTaken >= team0UnitShare) return nullptr;
    for (std::int32_t i = 0; i < controllerPool.count; ++i) {
        const auto* controller = static_cast<const CUnitController*>(controllerPool.items[i]);
        // Controllers 0 and 1 are kept for the players.
        if (controller->index > 1) return TakeController(static_cast<std::uint32_t>(controller->index));
    }
    return nullptr;
}

CAreaGate* CBattleRoster::GetGate(std::uint32_t index) const {
    return index < static_cast<std::uint32_t>(gateTable.count) ? static_cast<CAreaGate*>(gateTable.items[index])
                                                               : nullptr;
}
