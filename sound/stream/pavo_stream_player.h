// Least form: no stream core or pending command; the commit hook only counts its calls.
// The stream player: plays one stream at a time through its stream core; calls edit a pending command that
// the device core's commit hands to the core.
#pragma once

#include <cstdint>

#include "platform/win32/win32_sync.h"

class CPavoStreamPlayer {
public:
    CPavoStreamPlayer();
    ~CPavoStreamPlayer();
    CPavoStreamPlayer(const CPavoStreamPlayer&) = delete;
    CPavoStreamPlayer& operator=(const CPavoStreamPlayer&) = delete;

    // Device commit, step 5: under the player lock the pending command goes to the stream core, and is
    // cleared once the core took it. Device thread.
    void SubmitPendingCommand();

    std::uint32_t GetSubmitCount() const { return submitCount; }

private:
    win32::CRITICAL_SECTION lock;
    std::uint32_t submitCount = 0;
};
