/*
 * Reads a stage's table file and turns two of its sections into the global override records.
 * LoadGiTables makes the set, ReadGiTables loads the file into g_file, and ReadGiTableImage walks
 * its resources so that the set ends up on the last table that parsed. ApplyGiOverrides then
 * copies that table's values into GiOverrideRecord and GiOverrideLists. The set points into the
 * file buffer, so the two must live and die together, which ReleaseGiTables sees to. A second read
 * is refused until that release.
 */
#include "game/battle/gi_override_table.h"

#include <algorithm>
#include <cstring>

#include "app/dlc_registry.h"
#include "app/file_read_manager.h"
#include "app/game_singleton.h"
#include "math/byte_reader.h"
#include "app/memory_pools.h"
#include "engine/core/memory_allocator.h"
#include "game/battle/battle_setup_override.h"

namespace {

constexpr int kWorkPool = 6;
constexpr int kSection3 = 3;
constexpr int kSection4 = 4;

CGiOverrideTable* g_set = nullptr;
void* g_file = nullptr;
// The pool g_file came from, set together with it so that the release frees the buffer where it
// was allocated.
zuno::IMemoryAllocator* g_filePool = nullptr;
std::int32_t g_loadedCount = 0;
// Set once a read has parsed its file, until the tables are released.
bool g_tablesRead = false;

// Reads up to `wanted` values of a record that states `count`; 1 only when all wanted values were read.
// Values past a failed one are not read.
int ReadRecordValues(CGiReader& reader, std::uint8_t count, int wanted, std::uint32_t* values) {
    // ReadValue needs a counter to raise, but the loop goes by its return value and the count is
    // dropped.
    std::uint8_t counter = 0;
    // A record that states too few values still has them consumed: with count 1 and wanted 3 one
    // value is read, the cursor reaches the next record, and the result is 0 so the caller drops
    // this one.
    const int reads = std::min<int>(count, wanted);
    for (int i = 0; i < reads; ++i) {
        if (reader.ReadValue(&values[i], &counter) == 0) return 0;
    }
    return reads == wanted ? 1 : 0;
}

void ApplySection3Record(CGiReader& reader, std::uint8_t count, std::uint16_t type) {
    SGiOverrideRecord& record = GiOverrideRecord;
    // The type alone carries the order, so this case returns before the value read that the other
    // types share.
    if (type == kGiSkipRandomEntries) {
        record.skipRandomEntries = 1;
        return;
    }
    std::uint32_t raw = 0;
    if (ReadRecordValues(reader, count, 1, &raw) == 0) return;
    // Only the low half counts, and it is cut before the range checks: a payload of 0x00010005 is
    // treated as 5.
    const auto value = static_cast<std::uint16_t>(raw);
    // Most cases overwrite their field, so among accepted records of one type the last in the file
    // wins; kGiForcedEntry appends instead.
    switch (type) {
        case kGiForcedScenario:
            if (value < kOverrideRowLimit) record.forcedScenario = value;
            break;
        case kGiForcedEntry: {
            if (value >= kOverrideRowLimit) break;
            // The first slot still holding kOverrideUnset is taken, so entries keep file order and
            // those beyond the array's end are dropped.
            std::uint16_t* free =
                std::find(std::begin(record.forcedEntries), std::end(record.forcedEntries), kOverrideUnset);
            if (free != std::end(record.forcedEntries)) *free = value;
            break;
        }
        case kGiForcedVariant:
            record.forcedVariant = value;
            break;
        case kGiScenarioFilter:
            record.scenarioFilter = value;
            break;
        case kGiSpareValue:
            record.spareValue = value;
            break;
        default:  // an unknown type acts as type 0
            if (value < kOverrideFieldLimit) record.forcedField = value;
            break;
    }
}

void ApplySection4Record(CGiReader& reader, std::uint8_t count, std::uint16_t type) {
    SGiOverrideLists& lists = GiOverrideLists;
    std::uint32_t raw[3] = {};
    switch (type) {
        case kGiExcludedCharacter: {
            if (ReadRecordValues(reader, count, 2, raw) == 0) return;
            const auto character = static_cast<std::uint16_t>(raw[0]);
            // The limits are tested after the values are read, so a record dropped for a full list
            // has still moved the cursor past them.
            if (lists.excludedCount >= SGiOverrideLists::kListCapacity ||
                character >= kOverrideCharacterLimit)
                return;
            lists.excludedCharacters[lists.excludedCount++] = {character, static_cast<std::uint16_t>(raw[1])};
            return;
        }
        case kGiSideFlag: {
            if (ReadRecordValues(reader, count, 1, raw) == 0) return;
            const auto side = static_cast<std::uint16_t>(raw[0]);
            if (side < SGiOverrideLists::kSideCount) lists.sideFlags[side] = 1;
            return;
        }
        case kGiExclusionRow: {
            if (ReadRecordValues(reader, count, 2, raw) == 0) return;
            const auto column = static_cast<std::uint16_t>(raw[0]);
            const auto row = static_cast<std::uint16_t>(raw[1]);
            // The record gives the column first and the row second, the reverse of the index
            // order: values 2 and 1 set exclusionRows[1][2] if both are in range.
            if (row < SGiOverrideLists::kSideCount && column < SGiOverrideLists::kRowColumns)
                lists.exclusionRows[row][column] = 1;
            return;
        }
        default: {  // an unknown type acts as type 0
            if (ReadRecordValues(reader, count, 3, raw) == 0) return;
            const auto character = static_cast<std::uint16_t>(raw[0]);
            if (lists.forcedCount >= SGiOverrideLists::kListCapacity || character >= kOverrideCharacterLimit)
                return;
            lists.forcedCharacters[lists.forcedCount++] = {character, static_cast<std::uint16_t>(raw[1]),
                                                           static_cast<std::uint16_t>(raw[2])};
            return;
        }
    }
}

// Runs apply over the section's records in file order; a section cut short ends where its bytes end.
template <class Apply>
void ApplySection(const CGiOverrideTable& table, int section, std::uint16_t records, Apply apply) {
    CGiReader reader;
    table.OpenSection(section, reader);
    for (std::uint16_t i = 0; i < records; ++i) {
        std::uint8_t count = 0;
        std::uint16_t type = 0;
        // The stated record count is only an upper bound; running out of bytes ends the section
        // and keeps what was applied so far.
        if (reader.ReadRecordHeader(&count, &type) == 0) return;
        apply(reader, count, type);
    }
}

// The stage's table file on the pool: the scenario package's table resource for package stages when the
// package is installed (single is then set: the file is one resource), else the archive file (a container of
// resources).
void* LoadGiFile(std::int32_t stage, zuno::IMemoryAllocator* pool, std::uint32_t* bytes, bool* single) {
    *single = false;
    const CDlcRegistry* registry = GetDlcRegistry();
    // Stage 262 maps to package 2. With that package installed its resource is returned as it
    // comes, without trying the archive; otherwise the stage falls through to archive file 11850 +
    // 262 = 12112.
    if (stage >= kGiFirstPackageStage && stage < kGiFirstPackageStage + kGiPackageStageCount &&
        registry != nullptr && registry->IsRegistered(kDlcKindScenario, stage - kGiFirstPackageStage) != 0) {
        *single = true;
        return registry->LoadPackageResource(kDlcKindScenario, stage - kGiFirstPackageStage, pool,
                                             kGiPackageOffsetWord, kGiPackageSizeWord, bytes);
    }
    // Must come before the cast below, which would turn a negative stage into a huge file number.
    if (stage < 0 || stage >= kGiStageCount) return nullptr;
    return LoadFileById(kGiArchiveBase + static_cast<std::uint32_t>(stage), pool, bytes);
}

// Attaches one table resource to the set: 1 when its table parsed (its identity record is then read).
int ParseResource(CGiOverrideTable& set, std::uint8_t* resource, std::uint32_t size) {
    const int parsed = set.Attach(resource, size);
    // The resource is the file buffer's; the set must never free it.
    set.parsing = nullptr;
    if (parsed == 0) return 0;
    CGiReader identity;
    set.OpenIdentity(identity);
    std::uint8_t count = 0;
    std::uint16_t type = 0;
    if (identity.ReadRecordHeader(&count, &type) != 0) {
        std::uint32_t values[SGiTableLayout::kIdentityValues] = {};
        ReadRecordValues(identity, count, std::min<int>(count, SGiTableLayout::kIdentityValues), values);
    }
    return 1;
}

}  // namespace

