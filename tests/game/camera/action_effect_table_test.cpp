/*
 * Builds packed action effect tables from lists of fixed-size records and checks what the packing
 * keeps. The tests set fields on records, turn them into a file image with WriteList, build the
 * fixture's table from it and read the result back through GetRecord, FindGroup, recordStart or
 * the caller's index. Every build replaces what the table held before, even when it fails. The
 * last test calls table.Build directly, since the fixture's helper passes no effect table and no
 * load request.
 */
#include "game/camera/action_effect_table.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/camera/effect_set.h"
#include "game/camera/effect_table.h"
#include "math/byte_reader.h"
#include "tests/support/failing_allocator.h"
#include "tools/content/character_action_writer.h"
#include "tools/content/effect_table_writer.h"

namespace {

using content::SActionEffectRecord;
using Layout = SEffectRecordLayout;

std::vector<std::uint8_t> WriteList(const std::vector<SActionEffectRecord>& records) {
    content::CDatabaseFileWriter list(static_cast<std::uint32_t>(records.size()), Layout::kBytes);
    for (std::uint32_t r = 0; r < records.size(); ++r) content::SetActionEffect(list, r, records[r]);
    return list.Image();
}

class ActionEffectTableTest : public ::testing::Test {
protected:
    int Build(const std::vector<std::uint8_t>& list, std::int16_t* index = nullptr, std::int32_t length = 0) {
        return table.Build(list.data(), static_cast<std::uint32_t>(list.size()), nullptr, nullptr, index, length,
                           &heap);
    }

