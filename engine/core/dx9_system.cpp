/*
 * Builds one engine system object at the end of a memory arena supplied by the caller and runs a
 * heap in the space before it. A global pointer gives access to that object, and the lock lookups
 * go through it, so it is set before setup begins and cleared before the locks are deleted.
 * Threads, critical sections and the optional file system take their memory from the system's
 * allocator. Reference counts change under the global lock, heap calls run under the allocator
 * lock, and an object's Destroy undoes its setup once its count reaches zero.
 */
#include "engine/core/dx9_system.h"

#include <cstring>
#include <new>

#include "engine/core/dx9_critical_section.h"
#include "engine/core/dx9_simple_thread.h"
#include "engine/core/file_system.h"
#include "platform/win32/win32_file.h"
#include "platform/win32/win32_kernel.h"
#include "platform/win32/win32_thread.h"
#include "platform/win32/win32_time.h"

namespace zuno {

namespace {

CDX9System* g_system = nullptr;

// Indexed by engine level, 0 for idle up to 6 for time critical, with 3 as normal. The range check
// in PriorityOfLevel must change along with the size.
constexpr std::int32_t kPriorityOfLevel[7] = {
    win32::THREAD_PRIORITY_IDLE,   win32::THREAD_PRIORITY_LOWEST,       win32::THREAD_PRIORITY_BELOW_NORMAL,
    win32::THREAD_PRIORITY_NORMAL, win32::THREAD_PRIORITY_ABOVE_NORMAL, win32::THREAD_PRIORITY_HIGHEST,
    win32::THREAD_PRIORITY_TIME_CRITICAL,
};

}  // namespace

// ---- resources -------------------------------------------------------------------------------------------

std::int32_t IncrementUnderGlobalLock(std::int32_t* count) {
    CGlobalLock lock;
    return ++*count;
}

std::int32_t DecrementUnderGlobalLock(std::int32_t* count) {
    // The new value is read while the lock is still held. If two threads release a count of 2, one
    // gets 1 and the other 0, so a single caller sees the zero.
    CGlobalLock lock;
    return --*count;
}

std::int32_t CSafeResource::AddRef() {
    return IncrementUnderGlobalLock(&refCount);
}

std::int32_t CSafeResource::Release() {
    const std::int32_t count = DecrementUnderGlobalLock(&refCount);
    // The global lock has already been let go here, so Destroy may take other locks. The local
    // count is returned because the object may no longer exist afterwards.
    if (count == 0) Destroy();
    return count;
}

// ---- the system object -----------------------------------------------------------------------------------

CDX9System* CDX9System::GetSystem() { return g_system; }

// Null before Create and after Destroy, so a caller has to cope with having no lock.
win32::CRITICAL_SECTION* CDX9System::CurrentGlobalLock() {
    return g_system != nullptr ? &g_system->globalLock : nullptr;
}

win32::CRITICAL_SECTION* CDX9System::CurrentAllocatorLock() {
    return g_system != nullptr ? &g_system->allocatorLock : nullptr;
}

std::int32_t CDX9System::PriorityOfLevel(std::int32_t level) {
    // A level outside the table, such as -1 or 7, gives normal priority instead of reading past
    // the array.
    return (level >= 0 && level < 7) ? kPriorityOfLevel[level] : win32::THREAD_PRIORITY_NORMAL;
}

// Hands back the system with one reference added for the caller, whichever way it was found. A
// system named in the description wins over the current one, and in both of those cases the arena
// is not touched.
CDX9System* CDX9System::Create(void* arena, const S_SYSTEM_DESC* description, std::int64_t arenaSize) {
    if (description != nullptr && description->existingSystem != nullptr) {
        g_system = description->existingSystem;
        g_system->AddRef();
        return g_system;
    }
    if (g_system != nullptr) {
        g_system->AddRef();
        return g_system;
    }
    if (arena == nullptr || arenaSize < static_cast<std::int64_t>(sizeof(CDX9System)) + 64) return nullptr;

    // The object takes the arena's last bytes; the default heap ends where it begins.
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(arena) + static_cast<std::uintptr_t>(arenaSize);
    // Rounding down keeps the object inside the arena: with an alignment of 8, an address ending
    // in 0x1D04 becomes 0x1D00. Rounding up could push its end past the arena.
    void* place = reinterpret_cast<void*>((end - sizeof(CDX9System)) & ~(alignof(CDX9System) - 1));
    CDX9System* system = new (place) CDX9System();
    system->allocator = &system->defaultHeap;
    // Must come before Initialize, because the lock lookups return null until this pointer is set.
    g_system = system;
    if (!system->Initialize(arena, description != nullptr ? *description : kDefaultSystemDesc)) {
        // Initialize has already dropped its reference on failure, so the object must not be used
        // here any more.
        g_system = nullptr;
        return nullptr;
    }
    return system;
}

bool CDX9System::Initialize(void* arena, const S_SYSTEM_DESC& description) {
    // Both locks have to exist before the heap is set up and the first reference is taken.
    win32::InitializeCriticalSection(&globalLock);
    win32::InitializeCriticalSection(&allocatorLock);

    // The time-stamp counter is asked first, as the original did; only with it is the performance
    // counter used, otherwise timing falls back to the process clock at 1000 ticks a second.
    cpuidAvailable = true;
    timeStampCounterAvailable = win32::IsProcessorFeaturePresent(win32::PF_RDTSC_INSTRUCTION_AVAILABLE) != 0;
    timerFrequency = 1000;
    performanceCounterAvailable = false;
    if (timeStampCounterAvailable) {
        win32::LARGE_INTEGER frequency{};
        if (win32::QueryPerformanceFrequency(&frequency) && frequency.QuadPart > 0) {
            performanceCounterAvailable = true;
            timerFrequency = static_cast<std::uint64_t>(frequency.QuadPart);
        }
    }

    win32::EnterCriticalSection(&allocatorLock);
    // The heap's size is the distance from the arena's start to this object, so heap blocks cannot
    // overwrite the system itself.
    defaultHeap.Inner().Setup(arena, reinterpret_cast<std::uint8_t*>(this) - static_cast<std::uint8_t*>(arena), 16);
    win32::LeaveCriticalSection(&allocatorLock);
    // This is the reference that the caller of Create receives. The failure paths below give it
    // back through Release.
    AddRef();

    // With no flags set, no file system is created and fileSystem is left as it was.
    if (description.flags != 0) {
        const std::int32_t size = CFileSystem::GetMemorySize(&description) + 192;
        void* memory = allocator->Allocate(size, &kSystemAllocInfo);
        if (memory == nullptr) {
            Release();
            return false;
        }
        if (CFileSystem::Create(&fileSystem, &description, memory, size) != 0) {
            fileSystem = nullptr;
            // The block goes back before Release, which can tear down the heap it came from.
            // Clearing fileSystem first keeps Destroy from shutting down something that was never
            // created.
            allocator->Free(memory);
            Release();
            return false;
        }
    }

    if ((description.flags & kSystemFlagMountCurrentDrive) != 0 && fileSystem != nullptr) {
        char directory[win32::MAX_PATH + 1] = {};
        const win32::DWORD length = win32::GetCurrentDirectoryA(win32::MAX_PATH, directory);
        // Zero means the call failed, and a length beyond the buffer means the path did not fit.
        // Either way the directory is left unset and initialization still succeeds.
        if (length > 0 && length < win32::MAX_PATH) {
            if ((description.flags & kSystemFlagSlashNames) != 0) {
                // C:\work\game becomes /C\work\game: the drive letters move right over the colon.
                if (char* colon = std::strchr(directory, ':')) {
                    // Source and target overlap, hence memmove. The colon's place is reused, so
                    // the length and the terminator stay as they are; a path without a colon is
                    // passed on unchanged.
                    std::memmove(directory + 1, directory, static_cast<std::size_t>(colon - directory));
                    directory[0] = '/';
                }
            }
            fileSystem->SetCurrentDirectory(directory);
        }
    }
    return true;
}

void CDX9System::Destroy() {
    if (fileSystem != nullptr) {
        // The block's address is fetched while the file system is still up, since it is needed for
        // the Free after Shutdown. All this precedes the heap's Unset.
        void* memory = fileSystem->GetMemoryBlock();
        fileSystem->Shutdown();
        allocator->Free(memory);
        fileSystem = nullptr;
    }
    win32::EnterCriticalSection(&allocatorLock);
    defaultHeap.Inner().Unset();
    win32::LeaveCriticalSection(&allocatorLock);
    // The system pointer goes first: the locks are gone from here on.
    g_system = nullptr;
    win32::DeleteCriticalSection(&globalLock);
    win32::DeleteCriticalSection(&allocatorLock);
    // Only the destructor is run, with no free, because the object lies in the caller's arena.
    this->~CDX9System();
}

// Ticks count at timerFrequency per second: at 10,000,000, a difference of 5,000,000 is half a
// second.
std::uint64_t CDX9System::ReadTimer() const {
    if (performanceCounterAvailable) {
        win32::LARGE_INTEGER count{};
        if (win32::QueryPerformanceCounter(&count)) return static_cast<std::uint64_t>(count.QuadPart);
    }
    return static_cast<std::uint64_t>(win32::clock());
}

// ---- threads ---------------------------------------------------------------------------------------------

CDX9SimpleThread* CDX9System::CreateThread(ThreadRoutine routine, void* userData, std::uint32_t stackSize,
                                           std::int32_t level, const char* name) {
    // Object and name share one block. The name "audio" adds 6 bytes behind the object, terminator
    // included.
    const std::size_t nameBytes = name != nullptr ? std::strlen(name) + 1 : 0;
    void* memory = allocator->AllocateZeroed(static_cast<std::int32_t>(sizeof(CDX9SimpleThread) + nameBytes),
                                             &kSystemAllocInfo);
    if (memory == nullptr) return nullptr;

    // Auto-reset and initially unsignalled: the routine waits until someone sets the event. A
    // signal that comes before the thread waits is kept, not lost.
    win32::HANDLE startEvent = win32::CreateEventA(nullptr, win32::FALSE, win32::FALSE, nullptr);
    if (startEvent == nullptr) {
        allocator->Free(memory);
        return nullptr;
    }
    CDX9SimpleThread* thread = new (memory) CDX9SimpleThread();
    thread->userData = userData;
    thread->routine = routine;
    thread->startEvent = startEvent;
    win32::DWORD threadId = 0;
    // Created suspended so that the name, handle, id and priority are in place before EntryPoint
    // reads the object.
    win32::HANDLE handle = win32::CreateThread(nullptr, stackSize, &CDX9SimpleThread::EntryPoint, thread,
                                               win32::CREATE_SUSPENDED, &threadId);
    if (handle == nullptr) {
        win32::CloseHandle(startEvent);
        thread->~CDX9SimpleThread();
        allocator->Free(memory);
        return nullptr;
    }
    win32::SetThreadPriority(handle, PriorityOfLevel(level));
    if (name != nullptr) std::memcpy(reinterpret_cast<char*>(thread + 1), name, nameBytes);
    thread->threadId = threadId;
    thread->threadHandle = handle;
    thread->hasName = name != nullptr ? 1 : 0;
    // The creator's reference; the running thread takes another of its own in EntryPoint.
    thread->AddRef();
    win32::ResumeThread(handle);
    return thread;
}

const char* CDX9SimpleThread::GetName() const {
    return hasName != 0 ? reinterpret_cast<const char*>(this + 1) : "";
}

win32::DWORD CDX9SimpleThread::EntryPoint(void* parameter) {
    auto* thread = static_cast<CDX9SimpleThread*>(parameter);
    thread->AddRef();
    if (thread->hasName != 0) win32::SetCurrentThreadName(thread->GetName());
    win32::WaitForSingleObject(thread->startEvent, win32::INFINITE);
    // The result is kept in a local because the Release that follows may destroy the thread
    // object.
    const std::uint32_t result = thread->routine(thread, thread->userData);
    thread->Release();
    return result;
}

void CDX9SimpleThread::Destroy() {
    win32::CloseHandle(startEvent);
    // Closing the handle does not stop the thread, which may itself be running this code after
    // dropping the last reference.
    win32::CloseHandle(threadHandle);
    this->~CDX9SimpleThread();
    // The allocator is reached through the global pointer. Once the system is gone its heap is
    // gone too, and the block is not handed back.
    if (CDX9System* system = CDX9System::GetSystem()) system->GetAllocator()->Free(this);
}

// ---- locks -----------------------------------------------------------------------------------------------

CDX9CriticalSection* CDX9System::CreateCriticalSection() {
    void* memory = allocator->AllocateZeroed(sizeof(CDX9CriticalSection), &kSystemAllocInfo);
    if (memory == nullptr) return nullptr;
    CDX9CriticalSection* lock = new (memory) CDX9CriticalSection();
    lock->AddRef();
    return lock;
}

CDX9CriticalSection::CDX9CriticalSection() { win32::InitializeCriticalSection(&section); }

// The section is deleted in Destroy, not here, so running the destructor alone would leave it
// initialized.
CDX9CriticalSection::~CDX9CriticalSection() = default;

void CDX9CriticalSection::Destroy() {
    win32::DeleteCriticalSection(&section);
    this->~CDX9CriticalSection();
    if (CDX9System* system = CDX9System::GetSystem()) system->GetAllocator()->Free(this);
}

// ---- the safe heap ---------------------------------------------------------------------------------------

// Every call holds the system's one allocator lock.

std::int32_t CSafeMemoryAllocator::LargestFreeBlock() {
    // The answer is a snapshot: another thread may allocate as soon as the lock is released, so
    // the size reported is not reserved for the caller.
    CAllocatorLock lock;
    return inner.LargestFreeBlock();
}
std::int32_t CSafeMemoryAllocator::BytesInUseByTag(std::uint32_t tag) {
    CAllocatorLock lock;
    return inner.BytesInUseByTag(tag);
}
std::int32_t CSafeMemoryAllocator::BytesInUse() {
    CAllocatorLock lock;
    return inner.BytesInUse();
}
std::int32_t CSafeMemoryAllocator::TotalSize() {
    CAllocatorLock lock;
    return inner.TotalSize();
}
void* CSafeMemoryAllocator::Allocate(std::int32_t size, const S_ALLOCATION_INFO* info) {
    CAllocatorLock lock;
    return inner.Allocate(size, info);
}
void* CSafeMemoryAllocator::AllocateZeroed(std::int32_t size, const S_ALLOCATION_INFO* info) {
    CAllocatorLock lock;
    return inner.AllocateZeroed(size, info);
}
void* CSafeMemoryAllocator::AllocateAligned(std::int32_t size, std::int32_t alignment, const S_ALLOCATION_INFO* info) {
    CAllocatorLock lock;
    return inner.AllocateAligned(size, alignment, info);
}
void* CSafeMemoryAllocator::AllocateAlignedZeroed(std::int32_t size, std::int32_t alignment,
                                                  const S_ALLOCATION_INFO* info) {
    CAllocatorLock lock;
    return inner.AllocateAlignedZeroed(size, alignment, info);
}
void* CSafeMemoryAllocator::Reallocate(void* pointer, std::int32_t size, const S_ALLOCATION_INFO* info) {
    // One lock covers the whole call, so no other thread can use the heap while a block is being
    // resized or moved.
    CAllocatorLock lock;
    return inner.Reallocate(pointer, size, info);
}
void* CSafeMemoryAllocator::ReallocateAligned(void* pointer, std::int32_t size, std::int32_t alignment,
                                              const S_ALLOCATION_INFO* info) {
    CAllocatorLock lock;
    return inner.ReallocateAligned(pointer, size, alignment, info);
}
void CSafeMemoryAllocator::Free(void* pointer) {
    CAllocatorLock lock;
    inner.Free(pointer);
}
std::int32_t CSafeMemoryAllocator::CountUsedBlocks() {
    CAllocatorLock lock;
    return inner.CountUsedBlocks();
}
std::int32_t CSafeMemoryAllocator::PeakBytesInUse() {
    CAllocatorLock lock;
    return inner.PeakBytesInUse();
}
void CSafeMemoryAllocator::ResetPeak() {
    CAllocatorLock lock;
    inner.ResetPeak();
}
std::int32_t CSafeMemoryAllocator::BlockSize(const void* pointer) {
    CAllocatorLock lock;
    return inner.BlockSize(pointer);
}
S_ALLOCATION_INFO* CSafeMemoryAllocator::GetAllocationInfo(void* pointer) {
    // The lock covers the lookup alone. The caller uses the returned record without it and must
    // keep the block from being freed meanwhile.
    CAllocatorLock lock;
    return inner.GetAllocationInfo(pointer);
}

}  // namespace zuno
