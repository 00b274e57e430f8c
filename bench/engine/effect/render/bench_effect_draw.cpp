// Effect drawing's two hot paths against plain baselines in the same run:
// - 4,096 billboards built through the draw context's handlers, against a plain loop that writes the same
//   four vertices per quad;
// - DrawFrame of those 4,096 quads (one texture, one kind) with the fixed-function effect shader, against
//   the same draws issued straight to the stand-in device. Both sides upload the frame's vertices in one
//   lock of its stream first; DrawFrame itself must lock nothing.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/engine_rig.h"
#include "bench/support/ratio_reporter.h"
#include "engine/core/dx9_format.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_texture.h"
#include "engine/core/dx9_vertex_stream.h"
#include "engine/effect/render/effect_draw_context.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9_headless.h"

namespace {

constexpr std::uint32_t kQuads = 4096;
constexpr std::uint32_t kVertices = 4 * kQuads;
constexpr std::uint32_t kStreamBytes = kVertices * sizeof(zuno::S_EFFECT_VERTEX);

// A camera turned half a radian about y, standing back from the sprites.
zuno::S_MATRIX44 View() {
    const float c = std::cos(0.5f);
    const float s = std::sin(0.5f);
    return {{{c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {0, -1.5f, 20.0f, 1}}};
}

// Sprites of the first writer row, blended additively by alpha, on a 64 x 64 grid.
std::vector<zuno::S_EFFECT_QUAD_COMMAND> Sprites() {
    std::vector<zuno::S_EFFECT_QUAD_COMMAND> sprites(kQuads);
    for (std::uint32_t i = 0; i < kQuads; ++i) {
        zuno::S_EFFECT_QUAD_COMMAND& sprite = sprites[i];
        sprite.head.opcode = 0;
        sprite.head.blendMode = 1;
        sprite.head.colour = 0x80000000u | (i * 0x010203u & 0xFFFFFFu);
        sprite.head.width = 0.25f + 0.001f * static_cast<float>(i % 100);
        sprite.head.height = 0.5f;
        sprite.head.ub = 1.0f;
        sprite.head.vb = 1.0f;
        sprite.position = {0.1f * static_cast<float>(i % 64), 0.1f * static_cast<float>(i / 64),
                           0.01f * static_cast<float>(i % 7), 1.0f};
    }
    return sprites;
}

class CEffectDrawRig {
public:
    bool Start() {
        device = engine.Device();
        if (device == nullptr) return false;
        context.Init();
        if (!context.CreateResources(device)) return false;
        texture = device->CreateTexture(4, 4, 0, zuno::kFormatA8R8G8B8, 0);
        stream = device->CreateVertexStream(nullptr, kStreamBytes, zuno::kStreamKindDynamic);
        if (texture == nullptr || stream == nullptr) return false;
        textureRecord = texture->GetRecord();
        textures = {1, &textureRecord};

        frame.vertices = vertices.data();
        frame.primitives = primitives.data();
        frame.primitiveCapacity = kQuads;
        frame.stream = stream;
        frame.camera.view = View();
        frame.camera.projection = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 1}, {0, 0, -1, 0}}};
        zuno::ComputeEffectViewBasis(&frame.basis, frame.camera.view);
        Build();
        return frame.primitiveCount == kQuads;
    }

    void Stop() {
        if (device != nullptr) device->SetStreamSource(0, nullptr, 0, 0);
        if (stream != nullptr) stream->Release();
        if (texture != nullptr) texture->Release();
        context.ReleaseResources();
    }

    void Build() {
        context.BindFrame(&frame, kVertices);
        for (const zuno::S_EFFECT_QUAD_COMMAND& sprite : sprites)
            context.BuildCommand(sprite.head, &textures);
    }

    // The corners in the handlers' order, facing the camera, with the sprite's colour and texture rectangle.
    void BuildPlain() {
        const zuno::S_VECTOR4& right = frame.basis.right;
        const zuno::S_VECTOR4& up = frame.basis.up;
        zuno::S_EFFECT_VERTEX* v = plainVertices.data();
        for (const zuno::S_EFFECT_QUAD_COMMAND& sprite : sprites) {
            const zuno::S_EFFECT_DRAW_COMMAND& c = sprite.head;
            const zuno::S_VECTOR4& p = sprite.position;
            const float h = c.width * 0.5f;
            const float g = c.height * 0.5f;
            const float corners[4][4] = {
                {-h, g, c.ua, c.va}, {-h, -g, c.ua, c.vb}, {h, g, c.ub, c.va}, {h, -g, c.ub, c.vb}};
            for (const auto& k : corners) {
                *v++ = {p.x + k[0] * right.x + k[1] * up.x,
                        p.y + k[0] * right.y + k[1] * up.y,
                        p.z + k[0] * right.z + k[1] * up.z,
                        p.w,
                        c.colour,
                        0u,
                        k[2],
                        k[3]};
            }
        }
    }

    // The frame's vertices into its stream in one lock.
    bool Upload() {
        void* data = nullptr;
        stream->Lock(&data, 2);
        if (data == nullptr) return false;
        std::memcpy(data, vertices.data(), kStreamBytes);
        stream->GetBuffer()->Unlock();
        return true;
    }

    void Draw() {
        Upload();
        context.DrawFrame(&frame, nullptr, nullptr, &zuno::kEffectBlendTables);
    }

    // The states DrawFrame's primitives draw with, set once, then the quads as the stand-in takes them.
    void DrawDirect() {
        Upload();
        device->SetVertexDeclaration(context.fixedFunctionDeclaration);
        device->SetStreamSource(0, stream, sizeof(zuno::S_EFFECT_VERTEX), 0);
        device->SetTexture(0, textureRecord);
        device->SetAlphaBlendEnable(0, 1);
        device->SetBlendState(zuno::kEffectBlendTables.straight[1]);
        d3d9::IDirect3DDevice9* d3d = device->GetD3DDevice();
        for (std::uint32_t q = 0; q < kQuads; ++q) d3d->DrawPrimitive(d3d9::D3DPT_TRIANGLESTRIP, 4 * q, 2);
        device->SetStreamSource(0, nullptr, 0, 0);
    }

    // One presented frame; the seconds `draw` took.
    template <class TDraw>
    double Frame(TDraw draw) {
        device->BeginFrame(0, 0, 1.0f);
        const auto start = std::chrono::steady_clock::now();
        draw();
        const double seconds = SecondsSince(start);
        device->EndFrame();
        device->Present();
        return seconds;
    }

    // Lines of the call log that begin with `call`, over one frame of `draw`.
    template <class TDraw>
    std::size_t CountCalls(TDraw draw, const char* call) {
        d3d9::IDirect3DDevice9* d3d = device->GetD3DDevice();
        d3d9::EnableCallLog(d3d, true);
        Frame(draw);
        d3d9::EnableCallLog(d3d, false);
        std::size_t count = 0;
        for (const std::string& line : d3d9::TakeCallLog(d3d)) count += line.rfind(call, 0) == 0 ? 1 : 0;
        return count;
    }

    // Declared first so that the device outlives everything made on it.
    CEngineRig engine{640, 480, 1};
    zuno::CDX9GraphicsDevice* device = nullptr;
    zuno::S_EFFECT_DRAW_CONTEXT context{};
    zuno::CDX9Texture* texture = nullptr;
    const zuno::S_TEXTURE_RECORD* textureRecord = nullptr;
    zuno::S_EFFECT_TEXTURE_LIST textures{};
    zuno::CDX9VertexStream* stream = nullptr;
    std::vector<zuno::S_EFFECT_QUAD_COMMAND> sprites = Sprites();
    std::vector<zuno::S_EFFECT_VERTEX> vertices = std::vector<zuno::S_EFFECT_VERTEX>(kVertices);
    std::vector<zuno::S_EFFECT_VERTEX> plainVertices = std::vector<zuno::S_EFFECT_VERTEX>(kVertices);
    std::vector<zuno::S_EFFECT_PRIMITIVE> primitives = std::vector<zuno::S_EFFECT_PRIMITIVE>(kQuads);
    zuno::S_EFFECT_DISPLAY_FRAME frame{};
};

