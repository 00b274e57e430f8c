#include "math/stopwatch.h"

#include <gtest/gtest.h>

#include "platform/win32/win32_time.h"

namespace {

constexpr std::uint64_t kCounterFrequency = 10000000;  // the performance counter's 100-ns units
constexpr std::uint64_t kClockFrequency = 1000;        // the process clock's milliseconds

class StopwatchTest : public ::testing::Test {
protected:
    void SetUp() override { win32::InstallFakeClock(123456789); }
    void TearDown() override {
        win32::SetPerformanceCounterAbsentForTest(false);
        win32::RemoveFakeClock();
    }

    // A span of the given length in 100-ns units, measured on the fake clock.
    CStopwatch Measure(std::int64_t units) {
        CStopwatch watch;
        watch.Start();
        win32::AdvanceFakeClock(units);
        watch.Stop();
        return watch;
    }
};

TEST_F(StopwatchTest, ElapsedSecondsTruncates) {
    const CStopwatch watch = Measure(199000000);  // 19.9 s
    EXPECT_FLOAT_EQ(watch.ElapsedMicroseconds(kCounterFrequency), 19900000.0f);
    EXPECT_EQ(watch.ElapsedSeconds(kCounterFrequency), 19u);
}

TEST_F(StopwatchTest, TicksPerMicrosecondAreAnInteger) {
    // The divisor is frequency / 1,000,000 in whole ticks: at 19.5 MHz it is 19, so one second of ticks
    // reads as 1,026,315.8 microseconds.
    const CStopwatch watch = Measure(19500000);
    EXPECT_FLOAT_EQ(watch.ElapsedMicroseconds(19500000), 19500000.0f / 19.0f);
    EXPECT_EQ(watch.ElapsedSeconds(19500000), 1u);
}

// Without a performance counter the timestamps are the process clock in milliseconds, and the engine
// system's frequency is 1,000: fewer than one tick per microsecond.
TEST_F(StopwatchTest, ProcessClockWithoutAPerformanceCounter) {
    win32::SetPerformanceCounterAbsentForTest(true);
    const CStopwatch watch = Measure(199000000);
    EXPECT_FLOAT_EQ(watch.ElapsedMicroseconds(kClockFrequency), 19900000.0f);
    EXPECT_EQ(watch.ElapsedSeconds(kClockFrequency), 19u);
}

TEST_F(StopwatchTest, NoFrequencyMeasuresNothing) {
    const CStopwatch watch = Measure(50000000);
    EXPECT_EQ(watch.ElapsedMicroseconds(0), 0.0f);
    EXPECT_EQ(watch.ElapsedSeconds(0), 0u);
}

}  // namespace
