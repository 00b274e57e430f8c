/*
 * Checks how a signal is kept, consumed and shared between waiting threads. Wait and Signal are
 * both called between EnterOuter and LeaveOuter, and a waiting thread has to let others through
 * the outer lock or no signal could reach it.
 */
#include "game/stage/stage_signal.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

class StageSignalTest : public ::testing::Test {
protected:
    void TearDown() override { signal.Destroy(); }

    // Waits on the signal on a thread of its own; counts the wake.
    std::thread Waiter() {
        return std::thread([this] {
            signal.EnterOuter();
            if (signal.Wait()) ++woken;
            signal.LeaveOuter();
        });
    }
    void Signal() {
        signal.EnterOuter();
        signal.Signal();
        signal.LeaveOuter();
    }

    CStageSignal signal;
    std::atomic<int> woken{0};
};

TEST_F(StageSignalTest, ASignalWithNobodyWaitingIsKeptForTheNextWaitWhichConsumesIt) {
    ASSERT_EQ(signal.Create(false, false), 1);
    EXPECT_FALSE(signal.IsSet());
    Signal();
    EXPECT_TRUE(signal.IsSet());
    signal.EnterOuter();
    EXPECT_TRUE(signal.Wait());
    signal.LeaveOuter();
    EXPECT_FALSE(signal.IsSet());
}

TEST_F(StageSignalTest, AManualSignalStaysSetUntilReset) {
    // Created already set, so both waits pass without any Signal call, and neither consumes it.
    ASSERT_EQ(signal.Create(true, true), 1);
    for (int i = 0; i < 2; ++i) {
        signal.EnterOuter();
        EXPECT_TRUE(signal.Wait());
        signal.LeaveOuter();
    }
    EXPECT_TRUE(signal.IsSet());
    signal.Reset();
    EXPECT_FALSE(signal.IsSet());
}

TEST_F(StageSignalTest, ASignalWakesEveryThreadWaitingAtThatMoment) {
    ASSERT_EQ(signal.Create(false, false), 1);
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) waiters.push_back(Waiter());
    // All three must be waiting before the signal is sent. A thread arriving later could find it
    // already consumed, and its join would never return.
    ASSERT_EQ(win32::WaitForWaitersForTest(signal.GetEventForTest(), 3, 10000), win32::TRUE);
    Signal();
    for (std::thread& waiter : waiters) waiter.join();
    EXPECT_EQ(woken.load(), 3);
    // The last waiter cleared the event and opened the gate: a new signal goes through at once.
    EXPECT_FALSE(signal.IsSet());
    // Shows that the earlier wake left nothing closed that would block the next signal.
    Signal();
    EXPECT_TRUE(signal.IsSet());
}

}  // namespace
