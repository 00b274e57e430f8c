/*
 * Creates the surfaces and render-target textures of the device and decides which of them Direct3D
 * draws to. A push writes a target set onto a word stack, takes a reference to each surface and
 * only marks the targets dirty; ApplyRenderTargets later compares the current set with the applied
 * one and sends the differences. A pop gives the references back and makes the set below current.
 * Around a reset the Direct3D objects are released and made again inside the same engine objects,
 * so pointers to those stay good. The device lock guards the lists of surfaces and textures, not
 * the stack.
 */
#include "engine/core/dx9_surface.h"

#include <cstddef>
#include <new>

#include "engine/core/dx9_critical_section.h"
#include "engine/core/dx9_format.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_graphics_device_local.h"
#include "engine/core/dx9_system.h"
#include "engine/core/dx9_texture.h"
#include "platform/d3d9/d3d9.h"

namespace zuno {

// ---- surfaces --------------------------------------------------------------------------------------------

void CDX9Surface::Initialize(d3d9::IDirect3DSurface9* surface, std::uint32_t surfaceFormat,
                             std::uint32_t surfaceMultiSample, std::uint8_t surfaceSrgb) {
    // Stores the pointer without adding a reference: the surface object takes over the caller's
    // and gives it back in Destroy.
    d3dSurface = surface;
    format = surfaceFormat;
    multiSample = surfaceMultiSample;
    srgb = surfaceSrgb;
    d3d9::D3DSURFACE_DESC desc{};
    // The size comes from Direct3D, not from the request. With no surface or a failed query, width
    // and height keep the values they had, and the viewport below follows those.
    if (surface != nullptr && surface->GetDesc(&desc) == d3d9::D3D_OK) {
        width = static_cast<std::int32_t>(desc.Width);
        height = static_cast<std::int32_t>(desc.Height);
    }
    ResetViewport();
}

// Sets viewport and scissor to the whole surface and marks the scissor dirty, so that the next
// ApplyViewport on this surface sends it.
void CDX9Surface::ResetViewport() {
    viewport[0] = 0;
    viewport[1] = 0;
    viewport[2] = width;
    viewport[3] = height;
    for (int i = 0; i < 4; ++i) scissorRect[i] = viewport[i];
    scissorDirty = 1;
}

// The count is copied to a local because Destroy may free this object; the return value must not
// be read from the member.
std::int32_t CDX9Surface::Release() {
    const std::int32_t count = --refCount;
    if (count == 0) Destroy();
    return count;
}

void CDX9Surface::Destroy() {
    // A level surface lives inside its texture's allocation and cannot be freed alone. Its count
    // goes back to 1, so that later AddRef and Release pairs work again.
    if (ownedByTexture != 0) {
        refCount = 1;
        return;
    }
    // Must come first: it reads this object's list fields and clears pointers to it, which would
    // be too late once the memory is freed.
    if (CDX9GraphicsDevice* device = CDX9GraphicsDevice::GetDevice()) device->ForgetSurface(this);
    if (d3dSurface != nullptr) d3dSurface->Release();
    this->~CDX9Surface();
    // Surfaces come from the device's allocator, which is the engine system's.
    if (CDX9System* system = CDX9System::GetSystem()) system->GetAllocator()->Free(this);
}

// Removes a dying surface from the device's list, if it was linked, and from the record of what is
// bound.
void CDX9GraphicsDevice::ForgetSurface(CDX9Surface* surface) {
    if (surface->inList != 0) {
        deviceLock->Enter();
        for (CDX9Surface** link = &surfaceList; *link != nullptr; link = &(*link)->next) {
            if (*link == surface) {
                *link = surface->next;
                break;
            }
        }
        surface->inList = 0;
        deviceLock->Leave();
    }
    // A later surface at the same address must not pass for the one Direct3D still has bound.
    if (appliedSet != nullptr) {
        if (appliedSet->GetDepthSurface() == surface) appliedSet->SetDepthSurface(nullptr);
        for (std::int32_t i = 0; i < kMaxRenderTargets; ++i) {
            if (appliedSet->GetColorSurface(i) == surface) appliedSet->SetColorSurface(i, nullptr);
        }
    }
}

// Answers whether the adapter can render to the format. It checks that the format and sample count
// have Direct3D equivalents, then the multisampling, then the use as a target under the current
// display mode. Any failed query counts as unsupported. The resource type lets surfaces and
// textures be asked about separately.
bool CDX9GraphicsDevice::CheckTargetFormat(std::uint32_t format, std::uint32_t multiSample, std::uint8_t srgb,
                                           std::uint32_t resourceType) {
    const auto d3dFormat = static_cast<d3d9::D3DFORMAT>(GetD3DFormat(format));
    d3d9::D3DMULTISAMPLE_TYPE samples{};
    if (d3dFormat == d3d9::D3DFMT_UNKNOWN || !GetMultiSampleType(multiSample, &samples)) return false;
    const auto deviceType = static_cast<d3d9::D3DDEVTYPE>(createParam.deviceType);
    d3d9::D3DDISPLAYMODE mode{};
    if (direct3D->GetAdapterDisplayMode(adapter, &mode) != d3d9::D3D_OK) return false;
    if (direct3D->CheckDeviceMultiSampleType(adapter, deviceType, d3dFormat, presentSettings.windowed,
                                             samples, nullptr) != d3d9::D3D_OK) {
        return false;
    }
    // Depth formats and colour formats need different usage flags; the sRGB write query is added
    // only when srgb is exactly 1.
    d3d9::DWORD usage = IsDepthFormat(format) ? d3d9::D3DUSAGE_DEPTHSTENCIL : d3d9::D3DUSAGE_RENDERTARGET;
    if (srgb == 1) usage |= d3d9::D3DUSAGE_QUERY_SRGBWRITE;
    return direct3D->CheckDeviceFormat(adapter, deviceType, mode.Format, usage,
                                       static_cast<d3d9::D3DRESOURCETYPE>(resourceType),
                                       d3dFormat) == d3d9::D3D_OK;
}

bool CDX9GraphicsDevice::IsFormatSupported(std::uint32_t format, std::uint32_t multiSample,
                                           std::uint8_t srgb) {
    return CheckTargetFormat(format, multiSample, srgb, d3d9::D3DRTYPE_SURFACE);
}

// Wraps an existing Direct3D surface and takes over its reference in every outcome, so the caller
// must not release it after a null result. The new object starts with one reference, which belongs
// to the caller.
CDX9Surface* CDX9GraphicsDevice::CreateSurfaceObject(std::uint32_t format, std::uint32_t multiSample,
                                                     std::uint8_t srgb, d3d9::IDirect3DSurface9* surface,
                                                     CDX9Surface* next, bool link) {
    // The Direct3D surface is released on every failure: a default-pool surface nobody holds would
    // block every later reset.
    void* memory = IsFormatSupported(format, multiSample, srgb)
                       ? allocator->AllocateZeroed(sizeof(CDX9Surface), &kAllocInfo)
                       : nullptr;
    if (memory == nullptr) {
        if (surface != nullptr) surface->Release();
        return nullptr;
    }
    CDX9Surface* object = new (memory) CDX9Surface();
    deviceLock->Enter();
    object->Initialize(surface, format, multiSample, srgb);
    object->next = next;
    object->inList = link ? 1 : 0;
    object->refCount = 1;
    if (link) surfaceList = object;
    deviceLock->Leave();
    return object;
}

// Makes the Direct3D surface through the hook and wraps it. Depth holds no colour, so sRGB is 0.
// Passing link as false keeps the surface out of the device's list, as CreateDefaultTargets does
// for its own.
CDX9Surface* CDX9GraphicsDevice::CreateDepthStencilSurface(std::int32_t width, std::int32_t height,
                                                           std::uint32_t format, std::uint32_t multiSample,
                                                           std::uint32_t /*unused*/, bool link) {
    const S_DX9_GD_SURFACE_DESC desc = {d3dDevice, static_cast<std::uint32_t>(width),
                                        static_cast<std::uint32_t>(height), format, multiSample};
    d3d9::IDirect3DSurface9* surface = nullptr;
    if (d3dDevice == nullptr || hooks.surface.Call(&surface, desc) < 0 || surface == nullptr) return nullptr;
    return CreateSurfaceObject(format, multiSample, 0, surface, surfaceList, link);
}

// ---- render-target textures ------------------------------------------------------------------------------

namespace {

// The level surfaces follow the texture in its allocation.
constexpr std::size_t SurfacesOffset() {
    // Rounds the texture's size up to the surface alignment: a size of 100 with an alignment of 8
    // gives (100 + 7) / 8 * 8 = 104. Without it the first surface could start at a misaligned
    // address.
    return (sizeof(CDX9Texture) + alignof(CDX9Surface) - 1) / alignof(CDX9Surface) * alignof(CDX9Surface);
}

}  // namespace

// Builds a texture with one surface object per mip level in a single allocation, so the surfaces
// live exactly as long as the texture's memory. The texture joins the device's list, which the
// release and re-creation around a reset walk through.
CDX9Texture* CDX9GraphicsDevice::CreateRenderTarget(std::int32_t width, std::int32_t height,
                                                    std::int32_t levels, std::uint32_t format,
                                                    std::uint32_t multiSample, std::uint8_t srgb) {
    // The format word keeps five bits of level count.
    if (d3dDevice == nullptr || width <= 0 || height <= 0 || levels < 1 || levels > 31) return nullptr;
    const std::size_t size = SurfacesOffset() + static_cast<std::size_t>(levels) * sizeof(CDX9Surface);
    void* memory = allocator->AllocateZeroed(static_cast<std::int32_t>(size), &kAllocInfo);
    if (memory == nullptr) return nullptr;
    const S_DX9_GD_RENDER_TARGET_DESC desc = {d3dDevice,
                                              static_cast<std::uint32_t>(width),
                                              static_cast<std::uint32_t>(height),
                                              static_cast<std::uint32_t>(levels),
                                              format,
                                              multiSample,
                                              srgb};
    d3d9::IDirect3DTexture9* d3dTexture = nullptr;
    if (hooks.renderTargetTexture.Call(&d3dTexture, desc) < 0 || d3dTexture == nullptr) {
        // No object has been constructed yet, so freeing the raw memory is enough.
        allocator->Free(memory);
        return nullptr;
    }

    CDX9Texture* texture = new (memory)
        CDX9Texture(d3dTexture, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), format,
                    static_cast<std::uint32_t>(levels));
    texture->inList = 1;
    if (srgb == 1) texture->record.sampler.srgbRead = 1;
    texture->AddRef();
    deviceLock->Enter();
    texture->next = renderTargetTextures;
    renderTargetTextures = texture;
    deviceLock->Leave();

