#include "platform/win32/win32_thread.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include "platform/win32/win32_sync_local.h"

namespace win32 {

namespace {

constexpr SIZE_T kDefaultStackReserve = SIZE_T{1} << 20;
// The system keeps 15 characters of a thread name (16 bytes with the terminator).
constexpr std::size_t kSystemNameLength = 15;

std::atomic<std::size_t> liveThreadObjects{0};
std::atomic<void (*)()> threadEndHook{nullptr};

class CThreadObject final : public CWaitable {
public:
    CThreadObject(LPTHREAD_START_ROUTINE routine, void* parameter, DWORD suspendCount)
        : CWaitable(nullptr), routine(routine), parameter(parameter), suspendCount(suspendCount) {
        liveThreadObjects.fetch_add(1, std::memory_order_relaxed);
    }
    ~CThreadObject() override { liveThreadObjects.fetch_sub(1, std::memory_order_relaxed); }

    bool IsSignalled() const override { return finished; }
    void Consume() override {}

    const LPTHREAD_START_ROUTINE routine;
    void* const parameter;
    // Under the dispatch lock.
    DWORD id = 0;
    bool started = false;  // the id is known
    DWORD suspendCount;
    bool finished = false;
    DWORD exitCode = STILL_ACTIVE;
    std::string threadName;
    // Wakes the creator once the thread has started and the thread once it is resumed.
    std::condition_variable gate;
};

thread_local DWORD tlsThreadId = 0;
thread_local CThreadObject* tlsCurrentThread = nullptr;

// Each Win32 level and the nice value it runs at (lower runs first). Idle stays in the normal scheduling
// class: the system's idle class would starve a worker such as the file reader whenever the other cores
// are busy, where Windows still boosts a starving idle thread.
struct SPriorityLevel {
    INT priority;
    int nice;
};
constexpr SPriorityLevel kPriorityLevels[] = {
    {THREAD_PRIORITY_IDLE, 19},           {THREAD_PRIORITY_LOWEST, 10},
    {THREAD_PRIORITY_BELOW_NORMAL, 5},    {THREAD_PRIORITY_NORMAL, 0},
    {THREAD_PRIORITY_ABOVE_NORMAL, -5},   {THREAD_PRIORITY_HIGHEST, -10},
    {THREAD_PRIORITY_TIME_CRITICAL, -20},
};

const SPriorityLevel* FindPriorityLevel(INT priority) {
    for (const SPriorityLevel& level : kPriorityLevels) {
        if (level.priority == priority) return &level;
    }
    return nullptr;
}

// Refusals (raising a priority without the privilege) are ignored: the level is a wish.
void ApplyPriority(DWORD tid, const SPriorityLevel& level) {
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), level.nice);
}

void* ThreadEntry(void* argument) {
    CThreadObject* thread = static_cast<CThreadObject*>(argument);
    tlsCurrentThread = thread;
    std::unique_lock<std::mutex> lock(DispatchLock());
    thread->id = CurrentThreadId();
    thread->started = true;
    thread->gate.notify_all();
    thread->gate.wait(lock, [thread] { return thread->suspendCount == 0; });
    lock.unlock();

    const DWORD result = thread->routine(thread->parameter);

    lock.lock();
    thread->exitCode = result;
    thread->finished = true;
    Dispatch(*thread);
    // The running thread's reference goes in the same step as the signal: a waiter may free whatever the
    // object lives in (the program's arenas at shutdown) once its wait ends and it closes the handle, so
    // the thread must never touch the object after that. Only when nothing else holds it (the handle is
    // closed and nobody waits) is it still ours, to destroy outside the lock.
    const bool stillHeld = !thread->ReleaseUnlessLast();
    lock.unlock();
    tlsCurrentThread = nullptr;
    if (void (*hook)() = threadEndHook.load()) hook();
    if (stillHeld) thread->Release();
    return nullptr;
}

}  // namespace

DWORD CurrentThreadId() {
    if (tlsThreadId == 0) tlsThreadId = static_cast<DWORD>(::gettid());
    return tlsThreadId;
}

