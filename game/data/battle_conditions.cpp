/*
 * Judges a battle against the parameter tables and books the outcome in the progress record:
 * condition flags, collection points and counters, owned-entry rewards and item counts.
 * CheckCondition is the common judge; the condition groups, the owned entries and the item rows
 * all bring their type, count and entry to it. Order matters: EvaluateConditionGroups raises the
 * reward flags that AwardBattleItems pays out, and ApplyEntryResults merges this battle into the
 * lifetime key counters, so a check without an accumulator made after it would count the battle
 * twice. Without a parameter database nothing is changed and the checks answer 0.
 */
#include "game/data/battle_conditions.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "math/byte_reader.h"
#include "game/data/collection_area.h"
#include "game/data/param_database.h"
#include "game/data/progress_evaluation.h"
#include "game/data/progress_record.h"

namespace {

constexpr std::uint8_t kNone8 = 255;
constexpr std::uint16_t kNone16 = 0xFFFF;
constexpr std::uint32_t kPlayerCount = 2;
constexpr std::uint32_t kCharacterCount = CCharacterProgress::kCount;
constexpr std::uint8_t kArenaMode = 2;

// Places the save format fixes inside the battle section and the record.
static_assert(offsetof(CProgressRecord, battle) + offsetof(CBattleProgress, progressFlags) == 165468);
static_assert(offsetof(CProgressRecord, contentFlags) + offsetof(SContentFlags, conditionRewards) == 156872);
static_assert(offsetof(CProgressRecord, collections) + offsetof(CCollectionArea, list) == 45128);
// Arena item numbers from this value up stand for no item.
constexpr std::uint32_t kNoItem = 301;

// Tuning values (12849/8).
constexpr std::uint32_t kTuningEntryBonus = 7;
// Values A and B are multiplied and divided by 10000 for the extra reward of a flagged entry: 500
// and 2000 would give 100.
constexpr std::uint32_t kTuningRewardA = 22;
constexpr std::uint32_t kTuningRewardB = 23;
constexpr std::uint32_t kTuningFlagged = 24;
constexpr std::uint32_t kTuningDown = 13;
constexpr std::uint32_t kTuningPair10 = 25;
constexpr std::uint32_t kTuningPair12 = 14;
constexpr std::uint32_t kTuningPair14 = 15;
// Bonus reward thresholds and their tuning values, largest first.
struct SBonusStep {
    // The threshold to reach: a bonus reward in kBonusSteps, an arena level in kArenaSteps.
    std::uint32_t bonus;
    std::uint32_t tuning;
};
// The scan stops at the first threshold reached, so the descending order is what finds the best
// step: a bonus of 800 misses 1000 and takes the 750 step, tuning value 11. In ascending order it
// would stop at 250.
constexpr SBonusStep kBonusSteps[] = {{1000, 12}, {750, 11}, {500, 10}, {250, 9}};
// Arena levels and their tuning values, largest first.
constexpr SBonusStep kArenaSteps[] = {{50, 21}, {30, 20}, {25, 19}};

constexpr std::uint32_t kEntrySumLimit = 9999;
// Stays below 65535 so that a clamped counter still fits its 16 bits.
constexpr std::uint32_t kKeyCounterLimit = 50000;
constexpr std::uint32_t kItemPointsPerCount = 100;

// Item row (12854/1).
constexpr std::uint32_t kItemKey = 0;
constexpr std::uint32_t kItemType = 2;
constexpr std::uint32_t kItemRepeat = 3;
// Eight bytes from here, read as two 32-bit halves with the low half first, one bit per character.
constexpr std::uint32_t kItemMask = 4;
constexpr std::uint32_t kItemKind = 13;
constexpr std::uint32_t kItemStage = 14;
constexpr std::uint32_t kItemAmount = 16;
constexpr std::uint32_t kItemKindPlayers = 11;
constexpr std::uint32_t kItemKindCharacters = 5;
constexpr std::uint32_t kItemListLength = 24;

// Condition group row (12853/8).
constexpr std::uint32_t kGroupStage = 0;
constexpr std::uint32_t kGroupConditions = 4;
// Each condition holds the character in byte 0, the type in byte 1 and a 16-bit count from byte 2.
constexpr std::uint32_t kConditionBytes = 6;
constexpr std::uint32_t kGroupRewardSlots = 58;
// Three 16-bit values per slot: the item, the item group and the amount.
constexpr std::uint32_t kRewardSlotBytes = 6;
constexpr std::uint32_t kRewardFlagCount = 5;
// In the arena every group whose stage value is this or higher applies, whatever the battle's own
// stage entry says.
constexpr std::uint32_t kArenaGroupStage = 60;
// A reward flag k is obtained above these percentages (the last one at 100).
constexpr std::uint32_t kRewardPercents[kRewardFlagCount] = {24, 50, 70, 80, 99};

// Owned-entry table (12849/5) and the collection list.
constexpr std::uint32_t kOwnedRewards = 3;
constexpr std::uint32_t kOwnedRewardRows = 2;
// A list row with either bit set is passed over while the owned entries are walked;
// ApplyEntryResults clears both bits once the walk is done.
constexpr std::uint8_t kListRaised = 0x60;
constexpr std::uint8_t kOwnedBits = 0x03;

// Battle entry flag bits.
constexpr std::uint8_t kEntryFlagged = 0x01;
constexpr std::uint8_t kEntryKept = 0x02;
constexpr std::uint8_t kEntryCounted = 0x04;

// Type-31 entry rows that stand for fixed battle entries.
constexpr std::uint32_t kEntryRowA = 181;
constexpr std::uint32_t kEntryRowB = 182;
constexpr std::uint32_t kBattleEntryA = 21;
constexpr std::uint32_t kBattleEntryB = 33;

// Gallery table (12856/3): the column-3 index and the stage.
constexpr std::uint32_t kGalleryColumn3 = 4;
constexpr std::uint32_t kGalleryStage = 6;
constexpr std::uint8_t kGalleryCleared = 0x20;
// Item rows that name a profile item for type 35.
constexpr std::uint32_t kProfileItemRows = 100;

std::int64_t Tuning(const CParamDatabase& db, std::uint32_t index) {
    return db.file12849Table8[index];
}

// The comparison is made in 64 bits before narrowing, so a sum beyond 32 bits ends at the limit
// instead of wrapping to a small number.
std::uint32_t Saturate(std::uint64_t value, std::uint32_t limit) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, limit));
}

