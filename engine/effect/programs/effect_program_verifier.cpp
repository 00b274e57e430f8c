/*
 * Walks an operator program in prefix order, without evaluating it, and checks that what the
 * program would read lies inside its data or its context. VerifyEffectProgram turns away a null
 * buffer or an outside root, then CVerifier::Root starts a recursive descent: Expression takes an
 * opcode word and passes it to the rules for its value type, which consume the operands, often
 * through Expression again. One position, passed by reference, moves forward through the descent
 * under a limit that narrows inside selects and measured blocks. A failure fills the fault and
 * returns false through each caller, so nothing is checked after it.
 */
#include "engine/effect/programs/effect_program_verifier.h"

namespace zuno {

namespace ep = effect_program;
using ep::EValueType;

namespace {

// Where the expressions being checked may read: the context's size, and whether its bytes are a temporary
// value (scalar codes 5 and 6), whose contents must never be taken for an offset.
struct SContext {
    std::uint32_t size;
    bool temporary;
};

// Position, limit, context and depth travel as parameters, so the object itself holds only the
// borrowed data and the holder's context. The data must outlive the call.
class CVerifier {
public:
    CVerifier(const S_EFFECT_PROGRAM_CHECK& check, S_EFFECT_PROGRAM_FAULT* fault)
        : data(check.data), words(check.words), holderContext{check.contextSize, false}, fault(fault) {}

    // Words after the root expression are neither checked nor refused; *end tells the caller where
    // they begin, and stays untouched on failure.
    bool Root(EValueType type, std::uint32_t root, std::uint32_t* end) {
        if (holderContext.size > ep::kMaxContextSize)
            return Fail(root, "the context is larger than any holder's");
        std::uint32_t position = root;
        if (!Expression(type, position, words, holderContext, 0)) return false;
        if (end != nullptr) *end = position;
        return true;
    }

private:
    // Returns false so that a caller can write return Fail(...) in one step. The fault pointer may
    // be null, and the reason is a string literal, so it needs no freeing.
    bool Fail(std::uint32_t word, const char* reason) {
        if (fault != nullptr) *fault = {word, reason};
        return false;
    }

    // Consumes count words, storing the first when asked. The count is 64 bits wide, so the sum
    // cannot wrap: position 10 with a count of 0xFFFFFFFF is refused instead of coming out as 9.
    // Position does not move on failure.
    bool Take(std::uint32_t& position, std::uint32_t limit, std::uint64_t count,
              std::uint32_t* first = nullptr) {
        if (position + count > limit) return Fail(position, "runs past the data");
        if (first != nullptr) *first = data[position];
        position += static_cast<std::uint32_t>(count);
        return true;
    }

    // Checks one offset word that names width bytes of the context. In a 16-byte context a 4-byte
    // read at offset 12 passes, since 12 + 4 is not above 16, while offset 16 fails.
    bool ContextOffset(std::uint32_t& position, std::uint32_t limit, const SContext& context,
                       std::uint32_t width) {
        std::uint32_t offset = 0;
        const std::uint32_t at = position;
        if (!Take(position, limit, 1, &offset)) return false;
        // Summed in 64 bits: offset 0xFFFFFFFC with width 4 would wrap to 0 in 32 bits and pass.
        if (std::uint64_t{offset} + width > context.size)
            return Fail(at, "a context offset lies outside the context");
        if (offset % 4 != 0) return Fail(at, "a context offset that is not a whole word");
        return true;
    }

    // Shapes 3 and 4: the offset's four bytes, then the same type against the rebound base.
    bool Rebind(EValueType type, std::uint32_t& position, std::uint32_t limit, const SContext& context,
                std::uint32_t depth, bool relative) {
        if (relative && context.temporary) return Fail(position, "a rebind through a temporary value");
        if (!ContextOffset(position, limit, context, 4)) return false;
        // The operand is checked against holderContext, not the context passed in, so a rebind
        // inside a temporary's scope returns to the holder's size and to a base that is not
        // temporary.
        return Expression(type, position, limit, holderContext, depth);
    }

