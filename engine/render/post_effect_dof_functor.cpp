/*
 * Draws two depth-of-field effects. The merge turns camera settings into a row of blur bytes,
 * binds that texture and draws with only alpha writes on, switching between two lookup textures
 * after each successful call. The hexagonal blur runs six passes, two per direction, going through
 * its working textures into two outputs. It needs SetArguments before PrepareResources, since the
 * working textures are modelled on source A, and PreRender and PostRender have to enclose its
 * Render.
 */
#include "engine/render/post_effect_dof_functor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_texture.h"
#include "engine/render/post_effect_param_container.h"
#include "engine/render/post_effect_shader.h"
#include "engine/render/post_effect_star_functor.h"
#include "engine/render/post_effect_texture_list.h"
#include "platform/d3d9/d3d9.h"

namespace zuno {
namespace {

constexpr float kDegToRad = 0.017453292f;
constexpr float kThirdTurn = 2.0943952f;
constexpr std::uint32_t kHexTaps = 8;

// A camera value the merge cannot do without: the node must exist and hold a float.
bool ReadCameraValue(const CPostEffectParamContainer* container, const char* semantic, float* value) {
    const SPostEffectParamNode* node = container->FindBySemantic(semantic);
    if (node == nullptr || node->type != kPostEffectTypeFloat || node->valueSize < sizeof(float)) return false;
    std::memcpy(value, node->GetValue(), sizeof(float));
    return true;
}

CDX9Texture* ListTexture(const CPostEffectTextureList* list, std::uint32_t id) {
    return list != nullptr ? list->FindById(id) : nullptr;
}

}  // namespace

// Interpolates the reciprocal of distance linearly in depth, with depth reversed: minDepth gives
// the far plane and maxDepth the near one. With near 1, far 100 and depths 0 to 1, z = 0 gives
// about 100, z = 1 about 1 and z = 0.5 about 1.98. nearClip, farClip and the depth range are
// divisors and must not be zero.
float ComputeDofLookupDistance(const SDofLookupInput& in, float z) {
    const float n = in.nearClip;
    const float f = in.farClip;
    const float range = in.maxDepth - in.minDepth;
    return 1.0f / (z * (f - n) / (n * f * range) + (1.0f + (n - f) * in.minDepth / (n * range)) / f) + 0.00001f;
}

std::uint8_t ComputeDofLookupValue(const SDofLookupInput& in, std::uint32_t texel, std::uint32_t width) {
    // A row of one texel has only the far end of the range.
    const float z = width > 1 ? static_cast<float>(texel) / static_cast<float>(width - 1) : 0.0f;
    const float distance = ComputeDofLookupDistance(in, z);
    const float f = in.focusDistance;
    const float t = std::tan(in.fieldOfView * 0.5f);
    // c is the reciprocal of the blur size, held to 1, so blur sizes below 1 count as sharp. The
    // small constant keeps the division finite at the focus distance, where the blur is zero.
    float c = 1.0f / (std::fabs(1.0f - f / distance) * in.baseHeight * in.aperture / (f * 2.0f * t) + 0.00001f);
    c = std::clamp(c, 0.0f, 1.0f);
    const float side = distance > f ? 1.0f : -1.0f;
    // Sharp texels have c = 1 and give 127.5, cut to 127. A blur size of 2 gives c = 0.5, which
    // becomes 191 behind the focus and 63 in front of it.
    const float value = std::clamp(((1.0f - c) * 0.5f * side + 0.5f) * 255.0f, 0.0f, 255.0f);
    return static_cast<std::uint8_t>(value);
}

void FillDofLookupRow(const SDofLookupInput& in, std::uint8_t* row, std::uint32_t width, std::uint32_t bytesPerTexel) {
    for (std::uint32_t t = 0; t < width; ++t) {
        std::memset(row + t * bytesPerTexel, ComputeDofLookupValue(in, t, width), bytesPerTexel);
    }
}

std::uint32_t MapDofLookupFormat(std::uint32_t format) {
    switch (format) {
    case 9: return 0;
    case 10: return 1;
    case 24: return 15;
    default: return format;
    }
}

// Step 1 of a direction points where step 0 of the next one does: direction 0, step 1 and
// direction 1, step 0 are both 120 degrees plus the inclination. Smearing along two such angles
// fills a rhombus, and the three rhombi together make the hexagon.
float GetHexDofAngle(float inclination, std::int32_t direction, std::int32_t step) {
    return static_cast<float>(step) * kThirdTurn + static_cast<float>(direction) * kThirdTurn +
           inclination * kDegToRad;
}

void ComputeHexDofTaps(float inclination, float scale, std::int32_t direction, std::int32_t step, float width,
                       float height, float taps[8][2]) {
    const float angle = GetHexDofAngle(inclination, direction, step);
    const float su = std::sin(angle) / width;
    const float sv = std::cos(angle) / height;
    for (int k = 0; k < 8; ++k) {
        // The taps run to one side only, at 0.5 to 7.5 texels times scale, so each pass smears
        // away from the pixel and not around it. Dividing by the source size turns texels into
        // texture coordinates; angle 0 points along v.
        taps[k][0] = (static_cast<float>(k) + 0.5f) * su * scale;
        taps[k][1] = (static_cast<float>(k) + 0.5f) * sv * scale;
    }
}

CPostEffectFunctorDOFMerge::~CPostEffectFunctorDOFMerge() {
    ReleasePostEffectTextures(lookups, 2);
}

bool CPostEffectFunctorDOFMerge::PrepareResources(CPostEffect*, CPostEffectShader* pack, IPostEffectTextureCreator*,
                                                  CDX9GraphicsDevice* device) {
    // Releasing the old pair first lets this be called again without losing their references.
    ReleasePostEffectTextures(lookups, 2);
    S_POST_EFFECT_TARGET_DESC desc{};
    if (!pack->FindTargetDescriptionByName("texWeight", &desc)) return true;
    const std::uint32_t format = MapDofLookupFormat(desc.format);
    for (CDX9Texture*& lookup : lookups) {
        lookup = device->CreateTexture(static_cast<std::int32_t>(desc.width), static_cast<std::int32_t>(desc.height),
                                       0, format, 1);
        if (lookup == nullptr) return false;
    }
    return true;
}

bool CPostEffectFunctorDOFMerge::UpdateLookup(CPostEffectParamContainer* container, CDX9GraphicsDevice* device,
                                              CPostEffectShader* pack) {
    CDX9Texture* lookup = lookups[currentLookup];
    // Without a lookup texture the merge still draws, and the container is not consulted at all.
    if (lookup == nullptr) return true;
    if (container == nullptr) return false;
    SDofLookupInput in{};
    if (!ReadCameraValue(container, "CAMERA_PARAM_EYE_TO_AT_LENGTH", &in.focusDistance) ||
        !ReadCameraValue(container, "CAMERA_PARAM_FOV", &in.fieldOfView) ||
        !ReadCameraValue(container, "CAMERA_PARAM_APERTURE", &in.aperture) ||
        !ReadCameraValue(container, "CAMERA_PARAM_NEAR", &in.nearClip) ||
        !ReadCameraValue(container, "CAMERA_PARAM_FAR", &in.farClip)) {
        return false;
    }
    std::uint32_t baseWidth = 0;
    std::uint32_t baseHeight = 0;
    pack->GetBaseSize(&baseWidth, &baseHeight);
    in.baseHeight = static_cast<float>(baseHeight);
    const S_VIEWPORT viewport = device->GetViewport();
    in.minDepth = viewport.minDepth;
    in.maxDepth = viewport.maxDepth;
    const std::uint32_t format = lookup->GetRecord()->GetFormat();
    void* bits = nullptr;
    lookup->Lock(&bits, 0, 0);
    // If the lock yields no memory the row is skipped, and the texture is still bound below with
    // whatever it held.
    if (bits != nullptr) {
        // The texel size must match the texture's format, or the fill would run past the row or
        // leave part of it unwritten.
        FillDofLookupRow(in, static_cast<std::uint8_t*>(bits), lookup->GetRecord()->width,
                         format == 15 || format == 24 ? 1 : 4);
        lookup->GetD3DTexture()->UnlockRect(0);
    }
    const SPostEffectParamNode* node = container->FindByName("texWeight");
    S_POST_EFFECT_TARGET_DESC desc{};
    // The container's node must be a texture whose index names a target the pack can describe;
    // otherwise the lookup has been filled but is not bound.
    if (node == nullptr || node->type != kPostEffectTypeTexture || !pack->GetTargetDescription(node->index, &desc)) {
        return false;
    }
    return container->SetTextureByName("texWeight", lookup);
}

bool CPostEffectFunctorDOFMerge::Execute(CPostEffectParamContainer* container, CDX9GraphicsDevice* device,
                                         CPostEffectShader* pack) {
    if (!UpdateLookup(container, device, pack)) return false;
    savedWriteFlags[0] = device->GetColorWriteRgb(0);
    savedWriteFlags[1] = device->GetColorWriteAlpha(0);
    // Turns colour writes off and alpha writes on, so the pass leaves the scene's colours as they
    // are.
    device->SetColorWriteEnable(0, 0, 1);
    // Into the scene's alpha, which holds what was drawn before: no clear.
    CDX9Texture* scene = textureList != nullptr ? textureList->GetInputScene() : nullptr;
    if (!pack->BeginPass(this, techniqueIndex, passIndex, scene != nullptr ? &scene : nullptr, scene != nullptr ? 1 : 0,
                         false)) {
        return false;
    }
    DrawBegunPass(container, pack);
    // The next call locks the other texture, not the one this draw has just been given.
    currentLookup = 1 - currentLookup;
    device->SetColorWriteEnable(0, savedWriteFlags[0], savedWriteFlags[1]);
    return true;
}

// Reads three values, so args must hold at least that many: the second output's id, then the ids
// of sources A and B.
void CPostEffectFunctorRenderHexDOFBase::SetArguments(const float* args) {
    secondOutputId = static_cast<std::uint32_t>(TruncatePostEffectArgument(args[0]));
    sourceIdA = static_cast<std::uint32_t>(TruncatePostEffectArgument(args[1]));
    sourceIdB = static_cast<std::uint32_t>(TruncatePostEffectArgument(args[2]));
}

CPostEffectFunctorRenderHexDOFBase::~CPostEffectFunctorRenderHexDOFBase() {
    ReleasePostEffectTextures(textures, 8);
}

bool CPostEffectFunctorRenderHexDOFBase::PrepareResources(CPostEffect*, CPostEffectShader*,
                                                          IPostEffectTextureCreator* creator, CDX9GraphicsDevice*) {
    // An override of GetWorkingTextureCount must not return more than 8, the size of textures.
    return CreatePostEffectWorkingTextures(creator, ListTexture(textureList, sourceIdA), textures,
                                           GetWorkingTextureCount());
}

CDX9Texture* CPostEffectFunctorRenderHexDOFBase::GetOutputTexture(CPostEffectShader* pack) {
    return FindPostEffectPassOutput(this, pack);
}

CDX9Texture* CPostEffectFunctorRenderHexDOFBase::GetSecondOutputTexture() {
    return ListTexture(textureList, secondOutputId);
}

bool CPostEffectFunctorRenderHexDOFBase::PreRender(CPostEffectParamContainer*, CDX9GraphicsDevice* device,
                                                   CPostEffectShader*) {
    // Both targets' flags are saved before target 1 is given those of target 0. PostRender
    // restores target 1 alone, because target 0 is not changed here.
    for (std::int32_t t = 0; t < 2; ++t) {
        savedWriteFlags[t][0] = device->GetColorWriteRgb(t);
        savedWriteFlags[t][1] = device->GetColorWriteAlpha(t);
    }
    device->SetColorWriteEnable(1, savedWriteFlags[0][0], savedWriteFlags[0][1]);
    return true;
}

bool CPostEffectFunctorRenderHexDOFBase::PostRender(CPostEffectParamContainer*, CDX9GraphicsDevice* device,
                                                    CPostEffectShader*) {
    device->SetColorWriteEnable(1, savedWriteFlags[1][0], savedWriteFlags[1][1]);
    return true;
}

bool CPostEffectFunctorRenderHexDOFBase::Render(CPostEffectParamContainer* container, CDX9GraphicsDevice*,
                                                CPostEffectShader* pack) {
    // Without a container the inclination and scale from the last successful read, or their
    // initial values, stay in use.
    if (container != nullptr &&
        (!ReadPostEffectSetting(container, "HEX_DOF_PARAM_INCLINATION", kPostEffectTypeFloat, &inclination, 4) ||
         !ReadPostEffectSetting(container, "HEX_DOF_PARAM_SCALE", kPostEffectTypeFloat, &scale, 4))) {
        return false;
    }
    CDX9Texture* const a = ListTexture(textureList, sourceIdA);
    CDX9Texture* const b = ListTexture(textureList, sourceIdB);
    if (pack == nullptr || a == nullptr || b == nullptr) return false;
    // The tap offsets are scaled by A's size for both sources, so B is sampled with the same
    // offsets whatever its own size.
    const float width = a->GetRecord()->width;
    const float height = a->GetRecord()->height;
    CDX9Texture* const outputs[2] = {GetOutputTexture(pack), GetSecondOutputTexture()};
    const std::uint32_t sourceIds[2] = {sourceIdA, sourceIdB};
    for (std::int32_t direction = 0; direction < 3; ++direction) {
        // Each direction starts again from the original sources; otherwise it would blur the
        // outputs of the direction before.
        CDX9Texture* sources[2] = {a, b};
        for (std::int32_t step = 0; step < 2; ++step) {
            float taps[kHexTaps][2];
            ComputeHexDofTaps(inclination, scale, direction, step, width, height, taps);
            // Step 0 writes the two working textures, and step 1 reads them and writes the
            // outputs.
            CDX9Texture* const* targets = step == 0 ? textures : outputs;
            // The directions add up in the outputs: only the first one clears them.
            const bool allowClear = step == 0 || direction == 0;
            if (!BeginPostEffectStreakPass(this, pack, targets, 2, allowClear, taps)) return false;
            // Three directions are added in the outputs, so each second step counts a third and
            // the sum keeps the source's brightness: 3 * 1/3 = 1.
            if (!pack->SetHexDofRenderWeight(step == 1 ? 1.0f / 3.0f : 1.0f)) {
                // The pass has already begun, so it has to be ended before leaving.
                pack->EndPass();
                return false;
            }
            // The ids remain those of A and B in step 1 too, although the textures are then the
            // working ones.
            DrawPostEffectStreakPass(pack, container, sourceIds, sources, 2);
            sources[0] = targets[0];
            sources[1] = targets[1];
        }
    }
    // The hook for derived classes runs only after all six passes have been drawn, and its result
    // becomes Render's.
    return PostExecute();
}

}  // namespace zuno