std::uint32_t BattleStage(const CProgressRecord& record) {
    return record.battle.setup.stageEntry;
}

bool IsArena(const CProgressRecord& record) {
    return record.battle.setup.gameMode == kArenaMode;
}

// A row outside the table gives kNone16, which callers treat as a key that matches nothing.
std::uint32_t KeyOfEntryRow(const CParamDatabase& db, std::uint32_t entryRow) {
    return entryRow < std::size(db.entryRows) ? db.entryRows[entryRow].key : kNone16;
}

// The battle entry must be below kBattleEntryCount; callers check it or take it from a loop with
// that bound.
std::uint32_t KeyOfBattleEntry(const CParamDatabase& db, std::uint32_t battleEntry) {
    return KeyOfEntryRow(db, db.battleEntryRows[battleEntry]);
}

std::uint32_t PlayerCharacter(const CProgressRecord& record, std::uint32_t player) {
    return record.battle.players[player].character.GetCharacter();
}

// The entry's character and its linked character; kCharacterCount for none.
struct SEntryCharacters {
    std::uint32_t character = kCharacterCount;
    std::uint32_t linked = kCharacterCount;

    // The range test comes first because kCharacterCount also marks an absent character: without
    // it a player holding that value would match an entry that has none.
    bool Has(std::uint32_t c) const { return c < kCharacterCount && (c == character || c == linked); }
};

// The link goes one way, from the entry's character to its base, so an entry of the base character
// does not match players of the derived one. An entry outside the table leaves both at none; the
// callers handle kAnyEntry themselves.
SEntryCharacters CharactersOfEntry(const CParamDatabase& db, std::uint32_t entry) {
    SEntryCharacters result;
    if (entry >= std::size(db.entryRows)) return result;
    result.character = db.entryRows[entry].character;
    if (result.character < kCharacterCount) result.linked = db.characterRows[result.character].baseCharacter;
    return result;
}

// Active players whose character is the entry's (all active players for any entry), as bits 0 and 1.
std::uint32_t MatchingPlayers(const CParamDatabase& db, const CProgressRecord& record, std::uint32_t entry) {
    // When no active player matches, the mask is 0: sums over it are 0 and AnyPlayer answers
    // false.
    const SEntryCharacters characters = CharactersOfEntry(db, entry);
    std::uint32_t players = 0;
    for (std::uint32_t p = 0; p < kPlayerCount; ++p) {
        if (!record.battle.IsPlayerActive(p)) continue;
        if (entry == kAnyEntry || characters.Has(PlayerCharacter(record, p))) players |= 1u << p;
    }
    return players;
}

template <class Value>
std::uint64_t SumOverPlayers(std::uint32_t players, Value value) {
    std::uint64_t sum = 0;
    for (std::uint32_t p = 0; p < kPlayerCount; ++p) {
        if (players & (1u << p)) sum += value(p);
    }
    return sum;
}

template <class Test>
bool AnyPlayer(std::uint32_t players, Test test) {
    for (std::uint32_t p = 0; p < kPlayerCount; ++p) {
        if ((players & (1u << p)) && test(p)) return true;
    }
    return false;
}

