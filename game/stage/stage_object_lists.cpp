/*
 * Parses the model section of a stage, loads the models it describes and prepares them for
 * drawing, and answers lookups by node, key or fragment model. Create reads the tables first and
 * leaves the model slots empty; Attach, LoadModels and FinishModels must then follow in that
 * order, because loading needs the reader that Attach lends and FinishModels takes it back. Loaded
 * models live in slots, and the bounds records hold fallback chains of pointers to those slots.
 * Render keys and shared vertex declarations are made as each model arrives, and the last chain
 * level is reduced to positions at the end. A separate pool at the end links a fixed array of
 * records into a list.
 */
#include "game/stage/stage_object_lists.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/game_object.h"
#include "math/byte_reader.h"
#include "app/memory_pools.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_system.h"
#include "engine/core/dx9_vertex_declaration.h"
#include "engine/render/shader.h"
#include "engine/scene/model_data.h"
#include "game/seams/seam_log.h"
#include "game/stage/map_object_motion_table.h"
#include "game/stage/stage_file_reader.h"
#include "game/stage/stage_format.h"
#include "game/stage/stage_materials.h"
#include "game/stage/stage_model_block_format.h"
#include "game/stage/stage_object_lists_format.h"

namespace {

using L = SStageObjectListsLayout;

// Keeps a keyed list whose count fits its data; false when it does not.
bool ReadKeyedList(const CStageImageSectionTable& table, std::uint32_t index, std::uint32_t entryBytes,
                   StageKeyedList* list) {
    // An absent or empty section counts as success and leaves an empty list; a section that is
    // present but too short for its count fails. The product is taken in 64 bits so that a huge
    // count cannot wrap round to a small size.
    std::uint32_t size = 0;
    const std::uint8_t* entry = table.GetSection(index, &size);
    *list = StageKeyedList{};
    if (entry == nullptr || size == 0) return true;
    zuno::CByteReader reader(entry, size);
    const std::uint32_t count = reader.ReadU32();
    if (reader.HasError() || std::uint64_t{count} * entryBytes > reader.GetRemaining()) return false;
    list->count = count;
    // Entries start behind the count word and stay in the section's data, so nothing here is
    // allocated or freed.
    list->entries = entry + sizeof(std::uint32_t);
    return true;
}

// Turns corners into centre and half extents: 2 and 6 on an axis give 4 and 2. Without any box
// (`any` false) the result is a point at the origin. The fourth components are fixed at 1 for the
// position and 0 for the extents.
void SetBounds(ModelBounds* bounds, const float min[3], const float max[3], bool any) {
    for (int k = 0; k < 3; ++k) {
        bounds->centre[k] = any ? (min[k] + max[k]) * 0.5f : 0.0f;
        bounds->halfExtents[k] = any ? max[k] - bounds->centre[k] : 0.0f;
    }
    bounds->centre[3] = 1.0f;
    bounds->halfExtents[3] = 0.0f;
}

// The first box replaces the corners instead of being merged with their zero start values;
// otherwise the origin would belong to every result. A first box of 5 to 7 stays 5 to 7 and does
// not become 0 to 7.
void Widen(float min[3], float max[3], const float lo[3], const float hi[3], bool* any) {
    for (int k = 0; k < 3; ++k) {
        min[k] = *any ? std::min(min[k], lo[k]) : lo[k];
        max[k] = *any ? std::max(max[k], hi[k]) : hi[k];
    }
    *any = true;
}

// A model entry's bounds: its chain's models, then the bounds elements of its record. False when the record
// names elements past its data.
bool ComputeBounds(ModelBounds* bounds) {
    using E = SStageModelEntryLayout;
    float min[3] = {};
    float max[3] = {};
    bool any = false;
    // Chain positions that fall back to the same slot just widen by the same box again. While the
    // tables are built the chain is still empty, so at that time the record alone sets the bounds.
    for (const ModelSlot* slot : bounds->chain) {
        if (slot == nullptr || slot->model == nullptr) continue;
        const float lo[3] = {slot->model->boundsMin.x, slot->model->boundsMin.y, slot->model->boundsMin.z};
        const float hi[3] = {slot->model->boundsMax.x, slot->model->boundsMax.y, slot->model->boundsMax.z};
        Widen(min, max, lo, hi, &any);
    }
    if (bounds->data != nullptr && bounds->dataSize != 0) {
        // The record's first byte is the offset of its first element and the second byte is the
        // element count. One kind byte per element follows, and the kind decides how far the next
        // element lies.
        zuno::CByteReader head(bounds->data, bounds->dataSize);
        std::uint32_t at = head.ReadU8();
        const std::uint32_t elements = head.ReadU8();
        if (head.HasError() || E::kKindBytes + elements > bounds->dataSize) return false;
        for (std::uint32_t e = 0; e < elements; ++e) {
            const std::uint8_t kind = bounds->data[E::kKindBytes + e];
            // Clamping the offset gives an element that starts past the data an empty reader,
            // which then reports an error, and no pointer beyond the record is formed.
            zuno::CByteReader element(bounds->data + std::min(at, bounds->dataSize),
                                      bounds->dataSize - std::min(at, bounds->dataSize));
            float lo[3];
            float hi[3];
            // Each corner is stored as four floats; the fourth is read and dropped to reach the
            // next corner.
            for (float& v : lo) v = element.ReadF32();
            element.ReadF32();
            for (float& v : hi) v = element.ReadF32();
            element.ReadF32();
            // The rest of the element is skipped to prove that the whole of it lies in the data,
            // not just its two corners. The same size moves the offset on to the next element.
            const std::uint32_t bytes = kind == 0 ? E::kKind0Bytes : E::kKind1Bytes;
            if (element.HasError() || !element.Skip(bytes - E::kBoundsBytes)) return false;
            Widen(min, max, lo, hi, &any);
            at += bytes;
        }
    }
    // Written only after every element was read, so a failing record leaves the previous bounds as
    // they were.
    SetBounds(bounds, min, max, any);
    return true;
}

// Frees what the slot owns and clears it, so a second call finds nothing to free. The keys go with
// the model because they point at its submeshes.
void ReleaseSlot(ModelSlot* slot, zuno::IMemoryAllocator* allocator) {
    if (slot->model != nullptr) slot->model->Release();
    if (slot->keys != nullptr) allocator->Free(slot->keys);
    *slot = ModelSlot{};
}

// Gives zeroed memory without running constructors, so T must be valid as all zero bits. A count
// of 0 also returns null, which callers cannot tell from a failed allocation; they handle empty
// counts beforehand.
template <class T>
T* AllocateArray(zuno::IMemoryAllocator* allocator, std::uint64_t count) {
    const std::uint64_t bytes = count * sizeof(T);
    // The allocator takes a signed 32-bit size, so larger requests are refused before the cast.
    if (count == 0 || bytes > 0x7FFFFFFF) return nullptr;
    return static_cast<T*>(allocator->AllocateZeroed(static_cast<std::int32_t>(bytes), &kGameAllocInfo));
}

// The stage's declaration hash: 13h + 23 usageIndex + 17 type + 11 offset + 7 stream + 19 usage per element,
// signed and wrapping.
std::uint32_t HashDeclaration(const zuno::S_DX9_VERTEX_ELEMENT* elements, std::int32_t count) {
    std::uint32_t h = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        const zuno::S_DX9_VERTEX_ELEMENT& e = elements[i];
        // The factor 13 makes the order of elements matter. An element of type 2 with all else 0
        // hashes to 34; adding one of offset 12, type 1 and usage 5 gives 13 * 34 + 17 + 132 + 95
        // = 686.
        h = 13u * h + 23u * e.usageIndex +
            17u * static_cast<std::uint32_t>(static_cast<std::int32_t>(e.type)) + 11u * e.offset +
            7u * e.stream + 19u * static_cast<std::uint32_t>(static_cast<std::int32_t>(e.usage));
    }
    return h;
}

