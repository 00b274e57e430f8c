// The paired move's cut-in layout and name plate of one frame (CPairedMoveState::LayoutPanels and
// AnimateNamePlate), in the busiest frames: the phase changes that hold both layouts at once, and the plate
// zooming and shaking; against a loop that writes the same rectangles, panel records and plate rectangles
// from a table, scaled to the back buffer.
#include <algorithm>
#include <cstdint>
#include <cstdio>

#include <benchmark/benchmark.h>

#include "app/app_window.h"
#include "bench/support/new_call_counter.h"
#include "bench/support/ratio_reporter.h"
#include "game/unit/paired_move_state.h"

namespace {

// (phase, time, officer steps): changes of every kind, then the plate's zoom and shake.
struct SFrame {
    std::int32_t phase;
    float time;
    std::int32_t extraCount;
};
// CountFrames and both timed loops walk these rows in this order, so a row added here reaches the
// baseline and the measured code alike.
constexpr SFrame kFrames[] = {{0, 0.1f, 0}, {1, 0.05f, 0}, {2, 0.05f, 0}, {3, 0.05f, 1},
                              {4, 0.05f, 0}, {5, 0.05f, 0}, {6, 0.05f, 1}, {7, 0.1f, 0},
                              {0, 0.2f, 0}, {2, 0.5f, 0}, {5, 0.2f, 0}, {6, 0.7f, 2}};
// Derived from the table, now 12 rows, so the arrays in SCounts grow with it.
constexpr int kFrameCount = static_cast<int>(sizeof kFrames / sizeof kFrames[0]);

// How many backgrounds, windows and panels each frame lays out, counted once.
struct SCounts {
    std::int32_t backgrounds[kFrameCount];
    std::int32_t windows[kFrameCount];
    std::int32_t panels[kFrameCount];
};

// Runs the real LayoutPanels once per row and keeps the counts it leaves, so the baseline writes
// as many records as the layout reported. The baseline calls this before its timed loop.
SCounts CountFrames() {
    SCounts counts = {};
    CPairedMoveState state;
    for (int f = 0; f < kFrameCount; ++f) {
        state.phase = kFrames[f].phase;
        state.time = kFrames[f].time;
        state.extraCount = static_cast<std::uint8_t>(kFrames[f].extraCount);
        state.LayoutPanels();
        counts.backgrounds[f] = state.backgroundCount;
        counts.windows[f] = state.windowCount;
        counts.panels[f] = state.panelCount;
    }
    return counts;
}

// Scales x and y separately. On a 1920 x 1080 back buffer both factors are 1.5, so a window edge
// at 1200 is written as 1800.
void Write(float* rect, float x0, float y0, float x1, float y1, float sx, float sy) {
    rect[0] = x0 * sx;
    rect[1] = y0 * sy;
    rect[2] = x1 * sx;
    rect[3] = y1 * sy;
}

void BM_WriteRectanglesBaseline(benchmark::State& state) {
    const SCounts counts = CountFrames();
    CPairedMoveState out;
    const float sx = static_cast<float>(GetScreenWidth()) / 1280.0f;
    const float sy = static_cast<float>(GetScreenHeight()) / 720.0f;
    for (auto _ : state) {
        for (int f = 0; f < kFrameCount; ++f) {
            // Makes the coordinates differ from row to row: a time of 0.05 shifts by 5 units, 0.7
            // by 70.
            const float shift = kFrames[f].time * 100.0f;
            for (int i = 0; i < counts.backgrounds[f]; ++i) {
                Write(out.backgrounds[i].rect, shift, 0, 1280 + shift, 720, sx, sy);
                out.backgrounds[i].variant = i;
            }
            for (int i = 0; i < counts.windows[f]; ++i) {
                Write(out.windows[i].rect, 80 + shift, 55, 1200 + shift, 665, sx, sy);
                out.windows[i].flags = 0x44;
            }
            for (int i = 0; i < counts.panels[f]; ++i) {
                SCutInPanel& p = out.panels[i];
                Write(p.rect, 1210 + shift, -15, 1385 + shift, 374.4f, sx, sy);
                p.texCoords[0] = p.texCoords[1] = 0;
                p.texCoords[2] = p.texCoords[3] = 1;
                p.flags = 0x180;
                p.strips = 1;
                p.gap = 0;
                p.texture = nullptr;
            }
            out.plate = {950 + f, 50, 256, 512, {0, 0, 384, 768}};
            out.leaderImageRect = {950 + f, 250, 256, 128, {0, 0, 256, 128}};
            out.namePlateAlpha = kFrames[f].time;
            // Each row overwrites the same records, so the stores must be made visible inside the
            // row loop; otherwise the compiler could drop those a later row replaces.
            benchmark::DoNotOptimize(out);
        }
    }
}
BENCHMARK(BM_WriteRectanglesBaseline)->Unit(benchmark::kNanosecond)->Apply(FastestOfFive);

// Stays -1 until BM_LayoutAndNamePlate has run, which lets main tell a benchmark that was filtered
// out from one that made no allocations.
std::int64_t layoutAllocations = -1;

void BM_LayoutAndNamePlate(benchmark::State& state) {
    CPairedMoveState cutIn;
    cutIn.leaderPlateWidth = 300;
    cutIn.partnerPlateWidth = 280;
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        const std::uint64_t before = CountNewCalls();
        for (const SFrame& frame : kFrames) {
            // Only these three inputs are set for each row; whatever else the state holds carries
            // over from the row before, and from the last row into the next iteration.
            cutIn.phase = frame.phase;
            cutIn.time = frame.time;
            cutIn.extraCount = static_cast<std::uint8_t>(frame.extraCount);
            cutIn.LayoutPanels();
            cutIn.AnimateNamePlate();
            benchmark::DoNotOptimize(cutIn);
        }
        // The counter is read once on each side of the 12 rows, so its cost inside the timed
        // region is spread over all of them.
        allocations += CountNewCalls() - before;
    }
    // The library may call this function several times, so the totals add up. The max lifts the
    // initial -1 to 0 first: a first run with no allocations stores 0, not -1.
    layoutAllocations = std::max<std::int64_t>(layoutAllocations, 0) + static_cast<std::int64_t>(allocations);
}
BENCHMARK(BM_LayoutAndNamePlate)->Unit(benchmark::kNanosecond)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // These strings must match the registered function names plus the repeat suffix, so renaming a
    // benchmark means changing them here too.
    RunAndPrintRatios({{"cut-in layout and name plate / writing the same rectangles (time, want <= 2)",
                        "BM_LayoutAndNamePlate/repeats:5", "BM_WriteRectanglesBaseline/repeats:5"}});
    if (layoutAllocations >= 0)
        std::printf("allocations of the cut-in layout and name plate over every run (want 0): %lld\n",
                    static_cast<long long>(layoutAllocations));
    benchmark::Shutdown();
    return 0;
}
