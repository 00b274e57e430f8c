// A fresh battle's roster, made from the stage set-up's layers: the areas, the officers of the layers and
// their squads, the roster's own officers, the gates and the sites; and the players' squads put on the field
// at battle start.
#include "game/roster/battle_roster.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "app/game_object.h"
#include "math/byte_reader.h"
#include "game/battle/stage_setup.h"
#include "game/data/battle_progress.h"
#include "game/data/game_database.h"
#include "game/data/game_database_format.h"
#include "game/data/progress_record.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_area_local.h"
#include "game/roster/battle_player.h"
#include "game/roster/officer.h"
#include "game/roster/officer_ai.h"
#include "game/roster/officer_handover.h"
#include "game/roster/officer_local.h"
#include "game/roster/officer_rank_list.h"
#include "game/roster/officer_spawn_record.h"
#include "game/roster/squad.h"
#include "game/roster/unit_controller.h"
#include "game/stage/map_object_table.h"
#include "game/stage/stage_area_data.h"
#include "game/stage/stage_manager.h"

namespace {

using area_detail::SBlockWriter;

// Builds the live roster tables from the stage set-up layers and puts the players' squads on the
// field. Most set-up entries are first rewritten as raw record bytes, which the new area, gate or
// officer then reads. The layers are reached through one shared current slot that Layer() moves,
// so steps that walk them put it back to 0. Areas must exist before gates, captains and sites,
// which look them up, and gates before their keepers. Officers and squads are numbered by the
// count of their table just before the push. The int steps return 0 on failure and leave what they
// had already pushed in the tables.
constexpr std::uint32_t kLayers = kStageSetupSlots;
// Bit 12 of an area definition's flag word.
constexpr std::uint32_t kFlagBit12 = 1u << 12;
// The groups the last placement pass tries, in order.
constexpr std::uint8_t kFallbackGroups[] = {2, 3, 4, 0, 1};

// Keeps the low byte of the 16-bit key, because layout records hold their ids as bytes.
// CreateAreas widens the byte again, with its sign, when it writes the ids back.
std::uint8_t GroupOf(const CStageAreaEntry& d) {
    return static_cast<std::uint8_t>(d.key);
}

std::uint8_t NumberOf(const CStageAreaEntry& d) {
    return static_cast<std::uint8_t>(d.subKey);
}

// A definition without geometry of its own can't claim an unused layout record in BuildAreaLayout,
// and CreateAreas gives it the centre and cells of another definition.
bool OwnsGeometry(const CStageAreaEntry& d) {
    return d.one != 0;
}

// Both ids must have their top bit set (0x80 to 0xFF) for the record to count as unused; one alone
// is not enough.
bool IsUnused(const AreaLayoutRecord& r) {
    return static_cast<std::int8_t>(r.group) < 0 && static_cast<std::int8_t>(r.number) < 0;
}

// One definition with bit 12 closes its record: the joining and borrowing passes of
// BuildAreaLayout then pass it over, whatever layer the flag came from.
bool HasNoFlaggedDefinition(const AreaLayoutRecord& r) {
    return std::all_of(std::begin(r.flagBit12), std::end(r.flagBit12), [](std::uint8_t b) { return b == 0; });
}

// A record has one definition slot per layer, so definitions of different layers stack on it, and
// CreateAreas later picks one of them. What is kept is the index n into that layer's table, not a
// pointer.
void PlaceOn(AreaLayoutRecord& r, std::uint32_t layer, std::uint32_t n, const CStageAreaEntry& d,
             std::uint8_t borrowed) {
    r.definition[layer] = static_cast<std::uint16_t>(n);
    ++r.definitionCount;
    r.flagBit12[layer] = (d.kindSet & kFlagBit12) != 0 ? 1 : 0;
    r.borrowsGeometry[layer] = borrowed;
}

// The definitions a layer holds; never past the table, whatever its count says.
std::uint32_t AreaCount(const CStageSetup& setup) {
    return std::min(setup.areaCount, CStageSetup::kMaxAreas);
}

// The set-up layer's table after selecting it; null when that layer is not loaded.
CStageSetup* Layer(std::uint32_t layer) {
    // The selection stays on this layer after the call. Code that goes on to read the current
    // set-up must select its slot again.
    SelectStageSetupSlot(layer);
    return StageSetup();
}

// An area definition as the area's set-up record (CBattleArea::SetupRecord).
void WriteAreaRecord(const CStageAreaEntry& d, std::uint8_t (&out)[CBattleArea::SetupRecord::kBytes]) {
    using Record = CBattleArea::SetupRecord;
    // Cleared first so that record bytes with no counterpart in the definition reach the area as
    // 0.
    std::fill(std::begin(out), std::end(out), std::uint8_t{0});
    SBlockWriter{out + Record::kEmpty}(d.index);
    SBlockWriter{out + Record::kCaptainIds}(d.missionValues);
    out[Record::kOwner] = d.ownerSide;
    out[Record::kOwner + 1] = d.missionBytes[0];
    out[Record::kReleased] = d.missionBytes[1];
    out[Record::kCaptainPost] = d.missionBytes[2];
    SBlockWriter{out + Record::kFlags2}(d.kindSet);
    SBlockWriter{out + Record::kCentreCell}(d.centreX);
    SBlockWriter{out + Record::kCentreCell + 2}(d.centreZ);
    out[Record::kCellCount] = d.layoutByte12;
    // All kMaxCells pairs are copied, whatever count layoutByte12 gives. Pair k goes to bytes 2k
    // and 2k+1 after kCells, so pair 3 lands at 6 and 7.
    for (std::uint32_t k = 0; k < CBattleArea::kMaxCells; ++k) {
        out[Record::kCells + 2 * k] = d.cells[k][0];
        out[Record::kCells + 2 * k + 1] = d.cells[k][1];
    }
}

// A gate definition as CAreaGate::Definition's bytes.
void WriteGateDefinition(const CStageTeamObjectEntry& d, std::uint8_t (&out)[CAreaGate::Definition::kBytes]) {
    using Definition = CAreaGate::Definition;
    std::fill(std::begin(out), std::end(out), std::uint8_t{0});
    SBlockWriter{out + Definition::kX}(d.x);
    SBlockWriter{out + Definition::kZ}(d.z);
    out[Definition::kDirection] = d.layoutByte8;
    out[Definition::kTeam] = d.side;
    SBlockWriter{out + Definition::kFlags}(d.kindSet);
}

}  // namespace

