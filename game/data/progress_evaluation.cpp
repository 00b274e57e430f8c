/*
 * Works out what a player has unlocked from the progress record and the parameter database, and
 * runs the shop that sells unlocks. The Evaluate functions read facts such as cleared stages,
 * story bits and points and raise content flags. The Count and Compute functions turn those flags
 * into totals and percentages, which in turn raise summary and completion unlocks. Order matters
 * for that reason: a flag raised by one evaluation helps another only if that one runs later, as
 * in BuyShopRow, which grants first and evaluates afterwards. The state is shared through the
 * CProgressRecord passed to the functions.
 */
#include "game/data/progress_evaluation.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>

#include "app/application.h"
#include "spine/game_system_manager.h"
#include "app/pad_state.h"
#include "math/byte_reader.h"
#include "game/data/collection_area.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"

namespace {

// Undefined value of a byte column; u16 columns use kNone16. In an unlock row it means that there
// is no such requirement, so the test is skipped and not failed.
constexpr std::uint8_t kNone8 = 255;
constexpr std::uint16_t kNone16 = 0xFFFF;
// Shares the stage's flag byte with the content bits, so it has to be tested by mask.
constexpr std::uint8_t kStageCleared = 0x20;
constexpr std::uint8_t kStageClearedHard = 0x40;
// Has the same value as kStageCleared but lives in the unlock-row flags; only the array tells the
// two apart.
constexpr std::uint8_t kSold = 0x20;
constexpr std::uint32_t kCharacterCount = CCharacterProgress::kCount;

// Record offsets the save format fixes for the flags read here.
static_assert(offsetof(CProgressRecord, contentFlags) + offsetof(SContentFlags, conditionGroups) == 88792);
static_assert(offsetof(CProgressRecord, contentFlags) + offsetof(SContentFlags, galleryColumn0) == 89944);
static_assert(offsetof(CProgressRecord, contentFlags) + offsetof(SContentFlags, table80) == 90072);
static_assert(offsetof(CProgressRecord, contentFlags) + offsetof(SContentFlags, galleryColumn1) == 90200);
static_assert(offsetof(CProgressRecord, contentFlags) + offsetof(SContentFlags, galleryColumn2) == 90328);
static_assert(offsetof(CProgressRecord, contentFlags) + offsetof(SContentFlags, galleryColumn3) == 90456);
static_assert(offsetof(CProgressRecord, contentFlags) + offsetof(SContentFlags, table81) == 90968);
static_assert(offsetof(CProgressRecord, contentFlags) + offsetof(SContentFlags, entryTable) == 91096);
static_assert(offsetof(CProgressRecord, contentFlags) + offsetof(SContentFlags, unlockRows) == 93576);
static_assert(offsetof(CProgressRecord, contentFlags) + offsetof(SContentFlags, playModes) == 94376);
static_assert(offsetof(CProgressRecord, contentFlags) + offsetof(SContentFlags, keyRewards) == 94392);
static_assert(offsetof(CProgressRecord, contentFlags) + offsetof(SContentFlags, summaries) == 95416);
static_assert(offsetof(CProgressRecord, contentFlags) + offsetof(SContentFlags, singleUnlocks) == 95424);
static_assert(offsetof(CProgressRecord, counters) + offsetof(SProgressCounters, pointsSpent) == 49340);

// Stage-entry table row (12862/2): two lists of stage rows, each with a story bit.
constexpr std::uint32_t kStageFirstList = 2;
// Counted in u16 values: nine from byte 2 fill 2..19, with the story byte next at 20. Thirteen
// from byte 22 fill 22..47, with theirs at 48.
constexpr std::uint32_t kStageFirstListLength = 9;
constexpr std::uint32_t kStageFirstStory = 20;
constexpr std::uint32_t kStageSecondList = 22;
constexpr std::uint32_t kStageSecondListLength = 13;
constexpr std::uint32_t kStageSecondStory = 48;
// Story bit b is bit 100 + b of the set-up area's eight words.
constexpr std::uint32_t kStoryBitBase = 100;

// Collection tables (12856/1 to 12856/5).
constexpr std::uint32_t kPairStages = 0;
constexpr std::uint32_t kTable81Stage = 0;
constexpr std::uint32_t kGalleryIndexes = 1;
constexpr std::uint32_t kGalleryColumns = 4;
constexpr std::uint32_t kTable80Enable = 0;
constexpr std::uint32_t kTable80Index = 1;
// The character (or key) an 80-row entry names.
constexpr std::uint32_t kTable80Names = 3;
constexpr std::uint32_t kKeyRewardEntryRow = 0;
// The low five bits of this byte say which of a key's reward flags are defined.
constexpr std::uint32_t kKeyRewardBits = 9;
constexpr std::uint32_t kKeyRewardFlagCount = 5;
// Table rows that name 21 also accept kUnlockAliasCharacter in the requirement tests.
constexpr std::int32_t kAliasedCharacter = 21;

// Unlock table row (12858/1).
constexpr std::uint32_t kUnlockEnable = 4;
constexpr std::uint32_t kUnlockDirectReward = 5;
constexpr std::uint32_t kUnlockShopReward = 6;
// A non-zero byte keeps the row out of EvaluateUnlocks.
constexpr std::uint32_t kUnlockShopSwitch = 15;
constexpr std::uint32_t kUnlockStage = 16;
constexpr std::uint32_t kUnlockStory = 18;
constexpr std::uint32_t kUnlockSpecialStages = 19;
constexpr std::uint32_t kUnlockCharacter = 20;
constexpr std::uint32_t kUnlockCollectionKey = 21;
constexpr std::uint32_t kUnlockGalleryKey = 22;
constexpr std::uint32_t kUnlockKeyEntry = 23;
// A non-zero byte adds demands on the rank and unlock flags of the key's owner.
constexpr std::uint32_t kUnlockKeySwitch = 24;
// Reward rows (12858/2, 12858/3): kind at 0, value at 4.
constexpr std::uint32_t kRewardKind = 0;
constexpr std::uint32_t kRewardValue = 4;
constexpr std::uint32_t kProfileFullValue = 100;
// One less than SProfileBlock::kSupportCount: only the first three support slots decide whether a
// support can be bought.
constexpr std::uint32_t kListedSupports = 3;
// Count bytes raised by shop rewards of kinds 3 and 4 (record offsets 158,504 and 158,503).
constexpr std::uint32_t kShopCountKind3 = 158504;
constexpr std::uint32_t kShopCountKind4 = 158503;
constexpr std::uint8_t kShopCountLimit = 99;
constexpr std::uint32_t kPointsSpentLimit = 1000000000;
// A rank up to and including this fails, so 10 is the lowest that passes.
constexpr std::uint32_t kSkillRankNeeded = 9;

// Growth key rows that grant their character's record byte 157,896 + k.
constexpr std::uint32_t kGrantedGrowthRows = 9;
constexpr std::uint32_t kFixedCostumeCharacters[] = {28, 23, 26};
constexpr std::uint32_t kOwnedByCounter = 37;
constexpr std::uint32_t kOwnedCounterIndex = 5;  // the key entry's counter at byte 12
constexpr std::uint32_t kModeUnlockCharacters[] = {9, 36};

// Flag word bits.
constexpr std::uint32_t kFlagCharacterPictures = 0x800;

// Achievements for the completion percentage.
constexpr std::uint32_t kAchievementQuarter = 13;
constexpr std::uint32_t kAchievementComplete = 14;
// Compared with >, so the achievement comes at 25 percent.
constexpr std::uint32_t kQuarterPercent = 24;

// Each character has a block of seven ids. Character 2 starts at 3203 + 14 = 3217, and the two ids
// used are the start + 5 and + 6, here 3222 and 3223.
constexpr std::uint32_t kPictureBase = 3203;
constexpr std::uint32_t kPictureStride = 7;
// Characters are 0..36; the value 37 itself asks for a random one.
constexpr std::uint32_t kPictureCharacters = 37;
constexpr std::uint32_t kPictureStageCleared = 3202;
constexpr std::uint32_t kPictureStage = 21;

constexpr std::uint32_t kLevelLabelText = 136;
constexpr std::uint32_t kLevelLabelCount = 4;

std::uint8_t* RecordByte(CProgressRecord& record, std::uint32_t offset) {
    return reinterpret_cast<std::uint8_t*>(&record) + offset;
}

// While this holds, MarkEntryObtained, ObtainUnlockRow and EvaluateCompletionUnlocks raise
// nothing.
bool IsFrozen(const CProgressRecord& record) {
    return (record.battle.progressFlags & kProgressFlagFrozenUnlocks) != 0;
}

// Stage numbers past the table count as not cleared, so callers need no range test for numbers
// read from a table.
bool IsStageCleared(const CProgressRecord& record, std::uint32_t stage) {
    return stage < kStageRowCount && (record.contentFlags.stageEntries[stage][0] & kStageCleared) != 0;
}

bool IsStageAvailable(const CProgressRecord& record, std::uint32_t stage) {
    return stage < kStageRowCount && IsContentAvailable(record.contentFlags.stageEntries[stage][0]);
}

bool IsStoryBitSet(const CProgressRecord& record, std::uint32_t bit) {
    // Bit 3 becomes index 103, which is bit 7 of word 3. Eight words hold 256 bits, so story bits
    // from 156 on read as not set.
    const std::uint32_t index = kStoryBitBase + bit;
    if (index >= std::size(record.setup.storyWords) * 32) return false;
    return ((record.setup.storyWords[index / 32] >> (index % 32)) & 1) != 0;
}

// The flag a gallery row's first defined index selects; null for a row without one. Flags is
// SContentFlags, const or not.
template <class Flags>
auto GalleryFlag(Flags& flags, const std::uint8_t* row) -> decltype(&flags.galleryColumn0[0]) {
    decltype(&flags.galleryColumn0[0]) columns[] = {flags.galleryColumn0, flags.galleryColumn1,
                                                    flags.galleryColumn2, flags.galleryColumn3};
    const std::size_t sizes[] = {std::size(flags.galleryColumn0), std::size(flags.galleryColumn1),
                                 std::size(flags.galleryColumn2), std::size(flags.galleryColumn3)};
    for (std::uint32_t column = 0; column < kGalleryColumns; ++column) {
        // The first column that is not 255 decides and the later ones are ignored: 255, 4, 2, 255
        // selects galleryColumn1[4]. An index past that column's flags gives null and does not
        // move on to the next column.
        const std::uint8_t index = row[kGalleryIndexes + column];
        if (index == kNone8) continue;
        return index < sizes[column] ? &columns[column][index] : nullptr;
    }
    return nullptr;
}

// The flag an 80-row table row's index byte selects.
template <class Flags>
auto Table80Flag(Flags& flags, const std::uint8_t* row) -> decltype(&flags.table80[0]) {
    // The flag goes by this byte and not by the row's position in the table.
    const std::uint8_t index = row[kTable80Index];
    return index < std::size(flags.table80) ? &flags.table80[index] : nullptr;
}

// Owned entries are taken only once.
void TakeOwned(CProgressRecord& record, std::uint32_t index) {
    // The evaluations offer the same entries on every run; either of the two low flag bits turns a
    // repeat away.
    if (index >= kCollectionOwnedCount || (record.collections.owned[index].flags & 0x03) != 0) return;
    record.collections.TakeOwnedEntry(index);
}

// The owned entry of the key of a character's entry row.
void TakeOwnedOfCharacter(CProgressRecord& record, const CParamDatabase& db, std::uint32_t character) {
    // Goes from the character to its entry row and from there to the key, which is the index of
    // the owned entry. A character whose entry row lies outside the table is skipped.
    if (character >= kCharacterCount) return;
    const std::uint32_t entryRow = db.characterRows[character].entryRow;
    if (entryRow < std::size(db.entryRows)) TakeOwned(record, db.entryRows[entryRow].key);
}

// Add raises counted on each call and available only for some, so available never exceeds counted.
struct SCategoryCount {
    std::uint32_t counted = 0;
    std::uint32_t available = 0;

