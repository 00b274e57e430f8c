// The model update channel: the job list's layout and refusals, the commands the worker runs one frame
// behind, and Flip's waits for the worker and for the cloth jobs it issued. Workers are held by events the
// test controls; nothing sleeps.
#include "engine/scene/model_object_channel.h"

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/dx9_simple_thread.h"
#include "engine/core/dx9_system.h"
#include "engine/scene/cloth_channel.h"
#include "engine/scene/model_object.h"
#include "engine/scene/motion_sampling.h"
#include "platform/win32/win32_sync.h"
#include "tests/engine/scene/cloth_set_fixture.h"

namespace {

using zuno::CModelObjectChannel;
using zuno::S_MODEL_CHANNEL_BUDGET;
using zuno::S_MODEL_JOB;


// Counts carry weights in 4-byte words, and a job weighs 8, so one job takes 4 x 8 = 32 bytes. The
// first case is 6000 x 8 + 2480 x 2 + 6000 x 2 = 64960 words, or 259840 bytes, already a multiple
// of 16. The last case fits only when the sum is kept in 64 bits.
TEST(ModelChannelBudgetTest, ListSizeIsFourTimesTheWeightedSumRoundedUpTo16) {
    const struct {
        const char* what;
        S_MODEL_CHANNEL_BUDGET budget;
        std::uint64_t bytes;
    } cases[] = {
        {"the game's", {{6000, 0, 0, 0, 0, 0, 0, 2480, 0, 4, 6000, 8}}, 259840},
        {"one job", {{1}}, 32},
        {"one one-word command", {{0, 0, 0, 0, 0, 0, 0, 0, 1}}, 16},
        {"weightless counts", {{0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 0, 9}}, 0},
        {"the last count", {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5}}, 64},
        {"past 32 bits", {{0xFFFFFFFF, 0xFFFFFFFF}}, (std::uint64_t{0xFFFFFFFF} * 11 * 4 + 15) & ~std::uint64_t{15}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.budget.JobListSize(), c.bytes) << c.what;
}

// Owns the channels a test creates. Tests reach straight into the channel's lists and counters, so
// they depend on its layout as well as on its calls.
class ModelObjectChannelTest : public CModelTest {
protected:
    void SetUp() override {
        CModelTest::SetUp();
        // Taken after the base set-up, so that the comparison in TearDown covers only what the
        // test itself added.
        systemBytes = system->GetAllocator()->BytesInUse();
    }
    void TearDown() override {
        // The model channel goes first because it was given the cloth channel at creation and its
        // worker submits cloth jobs there. Either pointer is null when a test made no such channel
        // or its creation failed.
        if (channel != nullptr) channel->Release();
        if (cloth != nullptr) cloth->Release();
        EXPECT_EQ(system->GetAllocator()->BytesInUse(), systemBytes) << "every worker thread ended and went";
        CModelTest::TearDown();
    }

    // Stores what it creates in the fixture, so TearDown releases it even when a later assertion
    // ends the test. The default budget is 16 jobs and 64 commands of weight 7: 4 x (16 x 8 + 64 x
    // 7) = 2304 bytes. Returns null when either creation fails.
    CModelObjectChannel* Make(S_MODEL_CHANNEL_BUDGET budget = {{16, 0, 0, 64}}, bool withCloth = false) {
        if (withCloth) {
            const zuno::S_CLOTH_CHANNEL_DESC clothDesc = {3, 1, {2, 0}, 65536};
            cloth = zuno::CreateClothChannel(&heap, nullptr, &clothDesc);
            if (cloth == nullptr) return nullptr;
        }
        const zuno::S_MODEL_CHANNEL_DESC desc = {nullptr, 0, 3, 1, 128};
        channel = zuno::CreateModelObjectChannel(&budget, cloth, &desc, &heap);
        return channel;
    }
    // The list that BeginJob and AddCommand fill. It is looked up on each call because Flip
    // changes which list is at the back.
    zuno::S_MODEL_JOB_LIST& Back() { return *channel->back; }