// Scans the layers from 0 up and returns the first definition with both full 16-bit ids that has
// geometry and a noLayout of 0. Without such a match it returns the last definition it saw, so
// null means that no loaded layer holds any. The current set-up slot is left wherever the scan
// stopped.
CStageAreaEntry* FindAreaDefinitionByIds(std::uint16_t group, std::uint16_t number) {
    CStageAreaEntry* last = nullptr;
    for (std::uint32_t layer = 0; layer < kLayers; ++layer) {
        const CStageSetup* setup = Layer(layer);
        if (setup == nullptr) continue;
        for (std::uint32_t n = 0; n < AreaCount(*setup); ++n) {
            CStageAreaEntry* d = setup->areas[n];
            if (d == nullptr) continue;
            last = d;
            if (OwnsGeometry(*d) && d->noLayout == 0 && d->key == group && d->subKey == number) return d;
        }
    }
    return last;
}

// Gives each usable definition a place in one area record, trying in turn: an unused record, the
// record with the same ids, a record of the same group, and a record of the fallback groups. A
// definition that fits nowhere is left out. Layers go from 0 up, so lower layers claim records
// first.
void CBattleRoster::BuildAreaLayout() {
    for (std::uint32_t layer = 0; layer < kLayers; ++layer) {
        const CStageSetup* setup = Layer(layer);
        if (setup == nullptr) continue;
        for (std::uint32_t n = 0; n < AreaCount(*setup); ++n) {
            const CStageAreaEntry* d = setup->areas[n];
            if (d == nullptr || d->index == CStageAreaEntry::kNoLayout) continue;
            const std::uint8_t g = GroupOf(*d);
            const std::uint8_t m = NumberOf(*d);
            const auto matches = [g, m](const AreaLayoutRecord& r) { return r.group == g && r.number == m; };
            bool placed = false;
            for (AreaLayoutRecord& r : areaLayout) {
                // A record with the same ids ends the search for an unused one, so the pair
                // doesn't claim a second record; the definition goes on to the joining pass below.
                if (matches(r)) break;
                if (IsUnused(r) && OwnsGeometry(*d)) {
                    // This pass is the one that names a record. Later passes add definitions under
                    // the ids the record already has.
                    PlaceOn(r, layer, n, *d, 0);
                    r.group = g;
                    r.number = m;
                    placed = true;
                    break;
                }
            }
            if (placed) continue;
            // Puts the definition on the first record that fits and holds no bit 12 definition,
            // and tells whether there was one. The borrowed mark makes CreateAreas replace the
            // definition's geometry even when it has its own.
            const auto place = [&](auto fits, std::uint8_t borrowed) {
                for (AreaLayoutRecord& r : areaLayout) {
                    if (!fits(r) || !HasNoFlaggedDefinition(r)) continue;
                    PlaceOn(r, layer, n, *d, borrowed);
                    return true;
                }
                return false;
            };
            // For example, a definition 5/3 without geometry joins record 5/3 if there is an open
            // one. Otherwise it borrows from the first open record of group 5, and failing that
            // from groups 2, 3, 4, 0 and 1 in that order.
            if (place(matches, 0)) continue;
            if (place([g](const AreaLayoutRecord& r) { return r.group == g; }, 1)) continue;
            for (const std::uint8_t group : kFallbackGroups)
                if (place([group](const AreaLayoutRecord& r) { return r.group == group; }, 1)) break;
        }
    }
}

// Makes at most one area per layout record, and skips records without a usable definition. Returns
// 0 when an area can't be made or stored, or when no definition can lend its geometry. Failures
// leave the loop by break rather than return, so the set-up slot still goes back to 0 at the end.
int CBattleRoster::CreateAreas() {
    BuildAreaLayout();
    int result = 1;
    for (std::uint32_t k = 0; k < kAreaCount; ++k) {
        const AreaLayoutRecord& record = areaLayout[k];
        // Counts down, so the highest loaded layer with a definition on this record wins. If none
        // has one, setup ends null and the wrapped layer value is not used.
        std::uint32_t layer = kLayers;
        CStageSetup* setup = nullptr;
        while (layer-- > 0) {
            if (record.definition[layer] == AreaLayoutRecord::kNoDefinition) continue;
            if ((setup = Layer(layer)) != nullptr) break;
        }
        if (setup == nullptr) continue;
        const std::uint16_t key = record.definition[layer];
        CStageAreaEntry* d = key < AreaCount(*setup) ? setup->areas[key] : nullptr;
        if (d == nullptr) continue;
        // Changes the loaded definition itself, so that a definition put on a borrowed record
        // takes that record's ids: 5/3 placed on record 2/1 becomes 2/1. The bytes are widened
        // with their sign, so 0x02 gives 0x0002 and 0xFF gives 0xFFFF.
        d->key =
            static_cast<std::uint16_t>(static_cast<std::int16_t>(static_cast<std::int8_t>(record.group)));
        d->subKey =
            static_cast<std::uint16_t>(static_cast<std::int16_t>(static_cast<std::int8_t>(record.number)));
        // The ids written just above are the ones searched for here, so the donor is looked up by
        // the record's ids and not by those the definition came with. Centre, cell count and cells
        // are taken together, since they describe one shape.
        if (!OwnsGeometry(*d) || record.borrowsGeometry[layer] != 0) {
            const CStageAreaEntry* donor = FindAreaDefinitionByIds(d->key, d->subKey);
            if (donor == nullptr) {
                result = 0;
                break;
            }
            d->centreX = donor->centreX;
            d->centreZ = donor->centreZ;
            d->layoutByte12 = donor->layoutByte12;
            std::memcpy(d->cells, donor->cells, sizeof(d->cells));
        }
        auto* area = NewGameObject<CBattleArea>(allocator);
        if (area == nullptr) {
            result = 0;
            break;
        }
        // k is the number of the layout record, not the place in areaTable; the two drift apart as
        // soon as a record has been skipped.
        area->Init(k);
        area->group = record.group;
        area->number = record.number;
        std::uint8_t bytes[CBattleArea::SetupRecord::kBytes];
        WriteAreaRecord(*d, bytes);
        area->SetUpFromRecord(bytes);
        // The table takes over the area when the push succeeds. Until then it belongs to this
        // loop, which has to delete it on failure.
        if (!areaTable.PushBack(area)) {
            DeleteGameObject(area, allocator);
            result = 0;
            break;
        }
        // Adds a bit that follows from the others, so it must come after the record has been read
        // into the area. kFollowsCapturer2 brings it for an owner other than 0; kNoHits2 brings it
        // for any owner.
        if ((area->flags2 & CBattleArea::kFollowsCapturer2) != 0 && area->owner != 0)
            area->flags2 |= CBattleArea::kPlayersOnly2;
        if ((area->flags2 & CBattleArea::kNoHits2) != 0) area->flags2 |= CBattleArea::kPlayersOnly2;
    }
    SelectStageSetupSlot(0);
    return result;
}

