#include "game/data/param_database.h"

#include "app/game_object.h"
#include "game/flow/seam_log.h"

namespace {
CParamDatabase* g_database = nullptr;
}

int CreateParamDatabase(zuno::IMemoryAllocator* allocator) {
    RecordSeamCall("CreateParamDatabase");
    if (g_database != nullptr) return 1;
    g_database = NewGameObject<CParamDatabase>(allocator);
    if (g_database == nullptr) return 0;
    g_database->allocator = allocator;
    return 1;
}

void ReleaseParamDatabase() {
    if (g_database == nullptr) return;
    RecordSeamCall("ReleaseParamDatabase");
    DeleteGameObject(g_database, g_database->allocator);
    g_database = nullptr;
}
