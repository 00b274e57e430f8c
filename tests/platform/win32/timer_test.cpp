/*
 * Checks waitable timers, mostly on a fake clock so that due times are met to the unit without
 * sleeping. A test arms a timer with a relative due time, moves the clock and polls with a zero
 * timeout. Where a second thread takes part, the clock moves on only once that thread is known to
 * be waiting or to have re-armed the timer. A few tests use the real clock for the lower bound,
 * the switch between clocks and refused settings.
 */
#include "platform/win32/win32_timer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/win32/win32_sync.h"
#include "platform/win32/win32_time.h"

namespace {

using namespace win32;

constexpr DWORD kBounded = 10000;
constexpr LONGLONG kMillisecond = 10000;  // in 100-ns units

// Lets unique_ptr own a handle, so it is closed when an assertion leaves the test early. The
// deleter is not called for null.
struct SHandleCloser {
    void operator()(CKernelObject* handle) const { CloseHandle(handle); }
};
using CHandle = std::unique_ptr<CKernelObject, SHandleCloser>;

// A manual-reset timer stays signalled until it is armed again; with false, the first successful
// wait consumes the signal. If creation fails, the result is an empty CHandle.
CHandle MakeTimer(bool manualReset, const char* name = nullptr) {
    return CHandle(CreateWaitableTimerA(nullptr, manualReset, name));
}

// Win32 reads a negative due time as relative to now, hence the sign change: 10000 units are
// passed as -10000 and mean one millisecond from now. Zero stays zero and is due at once.
BOOL Arm(HANDLE timer, LONGLONG units) {
    LARGE_INTEGER due{};
    due.QuadPart = -units;
    return SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE);
}

