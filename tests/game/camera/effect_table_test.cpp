/*
 * Checks the effect table from its file bytes to the instances it spawns. Plain tests wrap rows in
 * TableImage, which writes them to bytes and prepares them without any allocator; the file tests
 * load through archives and the file read manager instead. The spawn tests add live effect pools,
 * set flags in the shared effect info, and then watch which pool grows and what the instance
 * carries. SpawnEffect takes a row, a switch that is 1 for the primary column and 0 for the
 * alternate, and a kind that picks the pool.
 */
#include "game/camera/effect_table.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "app/archive_format.h"
#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "game/camera/effect_set.h"
#include "game/data/progress_record.h"
#include "online/online_flags.h"
#include "tests/game/camera/effect_pool_fixture.h"
#include "tests/support/archive_fixture.h"
#include "tools/content/archive_writer.h"
#include "tools/content/effect_table_writer.h"
#include "tools/content/sample_system_tables.h"

namespace {

using content::EffectTableRow;
using effect_test::EffectPoolTest;
using effect_test::kBurst;
using effect_test::kFountain;
using effect_test::kSlot;

// The allocator's own blocks, with the largest free block a test names.
class ShortAllocator final : public zuno::IMemoryAllocator {
public:
    // Blocks come straight from the base allocator, so memory taken through this wrapper can still
    // be freed through the base once the wrapper has been swapped out again.
    explicit ShortAllocator(zuno::IMemoryAllocator* base) : base(base) {}
    std::int32_t LargestFreeBlock() override { return largest; }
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
    void Free(void* pointer) override { base->Free(pointer); }
    std::int32_t CountUsedBlocks() override { return base->CountUsedBlocks(); }
    std::int32_t PeakBytesInUse() override { return base->PeakBytesInUse(); }
    void ResetPeak() override { base->ResetPeak(); }
    std::int32_t BlockSize(const void* pointer) override { return base->BlockSize(pointer); }
    // Answered here and not forwarded, as are the largest-block queries; the remaining calls go to
    // the base.
    bool IsThreadSafe() override { return false; }
    zuno::S_ALLOCATION_INFO* GetAllocationInfo(void* pointer) override {
        return base->GetAllocationInfo(pointer);
    }

