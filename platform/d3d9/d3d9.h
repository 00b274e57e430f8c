// The graphics device the engine draws through: the object with its adapter, the device and every
// resource kind. Headless: each call is checked as the hardware runtime checks it, resource contents are
// kept and every frame's clears and draws are recorded (d3d9_frame_log.h) so that tests can see what the
// engine did. Tests and the platform steer it through d3d9_headless.h.
//
// Every object is reference counted; a child (resource, declaration, shader) holds one reference on its
// device for as long as the caller holds it. Bindings inside the device do not count in Release answers.
// A device created with D3DCREATE_MULTITHREADED serialises its calls and those of its children on one
// internal lock, so loader threads may create, lock and release resources while another thread draws.
#pragma once

#include "platform/d3d9/d3d9_types.h"
#include "platform/win32/win32_unknown.h"

namespace d3d9 {

// {02177241-69FC-400C-8FF1-93A44DF6861D}
inline constexpr win32::GUID IID_IDirect3D9Ex = {
    0x02177241, 0x69FC, 0x400C, {0x8F, 0xF1, 0x93, 0xA4, 0x4D, 0xF6, 0x86, 0x1D}};

class CDeviceChild;
class IDirect3DDevice9;
class IDirect3DDevice9Ex;
class IDirect3DBaseTexture9;
class IDirect3DTexture9;
class IDirect3DCubeTexture9;
class IDirect3DVolumeTexture9;
class IDirect3DSurface9;
class IDirect3DVertexBuffer9;
class IDirect3DIndexBuffer9;
class IDirect3DVertexDeclaration9;
class IDirect3DVertexShader9;
class IDirect3DPixelShader9;

// The object: one adapter showing the virtual desktop. QueryInterface answers IID_IDirect3D9Ex with the
// same object.
class IDirect3D9 : public win32::IUnknown {
public:
    UINT GetAdapterCount();
    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode);
    UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format);
    HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT index, D3DDISPLAYMODE* mode);
    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps);
    HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                              D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat);
    HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT surfaceFormat, BOOL windowed,
                                       D3DMULTISAMPLE_TYPE multiSampleType, DWORD* qualityLevels);
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, win32::HWND focusWindow, DWORD behaviorFlags,
                         D3DPRESENT_PARAMETERS* presentationParameters, IDirect3DDevice9** device);

protected:
    IDirect3D9() = default;
    ~IDirect3D9() override = default;
};

class IDirect3D9Ex : public IDirect3D9 {
public:
    // Ex devices keep default-pool resources across resets, refuse the managed pool and are never lost.
    HRESULT CreateDeviceEx(UINT adapter, D3DDEVTYPE type, win32::HWND focusWindow, DWORD behaviorFlags,
                           D3DPRESENT_PARAMETERS* presentationParameters,
                           D3DDISPLAYMODEEX* fullscreenDisplayMode, IDirect3DDevice9Ex** device);

protected:
    IDirect3D9Ex() = default;
    ~IDirect3D9Ex() override = default;
};

// Null unless sdkVersion is D3D_SDK_VERSION.
IDirect3D9* Direct3DCreate9(UINT sdkVersion);

