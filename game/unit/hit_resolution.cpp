// Least form: a grounded attack starts no ground-hit effect; the aim point gives no time left of the
// attacker's motion; the online event flag 0x40000 is not made; ApplyHitModifiers leaves out the counter
// skills 36 and 37, ApplyOfficerAttackBonus the squad's health share.
// The per-unit pass over its attacks after the hit search: cancelled attacks end, ending attacks are
// finished (with their follow-ups), and the live ones have their frame's hits resolved into hit events.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "game/battle/battle_frame_record.h"
#include "game/battle/battle_manager.h"
#include "game/data/progress_record.h"
#include "game/event/gimmick_event_manager.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/unit_controller.h"
#include "game/seams/seam_log.h"
#include "game/stage/map_object_table.h"
#include "game/stage/stage_manager.h"
#include "game/unit/attack_instance.h"
#include "game/unit/attack_row.h"
#include "game/unit/hit_event.h"
#include "game/unit/unit.h"
#include "online/online_session.h"

namespace {

using Layout = STable30Layout;

// Launch flags: cancelled when the owner is interrupted.
constexpr std::uint32_t kLaunchCancellable = 0x1;
// requestFlags word 0: cancel the unit's cancellable attacks; word 1: its interrupt request.
constexpr std::uint32_t kRequestCancelAttacks = 0x1000000;
constexpr std::uint32_t kRequest1Interrupt = 0x8;
constexpr std::uint32_t kRequestGrabbed = 0x1000;
// Attack flags.
constexpr std::uint32_t kFlagHeld = 0x100;
constexpr std::uint32_t kFlagAddsOwner = 0x200;
constexpr std::uint32_t kFlagHasHit = 0x400;
constexpr std::uint32_t kFlagImmuneOnce = 0x4000;
constexpr std::uint32_t kFlagOfficerAttack = 0x80000;
// Row kind flags.
constexpr std::uint32_t kKindNotPlayers = 0x10000;
constexpr std::uint32_t kKindSelfHit = 0x1000;
// Hit flags A.
constexpr std::uint32_t kHitAHeldOnly = 0x40;
constexpr std::uint32_t kHitAHeldByOwner = 0x80;
constexpr std::uint32_t kHitASecondTimer = 0x1000;
constexpr std::uint32_t kHitAGrab = 0x20000;
constexpr std::uint32_t kHitAGuardCrush = 0x800;
constexpr std::uint32_t kHitANotLaunched = 0x40000;
constexpr std::uint32_t kHitAPartner = 0x80000;
constexpr std::uint32_t kHitANotRank = 0x1000000;
// Hit flags B.
constexpr std::uint32_t kHitBUnguarded = 0x40;
constexpr std::uint32_t kHitBFree = 0x200;
constexpr std::uint32_t kHitBByHealth = 0x4000;
constexpr std::uint32_t kHitBCritOnAilment8 = 0x10000;
constexpr std::uint32_t kHitBNeedsStatus80 = 0x800000;
constexpr std::uint32_t kHitBNotStatus80 = 0x20000;
constexpr std::uint32_t kHitBNeedsAilment4000 = 0x1000;
// The wait before the first resolution, taken off the attack's age.
constexpr float kWaitSeconds = 0.16666667f;
constexpr float kEpsilon = 0.0000119f;
constexpr std::uint16_t kForcedRowIndex = 3;

// Takes `attack` off the unit's list ends; End joins its neighbours.
void TakeOffList(CUnit& unit, CAttackInstance& attack) {
    if (unit.attackListFirst == &attack) unit.attackListFirst = attack.newerLink;
    if (unit.attackListLast == &attack) unit.attackListLast = attack.olderLink;
}

// A body volume without a row is only unlinked; a pooled one goes back to the pool.
void FinishBodyVolume(CAttackInstance& attack) {
    if (attack.olderLink != nullptr) attack.olderLink->newerLink = attack.newerLink;
    if (attack.newerLink != nullptr) attack.newerLink->olderLink = attack.olderLink;
    attack.olderLink = attack.newerLink = nullptr;
    attack.voice.Stop();
    attack.EndEffects(false);
    auto* pool = static_cast<CAttackInstancePool*>(BattleManagerTable[kAttackInstancePoolSlot]);
    CAttackInstance* node = &attack;
    if (attack.slot >= CAttackInstance::kSlotPooled && attack.ReleaseFromPool() && pool != nullptr)
        pool->pool.Release(node);
}

// The ring is first searched for the id alone, without an early exit, so that several entries are compared
// at once; attacks that left no entry (nearly all) stop there.
bool HitMemoryRefuses(const CUnit& target, std::int32_t attackId) {
    const CUnit::SHitMemory* ring = target.hitMemory;
    static_assert(std::size(decltype(target.hitMemory){}) % 4 == 0);
    bool listed = false;
    for (std::size_t i = 0; i < std::size(target.hitMemory); i += 4)
        listed |= (ring[i].attackId == attackId) | (ring[i + 1].attackId == attackId) |
                  (ring[i + 2].attackId == attackId) | (ring[i + 3].attackId == attackId);
    if (!listed) return false;
    for (const CUnit::SHitMemory& entry : target.hitMemory)
        if (entry.attackId == attackId && (entry.interval == -1.0f || entry.interval > 0.0f)) return true;
    return false;
}

bool IsPlayerOwner(CUnit* owner) {
    if (owner == nullptr) return false;
    if (owner->IsPlayerControlled()) return true;
    return (owner->kindFlags & CUnit::kKindLinked) != 0 && owner->summoner != nullptr &&
           owner->summoner->IsPlayerControlled();
}

// The officer whose area bounds the attacker's strikes, or null when they are not bound.
const COfficer* LeashOfficer(const CAttackInstance& x, const CUnit& p) {
    constexpr std::uint32_t kKindUnleashed = 0x1000000;
    if (x.row != nullptr && (AttackRow(x.row).KindFlags() & kKindUnleashed) != 0) return nullptr;
    const CUnit& bound = p.stateFlags.HasAny(0, CUnit::kState1Linked) && p.linkedUnit != nullptr ? *p.linkedUnit : p;
    const CUnitController* controller = bound.status.controller;
    if (controller == nullptr || controller->HasStateBit23() == 0) return nullptr;
    const COfficer* officer = controller->officer;
    if (officer == nullptr || officer->GetCurrentArea() == CBattleRoster::kNoArea) return nullptr;
    return officer;
}

// An attacker bound to its officer's area strikes only what stands in that area's 2,500-unit cells.
bool IsOutsideLeash(const CUnit& t, const CAttackInstance& x, CUnit& p) {
    constexpr float kLeashCellScale = 0.0004f;
    const COfficer* officer = LeashOfficer(x, p);
    if (officer == nullptr) return false;
    const float cellX = t.position.x * kLeashCellScale;
    const float cellZ = t.position.z * kLeashCellScale;
    if (!std::isfinite(cellX) || !std::isfinite(cellZ)) return true;
    return !officer->IsCellInArea(static_cast<std::int32_t>(cellX), static_cast<std::int32_t>(cellZ));
}

// In an online battle the other machine's player character takes its hits there: the one of player 1 when
// this machine plays player 0, else player 0's.
bool IsRemotePlayerCharacter(const CUnit& t) {
    if ((t.kindFlags & CUnit::kKindPlayerSlot) == 0 || !IsOnlinePlay()) return false;
    const CProgressRecord* record = GetProgressRecord();
    if (record == nullptr) return false;
    const std::int32_t remote = record->RunWord(kRunLocalPlayer) == 0 ? 1 : 0;
    return t.GetPlayerIndex() == remote;
}

// The power a unit's level gives against a player (or a player against it): the level's factor of its general
// row, as percent above 100; nothing without a row or past level 3.
std::int32_t LevelScaling(const CUnit& unit) {
    const std::uint8_t* row = unit.status.generalRow;
    if (row == nullptr || unit.level >= SGeneralRowLayout::kLevelCount) return 0;
    const float factor = zuno::LoadF32(row + SGeneralRowLayout::kLevelPowerFactors + 4u * unit.level);
    return static_cast<std::int32_t>(factor * 100.0f - 100.0f);
}

// The tests that may refuse a hit that is neither forced nor free; true when refused.
bool IsRefused(CUnit& t, const CAttackInstance& x, const AttackRow& h, CUnit* p) {
    if (t.IsRetreated()) return true;
    if ((h.HitFlagsB() & kHitBNotStatus80) != 0 && t.status.statusFlags.HasAny(0, 0x80)) return true;
    if ((h.HitFlagsB() & kHitBNeedsStatus80) != 0 && !t.status.statusFlags.HasAny(0, 0x80)) return true;
    if (HitMemoryRefuses(t, x.attackId)) return true;
    if (t.stateFlags.HasAny(0x20000000 | 0x2000000, 0)) return true;
    if (t.status.unitClass < 4 && (h.HitFlagsA() & kHitANotRank) != 0) return true;
    if (t.actionAttributes.HasAny(0x20, 0) && (x.flags & kFlagHeld) != 0) return true;
    if (t.heldBy != nullptr && t.heldBy != x.owner) return true;
    if ((h.HitFlagsA() & kHitAHeldOnly) != 0 && x.owner != nullptr && t.heldBy == x.owner) return true;
    if ((h.HitFlagsA() & kHitAHeldByOwner) != 0 && (x.owner == nullptr || t.heldBy != x.owner)) return true;
    if (x.row != nullptr) {
        const AttackRow w(x.row);
        if ((w.KindFlags() & kKindNotPlayers) != 0) {
            if (t.IsPlayerControlled()) return true;
        } else if ((w.KindFlags() & kKindSelfHit) != 0 && p->GetLinkOwner()->identity.key != t.identity.key) {
            return true;
        }
    }
    if ((h.HitFlagsB() & kHitBNeedsAilment4000) != 0 && (t.ailmentFlags & 0x4000) == 0) return true;
    if ((h.HitFlagsB() & (kHitBFree | kHitBNeedsStatus80)) == (kHitBFree | kHitBNeedsStatus80) &&
        !t.status.statusFlags.HasAny(0, 0x200000))
        return true;
    if ((h.HitFlagsA() & kHitAPartner) != 0 &&
        (t.partnerUnit == nullptr || t.partnerUnit->GetLinkOwner() != p))
        return true;
    if (IsOutsideLeash(t, x, *p)) {
        CUnit::RememberHit(&t, h.Float(Layout::kRehitInterval), x.attackId);
        return true;
    }
    return false;
}

// Whether a guarding target still takes the hit (the tail of the refusal tests).
bool IsAccepted(const CUnit& t, const AttackRow& h) {
    const bool unguarded =
        t.aliveTime < 5.0f || t.stateFlags.HasAny(CUnit::kStateHeld, 0) || t.actionCategory == 1;
    const bool guarding =
        t.actionAttributes.HasAny(0x10, 0) && !(t.actionAttributes.HasAny(0, CUnit::kAttr32Word1) &&
                                                !t.IsPlayerControlled() && t.transformDepth == 0);
    if (unguarded && !t.status.statusFlags.HasAny(CUnitStatus::kSceneHold, 0) && !guarding &&
        t.guardAttack == nullptr &&
        ((h.HitFlagsA() & kHitANotLaunched) == 0 || !CUnit::IsInLaunchReaction(&t)))
        return true;
    if ((t.actionAttributes.words[0] & 0x90) == 0x90) return false;
    if ((h.HitFlagsA() & kHitAGuardCrush) != 0 && !t.IsDefeated() && !t.IsRetreated() &&
        (t.actionAttributes.words[0] & 0x110) == 0x110)
        return true;
    return (h.HitFlagsB() & kHitBUnguarded) != 0 && t.heldBy == nullptr;
}

}  // namespace