    void Add(std::uint8_t flag) {
        ++counted;
        if (IsContentAvailable(flag)) ++available;
    }
};

// Counts the flags that the tables define, since undefined ones could never be obtained and would
// keep a category below 100 percent. Category 4 and unknown numbers give 0 of 0, which
// ComputePercent reports as 100.
SCategoryCount CountCategory(const CProgressRecord& record, const CParamDatabase& db,
                             std::uint32_t category) {
    const SContentFlags& flags = record.contentFlags;
    SCategoryCount count;
    switch (category) {
        case 0:
            for (std::uint32_t i = 0; i < std::size(db.file12856Table1); ++i) {
                count.Add(flags.pairs[i][0]);
                // The second flag of a pair counts only when its stage is defined, while the first
                // counts in each row.
                if (zuno::LoadU16(&db.file12856Table1[i][kPairStages + 2]) != kNone16)
                    count.Add(flags.pairs[i][1]);
            }
            break;
        case 1:
            for (std::uint32_t i = 0; i < std::size(db.file12856Table2); ++i) count.Add(flags.table81[i]);
            break;
        case 2:
            for (const auto& row : db.galleryRows) {
                if (const std::uint8_t* flag = GalleryFlag(flags, row.data())) count.Add(*flag);
            }
            break;
        case 3:
            for (const auto& row : db.file12856Table4) {
                if (row[kTable80Enable] == 0) continue;
                if (const std::uint8_t* flag = Table80Flag(flags, row.data())) count.Add(*flag);
            }
            break;
        case 5:
            for (std::uint32_t key = 0; key < std::size(db.keyRewardRows); ++key) {
                const std::uint8_t bits = db.keyRewardRows[key][kKeyRewardBits];
                // Bits 0x0B, for example, add flags 0, 1 and 3 to the count.
                for (std::uint32_t bit = 0; bit < kKeyRewardFlagCount; ++bit) {
                    if ((bits >> bit) & 1) count.Add(flags.keyRewards[key][bit]);
                }
            }
            break;
        default:
            break;
    }
    return count;
}

bool AnyAvailable(const std::uint8_t* flags, std::size_t count) {
    return std::any_of(flags, flags + count, [](std::uint8_t flag) { return IsContentAvailable(flag); });
}

// Tells whether a category has been started at all and stops at the first available flag.
// Categories 0, 1 and 3 are scanned as plain arrays without the filters of CountCategory, and for
// category 5 only the first flag of each key matters.
bool AnyCategoryFlagAvailable(const CProgressRecord& record, const CParamDatabase& db,
                              std::uint32_t category) {
    const SContentFlags& flags = record.contentFlags;
    switch (category) {
        case 0:
            // Two flags per row lie side by side, so the pairs can be scanned as one run of bytes.
            return AnyAvailable(&flags.pairs[0][0], std::size(db.file12856Table1) * 2);
        case 1:
            return AnyAvailable(flags.table81, std::size(db.file12856Table2));
        case 2:
            return std::any_of(db.galleryRows.begin(), db.galleryRows.end(), [&flags](const auto& row) {
                const std::uint8_t* flag = GalleryFlag(flags, row.data());
                return flag != nullptr && IsContentAvailable(*flag);
            });
        case 3:
            return AnyAvailable(flags.table80, std::size(db.file12856Table4));
        case 5:
            for (std::uint32_t key = 0; key < kCollectionKeyCount; ++key) {
                if (IsContentAvailable(flags.keyRewards[key][0])) return true;
            }
            return false;
        default:
            return false;
    }
}

// CountCategory has no case for 4, so it is left out of the totals and of the summaries raised
// here.
constexpr std::uint32_t kCompletionCategories[] = {0, 1, 2, 3, 5};
// Covers all seven summary flags, including 4 and 6, which EvaluateSummaryFlags reads but does not
// raise.
constexpr std::uint32_t kSummaryCount = 7;
constexpr std::uint32_t kSummaryPlayMode = 4;

// The requirements are joined by and: the first one that is defined and not met ends the check.
// The last four arguments are matched only against the collection and gallery requirements; the
// rest is read from the record. A row that defines no requirement and asks for 0 special stages
// holds at once.
bool UnlockRowRequirementsHold(const CProgressRecord& record, const CParamDatabase& db,
                               const std::array<std::uint8_t, 28>& row, std::int32_t character,
                               std::int32_t key1, std::int32_t key2, std::int32_t collectionKey) {
    const std::uint16_t stage = zuno::LoadU16(&row[kUnlockStage]);
    if (stage != kNone16 && !IsStageCleared(record, stage)) return false;
    const std::uint8_t story = row[kUnlockStory];
    if (story != kNone8 && !IsStoryBitSet(record, story)) return false;
    // A needed number of 0 passes for each record, so this column needs no marker for undefined.
    if (CountSpecialStages(record) < row[kUnlockSpecialStages]) return false;

    const std::uint8_t needed = row[kUnlockCharacter];
    if (needed != kNone8) {
        if (needed >= kCharacterCount) return false;
        if ((record.characters[needed].modeFlags[1] & kContentObtained) == 0) return false;
    }

    const std::uint8_t collection = row[kUnlockCollectionKey];
    if (collection != kNone8) {
        if (collection >= std::size(db.file12856Table4)) return false;
        const std::int32_t named = db.file12856Table4[collection][kTable80Names];
        // One match is enough: the caller names this collection row, or the row names the
        // character or key1, or it names 21 and the caller has the alias character.
        const bool matches = collection == collectionKey || named == character || named == key1 ||
                             (named == kAliasedCharacter && character == kUnlockAliasCharacter);
        if (!matches) return false;
    }

    const std::uint8_t galleryKey = row[kUnlockGalleryKey];
    if (galleryKey != kNone8) {
        if (galleryKey >= std::size(db.galleryRows)) return false;
        const auto& gallery = db.galleryRows[galleryKey];
        // A gallery column of 255 fits whatever the caller passes. A row 4, 255, 2, 255 holds for
        // character 4 with key2 equal to 2 and any key1. The fourth column has no argument to be
        // compared with, so it must be 255. The alias looks only at the first column.
        const auto fits = [](std::uint8_t index, std::int32_t wanted) {
            return index == kNone8 || index == wanted;
        };
        const std::int32_t first = gallery[kGalleryIndexes];
        const bool matches =
            (fits(gallery[kGalleryIndexes], character) && fits(gallery[kGalleryIndexes + 1], key1) &&
             fits(gallery[kGalleryIndexes + 2], key2) && gallery[kGalleryIndexes + 3] == kNone8) ||
            (first == kAliasedCharacter && character == kUnlockAliasCharacter);
        if (!matches) return false;
    }

    const std::uint8_t keyEntry = row[kUnlockKeyEntry];
    if (keyEntry != kNone8) {
        if (keyEntry >= kCollectionKeyCount) return false;
        if (!IsContentAvailable(record.contentFlags.keyRewards[keyEntry][0])) return false;
        if (row[kUnlockKeySwitch] != 0) {
            const std::uint16_t entryRow = zuno::LoadU16(&db.keyRewardRows[keyEntry][kKeyRewardEntryRow]);
            // An entry row outside the table gives kCharacterCount, which skips the owner's tests;
            // the requirement then rests on the key's first reward flag alone.
            const std::uint32_t owner =
                entryRow < std::size(db.entryRows) ? db.entryRows[entryRow].character : kCharacterCount;
            if (owner < kCharacterCount) {
                const CCharacterProgress& progress = record.characters[owner];
                if (progress.GetSkillRank() <= kSkillRankNeeded ||
                    !IsContentAvailable(progress.unlockFlags[0]) ||
                    !IsContentAvailable(progress.unlockFlags[1]))
                    return false;
            }
        }
    }
    return true;
}

// The shop reward row of an unlock row; null when it has none.
const std::array<std::uint8_t, 6>* ShopReward(const CParamDatabase& db, std::uint32_t row) {
    const std::uint8_t reward = db.unlockRows[row][kUnlockShopReward];
    return reward < std::size(db.shopRewards) ? &db.shopRewards[reward] : nullptr;
}

bool HasDirectReward(const CParamDatabase& db, std::uint32_t row) {
    return db.unlockRows[row][kUnlockDirectReward] != kNone8;
}

}  // namespace

