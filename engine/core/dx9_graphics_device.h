// The engine's one wrapper around the Direct3D device: creation and sharing, the frame, present and the
// recovery of a lost device, the cached render states, the render-target stack and 2D mode. Exactly one
// exists per process; everything that draws reaches it through GetDevice.
#pragma once

#include <cstdint>

#include "engine/core/memory_allocator.h"
#include "engine/core/resource.h"
#include "platform/win32/win32_types.h"

namespace d3d9 {
class IDirect3D9;
class IDirect3DDevice9;
class IDirect3DSurface9;
class IDirect3DBaseTexture9;
class IDirect3DTexture9;
class IDirect3DCubeTexture9;
class IDirect3DVolumeTexture9;
class IDirect3DVertexBuffer9;
class IDirect3DIndexBuffer9;
class IDirect3DVertexDeclaration9;
}  // namespace d3d9

namespace zuno {

class CDX9CriticalSection;
class CDX9GraphicsDevice;
class CDX9Surface;
class CDX9TexContext;
class CDX9Texture;
class CDX9VertexDeclaration;
class CDX9VertexStream;
class CDX9IndexStream;
class CDX9HLVertexShader;
class CDX9HLPixelShader;
class IInputStream;
struct S_DX9_GD_TEX_CTX_LIST;
struct S_TEXTURE_LOAD_FAILURE;
struct S_DX9_VERTEX_ELEMENT;
struct S_RENDER_TARGET_SET;
struct S_TEXTURE_RECORD;

// Told around the reset of a lost device, first resolver first. The device never owns a resolver.
class IDX9DeviceLostResolver {
public:
    virtual ~IDX9DeviceLostResolver() = default;
    virtual void OnDeviceLost(CDX9GraphicsDevice* device) = 0;
    virtual void OnDeviceReset(CDX9GraphicsDevice* device) = 0;
};

// The creation record; the device keeps a copy.
struct S_DX9_GD_CREATE_PARAM {
    std::int32_t adapter;  // -1: the last adapter
    win32::HWND focusWindow;
    std::uint32_t deviceType;
    std::uint32_t behaviorFlags;  // 0x40 hardware and 0x80 mixed vertex processing are read by the device too
    d3d9::IDirect3D9* direct3D;   // used instead of a new object when set
    CDX9GraphicsDevice* shareDevice;  // adopted instead of creating a device when set
    std::uint32_t optionFlags;        // bit 0: a reset re-creates default-pool resources through the hooks
    std::uint32_t refreshRate;        // full screen only
    win32::HWND deviceWindow;
    std::int32_t windowed;
    std::uint32_t swapEffect;  // 3 (copy) forces one back buffer
    std::uint32_t quadCapacity;
    IDX9DeviceLostResolver* deviceLostResolver;
    std::uint32_t presentFlags;
    const win32::RECT* presentSourceRect;
    const win32::RECT* presentDestRect;
    win32::HWND presentWindow;
};

// Fields refreshRate to presentFlags of the creation record, which every reset reads. The game rewrites
// them (SetPresentationSettings) before a reset that switches between window and full screen.
struct S_DX9_GD_PRESENT_SETTINGS {
    std::uint32_t refreshRate;
    win32::HWND deviceWindow;
    std::int32_t windowed;
    std::uint32_t swapEffect;
    std::uint32_t quadCapacity;
    IDX9DeviceLostResolver* deviceLostResolver;
    std::uint32_t presentFlags;
};

// Passed to every reset and kept after a successful one. Formats are engine format codes.
struct S_DX9_GD_DISPLAY_PARAM {
    std::int32_t width;
    std::int32_t height;
    std::int32_t backBufferCount;    // below 1 becomes 2; 1 with the copy swap effect
    std::uint32_t backBufferFormat;  // 1 (A8R8G8B8) or 33 (X8R8G8B8); anything else becomes 1
    std::uint32_t depthFormat;       // always 5 (D24S8)
    std::int32_t presentInterval;    // n waits for every n-th vertical blank; 0 presents at once
    std::int32_t reserved6;          // not read by the reset; reads 9 after a successful one
    std::int32_t multiSample;        // 0 none, 1 two samples, 2 four samples
    std::int32_t renderWidth;        // of the default depth surface; at least width
    std::int32_t renderHeight;       // at least height
    std::int32_t reserved10;
    std::int32_t backBufferSrgb;  // 1: the back buffers are written with sRGB conversion
};

inline constexpr S_DX9_GD_DISPLAY_PARAM kInitialDisplayParam = {640, 480, 2, 0, 5, 1, 9, 0, 640, 480, 0, 1};

// Descriptors of the resource-creation hooks; each begins with the Direct3D device to create on.
// Usage words of streams: bits 0-6 kind (1 = dynamic), bit 7 software processing, bits 16-31 FVF.
struct S_DX9_GD_VERTEX_BUFFER_DESC {
    d3d9::IDirect3DDevice9* device;
    std::uint32_t size;
    std::uint32_t usage;
};
struct S_DX9_GD_INDEX_BUFFER_DESC {
    d3d9::IDirect3DDevice9* device;
    std::uint32_t size;
    std::uint32_t formatIndex;  // 1 16-bit, 2 32-bit
    std::uint32_t usage;
};
struct S_DX9_GD_SURFACE_DESC {
    d3d9::IDirect3DDevice9* device;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t format;
    std::uint32_t multiSample;
};
struct S_DX9_GD_TEXTURE_DESC {
    d3d9::IDirect3DDevice9* device;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t levels;
    std::uint32_t format;
};
struct S_DX9_GD_CUBE_TEXTURE_DESC {
    d3d9::IDirect3DDevice9* device;
    std::uint32_t edge;
    std::uint32_t levels;
    std::uint32_t format;
};
struct S_DX9_GD_VOLUME_TEXTURE_DESC {
    d3d9::IDirect3DDevice9* device;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t depth;
    std::uint32_t levels;
    std::uint32_t format;
};
struct S_DX9_GD_RENDER_TARGET_DESC {
    d3d9::IDirect3DDevice9* device;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t levels;
    std::uint32_t format;
    std::uint32_t multiSample;
    std::uint32_t srgb;
};
struct S_DX9_GD_QUAD_BUFFER_DESC {
    d3d9::IDirect3DDevice9* device;
    void* owner;  // the buffer object; not read by the hooks
    std::uint32_t vertexCount;
    std::uint32_t kind;  // 1 = dynamic
};
struct S_DX9_GD_CUBE_RENDER_TARGET_DESC {
    d3d9::IDirect3DDevice9* device;
    std::uint32_t edge;
    std::uint32_t levels;
    std::uint32_t format;
    std::uint32_t multiSample;
    std::uint32_t srgb;
};

// A hook answers 0 and fills *resource, or a negative value.
template <class TResource, class TDesc>
struct S_DX9_GD_HOOK {
    std::int32_t (*function)(TResource** resource, const TDesc* desc, std::uint32_t user);
    std::uint32_t user;

