// The environment-map accessory ("EnvMap"): reflection and refraction colours, the Fresnel term derived
// from the refractive index, and the environment texture; its transform kind also carries the world to
// environment matrix.
#pragma once

#include <cstdint>

#include "math/math_types.h"
#include "engine/render/shader_accessory.h"

namespace zuno {

struct S_TEXTURE_RECORD;

class CEnvMapAccessory : public CParameterShaderAccessory {
public:
    enum EParameter : std::int32_t { kRl = 0, kF0 = 1, kRefr = 2, kRRefIdx = 3, kRefIdx = 4, kRefl = 5 };
    // The effect-parameter kind and binding code of the environment texture.
    static constexpr std::int32_t kTextureCode = 6;

    explicit CEnvMapAccessory(const S_SHADER_ACCESSORY_HEAD& entry);

    bool Setup(CShader* shader) override;
    void Apply(CShader* shader) override;
    void SetEffectParameter(std::int32_t kind, const S_TEXTURE_RECORD* texture, CDX9TexContext* owner,
                            CShader* shader) override;

    // "cF0" (and the fourth value "rRefIdx" shares) of a refractive index (r, g, b, w): a w other than 1
    // stands for all three channels.
    static S_VECTOR4 ComputeFresnel(const S_VECTOR4& refractiveIndex, bool oldFresnel);
    // The reflection scale a texture's attribute blocks carry: the second word of the first block with tag
    // 0 whose first word has bit 0 set, as a float; 1 without one.
    static float GetReflectionScale(const S_TEXTURE_RECORD* texture);

    // The options; those but "OldFresnel" only name the archive's program variants.
    std::int32_t mapType;
    std::int32_t reflection;
    std::int32_t transform;
    std::int32_t rgbs;
    std::int32_t oldFresnel;

protected:
    CEnvMapAccessory(const S_SHADER_ACCESSORY_HEAD& entry, const S_SHADER_PARAMETER_DESC* descriptions,
                     std::uint32_t count);

    // The texture last given with the environment kind; null when none.
    const S_TEXTURE_RECORD* GivenTexture() const { return texture.Get(); }

private:
    CAccessoryTexture texture;
};

// Adds "mW2E", bound to a matrix of its own (identity after set-up).
class CTransformEnvMapAccessory : public CEnvMapAccessory {
public:
    static constexpr std::int32_t kW2E = 6;

    explicit CTransformEnvMapAccessory(const S_SHADER_ACCESSORY_HEAD& entry);

    bool Setup(CShader* shader) override;

    S_MATRIX44 worldToEnvironment{};
};

class CEnvMapAccessoryCreator : public CShaderAccessoryCreator {
public:
    CEnvMapAccessoryCreator() : CShaderAccessoryCreator("EnvMap") {}

    std::int32_t CountParameters(const S_SHADER_ACCESSORY_HEAD& entry) const override;
    std::int32_t GetSize(const S_SHADER_ACCESSORY_HEAD& entry) const override;
    // Null unless "MapType", "Reflection", "Transform" and "RGBS" are all given.
    CShaderAccessory* Create(void* buffer, const S_SHADER_ACCESSORY_HEAD& entry) const override;
};

}  // namespace zuno
