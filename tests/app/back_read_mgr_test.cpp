/*
 * Runs jobs through the manager's real worker thread and checks how they are ordered, held back,
 * parked, cancelled and dropped on a reset. A test queues jobs with AddJob and wakes the worker
 * with Kick or WaitIdle(true); the jobs write their ids to the log that g_log points to, and the
 * test compares them once the worker is idle. BlockingJob and the log's two events hold the worker
 * inside a job, so that a test can act at a known moment. Other tests add the file read manager or
 * a graphics device, and the last compares the queue with a plain model.
 */
#include "app/back_read_mgr.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/archive_format.h"
#include "app/event_holder.h"
#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "app/named_thread.h"
#include "engine/core/dx9_simple_thread.h"
#include "engine/core/dx9_system.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_tex_context.h"
#include "platform/d3d9/d3d9_headless.h"
#include "platform/win32/win32_sync.h"
#include "tests/support/archive_fixture.h"
#include "tests/support/graphics_device_fixture.h"
#include "tools/content/archive_writer.h"
#include "tools/content/texture_writer.h"

namespace {

// Milliseconds; bounds the waits so that a stuck worker fails a test instead of hanging the run.
constexpr win32::DWORD kBound = 10000;

// What the jobs did, in order: their word 0, written on the worker and read after it is idle again.
struct SJobLog {
    // Guards ran and completions, which the worker appends to while a test may be reading.
    std::mutex mutex;
    std::vector<std::uintptr_t> ran;
    std::vector<std::int32_t> completions;
    win32::HANDLE started = nullptr;  // automatic reset
    win32::HANDLE release = nullptr;  // automatic reset
};
// The job functions use this without a check, so it is set before the manager is created and
// cleared only after the manager is released.
SJobLog* g_log = nullptr;

std::int32_t RecordJob(S_BACK_READ_ARGS* arguments) {
    std::lock_guard<std::mutex> guard(g_log->mutex);
    g_log->ran.push_back(arguments->words[0]);
    // The result carries the id, so a completion can be matched to its job: job 1 completes with
    // 10.
    return static_cast<std::int32_t>(arguments->words[0]) * 10;
}

// Holds the worker until the test releases it; records its word 0 afterwards, so that a change of its
// arguments meanwhile would show.
std::int32_t BlockingJob(S_BACK_READ_ARGS* arguments) {
    // Signalled from inside the job, so a test that has waited for it knows the job has left the
    // queue and is running.
    win32::SetEvent(g_log->started);
    win32::WaitForSingleObject(g_log->release, kBound);
    return RecordJob(arguments);
}

void RecordCompletion(std::int32_t result, S_BACK_READ_ARGS* /*arguments*/) {
    std::lock_guard<std::mutex> guard(g_log->mutex);
    g_log->completions.push_back(result);
}

// Word 2 gets id + 1000 as a second value beside the key, for HasJobPair: key 4 with 1002 can only
// be job 2. The completion stays unset unless the caller adds one.
CBackReadJob MakeJob(BackReadWork work, std::uintptr_t id, std::uintptr_t key, std::uint8_t priority) {
    S_BACK_READ_ARGS arguments = {};
    arguments.words[0] = id;
    arguments.words[S_BACK_READ_ARGS::kKeyWord] = key;
    arguments.words[2] = id + 1000;
    CBackReadJob job;
    job.Init(work, nullptr, &arguments, priority);
    return job;
}

// A working folder of its own, the game's pools, an engine file system and a started manager.
class BackReadMgrTest : public CArchiveFixture {
protected:
    BackReadMgrTest() : CArchiveFixture("brm_") {}

    void SetUp() override {
        ResetApplication();
        CArchiveFixture::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be asked
        // for here before anything builds on it.
        if (HasFatalFailure()) return;
        log.started = win32::CreateEventA(nullptr, win32::FALSE, win32::FALSE, nullptr);
        log.release = win32::CreateEventA(nullptr, win32::FALSE, win32::FALSE, nullptr);
        g_log = &log;
        manager = CreateBackReadMgr(GetPool(1));
        ASSERT_NE(manager, nullptr);
    }

