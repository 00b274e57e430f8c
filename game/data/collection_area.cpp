/*
 * Updates and saves the player's collection state, with row definitions, sort keys, limits and
 * attributes taken from the parameter database. Obtain, AddItemCount, AddPoints and TakeOwnedEntry
 * each change one of the four tables, and Write and Read copy all four as raw bytes. Display
 * positions are derived data, so SortList runs again after a reset and after Read. The free
 * functions that need a player's state take it from the live progress record.
 */
#include "game/data/collection_area.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <utility>

#include "spine/game_system_manager.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/data/table_messages.h"

namespace {

constexpr std::uint16_t kUndefinedRow = 0xFFFF;
constexpr std::uint16_t kNoListValue = 0xFFFF;
constexpr std::uint8_t kOwnedBits = 0x03;
constexpr std::uint8_t kFirstObtained = 0x45;
constexpr std::uint8_t kObtainedAgain = 0x20;
constexpr std::uint8_t kOwnedTaken = 0x05;
constexpr std::uint8_t kClearedOnTaking = 0x08;
constexpr std::uint8_t kNoAttribute = 255;
constexpr std::uint32_t kAttributeCount = 3;
constexpr std::uint32_t kListValues = 24;
constexpr std::uint32_t kTierStarts[] = {1000, 3000, 5000, 7000};

// Achievements for items obtained: at least 1, 50 and 100 different items.
struct SItemMilestone {
    std::uint32_t items;
    std::uint32_t achievement;
};
constexpr SItemMilestone kItemMilestones[] = {{1, 25}, {50, 26}, {100, 27}};

bool IsRowDefined(const CParamDatabase& database, std::uint32_t row) {
    return database.collectionRows[row].id != kUndefinedRow;
}

template <class T>
void CopyOut(std::uint8_t** cursor, const T& table) {
    std::memcpy(*cursor, &table, sizeof(table));
    *cursor += sizeof(table);
}

template <class T>
void CopyIn(const std::uint8_t** cursor, T& table) {
    std::memcpy(&table, *cursor, sizeof(table));
    *cursor += sizeof(table);
}

// The first row 0 to 99 with the id; kCollectionRowCount when none.
std::uint32_t FindRowById(const CParamDatabase& database, std::uint32_t id) {
    for (std::uint32_t row = 0; row < kCollectionRowCount; ++row) {
        if (database.collectionRows[row].id == id) return row;
    }
    return kCollectionRowCount;
}

}  // namespace

void CCollectionArea::Construct() {
    std::memset(owned, 0, sizeof(owned));
    std::memset(list, 0, sizeof(list));
    InitList();
}

void CCollectionArea::InitList() {
    for (std::uint32_t i = 0; i < kCollectionListCount; ++i) {
        list[i].flags = 0;
        list[i].count = 0;
        // Row order is the fallback: SortList changes nothing without a database, and entries 100
        // to 255 keep their own index.
        list[i].position = static_cast<std::uint8_t>(i);
    }
    SortList();
}

void CCollectionArea::SortList() {
    const CParamDatabase* database = GetParamDatabase();
    if (database == nullptr) return;
    std::array<std::uint8_t, kCollectionRowCount> order;
    for (std::uint32_t row = 0; row < kCollectionRowCount; ++row) order[row] = static_cast<std::uint8_t>(row);
    const auto key = [database](std::uint8_t row) {
        const CollectionRow& entry = database->collectionRows[row];
        return std::pair<int, std::uint16_t>(entry.id == kUndefinedRow ? 1 : 0, entry.sortKey);
    };
    std::stable_sort(order.begin(), order.end(),
                     [&key](std::uint8_t a, std::uint8_t b) { return key(a) < key(b); });
    for (std::uint32_t position = 0; position < kCollectionRowCount; ++position) {
        // order maps position to row, and this stores the inverse: if row 7 sorts first, order[0]
        // is 7 and list[7].position becomes 0.
        list[order[position]].position = static_cast<std::uint8_t>(position);
    }
}

