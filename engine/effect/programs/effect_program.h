// The evaluator of operator programs: typed expression programs stored in effect data as 32-bit words and
// evaluated in place. Each entry point reads the opcode at the cursor, advances past it and runs that entry
// of its type's operator table, which reads its operands through the same cursor; when the root expression
// is done the cursor stands on the word after it. Nothing is allocated and nothing is checked here: a holder
// verifies its program once when it binds (effect_program_verifier.h).
#pragma once

#include <cstdint>

#include "math/math_types.h"

namespace zuno {

using EffectCursor = const std::uint32_t*;

float EvalEffectScalar(EffectCursor& cursor, const std::uint8_t* context);
// Vector and matrix operators write the buffer and return it, or return the address of a value that already
// exists (a program constant, a context field, a register) and leave the buffer as it was.
const S_VECTOR4* EvalEffectVector(EffectCursor& cursor, const std::uint8_t* context, S_VECTOR4* buffer);
const S_MATRIX44* EvalEffectMatrix(EffectCursor& cursor, const std::uint8_t* context, S_MATRIX44* buffer);
void EvalEffectAnglePair(EffectCursor& cursor, const std::uint8_t* context, float* cosine, float* sine);
// An inline handler record.
const std::uint8_t* EvalEffectObject(EffectCursor& cursor, const std::uint8_t* context);
void ExecEffectStatement(EffectCursor& cursor, const std::uint8_t* context);

// The registers statements store into and operators read. Each thread has its own, zero at its start, so
// that threads stepping effects at once never see each other's values.
struct S_EFFECT_PROGRAM_REGISTERS {
    S_VECTOR4 vectors[4];
    S_MATRIX44 matrices[2];
};
S_EFFECT_PROGRAM_REGISTERS* GetEffectProgramRegisters();

// Records that effect data refers to with a 32-bit word (pointer rebinds, object code 0) hold an index into
// the handle table of the thread's current effect system. A missing or out-of-range index reads as a record
// of zeros, large enough for any verified program.
struct S_EFFECT_HANDLE_TABLE {
    const std::uint8_t* const* entries;
    std::uint32_t count;
};
// The table this thread's programs resolve handles through; null for none.
void SetEffectHandleTable(const S_EFFECT_HANDLE_TABLE* table);
const std::uint8_t* ResolveEffectHandle(std::uint32_t index);

// The handler rows objects are bound to: an object record's word 2 is an index into them, and vector code
// 38 runs the row's vector writer. The family that owns object records installs its rows at start-up; an
// index outside them writes a zero vector.
struct S_EFFECT_OBJECT_ROW {
    void (*bind)(std::uint8_t* record);
    void (*apply)(std::uint8_t* record);
    void (*writeVector)(const std::uint8_t* record, S_VECTOR4* out);
};
void SetEffectObjectRows(const S_EFFECT_OBJECT_ROW* rows, std::uint32_t count);
// The row's vector writer on a record (a zero vector when its row is outside them), and its first operation.
S_VECTOR4* WriteEffectObjectVector(const std::uint8_t* record, S_VECTOR4* out);
void BindEffectObject(std::uint8_t* record);

}  // namespace zuno
