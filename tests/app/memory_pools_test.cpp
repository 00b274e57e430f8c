/*
 * Checks how one big arena becomes a master heap, how eight pools are carved out of it, and how
 * the program's own new and delete use that heap. The calls build on each other: InitMasterHeap
 * lays the heap over `master`, CarveMemoryPools takes blocks from it, and the teardown undoes both
 * in reverse. The size checks follow the arithmetic of block headers, so a change to a pool size
 * or header shows up here as an exact mismatch.
 */
#include "app/memory_pools.h"

#include <memory>

#include <gtest/gtest.h>

#include "tests/support/engine_fixture.h"

namespace {

class MemoryPoolsTest : public CEngineFixture {
protected:
    void TearDown() override {
        // The pools are blocks of the master heap and the heap lies in `master`, so they are given
        // up in that order. The array itself goes last, when the fixture object is destroyed after
        // TearDown.
        FreeMemoryPools();
        ReleaseMasterHeap();
        CEngineFixture::TearDown();
    }
    // Reserved but not touched: only the headers the heaps write become resident.
    std::unique_ptr<std::uint8_t[]> master{new std::uint8_t[kMasterArenaSize]};
};

TEST_F(MemoryPoolsTest, MasterHeapIsOneBinOverTheArena) {
    ASSERT_EQ(InitMasterHeap(master.get()), 1);
    zuno::CMemoryAllocator& inner = GetMasterHeap()->Inner();
    EXPECT_EQ(inner.GetBinCount(), 1);
    // The heap starts at the first 16-byte boundary at least 4 bytes into the arena: an arena at
    // 0x1000 gives 0x1013 & ~15 = 0x1010.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(inner.GetHeapStart()),
              (reinterpret_cast<std::uintptr_t>(master.get()) + 19) & ~std::uintptr_t{15});
    EXPECT_EQ(GetMasterHeap()->LargestFreeBlock(), inner.TotalSize() - 16);
}

TEST_F(MemoryPoolsTest, PoolsAreCarvedWithTheirSizesAndPool8TakesTheRestLessOneMegabyte) {
    InitMasterHeap(master.get());
    const std::int32_t initialFree = GetMasterHeap()->LargestFreeBlock();
    ASSERT_EQ(CarveMemoryPools(), 1);
    std::int32_t left = initialFree;
    for (int pool = 1; pool <= 7; ++pool) {
        const std::int32_t size = kPoolSizes[pool - 1];
        EXPECT_EQ(GetPool(pool)->TotalSize(), size - 64) << "pool " << pool;
        // Each carved pool costs the master heap its size plus a 16-byte block header, while the
        // pool itself reports 64 bytes less than its size.
        left -= 16 + size;
    }
    EXPECT_EQ(GetPool(8)->TotalSize(), left - kPool8Reserve - 64);
    EXPECT_EQ(GetDefaultGameAllocator(), GetPool(1));
    EXPECT_EQ(GetMasterHeap()->BytesInUseByTag(43), GetMasterHeap()->BytesInUse());

    // This object is deliberately still allocated when the pools are freed; the master heap must
    // come back whole all the same.
    void* object = GetPool(8)->Allocate(100, &kGameAllocInfo);
    EXPECT_NE(object, nullptr);
    FreeMemoryPools();
    for (int pool = 1; pool <= 8; ++pool) {
        // GetPool still answers an object after the pools are freed. An unset pool reports -1 used
        // blocks, which tells it from an empty one with 0, and its Allocate gives null.
        EXPECT_EQ(GetPool(pool)->CountUsedBlocks(), -1) << "pool " << pool;
        EXPECT_EQ(GetPool(pool)->Allocate(16, &kGameAllocInfo), nullptr);
    }
    EXPECT_EQ(GetMasterHeap()->LargestFreeBlock(), initialFree);
    EXPECT_EQ(GetMasterHeap()->CountUsedBlocks(), 0);
}

TEST_F(MemoryPoolsTest, PoolThatCannotBeCarvedStaysUnset) {
    // Room for pools 1 and 2 only.
    InitMasterHeap(master.get(), 50 << 20);
    CarveMemoryPools();
    EXPECT_GT(GetPool(1)->TotalSize(), 0);
    EXPECT_GT(GetPool(2)->TotalSize(), 0);
    EXPECT_EQ(GetPool(4)->CountUsedBlocks(), -1);
    EXPECT_EQ(GetPool(4)->Allocate(16, &kGameAllocInfo), nullptr);
    EXPECT_GT(GetPool(3)->TotalSize(), 0);
}

TEST(PoolNumbers, RoleNumbersMapToTheEightPools) {
    struct SCase {
        int number;
        int pool;
    };
    for (const SCase& c : {SCase{1, 1}, SCase{5, 5}, SCase{8, 8}, SCase{11, 6}, SCase{13, 3}, SCase{15, 1},
                           SCase{18, 1}}) {
        EXPECT_EQ(GetPool(c.number), GetPool(c.pool)) << "number " << c.number;
    }
    for (int bad : {0, 9, 10, 12, 14, 16, 17, 19, -1}) EXPECT_EQ(GetPool(bad), nullptr) << "number " << bad;
}

TEST_F(MemoryPoolsTest, ProgramNewUsesTheMasterHeapWithTag43OnceItExists) {
    // Allocated before the master heap exists, so it comes from elsewhere. GameOperatorDelete must
    // tell the two origins apart, since `early` is freed while the heap is up and the heap counts
    // `late` alone.
    void* early = GameOperatorNew(40);
    ASSERT_NE(early, nullptr);
    InitMasterHeap(master.get());
    void* late = GameOperatorNew(40);
    EXPECT_EQ(GetMasterHeap()->CountUsedBlocks(), 1);
    EXPECT_EQ(GetMasterHeap()->GetAllocationInfo(late)->tag, 43u);
    GameOperatorDelete(early);
    GameOperatorDelete(late);
    GameOperatorDelete(nullptr);
    EXPECT_EQ(GetMasterHeap()->CountUsedBlocks(), 0);
}

#if defined(__SANITIZE_ADDRESS__)
// The pools and the master heap hand out only the bytes asked for in the sanitizer build: one byte
// past a block is reported, though it lies inside the heap.
TEST_F(MemoryPoolsTest, OneBytePastAPoolOrMasterHeapBlockIsReported) {
    InitMasterHeap(master.get());
    ASSERT_EQ(CarveMemoryPools(), 1);
    for (zuno::IMemoryAllocator* heap :
         {GetPool(6), GetPool(8), static_cast<zuno::IMemoryAllocator*>(GetMasterHeap())}) {
        auto* block = static_cast<volatile std::uint8_t*>(heap->Allocate(48, &kGameAllocInfo));
        ASSERT_NE(block, nullptr);
        block[47] = 1;
        // Byte 47 is the last of the 48 asked for. The death test writes byte 48 in a child
        // process, so the heap here stays intact for the Free below.
        EXPECT_DEATH(block[48] = 1, "use-after-poison");
        heap->Free(const_cast<std::uint8_t*>(block));
    }
}
#endif

}  // namespace
