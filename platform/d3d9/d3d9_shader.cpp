// Shader objects: compiled code checked for its stage and kept.
#include "platform/d3d9/d3d9_device_local.h"

#include <cstring>
#include <new>

#include "platform/d3d9/d3d9_shader_code.h"

namespace d3d9 {

namespace {

// Serves both GetFunction methods as a size query and a copy. With null data only the size is
// written. With a buffer, *sizeInBytes is first read as its capacity and then replaced by the
// bytes copied: 100 bytes of code and a capacity of 64 fail with both outputs untouched.
HRESULT GetCode(const std::vector<BYTE>& code, void* data, UINT* sizeInBytes) {
    if (sizeInBytes == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    if (data != nullptr) {
        if (*sizeInBytes < code.size()) {
            return D3DERR_INVALIDCALL;
        }
        std::memcpy(data, code.data(), code.size());
    }
    *sizeInBytes = static_cast<UINT>(code.size());
    return D3D_OK;
}

template <class TShader, class TInterface>
HRESULT CreateShader(CDevice& device, const DWORD* code, UINT sizeInBytes, bool pixelStage,
                     TInterface** shader) {
    if (shader == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *shader = nullptr;
    // Runs before the guard is taken, since it reads only the caller's tokens. *shader is already
    // null here, so a refused call leaves no stale pointer behind.
    if (code == nullptr || win32::FAILED(ValidateShaderCode(code, sizeInBytes, pixelStage))) {
        return D3DERR_INVALIDCALL;
    }
    auto guard = device.Guard();
    // A failed allocation becomes E_OUTOFMEMORY, so bad_alloc does not cross the interface; the
    // unique_ptr frees a half-built shader.
    try {
        auto created = std::make_unique<TShader>(device);
        const auto* bytes = reinterpret_cast<const BYTE*>(code);
        // Keeps all sizeInBytes, including any bytes after the end token, so GetFunction returns
        // exactly what was passed in.
        created->code.assign(bytes, bytes + sizeInBytes);
        return PublishChild(std::move(created), shader);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace

HRESULT IDirect3DDevice9::CreateVertexShader(const DWORD* code, UINT sizeInBytes,
                                             IDirect3DVertexShader9** shader) {
    return CreateShader<CVertexShader>(DeviceOf(*this), code, sizeInBytes, false, shader);
}

HRESULT IDirect3DDevice9::CreatePixelShader(const DWORD* code, UINT sizeInBytes,
                                            IDirect3DPixelShader9** shader) {
    return CreateShader<CPixelShader>(DeviceOf(*this), code, sizeInBytes, true, shader);
}

HRESULT IDirect3DVertexShader9::GetFunction(void* data, UINT* sizeInBytes) {
    return GetCode(static_cast<CVertexShader&>(*this).code, data, sizeInBytes);
}

HRESULT IDirect3DPixelShader9::GetFunction(void* data, UINT* sizeInBytes) {
    return GetCode(static_cast<CPixelShader&>(*this).code, data, sizeInBytes);
}

}  // namespace d3d9