void CGiReader::ReadCustomValue(void* out, const STypedValue& record) {
    // All four bytes of out are written with the upper half zero, so out needs room for 32 bits
    // and no stale high bits remain.
    const std::uint32_t low = record.value & 0xFFFF;
    std::memcpy(out, &low, sizeof(low));
}

int CGiReader::ReadValue(std::uint32_t* out, std::uint8_t* counter) {
    return ReadTypedValue(out, counter);
}

int CGiReader::ReadRecordHeader(std::uint8_t* valueCount, std::uint16_t* type) {
    stream.Skip(1);
    *valueCount = stream.ReadU8();
    *type = stream.ReadU16();
    // The error state is tested once, after all the reads, so a header cut short counts as the end
    // of the section and its two outputs must not be used.
    return stream.HasError() ? 0 : 1;
}

// Drops the pointers without freeing anything, since the table bytes belong to the file buffer.
void CGiOverrideTable::Reset() {
    CGiTable::Reset();
    table = nullptr;
    tableSize = 0;
    std::fill(std::begin(sectionOffsets), std::end(sectionOffsets), 0u);
    section3Count = 0;
    section4Count = 0;
}

// Decodes the head into locals and assigns the members only after every check has passed, so a
// rejected resource cannot leave a half-changed set.
int CGiOverrideTable::Parse() {
    using Layout = SGiTableLayout;
    if (data == nullptr || attached == nullptr) return 0;
    // Entry 0's size bounds the table inside its resource.
    const std::uint32_t entrySize =
        zuno::LoadU32(static_cast<const std::uint8_t*>(attached) + SGiContainerLayout::kCountBytes +
                      SGiContainerLayout::kEntrySize);
    // The size stated in the file may exceed the bytes really there; the smaller of the two bounds
    // every later read.
    const std::uint32_t size = std::min(entrySize, dataSize);
    zuno::CByteReader header(data, size);
    const std::uint16_t magic = header.ReadU16();
    const std::uint16_t version = header.ReadU16();
    // Magic and version took 4 bytes, so this skips 6 to reach the counts at offset 10.
    header.Skip(Layout::kSection3CountOffset - 4);
    const std::uint16_t count3 = header.ReadU16();
    const std::uint16_t count4 = header.ReadU16();
    // The counts end at offset 14, so this skips 2 to reach the section offsets at 16.
    header.Skip(Layout::kSectionOffsets - Layout::kSection4CountOffset - 2);
    std::uint32_t offsets[Layout::kSectionCount] = {};
    for (std::uint32_t& offset : offsets) offset = header.ReadU16();
    // The six offsets end at 16 + 12 = 28, which is kDataStart. Requiring that many bytes also
    // keeps the subtraction in OpenIdentity from wrapping below zero.
    if (header.HasError() || size < Layout::kDataStart || magic != Layout::kMagic ||
        version != Layout::kVersion)
        return 0;
    table = data;
    tableSize = size;
    std::copy(std::begin(offsets), std::end(offsets), std::begin(sectionOffsets));
    section3Count = count3;
    section4Count = count4;
    return 1;
}

