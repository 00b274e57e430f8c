/*
 * Builds small effect programs as streams of words, evaluates them and compares the results with
 * values worked out by hand. Each table row pairs a builder function with its expected value, and
 * a parameterised test runs once per row, so a new case is a new row. Programs are in prefix
 * order: an operator, then its operands, which may be operators themselves. The tests outside the
 * tables cover what a value alone cannot show: whether an operand fills the caller's buffer or
 * returns a pointer to its source, and which state outlives one evaluation, namely the per-thread
 * registers and the installed object rows.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

#include "tests/engine/effect/programs/effect_program_fixture.h"

namespace {

using namespace effect_test;
using zuno::S_MATRIX44;
using zuno::S_VECTOR4;
namespace vc = ep::vector;
namespace mc = ep::matrix;

constexpr S_MATRIX44 kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// Appends the shortest vector operand, a field operator and its offset, and returns the same
// writer so that further words can be chained after it.
W& Field(W& w, std::uint32_t offset) {
    return w.Vector(vc::kField).Field(offset);
}
// A raw angle pair holds the cosine first and then the sine, so 0 and 1 stand for 90 degrees
// without any rounding from trigonometry.
W& QuarterTurn(W& w) {
    return w.AnglePair(ep::angle::kRaw).Float(0.0f).Float(1.0f);
}

// The builder is a plain function pointer, so the lambdas in the table cannot capture. The program
// is built when its test runs, not when the table is initialised.
struct SVectorCase {
    const char* name;
    W (*build)();
    S_VECTOR4 expected;
};

// Most rows read two context vectors: kVectorA is {3, 0, 4, 7} and kVectorB is {1, 2, 3, 1}. Their
// w values differ from 0 and from each other, which shows where each operator takes its w from.
const SVectorCase kVectorCases[] = {
    {"copy of a field",
     [] {
         W w;
         w.Vector(vc::kCopy);
         return Field(w, kVectorA);
     },
     {3, 0, 4, 7}},
    {"program constant",
     [] {
         W w;
         VectorConstant(w, "v").Label("data").Label("v");
         return w.Floats({5, 6, 7, 8});
     },
     {5, 6, 7, 8}},
    {"field",
     [] {
         W w;
         return Field(w, kVectorB);
     },
     {1, 2, 3, 1}},
    {"normalized",
     [] {
         // The length comes from x, y and z only: sqrt(9 + 0 + 16) = 5, giving 0.6, 0 and 0.8,
         // while w keeps its 7.
         W w;
         w.Vector(vc::kNormalize);
         return Field(w, kVectorA);
     },
     {0.6f, 0, 0.8f, 7}},
    {"add",
     [] {
         // All four components take part, so w becomes 7 + 1 = 8.
         W w;
         w.Vector(vc::kAdd);
         Field(w, kVectorA);
         return Field(w, kVectorB);
     },
     {4, 2, 7, 8}},
    {"subtract",
     [] {
         W w;
         w.Vector(vc::kSubtract);
         Field(w, kVectorA);
         return Field(w, kVectorB);
     },
     {2, -2, 1, 6}},
    {"weighted sum",
     [] {
         W w;
         // Each term is a vector followed by its weight: 2 * {3, 0, 4, 7} - {1, 2, 3, 1} = {5, -2,
         // 5, 13}, w included.
         w.Vector(vc::kWeightedSum).Count(2);
         Field(w, kVectorA).Float(2);
         return Field(w, kVectorB).Float(-1);
     },
     {5, -2, 5, 13}},
    {"weighted sum of none is its first",
     [] {
         W w;
         // One vector and weight still follow a count of 0, and they are the result: 3 * {1, 2, 3,
         // 1}. A program with no terms at all therefore cannot be written with this operator.
         w.Vector(vc::kWeightedSum).Count(0);
         return Field(w, kVectorB).Float(3);
     },
     {3, 6, 9, 3}},
    {"scaled sum",
     [] {
         W w;
         // The weight is a scalar expression here, not a literal float as in the weighted sum. The
         // field kF0 supplies the factor 2.
         w.Vector(vc::kScaledSum).Count(1);
         Field(w, kVectorB);
         return w.Scalar(ep::scalar::kField).Field(kF0);
     },
     {2, 4, 6, 2}},
    {"scale",
     [] {
         W w;
         w.Vector(vc::kScale);
         Field(w, kVectorB);
         return Constant(w, 2);
     },
     {2, 4, 6, 2}},
    {"scale by a constant",
     [] {
         W w;
         w.Vector(vc::kScaleConstant);
         return Field(w, kVectorB).Float(0.5f);
     },
     {0.5f, 1, 1.5f, 0.5f}},
    {"cross",
     [] {
         W w;
         // The x axis crossed with the y axis gives z. The operands' w values, 5 and 9, are
         // ignored and the result's w is 1.
         w.Vector(vc::kCross);
         Compose(w, 1, 0, 0, 5);
         return Compose(w, 0, 1, 0, 9);
     },
     {0, 0, 1, 0}},
    {"transform a point",
     [] {
         W w;
         // Vectors multiply the matrix from the left, so w scales its last row. With w = 1 the
         // origin picks up the translation {1, 2, 3}.
         w.Vector(vc::kTransform);
         Compose(w, 0, 0, 0, 1);
         return w.Matrix(mc::kField).Field(kMatrix);
     },
     {1, 2, 3, 1}},
    {"transform a direction",
     [] {
         W w;
         // With w = 0 the translation row contributes nothing, and the direction comes back
         // unchanged.
         w.Vector(vc::kTransform);
         Compose(w, 1, 0, 0, 0);
         return w.Matrix(mc::kField).Field(kMatrix);
     },
     {1, 0, 0, 0}},
    {"project",
     [] {
         W w;
         // The dot product with the z axis is 4, so {0, 0, 4} remains. The w of 7 comes from the
         // projected vector, not from the axis.
         w.Vector(vc::kProject);
         Field(w, kVectorA);
         return Compose(w, 0, 0, 1, 0);
     },
     {0, 0, 4, 7}},
    {"project on a line",
     [] {
         W w;
         // The operands are the vector, the line's direction and a point on the line. From {0, 5,
         // 0} the vector lies 3 along x, so the result is {0, 5, 0} + 3 * {1, 0, 0}.
         w.Vector(vc::kProjectOnLine);
         Field(w, kVectorA);
         Compose(w, 1, 0, 0, 0);
         return Compose(w, 0, 5, 0, 0);
     },
     {3, 5, 0, 7}},
    {"reject",
     [] {
         W w;
         // The complement of the projection: A less its part along z, {3, 0, 4} - {0, 0, 4}.
         w.Vector(vc::kReject);
         Field(w, kVectorA);
         return Compose(w, 0, 0, 1, 0);
     },
     {3, 0, 0, 7}},
    {"project on a plane",
     [] {
         W w;
         // The plane is z = 1. The vector lies 4 - 1 = 3 above it, and taking that distance off
         // along the normal leaves z at 1.
         w.Vector(vc::kProjectOnPlane);
         Field(w, kVectorA);
         Compose(w, 0, 0, 1, 0);
         return Compose(w, 0, 0, 1, 0);
     },
     {3, 0, 1, 7}},
    {"multiply",
     [] {
         W w;
         w.Vector(vc::kMultiply);
         Field(w, kVectorA);
         return Field(w, kVectorB);
     },
     {3, 0, 12, 7}},
    {"rotate a quarter turn",
     [] {
         W w;
         // The operands are the vector, the axis and the angle. A positive quarter turn about z
         // takes x to y, and w passes through.
         w.Vector(vc::kRotate);
         Compose(w, 1, 0, 0, 4);
         Compose(w, 0, 0, 1, 0);
         return QuarterTurn(w);
     },
     {0, 1, 0, 4}},
    {"rotate about a point",
     [] {
         W w;
         // The third operand is the centre. The offset {2, 1, 0} - {1, 1, 0} = {1, 0, 0} turns to
         // {0, 1, 0}, and adding the centre back gives {1, 2, 0}.
         w.Vector(vc::kRotateAbout);
         Compose(w, 2, 1, 0, 1);
         Compose(w, 0, 0, 1, 0);
         Compose(w, 1, 1, 0, 0);
         return QuarterTurn(w);
     },
     {1, 2, 0, 1}},
    {"compose",
     [] {
         W w;
         return Compose(w, 1, 2, 3, 4);
     },
     {1, 2, 3, 4}},
    {"spherical at zero",
     [] {
         W w;
         // Two angle pairs, a radius and a literal w. With both angles at zero (cosine 1, sine 0)
         // the radius 2 lies wholly along y.
         w.Vector(vc::kSpherical)
             .AnglePair(ep::angle::kRaw)
             .Floats({1, 0})
             .AnglePair(ep::angle::kRaw)
             .Floats({1, 0});
         return Constant(w, 2).Float(6);
     },
     {0, 2, 0, 6}},
    {"cylindrical at zero",
     [] {
         W w;
         // After the angle come two scalars and a literal w. At angle zero the first scalar, 1,
         // ends up in y and the second, 2, in z.
         w.Vector(vc::kCylindrical).AnglePair(ep::angle::kRaw).Floats({1, 0});
         Constant(w, 1);
         return Constant(w, 2).Float(6);
     },
     {0, 1, 2, 6}},
    {"select",
     [] {
         W w;
         w.Vector(vc::kSelect);
         // Each Length is closed by the End of the same name, so a branch can be skipped without
         // evaluating it: "c" spans the entry's own operand and "b" everything up to the end of
         // the select. Selector 0 takes the entry marked 1, which is A; B is the default.
         Constant(w, 0).Count(1).Length("b").Float(1).Length("c");
         Field(w, kVectorA).End("c");
         return Field(w, kVectorB).End("b");
     },
     {3, 0, 4, 7}},
    {"computed select default",
     [] {
         W w;
         w.Vector(vc::kComputedSelect);
         // The entry's key is itself a scalar expression here. Selector 9 does not take the entry
         // with key 1, so its operand is skipped and the default B is evaluated.
         Constant(w, 9).Count(1).Length("b");
         Constant(w, 1).Length("c");
         Field(w, kVectorA).End("c");
         return Field(w, kVectorB).End("b");
     },
     {1, 2, 3, 1}},
    {"sequence and register",
     [] {
         W w;
         // A sequence runs its statement first and then evaluates the vector that follows. The
         // register number is added to the first register's code, and the store and the read must
         // use the same one, here 3.
         w.Vector(vc::kSequence).Statement(ep::statement::kStoreVector0 + 3);
         Compose(w, 1, 2, 3, 4);
         return w.Vector(vc::kRegister0 + 3);
     },
     {1, 2, 3, 4}},
    {"matrix register row",
     [] {
         W w;
         // Stores a matrix in register 1 and then reads its row 3 as a vector, which is the
         // translation {1, 2, 3, 1}. The register's number and row are both part of the operator's
         // code.
         w.Vector(vc::kSequence)
             .Statement(ep::statement::kStoreMatrix0 + 1)
             .Matrix(mc::kCopy)
             .Matrix(mc::kField)
             .Field(kMatrix);
         return w.Vector(vc::kMatrix1Row0 + 3);
     },
     {1, 2, 3, 1}},
    {"relative rebind",
     [] {
         W w;
         // The operand is evaluated against the rebound base, where the offset kVectorA still
         // finds the same values.
         w.Vector(vc::kRelativeRebind).Field(kRelative);
         return Field(w, kVectorA);
     },
     {3, 0, 4, 7}},
    {"pointer rebind",
     [] {
         W w;
         // Offset 0 is resolved in the data that the handle leads to, hence {100, 200, 300, 400}
         // and not the start of the context.
         w.Vector(vc::kPointerRebind).Field(kHandle);
         return Field(w, 0);
     },
     {100, 200, 300, 400}},
};

// The tolerance is absolute. Neighbouring floats near 400 lie about 3e-5 apart, so for values of
// that size this amounts to an exact comparison.
void ExpectVectorNear(const S_VECTOR4& actual, const S_VECTOR4& expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-6f);
    EXPECT_NEAR(actual.y, expected.y, 1e-6f);
    EXPECT_NEAR(actual.z, expected.z, 1e-6f);
    EXPECT_NEAR(actual.w, expected.w, 1e-6f);
}

void ExpectMatrixNear(const S_MATRIX44& actual, const S_MATRIX44& expected) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(actual.m[r][c], expected.m[r][c], 1e-6f) << r << ", " << c;
    }
}

// GoogleTest accepts only letters, digits and underscores in the name of a parameterised case, so
// "copy of a field" becomes "copyofafield". Names within one table must still differ after this,
// or registration fails.
std::string CaseName(const char* text) {
    std::string name;
    for (const char* p = text; *p != '\0'; ++p) {
        // The cast is needed because isalnum is undefined for negative values, which a plain char
        // can hold.
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
    }
    return name;
}

class VectorOperatorsTest : public EffectProgramTest, public ::testing::WithParamInterface<SVectorCase> {};

TEST_P(VectorOperatorsTest, EvaluatesToItsValue) {
    ExpectVectorNear(Vector(GetParam().build()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(EveryOperator, VectorOperatorsTest, ::testing::ValuesIn(kVectorCases),
                         [](const ::testing::TestParamInfo<SVectorCase>& info) {
                             return CaseName(info.param.name);
                         });

// Matrices are written row by row, with the translation in the last row, to match the
// vector-times-matrix order used above.
struct SMatrixCase {
    const char* name;
    W (*build)();
    S_MATRIX44 expected;
};

const SMatrixCase kMatrixCases[] = {
    {"identity",
     [] {
         W w;
         return w.Matrix(mc::kIdentity);
     },
     kIdentity},
    {"copy of a field",
     [] {
         W w;
         return w.Matrix(mc::kCopy).Matrix(mc::kField).Field(kMatrix);
     },
     {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}}}},
    {"program constant",
     [] {
         W w;
         // The operator refers to label "m" before it is placed; the sixteen floats follow the
         // code, row after row.
         w.Matrix(mc::kConstant).OffsetTo("m").Label("data").Label("m");
         return w.Floats({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1});
     },
     {{{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 1}}}},
    {"multiply",
     [] {
         W w;
         // Both factors are a pure translation by {1, 2, 3}, so the product translates by {2, 4,
         // 6}.
         w.Matrix(mc::kMultiply).Matrix(mc::kField).Field(kMatrix).Matrix(mc::kField).Field(kMatrix);
         return w;
     },
     {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {2, 4, 6, 1}}}},
    {"scale columns",
     [] {
         W w;
         // Column c is multiplied by component c of the vector, so the translation row scales too:
         // {1 * 2, 2 * 2, 3 * 2, 1 * 1}.
         w.Matrix(mc::kScaleColumns).Matrix(mc::kField).Field(kMatrix);
         return Compose(w, 2, 2, 2, 1);
     },
     {{{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {2, 4, 6, 1}}}},
    {"rotate",
     [] {
         W w;
         // Row 0 is the image of the x axis, now y, and row 1 the image of the y axis, now -x.
         // That is the same sense of rotation as the vector operator's.
         w.Matrix(mc::kRotate).Matrix(mc::kIdentity);
         Compose(w, 0, 0, 1, 0);
         return QuarterTurn(w);
     },
     {{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}},
    {"translate the identity",
     [] {
         W w;
         // The 9 in the offset's w is ignored and the corner element stays 1, so the matrix
         // remains affine.
         w.Matrix(mc::kTranslate).Matrix(mc::kIdentity);
         return Compose(w, 1, 2, 3, 9);
     },
     {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}}}},
    {"scale",
     [] {
         W w;
         // Only x, y and z reach the diagonal. The 5 is dropped and the corner is 1.
         w.Matrix(mc::kScale);
         return Compose(w, 2, 3, 4, 5);
     },
     {{{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}, {0, 0, 0, 1}}}},
    {"axis angle about a long axis",
     [] {
         W w;
         // The axis has length 2 and yet gives the matrix of a unit axis, so its length must be
         // divided out first.
         w.Matrix(mc::kAxisAngle);
         Compose(w, 0, 0, 2, 0);
         return QuarterTurn(w);
     },
     {{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}},
    {"inverse",
     [] {
         W w;
         return w.Matrix(mc::kInverse).Matrix(mc::kField).Field(kMatrix);
     },
     {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {-1, -2, -3, 1}}}},
    {"inverse of a singular matrix is zero",
     [] {
         W w;
         // A scale of 0 on x makes the determinant 0. The expected value is a matrix of zeros, not
         // infinities or NaN.
         w.Matrix(mc::kInverse).Matrix(mc::kScale);
         return Compose(w, 0, 1, 1, 1);
     },
     {}},
    {"transpose",
     [] {
         W w;
         return w.Matrix(mc::kTranspose).Matrix(mc::kField).Field(kMatrix);
     },
     {{{1, 0, 0, 1}, {0, 1, 0, 2}, {0, 0, 1, 3}, {0, 0, 0, 1}}}},
    {"rows copied",
     [] {
         W w;
         w.Matrix(mc::kRows);
         // The copy operator makes every row land in the matrix being built; the next case shows
         // the same rows without it.
         for (int i = 0; i < 4; ++i) w.Vector(vc::kCopy).Vector(vc::kField).Field(kVectorB);
         return w;
     },
     {{{1, 2, 3, 1}, {1, 2, 3, 1}, {1, 2, 3, 1}, {1, 2, 3, 1}}}},
    {"rows passed through keep the buffer",
     [] {
         W w;
         w.Matrix(mc::kRows);
         // A field operand returns a pointer to its own data and writes nothing to the row it was
         // offered, so the zeros of the result matrix stay.
         for (int i = 0; i < 4; ++i) w.Vector(vc::kField).Field(kVectorB);
         return w;
     },
     {}},
    {"select",
     [] {
         W w;
         w.Matrix(mc::kSelect);
         Constant(w, 0).Count(1).Length("b").Float(1).Length("c").Matrix(mc::kIdentity).End("c");
         return w.Matrix(mc::kField).Field(kMatrix).End("b");
     },
     kIdentity},
    {"computed select",
     [] {
         W w;
         w.Matrix(mc::kComputedSelect);
         Constant(w, 5).Count(1).Length("b");
         Constant(w, 1).Length("c").Matrix(mc::kField).Field(kMatrix).End("c");
         return w.Matrix(mc::kIdentity).End("b");
     },
     kIdentity},
    {"sequence and register",
     [] {
         W w;
         // The identity is written straight into the register, so this store needs no copy
         // operator.
         w.Matrix(mc::kSequence).Statement(ep::statement::kStoreMatrix0).Matrix(mc::kIdentity);
         return w.Matrix(mc::kRegister0);
     },
     kIdentity},
    {"relative rebind",
     [] {
         W w;
         return w.Matrix(mc::kRelativeRebind).Field(kRelative).Matrix(mc::kField).Field(kMatrix);
     },
     {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}}}},
    {"pointer rebind",
     [] {
         W w;
         // Registers are not reached through the rebound base. Zeros are expected because this
         // program stores nothing, which relies on registers being cleared between tests: "matrix
         // register row" fills the same register.
         return w.Matrix(mc::kPointerRebind).Field(kHandle).Matrix(mc::kCopy).Matrix(mc::kRegister1);
     },
     {}},
};

class MatrixOperatorsTest : public EffectProgramTest, public ::testing::WithParamInterface<SMatrixCase> {};

TEST_P(MatrixOperatorsTest, EvaluatesToItsValue) {
    ExpectMatrixNear(Matrix(GetParam().build()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(EveryOperator, MatrixOperatorsTest, ::testing::ValuesIn(kMatrixCases),
                         [](const ::testing::TestParamInfo<SMatrixCase>& info) {
                             return CaseName(info.param.name);
                         });

// Operands may return a pointer to existing data instead of filling the caller's buffer. Callers
// must use the returned pointer and not assume that the buffer was written; the -9 values show
// whether it was.
TEST_F(EffectProgramTest, PassThroughOperatorsLeaveTheBufferAndCopyWritesIt) {
    W w;
    Field(w, kVectorA);
    Run(ep::EValueType::kVector, w, [&](zuno::EffectCursor& cursor, const std::uint8_t* context) {
        S_VECTOR4 buffer = {-9, -9, -9, -9};
        const S_VECTOR4* result = zuno::EvalEffectVector(cursor, context, &buffer);
        // Compares addresses, not values: the result is the context's own vector.
        EXPECT_EQ(result, &record.a);
        EXPECT_EQ(buffer.x, -9.0f);
    });
    W copy;
    copy.Vector(vc::kCopy);
    Field(copy, kVectorA);
    Run(ep::EValueType::kVector, copy, [&](zuno::EffectCursor& cursor, const std::uint8_t* context) {
        S_VECTOR4 buffer = {-9, -9, -9, -9};
        EXPECT_EQ(zuno::EvalEffectVector(cursor, context, &buffer), &buffer);
        EXPECT_EQ(buffer.z, 4.0f);
    });
}

// Here the matrix operand is computed, not read from a field. The origin moves by {1, 2, 3}, and
// the offset's w of 9 has no effect.
TEST_F(EffectProgramTest, TranslationThenTransformMovesAPoint) {
    W w;
    w.Vector(vc::kTransform);
    Compose(w, 0, 0, 0, 1).Matrix(mc::kTranslate).Matrix(mc::kIdentity);
    Compose(w, 1, 2, 3, 9);
    ExpectVectorNear(Vector(w), {1, 2, 3, 1});
}

// A store offers its register as the operand's buffer and does not look at the returned pointer. A
// bare field therefore leaves the zeros, while a copy operator in front of it fills the register.
TEST_F(EffectProgramTest, AStoreOverAPassThroughOperandLeavesTheRegister) {
    W store;
    store.Statement(ep::statement::kStoreVector0);
    Field(store, kVectorA);
    Run(ep::EValueType::kStatement, store, [](zuno::EffectCursor& cursor, const std::uint8_t* context) {
        zuno::ExecEffectStatement(cursor, context);
    });
    ExpectVectorNear(zuno::GetEffectProgramRegisters()->vectors[0], {0, 0, 0, 0});

    W copy;
    copy.Statement(ep::statement::kStoreVector0).Vector(vc::kCopy);
    Field(copy, kVectorA);
    Run(ep::EValueType::kStatement, copy, [](zuno::EffectCursor& cursor, const std::uint8_t* context) {
        zuno::ExecEffectStatement(cursor, context);
    });
    ExpectVectorNear(zuno::GetEffectProgramRegisters()->vectors[0], {3, 0, 4, 7});
}

TEST_F(EffectProgramTest, EachThreadHasItsOwnRegisters) {
    zuno::GetEffectProgramRegisters()->vectors[1] = {1, 1, 1, 1};
    S_VECTOR4 seen{};
    // The other thread writes the same register index. Joining it before the checks makes reading
    // seen free of a race.
    std::thread other([&seen] {
        zuno::GetEffectProgramRegisters()->vectors[1] = {5, 5, 5, 5};
        seen = zuno::GetEffectProgramRegisters()->vectors[1];
    });
    other.join();
    EXPECT_EQ(seen.x, 5.0f);
    EXPECT_EQ(zuno::GetEffectProgramRegisters()->vectors[1].x, 1.0f);
}

struct SAngleCase {
    const char* name;
    W (*build)();
    float cosine;
    float sine;
};

const SAngleCase kAngleCases[] = {
    {"raw words",
     [] {
         W w;
         return w.AnglePair(ep::angle::kRaw).Floats({0.25f, -0.5f});
     },
     0.25f, -0.5f},
    {"an angle past a turn",
     [] {
         W w;
         w.AnglePair(ep::angle::kAngle);
         // 7 radians is more than one turn, so the expected pair is that of 7 - 6.2831855, about
         // 0.717 radians.
         return Constant(w, 7.0f);
     },
     std::cos(7.0f - 6.2831855f), std::sin(7.0f - 6.2831855f)},
    {"between two vectors",
     [] {
         W w;
         w.AnglePair(ep::angle::kBetween);
         Compose(w, 2, 0, 0, 0);
         return Compose(w, 0, 0, 3, 0);
     },
     0.0f, 1.0f},
    {"between parallel vectors",
     [] {
         W w;
         // The cosine of a vector with itself can round to slightly above 1, and the square root
         // of 1 - c * c would then be NaN. These components are chosen to exercise that rounding;
         // the sine must come out as 0.
         w.AnglePair(ep::angle::kBetween);
         Compose(w, 0.1f, 0.7f, 0.3f, 0);
         return Compose(w, 0.1f, 0.7f, 0.3f, 0);
     },
     1.0f, 0.0f},
    {"between unit vectors",
     [] {
         W w;
         // The operands already have length 1. Opposite directions give the other end of the
         // range, cosine -1 with sine 0.
         w.AnglePair(ep::angle::kBetweenUnit);
         Compose(w, 1, 0, 0, 0);
         return Compose(w, -1, 0, 0, 0);
     },
     -1.0f, 0.0f},
};

class AnglePairOperatorsTest : public EffectProgramTest, public ::testing::WithParamInterface<SAngleCase> {};

TEST_P(AnglePairOperatorsTest, WritesCosineAndSine) {
    // 9 is neither a possible cosine nor a possible sine, so an output left unwritten fails the
    // comparison.
    float cosine = 9.0f;
    float sine = 9.0f;
    Run(ep::EValueType::kAnglePair, GetParam().build(),
        [&](zuno::EffectCursor& cursor, const std::uint8_t* context) {
            zuno::EvalEffectAnglePair(cursor, context, &cosine, &sine);
        });
    EXPECT_NEAR(cosine, GetParam().cosine, 1e-5f);
    EXPECT_NEAR(sine, GetParam().sine, 1e-5f);
    EXPECT_FALSE(std::isnan(sine));
}

INSTANTIATE_TEST_SUITE_P(EveryOperator, AnglePairOperatorsTest, ::testing::ValuesIn(kAngleCases),
                         [](const ::testing::TestParamInfo<SAngleCase>& info) {
                             return CaseName(info.param.name);
                         });

// Ignores its record and writes a fixed pattern, so {9, 8, 7, 6} in a result proves that this row
// was called.
void WriteNine(const std::uint8_t*, S_VECTOR4* out) {
    *out = {9, 8, 7, 6};
}

// An object operand leads to a record, the record names a row, and the row's function writes the
// vector. The cases differ only in how the record is reached: from the context, through a relative
// base or through a handle.
TEST_F(EffectProgramTest, ObjectsFindTheirRecordAndWriteThroughTheirRow) {
    const zuno::S_EFFECT_OBJECT_ROW rows[1] = {{nullptr, nullptr, WriteNine}};
    zuno::SetEffectObjectRows(rows, 1);
    struct SObjectCase {
        const char* name;
        W (*build)();
        S_VECTOR4 expected;
    };
    const SObjectCase cases[] = {
        {"embedded",
         [] {
             W w;
             return w.Vector(vc::kObject).Object(ep::object::kEmbedded).Field(kRecord);
         },
         {9, 8, 7, 6}},
        {"relative",
         [] {
             W w;
             return w.Vector(vc::kObject).Object(ep::object::kRelative).Field(kRelative);
         },
         {0, 0, 0, 0}},
        {"relative rebind",
         [] {
             W w;
             return w.Vector(vc::kObject)
                 .Object(ep::object::kRelativeRebind)
                 .Field(kRelative)
                 .Object(ep::object::kEmbedded)
                 .Field(kRecord);
         },
         {9, 8, 7, 6}},
        {"handle to a record of zeros",
         [] {
             // The zeroed record names row 0, the installed one, so the function runs just as it
             // does for the embedded record.
             W w;
             return w.Vector(vc::kObject)
                 .Object(ep::object::kPointerRebind)
                 .Field(kHandle)
                 .Object(ep::object::kHandle)
                 .Field(12);
         },
         {9, 8, 7, 6}},
    };
    for (const SObjectCase& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectVectorNear(Vector(c.build()), c.expected);
    }
    // A row outside the installed ones writes zeros.
    record.record[2] = 4;
    W w;
    w.Vector(vc::kObject).Object(ep::object::kEmbedded).Field(kRecord);
    ExpectVectorNear(Vector(w), {0, 0, 0, 0});
    // Rows stay installed after a program ends, and this array lives on the test's stack, so it
    // must be uninstalled before returning. The checks above do not abort the test, so this line
    // is reached even when one fails.
    zuno::SetEffectObjectRows(nullptr, 0);
}

}  // namespace
