// The two eye shaders: their programs take the scene's view matrix in parameter 0 and a highlight range in
// parameter 2 that follows parameter 1 (0 meaning unlimited). Render thread only.
#pragma once

#include "math/math_types.h"
#include "engine/render/shader.h"
#include "engine/render/shader_parameter_table.h"

namespace zuno {

class CTwinkleEyeShader : public CShader {
public:
    static constexpr std::int32_t kParamView = 0;
    static constexpr std::int32_t kParamRange = 1;
    static constexpr std::int32_t kParamRangeUsed = 2;
    static constexpr float kUnlimited = 3.4028235e38f;

    // Parameter 1 := 0, parameter 2 := unlimited, parameter 0 bound to the shader's own matrix (identity).
    bool InitializeParameters() override;
    // The view matrix into parameter 0 when its programs use it and it changed; parameter 2 from a changed
    // parameter 1; then the common commit.
    bool CommitChanges() override;

    // "mTwinkleW2V", "spMax", "prvSpMax" from index 0.
    static const S_SHADER_PARAMETER_DESC_NODE* GetParameterDescription();

    S_MATRIX44 viewMatrix{};
};

class CTwinkleEyeTranslucenceShader : public CTwinkleEyeShader {
public:
    // Also parameters 3 and 4 := 1.
    bool InitializeParameters() override;

    // The eye's three, then "mTwinkleRGBScale" and "mTwinkleAlphaScale".
    static const S_SHADER_PARAMETER_DESC_NODE* GetParameterDescription();
};

}  // namespace zuno
