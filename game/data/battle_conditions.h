// The goals a won battle is measured against: one condition evaluator over the battle section, the
// character records, the collection area and the profile; the condition groups of the battle's stage, the
// points and rewards of the battle entries and owned entries, and the item counts a battle yields.
#pragma once

#include <cstdint>

class CProgressRecord;

// A condition's entry row that stands for any entry.
inline constexpr std::uint32_t kAnyEntry = 206;

// 1 when condition (type, count) holds for the entry row; the accumulator, when given, carries the running
// total of the summing types in and out.
int CheckCondition(const CProgressRecord& record, std::uint32_t type, std::uint32_t count,
                   std::uint32_t entry, std::uint32_t* accumulator);
// Condition flags of the groups of the battle's stage, and their reward flags by the groups' percentages.
void EvaluateConditionGroups(CProgressRecord& record);
// Points of the 74 battle entries to their key entries, then the next reward of every owned entry.
void ApplyEntryResults(CProgressRecord& record);
// Key entry points of a battle entry, kept to 16 bits; 0 unless the battle is won.
std::uint32_t ComputeEntryBonus(const CProgressRecord& record, std::uint32_t battleEntry);
// The entry bonus plus the reward of an entry flagged at the end of a won battle.
std::uint32_t ComputeBonusReward(const CProgressRecord& record, std::uint32_t battleEntry);
// The item counts of a won battle, at most 99 each.
void AwardBattleItems(CProgressRecord& record);

// Folds a battle entry into the key entry of its entry row's key; counters stop at 50,000.
void AccumulateEntry(CProgressRecord& record, std::uint32_t battleEntry);
