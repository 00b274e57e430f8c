#include "game/stage/stage_object_lists.h"

#include "app/game_object.h"
#include "app/memory_pools.h"
#include "engine/core/dx9_system.h"
#include "game/seams/seam_log.h"

const StageObjectListEntry* CStageObjectLists::FindByKey(std::uint32_t key) const {
    RecordSeamCall("CStageObjectLists::FindByKey");
    for (std::uint32_t i = 0; i < count; ++i)
        if (entries[i].key == key) return &entries[i];
    return nullptr;
}

bool CStageObjectLists::Add(std::uint32_t key, std::uint16_t group) {
    if (count >= kRoom) return false;
    entries[count++] = {key, group};
    return true;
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
