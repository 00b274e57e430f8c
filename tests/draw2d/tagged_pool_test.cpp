/*
 * Exercises a pool of four texture targets that move between a free list and an active list.
 * Create builds the nodes from a fill table, Acquire moves the first free node with a wanted tag
 * to the end of the active list, and Release puts a node back at the head of the free list. The
 * helpers turn both lists into node indices so their exact order can be compared. The last test
 * runs the pool beside a simple model of the two lists.
 */
#include "draw2d/tagged_pool.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_window.h"
#include "engine/core/dx9_texture.h"
#include "tests/support/graphics_device_fixture.h"

namespace {

// Node indices along a list, from its head.
std::vector<int> FreeOrder(const CTaggedPool& pool) {
    std::vector<int> order;
    // The nodes lie in one array, so subtracting its start from a node's address gives its index.
    for (const STaggedNode* node = pool.GetFreeHead(); node != nullptr; node = node->next)
        order.push_back(static_cast<int>(node - pool.GetNodes()));
    return order;
}

// Also checks the back links on the way: the head must have none, and each later node must point
// to the one before it. A broken back link would otherwise surface only when a node is unlinked
// from the middle.
std::vector<int> ActiveOrder(const CTaggedPool& pool) {
    std::vector<int> order;
    const STaggedNode* previous = nullptr;
    for (const STaggedNode* node = pool.GetActiveHead(); node != nullptr; node = node->next) {
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns one.
        EXPECT_EQ(node->previous, previous);
        order.push_back(static_cast<int>(node - pool.GetNodes()));
        previous = node;
    }
    return order;
}

class TaggedPoolTest : public zuno_test::GraphicsDeviceTest {
protected:
    void SetUp() override {
        GraphicsDeviceTest::SetUp();
        device = MakeDevice();
        ASSERT_NE(device, nullptr);
    }
    void TearDown() override {
        // Comes before the base teardown, while the fixture the targets were made under is still
        // set up.
        ReleaseTaggedPools();
        GraphicsDeviceTest::TearDown();
    }

    zuno::CDX9GraphicsDevice* device = nullptr;
};

TEST_F(TaggedPoolTest, CreateGivesEveryNodeAScreenSizedTargetAndItsTag) {
    const struct {
        const CTaggedPool::FillTable& fill;
        std::int32_t tags[CTaggedPool::kCapacity];
        std::uint8_t srgb;
    } cases[] = {{kTagTargetFill, {0, 1, 2, 3}, 1}, {kPlainTargetFill, {0, 0, 0, 0}, 0}};
    // The two tables differ in what the loop checks: one gives distinct tags and sRGB reading, the
    // other tag 0 throughout and no sRGB reading.
    for (const auto& c : cases) {
        CTaggedPool pool(c.fill);
        ASSERT_TRUE(pool.Create(system->GetAllocator()));
        ASSERT_EQ(pool.GetNodeCount(), CTaggedPool::kCapacity);
        EXPECT_EQ(FreeOrder(pool), (std::vector<int>{0, 1, 2, 3}));
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(pool.GetNodes()) % 16, 0u);
        for (int i = 0; i < CTaggedPool::kCapacity; ++i) {
            const STaggedNode& node = pool.GetNodes()[i];
            EXPECT_EQ(node.tag, c.tags[i]);
            ASSERT_NE(node.payload, nullptr);
            EXPECT_EQ(node.payload->GetRecord()->width, GetScreenWidth());
            EXPECT_EQ(node.payload->GetRecord()->height, GetScreenHeight());
            EXPECT_EQ(node.payload->GetRecord()->sampler.srgbRead, c.srgb);
            // One reference means that the pool is the sole owner of a new target.
            EXPECT_EQ(node.payload->GetRefCount(), 1);
        }
        // A filled pool refuses a second Create and keeps its nodes.
        EXPECT_FALSE(pool.Create(system->GetAllocator()));
        EXPECT_EQ(pool.GetNodeCount(), CTaggedPool::kCapacity);
    }
}

