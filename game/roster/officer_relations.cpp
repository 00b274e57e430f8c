// COfficer's links to other officers and its picture of the surroundings: the leader link and a
// commander's follower slots, the contacts with their first-meeting messages, the reach map of the
// navigation cells around the officer, the gate it heads for, the objectives that list it, its name and
// its scene model.
#include "game/roster/officer.h"

#include <algorithm>
#include <cstdint>

#include "app/application.h"
#include "math/math_types.h"
#include "spine/game_system_manager.h"
#include "game/battle/battle_mission.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "game/event/mission_event_group.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer_ai.h"
#include "game/roster/officer_local.h"
#include "game/roster/roster_cells.h"
#include "game/roster/squad.h"
#include "game/roster/unit_controller.h"
#include "game/stage/area_grid.h"
#include "game/stage/map_object_table.h"
#include "game/stage/stage_link_table.h"
#include "game/stage/stage_manager.h"

namespace {

// Marks "no objective": GetObjectiveId answers it when the officer is listed by fewer objectives
// than asked for.
constexpr std::uint16_t kNoObjective = 190;
constexpr std::uint8_t kNoArea = 255;
// Battle message kinds of a first meeting: two officers of the computer sides, and a player's officer.
constexpr std::uint32_t kMessageOfficersMeet = 13;
constexpr std::uint32_t kMessagePlayerMeets = 14;
// Officers of these kinds post first-meeting messages.
constexpr std::uint8_t kMaxMessageKind = 1;
// Contacts found by scanning or through the squad leader's target start within this range. A
// player's officer keeps them out to the wider range below, so a contact does not flicker at the
// edge.
constexpr float kContactRange = 1500.0f;
constexpr float kPlayerContactRange = 5000.0f;
constexpr float kGateNearRange = 20000.0f;
constexpr float kGateVeryNearRange = 5000.0f;
// A commander that already has a target gate keeps it while a squad stands this close.
constexpr float kSquadNearRange = 20000.0f;
// The officer name table of the text tables.
constexpr int kNameTextKind = 3;
constexpr int kNameTextSection = 0;
constexpr std::uint32_t kNameTextCount = 290;
// The entry row byte that selects the route layer of base and area searches (byte 54 of the row).
constexpr std::uint32_t kRouteFlagByte = 54 - 50;
// Areas a random gate may be drawn from: not released, with this second-word flag, owned by the team.
constexpr std::uint32_t kAreaGateDraw2 = 0x40;
// Capacity of the draw in PickRandomGate; areas beyond the first 25 that fit are not considered.
constexpr std::uint32_t kShuffleSlots = 25;
constexpr std::uint32_t kNoTeamOwner = 3;

// Cell sides of the edge test, as the link table numbers them.
constexpr std::int32_t kSideEast = 0;
constexpr std::int32_t kSideSouth = 1;
constexpr std::int32_t kSideWest = 2;
constexpr std::int32_t kSideNorth = 3;
constexpr std::int32_t kSubCellsPerNavCell = 5;

constexpr std::uint64_t kNotOnFieldMask = COfficer::kStateAllSquadsOut | COfficer::kStateWithdrawn;
constexpr std::uint64_t kNoGateChoiceMask = COfficer::kStateAreaBound | COfficer::kStateGarrison |
                                            COfficer::kStatePlayerEscort | COfficer::kStateNoTargetGate;

// The officer at a table index; null for an index past the table (999 names nothing).
COfficer* OfficerAt(std::uint32_t index) {
    // The bound is the table's current count, and an entry inside the table can itself be null, so
    // callers test the result in either case.
    const CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr || index >= static_cast<std::uint32_t>(roster->officerTable.count)) return nullptr;
    return static_cast<COfficer*>(roster->officerTable.items[index]);
}

float GroundDistanceSquared(const float* a, const float* b) {
    const float dx = a[0] - b[0];
    const float dz = a[1] - b[1];
    return dx * dx + dz * dz;
}