    void TearDown() override {
        // The manager goes first, because its worker may still use the log and the events. A test
        // may have released it already; a second release is accepted.
        ReleaseBackReadMgr();
        g_log = nullptr;
        win32::CloseHandle(log.started);
        win32::CloseHandle(log.release);
        CArchiveFixture::TearDown();
        ResetApplication();
    }

    // The worker has finished the wake-up that the last kick started.
    bool WaitWorkerIdle() const {
        // Waits only for the wake already under way and starts none, so jobs left in the queue
        // stay there; WaitIdle(true) is the call that also runs those.
        return win32::WaitForSingleObject(manager->GetIdleEvent()->Get(), kBound) == win32::WAIT_OBJECT_0;
    }
    // Queues a blocking job (word 0 = id) and waits until the worker runs it.
    void StartBlockingJob(std::uintptr_t id, std::uintptr_t key) {
        // Returns with the worker held inside the job. The test must set log.release afterwards,
        // or the job goes on by itself only when its bounded wait runs out.
        ASSERT_EQ(manager->AddJob(MakeJob(&BlockingJob, id, key, 9)), 1);
        ASSERT_EQ(manager->Kick(), 1);
        ASSERT_EQ(win32::WaitForSingleObject(log.started, kBound), win32::WAIT_OBJECT_0);
    }
    std::vector<std::uintptr_t> Ran() {
        // Hands out a copy made under the lock, so the caller can compare it while the worker goes
        // on.
        std::lock_guard<std::mutex> guard(log.mutex);
        return log.ran;
    }

