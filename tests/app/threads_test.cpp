/*
 * Tests named worker threads, pace timers and the pacing thread that drives such a timer. A named
 * thread runs a callback at once or after a wake, and a pacing thread goes round between its
 * timer, its elapsed event and its arm event. Most pacing tests install a fake clock, move it to
 * one unit before an expected expiry and then one unit further, which checks exact moments without
 * sleeping. A wait with timeout 0 shows whether something has fired already. The timer count is
 * shared state, so pacing tests begin with it reset and destroy the timers they create.
 */
#include <atomic>
#include <string>

#include <gtest/gtest.h>

#include "app/event_holder.h"
#include "app/named_thread.h"
#include "app/pace_timer.h"
#include "app/thread.h"
#include "engine/core/dx9_simple_thread.h"
#include "tests/support/engine_fixture.h"
#include "platform/win32/win32_sync.h"
#include "platform/win32/win32_thread.h"
#include "platform/win32/win32_time.h"

namespace {

// Limit in milliseconds for waits that should succeed, so that a broken thread fails the test
// instead of hanging it.
constexpr win32::DWORD kBound = 5000;

// Shared by the test and the thread it starts. The event belongs to the test and has to outlive
// the thread, and the counter is atomic because both sides touch it.
struct SWorker {
    CEventHolder* ran = nullptr;
    std::atomic<int> loops{0};
};

std::uint32_t RunOnce(CNamedThread* /*thread*/, void* context) {
    static_cast<SWorker*>(context)->ran->Set();
    return 5;
}

// Waits on its wake event until stopped, as the game's workers do.
std::uint32_t RunUntilStopped(CNamedThread* thread, void* context) {
    auto* worker = static_cast<SWorker*>(context);
    while (!thread->IsStopRequested()) {
        // fetch_add returns the old count, so the event is set on the first pass only and tells
        // the test that the thread is running.
        if (worker->loops.fetch_add(1) == 0) worker->ran->Set();
        // There is no timeout here, so a stop request has to be followed by a signal on this
        // event, or the thread would never look at the flag again.
        win32::WaitForSingleObject(thread->GetThread()->GetStartEvent(), win32::INFINITE);
    }
    return 0;
}

class NamedThreadTest : public CEngineFixture {};

TEST_F(NamedThreadTest, StartNowRunsAtOnceOtherwiseAfterWake) {
    for (bool startNow : {true, false}) {
        SWorker worker;
        worker.ran = CreateEventHolder(Heap(), false);
        CNamedThread* thread = CreateNamedThread(Heap(), &worker, &RunOnce, 3, startNow, 0x8000, "Worker");
        ASSERT_NE(thread, nullptr);
        if (!startNow) {
            // 50 milliseconds without a signal stand for a thread that has not begun its callback.
            EXPECT_EQ(win32::WaitForSingleObject(worker.ran->Get(), 50), win32::WAIT_TIMEOUT);
            thread->Wake();
        }
        EXPECT_EQ(win32::WaitForSingleObject(worker.ran->Get(), kBound), win32::WAIT_OBJECT_0);
        EXPECT_EQ(win32::GetThreadName(thread->GetThread()->GetHandle()), "Worker");
        // Destroy ends the thread but leaves the object's memory to the caller. The event goes
        // last because the callback uses it.
        thread->Destroy(Heap());
        Heap()->Free(thread);
        worker.ran->Destroy(Heap());
    }
}

TEST_F(NamedThreadTest, DestroyStopsWakesAndJoinsAWaitingThread) {
    const std::int32_t before = Heap()->BytesInUse();
    SWorker worker;
    worker.ran = CreateEventHolder(Heap(), false);
    CNamedThread* thread = CreateNamedThread(Heap(), &worker, &RunUntilStopped, 3, true, 0, "Waiter");
    ASSERT_EQ(win32::WaitForSingleObject(worker.ran->Get(), kBound), win32::WAIT_OBJECT_0);
    // Makes sure the worker is really blocked on its event, so that Destroy meets a sleeping
    // thread and not one about to check the flag.
    ASSERT_TRUE(win32::WaitForWaitersForTest(thread->GetThread()->GetStartEvent(), 1, kBound));
    thread->Destroy(Heap());
    EXPECT_EQ(thread->GetThread(), nullptr);
    EXPECT_GE(worker.loops.load(), 1);
    Heap()->Free(thread);
    worker.ran->Destroy(Heap());
    // Holds only if the destroy calls also gave back what the thread and the event holder had
    // allocated.
    EXPECT_EQ(Heap()->BytesInUse(), before);
}

class PacingTest : public CEngineFixture {
protected:
    void SetUp() override {
        CEngineFixture::SetUp();
        // The count gives a timer its name and limits how many may exist, so a leftover from an
        // earlier test would upset both.
        CPaceTimer::ResetCount();
    }
    void TearDown() override {
        // Also covers a test that ended early with the fake clock still installed.
        win32::RemoveFakeClock();
        CEngineFixture::TearDown();
    }
};

TEST_F(PacingTest, TimersAreNumberedInCreationOrderAndAFourthIsRefused) {
    CPaceTimer* timers[3];
    for (int i = 0; i < 3; ++i) {
        timers[i] = CPaceTimer::Create(Heap());
        ASSERT_NE(timers[i], nullptr);
        EXPECT_EQ(win32::GetKernelObjectName(timers[i]->GetHandle()), "USER_TIMER_0" + std::to_string(i));
        EXPECT_EQ(timers[i]->GetPeriod(), -1);
    }
    EXPECT_EQ(CPaceTimer::Create(Heap()), nullptr);
    const std::int32_t inUse = Heap()->BytesInUse();
    // A pacing thread needs a timer of its own, so with three taken it is refused as well and must
    // return what it had allocated by then.
    EXPECT_EQ(CThread::Create(Heap()), nullptr);
    EXPECT_EQ(Heap()->BytesInUse(), inUse);
    for (CPaceTimer* timer : timers) timer->Destroy();
    EXPECT_EQ(CPaceTimer::GetCount(), 0);
}

TEST_F(PacingTest, PeriodsElapseInOrderAndAPeriodChangeWaitsForTheNextRearm) {
    win32::InstallFakeClock(0);
    CThread* pacer = CThread::Create(Heap());
    ASSERT_NE(pacer, nullptr);
    const win32::HANDLE elapsed = pacer->GetElapsedEvent()->Get();
    pacer->GetPaceTimer()->SetPeriod(CThread::kPeriod60);

    // The creation armed the timer one unit ahead: the first period is not delayed.
    pacer->GetArmEvent()->Set();
    win32::AdvanceFakeClock(1);
    ASSERT_EQ(win32::WaitForSingleObject(elapsed, kBound), win32::WAIT_OBJECT_0);

    // Re-armed one 60 Hz period on when it expired; a new period is taken at the next re-arm only.
    pacer->SetPeriod(CThread::kPeriod30);
    // Periods are given in units of ten clock units, hence the factor of 10. One unit short of the
    // period nothing may have fired.
    win32::AdvanceFakeClock(CThread::kPeriod60 * 10 - 1);
    EXPECT_EQ(win32::WaitForSingleObject(elapsed, 0), win32::WAIT_TIMEOUT);
    win32::AdvanceFakeClock(1);
    ASSERT_EQ(win32::WaitForSingleObject(elapsed, kBound), win32::WAIT_OBJECT_0);

    pacer->GetArmEvent()->Set();
    win32::AdvanceFakeClock(CThread::kPeriod30 * 10 - 1);
    EXPECT_EQ(win32::WaitForSingleObject(elapsed, 0), win32::WAIT_TIMEOUT);
    win32::AdvanceFakeClock(1);
    EXPECT_EQ(win32::WaitForSingleObject(elapsed, kBound), win32::WAIT_OBJECT_0);
    // A wait consumes the signal, so one expiry gives exactly one.
    EXPECT_EQ(win32::WaitForSingleObject(elapsed, 0), win32::WAIT_TIMEOUT);

    // Stop while the loop waits to be armed ends it at once.
    pacer->Stop();
    EXPECT_EQ(CPaceTimer::GetCount(), 0);
}

TEST_F(PacingTest, ExpiriesStayOnThePeriodGridWhateverTheWakeUpLatency) {
    constexpr win32::LONGLONG kUnits = CThread::kPeriod60 * 10;
    constexpr win32::LONGLONG kLatency = 1500;
    win32::InstallFakeClock(0);
    CThread* pacer = CThread::Create(Heap());
    ASSERT_NE(pacer, nullptr);
    const win32::HANDLE elapsed = pacer->GetElapsedEvent()->Get();
    pacer->SetPeriod(CThread::kPeriod60);
    win32::AdvanceFakeClock(1);
    ASSERT_EQ(win32::WaitForSingleObject(elapsed, kBound), win32::WAIT_OBJECT_0);

    // Seen late, an expiry still re-arms for one period after the moment it was due.
    pacer->GetArmEvent()->Set();
    win32::AdvanceFakeClock(kUnits + kLatency);
    ASSERT_EQ(win32::WaitForSingleObject(elapsed, kBound), win32::WAIT_OBJECT_0);
    // The expiry due at kUnits + 1 was seen kLatency late, so the next one, due at 2 * kUnits + 1,
    // is only kUnits - kLatency away. After that nothing is late and the full kUnits pass again.
    for (const win32::LONGLONG early : {kUnits - kLatency - 1, kUnits - 1}) {
        pacer->GetArmEvent()->Set();
        win32::AdvanceFakeClock(early);
        EXPECT_EQ(win32::WaitForSingleObject(elapsed, 0), win32::WAIT_TIMEOUT);
        win32::AdvanceFakeClock(1);
        ASSERT_EQ(win32::WaitForSingleObject(elapsed, kBound), win32::WAIT_OBJECT_0);
    }
    pacer->Stop();
}

// The fake clock's counter.
win32::LONGLONG Now() {
    win32::LARGE_INTEGER counter{};
    win32::QueryPerformanceCounter(&counter);
    return counter.QuadPart;
}

// The timer expires at `at` and not before; at once when that moment has passed.
void ExpectExpiryAt(CPaceTimer* timer, win32::LONGLONG at) {
    // Stops one unit short to show that the timer is not early. When the moment has passed, the
    // clock stays where it is and the timer must be signalled already.
    if (at > Now()) {
        win32::AdvanceFakeClock(at - 1 - Now());
        EXPECT_EQ(win32::WaitForSingleObject(timer->GetHandle(), 0), win32::WAIT_TIMEOUT) << "before " << at;
        win32::AdvanceFakeClock(1);
    }
    EXPECT_EQ(win32::WaitForSingleObject(timer->GetHandle(), 0), win32::WAIT_OBJECT_0) << "at " << at;
}

// A wake that comes late, by up to a few periods, keeps the grid and catches the lost expiries up at once;
// only a stall of kStallPeriods restarts the grid one period after the wake, without a burst.
TEST_F(PacingTest, ALateWakeCatchesUpOnTheGridAndOnlyAStallRestartsIt) {
    constexpr win32::LONGLONG kUnits = CThread::kPeriod60 * 10;
    constexpr win32::LONGLONG kStall = CPaceTimer::kStallPeriods * kUnits;
    struct SCase {
        const char* what;
        win32::LONGLONG late;
        bool restarts;
    };
    const SCase cases[] = {
        {"a little late", kUnits / 10, false},
        {"a period late", kUnits, false},
        {"a period and a half late", kUnits * 3 / 2, false},
        {"just short of a stall", kStall - 1, false},
        {"a stall", kStall, true},
        {"a long stall", 50 * kUnits, true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        win32::InstallFakeClock(0);
        CPaceTimer* timer = CPaceTimer::Create(Heap());
        ASSERT_NE(timer, nullptr);
        timer->SetPeriod(CThread::kPeriod60);
        timer->RearmFromNow();
        win32::AdvanceFakeClock(kUnits + c.late);
        ASSERT_EQ(win32::WaitForSingleObject(timer->GetHandle(), 0), win32::WAIT_OBJECT_0);
        const win32::LONGLONG woke = Now();
        timer->Rearm();
        // Each expiry is re-armed as soon as it is seen.
        for (win32::LONGLONG k = 1; k <= CPaceTimer::kStallPeriods + 1; ++k) {
            // The first expiry was due at kUnits, which puts the following ones at (k + 1) *
            // kUnits. Woken a period and a half late, at 2.5 * kUnits, the one due at 2 * kUnits
            // fires at once and the one at 3 * kUnits is waited for. After a stall they count from
            // the wake instead.
            ExpectExpiryAt(timer, c.restarts ? woke + k * kUnits : (k + 1) * kUnits);
            timer->Rearm();
        }
        timer->Destroy();
        win32::RemoveFakeClock();
    }
    EXPECT_EQ(CPaceTimer::GetCount(), 0);
}

TEST_F(PacingTest, ARearmWithNoPeriodLeavesTheTimerStoppedAndStopStillEndsTheLoop) {
    win32::InstallFakeClock(0);
    CThread* pacer = CThread::Create(Heap());
    ASSERT_NE(pacer, nullptr);
    ASSERT_EQ(pacer->GetPaceTimer()->GetPeriod(), -1);
    pacer->Restart(-1);
    // Without this the check below could pass merely because the loop had not reached the timer
    // yet.
    ASSERT_TRUE(win32::WaitForWaitersForTest(pacer->GetPaceTimer()->GetHandle(), 1, kBound))
        << "the loop waits on the timer";
    win32::AdvanceFakeClock(10'000'000);
    EXPECT_EQ(win32::WaitForSingleObject(pacer->GetElapsedEvent()->Get(), 0), win32::WAIT_TIMEOUT);
    pacer->Stop();
    EXPECT_EQ(CPaceTimer::GetCount(), 0);
}

TEST_F(PacingTest, SixtyRealPeriodsElapseAndStopEndsTheLoopWaitingOnTheTimer) {
    const std::int32_t before = Heap()->BytesInUse();
    CThread* pacer = CThread::Create(Heap());
    ASSERT_NE(pacer, nullptr);
    // Runs on the real clock, so only the order of events is checked and not their exact moments.
    pacer->Restart(CThread::kPeriod60);
    for (int frame = 0; frame < 60; ++frame) {
        ASSERT_EQ(win32::WaitForSingleObject(pacer->GetElapsedEvent()->Get(), kBound), win32::WAIT_OBJECT_0)
            << "frame " << frame;
        pacer->GetArmEvent()->Set();
    }
    // Stop also gives back the pacer itself, as the byte count shows, so the pointer must not be
    // used afterwards.
    pacer->Stop();
    EXPECT_EQ(Heap()->BytesInUse(), before);
}

}  // namespace
