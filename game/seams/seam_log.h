// Least forms of subsystems that are not built yet record each call here, so that tests can check what the
// game asked of them, in which order and on which thread. Any thread may record.
#pragma once

#include <cstdint>
#include <vector>

inline constexpr std::uint32_t kSeamLogCapacity = 4096;

struct SSeamCall {
    const char* name;
    std::uint32_t threadId;
};

// Records a call by the least form's name (a string that lives for the whole run); the log keeps the last
// kSeamLogCapacity calls.
void RecordSeamCall(const char* name);
// The calls recorded since the last take, oldest first; the log is empty afterwards. Only while no least form
// is being called.
std::vector<SSeamCall> TakeSeamCalls();
