// The props lying on the battlefield: spawned one at a point or on a ring, kept within the unit manager's
// two quotas, collected by the player units that walk over them.
#include <cmath>

#include "game/battle/battle_manager.h"
#include "game/camera/orbiting_model.h"
#include "game/render/model_instance.h"
#include "game/data/battle_progress.h"
#include "game/data/progress_record.h"
#include "game/roster/officer.h"
#include "game/roster/unit_controller.h"
#include "game/stage/field_grid.h"
#include "game/stage/field_grid_flags.h"
#include "game/unit/unit_manager.h"
#include "spine/game_system_manager.h"

namespace {

// Props of these kinds lie idle: they make way first when the small class is full.
constexpr std::uint8_t kIdleKindA = 0;
constexpr std::uint8_t kIdleKindB = 4;
// A prop may be collected once it has been out this long (seconds).
constexpr float kPickupDelay = 0.6f;
// How far beyond a unit's radius, and below its feet, a prop is within reach.
constexpr float kPickupReach = 100.0f;
constexpr float kRingRadius = 200.0f;
constexpr float kRingFallbackRadius = 20.0f;
constexpr float kTwoPi = 6.2831855f;
// Pickups of these kinds count in the players' statistics; the second also in the third counter.
constexpr std::int32_t kCountedKind = 2;
constexpr std::int32_t kFullyCountedKind = 3;
constexpr std::int32_t kPickupSkillA = 36;
constexpr std::int32_t kPickupSkillB = 37;

// Both ends of the range count as large. SpawnProp uses the answer to choose how it makes room
// when the quota is full.
bool IsLargeKind(std::int32_t kind) {
    return kind >= COrbitingModel::kFirstLargeType && kind <= COrbitingModel::kLastLargeType;
}

bool IsStageLoaded() {
    const FieldGrid* grid = GetFieldGrid();
    return grid != nullptr && grid->cells != nullptr;
}

// Whether a prop may not lie at the point: inside a map object or in an area cell of kind 2.
bool IsBlockedSpot(const zuno::S_VECTOR4& point) {
    // The two tests answer in opposite senses: nonzero from the cell test blocks the point, while
    // zero from the map object test does.
    return IsPointInKind2Cell(point) != 0 || IsPointClearOfMapObjects(point) == 0;
}

COrbitingModel* FindFirstIdleProp(const CNodePool<COrbitingModel>& props) {
    for (COrbitingModel* prop = props.activeHead; prop != nullptr; prop = prop->next)
        if (prop->type == kIdleKindA || prop->type == kIdleKindB) return prop;
    return nullptr;
}

}  // namespace

// When the quota is full, a small prop takes the place of an idle one, or else of the first small
// one, while a large prop has the nearest player collect the first large one. Returns 0 when no
// slot comes free or the model cannot be spawned.
int CBattleManager::SpawnProp(std::int32_t kind, const zuno::S_VECTOR4& position, std::int32_t lift) {
    if (unitManager == nullptr || unitManager->props == nullptr) return 0;
    COrbitingModel* prop = unitManager->TakeProp(kind);
    if (prop == nullptr && !IsLargeKind(kind)) {
        COrbitingModel* recycled = FindFirstIdleProp(*unitManager->props);
        if (recycled == nullptr) recycled = unitManager->FindFirstSmallProp();
        if (recycled != nullptr) unitManager->GiveBackProp(recycled);
        prop = unitManager->TakeProp(kind);
    } else if (prop == nullptr) {
        // Runs the pickup without the age and reach tests. If it fails, the old prop stays out and
        // the second TakeProp may find no room.
        PickupByNearestPlayer(unitManager->FindFirstLargeProp());
        prop = unitManager->TakeProp(kind);
    }
    if (prop == nullptr) return 0;
    const CGameSystemManager* system = GetGameSystemManager();
    if (prop->Spawn(kind, position, system != nullptr ? system->propResource : nullptr, 0) == 0) {
        // The slot goes back to the manager so that it is not left taken without a prop on the
        // field.
        unitManager->GiveBackProp(prop);
        return 0;
    }
    prop->tag = static_cast<std::int8_t>(lift);
    return 1;
}

