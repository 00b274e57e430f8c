// The shader state manager's per-draw work against plain baselines in the same run:
// - CommitConstants for a typical draw (three bones of mL2W, mW2P and three material colours dirty)
//   against uploading the same entries straight through the stand-in's constant-table setters;
// - PackLightConstants with capacities 8/8/8/8 against memcpy of the same light vectors into an upload
//   buffer (the light arrays are enabled but bound to no program, so only the packing is measured).
// The device's constant-call log counts the calls one commit makes.
#include <cstdint>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/engine_rig.h"
#include "bench/support/ratio_reporter.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_shader.h"
#include "engine/render/shader_state_manager.h"
#include "engine/render/shader.h"
#include "engine/render/shader_program_entry.h"
#include "engine/render/shader_param_setters.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9_headless.h"
#include "platform/d3d9/d3dx9_shader.h"
#include "tools/content/shader_code_writer.h"

namespace {

// A system, a device, the state manager and one vertex program declaring the draw's constants, bound
// through a binding list built from the program's constant table.
class CRig {
public:
    // Each early return leaves ready false, and the benchmarks test ready before they touch
    // anything else. The destructor copes with a null manager or program, so a half-built rig can
    // still be destroyed.
    CRig() {
        zuno::CDX9GraphicsDevice* device = engine.Device();
        if (device == nullptr) return;
        manager = zuno::CShaderStateManager::CreateInstance(device, nullptr);

        using content::EShaderConstantClass;
        using content::EShaderConstantType;
        using content::EShaderRegisterSet;
        content::CShaderCodeWriter writer(content::EShaderStage::Vertex, 3, 0);
        // The vertex registers are laid out without gaps: mL2W takes 0 to 8, mW2P takes 9 to 12
        // and the three colours take 13 to 15. Nine mL2W registers at three per bone make the
        // three bones of the draw.
        writer.AddConstant({"mL2W", EShaderRegisterSet::Float4, 0, 9, EShaderConstantClass::Vector,
                            EShaderConstantType::Float, 1, 4, 9});
        writer.AddConstant({"mW2P", EShaderRegisterSet::Float4, 9, 4, EShaderConstantClass::MatrixColumns,
                            EShaderConstantType::Float, 4, 4, 1});
        const char* colors[3] = {"cDiff", "cAmb", "cSpec"};
        for (std::uint16_t i = 0; i < 3; ++i) {
            writer.AddConstant({colors[i], EShaderRegisterSet::Float4, static_cast<std::uint16_t>(13 + i), 1,
                                EShaderConstantClass::Vector, EShaderConstantType::Float, 1, 4, 1});
        }
        writer.AddInstruction(0x0001, {0x800F0000u, 0x90E40000u});
        const std::vector<std::uint32_t> code = writer.Write();
        // The size is given in bytes, four for each 32-bit word of code.
        program = device->CreateVertexShader(code.data(), static_cast<std::uint32_t>(code.size() * 4));
        if (manager == nullptr || program == nullptr) return;

        shader.stateManager = manager;
        manager->BindShader(&shader);
        // Slot order: the object table's vertex slots, then the material table's, light, camera.
        d3d9::ID3DXConstantTable* constants = program->GetConstantTable();
        // The order of this walk fixes the index of every record. BM_DirectConstantSetters counts
        // on it: it takes record 0 as mL2W, record 1 as mW2P and records 4 to 6 as the colours, so
        // reordering the tables means changing those indices too.
        for (const zuno::CShaderParameterTable* table :
             {manager->objectTable, manager->materialTable, manager->lightTable, manager->cameraTable}) {
            for (std::uint32_t i = 0; i < table->entryCount; ++i) {
                // An entry with a negative vertex slot takes no record, so a record's index counts
                // the entries that have a slot, not the table's entries.
                if (table->Entry(static_cast<std::int32_t>(i)).vertexSlot < 0) continue;
                const d3d9::D3DXHANDLE handle = constants->GetConstantByName(
                    0, table->FindDescription(static_cast<std::int32_t>(i))->name);
                d3d9::D3DXCONSTANT_DESC desc{};
                if (handle == 0 || constants->GetConstantDesc(handle, &desc, nullptr) != d3d9::D3D_OK) {
                    // A constant the program doesn't declare still gets a placeholder record.
                    // Skipping it would shift each later record down one place and pair slots with
                    // the wrong constants.
                    records.push_back({0, zuno::kNoShaderRegister, 0});
                    continue;
                }
                // A column matrix fills four registers per element, a vector one. So mW2P's 4
                // registers give a count of 1, and mL2W's 9 registers give 9.
                const std::uint32_t perElement = desc.Class == d3d9::D3DXPC_MATRIX_COLUMNS ? 4 : 1;
                // The register set goes above bit 12 and the index below it, so both fit in 16
                // bits as long as the index stays under 4096.
                records.push_back({handle,
                                   static_cast<std::uint16_t>(desc.RegisterSet << 12 | desc.RegisterIndex),
                                   static_cast<std::uint16_t>(desc.RegisterCount / perElement)});
            }
        }
        // The binding stores a raw pointer into records, so it is filled after the last push_back;
        // a later one could move the storage and leave the pointer dangling.
        binding = {program, static_cast<std::uint32_t>(records.size()), records.data()};
        manager->BindVertexProgram(&binding);
        // The first commit is made here, outside both the logged commit and the timed loops.
        manager->CommitConstants();
        ready = true;
    }