    zuno::IMemoryAllocator* base;
    // 1 << 30 is 1073741824 bytes, so memory looks plentiful until a test lowers the value.
    std::int32_t largest = 1 << 30;
};

// A table over a written file, prepared as a load prepares it.
struct TableImage {
    // The table points into the bytes member and makes no copy, so the vector must not change size
    // while the image is in use. Preparing rewrites the rows in place: angles and load flags read
    // back through GetRow are no longer those of the input rows.
    explicit TableImage(const std::vector<EffectTableRow>& rows, std::int32_t slot = kSlot)
        : bytes(content::WriteEffectTable(rows)) {
        table.data = bytes.data();
        table.dataSize = static_cast<std::uint32_t>(bytes.size());
        prepared = table.PrepareRows();
        table.slot = slot;
    }
    ~TableImage() {
        // The bytes are the test's: nothing goes back to an allocator.
        table.data = nullptr;
    }
    // Declared ahead of the table, so it is filled before the constructor body takes its address
    // and destroyed after the table.
    std::vector<std::uint8_t> bytes;
    CEffectTable table;
    // Holds what PrepareRows returned, 1 on success, so a test can assert it before it reads rows.
    int prepared = 0;
};

// With the defaults a row has a primary column only: kNone marks the alternate as absent, and no
// flag allows its use.
EffectTableRow RowOf(std::uint16_t column, std::uint16_t alternate = CEffectTable::kNone,
                     std::uint8_t flags = 0) {
    EffectTableRow row;
    row.column = column;
    row.alternateColumn = alternate;
    row.flags = flags;
    return row;
}

// Each case changes as little as possible from a default row, so the expected flag can be traced
// to one field. The default row itself must give 0.
TEST(EffectTableTest, LoadingTurnsDegreesIntoRadiansAndSetsTheLoadFlags) {
    struct Case {
        const char* name;
        EffectTableRow row;
        std::uint8_t loadFlags;
    };
    EffectTableRow plain;
    EffectTableRow turned;
    // About 0.0000175 radians. Even so small a turn counts as a local transform, so no tolerance
    // may round it away.
    turned.rotation[1] = 0.001f;
    EffectTableRow moved;
    moved.translation[2] = -3.0f;
    EffectTableRow scaled;
    scaled.scale[0] = 2.0f;
    EffectTableRow notANumber;
    // NaN compares unequal to everything, including a scale of 1, so such a row is treated as
    // transformed.
    notANumber.scale[2] = std::nanf("");
    EffectTableRow params;
    // A gate of exactly 0 still lets the parameters through; the next rows copy this one and push
    // a single value below 0 to lose the flag.
    params.paramGate = 0.0f;
    params.emitterParams[0] = 2.0f;
    EffectTableRow gateBelowZero = params;
    gateBelowZero.paramGate = -1.0f;
    // One negative entry is enough to turn off the whole set, although entry 0 is still a valid 2.
    EffectTableRow paramBelowZero = params;
    paramBelowZero.emitterParams[2] = -0.5f;
    EffectTableRow keepsFileBits;
    // Preparing adds its bits to those from the file and doesn't overwrite them: 0x80 goes in and
    // 0x80 comes out.
    keepsFileBits.loadFlags = 0x80;
    const Case cases[] = {
        {"identity", plain, 0},
        {"0.001 degrees", turned, SEffectTableRow::kLoadLocalTransform},
        {"translation", moved, SEffectTableRow::kLoadLocalTransform},
        {"scale", scaled, SEffectTableRow::kLoadLocalTransform},
        {"NaN scale", notANumber, SEffectTableRow::kLoadLocalTransform},
        {"parameters", params, SEffectTableRow::kLoadEmitterParams},
        {"offset-8 value -1", gateBelowZero, 0},
        {"a parameter below 0", paramBelowZero, 0},
        {"file bits kept", keepsFileBits, 0x80},
    };
    for (const Case& c : cases) {
        TableImage image({c.row});
        ASSERT_EQ(image.prepared, 1) << c.name;
        EXPECT_EQ(image.table.GetRow(0)->loadFlags, c.loadFlags) << c.name;
    }
    EffectTableRow angles;
    angles.rotation[0] = 180.0f;
    angles.rotation[2] = -90.0f;
    TableImage image({angles});
    // 180 degrees x pi / 180 is pi, and -90 gives minus half of it, so the sign survives. Rotation
    // is converted in place.
    EXPECT_FLOAT_EQ(image.table.GetRow(0)->rotation[0], 3.1415927f);
    EXPECT_FLOAT_EQ(image.table.GetRow(0)->rotation[2], -1.5707964f);
}

TEST(EffectTableTest, ATableShorterThanItsRowsFailsToPrepare) {
    std::vector<std::uint8_t> bytes = content::WriteEffectTable({RowOf(0), RowOf(1)});
    // The sizes cover no data, a few bytes, 16 bytes with no room for a row, and two rows less one
    // byte (16 + 64 x 2 - 1 = 143). The buffer behind them stays whole, so only dataSize tells the
    // table where to stop.
    for (std::size_t size : {std::size_t{0}, std::size_t{3}, std::size_t{16}, bytes.size() - 1}) {
        CEffectTable table;
        table.data = bytes.data();
        table.dataSize = static_cast<std::uint32_t>(size);
        EXPECT_EQ(table.PrepareRows(), 0) << size << " bytes";
        // Detached before the table is destroyed, because the bytes belong to the vector.
        table.data = nullptr;
    }
    // A load without an allocator must fail and leave the table unassigned to a slot.
    CEffectTable noAllocator;
    EXPECT_EQ(noAllocator.Load(5193), 0);
    EXPECT_EQ(noAllocator.slot, CEffectTable::kNoSlot);
}

TEST(EffectTableTest, RowsPastTheCountDoNotExist) {
    // Twenty rows make 19 the last valid index, so 19 and 20 test both sides of the limit.
    TableImage image(std::vector<EffectTableRow>(20, RowOf(0)));
    EXPECT_NE(image.table.GetRow(19), nullptr);
    EXPECT_EQ(image.table.GetRow(20), nullptr);
    EXPECT_EQ(image.table.SpawnEffect(20, 1, 0), nullptr);
    // A table that was never given data has no row 0 either, so callers may ask without checking
    // for a load first.
    CEffectTable empty;
    EXPECT_EQ(empty.GetRow(0), nullptr);
}

TEST(EffectTableTest, SelectTableEffectsMarksBothColumnsOfTheFirst200RowsOnly) {
    std::vector<EffectTableRow> rows;
    // Row i names column i, so a marked byte tells which row marked it. Row 3's alternate, 260,
    // lies beyond the primary columns 0 to 249 and can be marked only through the alternate.
    for (std::uint16_t i = 0; i < 250; ++i) rows.push_back(RowOf(i, i == 3 ? 260 : CEffectTable::kNone));
    TableImage image(rows);
    std::uint8_t bytes[300] = {};
    CEffectLoadMask mask{bytes, nullptr, sizeof(bytes), 0};
    SelectTableEffects(&image.table, &mask);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[199], 1);
    EXPECT_EQ(bytes[200], 0) << "row 200 is past the selection";
    EXPECT_EQ(bytes[260], 1) << "the alternate column";
    // The other rows have kNone as their alternate. That value must be skipped, not taken for an
    // index past the mask, or this flag would be set.
    EXPECT_EQ(mask.loadEverything, 0);

