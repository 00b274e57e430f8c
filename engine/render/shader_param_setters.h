// The compare-then-write setters of shader parameter entries, used by every subsystem that sets shader
// values. Inline setters store and mark only a changed value; none of them touches the dirty span.
#pragma once

#include <cstdint>

#include "math/math_types.h"

namespace zuno {

class CShaderParameterTable;
class CShaderStateManager;

// count (1 to 4) floats stored inline in entry index unless the entry already holds exactly them inline
// (a float compare, so a NaN always counts as changed); then source 1 and the entry's dirty bit.
void SetShaderParamFloats(CShaderParameterTable* table, std::int32_t index, const float* values,
                          std::int32_t count);
void SetShaderParamFloat4(CShaderParameterTable* table, std::int32_t index, const S_VECTOR4* value);
void SetShaderParamFloat2(CShaderParameterTable* table, std::int32_t index, float x, float y);
void SetShaderParamInt(CShaderParameterTable* table, std::int32_t index, std::int32_t value);
// SetShaderParamInt on the state manager's draw table.
void SetShaderParamIntViaShader(CShaderStateManager* manager, std::int32_t index, std::int32_t value);
// Copies a whole matrix into the entry's bound buffer and sets its dirty bit when the 16 floats differ
// from those stored; nothing for an entry without a bound buffer.
void SetShaderParamMatrix(CShaderParameterTable* table, std::int32_t index, const S_MATRIX44* matrix);
// For an entry with a bound buffer: its dirty bit, and its span widened to cover [first, first + length).
void MarkShaderConstantRangeDirty(CShaderParameterTable* table, std::int32_t index, std::uint32_t first,
                                  std::uint32_t length);

}  // namespace zuno