    std::int32_t Call(TResource** resource, const TDesc& desc) const {
        return function(resource, &desc, user);
    }
};

struct S_DX9_GD_HOOKS {
    S_DX9_GD_HOOK<d3d9::IDirect3DVertexBuffer9, S_DX9_GD_VERTEX_BUFFER_DESC> vertexBuffer;
    S_DX9_GD_HOOK<d3d9::IDirect3DIndexBuffer9, S_DX9_GD_INDEX_BUFFER_DESC> indexBuffer;
    S_DX9_GD_HOOK<d3d9::IDirect3DSurface9, S_DX9_GD_SURFACE_DESC> surface;
    S_DX9_GD_HOOK<d3d9::IDirect3DTexture9, S_DX9_GD_TEXTURE_DESC> texture;
    S_DX9_GD_HOOK<d3d9::IDirect3DCubeTexture9, S_DX9_GD_CUBE_TEXTURE_DESC> cubeTexture;
    S_DX9_GD_HOOK<d3d9::IDirect3DVolumeTexture9, S_DX9_GD_VOLUME_TEXTURE_DESC> volumeTexture;
    S_DX9_GD_HOOK<d3d9::IDirect3DTexture9, S_DX9_GD_RENDER_TARGET_DESC> renderTargetTexture;
    S_DX9_GD_HOOK<d3d9::IDirect3DVertexBuffer9, S_DX9_GD_QUAD_BUFFER_DESC> quadVertexBuffer;
    S_DX9_GD_HOOK<d3d9::IDirect3DCubeTexture9, S_DX9_GD_CUBE_RENDER_TARGET_DESC> cubeRenderTargetTexture;
};

// The sampler part of a texture record, also cached per sampler (16 bytes, compared as four words).
struct S_SAMPLER_RECORD {
    std::uint16_t addressWord;  // bits 0-3 U, 4-7 V, 8-11 W address index
    std::uint16_t filterWord;   // bits 0-3 magnification, 4-7 minification, 8-11 mip filter index
    std::uint8_t maxAnisotropy;
    std::uint8_t maxMipLevel;
    std::uint8_t loaderByte;  // the texture loader's levels to drop
    std::uint8_t srgbRead;
    float mipLodBias;
    std::uint8_t travelling[4];  // carried with the record, not read
};
static_assert(sizeof(S_SAMPLER_RECORD) == 16);

struct S_DX9_GD_FRAME_STATS {
    std::int32_t drawCalls;
    std::int32_t flushes;
    std::int32_t previousDrawCalls;
    std::int32_t previousFlushes;
    std::int64_t presentDuration;  // ticks of CDX9System::ReadTimer
};

// A viewport as the current target set has it, with the device's depth range.
struct S_VIEWPORT {
    std::int32_t x;
    std::int32_t y;
    std::int32_t width;
    std::int32_t height;
    float minDepth;
    float maxDepth;
};

// Engine clear flags: bits 0-3 colour channels (bit 3 clears the colour target), bit 4 depth, bit 5 stencil.
inline constexpr std::uint32_t kClearColor = 0x0F;
inline constexpr std::uint32_t kClearDepth = 0x10;
inline constexpr std::uint32_t kClearStencil = 0x20;
inline constexpr std::uint32_t kClearAll = 0x3F;

// Render-thread only, except creation, destruction and the reference count (under the global lock).
// Its part files:
//   engine/core/dx9_graphics_device.cpp     creation, frames, present, reset and the device objects
//   engine/core/dx9_state_cache.cpp         the render-state and sampler caches, viewports and clears
//   engine/core/dx9_immediate.cpp           immediate drawing and 2D mode
//   engine/core/dx9_surface.cpp             render targets and depth surfaces
//   engine/core/dx9_vertex_stream.cpp       vertex streams, their bindings and the draw calls
//   engine/core/dx9_index_stream.cpp        index streams
//   engine/core/dx9_vertex_declaration.cpp  vertex declarations
//   engine/core/dx9_shader.cpp              shaders and their constants
//   engine/core/dx9_texture.cpp             textures
//   engine/core/dx9_tex_context.cpp         textures made from a stream
class CDX9GraphicsDevice : public CSafeResource {
public:
    static constexpr S_ALLOCATION_INFO kAllocInfo = {5, 0};
    static constexpr std::int32_t kMaxRenderTargets = 4;
    static constexpr std::int32_t kSamplerCount = 16;
    static constexpr std::int32_t kTargetStackWords = 256;
    // Immediate vertices: x, y, z, w, Direct3D colour, u, v.
    static constexpr std::int32_t kImmediateVertexSize = 28;
    static constexpr std::int32_t kImmediateVertexCount = 1024;
    static constexpr std::int32_t kImmediateIndexCount = 1536;
    using EndFrameCallback = void (*)(CDX9GraphicsDevice* device);

