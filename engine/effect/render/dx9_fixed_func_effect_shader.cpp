/*
 * Sets up Direct3D 9 fixed-function state for drawing effect primitives without shaders. BeginDraw
 * loads the camera transforms, fog and common render states for a frame and keeps the stencil
 * values and fog colour; BeginPrimitive then uses these to choose the texture stages and draw
 * procedure for each kind. EndPrimitive undoes the stencil state and EndDraw restores the shader
 * vertex declaration and turns fog off, so the calls belong in nested pairs.
 */
#include "engine/effect/render/dx9_fixed_func_effect_shader.h"

#include <bit>
#include <cmath>
#include <limits>

#include "engine/core/camera.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/effect/render/effect_draw_context.h"
#include "engine/render/shader_view.h"
#include "platform/d3d9/d3d9.h"

namespace zuno {

namespace {

constexpr std::uint32_t kCompareGreaterEqual = 6;
constexpr std::uint32_t kStencilKeep = 0;

// The exponential fog factor reaches 0.05 at the end distance.
const float kFogDensityScale = -std::log(0.05f);

constexpr d3d9::D3DMATRIX kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

std::uint32_t ColourByte(float value) {
    // Truncates, so 0.5 gives 127. Input is expected in 0 to 1: the mask keeps a byte from
    // spilling into its neighbours but does not clamp, and 1.5 gives 382, which becomes 126.
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(value * 255.0f)) & 0xFFu;
}

void SetStage(d3d9::IDirect3DDevice9* d3d, d3d9::DWORD stage, d3d9::DWORD colourOp, d3d9::DWORD colourArg1,
              d3d9::DWORD colourArg2, d3d9::DWORD alphaOp, d3d9::DWORD alphaArg1, d3d9::DWORD alphaArg2) {
    d3d->SetTextureStageState(stage, d3d9::D3DTSS_COLOROP, colourOp);
    d3d->SetTextureStageState(stage, d3d9::D3DTSS_COLORARG1, colourArg1);
    d3d->SetTextureStageState(stage, d3d9::D3DTSS_COLORARG2, colourArg2);
    d3d->SetTextureStageState(stage, d3d9::D3DTSS_ALPHAOP, alphaOp);
    d3d->SetTextureStageState(stage, d3d9::D3DTSS_ALPHAARG1, alphaArg1);
    d3d->SetTextureStageState(stage, d3d9::D3DTSS_ALPHAARG2, alphaArg2);
}

// Disabling the colour operation of a stage ends the cascade there, so later stages have no
// effect.
void DisableStage(d3d9::IDirect3DDevice9* d3d, d3d9::DWORD stage) {
    d3d->SetTextureStageState(stage, d3d9::D3DTSS_COLOROP, d3d9::D3DTOP_DISABLE);
    d3d->SetTextureStageState(stage, d3d9::D3DTSS_ALPHAOP, d3d9::D3DTOP_DISABLE);
}

}  // namespace

