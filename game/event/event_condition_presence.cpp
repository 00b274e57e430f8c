/*
 * Answers whether officers, their squads or their troops stand in a region, near a stage point,
 * within a distance or within a number of route steps. Init copies an entry's parameters into
 * fields, and Evaluate reads the live roster, area and stage data each time, so a condition keeps
 * no positions of its own. The presence types describe their target as an SRegion and hand it to
 * TestPresence, which reads cells through the getters of the grid class they derive from. The
 * route types meet in TestRouteSteps. In both families a missing roster, area or officer returns 0
 * and leaves result alone.
 */
#include "game/event/event_condition_presence.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "game/battle/stage_setup.h"
#include "game/event/battle_predicates.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/roster_cells.h"
#include "game/roster/squad.h"
#include "game/roster/unit_controller.h"
#include "game/stage/navigation_grid.h"
#include "game/stage/route_table.h"
#include "game/stage/stage_link_table.h"
#include "game/stage/stage_manager.h"

namespace {

// Bits of the officer's state word, tested by the two team conditions: kOfficerPresent must be set
// and the others clear wherever a test names them. The masks differ, since the block rectangle
// test looks at kOfficerDefeated only when strict is 1.
constexpr std::uint32_t kOfficerPresent = 0x1;
constexpr std::uint32_t kOfficerOut = 0x8;
constexpr std::uint32_t kOfficerDefeated = 0x10;
constexpr std::uint32_t kOfficerWithdrawn = 0x20;
// Officers of a kind above this are on the field only through their troops.
constexpr std::uint8_t kLastSelfPresentKind = 2;
// The sweep between a stage point and a cell centre: its lift and radius.
constexpr float kPointSweepLift = 20.0f;
constexpr float kPointSweepRadius = 120.0f;
// Cells of a stage point's neighbourhood on each side.
constexpr std::int32_t kPointReach = 2;

std::uint32_t StateWord(const COfficer& officer) {
    return static_cast<std::uint32_t>(officer.state);
}

// The roster's player entries (a result byte holds one bit for each of at most eight).
std::uint32_t PlayerEntries(const CBattleRoster& roster) {
    // Clamped both ways: a negative count becomes 0 instead of a huge unsigned loop bound, and a
    // count of 11 becomes 8, the last player whose bit still fits the byte built in TestPresence.
    return static_cast<std::uint32_t>(std::clamp(roster.playerTable.count, 0, 8));
}

// The area of the roster with that id; null for 255, past the roster's areas or an empty entry.
const CBattleArea* AreaWithId(std::uint32_t id) {
    const CBattleRoster* roster = GetBattleRoster();
    return roster != nullptr ? roster->GetArea(id) : nullptr;
}

// The range test has to come before the cast, because converting a float that does not fit 32 bits
// is undefined. The cast drops the fraction: (0, 0) to (300, 400) gives 500, and 99.9 gives 99.
std::uint32_t Distance(float ax, float az, float bx, float bz) {
    const float d = std::sqrt((ax - bx) * (ax - bx) + (az - bz) * (az - bz));
    // Positions are finite on the field; anything else is as far as it gets.
    return std::isfinite(d) && d < 4294967040.0f ? static_cast<std::uint32_t>(d) : UINT32_MAX;
}

// A stored 16-bit coordinate of a signed rectangle.
std::int32_t Signed(std::uint16_t value) {
    // 65535 reads as -1, so a rectangle may start below cell 0.
    return static_cast<std::int16_t>(value);
}

// The area's class and number are bytes: a key above 255 names none.
const CBattleArea* FindAreaByKeys(std::uint16_t areaClass, std::uint16_t areaNumber) {
    const CBattleRoster* roster = GetBattleRoster();
    // The range check comes before the narrowing casts; without it a class of 257 would wrap to 1
    // and find a different area.
    if (roster == nullptr || areaClass > 0xFF || areaNumber > 0xFF) return nullptr;
    return roster->FindAreaByIds(static_cast<std::uint8_t>(areaClass), static_cast<std::uint8_t>(areaNumber));
}

}  // namespace