    texture->surfaces = reinterpret_cast<CDX9Surface*>(static_cast<std::uint8_t*>(memory) + SurfacesOffset());
    for (std::int32_t level = 0; level < levels; ++level) {
        CDX9Surface* surface = new (texture->surfaces + level) CDX9Surface();
        // Makes Destroy leave this object in place when its count reaches zero, since it is only a
        // slice of the texture's memory.
        surface->ownedByTexture = 1;
        d3d9::IDirect3DSurface9* d3dSurface = nullptr;
        // Each level surface comes with its own Direct3D reference, which
        // ReleaseRenderTargetTextures has to give back besides the texture's.
        d3dTexture->GetSurfaceLevel(static_cast<d3d9::UINT>(level), &d3dSurface);
        surface->Initialize(d3dSurface, format, multiSample, srgb);
        surface->refCount = 1;
    }
    return texture;
}

// Takes textures and targets off the device so that their Direct3D objects can be released; it
// does nothing without a device or inside a scene.
void CDX9GraphicsDevice::ReleaseBoundTexturesAndTargets() {
    if (d3dDevice == nullptr || inScene) return;
    UnbindSamplers();
    // Direct3D always keeps a first colour target; the others and the depth surface can go.
    for (std::int32_t i = 1; i < renderTargetCount; ++i) {
        d3dDevice->SetRenderTarget(static_cast<d3d9::UINT>(i), nullptr);
    }
    d3dDevice->SetDepthStencilSurface(nullptr);
    // The applied record is emptied to match. Otherwise ApplyRenderTargets would find the wanted
    // surfaces already listed as bound and skip the calls that bind them again.
    if (appliedSet != nullptr) {
        appliedSet->hasDepth = 0;
        appliedSet->count = 0;
        appliedSet->SetDepthSurface(nullptr);
        for (std::int32_t i = 0; i < kMaxRenderTargets; ++i) appliedSet->SetColorSurface(i, nullptr);
    }
}

