/*
 * Runs the event units of one map object and keeps the data they share: attack contacts, four
 * variables, effect and sound slots, linked objects and a squad binding. Init builds the units
 * from a table block, AddContact records hits, and RunEventUnits checks conditions and steps
 * actions in list order, resuming units left partway. A unit's progress lives in its flags, status
 * and action cursor. SaveState and RestoreState carry that progress, the variables and the looping
 * slots in an untagged byte layout, so the two have to change together. Contacts pile up until
 * ResetContacts is called.
 */
#include "game/event/gimmick_event_controller.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/game_object.h"
#include "app/ptr_array.h"
#include "game/data/game_database_format.h"
#include "game/data/progress_record.h"
#include "game/event/gimmick_action.h"
#include "game/event/gimmick_condition.h"
#include "game/event/gimmick_event_manager.h"
#include "game/event/gimmick_format.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/roster_cells.h"
#include "game/roster/squad.h"
#include "game/roster/unit_controller.h"
#include "game/stage/map_object.h"
#include "game/stage/map_object_table.h"
#include "game/unit/attack_instance.h"
#include "game/unit/attack_row.h"
#include "game/unit/unit.h"
#include "game/stage/stage_object_lists_format.h"
#include "math/byte_reader.h"
#include "online/net_command.h"
#include "online/online_session.h"

namespace {

using Table = SGimmickTableLayout;
using State = SGimmickStateLayout;

// Null means a count of 0 or a failed allocation, so callers test the count as well.
template <class T>
T** AllocatePointers(zuno::IMemoryAllocator* allocator, std::uint32_t count) {
    if (count == 0) return nullptr;
    return static_cast<T**>(allocator->AllocateZeroed(static_cast<std::int32_t>(count * sizeof(T*)), &kGameAllocInfo));
}

// Moves up to the next multiple: an address with remainder 1 modulo 4 advances by 3, and the outer
// modulo turns a full step of 4 into 0 for an aligned one. The skipped bytes are not written.
std::uint8_t* AlignOut(std::uint8_t* at, std::uintptr_t to) {
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(at);
    return at + ((to - address % to) % to);
}

// Writes the low byte first whatever the machine's own order, so 0x11223344 is stored as 44 33 22
// 11, and moves the caller's pointer on.
void Put32(std::uint8_t*& at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
    at += 4;
}

void PutF(std::uint8_t*& at, float value) {
    // Copying the bits keeps the value exact without reading a float through an integer pointer.
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    Put32(at, bits);
}

float ReadF(zuno::CByteReader& reader) {
    return reader.ReadF32();
}

// Aligns by memory address, as AlignOut does, and not by offset in the data. The padding therefore
// agrees only if the buffer read has the same remainder modulo 4 as the buffer written.
void AlignIn(zuno::CByteReader& reader, const std::uint8_t* base, std::uintptr_t to) {
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(base) + reader.GetOffset();
    reader.Skip(static_cast<std::uint32_t>((to - address % to) % to));
}

// Key -1 marks a free slot. An entry that does not loop is left out of the save just like a free
// one.
bool Saved(const GimmickEffectSlot& slot) {
    return slot.key != -1 && slot.looping != 0;
}

bool Saved(const GimmickSoundSlot& slot) {
    return slot.key != -1 && slot.looping != 0;
}

// In online play of game mode 11 a unit whose conditions hold tells the peer, except on the kinds whose
// objects each machine runs alone.
void ReportGimmickTrigger(const CGimmickEventUnit& unit) {
    constexpr std::uint8_t kGimmickGameMode = 11;
    const CProgressRecord* record = GetProgressRecord();
    if (!IsOnlinePlay() || record == nullptr || record->battle.setup.gameMode != kGimmickGameMode) return;
    const CGimmickEventManager* manager = GetGimmickEventManager();
    const CGimmickEventController* controller = manager != nullptr ? manager->GetController(unit.serial) : nullptr;
    const CMapObject* object = controller != nullptr ? controller->GetMapObject() : nullptr;
    // Without an object or node the kind is 0, which is not one of the exempt kinds, so the
    // trigger is still sent.
    const std::uint8_t kind = object != nullptr && object->node != nullptr ? object->node[SStageNodeLayout::kGimmick] : 0;
    if (kind == 94 || kind == 100 || kind == 149) return;
    SendGimmickTrigger(unit.serial, static_cast<std::uint16_t>(unit.unitIndex));
}

}  // namespace

