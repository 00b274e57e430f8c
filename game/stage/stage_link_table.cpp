/*
 * Plans and follows routes across the stage's navigation grid through a fixed set of slots that
 * callers hold by handle. AcquireRoute checks the target cell, narrows the target with
 * ClampTargetToRoute, plans, and only then claims a slot; StepAlongRoute moves a position towards
 * what GetNextWaypoint returns, which drops the slot when the grid's tables are not current. A
 * long route is planned only towards the next cell, so callers acquire again for each leg. The
 * class also lists the gates on links between cells, and CanReach answers reachability without
 * taking a slot.
 */
#include "game/stage/stage_link_table.h"

#include <cmath>

#include "app/application.h"
#include "app/game_object.h"
#include "game/stage/area_grid.h"
#include "game/stage/gate_map_object.h"
#include "game/stage/map_object.h"
#include "game/stage/map_object_table.h"
#include "game/stage/navigation_grid.h"
#include "game/stage/navigation_grid_format.h"
#include "game/stage/navigation_grid_local.h"
#include "game/stage/stage_manager.h"
#include "game/stage/sweep_query.h"

using namespace navigation;

namespace {

constexpr float kArrivedSquared = 10000.0f;         // within 100 units
constexpr float kSameTargetSquared = 250000.0f;     // within 500 units
constexpr float kStepEpsilon = 1.1920929e-5f;
constexpr float kGroundLift = 10.0f;
constexpr std::int8_t kCollisionBlocked = 1;

zuno::S_VECTOR4 OnGround(float x, float z) {
    return {x, GroundHeightAt(GetStageManager(), x, z) + kGroundLift, z, 1.0f};
}

float DistanceSquared(float ax, float az, float bx, float bz) {
    return (ax - bx) * (ax - bx) + (az - bz) * (az - bz);
}

bool SameCell(float ax, float az, float bx, float bz) {
    return CellCoordinate(ax) == CellCoordinate(bx) && CellCoordinate(az) == CellCoordinate(bz);
}

}  // namespace

CNavigationGrid* GetStageNavigationGrid() {
    const CStageManager* stage = GetStageManager();
    return stage != nullptr ? stage->navigationGrid : nullptr;
}

CStageLinkTable* CStageLinkTable::Create(zuno::IMemoryAllocator* allocator, CNavigationGrid* grid) {
    CStageLinkTable* table = NewGameObject<CStageLinkTable>(allocator);
    if (table == nullptr) return nullptr;
    table->allocator = allocator;
    table->grid = grid;
    // Reads the stage's map objects, so they have to exist by now; otherwise the gate list stays
    // empty until Reset.
    table->BuildGateList();
    return table;
}

void CStageLinkTable::Release() {
    DeleteGameObject(this, allocator);
}

// Ends every route at once. Handles given out earlier read as unused until their slot is taken
// again, and then refer to the new holder's route. Building the gate list anew can also close
// links in the grid.
void CStageLinkTable::Reset() {
    slotHighWater = 0;
    gateCount = 0;
    for (RouteSlot& slot : slots) slot = {};
    for (GateLink& gate : gates) gate = {};
    BuildGateList();
}

std::int32_t CStageLinkTable::IsSlotInUse(std::int32_t handle) const {
    if (handle < 0 || handle >= kSlotCount) return 0;
    return slots[handle].inUse;
}

// Only the flag changes; the route data and slotHighWater stay, and the next scan can find the
// slot again.
void CStageLinkTable::ReleaseSlot(std::int32_t handle) {
    if (handle >= 0 && handle < kSlotCount) slots[handle].inUse = 0;
}

std::int32_t CStageLinkTable::AcquireRoute(std::int32_t* handle, const zuno::S_VECTOR4& from,
                                           const zuno::S_VECTOR4& to, std::int32_t layer, float maxDistance) {
    // The old slot goes first, so whatever fails below leaves the caller with kNoSlot and no
    // route.
    if (IsSlotInUse(*handle) != 0) ReleaseSlot(*handle);
    *handle = kNoSlot;
    if (!IsTargetCellFree(to.x, to.z)) return kNoRoute;
    // Takes the lowest free slot, with slotHighWater bounding the scan. With slots 0 to 2 in use
    // and a high water of 3, i stops at 3, a slot not taken since the last Reset.
    std::int32_t i = 0;
    while (i < slotHighWater && slots[i].inUse != 0) ++i;
    if (i >= kSlotCount) return kNoFreeSlot;
    // A stage without a grid has no routes at all; only a grid absorbing a change is busy.
    if (grid == nullptr) return kNoRoute;
    if (!grid->AreTablesCurrent()) return kGridBusy;
    RouteSlot& slot = slots[i];
    // Keeps the target as asked for, not the clamped one, because UpdateRouteTarget and the
    // arrival tests compare against it. The slot is not claimed until inUse is set, so the returns
    // in between have nothing to release.
    slot.targetX = to.x;
    slot.targetZ = to.z;
    if (DistanceSquared(to.x, to.z, from.x, from.z) < kArrivedSquared) return kAtTarget;
    zuno::S_VECTOR4 target = to;
    if (ClampTargetToRoute(grid, from, &target, layer, maxDistance) == 0) return kNoRoute;
    if (grid->PlanRoute(&slot.route, {from, target, static_cast<std::int8_t>(layer)}) == 0) return kNoRoute;
    *handle = i;
    slot.inUse = 1;
    if (slotHighWater < i + 1) slotHighWater = i + 1;
    return kPlanned;
}

