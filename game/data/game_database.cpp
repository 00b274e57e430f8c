/*
 * Loads the game's data tables as whole file images and hands out pointers to rows inside them.
 * The loaders read files through LoadImage, which checks the header and, where a record size is
 * given, that the counted records fit; any conversion is done in the image before StoreTable
 * publishes it. Load runs the loaders in turn and stops at the first failure. The row getters go
 * through FindRow, which checks the row number against the image's own count. Their pointers last
 * only until that table is loaded again or released. The one database object sits in a
 * BattleManagerTable slot, where GetGameDatabase finds it.
 */
#include "game/data/game_database.h"

#include <algorithm>
#include <bit>
#include <cstddef>

#include "app/application.h"
#include "app/file_read_manager.h"
#include "app/game_object.h"
#include "app/game_singleton.h"
#include "spine/game_system_manager.h"
#include "app/memory_pools.h"
#include "math/byte_reader.h"
#include "app/texture_settings.h"
#include "engine/core/memory_allocator.h"
#include "game/battle/battle_manager.h"
#include "game/camera/camera_table_row.h"
#include "game/camera/effect_manager.h"
#include "game/camera/effect_set.h"
#include "game/data/game_database_format.h"
#include "game/data/pool_file_format.h"
#include "game/data/resource_pools.h"

namespace {

constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kFramesPerSecond = 60.0f;
// Frame counts of this size or more mean "none".
constexpr float kNoFrameCount = 999.0f;
// Angles of this size or more stay as they are.
constexpr float kUnconvertedAngle = 65535.0f;

constexpr std::uint32_t kHeaderBytes = SDatabaseHeaderLayout::kBytes;
// The pair table built from file 28: a header like a file's, then entries of a u16 value, two bytes and
// three mask words.
constexpr std::uint32_t kPairEntryBytes = 16;
// Table 29 values above this become it.
constexpr std::uint16_t kTable29Ceiling = 8;

// No next record of a chain, no effect.
constexpr std::uint16_t kNoRecord = 0xFFFF;
// How many records from the start of the table have their effects flagged.
constexpr std::uint32_t kEffectFlaggedRecords = 250;

// One record of a table image whose size was checked on load: reads go through the byte reader, writes
// are held to the record the same way.
class CRecord {
public:
    // A view that owns nothing: offsets given to the accessors count from the record's first byte,
    // and the image has to outlive the view.
    CRecord(std::uint8_t* data, std::uint32_t size) : data(data), size(size) {}

    std::uint16_t U16(std::uint32_t at) const { return At(at).ReadU16(); }
    std::uint32_t U32(std::uint32_t at) const { return At(at).ReadU32(); }
    float F32(std::uint32_t at) const { return At(at).ReadF32(); }

    void PutU16(std::uint32_t at, std::uint16_t value) { Put(at, value, 2); }
    void PutU32(std::uint32_t at, std::uint32_t value) { Put(at, value, 4); }
    void PutF32(std::uint32_t at, float value) { Put(at, std::bit_cast<std::uint32_t>(value), 4); }

