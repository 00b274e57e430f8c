/*
 * Turns a squad's orders into ground movement. ChooseGoal picks a point from the squad's own state
 * and its leader's, UpdateRoute turns it into the next navigation cell and a waypoint, and
 * TryAdvance and Step spend move credit walking there. They pass their results through shared
 * fields (goal, goalCell, nextCell, waypoint, destination) and flag bits, so a goal has to be
 * chosen before an advance means anything. MoveToPoint bypasses the choice with a goal of its own,
 * while Replan and PlaceNearOfficer put the squad down at a new spot. The remaining functions
 * handle following another squad, distance to the players, reach tests and the online timers.
 */
#include "game/roster/squad.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <limits>

#include "app/application.h"
#include "math/math_types.h"
#include "game/battle/battle_param_table.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_player.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/placement_queries.h"
#include "game/roster/roster_cells.h"
#include "game/roster/unit_budget.h"
#include "game/roster/unit_controller.h"
#include "game/stage/navigation_grid.h"
#include "game/stage/stage_link_table.h"
#include "game/stage/stage_manager.h"
#include "game/unit/unit.h"
#include "online/online_flags.h"
#include "online/online_session.h"

namespace {

// Below this squared ground distance to its target a squad keeps its facing.
constexpr float kTurnDistanceSquared = 10000.0f;
// The order kind that triples the pace of the default movement class in StepLengthPerSecond; the
// other classes ignore it.
constexpr std::uint8_t kFastMarch = 4;
// A coordinate this close to zero counts as none (a waypoint on an axis, an officer without a move target).
constexpr float kNearZero = 0.000011920929f;
// Turns a gate's direction number into radians: direction 2 becomes 3.1415928.
constexpr float kQuarterTurn = 1.5707964f;
// A 500-unit cell stands for its corner when a goal is taken from an area's anchor cell.
constexpr float kCellSize = 500.0f;
// The goal cell is looked at again after this many seconds of move credit.
constexpr float kReplanSeconds = 5.0f;
// Navigation cells are five area cells wide.
constexpr std::int32_t kAreaCellsPerNavCell = 5;
constexpr std::uint32_t kAreaGateSlots = 9;
// The officer's extended bit that keeps a squad's area-changed-hands mark.
constexpr std::uint32_t kExtKeepsAreaMark = 52;
// Officer state bits read by the squads' walk (first word, then second word).
constexpr std::uint64_t kOfficerMoveOrder = 0x200;
// Either of the two move bits lifts both the area hold and the crowd limit in TryAdvance;
// kOfficerMoveOrder lifts the crowd limit alone.
constexpr std::uint64_t kOfficerMoveA = 0x400;
constexpr std::uint64_t kOfficerMoveB = 0x800;
// This bit or kOfficerAreaOrder makes ChooseGoal replace whatever point it picked with the anchor
// of the officer's current area.
constexpr std::uint64_t kOfficerGoesToArea = 0x800000;
constexpr std::uint64_t kOfficerRetreated = 1ull << 32;
constexpr std::uint64_t kOfficerInMoveTargetCell = 1ull << 41;
constexpr std::uint64_t kOfficerAreaOrder = 1ull << 42;
constexpr std::uint64_t kOfficerExemptState = 1ull << 47;
// Extended bits, first set: the walk leaves areas freely (5); 9,000 units from every player (2); exempt from
// the distance (3, also in the second set for an officer-led squad).
constexpr std::uint64_t kExtLeavesAreas = 1ull << 5;
constexpr std::uint64_t kExtFarFromPlayers = 1ull << 2;
// Tested against both extA and extB: in extA it covers every squad of the officer, in extB just
// the officer-led one.
constexpr std::uint64_t kExtDistanceExempt = 1ull << 3;
constexpr std::uint32_t kGaugeDistanceExempt = 0x200;
// The officer type (behaviour) that escorts: it walks to its move target itself.
constexpr std::uint8_t kEscortType = 5;
constexpr float kFarFromPlayers = 9000.0f;
constexpr float kPlayerAttached = 16000.0f;
// A point in reach lies within 500 units of the squad.
constexpr float kReachSquared = 250000.0f;
// Crowd limits of a density cell: the squad's own team's counter, then the three teams' sum.
constexpr std::int32_t kOwnLimit = 4;
// The limits are compared with a plain "greater than", so a cell at exactly 4 own or 9 in all
// still admits a squad.
constexpr std::int32_t kAllLimit = 9;
constexpr std::int32_t kTightOwnLimit = 1;
constexpr std::int32_t kTightAllLimit = 3;
// MoveToPoint: nearer than 250 units a squad stops; past 3,000 or without a route its units are moved.
constexpr float kArrivedSquared = 62500.0f;
constexpr float kFarSquared = 9000000.0f;
// Online station and online hold timers: frames until they expire.
constexpr std::int32_t kStationFrames = 50;
constexpr std::int32_t kOnlineFrames = 20;
// The online flag word's bit of the host.
constexpr std::uint32_t kOnlineHost = 0x100;
// The byte of a character entry row that puts the character's routes on layer 1.
constexpr std::size_t kEntryRouteLayerByte = 54;
// Kinds of goal ChooseGoal takes: a followed squad's position, the officer's move target (1, 2 for an
// escort or the leader's position), the target area's anchor, the squad's own position or an officer's.
enum EGoalKind { kGoalFollowed = 0, kGoalMoveTarget = 1, kGoalLeader = 2, kGoalArea = 3, kGoalOwn = 4 };

CBattleRoster* Roster() {
    return GetBattleRoster();
}

CStageLinkTable* StageLinks() {
    const CStageManager* stage = GetStageManager();
    return stage != nullptr ? stage->linkTable : nullptr;
}

// Ground units walked per second of move credit, by the leader officer's movement class.
float StepLengthPerSecond(const COfficer* leader, std::uint8_t orderKind) {
    // A squad without a leader is treated as class 2, which lands in the default case: 1800 units
    // on a fast march, 600 otherwise.
    switch (leader != nullptr ? leader->moveClass : 2) {
        case 0:
            return 300.0f;
        case 1:
            return 400.0f;
        case 3:
            return 900.0f;
        case 4:
            return 1200.0f;
        default:
            return orderKind == kFastMarch ? 1800.0f : 600.0f;
    }
}

// The x coordinate alone decides, so a target with x at zero counts as none whatever its z is.
bool HasMoveTarget(const COfficer& officer) {
    return std::fabs(officer.moveTarget[0]) >= kNearZero;
}

bool IsNearZero(float value) {
    return std::fabs(value) < kNearZero;
}

// The officer the leader officer goes after; null for none and for an index that names no officer.
const COfficer* LeaderOfficerOf(const COfficer& officer) {
    const CBattleRoster* roster = Roster();
    if (officer.leader == COfficer::kNone16 || roster == nullptr ||
        officer.leader >= static_cast<std::uint32_t>(roster->officerTable.count)) {
        return nullptr;
    }
    return static_cast<const COfficer*>(roster->officerTable.items[officer.leader]);
}

// The area the officer is sent to; null for -1 and for an index past the roster's areas.
const CBattleArea* TargetAreaOf(const COfficer& officer) {
    const CBattleRoster* roster = Roster();
    // The sign is tested before the cast, because -1 as an unsigned index would become 4294967295.
    if (officer.targetArea < 0 || roster == nullptr) return nullptr;
    return roster->GetArea(static_cast<std::uint32_t>(officer.targetArea));
}

// Gives the corner of the cell with the lowest coordinates, not its middle: anchor cell (3, 7)
// becomes the point (1500, 3500).
void AnchorPoint(const CBattleArea& area, float (&out)[2]) {
    out[0] = static_cast<float>(area.anchor[0]) * kCellSize;
    out[1] = static_cast<float>(area.anchor[1]) * kCellSize;
}

void Copy(const float* from, float (&to)[2]) {
    to[0] = from[0];
    to[1] = from[1];
}

// The first gate of the roster standing in the navigation cell.
CAreaGate* FindGateInCell(const std::int32_t (&cell)[2]) {
    const CBattleRoster* roster = Roster();
    if (roster == nullptr) return nullptr;
    for (std::int32_t i = 0; i < roster->gateTable.count; ++i) {
        auto* gate = static_cast<CAreaGate*>(roster->gateTable.items[i]);
        // Gates are stored in area cells, so both coordinates are divided down to navigation cells
        // first: a gate at area cell 12 stands in navigation cell 2.
        if (gate->cellX[0] / kAreaCellsPerNavCell == cell[0] && gate->cellZ[0] / kAreaCellsPerNavCell == cell[1])
            return gate;
    }
    return nullptr;
}

// The density cell's counters of one group: whether the squad's team or all three teams are too many. A
// cell outside the grid is never full.
bool IsDensityCellFull(const CBattleRoster& roster, const std::int32_t (&cell)[2], std::uint8_t team, bool tight) {
    constexpr auto kSize = static_cast<std::int32_t>(CBattleRoster::kGridSize);
    // The grid is one flat array with x as the major index, so a z past the edge would silently
    // read a neighbouring column without this test.
    if (cell[0] < 0 || cell[1] < 0 || cell[0] >= kSize || cell[1] >= kSize) return false;
    const DensityCell& density = roster.densityGrid[cell[0] * kSize + cell[1]];
    const std::uint8_t* counts = density.groups[tight ? 2 : 1];
    const std::int32_t all = counts[0] + counts[1] + counts[2];
    // A team number of 3 or more has no counter of its own and is held back by the sum alone. With
    // counts 4, 3 and 2 a squad of team 0 may still enter (4 own, 9 in all); one more of any team
    // closes the cell.
    const std::int32_t own = team < 3 ? counts[team] : 0;
    return tight ? own > kTightOwnLimit || all > kTightAllLimit : own > kOwnLimit || all > kAllLimit;
}

// Increments the timer while it runs; 1 while running, 0 once it reached the limit (flag and timer cleared).
int StepTimer(std::uint32_t& flags, std::uint32_t flag, std::int32_t& timer, std::int32_t limit) {
    // The first call starts the timer and already counts as one step. With a limit of 20, calls 1
    // to 19 return 1, call 20 returns 0 and clears everything, and the next call starts a new run.
    if ((flags & flag) == 0) {
        flags |= flag;
        timer = 0;
    }
    if (++timer < limit) return 1;
    flags &= ~flag;
    timer = 0;
    return 0;
}

float GroundHeightAtPoint(float x, float z) {
    const CStageManager* stage = GetStageManager();
    if (stage == nullptr) return 0.0f;
    // A NaN or infinite coordinate never reaches the height query; it gets the stage's default
    // height.
    if (!std::isfinite(x) || !std::isfinite(z)) return stage->defaultHeight;
    const float point[4] = {x, 0.0f, z, 1.0f};
    float height = stage->defaultHeight;
    stage->QueryHeight(point, &height);
    return height;
}

}  // namespace

