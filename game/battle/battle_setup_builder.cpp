/*
 * Turns a session request into a battle plan: a field, a scenario, a variant and a list of
 * entries, with placeholder officers replaced by real ones. CreateBattleSetupBuilder loads the GI
 * tables and runs Build, whose picks keep a fixed order because later ones test against earlier
 * results and draw from one random state seeded by the request. Loaded mission files fill the
 * record blocks, the scenario's first and then one per entry, and the passes that assign
 * characters rewrite those blocks in place. The chosen rows are copied to the progress record's
 * setup area when there is one.
 */
#include "game/battle/battle_setup_builder.h"

#include <algorithm>
#include <bitset>
#include <cstring>
#include <iterator>

#include "app/application.h"
#include "app/content_package.h"
#include "app/dlc_registry.h"
#include "app/file_read_manager.h"
#include "app/game_singleton.h"
#include "math/byte_reader.h"
#include "game/battle/battle_setup_override.h"
#include "game/battle/gi_override_table.h"
#include "game/battle/mission_file.h"
#include "game/data/entry_availability.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/event/mission_file_format.h"

namespace {

using FieldRow = SFieldRowLayout;
using ScenarioRow = SScenarioRowLayout;
using EntryTableRow = SEntryTableRowLayout;
using Exclusion = SExclusionRowLayout;
using Officer = SMissionOfficerRecord;
using CharacterSet = std::bitset<kSetupCharacters>;

CBattleSetupBuilder* g_builder = nullptr;
constexpr int kWorkPool = 6;
constexpr int kReaderPool = 1;
constexpr std::uint8_t kEntriesMode = 2;
constexpr std::uint32_t kSides = CBattleSetupBuilder::kSides;
// One past the last character number, so IsCharacter rejects it and it serves as the empty value
// throughout the picks.
constexpr std::uint32_t kNone = kSetupCharacters;
constexpr std::uint32_t kFieldRows = 64;
constexpr std::uint32_t kOfficerRows = kSetupNoOfficerRow;
constexpr std::uint32_t kExclusionRows = 256;
constexpr std::uint16_t kNoOption = 0xFFFF;
constexpr std::uint32_t kGroups = 4;
constexpr std::uint32_t kLeaderSlot = 12;
constexpr std::uint32_t kLastCategory = 5;
constexpr std::uint32_t kExtraCharacter = 36;
// The availability flag word's bit 0x20 is what the availability test answers for any character above 36.
constexpr std::uint32_t kLateCharacter = 37;
constexpr std::uint32_t kWeightLimit = 12;
constexpr std::uint32_t kLeaderTiers = 10;
constexpr std::uint32_t kProbePercent = 50;
constexpr std::uint32_t kTierPercent = 70;
constexpr std::uint32_t kKindStandAlone = 5;
constexpr std::uint32_t kSharedKindFirst = 2;
constexpr std::uint32_t kSharedKindLast = 6;
constexpr std::uint32_t kScenarioKindLimit = 7;
constexpr std::uint32_t kFilterStage = 60;
// Character row bytes the builder reads beyond the parsed fields: the group, tier and flag bytes.
constexpr std::uint32_t kGroupByte1 = 52 - 50;
// The offsets count from row byte 50, where bytes50 begins, so row byte 53 is index 3.
constexpr std::uint32_t kGroupByte2 = 53 - 50;
constexpr std::uint32_t kTierByte = 62 - 50;
constexpr std::uint32_t kFlagByte1 = 65 - 50;
constexpr std::uint32_t kFlagByte2 = 66 - 50;
// Role tables of the side rows.
constexpr std::uint32_t kRoles = 4;

const CParamDatabase* Database() {
    return GetParamDatabase();
}

const std::uint8_t* FieldData(std::uint32_t f) {
    const CParamDatabase* db = Database();
    return db != nullptr && f < kFieldRows ? db->file12861Table1[f].data() : nullptr;
}

const std::uint8_t* ScenarioData(std::uint32_t s) {
    const CParamDatabase* db = Database();
    return db != nullptr && s < kSetupNoRow ? db->file12863Table1[s].data() : nullptr;
}

const std::uint8_t* EntryData(std::uint32_t e) {
    const CParamDatabase* db = Database();
    return db != nullptr && e < kSetupNoRow ? db->file12863Table2[e].data() : nullptr;
}

const EntryRow* CharacterData(std::uint32_t c) {
    const CParamDatabase* db = Database();
    return db != nullptr && c < kSetupCharacters ? &db->entryRows[c] : nullptr;
}

std::uint32_t U32(const std::uint8_t* row, std::uint32_t at) {
    return zuno::LoadU32(row + at);
}

std::uint16_t U16(const std::uint8_t* row, std::uint32_t at) {
    return zuno::LoadU16(row + at);
}

std::uint32_t Category(std::uint32_t c) {
    const EntryRow* row = CharacterData(c);
    return row != nullptr ? row->byte14 : kNone;
}

std::uint8_t CharacterByte(std::uint32_t c, std::uint32_t at) {
    const EntryRow* row = CharacterData(c);
    return row != nullptr ? row->bytes50[at] : 0;
}

std::uint32_t UnlockValue(std::uint32_t c) {
    const EntryRow* row = CharacterData(c);
    return row != nullptr ? row->key : kNone;
}

// The character an officer row names; kNone outside the table.
std::uint32_t OfficerCharacter(std::uint32_t officerRow) {
    const CParamDatabase* db = Database();
    return db != nullptr && officerRow < kOfficerRows ? db->file12850Table1[officerRow].entryRow : kNone;
}

// Answers false for a missing row as well as an inactive one. Callers that must tell the two apart
// compare the row with kExclusionRows first.
bool ExclusionActive(std::uint32_t row) {
    const CParamDatabase* db = Database();
    return db != nullptr && row < kExclusionRows && db->file12864Table2[row][Exclusion::kActive] != 0;
}

// 1 when the row exists and the character's column is set in it; the active byte is not consulted.
bool ExclusionAllows(std::uint32_t row, std::uint32_t c) {
    const CParamDatabase* db = Database();
    return db != nullptr && row < kExclusionRows && c < Exclusion::kColumnCount &&
           db->file12864Table2[row][Exclusion::kColumns + c] != 0;
}

bool IsCharacter(std::uint32_t c) {
    return c < kSetupCharacters;
}

// c is x, or x's partner.
bool IsOrPartnerOf(std::uint32_t c, std::uint32_t x) {
    // Both range tests matter: without them two unset values would compare equal and count as the
    // same character.
    return IsCharacter(c) && IsCharacter(x) && (c == x || c == GetPartnerCharacter(x));
}

void RemoveWithPartner(CharacterSet& set, std::uint32_t c) {
    if (!IsCharacter(c)) return;
    set.reset(c);
    const std::uint32_t partner = GetPartnerCharacter(c);
    if (IsCharacter(partner)) set.reset(partner);
}

// Exclusion rows and characters already in use narrow only groups 0 and 1, so the grouping also
// decides which rules a slot falls under.
std::uint32_t GroupOfCategory(std::uint32_t category) {
    switch (category) {
        case 0:
        case 1:
            return 0;
        case 5:
            return 1;
        case 2:
            return 2;
        default:
            return 3;
    }
}

bool IsGiForced(std::uint32_t c) {
    const SGiOverrideLists& lists = GiOverrideLists;
    for (std::uint32_t i = 0; i < std::min(lists.forcedCount, SGiOverrideLists::kListCapacity); ++i)
        if (IsOrPartnerOf(c, lists.forcedCharacters[i].character)) return true;
    return false;
}

bool IsGiExcluded(std::uint32_t c) {
    const SGiOverrideLists& lists = GiOverrideLists;
    for (std::uint32_t i = 0; i < std::min(lists.excludedCount, SGiOverrideLists::kListCapacity); ++i)
        if (IsOrPartnerOf(c, lists.excludedCharacters[i].character)) return true;
    return false;
}

bool GiSelects(std::uint32_t side, std::uint32_t row) {
    // Exclusion rows beyond the GI table's columns count as not selected, which lets callers loop
    // over all 256 rows.
    return row < SGiOverrideLists::kRowColumns && GiOverrideLists.exclusionRows[side][row] != 0;
}

// Allowed by a row that the GI lists select for the side.
bool GiRowsAllow(std::uint32_t side, std::uint32_t c) {
    for (std::uint32_t row = 0; row < kExclusionRows; ++row)
        if (GiSelects(side, row) && ExclusionAllows(row, c)) return true;
    return false;
}

// The random choice among k candidates: k 0 and 1 draw nothing.
std::uint32_t DrawIndex(std::uint32_t k) {
    return static_cast<std::uint32_t>(RandomBelow(static_cast<std::int32_t>(k)));
}

std::uint32_t DrawCharacter() {
    // StepRandom moves on the state shared by the picks, so adding, dropping or reordering a draw
    // changes what is picked after it.
    return (StepRandom() >> 16) % kSetupCharacters;
}

bool DrawPercentBelow(std::uint32_t percent) {
    return (StepRandom() >> 16) % 100 < percent;
}

// The probe pick: a drawn start that the set holds, then a walk that draws once at each character it holds
// until one is accepted. The accepted character, else the last one drawn at, else kNone.
std::uint32_t ProbePick(const CharacterSet& set, std::uint32_t percent, std::uint32_t tier = kNone,
                        bool* accepted = nullptr) {
    auto holds = [&](std::uint32_t c) { return set.test(c) && (tier == kNone || CharacterByte(c, kTierByte) == tier); };
    std::uint32_t start = DrawCharacter();
    // At most kSetupCharacters + 1 starts are drawn, so an empty set ends here too, after which
    // the walk finds nothing and the result is kNone.
    for (std::uint32_t draws = 1; !holds(start) && draws < kSetupCharacters + 1; ++draws) start = DrawCharacter();
    std::uint32_t last = kNone;
    for (std::uint32_t n = 0; n < kSetupCharacters; ++n) {
        const std::uint32_t c = (start + n) % kSetupCharacters;
        if (!holds(c)) continue;
        last = c;
        // Earlier characters in the walk are favoured. With 50 percent and three held characters
        // the first has 1/2, the second 1/4, and the third the remaining 1/4, as it is also the
        // answer when no draw accepts. In that last case accepted is left unwritten.
        if (DrawPercentBelow(percent)) {
            if (accepted != nullptr) *accepted = true;
            return c;
        }
    }
    return last;
}

struct SPlaceholder {
    bool present = false;
    bool leader = false;
    std::uint32_t side = 0;
    std::uint32_t category = kNone;
};

std::uint32_t RecordSide(const std::uint8_t* record) {
    const std::uint16_t subKey = U16(record, SMissionRecordListLayout::kSubKey);
    // Sub keys 3 and 4 stand for sides 1 and 2; whatever else the record holds counts as side 0.
    return subKey == 3 ? 1 : subKey == 4 ? 2 : 0;
}

bool IsSpecialOfficer(std::uint16_t id) {
    return std::find(std::begin(kSpecialOfficers), std::end(kSpecialOfficers), id) != std::end(kSpecialOfficers);
}

// A record that is not a placeholder comes back with present false and the other fields at their
// defaults, so callers test present first.
SPlaceholder ReadPlaceholder(const std::uint8_t* record) {
    SPlaceholder p;
    if (U16(record, Officer::kCharacter) != kPlaceholderOfficer) return p;
    p.present = true;
    p.side = RecordSide(record);
    const std::uint32_t slot = U16(record, Officer::kSlot);
    p.leader = slot == kLeaderSlot;
    // Slot 5 gives category 5 directly. Slot 12, the leader's, is above the limit and takes the
    // category of the placeholder officer's own character instead.
    p.category = slot <= kLastCategory ? slot : Category(OfficerCharacter(kPlaceholderOfficer));
    return p;
}

bool BlockHasPlaceholder(const StageRecordBlock& block) {
    for (std::uint32_t i = 0; i < block.counts[0]; ++i)
        if (U16(block.GetRecord(0, i), Officer::kCharacter) == kPlaceholderOfficer) return true;
    return false;
}

// Refuses the empty row number, which leaves the placeholder standing for a later pass. Callers
// rely on this and pass unset index values unchecked.
void WriteOfficer(StageRecordBlock& block, std::uint32_t i, std::uint16_t officerRow) {
    if (officerRow >= kOfficerRows) return;
    std::uint8_t* record = block.officers + std::size_t{i} * StageRecordBlock::kRecordBytes;
    // The row number is stored low byte first: 0x0123 becomes 0x23 and then 0x01.
    record[Officer::kCharacter] = static_cast<std::uint8_t>(officerRow & 0xFF);
    record[Officer::kCharacter + 1] = static_cast<std::uint8_t>(officerRow >> 8);
}

// The four category-group tables of one side, before removals.
void FillGroups(CharacterSet (&groups)[kGroups]) {
    for (std::uint32_t c = 0; c < kSetupCharacters; ++c) {
        const std::uint32_t category = Category(c);
        if (category <= kLastCategory) {
            groups[GroupOfCategory(category)].set(c);
        } else {
            for (CharacterSet& group : groups) group.set(c);
        }
    }
}

// The first k of request words 11 to 18, k being how many of them hold 255.
std::uint32_t CountedRequestCharacters(const CGameSessionParam& request) {
    std::uint32_t k = 0;
    for (std::uint32_t i = 0; i < CGameSessionParam::kCharacterCount; ++i)
        if (request.words[CGameSessionParam::kRequestCharacters + i] == 255) ++k;
    return k;
}

bool IsRequestCharacter(const CGameSessionParam& request, std::uint32_t c) {
    const std::uint32_t k = CountedRequestCharacters(request);
    for (std::uint32_t i = 0; i < k; ++i)
        if (IsOrPartnerOf(c, request.words[CGameSessionParam::kRequestCharacters + i])) return true;
    return false;
}

std::uint32_t EntryWeight(std::uint32_t entry) {
    const std::uint8_t* row = EntryData(entry);
    return row != nullptr ? row[EntryTableRow::kWeight] : 0;
}

bool HasKind(const std::uint8_t* row, std::uint32_t at, std::uint32_t count, std::uint32_t kind) {
    for (std::uint32_t k = 0; k < count; ++k)
        if (U32(row, at + 4 * k) == kind) return true;
    return false;
}

std::uint8_t GameMode() {
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr ? record->setup.gameMode : 0;
}

// Whether the player has made the character available (the battle section's availability words).
bool CharacterAvailable(std::uint32_t character) {
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr && record->battle.IsCharacterAvailable(character);
}

// The entry-row tests of the entry list, against the builder's request, scenario and list as it stands.
class CEntryTests {
public:
    // The builder is held by reference, so entries appended later are seen, but the scenario row
    // is looked up once: construct this after PickScenario.
    explicit CEntryTests(const CBattleSetupBuilder& builder)
        : builder(builder), words(builder.request.words), scenario(ScenarioData(builder.scenario)) {}