    std::uint8_t small[4] = {};
    CEffectLoadMask overflowing{small, nullptr, sizeof(small), 0};
    // Row 9 names column 9, but the mask holds 4 bytes. The selection falls back to loading
    // everything, so the effect isn't missed and nothing is written beyond the array.
    SelectRowEffects(image.table.GetRow(9), &overflowing);
    EXPECT_EQ(overflowing.loadEverything, 1) << "an index past the mask only sets its flag byte";
}

class EffectTableFileTest : public CArchiveFixture {
protected:
    EffectTableFileTest() : CArchiveFixture("etf_") {}
    void TearDown() override {
        // Released before the base fixture is torn down, while the allocator the table took its
        // memory from still exists.
        table.Release();
        CArchiveFixture::TearDown();
    }
    CEffectTable table;
};

TEST_F(EffectTableFileTest, TheSampleTablesLoadAndACutTableFailsCleanly) {
    content::ArchiveContent archives;
    content::AddSampleSystemTables(archives);
    std::vector<std::uint8_t> cut = content::WriteEffectTable({RowOf(0), RowOf(1), RowOf(2)});
    // Three rows take 16 + 64 x 3 = 208 bytes; dropping one leaves 207, so the last row is
    // incomplete.
    cut.pop_back();
    // Replaces the sample content of the second table only; the others still load as written.
    archives[kEffectTableFileIds[1]] = {cut};
    ASSERT_TRUE(content::WriteArchives(kArchiveFolder, archives));
    ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);
    // Must be set before Load, which returns 0 without an allocator.
    table.allocator = GetPool(8);
    // Taken before the first load. The same table object is loaded again and again below, so the
    // final comparison also shows that each load gave back the data of the one before.
    const std::int32_t before = GetPool(8)->BytesInUse();

    ASSERT_EQ(table.Load(kEffectTableFileIds[0]), 1);
    // The gauge flash row is the last one, so the count is its index plus one.
    ASSERT_EQ(table.GetCount(), content::kSampleGaugeFlashRow + 1);
    EXPECT_EQ(table.GetRow(0)->column, 0);
    EXPECT_EQ(table.GetRow(1)->column, 1);
    EXPECT_EQ(table.GetRow(2)->column, CEffectTable::kNone);
    EXPECT_EQ(table.GetRow(content::kSampleGaugeFlashRow)->column, 1);
    for (std::uint32_t t = 2; t < 5; ++t) {
        EXPECT_EQ(table.Load(kEffectTableFileIds[t]), 1) << t;
        // A table without rows is a successful load with a count of 0, not a failure.
        EXPECT_EQ(table.GetCount(), 0u) << t;
    }

    EXPECT_EQ(table.Load(kEffectTableFileIds[1]), 0) << "16 + 64 x 3 bytes less one";
    EXPECT_EQ(table.failedFileId, kEffectTableFileIds[1]);
    // The failure is reported at offset 207, the size of the cut file, and failedFileId says which
    // file it was. Both stay readable after the data has been dropped.
    EXPECT_EQ(table.failedOffset, static_cast<std::uint32_t>(cut.size()));
    EXPECT_EQ(table.data, nullptr);
    EXPECT_EQ(table.slot, CEffectTable::kNoSlot);
    EXPECT_EQ(GetPool(8)->BytesInUse(), before) << "nothing kept of a failed load";
}

