// The registry of installed downloadable-content packages. For now a stand-in that records its calls and
// registers no package.
#pragma once

namespace zuno {
class IMemoryAllocator;
}

// Creates the registry on the allocator once; 1 when it exists.
int CreateDlcRegistry(zuno::IMemoryAllocator* allocator);
// Frees the registry; nothing when there is none.
void ReleaseDlcRegistry();
