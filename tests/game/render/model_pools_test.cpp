/*
 * Checks a pool that hands out elements of one array through links stored in the elements: next
 * and previous for the active list, next for the free list. Both lists are walked and compared
 * with a plain vector through random takes and returns, followed by reuse order, repeated Init, a
 * failed allocation and the memory left after Free. Init has to precede Acquire, and Release
 * rewrites the pointer it is given.
 */
#include "game/render/model_pools.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "game/render/model_instance.h"
#include "game/render/pooled_model_object.h"
#include "tests/support/failing_allocator.h"

namespace {

// The size check ends the walk at capacity + 1 elements, so a list that has become a ring fails
// the compare and does not hang the test.
template <class T>
std::vector<T*> ActiveList(const TModelPool<T>& pool) {
    std::vector<T*> list;
    for (T* e = pool.activeHead; e != nullptr && list.size() <= pool.capacity; e = e->next) list.push_back(e);
    return list;
}

// Follows the previous links from the tail but inserts at the front, so the result is in
// head-to-tail order and can be compared directly.
template <class T>
std::vector<T*> ActiveListBackwards(const TModelPool<T>& pool) {
    std::vector<T*> list;
    for (T* e = pool.activeTail; e != nullptr && list.size() <= pool.capacity; e = e->previous)
        list.insert(list.begin(), e);
    return list;
}

template <class T>
std::size_t FreeCount(const TModelPool<T>& pool) {
    std::size_t n = 0;
    for (T* e = pool.freeHead; e != nullptr && n <= pool.capacity; e = e->next) ++n;
    return n;
}

TEST(ModelPoolsTest, AcquireAndReleaseKeepTheActiveListLikeAReferenceList) {
    CFailingAllocator heap(1 << 20);
    CBonePalettePool pool;
    ASSERT_EQ(pool.Init(8, &heap), 1);
    std::vector<CBonePalette*> reference;
    // The fixed seed repeats the same sequence in each run, so a reported step can be reached
    // again.
    std::mt19937 random(46);
    for (int step = 0; step < 2000; ++step) {
        if (random() % 2 == 0) {
            CBonePalette* taken = nullptr;
            pool.Acquire(&taken);
            if (reference.size() == pool.capacity) {
                EXPECT_EQ(taken, nullptr) << "an empty free list gives null";
            } else {
                ASSERT_NE(taken, nullptr);
                reference.push_back(taken);
            }
        } else if (!reference.empty()) {
            const std::size_t at = random() % reference.size();
            CBonePalette* ref = reference[at];
            // ref becomes the predecessor, which lets a forward walk release an element and go on
            // from ref->next. Null means the head was released.
            pool.Release(&ref);
            EXPECT_EQ(ref, at == 0 ? nullptr : reference[at - 1]) << "the former predecessor";
            reference.erase(reference.begin() + static_cast<std::ptrdiff_t>(at));
        }
        ASSERT_EQ(ActiveList(pool), reference) << "step " << step;
        ASSERT_EQ(ActiveListBackwards(pool), reference) << "step " << step;
        ASSERT_EQ(pool.activeCount, reference.size());
        // Active and free elements together must make up the capacity, so none is lost or listed
        // twice.
        ASSERT_EQ(FreeCount(pool), pool.capacity - reference.size());
    }
}

TEST(ModelPoolsTest, AReleasedElementIsTheNextOneHandedOut) {
    CFailingAllocator heap(1 << 20);
    CBonePalettePool pool;
    ASSERT_EQ(pool.Init(3, &heap), 1);
    CBonePalette* a = nullptr;
    CBonePalette* b = nullptr;
    pool.Acquire(&a);
    pool.Acquire(&b);
    EXPECT_EQ(a, &pool.elements[0]) << "handed out in array order";
    EXPECT_EQ(b, &pool.elements[1]);
    CBonePalette* ref = a;
    pool.Release(&ref);
    EXPECT_EQ(ref, nullptr);
    EXPECT_EQ(pool.activeHead, b);
    EXPECT_EQ(b->previous, nullptr);
    EXPECT_EQ(a->previous, nullptr) << "links cleared";
    CBonePalette* again = nullptr;
    pool.Acquire(&again);
    // The free list is last in, first out: a returns before elements[2], which was never taken,
    // and joins the active list behind b.
    EXPECT_EQ(again, a);
    EXPECT_EQ(pool.activeTail, a);
}

TEST(ModelPoolsTest, InitTakesOneArrayAndASecondInitFreesTheFirst) {
    CFailingAllocator heap(64 << 20);
    CModelInstancePool instances;
    CMotionObjectPool objects;
    CBonePalettePool palettes;
    ASSERT_EQ(instances.Init(&heap), 1);
    ASSERT_EQ(objects.Init(&heap), 1);
    ASSERT_EQ(palettes.Init(570, &heap), 1);
    EXPECT_EQ(instances.capacity, 620u);
    EXPECT_EQ(objects.capacity, 6000u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(objects.elements) % 16, 0u);
    EXPECT_EQ(heap.BytesInUseByTag(43), heap.BytesInUse()) << "game objects' tag";
    // 619 is the last index, so the setup ran over the whole array.
    EXPECT_EQ(instances.elements[619].parity, &instances.elements[619].ownParity) << "each instance cleared";
    EXPECT_EQ(objects.elements[5999].settings.maskScale, 0.0f);

    // The second Init meets a pool with an element still taken. Pointers acquired before it are
    // dead afterwards.
    const std::int32_t used = heap.BytesInUse();
    CPooledModelObject* taken = nullptr;
    objects.Acquire(&taken);
    ASSERT_EQ(objects.Init(&heap), 1);
    EXPECT_EQ(heap.BytesInUse(), used) << "the earlier array was freed";
    EXPECT_EQ(objects.activeCount, 0u);

    heap.FailRequest(1);
    // A failed Init leaves an empty pool, not the earlier 620 elements.
    EXPECT_EQ(instances.Init(&heap), 0);
    EXPECT_EQ(instances.capacity, 0u);
    EXPECT_EQ(instances.freeHead, nullptr);
    CModelInstance* none = nullptr;
    instances.Acquire(&none);
    EXPECT_EQ(none, nullptr);

    const zuno::S_ALLOCATION_INFO info = {43, 0};
    // This palette was never acquired, so Free must also look at elements outside the active list.
    palettes.elements[3].matrices[1] = static_cast<float*>(heap.AllocateAligned(64 * 48, 16, &info));
    objects.Free();
    palettes.Free();
    EXPECT_EQ(heap.BytesInUse(), 0) << "the palettes' matrix blocks go with them";
}

}  // namespace
