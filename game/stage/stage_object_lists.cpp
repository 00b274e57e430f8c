#include "game/stage/stage_object_lists.h"

#include <algorithm>
#include <cstring>

#include "app/game_object.h"
#include "app/math/byte_reader.h"
#include "app/memory_pools.h"
#include "engine/core/dx9_system.h"
#include "engine/scene/model_data.h"
#include "game/seams/seam_log.h"
#include "game/stage/stage_file_reader.h"
#include "game/stage/stage_model_block_format.h"
#include "game/stage/stage_object_lists_format.h"

namespace {

using L = SStageObjectListsLayout;

// Keeps a keyed list whose count fits its data; false when it does not.
bool ReadKeyedList(const CStageImageSectionTable& table, std::uint32_t index, std::uint32_t entryBytes,
                   StageKeyedList* list) {
    std::uint32_t size = 0;
    const std::uint8_t* entry = table.GetSection(index, &size);
    *list = StageKeyedList{};
    if (entry == nullptr || size == 0) return true;
    zuno::CByteReader reader(entry, size);
    const std::uint32_t count = reader.ReadU32();
    if (reader.HasError() || std::uint64_t{count} * entryBytes > reader.GetRemaining()) return false;
    list->count = count;
    list->entries = entry + sizeof(std::uint32_t);
    return true;
}

void SetBounds(ModelBounds* bounds, const float min[3], const float max[3], bool any) {
    for (int k = 0; k < 3; ++k) {
        bounds->centre[k] = any ? (min[k] + max[k]) * 0.5f : 0.0f;
        bounds->halfExtents[k] = any ? max[k] - bounds->centre[k] : 0.0f;
    }
    bounds->centre[3] = 1.0f;
    bounds->halfExtents[3] = 0.0f;
}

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
    for (const ModelSlot* slot : bounds->chain) {
        if (slot == nullptr || slot->model == nullptr) continue;
        const float lo[3] = {slot->model->boundsMin.x, slot->model->boundsMin.y, slot->model->boundsMin.z};
        const float hi[3] = {slot->model->boundsMax.x, slot->model->boundsMax.y, slot->model->boundsMax.z};
        Widen(min, max, lo, hi, &any);
    }
    if (bounds->data != nullptr && bounds->dataSize != 0) {
        zuno::CByteReader head(bounds->data, bounds->dataSize);
        std::uint32_t at = head.ReadU8();
        const std::uint32_t elements = head.ReadU8();
        if (head.HasError() || E::kKindBytes + elements > bounds->dataSize) return false;
        for (std::uint32_t e = 0; e < elements; ++e) {
            const std::uint8_t kind = bounds->data[E::kKindBytes + e];
            zuno::CByteReader element(bounds->data + std::min(at, bounds->dataSize),
                                      bounds->dataSize - std::min(at, bounds->dataSize));
            float lo[3];
            float hi[3];
            for (float& v : lo) v = element.ReadF32();
            element.ReadF32();
            for (float& v : hi) v = element.ReadF32();
            element.ReadF32();
            const std::uint32_t bytes = kind == 0 ? E::kKind0Bytes : E::kKind1Bytes;
            if (element.HasError() || !element.Skip(bytes - E::kBoundsBytes)) return false;
            Widen(min, max, lo, hi, &any);
            at += bytes;
        }
    }
    SetBounds(bounds, min, max, any);
    return true;
}

void ReleaseSlot(ModelSlot* slot, zuno::IMemoryAllocator* allocator) {
    if (slot->model != nullptr) slot->model->Release();
    if (slot->keys != nullptr) allocator->Free(slot->keys);
    *slot = ModelSlot{};
}

template <class T>
T* AllocateArray(zuno::IMemoryAllocator* allocator, std::uint64_t count) {
    const std::uint64_t bytes = count * sizeof(T);
    if (count == 0 || bytes > 0x7FFFFFFF) return nullptr;
    return static_cast<T*>(allocator->AllocateZeroed(static_cast<std::int32_t>(bytes), &kGameAllocInfo));
}

}  // namespace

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