// Reads set-up layer 0 alone and has to run after CreateAreas, because gates are matched to
// existing areas. A gate that its set-up rejects is dropped without failing the step; a missing
// layer 0, a failed allocation or a full table returns 0.
int CBattleRoster::CreateGates() {
    const CStageSetup* setup = Layer(0);
    if (setup == nullptr) return 0;
    for (std::uint32_t i = 0; i < std::min(setup->teamObjectCount, CStageSetup::kMaxTeamObjects); ++i) {
        const CStageTeamObjectEntry* definition = setup->teamObjects[i];
        if (definition == nullptr) continue;
        auto* gate = NewGameObject<CAreaGate>(allocator);
        if (gate == nullptr) return 0;
        // Gates are numbered by their definition, so the numbers have gaps where a definition is
        // missing or its gate was dropped.
        gate->Init(i);
        std::uint8_t bytes[CAreaGate::Definition::kBytes];
        WriteGateDefinition(*definition, bytes);
        // A gate without an owned base at its point is not kept.
        if (gate->SetupFromDefinition(bytes) == 0) {
            DeleteGameObject(gate, allocator);
            continue;
        }
        if (!gateTable.PushBack(gate)) {
            DeleteGameObject(gate, allocator);
            return 0;
        }
        // The first of the gate's cells decides which area it belongs to. A null area is allowed
        // and is handed to SetArea as it is.
        CBattleArea* area = FindAreaAtFineCell(gate->cellX[0], gate->cellZ[0]);
        if (area != nullptr) {
            // Takes the first empty gate slot of the area. With all slots in use the gate still
            // gets its area and stays in gateTable, but the area doesn't list it.
            CAreaGate** free = std::find(std::begin(area->gates), std::end(area->gates), nullptr);
            if (free != std::end(area->gates)) *free = gate;
        }
        gate->SetArea(area);
        // The owner of an unreleased area overrules the side in the gate's definition: a gate
        // defined for team 1 in an area owned by team 2 goes to team 2. CreateGateOfficers picks
        // its keepers by the team settled here.
        if (area != nullptr && (area->flags & CBattleArea::kReleased) == 0 &&
            static_cast<std::uint32_t>(area->owner) != gate->team)
            gate->SetTeam(static_cast<std::uint32_t>(area->owner));
    }
    return 1;
}