// Reports the sample setting of the newest render-target texture, since new ones are put at the
// head of the list, and falls back to the display setting when there are none.
std::uint32_t CDX9GraphicsDevice::GetTargetMultiSample() const {
    deviceLock->Enter();
    const std::uint32_t multiSample = renderTargetTextures != nullptr
                                          ? renderTargetTextures->surfaces[0].multiSample
                                          : static_cast<std::uint32_t>(displayParam.multiSample);
    deviceLock->Leave();
    return multiSample;
}

// Changes only the stored numbers. Existing Direct3D textures keep their samples until they are
// released and RecreateRenderTargetTextures reads the new value from each level-0 surface.
void CDX9GraphicsDevice::SetTargetMultiSample(std::uint32_t multiSample) {
    deviceLock->Enter();
    for (CDX9Texture* texture = renderTargetTextures; texture != nullptr; texture = texture->next) {
        for (std::uint32_t level = 0; level < texture->record.GetLevelCount(); ++level) {
            texture->surfaces[level].multiSample = multiSample;
        }
    }
    displayParam.multiSample = static_cast<std::int32_t>(multiSample);
    deviceLock->Leave();
}

// Frees the Direct3D side of each listed texture while the engine objects stay in the list.
// Direct3D refuses a reset while default-pool resources exist, so this has to run before one. The
// pointers are set to null, which tells RecreateRenderTargetTextures what to rebuild.
void CDX9GraphicsDevice::ReleaseRenderTargetTextures() {
    for (CDX9Texture* texture = renderTargetTextures; texture != nullptr; texture = texture->next) {
        for (std::uint32_t level = 0; level < texture->record.GetLevelCount(); ++level) {
            CDX9Surface& surface = texture->surfaces[level];
            if (surface.d3dSurface != nullptr) surface.d3dSurface->Release();
            surface.d3dSurface = nullptr;
        }
        if (texture->record.texture != nullptr) texture->record.texture->Release();
        texture->record.texture = nullptr;
    }
}

