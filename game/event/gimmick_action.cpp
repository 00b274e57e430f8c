/*
 * Carries out the single steps of a gimmick: timers, variables, object state, navigation links,
 * zones, effects, sounds and motion. CreateGimmickAction picks a class by the entry's type number,
 * sets the identity fields and lets Init copy the parameters; Execute then calls the Run
 * specialisation of that number. Some actions put their change in ApplyTo and reach it through
 * ApplyToObjectAndLinks, so linked objects change as well. Actions that last over frames start a
 * track, which keeps a pointer to the action. Controllers and objects are found by serial and
 * index at each run, and a missing one makes the step do nothing.
 */
#include "game/event/gimmick_action.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "app/application.h"
#include "app/game_object.h"
#include "app/pad_state.h"
#include "app/ptr_array.h"
#include "game/battle/battle_manager.h"
#include "game/camera/camera_director.h"
#include "game/event/gimmick_event_controller.h"
#include "game/event/gimmick_event_manager.h"
#include "game/event/gimmick_format.h"
#include "game/event/gimmick_track.h"
#include "game/event/gimmick_zone.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/squad.h"
#include "game/roster/unit_controller.h"
#include "game/stage/map_object.h"
#include "game/stage/map_object_table.h"
#include "game/stage/navigation_grid.h"
#include "game/stage/stage_link_table.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_object_lists_format.h"
#include "game/stage/stage_switch_table.h"
#include "game/unit/unit.h"
#include "math/byte_reader.h"
#include "online/online_session.h"

