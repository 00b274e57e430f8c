// Least form: the streak passes are computed but not drawn yet (Execute reports false once a line would be drawn, until the shader pack's pass operations exist), and PrepareResources makes no working textures.
#pragma once

#include <cstdint>

#include "engine/render/post_effect_functor.h"

namespace zuno {

class CDX9Texture;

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
// Radians of line j of the star.
float GetStarLineAngle(const SStarSettings& settings, std::int32_t line);
// The samples of pass 0..2 of line j over a source of sourceWidth x sourceHeight.
void ComputeStarSamples(const SStarSettings& settings, std::int32_t line, std::int32_t pass, float sourceWidth,
                        float sourceHeight, SStarSamples* out);
// The samples of pass 0..2 of streak 0 (to the right) or 1 (to the left).
void ComputeAnamorphicStarSamples(float length, const float attenuation[4], std::int32_t direction,
                                  std::int32_t pass, float sourceWidth, SStarSamples* out);

class CPostEffectFunctorRenderStarBase : public CPostEffectFunctor {
public:
    bool Execute(CPostEffectParamContainer* container, CDX9GraphicsDevice* device,
                 CPostEffectShader* pack) override;
    void SetArguments(const float* args) override;

    CDX9Texture* textures[8] = {};  // the first two are the working textures
    SStarSettings settings;
    std::uint32_t sourceId = 0;
    std::int32_t pingPong = 0;
};

class CPostEffectFunctorRenderAnamorphicStarBase : public CPostEffectFunctor {
public:
    bool Execute(CPostEffectParamContainer* container, CDX9GraphicsDevice* device,
                 CPostEffectShader* pack) override;
    void SetArguments(const float* args) override;

    CDX9Texture* textures[4] = {};  // the first two are the working textures
    std::int32_t unused[2] = {2, 2};
    float length = 1.0f;
    float attenuation[4] = {0.95f, 0.95f, 0.95f, 1.0f};
    std::uint32_t sourceId = 0;
    std::int32_t pingPong = 0;
};

}  // namespace zuno
