// The achievement manager and its worker. For now a stand-in that records its calls and starts no thread.
#pragma once

namespace zuno {
class IMemoryAllocator;
}

// Creates the manager on the allocator once; 1 when it exists.
int CreateAchievementManager(zuno::IMemoryAllocator* allocator);
// Stops the worker; nothing when there is no manager.
void StopAchievementManager();
// Frees the manager; nothing when there is none.
void DestroyAchievementManager();
