/*
 * Exercises events, semaphores, single and multiple waits, critical sections and interlocked
 * operations, many of them with real threads. Tests with blocked threads first ask
 * WaitForWaitersForTest whether the threads are on the object's waiting list and only then signal,
 * so they need no sleeps to get the order right. Waits with a zero timeout serve as probes, but a
 * successful one also takes an automatic event's signal or a semaphore's count, so the order of
 * the checks matters. Results written by a worker thread are read only after it has been joined.
 */
#include "platform/win32/win32_sync.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32/win32_time.h"

namespace {

using namespace win32;

// Long enough that a wait which must succeed never reaches it.
constexpr DWORD kBounded = 10000;

// Lets unique_ptr give the object up through CloseHandle instead of delete. unique_ptr skips the
// call for null, so a failed creation needs no special case.
struct SHandleCloser {
    void operator()(CKernelObject* handle) const { CloseHandle(handle); }
};
using CHandle = std::unique_ptr<CKernelObject, SHandleCloser>;

CHandle MakeEvent(bool manualReset, bool signalled = false) {
    return CHandle(CreateEventA(nullptr, manualReset, signalled, nullptr));
}

CHandle MakeSemaphore(LONG initial, LONG maximum) {
    return CHandle(CreateSemaphoreA(nullptr, initial, maximum, nullptr));
}

// Threads that each wait without limit on one object and then count themselves on a semaphore.
class CWaiters {
public:
    // Returns once all the threads are listed as waiting on the object, so a pulse sent right
    // afterwards finds every one of them. The semaphore starts empty and its maximum equals the
    // number of threads, so each thread's single release fits.
    CWaiters(HANDLE object, int count) : done(MakeSemaphore(0, count)) {
        for (int i = 0; i < count; ++i) {
            // The handle is captured by value because the parameter is gone once the constructor
            // returns, while the threads live on.
            threads.emplace_back([object, this] {
                EXPECT_EQ(WaitForSingleObject(object, INFINITE), WAIT_OBJECT_0);
                ReleaseSemaphore(done.get(), 1, nullptr);
            });
        }
        EXPECT_EQ(WaitForWaitersForTest(object, count, kBounded), TRUE);
    }
    // The threads wait without limit, so a test must wake each of them before this runs or the
    // join never ends. The object waited on must also outlive this one, which is why tests declare
    // it first.
    ~CWaiters() {
        for (std::thread& thread : threads) thread.join();
    }

    // How many waiters have finished since the last call, taking each one's count.
    int TakeFinished() {
        // A zero timeout takes the counts already posted and does not wait for threads still on
        // their way.
        int finished = 0;
        while (WaitForSingleObject(done.get(), 0) == WAIT_OBJECT_0) ++finished;
        return finished;
    }
    // Takes one count per call, so calling it n times waits for n different threads to finish.
    void AwaitOne() { EXPECT_EQ(WaitForSingleObject(done.get(), kBounded), WAIT_OBJECT_0); }

private:
    CHandle done;
    std::vector<std::thread> threads;
};

// A zero timeout only polls, while 20 ms really blocks, so each kind of event is tried both ways.
struct SEventCase {
    const char* label;
    bool manualReset;
    DWORD timeout;
};

class EventWait : public ::testing::TestWithParam<SEventCase> {};

TEST_P(EventWait, AutomaticEventsAreConsumedByTheWaitManualOnesStay) {
    const SEventCase& c = GetParam();
    CHandle event = MakeEvent(c.manualReset);
    ASSERT_NE(event.get(), nullptr);
    EXPECT_EQ(WaitForSingleObject(event.get(), c.timeout), WAIT_TIMEOUT);

    EXPECT_EQ(SetEvent(event.get()), TRUE);
    EXPECT_EQ(WaitForSingleObject(event.get(), c.timeout), WAIT_OBJECT_0);
    // The wait before this one reset an automatic event, so a second wait times out; a manual
    // event still answers.
    EXPECT_EQ(WaitForSingleObject(event.get(), c.timeout), c.manualReset ? WAIT_OBJECT_0 : WAIT_TIMEOUT);

    EXPECT_EQ(SetEvent(event.get()), TRUE);
    // Resetting withdraws a signal that no wait has taken yet, for both kinds of event.
    EXPECT_EQ(ResetEvent(event.get()), TRUE);
    EXPECT_EQ(WaitForSingleObject(event.get(), c.timeout), WAIT_TIMEOUT);
}

// The labels become part of the test names, so they must be unique and hold only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Sync, EventWait,
                         ::testing::Values(SEventCase{"AutoZero", false, 0},
                                           SEventCase{"AutoFinite", false, 20},
                                           SEventCase{"ManualZero", true, 0},
                                           SEventCase{"ManualFinite", true, 20}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(Sync, EventsStartSignalledWhenAsked) {
    for (bool manualReset : {false, true}) {
        CHandle event = MakeEvent(manualReset, true);
        EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_OBJECT_0);
    }
}

TEST(Sync, FiniteWaitTimesOutAfterItsTime) {
    CHandle event = MakeEvent(true);
    LARGE_INTEGER before{}, after{}, frequency{};
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&before);
    EXPECT_EQ(WaitForSingleObject(event.get(), 30), WAIT_TIMEOUT);
    QueryPerformanceCounter(&after);
    // Turns 30 ms into counter ticks, multiplying first so that the integer division loses little:
    // at 10,000,000 ticks a second this is 300,000. Only the lower bound is checked, since a busy
    // machine may wake the thread late.
    EXPECT_GE(after.QuadPart - before.QuadPart, frequency.QuadPart * 30 / 1000);
}