// Makes the Direct3D textures again from the size, level count and format that the engine objects
// kept. The sample count and sRGB flag are passed on only when bit 0 of the option flags selects
// the hook; the direct call has no place for them.
void CDX9GraphicsDevice::RecreateRenderTargetTextures() {
    const bool throughHook = (createParam.optionFlags & 1) != 0;
    for (CDX9Texture* texture = renderTargetTextures; texture != nullptr; texture = texture->next) {
        // A target another thread made after the release already has its own texture: a second one would
        // replace it without releasing it.
        if (texture->record.texture != nullptr) continue;
        const S_TEXTURE_RECORD& record = texture->record;
        const CDX9Surface& first = texture->surfaces[0];
        d3d9::IDirect3DTexture9* d3dTexture = nullptr;
        d3d9::HRESULT result;
        if (throughHook) {
            const S_DX9_GD_RENDER_TARGET_DESC desc = {
                d3dDevice,    record.width,      record.height, record.GetLevelCount(),
                first.format, first.multiSample, first.srgb};
            result = hooks.renderTargetTexture.Call(&d3dTexture, desc);
        } else {
            const d3d9::DWORD usage =
                IsDepthFormat(first.format) ? d3d9::D3DUSAGE_DEPTHSTENCIL : d3d9::D3DUSAGE_RENDERTARGET;
            result = d3dDevice->CreateTexture(record.width, record.height, record.GetLevelCount(), usage,
                                              static_cast<d3d9::D3DFORMAT>(GetD3DFormat(first.format)),
                                              d3d9::D3DPOOL_DEFAULT, &d3dTexture, nullptr);
        }
        // A texture that cannot come back stays empty; the reset goes on.
        if (result < 0 || d3dTexture == nullptr) continue;
        // Only the Direct3D pointers are replaced. Initialize is not called, so sizes, viewports
        // and reference counts stay, and surfaces held elsewhere remain usable.
        texture->record.texture = d3dTexture;
        for (std::uint32_t level = 0; level < record.GetLevelCount(); ++level) {
            d3d9::IDirect3DSurface9* d3dSurface = nullptr;
            d3dTexture->GetSurfaceLevel(level, &d3dSurface);
            texture->surfaces[level].d3dSurface = d3dSurface;
        }
    }
}

// ---- the default targets ---------------------------------------------------------------------------------

bool CDX9GraphicsDevice::CreateDefaultTargets() {
    // One zeroed block holds two sets: the default set, sized for the back buffers, and after it
    // the applied set, with room for the maximum number of targets. Being zeroed, both start with
    // no depth and no colours, so the first ApplyRenderTargets binds whatever is wanted.
    const std::int32_t count = displayParam.backBufferCount;
    const std::int32_t words =
        S_RENDER_TARGET_SET::Words(count) + S_RENDER_TARGET_SET::Words(kMaxRenderTargets);
    defaultTargets = static_cast<std::uintptr_t*>(
        allocator->AllocateZeroed(words * static_cast<std::int32_t>(sizeof(std::uintptr_t)), &kAllocInfo));
    if (defaultTargets == nullptr) return false;
    defaultSet = reinterpret_cast<S_RENDER_TARGET_SET*>(defaultTargets);
    appliedSet = reinterpret_cast<S_RENDER_TARGET_SET*>(defaultTargets + S_RENDER_TARGET_SET::Words(count));

    // A half-built block is dropped whole, so that the next reset builds it again.
    CDX9Surface* depth = CreateDepthStencilSurface(
        displayParam.renderWidth, displayParam.renderHeight, displayParam.depthFormat,
        static_cast<std::uint32_t>(displayParam.multiSample), 0, false);
    if (depth == nullptr) {
        ReleaseDefaultTargets();
        return false;
    }
    defaultSet->hasDepth = 1;
    defaultSet->SetDepthSurface(depth);
    for (std::int32_t i = 0; i < count; ++i) {
        d3d9::IDirect3DSurface9* surface = nullptr;
        if (d3dDevice->GetBackBuffer(0, static_cast<d3d9::UINT>(i), d3d9::D3DBACKBUFFER_TYPE_MONO,
                                     &surface) != d3d9::D3D_OK) {
            ReleaseDefaultTargets();
            return false;
        }
        CDX9Surface* backBuffer = CreateSurfaceObject(
            displayParam.backBufferFormat, static_cast<std::uint32_t>(displayParam.multiSample),
            static_cast<std::uint8_t>(displayParam.backBufferSrgb), surface, nullptr, false);
        if (backBuffer == nullptr) {
            ReleaseDefaultTargets();
            return false;
        }
        defaultSet->SetColorSurface(static_cast<std::uintptr_t>(i), backBuffer);
        // Raised after each back buffer, so that ReleaseDefaultTargets on a failure releases just
        // the ones already stored.
        defaultSet->count = static_cast<std::uintptr_t>(i) + 1;
    }
    return true;
}

