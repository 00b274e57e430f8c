/*
 * Plans a walk across the stage's cell grid and hands it out one waypoint at a time. PlanRoute
 * goes straight if a sweep finds the way clear; otherwise it tries to pick a current link and a
 * goal link, kept in the RouteState with the first waypoint. AdvanceRoute then takes that same
 * state and follows the links towards the goal link, choosing a new goal when a long route crosses
 * a cell border. The helpers collect candidate links near a point or on the way out of a region,
 * and MatchLinks pairs the two ends by table distance.
 */
#include "game/stage/route_planner.h"

#include <cmath>

#include "game/stage/navigation_grid_format.h"
#include "game/stage/navigation_grid_local.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_point_query.h"
#include "game/stage/sweep_query.h"

using namespace navigation;

namespace {

// Link distances closer than this count as equal, so both links can stay candidates.
constexpr float kSameDistance = 1.1920929e-5f;
// Two to the 32nd, far beyond stage distances, so a link that can't be resolved loses to a real
// one.
constexpr float kInvalidLinkDistance = 4294967296.0f;
constexpr float kPlanSweepRadius = 50.0f;
constexpr float kWaypointSweepRadius = 10.0f;
constexpr float kWaypointLift = 330.0f;

}  // namespace

float navigation::GroundHeightAt(const CStageManager* stage, float x, float z) {
    const float fallback = stage != nullptr ? stage->defaultHeight : 0.0f;
    if (!std::isfinite(x) || !std::isfinite(z)) return fallback;
    CStagePointQuery query;
    const float point[4] = {x, 0.0f, z, 1.0f};
    query.position = point;
    // Units walk on map-object floors as on the terrain: a route's points stand where they would.
    query.Begin(stage);
    query.Resolve();
    return query.height;
}

namespace {

zuno::S_VECTOR4 SubNodePoint(const NavSubNode& node) {
    return {node.x * SNavSubNodeLayout::kUnits, 0.0f, node.z * SNavSubNodeLayout::kUnits, 1.0f};
}

// State kNone together with a return of 1 from the planner means one straight leg: the waypoint is
// already the target, and AdvanceRoute has nothing to add.
void SetDirect(RouteState* out, const RouteRequest& request) {
    out->nextX = out->targetX = request.to.x;
    out->nextZ = out->targetZ = request.to.z;
    out->layer = request.layer;
    out->state = RouteState::kNone;
}

void BeginPlan(RouteState* out, const RouteRequest& request, const NavCell* target, std::uint32_t targetKey) {
    out->layer = request.layer;
    out->targetX = request.to.x;
    out->targetZ = request.to.z;
    // The key holds x in the low byte and z in the next, so a large z makes the signed field
    // negative: x 3, z 200 is 51203, stored as -14333. Readers cast it back to 16 unsigned bits
    // before GetCell.
    out->targetCell = static_cast<std::int16_t>(target != nullptr ? CellKey(*target) : targetKey);
}

// Bit 0 stands for staying in the cell and bit d for neighbour d, so a mask of 6 gives direction
// 1. An empty mask gives kEnd.
std::int32_t LowestBit(std::uint32_t mask) {
    for (std::int32_t d = 0; d < RouteStepCursor::kEnd; ++d)
        if ((mask & (1u << d)) != 0) return d;
    return RouteStepCursor::kEnd;
}

}  // namespace

std::int32_t CNavigationGrid::SweepClear(std::int32_t /*layer*/, float radius, const zuno::S_VECTOR4& from,
                                         const zuno::S_VECTOR4& to) const {
    return SweepPath(from, to, radius, 0.0f);
}

