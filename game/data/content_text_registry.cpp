#include "game/data/content_text_registry.h"

#include "app/game_object.h"
#include "game/flow/seam_log.h"

namespace {
CContentTextRegistry* g_registry = nullptr;
}

CContentTextRegistry* CreateContentTextRegistry(zuno::IMemoryAllocator* allocator) {
    RecordSeamCall("CreateContentTextRegistry");
    if (g_registry != nullptr) return g_registry;
    g_registry = NewGameObject<CContentTextRegistry>(allocator);
    if (g_registry != nullptr) g_registry->owner = allocator;
    return g_registry;
}

void ReleaseContentTextRegistry() {
    if (g_registry == nullptr) return;
    RecordSeamCall("ReleaseContentTextRegistry");
    DeleteGameObject(g_registry, g_registry->owner);
    g_registry = nullptr;
}
