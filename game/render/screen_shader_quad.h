// Least form: binds no post shader, draws no shader quad and captures no scene.
// Screen rectangles drawn through the post shader with a texture and seven parameters (the shader wipe), and
// the capture of the scene into a render target that the panel transition frames, and render targets drawn
// over the screen. Main thread, inside a frame.
#pragma once

#include <cstdint>

namespace zuno {
class CDX9Texture;
class CDX9TexContext;
}  // namespace zuno

inline constexpr std::int32_t kScreenShaderParameterCount = 7;

// The rectangle is x0, y0, x1, y1 in back-buffer pixels.
void DrawScreenShaderQuad(const std::int32_t* rect, const zuno::CDX9Texture* texture,
                          const float* parameters);
// The texture the scene was last captured into; null when there is none.
zuno::CDX9Texture* GetSceneCaptureTexture();
// Draws the scene into the target through the screen shader; the target as a texture to draw with, or null
// when nothing was drawn.
const zuno::CDX9TexContext* CaptureSceneInto(zuno::CDX9Texture* target);
// Draws the texture of a render target into the rectangle (x, y, width, height in back-buffer pixels) with
// texture coordinates left, top, right, bottom, an ARGB colour and a depth.
void DrawTargetOverScreen(const zuno::CDX9Texture* texture, const float* rect, const float* texRect,
                          std::uint32_t colour, float depth);
