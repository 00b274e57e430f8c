/*
 * Draws a pass in three steps: a check that may refuse it, the draw itself, and an after-step that
 * runs only once the draw has succeeded. The kinds differ by overriding one of these steps or the
 * hook just before the constant upload. The draw begins the pass on the shader pack, finding
 * output textures by id in the functor's texture list, and hands over to one shared routine that
 * feeds the pack and ends the pass. The colour helpers at the end read named values from the
 * parameter container and store derived ones back into it for that hook.
 */
#include "engine/render/post_effect_functor.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_texture.h"
#include "engine/render/post_effect_param_container.h"
#include "engine/render/post_effect_shader.h"
#include "engine/render/post_effect_texture_list.h"

namespace zuno {

// The range is tested before the cast because converting a NaN or an out-of-range float to an
// integer is undefined in C++. In range, -2.7 gives -2.
std::int32_t TruncatePostEffectArgument(float value) {
    using Limits = std::numeric_limits<std::int32_t>;
    if (std::isnan(value)) return 0;
    // The bound is 2^31 and the test is >= because a float can't hold 2147483647 exactly; 2^31 is
    // the first float that no longer fits.
    if (value >= 2147483648.0f) return Limits::max();
    if (value <= -2147483648.0f) return Limits::min();
    return static_cast<std::int32_t>(value);
}

// The new count is kept in a local because the object no longer exists once Destroy has run, so no
// member may be read after it.
std::int32_t CPostEffectFunctor::Release() {
    const std::int32_t left = --refCount;
    if (left == 0) Destroy();
    return left;
}

// Gives back the reference held on the texture list, then ends the object in place. The pointer
// must not be used afterwards, though its memory remains.
void CPostEffectFunctor::Destroy() {
    if (textureList != nullptr) textureList->Release();
    textureList = nullptr;
    this->~CPostEffectFunctor();
}

bool CPostEffectFunctor::PrepareResources(CPostEffect*, CPostEffectShader*, IPostEffectTextureCreator*,
                                          CDX9GraphicsDevice*) {
    return true;
}

// A false from PreRender skips the draw, and a false from Render skips PostRender, so a kind may
// treat PostRender as proof that the pass was drawn.
bool CPostEffectFunctorDefault::Execute(CPostEffectParamContainer* container, CDX9GraphicsDevice* device,
                                        CPostEffectShader* pack) {
    if (!PreRender(container, device, pack)) return false;
    if (!Render(container, device, pack)) return false;
    return PostRender(container, device, pack);
}

bool CPostEffectFunctorDefault::BeginPassDefault(CPostEffectShader* pack) {
    const std::int32_t id = pack->GetPassOutputTargetId(techniqueIndex, passIndex);
    CDX9Texture* target = id >= 0 && id != kPostEffectNoIndex && textureList != nullptr
                              ? textureList->FindById(static_cast<std::uint32_t>(id))
                              : nullptr;
    // Without a texture the pack gets a null array and a count of 0, not an array holding one
    // null.
    return pack->BeginPass(this, techniqueIndex, passIndex, target != nullptr ? &target : nullptr,
                           target != nullptr ? 1 : 0, true);
}

void CPostEffectFunctorDefault::ScaleOffsetsForOutput(CPostEffectShader* pack) {
    const std::int32_t id = pack->GetPassOutputTargetId(techniqueIndex, passIndex);
    const CDX9Texture* output = id >= 0 && textureList != nullptr
                                    ? textureList->FindById(static_cast<std::uint32_t>(id))
                                    : nullptr;
    // The size is that of the surface drawn into: a 480x270 output passes 480 and 270 even when
    // the base is 1920x1080.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (output != nullptr) {
        width = output->GetRecord()->width;
        height = output->GetRecord()->height;
    } else {
        pack->GetBaseSize(&width, &height);
    }
    pack->ScaleSamplingOffsets(static_cast<float>(width), static_cast<float>(height));
}

