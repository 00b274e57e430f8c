// The stage's materials: a table of stage shaders indexed by a render item's material kind, loaded with the
// stage, kept in step with its pattern map, ground strain and lights, and drawing the render items of a
// view's draw queue layer by layer; the per-view draw queue that the scene builder's jobs fill; the material
// clock and the technique keys. Main thread only.
#pragma once

#include <cstdint>

#include "game/stage/stage_jobs.h"

namespace zuno {
class CDX9TexContext;
class CShader;
class IMemoryAllocator;
struct S_MATERIAL_PARAMETER_SET;
}  // namespace zuno

class CSceneRenderSettings;
class CStageObjectLists;
struct StageRenderContext;
struct STechniqueKeyRecord;

// The draw queue of one view: instance list, part list, draw records and render items, then the eight
// layer boundaries into the render items (boundary L: the first item of layer L or higher).
class CStageMaterialQueue {
public:
    static constexpr std::uint32_t kAllocationTag = 43;
    static constexpr int kLayerCount = 8;
    static constexpr std::int32_t kPartBytes = 32;
    static constexpr std::int32_t kDrawRecordBytes = static_cast<std::int32_t>(sizeof(StageDrawRecord));
    static constexpr std::int32_t kRenderItemBytes = static_cast<std::int32_t>(sizeof(StageRenderItem));

    // Null (with nothing left) when an array cannot be allocated.
    static CStageMaterialQueue* Create(std::int32_t instances, std::int32_t parts, std::int32_t renderItems,
                                       zuno::IMemoryAllocator* allocator);
    void Release();

    StageInstanceEntry* Instances() const { return static_cast<StageInstanceEntry*>(instanceList.entries); }
    StageRenderItem* RenderItems() const { return static_cast<StageRenderItem*>(renderItems.entries); }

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

// One entry of a material table: the shader that draws one material kind (null: the kind is empty), its
// option word, its light variants for the ordinary and the alternative lighting, and the indexes of the
// stage's parameters in its table (-1 when it has none).
class StageMaterialTechnique {
public:
    static constexpr std::uint8_t kNoVariant = 255;
    // Option bit 0: the shader takes the stage options (two-sided drawing, the light-map switch).
    static constexpr std::uint32_t kStageOptions = 0x1;

    // Hands the shader a mesh's parameter set, so that its names are bound before the mesh is drawn.
    void BindParameterSet(zuno::S_MATERIAL_PARAMETER_SET* set);
    // The variant indexes of the technique's variant table for the two descriptors; kNoVariant without one.
    std::uint8_t FindMaterialVariant(const StageMaterialDescriptor& descriptor) const;
    std::uint8_t FindStreamVariant(const StageStreamDescriptor& descriptor) const;

    zuno::CShader* shader = nullptr;
    std::uint32_t options = 0;
    std::int32_t lightVariant = -1;
    std::int32_t alternativeLightVariant = -1;
    std::int32_t patternMatrixIndex = -1;
    std::int32_t patternFadeIndex = -1;
    std::int32_t strainRateIndex = -1;
    std::int32_t radialIndex = -1;
    std::int32_t strainPointIndex = -1;
};

// What the stage loader hands the material set: whether the terrain has pattern textures, the render
// settings the shared shader is made for, and the stage's texture set.
struct SStageMaterialLoadContext {
    std::int32_t patternTextures;
    CSceneRenderSettings* renderSettings;
    zuno::CDX9TexContext* textureSet;
};

class CStageMaterialSet {
public:
    static constexpr std::uint32_t kAllocationTag = 43;
    static constexpr int kTableCount = 3;
    static constexpr int kEntryCount = 256;
    static constexpr std::uint32_t kSharedShaderFileId = 12916;
    static constexpr int kLightMapEntryCount = 14;
    // Material kinds 'e' to 'r'.
    static constexpr std::uint8_t kFirstKind = 'e';
    static constexpr std::uint8_t kSwayKind = 'p';
    // Effect parameter kinds: the stage texture, the pattern texture.
    static constexpr std::int32_t kTextureKind = 6;
    static constexpr std::int32_t kPatternKind = 7;
    // The layer that keeps each item's culling and stage options as the run set them.
    static constexpr std::int32_t kPlainLayer = 4;

    // The shared shader, then the fourteen light-map entries from their archives; null, with everything it
    // made released, when any archive or shader fails or there are no render settings.
    static CStageMaterialSet* Create(const SStageMaterialLoadContext& load, zuno::IMemoryAllocator* allocator);
    // Releases the shared shader, the light-map parameter blocks, every entry's shader and the set.
    void Release();

    // Prepares the entries for a pass of kind 0, 1 or 2; 0 when the context has no view parameter record
    // (nothing may be drawn), else 1.
    int SetUpPass(StageRenderContext* context, std::int32_t kind);
    // Draws the render items of one layer of the context's draw queue.
    void DrawRange(StageRenderContext* context, std::int32_t layer);
    // The opaque pass (layers 1 and 0, stencil marked) and the translucent one (layer 4, then 2 and 3).
    void DrawFirstPass(StageRenderContext* context);
    void DrawSecondPass(StageRenderContext* context);
    // Clears flag 0x200 on every shader whose entry takes the stage options.
    void ClearDepthPassFlags();
    // The first table's entry for a material kind.
    StageMaterialTechnique* GetTechnique(std::uint8_t kind) { return &tables[0][kind]; }

    zuno::IMemoryAllocator* allocator = nullptr;
    zuno::CShader* sharedShader = nullptr;
    zuno::CDX9TexContext* textureSet = nullptr;
    // The stage's strain rate at the last pass set-up.
    float strainRate = 0.0f;
    std::int32_t lightMapAccessories[kLightMapEntryCount] = {};
    StageMaterialTechnique tables[kTableCount][kEntryCount];

private:
    CStageMaterialSet() = default;
    ~CStageMaterialSet() = default;

    int LoadEntries(const SStageMaterialLoadContext& load);
    void ReleaseShaders();
};

// The shader state manager's material clock (x, y, period z, w) becomes (t - n z, n, z, 0) with n = floor(t / z),
// marked changed only when it moves; nothing while there is no manager or the period is not above 0.
void SetMaterialTime(float t);

// The stage's seventeen technique names, hashed into their fields of the record; the unnamed fields stay.
void WriteStageTechniqueKeys(STechniqueKeyRecord* record);

// The five words of the stage object lists that the part list and render item jobs carry, in this order:
// two words the jobs do not read, box table 0, box table 1 and the mesh set table (the fixture lists, one
// per box: a fading fragment draws its fixture's model).
void CopyObjectDrawWords(const CStageObjectLists* lists, const void* out[5]);