// Compares squares to avoid a root, and the limit itself counts as inside: an offset of (900,
// 1200) gives 810000 + 1440000 = 2250000, which is exactly 1500 squared.
bool IsWithin(const float* a, const float* b, float range) {
    return GroundDistanceSquared(a, b) <= range * range;
}

// An officer that stands on the field with an active squad: exists, neither every squad out nor withdrawn.
bool IsOnFieldWithSquad(const COfficer* officer) {
    return officer != nullptr && officer->HasStateBit0() != 0 && officer->HasState(kNotOnFieldMask) == 0 &&
           officer->HasActiveSquad() != 0;
}

constexpr std::uint64_t kCannotMeetMask = COfficer::kStateBodyOut | COfficer::kStateDefeated;

// Two officers that may meet: not the same team, neither's body out, neither defeated.
bool MayMeet(const COfficer* a, const COfficer* b) {
    return a->team != b->team && a->HasState(kCannotMeetMask) == 0 && b->HasState(kCannotMeetMask) == 0;
}

// Posts a battle message by the officers' rule with the values as 16-bit fields in order.
void PostMessage(std::uint32_t kind, std::initializer_list<std::uint32_t> values) {
    officer_detail::PostMessageValues(kind, values);
}

// Keeps the contacts the test accepts, in order; each dropped officer forgets this one too.
template <class Keep>
void KeepContactsWhere(COfficer& self, Keep&& keep) {
    // Compacts the array in place: kept never runs ahead of i, so no entry is overwritten before
    // it is read. A dropped officer's RemoveContact edits that officer's own array; the test
    // against self keeps this array from being rewritten in the middle of the loop.
    std::int32_t kept = 0;
    for (std::int32_t i = 0; i < self.contacts.count; ++i) {
        auto* other = static_cast<COfficer*>(self.contacts.items[i]);
        if (keep(*other)) {
            self.contacts.items[kept++] = other;
        } else if (other != &self) {
            other->RemoveContact(&self);
        }
    }
    self.contacts.count = kept;
}

const EntryRow* EntryRowAt(std::uint32_t row) {
    const CParamDatabase* database = GetParamDatabase();
    return database != nullptr && row < std::size(database->entryRows) ? &database->entryRows[row] : nullptr;
}

// The gate of the base object with the shortest route from the officer, within range of the gate's cell.
CAreaGate* FindGateOfNearestBase(const COfficer& officer, float range) {
    const CMapObjectTable* table = GetMapObjectTable();
    const CBattleRoster* roster = GetBattleRoster();
    if (table == nullptr || roster == nullptr) return nullptr;
    const EntryRow* entry = EntryRowAt(officer.entryRow);
    // Without an entry row the search uses layer 0, the same as a row whose flag byte is zero.
    const std::int32_t layer = entry != nullptr && entry->bytes50[kRouteFlagByte] != 0 ? 1 : 0;
    const float position[3] = {officer.pos[0], 0.0f, officer.pos[1]};
    const CMapObject* base = table->FindReachableOwnedBase(position, officer.team, layer);
    if (base == nullptr) return nullptr;
    // The first gate that belongs to the base decides: if its first cell is out of range the
    // answer is null, and no further gate or base is tried.
    for (std::int32_t i = 0; i < roster->gateTable.count; ++i) {
        auto* gate = static_cast<CAreaGate*>(roster->gateTable.items[i]);
        if (gate == nullptr || gate->base != base) continue;
        // Cell indices become world units at the middle of the cell: index 3 gives 3 x 500 + 250 =
        // 1750.
        const float centre[2] = {gate->cellX[0] * kAreaCellSize + kAreaCellSize / 2.0f,
                                 gate->cellZ[0] * kAreaCellSize + kAreaCellSize / 2.0f};
        return IsWithin(officer.pos, centre, range) ? gate : nullptr;
    }
    return nullptr;
}

// The centre of the 500-unit cell (x, z) on the ground.
zuno::S_VECTOR4 SubCellCentre(std::int32_t x, std::int32_t z) {
    return {x * kAreaCellSize + kAreaCellSize / 2.0f, 0.0f, z * kAreaCellSize + kAreaCellSize / 2.0f, 1.0f};
}

