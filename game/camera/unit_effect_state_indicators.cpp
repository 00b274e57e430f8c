// The fixed indicators over a unit: each player's target indicator and lock ring, the squad and special
// indicators and the one water splash of a spawn.
#include "game/camera/unit_effect_state.h"

#include <cmath>

#include "game/battle/battle_manager.h"
#include "game/camera/camera_director.h"
#include "game/camera/camera_mode.h"
#include "game/camera/effect_instance_pool.h"
#include "game/camera/effect_manager.h"
#include "game/camera/game_camera.h"
#include "game/data/progress_record.h"
#include "game/roster/officer.h"
#include "game/roster/unit_controller.h"
#include "game/sound/se_manager.h"
#include "game/stage/area_grid.h"
#include "game/stage/stage_environment.h"
#include "game/stage/stage_manager.h"
#include "game/unit/unit.h"
#include "online/online_session.h"

namespace {

using zuno::S_MATRIX44;

// Shared by PrepareIndicator and UpdateSpecialIndicator, which OR it into hideBits so that bits
// already set there survive.
constexpr std::uint16_t kIndicatorHideBits = 0x02 | 0x40;
// The progress record's battle flag that turns the indicators off.
constexpr std::uint32_t kBattleIndicatorsOff = 0x80000;
// Takes down the target and squad indicators; the special indicator does not look at it.
constexpr std::uint32_t kStatusRetreated = 0x20000000;
// Tested for the target indicators only, so a unit in this state can still carry its squad
// indicator.
constexpr std::uint32_t kStateHiddenForEffects = 0x400000;
// Added after the height is multiplied by bone 0's vertical term, so this gap stays 50 whatever
// the bone or indicator scale.
constexpr float kIndicatorRise = 50.0f;
// The camera distance at which the lock ring has scale 1: at 1000 it is drawn at 0.5, at 4000 at
// 2, which offsets the shrinking with distance.
constexpr float kRingDistance = 2000.0f;
constexpr float kTargetOverRing = 1.5f;
// One twelfth of a second, the reciprocal of kFadeRate (0.083333336 x 12 = 1); change the two
// together.
constexpr float kFadeSeconds = 0.083333336f;
constexpr float kFadeRate = 12.0f;
// The lowest finite float, compared exactly with the result of GetWaterHeightAt.
constexpr float kNoWater = -3.4028235e38f;
constexpr std::int32_t kSplashStage = 9;
// The squad indicator's sound cue by indicator kind 1..4 (code = bank x 128 + sound).
constexpr std::uint32_t kSquadCues[5] = {0, 41, 94, 41, 42};

// Row 3 holds the translation, which callers fill in after taking this matrix.
S_MATRIX44 Identity() {
    S_MATRIX44 m{};
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
    return m;
}

// Without a progress record the indicators count as on.
bool IndicatorsOff() {
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr && (record->FlagWord() & kBattleIndicatorsOff) != 0;
}

// Rounded down to whole units, so 182.7 gives 182; a height of zero or less gives 0.
float ModelHeight(const CUnit& unit) {
    return unit.identity.height > 0.0f ? std::floor(unit.identity.height) : 0.0f;
}

// The keep flag is set here, so every path that gives the instance up has to clear it again. Null
// when there is no manager or the spawn fails, and callers must test for that.
CEffectInstance* SpawnIndicator(std::uint32_t row, std::int32_t player) {
    CEffectManager* manager = GetEffectManager();
    CEffectInstance* instance = manager != nullptr ? manager->tables[0].SpawnEffect(row, 1, player == 1 ? 1 : 0) : nullptr;
    if (instance != nullptr) instance->flags |= CEffectInstance::kFlagKeep;
    return instance;
}

// Each player's indicator shows only in that player's view.
void PrepareIndicator(const CUnit& unit, CEffectInstance* instance, std::int32_t player) {
    // This first height ignores the bone; PlaceIndicator overwrites it in the same update if the
    // instance is live.
    S_MATRIX44 local = Identity();
    local.m[3][1] = ModelHeight(unit) + kIndicatorRise;
    instance->SetWorldMatrix(local);
    instance->hideBits |= kIndicatorHideBits;
    // In online play both player indices get the same layer flag; otherwise player 1's indicator
    // goes to the split layers.
    if (IsOnlinePlay())
        instance->flags |= CEffectInstance::kFlagOtherLayersOnly | CEffectInstance::kFlagStartPending;
    else
        instance->flags |= (player == 1 ? CEffectInstance::kFlagSplitLayersOnly : CEffectInstance::kFlagOtherLayersOnly) |
                           CEffectInstance::kFlagStartPending;
}

S_MATRIX44 BoneZeroMatrix(CUnitBoneSource& bones) {
    S_MATRIX44 bone;
    bones.GetMatrix(0, &bone);
    return bone;
}

// Splits the placement in two: the world matrix carries scale and height, the transform only bone
// 0's translation, so the indicator follows the unit without turning with the bone.
void PlaceIndicator(const CUnit& unit, CUnitBoneSource& bones, float scale, float heightOffset,
                    CEffectInstance* instance) {
    if (instance == nullptr || !instance->IsLive()) return;
    const S_MATRIX44 bone = BoneZeroMatrix(bones);
    S_MATRIX44 local{};
    for (int i = 0; i < 3; ++i) local.m[i][i] = scale;
    local.m[3][3] = 1.0f;
    // m[1][1] is the vertical part of the bone's y axis, so the height drops as the bone tilts: a
    // height of 180 gives 230 at 1.0 and 140 at 0.5.
    local.m[3][1] = ModelHeight(unit) * bone.m[1][1] + kIndicatorRise + heightOffset;
    instance->SetWorldMatrix(local);
    S_MATRIX44 follow = Identity();
    for (int i = 0; i < 3; ++i) follow.m[3][i] = bone.m[3][i];
    instance->SetTransform(follow, false);
    // The slot keeps its pointer here; EnsureIndicator replaces the instance once it is no longer
    // live.
    if (instance->effect == nullptr && (instance->flags & CEffectInstance::kFlagDrivesModel) == 0)
        instance->RequestStop();
}

void ReleasePlain(CEffectInstance*& instance) {
    StopKeptEffect(instance);
    instance = nullptr;
}

// The slot is emptied at once while the old instance fades on its own, so a replacement can spawn
// in the same frame. The keep flag is cleared even on an instance that is no longer live.
void ReleaseFading(CEffectInstance*& instance) {
    if (instance != nullptr) {
        instance->flags &= ~CEffectInstance::kFlagKeep;
        if (instance->IsLive()) {
            instance->fadeRemaining = kFadeSeconds;
            instance->fadeRate = kFadeRate;
            instance->flags |= CEffectInstance::kFlagFading;
        }
    }
    instance = nullptr;
}

// The slot plays the row's effect afterwards (spawned when needed); another effect fades out first.
void EnsureIndicator(const CUnit& unit, CEffectInstance*& slot, std::uint32_t row, std::int32_t player) {
    // Relies on userId holding the table row the instance was spawned from. After a failed spawn
    // the slot stays null and the next call tries again.
    if (slot != nullptr && (!slot->IsLive() || slot->userId != static_cast<std::int16_t>(row))) ReleaseFading(slot);
    if (slot != nullptr) return;
    slot = SpawnIndicator(row, player);
    if (slot != nullptr) PrepareIndicator(unit, slot, player);
}

}  // namespace