int OfficerRouteLayer(const COfficer* officer) {
    const CParamDatabase* database = GetParamDatabase();
    if (database == nullptr || officer == nullptr || officer->entryRow >= std::size(database->entryRows)) return 0;
    // The byte number counts from the start of the row, but the array begins later; the assertion
    // keeps the subtraction below from wrapping around.
    static_assert(kEntryRouteLayerByte >= offsetof(EntryRow, bytes50));
    const std::uint8_t* tail = database->entryRows[officer->entryRow].bytes50;
    return tail[kEntryRouteLayerByte - offsetof(EntryRow, bytes50)] != 0 ? 1 : 0;
}

bool IsNavCellOpen(const float* point) {
    const CNavigationGrid* grid = GetStageNavigationGrid();
    if (grid == nullptr) return false;
    const std::int32_t x = WorldToCell(point[0], kRouteCellFactor);
    const std::int32_t z = WorldToCell(point[1], kRouteCellFactor);
    // Negative cells are turned away before the casts, which would otherwise make huge unsigned
    // indices of them.
    if (x < 0 || z < 0) return false;
    return grid->GetCellAt(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(z)) != nullptr;
}

// Gives the squad a new place according to the gate it finds. Without a gate it takes a standing
// cell; a gate of its own team is entered if the squad was seeking one; in the remaining cases it
// is put down beside the gate. The result is the updated second flag word.
std::uint32_t CSquad::Replan() {
    lastPosition[0] = position[0];
    lastPosition[1] = position[1];
    const CBattleRoster* roster = Roster();
    const CBattleArea* area = roster != nullptr ? roster->FindAreaByCell(routeCell[0], routeCell[1]) : nullptr;
    CAreaGate* gate = nullptr;
    bool noNeighbours = true;
    if (area == nullptr || (area->flags & CBattleArea::kReleased) != 0) {
        // Outside an area, or in a released one, a gate counts only if it stands in the squad's
        // own navigation cell.
        gate = FindGateInCell(routeCell);
    } else {
        const auto slot = static_cast<std::uint32_t>(RandomBelow(kAreaGateSlots));
        // An empty random slot falls back to slot 0, which may be null too; that case goes on to
        // the search for a standing cell.
        gate = slot < kAreaGateSlots && area->gates[slot] != nullptr ? area->gates[slot] : area->gates[0];
        noNeighbours = false;
    }
    const bool seeking = (flags & kGateSeeking) != 0;
    if (gate == nullptr) {
        // The request set here is turned into kReplanned further down in this same call.
        if (seeking) flags |= kReplanRequested;
        const zuno::S_VECTOR4 here = {position[0], 0.0f, position[1], 1.0f};
        // Starting from the current position means a search that writes nothing leaves the squad's
        // area cell where the squad already stands.
        zuno::S_VECTOR4 spot = here;
        FindStandingCell(noNeighbours, this, here, &spot, false);
        areaCell[0] = WorldToCell(spot.x, kAreaCellFactor);
        areaCell[1] = WorldToCell(spot.z, kAreaCellFactor);
    } else if (gate->team == team && seeking) {
        // These two flags are set before AddSquad and kGateEntered after it, so the gate receives
        // a squad marked as entering but not yet as entered.
        flags |= kAtGate | kEnteringGate;
        gate->AddSquad(this);
        flags |= kGateEntered;
    } else {
        if (seeking) flags |= kReplanRequested;
        zuno::S_VECTOR4 spot = {};
        std::int32_t chosen = 0;
        // When the gate has no spot to offer, position and facing stay as they were.
        if (PickGateSpot(*gate, &spot, &chosen) != 0) {
            PlaceAt(spot.x, spot.z);
            facing = static_cast<float>(gate->direction) * kQuarterTurn;
        }
    }
    // Also picks up a request raised before this call, for example by Regroup, even if the squad
    // was not seeking a gate.
    if ((flags & kReplanRequested) != 0) {
        flags |= kReplanned;
        flags &= ~kReplanRequested;
    }
    // Regroup sets this mark. It lasts for one Replan unless the leader's extended bit keeps it.
    if ((flags2 & kAreaChangedHands) != 0 && (leader == nullptr || leader->HasExtFlagBit(kExtKeepsAreaMark) == 0))
        flags2 &= ~kAreaChangedHands;
    flags &= ~(kReplanPending | kGateSeeking);
    return flags2;
}