class EffectTableSpawnTest : public EffectPoolTest {};

TEST_F(EffectTableSpawnTest, ANoneColumnSpawnsOnlyThroughItsAlternate) {
    // Both rows lack a primary column and name the same alternate; only the first has the flag
    // that permits it. The three calls therefore separate the two conditions: the alternate must
    // be asked for, and the row must allow it.
    TableImage image({RowOf(CEffectTable::kNone, kFountain, SEffectTableRow::kFlagAlternate),
                      RowOf(CEffectTable::kNone, kFountain)});
    EXPECT_EQ(image.table.SpawnEffect(0, 1, 0), nullptr) << "primary always takes the column";
    EXPECT_EQ(image.table.SpawnEffect(1, 0, 0), nullptr) << "without the row's alternate flag";
    CEffectInstance* instance = image.table.SpawnEffect(0, 0, 0);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->effect, effects[kFountain]);
    EXPECT_EQ(instance->userId, 0);
    // The instance keeps a pointer to its row, not a copy, so the table's data has to stay in
    // place while the instance uses it.
    EXPECT_EQ(instance->tableRow, image.table.GetRow(0));
}

TEST_F(EffectTableSpawnTest, SpawnsIntoThePoolItsKindNames) {
    TableImage image({RowOf(kFountain)});
    const struct {
        std::int32_t kind;
        std::uint32_t pool;
    } cases[] = {{2, 5}, {3, 6}, {4, 0}, {5, 7}, {6, 1}, {7, 2}, {8, 3}, {9, 4}, {0, 0}, {1, 0}, {10, 0}};
    // Kinds 2 to 9 each have a pool of their own; 0, 1 and 10 share pool 0 with kind 4. Spawned
    // instances stay alive through the loop, so the check is on growth: pool 0 goes from 0 to 4 in
    // the course of the cases.
    for (const auto& c : cases) {
        const std::uint32_t before = pools->CountLive(c.pool);
        ASSERT_NE(image.table.SpawnEffect(0, 1, c.kind), nullptr) << "kind " << c.kind;
        EXPECT_EQ(pools->CountLive(c.pool), before + 1) << "kind " << c.kind;
    }
}

TEST_F(EffectTableSpawnTest, AScreenEffectGoesToTheFirstScreenPoolAtTheScreenOrigin) {
    // The screen flag belongs to the effect, not to the row or the kind, and is read when the
    // effect spawns.
    info[kFountain].flags = SEffectInfo::kFlagScreen;
    TableImage image({RowOf(kFountain)});
    CEffectInstance* instance = image.table.SpawnEffect(0, 1, 1);
    ASSERT_NE(instance, nullptr);
    // Kind 1 would put a world effect in pool 0; the screen flag sends it to pool 3 instead.
    EXPECT_EQ(pools->CountLive(3), 1u);
    EXPECT_NE(instance->flags & CEffectInstance::kFlagFirstScreenOnly, 0u);
    EXPECT_NE(instance->flags & CEffectInstance::kFlagScreenSpace, 0u);
    // The origin lies at depth -100, stored in the translation row of the matrix.
    EXPECT_EQ(instance->localMatrix.m[3][2], -100.0f);

    CEffectInstance* unplaced = image.table.SpawnEffect(0, 1, 10);
    ASSERT_NE(unplaced, nullptr);
    EXPECT_EQ(unplaced->flags & CEffectInstance::kFlagScreenSpace, 0u) << "kind 10 places itself";
}

