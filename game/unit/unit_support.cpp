/*
 * Brings a player's support characters into battle, ties them to the unit that called them, and
 * takes those ties apart again. The call, pair-partner and swap operations work on state kept per
 * player in the battle manager: a support queue, a default entry, a single slot and a block of
 * officer slots. Calling and pairing both go through SpawnSupportCharacter, which resolves an
 * entry to database rows, refuses it until its resources are loaded, and links the new unit to its
 * owner; the caller then adds the slot and pair flags. Unlinking relies on those flags and on
 * linkedUnit to find what to clear, so they must stay set until then.
 */
#include "game/unit/unit_support.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <numbers>

#include "math/byte_reader.h"
#include "spine/game_system_manager.h"
#include "game/battle/battle_manager.h"
#include "game/battle/battle_mission.h"
#include "game/battle/player_support_state.h"
#include "game/data/battle_progress.h"
#include "game/data/game_database.h"
#include "game/data/game_database_format.h"
#include "game/data/progress_record.h"
#include "game/data/resource_pools.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/sound/voice_line_table.h"
#include "game/stage/area_grid.h"
#include "game/stage/field_grid_flags.h"
#include "game/stage/stage_manager.h"
#include "game/stage/unit_stage_contact.h"
#include "game/unit/called_units.h"
#include "game/unit/unit.h"
#include "game/unit/unit_actions.h"
#include "game/unit/unit_gauge_moves.h"
#include "game/unit/unit_manager.h"
#include "game/unit/unit_spawn_params.h"
#include "online/online_session.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
// How far to the side of its partner a paired move's partner appears.
constexpr float kPairPartnerSide = 400.0f;
// The first skill id of the support buffs.
constexpr std::int32_t kSupportBuffFirstSkill = 106;
// A player's grade from which its support units get no buffs.
constexpr std::uint8_t kBuffGradeLimit = 6;

// stateFlags word 1 of an owner whose support unit took its place: it stays out of sight.
constexpr std::uint32_t kState1SwappedOut = 0x200000;
// stateFlags word 0 of a paired partner the local player takes part with.
constexpr std::uint32_t kStateLocalPartner = 0x100000;
// status word 0: the support row's special status; a support unit.
constexpr std::uint32_t kStatusSpecialSupport = 0x1000000;
constexpr std::uint32_t kStatusSupportUnit = 0x2;
// An owner with this control flag gives its support units their second grade.
constexpr std::uint32_t kKindSecondGrade = 0x1000;
// A player's officer, and one of state bit 22, takes no support flags.
constexpr std::uint64_t kOfficerNoSupportFlags = COfficer::kStatePlayerOfficer | COfficer::kStateGarrison;

// The yaw of a direction on the ground: 0 along +z, growing toward +x.
float Yaw(float x, float z) {
    // x is passed first, so that sin(yaw) gives back the x part and cos(yaw) the z part: (0, 1)
    // gives 0 and (1, 0) gives pi/2. SpawnPairPartner and FlagSideOfPartner depend on this
    // convention.
    return std::atan2(x, z);
}

// The stage's ground under the point; 0 without a stage.
float GroundAt(const zuno::S_VECTOR4& point) {
    if (GetStageManager() == nullptr) return 0.0f;
    // Preset so that the result is still defined if the query writes no height.
    float height = 0.0f;
    QueryStageHeightAt(point, &height);
    return height;
}

std::int32_t CurrentStage() {
    const CStageManager* stage = GetStageManager();
    // Without a stage, row 0 is used, so SelectSupportSpawn can still look up a stage row.
    return stage != nullptr ? stage->stageIndex : 0;
}

// The player whose support state serves `unit`: its player index, 2 or more counting as `fallback`.
std::int32_t SupportPlayer(const CUnit& unit, std::int32_t fallback) {
    const std::int32_t player = unit.GetPlayerIndex();
    return player < CBattleManager::kPlayers ? player : fallback;
}

