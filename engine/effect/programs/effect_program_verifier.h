// The check a holder runs once on each operator program when it binds, so that the evaluator, which checks
// nothing, never reads outside the effect data or the context whatever the data says. A program that fails
// makes its holder fail to bind.
#pragma once

#include <cstdint>

#include "engine/effect/programs/effect_program_format.h"

namespace zuno {

struct S_EFFECT_PROGRAM_FAULT {
    std::uint32_t word;  // index of the word where the program went wrong
    const char* reason;
};

struct S_EFFECT_PROGRAM_CHECK {
    const std::uint32_t* data;  // the effect data the program lies in; constants may lie anywhere in it
    std::uint32_t words;
    std::uint32_t root;  // word index of the root expression's opcode
    effect_program::EValueType type;
    std::uint32_t contextSize;  // bytes of the context the holder evaluates against, at most kMaxContextSize
};

// True when the expression is well formed: every opcode inside its table, every operand, case and length
// inside the data, every self-relative offset onto a whole value inside the data, every context offset
// a whole word inside the context (or the temporary that scalar codes 5 and 6 make), scalar code 6 with at
// most 8 arguments, curves with at least one key, no rebind through a temporary's bytes, and nesting at most
// 64 deep. On success *end (when given) is the word after the root expression; on failure *fault says where.
bool VerifyEffectProgram(const S_EFFECT_PROGRAM_CHECK& check, S_EFFECT_PROGRAM_FAULT* fault,
                         std::uint32_t* end = nullptr);

}  // namespace zuno