// Keeps 0 and 100 for exactly none and all: 1 of 500 is 0.2 and gives 1, 499 of 500 is 99.8 and
// gives 99. The first test also catches 0 of 0, which counts as 100 and would otherwise reach the
// division.
std::uint32_t ComputePercent(std::uint32_t available, std::uint32_t counted) {
    if (available >= counted) return 100;
    if (available == 0) return 0;
    const double percent = static_cast<double>(available) / counted * 100.0;
    return static_cast<std::uint32_t>(std::clamp(percent, 1.0, 99.0));
}

void CProgressRecord::SpendMoney(std::uint32_t amount) {
    // Raising the balance to at least the amount before subtracting keeps the unsigned value from
    // wrapping: 30 points less 50 become 50 - 50 = 0.
    counters.points = std::max(counters.points, amount) - amount;
    // The full amount is counted as spent, even when the balance was smaller. The sum is made in
    // 64 bits so that it cannot wrap before the limit is applied.
    const std::uint64_t spent = static_cast<std::uint64_t>(counters.pointsSpent) + amount;
    counters.pointsSpent = static_cast<std::uint32_t>(std::min<std::uint64_t>(spent, kPointsSpentLimit));
}

// The flag is raised only if the row's first two bytes are both non-zero and unlocks are not
// frozen. The result is the flag as it stands afterwards, so an earlier unlock shows even when
// nothing was raised; an entry past the table gives 0.
std::uint8_t MarkEntryObtained(CProgressRecord& record, std::uint32_t entry) {
    const CParamDatabase* db = GetParamDatabase();
    if (db == nullptr || entry >= std::size(db->file12853Table1)) return 0;
    std::uint8_t& flag = record.contentFlags.entryTable[entry];
    const auto& row = db->file12853Table1[entry];
    if (!IsFrozen(record) && row[0] != 0 && row[1] != 0) ObtainContent(flag);
    return flag;
}

