// The mission-event actions on the stage's gates, map objects and effect and countdown slots.
#include "game/event/event_action_gate.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "game/battle/battle_hud_service.h"
#include "game/battle/battle_mission.h"
#include "game/event/event_action_local.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_roster.h"
#include "game/stage/map_object.h"
#include "game/stage/map_object_table.h"
#include "game/stage/stage_area_data.h"
#include "game/stage/stage_manager.h"

using namespace event_action;

namespace {

// A link block is 5 cells long on each axis: dividing a cell by 5 gives its block, and 5 * block
// is the block's first cell. Cell 13 lies in block 2, which starts at cell 10.
constexpr std::uint32_t kCellsPerBlock = 5;
constexpr std::uint8_t kCellMark = 1;
// Gate states: 0 opening, 1 closing, 2 open, 3 closed.
constexpr std::uint32_t kLastGateState = 3;
constexpr std::uint32_t kOpening = 0;
constexpr std::uint32_t kClosing = 1;
// The cell a gate's alert blinks, from its block (5 bx, 5 bz) by side: the middle of that side.
constexpr std::int32_t kSideCell[4][2] = {{4, 2}, {2, 0}, {0, 2}, {2, 4}};

// Null both without a stage and for a stage that has no object table, so callers need a single
// test.
CMapObjectTable* StageMapObjects() {
    const CStageManager* stage = GetStageManager();
    return stage != nullptr ? stage->mapObjects : nullptr;
}

// The index must be below both counts before the array is read, and the slot itself may still be
// null. The array pointer is not tested here; WalkMapObjectsInRect does that before its first
// lookup.
CMapObject* ObjectByIndex(const CMapObjectTable& table, std::uint32_t k) {
    return k < table.objectCount && k < table.instanceCount ? table.objectsByIndex[k] : nullptr;
}

// Up to CStageManager::kMaxObjectsPerKey objects of the key get the operation; nothing without a stage.
template <typename Operation>
void ForEachKeyedObject(std::uint32_t key, Operation&& operate) {
    const CStageManager* stage = GetStageManager();
    if (stage == nullptr) return;
    CMapObject* found[CStageManager::kMaxObjectsPerKey];
    const std::int32_t count = stage->FindObjectsByKey(key, found);
    // Bounded by the returned count and by the array size, so a larger count cannot read past
    // found. The array starts uninitialised, so entries at or beyond the count must not be read.
    for (std::int32_t i = 0; i < count && i < static_cast<std::int32_t>(CStageManager::kMaxObjectsPerKey); ++i) {
        if (found[i] != nullptr) operate(*found[i]);
    }
}

}  // namespace

// ---- gates ----

void SetGateFromAction(std::uint32_t gateIndex, std::uint32_t requested, std::uint32_t alert) {
    const CBattleRoster* roster = GetBattleRoster();
    const CAreaGate* gate = roster != nullptr ? roster->GetGate(gateIndex) : nullptr;
    CMapObjectTable* table = StageMapObjects();
    if (gate == nullptr || table == nullptr) return;
    // Anything outside 1 to 3 falls back to opening: a request of 7 becomes 0.
    std::uint32_t state = requested >= 1 && requested <= kLastGateState ? requested : kOpening;
    CBattleMission* mission = GetBattleMission();
    // Runs after the fallback above, so an out-of-range request also ends as open (7 to 0 to 2) in
    // mission state 0. Requests 2 and 3 pass unchanged, and without a mission the state is left as
    // it is.
    if (mission != nullptr && mission->state == 0) {
        if (state == kClosing) state = CMapObject::kGateClosed;
        if (state == kOpening) state = CMapObject::kGateOpen;
    }
    // The gate is addressed by block and side, not by cell: a first cell of (13, 17) gives block
    // (2, 3).
    const std::int32_t blockX = gate->cellX[0] / kCellsPerBlock;
    const std::int32_t blockZ = gate->cellZ[0] / kCellsPerBlock;
    const auto side = static_cast<std::int32_t>(gate->direction);
    float position[4] = {};
    table->SetGateState(blockX, blockZ, side, static_cast<std::int32_t>(state), position);
    if (alert == 1) AlertGateCell(blockX, blockZ, side);
}

