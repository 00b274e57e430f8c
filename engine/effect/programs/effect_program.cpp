/*
 * Interprets effect programs, streams of 32-bit words in which an opcode is followed by its
 * operands and constants. An Eval function reads the opcode and calls the entry of its kind's
 * operator table, which calls the Eval functions again for operands, so the shared cursor moves
 * through the stream in evaluation order. The context is the base address for field offsets, and
 * some operators replace it for one subexpression. Vectors and matrices come back by pointer, into
 * the caller's buffer, the program, the context or the registers. Registers and the handle table
 * belong to a thread, while object rows serve the whole process.
 */
#include "engine/effect/programs/effect_program.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "engine/effect/effect_random.h"
#include "engine/effect/programs/effect_noise.h"
#include "engine/effect/programs/effect_program_format.h"
#include "math/matrix_math.h"
#include "math/trigonometry.h"

namespace zuno {

namespace ep = effect_program;

namespace {

// Written by statements and read in place by the register operators. The evaluators do not clear
// them, so a value stays until the next store on the same thread.
thread_local S_EFFECT_PROGRAM_REGISTERS t_registers{};
// Each evaluating thread needs its own SetEffectHandleTable call; while this is null, every handle
// resolves to the zero record.
thread_local const S_EFFECT_HANDLE_TABLE* t_handles = nullptr;

// Set once at start-up, before any thread evaluates programs.
const S_EFFECT_OBJECT_ROW* g_objectRows = nullptr;
std::uint32_t g_objectRowCount = 0;

// What a missing handle reads as: zeros for every offset of a verified program, however deep its rebinds.
alignas(16) const std::uint8_t kZeroRecord[ep::kMaxContextSize * (ep::kMaxNesting + 1)] = {};

using ScalarOperator = float (*)(EffectCursor& cursor, const std::uint8_t* context);
using VectorOperator = const S_VECTOR4* (*)(EffectCursor& cursor, const std::uint8_t* context,
                                            S_VECTOR4* out);
using MatrixOperator = const S_MATRIX44* (*)(EffectCursor& cursor, const std::uint8_t* context,
                                             S_MATRIX44* out);
using AnglePairOperator = void (*)(EffectCursor& cursor, const std::uint8_t* context, float* cosine,
                                   float* sine);
using ObjectOperator = const std::uint8_t* (*)(EffectCursor& cursor, const std::uint8_t* context);
using StatementOperator = void (*)(EffectCursor& cursor, const std::uint8_t* context);

std::uint32_t Word(EffectCursor& cursor) {
    return *cursor++;
}
float Float(EffectCursor& cursor) {
    // The word holds the float's bit pattern, not a number to convert: 0x3F800000 reads as 1.0.
    return std::bit_cast<float>(*cursor++);
}

float FieldFloat(const std::uint8_t* context, std::uint32_t offset) {
    float value;
    // Copying bytes works at any alignment, which the small temporary contexts of ScalarLet rely
    // on. The offset is not checked against the size of the context.
    std::memcpy(&value, context + offset, sizeof(value));
    return value;
}

std::int32_t FieldInt(const std::uint8_t* context, std::uint32_t offset) {
    std::int32_t value;
    std::memcpy(&value, context + offset, sizeof(value));
    return value;
}

// A self-relative offset: the value lives at the offset word's own address plus the offset in bytes.
const std::uint8_t* Relative(const std::uint32_t* word) {
    // The signed cast lets the data lie before the word as well: 0xFFFFFFF0 means 16 bytes back.
    return reinterpret_cast<const std::uint8_t*>(word) + static_cast<std::int32_t>(*word);
}

// Shape 4: the base moves by the offset and the signed value stored there.
const std::uint8_t* RelativeBase(EffectCursor& cursor, const std::uint8_t* context) {
    const std::uint32_t offset = Word(cursor);
    // The stored value counts from the field itself, not from the context: offset 16 holding 48
    // gives context + 64, and holding -16 gives the context again.
    return context + offset + FieldInt(context, offset);
}

// Shape 3: the base is the record the stored handle names.
const std::uint8_t* PointerBase(EffectCursor& cursor, const std::uint8_t* context) {
    const std::uint32_t offset = Word(cursor);
    // A handle that names nothing gives the zero record rather than null, so the expression behind
    // it is still evaluated and the cursor still moves past its words.
    return ResolveEffectHandle(static_cast<std::uint32_t>(FieldInt(context, offset)));
}

float Dot3(const S_VECTOR4& a, const S_VECTOR4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Wraps into [0, m) by adding and subtracting m; a modulus that cannot wrap gives 0, and a value too far out
// for a few steps is brought near first, so that no data makes it loop long.
float Wrap(float value, float m) {
    // Written as a negated comparison so that a NaN modulus is caught along with zero and negative
    // ones.
    if (!(m > 0.0f) || !std::isfinite(m) || !std::isfinite(value)) return 0.0f;
    // Near values take a few steps: 7.5 with m = 2 goes to 5.5, 3.5 and 1.5, and -0.5 goes to 1.5.
    for (int step = 0; step < 64; ++step) {
        if (value < 0.0f) {
            value += m;
        } else if (value >= m) {
            value -= m;
        } else {
            return value;
        }
    }
    value = std::fmod(value, m);
    if (value < 0.0f) value += m;
    // Adding m to a tiny negative remainder can round to m itself, which lies outside the range,
    // so that case returns 0.
    return value >= m ? 0.0f : value;
}

// Shapes 6 and 7. The caller's cursor moves past the block before anything in it runs; the chosen expression
// runs with a private cursor.
template <class Evaluate>
auto Select(EffectCursor& cursor, const std::uint8_t* context, bool computed, Evaluate evaluate) {
    // The block holds the cases, each a threshold, a body length and a body, and then a default
    // expression. The first threshold above x wins: with thresholds 0.25 and 1.0, x = 0.5 takes
    // the second body and x = 2 the default.
    const float x = EvalEffectScalar(cursor, context);
    const std::uint32_t cases = Word(cursor);
    const std::uint32_t length = Word(cursor);
    EffectCursor inner = cursor;
    cursor += length;
    for (std::uint32_t i = 0; i < cases; ++i) {
        const float threshold = computed ? EvalEffectScalar(inner, context) : Float(inner);
        const std::uint32_t caseLength = Word(inner);
        // The comparison is strict, so an x equal to a threshold moves on to the next case. A NaN
        // x passes them all and takes the default.
        if (threshold > x) return evaluate(inner);
        // Bodies that are not chosen are skipped by length, never run, so their random draws and
        // register stores do not happen.
        inner += caseLength;
    }
    // With the cases used up, the private cursor stands on the default expression; a block of 0
    // cases comes straight here.
    return evaluate(inner);
}

// ---- scalars ----------------------------------------------------------------------------------------------

float ScalarRandom(EffectCursor& cursor, const std::uint8_t*) {
    const float base = Float(cursor);
    const float spread = Float(cursor);
    // The draw is stretched around base: base 5, spread 2 and a draw of 0.75 give 5 + 2 * 0.5 = 6.
    return base + spread * (2.0f * EffectRandom::Unsigned() - 1.0f);
}

template <bool kSigned>
float ScalarNoise(EffectCursor& cursor, const std::uint8_t* context) {
    // The operand comes first in the stream, then the frequency and the octave count; reading them
    // in another order would take one for the other.
    const float s = EvalEffectScalar(cursor, context);
    const float frequency = Float(cursor);
    const std::uint32_t octaves = Word(cursor);
    return kSigned ? EffectSignedValueNoise(octaves, s * frequency)
                   : EffectValueNoise(octaves, s * frequency);
}

float ScalarLet(EffectCursor& cursor, const std::uint8_t* context) {
    const float value = EvalEffectScalar(cursor, context);
    // The second expression sees these four bytes as its whole context, so it reads the value at
    // offset 0 as often as it likes while the first expression runs once. Fields of the outer
    // context are out of its reach.
    std::uint8_t temporary[sizeof(float)];
    std::memcpy(temporary, &value, sizeof(value));
    return EvalEffectScalar(cursor, temporary);
}

float ScalarArguments(EffectCursor& cursor, const std::uint8_t* context) {
    std::uint32_t count = Word(cursor);
    // Keeps the loop within the array below.
    if (count > ep::kMaxArguments) count = ep::kMaxArguments;
    float arguments[ep::kMaxArguments] = {};
    // Argument i lies at offset 4 * i for the last expression, so the third is read at 8.
    // Arguments are evaluated in the outer context and cannot read each other; slots past count
    // hold 0.
    for (std::uint32_t i = 0; i < count; ++i) arguments[i] = EvalEffectScalar(cursor, context);
    return EvalEffectScalar(cursor, reinterpret_cast<const std::uint8_t*>(arguments));
}

float ScalarWrap(EffectCursor& cursor, const std::uint8_t* context) {
    const float value = EvalEffectScalar(cursor, context);
    // The sign of a computed modulus is dropped here. ScalarWrapConstant passes its constant as it
    // stands, so a negative one gives 0 there.
    return Wrap(value, std::fabs(EvalEffectScalar(cursor, context)));
}

float ScalarWrapConstant(EffectCursor& cursor, const std::uint8_t* context) {
    const float value = EvalEffectScalar(cursor, context);
    return Wrap(value, Float(cursor));
}

// Over a zero divisor, 0 gives 0 instead of NaN and 1 gives 2^126, about 8.5e37. Dividends of
// magnitude 4 and above still overflow to infinity. A negative zero divisor is replaced by the
// same positive number.
float ScalarDivide(EffectCursor& cursor, const std::uint8_t* context) {
    const float dividend = EvalEffectScalar(cursor, context);
    float divisor = EvalEffectScalar(cursor, context);
    // The smallest normal float keeps the quotient finite for ordinary dividends.
    if (divisor == 0.0f) divisor = 1.1754944e-38f;
    return dividend / divisor;
}

template <bool kProduct>
float ScalarFold(EffectCursor& cursor, const std::uint8_t* context) {
    const std::uint32_t count = Word(cursor);
    // The first operand is evaluated before the count is looked at, so counts 0 and 1 both return
    // it alone.
    float result = EvalEffectScalar(cursor, context);
    for (std::uint32_t i = 1; i < count; ++i) {
        const float value = EvalEffectScalar(cursor, context);
        result = kProduct ? result * value : result + value;
    }
    return result;
}

float ScalarPolynomial(EffectCursor& cursor, const std::uint8_t* context) {
    const std::uint32_t count = Word(cursor);
    const float x = EvalEffectScalar(cursor, context);
    // At least one coefficient is read, even for a count of 0, so the index of the last one cannot
    // go below 0.
    const std::uint32_t terms = count < 1 ? 1 : count;
    const std::uint32_t* coefficients = cursor;
    cursor += terms;
    float result = std::bit_cast<float>(coefficients[terms - 1]);
    // Horner's scheme from the highest power down, with coefficients stored lowest first: 1, 2, 3
    // at x = 2 give 3, then 3 * 2 + 2 = 8, then 8 * 2 + 1 = 17.
    for (std::uint32_t i = terms - 1; i > 0; --i)
        result = result * x + std::bit_cast<float>(coefficients[i - 1]);
    return result;
}

float ScalarUnlessNegative(EffectCursor& cursor, const std::uint8_t* context) {
    const float condition = EvalEffectScalar(cursor, context);
    const std::uint32_t length = Word(cursor);
    EffectCursor inner = cursor;
    // The caller's cursor passes the expression by its stored length whether or not it is run, so
    // both outcomes continue at the same word.
    cursor += length;
    // A NaN condition is not below 0 and evaluates the expression.
    if (condition < 0.0f) return 0.0f;
    return EvalEffectScalar(inner, context);
}

// Keys are pairs of position and value in ascending order, and at least one is needed. Outside the
// keys the first or last value holds; a NaN x fails each comparison and gives the last.
float ScalarLinearCurve(EffectCursor& cursor, const std::uint8_t* context) {
    const float x = EvalEffectScalar(cursor, context);
    const std::uint32_t count = Word(cursor);
    const std::uint32_t* keys = cursor;
    cursor += 2 * count;
    auto key = [keys](std::uint32_t i) { return std::bit_cast<float>(keys[2 * i]); };
    auto value = [keys](std::uint32_t i) { return std::bit_cast<float>(keys[2 * i + 1]); };
    if (x < key(0)) return value(0);
    for (std::uint32_t i = 1; i < count; ++i) {
        if (x < key(i)) {
            // Here key(i - 1) <= x < key(i), so the divisor is above 0 even where positions
            // repeat. Keys (0, 10) and (2, 20) at x = 0.5 give 10 + 10 * 0.5 / 2 = 12.5.
            return value(i - 1) + (value(i) - value(i - 1)) * (x - key(i - 1)) / (key(i) - key(i - 1));
        }
    }
    return value(count - 1);
}

float ScalarCubicCurve(EffectCursor& cursor, const std::uint8_t* context) {
    const float x = EvalEffectScalar(cursor, context);
    const std::uint32_t count = Word(cursor);
    const float start = Float(cursor);
    const std::uint32_t* segments = cursor;
    // Five words for each segment, its end position and four coefficients, then one word for the
    // value past the last segment.
    cursor += 5 * count + 1;
    auto at = [segments](std::uint32_t i, std::uint32_t field) {
        return std::bit_cast<float>(segments[5 * i + field]);
    };
    // Before the start the curve holds the first segment's constant term, its value at t = 0; this
    // needs at least one segment.
    if (x < start) return at(0, 1);
    float previous = start;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (at(i, 0) > x) {
            // The offset counts from the segment's own start and is not scaled to 0..1, so the
            // coefficients are in units of x. A first segment starting at 0 with coefficients 1,
            // 3, 0, 0 gives 2.5 at x = 0.5.
            const float t = x - previous;
            return at(i, 1) + t * (at(i, 2) + t * (at(i, 3) + t * at(i, 4)));
        }
        // A segment stores only its end, which is also where the next one starts.
        previous = at(i, 0);
    }
    return std::bit_cast<float>(segments[5 * count]);
}

template <int kNumerators, int kDenominators>
float ScalarFieldRatio(EffectCursor& cursor, const std::uint8_t* context) {
    float numerator = 1.0f;
    // Each factor is a float field named by its own offset word, numerators first: the form with 2
    // and 1 computes a * b / c. The denominator is used as it is, without the replacement
    // ScalarDivide makes.
    for (int i = 0; i < kNumerators; ++i) numerator *= FieldFloat(context, Word(cursor));
    float denominator = 1.0f;
    for (int i = 0; i < kDenominators; ++i) denominator *= FieldFloat(context, Word(cursor));
    return numerator / denominator;
}

float ScalarHarmonic(EffectCursor& cursor, const std::uint8_t* context) {
    const float s = EvalEffectScalar(cursor, context);
    const float frequency = Float(cursor);
    const std::uint32_t octaves = Word(cursor);
    const float sineWeight = Float(cursor);
    const float cosineWeight = Float(cursor);
    float sine = 0.0f;
    float cosine = 0.0f;
    SinCos(frequency * s, &sine, &cosine);
    // The first octave is always included, so octave counts 0 and 1 give the same result.
    float result = sineWeight * sine + cosineWeight * cosine;
    float amplitude = 1.0f;
    // Past some 150 octaves the amplitude is 0 and nothing more can change.
    for (std::uint32_t octave = 1; octave < octaves && amplitude != 0.0f; ++octave) {
        // The double-angle formulas step from one octave to the next without another SinCos call.
        // The new sine goes to a temporary because the cosine line still belongs to the old angle
        // and the sine needs the old cosine.
        const float doubledSine = 2.0f * sine * cosine;
        cosine = 2.0f * cosine * cosine - 1.0f;
        sine = doubledSine;
        amplitude *= 0.5f;
        result += amplitude * (sineWeight * sine + cosineWeight * cosine);
    }
    return result;
}

template <class Reduce>
float ScalarOfTwoVectors(EffectCursor& cursor, const std::uint8_t* context, Reduce reduce) {
    S_VECTOR4 first;
    S_VECTOR4 second;
    // Each operand has its own buffer, and the results are read through the returned pointers,
    // since a constant, field or register operand leaves its buffer unwritten.
    const S_VECTOR4* a = EvalEffectVector(cursor, context, &first);
    const S_VECTOR4* b = EvalEffectVector(cursor, context, &second);
    return reduce(*a, *b);
}

float SquaredDistance(const S_VECTOR4& a, const S_VECTOR4& b) {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    const float dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// These macros build lambdas without captures, which convert to the table's function pointer type.
// The operand is evaluated once into a local, so an expression may name it twice without reading
// the stream twice.
#define EFFECT_SCALAR_UNARY(expression)                              \
    [](EffectCursor& cursor, const std::uint8_t* context) -> float { \
        const float s = EvalEffectScalar(cursor, context);           \
        return expression;                                           \
    }
// Two separate statements fix the order of the operands in the stream, which function arguments
// would not. With a NaN operand, the maximum built on this returns s1 and the minimum s2.
#define EFFECT_SCALAR_BINARY(expression)                             \
    [](EffectCursor& cursor, const std::uint8_t* context) -> float { \
        const float s1 = EvalEffectScalar(cursor, context);          \
        const float s2 = EvalEffectScalar(cursor, context);          \
        return expression;                                           \
    }
#define EFFECT_SCALAR_WITH_CONSTANT(expression)                      \
    [](EffectCursor& cursor, const std::uint8_t* context) -> float { \
        const float s = EvalEffectScalar(cursor, context);           \
        const float c = Float(cursor);                               \
        return expression;                                           \
    }

// The opcode is the index, so an entry's position is part of the program format and must agree
// with the programs' encoding. The words 11, 0, 1.0, 2.0 run entry 11, whose operand is entry 0
// with the constant 1.0, and give 3.
const ScalarOperator kEffectScalarOperators[ep::kScalarCount] = {
    [](EffectCursor& cursor, const std::uint8_t*) { return Float(cursor); },
    [](EffectCursor& cursor, const std::uint8_t* context) { return FieldFloat(context, Word(cursor)); },
    ScalarRandom,
    ScalarNoise<false>,
    ScalarNoise<true>,
    ScalarLet,
    ScalarArguments,
    EFFECT_SCALAR_UNARY(-s),
    ScalarWrap,
    ScalarWrapConstant,
    EFFECT_SCALAR_BINARY(s1 + s2),
    EFFECT_SCALAR_WITH_CONSTANT(s + c),
    EFFECT_SCALAR_BINARY(s1 - s2),
    EFFECT_SCALAR_BINARY(s1* s2),
    EFFECT_SCALAR_WITH_CONSTANT(s* c),
    ScalarDivide,
    ScalarFold<false>,
    ScalarFold<true>,
    EFFECT_SCALAR_UNARY(s* s),
    EFFECT_SCALAR_UNARY(s* s* s),
    ScalarPolynomial,
    EFFECT_SCALAR_UNARY(std::sqrt(s)),
    EFFECT_SCALAR_UNARY(FastSin(s)),
    EFFECT_SCALAR_UNARY(FastCos(s)),
    EFFECT_SCALAR_UNARY(static_cast<float>(std::tan(static_cast<double>(s)))),
    EFFECT_SCALAR_UNARY(std::exp(s)),
    EFFECT_SCALAR_UNARY(std::log(s)),
    ScalarUnlessNegative,
    [](EffectCursor& cursor, const std::uint8_t* context) {
        return Select(cursor, context, false,
                      [context](EffectCursor& inner) { return EvalEffectScalar(inner, context); });
    },
    [](EffectCursor& cursor, const std::uint8_t* context) {
        return Select(cursor, context, true,
                      [context](EffectCursor& inner) { return EvalEffectScalar(inner, context); });
    },
    ScalarLinearCurve,
    ScalarCubicCurve,
    ScalarFieldRatio<2, 1>,
    ScalarFieldRatio<3, 2>,
    ScalarFieldRatio<4, 3>,
    EFFECT_SCALAR_BINARY(s1 < s2 ? s2 : s1),
    EFFECT_SCALAR_WITH_CONSTANT(s < c ? c : s),
    EFFECT_SCALAR_BINARY(s1 < s2 ? s1 : s2),
    EFFECT_SCALAR_WITH_CONSTANT(s < c ? s : c),
    [](EffectCursor& cursor, const std::uint8_t* context) {
        S_VECTOR4 buffer;
        const S_VECTOR4* v = EvalEffectVector(cursor, context, &buffer);
        return std::sqrt(Dot3(*v, *v));
    },
    [](EffectCursor& cursor, const std::uint8_t* context) {
        S_VECTOR4 buffer;
        const S_VECTOR4* v = EvalEffectVector(cursor, context, &buffer);
        return Dot3(*v, *v);
    },
    [](EffectCursor& cursor, const std::uint8_t* context) {
        return ScalarOfTwoVectors(cursor, context, Dot3);
    },
    [](EffectCursor& cursor, const std::uint8_t* context) {
        return ScalarOfTwoVectors(cursor, context, [](const S_VECTOR4& a, const S_VECTOR4& b) {
            return std::sqrt(SquaredDistance(a, b));
        });
    },
    [](EffectCursor& cursor, const std::uint8_t* context) {
        return ScalarOfTwoVectors(cursor, context, SquaredDistance);
    },
    [](EffectCursor& cursor, const std::uint8_t* context) {
        // The statement runs first, so the expression after it can read the register it stored.
        ExecEffectStatement(cursor, context);
        return EvalEffectScalar(cursor, context);
    },
    [](EffectCursor& cursor, const std::uint8_t* context) {
        // The new base holds for this one expression only; the caller keeps its own context.
        const std::uint8_t* base = RelativeBase(cursor, context);
        return EvalEffectScalar(cursor, base);
    },
    ScalarHarmonic,
    [](EffectCursor& cursor, const std::uint8_t* context) {
        const std::uint8_t* base = PointerBase(cursor, context);
        return EvalEffectScalar(cursor, base);
    },
};

#undef EFFECT_SCALAR_UNARY
#undef EFFECT_SCALAR_BINARY
#undef EFFECT_SCALAR_WITH_CONSTANT

// ---- vectors ----------------------------------------------------------------------------------------------

S_VECTOR4 Rotated(const S_VECTOR4& a, const S_VECTOR4& k, float cosine, float sine) {
    // Rodrigues' rotation, which needs a unit axis k. For a = (1, 0, 0), k = (0, 0, 1) and a
    // quarter turn, cosine 0 and sine 1, the result is (0, 1, 0). The w of a passes through.
    const float along = Dot3(k, a) * (1.0f - cosine);
    return {a.x * cosine + (k.y * a.z - k.z * a.y) * sine + k.x * along,
            a.y * cosine + (k.z * a.x - k.x * a.z) * sine + k.y * along,
            a.z * cosine + (k.x * a.y - k.y * a.x) * sine + k.z * along, a.w};
}

// Evaluates the first operand into the caller's buffer and the second into a temporary, then writes f of
// both into the buffer; every component is read before the buffer is written.
template <class Combine>
const S_VECTOR4* VectorOfTwo(EffectCursor& cursor, const std::uint8_t* context, S_VECTOR4* out,
                             Combine combine) {
    // A separate buffer is needed here, since the first result may already be in out and would be
    // overwritten by the second.
    S_VECTOR4 second;
    const S_VECTOR4* a = EvalEffectVector(cursor, context, out);
    const S_VECTOR4* b = EvalEffectVector(cursor, context, &second);
    *out = combine(*a, *b);
    return out;
}

template <class Combine>
const S_VECTOR4* VectorOfThree(EffectCursor& cursor, const std::uint8_t* context, S_VECTOR4* out,
                               Combine combine) {
    S_VECTOR4 second;
    S_VECTOR4 third;
    const S_VECTOR4* a = EvalEffectVector(cursor, context, out);
    const S_VECTOR4* b = EvalEffectVector(cursor, context, &second);
    const S_VECTOR4* c = EvalEffectVector(cursor, context, &third);
    *out = combine(*a, *b, *c);
    return out;
}

template <bool kScalarWeights>
const S_VECTOR4* VectorWeightedSum(EffectCursor& cursor, const std::uint8_t* context, S_VECTOR4* out) {
    const std::uint32_t count = Word(cursor);
    // The total is kept apart from out, because StoreVector passes a register as out and a term
    // may read that same register; it then sees the old value until the sum is complete.
    S_VECTOR4 sum = {0.0f, 0.0f, 0.0f, 0.0f};
    // A count of 0 still reads one term with its weight.
    for (std::uint32_t i = 0; i < (count < 1 ? 1 : count); ++i) {
        S_VECTOR4 term;
        const S_VECTOR4* v = EvalEffectVector(cursor, context, &term);
        const float weight = kScalarWeights ? EvalEffectScalar(cursor, context) : Float(cursor);
        sum = {sum.x + v->x * weight, sum.y + v->y * weight, sum.z + v->z * weight, sum.w + v->w * weight};
    }
    *out = sum;
    return out;
}

template <bool kConstantFactor>
const S_VECTOR4* VectorScale(EffectCursor& cursor, const std::uint8_t* context, S_VECTOR4* out) {
    const S_VECTOR4* v = EvalEffectVector(cursor, context, out);
    const float s = kConstantFactor ? Float(cursor) : EvalEffectScalar(cursor, context);
    *out = {v->x * s, v->y * s, v->z * s, v->w * s};
    return out;
}

const S_VECTOR4* VectorNormalize(EffectCursor& cursor, const std::uint8_t* context, S_VECTOR4* out) {
    const S_VECTOR4* v = EvalEffectVector(cursor, context, out);
    // The length leaves w out, and w is passed on undivided. A vector of length 0 divides 0 by 0
    // and gives NaN in x, y and z.
    const float length = std::sqrt(Dot3(*v, *v));
    *out = {v->x / length, v->y / length, v->z / length, v->w};
    return out;
}

const S_VECTOR4* VectorTransform(EffectCursor& cursor, const std::uint8_t* context, S_VECTOR4* out) {
    S_MATRIX44 buffer;
    const S_VECTOR4* v = EvalEffectVector(cursor, context, out);
    const S_MATRIX44* m = EvalEffectMatrix(cursor, context, &buffer);
    const S_VECTOR4 p = *v;
    // The vector is a row on the left of the matrix, so row 3 acts as the translation and is
    // scaled by w: with w = 0 a direction is turned but not moved.
    const auto& a = m->m;
    *out = {p.x * a[0][0] + p.y * a[1][0] + p.z * a[2][0] + p.w * a[3][0],
            p.x * a[0][1] + p.y * a[1][1] + p.z * a[2][1] + p.w * a[3][1],
            p.x * a[0][2] + p.y * a[1][2] + p.z * a[2][2] + p.w * a[3][2],
            p.x * a[0][3] + p.y * a[1][3] + p.z * a[2][3] + p.w * a[3][3]};
    return out;
}

const S_VECTOR4* VectorRotate(EffectCursor& cursor, const std::uint8_t* context, S_VECTOR4* out) {
    S_VECTOR4 axisBuffer;
    const S_VECTOR4* a = EvalEffectVector(cursor, context, out);
    const S_VECTOR4* k = EvalEffectVector(cursor, context, &axisBuffer);
    float cosine = 0.0f;
    float sine = 0.0f;
    EvalEffectAnglePair(cursor, context, &cosine, &sine);
    *out = Rotated(*a, *k, cosine, sine);
    return out;
}

const S_VECTOR4* VectorRotateAbout(EffectCursor& cursor, const std::uint8_t* context, S_VECTOR4* out) {
    S_VECTOR4 axisBuffer;
    S_VECTOR4 centreBuffer;
    const S_VECTOR4* a = EvalEffectVector(cursor, context, out);
    const S_VECTOR4* k = EvalEffectVector(cursor, context, &axisBuffer);
    const S_VECTOR4* c = EvalEffectVector(cursor, context, &centreBuffer);
    float cosine = 0.0f;
    float sine = 0.0f;
    EvalEffectAnglePair(cursor, context, &cosine, &sine);
    // The point is rotated relative to the centre and then moved back: (2, 0, 0) about (1, 0, 0)
    // with axis z and a quarter turn becomes (1, 0, 0), then (0, 1, 0), then (1, 1, 0).
    const S_VECTOR4 centre = *c;
    const S_VECTOR4 turned =
        Rotated({a->x - centre.x, a->y - centre.y, a->z - centre.z, a->w}, *k, cosine, sine);
    *out = {turned.x + centre.x, turned.y + centre.y, turned.z + centre.z, turned.w};
    return out;
}

const S_VECTOR4* VectorCompose(EffectCursor& cursor, const std::uint8_t* context, S_VECTOR4* out) {
    // Three expressions in stream order, each in its own statement to fix that order; w is a plain
    // constant after them.
    const float x = EvalEffectScalar(cursor, context);
    const float y = EvalEffectScalar(cursor, context);
    const float z = EvalEffectScalar(cursor, context);
    *out = {x, y, z, Float(cursor)};
    return out;
}

const S_VECTOR4* VectorSpherical(EffectCursor& cursor, const std::uint8_t* context, S_VECTOR4* out) {
    float cos1 = 0.0f;
    float sin1 = 0.0f;
    float cos2 = 0.0f;
    float sin2 = 0.0f;
    // The second angle is measured from the y axis and the first turns around y starting at z. A
    // second angle of 0 gives (0, radius, 0); a quarter turn with a first angle of 0 gives (0, 0,
    // radius).
    EvalEffectAnglePair(cursor, context, &cos1, &sin1);
    EvalEffectAnglePair(cursor, context, &cos2, &sin2);
    const float radius = EvalEffectScalar(cursor, context);
    *out = {radius * sin1 * sin2, radius * cos2, radius * cos1 * sin2, Float(cursor)};
    return out;
}

const S_VECTOR4* VectorCylindrical(EffectCursor& cursor, const std::uint8_t* context, S_VECTOR4* out) {
    float cosine = 0.0f;
    float sine = 0.0f;
    // The angle turns around y starting at z, as in VectorSpherical, and the height comes before
    // the radius in the stream.
    EvalEffectAnglePair(cursor, context, &cosine, &sine);
    const float height = EvalEffectScalar(cursor, context);
    const float radius = EvalEffectScalar(cursor, context);
    *out = {radius * sine, height, radius * cosine, Float(cursor)};
    return out;
}

const S_VECTOR4* VectorObject(EffectCursor& cursor, const std::uint8_t* context, S_VECTOR4* out) {
    return WriteEffectObjectVector(EvalEffectObject(cursor, context), out);
}

template <int kRegister>
const S_VECTOR4* VectorRegister(EffectCursor&, const std::uint8_t*, S_VECTOR4*) {
    // Returns the register itself, not a copy, so a store that runs before the caller reads the
    // result shows through this pointer. The caller's buffer stays untouched.
    return &t_registers.vectors[kRegister];
}

template <int kMatrix, int kRow>
const S_VECTOR4* MatrixRegisterRow(EffectCursor&, const std::uint8_t*, S_VECTOR4*) {
    // A matrix row is four consecutive floats and is read in place as a vector.
    return reinterpret_cast<const S_VECTOR4*>(t_registers.matrices[kMatrix].m[kRow]);
}

const VectorOperator kEffectVectorOperators[ep::kVectorCount] = {
    [](EffectCursor& cursor, const std::uint8_t* context, S_VECTOR4* out) -> const S_VECTOR4* {
        const S_VECTOR4* v = EvalEffectVector(cursor, context, out);
        // Forces the operand into the buffer. StoreVector and MatrixRows look only at their
        // buffer, so a constant, field or register operand reaches them only when wrapped in this
        // operator.
        if (v != out) *out = *v;
        return out;
    },
    [](EffectCursor& cursor, const std::uint8_t*, S_VECTOR4*) -> const S_VECTOR4* {
        // The word's address is kept before the cursor moves on, because the offset counts from
        // that address.
        const std::uint32_t* word = cursor++;
        return reinterpret_cast<const S_VECTOR4*>(Relative(word));
    },
    [](EffectCursor& cursor, const std::uint8_t* context, S_VECTOR4*) -> const S_VECTOR4* {
        // The field is returned in place without a copy, so unlike the fields read by FieldFloat
        // it must be aligned for S_VECTOR4.
        return reinterpret_cast<const S_VECTOR4*>(context + Word(cursor));
    },
    VectorNormalize,
    [](EffectCursor& cursor, const std::uint8_t* context, S_VECTOR4* out) {
        return VectorOfTwo(cursor, context, out, [](const S_VECTOR4& a, const S_VECTOR4& b) {
            return S_VECTOR4{a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
        });
    },
    [](EffectCursor& cursor, const std::uint8_t* context, S_VECTOR4* out) {
        return VectorOfTwo(cursor, context, out, [](const S_VECTOR4& a, const S_VECTOR4& b) {
            return S_VECTOR4{a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
        });
    },
    VectorWeightedSum<false>,
    VectorWeightedSum<true>,
    VectorScale<false>,
    VectorScale<true>,
    [](EffectCursor& cursor, const std::uint8_t* context, S_VECTOR4* out) {
        return VectorOfTwo(cursor, context, out, [](const S_VECTOR4& a, const S_VECTOR4& b) {
            return S_VECTOR4{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
        });
    },
    VectorTransform,
    [](EffectCursor& cursor, const std::uint8_t* context, S_VECTOR4* out) {
        return VectorOfTwo(cursor, context, out, [](const S_VECTOR4& a, const S_VECTOR4& b) {
            // Projection of a onto the direction b, which must have unit length: (3, 4, 0) onto
            // (1, 0, 0) gives (3, 0, 0).
            const float d = Dot3(a, b);
            return S_VECTOR4{b.x * d, b.y * d, b.z * d, a.w};
        });
    },
    [](EffectCursor& cursor, const std::uint8_t* context, S_VECTOR4* out) {
        return VectorOfThree(cursor, context, out,
                             [](const S_VECTOR4& a, const S_VECTOR4& b, const S_VECTOR4& c) {
                                 // The nearest point to a on the line through c along the unit
                                 // direction b: a = (3, 4, 0), c = (1, 1, 0) and b = (1, 0, 0)
                                 // give d = 2 and the point (3, 1, 0).
                                 const float d = (a.x - c.x) * b.x + (a.y - c.y) * b.y + (a.z - c.z) * b.z;
                                 return S_VECTOR4{c.x + b.x * d, c.y + b.y * d, c.z + b.z * d, a.w};
                             });
    },
    [](EffectCursor& cursor, const std::uint8_t* context, S_VECTOR4* out) {
        return VectorOfTwo(cursor, context, out, [](const S_VECTOR4& a, const S_VECTOR4& b) {
            // What is left of a after its part along the unit vector b is removed: (3, 4, 0) with
            // b = (1, 0, 0) gives (0, 4, 0).
            const float d = Dot3(a, b);
            return S_VECTOR4{a.x - b.x * d, a.y - b.y * d, a.z - b.z * d, a.w};
        });
    },
    [](EffectCursor& cursor, const std::uint8_t* context, S_VECTOR4* out) {
        return VectorOfThree(
            cursor, context, out, [](const S_VECTOR4& a, const S_VECTOR4& b, const S_VECTOR4& c) {
                // Drops a onto the plane through c with unit normal b: a = (3, 4, 0), c = (1, 1,
                // 0) and b = (1, 0, 0) give r = (2, 3, 0), d = 2 and the point (1, 4, 0).
                const S_VECTOR4 r = {a.x - c.x, a.y - c.y, a.z - c.z, 0.0f};
                const float d = Dot3(r, b);
                return S_VECTOR4{r.x - b.x * d + c.x, r.y - b.y * d + c.y, r.z - b.z * d + c.z, a.w};
            });
    },
    [](EffectCursor& cursor, const std::uint8_t* context, S_VECTOR4* out) {
        return VectorOfTwo(cursor, context, out, [](const S_VECTOR4& a, const S_VECTOR4& b) {
            return S_VECTOR4{a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w};
        });
    },
    VectorRotate,
    VectorRotateAbout,
    VectorCompose,
    VectorSpherical,
    VectorCylindrical,
    [](EffectCursor& cursor, const std::uint8_t* context, S_VECTOR4* out) {
        return Select(cursor, context, false,
                      [context, out](EffectCursor& inner) { return EvalEffectVector(inner, context, out); });
    },
    [](EffectCursor& cursor, const std::uint8_t* context, S_VECTOR4* out) {
        return Select(cursor, context, true,
                      [context, out](EffectCursor& inner) { return EvalEffectVector(inner, context, out); });
    },
    VectorRegister<0>,
    VectorRegister<1>,
    VectorRegister<2>,
    VectorRegister<3>,
    MatrixRegisterRow<0, 0>,
    MatrixRegisterRow<0, 1>,
    MatrixRegisterRow<0, 2>,
    MatrixRegisterRow<0, 3>,
    MatrixRegisterRow<1, 0>,
    MatrixRegisterRow<1, 1>,
    MatrixRegisterRow<1, 2>,
    MatrixRegisterRow<1, 3>,
    [](EffectCursor& cursor, const std::uint8_t* context, S_VECTOR4* out) {
        ExecEffectStatement(cursor, context);
        return EvalEffectVector(cursor, context, out);
    },
    [](EffectCursor& cursor, const std::uint8_t* context, S_VECTOR4* out) {
        const std::uint8_t* base = RelativeBase(cursor, context);
        return EvalEffectVector(cursor, base, out);
    },
    VectorObject,
    [](EffectCursor& cursor, const std::uint8_t* context, S_VECTOR4* out) {
        const std::uint8_t* base = PointerBase(cursor, context);
        return EvalEffectVector(cursor, base, out);
    },
};

// ---- matrices ---------------------------------------------------------------------------------------------

S_MATRIX44 Product(const S_MATRIX44& a, const S_MATRIX44& b) {
    // Built in a local and returned by value, so the caller may assign the result over one of the
    // operands. With row vectors, a acts first and b second.
    S_MATRIX44 out;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            out.m[r][c] =
                a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c] + a.m[r][3] * b.m[3][c];
        }
    }
    return out;
}

S_MATRIX44 AxisAngle(EffectCursor& cursor, const std::uint8_t* context) {
    S_VECTOR4 axisBuffer;
    const S_VECTOR4* axis = EvalEffectVector(cursor, context, &axisBuffer);
    float cosine = 0.0f;
    float sine = 0.0f;
    EvalEffectAnglePair(cursor, context, &cosine, &sine);
    S_MATRIX44 rotation;
    // This call takes the sine before the cosine, the reverse of the angle pair's order.
    MakeAxisAngleMatrix(&rotation, axis, sine, cosine);
    return rotation;
}

const S_MATRIX44* MatrixMultiply(EffectCursor& cursor, const std::uint8_t* context, S_MATRIX44* out) {
    S_MATRIX44 second;
    const S_MATRIX44* a = EvalEffectMatrix(cursor, context, out);
    const S_MATRIX44* b = EvalEffectMatrix(cursor, context, &second);
    *out = Product(*a, *b);
    return out;
}

const S_MATRIX44* MatrixScaleColumns(EffectCursor& cursor, const std::uint8_t* context, S_MATRIX44* out) {
    S_VECTOR4 buffer;
    const S_MATRIX44* m = EvalEffectMatrix(cursor, context, out);
    const S_VECTOR4* v = EvalEffectVector(cursor, context, &buffer);
    const float scale[4] = {v->x, v->y, v->z, v->w};
    S_MATRIX44 result;
    for (int r = 0; r < 4; ++r) {
        // Scaling columns equals multiplying by a diagonal matrix on the right, so the scale acts
        // after m, on its translation too.
        for (int c = 0; c < 4; ++c) result.m[r][c] = m->m[r][c] * scale[c];
    }
    *out = result;
    return out;
}

const S_MATRIX44* MatrixRotate(EffectCursor& cursor, const std::uint8_t* context, S_MATRIX44* out) {
    const S_MATRIX44* m = EvalEffectMatrix(cursor, context, out);
    // Copied before the axis and angle are evaluated, so a register store inside them cannot
    // change the left operand.
    const S_MATRIX44 left = *m;
    *out = Product(left, AxisAngle(cursor, context));
    return out;
}

const S_MATRIX44* MatrixTranslate(EffectCursor& cursor, const std::uint8_t* context, S_MATRIX44* out) {
    S_VECTOR4 buffer;
    const S_MATRIX44* m = EvalEffectMatrix(cursor, context, out);
    const S_VECTOR4* v = EvalEffectVector(cursor, context, &buffer);
    const float move[3] = {v->x, v->y, v->z};
    S_MATRIX44 result = *m;
    for (int r = 0; r < 4; ++r) {
        // Equals multiplying by a translation matrix on the right. For an affine matrix column 3
        // is 0, 0, 0, 1, so only row 3 moves: (5, 0, 0, 1) with a move of (1, 2, 3) becomes (6, 2,
        // 3, 1).
        for (int c = 0; c < 3; ++c) result.m[r][c] += result.m[r][3] * move[c];
    }
    *out = result;
    return out;
}

const S_MATRIX44* MatrixInverse(EffectCursor& cursor, const std::uint8_t* context, S_MATRIX44* out) {
    const S_MATRIX44* m = EvalEffectMatrix(cursor, context, out);
    // Into a zeroed matrix, so that a singular input gives zeros; the operand itself, which may be a
    // program constant or a context field, is never written.
    S_MATRIX44 inverse{};
    InvertAffineMatrix(&inverse, m);
    *out = inverse;
    return out;
}

const S_MATRIX44* MatrixTranspose(EffectCursor& cursor, const std::uint8_t* context, S_MATRIX44* out) {
    const S_MATRIX44* m = EvalEffectMatrix(cursor, context, out);
    // The operand may lie in out, where transposing in place would overwrite elements not yet
    // read.
    S_MATRIX44 result;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) result.m[r][c] = m->m[c][r];
    }
    *out = result;
    return out;
}

const S_MATRIX44* MatrixRows(EffectCursor& cursor, const std::uint8_t* context, S_MATRIX44* out) {
    // Each row is written only through its buffer: a pass-through row leaves the buffer's row as it was.
    for (auto& row : out->m) EvalEffectVector(cursor, context, reinterpret_cast<S_VECTOR4*>(row));
    return out;
}

const MatrixOperator kEffectMatrixOperators[ep::kMatrixCount] = {
    [](EffectCursor& cursor, const std::uint8_t* context, S_MATRIX44* out) -> const S_MATRIX44* {
        const S_MATRIX44* m = EvalEffectMatrix(cursor, context, out);
        // As with vectors, this puts a constant, field or register matrix into the buffer, which
        // StoreMatrix needs because it ignores the returned pointer.
        if (m != out) *out = *m;
        return out;
    },
    [](EffectCursor& cursor, const std::uint8_t*, S_MATRIX44*) -> const S_MATRIX44* {
        const std::uint32_t* word = cursor++;
        return reinterpret_cast<const S_MATRIX44*>(Relative(word));
    },
    [](EffectCursor& cursor, const std::uint8_t* context, S_MATRIX44*) -> const S_MATRIX44* {
        return reinterpret_cast<const S_MATRIX44*>(context + Word(cursor));
    },
    [](EffectCursor&, const std::uint8_t*, S_MATRIX44* out) -> const S_MATRIX44* {
        *out = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
        return out;
    },
    MatrixMultiply,
    MatrixScaleColumns,
    MatrixRotate,
    MatrixTranslate,
    [](EffectCursor& cursor, const std::uint8_t* context, S_MATRIX44* out) -> const S_MATRIX44* {
        S_VECTOR4 buffer;
        const S_VECTOR4* v = EvalEffectVector(cursor, context, &buffer);
        MakeScaleMatrix(out, v);
        return out;
    },
    [](EffectCursor& cursor, const std::uint8_t* context, S_MATRIX44* out) -> const S_MATRIX44* {
        *out = AxisAngle(cursor, context);
        return out;
    },
    MatrixInverse,
    MatrixTranspose,
    MatrixRows,
    [](EffectCursor& cursor, const std::uint8_t* context, S_MATRIX44* out) {
        return Select(cursor, context, false,
                      [context, out](EffectCursor& inner) { return EvalEffectMatrix(inner, context, out); });
    },
    [](EffectCursor& cursor, const std::uint8_t* context, S_MATRIX44* out) {
        return Select(cursor, context, true,
                      [context, out](EffectCursor& inner) { return EvalEffectMatrix(inner, context, out); });
    },
    [](EffectCursor&, const std::uint8_t*, S_MATRIX44*) -> const S_MATRIX44* {
        // A pointer to the live register, so a later store changes what the caller reads through
        // it.
        return &t_registers.matrices[0];
    },
    [](EffectCursor&, const std::uint8_t*, S_MATRIX44*) -> const S_MATRIX44* {
        return &t_registers.matrices[1];
    },
    [](EffectCursor& cursor, const std::uint8_t* context, S_MATRIX44* out) {
        ExecEffectStatement(cursor, context);
        return EvalEffectMatrix(cursor, context, out);
    },
    [](EffectCursor& cursor, const std::uint8_t* context, S_MATRIX44* out) {
        const std::uint8_t* base = RelativeBase(cursor, context);
        return EvalEffectMatrix(cursor, base, out);
    },
    [](EffectCursor& cursor, const std::uint8_t* context, S_MATRIX44* out) {
        const std::uint8_t* base = PointerBase(cursor, context);
        return EvalEffectMatrix(cursor, base, out);
    },
};

// ---- angle pairs, objects, statements ---------------------------------------------------------------------

void AnglePairBetween(EffectCursor& cursor, const std::uint8_t* context, float* cosine, float* sine,
                      bool unit) {
    S_VECTOR4 first;
    S_VECTOR4 second;
    const S_VECTOR4* a = EvalEffectVector(cursor, context, &first);
    const S_VECTOR4* b = EvalEffectVector(cursor, context, &second);
    float c = Dot3(*a, *b);
    // One square root of the product of squared lengths serves both vectors: (2, 0, 0) and (3, 3,
    // 0) give 6 / sqrt(4 * 18), about 0.7071. Unit vectors skip the division. The sine is never
    // negative, so the pair describes an angle from 0 to half a turn without a direction.
    if (!unit) c /= std::sqrt(Dot3(*a, *a) * Dot3(*b, *b));
    *cosine = c;
    // Rounding may carry |c| a little past 1; the sine of such a pair is 0, not NaN.
    const float squared = 1.0f - c * c;
    *sine = std::sqrt(squared > 0.0f ? squared : 0.0f);
}

const AnglePairOperator kEffectAnglePairOperators[ep::kAnglePairCount] = {
    [](EffectCursor& cursor, const std::uint8_t*, float* cosine, float* sine) {
        *cosine = Float(cursor);
        *sine = Float(cursor);
    },
    [](EffectCursor& cursor, const std::uint8_t* context, float* cosine, float* sine) {
        float angle = EvalEffectScalar(cursor, context);
        // Angles beyond one turn are reduced with their sign kept: 7.0 becomes about 0.7168 and
        // -7.0 about -0.7168.
        if (std::fabs(angle) > 6.2831855f) {
            angle =
                static_cast<float>(std::fmod(static_cast<double>(angle), static_cast<double>(6.2831855f)));
        }
        // SinCos writes the sine first, so the two pointers are swapped against this function's
        // parameters.
        SinCos(angle, sine, cosine);
    },
    [](EffectCursor& cursor, const std::uint8_t* context, float* cosine, float* sine) {
        AnglePairBetween(cursor, context, cosine, sine, false);
    },
    [](EffectCursor& cursor, const std::uint8_t* context, float* cosine, float* sine) {
        // Takes both vectors as unit length; with other lengths the dot product is not a cosine.
        AnglePairBetween(cursor, context, cosine, sine, true);
    },
};

const ObjectOperator kEffectObjectOperators[ep::kObjectCount] = {
    [](EffectCursor& cursor, const std::uint8_t* context) {
        // The field holds a handle index, and the result is the zero record when nothing is bound
        // to it. The next entry instead takes a record embedded in the context at the offset.
        return ResolveEffectHandle(static_cast<std::uint32_t>(FieldInt(context, Word(cursor))));
    },
    [](EffectCursor& cursor, const std::uint8_t* context) { return context + Word(cursor); },
    [](EffectCursor& cursor, const std::uint8_t* context) {
        const std::uint8_t* base = RelativeBase(cursor, context);
        return EvalEffectObject(cursor, base);
    },
    [](EffectCursor& cursor, const std::uint8_t* context) {
        const std::uint8_t* base = PointerBase(cursor, context);
        return EvalEffectObject(cursor, base);
    },
    [](EffectCursor& cursor, const std::uint8_t* context) { return RelativeBase(cursor, context); },
};

template <int kRegister>
void StoreVector(EffectCursor& cursor, const std::uint8_t* context) {
    // The register itself is the buffer and the returned pointer is dropped. An operand that only
    // returns a pointer elsewhere therefore leaves the register as it was, unless vector operator
    // 0 wraps it.
    EvalEffectVector(cursor, context, &t_registers.vectors[kRegister]);
}

template <int kRegister>
void StoreMatrix(EffectCursor& cursor, const std::uint8_t* context) {
    EvalEffectMatrix(cursor, context, &t_registers.matrices[kRegister]);
}

// Opcodes 0 to 3 store the vector registers and 4 and 5 the matrix registers.
const StatementOperator kEffectStatementOperators[ep::kStatementCount] = {
    StoreVector<0>, StoreVector<1>, StoreVector<2>, StoreVector<3>, StoreMatrix<0>, StoreMatrix<1>,
};

}  // namespace