CBattleArea* FindKeyedArea(std::uint32_t groupIndex, std::uint16_t key) {
    const CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr || key == CBattleRoster::kNoArea) return nullptr;
    // The key is first turned into an area index through the group's column, and GetArea then
    // deals with an index that names no area.
    return roster->GetArea(FindGridNeighbourIndex(groupIndex, key));
}

bool IsNearStagePoint(SCellPair cell, std::uint32_t index) {
    // Has to run before StageSetup() is read. No return path undoes it, so slot 0 stays current
    // after the call.
    SelectStageSetupSlot(0);
    const CStageSetup* setup = StageSetup();
    float x = 0.0f;
    float z = 0.0f;
    if (setup == nullptr || !setup->GetPoint(index, &x, &z)) return false;
    const std::int32_t px = WorldToCell(x, kAreaCellFactor);
    const std::int32_t pz = WorldToCell(z, kAreaCellFactor);
    // Both sides are 500-unit cells here. A point in cell 10 accepts cells 8 to 12 on that axis,
    // so the sweep below runs only for cells in a 5 by 5 square around the point.
    if (cell.x < px - kPointReach || cell.x > px + kPointReach || cell.z < pz - kPointReach ||
        cell.z > pz + kPointReach) {
        return false;
    }
    if (GetStageManager() == nullptr) return true;
    const float from[2] = {x, z};
    // The middle of the cell: cell 3 covers 1500 to 2000, so its centre is 1750.
    const float centreX = static_cast<float>(cell.x) * kAreaCellSize + kAreaCellSize / 2;
    const float centreZ = static_cast<float>(cell.z) * kAreaCellSize + kAreaCellSize / 2;
    // Near means reachable: a sweep that hits something between the point and the cell's centre is not near,
    // as without a stage every cell within reach is near. Read as "near only when something stands between",
    // the test would call a cell behind a wall near and an open one far.
    return IsStagePathBlocked(from, 0.0f, centreX, centreZ, kPointSweepLift, kPointSweepRadius) == 0;
}

// ---- the presence test ----

bool CPresenceCondition::SRegion::Contains(SCellPair cell) const {
    // Both ends count as inside, and a rectangle whose low exceeds its high on an axis holds no
    // cell.
    if (!isArea) return low.x <= cell.x && cell.x <= high.x && low.z <= cell.z && cell.z <= high.z;
    // The area is looked up again by id on each call. An id that resolves to nothing contains no
    // cell, which an outside test reads as being outside.
    const CBattleArea* area = AreaWithId(areaId);
    return area != nullptr && area->ContainsCell(cell.x, cell.z) != 0;
}

bool CPresenceCondition::AnyPresentCellIn(const COfficer& officer, bool inside, const SRegion& region) {
    const bool throughTroops = officer.kind > kLastSelfPresentKind;
    // The officer's own cell decides only the inside test. For the outside test the loop below
    // looks at its squads instead, and an officer without squads then counts as outside.
    if (!throughTroops && inside) return region.Contains(GetOfficerCell(officer));
    for (std::uint32_t i = 0; i < officer.GetSquadCount(); ++i) {
        const CSquad* squad = officer.GetSquad(i);
        if (squad == nullptr) continue;
        // A squad counts as a single cell unless the officer's kind is above 2 and the squad
        // tracks its members. In that case the member slots are read one by one and the squad's
        // own cell is not consulted.
        if (!throughTroops || squad->TracksMembers() == 0) {
            if (region.Contains(GetSquadCell(*squad))) return true;
            continue;
        }
        for (std::uint32_t slot = 0; slot < CSquad::kSlots; ++slot) {
            CUnitController* member = squad->GetMember(slot);
            if (member != nullptr && member->unit != nullptr && region.Contains(GetUnitCell(*member))) return true;
        }
    }
    return false;
}

