/*
 * Runs threads through the Win32 thread calls and checks what they report: start, suspension, exit
 * code, handle lifetime, stack, priority, name and refused arguments. A test passes the address of
 * a record on its own stack to a thread routine, waits for the thread, then reads what the routine
 * wrote. The wait makes the plain fields readable and keeps the record alive while the thread uses
 * it. Threads that must be caught half way are parked on events or at a gate which the test opens.
 */
#include "platform/win32/win32_thread.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include "platform/win32/win32_sync.h"

namespace {

using namespace win32;

// Milliseconds. It limits waits that are expected to succeed, so a lost wake-up becomes a failed
// expectation after ten seconds instead of a hang, and a passing run does not pay for it.
constexpr DWORD kBounded = 10000;

// The flag is atomic because the suspended-start test reads it while the thread still exists. The
// plain fields need the order of calls: result is set before the thread is created, threadId is
// read after the wait for its end.
struct SRunRecord {
    std::atomic<bool> ran{false};
    DWORD threadId = 0;
    DWORD result = 0;
};

DWORD RecordRun(void* parameter) {
    SRunRecord* record = static_cast<SRunRecord*>(parameter);
    record->threadId = GetCurrentThreadId();
    record->ran = true;
    return record->result;
}

// A failed query is noted as a test failure and yields 0, so the calling test carries on to its
// CloseHandle.
DWORD ExitCode(HANDLE thread) {
    DWORD code = 0;
    EXPECT_EQ(GetExitCodeThread(thread, &code), TRUE);
    return code;
}

TEST(Thread, CreatedSuspendedItDoesNotRunBeforeItIsResumed) {
    SRunRecord record;
    record.result = 7;
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, RecordRun, &record, CREATE_SUSPENDED, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(id, 0u);

    // This wait is meant to run out: it gives a thread that started wrongly 50 ms to set the flag.
    EXPECT_EQ(WaitForSingleObject(thread, 50), WAIT_TIMEOUT);
    EXPECT_FALSE(record.ran);
    EXPECT_EQ(ExitCode(thread), STILL_ACTIVE);

    // The return value is the suspend count before the call: 1 here, and 0 further down, where the
    // thread has nothing left to resume.
    EXPECT_EQ(ResumeThread(thread), 1u);
    EXPECT_EQ(WaitForSingleObject(thread, kBounded), WAIT_OBJECT_0);
    EXPECT_TRUE(record.ran);
    EXPECT_EQ(record.threadId, id);
    EXPECT_NE(id, GetCurrentThreadId());
    EXPECT_EQ(ExitCode(thread), 7u);
    EXPECT_EQ(ResumeThread(thread), 0u);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);  // an ended thread stays signalled
    CloseHandle(thread);
}

