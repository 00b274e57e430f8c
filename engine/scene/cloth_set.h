// Least form: no cloth objects, work arena or simulation; a set is only its allocation.
// The cloth set of a model instance: every simulated part of the model in one allocation, driven and
// released through this one handle.
#pragma once

namespace zuno {

class IMemoryAllocator;

struct S_CLOTH_SET {
    // Frees the set through its allocator.
    void Release();

    IMemoryAllocator* allocator;
};

}  // namespace zuno
