// One clipped canvas panel with border strips (begin with clear, the picture, the clear, four strips),
// against the same eight quads drawn without the stencil. The panel should run at least 0.3 times as fast
// and send no render state that the device already has.
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/texture_settings.h"
#include "bench/support/engine_rig.h"
#include "bench/support/ratio_reporter.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_tex_context.h"
#include "platform/d3d9/d3d9_headless.h"
#include "tools/content/texture_writer.h"
#include "draw2d/canvas_2d.h"
#include "draw2d/command_buffer_2d.h"

namespace {

// Left, top, right and bottom in pixels of the 1280 by 720 device, so the window is 400 wide and
// 300 high. The strips in PlainQuads repeat these numbers by hand and must change with them.
constexpr float kRect[4] = {300, 200, 700, 500};
constexpr float kWhole[4] = {0, 0, 1, 1};
constexpr std::uint32_t kPlainFull = 0x001 | 0x3C00;

// Builds a texture file in memory with the given number of identical 64 by 64 images (2 to the
// power 6 a side), every data byte 0x7F. The caller owns the result and releases it.
zuno::CDX9TexContext* MakeTexture(int images) {
    content::STextureImage image;
    image.log2Width = 6;
    image.log2Height = 6;
    image.levelData.assign(content::TextureLevelDataSize(image), 0x7F);
    const std::vector<std::uint8_t> file = content::WriteTextureFile(
        "0600", std::vector<content::STextureImage>(static_cast<std::size_t>(images), image));
    return CreateTextureFromFileImage(file.data(), static_cast<std::uint32_t>(file.size()), 0);
}

// The rig member comes first, so the device is made before the canvas and outlives it, and the
// destructor body drops both textures while the device still exists. A copy would release the same
// textures twice, hence the deleted copies.
class CCanvasRig {
public:
    CCanvasRig() : rig(1280, 720, 1) {
        // Without a device both textures stay null, which Ready reports and the destructor
        // tolerates.
        if (rig.Device() == nullptr) return;
        picture = MakeTexture(1);
        // PlainQuads reads record 7 of this texture, so it needs at least eight images.
        canvas.frameTexture = MakeTexture(8);
        canvas.Init(0);
        Init2DRenderer();
    }
    ~CCanvasRig() {
        if (picture != nullptr) picture->Release();
        if (canvas.frameTexture != nullptr) canvas.frameTexture->Release();
    }
    CCanvasRig(const CCanvasRig&) = delete;
    CCanvasRig& operator=(const CCanvasRig&) = delete;

    bool Ready() const {
        return rig.Device() != nullptr && picture != nullptr && canvas.frameTexture != nullptr;
    }
    zuno::CDX9GraphicsDevice* Device() const { return rig.Device(); }

    void Panel() { canvas.DrawPanel(kRect, kWhole, kPlainFull, picture, nullptr, k2DWhite); }