TEST(Thread, ExitCodeIsTheRoutinesResult) {
    // 0xDEADBEEF has its top bit set, so a result that was narrowed or treated as signed on its
    // way to the exit code would show.
    for (DWORD result : {0u, 1u, 0xDEADBEEFu}) {
        SRunRecord record;
        record.result = result;
        HANDLE thread = CreateThread(nullptr, 0, RecordRun, &record, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        EXPECT_EQ(WaitForSingleObject(thread, kBounded), WAIT_OBJECT_0);
        EXPECT_EQ(ExitCode(thread), result);
        CloseHandle(thread);
    }
}

// Both events are created with manual reset, so one SetEvent on go releases however many threads
// are parked on it. The test owns the handles; the routine borrows them.
struct SHandOver {
    HANDLE go;
    HANDLE done;
};

// The wait has no limit, so a test that uses this routine has to set go, or the thread stays
// parked with a pointer into the test's stack.
DWORD WaitThenSignal(void* parameter) {
    SHandOver* handOver = static_cast<SHandOver*>(parameter);
    WaitForSingleObject(handOver->go, INFINITE);
    SetEvent(handOver->done);
    return 0;
}

TEST(Thread, ClosingTheHandleNeitherStopsNorFreesARunningThread) {
    SHandOver handOver{CreateEventA(nullptr, TRUE, FALSE, nullptr),
                       CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    HANDLE thread = CreateThread(nullptr, 0, WaitThenSignal, &handOver, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    // go is not yet set, so the thread is certainly still parked when its handle is closed. With
    // that handle gone, the done event is the test's remaining sign that the thread ran on.
    EXPECT_EQ(CloseHandle(thread), TRUE);
    EXPECT_FALSE(IsLiveHandle(thread));
    SetEvent(handOver.go);
    EXPECT_EQ(WaitForSingleObject(handOver.done, kBounded), WAIT_OBJECT_0);
    CloseHandle(handOver.go);
    CloseHandle(handOver.done);
}

// Holds each ending thread at the end hook until the test opens the gate.
struct SEndGate {
    std::mutex lock;
    // One condition serves both directions: the thread announces held and passed, the test
    // announces open. That is why the waits use predicates and the notifications go to all
    // waiters.
    std::condition_variable changed;
    bool open = false;
    int held = 0;
    int passed = 0;
};
SEndGate endGate;

// Only the gated test's own thread stops at the gate: threads of earlier tests may still be ending.
thread_local bool gatedThread = false;

// The flag is thread-local, so it has to be set on the new thread itself; the test could not set
// it from outside.
DWORD RunGated(void* parameter) {
    gatedThread = true;
    return RecordRun(parameter);
}

// The end hook takes no argument, hence the global gate. While the thread waits here the lock is
// released, which lets the test take it to read held and to set open.
void HoldAtEnd() {
    if (!gatedThread) return;
    std::unique_lock<std::mutex> lock(endGate.lock);
    ++endGate.held;
    endGate.changed.notify_all();
    endGate.changed.wait(lock, [] { return endGate.open; });
    ++endGate.passed;
    endGate.changed.notify_all();
}

// The waiter may free whatever the thread object lived in (the program's arenas at shutdown) as soon as
// its wait ends and it has closed the handle: the ended thread must not hold the object any more.
TEST(Thread, AnEndedThreadHoldsNothingOnceItsWaiterIsReleased) {
    endGate.open = false;
    endGate.held = endGate.passed = 0;
    // The hook goes in before the thread is created; a thread that ended sooner would miss the
    // gate and held would stay 0.
    SetThreadEndHookForTest(&HoldAtEnd);
    const std::size_t before = CountThreadObjectsForTest();
    SRunRecord record;
    HANDLE thread = CreateThread(nullptr, 0, RunGated, &record, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    // The gate is still shut, so this wait can end in time only because the thread signals its
    // handle before it runs the hook.
    EXPECT_EQ(WaitForSingleObject(thread, kBounded), WAIT_OBJECT_0);
    EXPECT_EQ(CloseHandle(thread), TRUE);
    // At most as many as before: a thread of an earlier test may have ended meanwhile.
    EXPECT_LE(CountThreadObjectsForTest(), before);
    {
        std::unique_lock<std::mutex> lock(endGate.lock);
        // held reaching 1 proves that the thread really stopped at the gate. Waiting for passed
        // afterwards keeps the hook installed until the thread has gone through.
        endGate.changed.wait(lock, [] { return endGate.held == 1; });
        endGate.open = true;
        endGate.changed.notify_all();
        endGate.changed.wait(lock, [] { return endGate.passed == 1; });
    }
    SetThreadEndHookForTest(nullptr);
}

TEST(Thread, WaitForAllEndsWhenEveryThreadHasEnded) {
    SHandOver handOver{CreateEventA(nullptr, TRUE, FALSE, nullptr),
                       CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    HANDLE threads[3];
    for (HANDLE& thread : threads) thread = CreateThread(nullptr, 0, WaitThenSignal, &handOver, 0, nullptr);
    EXPECT_EQ(WaitForMultipleObjects(3, threads, TRUE, 0), WAIT_TIMEOUT);
    SetEvent(handOver.go);
    // One event releases the three threads, and the wait ends when the last of them has ended.
    EXPECT_EQ(WaitForMultipleObjects(3, threads, TRUE, kBounded), WAIT_OBJECT_0);
    for (HANDLE thread : threads) CloseHandle(thread);
    CloseHandle(handOver.go);
    CloseHandle(handOver.done);
}

DWORD ReportStackSize(void* parameter) {
    pthread_attr_t attributes;
    size_t size = 0;
    // If the attributes cannot be read, size stays 0 and the test's comparison fails. A successful
    // read has to be paired with the destroy call.
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        pthread_attr_getstacksize(&attributes, &size);
        pthread_attr_destroy(&attributes);
    }
    *static_cast<size_t*>(parameter) = size;
    return 0;
}

TEST(Thread, StackIsNeverSmallerThanTheDefaultReservation) {
    constexpr SIZE_T kReservation = SIZE_T{1} << 20;
    // The expected minimum is the larger of request and 1 MiB: 0x8000 must give at least 1048576
    // bytes, while 4 MiB must give at least 4194304.
    for (SIZE_T requested : {SIZE_T{0}, SIZE_T{1}, SIZE_T{0x8000}, SIZE_T{0x10000}, SIZE_T{4} << 20}) {
        size_t size = 0;
        HANDLE thread = CreateThread(nullptr, requested, ReportStackSize, &size, 0, nullptr);
        ASSERT_NE(thread, nullptr) << requested;
        EXPECT_EQ(WaitForSingleObject(thread, kBounded), WAIT_OBJECT_0);
        EXPECT_GE(size, std::max(requested, kReservation)) << requested;
        CloseHandle(thread);
    }
}

struct SPriorityCase {
    INT priority;
    // What the thread must see of itself when lowering is asked (always allowed); raising is best effort.
    int minimumNice;
};

DWORD ReportScheduling(void* parameter) {
    int* report = static_cast<int*>(parameter);
    // Linux keeps the nice value per thread, so asking about 0 from inside the routine reports
    // this thread and not the whole process.
    report[0] = getpriority(PRIO_PROCESS, 0);
    report[1] = sched_getscheduler(0);
    return 0;
}

TEST(Thread, EveryWin32PriorityIsAcceptedAndLoweringTakesEffect) {
    // A higher nice value means a lower priority, and the check is "at least". -20 is the bottom
    // of the range, so those rows accept whatever the system granted.
    const SPriorityCase cases[] = {
        {THREAD_PRIORITY_IDLE, 19},          {THREAD_PRIORITY_LOWEST, 10},       {THREAD_PRIORITY_BELOW_NORMAL, 5},
        {THREAD_PRIORITY_NORMAL, -20},       {THREAD_PRIORITY_ABOVE_NORMAL, -20}, {THREAD_PRIORITY_HIGHEST, -20},
        {THREAD_PRIORITY_TIME_CRITICAL, -20},
    };
    for (const SPriorityCase& c : cases) {
        int report[2] = {};
        // Created suspended so that the priority is in place before the routine reads it.
        HANDLE thread = CreateThread(nullptr, 0, ReportScheduling, report, CREATE_SUSPENDED, nullptr);
        ASSERT_NE(thread, nullptr);
        EXPECT_EQ(SetThreadPriority(thread, c.priority), TRUE) << c.priority;
        ResumeThread(thread);
        EXPECT_EQ(WaitForSingleObject(thread, kBounded), WAIT_OBJECT_0);
        EXPECT_GE(report[0], c.minimumNice) << c.priority;
        // Every level stays in the normal class: the idle class would starve the game's idle workers.
        EXPECT_EQ(report[1], SCHED_OTHER) << c.priority;
        EXPECT_EQ(SetThreadPriority(thread, c.priority), TRUE) << "after the end";
        CloseHandle(thread);
    }
}

TEST(Thread, PrioritiesOutsideTheWin32LevelsAreRefused) {
    SRunRecord record;
    HANDLE thread = CreateThread(nullptr, 0, RecordRun, &record, 0, nullptr);
    // Valid levels are -2 to 2, plus -15 for idle and 15 for time critical. The values tried are
    // the direct neighbours of these, so a plain range check from -15 to 15 would fail here.
    for (INT priority : {-16, -14, -3, 3, 14, 16}) {
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(SetThreadPriority(thread, priority), FALSE) << priority;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    WaitForSingleObject(thread, kBounded);
    CloseHandle(thread);
}

struct SNameRecord {
    const char* name;
    // Larger than the 16 bytes Linux keeps for a thread name, so a cut seen in the result does not
    // come from this buffer.
    char systemName[32];
};

DWORD NameItself(void* parameter) {
    SNameRecord* record = static_cast<SNameRecord*>(parameter);
    SetCurrentThreadName(record->name);
    pthread_getname_np(pthread_self(), record->systemName, sizeof(record->systemName));
    return 0;
}

TEST(Thread, NameIsKeptInFullAndCutTo15CharactersForTheSystem) {
    // Lengths 7, 15 and 18: below, exactly at and above the limit. The last one reads back from
    // the system as "CStageSceneBuil".
    for (const char* name : {"CThread", "InitializeApp12", "CStageSceneBuilder"}) {
        SNameRecord record{name, {}};
        HANDLE thread = CreateThread(nullptr, 0, NameItself, &record, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        EXPECT_EQ(WaitForSingleObject(thread, kBounded), WAIT_OBJECT_0);
        EXPECT_EQ(GetThreadName(thread), name);
        EXPECT_EQ(std::string(record.systemName), std::string(name).substr(0, 15));
        CloseHandle(thread);
    }
}

TEST(Thread, UnnamedThreadsHaveNoNameAndANullNameIsRefused) {
    SRunRecord record;
    HANDLE thread = CreateThread(nullptr, 0, RecordRun, &record, 0, nullptr);
    WaitForSingleObject(thread, kBounded);
    EXPECT_EQ(GetThreadName(thread), "");
    CloseHandle(thread);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(SetCurrentThreadName(nullptr), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Thread, BadCallsFailWithTheirCodes) {
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    SRunRecord record;
    for (DWORD flags : {0x1u, 0x8u, 0x10000u}) {
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(CreateThread(nullptr, 0, RecordRun, &record, flags, nullptr), nullptr) << flags;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    EXPECT_EQ(CreateThread(nullptr, ~SIZE_T{0}, RecordRun, &record, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // None of the refused calls that were given this record may have started the routine.
    EXPECT_FALSE(record.ran);

    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // Null, a made-up value and a live handle of another kind must be refused alike. ResumeThread
    // reports failure as -1 because 0 is a valid suspend count.
    for (HANDLE bad : {static_cast<HANDLE>(nullptr), reinterpret_cast<HANDLE>(0x1234), event}) {
        DWORD code = 0;
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(ResumeThread(bad), static_cast<DWORD>(-1));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_EQ(GetExitCodeThread(bad, &code), FALSE);
        EXPECT_EQ(SetThreadPriority(bad, THREAD_PRIORITY_NORMAL), FALSE);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_EQ(GetThreadName(bad), "");
    }
    CloseHandle(event);

    HANDLE thread = CreateThread(nullptr, 0, RecordRun, &record, 0, nullptr);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(GetExitCodeThread(thread, nullptr), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    WaitForSingleObject(thread, kBounded);
    CloseHandle(thread);
}

}  // namespace
