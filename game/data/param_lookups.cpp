// The read-only lookups over the parameter tables. Every index taken from an argument or from table data
// is checked against its table before use.
#include "game/data/param_database.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>

#include "math/byte_reader.h"
#include "game/data/progress_record.h"

namespace {

// Answers questions about characters, entries, variants, stages, rewards and levels by following
// ids from one table row to the next. An entry row leads to a character row and, through its
// variant ids, to variant rows; a character row leads back to an entry through its base character.
// A failed lookup gives a neutral result such as 0, null, the key itself or a sentinel, and leaves
// out parameters as the caller set them. Results that depend on play state also read the progress
// record, which may be absent.
constexpr std::uint32_t kCharacterCount = 47;
constexpr std::uint32_t kEntryCount = 206;
constexpr std::uint32_t kVariantCount = 301;
constexpr std::uint32_t kListRowCount = 301;
constexpr std::uint32_t kListLength = 24;
constexpr std::uint32_t kConditionGroupCount = 30;
// Fewer than kEntryCount: an index that passes the entry check can still have no stage row, and
// FindKeyVariant scans only entries 0 to 73.
constexpr std::uint32_t kStageVariantRows = 74;
// The highest column index, not a count; GetStageValue clamps larger columns to it.
constexpr std::uint32_t kLastStageColumn = 22;
constexpr std::uint16_t kNone16 = 0xFFFF;
constexpr std::uint8_t kNone8 = 0xFF;
constexpr std::uint8_t kKeySlotRewardKind = 34;

// The flag word bit that picks the last entry row and variant of a key.
constexpr std::uint32_t kFlagLastVariant = 0x200;
// Play modes whose battle level is the arena's, or the stage's recommended level.
constexpr std::uint8_t kArenaPlayMode = 2;
// The array bytes88 begins at row offset 88, so row offset 94 is its element 6.
constexpr std::uint32_t kRecommendedLevelAt = 94 - 88;
// Unlock rows (12858/1): the value, and the shop reward row; shop rewards (12858/3): the kind.
constexpr std::uint32_t kUnlockValueAt = 0;
constexpr std::uint32_t kUnlockShopRewardAt = 6;
constexpr std::uint8_t kFreeShopKind = 1;
constexpr std::uint8_t kFirstScaledKind = 6;
constexpr std::uint8_t kLastScaledKind = 9;
constexpr double kScaledGrowth = 1.2;
// Below the int32 maximum of 2147483647, so GetScaledValue can cast the clamped double without
// overflow.
constexpr double kScaledLimit = 999999999.0;
constexpr double kScaledStep = 1000.0;

// Tests one bit of a 64-bit mask held as two words: bit 40 is bit 8 of the high word. Shifting a
// 32-bit word by 32 or more is undefined, hence the split and the early return.
bool HasBit(std::uint32_t low, std::uint32_t high, std::uint32_t bit) {
    if (bit >= 64) return false;
    return ((bit < 32 ? low >> bit : high >> (bit - 32)) & 1u) != 0;
}

// The variant row of a key's entry row (see GetCharacterVariantValue); null when none applies.
const VariantRow* FindKeyVariant(std::uint32_t key) {
    const CParamDatabase* db = GetParamDatabase();
    if (db == nullptr) return nullptr;
    const CProgressRecord* record = GetProgressRecord();
    // Without a progress record the first matching row and its first variant are used.
    const bool last = record != nullptr && (record->setup.storyWords[3] & kFlagLastVariant) != 0;
    const EntryRow* found = nullptr;
    for (std::uint32_t row = 0; row < kStageVariantRows; ++row) {
        if (db->entryRows[row].key != key) continue;
        found = &db->entryRows[row];
        // With the flag set the scan runs on, so that found ends at the last matching row.
        if (!last) break;
    }
    if (found == nullptr) return nullptr;
    // The count is table data; capping it keeps count - 1 inside variantIds.
    const std::uint32_t count = std::min<std::uint32_t>(found->variantCount, EntryRow::kMaxVariants);
    // With the flag set and a count of 3 this takes slot 2; a count of 0 falls back to slot 0.
    const std::uint16_t id = found->variantIds[last && count > 0 ? count - 1 : 0];
    return id < kVariantCount ? &db->variantRows[id] : nullptr;
}

// Compares every slot whatever the entry's variantCount says, and writes indexOut only on a match.
int FindVariant(const EntryRow& entry, std::uint16_t id, std::uint32_t* indexOut) {
    for (std::uint32_t slot = 0; slot < EntryRow::kMaxVariants; ++slot) {
        if (entry.variantIds[slot] != id) continue;
        *indexOut = slot;
        return 1;
    }
    return 0;
}

}  // namespace