    // The entry row's own availability.
    static bool Unlocked(const std::uint8_t* row) {
        // One fulfilled condition is enough. An unlock byte of 1 asks for character 37, 0 for
        // character 36, and other values ask for nothing. With bytes 1, 9, 9 and no character the
        // row opens exactly when 37 is available.
        const std::uint32_t c = U32(row, EntryTableRow::kCharacter);
        if (IsCharacter(c) && CharacterAvailable(c)) return true;
        bool any = false;
        for (std::uint32_t i = 0; i < 3; ++i) {
            const std::uint8_t unlock = row[EntryTableRow::kUnlockBytes + i];
            if (unlock == 1) {
                any = true;
                if (CharacterAvailable(kLateCharacter)) return true;
            } else if (unlock == 0) {
                any = true;
                if (CharacterAvailable(kExtraCharacter)) return true;
            }
        }
        return !any && !IsCharacter(c);
    }

    // Rejects the row if a character in one of its slots is already spoken for by the request, the
    // GI lists, the scenario or a listed entry. Empty slots are skipped.
    bool Slots(const std::uint8_t* row) const {
        const std::uint32_t leader = words[CGameSessionParam::kRequestLeader];
        for (std::uint32_t g = 0; g < kSides; ++g) {
            for (std::uint32_t i = 0; i < EntryTableRow::kSlotsPerSide; ++i) {
                const std::uint32_t c = Slot(row, g * EntryTableRow::kSlotsPerSide + i);
                if (!IsCharacter(c)) continue;
                if (GiOverrideLists.sideFlags[g] != 0 || IsOrPartnerOf(c, leader) ||
                    IsRequestCharacter(builder.request, c) || IsGiForced(c) || IsGiExcluded(c))
                    return false;
                for (std::uint32_t s = 0; s < kSides; ++s)
                    if (IsOrPartnerOf(c, words[CGameSessionParam::kRequestSideCharacters + s])) return false;
                for (std::uint32_t j = 0; scenario != nullptr && j < ScenarioRow::kCharacterCount; ++j)
                    if (IsOrPartnerOf(c, U32(scenario, ScenarioRow::kCharacters + 4 * j))) return false;
                for (std::uint32_t e = 0; e < builder.entryCount; ++e) {
                    const std::uint8_t* listed = EntryData(builder.entries[e]);
                    for (std::uint32_t j = 0; listed != nullptr && j < kSides * EntryTableRow::kSlotsPerSide; ++j)
                        if (IsOrPartnerOf(c, Slot(listed, j))) return false;
                }
                // Characters for sides 1 and 2 must also stay clear of those the rows of side 0
                // allow, and of the row's own active exclusion rows for both of those sides.
                if (g == 0) continue;
                if (ExclusionAllows(words[CGameSessionParam::kRequestExclusionRows], c) || GiRowsAllow(0, c))
                    return false;
                for (std::uint32_t side = 1; side < kSides; ++side) {
                    const std::uint32_t own = U32(row, EntryTableRow::kExclusionRows + 4 * side);
                    if (ExclusionActive(own) && ExclusionAllows(own, c)) return false;
                }
            }
        }
        return true;
    }