// ---- event unit ----

int CGimmickEventUnit::Build(zuno::IMemoryAllocator* allocator, const std::uint8_t* record, std::uint16_t unitSerial,
                             std::int32_t index, std::uint16_t instance) {
    serial = unitSerial;
    unitIndex = index;
    instanceIndex = instance;
    unitKind = record[Table::kUnitKind];
    flags = record[Table::kFlags];
    const std::uint32_t conditionEntries = record[Table::kConditionCount];
    const std::uint32_t actionEntries = record[Table::kActionCount];
    conditions = AllocatePointers<CGimmickCondition>(allocator, conditionEntries);
    actions = AllocatePointers<CGimmickAction>(allocator, actionEntries);
    if ((conditionEntries != 0 && conditions == nullptr) || (actionEntries != 0 && actions == nullptr)) return 0;
    const std::uint8_t* entry = record + Table::kEntries;
    for (std::uint32_t i = 0; i < conditionEntries; ++i, entry += Table::kEntryBytes) {
        // A null result is passed over and the list closes up, so later loops need no null test.
        if (CGimmickCondition* condition = CreateGimmickCondition(allocator, entry, serial, instanceIndex))
            conditions[conditionCount++] = condition;
    }
    // The entry pointer carries on from the loop above, because the action entries lie directly
    // behind the condition entries.
    for (std::uint32_t i = 0; i < actionEntries; ++i, entry += Table::kEntryBytes) {
        if (CGimmickAction* action = CreateGimmickAction(allocator, entry, serial, static_cast<std::uint16_t>(index),
                                                         static_cast<std::uint8_t>(i), instanceIndex))
            actions[actionCount++] = action;
    }
    actionIndex = 0;
    skipCount = zuno::LoadU32(record + Table::kSkip);
    tag = zuno::LoadU32(record + Table::kTag);
    status = kBuilt;
    reserved = 0;
    return 1;
}

// Destroys the parts from last to first and frees the pointer arrays after them. Clearing pointers
// and counts makes a second call do nothing.
void CGimmickEventUnit::ReleaseParts(zuno::IMemoryAllocator* allocator) {
    for (std::uint32_t i = conditionCount; i-- > 0;) DestroyGimmickCondition(allocator, conditions[i]);
    for (std::uint32_t i = actionCount; i-- > 0;) DestroyGimmickAction(allocator, actions[i]);
    if (conditions != nullptr) allocator->Free(conditions);
    if (actions != nullptr) allocator->Free(actions);
    conditions = nullptr;
    actions = nullptr;
    conditionCount = 0;
    actionCount = 0;
}

int CGimmickEventUnit::EvaluateConditions() {
    // A unit without conditions is met at once; conditionResult keeps its value and no trigger is
    // reported.
    if (conditionCount == 0) {
        flags |= kMet;
        return 1;
    }
    // Node 0 is the root, and its state after the walk is the result for the tree. Step later
    // passes that result to each action.
    EvaluateConditionNode(conditions, conditionCount, 0);
    conditionResult = conditions[0]->state;
    if (conditionResult == 0) return 0;
    flags |= kMet;
    // A held unit still counts as met, but the peer is not told, and Step does not run its actions
    // either.
    if ((status & kHeld) == 0) ReportGimmickTrigger(*this);
    return 1;
}

// Runs at most one action. It returns 0 when the caller should step again and 1 when the unit is
// held, finished or was reset, so several actions can run in one pass.
int CGimmickEventUnit::Step() {
    flags |= kStarted;
    status |= kRan;
    if ((status & kHeld) != 0) return 1;
    if (actionIndex >= actionCount) {
        flags |= kFinished;
        return 1;
    }
    // Kept in a local because Execute can change actionIndex. A reset by the first action leaves
    // the cursor at 0 as before, so kStarted is tested after the call too.
    const std::uint8_t cursor = actionIndex;
    actions[cursor]->Execute(conditionResult);
    // An action that reset its own unit moved the cursor: the step stops there.
    if (actionIndex != cursor || (flags & kStarted) == 0) return 1;
    ++actionIndex;
    return 0;
}