// An opcode outside its table (only in data no verifier passed) evaluates as zero and reads nothing more.
float EvalEffectScalar(EffectCursor& cursor, const std::uint8_t* context) {
    const std::uint32_t code = Word(cursor);
    return code < ep::kScalarCount ? kEffectScalarOperators[code](cursor, context) : 0.0f;
}

// Callers must read the result through the returned pointer, because the buffer is written only by
// operators that compute a value. The pointer stays good only while its source does, be that
// buffer, program, context or register.
const S_VECTOR4* EvalEffectVector(EffectCursor& cursor, const std::uint8_t* context, S_VECTOR4* buffer) {
    const std::uint32_t code = Word(cursor);
    if (code < ep::kVectorCount) return kEffectVectorOperators[code](cursor, context, buffer);
    *buffer = {0.0f, 0.0f, 0.0f, 0.0f};
    return buffer;
}

const S_MATRIX44* EvalEffectMatrix(EffectCursor& cursor, const std::uint8_t* context, S_MATRIX44* buffer) {
    const std::uint32_t code = Word(cursor);
    if (code < ep::kMatrixCount) return kEffectMatrixOperators[code](cursor, context, buffer);
    *buffer = {};
    return buffer;
}

void EvalEffectAnglePair(EffectCursor& cursor, const std::uint8_t* context, float* cosine, float* sine) {
    const std::uint32_t code = Word(cursor);
    // An opcode outside the table falls through to cosine 1 and sine 0, an angle of zero, so a
    // rotation by it changes nothing.
    if (code < ep::kAnglePairCount) {
        kEffectAnglePairOperators[code](cursor, context, cosine, sine);
        return;
    }
    *cosine = 1.0f;
    *sine = 0.0f;
}