void CSquad::PlaceNearOfficer() {
    if (leader == nullptr) return;
    const zuno::S_VECTOR4 officerPoint = {leader->pos[0], 0.0f, leader->pos[1], 1.0f};
    zuno::S_VECTOR4 spot = officerPoint;
    // The squad is placed whether or not a standing cell was found; a failed search just leaves it
    // without a route to the officer.
    const bool found = SnapToStandingCell(this, officerPoint, &spot);
    PlaceAt(spot.x, spot.z);
    // The old slot goes back before a new one is written to routeSlot; otherwise its number would
    // be lost and the slot never released.
    ReleaseRouteSlot();
    if (CStageLinkTable* links = StageLinks(); found && links != nullptr) {
        links->AcquireRouteOnGround(&routeSlot, position[0], position[1], leader->pos[0], leader->pos[1],
                                    OfficerRouteLayer(leader), -1.0f);
    }
    routeCode = kNoRouteCode;
}

void CSquad::ReleaseRouteSlot() {
    if (routeSlot >= 0) {
        if (CStageLinkTable* links = StageLinks()) links->ReleaseSlot(routeSlot);
    }
    // Cleared even when there is no link table, so a second call does not release the same slot
    // again.
    routeSlot = -1;
    routeCode = kNoRouteCode;
}

