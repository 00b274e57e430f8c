// Light streaks from a bright-pass texture: the star draws several lines through every bright pixel, the
// anamorphic star one horizontal streak to both sides. Each streak grows in three 8-tap passes whose
// reach is multiplied by 8 from pass to pass, ping-ponging between two working textures; the last pass of
// every streak adds into the functor's output. Render thread only.
#pragma once

#include <cstdint>

#include "engine/render/post_effect_functor.h"

namespace zuno {

class CDX9Texture;
class IPostEffectTextureCreator;

inline constexpr int kStarSampleCount = 8;
inline constexpr int kStarPassCount = 3;

// One pass's 8 sample offsets (u, v) and colour weights (r, g, b, a).
struct SStarSamples {
    float offsets[kStarSampleCount][2];
    float weights[kStarSampleCount][4];
};

struct SStarSettings {
    std::int32_t maxLineCount = 4;
    std::int32_t lineCount = 4;
    float length = 1.0f;
    float attenuation = 0.95f;
    float inclination = 25.0f;  // degrees
};

bool IsStarSettingValid(const SStarSettings& settings);
bool IsAnamorphicStarSettingValid(float length, const float attenuation[4]);
// Radians of line j of the star.
float GetStarLineAngle(const SStarSettings& settings, std::int32_t line);
// The samples of pass 0..2 of line j over a source of sourceWidth x sourceHeight.
void ComputeStarSamples(const SStarSettings& settings, std::int32_t line, std::int32_t pass, float sourceWidth,
                        float sourceHeight, SStarSamples* out);
// The samples of pass 0..2 of streak 0 (to the right) or 1 (to the left).
void ComputeAnamorphicStarSamples(float length, const float attenuation[4], std::int32_t direction,
                                  std::int32_t pass, float sourceWidth, SStarSamples* out);

// Reads a setting from the container node of that semantic into value (size bytes): a missing node
// keeps the value; false for a node of another type.
bool ReadPostEffectSetting(const CPostEffectParamContainer* container, const char* semantic, std::uint32_t type,
                           void* value, std::uint32_t size);

// A pooled working render target (kind 3) of width x height with the format and render-target flag of
// `like`, one reference; null when it cannot be made.
CDX9Texture* CreatePostEffectPooledTexture(IPostEffectTextureCreator* creator, std::int32_t width,
                                           std::int32_t height, const CDX9Texture* like);
// Fills count slots with pooled working textures of the source's size (each slot's texture released
// first); false when the source or a texture is missing.
bool CreatePostEffectWorkingTextures(IPostEffectTextureCreator* creator, const CDX9Texture* source,
                                     CDX9Texture** slots, std::int32_t count);
void ReleasePostEffectTextures(CDX9Texture** slots, std::int32_t count);
// The functor's texture-list texture of its pass's output id; null without one.
CDX9Texture* FindPostEffectPassOutput(const CPostEffectFunctor* functor, const CPostEffectShader* pack);

// Begins the functor's pass as one streak pass: additive blending into the targets (none: the current
// one), the 8 taps (u, v) on the pass's vertex shader two a vector. False, drawing nothing, when the pass
// cannot begin.
bool BeginPostEffectStreakPass(CPostEffectFunctor* functor, CPostEffectShader* pack, CDX9Texture* const* targets,
                               std::uint32_t targetCount, bool allowClear, const float (*taps)[2]);
// Draws the begun pass: the container's values, each source on the texture-table entry of its id, the
// viewport, the constants, the quad; then ends it.
void DrawPostEffectStreakPass(CPostEffectShader* pack, CPostEffectParamContainer* container,
                              const std::uint32_t* sourceIds, CDX9Texture* const* sources, std::int32_t count);

class CPostEffectFunctorRenderStarBase : public CPostEffectFunctor {
public:
    ~CPostEffectFunctorRenderStarBase() override;

    bool Execute(CPostEffectParamContainer* container, CDX9GraphicsDevice* device,
                 CPostEffectShader* pack) override;
    // Two working textures like the source texture.
    bool PrepareResources(CPostEffect* effect, CPostEffectShader* pack, IPostEffectTextureCreator* creator,
                          CDX9GraphicsDevice* device) override;
    void SetArguments(const float* args) override;
    virtual bool PostExecute() { return true; }
    // The list's texture of the pass's output id; null without one.
    virtual CDX9Texture* GetOutputTexture(CPostEffectShader* pack);
    virtual std::int32_t GetWorkingTextureCount() const { return 2; }

    CDX9Texture* textures[8] = {};  // the first two are the working textures
    SStarSettings settings;
    std::uint32_t sourceId = 0;
    std::int32_t pingPong = 0;
};

class CPostEffectFunctorRenderAnamorphicStarBase : public CPostEffectFunctor {
public:
    ~CPostEffectFunctorRenderAnamorphicStarBase() override;

    bool Execute(CPostEffectParamContainer* container, CDX9GraphicsDevice* device,
                 CPostEffectShader* pack) override;
    bool PrepareResources(CPostEffect* effect, CPostEffectShader* pack, IPostEffectTextureCreator* creator,
                          CDX9GraphicsDevice* device) override;
    void SetArguments(const float* args) override;
    virtual bool PostExecute() { return true; }
    virtual CDX9Texture* GetOutputTexture(CPostEffectShader* pack);
    virtual std::int32_t GetWorkingTextureCount() const { return 2; }

    CDX9Texture* textures[4] = {};  // the first two are the working textures
    std::int32_t unused[2] = {2, 2};
    float length = 1.0f;
    float attenuation[4] = {0.95f, 0.95f, 0.95f, 1.0f};
    std::uint32_t sourceId = 0;
    std::int32_t pingPong = 0;
};

}  // namespace zuno