// Call it only after a begin that returned true, since it finishes with EndPass. The kind's hook
// has to stay ahead of UploadPassConstants, or the values it computes would come too late for this
// quad. A null container skips the value and hook steps, but the quad is still drawn.
void CPostEffectFunctorDefault::DrawBegunPass(CPostEffectParamContainer* container, CPostEffectShader* pack) {
    ScaleOffsetsForOutput(pack);
    if (container != nullptr) pack->ApplyContainerValues(container);
    pack->BindContainerTargets(textureList);
    pack->SetupPassViewport();
    if (container != nullptr) BeforeUpload(container);
    pack->UploadPassConstants();
    pack->DrawQuad();
    pack->EndPass();
}

bool CPostEffectFunctorDefault::Render(CPostEffectParamContainer* container, CDX9GraphicsDevice*,
                                       CPostEffectShader* pack) {
    if (!BeginPassDefault(pack)) return false;
    DrawBegunPass(container, pack);
    return true;
}

bool CPostEffectFunctorDefault::PreRender(CPostEffectParamContainer*, CDX9GraphicsDevice*, CPostEffectShader*) {
    return true;
}

bool CPostEffectFunctorDefault::PostRender(CPostEffectParamContainer*, CDX9GraphicsDevice*, CPostEffectShader*) {
    return true;
}

// Returning false makes Execute return false too, so callers see a finished functor as one that
// did not draw.
bool CPostEffectFunctorOnce::PreRender(CPostEffectParamContainer*, CDX9GraphicsDevice*, CPostEffectShader*) {
    return done == 0;
}

// Reached only after a successful draw, so a pass that failed to begin leaves the flag clear and
// is tried again next time.
bool CPostEffectFunctorOnce::PostRender(CPostEffectParamContainer*, CDX9GraphicsDevice*, CPostEffectShader*) {
    done = 1;
    return true;
}

void CPostEffectFunctorSwitchTex::SetArguments(const float* args) {
    firstIndex = static_cast<std::uint32_t>(static_cast<std::int32_t>(args[0]));
    secondIndex = static_cast<std::uint32_t>(static_cast<std::int32_t>(args[1]));
}

bool CPostEffectFunctorSwitchTex::PostRender(CPostEffectParamContainer* container, CDX9GraphicsDevice*,
                                             CPostEffectShader*) {
    toggle ^= 1;
    // Swapping after the draw lets this pass use the current order, while whatever looks up the
    // two indexes next finds them exchanged.
    if (container != nullptr) container->SwapPrivateTextureIndexes(firstIndex, secondIndex);
    return true;
}

// The first argument counts all targets, including the pass's own output, so the ids start at the
// second. Arguments 3, 7, 9 mean three targets: the pass's output, then textures 7 and 9, stored
// at targetIds[0] and [1].
void CPostEffectFunctorMRT::SetArguments(const float* args) {
    targetCount = static_cast<std::int32_t>(args[0]);
    // Only four arguments exist: a larger count keeps the ids it can read and PreRender refuses it.
    for (std::int32_t i = 1; i < targetCount && i < kPostEffectMrtMaxTargets; ++i) {
        targetIds[i - 1] = static_cast<std::uint32_t>(static_cast<std::int32_t>(args[i]));
    }
}

bool CPostEffectFunctorMRT::PreRender(CPostEffectParamContainer*, CDX9GraphicsDevice* device, CPostEffectShader*) {
    // The saved flags and the target array have four slots each, so a larger count must stop here,
    // before either is indexed.
    if (targetCount > kPostEffectMrtMaxTargets) return false;
    for (std::int32_t t = 0; t < targetCount; ++t) {
        savedWriteFlags[t][0] = device->GetColorWriteRgb(t);
        savedWriteFlags[t][1] = device->GetColorWriteAlpha(t);
    }
    // Targets 2 and on write what target 1 writes.
    for (std::int32_t t = 1; t < targetCount; ++t) {
        device->SetColorWriteEnable(t, savedWriteFlags[0][0], savedWriteFlags[0][1]);
    }
    return true;
}