    // Checks a constant reached by a signed byte offset counted from the offset word itself. The
    // limit bounds only that word; the target is held against the whole data, because it may lie
    // outside the enclosing block.
    bool Constant(std::uint32_t& position, std::uint32_t limit, std::uint32_t width) {
        const std::uint32_t at = position;
        std::uint32_t offset = 0;
        if (!Take(position, limit, 1, &offset)) return false;
        // With the offset word at index 10 and an offset of -32, the target is byte 40 - 32 = 8,
        // which is word 2. A width of 16 then needs the data to reach byte 24. Signed 64-bit
        // arithmetic keeps a target before the data negative instead of letting it wrap.
        const std::int64_t target = std::int64_t{at} * 4 + static_cast<std::int32_t>(offset);
        if (target < 0 || target % 4 != 0 || target + width > std::int64_t{words} * 4) {
            return Fail(at, "a self-relative offset points outside the data");
        }
        return true;
    }

    // Layout: a scalar selector, the case count, the block length in words, then the block itself.
    // Each case in the block is a key and a measured expression, and the default expression
    // follows the last case. The key is one raw word, or a scalar expression when computed is set.
    bool Select(EValueType type, std::uint32_t& position, std::uint32_t limit, const SContext& context,
                std::uint32_t depth, bool computed) {
        if (!Expression(EValueType::kScalar, position, limit, context, depth)) return false;
        std::uint32_t cases = 0;
        std::uint32_t length = 0;
        // The count sits at position and the length one word later; the index is kept so that a
        // bad length is reported at its own word.
        const std::uint32_t lengthAt = position + 1;
        if (!Take(position, limit, 1, &cases) || !Take(position, limit, 1, &length)) return false;
        if (std::uint64_t{position} + length > limit) return Fail(lengthAt, "a select runs past the data");
        const std::uint32_t blockEnd = position + length;
        std::uint32_t inner = position;
        // The caller resumes at the end of the block whatever the cases use, so unused words after
        // the default expression are allowed.
        position = blockEnd;
        // A huge count cannot keep this loop running: each pass consumes at least one word of the
        // block, so it soon fails at blockEnd.
        for (std::uint32_t i = 0; i < cases; ++i) {
            if (computed) {
                if (!Expression(EValueType::kScalar, inner, blockEnd, context, depth)) return false;
            } else if (!Take(inner, blockEnd, 1)) {
                return false;
            }
            if (!Measured(type, inner, blockEnd, context, depth)) return false;
        }
        // The default is required even when there are no cases; an empty block fails here because
        // Expression finds no opcode word.
        return Expression(type, inner, blockEnd, context, depth);
    }

    // A length word and the expression it covers, which must end inside it.
    bool Measured(EValueType type, std::uint32_t& position, std::uint32_t limit, const SContext& context,
                  std::uint32_t depth) {
        std::uint32_t length = 0;
        const std::uint32_t at = position;
        if (!Take(position, limit, 1, &length)) return false;
        if (std::uint64_t{position} + length > limit) return Fail(at, "a length runs past the data");
        std::uint32_t inner = position;
        // Position moves past the block first and then serves as the inner limit. With the length
        // word at 20 and a length of 5, the expression must lie in words 21 to 25 and the caller
        // continues at 26, even if the expression ends sooner.
        position += length;
        return Expression(type, inner, position, context, depth);
    }

    // Reads operands in the order of the letters in shape. Capitals call Expression for a type;
    // any other letter takes one raw word. "Scn" is thus a scalar expression followed by two
    // words, and an empty shape consumes nothing. The shape must not be null.
    bool Operands(const char* shape, std::uint32_t& position, std::uint32_t limit, const SContext& context,
                  std::uint32_t depth) {
        for (const char* kind = shape; *kind != '\0'; ++kind) {
            bool ok = true;
            switch (*kind) {
                case 'S':
                    ok = Expression(EValueType::kScalar, position, limit, context, depth);
                    break;
                case 'V':
                    ok = Expression(EValueType::kVector, position, limit, context, depth);
                    break;
                case 'M':
                    ok = Expression(EValueType::kMatrix, position, limit, context, depth);
                    break;
                case 'P':
                    ok = Expression(EValueType::kAnglePair, position, limit, context, depth);
                    break;
                case 'O':
                    ok = Expression(EValueType::kObject, position, limit, context, depth);
                    break;
                case 'T':
                    ok = Expression(EValueType::kStatement, position, limit, context, depth);
                    break;
                default:
                    ok = Take(position, limit, 1);
                    break;  // a constant, count or raw word
            }
            if (!ok) return false;
        }
        return true;
    }

