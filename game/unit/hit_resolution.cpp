// Least form: no hit of the hit list is resolved (no HitEvent is written); the list is only emptied, and
// special kind 5's follow phase is not kept.
// The per-unit pass over its attacks after the hit search: cancelled attacks end, ending attacks are
// finished (with their follow-ups), and the live ones have their frame's hits resolved.
#include <cstdint>

#include "game/battle/battle_manager.h"
#include "game/seams/seam_log.h"
#include "game/unit/attack_instance.h"
#include "game/unit/attack_row.h"
#include "game/unit/unit.h"

namespace {

// Launch flags: cancelled when the owner is interrupted.
constexpr std::uint32_t kLaunchCancellable = 0x1;
// requestFlags word 0: cancel the unit's cancellable attacks; word 1: its interrupt request.
constexpr std::uint32_t kRequestCancelAttacks = 0x1000000;
constexpr std::uint32_t kRequest1Interrupt = 0x8;
constexpr std::uint32_t kFlagImmuneOnce = 0x4000;
// The wait before the first resolution, taken off the attack's age.
constexpr float kWaitSeconds = 0.16666667f;

// Takes `attack` off the unit's list ends; End joins its neighbours.
void TakeOffList(CUnit& unit, CAttackInstance& attack) {
    if (unit.attackListFirst == &attack) unit.attackListFirst = attack.newerLink;
    if (unit.attackListLast == &attack) unit.attackListLast = attack.olderLink;
}

}  // namespace

void CUnit::ResolveAttackHits(float) {
    RecordSeamCall("CUnit::ResolveAttackHits");
    for (CAttackInstance *attack = attackListFirst, *newer = nullptr; attack != nullptr; attack = newer) {
        newer = attack->newerLink;
        const bool cancellable = attack->row != nullptr && AttackRow(attack->row).HasFlags(0, kLaunchCancellable);
        const bool interrupted = requestFlags.HasAny(kRequestCancelAttacks, kRequest1Interrupt);
        if (cancellable && interrupted) {
            if ((attack->flags & kFlagImmuneOnce) != 0) {
                attack->flags &= ~kFlagImmuneOnce;
            } else if (!attack->IsEnding()) {
                attack->RequestEnd();
            }
        }
        requestFlags.words[1] &= ~kRequest1Interrupt;
        if (attack->IsEnding()) {
            TakeOffList(*this, *attack);
            if (attack->row != nullptr) {
                attack->End(this, attack->row);
            } else {
                if (attack->olderLink != nullptr) attack->olderLink->newerLink = attack->newerLink;
                if (attack->newerLink != nullptr) attack->newerLink->olderLink = attack->olderLink;
                attack->olderLink = attack->newerLink = nullptr;
                auto* pool = static_cast<CAttackInstancePool*>(BattleManagerTable[kAttackInstancePoolSlot]);
                if (attack->slot >= CAttackInstance::kSlotPooled && attack->ReleaseFromPool() && pool != nullptr)
                    pool->pool.Release(attack);
            }
        } else if ((attack->flags & CAttackInstance::kFlagWaitBeforeHits) != 0) {
            attack->flags &= ~CAttackInstance::kFlagWaitBeforeHits;
            attack->elapsed -= kWaitSeconds;
        } else {
            attack->hitCount = 0;
        }
        if (attackListLast != nullptr) attackListLast->newerLink = nullptr;
    }
}
