/*
 * Checks how the game database reads its table files, converts them in memory, looks rows up and
 * frees them. A test changes entries of `files`, calls Open to write them as archives, calls Fresh
 * for an empty database, then runs Load or a single loader and reads the tables back. A table
 * keeps its file's form: a 16-byte header that starts with the record count, then records of fixed
 * size. Tables are allocated through a recording allocator over pool 8, and pool 6 holds what a
 * loader needs for a short time, so the tests can also check the order of the frees and that
 * nothing is left behind.
 */
#include "game/data/game_database.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/archive_format.h"
#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "math/byte_reader.h"
#include "engine/core/dx9_system.h"
#include "engine/core/memory_allocator.h"
#include "game/battle/battle_manager.h"
#include "game/camera/camera_table_row.h"
#include "game/camera/effect_manager.h"
#include "game/camera/effect_set.h"
#include "game/data/game_database_format.h"
#include "tests/support/archive_fixture.h"
#include "tools/content/ai_reaction_writer.h"
#include "tools/content/archive_writer.h"
#include "tools/content/game_database_writer.h"
#include "tools/content/sample_content.h"

namespace {

using content::CameraTableRow;
using content::CDatabaseFileWriter;
using content::SCameraTableFileRow;
using content::WriteCameraTable;
using Table = CGameDatabase::ETable;

// Hands every call to pool 8 and notes the blocks it frees, so that a test sees the order of the frees.
class CRecordingAllocator : public zuno::IMemoryAllocator {
public:
    // The base allocator is borrowed and must outlive this object.
    explicit CRecordingAllocator(zuno::IMemoryAllocator* base) : base(base) {}

    std::int32_t LargestFreeBlock() override { return base->LargestFreeBlock(); }
    std::int32_t BytesInUseByTag(std::uint32_t tag) override { return base->BytesInUseByTag(tag); }
    std::int32_t BytesInUse() override { return base->BytesInUse(); }
    std::int32_t TotalSize() override { return base->TotalSize(); }
    void* Allocate(std::int32_t size, const zuno::S_ALLOCATION_INFO* info) override {
        return base->Allocate(size, info);
    }
    void* AllocateAligned(std::int32_t size, std::int32_t alignment,
                          const zuno::S_ALLOCATION_INFO* info) override {
        return base->AllocateAligned(size, alignment, info);
    }
    void* Reallocate(void* pointer, std::int32_t size, const zuno::S_ALLOCATION_INFO* info) override {
        return base->Reallocate(pointer, size, info);
    }
    void* ReallocateAligned(void* pointer, std::int32_t size, std::int32_t alignment,
                            const zuno::S_ALLOCATION_INFO* info) override {
        return base->ReallocateAligned(pointer, size, alignment, info);
    }
    void Free(void* pointer) override {
        // Noted before the block goes back to the pool. The pointers are later compared as
        // addresses and not read through.
        freed.push_back(pointer);
        base->Free(pointer);
    }
    std::int32_t CountUsedBlocks() override { return base->CountUsedBlocks(); }
    std::int32_t PeakBytesInUse() override { return base->PeakBytesInUse(); }
    void ResetPeak() override { base->ResetPeak(); }
    std::int32_t BlockSize(const void* pointer) override { return base->BlockSize(pointer); }
    bool IsThreadSafe() override { return base->IsThreadSafe(); }
    zuno::S_ALLOCATION_INFO* GetAllocationInfo(void* pointer) override {
        return base->GetAllocationInfo(pointer);
    }

    std::vector<void*> freed;

private:
    zuno::IMemoryAllocator* base;
};

// Every file the loaders read, in the order they read them, with the table it fills.
struct SLoadStep {
    std::uint32_t fileId;
    Table table;
};
// The position in this list is the order of loading, which the missing-file test relies on. File
// 28 is not kept as it is but is the source of the pair table, and 2309 is the file of the default
// language.
constexpr SLoadStep kLoadSteps[] = {
    {18, CGameDatabase::kTableA1},       {16, CGameDatabase::kTableA2},
    {19, CGameDatabase::kTableB1},       {17, CGameDatabase::kTableB2},
    {29, CGameDatabase::kTable29},       {14, CGameDatabase::kTable14},
    {32, CGameDatabase::kTable32},       {30, CGameDatabase::kTable30},
    {31, CGameDatabase::kTable31},       {33, CGameDatabase::kTable33},
    {0, CGameDatabase::kTable0},         {1, CGameDatabase::kTable1},
    {13, CGameDatabase::kTable13},       {2532, CGameDatabase::kTable2532},
    {2533, CGameDatabase::kTable2533},   {14597, CGameDatabase::kTable14597},
    {14594, CGameDatabase::kTable14594}, {14596, CGameDatabase::kTable14596},
    {14598, CGameDatabase::kTable14598}, {15, CGameDatabase::kTable15},
    {2, CGameDatabase::kTable2},         {27, CGameDatabase::kTable27},
    {28, CGameDatabase::kPairTable},     {2309, CGameDatabase::kLanguageTable},
};

// The game's pools and file system over a working folder of the test's own, the sample database in
// `files` (tests change entries before Open), and a database whose tables come through a recording
// allocator.
class GameDatabaseTest : public CArchiveFixture {
protected:
    GameDatabaseTest() : CArchiveFixture("gdb_") {}

    // Pool 8 is fetched after the base SetUp has run. The sample files go only into `files` here;
    // nothing is on disk until a test calls Open.
    void SetUp() override {
        CArchiveFixture::SetUp();
        if (HasFatalFailure()) return;
        tableAllocator = std::make_unique<CRecordingAllocator>(GetPool(8));
        content::AddSampleGameDatabase(files);
    }

    // The database frees its tables through tableAllocator, so it has to go before the allocator
    // does; the pools of the base fixture go last.
    void TearDown() override {
        ReleaseGameDatabase();
        ReleaseFileReadManager();
        ResetApplication();
        tableAllocator.reset();
        CArchiveFixture::TearDown();
    }

    // Writes `files` as the archives and (re)opens them.
    void Open() {
        // The old manager is released before the archives are rewritten, so the new one reads the
        // new files and none of the old state.
        ReleaseFileReadManager();
        ASSERT_TRUE(content::WriteArchives(kArchiveFolder, files));
        ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);
    }

    // A fresh, empty database.
    CGameDatabase* Fresh() {
        // Creating a database while one exists returns the existing one, so the old one must be
        // released first. Its frees are then dropped from the record.
        ReleaseGameDatabase();
        tableAllocator->freed.clear();
        // Pool 1 owns the object, the recording allocator serves the tables, and pool 6 serves
        // passing needs such as the source of the pair table.
        CGameDatabase* database = CreateGameDatabase(GetPool(1), tableAllocator.get(), GetPool(6));
        // An ASSERT cannot be used in a function that returns a value, so callers get the pointer
        // even when this check fails.
        EXPECT_NE(database, nullptr);
        return database;
    }

    std::unique_ptr<CRecordingAllocator> tableAllocator;
    content::ArchiveContent files;
};

// ---- loading ------------------------------------------------------------------------------------------

