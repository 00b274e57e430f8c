/*
 * Turns archive table files into typed records on the container's allocator and answers which
 * reaction entry fits a given situation. Loading goes in two stages: the Load functions fetch raw
 * file images on a temporary allocator, and the Link functions check the images and decode them
 * into the container's own arrays, after which the images are freed. Lookups go through a row's
 * set and scan its entries from the last one read to the first, so a later entry wins over an
 * earlier one. Create must come before Get can answer a container, and a row must be linked before
 * FindA or FindB can find anything in it.
 */
#include "game/roster/ai_reaction_tables.h"

#include <algorithm>
#include <memory>

#include "app/file_read_manager.h"
#include "app/game_object.h"
#include "math/byte_reader.h"
#include "game/data/game_database.h"
#include "game/data/game_database_format.h"

namespace {

using zuno::CByteReader;

// Keeps the bit pattern, so a stored 0xFFFF becomes -1, the value KeyMatches takes as a wildcard.
std::int16_t ReadS16(CByteReader& reader) {
    return static_cast<std::int16_t>(reader.ReadU16());
}

// Only 0xFFFF stands for no bound; 0xFFFE is a real bound of 65534, which is why the result is
// widened to 32 bits.
std::int32_t UnsignedBound(std::uint16_t value, std::int32_t fallback) {
    return value == 0xFFFF ? fallback : value;
}

// Because -1 marks an absent bound, a file cannot state a real bound of -1; 0 and -2 pass through
// unchanged.
std::int32_t SignedBound(std::int16_t value, std::int32_t fallback) {
    return value == -1 ? fallback : value;
}

// The wildcard works on the entry's side only: a situation value of -1 matches a key of -1 and no
// other.
bool KeyMatches(std::int16_t key, std::int16_t value) {
    return key == -1 || key == value;
}

bool GradeMatches(std::uint16_t minGrade, std::uint16_t grade) {
    return minGrade == 0xFFFF || grade >= minGrade;
}

// The reads follow the file's byte order, so their sequence is the format: moving one shifts every
// field after it. The number and nextNumber fields are not read here; LinkBlock fills them in.
SAiReactionEntryA ReadEntryA(CByteReader& reader) {
    SAiReactionEntryA e;
    e.stance = ReadS16(reader);
    e.reactionKind = ReadS16(reader);
    e.ownState = ReadS16(reader);
    e.targetState = ReadS16(reader);
    e.minDistance = UnsignedBound(reader.ReadU16(), SAiReactionBounds::kMinDistance);
    e.maxDistance = UnsignedBound(reader.ReadU16(), SAiReactionBounds::kMaxDistance);
    e.situationBit = ReadS16(reader);
    e.variant = ReadS16(reader);
    e.minGrade = reader.ReadU16();
    // The reader stands just past the two bytes of minGrade, hence the 2 in the distance to the
    // choices.
    reader.Skip(SAiListAEntryLayout::kChoices - SAiListAEntryLayout::kMinGrade - 2);
    for (SAiReactionChoice& choice : e.choices) {
        choice.kind = reader.ReadU8();
        choice.weight = reader.ReadU8();
        choice.param = reader.ReadU16();
    }
    e.requiredBits = reader.ReadU32();
    // Moves to the end of the fixed-size record, so that the next call starts exactly on the next
    // entry.
    reader.Skip(SAiListAEntryLayout::kSize - SAiListAEntryLayout::kRequiredBits - 4);
    return e;
}

SAiReactionEntryB ReadEntryB(CByteReader& reader) {
    SAiReactionEntryB e;
    e.reactionKind = ReadS16(reader);
    e.ownState = ReadS16(reader);
    e.minDistance = UnsignedBound(reader.ReadU16(), SAiReactionBounds::kMinDistance);
    e.maxDistance = UnsignedBound(reader.ReadU16(), SAiReactionBounds::kMaxDistance);
    e.minAngle = SignedBound(ReadS16(reader), SAiReactionBounds::kMinAngle);
    e.maxAngle = SignedBound(ReadS16(reader), SAiReactionBounds::kMaxAngle);
    e.minHeight = SignedBound(ReadS16(reader), SAiReactionBounds::kMinHeight);
    e.maxHeight = SignedBound(ReadS16(reader), SAiReactionBounds::kMaxHeight);
    e.variant = ReadS16(reader);
    e.minGrade = reader.ReadU16();
    // A choice takes six bytes here against four in list A, as it carries a signed value as well.
    for (SAiReactionChoice& choice : e.choices) {
        choice.kind = reader.ReadU8();
        choice.weight = reader.ReadU8();
        choice.param = reader.ReadU16();
        choice.value = ReadS16(reader);
    }
    e.requiredBits = reader.ReadU32();
    reader.Skip(SAiListBEntryLayout::kSize - SAiListBEntryLayout::kRequiredBits - 4);
    return e;
}

// Lets LinkBlock pick the right decoder from its entry type alone.
template <typename Entry>
Entry ReadEntry(CByteReader& reader);
template <>
SAiReactionEntryA ReadEntry<SAiReactionEntryA>(CByteReader& reader) {
    return ReadEntryA(reader);
}
template <>
SAiReactionEntryB ReadEntry<SAiReactionEntryB>(CByteReader& reader) {
    return ReadEntryB(reader);
}

// Bytes per entry in the file, not in memory, where bounds are widened and chain numbers are
// added.
template <typename Entry>
constexpr std::uint32_t kEntrySize = sizeof(Entry) == sizeof(SAiReactionEntryA) ? SAiListAEntryLayout::kSize
                                                                                : SAiListBEntryLayout::kSize;

// Opens a table file: its count, checked against the entries the file holds and the limit, with the reader
// at the first entry. False for a file too short for its header or its count.
bool OpenTable(CByteReader& reader, std::span<const std::uint8_t> file, std::uint32_t entrySize,
               std::uint32_t limit, std::uint32_t* count) {
    *count = reader.ReadU32();
    if (reader.HasError() || file.size() < SAiReactionFileLayout::kEntriesOffset) return false;
    // The size test above keeps this subtraction from wrapping. The division drops a partial entry
    // at the end: 250 bytes of 100-byte entries give room for 2, so a count of 3 is refused.
    const std::uint64_t room = (file.size() - SAiReactionFileLayout::kEntriesOffset) / entrySize;
    if (*count > room || *count > limit) return false;
    // The 4 bytes of the count are already consumed, so only the rest of the header is skipped.
    reader.Skip(SAiReactionFileLayout::kEntriesOffset - 4);
    return true;
}

// Reads one block's `count` entries into the set from `at` and pushes each, in file order, in front of the
// chain.
template <typename Entry>
bool LinkBlock(SAiReactionSet<Entry>& set, std::uint32_t block, std::span<const std::uint8_t> file,
               std::uint32_t at, std::uint32_t count) {
    using Set = SAiReactionSet<Entry>;
    // Starts again from the top of the file, since the reader LinkSet used to check the header is
    // gone by now. The count passed in has already been checked against the file's size.
    CByteReader reader(file.data(), static_cast<std::uint32_t>(file.size()));
    reader.Skip(SAiReactionFileLayout::kEntriesOffset);
    set.blockStart[block] = at;
    set.blockCount[block] = count;
    for (std::uint32_t i = 0; i < count; ++i) {
        Entry& entry = set.entries[at + i];
        entry = ReadEntry<Entry>(reader);
        // Three entries in block 0 get numbers 0, 1 and 2, and head ends at 2 with the chain 2, 1,
        // 0, end. Two entries of block 4 read next become 4000 and 4001: 4000 links to 2, and head
        // moves to 4001.
        entry.number = static_cast<std::uint16_t>(Set::kNumberStride * block + i);
        entry.nextNumber = set.head;
        set.head = entry.number;
    }
    return !reader.HasError();
}

SAiSurroundPattern ReadPattern(CByteReader& reader) {
    using L = SAiSurroundPatternLayout;
    SAiSurroundPattern p;
    p.period = reader.ReadU16();
    p.playerAction = ReadS16(reader);
    p.attackerAction = ReadS16(reader);
    p.playerStance = ReadS16(reader);
    p.attackerStance = ReadS16(reader);
    p.officerOrder = ReadS16(reader);
    p.spreadCount = reader.ReadU16();
    // One stored word feeds two fields that differ only when it is absent: 300 sets both to 300,
    // while 0xFFFF gives each its own default.
    const std::uint16_t minDistance = reader.ReadU16();
    p.minDistance = UnsignedBound(minDistance, SAiReactionBounds::kMinDistance);
    p.chaseLimit = UnsignedBound(minDistance, L::kDefaultChaseLimit);
    p.maxDistance = UnsignedBound(reader.ReadU16(), SAiReactionBounds::kMaxDistance);
    p.minAngle = SignedBound(ReadS16(reader), SAiReactionBounds::kMinAngle);
    p.maxAngle = SignedBound(ReadS16(reader), SAiReactionBounds::kMaxAngle);
    p.minHeight = SignedBound(ReadS16(reader), SAiReactionBounds::kMinHeight);
    p.maxHeight = SignedBound(ReadS16(reader), SAiReactionBounds::kMaxHeight);
    p.lists = reader.ReadU16();
    p.maxOrders = reader.ReadU16();
    p.minGrade = reader.ReadU8();
    reader.Skip(L::kRules - L::kMinGrade - 1);
    for (SAiSurroundRule& rule : p.rules) {
        rule.kind = reader.ReadU8();
        rule.weight = reader.ReadU8();
        rule.value = ReadS16(reader);
    }
    p.conditions = reader.ReadU32();
    // Passes over the entry number stored in the file; LinkSurroundPatterns assigns the number
    // from the record's position instead.
    reader.Skip(L::kCountdowns - L::kEntryNumber);
    for (float& countdown : p.countdowns) countdown = reader.ReadF32();
    reader.Skip(L::kSize - L::kCountdowns - 4 * L::kPlayerCount);
    return p;
}

SAiAttackEntry ReadAttack(CByteReader& reader) {
    using L = SAiAttackEntryLayout;
    SAiAttackEntry a;
    a.frames = reader.ReadU16();
    a.buttons = reader.ReadU16();
    // The buttons are stored as two halves, low first: 0x0010 then 0x0002 give 0x00020010. The
    // cast comes before the shift because a 16-bit value would otherwise be shifted as a signed
    // int and could overflow it.
    a.buttons |= static_cast<std::uint32_t>(reader.ReadU16()) << 16;
    reader.Skip(L::kFlags - L::kButtonsHigh - 2);
    a.flags = reader.ReadU32();
    reader.Skip(L::kSize - L::kFlags - 4);
    return a;
}

// Reads a whole table file into `out` in file order, on the allocator; a bad file, or no room, leaves it
// empty and fails.
template <typename Record, typename Read>
bool ReadTable(std::span<const std::uint8_t> file, std::uint32_t entrySize, zuno::IMemoryAllocator* allocator,
               CAiRecordArray<Record>& out, Read read) {
    // Old contents go first, so every failure below leaves the table empty rather than stale.
    out.Free();
    CByteReader reader(file.data(), static_cast<std::uint32_t>(file.size()));
    std::uint32_t count = 0;
    // The order matters: the count is used for the allocation only once OpenTable has accepted it.
    // The limit of 0xFFFF keeps each record's index within 16 bits. A count of zero succeeds with
    // an empty table.
    if (!OpenTable(reader, file, entrySize, 0xFFFF, &count) || !out.Allocate(allocator, count)) return false;
    for (Record& record : out) record = read(reader);
    if (!reader.HasError()) return true;
    out.Free();
    return false;
}

// Links a row's list: the shared blocks, then the row's own, every count checked before the entries are
// allocated in one array on the allocator. Any bad block, or no room, leaves the set empty and fails.
template <typename Entry>
int LinkSet(SAiReactionSet<Entry>* set, zuno::IMemoryAllocator* allocator,
            std::span<const std::span<const std::uint8_t>> shared, std::span<const std::uint8_t> rowBlock) {
    using Set = SAiReactionSet<Entry>;
    // The set is null when the row is past the table, as GetListA and GetListB answer then.
    if (set == nullptr) return 0;
    if (set->hasRowBlock) return 1;
    set->Clear();
    // The arrays below have one slot per shared block plus one for the row's own, so more shared
    // blocks would overrun them.
    if (shared.size() > SAiReactionFileLayout::kSharedBlockCount) return 0;
    std::span<const std::uint8_t> files[Set::kBlockCount];
    std::uint32_t blocks[Set::kBlockCount];
    std::uint32_t counts[Set::kBlockCount];
    std::uint32_t fileCount = 0;
    for (std::uint32_t block = 0; block < shared.size(); ++block) {
        blocks[fileCount] = block;
        files[fileCount++] = shared[block];
    }
    // The row's own block keeps its fixed number however many shared blocks there are: with one
    // shared block the numbers are 0 and 4. Coming last in reading order also puts its entries
    // ahead of the shared ones in every search.
    blocks[fileCount] = Set::kRowBlock;
    files[fileCount++] = rowBlock;
    std::uint32_t total = 0;
    // A first pass over the headers only, which gives the total for a single allocation and
    // rejects a bad count before any entry is decoded.
    for (std::uint32_t i = 0; i < fileCount; ++i) {
        CByteReader reader(files[i].data(), static_cast<std::uint32_t>(files[i].size()));
        if (!OpenTable(reader, files[i], kEntrySize<Entry>, Set::kNumberStride - 1, &counts[i])) return 0;
        total += counts[i];
    }
    if (!set->entries.Allocate(allocator, total)) return 0;
    // The start index advances by the count of the block just linked: counts of 3 and 2 place the
    // blocks at 0 and 3.
    for (std::uint32_t i = 0, at = 0; i < fileCount; at += counts[i++]) {
        if (!LinkBlock(*set, blocks[i], files[i], at, counts[i])) {
            set->Clear();
            return 0;
        }
    }
    // Set last, because Walk treats a set without this flag as having no entries.
    set->hasRowBlock = true;
    return 1;
}

// Answers the first entry in list order that matches. Each entry went in front of the list as it was read,
// so the chain runs backwards through the set's own array: the walk is a scan from the last entry read to
// the first, each entry once. The files' own next fields are never read.
template <typename Entry, typename Match>
const Entry* Walk(const SAiReactionSet<Entry>* set, Match matches) {
    if (set == nullptr || !set->hasRowBlock) return nullptr;
    const Entry* first = set->entries.begin();
    // Steps back before each test, so an empty set, where begin equals end, is never dereferenced.
    // With three shared entries and two of the row's own the order is 4001, 4000, 2, 1, 0, the
    // same as following the chain from head.
    for (const Entry* entry = set->entries.end(); entry != first;) {
        --entry;
        if (matches(*entry)) return entry;
    }
    return nullptr;
}

// Both ends are included, and a range whose low exceeds its high matches nothing.
bool Within(std::int32_t value, std::int32_t low, std::int32_t high) {
    return low <= value && value <= high;
}

// Reads an archive file on the allocator, hands its bytes to link and frees it again.
template <typename Link>
int LinkFile(std::uint32_t fileId, zuno::IMemoryAllocator* files, Link link) {
    std::uint32_t size = 0;
    void* image = LoadFileById(fileId, files, &size);
    if (image == nullptr) return 0;
    // The image is freed right after this call whatever the result, so link must copy what it
    // needs and keep no pointer into the bytes.
    const int result = link(std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(image), size));
    files->Free(image);
    return result;
}