// Chooses between three states for player p: nothing when the unit cannot be locked, the indicator
// alone, or indicator and ring for the nearest candidate. p indexes the slots unchecked and must
// be 0 or 1.
void CUnitEffectState::UpdateTargetIndicators(CUnit* unit, std::int32_t p) {
    const CBattleManager* battle = GetBattleManager();
    CCameraDirector* director = battle != nullptr ? battle->cameraDirector : nullptr;
    const bool blocked = director != nullptr && (director->IsStageFocusActive(p) ||
                                                 director->GetMode(p) == kCameraModeTableEvent);
    // A null battle manager makes this false, which is what lets the code below use battle without
    // a test.
    const bool lockable = battle != nullptr && unit->IsTargetable() && !unit->IsInvulnerable() &&
                          (unit->status.statusFlags.words[0] & kStatusRetreated) == 0 && !blocked &&
                          !unit->stateFlags.HasAny(kStateHiddenForEffects, 0) && !IndicatorsOff();
    if (!lockable) {
        ReleasePlain(targetIndicator[p]);
        ReleasePlain(targetRing[p]);
        return;
    }
    if (battle->focusUnit[p] == unit) {
        // A fresh indicator starts as a candidate's; the locked one replaces it the next frame.
        if (targetIndicator[p] == nullptr) {
            EnsureIndicator(*unit, targetIndicator[p], kRowTargetCandidate, p);
        } else {
            // A candidate already showing has row 129, so it fades and row 130 spawns in this
            // call; from then on the row matches and nothing respawns.
            EnsureIndicator(*unit, targetIndicator[p], kRowTargetLocked, p);
        }
        ReleasePlain(targetRing[p]);
        PlaceIndicator(*unit, bones, 1.0f, 0.0f, targetIndicator[p]);
        return;
    }
    // When the lock moves off this unit, the row 130 indicator fades out here and the candidate's
    // returns.
    EnsureIndicator(*unit, targetIndicator[p], kRowTargetCandidate, p);
    // The ring needs the player to have no focus unit at all, so locking any unit removes it.
    if (battle->nearestFocusCandidate[p] == unit && battle->focusUnit[p] == nullptr) {
        if (targetRing[p] == nullptr) {
            targetRing[p] = SpawnIndicator(kRowLockRing, p);
            if (targetRing[p] != nullptr) PrepareIndicator(*unit, targetRing[p], p);
        }
        // Stays 1 when the player has no camera to measure from.
        float d = 1.0f;
        if (director != nullptr && director->HasPlayerCamera(p)) {
            if (const CGameCamera* camera = director->GetActiveCamera(p)) {
                const S_MATRIX44 bone = BoneZeroMatrix(bones);
                const float dx = bone.m[3][0] - camera->camera.eye.x;
                const float dy = bone.m[3][1] - camera->camera.eye.y;
                const float dz = bone.m[3][2] - camera->camera.eye.z;
                // Offsets of 1200, 0 and 1600 make a distance of 2000, so the ring gets scale 1
                // and the indicator 1.5.
                d = std::sqrt(dx * dx + dy * dy + dz * dz) / kRingDistance;
            }
        }
        PlaceIndicator(*unit, bones, d, 0.0f, targetRing[p]);
        PlaceIndicator(*unit, bones, d * kTargetOverRing, 0.0f, targetIndicator[p]);
    } else {
        PlaceIndicator(*unit, bones, 1.0f, 0.0f, targetIndicator[p]);
        ReleasePlain(targetRing[p]);
    }
}