TEST_F(GameDatabaseTest, SampleTreeLoadsEveryTable) {
    // This test writes the whole sample tree to the working folder itself instead of going through
    // Open, so `files` plays no part.
    files.clear();
    ASSERT_TRUE(content::WriteSampleContent("."));
    ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);
    CGameDatabase* database = Fresh();
    ASSERT_EQ(database->Load(), 1);
    // The database is also reachable through its slot in the battle manager table, which must hold
    // the same pointer.
    EXPECT_EQ(BattleManagerTable[kGameDatabaseSlot], database);
    for (const SLoadStep& step : kLoadSteps)
        EXPECT_NE(database->GetTable(step.table), nullptr) << step.fileId;
    // The first word of a table is its record count; kBlow is the index of the last sample attack,
    // hence the + 1.
    EXPECT_EQ(zuno::LoadU32(database->GetTable(CGameDatabase::kTable30)), content::SSampleAttacks::kBlow + 1);
    // The camera table: a follow-only shot, an event camera and a disabled row.
    const CCameraTableRow* follow = database->GetCameraTableRow(0);
    const CCameraTableRow* event = database->GetCameraTableRow(1);
    const CCameraTableRow* disabled = database->GetCameraTableRow(2);
    ASSERT_TRUE(follow != nullptr && event != nullptr && disabled != nullptr);
    EXPECT_EQ(follow->eventCamera, CCameraTableRow::kNoEventCamera);
    EXPECT_FLOAT_EQ(follow->duration, 0.15f);
    EXPECT_EQ(event->eventCamera, 0u);
    EXPECT_NE(disabled->flags & CCameraTableRow::kFlagDisabled, 0u);
    // The three camera rows have indexes 0 to 2, so 3 is the first one past the table.
    EXPECT_EQ(database->GetCameraTableRow(3), nullptr);
}

TEST_F(GameDatabaseTest, CreateKeepsOneDatabaseAndReleaseEmptiesItsSlot) {
    CGameDatabase* database = Fresh();
    // A second create returns the first database and ignores the allocators it is given: the table
    // allocator checked below is still the recording one, not pool 8.
    EXPECT_EQ(CreateGameDatabase(GetPool(1), GetPool(8), GetPool(6)), database);
    EXPECT_EQ(database->owner, GetPool(1));
    EXPECT_EQ(database->tableAllocator, tableAllocator.get());
    EXPECT_EQ(database->secondAllocator, GetPool(6));
    for (const SLoadStep& step : kLoadSteps) EXPECT_EQ(database->GetTable(step.table), nullptr);
    ReleaseGameDatabase();
    EXPECT_EQ(GetGameDatabase(), nullptr);
    EXPECT_EQ(BattleManagerTable[kGameDatabaseSlot], nullptr);
    // Releasing with no database present must do nothing.
    ReleaseGameDatabase();
}

// Each file missing in turn: the loaders before it filled their tables, its own and every later one stayed
// empty, and the failure names the file.
TEST_F(GameDatabaseTest, LoadersRunInTableOrderAndTheFirstFailureStopsThem) {
    // Restored on each pass, so exactly one file is missing at a time.
    const content::ArchiveContent sample = files;
    for (std::size_t missing = 0; missing < std::size(kLoadSteps); ++missing) {
        SCOPED_TRACE(kLoadSteps[missing].fileId);
        files = sample;
        files.erase(kLoadSteps[missing].fileId);
        Open();
        CGameDatabase* database = Fresh();
        EXPECT_EQ(database->Load(), 0);
        EXPECT_EQ(database->GetLastFailure().fileId, kLoadSteps[missing].fileId);
        for (std::size_t step = 0; step < std::size(kLoadSteps); ++step) {
            // With file 19 missing, which is step 2, steps 0 and 1 are filled and steps 2 to 23
            // are null. Tables already loaded stay in place after the failure.
            EXPECT_EQ(database->GetTable(kLoadSteps[step].table) != nullptr, step < missing)
                << "step " << step;
        }
    }
}

TEST_F(GameDatabaseTest, LanguageTableFollowsTheInterfaceLanguage) {
    const struct {
        std::uint8_t language;
        std::uint32_t fileId;
    } cases[] = {{0, 2309}, {1, 2309}, {2, 2310}, {3, 2311}, {4, 2312}, {5, 2313}, {6, 2309}};
    // Each file tells itself apart by its record count.
    for (std::uint32_t id = 2309; id <= 2313; ++id)
        files[id] = {CDatabaseFileWriter(id - 2300, 4).Image(), false};
    Open();
    for (const auto& test : cases) {
        SCOPED_TRACE(static_cast<int>(test.language));
        // The language is read when the table is loaded, so it is set first. Languages 0 and 1
        // share file 2309, and 6, past the last known one, falls back to it.
        GetApplication().language = test.language;
        CGameDatabase* database = Fresh();
        ASSERT_EQ(database->LoadLanguageTable(), 1);
        EXPECT_EQ(zuno::LoadU32(database->GetTable(CGameDatabase::kLanguageTable)), test.fileId - 2300);
    }
}

// ---- conversions --------------------------------------------------------------------------------------

enum class EField { kF32, kU16 };

// One field of one record before and after loading. Frame counts are divided by 60, so 30 becomes
// 0.5 seconds, and angles go from degrees to radians. An optional frame count of 999 or 1200
// becomes -1.
struct SConversion {
    std::uint32_t fileId;
    std::uint32_t record;
    // Counted from the start of the record, without the file header.
    std::uint32_t offset;
    EField field;
    // Kept as a float for both kinds of field; 16-bit fields are cast when written and when
    // compared.
    float stored;
    float expected;
};

// One degree in radians, pi / 180.
constexpr float kRadian = 0.017453292f;

// Table 30 keeps 5 records, 31 and 33 two, 29 two.
constexpr SConversion kConversions[] = {
    // Table 29: values above 8 become 8.
    {29, 0, 54, EField::kU16, 12, 8},
    {29, 0, 62, EField::kU16, 8, 8},
    {29, 1, 174, EField::kU16, 3, 3},
    {29, 1, 52, EField::kU16, 40, 40},  // not one of the clamped values
    // Table 30: angles, frame counts, the optional frame count and the kind-bound angle.
    {30, 0, 24, EField::kF32, 1200, -1.0f},
    {30, 1, 24, EField::kF32, 30, 0.5f},
    {30, 2, 24, EField::kF32, 999, -1.0f},
    {30, 2, 124, EField::kF32, 180, 180 * kRadian},
    {30, 2, 128, EField::kF32, 90, 90 * kRadian},
    {30, 2, 132, EField::kF32, -45, -45 * kRadian},
    {30, 0, 16, EField::kF32, 60, 1.0f},
    {30, 0, 20, EField::kF32, 30, 0.5f},
    {30, 0, 68, EField::kF32, 6, 0.1f},
    {30, 0, 76, EField::kF32, 120, 2.0f},
    {30, 0, 84, EField::kF32, 90, 1.5f},
    {30, 0, 92, EField::kF32, 15, 0.25f},
    {30, 0, 164, EField::kF32, 240, 4.0f},
    {30, 1, 176, EField::kF32, 90, 90 * kRadian},  // kind 2
    {30, 4, 176, EField::kF32, 90, 90},            // kind 4
    {30, 0, 40, EField::kF32, 60, 60},             // not a converted field
    // Table 31: per entry a frame count and an optional one.
    {31, 0, 4, EField::kF32, 30, 0.5f},
    {31, 1, 16 * 15 + 4, EField::kF32, 60, 1.0f},
    {31, 0, 8, EField::kF32, 120, 2.0f},
    {31, 1, 16 * 15 + 8, EField::kF32, 999, -1.0f},
    // Table 33: angles below 65535 to radians, the rest stays; three frame counts.
    {33, 0, 8, EField::kF32, 180, 180 * kRadian},
    {33, 0, 64, EField::kF32, 70000, 70000},
    {33, 0, 48, EField::kF32, 65535, 65535},
    {33, 1, 12, EField::kF32, 65534, 65534 * kRadian},
    {33, 1, 16, EField::kF32, 30, 30 * kRadian},
    {33, 1, 32, EField::kF32, 45, 45 * kRadian},
    {33, 1, 40, EField::kF32, 10, 10 * kRadian},
    {33, 1, 44, EField::kF32, 20, 20 * kRadian},
    {33, 0, 72, EField::kF32, 60, 1.0f},
    {33, 0, 76, EField::kF32, 30, 0.5f},
    {33, 1, 80, EField::kF32, 6, 0.1f},
};

