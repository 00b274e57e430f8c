/*
 * Runs the life of the shared Direct3D 9 device, from creation through resets to frames and
 * presentation. CreateGraphicsDevice makes the engine object and its Direct3D interface;
 * ResetDevice then creates the actual device if there is none yet and resets it otherwise. A frame
 * is BeginFrame, drawing, EndFrame and then Present, which notices a lost device and calls
 * ResetDevice with the stored display settings once Direct3D allows it. Until that succeeds,
 * deviceLost makes BeginFrame refuse.
 */
#include "engine/core/dx9_graphics_device.h"

#include <algorithm>
#include <new>

#include "engine/core/dx9_critical_section.h"
#include "engine/core/dx9_format.h"
#include "engine/core/dx9_graphics_device_local.h"
#include "engine/core/dx9_surface.h"
#include "engine/core/dx9_system.h"
#include "platform/d3d9/d3d9.h"

namespace zuno {

namespace {

// Read and written under the engine system's global lock.
CDX9GraphicsDevice* g_device = nullptr;

// The braces fill the settings by position, so this order must match the member order of the
// struct.
S_DX9_GD_PRESENT_SETTINGS PresentSettingsOf(const S_DX9_GD_CREATE_PARAM& param) {
    return {param.refreshRate,  param.deviceWindow,       param.windowed,    param.swapEffect,
            param.quadCapacity, param.deviceLostResolver, param.presentFlags};
}

// Interval n waits for every n-th vertical blank; false outside what Direct3D offers.
bool PresentIntervalOf(std::int32_t interval, d3d9::UINT* value) {
    if (interval == 0) {
        *value = d3d9::D3DPRESENT_INTERVAL_IMMEDIATE;
        return true;
    }
    // Direct3D's interval constants for one to four blanks are the single bits 1, 2, 4 and 8, so
    // interval 3 gives 1 << 2 = 4.
    if (interval < 1 || interval > 4) return false;
    *value = 1u << (interval - 1);
    return true;
}

// Four vertices a quad make 16384 * 4 = 65536 vertices, and the last index is 65535.
constexpr std::uint32_t kMaxQuadCapacity = 16384;  // the last quad's indices must fit 16 bits

}  // namespace

// ---- creation and destruction ----------------------------------------------------------------------------

CDX9GraphicsDevice* CDX9GraphicsDevice::GetDevice() {
    // The lock covers only the read. No reference is added, so the caller must not release the
    // result.
    CGlobalLock guard;
    return g_device;
}

// Answers a device with one reference added for the caller, or null. A shared device given by the
// caller comes first and also becomes the one GetDevice answers; next comes the existing device,
// in which case the other parameters are ignored. Only when there is neither is a new one built.
// The global lock is held throughout, so two threads cannot both build one.
CDX9GraphicsDevice* CDX9GraphicsDevice::CreateGraphicsDevice(const S_DX9_GD_CREATE_PARAM* param) {
    CDX9System* system = CDX9System::GetSystem();
    if (system == nullptr) return nullptr;
    CGlobalLock guard;

    if (param != nullptr && param->shareDevice != nullptr) {
        g_device = param->shareDevice;
        g_device->AddRef();
        return g_device;
    }
    if (g_device != nullptr) {
        g_device->AddRef();
        return g_device;
    }

    IMemoryAllocator* allocator = system->GetAllocator();
    // The allocator is also used later, by resets and by Destroy, so one that is not thread-safe
    // is refused.
    if (allocator == nullptr || !allocator->IsThreadSafe()) return nullptr;
    void* memory = allocator->AllocateZeroed(sizeof(CDX9GraphicsDevice), &kAllocInfo);
    if (memory == nullptr) return nullptr;
    CDX9GraphicsDevice* device = new (memory) CDX9GraphicsDevice();
    if (param != nullptr) device->createParam = *param;
    device->presentSettings = PresentSettingsOf(device->createParam);
    device->allocator = allocator;
    device->deviceLock = system->CreateCriticalSection();

    if (device->createParam.direct3D != nullptr) {
        device->direct3D = device->createParam.direct3D;
        device->direct3D->AddRef();
        void* ex = nullptr;
        // The object counts as Ex only when the query returns the same pointer that was passed in,
        // because ResetDevice later casts direct3D straight to the Ex interface. The query adds a
        // reference, which is given back at once.
        if (device->direct3D->QueryInterface(d3d9::IID_IDirect3D9Ex, &ex) == d3d9::D3D_OK && ex != nullptr) {
            device->isEx = ex == static_cast<void*>(device->direct3D);
            static_cast<win32::IUnknown*>(ex)->Release();
        }
    } else {
        device->direct3D = d3d9::Direct3DCreate9(d3d9::D3D_SDK_VERSION);
    }

    // Undone by hand instead of through Destroy, which releases the lock and the interface without
    // null checks and gives back a system reference that has not been taken yet.
    if (device->direct3D == nullptr || device->deviceLock == nullptr) {
        if (device->deviceLock != nullptr) device->deviceLock->Release();
        if (device->direct3D != nullptr) device->direct3D->Release();
        device->~CDX9GraphicsDevice();
        allocator->Free(memory);
        g_device = nullptr;
        return nullptr;
    }

    device->AddRef();
    // Keeps the engine system alive as long as the device; Destroy gives this reference back.
    system->AddRef();
    SDeviceHooks::Install(device, device->isEx);
    g_device = device;
    return device;
}

// Objects made from the device go first, then the device, then the Direct3D interface. The global
// pointer is cleared only if it still names this object, since a shared device may have replaced
// it.
void CDX9GraphicsDevice::Destroy() {
    CDX9System* system = CDX9System::GetSystem();
    {
        CGlobalLock guard;
        if (heldResource != nullptr) heldResource->Release();
        heldResource = nullptr;
        ReleaseDeviceObjects(true);
        deviceLock->Release();
        if (d3dDevice != nullptr) d3dDevice->Release();
        direct3D->Release();
        if (g_device == this) g_device = nullptr;
        // Copied out because the member cannot be read once the destructor has run, yet the memory
        // must still be freed.
        IMemoryAllocator* owner = allocator;
        this->~CDX9GraphicsDevice();
        owner->Free(this);
    }
    // Released after the guard's scope has closed, because the global lock belongs to the system
    // and this may be its last reference.
    system->Release();
}

void CDX9GraphicsDevice::SetPresentationSettings(const S_DX9_GD_CREATE_PARAM& param) {
    // Only stored here; the values take effect at the next ResetDevice.
    presentSettings = PresentSettingsOf(param);
}

void CDX9GraphicsDevice::SetHeldResource(CSafeResource* resource) {
    // The new reference is taken before the old one is dropped, so setting the resource already
    // held cannot destroy it.
    if (resource != nullptr) resource->AddRef();
    if (heldResource != nullptr) heldResource->Release();
    heldResource = resource;
}

void CDX9GraphicsDevice::SetEndFrameCallback(EndFrameCallback callback, std::int32_t enable) {
    endFrameCallback = callback;
    endFrameEnable = enable;
}

// ---- reset -----------------------------------------------------------------------------------------------

void CDX9GraphicsDevice::ReleaseDeviceObjects(bool full) {
    // A partial release keeps the bindings and the default targets, which ResetDevice then refills
    // in place. The immediate objects and the target stack are handled in both cases.
    if (full) {
        ReleaseBindings();
        ReleaseDefaultTargets();
    }
    ReleaseImmediateObjects(full);
    ReleaseTargetStack();
}

void CDX9GraphicsDevice::ReadCapabilities() {
    d3d9::UINT ordinal = adapter;
    // Before a device exists the adapter member is not chosen yet, so the ordinal comes from the
    // creation parameters. There -1 means the last adapter: with three adapters it is ordinal 2.
    if (d3dDevice == nullptr) {
        ordinal = createParam.adapter == -1 ? direct3D->GetAdapterCount() - 1
                                            : static_cast<d3d9::UINT>(createParam.adapter);
    }
    d3d9::D3DCAPS9 caps{};
    direct3D->GetDeviceCaps(ordinal, static_cast<d3d9::D3DDEVTYPE>(createParam.deviceType), &caps);
    // Kept between 1 and the size of the engine's target arrays, whatever the driver reports.
    renderTargetCount = std::clamp(static_cast<std::int32_t>(caps.NumSimultaneousRTs), 1, kMaxRenderTargets);
    independentWriteMasks = (caps.PrimitiveMiscCaps & d3d9::D3DPMISCCAPS_INDEPENDENTWRITEMASKS) != 0;
    separateAlphaBlend = (caps.PrimitiveMiscCaps & d3d9::D3DPMISCCAPS_SEPARATEALPHABLEND) != 0;
    // With hardware vertex processing the count is fixed at 4 and the reported capability is not
    // consulted.
    maxBlendMatrices = (createParam.behaviorFlags & d3d9::D3DCREATE_HARDWARE_VERTEXPROCESSING) != 0
                           ? 4
                           : static_cast<std::int32_t>(caps.MaxVertexBlendMatrices);
}

// Brings the device to the given display settings in a fixed order: check the values, release what
// would block a reset, create or reset the device, then rebuild the objects and restore the state.
// A failure after the release leaves the device only partly rebuilt, so the caller must not draw
// until a later call succeeds.
bool CDX9GraphicsDevice::ResetDevice(const S_DX9_GD_DISPLAY_PARAM* display, bool full) {
    if (display == nullptr) return false;
    // Works on a copy, since Present passes the stored displayParam itself and the corrections
    // below must not reach it before they are accepted.
    S_DX9_GD_DISPLAY_PARAM param = *display;
    if (param.backBufferFormat != kFormatX8R8G8B8) param.backBufferFormat = kFormatA8R8G8B8;
    param.depthFormat = kFormatD24S8;
    // Swap effect 3 is Direct3D's copy effect, which allows just one back buffer. For the others a
    // count below 1 becomes 2.
    if (presentSettings.swapEffect == 3) {
        param.backBufferCount = 1;
    } else if (param.backBufferCount < 1) {
        param.backBufferCount = 2;
    }
    // The render size is never below the display size: width 1280 with render width 0 gives 1280.
    param.renderWidth = std::max(param.renderWidth, param.width);
    param.renderHeight = std::max(param.renderHeight, param.height);
    // Values outside the tables are refused before anything is released.
    d3d9::D3DMULTISAMPLE_TYPE multiSampleType{};
    d3d9::UINT interval = 0;
    if (!GetMultiSampleType(static_cast<std::uint32_t>(param.multiSample), &multiSampleType) ||
        !PresentIntervalOf(param.presentInterval, &interval) ||
        presentSettings.quadCapacity > kMaxQuadCapacity) {
        return false;
    }

    ReleaseDeviceObjects(full);

    // Default-pool objects go before the reset; the engine objects stay and get new ones afterwards.
    for (CDX9Surface* surface = surfaceList; surface != nullptr; surface = surface->next) {
        if (surface->d3dSurface != nullptr) surface->d3dSurface->Release();
        surface->d3dSurface = nullptr;
    }
    ReleaseRenderTargetTextures();
    // Decided before CreateDefaultTargets can run, so a block newly made in this call is not
    // created a second time further down.
    const bool refreshDefaults = !full && defaultTargets != nullptr;
    if (refreshDefaults) {
        for (std::uintptr_t i = 0; i < defaultSet->count; ++i) {
            CDX9Surface* backBuffer = defaultSet->GetColorSurface(i);
            if (backBuffer->d3dSurface != nullptr) backBuffer->d3dSurface->Release();
            backBuffer->d3dSurface = nullptr;
        }
        CDX9Surface* depth = defaultSet->GetDepthSurface();
        if (depth->d3dSurface != nullptr) depth->d3dSurface->Release();
        depth->d3dSurface = nullptr;
    }

    ReleaseDynamicStreamBuffers();

    ReadCapabilities();

    targetStack = static_cast<std::uintptr_t*>(allocator->AllocateZeroed(
        kTargetStackWords * static_cast<std::int32_t>(sizeof(std::uintptr_t)), &kAllocInfo));
    // BeginFrame also tests for a missing stack, so no frame starts after this failure.
    if (targetStack == nullptr) return false;
    stackTopIndex = 1;
    stackCapacity = kTargetStackWords;
    currentSet = nullptr;
    mainSurface = nullptr;

    // A reset device forgets its targets, so the record of what is applied is emptied to match and
    // drops its surface pointers.
    if (appliedSet != nullptr) {
        appliedSet->hasDepth = 0;
        appliedSet->count = 0;
        appliedSet->SetDepthSurface(nullptr);
        for (std::int32_t i = 0; i < kMaxRenderTargets; ++i) appliedSet->SetColorSurface(i, nullptr);
    }

    d3d9::D3DPRESENT_PARAMETERS presentation{};
    presentation.BackBufferWidth = static_cast<d3d9::UINT>(param.width);
    presentation.BackBufferHeight = static_cast<d3d9::UINT>(param.height);
    presentation.BackBufferFormat = static_cast<d3d9::D3DFORMAT>(GetD3DFormat(param.backBufferFormat));
    presentation.BackBufferCount = static_cast<d3d9::UINT>(param.backBufferCount);
    presentation.MultiSampleType = multiSampleType;
    presentation.MultiSampleQuality = 0;
    presentation.SwapEffect = static_cast<d3d9::D3DSWAPEFFECT>(presentSettings.swapEffect);
    presentation.hDeviceWindow = presentSettings.deviceWindow;
    presentation.Windowed = presentSettings.windowed;
    // The default set has a depth surface of its own, so Direct3D is not asked to manage one.
    presentation.EnableAutoDepthStencil = win32::FALSE;
    presentation.Flags = presentSettings.presentFlags;
    // Direct3D requires a refresh rate of 0 for a windowed device.
    presentation.FullScreen_RefreshRateInHz = presentSettings.windowed != 0 ? 0 : presentSettings.refreshRate;
    presentation.PresentationInterval = interval;

    const auto deviceType = static_cast<d3d9::D3DDEVTYPE>(createParam.deviceType);
    // The adapter is settled once, on creation; later resets keep both it and the device.
    if (d3dDevice == nullptr) {
        adapter = createParam.adapter == -1 ? direct3D->GetAdapterCount() - 1
                                            : static_cast<d3d9::UINT>(createParam.adapter);
        d3d9::HRESULT result;
        if (isEx) {
            d3d9::IDirect3DDevice9Ex* created = nullptr;
            result = static_cast<d3d9::IDirect3D9Ex*>(direct3D)->CreateDeviceEx(
                adapter, deviceType, createParam.focusWindow, createParam.behaviorFlags, &presentation,
                nullptr, &created);
            d3dDevice = created;
        } else {
            result = direct3D->CreateDevice(adapter, deviceType, createParam.focusWindow,
                                            createParam.behaviorFlags, &presentation, &d3dDevice);
        }
        if (result != d3d9::D3D_OK || d3dDevice == nullptr) {
            d3dDevice = nullptr;
            return false;
        }
        // Needed only for a new device. On the other branch the cache already exists, and
        // RestoreDeviceState puts the state back at the end.
        InitStateCache();
    } else {
        const d3d9::HRESULT result =
            isEx ? static_cast<d3d9::IDirect3DDevice9Ex*>(d3dDevice)->ResetEx(&presentation, nullptr)
                 : d3dDevice->Reset(&presentation);
        // The device pointer is kept on failure, so the next call tries the reset again instead of
        // creating a second device.
        if (result != d3d9::D3D_OK) return false;
    }

    d3dDevice->SetRenderState(d3d9::D3DRS_SEPARATEALPHABLENDENABLE, separateAlphaBlend ? 1 : 0);

    if (!CreateImmediateObjects()) return false;
    if (defaultTargets == nullptr) {
        // The block is built from the new settings, so they are stored first.
        displayParam = param;
        if (!CreateDefaultTargets()) return false;
    }

    // Stored on every path, because the assignment above happens only when the default targets are
    // built. Present reuses these settings for its own resets.
    displayParam = param;
    displayParam.reserved6 = 9;
    // Pending batch counts refer to buffers that have just been rebuilt, so they start again from
    // zero.
    batch.primitiveCount = 0;
    batch.firstVertex = 0;
    batch.vertexCount = 0;
    batch.firstIndex = 0;
    batch.indexCount = 0;
    d3d9::D3DDISPLAYMODE mode{};
    if (direct3D->GetAdapterDisplayMode(adapter, &mode) == d3d9::D3D_OK) {
        refreshRate = static_cast<float>(mode.RefreshRate);
    }

    // A failed stand-alone surface stays empty; the reset goes on.
    for (CDX9Surface* surface = surfaceList; surface != nullptr; surface = surface->next) {
        const S_DX9_GD_SURFACE_DESC desc = {d3dDevice, static_cast<std::uint32_t>(surface->width),
                                            static_cast<std::uint32_t>(surface->height), surface->format,
                                            surface->multiSample};
        d3d9::IDirect3DSurface9* created = nullptr;
        // Failures are negative, so an unsupported sample count and a failed Direct3D call both
        // leave the surface empty.
        if (hooks.surface.Call(&created, desc) >= 0) surface->d3dSurface = created;
    }
    RecreateRenderTargetTextures();
    if (refreshDefaults && !RecreateDefaultTargets()) return false;
    if (!RecreateDynamicStreamBuffers()) return false;

    // A reset puts Direct3D's states back to their defaults, so they are applied again once the
    // objects exist. Only then is the device marked usable.
    RestoreDeviceState();
    deviceLost = false;
    return true;
}

// ---- frame -----------------------------------------------------------------------------------------------

bool CDX9GraphicsDevice::BeginFrame(std::uint32_t clearFlags, std::uint32_t clearColor, float clearDepth) {
    // Refuses nested frames, a lost device, and one that ResetDevice has not yet given a Direct3D
    // device and a target stack.
    if (deviceLost || inScene || d3dDevice == nullptr || targetStack == nullptr) return false;
    if (d3dDevice->BeginScene() != d3d9::D3D_OK) return false;
    frameStats.drawCalls = 0;
    frameStats.flushes = 0;
    in2DMode = false;
    inScene = true;
    // The first back buffer and the default depth surface become the frame's base targets;
    // EndFrame pops them again.
    CDX9Surface* backBuffer =
        defaultSet != nullptr && defaultSet->count > 0 ? defaultSet->GetColorSurface(0) : nullptr;
    CDX9Surface* depth = defaultSet != nullptr ? defaultSet->GetDepthSurface() : nullptr;
    return PushRenderTargetsAndClear(backBuffer != nullptr ? &backBuffer : nullptr, depth, 1, true,
                                     clearFlags, clearColor, clearDepth);
}

void CDX9GraphicsDevice::EndFrame() {
    if (!inScene) return;
    // Open 2D drawing is closed first. The callback then runs while the scene is still open and
    // the frame's targets are still pushed, so it can draw.
    if (in2DMode) End2D();
    if (endFrameEnable != 0 && endFrameCallback != nullptr) endFrameCallback(this);
    d3dDevice->EndScene();
    // The finished frame's counts move to the previous fields before the counters are cleared, so
    // they can be read during the next frame.
    frameStats.previousDrawCalls = frameStats.drawCalls;
    frameStats.previousFlushes = frameStats.flushes;
    frameStats.drawCalls = 0;
    frameStats.flushes = 0;
    PopRenderTargets();
    inScene = false;
    frameStats.presentDuration = 0;
    UnbindSamplers();
}

void CDX9GraphicsDevice::Present() {
    CDX9System* system = CDX9System::GetSystem();
    const std::uint64_t start = system->ReadTimer();
    if (d3dDevice == nullptr) return;

    bool lostNow;
    const win32::RECT* source = createParam.presentSourceRect;
    // A source rectangle with equal left and right edges has no width, so nothing is presented.
    // The device is only asked whether it waits for a reset, and that takes the place of the
    // present result.
    if (source != nullptr && source->left == source->right) {
        lostNow = d3dDevice->TestCooperativeLevel() == d3d9::D3DERR_DEVICENOTRESET;
    } else {
        lostNow = d3dDevice->Present(source, createParam.presentDestRect, createParam.presentWindow,
                                     nullptr) == d3d9::D3DERR_DEVICELOST;
    }

    // The stored flag is tested too, so a device lost in an earlier call stays on the recovery
    // path even if this present reports no loss.
    if (!lostNow && !deviceLost) {
        // A flip may hand out other back-buffer surfaces; the default set follows them.
        for (std::uintptr_t i = 0; defaultSet != nullptr && i < defaultSet->count; ++i) {
            d3d9::IDirect3DSurface9* surface = nullptr;
            if (d3dDevice->GetBackBuffer(0, static_cast<d3d9::UINT>(i), d3d9::D3DBACKBUFFER_TYPE_MONO,
                                         &surface) != d3d9::D3D_OK) {
                continue;
            }
            CDX9Surface* backBuffer = defaultSet->GetColorSurface(i);
            if (backBuffer->d3dSurface != nullptr) backBuffer->d3dSurface->Release();
            // GetBackBuffer adds a reference, which the engine surface takes over, so the old one
            // is released just above and no further AddRef is needed.
            backBuffer->d3dSurface = surface;
        }
    } else if (d3dDevice->TestCooperativeLevel() == d3d9::D3DERR_DEVICENOTRESET) {
        IDX9DeviceLostResolver* first = presentSettings.deviceLostResolver;
        IDX9DeviceLostResolver* second = secondResolver;
        if (first == nullptr && second == nullptr) {
            deviceLost = !ResetDevice(&displayParam, false);
        } else {
            // Listeners hear of the loss before the reset, in time to let go of default-pool
            // resources, which would make Direct3D refuse it. They hear of the return only after
            // the reset has succeeded.
            if (lostNow) {
                if (first != nullptr) first->OnDeviceLost(this);
                if (second != nullptr) second->OnDeviceLost(this);
            }
            deviceLost = !ResetDevice(&displayParam, false);
            if (!deviceLost) {
                if (first != nullptr) first->OnDeviceReset(this);
                if (second != nullptr) second->OnDeviceReset(this);
            }
        }
    } else if (lostNow) {
        // Still lost and not yet resettable: no frame begins until a reset succeeds.
        deviceLost = true;
    }

    // Covers the whole call, including a reset and the listeners' work when they occur.
    frameStats.presentDuration = static_cast<std::int64_t>(system->ReadTimer() - start);
}

}  // namespace zuno
