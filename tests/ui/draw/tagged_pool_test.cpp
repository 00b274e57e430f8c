/*
 * Checks that the tagged pool gives out nodes whose first word is the tag, keeps them taken until
 * release, and refuses both acquiring and releasing while held.
 */
#include "ui/draw/tagged_pool.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace {

TEST(TaggedPool, APayloadIsTheFirstWordOfAnAcquiredNode) {
    CTaggedPool pool;
    void* payload = pool.AcquirePayload(3);
    ASSERT_EQ(payload, &pool.nodes[0]);
    EXPECT_EQ(pool.nodes[0], 3u);
    EXPECT_TRUE(pool.taken[0]);
    pool.Release(payload);
    EXPECT_FALSE(pool.taken[0]);
}

TEST(TaggedPool, AHeldPoolHandsOutNoPayloadAndTakesNoneBack) {
    CTaggedPool pool;
    void* payload = pool.AcquirePayload(1);
    ASSERT_NE(payload, nullptr);
    pool.held = true;
    EXPECT_EQ(pool.AcquirePayload(1), nullptr);
    // A release during the hold leaves the node taken, so the same payload is released again once
    // the hold is lifted.
    pool.Release(payload);
    EXPECT_TRUE(pool.taken[0]);
    EXPECT_FALSE(pool.taken[1]);

    pool.held = false;
    pool.Release(payload);
    EXPECT_FALSE(pool.taken[0]);
}

TEST(TaggedPool, AFullPoolGivesNoPayload) {
    CTaggedPool pool;
    for (int i = 0; i < CTaggedPool::kNodeCount; ++i) ASSERT_NE(pool.AcquirePayload(0), nullptr);
    EXPECT_EQ(pool.AcquirePayload(0), nullptr);
}

}  // namespace