// Without a unit the officer's two map coordinates serve as x and z at height 0, facing along z; a
// defeated officer without a unit drops nothing.
void CBattleManager::SpawnPropsAround(const COfficer* source, std::int32_t kind, std::int32_t count) {
    if (source == nullptr) return;
    const CUnit* unit = source->GetUnit();
    if (unit == nullptr && source->HasState(COfficer::kStateDefeated) != 0) return;
    if (unit == nullptr) {
        SpawnPropsInRing({source->pos[0], 0.0f, source->pos[1], 1.0f}, {0.0f, 0.0f, 1.0f, 0.0f}, kind, count);
        return;
    }
    const bool blocked = IsStageLoaded() && IsBlockedSpot(unit->position);
    SpawnPropsInRing(blocked ? unit->lastValidPosition : unit->position, unit->facing, kind, count);
}

// Places count props at equal angles, the first straight ahead. With count 4 and facing (0, 0, 1)
// the points lie at z + 200, x + 200, z - 200 and x - 200 from the middle.
void CBattleManager::SpawnPropsInRing(const zuno::S_VECTOR4& centre, const zuno::S_VECTOR4& facing,
                                      std::int32_t kind, std::int32_t count) {
    const bool stage = IsStageLoaded();
    zuno::S_VECTOR4 middle = centre;
    if (stage && IsBlockedSpot(middle)) {
        zuno::S_VECTOR4 nearest;
        // With no served player the blocked centre is kept.
        if (NearestPlayerUnit(&nearest, middle) != nullptr) middle = nearest;
    }
    // A count of zero or less skips the loop, so the division by count below is not reached.
    for (std::int32_t i = 0; i < count; ++i) {
        const float angle = static_cast<float>(i) * kTwoPi / static_cast<float>(count);
        const float c = std::cos(angle);
        const float s = std::sin(angle);
        // The facing turned about the vertical axis.
        const float dx = facing.x * c + facing.z * s;
        const float dz = facing.z * c - facing.x * s;
        zuno::S_VECTOR4 point = {middle.x + dx * kRingRadius, middle.y, middle.z + dz * kRingRadius, 1.0f};
        // A blocked point moves in to radius 20 and then to the middle itself, which is not tested
        // again.
        if (stage && IsBlockedSpot(point)) {
            point = {middle.x + dx * kRingFallbackRadius, middle.y, middle.z + dz * kRingFallbackRadius, 1.0f};
            if (IsBlockedSpot(point)) point = {middle.x, middle.y, middle.z, 1.0f};
        }
        SpawnProp(kind, point, 0);
    }
}

void CBattleManager::UpdateProps(float step, CUnit* unit0, CUnit* unit1, bool eventScenePlaying) {
    if (unitManager == nullptr || unitManager->props == nullptr) return;
    CNodePool<COrbitingModel>& props = *unitManager->props;
    CUnit* collectors[kPlayers] = {IsPlayerServed(0) ? unit0 : nullptr, IsPlayerServed(1) ? unit1 : nullptr};
    // The props stand out with the performers while either player's paired move runs.
    bool paired = false;
    for (const CUnit* player : playerUnit) paired = paired || (player != nullptr && player->pairedRole != 0);
    COrbitingModel* prop = props.activeHead;
    // The count taken at the start bounds the walk, and next is saved first, because giving a prop
    // back may relink its node.
    for (std::int32_t left = props.activeCount; left > 0 && prop != nullptr; --left) {
        COrbitingModel* next = prop->next;
        // A collected prop, or one whose update answers 0, goes back to the pool instead.
        if (prop->collected == 0 && prop->Update(step, eventScenePlaying ? 1 : 0) != 0) {
            if (!eventScenePlaying) {
                std::uint32_t& flags = prop->model->drawFlags;
                flags = paired ? flags | CModelInstance::kDrawHighlight : flags & ~CModelInstance::kDrawHighlight;
            }
            prop->model->RestorePartsPattern();
            if (prop->age > kPickupDelay) {
                const bool taken = collectors[0] != nullptr && TryPickup(0, collectors[0], prop) != 0;
                // Player 1 is asked only when player 0 did not take the prop, since a taken prop
                // is already back in the pool.
                if (!taken && collectors[1] != nullptr) TryPickup(1, collectors[1], prop);
            }
        } else {
            unitManager->GiveBackProp(prop);
        }
        prop = next;
    }
}

