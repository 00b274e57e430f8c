// Compiled shader code and its constant table: the input's words made into a vertex and a pixel shader
// on the headless device, and its constant table read, described and set.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3dx9_shader.h"
#include "tests/fuzz/support/fuzz_harness.h"
#include "tools/content/shader_code_writer.h"

namespace {

using namespace d3d9;

IDirect3DDevice9* Device() {
    static IDirect3DDevice9* device = [] {
        static int window;
        IDirect3D9* object = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS presentation{};
        presentation.BackBufferWidth = 64;
        presentation.BackBufferHeight = 64;
        presentation.BackBufferFormat = D3DFMT_X8R8G8B8;
        presentation.BackBufferCount = 1;
        presentation.SwapEffect = D3DSWAPEFFECT_DISCARD;
        presentation.hDeviceWindow = reinterpret_cast<win32::HWND>(&window);
        presentation.Windowed = win32::TRUE;
        IDirect3DDevice9* made = nullptr;
        if (object == nullptr ||
            object->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, reinterpret_cast<win32::HWND>(&window),
                                 D3DCREATE_HARDWARE_VERTEXPROCESSING, &presentation, &made) != D3D_OK) {
            std::abort();
        }
        object->Release();
        return made;
    }();
    return device;
}

fuzz::Bytes BytesOfWords(const std::vector<std::uint32_t>& words) {
    fuzz::Bytes bytes(words.size() * 4);
    std::memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
}

std::vector<fuzz::Bytes> Seeds() {
    using content::EShaderConstantClass;
    using content::EShaderConstantType;
    using content::EShaderRegisterSet;
    std::vector<fuzz::Bytes> seeds;
    content::CShaderCodeWriter vertex(content::EShaderStage::Vertex, 3, 0);
    vertex.AddConstant({"Fuzz0", EShaderRegisterSet::Float4, 0, 4, EShaderConstantClass::MatrixColumns,
                        EShaderConstantType::Float, 4, 4, 1});
    vertex.AddConstant({"Fuzz1", EShaderRegisterSet::Bool, 0, 2, EShaderConstantClass::Scalar,
                        EShaderConstantType::Bool, 1, 1, 2});
    vertex.AddInstruction(0x0001, {0x800F0000, 0x90E40000});
    seeds.push_back(BytesOfWords(vertex.Write()));
    content::CShaderCodeWriter pixel(content::EShaderStage::Pixel, 2, 0);
    pixel.AddConstant({"Fuzz2", EShaderRegisterSet::Sampler, 0, 1, EShaderConstantClass::Object,
                       EShaderConstantType::Sampler2D, 1, 1, 1});
    pixel.AddConstant({"Fuzz3", EShaderRegisterSet::Int4, 1, 1, EShaderConstantClass::Vector,
                       EShaderConstantType::Int, 1, 4, 1});
    pixel.AddInstruction(0x0042, {0x800F0000, 0xB0E40000, 0xA0E40800});
    seeds.push_back(BytesOfWords(pixel.Write()));
    return seeds;
}

void Run(fuzz::Input input) {
    IDirect3DDevice9* device = Device();
    std::vector<DWORD> code((input.size() + 3) / 4);
    if (!input.empty()) std::memcpy(code.data(), input.data(), input.size());
    const auto bytes = static_cast<UINT>(input.size());
    IDirect3DVertexShader9* vertex = nullptr;
    if (device->CreateVertexShader(code.data(), bytes, &vertex) == D3D_OK) vertex->Release();
    IDirect3DPixelShader9* pixel = nullptr;
    if (device->CreatePixelShader(code.data(), bytes, &pixel) == D3D_OK) pixel->Release();
    ID3DXConstantTable* table = nullptr;
    if (D3DXGetShaderConstantTable(code.data(), bytes, &table) != D3D_OK) return;
    D3DXCONSTANTTABLE_DESC description{};
    table->GetDesc(&description);
    const float values[64] = {1.0f};
    for (D3DXHANDLE handle = 0; handle <= description.Constants + 1 && handle < 64; ++handle) {
        D3DXCONSTANT_DESC constant{};
        UINT count = 0;
        table->GetConstantDesc(handle, &constant, &count);
        table->GetSamplerIndex(handle);
        table->SetFloatArray(device, handle, values, 64);
        table->SetBoolArray(device, handle, reinterpret_cast<const BOOL*>(values), 16);
    }
    for (const char* name : {"Fuzz0", "Fuzz1", "Fuzz2", "Fuzz3"}) {
        const D3DXHANDLE handle = table->GetConstantByName(0, name);
        D3DXMATRIX matrices[4] = {};
        table->SetMatrixArray(device, handle, matrices, 4);
    }
    table->Release();
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(shader_code, Seeds, Run)
