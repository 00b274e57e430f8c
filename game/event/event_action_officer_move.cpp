/*
 * Event actions that send officers to new places on the battlefield, bring them in or take them
 * out. Init copies the entry's parameters into fields, Execute starts the action at once or
 * through DelayedExecute, Tick carries a delayed one on, and Apply makes the change to one
 * officer. Apply takes one of two main paths: RouteTo writes a destination and a movement order
 * into the officer, while PlaceOrOrder and its relatives hand the point to the officer's own
 * relocation or player placement. Cell and block numbers are turned into world points before
 * either path is taken.
 */
#include "game/event/event_action_officer_move.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <utility>

#include "app/application.h"
#include "app/random_run.h"
#include "math/math_types.h"
#include "game/battle/battle_mission.h"
#include "game/event/event_action_local.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_roster.h"
#include "game/roster/commander.h"
#include "game/roster/officer.h"
#include "game/roster/squad.h"
#include "game/stage/area_grid.h"
#include "game/stage/field_grid.h"
#include "online/online_session.h"

namespace {

// The officer bits these actions read, by the values the events give them: 0x2 down, 0x10 (the events'
// clear-orders bit), 0x80000 out of play; the status word is the state's second word.
constexpr std::uint64_t kStateClearsOrders = COfficer::kStateDefeated;
constexpr std::uint64_t kStateOutOfPlay = COfficer::kStatePlayerSide;
constexpr std::uint64_t kStatusRouted = COfficer::kStateCellBound;
// Officers of this role never take a new destination from these actions.
constexpr std::uint8_t kRoleEscort = 5;
// A cell whose area byte in either layer is this is no place to stand.
constexpr std::int8_t kClosedArea = CAreaGrid::kBlockedArea;

// The officer's destination becomes the point under a movement order, and its squads follow their links.
void RouteTo(COfficer& officer, const float (&point)[2], bool cellBound) {
    // The target, order and state bits are all written before RefreshSquads, so the squads are
    // refreshed against the finished order. With cellBound false the kStatusRouted bit is left as
    // it was, not cleared.
    officer.SetMoveTarget(point);
    officer.eventOrder = 1;
    officer.state |= COfficer::kStateMoveOrder;
    if (cellBound) officer.state |= kStatusRouted;
    officer.RefreshSquads();
}

}  // namespace