using Block = std::span<const std::uint8_t>;
using SharedBlocks = std::span<const Block>;

// Reads the files of one row's list on the allocator: the shared blocks that the row's AI parameters name
// (four ids from idsOffset, 0xFFFF ending them) and the row's own block, hands them to link and frees them.
// Nothing to do for a loaded set; a missing AI row or file fails as a bad one does.
template <typename Set, typename Link>
int LoadSet(const Set* set, std::uint32_t row, std::uint32_t idsOffset, std::uint32_t sharedBase,
            std::uint32_t rowBase, zuno::IMemoryAllocator* files, Link link) {
    constexpr std::uint32_t kShared = SAiReactionFileLayout::kSharedBlockCount;
    if (set == nullptr) return 0;
    // LinkSet makes the same test, but making it here avoids reading up to five files for nothing.
    if (set->hasRowBlock) return 1;
    const CGameDatabase* database = GetGameDatabase();
    const std::uint8_t* aiRow =
        database != nullptr ? database->GetAiParamRow(static_cast<std::int32_t>(row)) : nullptr;
    if (aiRow == nullptr || files == nullptr) return 0;
    std::uint32_t fileIds[kShared + 1];
    std::uint32_t count = 0;
    // The first 0xFFFF ends the list, even if valid ids follow it: 12, 0xFFFF, 7 loads only shared
    // file 12 and then the row's own.
    for (std::uint32_t i = 0; i < kShared; ++i) {
        const std::uint16_t id = zuno::LoadU16(aiRow + idsOffset + 2 * i);
        if (id == SAiReactionFileLayout::kNoSharedBlock) break;
        fileIds[count++] = sharedBase + id;
    }
    // The row's own file must be the last one, since the link call below splits the blocks at that
    // point.
    fileIds[count++] = rowBase + row;
    // Starts as all null so that the cleanup loop can tell loaded images from slots never reached
    // when a load fails early.
    void* images[kShared + 1] = {};
    Block blocks[kShared + 1];
    int result = 1;
    for (std::uint32_t i = 0; result != 0 && i < count; ++i) {
        std::uint32_t size = 0;
        images[i] = LoadFileById(fileIds[i], files, &size);
        if (images[i] == nullptr) {
            result = 0;
        } else {
            blocks[i] = {static_cast<const std::uint8_t*>(images[i]), size};
        }
    }
    if (result != 0) result = link(std::span(blocks, count - 1), blocks[count - 1]);
    // Runs after success and failure alike, so each loaded image goes back to its allocator
    // exactly once.
    for (void* image : images) {
        if (image != nullptr) files->Free(image);
    }
    return result;
}

