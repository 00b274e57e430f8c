// The system's monotonic clock in nanoseconds: one clock for a benchmark and the programs it spawns.
#pragma once

#include <time.h>

#include <cstdint>

inline std::int64_t MonotonicNanoseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}
