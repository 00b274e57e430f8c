// Shader objects: a compiled shader together with its constant table, so that constants can be set by
// name or handle. Created by loaders on any thread; bound through the device's cached setters.
#pragma once

#include <cstdint>

#include "math/math_types.h"
#include "engine/core/resource.h"

namespace win32 {
class IUnknown;
}

namespace d3d9 {
class IDirect3DDevice9;
class IDirect3DVertexShader9;
class IDirect3DPixelShader9;
class ID3DXConstantTable;
}  // namespace d3d9

namespace zuno {

// Plain reference count. Holds one reference on the Direct3D device it was made for.
class CDX9ShaderConstTable : public CResource {
public:
    std::int32_t AddRef() { return ++refCount; }
    std::int32_t Release();
    // Releases the device, the table and the shader, each when present.
    void Destroy() override;

    std::int32_t GetRefCount() const { return refCount; }
    d3d9::IDirect3DDevice9* GetD3DDevice() const { return d3dDevice; }
    d3d9::ID3DXConstantTable* GetConstantTable() const { return constantTable; }

protected:
    friend class CDX9GraphicsDevice;

    CDX9ShaderConstTable() = default;
    ~CDX9ShaderConstTable() override = default;
    // Takes the Direct3D shader, reads the constant table of its code and holds the device, whose count
    // becomes 1; false, with the shader kept for Destroy, when the table cannot be read.
    bool Attach(d3d9::IDirect3DDevice9* device, win32::IUnknown* shader, const void* code,
                std::uint32_t size);

    std::int32_t refCount = 0;
    d3d9::IDirect3DDevice9* d3dDevice = nullptr;
    d3d9::ID3DXConstantTable* constantTable = nullptr;
    // The Direct3D vertex or pixel shader of the derived class.
    win32::IUnknown* d3dShader = nullptr;
};

class CDX9HLVertexShader : public CDX9ShaderConstTable {
public:
    d3d9::IDirect3DVertexShader9* GetD3DShader() const;

private:
    friend class CDX9GraphicsDevice;
    CDX9HLVertexShader() = default;
};

class CDX9HLPixelShader : public CDX9ShaderConstTable {
public:
    d3d9::IDirect3DPixelShader9* GetD3DShader() const;

private:
    friend class CDX9GraphicsDevice;
    CDX9HLPixelShader() = default;
};

// Small operations that engine and game shader code share when they fill constants.
// out = the transpose of m; out may be m.
S_MATRIX44* TransposeMatrix44(S_MATRIX44* out, const S_MATRIX44* m);
// x, y and z of v, w 0.
S_VECTOR4* CopyVector3W0(S_VECTOR4* out, const S_VECTOR4* v);
float FloorToFloat(float value);
// a.x b.x + a.y b.y + a.z b.z + a.w b.w, summed in that order.
float Dot4(const S_VECTOR4* a, const S_VECTOR4* b);

}  // namespace zuno