// Fills the existing default surface objects with new Direct3D surfaces; the depth surface comes
// back with the size, format and samples its object holds. The pointers are overwritten without a
// release, so the old surfaces must have been released before. The default set must exist.
bool CDX9GraphicsDevice::RecreateDefaultTargets() {
    CDX9Surface* depth = defaultSet->GetDepthSurface();
    const S_DX9_GD_SURFACE_DESC desc = {d3dDevice, static_cast<std::uint32_t>(depth->width),
                                        static_cast<std::uint32_t>(depth->height), depth->format,
                                        depth->multiSample};
    if (hooks.surface.Call(&depth->d3dSurface, desc) < 0) {
        depth->d3dSurface = nullptr;
        return false;
    }
    for (std::uintptr_t i = 0; i < defaultSet->count; ++i) {
        CDX9Surface* backBuffer = defaultSet->GetColorSurface(i);
        if (d3dDevice->GetBackBuffer(0, static_cast<d3d9::UINT>(i), d3d9::D3DBACKBUFFER_TYPE_MONO,
                                     &backBuffer->d3dSurface) != d3d9::D3D_OK) {
            backBuffer->d3dSurface = nullptr;
            return false;
        }
    }
    return true;
}

// Releases the surfaces while the block still exists, because a surface that dies calls
// ForgetSurface, which reads the applied set stored in it. Calling this again is harmless, as the
// first test finds no block.
void CDX9GraphicsDevice::ReleaseDefaultTargets() {
    if (defaultTargets == nullptr) return;
    if (CDX9Surface* depth = defaultSet->GetDepthSurface()) depth->Release();
    for (std::uintptr_t i = 0; i < defaultSet->count; ++i) defaultSet->GetColorSurface(i)->Release();
    allocator->Free(defaultTargets);
    defaultTargets = nullptr;
    defaultSet = nullptr;
    appliedSet = nullptr;
}

// ---- the target-set stack --------------------------------------------------------------------------------

void CDX9GraphicsDevice::ReleaseTargetStack() {
    // Sets still stacked (a reset inside a frame) give their references back before the block goes.
    while (currentSet != nullptr) PopRenderTargets();
    // Callers must set up a new stack before pushing again; until then the push methods return
    // false.
    if (targetStack != nullptr) allocator->Free(targetStack);
    targetStack = nullptr;
    stackTopIndex = 0;
    stackCapacity = 0;
    mainSurface = nullptr;
}