// The relation runs one way: the base is looked up for character, not for a. Equal ids match even
// when they are out of range.
int CParamDatabase::IsCharacterOrBase(std::uint32_t a, std::uint32_t character) const {
    if (a == character) return 1;
    return character < kCharacterCount && a == characterRows[character].baseCharacter ? 1 : 0;
}

// Argument order matters: only entryB's character is resolved to its base, so entryA must be the
// base side of such a pair.
int CParamDatabase::ShareCharacter(std::uint32_t entryA, std::uint32_t entryB) const {
    if (entryA == entryB) return 1;
    if (entryA >= kEntryCount || entryB >= kEntryCount) return 0;
    const std::uint32_t a = entryRows[entryA].character;
    const std::uint32_t b = entryRows[entryB].character;
    if (a >= kCharacterCount || b >= kCharacterCount) return 0;
    return a == b || a == characterRows[b].baseCharacter ? 1 : 0;
}

const CharacterRow* CParamDatabase::GetCharacterRow(std::uint32_t entry) const {
    if (entry >= kEntryCount || entryRows[entry].character >= kCharacterCount) return nullptr;
    return &characterRows[entryRows[entry].character];
}

// The text rows run parallel to characterRows, so the same character id indexes both.
const CharacterTextRow* CParamDatabase::GetCharacterTextRow(std::uint32_t entry) const {
    if (entry >= kEntryCount || entryRows[entry].character >= kCharacterCount) return nullptr;
    return &characterTextRows[entryRows[entry].character];
}

// A slot counts as usable when its id names a variant row and neither value0 nor byte7 of that row
// holds the empty marker.
int CParamDatabase::IsEntrySlotUsable(std::uint32_t entry, std::uint32_t slot) const {
    if (entry >= kEntryCount || slot >= EntryRow::kMaxVariants) return 0;
    const std::uint16_t id = entryRows[entry].variantIds[slot];
    if (id == kNone16 || id >= kVariantCount) return 0;
    const VariantRow& variant = variantRows[id];
    return variant.value0 != kNone16 && variant.byte7 != kNone8 ? 1 : 0;
}

// Does not apply the empty-marker tests of IsEntrySlotUsable, so a slot that method rejects can
// still give a value here.
std::uint16_t CParamDatabase::GetEntrySlotValue(std::uint32_t entry, std::uint32_t slot) const {
    if (entry >= kEntryCount || slot >= EntryRow::kMaxVariants) return 0;
    const std::uint16_t id = entryRows[entry].variantIds[slot];
    return id < kVariantCount ? variantRows[id].value4 : std::uint16_t{0};
}