    CBackReadMgr* manager = nullptr;
    SJobLog log;
};

TEST_F(BackReadMgrTest, StartsItsNamedWorkerIdleAndEmpty) {
    EXPECT_EQ(CreateBackReadMgr(GetPool(1)), manager);
    EXPECT_EQ(GetBackReadMgr(), manager);
    EXPECT_STREQ(manager->GetWorker()->GetThread()->GetName(), "CBackReadMgr");
    EXPECT_FALSE(manager->IsBusy());
    EXPECT_FALSE(manager->HasJobs());
    EXPECT_EQ(manager->WaitIdle(false), 1);
    EXPECT_EQ(manager->Kick(), 0);

    ReleaseBackReadMgr();
    EXPECT_EQ(GetBackReadMgr(), nullptr);
    ReleaseBackReadMgr();
}

TEST_F(BackReadMgrTest, HigherPriorityRunsFirstAndEqualOnesInQueueOrder) {
    CBackReadJob job = MakeJob(&RecordJob, 1, 4, 3);
    job.completion = &RecordCompletion;
    ASSERT_EQ(manager->AddJob(job), 1);
    ASSERT_EQ(manager->AddJob(MakeJob(&RecordJob, 2, 4, 5)), 1);
    ASSERT_EQ(manager->AddJob(MakeJob(&RecordJob, 3, 4, 3)), 1);
    EXPECT_TRUE(manager->HasJobPair(4, 1002));
    EXPECT_FALSE(manager->HasJobPair(4, 1009));

    // Nothing has called Kick: with true the wait wakes the worker itself until the queue is
    // empty. Job 2 with priority 5 passes job 1, and job 3 stays behind job 1, which has the same
    // priority. Only job 1 has a completion, so a single 10 is logged.
    EXPECT_EQ(manager->WaitIdle(true), 1);
    EXPECT_EQ(Ran(), (std::vector<std::uintptr_t>{2, 1, 3}));
    EXPECT_EQ(log.completions, (std::vector<std::int32_t>{10}));
    EXPECT_FALSE(manager->HasJobs());
}

TEST_F(BackReadMgrTest, GroupFilterHoldsSlotZeroUntilAnyGroupIsSelected) {
    manager->SetGroupFilter(7);
    ASSERT_EQ(manager->AddJob(MakeJob(&RecordJob, 1, 9, 5)), 1);
    // A job of the filter's key behind it does not overtake it.
    ASSERT_EQ(manager->AddJob(MakeJob(&RecordJob, 2, 7, 3)), 1);
    for (int wake = 0; wake < 3; ++wake) {
        // Kick still answers 1 and wakes the worker, which finds that slot 0 has key 9 and not the
        // filter's 7, and goes idle without running it.
        ASSERT_EQ(manager->Kick(), 1);
        ASSERT_TRUE(WaitWorkerIdle());
    }
    EXPECT_TRUE(Ran().empty());
    EXPECT_TRUE(manager->HasJob(9));

    manager->SetGroupFilter(CBackReadMgr::kAnyGroup);
    EXPECT_EQ(manager->WaitIdle(true), 1);
    EXPECT_EQ(Ran(), (std::vector<std::uintptr_t>{1, 2}));
}

// Session release and start wait this way while a menu's filter holds the queue: the wait returns once
// the jobs it may run are done, and the held ones stay queued.
TEST_F(BackReadMgrTest, WaitingReturnsWhileTheGroupFilterHoldsSlotZero) {
    manager->SetGroupFilter(7);
    ASSERT_EQ(manager->AddJob(MakeJob(&RecordJob, 1, 7, 3)), 1);
    ASSERT_EQ(manager->AddJob(MakeJob(&RecordJob, 2, 9, 3)), 1);

    // Manual reset, so the signal stays up however late the wait below begins.
    win32::HANDLE returned = win32::CreateEventA(nullptr, win32::TRUE, win32::FALSE, nullptr);
    std::thread waiter([this, returned] {
        manager->WaitIdle(true);
        win32::SetEvent(returned);
    });
    const win32::DWORD wait = win32::WaitForSingleObject(returned, kBound);
    // A wait that never ends by itself is ended by a reset, so that the failure is reported.
    if (wait != win32::WAIT_OBJECT_0) GetApplication().resetRequest = 1;
    // The join comes before the checks on the result: a thread still joinable when its object is
    // destroyed would terminate the whole program.
    waiter.join();
    win32::CloseHandle(returned);

    EXPECT_EQ(wait, win32::WAIT_OBJECT_0);
    EXPECT_EQ(Ran(), (std::vector<std::uintptr_t>{1}));
    EXPECT_TRUE(manager->HasJob(9));
}

TEST_F(BackReadMgrTest, DeferringParksAllButKeys20And21UpToItsLimit) {
    manager->SetDeferring(true);
    // Keys 20 and 21 go to the normal queue even while deferring, so they do not use up the
    // parking room that the next loop fills to its limit.
    for (std::uintptr_t key : {20u, 21u}) ASSERT_EQ(manager->AddJob(MakeJob(&RecordJob, key, key, 3)), 1);
    for (int i = 0; i < CBackReadMgr::kDeferredCount; ++i) {
        ASSERT_EQ(manager->AddJob(MakeJob(&RecordJob, 100 + i, 5, 3)), 1);
    }
    EXPECT_EQ(manager->AddJob(MakeJob(&RecordJob, 999, 5, 3)), 0);
    EXPECT_TRUE(manager->HasJob(20));
    EXPECT_TRUE(manager->HasJob(21));
    // Parked jobs are not part of the queue, so HasJob does not find their key.
    EXPECT_FALSE(manager->HasJob(5));

    std::vector<S_BACK_READ_ARGS> taken(CBackReadMgr::kDeferredCount);
    // Copies out the parked arguments in the order they were added and empties the store; the
    // target needs room for kDeferredCount entries. With nothing parked, the null pointer in the
    // second call is accepted and the answer is 0.
    ASSERT_EQ(manager->TakeDeferred(taken.data()), CBackReadMgr::kDeferredCount);
    for (int i = 0; i < CBackReadMgr::kDeferredCount; ++i) EXPECT_EQ(taken[i].words[0], 100u + i);
    EXPECT_EQ(manager->TakeDeferred(nullptr), 0);
    // Taking them ends deferral.
    ASSERT_EQ(manager->AddJob(MakeJob(&RecordJob, 7, 5, 3)), 1);
    EXPECT_TRUE(manager->HasJob(5));
}

TEST_F(BackReadMgrTest, A65thJobAndAJobWithoutWorkAreRefused) {
    // No job here has key 99, so the filter lets none of them leave the queue while it fills.
    manager->SetGroupFilter(99);
    for (int i = 0; i < CBackReadMgr::kSlotCount; ++i) {
        ASSERT_EQ(manager->AddJobSimple(&RecordJob, 4, 3), 1);
    }
    EXPECT_EQ(manager->AddJobSimple(&RecordJob, 4, 3), 0);
    // Frees the slots first, so that the refusal that follows comes from the missing work function
    // and not from a full queue.
    manager->CancelJobs(4);
    EXPECT_EQ(manager->AddJobSimple(nullptr, 4, 3), 0);
    EXPECT_FALSE(manager->HasJobs());
}

// A job of priority 0 sorts with the free slots; it must still run, and never a free slot in its place.
TEST_F(BackReadMgrTest, APriorityZeroJobRunsBehindTheOthers) {
    ASSERT_EQ(manager->AddJob(MakeJob(&RecordJob, 1, 4, 0)), 1);
    ASSERT_EQ(manager->AddJob(MakeJob(&RecordJob, 2, 4, 1)), 1);
    EXPECT_EQ(manager->WaitIdle(true), 1);
    EXPECT_EQ(Ran(), (std::vector<std::uintptr_t>{2, 1}));
}

TEST_F(BackReadMgrTest, CancelRemovesQueuedJobsOfItsKeyButNotTheRunningOne) {
    StartBlockingJob(1, 5);
    ASSERT_EQ(manager->AddJob(MakeJob(&RecordJob, 2, 5, 3)), 1);
    ASSERT_EQ(manager->AddJob(MakeJob(&RecordJob, 3, 6, 3)), 1);
    manager->CancelJobs(5);
    // HasJob also counts the running job, so key 5 is still found although job 2 has gone from the
    // queue.
    EXPECT_TRUE(manager->HasJob(5));
    EXPECT_TRUE(manager->IsBusy());
    // Job 3 is waiting, but a busy worker is not woken again; it runs later, through
    // WaitIdle(true).
    EXPECT_EQ(manager->Kick(), 0);

    win32::SetEvent(log.release);
    ASSERT_TRUE(WaitWorkerIdle());
    EXPECT_FALSE(manager->HasJob(5));
    EXPECT_EQ(manager->WaitIdle(true), 1);
    EXPECT_EQ(Ran(), (std::vector<std::uintptr_t>{1, 3}));
}

TEST_F(BackReadMgrTest, ResetAfterCurrentDropsTheQueueWhenTheRunningJobEnds) {
    StartBlockingJob(1, 5);
    ASSERT_EQ(manager->AddJob(MakeJob(&RecordJob, 2, 5, 3)), 1);
    ASSERT_EQ(manager->AddJob(MakeJob(&RecordJob, 3, 6, 3)), 1);
    manager->SetResetAfterCurrent(true);
    EXPECT_TRUE(manager->GetResetAfterCurrent());
    // Setting the flag drops nothing yet; the queue goes when the running job ends, and the flag
    // clears itself with it.
    EXPECT_TRUE(manager->HasJob(6));

    win32::SetEvent(log.release);
    ASSERT_TRUE(WaitWorkerIdle());
    EXPECT_FALSE(manager->HasJobs());
    EXPECT_FALSE(manager->GetResetAfterCurrent());
    EXPECT_EQ(Ran(), (std::vector<std::uintptr_t>{1}));
}

TEST_F(BackReadMgrTest, KickWaitsWhileTheFileReadManagerHasReadsPending) {
    content::ArchiveContent entries;
    entries[3] = {std::vector<std::uint8_t>(100, 7), false};
    ASSERT_TRUE(content::WriteArchives(kArchiveFolder, entries));
    CFileReadManager* files = CreateFileReadManager(GetPool(1));
    ASSERT_NE(files, nullptr);
    // Keeps the read queued until files->Kick(), so that the manager's Kick meets a pending read
    // for certain.
    files->SetRunAtOnce(false);
    std::uint8_t buffer[2048] = {};
    ASSERT_TRUE(files->QueueRead(3, buffer, 0, 100, nullptr, nullptr, false));

    ASSERT_EQ(manager->AddJob(MakeJob(&RecordJob, 1, 4, 3)), 1);
    // Refused although a job is queued and the worker is idle: the pending file read alone holds
    // it back.
    EXPECT_EQ(manager->Kick(), 0);
    EXPECT_FALSE(manager->IsBusy());
    // The check retires nothing: the batch is still there to run.
    EXPECT_EQ(files->GetRequestCount(), 1);

    files->Kick();
    // Starts as true, so the later check passes only if CollectReads has written its answer.
    bool failed = true;
    ASSERT_TRUE(files->CollectReads(&failed, true));
    EXPECT_FALSE(failed);
    EXPECT_EQ(buffer[99], 7);
    ASSERT_EQ(manager->Kick(), 1);
    ASSERT_TRUE(WaitWorkerIdle());
    EXPECT_EQ(Ran(), (std::vector<std::uintptr_t>{1}));
}

TEST_F(BackReadMgrTest, AResetRequestDrainsAndEveryWaitReturns) {
    content::ArchiveContent entries;
    entries[3] = {std::vector<std::uint8_t>(100, 7), false};
    ASSERT_TRUE(content::WriteArchives(kArchiveFolder, entries));
    ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);

