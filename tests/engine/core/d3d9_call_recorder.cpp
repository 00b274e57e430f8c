#include "tests/engine/core/d3d9_call_recorder.h"

#include <cstdio>
#include <sstream>

#include "platform/d3d9/d3d9.h"

namespace zuno_test {

namespace {

CD3D9CallRecorder* g_recorder = nullptr;

std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%x", value);
    return text;
}

// Arguments are numbers, or objects written by their recorded names.
struct SObject {
    const void* pointer;
};

void Append(std::ostringstream& line, const SObject& object) {
    line << g_recorder->NameOf(object.pointer);
}
void Append(std::ostringstream& line, const std::string& text) {
    line << text;
}
template <class T>
void Append(std::ostringstream& line, const T& value) {
    line << value;
}

template <class... TArgs>
void Record(const char* method, const TArgs&... args) {
    if (g_recorder == nullptr) return;
    std::ostringstream line;
    line << method << '(';
    const char* separator = "";
    ((line << separator, Append(line, args), separator = ", "), ...);
    line << ')';
    g_recorder->Record(line.str());
}

}  // namespace

CD3D9CallRecorder::CD3D9CallRecorder() {
    g_recorder = this;
}

CD3D9CallRecorder::~CD3D9CallRecorder() {
    g_recorder = nullptr;
}

CD3D9CallRecorder* CD3D9CallRecorder::Active() {
    return g_recorder;
}

void CD3D9CallRecorder::Name(const void* object, std::string name) {
    names[object] = std::move(name);
}

std::string CD3D9CallRecorder::NameOf(const void* object) const {
    if (object == nullptr) return "null";
    const auto found = names.find(object);
    return found != names.end() ? found->second : "?";
}

std::vector<std::string> CD3D9CallRecorder::CallsOf(std::string_view method) const {
    std::vector<std::string> lines;
    for (const std::string& line : calls) {
        if (line.size() > method.size() && line.compare(0, method.size(), method) == 0 &&
            line[method.size()] == '(') {
            lines.push_back(line);
        }
    }
    return lines;
}

}  // namespace zuno_test

// The wrappers: the linker sends the engine's calls here and the stand-in's own definitions answer to
// the __real_ names. Member functions take the object as their first argument.
using zuno_test::Hex;
using zuno_test::Record;
using zuno_test::SObject;
using namespace d3d9;