TEST_F(EffectTableSpawnTest, OnlinePlayRefusesOneScreenKindByWhetherThePlayersAreCommitted) {
    info[kBurst].flags = SEffectInfo::kFlagScreen;
    // Row 0 is the screen effect and row 1 a world effect. Spawning both under the same flags and
    // kind shows that a refusal depends on the effect.
    TableImage image({RowOf(kBurst), RowOf(kFountain)});
    // The online flags are read from the progress record, so it has to exist before the first
    // spawn here. It is destroyed at the end of the test, while the heap it came from is still
    // there.
    ASSERT_EQ(CProgressRecord::Create(&heap), 1);
    CProgressRecord* record = GetProgressRecord();
    const struct {
        std::uint32_t onlineFlags;
        std::int32_t kind;
        bool spawns;
    } cases[] = {
        {SOnlineFlags::kPlaying, 0, false},
        {SOnlineFlags::kPlaying, 1, true},
        {SOnlineFlags::kPlaying | SOnlineFlags::kPlayersCommitted, 1, false},
        {SOnlineFlags::kPlaying | SOnlineFlags::kPlayersCommitted, 0, true},
        {SOnlineFlags::kPlaying | SOnlineFlags::kPlayersCommitted, 11, true},
        {SOnlineFlags::kPlaying | SOnlineFlags::kOffline, 0, true},
    };
    // While playing, kind 0 is refused until the players are committed, and kind 1 is refused from
    // then on; kind 11 passes even then. With the offline bit set as well, kind 0 passes although
    // the players are not committed, so offline play lifts the rule.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.onlineFlags << " kind " << c.kind);
        record->SetRunWord(kRunOnlineFlags, c.onlineFlags);
        EXPECT_EQ(image.table.SpawnEffect(0, 1, c.kind) != nullptr, c.spawns);
        EXPECT_NE(image.table.SpawnEffect(1, 1, c.kind), nullptr) << "a world effect is never refused";
    }
    record->Destroy();
}

TEST_F(EffectTableSpawnTest, WithLittleEffectMemoryOnlyRows155To158Spawn) {
    ShortAllocator tight(&heap);
    // One byte below the limit counts as low memory. The limit itself, set further down, is
    // already enough, so the comparison is strict.
    tight.largest = CEffectTable::kLowMemoryBytes - 1;
    pools->allocator = &tight;
    TableImage image(std::vector<EffectTableRow>(160, RowOf(kFountain)));
    // Rows 154 and 159 lie just outside the exempt range and 155 and 158 are its ends, so a shift
    // by one at either side would show.
    EXPECT_EQ(image.table.SpawnEffect(154, 1, 0), nullptr);
    EXPECT_NE(image.table.SpawnEffect(155, 1, 0), nullptr);
    EXPECT_NE(image.table.SpawnEffect(158, 1, 0), nullptr);
    EXPECT_EQ(image.table.SpawnEffect(159, 1, 0), nullptr);
    tight.largest = CEffectTable::kLowMemoryBytes;
    EXPECT_NE(image.table.SpawnEffect(154, 1, 0), nullptr);
    // The pools outlive the local wrapper, so they get the heap back before it goes out of scope.
    pools->allocator = &heap;
}

TEST_F(EffectTableSpawnTest, PositionOnlyEffectsFollowOnlyTheirPlacementsPosition) {
    // Set on the effect's info before spawning; the instance receives its own copy of the flag.
    info[kBurst].flags = SEffectInfo::kFlagPositionOnly;
    TableImage image({RowOf(kBurst)});
    CEffectInstance* instance = image.table.SpawnEffect(0, 1, 0);
    ASSERT_NE(instance, nullptr);
    EXPECT_NE(instance->flags & CEffectInstance::kFlagPositionOnly, 0u);
}

TEST_F(EffectTableSpawnTest, TheRowsLocalTransformPlacesTheWorldMatrix) {
    // One translation and one scale on different axes, so each can be read from its own matrix
    // element.
    EffectTableRow row = RowOf(kFountain);
    row.translation[0] = 2.0f;
    row.scale[1] = 3.0f;
    TableImage image({row});
    CEffectInstance* instance = image.table.SpawnEffect(0, 1, 0);
    ASSERT_NE(instance, nullptr);
    zuno::S_MATRIX44 world = {};
    world.m[0][0] = world.m[1][1] = world.m[2][2] = world.m[3][3] = 1.0f;
    world.m[3][0] = 10.0f;
    // The row's transform is applied first and the world matrix after it: x becomes 2 + 10 = 12,
    // and the y scale stays 3 because the world part has no scale. Setting a new world matrix must
    // not drop the row's part.
    instance->SetWorldMatrix(world);
    EXPECT_FLOAT_EQ(instance->localMatrix.m[3][0], 12.0f);
    EXPECT_FLOAT_EQ(instance->localMatrix.m[1][1], 3.0f);
}

}  // namespace