// The caller names the support unit it called in, unless it has no controller or the entry is a silent one:
// its call-out line goes to its own voice and the called unit's voice is marked.
void CallOut(CUnit& caller, CUnit& called, const SSupportEntry& entry) {
    // The silent flag counts in either flag word, so both are merged before the test.
    if (caller.status.controller == nullptr || ((entry.flags[0] | entry.flags[1]) & SSupportEntry::kFlagSilent) != 0)
        return;
    const CVoiceLineTable* lines = GetVoiceLineTable();
    const std::int32_t callerKey = caller.GetVoicePortraitId();
    const std::int32_t calledKey = called.GetVoicePortraitId();
    std::int32_t line = -1;
    // The line is looked up for this ordered pair, caller first. Without one, neither the voice
    // mark nor kPairCalledOut is set on the called unit.
    if (lines == nullptr || lines->FindCallOut(callerKey, calledKey, &line) == 0) return;
    caller.voice.PlayCallOut(&caller, line, callerKey, calledKey);
    called.voice.calledOut = 1;
    called.pairFlags |= kPairCalledOut;
}

// Null without a battle. The range is tested after the fallback is applied, so an out-of-range
// fallback also gives null instead of indexing past the support states.
SPlayerSupportState* SupportStateOf(const CUnit& unit, std::int32_t fallback) {
    CBattleManager* battle = GetBattleManager();
    const std::int32_t player = SupportPlayer(unit, fallback);
    return battle != nullptr && player >= 0 && player < CBattleManager::kPlayers ? &battle->support[player]
                                                                                 : nullptr;
}

// What a support entry spawns as on the current stage, from the support table and its type row.
struct SSupportSpawn {
    // Borrowed pointers: the struct frees none of them.
    const std::uint8_t* record = nullptr;
    const std::uint8_t* stageRow = nullptr;
    const std::uint8_t* typeRow = nullptr;
    // Both ids stay -1 until SelectSupportSpawn has read the type row, so they must not be used
    // when it returns false.
    std::int32_t typeId = -1;
    std::int32_t groupRow = -1;
};

// False for an entry, a costume or a type row outside its table, and for a unit type or group row the
// database does not hold.
bool SelectSupportSpawn(const CGameDatabase& database, const SSupportEntry& entry, SSupportSpawn* out) {
    using L = SSupportRowLayout;
    // `out` is filled step by step and may be left half filled on failure; only a true result
    // makes it usable.
    out->record = database.GetSupportRecord(entry.character);
    out->stageRow = database.GetSupportRow(entry.character, CurrentStage());
    if (out->record == nullptr || out->stageRow == nullptr) return false;
    std::uint16_t typeRow = zuno::LoadU16(out->stageRow + L::kRowTypeRow);
    // A character without rows of its own wears one of its costumes on every stage: the entry's, else its
    // default one.
    if ((out->record[L::kFlags] & L::kFlagOwnRows) == 0) {
        // The stored count is capped at the number of costume slots, so that a larger one cannot
        // lead the read below past the array.
        const std::uint32_t count = std::min<std::uint32_t>(out->record[L::kCostumeCount], L::kCostumeSlots);
        std::uint32_t costume = entry.costumeCharacter;
        // With 3 costumes, an entry asking for costume 5 gets the default one; if the default is
        // itself 3 or more, the selection fails. A count of 0 therefore fails for any costume.
        if (costume >= count) costume = out->record[L::kDefaultCostume];
        if (costume >= count) return false;
        // Costume entries are 16 bits wide, hence the factor of 2: costume 2 is read 4 bytes into
        // the list.
        typeRow = zuno::LoadU16(out->record + L::kCostumes + 2 * costume);
    }
    out->typeRow = database.GetSupportTypeRow(typeRow);
    if (out->typeRow == nullptr) return false;
    out->typeId = zuno::LoadU16(out->typeRow + SSupportTypeRowLayout::kTypeId);
    out->groupRow = zuno::LoadU16(out->typeRow + SSupportTypeRowLayout::kGroupRow);
    // IsSupportResident reads the character and kind rows without a null check, and
    // SpawnSupportCharacter reads the second character row the same way. This test is what lets
    // them.
    return database.GetCharacterRow(out->typeId) != nullptr && database.GetCharacterRow2(out->typeId) != nullptr &&
           database.GetKindRow(out->groupRow) != nullptr;
}