    // No kind of 2 to 6 shared with a listed entry; with scenario true also no kind below 7 shared with the
    // scenario.
    bool Kinds(const std::uint8_t* row, bool withScenario) const {
        // Kinds 0 and 1 can clash with the scenario only, 2 to 6 with the scenario and with listed
        // entries, and from 7 on with neither.
        for (std::uint32_t k = 0; k < EntryTableRow::kKindCount; ++k) {
            const std::uint32_t kind = U32(row, EntryTableRow::kKinds + 4 * k);
            if (kind >= kSharedKindFirst && kind <= kSharedKindLast) {
                for (std::uint32_t e = 0; e < builder.entryCount; ++e) {
                    const std::uint8_t* listed = EntryData(builder.entries[e]);
                    if (listed != nullptr && HasKind(listed, EntryTableRow::kKinds, EntryTableRow::kKindCount, kind))
                        return false;
                }
            }
            if (withScenario && kind < kScenarioKindLimit && scenario != nullptr &&
                HasKind(scenario, ScenarioRow::kKinds, ScenarioRow::kKindCount, kind))
                return false;
        }
        return true;
    }

    bool Weight(std::uint32_t entry) const {
        // The limit itself is too much: scenario 4 plus listed entries 3 and 2 leaves room for a
        // weight of 2, a sum of 11, but not for 3.
        std::uint32_t sum = (scenario != nullptr ? scenario[ScenarioRow::kWeight] : 0) + EntryWeight(entry);
        for (std::uint32_t e = 0; e < builder.entryCount; ++e) sum += EntryWeight(builder.entries[e]);
        return sum < kWeightLimit;
    }

    bool SideCapacity(const std::uint8_t* row) const {
        // Works on totals over the three sides. Five forced characters less a scenario capacity of
        // 2 and a listed entry's 1 leave 2, so the row must bring at least 2. The sum is signed
        // because capacity may exceed the need, and then the row passes.
        std::int32_t needed = static_cast<std::int32_t>(std::min(GiOverrideLists.forcedCount, SGiOverrideLists::kListCapacity));
        for (std::uint32_t s = 0; s < kSides; ++s) {
            if (scenario != nullptr) needed -= scenario[ScenarioRow::kSideCapacities + s];
            for (std::uint32_t e = 0; e < builder.entryCount; ++e)
                if (const std::uint8_t* listed = EntryData(builder.entries[e]))
                    needed -= listed[EntryTableRow::kSideCounts + s];
        }
        std::int32_t own = 0;
        for (std::uint32_t s = 0; s < kSides; ++s) own += row[EntryTableRow::kSideCounts + s];
        return own >= needed;
    }

    // The index runs on across the sides: slot i of side g is g * kSlotsPerSide + i.
    static std::uint32_t Slot(const std::uint8_t* row, std::uint32_t i) {
        return U32(row, EntryTableRow::kSlots + 4 * i);
    }

private:
    const CBattleSetupBuilder& builder;
    const std::uint32_t* words;
    const std::uint8_t* scenario;
};

}  // namespace

// Returns 0 with the list counts at zero when the directory cannot be read or points outside the
// file; otherwise the result is that of ReadList.
int ReadMissionRecordBlock(StageRecordBlock& block, const std::uint8_t* file, std::uint32_t bytes) {
    std::fill(std::begin(block.counts), std::end(block.counts), 0u);
    zuno::CByteReader directory(file, bytes);
    directory.Skip(SMissionFileLayout::kSectionTable);
    const std::uint32_t offset = directory.ReadU32();
    const std::uint32_t size = directory.ReadU32();
    // The offset is tested before the subtraction so that it cannot wrap. With 1000 bytes and
    // offset 900, a size of 200 fails against the 100 left.
    if (directory.HasError() || offset > bytes || size > bytes - offset) return 0;
    return block.ReadList(0, file + offset, size);
}

// The result may lie outside the character table, when the row or the partner is missing, so test
// it with IsCharacter before using it as an index.
std::uint32_t GetPartnerCharacter(std::uint32_t character) {
    const EntryRow* row = CharacterData(character);
    return row != nullptr ? row->character : kNone;
}

CBattleSetupBuilder::CBattleSetupBuilder() {
    ResetPlan();
    request.Reset();
    std::fill(std::begin(earlyOfficerRow), std::end(earlyOfficerRow), kSetupNoOfficerRow);
    std::fill(std::begin(firstOfficerRow), std::end(firstOfficerRow), kSetupNoOfficerRow);
    std::fill(std::begin(lastOfficerRow), std::end(lastOfficerRow), kSetupNoOfficerRow);
}

CBattleSetupBuilder::~CBattleSetupBuilder() = default;

// Leaves the request and the officer index alone. kSetupNoOfficerRow in the side rows means
// undecided, which Build later reads as a reason to keep the stage's own value.
void CBattleSetupBuilder::ResetPlan() {
    field = kSetupNoField;
    scenario = kSetupNoRow;
    variant = kSetupNoRow;
    entryCount = 0;
    std::fill(std::begin(entries), std::end(entries), kSetupNoRow);
    blockCount = 0;
    for (StageRecordBlock& block : recordBlocks) std::fill(std::begin(block.counts), std::end(block.counts), 0u);
    for (std::uint32_t s = 0; s < kSides; ++s) {
        leaderFlags[s] = 0;
        sideRowsA[s] = sideRowsB[s] = sideRowsC[s] = sideRowsD[s] = kSetupNoOfficerRow;
    }
}

// Blocks past blockCount may still hold records of a rejected entry, so they are not handed out.
const StageRecordBlock* CBattleSetupBuilder::GetRecordBlock(std::uint32_t block) const {
    return block < blockCount ? &recordBlocks[block] : nullptr;
}

// Finds three officer rows for each character. With rows 10 and 12 unflagged and 15 and 21
// flagged, early is 12, since 10 divides by 5, first is 15 and last is 21. First and last are
// therefore both set or both unset.
void CBattleSetupBuilder::IndexOfficerRows() {
    std::fill(std::begin(earlyOfficerRow), std::end(earlyOfficerRow), kSetupNoOfficerRow);
    std::fill(std::begin(firstOfficerRow), std::end(firstOfficerRow), kSetupNoOfficerRow);
    std::fill(std::begin(lastOfficerRow), std::end(lastOfficerRow), kSetupNoOfficerRow);
    const CParamDatabase* db = Database();
    if (db == nullptr) return;
    for (std::uint32_t row = 0; row < kOfficerRows; ++row) {
        const std::uint32_t c = db->file12850Table1[row].entryRow;
        if (!IsCharacter(c)) continue;
        const bool flagged = db->file12850Table1[row].byte14 == 1;
        const auto officer = static_cast<std::uint16_t>(row);
        if (earlyOfficerRow[c] == kSetupNoOfficerRow && (row % 5 != 0 || flagged)) earlyOfficerRow[c] = officer;
        if (!flagged) continue;
        if (firstOfficerRow[c] == kSetupNoOfficerRow) firstOfficerRow[c] = officer;
        lastOfficerRow[c] = officer;
    }
}