std::int32_t CStageLinkTable::AcquireRouteOnGround(std::int32_t* handle, float fromX, float fromZ, float toX,
                                                   float toZ, std::int32_t layer, float maxDistance) {
    return AcquireRoute(handle, OnGround(fromX, fromZ), OnGround(toX, toZ), layer, maxDistance);
}

// Keeps the current route while the target stays within 500 units of the one it was planned for,
// not of the last call's: a target drifting 200 units a call is kept at 200 and 400 and planned
// anew at 600. A changed layer or maxDistance alone does not replace the route.
std::int32_t CStageLinkTable::UpdateRouteTarget(std::int32_t* handle, float fromX, float fromZ, float toX, float toZ,
                                                std::int32_t layer, float maxDistance) {
    if (*handle < kNoSlot) *handle = kNoSlot;
    if (IsSlotInUse(*handle) != 0) {
        const RouteSlot& slot = slots[*handle];
        if (DistanceSquared(toX, toZ, slot.targetX, slot.targetZ) < kSameTargetSquared) return kPlanned;
        ReleaseSlot(*handle);
    }
    return AcquireRouteOnGround(handle, fromX, fromZ, toX, toZ, layer, maxDistance);
}

// Takes the current place in position and overwrites it with the waypoint, but only when it
// returns kMoving. On kAtTarget the slot stays held, so the caller has to release it or acquire
// again with the same handle.
std::int32_t CStageLinkTable::GetNextWaypoint(std::int32_t* handle, float position[2]) {
    if (IsSlotInUse(*handle) == 0) return 0;
    RouteSlot& slot = slots[*handle];
    // A stored route may no longer fit a grid whose tables are not current, so it is given up and
    // the caller has to acquire again.
    if (grid == nullptr || !grid->AreTablesCurrent()) {
        ReleaseSlot(*handle);
        *handle = kNoSlot;
        return kSlotDropped;
    }
    // The waypoint shown is the one held when the call began; an advance shows on the next call.
    const float next[2] = {slot.route.nextX, slot.route.nextZ};
    if (DistanceSquared(position[0], position[1], next[0], next[1]) < kArrivedSquared) {
        if (SubCellCoordinate(position[0]) == SubCellCoordinate(slot.targetX) &&
            SubCellCoordinate(position[1]) == SubCellCoordinate(slot.targetZ)) {
            return kAtTarget;
        }
        grid->AdvanceRoute(&slot.route);
        // A state of kNone ends the route. It counts as an arrival if it stopped in the target's
        // cell; otherwise it ended short, as a clamped route can, and kPlanned comes back with an
        // empty handle. StepAlongRoute reports that case as kNoRoute.
        if (slot.route.state == RouteState::kNone) {
            if (SameCell(slot.route.nextX, slot.route.nextZ, slot.targetX, slot.targetZ)) return kAtTarget;
            ReleaseSlot(*handle);
            *handle = kNoSlot;
            return kPlanned;
        }
    }
    position[0] = next[0];
    position[1] = next[1];
    return kMoving;
}

std::int32_t CStageLinkTable::StepAlongRoute(float speed, std::int32_t* handle, float position[2]) {
    if (IsSlotInUse(*handle) == 0) return kNoRoute;
    float w[2] = {position[0], position[1]};
    const std::int32_t result = GetNextWaypoint(handle, w);
    if (result == kPlanned || result == kSlotDropped) return kNoRoute;
    if (result == kAtTarget) return kAtTarget;
    const float vx = w[0] - position[0];
    const float vz = w[1] - position[1];
    // The length could be 0 here, so the position snaps to the waypoint instead of dividing by it.
    if (std::fabs(vx) < kStepEpsilon && std::fabs(vz) < kStepEpsilon) {
        position[0] = w[0];
        position[1] = w[1];
        return kMoving;
    }
    const float length = Length(vx, vz);
    // speed is the distance covered in this call. From (0, 0) to (300, 400) the length is 500, so
    // a speed of 100 moves by (60, 80); a speed of 600 stops on the waypoint and the rest is not
    // carried over.
    if (speed <= length) {
        position[0] += vx / length * speed;
        position[1] += vz / length * speed;
    } else {
        position[0] = w[0];
        position[1] = w[1];
    }
    return kMoving;
}