    // The device with one more reference, or null: the shared or existing device when there is one.
    // The Direct3D device itself is created by the first ResetDevice.
    static CDX9GraphicsDevice* CreateGraphicsDevice(const S_DX9_GD_CREATE_PARAM* param);
    // The process's device, null when none exists.
    static CDX9GraphicsDevice* GetDevice();

    void Destroy() override;

    // The first call creates the Direct3D device, later ones reset it. `full` also rebuilds the device's
    // own objects (mode changes); without it only what a lost device loses is re-created. A multisample
    // index above 2, an interval outside 0 to 4 or a quad capacity above 16,384 (its indices would not fit
    // 16 bits) is refused before anything is released. Success clears the device-lost flag.
    bool ResetDevice(const S_DX9_GD_DISPLAY_PARAM* display, bool full);
    // The game's default render states, through the cache.
    void ResetRenderStates();

    // Refused while lost or inside a frame. Pushes the default targets and clears as the engine flags ask;
    // the colour is Direct3D ARGB.
    bool BeginFrame(std::uint32_t clearFlags, std::uint32_t clearColor, float clearDepth);
    void EndFrame();
    // Presents, and resets a device that can be reset again, telling the resolvers.
    void Present();

    d3d9::IDirect3DDevice9* GetD3DDevice() const { return d3dDevice; }
    bool IsEx() const { return isEx; }
    const S_DX9_GD_CREATE_PARAM& GetCreateParam() const { return createParam; }
    const S_DX9_GD_PRESENT_SETTINGS& GetPresentationSettings() const { return presentSettings; }
    // Copies refreshRate to presentFlags of the record into the settings the next reset reads.
    void SetPresentationSettings(const S_DX9_GD_CREATE_PARAM& param);
    const S_DX9_GD_DISPLAY_PARAM& GetDisplayParam() const { return displayParam; }
    const S_DX9_GD_FRAME_STATS& GetFrameStats() const { return frameStats; }
    const S_DX9_GD_HOOKS& GetCreationHooks() const { return hooks; }
    bool IsDeviceLost() const { return deviceLost; }
    bool IsInScene() const { return inScene; }
    float GetRefreshRate() const { return refreshRate; }
    void SetEndFrameCallback(EndFrameCallback callback, std::int32_t enable);
    IDX9DeviceLostResolver* GetSecondDeviceLostResolver() const { return secondResolver; }
    void SetSecondDeviceLostResolver(IDX9DeviceLostResolver* resolver) { secondResolver = resolver; }
    // A further safe resource that lives as long as the device: takes a reference on it and drops the one
    // held before (null only drops); Destroy releases it first.
    void SetHeldResource(CSafeResource* resource);
    CSafeResource* GetHeldResource() const { return heldResource; }