    std::int32_t systemBytes = 0;
    CModelObjectChannel* channel = nullptr;
    zuno::CClothChannel* cloth = nullptr;
};

TEST_F(ModelObjectChannelTest, CreationStartsTheWorkerAndFailsCleanly) {
    ASSERT_NE(Make(), nullptr);
    EXPECT_EQ(channel->lists->tag, 0x30304D4Fu);
    EXPECT_EQ(channel->lists->ready.load(), 1u);
    EXPECT_EQ(channel->lists->front.load(), 0u);
    EXPECT_EQ(&Back(), &channel->lists->lists[1]);
    // A list gets twice the size its budget works out to: 2304 bytes become 4608.
    EXPECT_EQ(Back().capacity, 2u * 2304u);
    const std::int32_t used = heap.BytesInUse();
    const zuno::S_MODEL_CHANNEL_DESC desc = {nullptr, 0, 3, 1, 128};
    // 0x7FFFFFFF jobs at 32 bytes each come to almost 2^36 bytes. The refusal has to leave the
    // heap as it was, which the comparison with the earlier byte count shows.
    const S_MODEL_CHANNEL_BUDGET huge = {{0x7FFFFFFF}};
    EXPECT_EQ(zuno::CreateModelObjectChannel(&huge, nullptr, &desc, &heap), nullptr) << "a list past 32 bits";
    EXPECT_EQ(heap.BytesInUse(), used);
}

TEST_F(ModelObjectChannelTest, JobsAreLaidOutHeadThenArgumentsAndRefusedWhenTheyDoNotFit) {
    ASSERT_NE(Make({{2, 0, 0, 6}}), nullptr);  // 4 x (16 + 42) = 232 bytes, 464 here
    zuno::CModelData* model = Load(content::WriteSampleClothModel());
    ASSERT_NE(model, nullptr);
    SClothModelInstance body(model);
    SClothModelInstance head(model);
    head.object.record.boneSetIndex = 3;
    // A job also records the model, bone matrices and bone set index of the linked object, so the
    // head is given a set index of its own to tell the two apart.
    body.object.record.linked = &head.object.record;
    body.object.record.linkIndex = 7;

    EXPECT_FALSE(channel->AddCommand(6, nullptr)) << "no job is open";
    ASSERT_TRUE(channel->BeginJob(&body.object.record));
    EXPECT_FALSE(channel->BeginJob(&body.object.record)) << "one job is open";
    std::vector<zuno::S_MATRIX44> output(64);
    const zuno::S_CMD_SKINNING skinning = {output.data(), 1, 0};
    EXPECT_TRUE(channel->AddCommand(10, skinning));
    // Command 6 takes no argument: the seven of them fill the remaining command bytes but add
    // nothing to the list's used size.
    for (int i = 0; i < 7; ++i) EXPECT_TRUE(channel->AddCommand(6, nullptr));
    EXPECT_FALSE(channel->AddCommand(6, nullptr)) << "8 commands at most";
    channel->CloseJob();

    // The job's head lies at the very start of the list, and its arguments follow it without a
    // gap.
    const auto* job = reinterpret_cast<const S_MODEL_JOB*>(Back().start);
    EXPECT_EQ(job->modelData, model);
    EXPECT_EQ(job->boneMatrices, body.object.record.boneMatrices);
    EXPECT_EQ(job->secondModelData, model);
    EXPECT_EQ(job->secondBoneMatrices, head.object.record.boneMatrices);
    EXPECT_EQ(job->secondBoneSetIndex, 3u);
    EXPECT_EQ(job->linkIndex, 7);
    const std::uint8_t commands[8] = {10, 6, 6, 6, 6, 6, 6, 6};
    EXPECT_EQ(std::memcmp(job->commands, commands, 8), 0);
    zuno::S_CMD_SKINNING stored;
    // Copied out instead of read through a cast, since these bytes are raw list storage.
    std::memcpy(&stored, Back().start + sizeof(S_MODEL_JOB), sizeof(stored));
    EXPECT_EQ(stored.output, output.data());
    EXPECT_EQ(stored.subMode, 1u);
    // The head is 48 bytes and the skinning argument 16, so the first job ends at byte 64.
    EXPECT_EQ(Back().bytesUsed, sizeof(S_MODEL_JOB) + sizeof(zuno::S_CMD_SKINNING));
    EXPECT_EQ(Back().jobCount.load(), 1u);

    // The next job begins right after; jobs are refused once a head no longer fits.
    std::uint32_t jobs = 1;
    // Empty jobs cost just their heads. The loop ends because BeginJob refuses when the list is
    // full, and a refused call leaves no job open to close.
    while (channel->BeginJob(&head.object.record)) {
        channel->CloseJob();
        ++jobs;
    }
    // After the first 64 bytes, 400 remain, and 400 / 48 gives 8 more jobs, 9 in all. That leaves
    // 448 bytes used, and another head would need 496 of the 464.
    EXPECT_EQ(jobs, 1 + (464 - 64) / 48);
    EXPECT_GT(Back().bytesUsed + sizeof(S_MODEL_JOB), Back().capacity);
    // The jobs point at the model, both instances and the output vector. The second flip waits for
    // the worker to finish them, so it must come before the model is released and the locals go.
    channel->Flip();
    channel->Flip();
    model->Release();
}

// Jobs run straight from a hand-written buffer: where each one ends, and which commands it runs.
TEST_F(ModelObjectChannelTest, AJobRunsItsCommandsInOrderAndEndsAfterItsLastArgument) {
    // RunJob is called directly on this thread. No job is ever put in the channel's own lists
    // here, so the worker does not share the buffer.
    ASSERT_NE(Make(), nullptr);
    alignas(16) std::uint8_t buffer[512] = {};
    auto* job = reinterpret_cast<S_MODEL_JOB*>(buffer);
    const std::uint8_t* arguments = buffer + sizeof(S_MODEL_JOB);
    const zuno::S_CMD_MOTION none = {nullptr, 0.0f, 0};
    const struct {
        const char* what;
        std::vector<std::uint8_t> commands;
        std::size_t consumed;
    } cases[] = {
        {"first byte 0 runs nothing", {0, 4}, 0},
        {"8 commands run", {4, 4, 4, 4, 4, 4, 4, 4}, 8 * sizeof(none)},
        {"above 30 is skipped and counts", {31, 4, 255, 4, 0xC8, 4, 4, 4}, 5 * sizeof(none)},
        {"0 ends early", {4, 4, 0, 4}, 2 * sizeof(none)},
    };
    for (const auto& c : cases) {
        *job = S_MODEL_JOB{};
        // Shorter command lists leave the remaining bytes at the 0 set just above, and 0 is what
        // ends a job.
        std::memcpy(job->commands, c.commands.data(), c.commands.size());
        // All eight argument places are filled, so a job that read too many would show up in the
        // returned pointer and not as a stray read.
        for (std::size_t i = 0; i < 8; ++i) std::memcpy(buffer + sizeof(S_MODEL_JOB) + i * sizeof(none), &none, sizeof(none));
        // The return value is the address just past the last argument used. In the third case 31,
        // 255 and 0xC8 each use up one of the eight command places without taking an argument, so
        // the five commands 4 account for the whole distance.
        EXPECT_EQ(channel->RunJob(buffer), arguments + c.consumed) << c.what;
    }

    // The scratch pose in from a buffer (direction 0) and back out (any other direction).
    zuno::CModelData* model = Load(content::WriteSampleClothModel());
    ASSERT_NE(model, nullptr);
    SClothModelInstance body(model);
    std::vector<zuno::S_POSE_BONE> in(128);
    // Every record gets a different x, so a copy that is shifted or reordered cannot compare
    // equal.
    for (std::size_t i = 0; i < in.size(); ++i) in[i].translation = {static_cast<float>(i), 1.0f, 2.0f, 1.0f};
    std::vector<zuno::S_POSE_BONE> out(128);
    *job = S_MODEL_JOB{};
    job->modelData = model;
    job->boneMatrices = body.object.record.boneMatrices;
    job->commands[0] = 18;
    job->commands[1] = 27;
    const zuno::S_CMD_POSE_COPY copyIn = {0, in.data()};
    const zuno::S_CMD_POSE_COPY copyOut = {5, out.data()};
    std::memcpy(buffer + sizeof(S_MODEL_JOB), &copyIn, sizeof(copyIn));
    std::memcpy(buffer + sizeof(S_MODEL_JOB) + sizeof(copyIn), &copyOut, sizeof(copyOut));
    channel->RunJob(buffer);
    const std::uint32_t bones = model->meshGroups->ListGroup(0, 0)->skeleton->boneCount;
    ASSERT_GT(bones, 10u);
    EXPECT_EQ(std::memcmp(in.data(), out.data(), bones * sizeof(zuno::S_POSE_BONE)), 0);
    // The output starts zeroed and the input's x at this index equals the bone count, so a copy
    // one record too long would leave a nonzero value here.
    EXPECT_EQ(out[bones].translation.x, 0.0f) << "only the bone set's records";
    model->Release();
}

// The commands of a frame run on the worker after the first flip and are done by the second; the same
// operations on this thread give the same matrices, bit for bit.
TEST_F(ModelObjectChannelTest, TheWorkerRunsAFramesJobsBetweenTheTwoFlips) {
    ASSERT_NE(Make(), nullptr);
    zuno::CModelData* model = Load(content::WriteSampleClothModel());
    ASSERT_NE(model, nullptr);
    SClothModelInstance onWorker(model);
    SClothModelInstance here(model);
    std::vector<zuno::S_MATRIX44> skinned(64);
    std::vector<zuno::S_MATRIX44> expected(64);
    std::vector<zuno::S_POSE_BONE> pose(128);
    const zuno::S_MATRIX44 root = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {5, 6, 7, 1}}};

    ASSERT_TRUE(channel->BeginJob(&onWorker.object.record));
    // The order matters: 25 fills the scratch pose from the bind pose, 11 turns it into local
    // matrices, 7 makes those world matrices in place, and 10 skins from them. The direct calls
    // further down follow the same four steps.
    EXPECT_TRUE(channel->AddCommand(25, nullptr));
    EXPECT_TRUE(channel->AddCommand(11, nullptr));
    EXPECT_TRUE(channel->AddCommand(7, zuno::S_CMD_WORLD{0, &root}));
    EXPECT_TRUE(channel->AddCommand(10, zuno::S_CMD_SKINNING{skinned.data(), 0, 0}));
    channel->CloseJob();
    // Copied before the first flip, while the worker has not been given the job yet.
    const std::vector<zuno::S_MATRIX44> before = onWorker.matrices;
    channel->Flip();
    channel->Flip();
    EXPECT_EQ(channel->lists->lists[0].jobCount.load(), 0u);

    zuno::PoseFromBind(&here.object.record, pose.data());
    here.object.record.SetLocalPose(pose.data());
    here.object.record.UpdateWorldMatrices(&root);
    here.object.record.skinningOutput = expected.data();
    here.object.record.UpdateSkinning();
    // Shows that the worker changed the matrices at all; without it, two untouched instances would
    // also compare equal below.
    EXPECT_NE(std::memcmp(onWorker.matrices.data(), before.data(), 65 * sizeof(zuno::S_MATRIX44)), 0);
    EXPECT_EQ(std::memcmp(onWorker.matrices.data(), here.matrices.data(), 65 * sizeof(zuno::S_MATRIX44)), 0);
    EXPECT_EQ(std::memcmp(skinned.data(), expected.data(), 64 * sizeof(zuno::S_MATRIX44)), 0);
    model->Release();
}

