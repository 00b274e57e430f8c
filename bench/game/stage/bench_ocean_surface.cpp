// The water's per-pass work: DrawTiles walking a view that sees more water than the copy list of 112 holds
// (the walk stops one short, at 111 draws), against the device recording the same 111 indexed strip draws
// of the same size, each with its instance stream bound at the copy's offset.
#include <cstdint>
#include <memory>

#include <benchmark/benchmark.h>

#include "bench/support/engine_rig.h"
#include "bench/support/ratio_reporter.h"
#include "engine/core/dx9_index_stream.h"
#include "engine/core/dx9_vertex_declaration.h"
#include "engine/core/dx9_vertex_stream.h"
#include "engine/core/memory_allocator.h"
#include "engine/scene/camera.h"
#include "engine/scene/choppy_water_tile.h"
#include "game/stage/ocean_surface.h"
#include "platform/d3d9/d3d9.h"
#include "tests/support/plain_ocean_shader.h"

namespace {

constexpr std::uint32_t kDraws = COceanSurface::kMaxCopies - 1;

struct SRig {
    SRig() {
        heap.Setup(buffer.get(), kHeap, 16);
        zuno::CDX9GraphicsDevice* device = engine.Device();
        if (device == nullptr) return;
        // The game's sea.
        surface = COceanSurface::CreateOceanSurface(device, &heap, 4, 4, 10000.0f, 10000.0f, 100.0f, 1,
                                                    36000.0f, 0, {3, 1});
        if (surface == nullptr) return;
        surface->Update(1.0f / 60);
        // Straight down from high above: the visible water holds a little more than the list's 112 patches,
        // so the walk passes few copies it does not draw.
        const zuno::S_VECTOR4 eye = {0, 71000, 0, 1};
        const zuno::S_VECTOR4 target = {0, 0, 0, 1};
        const zuno::S_VECTOR4 up = {0, 0, 1, 0};
        camera.SetLookAtAndUpdate(&eye, &target, &up, 0.0f, 1.4f, 100.0f, 200000.0f, 1.0f, 0.0f);
        const zuno::S_DX9_VERTEX_ELEMENT elements[] = {
            {0, 0, 2, 0, 0, 0}, {0, 12, 10, 0, 3, 0}, {1, 0, 2, 0, 5, 0}};
        declaration = device->CreateVertexDeclaration(elements, 3);
        vertices = device->CreateVertexStream(nullptr, 49 * 16, zuno::kStreamKindDynamic);
        instances = device->CreateVertexStream(nullptr, 112 * 12, zuno::kStreamKindDynamic);
        strip = surface->tile->GetIndexRange(0, 0, 0);
        indices = device->CreateIndexStream(nullptr, surface->tile->GetTotalIndexCount() * 2, 1, 0, 0);
        ready = declaration != nullptr && vertices != nullptr && instances != nullptr && indices != nullptr &&
                device->BeginFrame(0, 0, 1.0f);
    }
    ~SRig() {
        zuno::CDX9GraphicsDevice* device = engine.Device();
        if (device != nullptr && device->IsInScene()) device->EndFrame();
        if (declaration != nullptr) declaration->Release();
        if (vertices != nullptr) vertices->Release();
        if (instances != nullptr) instances->Release();
        if (indices != nullptr) indices->Release();
        if (surface != nullptr) surface->Release();
    }
    // As in the game, each pass of the water is a frame of its own (one water draw per view and frame), so
    // the device's log of the previous frame no longer holds the instance stream the pass rewrites. The frame
    // change is not timed, on either side.
    void NextFrame(benchmark::State& state) {
        state.PauseTiming();
        engine.Device()->EndFrame();
        engine.Device()->Present();
        engine.Device()->BeginFrame(0, 0, 1.0f);
        state.ResumeTiming();
    }

    static constexpr std::int64_t kHeap = 8 << 20;
    CEngineRig engine{1280, 720, 1};
    std::unique_ptr<std::uint8_t[]> buffer{new std::uint8_t[kHeap]};
    zuno::CMemoryAllocator heap;
    COceanSurface* surface = nullptr;
    zuno_test::CPlainOceanShader shader;
    zuno::CCamera camera;
    zuno::CDX9VertexDeclaration* declaration = nullptr;
    zuno::CDX9VertexStream* vertices = nullptr;
    zuno::CDX9VertexStream* instances = nullptr;
    zuno::CDX9IndexStream* indices = nullptr;
    zuno::S_WATER_INDEX_RANGE strip{};
    bool ready = false;
};

SRig& Rig() {
    static SRig rig;
    return rig;
}

void BM_DrawTiles(benchmark::State& state) {
    SRig& rig = Rig();
    if (!rig.ready) {
        state.SkipWithError("no device");
        return;
    }
    for (auto _ : state) {
        rig.surface->DrawTiles(&rig.shader, &rig.camera);
        rig.NextFrame(state);
    }
    state.counters["copies"] = rig.surface->copyCount;
}
BENCHMARK(BM_DrawTiles)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

// The device's share alone: the same bindings and the same 111 indexed strip draws.
void BM_EmptyDraws(benchmark::State& state) {
    SRig& rig = Rig();
    if (!rig.ready) {
        state.SkipWithError("no device");
        return;
    }
    zuno::CDX9GraphicsDevice* device = rig.engine.Device();
    for (auto _ : state) {
        device->SetIndices(rig.indices);
        device->SetVertexDeclaration(rig.declaration);
        device->SetStreamSource(0, rig.vertices, 16, 0);
        device->GetD3DDevice()->SetStreamSourceFreq(0, d3d9::D3DSTREAMSOURCE_INDEXEDDATA | 1u);
        device->GetD3DDevice()->SetStreamSourceFreq(1, d3d9::D3DSTREAMSOURCE_INSTANCEDATA | 1u);
        for (std::uint32_t i = 0; i < kDraws; ++i) {
            device->SetStreamSource(1, rig.instances, 12, 12 * i);
            device->DrawIndexed(4, 0, 49, rig.strip.firstIndex, rig.strip.indexCount);
        }
        device->GetD3DDevice()->SetStreamSourceFreq(0, 1);
        device->GetD3DDevice()->SetStreamSourceFreq(1, 1);
        device->SetStreamSource(0, nullptr, 0, 0);
        device->SetStreamSource(1, nullptr, 0, 0);
        device->SetIndices(nullptr);
        rig.NextFrame(state);
    }
}
BENCHMARK(BM_EmptyDraws)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintCpuRatio("DrawTiles of a full copy list / as many recorded draws, CPU time (want <= 2)",
                           "BM_DrawTiles/repeats:5", "BM_EmptyDraws/repeats:5");
    benchmark::Shutdown();
    return 0;
}