// The stage column holds a variant id. The entry's own slots are searched first, then those of its
// base character's entry, and entryOut tells the caller which of the two held it.
int CParamDatabase::FindEntryForStageSlot(std::uint32_t entryRow, std::uint32_t column,
                                          std::uint32_t* entryOut, std::uint32_t* indexOut) const {
    const std::uint32_t* stageColumn = GetStageValue(entryRow, column);
    // A non-null result also proves that entryRow is below 74, which is what allows entryRows to
    // be indexed with it below.
    if (stageColumn == nullptr) return 0;
    const auto id = static_cast<std::uint16_t>(*stageColumn);
    std::uint32_t index = 0;
    if (FindVariant(entryRows[entryRow], id, &index) != 0) {
        *entryOut = entryRow;
        *indexOut = index;
        return 1;
    }
    const std::uint32_t character = entryRows[entryRow].character;
    if (character >= kCharacterCount) return 0;
    const std::uint32_t base = characterRows[character].baseCharacter;
    if (base >= kCharacterCount) return 0;
    const std::uint32_t baseEntry = characterRows[base].entryRow;
    if (baseEntry >= kEntryCount || FindVariant(entryRows[baseEntry], id, &index) == 0) return 0;
    *entryOut = baseEntry;
    *indexOut = index;
    return 1;
}

// Bytes 5 and 6 of a growth key row each name a character; whichOut tells which of the two
// matched.
int CParamDatabase::FindGrowthRow(std::uint32_t character, std::uint32_t* rowOut,
                                  std::uint32_t* whichOut) const {
    // The keys are single bytes and 0xFF is not accepted as a character, so nothing from 255 up is
    // searched.
    if (character >= kNone8) return 0;
    for (std::uint32_t row = 0; row < growthKeyRows.size(); ++row) {
        for (std::uint32_t which = 0; which < 2; ++which) {
            if (growthKeyRows[row][5 + which] != character) continue;
            *rowOut = row;
            *whichOut = which;
            return 1;
        }
    }
    return 0;
}

// The result of the search is ignored on purpose of the default: an unknown character gets row 0,
// and the pointer is never null.
const GrowthRow* CParamDatabase::GetGrowthRow(std::uint32_t character) const {
    std::uint32_t row = 0;
    std::uint32_t which = 0;
    FindGrowthRow(character, &row, &which);
    return &growthRows[row];
}

const std::uint8_t* CParamDatabase::GetGrowthLimitRow(std::uint32_t character) const {
    std::uint32_t row = 0;
    std::uint32_t which = 0;
    FindGrowthRow(character, &row, &which);
    return growthLimitRows[row].data();
}

std::uint32_t CParamDatabase::FindRowOfEntry(std::uint32_t entry) const {
    if (entry >= kEntryCount) return kNoRow;
    const std::uint16_t key = entryRows[entry].key;
    for (std::uint32_t row = 0; row < kListRowCount; ++row) {
        const std::uint16_t rowKey = zuno::LoadU16(&file12854Table1[row][0]);
        // Empty rows are skipped, so an entry whose own key is 0xFFFF gets kNoRow.
        if (rowKey != kNone16 && rowKey == key) return row;
    }
    return kNoRow;
}

// The list ends at the first -1 or after 24 values; anything behind a -1 is not counted.
std::uint32_t CParamDatabase::CountListEntries(std::uint32_t row) const {
    if (row >= kListRowCount) return 0;
    std::uint32_t count = 0;
    while (count < kListLength && file12854Table2[row][count] != -1) ++count;
    return count;
}

// The character mask is the two words at bytes 4 and 8 of the row; characters from 64 up give 0
// through HasBit.
int CParamDatabase::HasCharacterBit(std::uint32_t row, std::uint32_t character) const {
    if (row >= kListRowCount) return 0;
    const std::uint8_t* record = file12854Table1[row].data();
    return HasBit(zuno::LoadU32(record + 4), zuno::LoadU32(record + 8), character) ? 1 : 0;
}

// Only bits 0 to 46 are tested, so the mask's higher bits have no effect.
int CParamDatabase::HasAllCharacterBits(std::uint32_t row) const {
    if (row >= kListRowCount) return 0;
    for (std::uint32_t character = 0; character < kCharacterCount; ++character) {
        if (HasCharacterBit(row, character) == 0) return 0;
    }
    return 1;
}