    // Central step of the descent: one opcode word, then the operands its type and code call for.
    // On success position is the word after the expression.
    bool Expression(EValueType type, std::uint32_t& position, std::uint32_t limit, const SContext& context,
                    std::uint32_t depth) {
        // Bounds this recursion as well as the evaluator's. The root has depth 0, so with a limit
        // of 64 the depths 0 to 63 pass and an expression one level further down fails.
        if (depth >= ep::kMaxNesting) return Fail(position, "nesting deeper than 64");
        const std::uint32_t at = position;
        std::uint32_t code = 0;
        if (!Take(position, limit, 1, &code)) return false;
        // Raised once here, so that the type methods can pass depth on unchanged and their
        // operands still count as one level deeper.
        ++depth;
        switch (type) {
            case EValueType::kScalar:
                return Scalar(code, at, position, limit, context, depth);
            case EValueType::kVector:
                return Vector(code, at, position, limit, context, depth);
            case EValueType::kMatrix:
                return Matrix(code, at, position, limit, context, depth);
            case EValueType::kAnglePair:
                if (code >= ep::kAnglePairCount) return Fail(at, "an opcode outside its table");
                // Code 0 holds two raw words, code 1 one scalar expression, and the remaining
                // codes two vector expressions.
                return Operands(code == 0 ? "ww" : code == 1 ? "S" : "VV", position, limit, context, depth);
            case EValueType::kObject:
                return Object(code, at, position, limit, context, depth);
            case EValueType::kStatement:
                if (code >= ep::kStatementCount) return Fail(at, "an opcode outside its table");
                return Operands(code < 4 ? "V" : "M", position, limit, context, depth);
        }
        // Reached when type is none of the enumerators above, for example a number cast to
        // EValueType.
        return Fail(at, "an opcode outside its table");
    }

    // Object codes read a field of the context or rebind it. The handle and relative codes need 4
    // bytes at their offset; the embedded record needs kHandlerRecordMinSize bytes there.
    bool Object(std::uint32_t code, std::uint32_t at, std::uint32_t& position, std::uint32_t limit,
                const SContext& context, std::uint32_t depth) {
        namespace op = ep::object;
        switch (code) {
            case op::kHandle:
                return ContextOffset(position, limit, context, 4);
            case op::kEmbedded:
                return ContextOffset(position, limit, context, ep::kHandlerRecordMinSize);
            case op::kRelativeRebind:
                return Rebind(EValueType::kObject, position, limit, context, depth, true);
            case op::kPointerRebind:
                return Rebind(EValueType::kObject, position, limit, context, depth, false);
            case op::kRelative:
                // The four bytes at this offset are themselves used as an offset, so they may not
                // come from a computed temporary.
                if (context.temporary) return Fail(at, "a rebind through a temporary value");
                return ContextOffset(position, limit, context, 4);
            default:
                return Fail(at, "an opcode outside its table");
        }
    }

    bool Matrix(std::uint32_t code, std::uint32_t at, std::uint32_t& position, std::uint32_t limit,
                const SContext& context, std::uint32_t depth) {
        namespace op = ep::matrix;
        // Indexed by opcode. A null entry needs its own case in the switch, because Operands reads
        // the first letter at once. If kMatrixCount grows without a new string here, the added
        // entries are null too.
        static constexpr const char* kShapes[ep::kMatrixCount] = {
            "M", nullptr, nullptr, "",      "MM",    "MV", "MVP", "MV", "V",     "VP",
            "M", "M",     "VVVV",  nullptr, nullptr, "",   "",    "TM", nullptr, nullptr};
        // Must come before the switch, whose default branch indexes kShapes with code.
        if (code >= ep::kMatrixCount) return Fail(at, "an opcode outside its table");
        switch (code) {
            case op::kConstant:
                // A matrix takes 64 bytes, sixteen floats; the vector constant and field below
                // take 16.
                return Constant(position, limit, 64);
            case op::kField:
                return ContextOffset(position, limit, context, 64);
            case op::kSelect:
                return Select(EValueType::kMatrix, position, limit, context, depth, false);
            case op::kComputedSelect:
                return Select(EValueType::kMatrix, position, limit, context, depth, true);
            case op::kRelativeRebind:
                return Rebind(EValueType::kMatrix, position, limit, context, depth, true);
            case op::kPointerRebind:
                return Rebind(EValueType::kMatrix, position, limit, context, depth, false);
            default:
                return Operands(kShapes[code], position, limit, context, depth);
        }
    }