    // Converts in place, so it may run only once per field and load: 30 frames become 0.5, and a
    // second run would divide again.
    void FramesToSeconds(std::uint32_t at) { PutF32(at, F32(at) / kFramesPerSecond); }
    void DegreesToRadians(std::uint32_t at) { PutF32(at, F32(at) * kDegreesToRadians); }
    // A frame count where 999 or more means none: -1.0, else seconds.
    void OptionalFramesToSeconds(std::uint32_t at) {
        // The raw count is tested before the division, since 999 frames would otherwise turn into
        // an ordinary 16.65 seconds. 90 frames give 1.5 and 1200 give -1.0.
        const float frames = F32(at);
        PutF32(at, frames >= kNoFrameCount ? -1.0f : frames / kFramesPerSecond);
    }

private:
    // Each read gets a new reader placed at the offset, so reads are independent of one another
    // and of their order.
    zuno::CByteReader At(std::uint32_t at) const {
        zuno::CByteReader reader(data, size);
        reader.Skip(at);
        return reader;
    }
    void Put(std::uint32_t at, std::uint32_t value, std::uint32_t count) {
        // A write that does not fit whole is dropped without a report. Testing at > size first
        // keeps the unsigned size - at from wrapping to a huge number.
        if (at > size || size - at < count) return;
        // Bytes go out lowest first, whatever the host's own order: 0x1234 is stored as 34, then
        // 12.
        for (std::uint32_t i = 0; i < count; ++i) data[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }

    std::uint8_t* data;
    std::uint32_t size;
};

// The count is the first word of the header. The image must not be null and must hold a full
// header, which LoadImage checks for files and BuildPairTable provides for its own table.
std::uint32_t RecordCount(const std::uint8_t* image) {
    zuno::CByteReader reader(image, kHeaderBytes);
    return reader.ReadU32();
}

// Does not compare index with the count, so callers have to stay below RecordCount. The product is
// taken in 64 bits so that a large table cannot wrap the offset.
CRecord RecordOf(std::uint8_t* image, std::uint32_t recordBytes, std::uint32_t index) {
    return CRecord(image + kHeaderBytes + std::uint64_t{index} * recordBytes, recordBytes);
}

}  // namespace

CGameDatabase::CGameDatabase(zuno::IMemoryAllocator* owner, zuno::IMemoryAllocator* tableAllocator,
                             zuno::IMemoryAllocator* secondAllocator)
    : owner(owner), tableAllocator(tableAllocator), secondAllocator(secondAllocator) {}

// Only the latest failure is kept; an earlier one is overwritten, and a later success does not
// clear it.
void CGameDatabase::NoteFailure(std::uint32_t fileId, std::uint32_t record, std::uint32_t offset) {
    lastFailure = {fileId, record, offset};
}

// On success the caller owns the image and must either store it or free it through the same
// allocator. On failure the image is already freed here and the place is noted.
std::uint8_t* CGameDatabase::LoadImage(std::uint32_t fileId, std::uint32_t recordBytes,
                                       zuno::IMemoryAllocator* allocator) {
    std::uint32_t size = 0;
    auto* image = static_cast<std::uint8_t*>(LoadFileById(fileId, allocator, &size));
    if (image == nullptr) {
        NoteFailure(fileId, 0, 0);
        return nullptr;
    }
    zuno::CByteReader reader(image, size);
    const std::uint32_t count = reader.ReadU32();
    // Moving past the rest of the header makes a file shorter than it show up as a reader error,
    // and leaves GetRemaining as the number of bytes available for records.
    reader.Skip(kHeaderBytes - 4);
    if (reader.HasError()) {
        NoteFailure(fileId, 0, reader.GetErrorOffset());
        allocator->Free(image);
        return nullptr;
    }
    // The product is 64-bit because the count comes from the file and could wrap 32 bits, letting
    // an oversized count pass. Bytes left over after the last record are accepted.
    if (recordBytes != 0 && std::uint64_t{count} * recordBytes > reader.GetRemaining()) {
        // The first record that does not fit whole.
        const std::uint32_t fitting = reader.GetRemaining() / recordBytes;
        // For a count of 10 records of 32 bytes with 100 bytes remaining, three fit, so record 3
        // is noted at offset 16 + 96 = 112.
        NoteFailure(fileId, fitting, kHeaderBytes + fitting * recordBytes);
        allocator->Free(image);
        return nullptr;
    }
    return image;
}

// Takes ownership of the image, which must come from tableAllocator because FreeTable returns it
// there. Loaders call this last, after checks and conversions, so a load that fails leaves the
// pointer as it was.
void CGameDatabase::StoreTable(ETable table, std::uint8_t* image) {
    FreeTable(table);
    tables[table] = image;
}

void CGameDatabase::FreeTable(ETable table) {
    // The null test lets Release run on a partly loaded database, or twice in a row.
    if (tables[table] == nullptr) return;
    tableAllocator->Free(tables[table]);
    tables[table] = nullptr;
}

int CGameDatabase::LoadTableAsIs(ETable table, std::uint32_t fileId, std::uint32_t recordBytes) {
    std::uint8_t* image = LoadImage(fileId, recordBytes, tableAllocator);
    if (image == nullptr) return 0;
    StoreTable(table, image);
    return 1;
}

// When the second file fails, the first table stays stored until Release, although the loader
// reports 0.
int CGameDatabase::LoadCharacterTables() {
    if (LoadTableAsIs(kTableA1, SGameDatabaseFiles::kCharacterA1, SCharacterRowLayout::kBytes) == 0) return 0;
    return LoadTableAsIs(kTableA2, SGameDatabaseFiles::kCharacterA2, SCharacterRowLayout::kBytes);
}

int CGameDatabase::LoadCharacterTables2() {
    if (LoadTableAsIs(kTableB1, SGameDatabaseFiles::kCharacterB1, SUnitTypeRowLayout::kBytes) == 0) return 0;
    return LoadTableAsIs(kTableB2, SGameDatabaseFiles::kCharacterB2, SUnitTypeRowLayout::kBytes);
}

int CGameDatabase::LoadTable29() {
    std::uint8_t* image = LoadImage(SGameDatabaseFiles::kTable29, STable29Layout::kBytes, tableAllocator);
    if (image == nullptr) return 0;
    const std::uint32_t count = RecordCount(image);
    for (std::uint32_t i = 0; i < count; ++i) {
        CRecord record = RecordOf(image, STable29Layout::kBytes, i);
        for (int k = 0; k < STable29Layout::kValueCount; ++k) {
            const std::uint32_t at = STable29Layout::kValues + STable29Layout::kValueStride * k;
            // Clamps inside the image, so readers of the stored row see the limited value: 12
            // becomes 8 and 5 stays 5.
            if (record.U16(at) > kTable29Ceiling) record.PutU16(at, kTable29Ceiling);
        }
    }
    StoreTable(kTable29, image);
    return 1;
}

int CGameDatabase::LoadTable14() {
    return LoadTableAsIs(kTable14, SGameDatabaseFiles::kTable14, SBoneTableLayout::kBytes);
}

int CGameDatabase::LoadTable32() {
    // A record size of 0 skips the check of the count against the file's length, so code that
    // walks this table has to know its row size and bounds itself.
    return LoadTableAsIs(kTable32, SGameDatabaseFiles::kTable32, 0);
}

// Converts every record in place, then copies one of them to the constants block. The copy has to
// follow the loop: its words hold the converted radians and seconds, not the file's values.
int CGameDatabase::LoadTable30() {
    std::uint8_t* image = LoadImage(SGameDatabaseFiles::kTable30, STable30Layout::kBytes, tableAllocator);
    if (image == nullptr) return 0;
    const std::uint32_t count = RecordCount(image);
    constexpr std::uint32_t kConstantsRecord = STable30Layout::kConstantsRecord;
    // A shorter table cannot give the constants block.
    if (count <= kConstantsRecord) {
        NoteFailure(SGameDatabaseFiles::kTable30, kConstantsRecord,
                    kHeaderBytes + kConstantsRecord * STable30Layout::kBytes);
        tableAllocator->Free(image);
        return 0;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        CRecord record = RecordOf(image, STable30Layout::kBytes, i);
        for (std::uint32_t at : STable30Layout::kAngles) record.DegreesToRadians(at);
        for (std::uint32_t at : STable30Layout::kFrameCounts) record.FramesToSeconds(at);
        record.OptionalFramesToSeconds(STable30Layout::kOptionalFrames);
        const std::uint16_t kind = record.U16(STable30Layout::kKind);
        // The field holds an angle only for kinds 1 to 3; for other kinds its bits are left
        // exactly as the file has them.
        if (kind >= 1 && kind <= 3) record.DegreesToRadians(STable30Layout::kKindAngle);
        // Each row carries its own number, so code holding just a row pointer can still tell which
        // row it is. The number is cut to 16 bits.
        record.PutU16(STable30Layout::kIndex, static_cast<std::uint16_t>(i));
    }
    const CRecord source = RecordOf(image, STable30Layout::kBytes, kConstantsRecord);
    // The 52 words cover the whole 208-byte record. They are copied as raw bits, so a float among
    // them has to be read back with a bit cast, as GetHomingDelay does.
    for (int word = 0; word < kConstantWords; ++word) constants[word] = source.U32(4 * word);
    // These bits are set in the copy only; the record inside the table image keeps its own flags.
    constants[0] |= 0xC00;
    constants[1] |= 0x40;
    constants[24] |= 0x1020;
    StoreTable(kTable30, image);
    return 1;
}

int CGameDatabase::LoadTable31() {
    std::uint8_t* image = LoadImage(SGameDatabaseFiles::kTable31, STable31Layout::kBytes, tableAllocator);
    if (image == nullptr) return 0;
    const std::uint32_t count = RecordCount(image);
    for (std::uint32_t i = 0; i < count; ++i) {
        CRecord record = RecordOf(image, STable31Layout::kBytes, i);
        // A record is a fixed array of entries, and all of them are converted, whether or not an
        // entry is in use.
        for (int entry = 0; entry < STable31Layout::kEntryCount; ++entry) {
            const std::uint32_t at = STable31Layout::kEntryBytes * entry;
            record.FramesToSeconds(at + STable31Layout::kEntryFrames);
            record.OptionalFramesToSeconds(at + STable31Layout::kEntryOptionalFrames);
        }
    }
    StoreTable(kTable31, image);
    return 1;
}

int CGameDatabase::LoadTable33() {
    std::uint8_t* image = LoadImage(SGameDatabaseFiles::kTable33, STable33Layout::kBytes, tableAllocator);
    if (image == nullptr) return 0;
    const std::uint32_t count = RecordCount(image);
    for (std::uint32_t i = 0; i < count; ++i) {
        CRecord record = RecordOf(image, STable33Layout::kBytes, i);
        for (std::uint32_t at : STable33Layout::kAngles) {
            // The test has to see the raw value, because values from 65535 up are kept unscaled
            // for the readers to recognise. 90 becomes about 1.5708, while 65535 stays 65535.
            if (record.F32(at) < kUnconvertedAngle) record.DegreesToRadians(at);
        }
        for (std::uint32_t at : STable33Layout::kFrameCounts) record.FramesToSeconds(at);
    }
    StoreTable(kTable33, image);
    return 1;
}

int CGameDatabase::LoadTable0() {
    return LoadTableAsIs(kTable0, SGameDatabaseFiles::kTable0, SKindRowLayout::kBytes);
}

int CGameDatabase::LoadTable1() {
    return LoadTableAsIs(kTable1, SGameDatabaseFiles::kTable1, 0);
}

template <CGameDatabase::ETable Table, std::uint32_t FileId, std::uint32_t RecordBytes>
int CGameDatabase::LoadPlainTable() {
    return LoadTableAsIs(Table, FileId, RecordBytes);
}

// Works in two passes over the source file: the first counts the used records to size the table,
// the second writes one entry for each. The source is needed only during the build, so it goes to
// pool 6 and the finished table to tableAllocator.
int CGameDatabase::BuildPairTable() {
    zuno::IMemoryAllocator* files = GetPool(6);
    if (files == nullptr) {
        NoteFailure(SGameDatabaseFiles::kPairSource, 0, 0);
        return 0;
    }
    std::uint8_t* source = LoadImage(SGameDatabaseFiles::kPairSource, SPairSourceLayout::kBytes, files);
    if (source == nullptr) return 0;
    const std::uint32_t count = RecordCount(source);
    std::uint32_t used = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        // The first member slot alone decides whether a record is used; with 0xFFFF there, the
        // later slots are not looked at.
        if (RecordOf(source, SPairSourceLayout::kBytes, i).U16(SPairSourceLayout::kMembers) != 0xFFFF) ++used;
    }
    // The extra 1 pays for the header, which is as large as one entry: 3 used records need 4 x 16
    // = 64 bytes. A file with no used record still yields a valid table with count 0.
    const std::uint64_t bytes = (std::uint64_t{used} + 1) * kPairEntryBytes;
    // The allocator takes a signed 32-bit size, so a larger total is treated as a failed
    // allocation instead of being cut short by the cast.
    void* memory = bytes <= 0x7FFFFFFF
                       ? tableAllocator->AllocateZeroed(static_cast<std::int32_t>(bytes), &kGameAllocInfo)
                       : nullptr;
    if (memory == nullptr) {
        NoteFailure(SGameDatabaseFiles::kPairSource, 0, 0);
        files->Free(source);
        return 0;
    }
    auto* table = static_cast<std::uint8_t*>(memory);
    // Only the count is written; the rest of the header stays zero from the allocation.
    CRecord(table, kHeaderBytes).PutU32(0, used);
    std::uint32_t entry = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const CRecord record = RecordOf(source, SPairSourceLayout::kBytes, i);
        // This test must match the one in the counting pass; if it let more records through, the
        // entries would run past the end of the table.
        if (record.U16(SPairSourceLayout::kMembers) == 0xFFFF) continue;
        std::uint32_t mask[3] = {};
        for (int m = 0; m < SPairSourceLayout::kMemberCount; ++m) {
            const std::uint16_t member = record.U16(SPairSourceLayout::kMembers + 2 * m);
            // 0xFFFF is an empty slot; other members past 95 have no bit in the mask.
            if (member >= kPairMemberCount) continue;
            // Each word covers 32 members: member 40 sets bit 8 of word 1, and member 95 sets bit
            // 31 of word 2.
            mask[member / 32] |= 1u << (member % 32);
        }
        // entry advances only for used records, so the entries are packed in source order.
        // FindPairEntry returns the first match, which makes that order matter.
        CRecord out = RecordOf(table, kPairEntryBytes, entry++);
        out.PutU16(0, record.U16(SPairSourceLayout::kValue));
        // The words land at bytes 4, 8 and 12. Bytes 2 and 3 stay zero, and FindPairEntry skips
        // them.
        for (std::uint32_t w = 0; w < 3; ++w) out.PutU32(4 + 4 * w, mask[w]);
    }
    // The source goes back to the pool it came from, not to tableAllocator.
    files->Free(source);
    StoreTable(kPairTable, table);
    return 1;
}