// The one live container: set by Create once it is initialised, cleared by Release before it is
// destroyed.
CAiReactionTables* g_reactionTables = nullptr;

}  // namespace

// Zeroing the block counts makes FindByNumber reject every number, and dropping the flag lets
// LinkSet load the row again.
template <typename Entry>
void SAiReactionSet<Entry>::Clear() {
    hasRowBlock = false;
    for (std::uint32_t b = 0; b < kBlockCount; ++b) blockStart[b] = blockCount[b] = 0;
    entries.Free();
    head = kEndOfChain;
}

// Splits the number back into block and index: 4002 is entry 2 of block 4, found at that block's
// start plus 2. A block that was not loaded has a count of zero and answers null. The end mark
// 0xFFFF splits into block 65, so following nextNumber past the last entry gives null too.
template <typename Entry>
Entry* SAiReactionSet<Entry>::FindByNumber(std::uint16_t number) {
    const std::uint32_t block = number / kNumberStride;
    const std::uint32_t index = number % kNumberStride;
    if (block >= kBlockCount || index >= blockCount[block]) return nullptr;
    const std::uint32_t at = blockStart[block] + index;
    return at < entries.size() ? &entries[at] : nullptr;
}

template <typename T>
bool CAiRecordArray<T>::Allocate(zuno::IMemoryAllocator* allocator, std::uint32_t n) {
    Free();
    // Succeeds without touching the allocator, leaving records and owner null, which Free accepts.
    if (n == 0) return true;
    if (allocator == nullptr) return false;
    void* memory = allocator->AllocateAligned(static_cast<std::int32_t>(n * sizeof(T)), 16, &kGameAllocInfo);
    if (memory == nullptr) return false;
    records = static_cast<T*>(memory);
    // The allocator gives raw memory, so the records are constructed here to start from their
    // default member values.
    std::uninitialized_value_construct_n(records, n);
    // Remembered so that Free returns the memory to the allocator it came from, whichever one the
    // caller holds later.
    owner = allocator;
    count = n;
    return true;
}

