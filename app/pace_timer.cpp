/*
 * Makes one-shot waitable timers whose expiries follow a regular time grid. Create arms a timer to
 * expire at once; after that it must be armed again for each period, with Rearm to stay on the
 * grid or RearmFromNow to begin a new one. The due field carries the grid from call to call in
 * counter units, and a process-wide count limits and numbers the timers.
 */
#include "app/pace_timer.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "app/memory_pools.h"
#include "engine/core/memory_allocator.h"
#include "platform/win32/win32_kernel.h"
#include "platform/win32/win32_time.h"
#include "platform/win32/win32_timer.h"

namespace {

std::atomic<int> g_paceTimerCount{0};

void ArmIn(win32::HANDLE timer, std::int64_t units) {
    win32::LARGE_INTEGER due{};
    // A negative due time is relative to now, and zero expires at once.
    due.QuadPart = -units;
    win32::SetWaitableTimer(timer, &due, 0, nullptr, nullptr, win32::TRUE);
}

// The performance counter, which ticks in the timer's 100-ns units; false when the host has none.
bool ReadCounter(std::int64_t* now) {
    win32::LARGE_INTEGER counter{};
    if (win32::QueryPerformanceCounter(&counter) == win32::FALSE) return false;
    *now = counter.QuadPart;
    return true;
}

}  // namespace

int CPaceTimer::GetCount() { return g_paceTimerCount.load(); }

void CPaceTimer::ResetCount() { g_paceTimerCount.store(0); }

CPaceTimer* CPaceTimer::Create(zuno::IMemoryAllocator* allocator) {
    const int number = g_paceTimerCount.load();
    if (number >= kMaxTimers) return nullptr;
    void* memory = allocator->Allocate(sizeof(CPaceTimer), &kGameAllocInfo);
    if (memory == nullptr) return nullptr;
    auto* pace = new (memory) CPaceTimer();
    pace->allocator = allocator;
    char name[32];
    std::snprintf(name, sizeof(name), "USER_TIMER_%02d", number);
    pace->timer = win32::CreateWaitableTimerA(nullptr, win32::FALSE, name);
    if (pace->timer == nullptr) {
        pace->~CPaceTimer();
        allocator->Free(memory);
        return nullptr;
    }
    std::int64_t now = 0;
    if (ReadCounter(&now)) pace->due = now + 1;
    ArmIn(pace->timer, 1);
    g_paceTimerCount.fetch_add(1);
    return pace;
}

void CPaceTimer::Rearm() {
    // Microseconds become 100-ns units; the unset period of -1 gives -10 and ends in the stop path
    // of RearmFromNow.
    const std::int64_t units = std::int64_t{GetPeriod()} * 10;
    std::int64_t now = 0;
    if (units <= 0 || !ReadCounter(&now)) {
        RearmFromNow();
        return;
    }
    const std::int64_t last = due.load(std::memory_order_relaxed);
    // With a period of 16667 a wake 20000 units late still plans 166670 after the last due time,
    // so 146670 remain. From 666680 units late the grid restarts at now plus one period.
    const std::int64_t next = now - last < kStallPeriods * units ? last + units : now + units;
    due.store(next, std::memory_order_relaxed);
    ArmIn(timer, std::max<std::int64_t>(next - now, 0));
}

void CPaceTimer::RearmFromNow() {
    const std::int64_t units = std::int64_t{GetPeriod()} * 10;
    if (units <= 0) {
        // A due time from no period would be one the timer refuses, and a wait on it would never end.
        win32::CancelWaitableTimer(timer);
        return;
    }
    std::int64_t now = 0;
    if (ReadCounter(&now)) due.store(now + units, std::memory_order_relaxed);
    ArmIn(timer, units);
}

void CPaceTimer::Destroy() {
    win32::CloseHandle(timer);
    g_paceTimerCount.fetch_sub(1);
    // Read before the destructor ends the object's life, as it is still needed to free the memory.
    zuno::IMemoryAllocator* owner = allocator;
    this->~CPaceTimer();
    owner->Free(this);
}
