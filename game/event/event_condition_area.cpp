/*
 * Tests event conditions about gates, map objects and areas against the live stage and roster.
 * Each Init copies the entry's parameters into fields and accepts; indexes and keys are resolved
 * again on each Evaluate, so no pointer is kept between passes. The area types share
 * FindKeyedArea, and the rectangle types share WalkCellRect. What a missing area, object or table
 * does differs by type: some write not met, some keep the earlier result, and some count it as a
 * mismatch, which an inverted test then meets.
 */
#include "game/event/event_condition_area.h"

#include <cstdint>

#include "game/event/battle_predicates.h"
#include "game/event/event_condition_officer.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_roster.h"
#include "game/stage/map_object.h"
#include "game/stage/map_object_table.h"
#include "game/stage/stage_link_table.h"
#include "game/stage/stage_manager.h"

namespace {

// A navigation cell spans five 500-unit cells each way.
constexpr std::uint32_t kCellsPerNavigationCell = 5;

CMapObjectTable* StageMapObjects() {
    const CStageManager* stage = GetStageManager();
    return stage != nullptr ? stage->mapObjects : nullptr;
}

CMapObject* FindObjectByStageKey(std::uint16_t key) {
    const CStageManager* stage = GetStageManager();
    return stage != nullptr ? stage->FindObjectByKey(key) : nullptr;
}

CMapObject* ObjectAt(const CMapObjectTable& table, std::uint32_t index) {
    return table.objectsByIndex != nullptr && index < table.instanceCount ? table.objectsByIndex[index] : nullptr;
}

// The display test passes over objects without a type record.
bool HasTypeRecord(const CMapObject& object) {
    return object.typeEntry != nullptr;
}

std::uint32_t MapObjectKind(const CMapObject& object) {
    return object.GetTypeId();
}

// Calls visit(x, z, cell index) for the cells of the inclusive rectangle, x outer, while it answers true.
// Cells past the grid's cell count hold nothing, so the walk ends where no further cell can hold anything.
template <typename Visit>
void WalkCellRect(const CMapObjectTable& table, const std::uint16_t rect[4], Visit&& visit) {
    // A cell's index is x + (z << shift): with fineShift 4, x 3 and z 2 give 3 + 32 = 35. The
    // shift is capped at 32 and done in 64 bits so that a large fineShift stays defined. The index
    // grows with z, so the first one past the grid ends the column.
    const std::uint32_t shift = table.fineShift < 32 ? table.fineShift : 32;
    for (std::uint32_t x = rect[0]; x <= rect[2] && x < table.fineCellCount; ++x) {
        for (std::uint32_t z = rect[1]; z <= rect[3]; ++z) {
            const std::uint64_t index = x + (std::uint64_t{z} << shift);
            if (index >= table.fineCellCount) break;
            // False from visit ends the whole walk, not just this column.
            if (!visit(x, z, static_cast<std::uint32_t>(index))) return;
        }
    }
}

}  // namespace

// ---- gates ----

int CGateState::Init(const std::uint8_t* /*entry*/) {
    gate = Param(1);
    wanted = Param(2);
    recheck = Param(3);
    return 1;
}

// The gate's link is the side it faces from the navigation cell holding its first 500-unit cell.
int CGateState::Evaluate() {
    const CBattleRoster* roster = GetBattleRoster();
    const CAreaGate* record = roster != nullptr ? roster->GetGate(gate) : nullptr;
    const CStageManager* stage = GetStageManager();
    if (record == nullptr || stage == nullptr || stage->linkTable == nullptr) return 0;
    // Integer division turns cells into navigation cells: cellX 10 to 14 all give 2.
    const std::int32_t state = stage->linkTable->GetLinkGateState(
        static_cast<std::int32_t>(record->cellX[0] / kCellsPerNavigationCell),
        static_cast<std::int32_t>(record->cellZ[0] / kCellsPerNavigationCell),
        static_cast<std::int32_t>(record->direction));
    // wanted 0 asks for closed and 1 for open; other values match no state. A mismatch leaves
    // result untouched, so a condition once met is not withdrawn here.
    if ((wanted == 0 && state == CStageLinkTable::kGateClosed) || (wanted == 1 && state == CStageLinkTable::kGateOpen)) {
        result = kMet;
        return 1;
    }
    return 0;
}

int CGateState::WantsRecheck() const {
    return recheck;
}

// ---- map objects in a cell rectangle ----

int CMapObjectsStateInRect::Init(const std::uint8_t* /*entry*/) {
    // The rectangle is stored as first x, first z, last x, last z, the order WalkCellRect reads.
    for (std::uint32_t i = 0; i < 4; ++i) rect[i] = Param(i + 1);
    kind = Param(5);
    state = Param(6);
    all = Param(7);
    recheck = Param(8);
    return 1;
}

