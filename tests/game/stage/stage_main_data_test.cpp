// The main data's section readers and the save parts of the stage's neighbours, over sections written by
// the content writers.
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "game/event/gimmick_event_manager.h"
#include "game/event/gimmick_path_table.h"
#include "game/stage/navigation_grid.h"
#include "game/stage/stage_area_data.h"
#include "game/stage/stage_height_grid.h"
#include "game/stage/stage_point_list.h"
#include "tests/support/failing_allocator.h"
#include "tools/content/stage_effect_table_writer.h"
#include "tools/content/stage_file_writer.h"
#include "tools/content/stage_main_data_writer.h"

namespace {

// Writes the value low byte first over four bytes that must already exist, as it never grows the
// vector: PutU32(buffer, 4, 1000) stores 0xE8, 0x03, 0, 0 at offsets 4 to 7. The tests use it to
// damage a finished section or to lay out a record by hand.
void PutU32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

class StageMainDataTest : public ::testing::Test {
protected:
    // Runs after the test body, so whatever a test creates on the heap has to be released inside
    // that test. Anything still held, including memory kept by a reader that refused its input,
    // fails here.
    void TearDown() override { EXPECT_EQ(heap.BytesInUse(), 0); }

    CFailingAllocator heap{1 << 20};
};

TEST_F(StageMainDataTest, TheHeightGridReadsItsSizeHeightsRangeAndFlag) {
    content::SStageHeightGrid grid;
    grid.width = 2;
    grid.height = 1;
    // Heights belong to the corners of the cells, so a 2 by 1 grid needs (2 + 1) * (1 + 1) = 6 of
    // them. The lowest and highest, -7 and 12, stand away from both ends, so the range has to come
    // from a scan of the whole list.
    grid.heights = {5, -7, 3, 12, 0, 1};
    grid.flags = 1;
    grid.block = {9, 9};
    const std::vector<std::uint8_t> section = content::WriteStageHeightGridSection(grid);
    CStageHeightGrid* read = CreateStageHeightGrid(section.data(), static_cast<std::uint32_t>(section.size()), &heap);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->width, 2);
    EXPECT_EQ(read->height, 1);
    EXPECT_EQ(read->minimumHeight, -7);
    EXPECT_EQ(read->maximumHeight, 12);
    EXPECT_TRUE(read->HeaderFlag());
    ASSERT_NE(read->block, nullptr);
    EXPECT_EQ(read->block[0], 9);
    read->Release();
}

TEST_F(StageMainDataTest, MisshapenHeightGridsAreRefused) {
    content::SStageHeightGrid grid;
    grid.width = 2;
    grid.height = 2;
    grid.heights.assign(9, 1);
    const std::vector<std::uint8_t> header(8, 0);
    std::vector<std::uint8_t> header2x2 = header;
    // Bytes 0 and 2 are the low bytes of the width and the height. A 2 by 2 grid needs 3 * 3 = 9
    // heights of two bytes, 18 bytes in all, and fewHeights supplies 16.
    header2x2[0] = 2;
    header2x2[2] = 2;
    const std::vector<std::uint8_t> fewHeights(8 * 2, 0);  // 8 of the 9 heights
    const std::vector<std::vector<std::uint8_t>> sections = {
        content::WriteSectionFile({content::WriteSectionFile({header})}),  // inner count 1
        content::WriteSectionFile({content::WriteStageHeightGridSection(grid), {}}),  // outer count 2
        content::WriteSectionFile({content::WriteSectionFile({header2x2, fewHeights, {}})}),
        content::WriteSectionFile({content::WriteSectionFile({{1}, {}, {}})}),  // header too short
        {},
    };
    for (std::size_t i = 0; i < std::size(sections); ++i) {
        EXPECT_EQ(CreateStageHeightGrid(sections[i].data(), static_cast<std::uint32_t>(sections[i].size()), &heap),
                  nullptr)
            << i;
    }
    std::vector<std::uint8_t> pastEnd = content::WriteStageHeightGridSection(grid);
    // The rest of this section is well formed, so the refusal can come only from the check on the
    // offset.
    PutU32(pastEnd, 4, 0x7fffffff);  // the inner table's offset lies past the section
    EXPECT_EQ(CreateStageHeightGrid(pastEnd.data(), static_cast<std::uint32_t>(pastEnd.size()), &heap), nullptr);
}

TEST_F(StageMainDataTest, TheNavigationGridTakesItsSizeFromTheHeaderCorners) {
    const std::vector<std::uint8_t> section = content::WriteStageNavigationSection(3, 4, 6, 2);
    CNavigationGrid* grid = CNavigationGrid::Create(section.data(), static_cast<std::uint32_t>(section.size()), nullptr, &heap);
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->width, 6);
    EXPECT_EQ(grid->height, 2);
    grid->Destroy();

    // No data at all gives an empty grid and not a failure, while a section whose header is too
    // short, as below, gives null. A caller can therefore take null as an error.
    CNavigationGrid* empty = CNavigationGrid::Create(nullptr, 0, nullptr, &heap);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->width, 0);
    empty->Destroy();

    const std::vector<std::uint8_t> shortHeader = content::WriteSectionFile({{1, 2, 3}});
    EXPECT_EQ(CNavigationGrid::Create(shortHeader.data(), static_cast<std::uint32_t>(shortHeader.size()), nullptr, &heap),
              nullptr);
}

