/*
 * Builds the run-time action, hit, timed and sound event tables of one character kind from its
 * files and hands them to a character slot. CActionLoad does this as a fixed chain of steps, each
 * relying on members the earlier steps filled: actions first, then hits copied per matching
 * action, then links between records, then conversion to seconds. The slot is written only once
 * the whole chain has succeeded. File images and lookup indexes live in a file pool during the
 * load, while finished tables come from the caller's allocator, which must also free them. A
 * separate entry point only flags the effect resources of a kind.
 */
#include "game/data/character_action_loader.h"

#include <algorithm>
#include <cstring>
#include <numbers>
#include <utility>

#include "app/file_read_manager.h"
#include "app/game_object.h"
#include "math/byte_reader.h"
#include "engine/scene/model_data.h"
#include "game/camera/effect_manager.h"
#include "game/data/game_database.h"
#include "game/data/game_database_format.h"
#include "game/data/resource_pools.h"
#include "sound/se/pavo_se_manager.h"

namespace {

// File images and scratch indexes come from this pool and are gone when a load ends, so nothing
// handed to a slot may point into it.
constexpr int kPoolFileData = 6;
constexpr std::uint32_t kHeaderBytes = SDatabaseHeaderLayout::kBytes;
// Marks an empty 16-bit field, and in several rows also ends the list it stands in, so it can't
// serve as a real kind, group or row number.
constexpr std::uint16_t kNone = 0xFFFF;
constexpr float kFramesPerSecond = 60.0f;

// Kinds above this one load only their own hit and timed files; their row in the kind table isn't
// looked at.
constexpr std::int32_t kLastLinkingKind = 115;
// The shared kind's actions are numbered from 1,000.
constexpr std::uint16_t kSharedActionBase = 1000;
// Sequence numbers of each merged table that was loaded start this far after those of the one
// before.
constexpr std::uint32_t kSequenceStep = 1000;
// Takes an action id back to its index: with the shared base, id 1012 and id 12 both give index
// 12.
constexpr std::uint32_t kGroupModulus = 1000;

constexpr int kLinkSlots = SKindRowLayout::kLinkSlots;
constexpr int kTables = 1 + kLinkSlots;
// Merge order: the linked kinds' tables first, the kind's own last.
constexpr int kMergeOrder[kTables] = {1, 2, 3, 4, 0};

// An optional frame count at or above this means no time, and is stored as -1 instead of being
// divided.
constexpr float kNoTimeFrames = 999.0f;

constexpr std::uint16_t kCuesAskedBelow = 1000;
constexpr std::int32_t kCuesPerBank = 128;
// Duration written for a looping cue whose sound entry gives no end.
constexpr float kOpenLoopSeconds = 16.65f;

// The three setters go through memcpy so that a field can sit at any byte offset of a record
// without alignment or aliasing trouble. They store in the machine's own byte order.
void Set16(std::uint8_t* at, std::uint16_t value) {
    std::memcpy(at, &value, sizeof(value));
}

void Set32(std::uint8_t* at, std::uint32_t value) {
    std::memcpy(at, &value, sizeof(value));
}

void SetF(std::uint8_t* at, float value) {
    std::memcpy(at, &value, sizeof(value));
}

zuno::IMemoryAllocator* FileData() {
    return GetPool(kPoolFileData);
}

// The row of a database table image, or null when the table does not hold it.
const std::uint8_t* FindRow(const std::uint8_t* table, std::uint32_t size, std::uint32_t rowBytes,
                            std::uint32_t row) {
    // The size is tested before the count is read, so a table shorter than its header is never
    // dereferenced.
    if (table == nullptr || size < kHeaderBytes || row >= zuno::LoadU32(table)) return nullptr;
    // The count word alone isn't trusted to match the block: the end of the row must fit too. The
    // product is made in 64 bits, so a large row number can't wrap into range.
    if (kHeaderBytes + std::uint64_t{rowBytes} * (row + 1) > size) return nullptr;
    return table + kHeaderBytes + std::uint64_t{rowBytes} * row;
}

// A loaded file of records: 32-bit count at 0, records from 16.
struct SRecordFile {
    std::uint8_t* image = nullptr;
    std::uint32_t size = 0;
    std::uint32_t count = 0;

    std::uint8_t* Record(std::uint32_t index, std::uint32_t bytes) const {
        // There is no bounds check here; callers keep index below count, which LoadRecordFile has
        // matched against the file size for the same record length.
        return image + kHeaderBytes + std::uint64_t{bytes} * index;
    }
};

// Whether an entry of `bytes` at `at` lies wholly in the data after the records.
bool IsInListArea(std::uint64_t at, std::uint32_t bytes, std::uint32_t listStart, std::uint32_t size) {
    // The lower bound keeps a list from overlapping the fixed records, whose fields are rewritten
    // during the load.
    return at >= listStart && at + bytes <= size;
}

// Whether a list that starts `offset` bytes after `from` stays in the list area: every entry inside it,
// every next field pointing forward; with `transitions`, each entry's conditional list too.
bool CheckList(std::uint64_t from, std::uint32_t offset, bool transitions, const std::uint8_t* image,
               std::uint32_t listStart, std::uint32_t size) {
    const std::uint32_t bytes = transitions ? STransitionLayout::kBytes : SConditionalActionLayout::kBytes;
    // Offsets are relative: the first counts from the record, each later one from the entry
    // holding it. They are unsigned and 0 ends the list, so the walk only moves forward and must
    // end. With from 100, offset 60 and a next field of 20, the entries are at 160 and 180.
    for (std::uint64_t at = from + offset; offset != 0;) {
        // The whole entry must lie inside before its fields are read below.
        if (!IsInListArea(at, bytes, listStart, size)) return false;
        // The conditional list starts relative to this transition. The inner call passes false, so
        // the recursion is one level deep.
        if (transitions &&
            !CheckList(at, zuno::LoadU32(image + at + STransitionLayout::kConditionals), false, image,
                       listStart, size)) {
            return false;
        }
        offset = zuno::LoadU32(image + at + STransitionLayout::kNext);
        at += offset;
    }
    return true;
}

// Whether every list and phase table the action records point at lies in the data after the records.
bool CheckActionLinks(const std::uint8_t* image, std::uint32_t size, std::uint32_t count) {
    using Action = SActionRecordLayout;
    // Fits 32 bits because LoadRecordFile has already found that this many records lie within the
    // file; call this only after that check.
    const std::uint32_t listStart = kHeaderBytes + count * Action::kBytes;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t record = kHeaderBytes + std::uint64_t{Action::kBytes} * i;
        for (const std::uint32_t field : Action::kListFields) {
            // Only the transitions field holds entries with nested lists, so it alone is checked
            // with the longer entry layout.
            if (!CheckList(record, zuno::LoadU32(image + record + field), field == Action::kTransitions, image,
                           listStart, size)) {
                return false;
            }
        }
        // An offset of 0 means the action has no phase table. Any other offset counts from the
        // start of the record, like the list fields.
        const std::uint32_t phases = zuno::LoadU32(image + record + Action::kPhaseTable);
        if (phases != 0 && !IsInListArea(record + phases, SActionPhaseLayout::kBytes, listStart, size))
            return false;
    }
    return true;
}

