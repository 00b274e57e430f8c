/*
 * Sets up a battle area from its record, answers questions about its cells, officers and
 * objectives, runs its health, and saves and restores areas and sites. Init has to come before
 * SetUpFromRecord, which adds bits to the flag words, and the cells must be loaded before the name
 * and anchor that are looked up through them. Cell tests end in CellIndex and count in 2,500-unit
 * cells, while anchors and spawn cells count in 500-unit cells, five to a side. The health rules
 * read the owner and the presence bits, so they act on the last rebuild of those bits. Snapshots
 * turn pointers into roster table indices and back.
 */
#include "game/roster/battle_area.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "app/application.h"
#include "math/byte_reader.h"
#include "game/battle/battle_hud_service.h"
#include "game/battle/battle_mission.h"
#include "game/battle/spawn_cell_search.h"
#include "game/data/battle_progress.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "game/event/mission_event_group.h"
#include "game/roster/battle_area_local.h"
#include "game/roster/battle_player.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/officer_local.h"
#include "game/roster/squad.h"
#include "game/stage/area_grid.h"
#include "game/stage/field_grid.h"
#include "game/stage/stage_link_table.h"
#include "game/stage/stage_manager.h"
#include "game/unit/unit.h"

namespace {

using area_detail::Entry;
using area_detail::FromIndex;
using area_detail::IndexIn;
using area_detail::OfficerIndex;
using area_detail::SBlockReader;
using area_detail::SBlockWriter;
using officer_detail::IsOnlineBattleGuest;
using officer_detail::PostMessageValues;
using officer_detail::TuningValue;

// World units to 2,500-unit navigation cells (1 / 2,500); the next factor takes 500-unit cells to
// navigation cells (1 / 5), and kAreaCellFactor takes world units to 500-unit cells (1 / 500).
constexpr float kNavigationCellFactor = 0.0004f;
constexpr float kAreaToNavigationCell = 0.2f;
constexpr float kAreaCellFactor = 0.002f;
constexpr float kAreaCellSize = 500.0f;
constexpr float kAreaCellCentre = 250.0f;
// Each stage entry owns 15 consecutive rows of the stage area table; 330 rows make 22 such blocks,
// and the search never reads past them.
constexpr std::uint32_t kStageAreaRows = 15;
constexpr std::uint32_t kStageAreaRowLimit = 330;
constexpr std::uint32_t kAreaNameText = 15;
constexpr std::uint32_t kFirstAreaNameText = 594;
// Route limit that CountNearAreas passes to the ground route test; FindNearArea passes -1 instead.
constexpr float kNearAreaLimit = 125000.0f;
constexpr float kRegenTick = 1.0f;
// The gap between the two ratios keeps the low-health state from flickering: with maxHealth 1,000
// it starts at 400 and ends only at 500.
constexpr float kLowHealthRatio = 0.4f;
constexpr float kRecoveredRatio = 0.5f;
constexpr std::uint32_t kMessageDefenderLinked = 8;
constexpr std::uint32_t kMessageLowHealth = 9;
constexpr std::int32_t kMapAreaLowHealth = 13;
constexpr std::int32_t kSpawnSearchTries = 4;
// Battle parameters of the health rules: the regeneration of team 0 (and its bonus per officer), of the other
// teams, and the two heal kinds.
constexpr std::int32_t kRegenOtherTeams = 84;
constexpr std::int32_t kRegenTeam0 = 85;
constexpr std::int32_t kHealSmall = 86;
constexpr std::int32_t kHealLarge = 88;
constexpr std::int32_t kRegenBonusPerOfficer = 89;
// Second-word state bits that CountDefenders and CountDefendersWithBit5 count.
constexpr std::uint64_t kDefenderBit = std::uint64_t{0x8} << 32;
constexpr std::uint64_t kDefenderBit5 = std::uint64_t{0x20} << 32;
// An area grid byte of either value, on either of the two layers, rules a cell out as an anchor.
constexpr std::uint8_t kBlockedAreaByte = 2;
constexpr std::uint8_t kClosedAreaByte = 12;

// The cast drops the fraction: 7,400 x 0.0004 = 2.96 gives navigation cell 2.
std::int32_t CellOf(float coordinate, float factor) {
    return static_cast<std::int32_t>(coordinate * factor);
}

// Turns "no owner" (3) and "not set up" (4) into -1, so that the result can be tested before it
// indexes a table of three teams.
std::int32_t OwnerIndex(std::int32_t owner) {
    return owner >= 0 && owner < CBattleArea::kNoTeam ? owner : -1;
}

// maxHealth x thousandths of a battle parameter; 0 without the parameter.
std::int32_t ParameterShare(std::int16_t maxHealth, std::int32_t parameter, std::int32_t times) {
    // With maxHealth 2,000, a parameter of 5 and times 3 the share is 2,000 x 3 x 5 / 1,000 = 30;
    // the cast drops any fraction, so a small maxHealth can yield 0.
    float value = 0.0f;
    if (!TuningValue(parameter, &value)) return 0;
    return static_cast<std::int32_t>(static_cast<float>(maxHealth) * static_cast<float>(times) * value / 1000.0f);
}

// health + amount within 0..maxHealth.
std::int16_t AddHealth(std::int16_t health, std::int16_t maxHealth, std::int32_t amount) {
    // std::clamp needs a lower bound no greater than the upper one, hence the floor of 0 for a
    // negative maxHealth. The sum is formed in 32 bits, so it cannot wrap before it is clamped.
    const std::int32_t top = std::max<std::int32_t>(maxHealth, 0);
    return static_cast<std::int16_t>(std::clamp<std::int32_t>(health + amount, 0, top));
}

// Null when the player is past the table's count or has no officer; callers must also expect null
// from GetUnit.
const CUnit* PlayerUnit(const CBattleRoster& roster, std::uint32_t player) {
    if (player >= static_cast<std::uint32_t>(roster.playerTable.count)) return nullptr;
    const CBattlePlayer* entry = roster.GetPlayer(player);
    return entry != nullptr && entry->officer != nullptr ? entry->officer->GetUnit() : nullptr;
}

// The single field list shared by the writer and the reader, so both agree on the order. The
// fields follow their declaration order, reserved bytes included, and fill the 144 bytes without
// gaps; leaving one out or moving one shifts everything after it in the snapshot. Area is a
// template parameter so that a const area can be written and a mutable one read.
template <typename Area, typename Visit>
void VisitAreaBlock(Area& a, Visit& f) {
    f(a.id), f(a.reserved1), f(a.siteCount), f(a.reserved4), f(a.lastAttackerTeam), f(a.lastAttackerOfficer);
    f(a.captainIds), f(a.defenderIds), f(a.owner), f(a.previousOwner), f(a.flags), f(a.flags2);
    f(a.maxHealth), f(a.health), f(a.kind), f(a.reserved45), f(a.word48), f(a.reserved52), f(a.word56);
    f(a.byte58), f(a.reserved59), f(a.regenTimer), f(a.noOwnerWord), f(a.pairsA), f(a.pairsB), f(a.anchor);
    f(a.iconRules), f(a.word88), f(a.ratio92), f(a.word96), f(a.playerDistance), f(a.sortieTimer);
    f(a.byte108), f(a.playerCanReach), f(a.officerCanReach), f(a.idCopy), f(a.nameId), f(a.cellCount);
    f(a.reserved117), f(a.cells), f(a.reserved138), f(a.centreCell), f(a.reserved142);
}

// The same arrangement for a site: its fields in declaration order, filling 64 bytes, with the
// officer pointer left to the snapshot functions.
template <typename Site, typename Visit>
void VisitSiteBlock(Site& s, Visit& f) {
    f(s.index), f(s.noGateState), f(s.direction), f(s.gateStateKind), f(s.gatePosition), f(s.linkCell);
    f(s.reserved40), f(s.word44), f(s.word48), f(s.byte52), f(s.reserved53);
}

}  // namespace

