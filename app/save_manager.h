// The save manager with its save image buffer. For now a stand-in that records its calls.
#pragma once

namespace zuno {
class IMemoryAllocator;
}

// Creates the manager on the allocator once; 1 when it exists.
int CreateSaveManager(zuno::IMemoryAllocator* allocator);
// Frees the manager; nothing when there is none.
void DestroySaveManager();
