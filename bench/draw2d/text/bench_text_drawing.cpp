// A 200-character DrawText with wrapping and at most two lines (fitting the glyph width, wrapping, splitting
// into lines and queuing every glyph) against one MeasureText of the same text, on the sample font. The draw
// should cost at most 40 measures. The same draw fitted to a width and two lines, without wrapping, against
// the text drawn as it is: at most 4 times.
#include <chrono>
#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/support/engine_rig.h"
#include "bench/support/game_rig.h"
#include "bench/support/ratio_reporter.h"
#include "engine/core/dx9_graphics_device.h"
#include "tools/content/sample_ui.h"
#include "draw2d/command_buffer_2d.h"
#include "draw2d/text/font.h"
#include "draw2d/text/text_context.h"

namespace {

// 200 characters of words that need two lines of 1,000 design pixels at width 24.
std::string Text() {
    std::string text;
    const char* words[] = {"Officers ", "hold ", "the ", "northern ", "gate; ", "reinforcements ", "arrive "};
    for (int i = 0; text.size() < 200; ++i) text += words[i % 7];
    text.resize(200);
    return text;
}

class CTextRig {
public:
    bool Start() {
        content::ArchiveContent archives;
        content::AddSampleUi(archives);
        if (!files.Start(archives)) return false;
        device = CreateBenchDevice(1280, 720, 1);
        if (device == nullptr || !GetFont().Load()) return false;
        Init2DRenderer();
        GetThreadTextContext()->ResetStyle();
        return true;
    }
    void Stop() {
        GetFont().Release();
        if (device != nullptr) device->Release();
        device = nullptr;
        files.Stop();
    }

private:
    CArchiveRig files;
    zuno::CDX9GraphicsDevice* device = nullptr;
};

void BM_MeasureText(benchmark::State& state) {
    const std::string text = Text();
    CTextContext* context = GetThreadTextContext();
    for (auto _ : state) {
        std::int32_t width = 0;
        std::int32_t height = 0;
        benchmark::DoNotOptimize(CTextContext::MeasureText(context, text.c_str(), &width, &height, nullptr));
        benchmark::DoNotOptimize(width);
    }
}
BENCHMARK(BM_MeasureText)->Unit(benchmark::kNanosecond)->Apply(FastestOfFive);

void BM_DrawTextWrappedTwoLines(benchmark::State& state) {
    const std::string text = Text();
    CTextDrawParams params;
    InitTextDrawParams(&params);
    params.wrap = 1;
    params.maxWidth = 1000;
    params.maxLines = 2;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        DrawText(40, 600, text.c_str(), &params);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        // The glyphs are only queued: the arena is emptied between runs, as a frame's flush would.
        Reset2DCommandBuffer();
    }
}
BENCHMARK(BM_DrawTextWrappedTwoLines)->UseManualTime()->Unit(benchmark::kNanosecond)->Apply(FastestOfFive);

// DrawText with the parameters given, the glyph arena emptied between runs as a frame's flush would.
void DrawRepeatedly(benchmark::State& state, const CTextDrawParams& params) {
    const std::string text = Text();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        DrawText(40, 600, text.c_str(), &params);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        Reset2DCommandBuffer();
    }
}

void BM_DrawTextUnfitted(benchmark::State& state) {
    CTextDrawParams params;
    InitTextDrawParams(&params);
    DrawRepeatedly(state, params);
}
BENCHMARK(BM_DrawTextUnfitted)->UseManualTime()->Unit(benchmark::kNanosecond)->Apply(FastestOfFive);

void BM_DrawTextFitted(benchmark::State& state) {
    CTextDrawParams params;
    InitTextDrawParams(&params);
    params.maxWidth = 1000;
    params.maxLines = 2;
    DrawRepeatedly(state, params);
}
BENCHMARK(BM_DrawTextFitted)->UseManualTime()->Unit(benchmark::kNanosecond)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    return RunWithRig<CTextRig>(
        argc, argv, "the sample font did not load",
        {{"200-character wrapped DrawText / MeasureText (want <= 40)",
          "BM_DrawTextWrappedTwoLines/repeats:5/manual_time", "BM_MeasureText/repeats:5"},
         {"200-character fitted DrawText / unfitted (want <= 4)", "BM_DrawTextFitted/repeats:5/manual_time",
          "BM_DrawTextUnfitted/repeats:5/manual_time"}});
}
