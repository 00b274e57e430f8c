// The rim-lighting accessory ("Rim"): a light along the silhouette, its sharpness and scale packed into
// "cRim".
#pragma once

#include <cstdint>

#include "engine/render/shader_accessory.h"

namespace zuno {

class CRimLightingAccessory : public CParameterShaderAccessory {
public:
    enum EParameter : std::int32_t { kRim = 0, kSharpness = 1, kScale = 2 };
    // The target whose programs take the sharpness and scale as they are.
    static constexpr std::int32_t kUnpackedTarget = 2;

    explicit CRimLightingAccessory(std::int32_t target);

    bool Setup(CShader* shader) override;
    void Apply(CShader* shader) override;

    std::int32_t target;
};

class CRimLightingAccessoryCreator : public CShaderAccessoryCreator {
public:
    CRimLightingAccessoryCreator() : CShaderAccessoryCreator("Rim") {}

    std::int32_t CountParameters(const S_SHADER_ACCESSORY_HEAD& entry) const override;
    std::int32_t GetSize(const S_SHADER_ACCESSORY_HEAD& entry) const override;
    // Null without "Target".
    CShaderAccessory* Create(void* buffer, const S_SHADER_ACCESSORY_HEAD& entry) const override;
};

}  // namespace zuno
