// The UI allocator: every UI object and buffer lives in pool 13 (pool 3) with the game's tag.
#pragma once

#include <cstdint>

inline constexpr int kUiPool = 13;

// Null when the pool has no room.
void* AllocUiMemory(std::int32_t bytes);
// Nothing for null.
void FreeUiMemory(void* block);