bool CNavigationGrid::ResolveLink(NavLinkKey key, const NavSubNode** from, const NavSubNode** to,
                                  const NavLink** link) const {
    // A key packs a cell key, a sub-node index within that cell and a link ordinal within that
    // sub-node; the index and the ordinal are checked against their counts before use. The outputs
    // are written only on success.
    const NavCell* cell = GetCell(CellKeyOf(key));
    if (cell == nullptr || SubNodeOf(key) >= cell->subNodeCount) return false;
    const NavSubNode& node = subNodes[cell->firstSubNode + SubNodeOf(key)];
    if (LinkOrdinalOf(key) >= node.linkCount) return false;
    const NavLink& entry = links[node.firstLink + LinkOrdinalOf(key)];
    const NavCell* end = GetNeighbourCell(cell, entry.direction);
    if (end == nullptr || entry.target < 0 || entry.target >= end->subNodeCount) return false;
    *from = &node;
    *to = &subNodes[end->firstSubNode + static_cast<std::uint32_t>(entry.target)];
    *link = &entry;
    return true;
}

float CNavigationGrid::DistanceToLink(NavLinkKey key, float x, float z) const {
    const NavSubNode* a = nullptr;
    const NavSubNode* b = nullptr;
    const NavLink* link = nullptr;
    if (!ResolveLink(key, &a, &b, &link)) return kInvalidLinkDistance;
    const float ax = a->x * SNavSubNodeLayout::kUnits;
    const float az = a->z * SNavSubNodeLayout::kUnits;
    const float dx = b->x * SNavSubNodeLayout::kUnits - ax;
    const float dz = b->z * SNavSubNodeLayout::kUnits - az;
    // Projects the point on the segment without dividing by its length, then compares with the
    // projections of both ends. For a link from (0, 0) to (10, 0) and the point (4, 3), pd is 40,
    // between 0 and 100, and the cross product 30 over the length 10 gives 3. A link of zero
    // length takes the first branch, so the division isn't reached with a zero length.
    const float pd = x * dx + z * dz;
    if (pd <= ax * dx + az * dz) return Length(x - ax, z - az);
    if (pd >= (ax + dx) * dx + (az + dz) * dz) return Length(x - ax - dx, z - az - dz);
    return std::fabs(x * dz - z * dx - (ax * dz - az * dx)) / Length(dx, dz);
}

void CNavigationGrid::ClosestPointOnLink(NavLinkKey key, float x, float z, float out[2]) const {
    const NavSubNode* a = nullptr;
    const NavSubNode* b = nullptr;
    const NavLink* link = nullptr;
    out[0] = out[1] = 0.0f;
    if (!ResolveLink(key, &a, &b, &link)) return;
    const float ax = a->x * SNavSubNodeLayout::kUnits;
    const float az = a->z * SNavSubNodeLayout::kUnits;
    const float bx = b->x * SNavSubNodeLayout::kUnits;
    const float bz = b->z * SNavSubNodeLayout::kUnits;
    const float dx = bx - ax;
    const float dz = bz - az;
    const float pd = x * dx + z * dz;
    const float ad = ax * dx + az * dz;
    const float bd = bx * dx + bz * dz;
    if (ad >= pd) {
        out[0] = ax;
        out[1] = az;
    } else if (pd >= bd) {
        out[0] = bx;
        out[1] = bz;
    } else {
        // The divisor is positive, since this branch needs ad < pd < bd. The point (4, 3) against
        // (0, 0) to (10, 0) gives t = 0.4 and the answer (4, 0).
        const float t = (pd - ad) / (bd - ad);
        out[0] = ax + dx * t;
        out[1] = az + dz * t;
    }
}