// Calls f(slot) for each of the mission's keyed slots that is in use (key not 190) and lists the officer.
template <class F>
void ForEachListingObjective(std::uint32_t officer, F&& f) {
    const CBattleMission* mission = GetBattleMission();
    if (mission == nullptr) return;
    mission->ForEachKeyedSlot([&](const CGroupSlot& slot) {
        // The stored count is capped at the array size, so the search below cannot run past the
        // slot's officers.
        const std::uint32_t count = std::min<std::uint32_t>(slot.officerCount, CGroupSlot::kOfficers);
        const bool listed = std::any_of(slot.officers, slot.officers + count,
                                        [officer](const SRecordOfficer& e) { return e.officer == officer; });
        // Slots that do not list the officer answer true to go on; for the others the answer of f
        // is passed through, which lets f end the walk.
        return !listed || f(slot);
    });
}

}  // namespace

// ---- leader and followers ----------------------------------------------------------------------------

COfficer* COfficer::GetLeader() {
    // The result is never null: an officer without a leader, or whose leader index finds no
    // officer, counts as its own leader.
    if (leader == kNone16) return this;
    COfficer* found = OfficerAt(leader);
    return found != nullptr ? found : this;
}

void COfficer::SetLeader(COfficer* newLeader, bool registerFollower) {
    // The old link goes first, so the former leader's slot is freed before the index is
    // overwritten. With a null newLeader this is all that happens to the link.
    LeaveLeader();
    if (newLeader != nullptr) {
        // AddFollower can decline, for instance when the slots are full, but the leader index is
        // set regardless. A follower may therefore name a leader that does not list it.
        if (registerFollower) newLeader->AddFollower(this);
        leader = static_cast<std::uint16_t>(newLeader->ownIndex);
    }
    state &= ~(kStateMoveA | kStateMoveB);
    // Marks all squads of this officer even when the new leader is the old one or null.
    for (std::uint32_t i = 0; i < GetSquadCount(); ++i) {
        if (CSquad* squad = GetSquad(i)) squad->flags |= CSquad::kFollowChanged;
    }
}

void COfficer::LeaveLeader() {
    // The index is needed to find the old leader, so it is reset only afterwards. An old leader
    // that is gone from the table is simply skipped.
    if (leader != kNone16) {
        if (COfficer* old = OfficerAt(leader)) old->RemoveFollower(this);
    }
    leader = kNone16;
}

// Goes further than LeaveLeader: the area target, the waypoints and the states that go with them
// are dropped as well, so no movement set up under the old leader carries on.
void COfficer::ClearLeader() {
    LeaveLeader();
    moveTarget[0] = 0.0f;
    targetArea = static_cast<std::int8_t>(kNoArea);
    std::fill(std::begin(waypointReached), std::end(waypointReached), 0u);
    waypointCount = 0;
    state &= ~(kStateHeadingForArea | kStateCellBound);
}

void COfficer::AddFollower(COfficer* follower) {
    // Requests that cannot be met are ignored without a signal to the caller: a null follower, an
    // officer that is not a leader itself, or a full table.
    if (follower == nullptr || IsLeader() == 0 || followerCount >= kFollowerSlots) return;
    // RemoveFollower frees slots in place without closing up, so the list can have holes and the
    // first free slot may lie before used ones.
    for (std::uint16_t& slot : followers) {
        if (slot != kFreeSlot) continue;
        slot = static_cast<std::uint16_t>(follower->ownIndex);
        ++followerCount;
        return;
    }
}

int COfficer::HasFollower(const COfficer* other) const {
    if (other == nullptr) return 0;
    for (const std::uint16_t slot : followers) {
        if (slot != kFreeSlot && slot == other->ownIndex) return 1;
    }
    return 0;
}

void COfficer::RemoveFollower(COfficer* follower) {
    if (follower == nullptr || IsLeader() == 0) return;
    // There is no early exit: should the follower hold several slots, each is freed and counted
    // down.
    for (std::uint16_t& slot : followers) {
        if (slot == kFreeSlot || slot != follower->ownIndex) continue;
        slot = kFreeSlot;
        if (followerCount > 0) --followerCount;
    }
}

