// Least form: the status effect shows nothing (answering only whether the unit may have one), and
// ComposeBoneMatrices and SaveLastPose (the unit model's) record their call and change nothing; the late step
// does not yet pick the detail level, shape the attach points, cap the post effect's hold, step the
// interaction or the attachment or tag the action row, its area sounds play in every battle state, and the
// ground query takes no map-object query kind.
// The unit's steps in the battle manager's unit, quadtree, attack and movement passes.
#include "game/unit/unit.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "engine/render/shader_view.h"
#include "engine/scene/scene_context.h"
#include "game/battle/battle_manager.h"
#include "game/render/post_effect_controller.h"
#include "game/roster/battle_roster.h"
#include "game/seams/seam_log.h"
#include "game/sound/se_manager.h"
#include "game/stage/area_grid.h"
#include "game/stage/scene_environment.h"
#include "game/stage/stage_manager.h"
#include "game/unit/unit_action_context.h"

namespace {

// stateFlags of units the bounds leave alone: word 1 bits 0x200040, word 0 bits 0x80000000 and 0x200000.
constexpr std::uint32_t kBoundsExemptState0 = 0x80000000u | 0x200000;
constexpr std::uint32_t kBoundsExemptState1 = 0x200040;
// Actions during which a computer unit may pass through blocked cells.
constexpr std::uint16_t kCellFreeActions[] = {7, 8, 9, 27, 28, 114, 131};
constexpr std::uint16_t kCarriedAction = 6;
constexpr std::uint16_t kCarriedRecordKind = 9;
constexpr std::uint32_t kAttrSpecial = 32;
constexpr std::uint32_t kStateActionRuns = 0x8;
// Models with detail levels are posed in full nearer to the view than this, else at the lower level; the
// far limit does not change the choice.
constexpr float kMotionDetailNear = 2500.0f;
constexpr float kMotionDetailFar = 18000.0f;

bool HasNaN(const zuno::S_VECTOR4& v) {
    return std::isnan(v.x) || std::isnan(v.y) || std::isnan(v.z) || std::isnan(v.w);
}

bool IsOffField(const zuno::S_VECTOR4& p) {
    return p.x < 0.0f || p.x > CUnit::kFieldExtent || p.z < 0.0f || p.z > CUnit::kFieldExtent;
}

// Draw distance by unit class: leaders 8,000, officers 7,000, rank and file unlimited; -1 leaves it.
float GetClassDrawDistance(std::uint8_t unitClass) {
    if (unitClass <= 1) return 8000.0f;
    if (unitClass == 2) return 7000.0f;
    if (unitClass <= 5) return 0.0f;
    return -1.0f;
}

// The view lights a unit's scene context takes, and the light that is the unit's own.
constexpr std::uint32_t kViewLightsCopied = 2;
constexpr std::uint32_t kLocalLight = 2;
// The character data's flag for attach points that know whether they stand upright, and how upright a bone
// must stand (the first element of its matrix, the cosine of about 40 degrees).
constexpr std::uint32_t kCharacterUprightAttachPoints = 0x100;
constexpr float kUprightCosine = 0.766f;
constexpr std::uint32_t kAttachUpright = 0x1;
// A player's unit of a type with flag 0x2000 drives post-effect preset 13 while its power is odd.
constexpr std::uint32_t kTypePowerPostEffect = 0x2000;
constexpr std::int32_t kPowerPostEffectPreset = 13;
// Area entry and exit sounds (bank 0).
constexpr std::int32_t kAreaSoundBank = 0;
constexpr std::int32_t kAreaEnterSound = 34;
constexpr std::int32_t kAreaLeaveSound = 35;

// A linked unit that mirrors its owner is not drawn, nor its shadow, in a view that does not draw the owner.
void MirrorOwnerVisibility(CUnit& unit, const CUnit& owner) {
    const std::uint32_t visible[2] = {CUnitModel::kFrameVisiblePlayer0, CUnitModel::kFrameVisiblePlayer1};
    const std::uint32_t shadow[2] = {CUnitModel::kFrameShadowPlayer0, CUnitModel::kFrameShadowPlayer1};
    for (int p = 0; p < 2; ++p) {
        if ((owner.model.CurrentHalf().flags & visible[p]) == 0)
            unit.model.CurrentHalf().flags &= ~(visible[p] | shadow[p]);
    }
}

void MarkUprightAttachPoints(CUnit& unit) {
    for (SUnitAttachPoint& point : unit.attachPoints) {
        if (point.boneMatrix == nullptr || point.boneMatrix->m[0][0] >= kUprightCosine) {
            point.flags |= kAttachUpright;
        } else {
            point.flags &= ~kAttachUpright;
        }
    }
}

// Offline, or for the local player online: the player's view runs the unit's power preset.
void DrivePlayerPostEffect(const CUnit& unit) {
    const std::int32_t player = unit.GetPlayerIndex();
    const CBattleManager* battle = GetBattleManager();
    if (battle == nullptr || player >= CBattleManager::kPlayers || !battle->IsPlayerServed(player)) return;
    const std::int32_t view = battle->cameraSet[player];
    const bool odd = ((unit.identity.powerLevel + unit.identity.powerBonus) & 1) != 0;
    if (view >= CBattleManager::kNone || !unit.identity.typeFlags.HasAny(kTypePowerPostEffect, 0) || !odd) return;
    if (CPostEffectController* effects = GetPostEffectController()) effects->StartPresetSlot(view, kPowerPostEffectPreset);
}

}  // namespace

