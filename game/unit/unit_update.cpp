// The unit's own frame in the battle manager's unit pass: the recovery of restored units, the requests and
// one-shots the last frame left, the officer-group and credit rules, tracking and the small bookkeeping.
// Everything here runs on the main thread, unit after unit: the two random draws of each unit are taken in
// unit order, so that one seed and one unit order give one sequence.
#include "game/unit/unit.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "app/application.h"
#include "game/battle/battle_hud_service.h"
#include "game/battle/battle_manager.h"
#include "game/battle/battle_mission.h"
#include "game/camera/camera_director.h"
#include "game/data/progress_record.h"
#include "game/render/post_effect_controller.h"
#include "game/roster/officer.h"
#include "game/roster/unit_controller.h"
#include "game/sound/se_manager.h"
#include "game/unit/attack_instance.h"
#include "game/unit/called_units.h"
#include "game/unit/unit_manager.h"
#include "online/online_session.h"

namespace {

constexpr std::int32_t kRandomSpan = 65535;
// Bank 0 sounds: a part display one-shot ends; the ailments' start sounds in the order of kAilmentSounds.
constexpr std::int32_t kSoundBank = 0;
constexpr std::int32_t kSoundHideA = 69;
constexpr std::int32_t kSoundHideB = 70;
constexpr std::int32_t kFirstAilmentSound = 59;
constexpr std::uint32_t kAilmentSounds[] = {0x1, 0x2, 0x4, 0x10, 0x20, 0x40, 0x80, 0x4000, 0x1000, 0x2000};
// Part display bits the one-shots set and clear.
// actionAttributes: 8 (a player's defeat cinematic), 26 (mirrored by linked units), 41 (links released on
// request).
constexpr std::uint32_t kAttr8Word0 = 0x100;
constexpr std::uint32_t kAttr26Word0 = 0x4000000;
constexpr std::uint32_t kAttr41Word1 = 0x200;
// General row flag: an officer of kind 5 shows one grade higher.
constexpr std::uint8_t kGeneralGradeUp = 0x8;
constexpr std::uint8_t kOfficerKindGradeUp = 5;
// Kinds that are never orphans.
constexpr std::uint32_t kNeverOrphan = CUnit::kKindExtra | CUnit::kKindManagerScripted |
                                       CUnit::kKindVoicesAllowed | CUnit::kKindLinked | CUnit::kKindScripted;
// The follow point goes when its linked unit is this far away (horizontally).
constexpr float kFollowRange = 8000.0f;
// Progress flag word: two players share the battle, and looks are left as they are.
constexpr std::uint32_t kProgressTwoPlayers = 0x8000;
// Revival: the partner must stand within 500 (squared).
constexpr float kRevivalRangeSquared = 250000.0f;
// The controller asks for a revival (kStateRetreatMirror) until it is granted (kStateMirror10000000).
constexpr std::uint32_t kControllerRevivalAsked = CUnitController::kStateRetreatMirror;
constexpr std::uint32_t kControllerRevivalGranted = CUnitController::kStateMirror10000000;
// Drop kinds by unit class 0..5.
constexpr std::int32_t kDropKinds[] = {2, 2, 1, 0, 0, 0};
constexpr float kDropJitter = 25.0f;
constexpr std::int32_t kLinkTypeReleased = 1;
// The most units a trim sorts.
constexpr std::int32_t kMaxTrimmed = 400;

std::int32_t DrawRandom() {
    return static_cast<std::int32_t>((StepRandom() >> 16) % kRandomSpan);
}

void PlaySoundAt(const CUnit& unit, std::int32_t id) {
    GetSeManager().PlaySeAt(kSoundBank, id, &unit.position.x, 1);
}

void AddSaturated(std::uint16_t& counter) {
    if (counter < CUnit::kCounterLimit) ++counter;
}

bool IsLinkedUnit(const CUnit* unit) {
    return unit != nullptr && (unit->kindFlags & CUnit::kKindLinked) != 0;
}

COfficer* GetOfficer(const CUnit& unit) {
    return unit.status.controller != nullptr ? unit.status.controller->officer : nullptr;
}

// Orphans are judged offline, and online only by the host.
bool JudgesOrphans() {
    if (!IsOnlinePlay()) return true;
    const CProgressRecord* record = GetProgressRecord();
    return record == nullptr || record->RunWord(kRunLocalPlayer) == 0;
}

// The facing turned by the root motion's rotation (a quaternion x, y, z, w at the record's start), level and
// of unit length; the facing itself without a rotation or when the turned one is too short.
zuno::S_VECTOR4 GetModelFacing(const zuno::S_VECTOR4& facing, const float* rotation) {
    if (rotation == nullptr || (rotation[0] == 0.0f && rotation[1] == 0.0f && rotation[2] == 0.0f &&
                                rotation[3] == 0.0f)) {
        return facing;
    }
    const float qx = rotation[0], qy = rotation[1], qz = rotation[2], qw = rotation[3];
    // v + 2w (q x v) + 2 q x (q x v)
    const float cx = qy * facing.z - qz * facing.y;
    const float cy = qz * facing.x - qx * facing.z;
    const float cz = qx * facing.y - qy * facing.x;
    const float x = facing.x + 2.0f * (qw * cx + qy * cz - qz * cy);
    const float z = facing.z + 2.0f * (qw * cz + qx * cy - qy * cx);
    const float length = std::sqrt(x * x + z * z);
    if (length < 1.1920929e-5f) return facing;
    return {x / length, 0.0f, z / length, facing.w};
}

}  // namespace