// ---- set-up ----------------------------------------------------------------------------------------------

int CBattleArea::Init(std::uint32_t areaId) {
    *this = CBattleArea();
    // The reset just before clears pointers, flags and counts alike, so the id is stored after it;
    // only its low byte is kept.
    id = static_cast<std::uint8_t>(areaId);
    idCopy = id;
    return 1;
}

// Leaves the id alone and never clears flags or flags2, so it expects an area fresh from Init. The
// order inside matters: FindStageAreaRow and PickAnchorCell both search the cells, so those are
// copied before the name and the anchor are worked out.
void CBattleArea::SetUpFromRecord(const std::uint8_t* record) {
    const CProgressRecord* progress = GetProgressRecord();
    // Row k of the progress record's side table for the team; without a progress record the
    // captain is "no character" (2000).
    const auto pick = [progress](std::uint32_t k, std::uint32_t team) {
        return progress != nullptr ? progress->battle.setup.sideRows[k][team] : kNoCharacter;
    };
    for (std::uint32_t team = 0; team < 3; ++team) {
        // The two placeholders are resolved in this order on purpose of the data flow: when row 1
        // itself yields 1610, the second test replaces it with the team's entry in row 0. Any
        // other id is taken as it stands.
        std::uint16_t captainId = zuno::LoadU16(record + SetupRecord::kCaptainIds + 2 * team);
        if (captainId == SetupRecord::kGenericPick) captainId = pick(1, team);
        if (captainId == SetupRecord::kOfficerPick) captainId = pick(0, team);
        captainIds[team] = captainId;
    }
    // AddSite fills from slot 0 again after this.
    siteCount = 0;
    reserved4 = 0;
    // Cut to the array size before the narrowing cast, so that the count is in 0..9 for the
    // searches below.
    cellCount = static_cast<std::int8_t>(std::min<std::uint32_t>(record[SetupRecord::kCellCount], kMaxCells));
    centreCell[0] = static_cast<std::int8_t>(record[SetupRecord::kCentreCell]);
    // The centre is stored as two u16 values; the first byte of each is taken, as a signed cell
    // coordinate.
    centreCell[1] = static_cast<std::int8_t>(record[SetupRecord::kCentreCell + 2]);
    // All nine pairs are copied whatever the count says; CellIndex ignores those past cellCount.
    for (std::uint32_t i = 0; i < kMaxCells; ++i) {
        cells[i][0] = static_cast<std::int8_t>(record[SetupRecord::kCells + 2 * i]);
        cells[i][1] = static_cast<std::int8_t>(record[SetupRecord::kCells + 2 * i + 1]);
    }
    nameId = zuno::LoadU16(record + SetupRecord::kNameId);
    // The name then comes from the stage area row that matches the cells; if no row matches, row 0
    // supplies it, and without a database the id is 0.
    if (nameId == SetupRecord::kNoName) {
        const CParamDatabase* database = GetParamDatabase();
        nameId = database != nullptr ? database->file12855Table1[FindStageAreaRow()].value4 : 0;
    }
    // An owner past the three teams is none: the captain ids and team masks are indexed by it.
    owner = previousOwner = confirmedOwner = std::min<std::int32_t>(record[SetupRecord::kOwner], kNoTeam);
    maxHealth = health = static_cast<std::int16_t>(zuno::LoadU16(record + SetupRecord::kHealth));
    regenTimer = 0.0f;
    // PickAnchorCell writes its outputs only when it finds a cell, so the failure case sets the
    // anchor to (0, 0) itself.
    if (PickAnchorCell(&anchor[0], &anchor[1]) == 0) anchor[0] = anchor[1] = 0;
    if (record[SetupRecord::kReleased] == 1) flags |= kReleased;
    // The captain post mark lives in both flag words, and both are set together here.
    if (record[SetupRecord::kCaptainPost] == 1) {
        flags |= kCaptainPost;
        flags2 |= kCaptainPost2;
    }
    // Merged rather than assigned, which keeps the captain post bit that may just have been set.
    flags2 |= zuno::LoadU32(record + SetupRecord::kFlags2);
}