// Collects at most one gate per link by scanning the map cells the link covers, for sides 0 and 1
// of each navigation cell. The list cannot outgrow kGateCount, since the column loop tests it
// before each map cell and a map cell adds one gate at most.
void CStageLinkTable::BuildGateList() {
    constexpr std::int32_t kSidesListed = 2;
    gateCount = 0;
    const CStageManager* stage = GetStageManager();
    const CMapObjectTable* table = stage != nullptr ? stage->mapObjects : nullptr;
    if (grid == nullptr || table == nullptr) return;
    for (std::int32_t x = grid->originX; x < grid->originX + grid->width; ++x) {
        for (std::int32_t z = grid->originZ; z < grid->originZ + grid->height; ++z) {
            for (std::int32_t side = 0; side < kSidesListed; ++side) {
                std::int32_t rect[4];
                if (GetLinkCellRect(x, z, side, rect) == 0) continue;
                // A gate lies across its link: its facing is the link's direction or the opposite one.
                const std::int32_t direction = 2 * side;
                bool found = false;
                // rect is half open: columns run from rect[0] to before rect[2], rows from rect[1]
                // to before rect[3].
                for (std::int32_t row = rect[1]; row < rect[3] && !found; ++row) {
                    for (std::int32_t column = rect[0]; column < rect[2] && !found && gateCount < kGateCount;
                         ++column) {
                        const CMapObjectTable::SCellObjects cell =
                            table->GetCellObjects(static_cast<std::uint16_t>(column), static_cast<std::uint16_t>(row));
                        for (const std::uint16_t* at = cell.first; at != cell.end && !found; ++at) {
                            if (*at >= table->objectCount) continue;
                            CMapObject* object = table->objects[*at];
                            // Side 1 gives direction 2, so facings 2 and (2 + 4) % 8 = 6 pass.
                            if (object->type != CMapObject::kGateType ||
                                (object->facing != direction && object->facing != (direction + 4) % 8))
                                continue;
                            // A gate with the behaviour flag is listed only if its cell has a
                            // neighbour across the link, and a link marked as a gate link is then
                            // closed in the grid. A gate without the flag is listed and leaves the
                            // grid alone.
                            if ((object->objectFlags & CMapObject::kGateBehaviourFlag) != 0) {
                                NavCell* own = grid->GetCellAt(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(z));
                                if (own == nullptr || grid->GetNeighbourCell(own, direction + 1) == nullptr) {
                                    column = rect[2];
                                    break;
                                }
                                if ((own->linkFlags[direction] & SNavLinkFlags::kGate) != 0)
                                    grid->SetGateLinkOpen(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(z),
                                                          static_cast<std::uint32_t>(side), 0);
                            }
                            GateLink& entry = gates[gateCount++];
                            entry.gate = object;
                            for (int k = 0; k < 4; ++k) entry.rect[k] = rect[k];
                            found = true;
                        }
                    }
                }
            }
        }
    }
}

std::int32_t CStageLinkTable::GetLinkGateState(std::int32_t x, std::int32_t z, std::int32_t side) const {
    constexpr std::uint8_t kLockVariant = 4;
    std::int32_t rect[4] = {};
    if (GetLinkCellRect(x, z, side, rect) == 0 || gateCount == 0) return kNoGate;
    for (std::int32_t i = 0; i < gateCount && i < kGateCount; ++i) {
        const GateLink& entry = gates[i];
        if (entry.gate == nullptr || entry.rect[0] != rect[0] || entry.rect[1] != rect[1] ||
            entry.rect[2] != rect[2] || entry.rect[3] != rect[3]) {
            continue;
        }
        const auto* lock = dynamic_cast<const CLockGateMapObject*>(entry.gate);
        // A lock word of 1 closes the gate whatever its state says, so this comes before the
        // switch.
        if (entry.gate->kind == kLockVariant && lock != nullptr && lock->GetLockWord() == 1) return kGateClosed;
        switch (entry.gate->GetGateState()) {
            case 0:
            case 2:
                return kGateOpen;
            case 1:
            case 3:
                return kGateClosed;
            // Another state settles nothing, so the search goes on to further entries for the same
            // link.
            default:
                break;
        }
    }
    return kNoGate;
}