// Loads the file and checks that its count of records fits it; false (nothing kept) otherwise.
bool LoadRecordFile(std::uint32_t fileId, std::uint32_t recordBytes, SRecordFile* file) {
    file->image = static_cast<std::uint8_t*>(LoadFileById(fileId, FileData(), &file->size));
    if (file->image == nullptr) return false;
    // A file too short for its header gets count 0 here, so the count word isn't read past its
    // end; the next test then rejects it.
    file->count = file->size >= kHeaderBytes ? zuno::LoadU32(file->image) : 0;
    // The size test comes first because the subtraction would wrap for a short file. The
    // multiplication is in 64 bits so that a huge count can't wrap to a small product and pass.
    if (file->size < kHeaderBytes || std::uint64_t{file->count} * recordBytes > file->size - kHeaderBytes) {
        FileData()->Free(file->image);
        *file = {};
        return false;
    }
    return true;
}

// Clears the struct after freeing, so a second call does nothing. The merge relies on this: it
// frees the files early and the destructor goes over them again.
void FreeRecordFile(SRecordFile* file) {
    if (file->image != nullptr) FileData()->Free(file->image);
    *file = {};
}

// A map from 16-bit keys to 32-bit values (0: none), open-addressed over a block of pool 6 sized for the
// keys one load can hold.
class CKeyIndex {
public:
    CKeyIndex() = default;
    ~CKeyIndex() { Release(); }
    CKeyIndex(const CKeyIndex&) = delete;
    CKeyIndex& operator=(const CKeyIndex&) = delete;

    // Room for count keys; false when the block cannot be had.
    bool Create(std::uint32_t count) {
        // Lets an index be created again without leaking its old block.
        Release();
        // The capacity is a power of two, so masking replaces a modulo, and it exceeds twice the
        // key count, so an empty entry always remains to stop a probe. For 10 keys the loop needs
        // at least 21 and settles on 32.
        capacity = 16;
        while (capacity < 2 * std::uint64_t{count} + 1) capacity *= 2;
        if (capacity * sizeof(SEntry) > 0x7FFFFFFF) return false;
        // Zeroed memory is what makes every entry start out empty with value 0.
        entries = static_cast<SEntry*>(FileData()->AllocateZeroed(
            static_cast<std::int32_t>(capacity * sizeof(SEntry)), &kGameAllocInfo));
        return entries != nullptr;
    }
    void Release() {
        if (entries != nullptr) FileData()->Free(entries);
        entries = nullptr;
    }
    // The key's value, made 0 when the key is new.
    std::uint32_t& operator[](std::uint16_t key) {
        // Probes linearly from the hash to the key or the first empty entry, and claims that entry
        // even if the caller leaves the value at 0. The table doesn't grow, so no more distinct
        // keys may be added than Create was given; in return the reference stays valid until
        // Release.
        std::uint64_t i = Hash(key);
        while (entries[i].stored != 0 && entries[i].stored != key + 1u) i = (i + 1) & (capacity - 1);
        entries[i].stored = key + 1u;
        return entries[i].value;
    }
    // Looks a key up without adding it, so keys outside the index can be asked for freely. Create
    // must have succeeded first, as entries is used unchecked.
    std::uint32_t Get(std::uint16_t key) const {
        for (std::uint64_t i = Hash(key); entries[i].stored != 0; i = (i + 1) & (capacity - 1)) {
            if (entries[i].stored == key + 1u) return entries[i].value;
        }
        return 0;
    }

private:
    struct SEntry {
        // The offset of one lets key 0 be stored, and key 0xFFFF becomes 0x10000, which is why
        // this field is wider than a key.
        std::uint32_t stored;  // key + 1; 0 for an empty entry
        std::uint32_t value;
    };
    std::uint64_t Hash(std::uint16_t key) const { return (key * 40503u) & (capacity - 1); }

    SEntry* entries = nullptr;
    std::uint64_t capacity = 0;
};

// Everything one load holds until it succeeds; the destructor frees what was not handed to the slot.
class CActionLoad {
public:
    CActionLoad(std::int32_t kind, zuno::IMemoryAllocator* allocator, const SCharacterActionSources& sources)
        : kind(kind), allocator(allocator), sources(sources) {}
    ~CActionLoad();
    CActionLoad(const CActionLoad&) = delete;
    CActionLoad& operator=(const CActionLoad&) = delete;

    bool Run(SCharacterSlot* slot, std::uint32_t flags);

private:
    bool LoadActions();
    bool LoadHitAndTimedFiles();
    bool CountAndCheckHits();
    bool IndexAttachGroups();
    // The first action (index + 1, 0 for none) whose attach group at the offset is the group.
    std::uint32_t FirstMatch(int which, std::uint16_t group) const { return attachIndex[which].Get(group); }
    std::uint32_t CountMatches(int which, std::uint16_t group) const;
    bool MergeTables();
    std::uint16_t Remap(std::uint16_t value) const;
    bool LoadSoundLinkAndEffects();
    bool LinkTimedRecords();
    bool ResolveHits();
    bool ResolveActions();
    void CollectSoundEvents(std::uint8_t* action, std::uint32_t* nextEntry);
    std::uint8_t* Allocate(std::uint64_t bytes);
    void Free(std::uint8_t*& block);

    std::int32_t kind;
    zuno::IMemoryAllocator* allocator;
    // Held by reference, so the caller's sources must outlive the load.
    const SCharacterActionSources& sources;

