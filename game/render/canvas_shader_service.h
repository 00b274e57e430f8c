// The canvas's passes (draw2d/canvas_shader_service.h) on the screen shaders.
#pragma once

#include "draw2d/canvas_shader_service.h"

class CCanvasShaderService final : public ICanvasShaderService {
public:
    // The sepia tone of the screen wipe, at the panel's strength.
    void ApplyColorFilter(float strength) override;
    // The offset-and-scale lookup scaled to one texel of the strip image.
    void BindBorderStrip(float texelWidth, float texelHeight) override;
    // The plain alpha program at full alpha.
    void ApplyBalloonPass() override;
    // The shadow filter with the fade as its weight, no alpha threshold and intensity 0.9.
    void ApplyPageChangePass(float fade) override;
    void EndPass() override;
};
