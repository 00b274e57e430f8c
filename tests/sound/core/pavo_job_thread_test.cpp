/*
 * Checks on which thread a job runs: the caller's while no worker is running, the worker's between
 * Start and Stop. A job records its thread, its COM state and a run count in an SSeen on the
 * test's stack. The tests read that record straight after Run, so Run must not return before the
 * job has finished.
 */
#include "sound/core/pavo_job_thread.h"

#include <vector>

#include <gtest/gtest.h>

#include "platform/win32/win32_com.h"
#include "platform/win32/win32_thread.h"

namespace {

struct SSeen {
    win32::DWORD thread = 0;
    bool com = false;
    int runs = 0;
};

void Record(void* argument) {
    auto* seen = static_cast<SSeen*>(argument);
    seen->thread = win32::GetCurrentThreadId();
    seen->com = win32::IsComInitializedOnThread();
    ++seen->runs;
}

TEST(JobThreadTest, WithoutAThreadAJobRunsOnTheCaller) {
    CPavoJobThread jobs;
    SSeen seen;
    jobs.Run(Record, &seen);
    EXPECT_EQ(seen.runs, 1);
    EXPECT_EQ(seen.thread, win32::GetCurrentThreadId());
    EXPECT_FALSE(jobs.IsRunning());
}

TEST(JobThreadTest, JobsRunOneByOneOnTheThreadInTheMultithreadedApartment) {
    CPavoJobThread jobs;
    ASSERT_TRUE(jobs.Start());
    // Starting a running thread is refused and leaves the first worker in place, as the jobs below
    // show.
    EXPECT_FALSE(jobs.Start());
    SSeen first;
    SSeen second;
    jobs.Run(Record, &first);
    jobs.Run(Record, &second);
    EXPECT_EQ(first.runs, 1);
    EXPECT_NE(first.thread, win32::GetCurrentThreadId());
    EXPECT_EQ(second.thread, first.thread);
    EXPECT_TRUE(first.com);

    jobs.Stop();
    EXPECT_FALSE(jobs.IsRunning());
    SSeen after;
    // After Stop, Run falls back to the caller instead of dropping the job or waiting for a
    // worker.
    jobs.Run(Record, &after);
    EXPECT_EQ(after.thread, win32::GetCurrentThreadId());
    // A stopped thread starts again.
    ASSERT_TRUE(jobs.Start());
    jobs.Run(Record, &after);
    EXPECT_NE(after.thread, win32::GetCurrentThreadId());
}

}  // namespace
