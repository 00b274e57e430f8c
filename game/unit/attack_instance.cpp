#include "game/unit/attack_instance.h"

#include "game/battle/battle_manager.h"
#include "game/seams/seam_log.h"
#include "game/unit/unit.h"

bool CAttackInstance::ReleaseFromPool() {
    RecordSeamCall("CAttackInstance::ReleaseFromPool");
    const bool live = (flags & kFlagLive) != 0;
    flags &= ~kFlagLive;
    return live;
}

namespace {

std::int32_t lastAttackId = 0;

}  // namespace

void CAttackInstance::Launch(CUnit* launcher, const std::uint8_t* attackRow, const zuno::S_VECTOR4 (&at)[4]) {
    RecordSeamCall("CAttackInstance::Launch");
    flags = kFlagLive;
    owner = launcher;
    row = attackRow;
    for (int i = 0; i < 4; ++i) placement[i] = at[i];
    attackId = ++lastAttackId;
}

void CAttackInstance::SetParameterUnit(CUnit* unit) {
    RecordSeamCall("CAttackInstance::SetParameterUnit");
    CUnit* chosen = unit;
    if (chosen != nullptr && (chosen->kindFlags & CUnit::kKindLinked) != 0 && chosen->summoner != nullptr) {
        const CUnit* summoner = chosen->summoner;
        // A remove bit in the other half is a removal asked for the next frame.
        const bool leaving = (summoner->model.NextHalf().flags & CUnitModel::kFrameRemove) != 0;
        if (summoner->IsActive() && !leaving) chosen = chosen->summoner;
    }
    if (chosen != nullptr && (chosen->ailmentFlags & CUnit::kAilmentRedirect) != 0 && chosen->redirectUnit != nullptr)
        chosen = chosen->redirectUnit;
    parameterUnit = chosen;
    if (chosen != nullptr && chosen->IsPlayerControlled())
        flags |= kFlagPlayerParameter;
    else
        flags &= ~kFlagPlayerParameter;
}

void CAttackInstance::ResetFor(CUnit* unit) {
    flags = kFlagLive;
    externalHits = nullptr;
    row = nullptr;
    SetParameterUnit(unit);
}

void ReleaseAttackList(CAttackInstance* first) {
    auto* pool = static_cast<CAttackInstancePool*>(BattleManagerTable[kAttackInstancePoolSlot]);
    for (CAttackInstance* attack = first; attack != nullptr;) {
        CAttackInstance* newer = attack->newerLink;
        attack->olderLink = nullptr;
        attack->newerLink = nullptr;
        const bool live = attack->ReleaseFromPool();
        if (live && attack->slot >= CAttackInstance::kSlotPooled && pool != nullptr)
            pool->pool.Release(attack);
        attack = newer;
    }
}

void CAttackInstance::StepAll(CUnit*, float, float) {
    RecordSeamCall("CAttackInstance::StepAll");
}

void CHitRecord::RefreshAll(CUnit*) {
    RecordSeamCall("CHitRecord::RefreshAll");
}

void CHitRecord::ReleaseAll(CUnit* unit) {
    RecordSeamCall("CHitRecord::ReleaseAll");
    if (unit != nullptr) unit->hitRecordHead = nullptr;
}
