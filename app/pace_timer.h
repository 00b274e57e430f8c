// A waitable timer for frame pacing; at most three exist at once ("USER_TIMER_00" to "USER_TIMER_02").
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/win32/win32_types.h"

namespace zuno {
class IMemoryAllocator;
}

class CPaceTimer {
public:
    static constexpr int kMaxTimers = 3;
    // How late a wake may come, in periods, before the grid restarts instead of catching up.
    static constexpr std::int64_t kStallPeriods = 4;

    // Null when three timers exist or the timer cannot be made. The new timer is armed to expire at once,
    // so the first wait on it is not delayed.
    static CPaceTimer* Create(zuno::IMemoryAllocator* allocator);
    // Timers alive in the process; the start-up sets it to 0 before any exists.
    static int GetCount();
    static void ResetCount();

    win32::HANDLE GetHandle() const { return timer; }
    // Microseconds, or -1 before one is set. Written by the main thread, read by the pacing thread.
    std::int32_t GetPeriod() const { return period.load(std::memory_order_relaxed); }
    void SetPeriod(std::int32_t microseconds) { period.store(microseconds, std::memory_order_relaxed); }
    // Arms the timer once, the current period after the moment it was last due, so that expiries stay on
    // one grid whatever the host's wake-up latency: a wake that came a period or more late finds that moment
    // passed and expires again at once, so the frames a short stall cost are caught up. After a stall of
    // kStallPeriods or more the grid restarts one period from now rather than firing a burst. Without a
    // period the timer is left stopped.
    void Rearm();
    // Arms the timer once, the current period from now, starting a new grid; without a period the timer
    // is left stopped.
    void RearmFromNow();
    // Closes the timer and frees it to the allocator it came from.
    void Destroy();

private:
    CPaceTimer() = default;

    zuno::IMemoryAllocator* allocator = nullptr;
    win32::HANDLE timer = nullptr;
    std::atomic<std::int32_t> period{-1};
    // Performance counter value at which the timer is next due.
    std::atomic<std::int64_t> due{0};
};
