// The light-map accessory ("LightMap"): gives its shader the shared light-map parameter table and applies
// the stage's current light-map set to it before every draw.
#pragma once

#include <cstdint>

#include "engine/render/shader_accessory.h"

namespace zuno {

class CLightMapAccessory : public CShaderAccessory {
public:
    // The effect-parameter kind and binding code of the light-map texture.
    static constexpr std::int32_t kTextureCode = 17;

    // The shared light-map table, made when there is none.
    CShaderParameterTable* GetExtraParameterTable(IMemoryAllocator* allocator) override;
    void Apply(CShader* shader) override;
    void SetEffectParameter(std::int32_t kind, const S_TEXTURE_RECORD* texture, CDX9TexContext* owner,
                            CShader* shader) override;

private:
    CAccessoryTexture texture;
};

class CLightMapAccessoryCreator : public CShaderAccessoryCreator {
public:
    CLightMapAccessoryCreator() : CShaderAccessoryCreator("LightMap") {}

    std::int32_t GetSize(const S_SHADER_ACCESSORY_HEAD& entry) const override;
    CShaderAccessory* Create(void* buffer, const S_SHADER_ACCESSORY_HEAD& entry) const override;
};

}  // namespace zuno
