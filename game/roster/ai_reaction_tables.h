// The AI's reaction lists, one battle-wide container: per AI parameter row a state-update list (list A) and
// a state-execution list (list B), the surround patterns and the attack table.
#pragma once

#include <cstdint>
#include <span>
#include <type_traits>

#include "game/roster/ai_reaction_format.h"

namespace zuno {
class IMemoryAllocator;
}

// Records kept on a game allocator: made once at load, freed with their owner (or Free).
template <typename T>
class CAiRecordArray {
public:
    static_assert(std::is_trivially_destructible_v<T>);
    CAiRecordArray() = default;
    CAiRecordArray(const CAiRecordArray&) = delete;
    CAiRecordArray& operator=(const CAiRecordArray&) = delete;
    ~CAiRecordArray() { Free(); }

    // Replaces the contents with `count` default records on the allocator; false, and empty, when it has
    // no room. No records need no memory.
    bool Allocate(zuno::IMemoryAllocator* allocator, std::uint32_t count);
    void Free();

    std::uint32_t size() const { return count; }
    bool empty() const { return count == 0; }
    T& operator[](std::uint32_t i) { return records[i]; }
    const T& operator[](std::uint32_t i) const { return records[i]; }
    T* begin() { return records; }
    T* end() { return records + count; }
    const T* begin() const { return records; }
    const T* end() const { return records + count; }

private:
    zuno::IMemoryAllocator* owner = nullptr;
    T* records = nullptr;
    std::uint32_t count = 0;
};

struct SAiReactionChoice {
    std::uint8_t kind = 0;
    std::uint8_t weight = 0;
    std::uint16_t param = 0;
    std::int16_t value = 0;  // list B only
};

// Entries as loaded: keys of -1 match anything, bounds hold their defaults in place of 0xFFFF / -1.
struct SAiReactionEntryA {
    std::int16_t stance = -1;
    std::int16_t reactionKind = -1;
    std::int16_t ownState = -1;
    std::int16_t targetState = -1;
    std::int32_t minDistance = 0;
    std::int32_t maxDistance = 0;
    std::int16_t situationBit = -1;
    std::int16_t variant = -1;
    std::uint16_t minGrade = 0xFFFF;
    SAiReactionChoice choices[SAiListAEntryLayout::kChoiceCount] = {};
    std::uint32_t requiredBits = 0;
    std::uint16_t number = 0;
    std::uint16_t nextNumber = 0;
};

struct SAiReactionEntryB {
    std::int16_t reactionKind = -1;
    std::int16_t ownState = -1;
    std::int32_t minDistance = 0;
    std::int32_t maxDistance = 0;
    std::int32_t minAngle = 0;
    std::int32_t maxAngle = 0;
    std::int32_t minHeight = 0;
    std::int32_t maxHeight = 0;
    std::int16_t variant = -1;
    std::uint16_t minGrade = 0xFFFF;
    SAiReactionChoice choices[SAiListBEntryLayout::kChoiceCount] = {};
    std::uint32_t requiredBits = 0;
    std::uint16_t number = 0;
    std::uint16_t nextNumber = 0;
};

// One row's list. Blocks are numbered 0..3 for the shared blocks and 4 for the row's own; an entry's number
// is 1000 * block + its index in the block, and its next number names the entry after it in the list
// (kEndOfChain ends it). The loader writes both and keeps the entries in its own array in the order read;
// nothing points into the files.
template <typename Entry>
struct SAiReactionSet {
    static constexpr std::uint32_t kBlockCount = SAiReactionFileLayout::kSharedBlockCount + 1;
    static constexpr std::uint32_t kRowBlock = SAiReactionFileLayout::kSharedBlockCount;
    static constexpr std::uint32_t kNumberStride = 1000;
    static constexpr std::uint16_t kEndOfChain = 0xFFFF;

    bool hasRowBlock = false;
    std::uint32_t blockStart[kBlockCount] = {};
    std::uint32_t blockCount[kBlockCount] = {};
    CAiRecordArray<Entry> entries;
    std::uint16_t head = kEndOfChain;

    void Clear();
    // The entry a number names, or null when it names none.
    Entry* FindByNumber(std::uint16_t number);
};

using SAiReactionSetA = SAiReactionSet<SAiReactionEntryA>;
using SAiReactionSetB = SAiReactionSet<SAiReactionEntryB>;

// An attack the AI can start: how long it lasts and what it presses.
struct SAiAttackEntry {
    std::uint16_t frames = 0;
    std::uint32_t buttons = 0;
    std::uint32_t flags = 0;
};

struct SAiSurroundRule {
    std::uint8_t kind = 0;
    std::uint8_t weight = 0;
    std::int16_t value = 0;
};