void CGiOverrideTable::OpenSection(int section, CGiReader& reader) const {
    reader.Reset();
    if (table == nullptr || section < 0 || section >= SGiTableLayout::kSectionCount) return;
    // Offsets count from the data start: an offset of 64 begins at byte 92 of the table. The
    // 64-bit sum cannot wrap.
    const std::uint64_t start = std::uint64_t{SGiTableLayout::kDataStart} + sectionOffsets[section];
    if (start > tableSize) return;
    // The reader runs to the table's end, not to the next section, so callers rely on the record
    // count to stop in time.
    reader.SetStream(table + start, static_cast<std::uint32_t>(tableSize - start));
}

void CGiOverrideTable::OpenIdentity(CGiReader& reader) const {
    reader.Reset();
    if (table == nullptr) return;
    reader.SetStream(table + SGiTableLayout::kDataStart, tableSize - SGiTableLayout::kDataStart);
}

void ApplyGiOverrides(const CGiOverrideTable& table) {
    // Both targets are cleared before they are filled, so values from an earlier table do not mix
    // with this one's.
    ResetGiOverrideRecord();
    ApplySection(table, kSection3, table.section3Count, ApplySection3Record);
    ResetGiOverrideLists();
    ApplySection(table, kSection4, table.section4Count, ApplySection4Record);
}