void CUnit::CheckStageBounds(std::int32_t) {
    const bool special =
        actionRecord != nullptr && ((GetActionId(actionRecord) >= 90 && GetActionId(actionRecord) <= 93) ||
                                    HasActionAttribute(actionRecord, kAttrSpecial));
    if (stateFlags.HasAny(kBoundsExemptState0, kBoundsExemptState1) || (kindFlags & kKindScripted) != 0 ||
        special || IsDefeated()) {
        return;
    }
    const CBattleManager* battle = GetBattleManager();
    const bool freeBounds = battle != nullptr && (battle->stateFlags & CBattleManager::kStateFreeBounds) != 0;
    bool out = HasNaN(basePosition) || HasNaN(position) || HasNaN(facing) || (!freeBounds && IsOffField(position));
    if (!out && !IsPlayerControlled()) {
        const bool cellFree =
            std::find(std::begin(kCellFreeActions), std::end(kCellFreeActions), currentAction) !=
                std::end(kCellFreeActions) ||
            (currentAction == kCarriedAction && actionRecord != nullptr &&
             GetActionMoveType(actionRecord) == kCarriedRecordKind) ||
            holding != nullptr;
        const CAreaGrid* grid = GetStageAreaGrid();
        out = !cellFree && grid != nullptr && grid->IsBlocked(position, true);
    }
    if (!out) return;
    position = lastValidPosition;
    basePosition = lastValidPosition;
    facing = prevFacing;
}

void CUnit::QueryGround(const CStageManager* stage, const zuno::S_VECTOR4* point, std::int32_t force) {
    if (stage == nullptr || (kindFlags & kKindNoGround) != 0) {
        groundHeight = 0.0f;
        groundHeightCopy = 0.0f;
        groundNormal = {0.0f, 1.0f, 0.0f, 0.0f};
        groundBytes[0] = groundBytes[1] = groundBytes[2] = 0;
        groundBytes[3] = kGroundKindNone;
        return;
    }
    const zuno::S_VECTOR4& at = point != nullptr ? *point : position;
    float height = 0.0f;
    float normal[4] = {0.0f, 1.0f, 0.0f, 0.0f};
    std::uint32_t attribute = 0;
    stage->QueryGround(&at.x, &height, normal, &attribute);
    groundHeight = height;
    groundHeightCopy = height;
    groundNormal = {normal[0], normal[1], normal[2], normal[3]};
    groundBytes[0] = static_cast<std::uint8_t>(attribute);
    groundBytes[1] = static_cast<std::uint8_t>(attribute >> 8);
    // The cell's kind stands only where the grid blocks the unit.
    const CAreaGrid* grid = GetStageAreaGrid();
    const std::int8_t cellKind = grid != nullptr ? grid->GetCellAt(position) : 0;
    groundBytes[2] = cellKind != 0 && grid->IsBlocked(position, true) ? static_cast<std::uint8_t>(cellKind) : 0;

    if (!stateFlags.HasAny(kStateActionRuns, 0) && !requestFlags.HasAny(kRequestHitTaken, 0) && !IsDefeated() &&
        force == 0) {
        return;
    }
    if (force != 0 && prevPosition.x != 0.0f && prevPosition.z != 0.0f) lastValidPosition = prevPosition;
}

