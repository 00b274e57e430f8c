// One two-view frame of the stage's protocol (kick, both views' camera and light, frame inputs, the stage
// pass's two waits, FinishFrame) with jobs that return at once, against one round trip of two threads
// handing an event to each other: the builder's cost in thread hand-overs.
#include <cstdint>
#include <memory>
#include <thread>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "engine/core/dx9_system.h"
#include "game/stage/stage_jobs.h"
#include "game/stage/stage_object.h"
#include "game/stage/stage_scene_builder.h"
#include "game/stage/stage_thread_pool.h"
#include "platform/win32/win32_kernel.h"
#include "platform/win32/win32_sync.h"

namespace {

// Does no work on purpose: with an empty body, the time of a frame is what the builder and the job
// system spend on starting jobs and waiting for them.
void InstantJob(void* /*input*/, void* /*work*/) {}

// One entry per job kind, in the job system's own order. The input sizes are those of the real job
// inputs, so the builder can fill and submit its usual structures although nothing reads them.
const StageJobKind kInstantKinds[CStageJobSystem::kKindCount] = {
    {&InstantJob, 2, sizeof(StageGridSpanJobInput), 16},
    {&InstantJob, 2, sizeof(StageInstanceListJobInput), 16},
    {&InstantJob, 2, sizeof(StagePartListJobInput), 16},
    {&InstantJob, 2, sizeof(StageRenderItemJobInput), 16},
};

void BM_StageProtocolFrame(benchmark::State& state) {
    // 8 << 20 is 8 MiB. The system is created inside this block, so the arena must outlive
    // everything made from the system's allocator.
    constexpr std::int64_t kArenaSize = 8 << 20;
    std::unique_ptr<std::uint8_t[]> arena(new std::uint8_t[kArenaSize]);
    const zuno::S_SYSTEM_DESC description = {0, 5, 0, 1, 0, 0, nullptr};
    zuno::CDX9System* system = zuno::CDX9System::Create(arena.get(), &description, kArenaSize);
    if (system == nullptr) {
        state.SkipWithError("no engine system");
        return;
    }
    CStageJobSystem* jobs = CStageJobSystem::Create(system->GetAllocator(), kInstantKinds);
    CStageSceneBuilder* builder = CStageSceneBuilder::Create(system->GetAllocator());
    // Either object may be missing while the other exists, so this path does not return: it falls
    // through to the clean-up below, which both outcomes share.
    if (jobs == nullptr || builder == nullptr) {
        state.SkipWithError("the builder could not be made");
    } else {
        StageRenderContext context;
        context.jobSystem = jobs;
        const zuno::S_CAMERA camera{};
        const StageViewLight light{};
        for (auto _ : state) {
            builder->Kick(&context, 3);
            for (std::int32_t view = 0; view < 2; ++view) {
                builder->SetViewCamera(view, camera);
                builder->SetViewLight(view, light);
            }
            builder->SetFrameInputsComplete();
            builder->WaitForDrawLists();
            builder->WaitForVisibility();
            builder->FinishFrame();
        }
    }
    // The builder goes before the job system it was kicked with. The loop at the end then releases
    // engine systems until none is current, before the arena is freed on return.
    CStageSceneBuilder::Destroy(builder);
    if (jobs != nullptr) jobs->Release();
    while (zuno::CDX9System* current = zuno::CDX9System::GetSystem()) current->Release();
}
// Wall time is measured because waiting on other threads costs little CPU time on this one. It
// also adds the "/real_time" suffix that main looks up.
BENCHMARK(BM_StageProtocolFrame)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

void BM_EventPingPong(benchmark::State& state) {
    // Both events reset themselves and start unsignalled, so each SetEvent lets exactly one wait
    // through.
    win32::HANDLE ping = win32::CreateEventA(nullptr, win32::FALSE, win32::FALSE, nullptr);
    win32::HANDLE pong = win32::CreateEventA(nullptr, win32::FALSE, win32::FALSE, nullptr);
    bool stop = false;
    std::thread partner([&] {
        for (;;) {
            win32::WaitForSingleObject(ping, win32::INFINITE);
            if (stop) break;
            win32::SetEvent(pong);
        }
    });
    for (auto _ : state) {
        win32::SetEvent(ping);
        win32::WaitForSingleObject(pong, win32::INFINITE);
    }
    // The flag is set before the last ping, and the partner reads it only after its wait returns,
    // so the event orders the two accesses to the plain bool. Joining comes before closing the
    // handles the partner waits on.
    stop = true;
    win32::SetEvent(ping);
    partner.join();
    win32::CloseHandle(ping);
    win32::CloseHandle(pong);
}
BENCHMARK(BM_EventPingPong)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    return RunWithRatios(argc, argv,
                         {{"stage protocol frame (two views, instant jobs) / event ping-pong (want <= 8)",
                           "BM_StageProtocolFrame/repeats:5/real_time", "BM_EventPingPong/repeats:5/real_time"}});
}
