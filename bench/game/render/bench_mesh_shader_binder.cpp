// The mesh binder on repeated primitives of one part: a sub-draw that lists the sample character model's
// primitive 64 times is drawn 16 times a frame through character shader 7 by the binder, against the same
// commits and primitive draws with no binder work, the two taking turns frame by frame. After the first
// primitive every binding step finds its last state and only compares.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <new>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/memory_pools.h"
#include "bench/support/engine_rig.h"
#include "bench/support/game_rig.h"
#include "bench/support/ratio_reporter.h"
#include "engine/core/dx9_index_stream.h"
#include "engine/core/input_stream.h"
#include "engine/render/shader.h"
#include "engine/render/shader_state_manager.h"
#include "engine/scene/model_data.h"
#include "engine/scene/scene.h"
#include "game/render/character_material_setup.h"
#include "game/render/character_shader_tables.h"
#include "game/render/mesh_shader_binder.h"
#include "game/render/model_draw_pass.h"
#include "game/render/pooled_model_object.h"
#include "platform/d3d9/d3d9_headless.h"
#include "tools/content/model_writer.h"
#include "tools/content/sample_shaders.h"

namespace {

constexpr std::uint32_t kPrimitives = 64;
// Sub-draws drawn per frame, so that the frame change outside the measured time is rare.
constexpr std::uint32_t kRepeats = 16;
constexpr std::int32_t kStdShader = 7;

class CBinderRig {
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
        tables = CreateCharacterShaderTables(GetPool(1), GetPool(1));
        if (state == nullptr || scene == nullptr || setup == nullptr || tables == nullptr ||
            setup->Setup(scene) == 0)
            return false;
        shader = setup->shaderSet.GetShader(kStdShader);

        const std::vector<std::uint8_t> bytes = content::WriteSampleCharacterModel();
        zuno::CByteArrayInputStream stream;
        stream.SetData(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        zuno::CModelData* model = zuno::CModelData::CreateModelData(&stream, device, nullptr, nullptr);
        if (model == nullptr || shader == nullptr) return false;
        scene->BindModelShaders(model);
        part.SetModel(model, nullptr);
        model->Release();
        part.objectFlags = CPooledModelObject::kObjectCharacter;
        part.settings.textureChoice = 2;
        part.settings.exposureGroup = 1;
        part.record.boneMatrices = bones;
        for (zuno::S_MATRIX44& bone : bones)
            bone = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

        // The sub-draw: the model's entry with its primitive listed kPrimitives times.
        const zuno::S_MESH_ENTRY& entry = *model->meshGroups->ListGroup(0, 0)->Entries()[0];
        subDrawWords.assign(sizeof(zuno::S_MESH_ENTRY) / 4 + kPrimitives, 0);
        auto* subDraw = ::new (subDrawWords.data()) zuno::S_MESH_ENTRY(entry);
        subDraw->submeshCount = kPrimitives;
        item.modelObject = &part;
        item.matrixBlock = bones;
        item.outputRows = 3;
        binder.subDraw = subDraw;
        binder.item = &item;
        set.model = model;
        scene->currentShader = shader;
        return shader->Begin() && shader->BeginPass(0) && D3D()->BeginScene() == d3d9::D3D_OK;
    }

    void Stop() {
        if (shader != nullptr && scene != nullptr && scene->currentShader == shader) {
            D3D()->EndScene();
            shader->EndPass();
            shader->End();
            scene->currentShader = nullptr;
        }
        if (binder.boundIndices != nullptr) binder.boundIndices->Release();
        binder.boundIndices = nullptr;
        part.ReleaseModel();
        ReleaseCharacterMaterialSetup();
        FreeCharacterShaderTables();
        ReleaseCharacterAccessoryCreators();
        if (scene != nullptr) scene->Release();
        if (state != nullptr) state->Release();
        if (device != nullptr) device->Release();
        files.Stop();
    }

    d3d9::IDirect3DDevice9* D3D() const { return device->GetD3DDevice(); }

    // The frame log keeps every draw of a frame: a new frame, outside the measured time.
    void NextFrame() {
        D3D()->EndScene();
        D3D()->Present(nullptr, nullptr, nullptr, nullptr);
        D3D()->BeginScene();
    }

    zuno::CDX9GraphicsDevice* device = nullptr;
    zuno::CShaderStateManager* state = nullptr;
    zuno::CScene* scene = nullptr;
    CCharacterMaterialSetup* setup = nullptr;
    CCharacterShaderTables* tables = nullptr;
    zuno::CShader* shader = nullptr;
    zuno::S_MATRIX44 bones[3] = {};
    CPooledModelObject part;
    SDrawBatchRecord item{};
    std::vector<std::uint32_t> subDrawWords;
    CMeshShaderBinder binder;
    zuno::S_MESH_SET set{};

private:
    CArchiveRig files{64 << 20};
};

CBinderRig* g_rig = nullptr;
// The fastest frame of each side, in seconds: the two sides take turns inside every iteration, so that a
// busy machine slows both alike and the fastest frames compare the work itself.
double g_fastestBinder = 0.0;
double g_fastestAlone = 0.0;

void KeepFastest(double* fastest, double seconds) {
    if (*fastest == 0.0 || seconds < *fastest) *fastest = seconds;
}

void BM_BinderAgainstCommitsAndDrawsAlone(benchmark::State& state) {
    CBinderRig& rig = *g_rig;
    const zuno::S_SUBMESH* primitive = (*rig.set.model->submeshes)[0];
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (std::uint32_t r = 0; r < kRepeats; ++r) rig.binder.DrawSubMeshes(rig.scene);
        const double binder = SecondsSince(start);
        rig.NextFrame();
        const auto alone = std::chrono::steady_clock::now();
        for (std::uint32_t i = 0; i < kRepeats * kPrimitives; ++i) {
            rig.shader->CommitChanges();
            rig.binder.DrawSubmeshPrimitives(primitive, rig.device, &rig.set);
        }
        const double bare = SecondsSince(alone);
        rig.NextFrame();
        KeepFastest(&g_fastestBinder, binder);
        KeepFastest(&g_fastestAlone, bare);
        state.SetIterationTime(binder);
    }
}
BENCHMARK(BM_BinderAgainstCommitsAndDrawsAlone)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(0.5);

}  // namespace

int main(int argc, char** argv) {
    const int status = RunWithRig<CBinderRig>(argc, argv, "the binder rig did not start", {}, &g_rig);
    if (g_fastestAlone > 0.0) {
        std::printf(
            "64 primitives of one part 16 times through the binder / their commits and draws alone, "
            "fastest frames (want <= 1.1): %.2f\n",
            g_fastestBinder / g_fastestAlone);
    }
    return status;
}