// A lifetime counter of the entry's characters (all characters for any entry).
template <class Counter>
std::uint64_t SumCharacters(const CParamDatabase& db, const CProgressRecord& record, std::uint32_t entry,
                            Counter counter) {
    const SEntryCharacters characters = CharactersOfEntry(db, entry);
    std::uint64_t sum = 0;
    for (std::uint32_t c = 0; c < kCharacterCount; ++c) {
        // Walking all characters, rather than adding the two counters, counts a character once
        // when it is its own base.
        if (entry == kAnyEntry || characters.Has(c)) sum += counter(record.characters[c]);
    }
    return sum;
}

// Battle entries of the entry row's key (all entries for any entry).
bool BattleEntryMatches(const CParamDatabase& db, std::uint32_t battleEntry, std::uint32_t entry) {
    if (entry == kAnyEntry) return true;
    const std::uint32_t key = KeyOfEntryRow(db, entry);
    // An entry without a key matches no battle entry, not even one whose own key is also missing.
    return key != kNone16 && KeyOfBattleEntry(db, battleEntry) == key;
}

// The summing types: a lifetime part (replaced by the accumulator when one is given) plus this battle's.
bool HoldsWithTotal(std::uint64_t lifetime, std::uint64_t battle, std::uint32_t count,
                    std::uint32_t* accumulator) {
    // With 40 in the accumulator and 15 from this battle the total is 55: it is stored and holds
    // for a count of 50, and the lifetime argument is ignored. The total is written back even when
    // the condition fails, so the caller decides whether to keep it. A count of 0 holds in every
    // case.
    const std::uint64_t total = (accumulator != nullptr ? *accumulator : lifetime) + battle;
    if (accumulator != nullptr) *accumulator = Saturate(total, UINT32_MAX);
    return total >= count;
}

bool GroupMatchesStage(const CProgressRecord& record, std::uint32_t groupStage) {
    return IsArena(record) ? groupStage >= kArenaGroupStage : groupStage == BattleStage(record);
}

void AddItemCount(CProgressRecord& record, std::uint32_t item, std::uint32_t amount) {
    // Items outside the list are dropped. The sum is formed in 32 bits and clamped before it goes
    // back into the byte, so a large amount cannot wrap the count.
    if (item >= kBattleItemCount) return;
    std::uint8_t& count = record.battle.itemsObtained[item];
    count = static_cast<std::uint8_t>(std::min<std::uint32_t>(count + amount, kItemCountLimit));
}

// Points of the battle entries of a growth material's key.
std::uint64_t MaterialPoints(const CParamDatabase& db, const CProgressRecord& record, std::uint32_t key) {
    std::uint64_t points = 0;
    for (std::uint32_t b = 0; b < kBattleEntryCount; ++b) {
        // Several battle entries may share one key; the points of all of them are added up.
        if (KeyOfBattleEntry(db, b) != key) continue;
        const SBattleEntry& entry = record.battle.entries[b];
        if (entry.flags & kEntryFlagged) {
            points += Tuning(db, kTuningFlagged);
            // The flagged value is always added, the bonus step only from the lowest threshold up,
            // and at most one step counts.
            const std::uint32_t bonus = ComputeBonusReward(record, b);
            for (const SBonusStep& step : kBonusSteps) {
                if (bonus >= step.bonus) {
                    points += Tuning(db, step.tuning);
                    break;
                }
            }
        }
        points += Tuning(db, kTuningDown) * (entry.downCounts[0] + entry.downCounts[1]);
        points += Tuning(db, kTuningPair10) * (entry.counts10[0] + entry.counts10[1]);
        points += Tuning(db, kTuningPair12) * (entry.counts12[0] + entry.counts12[1]);
        points += Tuning(db, kTuningPair14) * (entry.counts14[0] + entry.counts14[1]);
    }
    // The arena addition is made once for the key, not per battle entry, and only if something was
    // scored, so the arena level alone yields no material.
    if (IsArena(record) && points != 0) {
        for (const SBonusStep& step : kArenaSteps) {
            if (record.battle.GetArenaLevel() >= step.bonus) {
                points += Tuning(db, step.tuning);
                break;
            }
        }
    }
    // Doubling comes last and so includes the arena addition: 180 points and 40 for the arena
    // become 440, which AwardBattleItems turns into 4 items.
    if (IsContentAvailable(record.contentFlags.singleUnlocks[2])) points *= 2;
    return points;
}

}  // namespace