// Equal elements by stream, offset, type, usage and usage index; the method byte does not count.
bool SameElements(const zuno::S_DX9_VERTEX_ELEMENT* a, std::int32_t countA,
                  const zuno::S_DX9_VERTEX_ELEMENT* b, std::int32_t countB) {
    // Confirms a hash match, since different declarations can share a hash. Elements are compared
    // position by position, so the same elements in another order are not equal.
    if (countA != countB) return false;
    for (std::int32_t i = 0; i < countA; ++i) {
        if (a[i].stream != b[i].stream || a[i].offset != b[i].offset || a[i].type != b[i].type ||
            a[i].usage != b[i].usage || a[i].usageIndex != b[i].usageIndex) {
            return false;
        }
    }
    return true;
}

// The declaration set a model draws with: a private clone's own copy, else the model's.
zuno::TModelTable<zuno::S_VERTEX_LAYOUT*>* DeclarationSetOf(zuno::CModelData* model) {
    return model->clonedLayouts != nullptr ? model->clonedLayouts : model->vertexLayouts;
}

// Accepts a model when either list has a group with an entry. Render keys are built from list 0
// alone, so a model with meshes just in list 1 passes here and ends up with no keys.
bool HasMeshes(const zuno::CModelData* model) {
    const zuno::S_MESH_GROUP_TABLE* table = model->meshGroups;
    if (table == nullptr) return false;
    for (std::uint32_t list = 0; list < 2; ++list) {
        for (std::uint32_t g = 0; g < table->listCounts[list]; ++g) {
            const zuno::S_MESH_GROUP* group = table->ListGroup(list, g);
            if (group != nullptr && group->EntryCount() != 0) return true;
        }
    }
    return false;
}

// Stage meshes carry no material records yet, so every mesh asks for the variant of a material without flags.
constexpr std::uint32_t kNoMaterialFlags = 0;

// The technique class that draws a mesh entry's material type; the variant flag picks the stage's
// alternative classes.
std::uint8_t TechniqueClassOf(std::uint32_t materialType, bool variant) {
    // Several types share a class: 115, 116 and 122 all draw with 111. The variant flag matters
    // for 105, 106 and the unlisted types; type 105 becomes 107 with it, while type 101 stays 101
    // either way.
    switch (materialType) {
        case 2:
        case 120:
            return 104;
        case 101:
        case 103:
        case 104:
        case 107:
        case 109:
        case 110:
        case 111:
        case 112:
            return static_cast<std::uint8_t>(materialType);
        case 105:
            return variant ? 107 : 105;
        case 106:
            return variant ? 108 : 106;
        case 115:
        case 116:
        case 122:
            return 111;
        case 117:
            return 105;
        case 118:
        case 119:
            return 109;
        case 121:
            return 106;
        default:
            return variant ? 102 : 101;
    }
}

}  // namespace

