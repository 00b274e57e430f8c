// Operator programs: whatever words come are verified as a program of each result type against the
// largest context, and a program the verifier accepts is evaluated; nothing may read outside the words or
// the context, and nothing may hang.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/effect/programs/effect_program.h"
#include "engine/effect/programs/effect_program_format.h"
#include "engine/effect/programs/effect_program_verifier.h"
#include "tests/fuzz/support/fuzz_harness.h"
#include "tools/content/effect_program_writer.h"

namespace {

namespace ep = zuno::effect_program;
using W = content::EffectProgramWriter;

// A context of zeros deep enough for the relative rebinds of the deepest verified program.
std::uint8_t g_context[ep::kMaxContextSize * (ep::kMaxNesting + 1)] = {};

// A seed carries no mark of its result type, since Run tries the same words as every type. Angle
// pairs, objects and statements appear only nested inside the vector and matrix programs here.
std::vector<fuzz::Bytes> Seeds() {
    std::vector<fuzz::Bytes> seeds;
    W sum;
    sum.Scalar(ep::scalar::kSum).Count(2).Scalar(ep::scalar::kField).Field(8);
    sum.Scalar(ep::scalar::kHarmonic)
        .Scalar(ep::scalar::kConstant)
        .Float(0.5f)
        .Float(2)
        .Count(3)
        .Float(1)
        .Float(1);
    seeds.push_back(sum.Bytes());

    // The two named lengths nest: "c" closes right after the constant 10, while "b" stays open
    // until the curve's points are written. Moving either End changes the span its length word
    // covers.
    W select;
    select.Scalar(ep::scalar::kSelect)
        .Scalar(ep::scalar::kConstant)
        .Float(0.5f)
        .Count(1)
        .Length("b")
        .Float(1);
    select.Length("c").Scalar(ep::scalar::kConstant).Float(10).End("c").Scalar(ep::scalar::kLinearCurve);
    select.Scalar(ep::scalar::kField).Field(4).Count(2).Floats({0, 1, 1, 2}).End("b");
    seeds.push_back(select.Bytes());

    // The constant's four floats sit behind the last operator and are reached through the offset
    // to "v", so this seed holds a forward reference and data outside the operator stream.
    W vector;
    vector.Vector(ep::vector::kRotate)
        .Vector(ep::vector::kConstant)
        .OffsetTo("v")
        .Vector(ep::vector::kField)
        .Field(16);
    vector.AnglePair(ep::angle::kAngle)
        .Scalar(ep::scalar::kConstant)
        .Float(7)
        .Label("v")
        .Floats({1, 2, 3, 4});
    seeds.push_back(vector.Bytes());

    // The store into matrix 1 has to precede the rows, because their first vector reads row 0 of
    // that matrix.
    W matrix;
    matrix.Matrix(ep::matrix::kSequence)
        .Statement(ep::statement::kStoreMatrix0 + 1)
        .Matrix(ep::matrix::kIdentity);
    matrix.Matrix(ep::matrix::kRows).Vector(ep::vector::kMatrix1Row0).Vector(ep::vector::kCopy);
    matrix.Vector(ep::vector::kRelativeRebind).Field(0).Vector(ep::vector::kField).Field(32);
    matrix.Vector(ep::vector::kObject).Object(ep::object::kEmbedded).Field(64).Vector(ep::vector::kRegister0);
    seeds.push_back(matrix.Bytes());

    W let;
    let.Scalar(ep::scalar::kArguments)
        .Count(2)
        .Scalar(ep::scalar::kNoise)
        .Scalar(ep::scalar::kConstant)
        .Float(3);
    // Near 1e30 adjacent floats lie about 7.6e22 apart, so a wrap that subtracted a small period
    // in a loop would never make progress.
    let.Float(1).Count(4).Scalar(ep::scalar::kWrap).Scalar(ep::scalar::kConstant).Float(1e30f);
    let.Scalar(ep::scalar::kConstant)
        .Float(0)
        .Scalar(ep::scalar::kPointerRebind)
        .Field(4)
        .Scalar(ep::scalar::kField);
    let.Field(0);
    seeds.push_back(let.Bytes());
    return seeds;
}

void Run(fuzz::Input input) {
    // A trailing partial word is dropped: 11 input bytes give 2 words and 8 copied bytes. The
    // vector is exactly that long, so a read past the last word leaves its storage.
    std::vector<std::uint32_t> words(input.size() / 4);
    if (words.empty()) return;
    std::memcpy(words.data(), input.data(), words.size() * 4);
    const auto count = static_cast<std::uint32_t>(words.size());
    for (ep::EValueType type :
         {ep::EValueType::kScalar, ep::EValueType::kVector, ep::EValueType::kMatrix,
          ep::EValueType::kAnglePair, ep::EValueType::kObject, ep::EValueType::kStatement}) {
        // The verifier is told of a single kMaxContextSize, though g_context is kMaxNesting times
        // that larger, because relative rebinds can move the base further at each level. Raising
        // this size means enlarging g_context too.
        const zuno::S_EFFECT_PROGRAM_CHECK check = {words.data(), count, 0, type, ep::kMaxContextSize};
        std::uint32_t end = 0;
        // Rejection under one type says nothing about the others, so the loop goes on. Only
        // accepted words may reach an evaluator.
        if (!zuno::VerifyEffectProgram(check, nullptr, &end)) continue;
        // The evaluators advance the cursor, so each type needs a fresh one at word 0, the start
        // given to the verifier. Their results are dropped; only the final position is compared
        // with end.
        zuno::EffectCursor cursor = words.data();
        zuno::S_VECTOR4 vector;
        zuno::S_MATRIX44 matrix;
        float cosine = 0.0f;
        float sine = 0.0f;
        switch (type) {
            case ep::EValueType::kScalar:
                zuno::EvalEffectScalar(cursor, g_context);
                break;
            case ep::EValueType::kVector:
                zuno::EvalEffectVector(cursor, g_context, &vector);
                break;
            case ep::EValueType::kMatrix:
                zuno::EvalEffectMatrix(cursor, g_context, &matrix);
                break;
            case ep::EValueType::kAnglePair:
                zuno::EvalEffectAnglePair(cursor, g_context, &cosine, &sine);
                break;
            case ep::EValueType::kObject:
                zuno::EvalEffectObject(cursor, g_context);
                break;
            case ep::EValueType::kStatement:
                zuno::ExecEffectStatement(cursor, g_context);
                break;
        }
        // The evaluator and the verifier agree on where the program ends.
        if (cursor != words.data() + end) std::abort();
    }
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(effect_program, Seeds, Run)
