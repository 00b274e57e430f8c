#include "app/dlc_registry.h"

#include "app/game_object.h"
#include "game/flow/seam_log.h"

namespace {

struct SDlcRegistry {
    zuno::IMemoryAllocator* owner;
};

SDlcRegistry* g_registry = nullptr;

}  // namespace

int CreateDlcRegistry(zuno::IMemoryAllocator* allocator) {
    RecordSeamCall("CreateDlcRegistry");
    if (g_registry != nullptr) return 1;
    g_registry = NewGameObject<SDlcRegistry>(allocator);
    if (g_registry == nullptr) return 0;
    g_registry->owner = allocator;
    return 1;
}

void ReleaseDlcRegistry() {
    if (g_registry == nullptr) return;
    RecordSeamCall("ReleaseDlcRegistry");
    DeleteGameObject(g_registry, g_registry->owner);
    g_registry = nullptr;
}
