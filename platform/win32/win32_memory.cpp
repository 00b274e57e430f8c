#include "platform/win32/win32_memory.h"

#include <atomic>
#include <cstdlib>

#include "platform/win32/win32_kernel.h"

namespace win32 {

namespace {

// The one heap has no kernel object of its own; its handle is a token that is never followed.
int processHeap;
std::atomic<std::size_t> heapLimit{0};

}  // namespace

HANDLE GetProcessHeap() {
    return reinterpret_cast<HANDLE>(&processHeap);
}

void* HeapAlloc(HANDLE heap, DWORD /*flags*/, std::size_t bytes) {
    if (heap != GetProcessHeap()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const std::size_t limit = heapLimit.load(std::memory_order_relaxed);
    void* block = limit != 0 && bytes > limit ? nullptr : std::malloc(bytes);
    if (block == nullptr) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return block;
}

BOOL HeapFree(HANDLE heap, DWORD /*flags*/, void* block) {
    if (heap != GetProcessHeap()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::free(block);
    return TRUE;
}

void SetHeapLimitForTest(std::size_t bytes) {
    heapLimit.store(bytes, std::memory_order_relaxed);
}

}  // namespace win32