class FakeClockTimer : public ::testing::Test {
protected:
    void SetUp() override { InstallFakeClock(1'000'000'000); }
    void TearDown() override { RemoveFakeClock(); }
};

TEST_F(FakeClockTimer, FiresOnceAtItsDueTime) {
    for (bool manualReset : {false, true}) {
        CHandle timer = MakeTimer(manualReset);
        ASSERT_EQ(Arm(timer.get(), kMillisecond), TRUE);
        EXPECT_EQ(WaitForSingleObject(timer.get(), 0), WAIT_TIMEOUT);
        // 9999 of 10000 units have passed: the timer must not fire one unit early, and the next
        // single unit must fire it.
        AdvanceFakeClock(kMillisecond - 1);
        EXPECT_EQ(WaitForSingleObject(timer.get(), 0), WAIT_TIMEOUT);
        AdvanceFakeClock(1);
        EXPECT_EQ(WaitForSingleObject(timer.get(), 0), WAIT_OBJECT_0);
        // The wait just above consumed the signal of the auto-reset timer; the manual-reset one
        // keeps it.
        EXPECT_EQ(WaitForSingleObject(timer.get(), 0), manualReset ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
        AdvanceFakeClock(1000 * kMillisecond);
        EXPECT_EQ(WaitForSingleObject(timer.get(), 0), manualReset ? WAIT_OBJECT_0 : WAIT_TIMEOUT)
            << "one shot";
    }
}

TEST_F(FakeClockTimer, RearmingClearsTheSignal) {
    CHandle timer = MakeTimer(true);
    Arm(timer.get(), 10);
    AdvanceFakeClock(10);
    EXPECT_EQ(WaitForSingleObject(timer.get(), 0), WAIT_OBJECT_0);
    // The new due time counts from the present clock, and arming alone withdraws the old signal
    // although nobody reset the timer.
    Arm(timer.get(), 100);
    EXPECT_EQ(WaitForSingleObject(timer.get(), 0), WAIT_TIMEOUT);
    AdvanceFakeClock(99);
    EXPECT_EQ(WaitForSingleObject(timer.get(), 0), WAIT_TIMEOUT);
    AdvanceFakeClock(1);
    EXPECT_EQ(WaitForSingleObject(timer.get(), 0), WAIT_OBJECT_0);
}

TEST_F(FakeClockTimer, CancelStopsTheExpiryButKeepsASignal) {
    CHandle timer = MakeTimer(true);
    Arm(timer.get(), 10);
    // Cancelled before the expiry, the timer stays silent. Cancelled after it, further down, the
    // signal already given remains.
    EXPECT_EQ(CancelWaitableTimer(timer.get()), TRUE);
    AdvanceFakeClock(10);
    EXPECT_EQ(WaitForSingleObject(timer.get(), 0), WAIT_TIMEOUT);
    Arm(timer.get(), 10);
    AdvanceFakeClock(10);
    EXPECT_EQ(CancelWaitableTimer(timer.get()), TRUE);
    EXPECT_EQ(WaitForSingleObject(timer.get(), 0), WAIT_OBJECT_0);
}

TEST_F(FakeClockTimer, DueTimesOfZeroAndOneUnit) {
    CHandle timer = MakeTimer(false);
    // Due immediately, without moving the clock. The wait consumes the signal, so the one-unit
    // case starts from an unsignalled timer.
    Arm(timer.get(), 0);
    EXPECT_EQ(WaitForSingleObject(timer.get(), 0), WAIT_OBJECT_0);
    Arm(timer.get(), 1);
    EXPECT_EQ(WaitForSingleObject(timer.get(), 0), WAIT_TIMEOUT);
    AdvanceFakeClock(1);
    EXPECT_EQ(WaitForSingleObject(timer.get(), 0), WAIT_OBJECT_0);
}

TEST_F(FakeClockTimer, TheLatestDueTimeNeverFires) {
    CHandle timer = MakeTimer(true);
    LARGE_INTEGER due{};
    // This value has no positive counterpart in 64 bits, so Arm could not produce it, and code
    // that negates it or adds it to the clock must guard against overflow.
    due.QuadPart = INT64_MIN;
    EXPECT_EQ(SetWaitableTimer(timer.get(), &due, 0, nullptr, nullptr, FALSE), TRUE);
    // 10^18 units are more than three thousand years, and the sum with the starting clock still
    // fits in 64 bits.
    AdvanceFakeClock(LONGLONG{1'000'000'000'000'000'000});
    EXPECT_EQ(WaitForSingleObject(timer.get(), 0), WAIT_TIMEOUT);
    RemoveFakeClock();
    EXPECT_EQ(WaitForSingleObject(timer.get(), 10), WAIT_TIMEOUT);
}

TEST_F(FakeClockTimer, AWaitingThreadWakesWhenTheClockPassesTheDueTime) {
    CHandle stop(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    CHandle timer = MakeTimer(false);
    Arm(timer.get(), 5 * kMillisecond);
    HANDLE handles[] = {stop.get(), timer.get()};
    DWORD result = WAIT_FAILED;
    std::thread waiter([&] { result = WaitForMultipleObjects(2, handles, FALSE, INFINITE); });
    // The clock may move only once the thread is blocked. Otherwise the wait could find the timer
    // already expired, and the wake-up would not be tested.
    ASSERT_EQ(WaitForWaitersForTest(timer.get(), 1, kBounded), TRUE);
    AdvanceFakeClock(5 * kMillisecond);
    waiter.join();
    // The handle's index is added to WAIT_OBJECT_0, and the timer is the second in the array.
    EXPECT_EQ(result, WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForSingleObject(timer.get(), 0), WAIT_TIMEOUT);
}

// The frame pacing loop's shape: wait for the timer, re-arm it at once with the period, report.
struct SPacer {
    // Both handles are borrowed; the test's CHandles own them and live until the loop thread has
    // been joined.
    HANDLE timer;
    HANDLE elapsed;
    LONGLONG period;
    int periods;
};

TEST_F(FakeClockTimer, ATimerReArmedOnExpiryPacesPeriodByPeriod) {
    // 16666 microseconds in 100-ns units, 166660, about one frame at 60 Hz.
    constexpr LONGLONG kPeriod = 16666 * 10;
    CHandle timer = MakeTimer(false, "USER_TIMER_00");
    CHandle elapsed(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    SPacer pacer{timer.get(), elapsed.get(), kPeriod, 3};
    Arm(timer.get(), kPeriod);
    std::thread loop([&pacer] {
        for (int i = 0; i < pacer.periods; ++i) {
            WaitForSingleObject(pacer.timer, INFINITE);
            // Re-arming has to come before the report. The test moves the clock as soon as it sees
            // the event, and a timer armed after that would be due too late.
            Arm(pacer.timer, pacer.period);
            SetEvent(pacer.elapsed);
        }
    });
    LARGE_INTEGER start{}, now{};
    QueryPerformanceCounter(&start);
    for (int i = 1; i <= pacer.periods; ++i) {
        AdvanceFakeClock(kPeriod - 1);
        EXPECT_EQ(WaitForSingleObject(elapsed.get(), 0), WAIT_TIMEOUT);
        AdvanceFakeClock(1);
        ASSERT_EQ(WaitForSingleObject(elapsed.get(), kBounded), WAIT_OBJECT_0);
        QueryPerformanceCounter(&now);
        // The elapsed time must be an exact multiple, for example 333320 units after two periods,
        // which shows that no delay builds up.
        EXPECT_EQ(now.QuadPart - start.QuadPart, i * kPeriod);
    }
    loop.join();
}

TEST(Timer, FiresOnTheRealClockNoEarlierThanItsDueTime) {
    CHandle timer = MakeTimer(false);
    LARGE_INTEGER before{}, after{};
    // Read before arming, so the measured span covers the whole due time however long the calls
    // take.
    QueryPerformanceCounter(&before);
    Arm(timer.get(), 2 * kMillisecond);
    EXPECT_EQ(WaitForSingleObject(timer.get(), kBounded), WAIT_OBJECT_0);
    QueryPerformanceCounter(&after);
    EXPECT_GE(after.QuadPart - before.QuadPart, 2 * kMillisecond);
}

TEST(Timer, InstallingTheFakeClockKeepsTheTimeLeft) {
    CHandle timer = MakeTimer(false);
    Arm(timer.get(), 1000 * kMillisecond);
    // The timer was armed on the real clock, and the time left moves over to the fake one. Real
    // time spent before the switch can only shorten it, and stopping at 900 ms leaves room for
    // that.
    InstallFakeClock(0);
    AdvanceFakeClock(900 * kMillisecond);
    EXPECT_EQ(WaitForSingleObject(timer.get(), 0), WAIT_TIMEOUT);
    AdvanceFakeClock(100 * kMillisecond);
    EXPECT_EQ(WaitForSingleObject(timer.get(), 0), WAIT_OBJECT_0);
    RemoveFakeClock();
}

TEST(Timer, NamesAreKeptAndEachTimerIsItsOwn) {
    // Windows would open the existing timer under this name; here the second call makes a separate
    // one, and arming the first leaves it unsignalled.
    CHandle first = MakeTimer(false, "USER_TIMER_00");
    CHandle second = MakeTimer(false, "USER_TIMER_00");
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(GetKernelObjectName(first.get()), "USER_TIMER_00");
    Arm(first.get(), 0);
    EXPECT_EQ(WaitForSingleObject(second.get(), 0), WAIT_TIMEOUT);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(CreateWaitableTimerA(nullptr, FALSE, std::string(MAX_PATH + 1, 't').c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
}

TEST(Timer, UnsupportedOrBadSettingsFailAndArmNothing) {
    CHandle timer = MakeTimer(true);
    CHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    LARGE_INTEGER relative{}, absolute{};
    // Zero is due at once, so a refused call that armed the timer anyway would show as a signal in
    // the wait after the loop.
    relative.QuadPart = 0;
    absolute.QuadPart = 1;
    struct {
        const char* label;
        HANDLE timer;
        const LARGE_INTEGER* due;
        LONG period;
        DWORD error;
    } const cases[] = {
        {"null due time", timer.get(), nullptr, 0, ERROR_INVALID_PARAMETER},
        {"negative period", timer.get(), &relative, -1, ERROR_INVALID_PARAMETER},
        {"period", timer.get(), &relative, 16, ERROR_NOT_SUPPORTED},
        {"absolute due time", timer.get(), &absolute, 0, ERROR_NOT_SUPPORTED},
        {"bad handle", reinterpret_cast<HANDLE>(0x1234), &relative, 0, ERROR_INVALID_HANDLE},
        {"an event", event.get(), &relative, 0, ERROR_INVALID_HANDLE},
    };
    for (const auto& c : cases) {
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(SetWaitableTimer(c.timer, c.due, c.period, nullptr, nullptr, FALSE), FALSE) << c.label;
        EXPECT_EQ(GetLastError(), c.error) << c.label;
    }
    EXPECT_EQ(WaitForSingleObject(timer.get(), 0), WAIT_TIMEOUT);
    EXPECT_EQ(CancelWaitableTimer(event.get()), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(Timer, ResumeIsAcceptedAndReportedUnsupported) {
    CHandle timer = MakeTimer(true);
    LARGE_INTEGER due{};
    due.QuadPart = 0;
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(SetWaitableTimer(timer.get(), &due, 0, nullptr, nullptr, TRUE), TRUE);
    // Success and an error code together: the timer is armed, and the last error is how the caller
    // learns that waking the machine is not supported.
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    EXPECT_EQ(WaitForSingleObject(timer.get(), 0), WAIT_OBJECT_0);
}

}  // namespace