    StartBlockingJob(1, 5);
    manager->SetGroupFilter(5);
    ASSERT_EQ(manager->AddJob(MakeJob(&RecordJob, 2, 5, 3)), 1);
    GetApplication().resetRequest = 1;
    // A foreground read while the worker is busy drains it first.
    std::uint32_t size = 0;
    // The worker is still held in job 1 here, so the drain can only drop the queued job 2; waiting
    // for the running job would block until its bounded wait ran out.
    void* image = LoadFileById(3, GetPool(6), &size);
    ASSERT_NE(image, nullptr);
    GetPool(6)->Free(image);
    // Unlike HasJob, HasJobs leaves out the running job: it is false here while job 1 is still
    // held.
    EXPECT_FALSE(manager->HasJobs());

    ASSERT_EQ(manager->AddJob(MakeJob(&RecordJob, 3, 5, 3)), 1);
    // Under the reset both forms of the wait return although job 1 is still running, so a return
    // value of 1 does not prove here that the worker is idle.
    EXPECT_EQ(manager->WaitIdle(true), 1);
    EXPECT_EQ(manager->WaitIdle(false), 1);
    manager->Drain();
    EXPECT_FALSE(manager->HasJobs());
    EXPECT_TRUE(manager->IsBusy());

    // The running job keeps its own arguments, and the worker stays for what comes after the reset.
    win32::SetEvent(log.release);
    ASSERT_TRUE(WaitWorkerIdle());
    GetApplication().resetRequest = 0;
    // Job 4 has key 6 although the filter was last set to 5; that it runs shows that draining
    // lifted the filter too. Jobs 2 and 3 were dropped and do not appear in the record.
    ASSERT_EQ(manager->AddJob(MakeJob(&RecordJob, 4, 6, 3)), 1);
    EXPECT_EQ(manager->WaitIdle(true), 1);
    EXPECT_EQ(Ran(), (std::vector<std::uintptr_t>{1, 4}));
}