namespace officer_move {

// Shuffles in place by swapping each slot with itself or a later one. Every draw must lie from 0
// to its bound minus 1: slot 0 has bound 25 and reaches slots 0 to 24, slot 23 has bound 2 and
// reaches 23 or 24. A larger draw would index past the array.
void ShufflePlaces(std::uint8_t (&places)[kAreaPlaces]) {
    constexpr std::uint32_t kSwaps = kAreaPlaces - 1;
    // Bounds 25, 24, ..., 2: the 24 draws are taken as one run of the generator.
    constexpr auto kBounds = [] {
        std::array<std::int32_t, kSwaps> bounds{};
        for (std::uint32_t i = 0; i < kSwaps; ++i) bounds[i] = static_cast<std::int32_t>(kAreaPlaces - i);
        return bounds;
    }();
    std::int32_t draws[kSwaps];
    DrawRandomRun(kBounds.data(), draws, kSwaps);
    for (std::uint32_t i = 0; i < kSwaps; ++i) std::swap(places[i], places[i + static_cast<std::uint32_t>(draws[i])]);
}

// Both move bits are cleared first so that exactly one of them is set afterwards: mode 1 gives
// kStateMoveB, any other value gives kStateMoveA.
void ApplyRouteMode(COfficer& officer, std::uint16_t mode) {
    officer.state &= ~(COfficer::kStateMoveA | COfficer::kStateMoveB);
    officer.state |= mode == 1 ? COfficer::kStateMoveB : COfficer::kStateMoveA;
    officer.state &= ~COfficer::kStateBit18;
}

// Callers run this last, after the new place has been handed over. An officer without state bit 5
// is left alone.
void RedeployWhenWithdrawn(COfficer& officer) {
    if (officer.HasStateBit5() != 0) officer.Appear(false);
}

// Delayed actions test this when they apply, not when they start, so the answer reflects who holds
// the entry at that moment. A true result makes the caller skip the officer entirely.
bool IsHeldAtSecondPlayerEntry(std::uint32_t officerIndex, const COfficer& officer) {
    return officerIndex == kSecondPlayerEntry && officer.IsPlayerOfficer() == 0;
}

// The half cell moves the point from the cell's corner to its middle: cell 3 gives 3.5 cell sizes.
// Negative cells are not rejected here.
void CellCentre(std::int32_t cx, std::int32_t cz, float (&out)[2]) {
    out[0] = static_cast<float>(cx) * kCellSize + kCellSize / 2.0f;
    out[1] = static_cast<float>(cz) * kCellSize + kCellSize / 2.0f;
}

// Codes count quarter turns, so code 2 gives two of them. kHeadingNone gives the same 0 as code 0,
// so the caller can't tell the two apart from the result.
float OrderHeading(std::uint16_t code) {
    return code == kHeadingNone ? 0.0f : static_cast<float>(code) * kQuarterTurn;
}

void SendOfficerToArea(COfficer& officer, const CBattleArea& area) {
    if (officer.behaviour == kRoleEscort) return;
    officer.ClearLeader();
    float point[2];
    CellCentre(area.anchor[0], area.anchor[1], point);
    // targetArea is signed while area ids are unsigned, so the cast back is needed for ids above
    // 127: id 200 is stored as -56 and compares as 200 again. An officer already bound for this
    // area doesn't get the heading bit set anew, but its route is still rewritten below.
    if (static_cast<std::uint8_t>(officer.targetArea) != area.id) {
        officer.targetArea = static_cast<std::int8_t>(area.id);
        officer.state |= COfficer::kStateHeadingForArea;
    }
    RouteTo(officer, point, false);
}

// The strict, replan, c and d flags reach only the Relocate branch; a player officer takes the
// point alone. An officer with the kStateOutOfPlay bit is skipped unless orderOutOfPlay is set.
// The heading handed to Relocate is a fixed quarter turn.
void PlaceOrOrder(COfficer& officer, const float (&point)[2], bool strict, bool replan, bool c, bool d,
                  bool orderOutOfPlay) {
    if (officer.IsPlayerOfficer() != 0) {
        officer.SetPlayerPlacement(point);
    } else if (orderOutOfPlay || officer.HasState(kStateOutOfPlay) == 0) {
        officer.Relocate(kQuarterTurn, point, strict, replan, c, d, 0);
    }
}

}  // namespace officer_move

using namespace officer_move;

namespace {

using event_action::Seconds;

// The first squad of the officer's ring that the test accepts; null for none.
template <class Test>
CSquad* FirstSquad(const COfficer& officer, Test&& test) {
    for (std::uint32_t i = 0; i < officer.GetSquadCount(); ++i) {
        CSquad* squad = officer.GetSquad(i);
        // Empty ring slots are skipped before the test runs, so a test may take its squad by
        // reference.
        if (squad != nullptr && test(*squad)) return squad;
    }
    return nullptr;
}

// A cell an officer may be routed to: on the stage's area grid, open, in no closed area of either layer, and
// flagged for placement. Without a grid every cell is free.
bool IsFreeCell(std::int32_t cx, std::int32_t cz) {
    const CAreaGrid* grid = GetStageAreaGrid();
    if (grid == nullptr) return true;
    // The bounds test must come before the cell reads below. With a width of 100, cx may run from
    // 0 to 99.
    if (cx < 0 || cz < 0 || cx >= grid->width || cz >= grid->height) return false;
    if (grid->GetCollisionKindAtCell(cx, cz) != 0) return false;
    if (grid->GetCellByte(cx, cz, 0) == kClosedArea || grid->GetCellByte(cx, cz, 1) == kClosedArea) return false;
    // The placement flag is looked up by world position, not by cell number, so the cell's centre
    // stands for the whole cell.
    float centre[2];
    CellCentre(cx, cz, centre);
    return FieldCellHasFlag16({centre[0], 0.0f, centre[1], 1.0f});
}

// Routes the officer to the cell: it leaves its leader first (role 5 refuses).
void RouteToCell(COfficer& officer, std::int32_t cx, std::int32_t cz, bool cellBound) {
    float point[2];
    CellCentre(cx, cz, point);
    RouteTo(officer, point, cellBound);
}

// The area step of types 75 and 76: orders cleared when asked (or by state bit 0x10), then placed or ordered.
void MoveToArea(COfficer& officer, const CBattleArea& area, bool clearOrders, bool c, bool d) {
    float point[2];
    CellCentre(area.anchor[0], area.anchor[1], point);
    // Old orders go before the new placement is given, so the clearing can't touch the order that
    // follows.
    if (officer.HasState(kStateClearsOrders) != 0 || clearOrders) officer.ClearOrders();
    PlaceOrOrder(officer, point, true, true, c, d, true);
    RedeployWhenWithdrawn(officer);
}

}  // namespace