void COfficer::PruneFollowers() {
    if (IsLeader() == 0) return;
    for (std::uint16_t& slot : followers) {
        if (slot == kFreeSlot) continue;
        COfficer* follower = OfficerAt(slot);
        // Tells whether the follower still points back here. Only then is its leader index cleared
        // along with the slot; a follower that has since joined another leader keeps that link.
        const bool names = follower != nullptr && follower->leader == ownIndex;
        if (names && follower->HasStateBit0() != 0 && follower->HasState(kNotOnFieldMask) == 0 &&
            follower->HasActiveSquad() != 0 && follower->IsRetreating() == 0 && follower->team != team)
            continue;
        slot = kFreeSlot;
        if (followerCount > 0) --followerCount;
        if (names) follower->leader = kNone16;
    }
}

// ---- contacts ----------------------------------------------------------------------------------------

void COfficer::AddContact(COfficer* contact) {
    // A full list drops the new contact silently. Refusing null here is what lets the loops over
    // contacts use the entries without a test.
    if (contact == nullptr || contacts.count >= static_cast<std::int32_t>(kContactCapacity)) return;
    contacts.PushBack(contact);
}

// Matches by ownIndex and closes the gap, so the order of the remaining contacts is kept.
void COfficer::RemoveContact(COfficer* contact) {
    if (contact == nullptr) return;
    std::int32_t kept = 0;
    for (std::int32_t i = 0; i < contacts.count; ++i) {
        auto* entry = static_cast<COfficer*>(contacts.items[i]);
        if (entry->ownIndex != contact->ownIndex) contacts.items[kept++] = entry;
    }
    contacts.count = kept;
}

int COfficer::IsInContact(const COfficer* contact) const {
    if (contact == nullptr) return 0;
    for (std::int32_t i = 0; i < contacts.count; ++i) {
        if (static_cast<const COfficer*>(contacts.items[i])->ownIndex == contact->ownIndex) return 1;
    }
    return 0;
}

// Links both officers to each other and announces the meeting. An existing contact ends the call
// at once, so the scans can call this repeatedly for the same pair.
void COfficer::MakeContact(COfficer* a, COfficer* b) {
    if (a == nullptr || b == nullptr || a->IsInContact(b) != 0 || !MayMeet(a, b)) return;
    // Puts the officer of team 0 first, whichever way round the caller named them. The player test
    // below looks only at a and relies on this; with no team 0 officer in the pair the caller's
    // order stays.
    if (a->team != 0 && b->team == 0) std::swap(a, b);
    a->AddContact(b);
    b->AddContact(a);
    // Both sides are already linked by now: officers of higher kinds become contacts too, just
    // without a message.
    if (a->kind > kMaxMessageKind || b->kind > kMaxMessageKind) return;
    if (a->IsPlayerOfficer() != 0) {
        // The mark sits on the met officer, so it is announced once for all players together and
        // stays silent even if contact is lost and made again.
        if (b->metByPlayer != 0) return;
        PostMessage(kMessagePlayerMeets, {a->ownIndex, b->ownIndex});
        b->metByPlayer = 1;
        return;
    }
    PostMessage(kMessageOfficersMeet, {a->ownIndex, a->team, b->ownIndex, b->team});
}

// The stricter of the two prunings, used for a player's officer: besides the tests in
// PruneContacts, a contact must be undefeated and within 5000 units.
void COfficer::PruneContactsByRange() {
    KeepContactsWhere(*this, [this](const COfficer& other) {
        return IsOnFieldWithSquad(&other) && other.team != team && other.HasState(kCannotMeetMask) == 0 &&
               IsWithin(pos, other.pos, kPlayerContactRange);
    });
}

// Has no range test, so a contact of a computer officer lasts over any distance until the other
// leaves the field, loses its active squads, has its body out or changes to this team. Defeat
// alone does not end it here.
void COfficer::PruneContacts() {
    KeepContactsWhere(*this, [this](const COfficer& other) {
        return IsOnFieldWithSquad(&other) && other.team != team && other.HasState(kStateBodyOut) == 0;
    });
}