// Only one language's table is held at a time; running the loader again replaces it, since
// StoreTable frees the earlier image.
int CGameDatabase::LoadLanguageTable() {
    constexpr const std::uint32_t* kFiles = SGameDatabaseFiles::kLanguageTables;
    return LoadTableAsIs(
        kLanguageTable,
        SelectByLanguage<std::uint32_t>(kFiles[0], kFiles[1], kFiles[2], kFiles[3], kFiles[4]), 0);
}

// The order decides which tables are already present when a loader fails. Plain entries without a
// layout size have only their file header checked.
const GameDatabaseLoader GameDatabaseLoaderTable[kGameDatabaseLoaderCount] = {
    &CGameDatabase::LoadCharacterTables,
    &CGameDatabase::LoadCharacterTables2,
    &CGameDatabase::LoadTable29,
    &CGameDatabase::LoadTable14,
    &CGameDatabase::LoadTable32,
    &CGameDatabase::LoadTable30,
    &CGameDatabase::LoadTable31,
    &CGameDatabase::LoadTable33,
    &CGameDatabase::LoadTable0,
    &CGameDatabase::LoadTable1,
    &CGameDatabase::LoadPlainTable<CGameDatabase::kTable13, SGameDatabaseFiles::kTable13>,
    &CGameDatabase::LoadPlainTable<CGameDatabase::kTable2532, SGameDatabaseFiles::kTable2532,
                                   SGeneralRowLayout::kBytes>,
    &CGameDatabase::LoadPlainTable<CGameDatabase::kTable2533, SGameDatabaseFiles::kTable2533,
                                   SBattleAiBlockLayout::kBytes>,
    &CGameDatabase::LoadPlainTable<CGameDatabase::kTable14597, SGameDatabaseFiles::kTable14597,
                                   SSupportRowLayout::kBytes>,
    &CGameDatabase::LoadPlainTable<CGameDatabase::kTable14594, SGameDatabaseFiles::kTable14594,
                                   SEventSceneRowLayout::kBytes>,
    &CGameDatabase::LoadPlainTable<CGameDatabase::kTable14596, SGameDatabaseFiles::kTable14596,
                                   SSupportTypeRowLayout::kBytes>,
    &CGameDatabase::LoadPlainTable<CGameDatabase::kTable14598, SGameDatabaseFiles::kTable14598,
                                   SBuffRowLayout::kBytes>,
    &CGameDatabase::LoadPlainTable<CGameDatabase::kTable15, SGameDatabaseFiles::kTable15, SSkillRowLayout::kBytes>,
    &CGameDatabase::LoadPlainTable<CGameDatabase::kTable2, SGameDatabaseFiles::kTable2>,
    &CGameDatabase::LoadPlainTable<CGameDatabase::kTable27, SGameDatabaseFiles::kTable27, SHitShapeLayout::kBytes>,
    &CGameDatabase::BuildPairTable,
    &CGameDatabase::LoadLanguageTable,
};