int CBattleSetupBuilder::Build(const CGameSessionParam& param) {
    // Seeding comes before the first draw, so that the picks follow from the request's seed.
    RandomState.store(param.words[CGameSessionParam::kRequestSeed]);
    ResetPlan();
    request = param;
    IndexOfficerRows();

    CProgressRecord* record = GetProgressRecord();
    SBattleSetupArea* setup = record != nullptr ? &record->setup : nullptr;
    const CParamDatabase* db = Database();
    const std::uint32_t stage = request.words[CGameSessionParam::kRequestStage];
    if (setup != nullptr && db != nullptr && stage < kSetupNoRow) {
        const BattleRow& row = db->battleRows[stage];
        for (std::uint32_t s = 0; s < kSides; ++s) {
            // Stage defaults, which stand unless the end of Build overwrites them in the entries
            // mode. For side 2 the four rows take values 5, 2, 8 and 2, so rows 1 and 3 start out
            // the same.
            setup->sideRows[0][s] = static_cast<std::uint16_t>(row.values[3 + s]);
            setup->sideRows[1][s] = static_cast<std::uint16_t>(row.values[s]);
            setup->sideRows[2][s] = static_cast<std::uint16_t>(row.values[6 + s]);
            setup->sideRows[3][s] = static_cast<std::uint16_t>(row.values[s]);
        }
    }

    // The field comes first because the variants belong to it, and the scenario before the
    // entries, whose tests and limits read its row. Moving a pick would also shift the random
    // draws of the others.
    PickField();
    if (setup != nullptr) setup->byte37 = static_cast<std::uint8_t>(field);
    PickScenario();
    if (setup != nullptr) setup->stageId = static_cast<std::uint16_t>(scenario);
    PickVariant();
    if (setup != nullptr) setup->value8 = static_cast<std::uint16_t>(variant);
    BuildEntryList();
    if (setup != nullptr) {
        for (std::uint32_t i = 0; i < kMaxEntries; ++i) setup->entries[i] = static_cast<std::uint16_t>(entries[i]);
        setup->entryCount = static_cast<std::uint8_t>(entryCount);
    }
    if (setup != nullptr && setup->gameMode == kEntriesMode) {
        ResolvePlaceholders();
        // The order must match the defaults above: B corresponds to values 3 to 5 in row 0, A to
        // values 0 to 2 in row 1.
        const std::uint16_t* sources[] = {sideRowsB, sideRowsA, sideRowsC, sideRowsD};
        for (std::uint32_t a = 0; a < 4; ++a)
            for (std::uint32_t s = 0; s < kSides; ++s)
                if (sources[a][s] != kSetupNoOfficerRow) setup->sideRows[a][s] = sources[a][s];
    }
    return 1;
}

void CBattleSetupBuilder::PickField() {
    if (GiOverrideRecord.forcedField != kOverrideUnset) {
        field = GiOverrideRecord.forcedField;
        return;
    }
    const std::uint32_t previous = request.words[CGameSessionParam::kRequestPreviousField];
    std::uint32_t candidates[kFieldRows];
    std::uint32_t k = 0;
    // Leaves out the previous field so that it does not come twice in a row, unless no other
    // enabled field exists; then it is used again.
    for (std::uint32_t f = 0; f < kFieldRows; ++f) {
        const std::uint8_t* row = FieldData(f);
        if (row != nullptr && row[FieldRow::kEnabled] != 0 && row[FieldRow::kEnabledToo] != 0 && f != previous)
            candidates[k++] = f;
    }
    field = k == 0 ? previous : candidates[DrawIndex(k)];
}

// Answers -1 when the blocks are used up, 0 when a block was taken but no file could be loaded for
// it, else the reader's result. On 0 the empty block stays counted, which keeps block and entry
// numbers in step.
int CBattleSetupBuilder::LoadBlock(std::uint32_t number, bool entry) {
    if (blockCount >= kRecordBlocks) return -1;
    StageRecordBlock& block = recordBlocks[blockCount++];
    std::fill(std::begin(block.counts), std::end(block.counts), 0u);
    zuno::IMemoryAllocator* pool = GetPool(kWorkPool);
    if (pool == nullptr) return 0;
    std::uint32_t bytes = 0;
    std::uint8_t* file = nullptr;
    if (entry) {
        const std::uint32_t* bases = kSubMissionFileLanguageBases;
        file = static_cast<std::uint8_t*>(
            LoadFileById(bases[GetLanguageIndex()] + number, pool, &bytes));
    } else {
        file = LoadScenarioMissionData(pool, number, &bytes);
    }
    if (file == nullptr) return 0;
    const int read = ReadMissionRecordBlock(block, file, bytes);
    pool->Free(file);
    return read;
}

void CBattleSetupBuilder::PickScenario() {
    const SGiOverrideRecord& gi = GiOverrideRecord;
    const SGiOverrideLists& lists = GiOverrideLists;
    if (gi.forcedScenario != kOverrideUnset) {
        scenario = gi.forcedScenario;
    } else {
        const std::uint32_t* words = request.words;
        const std::uint32_t previous = words[CGameSessionParam::kRequestPreviousScenario];
        const std::uint32_t leader = words[CGameSessionParam::kRequestLeader];
        bool filtered = true;
        std::uint32_t filter = 0;
        // Stage 60 takes its filter from the request even if the GI record has one; other stages
        // filter only when the GI record asks for it.
        if (words[CGameSessionParam::kRequestStage] == kFilterStage) {
            filter = words[CGameSessionParam::kRequestScenarioFilter];
        } else if (gi.scenarioFilter != kOverrideUnset) {
            filter = gi.scenarioFilter;
        } else {
            filtered = false;
        }
        // Forced characters per side, with and without a leader flag.
        std::uint32_t forcedLeaders[kSides] = {};
        std::uint32_t forcedOthers[kSides] = {};
        for (std::uint32_t i = 0; i < std::min(lists.forcedCount, SGiOverrideLists::kListCapacity); ++i) {
            const SGiForcedCharacter& forced = lists.forcedCharacters[i];
            if (forced.side >= kSides) continue;
            ++(forced.leader != 0 ? forcedLeaders : forcedOthers)[forced.side];
        }
        // Sides are not told apart here: a character claimed for one side rules the whole scenario
        // out.
        auto excluded = [&](std::uint32_t c) {
            if (IsOrPartnerOf(c, leader) || IsGiForced(c) || IsGiExcluded(c)) return true;
            for (std::uint32_t s = 0; s < kSides; ++s) {
                if (GiRowsAllow(s, c)) return true;
                if (ExclusionAllows(words[CGameSessionParam::kRequestExclusionRows + s], c)) return true;
                if (IsOrPartnerOf(c, words[CGameSessionParam::kRequestSideCharacters + s])) return true;
            }
            return false;
        };
        std::uint32_t candidates[kSetupNoRow];
        std::uint32_t k = 0;
        for (std::uint32_t s = 0; s < kSetupNoRow; ++s) {
            const std::uint8_t* row = ScenarioData(s);
            if (row == nullptr || s == previous || row[ScenarioRow::kEnabled] == 0 ||
                row[ScenarioRow::kRepeatable] == 0)
                continue;
            if (filtered && !HasKind(row, ScenarioRow::kFilters, ScenarioRow::kFilterCount, filter)) continue;
            bool pass = true;
            for (std::uint32_t i = 0; pass && i < ScenarioRow::kOwnCharacterCount; ++i) {
                const std::uint32_t c = U32(row, ScenarioRow::kCharacters + 4 * i);
                if (IsCharacter(c) && excluded(c)) pass = false;
            }
            for (std::uint32_t side = 0; pass && side < kSides; ++side) {
                // Leaders and others are measured separately, not added up. With 1 forced leader
                // and 2 others a capacity of 2 is enough. If the side flag is set as well, 3 would
                // be too much, so the capacity must then be exactly 2.
                const std::uint32_t capacity = row[ScenarioRow::kSideCapacities + side];
                if (capacity < forcedLeaders[side] || capacity < forcedOthers[side]) pass = false;
                if (lists.sideFlags[side] != 0 && forcedOthers[side] != 0 && capacity > forcedOthers[side])
                    pass = false;
            }
            if (pass) candidates[k++] = s;
        }
        // Falls back from a drawn candidate to the previous scenario if it may repeat, and then to
        // the first last-resort row. If that fails too, scenario stays kSetupNoRow and no block is
        // loaded.
        if (k != 0) {
            scenario = candidates[DrawIndex(k)];
        } else if (const std::uint8_t* row = ScenarioData(previous); row != nullptr && row[ScenarioRow::kRepeatable] != 0) {
            scenario = previous;
        } else {
            scenario = kSetupNoRow;
            for (std::uint32_t s = 0; s < kSetupNoRow && scenario == kSetupNoRow; ++s)
                if (ScenarioData(s) != nullptr && ScenarioData(s)[ScenarioRow::kLastResort] != 0) scenario = s;
        }
    }
    // Must be the first LoadBlock call: ResolvePlaceholders takes block 0 as the scenario's and
    // block n + 1 as that of entry n.
    if (scenario < kSetupNoRow) LoadBlock(scenario, false);
}

