// The object, its one adapter and the adapter's answers, and the process-wide list of live objects.
#include <algorithm>
#include <map>
#include <mutex>
#include <new>
#include <utility>

#include "platform/d3d9/d3d9_device_local.h"
#include "platform/d3d9/d3d9_format_local.h"
#include "platform/d3d9/d3d9_shader_code.h"
#include "platform/win32/win32_desktop.h"

namespace d3d9 {

namespace {

// Reported for the desktop mode and for each mode of the default list.
constexpr UINT kRefreshRate = 60;
// 2 to the 30th bytes, 1 GiB; the 64-bit type matches the setting it fills.
constexpr std::uint64_t kDefaultVideoMemory = std::uint64_t{1} << 30;

// The common modes; those that fit the desktop are listed, with the desktop's own mode.
constexpr std::pair<UINT, UINT> kCommonModes[] = {
    {640, 480},   {800, 600},   {1024, 576},  {1024, 768},  {1280, 720},  {1280, 768},  {1280, 800},
    {1280, 960},  {1280, 1024}, {1366, 768},  {1440, 900},  {1600, 900},  {1600, 1200}, {1680, 1050},
    {1920, 1080}, {1920, 1200}, {2560, 1440}, {2560, 1600}, {3840, 2160},
};

// The process-wide answers tests can change. The member initialisers are the defaults, so
// assigning a fresh value undoes every override at once.
struct SAdapterSettings {
    D3DCAPS9 caps = GetDefaultCaps();
    std::vector<D3DDISPLAYMODE> modes;  // empty: the default list
    std::map<D3DFORMAT, HRESULT> formatAnswers;
    std::map<std::pair<D3DFORMAT, D3DMULTISAMPLE_TYPE>, HRESULT> multiSampleAnswers;
    EPitchMode pitchMode = EPitchMode::Packed;
    std::uint64_t videoMemory = kDefaultVideoMemory;
};

std::mutex& AdapterMutex() {
    static std::mutex mutex;
    return mutex;
}

// Hands out the settings without locking: the caller must hold AdapterMutex for as long as it uses
// the reference. They are built on first use, which therefore happens under that lock.
SAdapterSettings& Adapter() {
    static SAdapterSettings settings;
    return settings;
}

// A lock of its own for the list of live objects, so objects can come and go without touching the
// adapter's settings.
std::mutex& LiveMutex() {
    static std::mutex mutex;
    return mutex;
}

// Returns a reference to the head pointer itself, so that linking and unlinking can assign it.
// Hold LiveMutex while using it.
CLiveObject*& LiveHead() {
    static CLiveObject* head = nullptr;
    return head;
}

// The downcast holds only while every IDirect3D9 is a CDirect3D, which is what Direct3DCreate9
// makes.
CDirect3D& Impl(IDirect3D9& object) {
    return static_cast<CDirect3D&>(object);
}

// The adapter number is judged before the device type. Known types other than HAL answer "not
// available", while a value that is no device type at all is an invalid call.
HRESULT CheckAdapter(UINT adapter, D3DDEVTYPE type) {
    if (adapter != D3DADAPTER_DEFAULT) {
        return D3DERR_INVALIDCALL;
    }
    if (type == D3DDEVTYPE_HAL) {
        return D3D_OK;
    }
    return type == D3DDEVTYPE_REF || type == D3DDEVTYPE_SW || type == D3DDEVTYPE_NULLREF ? D3DERR_NOTAVAILABLE
                                                                                         : D3DERR_INVALIDCALL;
}

// Both creation calls answer a bad adapter the same way and hand out the device through either interface.
template <class TDevice>
HRESULT CreateCheckedDevice(CDirect3D& object, bool ex, UINT adapter, D3DDEVTYPE type,
                            win32::HWND focusWindow, DWORD behaviorFlags,
                            D3DPRESENT_PARAMETERS* presentationParameters,
                            D3DDISPLAYMODEEX* fullscreenDisplayMode, TDevice** device) {
    // Tested first, because the next step clears the caller's pointer; from there on a refused
    // adapter leaves it null instead of holding an old value.
    if (device == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *device = nullptr;
    const HRESULT checked = CheckAdapter(adapter, type);
    if (win32::FAILED(checked)) {
        return checked;
    }
    // Create fills a CDevice pointer, which is then converted to the interface the caller asked
    // for. Passing the caller's own pointer would not fit its type.
    CDevice* created = nullptr;
    const HRESULT result = CDevice::Create(object, ex, focusWindow, behaviorFlags, presentationParameters,
                                           fullscreenDisplayMode, &created);
    *device = created;
    return result;
}

}  // namespace

// Must not take AdapterMutex: the settings call this while they are being built, when the caller
// already holds that lock, and a std::mutex locked twice by one thread would hang. The structure
// starts zeroed, so a capability not set here reads as absent.
D3DCAPS9 GetDefaultCaps() {
    D3DCAPS9 caps{};
    caps.DeviceType = D3DDEVTYPE_HAL;
    caps.AdapterOrdinal = D3DADAPTER_DEFAULT;
    caps.DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT;
    caps.PrimitiveMiscCaps = D3DPMISCCAPS_INDEPENDENTWRITEMASKS | D3DPMISCCAPS_SEPARATEALPHABLEND;
    // With no flag set there is no power-of-two or square-only restriction.
    caps.TextureCaps = 0;
    caps.TextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR |
                             D3DPTFILTERCAPS_MINFANISOTROPIC | D3DPTFILTERCAPS_MIPFPOINT |
                             D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFPOINT |
                             D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MAGFANISOTROPIC;
    caps.MaxTextureWidth = 8192;
    caps.MaxTextureHeight = 8192;
    caps.MaxVolumeExtent = 2048;
    caps.MaxAnisotropy = 16;
    caps.MaxUserClipPlanes = kClipPlaneCount;
    caps.MaxVertexBlendMatrices = 4;
    caps.MaxPrimitiveCount = 0xFFFFF;
    // Above 0xFFFF, which tells programs that 32-bit indices can be used.
    caps.MaxVertexIndex = 0xFFFFFF;
    caps.MaxStreams = kStreamCount;
    caps.MaxStreamStride = 255;
    caps.VertexShaderVersion = D3DVS_VERSION(3, 0);
    caps.MaxVertexShaderConst = kVertexShaderFloatRegisters;
    caps.PixelShaderVersion = D3DPS_VERSION(3, 0);
    caps.NumSimultaneousRTs = kMaxRenderTargets;
    // In order: flags, dynamic flow control depth, temporary registers and static flow control
    // depth. The pixel shader's set below adds the number of instruction slots, 512.
    caps.VS20Caps = {D3DVS20CAPS_PREDICATION, 24, 32, 4};
    caps.PS20Caps = {D3DPS20CAPS_ARBITRARYSWIZZLE | D3DPS20CAPS_GRADIENTINSTRUCTIONS |
                         D3DPS20CAPS_PREDICATION | D3DPS20CAPS_NODEPENDENTREADLIMIT |
                         D3DPS20CAPS_NOTEXINSTRUCTIONLIMIT,
                     24, 32, 4, 512};
    return caps;
}

void SetCapsForTest(const D3DCAPS9& caps) {
    std::lock_guard lock(AdapterMutex());
    Adapter().caps = caps;
}

void SetDisplayModesForTest(const D3DDISPLAYMODE* modes, UINT count) {
    std::lock_guard lock(AdapterMutex());
    // A null list counts as empty whatever the count says, which avoids arithmetic on a null
    // pointer, and an empty list stands for the default one.
    Adapter().modes.assign(modes, modes + (modes != nullptr ? count : 0));
}

void SetFormatAnswerForTest(D3DFORMAT format, HRESULT answer) {
    std::lock_guard lock(AdapterMutex());
    // A second answer for the same format replaces the first. It stays until ResetAdapterForTest,
    // as there is no call to take back a single one.
    Adapter().formatAnswers[format] = answer;
}

void SetMultiSampleAnswerForTest(D3DFORMAT format, D3DMULTISAMPLE_TYPE type, HRESULT answer) {
    std::lock_guard lock(AdapterMutex());
    Adapter().multiSampleAnswers[{format, type}] = answer;
}

void SetPitchModeForTest(EPitchMode mode) {
    std::lock_guard lock(AdapterMutex());
    Adapter().pitchMode = mode;
}

void SetVideoMemoryForTest(std::uint64_t bytes) {
    std::lock_guard lock(AdapterMutex());
    Adapter().videoMemory = bytes;
}

void ResetAdapterForTest() {
    std::lock_guard lock(AdapterMutex());
    Adapter() = SAdapterSettings{};
}

// Returns a copy made under the lock, so the caller can read it while another thread sets new
// capabilities.
D3DCAPS9 CurrentCaps() {
    std::lock_guard lock(AdapterMutex());
    return Adapter().caps;
}

// Asks for the desktop's size on each call, so a change of size shows in the next answer.
D3DDISPLAYMODE CurrentDesktopMode() {
    const win32::SDesktopSize desktop = win32::GetDesktopSize();
    return {static_cast<UINT>(desktop.width), static_cast<UINT>(desktop.height), kRefreshRate,
            D3DFMT_X8R8G8B8};
}

// A list set by a test is returned as it was given, neither filtered nor sorted. The default list
// always holds at least the desktop's own mode, even on a desktop smaller than 640x480.
std::vector<D3DDISPLAYMODE> CurrentDisplayModes() {
    {
        // The block ends the lock before the desktop is asked for its size; only the test's list
        // needs it.
        std::lock_guard lock(AdapterMutex());
        if (!Adapter().modes.empty()) {
            return Adapter().modes;
        }
    }
    const D3DDISPLAYMODE desktop = CurrentDesktopMode();
    std::vector<D3DDISPLAYMODE> modes;
    for (const auto& [width, height] : kCommonModes) {
        // Both sides must fit. A 1366x768 desktop gets seven modes: 1280x768 is in, 1280x800 is
        // too tall, and 1366x768 itself is already there, so nothing is added below.
        if (width <= desktop.Width && height <= desktop.Height) {
            modes.push_back({width, height, kRefreshRate, D3DFMT_X8R8G8B8});
        }
    }
    const bool listed = std::any_of(modes.begin(), modes.end(), [&](const D3DDISPLAYMODE& mode) {
        return mode.Width == desktop.Width && mode.Height == desktop.Height;
    });
    if (!listed) {
        modes.push_back(desktop);
        // Width first, then height, the order of the common modes: a 1280x900 desktop lands after
        // 1280x800.
        std::sort(modes.begin(), modes.end(), [](const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b) {
            return a.Width != b.Width ? a.Width < b.Width : a.Height < b.Height;
        });
    }
    return modes;
}

// Decides from a test's answer first, then from the format table. The order matters: a forced
// answer holds for every usage and resource type, index buffers included.
HRESULT CheckFormatSupport(DWORD usage, D3DRESOURCETYPE resourceType, D3DFORMAT format) {
    {
        std::lock_guard lock(AdapterMutex());
        const auto answer = Adapter().formatAnswers.find(format);
        if (answer != Adapter().formatAnswers.end()) {
            return answer->second;
        }
    }
    // Index formats are settled here, before the table and the usage checks, so the usage plays no
    // part for them.
    if (resourceType == D3DRTYPE_INDEXBUFFER) {
        return format == D3DFMT_INDEX16 || format == D3DFMT_INDEX32 ? D3D_OK : D3DERR_NOTAVAILABLE;
    }
    const SFormatInfo* info = FindFormat(format);
    constexpr DWORD kKnownUsage = D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL | D3DUSAGE_DYNAMIC |
                                  D3DUSAGE_QUERY_SRGBREAD | D3DUSAGE_QUERY_SRGBWRITE;
    // A usage bit outside the known set is refused rather than ignored; asking for automatic
    // mipmaps, for one, answers "not available".
    if (info == nullptr || (usage & ~kKnownUsage) != 0) {
        return D3DERR_NOTAVAILABLE;
    }
    const bool image = resourceType == D3DRTYPE_SURFACE || resourceType == D3DRTYPE_TEXTURE;
    if (!image && resourceType != D3DRTYPE_CUBETEXTURE && resourceType != D3DRTYPE_VOLUMETEXTURE) {
        return D3DERR_NOTAVAILABLE;
    }
    const bool asDepth = (usage & D3DUSAGE_DEPTHSTENCIL) != 0;
    const bool asTarget = (usage & D3DUSAGE_RENDERTARGET) != 0;
    // A depth format needs the depth usage and the depth usage needs a depth format, so a depth
    // format asked for with usage 0 is refused. Depth works only for surfaces and plain textures,
    // targets never as volumes, neither together with dynamic usage, and the sRGB queries need the
    // format's matching flag.
    if (info->depth != asDepth || (asDepth && !image) || (asTarget && !info->renderTarget) ||
        (asTarget && resourceType == D3DRTYPE_VOLUMETEXTURE) ||
        ((asDepth || asTarget) && (usage & D3DUSAGE_DYNAMIC)) ||
        ((usage & D3DUSAGE_QUERY_SRGBREAD) && !info->srgbRead) ||
        ((usage & D3DUSAGE_QUERY_SRGBWRITE) && !info->srgbWrite)) {
        return D3DERR_NOTAVAILABLE;
    }
    return D3D_OK;
}

HRESULT CheckMultiSampleSupport(D3DFORMAT format, D3DMULTISAMPLE_TYPE type, DWORD* qualityLevels) {
    // This early return leaves qualityLevels unwritten; all later paths set it when it is given.
    if (type > D3DMULTISAMPLE_16_SAMPLES) {
        return D3DERR_INVALIDCALL;
    }
    HRESULT result = D3DERR_NOTAVAILABLE;
    DWORD levels = 1;
    // Kept apart from the result, since a test may force the very value the result starts with,
    // and the built-in rules must not then override it.
    bool answered = false;
    {
        std::lock_guard lock(AdapterMutex());
        const auto answer = Adapter().multiSampleAnswers.find({format, type});
        if (answer != Adapter().multiSampleAnswers.end()) {
            result = answer->second;
            answered = true;
        }
    }
    if (!answered) {
        const SFormatInfo* info = FindFormat(format);
        // No multisampling succeeds for any format, even one the table lacks.
        if (type == D3DMULTISAMPLE_NONE) {
            result = D3D_OK;
        } else if (info != nullptr && info->multiSample &&
                   (type == D3DMULTISAMPLE_NONMASKABLE || type == D3DMULTISAMPLE_2_SAMPLES ||
                    type == D3DMULTISAMPLE_4_SAMPLES)) {
            result = D3D_OK;
            // Two levels mean that qualities 0 and 1 exist. The maskable types, and success forced
            // by a test, report one level.
            levels = type == D3DMULTISAMPLE_NONMASKABLE ? 2 : 1;
        }
    }
    // A refused type reports 0 levels, so a caller that reads only the count sees no support.
    if (qualityLevels != nullptr) {
        *qualityLevels = win32::SUCCEEDED(result) ? levels : 0;
    }
    return result;
}

EPitchMode CurrentPitchMode() {
    std::lock_guard lock(AdapterMutex());
    return Adapter().pitchMode;
}

std::uint64_t CurrentVideoMemory() {
    std::lock_guard lock(AdapterMutex());
    return Adapter().videoMemory;
}

CLiveObject::~CLiveObject() {
    // An object that never registered has no neighbours, and unlinking it would overwrite the head
    // of the list.
    if (!registered) {
        return;
    }
    // Whatever pointed at this object, its predecessor or the head, now points at its successor.
    // With C, B, A in the list, removing B makes C's next A and A's previous C.
    std::lock_guard lock(LiveMutex());
    (livePrevious != nullptr ? livePrevious->liveNext : LiveHead()) = liveNext;
    if (liveNext != nullptr) {
        liveNext->livePrevious = livePrevious;
    }
}

// Puts the object at the front, so the list runs from newest to oldest. Call it once per object: a
// second call would link the same node twice and damage the list. livePrevious is not set here and
// must still be null, because the destructor takes null to mean the front.
void CLiveObject::RegisterLive() {
    std::lock_guard lock(LiveMutex());
    liveNext = LiveHead();
    if (liveNext != nullptr) {
        liveNext->livePrevious = this;
    }
    LiveHead() = this;
    registered = true;
}

std::vector<SLiveObject> GetLiveObjects() {
    std::vector<SLiveObject> live;
    // Held over the whole walk so that no object is unlinked under it. DescribeLive therefore runs
    // under this lock and must not register or destroy a live object, which would lock it again.
    std::lock_guard lock(LiveMutex());
    for (const CLiveObject* object = LiveHead(); object != nullptr; object = object->liveNext) {
        SLiveObject entry;
        // An object can answer false to stay out of the list.
        if (object->DescribeLive(&entry)) {
            live.push_back(std::move(entry));
        }
    }
    return live;
}

CDirect3D::CDirect3D() {
    RegisterLive();
}

// Only the Ex interface is answered here, with a new reference the caller must release. Another
// identifier, or a null result pointer, goes to AnswerNoInterface.
HRESULT CDirect3D::QueryInterface(win32::REFIID iid, void** object) {
    if (object != nullptr && win32::IsEqualGUID(iid, IID_IDirect3D9Ex)) {
        *object = static_cast<IDirect3D9Ex*>(this);
        AddRef();
        return D3D_OK;
    }
    return AnswerNoInterface(object);
}

ULONG CDirect3D::AddRef() {
    // Relaxed order is enough, since whoever adds a reference already holds one. fetch_add returns
    // the old count, hence the 1.
    return refs.fetch_add(1, std::memory_order_relaxed) + 1;
}

ULONG CDirect3D::Release() {
    // Release order publishes this thread's writes and acquire order lets the last holder see
    // those of the others before it deletes. The count is kept in a local because no member may be
    // read after the delete.
    const ULONG left = refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) {
        delete this;
    }
    return left;
}

bool CDirect3D::DescribeLive(SLiveObject* live) const {
    *live = {"IDirect3D9", refs.load(std::memory_order_acquire), "the object"};
    return true;
}

// Null means either a version other than the one this layer was built with or a failed allocation.
IDirect3D9* Direct3DCreate9(UINT sdkVersion) {
    if (sdkVersion != D3D_SDK_VERSION) {
        return nullptr;
    }
    return new (std::nothrow) CDirect3D();
}

UINT IDirect3D9::GetAdapterCount() {
    return 1;
}

HRESULT IDirect3D9::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) {
    if (adapter != D3DADAPTER_DEFAULT || mode == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *mode = CurrentDesktopMode();
    return D3D_OK;
}

UINT IDirect3D9::GetAdapterModeCount(UINT adapter, D3DFORMAT format) {
    if (adapter != D3DADAPTER_DEFAULT || format != D3DFMT_X8R8G8B8) {
        return 0;
    }
    // The list is built anew on each call and can run out of memory. A count has no way to report
    // an error, so the answer is 0 modes.
    try {
        return static_cast<UINT>(CurrentDisplayModes().size());
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

HRESULT IDirect3D9::EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT index, D3DDISPLAYMODE* mode) {
    if (adapter != D3DADAPTER_DEFAULT || mode == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    if (format != D3DFMT_X8R8G8B8) {
        return D3DERR_NOTAVAILABLE;
    }
    try {
        const std::vector<D3DDISPLAYMODE> modes = CurrentDisplayModes();
        // Valid indexes run from 0 to one below the count. The list is rebuilt here too, so a
        // change of desktop between counting and enumerating can shift them.
        if (index >= modes.size()) {
            return D3DERR_INVALIDCALL;
        }
        *mode = modes[index];
        return D3D_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT IDirect3D9::GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) {
    const HRESULT checked = CheckAdapter(adapter, type);
    if (win32::FAILED(checked)) {
        return checked;
    }
    if (caps == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *caps = CurrentCaps();
    return D3D_OK;
}

HRESULT IDirect3D9::CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                      D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) {
    const HRESULT checked = CheckAdapter(adapter, type);
    if (win32::FAILED(checked)) {
        return checked;
    }
    // The one adapter format on offer, the same that the desktop mode reports.
    if (adapterFormat != D3DFMT_X8R8G8B8) {
        return D3DERR_NOTAVAILABLE;
    }
    return CheckFormatSupport(usage, resourceType, checkFormat);
}

// The windowed flag is ignored, so windowed and fullscreen get the same answer.
HRESULT IDirect3D9::CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT surfaceFormat,
                                               BOOL /*windowed*/, D3DMULTISAMPLE_TYPE multiSampleType,
                                               DWORD* qualityLevels) {
    const HRESULT checked = CheckAdapter(adapter, type);
    if (win32::FAILED(checked)) {
        return checked;
    }
    return CheckMultiSampleSupport(surfaceFormat, multiSampleType, qualityLevels);
}

HRESULT IDirect3D9::CreateDevice(UINT adapter, D3DDEVTYPE type, win32::HWND focusWindow, DWORD behaviorFlags,
                                 D3DPRESENT_PARAMETERS* presentationParameters, IDirect3DDevice9** device) {
    return CreateCheckedDevice(Impl(*this), false, adapter, type, focusWindow, behaviorFlags,
                               presentationParameters, nullptr, device);
}

HRESULT IDirect3D9Ex::CreateDeviceEx(UINT adapter, D3DDEVTYPE type, win32::HWND focusWindow,
                                     DWORD behaviorFlags, D3DPRESENT_PARAMETERS* presentationParameters,
                                     D3DDISPLAYMODEEX* fullscreenDisplayMode, IDirect3DDevice9Ex** device) {
    return CreateCheckedDevice(Impl(*this), true, adapter, type, focusWindow, behaviorFlags,
                               presentationParameters, fullscreenDisplayMode, device);
}

}  // namespace d3d9
