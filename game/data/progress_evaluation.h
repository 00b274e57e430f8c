// What the progress record unlocks: stages, characters and their play modes, key rewards and owned
// entries, summaries, the unlock table and its shop, and the completion percentages of the save summary
// and the achievements. Every flag byte follows the content flag byte rules of the progress record.
#pragma once

#include <cstdint>

class CProfileRecord;
class CProgressRecord;

inline constexpr std::uint32_t kConditionGroupCount = 30;
inline constexpr std::uint32_t kConditionGroupFlags = 9;
inline constexpr std::uint32_t kUnlockRowCount = 210;
// Unlock rows opened by complete categories.
inline constexpr std::uint32_t kUnlockRowTable80Complete = 203;
inline constexpr std::uint32_t kUnlockRowGalleryComplete = 204;
inline constexpr std::uint32_t kUnlockRowGroupsComplete = 205;
// A character argument of EvaluateUnlocks that also stands for character 21.
inline constexpr std::int32_t kUnlockAliasCharacter = 118;
// Progress flag word bit: entry and unlock rows are frozen.
inline constexpr std::uint32_t kProgressFlagFrozenUnlocks = 0x80000;

// 100 when available reaches counted (also with nothing counted), 0 with nothing available, else the
// share in percent clamped to 1..99 and truncated.
std::uint32_t ComputePercent(std::uint32_t available, std::uint32_t counted);

// Entry 0..66 of the entry table, when the record is not frozen and its database row is defined. The flag.
std::uint8_t MarkEntryObtained(CProgressRecord& record, std::uint32_t entry);
// Unlock row 0..209, when the record is not frozen. The flag; 0 for a row outside the table.
std::uint8_t ObtainUnlockRow(CProgressRecord& record, std::uint32_t row);
void ObtainSingleUnlock0(CProgressRecord& record);
void ObtainSingleUnlock1(CProgressRecord& record);
void ObtainSingleUnlock2(CProgressRecord& record);

// Stage entries whose lists of cleared stages and story bits are met open (or are shown while a second
// list still holds them back).
void EvaluateStageUnlocks(CProgressRecord& record);
// Characters open through their key character or their opening stage.
void EvaluateCharacterUnlocks(CProgressRecord& record);
// Costume slot 1 of characters 28, 23 and 26.
void GrantFixedCostumes(CProgressRecord& record);
// Key reward flags from the key entries' points, and the owned entries the battle of the stage gives.
void EvaluateKeyRewards(CProgressRecord& record, std::uint32_t stage);
// Summary flags of categories with anything available, play mode 4, and the completion achievements.
// Returns the completion percentage.
std::uint32_t EvaluateSummaryFlags(CProgressRecord& record);
// Unlock rows (not shop rows) whose requirements hold; -1 for an argument that nothing equals.
void EvaluateUnlocks(CProgressRecord& record, std::int32_t character, std::int32_t key1, std::int32_t key2,
                     std::int32_t collectionKey);
// Unlock rows 203, 204 and 205 for complete categories.
void EvaluateCompletionUnlocks(CProgressRecord& record);
// Collection flags of the pair and 81-row tables whose stages are cleared.
void EvaluateClearedStageCollections(CProgressRecord& record);
// Play modes 1, 6 and 13 opened by stage entries 0 and 18.
void EvaluateModeUnlocks(CProgressRecord& record);

// Stage entries cleared on difficulty 3.
std::uint32_t CountSpecialStages(const CProgressRecord& record);
// Category 0 pairs, 1 the 81-row table, 2 the gallery, 3 the 80-row table, 5 the key rewards; others
// count nothing. count and available may be null.
std::uint32_t ComputeCategoryPercent(const CProgressRecord& record, std::uint32_t category,
                                     std::uint32_t* count, std::uint32_t* available);
// Over categories 0, 1, 2, 3 and 5 together.
std::uint32_t ComputeCompletionPercent(const CProgressRecord& record);
// The share of the group's nine flags; 0 for a group outside the table.
std::uint32_t ComputeFlagGroupPercent(const CProgressRecord& record, std::uint32_t group);
// Available flags over the 30 condition groups, at most 270.
std::uint32_t CountGroupFlags(const CProgressRecord& record);
// 0 when the stage is open for mode 0 (available) or mode 1 (available and cleared); else 1.
int IsStageLocked(const CProgressRecord& record, std::uint32_t mode, std::uint32_t stage);

// 0 for rows whose shop reward has kind 1 to 4, else 1.
int IsSingleShopRow(std::uint32_t row);
// 1 when the row is offered and affordable.
int CanBuyShopRow(const CProgressRecord& record, std::uint32_t row);
// Pays the row's price, grants it and marks it sold; 0 when the balance is short.
int BuyShopRow(CProgressRecord& record, std::uint32_t row);
// The row's direct or shop reward.
void GrantShopRow(CProgressRecord& record, std::uint32_t row);
// The row's price: its value, scaled for shop rewards of kinds 6 to 9 by the profile's level of the row.
std::uint32_t ComputeShopPrice(const CProgressRecord& record, std::uint32_t row);

// Counts a key in the current profile's eight level entries: a known key rises by one, else the first free
// entry takes it; nothing when all eight hold other keys.
void AddPurchasedEntry(CProfileRecord& profile, std::uint32_t key);

// System texts 136 to 139; "" for another level.
const char* GetLevelLabelText(std::uint32_t level);
// Both players' motor requests back to {1, 0, 0}.
void ResetPadSwitchStates();
// The two loading picture ids for a character (37: none, drawn among the open ones).
void PickLoadingPictureIds(const CProgressRecord& record, std::uint32_t character, std::uint32_t* first,
                           std::uint32_t* second);
// The two voices that preview a character choice: the character's own pair in its block of seven from 3203,
// choice 37 one of the unlocked characters' (drawn when several are), 3208 and 3209 for any other choice or
// when no character is unlocked.
void GetCharacterPreviewVoices(const CProgressRecord& record, std::int32_t choice, std::int32_t* first,
                               std::int32_t* second);
// Character k (0..36) counts as unlocked for the option screens.
bool IsCharacterChoiceUnlocked(const CProgressRecord& record, std::int32_t character);