void CBattleSetupBuilder::PickVariant() {
    if (GiOverrideRecord.forcedVariant != kOverrideUnset) {
        variant = GiOverrideRecord.forcedVariant;
        return;
    }
    std::uint32_t options[FieldRow::kVariantCount];
    std::uint32_t k = 0;
    // Empty options are squeezed out before the draw: with 3, empty and 7 the draw is between 3
    // and 7. A field without options gets variant 0.
    if (const std::uint8_t* row = FieldData(field)) {
        for (std::uint32_t i = 0; i < FieldRow::kVariantCount; ++i) {
            const std::uint16_t option = U16(row, FieldRow::kVariants + 2 * i);
            if (option != kNoOption) options[k++] = option;
        }
    }
    variant = k == 0 ? 0 : options[DrawIndex(k)];
}

bool CBattleSetupBuilder::AppendEntry(std::uint32_t entry) {
    const std::uint8_t* row = EntryData(entry);
    // LoadBlock stands last because it uses up a block. An unreadable file, result 0, still lets
    // the entry in. The entry tests are left to the caller.
    if (entryCount >= kMaxEntries || row == nullptr || LoadBlock(U32(row, EntryTableRow::kId), true) < 0) return false;
    entries[entryCount++] = entry;
    return true;
}

void CBattleSetupBuilder::BuildEntryList() {
    if (GameMode() != kEntriesMode) return;
    // Forced entries go in first and untested, so the tests below see them as listed.
    for (const std::uint16_t forced : GiOverrideRecord.forcedEntries)
        if (forced != kOverrideUnset) AppendEntry(forced);

    const std::uint8_t* scenarioRow = ScenarioData(scenario);
    const std::uint32_t minimum = scenarioRow != nullptr ? scenarioRow[ScenarioRow::kMinEntries] : 0;
    const std::uint32_t maximum = scenarioRow != nullptr ? scenarioRow[ScenarioRow::kMaxEntries] : 0;
    std::uint32_t candidates[kSetupNoRow];
    std::uint32_t k = 0;
    if (GiOverrideRecord.skipRandomEntries == 0) {
        const CEntryTests tests(*this);
        for (std::uint32_t e = 0; e < kSetupNoRow; ++e) {
            const std::uint8_t* row = EntryData(e);
            if (row == nullptr || !CEntryTests::Unlocked(row) || row[EntryTableRow::kEnabled] == 0 ||
                row[EntryTableRow::kStandIn] == 1 || row[EntryTableRow::kDrawable] == 0)
                continue;
            const std::uint16_t required = U16(row, EntryTableRow::kRequiredField);
            if (required != kNoOption && required != field) continue;
            bool pass = true;
            // Both required characters must fit the request's leader, alone or as partner; an
            // unset one asks for nothing.
            for (std::uint32_t i = 0; pass && i < 2; ++i) {
                const std::uint32_t c = U32(row, EntryTableRow::kRequiredCharacters + 4 * i);
                if (IsCharacter(c) && !IsOrPartnerOf(c, request.words[CGameSessionParam::kRequestLeader])) pass = false;
            }
            if (pass && tests.Slots(row) && tests.Kinds(row, true) && tests.Weight(e)) candidates[k++] = e;
        }
        // Shuffles the candidates, so that the walks below meet them in random order. With a
        // single candidate no draw is made.
        for (std::uint32_t n = 0; n < k; ++n) std::swap(candidates[n], candidates[DrawIndex(k)]);
    }

    auto requiresField = [](std::uint32_t e) { return U16(EntryData(e), EntryTableRow::kRequiredField) != kNoOption; };
    auto standsAlone = [](std::uint32_t e) {
        return HasKind(EntryData(e), EntryTableRow::kKinds, EntryTableRow::kKindCount, kKindStandAlone);
    };
    // Entries tied to a field and stand-alone ones are passed over here and get a walk of their
    // own below, with at most one of each added.
    for (std::uint32_t n = 0; n < k && entryCount < std::min(maximum, kMaxEntries); ++n) {
        const std::uint32_t e = candidates[n];
        if (requiresField(e) || standsAlone(e)) continue;
        const std::uint8_t* row = EntryData(e);
        // Remembering the count lets a rejected candidate give its block back: the end of the loop
        // restores it, and the next LoadBlock starts that block afresh.
        const std::uint32_t block = blockCount;
        const int loaded = LoadBlock(U32(row, EntryTableRow::kId), true);
        if (loaded < 0) break;
        const CEntryTests tests(*this);
        const bool assigned = loaded == 0 || AssignEntryCharacters(block, e) != 0;
        // The tests run again because the list may have grown since the candidates were gathered.
        // The scenario's kinds were checked then and cannot have changed.
        if (assigned && tests.Slots(row) && tests.Kinds(row, false) && tests.SideCapacity(row) && tests.Weight(e)) {
            entries[entryCount++] = e;
        } else {
            blockCount = block;
        }
    }
    // This entry may go beyond the scenario's maximum; only the limits in AppendEntry hold it
    // back.
    for (std::uint32_t n = 0; n < k; ++n) {
        if (!requiresField(candidates[n])) continue;
        AppendEntry(candidates[n]);
        break;
    }
    // A stand-alone entry is added only to a list that has reached its minimum already, so it does
    // not count towards filling it. Its weight is tested anew against the longer list.
    if (entryCount >= minimum) {
        const CEntryTests tests(*this);
        for (std::uint32_t n = 0; n < k; ++n) {
            if (!standsAlone(candidates[n]) || !tests.Weight(candidates[n])) continue;
            AppendEntry(candidates[n]);
            break;
        }
    }
    for (std::uint32_t walk = 0; walk <= minimum && entryCount < minimum; ++walk) {
        for (std::uint32_t e = 0; e < kSetupNoRow && entryCount < minimum; ++e) {
            const std::uint8_t* row = EntryData(e);
            if (row != nullptr && row[EntryTableRow::kEnabled] == 1 && row[EntryTableRow::kStandIn] == 1 &&
                !AppendEntry(e))
                return;
        }
    }
}

// Looks at the loaded records, not the tables, so its answer changes as placeholders are filled
// in. Special officers and sub keys below 2 do not count.
int CBattleSetupBuilder::UsesCharacterEntry(std::uint32_t character) const {
    for (std::uint32_t b = 0; b < blockCount; ++b) {
        const StageRecordBlock& block = recordBlocks[b];
        for (std::uint32_t i = 0; i < block.counts[0]; ++i) {
            const std::uint8_t* record = block.GetRecord(0, i);
            const std::uint16_t id = U16(record, Officer::kCharacter);
            if (!IsSpecialOfficer(id) && U16(record, SMissionRecordListLayout::kSubKey) >= 2 &&
                OfficerCharacter(id) == character)
                return 1;
        }
    }
    return 0;
}