// The cell's own list stops at the first object that decides (any match, or a miss when all are asked
// for); its spanning list decides at once.
int CMapObjectsStateInRect::Evaluate() {
    const CMapObjectTable* table = StageMapObjects();
    if (table == nullptr) return 1;
    // found holds the answer for the object of this kind tested last, not a sum over all of them.
    // It starts false, so a rectangle without such an object leaves result as it was.
    bool found = false;
    bool decided = false;
    WalkCellRect(*table, rect, [&](std::uint32_t x, std::uint32_t z, std::uint32_t index) {
        bool stop = false;
        const CMapObjectTable::SCellObjects cell =
            table->GetCellObjects(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(z));
        for (const std::uint16_t* id = cell.first; id != nullptr && id != cell.end; ++id) {
            const CMapObject* object = ObjectAt(*table, *id);
            if (object == nullptr || MapObjectKind(*object) != kind) continue;
            found = object->GetGateStateChecked() == state;
            // Only all 0 and 1 can end the list early, on a match and on a miss respectively; with
            // a larger value the list runs to its end.
            if ((all == 0 && found) || (all == 1 && !found)) {
                stop = true;
                break;
            }
        }
        for (const MapObjectDynamicNode* node = table->fineDynamicHeads != nullptr ? table->fineDynamicHeads[index]
                                                                                 : nullptr;
             node != nullptr; node = node->next) {
            const CMapObject* object = ObjectAt(*table, node->objectIndex);
            if (object != nullptr && MapObjectKind(*object) == kind) {
                found = object->GetGateStateChecked() == state;
                // True on a match for all 0 and on a miss for all 1. The all <= 1 part is needed
                // because all == 0 is false for larger values too, so a miss would otherwise
                // decide for them as it does for 1.
                if (found == (all == 0) && all <= 1) {
                    decided = true;
                    return false;
                }
            }
            if (stop) return false;
        }
        return !stop;
    });
    // A spanning object decides at once: a match when some is asked for, a miss (result kept) when all are.
    if (decided) {
        if (all == 0) result = kMet;
        return 1;
    }
    if (found) result = kMet;
    return 1;
}

int CMapObjectsStateInRect::WantsRecheck() const {
    return recheck;
}

int CMapObjectsDisplayInRect::Init(const std::uint8_t* /*entry*/) {
    for (std::uint32_t i = 0; i < 4; ++i) rect[i] = Param(i + 1);
    display = Param(5);
    all = Param(6);
    recheck = Param(7);
    filter = Param(8);
    kind = Param(9);
    return 1;
}

// An object spanning several cells of the rectangle is tested once.
int CMapObjectsDisplayInRect::Evaluate() {
    const CMapObjectTable* table = StageMapObjects();
    if (table == nullptr) {
        result = kNotMet;
        return 0;
    }
    // Reversed x ends count as met before the marks are touched. Reversed z ends reach the same
    // answer through the walk, which then visits no cell.
    if (rect[0] > rect[2]) {
        result = kMet;
        return 1;
    }
    // The marks are scratch bytes held by the table, so they are cleared on each pass before use.
    // Without them, or for ids from objectCount up, an object is tested once per cell that lists
    // it, which costs time but does not change the answer.
    std::uint8_t* visited = table->gateVisited;
    const std::uint32_t marks = table->objectCount;
    for (std::uint32_t i = 0; visited != nullptr && i < marks; ++i) visited[i] = 0;
    // ok starts true, so a rectangle with nothing to test is met. With all 0, a miss lowers it and
    // a later match raises it again and stops: miss, miss, match ends true. With all 1 the first
    // miss stops; larger values give the same answer as 1 but test on to the end.
    bool ok = true;
    WalkCellRect(*table, rect, [&](std::uint32_t x, std::uint32_t z, std::uint32_t /*index*/) {
        const CMapObjectTable::SCellObjects cell =
            table->GetCellObjects(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(z));
        for (const std::uint16_t* id = cell.first; id != nullptr && id != cell.end; ++id) {
            const CMapObject* object = ObjectAt(*table, *id);
            if (object == nullptr || !HasTypeRecord(*object)) continue;
            // Only filter 1 narrows the test to kind; other values let all kinds through.
            if (filter == 1 && MapObjectKind(*object) != kind) continue;
            if (visited != nullptr && *id < marks) {
                if (visited[*id] != 0) continue;
                visited[*id] = 1;
            }
            if (object->GetDisplayState() == static_cast<std::int32_t>(display)) {
                if (all == 0) {
                    ok = true;
                    return false;
                }
            } else {
                ok = false;
                if (all == 1) return false;
            }
        }
        return true;
    });
    result = ok ? kMet : kNotMet;
    return ok ? 1 : 0;
}