    // ---- render states: each setter calls Direct3D only when the value changes ----
    // Blend word: bits 0-3 colour op, 4-7 alpha op, 8-11 colour source, 12-15 alpha source,
    // 16-19 colour destination, 20-23 alpha destination (engine indices).
    void SetBlendState(std::uint32_t blendWord);
    void SetAlphaBlendEnable(std::int32_t target, std::uint8_t enable);
    // Depth states reach Direct3D only while the current target set has a depth surface.
    void SetDepthTestEnable(std::uint8_t enable);
    void SetDepthWriteEnable(std::uint8_t enable);
    void SetDepthFunc(std::uint32_t compare);
    void SetAlphaTest(std::uint32_t compare, std::uint32_t reference);
    void SetAlphaTestEnable(std::uint8_t enable);
    // The values last requested through the setters above, for code that saves and restores them.
    std::uint32_t GetBlendState() const { return cache.blendWord; }
    std::uint8_t GetAlphaBlendEnable(std::int32_t target) const {
        return target >= 0 && target < kMaxRenderTargets ? cache.alphaBlendEnable[target] : 0;
    }
    std::uint8_t GetDepthWriteEnable() const { return cache.depthWrite; }
    std::uint8_t GetDepthTestEnable() const { return cache.depthTest; }
    std::uint32_t GetDepthFunc() const { return cache.depthFunc; }
    std::uint32_t GetAlphaFunc() const { return cache.alphaFunc; }
    std::uint32_t GetAlphaReference() const { return cache.alphaRef; }
    std::uint8_t GetAlphaTestEnable() const { return cache.alphaTestEnable; }
    // Reaches Direct3D only while the current target set has a colour target.
    void SetColorWriteEnable(std::int32_t target, std::uint8_t rgb, std::uint8_t alpha);
    // Applies pending targets, then clears as the engine flags ask; the colour is Direct3D ARGB.
    void ClearView(std::uint32_t clearFlags, std::uint32_t clearColor, float clearDepth);
    void SetStencilEnable(std::uint8_t enable);
    // Direct3D fill mode (3 solid) and shade mode (2 Gouraud).
    void SetFillMode(std::uint32_t mode);
    // Direct3D cull mode (1 none, 2 clockwise, 3 counter-clockwise).
    void SetCullMode(std::uint32_t mode);
    std::uint32_t GetCullMode() const { return cache.cullMode; }
    void SetShadeMode(std::uint32_t mode);
    void SetScissorTestEnable(std::uint8_t enable);
    // Stencil operation and compare indices; each changed state is sent.
    void SetStencilOps(std::uint32_t fail, std::uint32_t depthFail, std::uint32_t pass);
    void SetStencilFunc(std::uint32_t compare, std::uint32_t reference, std::uint32_t mask);
    void SetStencilWriteMask(std::uint32_t mask);
    // The stencil states last requested, for code that saves and restores them.
    std::uint8_t GetStencilEnable() const { return cache.stencilEnable; }
    std::uint32_t GetStencilFunc() const { return cache.stencilFunc; }
    std::uint32_t GetStencilReference() const { return cache.stencilRef; }
    std::uint32_t GetStencilMask() const { return cache.stencilMask; }
    std::uint32_t GetStencilFail() const { return cache.stencilFail; }
    std::uint32_t GetStencilDepthFail() const { return cache.stencilDepthFail; }
    std::uint32_t GetStencilPass() const { return cache.stencilPass; }
    // Mode 1 sends the cached slope-scaled and constant depth bias, 0 sends no bias.
    void SetDepthBiasEnable(std::uint8_t mode);
    // The cached bias values; sent at once while the bias is enabled.
    void SetDepthBias(float slopeScale, float bias);
    std::uint8_t GetDepthBiasEnable() const { return cache.depthBiasMode; }
    float GetSlopeScaleDepthBias() const { return cache.slopeScaleDepthBias; }
    float GetDepthBias() const { return cache.depthBias; }
    // The colour and alpha write switches last requested for a target (0 for one outside 0 to 3).
    std::uint8_t GetColorWriteRgb(std::int32_t target) const {
        return target >= 0 && target < kMaxRenderTargets ? cache.colorWriteRgb[target] : 0;
    }
    std::uint8_t GetColorWriteAlpha(std::int32_t target) const {
        return target >= 0 && target < kMaxRenderTargets ? cache.colorWriteAlpha[target] : 0;
    }
    std::uint8_t GetScissorTestEnable() const { return cache.scissorTestEnable; }
    // 4-bit group k of the word enables clip plane k - 1 (the word 2 enables plane 0).
    void SetClipPlaneEnable(std::uint32_t clipPlaneWord);
    // User clip plane 0 to 5 (a, b, c, d in clip space); sent only when it changes, kept for a reset.
    void SetClipPlane(std::uint32_t index, const float* plane);
    // The plane last set (all zero for an index outside 0 to 5).
    const float* GetClipPlane(std::uint32_t index) const {
        static constexpr float kNone[4] = {};
        return index < 6 ? cache.clipPlanes[index] : kNone;
    }
    // Stored in the main surface; sent at once unless a viewport is waiting to be applied.
    void SetScissorRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);
    // The main surface's viewport and scissor rectangle, and the depth range; applied at once unless a
    // target change is pending.
    void SetViewport(std::int32_t width, std::int32_t height, std::int32_t x, std::int32_t y, float minDepth,
                     float maxDepth);
    // The main surface's viewport (all zero without one) and the depth range.
    S_VIEWPORT GetViewport() const;
    // Binds the record's texture with its sampler states; null unbinds. Sampler 0 to 15.
    void SetTexture(std::int32_t sampler, const S_TEXTURE_RECORD* record);
    // The texture record last bound at a sampler (null for none, or for a sampler outside 0 to 15).
    const S_TEXTURE_RECORD* GetTexture(std::int32_t sampler) const {
        return sampler >= 0 && sampler < kSamplerCount ? cache.samplers[sampler].textureRecord : nullptr;
    }
    // The sampler part Direct3D has at a sampler (null for a sampler outside 0 to 15).
    const S_SAMPLER_RECORD* GetSamplerRecord(std::int32_t sampler) const {
        return sampler >= 0 && sampler < kSamplerCount ? &cache.samplers[sampler].record : nullptr;
    }
    // The gamma mask: bit s makes sampler s read its texture with sRGB conversion whatever the bound
    // record's own flag says (unless sRGB sampling is disabled). Sent at once when it changes the sampler.
    void SetSamplerGamma(std::int32_t sampler, bool gamma);
    std::uint32_t GetGammaMask() const { return cache.gammaMask; }
    // False inside a frame. Drops every shader, stream, declaration and texture binding.
    bool UnbindShaderState();