void CNavigationGrid::CollectNearestLinks(LinkCandidates* list, std::uint32_t cellKey, std::uint32_t mask, float x,
                                          float z) const {
    const NavCell* cell = GetCell(cellKey);
    if (cell == nullptr) return;
    for (std::uint32_t k = 0; k < cell->subNodeCount; ++k) {
        const NavSubNode& node = subNodes[cell->firstSubNode + k];
        for (std::uint32_t t = 0; t < node.linkCount; ++t) {
            const NavLink& link = links[node.firstLink + t];
            if ((mask & (1u << static_cast<std::uint32_t>(link.direction))) == 0) continue;
            const NavLinkKey key = MakeLinkKey(*cell, k, t);
            const float e = DistanceToLink(key, x, z);
            // A clearly nearer link restarts the list; a tie joins it while there is room.
            // Distances 120, 80, 80 leave the two links at 80. The list isn't cleared on entry, so
            // calls on several cells compete for one nearest set.
            if (list->count == 0 || list->best > e + kSameDistance) {
                list->keys[0] = key;
                list->count = 1;
                list->best = e;
            } else if (std::fabs(list->best - e) < kSameDistance && list->count < list->capacity) {
                list->keys[list->count++] = key;
            }
        }
    }
}

void CNavigationGrid::CollectLinksByDirection(LinkCandidates* list, std::uint32_t cellKey, std::uint32_t mask) const {
    const NavCell* cell = GetCell(cellKey);
    if (cell == nullptr) return;
    for (std::uint32_t k = 0; k < cell->subNodeCount; ++k) {
        const NavSubNode& node = subNodes[cell->firstSubNode + k];
        // Distance plays no part here: links are taken in storage order until the list is full.
        for (std::uint32_t t = 0; t < node.linkCount && list->count < list->capacity; ++t) {
            if ((mask & (1u << static_cast<std::uint32_t>(links[node.firstLink + t].direction))) != 0)
                list->keys[list->count++] = MakeLinkKey(*cell, k, t);
        }
    }
}

std::int32_t CNavigationGrid::MatchLinks(NavLinkKey out[2], std::int32_t layer, const LinkCandidates& a,
                                         const LinkCandidates& b) const {
    float best = -1.0f;
    bool kept = false;
    for (std::uint32_t i = 0; i < a.count; ++i) {
        const NavCell* cell = GetCell(CellKeyOf(a.keys[i]));
        const NavSubNode* from = nullptr;
        const NavSubNode* to = nullptr;
        const NavLink* link = nullptr;
        if (cell == nullptr || !ResolveLink(a.keys[i], &from, &to, &link)) continue;
        const NavCell* s = GetNeighbourCell(cell, link->direction);
        for (std::uint32_t j = 0; j < b.count; ++j) {
            // A link in both lists needs no path between, so it wins at once, whatever pair was
            // kept before.
            if (b.keys[j] == a.keys[i]) {
                out[0] = a.keys[i];
                out[1] = b.keys[j];
                return 1;
            }
            // Distances are looked up by the offset from the cell the first link ends in, so the
            // goal link's cell is turned into one. s can't be null here, as ResolveLink has
            // already found that neighbour.
            const std::int32_t dx = static_cast<std::int32_t>(b.keys[j] & 0xFF) - s->x;
            const std::int32_t dz = static_cast<std::int32_t>((b.keys[j] >> 8) & 0xFF) - s->z;
            const SubNodeDistance* e =
                GetSubNodeDistance(layer, s, static_cast<std::uint32_t>(link->target), RelativeOf(dx, dz),
                                   SubNodeOf(b.keys[j]));
            // The distance runs from the first link's end to the second link's starting sub-node.
            // A negative one rules the pair out, a tie keeps the earlier pair, and out is
            // untouched if nothing matches.
            if (e == nullptr || e->distance < 0.0f || (best >= 0.0f && best <= e->distance)) continue;
            out[0] = a.keys[i];
            out[1] = b.keys[j];
            best = e->distance;
            kept = true;
        }
    }
    return kept ? 1 : 0;
}