// Writes a colour set on top of the stack and makes it current. A null colour array repeats the
// current set's colours and ignores count; with depth wanted, a null depth surface repeats the
// current depth. Every check comes before the first write, so a false result leaves stack and
// references as they were.
bool CDX9GraphicsDevice::PushColorSet(CDX9Surface* const* colorSurfaces, CDX9Surface* depthSurface,
                                      bool withDepth, std::int32_t count, bool resetViewport) {
    if (targetStack == nullptr) return false;
    CDX9Surface* colors[kMaxRenderTargets] = {};
    if (colorSurfaces == nullptr) {
        count = currentSet != nullptr ? static_cast<std::int32_t>(currentSet->count) : 0;
        for (std::int32_t i = 0; i < count; ++i) colors[i] = currentSet->GetColorSurface(i);
    } else if (count >= 1 && count <= renderTargetCount) {
        for (std::int32_t i = 0; i < count; ++i) {
            if (colorSurfaces[i] == nullptr) return false;
            colors[i] = colorSurfaces[i];
        }
    }
    // A colour set needs at least one target, and no more than the device binds.
    if (count < 1 || count > renderTargetCount) return false;
    if (withDepth && depthSurface == nullptr && currentSet != nullptr)
        depthSurface = currentSet->GetDepthSurface();
    if (!withDepth) depthSurface = nullptr;

    // An entry is the set followed by one word with the entry's length, which lets a pop find its
    // start. If the set takes 4 words, the length is 5: from top 0 it fills words 1 to 4, and word
    // 5, the new top, holds 5. Word 0 must hold 0 to mark the bottom.
    const std::int32_t length = S_RENDER_TARGET_SET::Words(count) + 1;
    if (stackTopIndex + length >= stackCapacity) return false;

    auto* set = reinterpret_cast<S_RENDER_TARGET_SET*>(targetStack + stackTopIndex + 1);
    set->hasDepth = depthSurface != nullptr ? 1 : 0;
    set->count = static_cast<std::uintptr_t>(count);
    set->SetDepthSurface(depthSurface);
    // The stack holds its own reference to each surface, repeated ones included, so a surface
    // outlives its creator's release while it is stacked. PopRenderTargets returns exactly these.
    if (depthSurface != nullptr) depthSurface->AddRef();
    for (std::int32_t i = 0; i < count; ++i) {
        set->SetColorSurface(static_cast<std::uintptr_t>(i), colors[i]);
        colors[i]->AddRef();
    }
    stackTopIndex += length;
    targetStack[stackTopIndex] = static_cast<std::uintptr_t>(length);

    if (resetViewport) {
        colors[0]->ResetViewport();
        viewportDirty = true;
    } else {
        const CDX9Surface* previous =
            currentSet != nullptr && currentSet->count > 0 ? currentSet->GetColorSurface(0) : nullptr;
        // Without a reset the viewport stored on the surface is used, and it needs sending only if
        // the first target changed. A viewport already waiting stays marked.
        viewportDirty = viewportDirty || previous != colors[0];
    }
    currentSet = set;
    mainSurface = colors[0];
    // Nothing is bound yet; ApplyRenderTargets does that when the targets are needed.
    targetsDirty = true;
    return true;
}

bool CDX9GraphicsDevice::PushRenderTargets(CDX9Surface* const* colorSurfaces, std::int32_t count,
                                           bool resetViewport) {
    return PushColorSet(colorSurfaces, nullptr, false, count, resetViewport);
}

bool CDX9GraphicsDevice::PushRenderTargetsWithDepth(CDX9Surface* const* colorSurfaces,
                                                    CDX9Surface* depthSurface, std::int32_t count,
                                                    bool resetViewport) {
    return PushColorSet(colorSurfaces, depthSurface, true, count, resetViewport);
}

// Pushes a set with a depth surface and no colours; null repeats the current depth. The depth
// surface becomes the main surface, so viewport and scissor come from it. With no depth to repeat,
// the set is empty and the main surface is null.
bool CDX9GraphicsDevice::PushRenderTarget(CDX9Surface* depthSurface, bool resetViewport) {
    constexpr std::int32_t kLength = S_RENDER_TARGET_SET::Words(0) + 1;
    if (targetStack == nullptr || stackTopIndex + kLength >= stackCapacity) return false;
    if (depthSurface == nullptr && currentSet != nullptr) depthSurface = currentSet->GetDepthSurface();

    auto* set = reinterpret_cast<S_RENDER_TARGET_SET*>(targetStack + stackTopIndex + 1);
    set->hasDepth = depthSurface != nullptr ? 1 : 0;
    set->count = 0;
    set->SetDepthSurface(depthSurface);
    if (depthSurface != nullptr) {
        depthSurface->AddRef();
        if (resetViewport) depthSurface->ResetViewport();
    }
    stackTopIndex += kLength;
    targetStack[stackTopIndex] = kLength;

    currentSet = set;
    mainSurface = depthSurface;
    viewportDirty = true;
    targetsDirty = true;
    return true;
}

// Works only inside a scene and outside 2D mode. Where no colour target, or no depth surface, is
// given or can be taken over from the current set, it hands on to the variant for the half that
// exists, which drops the clear flags of the other half. A false result means nothing was pushed,
// so the caller must not pop.
bool CDX9GraphicsDevice::PushRenderTargetsAndClear(CDX9Surface* const* colorSurfaces,
                                                   CDX9Surface* depthSurface, std::int32_t count,
                                                   bool resetViewport, std::uint32_t clearFlags,
                                                   std::uint32_t clearColor, float clearDepth) {
    if (!inScene || in2DMode) return false;
    if (colorSurfaces == nullptr && (currentSet == nullptr || currentSet->count == 0)) {
        return PushDepthTargetAndClear(depthSurface, resetViewport, clearFlags, clearDepth);
    }
    if (depthSurface == nullptr && (currentSet == nullptr || currentSet->hasDepth == 0)) {
        return PushColorTargetsAndClear(colorSurfaces, count, resetViewport, clearFlags, clearColor);
    }
    if (!PushRenderTargetsWithDepth(colorSurfaces, depthSurface, count, resetViewport)) return false;
    if (clearFlags != 0) ClearView(clearFlags, clearColor, clearDepth);
    return true;
}

