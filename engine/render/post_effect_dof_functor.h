// Least form: the depth-of-field passes are not drawn yet and no lookup or working textures are made (Execute reports false until the shader pack's pass operations and the texture creator exist); the lookup row and the hexagonal taps are computed.
#pragma once

#include <cstdint>

#include "engine/render/post_effect_functor.h"

namespace zuno {

class CDX9Texture;

// The camera and viewport values one lookup row is made from.
struct SDofLookupInput {
    float focusDistance;  // F
    float fieldOfView;    // radians
    float aperture;
    float nearClip;
    float farClip;
    float baseHeight;  // pixels
    float minDepth;
    float maxDepth;
};

// The distance that depth z (zmin..zmax) stands for.
float ComputeDofLookupDistance(const SDofLookupInput& in, float z);
// The byte of texel t of a row of width texels: 127 sharp, towards 255 behind the focus, towards 0 in front.
std::uint8_t ComputeDofLookupValue(const SDofLookupInput& in, std::uint32_t texel, std::uint32_t width);
// Fills a locked row of width texels of bytesPerTexel bytes each (every byte of a texel alike).
void FillDofLookupRow(const SDofLookupInput& in, std::uint8_t* row, std::uint32_t width, std::uint32_t bytesPerTexel);
// The lookup texture's format code for the target description's code.
std::uint32_t MapDofLookupFormat(std::uint32_t format);

// The 8 taps of step 0 or 1 of direction 0..2 over a source of width x height.
void ComputeHexDofTaps(float inclination, float scale, std::int32_t direction, std::int32_t step, float width,
                       float height, float taps[8][2]);
// Radians of step l of direction g.
float GetHexDofAngle(float inclination, std::int32_t direction, std::int32_t step);

class CPostEffectFunctorDOFMerge : public CPostEffectFunctorDefault {
public:
    bool Execute(CPostEffectParamContainer* container, CDX9GraphicsDevice* device,
                 CPostEffectShader* pack) override;

    std::int32_t currentLookup = 0;
    CDX9Texture* lookups[2] = {};
    std::uint8_t savedWriteFlags[2] = {};
};

class CPostEffectFunctorRenderHexDOFBase : public CPostEffectFunctorDefault {
public:
    void SetArguments(const float* args) override;
    bool Render(CPostEffectParamContainer* container, CDX9GraphicsDevice* device, CPostEffectShader* pack) override;

    CDX9Texture* textures[8] = {};  // the first two are the working textures
    float inclination = 0.0f;       // degrees
    float scale = 1.0f;
    std::uint32_t sourceIdA = 0;
    std::uint32_t sourceIdB = 0;
    std::uint32_t secondOutputId = 0;
    std::uint8_t savedWriteFlags[2][2] = {};
};

}  // namespace zuno