bool CDX9FixedFuncEffectShader::BeginDraw(S_EFFECT_DRAW_CONTEXT* context, const S_CAMERA* camera,
                                          const S_FOG* fog, CSceneContext*, std::uint32_t,
                                          std::uint32_t mask) {
    CDX9GraphicsDevice* device = context->device;
    d3d9::IDirect3DDevice9* d3d = device->GetD3DDevice();
    device->SetPixelShader(nullptr);
    device->SetVertexShader(nullptr);
    device->SetAlphaBlendEnable(0, 1);
    device->SetDepthWriteEnable(0);
    device->SetAlphaTest(kCompareGreaterEqual, 0);
    device->SetAlphaTestEnable(0);
    stencilMask = mask;
    // Keeps the lowest bit of each run of set bits: 255 gives 1, and 0x30 gives 0x10. A mask of 0
    // gives 0 and makes BeginPrimitive choose the procedure without stencil.
    stencilReference = mask & ~(mask << 1);

    d3d->SetRenderState(d3d9::D3DRS_LIGHTING, 0);
    // Opaque white; the lerp of kinds 6 and 8 reads it as D3DTA_TFACTOR.
    d3d->SetRenderState(d3d9::D3DRS_TEXTUREFACTOR, 0xFFFFFFFFu);
    d3d->SetRenderState(d3d9::D3DRS_INDEXEDVERTEXBLENDENABLE, 0);
    d3d->SetRenderState(d3d9::D3DRS_VERTEXBLEND, 0);
    // The cast relies on the engine's matrix having the layout of D3DMATRIX, sixteen floats row by
    // row.
    d3d->SetTransform(d3d9::D3DTS_VIEW, reinterpret_cast<const d3d9::D3DMATRIX*>(&camera->view));
    d3d->SetTransform(d3d9::D3DTS_PROJECTION, reinterpret_cast<const d3d9::D3DMATRIX*>(&camera->projection));
    // With an identity world matrix, vertex positions are taken as world positions.
    d3d->SetTransform(d3d9::D3DTS_WORLD, &kIdentity);

    d3d9::DWORD tableMode = d3d9::D3DFOG_NONE;
    // A null fog, or a type outside 1 to 3, leaves tableMode at none. The fogColour of an earlier
    // frame then stays, without effect while fog is off.
    const std::int32_t mode = fog != nullptr ? fog->type : 0;
    if (mode >= 1 && mode <= 3) {
        // Packed as D3DCOLOR, alpha in the top byte and then red, green and blue: x = 1, y = 0, z
        // = 0, w = 1 gives 0xFFFF0000.
        fogColour = (ColourByte(fog->color.w) << 24) | (ColourByte(fog->color.x) << 16) |
                    (ColourByte(fog->color.y) << 8) | ColourByte(fog->color.z);
        d3d->SetRenderState(d3d9::D3DRS_FOGCOLOR, fogColour);
        if (mode == 1) {
            // SetRenderState takes a DWORD, so floats go in as their bit pattern; a numeric
            // conversion would send the wrong value.
            d3d->SetRenderState(d3d9::D3DRS_FOGSTART, std::bit_cast<d3d9::DWORD>(fog->start));
            d3d->SetRenderState(d3d9::D3DRS_FOGEND, std::bit_cast<d3d9::DWORD>(fog->end));
            tableMode = d3d9::D3DFOG_LINEAR;
        } else {
            // Start 10 and end 40 give about 2.996 / 30 = 0.1. An empty or reversed range would
            // divide by zero or turn the density negative, so it takes the largest float instead.
            const float density = fog->start < fog->end ? kFogDensityScale / (fog->end - fog->start)
                                                        : std::numeric_limits<float>::max();
            d3d->SetRenderState(d3d9::D3DRS_FOGDENSITY, std::bit_cast<d3d9::DWORD>(density));
            tableMode = mode == 2 ? d3d9::D3DFOG_EXP : d3d9::D3DFOG_EXP2;
        }
    }
    device->SetVertexDeclaration(context->fixedFunctionDeclaration);
    device->SetPixelShader(nullptr);
    device->SetVertexShader(nullptr);
    d3d->SetRenderState(d3d9::D3DRS_FOGENABLE, tableMode != d3d9::D3DFOG_NONE ? 1 : 0);
    d3d->SetRenderState(d3d9::D3DRS_FOGTABLEMODE, tableMode);
    textureStage = 0;
    return true;
}

void CDX9FixedFuncEffectShader::EndDraw(S_EFFECT_DRAW_CONTEXT* context) {
    CDX9GraphicsDevice* device = context->device;
    // Puts back the declaration that BeginDraw replaced, so that later shader draws read their
    // vertices correctly.
    device->SetVertexDeclaration(context->shaderDeclaration);
    device->GetD3DDevice()->SetRenderState(d3d9::D3DRS_FOGENABLE, 0);
    device->GetD3DDevice()->SetRenderState(d3d9::D3DRS_FOGTABLEMODE, d3d9::D3DFOG_NONE);
}

