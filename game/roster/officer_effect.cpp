// The roster's officer effects: 16 slots filled from the effect parameter table, ticked once per frame.
#include "game/roster/officer_effect.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "app/application.h"
#include "game/data/param_database.h"
#include "game/battle/battle_hud_service.h"
#include "game/battle/battle_manager.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/roster_cells.h"
#include "game/roster/squad.h"
#include "game/stage/area_grid.h"
#include "game/stage/field_grid_flags.h"
#include "game/stage/stage_point_query.h"
#include "game/unit/attack_instance.h"
#include "game/unit/unit.h"

namespace {

using Row = SOfficerEffectRowLayout;

// Overrides this close to zero leave the row's value.
constexpr float kNoOverride = 0.0000119f;
// The spread a custom effect takes by its size class.
constexpr std::int32_t kCustomSpread[COfficerEffect::kSizeClasses] = {1, 3, 5, 8};
// The row keeps times in tenths: an interval of 25 becomes 2.5, in the unit of dt.
constexpr float kTenthsPerSecond = 10.0f;
// Damage and area wear are stored in ten-thousandths: 2500 is a quarter.
constexpr float kRatioScale = 10000.0f;
// Used only with fourVolleys; the timer's number tells the field pattern which quarter to fire.
constexpr std::uint32_t kVolleyTimers = 4;

// The row's 19 columns; null beyond the table or without a database.
const std::uint16_t* EffectRow(std::uint32_t row) {
    // The row is unsigned, so the one upper bound check is enough.
    const CParamDatabase* database = GetParamDatabase();
    if (database == nullptr || row >= std::size(database->file12848Table1)) return nullptr;
    return database->file12848Table1[row];
}

// Effects store table indices, not pointers, so an officer that has left the table reads as null
// here instead of leaving a stale pointer in the slot.
COfficer* ExistingOfficer(const CBattleRoster& roster, std::int32_t index) {
    if (index < 0 || index >= roster.officerTable.count) return nullptr;
    return static_cast<COfficer*>(roster.officerTable.items[index]);
}

void WearDownArea(CBattleArea& area, const COfficerEffect& effect) {
    // Areas without an owner, and those of the caster's own team, are not worn down.
    if (area.owner == COfficerEffect::kNoTeam || area.owner == effect.team) return;
    if ((area.flags & CBattleArea::kProtected) != 0 || area.health <= 1) return;
    // The wear is a share of the full health, not of what is left, and is widened to 64 bits
    // before the product. With areaWear 500 and maxHealth 3000 each strike takes 150.
    const auto reduction =
        static_cast<std::int64_t>(static_cast<std::int64_t>(effect.areaWear) * area.maxHealth / kRatioScale);
    // Stops at 1, so an effect weakens an area but does not bring its health to zero: 100 less 150
    // gives 1.
    area.health = static_cast<std::int16_t>(std::max<std::int64_t>(1, area.health - reduction));
}

// A rectangle of 500-unit field cells, bounds included.
struct SCellRect {
    std::int32_t x0, z0, x1, z1;
    bool Holds(std::int32_t x, std::int32_t z) const { return x >= x0 && x <= x1 && z >= z0 && z <= z1; }
};

// Field cells along one side of a coarse cell. Areas list their ground in coarse cells, while
// squads, targets and landing cells use field cells; BlockOf converts between the two.
constexpr std::int32_t kBlock = 5;
constexpr float kFieldCell = 500.0f;
// Cells on each side of the centre: class 1 reaches 2 and so covers 5 by 5 field cells, class 0
// the centre cell alone.
constexpr std::int32_t kHalfWidths[COfficerEffect::kSizeClasses] = {0, 2, 5, 7};
constexpr SCellRect kWholeField = {1, 1, 140, 140};
// Candidates a free-cell pick keeps, and the coarse cells the field-wide pattern collects.
constexpr std::int32_t kFreeCandidates = 224;
constexpr std::int32_t kCoarseSide = 28;
constexpr std::int32_t kPatternCells = 783;
// How near a player's view must be for volleys to fall: the square's reach plus this.
constexpr float kVolleyReach = 8000.0f;
// Areas add this fixed amount whatever their size, so their volleys need a player within 10500
// units of the middle.
constexpr float kAreaVolleyReach = 2500.0f;
// Reach added for each step of spread.
constexpr float kCellReach = 250.0f;
// Attack flags of an officer's world attack, and of the field-wide kind.
constexpr std::uint32_t kOfficerAttack = 0x80000;
constexpr std::uint32_t kFieldWideAttack = 0x1000000;
// Leader attribute bits that resist zone damage.
constexpr std::uint32_t kAttrImmune = 0x2000;
constexpr std::uint32_t kAttrHardened = 0x2;

// Coarse cell 3 covers field cells 15 to 19.
SCellRect BlockOf(std::int32_t coarseX, std::int32_t coarseZ) {
    return {coarseX * kBlock, coarseZ * kBlock, coarseX * kBlock + kBlock - 1, coarseZ * kBlock + kBlock - 1};
}

// Not clipped to the field, so a square near the edge can hold negative cell numbers.
SCellRect SquareAround(std::int32_t x, std::int32_t z, std::int32_t half) {
    return {x - half, z - half, x + half, z + half};
}

// The share of its strength a squad keeps from zone damage: 1 is immune.
float Resistance(const CSquad& squad) {
    if (const COfficer* leader = squad.leader) {
        if (leader->HasAnyExtFlag(kAttrImmune, 0) != 0) return 1.0f;
        if ((static_cast<std::uint32_t>(leader->extB) & kAttrHardened) != 0) return 0.5f;
        if (leader->IsLeader() != 0) return 0.8f;
        if (leader->HasAttribute1000() != 0 || leader->HasAttribute10() != 0) return 0.5f;
    }
    if (squad.kind <= 1) return 0.5f;
    return squad.kind == 2 ? 0.2f : 0.0f;
}

// Every pooled enemy squad standing in the zone loses its share of its whole strength, down to what its
// resistance keeps of its pool.
void DamageSquadsInZone(const CBattleRoster& roster, const SCellRect& zone, std::int32_t team, float fraction) {
    for (std::int32_t i = 0; i < roster.squadTable.count; ++i) {
        auto* squad = static_cast<CSquad*>(roster.squadTable.items[i]);
        // Squads that track their members one by one are left out, as the sums below work on the
        // pool numbers.
        if (squad == nullptr || squad->IsActive() == 0 || squad->TracksMembers() != 0 || squad->team == team ||
            !zone.Holds(squad->areaCell[0], squad->areaCell[1]))
            continue;
        // Based on the maximum, so repeated strikes take equal bites instead of shrinking ones.
        float amount = static_cast<float>(squad->leaderMax + squad->poolMax) * fraction;
        const float r = Resistance(*squad);
        if (r >= 1.0f) continue;
        if (r > 0.0f) {
            // Resistance does not scale the damage, it sets a floor under the pool. With leaderMax
            // 100, poolMax 900 and fraction 0.3 the amount is 300; at resistance 0.5 the floor is
            // 450, so a pool of 600 loses only 150, and one already at 450 loses nothing.
            const float kept = static_cast<float>(squad->poolMax) * r;
            const auto left = static_cast<float>(squad->poolStrength);
            if (kept >= left) continue;
            if (kept > left - amount) amount = left - kept;
        }
        // Less than one point is dropped and does not add up over later strikes.
        if (amount < 1.0f) continue;
        CSquad::ApplyDamage(squad, amount, nullptr, static_cast<std::uint8_t>(team), false, false);
    }
}

// Strikes, volleys and icons share this test, so they agree on which areas an effect covers.
bool IsFlaggedArea(const CBattleArea& area) {
    return (area.flags & CBattleArea::kEffectTarget) != 0 && (area.flags & CBattleArea::kReleased) == 0;
}

// Clamped so that loops over the cells stay inside the array.
std::int32_t AreaCellCount(const CBattleArea& area) {
    return std::clamp<std::int32_t>(area.cellCount, 0, CBattleArea::kMaxCells);
}

// Whether an attack may land on the field cell: open ground of collision kind 0, in no area of kind 2, clear
// of map objects. Without a stage every cell may take one.
bool IsLandingCell(std::int32_t x, std::int32_t z) {
    const CAreaGrid* areas = GetStageAreaGrid();
    if (areas == nullptr) return true;
    if (areas->GetCollisionKindAtCell(x, z) != 0) return false;
    for (std::uint32_t layer = 0; layer < 2; ++layer)
        if (areas->GetCellByte(x, z, layer) == 2) return false;
    const zuno::S_VECTOR4 centre = {kFieldCell * static_cast<float>(x) + 250.0f, 0.0f,
                                    kFieldCell * static_cast<float>(z) + 250.0f, 1.0f};
    return IsPointClearOfMapObjects(centre) != 0;
}

// The landing cells of some rectangles gathered x-major, the first kFreeCandidates kept; one drawn.
class CLandingPick {
public:
    // Can be called several times before Pick; the candidates add up. The limit counts over all
    // calls: a square with spread 8 has 17 * 17 = 289 cells, so when all are free the scan keeps
    // the first 224, which are the ones with the lowest x.
    void Scan(const SCellRect& rect) {
        for (std::int32_t x = rect.x0; x <= rect.x1; ++x)
            for (std::int32_t z = rect.z0; z <= rect.z1; ++z)
                if (count < kFreeCandidates && IsLandingCell(x, z)) cells[count++] = {x, z};
    }
    // 1 with a candidate in x, z; 0 when there is none.
    int Pick(std::int32_t* x, std::int32_t* z) const {
        // x and z are left untouched here, and LaunchSquareVolley relies on that to reuse its last
        // cell.
        if (count == 0) return 0;
        // A single candidate is taken without a random draw.
        const std::int32_t i = count == 1 ? 0 : RandomBelow(count);
        *x = cells[i].x;
        *z = cells[i].z;
        return 1;
    }

private:
    struct SCell {
        std::int32_t x, z;
    };
    SCell cells[kFreeCandidates] = {};
    std::int32_t count = 0;
};

int PickInRect(const SCellRect& rect, std::int32_t* x, std::int32_t* z) {
    // A fresh pick each time, so map objects that moved since the last attack are taken into
    // account.
    CLandingPick pick;
    pick.Scan(rect);
    return pick.Pick(x, z);
}

int PickInAreaBlocks(const CBattleArea& area, std::int32_t* x, std::int32_t* z) {
    CLandingPick pick;
    // The blocks of the area go into one pick, so the draw is over free cells and not over blocks:
    // a block with more open ground is hit more often.
    for (std::int32_t i = 0; i < AreaCellCount(area); ++i) pick.Scan(BlockOf(area.cells[i][0], area.cells[i][1]));
    return pick.Pick(x, z);
}

// Whether a player's view lies within reach of the field cell's centre (horizontally).
bool IsPlayerViewNear(std::int32_t x, std::int32_t z, float reach) {
    // One player within reach is enough. Distances are compared squared, and without a battle or a
    // player the answer is no, which holds the volley back.
    const CBattleManager* battle = GetBattleManager();
    if (battle == nullptr) return false;
    const float cx = kFieldCell * static_cast<float>(x) + 250.0f;
    const float cz = kFieldCell * static_cast<float>(z) + 250.0f;
    for (const CUnit* unit : battle->playerUnit) {
        if (unit == nullptr) continue;
        const float dx = unit->position.x - cx;
        const float dz = unit->position.z - cz;
        if (dx * dx + dz * dz <= reach * reach) return true;
    }
    return false;
}

// One volley's attacks from the effect's row at the field cell.
void LaunchAtCell(const COfficerEffect& slot, COfficer& officer, const std::uint16_t* row, std::int32_t x,
                  std::int32_t z) {
    CBattleManager* battle = GetBattleManager();
    if (battle == nullptr) return;
    // The middle of the cell: cell 10 gives 10 * 500 + 250 = 5250.
    const float point[4] = {kFieldCell * static_cast<float>(x) + 250.0f, 0.0f,
                            kFieldCell * static_cast<float>(z) + 250.0f, 1.0f};
    // The row's height is added to the ground below the point, so attacks start equally high over
    // hills and valleys.
    const zuno::S_VECTOR4 position = {point[0], GroundHeightAt(point) + static_cast<float>(row[Row::kHeight]),
                                      point[2], 1.0f};
    // Up to three attacks start from the same point. The first depends on the caster's team and
    // carries no parameter; the other two are common to all teams and carry the slot's.
    const struct {
        std::uint16_t attackRow;
        std::uint16_t parameter;
    } launches[] = {
        {row[officer.team == 0 ? Row::kTeam0Attack : Row::kOtherTeamsAttack], 0},
        {row[Row::kSecondAttack], slot.attackParameter},
        {row[Row::kThirdAttack], slot.attackParameter},
    };
    for (const auto& launch : launches) {
        // Zero in a column means that the row has no such attack.
        if (launch.attackRow == 0) continue;
        CAttackInstance* attack = battle->LaunchWorldAttackAt(launch.attackRow, officer.team, position, nullptr);
        // A launch that gives no attack is passed over, and the other launches still go ahead.
        if (attack == nullptr) continue;
        attack->flags |= kOfficerAttack;
        if (slot.targetKind == COfficerEffect::kTargetField) attack->flags |= kFieldWideAttack;
        // The strength comes from the caster's own squad at the time of launch; without a squad it
        // is 0.
        attack->officerAttack = officer.ownSquad != nullptr ? officer.ownSquad->attack : 0;
        attack->linkedObject = &officer;
        attack->officerPercent = launch.parameter;
    }
}

// The field cell a strike or volley of kind 0 or 1 centres on; false when the target officer is gone.
bool TargetCell(const CBattleRoster& roster, const COfficerEffect& slot, std::int32_t* x, std::int32_t* z) {
    // targetX has two meanings: a field cell's x for this kind, a table index for an officer
    // target.
    if (slot.targetKind == COfficerEffect::kTargetCell) {
        *x = slot.targetX;
        *z = slot.targetZ;
        return true;
    }
    // Looked up on each strike and volley, so the effect follows its target officer around the
    // field.
    const COfficer* target = ExistingOfficer(roster, slot.targetX);
    if (target == nullptr) return false;
    *x = target->areaCell[0];
    *z = target->areaCell[1];
    return true;
}

// The first player's view as a field cell: where field-wide effects centre.
void FirstPlayerCell(std::int32_t* x, std::int32_t* z) {
    // Without a battle or a first player the centre is cell 0, 0.
    const CBattleManager* battle = GetBattleManager();
    const CUnit* unit = battle != nullptr ? battle->playerUnit[0] : nullptr;
    *x = unit != nullptr ? WorldToCell(unit->position.x, kAreaCellFactor) : 0;
    *z = unit != nullptr ? WorldToCell(unit->position.z, kAreaCellFactor) : 0;
}

// The damage half of an effect, separate from the attacks that Volley launches: it hits squads by
// their cell, whether or not a player is near. When the caster is gone it does nothing.
void Strike(const CBattleRoster& roster, const COfficerEffect& slot) {
    const COfficer* officer = ExistingOfficer(roster, slot.officer);
    if (officer == nullptr) return;
    const float fraction = static_cast<float>(slot.damage) / kRatioScale;
    switch (slot.targetKind) {
        case COfficerEffect::kTargetCell:
        case COfficerEffect::kTargetOfficer: {
            std::int32_t x = 0;
            std::int32_t z = 0;
            if (!TargetCell(roster, slot, &x, &z)) return;
            // A size class outside the table falls back to the single centre cell.
            const std::int32_t half =
                slot.sizeClass >= 0 && slot.sizeClass < COfficerEffect::kSizeClasses ? kHalfWidths[slot.sizeClass] : 0;
            DamageSquadsInZone(roster, SquareAround(x, z, half), officer->team, fraction);
            break;
        }
        case COfficerEffect::kTargetAreas:
            for (std::int32_t i = 0; i < roster.areaTable.count; ++i) {
                auto* area = static_cast<CBattleArea*>(roster.areaTable.items[i]);
                if (area == nullptr || !IsFlaggedArea(*area)) continue;
                // The blocks are damaged one by one. Different coarse cells do not overlap, so a
                // squad is hit through only one of them.
                for (std::int32_t c = 0; c < AreaCellCount(*area); ++c)
                    DamageSquadsInZone(roster, BlockOf(area->cells[c][0], area->cells[c][1]), officer->team,
                                       fraction);
                // Outside the cell loop, so an area is worn down once per strike and not once per
                // cell.
                WearDownArea(*area, slot);
            }
            break;
        case COfficerEffect::kTargetField:
            DamageSquadsInZone(roster, kWholeField, officer->team, fraction);
            break;
        default:
            break;
    }
}

// The field-wide four-volley pattern: every other coarse cell on both axes, the quarter chosen by `index`,
// within the square around the centre.
void LaunchFieldPattern(const COfficerEffect& slot, COfficer& officer, const std::uint16_t* row,
                        std::uint32_t index, std::int32_t cx, std::int32_t cz) {
    // Index 0 takes odd z with odd x, 1 odd z with even x, 2 even z with odd x, and 3 even z with
    // even x. The four timers together thus cover each coarse cell in range once.
    const std::int32_t rowParity = index < 2 ? 1 : 0;
    const std::int32_t columnParity = index % 2 == 0 ? 1 : 0;
    // From field cells to coarse cells: with the centre at 70 and a spread of 12 the range is 58 /
    // 5 = 11 to 82 / 5 = 16, so index 0 fires at 11, 13 and 15 on each axis, nine blocks in all.
    const std::int32_t low[2] = {(cx - slot.spread) / kBlock, (cz - slot.spread) / kBlock};
    const std::int32_t high[2] = {(cx + slot.spread) / kBlock, (cz + slot.spread) / kBlock};
    std::int32_t collected = 0;
    for (std::int32_t z = std::max(low[1], 0); z <= std::min(high[1], kCoarseSide - 1); ++z) {
        if ((z & 1) != rowParity) continue;
        for (std::int32_t x = std::max(low[0], 0); x <= std::min(high[0], kCoarseSide - 1); ++x) {
            if ((x & 1) != columnParity || collected >= kPatternCells) continue;
            ++collected;
            for (std::uint32_t n = 0; n < slot.volleySize; ++n) {
                std::int32_t lx = cx;
                std::int32_t lz = cz;
                // A block without a landing cell is skipped, unlike the square volley, which
                // reuses its last cell. With no spread each attack goes to the centre.
                if (slot.spread != 0 && PickInRect(BlockOf(x, z), &lx, &lz) == 0) continue;
                LaunchAtCell(slot, officer, row, lx, lz);
            }
        }
    }
}

// Volley attacks of the square around the centre: a random landing cell each (the previous one when none
// is free, the centre at first), or the centre itself without a spread.
void LaunchSquareVolley(const COfficerEffect& slot, COfficer& officer, const std::uint16_t* row,
                        std::int32_t cx, std::int32_t cz) {
    // Declared outside the loop so that a pick that finds nothing leaves the last landing cell in
    // place.
    std::int32_t x = cx;
    std::int32_t z = cz;
    for (std::uint32_t n = 0; n < slot.volleySize; ++n) {
        if (slot.spread != 0) PickInRect(SquareAround(cx, cz, slot.spread), &x, &z);
        LaunchAtCell(slot, officer, row, x, z);
    }
}

// The attack half of an effect. `index` is the number of the timer that ran out and matters only
// for the field pattern.
void Volley(const CBattleRoster& roster, const COfficerEffect& slot, std::uint32_t index) {
    COfficer* officer = ExistingOfficer(roster, slot.officer);
    const std::uint16_t* row = EffectRow(slot.row);
    // Both the caster and its row are needed: the row names the attacks, the officer gives them
    // team and strength.
    if (officer == nullptr || row == nullptr) return;
    switch (slot.targetKind) {
        case COfficerEffect::kTargetCell:
        case COfficerEffect::kTargetOfficer: {
            std::int32_t x = 0;
            std::int32_t z = 0;
            // Four volleys exist only for the field-wide kind; a cell or officer effect with that
            // setting launches nothing, and neither does an area effect below.
            if (slot.fourVolleys != 0 || !TargetCell(roster, slot, &x, &z)) return;
            // With spread 8 a player must be within 8 * 250 + 8000 = 10000 units of the centre.
            if (IsPlayerViewNear(x, z, static_cast<float>(slot.spread) * kCellReach + kVolleyReach))
                LaunchSquareVolley(slot, *officer, row, x, z);
            break;
        }
        case COfficerEffect::kTargetAreas:
            for (std::int32_t i = 0; i < roster.areaTable.count && slot.fourVolleys == 0; ++i) {
                const auto* area = static_cast<const CBattleArea*>(roster.areaTable.items[i]);
                if (area == nullptr || !IsFlaggedArea(*area) || AreaCellCount(*area) == 0) continue;
                // The box around the area's coarse cells serves only to find a middle for the
                // distance test; the attacks themselves land in the area's own blocks.
                std::int32_t low[2] = {area->cells[0][0], area->cells[0][1]};
                std::int32_t high[2] = {low[0], low[1]};
                for (std::int32_t c = 1; c < AreaCellCount(*area); ++c) {
                    for (int axis = 0; axis < 2; ++axis) {
                        low[axis] = std::min<std::int32_t>(low[axis], area->cells[c][axis]);
                        high[axis] = std::max<std::int32_t>(high[axis], area->cells[c][axis]);
                    }
                }
                // The middle in field cells. For coarse cells 2 to 3, which are field cells 10 to
                // 19, this gives (5 * 5 + 4) / 2 = 14.
                const std::int32_t x = ((low[0] + high[0]) * kBlock + 4) / 2;
                const std::int32_t z = ((low[1] + high[1]) * kBlock + 4) / 2;
                if (!IsPlayerViewNear(x, z, kAreaVolleyReach + kVolleyReach)) continue;
                for (std::uint32_t n = 0; n < slot.volleySize; ++n) {
                    std::int32_t lx = 0;
                    std::int32_t lz = 0;
                    // An area without a landing cell gets no attack, so the zeros in lx and lz are
                    // not used as a place.
                    if (PickInAreaBlocks(*area, &lx, &lz) != 0) LaunchAtCell(slot, *officer, row, lx, lz);
                }
            }
            break;
        case COfficerEffect::kTargetField: {
            std::int32_t x = 0;
            std::int32_t z = 0;
            // Centred on the player itself, so no distance test is needed here.
            FirstPlayerCell(&x, &z);
            if (slot.fourVolleys != 0) {
                LaunchFieldPattern(slot, *officer, row, index, x, z);
            } else {
                LaunchSquareVolley(slot, *officer, row, x, z);
            }
            break;
        }
        default:
            break;
    }
}

// The officer's map icons follow its effects.
void RefreshIcons(const CBattleRoster& roster, std::int32_t officer) {
    IBattleHudService* hud = GetBattleHudService();
    // The caster may have left the table by now; there is then no officer whose icons could be
    // refreshed.
    const COfficer* caster = ExistingOfficer(roster, officer);
    if (hud != nullptr && caster != nullptr) hud->RefreshOfficerMapIcons(caster);
}

// This frame's map icons of an effect: its cell, its target officer's cell, its officer; the cells of the
// flagged areas once a frame for every area effect together.
void PlaceIcons(const CBattleRoster& roster, const COfficerEffect& slot, bool* areasPlaced) {
    IBattleHudService* hud = GetBattleHudService();
    if (hud == nullptr) return;
    switch (slot.targetKind) {
        case COfficerEffect::kTargetCell:
            // The map works in coarse cells: field cell 72 becomes 72 / 5 = 14.
            hud->PlaceMapCellIcon(slot.targetX / kBlock, slot.targetZ / kBlock);
            break;
        case COfficerEffect::kTargetOfficer:
            // The route cell goes in undivided, while the strike on the same officer uses its
            // finer area cell.
            if (const COfficer* target = ExistingOfficer(roster, slot.targetX))
                hud->PlaceMapCellIcon(target->routeCell[0], target->routeCell[1]);
            break;
        case COfficerEffect::kTargetAreas:
            // The flagged areas are the same for each area effect, so after the first one in a
            // frame the others have nothing to add.
            if (*areasPlaced) break;
            *areasPlaced = true;
            for (std::int32_t i = 0; i < roster.areaTable.count; ++i) {
                const auto* area = static_cast<const CBattleArea*>(roster.areaTable.items[i]);
                if (area == nullptr || !IsFlaggedArea(*area)) continue;
                // The coarse cell 0, 0 gets no icon.
                for (std::int32_t c = 0; c < AreaCellCount(*area); ++c)
                    if (area->cells[c][0] != 0 || area->cells[c][1] != 0)
                        hud->PlaceMapCellIcon(area->cells[c][0], area->cells[c][1]);
            }
            break;
        case COfficerEffect::kTargetField:
            if (const COfficer* caster = ExistingOfficer(roster, slot.officer)) hud->PlaceOfficerMapIcon(caster);
            break;
        default:
            break;
    }
}

}  // namespace