HANDLE CreateThread(SECURITY_ATTRIBUTES* /*attributes*/, SIZE_T stackSize, LPTHREAD_START_ROUTINE routine,
                    void* parameter, DWORD creationFlags, DWORD* threadId) {
    const SIZE_T page = static_cast<SIZE_T>(::sysconf(_SC_PAGESIZE));
    SIZE_T size = std::max({stackSize, kDefaultStackReserve, static_cast<SIZE_T>(PTHREAD_STACK_MIN)});
    if (routine == nullptr || (creationFlags & ~CREATE_SUSPENDED) != 0 || size > SIZE_MAX - page) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    size = (size + page - 1) / page * page;

    pthread_attr_t attributes;
    if (::pthread_attr_init(&attributes) != 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    if (::pthread_attr_setstacksize(&attributes, size) != 0) {
        ::pthread_attr_destroy(&attributes);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }

    CThreadObject* thread =
        new CThreadObject(routine, parameter, (creationFlags & CREATE_SUSPENDED) != 0 ? 1u : 0u);
    thread->AddRef();  // the running thread's reference
    pthread_t native;
    const int error = ::pthread_create(&native, &attributes, ThreadEntry, thread);
    ::pthread_attr_destroy(&attributes);
    if (error != 0) {
        thread->Release();
        CloseHandle(thread);
        SetLastError(error == EAGAIN || error == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_PARAMETER);
        return nullptr;
    }

    DWORD id = 0;
    {
        std::unique_lock<std::mutex> lock(DispatchLock());
        thread->gate.wait(lock, [thread] { return thread->started; });
        id = thread->id;
    }
    if (threadId != nullptr) *threadId = id;
    SetLastError(ERROR_SUCCESS);
    return thread;
}

DWORD ResumeThread(HANDLE handle) {
    CThreadObject* thread = AcquireWaitableOfKind<CThreadObject>(handle);
    if (thread == nullptr) return static_cast<DWORD>(-1);
    DWORD previous = 0;
    {
        std::lock_guard<std::mutex> guard(DispatchLock());
        previous = thread->suspendCount;
        if (previous > 0 && --thread->suspendCount == 0) thread->gate.notify_all();
    }
    thread->Release();
    return previous;
}

BOOL SetThreadPriority(HANDLE handle, INT priority) {
    CThreadObject* thread = AcquireWaitableOfKind<CThreadObject>(handle);
    if (thread == nullptr) return FALSE;
    const SPriorityLevel* level = FindPriorityLevel(priority);
    if (level == nullptr) {
        thread->Release();
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    {
        // Under the lock the system thread is known to exist: it marks itself finished before it ends,
        // so its id cannot yet name another thread.
        std::lock_guard<std::mutex> guard(DispatchLock());
        if (thread->started && !thread->finished) ApplyPriority(thread->id, *level);
    }
    thread->Release();
    return TRUE;
}

BOOL SetCurrentThreadName(const char* name) {
    if (name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::string full(name);
    ::pthread_setname_np(::pthread_self(), full.substr(0, kSystemNameLength).c_str());
    if (tlsCurrentThread != nullptr) {
        std::lock_guard<std::mutex> guard(DispatchLock());
        tlsCurrentThread->threadName = full;
    }
    return TRUE;
}

std::string GetThreadName(HANDLE handle) {
    CThreadObject* thread = AcquireWaitableOfKind<CThreadObject>(handle);
    if (thread == nullptr) return {};
    std::string name;
    {
        std::lock_guard<std::mutex> guard(DispatchLock());
        name = thread->threadName;
    }
    thread->Release();
    return name;
}

BOOL GetExitCodeThread(HANDLE handle, DWORD* exitCode) {
    CThreadObject* thread = AcquireWaitableOfKind<CThreadObject>(handle);
    if (thread == nullptr) return FALSE;
    if (exitCode == nullptr) {
        thread->Release();
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    {
        std::lock_guard<std::mutex> guard(DispatchLock());
        *exitCode = thread->exitCode;
    }
    thread->Release();
    return TRUE;
}

DWORD GetCurrentThreadId() {
    return CurrentThreadId();
}

void SetThreadEndHookForTest(void (*hook)()) { threadEndHook.store(hook); }

std::size_t CountThreadObjectsForTest() { return liveThreadObjects.load(); }

}  // namespace win32
