// One frame of both players' follow cameras (the update with its steering, the stage queries answered by a
// flat stub), against rebuilding the same two cameras' matrices, the cheapest thing the camera step does
// every frame. The update must allocate nothing.
#include <cmath>
#include <cstdint>
#include <cstdio>

#include <benchmark/benchmark.h>

#include "bench/support/new_call_counter.h"
#include "bench/support/ratio_reporter.h"
#include "game/camera/follow_camera.h"
#include "game/stage/scene_environment.h"
#include "game/unit/unit.h"
#include "tests/support/flat_camera_stage.h"

namespace {

// Two players' units running circles of different sizes, each followed by its camera.
struct SPlayers {
    static constexpr int kCount = 2;
    CFlatCameraStage stage;
    CUnit units[kCount];
    CFollowCamera cameras[kCount];
    float angle = 0.0f;

    SPlayers() {
        for (int i = 0; i < kCount; ++i) {
            CUnit& unit = units[i];
            unit.position = {1000.0f * static_cast<float>(i + 1), 0.0f, 1000.0f, 1.0f};
            unit.identity.height = 180.0f;
            unit.identity.playerIndex = static_cast<std::int16_t>(i);
            unit.cameraDistance = 700;
            cameras[i].stage = &stage;
            cameras[i].AttachToUnit(16.0f / 9.0f, &unit);
        }
    }

    void Step() {
        angle += 0.02f;
        for (int i = 0; i < kCount; ++i) {
            CUnit& unit = units[i];
            const float s = std::sin(angle * static_cast<float>(i + 1));
            const float c = std::cos(angle * static_cast<float>(i + 1));
            unit.facing = {c, 0.0f, -s, 0.0f};
            unit.position.x += c * 8.0f;
            unit.position.z -= s * 8.0f;
            cameras[i].Update(1.0f / 60.0f, i);
        }
    }
};

void BM_FollowCameraUpdate(benchmark::State& state) {
    SPlayers players;
    for (int warm = 0; warm < 120; ++warm) players.Step();
    const std::uint64_t before = CountNewCalls();
    for (auto _ : state) {
        players.Step();
        benchmark::DoNotOptimize(players.cameras[0].camera.eye);
        benchmark::DoNotOptimize(players.cameras[1].camera.eye);
    }
    if (CountNewCalls() != before) state.SkipWithError("the follow camera update allocated");
}
BENCHMARK(BM_FollowCameraUpdate)->Unit(benchmark::kNanosecond)->Apply(FastestOfFive);

void BM_UpdateCameraMatrices(benchmark::State& state) {
    SPlayers players;
    for (int warm = 0; warm < 120; ++warm) players.Step();
    for (auto _ : state) {
        for (CFollowCamera& camera : players.cameras) {
            UpdateCameraMatrices(camera, true, true);
            benchmark::DoNotOptimize(camera.camera.viewProjection);
        }
    }
}
BENCHMARK(BM_UpdateCameraMatrices)->Unit(benchmark::kNanosecond)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    return RunWithRatios(argc, argv,
                         {{"follow camera update / UpdateCameraMatrices, two players (want <= 10)",
                           "BM_FollowCameraUpdate/repeats:5", "BM_UpdateCameraMatrices/repeats:5"}});
}
