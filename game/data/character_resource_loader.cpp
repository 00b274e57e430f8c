/*
 * Keeps the single loader behind create, release and get functions, and answers finisher queries
 * from the loader's own duration field and camera queries with null, recording each query as a
 * seam call.
 */
#include "game/data/character_resource_loader.h"

#include "app/game_singleton.h"
#include "game/seams/seam_log.h"

namespace {
CCharacterResourceLoader* g_loader = nullptr;
}  // namespace

float CCharacterResourceLoader::GetFinisherFadeDuration() const {
    RecordSeamCall("CCharacterResourceLoader::GetFinisherFadeDuration");
    return finisherFadeDuration;
}

float CCharacterResourceLoader::GetFinisherEffectLength(std::int32_t index) const {
    RecordSeamCall("CCharacterResourceLoader::GetFinisherEffectLength");
    // Index 7 gives the fade duration and 8 gives -1.0; the lower bound is needed because index is
    // signed.
    return index >= 0 && index < kFinisherEffects ? finisherFadeDuration : -1.0f;
}

const zuno::CMotionData* CCharacterResourceLoader::GetEventCamera(std::uint32_t /*index*/) const {
    RecordSeamCall("CCharacterResourceLoader::GetEventCamera");
    return nullptr;
}

CCharacterResourceLoader* CreateCharacterResourceLoader(zuno::IMemoryAllocator* allocator) {
    return CreateGameSingleton<CCharacterResourceLoader>(g_loader, allocator);
}

void ReleaseCharacterResourceLoader() {
    ReleaseGameSingleton<CCharacterResourceLoader>(g_loader);
}

CCharacterResourceLoader* GetCharacterResourceLoader() {
    return g_loader;
}