// Runs no destructors, which the class permits by accepting only trivially destructible records. A
// second call finds a null pointer and frees nothing.
template <typename T>
void CAiRecordArray<T>::Free() {
    if (records != nullptr) owner->Free(records);
    owner = nullptr;
    records = nullptr;
    count = 0;
}

// The template bodies live in this source file, so each record type used elsewhere needs its
// instantiation here; a new one must be added to the list.
template class CAiRecordArray<SAiReactionEntryA>;
template class CAiRecordArray<SAiReactionEntryB>;
template class CAiRecordArray<SAiSurroundPattern>;
template class CAiRecordArray<SAiAttackEntry>;
template struct SAiReactionSet<SAiReactionEntryA>;
template struct SAiReactionSet<SAiReactionEntryB>;

// Works on a new container as well as a filled one, since clearing an empty set or array frees
// nothing. The allocator member is left alone, so the tables can be loaded again afterwards.
void CAiReactionTables::Init() {
    for (SAiReactionSetA& set : listA) set.Clear();
    for (SAiReactionSetB& set : listB) set.Clear();
    hasSurroundPatterns = false;
    surroundPatterns.Free();
    hasAttackTable = false;
    attackTable.Free();
}

void CAiReactionTables::ReleaseAll() {
    Init();
}

// The contents go first, while the object and its allocator member still exist; no member may be
// touched after the last call. The global is not cleared here, which is why Release does that
// itself.
void CAiReactionTables::Destroy() {
    ReleaseAll();
    DeleteGameObject(this, allocator);
}

