// Glare from a bright-pass texture. The pyramid runs its pass over five ever smaller levels, blurs every
// level with three further passes of its technique and adds the blurred levels into one output; the lens
// flare draws thirteen scaled and mirrored copies of a texture around the screen centre. Render thread
// only.
#pragma once

#include <cstdint>

#include "engine/render/post_effect_functor.h"

namespace zuno {

class CDX9Texture;
class IPostEffectTextureCreator;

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

// Step 0 of a level down-samples, steps 1 to 3 blur; the ids are those of the passes' textures in the
// texture list, the same in every level, and the textures (one reference each) the level's own.
class CPostEffectFunctorMGF : public CPostEffectFunctorDefault {
public:
    ~CPostEffectFunctorMGF() override;

    // Level 0 draws with the list's textures and a new last blur target; levels 1 to 4 get textures of
    // their own until one cannot be made or a level would be empty. Always true.
    bool PrepareResources(CPostEffect* effect, CPostEffectShader* pack, IPostEffectTextureCreator* creator,
                          CDX9GraphicsDevice* device) override;
    // Down-samples every built level, blurs them, then adds their last blur outputs into the composite
    // output; false at the first pass that fails, or when the composite cannot be drawn.
    bool Execute(CPostEffectParamContainer* container, CDX9GraphicsDevice* device,
                 CPostEffectShader* pack) override;
    // A level is drawn once it has its last blur output.
    bool IsLevelBuilt(std::int32_t level) const { return levels[level][kGlareStepCount - 1].output != nullptr; }

    SGlareStep levels[kGlareLevelCount][kGlareStepCount];
    SGlareStep composite;  // its output is the composite target

private:
    void ReleaseLevels();
    // The standard pass with the step's textures in the list under its ids, given back afterwards.
    bool DrawStep(const SGlareStep& step, CPostEffectParamContainer* container, CDX9GraphicsDevice* device,
                  CPostEffectShader* pack);
    bool DrawComposite(CDX9GraphicsDevice* device);
};

class CPostEffectFunctorRenderLensFlare : public CPostEffectFunctor {
public:
    // The ghosts into the pass's output texture, with the 2D drawing of the device; false when the texture
    // or the target is missing or the target cannot be pushed.
    bool Execute(CPostEffectParamContainer* container, CDX9GraphicsDevice* device,
                 CPostEffectShader* pack) override;
    void SetArguments(const float* args) override;

    std::uint32_t textureId = 0;
};

}  // namespace zuno
