// The engine's programmable effect shader: an engine shader over an effect shader archive whose passes are
// the primitive kinds (0 to 73). Beginning a draw uploads the camera, the lights, the depth-fade constant
// and the screen-texture transforms; beginning a kind begins its pass and chooses its draw procedure. The
// game's effect shader derives from CZUNOEffectShader. Render thread only.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>

#include "engine/core/camera.h"
#include "engine/effect/render/effect_shader.h"
#include "engine/effect/render/effect_shader_format.h"
#include "engine/render/shader.h"
#include "engine/render/shader_view.h"
#include "math/math_types.h"

namespace zuno {

class CDX9GraphicsDevice;
class CDX9TexContext;
class CDX9Texture;
class CShaderFile;
struct S_TEXTURE_RECORD;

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

// 128 pass bits: bit p stands for pass p, the primitive kind p.
struct S_EFFECT_PASS_SET {
    std::uint32_t words[4];

    constexpr bool Has(std::int32_t p) const {
        return p >= 0 && p < 128 && (words[p >> 5] >> (p & 31) & 1u) != 0;
    }
    constexpr void Add(std::int32_t p) {
        if (p >= 0 && p < 128) words[p >> 5] |= 1u << (p & 31);
    }
    constexpr void Clear() { words[0] = words[1] = words[2] = words[3] = 0; }
    constexpr bool Empty() const { return (words[0] | words[1] | words[2] | words[3]) == 0; }
};

constexpr S_EFFECT_PASS_SET MakeEffectPassSet(
    std::initializer_list<std::pair<std::int32_t, std::int32_t>> runs) {
    S_EFFECT_PASS_SET set{};
    for (const auto& [first, last] : runs) {
        for (std::int32_t p = first; p <= last; ++p) set.Add(p);
    }
    return set;
}
// The passes that sample the depth texture on the first free stage, and those that sample the screen.
inline constexpr S_EFFECT_PASS_SET kEffectDepthPasses =
    MakeEffectPassSet({{17, 21}, {25, 31}, {34, 37}, {40, 43}, {66, 69}, {72, 73}});
inline constexpr S_EFFECT_PASS_SET kEffectScreenPasses = MakeEffectPassSet({{22, 24}, {62, 65}});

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

    // Checks, for every pass, whether the constant layout stacked from the state manager's tables, the own
    // table and the accessory tables fits its vertex program and its pixel program, into the two layout
    // masks (a pass without a program of a stage fits). Only with the layout-check option; both masks are
    // emptied first. Uploads nothing; the state manager rebinds its tables at its next program binding.
    void RebindParameterBlocks();

    // A pass whose programs accept the shared layout and whose constants were committed since BeginDraw
    // gets its program set straight on the device; otherwise it binds through the state manager, and a pass
    // outside a stage's layout mask empties that stage's committed set. False for a pass not below the pass
    // count, programs that cannot be made or a pass without both programs.
    bool BeginPass(std::int32_t pass) override;
    // The own table's register bases, then the layout check.
    bool InitializeParameters() override;
    bool SetLightVariant(std::int32_t i) override;
    bool SetLevelVariant(std::int32_t i) override;

    // Bit 4 lets the layout check run; the game sets it.
    static constexpr std::uint32_t kOptionLayoutCheck = 0x10;
    std::uint32_t optionWord = 0;
    // Binding slots where the own table starts for a program of each stage.
    std::uint32_t ownVertexBase = 0;
    std::uint32_t ownPixelBase = 0;
    S_EFFECT_PASS_SET vertexLayoutMask{};
    S_EFFECT_PASS_SET pixelLayoutMask{};
    // Passes of the layout masks whose constants went up since BeginDraw.
    S_EFFECT_PASS_SET vertexCommitted{};
    S_EFFECT_PASS_SET pixelCommitted{};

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
    // False for an archive older than the effect revision; else the base's, the camera-matrix constant bound
    // to its storage and the option constant's first two components (1, 0).
    bool InitializeParameters() override;
    // The changed stages, the depth or screen texture on the first free stage by the pass's set, the effect
    // parameter texture, then the constants of the sides the pass has not committed yet.
    bool CommitChanges() override;
    // Kind 6 only: the parameter texture (null clears it) with a reference on its holder; its parameter list
    // gives the value of the parameter constant.
    void SetEffectParameter(std::int32_t kind, const S_TEXTURE_RECORD* texture,
                            CDX9TexContext* owner) override;

    // Holds one reference on the texture (null: none) and drops the old one; the sampled area becomes the
    // texture's size.
    void SetScreenTexture(CDX9Texture* texture);

    CDX9Texture* screenTexture = nullptr;  // one reference
    const S_TEXTURE_RECORD* parameterTexture = nullptr;
    CDX9TexContext* parameterResource = nullptr;  // one reference
    S_EFFECT_TEXTURE_AREA screenArea;
    std::int32_t mode = 0;  // uploaded as kEffectMode
    S_VECTOR4 colourScale = {1.0f, 1.0f, 1.0f, 1.0f};
};

// Kind 24, the engine effect shader's only: the primitive blended once with pass 23 and then added by
// alpha with pass 24.
void DrawEffectPrimitiveTwoPass(IEffectShader* shader, S_EFFECT_DRAW_CONTEXT* context,
                                const S_EFFECT_PRIMITIVE& primitive);

}  // namespace zuno