TEST_F(TaggedPoolTest, AcquireTakesTheFirstFreeNodeWithTheTagAndKeepsTheOthersInOrder) {
    CTaggedPool pool(kTagTargetFill);
    ASSERT_TRUE(pool.Create(system->GetAllocator()));

    // Node 2 sits in the middle of the free list, so taking it must join node 1 to node 3.
    STaggedNode* third = pool.Acquire(2);
    EXPECT_EQ(third, &pool.GetNodes()[2]);
    EXPECT_EQ(FreeOrder(pool), (std::vector<int>{0, 1, 3}));
    EXPECT_EQ(ActiveOrder(pool), std::vector<int>{2});

    // Two ways to fail: no node has tag 5, and the one node with tag 2 is already active. Neither
    // may disturb the lists.
    EXPECT_EQ(pool.Acquire(5), nullptr);
    EXPECT_EQ(pool.Acquire(2), nullptr);
    EXPECT_EQ(FreeOrder(pool), (std::vector<int>{0, 1, 3}));
    EXPECT_EQ(pool.GetActiveCount(), 1);
}

// While held is set, Release still answers true for an active payload but leaves it active, so the
// answer alone does not tell that the node was freed.
TEST_F(TaggedPoolTest, ReleaseAnswersWhetherThePayloadWasActiveAndDoesNothingWhileHeld) {
    CTaggedPool pool(kPlainTargetFill);
    ASSERT_TRUE(pool.Create(system->GetAllocator()));
    zuno::CDX9Texture* first = pool.Acquire(0)->payload;
    zuno::CDX9Texture* second = pool.Acquire(0)->payload;
    // Node 3 was never acquired, so its payload is known to the pool but not active.
    EXPECT_FALSE(pool.Release(pool.GetNodes()[3].payload));

    pool.held = true;
    EXPECT_TRUE(pool.Release(first));
    EXPECT_EQ(ActiveOrder(pool), (std::vector<int>{0, 1}));
    pool.held = false;

    EXPECT_TRUE(pool.Release(first));
    EXPECT_FALSE(pool.Release(first));
    EXPECT_EQ(FreeOrder(pool), (std::vector<int>{0, 2, 3}));
    EXPECT_EQ(ActiveOrder(pool), std::vector<int>{1});
    EXPECT_TRUE(pool.Release(second));
    // The node released last comes first: 0 went back before 1, so 1 is now the head.
    EXPECT_EQ(FreeOrder(pool), (std::vector<int>{1, 0, 2, 3}));
    EXPECT_EQ(pool.GetActiveCount(), 0);
}

TEST_F(TaggedPoolTest, AFailedTargetLeavesNoNodesAndNoTargets) {
    // The third target asks for a format the device cannot render to.
    const CTaggedPool::FillTable failing = {{1, 1, 0, 0, 0}, {1, 1, 0, 0, 1}, {1, 6, 0, 0, 2}, {1, 1, 0, 0, 3}};
    // Taken before the pool exists, so the later comparison shows that the two targets made before
    // the failure were given back too.
    const std::int32_t before = system->GetAllocator()->BytesInUse();
    CTaggedPool pool(failing);
    EXPECT_FALSE(pool.Create(system->GetAllocator()));
    EXPECT_EQ(pool.GetNodeCount(), 0);
    EXPECT_EQ(pool.GetNodes(), nullptr);
    EXPECT_EQ(pool.Acquire(0), nullptr);
    EXPECT_EQ(system->GetAllocator()->BytesInUse(), before);

    // Has to come after the checks above, since no target can be created once the device is gone.
    device->Release();
    CTaggedPool withoutDevice(kTagTargetFill);
    EXPECT_FALSE(withoutDevice.Create(system->GetAllocator()));
    EXPECT_EQ(withoutDevice.GetNodeCount(), 0);
}

