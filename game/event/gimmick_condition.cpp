/*
 * Decides whether the conditions of a gimmick event unit hold. CreateGimmickCondition turns a
 * table entry into a leaf with one of twenty tests or into an any/all group, and
 * EvaluateConditionNode walks the flat list of them as a tree. The walk clears a leaf's state, and
 * the leaf raises it to 3 when its Holds specialisation is true. The tests find their data through
 * the condition's serial (controller) or instanceIndex (map object), or in the global manager,
 * roster and progress record. Type 17 alone remembers something besides its state from one
 * evaluation to the next.
 */
#include "game/event/gimmick_condition.h"

#include <cmath>

#include "app/application.h"
#include "app/game_object.h"
#include "game/data/progress_record.h"
#include "game/event/gimmick_action.h"
#include "game/event/gimmick_event_controller.h"
#include "game/event/gimmick_event_manager.h"
#include "game/event/gimmick_format.h"
#include "game/event/gimmick_track.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/squad.h"
#include "game/roster/unit_controller.h"
#include "game/stage/map_object.h"
#include "game/stage/map_object_table.h"
#include "game/unit/unit.h"
#include "math/byte_reader.h"

namespace {

using Table = SGimmickTableLayout;

// Upper limit for the seconds a timer test can ask for, 90 minutes: a parameter of 6000 is
// compared as 5400.
constexpr std::int32_t kSecondsCap = 5400;

CGimmickEventController* ControllerOf(const CGimmickCondition& c) {
    const CGimmickEventManager* manager = GetGimmickEventManager();
    return manager != nullptr ? manager->GetController(c.serial) : nullptr;
}

CMapObject* ObjectOf(const CGimmickCondition& c) {
    const CMapObjectTable* table = GimmickMapObjects();
    if (table == nullptr || table->objectsByIndex == nullptr || c.instanceIndex >= table->instanceCount) return nullptr;
    return table->objectsByIndex[c.instanceIndex];
}

// Both operands are widened to 64 bits, so signed values and unsigned 16-bit parameters compare by
// value. An op above 4 fails whatever the operands are.
bool Compare(std::int64_t a, std::int64_t b, std::uint32_t op) {
    switch (op) {
        case 0: return a < b;
        case 1: return a <= b;
        case 2: return a == b;
        case 3: return a >= b;
        case 4: return a > b;
        default: return false;
    }
}

// Sense s: the test is asked to hold (1) or to fail (0); any other s never holds.
bool BySense(bool test, std::uint32_t s) {
    return (s == 1 && test) || (s == 0 && !test);
}

// Flag f: 1 asks the test to hold, anything else asks it to fail.
bool ByFlag(bool test, std::uint32_t f) {
    return f == 1 ? test : !test;
}

// Display state of an object: 1 or 2 with instance flag 0x400 (2 with 0x800 too), else 0 with 0x800, else 3.
std::int32_t DisplayStateOf(const CMapObject& object) {
    // An object without an instance counts as having no flags, which gives display state 3.
    const std::uint32_t flags = object.instance != nullptr ? object.instance->stateFlags : 0;
    if ((flags & CMapObject::kDisplayFlagA) != 0) return (flags & CMapObject::kDisplayFlagB) != 0 ? 2 : 1;
    return (flags & CMapObject::kDisplayFlagB) != 0 ? 0 : 3;
}

// Stops at the first contact that matches. No controller or an empty contact list gives false, so
// even a negated contact test needs at least one contact to hold.
template <class Match>
bool AnyContact(const CGimmickEventController* controller, Match&& match) {
    if (controller == nullptr) return false;
    for (std::uint32_t i = 0; i < controller->contactCount; ++i)
        if (match(controller->contacts[i])) return true;
    return false;
}

// One specialisation per test type, numbered as in the table entry; P1 below stands for params[0].
// The condition is passed as non-const because type 17 updates pathSeen.
template <std::int32_t T>
bool Holds(CGimmickCondition& c);

template <>
bool Holds<0>(CGimmickCondition& c) {
    const CMapObject* object = ObjectOf(c);
    // The null check stands outside BySense, so a missing object fails the test under either
    // sense.
    return object != nullptr && BySense(DisplayStateOf(*object) == c.params[0], c.params[1]);
}

// The negation applies to each contact, not to the whole list: with P2 other than 1 the test holds
// once some contact differs in attack id or side. P3 of 0 accepts every side.
template <>
bool Holds<1>(CGimmickCondition& c) {
    const CGimmickEventController* controller = ControllerOf(c);
    if (controller == nullptr || controller->contactCount == 0) return false;
    return AnyContact(controller, [&](const GimmickContact& contact) {
        return ByFlag(contact.attackId == c.params[0] && (c.params[2] == 0 || contact.side == c.params[2]),
                      c.params[1]);
    });
}

template <>
bool Holds<2>(CGimmickCondition&) {
    return false;
}

template <>
bool Holds<3>(CGimmickCondition& c) {
    const CMapObject* object = ObjectOf(c);
    if (object == nullptr) return false;
    // P1 of 0 reads the object's own saved value and n reads part n - 1. A part that is not found
    // leaves 0, which is still compared, so op 2 with a wanted value of 0 then holds.
    std::int64_t durability = 0;
    if (c.params[0] == 0) {
        durability = object->instance->savedValue;
    } else if (const MapObjectPart* part = object->GetPart(c.params[0] - 1u)) {
        durability = part->partSavedValue;
    }
    return Compare(durability, c.params[1], c.params[2]);
}

template <>
bool Holds<4>(CGimmickCondition&) {
    return false;
}

template <>
bool Holds<5>(CGimmickCondition& c) {
    const CGimmickEventController* controller = ControllerOf(c);
    const CGimmickEventUnit* unit = controller != nullptr ? controller->GetUnit(c.params[0]) : nullptr;
    return unit != nullptr && BySense((unit->flags & CGimmickEventUnit::kStarted) != 0, c.params[1]);
}

template <>
bool Holds<6>(CGimmickCondition& c) {
    const CGimmickEventManager* manager = GetGimmickEventManager();
    // The index is checked before the array is read, and one past the manager's variables fails
    // under both senses.
    if (manager == nullptr || c.params[0] >= CGimmickEventManager::kVariables) return false;
    return BySense(manager->variables[c.params[0]] != 0, c.params[1]);
}

// Character and attack kind have separate flags, but one and the same contact has to satisfy both
// and the side filter.
template <>
bool Holds<7>(CGimmickCondition& c) {
    return AnyContact(ControllerOf(c), [&](const GimmickContact& contact) {
        return ByFlag(contact.character == c.params[0], c.params[1]) &&
               ByFlag(contact.attackKind == c.params[2], c.params[3]) && (c.params[4] == 0 || contact.side == c.params[4]);
    });
}

template <>
bool Holds<8>(CGimmickCondition& c) {
    const CGimmickEventManager* manager = GetGimmickEventManager();
    if (manager == nullptr || c.params[0] >= CGimmickEventManager::kTimers) return false;
    const std::int64_t rate = GetApplication().frameRateMode == CApplication::kFrameRate30 ? 30 : 60;
    const std::int64_t counter = manager->timers[c.params[0]].counter;
    // Rounds up to whole seconds: at rate 30 a counter of 61 gives (61 + 29) / 30 = 3. For a
    // negative counter the division truncates toward zero, which is upward as well, so -45 gives
    // -1.
    const std::int64_t seconds = counter >= 0 ? (counter + rate - 1) / rate : -((-counter) / rate);
    const std::int64_t wanted = c.params[1] > kSecondsCap ? kSecondsCap : c.params[1];
    return Compare(seconds, wanted, c.params[2]);
}

template <>
bool Holds<9>(CGimmickCondition& c) {
    const CGimmickEventController* controller = ControllerOf(c);
    if (controller == nullptr || c.params[0] >= 4) return false;
    // The wanted value is reread as signed 16-bit, so a parameter of 0xFFFF compares as -1.
    return Compare(controller->variables[c.params[0]], static_cast<std::int16_t>(c.params[1]), c.params[2]);
}

// 10: some active roster squad that passes the filter stands (or has a member standing) within P3 of the
// object in x and z.
template <>
bool Holds<10>(CGimmickCondition& c) {
    constexpr std::uint32_t kOutOfReach = CSquad::kAtGate | CSquad::kOutOfPlay | CSquad::kWithdrawn;
    const CBattleRoster* roster = GetBattleRoster();
    const CMapObject* object = ObjectOf(c);
    // Stays false without a roster or an object, so a test with P4 of 0 holds in that case.
    bool found = false;
    if (roster != nullptr && object != nullptr) {
        const float ox = object->instance->worldMatrix[12];
        const float oz = object->instance->worldMatrix[14];
        const float radius = static_cast<float>(c.params[2]);
        // Squared distances are compared, which saves the root: P3 of 50 gives 2500. A point
        // exactly on the circle counts as inside.
        const float reach = radius * radius;
        const auto near = [&](float x, float z) { return (x - ox) * (x - ox) + (z - oz) * (z - oz) <= reach; };
        for (std::int32_t s = 0; s < roster->squadTable.count && !found; ++s) {
            const CSquad* squad = static_cast<const CSquad*>(roster->squadTable.items[s]);
            if (squad == nullptr || (squad->flags & CSquad::kActive) == 0 || (squad->flags & kOutOfReach) != 0) continue;
            const std::uint16_t filter = c.params[1];
            // Filter 1 wants a nonzero filterWord, 2 wants zero and 3 wants a player squad; other
            // values exclude nothing.
            if ((filter == 1 && squad->filterWord == 0) || (filter == 2 && squad->filterWord != 0) ||
                (filter == 3 && (squad->flags & CSquad::kPlayerSquad) == 0))
                continue;
            // Without kSpawned the squad's own position is used in place of its members'; its two
            // elements are x and z.
            if ((squad->flags & CSquad::kSpawned) == 0) {
                found = near(squad->position[0], squad->position[1]);
                continue;
            }
            for (std::uint32_t i = 0; i < CSquad::kSlots && !found; ++i) {
                // Slot 0 is looked at whatever the counts say. With memberCount 5 and membersLeft
                // 3, slots 1 and 2 follow and the rest are passed over.
                if (i != 0 && (i > squad->memberCount || i >= squad->membersLeft)) continue;
                const CUnitController* member = squad->members[i];
                if (member == nullptr || (member->state & CUnitController::kStateDefeated) != 0 || member->unit == nullptr)
                    continue;
                found = near(member->unit->position.x, member->unit->position.z);
            }
        }
    }
    return BySense(found, c.params[3]);
}

template <>
bool Holds<11>(CGimmickCondition& c) {
    const CGimmickEventController* controller = ControllerOf(c);
    const CUnitController* bound = controller != nullptr ? controller->GetBoundUnit() : nullptr;
    // P1 other than 0 makes usable false, so P2 of 0 then holds. A bound unit without an officer
    // still counts as usable.
    const bool usable = bound != nullptr && c.params[0] == 0 && (bound->state & CUnitController::kStateDefeated) == 0 &&
                        bound->unit != nullptr &&
                        (bound->officer == nullptr || bound->officer->HasStateBit5() == 0);
    return BySense(usable, c.params[1]);
}

template <>
bool Holds<12>(CGimmickCondition& c) {
    const CGimmickEventManager* manager = GetGimmickEventManager();
    return manager != nullptr && BySense(manager->WasAttackUsed(c.params[0]), c.params[1]);
}

template <>
bool Holds<13>(CGimmickCondition& c) {
    const CMapObject* object = ObjectOf(c);
    if (object == nullptr) return false;
    const std::int32_t gate = object->GetGateState();
    if (gate < 0 || gate > 3) return false;
    // Closing already counts as closed; the other states in range count as open.
    const std::uint32_t open = gate == CMapObject::kGateClosing || gate == CMapObject::kGateClosed ? 0 : 1;
    return c.params[0] == open;
}

template <>
bool Holds<14>(CGimmickCondition& c) {
    const CMapObject* object = ObjectOf(c);
    if (object == nullptr) return false;
    const CMapObject* member = object;
    // P1 of 0 means the object itself, and n looks up index n - 1 under the same link key.
    if (c.params[0] != 0) {
        const CMapObjectTable* table = GimmickMapObjects();
        member = table != nullptr ? table->FindByLinkKey(object->linkKey, c.params[0] - 1u) : nullptr;
    }
    // DisplayStateOf does not return 4, so P2 of 4 tests that the linked object was not found.
    const std::int32_t state = member != nullptr ? DisplayStateOf(*member) : 4;
    return BySense(state == c.params[1], c.params[2]);
}

template <>
bool Holds<15>(CGimmickCondition& c) {
    // No attack id equals -1, so for P1 above 1 the flag alone decides: 1 matches nothing, and any
    // other value is satisfied by the first contact.
    const std::int32_t id = c.params[0] == 0 ? 37 : c.params[0] == 1 ? 38 : -1;
    return AnyContact(ControllerOf(c), [&](const GimmickContact& contact) {
        return ByFlag(contact.attackId == id && (c.params[2] == 0 || contact.side == c.params[2]), c.params[1]);
    });
}

template <>
bool Holds<16>(CGimmickCondition& c) {
    return AnyContact(ControllerOf(c), [&](const GimmickContact& contact) {
        return c.params[0] == 0 || contact.side == c.params[0];
    });
}

// Holds once a path track with this P1 has been seen running and is then gone. pathSeen goes from
// 0 to 1 while it runs and to 2 at the first evaluation that no longer finds it; 2 is kept, so the
// test goes on holding. A path that starts and ends between two evaluations leaves it at 0.
template <>
bool Holds<17>(CGimmickCondition& c) {
    if (c.pathSeen == 2) return true;
    const CGimmickEventManager* manager = GetGimmickEventManager();
    bool running = false;
    for (const CGimmickTrack* track = manager != nullptr ? manager->tracks : nullptr; track != nullptr;
         track = track->next)
        running = running || (track->kind == CGimmickTrack::kPath && track->action != nullptr &&
                               track->action->params[0] == c.params[0]);
    if (running) c.pathSeen = 1;
    else if (c.pathSeen == 1) c.pathSeen = 2;
    return c.pathSeen == 2;
}

template <>
bool Holds<18>(CGimmickCondition& c) {
    const CProgressRecord* record = GetProgressRecord();
    if (record == nullptr) return false;
    const std::uint32_t mode = record->battle.setup.gameMode;
    // P1 of 0 accepts modes 0 and 1; any other value needs an exact match.
    return c.params[0] == 0 ? mode <= 1 : mode == c.params[0];
}

// The roster's officer phase rebuilds its ranked-officer list every frame; the id is the own index's low word.
template <>
bool Holds<19>(CGimmickCondition& c) {
    const CBattleRoster* roster = GetBattleRoster();
    bool listed = false;
    if (roster != nullptr) {
        const CPtrArray& ranked = roster->rankedOfficers;
        for (std::int32_t i = 0; i < ranked.count && !listed; ++i) {
            const auto* officer = static_cast<const COfficer*>(ranked.items[i]);
            listed = officer != nullptr && static_cast<std::uint16_t>(officer->ownIndex) == c.params[0];
        }
    }
    return ByFlag(listed, c.params[1]);
}

// Ties one Holds specialisation to the virtual interface. Evaluate raises the state but does not
// clear it, so the caller has to zero it first.
template <std::int32_t T>
class CGimmickConditionOf final : public CGimmickCondition {
public:
    void Evaluate() override {
        if (Holds<T>(*this)) state = kMet;
    }
    int ReactsToSide(std::int32_t k) const override {
        // A side parameter of 0, which the tests take as any side, answers to k = 0 here.
        if constexpr (T == 1) return params[2] == k;
        if constexpr (T == 7) return params[4] == k;
        if constexpr (T == 16) return params[0] == k;
        return 0;
    }
};

// A group has no test of its own: EvaluateConditionNode recognises types 254 and 255 before it
// would call Evaluate, and uses ChildCount to know how many subtrees to combine.
class CGimmickConditionGroup final : public CGimmickCondition {
public:
    void Evaluate() override {}
    std::uint32_t ChildCount() const override { return params[0]; }
};

template <std::int32_t T>
CGimmickCondition* Make(zuno::IMemoryAllocator* allocator) {
    return NewGameObject<CGimmickConditionOf<T>>(allocator);
}

CGimmickCondition* MakeOfType(zuno::IMemoryAllocator* allocator, std::int32_t type) {
    using Maker = CGimmickCondition* (*)(zuno::IMemoryAllocator*);
    // Indexed by the entry's type, so the makers have to stay in the order of the type numbers.
    static constexpr Maker kMakers[20] = {Make<0>,  Make<1>,  Make<2>,  Make<3>,  Make<4>,  Make<5>,  Make<6>,
                                          Make<7>,  Make<8>,  Make<9>,  Make<10>, Make<11>, Make<12>, Make<13>,
                                          Make<14>, Make<15>, Make<16>, Make<17>, Make<18>, Make<19>};
    if (type >= 0 && type < 20) return kMakers[type](allocator);
    if (type == CGimmickCondition::kAny || type == CGimmickCondition::kAll)
        return NewGameObject<CGimmickConditionGroup>(allocator);
    return nullptr;
}

}  // namespace

