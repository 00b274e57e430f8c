/*
 * Checks the compare functions, the tuning lookup and the vector addition on fixed inputs without
 * a fixture; the tuning case counts on no game database being set.
 */
#include "game/event/battle_predicates.h"

#include <cstdint>

#include <gtest/gtest.h>

#include "game/data/game_database.h"

namespace {

// The expected answers make operators 0 to 4 act as <, <=, ==, >= and >. Operator 5 answers 0 in
// every row, equal or not, so it must not be taken for "not equal".
TEST(BattlePredicatesTest, ComparisonsReadTheirWidthAndSign) {
    using Compare = int (*)(std::uint32_t, std::uint32_t, std::uint32_t);
    struct SCase {
        const char* name;
        Compare compare;
        std::uint32_t value;
        std::uint32_t reference;
        // Answers for operators 0 to 5.
        int answers[6];
    };
    const SCase cases[] = {
        {"u32 0xFF vs 1", CompareU32, 0xFF, 0x01, {0, 0, 0, 1, 1, 0}},
        {"s8 0xFF is -1", CompareS8, 0xFF, 0x01, {1, 1, 0, 0, 0, 0}},
        {"s8 reads the low byte only", CompareS8, 0x1234, 0x0534, {0, 1, 1, 1, 0, 0}},
        {"s32 negative", CompareS32, 0xFFFFFFFF, 0, {1, 1, 0, 0, 0, 0}},
        {"u32 large", CompareU32, 0xFFFFFFFF, 0, {0, 0, 0, 1, 1, 0}},
        {"u16 the low halves", CompareU16, 0x10002, 0x20002, {0, 1, 1, 1, 0, 0}},
        {"u16 unsigned", CompareU16, 0xFFFF, 1, {0, 0, 0, 1, 1, 0}},
    };
    for (const SCase& c : cases) {
        for (std::uint32_t op = 0; op < 6; ++op)
            EXPECT_EQ(c.compare(c.value, c.reference, op), c.answers[op]) << c.name << " op " << op;
    }
}

TEST(BattlePredicatesTest, TheTuningValueNeedsItsTable) {
    ASSERT_EQ(GetGameDatabase(), nullptr);
    EXPECT_EQ(GetDatabaseTuningValue(), 0.0f);
}

// The output array is also the first input, so an element must not be overwritten before it has
// been read: a[1] becomes 2 + -2 = 0.
TEST(BattlePredicatesTest, VectorsAddInPlace) {
    float a[4] = {1, 2, 3, 4};
    const float b[4] = {0.5f, -2, 10, 0};
    VectorAdd4(a, b, a);
    EXPECT_EQ(a[0], 1.5f);
    EXPECT_EQ(a[1], 0.0f);
    EXPECT_EQ(a[2], 13.0f);
    EXPECT_EQ(a[3], 4.0f);
}

}  // namespace