// ---- type 8 ----

int RelocateSquadsAtCell::Init(const std::uint8_t* /*entry*/) {
    cellX = GetParam(1);
    cellZ = GetParam(2);
    targetX = GetParam(3);
    targetZ = GetParam(4);
    return 1;
}

int RelocateSquadsAtCell::Execute(std::uint8_t /*mask*/) {
    ApplyToAllOfficers();
    return 1;
}

// One squad on the source cell is enough to move the whole officer, and the rest of its squads are
// not checked. Officers with the kStateOutOfPlay bit stay put unless they are player officers.
void RelocateSquadsAtCell::Apply(COfficer* officer) {
    if (officer == nullptr) return;
    const CSquad* squad = FirstSquad(*officer, [this](const CSquad& s) {
        return s.areaCell[0] == cellX && s.areaCell[1] == cellZ;
    });
    if (squad == nullptr) return;
    float point[2];
    CellCentre(targetX, targetZ, point);
    PlaceOrOrder(*officer, point, true, false, false, false, false);
}

// ---- types 11 and 39 ----

int PlaceOfficerInBlock::Init(const std::uint8_t* /*entry*/) {
    officerIndex = GetOfficerParam(1);
    blockX = GetParam(2);
    blockZ = GetParam(3);
    return 1;
}

int PlaceOfficerInBlock::Execute(std::uint8_t /*mask*/) {
    return ExecuteOnOfficer(officerIndex);
}

void PlaceOfficerInBlock::Apply(COfficer* officer) {
    if (officer == nullptr || officer->behaviour == kRoleEscort) return;
    officer->ClearLeader();
    // The inner 3 x 3 cells of the block, column by column.
    std::int32_t free[9][2];
    std::int32_t count = 0;
    for (std::int32_t i = 0; i < 3; ++i) {
        for (std::int32_t j = 0; j < 3; ++j) {
            // A block is 5 cells wide, and the + 1 skips its outer ring: block 2 spans cells 10 to
            // 14, so i from 0 to 2 gives cells 11 to 13.
            const std::int32_t cx = 5 * std::int32_t{blockX} + 1 + i;
            const std::int32_t cz = 5 * std::int32_t{blockZ} + 1 + j;
            if (!IsFreeCell(cx, cz)) continue;
            free[count][0] = cx;
            free[count][1] = cz;
            ++count;
        }
    }
    // No free cell keeps the destination the officer had.
    if (count == 0) return;
    const std::int32_t chosen = RandomBelow(count);
    RouteToCell(*officer, free[chosen][0], free[chosen][1], true);
}

int PlaceOfficerInBlockWithMode::Init(const std::uint8_t* entry) {
    PlaceOfficerInBlock::Init(entry);
    mode = GetParam(4);
    return 1;
}

// The mode is applied even when the base Apply returned early, so an officer of role 5, or one
// whose block had no free cell, still has its move bits changed.
void PlaceOfficerInBlockWithMode::Apply(COfficer* officer) {
    if (officer == nullptr) return;
    PlaceOfficerInBlock::Apply(officer);
    ApplyRouteMode(*officer, mode);
}

// ---- types 37 and 40 ----

int PlaceOfficerAtCell::Init(const std::uint8_t* /*entry*/) {
    officerIndex = GetOfficerParam(1);
    cellX = GetParam(2);
    cellZ = GetParam(3);
    return 1;
}

