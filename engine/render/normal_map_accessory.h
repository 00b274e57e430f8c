// The normal-map accessory ("NormalMap"): carries the options that pick the archive's normal-mapped
// program variants; it adds no parameter.
#pragma once

#include <cstdint>

#include "engine/render/shader_accessory.h"

namespace zuno {

class CNormalMapAccessory : public CShaderAccessory {
public:
    CNormalMapAccessory(std::int32_t mirror, std::int32_t texCoord, std::int32_t specularMap,
                        std::int32_t compress)
        : mirror(mirror), texCoord(texCoord), specularMap(specularMap), compress(compress) {}

    std::int32_t mirror;
    std::int32_t texCoord;
    std::int32_t specularMap;
    std::int32_t compress;
};

class CNormalMapAccessoryCreator : public CShaderAccessoryCreator {
public:
    CNormalMapAccessoryCreator() : CShaderAccessoryCreator("NormalMap") {}

    std::int32_t GetSize(const S_SHADER_ACCESSORY_HEAD& entry) const override;
    // Null unless "Mirror", "TexCoord", "SpecularMap" and "Compress" are all given.
    CShaderAccessory* Create(void* buffer, const S_SHADER_ACCESSORY_HEAD& entry) const override;
};

}  // namespace zuno
