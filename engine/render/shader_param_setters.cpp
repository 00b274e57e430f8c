/*
 * Stores shader values in a parameter table and sets the dirty bit of an entry that changed. The
 * float and int setters write the entry's inline value, while the matrix setter writes through the
 * pointer of a buffer that must be bound beforehand. A caller that edits a bound buffer itself
 * reports the edit through the range function, which also merges the span kept in the entry.
 */
#include "engine/render/shader_param_setters.h"

#include <algorithm>
#include <cstring>

#include "math/matrix_math.h"
#include "engine/render/shader_parameter_table.h"
#include "engine/render/shader_state_manager.h"

namespace zuno {

void SetShaderParamFloats(CShaderParameterTable* table, std::int32_t index, const float* values,
                          std::int32_t count) {
    S_SHADER_PARAMETER_ENTRY& entry = table->Entry(index);
    // More than four floats are cut to the four that fit inline; a zero or negative count copies
    // none.
    const std::int32_t stored = std::clamp(count, 0, 4);
    if (entry.source == kShaderSourceInline) {
        bool same = true;
        // 0.0 compares equal to -0.0, so a change of a zero's sign alone is not written.
        for (std::int32_t i = 0; i < stored && same; ++i) same = entry.value.floats[i] == values[i];
        if (same) return;
    }
    std::memcpy(entry.value.floats, values, sizeof(float) * static_cast<std::size_t>(stored));
    entry.source = kShaderSourceInline;
    table->dirty |= ShaderParamBit(index);
}

void SetShaderParamFloat4(CShaderParameterTable* table, std::int32_t index, const S_VECTOR4* value) {
    const float values[4] = {value->x, value->y, value->z, value->w};
    SetShaderParamFloats(table, index, values, 4);
}

void SetShaderParamFloat2(CShaderParameterTable* table, std::int32_t index, float x, float y) {
    const float values[2] = {x, y};
    SetShaderParamFloats(table, index, values, 2);
}

void SetShaderParamInt(CShaderParameterTable* table, std::int32_t index, std::int32_t value) {
    S_SHADER_PARAMETER_ENTRY& entry = table->Entry(index);
    if (entry.source == kShaderSourceInline && entry.value.ints[0] == value) return;
    entry.value.ints[0] = value;
    entry.source = kShaderSourceInline;
    table->dirty |= ShaderParamBit(index);
}

void SetShaderParamIntViaShader(CShaderStateManager* manager, std::int32_t index, std::int32_t value) {
    SetShaderParamInt(manager->drawTable, index, value);
}

void SetShaderParamMatrix(CShaderParameterTable* table, std::int32_t index, const S_MATRIX44* matrix) {
    S_SHADER_PARAMETER_ENTRY& entry = table->Entry(index);
    // A buffer smaller than one matrix is left alone, since the compare and the copy below touch
    // all 64 bytes.
    if ((entry.source != kShaderSourceBuffer2 && entry.source != kShaderSourceBuffer4) ||
        entry.value.buffer.bytes < sizeof(S_MATRIX44)) {
        return;
    }
    auto* stored = static_cast<S_MATRIX44*>(entry.value.buffer.data);
    if (CompareMatrix44(matrix, stored)) return;
    *stored = *matrix;
    table->dirty |= ShaderParamBit(index);
}

void MarkShaderConstantRangeDirty(CShaderParameterTable* table, std::int32_t index, std::uint32_t first,
                                  std::uint32_t length) {
    S_SHADER_PARAMETER_ENTRY& entry = table->Entry(index);
    if (entry.source != kShaderSourceBuffer2 && entry.source != kShaderSourceBuffer4) return;
    table->dirty |= ShaderParamBit(index);
    std::uint64_t begin = first;
    // Summed in 64 bits so that a range near the top of 32 bits cannot wrap.
    std::uint64_t end = std::uint64_t{first} + length;
    // With elements 4 and 5 already dirty, first 10 and length 2 give begin 4 and end 12: one span
    // of 8 that includes the gap.
    if (entry.dirtyLength != 0) {
        begin = std::min<std::uint64_t>(begin, entry.dirtyFirst);
        end = std::max<std::uint64_t>(end, std::uint64_t{entry.dirtyFirst} + entry.dirtyLength);
    }
    begin = std::min<std::uint64_t>(begin, 0xFFFF);
    entry.dirtyFirst = static_cast<std::uint16_t>(begin);
    entry.dirtyLength = static_cast<std::uint16_t>(std::min<std::uint64_t>(end - begin, 0xFFFF));
}

}  // namespace zuno