// Searches the 15 rows of the current stage entry, for example rows 30 to 44 for entry 2, and
// returns the first match. A result of 0 can mean row 0 matched, no row matched or the data is
// absent; callers cannot tell these apart.
std::uint32_t CBattleArea::FindStageAreaRow() const {
    const CParamDatabase* database = GetParamDatabase();
    const CProgressRecord* progress = GetProgressRecord();
    if (database == nullptr || progress == nullptr) return 0;
    const std::uint32_t first = progress->battle.setup.stageEntry * kStageAreaRows;
    for (std::uint32_t row = first; row < first + kStageAreaRows && row < kStageAreaRowLimit; ++row) {
        const std::uint8_t* pairs = database->file12855Table1[row].bytes0;
        const std::int32_t x1 = static_cast<std::int8_t>(pairs[0]), z1 = static_cast<std::int8_t>(pairs[1]);
        const std::int32_t x2 = static_cast<std::int8_t>(pairs[2]), z2 = static_cast<std::int8_t>(pairs[3]);
        // The two pairs are opposite corners of a rectangle, so the crossed pairs test its other
        // two corners.
        if (ContainsCell(x1, z1) || ContainsCell(x2, z2) || ContainsCell(x1, z2) || ContainsCell(x2, z1))
            return row;
    }
    return 0;
}

// Walks up to four corner cells and the inner 3 x 3 sub-cells of each, remembering the latest
// acceptable one. A random draw decides how early it stops, so two calls on the same area can give
// different cells. On 0 the outputs are untouched.
int CBattleArea::PickAnchorCell(std::uint16_t* x, std::uint16_t* z) const {
    const CParamDatabase* database = GetParamDatabase();
    const FieldGrid* field = GetFieldGrid();
    if (database == nullptr || field == nullptr) return 0;
    const std::uint8_t* pairs = database->file12855Table1[FindStageAreaRow()].bytes0;
    const std::int32_t x1 = static_cast<std::int8_t>(pairs[0]), z1 = static_cast<std::int8_t>(pairs[1]);
    const std::int32_t x2 = static_cast<std::int8_t>(pairs[2]), z2 = static_cast<std::int8_t>(pairs[3]);
    // A corner outside the area gives -1 and is skipped below. When the row's two pairs share an x
    // or a z, the same cell fills more than one slot and is searched again.
    const std::int32_t slots[4] = {CellIndex(x1, z1), CellIndex(x1, z2), CellIndex(x2, z1), CellIndex(x2, z2)};
    const CAreaGrid* areas = GetStageAreaGrid();
    // Drawn once for the whole search and compared with a threshold that grows as the search goes
    // on.
    const std::int32_t r = RandomBelow(100);
    int found = 0;
    for (std::int32_t s = 0; s < 4; ++s) {
        if (slots[s] < 0) continue;
        const std::int32_t cx = cells[slots[s]][0], cz = cells[slots[s]][1];
        for (std::int32_t m = 1; m <= 3; ++m) {
            for (std::int32_t u = 1; u <= 3; ++u) {
                // Sub-cells 1 to 3 of 0 to 4 keep the anchor off the navigation cell's outer ring:
                // cell 4 offers 21, 22 and 23.
                const std::int32_t a = 5 * cx + m, b = 5 * cz + u;
                // The range tests come first because CellAt is reached only when they hold.
                bool accepted = a >= 0 && b >= 0 && a < field->width && b < field->height &&
                                (field->CellAt(a, b)[1] & FieldGrid::kPlacementFlag) != 0;
                // Without an area grid the placement flag alone decides; with one, both layers
                // must pass, and the first that fails ends the loop.
                for (std::uint32_t layer = 0; accepted && areas != nullptr && layer < 2; ++layer) {
                    const auto byte = static_cast<std::uint8_t>(areas->GetCellByte(a, b, layer));
                    accepted = byte != kBlockedAreaByte && byte != kClosedAreaByte;
                }
                if (accepted) {
                    *x = static_cast<std::uint16_t>(a);
                    *z = static_cast<std::uint16_t>(b);
                    found = 1;
                    // Leaves only the innermost loop: the search goes on with the next m, where
                    // another accepted cell replaces this one.
                    break;
                }
                // Reached only at a rejected cell, since an accepted one breaks out above. Suppose
                // the first sub-cell (s 0, m 1, u 1) was accepted and the next row starts with a
                // rejection (m 2, u 1): the threshold is 4 x 1 x 3 x 2 = 24, so a draw of 20
                // returns the first cell, while a draw of 60 searches on.
                if (found != 0 && r <= 4 * (s + 1) * (m + 1) * (u + 1)) return found;
            }
        }
    }
    return found;
}

