/*
 * Checks how a stage parameter table is cut from one block of bytes into sections, zones and stage
 * rows, and which blocks are turned down. Create works on bytes the test holds in memory, while
 * Load fetches the entry through the file read manager, which has to be set up first. Tables are
 * given back with Release, and several tests compare the allocator's bytes in use around that to
 * show that nothing stays behind.
 */
#include "game/stage/stage_param_table.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "app/archive_format.h"
#include "app/file_read_manager.h"
#include "math/byte_reader.h"
#include "app/memory_pools.h"
#include "tests/support/archive_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tools/content/stage_param_writer.h"

namespace {

// Stores the value low byte first, so 28 becomes 28, 0, 0, 0. There is no range check: the four
// bytes from `at` must already exist in the vector.
void PutU32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

TEST(StageParamTableTest, TheSampleTableCutsTenSectionsIntoRecords) {
    CFailingAllocator heap(1 << 20);
    const std::vector<std::uint8_t> file = content::SampleStageParamTable();
    CStageParamTable* table =
        CStageParamTable::Create(&heap, file.data(), static_cast<std::uint32_t>(file.size()), false);
    ASSERT_NE(table, nullptr);
    const std::uint32_t counts[kStageParamSectionCount] = {1, 1, 2, 1, 5, 1, 32, 1, 1, 1};
    for (std::uint32_t s = 0; s < kStageParamSectionCount; ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(table->GetSection(s).count, counts[s]);
    }
    EXPECT_EQ(table->GetZoneCount(), 5u);
    const std::uint8_t* orbit = table->GetZoneRecord(1);
    ASSERT_NE(orbit, nullptr);
    EXPECT_EQ(orbit[SStageZoneLayout::kType], 1);
    EXPECT_EQ(zuno::LoadF32(orbit + SStageZoneLayout::kDistance), 300.0f);
    EXPECT_EQ(zuno::LoadF32(orbit + SStageZoneLayout::kMaxPitch), 90.0f);
    // Five zones have indices 0 to 4, so 5 is the first index out of range and gives null rather
    // than a neighbouring record.
    EXPECT_EQ(table->GetZoneRecord(5), nullptr);
    EXPECT_EQ(table->GetSection(kStageParamSectionCount).records, nullptr);

    // Stages outside 0..31 read row 0, whose area kind 3 has value 3 in variant 0.
    const std::uint8_t* row0 = table->GetStageRow(0);
    EXPECT_EQ(table->GetStageRow(32), row0);
    EXPECT_EQ(table->GetStageRow(-1), row0);
    EXPECT_EQ(table->GetStageRow(31), row0 + 31 * 64);
    // Groups are 6 bytes long and kind 3 is the third, so its group starts at 2 * 6 = 12 and the
    // value read is its byte 4.
    EXPECT_EQ(static_cast<std::int8_t>(row0[SStageSettingsLayout::kAreaGroups + 2 * 6 + 4]), 3);
    // Row 0 carries the sample's area effect key of kind 1 and its wind; row 1 has none.
    EXPECT_EQ(static_cast<std::int16_t>(zuno::LoadU16(row0 + SStageSettingsLayout::kAreaGroups)),
              content::kSampleAreaEffectKey);
    EXPECT_EQ(static_cast<std::int16_t>(zuno::LoadU16(row0 + SStageSettingsLayout::kWindAngle)),
              content::kSampleWindAngle);
    EXPECT_EQ(static_cast<std::int8_t>(row0[SStageSettingsLayout::kWindStrength]), content::kSampleWindStrength);
    // LoadU16 gives an unsigned value, so without the cast the stored 0xFFFF would compare as
    // 65535 and not as -1.
    EXPECT_EQ(static_cast<std::int16_t>(zuno::LoadU16(table->GetStageRow(1) + SStageSettingsLayout::kWindAngle)), -1);
    table->Release();
    EXPECT_EQ(heap.BytesInUse(), 0);
}

TEST(StageParamTableTest, MissingAndShortSectionsHaveNoRecords) {
    CFailingAllocator heap(1 << 20);
    // Four sections: the zone and settings sections are missing; a 15-byte section holds no 16-byte record.
    const std::vector<std::uint8_t> file = content::WriteStageParamTable(
        {std::vector<std::uint8_t>(32, 1), std::vector<std::uint8_t>(15, 2), {}, std::vector<std::uint8_t>(8, 3)});
    CStageParamTable* table =
        CStageParamTable::Create(&heap, file.data(), static_cast<std::uint32_t>(file.size()), false);
    ASSERT_NE(table, nullptr);
    // Whole records only are counted: 32 / 16 gives 2, and 15 / 16 gives 0 with the remainder
    // dropped.
    EXPECT_EQ(table->GetSection(0).count, 2u);
    EXPECT_EQ(table->GetSection(1).count, 0u);
    EXPECT_EQ(table->GetSection(1).records, nullptr);
    EXPECT_EQ(table->GetSection(3).count, 1u);
    EXPECT_EQ(table->GetZoneCount(), 0u);
    EXPECT_EQ(table->GetStageRow(0), nullptr);
    table->Release();
}

TEST(StageParamTableTest, DamagedTablesAreRefusedAndLeaveNothingAllocated) {
    // The layout is a count, two offsets and then the data, so the offsets end at byte 12 and the
    // sections start at 12 and 28. The patches below rely on those positions.
    const std::vector<std::uint8_t> good =
        content::WriteStageParamTable({std::vector<std::uint8_t>(16, 1), std::vector<std::uint8_t>(16, 2)});
    struct SCase {
        const char* name;
        std::vector<std::uint8_t> file;
    } cases[] = {
        {"empty", {}},
        {"count cut short", {2, 0}},
        {"eleven sections", content::WriteStageParamTable(std::vector<std::vector<std::uint8_t>>(11))},
        {"offsets cut short", std::vector<std::uint8_t>(good.begin(), good.begin() + 8)},
        {"second section past the end", good},
        {"offsets descending", good},
        {"offset inside the table", good},
    };
    PutU32(cases[4].file, 8, static_cast<std::uint32_t>(good.size()) + 1);
    // Both values are valid section starts by themselves, so only a check of their order can
    // refuse this table.
    PutU32(cases[5].file, 4, 28);
    PutU32(cases[5].file, 8, 12);
    // Byte 8 still belongs to the second offset, because the table of offsets runs up to byte 12.
    PutU32(cases[6].file, 4, 8);
    CFailingAllocator heap(1 << 20);
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CStageParamTable::Create(&heap, c.file.data(), static_cast<std::uint32_t>(c.file.size()), false),
                  nullptr);
        EXPECT_EQ(heap.BytesInUse(), 0);
    }
}

