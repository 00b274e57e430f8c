// Making the 74 character shaders from the sample archives, against reading the same 74 files alone; and
// the pool blocks that each shader holds afterwards: its own block (object, tables and block copies
// together), the resident part of the archive it keeps, and its programs.
#include <cstdint>
#include <cstdio>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/memory_pools.h"
#include "bench/support/engine_rig.h"
#include "bench/support/game_rig.h"
#include "bench/support/ratio_reporter.h"
#include "game/render/character_material_setup.h"
#include "game/render/character_shader_set.h"
#include "tools/content/sample_shaders.h"

namespace {

class CShaderSetRig {
public:
    bool Start() {
        content::ArchiveContent archives;
        content::AddSampleShaders(archives);
        if (!files.Start(archives)) return false;
        device = CreateBenchDevice(640, 480, 1);
        // The sample archives bring accessories, made by the creators start-up registers.
        CCharacterMaterialSetup::RegisterAccessoryCreators();
        return device != nullptr;
    }
    void Stop() {
        ReleaseCharacterAccessoryCreators();
        if (device != nullptr) device->Release();
        files.Stop();
    }

private:
    CArchiveRig files{64 << 20};
    zuno::CDX9GraphicsDevice* device = nullptr;
};

double g_blocksPerShader = 0.0;

void BM_LoadShaderFilesAlone(benchmark::State& state) {
    std::vector<std::uint32_t> ids;
    for (const S_CHARACTER_SHADER_RECORD& record : CharacterShaderTable) ids.push_back(record.fileId);
    LoadFilesAlone(state, ids, [](std::uint32_t) { return GetPool(1); });
}
BENCHMARK(BM_LoadShaderFilesAlone)->Unit(benchmark::kMillisecond)->Apply(FastestOfFive);

void BM_CreateAll(benchmark::State& state) {
    for (auto _ : state) {
        CCharacterShaderSet set;
        set.allocator = GetPool(1);
        const std::int32_t before = GetPool(1)->CountUsedBlocks();
        if (set.CreateAll() == 0) {
            state.SkipWithError("a character shader was not made");
            return;
        }
        g_blocksPerShader =
            static_cast<double>(GetPool(1)->CountUsedBlocks() - before) / kCharacterShaderCount;
        set.ReleaseShaders();
    }
}
BENCHMARK(BM_CreateAll)->Unit(benchmark::kMillisecond)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    const int status = RunWithRig<CShaderSetRig>(
        argc, argv, "the character shader rig did not start",
        {{"making the 74 character shaders / reading their files alone (want <= 1.5)",
          "BM_CreateAll/repeats:5", "BM_LoadShaderFilesAlone/repeats:5"}});
    std::printf("pool blocks per character shader, its kept archive and its programs among them: %.2f\n",
                g_blocksPerShader);
    return status;
}