// Walks from the cell along the route table's first steps towards the target while the steps are
// passable. The state must already hold the layer, target cell and target point. Arriving lists
// links near the target; being stopped lists the links in the direction that stopped the walk. On
// 0 the state is unchanged.
std::int32_t CNavigationGrid::CollectExitLinks(LinkCandidates* list, std::uint32_t cellKey, RouteState* state) const {
    const NavCell* target = GetCell(static_cast<std::uint16_t>(state->targetCell));
    const NavCell* cell = GetCell(cellKey);
    const RouteEntry* entry = GetRouteEntry({state->layer, 0, 0, 0, 0, cell, target});
    if (cell == nullptr || target == nullptr || entry->firstStepMask == 0) return 0;
    RouteStepCursor cursor;
    cursor.Start(this, cell, entry->firstStepMask, state->layer);
    std::uint32_t f = 0;
    for (;;) {
        const std::int32_t d = cursor.direction;
        if (d != 0) {
            if (d > kDirections || !cursor.IsPassable()) break;
        }
        const std::uint32_t next = ComposeRelative(f, static_cast<std::uint32_t>(d));
        // Keeps the walk's total offset from its first cell inside the range of relative
        // positions.
        if (next >= kRelativePositions) break;
        f = next;
        const NavCell* before = cursor.cell;
        const NavCell* moved = d != 0 ? GetNeighbourCell(before, d) : before;
        if (moved == nullptr) break;
        const RouteEntry* step = GetRouteEntry({state->layer, 0, 0, 0, 0, moved, target});
        cursor.Start(this, moved, step->firstStepMask, state->layer);
        // A mask of exactly 1 leaves no neighbour to step to, which counts as arrival. The links
        // over the last border compete with the target cell's own, since one of them may pass
        // nearer to the target point.
        if (step->firstStepMask == 1) {
            CollectNearestLinks(list, CellKey(*target), 1, state->targetX, state->targetZ);
            if (d != 0) CollectNearestLinks(list, CellKey(*before), 1u << d, state->targetX, state->targetZ);
            state->state = RouteState::kInTargetRegion;
            return 1;
        }
    }
    // The links in the direction where the walk stopped are possible exits, up to the list's
    // capacity; the caller lets MatchLinks choose among them.
    CollectLinksByDirection(list, CellKey(*cursor.cell), 1u << cursor.direction);
    state->state = RouteState::kCrossingCells;
    return 1;
}

std::int32_t CNavigationGrid::FindEscapePoint(const zuno::S_VECTOR4& start, float out[2], std::int32_t layer) const {
    static constexpr std::int8_t kSubCells[8][3][2] = {
        {{5, 1}, {5, 2}, {5, 3}},    {{4, -1}, {5, -1}, {5, 0}}, {{1, -1}, {2, -1}, {3, -1}},
        {{-1, -1}, {0, -1}, {-1, 0}}, {{-1, 1}, {-1, 2}, {-1, 3}}, {{-1, 4}, {-1, 5}, {0, 5}},
        {{1, 5}, {2, 5}, {3, 5}},    {{4, 5}, {5, 5}, {5, 4}},
    };
    const NavCell* cell = GetCellAt(static_cast<std::uint32_t>(CellCoordinate(start.x)),
                                    static_cast<std::uint32_t>(CellCoordinate(start.z)));
    if (cell == nullptr) return 0;
    const zuno::S_VECTOR4 from = {start.x, 0.0f, start.z, 1.0f};
    // Direction d uses row d - 1 of the table: three (x, z) sub-cell offsets from the cell's low
    // corner. The first reachable sub-node found wins, not the nearest.
    for (std::int32_t d = 1; d <= kDirections; ++d) {
        const NavCell* neighbour = GetNeighbourCell(cell, d);
        if (!IsLinkPassable(cell, d, layer) || neighbour == nullptr || neighbour->subNodeCount == 0) continue;
        for (const auto& offset : kSubCells[d - 1]) {
            const float x0 = static_cast<float>(cell->x * kSubCellsPerCell + offset[0]) * kSubCellUnits;
            const float z0 = static_cast<float>(cell->z * kSubCellsPerCell + offset[1]) * kSubCellUnits;
            for (std::uint32_t k = 0; k < neighbour->subNodeCount; ++k) {
                const zuno::S_VECTOR4 p = SubNodePoint(subNodes[neighbour->firstSubNode + k]);
                if (p.x < x0 || p.x >= x0 + kSubCellUnits || p.z < z0 || p.z >= z0 + kSubCellUnits) continue;
                if (SweepClear(layer, kWaypointSweepRadius, from, p) == 0) continue;
                out[0] = p.x;
                out[1] = p.z;
                return 1;
            }
        }
    }
    return 0;
}