void CUnitEffectState::UpdateSquadIndicator(CUnit* unit) {
    const std::int32_t p = unit->GetPlayerIndex();
    const CUnitController* controller = unit->status.controller;
    if (controller == nullptr || controller->officer == nullptr || p >= kPlayers) return;
    const std::uint8_t kind = controller->officer->indicatorKind;
    const CBattleManager* battle = GetBattleManager();
    const CCameraDirector* director = battle != nullptr ? battle->cameraDirector : nullptr;
    const bool eventCamera = director != nullptr && director->GetMode(p) == kCameraModeTableEvent;
    // The range test on kind also keeps the kSquadCues index within 1 to 4. Unlike the target
    // indicators, this one fades out.
    if ((unit->status.statusFlags.words[0] & kStatusRetreated) != 0 || kind == 0 || kind > 4 || eventCamera ||
        IndicatorsOff() || unit->IsInvulnerable()) {
        ReleaseFading(squadIndicator);
        return;
    }
    const std::uint32_t row = kRowSquadIndicator + kind;
    // The same test as in EnsureIndicator, kept apart because the cue below must play only on a
    // fresh spawn. A change of kind from 1 to 3 moves the row from 69 to 71 and so respawns.
    if (squadIndicator != nullptr && (!squadIndicator->IsLive() || squadIndicator->userId != static_cast<std::int16_t>(row)))
        ReleaseFading(squadIndicator);
    if (squadIndicator == nullptr) {
        squadIndicator = SpawnIndicator(row, p);
        if (squadIndicator != nullptr) {
            PrepareIndicator(*unit, squadIndicator, p);
            // Plays once per spawn and for player 0 only; kind 2 gives code 94, which is bank 0,
            // sound 94.
            if (p == 0) GetSeManager().PlaySeByCode(kSquadCues[kind]);
        }
    }
    PlaceIndicator(*unit, bones, 1.0f, 0.0f, squadIndicator);
}