// Reduces a material block to what selects a stream variant: where its default texture is, how
// many entries it has and a pair of layout words per entry. `previousKind` is the kind of the
// submesh before it and is returned when entry 0 is the default but its code decides nothing.
StageStreamDescriptor DescribeStreams(const zuno::S_MATERIAL_BLOCK& block, std::uint32_t previousKind) {
    constexpr std::uint32_t kNoDefault = 0;
    constexpr std::uint32_t kDefaultElsewhere = 0x20;
    constexpr std::uint32_t kDefaultFirst = 0x40;
    constexpr std::uint32_t kDefaultCoordinates = 0x80;
    constexpr std::uint32_t kDefaultFirstMapped = 0x100;
    constexpr std::uint16_t kFirstCode = 2;
    constexpr std::uint16_t kMappedCode = 4;
    constexpr std::uint32_t kEntries = zuno::S_MATERIAL_BLOCK::kMaxEntries;
    StageStreamDescriptor out = {};
    // A block names at most the 16 entries it holds; a count or default past them reads nothing beyond.
    const std::uint32_t count = std::min<std::uint32_t>(block.stageCount, kEntries);
    // A negative default means none. An index above 0 gives 0x20, or 0xA0 when that entry has a
    // coordinate set. Index 0 gives 0x40 for code 2, 0x100 for code 4 and the previous kind for
    // other codes; with no entries at all it is treated like an index above 0.
    const std::int32_t defaultEntry = block.defaultEntry;
    if (defaultEntry < 0) {
        out.kind = kNoDefault;
    } else if (defaultEntry > 0 || count == 0) {
        // The index is tested against the 16 stored entries before it is used; a larger one counts
        // as having no coordinate set.
        const bool coordinates =
            defaultEntry < static_cast<std::int32_t>(kEntries) && block.entries[defaultEntry].coordinateSet != 0;
        out.kind = kDefaultElsewhere | (coordinates ? kDefaultCoordinates : 0);
    } else if (block.entries[0].secondaryCode == kFirstCode) {
        out.kind = kDefaultFirst;
    } else if (block.entries[0].secondaryCode == kMappedCode) {
        out.kind = kDefaultFirstMapped;
    } else {
        out.kind = previousKind;
    }
    out.count = count;
    for (std::uint32_t i = 0; i < count; ++i) {
        const zuno::S_MATERIAL_TEXTURE_ENTRY& entry = block.entries[i];
        out.pairs[i][0] = entry.layoutWords[0];
        // Without a secondary code the second layout word has no meaning to the descriptor and is
        // zeroed, so leftover data in it cannot make two descriptors differ.
        out.pairs[i][1] = entry.secondaryCode != 0 ? entry.layoutWords[1] : 0;
    }
    return out;
}

// Keeps pointers that the section tables hand out, for the nodes, keyed lists, groups and meshes,
// so the section must outlive the object. Any failure in Build goes through Release, which
// therefore has to cope with a half-built object.
CStageObjectLists* CStageObjectLists::Create(const std::uint8_t* section, std::uint32_t size,
                                             zuno::IMemoryAllocator* allocator) {
    CStageObjectLists* lists = NewGameObject<CStageObjectLists>(allocator);
    if (lists == nullptr) return nullptr;
    lists->allocator = allocator;
    if (lists->Build(section, size) == 0) {
        lists->Release();
        return nullptr;
    }
    return lists;
}

// Returns 0 at the first table that is malformed and leaves the cleanup to Create. The models
// themselves are not read here.
int CStageObjectLists::Build(const std::uint8_t* section, std::uint32_t size) {
    CStageImageSectionTable table;
    if (!table.Read(section, size) || table.GetCount() < L::kMinEntries || table.GetCount() > L::kMaxEntries)
        return 0;
    spare = 0;
    std::uint32_t bytes = 0;
    nodes = table.GetSection(L::kNodeEntry, &bytes);
    // A remainder smaller than one node is ignored. With no whole node the pointer is set to null,
    // which FindNode takes as the sign to return a zeroed node.
    nodeCount = bytes / SStageNodeLayout::kBytes;
    if (nodeCount == 0) nodes = nullptr;
    nodeMotion = table.GetSection(L::kNodeMotionEntry, &nodeMotionSize);
    if (LoadMotionTable(allocator, nodeMotion, nodeMotionSize) == 0) return 0;

    using K = SStageKeyedListLayout;
    if (!ReadKeyedList(table, L::kList7Entry, K::kList7Bytes, &list7) ||
        !ReadKeyedList(table, L::kList8Entry, K::kList8Bytes, &list8) ||
        !ReadKeyedList(table, L::kList9Entry, K::kList9Bytes, &list9) ||
        !ReadKeyedList(table, L::kList10Entry, 0, &list10) ||
        !ReadKeyedList(table, L::kList11Entry, K::kList11PairBytes, &list11)) {
        return 0;
    }
    list11Values[0] = 0;
    list11Values[1] = 0;
    // Lists with fewer than two pairs keep their count, and both values stay 0.
    if (list11.count >= 2) {
        // Pairs count from 1 after the count word: the last pair and the one before it.
        const std::uint32_t n = list11.count;
        // With a count of 5, zero-based pairs 4 and 3 supply the two values and the count drops to
        // 3, so later walks over the list do not meet them as ordinary pairs.
        list11Values[0] = zuno::LoadU16(list11.entries + (n - 1) * K::kList11PairBytes);
        list11Values[1] = zuno::LoadU16(list11.entries + (n - 2) * K::kList11PairBytes);
        list11.count = n - 2;
    }

    std::uint32_t meshSize = 0;
    std::uint32_t modelSize = 0;
    std::uint32_t fixtureSize = 0;
    const std::uint8_t* meshTables = table.GetSection(L::kMeshTablesEntry, &meshSize);
    const std::uint8_t* models = table.GetSection(L::kModelEntriesEntry, &modelSize);
    const std::uint8_t* fixtures = table.GetSection(L::kFixtureEntry, &fixtureSize);
    if (meshSize == 0 || modelSize == 0 || fixtureSize == 0) return 0;
    // The order matters: BuildFixtures sizes its array by the model count that BuildModelEntries
    // sets. The chain stops at the first failure.
    return BuildModelEntries(models, modelSize) != 0 && BuildMeshTables(meshTables, meshSize) != 0 &&
                   BuildFixtures(fixtures, fixtureSize) != 0
               ? 1
               : 0;
}

