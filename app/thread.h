// The frame pacing thread: at time-critical priority it waits to be armed, waits for its pace timer,
// re-arms the timer one period after it was due and signals that the period elapsed.
#pragma once

#include <cstdint>

namespace zuno {
class IMemoryAllocator;
}
class CEventHolder;
class CNamedThread;
class CPaceTimer;

class CThread {
public:
    static constexpr std::int32_t kPeriod60 = 16666;
    static constexpr std::int32_t kPeriod30 = 33332;

    // Null on any failure (a fourth pace timer among them).
    static CThread* Create(zuno::IMemoryAllocator* allocator);

    // Clears the elapsed signal, takes the period (unless -1), re-arms the timer, arms the loop and
    // records the restart time.
    void Restart(std::int32_t periodMicroseconds);
    // A new period, taken at the next re-arm; arms the loop.
    void SetPeriod(std::int32_t periodMicroseconds);
    // Ends the loop, joins the thread, releases the events and the timer, and frees the object.
    void Stop();

    CEventHolder* GetArmEvent() const { return armEvent; }
    CEventHolder* GetElapsedEvent() const { return elapsedEvent; }
    CPaceTimer* GetPaceTimer() const { return paceTimer; }
    CNamedThread* GetNamedThread() const { return namedThread; }
    std::uint64_t GetLastRestart() const { return lastRestart; }

private:
    static std::uint32_t PacingLoop(CNamedThread* thread, void* self);

    zuno::IMemoryAllocator* allocator;
    CPaceTimer* paceTimer;
    CNamedThread* namedThread;
    CEventHolder* armEvent;
    CEventHolder* elapsedEvent;
    std::uint64_t lastRestart;
};
