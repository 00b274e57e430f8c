/*
 * Counts COM initialisations on each thread to answer S_OK or S_FALSE, and serves task memory from
 * the C heap.
 */
#include "platform/win32/win32_com.h"

#include <cstdlib>

namespace win32 {

namespace {
thread_local int tlsComInitCount = 0;
}

HRESULT CoInitializeEx(void* /*reserved*/, DWORD /*coInit*/) {
    return tlsComInitCount++ == 0 ? S_OK : S_FALSE;
}

HRESULT CoInitialize(void* reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize() {
    if (tlsComInitCount > 0) --tlsComInitCount;
}

// Zero bytes still gets a block, so null means only failure.
void* CoTaskMemAlloc(SIZE_T size) { return std::malloc(size == 0 ? 1 : size); }

void CoTaskMemFree(void* memory) { std::free(memory); }

bool IsComInitializedOnThread() { return tlsComInitCount > 0; }

}  // namespace win32