// Makes a fresh pick on each call without storing it; the stored anchor is used only when the pick
// fails, so the result need not equal the anchor field.
void CBattleArea::GetAnchorCell(std::uint16_t out[2]) const {
    if (PickAnchorCell(&out[0], &out[1]) != 0) return;
    out[0] = anchor[0];
    out[1] = anchor[1];
}

// Repeats the search with the same arguments and takes the first success. The point found is in
// world units: x 10,250 becomes cell 20.
void CBattleArea::FindSpawnCell(std::uint16_t out[2]) const {
    zuno::S_VECTOR4 point = {};
    for (std::int32_t i = 0; i < kSpawnSearchTries; ++i) {
        if (FindFreeSpawnCell(this, 0, &point, 0) == 0) continue;
        out[0] = static_cast<std::uint16_t>(CellOf(point.x, kAreaCellFactor));
        out[1] = static_cast<std::uint16_t>(CellOf(point.z, kAreaCellFactor));
        return;
    }
    out[0] = anchor[0];
    out[1] = anchor[1];
}

// ---- queries ---------------------------------------------------------------------------------------------

std::int32_t CBattleArea::CellIndex(std::int32_t x, std::int32_t z) const {
    // Bounds the count once more, because the field is public and the loop must stay within the
    // nine entries. The stored signed bytes widen for the comparison, so a coordinate outside
    // -128..127 never matches.
    const std::int32_t count = std::clamp<std::int32_t>(cellCount, 0, kMaxCells);
    for (std::int32_t i = 0; i < count; ++i) {
        if (cells[i][0] == x && cells[i][1] == z) return i;
    }
    return -1;
}

// Both coordinates are world units.
bool CBattleArea::ContainsPoint(float x, float z) const {
    return CellIndex(CellOf(x, kNavigationCellFactor), CellOf(z, kNavigationCellFactor)) >= 0;
}

// Scales by a fifth before the lookup: 500-unit cell 23 gives 4.6, hence navigation cell 4.
bool CBattleArea::ContainsAreaCell(std::int32_t a, std::int32_t b) const {
    return CellIndex(CellOf(static_cast<float>(a), kAreaToNavigationCell),
                     CellOf(static_cast<float>(b), kAreaToNavigationCell)) >= 0;
}

// The index is written only on success, so a caller must check the result before using it.
int CBattleArea::FindCell(std::int32_t x, std::int32_t z, std::int32_t* index) const {
    const std::int32_t found = CellIndex(x, z);
    if (found < 0) return 0;
    *index = found;
    return 1;
}

int CBattleArea::ContainsCell(std::int32_t cx, std::int32_t cz) const {
    return CellIndex(cx, cz) >= 0 ? 1 : 0;
}

// siteCount is both the number held and the next free slot. A null site is refused too, and the
// same site can be added twice.
int CBattleArea::AddSite(CAreaSite* site) {
    if (site == nullptr || siteCount >= kMaxSites) return 0;
    sites[siteCount++] = site;
    return 1;
}

// Kind 1 overrides the name id. Otherwise the id is an offset into the message table: name 10
// reads text 604, and the last allowed one, 409, reads text 1,003.
const char* CBattleArea::GetNameText() const {
    if (kind == 1) return GetMessageTableText(kAreaNameText);
    return nameId <= kMaxNameId ? GetMessageTableText(kFirstAreaNameText + nameId) : "";
}