bool CPostEffectFunctorMRT::Render(CPostEffectParamContainer* container, CDX9GraphicsDevice*,
                                   CPostEffectShader* pack) {
    CDX9Texture* targets[kPostEffectMrtMaxTargets] = {};
    // A count of 0 or less still draws, into the pass's own output alone.
    const std::int32_t count = targetCount > 0 ? targetCount : 1;
    const std::int32_t id = pack->GetPassOutputTargetId(techniqueIndex, passIndex);
    if (textureList != nullptr) {
        if (id >= 0) targets[0] = textureList->FindById(static_cast<std::uint32_t>(id));
        // Slot t takes id t - 1 because slot 0 belongs to the pass description. An id that isn't
        // found leaves its slot null without shifting the others.
        for (std::int32_t t = 1; t < count; ++t) targets[t] = textureList->FindById(targetIds[t - 1]);
    }
    if (!pack->BeginPass(this, techniqueIndex, passIndex, targets, static_cast<std::uint32_t>(count), true)) {
        return false;
    }
    DrawBegunPass(container, pack);
    return true;
}

bool CPostEffectFunctorMRT::PostRender(CPostEffectParamContainer*, CDX9GraphicsDevice* device,
                                       CPostEffectShader*) {
    // Starts at 1 because PreRender only read the flags of target 0 and never changed them.
    for (std::int32_t t = 1; t < targetCount; ++t) {
        device->SetColorWriteEnable(t, savedWriteFlags[t][0], savedWriteFlags[t][1]);
    }
    return true;
}

// The result is applied as value * scale + offset. With brightness 0, a value equal to the average
// maps to itself, so contrast pivots around the average. Contrast 0.5, brightness 0.1 and average
// 0.4 give scale 2 and offset (0.1 - 0.2) / 0.5 = -0.2.
SBrightnessAndContrast ComputeBrightnessAndContrast(float contrast, float brightness, float average) {
    if (contrast > 0.0f) {
        return {1.0f / (1.0f - contrast), (brightness - contrast * average) / (1.0f - contrast)};
    }
    return {1.0f - contrast, contrast * average + brightness};
}

namespace {

// Null when the name is missing or its value is too short; a longer value is accepted and only its
// first floats are used. The size is in bytes, so three floats need at least 12.
const float* FindFloats(CPostEffectParamContainer* container, const char* name, std::uint32_t count) {
    std::uint32_t size = 0;
    std::uint32_t type = 0;
    std::uint32_t n = 0;
    const std::uint8_t* value = container->GetValueByName(name, &size, &type, &n);
    if (value == nullptr || size < count * sizeof(float)) return nullptr;
    return reinterpret_cast<const float*>(value);
}

// Stricter than the read: the size must match exactly, otherwise nothing is written and the node
// isn't marked dirty.
void StoreFloats(CPostEffectParamContainer* container, const char* name, const float* values,
                 std::uint32_t count) {
    SPostEffectParamNode* node = container->FindByName(name);
    if (node == nullptr || node->valueSize != count * sizeof(float)) return;
    std::memcpy(node->GetValue(), values, count * sizeof(float));
    node->dirty = 1;
}

}  // namespace

// Each of the three components is computed on its own. All inputs are checked first, so a missing
// one leaves both outputs as they were.
void StoreBrightnessAndContrast(CPostEffectParamContainer* container) {
    const float* brightness = FindFloats(container, "cBrightness", 3);
    const float* contrast = FindFloats(container, "cContrast", 3);
    const float* average = FindFloats(container, "cAverage", 3);
    if (brightness == nullptr || contrast == nullptr || average == nullptr) return;
    float scales[3];
    float offsets[3];
    for (int i = 0; i < 3; ++i) {
        const SBrightnessAndContrast bc = ComputeBrightnessAndContrast(contrast[i], brightness[i], average[i]);
        scales[i] = bc.scale;
        offsets[i] = bc.offset;
    }
    StoreFloats(container, "ccSc", scales, 3);
    StoreFloats(container, "ccOff", offsets, 3);
}

void StoreDepthToDistance(CPostEffectParamContainer* container) {
    const float* nearFar = FindFloats(container, "NearFar", 2);
    if (nearFar == nullptr) return;
    const float n = nearFar[0];
    const float f = nearFar[1];
    // Near 1 and far 101 give {101, 1.01, -100, -0.01}.
    const float z2w[4] = {f, f * n / (f - n), n - f, -n / (f - n)};
    StoreFloats(container, "z2w", z2w, 4);
}

}  // namespace zuno
