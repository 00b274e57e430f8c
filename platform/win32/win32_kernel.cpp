#include "platform/win32/win32_kernel.h"

#include <cstdint>
#include <mutex>
#include <unordered_set>

namespace win32 {

namespace {

struct SHandleTable {
    std::mutex lock;
    std::unordered_set<const CKernelObject*> live;
};

// Never destroyed: a thread still ending while the process exits may yet release its object.
SHandleTable& Handles() {
    static SHandleTable& table = *new SHandleTable;
    return table;
}

thread_local DWORD tlsLastError = ERROR_SUCCESS;

}  // namespace

CKernelObject::CKernelObject() {
    SHandleTable& table = Handles();
    std::lock_guard<std::mutex> guard(table.lock);
    table.live.insert(this);
}

CKernelObject::~CKernelObject() {
    SHandleTable& table = Handles();
    std::lock_guard<std::mutex> guard(table.lock);
    table.live.erase(this);
}

void CKernelObject::AddRef() { refs.fetch_add(1, std::memory_order_relaxed); }

void CKernelObject::Release() {
    if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

bool CKernelObject::ReleaseUnlessLast() {
    int current = refs.load(std::memory_order_relaxed);
    while (current > 1) {
        if (refs.compare_exchange_weak(current, current - 1, std::memory_order_acq_rel)) return true;
    }
    return false;
}

HANDLE InvalidHandleValue() { return reinterpret_cast<HANDLE>(~std::uintptr_t{0}); }

bool IsLiveHandle(HANDLE handle) {
    if (handle == nullptr || handle == InvalidHandleValue()) return false;
    SHandleTable& table = Handles();
    std::lock_guard<std::mutex> guard(table.lock);
    return table.live.count(handle) != 0;
}

BOOL CloseHandle(HANDLE handle) {
    {
        SHandleTable& table = Handles();
        std::lock_guard<std::mutex> guard(table.lock);
        // A closed handle leaves the table at once, so a second close of it fails even while another
        // reference keeps the object itself alive.
        if (handle == nullptr || table.live.erase(handle) == 0) {
            tlsLastError = ERROR_INVALID_HANDLE;
            return FALSE;
        }
    }
    handle->Release();
    return TRUE;
}

DWORD GetLastError() { return tlsLastError; }

void SetLastError(DWORD error) { tlsLastError = error; }

}  // namespace win32
