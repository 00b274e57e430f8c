// Times a span by two readings of the platform's performance counter, or of the process clock where the
// machine has none. The frequency is the engine system's timer frequency
// (zuno::CDX9System::GetTimerFrequency), which callers pass in: this library sits beneath the engine.
#pragma once

#include <cstdint>

class CStopwatch {
public:
    // Store the current timestamp as the start, or as the stop when the measured span ends.
    void Start();
    void Stop();

    // (stop - start) in microseconds: the tick count divided by the ticks per microsecond (frequency /
    // 1,000,000, an integer). A timer slower than 1 MHz (the process clock's 1,000) scales by
    // 1,000,000 / frequency instead; a frequency of 0 measures nothing and gives 0.
    float ElapsedMicroseconds(std::uint64_t frequency) const;
    // ElapsedMicroseconds / 1,000,000, truncated to whole seconds.
    std::uint64_t ElapsedSeconds(std::uint64_t frequency) const;

private:
    std::uint64_t start = 0;
    std::uint64_t stop = 0;
};