// The sample character's set stepped through both channels (cloth job, then skinning) against the same set
// stepped on this thread, for 120 frames.
TEST_F(ModelObjectChannelTest, ClothJobsThroughTheChannelsMatchStepsOnThisThread) {
    ASSERT_NE(Make({{16, 0, 0, 64}}, true), nullptr);
    zuno::CModelData* model = Load(content::WriteSampleClothModel());
    ASSERT_NE(model, nullptr);
    {
        // The pair lives in an inner block so that its sets are gone before the model they were
        // built from is released.
        SClothSetPair pair(model, &heap);
        ASSERT_NE(pair.second, nullptr);
        std::vector<zuno::S_MATRIX44> skinned(64);
        std::vector<zuno::S_MATRIX44> expected(64);
        for (int f = 0; f < 120; ++f) {
            pair.Move(f);
            StepFirstHere(pair, expected.data());
            zuno::S_CLOTH_SET* set = pair.second;
            // Has to come before the job is queued, since the worker steps the set from what is
            // prepared here.
            PrepareDeferredStep(set, &pair.b.object.record);
            ASSERT_TRUE(channel->BeginJob(&pair.b.object.record));
            ASSERT_TRUE(channel->AddCommand(14, zuno::S_CMD_CLOTH_SKINNING{skinned.data(), {}, set, kClothFrame}));
            channel->CloseJob();
            // Two flips per frame: the first hands the list over, the second waits for it and its
            // cloth job, so the comparisons below read finished results.
            channel->Flip();
            channel->Flip();
            ASSERT_EQ(channel->pending.count.load(), 0);
            ASSERT_EQ(SnapshotOf(*pair.first), SnapshotOf(*set)) << f;
            ASSERT_EQ(std::memcmp(skinned.data(), expected.data(), 64 * sizeof(zuno::S_MATRIX44)), 0) << f;
        }
        // Command 15 requests a reset of every object.
        for (zuno::CClothBaseObject* object : {static_cast<zuno::CClothBaseObject*>(pair.second->cloths[0]),
                                                static_cast<zuno::CClothBaseObject*>(pair.second->skinned[0])})
            object->flags = 0;
        ASSERT_TRUE(channel->BeginJob(&pair.b.object.record));
        ASSERT_TRUE(channel->AddCommand(15, zuno::S_CMD_CLOTH_RESET{pair.second}));
        channel->CloseJob();
        channel->Flip();
        channel->Flip();
        // The flags were cleared first, so equality means that the reset request is the one thing
        // the command set.
        EXPECT_EQ(pair.second->cloths[0]->flags, zuno::CClothBaseObject::kResetRequested);
        EXPECT_EQ(pair.second->skinned[0]->flags, zuno::CClothBaseObject::kResetRequested);
    }
    model->Release();
}