    // ---- render targets: pushes record the wish, ApplyRenderTargets brings Direct3D in line ----
    // Null colour surfaces (or depth surface) mean the current set's. False when the stack is full.
    bool PushRenderTargets(CDX9Surface* const* colorSurfaces, std::int32_t count, bool resetViewport);
    bool PushRenderTarget(CDX9Surface* depthSurface, bool resetViewport);
    bool PushRenderTargetsWithDepth(CDX9Surface* const* colorSurfaces, CDX9Surface* depthSurface,
                                    std::int32_t count, bool resetViewport);
    // These three refuse outside a frame and in 2D mode.
    bool PushRenderTargetsAndClear(CDX9Surface* const* colorSurfaces, CDX9Surface* depthSurface,
                                   std::int32_t count, bool resetViewport, std::uint32_t clearFlags,
                                   std::uint32_t clearColor, float clearDepth);
    bool PushColorTargetsAndClear(CDX9Surface* const* colorSurfaces, std::int32_t count, bool resetViewport,
                                  std::uint32_t clearFlags, std::uint32_t clearColor);
    bool PushDepthTargetAndClear(CDX9Surface* depthSurface, bool resetViewport, std::uint32_t clearFlags,
                                 float clearDepth);
    // The new main surface, null when the stack became empty.
    CDX9Surface* PopRenderTargets();
    void ApplyRenderTargets();
    const S_RENDER_TARGET_SET* GetCurrentTargetSet() const { return currentSet; }
    const S_RENDER_TARGET_SET* GetDefaultTargetSet() const { return defaultSet; }
    CDX9Surface* GetMainSurface() const { return mainSurface; }
    std::int32_t GetTargetStackTop() const { return stackTopIndex; }

    // Wraps a Direct3D surface (its reference passes to the wrapper); null, with the surface released,
    // when the format check or the allocation fails. A linked surface joins the list a reset re-creates.
    CDX9Surface* CreateSurfaceObject(std::uint32_t format, std::uint32_t multiSample, std::uint8_t srgb,
                                     d3d9::IDirect3DSurface9* surface, CDX9Surface* next, bool link);
    bool IsFormatSupported(std::uint32_t format, std::uint32_t multiSample, std::uint8_t srgb);
    // A depth (or colour) surface through the surface hook, with one reference; null on failure.
    CDX9Surface* CreateDepthStencilSurface(std::int32_t width, std::int32_t height, std::uint32_t format,
                                           std::uint32_t multiSample, std::uint32_t unused, bool link);
    // A render-target texture with one surface per level and one reference; null when the adapter cannot
    // render to the format or the texture cannot be made. A reset re-creates its Direct3D texture.
    CDX9Texture* CreateRenderTarget(std::int32_t width, std::int32_t height, std::int32_t levels,
                                    std::uint32_t format, std::uint32_t multiSample, std::uint8_t srgb);
    // Outside a frame: unbinds every sampler's texture, the colour targets but the first and the depth
    // surface, so that Direct3D holds none of them; the next apply sets every target again.
    void ReleaseBoundTexturesAndTargets();
    // The multisample index of the first render-target texture, or the device's own (that of its default
    // targets) when there is none.
    std::uint32_t GetTargetMultiSample() const;
    // Every render-target texture and the device's own targets take this multisample index; their
    // Direct3D objects get it when a reset re-creates them.
    void SetTargetMultiSample(std::uint32_t multiSample);

    // ---- immediate drawing and 2D mode ----
    // False without a current target set or when already in 2D mode.
    bool Begin2D();
    void End2D();
    bool IsIn2DMode() const { return in2DMode; }
    // Corners 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right: positions and texture coordinates as
    // x, y pairs, Direct3D colours. False when the buffers cannot be locked; the quad is then dropped.
    bool AddImmediateQuad(const float* positions, const float* texCoords, const std::uint32_t* colors,
                          float z);
    // Draws the pending batch, if any.
    void FlushImmediate();
    // Three corners as AddImmediateQuad's; shares a triangle-list batch with quads.
    bool AddImmediateTriangle(const float* positions, const float* texCoords, const std::uint32_t* colors,
                              float z);
    // Screen-space quads, moved half a pixel up and left so that texel centres fall on pixel centres.
    // Rectangles are left, top, right, bottom; texture coordinates left u, top v, right u, bottom v;
    // engine colours are R, G, B, A bytes (the value 0xAABBGGRR). False when the quad was dropped.
    bool DrawRect(const std::int32_t* rect, const float* texCoords, std::uint32_t color, float z);
    bool DrawRectF(const float* rect, const float* texCoords, std::uint32_t color, float z);
    // Corners as AddImmediateQuad's, one engine colour (4 bytes) per corner.
    bool DrawQuadColors(const float* positions, const float* texCoords, const std::uint8_t* colors, float z);
    bool DrawQuad(const float* positions, const float* texCoords, std::uint32_t color, float z);
    bool IsImmediatePending() const { return batch.lockedVertices != nullptr; }
    // The shared quad index buffer (quads 4q .. 4q + 3 as triangles (0, 1, 2) and (0, 2, 3)), drawn with
    // the users' quad vertex buffers; null for a quad capacity of 0.
    d3d9::IDirect3DIndexBuffer9* GetQuadIndexBuffer() const { return batch.quadIndexBuffer; }
    // 0 to 5: texture stage 0's operations for the batch (5: the 2D pixel shader).
    void Set2DShadingMode(std::uint32_t mode);
    // The shaders 2D mode draws with; each holds one reference, null drops it.
    void Set2DVertexShader(CDX9HLVertexShader* shader);
    void Set2DPixelShader(CDX9HLPixelShader* shader);