// Zeroes the slot first, then sets the fields whose empty value is not zero. The size class ends
// up just past the table, which the range checks elsewhere treat as no class.
void COfficerEffect::Clear() {
    *this = {};
    officer = kNoOfficer;
    team = kNoTeam;
    targetKind = kNoTarget;
    targetX = -1;
    targetZ = -1;
    sizeClass = kSizeClasses;
    spread = -1;
}

COfficerEffect* CBattleRoster::AddOfficerEffect(std::int32_t custom, std::uint32_t officer,
                                                std::int32_t targetKind, std::int32_t sizeClass,
                                                std::uint32_t row, float endValue, std::int32_t spreadOverride,
                                                float volleyIntervalOverride, float volleyJitterOverride,
                                                std::uint32_t volleySizeOverride, std::uint8_t fourVolleys) {
    // Row and caster are checked before a slot is looked for, so a refused call leaves all slots
    // as they were. Null is also returned when no slot is free.
    const std::uint16_t* values = EffectRow(row);
    const COfficer* caster = ExistingOfficer(*this, static_cast<std::int32_t>(officer));
    if (values == nullptr || caster == nullptr) return nullptr;
    const auto free = std::find_if(std::begin(officerEffects), std::end(officerEffects),
                                   [](const COfficerEffect& slot) { return slot.IsFree(); });
    if (free == std::end(officerEffects)) return nullptr;

    // targetX and targetZ are not written in this function. For a cell or officer target they must
    // be set through the returned slot before the next update, which strikes at once.
    COfficerEffect& slot = *free;
    slot.interval = values[Row::kInterval] / kTenthsPerSecond;
    slot.damage = values[Row::kDamage];
    slot.areaWear = values[Row::kAreaWear];
    slot.spread = values[Row::kSpread];
    slot.volleyInterval = values[Row::kVolleyInterval] / kTenthsPerSecond;
    slot.volleyJitter = values[Row::kVolleyJitter] / kTenthsPerSecond;
    // Only the low byte of the column is kept, as the field is eight bits wide.
    slot.volleySize = static_cast<std::uint8_t>(values[Row::kVolleySize] & 0xFF);
    slot.attackParameter = values[Row::kAttackParameter];
    slot.fourVolleys = static_cast<std::uint8_t>(values[Row::kFourVolleys] & 0xFF);
    slot.active = 1;
    slot.custom = custom != 0 ? 1 : 0;
    slot.officer = static_cast<std::int32_t>(officer);
    slot.targetKind = targetKind;
    slot.team = caster->team;
    slot.row = static_cast<std::uint16_t>(row);
    slot.sizeClass = sizeClass;
    slot.endValue = endValue;
    // Already below zero, so the first update strikes straight away. The volley timers start at 0
    // and run out in the first update with a dt above zero.
    slot.strikeTimer = -1.0f;
    std::fill(std::begin(slot.volleyTimers), std::end(slot.volleyTimers), 0.0f);
    // The overrides count only for custom effects; others keep the row's values whatever is
    // passed.
    if (slot.custom != 0) {
        // Three sources in rising order: the row, the size class, then a nonzero spreadOverride.
        if (sizeClass >= 0 && sizeClass < COfficerEffect::kSizeClasses) slot.spread = kCustomSpread[sizeClass];
        if (spreadOverride != 0) slot.spread = spreadOverride;
        if (std::fabs(volleyIntervalOverride) > kNoOverride) slot.volleyInterval = volleyIntervalOverride;
        if (std::fabs(volleyJitterOverride) > kNoOverride) slot.volleyJitter = volleyJitterOverride;
        // The test and the stored value both use the low byte, so 256 counts as no override.
        if ((volleySizeOverride & 0xFF) != 0) slot.volleySize = static_cast<std::uint8_t>(volleySizeOverride);
        // Has no "keep the row's" value: passing 0 for a custom effect turns the row's four
        // volleys off.
        slot.fourVolleys = fourVolleys;
    }
    return &slot;
}

