/*
 * Reads the material entry's options, packs them into one integer and builds the accessory in
 * memory the caller supplies. Setup then gives its single parameter, the UV scale, a neutral value
 * of 1, and fails when the shader has no accessory parameter table.
 */
#include "engine/render/detail_map_accessory.h"

#include <new>

#include "engine/render/shader_param_setters.h"

namespace zuno {
namespace {

constexpr S_SHADER_PARAMETER_DESC kParameters[] = {DescribeAccessoryParameter("detailUVScale", 0x102)};

}  // namespace

CDetailMapAccessory::CDetailMapAccessory(std::int32_t options)
    : CParameterShaderAccessory(kParameters, 1), options(options) {}

bool CDetailMapAccessory::Setup(CShader* shader) {
    CShaderParameterTable* table = GetAccessoryParameterTable(shader);
    if (table == nullptr) return false;
    const float one = 1.0f;
    SetShaderParamFloats(table, Index(kUVScale), &one, 1);
    return true;
}

std::int32_t CDetailMapAccessoryCreator::CountParameters(const S_SHADER_ACCESSORY_HEAD&) const {
    return 1;
}

std::int32_t CDetailMapAccessoryCreator::GetSize(const S_SHADER_ACCESSORY_HEAD&) const {
    return sizeof(CDetailMapAccessory);
}

CShaderAccessory* CDetailMapAccessoryCreator::Create(void* buffer,
                                                     const S_SHADER_ACCESSORY_HEAD& entry) const {
    std::int32_t mirror = 0;
    std::int32_t texCoord = 0;
    std::int32_t compress = 0;
    if (!FindAccessoryOption(entry, "Mirror", &mirror) ||
        !FindAccessoryOption(entry, "TexCoord", &texCoord) ||
        !FindAccessoryOption(entry, "Compress", &compress)) {
        return nullptr;
    }
    // Mirror keeps the low bits, TexCoord starts at bit 2 and Compress at bit 3, so 1, 1 and 1
    // give 1 | 4 | 8 = 13.
    return new (buffer) CDetailMapAccessory(mirror | texCoord * 4 | compress * 8);
}

}  // namespace zuno