// Tests no requirements; EvaluateUnlocks and EvaluateCompletionUnlocks do that before they call.
// While unlocks are frozen the flag is returned unchanged.
std::uint8_t ObtainUnlockRow(CProgressRecord& record, std::uint32_t row) {
    if (row >= kUnlockRowCount) return 0;
    std::uint8_t& flag = record.contentFlags.unlockRows[row];
    if (!IsFrozen(record)) ObtainContent(flag);
    return flag;
}

// GrantShopRow reaches the same three single flags through direct rewards of kinds 3, 4 and 5.
void ObtainSingleUnlock0(CProgressRecord& record) {
    ObtainContent(record.contentFlags.singleUnlocks[0]);
}

void ObtainSingleUnlock1(CProgressRecord& record) {
    ObtainContent(record.contentFlags.singleUnlocks[1]);
}

void ObtainSingleUnlock2(CProgressRecord& record) {
    ObtainContent(record.contentFlags.singleUnlocks[2]);
}

// Each stage row has two conditions, each made of a stage list and a story bit. Nothing happens
// until the first holds. The second then decides whether the stage opens or is only shown as new,
// and a row without a second condition opens at once.
void EvaluateStageUnlocks(CProgressRecord& record) {
    const CParamDatabase* database = GetParamDatabase();
    if (database == nullptr) return;
    // Defined stages of a list, and whether every one of them is cleared.
    struct SListState {
        std::uint32_t defined = 0;
        bool allCleared = true;
    };
    // An empty list comes back with allCleared true, so the callers test defined as well.
    const auto scan = [&record](const std::uint8_t* list, std::uint32_t length) {
        SListState state;
        for (std::uint32_t i = 0; i < length; ++i) {
            const std::uint16_t stage = zuno::LoadU16(list + 2 * i);
            if (stage == kNone16) continue;
            ++state.defined;
            if (!IsStageCleared(record, stage)) state.allCleared = false;
        }
        return state;
    };

    for (std::uint32_t i = 0; i < kStageRowCount; ++i) {
        const auto& row = database->stageEntryRows[i];
        const SListState second = scan(&row[kStageSecondList], kStageSecondListLength);
        const bool secondCleared = second.defined > 0 && second.allCleared;
        bool present = second.defined > 0;
        bool secondHolds = secondCleared;
        // With a story bit an empty list is no obstacle and the bit alone decides; without one an
        // empty list does not hold. present records that there is a second condition at all, be it
        // list or bit.
        if (row[kStageSecondStory] != kNone8) {
            secondHolds =
                (second.defined == 0 || secondCleared) && IsStoryBitSet(record, row[kStageSecondStory]);
            present = true;
        }

        const SListState first = scan(&row[kStageFirstList], kStageFirstListLength);
        const bool firstCleared = first.defined > 0 && first.allCleared;
        // The same rule for the first condition. A row with neither stages nor a story bit never
        // holds, so such a stage is not opened here.
        const bool firstHolds =
            row[kStageFirstStory] == kNone8
                ? firstCleared
                : (first.defined == 0 || firstCleared) && IsStoryBitSet(record, row[kStageFirstStory]);
        if (!firstHolds) continue;

        std::uint8_t& flag = record.contentFlags.stageEntries[i][0];
        // Asks only for the obtained bit, so a stage that was merely shown by an earlier run still
        // opens once the second condition holds.
        if (secondHolds && (flag & kContentObtained) == 0) {
            ObtainContent(flag);
        } else if ((flag & (kContentObtained | kContentShown)) == 0) {
            if (present) {
                // The second condition exists but is not met yet. Because the branch asks for both
                // bits to be clear, later runs do not mark the stage as new again.
                flag |= kContentShown | kContentNew;
            } else {
                ObtainContent(flag);
                // Only a stage opened without a second condition is recorded, and only in game
                // mode 0. If one run opens several, the highest index remains.
                if (record.setup.gameMode == 0)
                    record.counters.lastOpenedStage = static_cast<std::uint16_t>(i);
            }
        }
    }
    // Comes after the loop so that a stage opened in this very run is seen.
    if (IsStageAvailable(record, 18)) record.FlagWord() |= kSetupFlagStage18Open;
    if (IsStageAvailable(record, 13)) record.FlagWord() |= kSetupFlagStage13Open;
}