namespace {

using Record = SOfficerSpawnRecord;
using SpawnBytes = std::array<std::uint8_t, Record::kBytes>;

// Teams 0 to 2 have picks and captains of their own; the code below treats an owner outside that
// range as unowned.
constexpr std::uint32_t kTeams = 3;
// A team's code in a spawn record's side byte; teams past 2 use team 0's.
constexpr std::uint8_t kTeamCodeBase = 2;
// The spawn modes: an officer of set-up layer 0, of a further layer, and one the roster makes itself.
constexpr std::uint32_t kBaseLayerMode = 0;
constexpr std::uint32_t kExtraLayerMode = 1;
constexpr std::uint32_t kOwnMode = 2;
// The layers whose officers the progress record's extra-layer switch adds; layer 14 never adds any.
constexpr std::uint32_t kLastExtraLayer = 13;
// The progress record's pick rows: the generic and the gate officer of a team.
constexpr std::uint32_t kPickGeneric = 1;
constexpr std::uint32_t kPickGate = 2;
constexpr std::uint8_t kBattleModeGuards = 2;
constexpr std::uint8_t kNoDrop = 99;
constexpr std::uint8_t kCaptainStyle = 1;
constexpr std::uint8_t kRosterKind = 4;
constexpr std::uint8_t kGateKind = 3;
constexpr std::uint8_t kUnownedCaptainKind = 2;
constexpr std::uint8_t kAreaFacing = 2;
constexpr std::uint8_t kStandbyFacing = 6;
constexpr std::uint8_t kBehaviourFree = 0;
constexpr std::uint8_t kBehaviourGate = 3;
constexpr std::uint8_t kBehaviourArea = 6;
constexpr std::uint8_t kBehaviourPartner = 11;
constexpr std::uint8_t kGarrisonSquads = 8;
constexpr std::uint8_t kGuardSquads = 4;
constexpr std::uint8_t kPartnerSquads = 4;
constexpr std::uint32_t kGuardCount = 2;
// Reserve officers per team. With three teams this gives the reserve numbers 0 to 17.
constexpr std::uint32_t kReserveSlots = 6;
constexpr std::uint16_t kCaptainName = 146;
constexpr std::uint16_t kGateKeeperName = 147;
// A 500-unit cell in the hundreds of world units of a spawn record.
constexpr std::uint16_t kCellInHundreds = 5;
// Second-word bit 1 of either extended set: an area-bound officer keeps its own home area.
constexpr std::uint32_t kKeepsHomeAreaHigh = 0x2;
// A gate keeper's extended bit (second word 0x800).
constexpr std::uint64_t kExtGateKeeper = std::uint64_t{0x800} << 32;
// Byte 38 of an entry row, the enemy flag, lies in its variant words (16-bit, from byte 16).
constexpr std::uint32_t kEntryEnemyFlagByte = 38;
constexpr std::uint32_t kEntryVariantsAt = 16;
// A linked character: the entry row's link row names a kind row of the game database, whose 16-bit field
// here is the linked character (0xFFFF: none).
constexpr std::uint32_t kLinkedCharacterAt = 26;
constexpr std::uint16_t kNoLink = 0xFFFF;

// The three standby groups: their behaviour, state bit and name index; group 2 has four officers a team.
struct SStandbyGroup {
    // Goes into the spawn record, whereas state and nameIndex are set on the officer once it has
    // been spawned.
    std::uint8_t behaviour;
    std::uint64_t state;
    std::uint16_t nameIndex;
};
constexpr SStandbyGroup kStandbyGroups[] = {
    {7, COfficer::kStateStandby1, 250}, {8, COfficer::kStateStandby2, 251}, {9, COfficer::kStateStandby3, 252}};
constexpr std::uint32_t kSmallStandbyGroup = 1;
constexpr std::uint32_t kSmallStandbyCount = 4;

// Leaves the current set-up layer at 0 when a step that walks the layers ends.
struct SBaseLayerAfter {
    // Runs on every way out of the step, early failure returns included, so no return has to
    // reselect the slot itself.
    ~SBaseLayerAfter() { SelectStageSetupSlot(0); }
};

// Stores the low byte first whatever the host's byte order: 0x0192 becomes 0x92, 0x01.
void Put16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

// The bytes of a spawn record the roster fills for an officer of its own.
struct SOwnSpawn {
    std::uint16_t character;
    std::uint8_t teamCode;
    std::uint8_t kind;
    std::uint8_t facing;
    std::uint8_t squads;
    // Ends up in the record's kDropKind byte. Area captains are the ones that override this
    // default.
    std::uint8_t style = kNoDrop;
    std::uint8_t behaviour = kBehaviourFree;
    // An officer the roster makes itself starts withdrawn unless the caller says otherwise;
    // garrisons and gate keepers work the value out from their area or gate.
    std::uint8_t withdrawn = 1;
    std::uint16_t x = 0;  // hundreds of world units
    std::uint16_t z = 0;
};

SpawnBytes OwnRecord(const SOwnSpawn& v) {
    SpawnBytes r = {};
    Put16(&r[Record::kCharacter], v.character);
    Put16(&r[Record::kX], v.x);
    Put16(&r[Record::kZ], v.z);
    r[Record::kSide] = v.teamCode;
    r[Record::kKind] = v.kind;
    r[Record::kFacing] = v.facing;
    r[Record::kSquads] = v.squads;
    r[Record::kDropKind] = v.style;
    r[Record::kBehaviour] = v.behaviour;
    r[Record::kWithdrawn] = v.withdrawn;
    // The team's generic pick for the troops, no home area; extended flags and the rest stay 0.
    Put16(&r[Record::kTrooper], COfficer::kNoCharacter);
    // Officers bound to an area get their homeArea from the caller after the spawn, not through
    // the record.
    Put16(&r[Record::kHomeArea], CBattleRoster::kNoArea);
    return r;
}

// A set-up layer's officer entry holds the fields of a spawn record in the record's order.
SpawnBytes LayerRecord(const CStageOfficerEntry& e) {
    SpawnBytes r = {};
    Put16(&r[Record::kCharacter], e.characterId);
    Put16(&r[Record::kX], e.layoutValue8);
    Put16(&r[Record::kZ], e.layoutValue10);
    r[Record::kSide] = e.missionByte6;
    r[Record::kKind] = e.side;
    r[Record::kFacing] = e.layoutByte12;
    // Copied as one run into consecutive record bytes from kSquads on, so this works only as long
    // as both sides keep the same order.
    for (std::uint32_t k = 0; k < std::size(e.missionBytes); ++k) r[Record::kSquads + k] = e.missionBytes[k];
    // The two flag words become eight bytes, low word and low byte first. Bit 0x800 of idSetHigh,
    // for example, ends as 0x08 in byte kExtFlags + 5.
    for (std::uint32_t k = 0; k < 4; ++k) {
        r[Record::kExtFlags + k] = static_cast<std::uint8_t>(e.idSetLow >> (8 * k));
        r[Record::kExtFlags + 4 + k] = static_cast<std::uint8_t>(e.idSetHigh >> (8 * k));
    }
    Put16(&r[Record::kTrooper], e.missionValue54);
    Put16(&r[Record::kHomeArea], e.missionValue52);
    r[Record::kAltLeader] = e.zero;
    // The entry's sub-key lies where the record's first spawn word does.
    Put16(&r[Record::kSpawnWords], e.subKey);
    return r;
}

// Teams 0, 1 and 2 give codes 2, 3 and 4; an owner of -1 or a team of 3 gives 2. The wide signed
// parameter takes both the signed area owner and the unsigned gate team without changing their
// value.
std::uint8_t TeamCode(std::int64_t team) {
    return static_cast<std::uint8_t>(kTeamCodeBase + (team >= 0 && team < kTeams ? team : 0));
}

// Without a progress record, or for a team past 2, the answer is kNoCharacter. CreateStandbyGroup
// then leaves the team out, while CreateGateOfficers passes the value on to the spawn record.
std::uint16_t Pick(std::uint32_t row, std::uint32_t team) {
    const CProgressRecord* record = GetProgressRecord();
    if (record == nullptr || team >= kTeams) return COfficer::kNoCharacter;
    return record->battle.setup.sideRows[row][team];
}

// Without a progress record the mode reads as 0, which CreateReserveOfficers treats as a battle
// without guards.
std::uint8_t BattleMode() {
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr ? record->setup.gameMode : 0;
}

// The kind byte of the character's entry row; 0 for a character without rows.
std::uint8_t KindOfCharacter(std::uint16_t character) {
    // Two look-ups in a row: the character's row names an entry row, and that one holds the kind
    // byte.
    const SFile12850Row* row = officer_detail::CharacterRowAt(character);
    const EntryRow* entry = row != nullptr ? officer_detail::EntryRowAt(row->entryRow) : nullptr;
    return entry != nullptr ? entry->byte14 : 0;
}

// A gap anywhere on the way, be it the entry row, the link, the database or the kind row, gives
// kNoLink, and CreateLinkedOfficers passes the officer over.
std::uint16_t LinkedCharacterOf(const COfficer& officer) {
    const EntryRow* entry = officer_detail::EntryRowAt(officer.entryRow);
    if (entry == nullptr || entry->value4 == kNoLink) return kNoLink;
    const CGameDatabase* database = GetGameDatabase();
    const std::uint8_t* row = database != nullptr ? database->GetKindRow(entry->value4) : nullptr;
    return row != nullptr ? zuno::LoadU16(row + kLinkedCharacterAt) : kNoLink;
}

// An enemy officer whose entry row carries the enemy flag sets the progress record's enemy-flag byte.
void NoteEnemyFlag(const COfficer& officer, CProgressRecord* progress) {
    const EntryRow* entry = officer_detail::EntryRowAt(officer.entryRow);
    if (progress == nullptr || entry == nullptr || officer.team == 0) return;
    // The byte is picked out of a 16-bit word by arithmetic, so host byte order plays no part. 38
    // - 16 = 22 gives word 11, and because 22 is even, its low half. The flag counts only when
    // that half is exactly 1.
    constexpr std::uint32_t offset = kEntryEnemyFlagByte - kEntryVariantsAt;
    const std::uint16_t word = entry->variantIds[offset / 2];
    if (((offset % 2 == 0) ? (word & 0xFF) : (word >> 8)) == 1) progress->enemyFlag = 1;
}

// For an officer that has been spawned but isn't in the table: it is released first and its memory
// given back afterwards.
void DropOfficer(COfficer* officer, zuno::IMemoryAllocator* allocator) {
    officer->Release();
    DeleteGameObject(officer, allocator);
}

// An officer spawned from the record as the next of the officer table; null when it cannot be made.
COfficer* SpawnOfficer(CBattleRoster& roster, const std::uint8_t* record, std::uint32_t mode) {
    COfficer* officer = COfficer::Create(roster.allocator);
    if (officer == nullptr) return nullptr;
    // The count before the push is the place the officer is about to take, so its index and its
    // table position agree. Nothing may be pushed between the two calls.
    officer->Spawn(static_cast<std::uint32_t>(roster.officerTable.count), record, mode);
    if (!roster.officerTable.PushBack(officer)) {
        DropOfficer(officer, roster.allocator);
        return nullptr;
    }
    return officer;
}

COfficer* SpawnOwnOfficer(CBattleRoster& roster, const SOwnSpawn& values) {
    const SpawnBytes record = OwnRecord(values);
    return SpawnOfficer(roster, record.data(), kOwnMode);
}

// Squads in slots 0..count-1 of the officer, each taking `flags`; 0 at the first that cannot be made.
int AddSquads(CBattleRoster& roster, COfficer& officer, std::uint32_t count, std::uint32_t flags) {
    // On failure the squads already made stay with the officer and in the table; the one that
    // failed doesn't reach the officer.
    for (std::uint32_t k = 0; k < count; ++k) {
        CSquad* squad = CSquad::Create(roster.allocator);
        if (squad == nullptr) return 0;
        // Each squad gets two numbers: its place in the roster-wide squad table and its slot k
        // within the officer.
        squad->SetUp(static_cast<std::uint32_t>(roster.squadTable.count), &officer, k);
        if (!roster.squadTable.PushBack(squad)) {
            CSquad::Destroy(squad, roster.allocator);
            return 0;
        }
        officer.AddSquad(squad);
        // Added to whatever flags the squad has by now, not put in their place.
        squad->flags |= flags;
    }
    return 1;
}

// Gives an officer whose count is 0 one squad in slot 0. Captains rely on this when their spawned
// count stays at the 0 their record asks for.
std::uint32_t AtLeastOne(std::uint8_t squads) {
    return std::max<std::uint32_t>(squads, 1);
}

// Layer 0 or a further layer's officers, each with its setupLayer; 0 when one cannot be made.
int SpawnLayerOfficers(CBattleRoster& roster, const CStageSetup& setup, std::uint32_t layer,
                       CProgressRecord* progress, COfficer* (&candidates)[CBattleRoster::kPlayerCapacity],
                       std::uint32_t& candidateCount) {
    for (std::uint32_t i = 0; i < std::min(setup.officerCount, CStageSetup::kMaxOfficers); ++i) {
        const CStageOfficerEntry* entry = setup.officers[i];
        if (entry == nullptr) continue;
        const SpawnBytes record = LayerRecord(*entry);
        COfficer* officer = SpawnOfficer(roster, record.data(), layer == 0 ? kBaseLayerMode : kExtraLayerMode);
        if (officer == nullptr) return 0;
        officer->setupLayer = static_cast<std::int8_t>(layer);
        // Must come before the player branches below, which set the team to 0; NoteEnemyFlag
        // ignores officers of team 0.
        NoteEnemyFlag(*officer, progress);
        if (layer != 0) {
            // A player's officer of a further layer never takes the field.
            if (officer->IsPlayerOfficer() != 0) {
                // The count of 0 doesn't leave the officer without a squad: CreateOfficers still
                // gives it a single one.
                officer->squadCount = 0;
                officer->team = 0;
                officer->state |= COfficer::kStateWithdrawn | COfficer::kStatePlayerSide;
            }
            // Officers of further layers skip the area binding, the ranking and the player
            // candidates below, so players come from layer 0 alone.
            continue;
        }
        // Area behaviour needs an area under the officer's position, so CreateAreas must have run.
        // Where there is one, the officer is bound to it and takes it as home, unless its extended
        // flag keeps its own. Where there is none, it falls back to free behaviour.
        if (record[Record::kBehaviour] == kBehaviourArea) {
            if (const CBattleArea* area = roster.FindAreaAtXZ(officer->pos)) {
                officer->behaviour = kBehaviourArea;
                if (officer->HasAnyExtFlag(0, kKeepsHomeAreaHigh) == 0) officer->homeArea = area->id;
                officer->state |= COfficer::kStateBehaviourBound;
            } else {
                officer->behaviour = kBehaviourFree;
            }
        }
        // Checked before a player's officer loses its squad count and team below, so the ranking
        // sees the spawned values.
        if (OfficerRankList::Qualifies(*officer)) OfficerRankList(roster.rankedOfficers).Insert(officer);
        // Side code 0 is enough by itself, while code 1 also needs IsPlayerOfficer. Here the
        // withdrawn bit is cleared, the opposite of what happens to a player's officer of a
        // further layer. The candidate list stops at kPlayerCapacity.
        if (officer->sideCode == 0 || (officer->sideCode == 1 && officer->IsPlayerOfficer() != 0)) {
            officer->squadCount = 0;
            officer->team = 0;
            officer->state = (officer->state & ~COfficer::kStateWithdrawn) | COfficer::kStatePlayerSide;
            if (candidateCount < CBattleRoster::kPlayerCapacity) candidates[candidateCount++] = officer;
        }
    }
    return 1;
}

// Groups 0 and 2 make six officers for team 0 and nine for each other team, 24 with all three
// teams; group 1 makes four a team, 12 in all. A team without a generic pick is left out, which
// isn't a failure.
int CreateStandbyGroup(CBattleRoster& roster, std::uint32_t group) {
    const SStandbyGroup& kind = kStandbyGroups[group];
    for (std::uint32_t team = 0; team < kTeams; ++team) {
        const std::uint16_t generic = Pick(kPickGeneric, team);
        if (generic == COfficer::kNoCharacter) continue;
        const std::uint32_t count = group == kSmallStandbyGroup ? kSmallStandbyCount : team == 0 ? 6 : 9;
        for (std::uint32_t k = 0; k < count; ++k) {
            COfficer* officer = SpawnOwnOfficer(roster, {.character = generic,
                                                         .teamCode = TeamCode(team),
                                                         .kind = kRosterKind,
                                                         .facing = kStandbyFacing,
                                                         .squads = 1,
                                                         .behaviour = kind.behaviour});
            if (officer == nullptr) return 0;
            officer->state |= kind.state;
            officer->nameIndex = kind.nameIndex;
            if (AddSquads(roster, *officer, officer->squadCount, 0) == 0) return 0;
        }
    }
    return 1;
}

}  // namespace

