/*
 * Builds shader objects from compiled code, binds them through a cache on the device, and supplies
 * small matrix and vector helpers. CreateVertexShader and CreatePixelShader allocate zeroed
 * memory, construct in place, create the Direct3D shader and let Attach add the constant table and
 * the device reference. The setters skip a shader that is already cached and otherwise trade the
 * reference on the old one for one on the new. SetShaderFloatArray writes through the constant
 * table of the cached pixel shader, so that shader has to be bound first.
 */
#include "engine/core/dx9_shader.h"

#include <cmath>
#include <new>

#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_system.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3dx9_shader.h"

namespace zuno {

std::int32_t CDX9ShaderConstTable::Release() {
    // The count is kept in a local because Destroy ends the object's life.
    const std::int32_t count = --refCount;
    if (count == 0) Destroy();
    return count;
}

// Also serves half-built objects, so each pointer is tested. The destructor is called by hand
// because the object was built with placement new in allocator memory.
void CDX9ShaderConstTable::Destroy() {
    if (d3dDevice != nullptr) d3dDevice->Release();
    if (constantTable != nullptr) constantTable->Release();
    if (d3dShader != nullptr) d3dShader->Release();
    this->~CDX9ShaderConstTable();
    if (CDX9System* system = CDX9System::GetSystem()) system->GetAllocator()->Free(this);
}

d3d9::IDirect3DVertexShader9* CDX9HLVertexShader::GetD3DShader() const {
    return static_cast<d3d9::IDirect3DVertexShader9*>(d3dShader);
}

d3d9::IDirect3DPixelShader9* CDX9HLPixelShader::GetD3DShader() const {
    return static_cast<d3d9::IDirect3DPixelShader9*>(d3dShader);
}

bool CDX9ShaderConstTable::Attach(d3d9::IDirect3DDevice9* device, win32::IUnknown* shader, const void* code,
                                  std::uint32_t size) {
    // Stored before anything can fail, so that Destroy releases the shader even when the table
    // cannot be read. The device pointer is set only on success, so Destroy never drops a device
    // reference that was not taken.
    d3dShader = shader;
    if (d3d9::D3DXGetShaderConstantTable(static_cast<const d3d9::DWORD*>(code), size, &constantTable) !=
        d3d9::D3D_OK) {
        constantTable = nullptr;
        return false;
    }
    d3dDevice = device;
    device->AddRef();
    refCount = 1;
    return true;
}

CDX9HLVertexShader* CDX9GraphicsDevice::CreateVertexShader(const void* code, std::uint32_t sizeInBytes) {
    void* memory = allocator->AllocateZeroed(sizeof(CDX9HLVertexShader), &kAllocInfo);
    if (memory == nullptr) return nullptr;
    CDX9HLVertexShader* shader = new (memory) CDX9HLVertexShader();
    d3d9::IDirect3DVertexShader9* d3dShader = nullptr;
    if (code == nullptr ||
        d3dDevice->CreateVertexShader(static_cast<const d3d9::DWORD*>(code), sizeInBytes, &d3dShader) !=
            d3d9::D3D_OK ||
        !shader->Attach(d3dDevice, d3dShader, code, sizeInBytes)) {
        // The count is still 0 on this path, so Destroy is called directly; Release would take it
        // to -1 and free nothing.
        shader->Destroy();
        return nullptr;
    }
    return shader;
}

CDX9HLPixelShader* CDX9GraphicsDevice::CreatePixelShader(const void* code, std::uint32_t sizeInBytes) {
    void* memory = allocator->AllocateZeroed(sizeof(CDX9HLPixelShader), &kAllocInfo);
    if (memory == nullptr) return nullptr;
    CDX9HLPixelShader* shader = new (memory) CDX9HLPixelShader();
    d3d9::IDirect3DPixelShader9* d3dShader = nullptr;
    if (code == nullptr ||
        d3dDevice->CreatePixelShader(static_cast<const d3d9::DWORD*>(code), sizeInBytes, &d3dShader) !=
            d3d9::D3D_OK ||
        !shader->Attach(d3dDevice, d3dShader, code, sizeInBytes)) {
        shader->Destroy();
        return nullptr;
    }
    return shader;
}

void CDX9GraphicsDevice::SetVertexShader(CDX9HLVertexShader* shader) {
    if (shader == vertexShader) return;
    FlushIfPending();
    if (vertexShader != nullptr) vertexShader->Release();
    vertexShader = nullptr;
    // A failed bind leaves nothing cached, so the next bind of the same shader tries again.
    if (d3dDevice->SetVertexShader(shader != nullptr ? shader->GetD3DShader() : nullptr) != d3d9::D3D_OK ||
        shader == nullptr) {
        return;
    }
    vertexShader = shader;
    shader->AddRef();
}

void CDX9GraphicsDevice::SetPixelShader(CDX9HLPixelShader* shader) {
    if (shader == pixelShader) return;
    FlushIfPending();
    if (pixelShader != nullptr) pixelShader->Release();
    pixelShader = nullptr;
    if (d3dDevice->SetPixelShader(shader != nullptr ? shader->GetD3DShader() : nullptr) != d3d9::D3D_OK ||
        shader == nullptr) {
        return;
    }
    pixelShader = shader;
    shader->AddRef();
}

void CDX9GraphicsDevice::SetShaderFloatArray(std::uint32_t handle, std::uint32_t count, const float* values) {
    if (pixelShader == nullptr) return;
    // The count is a number of floats, not of four-float registers.
    pixelShader->constantTable->SetFloatArray(d3dDevice, handle, values, count);
}

// ---- constant operations ----------------------------------------------------------------------------------

S_MATRIX44* TransposeMatrix44(S_MATRIX44* out, const S_MATRIX44* m) {
    // Works from a copy because out may be m; otherwise m[0][1] would be overwritten before
    // m[1][0] needs it.
    const S_MATRIX44 source = *m;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) out->m[r][c] = source.m[c][r];
    }
    return out;
}

S_VECTOR4* CopyVector3W0(S_VECTOR4* out, const S_VECTOR4* v) {
    *out = {v->x, v->y, v->z, 0.0f};
    return out;
}

float FloorToFloat(float value) {
    // Rounds towards negative infinity: -0.5 gives -1, not 0.
    return std::floor(value);
}

float Dot4(const S_VECTOR4* a, const S_VECTOR4* b) {
    float sum = a->x * b->x;
    sum += a->y * b->y;
    sum += a->z * b->z;
    sum += a->w * b->w;
    return sum;
}

}  // namespace zuno