void CUnit::LateUpdate(float step, CSceneEnvironmentController* view0) {
    if ((kindFlags & kKindDetailLevel) != 0) model.UpdateMotionDetail(kMotionDetailNear, kMotionDetailFar);
    if (stateFlags.HasAny(0, kState1CloseUp)) CheckSpecialCamera();
    const float distance = GetClassDrawDistance(status.unitClass);
    if (distance >= 0.0f) model.NextHalf().sortBias = distance;
    if (requestFlags.HasAny(0, kRequest1SkipCommit)) {
        requestFlags.words[1] &= ~kRequest1SkipCommit;
    } else {
        CommitPosition();
    }
    UpdateAim();
    QueryGround(GetStageManager(), nullptr, 0);
    CopySceneLights(view0);
    UpdateTilt();
    if ((kindFlags & kKindLinked) != 0 && summoner != nullptr && stateFlags.HasAny(kStateOwnerAttr26, 0))
        MirrorOwnerVisibility(*this, *summoner);
    if (HasCharacterFlag(kCharacterUprightAttachPoints)) MarkUprightAttachPoints(*this);
    UpdateGaugeTint(step);
    if (IsPlayerControlled()) DrivePlayerPostEffect(*this);
    if ((kindFlags & kKindLookAt) != 0) UpdateLookAt(step);
    const std::int16_t rootBone = boneRemap[0];
    if (boneMatrices != nullptr && rootBone >= 0 && rootBone < identity.boneCount) rootMatrix = boneMatrices[rootBone];
    UpdateAreaSounds();
    frameTime = 0.0f;
}

void CUnit::CopySceneLights(const CSceneEnvironmentController* view) {
    if (sceneContext == nullptr) return;
    auto* lights = static_cast<zuno::S_DIRECTIONAL_LIGHT*>(const_cast<void*>(sceneContext->GetLights(0)));
    const std::uint32_t capacity = sceneContext->GetCapacity(0);
    if (const zuno::CSceneContext* source = view != nullptr ? view->lightSets[0] : nullptr) {
        // The view's counts and its first two lights; the third is the unit's own.
        sceneContext->state = source->state;
        const auto* from = static_cast<const zuno::S_DIRECTIONAL_LIGHT*>(source->GetLights(0));
        const std::uint32_t copied = std::min({source->GetCapacity(0), capacity, kViewLightsCopied});
        if (from != nullptr) std::copy(from, from + copied, lights);
    }
    if (capacity > kLocalLight) {
        if (localLightColour.w > 0.0f) {
            lights[kLocalLight] = {localLightDirection, localLightColour};
        } else {
            lights[kLocalLight].color = {};
        }
    }
    model.sceneContext = sceneContext;
}

void CUnit::UpdateAreaSounds() {
    const CBattleRoster* roster = GetBattleRoster();
    if (!IsPlayerControlled() || roster == nullptr) return;
    const bool inside = roster->FindAreaAt(position) != nullptr;
    if (inside == ((placeFlags & kPlaceInArea) != 0)) return;
    placeFlags ^= kPlaceInArea;
    GetSeManager().PlaySeAt(kAreaSoundBank, inside ? kAreaEnterSound : kAreaLeaveSound, &position.x, 1);
}

void CUnit::StepHits(float step) {
    // The frozen pass runs on the main thread, with a context of its own.
    TickAilments(step);
    const CBattleManager* battle = GetBattleManager();
    UnitActionContext context;
    context.Reset(*this, battle != nullptr ? &battle->actionTuning : nullptr);
    ProcessHits(context, step);
}

void CUnit::StepHitReaction() {
    const CBattleManager* battle = GetBattleManager();
    UnitActionContext ctx;
    ctx.tuning = battle != nullptr ? &battle->actionTuning : nullptr;
    ctx.currentAction = actionRecord;
    ctx.model = &model;
    RecoverGuard(ctx);
    RecoverStun(ctx);
    RecoverHold(ctx);
    TickAilmentTimes(frameTime);
    TickComboCounters(frameTime, ctx);
    TickDefeatFade(frameTime);
}

void CUnit::ComposeBoneMatrices() {
    RecordSeamCall("CUnit::ComposeBoneMatrices");
}

void CUnit::SaveLastPose() {
    RecordSeamCall("CUnit::SaveLastPose");
}