int CBattleSetupBuilder::HasSpecialOfficer(std::uint32_t side) const {
    for (std::uint32_t b = 0; b < blockCount; ++b) {
        const StageRecordBlock& block = recordBlocks[b];
        for (std::uint32_t i = 0; i < block.counts[0]; ++i) {
            const std::uint8_t* record = block.GetRecord(0, i);
            if (U16(record, Officer::kCharacter) == kSideSpecialOfficer && RecordSide(record) == side) return 1;
        }
    }
    return 0;
}

std::uint32_t CBattleSetupBuilder::PickReplacementEntry() {
    std::uint32_t pick = kSetupNoRow;
    for (std::uint32_t e = 0; e < kSetupNoRow; ++e) {
        const std::uint8_t* row = EntryData(e);
        if (row == nullptr || row[EntryTableRow::kEnabled] != 1 || row[EntryTableRow::kStandIn] != 1) continue;
        if (pick == kSetupNoRow || DrawPercentBelow(kProbePercent)) pick = e;
    }
    return pick;
}

namespace {

using GroupTables = CharacterSet[kSides][kGroups];

// A snapshot: characters assigned afterwards are not in it, so the passes take them out of their
// tables themselves.
CharacterSet CharactersInUse(const CBattleSetupBuilder& builder) {
    CharacterSet inUse;
    for (std::uint32_t c = 0; c < kSetupCharacters; ++c)
        if (builder.UsesCharacterEntry(c) != 0) inUse.set(c);
    return inUse;
}

// Works on a flat run of tables: a count of 2 reaches groups 0 and 1 of a side, and kSides *
// kGroups from the first table reaches all sides.
void RemoveEverywhere(CharacterSet* tables, std::uint32_t count, std::uint32_t c) {
    for (std::uint32_t i = 0; i < count; ++i) RemoveWithPartner(tables[i], c);
}

bool AnyPlaceholder(const CBattleSetupBuilder& builder) {
    for (std::uint32_t b = 0; b < builder.blockCount; ++b)
        if (BlockHasPlaceholder(builder.recordBlocks[b])) return true;
    return false;
}

}  // namespace

// Fills one block's placeholders under the entry's own exclusion rows. The result is 1 also when
// there is nothing to do or the entry names no row; 0 means too few characters, with the block
// unchanged.
int CBattleSetupBuilder::AssignEntryCharacters(std::uint32_t b, std::uint32_t entry) {
    if (b >= blockCount || !BlockHasPlaceholder(recordBlocks[b])) return 1;
    StageRecordBlock& block = recordBlocks[b];
    const std::uint8_t* row = EntryData(entry);
    std::uint32_t own[kSides];
    bool anyRow = false;
    for (std::uint32_t s = 0; s < kSides; ++s) {
        own[s] = row != nullptr ? U32(row, EntryTableRow::kExclusionRows + 4 * s) : kExclusionRows;
        anyRow = anyRow || own[s] < kExclusionRows;
    }
    if (!anyRow) return 1;

    const CharacterSet inUse = CharactersInUse(*this);
    const bool extra = IsExtraCharacterAllowed() != 0;
    GroupTables tables;
    for (std::uint32_t s = 0; s < kSides; ++s) {
        CharacterSet(&groups)[kGroups] = tables[s];
        FillGroups(groups);
        for (std::uint32_t c = 0; c < kSetupCharacters; ++c) {
            // These characters are barred from every group, while those in use or outside the
            // entry's row, tested further down, are barred from groups 0 and 1 only.
            if ((c == kExtraCharacter && !extra) || IsGiExcluded(c) || IsGiForced(c) ||
                firstOfficerRow[c] == kSetupNoOfficerRow) {
                RemoveEverywhere(groups, kGroups, c);
                continue;
            }
            if (inUse.test(c) || (c < Exclusion::kColumnCount && own[s] < kExclusionRows && !ExclusionAllows(own[s], c)))
                RemoveEverywhere(groups, 2, c);
        }
        RemoveWithPartner(groups[0], request.words[CGameSessionParam::kRequestLeader]);
    }
    std::uint32_t needed[kSides][2] = {};
    for (std::uint32_t i = 0; i < block.counts[0]; ++i) {
        const SPlaceholder p = ReadPlaceholder(block.GetRecord(0, i));
        if (!p.present) continue;
        if (p.category <= 1) ++needed[p.side][0];
        if (p.category == kLastCategory) ++needed[p.side][1];
    }
    // Checked before the first write, so a block that fails keeps its placeholders for
    // ResolvePlaceholders.
    for (std::uint32_t s = 0; s < kSides; ++s)
        if (tables[s][0].count() < needed[s][0] || tables[s][1].count() < needed[s][1]) return 0;
    for (std::uint32_t i = 0; i < block.counts[0]; ++i) {
        const SPlaceholder p = ReadPlaceholder(block.GetRecord(0, i));
        if (!p.present || p.category > kLastCategory) continue;
        if (p.leader) leaderFlags[p.side] = 1;
        const std::uint32_t c = ProbePick(tables[p.side][p.leader ? 0 : GroupOfCategory(p.category)], kProbePercent);
        // The partner leaves the tables with each pick, so a table may run dry sooner than its
        // count suggests; the placeholder then stays for a later pass.
        if (!IsCharacter(c)) continue;
        WriteOfficer(block, i, firstOfficerRow[c]);
        RemoveEverywhere(&tables[0][0], kSides * kGroups, c);
    }
    return 1;
}

