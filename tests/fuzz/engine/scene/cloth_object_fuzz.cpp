// Cloth objects from a model image: every grid cloth, Verlet cloth, ponytail and skinned sheet record the
// image holds is built and stepped three frames against a still bone, then released.
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/core/dx9_system.h"
#include "engine/core/memory_allocator.h"
#include "engine/scene/cloth_object.h"
#include "engine/scene/cloth_set.h"
#include "engine/scene/model_attachment.h"
#include "engine/scene/model_data.h"
#include "engine/scene/model_format.h"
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

// Every bone at the identity.
class CStillBones : public zuno::IModelAttachment {
public:
    void GetMatrix(std::uint32_t, zuno::S_MATRIX44* out) override { *out = kIdentity; }
    void GetInverseMatrix(std::uint32_t, zuno::S_MATRIX44* out) override { *out = kIdentity; }
    void MultiplyMatrix(std::uint32_t, zuno::S_MATRIX44* out, const zuno::S_MATRIX44* in) override { *out = *in; }
    zuno::S_MATRIX44* GetBindMatrix(std::uint32_t, zuno::S_MATRIX44* out) override {
        *out = kIdentity;
        return out;
    }
    zuno::S_MATRIX44* GetMatrixPointer(std::uint32_t) override { return &matrix; }

    static constexpr zuno::S_MATRIX44 kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    zuno::S_MATRIX44 matrix = kIdentity;
};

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

template <class TObject, class TRecord>
void StepAll(zuno::S_CLOTH_SET& set, zuno::CModelData* model, const zuno::TModelTable<TRecord>* records,
             CStillBones& bones) {
    if (records == nullptr) return;
    for (std::uint32_t i = 0; i < records->count && i < 8; ++i) {
        TObject* object = TObject::Create(&set, &(*records)[i], model, &bones, nullptr);
        if (object == nullptr) continue;
        for (int frame = 0; frame < 3; ++frame) object->Step(1.0f / 60.0f, nullptr);
        object->Release();
    }
}

void Run(fuzz::Input input) {
    zuno::CModelData* model =
        zuno::LoadModelDataFromMemory(input.data(), static_cast<std::uint32_t>(input.size()), Heap());
    if (model == nullptr) return;
    zuno::S_CLOTH_ARENA arena{};
    arena.allocator = Heap();
    zuno::S_CLOTH_SET set{};
    set.allocator = Heap();
    set.arena = &arena;
    CStillBones bones;
    StepAll<zuno::CClothObject>(set, model, model->clothObjects, bones);
    StepAll<zuno::CVerletClothObject>(set, model, model->verletCloths, bones);
    StepAll<zuno::CSkinnedClothObject>(set, model, model->skinnedCloths, bones);
    StepAll<zuno::CPonytailObject>(set, model, model->ponytails, bones);
    if (arena.buffer != nullptr) Heap()->Free(arena.buffer);
    model->Release();
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(cloth_object, Seeds, Run)
