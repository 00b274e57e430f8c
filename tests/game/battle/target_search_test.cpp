/*
 * Dirties a search's fields, resets it and checks that its head, distances, best index, limit and
 * counts are back at their starting values.
 */
#include "game/battle/target_search.h"

#include <gtest/gtest.h>

namespace {

TEST(TargetSearchTest, ResetForgetsEveryFindAndRestoresTheLimit) {
    CTargetSearch search;
    // The first and last bytes checked here catch a reset that clears head only partly.
    search.head[0] = 1;
    search.head[15] = 2;
    search.bestDistances[0] = 3.0f;
    search.bestDistances[8] = 4.0f;
    search.bestIndex = 5;
    search.limit = 6;
    search.examined = 7;
    search.found = 8;

    search.Reset();
    for (const std::uint8_t byte : search.head) EXPECT_EQ(byte, 0);
    for (const float distance : search.bestDistances) EXPECT_EQ(distance, 100000.0f);
    EXPECT_EQ(search.bestIndex, -1);
    EXPECT_EQ(search.limit, 128);
    EXPECT_EQ(search.examined, 0);
    EXPECT_EQ(search.found, 0);
}

}  // namespace