COfficerEffect* CBattleRoster::AddFieldWideOfficerEffect(std::int32_t custom, std::uint32_t officer,
                                                         std::uint32_t row, float endValue,
                                                         std::int32_t spreadOverride, float volleyIntervalOverride,
                                                         float volleyJitterOverride,
                                                         std::uint32_t volleySizeOverride,
                                                         std::uint8_t fourVolleys) {
    // The size class passed is one past the last, so a custom effect takes no spread from the
    // class table and keeps the row's unless spreadOverride is given.
    return AddOfficerEffect(custom, officer, COfficerEffect::kTargetField, COfficerEffect::kSizeClasses, row,
                            endValue, spreadOverride, volleyIntervalOverride, volleyJitterOverride,
                            volleySizeOverride, fourVolleys);
}

// For each slot the strike comes first, then the volleys, then the end test, and icons only for
// effects that live on.
void CBattleRoster::UpdateOfficerEffects(float dt) {
    bool areasPlaced = false;
    for (COfficerEffect& slot : officerEffects) {
        if (slot.IsFree()) continue;
        slot.strikeTimer -= dt;
        if (slot.strikeTimer < 0.0f) {
            Strike(*this, slot);
            // Set afresh and not added to, so the overshoot is dropped and a long frame still
            // gives a single strike.
            slot.strikeTimer = slot.interval;
            RefreshIcons(*this, slot.officer);
        }
        // With one volley only the first timer runs; the other three stay where they are.
        const std::uint32_t timers = slot.fourVolleys != 0 ? kVolleyTimers : 1;
        for (std::uint32_t i = 0; i < timers; ++i) {
            float& timer = slot.volleyTimers[i];
            timer -= dt;
            if (timer >= 0.0f) continue;
            Volley(*this, slot, i);
            // The jitter is drawn in hundredths: 0.5 gives 50 steps, so 0.00 to 0.49 is added to
            // the interval. Each timer draws its own, so the four drift apart.
            const auto jitter = static_cast<std::int32_t>(slot.volleyJitter * 100.0f);
            timer = slot.volleyInterval + static_cast<float>(RandomBelow(jitter)) * 0.01f;
        }
        // Tested after the strike and volleys, so an effect added with a negative endValue still
        // acts in one update before it goes. This loop does not change endValue itself.
        if (slot.endValue < 0.0f) {
            // Kept aside because Clear resets the slot's officer, whose icons must be refreshed
            // without this effect.
            const std::int32_t officer = slot.officer;
            slot.Clear();
            RefreshIcons(*this, officer);
            continue;
        }
        PlaceIcons(*this, slot, &areasPlaced);
    }
}

// Clears each slot the officer holds, not just the first, and returns 1 if there was one.
int CBattleRoster::RemoveOfficerEffects(std::uint32_t officer) {
    int removed = 0;
    for (COfficerEffect& slot : officerEffects) {
        if (slot.IsFree() || slot.officer != static_cast<std::int32_t>(officer)) continue;
        slot.Clear();
        removed = 1;
    }
    // Once and after the loop, so the icons are rebuilt when the officer's effects are all gone.
    if (removed != 0) RefreshIcons(*this, static_cast<std::int32_t>(officer));
    return removed;
}
