/*
 * Exercises a fixed-capacity node pool, and the holders and per-player lists around it, on a heap
 * that counts its bytes and can refuse a chosen request. Init takes one block, Acquire hands out
 * nodes from a free stack and appends them to the active list, Release puts one back, and
 * ReleaseAll returns the block, which several tests confirm by a byte count of zero. Holders add a
 * slot owned by the caller that remembers what was created, even when creation failed halfway.
 */
#include "game/unit/node_pool.h"

#include <cstdint>
#include <list>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "app/memory_pools.h"
#include "game/seams/seam_log.h"
#include "game/unit/afterimage.h"
#include "game/unit/attack_instance.h"
#include "tests/support/failing_allocator.h"

namespace {

// The default of 7 tells an initialised node from one that is merely zeroed memory.
struct STestNode {
    std::int32_t value = 7;
    STestNode* next = nullptr;
    STestNode* previous = nullptr;
};

class NodePoolTest : public ::testing::Test {
protected:
    void TearDown() override { TakeSeamCalls(); }

    // Follows next only; the previous links are checked through the neighbour that Release hands
    // back.
    std::vector<STestNode*> ActiveList(const CNodePool<STestNode>& pool) const {
        std::vector<STestNode*> nodes;
        for (STestNode* node = pool.activeHead; node != nullptr; node = node->next) nodes.push_back(node);
        return nodes;
    }

    // As a fixture member it outlives the pools local to a test body, and gtest builds a new
    // fixture for each test, so byte counts start afresh.
    CFailingAllocator heap{1 << 20};
};

TEST_F(NodePoolTest, HandsOutEveryNodeInAddressOrderThenNull) {
    CNodePool<STestNode> pool;
    ASSERT_EQ(pool.Init(5, &heap), 1);
    for (std::int32_t i = 0; i < 5; ++i) {
        STestNode* node = pool.Acquire();
        EXPECT_EQ(node, pool.block + i);
        EXPECT_EQ(node->value, 7) << "the node's initialiser ran";
    }
    EXPECT_EQ(pool.Acquire(), nullptr);
    EXPECT_EQ(pool.activeCount, 5);
    EXPECT_EQ(pool.activeHead, pool.block);
    EXPECT_EQ(pool.activeTail, pool.block + 4);
    pool.ReleaseAll();
}

// Random takes and releases, each checked against a reference list and a reference free stack.
TEST_F(NodePoolTest, FollowsAReferenceModelThroughRandomTakesAndReleases) {
    constexpr std::int32_t kCapacity = 12;
    CNodePool<STestNode> pool;
    ASSERT_EQ(pool.Init(kCapacity, &heap), 1);
    std::list<STestNode*> active;
    std::vector<STestNode*> freeStack;
    // Pushed from the highest address down, so the back of the vector is the block's first node,
    // which the pool hands out first.
    for (std::int32_t i = kCapacity - 1; i >= 0; --i) freeStack.push_back(pool.block + i);

    std::mt19937 random(38);
    for (int step = 0; step < 4000; ++step) {
        // With nothing in use a take is forced, which also keeps the modulo below from dividing by
        // zero. Takes go on when all 12 nodes are out; null is then expected and neither model
        // changes.
        if (active.empty() || random() % 2 == 0) {
            STestNode* expected = freeStack.empty() ? nullptr : freeStack.back();
            STestNode* node = pool.Acquire();
            ASSERT_EQ(node, expected) << "step " << step;
            if (node != nullptr) {
                freeStack.pop_back();
                active.push_back(node);
            }
        } else {
            auto chosen = active.begin();
            std::advance(chosen, static_cast<long>(random() % active.size()));
            // Read before the erase, which invalidates the iterator. Release takes the pointer by
            // reference and moves it to the node before, or to null at the head, so the node also
            // has to go on the reference stack before that call.
            STestNode* expectedNeighbour = chosen == active.begin() ? nullptr : *std::prev(chosen);
            STestNode* node = *chosen;
            active.erase(chosen);
            freeStack.push_back(node);
            pool.Release(node);
            ASSERT_EQ(node, expectedNeighbour) << "step " << step;
        }
        ASSERT_EQ(ActiveList(pool), std::vector<STestNode*>(active.begin(), active.end())) << "step " << step;
        ASSERT_EQ(pool.activeTail, active.empty() ? nullptr : active.back());
        ASSERT_EQ(pool.activeCount, static_cast<std::int32_t>(active.size()));
    }
    pool.ReleaseAll();
    EXPECT_EQ(heap.BytesInUse(), 0);
}

TEST_F(NodePoolTest, ReleasingTheOnlyNodeEmptiesTheListAndItComesBackFirst) {
    CNodePool<STestNode> pool;
    ASSERT_EQ(pool.Init(3, &heap), 1);
    STestNode* node = pool.Acquire();
    // Release sets the caller's pointer to null here, so a copy is needed to recognise the node
    // when it comes back.
    STestNode* taken = node;
    pool.Release(node);
    EXPECT_EQ(node, nullptr);
    EXPECT_EQ(pool.activeHead, nullptr);
    EXPECT_EQ(pool.activeTail, nullptr);
    EXPECT_EQ(pool.activeCount, 0);
    EXPECT_EQ(pool.Acquire(), taken);
    pool.ReleaseAll();
}

TEST_F(NodePoolTest, BlockIsZeroedAlignedAndTaggedAndInitFreesTheOldOne) {
    CNodePool<CAfterimage> pool;
    ASSERT_EQ(pool.Init(4, &heap), 1);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(pool.block) % 16, 0u);
    EXPECT_EQ(heap.GetAllocationInfo(pool.block)->tag, kGameAllocInfo.tag);
    EXPECT_EQ(heap.BytesInUseByTag(kGameAllocInfo.tag), heap.BytesInUse());
    for (std::int32_t i = 0; i < 4; ++i) {
        // Nothing has been acquired yet, so Init itself must have run the initialiser on these
        // nodes: zeroed memory alone would not give -1.
        EXPECT_EQ(pool.block[i].timer, -1.0f);
        EXPECT_EQ(pool.block[i].clones[0], nullptr);
        EXPECT_EQ(pool.block[i].samples[0].actionId, 0);
    }
    pool.Acquire();
    // Measured with a node still in use, which a second Init does not need back first. Going from
    // 4 nodes to 2 must lower the count by exactly two nodes; a block left behind would raise it.
    const std::int32_t oneBlock = heap.BytesInUse();