    // ---- textures ----
    // Reads a "GT1G" texture file into a context, dropping up to dropLevels mip levels and then as many
    // as keep the larger side at most 1 << largestSize (0xFFFFFFFF: no limit). Null on a bad file, with
    // where it failed in *failure when given. Any thread.
    CDX9TexContext* CreateTextureFromStream(IInputStream* stream, std::uint32_t dropLevels,
                                            std::uint32_t largestSize,
                                            S_TEXTURE_LOAD_FAILURE* failure = nullptr);
    // A single-level 2D texture through the texture hook, whose user argument is hookWord; one reference.
    CDX9Texture* CreateTexture(std::int32_t width, std::int32_t height, std::uint32_t unused,
                               std::uint32_t format, std::uint32_t hookWord);

    // ---- geometry: declarations are shared by the hash of their element list ----
    // A declaration with one more reference, or null for a type code without a Direct3D type. Any thread.
    CDX9VertexDeclaration* CreateVertexDeclaration(const S_DX9_VERTEX_ELEMENT* elements, std::int32_t count);
    // Usage word: bits 0-6 kind (1 dynamic), bits 8-15 blend matrices (0, 2, 3 or 4), bits 16-31 FVF.
    // Streams are created on any thread.
    CDX9VertexStream* CreateVertexStream(const void* data, std::uint32_t size, std::uint32_t usage);
    // Index format 1 is 16-bit, 2 is 32-bit; null for any other, or for more than 4 blend matrices.
    CDX9IndexStream* CreateIndexStream(const void* data, std::uint32_t size, std::uint32_t formatIndex,
                                       std::uint32_t usage, std::uint32_t blendMatrices);
    void SetVertexDeclaration(CDX9VertexDeclaration* declaration);
    void SetStreamSource(std::int32_t index, CDX9VertexStream* stream, std::uint32_t stride,
                         std::uint32_t offset);
    void SetIndices(CDX9IndexStream* stream);
    // Direct3D's stream frequency word (1, or an indexed- or instance-data flag with its count); sent only
    // when it changes, kept for a reset.
    void SetStreamSourceFrequency(std::int32_t index, std::uint32_t frequency);
    // 1 for an index outside 0 to 15.
    std::uint32_t GetStreamSourceFrequency(std::int32_t index) const {
        return index >= 0 && index < 16 ? streamFrequencies[index] : 1u;
    }
    // Primitive types 0 point list, 1 line list, 2 line strip, 3 triangle list, 4 strip, 5 fan. Nothing is
    // drawn without a bound declaration.
    void DrawIndexed(std::uint32_t type, std::uint32_t firstVertex, std::uint32_t vertexCount,
                     std::uint32_t firstIndex, std::uint32_t indexCount);
    void DrawIndexedInstanced(std::uint32_t type, std::uint32_t instanceCount);
    void DrawPrimitives(std::uint32_t type, std::uint32_t firstVertex, std::uint32_t vertexCount);
    // Switches software vertex processing (mixed vertex processing only) as the bindings need it.
    void UpdateSoftwareVertexProcessing();
    CDX9VertexDeclaration* GetVertexDeclaration() const { return boundDeclaration; }
    CDX9IndexStream* GetIndices() const { return boundIndexStream; }
    // Null for an index outside 0 to 15.
    CDX9VertexStream* GetStreamSource(std::int32_t index) const {
        return index >= 0 && index < 16 ? boundStreams[index].stream : nullptr;
    }
    // The stride and byte offset a stream was bound with; 0 for an index outside 0 to 15.
    std::uint32_t GetStreamStride(std::int32_t index) const {
        return index >= 0 && index < 16 ? boundStreams[index].stride : 0u;
    }
    std::uint32_t GetStreamOffset(std::int32_t index) const {
        return index >= 0 && index < 16 ? boundStreams[index].offset : 0u;
    }
    bool IsSoftwareVertexProcessing() const { return softwareVertexProcessing; }
    std::int32_t GetMaxBlendMatrices() const { return maxBlendMatrices; }

    // ---- shaders ----
    // From compiled code of sizeInBytes bytes, which bounds every read of it; one reference, or null.
    // Any thread.
    CDX9HLVertexShader* CreateVertexShader(const void* code, std::uint32_t sizeInBytes);
    CDX9HLPixelShader* CreatePixelShader(const void* code, std::uint32_t sizeInBytes);
    // Cached bindings holding one reference each; null unbinds.
    void SetVertexShader(CDX9HLVertexShader* shader);
    void SetPixelShader(CDX9HLPixelShader* shader);
    CDX9HLVertexShader* GetVertexShader() const { return vertexShader; }
    CDX9HLPixelShader* GetPixelShader() const { return pixelShader; }
    // Sets a constant of the bound pixel shader's table.
    void SetShaderFloatArray(std::uint32_t handle, std::uint32_t count, const float* values);

private:
    struct SSamplerCache {
        S_SAMPLER_RECORD record;
        d3d9::IDirect3DBaseTexture9* texture;
        const S_TEXTURE_RECORD* textureRecord;
    };