    std::uint8_t* actions = nullptr;
    std::uint32_t actionCount = 0;
    SRecordFile hitFiles[kTables];
    SRecordFile timedFiles[kTables];
    // Points into the remap table of the sources and isn't owned. It stays null for a kind without
    // linked kinds, and Remap then changes nothing.
    const std::uint8_t* remapRow = nullptr;
    std::uint32_t mergedHits = 0;
    std::uint32_t mergedTimed = 0;
    std::uint8_t* hits = nullptr;
    std::uint8_t* timed = nullptr;
    SRecordFile soundFile;
    std::uint8_t* linkFile = nullptr;
    std::uint32_t linkSize = 0;
    std::uint8_t* soundEvents = nullptr;
    CActionEffectTable* actionEffects = nullptr;
    SCharacterExtraPair* extraPair = nullptr;
    // Per attach offset (0x1000, 0x4000): each group's first action and each action's next of its group
    // (index + 1, 0 for none).
    CKeyIndex attachIndex[2];
    std::uint32_t* nextMatch[2] = {};
    // Per hit table: the attach kind each record was counted with (-1: one plain copy), so that the
    // merge makes exactly the copies the hit table was sized for.
    std::int8_t* countedAttach[kTables] = {};
    // Per key: the last timed record (byte offset + 1 in its table) with that key.
    CKeyIndex lastTimedOfKey;
    // Per action id: its first sound entry (index + 1).
    CKeyIndex firstSoundOfKey;
};

// Runs after success as well as failure. Members handed to the slot were set to null by Run, and
// those freed early were cleared, so nothing is freed twice. Pool blocks and allocator blocks go
// back to where they came from; the key indexes release themselves.
CActionLoad::~CActionLoad() {
    for (SRecordFile& file : hitFiles) FreeRecordFile(&file);
    for (SRecordFile& file : timedFiles) FreeRecordFile(&file);
    FreeRecordFile(&soundFile);
    if (linkFile != nullptr) FileData()->Free(linkFile);
    for (std::uint32_t*& next : nextMatch) {
        if (next != nullptr) FileData()->Free(next);
    }
    for (std::int8_t* counted : countedAttach) {
        if (counted != nullptr) FileData()->Free(counted);
    }
    Free(actions);
    Free(hits);
    Free(timed);
    Free(soundEvents);
    if (actionEffects != nullptr) DeleteGameObject(actionEffects, allocator);
    if (extraPair != nullptr) allocator->Free(extraPair);
}

std::uint8_t* CActionLoad::Allocate(std::uint64_t bytes) {
    // The allocator takes a signed 32-bit size, so larger requests fail here instead of turning
    // negative. This also keeps byte offsets into the tables within 32 bits.
    if (bytes > 0x7FFFFFFF) return nullptr;
    // Asks for at least one byte, so that a null result means failure and not an empty table.
    return static_cast<std::uint8_t*>(allocator->AllocateZeroed(
        static_cast<std::int32_t>(std::max<std::uint64_t>(bytes, 1)), &kGameAllocInfo));
}

void CActionLoad::Free(std::uint8_t*& block) {
    if (block != nullptr) allocator->Free(block);
    block = nullptr;
}

bool CActionLoad::Run(SCharacterSlot* slot, std::uint32_t flags) {
    // The order is fixed: counting hits needs the actions and their ids, the merge needs the
    // counts and the loaded files, and linking needs the merged tables. The short circuit stops at
    // the first failure and leaves the cleanup to the destructor.
    if (!LoadActions() || !LoadHitAndTimedFiles() || !CountAndCheckHits() || !MergeTables()) return false;
    if (!LoadSoundLinkAndEffects() || !LinkTimedRecords() || !ResolveHits() || !ResolveActions())
        return false;
    // Either bit 0 or bit 2 asks for the pair. It is allocated before the slot is touched, so
    // running out of memory here still leaves the slot empty.
    if ((flags & 0x5) != 0) {
        extraPair = static_cast<SCharacterExtraPair*>(allocator->AllocateZeroed(
            static_cast<std::int32_t>(sizeof(SCharacterExtraPair)), &kGameAllocInfo));
        if (extraPair == nullptr) return false;
    }
    // Nothing can fail from here on. Each exchange moves ownership to the slot and leaves null
    // behind for the destructor.
    slot->loadedFlag = 1;
    slot->actionTable = std::exchange(actions, nullptr);
    slot->hitTable = std::exchange(hits, nullptr);
    slot->timedTable = std::exchange(timed, nullptr);
    slot->soundEventTable = std::exchange(soundEvents, nullptr);
    slot->extraPair = std::exchange(extraPair, nullptr);
    slot->actionEffects = std::exchange(actionEffects, nullptr);
    slot->self = slot;
    return true;
}

bool CActionLoad::LoadActions() {
    SRecordFile file;
    if (!LoadRecordFile(GetCharacterActionFiles(kind).action, SActionRecordLayout::kBytes, &file))
        return false;
    // An action whose lists leave the file fails the load like a missing file.
    if (!CheckActionLinks(file.image, file.size, file.count)) {
        FreeRecordFile(&file);
        return false;
    }
    // The whole file is copied, not just the records, because list and phase offsets count from
    // the records into the data behind them and stay valid only if the layout is kept.
    actions = Allocate(file.size);
    if (actions != nullptr) std::memcpy(actions, file.image, file.size);
    actionCount = file.count;
    FreeRecordFile(&file);
    if (actions == nullptr) return false;
    // Ids are given by position and overwrite what the file held. Action 12 gets id 12, or 1012
    // for the shared kind, so the two sets stay apart while each has fewer than 1,000 actions.
    const std::uint16_t base = kind == kSharedCharacterKind ? kSharedActionBase : 0;
    for (std::uint32_t i = 0; i < actionCount; ++i) {
        Set16(actions + kHeaderBytes + SActionRecordLayout::kBytes * i + SActionRecordLayout::kId,
              static_cast<std::uint16_t>(base + i));
    }
    return true;
}

