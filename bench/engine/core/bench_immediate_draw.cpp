// 10,000 textured DrawRect calls through the immediate batch in 2D mode, flushed into the stand-in,
// against memcpy of the same 40,000 28-byte vertices. The batch should append at least half as fast as
// the copy and draw the 10,000 quads in at most 40 draws (255 quads fill a batch).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "bench/support/engine_rig.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_texture.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9_headless.h"

namespace {

// Measures how fast the engine's immediate batch takes in quads, as a ratio to copying the same
// number of vertex bytes. Three benchmarks feed it: the plain copy, the bare device calls that the
// batches need, and the engine's own draw path. The last two use manual time, so frame set-up and
// Present stay outside the clock. Main runs them all through one reporter, reads their times back
// by name and prints one ratio with the device calls included and one with them subtracted.
constexpr int kRects = 10000;
// With 28-byte vertices this is 10,000 * 4 * 28 = 1,120,000 bytes.
constexpr std::size_t kVertexBytes = std::size_t{kRects} * 4 * zuno::CDX9GraphicsDevice::kImmediateVertexSize;

// Only the measured calls are timed: pausing the timer around a frame's set-up costs more than the
// flushes of a batch.
void BM_MemcpyVertices(benchmark::State& state) {
    std::vector<std::uint8_t> source(kVertexBytes, 0x5A);
    std::vector<std::uint8_t> destination(kVertexBytes);
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), kVertexBytes);
        benchmark::DoNotOptimize(destination.data());
        // Makes the compiler assume that the copied bytes are read, so it can't drop the memcpy.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemcpyVertices)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

// What the stand-in costs the batch for 10,000 quads, without the engine: 40 batches, each locking both
// buffers with discard, writing nothing, unlocking and drawing 255 quads. Subtracted from BM_DrawRect10000
// it leaves the engine's own append time.
void BM_StandInBatchCalls(benchmark::State& state) {
    d3d9::IDirect3D9* object = d3d9::Direct3DCreate9(d3d9::D3D_SDK_VERSION);
    d3d9::D3DPRESENT_PARAMETERS presentation{};
    presentation.BackBufferWidth = 1280;
    presentation.BackBufferHeight = 720;
    presentation.BackBufferFormat = d3d9::D3DFMT_A8R8G8B8;
    presentation.BackBufferCount = 1;
    presentation.SwapEffect = d3d9::D3DSWAPEFFECT_DISCARD;
    presentation.hDeviceWindow = BenchWindow();
    presentation.Windowed = win32::TRUE;
    presentation.PresentationInterval = d3d9::D3DPRESENT_INTERVAL_ONE;
    d3d9::IDirect3DDevice9* device = nullptr;
    object->CreateDevice(0, d3d9::D3DDEVTYPE_HAL, BenchWindow(), 0x44, &presentation, &device);
    object->Release();
    // The offsets give the 28-byte stride set below: four floats fill bytes 0 to 15, the colour 16
    // to 19 and two floats 20 to 27.
    constexpr d3d9::D3DVERTEXELEMENT9 kElements[] = {
        {0, 0, d3d9::D3DDECLTYPE_FLOAT4, d3d9::D3DDECLMETHOD_DEFAULT, d3d9::D3DDECLUSAGE_POSITIONT, 0},
        {0, 16, d3d9::D3DDECLTYPE_D3DCOLOR, d3d9::D3DDECLMETHOD_DEFAULT, d3d9::D3DDECLUSAGE_COLOR, 0},
        {0, 20, d3d9::D3DDECLTYPE_FLOAT2, d3d9::D3DDECLMETHOD_DEFAULT, d3d9::D3DDECLUSAGE_TEXCOORD, 0},
        d3d9::D3DDECL_END,
    };
    // The pointers start as null so that the clean-up at the end releases just what was created,
    // wherever the chain of creations stopped.
    d3d9::IDirect3DVertexDeclaration9* declaration = nullptr;
    d3d9::IDirect3DVertexBuffer9* vertices = nullptr;
    d3d9::IDirect3DIndexBuffer9* indices = nullptr;
    constexpr d3d9::DWORD kDynamic = d3d9::D3DUSAGE_DYNAMIC | d3d9::D3DUSAGE_WRITEONLY;
    // The buffers hold a little more than one batch: 28,672 / 28 = 1,024 vertices for the 1,020
    // used, and 3,072 / 2 = 1,536 indices for the 1,530 used.
    if (device == nullptr || device->CreateVertexDeclaration(kElements, &declaration) != d3d9::D3D_OK ||
        device->CreateVertexBuffer(28672, kDynamic, 0, d3d9::D3DPOOL_DEFAULT, &vertices, nullptr) !=
            d3d9::D3D_OK ||
        device->CreateIndexBuffer(3072, kDynamic, d3d9::D3DFMT_INDEX16, d3d9::D3DPOOL_DEFAULT, &indices,
                                  nullptr) != d3d9::D3D_OK) {
        state.SkipWithError("no device");
    } else {
        device->SetVertexDeclaration(declaration);
        device->SetStreamSource(0, vertices, 0, 28);
        device->SetIndices(indices);
        for (auto _ : state) {
            device->BeginScene();
            const auto start = std::chrono::steady_clock::now();
            // 10,000 / 255 is 39.2, so 40 batches are needed. Each one here is drawn full, so the
            // loop submits 10,200 quads, slightly more than the engine's run.
            for (int batch = 0; batch < 40; ++batch) {
                void* data = nullptr;
                vertices->Lock(0, 0, &data, d3d9::D3DLOCK_DISCARD);
                // This overwrites the pointer from the vertex lock, which does no harm because
                // neither buffer is written to.
                indices->Lock(0, 0, &data, d3d9::D3DLOCK_DISCARD);
                vertices->Unlock();
                indices->Unlock();
                // 255 quads are 255 * 4 = 1,020 vertices and 255 * 2 = 510 triangles.
                device->DrawIndexedPrimitive(d3d9::D3DPT_TRIANGLELIST, 0, 0, 1020, 0, 510);
            }
            // Taken before EndScene and Present, so only the locks, unlocks and draws count.
            state.SetIterationTime(SecondsSince(start));
            device->EndScene();
            device->Present(nullptr, nullptr, nullptr, nullptr);
        }
    }
    if (indices != nullptr) indices->Release();
    if (vertices != nullptr) vertices->Release();
    if (declaration != nullptr) declaration->Release();
    if (device != nullptr) device->Release();
}
BENCHMARK(BM_StandInBatchCalls)->UseManualTime()->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