// One instance serves both players, so it gets no per-player layer flags, and it sits at the
// unit's origin or bone 0 without any height offset.
void CUnitEffectState::UpdateSpecialIndicator(CUnit* unit) {
    const CUnitController* controller = unit->status.controller;
    if (controller != nullptr && controller->ShowsSpecialMarker() != 0) {
        if (specialIndicator != nullptr) {
            S_MATRIX44 follow = Identity();
            const S_MATRIX44 bone = BoneZeroMatrix(bones);
            for (int i = 0; i < 3; ++i) follow.m[3][i] = bone.m[3][i];
            specialIndicator->SetTransform(follow, false);
            return;
        }
        CEffectManager* manager = GetEffectManager();
        specialIndicator = manager != nullptr ? manager->tables[0].SpawnEffect(kRowSpecialIndicator, 1, kKindOther) : nullptr;
        if (specialIndicator == nullptr) return;
        specialIndicator->flags |= CEffectInstance::kFlagKeep;
        specialIndicator->SetWorldMatrix(Identity());
        // The spawn frame uses the unit's position; bone 0 takes over from the next update.
        S_MATRIX44 at = Identity();
        at.m[3][0] = unit->position.x;
        at.m[3][1] = unit->position.y;
        at.m[3][2] = unit->position.z;
        specialIndicator->SetTransform(at, true);
        specialIndicator->hideBits |= kIndicatorHideBits;
        return;
    }
    if (specialIndicator != nullptr) {
        // Stopped outright, with no fade.
        specialIndicator->flags &= ~CEffectInstance::kFlagKeep;
        if (specialIndicator->IsLive()) specialIndicator->Stop();
    }
    specialIndicator = nullptr;
}

// splashDone is set but not tested here, so the caller has to check it. Returns that leave it
// unset allow another try later.
void CUnitEffectState::SpawnWaterSplash(CUnit* unit) {
    const CStageManager* stage = GetStageManager();
    const CStageEnvironment* environment = GetStageEnvironment();
    if (stage == nullptr || environment == nullptr ||
        environment->ocean == nullptr || environment->oceanShader == nullptr)
        return;
    const float h = environment->GetWaterHeightAt(unit->position);
    // Must come before the height comparison: this value lies below any ordinary position, so the
    // later return would leave splashDone unset.
    if (h == kNoWater) {
        splashDone = 1;
        return;
    }
    // Still above the surface: with water at 10, a unit at 12 waits, while one at 10 or lower
    // splashes.
    if (h < unit->position.y) return;
    // Without an area grid the unit counts as outside area 0; inside it, stage 9 uses the ordinary
    // splash too.
    const bool inAreaZero = stage->areaGrid != nullptr && stage->areaGrid->IsInArea(0, unit->position);
    const std::uint32_t row = !inAreaZero && stage->stageIndex == kSplashStage ? kRowSplashStage9 : kRowSplash;
    // Set before the spawn, so a failed spawn is not retried.
    splashDone = 1;
    CEffectManager* manager = GetEffectManager();
    CEffectInstance* splash = manager != nullptr ? manager->tables[0].SpawnEffect(row, 1, kKindOther) : nullptr;
    if (splash == nullptr) return;
    // Placed on the water surface, not at the unit's own height. The instance gets no keep flag
    // and no slot, so nothing here stops it later.
    S_MATRIX44 at = Identity();
    at.m[3][0] = unit->position.x;
    at.m[3][1] = h;
    at.m[3][2] = unit->position.z;
    splash->SetTransform(at, true);
}
