// The shader framework's hot paths against plain baselines in the same run:
// - CommitChanges of a shader whose own table has 8 dirty parameters, against the same 8 uploads made
//   straight through the stand-in's constant-table setters;
// - SelectLightVariant over 128 records, against a loop that reads every word of them;
// - CreateShaderFile of an archive with 64 programs, against reading the same bytes from a byte-array
//   stream.
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/engine_rig.h"
#include "bench/support/ratio_reporter.h"
#include "engine/core/dx9_shader.h"
#include "engine/core/input_stream.h"
#include "engine/render/shader.h"
#include "engine/render/shader_file.h"
#include "engine/render/shader_parameter_table.h"
#include "engine/render/shader_program_entry.h"
#include "engine/render/shader_state_manager.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3dx9_shader.h"
#include "tools/content/shader_code_writer.h"
#include "tools/content/shader_file_writer.h"

namespace {

using content::EShaderConstantClass;
using content::EShaderConstantType;
using content::EShaderRegisterSet;

// The same names appear in kOwn. These go into the program's constants and those into the shader's
// own table, so the two lists must stay in step.
constexpr const char* kNames[8] = {"p0", "p1", "p2", "p3", "p4", "p5", "p6", "p7"};
constexpr zuno::S_SHADER_PARAMETER_DESC kOwn[8] = {
    {"p0", 1, zuno::kShaderParamFloat4, 0}, {"p1", 1, zuno::kShaderParamFloat4, 0},
    {"p2", 1, zuno::kShaderParamFloat4, 0}, {"p3", 1, zuno::kShaderParamFloat4, 0},
    {"p4", 1, zuno::kShaderParamFloat4, 0}, {"p5", 1, zuno::kShaderParamFloat4, 0},
    {"p6", 1, zuno::kShaderParamFloat4, 0}, {"p7", 1, zuno::kShaderParamFloat4, 0},
};
// The 8 has to agree with the length of kOwn and with the storage size of CShaderRig::own.
constexpr zuno::S_SHADER_PARAMETER_DESC_NODE kOwnNode = {nullptr, 0, 8, kOwn};

// Places p0 to p7 in eight consecutive registers: firstRegister 10 gives 10 to 17.
// SixtyFourPrograms passes 0 to 63, which makes each of its programs different and reaches
// register 70.
std::vector<std::uint32_t> VertexProgram(std::uint16_t firstRegister) {
    content::CShaderCodeWriter writer(content::EShaderStage::Vertex, 3, 0);
    for (std::uint16_t i = 0; i < 8; ++i) {
        writer.AddConstant({kNames[i], EShaderRegisterSet::Float4,
                            static_cast<std::uint16_t>(firstRegister + i), 1, EShaderConstantClass::Vector,
                            EShaderConstantType::Float, 1, 4, 1});
    }
    writer.AddInstruction(0x0001, {0x800F0000u, 0x90E40000u});
    return writer.Write();
}

content::SShaderFile OneProgramArchive() {
    content::SShaderFile file;
    file.lightRecords = {{}};
    file.vertexPrograms = {VertexProgram(10)};
    // The pass uses vertex program 0, the only program in the archive, and so has -1 in its other
    // two places.
    file.passes = {{0, -1, -1}};
    return file;
}

// A shader over a one-program archive whose own table holds the 8 parameters, begun on its pass.
class CShaderRig {
public:
    CShaderRig() {
        zuno::CDX9GraphicsDevice* device = engine.Device();
        if (device == nullptr) return;
        image = content::WriteShaderFile(OneProgramArchive());
        zuno::CByteArrayInputStream stream;
        stream.SetData(image.data(), static_cast<std::uint32_t>(image.size()));
        zuno::IMemoryAllocator* allocator = zuno::CDX9System::GetSystem()->GetAllocator();
        archive = zuno::CShaderFile::CreateShaderFile(&stream, allocator, allocator);
        // The order matters, and the first step to fail stops the rest: set up the shader on the
        // archive, create its programs, begin it, then begin pass 0. A failure leaves `ready`
        // false, and the destructor still cleans up what was made.
        if (archive == nullptr ||
            !shader.Setup(device, allocator, archive, &own.table, &kOwnNode, 0, nullptr, vertexPrograms,
                          nullptr, nullptr) ||
            !shader.CreateAllPrograms() || !shader.Begin() || !shader.BeginPass(0)) {
            return;
        }
        // Gives each parameter its own four values, stored in the table entry itself: entry 3
        // holds 3, 4, 5 and 6. Both benchmarks upload these values.
        for (std::int32_t i = 0; i < 8; ++i) {
            zuno::S_SHADER_PARAMETER_ENTRY& entry = own.table.Entry(i);
            entry.source = zuno::kShaderSourceInline;
            for (int c = 0; c < 4; ++c) entry.value.floats[c] = static_cast<float>(i + c);
        }
        ready = true;
    }