// Draws the stand-in recorded in the frame so far.
std::size_t FrameDraws(zuno::CDX9GraphicsDevice* device) {
    return d3d9::GetCurrentFrameLog(device->GetD3DDevice()).Draws().size();
}

void BM_DrawRect10000(benchmark::State& state) {
    const CEngineRig rig(1280, 720, 1);
    zuno::CDX9GraphicsDevice* device = rig.Device();
    zuno::CDX9Texture* texture = nullptr;
    // The texture is created inside the condition, after the null test, so a missing device is
    // never used.
    if (device == nullptr || (texture = device->CreateTexture(64, 64, 0, 1, 0)) == nullptr) {
        state.SkipWithError("no device");
    } else {
        device->ResetRenderStates();
        const float texCoords[4] = {0.0f, 0.0f, 1.0f, 1.0f};
        // A glyph-like spread of 16-pixel quads over the screen.
        constexpr int kRectKinds = 64;
        std::int32_t rects[kRectKinds][4];
        // The remainders keep each quad on the 1280 x 720 screen: the right edge is at most 1199 +
        // 16 = 1215 and the bottom at most 699 + 16 = 715. For i = 13, left is 1261 % 1200 = 61
        // and top is 689.
        for (int i = 0; i < kRectKinds; ++i) {
            const std::int32_t left = (i * 97) % 1200;
            const std::int32_t top = (i * 53) % 700;
            rects[i][0] = left;
            rects[i][1] = top;
            rects[i][2] = left + 16;
            rects[i][3] = top + 16;
        }
        std::size_t draws = 0;
        for (auto _ : state) {
            device->BeginFrame(zuno::kClearAll, 0xFF000000u, 1.0f);
            device->Begin2D();
            device->SetTexture(0, texture->GetRecord());
            // Read after the clear, the 2D set-up and the texture change, so the difference taken
            // later covers just the quads.
            const std::size_t before = FrameDraws(device);

            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < kRects; ++i)
                device->DrawRect(rects[i % kRectKinds], texCoords, 0xFFFFFFFFu, 0.0f);
            // The flush belongs to the timed span: after 39 full batches of 255, 55 quads are
            // still pending. It must also come before the draw count is read, or their draw would
            // be missed.
            device->FlushImmediate();
            state.SetIterationTime(SecondsSince(start));

            draws = FrameDraws(device) - before;
            device->End2D();
            device->EndFrame();
            device->Present();
        }
        // Holds the count of the last iteration, since each pass overwrites it.
        state.counters["draws"] = static_cast<double>(draws);
        texture->Release();
    }
}
BENCHMARK(BM_DrawRect10000)->UseManualTime()->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Speeds relative to memcpy: memcpy time over the measured time, fastest repetitions.
    const double copy = reporter.TimeOf("BM_MemcpyVertices/repeats:5");
    // The names must match the registrations, with the suffixes for five repetitions and manual
    // time.
    const double draw = reporter.TimeOf("BM_DrawRect10000/repeats:5/manual_time");
    const double standIn = reporter.TimeOf("BM_StandInBatchCalls/repeats:5/manual_time");
    if (copy > 0 && draw > 0) {
        std::printf("10,000 DrawRect with their 40 flushes, speed / memcpy speed: %.2f\n", copy / draw);
    }
    // Requiring draw > standIn keeps the divisor positive. With a copy of 50, a draw of 130 and
    // device calls of 30, the result is 50 / (130 - 30) = 0.5.
    if (copy > 0 && draw > standIn && standIn > 0) {
        std::printf(
            "the engine's append alone (less the stand-in's locks and draws), speed / memcpy speed "
            "(want >= 0.5): %.2f\n",
            copy / (draw - standIn));
    }
    benchmark::Shutdown();
    return 0;
}