TEST_F(TaggedPoolTest, ReleaseAllDropsTheTargetsKeepsTheHoldFlagAndCreateFillsAgain) {
    CTaggedPool pool(kTagTargetFill);
    ASSERT_TRUE(pool.Create(system->GetAllocator()));
    // Leaves one node active, so ReleaseAll has both lists to empty, and with the flag set below
    // it must do so in spite of the hold.
    ASSERT_NE(pool.Acquire(1), nullptr);
    pool.held = true;
    const std::int32_t filled = system->GetAllocator()->BytesInUse();

    pool.ReleaseAll();
    EXPECT_EQ(pool.GetNodeCount(), 0);
    EXPECT_EQ(pool.GetActiveCount(), 0);
    EXPECT_EQ(pool.GetActiveHead(), nullptr);
    EXPECT_EQ(pool.GetFreeHead(), nullptr);
    EXPECT_TRUE(pool.held);
    EXPECT_LT(system->GetAllocator()->BytesInUse(), filled);

    EXPECT_TRUE(pool.Create(system->GetAllocator()));
    EXPECT_EQ(FreeOrder(pool), (std::vector<int>{0, 1, 2, 3}));
    // The same byte count as after the first filling shows that nothing of the first set stayed
    // behind.
    EXPECT_EQ(system->GetAllocator()->BytesInUse(), filled);
}

TEST_F(TaggedPoolTest, ListsFollowAModelOfThemUnderRandomAcquireAndRelease) {
    // The last number of a row is its tag. Nodes 0 and 2 share tag 1, so which one Acquire takes
    // depends on the list order: with both active, releasing 0 and then 2 makes the free list 2,
    // 0, 1, 3, and 2 is taken next.
    const CTaggedPool::FillTable mixed = {{1, 1, 0, 0, 1}, {1, 1, 0, 0, 0}, {1, 1, 0, 0, 1}, {1, 1, 0, 0, 2}};
    CTaggedPool pool(mixed);
    ASSERT_TRUE(pool.Create(system->GetAllocator()));
    std::deque<int> freeModel = {0, 1, 2, 3};
    std::deque<int> activeModel;

    // A fixed seed repeats the same steps on each run, so a reported step number can be
    // reproduced.
    std::mt19937 random(34);
    for (int step = 0; step < 2000; ++step) {
        if (random() % 2 == 0) {
            // Tags run from 0 to 3 but no node has tag 3, so the miss is tested even while nodes
            // are free.
            const std::int32_t tag = static_cast<std::int32_t>(random() % 4);
            const auto found = std::find_if(freeModel.begin(), freeModel.end(),
                                            [&](int index) { return mixed[index].tag == tag; });
            STaggedNode* node = pool.Acquire(tag);
            if (found == freeModel.end()) {
                ASSERT_EQ(node, nullptr);
            } else {
                ASSERT_EQ(node, &pool.GetNodes()[*found]);
                // The index must be copied before the erase below, which invalidates the iterator.
                activeModel.push_back(*found);
                freeModel.erase(found);
            }
        } else {
            const int index = static_cast<int>(random() % 4);
            const auto found = std::find(activeModel.begin(), activeModel.end(), index);
            // The index may belong to a free node as well; Release must then answer false and
            // change nothing.
            ASSERT_EQ(pool.Release(pool.GetNodes()[index].payload), found != activeModel.end());
            if (found != activeModel.end()) {
                activeModel.erase(found);
                freeModel.push_front(index);
            }
        }
        ASSERT_EQ(FreeOrder(pool), std::vector<int>(freeModel.begin(), freeModel.end())) << "step " << step;
        ASSERT_EQ(ActiveOrder(pool), std::vector<int>(activeModel.begin(), activeModel.end())) << "step " << step;
        ASSERT_EQ(pool.GetActiveCount(), static_cast<std::int32_t>(activeModel.size()));
    }
}

}  // namespace
