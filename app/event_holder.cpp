/*
 * Wraps a Win32 event in a cell of the caller's allocator; creation either yields a holder with a
 * live event or gives the cell back.
 */
#include "app/event_holder.h"

#include "app/memory_pools.h"
#include "engine/core/memory_allocator.h"
#include "platform/win32/win32_kernel.h"
#include "platform/win32/win32_sync.h"

CEventHolder* CreateEventHolder(zuno::IMemoryAllocator* allocator, bool autoReset) {
    auto* holder = static_cast<CEventHolder*>(
        allocator->AllocateAligned(sizeof(CEventHolder), 16, &kGameAllocInfo));
    if (holder == nullptr) return nullptr;
    // CreateEventA asks whether the event is reset manually, so autoReset goes in inverted.
    holder->event = win32::CreateEventA(nullptr, autoReset ? win32::FALSE : win32::TRUE, win32::FALSE, nullptr);
    if (holder->event == nullptr) {
        allocator->Free(holder);
        return nullptr;
    }
    return holder;
}

void CEventHolder::Set() const { win32::SetEvent(event); }

void CEventHolder::Reset() const { win32::ResetEvent(event); }

bool CEventHolder::IsSet() const { return win32::WaitForSingleObject(event, 0) == win32::WAIT_OBJECT_0; }

void CEventHolder::Destroy(zuno::IMemoryAllocator* allocator) {
    // Close the handle first: the holder must not be touched once its cell is freed.
    win32::CloseHandle(event);
    event = nullptr;
    allocator->Free(this);
}