// Returns 1 when the target can be routed to; on 0 the target is left as it was. A near target is
// kept, while a far one is replaced by a sub-node of the next cell on the way, picked at random
// among several, so repeated calls can differ.
std::int32_t ClampTargetToRoute(const CNavigationGrid* grid, const zuno::S_VECTOR4& from, zuno::S_VECTOR4* to,
                                std::int32_t layer, float maxDistance) {
    if (SameCell(from.x, from.z, to->x, to->z)) return 1;
    if (grid == nullptr) return 0;
    const NavCell* start = grid->GetCellAt(static_cast<std::uint32_t>(CellCoordinate(from.x)),
                                           static_cast<std::uint32_t>(CellCoordinate(from.z)));
    const NavCell* target = grid->GetCellAt(static_cast<std::uint32_t>(CellCoordinate(to->x)),
                                            static_cast<std::uint32_t>(CellCoordinate(to->z)));
    const RouteEntry* entry = grid->GetRouteEntry({static_cast<std::int8_t>(layer), 0, 0, 0, 0, start, target});
    constexpr float kCellUnits = 2500.0f;
    // A negative maxDistance means no limit. A cost of 8 counts as 8 / 2 x 2500 = 10000 units, so
    // a limit of 9000 refuses it and one of 10000 lets it pass.
    if (maxDistance >= 0.0f && static_cast<float>(entry->cost / 2) * kCellUnits > maxDistance) return 0;
    if (entry->firstStepMask == 0 || !grid->AreTablesCurrent() || entry->cost >= RouteEntry::kBlockedCost) return 0;
    RouteStepCursor cursor;
    // Goes through the first steps in the entry's mask and stops at the first passable one.
    cursor.Start(grid, start, entry->firstStepMask, layer);
    while (cursor.direction < RouteStepCursor::kEnd && !cursor.IsPassable()) cursor.Next();
    const NavCell* next = grid->GetNeighbourCell(start, cursor.direction);
    if (next == nullptr) return 0;
    if (next == target || entry->cost <= 3) return 1;
    if (next->subNodeCount == 0) return 0;
    const std::int32_t pick = next->subNodeCount == 1 ? 0 : RandomBelow(next->subNodeCount);
    const NavSubNode& node = grid->subNodes[next->firstSubNode + static_cast<std::uint32_t>(pick)];
    *to = OnGround(node.x * 100.0f, node.z * 100.0f);
    return 1;
}

bool IsTargetCellFree(float x, float z) {
    const CAreaGrid* grid = GetStageAreaGrid();
    if (grid == nullptr) return true;
    const std::int32_t column = SubCellCoordinate(x);
    const std::int32_t row = SubCellCoordinate(z);
    // The bounds are inclusive: a cell just past the grid passes them, and its collision kind blocks it.
    if (column < 0 || row < 0 || column > grid->width || row > grid->height) return false;
    return grid->GetCollisionKindAtCell(column, row) != kCollisionBlocked;
}

// Makes the same checks as AcquireRoute with layer 0 and a throwaway route, so no slot is used.
// The arrival test comes after the clamping here and so measures to the clamped target.
std::int32_t CanReach(const zuno::S_VECTOR4& from, const zuno::S_VECTOR4& to, float maxDistance) {
    const CNavigationGrid* grid = GetStageNavigationGrid();
    if (!IsTargetCellFree(to.x, to.z) || grid == nullptr) return CStageLinkTable::kNoRoute;
    if (!grid->AreTablesCurrent()) return CStageLinkTable::kGridBusy;
    zuno::S_VECTOR4 target = to;
    if (ClampTargetToRoute(grid, from, &target, 0, maxDistance) == 0) return CStageLinkTable::kNoRoute;
    if (DistanceSquared(target.x, target.z, from.x, from.z) < kArrivedSquared) return CStageLinkTable::kAtTarget;
    RouteState scratch = {};
    return grid->PlanRoute(&scratch, {from, target, 0}) != 0 ? CStageLinkTable::kPlanned : CStageLinkTable::kNoRoute;
}

std::int32_t CanReachOnGround(float fromX, float fromZ, float toX, float toZ, float maxDistance) {
    return CanReach(OnGround(fromX, fromZ), OnGround(toX, toZ), maxDistance);
}

// Each end sits heightOffset above its own ground, so the path follows a slope. A nonzero answer
// from SweepPath becomes 0 here, and 1 means blocked.
std::int32_t IsStagePathBlocked(const float from[2], float heightOffset, float toX, float toZ, float lift,
                                float radius) {
    const CStageManager* stage = GetStageManager();
    const zuno::S_VECTOR4 start = {from[0], GroundHeightAt(stage, from[0], from[1]) + heightOffset, from[1], 1.0f};
    const zuno::S_VECTOR4 end = {toX, GroundHeightAt(stage, toX, toZ) + heightOffset, toZ, 1.0f};
    return SweepPath(start, end, radius, lift) != 0 ? 0 : 1;
}