// The size of each table written for the conversions, and where the loader puts it.
struct STableShape {
    std::uint32_t fileId;
    std::uint32_t count;
    std::uint32_t recordBytes;
    Table table;
};
// Each count covers the highest record the conversions name. Table 30 needs at least four records
// in any case, as its loader refuses a file without record 3.
constexpr STableShape kConvertedTables[] = {
    {29, 2, STable29Layout::kBytes, CGameDatabase::kTable29},
    {30, 5, STable30Layout::kBytes, CGameDatabase::kTable30},
    {31, 2, STable31Layout::kBytes, CGameDatabase::kTable31},
    {33, 2, STable33Layout::kBytes, CGameDatabase::kTable33},
};

TEST_F(GameDatabaseTest, TablesAreConvertedOnLoad) {
    for (const STableShape& shape : kConvertedTables) {
        CDatabaseFileWriter writer(shape.count, shape.recordBytes);
        for (const SConversion& test : kConversions) {
            if (test.fileId != shape.fileId) continue;
            if (test.field == EField::kU16) {
                writer.SetU16(test.record, test.offset, static_cast<std::uint16_t>(test.stored));
            } else {
                writer.SetF32(test.record, test.offset, test.stored);
            }
        }
        // The value at 172 decides whether the angle at 176 is converted: with 2 in record 1 the
        // stored 90 becomes radians, with 4 in record 4 it stays 90.
        if (shape.fileId == 30) {
            writer.SetU16(1, 172, 2);
            writer.SetU16(4, 172, 4);
        }
        files[shape.fileId] = {writer.Image(), false};
    }
    Open();
    CGameDatabase* database = Fresh();
    ASSERT_EQ(database->Load(), 1);
    for (const SConversion& test : kConversions) {
        SCOPED_TRACE(::testing::Message()
                     << "file " << test.fileId << " record " << test.record << " +" << test.offset);
        // Each conversion belongs to one of the four shapes, so the search below always sets this
        // pointer before it is used.
        const STableShape* shape = nullptr;
        for (const STableShape& candidate : kConvertedTables) {
            if (candidate.fileId == test.fileId) shape = &candidate;
        }
        // Header, then whole records, then the field: record 2 of table 30 at offset 124 lies at
        // 16 + 2 * 208 + 124 = 556.
        const std::uint8_t* at = database->GetTable(shape->table) + SDatabaseHeaderLayout::kBytes +
                                 test.record * shape->recordBytes + test.offset;
        if (test.field == EField::kU16) {
            EXPECT_EQ(zuno::LoadU16(at), static_cast<std::uint16_t>(test.expected));
        } else {
            EXPECT_FLOAT_EQ(zuno::LoadF32(at), test.expected);
        }
    }
    const std::uint8_t* moves = database->GetTable(CGameDatabase::kTable30);
    // The loader writes each record's own index at byte 206; the test did not put it in the file.
    // For record 4 that is byte 16 + 4 * 208 + 206 = 1054.
    for (std::uint32_t i = 0; i < 5; ++i) EXPECT_EQ(zuno::LoadU16(moves + 16 + 208 * i + 206), i);
}

// The sample attack action's list: three events in seconds, the second on a bone, then the list's end; the
// support call's list holds its call; the other lists end at once.
TEST_F(GameDatabaseTest, TheSampleAttackEventListReadsBackInSeconds) {
    using L = STable31Layout;
    using E = content::SSampleAttackEvents;
    Open();
    CGameDatabase* database = Fresh();
    ASSERT_EQ(database->Load(), 1);
    const std::uint8_t* list = database->GetAttackEventList(E::kList);
    ASSERT_NE(list, nullptr);
    // The first two events have a maximum count of 1 and an interval of -1; the third starts at
    // 0.3 seconds and may come twice, 0.1 seconds apart.
    const struct {
        float start;
        float interval;
        std::uint8_t maxCount;
        std::uint32_t row;
        std::uint16_t bone;
    } events[] = {{0.1f, -1.0f, 1, content::SSampleAttacks::kSweptSphere, 0},
                  {0.2f, -1.0f, 1, content::SSampleAttacks::kFan, E::kBone},
                  {0.3f, 0.1f, 2, content::SSampleAttacks::kSweptSphere, 0}};
    for (std::uint32_t i = 0; i < E::kEventCount; ++i) {
        SCOPED_TRACE(i);
        const std::uint8_t* event = list + L::kEntryBytes * i;
        EXPECT_FLOAT_EQ(zuno::LoadF32(event + L::kEntryStart), events[i].start);
        EXPECT_FLOAT_EQ(zuno::LoadF32(event + L::kEntryInterval), events[i].interval);
        EXPECT_EQ(event[L::kEntryMaxCount], events[i].maxCount);
        EXPECT_EQ(zuno::LoadU16(event + L::kEntryRow), events[i].row);
        EXPECT_EQ(zuno::LoadU16(event + L::kEntryBone), events[i].bone);
    }
    // A list has no count: the row field of the entry after the last event holds the end mark, so
    // a reader must test it before using an entry.
    EXPECT_EQ(zuno::LoadU16(list + L::kEntryBytes * E::kEventCount + L::kEntryRow), L::kEndOfList);
    // The support call's list: its one call, then the end.
    const std::uint8_t* call = database->GetAttackEventList(E::kSupportCallList);
    ASSERT_NE(call, nullptr);
    // Written in frames, read back in seconds at 60 frames each.
    EXPECT_FLOAT_EQ(zuno::LoadF32(call + L::kEntryStart), E::kSupportCallFrames / 60.0f);
    EXPECT_EQ(zuno::LoadU16(call + L::kEntryRow), content::SSampleAttacks::kSupportCall);
    EXPECT_EQ(zuno::LoadU16(call + L::kEntryBytes + L::kEntryRow), L::kEndOfList);
    // Lists 2 and 3 carry the end mark in their first entry, so they exist but are empty; list 4
    // is past the table and gives null.
    for (std::int32_t other = 2; other < 4; ++other)
        EXPECT_EQ(zuno::LoadU16(database->GetAttackEventList(other) + L::kEntryRow), L::kEndOfList);
    EXPECT_EQ(database->GetAttackEventList(4), nullptr);
}

TEST_F(GameDatabaseTest, TheSampleAttackRowsReadBackPreparedInSecondsAndRadians) {
    using A = content::SSampleAttacks;
    using L = STable30Layout;
    Open();
    CGameDatabase* database = Fresh();
    ASSERT_EQ(database->Load(), 1);
    // Neither lambda checks for a null row; in the loop below, ASSERT_NE comes before the first
    // read of each row.
    const auto f32 = [database](std::uint32_t row, std::uint32_t at) {
        return zuno::LoadF32(database->GetAttackRow(static_cast<std::int32_t>(row)) + at);
    };
    const auto u16 = [database](std::uint32_t row, std::uint32_t at) {
        return zuno::LoadU16(database->GetAttackRow(static_cast<std::int32_t>(row)) + at);
    };
    for (std::uint32_t row : A::kRows) {
        SCOPED_TRACE(row);
        ASSERT_NE(database->GetAttackRow(static_cast<std::int32_t>(row)), nullptr);
        EXPECT_EQ(u16(row, L::kIndex), row);
        EXPECT_EQ(database->GetAttackRow(static_cast<std::int32_t>(row))[L::kHitSound], A::kHitSound);
        // Compared exactly, because -1 is set as a fixed value and not the result of a division.
        EXPECT_EQ(f32(row, L::kRehitInterval), -1.0f) << "999 frames: never again";
    }
    EXPECT_EQ(u16(A::kSweptSphere, L::kShapeSelector), 0u);
    EXPECT_FLOAT_EQ(f32(A::kSweptSphere, L::kLifetime), 1.0f);
    EXPECT_EQ(u16(A::kCylinder, L::kShapeSelector), 1u);
    EXPECT_FLOAT_EQ(f32(A::kCylinder, L::kHitWindowEnd), 0.5f);
    EXPECT_EQ(u16(A::kFan, L::kPattern), 1u);
    EXPECT_EQ(u16(A::kFan, L::kPatternCount), 3u);
    // 30 degrees in radians; the pitch of the aimed attack below is -45 degrees.
    EXPECT_FLOAT_EQ(f32(A::kFan, L::kSpread), 0.5235988f);
    EXPECT_EQ(zuno::LoadU32(database->GetAttackRow(A::kAimed) + L::kKindFlags), 0x4000u);
    EXPECT_FLOAT_EQ(f32(A::kAimed, L::kPitch), -0.7853982f);
    EXPECT_EQ(zuno::LoadU32(database->GetAttackRow(A::kPiercing) + L::kKindFlags), 0x1u);
    EXPECT_EQ(zuno::LoadU32(database->GetAttackRow(A::kPiercing) + L::kLaunchFlags), 0x200u);
    EXPECT_EQ(u16(A::kPiercing, L::kPower), A::kPiercingPower);
    EXPECT_EQ(f32(A::kPiercing, L::kKnockBack), A::kPiercingKnockBack);
    EXPECT_EQ(f32(A::kPiercing, L::kKnockBackSpeed), A::kPiercingKnockBackSpeed);
    EXPECT_EQ(zuno::LoadU32(database->GetAttackRow(A::kPiercing) + L::kHitFlagsB), A::kPiercingHitFlagsB);
    // Follow-ups form a chain by row index: the first leads to the second, and kNoRow ends it
    // there.
    EXPECT_EQ(u16(A::kFollowUpFirst, L::kFollowUpRow), A::kFollowUpSecond);
    EXPECT_EQ(u16(A::kFollowUpSecond, L::kFollowUpRow), L::kNoRow);
}