    ~CRig() {
        // The bindings are cleared while the shader, binding and records members they point to
        // still exist, since members are destroyed after this body has run.
        if (manager != nullptr) {
            manager->BindVertexProgram(nullptr);
            manager->BindShader(nullptr);
            manager->Release();
        }
        if (program != nullptr) program->Release();
    }

    // What a typical draw leaves dirty.
    void MarkDraw() const {
        // This marks one range of nine registers, one matrix and three material entries (0x7 is
        // bits 0 to 2). BM_CommitConstants expects five device calls from exactly this set, so a
        // change here changes that number.
        zuno::MarkShaderConstantRangeDirty(manager->objectTable, zuno::kObjectL2W, 0, 9);
        manager->objectTable->dirty |= zuno::ShaderParamBit(zuno::kObjectW2P);
        manager->materialTable->dirty |= 0x7;
    }

    // Declared first so that the device outlives the manager and the program.
    CEngineRig engine{640, 480, 1};
    zuno::CShaderStateManager* manager = nullptr;
    zuno::CDX9HLVertexShader* program = nullptr;
    zuno::CShader shader;
    std::vector<zuno::S_SHADER_CONSTANT_RECORD> records;
    zuno::CShaderProgramEntry binding{};
    bool ready = false;
};

void BM_DirectConstantSetters(benchmark::State& state) {
    CRig rig;
    if (!rig.ready) {
        state.SkipWithError("no rig");
        return;
    }
    d3d9::ID3DXConstantTable* constants = rig.program->GetConstantTable();
    d3d9::IDirect3DDevice9* d3dDevice = rig.program->GetD3DDevice();
    const zuno::S_SHADER_CONSTANT_RECORD* records = rig.records.data();
    const zuno::S_SHADER_CONSTANT_BUFFERS& buffers = *rig.manager->constantBuffers;
    const auto* bones = reinterpret_cast<const d3d9::D3DXVECTOR4*>(buffers.mL2W);
    const auto* viewProjection = reinterpret_cast<const d3d9::D3DXMATRIX*>(&buffers.mW2P);
    // The three SetVector calls below read the same first material value; what they share with the
    // commit is the number and size of the uploads, not the colours.
    const auto* colors =
        reinterpret_cast<const d3d9::D3DXVECTOR4*>(rig.manager->materialTable->Entry(0).value.floats);
    for (auto _ : state) {
        // Five setter calls per iteration, the same number that BM_CommitConstants requires of one
        // commit.
        constants->SetVectorArray(d3dDevice, records[0].handle, bones, 9);
        constants->SetMatrix(d3dDevice, records[1].handle, viewProjection);
        for (int i = 0; i < 3; ++i) constants->SetVector(d3dDevice, records[4 + i].handle, colors);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DirectConstantSetters)->Apply(FastestOfFive);

void BM_CommitConstants(benchmark::State& state) {
    CRig rig;
    if (!rig.ready) {
        state.SkipWithError("no rig");
        return;
    }
    // Writes that change nothing are dropped by the stand-in, so count once with fresh values.
    for (int i = 0; i < 9; ++i) rig.manager->constantBuffers->mL2W[i] = {1, 2, 3, static_cast<float>(i)};
    rig.manager->constantBuffers->mW2P.m[3][0] = 5.0f;
    const zuno::S_VECTOR4 colors[3] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    for (int i = 0; i < 3; ++i) zuno::SetShaderParamFloat4(rig.manager->materialTable, i, &colors[i]);
    rig.MarkDraw();
    d3d9::IDirect3DDevice9* d3dDevice = rig.program->GetD3DDevice();
    // The log is on for a single commit and off again before the timed loop, so recording calls
    // adds nothing to the measured time.
    d3d9::EnableConstantCallLog(d3dDevice, true);
    rig.manager->CommitConstants();
    d3d9::EnableConstantCallLog(d3dDevice, false);
    int constantCalls = 0;
    for (const d3d9::SConstantCall& call : d3d9::TakeConstantCallLog(d3dDevice)) {
        if (call.bank == d3d9::EConstantBank::VertexFloat) ++constantCalls;
    }
    state.counters["constant_calls"] = constantCalls;
    // One call for the mL2W range, one for mW2P and one for each of the three colours. Any other
    // count means the timed work differs from the baseline's, so the benchmark reports an error
    // instead of a time.
    if (constantCalls != 5) {
        state.SkipWithError("one commit did not make one call per dirty and enabled entry");
        return;
    }
    for (auto _ : state) {
        // Marking is repeated before each commit, so its cost is part of the measured time.
        rig.MarkDraw();
        rig.manager->CommitConstants();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CommitConstants)->Apply(FastestOfFive);

// Eight lights of each kind in the view, every component distinct.
struct SLights {
    SLights() {
        // The counter runs on through the four arrays, so no value is repeated between kinds of
        // light. Copying float by float with memcpy fills the structs without naming their
        // members.
        float value = 0;
        const auto fill = [&](void* records, std::size_t bytes) {
            for (std::size_t i = 0; i < bytes / sizeof(float); ++i) {
                const float next = value++;
                std::memcpy(static_cast<std::uint8_t*>(records) + i * sizeof(float), &next, sizeof(next));
            }
        };
        fill(directional, sizeof(directional));
        fill(point, sizeof(point));
        fill(spot, sizeof(spot));
        fill(hemisphere, sizeof(hemisphere));
    }
    zuno::S_DIRECTIONAL_LIGHT directional[8];
    zuno::S_POINT_LIGHT point[8];
    zuno::S_SPOT_LIGHT spot[8];
    zuno::S_HEMISPHERE_LIGHT hemisphere[8];
};

void BM_MemcpyLightVectors(benchmark::State& state) {
    const SLights lights;
    // The buffer must hold the four arrays together: 120 vectors for eight lights of each kind
    // leaves 15 vectors for one light of every kind. Larger light structs need a larger buffer.
    zuno::S_VECTOR4 upload[120];
    for (auto _ : state) {
        auto* out = reinterpret_cast<std::uint8_t*>(upload);
        std::memcpy(out, lights.directional, sizeof(lights.directional));
        out += sizeof(lights.directional);
        std::memcpy(out, lights.point, sizeof(lights.point));
        out += sizeof(lights.point);
        std::memcpy(out, lights.spot, sizeof(lights.spot));
        out += sizeof(lights.spot);
        std::memcpy(out, lights.hemisphere, sizeof(lights.hemisphere));
        benchmark::DoNotOptimize(upload);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemcpyLightVectors)->Apply(FastestOfFive);

void BM_PackLightConstants(benchmark::State& state) {
    CRig rig;
    if (!rig.ready) {
        state.SkipWithError("no rig");
        return;
    }
    const SLights lights;
    zuno::S_SHADER_VIEW view{};
    view.camera = &rig.manager->defaultCamera;
    // The counts equal the capacities passed below, so each kind has exactly as many lights as it
    // has room for.
    for (std::uint32_t& count : view.lightCounts) count = 8;
    view.directionalLights = lights.directional;
    view.pointLights = lights.point;
    view.spotLights = lights.spot;
    view.hemisphereLights = lights.hemisphere;
    rig.manager->viewBlock = &view;
    // The view's constants are applied once, before the loop, which leaves the packing alone in
    // the timed part.
    rig.manager->ApplyViewConstants();
    rig.manager->lightTable->enabled |= 0x1F8;
    const std::uint32_t capacities[4] = {8, 8, 8, 8};
    for (auto _ : state) {
        rig.manager->PackLightConstants(capacities);
        benchmark::ClobberMemory();
    }
    // view and lights are locals that are destroyed before rig, so the manager is pointed back at
    // its own default view before they go.
    rig.manager->viewBlock = &rig.manager->defaultView;
}
BENCHMARK(BM_PackLightConstants)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    // The baseline is named first, so its time is divided by the manager's and a higher ratio is
    // better: 700 ns against 1000 ns gives 0.7. The names must match the registered ones,
    // including the repeats suffix.
    return RunWithRatios(argc, argv,
                         {{"CommitConstants, speed / the constant-table setters (want >= 0.7)",
                           "BM_DirectConstantSetters/repeats:5", "BM_CommitConstants/repeats:5"},
                          {"PackLightConstants, speed / memcpy of the light vectors (want >= 0.5)",
                           "BM_MemcpyLightVectors/repeats:5", "BM_PackLightConstants/repeats:5"}});
}
