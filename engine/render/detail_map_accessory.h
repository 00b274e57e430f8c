// The detail-map accessory ("DetailMap"): a second, tiled texture over the material, with its UV scale.
#pragma once

#include <cstdint>

#include "engine/render/shader_accessory.h"

namespace zuno {

class CDetailMapAccessory : public CParameterShaderAccessory {
public:
    enum EParameter : std::int32_t { kUVScale = 0 };

    explicit CDetailMapAccessory(std::int32_t options);

    bool Setup(CShader* shader) override;

    // "Mirror" | "TexCoord" x 4 | "Compress" x 8.
    std::int32_t options;
};

class CDetailMapAccessoryCreator : public CShaderAccessoryCreator {
public:
    CDetailMapAccessoryCreator() : CShaderAccessoryCreator("DetailMap") {}

    std::int32_t CountParameters(const S_SHADER_ACCESSORY_HEAD& entry) const override;
    std::int32_t GetSize(const S_SHADER_ACCESSORY_HEAD& entry) const override;
    // Null unless "Mirror", "TexCoord" and "Compress" are all given.
    CShaderAccessory* Create(void* buffer, const S_SHADER_ACCESSORY_HEAD& entry) const override;
};

}  // namespace zuno
