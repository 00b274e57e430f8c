#include "game/camera/effect_instance_pool.h"

#include <algorithm>
#include <iterator>

#include "app/game_singleton.h"
#include "game/seams/seam_log.h"

namespace {
CEffectInstancePool* g_pool = nullptr;
}

void CEffectInstance::ApplyTableParams(std::uint32_t tableEntry) {
    RecordSeamCall("CEffectInstance::ApplyTableParams");
    entry = tableEntry;
}

void CEffectInstance::AttachToBone(const CUnit* target, std::uint32_t targetBone) {
    RecordSeamCall("CEffectInstance::AttachToBone");
    unit = target;
    bone = targetBone;
}

int CEffectInstance::Poll() {
    // Without a bound object there is nothing to ask.
    if ((flags & kFlagFollowsBone) != 0 && (flags & kFlagsStopping) == 0 && effect != nullptr)
        RecordSeamCall("CEffectInstance::Poll");
    return 1;
}

void CEffectInstance::SetWorldMatrix(const zuno::S_MATRIX44& matrix) {
    RecordSeamCall("CEffectInstance::SetWorldMatrix");
    world = matrix;
}

void CEffectInstance::RequestStop() {
    RecordSeamCall("CEffectInstance::RequestStop");
    if ((flags & kFlagKeep) == 0) active = false;
}

CEffectInstance* CEffectInstancePool::Spawn() {
    RecordSeamCall("CEffectInstancePool::Spawn");
    const auto free = std::find_if(std::begin(instances), std::end(instances),
                                   [](const CEffectInstance& instance) { return !instance.active; });
    if (free == std::end(instances)) return nullptr;
    *free = CEffectInstance{};
    free->active = true;
    return free;
}

CEffectInstancePool* CreateEffectInstancePool(zuno::IMemoryAllocator* allocator) {
    RecordSeamCall("CreateEffectInstancePool");
    return CreateGameSingleton<CEffectInstancePool>(g_pool, allocator);
}

void ReleaseEffectInstancePool() {
    if (g_pool == nullptr) return;
    RecordSeamCall("ReleaseEffectInstancePool");
    ReleaseGameSingleton<CEffectInstancePool>(g_pool);
}

CEffectInstancePool* GetEffectInstancePool() {
    return g_pool;
}
