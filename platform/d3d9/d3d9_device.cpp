// The device itself: creation and presentation parameters, the swap chain, loss and reset, scenes,
// clears and present.
#include "platform/d3d9/d3d9_device_local.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <new>
#include <string>

#include "platform/d3d9/d3d9_format_local.h"
#include "platform/win32/win32_env.h"
#include "platform/win32/win32_headless.h"

namespace d3d9 {

namespace {

constexpr UINT kLargestBackBuffer = 16384;
// Spare storage a device keeps at most: a large texture's levels, or the two frames of dynamic buffer
// versions that a busy 2D frame discards.
constexpr std::uint64_t kSpareContentsLimit = std::uint64_t{32} << 20;
constexpr UINT kExBackBuffersMax = 30;
constexpr DWORD kPresentFlagDeviceClip = 0x4;
constexpr DWORD kPresentFlagVideo = 0x10;

// Used for windowed devices only; full screen takes just the two 32-bit formats of this list.
bool IsWindowedBackBufferFormat(D3DFORMAT format) {
    return format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8 || format == D3DFMT_R5G6B5 ||
           format == D3DFMT_A1R5G5B5;
}

// The clipped intersection of two rectangles; false when it is empty.
bool Intersect(const win32::RECT& a, const win32::RECT& b, win32::RECT* out) {
    *out = {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
    // The result is written even when it is empty, so a caller that goes on after false must set
    // its own. Edges that only touch count as empty: {0, 0, 10, 10} and {10, 0, 20, 10} give left
    // 10 and right 10. The result may be stored over an input, since it is built in full before it
    // is assigned.
    return out->left < out->right && out->top < out->bottom;
}

// The texel `pack` writes in the format, with the bits it writes whatever the texel held before.
template <class TPack>
SClearTexel MakeClearTexel(const SFormatInfo& info, const TPack& pack) {
    // The zeroed value matters: the first pack runs over zeros and the second over ones, so that
    // they differ exactly in the bits the pack leaves alone.
    SClearTexel texel{};
    texel.bytes = info.bytes;
    BYTE overOnes[kLargestTexelBytes];
    std::fill(std::begin(overOnes), std::end(overOnes), BYTE{0xFF});
    pack(info, texel.value);
    pack(info, overOnes);
    for (UINT i = 0; i < texel.bytes; ++i) {
        // Bits that agree after both packs were written by the pack. If it writes only 5 into the
        // low four bits, the bytes are 0x05 and 0xF5, their XOR is 0xF0 and the mask is 0x0F.
        texel.mask[i] = static_cast<BYTE>(~(texel.value[i] ^ overOnes[i]));
    }
    return texel;
}

}  // namespace

CDevice::CDevice(CDirect3D& object, bool ex, DWORD behaviorFlags, win32::HWND focusWindow)
    : object(object),
      ex(ex),
      behaviorFlags(behaviorFlags),
      multithreaded((behaviorFlags & D3DCREATE_MULTITHREADED) != 0),
      focusWindow(focusWindow),
      constants(std::make_unique<SShaderConstants>()) {
    // Keeps the parent object alive as long as the device; the destructor gives this reference
    // back last.
    object.AddRef();
}

// The logs and bindings let go of their objects here in the body, while the device's own members
// still exist, and the swap chain follows them.
CDevice::~CDevice() {
    currentLog.reset();
    lastLog.reset();
    ReleaseBindings();
    ReleaseSwapChain();
    object.Release();
}

// The new device stays in a unique_ptr until nothing more can fail, so an early return or a failed
// allocation destroys it and leaves the caller's device pointer unwritten.
HRESULT CDevice::Create(CDirect3D& object, bool ex, win32::HWND focusWindow, DWORD behaviorFlags,
                        D3DPRESENT_PARAMETERS* presentation, const D3DDISPLAYMODEEX* fullscreenMode,
                        CDevice** device) {
    // Masked to the three processing bits, so the comparisons below demand exactly one of them:
    // software and hardware together match none and fail. A pure device needs the hardware one,
    // and hardware or mixed needs the caps bit.
    const DWORD processing =
        behaviorFlags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                         D3DCREATE_MIXED_VERTEXPROCESSING);
    const D3DCAPS9 caps = CurrentCaps();
    if (presentation == nullptr ||
        (processing != D3DCREATE_SOFTWARE_VERTEXPROCESSING &&
         processing != D3DCREATE_HARDWARE_VERTEXPROCESSING &&
         processing != D3DCREATE_MIXED_VERTEXPROCESSING) ||
        ((behaviorFlags & D3DCREATE_PUREDEVICE) != 0 && processing != D3DCREATE_HARDWARE_VERTEXPROCESSING) ||
        (processing != D3DCREATE_SOFTWARE_VERTEXPROCESSING &&
         (caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) == 0)) {
        return D3DERR_INVALIDCALL;
    }
    std::unique_ptr<CDevice> created;
    try {
        created = std::make_unique<CDevice>(object, ex, behaviorFlags, focusWindow);
        created->caps = caps;
        created->softwareVertexProcessing = processing == D3DCREATE_SOFTWARE_VERTEXPROCESSING;
        D3DPRESENT_PARAMETERS checked{};
        HRESULT result = created->CheckPresentation(*presentation, fullscreenMode, &checked);
        if (win32::SUCCEEDED(result)) {
            *presentation = checked;
            // The caller's parameters have been overwritten by now, so they show the filled-in
            // format and buffer count even if this build fails.
            result = created->BuildSwapChain(checked);
        }
        if (win32::FAILED(result)) {
            return result;
        }
        created->SetDefaultState();
        // Must come before the device is handed out: Present and ClearTargets use currentLog
        // without a null test.
        created->StartFrameLog(0, nullptr);
        const std::string frameLogPath = win32::GetPlatformSetting("VARNHOLT_FRAME_LOG");
        // With no path set frameLogFile stays null, and Present then skips the writing.
        if (!frameLogPath.empty()) {
            created->frameLogFile = std::make_unique<CFrameLogFile>(frameLogPath);
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // Done after the last step that can return an error, so a device that failed half way is not
    // registered.
    created->RegisterLive();
    *device = created.release();
    return D3D_OK;
}

HRESULT CDevice::QueryInterface(win32::REFIID, void** object) {
    return AnswerNoInterface(object);
}

ULONG CDevice::AddRef() {
    // Relaxed order is enough, since the caller already holds a reference that keeps the device
    // alive.
    return refs.fetch_add(1, std::memory_order_relaxed) + 1;
}

ULONG CDevice::Release() {
    // An exchange loop instead of a plain subtraction, so that a count of 0 stays 0 and does not
    // wrap. A failed exchange loads the current count into `before`, and the zero test runs again.
    ULONG before = refs.load(std::memory_order_acquire);
    do {
        if (before == 0) {
            return 0;
        }
    } while (!refs.compare_exchange_weak(before, before - 1, std::memory_order_acq_rel));
    // Only the call that takes the count from 1 to 0 gets here. The return below uses the local
    // `before`, as the members are gone by then.
    if (before == 1) {
        delete this;
    }
    return before - 1;
}

bool CDevice::DescribeLive(SLiveObject* live) const {
    *live = {ex ? "IDirect3DDevice9Ex" : "IDirect3DDevice9", refs.load(std::memory_order_acquire),
             multithreaded ? "multithreaded" : ""};
    return true;
}

// Puts the child at the head of the list. Its previousChild is not set here, so it must arrive
// null: Unlink takes a null previousChild to mean the first child.
void CDevice::Link(CDeviceChild& child) {
    auto guard = Guard();
    child.nextChild = firstChild;
    if (firstChild != nullptr) {
        firstChild->previousChild = &child;
    }
    firstChild = &child;
}

// Rewrites whichever pointer leads to the child, the one in its predecessor or firstChild. The
// child's own links keep their old values.
void CDevice::Unlink(CDeviceChild& child) {
    auto guard = Guard();
    (child.previousChild != nullptr ? child.previousChild->nextChild : firstChild) = child.nextChild;
    if (child.nextChild != nullptr) {
        child.nextChild->previousChild = child.previousChild;
    }
}

// Takes no guard itself; Present calls it while holding one. Textures without a public reference,
// held only from inside, are left out.
std::uint32_t CDevice::LiveTextureCount() const {
    std::uint32_t count = 0;
    for (const CDeviceChild* child = firstChild; child != nullptr; child = child->nextChild) {
        const bool texture = child->kind == EChildKind::Texture || child->kind == EChildKind::CubeTexture ||
                             child->kind == EChildKind::VolumeTexture;
        if (texture && child->PublicCount() != 0) ++count;
    }
    return count;
}

bool CDevice::ChargeVideoMemory(std::uint64_t bytes) {
    auto guard = Guard();
    // A charge may fill the memory exactly. With a limit of 100 and 90 in use, 10 passes, while 11
    // fails and leaves the total at 90.
    if (videoMemoryUsed + bytes > CurrentVideoMemory()) {
        return false;
    }
    videoMemoryUsed += bytes;
    return true;
}

void CDevice::RefundVideoMemory(std::uint64_t bytes) {
    auto guard = Guard();
    // Held to what is in use, so that a refund too large ends at 0 and does not wrap the unsigned
    // total.
    videoMemoryUsed -= std::min(bytes, videoMemoryUsed);
}

// Works on a copy and writes `checked` only when every test has passed. The copy may differ from
// what was given in two fields: the windowed back buffer format and the back buffer count.
HRESULT CDevice::CheckPresentation(const D3DPRESENT_PARAMETERS& given, const D3DDISPLAYMODEEX* fullscreenMode,
                                   D3DPRESENT_PARAMETERS* checked) const {
    D3DPRESENT_PARAMETERS p = given;
    const D3DDISPLAYMODE desktop = CurrentDesktopMode();
    if (p.Windowed != 0) {
        // Only a windowed device takes the desktop's format; full screen, an unknown format is
        // refused below.
        if (p.BackBufferFormat == D3DFMT_UNKNOWN) {
            p.BackBufferFormat = desktop.Format;
        }
        // A window has no display mode or refresh rate of its own to ask for, and the intervals
        // TWO to FOUR are accepted only full screen.
        if (fullscreenMode != nullptr || p.FullScreen_RefreshRateInHz != 0 ||
            !IsWindowedBackBufferFormat(p.BackBufferFormat) ||
            (p.PresentationInterval != D3DPRESENT_INTERVAL_DEFAULT &&
             p.PresentationInterval != D3DPRESENT_INTERVAL_ONE &&
             p.PresentationInterval != D3DPRESENT_INTERVAL_IMMEDIATE)) {
            return D3DERR_INVALIDCALL;
        }
    } else {
        const std::vector<D3DDISPLAYMODE> modes = CurrentDisplayModes();
        // A refresh rate of 0 accepts a listed mode of that size at any rate.
        const bool listed = std::any_of(modes.begin(), modes.end(), [&](const D3DDISPLAYMODE& mode) {
            return mode.Width == p.BackBufferWidth && mode.Height == p.BackBufferHeight &&
                   (p.FullScreen_RefreshRateInHz == 0 || p.FullScreen_RefreshRateInHz == mode.RefreshRate);
        });
        const UINT interval = p.PresentationInterval;
        const bool intervalOk =
            interval == D3DPRESENT_INTERVAL_DEFAULT || interval == D3DPRESENT_INTERVAL_ONE ||
            interval == D3DPRESENT_INTERVAL_TWO || interval == D3DPRESENT_INTERVAL_THREE ||
            interval == D3DPRESENT_INTERVAL_FOUR || interval == D3DPRESENT_INTERVAL_IMMEDIATE;
        // An Ex device must repeat its size and refresh rate in the mode structure, exactly: a
        // rate of 0 in one needs 0 in the other. A plain device passes, as Reset hands in no mode
        // at all.
        const bool modeOk = !ex || (fullscreenMode != nullptr && fullscreenMode->Width == p.BackBufferWidth &&
                                    fullscreenMode->Height == p.BackBufferHeight &&
                                    fullscreenMode->RefreshRate == p.FullScreen_RefreshRateInHz &&
                                    fullscreenMode->Format == D3DFMT_X8R8G8B8);
        if (!listed || !intervalOk || !modeOk || focusWindow == nullptr ||
            (p.BackBufferFormat != D3DFMT_A8R8G8B8 && p.BackBufferFormat != D3DFMT_X8R8G8B8)) {
            return D3DERR_INVALIDCALL;
        }
    }
    // A size of 0 is refused, windowed too; it is not taken from the window. Either window will do
    // here, but the full screen branch has already insisted on the focus window.
    if (p.BackBufferWidth == 0 || p.BackBufferHeight == 0 || p.BackBufferWidth > kLargestBackBuffer ||
        p.BackBufferHeight > kLargestBackBuffer || (p.hDeviceWindow == nullptr && focusWindow == nullptr)) {
        return D3DERR_INVALIDCALL;
    }
    // Raised before the limits are tested, so that a count of 0 with D3DSWAPEFFECT_COPY passes as
    // one buffer.
    if (p.BackBufferCount == 0) {
        p.BackBufferCount = 1;
    }
    const DWORD knownFlags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER | D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL |
                             kPresentFlagDeviceClip | kPresentFlagVideo;
    if (p.BackBufferCount > (ex ? kExBackBuffersMax : D3DPRESENT_BACK_BUFFERS_MAX) ||
        p.SwapEffect < D3DSWAPEFFECT_DISCARD || p.SwapEffect > D3DSWAPEFFECT_COPY ||
        (p.SwapEffect == D3DSWAPEFFECT_COPY && p.BackBufferCount > 1) || (p.Flags & ~knownFlags) != 0) {
        return D3DERR_INVALIDCALL;
    }
    // Qualities count from 0: with one level, only quality 0 passes.
    DWORD qualityLevels = 0;
    if (win32::FAILED(CheckMultiSampleSupport(p.BackBufferFormat, p.MultiSampleType, &qualityLevels)) ||
        p.MultiSampleQuality >= qualityLevels) {
        return D3DERR_INVALIDCALL;
    }
    if (p.MultiSampleType != D3DMULTISAMPLE_NONE &&
        (p.SwapEffect != D3DSWAPEFFECT_DISCARD || (p.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0)) {
        return D3DERR_INVALIDCALL;
    }
    // The depth buffer must support the back buffers' sample type, because BuildSwapChain gives
    // both the same one.
    if (p.EnableAutoDepthStencil != 0 &&
        (win32::FAILED(
             CheckFormatSupport(D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, p.AutoDepthStencilFormat)) ||
         win32::FAILED(CheckMultiSampleSupport(p.AutoDepthStencilFormat, p.MultiSampleType, nullptr)))) {
        return D3DERR_INVALIDCALL;
    }
    *checked = p;
    return D3D_OK;
}

// Expects parameters that passed CheckPresentation and a chain that is empty, since it appends to
// backBuffers. A surface that fails to allocate takes the ones built before it down too, so the
// chain is whole or empty when an error is returned.
HRESULT CDevice::BuildSwapChain(const D3DPRESENT_PARAMETERS& checked) {
    const auto build = [&](D3DFORMAT format, DWORD usage, bool lockable, CSurface** out) {
        auto surface = std::make_unique<CSurface>(*this, format, usage, checked.BackBufferWidth,
                                                  checked.BackBufferHeight);
        surface->multiSample = checked.MultiSampleType;
        surface->multiSampleQuality = checked.MultiSampleQuality;
        surface->lockable = lockable;
        const HRESULT allocated = surface->Allocate(surface->subresources[0].size);
        if (win32::FAILED(allocated)) {
            return allocated;
        }
        surface->Register();
        // The chain's own reference, given back by ReleaseSwapChain. Until the release below, the
        // unique_ptr owns the surface and frees it if a step fails.
        surface->AddRefInternal();
        *out = surface.release();
        return D3D_OK;
    };
    // Stored before the surfaces are built, so a failed build leaves the new parameters in place
    // with no chain behind them.
    presentation = checked;
    const bool lockable = (checked.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0;
    for (UINT i = 0; i < checked.BackBufferCount; ++i) {
        CSurface* surface = nullptr;
        const HRESULT result = build(checked.BackBufferFormat, D3DUSAGE_RENDERTARGET, lockable, &surface);
        if (win32::FAILED(result)) {
            ReleaseSwapChain();
            return result;
        }
        backBuffers.push_back(surface);
    }
    if (checked.EnableAutoDepthStencil != 0) {
        const HRESULT result =
            build(checked.AutoDepthStencilFormat, D3DUSAGE_DEPTHSTENCIL, false, &autoDepthStencil);
        if (win32::FAILED(result)) {
            ReleaseSwapChain();
            return result;
        }
    }
    return D3D_OK;
}

// Also clears up a half-built chain. It leaves the list empty and the depth pointer null, so a
// second call does nothing.
void CDevice::ReleaseSwapChain() {
    for (CSurface* surface : backBuffers) {
        surface->ReleaseInternal();
    }
    backBuffers.clear();
    if (autoDepthStencil != nullptr) {
        autoDepthStencil->ReleaseInternal();
        autoDepthStencil = nullptr;
    }
}

// Only an exact size matches. The bytes come back as they were left, and null means that the
// caller must find storage elsewhere.
std::shared_ptr<SContents> CDevice::TakeSpareContents(std::size_t size) {
    auto guard = Guard();
    // The newest first: its bytes are the likeliest to be still in the cache.
    for (auto spare = spareContents.rbegin(); spare != spareContents.rend(); ++spare) {
        if ((*spare)->bytes.size() == size) {
            std::shared_ptr<SContents> taken = std::move(*spare);
            // A reverse iterator's base lies one past its element, so the next one's base is the
            // element itself: for the newest spare, rbegin().base() is end() and std::next gives
            // the last slot. The pointer is moved out first, as the erase destroys the slot.
            spareContents.erase(std::next(spare).base());
            spareBytes -= size;
            return taken;
        }
    }
    return nullptr;
}

void CDevice::KeepSpareContents(std::shared_ptr<const SContents> contents) {
    auto guard = Guard();
    const std::size_t size = contents->bytes.size();
    // A count of 1 means that this parameter is the last holder. Otherwise someone can still read
    // the contents, and returning just drops this share.
    if (contents.use_count() != 1 || size > kSpareContentsLimit) {
        return;
    }
    // Every SContents is made writable; only the last holder can hand it back.
    spareContents.push_back(std::const_pointer_cast<SContents>(std::move(contents)));
    spareBytes += size;
    std::size_t dropped = 0;
    // Drops the oldest first. Spares of 20 and 10 MiB plus a new one of 8 make 38, over the limit
    // of 32, so the 20 goes and 18 stay. No single spare is above the limit, so the newest always
    // survives and the index stays in range.
    while (spareBytes > kSpareContentsLimit) {
        spareBytes -= spareContents[dropped]->bytes.size();
        ++dropped;
    }
    spareContents.erase(spareContents.begin(), spareContents.begin() + static_cast<std::ptrdiff_t>(dropped));
}

void CDevice::StartFrameLog(std::uint64_t frameIndex, std::unique_ptr<CFrameLog> reuse) {
    if (reuse) {
        // Before the log lets its objects go, so that a resource it held last finds its contents unshared.
        for (std::shared_ptr<const SContents>& contents : reuse->contents) {
            // Moved, not copied: a share left in the log would keep the count above 1, and nothing
            // would be kept.
            KeepSpareContents(std::move(contents));
        }
    }
    currentLog = reuse ? std::move(reuse) : std::make_unique<CFrameLog>();
    // A reused log gets a new serial too, so a contentsLog mark from an earlier frame cannot match
    // in ClearTargets.
    currentLog->Restart(frameIndex, ++logSerial, *constants);
    // The new log has none of the state yet, so everything is marked as changed, even if the
    // application sets nothing between frames.
    renderStatesDirty = true;
    stageStatesDirty = true;
    transformsDirty = true;
    texturesDirty = true;
    bindingsDirty = true;
}

HRESULT CDevice::ResetCommon(D3DPRESENT_PARAMETERS* given, const D3DDISPLAYMODEEX* fullscreenMode) {
    auto guard = Guard();
    // A lost plain device cannot be reset until AllowDeviceReset moves it on to NotReset. This
    // return leaves the scene flag and the loss state as they were.
    if (!ex && loss == ELoss::Lost) {
        return D3DERR_DEVICELOST;
    }
    bool defaultPoolHeld = false;
    for (const CDeviceChild* child = firstChild; child != nullptr; child = child->nextChild) {
        // Only public references count: a default-pool resource held just by bindings or logs does
        // not block the reset.
        defaultPoolHeld = defaultPoolHeld || (child->IsDefaultPoolResource() && child->PublicCount() != 0);
    }
    D3DPRESENT_PARAMETERS checked{};
    HRESULT result = D3DERR_INVALIDCALL;
    try {
        result = given == nullptr ? D3DERR_INVALIDCALL : CheckPresentation(*given, fullscreenMode, &checked);
        // An Ex device may be reset while the application still holds default-pool resources.
        if (win32::SUCCEEDED(result) && defaultPoolHeld && !ex) {
            result = D3DERR_INVALIDCALL;
        }
        if (win32::SUCCEEDED(result)) {
            *given = checked;
            // Read before the log goes, so that the numbering carries on: a reset during frame 7
            // starts a new log for frame 7.
            const std::uint64_t frameIndex = currentLog->FrameIndex();
            lastLog.reset();
            currentLog.reset();
            // The old chain must be gone before the new one is built, because BuildSwapChain
            // appends to the list.
            ReleaseBindings();
            ReleaseSwapChain();
            result = BuildSwapChain(checked);
            // Runs even when the build failed: currentLog is empty at this point, and later calls
            // use it without a null test.
            SetDefaultState();
            StartFrameLog(frameIndex, nullptr);
        }
    } catch (const std::bad_alloc&) {
        result = E_OUTOFMEMORY;
    }
    // Success or failure, a scene left open ends here, and BeginScene is allowed again.
    inScene = false;
    if (!ex) {
        // A refused reset costs a plain device its working state, even if it was not lost before:
        // Present then fails until a reset succeeds.
        loss = win32::SUCCEEDED(result) ? ELoss::None : ELoss::NotReset;
    }
    return result;
}

HRESULT IDirect3DDevice9::Reset(D3DPRESENT_PARAMETERS* presentationParameters) {
    return DeviceOf(*this).ResetCommon(presentationParameters, nullptr);
}

HRESULT IDirect3DDevice9Ex::ResetEx(D3DPRESENT_PARAMETERS* presentationParameters,
                                    D3DDISPLAYMODEEX* fullscreenDisplayMode) {
    return DeviceOf(*this).ResetCommon(presentationParameters, fullscreenDisplayMode);
}

HRESULT IDirect3DDevice9::TestCooperativeLevel() {
    CDevice& device = DeviceOf(*this);
    auto guard = device.Guard();
    // LoseDevice moves a plain device from None to Lost, AllowDeviceReset from Lost to NotReset,
    // and a successful reset back to None. An Ex device answers D3D_OK whatever the field says.
    switch (device.ex ? ELoss::None : device.loss) {
        case ELoss::Lost:
            return D3DERR_DEVICELOST;
        case ELoss::NotReset:
            return D3DERR_DEVICENOTRESET;
        case ELoss::None:
            break;
    }
    return D3D_OK;
}

BOOL IDirect3DDevice9::ShowCursor(BOOL show) {
    CDevice& device = DeviceOf(*this);
    auto guard = device.Guard();
    // The answer is the state before this call, so it is read before the new one is stored.
    const bool before = device.cursorShown;
    device.cursorShown = show != win32::FALSE;
    return before ? win32::TRUE : win32::FALSE;
}

HRESULT IDirect3DDevice9::GetDeviceCaps(D3DCAPS9* caps) {
    if (caps == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *caps = DeviceOf(*this).caps;
    return D3D_OK;
}

// The caller gets a public reference besides the chain's internal one and must release it: while
// it is held, a surface in the default pool makes a plain device refuse Reset.
HRESULT IDirect3DDevice9::GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type,
                                        IDirect3DSurface9** backBuffer) {
    CDevice& device = DeviceOf(*this);
    if (backBuffer == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *backBuffer = nullptr;
    auto guard = device.Guard();
    // There is one swap chain, number 0, and its buffers count from 0. On failure the caller's
    // pointer is already null.
    if (swapChain != 0 || type != D3DBACKBUFFER_TYPE_MONO || index >= device.backBuffers.size()) {
        return D3DERR_INVALIDCALL;
    }
    *backBuffer = device.backBuffers[index];
    (*backBuffer)->AddRef();
    return D3D_OK;
}

HRESULT IDirect3DDevice9::Present(const win32::RECT* sourceRect, const win32::RECT* destRect,
                                  win32::HWND /*destWindowOverride*/, const void* /*dirtyRegion*/) {
    CDevice& device = DeviceOf(*this);
    {
        auto guard = device.Guard();
        if (device.inScene) {
            return D3DERR_INVALIDCALL;
        }
        // Lost and NotReset give the same answer here; TestCooperativeLevel tells them apart.
        if (!device.ex && device.loss != ELoss::None) {
            return D3DERR_DEVICELOST;
        }
        // Partial presents are for D3DSWAPEFFECT_COPY alone; with any other effect both rectangles
        // must be null.
        if ((sourceRect != nullptr || destRect != nullptr) &&
            device.presentation.SwapEffect != D3DSWAPEFFECT_COPY) {
            return D3DERR_INVALIDCALL;
        }
        try {
            // Written before the swap below, while currentLog is still the frame being closed.
            if (device.frameLogFile) {
                device.frameLogFile->Write(*device.currentLog, device.LiveTextureCount(),
                                           device.presentation.BackBufferWidth, device.presentation.BackBufferHeight);
            }
            // The closed frame becomes the last one; the one before it lends its storage to the next.
            const std::uint64_t next = device.currentLog->FrameIndex() + 1;
            // On closing frame 5, its log becomes lastLog, and the log of frame 4, now in
            // currentLog, is passed on to be restarted as frame 6. On the first present lastLog is
            // null, so StartFrameLog makes a new log.
            std::swap(device.lastLog, device.currentLog);
            device.StartFrameLog(next, std::move(device.currentLog));
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    // Called after the inner block has ended, so that the guard is not held while the notification
    // runs.
    win32::NotifyFramePresented();
    return D3D_OK;
}

HRESULT IDirect3DDevice9::BeginScene() {
    CDevice& device = DeviceOf(*this);
    auto guard = device.Guard();
    if (device.inScene) {
        return D3DERR_INVALIDCALL;
    }
    // Present refuses until EndScene or a reset clears this; scenes do not nest.
    device.inScene = true;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::EndScene() {
    CDevice& device = DeviceOf(*this);
    auto guard = device.Guard();
    if (!device.inScene) {
        return D3DERR_INVALIDCALL;
    }
    device.inScene = false;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::Clear(DWORD rectCount, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                                DWORD stencil) {
    CDevice& device = DeviceOf(*this);
    // Tested first so that the argument list is built only when the log is on. The line is written
    // before anything is checked, so refused clears are logged as well.
    if (device.CallLogOn()) [[unlikely]] {
        device.LogCall("Clear", {LogNumber(flags), LogHex(color), LogFloat(z), LogNumber(stencil)});
    }
    auto guard = device.Guard();
    try {
        return device.ClearTargets(rectCount, rects, flags, color, z, stencil);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// Clear holds the guard for this call and turns a failed allocation into an error code.
HRESULT CDevice::ClearTargets(DWORD rectCount, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                              DWORD stencil) {
    // A lost plain device reports success and clears nothing. This comes before the argument
    // checks, so even bad arguments succeed then.
    if (!ex && loss != ELoss::None) {
        return D3D_OK;
    }
    auto* depthStencil = static_cast<CSurface*>(bindings.depthStencil);
    const bool depthOrStencil = (flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) != 0;
    // The order matters: the format lookup at the end uses depthStencil, and the test before it
    // has already refused a null one for any depth or stencil flag.
    if ((flags & ~(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) != 0 ||
        (rectCount != 0 && rects == nullptr) || (depthOrStencil && depthStencil == nullptr) ||
        ((flags & D3DCLEAR_STENCIL) != 0 && !FindFormat(depthStencil->Storage().format)->stencil)) {
        return D3DERR_INVALIDCALL;
    }
    if (flags == 0) {
        return D3D_OK;
    }
    // Clears keep to the viewport, and to the scissor rectangle while the scissor test is on.
    const win32::RECT area = ViewportArea();
    // Only for the record below; ViewportArea has already applied the scissor rectangle.
    const bool scissorTest = renderStates.values[D3DRS_SCISSORTESTENABLE] != 0;
    // A member kept between calls, so that its storage is used again from clear to clear.
    std::vector<win32::RECT>& regions = clearRegions;
    regions.clear();
    if (rectCount == 0) {
        regions.push_back(area);
    }
    for (DWORD i = 0; i < rectCount; ++i) {
        win32::RECT clipped;
        // A rectangle outside the area is dropped. If all of them are, no texel changes, but the
        // call is still recorded.
        if (Intersect(area, {rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2}, &clipped)) {
            regions.push_back(clipped);
        }
    }
    const auto clear = [this, &regions](CSurface& surface, const auto& pack) {
        CResource& storage = surface.Storage();
        // A draw of this frame that sampled the resource logged it without this clear: the next draw logs
        // it again.
        if (storage.contentsLog == currentLog->serial) {
            MarkContentsChanged();
        }
        const SSubresource& level = surface.Level();
        const SClearTexel texel = MakeClearTexel(*FindFormat(storage.format), pack);
        // The level's place in the resource comes from its distance to the first subresource, so
        // Level() must refer to an element of that same vector.
        const UINT index = static_cast<UINT>(&level - storage.subresources.data());
        for (const win32::RECT& region : regions) {
            win32::RECT clipped;
            // Clipped a second time because a surface may be smaller than the viewport: a region
            // of 640 by 480 on a 256 by 256 level clears only {0, 0, 256, 256}.
            if (Intersect(region, {0, 0, static_cast<LONG>(level.width), static_cast<LONG>(level.height)},
                          &clipped)) {
                storage.Clear(index, clipped, texel);
            }
        }
    };
    if ((flags & D3DCLEAR_TARGET) != 0) {
        // Every bound target gets the colour, each packed for its own format.
        for (IDirect3DSurface9* target : bindings.renderTargets) {
            if (target != nullptr) {
                clear(static_cast<CSurface&>(*target),
                      [color](const SFormatInfo& info, BYTE* texel) { PackColor(info, color, texel); });
            }
        }
    }
    if (depthOrStencil) {
        const bool depth = (flags & D3DCLEAR_ZBUFFER) != 0;
        const bool stencilToo = (flags & D3DCLEAR_STENCIL) != 0;
        // Depth and stencil can share a texel, so one pass handles both. The mask from
        // MakeClearTexel keeps the bits that this pack leaves alone.
        clear(*depthStencil, [&](const SFormatInfo& info, BYTE* texel) {
            PackDepthStencil(info, depth, z, stencilToo, stencil, texel);
        });
    }
    // Keeps the caller's rectangles unclipped. The number of draws so far places the clear among
    // them: 3 means that it came after the third draw and before the fourth.
    SClearRecord record{
        flags,
        color,
        z,
        stencil,
        rects != nullptr ? std::vector<D3DRECT>(rects, rects + rectCount) : std::vector<D3DRECT>{},
        RecordBindings(),
        static_cast<UINT>(currentLog->draws.size()),
        scissorTest ? win32::TRUE : win32::FALSE};
    currentLog->clears.push_back(std::move(record));
    return D3D_OK;
}

win32::RECT CDevice::ViewportArea() const {
    const D3DVIEWPORT9& viewport = bindings.viewport;
    // The unsigned origin is read as signed: an X of 0xFFFFFFF6 is -10, and with a width of 100
    // the area runs from -10 to 90.
    const std::int64_t x = static_cast<std::int32_t>(viewport.X);
    const std::int64_t y = static_cast<std::int32_t>(viewport.Y);
    // A signed origin plus an unsigned extent: summed wide, held to what a rectangle can say.
    const auto edge = [](std::int64_t value) {
        return static_cast<LONG>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
    };
    win32::RECT area = {edge(x), edge(y), edge(x + viewport.Width), edge(y + viewport.Height)};
    // Intersect has already stored its inverted or empty result in `area` when it answers false,
    // so the plain empty rectangle is put in its place.
    if (renderStates.values[D3DRS_SCISSORTESTENABLE] != 0 && !Intersect(area, bindings.scissorRect, &area)) {
        area = {0, 0, 0, 0};
    }
    return area;
}

win32::RECT CDevice::DrawArea() const {
    const auto* target = static_cast<const CSurface*>(bindings.renderTargets[0]);
    win32::RECT area = ViewportArea();
    // Only target 0 limits the area. Without one, the null test comes first and the answer is the
    // empty rectangle.
    if (target == nullptr ||
        !Intersect(area, {0, 0, static_cast<LONG>(target->Width()), static_cast<LONG>(target->Height())},
                   &area)) {
        area = {0, 0, 0, 0};
    }
    return area;
}

// Answers false for null and for Ex devices, whose loss state the other methods ignore. Nothing is
// released here; only the state changes.
bool LoseDevice(IDirect3DDevice9* device) {
    if (device == nullptr || DeviceOf(*device).ex) {
        return false;
    }
    CDevice& impl = DeviceOf(*device);
    auto guard = impl.Guard();
    impl.loss = ELoss::Lost;
    return true;
}

void AllowDeviceReset(IDirect3DDevice9* device) {
    if (device == nullptr) {
        return;
    }
    CDevice& impl = DeviceOf(*device);
    auto guard = impl.Guard();
    // Acts only on a lost device, so that a working one is not pushed into NotReset.
    if (impl.loss == ELoss::Lost) {
        impl.loss = ELoss::NotReset;
    }
}

// The device must not be null. The reference follows the log object, not the frame: after one
// Present the same object is the last log, and after the second it is restarted for a new frame. A
// successful reset destroys it.
const CFrameLog& GetCurrentFrameLog(IDirect3DDevice9* device) {
    return *DeviceOf(*device).currentLog;
}

const CFrameLog& GetLastFrameLog(IDirect3DDevice9* device) {
    static const CFrameLog kEmpty;
    const CDevice& impl = DeviceOf(*device);
    // There is no last log before the first Present or after a successful reset. The empty one is
    // shared by all devices.
    return impl.lastLog ? *impl.lastLog : kEmpty;
}

}  // namespace d3d9