// A failure does not undo the loaders before it: their tables stay until Release, and
// GetLastFailure tells where the run stopped.
int CGameDatabase::Load() {
    for (GameDatabaseLoader loader : GameDatabaseLoaderTable) {
        if ((this->*loader)() == 0) return 0;
    }
    return 1;
}

void CGameDatabase::Release() {
    // Each table has to appear here once. A table added to ETable but not to this list would leave
    // a zero element, which is kTableA1, and the build would still pass while the new table was
    // never freed.
    static constexpr ETable kReleaseOrder[kTableCount] = {
        kTable33,    kTableB1,    kTableB2,    kTable30, kTable31, kTable32,   kTableA1,   kTableA2,
        kTable29,    kTable14,    kTable0,     kTable1,  kTable13, kTable2532, kTable2533, kTable14597,
        kTable14594, kTable14596, kTable14598, kTable15, kTable2,  kTable27,   kPairTable, kLanguageTable,
    };
    for (ETable table : kReleaseOrder) FreeTable(table);
}

// rowBytes must be the size the table was loaded with, because only the row number is checked here
// and a larger size would step past the image. An unloaded table and a row outside it both give
// null, so callers cannot tell them apart.
const std::uint8_t* CGameDatabase::FindRow(ETable table, std::uint32_t rowBytes, std::int32_t row) const {
    const std::uint8_t* image = tables[table];
    // The negative test comes before the cast, which would turn -1 into 4294967295.
    if (image == nullptr || row < 0 || static_cast<std::uint32_t>(row) >= RecordCount(image)) return nullptr;
    return image + kHeaderBytes + std::uint64_t{static_cast<std::uint32_t>(row)} * rowBytes;
}