// Makes a contact from what the first member of the officer's own squad is targeting. Each link in
// the chain from squad to member to target to officer may be null, and a gap ends the call.
void COfficer::TrackLeaderTarget() {
    const CUnitController* leaderController = ownSquad != nullptr ? ownSquad->members[0] : nullptr;
    const CUnitController* target = leaderController != nullptr ? leaderController->target : nullptr;
    COfficer* seen = target != nullptr ? target->officer : nullptr;
    if (seen == nullptr || seen->team == team || seen->IsActiveWithSquad() == 0 ||
        seen->HasStateBit4() != 0 || !IsWithin(pos, seen->pos, kContactRange))
        return;
    MakeContact(this, seen);
}

void COfficer::ScanForContacts() {
    const CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr) return;
    constexpr float kRangeSquared = kContactRange * kContactRange;
    // Masking the state with all of these bits and comparing with kStateExists checks in one step
    // that the officer exists and that none of the other bits is set.
    constexpr std::uint64_t kTested = kStateExists | kNotOnFieldMask | kStateDefeated;
    const float x = pos[0];
    const float z = pos[1];
    void* const* items = roster->officerTable.items;
    for (std::int32_t i = 0; i < roster->officerTable.count; ++i) {
        auto* other = static_cast<COfficer*>(items[i]);
        if (other == nullptr) continue;
        // Nearly every officer is out of range: the position is all that most of them are read for.
        const float dx = other->pos[0] - x;
        const float dz = other->pos[1] - z;
        // The cheap tests come first; the squad and reach lookups run only for officers that pass
        // them. The reach test reads the map left by the last BuildReachMap, so cells outside it
        // or not reached in it rule an officer out. This officer drops out by its own team.
        if (dx * dx + dz * dz > kRangeSquared || other->team == team ||
            (other->state & kTested) != kStateExists || other->HasActiveSquad() == 0 ||
            GetReachValue(other->routeCell[0], other->routeCell[1]) == 0)
            continue;
        MakeContact(this, other);
    }
}

std::int32_t COfficer::StepSliced() {
    // Runs before the contacts are handled, so the pruning and the reach map work on whatever the
    // update left.
    if (aiHandle != nullptr) aiHandle->Update();
    // A player's officer neither looks for contacts nor builds a reach map here. It gets its
    // contacts from the other side, as MakeContact enters both officers.
    if (IsPlayerOfficer() != 0) {
        PruneContactsByRange();
        return 0;
    }
    PruneContacts();
    TrackLeaderTarget();
    return BuildReachMap();
}

// ---- reach map ---------------------------------------------------------------------------------------

int COfficer::IsCellEdgeClosed(std::int32_t cellX, std::int32_t cellZ, std::int32_t side) {
    // A link gate that the table reports as closed settles the matter. In any other state the
    // blocked sub-cells of the area grid decide, and without a grid the edge counts as open.
    const CStageManager* stage = GetStageManager();
    if (stage != nullptr && stage->linkTable != nullptr &&
        stage->linkTable->GetLinkGateState(cellX, cellZ, side) == CStageLinkTable::kGateClosed)
        return 1;
    const CAreaGrid* grid = GetStageAreaGrid();
    if (grid == nullptr) return 0;
    // The sub-cells along the edge: inside the cell and across it, stepping along the edge.
    const std::int32_t baseX = cellX * kSubCellsPerNavCell;
    const std::int32_t baseZ = cellZ * kSubCellsPerNavCell;
    const bool alongZ = side == kSideEast || side == kSideWest;
    std::int32_t inside = 0;
    std::int32_t across = 0;
    switch (side) {
        case kSideEast:
            // For cell 2 on the east side, baseX is 10, so inside is column 14 and across is
            // column 15, the first one of cell 3.
            inside = baseX + kSubCellsPerNavCell - 1, across = inside + 1;
            break;
        case kSideWest:
            inside = baseX, across = inside - 1;
            break;
        case kSideNorth:
            inside = baseZ + kSubCellsPerNavCell - 1, across = inside + 1;
            break;
        case kSideSouth:
            inside = baseZ, across = inside - 1;
            break;
        default:
            return 0;
    }
    for (std::int32_t k = 0; k < kSubCellsPerNavCell; ++k) {
        // On an east or west edge the five steps run along z, on the other two along x.
        const std::int32_t along = (alongZ ? baseZ : baseX) + k;
        const zuno::S_VECTOR4 near = alongZ ? SubCellCentre(inside, along) : SubCellCentre(along, inside);
        const zuno::S_VECTOR4 far = alongZ ? SubCellCentre(across, along) : SubCellCentre(along, across);
        // One pair with both sub-cells free is a gap to pass through, so the edge is closed only
        // if all five pairs are blocked on at least one side.
        if (!grid->IsBlocked(near, true) && !grid->IsBlocked(far, true)) return 0;
    }
    return 1;
}