// Adds one battle entry to the lifetime counters of its collection key. It keeps no mark that an
// entry was added, so it must run once per entry and battle. An entry whose key has no counter row
// is ignored.
void AccumulateEntry(CProgressRecord& record, std::uint32_t battleEntry) {
    const CParamDatabase* database = GetParamDatabase();
    if (database == nullptr || battleEntry >= kBattleEntryCount) return;
    const std::uint32_t key = KeyOfBattleEntry(*database, battleEntry);
    if (key >= kCollectionKeyCount) return;
    const SBattleEntry& entry = record.battle.entries[battleEntry];
    std::uint16_t* counters = record.collections.keys[key].counters;
    // Adds in 32 bits and then clamps: 49990 plus 20 stays at 50000.
    const auto add = [counters](std::uint32_t index, std::uint32_t amount) {
        counters[index] = static_cast<std::uint16_t>(std::min(counters[index] + amount, kKeyCounterLimit));
    };
    if (entry.flags & kEntryFlagged) add(0, 1);
    if (entry.flags & kEntryKept) add(1, 1);
    for (std::uint32_t p = 0; p < kPlayerCount; ++p) {
        add(2, entry.values[p]);
        add(3, entry.downCounts[p]);
        add(4, entry.counts6[p]);
        // Counter 5 is the lifetime part that condition type 32 reads, so this index and that case
        // must stay in step.
        add(5, entry.counts10[p]);
        add(6, entry.counts12[p]);
        add(7, entry.counts14[p]);
    }
}

