/*
 * Gives the rest of the battle its direct operations on a unit: health and gauges, defeat, player
 * ownership, camera, standing effect, model display and removal. Most of them only change fields
 * or raise a flag that a later step of the frame picks up, as RequestRemove does with the model's
 * frame flags and Kill with the action request. The defeated bit in state word 1 is the shared
 * latch: once it is set, SetHealth and Kill do nothing, and a parked unit no longer refuses
 * removal. Managers and tables are fetched on each call and tested for null, so calls made without
 * a battle or database fall back to a default or do nothing.
 */
#include "game/unit/unit.h"

#include <algorithm>
#include <cmath>

#include "math/byte_reader.h"
#include "game/battle/battle_manager.h"
#include "game/battle/battle_mission.h"
#include "game/camera/camera_director.h"
#include "game/camera/effect_manager.h"
#include "game/data/game_database.h"
#include "game/data/game_database_format.h"
#include "game/data/gauges.h"
#include "game/data/progress_record.h"
#include "game/data/unit_type_movement_format.h"
#include "game/seams/seam_log.h"
#include "game/unit/unit_action_context.h"
#include "game/unit/unit_action_switch.h"
#include "game/unit/unit_item_drops.h"
#include "game/unit/unit_manager.h"
#include "online/online_session.h"

namespace {

// While the battle ends, removals take effect this frame whatever the caller asked.
constexpr std::uint32_t kBattleEnding = 0x10;

// Unit state bits (low word) that let a unit speak offline.
constexpr std::uint32_t kStateSpeaks = 0x80 | 0x40;

}  // namespace

bool CUnit::CanPlayVoice() const {
    if (const CBattleMission* mission = GetBattleMission(); mission != nullptr && mission->voicesOff != 0)
        return false;
    if ((kindFlags & kKindVoicesAllowed) != 0 || model.partRatios != nullptr) return true;
    // The online branch answers by itself, so the offline rule below is not reached. Another
    // player's unit stays silent although it is player controlled, and so does every unit that
    // gets this far while there is no progress record.
    if (IsOnlinePlay()) {
        const CProgressRecord* record = GetProgressRecord();
        return record != nullptr && static_cast<std::uint32_t>(GetPlayerIndex()) == record->RunWord(kRunLocalPlayer);
    }
    return IsPlayerControlled() || stateFlags.HasAny(kStateSpeaks, 0);
}

// Writes only the fields whose start value matters here; the rest rely on the block having been
// zeroed beforehand.
void CUnitStatus::Reset(const SUnitGeneralValues& general) {
    gaugeFull = 0;
    spare1 = 0;
    orphanFrames = 0;
    maxHealth = 1000;
    health = 1000;
    specialGaugeMax = 1000;
    specialGaugeStep = 2;
    gaugeMax = static_cast<std::int16_t>(general.gaugeBase);
    // Taken from the truncated maximum, not from gaugeBase, so the gauge starts exactly full: a
    // base of 99.7 gives 99 and 99.0.
    gaugeValue = static_cast<float>(gaugeMax);
    statScales[0] = 1000;
    statScales[1] = 2000;
    stats[0] = 100;
    stats[1] = 100;
    effectSlot = 255;
    generalValueA = general.valueA;
    generalValueB = static_cast<std::int16_t>(general.valueB);
    lastValue = -1.0f;
}

void CUnitStatus::SetHealth(std::int32_t value) {
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires, when maxHealth is negative.
    health = std::clamp(value, 0, std::max(maxHealth, 0));
}

void CUnitStatus::AddToGauge1(float delta) {
    StepGauge(gauge1, delta);
}

// The special gauge's three fields lie apart in the status block, so they are gathered into a
// temporary gauge, stepped, and the value and accumulator copied back.
std::int16_t AdvanceGauge(CUnitStatus& status, float step) {
    constexpr std::uint32_t kStatusReachedMaximum = 0x10;
    SUnitGauge gauge = {status.specialGaugeMax, status.specialGauge, status.specialGaugeAccumulator};
    const std::int16_t before = gauge.value;
    StepGauge(gauge, step);
    // Only the step that arrives at the maximum raises the flag: with a maximum of 1000, going
    // from 990 to 1000 sets it, while a further step at 1000 does not set it again.
    if (gauge.value == gauge.maximum && before < gauge.maximum)
        status.statusFlags.words[0] |= kStatusReachedMaximum;
    status.specialGauge = gauge.value;
    status.specialGaugeAccumulator = gauge.smoothed;
    return status.specialGauge;
}

