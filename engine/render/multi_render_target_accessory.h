// The multiple-render-target accessory ("MRT"): what the programs write to render targets 1 to 3, and the
// colour "vRGB" they write where a target's option is 8.
#pragma once

#include <cstdint>

#include "math/math_types.h"
#include "engine/render/shader_accessory.h"

namespace zuno {

class CMultiRenderTargetAccessory : public CParameterShaderAccessory {
public:
    enum EParameter : std::int32_t { kRGB = 0 };
    // A target option that writes the accessory's own colour.
    static constexpr std::int32_t kColorTarget = 8;

    explicit CMultiRenderTargetAccessory(const S_SHADER_ACCESSORY_HEAD& entry);

    bool Setup(CShader* shader) override;
    void Apply(CShader* shader) override;

    std::int32_t targets[3];  // "RT1" to "RT3", -1 when not given
    S_VECTOR4 color{};
};

class CMultiRenderTargetAccessoryCreator : public CShaderAccessoryCreator {
public:
    CMultiRenderTargetAccessoryCreator() : CShaderAccessoryCreator("MRT") {}

    std::int32_t CountParameters(const S_SHADER_ACCESSORY_HEAD& entry) const override;
    std::int32_t GetSize(const S_SHADER_ACCESSORY_HEAD& entry) const override;
    // Null unless at least one of "RT1", "RT2" and "RT3" is given.
    CShaderAccessory* Create(void* buffer, const S_SHADER_ACCESSORY_HEAD& entry) const override;
};

}  // namespace zuno