// Two allocators are at work: files holds the raw images only during the call, while the decoded
// entries go to the container's own. A row out of range gives a null set, and LoadSet answers 0.
int CAiReactionTables::LoadListA(std::uint32_t row, zuno::IMemoryAllocator* files) {
    using Files = SAiReactionFileLayout;
    return LoadSet(
        GetListA(row), row, SGeneralRowLayout::kListAFiles, Files::kListASharedFile, Files::kListARowFile,
        files, [this, row](SharedBlocks shared, Block rowBlock) { return LinkListA(row, shared, rowBlock); });
}

int CAiReactionTables::LoadListB(std::uint32_t row, zuno::IMemoryAllocator* files) {
    using Files = SAiReactionFileLayout;
    return LoadSet(
        GetListB(row), row, SGeneralRowLayout::kListBFiles, Files::kListBSharedFile, Files::kListBRowFile,
        files, [this, row](SharedBlocks shared, Block rowBlock) { return LinkListB(row, shared, rowBlock); });
}

int CAiReactionTables::LoadSurroundPatterns(zuno::IMemoryAllocator* files) {
    // This early return belongs to loading only: LinkSurroundPatterns called directly replaces the
    // patterns already held.
    if (hasSurroundPatterns) return 1;
    return LinkFile(SAiReactionFileLayout::kSurroundPatternFile, files,
                    [this](std::span<const std::uint8_t> file) { return LinkSurroundPatterns(file); });
}

