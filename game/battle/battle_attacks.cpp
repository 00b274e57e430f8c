// The battle manager's attack pass: the links of leaving units go, leaving units are released, and every
// unit's attacks, then the world unit's, move and are tested against the quadtree half of this frame.
#include "game/battle/battle_manager.h"

#include <cstdint>

#include "engine/core/dx9_system.h"
#include "game/battle/stage_quadtree.h"
#include "game/camera/attack_hit_search.h"
#include "game/unit/attack_instance.h"
#include "game/unit/unit.h"
#include "game/unit/unit_manager.h"

namespace {

// typeFlags word 0: the unit keeps only its newest trackers.
constexpr std::uint32_t kTypeTrimsTrackers = 0x8000;

}  // namespace

void CBattleManager::StepAttacks(float realStep, float scaledStep) {
    if (unitManager != nullptr) {
        for (CUnit* unit = unitManager->pool.activeHead; unit != nullptr; unit = unit->poolNext)
            DropLinksOrTrimTrackers(unit);
    }
    QuadtreeHalf* half = BeginAttackPass(realStep, scaledStep);
    if (unitManager != nullptr) {
        // A released unit leaves the active list: its successor is taken first.
        for (CUnit *unit = unitManager->pool.activeHead, *next = nullptr; unit != nullptr; unit = next) {
            next = unit->poolNext;
            if (unit->IsRemovePending()) {
                unitManager->ReleaseUnit(unit);
            } else if (unit->model.instance != nullptr) {
                StepUnitAttacks(unit, realStep, scaledStep, half);
            }
        }
    }
    StepUnitAttacks(&worldUnit, realStep, scaledStep, half);
}

void CBattleManager::DropLinksOrTrimTrackers(CUnit* unit) {
    if (unit->IsRemovePending()) {
        unit->DropAllLinks(1, 0);
    } else if (unit->identity.typeFlags.HasAny(kTypeTrimsTrackers, 0)) {
        unit->TrimTrackers();
    }
}

void CBattleManager::ReleaseLeavingUnits() {
    if (unitManager == nullptr) return;
    for (CUnit *unit = unitManager->pool.activeHead, *next = nullptr; unit != nullptr; unit = next) {
        next = unit->poolNext;
        if (unit->IsRemovePending()) unitManager->ReleaseUnit(unit);
    }
}

QuadtreeHalf* CBattleManager::BeginAttackPass(float firstStep, float secondStep) {
    if (stageQuadtree == nullptr) return nullptr;
    const zuno::CDX9System* system = zuno::CDX9System::GetSystem();
    // The pass keeps the counter's low word only.
    const auto time =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(system != nullptr ? system->ReadTimer() : 0));
    QuadtreeHalf& half = stageQuadtree->halves[framePhase & 1];
    half.SetAttackPass(firstStep, secondStep, time);
    return &half;
}

void CBattleManager::StepUnitAttacks(CUnit* unit, float firstStep, float secondStep, QuadtreeHalf* half) {
    CHitRecord::RefreshAll(unit);
    unit->attackPassPosition = unit->position;
    CAttackInstance::StepAll(unit, firstStep, secondStep);
    if (half != nullptr && half->passRecord != nullptr) UpdateAttackList(*half->passRecord, unit->attackListFirst);
}