// Returns the lowest character set in the mask. A bad row and an empty mask both give 47, which
// callers must rule out before indexing with the result.
std::uint32_t CParamDatabase::FirstCharacterOfCollectionRow(std::uint32_t row) const {
    if (row >= std::size(collectionRows)) return kCharacterCount;
    const CollectionRow& collection = collectionRows[row];
    for (std::uint32_t character = 0; character < kCharacterCount; ++character) {
        if (HasBit(collection.characterMask[0], collection.characterMask[1], character)) return character;
    }
    return kCharacterCount;
}

// lastLevel is inclusive. Levels with skill bits 3, 3 and 5 give 0x28, since a repeated bit
// changes nothing.
std::uint64_t CParamDatabase::CollectRowMask(std::uint32_t lastLevel) const {
    std::uint64_t mask = 0;
    for (std::uint32_t level = 0; level <= lastLevel && level < std::size(levelRows); ++level) {
        const std::uint8_t bit = levelRows[level].skillBit;
        // A skill bit of 64 or more adds nothing; shifting by it would be undefined.
        if (bit < 64) mask |= std::uint64_t{1} << bit;
    }
    return mask;
}

// 0 is both the first group's index and the answer for an empty or unknown key.
std::uint32_t CParamDatabase::FindListIndex(std::uint32_t key) const {
    if (key == kNone16) return 0;
    for (std::uint32_t group = 0; group < kConditionGroupCount; ++group) {
        if (zuno::LoadU16(&conditionGroups[group][0]) == key) return group;
    }
    return 0;
}

// Returns nothing to show success, so callers must preset both outputs to recognise a miss. The
// first match in group order, then slot order, wins.
void CParamDatabase::FindKeySlot(std::uint32_t key, std::uint32_t* slotOut, std::uint32_t* groupOut) const {
    if (key >= kListRowCount || file12854Table1[key][13] != kKeySlotRewardKind) return;
    for (std::uint32_t group = 0; group < kConditionGroupCount; ++group) {
        for (std::uint32_t slot = 0; slot < 5; ++slot) {
            // Five slots of 6 bytes start at byte 58, so slot 2 is at byte 70. Each starts with a
            // direct key, followed by the row of a key list.
            const std::uint8_t* entry = &conditionGroups[group][58 + 6 * slot];
            bool match = zuno::LoadU16(entry) == key;
            const std::uint16_t listRow = zuno::LoadU16(entry + 2);
            if (!match && listRow != kNone16 && listRow < kListRowCount) {
                for (const std::int16_t value : file12854Table2[listRow]) {
                    // The whole list is compared, even past a -1: that becomes 0xFFFF here and
                    // cannot equal a key below 301.
                    if (static_cast<std::uint16_t>(value) == key) match = true;
                }
            }
            if (!match) continue;
            *slotOut = slot;
            *groupOut = group;
            return;
        }
    }
}

int CParamDatabase::HasAllFourFlags(std::uint32_t row) const {
    if (row >= std::size(file12850Table1)) return 0;
    // Higher flag bits are ignored: 0x1F passes, 0x07 does not.
    return (file12850Table1[row].flags & 0x0F) == 0x0F ? 1 : 0;
}

const std::uint32_t* CParamDatabase::GetStageValue(std::uint32_t entryRow, std::uint32_t column) const {
    if (entryRow >= kStageVariantRows) return nullptr;
    // A column of 30 reads column 22, while a bad row gives null.
    return &stageVariantRows[entryRow].columns[column < kLastStageColumn ? column : kLastStageColumn];
}

std::int32_t CParamDatabase::GetSubModeValue(std::uint32_t subMode) const {
    // The value spans two rows, so the last row cannot be asked for on its own.
    if (subMode >= std::size(file12859Table3) - 1) return kNoSubModeValue;
    // The low byte comes from this row and the high byte from the next: 0x34 and 0x12 give 0x1234.
    return file12859Table3[subMode][0] | file12859Table3[subMode + 1][0] << 8;
}