TEST(Sync, SetEventOnAutomaticEventWakesExactlyOneWaiterEachTime) {
    CHandle event = MakeEvent(false);
    CWaiters waiters(event.get(), 3);
    // Three waiters and one signal per round leave 2, 1 and then 0 waiting, so all have been
    // released before the destructor joins them.
    for (int remaining = 2; remaining >= 0; --remaining) {
        EXPECT_EQ(SetEvent(event.get()), TRUE);
        waiters.AwaitOne();
        // A woken waiter leaves the list before it runs, so the count is exact.
        EXPECT_EQ(WaitForWaitersForTest(event.get(), remaining, 0), TRUE);
        // The query passes when at least that many threads wait. Passing for one number and
        // failing for the next pins the count exactly.
        EXPECT_EQ(WaitForWaitersForTest(event.get(), remaining + 1, 0), FALSE);
        // The woken thread used up the signal, so nothing is left for this wait.
        EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_TIMEOUT);
    }
}

// The last field is how many of three waiting threads one pulse should wake.
struct SPulseCase {
    const char* label;
    bool manualReset;
    int woken;
};

class Pulse : public ::testing::TestWithParam<SPulseCase> {};

TEST_P(Pulse, WakesTheWaitersOfThatMomentAndLeavesTheEventReset) {
    const SPulseCase& c = GetParam();
    CHandle event = MakeEvent(c.manualReset);
    EXPECT_EQ(PulseEvent(event.get()), TRUE);  // nobody waits: nothing is kept
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_TIMEOUT);

    CWaiters waiters(event.get(), 3);
    EXPECT_EQ(PulseEvent(event.get()), TRUE);
    for (int i = 0; i < c.woken; ++i) waiters.AwaitOne();
    EXPECT_EQ(WaitForWaitersForTest(event.get(), 3 - c.woken, 0), TRUE);
    // With an automatic event one thread wakes, so two are still listed and asking for three
    // fails; with a manual event none is left and asking for one fails.
    EXPECT_EQ(WaitForWaitersForTest(event.get(), 3 - c.woken + 1, 0), FALSE);
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_TIMEOUT);
    // The woken threads were already counted by AwaitOne, so any further count would mean that the
    // pulse woke too many.
    EXPECT_EQ(waiters.TakeFinished(), 0);

    // Frees the threads still blocked, or the destructor would never finish joining. The automatic
    // case needs two more pulses, the manual case none.
    for (int i = c.woken; i < 3; ++i) EXPECT_EQ(PulseEvent(event.get()), TRUE);
}

INSTANTIATE_TEST_SUITE_P(Sync, Pulse,
                         ::testing::Values(SPulseCase{"Manual", true, 3}, SPulseCase{"Automatic", false, 1}),
                         [](const auto& info) { return std::string(info.param.label); });