// Handles the player placeholder and a single officer separately, as they report differently: the
// players' inside test leaves a bit mask in result, while the other successful tests leave kMet. A
// failed test writes nothing, so result keeps its earlier value.
int CPresenceCondition::TestPresence(std::uint32_t index, std::uint32_t mode, const SRegion& region) {
    const CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr) return 0;
    if (IsPlayerPlaceholder(index)) {
        bool found = false;
        std::uint8_t bits = 0;
        for (std::uint32_t i = 0; i < PlayerEntries(*roster); ++i) {
            const COfficer* player = roster->GetPlayerOfficer(i);
            // A missing player record and a player outside the region are treated alike: neither
            // sets a bit nor stops the scan.
            if (player == nullptr || !region.Contains(GetOfficerCell(*player))) continue;
            found = true;
            if (mode == 1) bits |= static_cast<std::uint8_t>(1u << i);
        }
        if (found && mode == 1) {
            // With players 0 and 2 inside, bits is 1 + 4, so result becomes 5. It cannot be 0 here
            // because found is set together with the first bit.
            result = bits;
            return 1;
        }
        // Also holds when the roster has no player entries, since found then stays false. Modes
        // other than 0 and 1 end in the return of 0 below.
        if (!found && mode == 0) {
            result = kMet;
            return 1;
        }
        return 0;
    }
    const COfficer* officer = roster->GetOfficer(index);
    if (officer == nullptr) return 0;
    const bool inside = mode == 1;
    // Inside: one present cell in the region; outside: none of them.
    if (AnyPresentCellIn(*officer, inside, region) != inside) return 0;
    result = kMet;
    return 1;
}

SCellPair CCellGridPresence::GetOfficerCell(const COfficer& officer) const {
    return {officer.areaCell[0], officer.areaCell[1]};
}

SCellPair CCellGridPresence::GetSquadCell(const CSquad& squad) const {
    return {squad.areaCell[0], squad.areaCell[1]};
}

SCellPair CCellGridPresence::GetUnitCell(CUnitController& controller) const {
    const std::int32_t* cell = controller.UpdateCell500();
    return {cell[0], cell[1]};
}

SCellPair CBlockGridPresence::GetOfficerCell(const COfficer& officer) const {
    return {officer.routeCell[0], officer.routeCell[1]};
}

SCellPair CBlockGridPresence::GetSquadCell(const CSquad& squad) const {
    return {squad.routeCell[0], squad.routeCell[1]};
}

SCellPair CBlockGridPresence::GetUnitCell(CUnitController& controller) const {
    const std::int32_t* cell = controller.UpdateCell2500();
    return {cell[0], cell[1]};
}

template <class Grid>
int COfficerInRect<Grid>::Init(const std::uint8_t* /*entry*/) {
    // The base is added before the placeholder is tested for, so IsPlayerPlaceholder sees the sum
    // and not the raw parameter. The this-> is required because the base class depends on Grid and
    // its members are not found by plain name.
    officer = this->officerBase + this->Param(1);
    low = {Signed(this->Param(2)), Signed(this->Param(3))};
    high = {Signed(this->Param(4)), Signed(this->Param(5))};
    mode = this->Param(6);
    this->recheck = this->Param(7);
    return 1;
}

template <class Grid>
int COfficerInRect<Grid>::Evaluate() {
    // The initialiser follows the field order of SRegion: isArea, low, high, areaId. The id is not
    // read for a rectangle.
    return this->TestPresence(officer, mode, {false, low, high, 0});
}

// The template bodies are defined here and not in the header, so each grid used elsewhere needs an
// explicit instantiation. A further grid would need its own line or fail to link.
template class COfficerInRect<CCellGridPresence>;
template class COfficerInRect<CBlockGridPresence>;

int COfficerInArea::Init(const std::uint8_t* /*entry*/) {
    officer = officerBase + Param(1);
    // Only the low byte is kept, so 0x0105 names the same key as 5.
    key = static_cast<std::uint8_t>(Param(2));
    mode = Param(3);
    recheck = Param(4);
    return 1;
}

