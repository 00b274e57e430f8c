// A 2D program applied again and again while a quad waits in the 2D batch: 1,000 colour-filter applies with
// the program already bound, against writing the same six constants through the program's constant table
// alone (want <= 1.2); and the program swaps and batch flushes those applies cost the device (want 0 and 0).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include <benchmark/benchmark.h>

#include "app/memory_pools.h"
#include "bench/support/engine_rig.h"
#include "bench/support/game_rig.h"
#include "bench/support/ratio_reporter.h"
#include "engine/core/dx9_shader.h"
#include "game/render/screen_shaders.h"
#include "platform/d3d9/d3d9_headless.h"
#include "platform/d3d9/d3dx9_shader.h"
#include "tools/content/sample_shaders.h"

namespace {

// Times repeated applies of a 2D colour filter against bare writes of its constants, and reads the
// device's call log to see what the applies cost in binds and draws. The timed loops and the
// counting pass share one frame shape: the filter is applied once, a quad is queued, the work
// runs, and the frame is ended and presented. That first apply is what makes the program already
// bound for the work that follows. The count is taken before the benchmarks run and printed after
// their ratio.
constexpr int kApplies = 1000;
// The filter's six values: a sepia tone at half strength.
constexpr float kFilter[6] = {0.5f, 0.25f, 1.0f, -0.1f, 0.1f, 1.0f};

// Holds the archives and the device. The screen shaders are not members: they are made, reached
// and destroyed through free functions, so they belong to the whole process.
class CScreenShaderRig {
public:
    bool Start() {
        content::ArchiveContent archives;
        content::AddSampleShaders(archives);
        if (!files.Start(archives)) return false;
        device = CreateBenchDevice(640, 480, 1);
        // The chain stops at the first failure, so no shaders are created without a device, and a
        // set whose colour filter did not load counts as a failed start.
        return device != nullptr && CreateScreenShaders(GetPool(1)) != nullptr &&
               IsScreenShaderLoaded(kScreenColorFilterSlot);
    }
    // Undoes Start in reverse: shaders, then device, then archives. main also calls it after a
    // failed Start, when the device may be null.
    void Stop() {
        DestroyScreenShaders();
        if (device != nullptr) device->Release();
        device = nullptr;
        files.Stop();
    }

    // A frame in 2D mode with the filter applied once and a quad queued behind it.
    void BeginFrameWithPendingQuad() {
        device->BeginFrame(zuno::kClearAll, 0, 1.0f);
        device->Begin2D();
        // Comes before the quad, so the quad waits with the filter already in place and later
        // applies of the same program have no need to change it.
        ApplyScreenColorFilter(kFilter[0], kFilter[1], kFilter[2], kFilter[3], kFilter[4], kFilter[5]);
        const std::int32_t rect[4] = {0, 0, 64, 64};
        const float uv[4] = {0.0f, 0.0f, 1.0f, 1.0f};
        device->DrawRect(rect, uv, 0xFFFFFFFFu, 0.0f);
    }
    void EndFrame() {
        // Leaves no program bound, so the next frame's first apply has to bind it again.
        UnbindScreenShader();
        device->End2D();
        device->EndFrame();
        device->Present();
    }

    zuno::CDX9GraphicsDevice* device = nullptr;

private:
    CArchiveRig files{64 << 20};
};

CScreenShaderRig* g_rig = nullptr;

// Only the work calls lie between the two clock readings; beginning, ending and presenting the
// frame stay out. The time given is for all 1,000 calls together, and it is used only if the
// benchmark is registered with UseManualTime.
template <class TWork>
void RunApplies(benchmark::State& state, TWork work) {
    for (auto _ : state) {
        g_rig->BeginFrameWithPendingQuad();
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kApplies; ++i) work();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        g_rig->EndFrame();
    }
}

void BM_SetConstantsAlone(benchmark::State& state) {
    const CScreenShaderSet* set = GetScreenShaderSet();
    // The program and its handles are fetched once, outside the timed part, so the baseline holds
    // the constant writes and no lookups.
    zuno::CDX9HLPixelShader* program = set->pixelPrograms[kScreenColorFilterSlot];
    const std::uint32_t* handles = set->pixelConstants[kScreenColorFilterSlot];
    RunApplies(state, [&] {
        // Handle i belongs to kFilter[i]; a zero handle is skipped and writes nothing.
        for (std::int32_t i = 0; i < 6; ++i)
            if (handles[i] != 0)
                program->GetConstantTable()->SetFloat(program->GetD3DDevice(), handles[i], kFilter[i]);
        benchmark::ClobberMemory();
    });
}
BENCHMARK(BM_SetConstantsAlone)->UseManualTime()->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

void BM_ApplyUnchangedProgram(benchmark::State& state) {
    RunApplies(state, [] {
        ApplyScreenColorFilter(kFilter[0], kFilter[1], kFilter[2], kFilter[3], kFilter[4], kFilter[5]);
        // Both work bodies end with this barrier, so it weighs the same on each side of the ratio.
        benchmark::ClobberMemory();
    });
}
BENCHMARK(BM_ApplyUnchangedProgram)->UseManualTime()->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

// The device calls of 1,000 applies behind a queued quad: program binds and draws (a flush draws the batch).
void CountSwapsAndFlushes(int* swaps, int* flushes, bool* stillPending) {
    g_rig->BeginFrameWithPendingQuad();
    d3d9::IDirect3DDevice9* d3d = g_rig->device->GetD3DDevice();
    // Logging starts after the frame's first bind and queued quad and stops before EndFrame, so
    // the binds and draws of the frame itself are not counted.
    d3d9::EnableCallLog(d3d, true);
    for (int i = 0; i < kApplies; ++i)
        ApplyScreenColorFilter(kFilter[0], kFilter[1], kFilter[2], kFilter[3], kFilter[4], kFilter[5]);
    d3d9::EnableCallLog(d3d, false);
    *stillPending = g_rig->device->IsImmediatePending();
    *swaps = *flushes = 0;
    for (const std::string& call : d3d9::TakeCallLog(d3d)) {
        // Finding the text at position 0 makes this a prefix test. The open bracket keeps
        // SetPixelShaderConstantF and its like from counting as swaps, while the bare Draw below
        // matches every kind of draw call.
        if (call.rfind("SetPixelShader(", 0) == 0) ++*swaps;
        if (call.rfind("Draw", 0) == 0) ++*flushes;
    }
    g_rig->EndFrame();
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CScreenShaderRig rig;
    if (!rig.Start()) {
        std::fprintf(stderr, "the screen shader rig did not start\n");
        rig.Stop();
        return 1;
    }
    // Set before the count and the benchmarks, which all reach the rig through this pointer, and
    // cleared again before the rig stops.
    g_rig = &rig;
    int swaps = 0;
    int flushes = 0;
    bool pending = false;
    CountSwapsAndFlushes(&swaps, &flushes, &pending);
    RunAndPrintRatios({{"1,000 applies of the bound program / setting its constants alone (want <= 1.2)",
                        "BM_ApplyUnchangedProgram/repeats:5/manual_time",
                        "BM_SetConstantsAlone/repeats:5/manual_time"}});
    std::printf("program swaps in 1,000 applies of the bound program (want 0): %d\n", swaps);
    std::printf("batch flushes in 1,000 applies of the bound program (want 0): %d\n", flushes);
    std::printf("the quad queued before them still queued after: %s\n", pending ? "yes" : "no");
    g_rig = nullptr;
    rig.Stop();
    benchmark::Shutdown();
    // Reports success whatever the ratio and counts are; the wanted values are only printed.
    return 0;
}