const std::uint8_t* EvalEffectObject(EffectCursor& cursor, const std::uint8_t* context) {
    const std::uint32_t code = Word(cursor);
    // Gives the zero record rather than null for an unknown opcode, so callers can read the row
    // index without a test.
    return code < ep::kObjectCount ? kEffectObjectOperators[code](cursor, context) : kZeroRecord;
}

void ExecEffectStatement(EffectCursor& cursor, const std::uint8_t* context) {
    const std::uint32_t code = Word(cursor);
    // An unknown statement leaves the registers unchanged and consumes only its opcode word.
    if (code < ep::kStatementCount) kEffectStatementOperators[code](cursor, context);
}

S_EFFECT_PROGRAM_REGISTERS* GetEffectProgramRegisters() {
    // The registers of the calling thread; the pointer must not be used after that thread has
    // ended.
    return &t_registers;
}

void SetEffectHandleTable(const S_EFFECT_HANDLE_TABLE* table) {
    // Only the pointer is kept, so the table must outlive the evaluations that use it on this
    // thread. Null makes all handles read as zeros.
    t_handles = table;
}

const std::uint8_t* ResolveEffectHandle(std::uint32_t index) {
    // No table, an index at or past count, and an empty entry are treated alike: with a count of
    // 3, index 3 gives the zero record just as a null entry does. The result is never null if this
    // test is kept.
    if (t_handles == nullptr || index >= t_handles->count || t_handles->entries[index] == nullptr)
        return kZeroRecord;
    return t_handles->entries[index];
}

