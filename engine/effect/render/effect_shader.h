// The interface effect frames are drawn through: a draw is opened and closed once per frame, and each run of
// primitives of one kind between BeginPrimitive and EndPrimitive is drawn with the procedure the shader
// chose.
#pragma once

#include <cstdint>

namespace zuno {

class CSceneContext;
class IEffectShader;
struct S_CAMERA;
struct S_EFFECT_DRAW_CONTEXT;
struct S_EFFECT_MESH_GEOMETRY;
struct S_EFFECT_PRIMITIVE;
struct S_FOG;

using EffectDrawProcedure = void (*)(IEffectShader* shader, S_EFFECT_DRAW_CONTEXT* context,
                                     const S_EFFECT_PRIMITIVE& primitive);

class IEffectShader {
public:
    virtual bool BeginDraw(S_EFFECT_DRAW_CONTEXT* context, const S_CAMERA* camera, const S_FOG* fog,
                           CSceneContext* sceneContext, std::uint32_t lightMask,
                           std::uint32_t stencilMask) = 0;
    virtual void EndDraw(S_EFFECT_DRAW_CONTEXT* context) = 0;
    // False when the kind cannot be drawn; its primitives are then skipped.
    virtual bool BeginPrimitive(S_EFFECT_DRAW_CONTEXT* context, std::uint32_t kind) = 0;
    virtual void EndPrimitive(S_EFFECT_DRAW_CONTEXT* context) = 0;
    virtual std::int32_t AddRef() = 0;
    virtual std::int32_t Release() = 0;
    virtual ~IEffectShader() = default;
    virtual bool IsSafeResource() const { return false; }

    // Shared with the draw procedures.
    EffectDrawProcedure drawProcedure = nullptr;
    std::int32_t textureStage = 0;         // where texture 0 goes
    std::int32_t secondTextureStage = 16;  // texture 1; 16 when the shader samples none
    std::int32_t firstFreeStage = 16;      // carries the depth or screen texture; texture 2 goes after it
    const S_EFFECT_MESH_GEOMETRY* lastMeshGeometry = nullptr;  // bound within the current kind
    std::uint32_t stencilMask = 0;
    std::uint32_t stencilReference = 0;
};

// The procedure of kinds a shader does not draw.
void DrawNothing(IEffectShader* shader, S_EFFECT_DRAW_CONTEXT* context, const S_EFFECT_PRIMITIVE& primitive);
// Texture 0 to the shader's stage, the straight blend word, the alpha test; drawn plainly or through the
// stencil with the shader's current reference.
void DrawEffectPrimitive(IEffectShader* shader, S_EFFECT_DRAW_CONTEXT* context,
                         const S_EFFECT_PRIMITIVE& primitive);
void DrawEffectPrimitiveStencil(IEffectShader* shader, S_EFFECT_DRAW_CONTEXT* context,
                                const S_EFFECT_PRIMITIVE& primitive);
// With more textures (the second to the shader's second stage, the third after its first free stage) and
// the straight or premultiplied blend table.
void DrawEffectPrimitive2Tex(IEffectShader* shader, S_EFFECT_DRAW_CONTEXT* context,
                             const S_EFFECT_PRIMITIVE& primitive);
void DrawEffectPrimitive2TexPremultiplied(IEffectShader* shader, S_EFFECT_DRAW_CONTEXT* context,
                                          const S_EFFECT_PRIMITIVE& primitive);
void DrawEffectPrimitive3Tex(IEffectShader* shader, S_EFFECT_DRAW_CONTEXT* context,
                             const S_EFFECT_PRIMITIVE& primitive);
// The screen kinds: texture 0 only, with the blend and alpha states BeginPrimitive set.
void DrawEffectPrimitiveSingleTex(IEffectShader* shader, S_EFFECT_DRAW_CONTEXT* context,
                                  const S_EFFECT_PRIMITIVE& primitive);
// Instanced mesh parts, by blend table and texture count; the screen variant keeps the blend word and never
// alpha-tests.
void DrawEffectMesh(IEffectShader* shader, S_EFFECT_DRAW_CONTEXT* context,
                    const S_EFFECT_PRIMITIVE& primitive);
void DrawEffectMeshPremultiplied(IEffectShader* shader, S_EFFECT_DRAW_CONTEXT* context,
                                 const S_EFFECT_PRIMITIVE& primitive);
void DrawEffectMesh2TexPremultiplied(IEffectShader* shader, S_EFFECT_DRAW_CONTEXT* context,
                                     const S_EFFECT_PRIMITIVE& primitive);
void DrawEffectMeshScreen(IEffectShader* shader, S_EFFECT_DRAW_CONTEXT* context,
                          const S_EFFECT_PRIMITIVE& primitive);
void DrawEffectMesh3Tex(IEffectShader* shader, S_EFFECT_DRAW_CONTEXT* context,
                        const S_EFFECT_PRIMITIVE& primitive);
// Draws by the primitive's stencil mode and returns the reference for the next primitive.
std::uint32_t DrawPrimitiveWithStencil(const S_EFFECT_PRIMITIVE& primitive, S_EFFECT_DRAW_CONTEXT* context,
                                       std::uint32_t reference, std::uint32_t mask);

}  // namespace zuno
