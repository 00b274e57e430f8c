// The shaders that draw an ocean. Before each draw the water surface hands the shader its ocean and the
// view camera: SetTextures, SetupReflectionCameras, SetViewParameters and BindWaterMaterial, in that order,
// then the usual Begin, passes and End. The shader builds the projective texture matrices of a mirrored
// reflection camera, a refraction camera and the plain view camera, turns the ocean's shading values and the
// scene light into its parameters and binds the ocean's textures to its samplers. The programs and the
// parameter names come from the shader archive; this class addresses parameters by index. Render thread only.
#pragma once

#include <cstdint>

#include "math/math_types.h"
#include "engine/render/shader.h"

namespace zuno {

class CCamera;
class CDX9TexContext;
class CDX9Texture;
class COcean;
struct S_CAMERA;
struct S_SHADER_PARAMETER_DESC_NODE;
struct S_SHADER_VIEW;
struct S_TEXTURE_RECORD;

class COceanShader : public CShader {
public:
    enum EParameter : std::int32_t {
        kEye = 0,
        kFirstColour,
        kSecondColour,
        kThirdColour,
        kFrameSequence,     // (sin a, cos a, 1 / range) of the texture angle a
        kReflectionMatrix,  // three rows
        kReflection,        // (scale, ((n - 1) / (n + 1))^2, term)
        kRefractionMatrix,  // three rows
        kRefraction,        // (1 / n, |n - 1|, 8 d, -1 / d)
        kRefractionDepth,   // (c, e) depth-buffer conversion of the refraction camera
        kViewMatrix,        // three rows
        kRefractionEye,
        kRefractionDirection,
        kTextureTransform,   // (1 / scale u, 1 / scale v, offset u, offset v)
        kFirstExtraColour,   // (r, g, b, weight)
        kSecondExtraColour,  // (r, g, b, weight)
        kRefractiveIndex,
        kRefractionDistance,
        kParameterCount
    };
    // The ocean's texture slots: 0 a frame sequence, 1 the reflection texture, 2 the refraction texture,
    // 3 and 4 single textures, 5 the view-camera texture, 6 a frame sequence.
    static constexpr std::int32_t kTextureSlots = 7;
    // Sampler slot of texture slot 0; slots 1 to 6 follow, the statistical shader's extra sequence after
    // them. Slot s is the sampler stage s - 13 past the stages the material fills (none for the water's
    // own material).
    static constexpr std::int32_t kFirstSamplerSlot = 13;
    // The refraction camera bends heights by water's refractive index whatever the ocean's own index.
    static constexpr float kWaterRefractiveIndex = 1.33299f;
    // The feature word the water's material is bound with: its values group 2 is the material vector.
    static constexpr std::uint32_t kWaterFeatureWord = 256;

    COceanShader();
    // Releases the seven texture slots.
    ~COceanShader() override;

    // The framework's Begin, then the per-frame technique refresh.
    bool Begin() override;
    // Samplers 13 to 19: the frame of slot 0 at the shader's time, slots 1 to 5, the frame of slot 6 at its
    // index; then the framework's commit.
    bool CommitChanges() override;
    // Binds parameters 5, 7 and 10 to the first three rows of the three texture matrices and looks up the
    // "EnvMap" accessory.
    bool InitializeParameters() override;

    // The four operations of a water draw; each answers true.
    virtual bool SetupReflectionCameras(COcean* ocean, const CCamera* view);
    virtual bool SetViewParameters(COcean* ocean, const CCamera* view);
    // Takes a reference on each of the ocean's texture slots (releasing the previous ones) and copies the
    // frame index of slot 6.
    virtual bool SetTextures(COcean* ocean);
    // No bones, then the ocean's material vector bound as the material with feature word 256.
    virtual bool BindWaterMaterial(COcean* ocean);

    // The description of parameters 0 to 17, for the shader's own parameter table.
    static const S_SHADER_PARAMETER_DESC_NODE* GetParameterDescription();

    // The two water colours lit by the light set: ambient plus the first directional light times
    // max(0, -direction y), each channel limited to 0 .. 1; alphas are copied.
    static void ComputeLitColors(const S_SHADER_VIEW* light, const S_VECTOR4* first, const S_VECTOR4* second,
                                 S_VECTOR4* litFirst, S_VECTOR4* litSecond);
    // The projective texture matrix of a camera for a W x H target, stored transposed (its first three rows
    // are the parameter).
    static void BuildTextureMatrix(S_MATRIX44* out, const S_CAMERA& camera, float width, float height);
    // The camera that looks at the refracted scene under the water plane y = waterHeight: heights above the
    // plane stretched by `index`, the near plane touching the wave top when the eye is above it.
    static void BuildRefractionCamera(CCamera* out, const CCamera& view, float waterHeight, float waveHeight,
                                      float fovScale, float index);
    // The frame of a sequence at a time: floor(fmod(time, count / rate) x rate), limited to the frames;
    // null for an empty or missing sequence.
    static const S_TEXTURE_RECORD* FrameAt(const CDX9TexContext* sequence, float time, float rate);
    // Frame `index` of a sequence; null for -1, an index outside it or no sequence.
    static const S_TEXTURE_RECORD* FrameAtIndex(const CDX9TexContext* sequence, std::int32_t index);

    // Stored transposed.
    S_MATRIX44 reflectionMatrix;
    S_MATRIX44 refractionMatrix;
    S_MATRIX44 viewMatrix;
    float frameRate = 1.0f;
    std::uint8_t envMap = 0;
    std::uint8_t texturesSet = 0;  // written by SetTextures, read by nobody
    float time = 0.0f;
    float reflectionFovScale = 1.0f;
    float refractionFovScale = 1.0f;
    float viewFovScale = 1.0f;
    // The ocean's texture slots, one reference each: slot 0, slots 1 to 5 (singleTextures[i] is slot
    // i + 1), slot 6 and the frame of slot 6.
    CDX9TexContext* frameSequence = nullptr;
    CDX9Texture* singleTextures[kTextureSlots - 2] = {};
    CDX9TexContext* secondFrameSequence = nullptr;
    std::int32_t secondSequenceFrame = -1;
    // The material BindWaterMaterial binds: the ocean's material vector is group 2, which feature word 256
    // selects.
    S_VECTOR4 material[4] = {};

protected:
    // Puts a texture (null: none) into the sampler of an ocean sampler slot, counted from the stages the
    // material filled.
    void SetOceanSampler(std::int32_t slot, const S_TEXTURE_RECORD* texture);
    // Writes a texture matrix into its bound rows when they changed.
    void SetTextureMatrix(std::int32_t parameter, S_MATRIX44* bound, const S_CAMERA& camera,
                          const CDX9Texture* target);
    void ReleaseTextures();
};

// The ocean shader with one more frame sequence, drawn at sampler slot 20. The stage's water shader derives
// from it.
class CStatisticalOceanShaderCommon : public COceanShader {
public:
    // Releases the extra sequence.
    ~CStatisticalOceanShaderCommon() override;
    // Sampler 20, then the ocean shader's commit.
    bool CommitChanges() override;

    CDX9TexContext* extraSequence = nullptr;
    std::int32_t extraFrame = -1;
};

}  // namespace zuno
