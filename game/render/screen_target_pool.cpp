#include "game/render/screen_target_pool.h"

#include "app/game_object.h"

bool CreateTargetPool(zuno::IMemoryAllocator* allocator) {
    if (PlainTargetPool != nullptr) return false;
    PlainTargetPool = NewGameObject<CScreenTargetPool>(allocator, allocator);
    return PlainTargetPool != nullptr;
}