// A character opens in one of two ways: through the reward flag of its base character, or through
// its cleared opening stage together with the story bit, if it has one. Only the first way can
// pass on the granted bit.
void EvaluateCharacterUnlocks(CProgressRecord& record) {
    const CParamDatabase* database = GetParamDatabase();
    if (database == nullptr) return;
    for (std::uint32_t i = 0; i < kCharacterCount; ++i) {
        const CharacterRow& row = database->characterRows[i];
        bool opens = false;
        bool granted = false;
        if (row.baseCharacter < kCharacterCount) {
            const std::uint8_t keyFlag = record.characters[row.baseCharacter].rewardFlag159;
            if (IsContentAvailable(keyFlag)) {
                opens = true;
                granted = (keyFlag & kContentGranted) != 0;
            }
        }
        if (!opens && row.openingStageRow != kNone16 && IsStageCleared(record, row.openingStageRow) &&
            (row.storyBit == kNone8 || IsStoryBitSet(record, row.storyBit)))
            opens = true;
        if (!opens) continue;

        CCharacterProgress& character = record.characters[i];
        // Has to be read before the loop below raises the flags, because it tells the first unlock
        // from a repeated run.
        const bool hadMode1 = (character.modeFlags[1] & kContentObtained) != 0;
        for (std::uint8_t& flag : character.modeFlags) {
            ObtainContent(flag);
            flag |= kContentShown;
            if (granted) flag |= kContentGranted;
        }
        std::uint32_t growthRow = 0;
        std::uint32_t which = 0;
        // The growth row is looked up on the first unlock only. It counts if which comes back as 1
        // and the row is below 9, the number of rows that have a record byte.
        if (!hadMode1 && database->FindGrowthRow(i, &growthRow, &which) != 0 && which == 1 &&
            growthRow < kGrantedGrowthRows) {
            record.furtherCounters[growthRow] = 1;
            // Happens on the first unlock only, so a costume chosen later is not put back to 0 by
            // the next evaluation.
            character.costumeSlot = 0;
        }
    }
}

void GrantFixedCostumes(CProgressRecord& record) {
    for (std::uint32_t index : kFixedCostumeCharacters) {
        CCharacterProgress& character = record.characters[index];
        // Makes this a one-time grant: once the costume is available, costumeSlot is left to
        // whatever was chosen since.
        if (IsContentAvailable(character.costumeFlags[1])) continue;
        ObtainContent(character.costumeFlags[1]);
        character.costumeSlot = 1;
    }
}

// Turns each key's points into reward flags first and then takes owned entries from several
// sources: characters available from the start, the stage played in game mode 0, the selected item
// in game mode 2, two characters by play-mode flag, and key counters. The stage argument is used
// in game mode 0 only. Flags and entries are only added, so the function may run after each
// battle.
void EvaluateKeyRewards(CProgressRecord& record, std::uint32_t stage) {
    const CParamDatabase* database = GetParamDatabase();
    if (database == nullptr) return;
    const CParamDatabase& db = *database;

    for (std::uint32_t key = 0; key < kCollectionKeyCount; ++key) {
        const std::uint32_t points = record.collections.keys[key].points;
        if (points < 1000) continue;
        const std::uint32_t tier = GetPointsTier(points);
        const std::uint8_t bits = db.keyRewardRows[key][kKeyRewardBits];
        std::uint8_t* flags = record.contentFlags.keyRewards[key];
        // Bits 0 and 4 need only the 1000 points tested above, while bits 1, 2 and 3 wait for
        // tiers 2, 3 and 4. With bits 0x07 at tier 2, flags 0 and 1 are raised and flag 2 is not.
        if (bits & 0x10) ObtainContent(flags[4]);
        if (bits & 0x01) ObtainContent(flags[0]);
        if ((bits & 0x02) && tier > 1) ObtainContent(flags[1]);
        if ((bits & 0x04) && tier > 2) ObtainContent(flags[2]);
        if ((bits & 0x08) && tier > 3) ObtainContent(flags[3]);
    }

    for (std::uint32_t character = 0; character < kCharacterCount; ++character) {
        if (db.characterRows[character].initiallyAvailable != 0) TakeOwnedOfCharacter(record, db, character);
    }

    const std::uint8_t gameMode = record.battle.setup.gameMode;
    if (gameMode == 0) {
        for (std::uint32_t character = 0; character < kCharacterCount; ++character) {
            const std::uint16_t opening = db.characterRows[character].openingStageRow;
            if (opening != kNone16 && opening == stage) TakeOwnedOfCharacter(record, db, character);
        }
    } else if (gameMode == 2) {
        const std::uint32_t selected = record.profile.GetSelectedItemCharacter();
        if (selected < kCharacterCount) TakeOwnedOfCharacter(record, db, db.entryRows[selected].character);
    }

    for (std::uint32_t character : kModeUnlockCharacters) {
        if (IsContentAvailable(record.characters[character].modeFlags[1]))
            TakeOwnedOfCharacter(record, db, character);
    }

    // Entries from 37 on are taken by their own key's counter and not through a character; any
    // value but 0 is enough.
    for (std::uint32_t index = kOwnedByCounter; index < kCollectionOwnedCount; ++index) {
        if (record.collections.keys[index].counters[kOwnedCounterIndex] != 0) TakeOwned(record, index);
    }
}

// Raises a category's summary as soon as one of its flags is available, and returns the overall
// percentage, or 0 without a database.
std::uint32_t EvaluateSummaryFlags(CProgressRecord& record) {
    const CParamDatabase* database = GetParamDatabase();
    if (database == nullptr) return 0;
    SContentFlags& flags = record.contentFlags;
    for (std::uint32_t category : kCompletionCategories) {
        std::uint8_t& summary = flags.summaries[category];
        if ((summary & kContentObtained) == 0 && AnyCategoryFlagAvailable(record, *database, category))
            ObtainContent(summary);
    }
    // Follows the loop so that a summary raised in this call already opens the play mode.
    if (AnyAvailable(flags.summaries, kSummaryCount)) ObtainContent(flags.playModes[kSummaryPlayMode]);

    const std::uint32_t percent = ComputeCompletionPercent(record);
    // Without a manager the achievements are skipped, but the percentage is still returned.
    if (CGameSystemManager* manager = GetGameSystemManager()) {
        if (percent > kQuarterPercent) manager->achievementFlags[kAchievementQuarter] = 1;
        if (percent == 100) manager->achievementFlags[kAchievementComplete] = 1;
    }
    return percent;
}

// Goes through the rows once in ascending order and marks those whose requirements hold. Rows with
// the shop switch are passed over here. While unlocks are frozen ObtainUnlockRow refuses, so the
// call changes nothing.
void EvaluateUnlocks(CProgressRecord& record, std::int32_t character, std::int32_t key1, std::int32_t key2,
                     std::int32_t collectionKey) {
    const CParamDatabase* database = GetParamDatabase();
    if (database == nullptr) return;
    for (std::uint32_t i = 0; i < kUnlockRowCount; ++i) {
        const auto& row = database->unlockRows[i];
        if (row[kUnlockEnable] == 0 || row[kUnlockShopSwitch] != 0) continue;
        if (!UnlockRowRequirementsHold(record, *database, row, character, key1, key2, collectionKey))
            continue;
        ObtainUnlockRow(record, i);
    }
}

