/*
 * Shows who holds a base through its flag, a standing effect near the players and a one-off
 * capture effect. SetOwner only records the new owner and sets refresh and, when a standing effect
 * exists, fadeTimer; the next Update acts on them. The flag makes the link between the two
 * objects: its Reset looks up the nearest base and stores itself there, so a base has no flag to
 * switch until that has run.
 */
#include "game/stage/owned_base_map_object.h"

#include <cmath>
#include <cstring>
#include <iterator>

#include "math/byte_reader.h"
#include "math/math_types.h"
#include "game/camera/effect_instance_pool.h"
#include "game/camera/effect_manager.h"
#include "game/stage/area_grid.h"
#include "game/stage/map_object_table.h"
#include "game/stage/stage_object_lists_format.h"

namespace {

using Mesh = SStageMeshLayout;

// Effect rows by owner 0..2: the near effect, the capture effect of the new owner, and the capture effect
// of a base that turns neutral, by the side whose flag it showed.
constexpr std::int32_t kNearEffectRow = 29;
constexpr std::int32_t kCaptureEffectRow = 32;
constexpr std::int32_t kNeutralCaptureEffectRow = 44;
constexpr float kNearRange = 9500.0f;
constexpr float kKeepRange = 10000.0f;
// Lies above both ranges, so an absent player can neither start a near effect nor keep one.
constexpr float kMissingPlayerDistance = 10500.0f;
constexpr std::int8_t kGateCellArea = 2;
constexpr std::uint32_t kAnchorOffset = 32;

// Null when there is no manager, the row is negative or no instance can be had. A near effect that
// fails this way is tried again on the next Update, since its pointer stays null.
CEffectInstance* StartEffect(std::int32_t row, const float matrix[16]) {
    CEffectManager* effects = GetEffectManager();
    CEffectInstance* effect = effects != nullptr && row >= 0
                                  ? effects->tables[0].SpawnEffect(static_cast<std::uint32_t>(row), 1, 0)
                                  : nullptr;
    if (effect == nullptr) return nullptr;
    zuno::S_MATRIX44 placement;
    std::memcpy(placement.m, matrix, sizeof(placement.m));
    effect->SetWorldMatrix(placement);
    return effect;
}

float DistanceTo(const float* point, const float* player) {
    if (player == nullptr) return kMissingPlayerDistance;
    const float dx = point[0] - player[0];
    const float dy = point[1] - player[1];
    const float dz = point[2] - player[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

COwnedBaseMapObject::COwnedBaseMapObject(std::uint16_t flags) : CPropMapObject(flags) {
    team = kNeutral;
}

COwnedBaseMapObject::~COwnedBaseMapObject() {
    StopNearEffect();
}

// The pointer is dropped at once, whether or not the stop could be requested, so the next near
// effect is a new instance.
void COwnedBaseMapObject::StopNearEffect() {
    // The effect pool may go before the stage does; its instances go with it.
    const CEffectInstancePool* pool = GetEffectInstancePool();
    if (nearEffect != nullptr && pool != nullptr && pool->Owns(nearEffect)) nearEffect->RequestStop();
    nearEffect = nullptr;
}

void COwnedBaseMapObject::Reset(const CStageModelBlock* model, const std::uint8_t* resetPlacement) {
    CPropMapObject::Reset(model, resetPlacement);
    StateFlags() |= kUpdateWanted;
    StopNearEffect();
    fadeTimer = 0.0f;
    refresh = 0;
    cellCount = 0;
    // The cells 250 units to either side of the base that hold a gate area.
    const CAreaGrid* area = GetStageAreaGrid();
    const float* m = instance->worldMatrix;
    // The first matrix row is the base's own x axis. An unrotated base at x 1300, z 700 tests x
    // 1050 and 1550, giving cells (2, 1) and (3, 1). On a diagonal both points can fall in one
    // cell, which is then stored twice.
    for (float side : {-250.0f, 250.0f}) {
        const float x = side * m[0] + m[12];
        const float z = side * m[2] + m[14];
        const float cx = std::floor(x * 0.002f);
        const float cz = std::floor(z * 0.002f);
        // The negated test also refuses NaN, and the upper bound keeps both numbers within the 16
        // bits they are stored in.
        if (area == nullptr || !(cx >= 0.0f && cz >= 0.0f && cx < 65536.0f && cz < 65536.0f)) continue;
        const auto column = static_cast<std::int32_t>(cx);
        const auto row = static_cast<std::int32_t>(cz);
        if (area->GetCellByte(column, row, 0) != kGateCellArea && area->GetCellByte(column, row, 1) != kGateCellArea)
            continue;
        cells[cellCount][0] = static_cast<std::uint16_t>(column);
        cells[cellCount][1] = static_cast<std::uint16_t>(row);
        ++cellCount;
    }
}

void COwnedBaseMapObject::SetOwner(std::int32_t owner, std::int32_t keepNeutral) {
    const std::int32_t next = owner == kNeutral && keepNeutral == 0 ? kNeutralWithoutFlag : owner;
    // Repeating the current owner must not replay the capture effect or restart the fade.
    if (next == ownerState) return;
    ownerState = next;
    // States 3 and 4 differ only in the flag; for the team byte both are neutral.
    team = static_cast<std::uint8_t>(next >= 0 && next <= 2 ? next : kNeutral);
    if (nearEffect != nullptr) fadeTimer = kFadeSeconds;
    refresh = 1;
}

void COwnedBaseMapObject::GetEffectMatrix(float out[16]) const {
    std::memcpy(out, instance->worldMatrix, 16 * sizeof(float));
    if (anchors != nullptr && anchorCount > 0) {
        const float offset[3] = {zuno::LoadF32(anchors + kAnchorOffset), zuno::LoadF32(anchors + kAnchorOffset + 4),
                                 zuno::LoadF32(anchors + kAnchorOffset + 8)};
        const float* m = instance->worldMatrix;
        // The anchor offset is turned by the three axis rows before the position is added. Only
        // the translation of the result changes, so the effect keeps the base's orientation.
        for (int k = 0; k < 3; ++k)
            out[12 + k] = offset[0] * m[k] + offset[1] * m[4 + k] + offset[2] * m[8 + k] + m[12 + k];
    }
    if (GetPartCount() != 0) out[13] += parts[0].level;
}

// Has to run before the flag is switched: a base turning neutral finds its former side in the
// flag's shown part. Owner 1 gives row 33; a neutral base whose flag still shows 2 gives row 46.
// Without a flag showing a side, nothing plays.
void COwnedBaseMapObject::PlayCaptureEffect() {
    std::int32_t row = -1;
    if (ownerState >= 0 && ownerState <= 2)
        row = kCaptureEffectRow + ownerState;
    else if (flag != nullptr && flag->shownPart >= 0 && flag->shownPart <= 2)
        row = kNeutralCaptureEffectRow + flag->shownPart;
    if (row < 0) return;
    // Left to finish by itself.
    float matrix[16];
    GetEffectMatrix(matrix);
    StartEffect(row, matrix);
}

void COwnedBaseMapObject::Update(const CStageModelBlock* /*model*/, float seconds) {
    if (refresh != 0) {
        PlayCaptureEffect();
        refresh = 0;
    }
    // Flag and new near effect wait until the timer runs out. With steps of 0.1 s, 0.25 falls to
    // 0.15, 0.05 and below 0, so the fourth Update is the first to pass.
    if (fadeTimer > 0.0f) {
        StopNearEffect();
        fadeTimer -= seconds;
        return;
    }
    if (flag != nullptr && flag->shownPart != ownerState) flag->ShowPart(ownerState);
    if (ownerState < 0 || ownerState > 2) return;
    float point[3] = {instance->worldMatrix[12], instance->worldMatrix[13], instance->worldMatrix[14]};
    if (GetPartCount() != 0) point[1] += parts[0].level;
    const float near0 = DistanceTo(point, GetPlayerFocusPoint(0));
    const float near1 = DistanceTo(point, GetPlayerFocusPoint(1));
    // Stopping at 10000 but starting at 9500 keeps the effect from flickering when a player moves
    // around one limit. Between the two, it stays as it is.
    if (near0 > kKeepRange && near1 > kKeepRange) {
        StopNearEffect();
        return;
    }
    if (near0 > kNearRange && near1 > kNearRange) return;
    float matrix[16];
    GetEffectMatrix(matrix);
    if (nearEffect == nullptr) {
        nearEffect = StartEffect(kNearEffectRow + ownerState, matrix);
    } else {
        // The matrix is written again on each pass so that the effect follows the base and part
        // 0's level.
        zuno::S_MATRIX44 placement;
        std::memcpy(placement.m, matrix, sizeof(placement.m));
        nearEffect->SetWorldMatrix(placement);
    }
}

void CBaseFlagMapObject::Reset(const CStageModelBlock* model, const std::uint8_t* resetPlacement) {
    CPropMapObject::Reset(model, resetPlacement);
    CMapObject* base = table != nullptr ? table->FindNearestOwnedBaseAt(&instance->worldMatrix[12]) : nullptr;
    if (auto* owned = dynamic_cast<COwnedBaseMapObject*>(base)) owned->flag = this;
    // The shown part outlives a reset, so it is applied again to the parts.
    ShowPart(shownPart);
}

void CBaseFlagMapObject::ShowPart(std::int32_t k) {
    shownPart = k;
    const std::uint32_t count = GetPartCount();
    for (std::uint32_t i = 0; i < count; ++i) {
        const bool shown = k >= 0 && i == static_cast<std::uint32_t>(k);
        parts[i].partState = shown ? 0 : 1;
        // A hidden part never collides, and the shown one does so only if bit 0 of its mesh flags
        // is set.
        parts[i].collidable = shown && (partDefs[std::size_t{i} * Mesh::kBytes + Mesh::kFlags] & 1) != 0 ? 1 : 0;
    }
}