    bool Vector(std::uint32_t code, std::uint32_t at, std::uint32_t& position, std::uint32_t limit,
                const SContext& context, std::uint32_t depth) {
        namespace op = ep::vector;
        // Same rules as the matrix table: letters in operand order, null for codes that the switch
        // handles itself.
        static constexpr const char* kShapes[ep::kVectorCount] = {
            "V",    nullptr, nullptr, "V",     "VV", "VV",  nullptr, nullptr, "VS",   "Vc",
            "VV",   "VM",    "VV",    "VVV",   "VV", "VVV", "VV",    "VVP",   "VVVP", "SSSw",
            "PPSw", "PSSw",  nullptr, nullptr, "",   "",    "",      "",      "",     "",
            "",     "",      "",      "",      "",   "",    "TV",    nullptr, "O",    nullptr};
        if (code >= ep::kVectorCount) return Fail(at, "an opcode outside its table");
        switch (code) {
            case op::kConstant:
                return Constant(position, limit, 16);
            case op::kField:
                return ContextOffset(position, limit, context, 16);
            case op::kWeightedSum:
            case op::kScaledSum: {
                std::uint32_t count = 0;
                if (!Take(position, limit, 1, &count)) return false;
                const char* pair = code == op::kWeightedSum ? "Vc" : "VS";
                // A count of 0 is checked as 1, so at least one pair must be present. A count of 3
                // takes three pairs, each a vector followed by a raw word or by a scalar
                // expression.
                for (std::uint32_t i = 0; i < (count < 1 ? 1 : count); ++i) {
                    if (!Operands(pair, position, limit, context, depth)) return false;
                }
                return true;
            }
            case op::kSelect:
                return Select(EValueType::kVector, position, limit, context, depth, false);
            case op::kComputedSelect:
                return Select(EValueType::kVector, position, limit, context, depth, true);
            case op::kRelativeRebind:
                return Rebind(EValueType::kVector, position, limit, context, depth, true);
            case op::kPointerRebind:
                return Rebind(EValueType::kVector, position, limit, context, depth, false);
            default:
                return Operands(kShapes[code], position, limit, context, depth);
        }
    }

