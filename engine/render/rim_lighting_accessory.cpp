/*
 * Turns a sharpness and a scale into the one float4 that the rim programs read. The creator
 * reports the parameter count and byte size, then constructs the accessory in the caller's buffer.
 * Setup writes starting values, and Apply later packs the current ones into the shader's accessory
 * table.
 */
#include "engine/render/rim_lighting_accessory.h"

#include <new>

#include "math/math_types.h"
#include "engine/render/shader_param_setters.h"

namespace zuno {
namespace {

// The order is that of EParameter (0, 1, 2), since entries are addressed by that number.
constexpr S_SHADER_PARAMETER_DESC kParameters[] = {
    DescribeAccessoryParameter("cRim", 0x403),
    DescribeAccessoryParameter("rmSharp", 0x100),
    DescribeAccessoryParameter("rmScale", 0x100),
};
constexpr std::uint32_t kCount = 3;

}  // namespace

CRimLightingAccessory::CRimLightingAccessory(std::int32_t target)
    : CParameterShaderAccessory(kParameters, kCount), target(target) {}

bool CRimLightingAccessory::Setup(CShader* shader) {
    CShaderParameterTable* table = GetAccessoryParameterTable(shader);
    if (table == nullptr) return false;
    const float two = 2.0f;
    SetShaderParamFloats(table, Index(kSharpness), &two, 1);
    SetShaderParamFloats(table, Index(kScale), &two, 1);
    return true;
}

void CRimLightingAccessory::Apply(CShader* shader) {
    CShaderParameterTable* table = GetAccessoryParameterTable(shader);
    if (table == nullptr || target == kUnpackedTarget) return;
    // One of the two inputs in use is enough; with neither, cRim keeps its value.
    if (!IsUsed(table, Index(kSharpness)) && !IsUsed(table, Index(kScale))) return;
    const float sharpness = table->Entry(Index(kSharpness)).value.floats[0];
    const float scale = table->Entry(Index(kScale)).value.floats[0];
    // Scale fills x, y and z, sharpness goes to w; the values from Setup give (2, 2, 2, 2).
    const S_VECTOR4 rim = {scale, scale, scale, sharpness};
    SetShaderParamFloat4(table, Index(kRim), &rim);
}

std::int32_t CRimLightingAccessoryCreator::CountParameters(const S_SHADER_ACCESSORY_HEAD&) const {
    return kCount;
}

std::int32_t CRimLightingAccessoryCreator::GetSize(const S_SHADER_ACCESSORY_HEAD&) const {
    return sizeof(CRimLightingAccessory);
}

CShaderAccessory* CRimLightingAccessoryCreator::Create(void* buffer,
                                                       const S_SHADER_ACCESSORY_HEAD& entry) const {
    std::int32_t target = 0;
    if (!FindAccessoryOption(entry, "Target", &target)) return nullptr;
    return new (buffer) CRimLightingAccessory(target);
}

}  // namespace zuno
