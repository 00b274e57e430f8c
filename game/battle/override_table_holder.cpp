#include "game/battle/override_table_holder.h"

#include "app/file_read_manager.h"
#include "app/game_object.h"

namespace {
COverrideTableHolder* g_holder = nullptr;
}

int COverrideTableHolder::Load(std::uint32_t fileId) {
    std::uint32_t bytes = 0;
    auto* loadedImage = static_cast<std::uint8_t*>(LoadFileById(fileId, allocator, &bytes));
    if (loadedImage == nullptr) return 0;
    if (image != nullptr) allocator->Free(image);
    image = loadedImage;
    size = bytes;
    loaded = 1;
    return 1;
}

COverrideTableHolder* CreateOverrideTableHolder(zuno::IMemoryAllocator* allocator) {
    if (g_holder != nullptr) return g_holder;
    g_holder = NewGameObjectOfSize<COverrideTableHolder>(allocator, COverrideTableHolder::kBytes);
    if (g_holder != nullptr) g_holder->allocator = allocator;
    return g_holder;
}

void ReleaseOverrideTable() {
    if (g_holder == nullptr) return;
    if (g_holder->image != nullptr) g_holder->allocator->Free(g_holder->image);
    DeleteGameObject(g_holder, g_holder->allocator);
    g_holder = nullptr;
}

COverrideTableHolder* GetOverrideTableHolder() {
    return g_holder;
}