void CUnitStatus::AddToGauge3(std::int16_t delta) {
    AddToGauge(gauge3, delta);
}

bool CUnit::IsVisibleForPlayer(std::int32_t player) const {
    if (model.instance == nullptr) return true;
    // A player index other than 0 or 1 gives an empty mask, so a unit with a model then counts as
    // not visible.
    const std::uint32_t bit = player == 0   ? CUnitModel::kFrameVisiblePlayer0
                              : player == 1 ? CUnitModel::kFrameVisiblePlayer1
                                            : 0;
    return (model.CurrentHalf().flags & bit) != 0;
}

// The alternate portrait needs all three conditions: a summoned copy, its special gauge full, and
// an alternate id other than 255, which stands for none.
std::uint8_t CUnit::GetVoicePortraitId() const {
    if (status.statusFlags.HasAny(CUnitStatus::kSummonedCopy, 0) && status.gaugeFull != 0 &&
        status.portraitIdAlt < 255)
        return status.portraitIdAlt;
    return status.portraitId;
}

// Unlike the status block's own SetHealth, this leaves a defeated unit alone. Bringing health to 0
// here does not set the defeated bit; Kill does that itself.
void CUnit::SetHealth(std::int32_t value) {
    if (IsDefeated()) return;
    status.health = value > status.maxHealth ? status.maxHealth : value < 0 ? 0 : value;
}

int CUnit::IsAtChainStep(std::uint32_t step) const {
    // The motion code may leave any count: only the record's five steps are read.
    return chain.count != 0 && step < SUnitChainRecord::kSteps && chain.currentId == chain.stepIds[step] &&
                   chain.index == step
               ? 1
               : 0;
}

int CUnit::IsChainConsistent() const {
    // Both limits on the index are needed, since the count may exceed the five stored steps. With
    // count 7 and index 5 the first test passes and the second stops the read of stepIds[5].
    return chain.count != 0 && chain.index < chain.count && chain.index < SUnitChainRecord::kSteps &&
                   chain.currentId == chain.stepIds[chain.index]
               ? 1
               : 0;
}

void CUnit::Kill() {
    if (IsDefeated()) return;
    // A negative maximum is kept as the health, so health does not end up above its maximum.
    status.health = status.maxHealth < 0 ? status.maxHealth : 0;
    killer = nullptr;
    stateFlags.words[1] |= kState1Defeated;
    // A player's unit stops here with its health, killer and defeated bit set; the defeat hit, the
    // drop and the action change below are for other units.
    if (IsPlayerControlled()) return;
    OnDefeatedHit();
    attackEnable = 0;
    DropModelPart(&model, nullptr, 0);
    requestedAction = 0;
    // Action 0 is also the field's resting value, so the request bit is what tells this apart from
    // no request.
    requestFlags.words[0] |= kRequestAction;
}

void CUnit::CommitPosition() {
    // Measured before prevPosition is overwritten below. Height is left out: a move of 3 along x
    // and 4 along z counts as 5, whatever y did.
    const float dx = position.x - prevPosition.x;
    const float dz = position.z - prevPosition.z;
    moveDistance = std::sqrt(dx * dx + dz * dz);
    prevBasePosition = basePosition;
    prevPosition = position;
    prevFacing = facing;
}