TEST_F(GameDatabaseTest, CameraTableRowsReadBackConvertedAndNoRowPastTheTable) {
    // The three arguments are duration, hold and return time in frames: 9, 30 and 15 read back as
    // 0.15, 0.5 and 0.25 seconds.
    SCameraTableFileRow shot = CameraTableRow(9.0f, 30.0f, 15.0f);
    shot.values[0] = 90.0f;  // start yaw, degrees
    // 0 is a real event camera, not the mark for none, and must survive loading as 0.
    shot.eventCamera = 0;
    shot.next = 1;
    shot.boneColumn = 2;
    shot.importance = 60;
    shot.speed = 0.5f;
    SCameraTableFileRow disabled = CameraTableRow(9.0f, 0.0f, 0.0f);
    disabled.flags = 0x4000000;
    files[33] = {WriteCameraTable({shot, disabled}), false};
    Open();
    CGameDatabase* database = Fresh();
    // Table 33 can be loaded by itself; the other loaders need not have run.
    ASSERT_EQ(database->LoadTable33(), 1);
    const CCameraTableRow* row = database->GetCameraTableRow(0);
    ASSERT_NE(row, nullptr);
    EXPECT_FLOAT_EQ(row->startYaw, 1.5707964f);
    // 65535 marks an angle that was not given. Converted like the others it would turn into about
    // 1143.8 and no longer be recognised.
    EXPECT_EQ(row->endYaw, 65535.0f) << "not given stays";
    EXPECT_FLOAT_EQ(row->duration, 0.15f);
    EXPECT_FLOAT_EQ(row->hold, 0.5f);
    EXPECT_FLOAT_EQ(row->returnTime, 0.25f);
    EXPECT_EQ(row->eventCamera, 0u);
    EXPECT_EQ(row->next, 1);
    EXPECT_EQ(row->boneColumn, 2);
    EXPECT_EQ(row->importance, 60u);
    EXPECT_EQ(row->speed, 0.5f);
    ASSERT_NE(database->GetCameraTableRow(1), nullptr);
    EXPECT_EQ(database->GetCameraTableRow(1)->flags, 0x4000000u);
    // The table holds rows 0 and 1, so 2 is the first index past it; negative and large indexes
    // give null as well.
    for (const std::int32_t outside : {2, -1, 0xFFFF})
        EXPECT_EQ(database->GetCameraTableRow(outside), nullptr);
}

TEST_F(GameDatabaseTest, RecordThreeOfTable30BecomesTheConstantsWithItsFlags) {
    // Four records are the fewest the loader accepts, because record 3 is the one copied into the
    // constants.
    CDatabaseFileWriter writer(4, STable30Layout::kBytes);
    writer.SetU32(3, 0, 0x1);
    writer.SetU32(3, 4, 0x80000002);
    writer.SetU32(3, 96, 0x4);
    writer.SetU32(3, 200, 0xDEADBEEF);
    writer.SetF32(3, 16, 60);
    writer.SetF32(3, STable30Layout::kHomingDelay, 25.0f);
    writer.SetU32(2, 0, 0x77);  // another record's words stay out of the block
    files[30] = {writer.Image(), false};
    Open();
    CGameDatabase* database = Fresh();
    ASSERT_EQ(database->LoadTable30(), 1);
    // Fixed bits are added to three of the words: 0x1 gains 0xC00, 0x80000002 gains 0x40, and word
    // 24, from byte 96, goes from 0x4 to 0x1024. Word 50, from byte 200, is copied unchanged.
    EXPECT_EQ(database->constants[0], 0xC01u);
    EXPECT_EQ(database->constants[1], 0x80000042u);
    EXPECT_EQ(database->constants[24], 0x1024u);
    EXPECT_EQ(database->constants[50], 0xDEADBEEFu);
    // Copied after the conversion, and with the record's own index.
    EXPECT_FLOAT_EQ(std::bit_cast<float>(database->constants[4]), 1.0f);
    // Byte 206, where the loader writes the record's index, is the upper half of word 51, which
    // starts at byte 204.
    EXPECT_EQ(database->constants[51] >> 16, 3u);
    // This field is left out of the frame conversion, so 25 stays 25.
    EXPECT_EQ(database->GetHomingDelay(), 25.0f) << "hundredths of a second, as stored";
}

// Records 0 to 249 flag the resources of their effects and of their chains' effects.
TEST_F(GameDatabaseTest, RecordEffectsFlagTheResourcesOfTheirEffectsAndChains) {
    constexpr std::uint16_t kNone = 0xFFFF;
    // 251 records make record 250 a valid one that still lies past the first 250, the part that is
    // scanned.
    CDatabaseFileWriter moves(251, STable30Layout::kBytes);
    for (std::uint32_t i = 0; i < 251; ++i) {
        // Byte 168 names the next record of the chain, 180 and 182 name effects. They must be set
        // to none because 0 is a valid number for both.
        for (std::uint32_t at : {168u, 180u, 182u}) moves.SetU16(i, at, kNone);
    }
    moves.SetU16(0, 180, 1);
    moves.SetU16(0, 168, 3);  // record 0 leads on to record 3
    moves.SetU16(3, 180, 9);  // past the effect table
    moves.SetU16(3, 182, 2);
    moves.SetU16(5, 180, 3);
    // Record 5 names itself as the next one, so the walk needs a limit or it would not end.
    moves.SetU16(5, 168, 5);    // a chain that loops
    moves.SetU16(7, 168, 251);  // a chain that leaves the table
    moves.SetU16(8, 182, 5);
    moves.SetU16(250, 180, 4);  // past the first 250 records
    files[30] = {moves.Image(), false};
    Open();
    CGameDatabase* database = Fresh();
    ASSERT_EQ(database->LoadTable30(), 1);

    // Six effects: effect e names resource e, effect 5 also resource 20, past the flags: from then on every
    // resource goes to the overflow byte.
    std::vector<std::uint8_t> effects(16 + 6 * 64, 0);
    // Low byte of the effect count; the entries of 64 bytes each start after the 16-byte header.
    effects[0] = 6;
    for (std::uint32_t e = 0; e < 6; ++e) {
        std::uint8_t* entry = &effects[16 + 64 * e];
        entry[0] = static_cast<std::uint8_t>(e);
        // 0xFFFF in bytes 2 and 3 means the effect has no second resource.
        entry[2] = entry[3] = 0xFF;
    }
    effects[16 + 64 * 5 + 2] = 20;
    effects[16 + 64 * 5 + 3] = 0;
    CEffectManager* manager = CreateEffectManager(GetPool(1));
    ASSERT_NE(manager, nullptr);
    // The manager only points at this local vector, so the vector has to live until the manager is
    // released at the end of the test.
    manager->tables[0].data = effects.data();
    manager->tables[0].dataSize = static_cast<std::uint32_t>(effects.size());

    std::uint8_t bytes[16] = {};
    CEffectLoadMask flags;
    // Sixteen flags, so resource 20 has no byte of its own and sets loadEverything instead.
    flags.buffer = bytes;
    flags.size = 16;
    database->FlagRecordEffects(&flags);
    std::vector<int> flagged;
    for (int i = 0; i < 16; ++i) {
        if (bytes[i] != 0) flagged.push_back(i);
    }
    // Record 0 gives effect 1 and, through record 3, effect 2; record 5 gives 3 and record 8 gives
    // 5. Effect 9 does not exist, the chain to 251 stops, and resource 4 stays clear because only
    // record 250 names it.
    EXPECT_EQ(flagged, (std::vector<int>{1, 2, 3, 5}));
    EXPECT_EQ(flags.loadEverything, 1);
    // The fixture's TearDown does not release the effect manager, so the test does it here.
    ReleaseEffectManager();
}

