// Depth of field. The merge fills, each frame, a one-row lookup texture from depth to signed blur amount
// out of the camera's focus, field of view, aperture and clip planes, binds it as "texWeight" and draws
// its pass into the alpha channel of the scene input. The hexagonal blur draws two textures at once into
// a hexagonal bokeh: three directions 120 degrees apart, each two 8-tap passes, added into two outputs.
// Render thread only.
#pragma once

#include <cstdint>

#include "engine/render/post_effect_functor.h"

namespace zuno {

class CDX9Texture;
class IPostEffectTextureCreator;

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
    ~CPostEffectFunctorDOFMerge() override;

    // Two lookup textures after the pack's "texWeight" description; none (and success) without one.
    bool PrepareResources(CPostEffect* effect, CPostEffectShader* pack, IPostEffectTextureCreator* creator,
                          CDX9GraphicsDevice* device) override;
    // Fills the current lookup texture and hands it to the container's "texWeight", then draws the pass
    // into the scene's alpha; false before drawing when a camera value or "texWeight" is missing.
    bool Execute(CPostEffectParamContainer* container, CDX9GraphicsDevice* device,
                 CPostEffectShader* pack) override;

    std::int32_t currentLookup = 0;
    CDX9Texture* lookups[2] = {};  // one reference each
    std::uint8_t savedWriteFlags[2] = {};

private:
    // Fills and binds the current lookup texture when there is one; false when the container lacks a
    // camera value or "texWeight".
    bool UpdateLookup(CPostEffectParamContainer* container, CDX9GraphicsDevice* device, CPostEffectShader* pack);
};

class CPostEffectFunctorRenderHexDOFBase : public CPostEffectFunctorDefault {
public:
    ~CPostEffectFunctorRenderHexDOFBase() override;

    // Two working textures like source A.
    bool PrepareResources(CPostEffect* effect, CPostEffectShader* pack, IPostEffectTextureCreator* creator,
                          CDX9GraphicsDevice* device) override;
    void SetArguments(const float* args) override;
    // Target 2 writes what target 1 writes while the passes draw.
    bool PreRender(CPostEffectParamContainer* container, CDX9GraphicsDevice* device,
                   CPostEffectShader* pack) override;
    bool PostRender(CPostEffectParamContainer* container, CDX9GraphicsDevice* device,
                    CPostEffectShader* pack) override;
    bool Render(CPostEffectParamContainer* container, CDX9GraphicsDevice* device, CPostEffectShader* pack) override;
    virtual bool PostExecute() { return true; }
    virtual CDX9Texture* GetOutputTexture(CPostEffectShader* pack);
    virtual CDX9Texture* GetSecondOutputTexture();
    virtual std::int32_t GetWorkingTextureCount() const { return 2; }

    CDX9Texture* textures[8] = {};  // the first two are the working textures
    float inclination = 0.0f;       // degrees
    float scale = 1.0f;
    std::uint32_t sourceIdA = 0;
    std::uint32_t sourceIdB = 0;
    std::uint32_t secondOutputId = 0;
    std::uint8_t savedWriteFlags[2][2] = {};
};

}  // namespace zuno
