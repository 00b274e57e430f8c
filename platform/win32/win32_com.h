// COM initialisation per thread: what decides whether COM objects may be created on a thread.
#pragma once

#include "platform/win32/win32_types.h"

namespace win32 {

inline constexpr DWORD COINIT_MULTITHREADED = 0x0;
inline constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
// The only class context the program asks for: objects created inside the process.
inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;

// S_OK the first time on a thread, S_FALSE on every further call (each must be balanced).
HRESULT CoInitializeEx(void* reserved, DWORD coInit);
HRESULT CoInitialize(void* reserved);
void CoUninitialize();

// The task allocator COM objects use for memory handed across interfaces; free accepts null.
void* CoTaskMemAlloc(SIZE_T size);
void CoTaskMemFree(void* memory);

// Whether the calling thread has initialised COM and not yet uninitialised it.
bool IsComInitializedOnThread();

}  // namespace win32
