#include "game/stage/stage_thread_pool.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "game/stage/stage_jobs.h"
#include "tests/game/stage/scripted_jobs.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/failing_allocator.h"

namespace {

// Counts the notifications it is given.
class CNotifyCounter : public IStageJobNotify {
public:
    void Notify(CStageSceneJob* job) override {
        std::lock_guard<std::mutex> lock(mutex);
        notified.push_back(job);
    }
    std::vector<CStageSceneJob*> Notified() {
        std::lock_guard<std::mutex> lock(mutex);
        return notified;
    }

private:
    std::mutex mutex;
    std::vector<CStageSceneJob*> notified;
};

class StageThreadPoolTest : public CEngineFixture {
protected:
    void SetUp() override {
        CEngineFixture::SetUp();
        CJobScript::Get().Reset();
        systemBytes = Heap()->BytesInUse();
    }
    void TearDown() override {
        if (jobs != nullptr) jobs->Release();
        // The pool's threads and locks came from the engine system: all of it is back.
        EXPECT_EQ(Heap()->BytesInUse(), systemBytes);
        EXPECT_EQ(heap.BytesInUse(), 0);
        CEngineFixture::TearDown();
    }
    void Make(std::int32_t slots = 2) {
        kinds = ScriptedKinds(slots);
        jobs = CStageJobSystem::Create(&heap, kinds.data());
        ASSERT_NE(jobs, nullptr);
    }
    // Waits (bounded) until the job reports finished.
    static bool Finishes(CStageSceneJob* job) {
        for (int i = 0; i < 10000; ++i) {
            if (job->IsFinished()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    CFailingAllocator heap{1 << 20};
    std::vector<StageJobKind> kinds;
    CStageJobSystem* jobs = nullptr;
    std::int32_t systemBytes = 0;
};

TEST_F(StageThreadPoolTest, SlotsOfAKindComeHighestFirstAndRunOutUntilOneIsReturned) {
    Make();
    CStageSceneJob* first = jobs->TakeSlot(2);
    CStageSceneJob* second = jobs->TakeSlot(2);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(jobs->TakeSlot(2), nullptr);
    // Other kinds keep their own slots.
    EXPECT_NE(jobs->TakeSlot(1), nullptr);
    jobs->ReturnSlot(first);
    EXPECT_EQ(jobs->TakeSlot(2), first);
    jobs->ReturnSlot(second);
    jobs->ReturnSlot(first);
    // Slot 1 again first: the highest free index.
    EXPECT_EQ(jobs->TakeSlot(2), first);
    EXPECT_EQ(jobs->TakeSlot(2), second);
    EXPECT_EQ(jobs->TakeSlot(4), nullptr);
    EXPECT_EQ(jobs->TakeSlot(-1), nullptr);
}

TEST_F(StageThreadPoolTest, TwoJobsRunAtOnceOnTwoWorkersAndAThirdWaitsForOne) {
    Make();
    CJobScript& script = CJobScript::Get();
    for (std::int32_t kind = 0; kind < 3; ++kind) script.Hold(kind);
    CNotifyCounter notify;
    CStageSceneJob* a = jobs->TakeSlot(0);
    CStageSceneJob* b = jobs->TakeSlot(1);
    CStageSceneJob* c = jobs->TakeSlot(2);
    EXPECT_TRUE(a->IsFinished());  // a slot starts finished
    ASSERT_EQ(a->Submit(&notify), 1);
    EXPECT_FALSE(a->IsFinished());
    ASSERT_EQ(b->Submit(&notify), 1);
    ASSERT_TRUE(script.WaitStarted(2));
    ASSERT_EQ(c->Submit(&notify), 1);

    const std::vector<SJobRun> started = script.Started();
    ASSERT_EQ(started.size(), 2u);
    EXPECT_NE(started[0].thread, started[1].thread);
    EXPECT_NE(started[0].thread, std::this_thread::get_id());
    EXPECT_FALSE(a->IsFinished());
    EXPECT_FALSE(b->IsFinished());
    EXPECT_FALSE(c->IsFinished());
    EXPECT_TRUE(notify.Notified().empty());

    script.Release();
    ASSERT_TRUE(script.WaitStarted(3));
    EXPECT_EQ(script.Started()[2].kind, 2);
    script.Release(2);
    EXPECT_TRUE(Finishes(a));
    EXPECT_TRUE(Finishes(b));
    EXPECT_TRUE(Finishes(c));
    EXPECT_EQ(notify.Notified().size(), 3u);
    // Each job ran with its own input block.
    for (const SJobRun& run : script.Runs()) {
        const CStageSceneJob* job = run.kind == 0 ? a : run.kind == 1 ? b : c;
        EXPECT_EQ(run.input, job->GetInput());
    }
}

// The input of a job that submits further jobs from its worker.
struct SPostingInput {
    std::int32_t count;
    CStageSceneJob* posted[2];
};

void PostingJob(void* input, void* work) {
    CJobScript::Run<0>(input, work);
    const auto* posting = static_cast<const SPostingInput*>(input);
    for (std::int32_t i = 0; i < posting->count; ++i) posting->posted[i]->Submit(nullptr);
}

TEST_F(StageThreadPoolTest, AJobPostedFromAWorkerRunsNextOnItAndASecondGoesToTheIdleWorker) {
    for (const std::int32_t count : {1, 2}) {
        SCOPED_TRACE(count);
        CJobScript::Get().Reset();
        // The second posted job is held on the idle worker, so that it cannot finish there and take the
        // first from the ring before the poster's worker comes back for it.
        if (count == 2) CJobScript::Get().Hold(2);
        kinds = ScriptedKinds();
        kinds[0].function = &PostingJob;
        jobs = CStageJobSystem::Create(&heap, kinds.data());
        ASSERT_NE(jobs, nullptr);
        static_assert(sizeof(SPostingInput) <= sizeof(StageGridSpanJobInput));
        CStageSceneJob* poster = jobs->TakeSlot(0);
        auto* input = static_cast<SPostingInput*>(poster->GetInput());
        *input = {count, {jobs->TakeSlot(1), jobs->TakeSlot(2)}};
        ASSERT_EQ(poster->Submit(nullptr), 1);
        ASSERT_TRUE(CJobScript::Get().WaitStarted(1 + count));
        if (count == 2) CJobScript::Get().Release();
        EXPECT_TRUE(Finishes(poster));
        for (std::int32_t i = 0; i < count; ++i) EXPECT_TRUE(Finishes(input->posted[i])) << i;

        std::vector<SJobRun> runs = CJobScript::Get().Runs();
        ASSERT_EQ(runs.size(), static_cast<std::size_t>(1 + count));
        std::sort(runs.begin(), runs.end(), [](const SJobRun& a, const SJobRun& b) { return a.kind < b.kind; });
        // The first posted job waited for the poster's worker, even with the other worker idle; a second
        // one is not held up behind it.
        EXPECT_EQ(runs[1].thread, runs[0].thread);
        if (count == 2) {
            EXPECT_NE(runs[2].thread, runs[0].thread);
        }
        jobs->Release();
        jobs = nullptr;
    }
}

// Submits its job again from the notification, a given number of times.
class CResubmitter : public IStageJobNotify {
public:
    explicit CResubmitter(std::int32_t again) : again(again) {}
    void Notify(CStageSceneJob* job) override {
        ++notified;
        if (again-- > 0) job->Submit(this);
    }
    std::int32_t again;
    std::int32_t notified = 0;
};

TEST_F(StageThreadPoolTest, AJobSubmittedAgainFromItsNotificationRunsAndNotifiesAgain) {
    Make();
    CStageSceneJob* job = jobs->TakeSlot(3);
    CResubmitter notify(2);
    ASSERT_EQ(job->Submit(&notify), 1);
    ASSERT_TRUE(CJobScript::Get().WaitStarted(3));
    EXPECT_TRUE(Finishes(job));
    const std::vector<SJobRun> runs = CJobScript::Get().Runs();
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(notify.notified, 3);
    // Each run came straight after the last on the same worker.
    EXPECT_EQ(runs[1].thread, runs[0].thread);
    EXPECT_EQ(runs[2].thread, runs[0].thread);
}

TEST_F(StageThreadPoolTest, AFullRingAnswersZeroAndLeavesTheJobFinished) {
    Make(8);
    CJobScript& script = CJobScript::Get();
    script.Hold(0);
    std::vector<CStageSceneJob*> taken;
    for (std::int32_t kind = 0; kind < 2; ++kind) {
        for (int s = 0; s < 8; ++s) taken.push_back(jobs->TakeSlot(kind));
    }
    // Two run on the workers, eight wait in the ring.
    ASSERT_EQ(taken[0]->Submit(nullptr), 1);
    ASSERT_EQ(taken[1]->Submit(nullptr), 1);
    ASSERT_TRUE(script.WaitStarted(2));
    for (int i = 2; i < 10; ++i) ASSERT_EQ(taken[i]->Submit(nullptr), 1) << i;

    CNotifyCounter notify;
    EXPECT_EQ(taken[10]->Submit(&notify), 0);
    EXPECT_TRUE(taken[10]->IsFinished());
    EXPECT_TRUE(notify.Notified().empty());

    script.Release(8);
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(Finishes(taken[i])) << i;
    EXPECT_EQ(script.Runs().size(), 10u);
}

TEST_F(StageThreadPoolTest, ReleaseWaitsForTheRunningJobsAndFreesEverything) {
    Make();
    CJobScript& script = CJobScript::Get();
    script.Hold(0);
    CStageSceneJob* running[2] = {jobs->TakeSlot(0), jobs->TakeSlot(0)};
    for (CStageSceneJob* job : running) ASSERT_EQ(job->Submit(nullptr), 1);
    ASSERT_TRUE(script.WaitStarted(2));
    ASSERT_EQ(jobs->TakeSlot(3)->Submit(nullptr), 1);
    // The held jobs go on while the release waits for them; whether the queued one is handed out before
    // the shutdown depends on timing, but nothing hangs and everything is freed (checked by the tear-down).
    std::thread releaser([this] {
        jobs->Release();
        jobs = nullptr;
    });
    script.Release(2);
    releaser.join();
    EXPECT_GE(script.Runs().size(), 2u);
}

TEST_F(StageThreadPoolTest, AFailedCreationReleasesEverythingItMade) {
    kinds = ScriptedKinds();
    // Every request of the creation refused in turn, until one more than it makes succeeds.
    std::int32_t k = 1;
    for (; k < 200; ++k) {
        heap.FailRequest(k);
        CStageJobSystem* made = CStageJobSystem::Create(&heap, kinds.data());
        if (made != nullptr) {
            made->Release();
            break;
        }
        EXPECT_EQ(heap.BytesInUse(), 0) << "request " << k;
        EXPECT_EQ(Heap()->BytesInUse(), systemBytes) << "request " << k;
    }
    EXPECT_GT(k, 8);
    EXPECT_LT(k, 200);
    heap.FailRequest(0);
}

}  // namespace
