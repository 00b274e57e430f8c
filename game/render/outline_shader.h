// The game's outline shader (character shader 67): its programs push the silhouette out along the normals
// and need the camera's projection shape, vViewInfo, which it computes per commit from the scene camera.
// The material gives the other five parameters by name. Render thread only.
#pragma once

#include "engine/render/shader.h"
#include "engine/render/shader_creation.h"
#include "math/math_types.h"

class COutlineShader : public zuno::CShader {
public:
    enum EOutlineParameter : std::int32_t {
        kViewInfo = 0,        // "vViewInfo", float4
        kIntensity = 1,       // "fIntensity"
        kThicknessLimit = 2,  // "vThicknessLimit", float2
        kZSensitivity = 3,    // "fZSensitivity"
        kLightAccentMin = 4,  // "fLightAccentMin"
        kInvisible = 5,       // "bInvisible", pixel program
        kParameterCount = 6,
    };

    // Zeroes the view info and parameters 0, 1, 2, 3 and 5; parameter 4 keeps its value.
    bool InitializeParameters() override;
    // With a scene camera of field of view f, aspect a, near n and far F, t = tan(f / 2): view info
    // (2ta, -2t, F / (F - n), nF / (F - n)) into parameter 0; without one the last value stays. Then the
    // common commit.
    bool CommitChanges() override;

    static const zuno::S_SHADER_PARAMETER_DESC_NODE* GetParameterDescription();

    zuno::S_VECTOR4 viewInfo{};
};

template <>
const zuno::S_SHADER_PARAMETER_DESC_NODE* zuno::GetShaderClassParameters<COutlineShader>();
extern template COutlineShader* zuno::CreateShaderWithOptions<COutlineShader>(
    zuno::CDX9GraphicsDevice*, zuno::CShaderFile*, zuno::IMemoryAllocator*,
    const zuno::S_SHADER_CREATION_OPTIONS&);