int CBattleManager::TryPickup(std::int32_t player, CUnit* unit, COrbitingModel* prop) {
    if (unit == nullptr || prop == nullptr || unit->IsDefeated()) return 0;
    // The unit's centre stands half its height above its feet.
    const float halfHeight = unit->identity.height * 0.5f;
    const float centreHeight = unit->position.y + halfHeight;
    // Only the lower side is limited: with feet at 50, a prop at -50 is still within reach and one
    // at -60 is not.
    if (prop->position.y + kPickupReach < centreHeight - halfHeight) return 0;
    const float dx = prop->position.x - unit->position.x;
    const float dz = prop->position.z - unit->position.z;
    // Squared distances: the pass asks this of every prop for both players each frame.
    const float reach = unit->identity.radius + kPickupReach;
    // The sign test comes first because squaring would turn a negative reach into a positive one.
    // With radius 40 the reach is 140, so offsets of 84 and 112 lie exactly on the edge and still
    // count.
    if (reach < 0.0f || dx * dx + dz * dz > reach * reach) return 0;
    return Pickup(player, unit, prop);
}

// The effect must take hold first: if SpawnStatusEffect answers 0, the prop stays out and nothing
// is counted.
int CBattleManager::Pickup(std::int32_t player, CUnit* unit, COrbitingModel* prop) {
    if (unit == nullptr || prop == nullptr || unitManager == nullptr) return 0;
    CUnitController* controller = unit->status.controller;
    if (controller == nullptr) return 0;
    const std::int32_t kind = prop->type;
    if (unit->SpawnStatusEffect(kind, 1) == 0) return 0;
    controller->RaiseEventIfPlayerOfficer(kind, 0);
    CProgressRecord* record = GetProgressRecord();
    // Counting needs an unlocked record. A kind 3 pickup by a unit with both skills raises all
    // three counters, a kind 2 pickup only A and B.
    if (record != nullptr && (record->battle.progressFlags & kProgressFlagLocked) == 0 &&
        (kind == kCountedKind || kind == kFullyCountedKind)) {
        const auto counted = static_cast<std::uint32_t>(player);
        if (unit->skills.Holds(kPickupSkillA)) record->battle.CountPickupA(counted);
        if (unit->skills.Holds(kPickupSkillB)) record->battle.CountPickupB(counted);
        if (kind == kFullyCountedKind) record->battle.CountPickupC(counted);
    }
    // Done last: from here the prop may be reused, so callers must not read it after a result of
    // 1.
    unitManager->GiveBackProp(prop);
    return 1;
}

void CBattleManager::PickupByNearestPlayer(COrbitingModel* prop) {
    if (prop == nullptr) return;
    std::int32_t player = kNone;
    zuno::S_VECTOR4 at;
    CUnit* unit = NearestPlayerUnit(&at, prop->position, &player);
    if (unit != nullptr && player < kPlayers) Pickup(player, unit, prop);
}

// Compares squared distances in three dimensions, so height counts here, unlike in TryPickup's
// radius test. On a tie the lower player number stays, and without a served unit neither output is
// written.
CUnit* CBattleManager::NearestPlayerUnit(zuno::S_VECTOR4* outPosition, const zuno::S_VECTOR4& point,
                                         std::int32_t* player) const {
    CUnit* nearest = nullptr;
    float best = 0.0f;
    for (std::int32_t p = 0; p < kPlayers; ++p) {
        CUnit* unit = playerUnit[p];
        if (unit == nullptr || !IsPlayerServed(p)) continue;
        const float dx = unit->position.x - point.x;
        const float dy = unit->position.y - point.y;
        const float dz = unit->position.z - point.z;
        const float distance = dx * dx + dy * dy + dz * dz;
        if (nearest != nullptr && distance >= best) continue;
        nearest = unit;
        best = distance;
        if (player != nullptr) *player = p;
    }
    if (nearest != nullptr && outPosition != nullptr) *outPosition = nearest->position;
    return nearest;
}

int CBattleManager::FindPropTarget(const zuno::S_VECTOR4& from, zuno::S_VECTOR4* target) const {
    return NearestPlayerUnit(target, from) != nullptr ? 1 : 0;
}
