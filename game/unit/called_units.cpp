/*
 * Spawns, places and lets go of the units called to a player's side, with two small helpers for
 * mounts and for telling the local player's unit. The shared state is the battle manager's officer
 * block of each player: SpawnGroupOfficer writes a new unit into a slot, and ReleaseOfficer
 * empties the slots holding a unit before it asks for the removal. ReleaseFormationOfficers
 * chooses by pair flags, so whoever calls a formation has to set them on its units.
 * PlaceCalledUnit touches no block; it works out a unit's facing, start and drop from its index k
 * among n.
 */
#include "game/unit/called_units.h"

#include <cmath>
#include <iterator>

#include "math/math_constants.h"
#include "math/math_types.h"
#include "game/battle/battle_manager.h"
#include "game/battle/player_support_state.h"
#include "game/data/battle_progress.h"
#include "game/data/progress_record.h"
#include "game/unit/attack_launch.h"
#include "game/unit/unit.h"

namespace {

using zuno::S_VECTOR4;

// v turned about the vertical by `angle`, from +z towards +x.
S_VECTOR4 TurnLevel(const S_VECTOR4& v, float angle) {
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    // A quarter turn takes (0, 0, 1) to (1, 0, 0), the direction PlaceCalledUnit uses as its side.
    return {v.x * c + v.z * s, v.y, -v.x * s + v.z * c, v.w};
}

S_VECTOR4 Along(const S_VECTOR4& from, const S_VECTOR4& axis, float distance) {
    return {from.x + axis.x * distance, from.y + axis.y * distance, from.z + axis.z * distance, from.w};
}

}  // namespace

void ReleaseOfficer(CUnit* unit) {
    CBattleManager* manager = GetBattleManager();
    if (unit == nullptr || manager == nullptr) return;
    for (std::int32_t player = 0; player < CBattleManager::kPlayers; ++player) {
        SOfficerBlock& block = manager->officerBlocks[player];
        bool held = false;
        bool left = false;
        for (CUnit*& officer : block.officers) {
            if (officer == unit) {
                // The scan goes on after a hit, both to clear any duplicate and to learn whether
                // another officer is left in the block.
                officer = nullptr;
                held = true;
            } else if (officer != nullptr) {
                left = true;
            }
        }
        if (!held) continue;
        CUnit* caller = manager->playerUnit[player];
        if (!left && caller != nullptr && caller->companionUnit == unit) caller->companionUnit = nullptr;
    }
    // Asked for even when no block held the unit, and last, so that no block still points to it by
    // then.
    unit->RequestRemove(0);
}

void ReleaseFormationOfficers(CUnit* unit) {
    CBattleManager* manager = GetBattleManager();
    if (unit == nullptr || manager == nullptr) return;
    const std::int32_t player = unit->GetPlayerIndex();
    if (player < 0 || player >= CBattleManager::kPlayers) return;
    // ReleaseOfficer empties slots of this same array during the loop; they are set to null, not
    // moved, so the walk stays in step.
    for (CUnit* officer : manager->officerBlocks[player].officers)
        if (officer != nullptr && (officer->pairFlags & (kPairOldFormation | kPairFormation)) != 0) ReleaseOfficer(officer);
}

CUnit* SpawnGroupOfficer(CUnit* unit, std::int32_t entry, std::int32_t slot) {
    constexpr float kAhead = 400.0f;
    CBattleManager* manager = GetBattleManager();
    if (unit == nullptr || manager == nullptr) return nullptr;
    const std::int32_t player = unit->GetPlayerIndex();
    const SPlayerSupportState& support = manager->support[player];
    if (entry < 0 || entry >= SPlayerSupportState::kQueueEntries || slot < 0 ||
        slot >= static_cast<std::int32_t>(std::size(manager->officerBlocks[player].officers)))
        return nullptr;
    S_VECTOR4 point = Along(unit->position, unit->facing, kAhead);
    point.y = GroundHeightFor(unit, point, nullptr);
    CUnit* officer = CUnit::SpawnSupportCharacter(unit, &support.queue[entry], point, 0, 0);
    if (officer == nullptr) return nullptr;
    officer->identity.groupSlot = static_cast<std::uint8_t>(slot);
    manager->officerBlocks[player].officers[slot] = officer;
    return officer;
}

void DismountGroupUnit(CUnit* unit) {
    if (unit == nullptr || (unit->kindFlags & CUnit::kKindPlayerSlot) == 0 || unit->IsPlayerControlled()) return;
    CUnit* mount = unit->mountUnit;
    if (mount == nullptr) return;
    if (mount->mountUnit == unit) mount->mountUnit = nullptr;
    mount->stateFlags.words[1] &= ~CUnit::kState1Mounted;
    unit->mountUnit = nullptr;
    unit->stateFlags.words[1] &= ~CUnit::kState1Mounted;
    unit->position = mount->position;
    unit->basePosition = mount->basePosition;
}