// Runs from the most specific rule to the most general. Each step handles only what is still a
// placeholder, so an earlier write is not undone, and the order decides which rule wins a slot.
void CBattleSetupBuilder::ResolvePlaceholders() {
    const std::uint32_t* words = request.words;
    const std::uint32_t leader = words[CGameSessionParam::kRequestLeader];
    // Searched anew for each character, because the write before may have filled the block's last
    // placeholder.
    auto firstBlockWithPlaceholder = [&]() -> StageRecordBlock* {
        for (std::uint32_t b = 0; b < blockCount; ++b)
            if (BlockHasPlaceholder(recordBlocks[b])) return &recordBlocks[b];
        return nullptr;
    };

    // 1. The GI lists' forced characters.
    const SGiOverrideLists& lists = GiOverrideLists;
    for (std::uint32_t f = 0; f < std::min(lists.forcedCount, SGiOverrideLists::kListCapacity); ++f) {
        const SGiForcedCharacter& forced = lists.forcedCharacters[f];
        StageRecordBlock* block = firstBlockWithPlaceholder();
        if (block == nullptr) break;
        if (forced.side >= kSides || !IsCharacter(forced.character)) continue;
        for (std::uint32_t i = 0; i < block->counts[0]; ++i) {
            const SPlaceholder p = ReadPlaceholder(block->GetRecord(0, i));
            if (!p.present || p.side != forced.side) continue;
            if (forced.leader != 0) {
                if (!p.leader) continue;
                leaderFlags[p.side] = 1;
            } else if (p.leader || p.category == Category(forced.character)) {
                continue;
            }
            WriteOfficer(*block, i, earlyOfficerRow[forced.character]);
            break;
        }
    }
    // 2. The request's side characters take their side's leader slot.
    for (std::uint32_t s = 0; s < kSides; ++s) {
        const std::uint32_t c = words[CGameSessionParam::kRequestSideCharacters + s];
        // Side 0 needs no slot for a character who is the request's leader already or the leader's
        // partner.
        if (!IsCharacter(c) || (s == 0 && IsOrPartnerOf(c, leader))) continue;
        StageRecordBlock* block = firstBlockWithPlaceholder();
        if (block == nullptr) break;
        bool given = false;
        for (std::uint32_t i = 0; i < block->counts[0]; ++i) {
            const SPlaceholder p = ReadPlaceholder(block->GetRecord(0, i));
            if (!p.present || !p.leader || p.side != s) continue;
            // The flag is set for each leader placeholder, but only the first takes the character;
            // the others stay for the later steps.
            leaderFlags[s] = 1;
            if (!given && earlyOfficerRow[c] != kSetupNoOfficerRow) {
                WriteOfficer(*block, i, earlyOfficerRow[c]);
                given = true;
            }
        }
    }
    // 3. Each entry's block from the entry's own rows, or a stand-in entry in the list.
    for (std::uint32_t b = 1; b < blockCount; ++b) {
        // Block 0 is the scenario's, so entry numbers run one behind. A block beyond the list gets
        // kSetupNoRow, for which AssignEntryCharacters does nothing and answers 1.
        const std::uint32_t entry = b - 1 < entryCount ? entries[b - 1] : kSetupNoRow;
        if (AssignEntryCharacters(b, entry) != 0) continue;
        const std::uint32_t replacement = PickReplacementEntry();
        if (replacement == kSetupNoRow) continue;
        // Changes only the numbers in the list, for each place that holds this entry. The loaded
        // records stay as they are and their placeholders go on to the global pass.
        std::replace(entries, entries + entryCount, entry, replacement);
    }

    const bool extra = IsExtraCharacterAllowed() != 0;
    // 4. The global pass.
    if (AnyPlaceholder(*this)) {
        const CharacterSet inUse = CharactersInUse(*this);
        GroupTables tables;
        const std::uint32_t row0 = words[CGameSessionParam::kRequestExclusionRows];
        for (std::uint32_t s = 0; s < kSides; ++s) {
            CharacterSet(&groups)[kGroups] = tables[s];
            FillGroups(groups);
            const std::uint32_t own = words[CGameSessionParam::kRequestExclusionRows + s];
            // A row that exists but is inactive turns off the GI and side 0 tests for this side.
            // Sides 1 and 2 are also affected by side 0's row when it differs from their own.
            const bool skip = (own < kExclusionRows && !ExclusionActive(own)) ||
                              (s > 0 && row0 != own && row0 < kExclusionRows && !ExclusionActive(row0));
            for (std::uint32_t c = 0; c < kSetupCharacters; ++c) {
                if ((c == kExtraCharacter && !extra) || IsRequestCharacter(request, c) || IsGiExcluded(c)) {
                    RemoveEverywhere(groups, kGroups, c);
                    continue;
                }
                bool remove = inUse.test(c);
                bool keep = false;
                if (c < Exclusion::kColumnCount) {
                    if (ExclusionActive(own) && !ExclusionAllows(own, c)) remove = true;
                    keep = skip;
                    for (std::uint32_t row = 0; !keep && row < kExclusionRows; ++row) {
                        if (GiSelects(s, row) && ExclusionActive(row) && !ExclusionAllows(row, c)) remove = true;
                        // A character that a GI row allows for side 0 alone is reserved for it and
                        // taken from the other sides; the request's side 0 row works the same way
                        // below.
                        if (s > 0 && GiSelects(0, row) && !GiSelects(s, row) && ExclusionAllows(row, c)) remove = true;
                    }
                    if (!keep && s > 0 && row0 != own && ExclusionAllows(row0, c)) remove = true;
                }
                if (remove) RemoveEverywhere(groups, 2, c);
                if (!keep && firstOfficerRow[c] == kSetupNoOfficerRow) RemoveEverywhere(groups, kGroups, c);
            }
            RemoveWithPartner(groups[0], leader);
        }
        for (std::uint32_t b = 0; b < blockCount; ++b) {
            StageRecordBlock& block = recordBlocks[b];
            for (std::uint32_t i = 0; i < block.counts[0]; ++i) {
                const SPlaceholder p = ReadPlaceholder(block.GetRecord(0, i));
                if (!p.present || p.category > kLastCategory) continue;
                std::uint32_t c = kNone;
                if (p.leader) {
                    leaderFlags[p.side] = 1;
                    // Tiers are tried from 0 upwards and the first with a held character gives the
                    // leader, because ProbePick returns one even when no draw accepts. Characters
                    // of tier 10 or more are not reached here.
                    for (std::uint32_t tier = 0; tier < kLeaderTiers && !IsCharacter(c); ++tier)
                        c = ProbePick(tables[p.side][0], kTierPercent, tier);
                } else {
                    c = ProbePick(tables[p.side][GroupOfCategory(p.category)], kProbePercent);
                }
                if (!IsCharacter(c)) continue;
                WriteOfficer(block, i, firstOfficerRow[c]);
                RemoveEverywhere(&tables[0][0], kSides * kGroups, c);
            }
        }
    }
    // 5. The fallback pass: categories 0 and 1 in the first table, 5 in the second.
    if (AnyPlaceholder(*this)) {
        // Taken again because the global pass has filled slots since. The exclusion rows and the
        // request's character list no longer apply here, which widens the choice.
        const CharacterSet inUse = CharactersInUse(*this);
        CharacterSet tables[kSides][2];
        for (std::uint32_t s = 0; s < kSides; ++s) {
            for (std::uint32_t c = 0; c < kSetupCharacters; ++c) {
                const std::uint32_t category = Category(c);
                if (category <= 1 || category > kLastCategory) tables[s][0].set(c);
                if (category >= kLastCategory) tables[s][1].set(c);
            }
            for (std::uint32_t c = 0; c < kSetupCharacters; ++c)
                if ((c == kExtraCharacter && !extra) || inUse.test(c) || IsGiExcluded(c) ||
                    firstOfficerRow[c] == kSetupNoOfficerRow)
                    RemoveEverywhere(tables[s], 2, c);
            RemoveWithPartner(tables[s][0], leader);
        }
        for (std::uint32_t b = 0; b < blockCount; ++b) {
            StageRecordBlock& block = recordBlocks[b];
            for (std::uint32_t i = 0; i < block.counts[0]; ++i) {
                const SPlaceholder p = ReadPlaceholder(block.GetRecord(0, i));
                // Categories 2 to 4 have no table in this pass and wait for the generic
                // characters.
                if (!p.present || (p.category > 1 && p.category != kLastCategory)) continue;
                if (p.leader) leaderFlags[p.side] = 1;
                const std::uint32_t c = ProbePick(tables[p.side][p.category <= 1 ? 0 : 1], kProbePercent);
                if (!IsCharacter(c)) continue;
                WriteOfficer(block, i, firstOfficerRow[c]);
                RemoveEverywhere(&tables[0][0], kSides * 2, c);
            }
        }
    }
    // 6. What is left takes a generic character.
    for (std::uint32_t b = 0; b < blockCount; ++b) {
        StageRecordBlock& block = recordBlocks[b];
        for (std::uint32_t i = 0; i < block.counts[0]; ++i) {
            const SPlaceholder p = ReadPlaceholder(block.GetRecord(0, i));
            if (!p.present || p.category > kLastCategory) continue;
            const bool category34 = p.category == 3 || p.category == 4;
            if (!category34 && p.leader) leaderFlags[p.side] = 1;
            // No table is used here, so the same generic character may fill many slots.
            WriteOfficer(block, i, firstOfficerRow[category34 ? kGenericCategory34Character : kGenericCharacter]);
        }
    }
    ResolveSideRows();
}

