// The effect shader that draws effect frames with the fixed-function pipeline when no programmable effect
// shader is given. It lives inside the draw context and is never counted.
#pragma once

#include <cstdint>

#include "engine/effect/render/effect_shader.h"

namespace zuno {

class CDX9FixedFuncEffectShader : public IEffectShader {
public:
    CDX9FixedFuncEffectShader() = default;
    CDX9FixedFuncEffectShader(const CDX9FixedFuncEffectShader&) = delete;
    CDX9FixedFuncEffectShader& operator=(const CDX9FixedFuncEffectShader&) = delete;

    bool BeginDraw(S_EFFECT_DRAW_CONTEXT* context, const S_CAMERA* camera, const S_FOG* fog,
                   CSceneContext* sceneContext, std::uint32_t lightMask, std::uint32_t stencilMask) override;
    void EndDraw(S_EFFECT_DRAW_CONTEXT* context) override;
    // Kinds 0, 1, 6, 7 and 8; any other draws nothing.
    bool BeginPrimitive(S_EFFECT_DRAW_CONTEXT* context, std::uint32_t kind) override;
    void EndPrimitive(S_EFFECT_DRAW_CONTEXT* context) override;
    std::int32_t AddRef() override { return 0; }
    std::int32_t Release() override { return 0; }

    std::int32_t GetTextureStage() const { return textureStage; }
    std::uint32_t GetFogColour() const { return fogColour; }
    std::uint32_t GetStencilMask() const { return stencilMask; }

private:
    std::uint32_t fogColour = 0;  // D3DCOLOR kept from the frame's fog block
};

}  // namespace zuno