int COfficerInArea::Evaluate() {
    const CBattleArea* area = FindKeyedArea(groupIndex, key);
    if (area == nullptr) return 0;
    // Passes the id instead of the pointer; Contains resolves it for each cell it tests. The cells
    // come from the block grid, as this class derives from CBlockGridPresence.
    return TestPresence(officer, mode, {true, {}, {}, area->id});
}

int COfficerInAreaByIds::Init(const std::uint8_t* /*entry*/) {
    officer = officerBase + Param(1);
    areaClass = Param(2);
    areaNumber = Param(3);
    mode = Param(4);
    recheck = Param(5);
    return 1;
}

int COfficerInAreaByIds::Evaluate() {
    const CBattleArea* area = FindAreaByKeys(areaClass, areaNumber);
    if (area == nullptr) return 0;
    return TestPresence(officer, mode, {true, {}, {}, area->id});
}

// ---- team presence ----

int CTeamOfficerInBlockRect::Init(const std::uint8_t* /*entry*/) {
    team = Param(1);
    low = {Signed(Param(2)), Signed(Param(3))};
    high = {Signed(Param(4)), Signed(Param(5))};
    mode = Param(6);
    recheck = Param(7);
    kind = Param(8);
    strict = Param(9);
    return 1;
}

int CTeamOfficerInBlockRect::Evaluate() {
    // Written before anything else, so a missing roster or an empty table still returns 1 with a
    // definite result, unlike the presence tests above.
    result = kNotMet;
    const CBattleRoster* roster = GetBattleRoster();
    const std::int32_t count = roster != nullptr ? roster->officerTable.count : 0;
    for (std::int32_t i = 0; i < count; ++i) {
        const COfficer* o = static_cast<const COfficer*>(roster->officerTable.items[i]);
        if (o == nullptr || o->team != team) continue;
        const std::uint32_t state = StateWord(*o);
        if ((state & kOfficerPresent) == 0 || (state & (kOfficerOut | kOfficerWithdrawn)) != 0) continue;
        if (o->HasActiveSquad() == 0) continue;
        // The null test of ownSquad has to stay ahead of the read of its flags. With strict other
        // than 1 none of these checks apply, and a defeated officer can still count.
        if (strict == 1 && (o->kind != kind || (state & kOfficerDefeated) != 0 || o->ownSquad == nullptr ||
                            (o->ownSquad->flags & CSquad::kAtGate) != 0)) {
            continue;
        }
        const std::int32_t x = o->routeCell[0];
        const std::int32_t z = o->routeCell[1];
        if (low.x <= x && x <= high.x && low.z <= z && z <= high.z) {
            // The first officer inside ends the scan whatever the mode. Mode 1 turns that into
            // kMet, and only mode 0 turns a scan without a match into kMet, so a mode of 2 gives
            // kNotMet either way.
            result = mode == 1 ? kMet : kNotMet;
            return 1;
        }
    }
    if (mode == 0) result = kMet;
    return 1;
}

int CTeamOfficerInArea::Init(const std::uint8_t* /*entry*/) {
    team = Param(1);
    kind = Param(2);
    useKind = Param(3);
    key = Param(4);
    expected = Param(5);
    recheck = Param(6);
    return 1;
}