int CAiReactionTables::LoadAttackTable(zuno::IMemoryAllocator* files) {
    if (hasAttackTable) return 1;
    return LinkFile(SAiReactionFileLayout::kAttackTableFile, files,
                    [this](std::span<const std::uint8_t> file) { return LinkAttackTable(file); });
}

int CAiReactionTables::LinkSurroundPatterns(std::span<const std::uint8_t> file) {
    hasSurroundPatterns =
        ReadTable(file, SAiSurroundPatternLayout::kSize, allocator, surroundPatterns, ReadPattern);
    // Each pattern goes in front of the list, as the lists' entries do.
    for (std::uint32_t i = 0; i < surroundPatterns.size(); ++i) {
        // Numbered before the reversal, so each pattern keeps its position in the file: three
        // patterns end up in the order 2, 1, 0. After a failed read the array is empty and both
        // steps do nothing.
        surroundPatterns[i].number = static_cast<std::uint16_t>(i);
    }
    std::reverse(surroundPatterns.begin(), surroundPatterns.end());
    return hasSurroundPatterns ? 1 : 0;
}

int CAiReactionTables::LinkAttackTable(std::span<const std::uint8_t> file) {
    // Not reversed, unlike the patterns, because attacks are looked up by their position in the
    // file.
    hasAttackTable = ReadTable(file, SAiAttackEntryLayout::kSize, allocator, attackTable, ReadAttack);
    return hasAttackTable ? 1 : 0;
}

// Counts from zero in file order: with ten attacks, 0 to 9 answer a record, and -1 and 10 answer
// null. The pointer holds until the table is freed or linked again.
const SAiAttackEntry* CAiReactionTables::GetAttackEntry(std::int32_t index) const {
    if (index < 0 || static_cast<std::uint32_t>(index) >= attackTable.size()) return nullptr;
    return &attackTable[static_cast<std::uint32_t>(index)];
}