    // Declared before the table so that it is destroyed after it: whatever the table hands back at
    // its end still has its allocator.
    CFailingAllocator heap{1 << 20};
    CActionEffectTable table;
};

// Each record packs to its header and the groups that differ from their defaults, in group order.
TEST_F(ActionEffectTableTest, RecordsKeepOnlyTheGroupsOffTheirDefaults) {
    SActionEffectRecord defaults;
    SActionEffectRecord all;
    all.scale[1] = 2.0f;
    all.rotation[3] = 0.5f;
    all.params[6] = 3.0f;
    all.params[11] = 0.25f;
    all.params[0] = 4.0f;
    all.fadeFrames = 12;
    SActionEffectRecord fadeZero;
    fadeZero.fadeFrames = 0;
    SActionEffectRecord maskAndParam7;
    maskAndParam7.conditionMask = 0x8;
    // Unlike the fade, parameter 7 does not default to 0, so a 0 here takes up a group.
    maskAndParam7.params[7] = 0.0f;
    const struct {
        std::string what;
        SActionEffectRecord record;
        // Bit g stands for group g, and bit 0 for the header every record keeps: 0x43 is the
        // header with groups 1 and 6, so groupCount is 3.
        std::uint16_t presence;
    } cases[] = {
        {"defaults only", defaults, 0x01},
        {"every group", all, 0x7F},
        {"a fade of 0 is the default", fadeZero, 0x01},
        {"a condition mask and parameter 7", maskAndParam7, 0x43},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SActionEffectRecord record = c.record;
        // The key and the row live in the header, so setting them adds no group to the expected
        // mask.
        record.key = 7;
        record.effectRow = 11;
        const std::vector<std::uint8_t> list = WriteList({record});
        ASSERT_EQ(Build(list), 1);
        ASSERT_EQ(table.recordCount, 1);
        EXPECT_EQ(table.groupCount, std::popcount(c.presence));
        const std::uint8_t* packed = table.GetRecord(0);
        ASSERT_NE(packed, nullptr);
        EXPECT_EQ(zuno::LoadU16(packed), c.presence);
        EXPECT_EQ(zuno::LoadU16(packed + Layout::kKey), 7);
        EXPECT_EQ(zuno::LoadU16(packed + Layout::kEffectId), 11);
        for (std::uint32_t g = 1; g < CActionEffectTable::kGroups; ++g) {
            const std::uint8_t* group = CActionEffectTable::FindGroup(packed, g);
            if ((c.presence & (1u << g)) == 0) {
                EXPECT_EQ(group, nullptr) << "group " << g;
                continue;
            }
            ASSERT_NE(group, nullptr) << "group " << g;
            // In the source image groups have fixed places: 16 bytes of file header, then group g
            // at 16 * g, so group 6 of the first record starts at byte 112.
            EXPECT_EQ(std::memcmp(group, list.data() + 16 + 16 * g, 16), 0) << "group " << g;
        }
    }
    // The table still holds the last case, 0x43: header at 0, group 1 at 16, group 6 at 32.
    EXPECT_EQ(CActionEffectTable::FindGroup(table.GetRecord(0), 6),
              table.GetRecord(0) + 16 * 2) << "group 6 follows the kept groups below it";
    EXPECT_EQ(table.GetRecord(1), nullptr);
    EXPECT_EQ(table.GetRecord(-1), nullptr);
}

// index[id] is the first record whose action id is at least id; positions past the last record's id get
// the record count, so an action's events are the run index[id] .. index[id + 1].
TEST_F(ActionEffectTableTest, TheIndexGivesEachActionItsRunOfRecords) {
    std::vector<SActionEffectRecord> records(4);
    const std::int16_t ids[] = {2, 2, 5, 5};
    for (std::size_t r = 0; r < records.size(); ++r) records[r].actionId = ids[r];
    records[1].scale[0] = 3.0f;  // record 1 takes two groups: the starts move on by its size
    std::int16_t index[8];
    ASSERT_EQ(Build(WriteList(records), index, 8), 1);
    // Action 2 runs from index[2] = 0 to index[3] = 2, records 0 and 1; action 3 has 2 at both
    // ends, an empty run.
    const std::vector<std::int16_t> expected = {0, 0, 0, 2, 2, 2, 4, 4};
    EXPECT_EQ(std::vector<std::int16_t>(index, index + 8), expected);
    // Starts count 16-byte groups, not records: record 1 takes groups 1 and 2, so record 2 starts
    // at 3.
    EXPECT_EQ(table.recordStart[0], 0);
    EXPECT_EQ(table.recordStart[1], 1);
    EXPECT_EQ(table.recordStart[2], 3);
    EXPECT_EQ(table.recordStart[3], 4);
}

TEST_F(ActionEffectTableTest, AListRunningPastItsImageOrWithoutMemoryKeepsNoRecords) {
    std::vector<std::uint8_t> list = WriteList(std::vector<SActionEffectRecord>(2));
    ASSERT_EQ(Build(list), 1);
    const std::int32_t inUse = heap.BytesInUse();

    // One byte short is enough to refuse the whole list, and the table built before it is dropped
    // too.
    std::vector<std::uint8_t> cut(list.begin(), list.end() - 1);
    std::int16_t index[4] = {9, 9, 9, 9};
    EXPECT_EQ(Build(cut, index, 4), 0);
    EXPECT_FALSE(table.HasData());
    EXPECT_EQ(table.GetRecord(0), nullptr);
    EXPECT_EQ(Build(std::vector<std::uint8_t>(8)), 0) << "a header shorter than 16 bytes";

    // A build needs more than one allocation, so the first and the second are made to fail in
    // turn.
    for (const std::int32_t failing : {1, 2}) {
        heap.FailRequest(failing);
        EXPECT_EQ(Build(list), 0);
        EXPECT_EQ(table.recordCount, 0);
        heap.FailRequest(0);
    }
    EXPECT_LT(heap.BytesInUse(), inUse) << "a failed build frees what it took";
}

// The records' rows flag their main and alternate effects; the build does the same with a request.
TEST_F(ActionEffectTableTest, RecordsRequestTheirRowsEffects) {
    std::vector<content::EffectTableRow> rows(3);
    rows[1].column = 4;
    rows[2].column = 6;
    rows[2].alternateColumn = 9;
    std::vector<std::uint8_t> image = content::WriteEffectTable(rows);
    CEffectTable effects;
    effects.data = image.data();
    effects.dataSize = static_cast<std::uint32_t>(image.size());
    ASSERT_EQ(effects.PrepareRows(), 1);
    std::vector<SActionEffectRecord> records(2);
    records[0].effectRow = 2;
    records[1].effectRow = 1;
    const std::vector<std::uint8_t> list = WriteList(records);

    std::uint8_t bytes[16] = {};
    CEffectLoadMask request{bytes, nullptr, sizeof(bytes), 0};
    ASSERT_EQ(table.Build(list.data(), static_cast<std::uint32_t>(list.size()), &effects, &request, nullptr, 0,
                          &heap),
              1);
    std::vector<int> flagged;
    for (int i = 0; i < 16; ++i) {
        if (bytes[i] != 0) flagged.push_back(i);
    }
    // Row 2 gives 6 and its alternate 9, row 1 gives 4; row 0 is named by no record and flags
    // nothing.
    EXPECT_EQ(flagged, (std::vector<int>{4, 6, 9}));
    // 20 bytes hold the 16-byte header and only 4 bytes of the first record, so the request is
    // refused.
    EXPECT_EQ(RequestActionEffectResources(list.data(), 20, &effects, &request), 0);
    // The vector owns these bytes, so the effect table lets go of them before it is destroyed.
    effects.data = nullptr;
}

}  // namespace
