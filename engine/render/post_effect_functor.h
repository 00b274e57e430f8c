// The functors that draw a post effect's passes: the base, the standard pass and the plain kinds.
#pragma once

#include <cstdint>

#include "engine/core/resource.h"

namespace zuno {

class CDX9GraphicsDevice;
class CPostEffect;
class CPostEffectParamContainer;
class CPostEffectShader;
class CPostEffectTextureList;
class IPostEffectTextureCreator;

inline constexpr std::uint32_t kPostEffectIndexUnset = 0x7FFFFFFF;

// A pass description's argument as an integer: truncated toward zero, held inside the 32-bit range, NaN
// as 0 (the file's floats are not to be trusted with a plain conversion).
std::int32_t TruncatePostEffectArgument(float value);

// Draws one pass of a post-effect technique. Functors are built in place inside their post effect's
// block, so destroying one runs its destructor and never frees memory.
class CPostEffectFunctor : public CResource {
public:
    CPostEffectFunctor() = default;

    std::int32_t AddRef() { return ++refCount; }
    // Destroys the functor at 0 (its memory is its post effect's).
    std::int32_t Release();
    void Destroy() override;
    virtual bool Execute(CPostEffectParamContainer* container, CDX9GraphicsDevice* device,
                         CPostEffectShader* pack) = 0;
    virtual bool PrepareResources(CPostEffect* effect, CPostEffectShader* pack,
                                  IPostEffectTextureCreator* creator, CDX9GraphicsDevice* device);
    virtual void Reset() {}
    virtual void SetArguments(const float* args) { (void)args; }

    std::int32_t refCount = 1;
    CPostEffectTextureList* textureList = nullptr;  // its post effect's, set by the loader
    std::uint32_t techniqueIndex = kPostEffectIndexUnset;
    std::uint32_t passIndex = kPostEffectIndexUnset;
    std::uint8_t subPass[4] = {255, 255, 255, 255};
};

// The standard pass: Execute runs PreRender, Render and PostRender, stopping at the first false.
class CPostEffectFunctorDefault : public CPostEffectFunctor {
public:
    bool Execute(CPostEffectParamContainer* container, CDX9GraphicsDevice* device,
                 CPostEffectShader* pack) override;
    virtual bool Render(CPostEffectParamContainer* container, CDX9GraphicsDevice* device, CPostEffectShader* pack);
    virtual bool PreRender(CPostEffectParamContainer* container, CDX9GraphicsDevice* device,
                           CPostEffectShader* pack);
    virtual bool PostRender(CPostEffectParamContainer* container, CDX9GraphicsDevice* device,
                            CPostEffectShader* pack);

protected:
    // Begins this functor's pass into its output texture (the current target when the description names
    // none or the list lacks it), clear allowed.
    bool BeginPassDefault(CPostEffectShader* pack);
    // The pass's sampling offsets over its output texture's size, else over the pack's base size.
    void ScaleOffsetsForOutput(CPostEffectShader* pack);
    // Steps 2 to 4 of the standard pass, after a successful begin: offsets, container values and targets,
    // viewport, the kind's own step, constants, the quad, the end.
    void DrawBegunPass(CPostEffectParamContainer* container, CPostEffectShader* pack);
    // The kind's step between the viewport and the constant upload; the standard pass has none.
    virtual void BeforeUpload(CPostEffectParamContainer* /*container*/) {}
};

// Draws once, then not again until Reset.
class CPostEffectFunctorOnce : public CPostEffectFunctorDefault {
public:
    bool PreRender(CPostEffectParamContainer* container, CDX9GraphicsDevice* device,
                   CPostEffectShader* pack) override;
    bool PostRender(CPostEffectParamContainer* container, CDX9GraphicsDevice* device,
                    CPostEffectShader* pack) override;
    void Reset() override { done = 0; }

    std::uint8_t done = 0;
};

// Ping-pong of two private texture indexes, e.g. the last and the current adapted luminance: after each
// draw the container's textures under the two indexes change places for the next frame.
class CPostEffectFunctorSwitchTex : public CPostEffectFunctorDefault {
public:
    void SetArguments(const float* args) override;
    bool PostRender(CPostEffectParamContainer* container, CDX9GraphicsDevice* device,
                    CPostEffectShader* pack) override;
    void Reset() override { toggle = 0; }

    std::uint32_t firstIndex = kPostEffectIndexUnset;
    std::uint32_t secondIndex = kPostEffectIndexUnset;
    std::uint8_t toggle = 0;
};

inline constexpr std::int32_t kPostEffectMrtMaxTargets = 4;

// Draws into up to four targets at once, giving targets 2 and on the colour-write flags of target 1.
class CPostEffectFunctorMRT : public CPostEffectFunctorDefault {
public:
    void SetArguments(const float* args) override;
    bool PreRender(CPostEffectParamContainer* container, CDX9GraphicsDevice* device,
                   CPostEffectShader* pack) override;
    bool Render(CPostEffectParamContainer* container, CDX9GraphicsDevice* device,
                CPostEffectShader* pack) override;
    bool PostRender(CPostEffectParamContainer* container, CDX9GraphicsDevice* device,
                    CPostEffectShader* pack) override;

    std::int32_t targetCount = 0;
    std::uint32_t targetIds[kPostEffectMrtMaxTargets - 1] = {};
    std::uint8_t savedWriteFlags[kPostEffectMrtMaxTargets][2] = {};
};

struct SBrightnessAndContrast {
    float scale;
    float offset;
};

// One colour component's scale and offset from contrast, brightness and average.
SBrightnessAndContrast ComputeBrightnessAndContrast(float contrast, float brightness, float average);
// Stores "ccSc" and "ccOff" from "cBrightness", "cContrast" and "cAverage"; nothing unless all three exist.
void StoreBrightnessAndContrast(CPostEffectParamContainer* container);
// Stores "z2w" from "NearFar"; nothing without it.
void StoreDepthToDistance(CPostEffectParamContainer* container);

class CBrightnessAndContrastFunctor : public CPostEffectFunctorDefault {
protected:
    void BeforeUpload(CPostEffectParamContainer* container) override { StoreBrightnessAndContrast(container); }
};

class CImageBasedColorCorrectFunctor : public CPostEffectFunctorDefault {
protected:
    void BeforeUpload(CPostEffectParamContainer* container) override { StoreDepthToDistance(container); }
};

}  // namespace zuno
