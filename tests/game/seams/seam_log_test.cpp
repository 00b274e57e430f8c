#include "game/seams/seam_log.h"

#include <cstdint>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32/win32_thread.h"

namespace {

struct SCall {
    std::string name;
    std::uint32_t threadId;
    bool operator==(const SCall&) const = default;
};

std::vector<SCall> Take() {
    std::vector<SCall> calls;
    for (const SSeamCall& call : TakeSeamCalls()) calls.push_back({call.name, call.threadId});
    return calls;
}

// A worker thread that runs one step each time the test hands over, and hands back when it is done.
class CTurnTaker {
public:
    template <class TStep>
    explicit CTurnTaker(TStep step)
        : thread([this, step] {
              id = win32::GetCurrentThreadId();
              back.release();
              for (int turn = 0;; ++turn) {
                  go.acquire();
                  if (done) return;
                  step(turn);
                  back.release();
              }
          }) {
        back.acquire();
    }
    ~CTurnTaker() {
        done = true;
        go.release();
        thread.join();
    }
    void Turn() {
        go.release();
        back.acquire();
    }
    std::uint32_t GetId() const { return id; }

private:
    std::binary_semaphore go{0};
    std::binary_semaphore back{0};
    bool done = false;
    std::uint32_t id = 0;
    std::thread thread;
};

class SeamLogTest : public ::testing::Test {
protected:
    void SetUp() override { TakeSeamCalls(); }
    void TearDown() override { StartSeamLog(); }
};

// Calls made in turn by the main thread, a worker and, after it ended, another worker (which takes over the
// first one's ring) come back in the order they were made, each with its thread; a take empties the log.
TEST_F(SeamLogTest, CallsOfSeveralThreadsComeBackInTheOrderTheyWereMadeWithTheirThreads) {
    const std::uint32_t self = win32::GetCurrentThreadId();
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    RecordSeamCall("main 0");
    {
        CTurnTaker worker([](int turn) { RecordSeamCall(turn == 0 ? "first 0" : "first 1"); });
        first = worker.GetId();
        worker.Turn();
        RecordSeamCall("main 1");
        worker.Turn();
    }
    RecordSeamCall("main 2");
    {
        CTurnTaker worker([](int /*turn*/) { RecordSeamCall("second 0"); });
        second = worker.GetId();
        worker.Turn();
    }
    RecordSeamCall("main 3");
    EXPECT_EQ(Take(), (std::vector<SCall>{{"main 0", self},
                                          {"first 0", first},
                                          {"main 1", self},
                                          {"first 1", first},
                                          {"main 2", self},
                                          {"second 0", second},
                                          {"main 3", self}}));
    EXPECT_TRUE(Take().empty());
}

// Turns of half the capacity each, a worker's three (its own calls go round its ring) and the main
// thread's two in between: the log keeps the last kSeamLogCapacity calls of both, oldest first.
TEST_F(SeamLogTest, TheLogKeepsTheLastCallsOfAllThreadsTogether) {
    constexpr std::uint32_t kHalf = kSeamLogCapacity / 2;
    // Distinct names that live for the run: each mark is an empty string of its own.
    static const char marks[5 * kHalf + 1] = {};
    std::uint32_t next = 0;
    const auto recordHalf = [&next] {
        for (std::uint32_t i = 0; i < kHalf; ++i) RecordSeamCall(&marks[next++]);
    };
    CTurnTaker worker([&recordHalf](int /*turn*/) { recordHalf(); });
    for (int turn = 0; turn < 5; ++turn) {
        if (turn % 2 == 0) {
            worker.Turn();
        } else {
            recordHalf();
        }
    }
    const std::vector<SSeamCall> calls = TakeSeamCalls();
    ASSERT_EQ(calls.size(), kSeamLogCapacity);
    for (std::uint32_t i = 0; i < kSeamLogCapacity; ++i) ASSERT_EQ(calls[i].name, &marks[3 * kHalf + i]) << i;
}

// While stopped the log records nothing, on any thread, and keeps what it held.
TEST_F(SeamLogTest, AStoppedLogRecordsNothingAndKeepsWhatItHeld) {
    RecordSeamCall("before");
    StopSeamLog();
    RecordSeamCall("stopped");
    std::thread([] { RecordSeamCall("stopped elsewhere"); }).join();
    StartSeamLog();
    RecordSeamCall("after");
    const std::uint32_t self = win32::GetCurrentThreadId();
    EXPECT_EQ(Take(), (std::vector<SCall>{{"before", self}, {"after", self}}));
}

}  // namespace
