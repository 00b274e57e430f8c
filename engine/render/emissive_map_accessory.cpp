/*
 * Drives an emissive scale that can pulse over time. Setup writes neutral defaults into the
 * parameter table; Apply then reads frequency, range, start and global scale back from that table,
 * takes the time from the state table, and stores the resulting scale for the shader.
 */
#include "engine/render/emissive_map_accessory.h"

#include <cmath>
#include <new>

#include "math/math_constants.h"
#include "engine/render/shader_param_setters.h"
#include "engine/render/shader_state_manager.h"

namespace zuno {
namespace {

// The order must match EParameter, whose values are used as indices into this table.
constexpr S_SHADER_PARAMETER_DESC kParameters[] = {
    DescribeAccessoryParameter("emScl", 0x102),   DescribeAccessoryParameter("emFrq", 0x100),
    DescribeAccessoryParameter("emRange", 0x200), DescribeAccessoryParameter("emStart", 0x100),
    DescribeAccessoryParameter("emGScl", 0x100),
};
constexpr std::uint32_t kCount = 5;

// The fractional part with the sign of its argument.
float Frac(float value) {
    // Truncation goes toward zero, so 1.25 gives 0.25 and -1.25 gives -0.25.
    return value - std::trunc(value);
}

void SetFloat(CShaderParameterTable* table, std::int32_t index, float value) {
    SetShaderParamFloats(table, index, &value, 1);
}

}  // namespace

CEmissiveMapAccessory::CEmissiveMapAccessory() : CParameterShaderAccessory(kParameters, kCount) {}

bool CEmissiveMapAccessory::Setup(CShader* shader) {
    CShaderParameterTable* table = GetAccessoryParameterTable(shader);
    if (table == nullptr) return false;
    SetFloat(table, Index(kScale), 1.0f);
    SetFloat(table, Index(kFrequency), 1.0f);
    SetShaderParamFloat2(table, Index(kRange), 1.0f, 1.0f);
    SetFloat(table, Index(kStart), 0.0f);
    SetFloat(table, Index(kGlobalScale), 1.0f);
    return true;
}

float CEmissiveMapAccessory::ComputePulse(const float* time, float frequency, float start, float low,
                                          float high) {
    // Equal ends need no cosine; the defaults of 1 and 1 take this path and give a constant pulse.
    if (low == high) return low;
    // The inner product is wrapped before the rest is added, which keeps the sum small; a negative
    // t does no harm because cosine is even and periodic.
    const float t = Frac(Frac(time[2] * time[1] * frequency) + time[0] * frequency + start);
    // With low 1 and high 3, t = 0 gives s = 1 and the result 3, t = 0.25 gives 2, and t = 0.5
    // gives 1.
    const float s = (std::cos(kMathTwoPi * t) + 1.0f) * 0.5f;
    return (1.0f - s) * low + s * high;
}

void CEmissiveMapAccessory::Apply(CShader* shader) {
    CShaderParameterTable* table = GetAccessoryParameterTable(shader);
    CShaderParameterTable* state = GetAccessoryStateTable(shader);
    if (table == nullptr || state == nullptr) return;
    const float* range = table->Entry(Index(kRange)).value.floats;
    const float pulse =
        ComputePulse(state->Entry(kDrawTimer).value.floats, table->Entry(Index(kFrequency)).value.floats[0],
                     table->Entry(Index(kStart)).value.floats[0], range[0], range[1]);
    // Overwrites emScl on every call, so a lasting change of brightness has to go through emGScl.
    SetFloat(table, Index(kScale), table->Entry(Index(kGlobalScale)).value.floats[0] * pulse);
}

std::int32_t CEmissiveMapAccessoryCreator::CountParameters(const S_SHADER_ACCESSORY_HEAD&) const {
    return kCount;
}

std::int32_t CEmissiveMapAccessoryCreator::GetSize(const S_SHADER_ACCESSORY_HEAD&) const {
    return sizeof(CEmissiveMapAccessory);
}

CShaderAccessory* CEmissiveMapAccessoryCreator::Create(void* buffer, const S_SHADER_ACCESSORY_HEAD&) const {
    return new (buffer) CEmissiveMapAccessory();
}

}  // namespace zuno