bool CDX9GraphicsDevice::PushColorTargetsAndClear(CDX9Surface* const* colorSurfaces, std::int32_t count,
                                                  bool resetViewport, std::uint32_t clearFlags,
                                                  std::uint32_t clearColor) {
    if (!inScene || in2DMode || !PushRenderTargets(colorSurfaces, count, resetViewport)) return false;
    // Only the colour flag is let through: Direct3D fails a whole clear that asks for depth when
    // no depth surface is bound.
    if ((clearFlags & kClearColor) != 0) ClearView(clearFlags & kClearColor, clearColor, 0.0f);
    return true;
}

bool CDX9GraphicsDevice::PushDepthTargetAndClear(CDX9Surface* depthSurface, bool resetViewport,
                                                 std::uint32_t clearFlags, float clearDepth) {
    if (!inScene || in2DMode || !PushRenderTarget(depthSurface, resetViewport)) return false;
    // The colour flag is masked out because a depth-only set has no colour target of its own.
    if ((clearFlags & (kClearDepth | kClearStencil)) != 0) {
        ClearView(clearFlags & (kClearDepth | kClearStencil), 0, clearDepth);
    }
    return true;
}

// Removes the top set, releases its surfaces and returns the main surface of the set below, or
// null when the stack is empty. The returned pointer carries no new reference.
CDX9Surface* CDX9GraphicsDevice::PopRenderTargets() {
    if (currentSet == nullptr) return nullptr;
    if (currentSet->hasDepth != 0) currentSet->GetDepthSurface()->Release();
    for (std::uintptr_t i = 0; i < currentSet->count; ++i) currentSet->GetColorSurface(i)->Release();
    currentSet->hasDepth = 0;
    currentSet->count = 0;

    // Continuing the example of a length of 5 on an empty stack: top 5 minus 5 gives 0, and word 0
    // holds 0, so no set is left. Otherwise the word at the new top is the length of the set
    // below, which starts at top - length + 1.
    const std::uintptr_t length = targetStack[stackTopIndex];
    if (length != 0) stackTopIndex -= static_cast<std::int32_t>(length);
    const std::uintptr_t below = targetStack[stackTopIndex];
    currentSet = below != 0 ? reinterpret_cast<S_RENDER_TARGET_SET*>(targetStack + stackTopIndex -
                                                                     static_cast<std::int32_t>(below) + 1)
                            : nullptr;
    if (currentSet == nullptr) {
        mainSurface = nullptr;
    } else {
        mainSurface = currentSet->count > 0 ? currentSet->GetColorSurface(0) : currentSet->GetDepthSurface();
    }
    viewportDirty = true;
    targetsDirty = true;
    return mainSurface;
}