// ---- bad files ----------------------------------------------------------------------------------------

TEST_F(GameDatabaseTest, ShortOrOverlongFilesFailTheirLoader) {
    // Builds a file of the given size whose first word claims `count` records; all other bytes are
    // zero. A count larger than the bytes allow is what most cases rest on.
    const auto header = [](std::uint32_t count, std::size_t bytes) {
        std::vector<std::uint8_t> image(bytes);
        std::memcpy(image.data(), &count, 4);
        return image;
    };
    const struct {
        const char* name;
        std::uint32_t fileId;
        std::vector<std::uint8_t> image;
        // Lets each case run one loader by itself, so the failure noted comes from the file under
        // test.
        GameDatabaseLoader loader;
        Table table;
        // The first record that does not fit into the file, and below it the byte where that
        // record starts. With three rows claimed and two of 608 bytes present, that is record 2 at
        // 16 + 2 * 608 = 1232.
        std::uint32_t record;
        std::uint32_t offset;
    } cases[] = {
        {"row missing", 16, header(3, 16 + 2 * 608), &CGameDatabase::LoadCharacterTables,
         CGameDatabase::kTableA2, 2, 16 + 2 * 608},
        {"row cut short", 19, header(2, 16 + 352 + 350), &CGameDatabase::LoadCharacterTables2,
         CGameDatabase::kTableB1, 1, 16 + 352},
        {"bone row missing", 14, header(3, 16 + 2 * 432 + 431), &CGameDatabase::LoadTable14,
         CGameDatabase::kTable14, 2, 16 + 2 * 432},
        {"general row cut short", 2532, header(98, 16 + 97 * 272 + 16),
         &CGameDatabase::LoadPlainTable<CGameDatabase::kTable2532, 2532, 272>, CGameDatabase::kTable2532, 97,
         16 + 97 * 272},
        {"AI block cut short", 2533, header(1, 16 + 44),
         &CGameDatabase::LoadPlainTable<CGameDatabase::kTable2533, 2533, 48>, CGameDatabase::kTable2533, 0, 16},
        {"hit shape cut short", 27, header(2, 16 + 32 + 31),
         &CGameDatabase::LoadPlainTable<CGameDatabase::kTable27, 27, 32>, CGameDatabase::kTable27, 1, 16 + 32},
        {"count overflows", 29, header(0xFFFFFFFF, 16 + 176), &CGameDatabase::LoadTable29,
         CGameDatabase::kTable29, 1, 16 + 176},
        {"record of 30 missing", 30, header(5, 16 + 4 * 208), &CGameDatabase::LoadTable30,
         CGameDatabase::kTable30, 4, 16 + 4 * 208},
        {"no constants record", 30, header(3, 16 + 3 * 208), &CGameDatabase::LoadTable30,
         CGameDatabase::kTable30, 3, 640},
        {"entry of 31 missing", 31, header(1, 16 + 255), &CGameDatabase::LoadTable31, CGameDatabase::kTable31,
         0, 16},
        {"record of 33 missing", 33, header(2, 16 + 96), &CGameDatabase::LoadTable33, CGameDatabase::kTable33,
         1, 16 + 96},
        {"kind row missing", 0, header(1, 16 + 143), &CGameDatabase::LoadTable0, CGameDatabase::kTable0, 0,
         16},
        {"header cut short", 1, header(0, 8), &CGameDatabase::LoadTable1, CGameDatabase::kTable1, 0, 4},
        {"pair record missing", 28, header(2, 16 + 24 + 23), &CGameDatabase::BuildPairTable,
         CGameDatabase::kPairTable, 1, 16 + 24},
        {"support record cut short", 14597, header(2, 16 + 112 + 111),
         &CGameDatabase::LoadPlainTable<CGameDatabase::kTable14597, 14597, 112>, CGameDatabase::kTable14597, 1,
         16 + 112},
        {"support type row missing", 14596, header(2, 16 + 8),
         &CGameDatabase::LoadPlainTable<CGameDatabase::kTable14596, 14596, 8>, CGameDatabase::kTable14596, 1,
         16 + 8},
    };
    // The count 0xFFFFFFFF times 176 bytes does not fit into 32 bits, yet the failure must still
    // name record 1, the first one missing. The file for table 30 with three whole records fails
    // as well, at record 3 and byte 640, because the constants record is required.
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Broken files of earlier cases stay in `files`; that does no harm, since each case runs
        // just its own loader.
        files[test.fileId] = {test.image, false};
        Open();
        CGameDatabase* database = Fresh();
        EXPECT_EQ((database->*test.loader)(), 0);
        // A refused file must not leave a table behind, or lookups would read past its end.
        EXPECT_EQ(database->GetTable(test.table), nullptr);
        EXPECT_EQ(database->GetLastFailure().fileId, test.fileId);
        EXPECT_EQ(database->GetLastFailure().record, test.record);
        EXPECT_EQ(database->GetLastFailure().offset, test.offset);
    }
    // The source of the pair table goes back to its pool when it is refused.
    EXPECT_EQ(GetPool(6)->BytesInUse(), 0);
}

// ---- lookups ------------------------------------------------------------------------------------------

TEST_F(GameDatabaseTest, CharacterRowsSplitAtId212) {
    Open();
    CGameDatabase* database = Fresh();
    ASSERT_EQ(database->LoadCharacterTables(), 1);
    ASSERT_EQ(database->LoadCharacterTables2(), 1);
    // Row 0 starts right after the 16-byte header in each of the four tables.
    const std::uint8_t* a1 = database->GetTable(CGameDatabase::kTableA1) + 16;
    const std::uint8_t* a2 = database->GetTable(CGameDatabase::kTableA2) + 16;
    const std::uint8_t* b1 = database->GetTable(CGameDatabase::kTableB1) + 16;
    const std::uint8_t* b2 = database->GetTable(CGameDatabase::kTableB2) + 16;
    // Ids below 212 index the first table directly; from 212 on, the second table is indexed with
    // id - 212, so 215 is its row 3. The same split holds for the rows of 608 bytes and those of
    // 352.
    const struct {
        std::int32_t id;
        const std::uint8_t* row;
        const std::uint8_t* row2;
    } cases[] = {
        {0, a1, b1},
        {211, a1 + 211 * 608, b1 + 211 * 352},
        {212, a2, b2},
        {215, a2 + 3 * 608, b2 + 3 * 352},
        {216, nullptr, nullptr},  // the sample's A2 and B2 hold four rows
        {2000, nullptr, nullptr},
        {-1, nullptr, nullptr},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.id);
        EXPECT_EQ(database->GetCharacterRow(test.id), test.row);
        EXPECT_EQ(database->GetCharacterRow2(test.id), test.row2);
    }
}