// An owner giving back what a running job writes waits for that job even under a reset, whose drain does not.
TEST_F(BackReadMgrTest, WaitingForTheRunningJobOutlastsAResetsDrain) {
    StartBlockingJob(1, 5);
    GetApplication().resetRequest = 1;
    manager->Drain();
    EXPECT_TRUE(manager->IsBusy());

    // The job records itself only once it is let go, so an owner that returned early finds no record.
    std::atomic<bool> jobEndedFirst{false};
    // The release may come before or after this thread begins to wait; in both cases the wait may
    // return only once job 1 has recorded itself.
    std::thread owner([&] {
        manager->WaitForRunningJob();
        jobEndedFirst = !Ran().empty();
    });
    win32::SetEvent(log.release);
    owner.join();
    EXPECT_TRUE(jobEndedFirst.load());
    EXPECT_FALSE(manager->IsBusy());
    EXPECT_EQ(Ran(), (std::vector<std::uintptr_t>{1}));
    GetApplication().resetRequest = 0;
}

// The release takes the drain away from the file read manager: a read during a reset goes on alone.
TEST_F(BackReadMgrTest, AfterTheReleaseAForegroundReadDuringAResetWorks) {
    content::ArchiveContent entries;
    entries[3] = {std::vector<std::uint8_t>(100, 7), false};
    ASSERT_TRUE(content::WriteArchives(kArchiveFolder, entries));
    ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);
    ReleaseBackReadMgr();
    // Set after the release, so the foreground read meets a reset with no manager left to drain.
    GetApplication().resetRequest = 1;
    std::uint32_t size = 0;
    void* image = LoadFileById(3, GetPool(6), &size);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(size, 100u);
    GetPool(6)->Free(image);
}