    // The panel's quads as they land: the screen, the window, the picture, the screen again, four strips.
    void PlainQuads() const {
        zuno::CDX9GraphicsDevice* device = rig.Device();
        const float strip = 8.0f;
        // With a strip of 8 the left one covers x 300 to 308 and the right one 692 to 700; the top
        // covers y 200 to 208 and the bottom 492 to 500. They lie inside the window and overlap at
        // its corners.
        const float strips[4][4] = {{300, 200, 300 + strip, 500},
                                    {300, 200, 700, 200 + strip},
                                    {700 - strip, 200, 700, 500},
                                    {300, 500 - strip, 700, 500}};
        device->SetTexture(0, nullptr);
        device->Set2DShadingMode(0);
        device->DrawRectF(canvas.screen, kWhole, k2DWhite, 0);
        device->DrawRectF(kRect, kWhole, k2DWhite, 0);
        device->SetTexture(0, picture->GetRecord(0));
        device->Set2DShadingMode(3);
        device->DrawRectF(kRect, kWhole, k2DWhite, LayerToDepth(5));
        device->SetTexture(0, nullptr);
        device->Set2DShadingMode(0);
        device->DrawRectF(canvas.screen, kWhole, k2DWhite, 0);
        device->SetTexture(0, canvas.frameTexture->GetRecord(7));
        device->Set2DShadingMode(3);
        for (const auto& rect : strips) device->DrawRectF(rect, kWhole, k2DWhite, LayerToDepth(5));
        device->FlushImmediate();
    }

private:
    CEngineRig rig;
    C2DCanvas canvas;
    zuno::CDX9TexContext* picture = nullptr;
};

// Render states sent with the value the device already held, over two panels in a row.
double RepeatedStates(zuno::CDX9GraphicsDevice* device, CCanvasRig& rig) {
    // The log covers two panels so that a state the second one sends again after the first also
    // counts. The flush comes before the log is switched off, so that draws still pending are
    // logged too.
    device->BeginFrame(zuno::kClearAll, 0, 1.0f);
    device->Begin2D();
    d3d9::EnableCallLog(device->GetD3DDevice(), true);
    rig.Panel();
    rig.Panel();
    device->FlushImmediate();
    d3d9::EnableCallLog(device->GetD3DDevice(), false);
    device->End2D();
    device->EndFrame();
    device->Present();
    // Starts empty, so the first send of each state is never counted, whatever the device held
    // before. For one state sent as 1, 1, 0, 1 the count is 1: only the second send matches the
    // value held.
    std::map<unsigned, unsigned> held;
    double repeated = 0;
    for (const std::string& call : d3d9::TakeCallLog(device->GetD3DDevice())) {
        unsigned state = 0;
        unsigned value = 0;
        // Other logged calls do not yield two numbers here and are skipped.
        if (std::sscanf(call.c_str(), "SetRenderState(%u, %u)", &state, &value) != 2) continue;
        const auto found = held.find(state);
        if (found != held.end() && found->second == value) ++repeated;
        held[state] = value;
    }
    return repeated;
}

template <class TDraw>
void RunFrames(benchmark::State& state, zuno::CDX9GraphicsDevice* device, TDraw draw) {
    // Only the 100 draws are timed; beginning, ending and presenting the frame stay outside the
    // clock. The reported time is therefore for 100 panels, not one.
    for (auto _ : state) {
        device->BeginFrame(zuno::kClearAll, 0, 1.0f);
        device->Begin2D();
        const auto start = std::chrono::steady_clock::now();
        for (int panel = 0; panel < 100; ++panel) draw();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        device->End2D();
        device->EndFrame();
        device->Present();
    }
}

void BM_PlainQuads100(benchmark::State& state) {
    CCanvasRig rig;
    if (!rig.Ready()) {
        state.SkipWithError("no device");
        return;
    }
    RunFrames(state, rig.Device(), [&] { rig.PlainQuads(); });
}
BENCHMARK(BM_PlainQuads100)->UseManualTime()->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

void BM_ClippedPanel100(benchmark::State& state) {
    CCanvasRig rig;
    if (!rig.Ready()) {
        state.SkipWithError("no device");
        return;
    }
    // Counted in a frame of its own before the timed loop, so that logging does not slow the
    // measured draws.
    state.counters["repeated_states"] = RepeatedStates(rig.Device(), rig);
    RunFrames(state, rig.Device(), [&] { rig.Panel(); });
}
BENCHMARK(BM_ClippedPanel100)->UseManualTime()->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    // These strings must equal the registered names with their suffixes, so renaming a benchmark
    // or dropping UseManualTime means changing them here. Plain quads at 30 us against panels at
    // 100 us would give 0.3, just meeting the goal.
    return RunWithRatios(
        argc, argv,
        {{"100 clipped canvas panels: plain quads time / panel time (want >= 0.3)",
          "BM_PlainQuads100/repeats:5/manual_time", "BM_ClippedPanel100/repeats:5/manual_time"}});
}