namespace {

// Calls f(objective id) for every objective of the mission whose area list names the area, until f says stop.
template <typename F>
void ForEachObjectiveOfArea(std::uint8_t area, F&& f) {
    // Without a mission f is never called, so the count is 0 and the lookup finds nothing.
    const CBattleMission* mission = GetBattleMission();
    if (mission == nullptr) return;
    mission->ForEachKeyedSlot([&](const CGroupSlot& slot) {
        // The stored count is cut to the array's size before it serves as the end of the range.
        const std::uint32_t count = std::min<std::uint32_t>(slot.areaCount, CGroupSlot::kAreas);
        const bool listed = std::any_of(slot.areas, slot.areas + count,
                                        [area](const SRecordArea& entry) { return entry.area == area; });
        // True means "go on": a slot that does not list the area is passed over, and for one that
        // does f decides. An area listed twice in one slot still gives a single call.
        return !listed || f(static_cast<std::uint16_t>(slot.key));
    });
}

}  // namespace

// Its callback always asks to go on, so the whole list is visited.
std::uint32_t CBattleArea::CountObjectives() const {
    std::uint32_t count = 0;
    ForEachObjectiveOfArea(id, [&count](std::uint16_t) {
        ++count;
        return true;
    });
    return count;
}

// n counts from 0 in the order CountObjectives visits; at or past that count the result is
// kNoObjective (190).
std::uint16_t CBattleArea::GetObjectiveId(std::uint32_t n) const {
    std::uint16_t found = kNoObjective;
    std::uint32_t seen = 0;
    ForEachObjectiveOfArea(id, [&](std::uint16_t objective) {
        // The increment happens for each listed objective, so the n-th one is reached with seen
        // equal to n and then stops the walk.
        if (seen++ != n) return true;
        found = objective;
        return false;
    });
    return found;
}

bool CBattleArea::HasLinkedOfficer() const {
    return std::any_of(std::begin(linked), std::end(linked), [](const COfficer* o) { return o != nullptr; });
}

bool CBattleArea::IsLinkedSlotUsed(std::uint32_t slot) const {
    return slot < kLinkedSlots && linked[slot] != nullptr;
}

// Overwrites whatever the slot held, so a caller that must not displace an officer asks
// IsLinkedSlotUsed first. A null officer or a slot past the fifth stores nothing and posts
// nothing.
void CBattleArea::AddLinkedOfficer(COfficer* officer, std::uint32_t slot) {
    if (officer == nullptr || slot >= kLinkedSlots) return;
    linked[slot] = officer;
    PostMessageValues(kMessageDefenderLinked, {officer->ownIndex, officer->team, id,
                                               static_cast<std::uint32_t>(owner)});
}

// The table gives, for each owner, the presence bits of the other two teams. An area without one
// of the three teams as owner has no enemies by this test.
bool CBattleArea::IsEnemyPresent() const {
    static constexpr std::uint32_t kEnemies[3] = {kTeam1Present | kTeam2Present, kTeam0Present | kTeam2Present,
                                                  kTeam0Present | kTeam1Present};
    const std::int32_t team = OwnerIndex(owner);
    return team >= 0 && (flags & kEnemies[team]) != 0;
}

// All the conditions must hold together; the null test stands first because the others go through
// the pointer.
bool CBattleArea::IsCaptainOut() const {
    return captain != nullptr && captain->HasState(COfficer::kStateExists) != 0 &&
           captain->HasState(COfficer::kStateAllSquadsOut | COfficer::kStateWithdrawn) == 0 &&
           captain->HasActiveSquad() != 0 && captain->HasState(COfficer::kStateGarrison) != 0;
}

namespace {

// Goes through the whole officer table for officers of the owner's team whose current area is this
// one, leaving out those withdrawn or with all squads out, and counts those that have the given
// state bit. 0 without a roster.
std::uint32_t CountOwnersWith(const CBattleArea& area, std::uint64_t bit) {
    const CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr) return 0;
    std::uint32_t count = 0;
    for (std::int32_t i = 0; i < roster->officerTable.count; ++i) {
        const COfficer* officer = Entry<COfficer>(roster->officerTable, i);
        if (officer->team != area.owner || officer->GetCurrentArea() != area.id) continue;
        if (officer->HasState(COfficer::kStateWithdrawn | COfficer::kStateAllSquadsOut) != 0) continue;
        if (officer->HasState(bit) != 0) ++count;
    }
    return count;
}

}  // namespace

std::uint32_t CBattleArea::CountDefenders() const {
    return CountOwnersWith(*this, kDefenderBit);
}

std::uint32_t CBattleArea::CountDefendersWithBit5() const {
    return CountOwnersWith(*this, kDefenderBit5);
}

// n counts from 0 in table order, not by distance, so n = 0 is not necessarily the closest area.
std::int32_t CBattleArea::FindNearArea(std::int32_t team, std::uint32_t n) const {
    const CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr) return -1;
    // Centre of the anchor's 500-unit cell in world units: cell 20 gives 20 x 500 + 250 = 10,250.
    const float fromX = anchor[0] * kAreaCellSize + kAreaCellCentre;
    const float fromZ = anchor[1] * kAreaCellSize + kAreaCellCentre;
    std::uint32_t seen = 0;
    for (std::int32_t i = 0; i < roster->areaTable.count; ++i) {
        const CBattleArea* other = Entry<CBattleArea>(roster->areaTable, i);
        if (other == this || other->owner != team || (other->flags & kReleased) != 0) continue;
        const float toX = other->anchor[0] * kAreaCellSize + kAreaCellCentre;
        const float toZ = other->anchor[1] * kAreaCellSize + kAreaCellCentre;
        if (CanReachOnGround(fromX, fromZ, toX, toZ, -1.0f) > CStageLinkTable::kAtTarget) continue;
        // Only areas that passed the tests above advance the counter.
        if (seen++ == n) return other->id;
    }
    return -1;
}