void CBattleSetupBuilder::ResolveSideRows() {
    const CParamDatabase* db = Database();
    const std::uint32_t stage = request.words[CGameSessionParam::kRequestStage];
    const BattleRow* stageRow = db != nullptr && stage < kSetupNoRow ? &db->battleRows[stage] : nullptr;
    std::uint16_t defaultA[kSides];
    std::uint16_t defaultB[kSides];
    for (std::uint32_t s = 0; s < kSides; ++s) {
        // The same stage values that Build uses as defaults: 0 to 2 for A, 3 to 5 for B. They also
        // serve to keep one side's defaults away from the others.
        defaultA[s] = stageRow != nullptr ? static_cast<std::uint16_t>(stageRow->values[s]) : kSetupNoOfficerRow;
        defaultB[s] = stageRow != nullptr ? static_cast<std::uint16_t>(stageRow->values[3 + s]) : kSetupNoOfficerRow;
    }

    // 1. Each side's leader character.
    std::uint32_t leaders[kSides] = {kNone, kNone, kNone};
    std::uint32_t smallest[kSides] = {kNone, kNone, kNone};
    std::uint32_t lastAny = kNone;
    for (std::uint32_t b = 0; b < blockCount; ++b) {
        const StageRecordBlock& block = recordBlocks[b];
        for (std::uint32_t i = 0; i < block.counts[0]; ++i) {
            const std::uint8_t* record = block.GetRecord(0, i);
            const std::uint16_t id = U16(record, Officer::kCharacter);
            if (IsSpecialOfficer(id)) continue;
            const std::uint32_t side = RecordSide(record);
            const std::uint32_t c = OfficerCharacter(id);
            lastAny = c;
            // kNone is larger than a real character number, so the minimum skips officers without
            // a character.
            smallest[side] = std::min(smallest[side], c);
            if (leaderFlags[side] != 0 && U16(record, Officer::kSlot) == kLeaderSlot) leaders[side] = c;
        }
    }
    for (std::uint32_t s = 0; s < kSides; ++s) {
        // Without a marked leader the side takes its lowest character number, and a side that has
        // none takes the last character read on whatever side.
        if (!IsCharacter(leaders[s])) leaders[s] = smallest[s];
        if (!IsCharacter(leaders[s])) leaders[s] = lastAny;
    }

    // 2. Four role tables per side with a leader.
    CharacterSet roles[kSides][kRoles];
    for (std::uint32_t s = 0; s < kSides; ++s) {
        const std::uint32_t leader = leaders[s];
        if (!IsCharacter(leader)) continue;
        for (std::uint32_t c = 0; c < kSetupCharacters; ++c) {
            const std::uint32_t category = Category(c);
            // Roles 0 and 3 want category 2, roles 1 and 2 category 3 or 4; 0 and 1 go by the
            // leader's first group byte, 2 and 3 by the second. With leader bytes 4 and 7, a
            // category 2 character with bytes 7 and 9 enters role 3 only.
            bool in[kRoles] = {category == 2, category == 3 || category == 4, category == 3 || category == 4,
                               category == 2};
            const std::uint8_t group1 = CharacterByte(c, kGroupByte1);
            const std::uint8_t group2 = CharacterByte(c, kGroupByte2);
            const std::uint8_t leaderGroup1 = CharacterByte(leader, kGroupByte1);
            const std::uint8_t leaderGroup2 = CharacterByte(leader, kGroupByte2);
            if (leaderGroup1 != group1 && leaderGroup1 != group2) in[0] = in[1] = false;
            if (leaderGroup2 != group1 && leaderGroup2 != group2) in[2] = in[3] = false;
            for (std::uint32_t o = 0; o < kSides; ++o) {
                if (o == s) continue;
                // Another side's default character is held back from the preferred roles 0 and 1,
                // but may still come in through roles 2 and 3.
                if (OfficerCharacter(defaultB[o]) == c) in[0] = false;
                if (OfficerCharacter(defaultA[o]) == c) in[1] = false;
            }
            if (CharacterByte(c, kFlagByte1) != 0 || CharacterByte(c, kFlagByte2) != 0) in[1] = in[2] = false;
            if (firstOfficerRow[c] == kSetupNoOfficerRow) in[0] = in[1] = in[2] = in[3] = false;
            for (std::uint32_t r = 0; r < kRoles; ++r)
                if (in[r]) roles[s][r].set(c);
        }
    }

    // 3 and 4. The picks, sides 1, 2 and 0.
    auto lastRowOf = [&](std::uint32_t c) { return IsCharacter(c) ? lastOfficerRow[c] : kSetupNoOfficerRow; };
    // Sides 1 and 2 choose before side 0, which gets what they leave, because a taken role table
    // is emptied for the three sides together.
    for (const std::uint32_t s : {1u, 2u, 0u}) {
        if (!IsCharacter(leaders[s])) continue;
        bool accepted = false;
        const std::uint32_t pick0 = ProbePick(roles[s][0], kProbePercent, kNone, &accepted);
        // A pick that no draw accepted is still used for this side but leaves the table open to
        // the next.
        if (accepted)
            for (auto& side : roles) side[0].reset();
        const std::uint32_t start = DrawCharacter();
        std::uint32_t last3 = kNone;
        std::uint32_t first1 = kNone;
        std::uint32_t last2 = kNone;
        for (std::uint32_t n = 0; n < kSetupCharacters; ++n) {
            // One walk from a random start serves three roles: the first hit for role 1, the last
            // for roles 2 and 3. From start 10, with role 1 holding 5 and 20, first1 is 20, as 5
            // comes only after the wrap.
            const std::uint32_t c = (start + n) % kSetupCharacters;
            if (roles[s][3].test(c)) last3 = c;
            if (first1 == kNone && roles[s][1].test(c)) first1 = c;
            if (roles[s][2].test(c)) last2 = c;
        }
        if (first1 != kNone)
            for (auto& side : roles) side[1].reset();
        // The last flagged row is used here, unlike in the passes above. Role 3 backs up role 0
        // and role 2 backs up role 1; if both fail, the stage default follows.
        sideRowsB[s] = lastRowOf(pick0) != kSetupNoOfficerRow ? lastRowOf(pick0) : lastRowOf(last3);
        sideRowsA[s] = lastRowOf(first1) != kSetupNoOfficerRow ? lastRowOf(first1) : lastRowOf(last2);
    }
    for (std::uint32_t s = 0; s < kSides; ++s) {
        if (sideRowsB[s] == kSetupNoOfficerRow) sideRowsB[s] = defaultB[s];
        if (sideRowsA[s] == kSetupNoOfficerRow) sideRowsA[s] = defaultA[s];
    }

    // 5 and 6. Two further rows from the characters that share the unlock value of the A row's character.
    for (std::uint32_t s = 0; s < kSides; ++s) {
        const std::uint32_t base = OfficerCharacter(sideRowsA[s]);
        if (!IsCharacter(base)) continue;
        const std::uint32_t value = UnlockValue(base);
        // Counts down from the last character, so the highest matching number wins. Testing before
        // the decrement lets the unsigned counter stop after 0.
        for (std::uint32_t c = kSetupCharacters; c-- > 0;) {
            if (UnlockValue(c) != value || CharacterByte(c, kFlagByte2) == 0) continue;
            sideRowsC[s] = firstOfficerRow[c];
            break;
        }
        if (HasSpecialOfficer(s) == 0) {
            sideRowsD[s] = sideRowsA[s];
            continue;
        }
        std::uint32_t shared[5];
        std::uint32_t n = 0;
        // Only the five lowest matching characters take part in the draw; with one match no draw
        // is made, and with none D repeats A.
        for (std::uint32_t c = 0; c < kSetupCharacters && n < std::size(shared); ++c)
            if (UnlockValue(c) == value && CharacterByte(c, kFlagByte1) != 0) shared[n++] = c;
        sideRowsD[s] = n != 0 ? firstOfficerRow[shared[DrawIndex(n)]] : sideRowsA[s];
    }
}

CBattleSetupBuilder* CreateBattleSetupBuilder(const CGameSessionParam& param) {
    // One builder exists at a time: a second call answers null until ReleaseBattleSetupBuilder has
    // run.
    if (g_builder != nullptr) return nullptr;
    const CDlcRegistry* registry = GetDlcRegistry();
    bool openedReader = false;
    // Opens the content reader only if the scenario flag is set and none is open, and remembers
    // that, so a reader opened elsewhere is left open at the end.
    if (registry != nullptr && (registry->flags & kDlcFlagScenario) != 0 && GetContentReader() == nullptr) {
        if (CreateContentReader(GetPool(kReaderPool)) == 0) return nullptr;
        openedReader = true;
    }
    // Tables of an earlier setup go first, since the picks read them as globals and must see the
    // ones for this stage.
    ReleaseGiTables();
    CBattleSetupBuilder* builder = nullptr;
    if (LoadGiTables(static_cast<std::int32_t>(param.words[CGameSessionParam::kRequestStage])) != nullptr) {
        builder = CreateGameSingleton<CBattleSetupBuilder>(g_builder, GetPool(kWorkPool),
                                                          [&](CBattleSetupBuilder* made) { return made->Build(param) != 0; });
        // On success the GI tables stay loaded until ReleaseBattleSetupBuilder; a failed build
        // gives them back here.
        if (builder == nullptr) ReleaseGiTables();
    }
    if (openedReader) ReleaseContentReader();
    return builder;
}

void ReleaseBattleSetupBuilder() {
    ReleaseGameSingleton<CBattleSetupBuilder>(g_builder);
    ReleaseGiTables();
    if (IsStageSetupLoaded() != 0) ReleaseStageSetup();
}

CBattleSetupBuilder* GetBattleSetupBuilder() {
    return g_builder;
}