class StageParamTableLoadTest : public CArchiveFixture {
protected:
    StageParamTableLoadTest() : CArchiveFixture("stage_params_") {}
};

TEST_F(StageParamTableLoadTest, LoadReadsTheArchiveEntryAndFailsWithoutIt) {
    content::ArchiveContent files;
    ASSERT_TRUE(content::WriteArchives(kArchiveFolder, files));
    ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);
    // Measured after the manager is created, since the manager itself takes memory from this pool.
    const std::int32_t before = GetPool(1)->BytesInUse();
    EXPECT_EQ(CStageParamTable::Load(GetPool(1)), nullptr);
    EXPECT_EQ(GetPool(1)->BytesInUse(), before);
    ReleaseFileReadManager();

    content::AddSampleStageParams(files);
    ASSERT_TRUE(content::WriteArchives(kArchiveFolder, files));
    // A new manager is created after the archives are rewritten, the old one having been released
    // before the files changed.
    ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);
    const std::int32_t ready = GetPool(1)->BytesInUse();
    CStageParamTable* table = CStageParamTable::Load(GetPool(1));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->GetZoneCount(), 5u);
    EXPECT_TRUE(table->ownsImage);
    table->Release();
    // Returning to this level needs both the table and the file image it owns to be freed.
    EXPECT_EQ(GetPool(1)->BytesInUse(), ready);
}

}  // namespace
