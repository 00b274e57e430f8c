// Least form: no voices or in-memory stream engine; the commit hooks only count their calls.
// The in-memory stream player: short streams from memory-backed stream files on one to four voices,
// committed once per frame by the device core.
#pragma once

#include <cstdint>

#include "platform/win32/win32_sync.h"

class CPavoInMemoryStreamPlayer {
public:
    CPavoInMemoryStreamPlayer();
    ~CPavoInMemoryStreamPlayer();
    CPavoInMemoryStreamPlayer(const CPavoInMemoryStreamPlayer&) = delete;
    CPavoInMemoryStreamPlayer& operator=(const CPavoInMemoryStreamPlayer&) = delete;

    // Device commit, step 2: under the player lock the in-memory stream engine turns the voices' pending
    // changes into stream commands. Device thread.
    void TickSlots();
    // Device commit, step 6: the engine submits its commands and every voice takes its slot's status.
    // Device thread.
    void Tick();

    std::uint32_t GetSlotTickCount() const { return slotTickCount; }
    std::uint32_t GetTickCount() const { return tickCount; }

private:
    win32::CRITICAL_SECTION lock;
    std::uint32_t slotTickCount = 0;
    std::uint32_t tickCount = 0;
};
