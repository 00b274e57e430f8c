// Least form: the render keys ask the techniques for the variant of a material without flags (stage meshes
// carry no material records yet).
#pragma once

#include <cstdint>

#include "game/stage/stage_materials.h"
#include "game/stage/stage_object_lists_format.h"

class CSceneRenderSettings;
class CStageFileReader;
class CStageMaterialSet;
namespace zuno {
class CDX9VertexDeclaration;
class CModelData;
class IMemoryAllocator;
struct S_MATERIAL_BLOCK;
}  // namespace zuno

// Picks a mesh's shader technique: the technique class of its mesh entry's material type (the entry's kind
// word), the technique's variants for the mesh's material and for the texture layout of its material block
// (255 without a variant table), and the pass (0 for the first-kind entries, 1 for the others). The mesh is
// the model's submesh.
struct RenderKey {
    std::uint8_t techniqueClass;
    std::uint8_t variantA;
    std::uint8_t variantB;
    std::uint8_t pass;
    const void* mesh;
    // The model whose buffers and materials the mesh draws with.
    const zuno::CModelData* model;
};

// The texture layout a mesh's material block asks of a technique: the kind word from where its default
// texture lies (previousKind when it is the first stage texture with neither special binding), the stage
// textures' layout words, the second only for a texture bound by a secondary code. A count or default past
// the block's 16 entries reads nothing beyond them.
StageStreamDescriptor DescribeStreams(const zuno::S_MATERIAL_BLOCK& block, std::uint32_t previousKind);

// A loaded model of a model entry or a fixture, with the render keys that pick its shader techniques.
struct ModelSlot {
    zuno::CModelData* model;
    std::uint8_t ownsDeclarations;  // 1 when the model is a private clone whose declaration set is freed here
    std::uint8_t flag;              // 1 when the model's first option flag is set
    std::uint32_t keyCount;
    RenderKey* keys;
};

// The bounds of a model entry's layer and its chain of detail levels 0..3.
struct ModelBounds {
    float centre[4];       // w = 1
    float halfExtents[4];  // w = 0
    ModelSlot* chain[4];
    const std::uint8_t* data;  // the entry's record in section 5, null when absent
    std::uint32_t dataSize;
};

struct Fixture {
    float matrix[16];
    float centre[4];
    float halfExtents[4];
    ModelSlot slot;
};

struct FixtureList {
    std::uint32_t count;
    Fixture* fixtures;
};

// A keyed list of section 5: count entries of a fixed size after the count word.
struct StageKeyedList {
    std::uint32_t count = 0;
    const std::uint8_t* entries = nullptr;
};

// What the map objects and the stage renderer need of section 5 of the stage's main data. The section stays
// in the stage's own copy of the main data, which outlives this object; the tables point into it.
class CStageObjectLists {
public:
    static constexpr std::uint32_t kSlotsPerModel = SStageObjectListsLayout::kStreamedSlotsPerModel;
    static constexpr std::uint32_t kDeclarationBuckets = 31;
    // Slots 0..3 are chain A (levels of detail 0..3 of the intact layer), 4..7 chain B, 8 the current model.
    static constexpr std::uint32_t kChainLevels = 4;
    static constexpr std::uint32_t kCurrentModelSlot = 8;

    // Lists built from section 5 on the allocator (tag 43); null when the section is missing or malformed or
    // memory runs out.
    static CStageObjectLists* Create(const std::uint8_t* section, std::uint32_t size,
                                     zuno::IMemoryAllocator* allocator);
    // 1, or 0 when section 5 is missing, has fewer than 7 or more than 12 entries, or its mesh tables, model
    // entries or fixture lists are missing or damaged; a missing node table leaves the nodes null.
    int Build(const std::uint8_t* section, std::uint32_t size);
    void Release();

    // Stores the stage's materials, render settings and archive reader for the model load, clearing the
    // declaration buckets: 1, or 0 when any of them is already attached.
    int Attach(CStageMaterialSet* stageMaterials, CSceneRenderSettings* settings, CStageFileReader* reader);
    // Loads the streamed models from the range [start, start + size) of the attached reader: a sub-file of 16
    // slot models per model entry, then, when it has 17 entries per model entry, one block of fixture models
    // per model entry. 1, or 0 without attached render settings and reader, or when a model fails to load.
    int LoadModels(std::uint32_t start, std::uint32_t size);
    // Detaches what Attach stored, recomputes every model entry's bounds and completes each chain's last
    // level from the slot it falls back to.
    void FinishModels();
    // Gives the model's declarations the stage's shared ones (simplify: position-only declarations).
    void ShareDeclarations(zuno::CModelData* model, bool simplify);