// The caller provides room for all the bytes. The order must match Read, or saved data lands in
// the wrong tables.
int CCollectionArea::Write(std::uint8_t** cursor) const {
    CopyOut(cursor, items);
    CopyOut(cursor, keys);
    CopyOut(cursor, owned);
    CopyOut(cursor, list);
    return 1;
}

int CCollectionArea::Read(const std::uint8_t** cursor) {
    CopyIn(cursor, items);
    CopyIn(cursor, keys);
    CopyIn(cursor, owned);
    CopyIn(cursor, list);
    // Replaces the saved positions of entries 0 to 99 with ones from the current database; without
    // a database they stay as read.
    SortList();
    return 1;
}

int CCollectionArea::Obtain(std::uint32_t row) {
    const CParamDatabase* database = GetParamDatabase();
    if (database == nullptr || row >= kCollectionRowCount || !IsRowDefined(*database, row)) return 0;
    SCollectionListEntry& entry = list[row];
    if ((entry.flags & kOwnedBits) == 0) {
        // The first copy counts as 0, so count holds the extra ones: with a limit of 2, three
        // calls leave 0, 1 and 2, and a fourth returns 0.
        entry.count = 0;
        entry.flags |= kFirstObtained;
        return 1;
    }
    if (entry.count >= database->collectionRows[row].bytes12[0]) return 0;
    ++entry.count;
    entry.flags |= kObtainedAgain;
    return 1;
}

void CCollectionArea::AddItemCount(std::uint32_t item, std::uint8_t amount) {
    if (item >= kCollectionItemCount) return;
    std::uint8_t& obtained = items[item].obtained;
    // The sum is formed in int, so 90 + 200 is 290 and is cut to 99, where a byte would wrap to
    // 34.
    obtained = static_cast<std::uint8_t>(std::min<std::uint32_t>(obtained + amount, kItemCountLimit));
    const auto kinds = static_cast<std::uint32_t>(std::count_if(
        std::begin(items), std::end(items), [](const SCollectionItem& i) { return i.obtained != 0; }));
    CGameSystemManager* manager = GetGameSystemManager();
    if (manager == nullptr) return;
    for (const SItemMilestone& milestone : kItemMilestones) {
        // Milestones are tested independently, so 50 different items set flags 25 and 26 together;
        // setting a flag again changes nothing.
        if (kinds >= milestone.items) manager->achievementFlags[milestone.achievement] = 1;
    }
}

int CCollectionArea::AddPoints(std::uint32_t key, std::uint32_t amount) {
    if (key >= kCollectionKeyCount) return 0;
    std::uint16_t& points = keys[key].points;
    const std::uint32_t before = GetPointsTier(points);
    points = static_cast<std::uint16_t>(
        std::min<std::uint32_t>(std::uint32_t{points} + amount, kEntryPointsLimit));
    // Reports that the tier rose, not by how much: 900 + 2,500 goes from tier 0 to 2 and still
    // returns 1.
    return GetPointsTier(points) > before ? 1 : 0;
}