void CUnit::PreUpdate() {
    if ((restoreByte & 1) != 0) {
        if (status.statusFlags.HasAny(kStatusOfficerDefeat, 0)) {
            status.statusFlags.words[0] &= ~kStatusOfficerDefeat;
            const CUnitController* controller = status.controller;
            if (controller != nullptr && controller->health > 0) status.SetHealth(controller->health);
        }
        restoreByte &= static_cast<std::uint8_t>(~1u);
    }
    if (status.statusFlags.HasAny(kStatusOfficerDefeat, 0)) {
        status.statusFlags.words[0] = (status.statusFlags.words[0] & ~kStatusOfficerDefeat) | kStatusOwnDefeat;
        frameTime = 0.0f;
        requestFlags.words[1] |= kRequest1Deferred;
    }
}

namespace {

// The linked units of both link tables go (those of table A unless they outlive their owner); a unit asks
// for the removal only of the units it owns. Nothing when the character keeps its links.
void RemoveLinkedUnits(CUnit& unit) {
    if (unit.HasCharacterFlag(CUnit::kCharacterKeepsLinks)) return;
    for (CUnit** slots : {unit.summonSlotsA, unit.summonSlotsB}) {
        const bool tableA = slots == unit.summonSlotsA;
        for (std::int32_t i = 0; i < 8; ++i) {
            CUnit* linked = slots[i];
            if (!IsLinkedUnit(linked) || (tableA && (linked->kindFlags & CUnit::kKindSurvivesOwner) != 0)) continue;
            if (linked->summoner == &unit) linked->RequestRemove(1);
            slots[i] = nullptr;
        }
    }
}

}  // namespace

void CUnit::Update() {
    const COfficer* officer = GetOfficer(*this);
    if (officer != nullptr && officer->holdReleaseValue >= 0.0f) {
        requestFlags.words[1] &= ~kRequest1Transform;
        if (transformDepth > 0) requestFlags.words[1] |= kRequest1TransformBack;
        RemoveLinkedUnits(*this);
        ClearAilments(false);
        requestedAction = kNoActionId;
        status.gauge2.value = status.gauge2.maximum;
        status.gauge3.value = status.gauge3.maximum;
        std::fill(std::begin(reactionTimers), std::end(reactionTimers), 0u);
        if (CBattleManager* battle = GetBattleManager()) battle->ClearFocus(GetPlayerIndex());
    }
    if (requestFlags.HasAny(0, kRequest1Transform | kRequest1TransformBack)) Transform();
    ProcessRequests();
    boneMatrices = model.CurrentBoneMatrices();
    modelFacing = GetModelFacing(facing, static_cast<const float*>(rootMotion));
    RefreshAttackContext();
    ProcessReceivedHits();
    UpdateAttacks();
    UpdateTrackState();
    // A player's unit looks ahead again every frame; another keeps looking at its controller's target.
    const CProgressRecord* record = GetProgressRecord();
    if (record == nullptr || (record->FlagWord() & kProgressTwoPlayers) == 0) {
        if (IsPlayerControlled() || LookAtControllerTarget() == 0) ResetLookAt();
    }
    UpdateVisibleParts();
}

