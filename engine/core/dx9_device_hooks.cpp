// The graphics device's resource-creation hooks: one table for a plain device (managed pool where a
// resource may be managed) and one for an Ex device (default pool throughout, dynamic where the plain
// table manages).
#include <limits>

#include "engine/core/dx9_format.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_graphics_device_local.h"
#include "platform/d3d9/d3d9.h"

namespace zuno {

namespace {

// Negative like a failed HRESULT, so a test for a result of 0 or more, as ResetDevice makes for
// surfaces, treats both kinds of failure alike.
constexpr std::int32_t kHookFailed = -1;
// The usage word of vertex and index buffers is packed: the low seven bits are the kind, bit 7
// asks for software processing, and for vertex buffers the top 16 bits are the FVF code. So
// 0x01020081 means kind 1, software processing and FVF 0x0102.
constexpr std::uint32_t kKindMask = 0x7F;
constexpr std::uint32_t kKindDynamic = 1;
constexpr std::uint32_t kSoftwareProcessingBit = 0x80;
constexpr d3d9::DWORD kDynamicWriteOnly = d3d9::D3DUSAGE_DYNAMIC | d3d9::D3DUSAGE_WRITEONLY;

// Direct3D wants the depth-stencil usage for a depth format and the render-target usage for a
// colour target, so the format class decides.
d3d9::DWORD TargetUsage(std::uint32_t format) {
    return IsDepthFormat(format) ? d3d9::D3DUSAGE_DEPTHSTENCIL : d3d9::D3DUSAGE_RENDERTARGET;
}

// Compares the whole kind instead of testing one bit, so kind 3 is not dynamic although its lowest
// bit is set.
bool IsDynamic(std::uint32_t usage) {
    return (usage & kKindMask) == kKindDynamic;
}

d3d9::DWORD SoftwareUsage(std::uint32_t usage) {
    return (usage & kSoftwareProcessingBit) != 0 ? d3d9::D3DUSAGE_SOFTWAREPROCESSING : 0;
}

// A code without a Direct3D format becomes D3DFMT_UNKNOWN and is passed on, which leaves the
// answer to the Direct3D call.
d3d9::D3DFORMAT D3DFormatOf(std::uint32_t format) {
    return static_cast<d3d9::D3DFORMAT>(GetD3DFormat(format));
}

// Leaves the output untouched for codes other than 1 and 2, so the caller must test the answer
// before using the format.
bool IndexFormatOf(std::uint32_t formatIndex, d3d9::D3DFORMAT* format) {
    if (formatIndex == 1) *format = d3d9::D3DFMT_INDEX16;
    if (formatIndex == 2) *format = d3d9::D3DFMT_INDEX32;
    return formatIndex == 1 || formatIndex == 2;
}

// Direct3D 9Ex devices do not accept the managed pool, so with Ex set every buffer is made dynamic
// in the default pool, whatever kind the description asks for.
template <bool Ex>
std::int32_t CreateVertexBufferHook(d3d9::IDirect3DVertexBuffer9** buffer,
                                    const S_DX9_GD_VERTEX_BUFFER_DESC* desc, std::uint32_t) {
    const bool dynamic = Ex || IsDynamic(desc->usage);
    // Direct3D refuses dynamic usage in the managed pool, so usage and pool are both derived from
    // the same flag and must change together.
    const d3d9::DWORD usage = (dynamic ? kDynamicWriteOnly : 0) | SoftwareUsage(desc->usage);
    return desc->device->CreateVertexBuffer(desc->size, usage, desc->usage >> 16,
                                            dynamic ? d3d9::D3DPOOL_DEFAULT : d3d9::D3DPOOL_MANAGED, buffer,
                                            nullptr);
}

template <bool Ex>
std::int32_t CreateIndexBufferHook(d3d9::IDirect3DIndexBuffer9** buffer,
                                   const S_DX9_GD_INDEX_BUFFER_DESC* desc, std::uint32_t) {
    d3d9::D3DFORMAT format{};
    // An unknown index format is refused before Direct3D is called, and the caller's buffer
    // pointer is not written.
    if (!IndexFormatOf(desc->formatIndex, &format)) return kHookFailed;
    const bool dynamic = Ex || IsDynamic(desc->usage);
    const d3d9::DWORD usage =
        (dynamic ? kDynamicWriteOnly : 0) | d3d9::D3DUSAGE_POINTS | SoftwareUsage(desc->usage);
    return desc->device->CreateIndexBuffer(
        desc->size, usage, format, dynamic ? d3d9::D3DPOOL_DEFAULT : d3d9::D3DPOOL_MANAGED, buffer, nullptr);
}

// Serves both kinds of device, because these surfaces take no pool argument. The sample count is
// translated first and an unsupported one fails. Depth formats then need a different Direct3D call
// from colour targets; both are made with quality level 0.
std::int32_t CreateSurfaceHook(d3d9::IDirect3DSurface9** surface, const S_DX9_GD_SURFACE_DESC* desc,
                               std::uint32_t) {
    d3d9::D3DMULTISAMPLE_TYPE samples{};
    if (!GetMultiSampleType(desc->multiSample, &samples)) return kHookFailed;
    const d3d9::D3DFORMAT format = D3DFormatOf(desc->format);
    if (IsDepthFormat(desc->format)) {
        return desc->device->CreateDepthStencilSurface(desc->width, desc->height, format, samples, 0,
                                                       win32::FALSE, surface, nullptr);
    }
    return desc->device->CreateRenderTarget(desc->width, desc->height, format, samples, 0, win32::FALSE,
                                            surface, nullptr);
}

// A default-pool texture can be locked by the CPU only if it is dynamic, so the Ex variant adds
// that usage, while the plain variant relies on the managed pool for locking.
template <bool Ex>
std::int32_t CreateTextureHook(d3d9::IDirect3DTexture9** texture, const S_DX9_GD_TEXTURE_DESC* desc,
                               std::uint32_t) {
    return desc->device->CreateTexture(desc->width, desc->height, desc->levels,
                                       Ex ? d3d9::D3DUSAGE_DYNAMIC : 0, D3DFormatOf(desc->format),
                                       Ex ? d3d9::D3DPOOL_DEFAULT : d3d9::D3DPOOL_MANAGED, texture, nullptr);
}

template <bool Ex>
std::int32_t CreateCubeTextureHook(d3d9::IDirect3DCubeTexture9** texture,
                                   const S_DX9_GD_CUBE_TEXTURE_DESC* desc, std::uint32_t) {
    return desc->device->CreateCubeTexture(
        desc->edge, desc->levels, Ex ? d3d9::D3DUSAGE_DYNAMIC : 0, D3DFormatOf(desc->format),
        Ex ? d3d9::D3DPOOL_DEFAULT : d3d9::D3DPOOL_MANAGED, texture, nullptr);
}

// Follows the same pool rule as the flat and cube textures, with depth as a third dimension.
template <bool Ex>
std::int32_t CreateVolumeTextureHook(d3d9::IDirect3DVolumeTexture9** texture,
                                     const S_DX9_GD_VOLUME_TEXTURE_DESC* desc, std::uint32_t) {
    return desc->device->CreateVolumeTexture(
        desc->width, desc->height, desc->depth, desc->levels, Ex ? d3d9::D3DUSAGE_DYNAMIC : 0,
        D3DFormatOf(desc->format), Ex ? d3d9::D3DPOOL_DEFAULT : d3d9::D3DPOOL_MANAGED, texture, nullptr);
}

template <bool Ex>
std::int32_t CreateQuadVertexBufferHook(d3d9::IDirect3DVertexBuffer9** buffer,
                                        const S_DX9_GD_QUAD_BUFFER_DESC* desc, std::uint32_t) {
    // The byte size is a 32-bit product. Dividing the maximum by the vertex size finds a count
    // that would wrap round, which would otherwise create a buffer far smaller than asked for.
    if (desc->vertexCount >
        std::numeric_limits<std::uint32_t>::max() / CDX9GraphicsDevice::kImmediateVertexSize) {
        return kHookFailed;
    }
    // The kind here is a plain value with no packed bits, so it is compared without the mask and
    // no software or FVF bits are taken from it.
    const bool dynamic = Ex || desc->kind == kKindDynamic;
    return desc->device->CreateVertexBuffer(
        desc->vertexCount * CDX9GraphicsDevice::kImmediateVertexSize, dynamic ? kDynamicWriteOnly : 0, 0,
        dynamic ? d3d9::D3DPOOL_DEFAULT : d3d9::D3DPOOL_MANAGED, buffer, nullptr);
}

}  // namespace

// Render-target textures are checked against the adapter first; both tables share them.
bool SDeviceHooks::CheckRenderTarget(std::uint32_t format, std::uint32_t multiSample, std::uint32_t srgb,
                                     std::uint32_t resourceType) {
    // The format check needs the engine's device object, not the Direct3D device in the
    // description, so it asks for the global one and fails when there is none. Only an srgb value
    // of exactly 1 counts as set; 2 is passed as 0.
    CDX9GraphicsDevice* device = CDX9GraphicsDevice::GetDevice();
    return device != nullptr &&
           device->CheckTargetFormat(format, multiSample, srgb == 1 ? 1 : 0, resourceType);
}

std::int32_t SDeviceHooks::CreateRenderTargetTexture(d3d9::IDirect3DTexture9** texture,
                                                     const S_DX9_GD_RENDER_TARGET_DESC* desc, std::uint32_t) {
    // The check runs before creation so that an unsupported format and sample combination fails
    // without a Direct3D call. Render targets must live in the default pool, on plain and Ex
    // devices alike.
    if (!CheckRenderTarget(desc->format, desc->multiSample, desc->srgb, d3d9::D3DRTYPE_TEXTURE))
        return kHookFailed;
    return desc->device->CreateTexture(desc->width, desc->height, desc->levels, TargetUsage(desc->format),
                                       D3DFormatOf(desc->format), d3d9::D3DPOOL_DEFAULT, texture, nullptr);
}

std::int32_t SDeviceHooks::CreateCubeRenderTargetTexture(d3d9::IDirect3DCubeTexture9** texture,
                                                         const S_DX9_GD_CUBE_RENDER_TARGET_DESC* desc,
                                                         std::uint32_t) {
    if (!CheckRenderTarget(desc->format, desc->multiSample, desc->srgb, d3d9::D3DRTYPE_CUBETEXTURE)) {
        return kHookFailed;
    }
    return desc->device->CreateCubeTexture(desc->edge, desc->levels, TargetUsage(desc->format),
                                           D3DFormatOf(desc->format), d3d9::D3DPOOL_DEFAULT, texture,
                                           nullptr);
}

// Picks the variant for each resource once, so later creation calls need not ask which kind of
// device they have. The surface hook and the two render-target hooks are the same in both tables.
// This must run before the first ResetDevice, which already creates surfaces through the table.
void SDeviceHooks::Install(CDX9GraphicsDevice* device, bool ex) {
    S_DX9_GD_HOOKS& hooks = device->hooks;
    hooks.vertexBuffer = {ex ? CreateVertexBufferHook<true> : CreateVertexBufferHook<false>, 0};
    hooks.indexBuffer = {ex ? CreateIndexBufferHook<true> : CreateIndexBufferHook<false>, 0};
    hooks.surface = {CreateSurfaceHook, 0};
    hooks.texture = {ex ? CreateTextureHook<true> : CreateTextureHook<false>, 0};
    hooks.cubeTexture = {ex ? CreateCubeTextureHook<true> : CreateCubeTextureHook<false>, 0};
    hooks.volumeTexture = {ex ? CreateVolumeTextureHook<true> : CreateVolumeTextureHook<false>, 0};
    hooks.renderTargetTexture = {CreateRenderTargetTexture, 0};
    hooks.quadVertexBuffer = {ex ? CreateQuadVertexBufferHook<true> : CreateQuadVertexBufferHook<false>, 0};
    hooks.cubeRenderTargetTexture = {CreateCubeRenderTargetTexture, 0};
}

}  // namespace zuno