// Reads one or two sets of bounds records and makes the empty slots for the models. The entry is
// either a table of records or a table of two such tables, and nothing in it says which.
int CStageObjectLists::BuildModelEntries(const std::uint8_t* entry, std::uint32_t size) {
    CStageImageSectionTable sets;
    if (!sets.Read(entry, size)) return 0;
    CStageImageSectionTable setA = sets;
    CStageImageSectionTable setB;
    bool twoSets = false;
    // Two sets are assumed only when the entry count matches, both sections read as tables and
    // both have the same number of entries. Otherwise the entries are taken as the records of a
    // single set.
    if (sets.GetCount() == L::kModelEntrySets) {
        std::uint32_t sizeA = 0;
        std::uint32_t sizeB = 0;
        const std::uint8_t* a = sets.GetSection(0, &sizeA);
        const std::uint8_t* b = sets.GetSection(1, &sizeB);
        CStageImageSectionTable first;
        CStageImageSectionTable second;
        if (first.Read(a, sizeA) && second.Read(b, sizeB) && first.GetCount() == second.GetCount()) {
            setA = first;
            setB = second;
            twoSets = true;
        }
    }
    modelCount = setA.GetCount();
    // No models is a valid stage section; the arrays stay null and later loops run zero times.
    if (modelCount == 0) return 1;
    // One flat array holds the slots, with level `j` of entry `s` at s * kSlotsPerModel + j.
    // Bounds for set B are allocated even with a single set, because chains of set B levels are
    // kept in them.
    slots = AllocateArray<ModelSlot>(allocator, std::uint64_t{modelCount} * kSlotsPerModel);
    modelBoundsA = AllocateArray<ModelBounds>(allocator, modelCount);
    modelBoundsB = AllocateArray<ModelBounds>(allocator, modelCount);
    currentSlot = AllocateArray<ModelSlot*>(allocator, modelCount);
    if (slots == nullptr || modelBoundsA == nullptr || modelBoundsB == nullptr || currentSlot == nullptr)
        return 0;
    for (std::uint32_t i = 0; i < modelCount; ++i) {
        ModelBounds& a = modelBoundsA[i];
        a.data = setA.GetSection(i, &a.dataSize);
        if (!ComputeBounds(&a)) return 0;
        // With a single set the B bounds stay zeroed until FinishModels computes them from the
        // loaded models.
        if (!twoSets) continue;
        ModelBounds& b = modelBoundsB[i];
        b.data = setB.GetSection(i, &b.dataSize);
        if (!ComputeBounds(&b)) return 0;
    }
    return 1;
}

// The group count is stored as its own word and must fit the group table, while the mesh count
// follows from the size of the mesh table. A missing extra table is accepted here;
// FindFragmentGroup checks for it.
int CStageObjectLists::BuildMeshTables(const std::uint8_t* entry, std::uint32_t size) {
    CStageImageSectionTable tables;
    if (!tables.Read(entry, size) || tables.GetCount() != L::kMeshTableEntries) return 0;
    std::uint32_t countSize = 0;
    std::uint32_t groupSize = 0;
    std::uint32_t meshSize = 0;
    const std::uint8_t* countWord = tables.GetSection(L::kGroupCountTable, &countSize);
    zuno::CByteReader reader(countWord, countSize);
    const std::uint32_t groupsStored = reader.ReadU32();
    groups = tables.GetSection(L::kGroupTable, &groupSize);
    if (reader.HasError() || std::uint64_t{groupsStored} * SStageGroupLayout::kBytes > groupSize) return 0;
    groupCount = groupsStored;
    meshes = tables.GetSection(L::kMeshTable, &meshSize);
    meshCount = meshSize / SStageMeshLayout::kBytes;
    meshExtra = tables.GetSection(L::kMeshExtraTable, &meshExtraSize);
    return 1;
}

// Reads the fixtures of each model entry: a count, that many offsets, and the records they point
// to. Entries without a list keep a zeroed one, which means no fixtures.
int CStageObjectLists::BuildFixtures(const std::uint8_t* entry, std::uint32_t size) {
    using F = SStageFixtureLayout;
    CStageImageSectionTable perModel;
    if (!perModel.Read(entry, size)) return 0;
    if (modelCount == 0) return 1;
    fixtureLists = AllocateArray<FixtureList>(allocator, modelCount);
    if (fixtureLists == nullptr) return 0;
    for (std::uint32_t i = 0; i < modelCount; ++i) {
        std::uint32_t listSize = 0;
        const std::uint8_t* list = perModel.GetSection(i, &listSize);
        if (list == nullptr || listSize == 0) continue;
        zuno::CByteReader reader(list, listSize);
        const std::uint32_t count = reader.ReadU32();
        if (reader.HasError() || std::uint64_t{count} * sizeof(std::uint32_t) > reader.GetRemaining())
            return 0;
        if (count == 0) continue;
        Fixture* fixtures = AllocateArray<Fixture>(allocator, count);
        if (fixtures == nullptr) return 0;
        // Stored before the records are read, so that Release frees the array when a later record
        // fails.
        fixtureLists[i] = {count, fixtures};
        for (std::uint32_t f = 0; f < count; ++f) {
            const std::uint32_t at = reader.ReadU32();
            // Offsets count from the start of the list, its count word included. Testing `at`
            // against the size first keeps the subtraction from wrapping when the offset lies past
            // the end.
            if (at > listSize || listSize - at < F::kBytes) return 0;
            zuno::CByteReader record(list + at, F::kBytes);
            Fixture& fixture = fixtures[f];
            for (float& v : fixture.matrix) v = record.ReadF32();
            float min[4];
            float max[4];
            for (float& v : min) v = record.ReadF32();
            for (float& v : max) v = record.ReadF32();
            // The fourth component is averaged like the others: two corners with 1 there give a
            // centre of 1 and an extent of 0.
            for (int k = 0; k < 4; ++k) {
                fixture.centre[k] = (min[k] + max[k]) * 0.5f;
                fixture.halfExtents[k] = max[k] - fixture.centre[k];
            }
        }
    }
    return 1;
}