void CUnit::StartCameraPreset() {
    CBattleManager* battle = GetBattleManager();
    CCameraDirector* director = battle != nullptr ? battle->cameraDirector : nullptr;
    const std::int32_t key = identity.key;
    if (director == nullptr || key < 0 || key >= director->setCount || !battle->HasCameraSet(key) ||
        cameraPreset >= 6) {
        return;
    }
    director->StartPreset(key, cameraPreset, cameraDuration, cameraValue, nullptr, 64);
    cameraPreset = 6;
}

void CUnit::RefreshAttackParameterUnits() {
    for (CAttackInstance* attack = attackListFirst; attack != nullptr; attack = attack->next)
        attack->SetParameterUnit(this);
}

void CUnit::SpawnDrops(CUnit* killer, std::int32_t count) {
    if (stateFlags.HasAny(0, kState1DropsSpawned)) return;
    const std::uint8_t unitClass = status.unitClass;
    const std::int32_t kind = unitClass < std::size(kDropKinds) ? kDropKinds[unitClass] : 0;
    CUnitManager* manager = GetUnitManager();
    for (std::int32_t i = 0; i < count; ++i) {
        zuno::S_VECTOR4 offset = {};
        if (i > 0) {
            float* axes[3] = {&offset.x, &offset.y, &offset.z};
            for (float* axis : axes)
                *axis = static_cast<float>(DrawRandom()) * (2.0f * kDropJitter) / 65536.0f - kDropJitter;
        }
        if (manager != nullptr) manager->QueueDrop(killer, position, offset, kind);
    }
    stateFlags.words[1] |= kState1DropsSpawned;
}

void CUnit::UpdateTrackState() {
    const std::uint32_t changed = ailmentFlags ^ ailmentFlagsPrev;
    if (changed != 0) {
        const std::uint32_t started = changed & ailmentFlags;
        if ((changed & kAilmentTracking) != 0 && trackedUnit != nullptr) {
            if ((started & kAilmentTracking) != 0) {
                ++trackedUnit->trackerCount;
            } else {
                if (trackedUnit->trackerCount > 0) --trackedUnit->trackerCount;
                trackedUnit = nullptr;
            }
        }
        for (std::size_t i = 0; i < std::size(kAilmentSounds); ++i) {
            if ((started & kAilmentSounds[i]) != 0)
                PlaySoundAt(*this, kFirstAilmentSound + static_cast<std::int32_t>(i));
        }
        ailmentFlagsPrev = ailmentFlags;
    }
    if (status.statusFlags.HasAny(0, kStatus1Held) && trackedUnit != nullptr &&
        (trackedUnit->pairFlags & 0x400) != 0) {
        trackedUnit = trackedUnit->linkedUnit != nullptr ? trackedUnit->linkedUnit : trackedUnit;
    }
}