// Fills a square of cells around routeCell with 1 for reached and 0 for not, working outwards ring
// by ring. Offsets go up to two cells each way, so kReachSize has to be at least 5. Only the fixed
// short paths below are tried: a neighbour whose shared edge with the centre is closed stays 0
// even if a detour leads there.
std::int32_t COfficer::BuildReachMap() {
    std::fill(&reach[0][0], &reach[0][0] + kReachSize * kReachSize, std::uint8_t{0});
    constexpr std::int32_t c = static_cast<std::int32_t>(kReachSize / 2);
    reach[c][c] = 1;
    // With no stage to test against, the whole map counts as reached, so the reach test in
    // ScanForContacts turns down no one inside it.
    if (GetStageManager() == nullptr) {
        std::fill(&reach[0][0], &reach[0][0] + kReachSize * kReachSize, std::uint8_t{1});
        return 0;
    }
    // Holds the result of the latest edge test, 1 for closed. The method returns it at the end, so
    // the return value says nothing about how many cells were reached.
    std::int32_t last = 0;
    auto at = [this](std::int32_t dx, std::int32_t dz) -> std::uint8_t& { return reach[dz + c][dx + c]; };
    // Whether one step from (fx, fz), an open cell, into its neighbour (tx, tz) crosses an open edge: the
    // test is on the neighbour's edge that faces the cell it is entered from.
    auto step = [&](std::int32_t fx, std::int32_t fz, std::int32_t tx, std::int32_t tz) {
        // A cell that was not reached leads nowhere, and its edge is not tested. This is why the
        // passes below must keep their order: each one starts from cells the earlier ones have
        // marked.
        if (at(fx, fz) == 0) return false;
        // Moving towards +x enters the neighbour through its west edge, moving towards -x through
        // its east edge; z works the same way with south and north.
        const std::int32_t side = tx > fx   ? kSideWest
                                  : tx < fx ? kSideEast
                                  : tz > fz ? kSideSouth
                                            : kSideNorth;
        last = IsCellEdgeClosed(routeCell[0] + tx, routeCell[1] + tz, side);
        return last == 0;
    };
    auto open = [&](std::int32_t dx, std::int32_t dz) { at(dx, dz) = 1; };
    // The one-step cells, then the straight two-steps through them.
    for (const auto& d : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
        if (step(0, 0, d.first, d.second)) open(d.first, d.second);
    }
    for (const auto& d : {std::pair{0, -1}, std::pair{0, 1}, std::pair{-1, 0}, std::pair{1, 0}}) {
        // The cell two steps away is tried only through the cell between, so (2, 0) depends on (1,
        // 0) alone.
        if (step(d.first, d.second, 2 * d.first, 2 * d.second)) open(2 * d.first, 2 * d.second);
    }
    // The diagonals, each from its z-neighbour first, then from its x-neighbour; then the knight cells from
    // their diagonal, and the corners from their knight cells.
    const std::pair<std::int32_t, std::int32_t> diagonals[] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    for (const auto& [x, z] : diagonals) {
        // One open way is enough. When the first step succeeds the second edge is not tested.
        if (step(0, z, x, z) || step(x, 0, x, z)) open(x, z);
    }
    for (const auto& [x, z] : diagonals) {
        // For the diagonal (1, 1) this tries (1, 2) and (2, 1), and the next loop enters the
        // corner (2, 2) from either of those. A closed diagonal leaves its knight cells at 0.
        if (at(x, z) == 0) continue;
        if (step(x, z, x, 2 * z)) open(x, 2 * z);
        if (step(x, z, 2 * x, z)) open(2 * x, z);
    }
    for (const auto& [x, z] : diagonals) {
        if (step(x, 2 * z, 2 * x, 2 * z) || step(2 * x, z, 2 * x, 2 * z)) open(2 * x, 2 * z);
    }
    return last;
}