namespace {
std::uint32_t ObjectRowIndex(const std::uint8_t* record) {
    std::uint32_t row = 0;
    // The row number is stored in the record as a whole word, so the word index is multiplied by 4
    // to get bytes.
    std::memcpy(&row, record + 4 * ep::kHandlerRowWord, sizeof(row));
    return row;
}
}  // namespace

S_VECTOR4* WriteEffectObjectVector(const std::uint8_t* record, S_VECTOR4* out) {
    const std::uint32_t row = ObjectRowIndex(record);
    // The zero record reads as row 0, so the writer of row 0 can be called with a record full of
    // zeros. A row out of range or without a writer gives a zero vector.
    if (row < g_objectRowCount && g_objectRows[row].writeVector != nullptr) {
        g_objectRows[row].writeVector(record, out);
    } else {
        *out = {0.0f, 0.0f, 0.0f, 0.0f};
    }
    return out;
}

void BindEffectObject(std::uint8_t* record) {
    const std::uint32_t row = ObjectRowIndex(record);
    // A row out of range or without a bind function is passed over and the record stays as it is.
    if (row < g_objectRowCount && g_objectRows[row].bind != nullptr) g_objectRows[row].bind(record);
}

void SetEffectObjectRows(const S_EFFECT_OBJECT_ROW* rows, std::uint32_t count) {
    g_objectRows = rows;
    // The count becomes 0 with a null array, which makes the range tests above reject all rows
    // before the pointer is used. The array is not copied and must stay alive.
    g_objectRowCount = rows != nullptr ? count : 0;
}

}  // namespace zuno
