#include "game/unit/attack_instance.h"

#include <cmath>

#include "game/battle/battle_manager.h"
#include "game/seams/seam_log.h"
#include "game/stage/stage_manager.h"
#include "game/unit/attack_row.h"
#include "game/unit/unit.h"

namespace {

// A running launch number: the frame timer's low word would give every attack of a frame under a stepped
// clock the same id, and the targets' hit memories would then refuse all but the first.
std::int32_t lastAttackId = 0;

constexpr float kFramesPerSecond = 60.0f;
// Stage cells of 500 units.
constexpr float kStageCellScale = 0.002f;

void SetPosition(CAttackInstance& attack, const zuno::S_VECTOR4& at) {
    float* row = attack.shape.placement.m[3];
    row[0] = at.x;
    row[1] = at.y;
    row[2] = at.z;
    row[3] = at.w;
}

void Negate(float* v) {
    for (int i = 0; i < 4; ++i) v[i] = -v[i];
}

CHitRecordLists* HitRecordLists() { return static_cast<CHitRecordLists*>(BattleManagerTable[kHitRecordListsSlot]); }

// Whether the 500-unit cell under the point lies inside the stage grid; always so without a stage.
bool InsideStageGrid(const zuno::S_VECTOR4& at) {
    const CStageManager* stage = GetStageManager();
    if (stage == nullptr || stage->cellGrid == nullptr) return true;
    const float cellX = at.x * kStageCellScale;
    const float cellZ = at.z * kStageCellScale;
    if (!std::isfinite(cellX) || !std::isfinite(cellZ)) return false;
    const auto x = static_cast<std::int64_t>(cellX);
    const auto z = static_cast<std::int64_t>(cellZ);
    return x >= 0 && x < stage->cellGrid->width && z >= 0 && z < stage->cellGrid->height;
}

float GroundHeightAt(const zuno::S_VECTOR4& at) {
    const CStageManager* stage = GetStageManager();
    if (stage == nullptr) return 0.0f;
    if (!std::isfinite(at.x) || !std::isfinite(at.z)) return stage->defaultHeight;
    const float point[4] = {at.x, at.y, at.z, 1.0f};
    float height = stage->defaultHeight;
    stage->QueryHeight(point, &height);
    return height;
}

}  // namespace

bool CAttackInstance::ReleaseFromPool() {
    const bool live = (flags & kFlagLive) != 0;
    flags &= ~kFlagLive;
    return live;
}

CUnit* GetAttackParameterRoot(const CAttackInstance& attack) {
    constexpr std::uint32_t kAilmentRootRedirect = 0x1000;
    CUnit* unit = attack.parameterUnit;
    if (unit != nullptr && (unit->ailmentFlags & kAilmentRootRedirect) != 0 && unit->redirectUnit != nullptr)
        return unit->redirectUnit;
    return unit;
}

CAttackInstance* AcquireAttackInstance(CPoolHolder<CAttackInstance>* pool) {
    if (pool == nullptr) return nullptr;
    CAttackInstance* attack = pool->pool.Acquire();
    if (attack == nullptr || (attack->flags & CAttackInstance::kFlagLive) != 0) return nullptr;
    attack->ResetForLaunch();
    attack->flags = CAttackInstance::kFlagLive;
    return attack;
}

void CAttackInstance::ResetForLaunch() {
    hitCount = 0;
    flags = 0;
    row = nullptr;
    hitRow = nullptr;
    lastStruck = nullptr;
    frontEffect = nullptr;
    backEffect = nullptr;
    elapsed = 0.0f;
    followTimer = 0.0f;
    rehitTimerA = 0.0f;
    rehitTimerB = 0.0f;
    target = nullptr;
    linkedObject = nullptr;
    linkedUnit = nullptr;
    heldRow = nullptr;
    spare = -1.0f;
    lockId = -1;
    if (externalHits != nullptr) {
        externalHits->attack = nullptr;
        externalHits = nullptr;
    }
}

