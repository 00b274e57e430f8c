// Kernel objects, handles and the calling thread's last error.
#pragma once

#include <atomic>

#include "platform/win32/win32_types.h"

namespace win32 {

// Reference counted: the handle holds one reference, and whoever else must keep the object alive
// (a running thread its own object, a wait in progress the objects it waits on) holds another.
// Construction registers the object as a live handle; CloseHandle unregisters it and drops the handle's
// reference.
class CKernelObject {
public:
    CKernelObject();
    CKernelObject(const CKernelObject&) = delete;
    CKernelObject& operator=(const CKernelObject&) = delete;

    void AddRef();
    void Release();
    // Drops one reference unless it is the last, which stays (false) for the caller to Release later: lets
    // a holder let go while it holds a lock under which the object must not be destroyed.
    bool ReleaseUnlessLast();

protected:
    virtual ~CKernelObject();

private:
    std::atomic<int> refs{1};
};

// The value CreateFileA answers on failure; no live object ever has it.
HANDLE InvalidHandleValue();

// Whether a handle names a live kernel object of this process (null and the invalid value do not).
bool IsLiveHandle(HANDLE handle);

// Closes any kernel object; an unknown handle fails with ERROR_INVALID_HANDLE.
BOOL CloseHandle(HANDLE handle);

DWORD GetLastError();
void SetLastError(DWORD error);

}  // namespace win32
