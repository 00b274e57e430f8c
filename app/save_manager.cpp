/*
 * Keeps at most one manager, which remembers its allocator so that DestroySaveManager can free it
 * without being passed one.
 */
#include "app/save_manager.h"

#include "app/game_object.h"
#include "game/flow/seam_log.h"

namespace {

struct SSaveManager {
    zuno::IMemoryAllocator* owner;
};

SSaveManager* g_manager = nullptr;

}  // namespace

int CreateSaveManager(zuno::IMemoryAllocator* allocator) {
    RecordSeamCall("CreateSaveManager");
    // A repeated call is still recorded but keeps the existing manager and its first allocator.
    if (g_manager != nullptr) return 1;
    g_manager = NewGameObject<SSaveManager>(allocator);
    if (g_manager == nullptr) return 0;
    g_manager->owner = allocator;
    return 1;
}

void DestroySaveManager() {
    if (g_manager == nullptr) return;
    RecordSeamCall("DestroySaveManager");
    DeleteGameObject(g_manager, g_manager->owner);
    g_manager = nullptr;
}
