// What the cloth set and channel tests share: the sample character's model with its grid and Verlet cloth
// drawn by its first bone set, a model instance over it whose bones the test moves frame by frame, and a
// flat copy of everything a set's step writes, for bit-for-bit comparisons.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/scene/cloth_object.h"
#include "engine/scene/cloth_set.h"
#include "engine/scene/model_format.h"
#include "engine/scene/model_object.h"
#include "engine/scene/ponytail_node.h"
#include "engine/scene/ponytail_object.h"
#include "engine/scene/skinned_cloth_object.h"
#include "engine/scene/verlet_cloth_object.h"
#include "tests/engine/scene/model_fixture.h"

// The sample cloth model whose first bone set also draws the grid cloth (cloth id 0) and the Verlet cloth
// (cloth id 10,000), so that both step with that bone set.
// The sample character without the meshes of its grid and Verlet cloths: no bone set draws them.
inline std::vector<std::uint8_t> ClothMeshlessSampleModel() {
    content::SModelFile file = content::SampleClothModelFile();
    const content::SModelGeometry geometry = content::SampleModelContent().geometry;
    for (content::SModelChunk& chunk : file.chunks) {
        if (chunk.magic == zuno::model_format::kGeometry) chunk = content::WriteGeometryChunk(geometry);
    }
    return content::WriteModel(file);
}

// A model instance with room for every bone of the sample character; Move places them for frame f.
struct SClothModelInstance {
    static constexpr zuno::S_MATRIX44 kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

    explicit SClothModelInstance(zuno::CModelData* model) : matrices(65, kIdentity) {
        object.record.modelData = model;
        object.record.boneMatrices = matrices.data() + 1;
    }

    // The body sways and turns; every bone rides along, the chain bones a little further out.
    void Move(int f) {
        const float angle = 0.4f * std::sin(0.11f * static_cast<float>(f));
        const float c = std::cos(angle);
        const float s = std::sin(angle);
        for (std::size_t b = 1; b < matrices.size(); ++b) {
            const auto bone = static_cast<float>(b - 1);
            matrices[b] = {{{c, 0, -s, 0},
                            {0, 1, 0, 0},
                            {s, 0, c, 0},
                            {30.0f * std::sin(0.2f * static_cast<float>(f)), 90.0f - bone, 0.5f * bone, 1}}};
        }
    }

    zuno::CModelObject object;
    std::vector<zuno::S_MATRIX44> matrices;  // the root matrix, then one per bone
};

// Every simulated value of a set's objects and the bone matrices of its record, as raw floats.
inline std::vector<float> SnapshotOf(const zuno::S_CLOTH_SET& set) {
    std::vector<float> out;
    const auto add = [&out](const void* data, std::size_t bytes) {
        const std::size_t at = out.size();
        out.resize(at + bytes / sizeof(float));
        std::memcpy(out.data() + at, data, bytes);
    };
    for (std::uint32_t i = 0; i < set.clothCount; ++i) {
        if (const zuno::CClothObject* cloth = set.cloths[i]) add(cloth->positions, 9 * sizeof(zuno::S_VECTOR4));
    }
    for (std::uint32_t i = 0; i < set.verletCount; ++i) {
        if (const zuno::CVerletClothObject* cloth = set.verlets[i]) add(cloth->current, 9 * sizeof(zuno::S_VECTOR4));
    }
    for (std::uint32_t i = 0; i < set.ponytailCount; ++i) {
        const zuno::CPonytailObject* ponytail = set.ponytails[i];
        for (std::uint32_t k = 0; ponytail != nullptr && k < 4; ++k)
            add(&ponytail->nodes[k].frame, sizeof(zuno::S_MATRIX44));
    }
    for (std::uint32_t i = 0; i < set.skinnedCount; ++i) {
        const zuno::CSkinnedClothObject* sheet = set.skinned[i];
        if (sheet != nullptr) add(sheet->current, sheet->PointCount() * sizeof(zuno::S_VECTOR4));
    }
    add(set.modelObject->boneMatrices - 1, 65 * sizeof(zuno::S_MATRIX44));
    return out;
}

// Two instances of one model moved alike, each with its own cloth set: one to step one way, one another.
struct SClothSetPair {
    SClothSetPair(zuno::CModelData* model, zuno::IMemoryAllocator* allocator) : a(model), b(model) {
        first = zuno::S_CLOTH_SET::Create(&a.object.record, &a.object, allocator);
        second = zuno::S_CLOTH_SET::Create(&b.object.record, &b.object, allocator);
    }
    ~SClothSetPair() {
        if (first != nullptr) first->Release();
        if (second != nullptr) second->Release();
    }
    void Move(int f) {
        a.Move(f);
        b.Move(f);
    }

    SClothModelInstance a;
    SClothModelInstance b;
    zuno::S_CLOTH_SET* first = nullptr;
    zuno::S_CLOTH_SET* second = nullptr;
};

inline constexpr float kClothFrame = 1.0f / 60.0f;
// How long a test waits for a worker before it calls the wait failed (milliseconds).
inline constexpr std::uint32_t kWorkerPatience = 20000;

// The game thread's part of a deferred step: outputs swapped, every object's bones captured.
inline void PrepareDeferredStep(zuno::S_CLOTH_SET* set, const zuno::S_MODEL_OBJECT* record) {
    set->SwapOutputBuffers();
    for (std::uint32_t i = 0; i < set->clothCount; ++i)
        if (set->cloths[i] != nullptr) set->cloths[i]->CapturePose(record);
    for (std::uint32_t i = 0; i < set->ponytailCount; ++i)
        if (set->ponytails[i] != nullptr) set->ponytails[i]->CapturePose(record);
    for (std::uint32_t i = 0; i < set->verletCount; ++i)
        if (set->verlets[i] != nullptr) set->verlets[i]->CapturePose(record);
    for (std::uint32_t i = 0; i < set->skinnedCount; ++i)
        if (set->skinned[i] != nullptr) set->skinned[i]->CapturePose(record);
}

// The first set of the pair stepped on this thread, its model's skinning matrices (mode 0) into out.
inline void StepFirstHere(SClothSetPair& pair, zuno::S_MATRIX44* out) {
    pair.first->Step(kClothFrame);
    pair.first->modelObject->skinningOutput = out;
    pair.first->modelObject->UpdateSkinning();
}
