// The character material set-up's per-frame work with nothing to change. A character shader with the
// game's environment map and ramp accessories commits 10,000 times against the same archive without
// accessories; the material set-up's clock step with an unchanged texture variant runs against the bare clock
// step it replaced. Both report the device calls the measured runs made, which should be none.
#include <cstdint>
#include <cstdio>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/memory_pools.h"
#include "bench/support/engine_rig.h"
#include "bench/support/game_rig.h"
#include "bench/support/ratio_reporter.h"
#include "engine/core/input_stream.h"
#include "engine/render/shader.h"
#include "engine/render/shader_creation.h"
#include "engine/render/shader_param_setters.h"
#include "engine/render/shader_parameter_table.h"
#include "engine/render/shader_state_manager.h"
#include "engine/render/standard_shader.h"
#include "engine/scene/scene.h"
#include "game/render/character_material_setup.h"
#include "game/render/character_shader_table_format.h"
#include "platform/d3d9/d3d9_headless.h"
#include "tools/content/sample_shaders.h"

namespace {

constexpr std::int32_t kCommits = 10000;
constexpr float kStep = 1.0f / 60.0f;

class CMaterialSetupRig {
public:
    bool Start() {
        content::ArchiveContent archives;
        content::AddSampleShaders(archives);
        if (!files.Start(archives)) return false;
        device = CreateBenchDevice(640, 480, 1);
        if (device == nullptr) return false;
        state = zuno::CShaderStateManager::CreateInstance(device, nullptr);
        scene = zuno::CScene::Create(device, nullptr);
        setup = CreateCharacterMaterialSetup(GetPool(1));
        if (state == nullptr || scene == nullptr || setup == nullptr || setup->Setup(scene) == 0) return false;
        // The sample's environment-map shader (11) and masked ramp shader (56) give the accessories.
        content::SShaderFile file = content::SampleCharacterShaderFile(kCharacterStandardDepthRange);
        plain = Load(file);
        for (std::int32_t index : {11, 56}) {
            for (const content::SShaderAccessoryEntry& entry : content::SampleCharacterAccessories(index))
                file.accessories.push_back(entry);
        }
        decorated = Load(file);
        return plain != nullptr && decorated != nullptr && decorated->FindAccessory("EnvMap") != nullptr &&
               decorated->FindAccessory("VHRamp") != nullptr;
    }
    void Stop() {
        for (zuno::CShader* shader : {plain, decorated}) {
            if (shader != nullptr) shader->Destroy();
        }
        ReleaseCharacterMaterialSetup();
        ReleaseCharacterAccessoryCreators();
        if (scene != nullptr) scene->Release();
        if (state != nullptr) state->Release();
        if (device != nullptr) device->Release();
        files.Stop();
    }

    d3d9::IDirect3DDevice9* D3D() const { return device->GetD3DDevice(); }

    zuno::CDX9GraphicsDevice* device = nullptr;
    zuno::CShaderStateManager* state = nullptr;
    zuno::CScene* scene = nullptr;
    CCharacterMaterialSetup* setup = nullptr;
    zuno::CShader* plain = nullptr;
    zuno::CShader* decorated = nullptr;

private:
    zuno::CShader* Load(const content::SShaderFile& file) {
        const std::vector<std::uint8_t> image = content::WriteShaderFile(file);
        zuno::CByteArrayInputStream stream;
        stream.SetData(image.data(), static_cast<std::uint32_t>(image.size()));
        return zuno::LoadShader<zuno::CStandardShader>(device, &stream, GetPool(1));
    }

    CArchiveRig files{64 << 20};
};

CMaterialSetupRig* g_rig = nullptr;
// The device calls the measured runs made, by benchmark.
std::size_t g_commitUploads = 0;
std::size_t g_clockCalls = 0;

// The device's call and constant-call logs, started empty.
void StartDeviceLogs() {
    d3d9::EnableCallLog(g_rig->D3D(), true);
    d3d9::EnableConstantCallLog(g_rig->D3D(), true);
}
// The calls both logs took since they were started; they stop.
std::size_t TakeDeviceCalls() {
    d3d9::EnableCallLog(g_rig->D3D(), false);
    d3d9::EnableConstantCallLog(g_rig->D3D(), false);
    return d3d9::TakeCallLog(g_rig->D3D()).size() + d3d9::TakeConstantCallLog(g_rig->D3D()).size();
}

void Commit(benchmark::State& state, zuno::CShader* shader) {
    if (!shader->Begin() || !shader->BeginPass(0)) {
        state.SkipWithError("the shader does not begin");
        return;
    }
    // The first commit uploads what set-up left dirty; the measured ones find nothing changed.
    shader->CommitChanges();
    StartDeviceLogs();
    for (auto _ : state) {
        for (std::int32_t i = 0; i < kCommits; ++i) benchmark::DoNotOptimize(shader->CommitChanges());
    }
    const std::size_t calls = TakeDeviceCalls();
    if (shader == g_rig->decorated) g_commitUploads = calls;
    shader->EndPass();
    shader->EndPasses();
    shader->End();
}

void BM_CommitPlain(benchmark::State& state) {
    Commit(state, g_rig->plain);
}
BENCHMARK(BM_CommitPlain)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

void BM_CommitEnvMapAndRamp(benchmark::State& state) {
    Commit(state, g_rig->decorated);
}
BENCHMARK(BM_CommitEnvMapAndRamp)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

// What the stage frame driver did before the material set-up stepped the clock: the clock alone.
void BM_StepClockAlone(benchmark::State& state) {
    zuno::CShaderParameterTable* table = g_rig->state->drawTable;
    for (auto _ : state) {
        const float* stored = table->Entry(zuno::kDrawTimer).value.floats;
        zuno::S_VECTOR4 clock = {stored[0] + kStep, stored[1], stored[2], kStep};
        if (clock.z > 0.0f && clock.x > clock.z) {
            clock.x -= clock.z;
            clock.y += 1.0f;
        }
        zuno::SetShaderParamFloat4(table, zuno::kDrawTimer, &clock);
        benchmark::DoNotOptimize(table);
    }
}
BENCHMARK(BM_StepClockAlone)->Unit(benchmark::kNanosecond)->Apply(FastestOfFive);

void BM_AdvanceTimeWithTheSameVariant(benchmark::State& state) {
    CCharacterMaterialSetup* setup = g_rig->setup;
    // The mask and albedo parameters go out with the first step; the measured ones have none to send.
    setup->AdvanceTime(kStep);
    StartDeviceLogs();
    for (auto _ : state) {
        setup->AdvanceTime(kStep);
        setup->SelectTextureVariant(setup->textureVariant);
    }
    g_clockCalls = TakeDeviceCalls();
}
BENCHMARK(BM_AdvanceTimeWithTheSameVariant)->Unit(benchmark::kNanosecond)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    const int status = RunWithRig<CMaterialSetupRig>(
        argc, argv, "the material set-up rig did not start",
        {{"10,000 commits with EnvMap and VHRamp / without accessories (want <= 1.3)",
          "BM_CommitEnvMapAndRamp/repeats:5", "BM_CommitPlain/repeats:5"},
         {"AdvanceTime and an unchanged variant / the clock step alone", "BM_AdvanceTimeWithTheSameVariant/repeats:5",
          "BM_StepClockAlone/repeats:5"}},
        &g_rig);
    std::printf("device calls of the decorated commits with nothing changed (want 0): %zu\n", g_commitUploads);
    std::printf("device calls of AdvanceTime and the unchanged variant (want 0): %zu\n", g_clockCalls);
    return status;
}