// Also ends a build that failed part way. The bounds are freed without releasing models, since
// their chains merely point at slots, and the slots own the models.
void CStageObjectLists::Release() {
    zuno::IMemoryAllocator* const heap = allocator;
    ReleaseMotionTable(nodeMotion);
    heap->Free(currentSlot);
    heap->Free(modelBoundsA);
    heap->Free(modelBoundsB);
    // The null tests guard the loops: the model count is set before these arrays are allocated, so
    // it can be above zero while an array is missing.
    if (fixtureLists != nullptr) {
        for (std::uint32_t i = 0; i < modelCount; ++i) {
            FixtureList& list = fixtureLists[i];
            for (std::uint32_t f = 0; f < list.count; ++f) ReleaseSlot(&list.fixtures[f].slot, heap);
            heap->Free(list.fixtures);
        }
        heap->Free(fixtureLists);
    }
    if (slots != nullptr) {
        for (std::uint32_t i = 0; i < modelCount * kSlotsPerModel; ++i) ReleaseSlot(&slots[i], heap);
        heap->Free(slots);
    }
    DeleteGameObject(this, heap);
}

// Lends the three objects for one round of loading and takes no ownership. Returns 0 while an
// earlier round is still open, which lasts until FinishModels.
int CStageObjectLists::Attach(CStageMaterialSet* stageMaterials, CSceneRenderSettings* settings,
                              CStageFileReader* reader) {
    if (materials != nullptr || renderSettings != nullptr || loader != nullptr) return 0;
    materials = stageMaterials;
    renderSettings = settings;
    loader = reader;
    // Buckets hold no references, so declarations remembered from an earlier round may be gone by
    // now and must not be compared with.
    for (zuno::CDX9VertexDeclaration*& bucket : declarationBuckets) bucket = nullptr;
    return 1;
}

// Loads models into empty slots and may be called again: slots and fixtures that already have a
// model are passed over. A failure stops the loading and returns 0, but models loaded before it
// remain until Release.
int CStageObjectLists::LoadModels(std::uint32_t start, std::uint32_t size) {
    if (renderSettings == nullptr || loader == nullptr) return 0;
    CStageSectionTable* file = CStageSectionTable::Create(loader, start, size, allocator);
    if (file == nullptr) return 0;
    int loaded = 1;
    for (std::uint32_t s = 0; loaded != 0 && s < modelCount; ++s) {
        for (std::uint32_t j = 0; loaded != 0 && j < kSlotsPerModel; ++j) {
            // The file's table has the same order as the slots, entry by entry and level by level.
            // A size of 0 means that the level has no model of its own and relies on the fallback
            // chain.
            const SStageSection entry = file->GetSection(s * kSlotsPerModel + j);
            if (entry.size != 0 && slots[s * kSlotsPerModel + j].model == nullptr)
                loaded = LoadSlotModel(s, j, entry.start, entry.size);
        }
    }
    // The fixture-model blocks follow the slot models only in a file of 17 entries per model entry.
    if (loaded != 0 && modelCount != 0 && file->GetCount() == modelCount * (kSlotsPerModel + 1)) {
        // With 3 model entries, sections 0 to 47 are the slot models and 48 to 50 the fixture
        // blocks, which makes 51 in total.
        for (std::uint32_t s = 0; loaded != 0 && s < modelCount; ++s) {
            const SStageSection block = file->GetSection(modelCount * kSlotsPerModel + s);
            if (fixtureLists[s].count != 0 && block.size != 0)
                loaded = LoadFixtureModels(s, block.start, block.size);
        }
    }
    CStageSectionTable::Release(file);
    return loaded;
}

namespace {

// A model of the range, with meshes; null when it fails to load or has none.
zuno::CModelData* LoadStageModel(CStageFileReader* reader, std::uint32_t start, std::uint32_t size,
                                 zuno::IMemoryAllocator* allocator) {
    // A model without meshes is released and reported as null, so the callers treat it as a failed
    // load and not as an empty level.
    CStageSectionStream stream(SStageSection{reader, start, size});
    zuno::CModelData* model = zuno::CModelData::CreateModelData(&stream, nullptr, allocator, nullptr);
    if (model != nullptr && !HasMeshes(model)) {
        model->Release();
        return nullptr;
    }
    return model;
}

}  // namespace

// Makes one key per submesh of list 0, holding what a draw needs: technique class, variants, pass
// and mesh. It expects a slot with a model and no keys yet, since it overwrites the key pointer.
int CStageObjectLists::BuildRenderKeys(ModelSlot* slot) {
    // The first material kind of a group whose default texture is its first one with an ordinary binding.
    constexpr std::uint32_t kFirstMeshKind = 0x40;
    const zuno::CModelData* model = slot->model;
    const zuno::S_MESH_GROUP_TABLE* table = model->meshGroups;
    const std::uint32_t groupCount = table != nullptr ? table->listCounts[0] : 0;
    // Counted first so that the array can be allocated once. The two passes below split each
    // group's entries at `firstKindCount` and together visit the same submeshes, so the count is
    // exactly filled.
    std::uint64_t count = 0;
    for (std::uint32_t g = 0; g < groupCount; ++g) {
        const zuno::S_MESH_GROUP* group = table->ListGroup(0, g);
        for (std::uint32_t e = 0; group != nullptr && e < group->EntryCount(); ++e)
            count += group->Entries()[e]->submeshCount;
    }
    // A model with nothing to draw in list 0 is no failure; its slot keeps null keys and a count
    // of 0.
    if (count == 0) return 1;
    RecordSeamCall("CStageObjectLists::BuildRenderKeys");
    auto* keys = AllocateArray<RenderKey>(allocator, count);
    if (keys == nullptr) return 0;
    std::uint32_t written = 0;
    // The first-kind entries of every bone set draw in the first pass, the others in the second.
    for (std::uint8_t pass = 0; pass < 2; ++pass) {
        for (std::uint32_t g = 0; g < groupCount; ++g) {
            const zuno::S_MESH_GROUP* group = table->ListGroup(0, g);
            if (group == nullptr) continue;
            const std::uint32_t first = pass == 0 ? 0 : group->firstKindCount;
            const std::uint32_t end = pass == 0 ? group->firstKindCount : group->EntryCount();
            for (std::uint32_t e = first; e < end; ++e) {
                const zuno::S_MESH_ENTRY& entry = *group->Entries()[e];
                const std::uint8_t techniqueClass = TechniqueClassOf(entry.kind, variantFlag != 0);
                StageMaterialTechnique* technique =
                    materials != nullptr ? materials->GetTechnique(techniqueClass) : nullptr;
                // The kind restarts for each mesh entry and then carries from submesh to submesh.
                // If the first yields 0x20 and the second has default entry 0 with another code
                // than 2 or 4, the second is 0x20 as well.
                std::uint32_t kind = kFirstMeshKind;
                for (std::uint32_t m = 0; m < entry.submeshCount; ++m) {
                    // The reader checked every index a mesh entry and its submeshes name.
                    zuno::S_SUBMESH* mesh = (*model->submeshes)[entry.Submeshes()[m]];
                    const StageStreamDescriptor streams =
                        DescribeStreams((*model->materials)[mesh->materialIndex], kind);
                    kind = streams.kind;
                    RenderKey& key = keys[written++];
                    // Both variants start as none, and they stay so when no material set is
                    // attached or it has no technique for the class.
                    key = {techniqueClass, StageMaterialTechnique::kNoVariant, StageMaterialTechnique::kNoVariant,
                           pass, mesh, model};
                    if (technique == nullptr) continue;
                    technique->BindParameterSet((*model->parameterSets)[mesh->parameterSetIndex]);
                    key.variantA = technique->FindMaterialVariant({0, kNoMaterialFlags});
                    key.variantB = technique->FindStreamVariant(streams);
                }
            }
        }
    }
    slot->keys = keys;
    slot->keyCount = written;
    return 1;
}

