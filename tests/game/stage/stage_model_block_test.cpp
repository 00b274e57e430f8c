/*
 * Checks that a block made by the content writer parses back into its type, node class and
 * material class tables, and that corrupt bytes give no block. Test data passes through Load,
 * which hands Create a heap copy to keep. A block that was built must be released before TearDown,
 * which expects the heap to be empty again.
 */
#include "game/stage/stage_model_block.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "math/byte_reader.h"
#include "game/stage/stage_model_block_format.h"
#include "tests/support/failing_allocator.h"
#include "tools/content/stage_model_block_writer.h"

namespace {

content::SStageModelBlockFile SampleBlock() {
    content::SStageModelBlockFile file;
    file.types = {{0, 0}, {5, 0}, {4, 2}};
    file.nodeClasses = {{{1.5f, 2.5f, 0.0f}, 7}};
    file.materialClasses = {{-1, 0x1234, 3, 4}, {0, 0, 0, 0}};
    return file;
}

class StageModelBlockTest : public ::testing::Test {
protected:
    // A refused block is not released by the test, so the zero here also shows that a failed
    // Create freed the copy it was given.
    void TearDown() override { EXPECT_EQ(heap.BytesInUse(), 0); }

    // The block from a heap copy of the bytes, as the loader hands it over.
    CStageModelBlock* Load(const std::vector<std::uint8_t>& bytes) {
        auto* data =
            static_cast<std::uint8_t*>(heap.Allocate(static_cast<std::int32_t>(bytes.size()), nullptr));
        std::memcpy(data, bytes.data(), bytes.size());
        // Create takes over the copy whether it succeeds or not, so nothing is freed here; freeing
        // it would release the bytes twice.
        return CStageModelBlock::Create(data, static_cast<std::uint32_t>(bytes.size()), &heap);
    }

    CFailingAllocator heap{1 << 16};
};

TEST_F(StageModelBlockTest, TablesReadBackAsWritten) {
    CStageModelBlock* block = Load(content::WriteStageModelBlock(SampleBlock()));
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(block->types.count, 3u);
    // Entry 2 of the sample is {4, 2}: its two words stand at the entry's start and four bytes on.
    EXPECT_EQ(zuno::LoadU32(block->types.entries + 2 * SStageTypeEntryLayout::kBytes), 4u);
    EXPECT_EQ(zuno::LoadU32(block->types.entries + 2 * SStageTypeEntryLayout::kBytes + 4), 2u);
    ASSERT_EQ(block->nodeClasses.count, 1u);
    EXPECT_EQ(block->nodeClasses.entries[SStageNodeClassLayout::kByte], 7);
    ASSERT_EQ(block->materialClasses.count, 2u);
    EXPECT_EQ(zuno::LoadU16(block->materialClasses.entries + SStageMaterialClassLayout::kBits), 0x1234);
    block->Release();
}

TEST_F(StageModelBlockTest, AnEmptyOrMissingBlockHasEmptyTables) {
    CStageModelBlock* block = CStageModelBlock::Create(nullptr, 0, &heap);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->types.count, 0u);
    EXPECT_EQ(block->types.entries, nullptr);
    block->Release();
    block = Load(content::WriteStageModelBlock({}));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->materialClasses.count, 0u);
    block->Release();
}

TEST_F(StageModelBlockTest, CountsPastTheirTableFailTheBlockAndFreeItsBytes) {
    const std::vector<std::uint8_t> good = content::WriteStageModelBlock(SampleBlock());
    for (std::uint32_t table = 0; table < SStageModelBlockLayout::kTables; ++table) {
        std::vector<std::uint8_t> bad = good;
        // The table offsets follow a leading word, so table 1's offset is at byte 8; the word it
        // leads to is that table's count.
        const std::uint32_t at = zuno::LoadU32(bad.data() + 4 + 4 * table);
        const std::uint32_t count = 0x01000000;
        std::memcpy(bad.data() + at, &count, sizeof(count));
        EXPECT_EQ(Load(bad), nullptr) << "table " << table;
    }
    std::vector<std::uint8_t> badTable = good;
    const std::uint32_t offset = 0x7FFFFFFF;
    std::memcpy(badTable.data() + 4, &offset, sizeof(offset));
    EXPECT_EQ(Load(badTable), nullptr);
}

}  // namespace
