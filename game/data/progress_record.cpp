#include "game/data/progress_record.h"

#include "app/game_object.h"
#include "game/flow/seam_log.h"

namespace {
CProgressRecord* g_record = nullptr;
}

int CProgressRecord::Create(zuno::IMemoryAllocator* allocator) {
    RecordSeamCall("CProgressRecord::Create");
    if (g_record != nullptr) return 1;
    g_record = NewGameObject<CProgressRecord>(allocator);
    if (g_record == nullptr) return 0;
    g_record->owner = allocator;
    return 1;
}

void CProgressRecord::Destroy() {
    RecordSeamCall("CProgressRecord::Destroy");
    if (g_record == this) g_record = nullptr;
    DeleteGameObject(this, owner);
}

CProgressRecord* GetProgressRecord() {
    return g_record;
}