// Answers 1 or 0 for one condition. The entry restricts which players, characters or battle
// entries count, with kAnyEntry for no restriction, while the meaning of count depends on the
// type: a threshold, a group, a flag index or a battle entry. Only the summing types touch the
// accumulator. Types that share a case are judged alike here; they differ in the entry
// ApplyEntryResults passes, its own for 17 to 24 and any entry for most of the lower ones. Unknown
// types answer 0.
int CheckCondition(const CProgressRecord& record, std::uint32_t type, std::uint32_t count,
                   std::uint32_t entry, std::uint32_t* accumulator) {
    const CParamDatabase* database = GetParamDatabase();
    if (database == nullptr) return 0;
    const CParamDatabase& db = *database;
    const CBattleProgress& battle = record.battle;
    const std::uint32_t players = MatchingPlayers(db, record, entry);
    const auto block = [&battle](std::uint32_t p) -> const SBattlePlayerBlock& { return battle.players[p]; };

    switch (type) {
        case 0:
        case 17:
            // The lifetime part is 0, so without an accumulator this battle alone has to reach the
            // count.
            return HoldsWithTotal(
                0, SumOverPlayers(players, [&](std::uint32_t p) { return block(p).enemiesDefeated; }), count,
                accumulator);
        case 1:
        case 18:
            return HoldsWithTotal(
                SumCharacters(db, record, entry,
                              [](const CCharacterProgress& c) { return c.battleCounter58; }),
                SumOverPlayers(players, [&](std::uint32_t p) { return block(p).lifetimeCount; }), count,
                accumulator);
        case 2:
        case 19:
            return HoldsWithTotal(
                0, SumOverPlayers(players, [&](std::uint32_t p) { return block(p).experienceGained; }), count,
                accumulator);
        case 3:
        case 20:
            return HoldsWithTotal(
                SumCharacters(db, record, entry,
                              [](const CCharacterProgress& c) { return c.enemiesDefeated; }),
                SumOverPlayers(players, [&](std::uint32_t p) { return block(p).enemiesDefeated; }), count,
                accumulator);
        case 4:
            // Here count names a condition group, not a threshold; the group must be complete.
            if (count >= kConditionGroupCount) return 0;
            return ComputeFlagGroupPercent(record, count) == 100;
        case 5:
        case 21:
            // A rank belongs to one key, so the condition cannot be judged for any entry.
            if (entry >= kAnyEntry) return 0;
            // Tiers count from 0: a count of 3 holds from tier 2 on.
            return GetEntryRankTier(KeyOfEntryRow(db, entry)) + 1 >= count;
        case 6:
        case 22:
            return HoldsWithTotal(
                0, SumOverPlayers(players, [&](std::uint32_t p) { return battle.SumEntryCounts(p); }), count,
                accumulator);
        case 7:
            // Strictly more than count is needed, so 1000 points do not satisfy a count of 1000.
            // The sum is made in 64 bits to keep it from wrapping.
            return count < std::uint64_t{record.counters.points} + battle.ComputeTotalPoints();
        case 8: {
            const auto obtained =
                std::count_if(std::begin(record.collections.items), std::end(record.collections.items),
                              [](const SCollectionItem& item) { return item.obtained != 0; });
            // Also strict: a count of 10 needs 11 obtained items.
            return count < static_cast<std::uint32_t>(obtained);
        }
        case 9: {
            const std::uint32_t stage = BattleStage(record);
            // Every usable gallery row of this stage must be cleared. Rows without an index, with
            // an index beyond the table or with a zero first byte there are passed over, so a
            // stage without usable rows holds.
            for (const auto& row : db.galleryRows) {
                const std::uint8_t index = row[kGalleryColumn3];
                if (zuno::LoadU16(&row[kGalleryStage]) != stage || index == kNone8) continue;
                if (index >= std::size(db.file12856Table8) || db.file12856Table8[index][0] == 0) continue;
                if ((record.contentFlags.galleryColumn3[index] & kGalleryCleared) == 0) return 0;
            }
            return 1;
        }
        case 10:
        case 23:
            // One matching player with a grade number at or below count is enough.
            return AnyPlayer(players, [&](std::uint32_t p) { return battle.ComputeGrade(p) <= count; });
        case 11:
        case 24:
            return battle.outcome == CBattleProgress::kWon && players != 0;
        case 12:
            // Here count is a flat index over all groups' flags; division gives the group and the
            // remainder the position in it. The flags are single bytes, so sizeof is their number.
            if (count >= sizeof(record.contentFlags.conditionGroups)) return 0;
            return IsContentAvailable(record.contentFlags.conditionGroups[count / kConditionGroupFlags]
                                                                         [count % kConditionGroupFlags]);
        case 13: {
            // The call needs a place for the remainder; only the percentage is judged.
            std::uint32_t remainder = 0;
            return record.profile.ComputeItemCompletionPercent(&remainder) >= count;
        }
        case 14:
            return record.profile.AllLinkedItemsCleared() != 0;
        case 15:
            return record.profile.AnyFirstKindItemCleared() != 0;
        case 16:
            return record.profile.AllCountedItemsBestGrade() != 0;
        case 25:
        case 26:
            return 1;
        case 27:
        case 28:
        case 29: {
            // Indexed by type minus 27, so type 28 asks for kind 3.
            constexpr std::uint32_t kKinds[] = {0, 3, 1};
            const std::uint32_t kind = kKinds[type - 27];
            return AnyPlayer(players, [&](std::uint32_t p) {
                return battle.ComputeCriterionLevelByKind(p, kind) <= count;
            });
        }
        case 30:
            return battle.outcome == CBattleProgress::kWon &&
                   (battle.difficulty == 2 || battle.difficulty == 3) && players != 0;
        case 31: {
            // Count names a battle entry, except that 181 and 182 are replaced by 21 and 33. The
            // range test follows the replacement, because both values are entry rows and not
            // battle entries.
            const std::uint32_t b = count == kEntryRowA   ? kBattleEntryA
                                    : count == kEntryRowB ? kBattleEntryB
                                                          : count;
            if (b >= kBattleEntryCount) return 0;
            return AnyPlayer(players, [&](std::uint32_t p) { return battle.entries[b].counts16[p] != 0; });
        }
        case 32: {
            // AccumulateEntry adds counts10 to counter 5. Without an accumulator this total is
            // therefore right only while the battle has not been merged yet; with one, the key
            // counters are not used.
            std::uint64_t keyCounters = 0;
            const std::uint32_t key = KeyOfEntryRow(db, entry);
            for (std::uint32_t k = 0; k < kCollectionKeyCount; ++k) {
                if (entry == kAnyEntry || k == key) keyCounters += record.collections.keys[k].counters[5];
            }
            std::uint64_t pairs = 0;
            for (std::uint32_t b = 0; b < kBattleEntryCount; ++b) {
                if (!BattleEntryMatches(db, b, entry)) continue;
                for (std::uint32_t p = 0; p < kPlayerCount; ++p) {
                    if (record.battle.IsPlayerActive(p)) pairs += battle.entries[b].counts10[p];
                }
            }
            return HoldsWithTotal(keyCounters, pairs, count, accumulator);
        }
        case 33: {
            std::uint64_t pairs = 0;
            for (std::uint32_t b = 0; b < kBattleEntryCount; ++b) {
                if (!BattleEntryMatches(db, b, entry)) continue;
                for (std::uint32_t p = 0; p < kPlayerCount; ++p) {
                    if (record.battle.IsPlayerActive(p)) pairs += battle.entries[b].counts6[p];
                }
            }
            return HoldsWithTotal(0, pairs, count, accumulator);
        }
        case 35: {
            // Searches from row 99 down to 0 and judges only the first row found with value 1, so
            // the highest such row decides. The decrement inside the test lets the unsigned index
            // reach 0 without wrapping.
            for (std::uint32_t row = kProfileItemRows; row-- > 0;) {
                if (db.itemRows[row].value0 == 1) return count >= record.profile.items[row].bestGrade;
            }
            return 0;
        }
        case 36:
            // Types 36 and 37 are types 0 and 6 limited to the arena. Elsewhere they fail before
            // the inner call, which leaves the accumulator as it was.
            return IsArena(record) && CheckCondition(record, 0, count, entry, accumulator);
        case 37:
            return IsArena(record) && CheckCondition(record, 6, count, entry, accumulator);
        default:
            return 0;
    }
}