// The side is tested first because it indexes kSideCell below.
void AlertGateCell(std::int32_t blockX, std::int32_t blockZ, std::int32_t side) {
    if (side < 0 || side > 3) return;
    IBattleHudService* hud = GetBattleHudService();
    std::int32_t cellX = 0;
    std::int32_t cellZ = 0;
    // The computed cell is used when there is no HUD or when it finds no marker. Block (2, 3) with
    // side 0 gives (5 * 2 + 4, 5 * 3 + 2) = (14, 17); side 3 gives (12, 19).
    if (hud == nullptr || hud->FindGateMarkerCell(blockX, blockZ, side, &cellX, &cellZ) == 0) {
        cellX = static_cast<std::int32_t>(kCellsPerBlock) * blockX + kSideCell[side][0];
        cellZ = static_cast<std::int32_t>(kCellsPerBlock) * blockZ + kSideCell[side][1];
    }
    // Both of the map's blinks here are the brief one with an alert.
    if (hud != nullptr) hud->BlinkMapCell(cellX, cellZ, 0);
    // The mark does not depend on the HUD: without one the fallback cell is still pushed. Each
    // coordinate is narrowed to a byte for the mark.
    if (CBattleMission* mission = GetBattleMission())
        mission->PushMessageMark(kCellMark, static_cast<std::uint8_t>(cellX), static_cast<std::uint8_t>(cellZ), 0);
}

int SetGateState::Init(const std::uint8_t* /*entry*/) {
    gate = GetParam(1);
    state = GetParam(2);
    alert = GetParam(3);
    unused[0] = GetParam(4);
    unused[1] = GetParam(5);
    return 1;
}

int SetGateState::Execute(std::uint8_t /*mask*/) {
    SetGateFromAction(gate, state, alert);
    return 1;
}

// ---- the cell rectangle walk ----

std::uint32_t WalkMapObjectsInRect(CMapObjectTable& table, std::uint32_t x0, std::uint32_t z0, std::uint32_t x1,
                                   std::uint32_t z1, IMapObjectRectVisitor& visitor) {
    // The marks live in the table, one byte per object index, and not in this call. A Visit that
    // started another walk on the same table would wipe them, and objects already visited could be
    // visited again.
    std::uint8_t* visited = table.gateVisited;
    if (table.objectsByIndex == nullptr || visited == nullptr) return 0;
    std::memset(visited, 0, std::max<std::uint32_t>(table.objectCount, 1));
    std::uint32_t count = 0;
    // ObjectByIndex comes first because it proves k is below objectCount, and so inside the
    // cleared bytes. An object listed in several cells is visited at the first one; one that fails
    // Passes stays unmarked and is asked again at its next listing.
    auto offer = [&](std::uint32_t k) {
        CMapObject* object = ObjectByIndex(table, k);
        if (object == nullptr || visited[k] != 0 || !visitor.Passes(*object)) return;
        visited[k] = 1;
        visitor.Visit(*object);
        ++count;
    };
    // On a grid 40 cells wide, an x1 of 65535 becomes 39. The test for an empty grid keeps the
    // unsigned size - 1 from wrapping. The clipped ends also apply to the overlap test for the
    // overflow list below.
    if (table.gridWidth > 0 && table.gridHeight > 0) {
        x1 = std::min(x1, table.gridWidth - 1);
        z1 = std::min(z1, table.gridHeight - 1);
    }
    for (std::uint32_t x = x0; x <= x1 && x < table.gridWidth; ++x) {
        for (std::uint32_t z = z0; z <= z1 && z < table.gridHeight; ++z) {
            const CMapObjectTable::SCellObjects cell =
                table.GetCellObjects(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(z));
            for (const std::uint16_t* id = cell.first; id != nullptr && id != cell.end; ++id) offer(*id);
        }
    }
    // These objects are found by overlap, since no cell lists them. The bounds are min x, min z,
    // max x, max z, inclusive: (3, 4) to (8, 6) meets x 7 to 9, z 0 to 5, because 3 <= 9, 4 <= 5,
    // 8 >= 7 and 6 >= 0. The 64-bit casts keep a negative bound negative beside the unsigned ends.
    for (const MapObjectDynamicNode* node = table.dynamicOverflowHead; node != nullptr; node = node->next) {
        const CMapObject* object = ObjectByIndex(table, node->objectIndex);
        if (object == nullptr) continue;
        std::int32_t bounds[4];
        object->GetCellBounds(bounds);
        if (bounds[0] <= static_cast<std::int64_t>(x1) && bounds[1] <= static_cast<std::int64_t>(z1) &&
            bounds[2] >= static_cast<std::int64_t>(x0) && bounds[3] >= static_cast<std::int64_t>(z0))
            offer(node->objectIndex);
    }
    return count;
}

