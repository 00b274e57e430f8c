// The pattern-map accessory ("PatternMap"): a texture projected onto the stage from above through a world to
// pattern matrix, with the pattern's blend values.
#pragma once

#include <cstdint>

#include "math/math_types.h"
#include "engine/render/shader_accessory.h"

namespace zuno {

class CPatternMapAccessory : public CParameterShaderAccessory {
public:
    enum EParameter : std::int32_t { kW2Pt = 0, kPattern = 1, kPlaneSub = 2, kPattern1 = 3 };
    // The effect-parameter kind and binding code of the pattern texture.
    static constexpr std::int32_t kTextureCode = 7;

    explicit CPatternMapAccessory(const S_SHADER_ACCESSORY_HEAD& entry);

    bool Setup(CShader* shader) override;
    void Apply(CShader* shader) override;
    void OnRegister(CShader* shader) override;
    void SetEffectParameter(std::int32_t kind, const S_TEXTURE_RECORD* texture, CDX9TexContext* owner,
                            CShader* shader) override;

    // The stage's pattern projection: a top-down projection centred on `centre`, `width` by `height`
    // world units, offset in texture space, through the view-projection vp; the caller stores it as
    // "mW2Pt".
    static S_MATRIX44* BuildPatternMatrix(S_MATRIX44* out, const S_VECTOR4* centre, float width,
                                          const S_MATRIX44* vp, float height, float offsetU, float offsetV);

    S_MATRIX44 worldToPattern{};
    S_VECTOR4 planeSub[2]{};
    std::int32_t mapType;  // names the archive's program variant

private:
    std::int32_t sampler = -1;  // the stage the pass's binding description gives the pattern, -1 none
    CAccessoryTexture texture;
};

class CPatternMapAccessoryCreator : public CShaderAccessoryCreator {
public:
    CPatternMapAccessoryCreator() : CShaderAccessoryCreator("PatternMap") {}

    std::int32_t CountParameters(const S_SHADER_ACCESSORY_HEAD& entry) const override;
    std::int32_t GetSize(const S_SHADER_ACCESSORY_HEAD& entry) const override;
    // Null without "MapType".
    CShaderAccessory* Create(void* buffer, const S_SHADER_ACCESSORY_HEAD& entry) const override;
};

}  // namespace zuno
