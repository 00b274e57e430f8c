// The character shaders' per-draw commit: a shader with three accessories against the plain class over the
// same archive, both committing 10,000 times with unchanged parameters; the constant uploads that the
// decorated commits cause are counted on the device.
#include <cstdint>
#include <cstdio>
#include <new>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/engine_rig.h"
#include "bench/support/ratio_reporter.h"
#include "engine/core/input_stream.h"
#include "engine/render/shader_accessory.h"
#include "engine/render/shader_creation.h"
#include "engine/render/shader_state_manager.h"
#include "engine/render/standard_shader.h"
#include "game/render/character_shader_table_format.h"
#include "platform/d3d9/d3d9_headless.h"
#include "tools/content/sample_shaders.h"

namespace {

// Measures what accessories add to a shader commit when no parameter changes between commits. The
// rig loads two shaders from one sample file, the second after three entries naming the bench
// accessory are added. Both benchmarks pass their shader to the same Commit function, so the
// accessories are the only difference between the two loops.
constexpr std::int32_t kCommits = 10000;

// An accessory whose commit looks at its shader's table, as the material accessories do.
class CBenchAccessory : public zuno::CShaderAccessory {
public:
    // Reading the table pointer through DoNotOptimize keeps this otherwise empty call from
    // vanishing, so the benchmark still pays for it.
    void Apply(zuno::CShader* shader) override { benchmark::DoNotOptimize(shader->parameterTables[0]); }
};

class CBenchAccessoryCreator : public zuno::CShaderAccessoryCreator {
public:
    CBenchAccessoryCreator() : CShaderAccessoryCreator("BenchAccessory") {}
    std::int32_t GetSize(const zuno::S_SHADER_ACCESSORY_HEAD&) const override {
        // Must match the type that Create constructs, because Create builds the accessory in the
        // caller's buffer and allocates nothing itself.
        return static_cast<std::int32_t>(sizeof(CBenchAccessory));
    }
    zuno::CShaderAccessory* Create(void* buffer, const zuno::S_SHADER_ACCESSORY_HEAD&) const override {
        return ::new (buffer) CBenchAccessory();
    }
};

class CCommitRig {
public:
    bool Start() {
        if (rig.Device() == nullptr) return false;
        content::SShaderFile file = content::SampleCharacterShaderFile(kCharacterStandardDepthRange);
        // The plain shader has to be loaded before the loop below adds accessories to the same
        // file description.
        plain = Load(file);
        for (int i = 0; i < 3; ++i)
            file.accessories.push_back({"BenchAccessory", zuno::kAccessoryRequired, {}});
        decorated = Load(file);
        return plain != nullptr && decorated != nullptr;
    }
    void Stop() {
        for (zuno::CShader* shader : {plain, decorated}) {
            if (shader == nullptr) continue;
            // Unbinds both programs before the shader is destroyed, so that the state manager is
            // not left with a program of a shader that is gone. A shader that failed to load is
            // skipped above.
            shader->stateManager->BindVertexProgram(nullptr);
            shader->stateManager->BindPixelProgram(nullptr);
            shader->Destroy();
        }
    }

    zuno::CShader* plain = nullptr;
    zuno::CShader* decorated = nullptr;

private:
    zuno::CShader* Load(const content::SShaderFile& file) {
        const std::vector<std::uint8_t> image = content::WriteShaderFile(file);
        // The stream and the image it reads end with this function, so loading must be finished
        // when LoadShader returns.
        zuno::CByteArrayInputStream stream;
        stream.SetData(image.data(), static_cast<std::uint32_t>(image.size()));
        return zuno::LoadShader<zuno::CStandardShader>(rig.Device(), &stream, nullptr);
    }

    CEngineRig rig{640, 480, 1};
    CBenchAccessoryCreator creator;
};

CCommitRig* g_rig = nullptr;

void Commit(benchmark::State& state, zuno::CShader* shader) {
    // An untimed commit first takes whatever loading left to send, so the timed ones start with
    // nothing changed.
    shader->CommitChanges();
    for (auto _ : state) {
        // One iteration is 10,000 commits, so a reported time of 50 microseconds means 5
        // nanoseconds per commit.
        for (std::int32_t i = 0; i < kCommits; ++i) benchmark::DoNotOptimize(shader->CommitChanges());
    }
}

void BM_CommitPlain(benchmark::State& state) {
    Commit(state, g_rig->plain);
}
BENCHMARK(BM_CommitPlain)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

void BM_CommitDecorated(benchmark::State& state) {
    Commit(state, g_rig->decorated);
}
BENCHMARK(BM_CommitDecorated)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    // The decorated benchmark comes first in the pair because the ratio is decorated over plain.
    // The names must match the registered functions with their repeat suffix.
    return RunWithRig<CCommitRig>(argc, argv, "the shader commit rig did not start",
                                  {{"10,000 commits with three accessories / plain (want <= 1.3)",
                                    "BM_CommitDecorated/repeats:5", "BM_CommitPlain/repeats:5"}},
                                  &g_rig);
}