int CMapObjectsDisplayInRect::WantsRecheck() const {
    return recheck;
}

// ---- areas ----

int CAreaCondition::WantsRecheck() const {
    return recheck;
}

void CAreaCondition::InitKeyed(bool byteKey) {
    // A byte key drops the high byte of parameter 1: 0x0112 becomes 0x12. Types whose later
    // parameters mean something else, such as CTeamAreaCount and CAreaHealthPercent, fill the
    // fields themselves.
    key = byteKey ? static_cast<std::uint16_t>(Param(1) & 0xFF) : Param(1);
    value = Param(2);
    expected = Param(3);
    recheck = Param(4);
}

CBattleArea* CAreaCondition::FindKeyedArea() const {
    const CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr || key == CBattleRoster::kNoArea) return nullptr;
    // The key is not an index into the area table: it is first resolved together with the
    // condition's own group index.
    return roster->GetArea(FindGridNeighbourIndex(groupIndex, key));
}

int CAreaOwner::Init(const std::uint8_t* /*entry*/) {
    InitKeyed(true);
    return 1;
}

int CAreaOwner::Evaluate() {
    const CBattleArea* area = FindKeyedArea();
    if (area == nullptr) return 1;
    const bool owns = area->owner == static_cast<std::int32_t>(value);
    // Only expected 1 asks for ownership; other values ask for its absence.
    result = (expected == 1 ? owns : !owns) ? kMet : kNotMet;
    return 1;
}

int CTeamAreaCount::Init(const std::uint8_t* /*entry*/) {
    team = Param(1);
    count = static_cast<std::uint16_t>(Param(2) & 0xFF);
    op = Param(3);
    expected = Param(4);
    recheck = Param(5);
    return 1;
}

int CTeamAreaCount::Evaluate() {
    const CBattleRoster* roster = GetBattleRoster();
    // Without a roster the count stays 0 and is still compared, so the condition can be met even
    // then.
    std::uint8_t n = 0;
    for (std::int32_t i = 0; roster != nullptr && i < roster->areaTable.count; ++i) {
        const CBattleArea* area = roster->GetArea(static_cast<std::uint32_t>(i));
        if (area != nullptr && (area->flags & CBattleArea::kReleased) == 0 &&
            area->owner == static_cast<std::int32_t>(team))
            ++n;
    }
    result = MatchesExpected(CompareS8(n, count, op) != 0, expected) ? kMet : kNotMet;
    return 1;
}

int CAreaActive::Init(const std::uint8_t* /*entry*/) {
    InitKeyed(true);
    return 1;
}

int CAreaActive::Evaluate() {
    const CBattleArea* area = FindKeyedArea();
    if (area == nullptr) return 0;
    const bool active = (area->flags & CBattleArea::kReleased) == 0;
    // Here value picks the wanted side, 1 for active and anything else for released; expected is
    // read by InitKeyed but not consulted.
    result = (value == 1 ? active : !active) ? kMet : kNotMet;
    return 1;
}

// Parameter 4 is stored by InitKeyed but has no effect for this type.
int CAreaActive::WantsRecheck() const {
    return 0;
}

int CAreaCaptainStatus::Init(const std::uint8_t* /*entry*/) {
    InitKeyed(true);
    return 1;
}

int CAreaCaptainStatus::Evaluate() {
    const CBattleArea* area = FindKeyedArea();
    // No captain means not met even when expected is 0: the inverted test needs a captain who
    // lacks the status.
    if (area == nullptr || area->captain == nullptr) {
        result = kNotMet;
        return 1;
    }
    const bool status = TestOfficerStatusKind(value, area->captain) != 0;
    result = (expected != 0 ? status : !status) ? kMet : kNotMet;
    return 1;
}

int CAreaKind::Init(const std::uint8_t* /*entry*/) {
    InitKeyed(true);
    return 1;
}

int CAreaKind::Evaluate() {
    const CBattleArea* area = FindKeyedArea();
    // A missing area counts as another kind, so with expected 0 the condition is met.
    const bool same = area != nullptr && area->kind == value;
    result = (expected != 0 ? same : !same) ? kMet : kNotMet;
    return 1;
}