void EvaluateCompletionUnlocks(CProgressRecord& record) {
    const CParamDatabase* database = GetParamDatabase();
    if (database == nullptr || IsFrozen(record)) return;
    const SCategoryCount table80 = CountCategory(record, *database, 3);
    // Compares the counts themselves, so a category with nothing counted passes as 0 of 0, just as
    // it would by percentage.
    if (table80.available == table80.counted) ObtainUnlockRow(record, kUnlockRowTable80Complete);
    // ComputePercent gives 100 only for a full count, since it holds every smaller share at 99 or
    // below.
    if (ComputeCategoryPercent(record, 2, nullptr, nullptr) == 100)
        ObtainUnlockRow(record, kUnlockRowGalleryComplete);
    // The product is the number of all group flags, so each one in each group has to be available.
    if (CountGroupFlags(record) == kConditionGroupCount * kConditionGroupFlags)
        ObtainUnlockRow(record, kUnlockRowGroupsComplete);
}

// The flags belong to the table rows by position: row i with stage j raises pairs[i][j], and row i
// of the second table raises table81[i]. The table lengths bound the loops, so the flag arrays
// must be at least as long.
void EvaluateClearedStageCollections(CProgressRecord& record) {
    const CParamDatabase* database = GetParamDatabase();
    if (database == nullptr) return;
    for (std::uint32_t i = 0; i < std::size(database->file12856Table1); ++i) {
        for (std::uint32_t j = 0; j < 2; ++j) {
            const std::uint16_t stage = zuno::LoadU16(&database->file12856Table1[i][kPairStages + 2 * j]);
            if (stage != kNone16 && IsStageCleared(record, stage))
                ObtainContent(record.contentFlags.pairs[i][j]);
        }
    }
    for (std::uint32_t i = 0; i < std::size(database->file12856Table2); ++i) {
        const std::uint16_t stage = zuno::LoadU16(&database->file12856Table2[i][kTable81Stage]);
        if (stage != kNone16 && IsStageCleared(record, stage)) ObtainContent(record.contentFlags.table81[i]);
    }
}

void EvaluateModeUnlocks(CProgressRecord& record) {
    std::uint8_t* modes = record.contentFlags.playModes;
    if (IsStageCleared(record, 0)) {
        for (std::uint32_t mode : {1u, 6u}) {
            // Modes 1 and 6 get the obtained bit directly and only if they are not available yet;
            // mode 13 goes through ObtainContent.
            if (!IsContentAvailable(modes[mode])) modes[mode] |= kContentObtained;
        }
    }
    if (IsStageCleared(record, 18)) ObtainContent(modes[13]);
}

// Special means the 0x40 bit of the stage's flag byte; the 0x20 bit for a cleared stage is not
// asked.
std::uint32_t CountSpecialStages(const CProgressRecord& record) {
    std::uint32_t count = 0;
    for (std::uint32_t stage = 0; stage < kStageRowCount; ++stage) {
        if (record.contentFlags.stageEntries[stage][0] & kStageClearedHard) ++count;
    }
    return count;
}

// Either output pointer may be null. Without a database the count is 0 of 0, so the result is 100
// percent with both outputs 0.
std::uint32_t ComputeCategoryPercent(const CProgressRecord& record, std::uint32_t category,
                                     std::uint32_t* count, std::uint32_t* available) {
    const CParamDatabase* database = GetParamDatabase();
    const SCategoryCount result =
        database != nullptr ? CountCategory(record, *database, category) : SCategoryCount{};
    if (count != nullptr) *count = result.counted;
    if (available != nullptr) *available = result.available;
    return ComputePercent(result.available, result.counted);
}

// Adds up the flags of all categories before dividing, so large categories weigh more: 10 of 10 in
// one and 0 of 90 in another, with the rest empty, give 10 percent and not 50.
std::uint32_t ComputeCompletionPercent(const CProgressRecord& record) {
    std::uint32_t counted = 0;
    std::uint32_t available = 0;
    for (std::uint32_t category : kCompletionCategories) {
        std::uint32_t n = 0;
        std::uint32_t a = 0;
        ComputeCategoryPercent(record, category, &n, &a);
        counted += n;
        available += a;
    }
    return ComputePercent(available, counted);
}

// Each flag of the group counts, whether or not a table defines it. A group past the end gives 0.
std::uint32_t ComputeFlagGroupPercent(const CProgressRecord& record, std::uint32_t group) {
    if (group >= kConditionGroupCount) return 0;
    const std::uint8_t* flags = record.contentFlags.conditionGroups[group];
    const auto available = static_cast<std::uint32_t>(std::count_if(
        flags, flags + kConditionGroupFlags, [](std::uint8_t flag) { return IsContentAvailable(flag); }));
    return ComputePercent(available, kConditionGroupFlags);
}

// Gives the plain number and no percentage, because EvaluateCompletionUnlocks compares it with the
// largest possible one.
std::uint32_t CountGroupFlags(const CProgressRecord& record) {
    std::uint32_t count = 0;
    for (std::uint32_t group = 0; group < kConditionGroupCount; ++group) {
        for (std::uint8_t flag : record.contentFlags.conditionGroups[group]) {
            if (IsContentAvailable(flag)) ++count;
        }
    }
    return count;
}

// Returns 1 for locked. Mode 0 admits each available stage, mode 1 asks for the stage to be
// cleared as well, and other modes are always locked. A stage past the table is locked too.
int IsStageLocked(const CProgressRecord& record, std::uint32_t mode, std::uint32_t stage) {
    const CParamDatabase* database = GetParamDatabase();
    if (database == nullptr || stage >= kStageRowCount) return 1;
    // The stage row's mode byte: stages with a non-zero one never open for these modes.
    if (database->battleRows[stage].bytes0[0] != 0 || !IsStageAvailable(record, stage)) return 1;
    if (mode == 0) return 0;
    if (mode == 1 && IsStageCleared(record, stage)) return 0;
    return 1;
}

// Returns 0 only for shop rewards of kinds 1..4. Rows without a shop reward, and numbers past the
// table, give 1.
int IsSingleShopRow(std::uint32_t row) {
    const CParamDatabase* database = GetParamDatabase();
    if (database == nullptr || row >= kUnlockRowCount) return 1;
    const auto* reward = ShopReward(*database, row);
    if (reward == nullptr) return 1;
    const std::uint8_t kind = (*reward)[kRewardKind];
    return kind >= 1 && kind <= 4 ? 0 : 1;
}