// Whether the type's model, the group row's motion set and the group row's character data are loaded; a
// pool that does not exist yet is made empty.
bool IsSupportResident(const CGameDatabase& database, const SSupportSpawn& spawn) {
    const CModelResourcePool* models = CreateModelResourcePool();
    const CMotionResourcePool* motions = CreateMotionResourcePool();
    const CCharacterResourcePool* characters = CreateCharacterResourcePool();
    if (models == nullptr || motions == nullptr || characters == nullptr) return false;
    const std::uint8_t* character = database.GetCharacterRow(spawn.typeId);
    const std::uint8_t* group = database.GetKindRow(spawn.groupRow);
    // Both ids come from rows that SelectSupportSpawn has already found, so this must run after it
    // succeeds. The character data is looked up by the group row itself, not by an id stored in
    // it.
    return models->IsSlotLoaded(zuno::LoadU16(character + SCharacterRowLayout::kModelId)) != 0 &&
           motions->IsSlotLoaded(zuno::LoadU16(group + SKindRowLayout::kMotionSet)) != 0 &&
           characters->IsSlotLoaded(spawn.groupRow) != 0;
}

// The spawn point: the owner's position unless the point is free ground that no map object covers and the
// area grid does not block it.
zuno::S_VECTOR4 AvoidBlockedPoint(const CUnit& owner, const zuno::S_VECTOR4& point) {
    // Without a stage there is nothing to test against, so the point is taken as it is.
    if (GetStageManager() == nullptr) return point;
    const CAreaGrid* grid = GetStageAreaGrid();
    // A missing area grid counts as not blocked; the map objects are still tested.
    const bool blocked = grid != nullptr && grid->IsInArea(CAreaGrid::kBlockedArea, point);
    return IsPointClearOfMapObjects(point) != 0 && !blocked ? point : owner.position;
}

// An active unit's model is marked changed in the current frame half, so that its next update redraws it.
void RequestModelUpdate(CUnit& unit) {
    constexpr std::uint32_t kFrameChanged = 0x2;
    if (unit.IsActive()) unit.model.CurrentHalf().flags |= kFrameChanged;
}

// Position and base position move together, so the unit keeps no base from where it stood before.
void PlaceAt(CUnit& unit, const zuno::S_VECTOR4& position) {
    unit.position = position;
    unit.basePosition = position;
}

}  // namespace