// Asking changes state: the follow mark and a full replan timer are used up by the call that
// reports them, so a second call may answer differently. Otherwise the answer is whether the goal
// lies outside the squad's route cell.
bool CSquad::NeedsRoute() {
    if ((flags & kFollowChanged) != 0) {
        flags &= ~kFollowChanged;
        return true;
    }
    if (replanTimer >= kReplanSeconds) {
        replanTimer = 0.0f;
        return true;
    }
    float point[2] = {position[0], position[1]};
    // The sources are tried in a fixed order: followed squad, move target, target area, then the
    // officer followed by the leader. With none of them, the squad's own position is compared with
    // its stored route cell.
    if (HasFollowedSquad() != 0) {
        Copy(GetFollowedSquad()->position, point);
    } else if (leader != nullptr && HasMoveTarget(*leader)) {
        Copy(leader->moveTarget, point);
    } else if (const CBattleArea* area = leader != nullptr ? TargetAreaOf(*leader) : nullptr) {
        AnchorPoint(*area, point);
    } else if (const COfficer* followed = leader != nullptr ? LeaderOfficerOf(*leader) : nullptr) {
        Copy(followed->pos, point);
    }
    return WorldToCell(point[0], kRouteCellFactor) != routeCell[0] ||
           WorldToCell(point[1], kRouteCellFactor) != routeCell[1];
}

