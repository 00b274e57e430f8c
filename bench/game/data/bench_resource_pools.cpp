// Loading 50 texture slots and 50 model slots through the pools' default loaders from warm archives,
// against LoadFileById of the same files alone (each loaded and freed on pool 6). The ratio is the plain
// reads' time over the pools' time: the loaders' speed relative to the reads alone.
#include <cstdint>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/memory_pools.h"
#include "bench/support/engine_rig.h"
#include "bench/support/game_rig.h"
#include "bench/support/ratio_reporter.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_system.h"
#include "game/data/pool_file_format.h"
#include "game/data/resource_pools.h"
#include "game/stage/scene_render_settings.h"
#include "tools/content/archive_writer.h"
#include "tools/content/model_writer.h"
#include "tools/content/pool_file_writer.h"

namespace {

// Used for textures and for models alike, so one iteration of either benchmark loads 100 files.
constexpr std::uint32_t kSlots = 50;

struct SPools {
    CArchiveRig rig{32 << 20};
    zuno::CDX9GraphicsDevice* device = nullptr;
    CSceneRenderSettings settings;
    std::unique_ptr<CSceneModelFactory> factory;
    // Both pools are created with this same context, left zeroed.
    SResourceLoaderContext context = {};
    CTextureResourcePool* textures = nullptr;
    CModelResourcePool* models = nullptr;

    bool Start() {
        content::ArchiveContent files;
        // The same model bytes serve as both parts of every model file, so the slots differ in
        // file id but not in content or cost.
        const std::vector<std::uint8_t> part = content::WriteSampleModel();
        for (std::uint32_t s = 0; s < kSlots; ++s) {
            const auto slot = static_cast<std::int32_t>(s);
            files[GetTextureSlotFileId(slot)] = {content::WritePoolTexture(), false};
            files[GetModelSlotFileId(slot)] = {content::WriteModelFile({1, 2, 3}, {part, part}), false};
        }
        if (!rig.Start(files)) return false;
        device = CreateBenchDevice(640, 480, 1);
        if (device == nullptr) return false;
        // The allocator comes from the rig's system, so the archives must have been started first,
        // and it is set before the factory is given the settings.
        settings.engineAllocator = rig.System()->GetAllocator();
        factory = std::make_unique<CSceneModelFactory>(&settings);
        textures = CTextureResourcePool::Create(GetPool(1), GetPool(8), &context);
        models = CModelResourcePool::Create(GetPool(1), GetPool(8), &context);
        return textures != nullptr && models != nullptr;
    }

    void Stop() {
        // The pointers are null if Start failed before creating the pools. Slots are released
        // while their pools still exist, and the device goes only after both pools.
        if (textures != nullptr) textures->ReleaseAll();
        if (models != nullptr) models->ReleaseAll();
        CTextureResourcePool::Destroy();
        CModelResourcePool::Destroy();
        if (device != nullptr) device->Release();
        rig.Stop();
    }
};

SPools* g_pools = nullptr;

// In the pools' order: every texture slot, then every model slot.
std::vector<std::uint32_t> SlotFileIds() {
    std::vector<std::uint32_t> ids;
    for (std::uint32_t s = 0; s < kSlots; ++s)
        ids.push_back(GetTextureSlotFileId(static_cast<std::int32_t>(s)));
    for (std::uint32_t s = 0; s < kSlots; ++s)
        ids.push_back(GetModelSlotFileId(static_cast<std::int32_t>(s)));
    return ids;
}

void BM_LoadFileByIdAlone(benchmark::State& state) {
    // The callback ignores its argument: textures and models alike are read into pool 6.
    LoadFilesAlone(state, SlotFileIds(), [](std::uint32_t) { return GetPool(6); });
}
BENCHMARK(BM_LoadFileByIdAlone)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

void BM_PoolSlots(benchmark::State& state) {
    SPools& pools = *g_pools;
    for (auto _ : state) {
        for (std::uint32_t s = 0; s < kSlots; ++s) {
            // Each texture request carries its own second value, slot 3 giving 3 << 16 = 196608,
            // while every model request carries 0.
            pools.textures->Request(static_cast<std::int32_t>(s), s << 16);
            pools.models->Request(static_cast<std::int32_t>(s), 0);
        }
        // All requests are in before the sort, and the sort comes before the load, so sorting is
        // part of the measured time.
        pools.textures->SortRequests();
        pools.models->SortRequests();
        // Textures load before models, the order SlotFileIds gives the plain reads. A texture
        // failure skips the model load.
        if (pools.textures->LoadRequested(pools.factory.get()) == 0 ||
            pools.models->LoadRequested(pools.factory.get()) == 0) {
            // Returning here leaves the loaded slots held; the ReleaseAll calls in Stop let them
            // go.
            state.SkipWithError("a slot failed");
            return;
        }
        // Releasing inside the loop empties the slots, so the next iteration loads them again. The
        // plain reads are timed with their frees too, which keeps the two sides alike.
        pools.textures->ReleaseAll();
        pools.models->ReleaseAll();
    }
}
BENCHMARK(BM_PoolSlots)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    return RunWithRig<SPools>(
        argc, argv, "the pool archives or the device could not be set up",
        {{"LoadFileById alone / pool slots (speed, want >= 0.5)", "BM_LoadFileByIdAlone/repeats:5/real_time",
          "BM_PoolSlots/repeats:5/real_time"}},
        &g_pools);
}