int CStageObjectLists::Build(const std::uint8_t* section, std::uint32_t size) {
    CStageImageSectionTable table;
    if (!table.Read(section, size) || table.GetCount() < L::kMinEntries || table.GetCount() > L::kMaxEntries)
        return 0;
    spare = 0;
    std::uint32_t bytes = 0;
    nodes = table.GetSection(L::kNodeEntry, &bytes);
    nodeCount = bytes / SStageNodeLayout::kBytes;
    if (nodeCount == 0) nodes = nullptr;
    nodeMotion = table.GetSection(L::kNodeMotionEntry, &nodeMotionSize);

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
    if (list11.count >= 2) {
        // Pairs count from 1 after the count word: the last pair and the one before it.
        const std::uint32_t n = list11.count;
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
    return BuildModelEntries(models, modelSize) != 0 && BuildMeshTables(meshTables, meshSize) != 0 &&
                   BuildFixtures(fixtures, fixtureSize) != 0
               ? 1
               : 0;
}

int CStageObjectLists::BuildModelEntries(const std::uint8_t* entry, std::uint32_t size) {
    CStageImageSectionTable sets;
    if (!sets.Read(entry, size)) return 0;
    CStageImageSectionTable setA = sets;
    CStageImageSectionTable setB;
    bool twoSets = false;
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
    if (modelCount == 0) return 1;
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
        if (!twoSets) continue;
        ModelBounds& b = modelBoundsB[i];
        b.data = setB.GetSection(i, &b.dataSize);
        if (!ComputeBounds(&b)) return 0;
    }
    return 1;
}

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
        if (reader.HasError() || std::uint64_t{count} * sizeof(std::uint32_t) > reader.GetRemaining()) return 0;
        if (count == 0) continue;
        Fixture* fixtures = AllocateArray<Fixture>(allocator, count);
        if (fixtures == nullptr) return 0;
        fixtureLists[i] = {count, fixtures};
        for (std::uint32_t f = 0; f < count; ++f) {
            const std::uint32_t at = reader.ReadU32();
            if (at > listSize || listSize - at < F::kBytes) return 0;
            zuno::CByteReader record(list + at, F::kBytes);
            Fixture& fixture = fixtures[f];
            for (float& v : fixture.matrix) v = record.ReadF32();
            float min[4];
            float max[4];
            for (float& v : min) v = record.ReadF32();
            for (float& v : max) v = record.ReadF32();
            for (int k = 0; k < 4; ++k) {
                fixture.centre[k] = (min[k] + max[k]) * 0.5f;
                fixture.halfExtents[k] = max[k] - fixture.centre[k];
            }
        }
    }
    return 1;
}

void CStageObjectLists::Release() {
    zuno::IMemoryAllocator* const heap = allocator;
    heap->Free(currentSlot);
    heap->Free(modelBoundsA);
    heap->Free(modelBoundsB);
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
            if (id == 5 && (value & 0xFF) == 0) found = i;
        }
        // The last group's nodes end the table.
        if (zuno::LoadU16(node + N::kModelGroup) >= groupCount - 1) break;
    }
    if (out != nullptr) {
        if (nodes != nullptr) std::memcpy(out, nodes + found * N::kBytes, N::kBytes);
        else std::memset(out, 0, N::kBytes);
    }
    return found;
}

const std::uint8_t* CStageObjectLists::FindEntry7(std::uint16_t key) const {
    using K = SStageKeyedListLayout;
    if (key == K::kNoKey) return nullptr;
    for (std::uint32_t i = 0; i < list7.count; ++i) {
        const std::uint8_t* entry = list7.entries + i * K::kList7Bytes;
        if (zuno::LoadU16(entry + K::kList7Key) == key) return entry;
    }
    return nullptr;
}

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

CStageFadingList* CStageFadingList::Create(zuno::IMemoryAllocator* allocator) {
    CStageFadingList* list = NewGameObject<CStageFadingList>(allocator);
    if (list != nullptr) list->allocator = allocator;
    return list;
}

void CStageFadingList::Release() {
    DeleteGameObject(this, allocator);
}

void CStageFadingList::Update(float /*dt*/) {
    RecordSeamCall("UpdateFadingObjects");
}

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

void CStagePool::Reset() {
    for (std::uint32_t i = 0; i < capacity; ++i) {
        records[i] = Record{};
        records[i].next = i + 1 < capacity ? &records[i + 1] : nullptr;
    }
    head = &records[0];
    secondHead = nullptr;
}
