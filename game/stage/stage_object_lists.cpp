#include "game/stage/stage_object_lists.h"

#include "app/game_object.h"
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

CStageRecordFreeList* CStageRecordFreeList::Create(zuno::IMemoryAllocator* allocator) {
    CStageRecordFreeList* list = NewGameObject<CStageRecordFreeList>(allocator);
    if (list != nullptr) list->allocator = allocator;
    return list;
}

void CStageRecordFreeList::Release() {
    DeleteGameObject(this, allocator);
}

void CStageRecordFreeList::Rebuild() {
    for (std::uint32_t i = 0; i < kEntryCount; ++i) {
        entries[i] = Entry{};
        entries[i].next = i + 1 < kEntryCount ? &entries[i + 1] : nullptr;
    }
    head = &entries[0];
    counters[0] = 0;
    counters[1] = 0;
}