extern "C" {

HRESULT __real__ZN4d3d916IDirect3DDevice914SetRenderStateENS_18D3DRENDERSTATETYPEEj(IDirect3DDevice9*,
                                                                                    D3DRENDERSTATETYPE,
                                                                                    DWORD);
HRESULT __wrap__ZN4d3d916IDirect3DDevice914SetRenderStateENS_18D3DRENDERSTATETYPEEj(IDirect3DDevice9* device,
                                                                                    D3DRENDERSTATETYPE state,
                                                                                    DWORD value) {
    Record("SetRenderState", static_cast<unsigned>(state), value);
    return __real__ZN4d3d916IDirect3DDevice914SetRenderStateENS_18D3DRENDERSTATETYPEEj(device, state, value);
}

HRESULT __real__ZN4d3d916IDirect3DDevice915SetSamplerStateEjNS_19D3DSAMPLERSTATETYPEEj(IDirect3DDevice9*,
                                                                                       DWORD,
                                                                                       D3DSAMPLERSTATETYPE,
                                                                                       DWORD);
HRESULT __wrap__ZN4d3d916IDirect3DDevice915SetSamplerStateEjNS_19D3DSAMPLERSTATETYPEEj(
    IDirect3DDevice9* device, DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
    Record("SetSamplerState", sampler, static_cast<unsigned>(type), value);
    return __real__ZN4d3d916IDirect3DDevice915SetSamplerStateEjNS_19D3DSAMPLERSTATETYPEEj(device, sampler,
                                                                                          type, value);
}

HRESULT __real__ZN4d3d916IDirect3DDevice920SetTextureStageStateEjNS_24D3DTEXTURESTAGESTATETYPEEj(
    IDirect3DDevice9*, DWORD, D3DTEXTURESTAGESTATETYPE, DWORD);
HRESULT __wrap__ZN4d3d916IDirect3DDevice920SetTextureStageStateEjNS_24D3DTEXTURESTAGESTATETYPEEj(
    IDirect3DDevice9* device, DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    Record("SetTextureStageState", stage, static_cast<unsigned>(type), value);
    return __real__ZN4d3d916IDirect3DDevice920SetTextureStageStateEjNS_24D3DTEXTURESTAGESTATETYPEEj(
        device, stage, type, value);
}

HRESULT __real__ZN4d3d916IDirect3DDevice910SetTextureEjPNS_21IDirect3DBaseTexture9E(IDirect3DDevice9*, DWORD,
                                                                                    IDirect3DBaseTexture9*);
HRESULT __wrap__ZN4d3d916IDirect3DDevice910SetTextureEjPNS_21IDirect3DBaseTexture9E(
    IDirect3DDevice9* device, DWORD stage, IDirect3DBaseTexture9* texture) {
    Record("SetTexture", stage, SObject{texture});
    return __real__ZN4d3d916IDirect3DDevice910SetTextureEjPNS_21IDirect3DBaseTexture9E(device, stage,
                                                                                       texture);
}

HRESULT __real__ZN4d3d916IDirect3DDevice915SetRenderTargetEjPNS_17IDirect3DSurface9E(IDirect3DDevice9*, UINT,
                                                                                     IDirect3DSurface9*);
HRESULT __wrap__ZN4d3d916IDirect3DDevice915SetRenderTargetEjPNS_17IDirect3DSurface9E(
    IDirect3DDevice9* device, UINT index, IDirect3DSurface9* surface) {
    Record("SetRenderTarget", index, SObject{surface});
    return __real__ZN4d3d916IDirect3DDevice915SetRenderTargetEjPNS_17IDirect3DSurface9E(device, index,
                                                                                        surface);
}

HRESULT __real__ZN4d3d916IDirect3DDevice922SetDepthStencilSurfaceEPNS_17IDirect3DSurface9E(
    IDirect3DDevice9*, IDirect3DSurface9*);
HRESULT __wrap__ZN4d3d916IDirect3DDevice922SetDepthStencilSurfaceEPNS_17IDirect3DSurface9E(
    IDirect3DDevice9* device, IDirect3DSurface9* surface) {
    Record("SetDepthStencilSurface", SObject{surface});
    return __real__ZN4d3d916IDirect3DDevice922SetDepthStencilSurfaceEPNS_17IDirect3DSurface9E(device,
                                                                                              surface);
}

HRESULT __real__ZN4d3d916IDirect3DDevice911SetViewportEPKNS_12D3DVIEWPORT9E(IDirect3DDevice9*,
                                                                            const D3DVIEWPORT9*);
HRESULT __wrap__ZN4d3d916IDirect3DDevice911SetViewportEPKNS_12D3DVIEWPORT9E(IDirect3DDevice9* device,
                                                                            const D3DVIEWPORT9* viewport) {
    Record("SetViewport", viewport->X, viewport->Y, viewport->Width, viewport->Height, viewport->MinZ,
           viewport->MaxZ);
    return __real__ZN4d3d916IDirect3DDevice911SetViewportEPKNS_12D3DVIEWPORT9E(device, viewport);
}

HRESULT __real__ZN4d3d916IDirect3DDevice914SetScissorRectEPKN5win324RECTE(IDirect3DDevice9*,
                                                                          const win32::RECT*);
HRESULT __wrap__ZN4d3d916IDirect3DDevice914SetScissorRectEPKN5win324RECTE(IDirect3DDevice9* device,
                                                                          const win32::RECT* rect) {
    Record("SetScissorRect", rect->left, rect->top, rect->right, rect->bottom);
    return __real__ZN4d3d916IDirect3DDevice914SetScissorRectEPKN5win324RECTE(device, rect);
}

HRESULT __real__ZN4d3d916IDirect3DDevice95ClearEjPKNS_7D3DRECTEjjfj(IDirect3DDevice9*, DWORD, const D3DRECT*,
                                                                    DWORD, D3DCOLOR, float, DWORD);
HRESULT __wrap__ZN4d3d916IDirect3DDevice95ClearEjPKNS_7D3DRECTEjjfj(IDirect3DDevice9* device, DWORD rectCount,
                                                                    const D3DRECT* rects, DWORD flags,
                                                                    D3DCOLOR color, float z, DWORD stencil) {
    Record("Clear", flags, Hex(color), z, stencil);
    return __real__ZN4d3d916IDirect3DDevice95ClearEjPKNS_7D3DRECTEjjfj(device, rectCount, rects, flags, color,
                                                                       z, stencil);
}

HRESULT __real__ZN4d3d916IDirect3DDevice920DrawIndexedPrimitiveENS_16D3DPRIMITIVETYPEEijjjj(IDirect3DDevice9*,
                                                                                            D3DPRIMITIVETYPE,
                                                                                            INT, UINT, UINT,
                                                                                            UINT, UINT);
HRESULT __wrap__ZN4d3d916IDirect3DDevice920DrawIndexedPrimitiveENS_16D3DPRIMITIVETYPEEijjjj(
    IDirect3DDevice9* device, D3DPRIMITIVETYPE type, INT baseVertex, UINT minVertex, UINT vertexCount,
    UINT startIndex, UINT primitiveCount) {
    Record("DrawIndexedPrimitive", static_cast<unsigned>(type), baseVertex, minVertex, vertexCount,
           startIndex, primitiveCount);
    return __real__ZN4d3d916IDirect3DDevice920DrawIndexedPrimitiveENS_16D3DPRIMITIVETYPEEijjjj(
        device, type, baseVertex, minVertex, vertexCount, startIndex, primitiveCount);
}

HRESULT __real__ZN4d3d916IDirect3DDevice913DrawPrimitiveENS_16D3DPRIMITIVETYPEEjj(IDirect3DDevice9*,
                                                                                  D3DPRIMITIVETYPE, UINT,
                                                                                  UINT);
HRESULT __wrap__ZN4d3d916IDirect3DDevice913DrawPrimitiveENS_16D3DPRIMITIVETYPEEjj(IDirect3DDevice9* device,
                                                                                  D3DPRIMITIVETYPE type,
                                                                                  UINT startVertex,
                                                                                  UINT primitiveCount) {
    Record("DrawPrimitive", static_cast<unsigned>(type), startVertex, primitiveCount);
    return __real__ZN4d3d916IDirect3DDevice913DrawPrimitiveENS_16D3DPRIMITIVETYPEEjj(
        device, type, startVertex, primitiveCount);
}

HRESULT __real__ZN4d3d916IDirect3DDevice912SetTransformENS_21D3DTRANSFORMSTATETYPEEPKNS_9D3DMATRIXE(
    IDirect3DDevice9*, D3DTRANSFORMSTATETYPE, const D3DMATRIX*);
HRESULT __wrap__ZN4d3d916IDirect3DDevice912SetTransformENS_21D3DTRANSFORMSTATETYPEEPKNS_9D3DMATRIXE(
    IDirect3DDevice9* device, D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
    Record("SetTransform", static_cast<unsigned>(state));
    return __real__ZN4d3d916IDirect3DDevice912SetTransformENS_21D3DTRANSFORMSTATETYPEEPKNS_9D3DMATRIXE(
        device, state, matrix);
}

HRESULT __real__ZN4d3d916IDirect3DDevice920SetVertexDeclarationEPNS_27IDirect3DVertexDeclaration9E(
    IDirect3DDevice9*, IDirect3DVertexDeclaration9*);
HRESULT __wrap__ZN4d3d916IDirect3DDevice920SetVertexDeclarationEPNS_27IDirect3DVertexDeclaration9E(
    IDirect3DDevice9* device, IDirect3DVertexDeclaration9* declaration) {
    Record("SetVertexDeclaration", SObject{declaration});
    return __real__ZN4d3d916IDirect3DDevice920SetVertexDeclarationEPNS_27IDirect3DVertexDeclaration9E(
        device, declaration);
}

HRESULT __real__ZN4d3d916IDirect3DDevice915SetStreamSourceEjPNS_22IDirect3DVertexBuffer9Ejj(
    IDirect3DDevice9*, UINT, IDirect3DVertexBuffer9*, UINT, UINT);
HRESULT __wrap__ZN4d3d916IDirect3DDevice915SetStreamSourceEjPNS_22IDirect3DVertexBuffer9Ejj(
    IDirect3DDevice9* device, UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) {
    Record("SetStreamSource", stream, SObject{buffer}, offset, stride);
    return __real__ZN4d3d916IDirect3DDevice915SetStreamSourceEjPNS_22IDirect3DVertexBuffer9Ejj(
        device, stream, buffer, offset, stride);
}

HRESULT __real__ZN4d3d916IDirect3DDevice919SetStreamSourceFreqEjj(IDirect3DDevice9*, UINT, UINT);
HRESULT __wrap__ZN4d3d916IDirect3DDevice919SetStreamSourceFreqEjj(IDirect3DDevice9* device, UINT stream,
                                                                  UINT setting) {
    Record("SetStreamSourceFreq", stream, Hex(setting));
    return __real__ZN4d3d916IDirect3DDevice919SetStreamSourceFreqEjj(device, stream, setting);
}

HRESULT __real__ZN4d3d916IDirect3DDevice910SetIndicesEPNS_21IDirect3DIndexBuffer9E(IDirect3DDevice9*,
                                                                                   IDirect3DIndexBuffer9*);
HRESULT __wrap__ZN4d3d916IDirect3DDevice910SetIndicesEPNS_21IDirect3DIndexBuffer9E(
    IDirect3DDevice9* device, IDirect3DIndexBuffer9* indices) {
    Record("SetIndices", SObject{indices});
    return __real__ZN4d3d916IDirect3DDevice910SetIndicesEPNS_21IDirect3DIndexBuffer9E(device, indices);
}

HRESULT __real__ZN4d3d916IDirect3DDevice915SetVertexShaderEPNS_22IDirect3DVertexShader9E(
    IDirect3DDevice9*, IDirect3DVertexShader9*);
HRESULT __wrap__ZN4d3d916IDirect3DDevice915SetVertexShaderEPNS_22IDirect3DVertexShader9E(
    IDirect3DDevice9* device, IDirect3DVertexShader9* shader) {
    Record("SetVertexShader", SObject{shader});
    return __real__ZN4d3d916IDirect3DDevice915SetVertexShaderEPNS_22IDirect3DVertexShader9E(device, shader);
}

HRESULT __real__ZN4d3d916IDirect3DDevice914SetPixelShaderEPNS_21IDirect3DPixelShader9E(
    IDirect3DDevice9*, IDirect3DPixelShader9*);
HRESULT __wrap__ZN4d3d916IDirect3DDevice914SetPixelShaderEPNS_21IDirect3DPixelShader9E(
    IDirect3DDevice9* device, IDirect3DPixelShader9* shader) {
    Record("SetPixelShader", SObject{shader});
    return __real__ZN4d3d916IDirect3DDevice914SetPixelShaderEPNS_21IDirect3DPixelShader9E(device, shader);
}

HRESULT __real__ZN4d3d916IDirect3DDevice912SetClipPlaneEjPKf(IDirect3DDevice9*, DWORD, const float*);
HRESULT __wrap__ZN4d3d916IDirect3DDevice912SetClipPlaneEjPKf(IDirect3DDevice9* device, DWORD index,
                                                             const float* plane) {
    Record("SetClipPlane", index);
    return __real__ZN4d3d916IDirect3DDevice912SetClipPlaneEjPKf(device, index, plane);
}

HRESULT __real__ZN4d3d916IDirect3DDevice927SetSoftwareVertexProcessingEi(IDirect3DDevice9*, BOOL);
HRESULT __wrap__ZN4d3d916IDirect3DDevice927SetSoftwareVertexProcessingEi(IDirect3DDevice9* device,
                                                                         BOOL software) {
    Record("SetSoftwareVertexProcessing", software);
    return __real__ZN4d3d916IDirect3DDevice927SetSoftwareVertexProcessingEi(device, software);
}

HRESULT __real__ZN4d3d922IDirect3DVertexBuffer94LockEjjPPvj(IDirect3DVertexBuffer9*, UINT, UINT, void**,
                                                            DWORD);
HRESULT __wrap__ZN4d3d922IDirect3DVertexBuffer94LockEjjPPvj(IDirect3DVertexBuffer9* buffer, UINT offset,
                                                            UINT size, void** data, DWORD flags) {
    Record("LockVertexBuffer", offset, size, Hex(flags));
    return __real__ZN4d3d922IDirect3DVertexBuffer94LockEjjPPvj(buffer, offset, size, data, flags);
}

HRESULT __real__ZN4d3d921IDirect3DIndexBuffer94LockEjjPPvj(IDirect3DIndexBuffer9*, UINT, UINT, void**, DWORD);
HRESULT __wrap__ZN4d3d921IDirect3DIndexBuffer94LockEjjPPvj(IDirect3DIndexBuffer9* buffer, UINT offset,
                                                           UINT size, void** data, DWORD flags) {
    Record("LockIndexBuffer", offset, size, Hex(flags));
    return __real__ZN4d3d921IDirect3DIndexBuffer94LockEjjPPvj(buffer, offset, size, data, flags);
}

}  // extern "C"