namespace {

// The first waypoint of a plan inside a cell: the closest point of the chosen link when a small shape can
// reach it, else a point in a passable neighbour that ends the route there.
void SetFirstWaypoint(const CNavigationGrid& grid, RouteState* out, const zuno::S_VECTOR4& from, const float w[2]) {
    const zuno::S_VECTOR4 waypoint = {w[0], GroundHeightAt(grid.owner, w[0], w[1]) + kWaypointLift, w[1], 1.0f};
    float escape[2] = {};
    if (out->layer <= 1 && grid.SweepClear(out->layer, kWaypointSweepRadius, from, waypoint) != 0) {
        out->nextX = w[0];
        out->nextZ = w[1];
        out->state = RouteState::kInTargetRegion;
    } else if (grid.FindEscapePoint(from, escape, out->layer) != 0) {
        // The target moves too, because AdvanceRoute ends a kFinalLeg route by going to targetX
        // and targetZ.
        out->nextX = out->targetX = escape[0];
        out->nextZ = out->targetZ = escape[1];
        out->state = RouteState::kFinalLeg;
    } else {
        out->nextX = w[0];
        out->nextZ = w[1];
        out->state = RouteState::kInTargetRegion;
    }
}

std::int32_t PlanWithinCell(const CNavigationGrid& grid, RouteState* out, const RouteRequest& request,
                            const NavCell* cell, std::uint32_t cellKey) {
    BeginPlan(out, request, cell, cellKey);
    LinkCandidates a(2);
    LinkCandidates b(2);
    // Mask 1 keeps to links that stay inside the cell. Room for two lets a tie through, such as
    // one segment linked in both directions, and MatchLinks picks the better.
    grid.CollectNearestLinks(&a, cellKey, 1, request.from.x, request.from.z);
    grid.CollectNearestLinks(&b, cellKey, 1, request.to.x, request.to.z);
    NavLinkKey pair[2] = {};
    if (grid.MatchLinks(pair, request.layer, a, b) != 0) {
        out->currentLink = pair[0];
        out->goalLink = pair[1];
        float w[2];
        grid.ClosestPointOnLink(pair[0], request.from.x, request.from.z, w);
        SetFirstWaypoint(grid, out, request.from, w);
        return 1;
    }
    const std::uint32_t nodes = cell != nullptr ? cell->subNodeCount : 0;
    // Also taken when cell is null, so such a request gets a straight leg.
    if (nodes == 0) {
        SetDirect(out, request);
        return 1;
    }
    zuno::S_VECTOR4 chosen = {};
    for (std::uint32_t k = 0; k < nodes; ++k) {
        chosen = SubNodePoint(grid.subNodes[cell->firstSubNode + k]);
        chosen.y = GroundHeightAt(grid.owner, chosen.x, chosen.z);
        // A lone sub-node is taken unswept; with several, the first with a clear way to the target
        // wins, and if none has one the last stays chosen.
        if (nodes == 1 || grid.SweepClear(request.layer, kPlanSweepRadius, chosen, request.to) != 0) break;
    }
    out->nextX = chosen.x;
    out->nextZ = chosen.z;
    out->state = RouteState::kFinalLeg;
    return 1;
}

}  // namespace

