// Least form: no request slots, manager or banks; the commit hooks only count their calls.
// The sound-effect player: the handle-based front of the library's sound-effect engine, committed once per
// frame by the device core.
#pragma once

#include <cstdint>

#include "platform/win32/win32_sync.h"

class CPavoSePlayer {
public:
    CPavoSePlayer();
    ~CPavoSePlayer();
    CPavoSePlayer(const CPavoSePlayer&) = delete;
    CPavoSePlayer& operator=(const CPavoSePlayer&) = delete;

    // Device commit, step 1: every pending request goes to the manager. Device thread; takes the player lock.
    void ApplyPendingAll();
    // Device commit, step 4: under the player lock, the manager's tick, then finished requests go back to
    // their free lists. Device thread.
    void Tick();

    std::uint32_t GetApplyCount() const { return applyCount; }
    std::uint32_t GetTickCount() const { return tickCount; }

private:
    win32::CRITICAL_SECTION lock;
    std::uint32_t applyCount = 0;
    std::uint32_t tickCount = 0;
};
