#include "tests/engine/render/constant_call_log.h"

#include <type_traits>
#include <utility>

#include "platform/d3d9/d3d9.h"

namespace zuno_test {
namespace {

std::vector<SConstantCall>* g_calls = nullptr;

template <class T>
SConstantCall MakeCall(bool vertex, EConstantBank bank, std::uint32_t start, std::uint32_t count,
                       const T* data, std::uint32_t perRegister) {
    SConstantCall call{vertex, bank, start, count, {}, {}};
    if (data != nullptr) {
        if constexpr (std::is_same_v<T, float>) {
            call.floats.assign(data, data + std::size_t{count} * perRegister);
        } else {
            call.words.assign(data, data + std::size_t{count} * perRegister);
        }
    }
    return call;
}

}  // namespace

CConstantCallLog::CConstantCallLog() {
    g_calls = &calls;
}

CConstantCallLog::~CConstantCallLog() {
    g_calls = nullptr;
}

void CConstantCallLog::Record(SConstantCall call) {
    if (g_calls != nullptr) g_calls->push_back(std::move(call));
}

}  // namespace zuno_test

// The wrappers: the linker sends every call of the six setters here and the stand-in's definitions answer
// to the __real_ names. Member functions take the object as their first argument.
using namespace d3d9;
using zuno_test::CConstantCallLog;
using zuno_test::EConstantBank;
using zuno_test::MakeCall;

extern "C" {

HRESULT __real__ZN4d3d916IDirect3DDevice924SetVertexShaderConstantFEjPKfj(IDirect3DDevice9*, UINT,
                                                                          const float*, UINT);
HRESULT __wrap__ZN4d3d916IDirect3DDevice924SetVertexShaderConstantFEjPKfj(IDirect3DDevice9* device,
                                                                          UINT start, const float* data,
                                                                          UINT count) {
    CConstantCallLog::Record(MakeCall(true, EConstantBank::Float, start, count, data, 4));
    return __real__ZN4d3d916IDirect3DDevice924SetVertexShaderConstantFEjPKfj(device, start, data, count);
}

HRESULT __real__ZN4d3d916IDirect3DDevice924SetVertexShaderConstantIEjPKij(IDirect3DDevice9*, UINT, const int*,
                                                                          UINT);
HRESULT __wrap__ZN4d3d916IDirect3DDevice924SetVertexShaderConstantIEjPKij(IDirect3DDevice9* device,
                                                                          UINT start, const int* data,
                                                                          UINT count) {
    CConstantCallLog::Record(MakeCall(true, EConstantBank::Int, start, count, data, 4));
    return __real__ZN4d3d916IDirect3DDevice924SetVertexShaderConstantIEjPKij(device, start, data, count);
}

HRESULT __real__ZN4d3d916IDirect3DDevice924SetVertexShaderConstantBEjPKij(IDirect3DDevice9*, UINT,
                                                                          const BOOL*, UINT);
HRESULT __wrap__ZN4d3d916IDirect3DDevice924SetVertexShaderConstantBEjPKij(IDirect3DDevice9* device,
                                                                          UINT start, const BOOL* data,
                                                                          UINT count) {
    CConstantCallLog::Record(MakeCall(true, EConstantBank::Bool, start, count, data, 1));
    return __real__ZN4d3d916IDirect3DDevice924SetVertexShaderConstantBEjPKij(device, start, data, count);
}

HRESULT __real__ZN4d3d916IDirect3DDevice923SetPixelShaderConstantFEjPKfj(IDirect3DDevice9*, UINT,
                                                                         const float*, UINT);
HRESULT __wrap__ZN4d3d916IDirect3DDevice923SetPixelShaderConstantFEjPKfj(IDirect3DDevice9* device, UINT start,
                                                                         const float* data, UINT count) {
    CConstantCallLog::Record(MakeCall(false, EConstantBank::Float, start, count, data, 4));
    return __real__ZN4d3d916IDirect3DDevice923SetPixelShaderConstantFEjPKfj(device, start, data, count);
}

HRESULT __real__ZN4d3d916IDirect3DDevice923SetPixelShaderConstantIEjPKij(IDirect3DDevice9*, UINT, const int*,
                                                                         UINT);
HRESULT __wrap__ZN4d3d916IDirect3DDevice923SetPixelShaderConstantIEjPKij(IDirect3DDevice9* device, UINT start,
                                                                         const int* data, UINT count) {
    CConstantCallLog::Record(MakeCall(false, EConstantBank::Int, start, count, data, 4));
    return __real__ZN4d3d916IDirect3DDevice923SetPixelShaderConstantIEjPKij(device, start, data, count);
}

HRESULT __real__ZN4d3d916IDirect3DDevice923SetPixelShaderConstantBEjPKij(IDirect3DDevice9*, UINT, const BOOL*,
                                                                         UINT);
HRESULT __wrap__ZN4d3d916IDirect3DDevice923SetPixelShaderConstantBEjPKij(IDirect3DDevice9* device, UINT start,
                                                                         const BOOL* data, UINT count) {
    CConstantCallLog::Record(MakeCall(false, EConstantBank::Bool, start, count, data, 1));
    return __real__ZN4d3d916IDirect3DDevice923SetPixelShaderConstantBEjPKij(device, start, data, count);
}

}  // extern "C"
