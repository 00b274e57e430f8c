// Least form: the material set loads no shaders and draws nothing; its passes only count their runs, and its
// techniques, having no shader, have no variant tables. The draw queue holds its lists with their budgets; the
// part list, draw records and render items stay empty.
// The stage's materials and the per-view draw queue that the scene builder's jobs fill.
#pragma once

#include <cstdint>

#include "game/stage/stage_jobs.h"

namespace zuno {
class IMemoryAllocator;
struct S_MATERIAL_PARAMETER_SET;
}  // namespace zuno

struct StageRenderContext;
struct STechniqueKeyRecord;

// The draw queue of one view: instance list, part list, draw records and render items, then the eight
// layer boundaries into the render items.
class CStageMaterialQueue {
public:
    static constexpr std::uint32_t kAllocationTag = 43;
    static constexpr int kLayerCount = 8;
    // Bytes of a part list entry, a draw record and a render item.
    static constexpr std::int32_t kPartBytes = 32;
    static constexpr std::int32_t kDrawRecordBytes = 80;
    static constexpr std::int32_t kRenderItemBytes = 16;

    // Null (with nothing left) when an array cannot be allocated.
    static CStageMaterialQueue* Create(std::int32_t instances, std::int32_t parts, std::int32_t renderItems,
                                       zuno::IMemoryAllocator* allocator);
    void Release();

    StageInstanceEntry* Instances() const { return static_cast<StageInstanceEntry*>(instanceList.entries); }

    zuno::IMemoryAllocator* allocator = nullptr;
    StageJobList instanceList = {};
    StageJobList partList = {};
    StageJobList drawRecords = {};
    StageJobList renderItems = {};
    std::int32_t layerBoundaries[kLayerCount] = {};
};

// What a mesh asks of a technique's variants: its material's flag word ...
struct StageMaterialDescriptor {
    std::uint32_t zero;
    std::uint32_t flagWord;
};

// ... and the layout of its material's textures: a kind word (0 without a default texture, else 0x20, 0x40 or
// 0x100 for where the default texture lies, 0x80 when it has coordinate sets), the stage-texture count and
// per stage texture its two layout words.
struct StageStreamDescriptor {
    static constexpr std::uint32_t kMaxPairs = 16;
    std::uint32_t kind;
    std::uint32_t count;
    std::uint16_t pairs[kMaxPairs][2];
};

// The entry of the stage's material table for a technique class: the shader that draws the meshes of one
// material type.
class StageMaterialTechnique {
public:
    static constexpr std::uint8_t kNoVariant = 255;

    // Hands the shader a mesh's parameter set, so that its names are bound before the mesh is drawn.
    void BindParameterSet(zuno::S_MATERIAL_PARAMETER_SET* set);
    // The variant indexes of the technique's variant table for the two descriptors; kNoVariant without one.
    std::uint8_t FindMaterialVariant(const StageMaterialDescriptor& descriptor) const;
    std::uint8_t FindStreamVariant(const StageStreamDescriptor& descriptor) const;
};

class CStageMaterialSet {
public:
    static constexpr std::uint32_t kAllocationTag = 43;
    static constexpr int kEntryCount = 256;
    // Option bit 0: the shader takes the stage options; flag 0x200 is cleared on those before a depth pass.
    static constexpr std::uint32_t kStageOptions = 0x1;

    static CStageMaterialSet* Create(zuno::IMemoryAllocator* allocator);
    void Release();

    // 0 when the context has no view parameter record: nothing may be drawn.
    int SetUpPass(StageRenderContext* context, std::int32_t kind);
    void DrawFirstPass(StageRenderContext* context);
    void DrawSecondPass(StageRenderContext* context);
    // Clears flag 0x200 on every shader whose entry takes the stage options.
    void ClearDepthPassFlags();
    // The first table's entry for a technique class.
    StageMaterialTechnique* GetTechnique(std::uint8_t techniqueClass) { return &techniques[techniqueClass]; }

    zuno::IMemoryAllocator* allocator = nullptr;
    std::int32_t firstPasses = 0;
    std::int32_t secondPasses = 0;
    StageMaterialTechnique techniques[kEntryCount];
};

// The shader state manager's material clock (x, y, period z, w) becomes (t - n z, n, z, 0) with n = floor(t / z),
// marked changed only when it moves; nothing while there is no manager or the period is not above 0.
void SetMaterialTime(float t);

// The stage's seventeen technique names, hashed into their fields of the record; the unnamed fields stay.
void WriteStageTechniqueKeys(STechniqueKeyRecord* record);
