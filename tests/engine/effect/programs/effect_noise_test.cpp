/*
 * Checks the cube root approximation and the table-driven value and vector noise against numbers
 * worked out from the tables themselves. The tables and the random sequence are static state that
 * outlives a test, so the fixture resets them before and after each one and fills the scalar table
 * up front. A test that samples vector noise has to build the vector table first. Lattice points
 * are compared exactly, while shifted coordinates that pick up rounding get a tolerance.
 */
#include "engine/effect/programs/effect_noise.h"

#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "engine/effect/effect_random.h"

namespace {

class EffectNoiseTest : public ::testing::Test {
protected:
    void SetUp() override {
        zuno::EffectRandom::Reset();
        zuno::EffectRandomTable::Reset();
        zuno::EffectRandomVectorTable::Reset();
        zuno::EffectRandomTable::FillOnce();
    }
    void TearDown() override {
        zuno::EffectRandom::Reset();
        zuno::EffectRandomTable::Reset();
        zuno::EffectRandomVectorTable::Reset();
    }
};

TEST_F(EffectNoiseTest, CubeRootFollowsItsPolynomial) {
    struct Case {
        float x;
        float root;
        float tolerance;
    };
    // The polynomial is good to about 4e-4 of the root.
    for (const Case& c : {Case{8.0f, 2.0f, 1e-3f}, Case{-1.0f, -1.0f, 1e-3f}, Case{0.0f, 0.0f, 0.0f},
                          Case{0.001f, 0.1f, 1e-4f}, Case{1e6f, 100.0f, 0.05f}}) {
        // At 1e6 the root is 100, so an error of 4e-4 of the root is 0.04 and fits within 0.05.
        // Zero has a tolerance of 0 and must come out exact.
        EXPECT_NEAR(zuno::EffectCubeRoot(c.x), c.root, c.tolerance) << c.x;
    }
}

TEST_F(EffectNoiseTest, ValueNoiseOfNoOctavesIsZeroAndRepeatsEvery16Units) {
    EXPECT_EQ(zuno::EffectValueNoise(0, 0.37f), 0.0f);
    EXPECT_EQ(zuno::EffectSignedValueNoise(0, 0.37f), 0.0f);
    // These inputs are short binary fractions, so adding 16 or subtracting 32 is exact and the
    // results can be compared with EXPECT_EQ. Subtracting 32 also covers negative coordinates.
    for (float x : {0.0f, 0.125f, 0.375f, 3.0f}) {
        EXPECT_EQ(zuno::EffectValueNoise(1, x), zuno::EffectValueNoise(1, x + 16.0f)) << x;
        EXPECT_EQ(zuno::EffectValueNoise(1, x), zuno::EffectValueNoise(1, x - 32.0f)) << x;
    }
    // On a lattice point the first octave is the table value the permutation picks.
    const float* table = zuno::EffectRandomTable::Values();
    EXPECT_EQ(zuno::EffectValueNoise(1, 0.0f), table[zuno::EffectPermutationTable[0]]);
    EXPECT_EQ(zuno::EffectSignedValueNoise(1, 0.0f), 2.0f * table[zuno::EffectPermutationTable[0]] - 1.0f);
    // Octaves add halved samples and stay bounded; endless octaves end.
    const float fractal = zuno::EffectValueNoise(0xFFFFFFFFu, 0.3f);
    EXPECT_TRUE(std::isfinite(fractal));
    EXPECT_LE(fractal, 2.0f);
    EXPECT_GE(fractal, 0.0f);
    EXPECT_TRUE(std::isfinite(zuno::EffectValueNoise(4, INFINITY)));
}

TEST_F(EffectNoiseTest, TheVectorTableIsBuiltOnceWithZeroMean) {
    zuno::EffectRandomVectorTable::Build();
    ASSERT_TRUE(zuno::EffectRandomVectorTable::IsBuilt());
    zuno::S_VECTOR4 copy[zuno::EffectRandomVectorTable::kSize];
    // The second Build is compared with this copy, because Values() points at the live table and
    // would show a rebuild on both sides.
    std::memcpy(copy, zuno::EffectRandomVectorTable::Values(), sizeof(copy));
    double sum[3] = {};
    for (const zuno::S_VECTOR4& v : copy) {
        sum[0] += v.x;
        sum[1] += v.y;
        sum[2] += v.z;
        EXPECT_LT(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), 1.3f);
    }
    for (double s : sum) EXPECT_NEAR(s, 0.0, 1e-4);
    zuno::EffectRandomVectorTable::Build();
    EXPECT_EQ(std::memcmp(copy, zuno::EffectRandomVectorTable::Values(), sizeof(copy)), 0);
}

TEST_F(EffectNoiseTest, VectorNoiseOnALatticePointIsOneTableEntry) {
    zuno::EffectRandomVectorTable::Build();
    const zuno::S_VECTOR4* vectors = zuno::EffectRandomVectorTable::Values();
    const zuno::S_VECTOR4 origin = {0, 0, 0, 0};
    zuno::S_VECTOR4 out = {0, 0, 0, 0};
    zuno::EffectVectorNoise(&out, &origin, 1);
    EXPECT_EQ(out.x, vectors[zuno::EffectPermutationTable[0]].x);
    // Halfway between two cells in one dimension: the mean of the two entries.
    const zuno::S_VECTOR4 half = {1.0f / 32.0f, 0, 0, 0};
    out = {0, 0, 0, 0};
    zuno::EffectVectorNoise(&out, &half, 1);
    const zuno::S_VECTOR4& a = vectors[zuno::EffectPermutationTable[0]];
    const zuno::S_VECTOR4& b = vectors[zuno::EffectPermutationTable[1]];
    EXPECT_FLOAT_EQ(out.y, 0.5f * a.y + 0.5f * b.y);

    zuno::S_VECTOR4 one = {0, 0, 0, 0};
    zuno::S_VECTOR4 wrapped = {0, 0, 0, 0};
    const zuno::S_VECTOR4 point = {0.3f, 0.7f, 0.1f, 0.0f};
    const zuno::S_VECTOR4 shifted = {16.3f, 0.7f, 0.1f, 0.0f};
    zuno::EffectVectorNoise1D(&one, 3, 0.3f, 7);
    zuno::EffectVectorNoise1D(&wrapped, 3, 16.3f, 7);
    // Floats near 16 are about 1.9e-6 apart, so 16.3f does not have quite the same fraction as
    // 0.3f and the match is approximate.
    EXPECT_NEAR(one.z, wrapped.z, 1e-5f);
    zuno::EffectNoiseGradientFractal(&one, &point, 2.0f, 3);
    zuno::EffectNoiseGradientFractal(&wrapped, &shifted, 2.0f, 3);
    EXPECT_NEAR(one.x, wrapped.x, 1e-5f);
    EXPECT_EQ(one.w, 0.0f);
}

}  // namespace