// Returns null, with nothing spawned or linked, if an argument or service is missing, the entry
// does not resolve, or its resources are not loaded. `avoid` lets a blocked point fall back to the
// owner's position, and `snap` puts the point on the ground. The new unit holds no slot yet:
// supportSlot and the pair flags that describe its role are the caller's to set afterwards.
CUnit* CUnit::SpawnSupportCharacter(CUnit* owner, const SSupportEntry* entry, const zuno::S_VECTOR4& position,
                                    std::int32_t snap, std::int32_t avoid) {
    const CGameDatabase* database = GetGameDatabase();
    CUnitManager* manager = GetUnitManager();
    SSupportSpawn spawn;
    // The order matters: the null tests guard the dereferences, and SelectSupportSpawn fills
    // `spawn` before IsSupportResident reads it. CallSupportCharacter counts on a null entry being
    // refused here.
    if (owner == nullptr || entry == nullptr || database == nullptr || manager == nullptr ||
        !SelectSupportSpawn(*database, *entry, &spawn) || !IsSupportResident(*database, spawn))
        return nullptr;

    UnitSpawnParams params;
    params.typeId = static_cast<std::int16_t>(spawn.typeId);
    params.groupRow = static_cast<std::int16_t>(spawn.groupRow);
    params.modelParam = static_cast<std::int8_t>(spawn.typeRow[SSupportTypeRowLayout::kParameter]);
    params.variant = UnitSpawnParams::kRandomVariant;
    params.direction = owner->facing;
    params.position = avoid != 0 ? AvoidBlockedPoint(*owner, position) : position;
    // Done after the blocked-point test, because that may have changed x and z and so the ground
    // to measure.
    if (snap != 0) params.position.y = GroundAt(params.position);
    CUnit* unit = manager->SpawnSupportUnit(params);
    if (unit == nullptr) return nullptr;

    using Row = SSupportRowLayout;
    unit->contactRadius = owner->contactRadius;
    const std::uint8_t grade = entry->gradeOverride;
    // The entry may override the first rank only; the second comes from the stage row either way.
    unit->rankValues[0] =
        grade != SSupportEntry::kNoGrade ? grade : spawn.typeRow[SSupportTypeRowLayout::kRank1];
    unit->rankValues[1] = spawn.stageRow[Row::kRowRank2];
    if (spawn.stageRow[Row::kRowSpecial] != 0) unit->status.statusFlags.words[0] |= kStatusSpecialSupport;
    unit->supportCharacter = entry->character;
    unit->supportCostumeCharacter = entry->costumeCharacter;
    unit->supportEntryFlags[0] = entry->flags[0];
    unit->supportEntryFlags[1] = entry->flags[1];
    // Cleared before the callers add their own flags; a flag set earlier than this would be lost.
    unit->pairFlags = 0;
    // The link goes to the unit the owner resolves to, which need not be the owner itself;
    // companionUnit below does hold the owner.
    CUnit* linked = owner->ResolveLinkedUnit();
    unit->stateFlags.words[1] |= kState1Linked;
    unit->linkedUnit = linked;
    unit->transitionMask = owner->transitionMask;
    // Must be set before ApplySupportBuffs, which looks up the pair table with it.
    unit->buffKey = spawn.record[Row::kBuffKey];
    if (owner->status.gaugeFull != 0) {
        RequestSpecialModeStart(*unit);
        if (linked != nullptr) ApplySupportBuffs(*linked, *unit);
    }
    const CGameSystemManager* system = GetGameSystemManager();
    // Ten gauge units per unit of the timer, with the fraction cut off: 12.34 gives 123. Without
    // the system manager the gauge maximum is 0.
    unit->status.gaugeMax =
        static_cast<std::int16_t>(system != nullptr ? system->sessionFrame.units.specialModeTimer * 10.0f : 0.0f);
    unit->secondGrade = (owner->kindFlags & kKindSecondGrade) != 0 ? 1 : 0;
    unit->supportDisplay = spawn.typeRow[SSupportTypeRowLayout::kDisplay];
    const std::uint8_t* type = database->GetCharacterRow2(spawn.typeId);
    const std::uint16_t level = zuno::LoadU16(type + SUnitTypeRowLayout::kSupportLevel);
    // A level above the maximum is stored as 255 instead of being cut to its low byte.
    unit->supportLevelByte =
        level <= SUnitTypeRowLayout::kMaxSupportLevel ? static_cast<std::uint8_t>(level) : std::uint8_t{255};
    // The flag in the first word wins over displayFlag, which only chooses between modes 2 and 3.
    if ((entry->flags[0] & SSupportEntry::kFlagDisplayMode1) != 0) {
        unit->displayMode = 1;
    } else {
        unit->displayMode = entry->displayFlag != 0 ? 3 : 2;
    }
    unit->status.statusFlags.words[0] |= kStatusSupportUnit;
    // The owner holds one companion at a time, so a later support unit replaces an earlier one
    // here, while the earlier unit still points back at the owner.
    owner->companionUnit = unit;
    unit->companionUnit = owner;
    const std::int32_t player = owner->GetPlayerIndex();
    // Marks the roster officers of this character as in use for the player; UnlinkSupportUnit sets
    // the mark back to 0.
    if (player < CBattleManager::kPlayers) FlagSupportOfficers(player, entry->character, 1);
    return unit;
}