bool IsLocalMainPlayerUnit(const CUnit* unit) {
    constexpr std::uint32_t kState1FocusMode = 0x2000;
    const CProgressRecord* record = GetProgressRecord();
    const std::uint32_t flags = record != nullptr ? record->battle.progressFlags : 0;
    if ((flags & kProgressFlagSecondPlayer) != 0 || unit == nullptr || !unit->IsPlayerControlled()) return false;
    if ((flags & kProgressFlagNetwork) != 0 && GetLocalPlayerSlot(static_cast<std::uint32_t>(unit->GetPlayerIndex())) > 1)
        return false;
    return !unit->stateFlags.HasAny(0, kState1FocusMode);
}

void PlaceCalledUnit(CUnit& unit, const CUnit& caller, std::int32_t k, std::int32_t n) {
    constexpr float kFanStep = 15.0f * kMathPi / 180.0f;
    constexpr float kRowDepth = 150.0f;
    constexpr float kRowStep = 50.0f;
    constexpr float kColumnStep = 200.0f;
    constexpr float kEvenShift = 100.0f;
    constexpr float kStartColumnStep = 250.0f;
    constexpr float kStartHeight = 300.0f;
    constexpr float kStartBack = 800.0f;
    constexpr float kDropSpeed = -25.0f;
    constexpr std::int32_t kDropRaise = static_cast<std::int32_t>(0xC0000000u);  // the bits of -2.0f
    const bool odd = (n & 1) != 0;
    const bool middle = odd && k == 0;
    const std::int32_t m = odd ? k - 1 : k;
    const std::int32_t row = m / 2 + 1;

    float turn = 0.0f;
    if (!middle) {
        // Units fan out in steps of 15 degrees. For n = 4 the turns are 15, -15, 30 and -30; for n
        // = 5 they are 0, -15, 15, -30 and 30, the sign flipped to match the sides chosen below.
        turn = static_cast<float>(row) * kFanStep * ((m & 1) == 0 ? 1.0f : -1.0f);
        if (odd) turn = -turn;
    }
    unit.facing = TurnLevel(unit.facing, turn);

    const S_VECTOR4 forward = caller.facing;
    const S_VECTOR4 side = TurnLevel(forward, kMathPi * 0.5f);
    const float depth = middle ? kRowDepth : kRowDepth - static_cast<float>(row) * kRowStep;
    float across = static_cast<float>((k + 1) / 2) * kColumnStep * ((k & 1) != 0 ? -1.0f : 1.0f);
    // For n = 5 the offsets are 0, -200, 200, -400 and 400. With an even n there is no middle
    // unit, so the shift makes n = 4 come out as 100, -100, 300 and -300, balanced about the
    // caller.
    if (!odd) across += kEvenShift;
    S_VECTOR4 landing = Along(Along(caller.position, forward, depth), side, across);
    landing.y = GroundHeightFor(&caller, landing, nullptr);

    const float startAcross = static_cast<float>(k / 2) * kStartColumnStep * ((k & 1) != 0 ? -1.0f : 1.0f);
    // Steps back along the unit's own facing, which is why the turn above has to be applied first.
    S_VECTOR4 start = Along(Along(caller.position, side, startAcross), unit.facing, -kStartBack);
    start.y += kStartHeight;
    unit.position = start;
    unit.basePosition = start;
    unit.prevBasePosition = {caller.basePosition.x, caller.basePosition.y + kStartHeight, caller.basePosition.z,
                             caller.basePosition.w};
    unit.prevPosition = {caller.position.x, caller.position.y + kStartHeight, caller.position.z, caller.position.w};

    // The move target goes a tenth of the way towards the landing point, so that the unit drops into place.
    const float dx = landing.x - start.x;
    const float dz = landing.z - start.z;
    const float level = std::sqrt(dx * dx + dz * dz);
    const float dy = landing.y - start.y;
    const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Straight above or below the landing point the level distance is 0 and the divide is skipped.
    // With dx 300, dz 400 and dy -1200 the distances are 500 and 1300, so the target moves by 78
    // in x and 104 in z.
    if (level > 0.0f) {
        unit.moveTarget.x += dx / level * distance * 0.1f;
        unit.moveTarget.z += dz / level * distance * 0.1f;
    }
    unit.launchSpeed = kDropSpeed;
    unit.raiseValue = kDropRaise;
}