// Works in three passes: officers of layer 0 and then of the extra layers, squads for all of them,
// and players for the candidates. Layer 0 must be loaded, and its officers come first in the
// table. A further layer that isn't loaded is skipped.
int CBattleRoster::CreateOfficers() {
    const SBaseLayerAfter restore;
    CProgressRecord* progress = GetProgressRecord();
    // NoteEnemyFlag can set this byte but not clear it, so it is reset before the first spawn.
    if (progress != nullptr) progress->enemyFlag = 0;
    const CStageSetup* base = Layer(0);
    if (base == nullptr) return 0;
    COfficer* candidates[kPlayerCapacity] = {};
    std::uint32_t candidateCount = 0;
    if (SpawnLayerOfficers(*this, *base, 0, progress, candidates, candidateCount) == 0) return 0;
    if (progress != nullptr && progress->extraLayers != 0) {
        for (std::uint32_t layer = 1; layer <= kLastExtraLayer; ++layer) {
            const CStageSetup* setup = Layer(layer);
            if (setup == nullptr) continue;
            if (SpawnLayerOfficers(*this, *setup, layer, progress, candidates, candidateCount) == 0) return 0;
        }
    }

    officerCursor = 0;
    for (std::int32_t i = 0; i < officerTable.count; ++i) {
        COfficer* officer = At<COfficer>(officerTable, i);
        const std::uint32_t n = officer->squadCount;
        // A count of 0, or of 1 with kind 0 or 1, means one squad, controlled by a pad when the
        // side code is 0 or 1. A player's officer, set to 0 above, ends here with one such squad.
        // An officer of kind 4 with a count of 1 also gets one squad, but without the flag.
        const bool single = n == 0 || (n == 1 && officer->kind <= 1);
        const std::uint32_t count = single ? 1 : n;
        // Tested for the officer's whole count in advance, so an officer that doesn't fit fails
        // the step before any of its squads is made.
        if (static_cast<std::uint32_t>(squadTable.count) + count > kSquadCapacity) return 0;
        const std::uint32_t flags = single && officer->sideCode <= 1 ? CSquad::kPadControlled : 0;
        if (AddSquads(*this, *officer, count, flags) == 0) return 0;
    }

    squadCursor = 0;
    // Runs after the squad pass, so the candidates already hold their squads when Bind receives
    // them.
    for (std::uint32_t c = 0; c < candidateCount; ++c) {
        auto* player = NewGameObject<CBattlePlayer>(allocator);
        if (player == nullptr) return 0;
        player->Init();
        player->Bind(candidates[c], *this);
        if (!playerTable.PushBack(player)) {
            DeleteGameObject(player, allocator);
            return 0;
        }
    }
    return 1;
}