int PlaceOfficerAtCell::Execute(std::uint8_t /*mask*/) {
    return ExecuteOnOfficer(officerIndex);
}

// The cell is taken as given: unlike the block action, there is no IsFreeCell test, so a closed or
// out-of-range cell still becomes the destination.
void PlaceOfficerAtCell::Apply(COfficer* officer) {
    if (officer == nullptr || officer->behaviour == kRoleEscort) return;
    officer->ClearLeader();
    RouteToCell(*officer, cellX, cellZ, false);
}

int PlaceOfficerAtCellWithMode::Init(const std::uint8_t* entry) {
    PlaceOfficerAtCell::Init(entry);
    mode = GetParam(4);
    return 1;
}

// As with the block action, an officer of role 5 keeps its destination but still gets the new move
// bits.
void PlaceOfficerAtCellWithMode::Apply(COfficer* officer) {
    if (officer == nullptr) return;
    PlaceOfficerAtCell::Apply(officer);
    ApplyRouteMode(*officer, mode);
}

// ---- type 19 ----

int ReactivateOfficerSquads::Init(const std::uint8_t* /*entry*/) {
    officerIndex = GetOfficerParam(1);
    delay = Seconds(GetParam(2));
    holdA = GetParam(3);
    holdB = GetParam(6);
    return 1;
}

int ReactivateOfficerSquads::Execute(std::uint8_t mask) {
    return DelayedExecute(mask, delay);
}

int ReactivateOfficerSquads::Tick(float step) {
    return TickThenApply(step, officerIndex);
}

// Does nothing unless state bit 5 is set. The hold flags are set before Appear, so they are in
// place when the squads come back.
void ReactivateOfficerSquads::Apply(COfficer* officer) {
    if (officer == nullptr || IsHeldAtSecondPlayerEntry(officerIndex, *officer)) return;
    if (officer->HasStateBit5() == 0) return;
    officer->SetSquadHoldFlags(holdA == 1, holdB == 1);
    officer->Appear(false);
}

// ---- type 21 ----

int DeployTeamInRect::Init(const std::uint8_t* /*entry*/) {
    team = GetParam(1);
    x0 = GetParam(2);
    z0 = GetParam(3);
    x1 = GetParam(4);
    z1 = GetParam(5);
    withdraw = GetParam(6);
    return 1;
}

// Both edges count as inside. A rectangle whose first corner is greater than its second on either
// axis matches nothing.
bool DeployTeamInRect::InRect(std::int32_t x, std::int32_t z) const {
    return x >= x0 && x <= x1 && z >= z0 && z <= z1;
}

// The officers are handled even when there is no roster. The commander and area flags are only
// ever added here, and they are added whether the action withdraws or deploys.
int DeployTeamInRect::Execute(std::uint8_t /*mask*/) {
    ApplyToAllOfficers();
    CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr) return 1;
    // The officers' squads are tested in blocks, the commanders and area blocks in cells (x 5), as written.
    for (std::int32_t i = 0; i < roster->commanders.count; ++i) {
        CCommander* commander = roster->GetCommander(static_cast<std::uint32_t>(i));
        // Multiplying by 5 gives the block's lowest cell, and only that cell is tested. Block 2
        // tests as 10, so a rectangle from 11 to 14 misses it although the block covers those
        // cells.
        if (commander != nullptr && commander->team == team && InRect(5 * commander->block[0], 5 * commander->block[1]))
            commander->flags |= CCommander::kFlagMarked;
    }
    for (std::int32_t i = 0; i < roster->areaTable.count; ++i) {
        CBattleArea* area = roster->GetArea(static_cast<std::uint32_t>(i));
        if (area == nullptr || area->owner != team || area->cellCount < 1) continue;
        // The count is capped at the size of the cell list so that the loop can't read past it.
        // One cell inside the rectangle is enough to flag the area.
        const std::int32_t cells = area->cellCount < static_cast<std::int32_t>(CBattleArea::kMaxCells)
                                       ? area->cellCount
                                       : static_cast<std::int32_t>(CBattleArea::kMaxCells);
        for (std::int32_t c = 0; c < cells; ++c) {
            if (InRect(5 * area->cells[c][0], 5 * area->cells[c][1])) area->flags |= CBattleArea::kCaptainPost;
        }
    }
    return 1;
}