void CUnit::AssignToPlayer(std::int32_t player) {
    kindFlags |= kKindPlayer;
    identity.playerIndex = static_cast<std::int16_t>(player);
    model.drawFlags &= ~CUnitModel::kDrawOtherUnit;
    FillGauge(status.gauge2);
    status.statusFlags.words[0] &= ~CUnitStatus::kHitMark;
    if ((kindFlags & kKindExtra) != 0) identity.extraPlayer = static_cast<std::uint8_t>(player);
    const CGameDatabase* database = GetGameDatabase();
    const std::uint8_t* group = database != nullptr ? database->GetKindRow(identity.groupRow) : nullptr;
    const std::int16_t value =
        group != nullptr ? static_cast<std::int16_t>(zuno::LoadU16(group + SKindRowLayout::kHoldGaugeValue))
                         : 0;
    // Integer division: a row value of 1000 gives a maximum of 333, and a missing row gives 0. The
    // maximum has to be in place before FillGauge is handed the gauge.
    status.gauge3.maximum = static_cast<std::int16_t>(value / 3);
    FillGauge(status.gauge3);
}

// Undoes only part of AssignToPlayer: the hold gauge's maximum, extraPlayer and the cleared draw
// bit stay as the assignment left them.
void CUnit::ReleaseFromPlayer() {
    kindFlags &= ~kKindPlayer;
    identity.playerIndex = CUnitIdentity::kNoPlayer;
    FillGauge(status.gauge2);
    status.statusFlags.words[0] &= ~CUnitStatus::kHitMark;
    identity.rank = 255;
    identity.rankFlag = 0;
}

void CUnit::ApplyPermanentEffect(std::uint8_t which) {
    // Asking for the running effect again leaves it playing instead of restarting it. A different
    // one first stops the old instance without delay, because the unit keeps a single instance
    // pointer. With no effect manager the kind is still recorded, with a null instance.
    if (standingEffect == which) return;
    CEffectManager* effects = GetEffectManager();
    if (effects != nullptr && standingEffect != 0) effects->StopStandingEffect(standingEffectInstance, 0.0f);
    standingEffect = which;
    standingEffectInstance = effects != nullptr ? effects->StartStandingEffect(this, which) : nullptr;
}

void CUnit::ClearPermanentEffect(float delay) {
    if (standingEffect == 0) return;
    if (CEffectManager* effects = GetEffectManager()) effects->StopStandingEffect(standingEffectInstance, delay);
    // Resetting the kind lets a later ApplyPermanentEffect of the same kind start it again.
    standingEffect = 0;
    standingEffectInstance = nullptr;
}

void CUnit::AttachPlayerCamera(std::int32_t player, std::int32_t mode) {
    const CBattleManager* battle = GetBattleManager();
    CCameraDirector* director = battle != nullptr ? battle->cameraDirector : nullptr;
    CPlayerCameraSet* set = director != nullptr ? director->GetPlayerCameraSet(player) : nullptr;
    if (set == nullptr) return;
    // A lock nobody owns would keep the camera on the old unit's target.
    if (set->lockedUnit != nullptr && set->lockOwner == nullptr) {
        set->lockOn = 0;
        set->lockedUnit = nullptr;
    }
    // A unit shot, or a table event marked special, is allowed to play on; the set is then only
    // bound to the new unit. In other modes the cameras are reset, keeping the set's aspect, and
    // put in follow mode before the binding.
    const bool keepsShot =
        set->mode == kCameraModeUnitShot ||
        (set->mode == kCameraModeTableEvent && (set->flags & CCameraDirector::kFlagSpecial) != 0);
    if (!keepsShot) {
        director->ResetPlayerCameras(player, this, set->aspect, nullptr);
        director->SetMode(player, kCameraModeFollow);
    }
    director->BindPlayerUnit(player, this, mode);
}

CUnit* CUnit::GetTopLinkedUnit() const {
    CUnit* top = nullptr;
    std::int32_t best = -1;
    for (std::int32_t i = 0; i < kLinkedUnits; ++i) {
        CUnit* linked = linkedUnits[i];
        // Starting from -1 lets a score of 0 win but no negative one, and the <= keeps the earlier
        // unit on a tie: scores 5, 7, 7 give the second unit.
        if (linked == nullptr || !linked->IsActive() || linkedScores[i] <= best) continue;
        top = linked;
        best = linkedScores[i];
    }
    return top;
}

