// How tests and the platform steer the headless device: the adapter's answers, device loss, the frame
// logs, the call logs, resource contents and the objects still alive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9_frame_log.h"

namespace d3d9 {

// The adapter's answers are process-wide. Devices copy the capabilities when they are created.
// Defaults: shader model 3.0 with the extended 2.x caps, 4 simultaneous render targets, 4 blend matrices,
// anisotropy 16, independent write masks and separate alpha blend, no power-of-two restriction.
D3DCAPS9 GetDefaultCaps();
void SetCapsForTest(const D3DCAPS9& caps);
// The modes listed for D3DFMT_X8R8G8B8; count 0 goes back to the default list (the common modes that
// fit the virtual desktop, and the desktop itself).
void SetDisplayModesForTest(const D3DDISPLAYMODE* modes, UINT count);
// Every format check (and every resource creation) of that format answers `answer` instead of the
// built-in table.
void SetFormatAnswerForTest(D3DFORMAT format, HRESULT answer);
void SetMultiSampleAnswerForTest(D3DFORMAT format, D3DMULTISAMPLE_TYPE type, HRESULT answer);
// Row pitches of resources created from now on: packed rows, or rows padded past their size.
enum class EPitchMode { Packed, Padded };
void SetPitchModeForTest(EPitchMode mode);
// Bytes the default pool may hold per device before creation answers D3DERR_OUTOFVIDEOMEMORY.
void SetVideoMemoryForTest(std::uint64_t bytes);
void ResetAdapterForTest();

// Loss as a display change causes it: present and the cooperative test answer D3DERR_DEVICELOST until
// AllowDeviceReset, then D3DERR_DEVICENOTRESET until a reset succeeds. An Ex device is never lost (false).
bool LoseDevice(IDirect3DDevice9* device);
void AllowDeviceReset(IDirect3DDevice9* device);

// The frame being recorded, and the one the last Present closed (empty before the first). A log stays
// valid until the next Present or Reset of its device.
const CFrameLog& GetCurrentFrameLog(IDirect3DDevice9* device);
const CFrameLog& GetLastFrameLog(IDirect3DDevice9* device);

// The call log, off by default: while on, the device writes one line for each call of SetRenderState,
// SetSamplerState, SetTextureStageState, SetTexture, SetRenderTarget, SetDepthStencilSurface, SetViewport,
// SetScissorRect, Clear, DrawIndexedPrimitive, DrawPrimitive, SetTransform, SetVertexDeclaration,
// SetStreamSource, SetStreamSourceFreq, SetIndices, SetVertexShader, SetPixelShader, SetClipPlane,
// SetSoftwareVertexProcessing and of its vertex and index buffers' Lock, whether the call succeeds or not:
// "SetRenderState(208, 6)", "SetRenderTarget(1, null)", "LockVertexBuffer(0, 0, 0x2000)",
// "Clear(7, 0xff000000, 1, 0)". Numbers are decimal; Clear's colour, Lock's flags and
// SetStreamSourceFreq's setting hexadecimal; SetTransform and SetClipPlane show only their first argument;
// a null object (or viewport, or rectangle) is "null", a named one its name, any other "?". Turning the log
// on starts it empty and without names; turning it off keeps the lines for TakeCallLog.
void EnableCallLog(IDirect3DDevice9* device, bool enable);
void NameForCallLog(IDirect3DDevice9* device, const void* object, std::string name);
// The lines written since the last take, oldest first; the log goes on empty.
std::vector<std::string> TakeCallLog(IDirect3DDevice9* device);

// The constant-call log, off by default and switched apart from the call log: while on, the device keeps
// each call of SetVertexShaderConstantF/I/B and SetPixelShaderConstantF/I/B, whether it succeeds or
// changes anything or not, with the values it passed: four words a register (one in the bool banks), none
// when the call is refused. Turning it on starts it empty; turning it off keeps the calls for the take.
struct SConstantCall {
    EConstantBank bank;
    UINT start;
    UINT count;  // registers
    std::vector<DWORD> values;

    bool operator==(const SConstantCall&) const = default;
};
void EnableConstantCallLog(IDirect3DDevice9* device, bool enable);
// The calls kept since the last take, oldest first; the log goes on empty.
std::vector<SConstantCall> TakeConstantCallLog(IDirect3DDevice9* device);

// A subresource's bytes as they are now, whatever its pool or usage (render targets and depth buffers
// included). Valid until the next call that writes the resource. Bytes nobody wrote read as zeros, but for
// a write lock over a whole level (or buffer) of a new or discarded resource: it may hand over storage that
// an earlier resource of the device left, as a real device gives undefined bytes there.
struct SContentView {
    const BYTE* data;
    UINT rowPitch;
    UINT slicePitch;
    UINT width;
    UINT height;
    UINT depth;
    D3DFORMAT format;
};
bool ViewSurfaceContents(IDirect3DSurface9* surface, SContentView* view);
bool ViewTextureContents(IDirect3DBaseTexture9* texture, UINT face, UINT level, SContentView* view);
// Level 0 of a render-target texture locked for writing, which LockRect refuses for render targets, so
// that a test can give a target the texels a pass should read; the test unlocks it with UnlockRect(0).
// False for a texture that is not a render target or a level locked already.
bool LockRenderTargetForTest(IDirect3DTexture9* texture, D3DLOCKED_RECT* locked);
bool ViewVertexBufferContents(IDirect3DVertexBuffer9* buffer, SContentView* view);
bool ViewIndexBufferContents(IDirect3DIndexBuffer9* buffer, SContentView* view);

// Every object of the layer still alive (Direct3D objects, devices and what callers hold of their
// children), one line each; tests assert that none is left.
struct SLiveObject {
    std::string kind;
    ULONG references;
    std::string description;
};
std::vector<SLiveObject> GetLiveObjects();

}  // namespace d3d9
