// One battle frame of the stage frame driver (Update, then Draw) on the sample stage, the headless device
// and the three worker channels, with 400 units and, as the baseline, with none: the main thread's p99 frame
// time over 600 frames (the smallest of five runs), against the 16,666-us frame of a 60-frame second and
// against the frame without units.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/application.h"
#include "app/game_object.h"
#include "spine/game_system_manager.h"
#include "app/memory_pools.h"
#include "bench/support/engine_rig.h"
#include "bench/support/game_rig.h"
#include "bench/support/ratio_reporter.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/render/shader_state_manager.h"
#include "engine/scene/scene.h"
#include "engine/scene/scene_context.h"
#include "game/battle/battle_manager.h"
#include "game/battle/stage_frame_driver.h"
#include "game/data/game_database.h"
#include "game/data/progress_record.h"
#include "game/stage/scene_render_settings.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_object.h"
#include "game/unit/unit.h"
#include "game/unit/unit_manager.h"
#include "game/unit/unit_spawn_params.h"
#include "platform/win32/win32_thread.h"
#include "tools/content/game_database_writer.h"
#include "tools/content/sample_stage.h"
#include "tools/content/sample_terrain.h"
#include "tools/content/stage_param_writer.h"

namespace {

constexpr std::int32_t kWidth = 1920;
constexpr std::int32_t kHeight = 1080;
constexpr double kFrameMicros = 16666.0;
constexpr std::int64_t kFrames = 600;
constexpr float kStep = 1.0f / 60.0f;
// The units stand on a grid over the middle of the sample stage, 200 units apart.
constexpr std::int32_t kGridColumns = 20;
constexpr float kGridOrigin = 1000.0f;
constexpr float kGridSpacing = 200.0f;

// The battle as its load steps leave it: the game-system manager with its channels, a battle manager, the
// scene's render settings, shaders, scene and lights, the sample stage ready to draw, and the driver.
class CBattleRig {
public:
    CBattleRig() : files(64 << 20) {}

    bool Start() {
        content::ArchiveContent archives;
        content::AddSampleStage(archives);
        content::AddSampleTerrain(archives);
        content::AddSampleStageParams(archives);
        content::AddSampleGameDatabase(archives);
        if (!files.Start(archives)) return false;
        CGameDatabase* database = CreateGameDatabase(GetPool(1), GetPool(8), GetPool(6));
        if (database == nullptr || database->Load() != 1) return false;
        GetApplication().mainThreadId = win32::GetCurrentThreadId();
        GetApplication().stepSeconds = kStep;
        device = CreateBenchDevice(kWidth, kHeight, 1);
        if (device == nullptr || CProgressRecord::Create(GetPool(1)) != 1) return false;
        game = CreateGameSystemManager(GetPool(1));
        if (game == nullptr || game->channels.CreateChannels() != 1) return false;
        BattleCreateParams params;
        params.allocator = GetPool(8);
        battle = CreateBattleManager(GetPool(8), params);
        if (battle == nullptr || battle->unitManager == nullptr) return false;
        settings = CreateSceneRenderSettings(GetPool(1), 400, GetPool(1));
        shaders = zuno::CShaderStateManager::CreateInstance(device, GetPool(1));
        scene = zuno::CScene::Create(device, GetPool(1));
        lights = zuno::CSceneContext::CreateSceneContext(0x1, GetPool(1));
        if (settings == nullptr || shaders == nullptr || scene == nullptr || lights == nullptr) return false;
        settings->scene = scene;
        for (std::int32_t view = 0; view < 2; ++view) settings->GetViewRecord(view)->lightSet = lights;
        zuno::S_CAMERA camera = shaders->defaultCamera;
        camera.eye = {1000.0f, 500.0f, 1000.0f, 1.0f};
        camera.target = {2000.0f, 0.0f, 2000.0f, 1.0f};
        for (CSceneEnvironmentController& view : game->playerViews) view.currentCamera.camera = camera;
        stage = CStageManager::Create(GetPool(8), GetPool(6), GetPool(7), 0, 0, 1);
        if (stage == nullptr) return false;
        stage->ResetForBattle();
        if (stage->FinishLoad() != 1 || stage->stageObject == nullptr) return false;
        stage->stageObject->RegisterRenderPasses();
        driver = CreateStageFrameDriver(GetPool(1));
        return driver != nullptr;
    }