// Makes a delay cost one call: with kDelay set, the first call swaps it for kDelayDone and returns
// 0, and the next clears kDelayDone and returns 1. Without kDelay it returns 1 straight away.
int CGimmickEventUnit::ConsumeDelay() {
    if ((status & kDelay) != 0) {
        status = static_cast<std::uint8_t>((status & ~kDelay) | kDelayDone);
        return 0;
    }
    status = static_cast<std::uint8_t>(status & ~kDelayDone);
    return 1;
}

CGimmickAction* CGimmickEventUnit::FindAction(std::uint32_t index) const {
    return index < actionCount ? actions[index] : nullptr;
}

void CGimmickEventUnit::ResetRun() {
    // Keeps the low four flag bits and clears the upper four, so 0x35 becomes 0x05.
    flags &= 0x0F;
    actionIndex = 0;
    for (std::uint32_t i = 0; i < conditionCount; ++i) conditions[i]->state = 0;
    // Also drops kHeld and a pending delay.
    status = 0;
}

// The two types can come from different actions in any order; if a equals b, one action is enough.
bool CGimmickEventUnit::HasActionTypes(std::int32_t a, std::int32_t b) const {
    bool hasA = false;
    bool hasB = false;
    for (std::uint32_t i = 0; i < actionCount; ++i) {
        hasA = hasA || actions[i]->type == a;
        hasB = hasB || actions[i]->type == b;
    }
    return hasA && hasB;
}

std::uint8_t* CGimmickEventUnit::SaveState(std::uint8_t* out) const {
    // Bytes that no field covers are stored as 0 and not as leftovers of the buffer.
    std::memset(out, 0, State::kUnitStateBytes);
    out[State::kUnitStatus] = status;
    out[State::kUnitKind] = static_cast<std::uint8_t>(unitKind);
    out[State::kUnitKind + 1] = static_cast<std::uint8_t>(unitKind >> 8);
    out[State::kUnitKind + 2] = static_cast<std::uint8_t>(unitKind >> 16);
    out[State::kUnitKind + 3] = static_cast<std::uint8_t>(unitKind >> 24);
    out[State::kUnitFlags] = flags;
    out[State::kUnitResult] = conditionResult;
    out[State::kUnitCursor] = actionIndex;
    return out + State::kUnitStateBytes;
}

// The unit has to be built first, since actionCount limits the cursor: a saved 9 with four actions
// becomes 4, and the next Step that is not held marks the unit finished.
void CGimmickEventUnit::LoadState(const std::uint8_t* in) {
    reserved = in[0];
    status = in[State::kUnitStatus];
    unitKind = zuno::LoadS32(in + State::kUnitKind);
    flags = in[State::kUnitFlags];
    conditionResult = in[State::kUnitResult];
    // A cursor past the list stands at its end.
    actionIndex = static_cast<std::uint8_t>(std::min<std::uint32_t>(in[State::kUnitCursor], actionCount));
}

// ---- controller ----

CGimmickEventController* CGimmickEventController::Create(zuno::IMemoryAllocator* allocator,
                                                         const std::uint8_t* kindBlock, std::uint32_t kindBytes,
                                                         std::uint16_t serial, std::uint16_t instanceIndex,
                                                         std::int32_t objectId) {
    CGimmickEventController* controller = NewGameObject<CGimmickEventController>(allocator);
    if (controller == nullptr) return nullptr;
    if (controller->Init(allocator, kindBlock, kindBytes, serial, instanceIndex, objectId) == 0) {
        // Init can fail halfway with some units already built, so Release frees those before the
        // controller itself is deleted.
        controller->Release(allocator);
        DeleteGameObject(controller, allocator);
        return nullptr;
    }
    return controller;
}

