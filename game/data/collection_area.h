// The collection area of the progress record: item counts, points per entry key, the 64 owned entries and
// the list behind the collection screens. It is saved verbatim, so its layout is part of the save image.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::uint32_t kCollectionItemCount = 301;
inline constexpr std::uint32_t kCollectionKeyCount = 64;
inline constexpr std::uint32_t kCollectionOwnedCount = 64;
inline constexpr std::uint32_t kCollectionListCount = 256;
// List entries 0 to 99 belong to the collection rows of the same index.
inline constexpr std::uint32_t kCollectionRowCount = 100;
inline constexpr std::uint8_t kItemCountLimit = 99;
inline constexpr std::uint16_t kEntryPointsLimit = 8000;

struct SCollectionItem {
    std::uint8_t held;      // spent by character growth
    std::uint8_t obtained;  // in total, at most 99
    std::uint8_t rest[46];
};
static_assert(sizeof(SCollectionItem) == 48);

struct SCollectionKey {
    std::uint16_t points;  // at most 8,000
    std::uint16_t counters[23];
};
static_assert(sizeof(SCollectionKey) == 48);

struct SCollectionOwned {
    std::uint32_t ownedWhenTaken;
    std::uint8_t flags;  // bit 0 or 1 owned, bit 2 taken, bit 3 cleared on taking
    std::uint8_t bytes5[3];
    std::uint32_t progress[3];
    std::uint8_t rewardFlags[3];
    std::uint8_t matchCounts[3];
    std::uint8_t rest[38];
};
static_assert(sizeof(SCollectionOwned) == 64);
static_assert(offsetof(SCollectionOwned, progress) == 8);
static_assert(offsetof(SCollectionOwned, rewardFlags) == 20);
static_assert(offsetof(SCollectionOwned, matchCounts) == 23);

struct SCollectionListEntry {
    std::uint8_t flags;  // bit 0 or 1 owned, 0x20 raised again, 0x45 on first obtaining
    std::uint8_t count;
    std::uint8_t position;  // display position
    std::uint8_t rest[13];
};
static_assert(sizeof(SCollectionListEntry) == 16);

class CCollectionArea {
public:
    // Empties the owned entries and the list, then InitList.
    void Construct();
    // Flags and counts 0, display positions recomputed.
    void InitList();
    // Display positions of entries 0 to 99 by (undefined, sort key), equal pairs in row order.
    void SortList();
    // The four tables in order; the cursor advances by 25,712 bytes. 1.
    int Write(std::uint8_t** cursor) const;
    // The same order, then SortList. 1.
    int Read(const std::uint8_t** cursor);

    // 1 when the list entry of the collection row changed; 0 for an undefined row, one of 100 or more, or
    // an owned entry already at its row's limit.
    int Obtain(std::uint32_t row);
    // Count obtained := min(count + amount, 99); then raises the collection milestone flags.
    void AddItemCount(std::uint32_t item, std::uint8_t amount);
    // 0 for a key of 64 or more; points := min(points + amount, 8,000); 1 when the tier rose.
    int AddPoints(std::uint32_t key, std::uint32_t amount);
    // Marks owned entry index (below 64, not yet owned) as taken, with its attribute match counts.
    void TakeOwnedEntry(std::uint32_t index);
    // 1 when a value of the item list row names an item whose held count is not 0.
    int AnyListedItemObtained(std::uint32_t listRow) const;
    // The description text of the row's id, in the set its first list entry's count names.
    void FormatDescription(std::uint32_t row, int player, char* out) const;

    SCollectionItem items[kCollectionItemCount];
    SCollectionKey keys[kCollectionKeyCount];
    SCollectionOwned owned[kCollectionOwnedCount];
    SCollectionListEntry list[kCollectionListCount];
};
static_assert(sizeof(CCollectionArea) == 25712);
static_assert(offsetof(CCollectionArea, keys) == 14448);
static_assert(offsetof(CCollectionArea, owned) == 17520);
static_assert(offsetof(CCollectionArea, list) == 21616);

// Tier 0 to 4 of a points value: 1,000, 3,000, 5,000 and 7,000 begin tiers 1 to 4.
std::uint32_t GetPointsTier(std::uint32_t points);
// The tier of the key entry's points in the live record; 0 for a key of 64 or more or without a record.
std::uint32_t GetEntryRankTier(std::uint32_t key);
// Defined collection rows 0 to 99 whose list entry is owned, in the live record.
std::uint32_t CountFlaggedEntries();
// Message text id with as many marks as the count of the first collection row of that id (none when no row
// has it).
void FormatEntryNameWithMarks(std::uint32_t id, int player, char* out);