// Gives every area a garrison officer, and a captain as well if at least one of its captain ids is
// set. The areas must exist already, and officer and area are linked in both directions here.
int CBattleRoster::CreateAreaCaptains() {
    for (std::int32_t i = 0; i < areaTable.count; ++i) {
        CBattleArea* area = At<CBattleArea>(areaTable, i);
        const std::int32_t owner = area->owner;
        const bool unowned = owner < 0 || owner >= static_cast<std::int32_t>(kTeams);
        // The anchor is a cell number and the spawn record wants hundreds of world units: cell 12
        // gives 60, which stands for 6000 units.
        const auto x = static_cast<std::uint16_t>(area->anchor[0] * kCellInHundreds);
        const auto z = static_cast<std::uint16_t>(area->anchor[1] * kCellInHundreds);
        // The garrison of a released area, or of one without an owning team, is still made but
        // starts withdrawn. Later code can therefore count on garrisonOfficer being set.
        const bool garrisonOut = (area->flags & CBattleArea::kReleased) != 0 || owner == COfficer::kNoTeam;
        COfficer* garrison = SpawnOwnOfficer(*this, {.character = Record::kGenericPick,
                                                     .teamCode = TeamCode(owner),
                                                     .kind = kRosterKind,
                                                     .facing = kAreaFacing,
                                                     .squads = kGarrisonSquads,
                                                     .behaviour = kBehaviourArea,
                                                     .withdrawn = static_cast<std::uint8_t>(garrisonOut ? 1 : 0),
                                                     .x = x,
                                                     .z = z});
        if (garrison == nullptr) return 0;
        garrison->state |= COfficer::kStateAreaBound;
        area->garrisonOfficer = garrison;
        garrison->homeArea = area->id;
        if (AddSquads(*this, *garrison, garrison->squadCount, CSquad::kAtGate) == 0) return 0;

        if (std::all_of(std::begin(area->captainIds), std::end(area->captainIds),
                        [](std::uint16_t id) { return id == CBattleArea::kNoCharacter; }))
            continue;
        // The ids are indexed by team. An owner outside 0 to 2 must not be used as an index, so
        // entry 0 is taken for it.
        const std::uint16_t character = area->captainIds[unowned ? 0 : owner];
        COfficer* captain = SpawnOwnOfficer(*this, {.character = character,
                                                    .teamCode = TeamCode(owner),
                                                    .kind = unowned ? kUnownedCaptainKind : KindOfCharacter(character),
                                                    .facing = kAreaFacing,
                                                    .squads = 0,
                                                    .style = kCaptainStyle,
                                                    .behaviour = kBehaviourArea,
                                                    .x = x,
                                                    .z = z});
        if (captain == nullptr) return 0;
        captain->state |= COfficer::kStateGarrison;
        captain->nameIndex = kCaptainName;
        area->captain = captain;
        captain->homeArea = area->id;
        // The record asks for no squads, so the count is raised to one where needed and the
        // captain has a squad to stand with.
        if (AddSquads(*this, *captain, AtLeastOne(captain->squadCount), 0) == 0) return 0;
    }
    return 1;
}

// Makes two withdrawn escort officers of team 0 without looking at the battle mode; whether they
// are wanted is for the caller to decide.
int CBattleRoster::CreateModeGuards() {
    for (std::uint32_t k = 0; k < kGuardCount; ++k) {
        COfficer* guard = SpawnOwnOfficer(*this, {.character = Record::kGenericPick,
                                                  .teamCode = TeamCode(0),
                                                  .kind = kRosterKind,
                                                  .facing = kAreaFacing,
                                                  .squads = kGuardSquads,
                                                  .behaviour = kBehaviourArea});
        if (guard == nullptr) return 0;
        guard->state |= COfficer::kStatePlayerEscort;
        if (AddSquads(*this, *guard, guard->squadCount, CSquad::kAtGate) == 0) return 0;
    }
    return 1;
}

