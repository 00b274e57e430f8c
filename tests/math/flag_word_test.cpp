/*
 * Checks that IsWord180Negative returns the top bit of one word in an array as 0 or 1.
 */
#include "math/flag_word.h"

#include <gtest/gtest.h>

namespace {

TEST(FlagWordTest, TestsBit31OfWord180Only) {
    struct SCase {
        std::uint32_t word179;
        std::uint32_t word180;
        std::uint32_t word181;
        std::int32_t expected;
    };
    // The last row sets bit 31 in both neighbours, so an index off by one would return 1.
    constexpr SCase kCases[] = {
        {0, 0x80000000, 0, 1},
        {0, 0xFFFFFFFF, 0, 1},
        {0, 0x7FFFFFFF, 0, 0},
        {0x80000000, 0, 0x80000000, 0},
    };
    for (const SCase& c : kCases) {
        std::uint32_t words[181 + 1] = {};
        words[179] = c.word179;
        words[180] = c.word180;
        words[181] = c.word181;
        EXPECT_EQ(IsWord180Negative(words, 7, -1), c.expected) << std::hex << c.word180;
    }
}

}  // namespace