namespace {

// A battle without a stage fights on the plane y = 0: an attack that may end on the ground and reaches it
// ends there.
void LandOnGroundPlane(CAttackInstance& attack) {
    constexpr std::uint32_t kManagerGroundPlane = 0x200;
    constexpr std::uint32_t kKindOutlivesGround = 0x2;
    constexpr std::uint32_t kFlagNeverGrounds = 0x100000;
    constexpr std::uint32_t kFlagGrounded = 0x20;
    if (attack.row == nullptr || AttackRow(attack.row).HasFlags(kKindOutlivesGround, 0)) {
        attack.flags &= ~kFlagGrounded;
        return;
    }
    const CBattleManager* manager = GetBattleManager();
    const zuno::S_VECTOR4 at = attack.Position();
    if (manager != nullptr && (manager->stateFlags & kManagerGroundPlane) != 0 && GetStageManager() == nullptr &&
        (attack.flags & kFlagNeverGrounds) == 0 && at.y <= 0.0f) {
        attack.flags |= kFlagGrounded;
        attack.contactPoint = at;
        attack.contactNormal = {0.0f, 1.0f, 0.0f, 0.0f};
    }
    if ((attack.flags & kFlagGrounded) != 0) attack.RequestEnd();
    attack.flags &= ~kFlagGrounded;
}

// Resolves the frame's hit list of one of `owner`'s live attacks and empties it.
void ResolveListedHits(CUnit& owner, CAttackInstance& attack, float step) {
    const std::uint8_t* launchRow = attack.row;
    if (launchRow != nullptr && (attack.flags & kFlagAddsOwner) != 0 &&
        (AttackRow(launchRow).KindFlags() & kKindSelfHit) != 0 && attack.externalHits == nullptr &&
        attack.hitCount < CAttackInstance::kHitListSize) {
        attack.hitUnits[attack.hitCount] = &owner;
        attack.hitParts[attack.hitCount] = 0;
        ++attack.hitCount;
    }
    // A grab takes the lowest class first.
    if (attack.hitRow != nullptr && (AttackRow(attack.hitRow).HitFlagsA() & kHitAGrab) != 0 &&
        (attack.flags & kFlagHasHit) == 0 && attack.externalHits == nullptr)
        attack.SortHitsByRank();
    CUnit** units = attack.hitUnits;
    std::int32_t count = std::min<std::int32_t>(attack.hitCount, CAttackInstance::kHitListSize);
    if (attack.externalHits != nullptr) {
        units = attack.externalHits->units;
        count = std::clamp<std::int32_t>(attack.hitCount, 0,
                                         static_cast<std::int32_t>(std::size(attack.externalHits->units)));
    }
    // A unit with both events of the frame written refuses the hit unless an area leash could still mark its
    // hit memory (ResolveHit); the attacker's leash is the same for the whole list.
    const CUnit* root = GetAttackParameterRoot(attack);
    const bool leashed = root != nullptr && LeashOfficer(attack, *root) != nullptr;
    for (std::int32_t i = 0; i < count; ++i) {
        CUnit* struck = units[i];
        if (struck == nullptr || struck->model.instance == nullptr) continue;
        if (struck->hitEventCount >= 2 && !leashed) continue;
        const std::int32_t part = attack.externalHits == nullptr ? attack.hitParts[i] : 0;
        if (CUnit::ResolveHit(struck, &attack, part) == 0) continue;
        if (owner.firstHitEnemy == nullptr && struck->status.side != owner.status.side)
            owner.firstHitEnemy = struck;
        owner.lastHitUnit = struck;
        CUnit* parameterRoot = GetAttackParameterRoot(attack);
        struck->lastParameterAttacker = parameterRoot;
        if (parameterRoot != nullptr && parameterRoot->IsPlayerControlled()) {
            struck->lastPlayerAttacker = parameterRoot;
            // A player's landed attack pops a burst on that player's screen.
            if (CBattleManager* battle = GetBattleManager())
                battle->ShowBurst(parameterRoot->identity.playerIndex, &attack);
        }
        if (launchRow == nullptr || (AttackRow(launchRow).KindFlags() & AttackRow::kKindPierces) == 0)
            attack.RequestEnd();
    }
    attack.hitCount = 0;
    if (attack.mapHitCount > 0) {
        CMapObjectTable::TakeAttackContacts(attack.mapHitCount, &attack, &attack.contactPoint.x,
                                            &attack.contactNormal.x);
        attack.mapHitCount = 0;
    }
    CGimmickEventManager* gimmicks = GetGimmickEventManager();
    if (attack.hitRow != nullptr && gimmicks != nullptr)
        gimmicks->MarkAttackUsed(AttackRow(attack.hitRow).U16(Layout::kIndex));
    LandOnGroundPlane(attack);
    // A locking row whose lock was lost ends.
    constexpr std::uint32_t kFlagLockCheck = 0x400000;
    constexpr std::uint32_t kLaunchNeedsLock = 0x2000000;
    if ((attack.flags & kFlagLockCheck) != 0) {
        if (launchRow != nullptr && AttackRow(launchRow).HasFlags(0, kLaunchNeedsLock) && attack.lockId == -1)
            attack.RequestEnd();
        attack.flags &= ~kFlagLockCheck;
    }
    attack.FollowEffects();
    attack.voice.Update(step, attack.owner);
}

// Steps of ApplyHitModifiers that depend on skills: the counter, health and distance bands, the element, the
// situational skills and those of a strong attack.
void ApplySkillModifiers(const CUnit& t, const CUnit& a, const std::uint8_t* hitRow, HitEvent& event,
                         std::int32_t& power, float& critical) {
    // Fewer tenths of health left, more strength.
    const auto healthBand = [](const CUnit& unit) {
        if (unit.status.maxHealth <= 0) return 0;
        const std::int32_t percent =
            static_cast<std::int32_t>(100LL * unit.status.health / unit.status.maxHealth);
        return percent <= 60 ? std::min(6, 7 - (percent + 9) / 10) : 0;
    };
    // The officer's kill count in bands of 500, at most 6: skill 30 for the attacking player, 31 against the
    // struck one.
    const auto killBand = [](const CUnit& unit) {
        const CUnitController* controller = unit.status.controller;
        const COfficer* officer = controller != nullptr ? controller->officer : nullptr;
        return officer != nullptr ? std::clamp(officer->unitKills / 500, 0, 6) : 0;
    };
    // The roster's first count of the unit's player, at most 6: skill 32 for the attacking player, 33
    // against the struck one.
    const auto rosterBand = [](const CUnit& unit) {
        const CBattleRoster* roster = GetBattleRoster();
        const std::int32_t player = unit.GetPlayerIndex();
        if (roster == nullptr || player < 0 || player >= static_cast<std::int32_t>(CBattleRoster::kPlayerCapacity))
            return 0;
        return std::clamp<std::int32_t>(roster->firstPlayerBytes[player], 0, 6);
    };
    // The band is counted only for a holder of the skill.
    const auto add = [&power, &critical](const CUnit& holder, std::int32_t skill, std::int32_t sign,
                                         const auto& band) {
        if (!holder.skills.Holds(skill)) return;
        const std::int32_t k = band(holder);
        power += sign * holder.skills.GetValueA(skill) * k;
        critical += static_cast<float>(sign * holder.skills.GetValueB(skill) * k);
    };
    if (a.IsPlayerControlled()) {
        add(a, 30, 1, killBand);
        add(a, 32, 1, rosterBand);
    }
    if (t.IsPlayerControlled()) {
        add(t, 31, -1, killBand);
        add(t, 33, -1, rosterBand);
    }
    add(a, 34, 1, healthBand);
    add(t, 35, -1, healthBand);
    const float dx = t.position.x - a.position.x;
    const float dz = t.position.z - a.position.z;
    const float distance = std::sqrt(dx * dx + dz * dz);
    if (a.skills.Holds(29) || (a.status.gaugeFull != 0 && a.skills.Holds(110)))
        event.sideBonus = distance > 3000.0f ? 3 : distance > 1500.0f ? 2 : distance > 500.0f ? 1 : 0;
    if (a.status.gaugeFull != 0 && (a.skills.Holds(106) || a.skills.Holds(107) || a.skills.Holds(108)))
        event.groupBonus = distance < 200.0f ? 3 : distance < 500.0f ? 2 : distance < 1000.0f ? 1 : 0;
    const std::uint8_t element = hitRow[62];
    if (element >= 1 && element <= 9 && event.skills.Holds(element - 1))
        critical += static_cast<float>(event.skills.GetValueB(element - 1));
    const CAttackInstance* x = event.attack;
    const std::uint32_t attackFlags = x != nullptr ? x->flags : 0;
    const struct {
        std::int32_t skill;
        bool applies;
    } situational[] = {
        {19, (attackFlags & 0x4000000) != 0},    {21, t.status.statusFlags.HasAny(0x40, 0)},
        {22, event.strongAttack != 0},           {23, (attackFlags & 0x40) != 0},
        {24, t.actionAttributes.HasAny(0x1, 0)}, {25, (t.ailmentFlags & 0x2) != 0},
        {26, (t.ailmentFlags & 0x4) != 0},       {27, t.status.statusFlags.HasAny(0, 0x80)},
        {28, (t.ailmentFlags & 0x4000) != 0},    {54, (t.ailmentFlags & 0x8) != 0},
        {56, (t.ailmentFlags & 0x100000) != 0},  {57, (t.ailmentFlags & 0x20001) != 0},
    };
    for (const auto& entry : situational)
        if (entry.applies && event.skills.Holds(entry.skill))
            critical += static_cast<float>(event.skills.GetValueB(entry.skill));
    const CSkillSet& skills = event.skills;
    if (event.sideBonus != 0 && skills.Holds(29))
        critical += static_cast<float>(event.sideBonus * skills.GetValueB(29));
    if (event.strongAttack != 0) {
        if (event.sideBonus != 0 && skills.Holds(110))
            critical += static_cast<float>(event.sideBonus * skills.GetValueB(110));
        const struct {
            std::int32_t skill;
            bool applies;
        } strong[] = {
            {101, true},
            {112, t.status.unitClass <= 1},
            {113, t.status.unitClass <= 2},
            {115, t.status.unitClass > 2},
            {114, (t.kindFlags & 0x1000000) != 0},
            {104, t.identity.typeFlags.HasAny(0x100000, 0)},
            {105, true},
            {111, true},
        };
        for (const auto& entry : strong)
            if (entry.applies && skills.Holds(entry.skill))
                critical += static_cast<float>(skills.GetValueB(entry.skill));
        // The near band counts the values of the three basic skills that pair with 106 to 108.
        for (std::int32_t i = 0; i < 3; ++i)
            if (event.groupBonus != 0 && skills.Holds(106 + i))
                critical += static_cast<float>(event.groupBonus * skills.GetValueB(6 + i));
        if (skills.Holds(109)) {
            const CUnit& counted =
                a.stateFlags.HasAny(0, CUnit::kState1Linked) && a.linkedUnit != nullptr ? *a.linkedUnit : a;
            event.abilityBonus = static_cast<std::uint8_t>(std::min(counted.status.gaugeKills / 20, 5));
            critical += static_cast<float>(event.abilityBonus * skills.GetValueB(9));
        }
    }
}

bool HoldsAnySkill(const CSkillSet& skills) {
    return (skills.skillMasks[0] | skills.skillMasks[1] | skills.skillMasks[2]) != 0;
}

// Where the hit came from and which way it pushes.
void SetEventGeometry(HitEvent& e, const CAttackInstance& x, const std::uint8_t* hitBytes, CUnit* o,
                      CUnit& u) {
    constexpr std::uint8_t kPushAlongTravel = 0x1;
    constexpr std::uint8_t kPushAlongFacing = 0x2;
    constexpr std::uint8_t kFromBase = 0x4;
    e.hitDirection = x.direction;
    e.attackPosition = x.Position();
    e.attackerBase = u.basePosition;
    e.attackerFacing = u.facing;
    const std::uint8_t hitDirections = hitBytes[Layout::kDirectionFlags];
    if (x.row == nullptr) {
        if ((hitDirections & kPushAlongFacing) != 0) {
            e.pushVector = u.facing;
            e.eventFlags |= HitEvent::kPush;
        } else if ((hitDirections & kPushAlongTravel) != 0) {
            e.pushVector = x.direction;
            e.eventFlags |= HitEvent::kPush;
        }
        e.sourcePoint = (hitDirections & kFromBase) != 0 ? u.basePosition : u.position;
        if (x.lastStruck == nullptr && o != nullptr) o->hitStopTime = 0.0f;
        return;
    }
    const AttackRow w(x.row);
    const float level = std::sqrt(x.direction.x * x.direction.x + x.direction.z * x.direction.z);
    if (level > kEpsilon) e.attackerFacing = {x.direction.x / level, 0.0f, x.direction.z / level, 0.0f};
    const std::uint8_t rowDirections = x.row[Layout::kDirectionFlags];
    if ((hitDirections & kPushAlongFacing) != 0) {
        e.pushVector = o != nullptr ? o->facing : u.facing;
        e.eventFlags |= HitEvent::kPush;
    } else if ((rowDirections & kPushAlongTravel) != 0) {
        zuno::S_VECTOR4 push = {};
        if (w.Float(Layout::kSpeed) != 0.0f) {
            push = x.direction;
        } else if ((x.flags & kFlagHeld) != 0 && o != nullptr) {
            push = o->heldAttackPush;
        } else if ((w.KindFlags() & AttackRow::kKindStill) != 0) {
            const zuno::S_VECTOR4 at = x.Position();
            push = {at.x - x.previousPosition.x, at.y - x.previousPosition.y, at.z - x.previousPosition.z,
                    0.0f};
        }
        e.pushVector = push;
        if (std::sqrt(push.x * push.x + push.y * push.y + push.z * push.z) >= kEpsilon)
            e.eventFlags |= HitEvent::kPush;
    }
    e.sourcePoint = (rowDirections & kFromBase) != 0 ? u.basePosition : u.position;
}

// The point a push or a pull aims at: 250 units ahead of the owner (its summoner's, for a linked owner), or
// the attacker's aim offset turned into its facing for a knock-back.
void SetAimPoint(HitEvent& e, const AttackRow& h, CUnit* o, CUnit& u) {
    constexpr std::uint8_t kPullAhead = 0x8;
    constexpr float kPullDistance = 250.0f;
    if (o == nullptr || !o->IsActive() || o->model.instance == nullptr) return;
    if ((h.Bytes()[Layout::kDirectionFlags] & kPullAhead) != 0) {
        const CUnit* from = o;
        if ((o->kindFlags & CUnit::kKindLinked) != 0 && o->summoner != nullptr && o->summoner->IsActive())
            from = o->summoner;
        e.aimPoint = {from->position.x + from->facing.x * kPullDistance, from->position.y + from->facing.y * kPullDistance,
                      from->position.z + from->facing.z * kPullDistance, from->position.w};
        return;
    }
    if (h.Float(Layout::kKnockBack) == 0.0f || !u.IsActive() || u.model.instance == nullptr) return;
    // The offset is (right, up, forward) in the unit's level frame.
    const zuno::S_VECTOR4& f = u.facing;
    const zuno::S_VECTOR4 offset = {u.aimOffset.x * u.identity.scale, u.aimOffset.y * u.identity.scale,
                                    u.aimOffset.z * u.identity.scale, 0.0f};
    e.aimPoint = {e.attackerBase.x + offset.x * f.z + offset.z * f.x, e.attackerBase.y + offset.y,
                  e.attackerBase.z - offset.x * f.x + offset.z * f.z, e.attackerBase.w};
}

// A linked unit's strike carries the skills of the pair: the basic ones of one side and the extended ones
// of the other.
void TakeLinkedAttacker(HitEvent& e, const CAttackInstance& x, CUnit& p, CUnit* o) {
    constexpr std::uint32_t kPairSharesSkills = 0x400;
    const auto takeActions = [&e](const CUnit& from) {
        e.attackerActions = from.actionTable;
        e.attackerActionCount = from.actionTableCount;
        e.attackerMotionData = from.motionData;
        e.attackerMotionId = from.motionId;
    };
    CUnit* l = x.linkedUnit;
    CUnit* pairOwner = l != nullptr ? l->GetLinkOwner() : nullptr;
    if (pairOwner != nullptr && (pairOwner->pairFlags & kPairSharesSkills) != 0) {
        e.strongAttack = pairOwner->status.gaugeFull;
        const CUnit& basic = x.row == nullptr && p.linkedUnit != nullptr ? *p.linkedUnit : p;
        e.skills = CSkillSet{};
        e.skills.MergeBasic(basic.skills);
        e.skills.MergeExtended(pairOwner->skills);
        e.skills.CopyLevels(p.skills);
        takeActions(*l);
        return;
    }
    if (p.stateFlags.HasAny(0, CUnit::kState1Linked) && p.linkedUnit != nullptr) {
        e.skills = CSkillSet{};
        e.skills.MergeBasic(p.linkedUnit->skills);
        e.skills.MergeExtended(p.skills);
        e.skills.CopyLevels(p.skills);
        e.eventFlags |= HitEvent::kLinkedSkills;
    }
    if (o != nullptr && (o->kindFlags & CUnit::kKindLinked) != 0) takeActions(*o);
}

}  // namespace