int CGimmickEventController::Init(zuno::IMemoryAllocator* allocator, const std::uint8_t* kindBlock,
                                  std::uint32_t kindBytes, std::uint16_t controllerSerial, std::uint16_t instance,
                                  std::int32_t id) {
    serial = controllerSerial;
    instanceIndex = instance;
    // GetMapObject works from instanceIndex, which therefore has to be set first. A missing object
    // does not stop the build.
    if (CMapObject* object = GetMapObject()) object->gimmickId = serial;
    boundSquad = kNoSquad;
    boundMember = 0;
    objectId = id;
    ResetContacts();
    // The table's load checked every offset and record of the block.
    zuno::CByteReader block(kindBlock, kindBytes);
    // The block begins with the unit count and one offset per unit, counted from the start of the
    // block.
    const std::uint32_t count = block.ReadU32();
    units = AllocatePointers<CGimmickEventUnit>(allocator, count);
    if (count != 0 && units == nullptr) return 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t at = block.ReadU32();
        CGimmickEventUnit* unit = NewGameObject<CGimmickEventUnit>(allocator);
        if (unit == nullptr) return 0;
        // The unit enters the list before Build, so Release also frees one whose Build failed.
        units[unitCount++] = unit;
        if (unit->Build(allocator, kindBlock + at, serial, static_cast<std::int32_t>(i), instanceIndex) == 0) return 0;
    }
    for (GimmickEffectSlot& slot : effectSlots) slot = {};
    for (GimmickSoundSlot& slot : soundSlots) slot = {};
    reactingSides = 0;
    // Collects a bit for each side code that some condition answers to, which needs all units
    // built. A type 7 condition with params[4] of 3 sets bit 3, 0x08.
    for (std::uint32_t u = 0; u < unitCount; ++u)
        for (std::uint32_t c = 0; c < units[u]->conditionCount; ++c)
            for (std::int32_t k = 0; k < 4; ++k)
                if (units[u]->conditions[c]->ReactsToSide(k) != 0) reactingSides |= static_cast<std::uint8_t>(1u << k);
    pairedUnits = 0;
    return 1;
}

// ReleaseParts reads the unit's arrays and so has to run before the unit is deleted. Every effect
// and sound slot is stopped too.
void CGimmickEventController::Release(zuno::IMemoryAllocator* allocator) {
    for (std::uint32_t i = unitCount; i-- > 0;) {
        units[i]->ReleaseParts(allocator);
        DeleteGameObject(units[i], allocator);
    }
    if (units != nullptr) allocator->Free(units);
    units = nullptr;
    unitCount = 0;
    for (std::uint32_t i = 0; i < kSlots; ++i) {
        StopEffect(i);
        StopSound(i, false);
    }
    if (linkedObjects != nullptr) allocator->Free(linkedObjects);
    linkedObjects = nullptr;
    linkedCount = 0;
    linkedRoom = 0;
}

// One pass over the units in list order. A unit left partway is resumed, a waiting one runs in the
// same pass in which its conditions hold, and a gate runs no actions but decides whether the units
// behind it are looked at.
void CGimmickEventController::RunEventUnits() {
    CMapObject* object = GetMapObject();
    if (object == nullptr) return;
    const bool hiddenRuns = (object->StateFlags() & kRunsWhileHidden) != 0;
    // Display state 3 ends the pass unless the object may run while hidden; the run flag and the
    // units' progress stay as they were.
    if (!hiddenRuns && object->GetDisplayState() == 3) return;
    bool idle = true;
    for (std::uint32_t i = 0; i < unitCount; ++i) {
        CGimmickEventUnit& unit = *units[i];
        const bool gate = (unit.flags & CGimmickEventUnit::kGate) != 0;
        if (!gate && (unit.flags & CGimmickEventUnit::kRunBits) != 0) {
            // Units that are finished, or have run bits without being started, are passed over and
            // do not count as activity.
            if ((unit.flags & CGimmickEventUnit::kStarted) == 0 || (unit.flags & CGimmickEventUnit::kFinished) != 0)
                continue;
            idle = false;
            while (unit.Step() == 0) {
            }
        }
        // A resumed unit gets here as well; with no kDormant bit its conditions are evaluated in
        // the same pass.
        if ((unit.flags & CGimmickEventUnit::kDormant) != 0) continue;
        idle = false;
        if (unit.EvaluateConditions() == 0) {
            // A skip that reaches past the last unit ends the run.
            if (gate && unit.skipCount >= unitCount - i - 1) break;
            // The loop's own increment steps past the last skipped unit: a gate at 1 with a skip
            // of 2 goes on at 4. The range test above runs before this addition, so a large
            // skipCount cannot wrap i.
            if (gate) i += unit.skipCount;
            continue;
        }
        if (gate) continue;
        while (unit.Step() == 0) {
        }
    }
    // Still set when no unit was resumed or had its conditions evaluated. The run flag and the
    // permission to run while hidden are then dropped together.
    if (idle) {
        flags &= static_cast<std::uint8_t>(~kRunFlag);
        object->StateFlags() &= ~kRunsWhileHidden;
    }
}

