// The one engine system object: the process-wide locks, the timer frequency, the default allocator and
// the file system. It lives in the last bytes of the first memory arena and is released last.
#pragma once

#include <cstdint>

#include "engine/core/memory_allocator.h"
#include "engine/core/resource.h"
#include "platform/win32/win32_sync.h"

namespace zuno {

class CDX9CriticalSection;
class CDX9SimpleThread;
class CDX9System;
class CFileSystem;
using ThreadRoutine = std::uint32_t (*)(CDX9SimpleThread* thread, void* userData);

// Flag bits of the creation description; their meaning belongs to the file system.
inline constexpr std::uint32_t kSystemFlagDisc = 0x1;
inline constexpr std::uint32_t kSystemFlagHdd = 0x2;
inline constexpr std::uint32_t kSystemFlagNetwork = 0x4;
inline constexpr std::uint32_t kSystemFlagSlashNames = 0x10000;
inline constexpr std::uint32_t kSystemFlagMountCurrentDrive = 0x20000;
inline constexpr std::uint32_t kSystemFlagNativePaths = 0x40000;

struct S_SYSTEM_DESC {
    std::uint32_t flags;         // 0 creates no file system
    std::int32_t openFiles;      // simultaneously open files, > 0
    std::int32_t mountEntries;   // one more is added by the current-drive flag
    std::int32_t ioPriority;     // Win32 priority of the device workers, -2 to 2
    std::int32_t reserved0;
    std::int32_t reserved1;
    CDX9System* existingSystem;  // adopted instead of creating a system
};

// The description used when Create is given none.
inline constexpr S_SYSTEM_DESC kDefaultSystemDesc = {0x20007, 5, 0, 1, 0, 0, nullptr};

class CDX9System : public CSafeResource {
public:
    static constexpr std::int64_t kArenaSize = 31457280;
    static constexpr S_ALLOCATION_INFO kSystemAllocInfo = {2, 0};

    // Creates the system at the end of the arena (or adds a reference to the existing or adopted one);
    // null when the arena is missing or initialisation fails.
    static CDX9System* Create(void* arena, const S_SYSTEM_DESC* description, std::int64_t arenaSize = kArenaSize);
    // The process's system, null before creation and after destruction.
    static CDX9System* GetSystem();

    void Destroy() override;

    // A thread at priority level 0-6 (idle .. time critical); the routine runs once the start event is set.
    CDX9SimpleThread* CreateThread(ThreadRoutine routine, void* userData, std::uint32_t stackSize,
                                   std::int32_t level, const char* name);
    CDX9CriticalSection* CreateCriticalSection();

    win32::CRITICAL_SECTION* GetGlobalLock() { return &globalLock; }
    win32::CRITICAL_SECTION* GetAllocatorLock() { return &allocatorLock; }
    // The process system's locks, or null without a system (before creation, after the end, when only
    // the main thread is left).
    static win32::CRITICAL_SECTION* CurrentGlobalLock();
    static win32::CRITICAL_SECTION* CurrentAllocatorLock();
    IMemoryAllocator* GetAllocator() const { return allocator; }
    CFileSystem* GetFileSystem() const { return fileSystem; }
    std::uint64_t GetTimerFrequency() const { return timerFrequency; }
    bool HasPerformanceCounter() const { return performanceCounterAvailable; }
    bool HasTimeStampCounter() const { return timeStampCounterAvailable; }
    // Ticks at the timer frequency: the performance counter, or the process clock in milliseconds.
    std::uint64_t ReadTimer() const;

    // The Win32 priority of a level of the thread table.
    static std::int32_t PriorityOfLevel(std::int32_t level);

private:
    CDX9System() = default;
    ~CDX9System() override = default;
    bool Initialize(void* arena, const S_SYSTEM_DESC& description);

    bool cpuidAvailable = false;
    bool timeStampCounterAvailable = false;
    bool performanceCounterAvailable = false;
    std::uint64_t timerFrequency = 0;
    IMemoryAllocator* allocator = nullptr;
    CSafeMemoryAllocator defaultHeap;
    // Neither lock is ever taken while the other is held.
    win32::CRITICAL_SECTION globalLock{};     // guards every CSafeResource count of the process
    win32::CRITICAL_SECTION allocatorLock{};  // guards every CSafeMemoryAllocator of the process
    CFileSystem* fileSystem = nullptr;
};

// Holds the process system's global lock for one scope; without a system it holds nothing.
class CGlobalLock : public win32::CCriticalSectionLock {
public:
    CGlobalLock() : CCriticalSectionLock(CDX9System::CurrentGlobalLock()) {}
};

// Holds the process system's allocator lock for one scope; without a system it holds nothing.
class CAllocatorLock : public win32::CCriticalSectionLock {
public:
    CAllocatorLock() : CCriticalSectionLock(CDX9System::CurrentAllocatorLock()) {}
};

// A reference count stepped under the global lock; the new count.
std::int32_t IncrementUnderGlobalLock(std::int32_t* count);
std::int32_t DecrementUnderGlobalLock(std::int32_t* count);

}  // namespace zuno