bool CActionLoad::LoadHitAndTimedFiles() {
    const SCharacterActionFiles files = GetCharacterActionFiles(kind);
    // The kind's own files go to index 0 and are required, even if they hold no records.
    if (!LoadRecordFile(files.hit, SHitRecordLayout::kBytes, &hitFiles[0]) ||
        !LoadRecordFile(files.timed, STimedRecordLayout::kBytes, &timedFiles[0])) {
        return false;
    }
    if (kind > kLastLinkingKind) return true;
    const std::uint8_t* row = FindRow(sources.kindTable, sources.kindTableSize, SKindRowLayout::kBytes,
                                      static_cast<std::uint32_t>(kind));
    // A missing row or a cleared flag isn't an error: the kind simply has no linked kinds, and its
    // own two files are enough.
    if (row == nullptr ||
        (zuno::LoadU32(row + SKindRowLayout::kFlags) & SKindRowLayout::kFlagLinkedKinds) == 0)
        return true;
    remapRow = FindRow(sources.remapTable, sources.remapTableSize, STable32Layout::kBytes,
                       static_cast<std::uint32_t>(kind));
    // Linked records need their ids remapped, so a linking kind without a remap row fails the
    // load.
    if (remapRow == nullptr) return false;
    for (int i = 0; i < kLinkSlots; ++i) {
        const std::uint16_t hitKind = zuno::LoadU16(row + SKindRowLayout::kLinkedHitKinds + 2 * i);
        const std::uint16_t timedKind = zuno::LoadU16(row + SKindRowLayout::kLinkedTimedKinds + 2 * i);
        // Hit and timed kinds are independent, so a slot may give one and not the other. An empty
        // slot leaves a null image that later passes skip; a file that is named but can't be
        // loaded fails the whole load.
        if (hitKind != kNone &&
            !LoadRecordFile(GetLinkedHitFileId(hitKind), SHitRecordLayout::kBytes, &hitFiles[i + 1])) {
            return false;
        }
        if (timedKind != kNone && !LoadRecordFile(GetLinkedTimedFileId(timedKind), STimedRecordLayout::kBytes,
                                                  &timedFiles[i + 1])) {
            return false;
        }
    }
    return true;
}

bool CActionLoad::IndexAttachGroups() {
    const std::uint32_t offsets[2] = {SActionRecordLayout::kAttachGroup1000,
                                      SActionRecordLayout::kAttachGroup4000};
    for (int which = 0; which < 2; ++which) {
        // One element at least, so that a kind with no actions doesn't ask for a block of size 0.
        nextMatch[which] = static_cast<std::uint32_t*>(FileData()->AllocateZeroed(
            static_cast<std::int32_t>(std::max(actionCount, 1u) * sizeof(std::uint32_t)), &kGameAllocInfo));
        if (nextMatch[which] == nullptr || !attachIndex[which].Create(actionCount)) return false;
        // Last to first, so that every group's chain runs in action order.
        for (std::uint32_t a = actionCount; a-- > 0;) {
            const std::uint16_t group =
                zuno::LoadU16(actions + kHeaderBytes + SActionRecordLayout::kBytes * a + offsets[which]);
            // Puts the action at the head of its group's chain. If actions 2 and 5 share a group,
            // 5 goes in first with next 0, then 2 is stored with next 6, and the head becomes 3.
            // Read back less one, the chain gives 2, then 5.
            std::uint32_t& first = attachIndex[which][group];
            nextMatch[which][a] = first;
            first = a + 1;
        }
    }
    return true;
}

// Walks the chain from the group's first action. Links are index + 1, hence the a - 1, and a group
// without actions gives 0.
std::uint32_t CActionLoad::CountMatches(int which, std::uint16_t group) const {
    std::uint32_t matches = 0;
    for (std::uint32_t a = FirstMatch(which, group); a != 0; a = nextMatch[which][a - 1]) ++matches;
    return matches;
}

// Which attach group a hit's flags use (0 for 0x1000, 1 for 0x4000), or -1 for a hit that does not attach.
int AttachKind(std::uint32_t flags) {
    // When both flags are set, 0x1000 wins and the 0x4000 group isn't consulted.
    if ((flags & SHitRecordLayout::kFlagAttach1000) != 0) return 0;
    if ((flags & SHitRecordLayout::kFlagAttach4000) != 0) return 1;
    return -1;
}

// Works out how many records the merged hit table needs, then allocates both merged tables. A hit
// that attaches becomes one record for each matching action, and any other hit becomes one. Three
// hits with 3, 0 and no attach matches therefore need 3 + 1 + 1 = 5 records.
bool CActionLoad::CountAndCheckHits() {
    if (!IndexAttachGroups()) return false;
    std::uint64_t total = 0;
    for (int table = 0; table < kTables; ++table) {
        const SRecordFile& file = hitFiles[table];
        if (file.image == nullptr) continue;
        countedAttach[table] = static_cast<std::int8_t*>(
            FileData()->Allocate(static_cast<std::int32_t>(std::max(file.count, 1u)), &kGameAllocInfo));
        if (countedAttach[table] == nullptr) return false;
        for (std::uint32_t i = 0; i < file.count; ++i) {
            std::uint8_t* hit = file.Record(i, SHitRecordLayout::kBytes);
            const std::uint32_t hitFlags = zuno::LoadU32(hit + SHitRecordLayout::kFlags);
            const int which = AttachKind(hitFlags);
            const std::uint32_t matches =
                which >= 0 ? CountMatches(which, zuno::LoadU16(hit + SHitRecordLayout::kGroup)) : 0;
            if (which >= 0 && matches == 0) {
                // A group that finds no action attaches nowhere.
                const std::uint32_t bit =
                    which == 0 ? SHitRecordLayout::kFlagAttach1000 : SHitRecordLayout::kFlagAttach4000;
                // Changes the loaded image, so the record that the merge copies out already has
                // the flag cleared and no group.
                Set32(hit + SHitRecordLayout::kFlags, hitFlags & ~bit);
                Set16(hit + SHitRecordLayout::kGroup, kNone);
            }
            // A record that keeps its other attach flag still counted once: it is copied once.
            countedAttach[table][i] = static_cast<std::int8_t>(matches != 0 ? which : -1);
            total += std::max<std::uint32_t>(matches, 1);
        }
    }
    for (const SRecordFile& file : timedFiles) mergedTimed += file.count;
    // Keeps the record bytes under the allocator's limit before the total is narrowed to 32 bits.
    if (total > 0x7FFFFFFF / SHitRecordLayout::kBytes) return false;
    mergedHits = static_cast<std::uint32_t>(total);
    hits = Allocate(kHeaderBytes + std::uint64_t{mergedHits} * SHitRecordLayout::kBytes);
    timed = Allocate(kHeaderBytes + std::uint64_t{mergedTimed} * STimedRecordLayout::kBytes);
    return hits != nullptr && timed != nullptr;
}

std::uint16_t CActionLoad::Remap(std::uint16_t value) const {
    if (remapRow == nullptr) return value;
    // Pairs are searched in order and the first match wins; the list ends at a from value of
    // 0xFFFF or after its fixed number of pairs. An id without a pair comes back unchanged, and so
    // does 0xFFFF, since the end test comes before the comparison.
    for (int i = 0; i < STable32Layout::kPairCount; ++i) {
        const std::uint8_t* pair = remapRow + STable32Layout::kPairBytes * i;
        const std::uint16_t from = zuno::LoadU16(pair);
        if (from == kNone) break;
        if (from == value) return zuno::LoadU16(pair + 2);
    }
    return value;
}

