// One Win32 event in a cell of its owner's allocator.
#pragma once

#include "platform/win32/win32_types.h"

namespace zuno {
class IMemoryAllocator;
}

class CEventHolder {
public:
    win32::HANDLE Get() const { return event; }
    void Set() const;
    void Reset() const;
    // True when the event is signalled (an automatic-reset event is consumed by the test).
    bool IsSet() const;
    // Closes the event and frees the cell to the allocator it came from.
    void Destroy(zuno::IMemoryAllocator* allocator);

private:
    friend CEventHolder* CreateEventHolder(zuno::IMemoryAllocator* allocator, bool autoReset);
    win32::HANDLE event;
};

// An unnamed event, initially clear; null when memory or the event cannot be had.
CEventHolder* CreateEventHolder(zuno::IMemoryAllocator* allocator, bool autoReset);