int CSquad::ChooseGoal() {
    // NeedsRoute comes first, so even a squad without a leader uses up its follow mark and timer.
    // A result of 0 therefore means either that nothing was due or that no route exists.
    if (!NeedsRoute() || leader == nullptr) return 0;
    // Both marks describe the goal picked in this call; UpdateRoute reads them below to decide how
    // the last cell is handled.
    flags &= ~(kGoalIsSecondary | kGoalIsLeaderOfficer);
    const COfficer& officer = *leader;
    float point[2] = {position[0], position[1]};
    EGoalKind kind = kGoalOwn;
    if (IsOnlinePlay() && (flags & kDirectMove) != 0) {
        Copy(goal, point);
        // IsNavCellOpen also answers false when there is no grid, so the grid is tested
        // separately; otherwise a stage without one would lose every direct goal.
        if (GetStageNavigationGrid() != nullptr && !IsNavCellOpen(point)) Copy(position, point);
    } else if ((flags & kGoalIsOfficer) != 0) {
        Copy(officer.pos, point);
    } else if (HasFollowedSquad() != 0) {
        Copy(GetFollowedSquad()->position, point);
        kind = kGoalFollowed;
    } else if (HasMoveTarget(officer)) {
        // An escort goes to the move target itself and ignores the secondary point.
        if (HasSecondaryPoint() != 0 && officer.behaviour != kEscortType) {
            Copy(secondaryPoint, point);
            flags |= kGoalIsSecondary;
        } else {
            Copy(officer.moveTarget, point);
        }
        kind = officer.behaviour == kEscortType ? kGoalLeader : kGoalMoveTarget;
    } else if (officer.leader == COfficer::kNone16) {
        if (officer.targetArea >= 0) {
            // If the index names no area and there is no secondary point, the goal remains the
            // squad's own position.
            kind = kGoalArea;
            if (HasSecondaryPoint() != 0) {
                Copy(secondaryPoint, point);
                flags |= kGoalIsSecondary;
            } else if (const CBattleArea* area = TargetAreaOf(officer)) {
                AnchorPoint(*area, point);
            }
        }
    } else {
        flags |= kGoalIsLeaderOfficer;
        if (const COfficer* followed = LeaderOfficerOf(officer)) {
            Copy(followed->pos, point);
            kind = kGoalLeader;
        }
    }
    const CBattleRoster* roster = Roster();
    // Runs after the choice above and overrides its point, but leaves the kind and the marks as
    // they were set.
    if ((officer.state & (kOfficerGoesToArea | kOfficerAreaOrder)) != 0 && roster != nullptr &&
        officer.homeArea != CBattleRoster::kNoArea) {
        if (const CBattleArea* area = roster->GetArea(officer.GetCurrentArea())) AnchorPoint(*area, point);
    }
    goalCell[0] = WorldToCell(point[0], kRouteCellFactor);
    goalCell[1] = WorldToCell(point[1], kRouteCellFactor);
    Copy(point, goal);
    if (UpdateRoute() != 0) return 1;
    // A followed squad that cannot be reached is given up. Other goals are kept and tried again
    // when NeedsRoute next says so.
    if (kind == kGoalFollowed) StopFollowing();
    return 0;
}