int CTeamOfficerInArea::Evaluate() {
    const CBattleArea* area = FindKeyedArea(groupIndex, key);
    const CBattleRoster* roster = GetBattleRoster();
    if (area == nullptr || roster == nullptr) return 0;
    // Raised to 0 before the cast to unsigned and then capped: -1 gives 0 and 450 gives 300, so
    // officers past the limit are not looked at.
    const std::uint32_t count =
        std::min(static_cast<std::uint32_t>(std::max(roster->officerTable.count, 0)), kOfficerLimit);
    for (std::uint32_t i = 0; i < count; ++i) {
        const COfficer* o = static_cast<const COfficer*>(roster->officerTable.items[i]);
        if (o == nullptr) continue;
        const std::uint32_t state = StateWord(*o);
        if ((state & kOfficerPresent) == 0 || (state & (kOfficerWithdrawn | kOfficerOut | kOfficerDefeated)) != 0)
            continue;
        if (o->team != team || (useKind == 1 && o->kind != kind)) continue;
        const bool inside = area->ContainsAreaCell(o->areaCell[0], o->areaCell[1]);
        if ((expected == 1) == inside) {
            result = kMet;
            return 1;
        }
        // Written for each officer that passes the filters but not the area test. When no officer
        // passes the filters, result keeps its old value; the return is 0 in both cases.
        result = kNotMet;
    }
    return 0;
}

// ---- distance ----

int COfficerDistance::Init(const std::uint8_t* /*entry*/) {
    officer = RelativeOfficer(1);
    other = RelativeOfficer(2);
    distance = Param(3);
    op = Param(4);
    expected = Param(5);
    recheck = Param(6);
    troops = Param(7);
    return 1;
}

// A near test (Op 0 to 2) with Exp 1 or a far one with another Exp holds for the players when one of them
// passes; the others only when every player does.
int COfficerDistance::Evaluate() {
    const bool nearTest = op <= kCompareEqual;
    // An expected value other than 1 negates the comparison, which swaps the rule: "not within 5"
    // has to hold for every player just as "further than 5" does, while "not further than 5" needs
    // only one.
    const bool anyPlayer = nearTest ? expected == 1 : expected != 1;
    return anyPlayer ? EvaluateForOfficer(officer) : EvaluateForEveryPlayer(officer);
}

int COfficerDistance::TestOfficer(COfficer* officerRecord) {
    const CBattleRoster* roster = GetBattleRoster();
    // These checks return before MatchesExpected, so a missing target, an unknown op or an officer
    // with state bit 5 fails the test even when expected asks for a negated result.
    if (officerRecord == nullptr || roster == nullptr || op > kCompareGreater) return 0;
    const COfficer* target = IsPlayerPlaceholder(other) ? roster->GetPlayerOfficer(0) : roster->GetOfficer(other);
    if (target == nullptr || officerRecord->HasStateBit5() != 0 || target->HasStateBit5() != 0) return 0;
    const float ox = officerRecord->pos[0];
    const float oz = officerRecord->pos[1];
    // Starts from the target's own position; the troops can only lower the value.
    std::uint32_t d = Distance(ox, oz, target->pos[0], target->pos[1]);
    if (troops == 1) {
        for (std::uint32_t i = 0; i < target->GetSquadCount(); ++i) {
            const CSquad* squad = target->GetSquad(i);
            if (squad == nullptr || squad->TracksMembers() == 0) continue;
            for (std::uint32_t slot = 0; slot < CSquad::kSlots; ++slot) {
                const CUnitController* member = squad->GetMember(slot);
                if (member == nullptr || member->unit == nullptr) continue;
                d = std::min(d, Distance(ox, oz, member->position.x, member->position.z));
            }
        }
    }
    // Whole hundreds are compared, so 1200 to 1299 units all count as 12. The minimum is taken on
    // the exact distances first. A distance of UINT32_MAX becomes 42949672, above any 16-bit
    // reference.
    return MatchesExpected(CompareU32(d / 100, distance, op) != 0, expected) ? 1 : 0;
}

// ---- stage points ----

int COfficerNearStagePoint::Init(const std::uint8_t* /*entry*/) {
    officer = officerBase + Param(1);
    point = Param(2);
    expected = Param(3);
    recheck = Param(4);
    return 1;
}

int COfficerNearStagePoint::Evaluate() {
    const CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr) return 0;
    const COfficer* o = IsPlayerPlaceholder(officer) ? roster->GetPlayerOfficer(0) : roster->GetOfficer(officer);
    if (o == nullptr) return 0;
    // The answer is also false when the stage point cannot be found, and an expected value other
    // than 1 turns that into kMet.
    const bool near = IsNearStagePoint({o->areaCell[0], o->areaCell[1]}, point);
    result = (expected == 1) == near ? kMet : kNotMet;
    return 1;
}

