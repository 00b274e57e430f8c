/*
 * Runs the passes that draw shadow maps and prepares the constants for the shaders that sample
 * them. BeginShadowPass decides from staleMask and drawnMask whether a map is cleared, drawn or
 * skipped, redirects the device to it and installs the light's matrix. When it returns true the
 * caller draws and then calls EndShadowPass, which puts the saved device state back. That state
 * sits in single members, so passes of one mapper cannot nest. Entry 0 of the parameter block
 * carries the depth bias and the alpha reference into the pass. ApplyShadowConstants derives the
 * texture-space matrix and the filter constants.
 */
#include "engine/render/shadow_mapper.h"

#include <algorithm>
#include <cmath>

#include "math/matrix_math.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_surface.h"
#include "engine/core/dx9_texture.h"
#include "engine/render/shader.h"
#include "engine/render/shader_param_setters.h"
#include "engine/render/shader_parameter_table.h"
#include "engine/render/shader_state_manager.h"
#include "platform/d3d9/d3dx9_math.h"

namespace zuno {

namespace {

// Draw-table entries the sampling constants go to.
constexpr std::int32_t kParamFilterInteger = 23;
constexpr std::int32_t kParamFilterRadius = 24;
constexpr std::int32_t kParamTexelSize = 27;
constexpr std::int32_t kParamTexelOffsets = 28;
constexpr std::int32_t kParamFilterRows = 29;
constexpr std::int32_t kParamLightBasis = 37;
constexpr std::int32_t kParamLightBasisScale = 38;

// Clamp in U and V; point or linear magnification and minification; no mip filter.
constexpr std::uint16_t kAddressClampUV = 0x11;
constexpr std::uint16_t kFilterPoint = 0x00;
constexpr std::uint16_t kFilterLinear = 0x11;

constexpr std::uint32_t kClearColorBits = 0x0F;
constexpr std::uint32_t kAlphaGreater = 4;
constexpr std::uint32_t kWhite = 0xFFFFFF;

// count is the number of codes in use. The zeros that fill the rest of the array are not entries
// and must stay out of the search.
struct SFormatClass {
    std::int32_t formatClass;
    std::uint8_t codes[16];
    std::int32_t count;
};

constexpr SFormatClass kFormatClasses[] = {
    {0, {0, 1, 9, 10, 33, 34}, 6},
    {1, {25, 28, 52, 59}, 4},
    {2, {26, 29, 53, 60}, 4},
    {3, {2, 3, 4, 11, 12, 13, 14, 22, 23, 35, 36, 42, 70, 76, 77}, 15},
    {5, {5, 19, 20, 21, 31, 32, 78, 79}, 8},
};

template <class T>
void Hold(T*& slot, T* value) {
    // AddRef comes before Release so that an object already in the slot survives being set again,
    // even if the slot held its last reference.
    if (value != nullptr) value->AddRef();
    if (slot != nullptr) slot->Release();
    slot = value;
}

template <class T>
void Drop(T*& slot) {
    if (slot != nullptr) slot->Release();
    slot = nullptr;
}

}  // namespace

CShadowMapper::CShadowMapper(IMemoryAllocator* allocator, CShaderParameterTable* parameterBlock)
    : parameterBlock(parameterBlock), allocator(allocator) {
    // Sets one bit per map, so 4 maps give 0xF and each map is cleared in its first pass. mapCount
    // has to stay below 32 for the shift.
    staleMask = (1u << mapCount) - 1;
    MakeEmptyAabb(&directional.receivers);
    MakeEmptyAabb(&directional.casters);
    directional.nearestDepth = 3.402823466e38f;
    directional.inverseLightView = IdentityMatrix44();
    point.nearestAllowed = 1e-5f;
    spot.nearestAllowed = 1e-5f;
    if (parameterBlock != nullptr) SetShaderParamFloat4(parameterBlock, 0, &kDefaultBiasEntry);
}

CShadowMapper::~CShadowMapper() {
    Drop(jitterTexture);
    for (CDX9Texture*& target : extraTargets) Drop(target);
    for (std::int32_t i = 0; i < kMaxMaps; ++i) {
        Drop(shadowTextures[i]);
        Drop(depthSurfaces[i]);
        Drop(secondTextures[i]);
    }
}

void CShadowMapper::Destroy() {
    // The allocator pointer is copied out first, because members can no longer be read once the
    // destructor has run. Without an allocator the object is destroyed but its memory is not freed
    // here.
    IMemoryAllocator* owner = allocator;
    this->~CShadowMapper();
    if (owner != nullptr) owner->Free(this);
}

std::int32_t CShadowMapper::GetFormatClass(std::uint32_t formatCode) {
    // Only the low byte selects the class: 0x119 becomes 0x19, which is 25 and belongs to class 1.
    // A code in none of the lists is unusable.
    const std::uint32_t code = formatCode & 0xFFu;
    for (const SFormatClass& entry : kFormatClasses) {
        for (std::int32_t i = 0; i < entry.count; ++i) {
            if (entry.codes[i] == code) return entry.formatClass;
        }
    }
    return kFormatClassUnusable;
}

std::int32_t CShadowMapper::GetTextureFormatClass(const CDX9Texture* texture) {
    return texture != nullptr ? GetFormatClass(texture->GetRecord()->GetFormat()) : kFormatClassUnusable;
}

// A null texture empties shadowTextures[0], but the format class and the map size stay, and
// secondTextures[0] keeps the last map, so GetShadowTexture still returns it. The depth surface is
// replaced either way.
bool CShadowMapper::SetTargets(CDX9Texture* texture, CDX9Surface* depthSurface) {
    if (texture != nullptr) {
        formatClass = GetTextureFormatClass(texture);
        depthTexture = formatClass == kFormatClassDepth ? 1 : 0;
        // A flipped bias entry is put back upright for the new map.
        if (biasSignFlag != 0) {
            // Cleared before the call, because UpdateShadowBiasParameter takes its sign from this
            // flag.
            biasSignFlag = 0;
            UpdateShadowBiasParameter();
        }
        S_SAMPLER_RECORD sampler = texture->GetRecord()->sampler;
        sampler.addressWord = kAddressClampUV;
        sampler.filterWord = (depthTexture != 0 || linearFilter != 0) ? kFilterLinear : kFilterPoint;
        texture->SetSampler(sampler);
    }
    if (texture != nullptr) {
        // For texel snapping.
        directional.mapWidth = texture->GetRecord()->width;
        directional.mapHeight = texture->GetRecord()->height;
    }
    Hold(shadowTextures[0], texture);
    Hold(depthSurfaces[0], depthSurface);
    if (texture != nullptr) Hold(secondTextures[0], texture);
    return true;
}

void CShadowMapper::UpdateShadowBiasParameter() {
    if (parameterBlock == nullptr) return;
    const float* current = parameterBlock->Entry(0).value.floats;
    const float sign = biasSignFlag != 0 ? -1.0f : 1.0f;
    // x is stored halved and PushDepthMap doubles it again: a depthBiasScale of 3 is stored as 1.5
    // and reaches the device as 3. z and w are carried over; w is the alpha reference that
    // PushDepthMap reads.
    const S_VECTOR4 entry = {sign * depthBiasScale * 0.5f, sign * minimumDepthBias, current[2], current[3]};
    SetShaderParamFloat4(parameterBlock, 0, &entry);
}

bool CShadowMapper::SetRenderTargets(CDX9Texture* texture, CDX9Surface* depthSurface) {
    SetTargets(texture, depthSurface);
    // The new targets hold nothing usable yet, so every map is marked for clearing and none for
    // drawing. Until a bit in drawnMask is set, BeginShadowPass clears a map once and then skips
    // it.
    drawnMask = 0;
    staleMask = (1u << mapCount) - 1;
    return true;
}

bool CShadowMapper::SetRenderTargetsKeepMasks(CDX9Texture* texture, CDX9Surface* depthSurface) {
    return SetTargets(texture, depthSurface);
}

const S_TEXTURE_RECORD* CShadowMapper::GetShadowTexture(std::int32_t i) const {
    if (i < 0 || i >= kMaxMaps || secondTextures[i] == nullptr) return nullptr;
    return secondTextures[i]->GetRecord();
}

const S_TEXTURE_RECORD* CShadowMapper::GetJitterTexture() const {
    return jitterTexture != nullptr ? jitterTexture->GetRecord() : nullptr;
}

// Derives two filter axes across the light direction, straight down unless lightType is 1 or 3. A
// scale of 2 with the downward direction gives (0, 0, 2) and (-2, 0, 0). The axes are a snapshot,
// so a change of the light vector needs another call.
void CShadowMapper::SetFilterScale(float scale) {
    filterScale = scale;
    S_VECTOR4 direction = {0, -1, 0, 0};
    if (lightType == 1) {
        direction = lightVector1;
    } else if (lightType == 3) {
        direction = lightVector2;
    }
    // With w = 0 the translation row of a matrix has no effect on the direction, which
    // filterAxes[2] depends on later.
    direction.w = 0.0f;
    S_VECTOR4 a;
    S_VECTOR4 b;
    BuildPerpendicularAxes(direction, &a, &b);
    filterAxes[0] = {a.x * scale, a.y * scale, a.z * scale, 0.0f};
    filterAxes[1] = {b.x * scale, b.y * scale, b.z * scale, 0.0f};
    filterAxes[2] = direction;
}

// Bit t stands for target t: two targets with colour writes on only for the second give
// savedColorMasks[0] = 2 and savedMaskTargets = 3. The masks are one byte wide, so this works for
// up to eight targets. Resetting them first drops what an earlier pass saved.
void CShadowMapper::SaveColorMasks(CDX9GraphicsDevice* device, std::int32_t targets, std::uint8_t rgb,
                                   std::uint8_t alpha) {
    savedColorMasks[0] = 0;
    savedColorMasks[1] = 0;
    savedMaskTargets = 0;
    for (std::int32_t t = 0; t < targets; ++t) {
        if (device->GetColorWriteRgb(t) != 0) savedColorMasks[0] |= static_cast<std::uint8_t>(1u << t);
        if (device->GetColorWriteAlpha(t) != 0) savedColorMasks[1] |= static_cast<std::uint8_t>(1u << t);
        savedMaskTargets |= static_cast<std::uint8_t>(1u << t);
        device->SetColorWriteEnable(t, rgb, alpha);
    }
}

bool CShadowMapper::PushColorMap(CDX9GraphicsDevice* device, std::int32_t index, bool needsClear) {
    CDX9Surface* targets[CDX9GraphicsDevice::kMaxRenderTargets] = {};
    std::int32_t count = 0;
    // The map has to be target 0, since the clear below picks white by that index. Extra targets
    // that are absent are skipped and the later ones move up.
    targets[count++] = shadowTextures[index]->GetSurfaces();
    for (std::int32_t i = 0; i < extraTargetCount && count < CDX9GraphicsDevice::kMaxRenderTargets; ++i) {
        if (extraTargets[i] != nullptr && extraTargets[i]->GetSurfaces() != nullptr)
            targets[count++] = extraTargets[i]->GetSurfaces();
    }
    std::uint32_t flags = clearFlags;
    if (count > 1 && needsClear && (flags & kClearColorBits) != 0) {
        // Each target gets its own clear colour: white for the map, black for the others.
        for (std::int32_t t = 0; t < count; ++t) {
            if (!device->PushColorTargetsAndClear(&targets[t], 1, true, flags & kClearColorBits,
                                                  t == 0 ? kWhite : 0u)) {
                return false;
            }
            device->PopRenderTargets();
        }
        // Without this the final push would clear all targets together again and turn the extra
        // ones white.
        flags &= ~kClearColorBits;
    }
    if (!device->PushRenderTargetsAndClear(targets, depthSurfaces[index], count, true, needsClear ? flags : 0,
                                           kWhite, 1.0f)) {
        return false;
    }
    // Reached only after a successful push, so a failed one leaves the write masks and their saved
    // copies alone.
    SaveColorMasks(device, count, 1, 1);
    return true;
}

bool CShadowMapper::PushDepthMap(CDX9GraphicsDevice* device, std::int32_t index, bool needsClear) {
    CDX9Surface* targets[CDX9GraphicsDevice::kMaxRenderTargets] = {};
    std::int32_t count = 0;
    // In this format class the map itself is the depth target, and the surface kept in
    // depthSurfaces serves as the first colour target.
    if (depthSurfaces[index] != nullptr) targets[count++] = depthSurfaces[index];
    for (std::int32_t i = 0; i < extraTargetCount && count < CDX9GraphicsDevice::kMaxRenderTargets; ++i) {
        if (extraTargets[i] != nullptr && extraTargets[i]->GetSurfaces() != nullptr)
            targets[count++] = extraTargets[i]->GetSurfaces();
    }
    CDX9Surface* map = shadowTextures[index]->GetSurfaces();
    // With no colour surface at all, only a depth target is pushed, and the clear flags are cut
    // down to depth and stencil to match.
    const bool pushed =
        count == 0 ? device->PushDepthTargetAndClear(
                         map, true, needsClear ? clearFlags & (kClearDepth | kClearStencil) : 0, 1.0f)
                   : device->PushRenderTargetsAndClear(targets, map, count, true, needsClear ? clearFlags : 0,
                                                       0, 1.0f);
    if (!pushed) return false;
    // Saved after the push has succeeded and before the overrides below. EndShadowPass writes
    // these values back for the depth format class only.
    savedSlopeScaleBias = device->GetSlopeScaleDepthBias();
    savedDepthBias = device->GetDepthBias();
    savedAlphaReference = device->GetAlphaReference();
    savedAlphaFunction = device->GetAlphaFunc();
    savedDepthBiasEnable = device->GetDepthBiasEnable();
    const S_SHADER_PARAMETER_ENTRY* bias = parameterBlock != nullptr ? &parameterBlock->Entry(0) : nullptr;
    const float* entry = bias != nullptr ? bias->value.floats : &kDefaultBiasEntry.x;
    device->SetDepthBias(2.0f * entry[0], entry[1]);
    device->SetDepthBiasEnable(1);
    // The reference goes from the range 0 to 1 to the range 0 to 255 and is cut off, not rounded:
    // 0.5 gives 127.5 and then 127.
    device->SetAlphaTest(kAlphaGreater,
                         static_cast<std::uint32_t>(static_cast<std::int32_t>(entry[3] * 255.0f)));
    // Without extra targets only depth is wanted, so colour writes go off even when a colour
    // surface is bound. With extra targets, writes are on for all the bound ones.
    if (extraTargetCount == 0) {
        SaveColorMasks(device, 1, 0, 0);
    } else {
        SaveColorMasks(device, std::min(count, CDX9GraphicsDevice::kMaxRenderTargets), 1, 1);
    }
    return true;
}

// After true the caller has to draw and then call EndShadowPass. After false nothing of this pass
// is left pushed, so EndShadowPass must not follow. Each way out past GetInstance releases the
// manager once.
bool CShadowMapper::BeginShadowPass(CDX9GraphicsDevice* device, std::int32_t index) {
    if (device == nullptr || index < 0 || index >= kMaxMaps || static_cast<std::uint32_t>(index) >= mapCount)
        return false;
    CDX9Texture* texture = shadowTextures[index];
    if (texture == nullptr || texture->GetSurfaces() == nullptr) return false;
    CShaderStateManager* manager = CShaderStateManager::GetInstance();
    if (manager == nullptr) return false;
    const std::uint32_t bit = 1u << index;
    const bool needsClear = (staleMask & bit) != 0;
    const bool willDraw = (drawnMask & bit) != 0;
    // A map drawn now has to be cleared next time; one that is only cleared stays clean and can be
    // skipped. With staleMask 3 and drawnMask 1, index 1 is cleared and staleMask becomes 1, so
    // the next call for index 1 finds both bits unset and returns early.
    staleMask = (staleMask & ~bit) | (willDraw ? bit : 0u);
    if (!needsClear && !willDraw) {
        manager->Release();
        return false;
    }
    // The map may still be bound for sampling, and Direct3D 9 does not support reading a texture
    // while it is the render target.
    for (std::int32_t stage = 0; stage < CDX9GraphicsDevice::kSamplerCount; ++stage)
        device->SetTexture(stage, nullptr);

    // A world-space bias becomes a depth bias through the depth scale of the projection.
    if (worldDepthBias > 0.0f && parameterBlock != nullptr &&
        std::fabs(depthConstants[0].z) > kShadowEpsilon) {
        S_VECTOR4 entry;
        const float* current = parameterBlock->Entry(0).value.floats;
        // A worldDepthBias of 0.1 and a z of -50 give 0.002, and minimumDepthBias wins when it is
        // larger. This has to be written before the push, because PushDepthMap reads entry 0 to
        // set the device's bias.
        entry = {current[0], std::max(minimumDepthBias, -(worldDepthBias / depthConstants[0].z)), current[2],
                 current[3]};
        SetShaderParamFloat4(parameterBlock, 0, &entry);
    }

    const bool pushed = formatClass == kFormatClassDepth ? PushDepthMap(device, index, needsClear)
                                                         : PushColorMap(device, index, needsClear);
    if (!pushed) {
        manager->Release();
        return false;
    }
    // The push has already done the clearing, so the pass ends at once and the caller has nothing
    // to draw.
    if (!willDraw) {
        EndShadowPass(device);
        manager->Release();
        return false;
    }
    // The outermost texel ring keeps its cleared value, so that lookups clamped to the edge find no shadow.
    const S_VIEWPORT viewport = device->GetViewport();
    const S_TEXTURE_RECORD* record = texture->GetRecord();
    // A map of 1024 texels gets a viewport of 1022 starting at 1, which leaves texels 0 and 1023
    // alone. It is set after the push because binding a render target resets the viewport in
    // Direct3D 9.
    device->SetViewport(record->width - 2, record->height - 2, 1, 1, viewport.minDepth, viewport.maxDepth);
    device->SetScissorTestEnable(1);
    // The constant is marked dirty only when the matrix really differs, which saves an upload when
    // it is already in place.
    if (!CompareMatrix44(&manager->constantBuffers->mW2P, &lightViewProjection)) {
        manager->constantBuffers->mW2P = lightViewProjection;
        manager->objectTable->dirty |= ShaderParamBit(kObjectW2P);
    }
    manager->Release();
    return true;
}

// formatClass and the saved members have to be the same as when the pass began, so new targets may
// not be set in between. A missing state manager only skips the matrix, and the device state is
// still restored.
void CShadowMapper::EndShadowPass(CDX9GraphicsDevice* device) {
    if (device == nullptr) return;
    if (CShaderStateManager* manager = CShaderStateManager::GetInstance()) {
        if (!CompareMatrix44(&manager->constantBuffers->mW2P, &lightCamera.viewProjection)) {
            manager->constantBuffers->mW2P = lightCamera.viewProjection;
            manager->objectTable->dirty |= ShaderParamBit(kObjectW2P);
        }
        manager->Release();
    }
    const std::uint8_t targets = savedMaskTargets != 0 ? savedMaskTargets : 1;
    for (std::int32_t t = 0; t < CDX9GraphicsDevice::kMaxRenderTargets; ++t) {
        if ((targets >> t & 1u) == 0) continue;
        device->SetColorWriteEnable(t, (savedColorMasks[0] >> t & 1u) != 0 ? 1 : 0,
                                    (savedColorMasks[1] >> t & 1u) != 0 ? 1 : 0);
    }
    if (formatClass == kFormatClassDepth) {
        // Enable first: a disabled bias only caches its values, so nothing is sent twice.
        device->SetDepthBiasEnable(savedDepthBiasEnable);
        device->SetDepthBias(savedSlopeScaleBias, savedDepthBias);
        device->SetAlphaTest(savedAlphaFunction, savedAlphaReference);
    }
    if (device->GetScissorTestEnable() != 0) device->SetScissorTestEnable(0);
    device->PopRenderTargets();
}

void CShadowMapper::ApplyShadowConstants(CShader* shader) {
    if (shader == nullptr || shader->stateManager == nullptr) return;
    CShaderStateManager* manager = shader->stateManager;
    CShaderParameterTable* draw = manager->drawTable;
    float ox = 0.5f;
    float oy = 0.5f;
    // Without a map the texel entries keep their earlier values and the offsets stay at 0.5.
    if (const CDX9Texture* texture = shadowTextures[0]) {
        const float w = texture->GetRecord()->width;
        const float h = texture->GetRecord()->height;
        const S_VECTOR4 texel = {1.0f / w, 1.0f / h, w, h};
        const S_VECTOR4 offsets = {-1.5f / w, -1.5f / h, 2.0f / w, 2.0f / h};
        SetShaderParamFloat4(draw, kParamTexelSize, &texel);
        SetShaderParamFloat4(draw, kParamTexelOffsets, &offsets);
        // The extra half texel makes up for Direct3D 9 placing pixel centres half a texel away
        // from texel centres. For a width of 1024, clip x = -1 lands on 0.5 / 1024, the centre of
        // texel 0.
        ox = 0.5f + 0.5f / w;
        oy = 0.5f + 0.5f / h;
    }
    // Clip space to texture space: x' = 0.5 x + ox w, y' = -0.5 y + oy w.
    const S_MATRIX44 toTexture = {{{0.5f, 0, 0, 0}, {0, -0.5f, 0, 0}, {0, 0, 1, 0}, {ox, oy, 0, 1}}};
    S_MATRIX44 s;
    MultiplyMatrix44(&s, lightViewProjection, toTexture);
    manager->SetShadowMatrices(&s, 1);

    const bool sampling = (shader->lightRecord.shadowWord & 1u) != 0;
    const std::uint32_t mode = shader->lightRecord.shadowType;
    if (sampling && mode > 3) {
        if (mode == 9) {
            // The basis needs a matrix inversion, so it is computed only on demand. Code that
            // changes the light or its projection has to set lightBasisDirty, or the old constants
            // are bound again.
            if (lightBasisDirty != 0) {
                ComputeLightBasisConstants(s);
                lightBasisDirty = 0;
            }
            draw->BindArrayKind4(kParamLightBasis, depthConstants, sizeof depthConstants);
            MarkShaderConstantRangeDirty(draw, kParamLightBasis, 0, 2);
            const float scale = filterScale * 0.003f;
            SetShaderParamFloats(draw, kParamLightBasisScale, &scale, 1);
        } else {
            // The axes have w = 0, so only their direction and length pass through s, giving
            // offsets rather than positions.
            filterConstants[0] = TransformPoint4(filterAxes[0], s);
            filterConstants[1] = TransformPoint4(filterAxes[1], s);
            draw->BindArrayKind4(kParamFilterRows, filterConstants, sizeof filterConstants);
            MarkShaderConstantRangeDirty(draw, kParamFilterRows, 0, 2);
            const float* current = draw->Entry(kParamFilterRadius).value.floats;
            S_VECTOR4 radius = {current[0], current[1], current[2], current[3]};
            // Bit 2 is set in modes 4 to 7, among others. A filterRadius of 8 gives 0.25 in x and
            // y; z keeps its current value.
            if ((mode & 4) != 0) {
                radius = {filterRadius / 32.0f, filterRadius / 32.0f, radius.z, 1.0f};
            } else if (mode == 8) {
                // Starts as a copy of s so that it holds defined values even if the inversion
                // fails.
                S_MATRIX44 inverse = s;
                d3d9::D3DXMatrixInverse(reinterpret_cast<d3d9::D3DXMATRIX*>(&inverse), nullptr,
                                        reinterpret_cast<const d3d9::D3DXMATRIX*>(&s));
                // The direction is treated as a plane normal here and goes through the inverse
                // transpose, which keeps it perpendicular to its plane under uneven scaling. Only
                // this mode fills row 2, hence the separate dirty mark.
                filterConstants[2] = TransformPoint4(filterAxes[2], TransposeMatrix44(inverse));
                MarkShaderConstantRangeDirty(draw, kParamFilterRows, 2, 1);
                SetShaderParamIntViaShader(manager, kParamFilterInteger, filterInteger);
                radius = TransformPoint4(filterAxes[2], s);
            }
            // In a mode that neither branch handles, this writes back the radius that was just
            // read.
            SetShaderParamFloat4(draw, kParamFilterRadius, &radius);
        }
    }
    if (sampling && (shader->lightRecord.flags & 0x400u) != 0) manager->UpdateShadowProjectionConstants();
}

// Chains the way back from shadow-texture space to the world with a view along the light
// direction. The target point is the eye plus that direction, so the eye's position affects only
// the translation part of look.
void CShadowMapper::ComputeLightBasisConstants(const S_MATRIX44& s) {
    const S_VECTOR4& direction = filterAxes[2];
    const d3d9::D3DXVECTOR3 eye(lightCamera.eye.x, lightCamera.eye.y + 1000.0f, lightCamera.eye.z);
    const d3d9::D3DXVECTOR3 at(eye.x + direction.x, eye.y + direction.y, eye.z + direction.z);
    const S_VECTOR4 hint = UpHint(direction);
    const d3d9::D3DXVECTOR3 up(hint.x, hint.y, hint.z);
    S_MATRIX44 look;
    d3d9::D3DXMatrixLookAtRH(reinterpret_cast<d3d9::D3DXMATRIX*>(&look), &eye, &at, &up);
    // Identity is the defined start value in case s cannot be inverted.
    S_MATRIX44 inverse = IdentityMatrix44();
    d3d9::D3DXMatrixInverse(reinterpret_cast<d3d9::D3DXMATRIX*>(&inverse), nullptr,
                            reinterpret_cast<const d3d9::D3DXMATRIX*>(&s));
    S_MATRIX44 p;
    MultiplyMatrix44(&p, inverse, look);
    // With row vectors a column of p yields one output coordinate, so the dot product of a
    // texture-space vector with these two constants gives x and y in the light's view, before any
    // divide by w. BeginShadowPass divides worldDepthBias by the z component of the first one.
    depthConstants[0] = {p.m[0][0], p.m[1][0], p.m[2][0], p.m[3][0]};
    depthConstants[1] = {p.m[0][1], p.m[1][1], p.m[2][1], p.m[3][1]};
}

}  // namespace zuno