// A single squad inside the rectangle decides for the whole officer. Any nonzero withdraw value
// takes it out; 0 brings it in.
void DeployTeamInRect::Apply(COfficer* officer) {
    if (officer == nullptr || officer->team != team) return;
    const CSquad* squad = FirstSquad(*officer, [this](const CSquad& s) { return InRect(s.routeCell[0], s.routeCell[1]); });
    if (squad == nullptr) return;
    if (withdraw != 0) {
        officer->Withdraw();
    } else {
        officer->Appear(false);
    }
}

// ---- type 22 ----

int MoveOfficerToCell::Init(const std::uint8_t* /*entry*/) {
    officerIndex = GetOfficerParam(1);
    cellX = GetParam(2);
    cellZ = GetParam(3);
    heading = GetParam(4);
    delay = Seconds(GetParam(5));
    flagC = GetParam(6);
    flagD = GetParam(12);
    clearOrders = GetParam(10);
    onlinePlacement = GetParam(11);
    return 1;
}

int MoveOfficerToCell::Execute(std::uint8_t mask) {
    return DelayedExecute(mask, delay);
}

int MoveOfficerToCell::Tick(float step) {
    return TickThenApply(step, officerIndex);
}

void MoveOfficerToCell::Apply(COfficer* officer) {
    if (officer == nullptr || IsHeldAtSecondPlayerEntry(officerIndex, *officer)) return;
    float point[2];
    CellCentre(cellX, cellZ, point);
    if (officer->HasState(kStateClearsOrders) != 0 || clearOrders == 1) officer->ClearOrders();
    // Only a non-player officer without the kStateOutOfPlay bit is relocated with a converted
    // heading. All others, including non-player officers with that bit, go through
    // PlacePlayerOfficer, which receives the raw heading code.
    if (officer->IsPlayerOfficer() == 0 && officer->HasState(kStateOutOfPlay) == 0) {
        officer->Relocate(OrderHeading(heading), point, false, true, flagC == 1, flagD == 1, 0);
    } else {
        const CBattleMission* mission = GetBattleMission();
        // Without a mission there is no lock to honour, so relocation is allowed.
        const bool relocate = mission == nullptr || mission->relocationLock == 0;
        officer->PlacePlayerOfficer(point, heading, relocate, IsOnlinePlay() && onlinePlacement == 1);
    }
    RedeployWhenWithdrawn(*officer);
}

// ---- type 23 ----

int ScatterSquadsFromBlock::Init(const std::uint8_t* /*entry*/) {
    blockX = GetParam(1);
    blockZ = GetParam(2);
    targetX = GetParam(3);
    targetZ = GetParam(4);
    return 1;
}

int ScatterSquadsFromBlock::Execute(std::uint8_t /*mask*/) {
    ApplyToAllOfficers();
    return 1;
}

// Matches on routeCell, where the type 8 action matches on areaCell. Each matching officer draws
// its own point, so several officers leaving one block spread out around the target.
void ScatterSquadsFromBlock::Apply(COfficer* officer) {
    if (officer == nullptr) return;
    const CSquad* squad = FirstSquad(*officer, [this](const CSquad& s) {
        return s.routeCell[0] == blockX && s.routeCell[1] == blockZ;
    });
    if (squad == nullptr) return;
    const float cx = static_cast<float>(targetX) * kBlockSize + kBlockSize / 2.0f;
    const float cz = static_cast<float>(targetZ) * kBlockSize + kBlockSize / 2.0f;
    const CAreaGrid* grid = GetStageAreaGrid();
    // A point within 1,500 units of the block's centre, drawn until it is open ground; the last one after
    // kTries draws, or the first without a grid.
    zuno::S_VECTOR4 point = {};
    for (std::uint32_t attempt = 0; attempt < kTries; ++attempt) {
        const auto r1 = static_cast<float>(RandomBelow(0xFFFF));
        const auto r2 = static_cast<float>(RandomBelow(0xFFFF));
        // Each axis is drawn separately, so the points fill a square around the centre. A draw of
        // 0 gives +1500, 32768 gives 0, and the highest draws come close to -1500.
        point = {cx + 1500.0f - r1 * 3000.0f / 65536.0f, 0.0f, cz + 1500.0f - r2 * 3000.0f / 65536.0f, 1.0f};
        if (grid == nullptr) break;
        if (!grid->IsBlocked(point, true) && !grid->IsInArea(kClosedArea, point) && FieldCellHasFlag16(point)) break;
    }
    const float target[2] = {point.x, point.z};
    PlaceOrOrder(*officer, target, true, false, false, false, false);
}