void CUnit::ResolveAttackHits(float step) {
    RecordSeamCall("CUnit::ResolveAttackHits");
    for (CAttackInstance *attack = attackListFirst, *newer = nullptr; attack != nullptr; attack = newer) {
        newer = attack->newerLink;
        const bool cancellable =
            attack->row != nullptr && AttackRow(attack->row).HasFlags(0, kLaunchCancellable);
        const bool interrupted = requestFlags.HasAny(kRequestCancelAttacks, kRequest1Interrupt);
        if (cancellable && interrupted) {
            if ((attack->flags & kFlagImmuneOnce) != 0) {
                attack->flags &= ~kFlagImmuneOnce;
            } else if (!attack->IsEnding()) {
                attack->RequestEnd();
            }
        }
        requestFlags.words[1] &= ~kRequest1Interrupt;
        if (attack->IsEnding() && !attack->KeepsFollowing(step)) {
            TakeOffList(*this, *attack);
            if (attack->row != nullptr)
                attack->End(this, attack->row);
            else
                FinishBodyVolume(*attack);
        } else if ((attack->flags & CAttackInstance::kFlagWaitBeforeHits) != 0) {
            attack->flags &= ~CAttackInstance::kFlagWaitBeforeHits;
            attack->elapsed -= kWaitSeconds;
        } else {
            ResolveListedHits(*this, *attack, step);
        }
        if (attackListLast != nullptr) attackListLast->newerLink = nullptr;
    }
}