int CAiReactionTables::LinkListA(std::uint32_t row, std::span<const std::span<const std::uint8_t>> shared,
                                 std::span<const std::uint8_t> rowBlock) {
    return LinkSet(GetListA(row), allocator, shared, rowBlock);
}

int CAiReactionTables::LinkListB(std::uint32_t row, std::span<const std::span<const std::uint8_t>> shared,
                                 std::span<const std::uint8_t> rowBlock) {
    return LinkSet(GetListB(row), allocator, shared, rowBlock);
}

const SAiReactionEntryA* CAiReactionTables::FindA(std::uint32_t row, const SAiSituationA& s) {
    return Walk(GetListA(row), [&s](const SAiReactionEntryA& e) {
        // While the current reaction is unfinished, only entries with the interrupt bit are
        // considered. That bit is part of requiredBits, so the situation's bits must carry it as
        // well for such an entry to match.
        if (!s.reactionDone && (e.requiredBits & SAiListAEntryLayout::kInterruptBit) == 0) return false;
        if (e.situationBit != -1) {
            // The range test comes before the shift, which is undefined for negative counts or
            // counts of 32 and more; an entry with such a bit never matches. A bit of 3 needs 0x8
            // in the mask.
            if (e.situationBit < 0 || e.situationBit > 31 || (s.situationMask & (1u << e.situationBit)) == 0) {
                return false;
            }
        }
        // Every required bit must be present, and extra ones do no harm: a requirement of 0x5 is
        // met by 0x7 but not by 0x4.
        return (s.bits & e.requiredBits) == e.requiredBits && KeyMatches(e.stance, s.stance) &&
               KeyMatches(e.reactionKind, s.reactionKind) && GradeMatches(e.minGrade, s.grade) &&
               KeyMatches(e.ownState, s.ownState) && KeyMatches(e.targetState, s.targetState) &&
               KeyMatches(e.variant, s.variant) && Within(s.distance, e.minDistance, e.maxDistance);
    });
}

// Has no interrupt or situation-bit test, but adds angle and height ranges to the distance. All
// conditions must hold together, so a wildcard key or a defaulted bound is how an entry leaves one
// open.
const SAiReactionEntryB* CAiReactionTables::FindB(std::uint32_t row, const SAiSituationB& s) {
    return Walk(GetListB(row), [&s](const SAiReactionEntryB& e) {
        return (s.bits & e.requiredBits) == e.requiredBits && KeyMatches(e.reactionKind, s.reactionKind) &&
               KeyMatches(e.ownState, s.ownState) && KeyMatches(e.variant, s.variant) &&
               GradeMatches(e.minGrade, s.grade) && Within(s.distance, e.minDistance, e.maxDistance) &&
               Within(s.angle, e.minAngle, e.maxAngle) && Within(s.height, e.minHeight, e.maxHeight);
    });
}

SAiReactionSetA* CAiReactionTables::GetListA(std::uint32_t row) {
    return row < SAiReactionFileLayout::kRowCount ? &listA[row] : nullptr;
}

SAiReactionSetB* CAiReactionTables::GetListB(std::uint32_t row) {
    return row < SAiReactionFileLayout::kRowCount ? &listB[row] : nullptr;
}

CAiReactionTables* CAiReactionTables::Create(zuno::IMemoryAllocator* allocator) {
    // Happens before the allocation, so a failed Create still ends the previous container and Get
    // answers null afterwards.
    Release();
    CAiReactionTables* tables = NewGameObject<CAiReactionTables>(allocator);
    if (tables == nullptr) return nullptr;
    // Must be set before any linking or Destroy, since both take the allocator from this member.
    tables->allocator = allocator;
    tables->Init();
    g_reactionTables = tables;
    return tables;
}

void CAiReactionTables::Release() {
    CAiReactionTables* tables = g_reactionTables;
    if (tables == nullptr) return;
    // Cleared before the teardown, so Get never hands out a container that is being destroyed.
    g_reactionTables = nullptr;
    tables->Destroy();
}

// Null before the first Create and after Release, so callers have to test the result.
CAiReactionTables* CAiReactionTables::Get() {
    return g_reactionTables;
}
