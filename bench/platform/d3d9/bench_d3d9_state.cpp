// The device's hot setters and a 20,000-draw frame. A redundant SetRenderState is measured against the
// same store into a plain array; the frame against the 16.7 ms of a 60-frame second.
#include <cstdio>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"

#include "platform/d3d9/d3d9.h"

namespace {

using namespace d3d9;

// Measures the cost of calls on a Direct3D 9 device in two ways: one render state set again and
// again to the same value, beside a single array store, and a synthetic frame of many indexed
// draws. Each device benchmark creates its own device before its timed loop and releases it
// afterwards, so no device state passes from one to the next. The reporter in main collects the
// times, from which two ratios and the frame time are printed.
constexpr int kFrameDraws = 20000;

// The handle is just the address of a static variable: not null and the same on every call, with
// no window created or shown behind it.
win32::HWND BenchWindow() {
    static int window;
    return reinterpret_cast<win32::HWND>(&window);
}

// The caller owns the returned device and must release it. The Direct3D object can be released
// here at once, because a device holds its own reference to the object that created it.
IDirect3DDevice9* CreateBenchDevice(DWORD flags) {
    IDirect3D9* object = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS presentation{};
    presentation.BackBufferWidth = 1280;
    presentation.BackBufferHeight = 720;
    presentation.BackBufferFormat = D3DFMT_A8R8G8B8;
    presentation.BackBufferCount = 1;
    presentation.SwapEffect = D3DSWAPEFFECT_DISCARD;
    presentation.hDeviceWindow = BenchWindow();
    presentation.Windowed = win32::TRUE;
    presentation.EnableAutoDepthStencil = win32::TRUE;
    presentation.AutoDepthStencilFormat = D3DFMT_D24S8;
    IDirect3DDevice9* device = nullptr;
    object->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, BenchWindow(), flags, &presentation, &device);
    object->Release();
    return device;
}

void BM_ArrayStoreBaseline(benchmark::State& state) {
    std::vector<DWORD> renderStates(kRenderStateLimit, 0);
    DWORD index = D3DRS_CULLMODE;
    // Hides the constant from the compiler, so the store goes through an index known only at run
    // time, as a setter's would.
    benchmark::DoNotOptimize(index);
    for (auto _ : state) {
        renderStates[index] = D3DCULL_NONE;
        // Without this barrier the identical stores could be folded into one and the loop would
        // time nothing.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ArrayStoreBaseline);

void RedundantSetRenderState(benchmark::State& state, DWORD flags) {
    IDirect3DDevice9* device = CreateBenchDevice(flags);
    D3DRENDERSTATETYPE renderState = D3DRS_CULLMODE;
    benchmark::DoNotOptimize(renderState);
    // Direct3D's default cull mode is counter-clockwise, so the first call changes the state and
    // every later one repeats the value already set.
    for (auto _ : state) {
        benchmark::DoNotOptimize(device->SetRenderState(renderState, D3DCULL_NONE));
    }
    device->Release();
}

void BM_RedundantSetRenderState(benchmark::State& state) {
    RedundantSetRenderState(state, D3DCREATE_HARDWARE_VERTEXPROCESSING);
}
BENCHMARK(BM_RedundantSetRenderState);

// The multithreaded flag asks the device to guard its calls for use from several threads. The gap
// between this result and the one above is the price of that guard on a call that changes nothing.
void BM_RedundantSetRenderStateMultithreaded(benchmark::State& state) {
    RedundantSetRenderState(state, D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED);
}
BENCHMARK(BM_RedundantSetRenderStateMultithreaded);

// A frame as a scene draws it: every draw binds one of a few textures, writes a world matrix into four
// constant registers and draws indexed; every fourth draw changes the blend state. Multithreaded, as the
// game creates its device.
void BM_Frame20000Draws(benchmark::State& state) {
    IDirect3DDevice9* device =
        CreateBenchDevice(D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED);
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {0, 12, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
        D3DDECL_END,
    };
    IDirect3DVertexDeclaration9* declaration = nullptr;
    IDirect3DVertexBuffer9* vertices = nullptr;
    IDirect3DIndexBuffer9* indices = nullptr;
    device->CreateVertexDeclaration(elements, &declaration);
    // A vertex is 20 bytes, 12 of position and 8 of texture coordinates, which must agree with the
    // declaration above and the stride given to SetStreamSource. The 3,072 indices of 2 bytes
    // cover the 3,000 that a draw of 1,000 triangles reads.
    device->CreateVertexBuffer(1024 * 20, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vertices, nullptr);
    device->CreateIndexBuffer(3072 * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices, nullptr);
    std::vector<IDirect3DTexture9*> textures(8);
    for (IDirect3DTexture9*& texture : textures) {
        device->CreateTexture(64, 64, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &texture, nullptr);
    }
    device->SetVertexDeclaration(declaration);
    device->SetStreamSource(0, vertices, 0, 20);
    device->SetIndices(indices);
    float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    HRESULT failed = D3D_OK;
    for (auto _ : state) {
        device->BeginScene();
        for (int draw = 0; draw < kFrameDraws; ++draw) {
            // Element 12 starts the matrix's fourth row. Changing it on each draw means the four
            // registers never receive the same contents twice in a row.
            world[12] = static_cast<float>(draw);
            // With eight textures taken in turn, neighbouring draws always bind different ones,
            // also from draw 19,999 (texture 7) to draw 0 of the next frame, so no bind is
            // redundant.
            device->SetTexture(0, textures[draw % 8]);
            device->SetVertexShaderConstantF(4, world, 4);
            // Draws 0, 4, 8 and 12 set blending to 0, 1, 0 and 1, which makes 5,000 calls a frame.
            // The last, at draw 19,996, sets 1 and the next frame opens with 0, so the value
            // alternates across frames too.
            if (draw % 4 == 0) {
                device->SetRenderState(D3DRS_ALPHABLENDENABLE, (draw / 4) % 2);
            }
            const HRESULT result = device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 1024, 0, 1000);
            // Keeps the latest failure, so a later draw that succeeds cannot hide it. It is
            // reported once, after the timed loop.
            failed = result != D3D_OK ? result : failed;
        }
        device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr);
    }
    // The rate flag divides the total number of draws by the measured time: a frame of 16.7 ms
    // would show about 1.2 million draws a second.
    state.counters["draws/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFrameDraws,
                                                   benchmark::Counter::kIsRate);
    if (failed != D3D_OK) {
        state.SkipWithError("a draw failed");
    }
    for (IDirect3DTexture9* texture : textures) {
        texture->Release();
    }
    indices->Release();
    vertices->Release();
    declaration->Release();
    device->Release();
}
BENCHMARK(BM_Frame20000Draws)->Unit(benchmark::kMillisecond);

// Keeps each run's time per iteration so that main can print the ratios.

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("redundant SetRenderState / array store", "BM_RedundantSetRenderState",
                        "BM_ArrayStoreBaseline");
    reporter.PrintRatio("redundant SetRenderState, multithreaded device / array store",
                        "BM_RedundantSetRenderStateMultithreaded", "BM_ArrayStoreBaseline");
    // A time of zero or less prints no line, so the budget is compared only with a measured frame.
    if (const double frame = reporter.TimeOf("BM_Frame20000Draws"); frame > 0) {
        std::printf("20,000-draw frame: %.2f ms of the 16.7 ms budget\n", frame);
    }
    benchmark::Shutdown();
    return 0;
}
