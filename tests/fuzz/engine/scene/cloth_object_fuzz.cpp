// The cloth set of a model image: every grid cloth, Verlet cloth, ponytail and skinned sheet record the
// image holds is built into one set, stepped three frames against still bones (directly and from captured
// poses), then released with the set.
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/core/dx9_system.h"
#include "engine/core/memory_allocator.h"
#include "engine/scene/cloth_object.h"
#include "engine/scene/cloth_set.h"
#include "engine/scene/model_data.h"
#include "engine/scene/model_format.h"
#include "engine/scene/model_object.h"
#include "engine/scene/skinned_cloth_object.h"
#include "engine/scene/ponytail_object.h"
#include "engine/scene/verlet_cloth_object.h"
#include "tests/fuzz/support/fuzz_harness.h"
#include "tools/content/model_writer.h"

namespace {

zuno::IMemoryAllocator* Heap() {
    static zuno::IMemoryAllocator* heap = [] {
        constexpr std::int64_t kArena = 16 << 20;
        static std::unique_ptr<std::uint8_t[]> arena(new std::uint8_t[kArena]);
        const zuno::S_SYSTEM_DESC noFiles = {0, 5, 0, 1, 0, 0, nullptr};
        zuno::CDX9System* system = zuno::CDX9System::Create(arena.get(), &noFiles, kArena);
        if (system == nullptr) std::abort();
        return system->GetAllocator();
    }();
    return heap;
}

constexpr zuno::S_MATRIX44 kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

template <class TObject>
void CaptureList(TObject** list, std::uint32_t count, const zuno::S_MODEL_OBJECT* record) {
    for (std::uint32_t i = 0; i < count; ++i)
        if (list[i] != nullptr) list[i]->CapturePose(record);
}

void CaptureAll(zuno::S_CLOTH_SET* set, const zuno::S_MODEL_OBJECT* record) {
    CaptureList(set->cloths, set->clothCount, record);
    CaptureList(set->ponytails, set->ponytailCount, record);
    CaptureList(set->verlets, set->verletCount, record);
    CaptureList(set->skinned, set->skinnedCount, record);
}

std::vector<fuzz::Bytes> Seeds() {
    // The same cloth without its collision shapes.
    content::SModelFile plain = content::SampleClothModelFile();
    std::erase_if(plain.chunks,
                  [](const content::SModelChunk& chunk) { return chunk.magic == zuno::model_format::kCollision; });
    // A sheet with blend weights over two ranges.
    content::SModelFile blended = content::SampleClothModelFile();
    content::SSkinnedClothGrid sheet;
    sheet.blendWeights.assign(6, 0.5f);
    sheet.ranges = {{2, 3}, {4, 5}};
    blended.chunks.back() = content::WriteSkinnedChunk({content::SkinnedClothRecord(sheet)});
    // A ponytail pinned to a tip bone and colliding with the model's group.
    content::SModelFile pinned = content::SampleClothModelFile();
    content::SPonytail ponytail;
    ponytail.baseBone = 2;
    ponytail.tipBone = 1;
    ponytail.bones = {3, 4, 5, 6};
    ponytail.sphereFlags = 0x0F;
    ponytail.collisionGroups = {0};
    for (content::SModelChunk& chunk : pinned.chunks) {
        if (chunk.magic == zuno::model_format::kCloth)
            chunk = content::WriteClothChunk(0x30303234, {}, {content::PonytailRecord(ponytail)});
    }
    return {content::WriteSampleClothModel(), content::WriteModel(plain), content::WriteModel(blended),
            content::WriteModel(pinned)};
}

void Run(fuzz::Input input) {
    zuno::CModelData* model =
        zuno::LoadModelDataFromMemory(input.data(), static_cast<std::uint32_t>(input.size()), Heap());
    if (model == nullptr) return;
    // Every bone of every bone set at the identity, with room for the largest id map a set can name.
    std::vector<zuno::S_MATRIX44> matrices(0x10001, kIdentity);
    zuno::CModelObject instance;
    instance.record.modelData = model;
    instance.record.boneMatrices = matrices.data() + 1;
    if (zuno::S_CLOTH_SET* set = zuno::S_CLOTH_SET::Create(&instance.record, &instance, Heap())) {
        set->ResetAll();
        set->Step(1.0f / 60.0f);
        set->Step(1.0f / 60.0f);
        set->SwapOutputBuffers();
        CaptureAll(set, &instance.record);
        set->StepDeferred(1.0f / 60.0f, 0);
        set->ClearVelocities();
        set->Release();
    }
    model->Release();
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(cloth_object, Seeds, Run)