class IDirect3DDevice9 : public win32::IUnknown {
public:
    HRESULT TestCooperativeLevel();
    HRESULT GetDeviceCaps(D3DCAPS9* caps);
    HRESULT Reset(D3DPRESENT_PARAMETERS* presentationParameters);
    // dirtyRegion is accepted and ignored, as the discard and flip swap effects do.
    HRESULT Present(const win32::RECT* sourceRect, const win32::RECT* destRect,
                    win32::HWND destWindowOverride, const void* dirtyRegion);
    HRESULT GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type,
                          IDirect3DSurface9** backBuffer);
    // Shows or hides the device's own cursor; answers whether it was shown before. Hidden at creation.
    BOOL ShowCursor(BOOL show);

    // sharedHandle must be null.
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9** texture, win32::HANDLE* sharedHandle);
    HRESULT CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage,
                                D3DFORMAT format, D3DPOOL pool, IDirect3DVolumeTexture9** texture,
                                win32::HANDLE* sharedHandle);
    HRESULT CreateCubeTexture(UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DCubeTexture9** texture, win32::HANDLE* sharedHandle);
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                               IDirect3DVertexBuffer9** buffer, win32::HANDLE* sharedHandle);
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer9** buffer, win32::HANDLE* sharedHandle);
    HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                               DWORD multisampleQuality, BOOL lockable, IDirect3DSurface9** surface,
                               win32::HANDLE* sharedHandle);
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                      D3DMULTISAMPLE_TYPE multiSample, DWORD multisampleQuality, BOOL discard,
                                      IDirect3DSurface9** surface, win32::HANDLE* sharedHandle);
    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                    IDirect3DVertexDeclaration9** declaration);
    // Shaders from compiled code; sizeInBytes bounds every read of the code.
    HRESULT CreateVertexShader(const DWORD* code, UINT sizeInBytes, IDirect3DVertexShader9** shader);
    HRESULT CreatePixelShader(const DWORD* code, UINT sizeInBytes, IDirect3DPixelShader9** shader);

    // Target 0 is never null; setting it resets the viewport and scissor rectangle to the whole target.
    HRESULT SetRenderTarget(UINT index, IDirect3DSurface9* surface);
    HRESULT GetRenderTarget(UINT index, IDirect3DSurface9** surface);
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface);
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface);

    HRESULT BeginScene();
    HRESULT EndScene();
    HRESULT Clear(DWORD rectCount, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil);

    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix);
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix);
    // The rectangle must lie inside render target 0; a negative origin (a huge unsigned value) fails.
    HRESULT SetViewport(const D3DVIEWPORT9* viewport);
    HRESULT GetViewport(D3DVIEWPORT9* viewport);
    HRESULT SetClipPlane(DWORD index, const float* plane);
    HRESULT GetClipPlane(DWORD index, float* plane);
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value);
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value);
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture);
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value);
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value);
    HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value);
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value);
    HRESULT SetScissorRect(const win32::RECT* rect);
    HRESULT GetScissorRect(win32::RECT* rect);
    // Mixed vertex processing only switches; a software device answers TRUE, a hardware one FALSE.
    HRESULT SetSoftwareVertexProcessing(BOOL software);
    BOOL GetSoftwareVertexProcessing();

    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount);
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT minVertexIndex,
                                 UINT numVertices, UINT startIndex, UINT primitiveCount);
    // The user-pointer forms read stream 0 from the caller's memory and leave stream 0 (and the indices)
    // unbound afterwards.
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertexData,
                            UINT vertexStride);
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex, UINT numVertices,
                                   UINT primitiveCount, const void* indexData, D3DFORMAT indexFormat,
                                   const void* vertexData, UINT vertexStride);

    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration);
    HRESULT SetVertexShader(IDirect3DVertexShader9* shader);
    HRESULT SetPixelShader(IDirect3DPixelShader9* shader);
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offsetInBytes, UINT stride);
    // 1, D3DSTREAMSOURCE_INDEXEDDATA | instances, or D3DSTREAMSOURCE_INSTANCEDATA | divisor.
    HRESULT SetStreamSourceFreq(UINT stream, UINT setting);
    HRESULT SetIndices(IDirect3DIndexBuffer9* indices);

    HRESULT SetVertexShaderConstantF(UINT startRegister, const float* data, UINT vector4fCount);
    HRESULT GetVertexShaderConstantF(UINT startRegister, float* data, UINT vector4fCount);
    HRESULT SetVertexShaderConstantI(UINT startRegister, const int* data, UINT vector4iCount);
    HRESULT GetVertexShaderConstantI(UINT startRegister, int* data, UINT vector4iCount);
    HRESULT SetVertexShaderConstantB(UINT startRegister, const BOOL* data, UINT boolCount);
    HRESULT GetVertexShaderConstantB(UINT startRegister, BOOL* data, UINT boolCount);
    HRESULT SetPixelShaderConstantF(UINT startRegister, const float* data, UINT vector4fCount);
    HRESULT GetPixelShaderConstantF(UINT startRegister, float* data, UINT vector4fCount);
    HRESULT SetPixelShaderConstantI(UINT startRegister, const int* data, UINT vector4iCount);
    HRESULT GetPixelShaderConstantI(UINT startRegister, int* data, UINT vector4iCount);
    HRESULT SetPixelShaderConstantB(UINT startRegister, const BOOL* data, UINT boolCount);
    HRESULT GetPixelShaderConstantB(UINT startRegister, BOOL* data, UINT boolCount);