// A caller with a full gauge takes the next entry of its player's queue; otherwise the default
// entry is used, if there is one. With neither, the entry stays null and the result is null.
// `withExtras` adds the special mode by support level, the support parameter and the call-out
// line.
CUnit* CUnit::CallSupportCharacter(CUnit* caller, const zuno::S_VECTOR4& position, std::int32_t withExtras) {
    if (caller == nullptr) return nullptr;
    SPlayerSupportState* state = SupportStateOf(*caller, 0);
    if (state == nullptr) return nullptr;
    const SSupportEntry* entry = nullptr;
    std::uint8_t slot = kNoSupportSlot;
    if (caller->status.gaugeFull != 0) {
        // The count goes up first and the entry is the last one counted: with a limit of 3, a
        // count of 1 becomes 2 and queue[1] is called into slot 1. At the limit the count stays
        // and the last entry is called again. The second bound keeps the index inside the array if
        // the limit is larger.
        if (state->queueCount < state->queueLimit && state->queueCount < SPlayerSupportState::kQueueEntries)
            ++state->queueCount;
        if (state->queueCount > 0) {
            entry = &state->queue[state->queueCount - 1];
            slot = static_cast<std::uint8_t>(state->queueCount - 1);
        }
    } else if (state->hasDefaultEntry != 0) {
        entry = &state->defaultEntry;
    }
    CUnit* unit = SpawnSupportCharacter(caller, entry, position, 1, 1);
    if (unit == nullptr) return nullptr;
    // Stays kNoSupportSlot for a unit called from the default entry.
    unit->supportSlot = slot;
    unit->pairFlags |= kPairCalled;
    unit->summonedByAttack = 1;
    unit->prevPosition = caller->basePosition;
    unit->prevFacing = caller->facing;
    if (withExtras != 0) {
        // Separate from the request in SpawnSupportCharacter, which depends on the full gauge and
        // not on the support level.
        if (caller->supportLevel > 1) RequestSpecialModeStart(*unit);
        unit->supportParameter = caller->supportParameter;
        // The entry cannot be null here, since a null one gives no unit.
        CallOut(*caller, *unit, *entry);
    }
    return unit;
}

// The spawn point is measured from the partner's position but along the owner's facing. The unit
// is also entered in the player's officer block when the slot and player are in range; otherwise
// it still spawns, without an entry there.
CUnit* CUnit::SpawnPairPartner(CUnit* owner, const CUnit* partner, const SSupportEntry* entry, std::uint8_t slot) {
    if (owner == nullptr || partner == nullptr) return nullptr;
    // A quarter turn from the facing: an owner facing +z has yaw 0, so the side is pi/2 and the
    // point lies 400 toward +x.
    const float side = Yaw(owner->facing.x, owner->facing.z) + kPi * 0.5f;
    zuno::S_VECTOR4 position = partner->position;
    position.x += std::sin(side) * kPairPartnerSide;
    position.z += std::cos(side) * kPairPartnerSide;
    position.y = GroundAt(position);
    // Neither snap nor avoid: the height is already set above, and the point is kept even where
    // the ground is blocked.
    CUnit* unit = SpawnSupportCharacter(owner, entry, position, 0, 0);
    if (unit == nullptr) return nullptr;
    unit->supportSlot = slot;
    CBattleManager* battle = GetBattleManager();
    const std::int32_t player = owner->GetPlayerIndex();
    if (battle != nullptr && player < CBattleManager::kPlayers && slot < std::size(SOfficerBlock{}.officers))
        battle->officerBlocks[player].officers[slot] = unit;
    // UnlinkSupportUnit clears an officer slot only for a unit with a formation flag, so without
    // this one the slot would keep pointing at the unit.
    unit->pairFlags |= kPairOldFormation;
    unit->pairedRole = 8;
    // The test is made on the owner; the new unit is the one that gets the flags.
    if (IsLocalPartnerCase(*owner)) {
        unit->CommitPosition();
        unit->pairFlags |= kPairLocalPartner;
        unit->stateFlags.words[0] |= kStateLocalPartner;
    }
    return unit;
}

