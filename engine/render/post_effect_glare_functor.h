// Least form: the pyramid's and the lens flare's textures and drawing are not made yet (PrepareResources makes no textures and Execute reports false until the shader pack's pass operations and the texture creator exist); their sizes and ghost rectangles are computed.
#pragma once

#include <cstdint>

#include "engine/render/post_effect_functor.h"

namespace zuno {

class CDX9Texture;

inline constexpr int kGlareLevelCount = 5;
inline constexpr int kGlareStepCount = 4;
inline constexpr int kLensFlareGhostCount = 13;

// The sizes of levels 1 to 4: D (down-sampling output and blur target, with a one-pixel border) and F
// (the last blur's output, without it).
struct SGlareLevelSize {
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t innerWidth;
    std::uint32_t innerHeight;
};

// Levels 1.. built from a level-0 down-sampling output of width x height, at most 4; the pyramid stops
// at the first level whose inner size would be 0. Returns the count written.
int ComputeGlarePyramidSizes(std::uint32_t width, std::uint32_t height, SGlareLevelSize out[kGlareLevelCount - 1]);

struct SLensFlareGhost {
    float scale;
    std::uint32_t colour;  // 0xAARRGGBB
};

struct SLensFlareRect {
    float left;
    float top;
    float right;
    float bottom;
};

const SLensFlareGhost& GetLensFlareGhost(int row);
// Centred on the target; a negative scale swaps the corners so that the texture is drawn mirrored.
SLensFlareRect ComputeLensFlareGhostRect(const SLensFlareGhost& ghost, float targetWidth, float targetHeight);

struct SGlareStep {
    CDX9Texture* input = nullptr;
    CDX9Texture* output = nullptr;
    std::uint32_t inputId = 0;
    std::uint32_t outputId = 0;
};

class CPostEffectFunctorMGF : public CPostEffectFunctorDefault {
public:
    bool Execute(CPostEffectParamContainer* container, CDX9GraphicsDevice* device,
                 CPostEffectShader* pack) override;

    SGlareStep levels[kGlareLevelCount][kGlareStepCount];
    SGlareStep composite;  // its output is the composite target
};

class CPostEffectFunctorRenderLensFlare : public CPostEffectFunctor {
public:
    bool Execute(CPostEffectParamContainer* container, CDX9GraphicsDevice* device,
                 CPostEffectShader* pack) override;
    void SetArguments(const float* args) override;

    std::uint32_t textureId = 0;
};

}  // namespace zuno