// Finished units count as live, not just running ones.
int CGimmickEventController::HasLiveUnits() const {
    if (GetMapObject() == nullptr) return 0;
    for (std::uint32_t i = 0; i < unitCount; ++i)
        if ((units[i]->flags & (CGimmickEventUnit::kStarted | CGimmickEventUnit::kFinished)) != 0) return 1;
    return 0;
}

CMapObject* CGimmickEventController::GetMapObject() const {
    const CMapObjectTable* table = GimmickMapObjects();
    if (table == nullptr || table->objectsByIndex == nullptr || instanceIndex >= table->instanceCount) return nullptr;
    return table->objectsByIndex[instanceIndex];
}

CUnitController* CGimmickEventController::GetBoundUnit() const {
    const CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr || boundSquad == kNoSquad || boundSquad < 0 || boundSquad >= roster->squadTable.count)
        return nullptr;
    const CSquad* squad = static_cast<const CSquad*>(roster->squadTable.items[boundSquad]);
    // boundMember 0 is slot 0 and n is GetMember(n - 1), so memberCount itself is a valid value:
    // with memberCount 4, a bound of 4 asks for GetMember(3).
    if (squad == nullptr || boundMember < 0 || boundMember > squad->memberCount) return nullptr;
    return boundMember == 0 ? squad->members[0] : squad->GetMember(static_cast<std::uint32_t>(boundMember - 1));
}

namespace {

// The attack kinds of the area attacks, which also reach objects near the officer without his activity.
bool IsAreaAttackKind(std::int32_t kind) {
    return kind == 10 || kind == 11;
}

// The player whose unit the attacker stands for (0 or 1), or -1: a linked unit speaks for its summoner.
std::int32_t AttackingPlayer(CUnit* attacker) {
    if (attacker == nullptr) return -1;
    CUnit* unit = attacker->GetLinkOwner();
    if (unit == nullptr) return -1;
    unit = unit->ResolveLinkedUnit();
    if (unit == nullptr || (unit->kindFlags & CUnit::kKindPlayerSlot) == 0) return -1;
    const std::int32_t player = unit->GetPlayerIndex();
    return player == 0 || player == 1 ? player : -1;
}

// The character player p chose for the battle; -1 without a progress record.
std::int32_t PlayerCharacterOf(std::int32_t player) {
    const CProgressRecord* record = GetProgressRecord();
    // The player indexes entryRows directly and has to be 0 or 1, which AttackingPlayer ensures
    // for results that are not negative.
    return record != nullptr ? static_cast<std::int32_t>(record->battle.setup.entryRows[player]) : -1;
}

// Each point is an x and z pair, so index 1 is z and height plays no part.
float PlanarDistance(const float* a, const float* b) {
    const float dx = a[0] - b[0];
    const float dz = a[1] - b[1];
    return std::sqrt(dx * dx + dz * dz);
}

}  // namespace

