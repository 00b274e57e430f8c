#include "game/camera/effect_instance_pool.h"

#include <algorithm>
#include <iterator>

#include "app/game_object.h"

namespace {
CEffectInstancePool* g_pool = nullptr;
}

void CEffectInstance::ApplyTableParams(std::uint32_t tableEntry) {
    entry = tableEntry;
}

void CEffectInstance::AttachToBone(const CUnit* target, std::uint32_t targetBone) {
    unit = target;
    bone = targetBone;
}

CEffectInstance* CEffectInstancePool::Spawn() {
    const auto free = std::find_if(std::begin(instances), std::end(instances),
                                   [](const CEffectInstance& instance) { return !instance.active; });
    if (free == std::end(instances)) return nullptr;
    *free = CEffectInstance{};
    free->active = true;
    return free;
}

CEffectInstancePool* CreateEffectInstancePool(zuno::IMemoryAllocator* allocator) {
    if (g_pool != nullptr) return g_pool;
    g_pool = NewGameObject<CEffectInstancePool>(allocator);
    if (g_pool != nullptr) g_pool->owner = allocator;
    return g_pool;
}

void ReleaseEffectInstancePool() {
    if (g_pool == nullptr) return;
    DeleteGameObject(g_pool, g_pool->owner);
    g_pool = nullptr;
}

CEffectInstancePool* GetEffectInstancePool() {
    return g_pool;
}
