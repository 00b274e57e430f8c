// The engine's programmable effect shader: an engine shader over an effect shader archive whose passes are
// the primitive kinds (0 to 73). Beginning a draw uploads the camera, the lights, the depth-fade constant
// and the screen-texture transforms; beginning a kind begins its pass and chooses its draw procedure. The
// game's effect shader derives from CZUNOEffectShader. Render thread only.
#pragma once

#include <cstdint>

#include "engine/core/camera.h"
#include "engine/effect/render/effect_shader.h"
#include "engine/effect/render/effect_shader_format.h"
#include "engine/render/shader.h"
#include "engine/render/shader_view.h"
#include "math/math_types.h"

namespace zuno {

class CDX9GraphicsDevice;
class CDX9Texture;
class CShaderFile;

// Entries of the effect shader's own parameter table.
enum EEffectShaderParameter : std::int32_t {
    kEffectCameraMatrix = 0,     // the inverse view matrix
    kEffectParameterValue = 1,   // from the effect parameter texture
    kEffectDepthFade = 2,        // only while a depth texture is set
    kEffectDepthScale = 3,       // the projection's negated z scale
    kEffectDepthTransform = 4,   // screen position to the depth texture's texels
    kEffectScreenTransform = 5,  // screen position to the screen texture's texels
    kEffectOptions = 6,
    kEffectMode = 7,
    kEffectColourScale = 8,
    kEffectParameterCount = 9,
};

// The area of a texture a pass samples, in texels: its size (1 x 1 without a texture) and offset.
struct S_EFFECT_TEXTURE_AREA {
    std::int32_t width = 1;
    std::int32_t height = 1;
    std::int32_t x = 0;
    std::int32_t y = 0;
};

class CZUNOEffectShaderBase : public IEffectShader, public CShader {
public:
    // The own parameters an effect shader archive's programs declare.
    static const S_SHADER_PARAMETER_DESC_NODE* GetParameterDescription();

    ~CZUNOEffectShaderBase() override;

    // Makes the frame's lights (from the scene context, else the state manager's, else none with a white
    // ambient), fog and camera the state manager's view and begins the shader with no skinning, the
    // default effect material and an identity world matrix. False when the shader cannot begin.
    bool BeginDraw(S_EFFECT_DRAW_CONTEXT* context, const S_CAMERA* camera, const S_FOG* fog,
                   CSceneContext* sceneContext, std::uint32_t lightMask, std::uint32_t stencilMask) override;
    // Ends the shader, gives the state manager its view back and unbinds the programs and stream 1.
    void EndDraw(S_EFFECT_DRAW_CONTEXT* context) override;
    std::int32_t AddRef() override { return ++refCount; }
    // Destroys the shader at 0.
    std::int32_t Release() override;
    bool IsSafeResource() const override { return false; }
    // The whole object goes back to the shader's allocator, whichever base it is reached through.
    void Destroy() override;

    // Holds one reference on the texture (null: none) and drops the old one; the sampled area becomes
    // the texture's size. Depth fading is computed from then on.
    void SetDepthTexture(CDX9Texture* texture);

    CDX9Texture* defaultTexture = nullptr;  // the draw context's white texture, not counted
    CDX9Texture* depthTexture = nullptr;    // one reference
    S_EFFECT_TEXTURE_AREA depthArea;
    std::uint32_t depthEncoding = 0;  // 1 once a depth texture was given
    std::int32_t parameterTextureStage = 16;
    // The view the state manager draws with between BeginDraw and EndDraw, and the one it had before.
    S_SHADER_VIEW lights{};
    S_SHADER_VIEW* previousView = nullptr;
    S_FOG fog{};
    S_CAMERA camera{};
    S_MATRIX44 cameraMatrix{};  // what kEffectCameraMatrix reads

protected:
    // Ends what BeginDraw began: the shader, the state manager's view and the programs.
    void EndFramework();
};

class CZUNOEffectShader : public CZUNOEffectShaderBase {
public:
    // Set up over an effect shader archive with one reference; null when the archive cannot be used or
    // memory runs out. The caller's reference to the archive is consumed.
    static CZUNOEffectShader* Create(CDX9GraphicsDevice* device, CShaderFile* archive,
                                     IMemoryAllocator* allocator);

    ~CZUNOEffectShader() override;

    // Blending on, depth writes and alpha testing off, then the base draw; the stencil reference starts at
    // the mask's lowest bit; the camera, depth-fade and texture-transform constants follow. False without a
    // render-target set (the shader is ended again).
    bool BeginDraw(S_EFFECT_DRAW_CONTEXT* context, const S_CAMERA* camera, const S_FOG* fog,
                   CSceneContext* sceneContext, std::uint32_t lightMask, std::uint32_t stencilMask) override;
    // Begins the kind's pass, sets up the kind and chooses its procedure, then commits. False when the pass
    // cannot begin; kinds 48 and above 73 draw nothing.
    bool BeginPrimitive(S_EFFECT_DRAW_CONTEXT* context, std::uint32_t kind) override;
    // Stencil off, the mesh geometry forgotten, the pass ended.
    void EndPrimitive(S_EFFECT_DRAW_CONTEXT* context) override;
    // Binds the camera-matrix constant to its storage.
    bool InitializeParameters() override;

    // Holds one reference on the texture (null: none) and drops the old one; the sampled area becomes the
    // texture's size.
    void SetScreenTexture(CDX9Texture* texture);

    CDX9Texture* screenTexture = nullptr;  // one reference
    S_EFFECT_TEXTURE_AREA screenArea;
    std::int32_t mode = 0;  // uploaded as kEffectMode
    S_VECTOR4 colourScale = {1.0f, 1.0f, 1.0f, 1.0f};
};

// Kind 24, the engine effect shader's only: the primitive blended once with pass 23 and then added by
// alpha with pass 24.
void DrawEffectPrimitiveTwoPass(IEffectShader* shader, S_EFFECT_DRAW_CONTEXT* context,
                                const S_EFFECT_PRIMITIVE& primitive);

}  // namespace zuno