TEST_F(BackReadMgrTest, LoadTextureJobMakesATextureAndFreesTheImage) {
    content::STextureImage image;
    image.log2Width = 1;
    image.log2Height = 1;
    image.levelData = std::vector<std::uint8_t>(content::TextureLevelDataSize(image), 0x5A);
    content::ArchiveContent entries;
    entries[40] = {content::WriteTextureFile("0600", {image}), true};
    entries[41] = {std::vector<std::uint8_t>(64, 0xEE), false};
    ASSERT_TRUE(content::WriteArchives(kArchiveFolder, entries));
    ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);
    const zuno::S_DX9_GD_CREATE_PARAM param = zuno_test::GameCreateParam();
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::CreateGraphicsDevice(&param);
    ASSERT_NE(device, nullptr);
    const zuno::S_DX9_GD_DISPLAY_PARAM display = zuno_test::TestDisplay();
    ASSERT_TRUE(device->ResetDevice(&display, true));
    // Taken once the device exists, so the comparison at the end covers only the file images that
    // the jobs load into this pool.
    const std::int32_t filesBefore = GetPool(6)->BytesInUse();

    // A texture file, a file that is no texture, and an empty entry.
    zuno::CDX9TexContext* textures[3] = {};
    const std::uintptr_t ids[3] = {40, 41, 42};
    for (int i = 0; i < 3; ++i) {
        S_BACK_READ_ARGS arguments = {};
        arguments.words[S_BACK_READ_ARGS::kKeyWord] = 8;
        // The job writes its texture through this address from the worker, so the array has to
        // outlive the jobs; WaitIdle(true) below makes sure of that before it is read.
        arguments.words[2] = reinterpret_cast<std::uintptr_t>(&textures[i]);
        arguments.words[3] = ids[i];
        CBackReadJob job;
        job.Init(&LoadTextureJob, &RecordCompletion, &arguments, 3);
        ASSERT_EQ(manager->AddJob(job), 1);
    }
    EXPECT_EQ(manager->WaitIdle(true), 1);
    // The order follows the ids since the priorities are equal: 1 for the texture file 40, then 0
    // for 41, whose bytes are no texture, and 0 for 42, which has no entry. The images must be
    // freed in the failing cases too.
    EXPECT_EQ(log.completions, (std::vector<std::int32_t>{1, 0, 0}));
    ASSERT_NE(textures[0], nullptr);
    EXPECT_EQ(textures[0]->GetRecordCount(), 1u);
    EXPECT_EQ(textures[1], nullptr);
    EXPECT_EQ(textures[2], nullptr);
    EXPECT_EQ(GetPool(6)->BytesInUse(), filesBefore);

    // The texture is given back before the device that made it, and the adapter is reset last so
    // that other tests find it fresh.
    textures[0]->Release();
    device->Release();
    d3d9::ResetAdapterForTest();
}