// Raises the condition flags of the groups that match the battle's stage, then their reward flags.
// Groups run in ascending order, and types 4 and 12 read the flags of other groups, so a group
// sees what lower groups gained in this same call, but not what higher ones are about to gain.
void EvaluateConditionGroups(CProgressRecord& record) {
    const CParamDatabase* database = GetParamDatabase();
    if (database == nullptr) return;
    const CParamDatabase& db = *database;
    for (std::uint32_t group = 0; group < kConditionGroupCount; ++group) {
        const auto& row = db.conditionGroups[group];
        if (!GroupMatchesStage(record, zuno::LoadU16(&row[kGroupStage]))) continue;
        std::uint8_t* flags = record.contentFlags.conditionGroups[group];
        for (std::uint32_t position = 0; position < kConditionGroupFlags; ++position) {
            if (IsContentAvailable(flags[position])) continue;
            const std::uint8_t* condition = &row[kGroupConditions + kConditionBytes * position];
            const std::uint8_t character = condition[0];
            const std::uint8_t type = condition[1];
            bool holds = false;
            // Type 255 is not a computed condition: it holds when the battle has set the switch of
            // the same position.
            if (type == kNone8) {
                holds = record.battle.conditionSwitches[position] != 0;
            } else if (character == kNone8 || character < kCharacterCount) {
                // A condition without a character is judged for any entry, otherwise for the entry
                // row of its character. Character values outside the table leave the condition
                // unmet.
                const std::uint32_t entry =
                    character == kNone8 ? kAnyEntry : db.characterRows[character].entryRow;
                holds = CheckCondition(record, type, db.ApplyBonusPercent(type, zuno::LoadU16(&condition[2])),
                                       entry, nullptr) != 0;
            }
            if (holds) ObtainContent(flags[position]);
        }
        // Computed after the loop so that flags obtained just now count towards the rewards.
        const std::uint32_t percent = ComputeFlagGroupPercent(record, group);
        for (std::uint32_t k = 0; k < kRewardFlagCount; ++k) {
            // The percentage must exceed the limit: 70 raises the first two reward flags, 71 the
            // first three, and only 100 the last.
            if (percent > kRewardPercents[k]) ObtainContent(record.contentFlags.conditionRewards[group][k]);
        }
    }
}

// The base is the sum of the entry's two values18, capped at 9999; a player's own entry takes the
// largest sum of all entries instead. The result is a percentage of it: 300 and 200 with a tuning
// value of 50 give 250. A battle that was not won gives 0.
std::uint32_t ComputeEntryBonus(const CProgressRecord& record, std::uint32_t battleEntry) {
    const CParamDatabase* database = GetParamDatabase();
    if (database == nullptr || battleEntry >= kBattleEntryCount) return 0;
    const CBattleProgress& battle = record.battle;
    if (battle.outcome != CBattleProgress::kWon) return 0;
    const auto sum = [&battle](std::uint32_t b) {
        return std::min<std::uint32_t>(battle.entries[b].values18[0] + battle.entries[b].values18[1],
                                       kEntrySumLimit);
    };
    std::uint32_t d = sum(battleEntry);
    const std::uint32_t entryRow = database->battleEntryRows[battleEntry];
    // The second player's entry row is compared only while that player is active, so a value left
    // in the set-up of a single-player battle has no effect.
    const bool players = entryRow == battle.setup.entryRows[0] ||
                         (record.battle.IsPlayerActive(1) && entryRow == battle.setup.entryRows[1]);
    if (players) {
        for (std::uint32_t b = 0; b < kBattleEntryCount; ++b) d = std::max(d, sum(b));
    }
    const std::uint8_t flags = battle.entries[battleEntry].flags;
    // A flagged or kept entry with no sum of its own, and not itself counted, borrows the smallest
    // sum among the counted entries. Without any counted entry it stays at 0.
    if (d == 0 && (flags & (kEntryFlagged | kEntryKept)) != 0 && (flags & kEntryCounted) == 0) {
        bool found = false;
        for (std::uint32_t b = 0; b < kBattleEntryCount; ++b) {
            if ((battle.entries[b].flags & kEntryCounted) == 0) continue;
            // The first sum found is taken as it is, because d is 0 at this point and a minimum
            // with it would always be 0.
            d = found ? std::min(d, sum(b)) : sum(b);
            found = true;
        }
    }
    return static_cast<std::uint16_t>(d * Tuning(*database, kTuningEntryBonus) / 100);
}

// The entry bonus plus a fixed addition for flagged entries. Both parts need a won battle, so any
// other outcome gives 0.
std::uint32_t ComputeBonusReward(const CProgressRecord& record, std::uint32_t battleEntry) {
    const CParamDatabase* database = GetParamDatabase();
    if (database == nullptr || battleEntry >= kBattleEntryCount) return 0;
    std::uint32_t reward = ComputeEntryBonus(record, battleEntry);
    if (record.battle.outcome == CBattleProgress::kWon &&
        (record.battle.entries[battleEntry].flags & kEntryFlagged)) {
        reward += static_cast<std::uint16_t>(Tuning(*database, kTuningRewardB) *
                                             Tuning(*database, kTuningRewardA) / 10000);
    }
    return static_cast<std::uint16_t>(reward);
}

