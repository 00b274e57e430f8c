/*
 * Feeds malformed programs to the verifier and checks that each is refused at the expected word
 * and with the expected reason. A table pairs a small program builder with the type the root is
 * verified as, the fault word and the reason, and one parameterized test runs every row against a
 * context the size of the fixture's record. A separate test covers the accepted side of the
 * nesting and context size limits. The programs are verified but not evaluated.
 */
#include "engine/effect/programs/effect_program_verifier.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/engine/effect/programs/effect_program_fixture.h"

namespace {

using namespace effect_test;
namespace sc = ep::scalar;

// The fault word is an index from the program's first word. An opcode, a count, a length, an
// offset and a raw float take one word each, so a scalar constant takes two. The reason is
// compared as a whole string, so rewording a verifier message means changing the rows that expect
// it.
struct SBadCase {
    const char* name;
    W (*build)();
    ep::EValueType type;
    std::uint32_t faultWord;
    const char* reason;
};

// Gives depth + 1 nested scalars, since the constant is a level too. Nested(63) is 64 deep and
// passes; Nested(64) fails at word 64, the constant after negations 0 to 63.
W Nested(int depth) {
    W w;
    for (int i = 0; i < depth; ++i) w.Scalar(sc::kNegate);
    return Constant(w, 1.0f);
}

const SBadCase kBadCases[] = {
    {"a scalar opcode outside its table",
     [] {
         W w;
         return w.Scalar(48);
     },
     ep::EValueType::kScalar, 0, "an opcode outside its table"},
    {"a vector opcode inside a scalar",
     [] {
         W w;
         return w.Scalar(sc::kLength).Vector(40);
     },
     ep::EValueType::kScalar, 1, "an opcode outside its table"},
    {"a statement outside its table",
     [] {
         W w;
         return w.Statement(6);
     },
     ep::EValueType::kStatement, 0, "an opcode outside its table"},
    {"an object outside its table",
     [] {
         W w;
         return w.Object(5);
     },
     ep::EValueType::kObject, 0, "an opcode outside its table"},
    {"an angle pair outside its table",
     [] {
         W w;
         return w.AnglePair(4);
     },
     ep::EValueType::kAnglePair, 0, "an opcode outside its table"},
    {"a matrix outside its table",
     [] {
         W w;
         return w.Matrix(20);
     },
     ep::EValueType::kMatrix, 0, "an opcode outside its table"},
    {"nine arguments",
     [] {
         W w;
         w.Scalar(sc::kArguments).Count(9);
         // Ten operands follow, nine arguments and a body, so the count is the fault rather than a
         // shortage of words.
         for (int i = 0; i < 10; ++i) Constant(w, 1);
         return w;
     },
     ep::EValueType::kScalar, 1, "more than 8 arguments"},
    {"a select past the data",
     [] {
         W w;
         w.Scalar(sc::kSelect);
         // The opcode is word 0, the constant words 1 and 2 and the case count word 3, which puts
         // the oversized length at word 4.
         Constant(w, 0).Count(0).Raw(50);
         return Constant(w, 1);
     },
     ep::EValueType::kScalar, 4, "a select runs past the data"},
    {"a case length past its block",
     [] {
         W w;
         w.Scalar(sc::kSelect);
         Constant(w, 0).Count(1).Length("b").Float(1).Raw(9);
         Constant(w, 2).End("b");
         return Constant(w, 3);
     },
     ep::EValueType::kScalar, 6, "a length runs past the data"},
    {"a case past its block",
     [] {
         W w;
         w.Scalar(sc::kSelect);
         // The count promises two cases but the block holds one. The first ends at word 8, so
         // reading the second fails at word 9.
         Constant(w, 0).Count(2).Length("b").Float(1).Raw(2);
         return Constant(w, 2).End("b");
     },
     ep::EValueType::kScalar, 9, "runs past the data"},
    {"a length past the data",
     [] {
         W w;
         w.Scalar(sc::kUnlessNegative);
         Constant(w, 0).Raw(7);
         return Constant(w, 1);
     },
     ep::EValueType::kScalar, 3, "a length runs past the data"},
    {"an operand past the data",
     [] {
         W w;
         return w.Scalar(sc::kAdd).Scalar(sc::kConstant).Float(1);
     },
     ep::EValueType::kScalar, 3, "runs past the data"},
    {"a constant before the data",
     [] {
         W w;
         return w.Vector(ep::vector::kConstant).Raw(static_cast<std::uint32_t>(-8));
     },
     ep::EValueType::kVector, 1, "a self-relative offset points outside the data"},
    {"a constant past the data",
     [] {
         W w;
         // The program is five words, or 20 bytes. A vector of 16 bytes that starts 8 bytes past
         // its offset word does not fit.
         return w.Vector(ep::vector::kConstant).Raw(8).Floats({1, 2, 3});
     },
     ep::EValueType::kVector, 1, "a self-relative offset points outside the data"},
    {"a constant between words",
     [] {
         W w;
         // Seventeen floats leave room for a whole matrix even 2 bytes further on, so the
         // misalignment is the sole reason to refuse.
         return w.Matrix(ep::matrix::kConstant)
             .Raw(2)
             .Floats({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17});
     },
     ep::EValueType::kMatrix, 1, "a self-relative offset points outside the data"},
    {"a field outside the context",
     [] {
         W w;
         // A vector at byte 150 would end at 166, past the 160 bytes of the record. Since 150 is
         // not a whole word either, the expected reason also fixes the order: range is checked
         // before alignment.
         return w.Vector(ep::vector::kField).Field(150);
     },
     ep::EValueType::kVector, 1, "a context offset lies outside the context"},
    {"a field between words",
     [] {
         W w;
         return w.Scalar(sc::kField).Field(6);
     },
     ep::EValueType::kScalar, 1, "a context offset that is not a whole word"},
    {"a field past a let's value",
     [] {
         W w;
         w.Scalar(sc::kLet);
         Constant(w, 1);
         // Inside the let the context is its one float, 4 bytes long, so byte 4 is already outside
         // although the record has a field there.
         return w.Scalar(sc::kField).Field(4);
     },
     ep::EValueType::kScalar, 4, "a context offset lies outside the context"},
    {"a rebind through a let's value",
     [] {
         W w;
         w.Scalar(sc::kLet);
         Constant(w, 1);
         return w.Scalar(sc::kRelativeRebind).Field(0).Scalar(sc::kField).Field(0);
     },
     ep::EValueType::kScalar, 4, "a rebind through a temporary value"},
    {"a curve with no keys",
     [] {
         W w;
         w.Scalar(sc::kLinearCurve);
         Constant(w, 1);
         return w.Count(0);
     },
     ep::EValueType::kScalar, 3, "a curve with no keys"},
    {"nesting deeper than 64", [] { return Nested(64); }, ep::EValueType::kScalar, 64,
     "nesting deeper than 64"},
};

std::string CaseName(const char* text) {
    std::string name;
    for (const char* p = text; *p != '\0'; ++p) {
        // GoogleTest accepts only letters, digits and underscores in parameter names, and they
        // must be unique. Two case names must therefore differ in more than spaces and
        // punctuation. The cast keeps a negative char from reaching isalnum, which is undefined.
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
    }
    return name;
}

class VerifierRefusesTest : public ::testing::TestWithParam<SBadCase> {};

TEST_P(VerifierRefusesTest, WithTheWordAndTheReason) {
    const std::vector<std::uint32_t> words = GetParam().build().Words();
    const zuno::S_EFFECT_PROGRAM_CHECK check = {words.data(), static_cast<std::uint32_t>(words.size()), 0,
                                                GetParam().type, sizeof(SRecord)};
    zuno::S_EFFECT_PROGRAM_FAULT fault{};
    EXPECT_FALSE(zuno::VerifyEffectProgram(check, &fault));
    EXPECT_EQ(fault.word, GetParam().faultWord);
    EXPECT_STREQ(fault.reason, GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(BadPrograms, VerifierRefusesTest, ::testing::ValuesIn(kBadCases),
                         [](const ::testing::TestParamInfo<SBadCase>& info) {
                             return CaseName(info.param.name);
                         });

TEST(VerifierTest, AcceptsTheDeepestNestingAndTheLargestContext) {
    const std::vector<std::uint32_t> words = Nested(63).Words();
    zuno::S_EFFECT_PROGRAM_CHECK check = {words.data(), static_cast<std::uint32_t>(words.size()), 0,
                                          ep::EValueType::kScalar, ep::kMaxContextSize};
    EXPECT_TRUE(zuno::VerifyEffectProgram(check, nullptr));
    // One word over the limit is enough to be refused, even though the program itself is still
    // valid.
    check.contextSize = ep::kMaxContextSize + 4;
    EXPECT_FALSE(zuno::VerifyEffectProgram(check, nullptr));
    check.root = static_cast<std::uint32_t>(words.size());
    EXPECT_FALSE(zuno::VerifyEffectProgram(check, nullptr));
}

}  // namespace