// Returns 0 only if the grid finds no way. A result of 1 does not promise a new waypoint, since
// several cases keep the old one.
int CSquad::UpdateRoute() {
    const CNavigationGrid* grid = GetStageNavigationGrid();
    if (grid == nullptr) {
        // Without a grid the squad walks straight at the goal.
        Copy(goal, waypoint);
        return 1;
    }
    const bool guided = (flags & kOfficerLed) != 0 || followedSquad != kNone;
    if (routeCell[0] == goalCell[0] && routeCell[1] == goalCell[1]) {
        // Inside the goal cell, a guided squad walks on to the exact point, while any other keeps
        // its earlier waypoint.
        if (guided) {
            nextCell[0] = routeCell[0];
            nextCell[1] = routeCell[1];
            Copy(goal, waypoint);
        }
        return 1;
    }
    NavCellCoord next = {};
    if (grid->GetNextCell(&next, {routeCell[0], routeCell[1]}, {goalCell[0], goalCell[1]},
                          OfficerRouteLayer(leader)) == 0) {
        // Zero stands for "no waypoint": TryAdvance refuses to walk to a zero coordinate, so the
        // squad stands still.
        nextCell[0] = nextCell[1] = 0;
        waypoint[0] = waypoint[1] = 0.0f;
        return 0;
    }
    // An unchanged next cell keeps its waypoint; picking a free sub-cell again on each call could
    // make the squad change direction midway.
    if ((next.x == routeCell[0] && next.z == routeCell[1]) || (next.x == nextCell[0] && next.z == nextCell[1]))
        return 1;
    const bool towardGoal = next.x == goalCell[0] && next.z == goalCell[1];
    const bool plain = !guided && (flags & (kGoalIsSecondary | kGoalIsLeaderOfficer)) == 0;
    float point[2] = {};
    // A plain squad whose next cell is already the goal cell returns before nextCell and waypoint
    // are written.
    if (towardGoal && plain) return 1;
    if (towardGoal) {
        Copy(goal, point);
    } else {
        std::int32_t column = 0;
        std::int32_t row = 0;
        grid->PickFreeSubCell(static_cast<std::uint32_t>(next.x), static_cast<std::uint32_t>(next.z), &column, &row);
        // The picked column and row are area cells, so column 12 becomes x = 6000.
        point[0] = static_cast<float>(column) * kCellSize;
        point[1] = static_cast<float>(row) * kCellSize;
    }
    nextCell[0] = next.x;
    nextCell[1] = next.z;
    Copy(point, waypoint);
    return 1;
}

// Returns 1 when the waypoint is reached. A squad that is held or blocked returns before Step and
// so keeps its move credit.
int CSquad::TryAdvance() {
    flags &= ~kBlocked;
    const CBattleRoster* roster = Roster();
    bool held = false;
    if (leader != nullptr && roster != nullptr) {
        const COfficer& officer = *leader;
        if ((officer.state & (kOfficerMoveA | kOfficerMoveB)) == 0 && (officer.extA & kExtLeavesAreas) == 0 &&
            officer.behaviour != kEscortType) {
            const CBattleArea* area = roster->FindAreaByCell(routeCell[0], routeCell[1]);
            // In an unreleased area that another side owns, the squad may move between the area's
            // cells but not leave it.
            held = area != nullptr && (area->flags & CBattleArea::kReleased) == 0 &&
                   area->owner != static_cast<std::int32_t>(officer.team) &&
                   area->ContainsCell(nextCell[0], nextCell[1]) == 0;
        }
        // A crowd matters only to a squad about to enter another cell.
        if ((routeCell[0] != nextCell[0] || routeCell[1] != nextCell[1]) &&
            (officer.state & (kOfficerMoveOrder | kOfficerMoveA | kOfficerMoveB)) == 0 &&
            officer.IsAreaBound() == 0 && officer.eventOrder == 0 &&
            IsDensityCellFull(*roster, nextCell, team, UsesTightCrowdLimit() != 0)) {
            // Marks crowding alone; a squad held in its area also returns 0 but without this flag.
            flags |= kBlocked;
            return 0;
        }
    }
    if (held || IsNearZero(waypoint[0]) || IsNearZero(waypoint[1])) return 0;
    return Step(waypoint);
}

