#include "engine/render/post_effect_glare_functor.h"

namespace zuno {
namespace {

constexpr SLensFlareGhost kGhosts[kLensFlareGhostCount] = {
    {0.7f, 0xFFFF6060u},    {0.4f, 0xFF60FF60u},    {0.325f, 0xFF6060FFu},  {0.25f, 0xFFFF6060u},
    {0.13f, 0xFF60FF60u},   {0.1f, 0xFF6060FFu},    {-0.7f, 0x80FF6060u},   {-0.4f, 0x8060FF60u},
    {-0.325f, 0x806060FFu}, {-0.25f, 0x80FF6060u},  {-0.13f, 0x8060FF60u},  {-0.1f, 0x806060FFu},
    {-6.0f, 0x60FFA4A4u},
};

}  // namespace

int ComputeGlarePyramidSizes(std::uint32_t width, std::uint32_t height, SGlareLevelSize out[kGlareLevelCount - 1]) {
    int count = 0;
    for (; count < kGlareLevelCount - 1; ++count) {
        // Halve after taking off the one-pixel border on each side.
        const std::uint32_t w = width >= 2 ? (width - 2) / 2 : 0;
        const std::uint32_t h = height >= 2 ? (height - 2) / 2 : 0;
        if (w == 0 || h == 0) break;
        out[count] = {w + 2, h + 2, w, h};
        width = w + 2;
        height = h + 2;
    }
    return count;
}

const SLensFlareGhost& GetLensFlareGhost(int row) {
    return kGhosts[row];
}

SLensFlareRect ComputeLensFlareGhostRect(const SLensFlareGhost& ghost, float targetWidth, float targetHeight) {
    const float cx = targetWidth * 0.5f;
    const float cy = targetHeight * 0.5f;
    return {cx - ghost.scale * cx, cy - ghost.scale * cy, cx + ghost.scale * cx, cy + ghost.scale * cy};
}

bool CPostEffectFunctorMGF::Execute(CPostEffectParamContainer*, CDX9GraphicsDevice*, CPostEffectShader*) {
    return false;
}

bool CPostEffectFunctorRenderLensFlare::Execute(CPostEffectParamContainer*, CDX9GraphicsDevice*,
                                                CPostEffectShader*) {
    return false;
}

void CPostEffectFunctorRenderLensFlare::SetArguments(const float* args) {
    textureId = static_cast<std::uint32_t>(static_cast<std::int32_t>(args[0]));
}

}  // namespace zuno
