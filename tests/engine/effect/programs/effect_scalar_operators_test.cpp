/*
 * Builds one small program for each scalar operator case, evaluates it against the fixture's
 * record and compares the result with a value worked out by hand or by a reference function. The
 * helpers at the top write the operand layouts that several rows share, and the table rows call
 * them or write words directly. Each program goes through the fixture's run, which verifies it
 * first and checks that evaluation leaves the cursor just after the root, so a branch that is not
 * taken must still be skipped correctly. Operators that use the random sequence or the noise table
 * have their own fixture, which resets that shared state afterwards.
 */
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "engine/effect/effect_random.h"
#include "engine/effect/programs/effect_noise.h"
#include "math/trigonometry.h"
#include "tests/engine/effect/programs/effect_program_fixture.h"

namespace {

using namespace effect_test;
namespace sc = ep::scalar;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct SScalarCase {
    const char* name;
    W (*build)();
    float expected;
    float tolerance;  // 0: the same bits (any NaN for a NaN)
};

W Unary(std::uint32_t code, float s) {
    W w;
    w.Scalar(code);
    Constant(w, s);
    return w;
}

// Operands are written in evaluation order, s1 first, which matters for the uneven operators:
// subtracting with 2 and 5 gives -3.
W Binary(std::uint32_t code, float s1, float s2) {
    W w;
    w.Scalar(code);
    Constant(w, s1);
    Constant(w, s2);
    return w;
}

// The second value is a raw float word after the operand, not a nested constant program, so it
// takes one word where Binary writes two.
W WithConstant(std::uint32_t code, float s, float c) {
    W w = Unary(code, s);
    w.Float(c);
    return w;
}

// A threshold select on x over cases (1 -> 10, 2 -> 20) with default 30.
W ThresholdSelect(float x) {
    W w;
    w.Scalar(sc::kSelect);
    // A case is taken when x is below its threshold: 0.5 gives 10, while 1 is not below 1 and
    // falls to the second case, giving 20. A NaN is below nothing and reaches the default. The
    // block's length spans the remaining cases and the default, so the cursor can jump to the end
    // from whichever case is taken.
    Constant(w, x).Count(2).Length("block");
    w.Float(1.0f).Length("a");
    Constant(w, 10.0f).End("a");
    w.Float(2.0f).Length("b");
    Constant(w, 20.0f).End("b");
    Constant(w, 30.0f).End("block");
    return w;
}

// Here the thresholds are programs themselves, read from the record as 2 and 4. With x = 3 the
// first comparison fails and the second holds, giving 20.
W ComputedSelect(float x) {
    W w;
    w.Scalar(sc::kComputedSelect);
    Constant(w, x).Count(2).Length("block");
    w.Scalar(sc::kField).Field(kF0).Length("a");  // threshold 2
    Constant(w, 10.0f).End("a");
    w.Scalar(sc::kField).Field(kF2).Length("b");  // threshold 4
    Constant(w, 20.0f).End("b");
    Constant(w, 30.0f).End("block");
    return w;
}

// The keys are (0, 10), (1, 20) and (3, 40). At x = 2, halfway between the last two, the value is
// 30; outside the keys the nearest end value holds.
W LinearCurve(float x) {
    W w;
    w.Scalar(sc::kLinearCurve);
    Constant(w, x).Count(3).Floats({0, 10, 1, 20, 3, 40});
    return w;
}

// After the start come segments of an end and four coefficients, lowest power first, then the
// value beyond the last end. The variable t counts from the segment's own start, so x = 3 has t =
// 1 and gives 5 + 2 = 7. An x before the start is held at t = 0, giving 1, and x = 4 already
// counts as beyond.
W CubicCurve(float x) {
    W w;
    w.Scalar(sc::kCubicCurve);
    // From 0: 1 + t up to 2, then 5 + 2 t^3 up to 4; 9 beyond.
    Constant(w, x).Count(2).Float(0).Floats({2, 1, 1, 0, 0}).Floats({4, 5, 0, 0, 2}).Float(9);
    return w;
}

// A negative s gives 0 and skips the second operand by its length. Zero and NaN are not negative,
// so both evaluate it and give 7.
W UnlessNegative(float s) {
    W w;
    w.Scalar(sc::kUnlessNegative);
    Constant(w, s).Length("e");
    Constant(w, 7.0f).End("e");
    return w;
}

// A computed modulus counts by its magnitude: -1 wrapped by -3 gives 2. A zero or NaN modulus
// gives 0.
W Wrap(float s1, float s2) {
    return Binary(sc::kWrap, s1, s2);
}
W WrapConstant(float s, float c) {
    return WithConstant(sc::kWrapConstant, s, c);
}

// The operand 0.5 times the factor 2 gives the base angle of 1 that the reference starts from; 3
// and 1 weigh the sine and the cosine.
W Harmonic(std::uint32_t octaves) {
    W w;
    w.Scalar(sc::kHarmonic);
    Constant(w, 0.5f).Float(2.0f).Count(octaves).Float(3.0f).Float(1.0f);
    return w;
}

// Sums octaves that double the angle and halve the amplitude. The first term is added before the
// loop, so a count of 0 or 1 gives the same sum. Results are compared bit for bit, so reordering
// the arithmetic here could break the cases through rounding alone.
float HarmonicReference(std::uint32_t octaves) {
    float s = 0.0f;
    float c = 0.0f;
    SinCos(1.0f, &s, &c);
    float sum = 3.0f * s + c;
    float amplitude = 1.0f;
    for (std::uint32_t i = 1; i < octaves; ++i) {
        // The new sine needs both old values, so it is computed before c is overwritten.
        const float doubled = 2.0f * s * c;
        c = 2.0f * c * c - 1.0f;
        s = doubled;
        // The amplitude underflows to zero well before 200 octaves, which is why 200 can stand for
        // an endless count.
        amplitude *= 0.5f;
        sum += amplitude * (3.0f * s + c);
    }
    return sum;
}

// Several rows fix edge behaviour that differs between similar operators. Dividing 3 by zero gives
// the finite 3 * 2^126, whereas a field ratio over zero gives infinity. Against a constant, the
// max of a NaN stays NaN but the min gives the constant. Sine and cosine are expected to match
// FastSin and FastCos, not the standard library, while the tangent matches std::tan taken in
// double.
const SScalarCase kCases[] = {
    {"constant",
     [] {
         W w;
         return Constant(w, 1.5f);
     },
     1.5f, 0},
    {"field",
     [] {
         W w;
         return w.Scalar(sc::kField).Field(kF1);
     },
     3.0f, 0},
    {"negate", [] { return Unary(sc::kNegate, 2.0f); }, -2.0f, 0},
    {"wrap a negative value", [] { return Wrap(-1.0f, -3.0f); }, 2.0f, 0},
    {"wrap by a zero modulus", [] { return Wrap(5.0f, 0.0f); }, 0.0f, 0},
    {"wrap by a NaN modulus", [] { return Wrap(5.0f, kNaN); }, 0.0f, 0},
    {"wrap a value far out", [] { return Wrap(1e30f, 3.0f); }, std::fmod(1e30f, 3.0f), 0},
    {"wrap by a constant", [] { return WrapConstant(7.5f, 2.0f); }, 1.5f, 0},
    {"wrap by a negative constant", [] { return WrapConstant(7.5f, -2.0f); }, 0.0f, 0},
    {"wrap by an infinite constant", [] { return WrapConstant(7.5f, INFINITY); }, 0.0f, 0},
    {"add", [] { return Binary(sc::kAdd, 2.0f, 5.0f); }, 7.0f, 0},
    {"add a constant", [] { return WithConstant(sc::kAddConstant, 2.0f, 0.25f); }, 2.25f, 0},
    {"subtract", [] { return Binary(sc::kSubtract, 2.0f, 5.0f); }, -3.0f, 0},
    {"multiply", [] { return Binary(sc::kMultiply, 2.0f, 5.0f); }, 10.0f, 0},
    {"multiply by a constant", [] { return WithConstant(sc::kMultiplyConstant, 2.0f, -4.0f); }, -8.0f, 0},
    {"divide", [] { return Binary(sc::kDivide, 3.0f, 4.0f); }, 0.75f, 0},
    {"divide by zero", [] { return Binary(sc::kDivide, 3.0f, 0.0f); }, 3.0f * 0x1p126f, 0},
    {"sum of three",
     [] {
         W w;
         w.Scalar(sc::kSum).Count(3);
         Constant(w, 1);
         Constant(w, 2);
         return Constant(w, 4);
     },
     7.0f, 0},
    {"sum of none is its first",
     [] {
         W w;
         // A count of 0 still evaluates one operand, and the cursor check would fail if that
         // operand were left unread.
         w.Scalar(sc::kSum).Count(0);
         return Constant(w, 5);
     },
     5.0f, 0},
    {"product",
     [] {
         W w;
         w.Scalar(sc::kProduct).Count(2);
         Constant(w, 3);
         return Constant(w, 4);
     },
     12.0f, 0},
    {"square", [] { return Unary(sc::kSquare, -3.0f); }, 9.0f, 0},
    {"cube", [] { return Unary(sc::kCube, -2.0f); }, -8.0f, 0},
    {"polynomial",
     [] {
         W w;
         w.Scalar(sc::kPolynomial).Count(3);
         Constant(w, 2);
         // Coefficients run from the constant term up: 1 + 2 * 2 + 3 * 4 = 17.
         return w.Floats({1, 2, 3});
     },
     17.0f, 0},
    {"polynomial of none is c0",
     [] {
         W w;
         w.Scalar(sc::kPolynomial).Count(0);
         Constant(w, 2);
         return w.Float(6);
     },
     6.0f, 0},
    {"square root", [] { return Unary(sc::kSquareRoot, 16.0f); }, 4.0f, 0},
    {"sine", [] { return Unary(sc::kSine, 0.5f); }, FastSin(0.5f), 0},
    {"cosine", [] { return Unary(sc::kCosine, 0.5f); }, FastCos(0.5f), 0},
    {"tangent", [] { return Unary(sc::kTangent, 0.5f); }, static_cast<float>(std::tan(0.5)), 0},
    {"exponential", [] { return Unary(sc::kExponential, 1.0f); }, std::exp(1.0f), 0},
    {"logarithm", [] { return Unary(sc::kLogarithm, 1.0f); }, 0.0f, 0},
    {"unless negative: negative", [] { return UnlessNegative(-1.0f); }, 0.0f, 0},
    {"unless negative: zero", [] { return UnlessNegative(0.0f); }, 7.0f, 0},
    {"unless negative: NaN", [] { return UnlessNegative(kNaN); }, 7.0f, 0},
    {"select: first case", [] { return ThresholdSelect(0.5f); }, 10.0f, 0},
    {"select: on a threshold", [] { return ThresholdSelect(1.0f); }, 20.0f, 0},
    {"select: past every case", [] { return ThresholdSelect(5.0f); }, 30.0f, 0},
    {"select: NaN", [] { return ThresholdSelect(kNaN); }, 30.0f, 0},
    {"computed select: second case", [] { return ComputedSelect(3.0f); }, 20.0f, 0},
    {"computed select: NaN", [] { return ComputedSelect(kNaN); }, 30.0f, 0},
    {"linear curve: before the keys", [] { return LinearCurve(-1.0f); }, 10.0f, 0},
    {"linear curve: on a key", [] { return LinearCurve(1.0f); }, 20.0f, 0},
    {"linear curve: between keys", [] { return LinearCurve(2.0f); }, 30.0f, 0},
    {"linear curve: past the keys", [] { return LinearCurve(5.0f); }, 40.0f, 0},
    {"cubic curve: before the start", [] { return CubicCurve(-1.0f); }, 1.0f, 0},
    {"cubic curve: first segment", [] { return CubicCurve(1.0f); }, 2.0f, 0},
    {"cubic curve: second segment", [] { return CubicCurve(3.0f); }, 7.0f, 0},
    {"cubic curve: past the end", [] { return CubicCurve(4.0f); }, 9.0f, 0},
    {"field ratio of 3",
     [] {
         W w;
         return w.Scalar(sc::kFieldRatio3).Field(kF0).Field(kF1).Field(kF2);
     },
     1.5f, 0},
    {"field ratio of 5",
     [] {
         W w;
         return w.Scalar(sc::kFieldRatio5).Field(kF0).Field(kF1).Field(kF2).Field(kF3).Field(kF4);
     },
     6.0f, 0},
    {"field ratio of 7",
     [] {
         W w;
         w.Scalar(sc::kFieldRatio7);
         // The fields hold 2, 3, 4, 8, 0.5, 1 and 3. The first four multiply to 192 and the last
         // three to 1.5, and 192 / 1.5 = 128.
         for (std::uint32_t o : {0, 4, 8, 16, 12, 20, 4}) w.Field(o);
         return w;
     },
     128.0f, 0},
    {"field ratio by zero",
     [] {
         W w;
         // Byte 148 is the last word of the record's inline handler, which is zero and so reads as
         // 0.0f.
         return w.Scalar(sc::kFieldRatio3).Field(kF0).Field(kF1).Field(148);
     },
     INFINITY, 0},
    {"max", [] { return Binary(sc::kMax, 1.0f, 2.0f); }, 2.0f, 0},
    {"max of a tie is s1", [] { return Binary(sc::kMax, -0.0f, 0.0f); }, -0.0f, 0},
    {"max with a constant", [] { return WithConstant(sc::kMaxConstant, 1.0f, 2.0f); }, 2.0f, 0},
    {"max of NaN with a constant is NaN", [] { return WithConstant(sc::kMaxConstant, kNaN, 2.0f); }, kNaN, 0},
    {"min", [] { return Binary(sc::kMin, 1.0f, 2.0f); }, 1.0f, 0},
    {"min of a tie is s2", [] { return Binary(sc::kMin, -0.0f, 0.0f); }, 0.0f, 0},
    {"min with a constant", [] { return WithConstant(sc::kMinConstant, 1.0f, 2.0f); }, 1.0f, 0},
    {"min of NaN with a constant is c", [] { return WithConstant(sc::kMinConstant, kNaN, 2.0f); }, 2.0f, 0},
    {"length",
     [] {
         W w;
         return w.Scalar(sc::kLength).Vector(ep::vector::kField).Field(kVectorA);
     },
     5.0f, 0},
    {"squared length",
     [] {
         W w;
         return w.Scalar(sc::kSquaredLength).Vector(ep::vector::kField).Field(kVectorA);
     },
     25.0f, 0},
    {"dot",
     [] {
         W w;
         // The sum is 3 * 1 + 0 * 2 + 4 * 3 = 15. The w components, 7 and 1, are left out; with
         // them it would be 22.
         return w.Scalar(sc::kDot)
             .Vector(ep::vector::kField)
             .Field(kVectorA)
             .Vector(ep::vector::kField)
             .Field(kVectorB);
     },
     15.0f, 0},
    {"distance",
     [] {
         W w;
         w.Scalar(sc::kDistance).Vector(ep::vector::kField).Field(kVectorA);
         return Compose(w, 0, 0, 0, 0);
     },
     5.0f, 0},
    {"squared distance",
     [] {
         W w;
         w.Scalar(sc::kSquaredDistance).Vector(ep::vector::kField).Field(kVectorA);
         // The points differ by 1 in y, and the w values of 7 and 0 do not count.
         return Compose(w, 3, 1, 4, 0);
     },
     1.0f, 0},
    {"sequence",
     [] {
         W w;
         // The statement runs first and stores the vector (1, 2, 3) in register 2; the scalar then
         // reads that register and gives 1 + 4 + 9 = 14. Both register indices have to agree.
         w.Scalar(sc::kSequence)
             .Statement(ep::statement::kStoreVector0 + 2)
             .Vector(ep::vector::kCopy)
             .Vector(ep::vector::kField)
             .Field(kVectorB);
         return w.Scalar(sc::kSquaredLength).Vector(ep::vector::kRegister0 + 2);
     },
     14.0f, 0},
    {"relative rebind",
     [] {
         W w;
         return w.Scalar(sc::kRelativeRebind).Field(kRelative).Scalar(sc::kField).Field(kF1);
     },
     3.0f, 0},
    {"pointer rebind",
     [] {
         W w;
         // Handle 0 selects the fixture's other record, so byte 4 reads 200 there instead of 3.
         return w.Scalar(sc::kPointerRebind).Field(kHandle).Scalar(sc::kField).Field(4);
     },
     200.0f, 0},
    {"harmonic of one octave", [] { return Harmonic(1); }, HarmonicReference(1), 0},
    {"harmonic of three octaves", [] { return Harmonic(3); }, HarmonicReference(3), 0},
    {"harmonic of no octaves", [] { return Harmonic(0); }, HarmonicReference(1), 0},
    {"harmonic of endless octaves ends", [] { return Harmonic(0xFFFFFFFFu); }, HarmonicReference(200), 0},
    {"let",
     [] {
         W w;
         w.Scalar(sc::kLet);
         Constant(w, 4.0f);
         // Both fields read byte 0 of the let's own value, giving 4 * 4 = 16. The record holds 2
         // at that byte and would give 4.
         return w.Scalar(sc::kMultiply).Scalar(sc::kField).Field(0).Scalar(sc::kField).Field(0);
     },
     16.0f, 0},
    {"arguments",
     [] {
         W w;
         w.Scalar(sc::kArguments).Count(3);
         Constant(w, 1);
         Constant(w, 2);
         // The arguments are evaluated against the outer record, so this one reads its 8. The body
         // then sees the three arguments as its context and finds the third at byte 8, where the
         // record itself holds 4.
         w.Scalar(sc::kField).Field(kF4);
         return w.Scalar(sc::kField).Field(8);
     },
     8.0f, 0},
    {"noise of no octaves",
     [] {
         W w;
         w.Scalar(sc::kNoise);
         Constant(w, 0.3f);
         return w.Float(2.0f).Count(0);
     },
     0.0f, 0},
};

// EffectProgramTest already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class ScalarOperatorsTest : public EffectProgramTest, public ::testing::WithParamInterface<SScalarCase> {};

TEST_P(ScalarOperatorsTest, EvaluatesToItsValue) {
    const SScalarCase& c = GetParam();
    const float result = Scalar(c.build());
    // NaN has many bit patterns and does not equal itself, so any NaN is accepted.
    if (std::isnan(c.expected)) {
        EXPECT_TRUE(std::isnan(result)) << result;
    } else if (c.tolerance == 0.0f) {
        // Comparing bits tells -0 from +0, which compare equal as floats. The tie cases depend on
        // this: max returns s1, here -0, and min returns s2, here +0.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(result), std::bit_cast<std::uint32_t>(c.expected))
            << result << " against " << c.expected;
    } else {
        EXPECT_NEAR(result, c.expected, c.tolerance);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryOperator, ScalarOperatorsTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SScalarCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p != '\0'; ++p) {
                                 if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             }
                             return name;
                         });