// Fills one slot and then makes it visible through the current slot or a chain. Levels from 2 *
// kChainLevels up, other than the current one, are reachable through the slot array alone.
int CStageObjectLists::LoadSlotModel(std::uint32_t entry, std::uint32_t level, std::uint32_t start,
                                     std::uint32_t size) {
    zuno::CModelData* model = LoadStageModel(loader, start, size, allocator);
    if (model == nullptr) return 0;
    ModelSlot* slot = &slots[entry * kSlotsPerModel + level];
    // Stored before the keys are built, so that Release frees the model if that step fails.
    slot->model = model;
    slot->flag = (model->firstMaterialFlags & 1) != 0 ? 1 : 0;
    ShareDeclarations(model, false);
    if (BuildRenderKeys(slot) == 0) return 0;
    if (level == kCurrentModelSlot)
        currentSlot[entry] = slot;
    else if (level < 2 * kChainLevels)
        PropagateLevel(entry, level, slot);
    return 1;
}

// Puts a loaded slot into its chain and into the later positions that shared its old fallback.
// Loading level 0 first fills the whole chain with it; loading level 2 then takes position 2 and
// those after it, leaving 0 and 1 on level 0. Because just equal pointers are replaced, levels may
// arrive in any order.
void CStageObjectLists::PropagateLevel(std::uint32_t entry, std::uint32_t level, ModelSlot* loaded) {
    ModelSlot** chain = (level < kChainLevels ? modelBoundsA : modelBoundsB)[entry].chain;
    const std::uint32_t position = level % kChainLevels;
    ModelSlot* const old = chain[position];
    // The current slot follows position 2 as long as it still equals the old entry. A model loaded
    // for the current slot itself is in no chain, so it is not displaced here.
    if (position == 2 && currentSlot[entry] == old) currentSlot[entry] = loaded;
    // A later level that still falls back to this one falls back to the new model with it.
    if (position < kChainLevels - 1 && chain[position + 1] == old) PropagateLevel(entry, level + 1, loaded);
    chain[position] = loaded;
}

// Loads the models of one entry's fixtures, matching block sections to fixtures by index. If the
// block has fewer sections than there are fixtures, the rest stay without a model.
int CStageObjectLists::LoadFixtureModels(std::uint32_t entry, std::uint32_t start, std::uint32_t size) {
    constexpr float kNoExtent = 0.0000119f;
    CStageSectionTable* block = CStageSectionTable::Create(loader, start, size, allocator);
    if (block == nullptr) return 0;
    FixtureList& list = fixtureLists[entry];
    int loaded = 1;
    for (std::uint32_t f = 0; loaded != 0 && f < list.count && f < block->GetCount(); ++f) {
        const SStageSection range = block->GetSection(f);
        Fixture& fixture = list.fixtures[f];
        if (range.size == 0 || fixture.slot.model != nullptr) continue;
        zuno::CModelData* model = LoadStageModel(loader, range.start, range.size, allocator);
        if (model == nullptr) {
            loaded = 0;
            break;
        }
        fixture.slot.model = model;
        fixture.slot.flag = (model->firstMaterialFlags & 1) != 0 ? 1 : 0;
        ShareDeclarations(model, false);
        if (BuildRenderKeys(&fixture.slot) == 0) {
            loaded = 0;
            break;
        }
        // One axis above the threshold is enough to keep the bounds and matrix read from the
        // record. The absolute value is taken because swapped corners give negative extents.
        if (std::fabs(fixture.halfExtents[0]) > kNoExtent || std::fabs(fixture.halfExtents[1]) > kNoExtent ||
            std::fabs(fixture.halfExtents[2]) > kNoExtent) {
            continue;
        }
        // A fixture without bounds of its own stands at its model's centre.
        const float min[3] = {model->boundsMin.x, model->boundsMin.y, model->boundsMin.z};
        const float max[3] = {model->boundsMax.x, model->boundsMax.y, model->boundsMax.z};
        // Builds an identity matrix whose translation is the model's centre, and the bounds then
        // become relative to it. Model bounds of 2 to 6 in x give a translation of 4, a half
        // extent of 2 and a centre of 0.
        for (float& v : fixture.matrix) v = 0.0f;
        for (int k = 0; k < 4; ++k) fixture.matrix[k * 5] = 1.0f;
        for (int k = 0; k < 3; ++k) {
            const float centre = (min[k] + max[k]) * 0.5f;
            fixture.matrix[12 + k] = centre;
            fixture.halfExtents[k] = max[k] - centre;
            fixture.centre[k] = 0.0f;
        }
        fixture.centre[3] = 1.0f;
        fixture.halfExtents[3] = 0.0f;
    }
    CStageSectionTable::Release(block);
    return loaded;
}

