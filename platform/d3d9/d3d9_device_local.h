// Internals of the headless device: the object, the device, the children and the adapter's answers.
// Every interface has exactly one implementation here; the interface methods reach it by a static cast.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9_frame_log.h"
#include "platform/d3d9/d3d9_frame_log_file.h"
#include "platform/d3d9/d3d9_headless.h"

namespace d3d9 {

class CDevice;

// The adapter's answers (d3d9_object.cpp), read under their own lock.
D3DCAPS9 CurrentCaps();
std::vector<D3DDISPLAYMODE> CurrentDisplayModes();
D3DDISPLAYMODE CurrentDesktopMode();
HRESULT CheckFormatSupport(DWORD usage, D3DRESOURCETYPE resourceType, D3DFORMAT format);
HRESULT CheckMultiSampleSupport(D3DFORMAT format, D3DMULTISAMPLE_TYPE type, DWORD* qualityLevels);
EPitchMode CurrentPitchMode();
std::uint64_t CurrentVideoMemory();

// Everything GetLiveObjects reports registers itself here (one process-wide list under its own lock).
class CLiveObject {
public:
    CLiveObject(const CLiveObject&) = delete;
    CLiveObject& operator=(const CLiveObject&) = delete;

    // False when callers hold no reference (the object only lives on inside a device).
    virtual bool DescribeLive(SLiveObject* live) const = 0;

protected:
    CLiveObject() = default;
    virtual ~CLiveObject();
    void RegisterLive();

private:
    friend std::vector<SLiveObject> GetLiveObjects();
    CLiveObject* livePrevious = nullptr;
    CLiveObject* liveNext = nullptr;
    bool registered = false;
};

class CDirect3D final : public IDirect3D9Ex, public CLiveObject {
public:
    CDirect3D();
    ~CDirect3D() override = default;

