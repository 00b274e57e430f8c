/*
 * Checks the pointer array's growth, insertion, removal and release against exact expectations and
 * against a std::vector used as a model. The fixture holds one array whose storage comes from a
 * memory pool, so the tests can also read the pool's usage and exhaust it to make growth fail. A
 * refused operation must leave count, capacity and contents as they were.
 */
#include "app/ptr_array.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "app/memory_pools.h"
#include "tests/support/archive_fixture.h"

namespace {

class PtrArrayTest : public CArchiveFixture {
protected:
    PtrArrayTest() : CArchiveFixture("ptr_array_") {}

    void TearDown() override {
        // The storage belongs to a pool, so it is given back before the base fixture is torn down.
        ReleaseArrayStorage(&array);
        CArchiveFixture::TearDown();
    }

    // Makes distinct fake addresses, such as 0x10 for 1 and 0x20 for 2. They are compared and
    // stored but must not be dereferenced.
    static void* P(std::uintptr_t n) { return reinterpret_cast<void*>(n * 16); }

    // Copies the used slots only, not the spare capacity. An empty array without storage gives an
    // empty vector.
    std::vector<void*> Contents() const { return std::vector<void*>(array.items, array.items + array.count); }

    CPtrArray array;
};

TEST_F(PtrArrayTest, GrowsBySixtyFourSlotsKeepingWhatItHeld) {
    for (std::uintptr_t i = 1; i <= 64; ++i) ASSERT_TRUE(array.PushBack(P(i)));
    EXPECT_EQ(array.capacity, 64);
    ASSERT_TRUE(array.PushBack(P(65)));
    EXPECT_EQ(array.capacity, 128);
    EXPECT_EQ(array.count, 65);
    for (std::uintptr_t i = 1; i <= 65; ++i) EXPECT_EQ(array.items[i - 1], P(i));
    // With 8-byte pointers this is 1024 bytes: the new block of 128 slots alone, so the old block
    // of 64 must have been freed.
    EXPECT_EQ(GetPool(CPtrArray::kStoragePool)->BytesInUseByTag(kGameAllocInfo.tag),
              128 * static_cast<std::int32_t>(sizeof(void*)));

    array.owner = 7;
    ReleaseArrayStorage(&array);
    EXPECT_EQ(array.items, nullptr);
    EXPECT_EQ(array.count, 0);
    EXPECT_EQ(array.capacity, 0);
    EXPECT_EQ(array.owner, 7);
    EXPECT_EQ(GetPool(CPtrArray::kStoragePool)->BytesInUse(), 0);
}

// Random pushes, inserts (some past the end) and removals (some of absent pointers) against a vector.
TEST_F(PtrArrayTest, BehavesAsAVectorOfPointers) {
    // The fixed seed makes a failing step repeatable. Drawing from only 40 pointers gives many
    // duplicates and many removals that find something.
    std::mt19937 random(37);
    std::vector<void*> model;
    for (int step = 0; step < 4000; ++step) {
        void* p = P(1 + random() % 40);
        switch (random() % 3) {
            case 0:
                ASSERT_TRUE(array.PushBack(p));
                model.push_back(p);
                break;
            case 1: {
                // The index runs from 0 to size + 2. With 5 elements, 0 to 5 fit, 5 being an
                // append, while 6 and 7 must be refused.
                const std::uint32_t index = random() % (model.size() + 3);
                const bool fits = index <= model.size();
                ASSERT_EQ(array.InsertAt(index, p), fits) << "index " << index << " of " << model.size();
                if (fits) model.insert(model.begin() + index, p);
                break;
            }
            default: {
                const auto found = std::find(model.begin(), model.end(), p);
                ASSERT_EQ(array.Remove(p), found != model.end());
                if (found != model.end()) model.erase(found);
                break;
            }
        }
        ASSERT_EQ(Contents(), model) << "step " << step;
        ASSERT_GE(array.capacity, array.count);
        ASSERT_EQ(array.capacity % CPtrArray::kGrowthStep, 0);
    }
}

TEST_F(PtrArrayTest, RemoveTakesTheFirstOccurrenceOnly) {
    EXPECT_FALSE(array.Remove(P(1))) << "empty";
    for (std::uintptr_t n : {1, 2, 1, 3}) ASSERT_TRUE(array.PushBack(P(n)));
    EXPECT_TRUE(array.Remove(P(1)));
    EXPECT_EQ(Contents(), (std::vector<void*>{P(2), P(1), P(3)}));
    EXPECT_FALSE(array.Remove(P(9)));
    EXPECT_EQ(Contents(), (std::vector<void*>{P(2), P(1), P(3)}));
    EXPECT_EQ(array.capacity, 64) << "never shrunk";
}

TEST_F(PtrArrayTest, InsertAtPlacesAndRefusesPastTheCount) {
    // A refused insert into an empty array must not allocate storage either.
    EXPECT_FALSE(array.InsertAt(1, P(1)));
    EXPECT_EQ(array.items, nullptr);
    ASSERT_TRUE(array.InsertAt(0, P(2)));
    ASSERT_TRUE(array.InsertAt(0, P(1)));
    // An index equal to the count appends. The next insert at 2 then moves P(4) up to slot 3.
    ASSERT_TRUE(array.InsertAt(2, P(4)));
    ASSERT_TRUE(array.InsertAt(2, P(3)));
    EXPECT_EQ(Contents(), (std::vector<void*>{P(1), P(2), P(3), P(4)}));
    EXPECT_FALSE(array.InsertAt(5, P(5)));
    EXPECT_EQ(array.count, 4);
}

// A battle allocator that cannot grow the storage leaves the array as it was.
TEST_F(PtrArrayTest, ARefusedGrowthKeepsTheStorage) {
    for (std::uintptr_t i = 1; i <= 64; ++i) ASSERT_TRUE(array.PushBack(P(i)));
    zuno::IMemoryAllocator* pool = GetPool(CPtrArray::kStoragePool);
    // The 64 slots are full, so the next element needs a larger block. Taking the largest free one
    // leaves the pool unable to supply it.
    void* blocker = pool->Allocate(pool->LargestFreeBlock(), &kGameAllocInfo);
    ASSERT_NE(blocker, nullptr);
    void** storage = array.items;
    const std::vector<void*> before = Contents();

    EXPECT_FALSE(array.PushBack(P(65)));
    EXPECT_FALSE(array.InsertAt(0, P(65)));
    EXPECT_EQ(array.items, storage);
    EXPECT_EQ(array.capacity, 64);
    EXPECT_EQ(Contents(), before);

    pool->Free(blocker);
    EXPECT_TRUE(array.PushBack(P(65)));
    EXPECT_EQ(array.count, 65);
}

}  // namespace