// ---- type 67 ----

int ReactivateOfficer::Init(const std::uint8_t* /*entry*/) {
    officerIndex = GetOfficerParam(1);
    delay = Seconds(GetParam(2));
    holdA = GetParam(3);
    restore = GetParam(4);
    holdB = GetParam(7);
    return 1;
}

int ReactivateOfficer::Execute(std::uint8_t mask) {
    return DelayedExecute(mask, delay);
}

int ReactivateOfficer::Tick(float step) {
    return TickThenApply(step, officerIndex);
}

// Unlike type 19, this sets the hold flags whether or not state bit 5 is set. Squads are restored
// before the officer appears, either on request or because state bit 3 is set.
void ReactivateOfficer::Apply(COfficer* officer) {
    if (officer == nullptr || IsHeldAtSecondPlayerEntry(officerIndex, *officer)) return;
    officer->SetSquadHoldFlags(holdA == 1, holdB == 1);
    if (restore == 1 || officer->HasStateBit3() != 0) officer->RestoreSquads();
    RedeployWhenWithdrawn(*officer);
}

// ---- type 75 ----

int MoveOfficerToArea::Init(const std::uint8_t* /*entry*/) {
    officerIndex = GetOfficerParam(1);
    areaKey = GetParam(2);
    delay = Seconds(GetParam(3));
    clearOrders = GetParam(5);
    flagC = GetParam(6);
    flagD = GetParam(7);
    return 1;
}

int MoveOfficerToArea::Execute(std::uint8_t mask) {
    return DelayedExecute(mask, delay);
}

int MoveOfficerToArea::Tick(float step) {
    return TickThenApply(step, officerIndex);
}

// The area is looked up when the action applies. If none is found, the officer is untouched and
// even its old orders stay.
void MoveOfficerToArea::Apply(COfficer* officer) {
    if (officer == nullptr || IsHeldAtSecondPlayerEntry(officerIndex, *officer)) return;
    const CBattleArea* area = ResolveActionArea(areaKey);
    if (area == nullptr) return;
    MoveToArea(*officer, *area, clearOrders == 1, flagC == 1, flagD == 1);
}

// ---- type 76 ----

int MoveOfficerToRandomArea::Init(const std::uint8_t* /*entry*/) {
    officerIndex = GetOfficerParam(1);
    region = GetParam(2);
    delay = Seconds(GetParam(3));
    unused = GetParam(4);
    clearOrders = GetParam(5);
    return 1;
}

int MoveOfficerToRandomArea::Execute(std::uint8_t mask) {
    return DelayedExecute(mask, delay);
}

int MoveOfficerToRandomArea::Tick(float step) {
    return TickThenApply(step, officerIndex);
}

void MoveOfficerToRandomArea::Apply(COfficer* officer) {
    const CBattleRoster* roster = GetBattleRoster();
    if (officer == nullptr || roster == nullptr || IsHeldAtSecondPlayerEntry(officerIndex, *officer)) return;
    // The first 25 areas of the region in roster order; the rest are not drawn from.
    std::uint8_t places[kAreaPlaces];
    std::fill(std::begin(places), std::end(places), kNoPlace);
    std::uint32_t count = 0;
    for (std::int32_t i = 0; i < roster->areaTable.count && count < kAreaPlaces; ++i) {
        const CBattleArea* area = roster->GetArea(static_cast<std::uint32_t>(i));
        // The id stored here is later passed to GetArea as an index, so an area's id must equal
        // its position in the roster.
        if (area != nullptr && area->region == region) places[count++] = area->id;
    }
    // Unused slots are shuffled along with the filled ones, and the loop below takes the first
    // filled slot. With 3 areas and 22 unused slots, each area is equally likely given even draws.
    // The shuffle uses 24 draws however many areas matched, even none.
    ShufflePlaces(places);
    const CBattleArea* target = nullptr;
    for (const std::uint8_t place : places) {
        if (place == kNoPlace) continue;
        target = roster->GetArea(place);
        break;
    }
    if (target == nullptr) return;
    MoveToArea(*officer, *target, clearOrders == 1, false, false);
}