int CUnit::ResolveHit(CUnit* target, CAttackInstance* attack, std::int32_t part) {
    CUnit& t = *target;
    CAttackInstance& x = *attack;
    const std::uint8_t* hitBytes = (x.flags & kFlagHeld) != 0 && x.heldRow != nullptr ? x.heldRow : x.hitRow;
    if (hitBytes == nullptr) return 0;
    CUnit* p = GetAttackParameterRoot(x);
    // A unit whose two events of the frame are written refuses every further hit; only the area leash would
    // still leave a mark in its hit memory, so the tests before it are skipped when no leash binds the
    // attacker. Most listed hits of a crowded frame end here.
    if (t.hitEventCount >= 2 && (p == nullptr || LeashOfficer(x, *p) == nullptr)) return 0;
    if (IsRemotePlayerCharacter(*target)) return 0;
    const AttackRow h(hitBytes);
    CUnit* o = x.owner;

    if (t.IsPlayerControlled() && t.IsDefeated()) return 0;
    if (t.identity.typeFlags.HasAny(0x400, 0) || (t.kindFlags & kKindLinked) != 0) return 0;
    if (t.stateFlags.HasAny(0, kState1Parked | 0x200040)) return 0;

    bool forced = false;
    if (t.stateFlags.HasAny(0x80000000u, 0) || (t.status.statusFlags.HasAny(0x8000, 0) && IsPlayerOwner(o))) {
        if (h.U16(Layout::kIndex) != kForcedRowIndex) return 0;
        forced = true;
    }
    const bool free = p != nullptr && p->identity.typeFlags.HasAny(0x8000, 0) &&
                      (h.HitFlagsB() & kHitBFree) != 0 && h.U16(Layout::kPower) == 0;
    if (!forced && !free) {
        if (p == nullptr || !p->IsActive()) return 0;
        if (IsRefused(t, x, h, p) || !IsAccepted(t, h)) return 0;
    }
    if (p == nullptr) return 0;

    // Recoil: an attack of a bouncing type on a hard target.
    bool recoil = false;
    const CUnit* typeSource = o != nullptr ? o : x.linkedUnit;
    if (!forced && typeSource != nullptr && typeSource->identity.typeFlags.HasAny(0x1000, 0) &&
        t.identity.typeFlags.HasAny(0x100, 0)) {
        if (x.row != nullptr) return 0;
        recoil = true;
    }

    const std::uint8_t n = t.hitEventCount;
    if (n >= 2) return 0;
    if (n == 1 && x.row == nullptr && t.hitEvents[0].attacker != nullptr &&
        t.hitEvents[0].attacker->identity.key == p->identity.key)
        return 0;

    const bool grab = (h.HitFlagsA() & kHitAGrab) != 0;
    if (grab) {
        if (t.heldBy != nullptr || (o != nullptr && o->holding != nullptr) ||
            (t.kindFlags & kKindPartRatios) != 0 || (t.ailmentFlags & 0x2000E) != 0)
            return 0;
        if ((x.flags & kFlagHasHit) != 0 || (t.kindFlags & kKindExtra) != 0) return 0;
        if ((t.ailmentFlags & 0x300) != 0 && o != nullptr && o->status.gaugeFull == 0 &&
            (x.flags & 0x40) == 0 && !o->skills.Holds(47))
            return 0;
        if (o != nullptr && !(t.actionAttributes.HasAny(0, 0x10000000) && (h.HitFlagsB() & 0x40000) == 0))
            GrabUnit(&t, o);
    }
    bool evaded = false;
    if (!grab && t.status.evadeChance != 0 && !t.actionAttributes.HasAny(0x1, 0) &&
        !t.stateFlags.HasAny(0x1, 0) && !t.IsDefeated())
        evaded =
            static_cast<std::uint32_t>(t.randomB) % 1000u < static_cast<std::uint32_t>(t.status.evadeChance);

    HitEvent& e = t.hitEvents[n];
    t.hitEventCount = static_cast<std::uint8_t>(n + 1);
    CountBattleEvent(&BattleFrameRecord::hits);
    e = HitEvent{};
    e.hitFlags = x.flags;
    e.attack = &x;
    e.row = hitBytes;
    e.attacker = p;
    e.attackerActions = p->actionTable;
    e.attackerActionCount = p->actionTableCount;
    e.attackerMotionData = p->motionData;
    e.attackerMotionId = p->motionId;
    e.attackerClass = p->status.unitClass;
    e.attackerPlayer = static_cast<std::uint8_t>(p->GetPlayerIndex());
    e.strongAttack = p->status.gaugeFull;
    const CUnit* scaleSource =
        p->stateFlags.HasAny(0, kState1Linked) && p->linkedUnit != nullptr ? p->linkedUnit : p;
    e.attackerAttackScale = scaleSource->status.statScales[0];
    e.attackerAttack = p->status.stats[0];
    e.officerIndex = HitEvent::kNoOfficerIndex;
    if (p->status.controller != nullptr && p->status.controller->officer != nullptr)
        e.officerIndex = static_cast<std::int32_t>(p->status.controller->officer->ownIndex);
    e.hitEffectId = static_cast<std::uint16_t>(x.hitEffect);
    e.rowIndex = HitEvent::kNoRowIndex;
    e.hitPosition = x.contactPoint;
    e.knockbackScale = o != nullptr ? std::max(o->motionSpeed - 1.0f, 0.0f) * 0.2f : 0.0f;
    e.skills = p->skills;
    CUnit* officerUnit = p->GetLinkOwner()->ResolveLinkedUnit();
    if (officerUnit != nullptr && officerUnit->status.controller != nullptr)
        e.officer = officerUnit->status.controller->officer;
    e.attackId = x.attackId;
    e.attackerTeam = x.side;
    e.powerPercent = 100;
    e.partIndex = static_cast<std::uint8_t>(part);
    e.hitAilments = GetAttackAilments(x);
    if (e.attackerPlayer >= 2) {
        if (t.status.statusFlags.HasAny(0x200, 0)) {
            e.minHealthLeft = t.status.maxHealth / 2;
        } else if (t.status.healthPhaseCount != 0 && t.status.healthPhase == t.status.healthPhaseCount &&
                   t.status.healthPhaseCount <= std::size(t.status.healthPhaseThresholds)) {
            e.minHealthLeft = t.status.healthPhaseThresholds[t.status.healthPhaseCount - 1];
        }
    }
    if (p->status.statusFlags.HasAny(0, 0x40)) e.eventFlags |= 0x8000;
    if (recoil) {
        e.eventFlags |= HitEvent::kSoftHit;
        t.attackEvents |= 0x1;
        if (o != nullptr) RecoilAttacker(o);
    }

    TakeLinkedAttacker(e, x, *p, o);
    ApplyHitModifiers(&t, e, p, hitBytes);
    ComputeBonusLevel(&t, e, hitBytes);
    if ((x.flags & kFlagOfficerAttack) != 0) ApplyOfficerAttackBonus(&t, e, x);

    CUnit* u = o != nullptr ? o->GetLinkOwner() : p;
    SetEventGeometry(e, x, hitBytes, o, *u);

    if ((x.flags & kFlagHasHit) == 0) e.eventFlags |= HitEvent::kFirstHit;
    if (x.rehitTimerA <= 0.0f && x.rehitTimerB <= 0.0f) e.eventFlags |= HitEvent::kTimersRun;
    if ((p->ailmentFlags & 0x800) != 0) e.eventFlags |= 0x2000;
    if (p->kind3Attack != nullptr) e.eventFlags |= 0x20000;
    if (o != nullptr && o->actionAttributes.HasAny(0x1, 0)) e.eventFlags |= 0x100;
    // A hold-breaking blow makes its holding attacker let go of the held unit's hold bit.
    constexpr std::uint32_t kHitALetsGo = 0x200000;
    if (o != nullptr && o->stateFlags.HasAny(CUnit::kStateHolding, 0) && o->holding != nullptr &&
        (h.HitFlagsA() & kHitALetsGo) != 0)
        o->holding->stateFlags.words[0] &= ~CUnit::kStateHeld;
    if (x.row != nullptr) {
        const AttackRow w(x.row);
        e.rowIndex = w.U16(Layout::kIndex);
        static constexpr std::uint32_t kKindToEvent[][2] = {
            {0x2000, 0x20}, {0x8000, 0x40}, {0x800, 0x200}, {0x80, 0x400}, {0x100000, 0x800}};
        for (const auto& pair : kKindToEvent)
            if ((w.KindFlags() & pair[0]) != 0) e.eventFlags |= pair[1];
        if (e.rowIndex == 56) e.eventFlags |= 0x10000;
        if (e.rowIndex == 117 && t.identity.typeFlags.HasAny(0x20, 0) && t.identity.powerLevel < 3 &&
            t.status.healthPhaseCount != 0 && t.status.healthPhase == 2)
            e.eventFlags |= 0x80000;
        if (t.identity.typeFlags.HasAny(0x20000000, 0) && (x.flags & CAttackInstance::kFlagReflected) != 0)
            e.eventFlags |= 0x200000;
        // Only an officer's world attack carries an officer attack value; a unit's own launch of the same
        // rows keeps its own.
        if ((e.rowIndex == 93 || e.rowIndex == 94) && (x.flags & kFlagOfficerAttack) != 0) {
            e.attackerAttackScale = static_cast<std::uint16_t>(x.officerAttack);
            e.officer = static_cast<COfficer*>(x.linkedObject);
        }
        if ((x.flags & kFlagHeld) != 0) e.powerOverride = x.heldRow;
    }
    if (o != nullptr && o->status.statusFlags.HasAny(0, kStatus1Priority)) e.eventFlags |= 0x400000;

    SetAimPoint(e, h, o, *u);
    if (!recoil && !t.IsSpecialPhaseHit(e) && (h.HitFlagsA() & 0x2000) == 0 &&
        !(o != nullptr && o->status.statusFlags.HasAny(0, 0x1000000))) {
        const float interval = h.Float(Layout::kRehitInterval);
        if ((h.HitFlagsA() & kHitASecondTimer) != 0 && x.rehitTimerB <= 0.0f) {
            p->SetPadFeedback(4, 100, 12);
            p->rumbleKind = 6;
            x.SetRehitTimerB(interval);
        } else if (x.rehitTimerA <= 0.0f) {
            p->SetPadFeedback(3, 8, 2);
            x.SetRehitTimerA(interval);
        }
        if ((h.HitFlagsA() & kHitASecondTimer) != 0 && t.IsPlayerControlled()) t.SetPadFeedback(4, 100, 12);
        x.flags |= kFlagHasHit;
    }
    if (e.officer != nullptr) {
        const CUnit* officerBody = e.officer->GetUnit();
        if (officerBody != nullptr && officerBody->skills.Holds(58)) e.eventFlags |= 0x800000;
    }
    if (e.powerPercent > 10000) e.powerPercent = 0;
    return evaded ? 0 : 1;
}