void CAttackInstance::Launch(CUnit* launcher, const std::uint8_t* attackRow, const zuno::S_VECTOR4 (&at)[4]) {
    RecordSeamCall("CAttackInstance::Launch");
    flags = kFlagLive;
    owner = launcher;
    row = attackRow;
    hitRow = attackRow;
    for (int i = 0; i < 4; ++i) {
        float* out = shape.placement.m[i];
        out[0] = at[i].x;
        out[1] = at[i].y;
        out[2] = at[i].z;
        out[3] = at[i].w;
    }
    previousPosition = at[3];
    endPosition = at[3];
    attackId = ++lastAttackId;
}

void CAttackInstance::SetParameterUnit(CUnit* unit) {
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

void CAttackInstance::RefreshParameterStats() {
    if (parameterUnit == nullptr) return;
    side = parameterUnit->status.side;
    unitScale = parameterUnit->identity.scale;
}

void CAttackInstance::RequestEnd() {
    endPosition = Position();
    flags = (flags & ~kFlagWaitBeforeHits) | kFlagsEnding;
}

void CAttackInstance::Reflect(CUnit* newOwner) {
    flags &= ~kFlagsEnding;
    previousOwnerKey = owner != nullptr ? owner->identity.key : 0;
    Negate(shape.placement.m[0]);
    Negate(shape.placement.m[2]);
    Negate(&velocity.x);
    owner = newOwner;
    SetParameterUnit(newOwner);
    RefreshParameterStats();
    flags |= kFlagReflected;
    elapsed = 0.0f;
}

void CAttackInstance::Move(float step) {
    const zuno::S_VECTOR4 start = Position();
    previousPosition = start;
    if (shape.type == HitShapeSweptSphere) {
        shape.params[0] = start.x;
        shape.params[1] = start.y;
        shape.params[2] = start.z;
        shape.params[3] = start.w;
    }
    const bool still = row != nullptr && AttackRow(row).HasFlags(AttackRow::kKindStill, 0);
    if (!still && (flags & kFlagSkipFirstMove) == 0) {
        SetPosition(*this, {start.x + velocity.x * step, start.y + velocity.y * step, start.z + velocity.z * step,
                            start.w + velocity.w * step});
    }
    flags &= ~kFlagSkipFirstMove;
    zuno::S_VECTOR4 at = Position();
    if (!InsideStageGrid(at)) {
        endPosition = at;
        flags = (flags & ~(kFlagWaitBeforeHits | kFlagSkipFirstMove)) | kFlagsEnding;
        return;
    }
    if (row != nullptr && AttackRow(row).HasFlags(AttackRow::kKindFollowsGround, 0)) {
        at.y = GroundHeightAt(at);
        SetPosition(*this, at);
    }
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

void CAttackInstance::StepAll(CUnit* unit, float firstStep, float secondStep) {
    if (unit == nullptr) return;
    for (CAttackInstance* attack = unit->attackListFirst; attack != nullptr; attack = attack->newerLink) {
        if (attack->slot < kSlotPooled || (attack->flags & kFlagLive) == 0) continue;
        // The real step for rows that ignore slow motion, else the scaled one; in 1/60 s units.
        const bool real = attack->row != nullptr && AttackRow(attack->row).HasFlags(0, AttackRow::kLaunchRealStep);
        attack->Move(kFramesPerSecond * (real ? firstStep : secondStep));
    }
}

CHitRecord* CHitRecord::Create(CAttackInstance* attack, CUnit* unit) {
    if (attack == nullptr || unit == nullptr) return nullptr;
    CUnit* character = unit->GetLinkOwner();
    if (character->stateFlags.HasAny(0, CUnit::kState1Linked) && character->linkedUnit != nullptr)
        character = character->linkedUnit;
    if ((character->kindFlags & CUnit::kKindPlayerSlot) == 0) return nullptr;
    CHitRecordLists* lists = HitRecordLists();
    if (lists == nullptr) return nullptr;
    const std::int32_t player = character->identity.ownerPlayer;
    CHitRecord* record = lists->Acquire(player);
    if (record == nullptr) {
        CHitRecord* oldest = character->hitRecordHead;
        while (oldest != nullptr && oldest->older != nullptr) oldest = oldest->older;
        if (oldest != nullptr) oldest->Release(true);
        record = lists->Acquire(player);
        if (record == nullptr) return nullptr;
    }
    record->listIndex = static_cast<std::uint8_t>(player);
    record->Init(attack, character);
    return record;
}

void CHitRecord::Init(CAttackInstance* hittable, CUnit* unit) {
    attack = hittable;
    owner = unit;
    position = hittable->Position();
    constexpr float kDefaultSize = 100.0f;
    const bool hasRow = hittable->row != nullptr;
    const AttackRow attackRow(hittable->row);
    height = hasRow ? attackRow.Float(STable30Layout::kHeight) : kDefaultSize;
    radius = hasRow ? attackRow.Float(STable30Layout::kRadius) : kDefaultSize;
    attackId = hittable->attackId;
    triggered = 0;
    triggerMode = hasRow && attackRow.HasFlags(0, AttackRow::kLaunchHittableMode1) ? kTriggerByHitFlagsB
                                                                                    : kTriggerByHitFlagsA;
    older = unit->hitRecordHead;
    newer = nullptr;
    if (older != nullptr) older->newer = this;
    unit->hitRecordHead = this;
}

void CHitRecord::Release(bool endAttack) {
    if (owner != nullptr && owner->IsActive()) {
        if (newer != nullptr) newer->older = older;
        if (older != nullptr) older->newer = newer;
        if (owner->hitRecordHead == this) owner->hitRecordHead = older;
    }
    newer = nullptr;
    older = nullptr;
    if (endAttack && attack != nullptr && (attack->flags & CAttackInstance::kFlagLive) != 0) attack->RequestEnd();
    triggered = 0;
    CHitRecordLists* lists = HitRecordLists();
    CHitRecord* self = this;
    if (lists != nullptr && listIndex < CHitRecordLists::kListCount) lists->lists[listIndex].Release(self);
}

bool CHitRecord::TestStrike(const CAttackInstance& striking) {
    const std::uint8_t* strikingRow = striking.hitRow;
    if (strikingRow == nullptr) return false;
    const AttackRow row(strikingRow);
    if (triggerMode == kTriggerByHitFlagsA && (row.HitFlagsA() & AttackRow::kHitASetsOffMode0) == 0) return false;
    if (triggerMode == kTriggerByHitFlagsB) {
        constexpr std::uint32_t kTypeSetsOffRecords = 0x8000;
        const CUnit* root = GetAttackParameterRoot(striking);
        if ((row.HitFlagsB() & AttackRow::kHitBSetsOffMode1) == 0 || root == nullptr ||
            !root->identity.typeFlags.HasAny(kTypeSetsOffRecords, 0))
            return false;
    }
    if (!striking.shape.OverlapsCapsule(position, radius, height)) return false;
    triggered = 1;
    return true;
}

void CHitRecord::RefreshAll(CUnit* unit) {
    if (unit == nullptr) return;
    for (CHitRecord *record = unit->hitRecordHead, *older = nullptr; record != nullptr; record = older) {
        older = record->older;
        const CAttackInstance* attack = record->attack;
        if (attack == nullptr || (attack->flags & CAttackInstance::kFlagLive) == 0 || attack->IsEnding() ||
            attack->attackId != record->attackId) {
            record->Release(false);
            continue;
        }
        record->position = attack->Position();
    }
    if (unit->hitRecordHead == nullptr) return;
    for (const CAttackInstance* attack = unit->attackListFirst; attack != nullptr; attack = attack->newerLink) {
        if (attack->hitRow == nullptr) continue;
        const AttackRow row(attack->hitRow);
        if ((row.HitFlagsB() & AttackRow::kHitBSetsOffMode1) == 0 &&
            (row.HitFlagsA() & AttackRow::kHitASetsOffMode0) == 0)
            continue;
        for (CHitRecord* record = unit->hitRecordHead; record != nullptr; record = record->older)
            record->TestStrike(*attack);
    }
}

void CHitRecord::ReleaseAll(CUnit* unit) {
    if (unit == nullptr) return;
    for (CHitRecord *record = unit->hitRecordHead, *older = nullptr; record != nullptr; record = older) {
        older = record->older;
        record->Release(false);
    }
    unit->hitRecordHead = nullptr;
}