// The split id is written down in two headers; this stops the build when they differ.
static_assert(CGameDatabase::kSecondTableFirstId == SCharacterRowLayout::kSecondTableFirstId);

const std::uint8_t* CGameDatabase::FindCharacterRow(ETable first, ETable second, std::uint32_t rowBytes,
                                                    std::int32_t id) const {
    // Id 211 is row 211 of the first table and id 212 is row 0 of the second. A negative id goes
    // to the first table, where FindRow refuses it.
    if (id < kSecondTableFirstId) return FindRow(first, rowBytes, id);
    return FindRow(second, rowBytes, id - kSecondTableFirstId);
}

const std::uint8_t* CGameDatabase::GetCharacterRow(std::int32_t id) const {
    return FindCharacterRow(kTableA1, kTableA2, SCharacterRowLayout::kBytes, id);
}

const std::uint8_t* CGameDatabase::GetCharacterRow2(std::int32_t id) const {
    return FindCharacterRow(kTableB1, kTableB2, SUnitTypeRowLayout::kBytes, id);
}

const std::uint8_t* CGameDatabase::GetSupportRow(std::int32_t character, std::int32_t stage) const {
    using L = SSupportRowLayout;
    const std::uint8_t* record = GetSupportRecord(character);
    if (record == nullptr || stage < 0) return nullptr;
    // Clamps to the record's last row so that the offset stays inside the one record instead of
    // reaching the next character's.
    const std::int32_t row = stage < L::kStageRows ? stage : L::kStageRows - 1;
    return record + L::kRowBytes * static_cast<std::uint32_t>(row);
}

const std::uint8_t* CGameDatabase::GetSupportRecord(std::int32_t character) const {
    return FindRow(kTable14597, SSupportRowLayout::kBytes, character);
}

const std::uint8_t* CGameDatabase::GetSupportTypeRow(std::int32_t row) const {
    return FindRow(kTable14596, SSupportTypeRowLayout::kBytes, row);
}

const std::uint8_t* CGameDatabase::GetBuffRow(std::int32_t row) const {
    return FindRow(kTable14598, SBuffRowLayout::kBytes, row);
}

const CCameraTableRow* CGameDatabase::GetCameraTableRow(std::int32_t row) const {
    // The cast below reads file bytes directly as the struct, so these checks make a moved field
    // break the build instead of silently shifting the camera values.
    static_assert(STable33Layout::kBytes == sizeof(CCameraTableRow));
    static_assert(STable33Layout::kEventCamera == offsetof(CCameraTableRow, eventCamera));
    static_assert(STable33Layout::kValues == offsetof(CCameraTableRow, startYaw));
    static_assert(STable33Layout::kNext == offsetof(CCameraTableRow, next));
    static_assert(STable33Layout::kBoneColumn == offsetof(CCameraTableRow, boneColumn));
    static_assert(STable33Layout::kImportance == offsetof(CCameraTableRow, importance));
    static_assert(STable33Layout::kSpeed == offsetof(CCameraTableRow, speed));
    // Table images are allocated aligned and their rows follow a 16-byte header.
    return reinterpret_cast<const CCameraTableRow*>(FindRow(kTable33, STable33Layout::kBytes, row));
}