int CSquad::Step(const float* target) {
    // Credit counts for one second at most: 2.5 seconds at 300 units a second still gives a step
    // of 300.
    const float length = std::min(moveCredit, 1.0f) * StepLengthPerSecond(leader, orderKind);
    // Written as a negated comparison so that a NaN credit is turned away as well.
    if (!(length > 0.0f)) return 0;
    const float dx = target[0] - destination[0];
    const float dz = target[1] - destination[1];
    const float ax = std::fabs(dx);
    const float az = std::fabs(dz);
    // The walk's own distance estimate, cheaper than a square root.
    const float remaining = std::max(ax, az) + 0.5f * std::min(ax, az);
    // With atan2(dx, dz), facing 0 looks along +z and a quarter turn looks along +x.
    if (dx * dx + dz * dz >= kTurnDistanceSquared) facing = std::atan2(dx, dz);
    int reached = 0;
    // A step longer than the estimate snaps to the target. This also catches a remaining distance
    // of 0, which would otherwise be the divisor below.
    if (length > remaining) {
        destination[0] = target[0];
        destination[1] = target[1];
        reached = 1;
    } else {
        // For dx 300 and dz 400 the estimate is 400 + 150 = 550 against a true 500. A step of 300
        // then covers a fraction of 0.545, about 273 units, so diagonal walks are somewhat slower.
        const float fraction = length / remaining;
        destination[0] += dx * fraction;
        destination[1] += dz * fraction;
    }
    CommitDestination();
    // The whole credit is spent even when the target was closer than the step; nothing carries
    // over.
    moveCredit = 0.0f;
    return reached;
}

void CSquad::MoveToPoint(const float* point) {
    const CUnitController* head = members[0];
    const std::uint8_t unitKind = head != nullptr ? head->kind : kind;
    bool noRoute = false;
    if (CStageLinkTable* links = StageLinks(); unitKind < 2 && links != nullptr) {
        std::int32_t slot = CStageLinkTable::kNoSlot;
        // The route is acquired just to learn whether one exists, and its slot is given back at
        // once.
        noRoute = links->AcquireRouteOnGround(&slot, position[0], position[1], point[0], point[1],
                                              OfficerRouteLayer(leader), -1.0f) == CStageLinkTable::kNoRoute;
        links->ReleaseSlot(slot);
    }
    const float dx = point[0] - position[0];
    const float dz = point[1] - position[1];
    const float distance = dx * dx + dz * dz;
    if (distance < kArrivedSquared) {
        flags &= ~kDirectMove;
        return;
    }
    const std::int32_t count = std::min<std::int32_t>(CountMembers(), kSlots);
    // In these cases the squad does not walk as a body: each living unit is sent to the point by
    // itself, and the squad returns to its ordinary goal.
    if (FindFirstLiveMember() == nullptr || distance > kFarSquared || noRoute) {
        const zuno::S_VECTOR4 ground = {point[0], GroundHeightAtPoint(point[0], point[1]), point[1], 1.0f};
        for (std::int32_t slot = 0; slot < count; ++slot) {
            CUnitController* controller = members[slot];
            if (controller == nullptr) continue;
            if (controller->unit != nullptr && (controller->state & CUnitController::kStateDefeated) == 0) {
                controller->MoveUnitToward(ground, noRoute ? 1 : 0);
            } else {
                controller->targetIndex = CUnitController::kNoIndex;
            }
        }
        // Cleared before ChooseGoal, which in online play would otherwise take the old direct goal
        // again.
        flags &= ~kDirectMove;
        ChooseGoal();
        return;
    }
    for (std::int32_t slot = 0; slot < count; ++slot) {
        // Members drop their targets before the squad sets off for the point.
        if (members[slot] != nullptr) members[slot]->targetIndex = CUnitController::kNoIndex;
    }
    flags |= kDirectMove;
    goalCell[0] = WorldToCell(point[0], kRouteCellFactor);
    goalCell[1] = WorldToCell(point[1], kRouteCellFactor);
    // The goal is written here and routed directly, without ChooseGoal, so it takes effect even if
    // NeedsRoute would say no.
    Copy(point, goal);
    UpdateRoute();
    orderKind = 5;
}

