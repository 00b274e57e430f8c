#include "game/roster/unit_driver.h"

#include <algorithm>
#include <iterator>
#include <new>

#include "app/memory_pools.h"
#include "engine/core/memory_allocator.h"
#include "game/data/game_database.h"
#include "game/roster/unit_controller.h"
#include "game/seams/seam_log.h"
#include "game/unit/unit.h"

namespace {

// The unit's status bit that shows it is locked on to a target.
constexpr std::uint32_t kUnitStatusLockedOn = 0x2000000;

// Removes the first entry with the controller's index; true when one was there.
bool RemoveByIndex(CPtrArray& list, std::int32_t index) {
    for (std::int32_t i = 0; i < list.count; ++i) {
        if (static_cast<const CUnitController*>(list.items[i])->index == index)
            return list.Remove(list.items[i]);
    }
    return false;
}

// The attacker's place and target go: taken out of its target's other lists, its target forgotten.
void ReleaseAttacker(CUnitController* attacker) {
    if (attacker->activeBrain != nullptr) {
        attacker->activeBrain->ClearAttackRole();
    } else {
        attacker->brainState.attackRole = AiBrainState::kRoleNone;
    }
    if (attacker->target != nullptr && attacker->target->driver != nullptr) {
        attacker->target->driver->Remove(attacker);
    }
    attacker->previousTargetIndex =
        attacker->justTargeted != 0 ? CUnitController::kNoIndex : attacker->targetIndex;
    attacker->targetIndex = CUnitController::kNoIndex;
    attacker->target = nullptr;
    if (CUnit* unit = attacker->unit) {
        unit->lockTarget = nullptr;
        unit->status.statusFlags.words[0] &= ~kUnitStatusLockedOn;
    }
}

void ReleaseList(CPtrArray& list) {
    while (list.count > 0) {
        --list.count;
        ReleaseAttacker(static_cast<CUnitController*>(list.items[list.count]));
    }
}

int AddWithLimit(CPtrArray& list, std::uint8_t limit, CUnitController* controller, std::int32_t role) {
    if (controller == nullptr || list.count >= limit || !list.PushBack(controller)) return 0;
    controller->brainState.attackRole = role;
    return 1;
}

}  // namespace

CUnitDriver::~CUnitDriver() {
    ReleaseArrayStorage(&listA);
    ReleaseArrayStorage(&listB);
    ReleaseArrayStorage(&listC);
}

std::uint8_t* CUnitDriver::WriteSnapshot(std::uint8_t* out) {
    return out;
}

int CUnitDriver::ReadSnapshot(zuno::CByteReader&) {
    return 1;
}

int CUnitDriver::Attach(CUnitController* controller) {
    owner = controller;
    patternList = nullptr;
    player = 0;
    limitA = 0;
    limitB = 0;
    limitC = 0;
    RefreshLimits();
    return 1;
}

void CUnitDriver::Detach() {
    ReleaseAttackers();
}

void CUnitDriver::Update() {}

void CUnitDriver::AddFrameTime(float) {}

int CUnitDriver::AddToListA(CUnitController* controller) {
    if (controller == nullptr || controller->advancedSlot == nullptr) return 0;
    return AddWithLimit(listA, limitA, controller, AiBrainState::kRoleListA);
}

int CUnitDriver::AddToListB(CUnitController* controller) {
    if (controller == nullptr || controller->advancedSlot == nullptr) return 0;
    return AddWithLimit(listB, limitB, controller, AiBrainState::kRoleListB);
}

int CUnitDriver::AddToListC(CUnitController* controller) {
    return AddWithLimit(listC, limitC, controller, AiBrainState::kRoleListC);
}

void CUnitDriver::Remove(const CUnitController* controller) {
    if (controller == nullptr) return;
    RemoveByIndex(listA, controller->index);
    RemoveByIndex(listB, controller->index);
    RemoveByIndex(listC, controller->index);
}

int CUnitDriver::IsCloseFull() const {
    return listA.count == limitA && listB.count == limitB ? 1 : 0;
}

void CUnitDriver::ReleaseAttackers() {
    ReleaseList(listA);
    ReleaseList(listB);
    ReleaseList(listC);
}

void CUnitDriver::RefreshLimits() {
    if (owner == nullptr || owner->activeBrain == nullptr) return;
    const AiBrainState& state = owner->brainState;
    limitC = state.smallAttackerCapacity;
    if ((owner->state & CUnitController::kStateHumanControlled) != 0) {
        CBattleAiParams params;
        if (const CGameDatabase* database = GetGameDatabase()) database->GetBattleAiParams(&params);
        limitA = AttackerCountByte(params.closeAttackers);
        // More close attackers than large places would wrap list B's limit round to a large count.
        limitB = state.largeAttackerCapacity > limitA ? static_cast<std::uint8_t>(state.largeAttackerCapacity - limitA)
                                                      : std::uint8_t{0};
    } else {
        limitA = 0;
        limitB = state.largeAttackerCapacity;
    }
}

CPlayerUnitDriver::~CPlayerUnitDriver() {
    ReleaseArrayStorage(&candidates);
}

int CPlayerUnitDriver::Attach(CUnitController* controller) {
    CUnitDriver::Attach(controller);
    RecordSeamCall("CPlayerUnitDriver::Attach");
    frameTime = 0.0f;
    replanTimer = 0.0f;
    ringStep = 0.0f;
    ringRadius = 0.0f;
    std::fill(std::begin(ringSlots), std::end(ringSlots), std::uint8_t{0});
    candidates.count = 0;
    return 1;
}

void CPlayerUnitDriver::Detach() {
    ReleaseAttackers();
    ReleaseArrayStorage(&candidates);
}

void CPlayerUnitDriver::Update() {
    RecordSeamCall("CPlayerUnitDriver::Update");
}

void CPlayerUnitDriver::AddFrameTime(float dt) {
    player = CUnitController::kNoPlayer;
    if (owner != nullptr && (owner->state & CUnitController::kStateHumanControlled) != 0) {
        player = owner->GetOwnerPlayer() == 1 ? 1 : 0;
    }
    RefreshLimits();
    frameTime += dt;
}

CUnitDriver* CreateUnitDriver(zuno::IMemoryAllocator* allocator, std::int32_t player) {
    if (allocator == nullptr) return nullptr;
    const std::size_t size = player != 0 ? sizeof(CPlayerUnitDriver) : sizeof(CUnitDriver);
    void* memory = allocator->AllocateAligned(static_cast<std::int32_t>(size), alignof(CPlayerUnitDriver),
                                              &kGameAllocInfo);
    if (memory == nullptr) return nullptr;
    if (player != 0) return new (memory) CPlayerUnitDriver();
    return new (memory) CUnitDriver();
}

void DestroyUnitDriver(zuno::IMemoryAllocator* allocator, CUnitDriver* driver) {
    if (driver == nullptr) return;
    driver->~CUnitDriver();
    allocator->Free(driver);
}