    // Also after a start that failed half-way.
    void Stop() {
        if (driver != nullptr) {
            RunPendingStagePass();
            ReleaseStageFrameDriver();
        }
        if (stage != nullptr) stage->Release();
        if (scene != nullptr) scene->Release();
        if (lights != nullptr) lights->Release();
        if (shaders != nullptr) shaders->Release();
        if (settings != nullptr) ReleaseSceneRenderSettings();
        if (battle != nullptr) FreeBattleManager();
        if (game != nullptr) ReleaseGameSystemManager();
        if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
        if (device != nullptr) device->Release();
        ReleaseGameDatabase();
        files.Stop();
    }

    // The battle's units become `count` units of the sample type, spread over the stage.
    void SetUnits(std::int32_t count) {
        CUnitManager& units = *battle->unitManager;
        for (CUnit *unit = units.pool.activeHead, *next = nullptr; unit != nullptr; unit = next) {
            next = unit->poolNext;
            units.ReleaseUnit(unit);
        }
        UnitSpawnParams spawn;
        spawn.typeId = content::SSampleUnit::kType;
        spawn.groupRow = content::SSampleUnit::kGroup;
        for (std::int32_t i = 0; i < count; ++i) {
            spawn.position = {kGridOrigin + kGridSpacing * static_cast<float>(i % kGridColumns), 0.0f,
                              kGridOrigin + kGridSpacing * static_cast<float>(i / kGridColumns), 1.0f};
            if (units.SpawnExtraUnit(spawn) == nullptr) return;
        }
    }

    // One frame; the microseconds the main thread spent in the driver's Update and Draw.
    double Frame() {
        device->BeginFrame(zuno::kClearAll, 0, 1.0f);
        const auto start = std::chrono::steady_clock::now();
        driver->Update();
        driver->Draw();
        const double micros = SecondsSince(start) * 1e6;
        device->EndFrame();
        device->Present();
        return micros;
    }

private:
    CArchiveRig files;
    zuno::CDX9GraphicsDevice* device = nullptr;
    CGameSystemManager* game = nullptr;
    CBattleManager* battle = nullptr;
    CSceneRenderSettings* settings = nullptr;
    zuno::CShaderStateManager* shaders = nullptr;
    zuno::CScene* scene = nullptr;
    zuno::CSceneContext* lights = nullptr;
    CStageManager* stage = nullptr;
    CStageFrameDriver* driver = nullptr;
};

CBattleRig* g_rig = nullptr;
// The p99 frame time of each unit count, in microseconds: the smallest of the repetitions, since a busy
// machine only ever slows a run down.
std::map<std::int64_t, double> g_p99;

void BM_DriverFrame(benchmark::State& state) {
    const std::int64_t units = state.range(0);
    g_rig->SetUnits(static_cast<std::int32_t>(units));
    // The first frames load what the stage draws with.
    for (int frame = 0; frame < 10; ++frame) g_rig->Frame();
    std::vector<double> times;
    times.reserve(kFrames);
    for (auto _ : state) {
        const double micros = g_rig->Frame();
        times.push_back(micros);
        state.SetIterationTime(micros * 1e-6);
    }
    const double p99 = Percentile(times, 99);
    const auto kept = g_p99.find(units);
    g_p99[units] = kept != g_p99.end() ? std::min(kept->second, p99) : p99;
    state.counters["p99_us"] = p99;
}
BENCHMARK(BM_DriverFrame)
    ->Arg(400)
    ->Arg(0)
    ->Iterations(kFrames)
    ->Repetitions(5)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CBattleRig rig;
    if (!rig.Start()) {
        std::fprintf(stderr, "the battle could not be set up\n");
        rig.Stop();
        return 1;
    }
    g_rig = &rig;
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    g_rig = nullptr;
    rig.Stop();
    benchmark::Shutdown();
    const auto loaded = g_p99.find(400);
    const auto empty = g_p99.find(0);
    if (loaded != g_p99.end()) {
        std::printf("driver frame p99, 400 units / 16,666-us frame (want <= 0.3): %.3f\n",
                    loaded->second / kFrameMicros);
    }
    if (loaded != g_p99.end() && empty != g_p99.end() && empty->second > 0) {
        std::printf("driver frame p99, 400 units / no units: %.2f\n", loaded->second / empty->second);
    }
    return 0;
}
