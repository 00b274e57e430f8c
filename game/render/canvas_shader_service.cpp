/*
 * Runs each canvas pass as one screen shader filter with mostly fixed parameters; a pass whose
 * shader slot is not loaded does nothing, and EndPass unbinds the shader.
 */
#include "game/render/canvas_shader_service.h"

#include "game/render/screen_shaders.h"

void CCanvasShaderService::ApplyColorFilter(float strength) {
    if (!IsScreenShaderLoaded(kScreenColorFilterSlot)) return;
    ApplyScreenColorFilter(strength, strength * 0.6f, 0.5f, -0.064f, 0.047f, 0.0f);
}

void CCanvasShaderService::BindBorderStrip(float texelWidth, float texelHeight) {
    if (!IsScreenShaderLoaded(kScreenOffsetScaleSlot) || texelWidth <= 0.0f || texelHeight <= 0.0f) return;
    // A one-pixel rectangle over the whole image scales by exactly the texel size.
    const std::int32_t pixel[4] = {0, 0, 1, 1};
    const float whole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    // The reciprocals turn the texel size back into the image size: a texelWidth of 1/256 passes
    // 256, so zero must be turned away above.
    ApplyScreenOffsetScaleFilter(pixel, whole, 1.0f / texelWidth, 1.0f / texelHeight);
}

void CCanvasShaderService::ApplyBalloonPass() {
    if (IsScreenShaderLoaded(kScreenAlphaFilterSlot)) ApplyScreenAlphaFilter(1.0f);
}

void CCanvasShaderService::ApplyPageChangePass(float fade) {
    if (IsScreenShaderLoaded(kScreenShadowFilterSlot)) ApplyScreenShadowFilter(fade, 0.0f, 0.9f);
}

void CCanvasShaderService::EndPass() {
    UnbindScreenShader();
}