TEST_F(GameDatabaseTest, CharacterRowsAreNullBeforeTheTablesLoad) {
    // No archives are opened here: the lookups have to cope with a database that has loaded
    // nothing, each with its own value for "not found".
    CGameDatabase* database = Fresh();
    EXPECT_EQ(database->GetCharacterRow(0), nullptr);
    EXPECT_EQ(database->GetCharacterRow2(212), nullptr);
    EXPECT_EQ(database->GetCharacterMask(0, 0), 0);
    EXPECT_EQ(database->FindPairEntry(3, 9), CGameDatabase::kNoPairValue);
}

TEST_F(GameDatabaseTest, MasksCombineTheWordsOfTheKindsIndexList) {
    constexpr std::int32_t kCharacter = 5;
    constexpr std::uint32_t kColumnWord = 0xF0F0003Fu;
    CDatabaseFileWriter characters(8, SCharacterRowLayout::kBytes);
    // Word d has the single bit d % 32 set, so a combined mask shows which words went into it. The
    // 112 words start at byte 160 and end with the row at 608.
    for (std::uint32_t d = 0; d < 112; ++d) characters.SetU32(kCharacter, 160 + 4 * d, 1u << (d % 32));
    // Column words sit between bytes 96 and 159, sixteen of them, just before the mask words.
    characters.SetU32(kCharacter, 96 + 4 * 3, kColumnWord);
    characters.SetU32(kCharacter, 96 + 4 * 15, 0x12345678);
    // Where a mask index of 112 would land: the next row's first word.
    characters.SetU32(kCharacter + 1, 0, 0x100);
    files[18] = {characters.Image(), false};
    // Each list holds up to four mask word indexes. -1 ends a list, while other values out of
    // range, such as 112 and -7, are passed over and the rest of the list still counts.
    const std::int32_t lists[][4] = {
        {-1, 2, 3, 4},     // empty
        {2, 5, -1, 7},     // the first -1 ends the list
        {0, 1, 2, 3},      // four words
        {112, 1, -1, -1},  // past the row's mask words: nothing
        {-7, 36, -1, -1},  // 36 is word 36, bit 4
    };
    CDatabaseFileWriter kinds(std::size(lists), SKindRowLayout::kBytes);
    for (std::uint32_t kind = 0; kind < std::size(lists); ++kind) {
        // The list of a kind starts at byte 88 of its row, as four signed words.
        for (std::uint32_t i = 0; i < 4; ++i) kinds.SetS32(kind, 88 + 4 * i, lists[kind][i]);
    }
    files[0] = {kinds.Image(), false};
    Open();
    CGameDatabase* database = Fresh();
    ASSERT_EQ(database->LoadCharacterTables(), 1);
    ASSERT_EQ(database->LoadTable0(), 1);

    // The words of a list are joined with OR: words 2 and 5 give 0x4 | 0x20 = 0x24, and words 0 to
    // 3 give 0xF. An empty list means no restriction, so all bits are set (-1), while an unknown
    // kind or character gives 0.
    const struct {
        std::int32_t id;
        std::int32_t kind;
        std::int32_t mask;
    } masks[] = {
        {kCharacter, 0, -1},  {kCharacter, 1, 0x24}, {kCharacter, 2, 0xF},
        {kCharacter, 3, 0x2}, {kCharacter, 4, 0x10}, {300, 0, -1},  // an empty list reads no character row
        {300, 1, 0},                                                // no such character
        {kCharacter, 5, 0},                                         // no such kind
        {kCharacter, -1, 0},
    };
    for (const auto& test : masks) {
        SCOPED_TRACE(::testing::Message() << test.id << " kind " << test.kind);
        EXPECT_EQ(database->GetCharacterMask(test.id, test.kind), test.mask);
    }

    // The result is the column word ANDed with the mask: for kind 1, 0xF0F0003F & 0x24 is 0x24.
    // Kind 0 has all mask bits set and returns the word whole. Columns run from 0 to 15.
    const struct {
        std::int32_t kind;
        std::int32_t column;
        std::uint32_t value;
    } columns[] = {
        {0, 3, kColumnWord},
        {1, 3, kColumnWord & 0x24},
        {2, 3, kColumnWord & 0xF},
        {2, 15, 0x12345678 & 0xF},
        {2, 16, 0},
        {2, -1, 0},
        {5, 3, 0},
    };
    for (const auto& test : columns) {
        SCOPED_TRACE(::testing::Message() << "kind " << test.kind << " column " << test.column);
        EXPECT_EQ(database->GetMaskedColumn(kCharacter, test.kind, test.column), test.value);
    }
    // The empty list of kind 0 gives a full mask even here, but character 300 has no column word
    // to apply it to.
    EXPECT_EQ(database->GetMaskedColumn(300, 0, 3), 0u);
}

TEST_F(GameDatabaseTest, UnitTableCellsAreTheBonesOfTheTypesSkeletonColumn) {
    using content::SUnitTypeRows;
    constexpr std::uint32_t kRoles = 8;
    // 212 rows and 2 rows put types 211, 212 and 213 at row 211 of the first table and rows 0 and
    // 1 of the second.
    CDatabaseFileWriter first = content::CharacterTableWriter(212);
    CDatabaseFileWriter second = content::CharacterTableWriter(2);
    // PutUnitType fills a character row and a type row together, but only the character tables are
    // stored below; the bone lookup does not need the type tables.
    CDatabaseFileWriter firstTypes = content::UnitTypeTableWriter(212);
    CDatabaseFileWriter secondTypes = content::UnitTypeTableWriter(2);
    SUnitTypeRows type;
    type.boneColumn = 7;
    content::PutUnitType(first, firstTypes, 211, type);
    type.boneColumn = 215;
    content::PutUnitType(second, secondTypes, 0, type);
    type.boneColumn = 216;  // past the table's columns
    content::PutUnitType(second, secondTypes, 1, type);
    CDatabaseFileWriter bones(kRoles, SBoneTableLayout::kBytes);
    for (std::uint32_t role = 0; role < kRoles; ++role) {
        // A bone row belongs to a role and holds one 16-bit cell per skeleton column. The values
        // tell row and column apart: role 2 gives 12 in column 7 and 102 in column 215.
        bones.SetU16(role, 2 * 7, static_cast<std::uint16_t>(10 + role));
        bones.SetU16(role, 2 * 215, static_cast<std::uint16_t>(100 + role));
    }
    // A cell without a bone comes back as 0xFFFF, which differs from the -1 for a type, role or
    // column outside the tables.
    bones.SetU16(3, 2 * 7, SBoneTableLayout::kNoBone);
    files[18] = {first.Image(), false};
    files[16] = {second.Image(), false};
    files[14] = {bones.Image(), false};
    Open();
    CGameDatabase* database = Fresh();
    EXPECT_EQ(database->GetUnitTableCell(211, 2), -1) << "no table yet";
    ASSERT_EQ(database->LoadCharacterTables(), 1);
    ASSERT_EQ(database->LoadTable14(), 1);
    // Type 213 exists but points at column 216, one past the last; type 214 has no row at all.
    // Both give -1, as do roles 8 and -1.
    const struct {
        std::int32_t type;
        std::int32_t role;
        std::int32_t bone;
    } cases[] = {
        {211, 2, 12},  {211, 0, 10}, {211, 3, 0xFFFF}, {212, 2, 102}, {212, 7, 107},
        {211, 8, -1},  {211, -1, -1}, {213, 2, -1},     {214, 2, -1},  {-1, 2, -1},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << test.type << " role " << test.role);
        EXPECT_EQ(database->GetUnitTableCell(test.type, test.role), test.bone);
    }
}

