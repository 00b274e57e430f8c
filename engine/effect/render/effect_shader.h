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
    std::int32_t textureStage = 0;  // where texture 0 goes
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
// Draws by the primitive's stencil mode and returns the reference for the next primitive.
std::uint32_t DrawPrimitiveWithStencil(const S_EFFECT_PRIMITIVE& primitive, S_EFFECT_DRAW_CONTEXT* context,
                                       std::uint32_t reference, std::uint32_t mask);

}  // namespace zuno