bool CActionLoad::MergeTables() {
    std::uint32_t hitOut = 0;
    std::uint32_t hitBase = 0;
    // The order decides the links made later: chains run backwards from the last record, so the
    // kind's own records are reached before those of linked kinds.
    for (const int table : kMergeOrder) {
        const SRecordFile& file = hitFiles[table];
        // A table that wasn't loaded also uses up no sequence range. With linked tables 1 and 3
        // present, their hits start at 0 and 1000 and the kind's own at 2000.
        if (file.image == nullptr) continue;
        const bool linked = table != 0;
        for (std::uint32_t i = 0; i < file.count; ++i) {
            std::uint8_t* source = file.Record(i, SHitRecordLayout::kBytes);
            // The source image is edited before copying, so every copy of one hit carries the same
            // sequence number, linked mark and remapped id.
            Set16(source + SHitRecordLayout::kSequence, static_cast<std::uint16_t>(hitBase + i));
            Set16(source + SHitRecordLayout::kLinked, linked ? 1 : 0);
            // The links are made anew below.
            Set32(source + SHitRecordLayout::kPrevious, 0);
            Set32(source + SHitRecordLayout::kTimed, 0);
            if (linked)
                Set16(source + SHitRecordLayout::kId, Remap(zuno::LoadU16(source + SHitRecordLayout::kId)));
            const int which = countedAttach[table][i];
            const std::uint16_t group = zuno::LoadU16(source + SHitRecordLayout::kGroup);
            bool copied = false;
            // Starts at 0 for a hit counted as plain, which skips the loop and leaves it to the
            // single copy below.
            for (std::uint32_t a = which >= 0 ? FirstMatch(which, group) : 0; a != 0;
                 a = nextMatch[which][a - 1]) {
                const std::uint8_t* action = actions + kHeaderBytes + SActionRecordLayout::kBytes * (a - 1);
                std::uint8_t* copy = hits + kHeaderBytes + SHitRecordLayout::kBytes * hitOut++;
                std::memcpy(copy, source, SHitRecordLayout::kBytes);
                // From here the copy's group is the id of one action instead of an attach group.
                // ResolveHits depends on this when it gathers hits by action id.
                Set16(copy + SHitRecordLayout::kGroup, zuno::LoadU16(action + SActionRecordLayout::kId));
                copied = true;
            }
            if (!copied)
                std::memcpy(hits + kHeaderBytes + SHitRecordLayout::kBytes * hitOut++, source,
                            SHitRecordLayout::kBytes);
        }
        hitBase += kSequenceStep;
    }
    std::uint32_t timedOut = 0;
    std::uint32_t timedBase = 0;
    for (const int table : kMergeOrder) {
        const SRecordFile& file = timedFiles[table];
        if (file.image == nullptr) continue;
        for (std::uint32_t i = 0; i < file.count; ++i) {
            std::uint8_t* copy = timed + kHeaderBytes + STimedRecordLayout::kBytes * timedOut++;
            std::memcpy(copy, file.Record(i, STimedRecordLayout::kBytes), STimedRecordLayout::kBytes);
            Set16(copy + STimedRecordLayout::kSequence, static_cast<std::uint16_t>(timedBase + i));
            // Only the id is remapped; the key by which hits find timed records stays as the file
            // has it.
            if (table != 0)
                Set16(copy + STimedRecordLayout::kId, Remap(zuno::LoadU16(copy + STimedRecordLayout::kId)));
        }
        timedBase += kSequenceStep;
    }
    // Gives the merged tables the same header as the files, with the count in the first word.
    Set32(hits, mergedHits);
    Set32(timed, mergedTimed);
    // The counts and file images have done their work, so their pool memory is returned before the
    // sound and effect files are loaded.
    for (std::int8_t*& counted : countedAttach) {
        if (counted != nullptr) FileData()->Free(counted);
        counted = nullptr;
    }
    for (SRecordFile& file : hitFiles) FreeRecordFile(&file);
    for (SRecordFile& file : timedFiles) FreeRecordFile(&file);
    return true;
}

bool CActionLoad::LoadSoundLinkAndEffects() {
    const SCharacterActionFiles files = GetCharacterActionFiles(kind);
    if (!LoadRecordFile(files.sound, SSoundEntryLayout::kBytes, &soundFile)) return false;
    if (!firstSoundOfKey.Create(soundFile.count)) return false;
    for (std::uint32_t i = 0; i < soundFile.count; ++i) {
        std::uint32_t& first = firstSoundOfKey[zuno::LoadU16(soundFile.Record(i, SSoundEntryLayout::kBytes) +
                                                             SSoundEntryLayout::kKey)];
        // Only the first entry of a key is kept, since the entries of one action are read as a run
        // from there.
        if (first == 0) first = i + 1;
    }
    linkFile = static_cast<std::uint8_t*>(LoadFileById(files.link, FileData(), &linkSize));
    // Makes sure the link file has a value for each action, which ResolveActions then reads
    // without a check.
    if (linkFile == nullptr ||
        SLinkFileLayout::kValues + std::uint64_t{actionCount} * SLinkFileLayout::kValueBytes > linkSize)
        return false;
    soundEvents = Allocate(std::uint64_t{SSoundEventLayout::kEntries} * SSoundEventLayout::kEntryBytes);
    if (soundEvents == nullptr) return false;
    std::uint32_t effectSize = 0;
    void* effectFile = LoadFileById(files.effect, FileData(), &effectSize);
    if (effectFile == nullptr) return false;
    actionEffects = NewGameObject<CActionEffectTable>(allocator);
    // Indexed by action id, one past the last action so that every action's run of events ends.
    const std::uint32_t base = kind == kSharedCharacterKind ? kSharedActionBase : 0;
    // The extra element lets the last action look one place ahead. A shared kind with 20 actions
    // needs 1000 + 20 + 1 = 1021 elements, because its ids start at 1000.
    const std::uint32_t indexLength = base + actionCount + 1;
    auto* index = static_cast<std::int16_t*>(
        FileData()->Allocate(static_cast<std::int32_t>(indexLength * sizeof(std::int16_t)), &kGameAllocInfo));
    const int built = actionEffects != nullptr && index != nullptr
                          ? actionEffects->Build(effectFile, effectSize, sources.effects, sources.resourceFlags,
                                                 index, static_cast<std::int32_t>(indexLength), allocator)
                          : 0;
    // Freed before the result is examined, so both outcomes give the file back.
    FileData()->Free(effectFile);
    if (built != 0) {
        for (std::uint32_t a = 0; a < actionCount; ++a) {
            std::uint8_t* action = actions + kHeaderBytes + SActionRecordLayout::kBytes * a;
            // An action's events run from its own index value to the next one's: values 4 and 7
            // mean first event 4 and a count of 3, and equal values mean none.
            const std::int16_t first = index[base + a];
            Set16(action + SActionRecordLayout::kFirstEffectEvent, static_cast<std::uint16_t>(first));
            Set16(action + SActionRecordLayout::kEffectEventCount,
                  static_cast<std::uint16_t>(index[base + a + 1] - first));
        }
    }
    if (index != nullptr) FileData()->Free(index);
    return built != 0;
}

