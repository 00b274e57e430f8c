// Least form: the display scene keeps only its flag word; its frame only records.
// The model display scene of a session's presentations: created once on the battle pool, shown while bit 0
// of its flag word is set.
#pragma once

#include <cstdint>

namespace zuno {
class IMemoryAllocator;
}

// Creates the model display scene once on the allocator (pool 8); 0 on failure.
int CreateModelDisplayScene(zuno::IMemoryAllocator* allocator);
// Frees it; nothing when there is none.
void FreeModelDisplayScene();
bool HasModelDisplayScene();
// The scene's flag word; 0 when there is none.
std::uint32_t GetModelDisplaySceneFlags();

// The presentation's model display scene is showing (bit 0 of its flag word); its frame with the frame time.
bool IsModelDisplaySceneActive();
void UpdateModelDisplayScene(float seconds);
// Sets the scene's flag word; nothing when there is none.
void SetModelDisplaySceneFlags(std::uint32_t flags);