// Brings the device in line with the current set: depth and colour write states first, then the
// surfaces, the sRGB write state and the viewport. It compares with the applied copies and sends
// only differences. Without a current or applied set it just clears the dirty flag, and the device
// keeps its targets.
void CDX9GraphicsDevice::ApplyRenderTargets() {
    if (currentSet == nullptr || appliedSet == nullptr) {
        targetsDirty = false;
        return;
    }
    const std::int32_t count = static_cast<std::int32_t>(currentSet->count);

    // Depth and colour writes follow what the set can honour; the requests stay as they were.
    if (currentSet->hasDepth != 0) {
        // What 2D mode switched off stays off until End2D.
        const std::uint8_t depthTest = cache.depthTest != 0 && cache.depthTest != kSwitchedOffBy2D ? 1 : 0;
        if (depthTest != cache.depthTestApplied) {
            d3dDevice->SetRenderState(d3d9::D3DRS_ZENABLE, depthTest);
            cache.depthTestApplied = depthTest;
        }
        const std::uint8_t depthWrite = cache.depthWrite != 0 && cache.depthWrite != kSwitchedOffBy2D ? 1 : 0;
        if (depthWrite != cache.depthWriteApplied) {
            d3dDevice->SetRenderState(d3d9::D3DRS_ZWRITEENABLE, depthWrite);
            cache.depthWriteApplied = depthWrite;
        }
    } else {
        if (cache.depthTestApplied != 0) {
            d3dDevice->SetRenderState(d3d9::D3DRS_ZENABLE, 0);
            cache.depthTestApplied = 0;
        }
        if (cache.depthWriteApplied != 0) {
            d3dDevice->SetRenderState(d3d9::D3DRS_ZWRITEENABLE, 0);
            cache.depthWriteApplied = 0;
        }
    }
    for (std::int32_t i = 0; i < count; ++i) SendColorWriteMask(i);
    // Direct3D keeps its first colour target even under a depth-only set, so colour writes are
    // switched off to leave that target's contents alone. The next colour set gets its requested
    // mask back through SendColorWriteMask.
    if (count == 0 && (cache.colorWriteRgbApplied[0] != 0 || cache.colorWriteAlphaApplied[0] != 0)) {
        cache.colorWriteRgbApplied[0] = 0;
        cache.colorWriteAlphaApplied[0] = 0;
        d3dDevice->SetRenderState(d3d9::D3DRS_COLORWRITEENABLE, 0);
    }

    CDX9Surface* depth = currentSet->hasDepth != 0 ? currentSet->GetDepthSurface() : nullptr;
    if (depth != appliedSet->GetDepthSurface()) {
        d3dDevice->SetDepthStencilSurface(depth != nullptr ? depth->d3dSurface : nullptr);
        appliedSet->SetDepthSurface(depth);
    }

    // A surface is never bound at two slots at once: a wanted surface found at a later slot is unbound
    // there first, with every slot above it.
    std::int32_t appliedCount = static_cast<std::int32_t>(appliedSet->count);
    // With A, B, C bound and B, C wanted, slot 0 finds B at slot 1, so slots 2 and 1 are emptied
    // and B goes to slot 0. Slot 1 is then empty in the record, so C is bound there.
    for (std::int32_t i = 0; i < count; ++i) {
        CDX9Surface* wanted = currentSet->GetColorSurface(i);
        if (appliedSet->GetColorSurface(i) == wanted) continue;
        for (std::int32_t j = i + 1; j < appliedCount; ++j) {
            if (appliedSet->GetColorSurface(j) != wanted) continue;
            for (std::int32_t k = appliedCount - 1; k >= j; --k) {
                d3dDevice->SetRenderTarget(static_cast<d3d9::UINT>(k), nullptr);
                appliedSet->SetColorSurface(k, nullptr);
            }
            appliedCount = j;
            break;
        }
        d3dDevice->SetRenderTarget(static_cast<d3d9::UINT>(i), wanted->d3dSurface);
        appliedSet->SetColorSurface(i, wanted);
    }
    // Empties the slots left over from a larger set. It starts at 1 at the lowest because Direct3D
    // does not accept null for the first target.
    for (std::int32_t k = std::max(count, 1); k < appliedCount; ++k) {
        d3dDevice->SetRenderTarget(static_cast<d3d9::UINT>(k), nullptr);
        appliedSet->SetColorSurface(k, nullptr);
    }
    appliedSet->hasDepth = currentSet->hasDepth;
    appliedSet->count = currentSet->count;

    // Direct3D has one sRGB write state for the device, so the first colour target decides. A
    // depth-only set leaves it unchanged.
    if (count > 0 && currentSet->GetColorSurface(0)->srgb != cache.srgbWriteApplied) {
        cache.srgbWriteApplied = currentSet->GetColorSurface(0)->srgb;
        d3dDevice->SetRenderState(d3d9::D3DRS_SRGBWRITEENABLE, cache.srgbWriteApplied);
    }
    // Has to follow the bindings, because setting the first target makes Direct3D reset its
    // viewport to the full surface.
    if (viewportDirty) ApplyViewport();
    targetsDirty = false;
}

// Sends the main surface's viewport with the cached depth range, and its scissor rectangle if that
// is dirty. The scissor is stored as position and size and is turned into edges here. The dirty
// flag is cleared even without a main surface, since the next push or pop sets it again where
// needed.
void CDX9GraphicsDevice::ApplyViewport() {
    if (mainSurface != nullptr) {
        const std::int32_t* rect = mainSurface->viewport;
        const d3d9::D3DVIEWPORT9 viewport = {static_cast<d3d9::DWORD>(rect[0]),
                                             static_cast<d3d9::DWORD>(rect[1]),
                                             static_cast<d3d9::DWORD>(rect[2]),
                                             static_cast<d3d9::DWORD>(rect[3]),
                                             cache.minDepth,
                                             cache.maxDepth};
        d3dDevice->SetViewport(&viewport);
        if (mainSurface->scissorDirty != 0) {
            const std::int32_t* scissor = mainSurface->scissorRect;
            const win32::RECT rectangle = {scissor[0], scissor[1], scissor[0] + scissor[2],
                                           scissor[1] + scissor[3]};
            d3dDevice->SetScissorRect(&rectangle);
            mainSurface->scissorDirty = 0;
        }
    }
    viewportDirty = false;
    // A 2D vertex shader maps pixels itself; the fixed pipeline's mapping follows the viewport.
    if (batch.vertexShader2D == nullptr) batch.transformDirty = true;
}

}  // namespace zuno