// Joins two tables: the character row supplies the column, role supplies the row, and the cell
// where they meet is the answer.
std::int32_t CGameDatabase::GetUnitTableCell(std::int32_t unitType, std::int32_t role) const {
    const std::uint8_t* character = GetCharacterRow(unitType);
    const std::uint8_t* bones = FindRow(kTable14, SBoneTableLayout::kBytes, role);
    if (character == nullptr || bones == nullptr) return -1;
    const std::uint16_t column = zuno::LoadU16(character + SCharacterRowLayout::kBoneColumn);
    // The column is file data, so it is held to the table's width before it becomes an offset; a
    // larger one would read from a neighbouring row.
    if (column >= SBoneTableLayout::kColumnCount) return -1;
    // The 16-bit cell is widened without sign, so an empty cell arrives as 65535 and stays
    // distinct from the -1 of a failed lookup.
    return zuno::LoadU16(bones + 2 * column);
}

float CGameDatabase::GetUnitRadiusBase() const {
    const std::uint8_t* image = tables[kTableA1];
    // The value sits in the header of the first character table, not in a row, and applies to ids
    // of the second table as well.
    const float base = image != nullptr ? zuno::LoadF32(image + SCharacterTableHeaderLayout::kRadiusBase) : 0.0f;
    // Zero, negative and NaN values all fail this comparison, so the result is greater than zero
    // and can be used as a divisor.
    return base > 0.0f ? base : 1.0f;
}

const std::uint8_t* CGameDatabase::GetEventSceneRow(std::int32_t scene) const {
    // A fixed upper limit on top of the loaded count: extra rows in a longer file stay out of
    // reach. FindRow handles negative scenes.
    if (scene > SEventSceneRowLayout::kLastScene) return nullptr;
    return FindRow(kTable14594, SEventSceneRowLayout::kBytes, scene);
}

const std::uint8_t* CGameDatabase::GetGeneralRow(std::int32_t index) const {
    if (index >= SGeneralRowLayout::kRowCount) return nullptr;
    return FindRow(kTable2532, SGeneralRowLayout::kBytes, index);
}

const std::uint8_t* CGameDatabase::GetAiParamRow(std::int32_t index) const {
    // Negative indexes, indexes past the limit and rows missing from the file all come back null
    // here, and so all take the fallback to row 0.
    const std::uint8_t* row = GetGeneralRow(index);
    return row != nullptr ? row : GetGeneralRow(0);
}

int CGameDatabase::GetBattleAiParams(CBattleAiParams* params) const {
    using L = SBattleAiBlockLayout;
    *params = CBattleAiParams{};
    // Only the table's first record is used. The params were cleared beforehand, so a caller that
    // ignores the 0 result reads zeros, not old values.
    const std::uint8_t* block = FindRow(kTable2533, L::kBytes, 0);
    if (block == nullptr) return 0;
    for (int i = 0; i < 2; ++i) {
        params->playerCapacities[i] = zuno::LoadF32(block + L::kPlayerCapacities + 4 * i);
        params->smallClassCapacities[i] = zuno::LoadF32(block + L::kSmallClassCapacities + 4 * i);
        params->largeClassCapacities[i] = zuno::LoadF32(block + L::kLargeClassCapacities + 4 * i);
    }
    params->closeAttackers = zuno::LoadF32(block + L::kCloseAttackers);
    for (int i = 0; i < L::kRingCount; ++i) params->ringRadii[i] = zuno::LoadF32(block + L::kRingRadii + 4 * i);
    params->replanFrames = zuno::LoadF32(block + L::kReplanFrames);
    return 1;
}

// The first test is a negated comparison because NaN compares false with everything and so leaves
// with 0. The conversion then only sees values between 0 and 255: 2.9 becomes 2.
std::uint8_t AttackerCountByte(float count) {
    // The block's floats are data: a count past the byte would wrap, and a NaN would be undefined to convert.
    if (!(count > 0.0f)) return 0;
    if (count >= 255.0f) return 255;
    return static_cast<std::uint8_t>(count);
}

const std::uint8_t* CGameDatabase::GetSkillRow(std::int32_t id) const {
    return FindRow(kTable15, SSkillRowLayout::kBytes, id);
}

const std::uint8_t* CGameDatabase::GetHitVolumeRow(std::int32_t row) const {
    return FindRow(kTable29, STable29Layout::kBytes, row);
}

const std::uint8_t* CGameDatabase::GetHitShape(std::int32_t index) const {
    return FindRow(kTable27, SHitShapeLayout::kBytes, index);
}

std::uint32_t CGameDatabase::GetHitShapeCount() const {
    // An image stores its count in its header, so an unloaded table has to be tested for before
    // the count is read.
    return tables[kTable27] != nullptr ? RecordCount(tables[kTable27]) : 0;
}

const std::uint8_t* CGameDatabase::GetAttackRow(std::int32_t row) const {
    return FindRow(kTable30, STable30Layout::kBytes, row);
}

const std::uint8_t* CGameDatabase::GetAttackEventList(std::int32_t list) const {
    return FindRow(kTable31, STable31Layout::kBytes, list);
}

