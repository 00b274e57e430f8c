// The motion-blur shader: draws a model blended with the bone matrices of this frame and of the previous
// ones, sampling a texture its owner hands in. Render thread only.
#pragma once

#include <cstdint>

#include "math/math_types.h"
#include "engine/render/shader.h"

namespace zuno {

class CDX9Texture;

class CMotionBlurShader : public CShader {
public:
    static constexpr std::int32_t kMaxBones = 128;
    // Blend add, source alpha over inverse source alpha, for colour and alpha.
    static constexpr std::uint32_t kBlendWord = 0x551100;

    ~CMotionBlurShader() override;

    // Releases the texture first.
    void Destroy() override;
    // Unbinds every sampler, saves and sets the blend state; one pass.
    std::int32_t GetPassCount() override;
    // Restores the blend state saved by GetPassCount.
    void EndPasses() override;
    bool CommitChanges() override;
    // Parameter 0 bound to the bone buffer, parameters 1 to 3 to the three matrices behind it.
    bool InitializeParameters() override;
    // The first words of the two blocks agree.
    bool IsParameterBlockCompatible(const std::uint8_t* a, const std::uint8_t* b) override;

    // Parameter 0 takes the caller's count bones (three float4 each).
    void SetBoneMatrices(const S_VECTOR4* matrices, std::int32_t count);
    // Holds one reference on the texture and drops the one held before.
    void SetTexture(CDX9Texture* texture);

    S_VECTOR4 boneMatrices[kMaxBones * 3] = {};
    S_MATRIX44 matrices[3] = {};

private:
    CDX9Texture* texture = nullptr;
    std::uint8_t savedAlphaBlend = 0;
    std::uint32_t savedBlendWord = 0;
};

}  // namespace zuno
