// The stage's route slots, through which squads, areas and AI brains plan and walk routes on the navigation
// grid, and its gate list, which tells the state of the gate on a cell link; beside them the path checks.
#pragma once

#include <cstdint>

#include "math/math_types.h"
#include "game/stage/route_planner.h"

class CMapObject;
class CNavigationGrid;
namespace zuno {
class IMemoryAllocator;
}  // namespace zuno

struct RouteSlot {
    RouteState route;
    std::int32_t inUse;
    // The target as requested, before any clamping.
    float targetX;
    float targetZ;
};

// A gate map object and the rectangle of 500-unit cells of the link it spans.
struct GateLink {
    CMapObject* gate;
    std::int32_t rect[4];
};

class CStageLinkTable {
public:
    static constexpr std::int32_t kSlotCount = 1024;
    static constexpr std::int32_t kGateCount = 128;
    static constexpr std::int32_t kNoSlot = -1;
    // Results of the slot operations.
    static constexpr std::int32_t kPlanned = 0;
    static constexpr std::int32_t kMoving = 1;
    static constexpr std::int32_t kAtTarget = 2;
    static constexpr std::int32_t kNoRoute = 3;
    static constexpr std::int32_t kNoFreeSlot = 4;
    static constexpr std::int32_t kGridBusy = 5;
    static constexpr std::int32_t kSlotDropped = -3;
    // Link gate states, the map objects' numbers: 0 opening, 1 closing, 2 open, 3 closed, 4 none.
    static constexpr std::int32_t kGateOpen = 2;
    static constexpr std::int32_t kGateClosed = 3;
    static constexpr std::int32_t kNoGate = 4;

    // A zeroed table over the stage's grid with its gate list built; null without memory.
    static CStageLinkTable* Create(zuno::IMemoryAllocator* allocator, CNavigationGrid* grid);
    void Release();
    // Frees every slot and builds the gate list again.
    void Reset();

    std::int32_t IsSlotInUse(std::int32_t handle) const;
    void ReleaseSlot(std::int32_t handle);
    // Plans a route in a free slot; the handle is the slot on kPlanned, else kNoSlot.
    std::int32_t AcquireRoute(std::int32_t* handle, const zuno::S_VECTOR4& from, const zuno::S_VECTOR4& to,
                              std::int32_t layer, float maxDistance);
    std::int32_t AcquireRouteOnGround(std::int32_t* handle, float fromX, float fromZ, float toX, float toZ,
                                      std::int32_t layer, float maxDistance);
    // Keeps the route while the target stays within 500 units of the stored one, else plans again.
    std::int32_t UpdateRouteTarget(std::int32_t* handle, float fromX, float fromZ, float toX, float toZ,
                                   std::int32_t layer, float maxDistance);
    // The waypoint to head for (kMoving), written to position.
    std::int32_t GetNextWaypoint(std::int32_t* handle, float position[2]);
    // Moves the position towards the waypoint by at most speed.
    std::int32_t StepAlongRoute(float speed, std::int32_t* handle, float position[2]);
    void BuildGateList();
    // kGateOpen, kGateClosed or kNoGate for the link on a cell side 0..3.
    std::int32_t GetLinkGateState(std::int32_t x, std::int32_t z, std::int32_t side) const;

    zuno::IMemoryAllocator* allocator = nullptr;
    CNavigationGrid* grid = nullptr;
    RouteSlot slots[kSlotCount] = {};
    GateLink gates[kGateCount] = {};
    std::int32_t slotHighWater = 0;
    std::int32_t gateCount = 0;
};

// The stage's navigation grid, null while no stage is loaded.
CNavigationGrid* GetStageNavigationGrid();
// Limits a plan to the next cell step: the target may become a sub-node of the first-step cell.
std::int32_t ClampTargetToRoute(const CNavigationGrid* grid, const zuno::S_VECTOR4& from, zuno::S_VECTOR4* to,
                                std::int32_t layer, float maxDistance);
// Whether the 500-unit cell under the point lies on the area grid and is not blocked.
bool IsTargetCellFree(float x, float z);
// Whether a layer-0 route exists, keeping no slot: kPlanned, kAtTarget, kNoRoute or kGridBusy.
std::int32_t CanReach(const zuno::S_VECTOR4& from, const zuno::S_VECTOR4& to, float maxDistance);
std::int32_t CanReachOnGround(float fromX, float fromZ, float toX, float toZ, float maxDistance);
// 1 when a sphere of the radius cannot travel between the two ground points raised by the height offset.
std::int32_t IsStagePathBlocked(const float from[2], float heightOffset, float toX, float toZ, float lift,
                                float radius);