void CCollectionArea::TakeOwnedEntry(std::uint32_t index) {
    if (index >= kCollectionOwnedCount || (owned[index].flags & kOwnedBits) != 0) return;
    const CParamDatabase* database = GetParamDatabase();
    if (database == nullptr) return;
    const std::uint8_t* attributes = &database->file12849Table5[index][2];
    std::uint8_t matches[kAttributeCount] = {};
    // Counts repeats within the entry's own attributes: {4, 4, 7} starts with matches {0, 1, 0},
    // since only the second 4 has an equal before it.
    for (std::uint32_t i = 0; i < kAttributeCount; ++i) {
        if (attributes[i] == kNoAttribute) continue;
        for (std::uint32_t earlier = 0; earlier < i; ++earlier) {
            if (attributes[earlier] == attributes[i]) ++matches[i];
        }
    }
    std::uint32_t ownedCount = 0;
    // Adds matches with the entries already owned: an owned {4, 9, 4} turns {0, 1, 0} into {2, 3,
    // 0}. This entry's flags are set only after the loop, so it does not count itself. A match
    // count stays within a byte: at most 2 + 63 * 3 = 191.
    for (std::uint32_t n = 0; n < kCollectionOwnedCount; ++n) {
        if ((owned[n].flags & kOwnedBits) == 0) continue;
        ++ownedCount;
        const std::uint8_t* other = &database->file12849Table5[n][2];
        for (std::uint32_t i = 0; i < kAttributeCount; ++i) {
            if (attributes[i] == kNoAttribute) continue;
            for (std::uint32_t j = 0; j < kAttributeCount; ++j) {
                if (other[j] == attributes[i]) ++matches[i];
            }
        }
    }
    SCollectionOwned& entry = owned[index];
    entry.flags = static_cast<std::uint8_t>((entry.flags & ~kClearedOnTaking) | kOwnedTaken);
    entry.ownedWhenTaken = ownedCount;
    std::memcpy(entry.matchCounts, matches, sizeof(matches));
}

int CCollectionArea::AnyListedItemObtained(std::uint32_t listRow) const {
    const CParamDatabase* database = GetParamDatabase();
    if (database == nullptr || listRow >= std::size(database->file12854Table2)) return 0;
    for (std::uint32_t i = 0; i < kListValues; ++i) {
        const auto item = static_cast<std::uint16_t>(database->file12854Table2[listRow][i]);
        // Tests held, not obtained, so an item spent down to 0 no longer counts although its
        // obtained total remains.
        if (item != kNoListValue && item < kCollectionItemCount && items[item].held != 0) return 1;
    }
    return 0;
}

void CCollectionArea::FormatDescription(std::uint32_t row, int player, char* out) const {
    const CParamDatabase* database = GetParamDatabase();
    // Written before the checks so that an early return leaves a terminated string.
    out[0] = '\0';
    if (database == nullptr || row >= kCollectionRowCount) return;
    const std::uint16_t id = database->collectionRows[row].id;
    // Rows may share an id; the count then comes from the lowest such row, not necessarily the one
    // asked for.
    const std::uint32_t first = FindRowById(*database, id);
    GetDescriptionTextForPlayer(id, first < kCollectionRowCount ? list[first].count : 0, player, out);
}

std::uint32_t GetPointsTier(std::uint32_t points) {
    // upper_bound counts the starts not above points, so a start belongs to its own tier: 999
    // gives 0, 1,000 gives 1 and 7,000 gives 4.
    return static_cast<std::uint32_t>(
        std::upper_bound(std::begin(kTierStarts), std::end(kTierStarts), points) - std::begin(kTierStarts));
}

std::uint32_t GetEntryRankTier(std::uint32_t key) {
    const CProgressRecord* record = GetProgressRecord();
    if (record == nullptr || key >= kCollectionKeyCount) return 0;
    return GetPointsTier(record->collections.keys[key].points);
}

std::uint32_t CountFlaggedEntries() {
    const CProgressRecord* record = GetProgressRecord();
    const CParamDatabase* database = GetParamDatabase();
    if (record == nullptr || database == nullptr) return 0;
    std::uint32_t count = 0;
    for (std::uint32_t row = 0; row < kCollectionRowCount; ++row) {
        if (IsRowDefined(*database, row) && (record->collections.list[row].flags & kOwnedBits) != 0) ++count;
    }
    return count;
}

void FormatEntryNameWithMarks(std::uint32_t id, int player, char* out) {
    const CProgressRecord* record = GetProgressRecord();
    const CParamDatabase* database = GetParamDatabase();
    // Stays 0 without a record, a database or a row with this id, and the name is still formatted.
    std::uint32_t marks = 0;
    if (record != nullptr && database != nullptr) {
        const std::uint32_t row = FindRowById(*database, id);
        if (row < kCollectionRowCount) marks = record->collections.list[row].count;
    }
    FormatTextWithMarks(id, marks, player, out);
}