// A surround pattern as loaded: keys of -1 match anything; bounds hold their defaults in place of 0xFFFF
// / -1. The countdowns are the planner's, per player.
struct SAiSurroundPattern {
    std::uint16_t period = 0;
    std::int16_t playerAction = -1;
    std::int16_t attackerAction = -1;
    std::int16_t playerStance = -1;
    std::int16_t attackerStance = -1;
    std::int16_t officerOrder = -1;
    std::uint16_t spreadCount = 0;
    std::int32_t minDistance = 0;
    std::int32_t maxDistance = 0;
    std::int32_t chaseLimit = 0;
    std::int32_t minAngle = 0;
    std::int32_t maxAngle = 0;
    std::int32_t minHeight = 0;
    std::int32_t maxHeight = 0;
    std::uint16_t lists = 0;
    std::uint16_t maxOrders = 0;
    std::uint8_t minGrade = SAiSurroundPatternLayout::kAnyGrade;
    SAiSurroundRule rules[SAiSurroundPatternLayout::kRuleCount] = {};
    std::uint32_t conditions = 0;
    std::uint16_t number = 0;  // its index in the file
    float countdowns[SAiSurroundPatternLayout::kPlayerCount] = {};
};

// What FindA compares an entry against.
struct SAiSituationA {
    std::uint32_t situationMask = 0;
    std::int16_t stance = 0;
    std::int16_t reactionKind = 0;
    std::uint16_t grade = 0;
    std::int16_t ownState = 0;
    std::int16_t targetState = 0;
    std::int32_t distance = 0;
    std::int16_t variant = 0;
    std::uint32_t bits = 0;
    bool reactionDone = false;
};

struct SAiSituationB {
    std::int16_t reactionKind = 0;
    std::uint16_t grade = 0;
    std::int16_t ownState = 0;
    std::int32_t distance = 0;
    std::int32_t angle = 0;
    std::int32_t height = 0;
    std::int16_t variant = 0;
    std::uint32_t bits = 0;
};

class CAiReactionTables {
public:
    // Clears every set, the pattern list and the attack table.
    void Init();
    // Frees every loaded block, the patterns and the attack table.
    void ReleaseAll();
    // Frees what it holds and the object itself, back to its allocator.
    void Destroy();
    // Loads the row's list from the archive, the files read on the allocator: the shared blocks that the
    // row's AI parameters name, then the row's own block. Succeeds at once when the row is loaded; 1, or 0
    // when any file is missing or bad, the set then left empty.
    int LoadListA(std::uint32_t row, zuno::IMemoryAllocator* allocator);
    int LoadListB(std::uint32_t row, zuno::IMemoryAllocator* allocator);
    // Archive file 2530, the file read on the allocator; succeeds at once when the patterns are loaded. A bad
    // or missing file leaves the list empty and fails (0).
    int LoadSurroundPatterns(zuno::IMemoryAllocator* allocator);
    // Archive file 2531, likewise.
    int LoadAttackTable(zuno::IMemoryAllocator* allocator);

    // Links a row's list from its files' bytes: the present shared blocks (at most four, in the row's order)
    // and the row's own block, the entries kept on the container's allocator. Succeeds at once when the row
    // is loaded; any bad file, or no room, frees the whole set and fails (0).
    int LinkListA(std::uint32_t row, std::span<const std::span<const std::uint8_t>> shared,
                  std::span<const std::uint8_t> rowBlock);
    int LinkListB(std::uint32_t row, std::span<const std::span<const std::uint8_t>> shared,
                  std::span<const std::uint8_t> rowBlock);

    // The same from the files' bytes, kept on the container's allocator.
    int LinkSurroundPatterns(std::span<const std::uint8_t> file);
    int LinkAttackTable(std::span<const std::uint8_t> file);

    bool HasSurroundPatterns() const { return hasSurroundPatterns; }
    // The patterns in list order: the last of the file first.
    std::span<SAiSurroundPattern> GetSurroundPatterns() {
        return {surroundPatterns.begin(), surroundPatterns.size()};
    }
    bool HasAttackTable() const { return hasAttackTable; }
    // Attack `index` (the table's entry index + 1); null outside the table.
    const SAiAttackEntry* GetAttackEntry(std::int32_t index) const;

    // The first entry in list order that matches; null when the row has no row block or nothing matches.
    const SAiReactionEntryA* FindA(std::uint32_t row, const SAiSituationA& situation);
    const SAiReactionEntryB* FindB(std::uint32_t row, const SAiSituationB& situation);

    // The row's set; null past the rows.
    SAiReactionSetA* GetListA(std::uint32_t row);
    SAiReactionSetB* GetListB(std::uint32_t row);

    zuno::IMemoryAllocator* allocator = nullptr;
    SAiReactionSetA listA[SAiReactionFileLayout::kRowCount];
    SAiReactionSetB listB[SAiReactionFileLayout::kRowCount];
    bool hasSurroundPatterns = false;
    CAiRecordArray<SAiSurroundPattern> surroundPatterns;
    bool hasAttackTable = false;
    CAiRecordArray<SAiAttackEntry> attackTable;

    // ---- the battle's one container, made and freed by the roster ----
    // Releases a container that exists, then makes a new one on the allocator, initialised, as the global;
    // null (and no global) when it cannot be allocated.
    static CAiReactionTables* Create(zuno::IMemoryAllocator* allocator);
    // Releases the global container's contents, frees it and clears the global; nothing when there is none.
    static void Release();
    static CAiReactionTables* Get();
};
