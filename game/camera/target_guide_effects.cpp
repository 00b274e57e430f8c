/*
 * Maintains one effect per player that points from the player's unit towards a locked target or an
 * objective. UpdateGuideEffects chooses which players to serve; UpdateGuideEffect then picks the
 * target anew on each call, releases, swaps or spawns the effect to match, and places it. The
 * handles in the manager's guideEffects carry the state from one call to the next, and a null
 * handle means that an effect has to be spawned before it can be placed.
 */
#include "game/camera/target_guide_effects.h"

#include <cmath>

#include "game/battle/battle_manager.h"
#include "game/camera/camera_director.h"
#include "game/camera/camera_mode.h"
#include "game/camera/effect_instance_pool.h"
#include "game/camera/effect_manager.h"
#include "game/data/game_database.h"
#include "game/data/progress_record.h"
#include "game/unit/unit.h"
#include "math/byte_reader.h"
#include "math/matrix_math.h"
#include "online/online_session.h"

namespace {

using zuno::S_MATRIX44;
using zuno::S_VECTOR4;

constexpr float kBeyondRadius = 300.0f;
constexpr float kShortest = 0.0011920929f;
constexpr float kNearlyVertical = 0.9999881f;
constexpr std::int32_t kDefaultHeight = 35;
constexpr float kHeightPerScale = 250.0f;
constexpr std::uint16_t kGuideHideBits = 0x4A;
constexpr std::uint32_t kBattleGuidesOff = 0x80000;
constexpr std::uint32_t kInfoPositionOnly = 0x80;
// Guides spawn as effects of no player: world pool, or the screen pool for a screen-space effect.
constexpr std::int32_t kGuideKind = 10;

// Takes the handle by reference so that the manager's own entry is cleared; the next update then
// spawns anew and does not touch an effect that was given up. The keep flag set at the spawn is
// taken off before the stop is requested.
void ReleaseGuide(CEffectInstance*& guide) {
    if (guide != nullptr) {
        guide->flags &= ~CEffectInstance::kFlagKeep;
        guide->RequestStop();
    }
    guide = nullptr;
}

float Distance(const S_VECTOR4& a, const S_VECTOR4& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

bool IsFarEnough(const CUnit& unit, const CUnit& target) {
    // A target of radius 50 gets a guide only beyond 350 units, measured between the unit
    // positions and not the raised aim points.
    return Distance(unit.position, target.position) > target.identity.radius + kBeyondRadius;
}

// The point effects aim at on a unit: its position raised to half its height.
S_VECTOR4 AimPosition(const CUnit& unit) {
    return {unit.position.x, unit.position.y + unit.identity.height * 0.5f, unit.position.z, 0.0f};
}

// The unit the player's guide points at and its kind (the guide row), or null.
const CUnit* GuideTarget(const CBattleManager& battle, const CCameraDirector* director, const CUnit& unit,
                         std::int32_t p, std::uint32_t* kind) {
    if (director != nullptr && director->IsPlayerCameraMode133(p)) {
        const CUnit* locked = battle.focusUnit[p];
        if (locked != nullptr && !locked->IsInvulnerable() && locked->IsActive() && locked->IsTargetable() &&
            IsFarEnough(unit, *locked)) {
            *kind = kGuideRowLockedTarget;
            return locked;
        }
        // In this camera mode the locked unit is the sole candidate; when it fails a test, the
        // objective does not step in.
        return nullptr;
    }
    const CUnit* objective = battle.objectiveUnit[p];
    if (objective != nullptr && objective->IsActive() && IsFarEnough(unit, *objective)) {
        *kind = kGuideRowObjective;
        return objective;
    }
    return nullptr;
}

}  // namespace

void UpdateGuideEffect(CEffectManager* manager, std::int32_t p) {
    // A reference to the manager's entry, so the releases and the spawn below change it directly.
    // The manager must not be null; UpdateGuideEffects checks that.
    CEffectInstance*& guide = manager->guideEffects[p];
    const CBattleManager* battle = GetBattleManager();
    const CUnit* unit = battle != nullptr ? battle->playerUnit[p] : nullptr;
    CCameraDirector* director = battle != nullptr ? battle->cameraDirector : nullptr;
    const CProgressRecord* record = GetProgressRecord();
    // Without a progress record the guides count as switched on.
    bool allowed = unit != nullptr && !unit->IsInvulnerable() && unit->IsActive() &&
                   (record == nullptr || (record->FlagWord() & kBattleGuidesOff) == 0);
    if (allowed && director != nullptr && director->HasPlayerCamera(p)) {
        const ECameraMode mode = director->GetMode(p);
        allowed = mode != kCameraModeSettingEvent && mode != kCameraModeTableEvent;
    }
    std::uint32_t kind = 0;
    const CUnit* target = allowed ? GuideTarget(*battle, director, *unit, p, &kind) : nullptr;
    if (target == nullptr) {
        ReleaseGuide(guide);
        return;
    }

    const S_VECTOR4 from = AimPosition(*unit);
    const S_VECTOR4 to = AimPosition(*target);
    S_VECTOR4 d{to.x - from.x, to.y - from.y, to.z - from.z, 0.0f};
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // The direction is divided by this length later. An existing guide is not released here and
    // keeps its last transform.
    if (length <= kShortest) return;

    // When the wanted row changes, say from objective to locked target, the release nulls the
    // handle and the branch below spawns the new row in the same call.
    if (guide != nullptr && guide->userId != static_cast<std::int16_t>(kind)) ReleaseGuide(guide);
    if (guide == nullptr) {
        guide = manager->tables[0].SpawnEffect(kind, 1, kGuideKind);
        // After a failed spawn the handle stays null, so the next update tries again.
        if (guide == nullptr) return;
        if (const CEffectInstancePool* pools = GetEffectInstancePool()) {
            const CEffectResourceSlot* slot = pools->GetSlot(guide->slot);
            // A negative column is never looked up; with no info the guide simply goes without the
            // position-only flag.
            const SEffectInfo* info = slot != nullptr && guide->column >= 0 ? slot->GetInfo(guide->column) : nullptr;
            if (info != nullptr && (info->flags & kInfoPositionOnly) != 0) guide->flags |= CEffectInstance::kFlagPositionOnly;
        }
        guide->flags |= CEffectInstance::kFlagStartPending | CEffectInstance::kFlagKeep;
        guide->hideBits |= kGuideHideBits;
        // Each player's guide shows only in that player's views.
        guide->flags |= !IsOnlinePlay() && p == 1 ? CEffectInstance::kFlagSplitLayersOnly
                                                  : CEffectInstance::kFlagOtherLayersOnly;
    }

    const CGameDatabase* database = GetGameDatabase();
    const std::uint8_t* row = database != nullptr ? database->GetCharacterRow(unit->identity.typeId) : nullptr;
    const std::int32_t height = row != nullptr ? zuno::LoadU16(row + 8) : kDefaultHeight;
    // The excess over the default sets both offset and size: a row value of 160 gives e = 125 and
    // s = 1.5, so the guide stands 125 units ahead of the aim point at one and a half times its
    // size. The default gives 0 and 1.
    const float e = static_cast<float>(height - kDefaultHeight);
    const float s = e / kHeightPerScale + 1.0f;

    const S_VECTOR4 u{d.x / length, d.y / length, d.z / length, 0.0f};
    // An up vector parallel to the direction cannot define a rotation, so a nearly vertical
    // direction takes +z.
    const S_VECTOR4 up = std::fabs(u.y) >= kNearlyVertical ? S_VECTOR4{0.0f, 0.0f, 1.0f, 0.0f}
                                                            : S_VECTOR4{0.0f, 1.0f, 0.0f, 0.0f};
    S_MATRIX44 m;
    MakeLookRotation(&m, &u, &up);
    m.m[3][0] = from.x + e * u.x;
    m.m[3][1] = from.y + e * u.y;
    m.m[3][2] = from.z + e * u.z;
    m.m[3][3] = 1.0f;
    // Only the three axis rows are scaled; scaling row 3 as well would move the guide.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) m.m[r][c] *= s;
    // The transform m is already in world space, so the world matrix is set to one that adds
    // nothing.
    S_MATRIX44 identity{};
    for (int i = 0; i < 4; ++i) identity.m[i][i] = 1.0f;
    guide->SetWorldMatrix(identity);
    guide->SetTransform(m, false);
}

void UpdateGuideEffects(CEffectManager* manager) {
    if (manager == nullptr) return;
    const CBattleManager* battle = GetBattleManager();
    // Without a battle there is no player count to loop over, so the handles are let go here.
    if (battle == nullptr) {
        ReleaseGuideEffects(manager);
        return;
    }
    if (IsOnlinePlay()) {
        const CProgressRecord* record = GetProgressRecord();
        // The low bit keeps the index at 0 or 1; without a record player 0 is taken.
        const std::int32_t local = record != nullptr ? static_cast<std::int32_t>(record->RunWord(kRunLocalPlayer) & 1) : 0;
        UpdateGuideEffect(manager, local);
        return;
    }
    for (std::int32_t p = 0; p < battle->playerCount && p < CBattleManager::kPlayers; ++p) UpdateGuideEffect(manager, p);
}

void ReleaseGuideEffects(CEffectManager* manager) {
    if (manager == nullptr) return;
    // Covers the whole array, not just the present player count, so no handle is left behind.
    for (CEffectInstance*& guide : manager->guideEffects) ReleaseGuide(guide);
}
