// Health gauges (kind 0, 60 % full, no trail) drawn by the gauge, against the same sprites, mask and state
// changes issued directly with boxes worked out beforehand: the frame in three pieces, the mask in three with
// colour writes off, the fill with the not-equal compare, and the 2D defaults back. Sixteen gauges a frame,
// as many as a split-screen HUD shows at most, on the sample UI files; the gauge should take at most 1.3
// times its baseline and allocate nothing.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/application.h"
#include "bench/support/ui_rig.h"
#include "bench/support/engine_rig.h"
#include "bench/support/game_rig.h"
#include "bench/support/ratio_reporter.h"
#include "bench/support/sprite_frame.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/memory_allocator.h"
#include "platform/win32/win32_thread.h"
#include "tools/content/sample_character_icons.h"
#include "tools/content/sample_ui.h"
#include "tools/content/sample_ui_resources.h"
#include "ui/battle/hud_gauge.h"
#include "draw2d/command_buffer_2d.h"
#include "draw2d/sprite_drawing.h"
#include "draw2d/texture_set.h"
#include "ui/ui_system.h"

namespace {

constexpr int kGauges = 16;
constexpr float kFrameDepth = std::bit_cast<float>(0x34A00001u);
constexpr float kMaskDepth = std::bit_cast<float>(0x33800001u);
// Device compare indices of not-equal and always.
constexpr std::uint32_t kCompareNotEqual = 5;
constexpr std::uint32_t kCompareAlways = 7;

struct SPiece {
    S2DBox box;
    S2DBox source;
};

// One gauge's draws as the baseline issues them.
struct SDirectGauge {
    SPiece frame[3];
    SPiece mask[3];
    SPiece fill;
    std::uint32_t colours[4];
};

class CGaugeRig : public CUiBenchRig {
public:
    bool Start() {
        if (!StartUi({}) || GetUiSetB().loaded == 0) return false;
        for (int i = 0; i < kGauges; ++i) {
            gauges[i] = NewUiObject<CHudGauge>(0);
            if (gauges[i] == nullptr) return false;
            gauges[i]->x = 100 + (i % 2) * 600;
            gauges[i]->y = 40 + (i / 2) * 40;
            if (gauges[i]->Init(2, i % 2) != 1) return false;
            gauges[i]->pending.value = 6000.0f;
            gauges[i]->pending.max = 10000.0f;
            gauges[i]->Update(0.016f, 0);
            direct.push_back(DirectOf(gauges[i]->x, gauges[i]->y));
        }
        return true;
    }

    void Stop() {
        for (CHudGauge*& gauge : gauges) DeleteUiObject(gauge);
        StopUi();
    }

    void DrawGauges() {
        for (CHudGauge* gauge : gauges) gauge->Draw(0);
    }

    void DrawDirect() {
        const zuno::CDX9TexContext* texture = GetUiSetB().texture;
        for (const SDirectGauge& gauge : direct) {
            Begin2DRendering();
            for (const SPiece& piece : gauge.frame)
                DrawSpriteAt(texture, piece.box, piece.source, nullptr, kFrameDepth, 0, 1);
            device->SetColorWriteEnable(0, 0, 0);
            for (const SPiece& piece : gauge.mask)
                DrawSpriteAt(texture, piece.box, piece.source, nullptr, kMaskDepth, 0, 1);
            device->SetColorWriteEnable(0, 1, 1);
            device->SetDepthFunc(kCompareNotEqual);
            DrawGradientNow(texture, gauge.fill.box, gauge.fill.source, gauge.colours, kFrameDepth, 0, 1);
            device->SetDepthFunc(kCompareAlways);
            Reset2DDrawDefaults();
        }
    }

private:
    // The pieces of a 300-unit frame (entry 9, caps of 32), a mask ending 168 units into the 280-unit inner
    // bar (entry 7, caps of 64 and 63) and the fill of the bar's middle.
    static SDirectGauge DirectOf(std::int32_t x, std::int32_t y) {
        const STextureSetEntry f = GetUiSetB().GetEntry(9);
        const STextureSetEntry m = GetUiSetB().GetEntry(7);
        const std::int32_t maskLeft = x + 10 - 144;
        const std::int32_t maskRight = x + 10 + 168;
        SDirectGauge gauge = {
            {{{x, y, 32, 32}, {f.x, f.y, 32, f.height}},
             {{x + 268, y, 32, 32}, {f.x + 48, f.y, 32, f.height}},
             {{x + 32, y, 236, 32}, {f.x + 32, f.y, 16, f.height}}},
            {{{maskLeft, y, 64, 32}, {m.x, m.y, 64, m.height}},
             {{maskRight - 63, y, 63, 32}, {m.x + 80, m.y, 63, m.height}},
             {{maskLeft + 64, y, maskRight - 63 - maskLeft - 64, 32}, {m.x + 64, m.y, 16, m.height}}},
            {{x + 10, y, 280, 32}, {m.x + 64, m.y, 16, m.height}},
            {0xFF008A9Cu, 0xFF40E4CCu, 0xFF008A9Cu, 0xFF40E4CCu}};
        return gauge;
    }

    CHudGauge* gauges[kGauges] = {};
    std::vector<SDirectGauge> direct;
};

CGaugeRig* g_rig = nullptr;

void BM_GaugeSpritesDirect(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(g_rig->Frame([] { g_rig->DrawDirect(); }));
    state.counters["draw_calls"] = g_rig->LastFrameDraws();
}
BENCHMARK(BM_GaugeSpritesDirect)->UseManualTime()->Unit(benchmark::kMicrosecond)->Apply(FastestOfFiveFrames);

void BM_GaugeDraw(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(g_rig->Frame([] { g_rig->DrawGauges(); }));
    state.counters["draw_calls"] = g_rig->LastFrameDraws();
}
BENCHMARK(BM_GaugeDraw)->UseManualTime()->Unit(benchmark::kMicrosecond)->Apply(FastestOfFiveFrames);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CGaugeRig rig;
    g_rig = &rig;
    if (!rig.Start()) {
        std::fprintf(stderr, "the gauges could not be started on the sample files\n");
        rig.Stop();
        return 1;
    }
    const std::uint64_t before = zuno::CMemoryAllocator::CountAllocationsMade();
    for (int i = 0; i < 10; ++i) rig.Frame([&] { rig.DrawGauges(); });
    const std::uint64_t allocations = zuno::CMemoryAllocator::CountAllocationsMade() - before;

    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("health gauges: gauge draw time / direct sprites time (want <= 1.3)",
                        "BM_GaugeDraw/repeats:5/manual_time", "BM_GaugeSpritesDirect/repeats:5/manual_time");
    std::printf("health gauges: engine allocations over 10 frames (want <= 0): %llu\n",
                static_cast<unsigned long long>(allocations));
    g_rig = nullptr;
    rig.Stop();
    benchmark::Shutdown();
    return 0;
}
