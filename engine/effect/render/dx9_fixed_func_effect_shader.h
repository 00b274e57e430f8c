// The effect shader that draws effect frames with the fixed-function pipeline when no programmable effect
// shader is given. It lives inside the draw context and is never counted.
#pragma once

#include <cstdint>

namespace zuno {

class CDX9FixedFuncEffectShader {
public:
    CDX9FixedFuncEffectShader() = default;
    CDX9FixedFuncEffectShader(const CDX9FixedFuncEffectShader&) = delete;
    CDX9FixedFuncEffectShader& operator=(const CDX9FixedFuncEffectShader&) = delete;

    std::int32_t GetTextureStage() const { return textureStage; }
    std::uint32_t GetFogColour() const { return fogColour; }
    std::uint32_t GetStencilMask() const { return stencilMask; }

private:
    // The draw procedure of the current primitive kind: none until a primitive begins.
    void (*drawProcedure)(CDX9FixedFuncEffectShader* shader) = nullptr;
    std::int32_t textureStage = 0;  // 0 or 1
    std::uint32_t fogColour = 0;    // D3DCOLOR kept from the frame's fog block
    std::uint32_t stencilMask = 0;
    std::uint32_t stencilReference = 0;
};

}  // namespace zuno
