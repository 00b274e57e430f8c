/*
 * Exercises three parts of draw preparation: the curve from distance to mask scale, the sort of a
 * pool's active list by view distance, and the shadow caster test. The sort tests fill a real pool
 * on a small heap, set distances in the instances' frame halves, sort, and walk the links to read
 * the order back. The caster test puts in a callback that records the box it is given.
 */
#include "game/render/draw_sorting.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/memory_allocator.h"
#include "game/render/model_instance.h"
#include "game/render/model_pools.h"

namespace {

TEST(DistanceMaskScaleTest, RisesFromTwentyNearToSixtyFar) {
    const struct {
        float distance;
        float scale;
    } cases[] = {
        {-50.0f, 20.0f},
        {0.0f, 20.0f},
        {100.0f, 20.0f},
        {350.0f, 30.0f},
        {600.0f, 40.0f},
        {1100.0f, 60.0f},
        {9000.0f, 60.0f},
        {std::numeric_limits<float>::infinity(), 60.0f},
        {std::numeric_limits<float>::quiet_NaN(), 20.0f},
    };
    // The finite cases lie on 20 + (distance - 100) * 0.04, held between 20 and 60: 350 gives 20 +
    // 250 * 0.04 = 30. Not a number compares false with everything, so the order of the clamp's
    // comparisons matters; it has to come out as the near value.
    for (const auto& c : cases) EXPECT_FLOAT_EQ(DistanceMaskScale(c.distance), c.scale) << c.distance;
}

std::vector<CModelInstance*> ActiveList(const CModelInstancePool& pool) {
    std::vector<CModelInstance*> out;
    for (CModelInstance* in = pool.activeHead; in != nullptr; in = in->next) out.push_back(in);
    return out;
}

// The list's links agree in both directions with its head and tail.
void ExpectLinked(const CModelInstancePool& pool) {
    const CModelInstance* before = nullptr;
    std::uint32_t count = 0;
    for (const CModelInstance* in = pool.activeHead; in != nullptr; in = in->next, ++count) {
        ASSERT_EQ(in->previous, before);
        before = in;
    }
    // Here "before" is the last instance reached, or null for an empty list, in which case the
    // tail must be null too.
    EXPECT_EQ(pool.activeTail, before);
    EXPECT_EQ(count, pool.activeCount);
}

// A pool of instances on a heap of its own.
class DrawSortingTest : public ::testing::Test {
protected:
    static constexpr std::int32_t kHeap = 2 << 20;

    void SetUp() override {
        heap.Setup(buffer.get(), kHeap, 16);
        ASSERT_EQ(pool.Init(&heap), 1);
    }

    CModelInstance* AddInstance(float distance) {
        CModelInstance* in = nullptr;
        pool.Acquire(&in);
        EXPECT_NE(in, nullptr);
        in->ResetForUse();
        // Both halves and both views get the distance, so a test does not depend on which half is
        // current or which view it sorts by.
        for (SModelFrameHalf& half : in->halves) half.viewDistance[0] = half.viewDistance[1] = distance;
        return in;
    }

    std::unique_ptr<std::uint8_t[]> buffer{new std::uint8_t[kHeap]};
    zuno::CMemoryAllocator heap;
    CModelInstancePool pool;
};

TEST_F(DrawSortingTest, SortMatchesAStableSortOfTheKeysFrameAfterFrame) {
    std::mt19937 random(46);
    std::vector<CModelInstance*> reference;
    for (int i = 0; i < 120; ++i) {
        reference.push_back(AddInstance(0.0f));
    }
    const auto key = [](const CModelInstance* in) {
        return in->CurrentHalf().viewDistance[1] - in->CurrentHalf().sortBias;
    };
    // Few distinct keys, so that equal keys are common; then frames in which a few keys move.
    for (int frame = 0; frame < 6; ++frame) {
        for (CModelInstance* in : reference) {
            if (frame > 0 && random() % 20 != 0) continue;
            SModelFrameHalf& half = in->CurrentHalf();
            // The keys are small multiples of five, which floats hold exactly, so ties are real:
            // distance 40 with bias 10 equals distance 30 with bias 0.
            half.viewDistance[1] = static_cast<float>(random() % 16) * 10.0f;
            half.sortBias = static_cast<float>(random() % 3) * 5.0f;
        }
        // A stable sort's result depends on the order it starts from, so the reference is taken
        // afresh from the pool's list, as the last frame left it.
        reference = ActiveList(pool);
        std::stable_sort(reference.begin(), reference.end(),
                         [&](const CModelInstance* a, const CModelInstance* b) { return key(a) < key(b); });
        SortInstancesByDistance(&pool, 1);
        EXPECT_EQ(ActiveList(pool), reference) << "frame " << frame;
        ExpectLinked(pool);
    }
}

TEST_F(DrawSortingTest, SortLeavesShortAndOutOfRangeListsAlone) {
    SortInstancesByDistance(&pool, 0);
    EXPECT_EQ(pool.activeHead, nullptr);
    CModelInstance* far = AddInstance(500.0f);
    CModelInstance* near = AddInstance(10.0f);
    SortInstancesByDistance(&pool, 2);
    EXPECT_EQ(ActiveList(pool), (std::vector<CModelInstance*>{far, near}));
    SortInstancesByDistance(&pool, 0);
    EXPECT_EQ(ActiveList(pool), (std::vector<CModelInstance*>{near, far}));
    ExpectLinked(pool);
}

TEST_F(DrawSortingTest, ShadowCasterTestAsksTheVolumeWithTheInstancesBox) {
    CModelInstance* in = AddInstance(10.0f);
    in->bounds.min = {0, 0, 0, 0};
    in->bounds.max = {2, 4, 6, 0};
    struct SRecordingVolume : SShadowCullVolume {
        SShadowBox seen = {};
        bool answer = true;
    } volume;
    // The lambda captures nothing, so it reaches the recording object through the pointer it is
    // handed. The casts hold because this callback is set on an SRecordingVolume that is not
    // const.
    volume.casterTest = [](const SShadowCullVolume* v, const SShadowBox& box) {
        auto* self = const_cast<SRecordingVolume*>(static_cast<const SRecordingVolume*>(v));
        self->seen = box;
        return self->answer;
    };
    EXPECT_TRUE(TestShadowCaster(&volume, in));
    // The box from (0, 0, 0) to (2, 4, 6) has its centre at (1, 2, 3) and half extents of 1, 2 and
    // 3.
    EXPECT_FLOAT_EQ(volume.seen.centre.y, 2.0f);
    EXPECT_FLOAT_EQ(volume.seen.halfAxes[2].z, 3.0f);
    volume.answer = false;
    EXPECT_FALSE(TestShadowCaster(&volume, in));
    EXPECT_FALSE(TestShadowCaster(nullptr, in));
    SShadowCullVolume noTest;
    EXPECT_FALSE(TestShadowCaster(&noTest, in));
}

}  // namespace
