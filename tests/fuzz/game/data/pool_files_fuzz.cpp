// Pool files: a model file, a motion pack or a model pair file (the input's first byte picks which and
// whether every part is asked for), loaded into its pool slot from the rest of the input, then released.
#include <cstdlib>

#include "app/memory_pools.h"
#include "engine/scene/model_data.h"
#include "game/data/pool_file_format.h"
#include "game/data/resource_pools.h"
#include "tests/fuzz/support/fuzz_world.h"
#include "tools/content/model_writer.h"
#include "tools/content/pool_file_writer.h"

namespace {

constexpr std::int32_t kModelSlot = 10;
constexpr std::int32_t kMotionSlot = 4;
constexpr std::int32_t kPairSlot = 0;
constexpr std::uint32_t kFiles[] = {GetModelSlotFileId(kModelSlot), GetMotionSlotFileId(kMotionSlot),
                                    GetModelPairSlotFileId(kPairSlot)};

// Models on the loader's pool; textures are the texture harness's, so none is made here.
class CModelFactory : public IModelFactory {
public:
    zuno::CModelData* CreateModel(const void* bytes, std::uint32_t size) override {
        return zuno::LoadModelDataFromMemory(bytes, size, GetPool(8));
    }
    zuno::CDX9TexContext* CreateTexture(const void*, std::uint32_t, std::uint32_t) override {
        return nullptr;
    }
};

template <class Pool>
void LoadSlot(std::int32_t slot, std::uint32_t flags) {
    static SResourceLoaderContext context = {};
    Pool* pool = Pool::Create(GetPool(1), GetPool(8), &context);
    if (pool == nullptr) std::abort();
    CModelFactory factory;
    pool->Request(slot, flags);
    pool->LoadRequested(&factory);
    pool->ClearRequests();
    pool->ReleaseAll();
    Pool::Destroy();
}

std::vector<fuzz::Bytes> Seeds() {
    content::ArchiveContent archives;
    const fuzz::Bytes part = content::WriteSampleModel();
    archives[kFiles[0]] = {content::WriteModelFile({1, 2, 3}, {part, {}, part}), false};
    content::SMotionA2 motion;
    archives[kFiles[1]] = {
        content::WriteMotionPack(
            {content::WriteMotionA1(content::MotionA1Head(2.0f, 80)), {}, content::WriteMotionA2(motion)}),
        false};
    archives[kFiles[2]] = {content::WriteModelPairFile(content::WritePoolTexture(), {part, {}, part}), false};
    std::vector<fuzz::Bytes> seeds = fuzz::SelectedFileSeeds(archives, kFiles);
    for (fuzz::Bytes seed : fuzz::SelectedFileSeeds(archives, kFiles)) {
        seed[0] |= 0x80;
        seeds.push_back(std::move(seed));
    }
    return seeds;
}

void Run(fuzz::Input input) {
    content::ArchiveContent archives;
    const std::uint32_t id = fuzz::ReplaceSelectedFile(input, kFiles, &archives);
    if (!fuzz::StartArchives(archives)) std::abort();
    const std::uint32_t flags = !input.empty() && (input[0] & 0x80) != 0 ? 0xFFFFFFFFu : 0u;
    if (id == kFiles[0]) {
        LoadSlot<CModelResourcePool>(kModelSlot, flags);
    } else if (id == kFiles[1]) {
        LoadSlot<CMotionResourcePool>(kMotionSlot, flags);
    } else if (id == kFiles[2]) {
        LoadSlot<CModelPairPool>(kPairSlot, flags);
    }
    fuzz::StopArchives();
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(pool_files, Seeds, Run)