// Random adds, cancels, filters, deferrals and single runs against a plain reference queue.
TEST_F(BackReadMgrTest, QueueFollowsAReferenceModel) {
    struct SModelJob {
        std::uintptr_t id;
        std::uintptr_t key;
        std::uint8_t priority;
    };
    std::vector<SModelJob> queue;  // in run order
    std::vector<std::uintptr_t> deferredIds;
    std::vector<std::uintptr_t> expectedRuns;
    std::uintptr_t filter = CBackReadMgr::kAnyGroup;
    bool deferring = false;
    std::uintptr_t nextId = 1;
    // The seed is fixed, so a failing step number from the trace leads to the same sequence on the
    // next run.
    std::mt19937 random(20261213);
    const std::uintptr_t keys[] = {1, 2, 3, 7, 20, 21};

    for (int step = 0; step < 3000; ++step) {
        SCOPED_TRACE(step);
        // Out of 100 draws about 55 add a job, 20 wake the worker, 10 cancel a key, 8 change the
        // filter, 4 start deferring and 3 take the parked jobs.
        const int action = static_cast<int>(random() % 100);
        if (action < 55) {
            const SModelJob job = {nextId++, keys[random() % 6], static_cast<std::uint8_t>(1 + random() % 5)};
            const bool deferred = deferring && job.key != 20 && job.key != 21;
            // The queue and the parking store have separate limits of 64, so a full queue does not
            // stop a job from being parked, nor the other way round.
            const bool room = deferred ? deferredIds.size() < 64 : queue.size() < 64;
            ASSERT_EQ(manager->AddJob(MakeJob(&RecordJob, job.id, job.key, job.priority)), room ? 1 : 0);
            if (!room) continue;
            if (deferred) {
                deferredIds.push_back(job.id);
                continue;
            }
            // Goes in before the first job of lower priority, so equal ones keep their order: into
            // priorities 5, 3, 1 a new 3 goes between the old 3 and the 1.
            const auto at = std::find_if(queue.begin(), queue.end(), [&](const SModelJob& queued) {
                return queued.priority < job.priority;
            });
            queue.insert(at, job);
        } else if (action < 75) {
            ASSERT_EQ(manager->Kick(), queue.empty() ? 0 : 1);
            if (queue.empty()) continue;
            ASSERT_TRUE(WaitWorkerIdle());
            // One wake runs at most the job at the front. If the filter names another key, nothing
            // runs and the model stays as it is, even when a matching job waits further back.
            if (filter == CBackReadMgr::kAnyGroup || filter == queue.front().key) {
                expectedRuns.push_back(queue.front().id);
                queue.erase(queue.begin());
            }
            ASSERT_EQ(Ran(), expectedRuns);
        } else if (action < 85) {
            const std::uintptr_t key = keys[random() % 6];
            manager->CancelJobs(key);
            // Only the queue is searched; parked jobs with this key stay and are expected from the
            // next TakeDeferred.
            std::erase_if(queue, [&](const SModelJob& queued) { return queued.key == key; });
        } else if (action < 93) {
            filter = random() % 2 == 0 ? CBackReadMgr::kAnyGroup : keys[random() % 6];
            manager->SetGroupFilter(filter);
        } else if (action < 97) {
            deferring = true;
            manager->SetDeferring(true);
        } else {
            std::vector<S_BACK_READ_ARGS> taken(CBackReadMgr::kDeferredCount);
            // Valid in any state: without parked jobs the expected count is 0, and deferral is off
            // afterwards either way.
            ASSERT_EQ(manager->TakeDeferred(taken.data()), static_cast<int>(deferredIds.size()));
            for (std::size_t i = 0; i < deferredIds.size(); ++i) EXPECT_EQ(taken[i].words[0], deferredIds[i]);
            deferredIds.clear();
            deferring = false;
        }
        ASSERT_EQ(manager->HasJobs(), !queue.empty());
    }
    // Makes sure the comparison was not empty: long-held filters or a mostly empty queue would
    // otherwise let the test pass with hardly a job run.
    EXPECT_GT(expectedRuns.size(), 100u);
}

}  // namespace
