/*
 * Keeps one table image in memory behind a single global holder. The holder's allocator serves
 * both the image and the holder, so it must outlive them.
 */
#include "game/battle/override_table_holder.h"

#include "app/file_read_manager.h"
#include "app/game_singleton.h"

namespace {
COverrideTableHolder* g_holder = nullptr;
}

int COverrideTableHolder::Load(std::uint32_t fileId) {
    std::uint32_t bytes = 0;
    auto* loadedImage = static_cast<std::uint8_t*>(LoadFileById(fileId, allocator, &bytes));
    if (loadedImage == nullptr) return 0;
    // The old image is freed only once the new one is in, so a failed load keeps it; both briefly
    // occupy memory together.
    if (image != nullptr) allocator->Free(image);
    image = loadedImage;
    size = bytes;
    loaded = 1;
    return 1;
}

COverrideTableHolder* CreateOverrideTableHolder(zuno::IMemoryAllocator* allocator) {
    return CreateGameSingleton<COverrideTableHolder, &COverrideTableHolder::allocator>(g_holder, allocator);
}

void ReleaseOverrideTable() {
    ReleaseGameSingleton<COverrideTableHolder, &COverrideTableHolder::allocator>(
        g_holder, [](COverrideTableHolder* holder) {
            // The image must go first, while the holder still has its pointer and allocator.
            if (holder->image != nullptr) holder->allocator->Free(holder->image);
        });
}

COverrideTableHolder* GetOverrideTableHolder() {
    return g_holder;
}