// The maximum must be at least 1 and the initial count must lie between 0 and the maximum; each
// row breaks one of these rules.
TEST(Sync, SemaphoreCreationRefusesBadCounts) {
    struct {
        LONG initial;
        LONG maximum;
    } const cases[] = {{0, 0}, {0, -1}, {-1, 1}, {2, 1}};
    for (const auto& c : cases) {
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(CreateSemaphoreA(nullptr, c.initial, c.maximum, nullptr), nullptr)
            << c.initial << "/" << c.maximum;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
}

TEST(Sync, SemaphoreCountsWaitsAndReleases) {
    CHandle semaphore = MakeSemaphore(1, 3);
    LONG previous = -1;
    EXPECT_EQ(ReleaseSemaphore(semaphore.get(), 2, &previous), TRUE);
    // The count reported is the one before the release: 1, which the release raises to 3. Three
    // waits then succeed and a fourth times out.
    EXPECT_EQ(previous, 1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(WaitForSingleObject(semaphore.get(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(semaphore.get(), 0), WAIT_TIMEOUT);
}

TEST(Sync, ReleasePastTheMaximumFailsAndChangesNothing) {
    CHandle semaphore = MakeSemaphore(1, 2);
    // The count is 1 of at most 2, so releasing 2 would go over. Adding INT32_MAX to 1 would
    // overflow a LONG, and that must be refused too instead of wrapping to a negative count.
    struct {
        LONG count;
        DWORD error;
    } const cases[] = {{2, ERROR_TOO_MANY_POSTS},
                       {INT32_MAX, ERROR_TOO_MANY_POSTS},
                       {0, ERROR_INVALID_PARAMETER},
                       {-1, ERROR_INVALID_PARAMETER}};
    for (const auto& c : cases) {
        // A value no semaphore can report, which shows that a failed release leaves the output
        // alone.
        LONG previous = -7;
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(ReleaseSemaphore(semaphore.get(), c.count, &previous), FALSE) << c.count;
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(previous, -7);
    }
    // One wait succeeds and the next does not, so the count is still 1. From 0 the release of 2
    // that was refused above now just fits.
    EXPECT_EQ(WaitForSingleObject(semaphore.get(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(semaphore.get(), 0), WAIT_TIMEOUT);
    EXPECT_EQ(ReleaseSemaphore(semaphore.get(), 2, nullptr), TRUE);
}

TEST(Sync, WaitForAnyAnswersTheLowestSignalledIndexAndTakesOnlyThatOne) {
    // Bit i says whether event i starts signalled. 0b1010 sets events 1 and 3: the wait answers 1
    // and resets that event, while event 3 must stay set.
    struct {
        unsigned signalled;
        DWORD lowest;
    } const cases[] = {{0b1010, 1}, {0b0100, 2}, {0b1111, 0}, {0b1000, 3}};
    for (const auto& c : cases) {
        std::vector<CHandle> events;
        HANDLE handles[4];
        for (int i = 0; i < 4; ++i) {
            events.push_back(MakeEvent(false, (c.signalled >> i) & 1));
            // The vector owns the events; this array only borrows the handles for the call.
            handles[i] = events.back().get();
        }
        EXPECT_EQ(WaitForMultipleObjects(4, handles, FALSE, 0), WAIT_OBJECT_0 + c.lowest);
        for (DWORD i = 0; i < 4; ++i) {
            const bool stillSet = ((c.signalled >> i) & 1) && i != c.lowest;
            EXPECT_EQ(WaitForSingleObject(handles[i], 0), stillSet ? WAIT_OBJECT_0 : WAIT_TIMEOUT)
                << "set " << c.signalled << " index " << i;
        }
    }
}

TEST(Sync, WaitForAnyWakesForTheObjectSignalledLater) {
    CHandle command = MakeEvent(false);
    CHandle ring = MakeSemaphore(0, 16);
    HANDLE handles[] = {command.get(), ring.get()};
    DWORD result = WAIT_FAILED;
    std::thread worker([&] { result = WaitForMultipleObjects(2, handles, FALSE, INFINITE); });
    // Once the worker is listed on the semaphore it is truly blocked, so the release has to wake
    // it and not merely be found on entry.
    EXPECT_EQ(WaitForWaitersForTest(ring.get(), 1, kBounded), TRUE);
    EXPECT_EQ(ReleaseSemaphore(ring.get(), 1, nullptr), TRUE);
    worker.join();
    // The semaphore is at index 1. Its count went to the worker, so the probe after this finds
    // nothing.
    EXPECT_EQ(result, WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForSingleObject(ring.get(), 0), WAIT_TIMEOUT);
}

TEST(Sync, WaitForAllTakesEverythingAtOnceOrNothing) {
    CHandle first = MakeEvent(false, true);
    CHandle second = MakeEvent(false);
    HANDLE handles[] = {first.get(), second.get()};
    EXPECT_EQ(WaitForMultipleObjects(2, handles, TRUE, 0), WAIT_TIMEOUT);
    // The same check with a real wait, as giving up after blocking must also leave the signalled
    // event alone.
    EXPECT_EQ(WaitForMultipleObjects(2, handles, TRUE, 20), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(first.get(), 0), WAIT_OBJECT_0);  // untouched by the failed waits

    SetEvent(first.get());
    SetEvent(second.get());
    // A wait for all answers WAIT_OBJECT_0 with no index, and resets both automatic events
    // together.
    EXPECT_EQ(WaitForMultipleObjects(2, handles, TRUE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(first.get(), 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(second.get(), 0), WAIT_TIMEOUT);
}

TEST(Sync, WaitForAllWakesOnlyWhenTheLastObjectIsSignalled) {
    CHandle gate = MakeEvent(true);
    CHandle semaphore = MakeSemaphore(0, 1);
    HANDLE handles[] = {gate.get(), semaphore.get()};
    DWORD result = WAIT_FAILED;
    std::thread worker([&] { result = WaitForMultipleObjects(2, handles, TRUE, INFINITE); });
    EXPECT_EQ(WaitForWaitersForTest(gate.get(), 1, kBounded), TRUE);
    // The gate is a manual event and stays set, so it still counts when the semaphore is released
    // later.
    SetEvent(gate.get());
    EXPECT_EQ(WaitForWaitersForTest(semaphore.get(), 1, 0), TRUE);  // still waiting
    EXPECT_EQ(ReleaseSemaphore(semaphore.get(), 1, nullptr), TRUE);
    worker.join();
    EXPECT_EQ(result, WAIT_OBJECT_0);
    // The finished wait took the semaphore's count but left the manual event signalled.
    EXPECT_EQ(WaitForSingleObject(semaphore.get(), 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(gate.get(), 0), WAIT_OBJECT_0);
}

// A live kernel object that is neither event nor semaphore, so it must be refused for its kind and
// not for being an unknown handle.
class CNotWaitable : public CKernelObject {};

TEST(Sync, WaitsOnBadHandlesFailWithoutTouchingThem) {
    HANDLE closed = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    CloseHandle(closed);
    HANDLE notWaitable = new CNotWaitable;
    // Apart from the last one, these values do not point to a live object, so the calls must
    // recognise them as bad without reading through them.
    for (HANDLE bad : {static_cast<HANDLE>(nullptr), InvalidHandleValue(), reinterpret_cast<HANDLE>(0x1234),
                       closed, notWaitable}) {
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(WaitForSingleObject(bad, 0), WAIT_FAILED);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_EQ(SetEvent(bad), FALSE);
        EXPECT_EQ(ReleaseSemaphore(bad, 1, nullptr), FALSE);
        EXPECT_EQ(GetKernelObjectName(bad), "");
    }
    CloseHandle(notWaitable);
}

TEST(Sync, WaitForMultipleObjectsRefusesBadArguments) {
    CHandle event = MakeEvent(true, true);
    HANDLE one = event.get();
    // One handle more than the limit allows. The event is manual and signalled, so valid waits on
    // it succeed however often it is used.
    std::vector<HANDLE> many(MAXIMUM_WAIT_OBJECTS + 1, one);
    HANDLE twice[] = {one, one};
    HANDLE withBad[] = {one, reinterpret_cast<HANDLE>(0x1234)};
    struct {
        const char* label;
        DWORD count;
        const HANDLE* handles;
        BOOL waitAll;
        DWORD error;
    } const cases[] = {
        {"no objects", 0, &one, FALSE, ERROR_INVALID_PARAMETER},
        {"too many", MAXIMUM_WAIT_OBJECTS + 1, many.data(), FALSE, ERROR_INVALID_PARAMETER},
        {"null array", 1, nullptr, FALSE, ERROR_INVALID_PARAMETER},
        {"twice in wait for all", 2, twice, TRUE, ERROR_INVALID_PARAMETER},
        {"bad handle", 2, withBad, FALSE, ERROR_INVALID_HANDLE},
    };
    for (const auto& c : cases) {
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(WaitForMultipleObjects(c.count, c.handles, c.waitAll, 0), WAIT_FAILED) << c.label;
        EXPECT_EQ(GetLastError(), c.error) << c.label;
    }
    // Repeating a handle is refused only when waiting for all; waiting for any accepts it, and a
    // count exactly at the limit is allowed.
    EXPECT_EQ(WaitForMultipleObjects(2, twice, FALSE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, many.data(), FALSE, 0), WAIT_OBJECT_0);
}

TEST(Sync, CallsOnTheWrongKindOfObjectFail) {
    CHandle event = MakeEvent(true);
    CHandle semaphore = MakeSemaphore(0, 1);
    // The calls are stored as functions so that one loop can make the same two checks on each:
    // FALSE and ERROR_INVALID_HANDLE.
    const std::function<BOOL()> calls[] = {
        [&] { return SetEvent(semaphore.get()); },
        [&] { return ResetEvent(semaphore.get()); },
        [&] { return PulseEvent(semaphore.get()); },
        [&] { return ReleaseSemaphore(event.get(), 1, nullptr); },
    };
    for (const auto& call : calls) {
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(call(), FALSE);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
    // The refused SetEvent and PulseEvent must not have added a count.
    EXPECT_EQ(WaitForSingleObject(semaphore.get(), 0), WAIT_TIMEOUT);
}

TEST(Sync, ClosingAHandleDuringAWaitKeepsTheObjectUntilTheWaitEnds) {
    // A raw handle, because the test itself closes it in the middle of the wait.
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    DWORD result = WAIT_FAILED;
    // The limit is finite because nobody can signal the event once its handle is closed. The wait
    // must end with WAIT_TIMEOUT, not WAIT_FAILED.
    std::thread worker([&] { result = WaitForSingleObject(event, 50); });
    EXPECT_EQ(WaitForWaitersForTest(event, 1, kBounded), TRUE);
    EXPECT_EQ(CloseHandle(event), TRUE);
    worker.join();
    EXPECT_EQ(result, WAIT_TIMEOUT);
}

TEST(Sync, NamesAreKeptAndNeverShareAnObject) {
    CHandle first(CreateSemaphoreA(nullptr, 1, 1, "voice events"));
    // Starts at 0 while the first semaphore of the same name starts at 1, so the timeout further
    // down shows that the two are separate objects.
    CHandle second(CreateSemaphoreA(nullptr, 0, 1, "voice events"));
    CHandle named(CreateEventA(nullptr, TRUE, FALSE, "frame"));
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(GetKernelObjectName(first.get()), "voice events");
    EXPECT_EQ(GetKernelObjectName(named.get()), "frame");
    // The temporary handle lives until the end of the full expression, so the event is still open
    // when its name is read.
    EXPECT_EQ(GetKernelObjectName(MakeEvent(true).get()), "");
    EXPECT_EQ(WaitForSingleObject(second.get(), 0), WAIT_TIMEOUT);

    const std::string tooLong(MAX_PATH + 1, 'n');
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(CreateEventA(nullptr, TRUE, FALSE, tooLong.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
    EXPECT_EQ(CreateSemaphoreA(nullptr, 0, 1, tooLong.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
}

// A critical section and a second thread that tries it on request.
class CriticalSection : public ::testing::Test {
protected:
    void SetUp() override { InitializeCriticalSection(&section); }
    void TearDown() override { DeleteCriticalSection(&section); }

    // A try on the owning thread would succeed by recursion, so only another thread can show
    // whether the section is held. That thread also does the leaving, since a leave by a non-owner
    // has no effect. It is joined before the return, which makes reading the result and the
    // captured references valid.
    BOOL TryFromAnotherThread(bool leaveAfter = true) {
        BOOL entered = FALSE;
        std::thread([&] {
            entered = TryEnterCriticalSection(&section);
            if (entered && leaveAfter) LeaveCriticalSection(&section);
        }).join();
        return entered;
    }

    CRITICAL_SECTION section{};
};

TEST_F(CriticalSection, IsRecursiveForItsOwnerAndFreeAfterTheLastLeave) {
    EnterCriticalSection(&section);
    EnterCriticalSection(&section);
    // A successful try counts as an entry like the two before it, so three leaves are needed.
    // After two the section is still held.
    EXPECT_EQ(TryEnterCriticalSection(&section), TRUE);
    EXPECT_EQ(TryFromAnotherThread(), FALSE);
    LeaveCriticalSection(&section);
    LeaveCriticalSection(&section);
    EXPECT_EQ(TryFromAnotherThread(), FALSE);
    LeaveCriticalSection(&section);
    EXPECT_EQ(TryFromAnotherThread(), TRUE);
}

TEST_F(CriticalSection, LeaveByAThreadThatDoesNotOwnItDoesNothing) {
    EnterCriticalSection(&section);
    // The helper thread has ended before the check, so the section can only still be held because
    // its leave was ignored.
    std::thread([&] { LeaveCriticalSection(&section); }).join();
    EXPECT_EQ(TryFromAnotherThread(), FALSE);
    LeaveCriticalSection(&section);
    EXPECT_EQ(TryFromAnotherThread(), TRUE);
}

TEST_F(CriticalSection, ExcludesOtherThreadsUnderContention) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                EnterCriticalSection(&section);
                // A plain int with a separate read and write: without the section, two threads
                // could read the same value and lose an increment. The total must be 4 * 20000 =
                // 80000.
                counter = counter + 1;
                LeaveCriticalSection(&section);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(counter, kThreads * kRounds);
    EXPECT_EQ(TryFromAnotherThread(), TRUE);
}

TEST(Sync, InterlockedOperationsAnswerTheirDocumentedValues) {
    // The exchange operations answer the value from before the change, while increment and
    // decrement answer the new one. Adding -7 to 5 therefore answers 5 and leaves -2.
    struct {
        const char* label;
        LONG start;
        std::function<LONG(volatile LONG*)> operation;
        LONG answer;
        LONG after;
    } const cases[] = {
        {"exchange", 5, [](volatile LONG* t) { return InterlockedExchange(t, 9); }, 5, 9},
        {"compare-exchange match", 5, [](volatile LONG* t) { return InterlockedCompareExchange(t, 9, 5); }, 5,
         9},
        {"compare-exchange miss", 5, [](volatile LONG* t) { return InterlockedCompareExchange(t, 9, 4); }, 5,
         5},
        {"exchange-add", 5, [](volatile LONG* t) { return InterlockedExchangeAdd(t, -7); }, 5, -2},
        {"increment wraps", INT32_MAX, [](volatile LONG* t) { return InterlockedIncrement(t); }, INT32_MIN,
         INT32_MIN},
        {"decrement", 0, [](volatile LONG* t) { return InterlockedDecrement(t); }, -1, -1},
    };
    for (const auto& c : cases) {
        volatile LONG target = c.start;
        EXPECT_EQ(c.operation(&target), c.answer) << c.label;
        EXPECT_EQ(target, c.after) << c.label;
        // A null target is answered with 0 by each operation, whatever the row's other values are.
        EXPECT_EQ(c.operation(nullptr), 0) << c.label;
    }
}

TEST(Sync, InterlockedIncrementsFromManyThreadsAreNotLost) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 50000;
    volatile LONG counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) InterlockedIncrement(&counter);
        });
    }
    for (std::thread& thread : threads) thread.join();
    // 4 * 50000 = 200000; a smaller total would mean that two increments had overlapped.
    EXPECT_EQ(counter, kThreads * kRounds);
}

TEST(Sync, NullCriticalSectionsAreIgnored) {
    InitializeCriticalSection(nullptr);
    EnterCriticalSection(nullptr);
    // With no section there is nothing to own, so the try reports failure, and entering must
    // return at once instead of blocking.
    EXPECT_EQ(TryEnterCriticalSection(nullptr), FALSE);
    LeaveCriticalSection(nullptr);
    DeleteCriticalSection(nullptr);
}

}  // namespace