// Makes six withdrawn reserves a team, each paired with a handover record of the same number.
// Normally team 0's reserves ask for 2 squads and the others for 3, in all 12 + 36 = 48; in the
// guards mode it is 1 and 5, in all 6 + 60 = 66.
int CBattleRoster::CreateReserveOfficers() {
    const bool guards = BattleMode() == kBattleModeGuards;
    for (std::uint32_t team = 0; team < kTeams; ++team) {
        const std::uint8_t squads = team == 0 ? (guards ? 1 : 2) : (guards ? 5 : 3);
        for (std::uint32_t slot = 0; slot < kReserveSlots; ++slot) {
            COfficer* reserve = SpawnOwnOfficer(*this, {.character = Record::kGenericPick,
                                                        .teamCode = TeamCode(team),
                                                        .kind = kRosterKind,
                                                        .facing = 0,
                                                        .squads = squads});
            if (reserve == nullptr) return 0;
            // Unique across the teams: team 2, slot 3 gives 2 * 6 + 3 = 15. The officer and its
            // handover record share the number, which is how one leads to the other.
            const auto number = static_cast<std::uint8_t>(team * kReserveSlots + slot);
            reserve->state |= COfficer::kStateWithdrawn | COfficer::kStateReserve;
            reserve->handoverSlot = number;
            if (AddSquads(*this, *reserve, AtLeastOne(reserve->squadCount), CSquad::kLeaderLost) == 0) return 0;
            auto* record = NewGameObject<COfficerHandover>(allocator, number, static_cast<std::int8_t>(team));
            if (record == nullptr) return 0;
            // The way back from the record is the officer's index in 16 bits, not a pointer.
            record->officerB = static_cast<std::uint16_t>(reserve->ownIndex);
            if (!handoverTable.PushBack(record)) {
                DeleteGameObject(record, allocator);
                return 0;
            }
        }
    }
    return 1;
}

// Makes one keeper for each gate in the table, so it must follow CreateGates, which also settles
// the gates' teams.
int CBattleRoster::CreateGateOfficers() {
    for (std::int32_t i = 0; i < gateTable.count; ++i) {
        CAreaGate* gate = At<CAreaGate>(gateTable, i);
        const bool unowned = gate->team >= kTeams;
        // The keeper of an unowned gate uses team 0's pick and starts withdrawn, as does one whose
        // gate carries either of the two flags.
        const bool out = unowned || (gate->flags & (CAreaGate::kKeeperStaysOut | CAreaGate::kHeldByArea)) != 0;
        COfficer* keeper = SpawnOwnOfficer(
            *this, {.character = Pick(kPickGate, unowned ? 0 : gate->team),
                    .teamCode = TeamCode(gate->team),
                    .kind = kGateKind,
                    .facing = static_cast<std::uint8_t>(gate->direction),
                    .squads = 1,
                    .behaviour = kBehaviourGate,
                    .withdrawn = static_cast<std::uint8_t>(out ? 1 : 0),
                    .x = static_cast<std::uint16_t>(gate->cellX[0] * kCellInHundreds),
                    .z = static_cast<std::uint16_t>(gate->cellZ[0] * kCellInHundreds)});
        if (keeper == nullptr) return 0;
        keeper->state |= COfficer::kStateNoTargetGate;
        gate->keeper = keeper;
        keeper->nameIndex = kGateKeeperName;
        // Set on the spawned officer because OwnRecord leaves the extended flags at 0.
        keeper->extA |= kExtGateKeeper;
        // Squads are added at the end of the table, so everything from this position on belongs to
        // the new keeper and can be tied to its gate.
        const std::int32_t firstSquad = squadTable.count;
        if (AddSquads(*this, *keeper, AtLeastOne(keeper->squadCount), 0) == 0) return 0;
        for (std::int32_t s = firstSquad; s < squadTable.count; ++s)
            At<CSquad>(squadTable, s)->gateIndex = static_cast<std::int8_t>(gate->index);
    }
    return 1;
}

// The group table counts from 0, so row 0 is meant here, the one with behaviour 7.
int CBattleRoster::CreateStandbyGroup1() {
    return CreateStandbyGroup(*this, 0);
}

// Row 1, the small group of four officers a team.
int CBattleRoster::CreateStandbyGroup2() {
    return CreateStandbyGroup(*this, 1);
}

// Row 2, with behaviour 9 and the same head counts as row 0.
int CBattleRoster::CreateStandbyGroup3() {
    return CreateStandbyGroup(*this, 2);
}

// Spawns a partner for each officer with a linked character and ties the two together by index.
// The table's count is read afresh on every turn, so partners added at the end are visited too.
// Officers made after this step get no partner from it.
int CBattleRoster::CreateLinkedOfficers() {
    // Partners may have partners of their own.
    for (std::int32_t i = 0; i < officerTable.count; ++i) {
        COfficer* officer = At<COfficer>(officerTable, i);
        const std::uint16_t linked = LinkedCharacterOf(*officer);
        if (linked == kNoLink) continue;
        COfficer* partner = SpawnOwnOfficer(
            *this, {.character = linked,
                    .teamCode = static_cast<std::uint8_t>(officer->team + kTeamCodeBase),
                    .kind = kRosterKind,
                    .facing = kStandbyFacing,
                    .squads = kPartnerSquads,
                    .behaviour = officer->IsPlayerOfficer() != 0 ? kBehaviourPartner : kBehaviourFree});
        if (partner == nullptr) return 0;
        // An officer in the middle of a chain carries both bits. It is first paired with the one
        // before it, and when its own turn comes, its linkedOfficer is overwritten with the index
        // of the one after it.
        officer->state |= COfficer::kStateChainHead;
        partner->state |= COfficer::kStateChainPaired;
        officer->linkedOfficer = static_cast<std::uint8_t>(partner->ownIndex);
        partner->linkedOfficer = static_cast<std::uint8_t>(officer->ownIndex);
        if (AddSquads(*this, *partner, partner->squadCount, CSquad::kReserve) == 0) return 0;
    }
    return 1;
}