// The order is x0, z0, x1, z1, as WalkMapObjectsInRect takes them. Derived Init methods therefore
// read their own values from parameter 5 on.
void CMapObjectRectAction::ReadRect() {
    for (std::uint32_t i = 0; i < 4; ++i) rect[i] = GetParam(i + 1);
}

int CMapObjectRectAction::Execute(std::uint8_t mask) {
    return DelayedExecute(mask, delay);
}

// Returns 0 while time remains and 1 when finished. With 0.5 s left and steps of 0.25, the first
// call waits and the second reaches 0 and acts. The action passes itself as visitor, so the
// derived Passes and Visit choose and change the objects; without a stage it still finishes.
int CMapObjectRectAction::Tick(float step) {
    delayLeft -= step;
    if (delayLeft > 0.0f) return 0;
    if (CMapObjectTable* table = StageMapObjects()) WalkMapObjectsInRect(*table, rect[0], rect[1], rect[2], rect[3], *this);
    return 1;
}

int CommandMapObjectsInRect::Init(const std::uint8_t* /*entry*/) {
    ReadRect();
    objectType = GetParam(5);
    command = GetParam(6);
    subtype = GetParam(7);
    // The parameter counts frames at 60 per second, so 90 becomes 1.5 s.
    delay = Seconds(GetParam(8));
    return 1;
}

bool CommandMapObjectsInRect::Passes(const CMapObject& object) const {
    return object.type == objectType && object.kind == subtype;
}

void CommandMapObjectsInRect::Visit(CMapObject& object) {
    object.OnEventCommand(command);
}

int SwitchMapObjectsInRect::Init(const std::uint8_t* /*entry*/) {
    ReadRect();
    on = GetParam(5);
    delay = Seconds(GetParam(6));
    return 1;
}

bool SwitchMapObjectsInRect::Passes(const CMapObject& /*object*/) const {
    return true;
}

void SwitchMapObjectsInRect::Visit(CMapObject& object) {
    // Any value other than 1 switches the object off.
    object.SetEnabled(on == 1);
}

// The display state comes before the delay and the type comes last; the by-type variant below
// reads the type first, so the two parameter layouts are not interchangeable.
int SetMapObjectsDisplayInRect::Init(const std::uint8_t* /*entry*/) {
    ReadRect();
    display = GetParam(5);
    delay = Seconds(GetParam(6));
    filter = GetParam(7);
    objectType = GetParam(8);
    return 1;
}

bool SetMapObjectsDisplayInRect::Passes(const CMapObject& object) const {
    // The type matters only when the filter is exactly 1; with any other value every object
    // offered passes.
    return filter != 1 || object.type == objectType;
}

void SetMapObjectsDisplayInRect::Visit(CMapObject& object) {
    object.SetDisplayState(display);
}

