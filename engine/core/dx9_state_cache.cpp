// The render-state and sampler caches of the graphics device: defaults, the game's defaults, the setters
// the frame needs, and the restore after a reset.
#include "engine/core/dx9_graphics_device.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "engine/core/dx9_graphics_device_local.h"
#include "engine/core/dx9_index_stream.h"
#include "engine/core/dx9_shader.h"
#include "engine/core/dx9_surface.h"
#include "engine/core/dx9_texture.h"
#include "engine/core/dx9_vertex_declaration.h"
#include "engine/core/dx9_vertex_stream.h"
#include "platform/d3d9/d3d9.h"

namespace zuno {

namespace {

// Engine indices to Direct3D values; an index outside its table gives 0, which Direct3D refuses.
template <std::size_t N>
d3d9::DWORD Lookup(const d3d9::DWORD (&table)[N], std::uint32_t index) {
    return index < N ? table[index] : 0;
}

// Direct3D numbers its comparisons from 1 (never) to 8 (always), so engine index n becomes n + 1:
// 3 gives 4, less-or-equal, and 7 gives 8, always.
constexpr d3d9::DWORD kCompare[] = {1, 2, 3, 4, 5, 6, 7, 8};
// Shifted by one like the comparisons, but just six operations are mapped, so index 6 and above
// come out as 0.
constexpr d3d9::DWORD kStencilOp[] = {1, 2, 3, 4, 5, 6};
// The engine puts the destination-colour factors before the destination-alpha ones, the reverse of
// Direct3D, hence 9 and 10 ahead of 7 and 8. Index 4 gives 5 (source alpha) and index 6 gives 9
// (destination colour).
constexpr d3d9::DWORD kBlendFactor[] = {1, 2, 3, 4, 5, 6, 9, 10, 7, 8, 11};
constexpr d3d9::DWORD kBlendOp[] = {1, 2, 3, 4, 5};
// Clamp and mirror change places: engine index 1 is Direct3D's clamp (3) and index 2 its mirror
// (2).
constexpr d3d9::DWORD kAddress[] = {1, 3, 2, 4};
constexpr d3d9::DWORD kFilter[] = {1, 2, 3};
// Kept apart from kFilter because 0 is a real choice here, no mipmapping: index 1 gives 1 (point)
// where kFilter gives 2. An index past the end also yields 0 and so switches mipmapping off
// instead of being refused.
constexpr d3d9::DWORD kMipFilter[] = {0, 1, 2};
// Sampler records hold an index into this table, not the anisotropy itself: 3 stands for 6 and 7
// for 16.
constexpr d3d9::DWORD kAnisotropy[] = {1, 2, 4, 6, 8, 10, 12, 16};
// Indexed by render target. Direct3D's number for the first state is not next to the other three,
// so a table is needed where adding the target number would fail.
constexpr d3d9::D3DRENDERSTATETYPE kColorWriteStates[] = {
    d3d9::D3DRS_COLORWRITEENABLE, d3d9::D3DRS_COLORWRITEENABLE1, d3d9::D3DRS_COLORWRITEENABLE2,
    d3d9::D3DRS_COLORWRITEENABLE3};

// Blend word fields: the shift of each and the Direct3D state it feeds.
struct SBlendField {
    // Position of the field's lowest bit; each field is four bits wide.
    std::uint32_t shift;
    d3d9::D3DRENDERSTATETYPE state;
    // Picks the table for the field's value: kBlendFactor when true, kBlendOp when false.
    bool factor;
    // Marks the fields of the separate alpha blend, which are sent only when the device has
    // separateAlphaBlend.
    bool alpha;
};
// Each alpha field sits four bits above its colour counterpart: operations at 0 and 4, sources at
// 8 and 12, destinations at 16 and 20.
constexpr SBlendField kBlendFields[] = {
    {0, d3d9::D3DRS_BLENDOP, false, false},      {8, d3d9::D3DRS_SRCBLEND, true, false},
    {16, d3d9::D3DRS_DESTBLEND, true, false},    {4, d3d9::D3DRS_BLENDOPALPHA, false, true},
    {12, d3d9::D3DRS_SRCBLENDALPHA, true, true}, {20, d3d9::D3DRS_DESTBLENDALPHA, true, true},
};

// Ordinary transparency: both operations are index 0 (add), both sources index 4 (source alpha)
// and both destinations index 5 (inverse source alpha).
constexpr std::uint32_t kDefaultBlendWord = 0x554400;
// A Direct3D value, not an engine index; cull, fill and shade modes go to the device untranslated.
constexpr std::uint8_t kCullNone = 1;

d3d9::DWORD TranslateCompare(std::uint32_t index) {
    return Lookup(kCompare, index);
}
d3d9::DWORD TranslateStencilOp(std::uint32_t index) {
    return Lookup(kStencilOp, index);
}
d3d9::DWORD TranslateBlendFactor(std::uint32_t index) {
    return Lookup(kBlendFactor, index);
}
d3d9::DWORD TranslateBlendOp(std::uint32_t index) {
    return Lookup(kBlendOp, index);
}
d3d9::DWORD TranslateAddress(std::uint32_t index) {
    return Lookup(kAddress, index);
}
d3d9::DWORD TranslateFilter(std::uint32_t index) {
    return Lookup(kFilter, index);
}
d3d9::DWORD TranslateMipFilter(std::uint32_t index) {
    return Lookup(kMipFilter, index);
}
d3d9::DWORD TranslateAnisotropy(std::uint32_t index) {
    return Lookup(kAnisotropy, index);
}

}  // namespace

// Packs one nibble per clip plane into Direct3D's one bit per plane. A plane is switched on by the
// value 2 in its nibble: nibble 0 moves down by one and nibble k moves up by k - 1, so 2 lands on
// bit k. For example 0x200002 gives 1 from nibble 0 and 2 << 4 = 32 from nibble 5, a mask of 0x21
// for planes 0 and 5.
d3d9::DWORD ClipPlaneMask(std::uint32_t word) {
    d3d9::DWORD mask = (word & 0xF) >> 1;
    for (std::uint32_t k = 1; k < 6; ++k) mask |= ((word >> (4 * k)) & 0xF) << (k - 1);
    return mask;
}

// Fills the cache only; nothing is sent to Direct3D here. The setters skip values equal to the
// cached ones, so the device must be brought in line with these values, as RestoreDeviceState
// does, before their comparisons mean anything. Members not named below start at zero.
void CDX9GraphicsDevice::InitStateCache() {
    cache = SStateCache{};
    cache.cullMode = kCullNone;
    cache.fillMode = 3;
    cache.shadeMode = 2;
    cache.blendWord = kDefaultBlendWord;
    // This and the alpha and depth functions are engine indices: 7 becomes Direct3D's 8, always
    // pass.
    cache.stencilFunc = 7;
    cache.stencilMask = 0xFFFFFFFF;
    cache.stencilWriteMask = 0xFFFFFFFF;
    cache.alphaFunc = 7;
    cache.depthFunc = 7;
    cache.minDepth = 0.0f;
    cache.maxDepth = 1.0f;
    cache.multiSampleAntialias = 1;
    cache.colorWriteRgb[0] = 1;
    cache.colorWriteAlpha[0] = 1;
    cache.depthWrite = 1;
    cache.pointSize = 1.0f;
    batch.shadingMode = 0;
}

// Sends the cached state to a device whose own state went back to defaults. Most values go out
// without a comparison, because the cache describes the device as it was before the reset. The
// applied copies for depth and colour writes are rebuilt on the way, so that later setters and
// ApplyRenderTargets compare against what was really sent.
void CDX9GraphicsDevice::RestoreDeviceState() {
    d3d9::IDirect3DDevice9* device = d3dDevice;
    device->SetRenderState(d3d9::D3DRS_MULTISAMPLEANTIALIAS, cache.multiSampleAntialias);
    device->SetRenderState(d3d9::D3DRS_SRGBWRITEENABLE, cache.srgbWriteApplied);
    // Empty bindings are skipped here and for the streams, since a reset device has nothing bound
    // there.
    if (boundDeclaration != nullptr) device->SetVertexDeclaration(boundDeclaration->GetD3DDeclaration());
    if (boundIndexStream != nullptr) device->SetIndices(boundIndexStream->GetBuffer());
    for (std::size_t i = 0; i < std::size(boundStreams); ++i) {
        const SBoundStream& bound = boundStreams[i];
        if (bound.stream == nullptr) continue;
        device->SetStreamSource(static_cast<d3d9::UINT>(i), bound.stream->GetBuffer(), bound.offset,
                                bound.stride);
    }
    // A frequency of 1 is what Direct3D starts with, so only instanced or otherwise changed
    // streams need the call.
    for (std::size_t i = 0; i < std::size(streamFrequencies); ++i) {
        if (streamFrequencies[i] != 1)
            device->SetStreamSourceFreq(static_cast<d3d9::UINT>(i), streamFrequencies[i]);
    }
    // Direct3D accepts a switch between software and hardware vertex processing only on a device
    // created with the mixed flag.
    if ((createParam.behaviorFlags & d3d9::D3DCREATE_MIXED_VERTEXPROCESSING) != 0 && maxBlendMatrices < 4) {
        device->SetSoftwareVertexProcessing(softwareVertexProcessing ? win32::TRUE : win32::FALSE);
    }
    // Every sampler gets its whole record, whether or not a texture is bound, because SetTexture
    // later sends only what differs from that record.
    for (std::int32_t i = 0; i < kSamplerCount; ++i) {
        SSamplerCache& sampler = cache.samplers[i];
        const S_SAMPLER_RECORD& record = sampler.record;
        const auto stage = static_cast<d3d9::DWORD>(i);
        // A render-target texture has a new Direct3D texture by now; its record holds it.
        if (sampler.textureRecord != nullptr) {
            sampler.texture = sampler.textureRecord->texture;
            device->SetTexture(stage, sampler.texture);
        }
        device->SetSamplerState(stage, d3d9::D3DSAMP_ADDRESSU, TranslateAddress(record.addressWord & 0xF));
        device->SetSamplerState(stage, d3d9::D3DSAMP_ADDRESSV,
                                TranslateAddress((record.addressWord >> 4) & 0xF));
        device->SetSamplerState(stage, d3d9::D3DSAMP_ADDRESSW,
                                TranslateAddress((record.addressWord >> 8) & 0xF));
        device->SetSamplerState(stage, d3d9::D3DSAMP_MAGFILTER, TranslateFilter(record.filterWord & 0xF));
        device->SetSamplerState(stage, d3d9::D3DSAMP_MINFILTER,
                                TranslateFilter((record.filterWord >> 4) & 0xF));
        device->SetSamplerState(stage, d3d9::D3DSAMP_MIPFILTER,
                                TranslateMipFilter((record.filterWord >> 8) & 0xF));
        device->SetSamplerState(stage, d3d9::D3DSAMP_MAXMIPLEVEL, record.maxMipLevel);
        device->SetSamplerState(stage, d3d9::D3DSAMP_MAXANISOTROPY,
                                TranslateAnisotropy(record.maxAnisotropy));
        // SetSamplerState and SetRenderState take a DWORD, so a float travels as its bit pattern:
        // 1.0f goes as 0x3F800000, not as 1.
        device->SetSamplerState(stage, d3d9::D3DSAMP_MIPMAPLODBIAS, FloatBits(record.mipLodBias));
        device->SetSamplerState(stage, d3d9::D3DSAMP_SRGBTEXTURE, SrgbReadState(i, record.srgbRead));
        device->SetSamplerState(stage, d3d9::D3DSAMP_BORDERCOLOR, 0);
    }
    // A null shader is sent too; it selects the fixed pipeline.
    device->SetVertexShader(vertexShader != nullptr ? vertexShader->GetD3DShader() : nullptr);
    device->SetPixelShader(pixelShader != nullptr ? pixelShader->GetD3DShader() : nullptr);
    device->SetRenderState(d3d9::D3DRS_CULLMODE, cache.cullMode);
    device->SetRenderState(d3d9::D3DRS_FILLMODE, cache.fillMode);
    device->SetRenderState(d3d9::D3DRS_SHADEMODE, cache.shadeMode);
    device->SetRenderState(d3d9::D3DRS_SCISSORTESTENABLE, cache.scissorTestEnable);
    device->SetRenderState(d3d9::D3DRS_STENCILFUNC, TranslateCompare(cache.stencilFunc));
    device->SetRenderState(d3d9::D3DRS_STENCILREF, cache.stencilRef);
    device->SetRenderState(d3d9::D3DRS_STENCILMASK, cache.stencilMask);
    device->SetRenderState(d3d9::D3DRS_STENCILFAIL, TranslateStencilOp(cache.stencilFail));
    device->SetRenderState(d3d9::D3DRS_STENCILZFAIL, TranslateStencilOp(cache.stencilDepthFail));
    device->SetRenderState(d3d9::D3DRS_STENCILPASS, TranslateStencilOp(cache.stencilPass));
    device->SetRenderState(d3d9::D3DRS_STENCILWRITEMASK, cache.stencilWriteMask);
    device->SetRenderState(d3d9::D3DRS_STENCILENABLE, cache.stencilEnable);
    device->SetRenderState(d3d9::D3DRS_ALPHAFUNC, TranslateCompare(cache.alphaFunc));
    device->SetRenderState(d3d9::D3DRS_ALPHAREF, cache.alphaRef);
    device->SetRenderState(d3d9::D3DRS_ALPHATESTENABLE, cache.alphaTestEnable);
    device->SetRenderState(d3d9::D3DRS_ZFUNC, TranslateCompare(cache.depthFunc));
    // Takes the request as it stands; ApplyRenderTargets lowers it again when the bound set has no
    // depth surface or 2D mode has switched depth off.
    cache.depthTestApplied = cache.depthTest != 0 ? 1 : 0;
    device->SetRenderState(d3d9::D3DRS_ZENABLE, cache.depthTestApplied);
    device->SetRenderState(d3d9::D3DRS_ALPHABLENDENABLE, cache.alphaBlendEnable[0]);
    // SetBlendState skips an equal word and equal fields. Putting 0xF in every cached field first
    // makes each valid field of the real word differ, so it is sent again, and the call then
    // stores the word back.
    const std::uint32_t blendWord = cache.blendWord;
    cache.blendWord = 0xFFFFFFFF;
    SetBlendState(blendWord);
    cache.depthWriteApplied = cache.depthWrite != 0 ? 1 : 0;
    device->SetRenderState(d3d9::D3DRS_ZWRITEENABLE, cache.depthWriteApplied);
    // Without independent masks every target shares the first state; target 0's request holds it.
    for (std::int32_t i = 0; i < (independentWriteMasks ? renderTargetCount : 1); ++i) {
        const std::int32_t state = i;
        cache.colorWriteRgbApplied[state] = cache.colorWriteRgb[i] != 0 ? 1 : 0;
        cache.colorWriteAlphaApplied[state] = cache.colorWriteAlpha[i] != 0 ? 1 : 0;
        // Bits 0 to 2 of the mask (7) are red, green and blue, and bit 3 (8) is alpha; both
        // requests on give 15.
        device->SetRenderState(kColorWriteStates[state],
                               (cache.colorWriteRgbApplied[state] != 0 ? 7u : 0u) |
                                   (cache.colorWriteAlphaApplied[state] != 0 ? 8u : 0u));
    }
    // With the bias off the device gets zeros while the cache keeps the real amounts for
    // SetDepthBiasEnable.
    const bool bias = cache.depthBiasMode != 0;
    device->SetRenderState(d3d9::D3DRS_SLOPESCALEDEPTHBIAS, bias ? FloatBits(cache.slopeScaleDepthBias) : 0);
    device->SetRenderState(d3d9::D3DRS_DEPTHBIAS, bias ? FloatBits(cache.depthBias) : 0);
    device->SetRenderState(d3d9::D3DRS_CLIPPLANEENABLE, ClipPlaneMask(cache.clipPlaneWord));
    for (d3d9::DWORD plane = 0; plane < 6; ++plane) device->SetClipPlane(plane, cache.clipPlanes[plane]);
    device->SetRenderState(d3d9::D3DRS_POINTSIZE, FloatBits(cache.pointSize));
    device->SetRenderState(d3d9::D3DRS_POINTSPRITEENABLE, cache.pointSpriteEnable);
}

// Puts the game's usual drawing state in place, mostly through the setters, so values that already
// match cost no state call. Stencil operations, depth bias, clip planes, the scissor switch and
// the samplers are not touched; a caller that changed them must put them back itself.
void CDX9GraphicsDevice::ResetRenderStates() {
    SetAlphaBlendEnable(0, 1);
    SetBlendState(kDefaultBlendWord);
    SetAlphaTestEnable(0);
    // Index 4 becomes Direct3D's 5, greater: once the test is enabled, a pixel needs an alpha
    // above 100 out of 255.
    SetAlphaTest(4, 100);
    SetDepthTestEnable(1);
    // Index 3 becomes Direct3D's 4, so pixels at equal or smaller depth pass.
    SetDepthFunc(3);
    SetStencilEnable(0);
    SetFillMode(3);
    if (cache.cullMode != kCullNone) {
        // Stored and sent without a flush.
        cache.cullMode = kCullNone;
        d3dDevice->SetRenderState(d3d9::D3DRS_CULLMODE, kCullNone);
    }
    SetShadeMode(2);
    SetColorWriteEnable(0, 1, 1);
    SetDepthWriteEnable(1);
    Set2DShadingMode(4);
    Set2DPixelShader(nullptr);
    SetPixelShader(nullptr);
}

// Drops shaders, index buffer, textures, declaration and vertex streams so that the device no
// longer refers to them. It refuses inside a scene and returns false with nothing changed.
bool CDX9GraphicsDevice::UnbindShaderState() {
    if (inScene) return false;
    // The 2D vertex shader is cleared first. In 2D mode it is also taken off the device, and the
    // transforms are marked dirty because the fixed pipeline has to map the vertices again.
    if (batch.vertexShader2D != nullptr) {
        Set2DVertexShader(nullptr);
        if (in2DMode) {
            SetVertexShader(nullptr);
            batch.transformDirty = true;
        }
    }
    Set2DShadingMode(0);
    Set2DPixelShader(nullptr);
    SetPixelShader(nullptr);
    SetVertexShader(nullptr);
    SetIndices(nullptr);
    UnbindSamplers();
    SetVertexDeclaration(nullptr);
    for (std::size_t i = 0; i < std::size(boundStreams); ++i) {
        SetStreamSource(static_cast<std::int32_t>(i), nullptr, 0, 0);
    }
    return true;
}

// Shared path for states whose cached value is the very number Direct3D gets. Pending geometry has
// to be drawn under the old value, so the flush comes before the change, and an unchanged value
// neither flushes nor sends.
void CDX9GraphicsDevice::SetCachedState(std::uint32_t& cached, std::uint32_t state, std::uint32_t value) {
    if (cached == value) return;
    FlushIfPending();
    cached = value;
    d3dDevice->SetRenderState(static_cast<d3d9::D3DRENDERSTATETYPE>(state), value);
}

// Flushes before comparing, so the call ends a pending batch even when the value stays the same;
// SetAlphaTestEnable, SetAlphaTest, SetStencilOps and SetStencilFunc do likewise.
void CDX9GraphicsDevice::SetStencilEnable(std::uint8_t enable) {
    FlushIfPending();
    if (cache.stencilEnable == enable) return;
    cache.stencilEnable = enable;
    d3dDevice->SetRenderState(d3d9::D3DRS_STENCILENABLE, enable);
}

void CDX9GraphicsDevice::SetFillMode(std::uint32_t mode) {
    SetCachedState(cache.fillMode, d3d9::D3DRS_FILLMODE, mode);
}

void CDX9GraphicsDevice::SetCullMode(std::uint32_t mode) {
    SetCachedState(cache.cullMode, d3d9::D3DRS_CULLMODE, mode);
}

void CDX9GraphicsDevice::SetShadeMode(std::uint32_t mode) {
    SetCachedState(cache.shadeMode, d3d9::D3DRS_SHADEMODE, mode);
}

// Written out instead of using SetCachedState because the cached flag is a byte and that helper
// takes a 32-bit reference.
void CDX9GraphicsDevice::SetScissorTestEnable(std::uint8_t enable) {
    if (cache.scissorTestEnable == enable) return;
    FlushIfPending();
    cache.scissorTestEnable = enable;
    d3dDevice->SetRenderState(d3d9::D3DRS_SCISSORTESTENABLE, enable);
}

// Compares the packed word field by field and sends only the fields that changed. Going from
// 0x554400 to 0x554100 alters just the four bits at shift 8, so the one call sets the source
// factor to index 1, which is Direct3D's 2 (one).
void CDX9GraphicsDevice::SetBlendState(std::uint32_t blendWord) {
    if (cache.blendWord == blendWord) return;
    FlushIfPending();
    for (const SBlendField& field : kBlendFields) {
        if (field.alpha && !separateAlphaBlend) continue;
        const std::uint32_t value = (blendWord >> field.shift) & 0xF;
        if (value == ((cache.blendWord >> field.shift) & 0xF)) continue;
        d3dDevice->SetRenderState(field.state,
                                  field.factor ? TranslateBlendFactor(value) : TranslateBlendOp(value));
    }
    // The whole word is stored, alpha fields included, even when the device cannot use them;
    // otherwise the same word would look new on the next call.
    cache.blendWord = blendWord;
}

void CDX9GraphicsDevice::SetAlphaBlendEnable(std::int32_t target, std::uint8_t enable) {
    if (target < 0 || target >= kMaxRenderTargets || cache.alphaBlendEnable[target] == enable) return;
    FlushIfPending();
    cache.alphaBlendEnable[target] = enable;
    d3dDevice->SetRenderState(d3d9::D3DRS_ALPHABLENDENABLE, enable);
}

// Keeps two values: depthTest is what the caller asked for and depthTestApplied is what Direct3D
// has.
void CDX9GraphicsDevice::SetDepthTestEnable(std::uint8_t enable) {
    if (cache.depthTest == enable) return;
    FlushIfPending();
    cache.depthTest = enable;
    // A set without a depth surface keeps the test off on the device; the stored request takes
    // effect when ApplyRenderTargets binds a set that has one.
    if (currentSet != nullptr && currentSet->hasDepth == 0) return;
    cache.depthTestApplied = enable != 0 ? 1 : 0;
    d3dDevice->SetRenderState(d3d9::D3DRS_ZENABLE, cache.depthTestApplied);
}

// Follows the same split between request and applied value as SetDepthTestEnable, and is likewise
// held back while the current set has no depth.
void CDX9GraphicsDevice::SetDepthWriteEnable(std::uint8_t enable) {
    if (cache.depthWrite == enable) return;
    FlushIfPending();
    cache.depthWrite = enable;
    if (currentSet != nullptr && currentSet->hasDepth == 0) return;
    cache.depthWriteApplied = enable != 0 ? 1 : 0;
    d3dDevice->SetRenderState(d3d9::D3DRS_ZWRITEENABLE, cache.depthWriteApplied);
}

void CDX9GraphicsDevice::SetDepthFunc(std::uint32_t compare) {
    if (cache.depthFunc == compare) return;
    FlushIfPending();
    cache.depthFunc = compare;
    d3dDevice->SetRenderState(d3d9::D3DRS_ZFUNC, TranslateCompare(compare));
}

// Compares function and reference separately, so a change of one sends one state. The function is
// cached as an engine index and translated only when sent.
void CDX9GraphicsDevice::SetAlphaTest(std::uint32_t compare, std::uint32_t reference) {
    FlushIfPending();
    if (cache.alphaFunc != compare) {
        cache.alphaFunc = compare;
        d3dDevice->SetRenderState(d3d9::D3DRS_ALPHAFUNC, TranslateCompare(compare));
    }
    if (cache.alphaRef != reference) {
        cache.alphaRef = reference;
        d3dDevice->SetRenderState(d3d9::D3DRS_ALPHAREF, reference);
    }
}

void CDX9GraphicsDevice::SetAlphaTestEnable(std::uint8_t enable) {
    FlushIfPending();
    if (cache.alphaTestEnable == enable) return;
    cache.alphaTestEnable = enable;
    d3dDevice->SetRenderState(d3d9::D3DRS_ALPHATESTENABLE, enable);
}

// Records the request for one target; a target outside the range is ignored. The values count as
// on when they are not zero.
void CDX9GraphicsDevice::SetColorWriteEnable(std::int32_t target, std::uint8_t rgb, std::uint8_t alpha) {
    if (target < 0 || target >= kMaxRenderTargets) return;
    if (cache.colorWriteRgb[target] == rgb && cache.colorWriteAlpha[target] == alpha) return;
    FlushIfPending();
    cache.colorWriteRgb[target] = rgb;
    cache.colorWriteAlpha[target] = alpha;
    // A depth-only set keeps colour writes off on the device, so the request waits for
    // ApplyRenderTargets to send it with the next colour set.
    if (currentSet != nullptr && currentSet->count == 0) return;
    SendColorWriteMask(target);
}

// Turns a target's request into Direct3D's mask and sends it only if the applied pair differs.
// Requests are reduced to 0 or 1 before the comparison, so two different non-zero values do not
// cause a second call. Colour without alpha gives 7, alpha alone gives 8.
void CDX9GraphicsDevice::SendColorWriteMask(std::int32_t target) {
    const std::int32_t state = independentWriteMasks ? target : 0;
    const std::uint8_t rgb = cache.colorWriteRgb[target] != 0 ? 1 : 0;
    const std::uint8_t alpha = cache.colorWriteAlpha[target] != 0 ? 1 : 0;
    if (rgb == cache.colorWriteRgbApplied[state] && alpha == cache.colorWriteAlphaApplied[state]) return;
    cache.colorWriteRgbApplied[state] = rgb;
    cache.colorWriteAlphaApplied[state] = alpha;
    d3dDevice->SetRenderState(kColorWriteStates[state], (rgb != 0 ? 7u : 0u) | (alpha != 0 ? 8u : 0u));
}

// Clears the bound targets within the viewport. A pushed set may not be on the device yet, so it
// is applied first; otherwise the clear would hit the targets of the previous set. Stencil is
// cleared to 0.
void CDX9GraphicsDevice::ClearView(std::uint32_t clearFlags, std::uint32_t clearColor, float clearDepth) {
    if (targetsDirty) ApplyRenderTargets();
    FlushIfPending();
    // Bits 3, 4 and 5 of the engine's flags become Direct3D's target (1), depth (2) and stencil
    // (4) bits: 0x18 >> 3 is 3, colour and depth. With none of them set, no clear is issued.
    const d3d9::DWORD flags = (clearFlags >> 3) & 7;
    if (flags != 0) d3dDevice->Clear(0, nullptr, flags, clearColor, clearDepth, 0);
}

void CDX9GraphicsDevice::SetStencilWriteMask(std::uint32_t mask) {
    SetCachedState(cache.stencilWriteMask, d3d9::D3DRS_STENCILWRITEMASK, mask);
}

void CDX9GraphicsDevice::SetStencilOps(std::uint32_t fail, std::uint32_t depthFail, std::uint32_t pass) {
    FlushIfPending();
    if (cache.stencilFail != fail) {
        cache.stencilFail = fail;
        d3dDevice->SetRenderState(d3d9::D3DRS_STENCILFAIL, TranslateStencilOp(fail));
    }
    if (cache.stencilDepthFail != depthFail) {
        cache.stencilDepthFail = depthFail;
        d3dDevice->SetRenderState(d3d9::D3DRS_STENCILZFAIL, TranslateStencilOp(depthFail));
    }
    if (cache.stencilPass != pass) {
        cache.stencilPass = pass;
        d3dDevice->SetRenderState(d3d9::D3DRS_STENCILPASS, TranslateStencilOp(pass));
    }
}

// The comparison is an engine index and is translated; the reference and mask go out unchanged.
void CDX9GraphicsDevice::SetStencilFunc(std::uint32_t compare, std::uint32_t reference, std::uint32_t mask) {
    FlushIfPending();
    if (cache.stencilFunc != compare) {
        cache.stencilFunc = compare;
        d3dDevice->SetRenderState(d3d9::D3DRS_STENCILFUNC, TranslateCompare(compare));
    }
    if (cache.stencilRef != reference) {
        cache.stencilRef = reference;
        d3dDevice->SetRenderState(d3d9::D3DRS_STENCILREF, reference);
    }
    if (cache.stencilMask != mask) {
        cache.stencilMask = mask;
        d3dDevice->SetRenderState(d3d9::D3DRS_STENCILMASK, mask);
    }
}

// Direct3D 9 has no switch for depth bias, so off is expressed by sending two zeros. The cached
// amounts survive and are sent again when the mode comes back on.
void CDX9GraphicsDevice::SetDepthBiasEnable(std::uint8_t mode) {
    if (cache.depthBiasMode == mode) return;
    FlushIfPending();
    cache.depthBiasMode = mode;
    const bool on = mode != 0;
    d3dDevice->SetRenderState(d3d9::D3DRS_SLOPESCALEDEPTHBIAS, on ? FloatBits(cache.slopeScaleDepthBias) : 0);
    d3dDevice->SetRenderState(d3d9::D3DRS_DEPTHBIAS, on ? FloatBits(cache.depthBias) : 0);
}

// Compares bit patterns instead of float values: a NaN equals itself and is not sent repeatedly,
// while 0.0f and -0.0f count as different.
void CDX9GraphicsDevice::SetDepthBias(float slopeScale, float bias) {
    const bool slopeChanged = FloatBits(slopeScale) != FloatBits(cache.slopeScaleDepthBias);
    const bool biasChanged = FloatBits(bias) != FloatBits(cache.depthBias);
    if (!slopeChanged && !biasChanged) return;
    FlushIfPending();
    cache.slopeScaleDepthBias = slopeScale;
    cache.depthBias = bias;
    // With the bias off the amounts are only stored, since sending them would switch it on.
    if (cache.depthBiasMode == 0) return;
    if (slopeChanged) d3dDevice->SetRenderState(d3d9::D3DRS_SLOPESCALEDEPTHBIAS, FloatBits(slopeScale));
    if (biasChanged) d3dDevice->SetRenderState(d3d9::D3DRS_DEPTHBIAS, FloatBits(bias));
}

void CDX9GraphicsDevice::SetClipPlaneEnable(std::uint32_t clipPlaneWord) {
    if (cache.clipPlaneWord == clipPlaneWord) return;
    FlushIfPending();
    cache.clipPlaneWord = clipPlaneWord;
    d3dDevice->SetRenderState(d3d9::D3DRS_CLIPPLANEENABLE, ClipPlaneMask(clipPlaneWord));
}

// Takes four floats for one of six planes; a bad index or a null plane is ignored. This only sets
// the coefficients, and SetClipPlaneEnable decides which planes clip.
void CDX9GraphicsDevice::SetClipPlane(std::uint32_t index, const float* plane) {
    if (index >= 6 || plane == nullptr) return;
    float* cached = cache.clipPlanes[index];
    if (std::equal(plane, plane + 4, cached)) return;
    FlushIfPending();
    std::copy(plane, plane + 4, cached);
    d3dDevice->SetClipPlane(index, cached);
}

// The rectangle belongs to the current main surface, so it comes back with that surface; without
// one the call does nothing. It is kept as x, y, width and height, while Direct3D wants edges: 10,
// 20, 100, 50 is sent as 10, 20, 110, 70.
void CDX9GraphicsDevice::SetScissorRect(std::int32_t x, std::int32_t y, std::int32_t width,
                                        std::int32_t height) {
    if (mainSurface == nullptr) return;
    std::int32_t* rect = mainSurface->scissorRect;
    if (rect[0] == x && rect[1] == y && rect[2] == width && rect[3] == height) return;
    FlushIfPending();
    rect[0] = x;
    rect[1] = y;
    rect[2] = width;
    rect[3] = height;
    // Kept dirty: binding another first target resets Direct3D's rectangle, and the next viewport
    // application sends it again.
    mainSurface->scissorDirty = 1;
    // With the viewport pending there is no need to send now, because ApplyViewport sends a dirty
    // scissor rectangle along with it.
    if (!viewportDirty) {
        const win32::RECT rectangle = {x, y, x + width, y + height};
        d3dDevice->SetScissorRect(&rectangle);
    }
}

// Stores the viewport on the main surface and the depth range in the cache. The arguments start
// with the size, but the stored order is x, y, width, height. Setting a viewport also replaces the
// scissor rectangle, so a caller that wants a smaller one sets it afterwards.
void CDX9GraphicsDevice::SetViewport(std::int32_t width, std::int32_t height, std::int32_t x, std::int32_t y,
                                     float minDepth, float maxDepth) {
    FlushIfPending();
    if (mainSurface != nullptr) {
        const std::int32_t rect[4] = {x, y, width, height};
        for (int i = 0; i < 4; ++i) {
            mainSurface->viewport[i] = rect[i];
            mainSurface->scissorRect[i] = rect[i];
        }
        mainSurface->scissorDirty = 1;
    }
    cache.minDepth = minDepth;
    cache.maxDepth = maxDepth;
    viewportDirty = true;
    // Binding a first colour target makes Direct3D reset the viewport, so with targets pending the
    // work is left to ApplyRenderTargets, which binds first.
    if (!targetsDirty) ApplyViewport();
}

// Reads the stored values, not the device, so a viewport still waiting to be applied is already
// reported. Without a main surface the rectangle is all zeros.
S_VIEWPORT CDX9GraphicsDevice::GetViewport() const {
    S_VIEWPORT result = {0, 0, 0, 0, cache.minDepth, cache.maxDepth};
    if (mainSurface != nullptr) {
        const std::int32_t* rect = mainSurface->viewport;
        result.x = rect[0];
        result.y = rect[1];
        result.width = rect[2];
        result.height = rect[3];
    }
    return result;
}

// Binds a texture together with the sampler settings in its record, sending only settings that
// differ from what the sampler last got. The record's address is kept for RestoreDeviceState, so
// it must stay valid while bound.
void CDX9GraphicsDevice::SetTexture(std::int32_t sampler, const S_TEXTURE_RECORD* record) {
    if (sampler < 0 || sampler >= kSamplerCount) return;
    SSamplerCache& cached = cache.samplers[sampler];
    const auto stage = static_cast<d3d9::DWORD>(sampler);
    if (record == nullptr) {
        if (cached.texture != nullptr) {
            FlushIfPending();
            d3dDevice->SetTexture(stage, nullptr);
        }
        // The cached sampler record stays: Direct3D keeps its sampler states when a texture is
        // unbound, and the next bind compares against them.
        cached.texture = nullptr;
        cached.textureRecord = nullptr;
        return;
    }
    const S_SAMPLER_RECORD& wanted = record->sampler;
    // One comparison of the whole record covers the common case; the fields are looked at one by
    // one only when it finds a difference.
    const bool samePart = std::memcmp(&wanted, &cached.record, sizeof(S_SAMPLER_RECORD)) == 0;
    if (samePart && record->texture == cached.texture) return;

    FlushIfPending();
    d3dDevice->SetTexture(stage, record->texture);
    if (!samePart) {
        // A reference into the cache, so cached.record may be overwritten only after the last
        // comparison below.
        const S_SAMPLER_RECORD& old = cached.record;
        if (wanted.addressWord != old.addressWord) {
            d3dDevice->SetSamplerState(stage, d3d9::D3DSAMP_ADDRESSU,
                                       TranslateAddress(wanted.addressWord & 0xF));
            d3dDevice->SetSamplerState(stage, d3d9::D3DSAMP_ADDRESSV,
                                       TranslateAddress((wanted.addressWord >> 4) & 0xF));
            if (record->GetKind() == kTextureKindVolume) {
                d3dDevice->SetSamplerState(stage, d3d9::D3DSAMP_ADDRESSW,
                                           TranslateAddress((wanted.addressWord >> 8) & 0xF));
            }
        }
        // Four bits each for magnification, minification and mip filter, from the lowest up: 0x211
        // gives 2, 2 and 2, linear for all three, though the mip index differs because it uses its
        // own table.
        if (wanted.filterWord != old.filterWord) {
            d3dDevice->SetSamplerState(stage, d3d9::D3DSAMP_MAGFILTER,
                                       TranslateFilter(wanted.filterWord & 0xF));
            d3dDevice->SetSamplerState(stage, d3d9::D3DSAMP_MINFILTER,
                                       TranslateFilter((wanted.filterWord >> 4) & 0xF));
            d3dDevice->SetSamplerState(stage, d3d9::D3DSAMP_MIPFILTER,
                                       TranslateMipFilter((wanted.filterWord >> 8) & 0xF));
        }
        if (wanted.maxMipLevel != old.maxMipLevel) {
            d3dDevice->SetSamplerState(stage, d3d9::D3DSAMP_MAXMIPLEVEL, wanted.maxMipLevel);
        }
        if (wanted.maxAnisotropy != old.maxAnisotropy) {
            d3dDevice->SetSamplerState(stage, d3d9::D3DSAMP_MAXANISOTROPY,
                                       TranslateAnisotropy(wanted.maxAnisotropy));
        }
        // A NaN bias never equals itself, so it is always sent again.
        if (!(wanted.mipLodBias == old.mipLodBias)) {
            d3dDevice->SetSamplerState(stage, d3d9::D3DSAMP_MIPMAPLODBIAS, FloatBits(wanted.mipLodBias));
        }
        // Compares the resulting states instead of the raw flags, because SrgbReadState also
        // depends on the sampler.
        const std::uint32_t srgb = SrgbReadState(sampler, wanted.srgbRead);
        if (srgb != SrgbReadState(sampler, old.srgbRead))
            d3dDevice->SetSamplerState(stage, d3d9::D3DSAMP_SRGBTEXTURE, srgb);
        cached.record = wanted;
    }
    cached.texture = record->texture;
    cached.textureRecord = record;
}

// Changes one sampler's bit in the gamma mask and tells Direct3D only if its sRGB read state comes
// out different. The state is worked out before and after the change, with the same texture flag.
void CDX9GraphicsDevice::SetSamplerGamma(std::int32_t sampler, bool gamma) {
    if (sampler < 0 || sampler >= kSamplerCount) return;
    const std::uint8_t srgbRead = cache.samplers[sampler].record.srgbRead;
    const std::uint32_t before = SrgbReadState(sampler, srgbRead);
    // One bit per sampler: sampler 3 uses 0x0008.
    const auto bit = static_cast<std::uint16_t>(1u << sampler);
    cache.gammaMask = static_cast<std::uint16_t>(gamma ? cache.gammaMask | bit : cache.gammaMask & ~bit);
    const std::uint32_t after = SrgbReadState(sampler, srgbRead);
    // Before the device exists the mask is still recorded, so later calls to SetTexture and
    // RestoreDeviceState can take it into account.
    if (after == before || d3dDevice == nullptr) return;
    FlushIfPending();
    d3dDevice->SetSamplerState(static_cast<d3d9::DWORD>(sampler), d3d9::D3DSAMP_SRGBTEXTURE, after);
}

// Empties the samplers that have a texture and skips the rest, so a second call in a row does
// nothing. Sampler settings stay cached, as in SetTexture with a null record.
void CDX9GraphicsDevice::UnbindSamplers() {
    for (std::int32_t i = 0; i < kSamplerCount; ++i) {
        SSamplerCache& sampler = cache.samplers[i];
        if (sampler.texture == nullptr) continue;
        FlushIfPending();
        d3dDevice->SetTexture(static_cast<d3d9::DWORD>(i), nullptr);
        sampler.texture = nullptr;
        sampler.textureRecord = nullptr;
    }
}

}  // namespace zuno