// Returns 1 when the contact is recorded, and 0 when it is refused for lack of a hit row, an
// owner, reach or a known team.
int CGimmickEventController::AddContact(CAttackInstance* attack) {
    if (attack == nullptr || attack->hitRow == nullptr) return 0;
    const AttackRow row(attack->hitRow);
    const std::int32_t kind = row.U16(STable30Layout::kAttackKind);
    CUnit* owner = attack->GetOwnerUnit();
    if (owner == nullptr) return 0;
    // An officer's unit strikes gimmicks only near where its officer acts, or in the cells it can reach.
    if (owner->status.controller != nullptr) {
        // Units without a controller skip this block. With one, a missing officer or map object
        // refuses the contact, since no distance can be taken.
        const COfficer* officer = owner->status.controller->officer;
        const CMapObject* object = GetMapObject();
        if (officer == nullptr || object == nullptr) return 0;
        const float* world = object->GetWorldPosition();
        const float at[2] = {world[0], world[2]};
        const float distance = PlanarDistance(at, officer->pos);
        // State bit 0x2 is the officer's down bit for the battle's events.
        const bool acting = officer->HasState(COfficer::kStatePlayerOfficer) == 0 && officer->activityWord != 0 && distance <= 2500.0f;
        const bool reachable = officer->GetReachValue(WorldToCell(at[0], kRouteCellFactor),
                                                      WorldToCell(at[1], kRouteCellFactor)) != 0;
        // One of three grounds is enough: the officer acts within 2500, the object's cell has a
        // nonzero reach value, or an area attack comes from within 2000.
        if (!acting && !reachable && !(IsAreaAttackKind(kind) && distance <= 2000.0f)) return 0;
    }
    // Player-controlled attackers keep code 3. For the rest, team 0 becomes 2, team 1 stays 1 and
    // team 2 becomes 0.
    std::int32_t side = 3;
    if (!owner->IsPlayerControlled()) {
        static constexpr std::int32_t kSideOfTeam[3] = {2, 1, 0};
        if (owner->status.side > 2) return 0;
        side = kSideOfTeam[owner->status.side];
    }
    GimmickContact& contact = contacts[contactCount];
    contact.attackId = row.U16(STable30Layout::kIndex);
    contact.attackRow = contact.attackId;
    contact.attackKind = kind;
    contact.character = owner->identity.characterValue;
    // When an area attack traces back to a player, the contact carries the character that player
    // chose instead of the owner's. The trace starts from attack->owner, not from the resolved
    // owner unit used above.
    const std::int32_t player = IsAreaAttackKind(kind) ? AttackingPlayer(attack->owner) : -1;
    if (player >= 0) contact.character = PlayerCharacterOf(player);
    contact.side = side;
    const zuno::S_VECTOR4 position = attack->Position();
    lastContact[0] = position.x;
    lastContact[1] = position.y;
    lastContact[2] = position.z;
    lastContact[3] = 1.0f;
    // The count stops at kContacts - 1, which bounds the write index. From then on new contacts
    // overwrite that last element, which readers going by contactCount do not reach.
    contactCount = std::min(contactCount + 1, kContacts - 1);
    return 1;
}

// lastContact is left alone and still gives the position recorded last.
void CGimmickEventController::ResetContacts() {
    for (GimmickContact& contact : contacts) contact = {};
    contactCount = 0;
}

bool CGimmickEventController::HasObjectTriggerUnit() const {
    for (std::uint32_t i = 0; i < unitCount; ++i)
        if ((units[i]->flags & CGimmickEventUnit::kObjectTrigger) != 0) return true;
    return false;
}

std::uint8_t CGimmickEventController::FirstUnitFlags() const {
    return unitCount != 0 ? units[0]->flags : 0;
}

int CGimmickEventController::AddLinkedObject(zuno::IMemoryAllocator* allocator, std::uint16_t instance) {
    // Room grows by 8, so the ninth object brings it to 16. The old list is freed only after its
    // copy is made, and a failed allocation returns 0 with the list unchanged. Duplicates are
    // kept.
    if (linkedCount >= linkedRoom) {
        const std::uint32_t room = linkedRoom + 8;
        auto* fresh = static_cast<std::uint16_t*>(
            allocator->Allocate(static_cast<std::int32_t>(room * sizeof(std::uint16_t)), &kGameAllocInfo));
        if (fresh == nullptr) return 0;
        if (linkedObjects != nullptr) {
            std::memcpy(fresh, linkedObjects, linkedCount * sizeof(std::uint16_t));
            allocator->Free(linkedObjects);
        }
        linkedObjects = fresh;
        linkedRoom = room;
    }
    linkedObjects[linkedCount++] = instance;
    return 1;
}

