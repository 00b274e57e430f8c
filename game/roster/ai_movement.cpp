// The movement half of the AI brain: steering through the simulated pad, routes on the stage's navigation
// grid in the brain's route slot, straight-path checks and sidesteps, the look, and the standing orders that
// move a unit without a target.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "math/vector_math.h"
#include "game/roster/ai_brain.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/placement_queries.h"
#include "game/roster/roster_cells.h"
#include "game/roster/squad.h"
#include "game/roster/squad_ai.h"
#include "game/roster/unit_controller.h"
#include "game/stage/area_grid.h"
#include "game/stage/field_grid_flags.h"
#include "game/stage/stage_link_table.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_point_query.h"
#include "game/unit/unit.h"

namespace {

constexpr std::uint32_t kRouteInUse = CUnitController::kStateRouteInUse;
// While this bit is set MoveToward hands over to FollowRoute; without it the unit steers straight
// at its point. CheckDirectPath flips it, StopMoving drops it and EndWalk preserves it.
constexpr std::uint32_t kFollowRoute = CUnitController::kStateFollowRoute;
// Set after a stuck or fully blocked walk: the route is then taken waypoint by waypoint, without
// slot shifts or lanes. PlanRoute clears it, so code that wants it sets it after planning.
constexpr std::uint32_t kAvoid = CUnitController::kStateAvoid;
constexpr float kNoDistanceLimit = -1.0f;
constexpr float kRouteSpeed = 10.0f;
// Has two uses in FollowRoute: within this ground distance the next waypoint is fetched, and only
// a waypoint farther off than this gets the slot's sideways shift.
constexpr float kWaypointNear = 300.0f;
constexpr float kWaypointVertical = 100000.0f;
// Near takes both limits: 300 on the ground and 250 in height. A point straight below on a lower
// level, 400 down, is therefore not reached.
constexpr float kNearGoal = 300.0f;
constexpr float kNearGoalVertical = 250.0f;
constexpr float kGoalClearRange = 1000.0f;
constexpr float kLegNear = 500.0f;
// Probe lengths for the lane walker. Keeping to the way tried last needs 300 of clear ground,
// while changing to a preferred way can need 600, which stops the unit flickering between two
// directions.
constexpr float kTryShort = 300.0f;
constexpr float kTryLong = 600.0f;
constexpr float kTryCLateral = 50.0f;
constexpr float kQuarterPi = std::numbers::pi_v<float> / 4.0f;
constexpr float kSixteenthPi = std::numbers::pi_v<float> / 16.0f;
constexpr float kHalfPi = std::numbers::pi_v<float> / 2.0f;
// Gait 2 (dash) holds these.
constexpr std::uint32_t kDashButtons = 0x200000 | 0x4;
// A retreating officer's walkers.
constexpr std::uint32_t kRetreatWalk = 0x400000;
constexpr std::uint32_t kRetreatOdd = 0x10000;
constexpr std::uint32_t kRetreatEven = 0x20000;
constexpr float kWalkEnded = 500.0f;
constexpr float kFollowNear = 500.0f;
constexpr float kFollowDash = 3000.0f;
constexpr float kFollowCalm = 1000.0f;
constexpr float kMarchAhead = 200.0f;
constexpr std::uint8_t kMarchFacing = 8;
constexpr std::int32_t kUnitStateBlocked = 15;
constexpr float kRetreatSeconds = 5.0f;
constexpr float kMoveSeconds = 60.0f;
constexpr float kOrderSeconds = 10.0f;
constexpr float kFormationSeconds = 30.0f;
constexpr float kFormationLimit = 10.0f;
// Without a target a straggler is called back after 2 of out-of-formation time; with one it gets
// 10, so a fight is not broken off at once.
constexpr float kFormationLimitNoTarget = 2.0f;
constexpr std::uint8_t kNoSquadGate = 255;
// The unit's mode while it comes out through an area gate.
constexpr std::uint8_t kEntryFromGate = 2;
constexpr std::int32_t kAreaCount = 25;

// Formation offsets (x, z) by slot.
constexpr float kFormation[8][2] = {{75, 75},   {-75, 75},   {75, -75},   {-75, -75},
                                    {150, 150}, {-150, 150}, {150, -150}, {-150, -150}};

float GroundDistance(float ax, float az, float bx, float bz) {
    const float dx = ax - bx;
    const float dz = az - bz;
    return std::sqrt(dx * dx + dz * dz);
}

float GroundDistance(const zuno::S_VECTOR4& a, const zuno::S_VECTOR4& b) {
    return GroundDistance(a.x, a.z, b.x, b.z);
}

// Checks x, y and z; w is not looked at.
bool IsFinite(const zuno::S_VECTOR4& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// v turned about the vertical: (v.x cos a + v.z sin a, v.z cos a - v.x sin a).
void Turn(float* x, float* z, float angle) {
    // A positive angle turns +z toward +x, the same sense as Bearing: (0, 1) turned by a quarter
    // turn gives (1, 0), and (1, 0) gives (0, -1). Both results are worked out before either is
    // stored, because each needs both old values.
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const float nx = *x * c + *z * s;
    const float nz = *z * c - *x * s;
    *x = nx;
    *z = nz;
}

// Null without a stage manager as well as without a table. Callers take null to mean there is no
// navigation grid and fall back to straight walking or do nothing.
CStageLinkTable* StageLinks() {
    CStageManager* stage = GetStageManager();
    return stage != nullptr ? stage->linkTable : nullptr;
}

bool PathClear(const zuno::S_VECTOR4& from, float toX, float toZ) {
    const float start[2] = {from.x, from.z};
    return IsStagePathBlocked(start, 50.0f, toX, toZ, 0.0f, 50.0f) == 0;
}

// The bearing of a ground direction, from +z toward +x.
float Bearing(float x, float z) {
    return std::atan2(x, z);
}

bool OutsideCone(const zuno::S_VECTOR4& facing, float dx, float dz, float half) {
    // The remainder wraps the difference into half a turn either way. Bearings of 170 and -170
    // degrees differ by 340, which becomes -20, so the two directions count as close.
    const float off =
        std::remainder(Bearing(facing.x, facing.z) - Bearing(dx, dz), 2.0f * std::numbers::pi_v<float>);
    return std::fabs(off) > half;
}

bool HasWaypointsLeft(const COfficer& officer) {
    // Bounded by the slot count as well as the stored count, so a count larger than the array
    // cannot read past it.
    for (std::uint32_t i = 0; i < officer.waypointCount && i < COfficer::kWaypointSlots; ++i)
        if (officer.waypointReached[i] == 0) return true;
    return false;
}

bool IsAreaLinked(const COfficer* officer) {
    return officer != nullptr && officer->HasState(COfficer::kStateAreaLinked | COfficer::kStateHoldsArea) != 0;
}

CSquad* RosterSquad(std::uint16_t index) {
    const CBattleRoster* roster = GetBattleRoster();
    // An index beyond the table gives null, so callers can pass a squad's followed index without
    // checking it first.
    if (roster == nullptr || index >= static_cast<std::uint32_t>(roster->squadTable.count)) return nullptr;
    return static_cast<CSquad*>(roster->squadTable.items[index]);
}

}  // namespace

// ---- steering ------------------------------------------------------------------------------------------

void CAiBrain::SetMoveDirection(const zuno::S_VECTOR4& v) {
    // A zero vector has no direction and would divide by zero below. Returning here leaves the
    // command as it was, so after a Clear the unit simply stands.
    if (v.x == 0.0f && v.z == 0.0f) return;
    if (!std::isfinite(v.x) || !std::isfinite(v.z)) return;
    // Only the direction is passed on, never the distance: an offset of (300, 400) has length 500
    // and becomes (0.6, 0, 0.8).
    const float length = std::sqrt(v.x * v.x + v.z * v.z);
    state->command.direction = {v.x / length, 0.0f, v.z / length, 0.0f};
    state->command.move = 1;
}

// Height is dropped, so this steers on the ground plane only. The gait is read on each call: 1
// asks for slow, 2 adds the dash buttons, 0 adds neither. Buttons are or-ed in, which keeps those
// a caller has already held, such as the retreat walk's.
void CAiBrain::Steer(const zuno::S_VECTOR4& point) {
    const zuno::S_VECTOR4& own = state->controller->position;
    SetMoveDirection({point.x - own.x, 0.0f, point.z - own.z, 0.0f});
    if (state->gait == 1) state->command.slow = 1;
    if (state->gait == 2) state->command.heldButtons |= kDashButtons;
}

void CAiBrain::SetHeading(std::int32_t code) {
    // Codes run in quarter turns: 0 is +x, 1 is -z, 2 is -x and 3 is +z. Any other code leaves the
    // command untouched.
    static constexpr float kHeadings[4][2] = {{1.0f, 0.0f}, {0.0f, -1.0f}, {-1.0f, 0.0f}, {0.0f, 1.0f}};
    if (code < 0 || code > 3) return;
    SetMoveDirection({kHeadings[code][0], 0.0f, kHeadings[code][1], 0.0f});
}

// Sets up a walk but does not plan it; PlanRoute has to follow once the goal is stored. The action
// code set here is a default that many callers overwrite straight afterwards, so their assignment
// must come after this call. An officer or squad given here makes MoveToRun read the destination
// afresh from it on each run.
void CAiBrain::MoveTo(const zuno::S_VECTOR4& point, COfficer* officer, CSquad* squad, float seconds) {
    CUnitController* controller = state->controller;
    controller->actionCode = kActionMoveTo;
    state->gait = 0;
    state->actionTime = seconds;
    const CStageManager* stage = GetStageManager();
    // The stage's default height stands in when the point is not finite, since the ground lookup
    // is made only for finite coordinates.
    float height = stage != nullptr ? stage->defaultHeight : 0.0f;
    if (IsFinite(point)) {
        const float ground[3] = {point.x, point.y, point.z};
        height = GroundHeightAt(ground);
    }
    controller->SetMoveGoal({point.x, height, point.z, 1.0f});
    state->moveToOfficer = officer;
    state->moveToSquad = squad;
    // A walk and a target exclude each other here: whoever starts a walk gives up the current
    // target.
    if (controller->target != nullptr) controller->ClearTarget(1);
}

void CAiBrain::ClearWaypoint() {
    CUnitController* controller = state->controller;
    // A waypoint of (0, 0) means there is none: the route walkers test for either coordinate being
    // non-zero. The previous route point is left alone, as it has no meaning until a new leg is
    // begun.
    controller->SetFaceGoal(0.0f, 0.0f);
    controller->routePoint[0] = controller->routePoint[1] = 0.0f;
}

// Full stop: the command, both route bits, the waypoint, the action and its time are reset. The
// route handle is kept, so a later PlanRoute(false) can retarget the same slot instead of
// acquiring one.
void CAiBrain::StopMoving() {
    state->command.Clear();
    CUnitController* controller = state->controller;
    controller->state &= ~(kFollowRoute | kRouteInUse);
    ClearWaypoint();
    controller->actionCode = kActionIdle;
    state->actionTime = 0.0f;
}

void CAiBrain::EndWalk() {
    // Read before StopMoving, which clears the bit. Putting it back means a unit that was walking
    // by route starts its next walk by route too, without first having to find the straight path
    // blocked.
    const std::uint32_t followRoute = state->controller->state & kFollowRoute;
    StopMoving();
    state->controller->state |= followRoute;
}

// ---- routes --------------------------------------------------------------------------------------------

std::int32_t CAiBrain::RouteLayer() const {
    // Every route request passes this layer, so acquiring a route and retargeting it later work on
    // the same one as long as the kind flag does not change.
    return state->controller->HasKindFlag() != 0 ? 1 : 0;
}

// Plans from the unit's position to its stored move goal and returns 1 only for a planned route.
// With force, or without a handle, a route is acquired anew; otherwise the existing slot is
// retargeted, which also keeps the route-in-use bit in step. The waypoint is wiped once a link
// table is found, so no walker goes on toward a point of the old route.
int CAiBrain::PlanRoute(bool force) {
    CUnitController* controller = state->controller;
    // Reset even when planning fails, so ReplanIfDue lets a full interval pass before asking
    // again.
    state->replanTimer = 0.0f;
    controller->state &= ~kAvoid;
    CStageLinkTable* links = StageLinks();
    if (links == nullptr) return 0;
    ClearWaypoint();
    const float own[2] = {controller->position.x, controller->position.z};
    // Both ends must be finite and lie on open cells. If not, nothing is requested and routeStatus
    // keeps its earlier value; callers have to go by the return value.
    if (!IsFinite(controller->moveGoal) || !IsFinite(controller->position) ||
        !IsNavCellOpen(controller->moveGoalGround) || !IsNavCellOpen(own)) {
        controller->state &= ~kRouteInUse;
        return 0;
    }
    const float* goal = controller->moveGoalGround;
    if (!force && state->routeHandle >= 0) {
        state->routeStatus = links->UpdateRouteTarget(&state->routeHandle, own[0], own[1], goal[0], goal[1],
                                                      RouteLayer(), kNoDistanceLimit);
        if (state->routeStatus == CStageLinkTable::kPlanned) {
            controller->state |= kRouteInUse;
            return 1;
        }
        controller->state &= ~kRouteInUse;
        return 0;
    }
    state->routeStatus = links->AcquireRouteOnGround(&state->routeHandle, own[0], own[1], goal[0], goal[1],
                                                     RouteLayer(), kNoDistanceLimit);
    return state->routeStatus == CStageLinkTable::kPlanned ? 1 : 0;
}

// Points the existing route at a destination that may have moved, at most once each time the timer
// reaches 1. Between times it returns 1, meaning nothing is wrong. It never acquires a route:
// without a handle it returns 0 and leaves that to the walkers.
int CAiBrain::ReplanIfDue(const zuno::S_VECTOR4& point) {
    if (state->replanTimer < 1.0f) return 1;
    CStageLinkTable* links = StageLinks();
    if (links == nullptr) return state->routeStatus == CStageLinkTable::kMoving ? 1 : 0;
    if (state->routeHandle < 0) return 0;
    CUnitController* controller = state->controller;
    state->replanTimer = 0.0f;
    const std::int32_t status =
        links->UpdateRouteTarget(&state->routeHandle, controller->position.x, controller->position.z, point.x, point.z,
                                 RouteLayer(), kNoDistanceLimit);
    // A successful update leaves routeStatus as the last step or plan set it; only a failure is
    // recorded there.
    if (status == CStageLinkTable::kPlanned) {
        controller->state |= kRouteInUse;
        return 1;
    }
    state->routeStatus = status;
    controller->state &= ~kRouteInUse;
    return 0;
}

// Tests the line from the point back to the unit. Without a link table the answer is 0, not
// blocked, as there is no route to switch to anyway.
int CAiBrain::IsPathBlocked(const zuno::S_VECTOR4& point) const {
    if (StageLinks() == nullptr) return 0;
    const float from[2] = {point.x, point.z};
    return IsStagePathBlocked(from, 50.0f, state->controller->position.x, state->controller->position.z, 40.0f,
                              30.0f);
}

// Chooses between straight walking and the route, at most once each time the stuck timer reaches
// 1. A blocked line sets the follow bit and plans; a clear one drops the bit, so a unit returns to
// straight walking as soon as it sees its point.
void CAiBrain::CheckDirectPath(const zuno::S_VECTOR4& point) {
    if (state->stuckTimer < 1.0f || StageLinks() == nullptr) return;
    state->stuckTimer = 0.0f;
    CUnitController* controller = state->controller;
    if (IsPathBlocked(point) != 0) {
        state->stuckMeasure = -1.0f;
        controller->state |= kFollowRoute;
        // PlanRoute heads for the stored move goal, not for the point tested above. Runs whose
        // destination moves call ReplanIfDue afterwards to bring the route onto it.
        PlanRoute(false);
    } else {
        controller->state &= ~kFollowRoute;
    }
}

// Returns 1 while the walk goes on and 0 when it is over, whether by arrival (only with stopNear),
// a point that is not finite or a failed route step. Callers cannot tell these apart and stop in
// each case.
int CAiBrain::MoveToward(const zuno::S_VECTOR4& point, bool stopNear) {
    CUnitController* controller = state->controller;
    const zuno::S_VECTOR4& own = controller->position;
    if (!IsFinite(point)) return 0;
    if (stopNear && GroundDistance(point, own) <= kNearGoal && std::fabs(point.y - own.y) <= kNearGoalVertical)
        return 0;
    CheckDirectPath(point);
    if ((controller->state & kFollowRoute) != 0) return FollowRoute();
    // The straight line looked clear but the unit makes no headway, so it changes to the route.
    // Nothing is steered in this run; FollowRoute takes over in the next one.
    if (state->stuckMeasure > 1.0f) {
        state->stuckMeasure = -1.0f;
        controller->state |= kFollowRoute;
        PlanRoute(false);
        return 1;
    }
    // A blocked unit gets no steering, yet the walk still counts as going on, so it resumes by
    // itself when the state passes.
    if (state->unitState != kUnitStateBlocked) Steer(point);
    return 1;
}

// Walks the planned route one waypoint at a time. A new point is fetched only when the current one
// is near or missing; in other runs the unit just keeps steering. Returns 0 when no route can be
// had or the route can no longer be stepped.
int CAiBrain::FollowRoute() {
    CUnitController* controller = state->controller;
    // Stuck on the route itself: plan a fresh one instead of retargeting the old. The avoid bit
    // has to be set after PlanRoute, which clears it.
    if (state->stuckMeasure > 0.75f) {
        state->stuckMeasure = -1.0f;
        PlanRoute(true);
        controller->state |= kAvoid;
        ClearWaypoint();
        return 1;
    }
    const zuno::S_VECTOR4& own = controller->position;
    const bool hasWaypoint = controller->waypointGround[0] != 0.0f || controller->waypointGround[1] != 0.0f;
    int result = 1;
    CStageLinkTable* links = StageLinks();
    // Having no waypoint counts as near; otherwise a fresh route would never get its first point.
    const bool nearWaypoint =
        !hasWaypoint || (GroundDistance(controller->waypointGround[0], controller->waypointGround[1], own.x, own.z) <
                             kWaypointNear &&
                         std::fabs(controller->currentWaypoint.y - own.y) < kWaypointVertical);
    if (nearWaypoint && links != nullptr) {
        if (state->routeHandle < 0) {
            state->routeStatus = links->AcquireRouteOnGround(&state->routeHandle, own.x, own.z,
                                                             controller->moveGoalGround[0],
                                                             controller->moveGoalGround[1], RouteLayer(),
                                                             kNoDistanceLimit);
            // A grid still absorbing a change: stand and ask again.
            if (state->routeStatus == CStageLinkTable::kGridBusy) return 1;
            // A route acquired in this run is not stepped yet; its first waypoint is fetched in
            // the next run.
            result = state->routeStatus == CStageLinkTable::kPlanned ? 1 : 0;
        } else if (links->IsSlotInUse(state->routeHandle) != 0) {
            float p[2] = {own.x, own.z};
            state->routeStatus = links->StepAlongRoute(kRouteSpeed, &state->routeHandle, p);
            // Any answer but moving, arrival included, ends the walk: the caller stops on 0.
            if (state->routeStatus != CStageLinkTable::kMoving) return 0;
            float w[2] = {own.x, own.z};
            const std::int32_t next = links->GetNextWaypoint(&state->routeHandle, w);
            // The stepped point is the fallback, used when the route offers no further waypoint
            // or, outside avoid mode, when that waypoint is within 300.
            float chosen[2] = {p[0], p[1]};
            if ((controller->state & kAvoid) != 0) {
                if (next == CStageLinkTable::kMoving) chosen[0] = w[0], chosen[1] = w[1];
            } else if (next == CStageLinkTable::kMoving && GroundDistance(w[0], w[1], own.x, own.z) > kWaypointNear) {
                // Spreads the first four slots so they do not all make for one spot. For a
                // waypoint at (1000, 2000), slot 0 takes it as it is, slot 1 goes to (1200, 2000)
                // and slot 2 to (800, 1900). Slots from 4 up are not shifted.
                static constexpr float kShift[4][2] = {{0, 0}, {200, 0}, {-200, -100}, {-100, 200}};
                const std::uint8_t slot = controller->slot < 4 ? controller->slot : 0;
                chosen[0] = w[0] + kShift[slot][0];
                chosen[1] = w[1] + kShift[slot][1];
            }
            controller->SetFaceGoal(chosen[0], chosen[1]);
        }
    }
    // Read again because the waypoint may have been set just above.
    const bool waypointNow = controller->waypointGround[0] != 0.0f || controller->waypointGround[1] != 0.0f;
    if (waypointNow && state->unitState != kUnitStateBlocked) Steer(controller->currentWaypoint);
    return result;
}

// The walker MoveToRun uses for the advance action, where a squad moves abreast. Three points
// carry it: previous and routePoint are the start and end of the route's current leg, and the
// waypoint is the spot steered at now, often a short probe beside that leg. In avoid mode the
// lanes are dropped and the waypoints are walked directly. Returns 0 only when no route can be had
// or a step fails.
int CAiBrain::FollowRouteAvoiding() {
    CUnitController* controller = state->controller;
    if (state->stuckMeasure > 0.75f) {
        state->stuckMeasure = -1.0f;
        PlanRoute(true);
        controller->state |= kAvoid;
        return 1;
    }
    const zuno::S_VECTOR4 own = controller->position;
    // Returns 1 in each case, so "return steer()" means the walk goes on, even when a blocked unit
    // or a missing waypoint leaves nothing to steer at.
    const auto steer = [&]() {
        if ((controller->waypointGround[0] != 0.0f || controller->waypointGround[1] != 0.0f) &&
            state->unitState != kUnitStateBlocked) {
            Steer(controller->currentWaypoint);
        }
        return 1;
    };
    CStageLinkTable* links = StageLinks();
    if (links == nullptr) return steer();
    const float* goal = controller->moveGoalGround;
    if (state->routeHandle < 0) {
        state->routeStatus = links->AcquireRouteOnGround(&state->routeHandle, own.x, own.z, goal[0], goal[1],
                                                         RouteLayer(), kNoDistanceLimit);
        // A busy grid is a matter of waiting, so the walk stays alive; any other result but
        // planned ends it.
        if (state->routeStatus == CStageLinkTable::kGridBusy) return 1;
        if (state->routeStatus != CStageLinkTable::kPlanned) return 0;
        return steer();
    }
    if (links->IsSlotInUse(state->routeHandle) == 0) return steer();
    // Last stretch: within 1000 of the goal and with a clear line, the route and the lanes no
    // longer matter and the unit makes for the goal itself.
    if (GroundDistance(goal[0], goal[1], own.x, own.z) < kGoalClearRange && PathClear(own, goal[0], goal[1])) {
        controller->SetFaceGoal(goal[0], goal[1]);
        return steer();
    }
    // Steps the route from the point; the next waypoint when the route has one, else the stepped point.
    const auto stepFrom = [&](float from[2], float out[2]) {
        // The step takes the point by pointer, so the values read from it afterwards are those the
        // table left there. False means the route cannot be stepped, and both outputs are then
        // unset.
        state->routeStatus = links->StepAlongRoute(kRouteSpeed, &state->routeHandle, from);
        if (state->routeStatus != CStageLinkTable::kMoving) return false;
        float w[2] = {from[0], from[1]};
        const bool next = links->GetNextWaypoint(&state->routeHandle, w) == CStageLinkTable::kMoving;
        out[0] = next ? w[0] : from[0];
        out[1] = next ? w[1] : from[1];
        return true;
    };
    float* routePoint = controller->routePoint;
    float* previous = controller->previousRoutePoint;
    const bool hasWaypoint = controller->waypointGround[0] != 0.0f || controller->waypointGround[1] != 0.0f;
    if (hasWaypoint && (controller->state & kAvoid) != 0) {
        // In avoid mode the unit holds its waypoint until it is within 500 of it, and only then
        // steps the route, this time from its own position.
        if (GroundDistance(controller->waypointGround[0], controller->waypointGround[1], own.x, own.z) >= kLegNear)
            return steer();
        float p[2] = {own.x, own.z};
        float next[2] = {};
        if (!stepFrom(p, next)) return 0;
        previous[0] = controller->waypointGround[0];
        previous[1] = controller->waypointGround[1];
        controller->SetFaceGoal(next[0], next[1]);
        // routePoint still holds the end of the leg that was left when every way was blocked. Once
        // the unit is back within 500 of it, avoid mode ends and lane keeping resumes with the new
        // point as the leg's end.
        if (GroundDistance(routePoint[0], routePoint[1], own.x, own.z) < kLegNear) {
            controller->state &= ~kAvoid;
            routePoint[0] = next[0];
            routePoint[1] = next[1];
        }
        return steer();
    }
    if (hasWaypoint) {
        // Lane keeping: each member walks its own line parallel to the route's leg.
        float dx = routePoint[0] - previous[0];
        float dz = routePoint[1] - previous[1];
        const float legLength = std::sqrt(dx * dx + dz * dz);
        // Written as a negation so that a length that is not a number also counts as no leg. The
        // side vector then stays zero and the lane point falls on routePoint.
        const bool noLeg = !(legLength > 0.0f);
        float lateral = 0.0f;
        float sideX = 0.0f;
        float sideZ = 0.0f;
        if (!noLeg) {
            dx /= legLength;
            dz /= legLength;
            sideX = dx;
            sideZ = dz;
            // The side vector is the leg's direction turned a quarter turn: for a leg along +z it
            // is +x, so a positive lateral offset lies toward +x.
            Turn(&sideX, &sideZ, kHalfPi);
            // Clamped to the leg, so a unit before its start or past its end is measured from that
            // end and not from the endless line.
            const float along = std::clamp((own.x - previous[0]) * dx + (own.z - previous[1]) * dz, 0.0f, legLength);
            const float nearX = previous[0] + dx * along;
            const float nearZ = previous[1] + dz * along;
            const float distance = GroundDistance(own.x, own.z, nearX, nearZ);
            const float side = (own.x - nearX) * sideX + (own.z - nearZ) * sideZ;
            // The size is the distance to the leg and the sign its side. For a leg from (0, 0) to
            // (0, 1000) and a unit at (120, 400), the nearest point is (0, 400) and lateral is
            // 120.
            lateral = side > 0.0f ? distance : side < 0.0f ? -distance : 0.0f;
        }
        // The leg's end moved sideways by the unit's present offset, (120, 1000) in that example.
        // Measuring arrival against it lets a unit out in its lane finish the leg without first
        // closing in on the middle.
        const float laneX = routePoint[0] + sideX * lateral;
        const float laneZ = routePoint[1] + sideZ * lateral;
        if (GroundDistance(laneX, laneZ, own.x, own.z) < kLegNear) {
            // Stepped from the leg's end, not from the unit, so the next leg continues the route's
            // own line however far out the unit is walking.
            float q[2] = {routePoint[0], routePoint[1]};
            float next[2] = {};
            if (!stepFrom(q, next)) return 0;
            previous[0] = routePoint[0];
            previous[1] = routePoint[1];
            routePoint[0] = next[0];
            routePoint[1] = next[1];
            controller->SetFaceGoal(next[0], next[1]);
            return steer();
        }
        const std::int32_t slot = controller->slot;
        const bool odd = (slot & 1) != 0;
        // Lanes lie 180 apart, even slots on the negative side and odd ones on the positive: slot
        // 0 is at -90, slot 1 at 90, slot 2 at -270, slot 3 at 270.
        const float laneMagnitude = 90.0f + 180.0f * static_cast<float>(slot / 2);
        const float lane = odd ? laneMagnitude : -laneMagnitude;
        bool found = false;
        float c[2] = {};
        // With no leg, or with its end already level with or behind the unit, there is no way
        // ahead to probe, so the route point is taken without a path check.
        if (noLeg || (routePoint[0] - own.x) * dx + (routePoint[1] - own.z) * dz <= 0.0f) {
            c[0] = routePoint[0];
            c[1] = routePoint[1];
            found = true;
        }
        // Offers a point the given distance away in a ground direction. It is accepted only with a
        // clear path, and the way taken is remembered in sideTry: 0 outward to the lane, 1
        // straight along the leg, 2 back across it.
        const auto tryPoint = [&](float rx, float rz, float reach, std::int32_t side) {
            const float px = own.x + rx * reach;
            const float pz = own.z + rz * reach;
            if (!PathClear(own, px, pz)) return;
            c[0] = px;
            c[1] = pz;
            state->sideTry = side;
            found = true;
        };
        // True until the unit has passed its lane on the lane's own side. At a lateral of 40, slot
        // 1 still has to move out to 90 and slot 0 has to cross over to -90.
        const bool short_of_lane = (lane > 0.0f && lateral <= lane) || (lane < 0.0f && lateral >= lane);
        if (!found && short_of_lane) {
            float rx = dx;
            float rz = dz;
            // An eighth of a turn toward the lane's side, so the unit drifts outward while still
            // gaining ground along the leg.
            Turn(&rx, &rz, odd ? kQuarterPi : -kQuarterPi);
            tryPoint(rx, rz, state->sideTry != 0 ? kTryLong : kTryShort, 0);
        }
        // Straight ahead needs only 300 of clear ground after an outward or a straight choice, but
        // 600 after the inward one, so a unit slipping round an obstacle does not turn back into
        // it too early.
        if (!found) tryPoint(dx, dz, state->sideTry != 0 && state->sideTry != 1 ? kTryLong : kTryShort, 1);
        // Last resort: slant away from the lane's side. It is tried only when the unit is at least
        // 50 off the leg.
        if (!found && std::fabs(lateral) >= kTryCLateral) {
            float rx = dx;
            float rz = dz;
            Turn(&rx, &rz, odd ? -kQuarterPi : kQuarterPi);
            tryPoint(rx, rz, kTryShort, 2);
        }
        if (!found) {
            // Every way is blocked: plan afresh from here and walk the new route step by step.
            const float kept[2] = {routePoint[0], routePoint[1]};
            state->stuckMeasure = -1.0f;
            PlanRoute(true);
            controller->state |= kAvoid;
            // PlanRoute wiped the route point along with the waypoint. The saved copy goes back
            // because avoid mode compares the unit's position with it to decide when to return to
            // lanes.
            routePoint[0] = kept[0];
            routePoint[1] = kept[1];
            state->sideTry = 0;
            return 1;
        }
        controller->SetFaceGoal(c[0], c[1]);
        return steer();
    }
    // No waypoint yet, as after a fresh plan: the first leg starts where the unit stands.
    float p[2] = {own.x, own.z};
    float next[2] = {};
    if (!stepFrom(p, next)) return 0;
    previous[0] = own.x;
    previous[1] = own.z;
    // In avoid mode routePoint must keep the old leg's end, so only a normal start writes it.
    if ((controller->state & kAvoid) == 0) {
        routePoint[0] = next[0];
        routePoint[1] = next[1];
    }
    controller->SetFaceGoal(next[0], next[1]);
    state->sideTry = 0;
    return steer();
}

// ---- look and formation --------------------------------------------------------------------------------

void CAiBrain::UpdateLook() {
    // Sets where the unit looks, apart from where it walks. Without a target it turns to the
    // nearest player, but only in unit states 1 and 2 and only when that player is more than 45
    // degrees off its facing; otherwise the earlier look stays.
    CUnitController* controller = state->controller;
    const CUnit* unit = state->unit;
    const CUnitController* target = controller->target;
    if (target == nullptr) {
        const CUnitController* player = state->nearestPlayer;
        if (unit == nullptr || unit->IsHiddenFromView() || player == nullptr || player->unit == nullptr ||
            (state->unitState != 1 && state->unitState != 2)) {
            return;
        }
        const float dx = player->position.x - controller->position.x;
        const float dz = player->position.z - controller->position.z;
        if (OutsideCone(controller->facing, dx, dz, kQuarterPi)) {
            const float length = std::sqrt(dx * dx + dz * dz);
            if (length > 0.0f) state->lookDirection = {dx / length, 0.0f, dz / length, 0.0f};
        }
        return;
    }
    const std::int32_t s = state->unitState;
    // In any other state a look at the target is withdrawn, not left over from before.
    if (s != 1 && s != 2 && s != 4 && s != 18 && s != 13 && s != 14) {
        state->lookDirection = {};
        return;
    }
    const float dx = target->position.x - controller->position.x;
    const float dz = target->position.z - controller->position.z;
    // Within the cone the whole offset is kept, height included; outside it a flat unit vector
    // replaces it. Facing +z with the target at (300, 50, 400), about 37 degrees off, the look is
    // (300, 50, 400). In states 13 and 14, where the limit is 11.25 degrees, it becomes (0.6, 0,
    // 0.8).
    state->lookDirection = {dx, target->position.y - controller->position.y, dz, 0.0f};
    const float half = s == 13 || s == 14 ? kSixteenthPi : kQuarterPi;
    if (OutsideCone(controller->facing, dx, dz, half)) {
        const float length = std::sqrt(dx * dx + dz * dz);
        if (length > 0.0f) state->lookDirection = {dx / length, 0.0f, dz / length, 0.0f};
    }
}

// Finds the slot's own place around a base point. With an area the base is its anchor cell, or the
// squad's secondary point if there is one and the officer is not linked to an area. Without an
// area it is the secondary point or the officer's move target. Returns 0 only when there is
// neither an area nor a move target.
int CAiBrain::GetFormationPoint(zuno::S_VECTOR4* out, const CBattleArea* area) const {
    const CUnitController* controller = state->controller;
    const COfficer* officer = state->officer;
    const CSquad* squad = state->squad;
    const std::uint8_t slot = controller->slot;
    const float ox = slot < 8 ? kFormation[slot][0] : 0.0f;
    const float oz = slot < 8 ? kFormation[slot][1] : 0.0f;
    const bool hasSecondary = squad != nullptr && squad->HasSecondaryPoint() != 0;
    float x = 0.0f;
    float z = 0.0f;
    if (area != nullptr) {
        if (IsAreaLinked(officer) || !hasSecondary) {
            std::uint16_t cell[2] = {};
            area->GetAnchorCell(cell);
            // Cells are 500 wide and the half cell leads to the centre: cell 3 gives 1750, and
            // slot 0 then stands at 1825.
            x = static_cast<float>(cell[0]) * 500.0f + 250.0f + ox;
            z = static_cast<float>(cell[1]) * 500.0f + 250.0f + oz;
        } else {
            x = squad->secondaryPoint[0] + 2.0f * ox;
            z = squad->secondaryPoint[1] + 2.0f * oz;
        }
    } else {
        // An x of exactly 0 means no move target is set. This is required even when the secondary
        // point then serves as the base.
        if (officer == nullptr || officer->moveTarget[0] == 0.0f) return 0;
        const float* base = hasSecondary ? squad->secondaryPoint : officer->moveTarget;
        x = base[0] + 2.0f * ox;
        z = base[1] + 2.0f * oz;
    }
    *out = {x, 0.0f, z, 1.0f};
    if (const CAreaGrid* grid = GetStageAreaGrid(); grid != nullptr) {
        if (grid->GetCollisionKind(*out) != 0 || grid->IsInArea(CAreaGrid::kBlockedArea, *out) ||
            IsPointClearOfMapObjects(*out) == 0) {
            // On unusable ground one offset is taken back. An anchor place falls onto the cell's
            // centre, while a doubled one moves halfway in: slot 0 goes from 150 to 75 off its
            // base. The new place is not tested again.
            out->x -= ox;
            out->z -= oz;
        }
    }
    return 1;
}

// ---- orders --------------------------------------------------------------------------------------------

int CAiBrain::CheckGateExit() {
    CUnitController* controller = state->controller;
    const CUnit* unit = state->unit;
    // Applies only while the unit is in its gate-entry mode; 0 lets the other checks have their
    // turn.
    if (unit == nullptr || unit->mode != kEntryFromGate) return 0;
    std::int32_t index = controller->gate;
    // The controller's own gate goes first; 255 means it has none, and the squad's gate is used
    // instead.
    if (index == kNoSquadGate && state->squad != nullptr) index = state->squad->gateIndex;
    const CBattleRoster* roster = GetBattleRoster();
    const CAreaGate* gate = roster != nullptr && index >= 0 ? roster->GetGate(static_cast<std::uint32_t>(index)) : nullptr;
    if (gate == nullptr) return 0;
    // Cleared before the heading is set, since clearing afterwards would wipe it. The gait is
    // reset so that the unit does not leave the gate at a dash.
    state->command.Clear();
    state->gait = 0;
    SetHeading(static_cast<std::int32_t>(gate->direction));
    return 1;
}

// Returns 1 for as long as march time remains, even during the delay when nothing is steered: the
// unit then waits, but the order still claims it.
int CAiBrain::CheckMarchOrder() {
    const COfficer* officer = state->officer;
    if (officer == nullptr || !(officer->marchTime > 0.0f)) return 0;
    const CUnitController* controller = state->controller;
    float dx = controller->facing.x;
    float dz = controller->facing.z;
    if (officer->marchDirection != kMarchFacing) {
        dx = 1.0f;
        dz = 0.0f;
        // Directions 0 to 7 are eighths of a turn from +x toward -z: 2 is -z, 4 is -x and 6 is +z.
        // Direction 8 skips this and marches the way the unit faces.
        Turn(&dx, &dz, static_cast<float>(officer->marchDirection) * kQuarterPi);
    }
    if (officer->marchDelay == 0.0f) {
        const zuno::S_VECTOR4 point = {controller->position.x + dx * kMarchAhead, controller->position.y,
                                       controller->position.z + dz * kMarchAhead, 1.0f};
        if (state->unitState != kUnitStateBlocked) Steer(point);
        state->gait = 2;
    }
    return 1;
}

// Settles whether a newly picked target can be reached, going by the status its route planning
// left. Returns 0 only while a planned route's slot is not yet in use, which asks the caller to
// wait; justTargeted stays set until there is an answer.
int CAiBrain::CheckTargetRoute() {
    CUnitController* controller = state->controller;
    if (controller->justTargeted == 0) return 1;
    CStageLinkTable* links = StageLinks();
    if (controller->target == nullptr || links == nullptr) {
        controller->justTargeted = 0;
        return 1;
    }
    if (state->routeStatus == CStageLinkTable::kAtTarget) {
        controller->justTargeted = 0;
    } else if (state->routeStatus == CStageLinkTable::kPlanned && state->routeHandle >= 0) {
        if (links->IsSlotInUse(state->routeHandle) == 0) return 0;
        controller->justTargeted = 0;
    } else {
        // No route reaches the new target: it is given up.
        controller->ClearTarget(1);
        controller->justTargeted = 0;
    }
    // Reached once the question is settled either way: going idle with no time left ends the
    // current action, so a new one can be chosen.
    controller->actionCode = kActionIdle;
    state->actionTime = 0.0f;
    return 1;
}

int CAiBrain::CheckRetreatOrder() {
    COfficer* officer = state->officer;
    if (officer == nullptr || officer->IsRetreating() == 0) return 0;
    CUnitController* controller = state->controller;
    // This class group does not walk in a retreat; it idles for the period and retreatStarted is
    // not set.
    if (ClassGroup() == 0) {
        controller->actionCode = kActionIdle;
        state->actionTime = kRetreatSeconds;
        return 1;
    }
    zuno::S_VECTOR4 point = {};
    const CSquad* squad = state->squad;
    // Compares route cells on both axes, so a unit already in the cell of its squad's secondary
    // point is not sent walking to it.
    const bool onOwnCell =
        squad != nullptr && WorldToCell(squad->secondaryPoint[0], kRouteCellFactor) ==
                                WorldToCell(controller->position.x, kRouteCellFactor) &&
        WorldToCell(squad->secondaryPoint[1], kRouteCellFactor) == WorldToCell(controller->position.z, kRouteCellFactor);
    // The formation point is asked for last because that call also fills in point; it is valid
    // only when the whole condition holds.
    bool walk = officer->HasState(COfficer::kStateAwaitingRetreatPoint) == 0 &&
                officer->retreatArea < static_cast<std::uint32_t>(kAreaCount) && !onOwnCell &&
                GetFormationPoint(&point, nullptr) != 0;
    if (walk) {
        MoveTo(point, nullptr, nullptr, kMoveSeconds);
        state->mode = 0;
        // The plan reads the goal MoveTo has just stored. If no route comes of it, the action set
        // up by MoveTo is replaced below by the plain retreat action.
        walk = PlanRoute(false) != 0;
    }
    if (!walk) {
        controller->actionCode = kActionRetreat;
        state->actionTime = kRetreatSeconds;
    }
    state->retreatStarted = 1;
    return 1;
}

// Tries the standing orders by rank: the officer's order, then formation, then the objective. The
// first that acts ends the search, so a later one cannot overwrite its goal. Planning is done once
// here for all three, which is why they only store a goal.
int CAiBrain::CheckOrderStep() {
    const int followed = FollowOrder();
    const int acted = followed != 0 || ReturnToFormation() != 0 || AdvanceToObjective() != 0;
    if (!acted) return 0;
    OnReturnStart();
    PlanRoute(false);
    state->mode = 0;
    return 1;
}

int CAiBrain::FollowOrder() {
    COfficer* officer = state->officer;
    if (officer == nullptr || officer->HasStateBit9() == 0) return 0;
    CUnitController* controller = state->controller;
    const CUnitController* target = controller->target;
    // These orders outrank fighting: a retreat, or a move order unless bit 18 is set and the
    // target is a player's character. In these cases the unit walks even with a target and keeps
    // its present action code.
    const bool keepAction =
        officer->IsRetreating() != 0 ||
        (officer->HasState(COfficer::kStateMoveA) != 0 &&
         !(target != nullptr && (target->state & CUnitController::kStatePlayerCharacter) != 0 &&
           officer->HasState(COfficer::kStateBit18) != 0));
    if (target != nullptr && !keepAction) return 0;
    // Saved first, because MoveTo overwrites the action code.
    const std::uint16_t action = controller->actionCode;
    if (officer->moveTarget[0] != 0.0f) {
        MoveTo({officer->moveTarget[0], 0.0f, officer->moveTarget[1], 1.0f}, nullptr, nullptr, kOrderSeconds);
        controller->actionCode = keepAction ? action : kActionAdvance;
        return 1;
    }
    const CBattleRoster* roster = GetBattleRoster();
    COfficer* leader = roster != nullptr && officer->leader != COfficer::kNone16 ? roster->GetOfficer(officer->leader)
                                                                                 : nullptr;
    if (leader == nullptr) return 0;
    const float dx = leader->pos[0] - controller->position.x;
    // The leader's position has ground coordinates only, so height is measured from 0. A unit 300
    // away on the ground and 400 up is exactly 500 off and counts as near.
    const float dy = -controller->position.y;
    const float dz = leader->pos[1] - controller->position.z;
    if (std::sqrt(dx * dx + dy * dy + dz * dz) <= kFollowNear) {
        // Beside the leader with waypoints still open, the order stands and no new goal is set.
        // With none left, the move bits are dropped and 0 lets formation or the objective take
        // over.
        if (HasWaypointsLeft(*officer)) return 1;
        officer->state &= ~(COfficer::kStateMoveOrder | COfficer::kStateMoveA | COfficer::kStateMoveB);
        return 0;
    }
    MoveTo({leader->pos[0], 0.0f, leader->pos[1], 1.0f}, leader, nullptr, kOrderSeconds);
    controller->actionCode = keepAction ? action : kActionAdvance;
    return 1;
}

int CAiBrain::ReturnToFormation() {
    CUnitController* controller = state->controller;
    const COfficer* officer = state->officer;
    const CSquadAi* squadAi = state->squad != nullptr ? state->squad->handle : nullptr;
    const float limit = controller->target != nullptr ? kFormationLimit : kFormationLimitNoTarget;
    const bool out = squadAi != nullptr && squadAi->IsOutOfFormation(controller) != 0 &&
                     controller->outOfFormationTime > limit;
    // With this behaviour a unit without a target is sent to its place each time, without waiting
    // for the formation timer.
    const bool behaviour11 = officer != nullptr && officer->behaviour == 11 && controller->target == nullptr;
    if (!out && !behaviour11) return 0;
    zuno::S_VECTOR4 point = {};
    // Without a tethered area this passes null, and the place is then taken around the secondary
    // point or the move target.
    if (GetFormationPoint(&point, GetTetheredArea()) == 0) return 0;
    MoveTo(point, nullptr, nullptr, kFormationSeconds);
    if (officer != nullptr && (officer->behaviour == 5 || officer->behaviour == 11)) {
        controller->actionCode = kActionFollowLeader;
        controller->state &= ~kRouteInUse;
    } else {
        controller->actionCode = kActionReturn;
    }
    return 1;
}

// Goes for the first member, in list order, that is present, undefeated, not on the unit's own
// team and accepted by CanTarget. It sets the goal and plans by itself, and justTargeted leaves it
// to CheckTargetRoute to judge the result.
bool CAiBrain::TargetSquadMember(const CSquad& squad) {
    CUnitController* controller = state->controller;
    for (CUnitController* member : squad.members) {
        if (member == nullptr || member->unit == nullptr || member->IsDefeated() != 0) continue;
        if (member->officer != nullptr && state->officer != nullptr && member->officer->team == state->officer->team)
            continue;
        if (CanTarget(member) == 0) continue;
        controller->SetMoveGoal(member->position);
        PlanRoute(false);
        controller->justTargeted = 1;
        return true;
    }
    return false;
}

// Gives a unit without a target somewhere to go. A linked officer's area comes before everything
// else; after it the officer's behaviour decides which steps apply, and one that finds nothing
// falls through to the next. Behaviour 1, for example, can try the followed squad or leader and
// then the move target, and behaviour 7 the squad or leader and then the target area.
int CAiBrain::AdvanceToObjective() {
    CUnitController* controller = state->controller;
    COfficer* officer = state->officer;
    if (controller->target != nullptr || officer == nullptr) return 0;
    zuno::S_VECTOR4 point = {};
    const CBattleArea* tethered = GetTetheredArea();
    if (IsAreaLinked(officer) && tethered != nullptr) {
        if (GetFormationPoint(&point, tethered) == 0) return 0;
        MoveTo(point, nullptr, nullptr, kMoveSeconds);
        controller->actionCode = kActionAdvance;
        return 1;
    }
    const std::uint8_t behaviour = officer->behaviour;
    const float sight = state->sightRange;
    const CBattleRoster* roster = GetBattleRoster();
    if (behaviour == 0 || behaviour == 1 || behaviour == 7 || behaviour == 10) {
        CSquad* followed = state->squad != nullptr ? RosterSquad(state->squad->followedSquad) : nullptr;
        if (followed != nullptr && followed->IsActive() != 0 &&
            (followed->leader == nullptr || followed->leader->IsRetreating() == 0)) {
            if ((followed->flags & CSquad::kSpawned) != 0) {
                // Returns 0 although a route was planned: CheckOrderStep would otherwise plan
                // again and treat this as a standing walk.
                if (TargetSquadMember(*followed)) return 0;
            } else if (GroundDistance(followed->position[0], followed->position[1], controller->position.x,
                                      controller->position.z) > sight) {
                MoveTo({followed->position[0], 0.0f, followed->position[1], 1.0f}, nullptr, followed, kMoveSeconds);
                controller->actionCode = kActionAdvance;
                return 1;
            }
        } else {
            // The leader is considered only when the followed squad is missing, inactive or led by
            // a retreating officer.
            COfficer* leader =
                roster != nullptr && officer->leader != COfficer::kNone16 ? roster->GetOfficer(officer->leader) : nullptr;
            if (leader != nullptr && leader->IsRetreating() == 0 && leader->ownSquad != nullptr &&
                leader->ownSquad->IsActive() != 0) {
                if ((leader->ownSquad->flags & CSquad::kSpawned) != 0) {
                    if (TargetSquadMember(*leader->ownSquad)) return 0;
                } else if (GroundDistance(leader->pos[0], leader->pos[1], controller->position.x,
                                          controller->position.z) > sight) {
                    MoveTo({leader->pos[0], 0.0f, leader->pos[1], 1.0f}, leader, nullptr, kMoveSeconds);
                    controller->actionCode = kActionAdvance;
                    return 1;
                }
            }
        }
    }
    if ((behaviour == 1 || behaviour == 2 || behaviour == 6) && officer->moveTarget[0] != 0.0f &&
        GetFormationPoint(&point, nullptr) != 0) {
        MoveTo(point, nullptr, nullptr, kMoveSeconds);
        controller->actionCode = kActionAdvance;
        return 1;
    }
    if (behaviour >= 6 && behaviour <= 9 && officer->targetArea >= 0 &&
        officer->HasState(COfficer::kStateHeadingForArea) != 0 && roster != nullptr) {
        const CBattleArea* area = roster->GetArea(static_cast<std::uint32_t>(officer->targetArea));
        if (area != nullptr && GetFormationPoint(&point, area) != 0) {
            MoveTo(point, nullptr, nullptr, kMoveSeconds);
            controller->actionCode = kActionAdvance;
            return 1;
        }
    }
    return 0;
}

// ---- the move runs -------------------------------------------------------------------------------------

int CAiBrain::MoveToRun() {
    CUnitController* controller = state->controller;
    // Cleared at the start of each run, so directions and buttons last for one run only. The
    // retreat buttons below have to come after it.
    state->command.Clear();
    zuno::S_VECTOR4 goal = controller->moveGoal;
    const bool hasReference = state->moveToOfficer != nullptr || state->moveToSquad != nullptr;
    // An officer or squad may have moved since MoveTo, so its present position replaces the stored
    // goal; the officer goes first if both are set.
    if (state->moveToOfficer != nullptr) {
        goal = {state->moveToOfficer->pos[0], 0.0f, state->moveToOfficer->pos[1], 1.0f};
    } else if (state->moveToSquad != nullptr) {
        goal = {state->moveToSquad->position[0], 0.0f, state->moveToSquad->position[1], 1.0f};
    }
    const COfficer* officer = state->officer;
    const bool retreating = officer != nullptr && officer->IsRetreating() != 0;
    const float goalXz[2] = {goal.x, goal.z};
    // Closing to within 500 ends only a walk toward an officer or squad, and not while retreating.
    // A fixed point ends through the leash test or through the walkers.
    bool ended = !IsFinite(goal) || controller->IsWithinLeash(goalXz) != 0 ||
                 (hasReference && !retreating && GroundDistance(goal, controller->position) <= kWalkEnded);
    int result = 1;
    if (retreating) {
        state->gait = 0;
        const CUnit* unit = state->unit;
        state->command.heldButtons |=
            kRetreatWalk | (unit != nullptr && (unit->status.side & 1) != 0 ? kRetreatOdd : kRetreatEven);
    }
    if (!ended) {
        if (StageLinks() != nullptr) {
            // Where a link table exists, the walk goes by route without trying the straight line;
            // the advance action takes the lane walker.
            result = controller->actionCode == kActionAdvance ? FollowRouteAvoiding() : FollowRoute();
        } else if (GroundDistance(goal, controller->position) <= kNearGoal &&
                   std::fabs(goal.y - controller->position.y) <= kNearGoalVertical) {
            ended = true;
        } else {
            result = MoveToward(goal, false);
        }
    }
    if (ended || result == 0) {
        // Also wipes any steering given earlier in this run, so the unit stops at once.
        EndWalk();
        result = 0;
    }
    if (IsFinite(goal)) {
        // Stored even when the walk has just ended, so the next plan starts from the latest known
        // destination.
        controller->SetMoveGoal({goal.x, 0.0f, goal.z, 1.0f});
        ReplanIfDue(controller->moveGoal);
    }
    return result;
}

// Keeps a unit near its officer's leader: beyond 500 it walks, within that it ends the walk and
// returns 0.
int CAiBrain::FollowLeaderRun() {
    CUnitController* controller = state->controller;
    COfficer* officer = state->officer;
    const CBattleRoster* roster = GetBattleRoster();
    if (officer == nullptr || officer->leader == COfficer::kNone16 || roster == nullptr) return 0;
    state->command.Clear();
    const COfficer* leader = roster->GetOfficer(officer->leader);
    if (leader == nullptr) return 0;
    const zuno::S_VECTOR4 point = {leader->pos[0], 0.0f, leader->pos[1], 1.0f};
    const float distance = GroundDistance(point, controller->position);
    int result = 0;
    if (distance > kFollowNear) {
        if (officer->behaviour == 11) {
            // Two limits keep the gait steady: dashing starts at 3000 and stops below 1000. At
            // 2000 the unit keeps whichever gait it had.
            if (distance >= kFollowDash) {
                state->gait = 2;
            } else if (state->gait == 2 && distance < kFollowCalm) {
                state->gait = 0;
            }
        }
        result = MoveToward(point, false);
        ReplanIfDue(point);
    }
    if (result == 0) EndWalk();
    return result;
}

int CAiBrain::ChaseRun() {
    CUnitController* controller = state->controller;
    const CUnitController* k = controller->target;
    // When the target has just been lost, the previous one is still chased if its controller is
    // active.
    if (k == nullptr && controller->previousTargetIndex != CUnitController::kNoIndex) {
        const CBattleRoster* roster = GetBattleRoster();
        if (roster != nullptr) k = roster->FindActiveController(controller->previousTargetIndex);
    }
    if (k == nullptr) {
        StopMoving();
        return 0;
    }
    state->command.Clear();
    // The chase has a reason to go on during the start delay, beyond the chase limit, or while the
    // target is 250 or more above or below. Being close ends it regardless.
    const bool goesOn = state->startDelay > 0.0f || state->targetDistance >= state->chaseLimit ||
                        state->targetHeight >= kNearGoalVertical;
    const bool close = GroundDistance(k->position, controller->position) <= kNearGoal &&
                       std::fabs(k->position.y - controller->position.y) <= kNearGoalVertical;
    if (!goesOn || close || !IsFinite(k->position)) {
        // Uses StopMoving, not EndWalk: the follow bit goes too, so the next chase begins with a
        // straight line.
        StopMoving();
        return 0;
    }
    // Only a failed route step makes the walk fail.
    if (MoveToward(k->position, false) == 0) {
        StopMoving();
        return 0;
    }
    // Only a route needs to be told that the target has moved; straight steering reads its
    // position anew on each run.
    if ((controller->state & kFollowRoute) != 0) ReplanIfDue(k->position);
    return 1;
}
