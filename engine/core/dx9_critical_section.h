// An engine lock object: users enter and leave its critical section directly.
#pragma once

#include "engine/core/resource.h"
#include "platform/win32/win32_sync.h"

namespace zuno {

class CDX9CriticalSection : public CSafeResource {
public:
    CDX9CriticalSection();
    void Destroy() override;

    win32::CRITICAL_SECTION* Get() { return &section; }
    void Enter() { win32::EnterCriticalSection(&section); }
    void Leave() { win32::LeaveCriticalSection(&section); }

private:
    ~CDX9CriticalSection() override;

    win32::CRITICAL_SECTION section;
};

// Holds an engine lock object for one scope.
class CDX9CriticalSectionLock : public win32::CCriticalSectionLock {
public:
    explicit CDX9CriticalSectionLock(CDX9CriticalSection* section) : CCriticalSectionLock(section->Get()) {}
};

}  // namespace zuno
