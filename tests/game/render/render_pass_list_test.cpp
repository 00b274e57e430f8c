/*
 * Exercises CRenderPassList, a linked list over a fixed pool of nodes that orders scene
 * coordinators by ascending priority and keeps equal priorities in the order added. The tests size
 * the pool with Init, change the list and read it back through Order, which checks the links on
 * the way. TearDown releases the list and then requires the fixture's heap to be empty, so a
 * leaked block fails the test.
 */
#include "game/render/render_pass_list.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/memory_allocator.h"
#include "tests/support/failing_allocator.h"

namespace {

class RenderPassListTest : public ::testing::Test {
protected:
    static constexpr std::int64_t kHeap = 1 << 16;

    void SetUp() override { heap.Setup(buffer.get(), kHeap, 16); }
    void TearDown() override {
        list.Release();
        EXPECT_EQ(heap.BytesInUse(), 0);
    }

    // The coordinator stands for its position in `objects`.
    zuno::ISceneCoordinator* Object(std::size_t i) {
        // The pointer is only stored, compared and turned back into an index, so no coordinator
        // has to exist; an index must stay below the 64 tags.
        return reinterpret_cast<zuno::ISceneCoordinator*>(&tags[i]);
    }
    std::size_t IndexOf(const zuno::ISceneCoordinator* object) const {
        return static_cast<std::size_t>(reinterpret_cast<const char*>(object) - tags);
    }

    std::vector<std::size_t> Order() const {
        std::vector<std::size_t> order;
        const SRenderPassNode* previous = nullptr;
        for (const SRenderPassNode* node = list.head; node != nullptr; node = node->next) {
            EXPECT_EQ(node->previous, previous);
            previous = node;
            order.push_back(IndexOf(node->object));
        }
        EXPECT_EQ(list.tail, previous);
        return order;
    }

    std::unique_ptr<std::uint8_t[]> buffer{new std::uint8_t[kHeap]};
    zuno::CMemoryAllocator heap;
    CRenderPassList list;
    char tags[64] = {};
};

TEST_F(RenderPassListTest, EqualPrioritiesKeepTheOrderTheyWereAddedIn) {
    ASSERT_TRUE(list.Init(4, &heap));
    ASSERT_TRUE(list.Add(Object(0), 48));
    ASSERT_TRUE(list.Add(Object(1), 16));
    ASSERT_TRUE(list.Add(Object(2), 48));
    EXPECT_EQ(Order(), (std::vector<std::size_t>{1, 0, 2}));
    EXPECT_EQ(list.used, 3);
}

TEST_F(RenderPassListTest, AFullListRefusesAndStaysAsItWas) {
    ASSERT_TRUE(list.Init(2, &heap));
    ASSERT_TRUE(list.Insert(Object(0), 5, 1, 0x1));
    ASSERT_TRUE(list.Add(Object(1), 3));
    // Priority 1 would have become the new head. With both nodes taken nothing may move, and the
    // tail must still be the inserted node with its mode and flags.
    EXPECT_FALSE(list.Add(Object(2), 1));
    EXPECT_EQ(Order(), (std::vector<std::size_t>{1, 0}));
    EXPECT_EQ(list.tail->targetMode, 1);
    EXPECT_EQ(list.tail->flags, 0x1u);
    list.Clear();
    EXPECT_EQ(list.used, 0);
    EXPECT_TRUE(list.Add(Object(2), 1)) << "cleared nodes are free again";
}

TEST_F(RenderPassListTest, InitFailsWithoutItsBlockAndReplacesAnEarlierPool) {
    CFailingAllocator failing(1 << 16);
    failing.FailRequest(1);
    EXPECT_FALSE(list.Init(4, &failing));
    EXPECT_FALSE(list.Add(Object(0), 1));
    ASSERT_TRUE(list.Init(4, &failing));
    ASSERT_TRUE(list.Init(3, &failing));
    EXPECT_EQ(list.capacity, 3);
    // The allocator is local and dies before TearDown, so the block goes back here. One Release
    // leaving 0 bytes shows that Init(3) had already returned the block of Init(4).
    list.Release();
    EXPECT_EQ(failing.BytesInUse(), 0);
}

TEST_F(RenderPassListTest, StaysStablySortedAgainstAReferenceList) {
    ASSERT_TRUE(list.Init(40, &heap));
    std::mt19937 random(46);
    std::vector<std::pair<std::int32_t, std::size_t>> reference;
    for (std::size_t i = 0; i < 40; ++i) {
        // Six priorities from 0 to 80 over 40 objects make ties certain, and the fixed seed
        // repeats the same run.
        const auto priority = static_cast<std::int32_t>(random() % 6) * 16;
        ASSERT_TRUE(list.Add(Object(i), priority));
        reference.emplace_back(priority, i);
        std::stable_sort(reference.begin(), reference.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<std::size_t> expected;
        for (const auto& entry : reference) expected.push_back(entry.second);
        ASSERT_EQ(Order(), expected) << "after adding " << i;
    }
}

TEST_F(RenderPassListTest, RemovingAnObjectTakesAllItsNodesAndFreesThemForReuse) {
    ASSERT_TRUE(list.Init(4, &heap));
    // The object at the head, in the middle and at the tail, twice over.
    ASSERT_TRUE(list.Add(Object(1), 0));
    ASSERT_TRUE(list.Add(Object(0), 16));
    ASSERT_TRUE(list.Add(Object(1), 32));
    ASSERT_TRUE(list.Add(Object(2), 48));
    list.Remove(Object(1));
    EXPECT_EQ(Order(), (std::vector<std::size_t>{0, 2}));
    EXPECT_EQ(list.used, 2);
    // Object 2 is the tail, so the tail must fall back to object 0's node; object 3 was never
    // added and changes nothing.
    list.Remove(Object(2));
    list.Remove(Object(3));
    EXPECT_EQ(Order(), (std::vector<std::size_t>{0}));
    // Three of the four nodes are free again: 8 lands before 16, 24 and 40 after it, and the next
    // Add is refused.
    ASSERT_TRUE(list.Add(Object(4), 8));
    ASSERT_TRUE(list.Add(Object(5), 24));
    ASSERT_TRUE(list.Add(Object(6), 40));
    EXPECT_FALSE(list.Add(Object(7), 0));
    EXPECT_EQ(Order(), (std::vector<std::size_t>{4, 0, 5, 6}));
}

}  // namespace