// The previous position is not touched, so the next CommitPosition counts the jump to the new
// place as distance moved.
void CUnit::SetPlacement(const zuno::S_VECTOR4& where, const zuno::S_VECTOR4& facingTo) {
    basePosition = where;
    position = where;
    position.y += static_cast<float>(identity.heightOffset);
    facing = facingTo;
}

bool CUnit::HasCharacterFlag(std::uint32_t flag) const {
    return model.characterRow != nullptr &&
           (zuno::LoadU32(model.characterRow + SCharacterRowLayout::kFlags) & flag) != 0;
}

namespace {

// The unit's own model bits and those of every active unit in its two link tables.
void SetLinkedDrawFlags(CUnit& unit, std::uint32_t bits, bool on) {
    auto apply = [&](CUnit& target) {
        target.model.drawFlags = on ? target.model.drawFlags | bits : target.model.drawFlags & ~bits;
    };
    apply(unit);
    // Goes one level deep: units summoned by a summoned unit are not reached. A slot can still
    // point to a record that is no longer active, hence the test.
    for (CUnit* const* table : {unit.summonSlotsA, unit.summonSlotsB})
        for (int i = 0; i < 8; ++i)
            if (table[i] != nullptr && table[i]->IsActive()) apply(*table[i]);
}

}  // namespace

void CUnit::SetModelDisplay(std::int32_t on) {
    SetLinkedDrawFlags(*this, CUnitModel::kDrawDisplay, on != 0);
}

void CUnit::SetModelHighlight(std::int32_t on) {
    SetLinkedDrawFlags(*this, CUnitModel::kDrawHighlight, on != 0);
}

void HighlightOtherUnits(const CUnit& unit, std::int32_t on) {
    const CBattleManager* battle = GetBattleManager();
    const CUnitManager* units = battle != nullptr ? battle->unitManager : nullptr;
    if (units == nullptr) return;
    for (CUnit* other = units->pool.activeHead; other != nullptr; other = other->poolNext) {
        // Linked units are passed over here; those in an owner's summon slots take the bit from
        // SetModelHighlight on that owner.
        if (!other->IsActive() || (other->kindFlags & CUnit::kKindLinked) != 0) continue;
        other->SetModelHighlight(on != 0 && other->identity.key != unit.identity.key ? 1 : 0);
    }
}

int CUnit::RequestRemove(std::int32_t deferred) {
    if (!IsActive()) return 0;
    // A close-up that shows the unit lets it go.
    if (stateFlags.HasAny(0, kState1CloseUp)) {
        effectSlot = 255;
        stateFlags.words[1] &= ~kState1CloseUp;
    }
    if (stateFlags.HasAny(0, kState1Parked) && !IsDefeated()) return 0;
    const CBattleManager* battle = GetBattleManager();
    const bool ending = battle != nullptr && (battle->stateFlags & kBattleEnding) != 0;
    // The half that gets the flag sets the timing: the current half acts this frame, the next half
    // one frame later. While the battle ends, even a deferred request goes to the current half.
    SModelFrameHalf& half = ending || deferred == 0 ? model.CurrentHalf() : model.NextHalf();
    half.flags |= CUnitModel::kFrameRemove;
    return 1;
}

int CUnit::RequestAction(UnitActionContext& ctx, CUnitModel* on, std::int32_t id, float dt) {
    // An id that names no row is refused before anything changes, so the running action goes on.
    if (id < 0 || GetActionRow(id, &ctx) == nullptr) return 0;
    // The reaction plays from this frame on, not after the motion the hit interrupted.
    CUnitModel& target = on != nullptr ? *on : model;
    return ChangeActionNow(*this, ctx, target.motionState, id, dt);
}

void CUnit::DropModelPart(CUnitModel* /*from*/, const zuno::S_VECTOR4* hitPoint, std::int32_t force) {
    const std::uint32_t allowed =
        typeRow != nullptr ? zuno::LoadU32(typeRow + SUnitTypeMovementLayout::kDropItemMask) : 0;
    TryDropItem(*this, allowed, hitPoint, force != 0);
}

// ---- for the unit controller's frame (game/roster/unit_controller.cpp) ----

void CUnit::GrantRandomItem() {
    RecordSeamCall("CUnit::GrantRandomItem");
}
