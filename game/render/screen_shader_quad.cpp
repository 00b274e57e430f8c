#include "game/render/screen_shader_quad.h"

#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_texture.h"
#include "game/seams/seam_log.h"

namespace {

// The 2D shading of a texture modulated by the vertex colour.
constexpr std::uint32_t kTextureTimesColour = 3;

}  // namespace

void DrawScreenShaderQuad(const std::int32_t* /*rect*/, const zuno::CDX9Texture* /*texture*/,
                          const float* /*parameters*/) {
    RecordSeamCall("DrawScreenShaderQuad");
}

zuno::CDX9Texture* GetSceneCaptureTexture() {
    return nullptr;
}

const zuno::CDX9TexContext* CaptureSceneInto(zuno::CDX9Texture* /*target*/) {
    RecordSeamCall("CaptureSceneInto");
    return nullptr;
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
    const float edges[4] = {rect[0], rect[1], rect[0] + rect[2], rect[1] + rect[3]};
    device->DrawRectF(edges, texRect, colour, depth);
    if (own2D) device->End2D();
}