int CParamDatabase::BattleExtraHasKey(std::uint32_t battleRow, std::int32_t key, std::uint32_t group) const {
    if (battleRow >= kBattleRowCount || group > 3) return 0;
    const std::uint8_t* record = file12863Table2[battleRow].data();
    // Group 3 stands for all of groups 0 to 2.
    const std::uint32_t first = group == 3 ? 0 : group;
    const std::uint32_t last = group == 3 ? 2 : group;
    for (std::uint32_t g = first; g <= last; ++g) {
        for (std::uint32_t i = 0; i < 5; ++i) {
            // Three groups of five keys start at byte 56: group 1, key 2 is at byte 84. They end
            // at byte 116, where the allow rows read by BattleExtraAllows begin.
            if (zuno::LoadS32(record + 56 + 20 * g + 4 * i) == key) return 1;
        }
    }
    return 0;
}

std::int32_t CParamDatabase::GetBattleMusicCategory(std::uint32_t battleRow) const {
    constexpr std::int32_t kNoCategory = -1;
    if (battleRow >= std::size(file12863Table1)) return kNoCategory;
    return zuno::LoadS32(file12863Table1[battleRow].data());
}

int CParamDatabase::BattleExtraAllows(std::uint32_t battleRow, std::uint32_t entry,
                                      std::uint32_t group) const {
    if (battleRow >= kBattleRowCount || entry >= kStageVariantRows || group > 2) return 0;
    const std::int32_t allowRow = zuno::LoadS32(file12863Table2[battleRow].data() + 116 + 4 * group);
    // The row number is signed table data, so negative values must be refused before the cast to
    // an index.
    if (allowRow < 0 || allowRow >= static_cast<std::int32_t>(file12864Table2.size())) return 0;
    const auto& allowed = file12864Table2[static_cast<std::size_t>(allowRow)];
    // Element 0 switches the whole row on, which shifts the per-entry values up by one; only
    // exactly 1 allows an entry.
    return allowed[0] != 0 && allowed[1 + entry] == 1 ? 1 : 0;
}

std::int32_t CParamDatabase::GetRewardValue(std::uint32_t kind, std::uint32_t row, std::uint32_t index,
                                            std::uint32_t column) const {
    if (column >= 4) return 0;
    // Kind 2 uses index and ignores row; the other kinds use row and ignore index.
    if (kind == 2)
        return index < file12909Table1.size() ? zuno::LoadS32(&file12909Table1[index][20 + 4 * column]) : 0;
    // Kind 2 has returned already, so its 0 here only holds the place. Kind 3, column 1 reads byte
    // 36.
    static constexpr std::uint32_t kGroupOffsets[] = {0, 16, 0, 32};
    if (kind >= std::size(kGroupOffsets) || row >= file12910Table1.size()) return 0;
    return zuno::LoadS32(&file12910Table1[row][kGroupOffsets[kind] + 4 * column]);
}

std::uint32_t CParamDatabase::ApplyBonusPercent(std::uint32_t kind, std::uint32_t value) const {
    switch (kind) {
        case 0:
        case 3:
        case 17:
        case 20:
        case 36:
            // Multiplying before dividing keeps the percentage's fraction until the end, where it
            // is cut off: 33 at 150 percent gives 49.
            return value * static_cast<std::uint32_t>(file12849Table8[4]) / 100;
        case 6:
        case 22:
        case 37:
            return value * static_cast<std::uint32_t>(file12849Table8[1]) / 100;
        default:
            return value;
    }
}

const BattleLevelRow* CParamDatabase::GetCurrentLevelRow() const {
    // A level beyond the table uses the last row.
    return &battleLevelRows[std::min<std::size_t>(GetCurrentLevelIndex(), std::size(battleLevelRows) - 1)];
}