    // With no state manager there is nothing to end or unbind. Otherwise the program and shader
    // are unbound before the programs are released, so that the manager is not left holding them,
    // and the archive goes last.
    ~CShaderRig() {
        if (shader.stateManager != nullptr) {
            shader.End();
            shader.stateManager->BindVertexProgram(nullptr);
            shader.stateManager->BindShader(nullptr);
        }
        shader.ReleasePrograms();
        if (archive != nullptr) archive->Release();
    }

    // Declared first so that the device outlives the shader.
    CEngineRig engine{640, 480, 1};
    std::vector<std::uint8_t> image;
    zuno::CShaderFile* archive = nullptr;
    // The shader is given the addresses of this table and of vertexPrograms and works on them in
    // place, so both are declared before it and outlive it.
    zuno::TShaderParameterTableStorage<8> own{};
    zuno::CShaderProgramEntry* vertexPrograms[1] = {};
    zuno::CShader shader;
    bool ready = false;
};

void BM_DirectSetters(benchmark::State& state) {
    CShaderRig rig;
    if (!rig.ready) {
        state.SkipWithError("no rig");
        return;
    }
    zuno::CDX9ShaderConstTable* program = rig.vertexPrograms[0]->program;
    d3d9::ID3DXConstantTable* constants = program->GetConstantTable();
    d3d9::IDirect3DDevice9* d3dDevice = program->GetD3DDevice();
    d3d9::D3DXHANDLE handles[8];
    // Looked up once, outside the timing, so the loop measures the setters alone.
    for (int i = 0; i < 8; ++i) handles[i] = constants->GetConstantByName(0, kNames[i]);
    for (auto _ : state) {
        for (int i = 0; i < 8; ++i) {
            constants->SetVector(
                d3dDevice, handles[i],
                reinterpret_cast<const d3d9::D3DXVECTOR4*>(rig.own.table.Entry(i).value.floats));
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DirectSetters)->Apply(FastestOfFive);

void BM_CommitChanges(benchmark::State& state) {
    CShaderRig rig;
    if (!rig.ready) {
        state.SkipWithError("no rig");
        return;
    }
    for (auto _ : state) {
        // One bit per parameter, so 0xFF marks all eight. They are set again in each iteration,
        // because a commit with nothing dirty would have nothing to upload.
        rig.own.table.dirty |= 0xFF;
        rig.shader.CommitChanges();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CommitChanges)->Apply(FastestOfFive);

// 128 light records, the last one the only exact match, so that every record is scored.
content::SShaderFile LightArchive() {
    content::SShaderFile file;
    for (std::uint32_t i = 0; i < 128; ++i) {
        // The modulo patterns vary the records so that they agree with the key to different
        // degrees. shadowWord is 0 or 1 in the first 127 and 2 only in record 127, which is what
        // makes that one unique.
        zuno::S_SHADER_LIGHT_RECORD record{};
        record.flags = i & 0x7;
        record.lightCounts[0] = i % 5;
        record.renderMode = i % 3;
        record.shadowWord = i == 127 ? 2 : i % 2;
        file.lightRecords.push_back(record);
    }
    return file;
}

void BM_ReadEveryRecordWord(benchmark::State& state) {
    const content::SShaderFile file = LightArchive();
    for (auto _ : state) {
        std::uint32_t sum = 0;
        for (const zuno::S_SHADER_LIGHT_RECORD& record : file.lightRecords) {
            // volatile forces each load to happen, so the compiler cannot drop or merge the reads.
            // With 12 words a record, that is 128 * 12 = 1,536 reads per iteration.
            const auto* words = reinterpret_cast<const volatile std::uint32_t*>(&record);
            for (int w = 0; w < 12; ++w) sum += words[w];
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_ReadEveryRecordWord)->Apply(FastestOfFive);

void BM_SelectLightVariant(benchmark::State& state) {
    CEngineRig engine{64, 64, 1};
    const std::vector<std::uint8_t> image = content::WriteShaderFile(LightArchive());
    zuno::CByteArrayInputStream stream;
    stream.SetData(image.data(), static_cast<std::uint32_t>(image.size()));
    zuno::IMemoryAllocator* allocator = zuno::CDX9System::GetSystem()->GetAllocator();
    zuno::CShaderFile* archive = zuno::CShaderFile::CreateShaderFile(&stream, allocator, allocator);
    zuno::CShader shader;
    // Selecting a light variant needs neither parameter tables nor programs, so those arguments
    // are null. The archive may exist even when the setup fails, hence the separate release below.
    if (archive == nullptr || engine.Device() == nullptr ||
        !shader.Setup(engine.Device(), allocator, archive, nullptr, nullptr, 0, nullptr, nullptr, nullptr,
                      nullptr)) {
        state.SkipWithError("no shader");
        if (archive != nullptr) archive->Release();
        return;
    }
    // These are the values of record 127: flags 127 & 7 = 7, first light count 127 % 5 = 2, render
    // mode 127 % 3 = 1 and shadow word 2. Changing LightArchive means changing this key, or there
    // is no exact match any more.
    const std::uint32_t key[11] = {7, 2, 0, 0, 0, 1, 0, 0, 2};
    for (auto _ : state) {
        // Back to record 0 so that every selection makes its record current again.
        shader.selected[0] = 0;
        benchmark::DoNotOptimize(shader.SelectLightVariant(key));
    }
    archive->Release();
}
BENCHMARK(BM_SelectLightVariant)->Apply(FastestOfFive);

std::vector<std::uint8_t> SixtyFourPrograms() {
    content::SShaderFile file;
    for (std::uint16_t i = 0; i < 64; ++i) file.vertexPrograms.push_back(VertexProgram(i));
    for (std::int16_t i = 0; i < 64; ++i) file.passes.push_back({i, -1, -1});
    // The count is a field of its own and must follow the number of passes pushed above.
    file.passCount = 64;
    return content::WriteShaderFile(file);
}

void BM_ReadSameBytes(benchmark::State& state) {
    const std::vector<std::uint8_t> image = SixtyFourPrograms();
    std::vector<std::uint8_t> copy(image.size());
    for (auto _ : state) {
        // The stream is remade in each iteration to start at the first byte, while the destination
        // buffer is reused, so no allocation of the copy is timed.
        zuno::CByteArrayInputStream stream;
        stream.SetData(image.data(), static_cast<std::uint32_t>(image.size()));
        benchmark::DoNotOptimize(stream.Read(copy.data(), 0, static_cast<std::uint32_t>(copy.size())));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ReadSameBytes)->Apply(FastestOfFive);

void BM_CreateShaderFile(benchmark::State& state) {
    // Built before GetSystem is called below, and kept for the whole run so that the allocator
    // stays usable.
    CEngineRig engine{64, 64, 1};
    const std::vector<std::uint8_t> image = SixtyFourPrograms();
    zuno::IMemoryAllocator* allocator = zuno::CDX9System::GetSystem()->GetAllocator();
    for (auto _ : state) {
        zuno::CByteArrayInputStream stream;
        stream.SetData(image.data(), static_cast<std::uint32_t>(image.size()));
        zuno::CShaderFile* archive = zuno::CShaderFile::CreateShaderFile(&stream, allocator, allocator);
        if (archive == nullptr) {
            state.SkipWithError("refused");
            return;
        }
        // The release is part of the timed work and keeps archives from piling up over the
        // iterations.
        archive->Release();
    }
}
BENCHMARK(BM_CreateShaderFile)->Apply(FastestOfFive);

}  // namespace

// Here the baseline comes first, so the ratio is a speed and higher is better: 0.7 lets
// CommitChanges take about 1.43 times as long as the plain setters, 0.25 lets the selection take 4
// times as long as its reads, and 0.66 lets the file creation take about 1.5 times. The names must
// match the registered benchmarks, suffix included.
int main(int argc, char** argv) {
    return RunWithRatios(argc, argv,
                         {{"CommitChanges of 8 parameters, speed / the constant-table setters (want >= 0.7)",
                           "BM_DirectSetters/repeats:5", "BM_CommitChanges/repeats:5"},
                          {"SelectLightVariant over 128 records, speed / reading their words (want >= 0.25)",
                           "BM_ReadEveryRecordWord/repeats:5", "BM_SelectLightVariant/repeats:5"},
                          {"CreateShaderFile of 64 programs, speed / reading its bytes (want >= 0.66)",
                           "BM_ReadSameBytes/repeats:5", "BM_CreateShaderFile/repeats:5"}});
}
