// One frame of both players' camera update through the camera director (transitions, the follow camera, the
// obstruction step and ground clamp, the shake, the far blend and the matrices; the stage queries answered by
// a flat stub), against rebuilding the same two cameras' matrices; and the same frame with a full request
// queue of nine entries against one without. The update must allocate nothing.
#include <cmath>
#include <cstdint>
#include <memory>

#include <benchmark/benchmark.h>

#include "app/memory_pools.h"
#include "bench/support/game_rig.h"
#include "bench/support/new_call_counter.h"
#include "bench/support/ratio_reporter.h"
#include "game/battle/battle_manager.h"
#include "game/camera/camera_director.h"
#include "game/stage/scene_environment.h"
#include "game/unit/unit.h"
#include "tests/support/flat_camera_stage.h"

namespace {

constexpr float kStep = 1.0f / 60.0f;

// A two-player battle whose players' units run circles of different sizes, each followed by its view.
class CCameraRig {
public:
    static constexpr int kPlayers = 2;

    bool Start() {
        const zuno::S_SYSTEM_DESC noFiles = {0, 5, 0, 1, 0, 0, nullptr};
        if (!pools.Start(noFiles)) return false;
        BattleCreateParams params;
        params.allocator = GetPool(8);
        params.playerCount = kPlayers;
        params.splitScreen = 1;
        battle = CreateBattleManager(GetPool(8), params);
        if (battle == nullptr || battle->cameraDirector == nullptr) return false;
        director = battle->cameraDirector;
        for (int p = 0; p < kPlayers; ++p) {
            CUnit& unit = *(units[p] = std::make_unique<CUnit>());
            unit.status.statusFlags.words[0] |= CUnitStatus::kActive;
            unit.position = {1000.0f * static_cast<float>(p + 1), 0.0f, 1000.0f, 1.0f};
            unit.identity.height = 180.0f;
            unit.identity.playerIndex = static_cast<std::int16_t>(p);
            unit.cameraDistance = 700;
            if (!director->HasPlayerCamera(p)) return false;
            director->ResetPlayerCameras(p, &unit, 16.0f / 9.0f, nullptr);
        }
        return true;
    }

    void Stop() {
        if (battle != nullptr) FreeBattleManager();
        battle = nullptr;
        pools.Stop();
    }

    // One frame: the units move on, then each player's camera runs, with `queued` requests waiting.
    void Step(std::int32_t queued) {
        angle += 0.02f;
        for (int p = 0; p < kPlayers; ++p) {
            CUnit& unit = *units[p];
            const float s = std::sin(angle * static_cast<float>(p + 1));
            const float c = std::cos(angle * static_cast<float>(p + 1));
            unit.facing = {c, 0.0f, -s, 0.0f};
            unit.position.x += c * 8.0f;
            unit.position.z -= s * 8.0f;
            CPlayerCameraSet& set = *director->GetPlayerCameraSet(p);
            set.requestReadIndex = 0;
            set.requestCount = queued;
            director->HandlePlayerInput(p, kStep);
            director->UpdatePlayer(p, kStep, kStep, &stage);
        }
    }

    CGameCamera& Camera(int p) { return *director->GetActiveCamera(p); }

private:
    CGamePools pools{64 << 20};
    CBattleManager* battle = nullptr;
    CCameraDirector* director = nullptr;
    std::unique_ptr<CUnit> units[kPlayers];
    CFlatCameraStage stage;
    float angle = 0.0f;
};

CCameraRig* g_rig = nullptr;

void RunFrames(benchmark::State& state, std::int32_t queued) {
    for (int warm = 0; warm < 120; ++warm) g_rig->Step(queued);
    const std::uint64_t before = CountNewCalls();
    for (auto _ : state) {
        g_rig->Step(queued);
        benchmark::DoNotOptimize(g_rig->Camera(0).camera.viewProjection);
        benchmark::DoNotOptimize(g_rig->Camera(1).camera.viewProjection);
    }
    if (CountNewCalls() != before) state.SkipWithError("the camera update allocated");
}

void BM_UpdatePlayer(benchmark::State& state) {
    RunFrames(state, 0);
}
BENCHMARK(BM_UpdatePlayer)->Unit(benchmark::kNanosecond)->Apply(FastestOfFive);

void BM_UpdatePlayerFullQueue(benchmark::State& state) {
    RunFrames(state, CPlayerCameraSet::kRequests);
}
BENCHMARK(BM_UpdatePlayerFullQueue)->Unit(benchmark::kNanosecond)->Apply(FastestOfFive);

void BM_UpdateCameraMatrices(benchmark::State& state) {
    for (auto _ : state) {
        for (int p = 0; p < CCameraRig::kPlayers; ++p) {
            CGameCamera& camera = g_rig->Camera(p);
            UpdateCameraMatrices(camera, true, true);
            benchmark::DoNotOptimize(camera.camera.viewProjection);
        }
    }
}
BENCHMARK(BM_UpdateCameraMatrices)->Unit(benchmark::kNanosecond)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    return RunWithRig<CCameraRig>(argc, argv, "the camera rig did not start",
                                  {{"UpdatePlayer / UpdateCameraMatrices, two players (want <= 15)",
                                    "BM_UpdatePlayer/repeats:5", "BM_UpdateCameraMatrices/repeats:5"},
                                   {"UpdatePlayer with a full queue / without, two players (want <= 2)",
                                    "BM_UpdatePlayerFullQueue/repeats:5", "BM_UpdatePlayer/repeats:5"}},
                                  &g_rig);
}