// Books the battle in the collection: points and counters for each battle entry, then the next
// reward of each owned entry. Meant to run once per battle, since a second run would add the
// points, counters and progress again.
void ApplyEntryResults(CProgressRecord& record) {
    const CParamDatabase* database = GetParamDatabase();
    if (database == nullptr) return;
    const CParamDatabase& db = *database;
    CCollectionArea& collections = record.collections;

    for (std::uint32_t b = 0; b < kBattleEntryCount; ++b) {
        // The reward is computed from the battle's data and added to the key's points; battle
        // entries that share a key each contribute.
        collections.AddPoints(KeyOfBattleEntry(db, b), ComputeBonusReward(record, b));
        AccumulateEntry(record, b);
    }

    for (std::uint32_t index = 0; index < kCollectionOwnedCount; ++index) {
        SCollectionOwned& owned = collections.owned[index];
        if ((owned.flags & kOwnedBits) == 0) continue;
        // Finds the first reward not yet obtained. Rewards are thus gained in order and at most
        // one per owned entry in a call; an entry that has all three is done.
        std::uint32_t reward = 0;
        while (reward < kOwnedRewards && (owned.rewardFlags[reward] & kOwnedBits) != 0) ++reward;
        if (reward == kOwnedRewards) continue;
        // The first two bytes of the table row hold the entry row number used below; the list rows
        // of the rewards follow them.
        const std::uint8_t row = db.file12849Table5[index][kOwnedRewardRows + reward];
        if (row >= kCollectionRowCount) continue;
        const SCollectionListEntry& list = collections.list[row];
        if (list.flags & kListRaised) continue;
        const std::uint32_t step = owned.matchCounts[reward];
        // Step 0 is always ready, step 1 needs an obtained bit on the list row, and a higher step
        // needs the row's count to be exactly one less: step 3 waits for a count of 2.
        const bool ready = step == 0   ? true
                           : step == 1 ? (list.flags & kOwnedBits) != 0
                                       : list.count != 0 && list.count == step - 1;
        // The step also indexes the row's types and counts, so a step beyond them is skipped
        // before they are read.
        if (!ready || step >= std::size(db.collectionRows[row].bytes15)) continue;

        const CollectionRow& collection = db.collectionRows[row];
        const std::uint32_t type = collection.bytes15[step];
        const std::uint32_t count = db.ApplyBonusPercent(type, collection.values20[step]);
        // These types are judged for the owned entry's own row, all others for any entry.
        const bool ownEntry = type == 5 || (type >= 17 && type <= 24) || type == 32 || type == 33;
        const std::uint32_t entry = ownEntry ? zuno::LoadU16(&db.file12849Table5[index][0]) : kAnyEntry;
        // CheckCondition works on this copy, so the stored progress changes only in the branches
        // below.
        std::uint32_t total = owned.progress[reward];
        if (CheckCondition(record, type, count, entry, &total) != 0) {
            // Progress ends at the required count, not at the total: 55 reached for a count of 50
            // is stored as 50.
            owned.progress[reward] = count;
            collections.Obtain(row);
            ObtainContent(owned.rewardFlags[reward]);
        } else if (type == 1 || type == 3 || type == 18 || type == 20 || type == 32) {
            // Just the types with a lifetime part carry their partial total into the next battle.
            // For the others it is dropped with the local copy: 30 of 50 for type 17 is not
            // remembered.
            owned.progress[reward] = total;
        }
    }

    // Cleared only after the whole walk, so a raised row stays closed to every owned entry in it.
    for (SCollectionListEntry& list : collections.list) list.flags &= static_cast<std::uint8_t>(~kListRaised);
}