// Makes the sites of set-up layer 0 and lists each with the area it touches, so the areas have to
// be there first. Definitions that are null or not marked present are passed over.
int CBattleRoster::CreateSites() {
    const SBaseLayerAfter restore;
    const CStageSetup* setup = Layer(0);
    if (setup == nullptr) return 0;
    CMapObjectTable* table = GetMapObjectTable();
    for (std::uint32_t i = 0; i < std::min(setup->gateCount, CStageSetup::kMaxGates); ++i) {
        const CStageGateEntry* definition = setup->gates[i];
        if (definition == nullptr || definition->present == 0) continue;
        auto* site = NewGameObject<CAreaSite>(allocator);
        if (site == nullptr) return 0;
        site->Init(i);
        site->noGateState = definition->kind;
        site->linkCell[0] = definition->cellX;
        site->linkCell[1] = definition->cellZ;
        site->direction = definition->direction;
        site->gateStateKind = definition->state;
        if (!siteTable.PushBack(site)) {
            DeleteGameObject(site, allocator);
            return 0;
        }
        const std::int32_t cx = site->linkCell[0];
        const std::int32_t cz = site->linkCell[1];
        const auto side = static_cast<std::int32_t>(site->direction);
        // Sets the gate on the map for state kinds 1 to 3: kind 1 becomes map state 2, kinds 2 and
        // 3 become map state 3. For other kinds, for sites marked as having no gate state, or
        // without a map object table, neither the map nor gatePosition is touched.
        if (site->noGateState == 0 && table != nullptr && site->gateStateKind >= 1 && site->gateStateKind <= 3) {
            table->SetGateState(cx, cz, side, site->gateStateKind == 1 ? 2 : 3, nullptr);
            table->GetLinkGatePosition(cx, cz, side, site->gatePosition);
        }
        // A site lies on the link between two cells. If its own cell has no area, the cell on the
        // other side is tried: cell (4, 7) with direction 1 leads to (4, 6). The test for side
        // keeps the index inside the four steps. A site with no area on either side stays in
        // siteTable.
        CBattleArea* area = FindAreaByCell(cx, cz);
        if (area == nullptr && side <= 3) {
            static constexpr std::int32_t kStep[4][2] = {{1, 0}, {0, -1}, {-1, 0}, {0, 1}};
            area = FindAreaByCell(cx + kStep[side][0], cz + kStep[side][1]);
        }
        if (area != nullptr) area->AddSite(site);
    }
    return 1;
}

// Activates the stage record of each area and fills it with the map objects of the area's sites.
// It has to run after CreateSites, which attaches the sites, and does nothing when there is no
// stage data.
void CBattleRoster::CreateAreaStageObjects() {
    const CStageManager* stage = GetStageManager();
    CStageAreaData* data = stage != nullptr ? stage->areaData : nullptr;
    if (data == nullptr) return;
    const CMapObjectTable* table = GetMapObjectTable();
    for (std::int32_t i = 0; i < areaTable.count; ++i) {
        const CBattleArea* area = At<CBattleArea>(areaTable, i);
        // The id is used as an index into the stage's fixed record array, so areas beyond its end
        // get no record.
        if (area->id >= CStageAreaData::kGimmickRecordCount) continue;
        CStageAreaData::SGimmickRecord& record = data->gimmicks[area->id];
        record.active = 1;
        record.kind = 0;
        // Sites past the record's sub-slots are left out, and sub-slots past the area's sites keep
        // what they held.
        const std::uint32_t sites = std::min<std::uint32_t>(area->siteCount, CStageAreaData::kGimmickSubSlots);
        for (std::uint32_t s = 0; s < sites; ++s) {
            const CAreaSite* site = area->sites[s];
            record.subSlots[s].mapObject =
                site != nullptr && table != nullptr
                    ? table->FindGateOnLink(site->linkCell[0], site->linkCell[1],
                                            static_cast<std::int32_t>(site->direction))
                    : nullptr;
        }
    }
}

// Works in two passes: computer-led officers get a first update and their squads a home, then the
// players' squads get their units and each player its controlled unit. It needs the officers,
// squads and players to be made already.
void CBattleRoster::StartBattle() {
    for (std::int32_t i = 0; i < officerTable.count; ++i) {
        COfficer* officer = At<COfficer>(officerTable, i);
        const bool held = (officer->state & (COfficer::kStateAreaLinked | COfficer::kStateHoldsArea)) != 0;
        // Lets through kinds 1 to 4, 10 and 11. Officers linked to an area or holding one are left
        // out whatever their kind.
        const bool aiKind = officer->kind >= 1 && officer->kind <= 11 && !(officer->kind >= 5 && officer->kind <= 9);
        if (held || !aiKind) continue;
        if (officer->aiHandle != nullptr) officer->aiHandle->Update();
        for (std::uint32_t s = 0; s < officer->GetSquadCount(); ++s) {
            // Home is taken after the AI update, so it records the position the squad has once
            // that first update is done.
            if (CSquad* squad = officer->GetSquad(s)) {
                squad->home[0] = squad->position[0];
                squad->home[1] = squad->position[1];
            }
        }
    }

    for (std::int32_t p = 0; p < playerTable.count; ++p) {
        CBattlePlayer* player = At<CBattlePlayer>(playerTable, p);
        CSquad* squad = player->squad;
        if (squad == nullptr) continue;
        if (player->officer != nullptr && player->officer->sideCode <= 1) {
            // The leader isn't part of membersLeft, so it is added here: a leader with 8 members
            // needs 9 units.
            const bool leads = (squad->flags & CSquad::kLeaderLost) == 0;
            const std::int32_t wanted = squad->membersLeft + (leads ? 1 : 0);
            std::int32_t room = 0;
            // A negative controllersTaken opens the whole pool; otherwise team 0's share is the
            // limit. With a share of 40 and 34 taken there is room for 6.
            if (controllersTaken < 0) {
                room = controllerPool.count;
            } else if (controllersTaken < team0UnitShare) {
                room = team0UnitShare - controllersTaken;
            }
            // All or nothing: a squad of 9 with room for 6 gets no units at all here rather than
            // part of them.
            if (room >= wanted) {
                // Makes the squad's present place its destination, so it doesn't start out with a
                // march ahead of it.
                squad->destination[0] = squad->position[0];
                squad->destination[1] = squad->position[1];
                // Slot 0 is the leader's and is skipped if the leader is lost. Members fill the
                // slots from 1 on, up to membersLeft and within the squad's slots.
                int spawned = leads ? squad->SpawnMember(0) : 0;
                for (std::uint32_t slot = 1; slot <= squad->membersLeft && slot < CSquad::kSlots; ++slot)
                    spawned += squad->SpawnMember(slot);
                // The squad counts as spawned as soon as one unit was made. If none was, its
                // flags, goal and route slot stay as they were.
                if (spawned != 0) {
                    squad->flags |= CSquad::kSpawned;
                    squad->flags &= ~(CSquad::kReturnFlag | CSquad::kReplanRequested | CSquad::kReplanned);
                    squad->goal[0] = squad->goal[1] = 0.0f;
                    // Gives back the reserved stage slot; the plan starts over.
                    squad->ReleaseRouteSlot();
                }
            }
            // Cleared whether or not there was room for the units.
            squad->flags &= ~CSquad::kGateOrderPending;
        }
        // The player gets the first unit present in slot order, so the leader if it is there and
        // otherwise the next member. This also runs for squads that got no units above, and a
        // squad without any leaves the controller null.
        player->controller = nullptr;
        for (CUnitController* member : squad->members) {
            if (member == nullptr) continue;
            player->controller = member;
            member->state |= CUnitController::kStatePlayerCharacter;
            break;
        }
    }
    controllerCursor = 0;
}
