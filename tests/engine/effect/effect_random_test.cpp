/*
 * Checks the effect random numbers against known sequences, together with the table filled from
 * them and the counted lock taken around each draw. Seed, table and lock are shared by the whole
 * process, so the fixture acquires the lock and resets the other two before each test, and
 * releases and resets them again afterwards.
 */
#include "engine/effect/effect_random.h"

#include <cmath>
#include <cstdint>
#include <thread>

#include <gtest/gtest.h>

#include "engine/effect/effect_lock.h"
#include "tests/support/engine_fixture.h"

namespace {

class EffectRandomTest : public CEngineFixture {
protected:
    void SetUp() override {
        CEngineFixture::SetUp();
        // This is the one reference that the lock test below finds before it acquires its own.
        ASSERT_TRUE(zuno::EffectLock::Acquire());
        zuno::EffectRandom::Reset();
        zuno::EffectRandomTable::Reset();
    }
    void TearDown() override {
        zuno::EffectLock::Release();
        zuno::EffectRandom::Reset();
        zuno::EffectRandomTable::Reset();
        // Comes last because the lock's memory belongs to the engine heap, so the lock has to be
        // released while that heap still exists.
        CEngineFixture::TearDown();
    }
};

TEST_F(EffectRandomTest, AFreshSequenceStartsFromSeedOne) {
    // The draws' upper halves of the seed-1 sequence.
    const std::uint32_t golden[] = {1, 7257, 50009, 11795, 59171};
    // A step is seed * 69069 + 1, and the draw is its upper 16 bits over 65535. Seed 1 gives
    // 69070, whose upper half is 1.
    for (std::uint32_t high : golden) EXPECT_EQ(zuno::EffectRandom::Unsigned(), high / 65535.0f);
    zuno::EffectRandom::Reset();
    EXPECT_EQ(zuno::EffectRandom::Below(1000), 1u);
    // The second draw has the upper half 7257, and 7257 modulo 1000 is 257.
    EXPECT_EQ(zuno::EffectRandom::Below(1000), 257u);
}

TEST_F(EffectRandomTest, BothEndsOfTheUnitRangeAreReachable) {
    // Seeds whose next step has an upper half of 0 and of 65535.
    zuno::EffectRandom::SetSeed(1511872763u);
    EXPECT_EQ(zuno::EffectRandom::Unsigned(), 0.0f);
    zuno::EffectRandom::SetSeed(3004717307u);
    // Dividing by 65535 and not 65536 makes exactly 1.0 possible, so code that scales a draw to an
    // index must allow for it.
    EXPECT_EQ(zuno::EffectRandom::Unsigned(), 1.0f);
    zuno::EffectRandom::SetSeed(3004717307u);
    EXPECT_EQ(zuno::EffectRandom::Signed(), 1.0f);
}

TEST_F(EffectRandomTest, TheTableHoldsTheSeedZeroSequenceAndTheSeedContinuesFromIt) {
    // Two draws move the seed away from its start, which shows that the fill sets its own seed.
    zuno::EffectRandom::Unsigned();
    zuno::EffectRandom::Unsigned();
    ASSERT_FALSE(zuno::EffectRandomTable::IsFilled());
    zuno::EffectRandomTable::FillOnce();
    ASSERT_TRUE(zuno::EffectRandomTable::IsFilled());
    std::int64_t sum = 0;
    for (int i = 0; i < zuno::EffectRandomTable::kSize; ++i) {
        // Scaling and rounding restore the whole 16-bit value, so the sum is exact.
        sum += std::lround(zuno::EffectRandomTable::Values()[i] * 65535.0f);
    }
    EXPECT_EQ(sum, 8310389);
    EXPECT_EQ(zuno::EffectRandomTable::Values()[0], 0.0f);  // seed 0 steps to 1
    // The 257th value of the seed-0 sequence.
    EXPECT_EQ(zuno::EffectRandom::Unsigned(), 38216 / 65535.0f);

    // Filled once per process: a second call neither refills nor moves the seed.
    const std::uint32_t seed = zuno::EffectRandom::Seed();
    zuno::EffectRandomTable::FillOnce();
    EXPECT_EQ(zuno::EffectRandom::Seed(), seed);
}

TEST_F(EffectRandomTest, DrawsFromTwoThreadsAreEachOneWholeStep) {
    constexpr int kDraws = 20000;
    auto draw = [] {
        for (int i = 0; i < kDraws; ++i) zuno::EffectRandom::Unsigned();
    };
    std::thread first(draw);
    std::thread second(draw);
    first.join();
    second.join();
    std::uint32_t expected = zuno::EffectRandom::kStartSeed;
    // Replays 40000 steps in one thread, wrapping at 32 bits. The order of the threads does not
    // matter, but one lost step would change the final seed.
    for (int i = 0; i < 2 * kDraws; ++i) expected = expected * 69069u + 1u;
    EXPECT_EQ(zuno::EffectRandom::Seed(), expected);
}

TEST_F(EffectRandomTest, TheLockIsRecursiveAndCountedAcrossSystems) {
    EXPECT_EQ(zuno::EffectLock::ReferenceCount(), 1);
    ASSERT_TRUE(zuno::EffectLock::Acquire());
    EXPECT_EQ(zuno::EffectLock::ReferenceCount(), 2);
    {
        // A fill inside a held lock retakes it for each draw.
        zuno::CEffectLockScope held;
        zuno::EffectRandomTable::Fill();
    }
    EXPECT_EQ(zuno::EffectLock::Release(), 1);
    EXPECT_NE(zuno::EffectLock::Get(), nullptr);
}

using EffectLockTest = CEngineFixture;

TEST_F(EffectLockTest, TheLastReleaseDestroysTheLock) {
    // Other objects may use tag 2 as well, so the test compares with this value and not with zero.
    const std::int32_t before = Heap()->BytesInUseByTag(2);
    ASSERT_TRUE(zuno::EffectLock::Acquire());
    EXPECT_GT(Heap()->BytesInUseByTag(2), before);
    EXPECT_EQ(zuno::EffectLock::Release(), 0);
    EXPECT_EQ(zuno::EffectLock::Get(), nullptr);
    EXPECT_EQ(Heap()->BytesInUseByTag(2), before);
    // A release without a lock stays at 0 and does not go negative.
    EXPECT_EQ(zuno::EffectLock::Release(), 0);
}

}  // namespace