bool CActionLoad::LinkTimedRecords() {
    if (!lastTimedOfKey.Create(mergedTimed)) return false;
    // Every record points to the previous record of its key; the first of a key points nowhere.
    for (std::uint32_t i = 0; i < mergedTimed; ++i) {
        // Links are byte offsets from the start of the table. No record can be at offset 0, where
        // the header is, so 0 is free to mean no previous record.
        const std::uint32_t at = kHeaderBytes + STimedRecordLayout::kBytes * i;
        std::uint8_t* record = timed + at;
        const std::uint16_t key = zuno::LoadU16(record + STimedRecordLayout::kKey);
        std::uint32_t& last = lastTimedOfKey[key];
        Set32(record + STimedRecordLayout::kPrevious, last != 0 ? last - 1 : 0);
        // The first record of a key keeps whatever its previous index held, so that field means
        // something only when the previous offset isn't 0.
        if (last != 0) {
            Set16(record + STimedRecordLayout::kPreviousIndex,
                  static_cast<std::uint16_t>((last - 1 - kHeaderBytes) / STimedRecordLayout::kBytes));
        }
        // Stored plus one, to tell a record from the 0 of a new key. After the loop the index
        // holds the last record of each key, and ResolveHits uses it.
        last = at + 1;
    }
    return true;
}

bool CActionLoad::ResolveHits() {
    // Hits chain to the previous hit of their group the same way timed records chain by key.
    CKeyIndex lastHitOfGroup;
    if (!lastHitOfGroup.Create(mergedHits)) return false;
    bool ok = true;
    for (std::uint32_t i = 0; i < mergedHits && ok; ++i) {
        const std::uint32_t at = kHeaderBytes + SHitRecordLayout::kBytes * i;
        std::uint8_t* hit = hits + at;
        const std::uint16_t group = zuno::LoadU16(hit + SHitRecordLayout::kGroup);
        const std::uint16_t selector = zuno::LoadU16(hit + SHitRecordLayout::kSelector);
        // Selectors 1 to 4 replace the hit's own pair with one from its action; any other
        // selector, or a hit without a group, keeps the pair from the file.
        if (selector >= 1 && selector <= 4 && group != kNone) {
            // Group 1012 reads action 12. An index past the actions fails the load, as it would
            // read outside the table.
            const std::uint32_t index = group % kGroupModulus;
            if (index >= actionCount) {
                ok = false;
                break;
            }
            const std::uint8_t* action = actions + kHeaderBytes + SActionRecordLayout::kBytes * index;
            std::memcpy(
                hit + SHitRecordLayout::kPair,
                action + SActionRecordLayout::kValuePairs + SActionRecordLayout::kValuePairBytes * selector,
                SActionRecordLayout::kValuePairBytes);
        }
        // Comes after the pair may have been replaced, so that a pair taken from an action is
        // converted too: 30 frames become 0.5 seconds.
        for (const std::uint32_t field :
             {SHitRecordLayout::kPair, SHitRecordLayout::kPair + 4, SHitRecordLayout::kTime}) {
            SetF(hit + field, zuno::LoadF32(hit + field) / kFramesPerSecond);
        }
        const std::uint16_t id = zuno::LoadU16(hit + SHitRecordLayout::kId);
        // Finds the last timed record whose key equals this hit's id; earlier ones are reached
        // through its previous links. LinkTimedRecords must have run by now.
        const std::uint32_t timedAt = id != kNone ? lastTimedOfKey.Get(id) : 0;
        Set32(hit + SHitRecordLayout::kTimed, timedAt != 0 ? timedAt - 1 : 0);
        std::uint32_t& last = lastHitOfGroup[group];
        Set32(hit + SHitRecordLayout::kPrevious, last != 0 ? last - 1 : 0);
        if (last != 0) {
            Set16(hit + SHitRecordLayout::kPreviousIndex,
                  static_cast<std::uint16_t>((last - 1 - kHeaderBytes) / SHitRecordLayout::kBytes));
        }
        last = at + 1;
    }
    if (ok) {
        // What each action needs of its group: how many hits it has and the last of them.
        for (std::uint32_t a = 0; a < actionCount; ++a) {
            std::uint8_t* action = actions + kHeaderBytes + SActionRecordLayout::kBytes * a;
            const std::uint16_t id = zuno::LoadU16(action + SActionRecordLayout::kId);
            // Hits were grouped by the ids written in the merge, so looking up the action's id
            // gives its last hit, or 0 if it has none.
            const std::uint32_t last = lastHitOfGroup.Get(id);
            std::uint32_t count = 0;
            for (std::uint32_t at = last; at != 0; ++count) {
                // Follows the previous offsets back to the first hit, counting on the way. The
                // index values are offset + 1 while the links are plain offsets, so each step
                // converts between the two.
                const std::uint32_t previous = zuno::LoadU32(hits + at - 1 + SHitRecordLayout::kPrevious);
                at = previous != 0 ? previous + 1 : 0;
            }
            Set16(action + SActionRecordLayout::kGroupHitCount, static_cast<std::uint16_t>(count));
            Set32(action + SActionRecordLayout::kGroupHit, last != 0 ? last - 1 : 0);
            Set32(action + SActionRecordLayout::kGroupTimed,
                  last != 0 ? zuno::LoadU32(hits + last - 1 + SHitRecordLayout::kTimed) : 0);
        }
    }
    return ok;
}