// The price can depend on the record, so it may change as the record does. Negative results become
// 0, which makes the row free.
std::uint32_t ComputeShopPrice(const CProgressRecord& record, std::uint32_t row) {
    const CParamDatabase* database = GetParamDatabase();
    if (database == nullptr || row >= kUnlockRowCount) return 0;
    const std::int32_t price = database->GetScaledValue(row, &record);
    return price > 0 ? static_cast<std::uint32_t>(price) : 0;
}

int CanBuyShopRow(const CProgressRecord& record, std::uint32_t row) {
    const CParamDatabase* database = GetParamDatabase();
    if (database == nullptr || row >= kUnlockRowCount) return 0;
    const std::uint8_t flag = record.contentFlags.unlockRows[row];
    const bool sold = (flag & kSold) != 0;
    const bool affordable = record.counters.points >= ComputeShopPrice(record, row);
    // A direct reward decides alone; the shop reward below is looked at only in rows without one.
    // GrantShopRow follows the same order, so both functions judge the same reward.
    if (HasDirectReward(*database, row)) return !sold && affordable && IsContentAvailable(flag) ? 1 : 0;

    const auto* reward = ShopReward(*database, row);
    if (reward == nullptr) return 1;
    if (!affordable || !IsContentAvailable(flag)) return 0;
    const CProfileRecord& profile = record.profile;
    const SProfileBlock& block = profile.Current();
    const std::uint32_t members = std::min<std::uint32_t>(block.memberCount, SProfileBlock::kMemberCount);
    switch ((*reward)[kRewardKind]) {
        case 6:
            return 0;
        case 7:
            // Kind 7 brings value898 back to 100, so it is offered only in profile 1 and while
            // that value is below 100.
            return profile.currentProfile == 1 && block.value898 < kProfileFullValue && !sold ? 1 : 0;
        case 8:
            // Kind 8 refills the whole party: one counted member below 100 is enough, and an empty
            // party gives 0.
            return profile.currentProfile == 1 && !sold &&
                           std::any_of(block.members, block.members + members,
                                       [](const SProfileMember& m) { return m.value4 < kProfileFullValue; })
                       ? 1
                       : 0;
        case 9:
            // Kind 9 is not tied to a profile, but needs at least one party member and an empty
            // slot among the first three supports.
            return !sold && members > 0 &&
                           std::any_of(block.supports, block.supports + kListedSupports,
                                       [](const SProfileSupport& s) { return s.entryRow == kProfileNoEntry; })
                       ? 1
                       : 0;
        default:
            // The sold bit is not asked for the remaining kinds, because BuyShopRow does not set
            // it for them; they can be bought again.
            return 1;
    }
}

// Pays, grants, marks the row and then evaluates, in that order, because the evaluations read the
// flags that the grant has just raised. Only the price is checked here; CanBuyShopRow answers
// whether the row is on offer and has to be asked first. When the points do not suffice, 0 is
// returned and the record is unchanged.
int BuyShopRow(CProgressRecord& record, std::uint32_t row) {
    const CParamDatabase* database = GetParamDatabase();
    if (database == nullptr || row >= kUnlockRowCount) return 0;
    // Worked out once and before paying, since the price is scaled from the record that the
    // payment changes.
    const std::uint32_t price = ComputeShopPrice(record, row);
    if (record.counters.points < price) return 0;
    record.SpendMoney(price);
    GrantShopRow(record, row);
    const auto* reward = ShopReward(*database, row);
    // Rows with a direct reward and shop rewards of kinds 6..9 are sold a single time;
    // CanBuyShopRow reads this bit back.
    const bool soldOnce = HasDirectReward(*database, row) ||
                          (reward != nullptr && (*reward)[kRewardKind] >= 6 && (*reward)[kRewardKind] <= 9);
    if (soldOnce) record.contentFlags.unlockRows[row] |= kSold;
    EvaluateSummaryFlags(record);
    EvaluateCompletionUnlocks(record);
    return 1;
}

// Hands out a row's reward without payment and without setting the sold bit, both of which are
// left to BuyShopRow. Rows or rewards past their tables do nothing.
void GrantShopRow(CProgressRecord& record, std::uint32_t row) {
    const CParamDatabase* database = GetParamDatabase();
    if (database == nullptr || row >= kUnlockRowCount) return;
    const CParamDatabase& db = *database;
    const auto& unlock = db.unlockRows[row];
    SContentFlags& flags = record.contentFlags;

    const std::uint8_t direct = unlock[kUnlockDirectReward];
    if (direct != kNone8) {
        if (direct >= std::size(db.directRewards)) return;
        const auto& reward = db.directRewards[direct];
        switch (reward[kRewardKind]) {
            case 0:
                // The column that serves as a requirement in UnlockRowRequirementsHold names here
                // the gallery row whose flag is raised. Kind 1 uses the collection column in the
                // same way.
                if (unlock[kUnlockGalleryKey] < std::size(db.galleryRows)) {
                    if (std::uint8_t* flag =
                            GalleryFlag(flags, db.galleryRows[unlock[kUnlockGalleryKey]].data()))
                        ObtainContent(*flag);
                }
                break;
            case 1:
                if (unlock[kUnlockCollectionKey] < std::size(db.file12856Table4)) {
                    if (std::uint8_t* flag =
                            Table80Flag(flags, db.file12856Table4[unlock[kUnlockCollectionKey]].data()))
                        ObtainContent(*flag);
                }
                break;
            case 2: {
                // The stored number is one below the slot, so 0 means slot 1. The sum is 32 bits
                // wide: 0xFFFF becomes 65536 and fails the bound, where a u16 would wrap to slot
                // 0.
                const std::uint32_t slot = zuno::LoadU16(&reward[kRewardValue]) + 1u;
                if (unlock[kUnlockCharacter] < kCharacterCount &&
                    slot < CCharacterProgress::kCostumeSlotCount)
                    ObtainContentGranted(record.characters[unlock[kUnlockCharacter]].costumeFlags[slot]);
                break;
            }
            case 3:
            case 4:
            case 5:
                // Kinds 3, 4 and 5 become indexes 0, 1 and 2.
                ObtainContent(flags.singleUnlocks[reward[kRewardKind] - 3]);
                break;
            default:
                break;
        }
        // A row with a direct reward ends here, so a shop reward it might also name is not handed
        // out.
        return;
    }

    const auto* reward = ShopReward(db, row);
    if (reward == nullptr) return;
    CProfileRecord& profile = record.profile;
    SProfileBlock& block = profile.Current();
    const std::uint32_t members = std::min<std::uint32_t>(block.memberCount, SProfileBlock::kMemberCount);
    switch ((*reward)[kRewardKind]) {
        case 3:
        case 4: {
            // The two kinds differ only in the record byte they raise. The sum is made in a wider
            // type and capped before it goes back into the byte: 95 plus 10 gives 99.
            std::uint8_t* count =
                RecordByte(record, (*reward)[kRewardKind] == 3 ? kShopCountKind3 : kShopCountKind4);
            *count = static_cast<std::uint8_t>(
                std::min<std::uint32_t>(*count + zuno::LoadU16(&(*reward)[kRewardValue]), kShopCountLimit));
            break;
        }
        case 7: {
            // Members are compared by key and not by entry row, so a different row of the same key
            // is found as well.
            const std::uint32_t selectedKey =
                block.entryRow < std::size(db.entryRows) ? db.entryRows[block.entryRow].key : kNone16;
            for (std::uint32_t m = 0; m < members; ++m) {
                const std::uint16_t entryRow = block.members[m].entryRow;
                if (entryRow < std::size(db.entryRows) && db.entryRows[entryRow].key == selectedKey) {
                    block.members[m].value4 = kProfileFullValue;
                    // Only the first member with the key is refilled. value898 below is refilled
                    // even when no member matches.
                    break;
                }
            }
            block.value898 = kProfileFullValue;
            AddPurchasedEntry(profile, row);
            break;
        }
        case 8:
            // Touches the counted members only, the same ones CanBuyShopRow examined.
            for (std::uint32_t m = 0; m < members; ++m) block.members[m].value4 = kProfileFullValue;
            block.value898 = kProfileFullValue;
            AddPurchasedEntry(profile, row);
            break;
        case 9:
            AddPurchasedEntry(profile, row);
            break;
        default:
            break;
    }
}

