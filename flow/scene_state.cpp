/*
 * Serves scene state memory from game pool 15 and reduces the entry points with arguments to Start
 * and OnResume, so a state that ignores the arguments overrides only those.
 */
#include "flow/scene_state.h"

#include "app/memory_pools.h"
#include "engine/core/memory_allocator.h"

void* AllocSceneState(std::int32_t size) {
    return GetPool(15)->Allocate(size, &kGameAllocInfo);
}

void FreeSceneState(void* memory) {
    GetPool(15)->Free(memory);
}

void CSceneState::Enter(std::int32_t /*a*/, std::int32_t /*b*/, std::int32_t /*c*/, std::int32_t /*d*/) {
    Start();
}

std::int32_t CSceneState::Update(float /*step*/) {
    return 0;
}

void CSceneState::Resume(std::int32_t /*a*/, std::int32_t /*b*/, std::int32_t /*c*/, std::int32_t /*d*/) {
    OnResume();
}