// Worst case with all units live and every slot saved: 1 byte to align to 2, 4 for the header, 16
// for the variables and up to 3 for alignment before each slot. It has to grow with whatever
// SaveState writes.
std::uint32_t CGimmickEventController::SaveBound() const {
    return 1 + 4 + unitCount * State::kUnitStateBytes + 16 + State::kSlots * (3 + State::kEffectSlotBytes) +
           State::kSlots * (3 + State::kSoundSlotBytes);
}

std::uint8_t* CGimmickEventController::SaveState(std::uint8_t* out) const {
    std::uint8_t* at = AlignOut(out, 2);
    // Unit states and variables are written when some unit has started or finished. Otherwise the
    // count is stored as 0, and RestoreState leaves both as they are.
    bool live = false;
    for (std::uint32_t i = 0; i < unitCount; ++i)
        live = live || (units[i]->flags & (CGimmickEventUnit::kStarted | CGimmickEventUnit::kFinished)) != 0;
    const std::uint32_t units16 = live ? unitCount : 0;
    std::uint8_t effects = 0;
    std::uint8_t sounds = 0;
    for (const GimmickEffectSlot& slot : effectSlots) effects += Saved(slot) ? 1 : 0;
    for (const GimmickSoundSlot& slot : soundSlots) sounds += Saved(slot) ? 1 : 0;
    // The header holds the unit count in two bytes, low byte first, then the saved effects and
    // sounds. RestoreState uses the last two only to see whether a section follows.
    at[0] = static_cast<std::uint8_t>(units16);
    at[1] = static_cast<std::uint8_t>(units16 >> 8);
    at[2] = effects;
    at[3] = sounds;
    at += 4;
    if (units16 != 0) {
        for (std::uint32_t i = 0; i < unitCount; ++i) at = units[i]->SaveState(at);
        for (const std::int32_t variable : variables) Put32(at, static_cast<std::uint32_t>(variable));
    }
    if (effects != 0) {
        // If one effect is saved, all slots are written, the others as a bare -1, so the order
        // alone gives the slot index. The looping field is not stored, because each saved slot
        // loops and the reader sets it to 1.
        for (const GimmickEffectSlot& slot : effectSlots) {
            at = AlignOut(at, 4);
            if (!Saved(slot)) {
                Put32(at, 0xFFFFFFFFu);
                continue;
            }
            Put32(at, static_cast<std::uint32_t>(slot.key));
            Put32(at, static_cast<std::uint32_t>(slot.part));
            PutF(at, slot.remaining);
            for (int k = 0; k < 3; ++k) PutF(at, slot.offset[k]);
            for (int k = 0; k < 3; ++k) PutF(at, slot.rotation[k]);
            *at++ = slot.attach != 0 ? 1 : 0;
            *at++ = slot.follow != 0 ? 1 : 0;
            *at++ = slot.endless != 0 ? 1 : 0;
            *at++ = 0;
        }
    }
    if (sounds != 0) {
        // Same scheme as the effects, with positional added and no rotation: 32 bytes for a saved
        // slot and 4 for a marker.
        for (const GimmickSoundSlot& slot : soundSlots) {
            at = AlignOut(at, 4);
            if (!Saved(slot)) {
                Put32(at, 0xFFFFFFFFu);
                continue;
            }
            Put32(at, static_cast<std::uint32_t>(slot.key));
            Put32(at, static_cast<std::uint32_t>(slot.part));
            Put32(at, static_cast<std::uint32_t>(slot.positional));
            PutF(at, slot.remaining);
            for (int k = 0; k < 3; ++k) PutF(at, slot.offset[k]);
            *at++ = slot.attach != 0 ? 1 : 0;
            *at++ = slot.follow != 0 ? 1 : 0;
            *at++ = slot.endless != 0 ? 1 : 0;
            *at++ = 0;
        }
    }
    return at;
}

