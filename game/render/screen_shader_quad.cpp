#include "game/render/screen_shader_quad.h"

#include "game/seams/seam_log.h"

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

void DrawTargetOverScreen(const zuno::CDX9Texture* /*texture*/, const float* /*rect*/, const float* /*texRect*/,
                          std::uint32_t /*colour*/, float /*depth*/) {
    RecordSeamCall("DrawTargetOverScreen");
}