int SetMapObjectsDisplayInRectByType::Init(const std::uint8_t* /*entry*/) {
    ReadRect();
    objectType = GetParam(5);
    display = GetParam(6);
    delay = Seconds(GetParam(7));
    return 1;
}

bool SetMapObjectsDisplayInRectByType::Passes(const CMapObject& object) const {
    return object.type == objectType;
}

void SetMapObjectsDisplayInRectByType::Visit(CMapObject& object) {
    object.SetDisplayState(display);
}

// ---- keyed map objects ----

int SetMapObjectsDisplayByKey::Init(const std::uint8_t* /*entry*/) {
    // Just the low byte is kept, so 0x0105 selects key 5. CommandMapObjectsByKey keeps the full 16
    // bits and would look for 0x0105.
    key = static_cast<std::uint8_t>(GetParam(1));
    display = GetParam(2);
    delay = Seconds(GetParam(3));
    return 1;
}

int SetMapObjectsDisplayByKey::Execute(std::uint8_t mask) {
    return DelayedExecute(mask, delay);
}

int SetMapObjectsDisplayByKey::Tick(float step) {
    delayLeft -= step;
    if (delayLeft > 0.0f) return 0;
    // The key is looked up when the delay ends, not in Init, so the objects affected are those the
    // stage finds at that moment.
    ForEachKeyedObject(key, [this](CMapObject& object) { object.SetDisplayState(display); });
    return 1;
}

int CommandMapObjectsByKey::Init(const std::uint8_t* /*entry*/) {
    key = GetParam(1);
    command = GetParam(2);
    delay = Seconds(GetParam(3));
    return 1;
}

int CommandMapObjectsByKey::Execute(std::uint8_t mask) {
    return DelayedExecute(mask, delay);
}

int CommandMapObjectsByKey::Tick(float step) {
    delayLeft -= step;
    if (delayLeft > 0.0f) return 0;
    ForEachKeyedObject(key, [this](CMapObject& object) { object.OnEventCommand(command); });
    return 1;
}

// ---- the stage's effect and countdown slots ----

int StartStageCountdown::Init(const std::uint8_t* /*entry*/) {
    mode = GetParam(1);
    // The casts make the values signed: a parameter of 0xFFFF is read as -1.
    slot = static_cast<std::int16_t>(GetParam(2));
    limit = static_cast<std::int16_t>(GetParam(3));
    value = static_cast<std::int16_t>(GetParam(4));
    return 1;
}

int StartStageCountdown::Execute(std::uint8_t /*mask*/) {
    const CStageManager* stage = GetStageManager();
    // A mode other than 0 does nothing, and the action still reports itself finished.
    if (mode != 0 || stage == nullptr || stage->areaData == nullptr) return 1;
    stage->areaData->StartCountdown(static_cast<float>(value), slot, limit);
    return 1;
}

int SetStageEffectSlot::Init(const std::uint8_t* /*entry*/) {
    kind = static_cast<std::uint8_t>(GetParam(1));
    set = GetParam(2);
    for (std::uint32_t i = 0; i < 3; ++i) keys[i] = GetParam(3 + i);
    value = GetParam(6);
    return 1;
}

int SetStageEffectSlot::Execute(std::uint8_t /*mask*/) {
    const CStageManager* stage = GetStageManager();
    CStageAreaData* areaData = stage != nullptr ? stage->areaData : nullptr;
    if (areaData == nullptr) return 1;
    if (set == 1) {
        // The substitution is made at run time, so the field keeps the entry's own 8 while the
        // slot receives 6.
        const std::int32_t stored = value == kReplacedValue ? kStoredValue : value;
        areaData->SetEffectSlot(kind, keys[0], keys[1], keys[2], stored);
    } else {
        // Clearing matches on the three keys alone; kind and value play no part.
        areaData->ClearEffectSlots(keys[0], keys[1], keys[2]);
    }
    return 1;
}
