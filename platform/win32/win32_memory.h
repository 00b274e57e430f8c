// The process heap, where the game reserves its two large arenas. Tests can make large reservations
// fail, as a machine short of memory would.
#pragma once

#include <cstddef>

#include "platform/win32/win32_types.h"

namespace win32 {

// The process's heap; never null.
HANDLE GetProcessHeap();
// Bytes from the heap (not zeroed), or null with ERROR_NOT_ENOUGH_MEMORY. Only the process heap is known.
void* HeapAlloc(HANDLE heap, DWORD flags, std::size_t bytes);
// Gives a block of HeapAlloc back; a null block is accepted.
BOOL HeapFree(HANDLE heap, DWORD flags, void* block);

// From now on a single request above this many bytes fails; 0 removes the limit.
void SetHeapLimitForTest(std::size_t bytes);

}  // namespace win32
