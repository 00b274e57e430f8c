/*
 * Checks the performance counter, tick count, process clock, calendar, processor features and
 * system information. One fake clock, counted in 100-ns units, drives the first three, so tests
 * move time by exact amounts without sleeping; the calendar has its own fake. These hooks are
 * process-wide, and the fixture takes them out after each test.
 */
#include "platform/win32/win32_time.h"

#include <algorithm>
#include <thread>

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/win32/win32_kernel.h"

namespace {

using namespace win32;

// The counter runs at 10 MHz, so 10000 units make one millisecond.
constexpr LONGLONG kMillisecond = 10000;  // in counter units

// Every hook goes back to the real machine after each test.
class Time : public ::testing::Test {
protected:
    // Runs after a failed assertion too, so a test may leave its fakes and hidden features in
    // place.
    void TearDown() override {
        RemoveFakeClock();
        RemoveFakeCalendar();
        SetPerformanceCounterAbsentForTest(false);
        SetProcessorFeatureHiddenForTest(PF_XMMI64_INSTRUCTIONS_AVAILABLE, false);
        SetProcessorFeatureHiddenForTest(PF_RDTSC_INSTRUCTION_AVAILABLE, false);
    }

    static LONGLONG Counter() {
        LARGE_INTEGER value{};
        EXPECT_EQ(QueryPerformanceCounter(&value), TRUE);
        return value.QuadPart;
    }
};

TEST_F(Time, CounterRunsForwardAtTenMegahertz) {
    LARGE_INTEGER frequency{};
    EXPECT_EQ(QueryPerformanceFrequency(&frequency), TRUE);
    EXPECT_EQ(frequency.QuadPart, 10'000'000);
    LONGLONG previous = Counter();
    for (int i = 0; i < 1000; ++i) {
        const LONGLONG now = Counter();
        // Equality is allowed because two quick reads can fall within the same 100-ns unit.
        EXPECT_GE(now, previous);
        previous = now;
    }
}

// Seconds since 1970 in UTC: a fixed moment of this century, or the test's value while a fake is installed.
TEST_F(Time, CalendarCountsSecondsSince1970UntilAFakeReplacesIt) {
    const LONGLONG year2020 = 1577836800;
    LONGLONG out = 0;
    const LONGLONG now = time64(&out);
    EXPECT_GT(now, year2020);
    EXPECT_EQ(out, now);
    // The value needs more than 32 bits, so a calendar cut to 32 bits would fail.
    InstallFakeCalendar(0x1234567890LL);
    EXPECT_EQ(time64(nullptr), 0x1234567890LL);
    InstallFakeClock(0);
    AdvanceFakeClock(1000 * kMillisecond);
    EXPECT_EQ(time64(nullptr), 0x1234567890LL) << "the counter's fake clock does not move the calendar";
    RemoveFakeCalendar();
    EXPECT_GE(time64(nullptr), now);
}

TEST_F(Time, FakeClockDrivesTheCounterTheTickCountAndTheProcessClock) {
    // This start is 12345678.9 ms, which the tick count and the process clock round down to
    // 12345678. Adding 20005 units moves the rest from 9000 to 9005, still below a full
    // millisecond, so both advance by exactly 2.
    constexpr LONGLONG kStart = 123'456'789'000;
    InstallFakeClock(kStart);
    EXPECT_EQ(Counter(), kStart);
    EXPECT_EQ(GetTickCount(), static_cast<DWORD>(kStart / kMillisecond));
    EXPECT_EQ(win32::clock(), static_cast<LONG>(kStart / kMillisecond));

    AdvanceFakeClock(2 * kMillisecond + 5);
    EXPECT_EQ(Counter(), kStart + 2 * kMillisecond + 5);
    EXPECT_EQ(GetTickCount(), static_cast<DWORD>(kStart / kMillisecond + 2));
    EXPECT_EQ(win32::clock(), static_cast<LONG>(kStart / kMillisecond + 2));

    // A negative step is ignored, not subtracted.
    AdvanceFakeClock(-kMillisecond);
    EXPECT_EQ(Counter(), kStart + 2 * kMillisecond + 5) << "the clock never runs backwards";
}

TEST_F(Time, TickCountWrapsAt32Bits) {
    // The fake clock itself is 64 bits wide and does not wrap. One millisecond more makes 2^32 ms,
    // whose low 32 bits are 0.
    InstallFakeClock(LONGLONG{0xFFFFFFFF} * kMillisecond);
    EXPECT_EQ(GetTickCount(), 0xFFFFFFFFu);
    AdvanceFakeClock(kMillisecond);
    EXPECT_EQ(GetTickCount(), 0u);
    AdvanceFakeClock(5 * kMillisecond);
    EXPECT_EQ(GetTickCount(), 5u);
}

TEST_F(Time, AnAbsentCounterFailsAndTheProcessClockRemains) {
    SetPerformanceCounterAbsentForTest(true);
    LARGE_INTEGER value{};
    // 42 is there to be overwritten: the failing call must store 0 and not leave the output alone.
    value.QuadPart = 42;
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(QueryPerformanceFrequency(&value), FALSE);
    EXPECT_EQ(value.QuadPart, 0);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    value.QuadPart = 42;
    EXPECT_EQ(QueryPerformanceCounter(&value), FALSE);
    EXPECT_EQ(value.QuadPart, 0);

    InstallFakeClock(0);
    // The process clock has to work without the counter, first on fake time and then on real time.
    AdvanceFakeClock(250 * kMillisecond);
    EXPECT_EQ(win32::clock(), 250);
    RemoveFakeClock();
    const LONG before = win32::clock();
    EXPECT_GE(win32::clock(), before);

    SetPerformanceCounterAbsentForTest(false);
    EXPECT_EQ(QueryPerformanceFrequency(&value), TRUE);
}

TEST_F(Time, NullOutputsAreRefused) {
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(QueryPerformanceCounter(nullptr), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(QueryPerformanceFrequency(nullptr), FALSE);
    // There is no result to check; the call just has to return when given null.
    GetSystemInfo(nullptr);
}

TEST_F(Time, FeaturesTestsRelyOnArePresentAndCanBeHidden) {
    for (DWORD feature : {PF_XMMI64_INSTRUCTIONS_AVAILABLE, PF_RDTSC_INSTRUCTION_AVAILABLE}) {
        EXPECT_EQ(IsProcessorFeaturePresent(feature), TRUE) << feature;
        SetProcessorFeatureHiddenForTest(feature, true);
        EXPECT_EQ(IsProcessorFeaturePresent(feature), FALSE) << feature;
        EXPECT_EQ(IsProcessorFeaturePresent(PF_XMMI_INSTRUCTIONS_AVAILABLE), TRUE) << "others stay";
        SetProcessorFeatureHiddenForTest(feature, false);
        EXPECT_EQ(IsProcessorFeaturePresent(feature), TRUE) << feature;
    }
    // x86-64 always has MMX and SSE; unknown features are absent.
    EXPECT_EQ(IsProcessorFeaturePresent(PF_MMX_INSTRUCTIONS_AVAILABLE), TRUE);
    for (DWORD unknown : {0u, 64u, 999u}) EXPECT_EQ(IsProcessorFeaturePresent(unknown), FALSE) << unknown;
}

TEST_F(Time, SystemInfoCountsTheProcessors) {
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    // hardware_concurrency may answer 0 when the number is unknown, while the system information
    // must name at least one processor.
    EXPECT_EQ(info.dwNumberOfProcessors, std::max(1u, std::thread::hardware_concurrency()));
    EXPECT_EQ(info.dwPageSize, static_cast<DWORD>(sysconf(_SC_PAGESIZE)));
    // 64 KiB, the Win32 granularity, whatever the page size of the host.
    EXPECT_EQ(info.dwAllocationGranularity, 0x10000u);
}

}  // namespace
