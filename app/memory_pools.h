// The master heap over the second arena, the eight fixed game pools carved from it, and the allocation
// behind the program-wide new and delete.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/memory_allocator.h"

namespace zuno {
class CSafeMemoryAllocator;
}

inline constexpr std::int64_t kMasterArenaSize = 629145600;
inline constexpr int kPoolCount = 8;
inline constexpr zuno::S_ALLOCATION_INFO kGameAllocInfo = {43, 0};

// Sizes of pools 1 to 7; pool 8 takes what the master heap has left, less 1 MiB.
inline constexpr std::int32_t kPoolSizes[7] = {11571200, 37748736, 1740800, 193986560, 20480000, 138412032, 31457280};
inline constexpr std::int32_t kPool8Reserve = 1048576;

// Turns the arena into the master heap (one bin); answers 1.
int InitMasterHeap(void* arena, std::int64_t arenaSize = kMasterArenaSize);
// Makes the master heap unset again (the arena is about to be freed).
void ReleaseMasterHeap();
zuno::CSafeMemoryAllocator* GetMasterHeap();

// Carves pools 1 to 8 from the master heap and points the default game allocator at pool 1; answers 1.
// A pool whose buffer could not be had stays unset.
int CarveMemoryPools();
// Releases the pools in the order 7, 6, 8, 5, 4, 3, 2, 1; every pool is unset afterwards.
void FreeMemoryPools();

// Pool by the number the game's code uses: 1-8 are the pools themselves; 11 (loaded content) is pool 6,
// 13 (menus, screens, HUD) pool 3, 15 (scene states, their threads, request queues) and 18 (process-wide
// objects) pool 1. Any other number answers null.
zuno::IMemoryAllocator* GetPool(int number);
// Pool 1 once the pools are carved, else null.
zuno::IMemoryAllocator* GetDefaultGameAllocator();

// Program-wide new and delete: the master heap with tag 43 once it is set up. Memory asked for before
// that, or that the master heap cannot give, comes from the C run time, and delete sends every pointer
// back where it came from.
void* GameOperatorNew(std::size_t size);
void GameOperatorDelete(void* pointer);