void CUnit::ApplyHitModifiers(const CUnit* target, HitEvent& event, const CUnit* attacker,
                              const std::uint8_t* hitRow) {
    const CUnit& t = *target;
    const CUnit& a = *attacker;
    const AttackRow h(hitRow);
    std::int32_t power = event.powerPercent;
    float critical = event.criticalChance;
    if (t.IsPlayerControlled())
        power += LevelScaling(a);
    else if (a.IsPlayerControlled())
        power += LevelScaling(t);
    if (a.identity.typeFlags.HasAny(0x8, 0) && a.status.gaugeFull == 0) {
        const float ratio = a.breakMax != 0 ? static_cast<float>(a.chargeValue) / a.breakMax : 1.0f;
        power += a.chargeValue == 0 ? -50 : ratio < 0.33f ? -20 : ratio < 0.66f ? 0 : ratio < 1.0f ? 50 : 100;
    }
    if ((h.HitFlagsB() & kHitBByHealth) != 0 && a.status.maxHealth > 0) {
        static constexpr std::int32_t kByTenths[] = {-50, -50, -25, 0, 25, 50, 75, 100, 125, 150, 200};
        const auto k = static_cast<std::int32_t>(10.0f * static_cast<float>(a.status.health) /
                                                 static_cast<float>(a.status.maxHealth));
        power += kByTenths[std::clamp(k, 0, 10)];
    }
    // Without a skill on either side or in the event nothing below changes.
    if (HoldsAnySkill(a.skills) || HoldsAnySkill(t.skills) || HoldsAnySkill(event.skills))
        ApplySkillModifiers(t, a, hitRow, event, power, critical);
    if ((t.ailmentFlags & 0x8) != 0 && (h.HitFlagsB() & kHitBCritOnAilment8) != 0) critical = 110.0f;
    event.powerPercent = static_cast<std::uint16_t>(power);
    event.criticalChance = critical;
}

