// The stage's sky: one full-screen quad whose pixels rebuild their view ray and meet an atmosphere shell
// around a planet. The shader owns its quad and fills the shell constants from the view camera before the
// draw; the sky program itself comes from the archive. Made by CreateStageSkyShader (stage_shaders.h).
// Render thread only.
#pragma once

#include <cstdint>

#include "math/math_types.h"
#include "engine/render/shader.h"

namespace zuno {
class CDX9TexContext;
class CDX9VertexDeclaration;
class CDX9VertexStream;
struct S_CAMERA;
struct S_SHADER_PARAMETER_DESC_NODE;
struct S_TEXTURE_RECORD;
}  // namespace zuno

class CStageSkyShader : public zuno::CShader {
public:
    enum EParameter : std::int32_t {
        kRayMatrix = 0,
        kZero,
        kDepthMode,
        kShell,
        kColourScale,
        kColourOffset,
        kFade,
        kParameterCount
    };
    static constexpr float kPlanetRadius = 6378000.0f;
    static constexpr float kAtmosphereHeight = 10000.0f;
    // The quad: four (x, y) float pairs drawn as a strip of two triangles.
    static constexpr std::uint32_t kQuadBytes = 32;
    static constexpr std::uint32_t kQuadStride = 8;

    // Releases the declaration, the quad and both textures, then frees the shader.
    void Destroy() override;
    // Sets the radii, clears the textures, makes the quad and binds and sets the constant parameters;
    // false when the declaration or the quad cannot be made.
    bool InitializeParameters() override;
    // True when the two blocks' first words are both zero or both not, and likewise their second words.
    bool IsParameterBlockCompatible(const std::uint8_t* a, const std::uint8_t* b) override;

    // The sky pass: nothing is drawn when Begin fails.
    void Draw();

    // Parameter 3 for a camera height: (-r, r^2, 2ar + a^2, 0), r = R + height, a = A - height.
    static zuno::S_VECTOR4 ShellTerm(float planetRadius, float atmosphereHeight, float cameraHeight);
    // Parameter 0: the inverse projection times the view matrix with its translation replaced by the
    // negated eye.
    static void BuildRayMatrix(const zuno::S_CAMERA& camera, zuno::S_MATRIX44* out);

    // The sky's own parameter description.
    static const zuno::S_SHADER_PARAMETER_DESC_NODE* GetParameterDescription();

    zuno::CDX9VertexDeclaration* declaration = nullptr;
    zuno::CDX9VertexStream* quad = nullptr;
    zuno::S_MATRIX44 rayMatrix{};
    float planetRadius = kPlanetRadius;
    float atmosphereHeight = kAtmosphereHeight;
    // Nothing sets them after set-up clears them, so the draw leaves samplers 0 and 1 empty.
    zuno::CDX9TexContext* firstTextureOwner = nullptr;
    const zuno::S_TEXTURE_RECORD* firstTexture = nullptr;
    zuno::CDX9TexContext* secondTextureOwner = nullptr;
    const zuno::S_TEXTURE_RECORD* secondTexture = nullptr;

private:
    void ReleaseResources();
};