    bool Scalar(std::uint32_t code, std::uint32_t at, std::uint32_t& position, std::uint32_t limit,
                const SContext& context, std::uint32_t depth) {
        namespace op = ep::scalar;
        // Null entries again belong to the cases below, whose operand count varies or whose
        // offsets need a context check.
        static constexpr const char* kShapes[ep::kScalarCount] = {
            "c",     nullptr, "cc",    "Scn",   "Scn",   nullptr, nullptr, "S",     "SS",    "Sc",
            "SS",    "Sc",    "SS",    "SS",    "Sc",    "SS",    nullptr, nullptr, "S",     "S",
            nullptr, "S",     "S",     "S",     "S",     "S",     "S",     nullptr, nullptr, nullptr,
            nullptr, nullptr, nullptr, nullptr, nullptr, "SS",    "Sc",    "SS",    "Sc",    "V",
            "V",     "VV",    "VV",    "VV",    "TS",    nullptr, "Scncc", nullptr};
        if (code >= ep::kScalarCount) return Fail(at, "an opcode outside its table");
        switch (code) {
            case op::kField:
                return ContextOffset(position, limit, context, 4);
            case op::kLet: {
                if (!Expression(EValueType::kScalar, position, limit, context, depth)) return false;
                // The second expression sees a context of one 4-byte value, so offset 0 is the
                // only field it may read. The first was checked against the outer context.
                return Expression(EValueType::kScalar, position, limit, SContext{4, true}, depth);
            }
            case op::kArguments: {
                std::uint32_t count = 0;
                const std::uint32_t countAt = position;
                if (!Take(position, limit, 1, &count)) return false;
                // Refused before the loop, which also keeps 4 * count small: 8 arguments make 32
                // bytes.
                if (count > ep::kMaxArguments) return Fail(countAt, "more than 8 arguments");
                for (std::uint32_t i = 0; i < count; ++i) {
                    if (!Expression(EValueType::kScalar, position, limit, context, depth)) return false;
                }
                // The arguments are checked in the outer context, and the body sees only their
                // results. Three arguments give 12 bytes, so offsets 0, 4 and 8 pass and 12 fails;
                // with no arguments any field read fails.
                return Expression(EValueType::kScalar, position, limit, SContext{4 * count, true}, depth);
            }
            case op::kSum:
            case op::kProduct: {
                std::uint32_t count = 0;
                if (!Take(position, limit, 1, &count)) return false;
                // As in the vector sums, a count of 0 still requires one operand.
                for (std::uint32_t i = 0; i < (count < 1 ? 1 : count); ++i) {
                    if (!Expression(EValueType::kScalar, position, limit, context, depth)) return false;
                }
                return true;
            }
            case op::kPolynomial: {
                std::uint32_t count = 0;
                if (!Take(position, limit, 1, &count)) return false;
                if (!Expression(EValueType::kScalar, position, limit, context, depth)) return false;
                // The raw words follow the scalar expression, although their count stands before
                // it. A count of 0 still takes one word.
                return Take(position, limit, count < 1 ? 1 : count);
            }
            case op::kUnlessNegative:
                if (!Expression(EValueType::kScalar, position, limit, context, depth)) return false;
                // Only the second expression has a length word in front of it; the first is read
                // directly.
                return Measured(EValueType::kScalar, position, limit, context, depth);
            case op::kSelect:
                return Select(EValueType::kScalar, position, limit, context, depth, false);
            case op::kComputedSelect:
                return Select(EValueType::kScalar, position, limit, context, depth, true);
            case op::kLinearCurve:
            case op::kCubicCurve: {
                if (!Expression(EValueType::kScalar, position, limit, context, depth)) return false;
                std::uint32_t count = 0;
                const std::uint32_t countAt = position;
                if (!Take(position, limit, 1, &count)) return false;
                if (count == 0) return Fail(countAt, "a curve with no keys");
                // Three keys take 6 words in a linear curve and 5 * 3 + 2 = 17 in a cubic one. The
                // product is 64 bits wide, since 2 * 0x80000000 would wrap to 0 in 32 bits and let
                // the curve pass.
                return Take(
                    position, limit,
                    code == op::kLinearCurve ? 2 * std::uint64_t{count} : 5 * std::uint64_t{count} + 2);
            }
            case op::kFieldRatio3:
            case op::kFieldRatio5:
            case op::kFieldRatio7: {
                // The operands are 3, 5 or 7 context offsets in a row, each checked for a 4-byte
                // value of its own.
                const int fields = code == op::kFieldRatio3 ? 3 : code == op::kFieldRatio5 ? 5 : 7;
                for (int i = 0; i < fields; ++i) {
                    if (!ContextOffset(position, limit, context, 4)) return false;
                }
                return true;
            }
            case op::kRelativeRebind:
                return Rebind(EValueType::kScalar, position, limit, context, depth, true);
            case op::kPointerRebind:
                return Rebind(EValueType::kScalar, position, limit, context, depth, false);
            default:
                return Operands(kShapes[code], position, limit, context, depth);
        }
    }

    const std::uint32_t* data;
    std::uint32_t words;
    // The holder's own context, never temporary; Rebind returns to it from inside any temporary.
    SContext holderContext;
    S_EFFECT_PROGRAM_FAULT* fault;
};

}  // namespace

bool VerifyEffectProgram(const S_EFFECT_PROGRAM_CHECK& check, S_EFFECT_PROGRAM_FAULT* fault,
                         std::uint32_t* end) {
    // Checked before a verifier exists, since Take reads data without testing the pointer. An
    // empty program fails here too, because root 0 is not below 0 words.
    if (check.data == nullptr || check.root >= check.words) {
        if (fault != nullptr) *fault = {check.root, "runs past the data"};
        return false;
    }
    return CVerifier(check, fault).Root(check.type, check.root, end);
}

}  // namespace zuno