TEST_F(GameDatabaseTest, GeneralAndSkillRowsStayInsideTheirTables) {
    Open();
    CGameDatabase* database = Fresh();
    ASSERT_EQ(database->Load(), 1);
    const std::uint8_t* general = database->GetTable(CGameDatabase::kTable2532) + 16;
    EXPECT_EQ(database->GetGeneralRow(0), general);
    EXPECT_EQ(database->GetGeneralRow(97), general + 97 * 272);
    // The sample table holds 98 rows of 272 bytes, so 97 is the last valid index.
    EXPECT_EQ(database->GetGeneralRow(98), nullptr);
    EXPECT_EQ(database->GetGeneralRow(-1), nullptr);
    EXPECT_EQ(database->GetSkillRow(0), database->GetTable(CGameDatabase::kTable15) + 16);
    EXPECT_EQ(database->GetSkillRow(1), nullptr) << "the sample's skill table holds one row";
}

// A stage past the support rows takes the last (stage 22's); entries and rows past their tables are null.
TEST_F(GameDatabaseTest, SupportRowsStayInsideTheirTables) {
    Open();
    CGameDatabase* database = Fresh();
    EXPECT_EQ(database->GetSupportRow(0, 0), nullptr) << "no table yet";
    ASSERT_EQ(database->Load(), 1);
    const std::uint8_t* record = database->GetTable(CGameDatabase::kTable14597) + 16;
    EXPECT_EQ(database->GetSupportRecord(0), record);
    EXPECT_EQ(database->GetSupportRow(0, 0), record);
    // A row is one 4-byte cell per stage, so stage 22 lies 88 bytes into the record. Stage 30 is
    // held to that same cell, but a negative stage is not raised to 0: it gives null.
    EXPECT_EQ(database->GetSupportRow(0, 22), record + 22 * 4);
    EXPECT_EQ(database->GetSupportRow(0, 30), record + 22 * 4);
    EXPECT_EQ(database->GetSupportRow(0, -1), nullptr);
    EXPECT_EQ(database->GetSupportRow(1, 0), nullptr) << "the sample holds one support character";
    EXPECT_NE(database->GetSupportTypeRow(1), nullptr);
    EXPECT_EQ(database->GetSupportTypeRow(2), nullptr);
    EXPECT_NE(database->GetBuffRow(0), nullptr);
    EXPECT_EQ(database->GetBuffRow(1), nullptr);
}

TEST_F(GameDatabaseTest, AiParamRowsOutsideTheTableTakeRowZero) {
    Open();
    CGameDatabase* database = Fresh();
    EXPECT_EQ(database->GetAiParamRow(0), nullptr) << "no table yet";
    ASSERT_EQ(database->Load(), 1);
    const std::uint8_t* rows = database->GetTable(CGameDatabase::kTable2532) + 16;
    // This reads the same table as GetGeneralRow, but where that one gives null for 98 or -1, this
    // one falls back to row 0.
    const struct {
        std::int32_t index;
        std::int32_t row;
    } cases[] = {{0, 0}, {1, 1}, {97, 97}, {98, 0}, {999, 0}, {-1, 0}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.index);
        EXPECT_EQ(database->GetAiParamRow(test.index), rows + test.row * 272);
    }
    // The sample's two AI rows read back.
    for (std::int32_t index : {0, 1}) {
        SCOPED_TRACE(index);
        const std::uint8_t* row = database->GetAiParamRow(index);
        const content::SSampleAi::SRow& sample = content::SSampleAi::kRows[index];
        EXPECT_EQ(row[SGeneralRowLayout::kFlags], sample.flags);
        EXPECT_EQ(zuno::LoadU16(row + SGeneralRowLayout::kSightRange), sample.sightRange);
        EXPECT_EQ(zuno::LoadU16(row + SGeneralRowLayout::kEngageRange), sample.engageRange);
        EXPECT_EQ(zuno::LoadU16(row + SGeneralRowLayout::kLongEngageRange), sample.longEngageRange);
        EXPECT_EQ(zuno::LoadU16(row + SGeneralRowLayout::kListAFiles),
                  content::SSampleAiReactions::kSharedListA);
        EXPECT_EQ(zuno::LoadU16(row + SGeneralRowLayout::kListBFiles),
                  content::SSampleAiReactions::kSharedListB);
        // The list's file ids are 16 bits each; the second one holds the mark for "no file".
        EXPECT_EQ(zuno::LoadU16(row + SGeneralRowLayout::kListAFiles + 2), SGeneralRowLayout::kNoListFile);
    }

    // A table of two rows: every index past them takes row 0.
    content::CDatabaseFileWriter two(2, SGeneralRowLayout::kBytes);
    files[2532] = {two.Image(), false};
    Open();
    database = Fresh();
    // The extra parentheses keep the commas between the template arguments from splitting the
    // macro's argument.
    ASSERT_EQ((database->LoadPlainTable<CGameDatabase::kTable2532, 2532, 272>()), 1);
    // Fresh released the earlier database along with its tables, so the row pointer has to be
    // fetched again.
    rows = database->GetTable(CGameDatabase::kTable2532) + 16;
    EXPECT_EQ(database->GetAiParamRow(1), rows + 272);
    EXPECT_EQ(database->GetAiParamRow(2), rows);
    // Row 97 was valid with 98 rows; the limit comes from the count in the loaded table, not from
    // a fixed number.
    EXPECT_EQ(database->GetAiParamRow(97), rows);

    files[2532] = {content::CDatabaseFileWriter(0, SGeneralRowLayout::kBytes).Image(), false};
    Open();
    database = Fresh();
    ASSERT_EQ((database->LoadPlainTable<CGameDatabase::kTable2532, 2532, 272>()), 1);
    EXPECT_EQ(database->GetAiParamRow(0), nullptr) << "a table without rows has no row 0 either";
}

TEST_F(GameDatabaseTest, AiBlockFieldsStartAfterTheHeader) {
    using content::SSampleAi;
    Open();
    CGameDatabase* database = Fresh();
    CBattleAiParams params;
    // Set beforehand to show that a call without a block clears the fields instead of leaving old
    // values in them.
    params.closeAttackers = 7.0f;
    EXPECT_EQ(database->GetBattleAiParams(&params), 0) << "no block yet";
    EXPECT_EQ(params.closeAttackers, 0.0f);
    ASSERT_EQ(database->Load(), 1);
    ASSERT_EQ(database->GetBattleAiParams(&params), 1);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(params.playerCapacities[i], SSampleAi::kPlayerCapacities[i]);
        EXPECT_EQ(params.smallClassCapacities[i], SSampleAi::kSmallClassCapacities[i]);
        EXPECT_EQ(params.largeClassCapacities[i], SSampleAi::kLargeClassCapacities[i]);
        EXPECT_EQ(params.ringRadii[i], SSampleAi::kRingRadii[i]);
    }
    EXPECT_EQ(params.closeAttackers, SSampleAi::kCloseAttackers);
    EXPECT_EQ(params.replanFrames, SSampleAi::kReplanFrames);

    // The fields by their place in the file: the player pair at bytes 16 and 20, the close attackers at 40,
    // the rings at 52 and 56 and the period at 60.
    const std::uint8_t* image = database->GetTable(CGameDatabase::kTable2533);
    EXPECT_EQ(zuno::LoadF32(image + 16), params.playerCapacities[0]);
    EXPECT_EQ(zuno::LoadF32(image + 20), params.playerCapacities[1]);
    EXPECT_EQ(zuno::LoadF32(image + 24), params.smallClassCapacities[0]);
    EXPECT_EQ(zuno::LoadF32(image + 36), params.largeClassCapacities[1]);
    EXPECT_EQ(zuno::LoadF32(image + 40), params.closeAttackers);
    EXPECT_EQ(zuno::LoadF32(image + 52), params.ringRadii[0]);
    EXPECT_EQ(zuno::LoadF32(image + 56), params.ringRadii[1]);
    EXPECT_EQ(zuno::LoadF32(image + 60), params.replanFrames);

    // A block file without its record reads as no block.
    files[2533] = {content::CDatabaseFileWriter(0, SBattleAiBlockLayout::kBytes).Image(), false};
    Open();
    database = Fresh();
    ASSERT_EQ((database->LoadPlainTable<CGameDatabase::kTable2533, 2533, 48>()), 1);
    // The table exists here but its count is 0. The call must go by the count and not just by the
    // table pointer; it clears the fields again.
    EXPECT_EQ(database->GetBattleAiParams(&params), 0);
    EXPECT_EQ(params.playerCapacities[0], 0.0f);
}