// The model worker is held inside its list by a full cloth ring, and the cloth worker by its unset event:
// Flip waits for the list, then for every cloth job, and returns once both are done.
TEST_F(ModelObjectChannelTest, FlipWaitsForThePreviousListAndEveryClothJobItIssued) {
    ASSERT_NE(Make({{16, 0, 0, 64}}, true), nullptr);
    zuno::S_CLOTH_WORKER& clothWorker = cloth->workers[0];
    clothWorker.idle = 0;  // looks busy: no submission wakes it
    zuno::S_CLOTH_ARENA arena{};
    arena.refCount = 1;
    // The filler jobs point at this set and its arena on the stack, so the test must not end
    // before the last of them has run.
    zuno::S_CLOTH_SET empty{};
    empty.arena = &arena;
    zuno::S_CLOTH_JOB_COUNTER filler;
    filler.drained = win32::CreateEventA(nullptr, win32::FALSE, win32::FALSE, nullptr);
    const S_MODEL_JOB none = {};
    // Set to the full number before the first submission, because the cloth worker counts it down
    // as jobs finish.
    filler.count = 1240;
    // These 1240 jobs fit without blocking this thread; the next submission, made by the model
    // worker, finds no free slot.
    for (int i = 0; i < 1240; ++i) cloth->Submit({&empty, kClothFrame, &filler, &none, nullptr});

    zuno::S_CLOTH_SET issued{};
    zuno::S_CLOTH_ARENA issuedArena{};
    issuedArena.refCount = 1;
    issued.arena = &issuedArena;
    const zuno::S_MODEL_OBJECT object;
    ASSERT_TRUE(channel->BeginJob(&object));
    ASSERT_TRUE(channel->AddCommand(13, zuno::S_CMD_CLOTH{&issued, kClothFrame}));
    channel->CloseJob();
    channel->Flip();  // the worker takes the list and blocks on the full ring
    // This flip blocks until the cloth worker runs, and this thread is the one that has to start
    // it, so the call needs a thread of its own.
    std::thread flipper([this] { channel->Flip(); });
    ASSERT_TRUE(win32::WaitForWaitersForTest(channel->listDone, 1, kWorkerPatience)) << "Flip waits for the list";
    ASSERT_TRUE(win32::WaitForWaitersForTest(cloth->ring.slotFreed, 1, kWorkerPatience)) << "the worker waits for a slot";
    // Starts the chain that frees everyone: the cloth worker drains the ring, the model worker
    // gets its slot and ends its list, and the flip then waits for the issued cloth job.
    win32::SetEvent(clothWorker.thread->GetStartEvent());
    flipper.join();
    EXPECT_EQ(channel->pending.count.load(), 0) << "the issued cloth job ran before Flip returned";
    EXPECT_EQ(channel->lists->lists[0].jobCount.load(), 0u);
    // The count is checked before each wait, so no wait begins if the jobs are already done, and a
    // wake-up with jobs left simply waits again.
    while (filler.count.load() != 0)
        ASSERT_EQ(win32::WaitForSingleObject(filler.drained, kWorkerPatience), win32::WAIT_OBJECT_0);
    win32::CloseHandle(filler.drained);
}

}  // namespace