    HRESULT QueryInterface(win32::REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    bool DescribeLive(SLiveObject* live) const override;

private:
    std::atomic<ULONG> refs{1};
};

enum class EChildKind : BYTE {
    Texture,
    CubeTexture,
    VolumeTexture,
    Surface,
    VertexBuffer,
    IndexBuffer,
    Declaration,
    VertexShader,
    PixelShader,
};

// The answer of QueryInterface for an object that offers no interface beyond the one it is reached through.
inline HRESULT AnswerNoInterface(void** object) {
    if (object == nullptr) {
        return win32::E_POINTER;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

// What every object made by a device shares: its reference counts and its place in the device's list.
// Public references (what Release answers) each hold the device; internal ones (the device's bindings and
// frame logs) only keep the object. The object goes when both reach 0. A texture's level surfaces count
// on their texture (their container) and are never destroyed on their own.
class CDeviceChild : public CLiveObject {
public:
    CDeviceChild(CDevice& device, EChildKind kind);
    ~CDeviceChild() override;

    static CDeviceChild& Of(IDirect3DResource9& resource) { return resource.child; }

    ULONG AddRefPublic();
    ULONG ReleasePublic();
    void AddRefInternal();
    void ReleaseInternal();
    ULONG PublicCount() const { return static_cast<ULONG>(counts.load(std::memory_order_acquire) >> 32); }
    CDeviceChild& Owner() { return container != nullptr ? *container : *this; }
    // Joins the device's list and the live list; level surfaces never do.
    void Register();
    bool DescribeLive(SLiveObject* live) const override;
    virtual bool IsDefaultPoolResource() const { return false; }

    CDevice& device;
    const EChildKind kind;
    CDeviceChild* container = nullptr;
    CDeviceChild* previousChild = nullptr;
    CDeviceChild* nextChild = nullptr;
    // The serial of the frame log that holds this object, so that a log holds it once. Under the lock.
    std::uint64_t heldByLog = 0;

private:
    void Destroy();

    bool listed = false;
    std::atomic<std::uint64_t> counts{0};  // public << 32 | internal
};

// One lockable part of a resource: a level of a face, or the whole of a buffer.
struct SSubresource {
    std::size_t offset;
    UINT width;
    UINT height;
    UINT depth;
    UINT rowPitch;
    UINT slicePitch;
    UINT rows;
    std::size_t size;
    bool locked;
    bool undefined;  // the bytes lie as reused storage left them; see CResource
};

// The largest texel a clear writes (D3DFMT_A32B32G32R32F).
inline constexpr UINT kLargestTexelBytes = 16;

// One texel as a clear writes it, and which of its bits it writes: clearing depth alone (or stencil alone)
// keeps the other part of every texel.
struct SClearTexel {
    BYTE value[kLargestTexelBytes];
    BYTE mask[kLargestTexelBytes];
    UINT bytes;
};

// A resource with contents. Contents are shared with frame logs; a write to contents a log still holds
// goes to a copy (or, with DISCARD, to fresh bytes), so that every logged draw keeps what it read.
//
// Clears are kept, in order, as a texel and a rectangle of a subresource, and written into the contents
// only when something needs the texels: a lock, a view, a draw that samples the resource, or more clears
// than a resource keeps. A frame that clears its targets and only draws to them writes no texel at all.
//
// Fresh bytes (a new resource, or a DISCARD while a log holds the old ones) come from the device's spare
// storage when it has some of the size, without a fill; each subresource then stays undefined until it is
// first touched. A write lock of a whole undefined subresource hands its bytes over as they lie (the caller
// is about to fill it; a real device gives undefined contents there too); any other first touch zeroes
// it. So contents stay deterministic: zeros, or what this device's own calls wrote before.
class CResource : public CDeviceChild {
public:
    CResource(CDevice& device, EChildKind kind, D3DRESOURCETYPE type, D3DFORMAT format, DWORD usage,
              D3DPOOL pool);
    ~CResource() override;

    bool IsDefaultPoolResource() const override { return pool == D3DPOOL_DEFAULT && container == nullptr; }
    // Lays out faces x levels subresources of a width x height x depth top level; answers the total size.
    std::uint64_t Layout(UINT faces, UINT levelCount, UINT width, UINT height, UINT depth);
    // Charges the default pool and allocates the contents.
    HRESULT Allocate(std::uint64_t size);
    // Zeroes every undefined subresource. Under the device lock.
    void DefineAll();
    // Makes the contents safe to write: defined, and a copy when a frame log still holds them. Under the
    // device lock.
    void PrepareWrite();
    // The contents replaced by a private copy of them, in spare storage of the same size when there is some.
    void CopyContents();
    // Clears the rectangle (inside the subresource) to `texel`, to be written when the texels are needed.
    // Under the lock.
    void Clear(UINT index, const win32::RECT& rect, const SClearTexel& texel);
    // Writes the clears kept for the subresource, or for every subresource, into the contents. Under the
    // lock.
    void WriteClears(UINT index);
    void WriteAllClears();
    // `whole`: the lock covers the whole subresource.
    HRESULT LockSubresource(UINT index, DWORD flags, bool buffer, bool whole, BYTE** bits);
    HRESULT UnlockSubresource(UINT index);
    bool AnyLocked() const { return lockCount != 0; }
    // Bytes of the contents; fixed once allocated, so readable without the lock.
    std::uint64_t Bytes() const { return allocatedBytes; }
    bool FillView(UINT index, SContentView* view);

    const D3DRESOURCETYPE type;
    const D3DFORMAT format;
    const DWORD usage;
    const D3DPOOL pool;
    // Names the resource in the frame-log file: 1 for the device's first resource, counting level surfaces.
    const std::uint32_t serial;
    D3DMULTISAMPLE_TYPE multiSample = D3DMULTISAMPLE_NONE;
    DWORD multiSampleQuality = 0;
    bool lockable = true;
    UINT levelCount = 1;
    std::shared_ptr<SContents> contents;
    std::vector<SSubresource> subresources;
    // Where the current frame log keeps these contents (log serial, version, place). Under the lock.
    std::uint64_t contentsLog = 0;
    const SContents* loggedContents = nullptr;
    UINT loggedIndex = 0;

private:
    struct SKeptClear {
        UINT index;
        win32::RECT rect;
        SClearTexel texel;
    };

    // New contents from the device's spare storage (all undefined), else zero pages; targets always take
    // zero pages. Clears kept for the old contents go with them.
    void NewContents(std::size_t size);
    void Define(SSubresource& sub);
    // Writes `texel` over the rectangle of prepared contents.
    void FillRect(UINT index, const win32::RECT& rect, const SClearTexel& texel);

    std::uint64_t allocatedBytes = 0;
    std::uint64_t chargedBytes = 0;
    UINT lockCount = 0;
    UINT undefinedCount = 0;
    std::vector<SKeptClear> keptClears;  // oldest first
};

// What every resource class shares: its interface finds the resource again, and it offers nothing else.
template <class TInterface>
class CResourceOf : public TInterface, public CResource {
public:
    HRESULT QueryInterface(win32::REFIID, void** object) override { return AnswerNoInterface(object); }
    ULONG AddRef() override { return AddRefPublic(); }
    ULONG Release() override { return ReleasePublic(); }

protected:
    template <class... TArgs>
    explicit CResourceOf(TArgs&&... args)
        : TInterface(static_cast<CDeviceChild&>(*this)), CResource(std::forward<TArgs>(args)...) {}
};

class CSurface final : public CResourceOf<IDirect3DSurface9> {
public:
    // A standalone surface (render target, depth stencil, back buffer).
    CSurface(CDevice& device, D3DFORMAT format, DWORD usage, UINT width, UINT height);
    // The level surface `index` of a texture's subresources.
    CSurface(CResource& owner, UINT index);

    CResource& Storage() { return storage; }
    const SSubresource& Level() const { return storage.subresources[index]; }
    UINT Width() const { return Level().width; }
    UINT Height() const { return Level().height; }

private:
    CResource& storage;
    UINT index;
};

class CTexture final : public CResourceOf<IDirect3DTexture9> {
public:
    CTexture(CDevice& device, D3DFORMAT format, DWORD usage, D3DPOOL pool);
    void MakeLevelSurfaces();

    std::vector<std::unique_ptr<CSurface>> levelSurfaces;
};

class CCubeTexture final : public CResourceOf<IDirect3DCubeTexture9> {
public:
    CCubeTexture(CDevice& device, D3DFORMAT format, DWORD usage, D3DPOOL pool);
    void MakeFaceSurfaces();

    std::vector<std::unique_ptr<CSurface>> faceSurfaces;  // face * levels + level
};

class CVolumeTexture final : public CResourceOf<IDirect3DVolumeTexture9> {
public:
    CVolumeTexture(CDevice& device, D3DFORMAT format, DWORD usage, D3DPOOL pool);
};

class CVertexBuffer final : public CResourceOf<IDirect3DVertexBuffer9> {
public:
    CVertexBuffer(CDevice& device, DWORD usage, D3DPOOL pool, DWORD fvf);
    UINT Size() const { return static_cast<UINT>(subresources[0].size); }

    const DWORD fvf;
};

class CIndexBuffer final : public CResourceOf<IDirect3DIndexBuffer9> {
public:
    CIndexBuffer(CDevice& device, DWORD usage, D3DPOOL pool, D3DFORMAT format);
    UINT Size() const { return static_cast<UINT>(subresources[0].size); }
};

// A device object without storage: declarations and shaders, each reached through one interface.
template <class TInterface, EChildKind kKind>
class CPlainChild : public TInterface, public CDeviceChild {
public:
    explicit CPlainChild(CDevice& device) : CDeviceChild(device, kKind) {}
    HRESULT QueryInterface(win32::REFIID, void** object) override { return AnswerNoInterface(object); }
    ULONG AddRef() override { return AddRefPublic(); }
    ULONG Release() override { return ReleasePublic(); }
};

class CVertexDeclaration final : public CPlainChild<IDirect3DVertexDeclaration9, EChildKind::Declaration> {
public:
    using CPlainChild::CPlainChild;

    std::vector<D3DVERTEXELEMENT9> elements;  // with the end element
    UINT streamMask = 0;                      // bit s: stream s is read
    UINT streamExtent[kStreamCount] = {};     // bytes of a vertex each stream's elements reach
};

// Vertex and pixel shaders differ only in the interface they are reached through.
template <class TInterface, EChildKind kKind>
class CShader final : public CPlainChild<TInterface, kKind> {
public:
    using CPlainChild<TInterface, kKind>::CPlainChild;

    std::vector<BYTE> code;
};

using CVertexShader = CShader<IDirect3DVertexShader9, EChildKind::VertexShader>;
using CPixelShader = CShader<IDirect3DPixelShader9, EChildKind::PixelShader>;

enum class ELoss : BYTE { None, Lost, NotReset };

// One argument of a call-log line, written as the line shows it.
struct SCallArg {
    enum class EKind : BYTE { Number, Hex, Float, Object };
    EKind kind;
    std::int64_t number;
    float real;
    const void* object;
};

inline SCallArg LogNumber(std::int64_t value) {
    return {SCallArg::EKind::Number, value, 0.0f, nullptr};
}
inline SCallArg LogHex(DWORD value) {
    return {SCallArg::EKind::Hex, value, 0.0f, nullptr};
}
inline SCallArg LogFloat(float value) {
    return {SCallArg::EKind::Float, 0, value, nullptr};
}
inline SCallArg LogObject(const void* object) {
    return {SCallArg::EKind::Object, 0, 0.0f, object};
}

// A draw as the device validates and records it.
struct SDrawCall {
    EDrawKind kind;
    D3DPRIMITIVETYPE type;
    UINT primitiveCount;
    INT baseVertexIndex;
    UINT firstVertex;
    UINT vertexCount;
    UINT startIndex;
    const void* userVertices;
    UINT userStride;
    const void* userIndices;
    D3DFORMAT userIndexFormat;
};

// It and the methods of IDirect3DDevice9 are defined in these part files:
//   platform/d3d9/d3d9_device.cpp       creation, the swap chain, loss and reset, scenes, clears and present
//   platform/d3d9/d3d9_state.cpp        states, bindings and shader constants
//   platform/d3d9/d3d9_draw.cpp         the draws
//   platform/d3d9/d3d9_resource.cpp     resources and their locks
//   platform/d3d9/d3d9_declaration.cpp  vertex declarations
//   platform/d3d9/d3d9_shader.cpp       shader objects
//   platform/d3d9/d3d9_call_log.cpp     the call logs
class CDevice final : public IDirect3DDevice9Ex, public CLiveObject {
public:
    CDevice(CDirect3D& object, bool ex, DWORD behaviorFlags, win32::HWND focusWindow);
    ~CDevice() override;

    // Checks the behaviour flags and the presentation, and builds a device with its swap chain.
    static HRESULT Create(CDirect3D& object, bool ex, win32::HWND focusWindow, DWORD behaviorFlags,
                          D3DPRESENT_PARAMETERS* presentation, const D3DDISPLAYMODEEX* fullscreenMode,
                          CDevice** device);

    HRESULT QueryInterface(win32::REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    bool DescribeLive(SLiveObject* live) const override;

    // Takes the device lock when the device was created multithreaded.
    std::unique_lock<std::recursive_mutex> Guard() {
        return multithreaded ? std::unique_lock<std::recursive_mutex>(mutex)
                             : std::unique_lock<std::recursive_mutex>();
    }

    // Checks presentation parameters, filling in the defaults they leave to the device.
    HRESULT CheckPresentation(const D3DPRESENT_PARAMETERS& given, const D3DDISPLAYMODEEX* fullscreenMode,
                              D3DPRESENT_PARAMETERS* checked) const;
    // Builds the back buffers and the automatic depth stencil of checked parameters. Under the lock.
    HRESULT BuildSwapChain(const D3DPRESENT_PARAMETERS& checked);
    void ReleaseSwapChain();
    HRESULT ResetCommon(D3DPRESENT_PARAMETERS* presentation, const D3DDISPLAYMODEEX* fullscreenMode);
    void SetDefaultState();
    void ReleaseBindings();
    // Begins the log of a new frame, reusing the storage of `reuse` when given.
    void StartFrameLog(std::uint64_t frameIndex, std::unique_ptr<CFrameLog> reuse);
    void MarkContentsChanged() { texturesDirty = bindingsDirty = true; }

    void Link(CDeviceChild& child);
    void Unlink(CDeviceChild& child);
    bool ChargeVideoMemory(std::uint64_t bytes);
    // The textures (plain, cube and volume) that callers still hold. Under the lock.
    std::uint32_t LiveTextureCount() const;
    void RefundVideoMemory(std::uint64_t bytes);

    // Binding helpers: the device holds an internal reference on each bound object's owner.
    static void Hold(CDeviceChild* child);
    static void Drop(CDeviceChild* child);
    static CDeviceChild* ChildOf(IDirect3DResource9* resource);
    void BindTexture(UINT stage, IDirect3DBaseTexture9* texture);
    void BindRenderTarget(UINT index, CSurface* surface);
    void BindDepthStencil(CSurface* surface);

    HRESULT Draw(const SDrawCall& call);
    UINT RecordRenderStates();
    UINT RecordStageStates();
    UINT RecordTransforms();
    UINT RecordTextures();
    UINT RecordBindings();
    // The log's place for a resource's current contents; holds the resource for the log.
    UINT LogContents(CResource& resource);
    void LogHold(CDeviceChild* child);
    void RecordConstantWrite(EConstantBank bank, UINT start, UINT count, const void* data);
    HRESULT ClearTargets(DWORD rectCount, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                         DWORD stencil);
    // The pixels the viewport covers (its origin read as signed), cut by the scissor rectangle while the
    // scissor test is on; all zeros when nothing is left.
    win32::RECT ViewportArea() const;
    // The viewport area within render target 0: where a draw may write.
    win32::RECT DrawArea() const;

    // Storage nothing holds any more, kept for the next resource or DISCARD of the same size, so that
    // fresh bytes need neither an allocation nor a fill. Under the lock.
    std::shared_ptr<SContents> TakeSpareContents(std::size_t size);
    // Keeps `contents` when the caller held its last reference.
    void KeepSpareContents(std::shared_ptr<const SContents> contents);

    // The call log (d3d9_headless.h). The switch is read without the lock, so that a call costs one
    // branch while the log is off; LogCall takes the lock.
    bool CallLogOn() const { return callLogOn.load(std::memory_order_relaxed); }
    void LogCall(const char* method, std::initializer_list<SCallArg> args);
    // The constant-call log likewise; `values` is null for a refused call.
    bool ConstantCallLogOn() const { return constantCallLogOn.load(std::memory_order_relaxed); }
    void LogConstantCall(EConstantBank bank, UINT start, UINT count, const void* values,
                         UINT wordsPerRegister);

    CDirect3D& object;
    const bool ex;
    const DWORD behaviorFlags;
    const bool multithreaded;
    const win32::HWND focusWindow;
    D3DCAPS9 caps{};
    std::recursive_mutex mutex;

    // Guarded by the lock from here on.
    D3DPRESENT_PARAMETERS presentation{};
    std::vector<CSurface*> backBuffers;  // each held internally
    CSurface* autoDepthStencil = nullptr;
    CDeviceChild* firstChild = nullptr;
    std::uint64_t videoMemoryUsed = 0;
    ELoss loss = ELoss::None;
    bool inScene = false;
    bool softwareVertexProcessing = false;
    bool cursorShown = false;

    SRenderStateBlock renderStates{};
    SStageStateBlock stageStates{};
    STransformBlock transforms{};
    STextureBlock textures{};
    SBindingBlock bindings{};
    std::unique_ptr<SShaderConstants> constants;
    bool renderStatesDirty = true;
    bool stageStatesDirty = true;
    bool transformsDirty = true;
    bool texturesDirty = true;
    bool bindingsDirty = true;
    std::uint64_t logSerial = 0;

    std::unique_ptr<CFrameLog> currentLog;
    std::unique_ptr<CFrameLog> lastLog;
    // The regions of the clear being made, kept so that a frame's clears need no allocation.
    std::vector<win32::RECT> clearRegions;
    std::vector<std::shared_ptr<SContents>> spareContents;  // oldest first
    std::uint64_t spareBytes = 0;

    std::atomic<bool> callLogOn{false};
    std::vector<std::string> callLogLines;
    std::unordered_map<const void*, std::string> callLogNames;
    std::atomic<bool> constantCallLogOn{false};
    std::vector<SConstantCall> constantCalls;

    std::atomic<std::uint32_t> resourceSerials{0};
    // VARNHOLT_FRAME_LOG as the device was made; null when unset.
    std::unique_ptr<CFrameLogFile> frameLogFile;

private:
    std::atomic<ULONG> refs{1};
};

inline CDevice& DeviceOf(IDirect3DDevice9& device) {
    return static_cast<CDevice&>(device);
}

// Registers a new child with its device and hands the caller its first reference.
template <class TObject, class TInterface>
HRESULT PublishChild(std::unique_ptr<TObject> object, TInterface** out) {
    object->Register();
    object->AddRefPublic();
    *out = object.release();
    return D3D_OK;
}

}  // namespace d3d9