void CUnit::ComputeBonusLevel(const CUnit* target, HitEvent& event, const std::uint8_t* hitRow) {
    const AttackRow h(hitRow);
    struct ElementPair {
        std::uint32_t flagsA, flagsB;    // the row's element bit
        std::uint32_t resist0, resist1;  // the target's type flags
        std::uint32_t weak0, weak1;
    };
    static constexpr ElementPair kPairs[] = {
        {0, 0x10, 0x20000, 0, 0, 0x2},      {0x20000000, 0, 0x40000000, 0, 0, 0x4},
        {0, 0x400, 0x80000000u, 0, 0, 0x8}, {0x40000000, 0, 0, 0x1, 0, 0x10},
        {0, 0x2000, 0, 0, 0x100000, 0},
    };
    std::int32_t level = 0;
    const CFlagSet64& type = target->identity.typeFlags;
    for (const ElementPair& pair : kPairs) {
        if ((h.HitFlagsA() & pair.flagsA) == 0 && (h.HitFlagsB() & pair.flagsB) == 0) continue;
        if (type.HasAny(pair.resist0, pair.resist1)) --level;
        if (type.HasAny(pair.weak0, pair.weak1) && !target->skills.Holds(51)) ++level;
    }
    event.bonusLevel = static_cast<std::int8_t>(level);
}