    // Requested values of the two-level states live here; the applied shadows record what Direct3D has.
    struct SStateCache {
        std::uint32_t cullMode;
        std::uint32_t fillMode;
        std::uint32_t shadeMode;
        std::uint32_t blendWord;
        std::uint32_t stencilFunc;
        std::uint32_t stencilRef;
        std::uint32_t stencilMask;
        std::uint32_t stencilFail;
        std::uint32_t stencilDepthFail;
        std::uint32_t stencilPass;
        std::uint32_t stencilWriteMask;
        std::uint32_t alphaFunc;
        std::uint32_t alphaRef;
        std::uint32_t depthFunc;
        float minDepth;
        float maxDepth;
        std::uint32_t multiSampleAntialias;
        std::uint8_t stencilEnable;
        std::uint8_t alphaTestEnable;
        std::uint8_t depthTest;  // 19: switched off by 2D mode, restored when it ends
        std::uint8_t alphaBlendEnable[kMaxRenderTargets];
        std::uint8_t colorWriteRgb[kMaxRenderTargets];
        std::uint8_t colorWriteAlpha[kMaxRenderTargets];
        std::uint8_t depthWrite;  // 19 as for depthTest
        std::uint8_t scissorTestEnable;
        std::uint8_t depthBiasMode;
        float slopeScaleDepthBias;
        float depthBias;
        std::uint32_t clipPlaneWord;  // 4-bit group k enables plane k - 1
        float clipPlanes[6][4];
        std::uint32_t pointSpriteEnable;
        float pointSize;
        SSamplerCache samplers[kSamplerCount];
        std::uint16_t gammaMask;
        std::uint8_t depthTestApplied;
        std::uint8_t depthWriteApplied;
        std::uint8_t colorWriteRgbApplied[kMaxRenderTargets];
        std::uint8_t colorWriteAlphaApplied[kMaxRenderTargets];
        std::uint8_t srgbWriteApplied;
    };

    struct SImmediateBatch {
        d3d9::IDirect3DVertexDeclaration9* transformedDeclaration;
        d3d9::IDirect3DVertexDeclaration9* untransformedDeclaration;
        d3d9::IDirect3DVertexBuffer9* vertexBuffer;
        d3d9::IDirect3DIndexBuffer9* indexBuffer;
        d3d9::IDirect3DIndexBuffer9* quadIndexBuffer;
        std::uint32_t quadIndexCapacity;  // quads the shared quad index buffer was built for
        std::int32_t primitiveCount;
        std::int32_t firstVertex;
        std::int32_t vertexCount;
        std::int32_t firstIndex;
        std::int32_t indexCount;
        std::uint32_t primitiveType;   // Direct3D type; the batch holds one type
        std::uint8_t* lockedVertices;  // non-null exactly while a batch is pending
        std::uint16_t* lockedIndices;
        bool buffersNeedBinding;
        bool transformDirty;
        std::uint32_t shadingMode;
        CDX9HLVertexShader* vertexShader2D;  // one reference each
        CDX9HLPixelShader* pixelShader2D;
        CDX9HLPixelShader* ownPixelShader;  // set on Direct3D by the flush itself, bypassing the cache
    };

    friend class CDX9Surface;
    friend class CDX9Texture;
    friend struct S_DX9_GD_TEX_CTX_LIST;
    friend class CDX9VertexDeclaration;
    friend class CDX9VertexStream;
    friend class CDX9IndexStream;

    struct SBoundStream {
        CDX9VertexStream* stream;
        std::uint32_t stride;
        std::uint32_t offset;
    };
    friend struct SDeviceHooks;

    // What vertex and index streams share (dx9_stream_local.h): a new stream's buffer made through its
    // hook, filled and listed when dynamic, the stream destroyed on failure; and a stream's teardown.
    template <class TStream, class THook, class TDesc>
    TStream* FinishStream(TStream* stream, const THook& hook, const TDesc& desc, const void* data,
                          std::uint32_t size, TStream* CDX9GraphicsDevice::*dynamicList);
    template <class TStream>
    static void DestroyStream(TStream* stream, TStream* CDX9GraphicsDevice::*dynamicList);

    CDX9GraphicsDevice() = default;
    ~CDX9GraphicsDevice() override = default;