// Changes the record in place and must run exactly once per action, because a second run would add
// and divide again.
void ConvertAction(std::uint8_t* action) {
    using Action = SActionRecordLayout;
    // Makes the second value count from the same origin as the first: 10 and 20 frames give 30. It
    // comes before the divisions so that both operands are still in frames.
    SetF(action + Action::kSecondFrames,
         zuno::LoadF32(action + Action::kSecondFrames) + zuno::LoadF32(action + Action::kFirstFrames));
    for (const std::uint32_t field : Action::kFrameCounts)
        SetF(action + field, zuno::LoadF32(action + field) / kFramesPerSecond);
    const float optional = zuno::LoadF32(action + Action::kOptionalFrames);
    // 120 frames become 2 seconds; 999 or more becomes -1, which no frame count of zero or above
    // can produce.
    SetF(action + Action::kOptionalFrames, optional >= kNoTimeFrames ? -1.0f : optional / kFramesPerSecond);
    // Turns degrees per frame into radians per second: 3 degrees per frame is 180 degrees per
    // second, stored as pi.
    SetF(action + Action::kAngleRate, zuno::LoadF32(action + Action::kAngleRate) *
                                          (std::numbers::pi_v<float> / 180.0f) * kFramesPerSecond);
}

// Flags the resources of the effects of an action's effect group; false for a group or an effect row
// outside its table.
bool RequestActionEffects(const std::uint8_t* action, const SCharacterActionSources& sources) {
    const std::uint16_t group = zuno::LoadU16(action + SActionRecordLayout::kEffectGroup);
    // Having no effect group is a success with nothing to flag.
    if (group == kNone) return true;
    const std::uint8_t* groupRow =
        FindRow(sources.effectGroupTable, sources.effectGroupTableSize, STable31Layout::kBytes, group);
    if (groupRow == nullptr) return false;
    // The rows the table holds, whatever its count word says: no chain without a repeat is longer.
    const std::uint32_t effectRows =
        sources.effectRowTable != nullptr && sources.effectRowTableSize >= kHeaderBytes
            ? std::min<std::uint32_t>(zuno::LoadU32(sources.effectRowTable),
                                      (sources.effectRowTableSize - kHeaderBytes) / STable30Layout::kBytes)
            : 0;
    for (int e = 0; e < STable31Layout::kEntryCount; ++e) {
        std::uint16_t row =
            zuno::LoadU16(groupRow + STable31Layout::kEntryBytes * e + STable31Layout::kEntryEffectRow);
        if (row == kNone) break;
        // A chain that comes back to a row has flagged all it will: it stops there (the row kept at
        // every power-of-two step is met again within twice the loop's length).
        std::uint16_t kept = kNone;
        // For rows 5, 8, 5, 8 and so on, step 0 keeps 5, step 1 keeps 8, step 2 sees 5 and keeps
        // nothing, and step 3 meets the kept 8 and stops. The step limit ends the walk in any
        // case.
        for (std::uint32_t steps = 0; row != kNone && steps <= effectRows; ++steps) {
            if (row == kept) break;
            // True for steps 0, 1, 3, 7 and so on, so the gap between kept rows doubles until it
            // covers any loop.
            if ((steps & (steps + 1)) == 0) kept = row;
            const std::uint8_t* effectRow =
                FindRow(sources.effectRowTable, sources.effectRowTableSize, STable30Layout::kBytes, row);
            if (effectRow == nullptr) return false;
            for (int i = 0; i < STable30Layout::kEffectIdCount; ++i) {
                const std::uint16_t id = zuno::LoadU16(effectRow + STable30Layout::kEffectIds + 2 * i);
                if (id == kNone) continue;
                // Without an effect table nothing is flagged, but the rows are still walked, so a
                // bad row number still fails.
                if (sources.effects != nullptr)
                    SelectRowEffects(sources.effects->GetRow(id), sources.resourceFlags);
            }
            row = zuno::LoadU16(effectRow + STable30Layout::kNextRow);
        }
    }
    return true;
}

// Writes the action's sounds at the shared cursor and records where its run starts and how many
// entries it takes. An event with a duration takes two entries and counts as two.
void CActionLoad::CollectSoundEvents(std::uint8_t* action, std::uint32_t* nextEntry) {
    const std::uint16_t id = zuno::LoadU16(action + SActionRecordLayout::kId);
    const std::uint32_t first = *nextEntry;
    const std::uint32_t found = firstSoundOfKey.Get(id);
    // Starting at the end of the file when the key is unknown makes the loop end at once, leaving
    // the action a count of 0.
    std::uint32_t entry = found != 0 ? found - 1 : soundFile.count;
    // The event table has a fixed size. Once it is full, the remaining sounds are left out and the
    // load still succeeds.
    for (; entry < soundFile.count && *nextEntry < SSoundEventLayout::kEntries; ++entry) {
        const std::uint8_t* sound = soundFile.Record(entry, SSoundEntryLayout::kBytes);
        // Entries of one action must be adjacent in the file, as the run ends at the first other
        // key.
        if (zuno::LoadU16(sound + SSoundEntryLayout::kKey) != id) break;
        std::uint16_t value = zuno::LoadU16(sound + SSoundEntryLayout::kValue);
        const std::uint16_t cue = zuno::LoadU16(sound + SSoundEntryLayout::kCue);
        const float start = zuno::LoadU16(sound + SSoundEntryLayout::kStart) / kFramesPerSecond;
        const std::uint16_t end = zuno::LoadU16(sound + SSoundEntryLayout::kEnd);
        bool looping = false;
        if (cue < kCuesAskedBelow) {
            // 1 loops; 0 exists without a loop, 0xFF is absent, and without an answer nothing is written.
            std::uint8_t flag = 0;
            // The added 128 makes the quotient start at 1: cue 5 is asked for as 1 and 5, cue 130
            // as 2 and 2.
            const std::int32_t shifted = cue + kCuesPerBank;
            CPavoSeManager::GetCueLoopFlag(shifted / kCuesPerBank, shifted % kCuesPerBank, &flag);
            looping = flag == 1;
        }
        const bool timed = looping || end != kNone;
        // An event and its end time go together or not at all.
        if (timed && *nextEntry + 2 > SSoundEventLayout::kEntries) break;
        std::uint8_t* slot = soundEvents + SSoundEventLayout::kEntryBytes * (*nextEntry)++;
        // The inverted value tells a reader that the next entry is this event's duration: 5 is
        // stored as 0xFFFA. Plain events keep the value as it is.
        Set16(slot, timed ? static_cast<std::uint16_t>(~value) : value);
        Set16(slot + 2, cue);
        SetF(slot + 4, start);
        if (timed) {
            // The file gives an end time, while the table holds a length: start 30 and end 90
            // become 0.5 and 1.5 - 0.5 = 1 second.
            const float duration =
                looping && end == kNone ? kOpenLoopSeconds : end / kFramesPerSecond - start;
            SetF(soundEvents + SSoundEventLayout::kEntryBytes * (*nextEntry)++, duration);
        }
    }
    // Stored as a byte offset into the event table, whereas the count is in entries.
    Set32(action + SActionRecordLayout::kFirstEvent, first * SSoundEventLayout::kEntryBytes);
    Set16(action + SActionRecordLayout::kEventCount, static_cast<std::uint16_t>(*nextEntry - first));
}