TEST(AttackerCountByte, ClampsBeforeTheByteCast) {
    // Converting a float outside 0 to 255 to a byte is undefined in C++, so the limits have to be
    // applied to the float first. Within the range the fraction is dropped, 3.7 becoming 3; NaN
    // fails ordinary comparisons and has to end up as 0.
    const struct {
        float count;
        std::uint8_t byte;
    } cases[] = {
        {0.0f, 0}, {3.7f, 3}, {254.99f, 254}, {255.0f, 255}, {256.0f, 255}, {300.0f, 255}, {1e30f, 255},
        {-1.0f, 0}, {-1e30f, 0}, {std::numeric_limits<float>::quiet_NaN(), 0},
        {std::numeric_limits<float>::infinity(), 255},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.count);
        EXPECT_EQ(AttackerCountByte(test.count), test.byte);
    }
}

TEST_F(GameDatabaseTest, PairTableHoldsTheUsedRecordsOfFile28) {
    struct SPair {
        std::uint16_t value;
        // Empty places may stand between members: in record 104 the last place, 64, follows five
        // empty ones and still counts.
        std::uint16_t members[10];
    };
    constexpr std::uint16_t n = 0xFFFF;
    const SPair records[] = {
        {100, {1, 2, n, n, n, n, n, n, n, n}},
        {101, {n, 3, 9, n, n, n, n, n, n, n}},  // first member empty: not used
        {102, {3, 5, 9, 40, n, n, n, n, n, n}},
        {103, {9, 3, n, n, n, n, n, n, n, n}},
        {104, {200, 7, 95, 96, n, n, n, n, n, 64}},  // 200 and 96 have no bit
    };
    CDatabaseFileWriter source(std::size(records), SPairSourceLayout::kBytes);
    for (std::uint32_t r = 0; r < std::size(records); ++r) {
        // File 28 stores the value first and then ten 16-bit members from byte 2 on.
        source.SetU16(r, 0, records[r].value);
        for (std::uint32_t m = 0; m < 10; ++m) source.SetU16(r, 2 + 2 * m, records[r].members[m]);
    }
    files[28] = {source.Image(), false};
    Open();
    CGameDatabase* database = Fresh();
    ASSERT_EQ(database->BuildPairTable(), 1);

    const std::uint8_t* table = database->GetTable(CGameDatabase::kPairTable);
    // Five records go in and four come out, as the one with value 101 has an empty first member.
    ASSERT_EQ(zuno::LoadU32(table), 4u);
    // A built record has 16 bytes: the value, then three 32-bit words with one bit for each member
    // from 0 to 95. Member 7 is bit 7 of the first word; 64 and 95 are bits 0 and 31 of the third.
    // 96 and 200 are dropped.
    const std::uint8_t* last = table + 16 + 3 * 16;
    EXPECT_EQ(zuno::LoadU16(last), 104);
    EXPECT_EQ(zuno::LoadU32(last + 4), 1u << 7);
    EXPECT_EQ(zuno::LoadU32(last + 8), 0u);
    EXPECT_EQ(zuno::LoadU32(last + 12), (1u << 31) | 1u);
    EXPECT_EQ(GetPool(6)->BytesInUse(), 0) << "file 28 goes back to its pool";

    // The order of the two arguments does not matter. Records 102 and 103 both hold 3 and 9, and
    // the earlier one wins. A member paired with itself finds nothing, nor do 1 and 3, which share
    // no used record.
    const struct {
        std::uint32_t a;
        std::uint32_t b;
        std::uint16_t value;
    } cases[] = {
        {7, 7, n},    {3, 9, 102}, {9, 3, 102}, {1, 2, 100}, {3, 40, 102}, {7, 95, 104},
        {64, 7, 104}, {7, 200, n}, {96, 7, n},  {1, 3, n},   {0, 1, n},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(::testing::Message() << test.a << ", " << test.b);
        EXPECT_EQ(database->FindPairEntry(test.a, test.b), test.value);
    }
}

TEST_F(GameDatabaseTest, PairTableOfUnusedRecordsIsEmpty) {
    CDatabaseFileWriter source(2, SPairSourceLayout::kBytes);
    source.SetU16(0, 2, 0xFFFF);
    source.SetU16(1, 2, 0xFFFF);
    // The second record has a member in its second place, but the empty first place alone makes it
    // unused.
    source.SetU16(1, 4, 3);
    files[28] = {source.Image(), false};
    Open();
    CGameDatabase* database = Fresh();
    // Ending up with no records is still a success: the table exists with a count of 0 and lookups
    // find nothing.
    ASSERT_EQ(database->BuildPairTable(), 1);
    EXPECT_EQ(zuno::LoadU32(database->GetTable(CGameDatabase::kPairTable)), 0u);
    EXPECT_EQ(database->FindPairEntry(0, 3), CGameDatabase::kNoPairValue);
}

// ---- release ------------------------------------------------------------------------------------------

TEST_F(GameDatabaseTest, ReleaseFreesTheTablesInItsOrder) {
    Open();
    CGameDatabase* database = Fresh();
    ASSERT_EQ(database->Load(), 1);
    // The order of the frees differs from the order of loading, so it is written out here instead
    // of being taken from kLoadSteps.
    const Table order[] = {
        CGameDatabase::kTable33,    CGameDatabase::kTableB1,    CGameDatabase::kTableB2,
        CGameDatabase::kTable30,    CGameDatabase::kTable31,    CGameDatabase::kTable32,
        CGameDatabase::kTableA1,    CGameDatabase::kTableA2,    CGameDatabase::kTable29,
        CGameDatabase::kTable14,    CGameDatabase::kTable0,     CGameDatabase::kTable1,
        CGameDatabase::kTable13,    CGameDatabase::kTable2532,  CGameDatabase::kTable2533,
        CGameDatabase::kTable14597, CGameDatabase::kTable14594, CGameDatabase::kTable14596,
        CGameDatabase::kTable14598, CGameDatabase::kTable15,    CGameDatabase::kTable2,
        CGameDatabase::kTable27,    CGameDatabase::kPairTable,  CGameDatabase::kLanguageTable,
    };
    std::vector<void*> expected;
    // The addresses are taken before Release, which sets the table pointers to null.
    for (Table table : order) expected.push_back(const_cast<std::uint8_t*>(database->GetTable(table)));
    // Drops whatever was freed during loading, so the record below holds the frees of Release
    // alone.
    tableAllocator->freed.clear();
    database->Release();
    EXPECT_EQ(tableAllocator->freed, expected);
    for (Table table : order) EXPECT_EQ(database->GetTable(table), nullptr);
    // Pool 8 serves nothing but the tables here, so it must be empty again.
    EXPECT_EQ(GetPool(8)->BytesInUse(), 0);
    // Nothing is left to free a second time.
    database->Release();
    // The first Release left null pointers behind, and those must not reach the allocator.
    EXPECT_EQ(tableAllocator->freed.size(), expected.size());
}

TEST_F(GameDatabaseTest, LoadingAgainReplacesTheTables) {
    Open();
    CGameDatabase* database = Fresh();
    ASSERT_EQ(database->Load(), 1);
    const std::int32_t used = GetPool(8)->BytesInUse();
    ASSERT_EQ(database->Load(), 1);
    // Equal use after the second Load shows that the old tables were freed when the new ones took
    // their place.
    EXPECT_EQ(GetPool(8)->BytesInUse(), used);
}

}  // namespace
