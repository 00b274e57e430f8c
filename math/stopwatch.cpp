#include "math/stopwatch.h"

#include "platform/win32/win32_time.h"

namespace {

// The counter fails exactly where the machine has none, which is also when the engine system reads its
// frequency as the process clock's.
std::uint64_t ReadTimestamp() {
    win32::LARGE_INTEGER count{};
    if (win32::QueryPerformanceCounter(&count)) return static_cast<std::uint64_t>(count.QuadPart);
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(win32::clock()));
}

}  // namespace

void CStopwatch::Start() {
    start = ReadTimestamp();
}

void CStopwatch::Stop() {
    stop = ReadTimestamp();
}

float CStopwatch::ElapsedMicroseconds(std::uint64_t frequency) const {
    const float ticks = static_cast<float>(stop - start);
    const std::uint64_t ticksPerMicrosecond = frequency / 1000000;
    if (ticksPerMicrosecond != 0) return ticks / static_cast<float>(ticksPerMicrosecond);
    // The integer ticks per microsecond would be 0 here and the quotient infinite.
    if (frequency == 0) return 0.0f;
    return ticks * (1000000.0f / static_cast<float>(frequency));
}

std::uint64_t CStopwatch::ElapsedSeconds(std::uint64_t frequency) const {
    return static_cast<std::uint64_t>(ElapsedMicroseconds(frequency) / 1000000.0f);
}