const std::uint8_t* CGameDatabase::GetKindRow(std::int32_t kind) const {
    return FindRow(kTable0, SKindRowLayout::kBytes, kind);
}

// The kind's row lists which mask words of the character's row to use, and those words are ORed
// together. The bool keeps a missing row apart from a combined mask of 0.
bool CGameDatabase::CombineMask(std::int32_t id, std::int32_t kind, std::int32_t* mask) const {
    const std::uint8_t* kindRow = FindRow(kTable0, SKindRowLayout::kBytes, kind);
    if (kindRow == nullptr) return false;
    zuno::CByteReader list(kindRow + SKindRowLayout::kMaskList, SKindRowLayout::kMaskListLength * 4);
    std::int32_t indexes[SKindRowLayout::kMaskListLength];
    for (std::int32_t& index : indexes) index = static_cast<std::int32_t>(list.ReadU32());
    // A list that starts with -1 puts no restriction on the kind, so all bits are set. This comes
    // before the character lookup, and therefore succeeds even for an id without a row.
    if (indexes[0] == -1) {
        *mask = -1;
        return true;
    }
    const std::uint8_t* row = GetCharacterRow(id);
    if (row == nullptr) return false;
    std::uint32_t combined = 0;
    for (std::int32_t index : indexes) {
        // -1 ends the list early, while other out-of-range indexes below are skipped and the list
        // goes on: with 2, 500, 3, -1, words 2 and 3 count, provided the row has them.
        if (index == -1) break;
        // An index past the row's mask words names nothing.
        if (index < 0 || index >= SCharacterRowLayout::kMaskWordCount) continue;
        zuno::CByteReader word(row + SCharacterRowLayout::kMaskWords + 4 * index, 4);
        // A bit set in one of the named words is enough: 0x3 and 0x10 give 0x13.
        combined |= word.ReadU32();
    }
    *mask = static_cast<std::int32_t>(combined);
    return true;
}

std::int32_t CGameDatabase::GetCharacterMask(std::int32_t id, std::int32_t kind) const {
    std::int32_t mask = 0;
    // A failed lookup becomes 0, the same answer as a list whose words have no bits set.
    return CombineMask(id, kind, &mask) ? mask : 0;
}

std::uint32_t CGameDatabase::GetMaskedColumn(std::int32_t id, std::int32_t kind, std::int32_t column) const {
    const std::uint8_t* row = GetCharacterRow(id);
    std::int32_t mask = 0;
    // The column is checked before it is used as an offset into the row. The character must exist
    // here even for an empty list, because the column word comes from its row.
    if (row == nullptr || column < 0 || column >= SCharacterRowLayout::kColumnCount ||
        !CombineMask(id, kind, &mask))
        return 0;
    zuno::CByteReader word(row + SCharacterRowLayout::kColumnWords + 4 * column, 4);
    // A mask of -1 has every bit set and leaves the word unchanged; with mask 0x3, a word of 0x0E
    // gives 0x2.
    return word.ReadU32() & static_cast<std::uint32_t>(mask);
}

float CGameDatabase::GetHomingDelay() const {
    // The offset is in bytes and the block is indexed by word, so the division is only right for a
    // multiple of 4 inside the block.
    static_assert(STable30Layout::kHomingDelay % 4 == 0 && STable30Layout::kHomingDelay / 4 < kConstantWords);
    return std::bit_cast<float>(constants[STable30Layout::kHomingDelay / 4]);
}

std::uint16_t CGameDatabase::FindPairEntry(std::uint32_t a, std::uint32_t b) const {
    const std::uint8_t* table = tables[kPairTable];
    // The limit on both members also protects the mask indexing below, where member 96 would ask
    // for a fourth word.
    if (a == b || table == nullptr || a >= kPairMemberCount || b >= kPairMemberCount) return kNoPairValue;
    const std::uint32_t count = RecordCount(table);
    // A linear scan in table order, so when several entries hold both members the earliest one
    // wins.
    for (std::uint32_t i = 0; i < count; ++i) {
        zuno::CByteReader entry(table + kHeaderBytes + std::uint64_t{i} * kPairEntryBytes, kPairEntryBytes);
        const std::uint16_t value = entry.ReadU16();
        entry.Skip(2);
        std::uint32_t mask[3];
        for (std::uint32_t& word : mask) word = entry.ReadU32();
        // The same split as in BuildPairTable: member 40 is looked up as bit 8 of word 1.
        const bool holdsA = (mask[a / 32] >> (a % 32)) & 1;
        const bool holdsB = (mask[b / 32] >> (b % 32)) & 1;
        if (holdsA && holdsB) return value;
    }
    return kNoPairValue;
}