    // The index of the first node whose type entry is (type id, parameter), its 32 bytes copied to out; when
    // the walk reaches the last group's nodes first, the last node of type 5 parameter 0, else node 0.
    std::uint32_t FindNode(std::uint8_t out[32], const std::uint8_t* typeTable, std::uint32_t typeCount,
                           std::uint32_t typeId, std::uint32_t parameter) const;
    // The list 7 entry (32 bytes) with the key; null for 0xFFFF or no match.
    const std::uint8_t* FindEntry7(std::uint16_t key) const;
    // The list 8 entry {u16 key, u16 value} with the key and its index; null with the count when absent.
    const std::uint8_t* FindByKey(std::uint16_t key, std::uint32_t* index) const;
    // The first fragment definition of the model's group and their count; null with 0 for a model without
    // one or a group that does not lie inside the table.
    const std::uint8_t* FindFragmentGroup(std::uint16_t model, std::uint32_t* count) const;

    zuno::IMemoryAllocator* allocator = nullptr;
    const std::uint8_t* groups = nullptr;
    std::uint32_t groupCount = 0;
    const std::uint8_t* meshes = nullptr;
    std::uint32_t meshCount = 0;
    const std::uint8_t* meshExtra = nullptr;
    std::uint32_t meshExtraSize = 0;
    const std::uint8_t* nodes = nullptr;
    std::uint32_t nodeCount = 0;
    CSceneRenderSettings* renderSettings = nullptr;
    // Declarations by hash mod 31; the bucket holds no reference of its own.
    zuno::CDX9VertexDeclaration* declarationBuckets[kDeclarationBuckets] = {};
    CStageMaterialSet* materials = nullptr;
    ModelSlot* slots = nullptr;
    ModelBounds* modelBoundsA = nullptr;
    ModelBounds* modelBoundsB = nullptr;
    ModelSlot** currentSlot = nullptr;
    std::uint32_t spare = 0;
    CStageFileReader* loader = nullptr;
    // The stage's variant flag: its terrain carries the variant texture, and some material types draw with
    // their alternative techniques. Set by the loader before LoadModels.
    std::uint8_t variantFlag = 0;
    std::uint32_t modelCount = 0;
    FixtureList* fixtureLists = nullptr;
    const std::uint8_t* nodeMotion = nullptr;
    std::uint32_t nodeMotionSize = 0;
    StageKeyedList list7;
    StageKeyedList list8;
    StageKeyedList list9;
    StageKeyedList list11;
    StageKeyedList list10;
    // Published from list 11's last two pairs; both 0 when it has fewer than two.
    std::uint16_t list11Values[2] = {};

private:
    // The slot's render keys, one per mesh of its model's first-list mesh groups: 1, or 0 when memory runs out.
    int BuildRenderKeys(ModelSlot* slot);
    int BuildModelEntries(const std::uint8_t* entry, std::uint32_t size);
    int BuildMeshTables(const std::uint8_t* entry, std::uint32_t size);
    int BuildFixtures(const std::uint8_t* entry, std::uint32_t size);
    int LoadSlotModel(std::uint32_t entry, std::uint32_t level, std::uint32_t start, std::uint32_t size);
    int LoadFixtureModels(std::uint32_t entry, std::uint32_t start, std::uint32_t size);
    void PropagateLevel(std::uint32_t entry, std::uint32_t level, ModelSlot* loaded);
    void CompleteLastLevel(std::uint32_t entry, bool setB);
};

// The stage object's spare record pool: 128 records on a free list, the first record at the head. Nothing in
// the map-object code takes records from it; the stage decides their meaning.
class CStagePool {
public:
    static constexpr std::uint32_t kCapacity = 128;
    struct Record {
        std::uint32_t words[3];
        Record* next;  // the free-list link, in the record's fourth word
        std::uint32_t more[4];
    };

    // A pool on the allocator (the engine's when null), tag 43; null, with nothing kept, on failure.
    static CStagePool* Create(zuno::IMemoryAllocator* allocator);
    void Release();
    // Zeroes every record, links them all in index order and clears the second head.
    void Reset();

    zuno::IMemoryAllocator* allocator = nullptr;
    Record* records = nullptr;
    std::uint32_t capacity = kCapacity;
    Record* head = nullptr;
    Record* secondHead = nullptr;
};
