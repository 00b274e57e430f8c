// The scene's capture (the render target the stage frame driver draws the scene into, shown by the screen
// wipe and framed by the panel transition) and render targets drawn over the screen. Main thread, inside a
// frame.
#pragma once

#include <cstdint>

namespace zuno {
class CDX9Texture;
class CDX9TexContext;
}  // namespace zuno

// The stage frame driver names the target it draws the scene into; null when it has none.
void SetSceneCaptureTexture(zuno::CDX9Texture* texture);
// The texture the scene was last drawn into; null when there is none.
zuno::CDX9Texture* GetSceneCaptureTexture();
// Draws the captured scene into the target through the cross-fade program (at weight 0, a plain copy);
// the target, or null when nothing was drawn.
zuno::CDX9Texture* CaptureSceneInto(zuno::CDX9Texture* target);
// Draws the texture of a render target into the rectangle (x, y, width, height in back-buffer pixels) with
// texture coordinates left, top, right, bottom, an ARGB colour and a depth.
void DrawTargetOverScreen(const zuno::CDX9Texture* texture, const float* rect, const float* texRect,
                          std::uint32_t colour, float depth);