int CGimmickCondition::Init(const std::uint8_t* entry) {
    for (std::uint32_t i = 0; i < Table::kParamCount; ++i) params[i] = zuno::LoadU16(entry + Table::kParams + 2 * i);
    return 1;
}

int CGimmickCondition::ReactsToSide(std::int32_t) const {
    return 0;
}

CGimmickCondition* CreateGimmickCondition(zuno::IMemoryAllocator* allocator, const std::uint8_t* entry,
                                          std::uint16_t serial, std::uint16_t instanceIndex) {
    const std::int32_t type = zuno::LoadU16(entry + Table::kType);
    CGimmickCondition* condition = MakeOfType(allocator, type);
    if (condition == nullptr) return nullptr;
    condition->state = 0;
    condition->type = type;
    condition->serial = serial;
    condition->instanceIndex = instanceIndex;
    if (condition->Init(entry) == 0) {
        DestroyGimmickCondition(allocator, condition);
        return nullptr;
    }
    return condition;
}

void DestroyGimmickCondition(zuno::IMemoryAllocator* allocator, CGimmickCondition* condition) {
    if (condition == nullptr) return;
    condition->Terminate();
    DeleteGameObject(condition, allocator);
}

// The list is in preorder: a group's first child is the node right behind it, and the return value
// is where the next sibling starts. For [all of 2, leaf, any of 2, leaf, leaf], node 0 takes
// children 1 and 2, node 2 takes 3 and 4, and the call returns 5.
std::uint32_t EvaluateConditionNode(CGimmickCondition* const* nodes, std::uint32_t count, std::uint32_t index) {
    if (index >= count) return count;
    CGimmickCondition& node = *nodes[index];
    std::uint32_t next = index + 1;
    if (node.type == CGimmickCondition::kAny) {
        node.state = 0;
        // The loop goes on after a child holds, because only evaluating a child tells where the
        // next one starts. The test against count ends a group that claims more children than the
        // list has, before nodes[child] is read.
        for (std::uint32_t n = node.ChildCount(); n > 0 && next < count; --n) {
            const std::uint32_t child = next;
            next = EvaluateConditionNode(nodes, count, child);
            const std::uint8_t c = nodes[child]->state;
            if (c == 0 || node.state == 1) continue;
            // State 1 wins over 2, and 2 over 3: children with 3 and then 2 give 2, and a later 1
            // settles the result at 1.
            if (c == 1) node.state = 1;
            else if (node.state != 2) node.state = c == 2 ? 2 : 3;
        }
        return next;
    }
    if (node.type == CGimmickCondition::kAll) {
        // Starts with both bits set and ANDs the children in, so 3 & 3 stays 3 and a single 0
        // gives 0. With no children an all group holds, while an any group does not.
        node.state = CGimmickCondition::kMet;
        for (std::uint32_t n = node.ChildCount(); n > 0 && next < count; --n) {
            const std::uint32_t child = next;
            next = EvaluateConditionNode(nodes, count, child);
            node.state &= nodes[child]->state;
        }
        return next;
    }
    node.state = 0;
    node.Evaluate();
    return next;
}