CEffectDrawRig* g_rig = nullptr;

void BM_PlainQuadLoop(benchmark::State& state) {
    for (auto _ : state) {
        g_rig->BuildPlain();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PlainQuadLoop)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

void BM_BuildBillboards(benchmark::State& state) {
    for (auto _ : state) {
        g_rig->Build();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BuildBillboards)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

void BM_DrawDirect(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(g_rig->Frame([] { g_rig->DrawDirect(); }));
}
BENCHMARK(BM_DrawDirect)->UseManualTime()->Unit(benchmark::kMicrosecond)->Apply(FastestOfFiveFrames);

void BM_DrawFrame(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(g_rig->Frame([] { g_rig->Draw(); }));
}
BENCHMARK(BM_DrawFrame)->UseManualTime()->Unit(benchmark::kMicrosecond)->Apply(FastestOfFiveFrames);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CEffectDrawRig rig;
    if (!rig.Start()) {
        std::fprintf(stderr, "the effect frame could not be set up on the stand-in device\n");
        rig.Stop();
        return 1;
    }
    g_rig = &rig;
    // The baseline must write what the handlers write, byte for byte.
    rig.BuildPlain();
    const bool same = std::memcmp(rig.vertices.data(), rig.plainVertices.data(), kStreamBytes) == 0;
    const std::size_t locks = rig.CountCalls([&] { rig.Draw(); }, "LockVertexBuffer");
    const std::size_t draws = rig.CountCalls([&] { rig.Draw(); }, "DrawPrimitive(");
    const std::size_t directDraws = rig.CountCalls([&] { rig.DrawDirect(); }, "DrawPrimitive(");

    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("4,096 billboards: plain loop time / handlers time (want >= 0.5)",
                        "BM_PlainQuadLoop/repeats:5", "BM_BuildBillboards/repeats:5");
    reporter.PrintRatio("DrawFrame of 4,096 quads: direct draws time / DrawFrame time (want >= 0.5)",
                        "BM_DrawDirect/repeats:5/manual_time", "BM_DrawFrame/repeats:5/manual_time");
    std::printf("plain loop vertices equal to the handlers' (want 1): %d\n", same ? 1 : 0);
    std::printf("DrawFrame: vertex stream locks per drawn frame, upload included (want 1): %zu\n", locks);
    std::printf("DrawFrame: draw calls of 4,096 quads (want 4096): %zu; direct %zu\n", draws, directDraws);
    g_rig = nullptr;
    rig.Stop();
    benchmark::Shutdown();
    return 0;
}