// Applies the same owner and release filters as FindNearArea but a different route limit and a
// different result test, so its count is not a bound for that method's n.
std::uint32_t CBattleArea::CountNearAreas(std::int32_t team) const {
    const CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr) return 0;
    const float fromX = anchor[0] * kAreaCellSize + kAreaCellCentre;
    const float fromZ = anchor[1] * kAreaCellSize + kAreaCellCentre;
    std::uint32_t count = 0;
    for (std::int32_t i = 0; i < roster->areaTable.count; ++i) {
        const CBattleArea* other = Entry<CBattleArea>(roster->areaTable, i);
        if (other == this || other->owner != team || (other->flags & kReleased) != 0) continue;
        const float toX = other->anchor[0] * kAreaCellSize + kAreaCellCentre;
        const float toZ = other->anchor[1] * kAreaCellSize + kAreaCellCentre;
        if (CanReachOnGround(fromX, fromZ, toX, toZ, kNearAreaLimit) < CStageLinkTable::kNoRoute) ++count;
    }
    return count;
}

// ---- health ----------------------------------------------------------------------------------------------

void CBattleArea::Regenerate(float dt) {
    // While a capture is pending, the area heals only with its captain standing in one of its
    // cells; a missing captain counts as away.
    const bool captainAway = (flags & kCapturePending) != 0 &&
                             (captain == nullptr || !ContainsPoint(captain->pos[0], captain->pos[1]));
    // Any one of these conditions also discards the time gathered so far, so healing needs a full
    // second without interruption. Online, the guest does not regenerate areas itself.
    if (IsOnlineBattleGuest() || (flags & kReleased) != 0 || owner == kNoTeam || IsRegenBlocked() ||
        (flags & (kOwnerOrderKind2 | kOwnerFollowsEnemy)) != 0 || IsEnemyPresent() || captainAway) {
        regenTimer = 0.0f;
        return;
    }
    regenTimer += dt;
    if (regenTimer < kRegenTick) return;
    // The surplus is dropped and a call gives at most one tick: steps of 0.4 s heal at 1.2 s, and
    // the next tick again needs three steps.
    regenTimer = 0.0f;
    if (owner == 0) {
        // Bonus and base share are rounded down and clamped separately, the bonus first; the other
        // teams get only a base share, from their own parameter.
        AddRegenBonus();
        health = AddHealth(health, maxHealth, ParameterShare(maxHealth, kRegenTeam0, 1));
    } else {
        health = AddHealth(health, maxHealth, ParameterShare(maxHealth, kRegenOtherTeams, 1));
    }
}

void CBattleArea::AddRegenBonus() {
    const CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr) return;
    std::int32_t officers = 0;
    for (std::int32_t i = 0; i < roster->officerTable.count; ++i) {
        const COfficer* officer = Entry<COfficer>(roster->officerTable, i);
        // Counts officers of team 0 anywhere in the roster, not just those in this area. With
        // three of them, a parameter of 2 and maxHealth 1,000 the bonus is 6.
        if (officer->team == 0 && (officer->kind == 0 || officer->kind == 12)) ++officers;
    }
    health = AddHealth(health, maxHealth, ParameterShare(maxHealth, kRegenBonusPerOfficer, officers));
}

// Kinds up to 0 use the small share and 1 to 5 the large one; a kind above 5 adds nothing and
// merely clamps the health.
void CBattleArea::Heal(std::int32_t kind) {
    std::int32_t amount = 0;
    if (kind <= 0) {
        amount = ParameterShare(maxHealth, kHealSmall, 1);
    } else if (kind <= 5) {
        amount = ParameterShare(maxHealth, kHealLarge, 1);
    }
    health = AddHealth(health, maxHealth, amount);
}

void CBattleArea::UpdateLowHealth() {
    // While the flag is set nothing is announced again; it has to clear at half health before
    // another drop can be reported.
    if ((flags & kLowHealth) != 0) {
        if (health >= maxHealth * kRecoveredRatio) flags &= ~kLowHealth;
        return;
    }
    if (health > maxHealth * kLowHealthRatio) return;
    // Set before the decision to tell the player, so a drop that is not announced is still used
    // up: if the area becomes eligible later while still low, no message follows.
    flags |= kLowHealth;
    const bool told = (flags & kReleased) == 0 && owner == 0 &&
                      (kind == 1 || (flags & kSecondList) != 0 || (flags2 & kFollowsCapturer2) != 0);
    if (!told) return;
    PostMessageValues(kMessageLowHealth, {id, static_cast<std::uint32_t>(owner)});
    if (IBattleHudService* hud = GetBattleHudService()) hud->NotifyMapOfArea(id, kMapAreaLowHealth, owner);
}

