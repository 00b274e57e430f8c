// The emissive-map accessory ("EmiMap"): an emissive scale that can pulse between two values over time.
#pragma once

#include <cstdint>

#include "engine/render/shader_accessory.h"

namespace zuno {

class CEmissiveMapAccessory : public CParameterShaderAccessory {
public:
    enum EParameter : std::int32_t { kScale = 0, kFrequency = 1, kRange = 2, kStart = 3, kGlobalScale = 4 };

    CEmissiveMapAccessory();

    bool Setup(CShader* shader) override;
    void Apply(CShader* shader) override;

    // The pulse at time (x, y, z) of the state manager's timer: the low end of the range, or, when the
    // two ends differ, a cosine blend between them.
    static float ComputePulse(const float* time, float frequency, float start, float low, float high);
};

class CEmissiveMapAccessoryCreator : public CShaderAccessoryCreator {
public:
    CEmissiveMapAccessoryCreator() : CShaderAccessoryCreator("EmiMap") {}

    std::int32_t CountParameters(const S_SHADER_ACCESSORY_HEAD& entry) const override;
    std::int32_t GetSize(const S_SHADER_ACCESSORY_HEAD& entry) const override;
    CShaderAccessory* Create(void* buffer, const S_SHADER_ACCESSORY_HEAD& entry) const override;
};

}  // namespace zuno