// ---- route steps ----

COfficer* CRouteStepsCondition::ResolveOfficer(std::uint32_t index) const {
    const CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr) return nullptr;
    return IsPlayerPlaceholder(index) ? roster->GetPlayerOfficer(0) : roster->GetOfficer(index);
}

int CRouteStepsCondition::TestRouteSteps(SCellPair from, SCellPair to) {
    const CNavigationGrid* grid = GetStageNavigationGrid();
    if (grid == nullptr) return 0;
    // The query holds 8-bit blocks, so the coordinates must fit -128 to 127 to survive the casts.
    const RouteQuery query = {0,       static_cast<std::int8_t>(from.x), static_cast<std::int8_t>(from.z),
                              static_cast<std::int8_t>(to.x), static_cast<std::int8_t>(to.z), nullptr, nullptr};
    const RouteEntry* entry = grid->GetRouteEntry(query);
    // The empty entry stands for an unknown route, as do tables being rebuilt.
    const std::uint16_t count =
        entry != nullptr && entry->firstStepMask != 0 && grid->AreTablesCurrent() ? entry->cost / 2 : kNoRoute;
    result = kNotMet;
    // An op past kCompareGreater stays at kNotMet whatever expected says, because the range check
    // comes before the negation.
    if (op <= kCompareGreater && (CompareU16(count, steps, op) != 0) == (expected == 1)) result = kMet;
    return 1;
}

int CRouteStepsCondition::TestAreaToOfficer(const CBattleArea* area) {
    const COfficer* o = ResolveOfficer(officer);
    // Accepts a null area so that callers can pass the result of a lookup straight in.
    if (area == nullptr || o == nullptr) return 0;
    // A block is five cells wide, and the cast drops the fraction: an anchor at cell 23 lies in
    // block 4.
    const SCellPair from = {static_cast<std::int32_t>(area->anchor[0] / 5.0f),
                            static_cast<std::int32_t>(area->anchor[1] / 5.0f)};
    return TestRouteSteps(from, {o->routeCell[0], o->routeCell[1]});
}

int CRouteToAreaByIds::Init(const std::uint8_t* /*entry*/) {
    officer = officerBase + Param(1);
    areaClass = Param(2);
    areaNumber = Param(3);
    op = Param(4);
    expected = Param(5);
    steps = Param(6);
    recheck = Param(7);
    return 1;
}

int CRouteToAreaByIds::Evaluate() {
    return TestAreaToOfficer(FindAreaByKeys(areaClass, areaNumber));
}

int CRouteBetweenOfficers::Init(const std::uint8_t* /*entry*/) {
    officer = officerBase + Param(1);
    other = officerBase + Param(2);
    op = Param(3);
    expected = Param(4);
    steps = Param(5);
    recheck = Param(6);
    return 1;
}

int CRouteBetweenOfficers::Evaluate() {
    const COfficer* a = ResolveOfficer(officer);
    const COfficer* b = ResolveOfficer(other);
    if (a == nullptr || b == nullptr) return 0;
    return TestRouteSteps({a->routeCell[0], a->routeCell[1]}, {b->routeCell[0], b->routeCell[1]});
}

int CRouteToArea::Init(const std::uint8_t* /*entry*/) {
    officer = officerBase + Param(1);
    key = Param(2);
    // Parameter 3 is not read by this type; op starts at 4.
    op = Param(4);
    expected = Param(5);
    steps = Param(6);
    recheck = Param(7);
    return 1;
}

int CRouteToArea::Evaluate() {
    // The key is passed with all 16 bits, so 0x0105 is not the same as 5 here, unlike in
    // COfficerInArea.
    return TestAreaToOfficer(FindKeyedArea(groupIndex, key));
}
