// The cloth channel: jobs through the ring to the workers, the arena a worker lends, the skinning after a
// step, a full ring and shutdown. Workers are held by leaving their wake events unset; nothing sleeps.
#include "engine/scene/cloth_channel.h"

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/dx9_simple_thread.h"
#include "engine/core/dx9_system.h"
#include "engine/scene/model_object.h"
#include "engine/scene/model_object_channel.h"
#include "platform/win32/win32_sync.h"
#include "tests/engine/scene/cloth_set_fixture.h"

namespace {

using zuno::CClothChannel;
using zuno::S_CLOTH_JOB;
using zuno::S_CLOTH_SET;


// The head a model job would carry for a model object record.
zuno::S_MODEL_JOB HeadOf(const zuno::S_MODEL_OBJECT& record) {
    zuno::S_MODEL_JOB head = {};
    head.modelData = record.modelData;
    head.boneMatrices = record.boneMatrices;
    head.boneSetIndex = static_cast<std::uint16_t>(record.boneSetIndex);
    // Clearing the head would leave 0 here, so -1 is written explicitly.
    head.linkIndex = -1;
    return head;
}

class ClothChannelTest : public CModelTest {
protected:
    void SetUp() override {
        CModelTest::SetUp();
        // Taken before any channel exists, so that the comparison in TearDown covers what the
        // channel's threads took from the system allocator.
        systemBytes = system->GetAllocator()->BytesInUse();
        // An auto-reset event that starts unset: each signal releases one wait, and signals that
        // arrive before a wait merge into one.
        pending.drained = win32::CreateEventA(nullptr, win32::FALSE, win32::FALSE, nullptr);
    }
    void TearDown() override {
        // The channel goes first: its workers may still signal the event and use the heap, and
        // their memory must be back before the byte counts are compared.
        if (channel != nullptr) channel->Release();
        EXPECT_EQ(system->GetAllocator()->BytesInUse(), systemBytes) << "every worker thread ended and went";
        win32::CloseHandle(pending.drained);
        CModelTest::TearDown();
    }

    CClothChannel* Make(std::uint32_t workers) {
        const zuno::S_CLOTH_CHANNEL_DESC desc = {3, workers, {2, 0}, 65536};
        // Kept in the fixture so that TearDown releases it even when a test stops at a failed
        // assertion.
        channel = zuno::CreateClothChannel(&heap, nullptr, &desc);
        return channel;
    }
    S_CLOTH_JOB Job(S_CLOTH_SET* set, const zuno::S_MODEL_JOB* head, void* skinning = nullptr) {
        // The job holds plain pointers to the set, the counter, the head and the output, so all of
        // them must stay alive until the job has run.
        return {set, kClothFrame, &pending, head, skinning};
    }
    void Submit(const S_CLOTH_JOB& job) {
        // Raised before the job is handed over; a quick worker could otherwise finish it before it
        // was counted, and Drain would see a wrong number.
        ++pending.count;
        channel->Submit(job);
    }
    // Waits (bounded) until every submitted job has run.
    void Drain() {
        // The count decides and the event only wakes: a signal may be left over from an earlier
        // job, so the count is read again after every wait.
        while (pending.count.load() != 0)
            ASSERT_EQ(win32::WaitForSingleObject(pending.drained, kWorkerPatience), win32::WAIT_OBJECT_0);
    }

