/*
 * Keeps at most one manager object for the process: creating it again succeeds without a second
 * allocation, and stopping or destroying does nothing while none exists. The object remembers its
 * allocator, which is needed again to free it.
 */
#include "app/achievement_manager.h"

#include "app/game_object.h"
#include "game/flow/seam_log.h"

namespace {

struct SAchievementManager {
    zuno::IMemoryAllocator* owner;
};

SAchievementManager* g_manager = nullptr;

}  // namespace

int CreateAchievementManager(zuno::IMemoryAllocator* allocator) {
    RecordSeamCall("CreateAchievementManager");
    if (g_manager != nullptr) return 1;
    g_manager = NewGameObject<SAchievementManager>(allocator);
    if (g_manager == nullptr) return 0;
    g_manager->owner = allocator;
    return 1;
}

void StopAchievementManager() {
    if (g_manager == nullptr) return;
    RecordSeamCall("StopAchievementManager");
}

void DestroyAchievementManager() {
    if (g_manager == nullptr) return;
    RecordSeamCall("DestroyAchievementManager");
    DeleteGameObject(g_manager, g_manager->owner);
    g_manager = nullptr;
}