bool CDX9FixedFuncEffectShader::BeginPrimitive(S_EFFECT_DRAW_CONTEXT* context, std::uint32_t kind) {
    CDX9GraphicsDevice* device = context->device;
    d3d9::IDirect3DDevice9* d3d = device->GetD3DDevice();
    // Chosen afresh for each primitive, because an unknown kind replaces it with DrawNothing.
    drawProcedure = stencilMask != 0 ? &DrawEffectPrimitiveStencil : &DrawEffectPrimitive;
    bool drawn = true;
    switch (kind) {
        case 0:
        case 7:
            // In stage 0 the current colour is the vertex's diffuse colour, so this multiplies
            // texture by diffuse in both colour and alpha.
            SetStage(d3d, 0, d3d9::D3DTOP_MODULATE, d3d9::D3DTA_TEXTURE, d3d9::D3DTA_CURRENT,
                     d3d9::D3DTOP_MODULATE, d3d9::D3DTA_TEXTURE, d3d9::D3DTA_CURRENT);
            // Also clears what kind 1 leaves in stage 1, which would otherwise be applied a second
            // time.
            DisableStage(d3d, 1);
            device->SetTexture(1, nullptr);
            textureStage = 0;
            break;
        case 1:
            // The specular colour carries light added to the vertex colour; the texture modulates the sum.
            SetStage(d3d, 0, d3d9::D3DTOP_ADD, d3d9::D3DTA_SPECULAR, d3d9::D3DTA_CURRENT,
                     d3d9::D3DTOP_SELECTARG1, d3d9::D3DTA_CURRENT, d3d9::D3DTA_CURRENT);
            SetStage(d3d, 1, d3d9::D3DTOP_MODULATE, d3d9::D3DTA_TEXTURE, d3d9::D3DTA_CURRENT,
                     d3d9::D3DTOP_MODULATE, d3d9::D3DTA_TEXTURE, d3d9::D3DTA_CURRENT);
            // Stage 1 reads the second coordinate set by default; the texture must use the first.
            d3d->SetTextureStageState(1, d3d9::D3DTSS_TEXCOORDINDEX, 0);
            DisableStage(d3d, 2);
            device->SetTexture(0, nullptr);
            device->SetTexture(2, nullptr);
            // Here the texture belongs in stage 1, as stage 0 only adds colours; textureStage
            // carries that to the code that binds it.
            textureStage = 1;
            break;
        case 6:
        case 8:
            // diffuse x white + (1 - diffuse) x texture
            d3d->SetTextureStageState(0, d3d9::D3DTSS_COLOROP, d3d9::D3DTOP_LERP);
            // Argument 0 is the blend weight: a diffuse of 0.25 over a texture of 0.4 gives 0.25 +
            // 0.75 * 0.4 = 0.55.
            d3d->SetTextureStageState(0, d3d9::D3DTSS_COLORARG0, d3d9::D3DTA_DIFFUSE);
            d3d->SetTextureStageState(0, d3d9::D3DTSS_COLORARG1, d3d9::D3DTA_TFACTOR);
            d3d->SetTextureStageState(0, d3d9::D3DTSS_COLORARG2, d3d9::D3DTA_TEXTURE);
            d3d->SetTextureStageState(0, d3d9::D3DTSS_ALPHAOP, d3d9::D3DTOP_MODULATE);
            d3d->SetTextureStageState(0, d3d9::D3DTSS_ALPHAARG1, d3d9::D3DTA_TEXTURE);
            d3d->SetTextureStageState(0, d3d9::D3DTSS_ALPHAARG2, d3d9::D3DTA_CURRENT);
            DisableStage(d3d, 1);
            device->SetTexture(1, nullptr);
            textureStage = 0;
            break;
        default:
            drawProcedure = &DrawNothing;
            drawn = false;
            break;
    }
    // Kinds 7 and 8 fade to black instead of the frame's fog colour. It is written on each call
    // because the previous primitive may have left the other colour.
    d3d->SetRenderState(d3d9::D3DRS_FOGCOLOR, kind == 7 || kind == 8 ? 0u : fogColour);
    return drawn;
}

void CDX9FixedFuncEffectShader::EndPrimitive(S_EFFECT_DRAW_CONTEXT* context) {
    // With no mask, BeginPrimitive chose the procedure without stencil, so there is nothing to
    // undo.
    if (stencilMask == 0) return;
    context->device->SetStencilEnable(0);
    context->device->SetStencilOps(kStencilKeep, kStencilKeep, kStencilKeep);
}

}  // namespace zuno