// Puts a support unit in its owner's place as the player's unit and returns the unit the player
// had until then. All refusals come before the first change, so a null result leaves both units as
// they were.
CUnit* CUnit::SwapInSupportCharacter(CUnit* support) {
    CBattleManager* battle = GetBattleManager();
    if (support == nullptr || battle == nullptr || support->IsPlayerControlled()) return nullptr;
    CUnit* owner = support->linkedUnit;
    if (owner == nullptr) return nullptr;
    const std::int32_t player = SupportPlayer(*owner, 0);
    // Read before AssignPlayerUnit gives the player its new unit; afterwards this unit is still
    // needed for its controller and as the result.
    CUnit* previous = battle->playerUnit[player];
    if (previous == nullptr) return nullptr;

    owner->stateFlags.words[1] = (owner->stateFlags.words[1] & ~kState1Linked) | kState1SwappedOut;
    owner->companionUnit = nullptr;
    support->stateFlags.words[1] &= ~kState1Mounted;
    // From here on UnlinkSupportUnit does nothing for this unit, because it finds the owner
    // through this field.
    support->linkedUnit = nullptr;
    support->SetModelDisplay(1);
    zuno::S_VECTOR4 position = owner->position;
    // Only x and z are taken from the owner; an owner in the air still leaves the support unit on
    // the ground.
    position.y = GroundAt(position);
    PlaceAt(*support, position);
    support->upVector = owner->upVector;
    support->facing = owner->facing;
    support->CommitPosition();
    if (support->IsActive()) battle->AssignPlayerUnit(support, player, 1, 0);
    // The controller moves instead of being shared: it is copied first and then taken from the
    // previous unit, so that two units do not answer to it.
    support->status.controller = previous->status.controller;
    previous->status.controller = nullptr;
    return previous;
}

bool IsLocalPartnerCase(const CUnit& unit) {
    const CProgressRecord* record = GetProgressRecord();
    // Without a progress record the flags read as 0, which counts as no second player; online, the
    // local player then counts as player 0.
    const std::uint32_t flags = record != nullptr ? record->battle.progressFlags : 0;
    if ((flags & kProgressFlagSecondPlayer) != 0 || !unit.IsPlayerControlled()) return false;
    if (IsOnlinePlay()) {
        const std::uint32_t local = record != nullptr ? record->RunWord(kRunLocalPlayer) : 0;
        if (static_cast<std::uint32_t>(unit.GetPlayerIndex()) != local) return false;
    }
    return !unit.stateFlags.HasAny(0, CUnit::kState1FocusMode);
}

void FlagSideOfPartner(CUnit& unit, const CUnit& other) {
    // With `other` facing +z, a unit toward its -x lies at yaw -pi/2, so the angle is pi/2 and the
    // flag is set; toward +x it is -pi/2 and it is not. Straight ahead gives 0 and straight behind
    // wraps to pi, so both count as the flagged side.
    float angle = Yaw(other.facing.x, other.facing.z) -
                  Yaw(unit.position.x - other.position.x, unit.position.z - other.position.z);
    while (angle > kPi) angle -= 2.0f * kPi;
    while (angle <= -kPi) angle += 2.0f * kPi;
    // The flag is only ever added here: a unit that has changed sides keeps it unless the caller
    // clears it first.
    if (angle >= 0.0f) unit.pairFlags |= kPairOnPartnerSide;
}