// Counts purchases in the eight level entries of the current profile, with the shop row as key.
// The search for an existing entry runs through the whole list before an empty one is used, so a
// key does not get a second entry while its first lies further back. If other keys fill all eight,
// the purchase is not recorded.
void AddPurchasedEntry(CProfileRecord& profile, std::uint32_t key) {
    SProfileLevelEntry* entries = profile.Current().levels;
    for (std::uint32_t i = 0; i < SProfileBlock::kLevelCount; ++i) {
        SProfileLevelEntry& entry = entries[i];
        if (entry.key != key) continue;
        // Despite the field's name its first byte is in use: each purchase sets it to 1.
        entry.unused3[0] = 1;
        // The third purchase raises the level from 2 to 3. At 255 it stays, because the byte would
        // wrap to 0.
        if (entry.level < 255) ++entry.level;
        return;
    }
    for (std::uint32_t i = 0; i < SProfileBlock::kLevelCount; ++i) {
        SProfileLevelEntry& entry = entries[i];
        if (entry.key != CProfileRecord::kNoLevelKey) continue;
        entry.key = static_cast<std::uint16_t>(key);
        entry.level = 1;
        entry.unused3[0] = 1;
        return;
    }
}

// Levels 0..3 give texts 136..139; higher levels give an empty string.
const char* GetLevelLabelText(std::uint32_t level) {
    return level < kLevelLabelCount ? GetSystemText(kLevelLabelText + level) : "";
}

// Replaces whatever request each motor of both players' pads holds with one of
// strength-independent start values, so older requests do not carry over.
void ResetPadSwitchStates() {
    for (int player = 0; player < 2; ++player) {
        for (SPadMotorRequest& motor : GetPadState(player).motors) motor = {1, 0.0f, 0};
    }
}

// Picks two ids from one character's block. Without the picture flag, or with a character above
// 37, the block of character 0 is used. 37 draws among the characters whose play-mode 1 flag is
// available and also ends at character 0 when there is none.
void PickLoadingPictureIds(const CProgressRecord& record, std::uint32_t character, std::uint32_t* first,
                           std::uint32_t* second) {
    std::uint32_t base = kPictureBase;
    // The mask is bit 11 of word 3, index 107, so this is the same bit that IsStoryBitSet reads
    // for story bit 7.
    if ((record.setup.storyWords[3] & kFlagCharacterPictures) != 0) {
        if (character < kPictureCharacters) {
            base = kPictureBase + kPictureStride * character;
        } else if (character == kPictureCharacters) {
            std::uint32_t candidates[kPictureCharacters];
            std::uint32_t count = 0;
            for (std::uint32_t c = 0; c < kPictureCharacters; ++c) {
                if (IsContentAvailable(record.characters[c].modeFlags[1])) candidates[count++] = c;
            }
            if (count > 0) {
                const auto index = static_cast<std::uint32_t>(RandomBelow(static_cast<std::int32_t>(count)));
                base = kPictureBase + kPictureStride * candidates[index];
            }
        }
    }
    *first = base + 5;
    *second = base + 6;
    // Comes last so that it replaces the drawn character's first id; the second id stays with that
    // character.
    if (character == kPictureCharacters && IsStageCleared(record, kPictureStage))
        *first = kPictureStageCleared;
}

// Goes by the play-mode 0 flag. The random choice 37 is not a character and gives false.
bool IsCharacterChoiceUnlocked(const CProgressRecord& record, std::int32_t character) {
    if (character < 0 || character >= static_cast<std::int32_t>(kPictureCharacters)) return false;
    return IsContentAvailable(record.characters[character].modeFlags[0]);
}

// Uses the same id arithmetic as PickLoadingPictureIds, so character 2 gives 3222 and 3223. A
// fixed choice is taken without asking whether it is unlocked, while 37 draws among the characters
// that IsCharacterChoiceUnlocked accepts.
void GetCharacterPreviewVoices(const CProgressRecord& record, std::int32_t choice, std::int32_t* first,
                               std::int32_t* second) {
    constexpr std::int32_t kFirstLine = 5;
    constexpr std::int32_t kSecondLine = 6;
    constexpr auto kCharacters = static_cast<std::int32_t>(kPictureCharacters);
    std::int32_t character = -1;
    if (choice >= 0 && choice < kCharacters) {
        character = choice;
    } else if (choice == kCharacters) {
        std::int32_t candidates[kCharacters];
        std::int32_t count = 0;
        for (std::int32_t c = 0; c < kCharacters; ++c) {
            if (IsCharacterChoiceUnlocked(record, c)) candidates[count++] = c;
        }
        // A single candidate is taken directly, and RandomBelow is called only when there is
        // something to choose from.
        if (count == 1) character = candidates[0];
        if (count > 1) character = candidates[RandomBelow(count)];
    }
    // A choice out of range, or a random one with no unlocked character, leaves -1 and falls back
    // to character 0 with ids 3208 and 3209.
    const std::int32_t base =
        static_cast<std::int32_t>(kPictureBase) + static_cast<std::int32_t>(kPictureStride) * (character < 0 ? 0 : character);
    *first = base + kFirstLine;
    *second = base + kSecondLine;
}