std::uint8_t COfficer::GetReachValue(std::int32_t cellX, std::int32_t cellZ) const {
    // The subtraction is done in 64 bits, so it cannot overflow for any pair of cell numbers.
    const std::int64_t dx = std::int64_t{cellX} - routeCell[0];
    const std::int64_t dz = std::int64_t{cellZ} - routeCell[1];
    constexpr std::int64_t c = kReachSize / 2;
    if (dx < -c || dx > c || dz < -c || dz > c) return 0;
    // The rows of the map are z and the columns x, as in BuildReachMap.
    return reach[dz + c][dx + c];
}

// ---- target gates ------------------------------------------------------------------------------------

void COfficer::ChooseTargetGate() {
    if (HasState(kNoGateChoiceMask | kStateGateBound) != 0 || HasExtFlagBit34() == 0) return;
    const CBattleRoster* roster = GetBattleRoster();
    // True means that a new gate may be looked for. It turns false when a commander with a target
    // gate has an active squad close by; the loop goes over the roster's squads without asking for
    // their team.
    bool near = true;
    if (IsLeader() != 0 && targetGate != kNone8 && roster != nullptr) {
        for (std::int32_t i = 0; i < roster->squadTable.count && near; ++i) {
            const auto* squad = static_cast<const CSquad*>(roster->squadTable.items[i]);
            if (squad != nullptr && squad->IsActive() != 0 && IsWithin(pos, squad->position, kSquadNearRange))
                near = false;
        }
    }
    // A random draw takes precedence and is made even when near is false.
    const CAreaGate* gate = HasState(kStateRandomGate) != 0 ? PickRandomGate()
                            : near                          ? FindGateNear()
                                                            : nullptr;
    if (gate != nullptr) {
        targetGate = static_cast<std::uint8_t>(gate->index);
        return;
    }
    // Reached when no gate was found or none was looked for. The held target then stays as long as
    // its gate still belongs to this officer's team.
    if (targetGate == kNone8 || roster == nullptr) return;
    // A held index that names no gate is dropped too.
    const CAreaGate* held = roster->GetGate(targetGate);
    if (held == nullptr || held->team != team) targetGate = kNone8;
}

CAreaGate* COfficer::FindGateNear() const {
    return FindGateOfNearestBase(*this, kGateNearRange);
}

CAreaGate* COfficer::FindGateVeryNear() const {
    return FindGateOfNearestBase(*this, kGateVeryNearRange);
}