    ASSERT_EQ(pool.Init(2, &heap), 1);
    EXPECT_EQ(heap.BytesInUse(), oneBlock - 2 * static_cast<std::int32_t>(sizeof(CAfterimage)));
    EXPECT_EQ(pool.activeCount, 0) << "the nodes of the old block are forgotten";
    EXPECT_EQ(pool.activeHead, nullptr);
    EXPECT_EQ(pool.capacity, 2);
    EXPECT_EQ(pool.Acquire(), pool.block);
    pool.ReleaseAll();
    EXPECT_EQ(heap.BytesInUse(), 0);
}

TEST_F(NodePoolTest, ARefusedBlockLeavesThePoolEmpty) {
    CNodePool<STestNode> pool;
    ASSERT_EQ(pool.Init(3, &heap), 1);
    // Makes the next request fail. The old block is gone even so, as the zero byte count shows, so
    // a failed Init does not leave the former nodes usable.
    heap.FailRequest(1);
    EXPECT_EQ(pool.Init(3, &heap), 0);
    EXPECT_EQ(pool.block, nullptr);
    EXPECT_EQ(pool.capacity, 0);
    EXPECT_EQ(pool.Acquire(), nullptr);
    EXPECT_EQ(heap.BytesInUse(), 0);
}

TEST_F(NodePoolTest, AttackPoolTearDownReturnsOnlyLiveInstances) {
    CNodePool<CAttackInstance> pool;
    ASSERT_EQ(pool.Init(3, &heap), 1);
    CAttackInstance* live = pool.Acquire();
    CAttackInstance* ended = pool.Acquire();
    // Set by hand so that ReleaseAll meets one node with kFlagLive and one without; 0x40 is common
    // to both.
    live->flags = CAttackInstance::kFlagLive | 0x40;
    ended->flags = 0x40;
    pool.ReleaseAll();
    EXPECT_EQ(pool.block, nullptr);
    EXPECT_EQ(pool.activeCount, 0);
    EXPECT_EQ(heap.BytesInUse(), 0);
}

TEST_F(NodePoolTest, HolderCreationFollowsTheSlotProtocol) {
    void* slot = nullptr;
    CPoolHolder<STestNode>* holder = CreatePoolHolder<STestNode>(slot, &heap, 4);
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(slot, holder);
    EXPECT_EQ(holder->allocator, &heap);
    EXPECT_EQ(holder->nodeAllocator, &heap);
    EXPECT_EQ(holder->pool.capacity, 4);
    EXPECT_EQ(CreatePoolHolder<STestNode>(slot, &heap, 9), holder) << "a set slot is handed back";
    ReleasePoolHolder<STestNode>(slot);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(heap.BytesInUse(), 0);

    // The first request is for the holder itself, so refusing it leaves the slot null and nothing
    // to release.
    heap.FailRequest(1);
    EXPECT_EQ(CreatePoolHolder<STestNode>(slot, &heap, 4), nullptr);
    EXPECT_EQ(slot, nullptr) << "no holder, no slot";

    // The second request is for the node block. The call returns null although the slot is now
    // set, so a caller has to release through the slot and not judge by the return value, or the
    // holder's bytes stay in use.
    heap.FailRequest(2);
    EXPECT_EQ(CreatePoolHolder<STestNode>(slot, &heap, 4), nullptr);
    ASSERT_NE(slot, nullptr) << "the holder stays for the tear-down";
    EXPECT_EQ(static_cast<CPoolHolder<STestNode>*>(slot)->pool.block, nullptr);
    ReleasePoolHolder<STestNode>(slot);
    EXPECT_EQ(heap.BytesInUse(), 0);
}

// Each list has its own block, so both players get the first node of their own. Other numbers,
// negative ones included, yield null and must not use up a node in either list.
TEST_F(NodePoolTest, HitRecordListsServeOnlyPlayersZeroAndOne) {
    void* slot = nullptr;
    CHitRecordLists* lists = CHitRecordLists::Create(slot, &heap, 16);
    ASSERT_NE(lists, nullptr);
    for (std::int32_t player : {-1, 2, 3}) EXPECT_EQ(lists->Acquire(player), nullptr) << player;
    EXPECT_EQ(lists->lists[0].activeCount, 0);
    EXPECT_EQ(lists->lists[1].activeCount, 0);
    EXPECT_EQ(lists->Acquire(1), lists->lists[1].block);
    EXPECT_EQ(lists->Acquire(0), lists->lists[0].block);
    EXPECT_EQ(lists->lists[0].capacity, 16);
    CHitRecordLists::Release(slot);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(heap.BytesInUse(), 0);
}

}  // namespace