void UnlinkSupportUnit(CUnit& unit) {
    CUnit* owner = unit.linkedUnit;
    CBattleManager* battle = GetBattleManager();
    // The player comes from the owner's saved index. Leaving here also skips the officer flags and
    // the model update.
    if (owner == nullptr || battle == nullptr || owner->savedPlayerIndex >= CBattleManager::kPlayers) return;
    const std::int32_t player = owner->savedPlayerIndex;
    SPlayerSupportState& state = battle->support[player];
    if ((unit.pairFlags & kPairPartner) != 0 && state.singleSlot == &unit) state.singleSlot = nullptr;
    CUnit** slots = battle->officerBlocks[player].officers;
    // Taken after the single slot was cleared, so the leaving unit does not count itself as one
    // that is left.
    bool anyLeft = state.singleSlot != nullptr;
    for (std::size_t i = 0; i < std::size(battle->officerBlocks[player].officers); ++i) {
        // The loop does not stop at a match: it clears further slots holding the same unit and
        // must see the whole block to know whether others remain. With slots 2 and 5 filled,
        // unlinking the unit in 5 leaves the owner's companion link in place.
        if ((unit.pairFlags & (kPairOldFormation | kPairFormation)) != 0 && slots[i] == &unit) slots[i] = nullptr;
        anyLeft = anyLeft || slots[i] != nullptr;
    }
    if (!anyLeft) owner->companionUnit = nullptr;
    // The unit's own linkedUnit and pairFlags are left as they are; only the player's side of the
    // link is undone.
    FlagSupportOfficers(player, static_cast<std::uint16_t>(unit.supportCharacter), 0);
    RequestModelUpdate(unit);
}

void UnlinkAllSupportUnits(CUnit& owner) {
    CBattleManager* battle = GetBattleManager();
    const std::int32_t player = owner.GetPlayerIndex();
    if (battle == nullptr || player >= CBattleManager::kPlayers) return;
    // UnlinkSupportUnit may null entries of this same array during the walk; `unit` is a copy of
    // the pointer and each entry is tested when it is reached. A unit held only in the single slot
    // is not visited.
    for (CUnit* unit : battle->officerBlocks[player].officers)
        if (unit != nullptr && (unit->pairFlags & (kPairOldFormation | kPairFormation)) != 0) UnlinkSupportUnit(*unit);
}

void FlagSupportOfficers(std::int32_t player, std::uint16_t character, std::uint8_t value) {
    const CBattleMission* mission = GetBattleMission();
    const CBattleRoster* roster = GetBattleRoster();
    if (mission == nullptr || roster == nullptr || player < 0 || player >= CBattleManager::kPlayers) return;
    // A negative count is raised to 0 before the cast; -1 would otherwise turn into 4294967295 and
    // lift the bound below.
    const auto officers = static_cast<std::uint32_t>(std::max(roster->officerTable.count, 0));
    // The smaller of the two counts: a mission count of 40 with 25 officers in the table walks 25.
    const std::uint32_t count = std::min(mission->supportInstanceCount, officers);
    for (std::uint32_t i = 0; i < count; ++i) {
        COfficer* officer = roster->GetOfficer(i);
        if (officer == nullptr || officer->HasState(kOfficerNoSupportFlags) != 0 ||
            officer->HasState(COfficer::kStateWithdrawn) != 0 || officer->characterId != character)
            continue;
        // One flag per player, so changing it for one leaves the other player's as it was.
        officer->supportFlags[player] = value;
    }
}

// Reads the unit's buffKey, so that must be set first.
void ApplySupportBuffs(const CUnit& owner, CUnit& unit) {
    const CGameDatabase* database = GetGameDatabase();
    CBattleManager* battle = GetBattleManager();
    if (database == nullptr || battle == nullptr || owner.grade >= kBuffGradeLimit ||
        (owner.kindFlags & CUnit::kKindPlayerSlot) == 0 || owner.savedPlayerIndex >= CBattleManager::kPlayers)
        return;
    const SPlayerSupportState& state = battle->support[owner.savedPlayerIndex];
    // Runs to the queue's limit, not its count, so entries not called in yet bring their buffs
    // too: with a limit of 4 and a count of 1, four characters are looked up.
    for (std::int32_t i = 0; i < state.queueLimit && i < SPlayerSupportState::kQueueEntries; ++i) {
        const std::uint16_t row = database->FindPairEntry(unit.buffKey, state.queue[i].character);
        const std::uint8_t* values = database->GetBuffRow(row);
        // Both tests are needed: the pair may be absent from the table, or its row may have no
        // buff values.
        if (row == CGameDatabase::kNoPairValue || values == nullptr) continue;
        // Pair row 3, for example, gives skill 109.
        unit.skills.AddWithValues(kSupportBuffFirstSkill + row, values[0], values[1]);
    }
}