int CSquad::Follow(std::uint32_t squadIndex) {
    const CBattleRoster* roster = Roster();
    // An index past the squad table (999 among them) names no squad to follow.
    CSquad* followed = nullptr;
    if (roster != nullptr && squadIndex < static_cast<std::uint32_t>(roster->squadTable.count))
        followed = static_cast<CSquad*>(roster->squadTable.items[squadIndex]);
    if (followed == nullptr) {
        // An invalid index also ends any following already under way.
        StopFollowing();
        return 0;
    }
    followedSquad = static_cast<std::uint16_t>(squadIndex);
    // Makes the next NeedsRoute answer true at once instead of waiting for the replan timer.
    flags |= kFollowChanged;
    if (!IsOnlinePlay()) return 0;
    const CUnitController* head = followed->members[0];
    if (head != nullptr && (head->state & CUnitController::kStatePlayerCharacter) != 0) {
        const CProgressRecord* record = GetProgressRecord();
        const std::int32_t local = record != nullptr ? static_cast<std::int32_t>(record->RunWord(kRunLocalPlayer)) : 0;
        // A squad headed by a player character is flagged according to whether that player is the
        // local one; without a record, player 0 counts as local.
        return SetHiddenFromLocal(head->GetPlayerIndex() != local);
    }
    const CProgressRecord* record = GetProgressRecord();
    // For any other squad the host bit decides, and a missing record counts as not being the host.
    return SetHiddenFromLocal(record == nullptr || (record->OnlineFlags() & kOnlineHost) == 0);
}

void CSquad::StopFollowing() {
    LeaveFollowedSquad();
    orderKind = 0;
}

void CSquad::Regroup() {
    flags2 |= kAreaChangedHands;
    orderKind = 0;
    // A squad of an area-bound leader gets the mark but no replan request.
    if (leader == nullptr || leader->IsAreaBound() == 0) flags |= kReplanRequested;
}

int CSquad::IsExemptFromDistance() const {
    if (leader == nullptr) return 0;
    if ((leader->extA & kExtDistanceExempt) != 0) return 1;
    if ((flags & kOfficerLed) == 0) return 0;
    return (leader->extB & kExtDistanceExempt) != 0 || (leader->gaugeFlags & kGaugeDistanceExempt) != 0 ||
                   (leader->state & kOfficerExemptState) != 0
               ? 1
               : 0;
}

// Stores the distance and returns the attached player, or kNoPlayer. Exempt squads get 0, as do
// those of a retreated officer in online play.
std::int32_t CSquad::UpdatePlayerDistance(const PlayerPoints& players) {
    float distance = 0.0f;
    const bool retreated = leader != nullptr && (leader->state & kOfficerRetreated) != 0;
    if (IsExemptFromDistance() == 0 && !(retreated && IsOnlinePlay())) {
        if (leader != nullptr && (leader->extA & kExtFarFromPlayers) != 0) {
            distance = kFarFromPlayers;
        } else {
            distance = players.Nearest({position[0], 0.0f, position[1], 1.0f});
        }
    }
    for (std::int32_t player = 0; player < 2; ++player) {
        // An attached player overrides every distance worked out above, exemptions included; if
        // both are attached, player 0 wins.
        if (playerNear[player] != 0) {
            playerDistance = kPlayerAttached;
            return player;
        }
    }
    playerDistance = distance;
    return CUnitController::kNoPlayer;
}

// A point must lie in the leader's target area, if there is one, and in the move target's cell
// while that state bit is set. A squad without a leader is tested on distance alone, and exactly
// 500 units still counts.
int CSquad::IsPointInReach(const float* point) const {
    if (leader != nullptr) {
        const std::int32_t cx = WorldToCell(point[0], kRouteCellFactor);
        const std::int32_t cz = WorldToCell(point[1], kRouteCellFactor);
        if (const CBattleArea* area = TargetAreaOf(*leader); area != nullptr && area->ContainsCell(cx, cz) == 0)
            return 0;
        if ((leader->state & kOfficerInMoveTargetCell) != 0 &&
            (cx != WorldToCell(leader->moveTarget[0], kRouteCellFactor) ||
             cz != WorldToCell(leader->moveTarget[1], kRouteCellFactor))) {
            return 0;
        }
    }
    const float dx = point[0] - position[0];
    const float dz = point[1] - position[1];
    return dx * dx + dz * dz <= kReachSquared ? 1 : 0;
}

int CSquad::StepStationTimer() {
    // Offline the answer is 0, the same as for a timer that has just run out, so callers have
    // nothing to wait for.
    if (!IsOnlinePlay()) return 0;
    return StepTimer(flags, kStationTimerOn, stationTimer, kStationFrames);
}

int CSquad::StepOnlineTimer() {
    const CProgressRecord* record = GetProgressRecord();
    // Anyone but the host gets 0 at once, and the flag and timer are left untouched.
    if (!IsOnlinePlay() || record == nullptr || (record->OnlineFlags() & kOnlineHost) == 0) return 0;
    return StepTimer(flags, kOnlineTimerOn, onlineTimer, kOnlineFrames);
}