std::int32_t CNavigationGrid::PlanRoute(RouteState* out, const RouteRequest& request) const {
    if (request.layer < 0 || request.layer > 1) {
        out->state = RouteState::kNone;
        return 0;
    }
    const std::int32_t sx = CellCoordinate(request.from.x);
    const std::int32_t sz = CellCoordinate(request.from.z);
    const std::int32_t tx = CellCoordinate(request.to.x);
    const std::int32_t tz = CellCoordinate(request.to.z);
    out->layer = request.layer;
    const NavCell* start = GetCellAt(static_cast<std::uint32_t>(sx), static_cast<std::uint32_t>(sz));
    const NavCell* target = GetCellAt(static_cast<std::uint32_t>(tx), static_cast<std::uint32_t>(tz));
    if (sx == tx && sz == tz) {
        if (SweepClear(request.layer, kPlanSweepRadius, request.from, request.to) != 0) {
            SetDirect(out, request);
            return 1;
        }
        // Built from the coordinates because start may be null: x 3, z 2 gives 0x0203.
        const std::uint32_t key = (static_cast<std::uint32_t>(sx) & 0xFF) | ((static_cast<std::uint32_t>(sz) & 0xFF) << 8);
        return PlanWithinCell(*this, out, request, start, key);
    }
    const RouteEntry* entry = GetRouteEntry({request.layer, 0, 0, 0, 0, start, target});
    if (entry->cost >= RouteEntry::kBlockedCost) {
        out->state = RouteState::kNone;
        return 0;
    }
    const std::int32_t d = LowestBit(entry->firstStepMask);
    const NavCell* first = GetNeighbourCell(start, d);
    // Must come before CollectExitLinks, which reads the layer, target cell and target point from
    // out.
    BeginPlan(out, request, target, 0);
    NavLinkKey pair[2] = {};
    if (first == target) {
        if (SweepClear(request.layer, kPlanSweepRadius, request.from, request.to) != 0) {
            SetDirect(out, request);
            return 1;
        }
        // Into the adjacent cell.
        LinkCandidates a(2);
        LinkCandidates b(2);
        CollectNearestLinks(&a, CellKey(*start), (1u << d) | 1u, request.from.x, request.from.z);
        // Without a passable border the target's inner links are left out, and only the start's
        // links over that border can be the goal.
        if (d == 0 || IsLinkPassable(start, d, request.layer))
            CollectNearestLinks(&b, CellKey(*target), 1, request.to.x, request.to.z);
        CollectNearestLinks(&b, CellKey(*start), 1u << d, request.to.x, request.to.z);
        if (MatchLinks(pair, request.layer, a, b) == 0) {
            out->state = RouteState::kNone;
            return 0;
        }
        out->state = RouteState::kInTargetRegion;
    } else {
        // Across cells: the start's nearest link on the way out, then the exits of the region beyond it.
        const std::uint32_t mask = IsLinkPassable(start, d, request.layer) ? (1u << d) | 1u : 1u;
        LinkCandidates a(1);
        CollectNearestLinks(&a, CellKey(*start), mask, request.from.x, request.from.z);
        const NavSubNode* from = nullptr;
        const NavSubNode* to = nullptr;
        const NavLink* link = nullptr;
        if (a.count == 0 || !ResolveLink(a.keys[0], &from, &to, &link)) {
            out->state = RouteState::kNone;
            return 0;
        }
        // The exits are sought from the cell the chosen link ends in, not from the start cell as
        // such.
        const NavCell* u = GetNeighbourCell(GetCell(CellKeyOf(a.keys[0])), link->direction);
        LinkCandidates b(8);
        if (u == target || CollectExitLinks(&b, CellKey(*u), out) == 0 || MatchLinks(pair, request.layer, a, b) == 0) {
            out->state = RouteState::kNone;
            return 0;
        }
    }
    out->currentLink = pair[0];
    out->goalLink = pair[1];
    float next[2];
    // The walk joins the link at its point nearest the start, not at the link's first sub-node.
    ClosestPointOnLink(pair[0], request.from.x, request.from.z, next);
    out->nextX = next[0];
    out->nextZ = next[1];
    return 1;
}