CAreaGate* COfficer::PickRandomGate() const {
    const CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr) return nullptr;
    std::uint8_t drawn[kShuffleSlots];
    std::fill(std::begin(drawn), std::end(drawn), kNoArea);
    std::uint32_t collected = 0;
    bool neutral = false;
    for (std::int32_t i = 0; i < roster->areaTable.count; ++i) {
        const auto* area = static_cast<const CBattleArea*>(roster->areaTable.items[i]);
        if (area == nullptr || (area->flags & CBattleArea::kReleased) != 0) continue;
        // Looks at unreleased areas whatever their flags, while the draw itself takes only flagged
        // areas of the officer's team.
        if (area->owner == static_cast<std::int32_t>(kNoTeamOwner)) neutral = true;
        if ((area->flags2 & kAreaGateDraw2) != 0 && area->owner == team && collected < kShuffleSlots)
            drawn[collected++] = area->id;
    }
    // With no neutral area left the draw is off, even if candidates were collected.
    if (!neutral || collected == 0) return nullptr;
    // A Fisher-Yates shuffle over all 25 slots, the unused ones included. The first round draws
    // from 25 positions and the last from 2; i + r stays inside the array as long as RandomBelow
    // answers less than its argument.
    for (std::uint32_t i = 0; i + 1 < kShuffleSlots; ++i) {
        const auto r = static_cast<std::uint32_t>(RandomBelow(static_cast<std::int32_t>(kShuffleSlots - i)));
        std::swap(drawn[i], drawn[i + r]);
    }
    // Unused slots still hold 255 and are passed over, so the first real id in the shuffled order
    // wins. An id the roster cannot resolve is skipped in favour of the next.
    for (std::uint8_t id : drawn) {
        if (id == kNoArea) continue;
        if (const CBattleArea* area = roster->GetArea(id)) return area->gates[0];
    }
    return nullptr;
}

// ---- objectives, name and scene model ---------------------------------------------------------------

std::uint32_t COfficer::CountObjectives() const {
    std::uint32_t count = 0;
    ForEachListingObjective(ownIndex, [&count](const CGroupSlot&) {
        ++count;
        return true;
    });
    return count;
}

std::uint16_t COfficer::GetObjectiveId(std::uint32_t n) const {
    std::uint16_t id = kNoObjective;
    std::uint32_t seen = 0;
    ForEachListingObjective(ownIndex, [&](const CGroupSlot& slot) {
        // Counts from zero: n = 0 takes the first listing slot, and returning false asks for the
        // walk to end there.
        if (seen++ != n) return true;
        id = static_cast<std::uint16_t>(slot.key);
        return false;
    });
    return id;
}

const char* COfficer::GetDisplayName() const {
    const std::uint16_t index = GetNameIndex();
    // The range test keeps an index of 290 or more from reaching the table lookup.
    return index < kNameTextCount ? GetTableText(kNameTextKind, kNameTextSection, index) : "";
}

// Each output may be null if the caller does not want it. A value whose row could not be found is
// written as 0, so the outputs are set on every path.
void COfficer::GetSceneModel(std::uint16_t* modelWord, std::uint8_t* modelByte,
                             std::uint16_t* entryWord) const {
    const CParamDatabase* database = GetParamDatabase();
    const VariantRow* variant = nullptr;
    const EntryRow* entry = nullptr;
    const CProgressRecord* record = GetProgressRecord();
    if (IsPlayerOfficer() != 0) {
        // The player's own choice: the entry row and variant selector of the player's block.
        if (record != nullptr && playerIndex < std::size(record->battle.players)) {
            const CCharacterProgress& player = record->battle.players[playerIndex].character;
            entry = EntryRowAt(player.entryRow);
            const std::uint32_t slot = player.costumeSlot;
            const std::uint16_t row =
                entry != nullptr && slot < EntryRow::kMaxVariants ? entry->variantIds[slot] : kFreeSlot;
            if (database != nullptr && row < std::size(database->variantRows))
                variant = &database->variantRows[row];
        }
    } else if (const CGameSystemManager* manager = GetGameSystemManager();
               manager != nullptr && database != nullptr) {
        // The row is signed, and a negative one is ruled out before the cast to an index.
        const std::int32_t character = manager->GetBaseResourceRow(characterId);
        if (character >= 0 && static_cast<std::uint32_t>(character) < std::size(database->file12850Table1))
            entry = EntryRowAt(database->file12850Table1[character].entryRow);
        // Without a progress record the variant is looked up for stage 0.
        const std::int32_t stage = record != nullptr ? record->battle.setup.stageEntry : 0;
        variant = manager->GetVariantRow(character, stage);
    }
    if (modelWord != nullptr) *modelWord = variant != nullptr ? variant->value0 : 0;
    if (modelByte != nullptr) *modelByte = variant != nullptr ? variant->byte7 : 0;
    if (entryWord != nullptr) *entryWord = entry != nullptr ? entry->value12 : 0;
}
