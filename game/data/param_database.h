// The read-only parameter database of fixed-size record tables, created at start-up. For now a stand-in
// that records its calls and holds no tables.
#pragma once

namespace zuno {
class IMemoryAllocator;
}

class CParamDatabase {
public:
    zuno::IMemoryAllocator* allocator = nullptr;
};

// Creates the database on the allocator once; 1 when it exists.
int CreateParamDatabase(zuno::IMemoryAllocator* allocator);
// Frees the database through its allocator; nothing when there is none.
void ReleaseParamDatabase();