// Fills the battle's item counts from three sources: the item rows, the arena item and the newly
// raised group rewards. The item rows and the arena item assign their counts while the group
// rewards add to them, so the rewards must come last or they would be overwritten.
void AwardBattleItems(CProgressRecord& record) {
    const CParamDatabase* database = GetParamDatabase();
    if (database == nullptr) return;
    const CParamDatabase& db = *database;
    CBattleProgress& battle = record.battle;

    for (std::uint32_t item = 0; item < kBattleItemCount; ++item) {
        const auto& row = db.file12854Table1[item];
        const bool material = row[kItemType] == 0;
        const bool obtained = record.collections.items[item].obtained != 0;
        // An item already in the collection is given again only if it is a material whose row
        // allows repeats.
        if (obtained && (!material || row[kItemRepeat] == 0)) continue;

        const std::uint64_t mask =
            zuno::LoadU32(&row[kItemMask]) | (std::uint64_t{zuno::LoadU32(&row[kItemMask + 4])} << 32);
        // The test against 64 keeps the shift within the width of the mask; larger character
        // numbers count as not set.
        const auto hasBit = [mask](std::uint32_t c) { return c < 64 && ((mask >> c) & 1) != 0; };
        const std::uint8_t kind = row[kItemKind];
        std::uint32_t entries[kPlayerCount];
        std::uint32_t entryCount = 0;
        if (kind == kItemKindPlayers) {
            for (std::uint32_t p = 0; p < kPlayerCount; ++p) {
                if (!record.battle.IsPlayerActive(p)) continue;
                const std::uint32_t character = PlayerCharacter(record, p);
                if (character >= kCharacterCount) continue;
                const std::uint32_t base = db.characterRows[character].baseCharacter;
                // A player qualifies through the character itself or through its base character,
                // if it has one.
                if (!hasBit(character) && !(base < kCharacterCount && hasBit(base))) continue;
                // An item open to all characters is judged for any entry, a restricted one for the
                // entry row of the player who qualified.
                entries[entryCount++] = db.HasAllCharacterBits(item) ? kAnyEntry : battle.setup.entryRows[p];
            }
            // Without a qualifying player the item is skipped altogether, its material points
            // included.
            if (entryCount == 0) continue;
        } else {
            entries[entryCount++] = kAnyEntry;
        }

        const std::uint16_t key = zuno::LoadU16(&row[kItemKey]);
        std::uint32_t count = 0;
        // Materials earn one item per full 100 points: 350 points give 3, and the remainder is
        // lost.
        if (material && key != kNone16)
            count = Saturate(MaterialPoints(db, record, key) / kItemPointsPerCount, kItemCountLimit);

        const std::uint16_t stage = zuno::LoadU16(&row[kItemStage]);
        // A stage value outside the stage table means any stage. On the wrong stage the material
        // count just computed is discarded too.
        if (stage < kStageRowCount && stage != BattleStage(record)) continue;
        const std::uint32_t rowCount = db.ApplyBonusPercent(kind, zuno::LoadU32(&row[kItemAmount]));
        bool holds = false;
        // This kind asks for a rank, which needs a definite entry, so each character in the mask
        // is tried until one holds.
        if (kind == kItemKindCharacters) {
            for (std::uint32_t c = 0; c < kCharacterCount && !holds; ++c) {
                if (hasBit(c))
                    holds = CheckCondition(record, kind, rowCount, db.characterRows[c].entryRow, nullptr);
            }
        } else if (kind != kNone8) {
            for (std::uint32_t i = 0; i < entryCount && !holds; ++i)
                holds = CheckCondition(record, kind, rowCount, entries[i], nullptr);
        }
        // A condition that holds adds one item on top of the material count; for other items it is
        // the whole count.
        if (holds) ++count;
        battle.itemsObtained[item] =
            static_cast<std::uint8_t>(std::min<std::uint32_t>(count, kItemCountLimit));
    }

    const std::uint16_t arenaItem = battle.GetArenaItem();
    // Sets the count to exactly 1, replacing whatever the item rows gave for this item.
    if (IsArena(record) && arenaItem < kNoItem) battle.itemsObtained[arenaItem] = 1;

    for (std::uint32_t group = 0; group < kConditionGroupCount; ++group) {
        const auto& row = db.conditionGroups[group];
        for (std::uint32_t k = 0; k < kRewardFlagCount; ++k) {
            std::uint8_t& flag = record.contentFlags.conditionRewards[group][k];
            // Only a reward flag marked new pays out, and the mark is removed before paying, so a
            // reward is given once.
            if ((flag & kContentNew) == 0) continue;
            flag &= static_cast<std::uint8_t>(~kContentNew);
            const std::uint8_t* slot = &row[kGroupRewardSlots + kRewardSlotBytes * k];
            const std::uint16_t slotItem = zuno::LoadU16(slot);
            const std::uint16_t itemGroup = zuno::LoadU16(slot + 2);
            const std::uint16_t amount = zuno::LoadU16(slot + 4);
            // Without an item group the slot names a single item; with one, every item of the
            // group's list gets the full amount and the slot's own item is not used.
            if (itemGroup == kNone16) {
                if (slotItem != kNone16) AddItemCount(record, slotItem, amount);
                continue;
            }
            if (itemGroup >= std::size(db.file12854Table2)) continue;
            for (std::uint32_t i = 0; i < kItemListLength; ++i) {
                const std::int16_t listed = db.file12854Table2[itemGroup][i];
                // A negative number ends a list shorter than 24 items.
                if (listed < 0) break;
                AddItemCount(record, static_cast<std::uint32_t>(listed), amount);
            }
        }
    }
}