namespace {

using Table = SGimmickTableLayout;

constexpr std::uint32_t kUpdateWanted = CMapObject::kUpdateWanted;
// The kSave bits record which kind of change an object carries for the save, so code that moves an
// object or alters its parts sets the bit that matches what it wrote.
constexpr std::uint32_t kSavePosition = CMapObject::kSavePosition;
constexpr std::uint32_t kSavePartBits = CMapObject::kSavePartBits;
constexpr std::uint32_t kSavePartWords = CMapObject::kSavePartWords;
constexpr std::uint32_t kPartSolidFlags = 0x400002;
constexpr std::int32_t kCameraEffectBase = 67;
constexpr std::int32_t kCameraEffectKind = 3;

CGimmickEventManager* Manager() {
    return GetGimmickEventManager();
}

CGimmickEventController* ControllerOf(const CGimmickAction& a) {
    const CGimmickEventManager* manager = Manager();
    return manager != nullptr ? manager->GetController(a.serial) : nullptr;
}

// Serves the action's own index as well as the controller's linked ones. An index past the table
// gives null, and a slot in range may itself hold null, so callers test the result.
CMapObject* ObjectAt(std::uint32_t index) {
    const CMapObjectTable* table = GimmickMapObjects();
    if (table == nullptr || table->objectsByIndex == nullptr || index >= table->instanceCount) return nullptr;
    return table->objectsByIndex[index];
}

CMapObject* ObjectOf(const CGimmickAction& a) {
    return ObjectAt(a.instanceIndex);
}

// The object, then the controller's linked objects when it shares its controller.
void ApplyToObjectAndLinks(CGimmickAction& a) {
    if (CMapObject* object = ObjectOf(a)) a.ApplyTo(object);
    const CGimmickEventController* controller = ControllerOf(a);
    // An objectId of -1 means there are no linked objects to visit, and only the action's own
    // object changes.
    if (controller == nullptr || controller->objectId == -1) return;
    for (std::uint32_t i = 0; i < controller->linkedCount; ++i)
        if (CMapObject* linked = ObjectAt(controller->linkedObjects[i])) a.ApplyTo(linked);
}

// Callers form the sum in 64 bits first, so 2147483647 plus 5 arrives intact and is held at
// 2147483647 instead of overflowing.
std::int32_t Saturate(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// The most durability of the object (part 0) or of part n - 1, from its definition.
std::uint16_t MaxDurability(const CMapObject& object, std::uint32_t part) {
    if (part == 0) return object.node != nullptr ? zuno::LoadU16(object.node + SStageNodeLayout::kSavedValue) : 0;
    // Part numbers start at 1, so the upper bound is inclusive: with 3 parts, numbers 1 to 3 pass
    // and 3 reads definition 2. A missing definition gives a maximum of 0, to which actions 3 and
    // 4 then clamp.
    if (object.partDefs == nullptr || part > object.GetPartCount()) return 0;
    return zuno::LoadU16(object.partDefs + std::size_t{part - 1} * SStageMeshLayout::kBytes +
                         SStageMeshLayout::kSavedValue);
}

// Returns a pointer into the live object or part so that callers can write through it, or null
// when the part does not exist. It numbers parts as MaxDurability does, which keeps a value paired
// with its own maximum.
std::uint16_t* Durability(CMapObject& object, std::uint32_t part) {
    if (part == 0) return &object.instance->savedValue;
    MapObjectPart* entry = object.GetPart(part - 1);
    return entry != nullptr ? &entry->partSavedValue : nullptr;
}

// Type 28's gate state for P1 0 or 1; objects in state 5 also take or lose the passable flag.
void SetGateByFlag(CMapObject& object, std::int32_t p1, bool stateAware) {
    // Values other than 0 and 1 leave the gate alone, whereas action 57 closes it for anything but
    // 1.
    if (p1 != 0 && p1 != 1) return;
    if (stateAware && object.GetState(0) == 5) {
        if (p1 == 1) object.StateFlags() |= CMapObject::kGatePassable;
        else object.StateFlags() &= ~CMapObject::kGatePassable;
    }
    object.SetGateState(p1 == 1 ? CMapObject::kGateOpen : CMapObject::kGateClosed);
}

// Types 33 and 48: a link given from the west or south side is named from the other cell.
void NormaliseLink(std::int32_t& x, std::int32_t& z, std::int32_t& direction) {
    // Gives each link a single name. Cell (5, 3) with direction 2 becomes (4, 3) with 0, and (5,
    // 3) with direction 1 becomes (5, 2) with 3. Directions 0 and 3 pass unchanged.
    if (direction == 2) {
        x -= 1;
        direction = 0;
    } else if (direction == 1) {
        z -= 1;
        direction = 3;
    }
}

// Meant to run after NormaliseLink, whose shift can leave the map: (0, 3) with direction 2 becomes
// (-1, 3) and is refused here. Only the lower edge is checked.
bool ValidLink(std::int32_t x, std::int32_t z, std::int32_t direction) {
    return x >= 0 && z >= 0 && direction >= 0 && direction <= 3;
}

// The directions a change of the object's link covers: the single one, all four, or none for a centre.
template <class Apply>
void ForObjectLink(const CGimmickAction& a, std::int32_t selector, bool allFour, Apply&& apply) {
    GimmickNavLink link;
    // A cell on the low edge of the map can come back with a coordinate of -1 although the lookup
    // succeeded, hence the second test.
    if (ObjectNavLink(ObjectOf(a), selector, &link) == 0 || link.x < 0 || link.z < 0) return;
    if (allFour) {
        for (std::int32_t d = 0; d < 4; ++d) apply(link.x, link.z, d);
    } else if (link.direction < 4) {
        apply(link.x, link.z, link.direction);
    }
}

float NextUnit() {
    // (x >> 16) mod 65535 / 65536 of the game's generator.
    return static_cast<float>((StepRandom() >> 16) % 65535u) / 65536.0f;
}

// Scales one draw onto the range: limits of 100 and 300 with a draw of 0.5 give 200. Equal limits
// return that value but still use up a draw.
float RandomBetween(std::int32_t low, std::int32_t high) {
    const float span = static_cast<float>(std::abs(high - low));
    return static_cast<float>(low) + NextUnit() * span;
}

// Declared ahead so that Execute can name it. The specialisations below supply the behaviour by
// action number, and a number without one falls to the empty general form further down.
template <std::int32_t T>
void Run(CGimmickAction& a);

// One class per action number. The general ApplyTo only returns 1; numbers 7, 9, 15, 29 and 40
// specialise it. A further specialisation has to stand before the maker table, which is what
// instantiates these classes.
template <std::int32_t T>
class CGimmickActionOf final : public CGimmickAction {
public:
    void Execute(std::uint8_t) override { Run<T>(*this); }
    int ApplyTo(CMapObject* object) override;
};

template <std::int32_t T>
int CGimmickActionOf<T>::ApplyTo(CMapObject*) {
    return 1;
}

// 0: timer control.
template <>
void Run<0>(CGimmickAction& a) {
    CGimmickEventManager* manager = Manager();
    if (manager == nullptr || a.P(1) >= static_cast<std::int32_t>(CGimmickEventManager::kTimers)) return;
    GimmickTimer& timer = manager->timers[a.P(1)];
    // Clearing the counter leaves the state alone, so a running timer carries on from 0 and a
    // stopped one stays stopped.
    if (a.P(2) == 0) timer.state = CGimmickEventManager::kTimerUp;
    else if (a.P(2) == 1) timer.state = CGimmickEventManager::kTimerStopped;
    else if (a.P(2) == 2) timer.counter = 0;
}

// 1: controller variable.
template <>
void Run<1>(CGimmickAction& a) {
    CGimmickEventController* controller = ControllerOf(a);
    if (controller == nullptr || a.P(1) >= 4) return;
    std::int32_t& variable = controller->variables[a.P(1)];
    // P(3) selects set, add or subtract, and any other value changes nothing. A variable at 10
    // with P(2) 3 and P(3) 2 ends at 7.
    if (a.P(3) == 0) variable = a.P(2);
    else if (a.P(3) == 1) variable = Saturate(std::int64_t{variable} + a.P(2));
    else if (a.P(3) == 2) variable = Saturate(std::int64_t{variable} - a.P(2));
}

// 2: world attack from the object or a part.
template <>
void Run<2>(CGimmickAction& a) {
    CMapObject* object = ObjectOf(a);
    CBattleManager* battle = GetBattleManager();
    if (object == nullptr || battle == nullptr) return;
    const std::int32_t p3 = a.P(3);
    // Maps the parameter to the side passed to the attack: 0 gives 2, 1 gives 1, 2 and 3 give 0,
    // and anything else gives 1.
    const std::int32_t side = p3 == 0 ? 2 : p3 == 1 ? 1 : (p3 == 2 || p3 == 3) ? 0 : 1;
    const float* world = object->instance->worldMatrix;
    // Elements 12 to 14 of the matrix are its translation and 8 to 10 its third axis. The fourth
    // component is 1 for a point and 0 for a direction.
    zuno::S_VECTOR4 position = {world[12], world[13], world[14], 1.0f};
    const zuno::S_VECTOR4 direction = {world[8], world[9], world[10], 0.0f};
    if (a.P(1) != 0) {
        const MapObjectPart* part = object->GetPart(static_cast<std::uint32_t>(a.P(1) - 1));
        if (part == nullptr) return;
        // Only the starting point moves to the part; the direction remains that of the whole
        // object.
        position = {part->partWorldMatrix[12], part->partWorldMatrix[13], part->partWorldMatrix[14], 1.0f};
    }
    battle->LaunchWorldAttack(a.P(2), side, position, direction);
}

// 3: set durability.
template <>
void Run<3>(CGimmickAction& a) {
    CMapObject* object = ObjectOf(a);
    std::uint16_t* durability = object != nullptr ? Durability(*object, a.P(1)) : nullptr;
    // Asking for 500 on a part whose maximum is 300 stores 300.
    if (durability != nullptr) *durability = std::min<std::uint16_t>(a.params[1], MaxDurability(*object, a.P(1)));
}

// 4: change durability.
template <>
void Run<4>(CGimmickAction& a) {
    CMapObject* object = ObjectOf(a);
    std::uint16_t* durability = object != nullptr ? Durability(*object, a.P(1)) : nullptr;
    if (durability == nullptr) return;
    // The sum is formed in signed 32 bits before clamping, so taking 50 from 20 gives -30 and
    // stores 0 instead of wrapping to a large 16-bit value. P(2) 0 adds and any other value
    // subtracts.
    const std::int32_t amount = a.P(2) == 0 ? a.P(3) : -a.P(3);
    *durability = static_cast<std::uint16_t>(std::clamp<std::int32_t>(*durability + amount, 0, MaxDurability(*object, a.P(1))));
}

// 6: stop paths.
template <>
void Run<6>(CGimmickAction&) {
    // No object is passed, so this reaches the paths of other objects too, unlike action 35, which
    // names its own.
    if (CGimmickEventManager* manager = Manager()) manager->StopTracksOfKind(CGimmickTrack::kPath);
}

// 7: show or hide.
template <>
int CGimmickActionOf<7>::ApplyTo(CMapObject* object) {
    object->StateFlags() |= kUpdateWanted;
    // P(1) 0 switches the view bits of the whole object, while n fades part n - 1 fully in or out
    // through its opacity. Only the part form sets kSavePartWords, as only it writes a part's
    // value.
    if (P(1) == 0) {
        if (P(2) == 1) object->StateFlags() |= CMapObject::kViewBits;
        else object->StateFlags() &= ~CMapObject::kViewBits;
    } else if (MapObjectPart* part = object->GetPart(static_cast<std::uint32_t>(P(1) - 1))) {
        part->opacity = P(2) == 1 ? 1.0f : 0.0f;
        object->StateFlags() |= kSavePartWords;
    }
    return 1;
}

template <>
void Run<7>(CGimmickAction& a) {
    ApplyToObjectAndLinks(a);
}

// 9: solid or not.
template <>
int CGimmickActionOf<9>::ApplyTo(CMapObject* object) {
    constexpr std::uint32_t kSolidBits = CMapObject::kEnabled | 0x04;
    const bool solid = P(2) == 1;
    if (P(1) == 0) {
        if (solid) object->StateFlags() |= kSolidBits;
        else object->StateFlags() &= ~kSolidBits;
        // The whole-object form carries down to each part, where partState is 0 while solid and 1
        // while not, and the solid flags follow it.
        for (std::uint32_t i = 0; i < object->GetPartCount(); ++i) {
            MapObjectPart* part = object->GetPart(i);
            part->partState = solid ? 0 : 1;
            if (solid) part->flags |= kPartSolidFlags;
            else part->flags &= ~kPartSolidFlags;
        }
    } else if (MapObjectPart* part = object->GetPart(static_cast<std::uint32_t>(P(1) - 1))) {
        // Naming a single part changes its partState only; its flags and the object's own solid
        // bits stay as they were.
        part->partState = solid ? 0 : 1;
    }
    object->StateFlags() |= kSavePartBits;
    return 1;
}

template <>
void Run<9>(CGimmickAction& a) {
    ApplyToObjectAndLinks(a);
}

// 13 and 255: nothing.
template <>
void Run<13>(CGimmickAction&) {}

template <>
void Run<255>(CGimmickAction&) {}

// 14: gimmick variable.
template <>
void Run<14>(CGimmickAction& a) {
    CGimmickEventManager* manager = Manager();
    // These variables belong to the manager and are shared between controllers, whereas action 1
    // writes the four of its own controller.
    if (manager != nullptr && a.P(1) < static_cast<std::int32_t>(CGimmickEventManager::kVariables))
        manager->variables[a.P(1)] = a.P(2);
}

// 15: display state of the object or of a group member.
template <>
int CGimmickActionOf<15>::ApplyTo(CMapObject* object) {
    CMapObject* target = object;
    if (P(1) != 0) {
        const CMapObjectTable* table = GimmickMapObjects();
        // P(1) n picks member n - 1 of the objects sharing this object's link key. When the action
        // runs over linked objects, each one searches by its own key.
        target = table != nullptr ? table->FindByLinkKey(object->linkKey, static_cast<std::uint32_t>(P(1) - 1)) : nullptr;
    }
    if (target != nullptr) target->SetDisplayState(P(2));
    return 1;
}

template <>
void Run<15>(CGimmickAction& a) {
    ApplyToObjectAndLinks(a);
}

// 16: reset a unit of the controller.
template <>
void Run<16>(CGimmickAction& a) {
    CGimmickEventController* controller = ControllerOf(a);
    if (CGimmickEventUnit* unit = controller != nullptr ? controller->GetUnit(a.P(1)) : nullptr) unit->ResetRun();
}

// 23: pad vibration; 24: stop.
template <>
void Run<23>(CGimmickAction& a) {
    static constexpr float kStrengths[3] = {0.1f, 0.5f, 1.0f};
    // Keeps the index within the three strengths; a larger value starts no vibration at all.
    if (a.P(1) > 2) return;
    const float strength = kStrengths[a.P(1)];
    const CBattleManager* battle = GetBattleManager();
    // The second pad is driven only in local play with two players; online, the vibration goes to
    // pad 0 alone.
    const bool second = battle != nullptr && battle->playerCount >= 2 && !IsOnlinePlay();
    for (int player = 0; player < (second ? 2 : 1); ++player)
        for (int motor = 0; motor < 2; ++motor) RequestPadVibration(player, motor, strength, a.P(2));
}

template <>
void Run<24>(CGimmickAction&) {
    const CBattleManager* battle = GetBattleManager();
    const bool second = battle != nullptr && battle->playerCount >= 2;
    for (int player = 0; player < (second ? 2 : 1); ++player)
        for (int motor = 0; motor < 2; ++motor) CancelPadVibration(player, motor);
}

// 26: bind the nearest unit that passes the filter.
template <>
void Run<26>(CGimmickAction& a) {
    CGimmickEventController* controller = ControllerOf(a);
    const CMapObject* object = ObjectOf(a);
    const CBattleRoster* roster = GetBattleRoster();
    // P(1) selects the filter: 0 takes any unit, 1 and 2 those whose officer is of team 1 or team
    // 0, and 3 those a player controls. Other values bind nothing.
    if (controller == nullptr || object == nullptr || roster == nullptr || a.P(1) > 3) return;
    constexpr std::uint32_t kGone = 0x40000000;
    const float* at = object->instance->worldMatrix + 12;
    float best = std::numeric_limits<float>::max();
    for (std::int32_t s = 0; s < roster->squadTable.count; ++s) {
        const CSquad* squad = static_cast<const CSquad*>(roster->squadTable.items[s]);
        if (squad == nullptr) continue;
        for (std::uint32_t slot = 0; slot < CSquad::kSlots; ++slot) {
            const CUnitController* member = squad->GetMember(slot);
            const CUnit* unit = member != nullptr ? member->unit : nullptr;
            if (unit == nullptr || (unit->status.statusFlags.words[1] & kGone) != 0) continue;
            const COfficer* officer = member->officer;
            // A unit without an officer can pass only filters 0 and 3, since the team tests need
            // the record.
            const bool passes = a.P(1) == 0 || (a.P(1) == 1 && officer != nullptr && officer->team == 1) ||
                                (a.P(1) == 2 && officer != nullptr && officer->team == 0) ||
                                (a.P(1) == 3 && unit->IsPlayerControlled());
            if (!passes) continue;
            const float dx = unit->position.x - at[0];
            const float dy = unit->position.y - at[1];
            const float dz = unit->position.z - at[2];
            // Squared distances are enough to compare, which saves the square root for each unit.
            const float d = dx * dx + dy * dy + dz * dz;
            // On equal distances the unit found first is kept. When no unit passes, the
            // controller's earlier binding is left as it was.
            if (d >= best) continue;
            best = d;
            controller->boundSquad = s;
            // Stored as slot plus 1, so slot 0 is written as 1; the squad index beside it is
            // stored without a shift.
            controller->boundMember = static_cast<std::int32_t>(slot) + 1;
        }
    }
}

// 28: gate state; 57: gate state by flag.
template <>
void Run<28>(CGimmickAction& a) {
    if (CMapObject* object = ObjectOf(a)) SetGateByFlag(*object, a.P(1), true);
}

template <>
void Run<57>(CGimmickAction& a) {
    if (CMapObject* object = ObjectOf(a))
        object->SetGateState(a.P(1) == 1 ? CMapObject::kGateOpen : CMapObject::kGateClosed);
}

// 29: shift the object in its own frame.
template <>
int CGimmickActionOf<29>::ApplyTo(CMapObject* object) {
    float matrix[16];
    // Works on a copy so that the move takes effect through SetWorldMatrix and not by a direct
    // write into the instance.
    std::memcpy(matrix, object->instance->worldMatrix, sizeof(matrix));
    float delta[3] = {static_cast<float>(S(2)), static_cast<float>(S(3)), static_cast<float>(S(4))};
    if (P(1) != 0) {
        // The point given in the object's frame, less where it stands now.
        float point[3];
        for (int k = 0; k < 3; ++k)
            point[k] = delta[0] * matrix[k] + delta[1] * matrix[4 + k] + delta[2] * matrix[8 + k] + matrix[12 + k];
        for (int k = 0; k < 3; ++k) delta[k] = point[k] - matrix[12 + k];
    }
    // Reads only the axis rows and writes only elements 12 to 14, so updating in place does not
    // disturb later turns of the loop. If the object's first axis points along (0, 0, -1), a delta
    // of (10, 0, 0) lowers z by 10.
    for (int k = 0; k < 3; ++k)
        matrix[12 + k] += delta[0] * matrix[k] + delta[1] * matrix[4 + k] + delta[2] * matrix[8 + k];
    object->SetWorldMatrix(matrix);
    object->StateFlags() |= kSavePosition;
    return 1;
}

template <>
void Run<29>(CGimmickAction& a) {
    // Linked objects shift along their own axes, so two that face different ways move in different
    // directions.
    ApplyToObjectAndLinks(a);
}

// 32: camera effect for each player with a camera set.
template <>
void Run<32>(CGimmickAction& a) {
    CBattleManager* battle = GetBattleManager();
    CCameraDirector* director = battle != nullptr ? battle->cameraDirector : nullptr;
    if (director == nullptr) return;
    for (std::int32_t player = 0; player < 2; ++player) {
        // A player without a camera is passed over, and the other still gets the effect.
        if (!director->HasPlayerCamera(player)) continue;
        director->StartCameraShake(static_cast<float>(a.P(2)), player, kCameraEffectKind, static_cast<float>(a.P(1)),
                                   nullptr, 0, kCameraEffectBase - a.P(3));
    }
}

// 33: open or close a link.
template <>
void Run<33>(CGimmickAction& a) {
    std::int32_t x = a.P(1);
    std::int32_t z = a.P(2);
    std::int32_t d = a.P(3);
    NormaliseLink(x, z, d);
    CNavigationGrid* grid = GetStageNavigationGrid();
    // Normalising comes before the validity check because it can produce a negative cell. P(4) 0
    // opens the link and any other value closes it.
    if (grid != nullptr && ValidLink(x, z, d)) grid->SetLinkOpen(x, z, d, a.P(4) == 0 ? 1 : 0);
}

// 35: stop the object's spin.
template <>
void Run<35>(CGimmickAction& a) {
    if (CGimmickEventManager* manager = Manager()) manager->StopTracksOfKindOn(CGimmickTrack::kSpin, ObjectOf(a));
}

// 36: a zone from the entry, keyed by the controller and its id.
template <>
void Run<36>(CGimmickAction& a) {
    CGimmickEventManager* manager = Manager();
    if (manager == nullptr) return;
    // Rebuilds the table entry that CreateGimmickZone reads, as the action keeps only the decoded
    // values. The type goes into bytes 0 and 1 and the first eleven parameters into bytes 2 to 23,
    // low byte first, so 0x1234 is stored as 34 12. Bytes not written stay 0.
    std::uint8_t entry[Table::kEntryBytes] = {};
    entry[0] = static_cast<std::uint8_t>(a.type);
    entry[1] = static_cast<std::uint8_t>(a.type >> 8);
    for (std::uint32_t i = 0; i < 11; ++i) {
        entry[2 + 2 * i] = static_cast<std::uint8_t>(a.params[i]);
        entry[3 + 2 * i] = static_cast<std::uint8_t>(a.params[i] >> 8);
    }
    std::memcpy(entry + Table::kZoneWord, &a.zoneWord, 4);
    // The serial ties the zone to its controller. Actions 37 and 44 name a zone by that serial
    // together with their P(1).
    if (CGimmickZone* zone = CreateGimmickZone(manager->allocator, entry, a.serial)) manager->AddZone(zone);
}

// 37: remove a zone.
template <>
void Run<37>(CGimmickAction& a) {
    if (CGimmickEventManager* manager = Manager()) manager->RemoveZone(a.serial, a.P(1));
}

// 38: advance the stage switch of the object's id.
template <>
void Run<38>(CGimmickAction& a) {
    const CStageManager* stage = GetStageManager();
    const CMapObject* object = ObjectOf(a);
    // The object's groupIndex, cut to 16 bits, is the id of the switch to operate.
    if (stage != nullptr && stage->switchTable != nullptr && object != nullptr)
        stage->switchTable->Operate(static_cast<std::uint16_t>(object->groupIndex));
}

// 39 and 53: stop turning toward units; 43: stop following.
template <>
void Run<39>(CGimmickAction&) {
    if (CGimmickEventManager* manager = Manager()) manager->StopTracksOfKind(CGimmickTrack::kTurnToward);
}

template <>
void Run<53>(CGimmickAction& a) {
    Run<39>(a);
}

template <>
void Run<43>(CGimmickAction&) {
    if (CGimmickEventManager* manager = Manager()) manager->StopTracksOfKind(CGimmickTrack::kFollow);
}

// 40: random placement around a player or the object.
template <>
int CGimmickActionOf<40>::ApplyTo(CMapObject* object) {
    // The random values are drawn in a fixed order: distance, height, player, angle. Reordering
    // them would change where objects land for the same generator state.
    const float distance = RandomBetween(P(1), P(2));
    const float height = RandomBetween(P(4), P(5));
    const CBattleManager* battle = GetBattleManager();
    std::int32_t player = 0;
    // A draw is spent here only with more than one player, so a single-player battle takes one
    // generator step fewer at this point.
    if (battle != nullptr && battle->playerCount > 1) player = RandomBelow(battle->playerCount);
    const float angle = NextUnit() * 6.2831855f;
    float centre[3] = {object->instance->worldMatrix[12], object->instance->worldMatrix[13],
                       object->instance->worldMatrix[14]};
    // With P(7) 2, or when the chosen player has no unit, the centre stays at the object's own
    // position.
    const CUnit* unit = battle != nullptr && P(7) != 2 ? battle->playerUnit[player] : nullptr;
    if (unit != nullptr) {
        centre[0] = unit->position.x;
        centre[1] = unit->position.y;
        centre[2] = unit->position.z;
    }
    // Angle 0 points along positive z and a quarter turn along positive x, so a distance of 200 at
    // angle 0 adds 200 to z only.
    float point[3] = {centre[0] + std::sin(angle) * distance, centre[1], centre[2] + std::cos(angle) * distance};
    const CStageManager* stage = GetStageManager();
    float ground = 0.0f;
    // P(6) 0 drops the point onto the ground below it. If there is no stage or the query fails,
    // the centre's height is kept; the random height is added on top in either case.
    if (P(6) == 0 && stage != nullptr && stage->QueryPoint(point, &ground, nullptr, nullptr, nullptr) != 0)
        point[1] = ground;
    point[1] += height;
    float matrix[16];
    std::memcpy(matrix, object->instance->worldMatrix, sizeof(matrix));
    // Replaces the translation only, so the object keeps its orientation and scale.
    std::memcpy(matrix + 12, point, sizeof(point));
    object->SetWorldMatrix(matrix);
    object->StateFlags() |= kSavePosition;
    return 1;
}

template <>
void Run<40>(CGimmickAction& a) {
    // ApplyTo draws anew for each linked object, so they scatter instead of sharing one point.
    ApplyToObjectAndLinks(a);
}

// 44: a zone's parameter word.
template <>
void Run<44>(CGimmickAction& a) {
    CGimmickEventManager* manager = Manager();
    // Changes the existing zone in place; an id that this controller does not hold is ignored.
    if (CGimmickZone* zone = manager != nullptr ? manager->FindZone(a.serial, a.P(1)) : nullptr)
        zone->parameter = a.P(2);
}

// 45: open or close the object's link.
template <>
void Run<45>(CGimmickAction& a) {
    CNavigationGrid* grid = GetStageNavigationGrid();
    if (grid == nullptr) return;
    // P(1) says how ObjectNavLink locates the object, P(3) 1 covers all four directions, and P(2)
    // 0 opens as P(4) 0 does in action 33.
    ForObjectLink(a, a.P(1), a.P(3) == 1, [&](std::int32_t x, std::int32_t z, std::int32_t d) {
        grid->SetLinkOpen(x, z, d, a.P(2) == 0 ? 1 : 0);
    });
}

// 46: the interaction list.
template <>
void Run<46>(CGimmickAction& a) {
    CGimmickEventManager* manager = Manager();
    CMapObject* object = ObjectOf(a);
    if (manager == nullptr || object == nullptr) return;
    // Both bytes are written whether the object is being listed or taken off the list.
    object->interactionBytes[2] = static_cast<std::uint8_t>(a.P(2));
    object->interactionBytes[3] = static_cast<std::uint8_t>(a.P(3));
    // Listing and gate state change together: a listed object has its gate open, and any P(1)
    // other than 1 takes it off and closes the gate.
    if (a.P(1) == 1) {
        manager->AddInteractiveObject(a.instanceIndex);
        object->SetGateState(CMapObject::kGateOpen);
    } else {
        manager->RemoveInteractiveObject(a.instanceIndex);
        object->SetGateState(CMapObject::kGateClosed);
    }
}

// 47: gates on the object's link.
template <>
void Run<47>(CGimmickAction& a) {
    CMapObjectTable* table = GimmickMapObjects();
    if (table == nullptr) return;
    ForObjectLink(a, a.P(1), a.P(3) == 1, [&](std::int32_t x, std::int32_t z, std::int32_t d) {
        // Acts on the gates of the object table at that link, while action 45 changes the
        // navigation grid's link itself.
        table->SetGateState(x, z, d, a.P(2) != 0 ? 1 : 0, nullptr);
    });
}

// 48: a link's layer-1 passage; 49: the same at the object.
template <>
void Run<48>(CGimmickAction& a) {
    std::int32_t x = a.P(1);
    std::int32_t z = a.P(2);
    std::int32_t d = a.P(3);
    NormaliseLink(x, z, d);
    CNavigationGrid* grid = GetStageNavigationGrid();
    // Here 1 is the value that sets the passage and all others clear it, the reverse of action 33,
    // where 0 opens.
    if (grid != nullptr && ValidLink(x, z, d)) grid->SetLayer1Passage(x, z, d, a.P(4) == 1 ? 1 : 0);
}

template <>
void Run<49>(CGimmickAction& a) {
    CNavigationGrid* grid = GetStageNavigationGrid();
    if (grid == nullptr) return;
    // Never asks for all four directions, so an object whose cell belongs to no side changes
    // nothing.
    ForObjectLink(a, a.P(1), false, [&](std::int32_t x, std::int32_t z, std::int32_t d) {
        grid->SetLayer1Passage(x, z, d, a.P(2) == 1 ? 1 : 0);
    });
}

// 50: one-way link taken from the other side, logged for the save.
template <>
void Run<50>(CGimmickAction& a) {
    // Steps to the neighbour in a direction: 0 is +x, 1 is -z, 2 is -x and 3 is +z. Cell (5, 3)
    // with direction 0 is therefore set from cell (6, 3) with direction 2.
    static constexpr std::int32_t kDx[4] = {1, 0, -1, 0};
    static constexpr std::int32_t kDz[4] = {0, -1, 0, 1};
    static constexpr std::int32_t kOpposite[4] = {2, 3, 0, 1};
    const std::int32_t d = a.P(3);
    if (d > 3) return;
    const std::int32_t x = a.P(1) + kDx[d];
    const std::int32_t z = a.P(2) + kDz[d];
    CNavigationGrid* grid = GetStageNavigationGrid();
    if (grid != nullptr && x >= 0 && z >= 0) grid->SetOneWayLink(x, z, kOpposite[d], a.P(4) != 1 ? 1 : 0);
    // The record keeps the entry's own cell and direction, before the step to the neighbour, and
    // its flag has the opposite sense of the value given to SetOneWayLink: P(4) 1 passes 0 and
    // logs 1. The change is logged even when there is no grid to apply it to.
    GimmickNavChange change;
    change.x = static_cast<std::int16_t>(a.P(1));
    change.z = static_cast<std::int16_t>(a.P(2));
    change.kind = CGimmickEventManager::kNavOneWay;
    change.direction = static_cast<std::int16_t>(d);
    change.flag = a.P(4) == 1 ? 1 : 0;
    if (CGimmickEventManager* manager = Manager()) manager->LogNavChange(change);
}

// 55: stop the object's highlight pulse and clear the highlight.
template <>
void Run<55>(CGimmickAction& a) {
    CMapObject* object = ObjectOf(a);
    // The pulse is stopped before the glow is cleared, so that a track still running does not
    // write the level again.
    if (CGimmickEventManager* manager = Manager()) manager->StopTracksOfKindOn(CGimmickTrack::kPulse, object);
    if (object == nullptr) return;
    // P(1) 0 clears each part, while n clears part n - 1; a number past the parts matches none.
    for (std::uint32_t i = 0; i < object->GetPartCount(); ++i)
        if (a.P(1) == 0 || i == static_cast<std::uint32_t>(a.P(1) - 1)) object->GetPart(i)->glowLevel = 0;
}

// 56: the gauge list.
template <>
void Run<56>(CGimmickAction& a) {
    CGimmickEventManager* manager = Manager();
    CMapObject* object = ObjectOf(a);
    if (manager == nullptr || object == nullptr) return;
    GimmickGaugeEntry entry;
    entry.instance = static_cast<std::int16_t>(a.instanceIndex);
    // P(1) 0 and 1 both yield part 0, so a separate flag tells the whole object from its first
    // part.
    entry.partNamed = a.P(1) != 0 ? 1 : 0;
    entry.part = static_cast<std::uint8_t>(a.P(1) != 0 ? a.P(1) - 1 : 0);
    if (a.P(2) == 1) {
        manager->AddGaugeEntry(entry);
        object->SetGateState(CMapObject::kGateOpen);
    } else {
        manager->RemoveGaugeEntry(entry);
        object->SetGateState(CMapObject::kGateClosed);
    }
}

// The actions that start a track on the object: the instance flags it is saved by, once it has started.
bool StartTrack(CGimmickAction& a, std::uint32_t flags) {
    CGimmickEventManager* manager = Manager();
    CMapObject* object = ObjectOf(a);
    if (manager == nullptr || object == nullptr) return false;
    CGimmickTrack* track = MakeGimmickTrack(manager->allocator, a.type);
    if (track == nullptr) return false;
    // The track keeps both pointers, so the action must stay alive for as long as the track runs.
    // They are set before Start, which has nothing else to work from.
    track->action = &a;
    track->object = object;
    // A track that does not start is deleted here, before the manager has seen it, and the object
    // gets no save flags.
    if (track->Start() == 0) {
        DeleteGameObject(track, manager->allocator);
        return false;
    }
    manager->AddTrack(track);
    object->StateFlags() |= flags;
    return true;
}

// When P(1) names a part, it is the part's matrix that moves, so the part matrices are marked for
// the save in place of the object's own value.
std::uint32_t MovedFlag(const CGimmickAction& a, std::uint32_t objectFlag) {
    return a.P(1) != 0 ? CMapObject::kSavePartMatrices : objectFlag;
}

template <>
void Run<5>(CGimmickAction& a) {
    // MakeGimmickTrack chooses the track by the action's type, so this body and the similar ones
    // after it differ only in the save flags they pass.
    StartTrack(a, kSavePosition);
}

template <>
void Run<10>(CGimmickAction& a) {
    StartTrack(a, MovedFlag(a, kSavePosition));
}

template <>
void Run<11>(CGimmickAction& a) {
    StartTrack(a, MovedFlag(a, CMapObject::kSaveRotation));
}

template <>
void Run<12>(CGimmickAction& a) {
    // With flags of 0 the track runs without marking the object for the save.
    StartTrack(a, 0);
}

template <>
void Run<25>(CGimmickAction& a) {
    StartTrack(a, 0);
}

template <>
void Run<27>(CGimmickAction& a) {
    StartTrack(a, kSavePosition | CMapObject::kSaveRotation);
}

template <>
void Run<34>(CGimmickAction& a) {
    StartTrack(a, CMapObject::kSaveRotation);
}

// 41: the surface level at once, or over frames.
template <>
void Run<41>(CGimmickAction& a) {
    if (a.P(3) != 0) {
        StartTrack(a, kSavePosition);
        return;
    }
    CMapObjectTable* table = GimmickMapObjects();
    if (table == nullptr) return;
    // P(1) other than 0 sets the level outright, and 0 shifts it: a level of 40 with -15 becomes
    // 25. The level belongs to the table and not to this object, so the object is not looked up on
    // this path.
    table->partLevel = a.P(1) != 0 ? static_cast<float>(a.S(2)) : table->partLevel + static_cast<float>(a.S(2));
    table->partLevelPending = 1;
}

template <>
void Run<42>(CGimmickAction& a) {
    StartTrack(a, kSavePosition | CMapObject::kSaveRotation);
}

template <>
void Run<51>(CGimmickAction& a) {
    StartTrack(a, kSavePartWords);
}

template <>
void Run<52>(CGimmickAction& a) {
    StartTrack(a, kSavePosition | CMapObject::kSaveRotation);
}

template <>
void Run<54>(CGimmickAction& a) {
    StartTrack(a, 0);
}

// 17 and 30: effects in the controller's slots; 18: stop one.
template <>
void Run<17>(CGimmickAction& a) {
    static constexpr float kOffset[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    static constexpr float kRotation[3] = {};
    // The offset is zero and the rotation empty, so P(4) to P(6) are free for the remaining
    // settings.
    if (CGimmickEventController* controller = ControllerOf(a))
        controller->StartEffect(a.P(1), a.P(2), a.P(3), kOffset, kRotation, a.P(4), a.P(5), 1, a.P(6));
}

template <>
void Run<30>(CGimmickAction& a) {
    // Parameters 4 to 9 carry the offset and rotation as signed values, which is why the settings
    // that action 17 reads from 4 to 6 come from 10 to 12 here.
    const float offset[4] = {static_cast<float>(a.S(4)), static_cast<float>(a.S(5)), static_cast<float>(a.S(6)), 1.0f};
    const float rotation[3] = {static_cast<float>(a.S(7)), static_cast<float>(a.S(8)), static_cast<float>(a.S(9))};
    if (CGimmickEventController* controller = ControllerOf(a))
        controller->StartEffect(a.P(1), a.P(2), a.P(3), offset, rotation, a.P(10), a.P(11), 0, a.P(12));
}

template <>
void Run<18>(CGimmickAction& a) {
    if (CGimmickEventController* controller = ControllerOf(a)) controller->StopEffect(a.P(1));
}

// 19 and 31: sounds in the controller's slots; 20: stop one with a fade.
template <>
void Run<19>(CGimmickAction& a) {
    static constexpr float kOffset[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    if (CGimmickEventController* controller = ControllerOf(a))
        controller->StartSound(a.P(1), a.P(2), a.P(3), kOffset, a.P(4), a.P(5), a.P(6), 1, a.P(7));
}

template <>
void Run<31>(CGimmickAction& a) {
    const float offset[4] = {static_cast<float>(a.S(4)), static_cast<float>(a.S(5)), static_cast<float>(a.S(6)), 1.0f};
    // Passes a fixed 1 where action 19 passes P(4), as parameters 4 to 6 hold the offset; the rest
    // follow from 7 to 9.
    if (CGimmickEventController* controller = ControllerOf(a))
        controller->StartSound(a.P(1), a.P(2), a.P(3), offset, 1, a.P(7), a.P(8), 0, a.P(9));
}

template <>
void Run<20>(CGimmickAction& a) {
    if (CGimmickEventController* controller = ControllerOf(a)) controller->StopSound(a.P(1), true);
}

// 21 and 22: the kind-25 control on and off.
constexpr std::int32_t kControlledType = 25;

template <>
void Run<21>(CGimmickAction& a) {
    CMapObject* object = ObjectOf(a);
    if (object == nullptr || object->type != kControlledType) return;
    object->controlWords[0] = a.P(1);
    object->controlWords[1] = a.P(3) == 1 ? 1 : 0;
    // Both counters are cleared so that starting the control again begins from zero and not from
    // where an earlier run stood.
    object->controlCounters[0] = object->controlCounters[1] = 0;
    object->StateFlags() |= kUpdateWanted;
}

template <>
void Run<22>(CGimmickAction& a) {
    CMapObject* object = ObjectOf(a);
    // Only the update flag is dropped; the control words and counters keep their values until
    // action 21 writes them.
    if (object != nullptr && object->type == kControlledType) object->StateFlags() &= ~kUpdateWanted;
}

// The actions whose object records no map object carries yet: nothing happens.
template <std::int32_t T>
void Run(CGimmickAction&) {}

template <std::int32_t T>
CGimmickAction* Make(zuno::IMemoryAllocator* allocator) {
    return NewGameObject<CGimmickActionOf<T>>(allocator);
}

template <std::size_t... I>
constexpr auto MakerTable(std::index_sequence<I...>) {
    using Maker = CGimmickAction* (*)(zuno::IMemoryAllocator*);
    // Expands to one maker per number, so the position in the array is the action type.
    return std::array<Maker, sizeof...(I)>{Make<static_cast<std::int32_t>(I)>...};
}

CGimmickAction* MakeOfType(zuno::IMemoryAllocator* allocator, std::int32_t type) {
    // Covers types 0 to 57, so a type 58 would need a larger count as well as its own
    // specialisation. Type 8 has none and gets an action that does nothing. Type 255 lies outside
    // the array and is made separately, and other numbers give null.
    static constexpr auto kMakers = MakerTable(std::make_index_sequence<58>{});
    if (type >= 0 && type < static_cast<std::int32_t>(kMakers.size())) return kMakers[type](allocator);
    if (type == 255) return Make<255>(allocator);
    return nullptr;
}

}  // namespace

// Copies what it needs out of the entry, so the action does not refer to the entry afterwards. The
// zone word is read for each type, though only action 36 uses it here.
int CGimmickAction::Init(const std::uint8_t* entry) {
    for (std::uint32_t i = 0; i < Table::kParamCount; ++i) params[i] = zuno::LoadU16(entry + Table::kParams + 2 * i);
    zoneWord = zuno::LoadU32(entry + Table::kZoneWord);
    return 1;
}

int CGimmickAction::ApplyTo(CMapObject*) {
    return 1;
}

// Returns null for an unknown type or a refused entry. The caller owns the action and gives it
// back through DestroyGimmickAction with the same allocator.
CGimmickAction* CreateGimmickAction(zuno::IMemoryAllocator* allocator, const std::uint8_t* entry, std::uint16_t serial,
                                    std::uint16_t unitIndex, std::uint8_t actionIndex, std::uint16_t instanceIndex) {
    const std::int32_t type = zuno::LoadU16(entry + Table::kType);
    CGimmickAction* action = MakeOfType(allocator, type);
    if (action == nullptr) return nullptr;
    // The identity fields are filled in before Init, so an Init that needs them can read them.
    action->type = type;
    action->serial = serial;
    action->actionIndex = actionIndex;
    action->unitIndex = unitIndex;
    action->instanceIndex = instanceIndex;
    if (action->Init(entry) == 0) {
        // Goes through the full destroy path, so Terminate also runs on an action whose Init has
        // failed.
        DestroyGimmickAction(allocator, action);
        return nullptr;
    }
    return action;
}

// Terminate runs while the object is still whole, and only then is the memory returned. Null is
// accepted and ignored.
void DestroyGimmickAction(zuno::IMemoryAllocator* allocator, CGimmickAction* action) {
    if (action == nullptr) return;
    action->Terminate();
    DeleteGameObject(action, allocator);
}

int ObjectNavLink(const CMapObject* object, std::int32_t selector, GimmickNavLink* out) {
    // Indexed by z % 5 and then x % 5 within a block of five by five cells. Codes 0 to 3 name the
    // side the cell belongs to, and 4 means none, as at the corners and the centre.
    static constexpr std::int32_t kCodes[5][5] = {
        {4, 1, 1, 1, 4}, {2, 4, 1, 4, 0}, {2, 2, 4, 0, 0}, {2, 4, 3, 4, 0}, {4, 3, 3, 3, 4}};
    if (object == nullptr || out == nullptr) return 0;
    std::int32_t x = 0;
    std::int32_t z = 0;
    if (selector == 0) {
        // 0.002 is one over the 500-unit cell size: a position of 6200 gives 12.4, which becomes
        // cell 12.
        x = static_cast<std::int32_t>(object->instance->worldMatrix[12] * 0.002f);
        z = static_cast<std::int32_t>(object->instance->worldMatrix[14] * 0.002f);
    } else if (selector == 1) {
        std::int32_t bounds[4] = {};
        object->GetCellBounds(bounds);
        // Takes the middle of the bounds, less one before halving: bounds of 10 and 13 give 11,
        // the middle of cells 10 to 12.
        x = (bounds[0] + bounds[2] - 1) / 2;
        z = (bounds[1] + bounds[3] - 1) / 2;
    } else {
        return 0;
    }
    if (x < 0 || z < 0) return 0;
    out->x = x / 5;
    out->z = z / 5;
    const std::int32_t code = kCodes[z % 5][x % 5];
    out->direction = code;
    // Renames sides 1 and 2 from the neighbouring block, the same rule as NormaliseLink. Cell (10,
    // 7) lies in block (2, 1) with code 2, so it becomes block (1, 1) with direction 0. In block 0
    // this leaves -1 while the function still returns 1, so callers have to check the coordinates.
    if (code == 1) {
        out->z -= 1;
        out->direction = 3;
    } else if (code == 2) {
        out->x -= 1;
        out->direction = 0;
    }
    return 1;
}