    std::int32_t systemBytes = 0;
    CClothChannel* channel = nullptr;
    zuno::S_CLOTH_JOB_COUNTER pending;
};

TEST_F(ClothChannelTest, CreationStartsItsWorkersIdleWithTheirArenas) {
    ASSERT_NE(Make(2), nullptr);
    EXPECT_EQ(channel->started, 2u);
    for (std::uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(channel->workers[i].idle.load(), 1u);
        EXPECT_EQ(channel->workers[i].arena.size, 65536u);
        EXPECT_EQ(channel->workers[i].arena.allocator, &heap);
    }
    EXPECT_EQ(channel->ring.capacity, 1240u);
    const zuno::S_CLOTH_CHANNEL_DESC none = {3, 0, {2, 0}, 65536};
    // The result is not stored in the fixture, which still owns the first channel.
    EXPECT_EQ(zuno::CreateClothChannel(&heap, nullptr, &none), nullptr) << "no worker would ever run a job";
}

TEST_F(ClothChannelTest, ASubmissionWakesTheFirstIdleWorkerOnly) {
    ASSERT_NE(Make(2), nullptr);
    zuno::S_CLOTH_ARENA arena{};
    S_CLOTH_SET empty{};
    empty.arena = &arena;
    // The one reference stands for the set itself. After the job both this count and the worker's
    // must be back at 1, or an arena would still be held by someone.
    arena.refCount = 1;
    const zuno::S_MODEL_JOB head = {};
    Submit(Job(&empty, &head));
    Drain();
    EXPECT_EQ(channel->workers[1].idle.load(), 1u) << "the second worker was never woken";
    EXPECT_EQ(empty.arena, &arena) << "the set has its own arena back";
    EXPECT_EQ(arena.refCount.load(), 1);
    EXPECT_EQ(channel->workers[0].arena.refCount.load(), 1);
}

TEST_F(ClothChannelTest, AFullRingHoldsTheSubmitterUntilAWorkerTakesAJob) {
    ASSERT_NE(Make(1), nullptr);
    zuno::S_CLOTH_ARENA arena{};
    arena.refCount = 1;
    S_CLOTH_SET empty{};
    empty.arena = &arena;
    const zuno::S_MODEL_JOB head = {};
    // The worker looks busy, so nobody wakes it while the ring fills.
    channel->workers[0].idle = 0;
    // One more than the ring's capacity of 1240. Every job has a counter of its own, so a job that
    // is lost or run twice shows up in exactly one of them.
    std::vector<zuno::S_CLOTH_JOB_COUNTER> counters(1241);
    for (zuno::S_CLOTH_JOB_COUNTER& counter : counters) {
        counter.count = 1;
        counter.drained = pending.drained;
    }
    for (std::uint32_t i = 0; i < 1240; ++i) channel->Submit({&empty, kClothFrame, &counters[i], &head, nullptr});
    EXPECT_EQ(channel->ring.count, 1240u);
    // This submission has to block, so it gets its own thread and leaves the test free to wake the
    // worker.
    std::thread last([&] { channel->Submit({&empty, kClothFrame, &counters[1240], &head, nullptr}); });
    // Waiting until the submitter is really blocked on slotFreed keeps the worker from making room
    // before the ring has been tested as full.
    ASSERT_TRUE(win32::WaitForWaitersForTest(channel->ring.slotFreed, 1, kWorkerPatience)) << "the last submitter waits";
    // Submit took the worker for busy and did not wake it, so the test sets the event itself.
    win32::SetEvent(channel->workers[0].thread->GetStartEvent());
    last.join();
    for (zuno::S_CLOTH_JOB_COUNTER& counter : counters) {
        while (counter.count.load() != 0)
            ASSERT_EQ(win32::WaitForSingleObject(pending.drained, kWorkerPatience), win32::WAIT_OBJECT_0);
    }
    for (const zuno::S_CLOTH_JOB_COUNTER& counter : counters) EXPECT_EQ(counter.count.load(), 0) << "run once";
}

TEST_F(ClothChannelTest, AWorkerLendsItsArenaGrownToTheSetsOnlyWhileObjectsAreLive) {
    ASSERT_NE(Make(1), nullptr);
    zuno::S_CLOTH_ARENA large{};
    large.refCount = 1;
    large.allocator = &heap;
    // Larger than the 65536 bytes the worker starts with, so lending the worker's arena to this
    // set requires growing it.
    ASSERT_TRUE(large.Reserve(100000));
    S_CLOTH_SET set{};
    set.arena = &large;
    const zuno::S_MODEL_JOB head = {};
    Submit(Job(&set, &head));
    Drain();
    EXPECT_EQ(channel->workers[0].arena.size, 65536u) << "no live object: not grown";
    // The count is the only thing changed between the two jobs, so it alone accounts for the
    // growth to 100000.
    set.liveObjectCount = 1;
    Submit(Job(&set, &head));
    Drain();
    EXPECT_EQ(channel->workers[0].arena.size, 100000u);
    EXPECT_EQ(set.arena, &large);
    EXPECT_EQ(large.refCount.load(), 1);
    // The arena record is a local, so the test hands the buffer back to the heap itself.
    heap.Free(large.buffer);
}

// The sample character's set stepped by the channel from captured poses, against the same set stepped on
// this thread; each job also writes the model's skinning matrices as skinning mode 0 does.
TEST_F(ClothChannelTest, StepsAndSkinsAsTheMainThreadDoes) {
    ASSERT_NE(Make(1), nullptr);
    zuno::CModelData* model = Load(content::WriteSampleClothModel());
    ASSERT_NE(model, nullptr);
    {
        // The inner scope destroys the pair, which was built on the model, before the model is
        // released.
        SClothSetPair pair(model, &heap);
        ASSERT_NE(pair.second, nullptr);
        std::vector<zuno::S_MATRIX44> skinned(64);
        std::vector<zuno::S_MATRIX44> expected(64);
        // Taken once for all 120 frames, so the record fields it copies must hold throughout the
        // loop.
        const zuno::S_MODEL_JOB head = HeadOf(pair.b.object.record);
        const zuno::S_MODEL_JOB headless = {};
        for (int f = 0; f < 120; ++f) {
            pair.Move(f);
            StepFirstHere(pair, expected.data());
            S_CLOTH_SET* set = pair.second;
            PrepareDeferredStep(set, &pair.b.object.record);
            Submit(Job(set, &head, skinned.data()));
            // The worker writes both the set and the matrices, so neither may be read before the
            // job is done.
            Drain();
            // Each step starts from the state the last one left, so the test stops at the first
            // frame that differs.
            ASSERT_EQ(SnapshotOf(*pair.first), SnapshotOf(*set)) << f;
            ASSERT_EQ(std::memcmp(skinned.data(), expected.data(), 64 * sizeof(zuno::S_MATRIX44)), 0) << f;
        }
        // The first three rows of the first matrix must not be zero; otherwise two buffers that
        // nobody wrote would have compared equal above.
        EXPECT_NE(std::memcmp(expected.data(), std::vector<zuno::S_MATRIX44>(64).data(), 48), 0);
        // A job whose model job has no bone set steps the set but skins nothing.
        std::vector<zuno::S_MATRIX44> untouched(64);
        // An output buffer is passed all the same, so only the empty head can be what keeps the
        // matrices from being written.
        Submit(Job(pair.second, &headless, untouched.data()));
        Drain();
        EXPECT_EQ(std::memcmp(untouched.data(), std::vector<zuno::S_MATRIX44>(64).data(), 64 * sizeof(zuno::S_MATRIX44)), 0);
    }
    model->Release();
}

}  // namespace