// Returns the position behind the record, or null on bad input. Values are applied while reading,
// so after a null return the units and some slots can already hold saved data.
const std::uint8_t* CGimmickEventController::RestoreState(const std::uint8_t* in, const std::uint8_t* end) {
    if (in == nullptr || end < in) return nullptr;
    zuno::CByteReader reader(in, static_cast<std::uint32_t>(end - in));
    AlignIn(reader, in, 2);
    const std::uint32_t savedUnits = reader.ReadU16();
    const std::uint32_t effects = reader.ReadU8();
    const std::uint32_t sounds = reader.ReadU8();
    // States are matched to units by position, so a nonzero count has to equal unitCount.
    if (reader.HasError() || (savedUnits != 0 && savedUnits != unitCount)) return nullptr;
    if (savedUnits != 0) {
        std::uint8_t state[State::kUnitStateBytes];
        const std::uint32_t first = reader.GetOffset();
        // Skipping the section as a whole checks its length once, before the copies below read
        // from the buffer directly. The 16 bytes are the four variables.
        if (!reader.Skip(savedUnits * State::kUnitStateBytes + 16)) return nullptr;
        for (std::uint32_t i = 0; i < unitCount; ++i) {
            std::memcpy(state, in + first + i * State::kUnitStateBytes, sizeof(state));
            units[i]->LoadState(state);
        }
        for (std::uint32_t k = 0; k < 4; ++k)
            variables[k] = zuno::LoadS32(in + first + savedUnits * State::kUnitStateBytes + 4 * k);
    }
    if (effects != 0) {
        for (GimmickEffectSlot& slot : effectSlots) {
            AlignIn(reader, in, 4);
            const std::int32_t key = static_cast<std::int32_t>(reader.ReadU32());
            // A marker leaves the slot as it stands and does not stop what it holds.
            if (key == -1) continue;
            // Filled as a local, so a record cut short returns null before the slot is touched.
            GimmickEffectSlot read;
            read.key = key;
            read.part = static_cast<std::int32_t>(reader.ReadU32());
            read.remaining = ReadF(reader);
            for (int k = 0; k < 3; ++k) read.offset[k] = ReadF(reader);
            for (int k = 0; k < 3; ++k) read.rotation[k] = ReadF(reader);
            read.attach = reader.ReadU8() != 0;
            read.follow = reader.ReadU8() != 0;
            read.endless = reader.ReadU8() != 0;
            reader.ReadU8();
            read.looping = 1;
            if (reader.HasError()) return nullptr;
            // Has to come before the assignment, because StopEffect goes by the slot's index and
            // needs the old contents still in place.
            StopEffect(static_cast<std::uint32_t>(&slot - effectSlots));
            slot = read;
        }
    }
    if (sounds != 0) {
        for (GimmickSoundSlot& slot : soundSlots) {
            AlignIn(reader, in, 4);
            const std::int32_t key = static_cast<std::int32_t>(reader.ReadU32());
            if (key == -1) continue;
            GimmickSoundSlot read;
            read.key = key;
            read.part = static_cast<std::int32_t>(reader.ReadU32());
            read.positional = static_cast<std::int32_t>(reader.ReadU32());
            read.remaining = ReadF(reader);
            for (int k = 0; k < 3; ++k) read.offset[k] = ReadF(reader);
            read.attach = reader.ReadU8() != 0;
            read.follow = reader.ReadU8() != 0;
            read.endless = reader.ReadU8() != 0;
            reader.ReadU8();
            read.looping = 1;
            if (reader.HasError()) return nullptr;
            // As with the effects, the old sound is stopped before its slot is overwritten.
            StopSound(static_cast<std::uint32_t>(&slot - soundSlots), false);
            slot = read;
        }
    }
    // Covers the alignment and key reads of slots that were passed over, which the loops do not
    // check.
    if (reader.HasError()) return nullptr;
    return in + reader.GetOffset();
}
