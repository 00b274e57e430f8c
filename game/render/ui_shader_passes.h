// Least form: binds no shader and sets no constant; the blur returns no target.
// The 2D shader passes of the UI on the graphics device: the colour filter of tinted panels, the two-pass
// blur behind the message window's shadow, the border-strip shader of window frames, the pass of balloon
// outlines and the page-change pass. Main thread, inside the 2D drawing phase.
#pragma once

#include "draw2d/canvas_shader_service.h"

namespace zuno {
class CDX9Texture;
}

class CUiShaderPasses {
public:
    // The filter's own five further constants go with the strength.
    void ApplyColorFilter(float strength);
    // Renders the texture into a pooled target with strength 0.8, then the second pass (60.0); the blurred
    // target, or null.
    zuno::CDX9Texture* Blur(const zuno::CDX9Texture* texture);
    // Bound with the image's texel size.
    void BindBorderStrip(float texelWidth, float texelHeight);
    // One constant, 1.0; only while the post-effect query allows it.
    void ApplyBalloonPass();
    // The page fade, 0 and 0.9.
    void ApplyPageChange(float pageFade);
};

CUiShaderPasses& GetUiShaderPasses();

// The canvas's view of the passes (draw2d/canvas_shader_service.h).
class CCanvasShaderService final : public ICanvasShaderService {
public:
    void ApplyColorFilter(float strength) override { GetUiShaderPasses().ApplyColorFilter(strength); }
    void BindBorderStrip(float texelWidth, float texelHeight) override {
        GetUiShaderPasses().BindBorderStrip(texelWidth, texelHeight);
    }
    void ApplyBalloonPass() override { GetUiShaderPasses().ApplyBalloonPass(); }
};
