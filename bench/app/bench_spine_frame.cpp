// A frame of the application spine (Update, Render, Present, with pacing off and the least forms of the
// systems not built yet) against a bare frame of the same stand-in device (BeginScene, Clear, EndScene,
// Present), in the same run.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "app/app_window.h"
#include "app/application.h"
#include "app/thread.h"
#include "bench/support/application_rig.h"
#include "bench/support/ratio_reporter.h"
#include "engine/core/dx9_critical_section.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_system.h"
#include "platform/d3d9/d3d9.h"
#include "tools/content/sample_content.h"

namespace {

void BM_BareStandInFrame(benchmark::State& state) {
    d3d9::IDirect3DDevice9* device = StandInDevice();
    if (device == nullptr) {
        state.SkipWithError("no device");
        return;
    }
    for (auto _ : state) RunBareFrame(device, true);
}
BENCHMARK(BM_BareStandInFrame)->Unit(benchmark::kMicrosecond);

void BM_SpineFrame(benchmark::State& state) {
    CApplication& application = GetApplication();
    for (auto _ : state) {
        application.Render(nullptr, true);
        application.Update();
        application.Present();
    }
}
BENCHMARK(BM_SpineFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const int status = RunWithStartedApplication("varnholt-bench-spine", [](CApplication& application) {
        // Pacing off: frames follow each other as fast as they are made.
        if (application.pacer != nullptr) {
            application.pacer->Stop();
            application.pacer = nullptr;
        }
        CRatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        reporter.PrintRatio("spine frame rate / bare stand-in frame rate", "BM_BareStandInFrame", "BM_SpineFrame");
    });
    benchmark::Shutdown();
    return status;
}