int CAreaFlagBit::Evaluate() {
    const CBattleArea* area = FindKeyedArea();
    // The remainder keeps the shift below 32: value 35 tests bit 3, mask 8. Unlike in CAreaKind, a
    // missing area is not met whatever expected says.
    const bool holds = area != nullptr && MatchesExpected((FlagWord(*area) & (1u << (value % 32))) != 0, expected);
    result = holds ? kMet : kNotMet;
    return 1;
}

int CAreaFirstFlagBit::Init(const std::uint8_t* /*entry*/) {
    InitKeyed(true);
    return 1;
}

std::uint32_t CAreaFirstFlagBit::FlagWord(const CBattleArea& area) const {
    return area.flags;
}

int CAreaSecondFlagBit::Init(const std::uint8_t* /*entry*/) {
    InitKeyed(true);
    return 1;
}

std::uint32_t CAreaSecondFlagBit::FlagWord(const CBattleArea& area) const {
    return area.flags2;
}

int CAreaSecondFlagBitWide::Init(const std::uint8_t* /*entry*/) {
    // Takes all 16 bits of parameter 1 as the key, so keys above 255 can be named.
    InitKeyed(false);
    return 1;
}

int CAreaStatus::Init(const std::uint8_t* /*entry*/) {
    InitKeyed(false);
    return 1;
}

int CAreaStatus::Evaluate() {
    const CBattleArea* area = FindKeyedArea();
    if (area == nullptr) {
        result = kNotMet;
        return 0;
    }
    const bool inactive = (area->flags & CBattleArea::kReleased) != 0;
    const bool marked = (area->flags & CBattleArea::kCapturePending) != 0;
    bool met = false;
    // value 0 asks for an active area, 1 for a released one and 2 for a pending capture; expected
    // other than 1 inverts each. So value 2 with expected 0 is met while kCapturePending is clear.
    // A value above 2 is not met either way.
    if (expected == 1) {
        met = (value == 0 && !inactive) || (value == 1 && inactive) || (value == 2 && marked);
    } else {
        met = (value == 0 && inactive) || (value == 1 && !inactive) || (value == 2 && !marked);
    }
    result = met ? kMet : kNotMet;
    return met ? 1 : 0;
}

int CAreaHealthPercent::Init(const std::uint8_t* /*entry*/) {
    key = Param(1);
    value = Param(2);
    op = Param(3);
    recheck = Param(4);
    return 1;
}

int CAreaHealthPercent::Evaluate() {
    const CBattleArea* area = FindKeyedArea();
    if (area == nullptr) return 0;
    if (op > kCompareGreater) {
        result = kNotMet;
        return 1;
    }
    // An area without maximum health has nothing left to lose: 0 %.
    const std::int32_t percent = area->maxHealth != 0 ? area->health * 100 / area->maxHealth : 0;
    // Multiplying before dividing keeps the percentage from collapsing to 0, and the division
    // drops the remainder: 199 of 1000 gives 19.
    result = CompareU16(static_cast<std::uint32_t>(percent), value, op) != 0 ? kMet : kNotMet;
    return 1;
}

// ---- keyed map objects ----

int CKeyedMapObjectCondition::Init(const std::uint8_t* /*entry*/) {
    key = static_cast<std::uint16_t>(Param(1) & 0xFF);
    wanted = Param(2);
    sense = Param(3);
    recheck = Param(4);
    return 1;
}

int CKeyedMapObjectCondition::Evaluate() {
    const CMapObject* object = FindObjectByStageKey(key);
    // An unknown key counts as a different state, so the condition is then met with sense 0 and
    // not met with any other sense.
    const bool same = object != nullptr && ObjectState(*object) == static_cast<std::int32_t>(wanted);
    result = (sense != 0 ? same : !same) ? kMet : kNotMet;
    return 1;
}

int CKeyedMapObjectCondition::WantsRecheck() const {
    return recheck;
}

std::int32_t CMapObjectDisplayState::ObjectState(const CMapObject& object) const {
    return object.GetDisplayState();
}

std::int32_t CMapObjectGateState::ObjectState(const CMapObject& object) const {
    return object.GetGateStateChecked();
}

int CMapObjectValue::Init(const std::uint8_t* /*entry*/) {
    key = Param(1);
    value = Param(2);
    op = Param(3);
    recheck = Param(4);
    return 1;
}

int CMapObjectValue::Evaluate() {
    const CMapObject* object = FindObjectByStageKey(key);
    // Unlike in CKeyedMapObjectCondition, a missing object keeps the earlier result.
    if (object == nullptr) return 0;
    result = CompareU16(object->instance->savedValue, value, op) != 0 ? kMet : kNotMet;
    return 1;
}

int CMapObjectValue::WantsRecheck() const {
    return recheck;
}