bool CActionLoad::ResolveActions() {
    std::uint32_t nextEntry = 0;
    // Goes from the last action to the first, so higher-numbered actions come first in the event
    // table and take its room first. The cursor carries over from one action to the next.
    for (std::uint32_t a = actionCount; a-- > 0;) {
        std::uint8_t* action = actions + kHeaderBytes + SActionRecordLayout::kBytes * a;
        ConvertAction(action);
        if (!RequestActionEffects(action, sources)) return false;
        CollectSoundEvents(action, &nextEntry);
        Set16(action + SActionRecordLayout::kLinkValue,
              zuno::LoadU16(linkFile + SLinkFileLayout::kValues + SLinkFileLayout::kValueBytes * a));
    }
    // The sound and link files are read up to the last action, so they can be released only after
    // the loop.
    FreeRecordFile(&soundFile);
    FileData()->Free(linkFile);
    linkFile = nullptr;
    return true;
}

std::uint32_t TableBytes(const CGameDatabase* database, CGameDatabase::ETable table) {
    const std::uint8_t* image = database->GetTable(table);
    // Without a block size there is no way to bound a table, so it is reported as 0 bytes and
    // FindRow then finds no row in it.
    if (image == nullptr || database->tableAllocator == nullptr) return 0;
    return static_cast<std::uint32_t>(std::max(database->tableAllocator->BlockSize(image), 0));
}

}  // namespace

// Collects borrowed pointers into the game database and the effect manager. Nothing is copied or
// owned, so both must stay in place while a load uses the result. If either is absent, its fields
// keep their defaults.
SCharacterActionSources GatherCharacterActionSources() {
    SCharacterActionSources sources;
    if (const CGameDatabase* database = GetGameDatabase()) {
        sources.kindTable = database->GetTable(CGameDatabase::kTable0);
        sources.kindTableSize = TableBytes(database, CGameDatabase::kTable0);
        sources.remapTable = database->GetTable(CGameDatabase::kTable32);
        sources.remapTableSize = TableBytes(database, CGameDatabase::kTable32);
        sources.effectGroupTable = database->GetTable(CGameDatabase::kTable31);
        sources.effectGroupTableSize = TableBytes(database, CGameDatabase::kTable31);
        sources.effectRowTable = database->GetTable(CGameDatabase::kTable30);
        sources.effectRowTableSize = TableBytes(database, CGameDatabase::kTable30);
    }
    if (CEffectManager* effects = GetEffectManager()) {
        sources.effects = &effects->tables[0];
        sources.resourceFlags = &effects->resourceFlags;
    }
    return sources;
}

int LoadCharacterActionData(std::int32_t kind, SCharacterSlot* slot, std::uint32_t flags,
                            zuno::IMemoryAllocator* allocator, const SCharacterActionSources& sources) {
    // Negative kinds are refused here because later code converts the kind to an unsigned row
    // number. The slot is then cleared without freeing anything, so a filled slot has to be
    // unloaded first.
    if (slot == nullptr || allocator == nullptr || kind < 0) return 0;
    *slot = {};
    CActionLoad load(kind, allocator, sources);
    // On failure the destructor of load frees everything it gathered, and the slot stays cleared.
    return load.Run(slot, flags) ? 1 : 0;
}

// Needs the allocator the slot was loaded with. Null members are skipped, so a cleared slot can be
// unloaded again.
void UnloadCharacterActionData(SCharacterSlot* slot, zuno::IMemoryAllocator* allocator) {
    if (slot == nullptr || allocator == nullptr) return;
    for (std::uint8_t* table : {slot->hitTable, slot->timedTable, slot->actionTable, slot->soundEventTable}) {
        if (table != nullptr) allocator->Free(table);
    }
    if (slot->extraPair != nullptr) {
        // The two objects are released before the block that holds their pointers is freed.
        if (slot->extraPair->first != nullptr) slot->extraPair->first->Release();
        if (slot->extraPair->second != nullptr) slot->extraPair->second->Release();
        allocator->Free(slot->extraPair);
    }
    if (slot->actionEffects != nullptr) DeleteGameObject(slot->actionEffects, allocator);
    // Pinned is the one field that survives the reset.
    const std::int32_t pinned = slot->pinned;
    *slot = {};
    slot->pinned = pinned;
}

// Flags the effect resources of a kind without building tables or needing a slot: first those of
// its effect file, then those of each action's effect group. Returns 1 when both parts succeed.
// Flags already set aren't taken back on failure.
int LoadCharacterEffects(std::int32_t kind, CEffectLoadMask* set,
                         const SCharacterActionSources& sources) {
    if (kind < 0) return 0;
    const SCharacterActionFiles files = GetCharacterActionFiles(kind);
    std::uint32_t size = 0;
    void* effectFile = LoadFileById(files.effect, FileData(), &size);
    if (effectFile == nullptr) return 0;
    const int flagged = RequestActionEffectResources(effectFile, size, sources.effects, set);
    FileData()->Free(effectFile);
    SRecordFile actionFile;
    // The flag result is tested first, so the action file isn't loaded, and needs no freeing, when
    // the effect file was refused. Lists inside the actions go unchecked because only each
    // record's effect group is read.
    if (flagged == 0 || !LoadRecordFile(files.action, SActionRecordLayout::kBytes, &actionFile)) return 0;
    // A copy, so that the flags go to the given set while the caller's sources keep their own
    // target.
    SCharacterActionSources flagging = sources;
    flagging.resourceFlags = set;
    bool ok = true;
    for (std::uint32_t a = actionFile.count; a-- > 0 && ok;) {
        ok = RequestActionEffects(actionFile.Record(a, SActionRecordLayout::kBytes), flagging);
    }
    FreeRecordFile(&actionFile);
    return ok ? 1 : 0;
}