std::int32_t ReadGiTableImage(CGiOverrideTable& set, std::uint8_t* image, std::uint32_t bytes, bool single) {
    using Container = SGiContainerLayout;
    set.Reset();
    std::int32_t parsed = 0;
    if (single) {
        parsed = ParseResource(set, image, bytes);
    } else {
        zuno::CByteReader container(image, bytes);
        const std::uint32_t count = container.ReadU32();
        // Computed in 64 bits because count comes from the file: 0x20000001 entries of 8 bytes
        // would wrap to 8 in 32 bits and pass the check below as a tiny directory.
        const std::uint64_t dataStart =
            Container::kCountBytes + std::uint64_t{Container::kEntryBytes} * count;
        if (container.HasError() || dataStart > bytes) return -1;
        for (std::uint32_t k = 0; k < count; ++k) {
            const std::uint32_t size = container.ReadU32();
            // Offsets count from the directory's end: with 2 entries, offset 16 means byte 4 + 16
            // + 16 = 36. Both words are read before any skip, which keeps the cursor on entry
            // boundaries.
            const std::uint64_t start = dataStart + container.ReadU32();
            // A resource that runs past the file is skipped.
            if (size == 0 || start + size > bytes) continue;
            // Each table that parses replaces the previous one in the set, while the sum counts
            // them all.
            parsed += ParseResource(set, image + start, size);
        }
    }
    // Applied once after the loop, so only the last parsed table takes effect; when none parsed,
    // the override records are left untouched.
    if (parsed > 0) ApplyGiOverrides(set);
    return parsed;
}

int ReadGiTables(std::int32_t stage) {
    if (g_file != nullptr || g_tablesRead) return 0;
    // A stage without tables must not build with an earlier stage's overrides.
    ResetGiOverrideRecord();
    ResetGiOverrideLists();
    zuno::IMemoryAllocator* pool = GetPool(kWorkPool);
    if (g_set == nullptr || pool == nullptr) return 0;
    std::uint32_t bytes = 0;
    bool single = false;
    auto* file = static_cast<std::uint8_t*>(LoadGiFile(stage, pool, &bytes, &single));
    if (file == nullptr) return 0;
    // Recorded before parsing, so that ReleaseGiTables can free the buffer even when the container
    // turns out to be bad.
    g_file = file;
    g_filePool = pool;
    const std::int32_t parsed = ReadGiTableImage(*g_set, file, bytes, single);
    // Only a bad directory fails here. A file in which no table parsed still counts as read and
    // returns 1, with both override records in their reset state.
    if (parsed < 0) return 0;
    g_loadedCount += parsed;
    g_tablesRead = true;
    return 1;
}

CGiOverrideTable* LoadGiTables(std::int32_t stage) {
    if (g_set != nullptr) return nullptr;
    if (CreateGameSingleton<CGiOverrideTable>(g_set, GetPool(kWorkPool)) == nullptr) return nullptr;
    if (ReadGiTables(stage) == 0) {
        // Undoes whatever was reached, the set alone or the set and the file buffer, so a later
        // call can start again.
        ReleaseGiTables();
        return nullptr;
    }
    return g_set;
}

// The override records hold copies of the values, not pointers into the buffer, so they stay
// filled after this call.
void ReleaseGiTables() {
    if (g_file != nullptr) g_filePool->Free(g_file);
    g_file = nullptr;
    g_filePool = nullptr;
    ReleaseGameSingleton<CGiOverrideTable>(g_set);
    g_loadedCount = 0;
    g_tablesRead = false;
}

CGiOverrideTable* GetGiTables() {
    return g_set;
}

std::int32_t GetLoadedGiTableCount() {
    return g_loadedCount;
}