// Gives 1 with a new waypoint, 0 when the route is over or can't go on. In the target region with
// link A followed by the goal link B, successive calls give A's end, the point on B nearest the
// target, the target itself, and then 0.
std::int32_t CNavigationGrid::AdvanceRoute(RouteState* state) const {
    if (state->layer < 0 || state->layer > 1 || state->state == RouteState::kNone) return 0;
    if (state->state == RouteState::kFinalLeg) {
        state->nextX = state->targetX;
        state->nextZ = state->targetZ;
        state->state = RouteState::kNone;
        return 1;
    }
    const NavCell* cellA = GetCell(CellKeyOf(state->currentLink));
    if (cellA == nullptr) return 0;
    const NavCell* target = GetCell(static_cast<std::uint16_t>(state->targetCell));
    if (GetRouteEntry({state->layer, 0, 0, 0, 0, cellA, target})->cost == RouteEntry::kNoCost) return 0;
    const NavSubNode* from = nullptr;
    const NavSubNode* to = nullptr;
    const NavLink* link = nullptr;
    if (!ResolveLink(state->currentLink, &from, &to, &link)) return 0;
    const NavCell* cellB = GetNeighbourCell(cellA, link->direction);
    // The next waypoint is the end of the link being left, so it is taken before currentLink
    // changes.
    const zuno::S_VECTOR4 p = SubNodePoint(*to);
    if (state->currentLink == state->goalLink) {
        // Reaching the goal link completes the route only in the target region; while still
        // crossing cells it ends the route with 0.
        if (state->state == RouteState::kCrossingCells) {
            state->state = RouteState::kNone;
            return 0;
        }
        float end[2];
        ClosestPointOnLink(state->goalLink, state->targetX, state->targetZ, end);
        state->nextX = end[0];
        state->nextZ = end[1];
        state->state = RouteState::kFinalLeg;
        return 1;
    }
    NavLinkKey k = 0;
    if (NextLinkTowards(&k, state->layer, cellB, static_cast<std::uint32_t>(link->target), state->goalLink) == 0) {
        state->state = RouteState::kNone;
        return 0;
    }
    state->currentLink = k;
    // Here link is still the one being left, not k. Crossing a border moves the goal onward: a new
    // one is sought from the cell k ends in, while k stays the current link.
    if (state->state == RouteState::kCrossingCells && link->direction != 0) {
        // A cell border was crossed: find the exits of the next region from the new link's end.
        LinkCandidates first(1);
        first.keys[0] = k;
        first.count = 1;
        const NavSubNode* kFrom = nullptr;
        const NavSubNode* kTo = nullptr;
        const NavLink* kLink = nullptr;
        if (!ResolveLink(k, &kFrom, &kTo, &kLink)) return 0;
        const NavCell* kCell = GetCell(CellKeyOf(k));
        const NavCell* cellD = GetNeighbourCell(kCell, kLink->direction);
        LinkCandidates exits(8);
        // When k ends in the target cell, the goal is the nearest of that cell's inner links and
        // the links that cross into it from k's cell.
        if (cellD == target) {
            CollectNearestLinks(&exits, CellKey(*cellD), 1, state->targetX, state->targetZ);
            CollectNearestLinks(&exits, CellKey(*kCell), 1u << kLink->direction, state->targetX, state->targetZ);
            state->state = RouteState::kInTargetRegion;
        } else if (CollectExitLinks(&exits, CellKey(*cellD), state) == 0) {
            return 0;
        }
        NavLinkKey pair[2] = {};
        if (MatchLinks(pair, state->layer, first, exits) == 0) {
            state->state = RouteState::kNone;
            return 0;
        }
        state->goalLink = pair[1];
    }
    state->nextX = p.x;
    state->nextZ = p.z;
    return 1;
}