    void ReleaseDeviceObjects(bool full);
    void ReleaseDefaultTargets();
    void ReleaseTargetStack();
    void ReadCapabilities();
    bool CreateDefaultTargets();
    bool RecreateDefaultTargets();
    void InitStateCache();
    void RestoreDeviceState();
    bool CreateImmediateObjects();
    void ReleaseImmediateObjects(bool full);
    // A surface going away leaves the surface list and the applied set.
    void ForgetSurface(CDX9Surface* surface);
    // The adapter's answer for a render target or depth surface of this resource type.
    bool CheckTargetFormat(std::uint32_t format, std::uint32_t multiSample, std::uint8_t srgb,
                           std::uint32_t resourceType);
    bool PushColorSet(CDX9Surface* const* colorSurfaces, CDX9Surface* depthSurface, bool withDepth,
                      std::int32_t count, bool resetViewport);
    void ApplyViewport();
    void FlushIfPending() {
        if (batch.lockedVertices != nullptr) FlushImmediate();
    }
    void SetCachedState(std::uint32_t& cached, std::uint32_t state, std::uint32_t value);
    void SendColorWriteMask(std::int32_t target);
    void UnbindSamplers();
    // The sRGB-read state a sampler gets with an sRGB flag: the flag or the sampler's gamma bit.
    std::uint32_t SrgbReadState(std::int32_t sampler, std::uint8_t srgbRead) const {
        if (srgbSamplingDisabled) return 0;
        return (srgbRead != 0 || (cache.gammaMask >> sampler & 1u) != 0) ? 1u : 0u;
    }
    void ApplyShadingMode(std::uint32_t mode);
    // Drops every stream, declaration and shader binding with its reference.
    void ReleaseBindings();
    // Dynamic streams live in the default pool: their buffers go before a reset and come back after it.
    void ReleaseDynamicStreamBuffers();
    bool RecreateDynamicStreamBuffers();
    // Makes the batch a locked triangle list, flushing first once it reaches past vertexLimit; false when
    // the buffers cannot be locked.
    bool ReserveImmediate(std::int32_t vertexLimit);
    // Direct3D objects of the render-target textures go before a reset and come back after it.
    void ReleaseRenderTargetTextures();
    void RecreateRenderTargetTextures();
    // Unbinds the pixel shader the batch set on Direct3D itself, if any.
    void DropOwnPixelShader();
    // DrawRect's quad, written straight into the batch: from the edges (left, top, right, bottom), corners
    // (left, top), (right, top), (left, bottom), (right, bottom) with the matching texture coordinates and
    // one Direct3D colour.
    bool AppendRect(const float* edges, const float* texCoords, std::uint32_t color, float z);

    d3d9::IDirect3D9* direct3D = nullptr;
    d3d9::IDirect3DDevice9* d3dDevice = nullptr;
    bool isEx = false;
    IMemoryAllocator* allocator = nullptr;
    CDX9CriticalSection* deviceLock = nullptr;  // guards the resource lists
    S_DX9_GD_CREATE_PARAM createParam{};
    S_DX9_GD_PRESENT_SETTINGS presentSettings{};
    S_DX9_GD_DISPLAY_PARAM displayParam = kInitialDisplayParam;
    S_DX9_GD_HOOKS hooks{};

    // Stand-alone surfaces that a reset re-creates.
    CDX9Surface* surfaceList = nullptr;

    // The default set (back buffers and the default depth surface) followed by the applied set.
    std::uintptr_t* defaultTargets = nullptr;
    S_RENDER_TARGET_SET* defaultSet = nullptr;
    S_RENDER_TARGET_SET* appliedSet = nullptr;
    std::uintptr_t* targetStack = nullptr;
    std::int32_t stackTopIndex = 0;
    std::int32_t stackCapacity = 0;
    S_RENDER_TARGET_SET* currentSet = nullptr;
    CDX9Surface* mainSurface = nullptr;
    bool viewportDirty = false;
    bool targetsDirty = false;

    bool inScene = false;
    bool deviceLost = false;
    bool in2DMode = false;
    S_DX9_GD_FRAME_STATS frameStats{};
    float refreshRate = 0.0f;

    std::int32_t renderTargetCount = 0;  // simultaneous render targets, at most 4
    bool independentWriteMasks = false;
    bool separateAlphaBlend = false;
    std::int32_t maxBlendMatrices = 0;
    std::uint32_t adapter = 0;

    SStateCache cache{};
    SImmediateBatch batch{};

    EndFrameCallback endFrameCallback = nullptr;
    std::int32_t endFrameEnable = 0;
    IDX9DeviceLostResolver* secondResolver = nullptr;
    CSafeResource* heldResource = nullptr;  // one reference
    bool srgbSamplingDisabled = false;
    bool softwareVertexProcessing = false;

    // Texture and geometry objects; links change under the device lock.
    CDX9Texture* renderTargetTextures = nullptr;
    S_DX9_GD_TEX_CTX_LIST* texContextLists = nullptr;
    CDX9VertexDeclaration* declarationList = nullptr;
    CDX9VertexStream* dynamicVertexStreams = nullptr;  // re-created by a reset
    CDX9IndexStream* dynamicIndexStreams = nullptr;    // re-created by a reset
    // Bindings, each holding one reference; the declaration's count changes under the device lock.
    CDX9VertexDeclaration* boundDeclaration = nullptr;
    CDX9IndexStream* boundIndexStream = nullptr;
    SBoundStream boundStreams[16] = {};
    std::uint32_t streamFrequencies[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    std::uint16_t softwareStreamMask = 0;  // bit i: stream i needs software vertex processing
    CDX9HLVertexShader* vertexShader = nullptr;
    CDX9HLPixelShader* pixelShader = nullptr;
};

}  // namespace zuno