// Looks for one active effect of a team other than the owner that covers this area; how targetX
// and targetZ are read depends on the target kind.
bool CBattleArea::IsRegenBlocked() const {
    const CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr) return false;
    for (const COfficerEffect& effect : roster->officerEffects) {
        if (effect.IsFree()) continue;
        const bool otherTeam = effect.team != owner;
        switch (effect.targetKind) {
            case COfficerEffect::kTargetCell:
                // Here the target is a 500-unit cell, and dividing by 5 gives its navigation cell:
                // 23 / 5 = 4.
                if (otherTeam && ContainsCell(effect.targetX / 5, effect.targetZ / 5)) return true;
                break;
            case COfficerEffect::kTargetOfficer: {
                // Here targetX is an officer index, and the block follows that officer's current
                // route cell.
                const COfficer* target = officer_detail::OfficerAt(static_cast<std::uint32_t>(effect.targetX));
                if (otherTeam && target != nullptr && ContainsCell(target->routeCell[0], target->routeCell[1]))
                    return true;
                break;
            }
            case COfficerEffect::kTargetAreas:
                // Here targetX is compared with the area's id, and the area with that id is the
                // one not blocked.
                if (otherTeam && effect.targetX != id) return true;
                break;
            case COfficerEffect::kTargetField:
                if (otherTeam) return true;
                break;
            default:
                break;
        }
    }
    return false;
}

// Refreshes the two reachability bytes and the player's distance. When the link table or the
// player's unit is absent, the values that depend on it keep their last state.
void CBattleArea::UpdateReachability() {
    const CBattleRoster* roster = GetBattleRoster();
    const CStageManager* stage = GetStageManager();
    CStageLinkTable* links = stage != nullptr ? stage->linkTable : nullptr;
    const CUnit* unit = roster != nullptr ? PlayerUnit(*roster, 0) : nullptr;
    const float toX = anchor[0] * kAreaCellSize + kAreaCellCentre;
    const float toZ = anchor[1] * kAreaCellSize + kAreaCellCentre;
    // Only the outcome matters, so the route slot is given back at once instead of staying
    // occupied. Outcomes other than "planned" and "no route" leave the previous answer in place.
    // It uses links without a test, so callers check that first.
    const auto probe = [&](float fromX, float fromZ, std::int32_t layer, std::uint8_t* into) {
        std::int32_t slot = CStageLinkTable::kNoSlot;
        const std::int32_t result = links->AcquireRouteOnGround(&slot, fromX, fromZ, toX, toZ, layer, -1.0f);
        links->ReleaseSlot(slot);
        if (result == CStageLinkTable::kPlanned) *into = 1;
        if (result == CStageLinkTable::kNoRoute) *into = 0;
    };
    if (links != nullptr && unit != nullptr) probe(unit->position.x, unit->position.z, 0, &playerCanReach);
    const COfficer* commander = nullptr;
    for (std::int32_t i = 0; roster != nullptr && i < roster->officerTable.count; ++i) {
        const COfficer* officer = Entry<COfficer>(roster->officerTable, i);
        // Takes the first match in table order: a leader of team 0 that is not a player's officer
        // and is neither withdrawn nor defeated.
        if (officer->team == 0 && officer->IsLeader() != 0 && officer->IsPlayerOfficer() == 0 &&
            officer->HasState(COfficer::kStateWithdrawn | COfficer::kStateDefeated) == 0) {
            commander = officer;
            break;
        }
    }
    // With nobody to ask for, the answer is a definite 0, unlike a missing link table, which
    // leaves the old value.
    if (commander == nullptr) {
        officerCanReach = 0;
    } else if (links != nullptr) {
        probe(commander->pos[0], commander->pos[1], OfficerRouteLayer(commander), &officerCanReach);
    }
    if (unit != nullptr) {
        // Measured to the cell's corner at the higher x and z, not to the centre used for the
        // routes: anchor 20 gives 10,500 here and 10,250 above.
        const float dx = anchor[0] * kAreaCellSize + kAreaCellSize - unit->position.x;
        const float dz = anchor[1] * kAreaCellSize + kAreaCellSize - unit->position.z;
        playerDistance = std::sqrt(dx * dx + dz * dz);
    }
}

// ---- snapshot --------------------------------------------------------------------------------------------

void CBattleArea::WriteBlock(std::uint8_t* out) const {
    SBlockWriter writer{out};
    VisitAreaBlock(*this, writer);
}