SItemEffect CParamDatabase::GetItemEffect(std::uint32_t kind, std::uint32_t entry) const {
    // Each row holds two effects, entry 0 and entry 1; anything else reports kNone.
    if (kind >= std::size(file12849Table1) || entry > 1) return {SItemEffect::kNone, 0, 0};
    const SFile12849Row1& row = file12849Table1[kind];
    return entry == 0 ? SItemEffect{row.bytes0[2], row.value4, row.value6}
                      : SItemEffect{row.byte8, row.value10, row.value12};
}

bool CParamDatabase::GetPropType(std::uint32_t kind, SPropType* out) const {
    if (kind >= std::size(file12849Table1)) return false;
    const SFile12849Row1& row = file12849Table1[kind];
    *out = {row.bytes0[0], row.bytes0[1], static_cast<std::int16_t>(row.value14)};
    return true;
}

std::uint16_t CParamDatabase::GetStatusDropWeight(std::uint32_t row, std::uint32_t offset) const {
    constexpr std::uint32_t kRowBytes = sizeof(file12849Table7[0]);
    // The offset counts bytes, so it must be even; offset 6 reads element 3.
    if (row >= std::size(file12849Table7) || offset % 2 != 0 || offset >= kRowBytes) return 0;
    return file12849Table7[row][offset / 2];
}

std::int32_t CParamDatabase::GetScaledValue(std::uint32_t row) const {
    return GetScaledValue(row, GetProgressRecord());
}

std::int32_t CParamDatabase::GetScaledValue(std::uint32_t row, const CProgressRecord* record) const {
    if (row >= unlockRows.size()) return 0;
    const std::int32_t value = zuno::LoadS32(&unlockRows[row][kUnlockValueAt]);
    const std::uint8_t shopRow = unlockRows[row][kUnlockShopRewardAt];
    // A reward row outside the table means no shop rule applies, and the plain value stands.
    if (shopRow >= shopRewards.size()) return value;
    const std::uint8_t kind = shopRewards[shopRow][0];
    if (kind == kFreeShopKind) return 0;
    if (kind < kFirstScaledKind || kind > kLastScaledKind) return value;
    // Without a record the level is 0 and the factor 1, but the rounding below still applies: 1500
    // becomes 1000.
    const std::uint32_t level = record != nullptr ? record->profile.FindKeyValue(row) : 0;
    // Rounded down to thousands first, so that a capped value keeps its last digits.
    const double scaled = std::floor(std::trunc(value * std::pow(kScaledGrowth, level)) / kScaledStep);
    // A value of 10000 at level 2 grows to about 14400 and comes out as 14000.
    return static_cast<std::int32_t>(std::clamp(scaled * kScaledStep, -kScaledLimit, kScaledLimit));
}

// A key without a variant row comes back unchanged, as it does when there is no database.
std::uint32_t GetCharacterVariantValue(std::uint32_t key) {
    const VariantRow* variant = FindKeyVariant(key);
    return variant != nullptr ? variant->value2 : key;
}

std::uint32_t GetCharacterDisplayId(std::uint32_t key) {
    const VariantRow* variant = FindKeyVariant(key);
    return variant != nullptr ? variant->value4 : key;
}

std::uint32_t GetCurrentLevelIndex() {
    const CParamDatabase* db = GetParamDatabase();
    const CProgressRecord* record = GetProgressRecord();
    if (db == nullptr || record == nullptr) return 0;
    const CBattleProgress& battle = record->battle;
    std::uint32_t level = 0;
    switch (battle.setup.playMode) {
        case 0:
        case 1:
            // A stage entry outside the table leaves the level at 0, which ends as index 0.
            if (battle.setup.stageEntry < std::size(db->battleRows))
                level = db->battleRows[battle.setup.stageEntry].bytes88[kRecommendedLevelAt];
            break;
        case kArenaPlayMode:
            level = battle.GetArenaLevel();
            break;
        default:
            break;
    }
    // Levels count from 1 and indices from 0. Level 0 must not be decremented, as the unsigned
    // result would wrap around.
    return level > 0 ? level - 1 : 0;
}
