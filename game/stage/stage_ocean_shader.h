// The stage's water shader: the statistical ocean shader with the stage's material accessories behind it
// (zuno::CShaderDecorator when its archive lists any), the horizontal view direction, the reciprocal draw
// distance and the water height of the stage's water surface as parameter 18, and the screen matrix the
// stage environment sets before each water draw. Made by CreateStageOceanShader (stage_shaders.h). Render
// thread only.
#pragma once

#include <cstdint>

#include "math/math_types.h"
#include "engine/scene/ocean_shader.h"

namespace zuno {
struct S_SHADER_PARAMETER_DESC_NODE;
}  // namespace zuno

class CStageOceanShader : public zuno::CStatisticalOceanShaderCommon {
public:
    // (hx, hz, 1 / maximum draw distance, water height), (hx, hz) the view direction on the ground plane.
    static constexpr std::int32_t kWaterView = zuno::COceanShader::kParameterCount;
    static constexpr std::int32_t kParameterCount = kWaterView + 1;

    // Parameter 18 from the water surface (the ocean must be the stage's COceanSurface), then the ocean
    // shader's parameters.
    bool SetViewParameters(zuno::COcean* ocean, const zuno::CCamera* view) override;
    // The extra frame sequence is released and stays empty; then the ocean shader's textures.
    bool SetTextures(zuno::COcean* ocean) override;

    // The ocean shader's parameters and parameter 18.
    static const zuno::S_SHADER_PARAMETER_DESC_NODE* GetParameterDescription();

    // Written by the stage environment before each water draw.
    zuno::S_MATRIX44 screenMatrix{};
};