// ---- type 77 ----

int PlaceOfficerAtPoint::Init(const std::uint8_t* /*entry*/) {
    officerIndex = GetOfficerParam(1);
    value = static_cast<std::uint8_t>(GetParam(2));
    x = GetParam(3);
    y = GetParam(4);
    z = GetParam(5);
    // The angle is turned back by 90 degrees: a parameter of 90 is stored as 0, and 0 is stored as
    // -90, which is why the field is signed.
    angle = static_cast<std::int16_t>(GetParam(7) - 90);
    place = GetParam(9);
    return 1;
}

int PlaceOfficerAtPoint::Execute(std::uint8_t /*mask*/) {
    return ExecuteOnOfficer(officerIndex);
}

void PlaceOfficerAtPoint::Apply(COfficer* officer) {
    if (officer == nullptr) return;
    // The shift is done in 64 bits so that a bit number above 31 stays valid.
    constexpr std::uint64_t kExtBit = std::uint64_t{1} << kExtFixedPlacement;
    // Any value other than 1 undoes the placement: both markers are cleared and the officer is
    // withdrawn. The stored point and turn stay as they were.
    if (place != 1) {
        officer->extA &= ~kExtBit;
        officer->state &= ~COfficer::kStateFixedPlacement;
        officer->Withdraw();
        return;
    }
    // A body that stands with its squad keeps its own place.
    if (officer->ownSquad != nullptr && officer->ownSquad->members[0] != nullptr) return;
    officer->extA |= kExtBit;
    officer->state |= COfficer::kStateFixedPlacement;
    officer->fixedPlace[0] = static_cast<float>(x);
    officer->fixedPlace[1] = static_cast<float>(y);
    officer->fixedPlace[2] = static_cast<float>(z);
    officer->fixedPlace[3] = 1.0f;
    // The turn is stored as a direction, cosine in slot 0 and sine in slot 2. A stored angle of 0
    // gives 1 and 0, and 90 gives about 0 and 1. Slots 1 and 3 are not written.
    const float radians = static_cast<float>(angle) * 3.14159265f / 180.0f;
    officer->fixedTurn[0] = std::cos(radians);
    officer->fixedTurn[2] = std::sin(radians);
    officer->entryAction = value;
    // Comes last, so the officer appears with its point, turn and entry action already set.
    officer->Appear(false);
}

// ---- types 81 and 82 ----

int SendOfficerToArea::Init(const std::uint8_t* /*entry*/) {
    officerIndex = GetOfficerParam(1);
    areaKey = static_cast<std::uint8_t>(GetParam(2));
    return 1;
}

int SendOfficerToArea::Execute(std::uint8_t /*mask*/) {
    return ExecuteOnOfficer(officerIndex);
}

void SendOfficerToArea::Apply(COfficer* officer) {
    if (officer == nullptr) return;
    // The namespace must be spelled out, because inside this class the plain name means the class
    // itself and not the free function. An area key that resolves to nothing leaves the officer as
    // it was.
    if (const CBattleArea* area = ResolveActionArea(areaKey)) officer_move::SendOfficerToArea(*officer, *area);
}

int SendOfficerToAreaWithMode::Init(const std::uint8_t* entry) {
    SendOfficerToArea::Init(entry);
    mode = GetParam(3);
    return 1;
}

// The mode is set even if no area was found or the officer's role refused the destination.
void SendOfficerToAreaWithMode::Apply(COfficer* officer) {
    if (officer == nullptr) return;
    SendOfficerToArea::Apply(officer);
    ApplyRouteMode(*officer, mode);
}