void CUnit::TrimTrackers() {
    if (trackerCount <= kMaxTrackers) return;
    const CUnitManager* manager = GetUnitManager();
    if (manager == nullptr) return;
    CUnit* trackers[kMaxTrimmed];
    std::int32_t count = 0;
    for (CUnit* unit = manager->pool.activeHead; unit != nullptr && count < kMaxTrimmed; unit = unit->poolNext) {
        if (unit->IsActive() && unit->trackedUnit == this && (unit->ailmentFlags & kAilmentTracking) != 0)
            trackers[count++] = unit;
    }
    // Those with the least tracking time left lose it first; equal timers keep the list's order.
    std::stable_sort(trackers, trackers + count, [](const CUnit* a, const CUnit* b) {
        return a->ailmentTimers[kTrackingTimer] < b->ailmentTimers[kTrackingTimer];
    });
    trackerCount = static_cast<std::uint8_t>(std::min(count, 255));
    for (std::int32_t i = 0; i < count - kMaxTrackers; ++i) {
        trackers[i]->ailmentTimers[kTrackingTimer] = 0.0f;
        trackers[i]->ailmentFlags &= ~kAilmentTracking;
    }
}

namespace {

// The one-shots in the order they are consumed; each bit is cleared once its step ran.
void ConsumeOneShots(CUnit& unit) {
    std::uint32_t& bits = unit.oneShotFlags;
    const auto take = [&bits](std::uint32_t bit) {
        const bool set = (bits & bit) != 0;
        bits &= ~bit;
        return set;
    };
    if (take(CUnit::kOneShotShowA)) unit.model.SetPartDisplayBit(CUnitModel::kPartBit2, true);
    if (take(CUnit::kOneShotShowB)) unit.SetPartBit4AndEventPatterns();
    take(0x10);
    if (take(CUnit::kOneShotShowC)) unit.model.SetPartDisplayBit(CUnitModel::kPartBit8, true);
    if (take(CUnit::kOneShotRefreshA)) unit.RefreshAttackParameterUnits();
    if (take(CUnit::kOneShotHideA)) {
        unit.ClearPartBit2();
        PlaySoundAt(unit, kSoundHideA);
    }
    if (take(CUnit::kOneShotHideB)) {
        unit.ClearPartBit4AndEventPatterns();
        PlaySoundAt(unit, kSoundHideB);
    }
    take(0x20);
    if (take(CUnit::kOneShotHideC)) unit.ClearPartBit8();
    if (take(CUnit::kOneShotRefreshB)) unit.RefreshAttackParameterUnits();
}

// The newest live unit of the partner's link table A, when it shares the partner's group row.
CUnit* GetNewestSummon(const CUnit& partner) {
    for (std::int32_t i = 7; i >= 0; --i) {
        CUnit* summoned = partner.summonSlotsA[i];
        if (summoned != nullptr && summoned->IsActive())
            return summoned->identity.groupRow == partner.identity.groupRow ? summoned : nullptr;
    }
    return nullptr;
}

void ReleaseType1Links(CUnit& unit) {
    for (CUnit*& linked : unit.summonSlotsB) {
        if (linked != nullptr && linked->linkType == kLinkTypeReleased) linked->RequestRemove(1);
    }
    if (unit.stateFlags.HasAny(0, CUnit::kState1Partner) && IsLinkedUnit(unit.partnerUnit)) {
        if (CUnit* newest = GetNewestSummon(*unit.partnerUnit)) unit.partnerUnit = newest;
    }
}

// A player unit's officer group: dissolved while the gauge is not full, its summons share the full gauge.
void RefreshOfficerGroup(CUnit& unit, CBattleManager* battle) {
    const std::int32_t player = unit.GetPlayerIndex();
    if (player >= CBattleManager::kPlayers) return;
    const bool viewed = battle != nullptr && battle->cameraSet[player] < CBattleManager::kNone;
    // Online the local player's refresh is sent to the peer.
    const bool echoed = IsOnlinePlay() && battle != nullptr && battle->IsPlayerServed(player);
    if (unit.status.gaugeFull == 0) {
        unit.status.statusFlags.words[1] &= ~CUnitStatus::kGroupMember1;
        const COfficer* officer = GetOfficer(unit);
        if ((unit.skills.skillLevel & 1) != 0 && officer != nullptr && officer->IsRegisteredForPlayer(player))
            unit.status.statusFlags.words[1] |= CUnitStatus::kGroupQualified1;
        if (battle != nullptr) ClearPlayerOfficerList(battle->officerBlocks[player]);
        if (echoed) unit.requestFlags.words[1] |= CUnit::kRequest1OfficerGroupSent;
        CPostEffectController* effects = GetPostEffectController();
        if (viewed && effects != nullptr)
            effects->ReleaseOneShot(battle->cameraSet[player]);
        unit.skills.skillLevel = 0;
        return;
    }
    // The unit's own officer leads the player's group; an empty group takes it whatever its standing.
    if (COfficer* officer = GetOfficer(unit); officer != nullptr && battle != nullptr) {
        battle->RegisterOfficerForPlayer(player, officer);
        if (battle->officerBlocks[player].count == 0) battle->AddOfficerToPlayer(player, officer);
    }
    if (echoed) unit.requestFlags.words[1] |= CUnit::kRequest1OfficerGroupSent;
    for (CUnit* summoned : unit.summonSlotsA) {
        if (summoned == nullptr) continue;
        if (summoned->status.gaugeFull == 0 && unit.status.gaugeFull != 0)
            summoned->status.statusFlags.words[0] |= CUnitStatus::kSpecialGaugeFilled;
        summoned->status.gaugeFull = unit.status.gaugeFull;
        summoned->status.gaugeValue =
            std::min(unit.status.gaugeValue, static_cast<float>(summoned->status.gaugeMax));
    }
}

// The removal a unit asked for: a linked unit's owner forgets it, an extra unit leaves its player's officers,
// a player's slot unit out of play only hides, a controller's unit is left to its controller.
void HandleRemoveRequest(CUnit& unit) {
    if ((unit.kindFlags & CUnit::kKindSurvivesOwner) != 0) return;
    if (IsLinkedUnit(&unit) && unit.summoner != nullptr) {
        for (CUnit** slots : {unit.summoner->summonSlotsA, unit.summoner->summonSlotsB}) {
            for (std::int32_t i = 0; i < 8; ++i) {
                if (slots[i] == &unit) slots[i] = nullptr;
            }
        }
    }
    if ((unit.kindFlags & CUnit::kKindExtra) != 0) {
        ReleaseOfficer(&unit);
    } else if ((unit.kindFlags & CUnit::kKindPlayerSlot) != 0 && !unit.IsPlayerControlled()) {
        unit.SetModelDisplay(0);
    } else if (unit.status.controller != nullptr) {
        unit.stateFlags.words[0] |= CUnit::kStateControllerRelease;
    } else if ((unit.kindFlags & CUnit::kKindAfterimage) == 0) {
        unit.RequestRemove(0);
    }
}

// The unit that follows its newest owned linked unit takes its place and facing as the follow point.
void UpdateFollowPoint(CUnit& unit) {
    const CUnit* leader = nullptr;
    for (const CUnit* linked : unit.summonSlotsA) {
        if (!IsLinkedUnit(linked) || !linked->IsActive() || linked->summoner != &unit) continue;
        if (leader == nullptr || linked->identity.key > leader->identity.key) leader = linked;
    }
    if (leader == nullptr) return;
    const float dx = leader->position.x - unit.position.x;
    const float dz = leader->position.z - unit.position.z;
    if (dx * dx + dz * dz >= kFollowRange * kFollowRange) {
        unit.followPoint = {};
        return;
    }
    unit.followPoint = leader->position;
    unit.followFacing = leader->facing;
}

// Kill credit for the unit's killer: its counters, then the points and drops of its player.
void CreditKiller(CUnit& unit) {
    CUnit* killer = unit.killer;
    if (killer == nullptr || (!unit.IsDefeated() && !unit.stateFlags.HasAny(0, CUnit::kState1SpecialCredit)))
        return;
    CUnitStatus& k = killer->status;
    if (!killer->actionAttributes.HasAny(kAttr8Word0, 0)) AddSaturated(k.killCount);
    if (killer->actionAttributes.HasAny(0, CUnit::kAttr32Word1))
        AddSaturated(unit.status.unitClass <= 2 ? k.specialKillsOfOfficers : k.specialKillsOfRank);
    if (k.gaugeFull != 0) AddSaturated(k.gaugeKills);

    const CUnit* credited = killer->mountUnit != nullptr ? killer->mountUnit : killer;
    const COfficer* officer = GetOfficer(*credited);
    if (officer == nullptr || officer->playerIndex >= CBattleManager::kPlayers) return;
    if (unit.stateFlags.HasAny(0, CUnit::kState1DropsSpawned) || (unit.dropFlags & CUnit::kDropsAllowed) == 0)
        return;
    const std::int32_t player = officer->playerIndex;
    std::uint32_t points = unit.status.unitClass <= 2 ? 50 : 1;
    std::int32_t drops = 1;
    if ((credited->pairFlags & CUnit::kPairDoubleCredit) != 0) {
        points *= 2;
        drops = 2;
    }
    if (const CProgressRecord* record = GetProgressRecord())
        AddPlayerCounter(record->battle.players[player].character.entryRow, player, points);
    unit.SpawnDrops(killer, drops);
}

// A retreated player unit asks its partner for health: within reach, the partner gives half of its own.
void TryRevival(CUnit& unit, CBattleManager* battle) {
    CUnitController* controller = unit.status.controller;
    const std::int32_t player = unit.GetPlayerIndex();
    if (battle == nullptr || controller == nullptr || player >= CBattleManager::kPlayers || !unit.IsRetreated() ||
        (controller->state & (kControllerRevivalAsked | kControllerRevivalGranted)) != kControllerRevivalAsked) {
        return;
    }
    CUnit* other = battle->playerUnit[1 - player];
    if (other == nullptr || other->IsDefeated() || other->IsRetreated() || other->status.controller == nullptr)
        return;
    const float dx = other->position.x - unit.position.x;
    const float dz = other->position.z - unit.position.z;
    if (dx * dx + dz * dz > kRevivalRangeSquared) return;
    controller->state |= kControllerRevivalGranted;
    unit.status.revivalHealth = std::max(other->status.health / 2, 1);
    other->status.SetHealth(unit.status.revivalHealth);
}

}  // namespace

