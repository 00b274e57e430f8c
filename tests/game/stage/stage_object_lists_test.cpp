#include "game/stage/stage_object_lists.h"

#include <gtest/gtest.h>

#include "tests/support/engine_fixture.h"
#include "tests/support/failing_allocator.h"

namespace {

TEST(StagePoolTest, ResetLinksEveryRecordInOrderFromTheHead) {
    CFailingAllocator heap(1 << 16);
    CStagePool* pool = CStagePool::Create(&heap);
    ASSERT_NE(pool, nullptr);
    pool->records[5].words[1] = 7;
    pool->secondHead = &pool->records[3];
    pool->Reset();
    EXPECT_EQ(pool->secondHead, nullptr);
    std::uint32_t linked = 0;
    for (const CStagePool::Record* record = pool->head; record != nullptr; record = record->next) {
        EXPECT_EQ(record, &pool->records[linked]);
        EXPECT_EQ(record->words[0] | record->words[1] | record->words[2], 0u);
        ++linked;
    }
    EXPECT_EQ(linked, CStagePool::kCapacity);
    pool->Release();
    EXPECT_EQ(heap.BytesInUse(), 0);
}

TEST(StagePoolTest, AFailedAllocationLeavesNothingBehind) {
    for (const std::int32_t failing : {1, 2}) {
        SCOPED_TRACE(failing);
        CFailingAllocator heap(1 << 16);
        heap.FailRequest(failing);
        EXPECT_EQ(CStagePool::Create(&heap), nullptr);
        EXPECT_EQ(heap.BytesInUse(), 0);
    }
}

class StagePoolEngineTest : public CEngineFixture {};

TEST_F(StagePoolEngineTest, WithoutAnAllocatorThePoolComesFromTheEngine) {
    const std::int32_t inUse = Heap()->BytesInUse();
    CStagePool* pool = CStagePool::Create(nullptr);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->allocator, Heap());
    EXPECT_GT(Heap()->BytesInUse(), inUse);
    pool->Release();
    EXPECT_EQ(Heap()->BytesInUse(), inUse);
}

}  // namespace