void CUnit::ApplyOfficerAttackBonus(const CUnit* target, HitEvent& event, const CAttackInstance& attack) {
    event.attackerAttackScale = static_cast<std::uint16_t>(attack.officerAttack);
    event.officer = static_cast<COfficer*>(attack.linkedObject);
    if (target->IsPlayerControlled())
        event.powerPercent = static_cast<std::uint16_t>(event.powerPercent + attack.officerPercent - 100);
}

void CUnit::RememberHit(CUnit* target, float interval, std::int32_t attackId) {
    if (std::fabs(interval) < kEpsilon) return;
    target->hitMemoryIndex =
        static_cast<std::uint8_t>((target->hitMemoryIndex + 1) % std::size(target->hitMemory));
    target->hitMemory[target->hitMemoryIndex] = {attackId, interval};
}

void CUnit::RecoilAttacker(CUnit* unit) {
    if (!unit->identity.typeFlags.HasAny(0x1, 0)) return;
    unit->requestedAction = unit->actionAttributes.HasAny(0x1, 0) ? 1030 : 121;
    unit->requestFlags.words[0] |= kRequestAction;
}

bool CUnit::IsInLaunchReaction(const CUnit* unit) {
    switch (unit->currentAction) {
        case 7:
        case 8:
        case 27:
        case 28:
        case 131:
            return true;
        default:
            return false;
    }
}

void CUnit::GrabUnit(CUnit* target, CUnit* grabber) {
    grabber->stateFlags.words[0] |= kStateHolding;
    target->stateFlags.words[0] |= kStateHeld;
    SUnitGauge& guard = target->status.gauge1;
    guard.value = std::min<std::int16_t>(guard.maximum, 0);
    guard.smoothed = static_cast<float>(guard.value);
    target->heldBy = grabber;
    grabber->holding = target;
    target->holdBone = kGrabBone;
    grabber->requestFlags.words[0] |= kRequestGrabbed;
}

void CUnit::ReleaseHold(CUnit* unit) {
    if (unit->heldBy != nullptr) unit->heldBy->holding = nullptr;
    unit->heldBy = nullptr;
    unit->holdBone = 0;
    unit->stateFlags.words[0] &= ~kStateHeld;
}