// The parts add up to kSnapshotSize: 144 for the block, 8 sites, 9 gates, 1 filler, 32 for squads,
// 4 for garrison officer and captain, 10 for linked officers and 2 at the end make 210.
std::uint8_t* CBattleArea::WriteSnapshot(std::uint8_t* out) const {
    WriteBlock(out);
    SBlockWriter w{out + kBlockSize};
    const CBattleRoster* roster = GetBattleRoster();
    // Stands in for the tables when there is no roster, so the record keeps its length.
    const CPtrArray empty;
    const CPtrArray& siteTable = roster != nullptr ? roster->siteTable : empty;
    const CPtrArray& gateTable = roster != nullptr ? roster->gateTable : empty;
    const CPtrArray& squadTable = roster != nullptr ? roster->squadTable : empty;
    // Sites and gates take one byte each, and 255 is the value ReadSnapshot takes as none.
    for (const CAreaSite* site : sites) w(static_cast<std::uint8_t>(IndexIn(siteTable, site)));
    for (const CAreaGate* gate : gates) w(static_cast<std::uint8_t>(IndexIn(gateTable, gate)));
    // Filler that puts the 16-bit indices at an even offset, 162; ReadSnapshot skips it, as it
    // does the closing -1.
    w(std::uint8_t{0});
    for (const CSquad* squad : squads) w(static_cast<std::int16_t>(IndexIn(squadTable, squad)));
    w(static_cast<std::int16_t>(OfficerIndex(garrisonOfficer)));
    w(static_cast<std::int16_t>(OfficerIndex(captain)));
    for (const COfficer* officer : linked) w(static_cast<std::int16_t>(OfficerIndex(officer)));
    w(std::int16_t{-1});
    return w.at;
}

int CBattleArea::ReadSnapshot(zuno::CByteReader& in) {
    // Works on a copy, so a failure leaves the area untouched, and members outside the record,
    // such as confirmedOwner and region, keep their values on success.
    CBattleArea read = *this;
    SBlockReader reader{in};
    VisitAreaBlock(read, reader);
    std::uint8_t siteIndices[kMaxSites] = {};
    std::uint8_t gateIndices[kMaxGates] = {};
    std::int16_t squadIndices[kMaxSquads] = {};
    // Garrison officer, captain and the five linked officers in one array, in the order
    // WriteSnapshot emits them.
    std::int16_t officers[2 + kLinkedSlots] = {};
    reader(siteIndices);
    reader(gateIndices);
    in.Skip(1);
    reader(squadIndices);
    reader(officers);
    in.Skip(2);
    // Checked before any index is resolved, so values from a short record are never used. The
    // reader itself has moved on even when the result is 0.
    if (in.HasError()) return 0;
    // The owner indexes captainIds and becomes an officer's team: a value past "none" is a damaged block.
    if (read.owner < 0 || read.owner > static_cast<std::int32_t>(kNoTeam)) return 0;
    // Both counts bound later array access, so they are forced into range rather than causing the
    // record to be refused.
    read.siteCount = std::min<std::uint8_t>(read.siteCount, kMaxSites);
    read.cellCount = std::clamp<std::int8_t>(read.cellCount, 0, kMaxCells);
    for (std::uint32_t i = 0; i < kMaxSites; ++i)
        read.sites[i] = siteIndices[i] == 255 ? nullptr : FromIndex<CAreaSite>(&CBattleRoster::siteTable, siteIndices[i]);
    for (std::uint32_t i = 0; i < kMaxGates; ++i)
        read.gates[i] = gateIndices[i] == 255 ? nullptr : FromIndex<CAreaGate>(&CBattleRoster::gateTable, gateIndices[i]);
    for (std::uint32_t i = 0; i < kMaxSquads; ++i)
        read.squads[i] = FromIndex<CSquad>(&CBattleRoster::squadTable, squadIndices[i]);
    read.garrisonOfficer = FromIndex<COfficer>(&CBattleRoster::officerTable, officers[0]);
    read.captain = FromIndex<COfficer>(&CBattleRoster::officerTable, officers[1]);
    for (std::uint32_t i = 0; i < kLinkedSlots; ++i)
        read.linked[i] = FromIndex<COfficer>(&CBattleRoster::officerTable, officers[2 + i]);
    *this = read;
    return 1;
}

// ---- the site --------------------------------------------------------------------------------------------

void CAreaSite::Init(std::uint32_t siteIndex) {
    *this = CAreaSite();
    // Stored after the reset to defaults, which would otherwise wipe it.
    index = siteIndex;
}

void CAreaSite::WriteBlock(std::uint8_t* out) const {
    SBlockWriter writer{out};
    VisitSiteBlock(*this, writer);
}

// 64 bytes of block and a 16-bit officer index make the 66 of kSnapshotSize.
std::uint8_t* CAreaSite::WriteSnapshot(std::uint8_t* out) const {
    WriteBlock(out);
    SBlockWriter w{out + kBlockSize};
    w(static_cast<std::int16_t>(OfficerIndex(officer)));
    return w.at;
}

// Like the area's reader, fills a copy and assigns it only once the whole record has been read.
int CAreaSite::ReadSnapshot(zuno::CByteReader& in) {
    CAreaSite read = *this;
    SBlockReader reader{in};
    VisitSiteBlock(read, reader);
    // The cast restores the sign: 0xFFFF becomes -1, the index for no officer.
    const auto officerIndex = static_cast<std::int16_t>(in.ReadU16());
    if (in.HasError()) return 0;
    read.officer = FromIndex<COfficer>(&CBattleRoster::officerTable, officerIndex);
    *this = read;
    return 1;
}