void CUnit::ProcessRequests() {
    randomA = DrawRandom();
    randomB = DrawRandom();
    if (pendingPowerLevel != -1) {
        identity.powerLevel = pendingPowerLevel;
        pendingPowerLevel = -1;
    }
    status.statusSpeed = identity.speedScale;
    CBattleManager* battle = GetBattleManager();
    if (IsPlayerControlled()) StartCameraPreset();
    if (status.generalRow != nullptr) {
        const COfficer* officer = GetOfficer(*this);
        const bool up = (status.generalRow[0] & kGeneralGradeUp) != 0 && officer != nullptr &&
                        officer->kind == kOfficerKindGradeUp;
        displayGrade = static_cast<std::uint8_t>(grade + (up ? 1 : 0));
    }
    if (oneShotFlags != 0) ConsumeOneShots(*this);

    if (requestFlags.HasAny(kRequestReleaseType1, 0)) {
        ReleaseType1Links(*this);
        requestFlags.words[0] &= ~kRequestReleaseType1;
    }
    if (requestFlags.HasAny(kRequestModelFlag2, 0)) {
        model.stateFlags |= CUnitModel::kStateRequested;
        requestFlags.words[0] &= ~kRequestModelFlag2;
    }
    if (requestFlags.HasAny(kRequestResetBlend, 0)) {
        model.blendValues[0] = model.blendValues[1] = 0.0f;
        model.stateFlags |= CUnitModel::kStateBlendReset;
        requestFlags.words[0] &= ~kRequestResetBlend;
    }
    if (model.partRatios != nullptr) model.stateFlags &= ~CUnitModel::kStateBlendReset;
    if ((IsPlayerControlled() && heldBy != nullptr) || (holding != nullptr && holding->IsPlayerControlled()))
        model.stateFlags &= ~CUnitModel::kStateHeldPose;
    if (IsLinkedUnit(this) && summoner != nullptr) {
        stateFlags.words[0] = (stateFlags.words[0] & ~kStateOwnerAttr26) |
                              (summoner->actionAttributes.HasAny(kAttr26Word0, 0) ? kStateOwnerAttr26 : 0);
    }
    if (requestFlags.HasAny(kRequestReleaseLinks, 0) && actionAttributes.HasAny(0, kAttr41Word1)) {
        RemoveLinkedUnits(*this);
        requestFlags.words[0] &= ~kRequestReleaseLinks;
    }
    const std::int32_t player = GetPlayerIndex();
    if (requestFlags.HasAny(kRequestViewOneShot, 0) && (kindFlags & kKindPlayerSlot) != 0 &&
        status.statusFlags.HasAny(0, CUnitStatus::kGroupMember1) && stateFlags.HasAny(kStateActionRunning, 0) &&
        battle != nullptr && player < CBattleManager::kPlayers && battle->cameraSet[player] < CBattleManager::kNone) {
        if (CPostEffectController* effects = GetPostEffectController())
            effects->StartSlot9(battle->cameraSet[player]);
    }
    if (requestFlags.HasAny(0, kRequest1OfficerGroup) && (kindFlags & kKindPlayerSlot) != 0) {
        RefreshOfficerGroup(*this, battle);
        requestFlags.words[1] &= ~kRequest1OfficerGroup;
    }
    if (battle != nullptr) {
        const CBattleMission* mission = GetBattleMission();
        const bool held = (mission != nullptr && mission->handlersPaused != 0) || battle->specialView[0] != 0;
        const bool noUnit = battle->playerUnit[0] == nullptr;
        const bool playing = battle->groupSpecial.state[0] == CGroupSpecial::kIdle;
        const bool hold = held ? noUnit || playing : noUnit && !playing;
        status.statusFlags.words[0] =
            (status.statusFlags.words[0] & ~CUnitStatus::kSceneHold) | (hold ? CUnitStatus::kSceneHold : 0u);
    }
    requestFlags.words[1] &= ~kRequest1Cleared;

    if (requestFlags.HasAny(0, kRequest1DefeatEvent)) {
        const bool playerDefeat = IsPlayerControlled() && actionAttributes.HasAny(kAttr8Word0, 0);
        const bool enemyDefeat = !IsPlayerControlled() && (status.side == 1 || status.side == 2) &&
                                 killer != nullptr &&
                                 (killer->IsPlayerControlled() || killer->stateFlags.HasAny(0, kState1Mounted));
        if (playerDefeat || enemyDefeat) stateFlags.words[0] |= kStateDefeatHandled;
        requestFlags.words[1] &= ~kRequest1DefeatEvent;
    }
    if (requestFlags.HasAny(0, kRequest1Remove)) {
        HandleRemoveRequest(*this);
        requestFlags.words[1] &= ~kRequest1Remove;
    }
    if (!IsPlayerControlled() && mountUnit == nullptr && (kindFlags & kNeverOrphan) == 0 &&
        status.controller != nullptr && status.controller->unit != this && JudgesOrphans()) {
        if (status.orphanFrames < 255) ++status.orphanFrames;
        if (status.orphanFrames > kOrphanFrames) RequestRemove(0);
    }
    stateFlags.words[1] &= ~kState1Fresh;
    if (requestFlags.HasAny(0, kRequest1Follow) || currentAction == 36) {
        requestFlags.words[1] &= ~kRequest1Follow;
        UpdateFollowPoint(*this);
    }
    if (requestFlags.HasAny(0, kRequest1CreditAttacker)) {
        CreditKiller(*this);
        requestFlags.words[1] &= ~kRequest1CreditAttacker;
    }
    if (IsPlayerControlled()) TryRevival(*this, battle);
    // The health a partner handed over floats over the unit as a heal.
    if (status.statusFlags.HasAny(0, CUnitStatus::kRevivalPending1)) {
        if (IBattleHudService* hud = GetBattleHudService())
            hud->AttachUnitIcon(IBattleHudService::kUnitIconHeal, this, status.revivalHealth, 0);
        status.statusFlags.words[1] &= ~CUnitStatus::kRevivalPending1;
    }
}
