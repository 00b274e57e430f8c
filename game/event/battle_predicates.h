// Small comparisons and utilities shared by the mission's conditions and actions and by the unit, roster
// and HUD code, so that every caller uses one definition.
#pragma once

#include <cstdint>

// Operator codes of the comparisons; the left operand is the value under test, the right the reference.
enum ECompareOperator : std::uint32_t {
    kCompareLess = 0,
    kCompareLessEqual = 1,
    kCompareEqual = 2,
    kCompareGreaterEqual = 3,
    kCompareGreater = 4,
};

// 1 when value op reference holds; 0 for an operator above 4.
int CompareU32(std::uint32_t value, std::uint32_t reference, std::uint32_t op);
int CompareS32(std::uint32_t value, std::uint32_t reference, std::uint32_t op);
// The low bytes as signed 8-bit values.
int CompareS8(std::uint32_t value, std::uint32_t reference, std::uint32_t op);
// The low halves as unsigned 16-bit values.
int CompareU16(std::uint32_t value, std::uint32_t reference, std::uint32_t op);

// The float at byte 64 of the game database's third table; 0.0 without the database or that table.
float GetDatabaseTuningValue();

// out := a + b, component by component, for four-float vectors (out may be a or b).
void VectorAdd4(const float* a, const float* b, float* out);