// Walks the first records of table 30 and, from each, the chain of next records, passing both
// effect ids of every record visited to the flag set. Table 30 and the effect manager have to be
// in place first, otherwise nothing gets flagged.
void CGameDatabase::FlagRecordEffects(CEffectLoadMask* flags) const {
    const CEffectManager* effects = GetEffectManager();
    const std::uint8_t* image = tables[kTable30];
    if (flags == nullptr || effects == nullptr || image == nullptr) return;
    const auto flagEffects = [&](const std::uint8_t* record) {
        for (std::uint32_t i = 0; i < 2; ++i) {
            const std::uint16_t id = zuno::LoadU16(record + STable30Layout::kEffectIds + 2 * i);
            if (id != CEffectTable::kNone) SelectRowEffects(effects->tables[0].GetRow(id), flags);
        }
    };
    const std::uint32_t count = RecordCount(image);
    for (std::uint32_t i = 0; i < std::min(count, kEffectFlaggedRecords); ++i) {
        // Cannot be null: the image was tested above and i stays below its count, which is why
        // record is used without a check.
        const std::uint8_t* record = FindRow(kTable30, STable30Layout::kBytes, static_cast<std::int32_t>(i));
        flagEffects(record);
        // The records the chain leads on to; a chain is never longer than the table, so a loop ends.
        std::uint16_t next = zuno::LoadU16(record + STable30Layout::kNextRow);
        // A record reached from several starts is visited again each time. For two records that
        // point at each other, next never becomes kNoRecord, and the step limit ends the walk.
        for (std::uint32_t steps = 0; next != kNoRecord && steps < count; ++steps) {
            const std::uint8_t* linked = FindRow(kTable30, STable30Layout::kBytes, next);
            // A link past the end of the table ends this chain only; the outer loop goes on with
            // the next starting record.
            if (linked == nullptr) break;
            flagEffects(linked);
            next = zuno::LoadU16(linked + STable30Layout::kNextRow);
        }
    }
}

CGameDatabase* CreateGameDatabase(zuno::IMemoryAllocator* owner, zuno::IMemoryAllocator* tableAllocator,
                                  zuno::IMemoryAllocator* secondAllocator) {
    // With a database already in the slot, the allocators passed in are ignored and the existing
    // object is returned as it is.
    if (CGameDatabase* existing = GetGameDatabase()) return existing;
    auto* database = NewGameObject<CGameDatabase>(owner, owner, tableAllocator, secondAllocator);
    if (database == nullptr) return nullptr;
    // The slot is filled before any table is loaded, so finding the database does not mean its
    // tables are there; Load is a separate call.
    BattleManagerTable[kGameDatabaseSlot] = database;
    return database;
}

void ReleaseGameDatabase() {
    // Release needs the object's table pointers and allocator, so it has to run while the object
    // still exists.
    ReleaseGameSingleton<CGameDatabase>(BattleManagerTable[kGameDatabaseSlot],
                                        [](CGameDatabase* database) { database->Release(); });
}

CGameDatabase* GetGameDatabase() {
    // The cast is unchecked, so only a CGameDatabase may be put in this slot. The result is null
    // while the slot is empty.
    return static_cast<CGameDatabase*>(BattleManagerTable[kGameDatabaseSlot]);
}

namespace {

// Kinds below this number take their portraits from table 0. The number itself is the shared kind,
// whose files are fixed.
constexpr std::int32_t kPortraitKindsFromTable = 116;
constexpr std::int32_t kSharedPortraitKind = 116;
constexpr std::uint16_t kNoPortrait = 0xFFFF;
constexpr int kPortraitFilePool = 6;

zuno::CDX9TexContext* LoadPortrait(std::uint32_t fileId) {
    zuno::IMemoryAllocator* pool = GetPool(kPortraitFilePool);
    std::uint32_t size = 0;
    void* image = LoadFileById(fileId, pool, &size, nullptr);
    if (image == nullptr) return nullptr;
    zuno::CDX9TexContext* texture = CreateTextureFromFileImage(image, size, 0);
    // The file bytes serve only as input to the texture call and are freed whether or not it
    // produced a texture; the result may be null.
    pool->Free(image);
    return texture;
}

}  // namespace

// Const for the database only: the images are written into the pair owned by the game-system
// manager.
void CGameDatabase::LoadCharacterImages(std::int32_t id) const {
    const CGameSystemManager* manager = GetGameSystemManager();
    // The id is held to the size of the manager's array before it is used as an index into it.
    if (manager == nullptr || id < 0 || id >= CGameSystemManager::kCharacterImageKinds) return;
    SCharacterImagePair* pair = manager->characterImages[id];
    // The first image alone marks a pair as filled, so later calls for the same id leave it alone.
    if (pair == nullptr || pair->images[0] != nullptr) return;
    if (id == kSharedPortraitKind) {
        for (int i = 0; i < 2; ++i) pair->images[i] = LoadPortrait(kSharedCharacterImageFiles[i]);
        return;
    }
    // An id above the shared kind gets a null row without a lookup, so its pair stays empty.
    const std::uint8_t* row =
        id < kPortraitKindsFromTable ? FindRow(kTable0, SKindRowLayout::kBytes, id) : nullptr;
    if (row == nullptr) return;
    zuno::CByteReader indices(row + SKindRowLayout::kPortraits, 2 * SKindRowLayout::kPortraitCount);
    for (int i = 0; i < SKindRowLayout::kPortraitCount; ++i) {
        const std::uint16_t index = indices.ReadU16();
        // Ends the list and keeps what was loaded before it: with 0xFFFF second, the pair has just
        // its first image.
        if (index == kNoPortrait) return;
        pair->images[i] = LoadPortrait(GetCharacterImageFileId(index));
    }
}