// Closes the round that Attach opened, so LoadModels fails from here until the next Attach. Bounds
// are computed again because the chains now hold models.
void CStageObjectLists::FinishModels() {
    materials = nullptr;
    renderSettings = nullptr;
    loader = nullptr;
    for (std::uint32_t s = 0; s < modelCount; ++s) {
        // The result can be ignored: the build already accepted these same records, and the models
        // in the chain cannot make the function fail.
        ComputeBounds(&modelBoundsA[s]);
        CompleteLastLevel(s, false);
        ComputeBounds(&modelBoundsB[s]);
        CompleteLastLevel(s, true);
    }
}

// Gives the last level of a set a model with position-only declarations. A level that loaded its
// own model is simplified in place; one that falls back to an earlier level needs a clone first.
void CStageObjectLists::CompleteLastLevel(std::uint32_t entry, bool setB) {
    const std::uint32_t level = (setB ? 2 : 1) * kChainLevels - 1;
    ModelSlot* slot = &slots[entry * kSlotsPerModel + level];
    ModelSlot*& last = (setB ? modelBoundsB : modelBoundsA)[entry].chain[kChainLevels - 1];
    ModelSlot* source = last;
    if (slot->model == nullptr && source != nullptr && source != slot && source->model != nullptr &&
        source->keyCount != 0) {
        // The last level gets a private clone with its own declarations, so that simplifying them leaves the
        // level it fell back to as it was.
        const std::uint64_t bytes = std::uint64_t{source->keyCount} * sizeof(RenderKey);
        // The size fits the signed cast because the source array passed the limit in
        // AllocateArray. The memory need not be zeroed, as the copy below fills it completely.
        auto* keys =
            static_cast<RenderKey*>(allocator->Allocate(static_cast<std::int32_t>(bytes), &kGameAllocInfo));
        zuno::CModelData* clone = keys != nullptr ? source->model->Clone() : nullptr;
        if (clone != nullptr) {
            clone->clonedLayouts = zuno::CloneVertexLayoutTable(source->model->vertexLayouts, allocator);
            if (clone->clonedLayouts == nullptr) {
                clone->Release();
                clone = nullptr;
            }
        }
        // Failing to clone is not an error: the chain keeps its fallback and the slot stays empty,
        // so the simplification below is skipped and the level draws with full declarations.
        if (clone == nullptr) {
            if (keys != nullptr) allocator->Free(keys);
        } else {
            std::memcpy(keys, source->keys, bytes);
            slot->keys = keys;
            slot->keyCount = source->keyCount;
            slot->model = clone;
            slot->flag = source->flag;
            slot->ownsDeclarations = 1;
            // From here the last position points to its own slot, so loading an earlier level
            // later no longer replaces it.
            last = slot;
        }
    }
    if (slot->model != nullptr) ShareDeclarations(slot->model, true);
}

// Lets layouts with equal declarations hold one object. Each layout owns one reference to its
// declaration, and the buckets remember candidates without owning any. With `simplify` a
// declaration of two or more elements is first cut down to its position element.
void CStageObjectLists::ShareDeclarations(zuno::CModelData* model, bool simplify) {
    constexpr std::int8_t kPositionUsage = 0;
    zuno::TModelTable<zuno::S_VERTEX_LAYOUT*>* set = DeclarationSetOf(model);
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    for (std::uint32_t i = 0; set != nullptr && i < set->count; ++i) {
        zuno::S_VERTEX_LAYOUT* layout = (*set)[i];
        if (layout == nullptr || layout->declaration == nullptr) continue;
        zuno::S_DX9_VERTEX_ELEMENT elements[zuno::CDX9VertexDeclaration::kMaxElements];
        std::int32_t count = layout->declaration->GetElements(elements);
        if (simplify && count >= 2 && device != nullptr) {
            std::int32_t position = 0;
            while (position < count && elements[position].usage != kPositionUsage) ++position;
            // The element keeps its stream and offset, so the position is still read from the
            // right place in the existing vertex data. If there is no position or creation fails,
            // the full declaration remains.
            zuno::CDX9VertexDeclaration* single =
                position < count ? device->CreateVertexDeclaration(&elements[position], 1) : nullptr;
            if (single != nullptr) {
                // A bucket holds no reference: it must not keep a declaration this release may destroy.
                for (zuno::CDX9VertexDeclaration*& held : declarationBuckets)
                    if (held == layout->declaration) held = nullptr;
                layout->declaration->Release();
                layout->declaration = single;
                // The local elements must match the new declaration, because the hash and
                // comparison below work on them.
                elements[0] = elements[position];
                count = 1;
            }
        }
        const std::uint32_t hash = HashDeclaration(elements, count);
        zuno::CDX9VertexDeclaration*& bucket = declarationBuckets[hash % kDeclarationBuckets];
        // A bucket remembers one declaration. When two different ones meet in a bucket the newer
        // replaces the older, which costs a chance to share but never gives a layout the wrong
        // declaration.
        if (bucket == nullptr) {
            bucket = layout->declaration;
            continue;
        }
        zuno::S_DX9_VERTEX_ELEMENT held[zuno::CDX9VertexDeclaration::kMaxElements];
        const std::int32_t heldCount = bucket->GetElements(held);
        if (bucket != layout->declaration && HashDeclaration(held, heldCount) == hash &&
            SameElements(held, heldCount, elements, count)) {
            // The layout trades its own reference for one on the shared object. The declaration
            // released here cannot be left in a bucket: its hash leads to this one, which holds
            // another object.
            bucket->AddRef();
            layout->declaration->Release();
            layout->declaration = bucket;
        } else if (bucket != layout->declaration) {
            bucket = layout->declaration;
        }
    }
}

