/*
 * Each pass records its name in the seam log and ignores its arguments; Blur also returns null, so
 * its callers get no texture. GetUiShaderPasses hands out one shared instance, built on the first
 * call.
 */
#include "game/render/ui_shader_passes.h"

#include "game/seams/seam_log.h"

void CUiShaderPasses::ApplyColorFilter(float /*strength*/) {
    RecordSeamCall("CUiShaderPasses::ApplyColorFilter");
}

zuno::CDX9Texture* CUiShaderPasses::Blur(const zuno::CDX9Texture* /*texture*/) {
    RecordSeamCall("CUiShaderPasses::Blur");
    return nullptr;
}

void CUiShaderPasses::BindBorderStrip(float /*texelWidth*/, float /*texelHeight*/) {
    RecordSeamCall("CUiShaderPasses::BindBorderStrip");
}

void CUiShaderPasses::ApplyBalloonPass() {
    RecordSeamCall("CUiShaderPasses::ApplyBalloonPass");
}

void CUiShaderPasses::ApplyPageChange(float /*pageFade*/) {
    RecordSeamCall("CUiShaderPasses::ApplyPageChange");
}

CUiShaderPasses& GetUiShaderPasses() {
    static CUiShaderPasses passes;
    return passes;
}