protected:
    IDirect3DDevice9() = default;
    ~IDirect3DDevice9() override = default;
};

class IDirect3DDevice9Ex : public IDirect3DDevice9 {
public:
    // fullscreenDisplayMode is null when windowed and required otherwise.
    HRESULT ResetEx(D3DPRESENT_PARAMETERS* presentationParameters, D3DDISPLAYMODEEX* fullscreenDisplayMode);

protected:
    IDirect3DDevice9Ex() = default;
    ~IDirect3DDevice9Ex() override = default;
};

// Resources share their bookkeeping through the device child they are built on.
class IDirect3DResource9 : public win32::IUnknown {
protected:
    explicit IDirect3DResource9(CDeviceChild& child) : child(child) {}
    ~IDirect3DResource9() override = default;

private:
    friend class CDeviceChild;
    CDeviceChild& child;
};

class IDirect3DBaseTexture9 : public IDirect3DResource9 {
public:
    DWORD GetLevelCount();

protected:
    using IDirect3DResource9::IDirect3DResource9;
};

class IDirect3DTexture9 : public IDirect3DBaseTexture9 {
public:
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc);
    // The level surface shares the texture's reference count.
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface);
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* lockedRect, const win32::RECT* rect, DWORD flags);
    HRESULT UnlockRect(UINT level);

protected:
    using IDirect3DBaseTexture9::IDirect3DBaseTexture9;
};

class IDirect3DCubeTexture9 : public IDirect3DBaseTexture9 {
public:
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc);
    HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface);
    HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* lockedRect, const win32::RECT* rect,
                     DWORD flags);
    HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level);

protected:
    using IDirect3DBaseTexture9::IDirect3DBaseTexture9;
};

class IDirect3DVolumeTexture9 : public IDirect3DBaseTexture9 {
public:
    HRESULT GetLevelDesc(UINT level, D3DVOLUME_DESC* desc);
    HRESULT LockBox(UINT level, D3DLOCKED_BOX* lockedBox, const D3DBOX* box, DWORD flags);
    HRESULT UnlockBox(UINT level);

protected:
    using IDirect3DBaseTexture9::IDirect3DBaseTexture9;
};

class IDirect3DSurface9 : public IDirect3DResource9 {
public:
    HRESULT GetDesc(D3DSURFACE_DESC* desc);
    HRESULT LockRect(D3DLOCKED_RECT* lockedRect, const win32::RECT* rect, DWORD flags);
    HRESULT UnlockRect();

protected:
    using IDirect3DResource9::IDirect3DResource9;
};

class IDirect3DVertexBuffer9 : public IDirect3DResource9 {
public:
    // offset 0 and size 0 lock the whole buffer; a range beyond the buffer fails.
    HRESULT Lock(UINT offsetToLock, UINT sizeToLock, void** data, DWORD flags);
    HRESULT Unlock();
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc);

protected:
    using IDirect3DResource9::IDirect3DResource9;
};

class IDirect3DIndexBuffer9 : public IDirect3DResource9 {
public:
    HRESULT Lock(UINT offsetToLock, UINT sizeToLock, void** data, DWORD flags);
    HRESULT Unlock();
    HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc);

protected:
    using IDirect3DResource9::IDirect3DResource9;
};

class IDirect3DVertexDeclaration9 : public win32::IUnknown {
public:
    // With null elements only the count (end element included) is answered; otherwise elements must have
    // room for MAXD3DDECLLENGTH + 1, the most a declaration holds.
    HRESULT GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* elementCount);

protected:
    IDirect3DVertexDeclaration9() = default;
    ~IDirect3DVertexDeclaration9() override = default;
};

class IDirect3DVertexShader9 : public win32::IUnknown {
public:
    // With null data only the size in bytes is answered.
    HRESULT GetFunction(void* data, UINT* sizeInBytes);

protected:
    IDirect3DVertexShader9() = default;
    ~IDirect3DVertexShader9() override = default;
};

class IDirect3DPixelShader9 : public win32::IUnknown {
public:
    HRESULT GetFunction(void* data, UINT* sizeInBytes);

protected:
    IDirect3DPixelShader9() = default;
    ~IDirect3DPixelShader9() override = default;
};

}  // namespace d3d9
