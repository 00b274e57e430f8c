// Least forms of subsystems that are not built yet record each call here, so that tests can check what the
// game asked of them, in which order and on which thread. Nothing is recorded until the log is started: a
// run starts it when VARNHOLT_CALL_LOG asks for the calls, every test program before its tests. Any thread
// may record; each keeps its calls apart from the others', and a take merges them in the order they were
// made.
#pragma once

#include <cstdint>
#include <vector>

inline constexpr std::uint32_t kSeamLogCapacity = 4096;

struct SSeamCall {
    const char* name;
    std::uint32_t threadId;
};

// Recording on and off; what was recorded stays until taken.
void StartSeamLog();
void StopSeamLog();
// Records a call by the least form's name (a string that lives for the whole run) while the log is started;
// the log keeps the last kSeamLogCapacity calls.
void RecordSeamCall(const char* name);
// The calls recorded since the last take, oldest first; the log is empty afterwards. Only while no least form
// is being called.
std::vector<SSeamCall> TakeSeamCalls();
