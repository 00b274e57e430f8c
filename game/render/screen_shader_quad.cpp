/*
 * Remembers which texture holds the captured scene and draws textures either into a render target,
 * through the lerp filter program, or over the screen with the plain 2D pipeline. The capture is a
 * bare pointer with no reference taken here, so whoever set it must replace it or set null before
 * the texture goes away.
 */
#include "game/render/screen_shader_quad.h"

#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_texture.h"
#include "app/app_window.h"
#include "game/render/screen_shaders.h"

namespace {

// The 2D shading of a texture modulated by the vertex colour.
constexpr std::uint32_t kTextureTimesColour = 3;

zuno::CDX9Texture* g_sceneCapture = nullptr;

}  // namespace

void SetSceneCaptureTexture(zuno::CDX9Texture* texture) {
    g_sceneCapture = texture;
}

zuno::CDX9Texture* GetSceneCaptureTexture() {
    return g_sceneCapture;
}

zuno::CDX9Texture* CaptureSceneInto(zuno::CDX9Texture* target) {
    if (g_sceneCapture == nullptr || target == nullptr) return nullptr;
    SScreenTargetDraw draw;
    draw.texture = g_sceneCapture;
    draw.target = target;
    draw.rect[2] = static_cast<float>(GetScreenWidth());
    draw.rect[3] = static_cast<float>(GetScreenHeight());
    draw.texRect[2] = 1.0f;
    draw.texRect[3] = 1.0f;
    return RenderTextureWithLerpFilter(draw, GetScreenShaderBinder(kScreenLerpFilterSlot), 0.0f);
}

void DrawTargetOverScreen(const zuno::CDX9Texture* texture, const float* rect, const float* texRect,
                          std::uint32_t colour, float depth) {
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    if (texture == nullptr || device == nullptr || rect == nullptr || texRect == nullptr) return;
    // Inside a 2D pass the quad joins its batch; otherwise it is a 2D pass of its own.
    const bool own2D = !device->IsIn2DMode();
    if (own2D && !device->Begin2D()) return;
    device->SetTexture(0, texture->GetRecord());
    device->Set2DShadingMode(kTextureTimesColour);
    // DrawRectF takes edges, not a size: a rect of 10, 20, 100, 50 becomes 10, 20, 110, 70.
    const float edges[4] = {rect[0], rect[1], rect[0] + rect[2], rect[1] + rect[3]};
    device->DrawRectF(edges, texRect, colour, depth);
    // Ended only when begun here, so a caller's own 2D pass stays open for its further draws.
    if (own2D) device->End2D();
}