// The random sequence and the noise table are static, so they are reset before the base teardown
// to keep one test's draws from changing another's.
class ScalarDrawsTest : public EffectProgramTest {
protected:
    void TearDown() override {
        zuno::EffectRandom::Reset();
        zuno::EffectRandomTable::Reset();
        EffectProgramTest::TearDown();
    }
};

TEST_F(ScalarDrawsTest, RandomDrawsOnceFromTheSharedSequence) {
    zuno::EffectRandom::Reset();
    W w;
    // The operands are a centre and a spread: a draw r gives 10 + 4 * (2r - 1), so the smallest
    // draws land just above 6.
    w.Scalar(sc::kRandom).Float(10.0f).Float(4.0f);
    // The first draw of seed 1 is 1/65535.
    EXPECT_FLOAT_EQ(Scalar(w), 10.0f + 4.0f * (2.0f / 65535.0f - 1.0f));
    // The seed moves on with each draw, so this value also shows that evaluating the program took
    // a single one.
    EXPECT_EQ(zuno::EffectRandom::Seed(), 69070u);
}

TEST_F(ScalarDrawsTest, NoiseReadsTheFilledTable) {
    zuno::EffectRandomTable::FillOnce();
    for (std::uint32_t code : {sc::kNoise, sc::kSignedNoise}) {
        W w;
        w.Scalar(code);
        // The operand is scaled by the factor 2 before sampling. Doubling a float is exact, so
        // 0.3f becomes precisely 0.6f and the results can be compared without a tolerance.
        Constant(w, 0.3f).Float(2.0f).Count(3);
        const float expected =
            code == sc::kNoise ? zuno::EffectValueNoise(3, 0.6f) : zuno::EffectSignedValueNoise(3, 0.6f);
        EXPECT_EQ(Scalar(w), expected) << code;
    }
}

}  // namespace