// Returns the index of the first node whose type has the wanted id and the same low parameter
// byte, and copies that node to `out` when given. Without a match it returns the last node seen of
// type 5 with parameter 0, or else index 0, so the result does not tell whether anything matched.
std::uint32_t CStageObjectLists::FindNode(std::uint8_t out[32], const std::uint8_t* typeTable,
                                          std::uint32_t typeCount, std::uint32_t typeId,
                                          std::uint32_t parameter) const {
    using T = SStageTypeEntryLayout;
    using N = SStageNodeLayout;
    std::uint32_t found = 0;
    for (std::uint32_t i = 0; i < nodeCount; ++i) {
        const std::uint8_t* node = nodes + i * N::kBytes;
        const std::uint32_t typeIndex = node[N::kTypeIndex];
        if (typeTable != nullptr && typeIndex < typeCount) {
            const std::uint8_t* type = typeTable + typeIndex * T::kBytes;
            const std::uint32_t id = zuno::LoadU32(type + T::kTypeId);
            const std::uint32_t value = zuno::LoadU32(type + T::kParameter);
            if (id == typeId && (value & 0xFF) == (parameter & 0xFF)) {
                found = i;
                break;
            }
            // Remembered while the search goes on. For nodes of types 7/0, 5/0, 9/1 and 5/0,
            // looking for 9/1 gives 2, and looking for 8/0 gives 3.
            if (id == 5 && (value & 0xFF) == 0) found = i;
        }
        // The last group's nodes end the table.
        if (zuno::LoadU16(node + N::kModelGroup) >= groupCount - 1) break;
    }
    if (out != nullptr) {
        if (nodes != nullptr)
            std::memcpy(out, nodes + found * N::kBytes, N::kBytes);
        else
            std::memset(out, 0, N::kBytes);
    }
    return found;
}

const std::uint8_t* CStageObjectLists::FindEntry7(std::uint16_t key) const {
    using K = SStageKeyedListLayout;
    // The no-key value matches nothing, even if an entry carries it. Where keys repeat, the first
    // entry wins.
    if (key == K::kNoKey) return nullptr;
    for (std::uint32_t i = 0; i < list7.count; ++i) {
        const std::uint8_t* entry = list7.entries + i * K::kList7Bytes;
        if (zuno::LoadU16(entry + K::kList7Key) == key) return entry;
    }
    return nullptr;
}

// Also reports the position in list 8. Without a match, or for the no-key value, the index equals
// the entry count, so a caller must test for that before using it.
const std::uint8_t* CStageObjectLists::FindByKey(std::uint16_t key, std::uint32_t* index) const {
    using K = SStageKeyedListLayout;
    std::uint32_t i = 0;
    const std::uint8_t* found = nullptr;
    if (key != K::kNoKey) {
        for (; i < list8.count; ++i) {
            const std::uint8_t* entry = list8.entries + i * K::kList8Bytes;
            if (zuno::LoadU16(entry) == key) {
                found = entry;
                break;
            }
        }
    } else {
        i = list8.count;
    }
    if (index != nullptr) *index = i;
    return found;
}

// The extra table starts with a model count and one offset per model; each offset leads to a
// record count followed by the records. On a null return the count is 0.
const std::uint8_t* CStageObjectLists::FindFragmentGroup(std::uint16_t model, std::uint32_t* count) const {
    using F = SStageFragmentLayout;
    *count = 0;
    // The size is tested before the count word is read, and the offset entry before it is loaded.
    // Model 2 has its offset at byte 12, so the table needs at least 16 bytes.
    if (meshExtra == nullptr || meshExtraSize < 4 || model >= zuno::LoadU32(meshExtra) ||
        4 + 4 * std::uint64_t{model} + 4 > meshExtraSize) {
        return nullptr;
    }
    const std::uint32_t offset = zuno::LoadU32(meshExtra + 4 + 4 * std::size_t{model});
    // Offset 0 means that the model has no fragments. Sums are taken in 64 bits so that a large
    // offset or record count cannot wrap past the size test.
    if (offset == 0 || std::uint64_t{offset} + 4 > meshExtraSize) return nullptr;
    const std::uint32_t n = zuno::LoadU32(meshExtra + offset);
    if (n == 0 || std::uint64_t{offset} + 4 + std::uint64_t{n} * F::kBytes > meshExtraSize) return nullptr;
    *count = n;
    // Points behind the group's count word: an offset of 40 puts the first record at byte 44. The
    // records stay in the section's data and are not the caller's to free.
    return meshExtra + offset + 4;
}

// Uses the system's allocator when none is given, and stores the choice because Release must free
// with the same one. The records come zeroed but unlinked; Reset chains them.
CStagePool* CStagePool::Create(zuno::IMemoryAllocator* allocator) {
    if (allocator == nullptr) {
        const zuno::CDX9System* system = zuno::CDX9System::GetSystem();
        allocator = system != nullptr ? system->GetAllocator() : nullptr;
    }
    CStagePool* pool = NewGameObject<CStagePool>(allocator);
    if (pool == nullptr) return nullptr;
    pool->allocator = allocator;
    pool->records = static_cast<Record*>(
        allocator->AllocateZeroed(static_cast<std::int32_t>(sizeof(Record) * kCapacity), &kGameAllocInfo));
    // The pool object is deleted here directly, so no pool without records is ever handed out.
    if (pool->records == nullptr) {
        DeleteGameObject(pool, allocator);
        return nullptr;
    }
    return pool;
}

void CStagePool::Release() {
    allocator->Free(records);
    DeleteGameObject(this, allocator);
}

// Clears the records and links them in array order, so three would run 0, 1, 2 and then null.
// Whatever was stored in them is lost, so pointers to records from before the call must no longer
// be used.
void CStagePool::Reset() {
    for (std::uint32_t i = 0; i < capacity; ++i) {
        records[i] = Record{};
        records[i].next = i + 1 < capacity ? &records[i + 1] : nullptr;
    }
    head = &records[0];
    secondHead = nullptr;
}