TEST_F(StageMainDataTest, SaveRecordsRoundTripAndRefuseToReadPastTheirEnd) {
    CGimmickEventManager* gimmicks = CGimmickEventManager::Create(&heap, &heap);
    ASSERT_NE(gimmicks, nullptr);
    gimmicks->variables[2] = 8;
    CStageAreaData* area = CStageAreaData::Create(&heap, 0);
    ASSERT_NE(area, nullptr);
    area->AddPositionedEffect(40, 1.0f, 2.0f, 3.0f, 12);  // key and direction beyond their limits
    area->windStrength = 2.5f;
    StagePointList* points = StagePointList::Create(&heap);
    ASSERT_NE(points, nullptr);

    std::vector<std::uint8_t> buffer(2048, 0);
    // The three records lie back to back in one buffer: each save returns the place where the next
    // one starts, and the restores below hand on their read position in the same order.
    std::uint8_t* cursor = gimmicks->SaveState(buffer.data());
    cursor = area->WriteSaveState(cursor);
    // The point list is written by hand as a 32-bit count followed by four 16-bit values an entry,
    // so two entries take 4 + 16 = 20 bytes.
    PutU32(buffer, static_cast<std::size_t>(cursor - buffer.data()), 2);  // a point list of two entries
    const std::uint16_t entries[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::memcpy(cursor + 4, entries, sizeof(entries));
    std::uint8_t* end = cursor + 4 + sizeof(entries);

    // The live state is wiped first, so the values checked after the restore can only have come
    // from the buffer.
    gimmicks->Clear();
    gimmicks->Reset();
    area->Reset();
    const std::uint8_t* read = gimmicks->RestoreState(buffer.data(), end);
    read = area->ReadSaveState(read, end);
    ASSERT_NE(read, nullptr);
    // Ending exactly at the end shows that the three readers together consumed as many bytes as
    // were written.
    EXPECT_EQ(points->Restore(read, end), end);
    EXPECT_EQ(gimmicks->variables[2], 8);
    EXPECT_EQ(area->slots[0].key, CStageAreaData::kKeyLimit);
    EXPECT_EQ(area->slots[0].direction, CStageAreaData::kDirectionLimit);
    EXPECT_EQ(area->windStrength, 2.5f);
    ASSERT_EQ(points->count, 2u);
    // Index 7 is the last value of the second entry, so it is right only if both entries were
    // copied whole.
    EXPECT_EQ(points->entries[7], 8);

    // Three ways to run short: the gimmick record cut at 20 bytes, an area record with 3 bytes
    // left, and a point list lacking the last byte of its second entry. Each has to answer null.
    EXPECT_EQ(gimmicks->RestoreState(buffer.data(), buffer.data() + 20), nullptr);
    EXPECT_EQ(area->ReadSaveState(cursor - 3, cursor), nullptr);
    EXPECT_EQ(points->Restore(cursor, end - 1), nullptr);
    // Damages the record that the earlier checks restored from, so it has to stay after them.
    PutU32(buffer, 4, 1000);  // more controllers than the stage holds
    EXPECT_EQ(gimmicks->RestoreState(buffer.data(), end), nullptr);

    points->Release();
    area->Release();
    CGimmickEventManager::Destroy();
    CGimmickPathTable::Destroy();
    EXPECT_EQ(GetGimmickEventManager(), nullptr);
}

// Key lookups take the key's first entry with a sound id of at most 128; 128 and -1 are found but never
// played, and a table cut inside an entry keeps its whole entries only.
TEST_F(StageMainDataTest, KeyedSoundsAreLookedUpByTheirFirstEntryOfAtMost128) {
    // The columns are key, sound id and parameter. For key 5 the entry with id 200 is passed over,
    // which gives index 1; key 7 stops at its first entry, index 3, and never reaches id 4.
    const std::vector<std::uint8_t> table = content::WriteStageSoundTable(
        {{5, 200, 9}, {5, 128, 7}, {6, -1, 3}, {7, 3, 0}, {7, 4, 1}, {8, 2, 1}});
    const struct {
        std::int32_t key;
        std::int32_t id;
        std::int32_t index;
        std::int32_t parameter;
    } cases[] = {{5, 128, 1, 7}, {6, -1, 2, 3}, {7, 3, 3, 0}, {8, -1, -1, 0}, {9, -1, -1, 0}};
    CStageAreaData* area = CStageAreaData::Create(&heap, 0);
    ASSERT_NE(area, nullptr);
    // The last entry is cut short.
    const std::size_t size = table.size() - 1;
    // The area data takes over this block: the test never frees it, so Release has to give it back
    // to the same heap for TearDown to find nothing in use.
    area->soundEntries = static_cast<std::uint8_t*>(heap.Allocate(static_cast<std::int32_t>(size), nullptr));
    ASSERT_NE(area->soundEntries, nullptr);
    std::memcpy(area->soundEntries, table.data(), size);
    // Rounds down to whole entries of 16 bytes: six entries less one byte are 95 bytes, and 95 /
    // 16 = 5. Key 8, the sixth entry, is therefore not found.
    area->soundCount = static_cast<std::uint32_t>(size / 16);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // Starts at 0 and not at -1, so that the -1 expected for a missing key has to be written
        // by FindSound.
        std::int32_t index = 0;
        EXPECT_EQ(area->FindSound(c.key, &index), c.id);
        EXPECT_EQ(index, c.index);
        EXPECT_EQ(area->GetSoundParam(c.key), c.parameter);
    }
    EXPECT_EQ(area->PlaySound(5, 0.0f, 0.0f, 0.0f, 1.0f, 1), nullptr);
    EXPECT_EQ(area->PlaySound(6, 0.0f, 0.0f, 0.0f, 1.0f, 1), nullptr);
    area->Release();
}

}  // namespace
